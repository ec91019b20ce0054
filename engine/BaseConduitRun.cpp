// BaseConduit::Synchronize: one whole HotSync of the Contacts database, from set-up to
// close-down. The set-up decides the kind of synchronisation, exactly one driver runs, its
// result is checked and saved, and the close-down runs on every path.
#include <cstring>
#include <ctime>

#include "engine/BaseConduit.h"
#include "framework/category/CkdCategoryMgr.h"
#include "framework/error/CaughtException.h"
#include "framework/message/LoadMessage.h"
#include "framework/registry/CkdRegKey.h"
#include "handheld/link/BaseLink.h"
#include "handheld/sync/SyncLock.h"
#include "platform/com/dispatch.h"
#include "platform/mfc/AfxFormatString.h"
#include "platform/mfc/CException.h"
#include "platform/win/winuser.h"
#include "resources/ConduitStrings.h"
#include "state/BaseSettings.h"
#include "state/CategoryLinks.h"

namespace {

// A marker with all bits set, distinct from null, for "no Outlook". It is not an interface, so it
// must be compared before the pointer is attached.
LPDISPATCH const kNoOutlook = reinterpret_cast<LPDISPATCH>(static_cast<intptr_t>(-1));

// The creator as four characters, its most significant byte first.
CString CreatorText(DWORD creator) {
    // For example, 0x44415441 gives "DATA": 0x44 is D, 0x41 is A, 0x54 is T and 0x41 is A again.
    char text[5] = {static_cast<char>((creator >> 24) & 0xFF), static_cast<char>((creator >> 16) & 0xFF),
                    static_cast<char>((creator >> 8) & 0xFF), static_cast<char>(creator & 0xFF), '\0'};
    return CString(text, 4);
}

// Drops the time of day, so that SkipWithinSyncPeriod counts calendar days and not spans of 24
// hours.
COleDateTime Midnight(const COleDateTime& t) {
    return COleDateTime(t.GetYear(), t.GetMonth(), t.GetDay(), 0, 0, 0);
}

}  // namespace

// Notes the step being started, and needs a RunState named s in scope. An exception is reported
// with this line, so a step without the macro would be reported under the one before it.
#define KD_STEP() (s.line = __LINE__)

void BaseConduit::AddReason(CString& reasons, UINT messageId) {
    if (!reasons.IsEmpty()) reasons += "\n";
    reasons += LoadMessage(messageId);
}

// Takes no exception object, so it has to be called inside a catch handler. The line is that of
// the last step noted, not of the handler.
void BaseConduit::AddCaughtException(LONG line) {
    kdAddCaughtException(m_errors, kdResultUnexpected, IDS_UNEXPECTED_EXCEPTION_OCCURRED, kdModuleBaseConduit, line);
}

// Runs the phases in a fixed order and passes result and the flags in RunState between them. A run
// ends before the driver when result is not 0 or when earlyStop, skipped or oneShot is set.
// Skipped and one-shot runs without an early stop still pass through the close-down. RunEnd
// follows in every case, because it keeps the kind of the next run and releases the companion
// library and the lock.
LONG BaseConduit::Synchronize() {
    RunState s;
    DWORD result = 0;

    try {
        result = RunSetUp(s);
        if (result == 0 && !s.earlyStop && !s.skipped && !s.oneShot) result = RunPreparation(s);
        if (result == 0 && !s.earlyStop && !s.skipped && !s.oneShot) {
            result = RunDriver(s);
            // Called after a failed driver too. It takes result by reference and can itself turn a
            // success into a failure.
            RunAftermath(s, result);
        }
    } catch (...) {
        AddCaughtException(s.line);
        // Tells the close-down to write out the collected errors before its own steps add more.
        s.exceptionCaught = TRUE;
        result = kdResultUnexpected;
    }

    // The early stops lie before the handheld database is opened and before the MAPI logon, so
    // there is nothing to close. Those that fail have flushed their errors themselves, and RunEnd
    // undoes a registration that was already made.
    if (!s.earlyStop) RunCloseDown(s, result);
    RunEnd(s, result);

    if (result == 0) return 0;
    // A written sync-error file leaves the report of the failure to the companion's monitor.
    return m_bSyncErrorFileWritten ? 0 : -1;
}

// Set-up, up to the handheld database and the one-shot operation.
DWORD BaseConduit::RunSetUp(RunState& s) {
    // Has to come first: it sets m_szCreator, under which the settings of the following steps are
    // read, and creates the lock they use.
    StartRunLogs(s);
    ReadRunFlags(s);
    if (DWORD rc = BindCompanion(s); rc != 0 || s.earlyStop) return rc;
    if (SkipDoNothingRun(s)) return 0;
    ReadMessageClass(s);
    if (DWORD rc = PrepareHandheldAccess(s); rc != 0 || s.earlyStop) return rc;
    if (DWORD rc = OpenHandheldSide(s); rc != 0) return rc;
    return RunOneShotInstead(s);
}

