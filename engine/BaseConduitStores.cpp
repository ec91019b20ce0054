// Checks of the Outlook stores and folders before the conduit uses them: offline mode and a
// folder's offline availability, the stores of the category links against the profile, the
// container class of a folder, and the policy against offline folder files.
#include <set>
#include <string>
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
#include "platform/outlookom/OlWrappers.h"
#include "platform/win/winuser.h"
#include "resources/ConduitStrings.h"
#include "state/CategoryLinks.h"

namespace {

// The store checked last and whether it was offline. Forgotten at logon and logoff, so that
// a store that went offline between two synchronisations is seen as offline.
CString g_lastCheckedStoreId;
// Belongs to the store id above and means something only together with it; CheckFolderOffline sets
// the two as a pair once both the open and the check succeeded.
BOOL g_lastCheckedStoreOffline = FALSE;

// These numbers go to ReportMapiError as the context of the failed call. The checks that return a
// DWORD also hand them back as their result, so none of them may be 0.
constexpr DWORD kContextOpenStore = 0x4011;
constexpr DWORD kContextGetProps = 0x4007;
constexpr DWORD kContextOpenEntry = 0x400F;
constexpr DWORD kContextStoresTable = 0x4012;
constexpr DWORD kContextQueryRows = 0x4013;
constexpr DWORD kContextDeleteProps = 0x4019;

}  // namespace

// CheckFolderOffline calls this as well before it turns to another store, so a check that fails
// halfway leaves no answer of the previous store behind.
void BaseConduit::ForgetOfflineState() {
    g_lastCheckedStoreId.Empty();
    g_lastCheckedStoreOffline = FALSE;
}

DWORD BaseConduit::IsStoreOffline(IMsgStore** store, BOOL* offline) {
    *offline = FALSE;
    // Where this test holds, the namespace is asked, and its answer is for the whole session,
    // whichever store was passed in. Otherwise the store's own property decides.
    if (m_pfnIsOutlook2002 && m_pfnIsOutlook2002()) {
        // FALSE means the wrapper only borrows the dispatch pointer. With auto-release it would
        // drop a reference that m_olNameSpace still counts on.
        _NameSpace ns(m_olNameSpace.m_lpDispatch, FALSE);
        *offline = ns.GetOffline() ? TRUE : FALSE;
        return 0;
    }
    LPSPropValue value = nullptr;
    HRESULT hr = HrGetOneProp(*store, PR_STORE_OFFLINE, &value);
    MapiBuffer keep{value};
    if (SUCCEEDED(hr)) {
        *offline = value->Value.b ? TRUE : FALSE;
        return 0;
    }
    // A store that lacks the property or does not let it be read counts as online: offline is
    // still FALSE and no error is added.
    if (hr == E_ACCESSDENIED || hr == MAPI_E_NOT_FOUND) return 0;
    ReportMapiError(hr, *store, kContextGetProps);
    m_errors.AddContext(kdModuleBaseConduit, __LINE__);
    return kContextGetProps;
}

// The caller owns the store it gets. That also holds when reading the store's own id fails: the
// store is then open and set although the result is not 0, so the caller's holder still has to
// release it.
DWORD BaseConduit::OpenStoreIntoCache(const CString& storeId, LPCIID iid, IMsgStore** store, HRESULT* hr) {
    ULONG cb = 0;
    MapiBuffer id;
    HexToBinary(storeId, &cb, reinterpret_cast<LPBYTE*>(&id.p));
    *hr = m_pSession->OpenMsgStore(0, cb, static_cast<LPENTRYID>(id.p), iid, MAPI_BEST_ACCESS, store);
    if (FAILED(*hr)) {
        *store = nullptr;
        ReportMapiError(*hr, m_pSession, kContextOpenStore);
        return kContextOpenStore;
    }
    LPSPropValue own = nullptr;
    *hr = HrGetOneProp(*store, PR_STORE_ENTRYID, &own);
    MapiBuffer keep{own};
    if (FAILED(*hr)) {
        ReportMapiError(*hr, *store, kContextGetProps);
        return kContextGetProps;
    }
    // Filed under the entry id the store reports for itself, not under the one it was opened with,
    // since one store can be reached by ids that differ in their bytes.
    CMsgStoreCache::Instance().Add(own->Value.bin.cb, own->Value.bin.lpb, *store);
    return 0;
}

// Leaves the store in m_pOfflineStore, from the cache if it is there and opened anew if not. The
// store held before is released first, as the member keeps one at a time.
DWORD BaseConduit::OpenOfflineStore(const CString& storeId) {
    ReleaseRef(m_pOfflineStore);
    CMsgStoreCache& cache = CMsgStoreCache::Instance();
    if (cache.Lookup(storeId, &m_pOfflineStore)) return 0;
    HRESULT hr = S_OK;
    return OpenStoreIntoCache(storeId, nullptr, &m_pOfflineStore, &hr);
}

