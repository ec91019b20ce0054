// Typed dispatch drivers of the object model: each member calls the object by its DISPID
// (oldisp::). Getters of objects return a new reference that the caller owns (attach it
// to a driver); optional arguments are VARIANTs (VT_ERROR DISP_E_PARAMNOTFOUND for none).
#pragma once
#include "platform/mfc/COleDispatchDriver.h"
#include "platform/outlookom/OlDispIds.h"

// The calls the drivers share.
class OlDriver : public COleDispatchDriver {
public:
    // Makes a driver with no object, to be attached later. No member may be called before that.
    OlDriver() = default;
    // With autoRelease TRUE the driver takes over the caller's reference and releases it when it
    // is destroyed or detached from the object. Pass FALSE for a pointer that someone else keeps,
    // or it is released twice.
    explicit OlDriver(LPDISPATCH object, BOOL autoRelease = TRUE) : COleDispatchDriver(object, autoRelease) {}

    // Each of these three calls returns a further reference, even when the object behind it is one
    // the caller already holds. Discarding the pointer leaks it.
    LPDISPATCH GetApplication() const { return GetDisp(oldisp::Application); }
    LPDISPATCH GetSession() const { return GetDisp(oldisp::Session); }
    // What the parent is depends on the object: for UserProperties and also for a single
    // UserProperty it is the item, not the collection.
    LPDISPATCH GetParent() const { return GetDisp(oldisp::Parent); }
    // The object-model number of the class, for telling objects apart before choosing a driver: 40
    // is a contact, 26 an appointment, 69 a distribution list. A folder can hold several kinds, so
    // check this before wrapping an item as _ContactItem.
    LONG GetClass() const { return GetLong(oldisp::Class); }

protected:
    // The helpers from here on are protected, so users of a driver see only named members. Each
    // fixes one variant type, and the DISPID must belong to a property of that type on the object
    // attached.
    CString GetText(DISPID id) const;
    LONG GetLong(DISPID id) const;
    BOOL GetBool(DISPID id) const;
    DATE GetDate(DISPID id) const;
    LPDISPATCH GetDisp(DISPID id) const;
    void PutText(DISPID id, LPCTSTR value);
    void PutLong(DISPID id, LONG value);
    void PutBool(DISPID id, BOOL value);
    void PutDate(DISPID id, DATE value);
    // For members without arguments whose result is of no interest; MethodDisp is the form that
    // hands back an object.
    void Method(DISPID id);
    LPDISPATCH MethodDisp(DISPID id);
    // A collection's Item of an index or a name.
    LPDISPATCH ItemOf(const VARIANT& index);
};

// The root of the model and the usual starting point: attach the application object, ask it for
// the name space, and reach folders and items from there. Objects obtained from it have their own
// references, so they are held by their own drivers.
class _Application : public OlDriver {
public:
    _Application() = default;
    explicit _Application(LPDISPATCH object, BOOL autoRelease = TRUE) : OlDriver(object, autoRelease) {}
    // Outlook knows a single type of name space, "MAPI"; that is the text to pass.
    LPDISPATCH GetNamespace(LPCTSTR type);
    // Text made of numbers with dots, so compare the parsed parts: as text, "9.0" would sort after
    // "10.0".
    CString GetVersion() const { return GetText(oldisp::Version); }
    CString GetName() const { return GetText(oldisp::Name); }
    // The new item exists only in memory until its Save is called. The pointer should go into the
    // driver that fits itemType, since the drivers do not check what they are given.
    LPDISPATCH CreateItem(LONG itemType);
};

// The session with the open profile. It leads to folders in three ways: down the tree from
// GetFolders, by role with GetDefaultFolder, or straight to a known one with GetFolderFromID.
class _NameSpace : public OlDriver {
public:
    _NameSpace() = default;
    explicit _NameSpace(LPDISPATCH object, BOOL autoRelease = TRUE) : OlDriver(object, autoRelease) {}
    CString GetType() const { return GetText(oldisp::Type); }
    // The top level of the tree: its entries are the root folders of the stores, so the folders a
    // user works with start one level below.
    LPDISPATCH GetFolders() const { return GetDisp(oldisp::Folders); }
    BOOL GetOffline() const { return GetBool(oldisp::Offline); }
    // Takes the object model's number for a role, such as contacts or calendar, and so works
    // whatever the folder is called in the user's language.
    LPDISPATCH GetDefaultFolder(LONG folderType);
    // The id is the hex text that GetEntryID returns, two digits for each byte. The store id names
    // the store to look in and may be left out as an optional argument.
    LPDISPATCH GetItemFromID(LPCTSTR entryIdItem, const VARIANT& entryIdStore);
    // The counterpart for folders: keep both GetEntryID and GetStoreID of a folder and pass them
    // here to open it again later.
    LPDISPATCH GetFolderFromID(LPCTSTR entryIdFolder, const VARIANT& entryIdStore);
    void Logoff() { Method(oldisp::Logoff); }
};

// One folder, with two separate collections below it: GetFolders for the subfolders and GetItems
// for the contents. Neither count includes the other.
class MAPIFolder : public OlDriver {
public:
    MAPIFolder() = default;
    explicit MAPIFolder(LPDISPATCH object, BOOL autoRelease = TRUE) : OlDriver(object, autoRelease) {}
    CString GetName() const { return GetText(oldisp::Name); }
    // Renames the folder. The entry id, not the name, is what to keep for finding it again.
    void SetName(LPCTSTR value) { PutText(oldisp::Name, value); }
    // Identifies the folder within its store, so it is best kept together with the store id that
    // follows.
    CString GetEntryID() const { return GetText(oldisp::EntryID); }
    CString GetStoreID() const { return GetText(oldisp::StoreID); }
    LPDISPATCH GetFolders() const { return GetDisp(oldisp::Folders); }
    // Each call returns a new collection object. Keep one driver for a whole loop or search:
    // sorting and the position of GetNext belong to the collection object, not to the folder.
    LPDISPATCH GetItems() const { return GetDisp(oldisp::Items); }
    // The message class and the item type describe what the folder creates by default. They do not
    // promise that its present contents are all of that kind.
    CString GetDefaultMessageClass() const { return GetText(oldisp::DefaultMessageClass); }
    LONG GetDefaultItemType() const { return GetLong(oldisp::DefaultItemType); }
    CString GetDescription() const { return GetText(oldisp::Description); }
    LONG GetUnReadItemCount() const { return GetLong(oldisp::UnReadItemCount); }
    // Uses a DISPID of its own, FolderDelete, where items and user properties use Delete. The
    // numbers are not interchangeable between drivers.
    void Delete() { Method(oldisp::FolderDelete); }
};