// The time zone, the creator, the lock, the user, the debug log, the first HotSync line.
void BaseConduit::StartRunLogs(RunState& s) {
    const CString user(m_syncProps.m_UserName);

    KD_STEP();
    tzset();
    m_szCreator = CreatorText(m_syncProps.m_Creator);

    KD_STEP();
    // Must precede the first kdSyncLock of the run; RunEnd deletes the lock again after its last
    // use.
    kdInitSyncLock();

    KD_STEP();
    RegisterProductUser(user);

    KD_STEP();
    // The starting value serves as the limit if the setting leaves it untouched.
    int maxLogSize = 100000;
    m_settings.GetMaxLogSize(m_szCreator, &maxLogSize);
    // Folder, name and size are set before the first LogEntry below.
    m_debugLog.m_strFolder = m_syncProps.m_PathName;
    m_debugLog.m_strFileName = "ZuruVed.txt";
    m_debugLog.m_nMaxSize = static_cast<DWORD>(maxLogSize);

    KD_STEP();
    s.displayName = DisplayName();
    LogEntry("", hsaSyncStarted, FALSE, FALSE, TRUE, TRUE);

    KD_STEP();
    DeleteSyncErrorFile();
}

// The recovery by setting or by a handheld new here, the slow flag and the one-shot code.
void BaseConduit::ReadRunFlags(RunState& s) {
    const CString user(m_syncProps.m_UserName);

    KD_STEP();
    m_settings.ApplyForceRecoverySync(static_cast<int>(m_syncProps.m_SyncType), user, m_szCreator, &m_bRecoveryNeeded,
                                      m_strRecoveryReasons);
    if (m_syncProps.m_SyncType == eSyncSlow) m_bSlowSync = TRUE;
    // Limited to fast and slow, because RunDriver puts a recovery before the sync type, and the
    // flag would replace an overwrite that the user asked for.
    if (m_syncProps.m_FirstDevice == eFirstDeviceHere &&
        (m_syncProps.m_SyncType == eSyncFast || m_syncProps.m_SyncType == eSyncSlow)) {
        m_bRecoveryNeeded = TRUE;
        AddReason(m_strRecoveryReasons, IDS_NEVER_SYNCHRONIZED_HANDHELD_PC);
    }

    KD_STEP();
    // Code 0 means no request. Code 1 lets a run pass the "Do Nothing" setting and the sync
    // period, and a higher code replaces the synchronisation by a desktop operation.
    GetOneShotSync(m_szCreator, user, &s.oneShotCode);
}

DWORD BaseConduit::BindCompanion(RunState& s) {
    KD_STEP();
    if (LoadCompanionLibrary() != 0) {
        // Flushed here because an early stop skips RunCloseDown, which otherwise writes the errors
        // out.
        FlushErrors();
        s.earlyStop = TRUE;
        return kdResultCompanion;
    }
    return 0;
}

// A "Do Nothing" run: logged, the next run's kind kept, and skipped.
BOOL BaseConduit::SkipDoNothingRun(RunState& s) {
    KD_STEP();
    if (m_syncProps.m_SyncType == eSyncDoNothing && s.oneShotCode == 0) {
        CString line;
        AfxFormatString1(line, IDS_CONDUIT_CONFIGURED_DO_NOTHING, s.displayName);
        LogEntry(line, hsaText, FALSE, TRUE, TRUE, TRUE);
        // Nothing is compared in this run, so a later fast sync could not rely on the stored
        // state. A handheld new here needs a recovery, which RunEnd saves from m_bRecoveryNeeded;
        // otherwise a slow sync is enough.
        if (m_syncProps.m_FirstDevice == eFirstDeviceHere)
            m_bRecoveryNeeded = TRUE;
        else
            m_settings.SetForceSlowSync(m_szCreator, 1);
        // This flag reports the skip to the companion in RunEnd, while the early stop avoids a
        // close-down for things that were not opened yet.
        s.skipped = TRUE;
        s.earlyStop = TRUE;
        return TRUE;
    }
    return FALSE;
}

// The MAPI application and the user's message class from the registry.
void BaseConduit::ReadMessageClass(RunState& s) {
    const CString user(m_syncProps.m_UserName);

    KD_STEP();
    RegisterMapiApp();

    KD_STEP();
    CkdRegKey key(HKEY_CURRENT_USER);
    CString path;
    path.LoadString(IDS_REGISTRY_KEY_PALMPILOT_OUTLOOK);
    path += "\\" + UserKeyLevel(user) + "\\" + m_szCreator;
    if (key.Open(path, KEY_ALL_ACCESS) == ERROR_SUCCESS) {
        // Emptied after the key has opened, so a key without the value does not leave the former
        // class in place. Without the key the class stays as it was.
        m_szMessageClass.Empty();
        key.GetString("MessageClass", m_szMessageClass);
    }
}

