// The "Conflicts" and "Archives" folders below the product folder of the mailbox root:
// opened (or made) once per run, and the records and item copies put into their contact
// folders.
#include "engine/BaseConduit.h"
#include "framework/error/CaughtException.h"
#include "framework/error/ResultCodes.h"
#include "framework/gmodel/GRecord.h"
#include "framework/message/LoadMessage.h"
#include "outlook/convert/BaseOLLinkConv.h"
#include "platform/mfc/CException.h"
#include "platform/mfc/COleVariant.h"
#include "platform/outlookom/OlWrappers.h"
#include "resources/ConduitStrings.h"

namespace {

constexpr const char* kProductFolder = "Quillon";
constexpr LONG kInboxFolder = 6;
// Type handed to Folders.Add for the outer folder, whose container class OpenProductSubfolder
// clears afterwards.
constexpr LONG kPlainFolderType = 12;
constexpr LONG kContactFolderType = 10;
// Both the recorded error and the return value of CopyItemToFolder when an Outlook call raises.
constexpr DWORD kCopyFailed = 0x8024;

// The subfolder of that name; null when there is none (the lookup raises).
LPDISPATCH FindSubfolder(MAPIFolder& parent, const CString& name) {
    try {
        _Folders folders(parent.GetFolders());
        // The returned pointer carries a reference that the caller must take over; the callers
        // here do so by wrapping or attaching it.
        return folders.Item(COleVariant(name));
    } catch (CException* e) {
        // MFC exceptions caught by pointer must be deleted by the handler. Whatever the lookup
        // raises ends as null, and the caller then goes on to its next name or creates the folder.
        e->Delete();
    } catch (...) {
    }
    return nullptr;
}

// Nothing is caught here, so a failed creation reaches the handler in OpenProductSubfolder.
LPDISPATCH AddSubfolder(MAPIFolder& parent, const CString& name, LONG type) {
    _Folders folders(parent.GetFolders());
    return folders.Add(name, COleVariant(type));
}

// Opens (or makes) the folder named by messageId in the product folder and its contact
// folder, unless items already holds the contact folder's items.
DWORD OpenProductSubfolder(BaseConduit& c, UINT messageId, COleDispatchDriver& parentOut,
                           COleDispatchDriver& folderOut, COleDispatchDriver& itemsOut) {
    // The items driver is the last of the three outputs to be set, so it marks a completed
    // opening. A failed attempt leaves it null, and the next call starts over.
    if (itemsOut.m_lpDispatch) return 0;
    try {
        // FALSE leaves the reference with m_olNameSpace; the local wrapper must not release it.
        _NameSpace ns(c.m_olNameSpace.m_lpDispatch, FALSE);
        MAPIFolder inbox(ns.GetDefaultFolder(kInboxFolder));
        // The mailbox root is reached as the parent of the default Inbox. The product folder must
        // already exist below it: it is not created here, and a failed lookup ends in the handler
        // below.
        MAPIFolder root(inbox.GetParent());
        _Folders top(root.GetFolders());
        MAPIFolder product(top.Item(COleVariant(CString(kProductFolder))));
        if (DWORD rc = c.CheckFolderOffline(product); rc != 0) {
            c.m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return rc;
        }

        const CString folderName = LoadMessage(messageId);
        MAPIFolder parent(FindSubfolder(product, folderName));
        if (!parent.m_lpDispatch) parent.AttachDispatch(AddSubfolder(product, folderName, kPlainFolderType));
        if (DWORD rc = c.CheckFolderOffline(parent); rc != 0) {
            c.m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return rc;
        }
        // Runs for a folder that was found as well as for a new one, so the class is cleared at
        // each opening.
        if (HRESULT hr = c.ClearFolderContainerClass(c.m_strDefaultStoreId, parent.GetEntryID()); hr != 0) {
            c.m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return static_cast<DWORD>(hr);
        }

        // The contact folder; one named "Contacts" (an older layout) is adopted.
        const CString contactsName = product.GetName() + " " + LoadMessage(IDS_CONTACTS) + " " + folderName;
        // With a product folder named Quillon and the texts Contacts and Conflicts, the name is
        // "Quillon Contacts Conflicts". Two of the parts come from LoadMessage, so a change to
        // those texts changes which folder is looked for.
        MAPIFolder contacts(FindSubfolder(parent, contactsName));
        if (!contacts.m_lpDispatch) {
            contacts.AttachDispatch(FindSubfolder(parent, LoadMessage(IDS_CONTACTS)));
            if (!contacts.m_lpDispatch) contacts.AttachDispatch(AddSubfolder(parent, contactsName, kContactFolderType));
            // Gives an adopted folder the full name, so that the next run finds it at the first
            // lookup. A folder just created already has this name.
            contacts.SetName(contactsName);
        }
        if (DWORD rc = c.CheckFolderOffline(contacts); rc != 0) {
            c.m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return rc;
        }
        // Fetched before anything is handed over: contacts loses its pointer in the detach below,
        // and if this call raises, the outputs are still untouched.
        LPDISPATCH items = contacts.GetItems();
        // Detaching moves the reference to the caller's driver; otherwise the local wrapper would
        // release it on return.
        parentOut.AttachDispatch(parent.DetachDispatch());
        folderOut.AttachDispatch(contacts.DetachDispatch());
        itemsOut.AttachDispatch(items);
        return 0;
    } catch (...) {
        return kdAddCaughtException(c.m_errors, kdResultOutlookOperation, IDS_FAILED_OPENING_CONFLICTS_FOLDER,
                                    kdModuleBaseConduit, __LINE__);
    }
}

// A new item in items holding the record, not linked to it.
DWORD AddRecordToFolderItems(BaseConduit& c, GRecord* record, COleDispatchDriver& folder, COleDispatchDriver& items) {
    // The folder and items must have been opened by the matching Open method beforehand, as
    // nothing here opens them.
    COleDispatchDriver item;
    if (DWORD rc = c.NewOutlookItem(folder, items, item); rc != 0) {
        c.m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return rc;
    }
    // The flag is set only around the conversion and is cleared before rc is examined, so a
    // returned error does not leave it on for the next item.
    c.m_bNewItem = TRUE;
    DWORD rc = c.m_pConverter->ConvertToOutlook(record, item, FALSE);
    c.m_bNewItem = FALSE;
    if (rc != 0) c.m_errors.AddContext(kdModuleBaseConduit, __LINE__);
    return rc;
}

// A copy of the item of the current store moved into folder.
DWORD CopyItemToFolder(BaseConduit& c, const CString& entryId, COleDispatchDriver& folder) {
    COleDispatchDriver item;
    if (DWORD rc = c.GetOutlookItem(entryId, c.m_szStoreID, item); rc != 0) {
        c.m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return rc;
    }
    try {
        _ContactItem source(item.m_lpDispatch, FALSE);
        // Copying first keeps the original in its own folder, since the move acts on the
        // duplicate. The id that the move yields is dropped because no link to the copy is kept.
        COleDispatchDriver copy(source.Copy());
        CString copyId;
        if (DWORD rc = c.MoveItemToFolder(copy, folder, copyId); rc != 0) {
            c.m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return rc;
        }
        return 0;
    } catch (...) {
        kdAddCaughtException(c.m_errors, kCopyFailed, IDS_OUTLOOK_COM_ERROR, kdModuleBaseConduit, __LINE__);
        return kCopyFailed;
    }
}

}  // namespace

