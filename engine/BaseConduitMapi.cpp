// The conduit's MAPI session: the logon with the choice of the profile whose default store
// is Outlook's, the open of items and folders by hex ids, the library's registration as a
// MAPI application of Outlook, the close-down of MAPI, and the report of a failed MAPI call.
#include <cstring>
#include <vector>

#include "engine/BaseConduit.h"
#include "engine/MapiHolders.h"
#include "framework/error/CaughtException.h"
#include "framework/error/ResultCodes.h"
#include "framework/message/LoadMessage.h"
#include "framework/registry/CkdRegKey.h"
#include "outlook/mapi/CMsgStoreCache.h"
#include "outlook/mapi/MapiUtils.h"
#include "platform/mapi/mapix.h"
#include "platform/mfc/CWinApp.h"
#include "platform/outlookom/OlWrappers.h"
#include "platform/win/library.h"
#include "platform/win/system.h"
#include "resources/ConduitResources.h"
#include "resources/ConduitStrings.h"

namespace {

// The library's file name without its extension, as the application object holds it.
CString ModuleStem() {
    // The application object's name is preferred. The module's path is only taken apart when there
    // is no such object or it holds no name.
    if (CWinApp* app = AfxGetApp(); app && app->m_pszExeName) return CString(app->m_pszExeName);
    char file[MAX_PATH] = {};
    GetModuleFileNameA(kdResourceModule(), file, MAX_PATH);
    CString path(file);
    int slash = path.ReverseFind('/');
    CString name = slash >= 0 ? path.Mid(slash + 1) : path;
    int dot = name.ReverseFind('.');
    // A dot in first place does not count as the start of an extension, so ".abc" stays whole
    // while "abc.dll" becomes "abc".
    return dot > 0 ? name.Left(dot) : name;
}

constexpr ULONG kLogonExtended = 0x20;
// The extended flag 0x20 plus the new-session bit 0x02, so that a logon with a named profile does
// not join a session that is already open.
constexpr ULONG kLogonNewSession = 0x22;
constexpr DWORD kdResultMapiInit = 0x401B;

// "FindProfilesInRegistry": absent, unreadable or not a DWORD counts as 1.
DWORD FindProfilesInRegistry() {
    CkdRegKey key(HKEY_CURRENT_USER);
    DWORD value = 1;
    if (key.Open(IDS_REGISTRY_KEY_PALMPILOT_OUTLOOK, KEY_READ) != ERROR_SUCCESS) return 1;
    if (key.GetDWORD("FindProfilesInRegistry", &value) != ERROR_SUCCESS) return 1;
    return value;
}

// The names of the MAPI profiles in the registry, in enumeration order.
std::vector<CString> RegistryProfileNames() {
    std::vector<CString> names;
    OSVERSIONINFOA version{};
    // GetVersionExA fails unless the structure's size is filled in beforehand.
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version)) return names;
    // Platform 2 is the Windows NT family, which keeps the profiles under a different key than
    // Windows 9x.
    const char* path = version.dwPlatformId == 2
                           ? "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles"
                           : "Software\\Microsoft\\Windows Messaging Subsystem\\Profiles";
    CkdRegKey key(HKEY_CURRENT_USER);
    if (key.Open(path, KEY_ALL_ACCESS) != ERROR_SUCCESS) return names;
    CString name;
    // The first result other than success ends the list. A missing key gives an empty list, and
    // MapiLogon then has no profile to try.
    for (DWORD i = 0; key.EnumKey(i, name) == ERROR_SUCCESS; ++i) names.push_back(name);
    return names;
}

}  // namespace

