// MAPI's interfaces and its session, allocator and utility functions, over the simulated
// Outlook (sim::world().outlook). Objects are thin handles: each call looks its store,
// folder or item up again, so an object deleted or moved meanwhile fails as it would.
// Every interface call goes through sim::PlatformCall with the name "Interface::Method"
// (for instance "IMsgStore::OpenEntry", "IMessage::GetProps"), so that the call log sees
// it and a fault can make it fail.
#pragma once
#include "platform/mapi/mapicode.h"
#include "platform/mapi/mapidefs.h"
#include "platform/mapi/mapiguid.h"
#include "platform/mapi/mapitags.h"

// The interfaces mention one another in their parameters, so the names and their pointer aliases
// have to exist before the first full definition.
class IMAPITable;
class IMAPIFolder;
class IMessage;
class IAttach;
class IMsgStore;
class IAddrBook;
class IMailUser;
class IProfAdmin;
class IStream;
using LPMAPITABLE = IMAPITable*;
using LPMAPIFOLDER = IMAPIFolder*;
using LPMESSAGE = IMessage*;
using LPATTACH = IAttach*;
using LPMDB = IMsgStore*;
using LPADRBOOK = IAddrBook*;
using LPMAILUSER = IMailUser*;
using LPPROFADMIN = IProfAdmin*;
using LPSTREAM = IStream*;
using BOOKMARK = ULONG_PTR;

class ISequentialStream : public IUnknown {
public:
    // Ties the type to its interface id, so generic code can write T::kIid. A derived interface
    // declares its own, which hides the inherited one; without it, the derived type would report
    // its base's id.
    static constexpr const IID& kIid = IID_ISequentialStream;
    // A short read is not an error: *read tells how many bytes arrived. Callers loop on that
    // count, since the end of a stream may come back as a success code with fewer bytes than asked
    // for.
    virtual HRESULT Read(void* buffer, ULONG count, ULONG* read) = 0;
    virtual HRESULT Write(const void* buffer, ULONG count, ULONG* written) = 0;

protected:
    // Protected and non-virtual, so deleting through an interface pointer does not compile. An
    // object's life is governed by AddRef and Release.
    ~ISequentialStream() = default;
};

class IStream : public ISequentialStream {
public:
    static constexpr const IID& kIid = IID_IStream;
    // The move is signed and may go backwards from STREAM_SEEK_CUR or STREAM_SEEK_END. Moving by 0
    // from STREAM_SEEK_CUR reports the current position in newPosition without changing it.
    virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER size) = 0;
    // Copies from this stream's current position to the target's, and both positions advance. To
    // copy a whole stream, seek to its start first.
    virtual HRESULT CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read, ULARGE_INTEGER* written) = 0;
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) = 0;
    virtual HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) = 0;
    virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;
    // In COM a clone shares the bytes but has its own position, so a seek on one does not disturb
    // the other.
    virtual HRESULT Clone(IStream** clone) = 0;

protected:
    ~IStream() = default;
};

