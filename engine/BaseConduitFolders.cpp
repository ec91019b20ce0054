// The current link folder and its scan: the folder of the current category link opened by
// its ids, else found by its path in the link's own store; the contents table walked 500
// rows at a time with each item's long-term entry id found as cheaply as possible; and an
// Outlook item opened by its ids.
#include <vector>

#include "engine/BaseConduit.h"
#include "engine/MapiHolders.h"
#include "framework/error/CaughtException.h"
#include "framework/error/ResultCodes.h"
#include "framework/message/LoadMessage.h"
#include "outlook/convert/BaseOLLinkConv.h"
#include "outlook/mapi/CMsgStoreCache.h"
#include "outlook/mapi/MapiUtils.h"
#include "outlook/om/OlHelpers.h"
#include "platform/mapi/mapix.h"
#include "platform/mfc/AfxFormatString.h"
#include "platform/mfc/COleVariant.h"
#include "platform/mfc/CTime.h"
#include "platform/outlookom/OlWrappers.h"
#include "resources/ConduitStrings.h"
#include "state/CategoryLinks.h"

namespace {

// Upper bound for one QueryRows call, not the size of the scan. With 1200 rows and full batches,
// ScanTableRows reads 500, 500 and 200 rows, and a fourth, empty batch ends the loop.
constexpr LONG kScanBatch = 500;
// The enumerators index both kScanColumns and the values of a row, because SetColumns makes the
// table return properties in the order of the tag array. A new column needs its enumerator and its
// tag at the same position, ahead of kColumnCount.
enum ScanColumn { kColClass, kColEntryId, kColRecordKey, kColTime, kColLongTerm, kColumnCount };
constexpr ULONG kScanColumns[kColumnCount] = {PR_MESSAGE_CLASS_A, PR_ENTRYID, PR_RECORD_KEY, PR_LAST_MODIFICATION_TIME,
                                              PR_LONGTERM_ENTRYID_FROM_TABLE};

// A value that came back with its own tag (a column the store does not give comes back as
// an error value, which is never read as text or bytes).
const SPropValue* Column(const SRow& row, int column) {
    // A row with fewer values than columns counts as not having the column, so lpProps is not read
    // past its end.
    if (static_cast<ULONG>(column) >= row.cValues) return nullptr;
    const SPropValue& v = row.lpProps[column];
    // MAPI marks a property it could not deliver by putting the error type into the type half of
    // the tag. Comparing the whole tag therefore rejects error values as well as foreign
    // properties.
    return v.ulPropTag == kScanColumns[column] ? &v : nullptr;
}

// A null value gives an empty string, which the scan treats as "no id known".
CString HexOf(const SPropValue* v) {
    CString hex;
    if (v) BinaryToHex(v->Value.bin.cb, v->Value.bin.lpb, hex);
    return hex;
}

// Compares the prefix without regard to case. In a folder of class "IPM.Contact", both
// "ipm.contact" and "IPM.Contact.Custom" belong, while "IPM.Note" does not. An empty folder class
// has length 0 and accepts every message class.
BOOL ClassBelongs(const CString& messageClass, const CString& folderClass) {
    const int n = folderClass.GetLength();
    return messageClass.GetLength() >= n && messageClass.Left(n).CompareNoCase(folderClass) == 0;
}

}  // namespace

// Drops the object model side and the MAPI side together, so that the two never describe different
// folders. The current store is left alone: if the next folder lies in the same store,
// OpenLinkFolder need not call SwitchCurrentStore.
void BaseConduit::ForgetCurrentFolder() {
    m_olFolder.ReleaseDispatch();
    m_szFolderEntryID.Empty();
    m_szFolderName.Empty();
    m_olItems.ReleaseDispatch();
    ReleaseRef(m_pFolder);
}

