// Inside the object model: the automation objects over the simulated Outlook. Every
// member call goes through sim::PlatformCall as "Type.Member" (for instance
// "ContactItem.Save", "Items.Find"), so that the call log sees it and an injected fault
// makes it raise with the fault's code as the exception's scode.
#pragma once
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/DispatchObject.h"
#include "platform/outlookom/OlDispIds.h"
#include "platform/sim/OutlookEdit.h"
#include "platform/sim/OutlookSchema.h"

namespace olom {

// Object-model numbers.
enum OlClass : LONG {
    kClassApplication = 0,
    kClassNameSpace = 1,
    kClassFolder = 2,
    kClassAttachment = 5,
    kClassFolders = 15,
    kClassItems = 16,
    kClassAttachments = 18,
    kClassAppointment = 26,
    kClassUserProperties = 38,
    kClassUserProperty = 39,
    kClassContact = 40,
    kClassMail = 43,
    kClassNote = 44,
    kClassPost = 45,
    kClassDistList = 69,
};

// Indexes of the types in the object model's type library.
enum OlType : UINT {
    kTypeApplication,
    kTypeNameSpace,
    kTypeFolder,
    kTypeFolders,
    kTypeItems,
    kTypeContactItem,
    kTypeAppointmentItem,
    kTypeMailItem,
    kTypeNoteItem,
    kTypeDistListItem,
    kTypePostItem,
    kTypeUserProperties,
    kTypeUserProperty,
    kTypeAttachments,
    kTypeAttachment,
};

extern const ComTypeLibDesc kOutlookTypeLib;

sim::Outlook& O();

// Raises the object model's exception.
[[noreturn]] void Raise(SCODE scode, const char* description);
// The profile Outlook has open; raises when Outlook is not running.
sim::Profile& RunningProfile();
sim::Store& StoreOf(const sim::Bytes& uid);
sim::Folder& FolderOf(const sim::Bytes& storeUid, uint64_t num);

class OlObject : public DispatchObject {
protected:
    OlObject(UINT type, const char* faultName) : DispatchObject(&kOutlookTypeLib, type), m_faultName(faultName) {}

    // The member called, after the platform call (and its fault) for "Type.Member".
    virtual HRESULT Member(DISPID id, DispatchArgs& args, VARIANT& result) = 0;
    // The member that DISPID_VALUE stands for (collections: Item).
    virtual DISPID DefaultMember() const { return DISPID_UNKNOWN; }
    HRESULT InvokeMember(DISPID id, DispatchArgs& args, VARIANT& result) final;

    const char* m_faultName;  // a text that lives as long as the process
};

// New objects (one reference each).
IDispatch* NewApplication();
IDispatch* NewNameSpace();
IDispatch* NewFolder(const sim::Bytes& storeUid, uint64_t num);
IDispatch* NewFolders(const sim::Bytes& storeUid, uint64_t parentNum);  // parentNum 0: the profile's stores
IDispatch* NewItems(const sim::Bytes& storeUid, uint64_t folderNum);
IDispatch* NewItem(std::shared_ptr<sim::ItemEdit> edit);
IDispatch* NewUserProperties(std::shared_ptr<sim::ItemEdit> edit);
IDispatch* NewAttachments(std::shared_ptr<sim::ItemEdit> edit);

// The message class of an item type of Items.Add (null for an unknown type).
const char* ClassOfItemTypeForItems(LONG type);

// The folder an object-model folder stands for; false when it is not one of ours.
bool FolderOfDispatch(IDispatch* folder, sim::Bytes* storeUid, uint64_t* num);

// Hex text of an id and back (raises on text that is not hex).
CString HexOf(const sim::Bytes& b);
sim::Bytes BytesOfHex(const CString& hex);

// An item's field as a VARIANT and back; value kinds follow the schema.
void FieldToVariant(const sim::FieldDef& f, const sim::ItemEdit& edit, VARIANT& out);
// The same, with the edit's stored item looked up already (edit.stored()).
void FieldToVariant(const sim::FieldDef& f, const sim::ItemEdit& edit, const sim::Item* stored, VARIANT& out);
void FieldFromArgs(const sim::FieldDef& f, sim::ItemEdit& edit, DispatchArgs& args);

}  // namespace olom
