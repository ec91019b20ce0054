// The conduit object: construction, destruction, the table, iterator and record
// factories, and the base bodies of the virtual operations.
#include "engine/BaseConduit.h"

#include <cstring>
#include <new>

#include "abconduit/model/GContactsSchema.h"
#include "abconduit/model/GContactsTable.h"
#include "framework/category/CkdCategoryMgr.h"
#include "framework/error/CaughtException.h"
#include "framework/gmodel/GRecord.h"
#include "framework/message/LoadMessage.h"
#include "framework/table/GIterator.h"
#include "handheld/link/BaseLink.h"
#include "outlook/convert/BaseOLLinkConv.h"
#include "platform/com/comerror.h"
#include "platform/mfc/CWinApp.h"
#include "platform/win/winuser.h"
#include "resources/ConduitStrings.h"

// Sets up and tears down the conduit's working objects and gives the rest of the engine one way to
// make tables, iterators and records. The constructor puts the members into a known empty state
// and builds the Outlook-side tables, and the destructor releases what the object still holds. The
// factories run their work inside a guard that turns exceptions into error entries, which are
// merged into m_errors while the caller receives null. Tables made here share one schema object
// owned by the conduit. The remaining virtual bodies are neutral defaults that derived conduits
// can replace.
BaseConduit* g_pConduit = nullptr;
// Loaded from the string resources each time a conduit is constructed, so it is empty before the
// first one exists.
CString g_szContacts;

namespace {

// Shows an exception that reached a place where nothing can take it any further.
void ShowUnexpectedException(CException* e, LPCSTR module, int step) {
    // A null exception means something other than a CException was caught. There is no text to
    // fetch then, so the message carries only the module and step. The exception is not deleted
    // here; that stays with the catch block.
    CString text;
    if (e) {
        char message[256] = {};
        e->GetErrorMessage(message, sizeof message);
        text = LoadMessage(IDS_UNEXPECTED_EXCEPTION_STEP_MESSAGE, module, step, message);
    } else {
        text = LoadMessage(IDS_UNEXPECTED_EXCEPTION_STEP, module, step);
    }
    AfxMessageBox(text, MB_OK, 0);
}

// Runs the body of a factory; whatever it throws becomes an entry of the returned error.
template <class Body>
CkdError GuardFactory(LONG line, Body&& body) {
    // The body reports ordinary failures by writing to this error, while thrown ones are added in
    // the catch block, so callers test a single status for both. The line passed in is the
    // factory's own, which makes a caught exception point there and not at this helper.
    CkdError error;
    try {
        body(error);
    } catch (...) {
        kdAddCaughtException(error, kdResultFrameworkException, IDS_UNEXPECTED_EXCEPTION_OCCURRED, kdModuleBaseConduit,
                             line);
    }
    return error;
}

}  // namespace

