// The connection to Outlook's store at the start of a run: the category links checked
// against the default store and the profile, the root link bound to the default Contacts
// folder and opened, its first-sync action; and the link and folder of a handheld category.
#include "engine/BaseConduit.h"
#include "framework/error/CaughtException.h"
#include "framework/error/ResultCodes.h"
#include "framework/message/LoadMessage.h"
#include "outlook/mapi/MapiUtils.h"
#include "outlook/om/OlHelpers.h"
#include "platform/outlookom/OlWrappers.h"
#include "platform/win/winuser.h"
#include "resources/ConduitStrings.h"
#include "state/CategoryLinks.h"

namespace {

constexpr LONG kFolderContacts = 10;
// Serves both as the context given to ReportMapiError and as the code IsDefaultStore returns.
constexpr DWORD kContextLinkStores = 0x4012;

// The name of a first-sync action in the log line of a new root link.
UINT ActionNameId(const CategoryLink& link, DWORD syncType) {
    // A recognised action decides the name by itself. Otherwise an extended link gives IDS_UNKNOWN
    // whatever the sync type, and other links are named after the type: eSyncHHOverwritesPC, for
    // example, gives the handheld text.
    switch (link.m_nFirstSyncAction) {
    case kdActionSynchronize: return IDS_SYNCHRONIZE;
    case kdActionOutlookOverwrites: return IDS_OUTLOOK_OVERWRITES_HANDHELD_4525;
    case kdActionHandheldOverwrites: return IDS_HANDHELD_OVERWRITES_OUTLOOK_4526;
    default: break;
    }
    if (link.m_nKind == kdLinkExtended) return IDS_UNKNOWN;
    if (syncType == eSyncHHOverwritesPC) return IDS_HANDHELD_OVERWRITES_OUTLOOK_4526;
    if (syncType == eSyncPCOverwritesHH) return IDS_OUTLOOK_OVERWRITES_HANDHELD_4525;
    return IDS_SYNCHRONIZE;
}

}  // namespace

// The order matters: the store id is settled first, then the link stores are checked, then the
// root link is bound and opened, and only then is its first-sync action applied. The default store
// id and m_olNameSpace must be ready before the call.
DWORD BaseConduit::ConnectOutlook() {
    CategoryLinks& links = m_settings.m_categoryLinks;
    try {
        // Starts as TRUE so that a first run, with no stored id, skips both the comparison and the
        // question to the user.
        BOOL sameStore = TRUE;
        if (!links.m_strStoreID.IsEmpty()) {
            if (DWORD rc = IsDefaultStore(links.m_strStoreID, &sameStore)) {
                m_errors.AddContext(kdModuleBaseConduit, __LINE__);
                return rc;
            }
        }
        if (!sameStore) {
            // Any answer but Yes ends the run with the links unchanged. Yes resets them and
            // empties the id, so that the line after this block takes the default store, just as
            // on a first run.
            if (MessageBoxA(nullptr, LoadMessage(IDS_DEFAULT_OUTLOOK_PROFILE_CHANGED_IF), g_szContacts,
                            MB_ICONEXCLAMATION | MB_YESNO) != IDYES) {
                m_errors.Add(kdResultProfileDeclined, LoadMessage(IDS_WRONG_PROFILE_DEFAULT_STORE_CHANGED), CString(),
                             kdStatusError, kdModuleBaseConduit, __LINE__);
                return kdResultProfileDeclined;
            }
            links.Reset(FALSE);
            links.m_strStoreID.Empty();
        }
        if (links.m_strStoreID.IsEmpty()) links.m_strStoreID = m_strDefaultStoreId;

        if (DWORD rc = CheckLinkStores(&links)) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return rc;
        }

        CategoryLink* root = nullptr;
        const BOOL existed = links.EnsureUnfiledLink(&root);
        // OpenLinkFolder takes no argument; the link reaches it through this member, which must
        // therefore be set first.
        m_pCurrentLink = root;
        // Only a new link, or one lacking either id, is bound to the default Contacts folder. A
        // complete binding is kept, even if it names another folder.
        if (!existed || root->m_strEntryID.IsEmpty() || root->m_strStoreID.IsEmpty()) {
            _NameSpace ns(m_olNameSpace.m_lpDispatch, FALSE);
            m_olFolder.AttachDispatch(ns.GetDefaultFolder(kFolderContacts));
            // A borrowed view of the folder; m_olFolder keeps the reference.
            MAPIFolder folder(m_olFolder.m_lpDispatch, FALSE);
            root->m_strEntryID = folder.GetEntryID();
            root->m_strStoreID = folder.GetStoreID();
            GetFolderPath(m_olFolder, root->m_strPath);
        }

        if (int rc = OpenLinkFolder()) {
            m_errors.Add(static_cast<DWORD>(rc), LoadMessage(IDS_ROOT_FOLDER_OPEN_FAILED), CString(), kdStatusError,
                         kdModuleBaseConduit, __LINE__);
            return static_cast<DWORD>(rc);
        }
        m_olRootFolder = m_olFolder;
        // Comes after the binding because the log text uses the link's path, which may have been
        // filled in only above.
        ApplyRootFirstSync(*root);
        return 0;
    } catch (...) {
        return kdAddCaughtException(m_errors, kdResultOutlookOperation, IDS_UNABLE_ATTACH_OUTLOOKS_DEFAULT_FOLDER,
                                    kdModuleBaseConduit, __LINE__);
    }
}

