/*
 * Overrides the contact-specific steps of the base conduit: short descriptions of records and
 * items, the category filter on the Outlook folder table, and the check of a changed custom field
 * map. The map check works on two sets of arrays: new values wait in the m_newCustom arrays and
 * replace the m_custom arrays only after ValidateCustomMap has accepted all nine. Before any
 * folder is emptied, OnBeforeEmptyLinkFolders lends that check the properties of a temporary
 * contact. Once the check has reached an answer, m_bCustomMapValidated keeps it from running
 * again.
 */
#include "abconduit/conduit/AbConduit.h"

#include <cstring>
#include <vector>

#include "abconduit/convert/AbConvert.h"
#include "abconduit/link/AbLink.h"
#include "abconduit/model/GContactsRecord.h"
#include "framework/error/CaughtException.h"
#include "framework/error/ResultCodes.h"
#include "framework/message/LoadMessage.h"
#include "platform/com/comerror.h"
#include "platform/mfc/AfxFormatString.h"
#include "platform/mfc/COleVariant.h"
#include "platform/outlookom/OlWrappers.h"
#include "platform/win/winuser.h"
#include "resources/ConduitStrings.h"
#include "outlook/mapi/CNamedPropList.h"
#include "platform/mapi/mapix.h"
#include "state/CategoryLinks.h"
#include "platform/mfc/CException.h"
#include "platform/win/resource.h"
#include "resources/ConduitStrings.h"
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
    // OpenLinkFolder casts m_pConverter back to AbConvert without a check, so no other kind of
    // converter may be put here.
    m_pLink = new AbLink(&m_errors, instance);
    m_pConverter = new AbConvert(m_pCategories, &m_errors, &m_settings);
    m_nConduitKind = 2;
}

AbConduit::~AbConduit() = default;

void AbConduit::DescribeRecord(GRecord* record, char text[128]) {
    // A record of another type keeps just these seven blanks. The longest text is 7 + 20 + 2 + 20
    // + 2 + 30 = 81 characters.
    CString description("       ");
    if (auto* contact = dynamic_cast<GContactsRecord*>(record)) {
        CString name, first, company;
        contact->GetName(&name);
        contact->GetFirst(&first);
        contact->GetCompany(&company);
        description += name.Left(20) + ", " + first.Left(20) + ", " + company.Left(30);
    }
    // strncpy writes no terminator when the source fills the count, hence the explicit one in the
    // last byte.
    std::strncpy(text, description, 127);
    text[127] = '\0';
}

void AbConduit::GetDisplayName(char* buffer, int length) {
    if (!buffer || length <= 0) return;
    buffer[0] = '\0';
    LoadStringA(m_hInstance, IDS_OUTLOOK_CONTACTS_ZR, buffer, static_cast<WORD>(length));
}

BOOL AbConduit::DescribeOutlookItem(COleDispatchDriver& item, CString& text) {
    try {
        LPDISPATCH object = item.m_lpDispatch;
        // A null pointer and a failed name lookup are both turned into exceptions, so the single
        // catch block leads every failure to the fallback text.
        if (!object) AfxThrowOleException(E_POINTER);
        OLECHAR name[] = u"FileAs";
        LPOLESTR names[] = {name};
        DISPID id = 0;
        HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
        if (FAILED(hr)) AfxThrowOleException(hr);
        item.GetProperty(id, VT_BSTR, &text);
        return TRUE;
    } catch (...) {
        kdDiscardCaughtException();
    }
    text = LoadMessage(IDS_UNABLE_GET_ITEM_DESCRIPTION);
    return FALSE;
}

// ---- the custom field map against Outlook

namespace {

// Built-in contact properties that map both ways (messages 4000-4041 without Birthday
// and WebPage; there is no message 4014).
BOOL IsTwoWayProperty(const CString& name) {
    // The match is exact, case included. A built-in property that equals none of these 39 names is
    // made one-way by ValidateCustomMap.
    for (UINT id = 4000; id <= 4041; ++id) {
        if (id == 4004 || id == 4014 || id == 4023) continue;
        if (LoadMessage(id) == name) return TRUE;
    }
    return FALSE;
}

}  // namespace

