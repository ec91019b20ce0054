// Entry ids as hex text, items opened by their hex ids through the registered session,
// entry-id comparison and message moves. Nothing here logs: failures are HRESULTs, and
// HexToBinary throws.
#pragma once
#include "platform/mapi/mapix.h"
#include "platform/mfc/CArray.h"
#include "platform/mfc/CString.h"

// The process-wide session the utilities work on; the registration holds no reference.
void SetMapiSession(IMAPISession* session);
IMAPISession* GetMapiSession();
// The text of the last failure of a message move.
CString GetMapiLastError();

// *count := length / 2 and *bytes := a MAPI buffer (the caller frees it with
// MAPIFreeBuffer) holding the bytes of the hex text. Throws the HRESULT as a LONG when the
// allocation fails or the text is not hex (an odd length included).
HRESULT HexToBinary(const CString& hex, ULONG* count, LPBYTE* bytes);
// Upper-case hex, two characters a byte; empty for no bytes.
void BinaryToHex(ULONG count, LPBYTE bytes, CString& out);

// Opens an item or folder of the store with the hex ids (the store from the open-store
// cache, else opened and cached), as the interface iid (an id of another kind of object
// gives MAPI_E_INTERFACE_NOT_SUPPORTED), or as its own with a null iid.
// MAPI_E_UNCONFIGURED without a registered session.
HRESULT MapiOpenEntryByHexIds(const CString& storeId, const CString& entryId, IUnknown** object, ULONG flags,
                              LPCIID iid);
// The hex of the object's PR_PARENT_ENTRYID (empty when it has none).
HRESULT GetParentEntryIdHex(const CString& storeId, const CString& entryId, CString& out);

// *same: the ids are equal byte for byte, else the registered session's CompareEntryIDs
// says they name one object. MAPI_E_UNCONFIGURED without a session (for unequal bytes).
HRESULT CompareEntryIds(ULONG count1, LPBYTE* id1, ULONG count2, LPBYTE* id2, BOOL* same);
HRESULT CompareEntryIdToHex(ULONG count, LPBYTE* id, const CString& hex, BOOL* same);
HRESULT CompareHexEntryIds(const CString& hex1, const CString& hex2, BOOL* same);
// Two non-empty hex ids that are equal or name one object (an empty one names nothing).
BOOL IsSameHexEntryId(const CString& hex1, const CString& hex2);

// Makes sure the store with that hex id is in the open-store cache (opened with the
// registered session when it is not). 0 for an empty id; else the HRESULT, and *context
// 0x4011 when the store could not be opened, 0x4007 when its PR_STORE_ENTRYID could not
// be read.
HRESULT MapiCacheStore(const CString& storeId, DWORD* context);

// Moves messages between folders given by hex ids.
HRESULT MapiMoveMessage(const CString& messageId, const CString& fromStoreId, const CString& fromFolderId,
                        const CString& toStoreId, const CString& toFolderId);
HRESULT MapiMoveMessages(const CStringArray& messageIds, const CString& fromStoreId, const CString& fromFolderId,
                         const CString& toStoreId, const CString& toFolderId);

// For unit tests: no session, no last error, an empty store cache.
void ResetMapiUtilsForTests();