// Looks for a session whose default store is the one Outlook uses: first the shared session, then
// each known profile. On TRUE, m_pSession is open and has been passed to SetMapiSession. On FALSE,
// m_errors holds the reason.
BOOL BaseConduit::MapiLogon() {
    ForgetOfflineState();
    HRESULT hr = MAPIInitialize(nullptr);
    if (FAILED(hr)) {
        m_errors.Add(kdResultMapiInit, LoadMessage(IDS_FAILED_INITIALIZE_MAPI_0X_X, hr), CString(), kdStatusError,
                     kdModuleBaseConduit, __LINE__);
        return FALSE;
    }
    // Set right after the successful start, so that MapiLogoff balances it with MAPIUninitialize
    // even when one of the later steps returns FALSE.
    m_bMapiInitialized = TRUE;
    const DWORD fromRegistry = FindProfilesInRegistry();
    // Must come before any session is tried, because OpenDefaultStore compares each session's
    // default store with this id.
    if (!ReadDefaultStoreId()) return FALSE;

    // The session Outlook has open first.
    hr = MAPILogonEx(0, nullptr, nullptr, kLogonExtended, &m_pSession);
    if (hr == S_OK) {
        hr = OpenDefaultStore();
        if (hr == S_OK) return SessionChosen();
        // A shared session with the wrong store is no error yet. Its messages are removed and the
        // session is closed before the profiles are tried.
        m_errors.Clear();
        DropSession();
    }
    // The registry list is used unless the setting is present and 0; only then is MAPI's own
    // profile list asked.
    if (fromRegistry != 0) {
        // With FALSE the errors of rejected profiles stay collected, so they accompany the final
        // message if none fits. SessionChosen clears them on success.
        for (const CString& name : RegistryProfileNames())
            if (TryProfile(name, FALSE, hr)) return SessionChosen();
    } else {
        hr = TryAdminProfiles();
        if (hr == S_OK) return SessionChosen();
    }
    // hr comes from the last attempt, or from the shared session if there was no profile to try.
    m_errors.Add(static_cast<DWORD>(hr), LoadMessage(IDS_FAILED_LOCATE_CORRECT_PROFILE_PLEASE), CString(),
                 kdStatusError, kdModuleBaseConduit, __LINE__);
    return FALSE;
}

BOOL BaseConduit::ReadDefaultStoreId() {
    try {
        // FALSE leaves the reference with m_olNameSpace; the wrapper must not release it at the
        // end of the block.
        _NameSpace ns(m_olNameSpace.m_lpDispatch, FALSE);
        // The store that holds Outlook's inbox is taken as its default store.
        MAPIFolder inbox(ns.GetDefaultFolder(6));
        m_strDefaultStoreId = inbox.GetStoreID();
        m_strDefaultStoreId.MakeUpper();
        ULONG cb = 0;
        LPBYTE bytes = nullptr;
        HexToBinary(m_strDefaultStoreId, &cb, &bytes);
        // Freed only after the new id has been converted, so a repeated call does not leak the old
        // bytes, and an exception before this point leaves them in place.
        if (m_pDefaultStoreIdBin) MAPIFreeBuffer(m_pDefaultStoreIdBin);
        m_pDefaultStoreIdBin = bytes;
        m_cbDefaultStoreIdBin = cb;
        return TRUE;
    } catch (...) {
        kdAddCaughtException(m_errors, kdResultOutlookOperation, IDS_FAILED_GET_STOREID, kdModuleBaseConduit, __LINE__);
        return FALSE;
    }
}

// Logs on with one profile and keeps the session only if its default store is the wanted one. hr
// returns the last result, which the caller reports if no profile fits.
BOOL BaseConduit::TryProfile(const CString& name, BOOL clearErrors, HRESULT& hr) {
    // The cast is needed because MAPILogonEx takes a non-const profile name. No password is
    // passed.
    hr = MAPILogonEx(0, const_cast<LPSTR>(name.GetString()), nullptr, kLogonNewSession, &m_pSession);
    if (FAILED(hr)) {
        m_pSession = nullptr;
        return FALSE;
    }
    hr = OpenDefaultStore();
    if (hr == S_OK) return TRUE;
    if (clearErrors) m_errors.Clear();
    DropSession();
    return FALSE;
}