// The working tables, the Sync Manager registration, the anniversary database and the
// record buffer; each failure is an early stop.
DWORD BaseConduit::PrepareHandheldAccess(RunState& s) {
    KD_STEP();
    // The constructor's tables, then the handheld's.
    if (!m_pOLModified || !m_pConversion || !m_pCategories) {
        m_errors.Add(kdResultWorkingObject, LoadMessage(IDS_WORKING_TABLE_NOT_MADE), CString(), kdStatusError,
                     kdModuleBaseConduit, __LINE__);
        FlushErrors();
        s.earlyStop = TRUE;
        return kdResultWorkingObject;
    }
    DWORD rc = CreateHandheldTables();
    if (rc != 0) {
        FlushErrors();
        s.earlyStop = TRUE;
        return rc;
    }

    KD_STEP();
    LONG sync;
    {
        kdSyncLock lock;
        sync = static_cast<LONG>(SyncRegisterConduit(s.conduitHandle));
    }
    if (sync != 0) {
        LogError(IDS_SYNCREGISTERCONDUIT_FAILED, static_cast<DWORD>(sync));
        FlushErrors();
        s.earlyStop = TRUE;
        return static_cast<DWORD>(sync);
    }
    // From here the registration has to be given back. The flag lets the close-down or RunEnd do
    // it, whichever comes first, and just once.
    s.registered = TRUE;

    KD_STEP();
    FindAnniversaryDatabase();

    KD_STEP();
    if (!m_pRecordBuffer || m_cbRecordBuffer == 0) {
        m_errors.Add(kdResultMemory, LoadMessage(IDS_MEMORY_ALLOCATION_FAILED), CString(), kdStatusError,
                     kdModuleBaseConduit, __LINE__);
        FlushErrors();
        s.earlyStop = TRUE;
        return kdResultMemory;
    }
    return 0;
}

// The PIM adaptor, then the handheld database.
DWORD BaseConduit::OpenHandheldSide(RunState& s) {
    const CString user(m_syncProps.m_UserName);

    KD_STEP();
    LONG hr = m_pLink->m_adaptor.Initialize(m_syncProps.m_Creator, user, static_cast<LONG>(m_syncProps.m_SyncType),
                                               static_cast<LONG>(m_syncProps.m_FirstDevice),
                                               CString(m_syncProps.m_RemoteName[0]));
    // Success codes other than 0 pass as well, since just negative values are failures.
    if (hr < 0) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        // Clears the single bit 0x2000 and keeps the rest: 0x8004A005 becomes 0x80048005.
        return static_cast<DWORD>(hr) & 0xFFFFDFFFu;
    }

    KD_STEP();
    LONG sync = OpenHandheldDatabase();
    // Not an early stop: the run goes on to the close-down, which writes the errors and gives the
    // registration back.
    if (sync != 0) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return static_cast<DWORD>(sync);
    }
    return 0;
}

// A one-shot desktop operation in place of the synchronisation.
DWORD BaseConduit::RunOneShotInstead(RunState& s) {
    KD_STEP();
    if (s.oneShotCode > 1) {
        DWORD rc = RunOneShotOperation(s.oneShotCode, m_szCreator);
        // Set even when the operation failed, so that no synchronisation follows and the
        // close-down writes no closing HotSync line.
        s.oneShot = TRUE;
        if (rc != 0) m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return rc;
    }
    return 0;
}

// Outlook, the stored state, the categories and the folders, up to the choice of the driver.
DWORD BaseConduit::RunPreparation(RunState& s) {
    if (DWORD rc = AttachOutlook(s); rc != 0) return rc;
    if (DWORD rc = LoadSettingsAndCategories(s); rc != 0) return rc;
    if (SkipWithinSyncPeriod(s)) return 0;
    ApplyForceSlowSync(s);
    if (DWORD rc = LoadRelationshipsForRun(s); rc != 0) return rc;
    if (DWORD rc = ConnectOutlookBase(s); rc != 0) return rc;
    if (DWORD rc = ApplyNewDeviceAndUserRules(s); rc != 0) return rc;
    if (DWORD rc = LoadRecordLinksUnlessRecovering(s); rc != 0) return rc;
    if (DWORD rc = ReconcileCategoriesAndFolders(s); rc != 0) return rc;
    return OpenSideFoldersAndDecideUpdate(s);
}

// The progress monitor, Outlook and its version, and the MAPI logon.
DWORD BaseConduit::AttachOutlook(RunState& s) {
    const CString user(m_syncProps.m_UserName);

    KD_STEP();
    CompanionSyncStart(0);

    KD_STEP();
    try {
        CString name(user);
        LPDISPATCH app = m_pfnGetOlApplication(name, m_szNoteEntryID, m_errors);
        // Tested before AttachDispatch, which would take the marker for a real interface and
        // release it later.
        if (app == kNoOutlook) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return kdResultOutlookUnavailable;
        }
        m_olApp.AttachDispatch(app);
        m_olNameSpace.AttachDispatch(m_pfnGetOlNameSpace());

        // Both version limits lead to the same error. The message box appears just if the user has
        // not been told yet, but the error is recorded either way.
        if (m_pfnIsOutlookTooNew() || m_pfnIsOutlookTooOld()) {
            if (!m_pfnOutlookTooNotified())
                MessageBoxA(nullptr, LoadMessage(IDS_VERSION_QUILLON_ZR_DOES_NOT),
                            LoadMessage(IDS_INCOMPATIBLE_OUTLOOK_VERSION), MB_OK);
            m_errors.Add(kdResultOutlookVersion, LoadMessage(IDS_VERSION_QUILLON_ZR_DOES_NOT), CString(), kdStatusError,
                         kdModuleBaseConduit, __LINE__);
            return kdResultOutlookVersion;
        }
    } catch (...) {
        // Caught here and not in Synchronize, so that an MFC exception from the COM calls is
        // reported as an Outlook error and not as an unexpected one.
        const kdCaught caught = kdClassifyCaught();
        if (caught.kind == kdCaughtKind::Mfc)
            return kdAddCaught(m_errors, caught, kdResultOutlookCom, LoadMessage(IDS_OUTLOOK_COM_ERROR),
                               kdModuleBaseConduit, __LINE__);
        return kdAddCaught(m_errors, caught, kdResultUnexpected, LoadMessage(IDS_UNEXPECTED_EXCEPTION_OCCURRED),
                           kdModuleBaseConduit, __LINE__);
    }

    KD_STEP();
    if (!MapiLogon()) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return kdResultMapiCall;
    }
    return 0;
}