// Must succeed before AddRecordToConflicts or CopyItemToConflicts is called, because both use the
// members filled here. OpenArchivesFolder does the same for the archive pair, with members of its
// own.
DWORD BaseConduit::OpenConflictsFolder() {
    return OpenProductSubfolder(*this, IDS_CONFLICTS, m_olConflictsParent, m_olConflictsFolder, m_olConflictsItems);
}

DWORD BaseConduit::OpenArchivesFolder() {
    return OpenProductSubfolder(*this, IDS_ARCHIVES, m_olArchivesParent, m_olArchivesFolder, m_olArchivesItems);
}

DWORD BaseConduit::AddRecordToConflicts(GRecord* record) {
    return AddRecordToFolderItems(*this, record, m_olConflictsFolder, m_olConflictsItems);
}

DWORD BaseConduit::AddRecordToArchives(GRecord* record) {
    return AddRecordToFolderItems(*this, record, m_olArchivesFolder, m_olArchivesItems);
}

DWORD BaseConduit::CopyItemToConflicts(const CString& entryId) {
    return CopyItemToFolder(*this, entryId, m_olConflictsFolder);
}

DWORD BaseConduit::CopyItemToArchives(const CString& entryId) {
    return CopyItemToFolder(*this, entryId, m_olArchivesFolder);
}