HRESULT BaseConduit::TryAdminProfiles() {
    MapiRef<IProfAdmin> admin;
    HRESULT hr = MAPIAdminProfiles(0, &admin.p);
    if (FAILED(hr)) {
        m_errors.Add(static_cast<DWORD>(hr), LoadMessage(IDS_INCORRECT_VERSION_MAPI32_DLL), CString(), kdStatusError,
                     kdModuleBaseConduit, __LINE__);
        return hr;
    }
    MapiRef<IMAPITable> table;
    hr = admin.p->GetProfileTable(0, &table.p);
    MapiRows rows;
    if (SUCCEEDED(hr)) {
        SizedSPropTagArray(1, columns) = {1, {PR_DISPLAY_NAME_A}};
        hr = HrQueryAllRows(table.p, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0, &rows.p);
        // An empty list is turned into a failure, since S_OK from this method tells MapiLogon that
        // a session is open.
        if (SUCCEEDED(hr) && (!rows.p || rows.p->cRows == 0)) hr = MAPI_E_LOGON_FAILED;
    }
    if (FAILED(hr)) {
        m_errors.Add(static_cast<DWORD>(hr), LoadMessage(IDS_UNABLE_GET_PROFILE_LIST), CString(), kdStatusError,
                     kdModuleBaseConduit, __LINE__);
        return hr;
    }
    for (ULONG i = 0; i < rows.p->cRows; ++i) {
        const SRow& row = rows.p->aRow[i];
        // MAPI returns another property tag in place of a value it cannot deliver, so a row
        // without a readable name is skipped.
        if (row.cValues < 1 || row.lpProps[0].ulPropTag != PR_DISPLAY_NAME_A) continue;
        if (TryProfile(CString(row.lpProps[0].Value.lpszA), TRUE, hr)) return S_OK;
    }
    // If every row was skipped, hr is still the success of the table query, so a failure code is
    // returned in its place.
    return FAILED(hr) ? hr : MAPI_E_LOGON_FAILED;
}

BOOL BaseConduit::SessionChosen() {
    m_errors.Clear();
    // Only an accepted session is passed on; sessions that were merely tried never reach this
    // call. MapiLogoff takes it back with nullptr.
    SetMapiSession(m_pSession);
    return TRUE;
}

void BaseConduit::DropSession() {
    if (!m_pSession) return;
    // The logoff needs the live session object, so it comes before the release.
    m_pSession->Logoff(0, 0, 0);
    ReleaseRef(m_pSession);
}

// Finds the session's default store, checks that it is Outlook's and puts it into the store cache.
// Any result but S_OK makes the caller drop the session. Needs m_pSession and the id read by
// ReadDefaultStoreId.
HRESULT BaseConduit::OpenDefaultStore() {
    MapiRef<IMAPITable> table;
    MapiRows rows;
    MapiBuffer storeId;
    HRESULT hr = m_pSession->GetMsgStoresTable(0, &table.p);
    if (FAILED(hr)) {
        ReportMapiError(hr, m_pSession, 0x4012);
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return hr;
    }
    // The order of the columns fixes the indexes used below: lpProps[0] is the entry id and
    // lpProps[1] the default flag.
    SizedSPropTagArray(2, columns) = {2, {PR_ENTRYID, PR_DEFAULT_STORE}};
    hr = HrQueryAllRows(table.p, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0, &rows.p);
    if (FAILED(hr)) {
        ReportMapiError(hr, table.p, 0x4013);
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return hr;
    }
    const SBinary* entry = nullptr;
    // Stops at the first store marked as default. If that row has no entry id the search ends too,
    // and the store counts as not found.
    for (ULONG i = 0; rows.p && i < rows.p->cRows && !entry; ++i) {
        const SRow& row = rows.p->aRow[i];
        if (row.cValues < 2 || row.lpProps[1].ulPropTag != PR_DEFAULT_STORE || !row.lpProps[1].Value.b) continue;
        if (row.lpProps[0].ulPropTag == PR_ENTRYID) entry = &row.lpProps[0].Value.bin;
        else break;
    }
    if (!entry || entry->cb == 0) {
        m_errors.Add(static_cast<DWORD>(MAPI_E_NOT_FOUND), LoadMessage(IDS_DEFAULT_MESSAGE_STORE_NOT_FOUND), CString(),
                     kdStatusError, kdModuleBaseConduit, __LINE__);
        return MAPI_E_NOT_FOUND;
    }
    // MAPI's comparison comes first, because two different byte strings can name the same store.
    // If it fails or says no, equal length and equal bytes are still accepted.
    ULONG same = FALSE;
    hr = m_pSession->CompareEntryIDs(m_cbDefaultStoreIdBin, reinterpret_cast<LPENTRYID>(m_pDefaultStoreIdBin),
                                     entry->cb, reinterpret_cast<LPENTRYID>(entry->lpb), 0, &same);
    if (FAILED(hr) || !same)
        same = m_cbDefaultStoreIdBin == entry->cb && m_pDefaultStoreIdBin &&
               std::memcmp(m_pDefaultStoreIdBin, entry->lpb, entry->cb) == 0;
    if (!same) {
        m_errors.Add(static_cast<DWORD>(MAPI_E_NOT_ME), LoadMessage(IDS_INCORRECT_STOREID), CString(), kdStatusError,
                     kdModuleBaseConduit, __LINE__);
        return MAPI_E_NOT_ME;
    }
    hr = m_pSession->OpenMsgStore(0, entry->cb, reinterpret_cast<LPENTRYID>(entry->lpb), &IID_IMsgStore,
                                  MAPI_BEST_ACCESS, &m_pStore);
    if (FAILED(hr)) {
        ReportMapiError(hr, m_pSession, 0x4011);
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        ReleaseRef(m_pStore);
        return hr;
    }
    // The cache entry is made under the id the opened store reports for itself, not under the one
    // from the table. If that id cannot be read, the error is returned and the session is
    // rejected.
    LPSPropValue own = nullptr;
    hr = HrGetOneProp(m_pStore, PR_STORE_ENTRYID, &own);
    storeId.p = own;
    if (FAILED(hr)) {
        ReportMapiError(hr, m_pStore, 0x4007);
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
    } else {
        CMsgStoreCache::Instance().Add(own->Value.bin.cb, own->Value.bin.lpb, m_pStore);
    }
    // m_pStore serves only to open and register the store here; the reference is released whether
    // or not the registration worked.
    ReleaseRef(m_pStore);
    return hr;
}