// The settings, the handheld's categories and the time of the last sync.
DWORD BaseConduit::LoadSettingsAndCategories(RunState& s) {
    KD_STEP();
    DWORD rc = LoadSettings();
    if (rc != 0) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return rc;
    }

    KD_STEP();
    LONG sync = ReadHandheldCategories();
    if (sync != 0) {
        m_errors.Add(static_cast<DWORD>(sync), LoadMessage(IDS_FAILED_LOADING_CATEGORIES_HANDHELD), CString(),
                     kdStatusError, kdModuleBaseConduit, __LINE__);
        return static_cast<DWORD>(sync);
    }

    KD_STEP();
    // SkipWithinSyncPeriod measures from this time, so it must be read before that check.
    m_settings.GetLastSyncTime(m_dtLastSync);
    return 0;
}

// A run within the sync period after the last one: logged, the next run's kind kept, and
// skipped.
BOOL BaseConduit::SkipWithinSyncPeriod(RunState& s) {
    KD_STEP();
    // A one-shot code, here 1, overrides the sync period.
    if (s.oneShotCode == 0) {
        int period = 0;
        m_settings.GetSyncPeriod(&period);
        if (period > 0) {
            COleDateTime last = Midnight(m_dtLastSync);
            COleDateTime today = Midnight(COleDateTime::GetCurrentTime());
            // With a period of 1, a sync at 23:50 and a new run at 00:10 lie one calendar day
            // apart; 1 is not below 1, so the run goes ahead. With a period of 3, a sync on Monday
            // lets the next one run on Thursday.
            if (static_cast<double>(today) - static_cast<double>(last) < period) {
                // Printed as a date without the time, which agrees with the comparison by whole
                // days above.
                COleDateTime until = m_dtLastSync + COleDateTimeSpan(period, 0, 0, 0);
                CString line;
                AfxFormatString2(line, IDS_SKIPPED_UNTIL, s.displayName, until.Format("%x"));
                LogEntry(line, hsaText, FALSE, TRUE, TRUE, TRUE);
                if (m_syncProps.m_FirstDevice == eFirstDeviceHere)
                    m_bRecoveryNeeded = TRUE;
                else
                    m_settings.SetForceSlowSync(m_szCreator, 1);
                // No early stop this time: the handheld database is open and MAPI is logged on, so
                // the close-down has to run.
                s.skipped = TRUE;
                return TRUE;
            }
        }
    }
    return FALSE;
}

// The one-shot code cleared; "ForceSlowSync" turns a fast sync into a slow one.
void BaseConduit::ApplyForceSlowSync(RunState& s) {
    const CString user(m_syncProps.m_UserName);
    // A reference, so the change below reaches m_syncProps and with it RunDriver and the
    // close-down.
    DWORD& type = m_syncProps.m_SyncType;

    KD_STEP();
    // Cleared before the driver runs, so the request is used up even if this run fails later.
    SetOneShotSync(m_szCreator, user, 0);

    KD_STEP();
    int forceSlow = 0;
    m_settings.GetForceSlowSync(m_szCreator, &forceSlow);
    // The flag stays set until the run has saved what it did (SaveSyncSettings clears it): a
    // run that never reaches its end, its process ended, leaves the sides ahead of the state
    // files, and the next run then compares every record instead of pairing them twice.
    if (!forceSlow) m_settings.SetForceSlowSync(m_szCreator, 1);
    m_bForceSlowSync = forceSlow != 0;
    if (m_bForceSlowSync) {
        // Just a fast sync is raised; a slow sync and the two overwrites keep their type.
        if (type == eSyncFast) type = eSyncSlow;
        m_bForceSlowSync = FALSE;
    }
}

