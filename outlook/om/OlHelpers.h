// Helpers over Outlook's automation objects: a folder's path, the ids and name of the
// folder holding an item, property access by member name, and an object's type name and
// interface GUID.
#pragma once
#include "platform/com/dispatch.h"
#include "platform/mfc/COleDispatchDriver.h"
#include "platform/mfc/CString.h"

// "\" and the Name of each folder from the top of the folder's store down to the folder.
// 0, or 1 when an exception interrupted the walk (path holds what was built so far).
int GetFolderPath(COleDispatchDriver& folder, CString& path);
// The EntryID and StoreID of the item's Parent folder. 0, or 0x1281 after an exception
// (the outputs hold what was read before it).
int GetItemFolderIds(COleDispatchDriver& item, CString& entryId, CString& storeId);
// The Name of the item's Parent folder; 0 or 0x1281 as above.
int GetItemFolderName(COleDispatchDriver& item, CString& name);

// The name of the object's type in its type library; "Object" when it cannot be had.
CString GetDispatchTypeName(COleDispatchDriver& object);
HRESULT GetDispIdOfName(COleDispatchDriver& object, LPCOLESTR name, DISPID* id);
// Reads or writes a property named by its member name.
HRESULT GetPropertyByName(COleDispatchDriver& object, LPCOLESTR name, VARIANT* value);
HRESULT PutPropertyByName(COleDispatchDriver& object, LPCOLESTR name, const VARIANT* value);
HRESULT GetDispatchGuid(COleDispatchDriver& object, GUID* guid);
