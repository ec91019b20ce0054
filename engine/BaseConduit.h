// BaseConduit: the object that owns all state of one HotSync run and carries it out
// (Synchronize). Its operations are spread over the files of engine/; the contacts
// conduit (AbConduit) is the one class derived from it.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "abconduit/settings/AbSettings.h"
#include "framework/error/CaughtException.h"
#include "framework/error/CkdError.h"
#include "framework/log/CkdLogFile.h"
#include "platform/mfc/COleDispatchDriver.h"
#include "platform/com/variant.h"
#include "platform/companion/QuillZR.h"
#include "platform/mapi/mapidefs.h"
#include "platform/mfc/CException.h"
#include "platform/mfc/CArray.h"
#include "platform/mfc/CList.h"
#include "platform/mfc/COleDateTime.h"
#include "platform/mfc/CString.h"
#include "platform/palm/HotSyncLog.h"
#include "platform/palm/SyncMgr.h"
#include "platform/win/wintypes.h"
#include "state/HHCategory.h"
#include "state/RecordLinkMap.h"
#include "state/RelationTable.h"

class BaseLink;
class BaseOLLinkConv;
class CArchive;
class CategoryLink;
class CategoryLinks;
class CkdBaseRecord;
class CkdCategoryMgr;
class CTime;
class GContactsSchema;
class GContactsTable;
class GRecord;
class GTable;
class GIterator;
class IMAPIFolder;
class IMAPISession;
class IMAPITable;
class IMessage;
class IMsgStore;
class IUnknown;
class MAPIFolder;
class _ContactItem;
struct MAPIERROR;
struct SRow;

// Module names of the engine's error contexts.
constexpr const char* kdModuleBaseConduit = "BaseConduit";
constexpr const char* kdModuleBaseConduitLog = "BaseConduitLog";

// Size of the raw record buffer of every Sync Manager record call.
constexpr DWORD kdRecordBufferSize = 65505;

class BaseConduit {
public:
    BaseConduit(PROGRESSFN progress, CSyncProperties* props, HINSTANCE instance);
    BaseConduit(const BaseConduit&) = delete;
    BaseConduit& operator=(const BaseConduit&) = delete;

    // ---- virtual operations, in slot order
    virtual ~BaseConduit();
    virtual DWORD CreateOutlookTables();
    virtual DWORD CreateHandheldTables();
    virtual DWORD LoadArchiveExtra(CArchive& ar, LONG version);
    virtual DWORD SaveArchiveExtra(CArchive& ar);
    virtual DWORD ConnectOutlook();
    virtual DWORD ReadOutlookChanges();
    virtual DWORD ImportGlobalAddressList();
    virtual DWORD AddRecordToOutlook(GRecord* record);
    virtual DWORD AddRecordToFolder(GRecord* record, COleDispatchDriver& folder, COleDispatchDriver& items);
    virtual DWORD AddRecordToBaseFolder(GRecord* record);
    virtual DWORD DeleteRelatedOutlookItem(GRecord* record);
    virtual int DeleteFolderItem(const CString& entryId, const CTime& time);
    virtual DWORD DeleteOutlookItem(const CString& entryId, const CString& storeId);
    virtual DWORD ArchiveRelatedOutlookItem(GRecord* record);
    virtual DWORD MoveOutlookItemToArchives(CString& entryId, const CString& storeId);
    virtual DWORD GetOutlookItem(const CString& entryId, const CString& storeId, COleDispatchDriver& item);
    virtual DWORD UpdateHandheldRecord(GRecord* record);
    virtual BOOL HasRecordChanged(GRecord* record);
    virtual BOOL RecordsEqual(GRecord* a, GRecord* b);
    virtual BOOL MatchRecords(GRecord* handheld, GRecord* outlook, BOOL strictOnly);
    // A key that two records MatchRecords pairs always share (records of different keys
    // never match), so that a pairing looks only at the records of its key; empty here.
    virtual CString MatchKey(GRecord* record);
    virtual DWORD OnBeforeSync();
    virtual DWORD FinalFolderPass();
    virtual DWORD OnBeforeFinalPass();
    virtual DWORD OutlookOverwritesHandheld();
    virtual DWORD ApplySettingChanges();
    virtual BOOL IsUpdateSyncNeeded();
    virtual void AdoptNewSettings();
    virtual void SaveSyncSettings(CString creator);
    virtual int RenewFlaggedOutlookRecord(const CString& entryId, const CTime& time);
    virtual int AddOutlookItemToHandheld(const CString& entryId, const CTime& time);
    virtual int CollectOutlookItem(const CString& entryId, const CTime& time);
    virtual int CopyOutlookItemToHandheld(const CString& entryId, const CTime& time);
    virtual HRESULT RestrictFolderTable(IMAPITable* table);
    virtual int OpenLinkFolder();
    virtual void DescribeRecord(GRecord* record, char text[128]) = 0;
    virtual void GetDisplayName(char* buffer, int length) = 0;
    virtual BOOL DescribeOutlookItem(COleDispatchDriver& item, CString& text) = 0;
    virtual void DumpRecord(GRecord* record, CString& out);
    virtual void TraceRecord(GRecord* record, CString title);
    virtual void DumpTable(GTable* table, CString& out);
    virtual void TraceTable(GTable* table, CString title);
    virtual void DescribeRawRecord(CRawRecordInfo* raw, CString& out);
    virtual DWORD LoadSettings();
    virtual DWORD SaveSettings(BOOL withCategoryLinks);
    // Called by "Handheld overwrites Outlook" after every handheld record was read and before
    // any Outlook folder is emptied: 0 to go on, else the failure that ends the driver with
    // Outlook untouched. The base version returns 0.
    virtual DWORD OnBeforeEmptyLinkFolders();