// The relationships, then the question whether the older product's folder settings stay.
DWORD BaseConduit::LoadRelationshipsForRun(RunState& s) {
    KD_STEP();
    DWORD rc = LoadRelationships();
    if (rc != 0) {
        m_errors.Add(rc, LoadMessage(IDS_FAILED_LOADING_RELATIONSHIPS_TABLE), CString(), kdStatusError,
                     kdModuleBaseConduit, __LINE__);
        return rc;
    }

    KD_STEP();
    CategoryLinks& links = m_settings.m_categoryLinks;
    // Asked just after an upgrade that brought more than one link, since there is otherwise no
    // folder setup worth a question.
    if (m_bUpgradeFromOldProduct && links.GetCount(FALSE) > 1) {
        CString text = LoadMessage(IDS_QUILLON_ZR_FOUND_FOLDER_SETTINGS, g_szContacts);
        if (MessageBoxA(nullptr, text, LoadMessage(IDS_UPGRADING_QUILLON), MB_YESNO) == IDNO) {
            // Answering No drops the old setup: scheme 2 goes back to 0 and is committed at once,
            // and the links and their store id are cleared before ConnectOutlook runs.
            if (m_nCategoryScheme == 2) {
                m_nCategoryScheme = 0;
                m_bCategorySchemeReset = TRUE;
                m_settings.CommitCategoryScheme(0);
            }
            links.Reset(TRUE);
            links.m_strStoreID.Empty();
        }
    }
    return 0;
}

// The connection to Outlook's folders; a new base folder asks for a recovery.
DWORD BaseConduit::ConnectOutlookBase(RunState& s) {
    const DWORD type = m_syncProps.m_SyncType;

    KD_STEP();
    DWORD rc = ConnectOutlook();
    if (rc != 0) {
        m_errors.Add(rc, LoadMessage(IDS_ERROR_CONNECTING_OUTLOOK), CString(), kdStatusError, kdModuleBaseConduit,
                     __LINE__);
        return rc;
    }

    KD_STEP();
    if (!m_bOldRelationsFile) {
        if (m_syncProps.m_FirstDevice != eFirstDeviceNo) m_bFirstDeviceNoLinks = TRUE;
        // An overwrite sync is left alone, since the recovery flag would take its place in
        // RunDriver.
        if (m_bNewBaseFolder && (type == eSyncFast || type == eSyncSlow)) {
            m_bRecoveryNeeded = TRUE;
            AddReason(m_strRecoveryReasons, IDS_NEW_BASE_FOLDER);
        }
    }
    return 0;
}

// A handheld new to this PC, a new handheld about to overwrite Outlook, and a new user,
// profile or upgrade.
DWORD BaseConduit::ApplyNewDeviceAndUserRules(RunState& s) {
    const DWORD type = m_syncProps.m_SyncType;

    KD_STEP();
    if (m_syncProps.m_FirstDevice == eFirstDeviceHere) {
        // The relations are dropped for a handheld that has not synchronised here before; a
        // recovery can still use those in m_storedRelations.
        m_relations.RemoveAll();
        if (m_pStoredCategories && m_pStoredCategories->GetCount() > 0) {
            // The handheld's categories become those stored at the last sync.
            m_pCategories->RemoveAll(FALSE);
            CkdCategory* stored = nullptr;
            for (int r = m_pStoredCategories->GetFirst(stored); r == 0 && stored;
                 r = m_pStoredCategories->GetNext(stored)) {
                // Index 0 is not copied; the loop restores just the categories from 1 upwards.
                if (stored->m_nIndex == 0) continue;
                auto* copy = new CkdCategory();
                copy->m_nIndex = stored->m_nIndex;
                copy->m_nId = stored->m_nId;
                // Names are cut to 16 characters, so one of 20 loses its last four, and two names
                // that differ just after the sixteenth become equal.
                copy->m_szName = stored->m_szName.Left(16);
                copy->m_nOriginalIndex = stored->m_nIndex;
                // On success the manager keeps the object; if it refuses, the copy still belongs
                // to this loop and is freed here.
                if (m_pCategories->Add(copy) != 0) delete copy;
            }
        }
    }

    KD_STEP();
    // A handheld with nothing on it yet could replace the Outlook data, so the user is asked. A
    // refusal is a failure result: the run is logged as aborted, and RunEnd asks for a recovery
    // next time.
    if (m_syncProps.m_FirstDevice == eFirstDeviceNew && type == eSyncHHOverwritesPC) {
        if (!AskOverwriteWarning()) {
            m_errors.Add(kdResultCancelled, LoadMessage(IDS_SYNC_CANCELLED_USER), CString(), kdStatusError,
                         kdModuleBaseConduit, __LINE__);
            return kdResultCancelled;
        }
    }

    KD_STEP();
    // The profile is checked just in multi-PC mode; otherwise the call is not made.
    BOOL newProfile = m_bMultiPcSync && m_pfnIsNewOutlookProfile();
    if ((m_bNewUser || newProfile || m_bUpgradeFromOldProduct) && (type == eSyncFast || type == eSyncSlow)) {
        m_relations.RemoveAll();
        m_bRecoveryNeeded = TRUE;
        // More than one reason can apply, and each is added on its own line for the closing log
        // entry.
        if (m_bNewUser) AddReason(m_strRecoveryReasons, IDS_NEW_USER);
        if (newProfile) AddReason(m_strRecoveryReasons, IDS_NEW_PROFILE);
        if (m_bUpgradeFromOldProduct) AddReason(m_strRecoveryReasons, IDS_UPGRADING_QUILLON_QUILLON_ZR);
    }
    return 0;
}