// The subfolders of a folder, or the stores when taken from the name space. They can be walked by
// index from 1 to GetCount, or with GetFirst and GetNext until null comes back.
class _Folders : public OlDriver {
public:
    _Folders() = default;
    explicit _Folders(LPDISPATCH object, BOOL autoRelease = TRUE) : OlDriver(object, autoRelease) {}
    LONG GetCount() const { return GetLong(oldisp::Count); }
    // The VARIANT decides the lookup: a number is a position and a text is a folder name.
    LPDISPATCH Item(const VARIANT& index) { return ItemOf(index); }
    // The type is optional; when it is left out, the new folder takes the kind of its parent. The
    // result is the new folder.
    LPDISPATCH Add(LPCTSTR name, const VARIANT& type);
    // Deletes the folder at that position, not just its entry in the collection. The folders after
    // it move down by one.
    void Remove(LONG index);
    // These four share one position kept in the object behind the driver, so a loop must stay on
    // the same driver: GetNext on a freshly fetched collection does not continue the loop of
    // another.
    LPDISPATCH GetFirst() { return MethodDisp(oldisp::GetFirst); }
    LPDISPATCH GetNext() { return MethodDisp(oldisp::GetNext); }
    LPDISPATCH GetLast() { return MethodDisp(oldisp::GetLast); }
    LPDISPATCH GetPrevious() { return MethodDisp(oldisp::GetPrevious); }
};

// The items of a folder, or the part of them that Restrict selected. The collection object has
// state: the sort order, the place of the GetFirst family and the last search of Find all live in
// it, so calls that build on one another must go through the same driver.
class _Items : public OlDriver {
public:
    _Items() = default;
    explicit _Items(LPDISPATCH object, BOOL autoRelease = TRUE) : OlDriver(object, autoRelease) {}
    LONG GetCount() const { return GetLong(oldisp::Count); }
    // Returns an item of whatever kind is stored at that place. Read GetClass through a plain
    // OlDriver first if the folder may be mixed.
    LPDISPATCH Item(const VARIANT& index) { return ItemOf(index); }
    // Creates an item meant for this folder, whereas CreateItem of the application creates one for
    // the default folder of its type. It must still be saved.
    LPDISPATCH Add(const VARIANT& type);
    // Gives the first match or null, so test the pointer before calling through a driver. The
    // filter is text in Outlook's own syntax, for instance [LastName] = 'Smith'; a quote inside
    // the value has to be escaped.
    LPDISPATCH Find(LPCTSTR filter);
    // Goes on with the filter of the last Find on this same object and ends with null.
    LPDISPATCH FindNext() { return MethodDisp(oldisp::FindNext); }
    // Returns a new collection with the matches and leaves this one as it was. It suits a walk
    // over many matches, where Find suits a single one.
    LPDISPATCH Restrict(LPCTSTR filter);
    // Orders this collection object only; the folder itself and collections fetched later are not
    // affected. Call it before GetFirst, and give the property name in brackets or plain.
    void Sort(LPCTSTR property, const VARIANT& descending);
    LPDISPATCH GetFirst() { return MethodDisp(oldisp::GetFirst); }
    LPDISPATCH GetNext() { return MethodDisp(oldisp::GetNext); }
    LPDISPATCH GetLast() { return MethodDisp(oldisp::GetLast); }
    LPDISPATCH GetPrevious() { return MethodDisp(oldisp::GetPrevious); }
    // Deletes the item at that position. The rest move down, so deleting in a rising loop skips
    // entries: after removing 1, the old 2 is the new 1. Count from GetCount down to 1 instead.
    void Remove(LONG index);
    BOOL GetIncludeRecurrences() const { return GetBool(oldisp::IncludeRecurrences); }
    // With TRUE a recurring appointment is expanded into its occurrences. Outlook expects the
    // collection to be sorted by [Start] before this is set, and GetCount is then of no use as a
    // loop limit, since a series may have no end.
    void SetIncludeRecurrences(BOOL value) { PutBool(oldisp::IncludeRecurrences, value); }
};