DWORD BaseConduit::CheckFolderOffline(COleDispatchDriver& folder) {
    try {
        MAPIFolder f(folder.m_lpDispatch, FALSE);
        const CString entryId = f.GetEntryID();
        const CString storeId = f.GetStoreID();
        // The answer is kept per store, so further folders of the same store skip the open and the
        // offline check. The folder's own flags are still read for each folder when the store is
        // offline.
        if (!IsSameHexEntryId(storeId, g_lastCheckedStoreId)) {
            ForgetOfflineState();
            if (DWORD rc = OpenOfflineStore(storeId)) {
                m_errors.AddContext(kdModuleBaseConduit, __LINE__);
                return rc;
            }
            BOOL offline = FALSE;
            if (DWORD rc = IsStoreOffline(&m_pOfflineStore, &offline)) {
                m_errors.AddContext(kdModuleBaseConduit, __LINE__);
                return rc;
            }
            g_lastCheckedStoreId = storeId;
            g_lastCheckedStoreOffline = offline;
        }
        if (!g_lastCheckedStoreOffline) return 0;

        MapiRef<IUnknown> opened;
        HRESULT hr = OpenEntryByHexIds(storeId, entryId, &opened.p, MAPI_BEST_ACCESS, &IID_IMAPIFolder);
        if (FAILED(hr)) {
            ReportMapiError(hr, m_pSession, kContextOpenEntry);
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return kContextOpenEntry;
        }
        // The cast from IUnknown is valid because the entry was requested as IID_IMAPIFolder; with
        // another interface id it would have to change too.
        auto* prop = static_cast<IMAPIProp*>(static_cast<IMAPIFolder*>(opened.p));
        LPSPropValue value = nullptr;
        hr = HrGetOneProp(prop, PR_OFFLINE_FLAGS, &value);
        MapiBuffer keep{value};
        if (SUCCEEDED(hr)) {
            // The store is offline here, so the folder can be used only if its offline flags are
            // not 0. A folder with 0 stops the check with a message that names it.
            if (value->Value.l != 0) return 0;
            m_errors.Add(kdResultFolderOffline, LoadMessage(IDS_FOLDER_NOT_CONFIGURED_OFFLINE_USE, f.GetName()),
                         CString(), kdStatusError, kdModuleBaseConduit, __LINE__);
            return kdResultFolderOffline;
        }
        if (hr == MAPI_E_NOT_FOUND) return 0;
        ReportMapiError(hr, prop, kContextGetProps);
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return kContextGetProps;
    } catch (...) {
        return kdAddCaughtException(m_errors, kdResultOutlookOperation, IDS_FAILED_WHILE_TRYING_CHECK_OFFLINE,
                                    kdModuleBaseConduit, __LINE__);
    }
}

// Collects the ids of the profile's stores, gathers the links whose store is not among them, and
// asks the user once for all of them. Yes removes those links and goes on; No leaves them and
// returns kdResultCancelled. Without a lost link nothing is shown.
DWORD BaseConduit::CheckLinkStores(CategoryLinks* links) {
    MapiRef<IMAPITable> table;
    MapiRows rows;
    HRESULT hr = m_pSession->GetMsgStoresTable(0, &table.p);
    if (FAILED(hr)) {
        ReportMapiError(hr, m_pSession, kContextStoresTable);
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return kContextStoresTable;
    }
    SizedSPropTagArray(1, columns) = {1, {PR_ENTRYID}};
    hr = HrQueryAllRows(table.p, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0, &rows.p);
    if (FAILED(hr)) {
        ReportMapiError(hr, table.p, kContextQueryRows);
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return kContextQueryRows;
    }
    std::vector<CString> stores;
    // A row whose entry id the table could not give may be the store of any link: while there
    // is one, no link is taken for lost.
    bool unreadRow = false;
    for (ULONG i = 0; rows.p && i < rows.p->cRows; ++i) {
        const SPropValue& v = rows.p->aRow[i].lpProps[0];
        // For a value it cannot supply, MAPI puts an error type into the property tag, so
        // comparing the whole tag also catches a row whose id failed.
        if (rows.p->aRow[i].cValues < 1 || v.ulPropTag != PR_ENTRYID) {
            unreadRow = true;
            continue;
        }
        CString hex;
        BinaryToHex(v.Value.bin.cb, v.Value.bin.lpb, hex);
        stores.push_back(hex);
    }

    std::vector<CategoryLink> lost;
    CString text;
    CategoryLink* link = nullptr;
    for (BOOL more = links->GetFirst(&link); more && link; more = links->GetNext(&link)) {
        if (link->m_strStoreID.IsEmpty() || link->m_nState == kdLinkDeleted || link->m_nKind == kdLinkSubfolder ||
            link->m_nAction == kdActionNoFolder)
            continue;
        BOOL inProfile = FALSE;
        if (DWORD rc = StoreInProfile(link->m_strStoreID, stores, &inProfile)) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return rc;
        }
        if (inProfile || unreadRow) continue;
        if (lost.empty()) {
            CString header;
            header.Format("\n%25s\t%s", LoadMessage(IDS_HANDHELD_CATEGORY), LoadMessage(IDS_OUTLOOK_FOLDER));
            text += header;
        }
        CString line;
        line.Format("\n%25s\t%s", link->m_strName, link->m_strPath);
        text += line;
        // Kept as a copy, and the deletions wait until the walk is over, so the list does not
        // change under GetFirst and GetNext.
        lost.push_back(*link);
    }
    if (lost.empty()) return 0;

    const int answer = MessageBoxA(nullptr, LoadMessage(IDS_QUILLON_UNABLE_FIND_LOCATION_FOLDER, text),
                                   LoadMessage(IDS_STORE_NOT_FOUND), MB_YESNO);
    if (answer != IDYES) {
        m_errors.Add(kdResultCancelled, LoadMessage(IDS_SYNCHRONIZATION_CANCELLED_QUILLON_UNABLE_LOCATE, text),
                     CString(), kdStatusError, kdModuleBaseConduit, __LINE__);
        return kdResultCancelled;
    }
    LogEntry(LoadMessage(IDS_FOLLOWING_CATEGORY_LINKS_HAVE_DELETED, text), -1, FALSE, TRUE, TRUE, TRUE);
    for (const CategoryLink& gone : lost) {
        // A lost root is handled by one call for the whole set of links, so the loop stops there
        // and the remaining lost links are not deleted one by one.
        if (gone.m_nKind == kdLinkRoot) {
            links->DeleteLinksForMissingRoot(TRUE);
            break;
        }
        CategoryLink* found = nullptr;
        if (links->FindById(gone.m_nCategoryId, &found) && found) links->Delete(found);
    }
    return 0;
}