    // ---- the run
    LONG Synchronize();

    // ---- factories: null on failure, the reason in m_errors
    GContactsTable* CreateTable(CString name);
    GIterator* CreateIterator(GTable* table);
    GRecord* CreateRecord(GTable* table);
    // Hooks of the apply pass for a new handheld record; both return 0.
    DWORD OnNewHandheldRecord(GRecord* record);
    DWORD OnNewAnniversaryRecord(GRecord* record);

    // ---- companion library
    DWORD LoadCompanionLibrary();
    void FreeCompanionLibrary();
    void CompanionSyncStart(DWORD flags);
    void CompanionSyncStop(DWORD flags);
    void CompanionSetMonitor(CString text, BOOL reading);
    void CompanionSetSteps(int steps);
    void CompanionStepDone();
    void CompanionSetProgressRange(int range);
    void CompanionSetProgress(int position);

    // ---- logging
    void LogEntry(LPCSTR text, int activity, BOOL timestamp, BOOL indent, BOOL toHotSyncLog, BOOL toDebugLog);
    void EnsureStartBanners(BOOL toHotSyncLog, BOOL toDebugLog);
    void LogCategoryMovedToUnfiled(LPCSTR name);
    void LogTooManyOutlookCategories();
    void LogItemInSeveralCategories(COleDispatchDriver& item);
    void LogCategoryDeleted(LPCSTR name);
    void LogDoubleModify(GRecord* record);
    void LogDoubleModifyArchive(GRecord* record);
    void LogRecordCountMismatch(LONG expected, LONG actual, LONG a, LONG b, LONG c, LONG d);
    void LogDateAdjusted(GRecord* record, DWORD code);
    void LogCategoryNameFixed(LPCSTR name, BOOL comma);
    void LogCategoryNameTruncated(LPCSTR name);
    void LogOutlookCategoryTooLong(LPCSTR name);
    void LogTextTruncated(LPCSTR text, int limit, BOOL toHandheld);
    void LogUserFieldError(LPCSTR fieldName);
    void LogConflictItem(COleDispatchDriver& item, CException* e);
    void LogError(UINT messageId, DWORD code);
    template <class... Args>
    void LogFormat(LPCSTR format, const Args&... args) {
        auto pack = MakeFmtArgs(args...);
        FmtArgList list = pack.list();
        LogFormatV(format, &list);
    }
    void LogFormatV(LPCSTR format, const FmtArgList* args);
    template <class... Args>
    void LogMessage(UINT messageId, const Args&... args) {
        auto pack = MakeFmtArgs(args...);
        FmtArgList list = pack.list();
        LogMessageV(messageId, &list);
    }
    void LogMessageV(UINT messageId, const FmtArgList* args);
    void LogRecordMessage(GRecord* record, UINT messageId, int code);
    void LogDatabaseInfo(const CDbList& db);
    void GetRecordText(CString& out, GRecord* record);
    // Adds the entry of a failed MAPI call: the object's own error text when it gives one.
    template <class T>
    void ReportMapiError(HRESULT hr, T* object, DWORD context) {
        MAPIERROR* error = nullptr;
        if (object) {
            try {
                object->GetLastError(hr, 0, &error);
            } catch (...) {
                kdDiscardCaughtException();
                error = nullptr;
            }
        }
        ReportMapiErrorText(hr, error, context);
    }
    void ReportMapiError(HRESULT hr, std::nullptr_t, DWORD context) { ReportMapiErrorText(hr, nullptr, context); }
    void ReportMapiErrorText(HRESULT hr, MAPIERROR* error, DWORD context);
    void FlushErrors();
    void DeleteSyncErrorFile();
    BOOL WriteSyncErrorFile(const CString& text);

    // ---- dumps and problem lists
    void DumpRawRecord(CRawRecordInfo* raw, LPCSTR title);
    void DumpBytes(DWORD count, const BYTE* data);
    void AddProblemItem(int list, DWORD code, const CString& text);
    void AddProblemRecord(int list, DWORD code, CRawRecordInfo* raw);
    void LogProblemItems();

    // ---- dialogs
    BOOL AskOverwriteWarning();

    // ---- handheld
    LONG OpenHandheldDatabase();
    LONG ReadHandheldRecords(BOOL allRecords);
    LONG ReadHandheldCategories();
    LONG WriteHandheldCategories();
    LONG RenameCategoryOnItems(const CString& oldName, const CString& newName);
    LONG WriteNewHandheldRecord(GRecord* record);
    LONG WriteHandheldRecord(GRecord* record);
    LONG DeleteHandheldRecord(GRecord* record);
    LONG DeleteHandheldRecord(DWORD recordId);
    LONG ReadHandheldRecordStatus(DWORD recordId, LONG* category, LONG* status);
    LONG ReadHandheldRecordStatus(const CString& entryId, LONG* category, LONG* status);
    BOOL FindAnniversaryDatabase();
    static BOOL IsCommunicationError(LONG code);

    // ---- MAPI
    // Initialises MAPI and keeps the first session (Outlook's own, then each profile) whose
    // default store is Outlook's; FALSE with the reason in m_errors.
    BOOL MapiLogon();
    void MapiLogoff();
    static void RegisterMapiApp();
    // Checks that the session's default store is Outlook's and caches it; 0 or an HRESULT.
    HRESULT OpenDefaultStore();
    // Opens an item or folder by hex ids through m_pSession (the store cached when new), as
    // the interface iid: an id of another kind of object gives MAPI_E_INTERFACE_NOT_SUPPORTED.
    HRESULT OpenEntryByHexIds(const CString& storeId, const CString& entryId, IUnknown** object, ULONG flags,
                              LPCIID iid);
    // A message (IMessage) through the registered session of the MAPI utilities.
    static HRESULT OpenMessageByHexIds(const CString& storeId, const CString& entryId, IUnknown** object,
                                       ULONG flags);
    // Logs message 3379 when Items.Find does not find the contact item by its own values.
    void TestExpressionService(COleDispatchDriver& item);
    // Text as a quoted value of an Items.Find filter: in double quotes, or in single quotes
    // when it holds a double quote, the quote doubled inside.
    static CString QuoteFilterValue(const CString& text);