// An id that is not hex names another store; a conversion that cannot get its buffer is a
// failed MAPI call, reported, and the links stay as they are.
DWORD BaseConduit::IsDefaultStore(const CString& storeId, BOOL* same) {
    *same = FALSE;
    HRESULT hr = S_OK;
    try {
        // A local copy, since the comparison takes the pointer's address; the member itself cannot
        // be redirected through it.
        LPBYTE id = m_pDefaultStoreIdBin;
        CompareEntryIdToHex(m_cbDefaultStoreIdBin, &id, storeId, same);
        return 0;
    } catch (LONG thrown) {
        hr = thrown;
    }
    *same = FALSE;
    // Here the exception is an answer, not a failure: 0 with same still FALSE makes ConnectOutlook
    // ask the user. Other codes return an error, which stops ConnectOutlook before it can reset
    // the links.
    if (hr == MAPI_E_INVALID_PARAMETER) return 0;
    ReportMapiError(hr, nullptr, kContextLinkStores);
    return kContextLinkStores;
}

void BaseConduit::ApplyRootFirstSync(const CategoryLink& root) {
    // A reference, so the assignments below change the sync type of the run itself.
    DWORD& type = m_syncProps.m_SyncType;
    if (root.m_nState != kdLinkNew && root.m_nState != kdLinkChanged) return;
    // Only a fast or slow sync gives way to the link's action; a type already set to overwrite one
    // side stays.
    if (type != eSyncFast && type != eSyncSlow) return;
    // A new link of the plain root kind is not logged, yet its action still applies. The text is
    // built before the switch because ActionNameId reads the type as it was.
    if (root.m_nKind == kdLinkExtended || (root.m_nKind == kdLinkRoot && root.m_nState == kdLinkChanged)) {
        const CString text = LoadMessage(IDS_YOU_HAVE_CHOSEN_SYNCHRONIZE_HANDHELD, root.m_strName, root.m_strPath,
                                         LoadMessage(ActionNameId(root, type)));
        LogEntry(text, -1, FALSE, TRUE, TRUE, TRUE);
    }
    switch (root.m_nFirstSyncAction) {
    case kdActionSynchronize:
        // A slow sync also becomes fast here, with m_bNewBaseFolder set alongside. An action not
        // listed leaves the type alone.
        type = eSyncFast;
        m_bNewBaseFolder = TRUE;
        break;
    case kdActionOutlookOverwrites: type = eSyncPCOverwritesHH; break;
    case kdActionHandheldOverwrites: type = eSyncHHOverwritesPC; break;
    default: break;
    }
}

DWORD BaseConduit::FindCategoryLink(int index, CategoryLink** out) {
    CategoryLinks& links = m_settings.m_categoryLinks;
    *out = nullptr;
    // The index must fit in a byte: 256 would be looked up as 0. A hit counts only if a link was
    // also delivered.
    if (links.FindByIndex(static_cast<BYTE>(index), out) && *out) return 0;
    *out = nullptr;
    // Scheme 2 requires a link for each category asked for. If index 5 has none, this scheme
    // returns kdResultCategory with a null link, while the others fall back to the unfiled link
    // and return 0.
    if (m_nCategoryScheme == 2) {
        m_errors.Add(kdResultCategory, LoadMessage(IDS_NO_CATEGORYLINK_ID, index), CString(), kdStatusError,
                     kdModuleBaseConduit, __LINE__);
        return kdResultCategory;
    }
    // The return value tells only whether the link existed before, so the pointer is what is
    // tested.
    links.EnsureUnfiledLink(out);
    if (!*out) {
        m_errors.Add(kdResultCategory, LoadMessage(IDS_ROOT_FOLDER_OPEN_FAILED), CString(), kdStatusError,
                     kdModuleBaseConduit, __LINE__);
        return kdResultCategory;
    }
    return 0;
}

int BaseConduit::OpenCategoryFolder(int index) {
    try {
        // Writes straight into m_pCurrentLink, replacing the previous link and leaving null there
        // when the search fails.
        if (DWORD rc = FindCategoryLink(index, &m_pCurrentLink)) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return static_cast<int>(rc);
        }
        // For a link with this flag no folder is opened, so success does not mean that m_olFolder
        // belongs to the current link.
        if (m_pCurrentLink->m_nFlags & kdLinkFlagGal) return 0;
        if (int rc = OpenLinkFolder()) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return rc;
        }
        return 0;
    } catch (...) {
        return static_cast<int>(kdAddCaughtException(m_errors, kdResultUnexpected, IDS_UNEXPECTED_EXCEPTION_OCCURRED,
                                                     kdModuleBaseConduit, __LINE__));
    }
}
