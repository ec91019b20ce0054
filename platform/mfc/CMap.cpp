/*
 * Defines the typed maps' runtime classes and archives the string-to-string map as counted pairs.
 */
#include "platform/mfc/CMap.h"

#include "platform/mfc/CArchive.h"

IMPLEMENT_DYNAMIC(CMapStringToPtr, CObject)
IMPLEMENT_DYNAMIC(CMapStringToOb, CObject)
IMPLEMENT_SERIAL(CMapStringToString, CObject, 0)
IMPLEMENT_DYNAMIC(CMapWordToPtr, CObject)
IMPLEMENT_DYNAMIC(CMapWordToOb, CObject)
IMPLEMENT_DYNAMIC(CMapPtrToPtr, CObject)
IMPLEMENT_DYNAMIC(CMapPtrToWord, CObject)

void CMapStringToString::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD>(GetCount()));
        CString key, value;
        for (POSITION pos = GetStartPosition(); pos;) {
            GetNextAssoc(pos, key, value);
            ar << key << value;
        }
        return;
    }
    DWORD count = ar.ReadCount();
    // Each entry holds two strings; widening before doubling keeps a count of 0x80000000 from
    // wrapping to 0.
    ar.CheckAvailable(static_cast<ULONGLONG>(count) * 2);
    CString key, value;
    for (DWORD i = 0; i < count; ++i) {
        ar >> key >> value;
        // A key already present has its value replaced, adding no entry.
        SetAt(key, value);
    }
}