// Tries the plain text comparison first and, on a match, makes sure that the store is in the cache
// or can be opened; a failure to open is returned as an error, not as a lost store. Only then are
// the ids compared through MAPI, because two ids with different bytes can mean the same store.
DWORD BaseConduit::StoreInProfile(const CString& storeId, const std::vector<CString>& stores, BOOL* inProfile) {
    *inProfile = TRUE;
    for (const CString& s : stores) {
        if (s != storeId) continue;
        CMsgStoreCache& cache = CMsgStoreCache::Instance();
        MapiRef<IMsgStore> store;
        if (cache.Lookup(storeId, &store.p)) return 0;
        HRESULT hr = S_OK;
        return OpenStoreIntoCache(storeId, &IID_IMsgStore, &store.p, &hr);
    }
    for (const CString& s : stores) {
        ULONG cb = 0;
        MapiBuffer id;
        HexToBinary(s, &cb, reinterpret_cast<LPBYTE*>(&id.p));
        LPBYTE bytes = static_cast<LPBYTE>(id.p);
        BOOL same = FALSE;
        CompareEntryIdToHex(cb, &bytes, storeId, &same);
        if (same) return 0;
    }
    *inProfile = FALSE;
    return 0;
}

// Removes the property instead of writing an empty value, and saves the folder afterwards. Unlike
// the checks above it returns the HRESULT itself.
HRESULT BaseConduit::ClearFolderContainerClass(const CString& storeId, const CString& entryId) {
    MapiRef<IUnknown> opened;
    HRESULT hr = OpenEntryByHexIds(storeId, entryId, &opened.p, MAPI_BEST_ACCESS, &IID_IMAPIFolder);
    if (FAILED(hr)) {
        ReportMapiError(hr, m_pSession, kContextOpenEntry);
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return hr;
    }
    auto* prop = static_cast<IMAPIProp*>(static_cast<IMAPIFolder*>(opened.p));
    SizedSPropTagArray(1, tags) = {1, {PR_CONTAINER_CLASS_A}};
    hr = prop->DeleteProps(reinterpret_cast<LPSPropTagArray>(&tags), nullptr);
    if (FAILED(hr)) {
        ReportMapiError(hr, prop, kContextDeleteProps);
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return hr;
    }
    return prop->SaveChanges(0);
}

// The first key that opens decides, tried in the order 10.0, 9.0, 8.0. A NoOST of 2 or more gives
// TRUE, while a lower or missing value gives FALSE. With 1 under 10.0 and 2 under 9.0 the answer
// is FALSE, as 9.0 is not reached. If no key opens, or something is thrown, the answer is TRUE.
BOOL BaseConduit::CheckNoOstPolicy() {
    try {
        static const char* const versions[] = {"10.0", "9.0", "8.0"};
        for (const char* version : versions) {
            CkdRegKey key(HKEY_CURRENT_USER);
            if (key.Open(LoadMessage(IDS_SOFTWARE_MICROSOFT_OFFICE_OUTLOOK_OST, version), KEY_ALL_ACCESS) !=
                ERROR_SUCCESS)
                continue;
            DWORD value = 0;
            if (key.GetDWORD("NoOST", &value) != ERROR_SUCCESS) return FALSE;
            return value >= 2 ? TRUE : FALSE;
        }
        return TRUE;
    } catch (...) {
        kdClassifyCaught();
        return TRUE;
    }
}