class IMAPIProp : public IUnknown {
public:
    static constexpr const IID& kIid = IID_IMAPIProp;
    virtual HRESULT GetLastError(HRESULT hResult, ULONG flags, LPMAPIERROR* error) = 0;
    // For messages and attachments MAPI holds changes back until this call, and releasing the
    // object without it drops them. Unless a KEEP_OPEN flag is passed, the object should only be
    // released afterwards.
    virtual HRESULT SaveChanges(ULONG flags) = 0;
    // Values come back in the order of the tags, one per tag. A property that cannot be returned
    // keeps its slot with type PT_ERROR while the call yields a warning that still passes
    // SUCCEEDED, so check each slot's type before using it. Null tags ask for all properties. The
    // result is one buffer for MAPIFreeBuffer.
    virtual HRESULT GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count, LPSPropValue* values) = 0;
    virtual HRESULT GetPropList(ULONG flags, LPSPropTagArray* tags) = 0;
    // The way to reach values too large for GetProps, usually as an IStream. The pointer handed
    // back is of the interface named by iid although it is typed LPUNKNOWN, so the variable's type
    // and iid must agree.
    virtual HRESULT OpenProperty(ULONG tag, LPCIID iid, ULONG interfaceOptions, ULONG flags, LPUNKNOWN* object) = 0;
    // Success covers the call as a whole; single properties may still have been refused, and those
    // are listed in problems. A caller that passes null for it does not learn of them.
    virtual HRESULT SetProps(ULONG count, LPSPropValue values, LPSPropProblemArray* problems) = 0;
    virtual HRESULT DeleteProps(LPSPropTagArray tags, LPSPropProblemArray* problems) = 0;
    // Copies everything except what the two exclusion lists name, whereas CopyProps copies only
    // what is listed. The destination is untyped, so the compiler cannot check that it really is a
    // pointer to the interface in iid.
    virtual HRESULT CopyTo(ULONG excludeIidCount, LPCIID excludeIids, LPSPropTagArray excludeProps,
                           ULONG_PTR uiParam, LPMAPIPROGRESS progress, LPCIID iid, LPVOID destination,
                           ULONG flags, LPSPropProblemArray* problems) = 0;
    virtual HRESULT CopyProps(LPSPropTagArray includeProps, ULONG_PTR uiParam, LPMAPIPROGRESS progress, LPCIID iid,
                              LPVOID destination, ULONG flags, LPSPropProblemArray* problems) = 0;
    virtual HRESULT GetNamesFromIDs(LPSPropTagArray* tags, LPGUID propSet, ULONG flags, ULONG* count,
                                    LPMAPINAMEID** names) = 0;
    // names is an array of pointers, and the tags come back in the same order. Unknown names get
    // an id only when MAPI_CREATE is passed. New tags carry PT_UNSPECIFIED, so set the type with
    // CHANGE_PROP_TYPE before writing a value.
    virtual HRESULT GetIDsFromNames(ULONG count, LPMAPINAMEID* names, ULONG flags, LPSPropTagArray* tags) = 0;

protected:
    ~IMAPIProp() = default;
};
using LPMAPIPROP = IMAPIProp*;

// A cursor over rows. The usual order is SetColumns, Restrict and SortTable, then QueryRows until
// it returns no rows. Restricting or sorting puts the cursor back at the start, so doing either
// halfway through a read would repeat rows.
class IMAPITable : public IUnknown {
public:
    static constexpr const IID& kIid = IID_IMAPITable;
    virtual HRESULT GetLastError(HRESULT hResult, ULONG flags, LPMAPIERROR* error) = 0;
    virtual HRESULT Advise(ULONG eventMask, LPMAPIADVISESINK sink, ULONG* connection) = 0;
    virtual HRESULT Unadvise(ULONG connection) = 0;
    virtual HRESULT GetStatus(ULONG* tableStatus, ULONG* tableType) = 0;
    // The order of the tags is also the order of lpProps in each row, which lets callers index
    // columns by constant. A column with no value keeps its slot as PT_ERROR.
    virtual HRESULT SetColumns(LPSPropTagArray columns, ULONG flags) = 0;
    virtual HRESULT QueryColumns(ULONG flags, LPSPropTagArray* columns) = 0;
    virtual HRESULT GetRowCount(ULONG flags, ULONG* count) = 0;
    // rowCount is signed, and a negative count moves towards the beginning. The move stops at
    // either end of the table, so rowsSought can be smaller than the request.
    virtual HRESULT SeekRow(BOOKMARK origin, LONG rowCount, LONG* rowsSought) = 0;
    // The position is a fraction of the table: 1 over 2 goes to about the middle.
    virtual HRESULT SeekRowApprox(ULONG numerator, ULONG denominator) = 0;
    virtual HRESULT QueryPosition(ULONG* row, ULONG* numerator, ULONG* denominator) = 0;
    // Leaves the cursor on the matching row, so the next QueryRows returns it. To look for a
    // further match, step past that row first or the same one is found again.
    virtual HRESULT FindRow(LPSRestriction restriction, BOOKMARK origin, ULONG flags) = 0;
    // Replaces the earlier restriction rather than narrowing it; null removes it and shows all
    // rows again.
    virtual HRESULT Restrict(LPSRestriction restriction, ULONG flags) = 0;
    virtual HRESULT CreateBookmark(BOOKMARK* position) = 0;
    virtual HRESULT FreeBookmark(BOOKMARK position) = 0;
    virtual HRESULT SortTable(LPSSortOrderSet sortCriteria, ULONG flags) = 0;
    virtual HRESULT QuerySortOrder(LPSSortOrderSet* sortCriteria) = 0;
    // rowCount is an upper limit, and fewer rows do not mean the end; success with cRows equal to
    // 0 does. Each batch is a new row set that FreeProws must release, even an empty one.
    virtual HRESULT QueryRows(LONG rowCount, ULONG flags, LPSRowSet* rows) = 0;
    virtual HRESULT Abort() = 0;
    virtual HRESULT WaitForCompletion(ULONG flags, ULONG timeout, ULONG* tableStatus) = 0;

protected:
    ~IMAPITable() = default;
};