// What every kind of item has.
class OlItemDriver : public OlDriver {
public:
    OlItemDriver() = default;
    // Base of the contact and appointment drivers, and usable by itself for other kinds such as
    // mail or notes when only the shared members are needed. Setters change the open item; the
    // changes reach the store with Save.
    explicit OlItemDriver(LPDISPATCH object, BOOL autoRelease = TRUE) : OlDriver(object, autoRelease) {}
    // Empty until the item has been saved for the first time, so read it after Save. It can change
    // when the item moves to another store.
    CString GetEntryID() const { return GetText(oldisp::EntryID); }
    // FALSE while the item has changes that Save has not written.
    BOOL GetSaved() const { return GetBool(oldisp::Saved); }
    LONG GetSize() const { return GetLong(oldisp::Size); }
    // User properties work on the same unsaved changes as the setters here, so a value set through
    // them is also lost without Save on this item.
    LPDISPATCH GetUserProperties() const { return GetDisp(oldisp::UserProperties); }
    LPDISPATCH GetAttachments() const { return GetDisp(oldisp::Attachments); }
    // Writes the changes made through this item and through its user properties together.
    void Save() { Method(oldisp::Save); }
    // Removes the item itself. Drivers for it may still be attached, but further calls on its user
    // properties raise MAPI_E_OBJECT_DELETED.
    void Delete() { Method(oldisp::Delete); }
    // Returns the copy as a new object with its own reference; this driver stays with the
    // original. Use Move on the copy to place it elsewhere.
    LPDISPATCH Copy() { return MethodDisp(oldisp::Copy); }
    // The item in its new place is the returned object. Go on with that one, because the old
    // driver may refer to something that is no longer there. The destination pointer is only lent
    // for the call.
    LPDISPATCH Move(LPDISPATCH destinationFolder);
    // With a true value the call returns when the window is closed; without one it returns at
    // once.
    void Display(const VARIANT& modal);
    // The number says what happens to unsaved changes: save them, discard them or ask the user.
    void Close(LONG saveMode);
    CString GetMessageClass() const { return GetText(oldisp::MessageClass); }
    // Setting the class also changes which built-in names UserProperties::Find knows, as it looks
    // them up by the message class.
    void SetMessageClass(LPCTSTR value) { PutText(oldisp::MessageClass, value); }
    CString GetSubject() const { return GetText(oldisp::Subject); }
    void SetSubject(LPCTSTR value) { PutText(oldisp::Subject, value); }
    CString GetBody() const { return GetText(oldisp::Body); }
    void SetBody(LPCTSTR value) { PutText(oldisp::Body, value); }
    CString GetCategories() const { return GetText(oldisp::Categories); }
    // The text is the whole list of categories, so setting it replaces them all. To add one, read
    // the text, append the name with a separator and write it back.
    void SetCategories(LPCTSTR value) { PutText(oldisp::Categories, value); }
    // Sensitivity and importance are numbers from the object model's enumerations, not flags, so
    // compare them for equality.
    LONG GetSensitivity() const { return GetLong(oldisp::Sensitivity); }
    void SetSensitivity(LONG value) { PutLong(oldisp::Sensitivity, value); }
    LONG GetImportance() const { return GetLong(oldisp::Importance); }
    void SetImportance(LONG value) { PutLong(oldisp::Importance, value); }
    // Both times are local and have no setter, because the store keeps them. The modification time
    // moves on with a Save, so compare it only with a value read after the last one.
    DATE GetCreationTime() const { return GetDate(oldisp::CreationTime); }
    DATE GetLastModificationTime() const { return GetDate(oldisp::LastModificationTime); }
    // Free text in spite of its name; any unit or number format is up to whoever writes it.
    CString GetMileage() const { return GetText(oldisp::Mileage); }
    void SetMileage(LPCTSTR value) { PutText(oldisp::Mileage, value); }
    CString GetBillingInformation() const { return GetText(oldisp::BillingInformation); }
    void SetBillingInformation(LPCTSTR value) { PutText(oldisp::BillingInformation, value); }
    CString GetCompanies() const { return GetText(oldisp::Companies); }
    void SetCompanies(LPCTSTR value) { PutText(oldisp::Companies, value); }
    BOOL GetNoAging() const { return GetBool(oldisp::NoAging); }
    // TRUE keeps the item out of automatic archiving.
    void SetNoAging(BOOL value) { PutBool(oldisp::NoAging, value); }
};