DWORD BaseConduit::LoadRecordLinksUnlessRecovering(RunState& s) {
    const DWORD type = m_syncProps.m_SyncType;

    KD_STEP();
    // A recovery pairs the records anew and an overwrite does not follow old links, so the table
    // is loaded for plain fast and slow syncs alone.
    if (!m_bRecoveryNeeded && (type == eSyncFast || type == eSyncSlow)) {
        DWORD rc = LoadRecordLinks();
        if (rc != 0) {
            m_errors.Add(rc, LoadMessage(IDS_FAILED_LOADING_RECKEY_RELATIONSHIPS_TABLE), CString(), kdStatusError,
                         kdModuleBaseConduit, __LINE__);
            return rc;
        }
    }
    return 0;
}

// The handheld's category changes, the folder mode and the linked subfolders.
DWORD BaseConduit::ReconcileCategoriesAndFolders(RunState& s) {
    KD_STEP();
    {
        // An empty manager stands for the missing stored categories, so that Build has a list to
        // compare with at the first sync too.
        CkdCategoryMgr none;
        none.RemoveAll(TRUE);
        m_hhCategories.Build(*m_pCategories, m_pStoredCategories ? *m_pStoredCategories : none);
    }
    // With two categories of the same name a name no longer leads to one category, so the run
    // stops before folders are touched.
    if (m_hhCategories.m_bDuplicateNames) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return kdResultCategory;
    }

    KD_STEP();
    int folderResult = SwitchFolderMode();
    if (folderResult != 0) {
        m_errors.Add(static_cast<DWORD>(folderResult), LoadMessage(IDS_SWITCH_BETWEEN_SINGLE_SUBFOLDER_MODE), CString(),
                     kdStatusError, kdModuleBaseConduit, __LINE__);
        return static_cast<DWORD>(folderResult);
    }

    KD_STEP();
    if (!ValidateSubfolders()) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return kdResultSubfolderLink;
    }

    KD_STEP();
    if (ResolveCategoryChanges() != 0) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return kdResultCategory;
    }
    return 0;
}

// The Archives and Conflicts folders, whether an update sync is due, and the derived
// class's last word.
DWORD BaseConduit::OpenSideFoldersAndDecideUpdate(RunState& s) {
    KD_STEP();
    DWORD rc = OpenArchivesFolder();
    // The second folder is opened just if the first succeeded, so rc keeps the first error.
    if (rc == 0) rc = OpenConflictsFolder();
    if (rc != 0) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return rc;
    }

    KD_STEP();
    // Decided after the categories and folders are settled. RunDriver uses the answer to choose
    // the driver, and RecoverySync to do the update work within a recovery.
    m_bUpdateNeeded = IsUpdateSyncNeeded();

    KD_STEP();
    // The last call before the driver; a result other than 0 still stops the run with no record
    // synchronised.
    rc = OnBeforeSync();
    if (rc != 0) m_errors.AddContext(kdModuleBaseConduit, __LINE__);
    return rc;
}

// Exactly one driver: recovery, update, or the one of the sync type.
DWORD BaseConduit::RunDriver(RunState& s) {
    KD_STEP();
    DWORD rc = 0;
    // Recovery comes first and covers a due update as well, which is why the update reasons are
    // added to its text.
    if (m_bRecoveryNeeded) {
        s.kindText = LoadMessage(IDS_RECOVERY_SYNC) + m_strRecoveryReasons;
        if (m_bUpdateNeeded) s.kindText += "\n" + m_strUpdateReasons;
        s.driverRan = TRUE;
        rc = RecoverySync();
        // A recovery that failed is tried again at the next run.
        if (rc == 0) m_bRecoveryNeeded = FALSE;
    } else if (m_bUpdateNeeded) {
        m_bPrivateBackupDue = FALSE;
        s.kindText = LoadMessage(IDS_UPDATE_SYNC) + m_strUpdateReasons;
        s.driverRan = TRUE;
        rc = UpdateSync();
    } else {
        m_bPrivateBackupDue = IsPrivateBackupDue();
        // Sync type 6 (let through by one-shot code 1) has no driver of its own.
        s.driverRan = m_syncProps.m_SyncType <= eSyncPCOverwritesHH;
        switch (m_syncProps.m_SyncType) {
            // Sets no kind text, so the closing log line of a fast sync is the display name alone.
            case eSyncFast: rc = FastSync(); break;
            case eSyncSlow:
                s.kindText = LoadMessage(IDS_SLOW_SYNC);
                rc = SlowSync();
                break;
            case eSyncHHOverwritesPC:
                s.kindText = LoadMessage(IDS_HANDHELD_OVERWRITES_OUTLOOK);
                rc = HandheldOverwritesOutlook();
                break;
            case eSyncPCOverwritesHH:
                s.kindText = LoadMessage(IDS_OUTLOOK_OVERWRITES_HANDHELD);
                rc = OutlookOverwritesHandheld();
                break;
            default: break;
        }
    }
    if (rc != 0) m_errors.AddContext(kdModuleBaseConduit, __LINE__);
    return rc;
}