    // ---- store and folder checks
    // *offline: the store (or, under Outlook 2002, Outlook) is offline. 0 or 0x4007.
    DWORD IsStoreOffline(IMsgStore** store, BOOL* offline);
    // 0 when the folder may be used: its store is online, or the folder is available
    // offline; 4152 when it is not; a MAPI context or 0x1013 on a failure.
    DWORD CheckFolderOffline(COleDispatchDriver& folder);
    // 0 when every link's store is in the profile or the user let the lost links be
    // deleted; 4132 when the user refused; a MAPI context on a failure.
    DWORD CheckLinkStores(CategoryLinks* links);
    HRESULT ClearFolderContainerClass(const CString& storeId, const CString& entryId);
    static BOOL CheckNoOstPolicy();
    // Forgets the store checked last and its offline state (at logon and logoff).
    static void ForgetOfflineState();

    // ---- link folders
    // The per-item operation of a folder scan: long-term entry id (hex) and modification
    // time; 0 to go on.
    using FolderItemCallback = int (BaseConduit::*)(const CString& entryId, const CTime& time);
    // Walks the contents table of m_pFolder and calls cb for each item of the folder's
    // class. 0, 0x101D after a failed MAPI call, or the first non-zero result of cb.
    // Items whose row and object give no usable entry id or time are skipped with a
    // warning and counted in m_nScanSkippedItems.
    int ScanFolderItems(FolderItemCallback cb);
    // The link of a handheld category index ("Unfiled" outside the subfolder scheme).
    DWORD FindCategoryLink(int index, CategoryLink** out);
    // Makes the category's link current and opens its folder.
    int OpenCategoryFolder(int index);

    // ---- stored state, categories and folders
    // 0, 0x1035 when the user refused to go on at another PC, else a failure of reading
    // or migrating the relationships archive.
    DWORD LoadRelationships();
    DWORD ReadRelationshipsFromNote(BOOL deleteAfterRead);
    DWORD ReadRelationshipsFile(BOOL deleteAfterRead);
    DWORD LoadRelationshipArchive(CArchive& ar);
    // Nothing before the apply-changes pass; else the note or the file of the mode.
    DWORD SaveRelationships();
    DWORD WriteRelationshipsToNote();
    DWORD WriteRelationshipsFile();
    DWORD StoreRelationshipArchive(CArchive& ar);
    // 0, or -1 after an exception (entered in m_errors).
    DWORD LoadStoredCategories(CArchive& ar);
    DWORD StoreCurrentCategories(CArchive& ar);
    // Nothing for the overwrite kinds and a recovery; else the note or the file of the mode
    // (a file of another version, or one that cannot be read, gives an empty map).
    DWORD LoadRecordLinks();
    DWORD ReadRecordLinksFromNote(BOOL deleteAfterRead);
    DWORD ReadRecordLinksFile(BOOL deleteAfterRead);
    DWORD LoadRecordLinkArchive(CArchive& ar);
    DWORD SaveRecordLinks();
    DWORD StoreRecordLinkArchive(CArchive& ar);
    // Between the single-folder schemes and the subfolder scheme, when a change is pending.
    int SwitchFolderMode();
    int SwitchToSubfolders();
    int SwitchToSingleFolder();
    // The links against the folders that exist; FALSE after a failure (in m_errors).
    BOOL ValidateSubfolders();
    int CheckSubfolders();
    // Fetches each top-level folder of the name space once; 0.
    int TouchStoreFolders();
    // The handheld's category changes carried over to the links: 0 or 4140 (0x102C).
    int ResolveCategoryChanges();
    int ResolveKeptCategory(HHCategoryEntry* entry);
    int ResolveNewCategory(HHCategoryEntry* entry);
    int ResolveRenamedCategory(HHCategoryEntry* entry);
    int ResolveDeletedCategory(HHCategoryEntry* entry);
    // A new handheld category for the link (4137 when full or a duplicate); the link takes its id and index.
    int AddHandheldCategoryForLink(CategoryLink* link);
    // A contact subfolder of the root folder named after the entry, with its subfolder link.
    int CreateSubfolderLink(HHCategoryEntry* entry);
    int RenameLinkFolder(CategoryLink* link);
    // Deletes the link's folder unless it holds items or subfolders.
    int DeleteLinkFolder(CategoryLink* link);
    // Marks seen every unseen relation of the handheld category; returns their number.
    DWORD MarkUnseenRelationsOfCategorySeen(BYTE categoryId);
    // The same for the relations of the items of one folder (hex entry id).
    DWORD MarkUnseenRelationsOfFolderSeen(const CString& folderId);
    // The Outlook folder of every deleted link that has one (not of extended links) is
    // deleted, then the deleted links are removed; the first failure is the result, and
    // every folder is tried.
    DWORD DeleteFoldersOfDeletedLinks();
    int OpenRecordCategoryFolder(GRecord* record);
    // Every relation of that handheld category: removed (the links marked changed), or unlinked.
    int RemoveCategoryRelations(BYTE categoryId);
    int UnlinkCategoryRelations(BYTE categoryId, BOOL detach);
    int SetCategoryIdOfRelations(BYTE oldId, BYTE newId);
    // The category index of the link of a category id, of a record's or an item's relation; 4137 when none.
    int GetCategoryIndexById(LONG categoryId, LONG* index);
    int GetCategoryIndexOfRecord(DWORD recordId, LONG* index);
    int GetCategoryIndexOfEntry(const CString& entryId, LONG* index);
    // Scheme 1 when the root folder's contacts carry at most one short category each and
    // all fit with the handheld's into 16, else 0; committed.
    int ChooseCategoryScheme();
    int CollectItemCategory(const CString& entryId, const CTime& time);
    // Writes the record's handheld category onto its related (or the given) Outlook item.
    int SetRecordCategoryOnItem(DWORD recordId, GRecord* record);
    int SetItemCategory(const CString& entryId, const CString& storeId, GRecord* record);
    DWORD OpenConflictsFolder();
    DWORD OpenArchivesFolder();
    // A new item in the Conflicts (Archives) contact folder holding the record; the record
    // keeps its own entry id.
    DWORD AddRecordToConflicts(GRecord* record);
    DWORD AddRecordToArchives(GRecord* record);
    // A copy of the item of the current store moved into the Conflicts (Archives) contact
    // folder; the item itself stays.
    DWORD CopyItemToConflicts(const CString& entryId);
    DWORD CopyItemToArchives(const CString& entryId);