// Adds the contact fields to the shared item members. Most are text that can be read and set; the
// dates, gender, mailing choice, journal flag and picture flag are not text. Names with no setter
// are put together by Outlook from other fields or describe its own records, so change the fields
// behind them instead.
class _ContactItem : public OlItemDriver {
public:
    _ContactItem() = default;
    explicit _ContactItem(LPDISPATCH object, BOOL autoRelease = TRUE) : OlItemDriver(object, autoRelease) {}
    // The path must be readable by Outlook itself, so give a full path and not one relative to the
    // caller's directory. GetHasPicture tells whether a picture is present.
    void AddPicture(LPCTSTR path);
    void RemovePicture() { Method(oldisp::RemovePicture); }
    CString GetAccount() const { return GetText(oldisp::Account); }
    void SetAccount(LPCTSTR value) { PutText(oldisp::Account, value); }
    // A contact without the date does not return zero: Outlook marks "no date" with January 1,
    // 4501. Test for that value before showing it, and set it to clear the field. The same goes
    // for the birthday.
    DATE GetAnniversary() const { return GetDate(oldisp::Anniversary); }
    void SetAnniversary(DATE value) { PutDate(oldisp::Anniversary, value); }
    CString GetAssistantName() const { return GetText(oldisp::AssistantName); }
    void SetAssistantName(LPCTSTR value) { PutText(oldisp::AssistantName, value); }
    CString GetAssistantTelephoneNumber() const { return GetText(oldisp::AssistantTelephoneNumber); }
    void SetAssistantTelephoneNumber(LPCTSTR value) { PutText(oldisp::AssistantTelephoneNumber, value); }
    DATE GetBirthday() const { return GetDate(oldisp::Birthday); }
    void SetBirthday(DATE value) { PutDate(oldisp::Birthday, value); }
    CString GetBusiness2TelephoneNumber() const { return GetText(oldisp::Business2TelephoneNumber); }
    void SetBusiness2TelephoneNumber(LPCTSTR value) { PutText(oldisp::Business2TelephoneNumber, value); }
    // The address as one block of text, with its parts in the members after it. Outlook derives
    // each from the other: setting the block splits it into parts, and setting a part rebuilds the
    // block. Set one or the other; writing both makes the last write win.
    CString GetBusinessAddress() const { return GetText(oldisp::BusinessAddress); }
    void SetBusinessAddress(LPCTSTR value) { PutText(oldisp::BusinessAddress, value); }
    CString GetBusinessAddressCity() const { return GetText(oldisp::BusinessAddressCity); }
    void SetBusinessAddressCity(LPCTSTR value) { PutText(oldisp::BusinessAddressCity, value); }
    CString GetBusinessAddressCountry() const { return GetText(oldisp::BusinessAddressCountry); }
    void SetBusinessAddressCountry(LPCTSTR value) { PutText(oldisp::BusinessAddressCountry, value); }
    CString GetBusinessAddressPostalCode() const { return GetText(oldisp::BusinessAddressPostalCode); }
    void SetBusinessAddressPostalCode(LPCTSTR value) { PutText(oldisp::BusinessAddressPostalCode, value); }
    CString GetBusinessAddressPostOfficeBox() const { return GetText(oldisp::BusinessAddressPostOfficeBox); }
    void SetBusinessAddressPostOfficeBox(LPCTSTR value) { PutText(oldisp::BusinessAddressPostOfficeBox, value); }
    CString GetBusinessAddressState() const { return GetText(oldisp::BusinessAddressState); }
    void SetBusinessAddressState(LPCTSTR value) { PutText(oldisp::BusinessAddressState, value); }
    CString GetBusinessAddressStreet() const { return GetText(oldisp::BusinessAddressStreet); }
    void SetBusinessAddressStreet(LPCTSTR value) { PutText(oldisp::BusinessAddressStreet, value); }
    CString GetBusinessFaxNumber() const { return GetText(oldisp::BusinessFaxNumber); }
    void SetBusinessFaxNumber(LPCTSTR value) { PutText(oldisp::BusinessFaxNumber, value); }
    CString GetBusinessHomePage() const { return GetText(oldisp::BusinessHomePage); }
    void SetBusinessHomePage(LPCTSTR value) { PutText(oldisp::BusinessHomePage, value); }
    CString GetBusinessTelephoneNumber() const { return GetText(oldisp::BusinessTelephoneNumber); }
    void SetBusinessTelephoneNumber(LPCTSTR value) { PutText(oldisp::BusinessTelephoneNumber, value); }
    CString GetCallbackTelephoneNumber() const { return GetText(oldisp::CallbackTelephoneNumber); }
    void SetCallbackTelephoneNumber(LPCTSTR value) { PutText(oldisp::CallbackTelephoneNumber, value); }
    CString GetCarTelephoneNumber() const { return GetText(oldisp::CarTelephoneNumber); }
    void SetCarTelephoneNumber(LPCTSTR value) { PutText(oldisp::CarTelephoneNumber, value); }
    CString GetChildren() const { return GetText(oldisp::Children); }
    void SetChildren(LPCTSTR value) { PutText(oldisp::Children, value); }
    // The three Company forms without a setter combine the company with the name. To alter them,
    // set the company name or the parts of the person's name.
    CString GetCompanyAndFullName() const { return GetText(oldisp::CompanyAndFullName); }
    CString GetCompanyLastFirstNoSpace() const { return GetText(oldisp::CompanyLastFirstNoSpace); }
    CString GetCompanyLastFirstSpaceOnly() const { return GetText(oldisp::CompanyLastFirstSpaceOnly); }
    CString GetCompanyMainTelephoneNumber() const { return GetText(oldisp::CompanyMainTelephoneNumber); }
    void SetCompanyMainTelephoneNumber(LPCTSTR value) { PutText(oldisp::CompanyMainTelephoneNumber, value); }
    CString GetCompanyName() const { return GetText(oldisp::CompanyName); }
    void SetCompanyName(LPCTSTR value) { PutText(oldisp::CompanyName, value); }
    CString GetComputerNetworkName() const { return GetText(oldisp::ComputerNetworkName); }
    void SetComputerNetworkName(LPCTSTR value) { PutText(oldisp::ComputerNetworkName, value); }
    CString GetCustomerID() const { return GetText(oldisp::CustomerID); }
    void SetCustomerID(LPCTSTR value) { PutText(oldisp::CustomerID, value); }
    CString GetDepartment() const { return GetText(oldisp::Department); }
    void SetDepartment(LPCTSTR value) { PutText(oldisp::Department, value); }
    // First of three sets of address, address type and display name, numbered 1 to 3. The sets are
    // independent, so an empty first one does not mean that the others are empty.
    CString GetEmail1Address() const { return GetText(oldisp::Email1Address); }
    void SetEmail1Address(LPCTSTR value) { PutText(oldisp::Email1Address, value); }
    // Tells how to read the address: with "SMTP" it is an internet address, while "EX" marks an
    // Exchange directory name that cannot be used as one.
    CString GetEmail1AddressType() const { return GetText(oldisp::Email1AddressType); }
    void SetEmail1AddressType(LPCTSTR value) { PutText(oldisp::Email1AddressType, value); }
    // Outlook may build this text again when the address is set, so set the address first and the
    // display name after it.
    CString GetEmail1DisplayName() const { return GetText(oldisp::Email1DisplayName); }
    void SetEmail1DisplayName(LPCTSTR value) { PutText(oldisp::Email1DisplayName, value); }
    // No setter here or for the other two sets: Outlook makes the id from the address fields.
    CString GetEmail1EntryID() const { return GetText(oldisp::Email1EntryID); }
    CString GetEmail2Address() const { return GetText(oldisp::Email2Address); }
    void SetEmail2Address(LPCTSTR value) { PutText(oldisp::Email2Address, value); }
    CString GetEmail2AddressType() const { return GetText(oldisp::Email2AddressType); }
    void SetEmail2AddressType(LPCTSTR value) { PutText(oldisp::Email2AddressType, value); }
    CString GetEmail2DisplayName() const { return GetText(oldisp::Email2DisplayName); }
    void SetEmail2DisplayName(LPCTSTR value) { PutText(oldisp::Email2DisplayName, value); }
    CString GetEmail2EntryID() const { return GetText(oldisp::Email2EntryID); }
    CString GetEmail3Address() const { return GetText(oldisp::Email3Address); }
    void SetEmail3Address(LPCTSTR value) { PutText(oldisp::Email3Address, value); }
    CString GetEmail3AddressType() const { return GetText(oldisp::Email3AddressType); }
    void SetEmail3AddressType(LPCTSTR value) { PutText(oldisp::Email3AddressType, value); }
    CString GetEmail3DisplayName() const { return GetText(oldisp::Email3DisplayName); }
    void SetEmail3DisplayName(LPCTSTR value) { PutText(oldisp::Email3DisplayName, value); }
    CString GetEmail3EntryID() const { return GetText(oldisp::Email3EntryID); }
    // The text under which the contact is listed and sorted. It is a field of its own, so it can
    // differ from the full name.
    CString GetFileAs() const { return GetText(oldisp::FileAs); }
    void SetFileAs(LPCTSTR value) { PutText(oldisp::FileAs, value); }
    CString GetFirstName() const { return GetText(oldisp::FirstName); }
    void SetFirstName(LPCTSTR value) { PutText(oldisp::FirstName, value); }
    CString GetFTPSite() const { return GetText(oldisp::FTPSite); }
    void SetFTPSite(LPCTSTR value) { PutText(oldisp::FTPSite, value); }
    CString GetFullName() const { return GetText(oldisp::FullName); }
    // Outlook splits this text into title, first, middle and last name and suffix. When the parts
    // are already known, set them directly, so that a name such as "Mary Ann Lee" is not split in
    // an unwanted way.
    void SetFullName(LPCTSTR value) { PutText(oldisp::FullName, value); }
    CString GetFullNameAndCompany() const { return GetText(oldisp::FullNameAndCompany); }
    // A number from an enumeration that includes a value for "unspecified", so it has more than
    // two answers.
    LONG GetGender() const { return GetLong(oldisp::Gender); }
    void SetGender(LONG value) { PutLong(oldisp::Gender, value); }
    CString GetGovernmentIDNumber() const { return GetText(oldisp::GovernmentIDNumber); }
    void SetGovernmentIDNumber(LPCTSTR value) { PutText(oldisp::GovernmentIDNumber, value); }
    // Read only: AddPicture and RemovePicture change it.
    BOOL GetHasPicture() const { return GetBool(oldisp::HasPicture); }
    CString GetHobby() const { return GetText(oldisp::Hobby); }
    void SetHobby(LPCTSTR value) { PutText(oldisp::Hobby, value); }
    CString GetHome2TelephoneNumber() const { return GetText(oldisp::Home2TelephoneNumber); }
    void SetHome2TelephoneNumber(LPCTSTR value) { PutText(oldisp::Home2TelephoneNumber, value); }
    // Home block and parts, tied together in the same way as the business address.
    CString GetHomeAddress() const { return GetText(oldisp::HomeAddress); }
    void SetHomeAddress(LPCTSTR value) { PutText(oldisp::HomeAddress, value); }
    CString GetHomeAddressCity() const { return GetText(oldisp::HomeAddressCity); }
    void SetHomeAddressCity(LPCTSTR value) { PutText(oldisp::HomeAddressCity, value); }
    CString GetHomeAddressCountry() const { return GetText(oldisp::HomeAddressCountry); }
    void SetHomeAddressCountry(LPCTSTR value) { PutText(oldisp::HomeAddressCountry, value); }
    CString GetHomeAddressPostalCode() const { return GetText(oldisp::HomeAddressPostalCode); }
    void SetHomeAddressPostalCode(LPCTSTR value) { PutText(oldisp::HomeAddressPostalCode, value); }
    CString GetHomeAddressPostOfficeBox() const { return GetText(oldisp::HomeAddressPostOfficeBox); }
    void SetHomeAddressPostOfficeBox(LPCTSTR value) { PutText(oldisp::HomeAddressPostOfficeBox, value); }
    CString GetHomeAddressState() const { return GetText(oldisp::HomeAddressState); }
    void SetHomeAddressState(LPCTSTR value) { PutText(oldisp::HomeAddressState, value); }
    CString GetHomeAddressStreet() const { return GetText(oldisp::HomeAddressStreet); }
    void SetHomeAddressStreet(LPCTSTR value) { PutText(oldisp::HomeAddressStreet, value); }
    CString GetHomeFaxNumber() const { return GetText(oldisp::HomeFaxNumber); }
    void SetHomeFaxNumber(LPCTSTR value) { PutText(oldisp::HomeFaxNumber, value); }
    CString GetHomeTelephoneNumber() const { return GetText(oldisp::HomeTelephoneNumber); }
    void SetHomeTelephoneNumber(LPCTSTR value) { PutText(oldisp::HomeTelephoneNumber, value); }
    CString GetIMAddress() const { return GetText(oldisp::IMAddress); }
    void SetIMAddress(LPCTSTR value) { PutText(oldisp::IMAddress, value); }
    CString GetInitials() const { return GetText(oldisp::Initials); }
    void SetInitials(LPCTSTR value) { PutText(oldisp::Initials, value); }
    CString GetInternetFreeBusyAddress() const { return GetText(oldisp::InternetFreeBusyAddress); }
    void SetInternetFreeBusyAddress(LPCTSTR value) { PutText(oldisp::InternetFreeBusyAddress, value); }
    CString GetISDNNumber() const { return GetText(oldisp::ISDNNumber); }
    void SetISDNNumber(LPCTSTR value) { PutText(oldisp::ISDNNumber, value); }
    CString GetJobTitle() const { return GetText(oldisp::JobTitle); }
    void SetJobTitle(LPCTSTR value) { PutText(oldisp::JobTitle, value); }
    BOOL GetJournal() const { return GetBool(oldisp::Journal); }
    // TRUE has Outlook record dealings with this contact in its journal.
    void SetJournal(BOOL value) { PutBool(oldisp::Journal, value); }
    CString GetLanguage() const { return GetText(oldisp::Language); }
    void SetLanguage(LPCTSTR value) { PutText(oldisp::Language, value); }
    // These ready-made orders of the name differ in spacing, suffix and company, and none has a
    // setter. They follow the name parts, so read them again after changing a part.
    CString GetLastFirstAndSuffix() const { return GetText(oldisp::LastFirstAndSuffix); }
    CString GetLastFirstNoSpace() const { return GetText(oldisp::LastFirstNoSpace); }
    CString GetLastFirstNoSpaceAndSuffix() const { return GetText(oldisp::LastFirstNoSpaceAndSuffix); }
    CString GetLastFirstNoSpaceCompany() const { return GetText(oldisp::LastFirstNoSpaceCompany); }
    CString GetLastFirstSpaceOnly() const { return GetText(oldisp::LastFirstSpaceOnly); }
    CString GetLastFirstSpaceOnlyCompany() const { return GetText(oldisp::LastFirstSpaceOnlyCompany); }
    CString GetLastName() const { return GetText(oldisp::LastName); }
    void SetLastName(LPCTSTR value) { PutText(oldisp::LastName, value); }
    CString GetLastNameAndFirstName() const { return GetText(oldisp::LastNameAndFirstName); }
    // Not a fourth address but a view of the business, home or other one, as
    // SelectedMailingAddress chooses. Copying a contact field by field should copy the three
    // addresses and the choice, and can leave these members out.
    CString GetMailingAddress() const { return GetText(oldisp::MailingAddress); }
    void SetMailingAddress(LPCTSTR value) { PutText(oldisp::MailingAddress, value); }
    CString GetMailingAddressCity() const { return GetText(oldisp::MailingAddressCity); }
    void SetMailingAddressCity(LPCTSTR value) { PutText(oldisp::MailingAddressCity, value); }
    CString GetMailingAddressCountry() const { return GetText(oldisp::MailingAddressCountry); }
    void SetMailingAddressCountry(LPCTSTR value) { PutText(oldisp::MailingAddressCountry, value); }
    CString GetMailingAddressPostalCode() const { return GetText(oldisp::MailingAddressPostalCode); }
    void SetMailingAddressPostalCode(LPCTSTR value) { PutText(oldisp::MailingAddressPostalCode, value); }
    CString GetMailingAddressPostOfficeBox() const { return GetText(oldisp::MailingAddressPostOfficeBox); }
    void SetMailingAddressPostOfficeBox(LPCTSTR value) { PutText(oldisp::MailingAddressPostOfficeBox, value); }
    CString GetMailingAddressState() const { return GetText(oldisp::MailingAddressState); }
    void SetMailingAddressState(LPCTSTR value) { PutText(oldisp::MailingAddressState, value); }
    CString GetMailingAddressStreet() const { return GetText(oldisp::MailingAddressStreet); }
    void SetMailingAddressStreet(LPCTSTR value) { PutText(oldisp::MailingAddressStreet, value); }
    CString GetManagerName() const { return GetText(oldisp::ManagerName); }
    void SetManagerName(LPCTSTR value) { PutText(oldisp::ManagerName, value); }
    CString GetMiddleName() const { return GetText(oldisp::MiddleName); }
    void SetMiddleName(LPCTSTR value) { PutText(oldisp::MiddleName, value); }
    CString GetMobileTelephoneNumber() const { return GetText(oldisp::MobileTelephoneNumber); }
    void SetMobileTelephoneNumber(LPCTSTR value) { PutText(oldisp::MobileTelephoneNumber, value); }
    CString GetNetMeetingAlias() const { return GetText(oldisp::NetMeetingAlias); }
    void SetNetMeetingAlias(LPCTSTR value) { PutText(oldisp::NetMeetingAlias, value); }
    CString GetNetMeetingServer() const { return GetText(oldisp::NetMeetingServer); }
    void SetNetMeetingServer(LPCTSTR value) { PutText(oldisp::NetMeetingServer, value); }
    CString GetNickName() const { return GetText(oldisp::NickName); }
    void SetNickName(LPCTSTR value) { PutText(oldisp::NickName, value); }
    CString GetOfficeLocation() const { return GetText(oldisp::OfficeLocation); }
    void SetOfficeLocation(LPCTSTR value) { PutText(oldisp::OfficeLocation, value); }
    CString GetOrganizationalIDNumber() const { return GetText(oldisp::OrganizationalIDNumber); }
    void SetOrganizationalIDNumber(LPCTSTR value) { PutText(oldisp::OrganizationalIDNumber, value); }
    // The third stored address, beside business and home, with the same block and parts.
    CString GetOtherAddress() const { return GetText(oldisp::OtherAddress); }
    void SetOtherAddress(LPCTSTR value) { PutText(oldisp::OtherAddress, value); }
    CString GetOtherAddressCity() const { return GetText(oldisp::OtherAddressCity); }
    void SetOtherAddressCity(LPCTSTR value) { PutText(oldisp::OtherAddressCity, value); }
    CString GetOtherAddressCountry() const { return GetText(oldisp::OtherAddressCountry); }
    void SetOtherAddressCountry(LPCTSTR value) { PutText(oldisp::OtherAddressCountry, value); }
    CString GetOtherAddressPostalCode() const { return GetText(oldisp::OtherAddressPostalCode); }
    void SetOtherAddressPostalCode(LPCTSTR value) { PutText(oldisp::OtherAddressPostalCode, value); }
    CString GetOtherAddressPostOfficeBox() const { return GetText(oldisp::OtherAddressPostOfficeBox); }
    void SetOtherAddressPostOfficeBox(LPCTSTR value) { PutText(oldisp::OtherAddressPostOfficeBox, value); }
    CString GetOtherAddressState() const { return GetText(oldisp::OtherAddressState); }
    void SetOtherAddressState(LPCTSTR value) { PutText(oldisp::OtherAddressState, value); }
    CString GetOtherAddressStreet() const { return GetText(oldisp::OtherAddressStreet); }
    void SetOtherAddressStreet(LPCTSTR value) { PutText(oldisp::OtherAddressStreet, value); }
    CString GetOtherFaxNumber() const { return GetText(oldisp::OtherFaxNumber); }
    void SetOtherFaxNumber(LPCTSTR value) { PutText(oldisp::OtherFaxNumber, value); }
    CString GetOtherTelephoneNumber() const { return GetText(oldisp::OtherTelephoneNumber); }
    void SetOtherTelephoneNumber(LPCTSTR value) { PutText(oldisp::OtherTelephoneNumber, value); }
    CString GetPagerNumber() const { return GetText(oldisp::PagerNumber); }
    void SetPagerNumber(LPCTSTR value) { PutText(oldisp::PagerNumber, value); }
    CString GetPersonalHomePage() const { return GetText(oldisp::PersonalHomePage); }
    void SetPersonalHomePage(LPCTSTR value) { PutText(oldisp::PersonalHomePage, value); }
    CString GetPrimaryTelephoneNumber() const { return GetText(oldisp::PrimaryTelephoneNumber); }
    void SetPrimaryTelephoneNumber(LPCTSTR value) { PutText(oldisp::PrimaryTelephoneNumber, value); }
    CString GetProfession() const { return GetText(oldisp::Profession); }
    void SetProfession(LPCTSTR value) { PutText(oldisp::Profession, value); }
    CString GetRadioTelephoneNumber() const { return GetText(oldisp::RadioTelephoneNumber); }
    void SetRadioTelephoneNumber(LPCTSTR value) { PutText(oldisp::RadioTelephoneNumber, value); }
    CString GetReferredBy() const { return GetText(oldisp::ReferredBy); }
    void SetReferredBy(LPCTSTR value) { PutText(oldisp::ReferredBy, value); }
    // Says which of the three addresses the MailingAddress members show, or that there is none.
    // Set it after the addresses, so that the choice refers to text that is already in place.
    LONG GetSelectedMailingAddress() const { return GetLong(oldisp::SelectedMailingAddress); }
    void SetSelectedMailingAddress(LONG value) { PutLong(oldisp::SelectedMailingAddress, value); }
    CString GetSpouse() const { return GetText(oldisp::Spouse); }
    void SetSpouse(LPCTSTR value) { PutText(oldisp::Spouse, value); }
    CString GetSuffix() const { return GetText(oldisp::Suffix); }
    void SetSuffix(LPCTSTR value) { PutText(oldisp::Suffix, value); }
    CString GetTelexNumber() const { return GetText(oldisp::TelexNumber); }
    void SetTelexNumber(LPCTSTR value) { PutText(oldisp::TelexNumber, value); }
    CString GetTitle() const { return GetText(oldisp::Title); }
    void SetTitle(LPCTSTR value) { PutText(oldisp::Title, value); }
    CString GetTTYTDDTelephoneNumber() const { return GetText(oldisp::TTYTDDTelephoneNumber); }
    void SetTTYTDDTelephoneNumber(LPCTSTR value) { PutText(oldisp::TTYTDDTelephoneNumber, value); }
    // Four fixed text fields that each contact has. They are built-in fields and not entries of
    // the UserProperties collection, so its Count leaves them out.
    CString GetUser1() const { return GetText(oldisp::User1); }
    void SetUser1(LPCTSTR value) { PutText(oldisp::User1, value); }
    CString GetUser2() const { return GetText(oldisp::User2); }
    void SetUser2(LPCTSTR value) { PutText(oldisp::User2, value); }
    CString GetUser3() const { return GetText(oldisp::User3); }
    void SetUser3(LPCTSTR value) { PutText(oldisp::User3, value); }
    CString GetUser4() const { return GetText(oldisp::User4); }
    void SetUser4(LPCTSTR value) { PutText(oldisp::User4, value); }
    CString GetWebPage() const { return GetText(oldisp::WebPage); }
    void SetWebPage(LPCTSTR value) { PutText(oldisp::WebPage, value); }
    // The Yomi fields hold the reading of a Japanese name, used for sorting, beside the written
    // form in the ordinary fields.
    CString GetYomiCompanyName() const { return GetText(oldisp::YomiCompanyName); }
    void SetYomiCompanyName(LPCTSTR value) { PutText(oldisp::YomiCompanyName, value); }
    CString GetYomiFirstName() const { return GetText(oldisp::YomiFirstName); }
    void SetYomiFirstName(LPCTSTR value) { PutText(oldisp::YomiFirstName, value); }
    CString GetYomiLastName() const { return GetText(oldisp::YomiLastName); }
    void SetYomiLastName(LPCTSTR value) { PutText(oldisp::YomiLastName, value); }
};

