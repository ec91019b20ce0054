#include "abconduit/conduit/AbConduit.h"

#include <cstring>
#include <vector>

#include "abconduit/convert/AbConvert.h"
#include "abconduit/link/AbLink.h"
#include "abconduit/model/GContactsRecord.h"
#include "framework/message/LoadMessage.h"
#include "outlook/mapi/CNamedPropList.h"
#include "platform/mapi/mapix.h"
#include "state/CategoryLinks.h"
#include "platform/mfc/CException.h"
#include "platform/win/resource.h"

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

HRESULT AbConduit::RestrictFolderTable(IMAPITable* table) {
    if (m_bRecoveryMatching || !m_pCurrentLink || m_pCurrentLink->m_filterCategories.GetSize() == 0)
        return table->Restrict(nullptr, 0);
    CNamedPropList names;
    names.AddName(&PS_PUBLIC_STRINGS, "Keywords");
    HRESULT hr = names.Resolve(m_pFolder, MAPI_CREATE);
    const ULONG id = names.GetPropId(0);
    if (SUCCEEDED(hr) && id == 0) hr = MAPI_E_NOT_FOUND;
    if (SUCCEEDED(hr)) {
        const CStringArray& categories = m_pCurrentLink->m_filterCategories;
        const int n = categories.GetSize();
        const ULONG keywords = PROP_TAG(PT_MV_STRING8, id);
        std::vector<SPropValue> values(static_cast<size_t>(n));
        std::vector<SRestriction> contents(static_cast<size_t>(n) + 1);
        for (int i = 0; i < n; ++i) {
            values[i].ulPropTag = PROP_TAG(PT_STRING8, id);
            values[i].Value.lpszA = const_cast<LPSTR>(categories[i].GetString());
            contents[i].rt = RES_CONTENT;
            contents[i].res.resContent = {FL_FULLSTRING | FL_IGNORECASE, keywords, &values[i]};
        }
        SRestriction any{};
        any.rt = RES_OR;
        SRestriction result{};
        if (m_pCurrentLink->m_nFilterSense == 0) {
            contents[n].rt = RES_NOT;
            SRestriction exists{};
            exists.rt = RES_EXIST;
            exists.res.resExist = {0, keywords, 0};
            contents[n].res.resNot = {0, &exists};
            any.res.resOr = {static_cast<ULONG>(n + 1), contents.data()};
            hr = table->Restrict(&any, 0);
        } else {
            any.res.resOr = {static_cast<ULONG>(n), contents.data()};
            result.rt = RES_NOT;
            result.res.resNot = {0, &any};
            hr = table->Restrict(&result, 0);
        }
    }
    if (FAILED(hr)) {
        ReportMapiError(hr, table, 0x400E);
        m_errors.AddContext(kdModuleAbConduit, __LINE__);
    }
    return hr;
}

int AbConduit::OpenLinkFolder() { return BaseConduit::OpenLinkFolder(); }
