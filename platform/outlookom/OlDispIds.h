// DISPIDs of the object model's members, shared by the objects and their wrappers.
#pragma once
#include "platform/com/dispatch.h"

namespace oldisp {

// Item properties (their ids follow the properties they are stored in).
constexpr DISPID Account = 0x3A00;
// MAPI hands out ids from 0x8000 up to named properties separately in each store. A constant such
// as 0x8215 therefore names the member here, and cannot be taken as the property's id in an
// arbitrary store.
constexpr DISPID AllDayEvent = 0x8215;
constexpr DISPID Anniversary = 0x3A41;
constexpr DISPID AssistantName = 0x3A30;
constexpr DISPID AssistantTelephoneNumber = 0x3A2E;
constexpr DISPID BillingInformation = 0x8535;
constexpr DISPID Birthday = 0x3A42;
// Body and Categories have ids in the 0x9000s, above the 0x80xx to 0x85xx ids of the other members
// in this block. Body is not MAPI's own body property id, which is 0x1000.
constexpr DISPID Body = 0x9100;
constexpr DISPID Business2TelephoneNumber = 0x3A1B;
// A whole address has an id apart from its parts: 0x801B here, with the parts at 0x8045 to 0x804A.
// The parts come in a different order in the business, home and mailing groups, so an offset from
// one does not carry over to another.
constexpr DISPID BusinessAddress = 0x801B;
constexpr DISPID BusinessAddressCity = 0x8046;
constexpr DISPID BusinessAddressCountry = 0x8049;
constexpr DISPID BusinessAddressPostOfficeBox = 0x804A;
constexpr DISPID BusinessAddressPostalCode = 0x8048;
constexpr DISPID BusinessAddressState = 0x8047;
constexpr DISPID BusinessAddressStreet = 0x8045;
constexpr DISPID BusinessFaxNumber = 0x3A24;
constexpr DISPID BusinessHomePage = 0x3A51;
constexpr DISPID BusinessTelephoneNumber = 0x3A08;
constexpr DISPID BusyStatus = 0x8205;
constexpr DISPID CallbackTelephoneNumber = 0x3A02;
constexpr DISPID CarTelephoneNumber = 0x3A1E;
constexpr DISPID Categories = 0x9001;
constexpr DISPID Children = 0x3A58;
constexpr DISPID Companies = 0x8539;
constexpr DISPID CompanyAndFullName = 0x8018;
// The item properties are sorted by name, not by number: 0x8032 and 0x8033 stand here, while
// 0x8030 and 0x8031 are among the names that begin with LastFirst. Search the whole block before
// giving out a new id.
constexpr DISPID CompanyLastFirstNoSpace = 0x8032;
constexpr DISPID CompanyLastFirstSpaceOnly = 0x8033;
constexpr DISPID CompanyMainTelephoneNumber = 0x3A57;
constexpr DISPID CompanyName = 0x3A16;
constexpr DISPID ComputerNetworkName = 0x3A49;
constexpr DISPID CreationTime = 0x3007;
constexpr DISPID CustomerID = 0x3A4A;
constexpr DISPID Department = 0x3A18;
constexpr DISPID Duration = 0x8213;
// The three e-mail addresses use the same layout 0x10 apart: address 0x8083, 0x8093 and 0x80A3,
// with the type one below, the display name three below and the entry id two above.
constexpr DISPID Email1Address = 0x8083;
constexpr DISPID Email1AddressType = 0x8082;
constexpr DISPID Email1DisplayName = 0x8080;
constexpr DISPID Email1EntryID = 0x8085;
constexpr DISPID Email2Address = 0x8093;
constexpr DISPID Email2AddressType = 0x8092;
constexpr DISPID Email2DisplayName = 0x8090;
constexpr DISPID Email2EntryID = 0x8095;
constexpr DISPID Email3Address = 0x80A3;
constexpr DISPID Email3AddressType = 0x80A2;
constexpr DISPID Email3DisplayName = 0x80A0;
constexpr DISPID Email3EntryID = 0x80A5;
constexpr DISPID End = 0x820E;
constexpr DISPID FTPSite = 0x3A4C;
constexpr DISPID FileAs = 0x8005;
constexpr DISPID FirstName = 0x3A06;
// Application and folder Name and the attachment's DisplayName have this number too. That works
// because InvokeMember looks an id up in the called object's own table; within one table an id
// must stand for one member.
constexpr DISPID FullName = 0x3001;
constexpr DISPID FullNameAndCompany = 0x8019;
constexpr DISPID Gender = 0x3A4D;
constexpr DISPID GovernmentIDNumber = 0x3A07;
constexpr DISPID HasPicture = 0x8015;
constexpr DISPID Hobby = 0x3A43;
constexpr DISPID Home2TelephoneNumber = 0x3A2F;
constexpr DISPID HomeAddress = 0x801A;
constexpr DISPID HomeAddressCity = 0x3A59;
constexpr DISPID HomeAddressCountry = 0x3A5A;
constexpr DISPID HomeAddressPostOfficeBox = 0x3A5E;
constexpr DISPID HomeAddressPostalCode = 0x3A5B;
constexpr DISPID HomeAddressState = 0x3A5C;
constexpr DISPID HomeAddressStreet = 0x3A5D;
constexpr DISPID HomeFaxNumber = 0x3A25;
constexpr DISPID HomeTelephoneNumber = 0x3A09;
constexpr DISPID IMAddress = 0x8062;
constexpr DISPID ISDNNumber = 0x3A2D;
// Importance, MessageClass, Sensitivity and Subject are the item properties numbered below 0x0050,
// where the ids of the collection members begin.
constexpr DISPID Importance = 0x0017;
constexpr DISPID Initials = 0x3A0A;
constexpr DISPID InternetFreeBusyAddress = 0x80D8;
constexpr DISPID IsRecurring = 0x8223;
constexpr DISPID JobTitle = 0x3A17;
constexpr DISPID Journal = 0x8025;
constexpr DISPID Language = 0x3A0C;
constexpr DISPID LastFirstAndSuffix = 0x8036;
constexpr DISPID LastFirstNoSpace = 0x8030;
constexpr DISPID LastFirstNoSpaceAndSuffix = 0x8038;
constexpr DISPID LastFirstNoSpaceCompany = 0x8034;
constexpr DISPID LastFirstSpaceOnly = 0x8031;
constexpr DISPID LastFirstSpaceOnlyCompany = 0x8035;
constexpr DISPID LastModificationTime = 0x3008;
constexpr DISPID LastName = 0x3A11;
constexpr DISPID LastNameAndFirstName = 0x8017;
constexpr DISPID Location = 0x8208;
constexpr DISPID MailingAddress = 0x3A15;
constexpr DISPID MailingAddressCity = 0x3A27;
constexpr DISPID MailingAddressCountry = 0x3A26;
constexpr DISPID MailingAddressPostOfficeBox = 0x3A2B;
constexpr DISPID MailingAddressPostalCode = 0x3A2A;
constexpr DISPID MailingAddressState = 0x3A28;
constexpr DISPID MailingAddressStreet = 0x3A29;
constexpr DISPID ManagerName = 0x3A4E;
constexpr DISPID MessageClass = 0x001A;
constexpr DISPID MiddleName = 0x3A44;
constexpr DISPID Mileage = 0x8534;
constexpr DISPID MobileTelephoneNumber = 0x3A1C;
constexpr DISPID NetMeetingAlias = 0x805F;
constexpr DISPID NetMeetingServer = 0x8063;
constexpr DISPID NickName = 0x3A4F;
constexpr DISPID NoAging = 0x850E;
constexpr DISPID OfficeLocation = 0x3A19;
constexpr DISPID OrganizationalIDNumber = 0x3A10;
constexpr DISPID OtherAddress = 0x801C;
// The parts of the other address follow the home address parts in the same order, six higher: city
// 0x3A59 and 0x3A5F, post office box 0x3A5E and 0x3A64.
constexpr DISPID OtherAddressCity = 0x3A5F;
constexpr DISPID OtherAddressCountry = 0x3A60;
constexpr DISPID OtherAddressPostOfficeBox = 0x3A64;
constexpr DISPID OtherAddressPostalCode = 0x3A61;
constexpr DISPID OtherAddressState = 0x3A62;
constexpr DISPID OtherAddressStreet = 0x3A63;
constexpr DISPID OtherFaxNumber = 0x3A23;
constexpr DISPID OtherTelephoneNumber = 0x3A1F;
constexpr DISPID PagerNumber = 0x3A21;
constexpr DISPID PersonalHomePage = 0x3A50;
constexpr DISPID PrimaryTelephoneNumber = 0x3A1A;
constexpr DISPID Profession = 0x3A46;
constexpr DISPID RadioTelephoneNumber = 0x3A1D;
constexpr DISPID ReferredBy = 0x3A47;
constexpr DISPID ReminderMinutesBeforeStart = 0x8501;
constexpr DISPID ReminderSet = 0x8503;
constexpr DISPID SelectedMailingAddress = 0x8022;
constexpr DISPID Sensitivity = 0x0036;
constexpr DISPID Spouse = 0x3A48;
constexpr DISPID Start = 0x820D;
constexpr DISPID Subject = 0x0037;
constexpr DISPID Suffix = 0x3A05;
constexpr DISPID TTYTDDTelephoneNumber = 0x3A4B;
constexpr DISPID TelexNumber = 0x3A2C;
constexpr DISPID Title = 0x3A45;
constexpr DISPID User1 = 0x804F;
constexpr DISPID User2 = 0x8050;
constexpr DISPID User3 = 0x8051;
constexpr DISPID User4 = 0x8052;
constexpr DISPID WebPage = 0x802B;
constexpr DISPID YomiCompanyName = 0x802E;
constexpr DISPID YomiFirstName = 0x802C;
constexpr DISPID YomiLastName = 0x802D;
// Members every object has.
constexpr DISPID Application = 0xF000;
// These ids are not added to an object by any shared code in InvokeMember: each object lists them
// in its own Members() table and answers them in its own Member, as Attachment and Attachments do.
constexpr DISPID Parent = 0xF001;
constexpr DISPID Class = 0xF00A;
constexpr DISPID Session = 0xF00B;

// Items.
constexpr DISPID EntryID = 0xF01E;
constexpr DISPID Close = 0xF023;
constexpr DISPID Copy = 0xF032;
constexpr DISPID Move = 0xF034;
constexpr DISPID Save = 0xF048;
// Items, folders and attachments each have their own delete id: 0xF04A, 0xF045 and 0x0069. A
// member table may show any of them under the name "Delete", as the attachment's does.
constexpr DISPID Delete = 0xF04A;
constexpr DISPID Display = 0xF0A6;
constexpr DISPID Saved = 0xF0A3;
// Numbered like a stored property, unlike the 0xF0xx ids around it.
constexpr DISPID Size = 0x0E08;
constexpr DISPID Attachments = 0xF815;
constexpr DISPID UserProperties = 0xF816;
constexpr DISPID AddPicture = 0xFBD0;
constexpr DISPID RemovePicture = 0xFBD1;

// Application.
constexpr DISPID CreateItem = 0x010A;
constexpr DISPID GetNamespace = 0x0110;
constexpr DISPID Name = 0x3001;  // also MAPIFolder.Name
constexpr DISPID Version = 0x0116;

// NameSpace.
constexpr DISPID CurrentUser = 0x2101;
constexpr DISPID Folders = 0x2103;
// The Type of a user property and of an attachment have constants of their own, 0x0109 and 0x3705.
// All constants share one C++ namespace, so the names differ here, and the member table supplies
// the name that callers use.
constexpr DISPID Type = 0x2104;
constexpr DISPID Logon = 0x2105;
constexpr DISPID Logoff = 0x2106;
constexpr DISPID GetFolderFromID = 0x2108;
constexpr DISPID GetItemFromID = 0x2109;
constexpr DISPID GetDefaultFolder = 0x210B;
constexpr DISPID Offline = 0x2110;

// MAPIFolder.
constexpr DISPID StoreID = 0x2107;
constexpr DISPID Items = 0x3100;
constexpr DISPID DefaultMessageClass = 0x3023;
constexpr DISPID DefaultItemType = 0x3106;
constexpr DISPID Description = 0x3004;
constexpr DISPID UnReadItemCount = 0x3603;
constexpr DISPID FolderDelete = 0xF045;

// Collections (Folders, Items, UserProperties, Attachments).
constexpr DISPID Item = 0x0051;
// Collections share these ids, but each one lists only the members it answers: Attachments has
// Count, Item, Add and Remove, and no GetFirst or Sort.
constexpr DISPID Count = 0x0050;
constexpr DISPID Remove = 0x0054;
constexpr DISPID GetFirst = 0x0056;
constexpr DISPID GetLast = 0x0057;
constexpr DISPID GetNext = 0x0058;
constexpr DISPID GetPrevious = 0x0059;
constexpr DISPID Add = 0x005F;
constexpr DISPID Sort = 0x0061;
constexpr DISPID Find = 0x0062;
constexpr DISPID FindNext = 0x0063;
constexpr DISPID Restrict = 0x0064;
constexpr DISPID IncludeRecurrences = 0x00CE;

// UserProperty (its Value is the default member).
constexpr DISPID UserPropertyName = 0x0070;
constexpr DISPID UserPropertyType = 0x0109;
// DISPID_VALUE is 0, the id of a call without a member name. InvokeMember replaces it only when
// DefaultMember names another id; otherwise a table entry with this id is found directly.
constexpr DISPID Value = DISPID_VALUE;
constexpr DISPID Formula = 0x0067;

// Attachment.
constexpr DISPID DisplayName = 0x3001;
constexpr DISPID FileName = 0x3704;
constexpr DISPID PathName = 0x3708;
constexpr DISPID AttachmentType = 0x3705;
constexpr DISPID Position = 0x0072;
// Falls between the collection ids GetPrevious and Add, so a collection that wants an Index of its
// own cannot treat the numbers in that gap as all free.
constexpr DISPID Index = 0x005B;
constexpr DISPID SaveAsFile = 0x0068;
constexpr DISPID AttachmentDelete = 0x0069;

}  // namespace oldisp