// Makes the folder of m_pCurrentLink current, first through the object model and then over MAPI. A
// result of 0 does not promise an open folder: links without a folder succeed too, and
// ScanFolderItems then treats a null m_pFolder as an empty scan.
int BaseConduit::OpenLinkFolder() {
    CategoryLink* link = m_pCurrentLink;
    if (!link) {
        m_errors.Add(kdResultUnexpected, LoadMessage(IDS_UNEXPECTED_EXCEPTION_OCCURRED), CString("no current link"),
                     kdStatusError, kdModuleBaseConduit, __LINE__);
        return static_cast<int>(kdResultUnexpected);
    }
    // A link set to have no folder and without an id has nothing to open. The previous link's
    // folder must still be dropped, or later steps would work on it.
    if (link->m_nAction == kdActionNoFolder && link->m_strEntryID.IsEmpty()) {
        ForgetCurrentFolder();
        return 0;
    }
    try {
        CString entryId = link->m_strEntryID;
        // The same store and folder as last time: the open folder is kept and only its items
        // collection is fetched again. If both folder ids are empty this test matches as well,
        // which is why RefreshCurrentItems first checks for an empty id.
        if (m_szStoreID == link->m_strStoreID && m_szFolderEntryID == entryId) return RefreshCurrentItems(entryId);
        ForgetCurrentFolder();
        // A deleted link whose id is gone ends here with success, so neither the id nor the path
        // is tried for it.
        if (link->m_nState == kdLinkDeleted && entryId.IsEmpty()) return 0;

        CString openFailed;
        AfxFormatString1(openFailed, IDS_OPEN_FAILED_FOLDER, link->m_strPath);
        // Only kdResultOutlookOperation leads on to the search by path. Another code, for instance
        // one passed on from the offline check, goes straight back to the caller.
        DWORD rc = OpenLinkFolderById(*link, entryId, openFailed);
        if (rc == kdResultOutlookOperation) rc = OpenLinkFolderByPath(*link, entryId);
        if (rc != 0) return static_cast<int>(rc);
        // The store has to be switched before the MAPI open, because OpenCurrentFolderOverMapi
        // looks for the entry id in m_szStoreID.
        if (m_szStoreID != link->m_strStoreID) {
            if (HRESULT hr = SwitchCurrentStore(link->m_strStoreID)) return static_cast<int>(hr);
        }
        // entryId is the local copy, which the search by path may have replaced with the id of the
        // folder it found.
        return static_cast<int>(OpenCurrentFolderOverMapi(entryId, openFailed));
    } catch (...) {
        return static_cast<int>(kdAddCaughtException(m_errors, kdResultUnexpected, IDS_UNEXPECTED_EXCEPTION_OCCURRED,
                                                     kdModuleBaseConduit, __LINE__));
    }
}

int BaseConduit::RefreshCurrentItems(const CString& entryId) {
    if (entryId.IsEmpty()) return 0;
    try {
        m_olItems.ReleaseDispatch();
        // FALSE turns off the automatic release: the wrapper only borrows the pointer, and
        // m_olFolder keeps the reference. The same form is used wherever a member or a parameter
        // is wrapped for a few calls.
        MAPIFolder folder(m_olFolder.m_lpDispatch, FALSE);
        m_olItems.AttachDispatch(folder.GetItems());
        return 0;
    } catch (...) {
        kdCaught caught = kdClassifyCaught();
        m_errors.Add(kdResultOutlookOperation, CString(), caught.text, kdStatusError, kdModuleBaseConduit, __LINE__);
        return static_cast<int>(kdResultOutlookOperation);
    }
}

// Asks the object model for the folder by entry id and store id. A null result and an exception
// both become kdResultOutlookOperation, the code that lets OpenLinkFolder try the path. The error
// is recorded here already, and OpenLinkFolderByPath clears it if it succeeds.
DWORD BaseConduit::OpenLinkFolderById(CategoryLink& link, const CString& entryId, const CString& openFailed) {
    try {
        _NameSpace ns(m_olNameSpace.m_lpDispatch, FALSE);
        COleVariant store(link.m_strStoreID);
        LPDISPATCH folder = ns.GetFolderFromID(entryId, store);
        if (!folder) {
            m_errors.Add(kdResultOutlookOperation, openFailed, CString(), kdStatusError, kdModuleBaseConduit, __LINE__);
            return kdResultOutlookOperation;
        }
        m_olFolder.AttachDispatch(folder);
    } catch (...) {
        kdCaught caught = kdClassifyCaught();
        m_errors.Add(kdResultOutlookOperation, openFailed, caught.text, kdStatusError, kdModuleBaseConduit, __LINE__);
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return kdResultOutlookOperation;
    }
    // A folder that was found may still fail the offline check. m_olFolder is attached by then, so
    // the check works on the opened folder.
    DWORD rc = CheckFolderOffline(m_olFolder);
    if (rc != 0) m_errors.AddContext(kdModuleBaseConduit, __LINE__);
    return rc;
}

