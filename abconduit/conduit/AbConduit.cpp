#include "abconduit/conduit/AbConduit.h"

#include <cstring>

#include "abconduit/convert/AbConvert.h"
#include "abconduit/link/AbLink.h"
#include "abconduit/model/GContactsRecord.h"
#include "framework/message/LoadMessage.h"
#include "platform/mfc/CException.h"
#include "platform/win/resource.h"
#include "state/CategoryLinks.h"

AbConduit::AbConduit(PROGRESSFN progress, CSyncProperties* props, HINSTANCE instance)
    : BaseConduit(progress, props, instance),
      m_bCustomMapToHandheld(FALSE),
      m_bCustomMapChanged(FALSE),
      m_bNewCustomMapValid(FALSE),
      m_bCustomMapValidated(FALSE),
      m_customUDF{},
      m_customOneWay{},
      m_newCustomUDF{},
      m_newCustomOneWay{},
      m_bEnableJournal(FALSE),
      m_bUseEmailAddress(FALSE),
      m_nAddressMode(0) {
    m_pLink = new AbLink(&m_errors, instance);
    m_pConverter = new AbConvert(m_pCategories, &m_errors, &m_settings);
    m_nConduitKind = 2;
}

AbConduit::~AbConduit() = default;

void AbConduit::DescribeRecord(GRecord* record, char text[128]) {
    CString description("       ");
    if (auto* contact = dynamic_cast<GContactsRecord*>(record)) {
        CString name, first, company;
        contact->GetName(&name);
        contact->GetFirst(&first);
        contact->GetCompany(&company);
        description += name.Left(20) + ", " + first.Left(20) + ", " + company.Left(30);
    }
    std::strncpy(text, description, 127);
    text[127] = '\0';
}

void AbConduit::GetDisplayName(char* buffer, int length) {
    if (!buffer || length <= 0) return;
    buffer[0] = '\0';
    LoadStringA(m_hInstance, 3302, buffer, static_cast<WORD>(length));
}

BOOL AbConduit::DescribeOutlookItem(COleDispatchDriver& item, CString& text) {
    try {
        LPDISPATCH object = item.m_lpDispatch;
        if (!object) AfxThrowOleException(E_POINTER);
        OLECHAR name[] = u"FileAs";
        LPOLESTR names[] = {name};
        DISPID id = 0;
        HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
        if (FAILED(hr)) AfxThrowOleException(hr);
        item.GetProperty(id, VT_BSTR, &text);
        return TRUE;
    } catch (CException* e) {
        e->Delete();
    } catch (...) {
    }
    text = LoadMessage(3367u);
    return FALSE;
}

DWORD AbConduit::ImportGlobalAddressList() {
    if (m_pCurrentLink) MarkUnseenRelationsOfCategorySeen(m_pCurrentLink->m_nCategoryId);
    return 0;
}