class IMAPIContainer : public IMAPIProp {
public:
    static constexpr const IID& kIid = IID_IMAPIContainer;
    virtual HRESULT GetContentsTable(ULONG flags, LPMAPITABLE* table) = 0;
    virtual HRESULT GetHierarchyTable(ULONG flags, LPMAPITABLE* table) = 0;
    // The object arrives as LPUNKNOWN whatever it is. objectType receives one of the MAPI_ type
    // numbers, such as MAPI_FOLDER or MAPI_MESSAGE, and should be checked before casting when the
    // id's kind is not known.
    virtual HRESULT OpenEntry(ULONG cbEntryId, LPENTRYID entryId, LPCIID iid, ULONG flags, ULONG* objectType,
                              LPUNKNOWN* object) = 0;
    virtual HRESULT SetSearchCriteria(LPSRestriction restriction, LPENTRYLIST containers, ULONG flags) = 0;
    virtual HRESULT GetSearchCriteria(ULONG flags, LPSRestriction* restriction, LPENTRYLIST* containers,
                                      ULONG* searchState) = 0;

protected:
    ~IMAPIContainer() = default;
};
using LPMAPICONTAINER = IMAPIContainer*;

class IMAPIFolder : public IMAPIContainer {
public:
    static constexpr const IID& kIid = IID_IMAPIFolder;
    // The new message is not kept in the folder until its SaveChanges succeeds; releasing it
    // earlier discards it.
    virtual HRESULT CreateMessage(LPCIID iid, ULONG flags, LPMESSAGE* message) = 0;
    // Copies by default and moves only with MESSAGE_MOVE. With several messages MAPI can report
    // partial completion as a warning, so a SUCCEEDED test alone does not show that the whole list
    // was handled.
    virtual HRESULT CopyMessages(LPENTRYLIST messages, LPCIID iid, LPVOID destination, ULONG_PTR uiParam,
                                 LPMAPIPROGRESS progress, ULONG flags) = 0;
    virtual HRESULT DeleteMessages(LPENTRYLIST messages, ULONG_PTR uiParam, LPMAPIPROGRESS progress, ULONG flags) = 0;
    // If the name is already taken the call fails, unless OPEN_IF_EXISTS is passed, in which case
    // the existing folder is returned.
    virtual HRESULT CreateFolder(ULONG folderType, LPSTR name, LPSTR comment, LPCIID iid, ULONG flags,
                                 LPMAPIFOLDER* folder) = 0;
    virtual HRESULT CopyFolder(ULONG cbEntryId, LPENTRYID entryId, LPCIID iid, LPVOID destination, LPSTR newName,
                               ULONG_PTR uiParam, LPMAPIPROGRESS progress, ULONG flags) = 0;
    // A folder that still has content is refused unless DEL_MESSAGES and DEL_FOLDERS allow its
    // messages and subfolders to go with it.
    virtual HRESULT DeleteFolder(ULONG cbEntryId, LPENTRYID entryId, ULONG_PTR uiParam, LPMAPIPROGRESS progress,
                                 ULONG flags) = 0;
    virtual HRESULT SetReadFlags(LPENTRYLIST messages, ULONG_PTR uiParam, LPMAPIPROGRESS progress, ULONG flags) = 0;
    virtual HRESULT GetMessageStatus(ULONG cbEntryId, LPENTRYID entryId, ULONG flags, ULONG* status) = 0;
    // Only bits set in newStatusMask change. From an old status of 5, mask 6 and new status 2 give
    // (5 & ~6) | (2 & 6) = 3.
    virtual HRESULT SetMessageStatus(ULONG cbEntryId, LPENTRYID entryId, ULONG newStatus, ULONG newStatusMask,
                                     ULONG* oldStatus) = 0;
    virtual HRESULT SaveContentsSort(LPSSortOrderSet sortOrder, ULONG flags) = 0;
    virtual HRESULT EmptyFolder(ULONG_PTR uiParam, LPMAPIPROGRESS progress, ULONG flags) = 0;

protected:
    ~IMAPIFolder() = default;
};