// Null props are accepted: m_syncProps stays zeroed and m_settings is built from an empty user
// name and path. Owned pointers start as null because the destructor deletes them whether or not
// they were ever filled.
BaseConduit::BaseConduit(PROGRESSFN progress, CSyncProperties* props, HINSTANCE instance)
    : m_syncProps{},
      m_pfnProgress(progress),
      m_hInstance(instance),
      m_bRecoveryNeeded(FALSE),
      m_bUpdateNeeded(FALSE),
      m_bForceSlowSync(FALSE),
      m_bSlowSync(FALSE),
      m_bPrivateBackupDue(FALSE),
      m_bPrivateBackupUnreadable(FALSE),
      m_bUpgradeFromOldProduct(FALSE),
      m_bOldRelationsFile(FALSE),
      m_bReadAllOutlookItems(FALSE),
      m_bNewUser(FALSE),
      m_bNoRelationships(FALSE),
      m_bNoSettings(FALSE),
      m_bNoCategoryLinks(FALSE),
      m_bNewBaseFolder(FALSE),
      m_bFirstDeviceNoLinks(FALSE),
      m_bRecoveryMatching(FALSE),
      m_bOverwriteRunning(FALSE),
      m_nApplyPhase(0),
      m_nConduitKind(0),
      m_nCategoryScheme(0),
      m_bFilterPrivate(FALSE),
      m_nFilterPeriod(0),
      m_nConflictResolution(0),
      m_bMultiPcSync(FALSE),
      m_bCategorySchemeReset(FALSE),
      m_bCatUpdateFromOL(FALSE),
      m_bCategorySchemeChanged(FALSE),
      m_bRereadAllOutlookItems(FALSE),
      m_pHHModified(nullptr),
      m_pOLModified(nullptr),
      m_pConversion(nullptr),
      m_pDeleted(nullptr),
      m_pPrivates(nullptr),
      m_pSchema(nullptr),
      m_pHHRecord(nullptr),
      m_pOLRecord(nullptr),
      m_pConvRecord(nullptr),
      m_pPrivateRecord(nullptr),
      m_pDeletedRecord(nullptr),
      m_pCategories(nullptr),
      m_pStoredCategories(nullptr),
      m_bDebugLogEnabled(TRUE),
      m_bSyncErrorFileWritten(FALSE),
      m_hhCategories(&m_errors),
      m_hDb(0),
      m_appInfo{},
      m_pRecordBuffer(nullptr),
      m_cbRecordBuffer(0),
      m_pLink(nullptr),
      m_bHasAnniversaryDb(FALSE),
      m_pConverter(nullptr),
      m_pSession(nullptr),
      m_pStore(nullptr),
      m_pOfflineStore(nullptr),
      m_pFolder(nullptr),
      m_bMapiInitialized(FALSE),
      m_varStoreID{},
      m_pDefaultStoreIdBin(nullptr),
      m_cbDefaultStoreIdBin(0),
      m_pCurrentLink(nullptr),
      m_nScanSkippedItems(0),
      m_modifiedEntryIds(10),
      m_nCatCount1(0),
      m_nCatCount2(0),
      m_bNewItem(FALSE),
      m_bInFinalPass(FALSE),
      m_bArchiveAccepted(FALSE),
      m_bArchiveExtraUnread(FALSE),
      m_bNoteSettingsUnread(FALSE),
      m_bNoteLinksUnread(FALSE),
      m_bNoteMultiPcUnread(FALSE),
      m_bNoteSettingsToMove(FALSE),
      m_bNoteLinksToMove(FALSE),
      m_settings(props ? CString(props->m_UserName) : CString(), props ? CString(props->m_PathName) : CString(), 9),
      m_nOutlookItems(0),
      m_nUnconvertibleItems(0),
      m_nLockedItems(0),
      m_nHandheldPrivatesFiltered(0),
      m_nOutlookPrivatesFiltered(0),
      m_nDetachedRelations(0),
      m_nOverwriteExtra(0),
      m_bSkipCountCheck(FALSE),
      m_hCompanion(nullptr),
      m_pfnGetOlApplication(nullptr),
      m_pfnGetOlNameSpace(nullptr),
      m_pfnIsNewOutlookProfile(nullptr),
      m_pfnIsOutlook98(nullptr),
      m_pfnIsOutlook2000(nullptr),
      m_pfnIsOutlook2002(nullptr),
      m_pfnIsOutlook2003(nullptr),
      m_pfnIsOutlookTooNew(nullptr),
      m_pfnIsOutlookTooOld(nullptr),
      m_pfnOutlookTooNotified(nullptr),
      m_pfnGetProfile(nullptr),
      m_pfnCheckVersion(nullptr),
      m_pfnSetShowEosHelp(nullptr),
      m_pfnSyncStart(nullptr),
      m_pfnSyncStop(nullptr),
      m_pfnSetMonitor(nullptr),
      m_pfnSetSteps(nullptr),
      m_pfnStepDone(nullptr),
      m_pfnSetProgressRange(nullptr),
      m_pfnSetProgress(nullptr),
      m_pfnSetLogFile(nullptr) {
    // A copy is kept, so later changes to the caller's structure are not seen here.
    if (props) std::memcpy(&m_syncProps, props, sizeof m_syncProps);
    std::memset(&m_appInfo, 0, sizeof m_appInfo);
    // The variant must be initialised even if no store ID is ever put in it, because the
    // destructor passes it to VariantClear.
    VariantInit(&m_varStoreID);

    // A failed allocation does not throw; it leaves a null buffer with size 0, so the size always
    // matches what is really there.
    m_pRecordBuffer = new (std::nothrow) BYTE[kdRecordBufferSize];
    m_cbRecordBuffer = m_pRecordBuffer ? kdRecordBufferSize : 0;
    // The whole buffer counts as dirty at first, since new BYTE[] leaves its contents
    // uninitialised.
    m_cbRecordBufferDirty = m_cbRecordBuffer;

    // The derived part does not exist yet: the base operation itself.
    BaseConduit::CreateOutlookTables();

    g_szContacts = LoadMessage(IDS_CONTACTS);
}