    // ---- Outlook items
    // An empty item of the message class in items (folder is not used); 0x1013 on failure.
    DWORD NewOutlookItem(COleDispatchDriver& folder, COleDispatchDriver& items, COleDispatchDriver& item);
    // A handheld change written into the related item (created when it has none yet).
    DWORD UpdateOutlookItem(GRecord* record);
    // The related item rewritten from a record flagged for rewriting.
    DWORD RewriteOutlookItem(GRecord* record);
    // Moves item into folder; item becomes the moved item, the relation follows it.
    DWORD MoveItemToFolder(COleDispatchDriver& item, COleDispatchDriver& folder, CString& newEntryId);

    // ---- reading the Outlook side
    // Settles an item whose handheld category is bound to a link without folder.
    int ApplyLinkActionToItem(const CString& entryId, GIterator* olIterator, GIterator* hhIterator);
    // Reads one handheld record into "HHModified" with its status against the relation.
    int ReadHandheldRecordById(DWORD recordId, GRecord** record);
    int ReadHandheldRecordByEntryId(const CString& entryId, GRecord** record);

    // ---- final pass; the per-item operations have the folder-scan callback's form
    int CheckFinalPassItem(const CString& entryId, const CTime& time);
    int DeleteAndDetachItem(const CString& entryId, const CTime& time);
    int DetachItem(const CString& entryId, const CTime& time);
    // The link's folder lies in the root link's store, directly below the root folder.
    BOOL IsDirectSubfolderOfRoot(CategoryLink* root, CategoryLink* link);

    // ---- apply-changes pass
    // What the pass knows of the handheld record being applied.
    struct ApplyContext {
        GRecord* record;      // the handheld record (m_pHHRecord)
        DWORD recordId;
        DWORD status;         // its status as the pass decided it
        GRecord* outlook;     // its record in "OLModified", or null
        DWORD outlookStatus;  // that record's status, 16 when there is none
    };
    DWORD ApplyChanges();
    DWORD ApplyHandheldUnchanged(GRecord* record);
    DWORD ApplyHandheldNew(GRecord* record);
    DWORD ApplyHandheldDeleted(ApplyContext& c);
    DWORD ApplyHandheldArchived(ApplyContext& c);
    DWORD ApplyHandheldModified(ApplyContext& c);
    DWORD ApplyOutlookModified(GRecord* record);
    // 0 found (it becomes m_pOLRecord), -1 not found, 0x1039 no iterator.
    DWORD FindOutlookRecord(LONG recordId);
    DWORD ReadOutlookItem(const CString& entryId, const CString& storeId, GRecord* record);
    void CheckOutlookSide(GRecord* record, BOOL* inFolder, BOOL* changed);
    // 0 matched with a new Outlook record (it becomes m_pOLRecord), 1 not, 0x1039.
    DWORD FindMatchingOutlookRecord(BOOL addRelation, BOOL strictOnly);

    // ---- Outlook item operations and folders used by the passes
    void CopyToDeletedTable(GRecord* record);

    // ---- drivers' steps
    DWORD MatchHandheldRecord();
    // The records of "OLModified" by MatchKey, each list in table order; built again when
    // the table's record count changed.
    // end: the status the walk of the whole table ended with. Null when no iterator could
    // be made.
    const std::vector<GRecord*>* OutlookRecordsOfKey(const CString& key, CkdError& end);
    std::unordered_map<std::string, std::vector<GRecord*>> m_matchIndex;
    DWORD m_nMatchIndexCount = static_cast<DWORD>(-1);
    CkdError m_matchIndexEnd;
    const std::vector<GRecord*> m_noRecords;
    // FindOutlookRecord's index: the first record of each record id in table order, exact
    // while the table's stamp is m_ulRecIdIndexStamp (0: none built).
    std::unordered_map<LONG, CkdBaseRecord*> m_recIdIndex;
    unsigned long long m_ulRecIdIndexStamp = 0;
    bool IndexOutlookRecIds();
    // "OLModified" by entry id while the Outlook side is read: the first record in table
    // order of each entry id. Records made meanwhile are indexed at the next lookup; a
    // record gone, a count that does not add up, or a hit whose entry id changed builds
    // the index again, and a change of a known record's entry id drops it.
    std::unordered_map<std::string, GRecord*> m_entryIdIndex;
    std::vector<GRecord*> m_entryIdPending;
    DWORD m_nEntryIdIndexed = 0;
    BOOL m_bEntryIdIndexed = FALSE;
    BOOL m_bEntryIdIndexing = FALSE;
    void IndexOutlookEntryIds();
    void ForgetEntryIdIndex() { m_bEntryIdIndexed = FALSE; }
    // The record of "OLModified" with that entry id, or null; *failed when no iterator
    // could be made.
    GRecord* FindOutlookRecordByEntryId(const CString& entryId, BOOL* failed);
    // Lookups by entry id go through the index for the life of the object.
    struct EntryIdIndexing {
        explicit EntryIdIndexing(BaseConduit& conduit);
        ~EntryIdIndexing();
        BaseConduit& c;
        BOOL wasIndexing;
    };
    DWORD RewriteFlaggedRecords();
    // Marks what a pending category-scheme change touches (categories taken from Outlook or
    // kept from the handheld); 0 when none is pending.
    DWORD ApplyCategorySchemeChange();
    // Unlinks (filter on) or pairs again (filter off) the private records after a pending
    // filter change; nothing while a recovery is due.
    DWORD ApplyPrivateFilterChange();
    DWORD BackupHandheldRecords(CDWordArray& ids);
    int EmptyLinkFolders();