// Adds times, place and reminder to the shared item members. Times are local DATE values: the
// whole part counts days and the fraction is the time of day, so 0.5 is noon and half an hour is
// 30/1440, about 0.0208.
class _AppointmentItem : public OlItemDriver {
public:
    _AppointmentItem() = default;
    explicit _AppointmentItem(LPDISPATCH object, BOOL autoRelease = TRUE) : OlItemDriver(object, autoRelease) {}
    // Start, end and duration depend on one another. Outlook keeps the duration when the start is
    // changed, so when moving an appointment set the start first and then the end.
    DATE GetStart() const { return GetDate(oldisp::Start); }
    void SetStart(DATE value) { PutDate(oldisp::Start, value); }
    DATE GetEnd() const { return GetDate(oldisp::End); }
    void SetEnd(DATE value) { PutDate(oldisp::End, value); }
    // An all-day event runs from midnight to midnight, and its end is the midnight after its last
    // day: a one-day event on the 5th ends on the 6th at 0:00.
    BOOL GetAllDayEvent() const { return GetBool(oldisp::AllDayEvent); }
    void SetAllDayEvent(BOOL value) { PutBool(oldisp::AllDayEvent, value); }
    // Without a setter, since recurrence comes from a pattern object and not from a flag. For a
    // recurring item, start and end describe one occurrence, not the whole series.
    BOOL GetIsRecurring() const { return GetBool(oldisp::IsRecurring); }
    CString GetLocation() const { return GetText(oldisp::Location); }
    void SetLocation(LPCTSTR value) { PutText(oldisp::Location, value); }
    LONG GetBusyStatus() const { return GetLong(oldisp::BusyStatus); }
    void SetBusyStatus(LONG value) { PutLong(oldisp::BusyStatus, value); }
    // In minutes. A start at 9:00 with a duration of 90 gives an end at 10:30.
    LONG GetDuration() const { return GetLong(oldisp::Duration); }
    void SetDuration(LONG value) { PutLong(oldisp::Duration, value); }
    BOOL GetReminderSet() const { return GetBool(oldisp::ReminderSet); }
    void SetReminderSet(BOOL value) { PutBool(oldisp::ReminderSet, value); }
    // Matters only while ReminderSet is TRUE, so set both when adding a reminder.
    LONG GetReminderMinutesBeforeStart() const { return GetLong(oldisp::ReminderMinutesBeforeStart); }
    void SetReminderMinutesBeforeStart(LONG value) { PutLong(oldisp::ReminderMinutesBeforeStart, value); }
};

