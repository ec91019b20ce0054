// Reads of the sync-record fields that every record's schema has, for the passes that only
// look at them (a read that fails gives the field's zero value).
#pragma once
#include "framework/gmodel/GRecord.h"
#include "platform/mfc/CArray.h"

inline DWORD kdStatusOf(const GRecord* record) {
    LONG value = 0;
    record->GetStatus(&value);
    return static_cast<DWORD>(value);
}
inline DWORD kdRecIdOf(const GRecord* record) {
    LONG value = 0;
    record->GetRecID(&value);
    return static_cast<DWORD>(value);
}
inline LONG kdCategoryOf(const GRecord* record) {
    LONG value = 0;
    record->GetCategoryIdx(&value);
    return value;
}
inline CString kdEntryIdOf(const GRecord* record) {
    CString value;
    record->GetEntryID(&value);
    return value;
}
// Whether the list of record ids holds id.
inline bool kdContainsId(const CDWordArray& ids, DWORD id) {
    for (int i = 0; i < ids.GetSize(); ++i)
        if (ids[i] == id) return true;
    return false;
}
