/*
 * Adds a forward search to the snapshot iterator. FindNext draws records one by one through
 * GetNext and compares one field with the wanted value, so it visits them in the current sort
 * order and moves the same position that plain reading uses.
 */
#include "framework/table/kdIterator.h"

#include "framework/message/LoadMessage.h"
#include "framework/record/CkdBaseRecord.h"
#include "framework/record/kdFail.h"
#include "framework/table/CkdBaseTable.h"

kdIterator::kdIterator(CkdBaseTable* table) : kdBaseIterator(table) { m_szModule = "kdIterator"; }

kdIterator::~kdIterator() = default;

CkdError kdIterator::GetNext(CkdBaseRecord** out) { return kdBaseIterator::GetNext(out); }

namespace {
// The search starts at the current position and stops just past a match. With field values 7, 3,
// 7, searching for 7 from the top returns index 0, then index 2, then not found.
template <class T>
CkdError FindNextOf(kdIterator& it, CkdBaseTable* table, const CString& module, int field, const T& value,
                    CkdBaseRecord** out) {
    *out = nullptr;
    for (;;) {
        CkdBaseRecord* record = nullptr;
        CkdError err = it.GetNext(&record);
        // The end of the snapshot comes back as GetNext's not-found status, with out still null.
        if (err.GetStatus() != 0 || !record) return err;
        if constexpr (std::is_same_v<T, CString>) {
            bool equal = false;
            // Text is first compared in place; equal counts only when the call returns true.
            // Otherwise the field is read and compared below.
            if (record->AsciiTextEquals(field, value, &equal)) {
                if (!equal) continue;
                *out = record;
                return CkdError();
            }
        }
        T fieldValue{};
        CkdError read = record->GetField(field, &fieldValue);
        // A failed read ends the search instead of skipping the record. The position has already
        // passed it, so another FindNext continues with the following record.
        if (read.GetStatus() != 0) {
            CString name;
            if (table) table->GetName(&name);
            read.Add(0xA000629Au, LoadMessage(25295u, name), CString(), kdStatusError, module, __LINE__);
            return read;
        }
        if constexpr (std::is_same_v<T, CString>) {
            // Compare is case-sensitive, so "Ab" does not match "ab".
            if (fieldValue.Compare(value) == 0) {
                *out = record;
                return CkdError();
            }
        } else {
            if (fieldValue == value) {
                *out = record;
                return CkdError();
            }
        }
    }
}
}  // namespace

CkdError kdIterator::FindNext(int field, const LONG& value, CkdBaseRecord** out) {
    return FindNextOf(*this, m_pTable, m_szModule, field, value, out);
}

CkdError kdIterator::FindNext(int field, const CString& value, CkdBaseRecord** out) {
    return FindNextOf(*this, m_pTable, m_szModule, field, value, out);
}