HRESULT BaseConduit::OpenEntryByHexIds(const CString& storeId, const CString& entryId, IUnknown** object,
                                       ULONG flags, LPCIID iid) {
    *object = nullptr;
    // The object pointer is already null at this point, so a caller without a session gets an
    // error code and no stale pointer.
    if (!m_pSession) return MAPI_E_UNCONFIGURED;
    MapiRef<IMsgStore> store;
    CMsgStoreCache& cache = CMsgStoreCache::Instance();
    // On a miss the store is opened and added to the cache, which saves later opens in the same
    // store the costly OpenMsgStore. Failures are returned as codes and not added to m_errors.
    if (!cache.Lookup(storeId, &store.p)) {
        ULONG cb = 0;
        MapiBuffer id;
        HexToBinary(storeId, &cb, reinterpret_cast<LPBYTE*>(&id.p));
        HRESULT hr = m_pSession->OpenMsgStore(0, cb, static_cast<LPENTRYID>(id.p), &IID_IMsgStore, MAPI_BEST_ACCESS,
                                              &store.p);
        if (FAILED(hr)) return hr;
        MapiBuffer own;
        LPSPropValue value = nullptr;
        hr = HrGetOneProp(store.p, PR_STORE_ENTRYID, &value);
        own.p = value;
        if (FAILED(hr)) return hr;
        cache.Add(value->Value.bin.cb, value->Value.bin.lpb, store.p);
    }
    ULONG cb = 0;
    MapiBuffer id;
    HexToBinary(entryId, &cb, reinterpret_cast<LPBYTE*>(&id.p));
    ULONG type = 0;
    // The entry's type is received because the call requires it, but it is not checked; iid
    // decides which interface the caller gets.
    return store.p->OpenEntry(cb, static_cast<LPENTRYID>(id.p), iid, flags, &type, object);
}

HRESULT BaseConduit::OpenMessageByHexIds(const CString& storeId, const CString& entryId, IUnknown** object,
                                         ULONG flags) {
    // Fixes the interface to IID_IMessage and passes the result on unchanged.
    return MapiOpenEntryByHexIds(storeId, entryId, object, flags, &IID_IMessage);
}

