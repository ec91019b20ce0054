// Schemas and helpers shared by the record, table and recurrence tests.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "framework/error/CkdError.h"
#include "framework/record/CkdBaseRecord.h"
#include "framework/schema/CkdBaseSchema.h"
#include "framework/table/kdTable.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"

namespace record_test {

struct TestField {
    VARTYPE type;
    const char* name;
    BYTE compare;
};

// A schema with the given fields after field 0.
class ListSchema : public CkdBaseSchema {
public:
    // The base takes the number of listed fields, and the loop numbers them from 1, so a field's
    // index is its place in the list plus one: in a three-field list the last is field 3.
    // Validation follows the loop because it covers the whole range 1 to n, which must be defined
    // by then.
    ListSchema(std::initializer_list<TestField> fields, const char* name = "Test Schema", float version = 1.0f)
        : CkdBaseSchema(static_cast<LONG>(fields.size()), name, version) {
        int i = 1;
        for (const TestField& f : fields) DefineField(i++, f.type, f.name, f.compare, nullptr);
        ValidateFields(1, static_cast<int>(fields.size()));
    }
};

// One field of every type a schema can define, each compared; indexes as named.
enum AllTypes : int {
    // Starting at 1 makes these run to 14 in step with the list in NewAllTypesSchema. A type
    // inserted in one must go to the same place in the other, or the names after it point at the
    // wrong fields.
    kI2 = 1, kI4, kR4, kR8, kCY, kDate, kText, kError, kBool, kAnsi, kByte, kBlob, kObject, kMasked
};
// The caller owns the result; handing it to TableWith settles that.
inline ListSchema* NewAllTypesSchema() {
    return new ListSchema({{VT_I2, "I2", 1},
                           {VT_I4, "I4", 1},
                           {VT_R4, "R4", 1},
                           {VT_R8, "R8", 1},
                           {VT_CY, "CY", 1},
                           {VT_DATE, "Date", 1},
                           {VT_BSTR, "Text", 1},
                           {VT_ERROR, "Error", 1},
                           {VT_BOOL, "Bool", 1},
                           {VT_BSTRT, "Ansi", 1},
                           {VT_UI1, "Byte", 1},
                           {VT_BLOB, "Blob", 1},
                           {VT_PTR, "Recur", 0},
                           {VT_I4, "Masked", 0}});
}

// A table over a schema it owns.
struct TableWith {
    // Declared before the table, which keeps a plain pointer to it: members are destroyed in
    // reverse order, so the table goes while its schema still exists.
    std::unique_ptr<CkdBaseSchema> schema;
    std::unique_ptr<kdTable> table;
    explicit TableWith(CkdBaseSchema* s, const char* name = "Work") : schema(s), table(new kdTable(s, name)) {}
    CkdBaseRecord* New() {
        CkdBaseRecord* r = nullptr;
        // An EXPECT, since ASSERT macros can't be used in a function that returns a value; after a
        // failure the test runs on.
        EXPECT_EQ(table->NewRecord(&r).GetStatus(), 0);
        return r;
    }
};

// The code of every entry of an error, head first.
inline std::vector<DWORD> Codes(const CkdError& err) {
    std::vector<DWORD> codes;
    // An error without data gives an empty list, which HeadCode turns into 0. Tests can therefore
    // compare a success with code 0.
    if (const CkdErrorData* data = err.GetData())
        for (int i = 0; i < data->GetCount(); ++i) codes.push_back(data->GetEntry(i)->m_dwCode);
    return codes;
}

inline DWORD HeadCode(const CkdError& err) {
    auto codes = Codes(err);
    return codes.empty() ? 0 : codes.front();
}

inline bool HasCode(const CkdError& err, DWORD code) {
    for (DWORD c : Codes(err))
        if (c == code) return true;
    return false;
}

// Runs a storing step into memory and hands back the bytes.
template <class F>
std::vector<BYTE> Store(F&& step) {
    // Lives outside the archive's block, so the bytes can be read back after the archive is gone.
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        step(ar);
        // The archive buffers its output; closing it flushes the rest, without which the length
        // taken below could be too short.
        ar.Close();
    }
    std::vector<BYTE> bytes(static_cast<size_t>(file.GetLength()));
    file.SeekToBegin();
    if (!bytes.empty()) file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    return bytes;
}

// Runs a loading step over the bytes.
template <class F>
void Load(const std::vector<BYTE>& bytes, F&& step) {
    CMemFile file;
    if (!bytes.empty()) file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    // Writing leaves the position at the end, where a load would find nothing.
    file.SeekToBegin();
    CArchive ar(&file, CArchive::load);
    // Whatever the step throws passes through to the caller, which the tests on damaged bytes rely
    // on.
    step(ar);
}

inline void Append(std::vector<BYTE>& out, std::initializer_list<int> bytes) {
    for (int b : bytes) out.push_back(static_cast<BYTE>(b));
}

inline void AppendDword(std::vector<BYTE>& out, DWORD v) {
    // Lowest byte first, as the archive stores it: 2 becomes 02 00 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

inline void AppendWord(std::vector<BYTE>& out, WORD v) {
    out.push_back(static_cast<BYTE>(v & 0xFF));
    out.push_back(static_cast<BYTE>(v >> 8));
}

}  // namespace record_test