// Calls the collection of an item's user-defined fields. Add, Find and Item each return a new
// UserProperty object with its own reference, and several such objects can stand for the same
// field. Additions and removals stay with the unsaved item until its Save.
class UserProperties : public OlDriver {
public:
    UserProperties() = default;
    explicit UserProperties(LPDISPATCH object, BOOL autoRelease = TRUE) : OlDriver(object, autoRelease) {}
    LONG GetCount() const { return GetLong(oldisp::Count); }
    // A number counts from 1 and a text is a name, matched without regard to case. Both raise when
    // there is no such property; use Find where absence is normal.
    LPDISPATCH Item(const VARIANT& index) { return ItemOf(index); }
    // The type is fixed by the first Add. Repeating the call with the same type returns the
    // existing property, while another type raises. A fresh property reads as blank until
    // SetValue.
    LPDISPATCH Add(LPCTSTR name, LONG type, const VARIANT& addToFolderFields, const VARIANT& displayFormat);
    // Custom TRUE (the default): the user-defined fields; FALSE: the built-in properties.
    // Null when there is none of that name.
    LPDISPATCH Find(LPCTSTR name, const VARIANT& custom);
    // Takes a position only, counted from 1. The value goes together with the definition, and
    // later positions move down by one.
    void Remove(LONG index);
};