class IMessage : public IMAPIProp {
public:
    static constexpr const IID& kIid = IID_IMessage;
    virtual HRESULT GetAttachmentTable(ULONG flags, LPMAPITABLE* table) = 0;
    // attachmentNum is the number stored in the attachment table's row, not the row's index; the
    // two can differ once an attachment has been deleted.
    virtual HRESULT OpenAttach(ULONG attachmentNum, LPCIID iid, ULONG flags, LPATTACH* attach) = 0;
    // Saving takes two steps in this order: SaveChanges on the attachment, then on the message.
    // Saving only the message leaves the attachment out.
    virtual HRESULT CreateAttach(LPCIID iid, ULONG flags, ULONG* attachmentNum, LPATTACH* attach) = 0;
    virtual HRESULT DeleteAttach(ULONG attachmentNum, ULONG_PTR uiParam, LPMAPIPROGRESS progress, ULONG flags) = 0;
    virtual HRESULT GetRecipientTable(ULONG flags, LPMAPITABLE* table) = 0;
    // With flags 0 the list replaces all existing recipients. Adding to them or changing some
    // needs the matching flag.
    virtual HRESULT ModifyRecipients(ULONG flags, LPADRLIST mods) = 0;
    virtual HRESULT SubmitMessage(ULONG flags) = 0;
    virtual HRESULT SetReadFlag(ULONG flags) = 0;

protected:
    ~IMessage() = default;
};

// Adds no methods to IMAPIProp: an attachment's content is reached through its properties. The
// separate type still gives it its own interface id, IID_IAttachment.
class IAttach : public IMAPIProp {
public:
    static constexpr const IID& kIid = IID_IAttachment;

protected:
    ~IAttach() = default;
};

class IMsgStore : public IMAPIProp {
public:
    static constexpr const IID& kIid = IID_IMsgStore;
    virtual HRESULT Advise(ULONG cbEntryId, LPENTRYID entryId, ULONG eventMask, LPMAPIADVISESINK sink,
                           ULONG* connection) = 0;
    virtual HRESULT Unadvise(ULONG connection) = 0;
    // The answer is in *result, not in the return code, which only says whether the comparison
    // worked. Use this instead of comparing bytes, since MAPI allows one object to have several
    // entry ids.
    virtual HRESULT CompareEntryIDs(ULONG cbEntryId1, LPENTRYID entryId1, ULONG cbEntryId2, LPENTRYID entryId2,
                                    ULONG flags, ULONG* result) = 0;
    // A zero length with a null id opens the store's root folder.
    virtual HRESULT OpenEntry(ULONG cbEntryId, LPENTRYID entryId, LPCIID iid, ULONG flags, ULONG* objectType,
                              LPUNKNOWN* object) = 0;
    virtual HRESULT SetReceiveFolder(LPSTR messageClass, ULONG flags, ULONG cbEntryId, LPENTRYID entryId) = 0;
    // Both the entry id and the class string are allocated for the caller, and each needs its own
    // MAPIFreeBuffer.
    virtual HRESULT GetReceiveFolder(LPSTR messageClass, ULONG flags, ULONG* cbEntryId, LPENTRYID* entryId,
                                     LPSTR* explicitClass) = 0;
    virtual HRESULT GetReceiveFolderTable(ULONG flags, LPMAPITABLE* table) = 0;
    virtual HRESULT StoreLogoff(ULONG* flags) = 0;
    virtual HRESULT AbortSubmit(ULONG cbEntryId, LPENTRYID entryId, ULONG flags) = 0;
    virtual HRESULT GetOutgoingQueue(ULONG flags, LPMAPITABLE* table) = 0;
    virtual HRESULT SetLockState(LPMESSAGE message, ULONG lockState) = 0;
    virtual HRESULT FinishedMsg(ULONG flags, ULONG cbEntryId, LPENTRYID entryId) = 0;
    virtual HRESULT NotifyNewMail(LPNOTIFICATION notification) = 0;

protected:
    ~IMsgStore() = default;
};

class IMailUser : public IMAPIProp {
public:
    static constexpr const IID& kIid = IID_IMailUser;

protected:
    ~IMailUser() = default;
};