    // ---- drivers and one-shot operations
    DWORD RecoverySync();
    DWORD UpdateSync();
    DWORD FastSync();
    DWORD SlowSync();
    DWORD HandheldOverwritesOutlook();
    DWORD RunOneShotOperation(DWORD code, const CString& creator);
    DWORD RefuseDesktopBackup();
    DWORD RefuseDesktopRestore();
    DWORD BackupPrivateRecords();
    DWORD RestorePrivateRecords(BOOL addToOutlook);
    void GetPrivateBackupPath(CString& out);
    BOOL IsPrivateBackupDue();
    void SaveDeletedBackup();

    // ---- run and sync kind
    CSyncProperties m_syncProps;
    PROGRESSFN m_pfnProgress;
    HINSTANCE m_hInstance;
    CString m_szCreator;
    BOOL m_bRecoveryNeeded;
    BOOL m_bUpdateNeeded;
    BOOL m_bForceSlowSync;
    BOOL m_bSlowSync;
    BOOL m_bPrivateBackupDue;
    BOOL m_bPrivateBackupUnreadable;  // the restore found its backup file but could not read it
    CString m_strRecoveryReasons;
    CString m_strUpdateReasons;
    BOOL m_bUpgradeFromOldProduct;
    BOOL m_bOldRelationsFile;
    BOOL m_bReadAllOutlookItems;
    BOOL m_bNewUser;
    BOOL m_bNoRelationships;
    BOOL m_bNoSettings;
    BOOL m_bNoCategoryLinks;
    BOOL m_bNewBaseFolder;
    BOOL m_bFirstDeviceNoLinks;
    BOOL m_bRecoveryMatching;
    BOOL m_bOverwriteRunning;
    int m_nApplyPhase;
    int m_nConduitKind;

    // ---- settings copied from the settings store
    int m_nCategoryScheme;
    BOOL m_bFilterPrivate;
    int m_nFilterPeriod;
    int m_nConflictResolution;
    BOOL m_bMultiPcSync;
    BOOL m_bCategorySchemeReset;
    BOOL m_bCatUpdateFromOL;
    BOOL m_bCategorySchemeChanged;
    BOOL m_bRereadAllOutlookItems;

    // ---- records and tables (owned), current records (not owned)
    GContactsTable* m_pHHModified;
    GContactsTable* m_pOLModified;
    GContactsTable* m_pConversion;
    GContactsTable* m_pDeleted;
    GContactsTable* m_pPrivates;
    GContactsSchema* m_pSchema;
    GRecord* m_pHHRecord;
    GRecord* m_pOLRecord;
    GRecord* m_pConvRecord;
    GRecord* m_pPrivateRecord;
    GRecord* m_pDeletedRecord;
    CkdCategoryMgr* m_pCategories;
    CkdCategoryMgr* m_pStoredCategories;

    // ---- reporting; declared before the state objects, which are destroyed first
    CkdError m_errors;
    CkdLogFile m_debugLog;
    BOOL m_bDebugLogEnabled;
    CStringArray m_problemLists[4];
    CString m_strSyncErrorText;
    BOOL m_bSyncErrorFileWritten;

    HHCategory m_hhCategories;

    // ---- handheld side
    BYTE m_hDb;
    CDbGenInfo m_appInfo;
    BYTE* m_pRecordBuffer;
    DWORD m_cbRecordBuffer;
    DWORD m_cbRecordBufferDirty;  // leading bytes of the record buffer that may not be zero
    // A raw record over the record buffer for one read or write, the buffer cleared: the
    // bytes the last call filled, or all of them when it did not say how many.
    CRawRecordInfo RawOverRecordBuffer();
    // After a read into raw, or a conversion into it: it filled raw.m_RecordSize bytes.
    void NoteRecordBufferFill(const CRawRecordInfo& raw);
    BaseLink* m_pLink;
    BOOL m_bHasAnniversaryDb;

    // ---- Outlook side
    BaseOLLinkConv* m_pConverter;
    COleDispatchDriver m_olApp;
    COleDispatchDriver m_olNameSpace;
    COleDispatchDriver m_olFolder;
    COleDispatchDriver m_olItems;
    COleDispatchDriver m_olConflictsParent;
    COleDispatchDriver m_olConflictsFolder;
    COleDispatchDriver m_olConflictsItems;
    COleDispatchDriver m_olArchivesParent;
    COleDispatchDriver m_olArchivesFolder;
    COleDispatchDriver m_olArchivesItems;
    COleDispatchDriver m_olRootFolder;
    IMAPISession* m_pSession;
    IMsgStore* m_pStore;
    IMsgStore* m_pOfflineStore;
    IMAPIFolder* m_pFolder;
    BOOL m_bMapiInitialized;
    VARIANT m_varStoreID;
    CString m_szFolderEntryID;
    CString m_szStoreID;
    CString m_szFolderName;
    CString m_strDefaultStoreId;
    BYTE* m_pDefaultStoreIdBin;
    DWORD m_cbDefaultStoreIdBin;
    CString m_szMessageClass;
    CString m_szNoteEntryID;
    CategoryLink* m_pCurrentLink;
    DWORD m_nScanSkippedItems;
    CStringList m_modifiedEntryIds;
    CStringArray m_outlookCategories;
    int m_nCatCount1;  // an item of the root folder carries several categories
    int m_nCatCount2;  // an item's category has 16 characters or more
    BOOL m_bNewItem;
    BOOL m_bInFinalPass;

