#include "outlook/mapi/CNamedPropList.h"

#include <cstring>

#include "platform/win/codepage.h"

CNamedPropList::~CNamedPropList() {
    FreeTags();
    MAPIFreeBuffer(m_pSignature);
    for (int i = 0; i < m_names.GetSize(); ++i) {
        auto* n = static_cast<MAPINAMEID*>(m_names[i]);
        if (n->ulKind == MNID_STRING) delete[] n->Kind.lpwstrName;
        delete n;
    }
}

int CNamedPropList::AddName(const GUID* set, const CString& name) {
    const std::u16string wide = AnsiToWide(name.str());
    auto* n = new MAPINAMEID;
    n->lpguid = const_cast<LPGUID>(set);
    n->ulKind = MNID_STRING;
    n->Kind.lpwstrName = new char16_t[wide.size() + 1];
    std::memcpy(n->Kind.lpwstrName, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
    return m_names.Add(n);
}

int CNamedPropList::AddId(const GUID* set, LONG id) {
    auto* n = new MAPINAMEID;
    n->lpguid = const_cast<LPGUID>(set);
    n->ulKind = MNID_ID;
    n->Kind.lID = id;
    return m_names.Add(n);
}

void CNamedPropList::FreeTags() {
    MAPIFreeBuffer(m_pTags);
    m_pTags = nullptr;
}

HRESULT CNamedPropList::Resolve(IMAPIProp* object, ULONG flags) {
    if (m_names.IsEmpty()) return S_OK;
    SizedSPropTagArray(1, sigTag) = {1, {PR_MAPPING_SIGNATURE}};
    ULONG count = 0;
    LPSPropValue signature = nullptr;
    HRESULT hr = object->GetProps(reinterpret_cast<LPSPropTagArray>(&sigTag), 0, &count, &signature);
    if (FAILED(hr)) {
        FreeTags();
        return hr;
    }
    if (m_pSignature && m_pTags && signature && m_pSignature->ulPropTag == PR_MAPPING_SIGNATURE &&
        signature->ulPropTag == PR_MAPPING_SIGNATURE && m_pSignature->Value.bin.cb == signature->Value.bin.cb &&
        (signature->Value.bin.cb == 0 ||
         std::memcmp(m_pSignature->Value.bin.lpb, signature->Value.bin.lpb, signature->Value.bin.cb) == 0)) {
        MAPIFreeBuffer(signature);
        return S_OK;
    }
    MAPIFreeBuffer(m_pSignature);
    m_pSignature = signature;
    FreeTags();
    hr = object->GetIDsFromNames(static_cast<ULONG>(m_names.GetSize()),
                                 reinterpret_cast<LPMAPINAMEID*>(m_names.GetData()), flags, &m_pTags);
    if (FAILED(hr)) FreeTags();
    return hr;
}

ULONG CNamedPropList::GetPropId(int index) const { return PROP_ID(GetPropTag(index)); }

ULONG CNamedPropList::GetPropTag(int index) const {
    if (!m_pTags || index < 0 || static_cast<ULONG>(index) >= m_pTags->cValues) return 0;
    return m_pTags->aulPropTag[index];
}
