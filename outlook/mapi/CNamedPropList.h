// A list of named properties resolved to property ids on a MAPI object. The ids are kept
// while the objects resolved against share the mapping signature of the last resolution.
#pragma once
#include "platform/mapi/mapix.h"
#include "platform/mfc/CArray.h"
#include "platform/mfc/CString.h"

class CNamedPropList {
public:
    CNamedPropList() = default;
    ~CNamedPropList();
    CNamedPropList(const CNamedPropList&) = delete;
    CNamedPropList& operator=(const CNamedPropList&) = delete;

    // Appends a name; the property set is borrowed and must outlive the list. The index.
    int AddName(const GUID* set, const CString& name);
    int AddId(const GUID* set, LONG id);

    // Resolves the names on object (GetIDsFromNames with flags) unless the object's
    // PR_MAPPING_SIGNATURE equals the one of the last resolution. 0 for an empty list;
    // a positive warning when some names could not be mapped.
    HRESULT Resolve(IMAPIProp* object, ULONG flags);

    // The property id (upper 16 bits) of name index; 0 when nothing is resolved or the
    // index is outside the list. GetPropTag gives the whole tag.
    ULONG GetPropId(int index) const;
    ULONG GetPropTag(int index) const;

private:
    CPtrArray m_names;  // owned MAPINAMEID*
    LPSPropValue m_pSignature = nullptr;
    LPSPropTagArray m_pTags = nullptr;

    void FreeTags();
};