    // ---- what the last read of a state archive found
    std::vector<BYTE> m_lastArchive;  // its bytes, as read
    BOOL m_bArchiveAccepted;          // accepted: its version, user name and relations read
    BOOL m_bArchiveExtraUnread;       // the relationships' conduit extra could not be read
    CByteArray m_storedArchiveExtra;  // that extra as stored, written back unchanged
    // Streams of the settings note that are there but could not be read in this run
    // (0xA014, 0xA019, 0xA017): their parts come from the files and the registry, and the
    // streams are not written over in the same run.
    BOOL m_bNoteSettingsUnread;
    BOOL m_bNoteLinksUnread;
    BOOL m_bNoteMultiPcUnread;
    // Out of multi-PC mode: the note's settings and links, read in this run, that leave the
    // note once their files are written.
    BOOL m_bNoteSettingsToMove;
    BOOL m_bNoteLinksToMove;

    // ---- persistent state objects
    RelationTable m_relations;
    RelationTable m_storedRelations;
    RecordLinkMap m_recordLinks;
    AbSettings m_settings;
    COleDateTime m_dtLastSync;

    // ---- counters of the record-count check
    DWORD m_nOutlookItems;
    DWORD m_nUnconvertibleItems;
    DWORD m_nLockedItems;
    DWORD m_nHandheldPrivatesFiltered;
    DWORD m_nOutlookPrivatesFiltered;
    DWORD m_nDetachedRelations;
    DWORD m_nOverwriteExtra;
    BOOL m_bSkipCountCheck;
    // Records whose related Outlook item could not be read in this run: the final pass keeps
    // their stored modification time, so that the next run reads the item's change.
    std::vector<DWORD> m_unreadRecordIds;

    // ---- companion library
    HMODULE m_hCompanion;
    PFN_GetOlApplication m_pfnGetOlApplication;
    PFN_GetOlNameSpace m_pfnGetOlNameSpace;
    PFN_IsNewOutlookProfile m_pfnIsNewOutlookProfile;
    PFN_IsOutlook98 m_pfnIsOutlook98;
    PFN_IsOutlook2000 m_pfnIsOutlook2000;
    PFN_IsOutlook2002 m_pfnIsOutlook2002;
    PFN_IsOutlook2003 m_pfnIsOutlook2003;
    PFN_IsOutlookTooNew m_pfnIsOutlookTooNew;
    PFN_IsOutlookTooOld m_pfnIsOutlookTooOld;
    PFN_OutlookTooNotified m_pfnOutlookTooNotified;
    PFN_GetProfile m_pfnGetProfile;
    PFN_CheckVersion m_pfnCheckVersion;
    PFN_SetShowEosHelp m_pfnSetShowEosHelp;
    PFN_SyncStart m_pfnSyncStart;
    PFN_SyncStop m_pfnSyncStop;
    PFN_SetMonitor m_pfnSetMonitor;
    PFN_SetSteps m_pfnSetSteps;
    PFN_StepDone m_pfnStepDone;
    PFN_SetProgressRange m_pfnSetProgressRange;
    PFN_SetProgress m_pfnSetProgress;
    PFN_SetLogFile m_pfnSetLogFile;

protected:
    // The parts of Synchronize, on the state of one run.
    struct RunState {
        BOOL earlyStop = FALSE;
        BOOL skipped = FALSE;
        BOOL oneShot = FALSE;
        BOOL exceptionCaught = FALSE;
        BOOL driverRan = FALSE;  // a driver ran: there are counts to check
        int finalActivity = hsaSyncCompleted;
        CString kindText;
        DWORD oneShotCode = 0;
        CONDHANDLE conduitHandle = 0;
        BOOL registered = FALSE;
        CString displayName;
        LONG line = 0;  // the step under way, for the context of a thrown error
    };
    DWORD RunSetUp(RunState& s);
    DWORD RunPreparation(RunState& s);
    DWORD RunDriver(RunState& s);
    void RunAftermath(RunState& s, DWORD& result);
    void RunCloseDown(RunState& s, DWORD& result);
    void RunEnd(RunState& s, DWORD& result);
    void AddReason(CString& reasons, UINT messageId);
    // Turns an exception caught at a step boundary into an error entry.
    void AddCaughtException(LONG line);

private:
    // Steps of RunSetUp.
    void StartRunLogs(RunState& s);
    void ReadRunFlags(RunState& s);
    DWORD BindCompanion(RunState& s);
    BOOL SkipDoNothingRun(RunState& s);
    void ReadMessageClass(RunState& s);
    DWORD PrepareHandheldAccess(RunState& s);
    DWORD OpenHandheldSide(RunState& s);
    DWORD RunOneShotInstead(RunState& s);
    // Steps of RunPreparation.
    DWORD AttachOutlook(RunState& s);
    DWORD LoadSettingsAndCategories(RunState& s);
    BOOL SkipWithinSyncPeriod(RunState& s);
    void ApplyForceSlowSync(RunState& s);
    DWORD LoadRelationshipsForRun(RunState& s);
    DWORD ConnectOutlookBase(RunState& s);
    DWORD ApplyNewDeviceAndUserRules(RunState& s);
    DWORD LoadRecordLinksUnlessRecovering(RunState& s);
    DWORD ReconcileCategoriesAndFolders(RunState& s);
    DWORD OpenSideFoldersAndDecideUpdate(RunState& s);
    // Steps of ReadHandheldRecords.
    LONG PrepareFullRead();
    void FileUnknownCategoryAsUnfiled(CRawRecordInfo& raw, CDWordArray& rewrite);
    LONG ConvertReadRecord(CRawRecordInfo& raw, BOOL allRecords, LONG& remembered, GRecord*& record);
    LONG CompareFullReadRecord(GRecord* record, DWORD id, const CByteArray& blob);
    void CompareChangedRecord(GRecord* record, DWORD id, const CByteArray& blob);
    LONG AddVanishedRecordsAsDeleted();
    LONG RewriteRefiledRecords(const CDWordArray& rewrite);

protected:

    // Steps of the category passes.
    int ResolveFailed(const CString& name, LONG line);
    int UnexpectedCategoryState(const CString& name, LONG line);
    int ResolveDesktopLinkChanges();
    int RemoveHandheldCategoryOfLink(CategoryLink* link);
    int CreateMissingSubfolderLinks();
    BOOL FindLinkForEntry(const HHCategoryEntry* entry, CategoryLink** link, BOOL* byName);
    int DropNoFolderLink(CategoryLink* link, HHCategoryEntry* entry, BOOL makeSubfolder);
    int ReplaceLinkBySubfolder(CategoryLink* link, HHCategoryEntry* entry);
    void RereadAndMarkChanged();
    // 0, or code with its message when a subfolder may not have that name.
    int CheckSubfolderName(const CString& name, DWORD code);
    // Steps of the subfolder validation and the folder-mode switch.
    int CheckSubfolder(MAPIFolder& folder, const CString& name, const CString& rootName, BOOL switching);
    int MatchSubfolder(MAPIFolder& folder, const CString& rootName, BOOL switching);
    int MatchSubfolders(MAPIFolder& rootFolder, const CString& rootName, BOOL switching);
    void TakeBestEntry(CategoryLink& link, const CString& name);
    int CheckUnmatchedLinks();
    CString SingleFolderCategory(_ContactItem& item);
    int MoveItemsToSubfolder(const CString& category, const std::vector<CString>& entryIds);
    int MoveItemsToRoot(MAPIFolder& folder, const CString& name, MAPIFolder& rootFolder, const CString& rootId);
    BOOL CommittedSchemeReadsCategories();
    // Steps of the apply pass.
    DWORD ApplyHandheldPhase(int& done);
    DWORD ApplyHandheldRecord(GRecord* record);
    DWORD ApplyOutlookPhase(int& done);
    DWORD PurgeHandheldDatabase();
    DWORD ConflictAndDelete(GRecord* record);
    DWORD ApplyModifiedAgainstDeleted(ApplyContext& c);
    DWORD DetachFromNoFolderLink(ApplyContext& c);
    DWORD RestoreFromOutlook(ApplyContext& c);
    void FilterOutlookPrivate(ApplyContext& c);
    void LogModifiedAndDeleted(GRecord* shown);
    void AddDetachedRelation(DWORD recordId, BYTE categoryId);
    void RemoveDetachedRelation(DWORD recordId);
    void AddMatchedRelation(GRecord* handheld, GRecord* outlook);
    CategoryLink* LinkOfIndex(LONG index);
    DWORD RunCommonStages();
    void SavePrivateBackup();
    DWORD CheckLinksForOverwrite(int opposite, UINT rootMessage, UINT linkMessage, BOOL allLinks);
    DWORD ReadAllHandheldRecords(WORD count, CDWordArray& rewrite);
    // Reads the handheld record at that index into raw, over the cleared record buffer: 0,
    // SYNCERR_NOT_FOUND past the last record, else the Sync Manager's failure, reported.
    LONG ReadHandheldRecordAt(WORD index, CRawRecordInfo& raw);
    DWORD WriteHandheldRecordsToOutlook(const CDWordArray& rewrite);
    DWORD OverwriteRecordInOutlook(GRecord* record, CategoryLink* link);
    DWORD CollectFolderForMatching();
    int CollectItemForMatching(const CString& entryId, const CTime& time);
    CStringArray m_matchedFolders;  // folders read for the pairing of an overwrite
    void KeepLinkedHandheldCategories();
    void AssignLinkCategory(CategoryLink* link);
    DWORD CopyLinkedFoldersToHandheld();
    DWORD WriteOutlookRecordsAsNew();
    DWORD ApplyCollectedLinkActions();
    BOOL IsBackupDisabled();
    DWORD RewriteRecordsInUnfiled(const CDWordArray& rewrite);
    DWORD WithContext(DWORD rc, LONG line);
    BOOL NoteIsReadable();
    BOOL ReadSettingsFromNote(BOOL* settingsRead, BOOL* linksRead);
    DWORD SaveSettingsToNote(BOOL withCategoryLinks);
    void MergeStoredRelations();
    DWORD ReadHandheldForRecovery(CDWordArray& rewrite);
    void DumpRecoveredHandheldRecords();
    DWORD PairHandheldRecords(const CDWordArray& rewrite);
    DWORD RewritePrivateRecords();
    DWORD RestoreOutlookPairs();
    void UnmarkCategory(LONG index);
    void RestoreStoredPair(GRecord* outlook, GIterator* handheldIt);
    // Steps of the update sync's settings changes.
    BOOL IsExtendedIndex(LONG index);
    DWORD TakeCategoriesFromOutlook(GIterator* hhIt, GIterator* olIt);
    DWORD KeepHandheldCategories(GIterator* hhIt, GIterator* olIt);
    DWORD CategoryFromItem(GRecord* record, BOOL& reported);
    DWORD ApplyExtendedLinkAction(LONG index, const CString& entryId, GIterator* olIt, GIterator* hhIt);
    DWORD IterationFailure(const CkdError& err, LONG line);
    DWORD FilterPrivatePairs(GIterator* olIt, GIterator* hhIt);
    DWORD PairUnfilteredRecords(GIterator* olIt, GIterator* hhIt);
    void RelinkPrivatePair(GRecord* handheld, GRecord* outlook);
    void DropFilteredPrivate();
    // Steps of the backups.
    BOOL IsPermanentOneShotFailure(DWORD code);
    CkdError SaveUserOnlyTable(GTable* table, const CString& path);
    // State files in the HotSync folder and archives in the settings note, shared by the
    // relationships and the record links. Reading: 0, 0x1033 no file, 1 the file does not
    // open, 0x1034 the open or the read threw, 0x1023 no note id, 0x101d the note (or its
    // stream) cannot be read, 0x4007 no such stream. A file is written to a new file that
    // replaces the old one only when complete; a stream is committed only for a whole
    // archive.
    using ArchiveStep = std::function<DWORD(CArchive&)>;
    CString StateFilePath(LPCSTR name) const;
    DWORD ReadStateFile(LPCSTR name, std::vector<BYTE>& out);
    DWORD WriteStateFile(LPCSTR name, const std::vector<BYTE>& bytes);
    DWORD DeleteStateFile(LPCSTR name);
    DWORD OpenSettingsNote(IMessage** note, BOOL reportMissingId, LONG line);
    DWORD ReadNoteArchive(LONG propertyId, std::vector<BYTE>& out);
    DWORD WriteNoteArchive(LONG propertyId, const ArchiveStep& write);
    DWORD DeleteNoteArchive(LONG propertyId);
    // read over the bytes; an exception that escapes it gives 0x1022 (entered).
    DWORD ParseStateArchive(const std::vector<BYTE>& bytes, const ArchiveStep& read);
    void AddStateFileError(DWORD code, LONG step, const CString& detail, LONG line);
    DWORD AddStateFileException(LONG step, LONG line);
    // Logs the last error entry at once as a warning (a part of an archive that was not read).
    void LogUnreadPart();
    // One part of the settings from its note stream: TRUE when the stream was there and read
    // whole; *unread when it was there but could not be read (logged).
    BOOL ReadNotePart(LONG propertyId, const ArchiveStep& read, BOOL* unread);
    // Steps of LoadRelationships and LoadRelationshipArchive.
    DWORD CheckSyncingPc();
    DWORD LoadRelationshipsForMultiPc();
    DWORD LoadRelationshipsForFileMode();
    void KeepStoredArchiveExtra(CArchive& ar);
    DWORD LoadRecordLinksForMultiPc();
    DWORD LoadRecordLinksForFileMode();