// Calls one property, user-defined or built-in according to how it was found. A user property is
// looked up again by name on each call, so after it has been deleted through any driver, the
// others for it raise too, except for GetClass.
class UserProperty : public OlDriver {
public:
    UserProperty() = default;
    explicit UserProperty(LPDISPATCH object, BOOL autoRelease = TRUE) : OlDriver(object, autoRelease) {}
    // Name and type have DISPIDs of their own here, distinct from the general Name and Type.
    CString GetName() const { return GetText(oldisp::UserPropertyName); }
    // One of the numbers that Add takes. It tells which VARIANT to expect from GetValue: 3 a
    // double, 5 a date, 6 a Boolean, 14 a currency, and 11 an array of strings for a user
    // property.
    LONG GetType() const { return GetLong(oldisp::UserPropertyType); }
    CString GetFormula() const { return GetText(oldisp::Formula); }
    // The value (the caller clears it).
    VARIANT GetValue() const;
    // The value is converted to the property's type. For a user date, the "no date" mark removes
    // the value; for a user property of type 11, pass one text holding the words, though GetValue
    // returns an array.
    void SetValue(const VARIANT& value);
    // Raises for a built-in property. For a user property it removes definition and value from the
    // unsaved item.
    void Delete() { Method(oldisp::Delete); }
};