class IABContainer : public IMAPIContainer {
public:
    static constexpr const IID& kIid = IID_IABContainer;
    virtual HRESULT CreateEntry(ULONG cbEntryId, LPENTRYID entryId, ULONG flags, LPMAPIPROP* entry) = 0;
    virtual HRESULT CopyEntries(LPENTRYLIST entries, ULONG_PTR uiParam, LPMAPIPROGRESS progress, ULONG flags) = 0;
    virtual HRESULT DeleteEntries(LPENTRYLIST entries, ULONG flags) = 0;
    // Works on adrList in place. Entries flagged MAPI_UNRESOLVED are looked up; a match replaces
    // that entry's properties and sets its flag to MAPI_RESOLVED, and several matches set
    // MAPI_AMBIGUOUS. Set the flags before the call, because entries already marked resolved are
    // skipped.
    virtual HRESULT ResolveNames(LPSPropTagArray tags, ULONG flags, LPADRLIST adrList, LPFlagList flagList) = 0;

protected:
    ~IABContainer() = default;
};
using LPABCONT = IABContainer*;

class IAddrBook : public IMAPIProp {
public:
    static constexpr const IID& kIid = IID_IAddrBook;
    virtual HRESULT OpenEntry(ULONG cbEntryId, LPENTRYID entryId, LPCIID iid, ULONG flags, ULONG* objectType,
                              LPUNKNOWN* object) = 0;
    virtual HRESULT CompareEntryIDs(ULONG cbEntryId1, LPENTRYID entryId1, ULONG cbEntryId2, LPENTRYID entryId2,
                                    ULONG flags, ULONG* result) = 0;
    virtual HRESULT Advise(ULONG cbEntryId, LPENTRYID entryId, ULONG eventMask, LPMAPIADVISESINK sink,
                           ULONG* connection) = 0;
    virtual HRESULT Unadvise(ULONG connection) = 0;
    // Makes an entry id out of a name, an address type and an address, for a recipient with no
    // address book entry.
    virtual HRESULT CreateOneOff(LPSTR name, LPSTR addressType, LPSTR address, ULONG flags, ULONG* cbEntryId,
                                 LPENTRYID* entryId) = 0;
    // May free and replace an entry's rgPropVals, so those arrays must come from
    // MAPIAllocateBuffer separately from the list, not from the stack or MAPIAllocateMore.
    virtual HRESULT ResolveName(ULONG_PTR uiParam, ULONG flags, LPSTR newEntryTitle, LPADRLIST adrList) = 0;
    virtual HRESULT GetPAB(ULONG* cbEntryId, LPENTRYID* entryId) = 0;
    virtual HRESULT GetDefaultDir(ULONG* cbEntryId, LPENTRYID* entryId) = 0;
    virtual HRESULT PrepareRecips(ULONG flags, LPSPropTagArray tags, LPADRLIST recipients) = 0;

protected:
    ~IAddrBook() = default;
};

class IMAPISession : public IUnknown {
public:
    static constexpr const IID& kIid = IID_IMAPISession;
    virtual HRESULT GetLastError(HRESULT hResult, ULONG flags, LPMAPIERROR* error) = 0;
    virtual HRESULT GetMsgStoresTable(ULONG flags, LPMAPITABLE* table) = 0;
    // The entry id normally comes from a row of GetMsgStoresTable. Copy it or keep the row set
    // alive until this call returns, as freeing the rows frees the id too.
    virtual HRESULT OpenMsgStore(ULONG_PTR uiParam, ULONG cbEntryId, LPENTRYID entryId, LPCIID iid, ULONG flags,
                                 LPMDB* store) = 0;
    virtual HRESULT OpenAddressBook(ULONG_PTR uiParam, LPCIID iid, ULONG flags, LPADRBOOK* addressBook) = 0;
    virtual HRESULT GetStatusTable(ULONG flags, LPMAPITABLE* table) = 0;
    virtual HRESULT OpenEntry(ULONG cbEntryId, LPENTRYID entryId, LPCIID iid, ULONG flags, ULONG* objectType,
                              LPUNKNOWN* object) = 0;
    virtual HRESULT CompareEntryIDs(ULONG cbEntryId1, LPENTRYID entryId1, ULONG cbEntryId2, LPENTRYID entryId2,
                                    ULONG flags, ULONG* result) = 0;
    virtual HRESULT QueryIdentity(ULONG* cbEntryId, LPENTRYID* entryId) = 0;
    // Ends the session but does not drop the caller's reference, so Release is still needed.
    virtual HRESULT Logoff(ULONG_PTR uiParam, ULONG flags, ULONG reserved) = 0;
    virtual HRESULT SetDefaultStore(ULONG flags, ULONG cbEntryId, LPENTRYID entryId) = 0;

protected:
    ~IMAPISession() = default;
};
using LPMAPISESSION = IMAPISession*;