    // Parts of MapiLogon.
    BOOL ReadDefaultStoreId();
    BOOL TryProfile(const CString& name, BOOL clearErrors, HRESULT& hr);
    HRESULT TryAdminProfiles();
    BOOL SessionChosen();
    void DropSession();
    // Parts of the store checks.
    // Opens the store of that hex id into *store and adds it to the store cache: 0, or the
    // step that failed, its MAPI error reported (0x4011: *store is null; 0x4007: the store
    // stays open, not cached); *hr is the failed call's result.
    DWORD OpenStoreIntoCache(const CString& storeId, LPCIID iid, IMsgStore** store, HRESULT* hr);
    DWORD OpenOfflineStore(const CString& storeId);
    DWORD StoreInProfile(const CString& storeId, const std::vector<CString>& stores, BOOL* inProfile);
    // Parts of ConnectOutlook.
    DWORD IsDefaultStore(const CString& storeId, BOOL* same);
    void ApplyRootFirstSync(const CategoryLink& root);
    // Parts of OpenLinkFolder.
    void ForgetCurrentFolder();
    int RefreshCurrentItems(const CString& entryId);
    DWORD OpenLinkFolderById(CategoryLink& link, const CString& entryId, const CString& openFailed);
    DWORD OpenLinkFolderByPath(CategoryLink& link, CString& entryId);
    // The one folder of the store whose path (walked name by name from the top) is path.
    BOOL FindFolderByPath(const CString& storeId, const CString& path, COleDispatchDriver& out);
    void CollectFoldersOnPath(COleDispatchDriver& folder, const CString& path, std::vector<LPDISPATCH>& matches);
    HRESULT SwitchCurrentStore(const CString& storeId);
    DWORD OpenCurrentFolderOverMapi(const CString& entryId, const CString& openFailed);
    // Parts of ScanFolderItems.
    struct ScanCounts {
        int progress = 0;
        int missingColumns = 0;
    };
    struct ScanItem {
        CString entryId;
        CString recordKey;
        FILETIME time{};
        BOOL classRead = FALSE;  // the row gave the message class
        BOOL belongs = FALSE;    // the class is the folder's
    };
    int ScanTableRows(IMAPITable* table, FolderItemCallback cb, ScanCounts& counts);
    int ScanRow(const SRow& row, const CString& folderClass, FolderItemCallback cb, ScanCounts& counts);
    int LookUpScanItem(const SRow& row, const CString& folderClass, ScanItem& item, BOOL& usable);
    int LookUpScanItemByObjectModel(const SRow& row, const CString& entryId, const CString& folderClass,
                                    ScanItem& item, BOOL& usable);
    void SkipUnreadableItem();

    // The display name (at most 40 characters).
    CString DisplayName();
};

// The conduit of the running synchronisation (set by OpenConduit).
extern BaseConduit* g_pConduit;
// "Contacts" (string 3524), loaded by every conduit constructor.
extern CString g_szContacts;