// Fallback for an id that no longer opens. On success it writes the new id both to entryId, for
// the MAPI open that follows, and to the link. When nothing is found it adds no error of its own,
// as the failure from the open by id is still in m_errors.
DWORD BaseConduit::OpenLinkFolderByPath(CategoryLink& link, CString& entryId) {
    if (link.m_strPath.IsEmpty()) return kdResultOutlookOperation;
    try {
        COleDispatchDriver found;
        if (!FindFolderByPath(link.m_strStoreID, link.m_strPath, found)) return kdResultOutlookOperation;
        // DetachDispatch hands the reference over. If found kept it, its destructor would release
        // the folder that m_olFolder now holds.
        m_olFolder.AttachDispatch(found.DetachDispatch());
        MAPIFolder folder(m_olFolder.m_lpDispatch, FALSE);
        entryId = folder.GetEntryID();
        // With the id stored in the link, the next open can go by id and need not walk the folder
        // tree again.
        link.m_strEntryID = entryId;
    } catch (...) {
        kdClassifyCaught();
        // m_olFolder may already be attached when GetEntryID throws, so it is released to avoid
        // leaving a folder without a known id.
        m_olFolder.ReleaseDispatch();
        return kdResultOutlookOperation;
    }
    DWORD rc = CheckFolderOffline(m_olFolder);
    if (rc != 0) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return rc;
    }
    // The link is now bound to whatever folder carries that path, so the log records that the
    // match was made by name.
    CString warning;
    warning.Format("WARNING: Had to connect to folder \"%s\" by name.", link.m_strPath);
    LogEntry(warning, -1, FALSE, TRUE, FALSE, TRUE);
    // The failed open by id is still recorded. It is cleared because the folder is open after all
    // and the call returns success.
    m_errors.Clear();
    return 0;
}

// Walks the top folders of the given store and collects the folders whose names spell out the
// path. On TRUE, out owns one reference; on FALSE it is left untouched.
BOOL BaseConduit::FindFolderByPath(const CString& storeId, const CString& path, COleDispatchDriver& out) {
    std::vector<LPDISPATCH> matches;
    _NameSpace ns(m_olNameSpace.m_lpDispatch, FALSE);
    _Folders tops(ns.GetFolders());
    const LONG count = tops.GetCount();
    // Outlook collections count from 1, so the loop includes count itself.
    for (LONG i = 1; i <= count; ++i) {
        COleVariant index(i);
        MAPIFolder top(tops.Item(index));
        // Other stores can hold folders with the same path. Comparing the store id keeps the link
        // from being bound to a folder in the wrong store.
        if (!top.m_lpDispatch || !IsSameHexEntryId(top.GetStoreID(), storeId)) continue;
        CollectFoldersOnPath(top, path, matches);
    }
    // Only a path that names one folder binds the link.
    if (matches.size() == 1) out.AttachDispatch(matches[0]);
    else
        for (LPDISPATCH m : matches) m->Release();
    return matches.size() == 1;
}

