/*
 * Keeps a table's name, version, schema pointer and record pointers, and hands them out through
 * out parameters with an empty CkdError as the result. NoteChange gives the table a new stamp,
 * which tells a lookup index built earlier that it may be out of date.
 */
#include "framework/table/CkdBaseTable.h"

#include "framework/message/LoadMessage.h"
#include "framework/record/kdFail.h"

#include <atomic>

namespace {
const char kModule[] = "kdBaseTable";
// Shared by every table and atomic, so no two calls get the same stamp. The first stamp is 1,
// which leaves 0 for a table that was never stamped.
std::atomic<unsigned long long> g_lastStamp{0};
}  // namespace

void CkdBaseTable::NoteChange() { m_ulStamp = ++g_lastStamp; }

IMPLEMENT_SERIAL(CkdBaseTable, CObject, 1)

CkdBaseTable::CkdBaseTable()
    : m_nVersion(1.0f), m_pSchema(nullptr), m_ulRecords(0), m_ulNextIndex(0), m_ulIterators(0) {
    throw KdFail(0xA00062B0u, LoadMessage(25264u, "CkdBaseTable"), CString(), kModule, __LINE__);
}

CkdBaseTable::CkdBaseTable(CkdBaseSchema* schema, const CString& name)
    : m_szName(name), m_nVersion(1.0f), m_pSchema(schema), m_ulRecords(0), m_ulNextIndex(0), m_ulIterators(0) {
    // A new table is stamped at once, so an index saved for an earlier table cannot match it by
    // stamp.
    NoteChange();
}

CkdBaseTable::~CkdBaseTable() {
    m_szName.Empty();
    m_records.Clear();
}

CkdError CkdBaseTable::GetSchema(CkdBaseSchema** out) const {
    *out = m_pSchema;
    return CkdError();
}

CkdError CkdBaseTable::GetName(CString* out) const {
    *out = m_szName;
    return CkdError();
}

CkdError CkdBaseTable::GetVersion(float* out) const {
    *out = m_nVersion;
    return CkdError();
}

CkdError CkdBaseTable::GetRecordCount(DWORD* out) const {
    *out = m_ulRecords;
    return CkdError();
}

CkdError CkdBaseTable::GetIteratorCount(DWORD* out) const {
    *out = m_ulIterators;
    return CkdError();
}

// Adds to whatever out already holds; a caller wanting just this table's records passes an empty
// vector.
void CkdBaseTable::AppendRecords(std::vector<CkdBaseRecord*>& out) const {
    for (CkdBaseRecord* record : m_records) out.push_back(record);
}