// Looks up each changed field in the converter's m_userProperties, so an item's properties must be
// attached beforehand. A user-defined name must not be a built-in property, and any other name
// must be one.
int AbConduit::ValidateCustomMap() {
    if (!m_bCustomMapChanged || m_bCustomMapValidated) return 0;
    BaseOLLinkConv* converter = m_pConverter;
    BOOL valid = m_bNewCustomMapValid;
    CString failure;
    BOOL oneWay[9] = {};
    try {
        for (int i = 0; valid && i < 9; ++i) {
            // An unchanged field is not looked up again and keeps its present one-way flag.
            oneWay[i] = m_customOneWay[i];
            if (m_newCustomProperty[i] == m_customProperty[i] && m_newCustomUDF[i] == m_customUDF[i]) continue;
            const CString& name = m_newCustomProperty[i];
            BOOL builtin = FALSE;
            try {
                // The zero argument switches off Outlook's Custom option, so Find searches the
                // built-in fields instead of the user-defined ones.
                UserProperty found(converter->m_userProperties.Find(name, COleVariant(static_cast<LONG>(0))));
                builtin = found.m_lpDispatch != nullptr;
            } catch (CException* e) {
                // An MFC exception from the lookup counts as "not found" for this name alone;
                // other exception types reach the outer handlers and end the whole check.
                e->Delete();
            }
            if (m_newCustomUDF[i]) {
                if (builtin) {
                    AfxFormatString1(failure, IDS_FIELD_NAME_VALID_OUTLOOK_PROPERTY, name);
                    // Clearing valid also ends the loop, so the message names the first bad field
                    // only.
                    valid = FALSE;
                }
                oneWay[i] = FALSE;
            } else if (!builtin) {
                AfxFormatString1(failure, IDS_FIELD_NAME_NOT_VALID_OUTLOOK, name);
                valid = FALSE;
            } else if (IsTwoWayProperty(name)) {
                oneWay[i] = FALSE;
            } else {
                oneWay[i] = TRUE;
                CString warning;
                AfxFormatString1(warning, IDS_WARNING_CUSTOM_FIELD_MAPPED_OUTLOOK, name);
                LogEntry(warning, 3, FALSE, TRUE, TRUE, TRUE);
            }
        }
    } catch (const _com_error&) {
        kdAddCaughtException(m_errors, 0x8015, IDS_OUTLOOK_COM_ERROR, kdModuleAbConduit, __LINE__);
        return static_cast<int>(kdResultOutlookOperation);
    } catch (...) {
        return static_cast<int>(kdAddCaughtException(m_errors, kdResultUnexpected, IDS_UNEXPECTED_EXCEPTION_OCCURRED,
                                                     kdModuleAbConduit, __LINE__));
    }
    // A map that was already marked invalid skips the loop and has no failure text, but the user
    // is still asked. No stops the run with -1; Yes goes on with the current map, and the new one
    // is not taken.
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
            // Both maps take the flags worked out above, which replace whatever one-way flags the
            // new map came with.
            m_newCustomOneWay[i] = oneWay[i];
        }
    }
    m_bCustomMapValidated = TRUE;
    return 0;
}

// With filter categories "Work" and "Home", a filter sense of 0 lets through items in either one
// and items without categories at all; another sense lets through items in neither.
HRESULT AbConduit::RestrictFolderTable(IMAPITable* table) {
    // A null restriction is still sent, because it removes one set on the table earlier.
    if (m_bRecoveryMatching || !m_pCurrentLink || m_pCurrentLink->m_filterCategories.GetSize() == 0)
        return table->Restrict(nullptr, 0);
    CNamedPropList names;
    names.AddName(&PS_PUBLIC_STRINGS, "Keywords");
    // MAPI_CREATE lets the store assign an id to the name if it has none yet.
    HRESULT hr = names.Resolve(m_pFolder, MAPI_CREATE);
    const ULONG id = names.GetPropId(0);
    // A zero id is made a failure here, so that no property tag is built from it.
    if (SUCCEEDED(hr) && id == 0) hr = MAPI_E_NOT_FOUND;
    if (SUCCEEDED(hr)) {
        const CStringArray& categories = m_pCurrentLink->m_filterCategories;
        const int n = categories.GetSize();
        const ULONG keywords = PROP_TAG(PT_MV_STRING8, id);
        // The restrictions hold raw pointers into these vectors, so both get their full size at
        // once and must live until Restrict returns. The extra element is for the "has no
        // categories" condition.
        std::vector<SPropValue> values(static_cast<size_t>(n));
        std::vector<SRestriction> contents(static_cast<size_t>(n) + 1);
        for (int i = 0; i < n; ++i) {
            // The tested property is multi-valued but the value is a single string: one category
            // of the item that equals it in full, ignoring case, is enough.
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

int AbConduit::OpenLinkFolder() {
    // E-mail tags resolved for one store are not those of another.
    if (m_pCurrentLink && m_pCurrentLink->m_strStoreID != m_szStoreID)
        static_cast<AbConvert*>(m_pConverter)->FreeEmailTags();
    return BaseConduit::OpenLinkFolder();
}

// A changed custom field map is checked before "Handheld overwrites Outlook" empties any
// folder, against the user properties of a new contact that is never saved.
DWORD AbConduit::OnBeforeEmptyLinkFolders() {
    if (!m_bCustomMapChanged || m_bCustomMapValidated) return 0;
    COleDispatchDriver item;
    try {
        // The temporary wrapper does not release the application pointer, which still belongs to
        // m_olApp. The new contact belongs to item and is released when this method returns.
        item.AttachDispatch(_Application(m_olApp.m_lpDispatch, FALSE).CreateItem(2));
    } catch (...) {
        kdAddCaughtException(m_errors, kdResultOutlookOperation, IDS_OUTLOOK_COM_ERROR, kdModuleAbConduit, __LINE__);
        return kdResultOutlookOperation;
    }
    if (DWORD rc = AttachItemProperties(item)) return rc;
    // The result is held until the properties are released, so they are let go even when the map
    // is refused. A failed release is returned in place of the check's result.
    const DWORD result = static_cast<DWORD>(ValidateCustomMap());
    if (DWORD rc = ReleaseItemProperties()) return rc;
    if (result != 0) m_errors.AddContext(kdModuleAbConduit, __LINE__);
    return result;
}