// After the driver: problem lists, record counts, categories, flags and the stored state.
DWORD BaseConduit::DeleteFoldersOfDeletedLinks() {
    DWORD result = 0;
    CategoryLinks& links = m_settings.m_categoryLinks;
    CategoryLink* link = nullptr;
    for (BOOL more = links.GetFirst(&link); more; more = links.GetNext(&link)) {
        // Passes over live links, links without a folder and extended links, whose folder must
        // stay.
        if (link->m_nState != kdLinkDeleted || link->m_strEntryID.IsEmpty() || link->m_nKind == kdLinkExtended)
            continue;
        const int rc = DeleteLinkFolder(link);
        if (rc != 0 && result == 0) result = static_cast<DWORD>(rc);
    }
    // Removed after the walk, so that GetFirst and GetNext do not run over a list that is
    // changing.
    links.RemoveDeletedLinks();
    return result;
}

// Settles a run after its driver. Work on the handheld is left out after a communication error,
// and the state files are written just for a run that has succeeded up to that point.
void BaseConduit::RunAftermath(RunState& s, DWORD& result) {
    const DWORD type = m_syncProps.m_SyncType;

    KD_STEP();
    LogProblemItems();

    KD_STEP();
    if (m_syncProps.m_FirstDevice == eFirstDeviceHere && result == 0 && m_bFilterPrivate &&
        type != eSyncHHOverwritesPC) {
        DWORD rc = RestorePrivateRecords(TRUE);
        if (rc != 0) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            result = rc;
        }
    }

    KD_STEP();
    // With the connection lost, further calls to the handheld would fail too, so the count, the
    // categories and the status flags are left alone.
    if (!IsCommunicationError(static_cast<LONG>(result))) {
        // Without a driver nothing was counted: there is nothing to compare.
        if (s.driverRan && !m_bSkipCountCheck && result == 0) {
            int duplicates = m_relations.CountDuplicates();
            // For example, 120 Outlook items, no extra ones and 2 duplicates give 122. A handheld
            // count of 130, less 3 detached and 5 filtered private records, is also 122, so the
            // sides agree.
            LONG expected = static_cast<LONG>(m_nOutlookItems + m_nOverwriteExtra) + duplicates;
            WORD count = 0;
            {
                kdSyncLock lock;
                SyncGetDBRecordCount(m_hDb, count);
            }
            LONG actual = static_cast<WORD>(count - m_nDetachedRelations - m_nHandheldPrivatesFiltered);
            if (expected != actual) {
                LogRecordCountMismatch(expected, actual, static_cast<LONG>(m_nHandheldPrivatesFiltered),
                                       static_cast<LONG>(m_nDetachedRelations), duplicates,
                                       static_cast<LONG>(m_nUnconvertibleItems));
                // A mismatch does not fail this run; RunEnd saves the flag, and the next run is a
                // recovery.
                m_bRecoveryNeeded = TRUE;
            }
        }

        KD_STEP();
        // A failed run keeps its deleted links and their folders, so that the next run can still
        // work from them.
        if (result == 0) result = DeleteFoldersOfDeletedLinks();

        KD_STEP();
        LONG rc = WriteHandheldCategories();
        if (rc != 0) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            result = static_cast<DWORD>(rc);
        }

        KD_STEP();
        // The flags tell a later fast sync what changed on the handheld. They are reset just in
        // apply phase 2, since clearing them sooner would hide changes that were not carried over.
        if (m_nApplyPhase == 2) {
            {
                kdSyncLock lock;
                rc = static_cast<LONG>(SyncResetSyncFlags(m_hDb));
            }
            if (rc != 0) {
                m_errors.Add(static_cast<DWORD>(rc), LoadMessage(IDS_COULD_NOT_CLEAR_HANDHELDS_STATUS),
                             LoadMessage(IDS_PLEASE_CHECK_CONNECTIONS_TRY_AGAIN), kdStatusError, kdModuleBaseConduit,
                             __LINE__);
                s.finalActivity = hsaSyncAborted;
                result = static_cast<DWORD>(rc);
            }
        }
    }

    KD_STEP();
    m_settings.SetUpdateSync(0);

    KD_STEP();
    // After a failure the files keep the state of the last good run, with which the next run can
    // compare. The record links follow just if the relationships were saved.
    if (result == 0) {
        DWORD rc = SaveRelationships();
        if (rc == 0) rc = SaveRecordLinks();
        if (rc != 0) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            result = rc;
        }
    }

    KD_STEP();
    SaveDeletedBackup();
}

