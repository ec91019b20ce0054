#include "abconduit/conduit/AbConduit.h"

#include <cstring>

#include "abconduit/convert/AbConvert.h"
#include "abconduit/link/AbLink.h"
#include "abconduit/model/GContactsRecord.h"
#include "framework/error/CaughtException.h"
#include "framework/error/ResultCodes.h"
#include "framework/message/LoadMessage.h"
#include "platform/com/comerror.h"
#include "platform/mfc/COleVariant.h"
#include "platform/outlookom/OlWrappers.h"
#include "platform/win/winuser.h"
#include "resources/ConduitStrings.h"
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

// ---- the custom field map against Outlook

namespace {

constexpr const char* kModuleAbConduit = "AbConduit";

// Built-in contact properties that map both ways (messages 4000-4041 without Birthday
// and WebPage; there is no message 4014).
BOOL IsTwoWayProperty(const CString& name) {
    for (UINT id = 4000; id <= 4041; ++id) {
        if (id == 4004 || id == 4014 || id == 4023) continue;
        if (LoadMessage(id) == name) return TRUE;
    }
    return FALSE;
}

}  // namespace

int AbConduit::ValidateCustomMap() {
    if (!m_bCustomMapChanged || m_bCustomMapValidated) return 0;
    BaseOLLinkConv* converter = m_pConverter;
    BOOL valid = m_bNewCustomMapValid;
    CString failure;
    BOOL oneWay[9] = {};
    try {
        for (int i = 0; valid && i < 9; ++i) {
            oneWay[i] = m_customOneWay[i];
            if (m_newCustomProperty[i] == m_customProperty[i] && m_newCustomUDF[i] == m_customUDF[i]) continue;
            const CString& name = m_newCustomProperty[i];
            BOOL builtin = FALSE;
            try {
                UserProperty found(converter->m_userProperties.Find(name, COleVariant(static_cast<LONG>(0))));
                builtin = found.m_lpDispatch != nullptr;
            } catch (CException* e) {
                e->Delete();
            }
            if (m_newCustomUDF[i]) {
                if (builtin) {
                    failure = LoadMessage(IDS_FIELD_NAME_VALID_OUTLOOK_PROPERTY, name);
                    valid = FALSE;
                }
                oneWay[i] = FALSE;
            } else if (!builtin) {
                failure = LoadMessage(IDS_FIELD_NAME_NOT_VALID_OUTLOOK, name);
                valid = FALSE;
            } else if (IsTwoWayProperty(name)) {
                oneWay[i] = FALSE;
            } else {
                oneWay[i] = TRUE;
                LogEntry(LoadMessage(IDS_WARNING_CUSTOM_FIELD_MAPPED_OUTLOOK, name), 3, FALSE, TRUE, TRUE, TRUE);
            }
        }
    } catch (const _com_error&) {
        kdAddCaughtException(m_errors, 0x8015, IDS_OUTLOOK_COM_ERROR, kModuleAbConduit, __LINE__);
        return static_cast<int>(kdResultOutlookOperation);
    } catch (...) {
        return static_cast<int>(kdAddCaughtException(m_errors, kdResultUnexpected, IDS_UNEXPECTED_EXCEPTION_OCCURRED,
                                                     kModuleAbConduit, __LINE__));
    }
    if (!valid) {
        if (!failure.IsEmpty()) LogEntry(failure, 3, FALSE, TRUE, TRUE, TRUE);
        const int answer = MessageBoxA(GetActiveWindow(), LoadMessage(IDS_NEW_CUSTOM_FIELD_MAP_SPECIFIED),
                                       LoadMessage(IDS_QUILLON_MICROSOFT_OUTLOOK), MB_YESNO | MB_ICONSTOP);
        if (answer == IDNO) {
            m_bCustomMapValidated = TRUE;
            return -1;
        }
    } else {
        for (int i = 0; i < 9; ++i) {
            m_customProperty[i] = m_newCustomProperty[i];
            m_customUDF[i] = m_newCustomUDF[i];
            m_customOneWay[i] = oneWay[i];
            m_newCustomOneWay[i] = oneWay[i];
        }
    }
    m_bCustomMapValidated = TRUE;
    return 0;
}