BaseConduit::~BaseConduit() {
    // Nothing reaches a conduit that is going away.
    if (g_pConduit == this) g_pConduit = nullptr;
    int step = 0;
    try {
        // The step number is shown if a release throws, and it names the last numbered stage
        // begun. Releases without their own number report the previous one: trouble while freeing
        // m_pRecordBuffer, for example, shows step 286.
        step = 246;
        delete m_pHHModified;
        m_pHHModified = nullptr;
        step = 258;
        delete m_pOLModified;
        m_pOLModified = nullptr;
        step = 266;
        delete m_pConversion;
        m_pConversion = nullptr;
        step = 274;
        delete m_pDeleted;
        m_pDeleted = nullptr;
        step = 278;
        delete m_pPrivates;
        m_pPrivates = nullptr;
        step = 282;
        delete m_pLink;
        m_pLink = nullptr;
        step = 286;
        delete m_pConverter;
        m_pConverter = nullptr;
        delete[] m_appInfo.m_pBytes;
        m_appInfo.m_pBytes = nullptr;
        delete[] m_pRecordBuffer;
        m_pRecordBuffer = nullptr;
        m_cbRecordBuffer = 0;
        m_cbRecordBufferDirty = 0;
        step = 303;
        delete m_pStoredCategories;
        m_pStoredCategories = nullptr;
        step = 307;
        delete m_pCategories;
        m_pCategories = nullptr;
        // The schema goes after the tables because they were constructed with a pointer to it. It
        // is deleted once here, however many tables shared it.
        delete m_pSchema;
        m_pSchema = nullptr;
        VariantClear(&m_varStoreID);
    } catch (CException* e) {
        ShowUnexpectedException(e, kdModuleBaseConduit, step);
        e->Delete();
    } catch (...) {
        ShowUnexpectedException(nullptr, kdModuleBaseConduit, step);
    }
}

CString BaseConduit::DisplayName() {
    // The array has one byte more than the length passed on, and the last byte is forced to zero.
    // A name that fills all 40 characters is therefore still terminated.
    char name[41] = {};
    GetDisplayName(name, 40);
    name[40] = '\0';
    return CString(name);
}

// ---- factories

GContactsTable* BaseConduit::CreateTable(CString name) {
    GContactsTable* table = nullptr;
    CkdError error = GuardFactory(__LINE__, [&](CkdError& err) {
        // The schema is created by the first call and reused by later ones. If this allocation
        // fails, table stays null and the same memory error is reported as for the table itself;
        // the next call tries again.
        if (!m_pSchema) m_pSchema = new (std::nothrow) GContactsSchema();
        if (m_pSchema) table = new (std::nothrow) GContactsTable(m_pSchema, name, 9);
        if (!table) {
            err.Add(kdResultAllocation, LoadMessage(IDS_MEMORY_ALLOCATION_FAILED), CString(), kdStatusError,
                    kdModuleBaseConduit, __LINE__);
        } else {
            // The flag is read at creation time. Tables built from the constructor get FALSE, and
            // a later change of m_bHasAnniversaryDb is not passed on to them here.
            table->SetHasAnniversary(m_bHasAnniversaryDb);
        }
    });
    // An exception after the table was allocated also ends up here, with table not null, so it is
    // deleted before null is returned.
    if (error.GetStatus() != 0) {
        delete table;
        table = nullptr;
        m_errors += error;
    }
    return table;
}