// Consumes one folder name per level. For "\Mailbox\Contacts\Work", the top folder "Mailbox"
// leaves "\Contacts\Work", its child "Contacts" leaves "\Work", and the child "Work" uses up the
// rest and is a match. Names are compared with regard to case. The search does not stop at the
// first match, so that FindFolderByPath can tell a unique path from an ambiguous one.
void BaseConduit::CollectFoldersOnPath(COleDispatchDriver& folder, const CString& path,
                                       std::vector<LPDISPATCH>& matches) {
    MAPIFolder f(folder.m_lpDispatch, FALSE);
    const CString level = "\\" + f.GetName();
    if (path.Left(level.GetLength()) != level) return;
    if (path.GetLength() == level.GetLength()) {
        // The caller's wrapper releases the folder when its loop step ends, so the list needs its
        // own reference.
        folder.m_lpDispatch->AddRef();
        matches.push_back(folder.m_lpDispatch);
        return;
    }
    const CString rest = path.Mid(level.GetLength());
    // The name must end at a separator. A folder "Work" compared with "\Workshop" leaves "shop",
    // which does not start with a backslash, so the folder is not on the path.
    if (rest[0] != '\\') return;
    _Folders children(f.GetFolders());
    const LONG count = children.GetCount();
    for (LONG i = 1; i <= count; ++i) {
        COleVariant index(i);
        COleDispatchDriver child(children.Item(index));
        if (child.m_lpDispatch) CollectFoldersOnPath(child, rest, matches);
    }
}

// Makes the given store current, taking it from the cache if it is there and opening it into the
// cache otherwise. The old reference is released first, because both ways write the new pointer
// into m_pStore.
HRESULT BaseConduit::SwitchCurrentStore(const CString& storeId) {
    ReleaseRef(m_pStore);
    CMsgStoreCache& cache = CMsgStoreCache::Instance();
    if (!cache.Lookup(storeId, &m_pStore)) {
        HRESULT hr = S_OK;
        if (OpenStoreIntoCache(storeId, nullptr, &m_pStore, &hr) != 0) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return hr;
        }
    }
    // The store id is held in two forms, as a VARIANT and as text. Both change together, and only
    // once the store is at hand.
    VariantClear(&m_varStoreID);
    COleVariant text(storeId);
    VariantCopy(&m_varStoreID, &text);
    m_szStoreID = storeId;
    return S_OK;
}

// Opens the folder a second time, now as an IMAPIFolder, since the scan reads its contents table
// through MAPI while items are created through m_olItems. It needs m_olFolder attached and
// m_szStoreID already set to the folder's store.
DWORD BaseConduit::OpenCurrentFolderOverMapi(const CString& entryId, const CString& openFailed) {
    IUnknown* opened = nullptr;
    HRESULT hr = OpenEntryByHexIds(m_szStoreID, entryId, &opened, MAPI_BEST_ACCESS, &IID_IMAPIFolder);
    if (FAILED(hr)) {
        ReportMapiError(hr, m_pSession, 0x400F);
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return static_cast<DWORD>(hr);
    }
    // The cast is valid because IID_IMAPIFolder was requested above. m_pFolder takes over the
    // reference, which ForgetCurrentFolder releases.
    m_pFolder = static_cast<IMAPIFolder*>(opened);
    try {
        MAPIFolder folder(m_olFolder.m_lpDispatch, FALSE);
        // Set only after the MAPI open succeeded. OpenLinkFolder compares this id to decide that a
        // folder is already current, so a folder that failed to open must not leave its id here.
        m_szFolderEntryID = entryId;
        m_olItems.AttachDispatch(folder.GetItems());
        m_szFolderName = folder.GetName();
        return 0;
    } catch (...) {
        kdCaught caught = kdClassifyCaught();
        m_errors.Add(kdResultOutlookOperation, openFailed, caught.text, kdStatusError, kdModuleBaseConduit, __LINE__);
        return kdResultOutlookOperation;
    }
}