// Checks Outlook's search by looking for an item known to exist, by its modification time and
// subject. If Find returns nothing, the search is not working and one message is logged. The test
// is skipped when m_pfnIsOutlook98 reports TRUE.
void BaseConduit::TestExpressionService(COleDispatchDriver& item) {
    try {
        if (m_pfnIsOutlook98 && m_pfnIsOutlook98()) return;
        _ContactItem contact(item.m_lpDispatch, FALSE);
        const CString subject = contact.GetSubject();
        const COleDateTime modified(contact.GetLastModificationTime());
        // The loaded text serves as the date format and supplies the filter's wording; the quoted
        // subject is then appended to it.
        CString filter = modified.Format(LoadMessage(IDS_LASTMODIFICATIONTIME_SUBJECT));
        filter += QuoteFilterValue(subject);
        _Items items(m_olItems.m_lpDispatch, FALSE);
        COleDispatchDriver found(items.Find(filter));
        if (!found.m_lpDispatch) LogError(IDS_EXPRESSION_SERVICE_DOES_NOT_APPEAR, 0xFFFFFAFF);
    } catch (...) {
        kdClassifyCaught();
    }
}

// Uses double quotes unless the text contains one, otherwise single quotes with inner single
// quotes doubled. Lunch becomes "Lunch", 6" pipe becomes '6" pipe', and It's 6" becomes 'It''s
// 6"'. Empty text gives a pair of double quotes.
CString BaseConduit::QuoteFilterValue(const CString& text) {
    const char quote = text.Find('"') >= 0 ? '\'' : '"';
    CString out(quote);
    for (int i = 0; i < text.GetLength(); ++i) {
        out += text[i];
        if (text[i] == quote) out += quote;
    }
    out += quote;
    return out;
}

// Enters the library's file name with the value "Microsoft Outlook". If the key is absent or
// cannot be opened for writing, nothing is registered and no error is reported.
void BaseConduit::RegisterMapiApp() {
    CkdRegKey key(HKEY_LOCAL_MACHINE);
    if (key.Open("SOFTWARE\\Microsoft\\Windows Messaging Subsystem\\MSMapiApps", KEY_ALL_ACCESS) != ERROR_SUCCESS)
        return;
    key.SetString(ModuleStem() + ".dll", "Microsoft Outlook");
}

// Closes in the reverse order of use: folders, stores and buffers first, then the session, then
// MAPI itself. MAPI objects and buffers must be gone before MAPIUninitialize. The checks allow a
// call after a logon that failed halfway.
void BaseConduit::MapiLogoff() {
    ForgetOfflineState();
    ReleaseRef(m_pFolder);
    ReleaseRef(m_pStore);
    if (m_pDefaultStoreIdBin) MAPIFreeBuffer(m_pDefaultStoreIdBin);
    m_pDefaultStoreIdBin = nullptr;
    m_cbDefaultStoreIdBin = 0;
    ReleaseRef(m_pOfflineStore);
    // The cached stores belong to the session, so the cache is emptied before the logoff.
    CMsgStoreCache::Instance().RemoveAll();
    if (m_pSession) {
        m_pSession->Logoff(0, 0, 0);
        ReleaseRef(m_pSession);
        SetMapiSession(nullptr);
    }
    if (m_bMapiInitialized) {
        MAPIUninitialize();
        // Cleared so that a second call does not uninitialize MAPI twice.
        m_bMapiInitialized = FALSE;
    }
}

// Takes over the MAPIERROR, which may be null, and frees it. The two messages expect their values
// in different order: context before hr with MAPI's text, hr before context without it.
void BaseConduit::ReportMapiErrorText(HRESULT hr, MAPIERROR* error, DWORD context) {
    CString message;
    if (error && error->lpszError)
        message = LoadMessage(IDS_COMMUNICATION_FAILURE, context, hr, error->lpszError);
    else
        message = LoadMessage(IDS_COMMUNICATION_FAILURE_PLEASE_CONTACT_TECHNICAL, hr, context);
    // Freed only after its text has been formatted into the message.
    if (error) MAPIFreeBuffer(error);
    m_errors.Add(static_cast<DWORD>(hr), message, CString(), kdStatusError, kdModuleBaseConduitLog, __LINE__);
}
