/*
 * Defines the typed lists' runtime classes and moves a string list to and from an archive.
 */
#include "platform/mfc/CList.h"

#include "platform/mfc/CArchive.h"

IMPLEMENT_DYNAMIC(CPtrList, CObject)
IMPLEMENT_DYNAMIC(CObList, CObject)
IMPLEMENT_SERIAL(CStringList, CObject, 0)

void CStringList::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD>(GetCount()));
        for (POSITION pos = GetHeadPosition(); pos;) ar << GetNext(pos);
        return;
    }
    DWORD count = ar.ReadCount();
    ar.CheckAvailable(count);
    for (DWORD i = 0; i < count; ++i) {
        CString s;
        ar >> s;
        // Loading appends, so strings already in the list stay ahead of them.
        AddTail(s);
    }
}