// Calls cb with the entry id and modification time of each readable item that belongs to the
// folder. A nonzero result, from the callback or from a failed read, ends the scan and is
// returned.
int BaseConduit::ScanFolderItems(FolderItemCallback cb) {
    m_nScanSkippedItems = 0;
    if (!m_pFolder) return 0;
    MapiRef<IMAPITable> table;
    HRESULT hr = m_pFolder->GetContentsTable(0, &table.p);
    if (FAILED(hr)) {
        ReportMapiError(hr, m_pFolder, 0x4003);
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return static_cast<int>(kdResultMapiCall);
    }
    // SizedSPropTagArray declares a structure with room for a fixed number of tags and the same
    // layout as SPropTagArray, which is why it can be cast for SetColumns.
    SizedSPropTagArray(kColumnCount, columns) = {kColumnCount, {}};
    for (int i = 0; i < kColumnCount; ++i) columns.aulPropTag[i] = kScanColumns[i];
    hr = table.p->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0);
    if (FAILED(hr)) {
        ReportMapiError(hr, table.p, 0x4004);
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return static_cast<int>(kdResultMapiCall);
    }
    // RestrictFolderTable signals failure by a negative value, unlike the calls around it that
    // return an HRESULT.
    if (RestrictFolderTable(table.p) < 0) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return static_cast<int>(kdResultMapiCall);
    }
    ScanCounts counts;
    int rc = ScanTableRows(table.p, cb, counts);
    // Rows with missing columns are counted during the scan and reported in one log line instead
    // of one per row. This comes before the return, so a scan that stopped early reports them too.
    if (counts.missingColumns > 0)
        LogEntry(LoadMessage(IDS_STORE_DID_NOT_SUPPORT_REQUIRED, counts.missingColumns), -1, FALSE, TRUE, FALSE, TRUE);
    return rc;
}

int BaseConduit::ScanTableRows(IMAPITable* table, FolderItemCallback cb, ScanCounts& counts) {
    // The row count only sets the progress range. It starts at 0 and the loop below does not
    // depend on it, so a failed GetRowCount costs no items.
    ULONG rowCount = 0;
    table->GetRowCount(0, &rowCount);
    CompanionSetProgressRange(static_cast<int>(rowCount));
    CString folderClass;
    try {
        MAPIFolder folder(m_olFolder.m_lpDispatch, FALSE);
        // Read once before the loop, because the class of every row is compared with it.
        folderClass = folder.GetDefaultMessageClass();
    } catch (...) {
        return static_cast<int>(
            kdAddCaughtException(m_errors, kdResultUnexpected, IDS_UNEXPECTED_EXCEPTION_OCCURRED, kdModuleBaseConduit,
                                 __LINE__));
    }
    for (;;) {
        MapiRows rows;
        HRESULT hr = table->QueryRows(kScanBatch, 0, &rows.p);
        if (FAILED(hr)) {
            ReportMapiError(hr, table, 0x400C);
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return static_cast<int>(kdResultMapiCall);
        }
        // An empty batch marks the end of the table. A batch shorter than kScanBatch does not, as
        // QueryRows may return fewer rows than requested.
        if (!rows.p || rows.p->cRows == 0) return 0;
        for (ULONG i = 0; i < rows.p->cRows; ++i) {
            int rc = ScanRow(rows.p->aRow[i], folderClass, cb, counts);
            if (rc != 0) return rc;
        }
    }
}