GIterator* BaseConduit::CreateIterator(GTable* table) {
    GIterator* iterator = nullptr;
    CkdError error = GuardFactory(__LINE__, [&](CkdError& err) {
        // A null table yields a null iterator without adding an error, so a null result alone does
        // not prove that something was logged.
        if (!table) return;
        err = table->NewIterator(&iterator);
        if (err.GetStatus() != 0) err.AddContext(kdModuleBaseConduit, __LINE__);
    });
    if (error.GetStatus() != 0) {
        m_errors += error;
        return nullptr;
    }
    return iterator;
}

GRecord* BaseConduit::CreateRecord(GTable* table) {
    GRecord* record = nullptr;
    CkdError error = GuardFactory(__LINE__, [&](CkdError& err) {
        if (!table) return;
        err = table->NewRecord(&record);
        if (err.GetStatus() != 0) err.AddContext(kdModuleBaseConduit, __LINE__);
    });
    if (error.GetStatus() != 0) {
        m_errors += error;
        return nullptr;
    }
    // Only records of the Outlook table are queued, and only while indexing is on. The list keeps
    // the same pointer that the caller receives, not a copy.
    if (m_bEntryIdIndexing && table == m_pOLModified && record) m_entryIdPending.push_back(record);
    return record;
}

DWORD BaseConduit::OnNewHandheldRecord(GRecord*) { return 0; }

DWORD BaseConduit::OnNewAnniversaryRecord(GRecord*) { return 0; }

// Stops at the first failure and leaves earlier objects in their members, where the destructor
// frees them. Existing pointers are overwritten without being deleted, so the three members must
// be empty on entry.
DWORD BaseConduit::CreateOutlookTables() {
    m_pOLModified = CreateTable("OLModified");
    if (!m_pOLModified) {
        // CreateTable has already merged the cause into m_errors, so only the context is added.
        // The category manager below is allocated directly and needs a full entry of its own.
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return kdResultWorkingObject;
    }
    m_pCategories = new (std::nothrow) CkdCategoryMgr();
    if (!m_pCategories) {
        m_errors.Add(kdResultAllocation, LoadMessage(IDS_MEMORY_ALLOCATION_FAILED), CString(), kdStatusError,
                     kdModuleBaseConduit, __LINE__);
        return kdResultWorkingObject;
    }
    m_pConversion = CreateTable("Conversion");
    if (!m_pConversion) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return kdResultWorkingObject;
    }
    return 0;
}

// The constructor does not call this, so m_pHHModified and m_pDeleted stay null until it runs. As
// with the Outlook tables, both must be empty on entry and a partial result is left for the
// destructor.
DWORD BaseConduit::CreateHandheldTables() {
    m_pHHModified = CreateTable("HHModified");
    if (!m_pHHModified) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return kdResultWorkingObject;
    }
    m_pDeleted = CreateTable("Deleted");
    if (!m_pDeleted) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return kdResultWorkingObject;
    }
    return 0;
}

// ---- virtual operations with a base body here

DWORD BaseConduit::LoadArchiveExtra(CArchive&, LONG) { return 0; }

// The base writes nothing and its loading counterpart reads nothing, so the two agree. Overrides
// have to stay matched in the same way, because an archive is read back in the order it was
// written.
DWORD BaseConduit::SaveArchiveExtra(CArchive&) { return 0; }

DWORD BaseConduit::ImportGlobalAddressList() { return 0; }

DWORD BaseConduit::OnBeforeSync() { return 0; }

DWORD BaseConduit::OnBeforeFinalPass() { return 0; }

DWORD BaseConduit::OnBeforeEmptyLinkFolders() { return 0; }

// Zero is S_OK: the folder table is left unrestricted and the caller sees success.
HRESULT BaseConduit::RestrictFolderTable(IMAPITable*) { return 0; }

void BaseConduit::TraceRecord(GRecord*, CString) {}

void BaseConduit::TraceTable(GTable*, CString) {}

// The string is left exactly as the caller passed it.
void BaseConduit::DescribeRawRecord(CRawRecordInfo*, CString&) {}