// Calls the collection of an item's attachments. Changes belong to the open item, so Save on the
// item is needed to keep them.
class Attachments : public OlDriver {
public:
    Attachments() = default;
    explicit Attachments(LPDISPATCH object, BOOL autoRelease = TRUE) : OlDriver(object, autoRelease) {}
    LONG GetCount() const { return GetLong(oldisp::Count); }
    LPDISPATCH Item(const VARIANT& index) { return ItemOf(index); }
    // The source is usually a full path as text. Type, position and display name can be left out
    // as optional arguments. The returned object is the new attachment.
    LPDISPATCH Add(const VARIANT& source, const VARIANT& type, const VARIANT& position, const VARIANT& displayName);
    // Counts from 1, and later attachments move down, so remove several from the highest index to
    // the lowest.
    void Remove(LONG index);
};

// Calls one attachment. To read its content, save it to a file first with SaveAsFile, as no member
// here returns the data.
class Attachment : public OlDriver {
public:
    Attachment() = default;
    explicit Attachment(LPDISPATCH object, BOOL autoRelease = TRUE) : OlDriver(object, autoRelease) {}
    // The label shown to the user, which can be set and need not be a valid file name. Use
    // GetFileName when a name for the disk is needed.
    CString GetDisplayName() const { return GetText(oldisp::DisplayName); }
    void SetDisplayName(LPCTSTR value) { PutText(oldisp::DisplayName, value); }
    CString GetFileName() const { return GetText(oldisp::FileName); }
    // Meaningful for attachments that link to a file; for an embedded copy do not count on a path.
    CString GetPathName() const { return GetText(oldisp::PathName); }
    LONG GetType() const { return GetLong(oldisp::AttachmentType); }
    LONG GetPosition() const { return GetLong(oldisp::Position); }
    // The place in the collection at the time of the call, so it goes out of date when an earlier
    // attachment is removed.
    LONG GetIndex() const { return GetLong(oldisp::Index); }
    // The path includes the file name, not just the directory.
    void SaveAsFile(LPCTSTR path);
    void Delete() { Method(oldisp::AttachmentDelete); }
};
