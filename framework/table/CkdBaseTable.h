// CkdBaseTable: a named set of records of one schema: name, version, schema, the records
// and the counters. The records are kept in the order they were created; nothing may
// depend on that order.
#pragma once
#include <vector>

#include "framework/error/CkdError.h"
#include "framework/table/kdPtrSet.h"
#include "platform/mfc/CObject.h"
#include "platform/mfc/CString.h"

class CArchive;
class CkdBaseRecord;
class CkdBaseSchema;

class CkdBaseTable : public CObject {
    DECLARE_SERIAL(CkdBaseTable)
public:
    // Always raises: a table exists only with a schema and a name.
    CkdBaseTable();
    CkdBaseTable(CkdBaseSchema* schema, const CString& name);
    ~CkdBaseTable() override;
    CkdBaseTable(const CkdBaseTable&) = delete;
    CkdBaseTable& operator=(const CkdBaseTable&) = delete;

    void Serialize(CArchive&) override {}
    virtual CkdError GetSchema(CkdBaseSchema** out) const;

    CkdError GetName(CString* out) const;
    CkdError GetVersion(float* out) const;
    CkdError GetRecordCount(DWORD* out) const;
    int RecordCount() const { return static_cast<int>(m_ulRecords); }
    CkdError GetIteratorCount(DWORD* out) const;
    CkdBaseSchema* GetSchema() const { return m_pSchema; }
    const CString& Name() const { return m_szName; }

    // Appends every record of the table, in the table's order.
    void AppendRecords(std::vector<CkdBaseRecord*>& out) const;
    bool HoldsRecord(const CkdBaseRecord* record) const { return m_records.Contains(record); }

    // The field whose writes change the stamp, besides adding and removing records: a
    // lookup index over that field stays exact while the stamp is the one it was built at.
    // Stamps are unique across tables.
    void WatchField(int field) { m_nWatchedField = field; }
    bool IsWatchedField(int field) const { return field < 0 || field == m_nWatchedField; }
    unsigned long long Stamp() const { return m_ulStamp; }
    void NoteChange();

protected:
    CString m_szName;
    float m_nVersion;
    CkdBaseSchema* m_pSchema;  // not owned
    DWORD m_ulRecords;
    DWORD m_ulNextIndex;
    kdPtrSet<CkdBaseRecord> m_records;  // owned by kdTable
    DWORD m_ulIterators;
    int m_nWatchedField = -1;
    unsigned long long m_ulStamp = 0;
};
