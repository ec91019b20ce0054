// kdTable: a table that owns its records and its live iterators, creates both, and
// writes itself to and reads itself from a table file (one archive: name, version,
// record count, the schema, the records).
//
// The record class it creates and the schema class it reads from a file are those of
// the table's model: the virtual CreateRecord and CreateSchema, which the model's table
// classes override.
#pragma once
#include <concepts>

#include "framework/record/CkdBaseRecord.h"
#include "framework/table/CkdBaseTable.h"

class CFile;
class GIterator;
class kdBaseIterator;

class kdTable : public CkdBaseTable {
public:
    kdTable(CkdBaseSchema* schema, const CString& name);
    ~kdTable() override;

    void Serialize(CArchive& ar) override;

    // A new record with the schema's defaults and the next creation index; raises
    // 0xA00062D0 when it cannot be made.
    CkdError NewRecord(CkdBaseRecord** out);
    template <class R>
        requires(std::derived_from<R, CkdBaseRecord> && !std::same_as<R, CkdBaseRecord>)
    CkdError NewRecord(R** out);
    CkdError DeleteRecord(CkdBaseRecord* record);
    CkdError DeleteAllRecords();

    CkdError NewIterator(GIterator** out);
    CkdError DeleteIterator(kdBaseIterator* iterator);
    CkdError DeleteAllIterators();

    // The table file. Saving writes a new file beside the target and puts it in the
    // target's place only once it is complete; a failed save leaves the target as it was.
    // With ownerOnly the file can be read by its owner only.
    CkdError SaveToFile(const CString& path, BOOL ownerOnly = FALSE);
    // Status -2 when the file does not exist (the table is left as it was).
    CkdError LoadFromFile(const CString& path);
    CkdError SaveToCFile(CFile* file);
    CkdError LoadFromCFile(CFile* file);

protected:
    // The model's record and schema classes (null when one cannot be made).
    virtual CkdBaseRecord* CreateRecord(LONG index);
    virtual CkdBaseSchema* CreateSchema();

private:
    CkdError SerializeCFile(CFile* file, UINT mode);

    kdPtrSet<kdBaseIterator> m_iterators;  // owned
};

template <class R>
    requires(std::derived_from<R, CkdBaseRecord> && !std::same_as<R, CkdBaseRecord>)
CkdError kdTable::NewRecord(R** out) {
    CkdBaseRecord* record = nullptr;
    CkdError err = NewRecord(&record);
    *out = dynamic_cast<R*>(record);
    return err;
}