class IProfAdmin : public IUnknown {
public:
    static constexpr const IID& kIid = IID_IProfAdmin;
    virtual HRESULT GetLastError(HRESULT hResult, ULONG flags, LPMAPIERROR* error) = 0;
    virtual HRESULT GetProfileTable(ULONG flags, LPMAPITABLE* table) = 0;
    virtual HRESULT CreateProfile(LPSTR name, LPSTR password, ULONG_PTR uiParam, ULONG flags) = 0;
    virtual HRESULT DeleteProfile(LPSTR name, ULONG flags) = 0;
    virtual HRESULT SetDefaultProfile(LPSTR name, ULONG flags) = 0;

protected:
    ~IProfAdmin() = default;
};

// Expands to 0x3D04000B, a column of the profile table. Its value is read through Value.b.
#define PR_DEFAULT_PROFILE PROP_TAG(PT_BOOLEAN, 0x3D04)

// ---- Session, allocator and utilities ----
using ALLOCATEBUFFER = SCODE(ULONG size, LPVOID* buffer);
using ALLOCATEMORE = SCODE(ULONG size, LPVOID parent, LPVOID* buffer);
using FREEBUFFER = ULONG(LPVOID buffer);
using LPALLOCATEBUFFER = ALLOCATEBUFFER*;
using LPALLOCATEMORE = ALLOCATEMORE*;

// Must succeed before the other MAPI functions are used, and each success is paired with one
// MAPIUninitialize after the interfaces and buffers have been released.
HRESULT MAPIInitialize(LPVOID init);
void MAPIUninitialize();
HRESULT MAPILogonEx(ULONG_PTR uiParam, LPSTR profileName, LPSTR password, ULONG flags, LPMAPISESSION* session);
HRESULT MAPIAdminProfiles(ULONG flags, LPPROFADMIN* profAdmin);

SCODE MAPIAllocateBuffer(ULONG size, LPVOID* buffer);
// Chains the new block to parent, which must itself come from MAPIAllocateBuffer. Freeing the
// parent frees the block, so it must not be passed to MAPIFreeBuffer on its own.
SCODE MAPIAllocateMore(ULONG size, LPVOID parent, LPVOID* buffer);
ULONG MAPIFreeBuffer(LPVOID buffer);

// Unlike GetProps, a missing property makes this call fail instead of producing a PT_ERROR value
// with a warning. On success the value is a buffer of its own for MAPIFreeBuffer.
HRESULT HrGetOneProp(LPMAPIPROP object, ULONG tag, LPSPropValue* value);
HRESULT HrSetOneProp(LPMAPIPROP object, LPSPropValue value);
// Combines column choice, restriction, sorting and reading in one call; a null argument skips its
// step. maxRows of 0 means no limit, while exceeding a non-zero limit is an error, not a truncated
// result.
HRESULT HrQueryAllRows(LPMAPITABLE table, LPSPropTagArray columns, LPSRestriction restriction,
                       LPSSortOrderSet sortOrder, LONG maxRows, LPSRowSet* rows);
// Frees every row's lpProps and then the set. MAPIFreeBuffer on the set alone would leak the rows,
// which are separate allocations. FreePadrlist does the same for address lists.
void FreeProws(LPSRowSet rows);
void FreePadrlist(LPADRLIST list);
// Returns a pointer into the given array, or null if the tag is absent, so the result is not freed
// and lives only as long as the array. The type must match too, unless the tag asks for
// PT_UNSPECIFIED, which accepts any type of that id.
LPSPropValue PpropFindProp(LPSPropValue values, ULONG count, ULONG tag);
// Copies one value, its data allocated with allocateMore chained to parent.
SCODE PropCopyMore(LPSPropValue dest, LPSPropValue source, LPALLOCATEMORE allocateMore, LPVOID parent);
// Copies an array of values into one new buffer made by allocateBuffer.
SCODE ScDupPropset(int count, LPSPropValue values, LPALLOCATEBUFFER allocateBuffer, LPSPropValue* copy);

// Hex text of bytes (upper case, NUL-terminated; the buffer holds 2 x count + 1).
void HexFromBin(LPBYTE bytes, int count, LPSTR text);
// Bytes of hex text (either case); FALSE on a character that is not a hex digit.
BOOL FBinFromHex(LPSTR text, LPBYTE bytes);

// For tests: buffers of the allocator now alive, and whether MAPI is initialised.
long MapiLiveBufferCount();
bool MapiIsInitialized();
// For tests: MAPI back to its state at load (not initialised, nothing open).
void MapiResetForTests();