// Tries the cheap sources for the entry id first: the table's long-term column, then the id
// remembered in m_recordLinks. Only when these fail, or a needed column is missing, does it open
// the item through LookUpScanItem. Returning 0 means "go on with the next row", also for rows that
// are filtered out or skipped.
int BaseConduit::ScanRow(const SRow& row, const CString& folderClass, FolderItemCallback cb, ScanCounts& counts) {
    const SPropValue* cls = Column(row, kColClass);
    // A row of another class is dropped before anything is opened. If the class column is missing,
    // the decision waits until LookUpScanItem has read the class from the item.
    if (cls && !ClassBelongs(CString(cls->Value.lpszA), folderClass)) return 0;

    ScanItem item;
    item.classRead = item.belongs = cls != nullptr;
    item.recordKey = HexOf(Column(row, kColRecordKey));
    const SPropValue* time = Column(row, kColTime);
    // The long-term id is not among the required columns, because m_recordLinks can stand in for
    // it. A row that lacks one of the four others goes to the lookup and counts in missingColumns.
    const BOOL complete = cls && Column(row, kColEntryId) && Column(row, kColRecordKey) && time;
    if (complete) {
        item.time = time->Value.ft;
        const SPropValue* longTerm = Column(row, kColLongTerm);
        // When the table gives no long-term id, the record key and the store id are the key for
        // the id remembered from an earlier lookup. If none is remembered, entryId stays empty and
        // the lookup below runs.
        if (longTerm && longTerm->Value.bin.cb > 0) item.entryId = HexOf(longTerm);
        else m_recordLinks.GetEntryId(item.recordKey, m_szStoreID, item.entryId);
    } else {
        ++counts.missingColumns;
    }
    if (!complete || item.entryId.IsEmpty()) {
        BOOL usable = FALSE;
        int rc = LookUpScanItem(row, folderClass, item, usable);
        if (rc != 0) return rc;
        if (!usable) {
            SkipUnreadableItem();
            return 0;
        }
        // Can only be FALSE here if the class was missing from the row and the opened item turned
        // out to be of another class.
        if (!item.belongs) return 0;
        // Remembers the id found by the costly lookup, so that a later scan can get it by record
        // key without opening the item.
        m_recordLinks.Add(item.recordKey, m_szStoreID, item.entryId, 0);
    }
    // The -1 lets CTime work out by itself whether daylight saving time applied.
    const CTime when(item.time, -1);
    int rc = (this->*cb)(item.entryId, when);
    if (rc != 0) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return rc;
    }
    // Progress counts items the callback accepted. Rows of another class and skipped items do not
    // move it, so it can end below the range set from the row count.
    CompanionSetProgress(++counts.progress);
    return 0;
}

// Opens the item to read what the row did not give. A nonzero result stops the whole scan; 0 with
// usable FALSE means this one item is skipped; 0 with usable TRUE means item is filled in.
int BaseConduit::LookUpScanItem(const SRow& row, const CString& folderClass, ScanItem& item, BOOL& usable) {
    usable = FALSE;
    const SPropValue* id = Column(row, kColEntryId);
    // The short-term id is preferred for opening, and the long-term id takes its place if it is
    // missing or empty. With neither, the item cannot be opened.
    if (!id || id->Value.bin.cb == 0) id = Column(row, kColLongTerm);
    if (!id || id->Value.bin.cb == 0) return 0;

    MapiRef<IUnknown> opened;
    ULONG type = 0;
    HRESULT hr = m_pFolder->OpenEntry(id->Value.bin.cb, reinterpret_cast<LPENTRYID>(id->Value.bin.lpb), nullptr,
                                      MAPI_BEST_ACCESS, &type, &opened.p);
    // An id that the folder does not accept may still open through Outlook, so this one error
    // leads to the object model. Other failures end the scan.
    if (hr == MAPI_E_INVALID_ENTRYID) return LookUpScanItemByObjectModel(row, HexOf(id), folderClass, item, usable);
    if (FAILED(hr)) {
        ReportMapiError(hr, m_pSession, 0x4006);
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return static_cast<int>(kdResultMapiCall);
    }
    // With no interface requested, OpenEntry returns the standard one for the object, which for a
    // message is IMessage. The pointer can therefore be cast from IUnknown without another query.
    auto* message = static_cast<IMAPIProp*>(static_cast<IMessage*>(opened.p));
    // The class tag stands last so that it can be left out by the count alone: 3 reads the first
    // three tags, 4 adds the class. Positions 0 to 2 mean the same in both cases.
    SizedSPropTagArray(4, tags) = {item.classRead ? 3u : 4u,
                                   {PR_ENTRYID, PR_RECORD_KEY, PR_LAST_MODIFICATION_TIME, PR_MESSAGE_CLASS_A}};
    ULONG count = 0;
    MapiBuffer values;
    LPSPropValue props = nullptr;
    hr = message->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &props);
    // The buffer goes to its holder before the result is tested, so both ways out of the function
    // are covered.
    values.p = props;
    if (FAILED(hr)) {
        ReportMapiError(hr, message, 0x4007);
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return static_cast<int>(kdResultMapiCall);
    }
    // GetProps can succeed with a warning although single properties failed, and these come back
    // with an error tag. Each value is therefore checked by its position and tag before use.
    auto valid = [&](ULONG i) { return props && i < count && props[i].ulPropTag == tags.aulPropTag[i]; };
    if (!item.classRead) {
        // Without a readable class it cannot be decided whether the item belongs to the folder, so
        // usable stays FALSE.
        if (!valid(3)) return 0;
        item.belongs = ClassBelongs(CString(props[3].Value.lpszA), folderClass);
    }
    // A missing record key gives an empty string and does not by itself make the item unusable.
    // The entry id and the time are required.
    item.recordKey = valid(1) ? HexOf(&props[1]) : CString();
    if (!valid(0) || props[0].Value.bin.cb == 0 || !valid(2)) return 0;
    item.entryId = HexOf(&props[0]);
    item.time = props[2].Value.ft;
    usable = TRUE;
    return 0;
}