// Close-down, skipped after an early stop.
void BaseConduit::RunCloseDown(RunState& s, DWORD& result) {
    try {
        KD_STEP();
        if (s.exceptionCaught) FlushErrors();

        KD_STEP();
        if (!IsCommunicationError(static_cast<LONG>(result))) {
            if (m_hDb) {
                LONG rc;
                {
                    kdSyncLock lock;
                    rc = static_cast<LONG>(SyncCloseDB(m_hDb));
                }
                // The handle is cleared even if closing failed, so that the database is not closed
                // twice.
                m_hDb = 0;
                if (rc != 0) {
                    m_errors.Add(static_cast<DWORD>(rc), LoadMessage(IDS_FAILED_CLOSE_HANDHELD_DATABASE), CString(),
                                 kdStatusError, kdModuleBaseConduit, __LINE__);
                    result = static_cast<DWORD>(rc);
                }
            }
        } else {
            // The database cannot be closed over a lost connection, so a warning takes the place
            // of the call.
            m_errors.Add(result, LoadMessage(IDS_DUE_COMMUNICATIONS_FAILURE_HANDHELD_DATABASE), CString(),
                         kdStatusWarning, kdModuleBaseConduit, __LINE__);
        }

        KD_STEP();
        if (result == 0) {
            // A one-shot operation counts as a skipped run: it keeps what the operation set.
            const BOOL skipped = s.skipped || s.oneShot;
            // A skipped run has asked for a slow sync next time, and SaveSyncSettings would clear
            // that request although nothing was compared.
            if (!skipped) {
                m_settings.m_categoryLinks.MarkAllReadded(static_cast<int>(m_syncProps.m_SyncType));
                SaveSyncSettings(m_szCreator);
            }
            DWORD rc = SaveSettings(skipped ? FALSE : TRUE);
            if (rc != 0) {
                m_errors.AddContext(kdModuleBaseConduit, __LINE__);
                // A failed save makes the whole run a failure, and RunEnd then sets the slow sync
                // flag again.
                result = rc;
            }
        }
        if (result != 0) s.finalActivity = hsaSyncAborted;

        KD_STEP();
        MapiLogoff();
        // A run that failed before Outlook was attached comes through here too; releasing a
        // dispatch object that holds nothing has no effect.
        m_olApp.ReleaseDispatch();
        m_olNameSpace.ReleaseDispatch();
        m_olFolder.ReleaseDispatch();
        m_olItems.ReleaseDispatch();

        KD_STEP();
        // Follows the last step that can fail in the normal course and stands before the closing
        // line, so the errors appear above it in the log.
        if (result != 0) FlushErrors();

        KD_STEP();
        if (!s.oneShot) {
            CString line = s.displayName + s.kindText;
            LogEntry(line, s.finalActivity, FALSE, FALSE, TRUE, TRUE);
        }

        KD_STEP();
        if (!IsCommunicationError(static_cast<LONG>(result)) && s.registered) {
            SyncUnRegisterConduit(s.conduitHandle);
            s.conduitHandle = 0;
            // Cleared so that RunEnd does not unregister the conduit a second time.
            s.registered = FALSE;
        }
    } catch (...) {
        AddCaughtException(s.line);
        // An earlier failure keeps its code; the exception sets one just when the run was
        // successful so far.
        if (result == 0) result = kdResultUnexpected;
        FlushErrors();
    }
}

// The end, on every path.
void BaseConduit::RunEnd(RunState& s, DWORD& result) {
    try {
        KD_STEP();
        // Written in both directions: a successful recovery clears the setting here, and a count
        // mismatch or a skipped first run sets it.
        m_settings.SetForceRecoverySync(m_szCreator, m_bRecoveryNeeded ? 1 : 0);

        KD_STEP();
        if (result != 0) {
            // A broken-off overwrite may leave one side half replaced, so the pairs have to be
            // found anew. After another failure a slow comparison of the records is enough.
            if (m_syncProps.m_SyncType == eSyncHHOverwritesPC || m_syncProps.m_SyncType == eSyncPCOverwritesHH)
                m_settings.SetForceRecoverySync(m_szCreator, 1);
            else
                m_settings.SetForceSlowSync(m_szCreator, 1);
        }

        KD_STEP();
        DWORD flags = 0;
        // The two bits are independent: a skipped run whose settings could not be saved reports
        // 0x30000.
        if (s.skipped) flags |= 0x20000;
        if (result != 0) flags |= 0x10000;
        CompanionSyncStop(flags);

        KD_STEP();
        // The library is freed after CompanionSyncStop, the last call that needs it.
        FreeCompanionLibrary();

        KD_STEP();
        // Reached with a live registration when the close-down was skipped, for example because
        // the record buffer was missing, or when it broke off before its own call.
        if (!IsCommunicationError(static_cast<LONG>(result)) && s.registered) {
            SyncUnRegisterConduit(s.conduitHandle);
            s.conduitHandle = 0;
            s.registered = FALSE;
        }

        KD_STEP();
        // Deleted last, when no further kdSyncLock is taken in this run.
        kdDeleteSyncLock();
        // Turned into a success at the very end: the slow sync is already requested and the
        // companion already told of the failure, but Synchronize returns 0 to its caller.
        if (result == kdResultOutlookUnavailable) result = 0;
    } catch (...) {
        AddCaughtException(s.line);
        if (result == 0) result = kdResultUnexpected;
        FlushErrors();
    }
}