// Second way to an item whose id MAPI rejected. If Outlook cannot open it either, the error ends
// the scan; if it opens but its properties cannot be read, usable stays FALSE and only this item
// is skipped.
int BaseConduit::LookUpScanItemByObjectModel(const SRow& row, const CString& entryId, const CString& folderClass,
                                             ScanItem& item, BOOL& usable) {
    COleDispatchDriver found;
    DWORD rc = GetOutlookItem(entryId, m_szStoreID, found);
    if (rc != 0) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return static_cast<int>(rc);
    }
    const SPropValue* time = Column(row, kColTime);
    try {
        _ContactItem contact(found.m_lpDispatch, FALSE);
        if (!item.classRead) item.belongs = ClassBelongs(contact.GetMessageClass(), folderClass);
        // The id reported by the opened item replaces the one from the row, which the folder has
        // just refused.
        item.entryId = contact.GetEntryID();
    } catch (...) {
        kdClassifyCaught();
        return 0;
    }
    // The modification time comes from the row here, not from the item, so a row without it cannot
    // be used.
    if (item.entryId.IsEmpty() || !time) return 0;
    item.recordKey = HexOf(Column(row, kColRecordKey));
    item.time = time->Value.ft;
    usable = TRUE;
    return 0;
}

// The count starts at 0 in each ScanFolderItems and so refers to the latest scan. A skipped item
// never reaches the callback although it is present in the folder.
void BaseConduit::SkipUnreadableItem() {
    ++m_nScanSkippedItems;
    CString warning;
    warning.Format("WARNING: An item of folder \"%s\" could not be read and was skipped.", m_szFolderName);
    LogEntry(warning, -1, FALSE, TRUE, FALSE, TRUE);
}

// Opens an item by entry id and store id, and leaves the reference in item. The store is cached
// first, through the converter when there is one and directly otherwise. An exception from Outlook
// becomes kdResultItemOpen, which keeps it apart from the codes of the folder functions.
DWORD BaseConduit::GetOutlookItem(const CString& entryId, const CString& storeId, COleDispatchDriver& item) {
    if (m_pConverter) {
        if (DWORD rc = m_pConverter->CacheStore(storeId)) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return rc;
        }
    } else {
        DWORD context = 0;
        if (HRESULT hr = MapiCacheStore(storeId, &context); FAILED(hr)) {
            ReportMapiError(hr, m_pSession, context);
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            // The caller gets the context number filled in by MapiCacheStore; the HRESULT itself
            // goes into the error report.
            return context;
        }
    }
    try {
        _NameSpace ns(m_olNameSpace.m_lpDispatch, FALSE);
        COleVariant store(storeId);
        item.AttachDispatch(ns.GetItemFromID(entryId, store));
        return 0;
    } catch (...) {
        kdCaught caught = kdClassifyCaught();
        m_errors.Add(kdResultItemOpen, CString("Failed to open Outlook item."), caught.text, kdStatusError,
                     kdModuleBaseConduit, __LINE__);
        return kdResultItemOpen;
    }
}

