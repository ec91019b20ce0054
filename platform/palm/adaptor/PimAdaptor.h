// The PIM adaptor: a COM server, created from the program id
// "PalmOneConduitAdaptor.Application", that turns the handheld's contact records and
// AppInfo block into objects with properties and back.
//
// Every operation returns an HRESULT. Failures:
//   E_POINTER        a null out-argument
//   E_INVALIDARG     a value the device cannot hold: an index out of range, a label or
//                    name too wide, a date outside 1904-01-01 .. 2031-12-31, a NUL inside
//                    a text, a byte count larger than its BSTR, a malformed device blob
//   E_UNEXPECTED     device bytes (record or AppInfo block) that are not of the layouts below
//   0x8007007A       a record of more than 65505 bytes (the conduit's record buffer)
//   0x80004010       record to device of a record without any text (a device refuses it)
//   0x8000601D       initialise: a device type the adaptor does not support
//   0x800401F0       the adaptor asked for before the application was initialised
//   0x8002802B       no category of that id or name
// Every operation is a platform call named "Pim<interface>.<operation>" (such as
// "PimAdaptor.ContactToDevice" or "PimApplication.Initialize"): recorded in the world's
// call log and failed with the code of an injected fault. Nothing is ever truncated to fit. Texts pass as BSTRs converted from and to the ANSI code
// page; byte data passes as BSTRs of exact byte length.
//
// Contact record bytes (all of a record; the conduit's own parse reads the same layout):
//   0    1   format version, 1
//   1    1   display phone, 0-7
//   2    4   the phone labels 1-7, a nibble each, phone 1 in bits 27-24 of this
//            big-endian DWORD, phone 7 in bits 3-0 (bits 31-28 zero); labels 0-7
//   6    1   the address labels 1-3, two bits each: address 1 in bits 1-0, 2 in 3-2,
//            3 in 5-4; labels 0-2
//   7    1   the chat labels: chat 1 in the high nibble, chat 2 in the low; labels 0-5
//   8    4   field mask bits 0-31, little-endian
//   12   4   field mask bits 32-63, little-endian
//   16   1   zero
//   17   ..  one zero-terminated string for each text bit set, in bit order:
//              0 title, 1 web page, 2 chat 1, 3 chat 2,
//              8-14 phones 1-7,
//              15-19 address 1: street, city, state, postal code, country,
//              20-23 custom 1-4,
//              24 last name, 25 first name, 26 company: each "text\x01reading" when the
//                 reading is not empty (a name holds no \x01; a reading may),
//              27-31 address 2, 48-50 custom 5-7, 56-60 address 3, 61-62 custom 8-9,
//              63 note.
//            A text bit is set exactly when its text is not empty.
//   then     bit 51: the birthday, a big-endian device date word (year - 1904 in bits
//            15-9, month 8-5, day 4-0); bit 52: the birthday alarm is on, a big-endian
//            WORD of alarm minutes. No other bit is used.
//   then     blocks to the end, each a 4-byte id, a big-endian 16-bit size n and n bytes:
//            first the device blob's blocks as given, then the picture as a block "Pic1".
//            At most 10 blocks.
//   A record shorter than 20 bytes is padded with zero bytes to 20.
//
// AppInfo block bytes (empty: a device that has none yet, read as "Unfiled" at index 0
// with id 0 and the nine labels "Custom 1" .. "Custom 9"):
//   0    4   "SAI1"
//   4    2   number of categories, big-endian, at most 16
//   then     per category, in index order: index (0-15), id (0-254), original index,
//            flags (bit 0: changed on the device), name length (1-15), the name
//   then     2   number of custom labels, big-endian
//   then     per label: its length (0-15) and its text
#pragma once
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

inline constexpr CLSID CLSID_PimApplication = {0xFE527BFB, 0x0592, 0x41A9, {0x8D, 0xE1, 0xAF, 0xA1, 0xE6, 0xFC, 0xE1, 0xB0}};
inline constexpr IID IID_IPimApplication = {0xA220FF08, 0xF0E4, 0x452E, {0xAC, 0xDE, 0xCF, 0xFB, 0x51, 0xA1, 0xDB, 0xB2}};
inline constexpr IID IID_IPimAdaptor = {0xF61D5BB8, 0x0621, 0x46BD, {0xAE, 0x05, 0xAE, 0x84, 0x3A, 0x00, 0xD5, 0x76}};
inline constexpr IID IID_IPimContactRecord = {0x4797AFA7, 0xCCFC, 0x412F, {0x9C, 0x35, 0x15, 0x7A, 0x6A, 0x2E, 0x87, 0x6A}};
inline constexpr IID IID_IPimAppInfo = {0x6E7CE4CB, 0x1D46, 0x48B5, {0xA2, 0xE5, 0xF8, 0xCD, 0x44, 0x36, 0x7C, 0xF2}};
inline constexpr IID IID_IPimCategoryManager = {0xE52AE511, 0x8E0E, 0x42D2, {0x9E, 0xD0, 0x61, 0x03, 0x78, 0x86, 0xD0, 0x19}};
inline constexpr IID IID_IPimCategoryItem = {0x544EA27F, 0x6C9D, 0x414C, {0x81, 0xE8, 0x8F, 0x96, 0xB6, 0xDD, 0x42, 0xC7}};

inline constexpr const char* kPimAdaptorProgId = "PalmOneConduitAdaptor.Application";

class IPimContactRecord;
class IPimAppInfo;
class IPimCategoryManager;
class IPimCategoryItem;

// The application object the program id creates.
class IPimApplication : public IUnknown {
public:
    static constexpr const IID& kIid = IID_IPimApplication;
    // Binds the adaptor to this run's device and database. reserved must be 0.
    virtual HRESULT Initialize(DWORD creator, BSTR userName, LONG syncType, LONG firstDevice, BSTR dbName,
                               LONG reserved) = 0;
    // The PIM adaptor object (query it for IPimAdaptor).
    virtual HRESULT GetPimAdaptor(IUnknown** adaptor) = 0;
};

class IPimAdaptor : public IUnknown {
public:
    static constexpr const IID& kIid = IID_IPimAdaptor;
    virtual HRESULT NewAppInfo(IPimAppInfo** info) = 0;
    virtual HRESULT NewContactRecord(IPimContactRecord** record) = 0;
    // A record made from device bytes (the first size bytes of the BSTR).
    virtual HRESULT ContactFromDevice(BSTR bytes, LONG size, LONG recordId, LONG attributes, LONG category,
                                      IPimContactRecord** record) = 0;
    // The record's device bytes.
    virtual HRESULT ContactToDevice(IPimContactRecord* record, BSTR* bytes, LONG* size) = 0;
};

// One contact. Slot indexes: custom text 0-8, address 0-2, phone 0-6, chat 0-1.
class IPimContactRecord : public IUnknown {
public:
    static constexpr const IID& kIid = IID_IPimContactRecord;
    virtual HRESULT get_LastName(BSTR* value) = 0;
    virtual HRESULT put_LastName(BSTR value) = 0;
    virtual HRESULT get_LastNameReading(BSTR* value) = 0;
    virtual HRESULT put_LastNameReading(BSTR value) = 0;
    virtual HRESULT get_FirstName(BSTR* value) = 0;
    virtual HRESULT put_FirstName(BSTR value) = 0;
    virtual HRESULT get_FirstNameReading(BSTR* value) = 0;
    virtual HRESULT put_FirstNameReading(BSTR value) = 0;
    virtual HRESULT get_Company(BSTR* value) = 0;
    virtual HRESULT put_Company(BSTR value) = 0;
    virtual HRESULT get_CompanyReading(BSTR* value) = 0;
    virtual HRESULT put_CompanyReading(BSTR value) = 0;
    virtual HRESULT get_Title(BSTR* value) = 0;
    virtual HRESULT put_Title(BSTR value) = 0;
    virtual HRESULT get_Note(BSTR* value) = 0;
    virtual HRESULT put_Note(BSTR value) = 0;
    virtual HRESULT get_WebPage(BSTR* value) = 0;
    virtual HRESULT put_WebPage(BSTR value) = 0;
    virtual HRESULT get_CustomText(LONG index, BSTR* value) = 0;
    virtual HRESULT put_CustomText(LONG index, BSTR value) = 0;
    virtual HRESULT get_DisplayPhone(LONG* value) = 0;
    virtual HRESULT put_DisplayPhone(LONG value) = 0;
    virtual HRESULT get_AddressLabel(LONG index, LONG* value) = 0;
    virtual HRESULT put_AddressLabel(LONG index, LONG value) = 0;
    virtual HRESULT get_Street(LONG index, BSTR* value) = 0;
    virtual HRESULT put_Street(LONG index, BSTR value) = 0;
    virtual HRESULT get_City(LONG index, BSTR* value) = 0;
    virtual HRESULT put_City(LONG index, BSTR value) = 0;
    virtual HRESULT get_State(LONG index, BSTR* value) = 0;
    virtual HRESULT put_State(LONG index, BSTR value) = 0;
    virtual HRESULT get_PostalCode(LONG index, BSTR* value) = 0;
    virtual HRESULT put_PostalCode(LONG index, BSTR value) = 0;
    virtual HRESULT get_Country(LONG index, BSTR* value) = 0;
    virtual HRESULT put_Country(LONG index, BSTR value) = 0;
    // The birthday as an OLE date (whole days; 0 = none; a value of 0 or less puts none).
    virtual HRESULT get_Birthday(DATE* value) = 0;
    virtual HRESULT put_Birthday(DATE value) = 0;
    virtual HRESULT get_BirthdayAlarm(LONG* on) = 0;
    virtual HRESULT put_BirthdayAlarm(LONG on) = 0;
    // Minutes 0-65535; read as 0 while the alarm is off.
    virtual HRESULT get_BirthdayAlarmMinutes(LONG* minutes) = 0;
    virtual HRESULT put_BirthdayAlarmMinutes(LONG minutes) = 0;
    virtual HRESULT GetPhone(LONG index, LONG* label, BSTR* number) = 0;
    virtual HRESULT SetPhone(LONG index, LONG label, BSTR number) = 0;
    virtual HRESULT GetChat(LONG index, LONG* label, BSTR* text) = 0;
    virtual HRESULT SetChat(LONG index, LONG label, BSTR text) = 0;
    virtual HRESULT GetDeviceBlob(BSTR* bytes, LONG* size) = 0;
    virtual HRESULT SetDeviceBlob(BSTR bytes, LONG size) = 0;
    virtual HRESULT HasPicture(LONG* has) = 0;
    virtual HRESULT GetPicture(BSTR* bytes, LONG* size) = 0;
    virtual HRESULT SetPicture(BSTR bytes, LONG size) = 0;  // size 0 removes the picture
};

class IPimAppInfo : public IUnknown {
public:
    static constexpr const IID& kIid = IID_IPimAppInfo;
    // Replaces the object's content with the block's (the first size bytes; reserved 0).
    virtual HRESULT FromDevice(BSTR bytes, LONG size, LONG reserved) = 0;
    virtual HRESULT ToDevice(BSTR* bytes, LONG* size) = 0;
    // A view of this object's categories.
    virtual HRESULT GetCategoryManager(IPimCategoryManager** manager) = 0;
    virtual HRESULT get_CustomLabelCount(LONG* count) = 0;
    virtual HRESULT get_CustomLabel(LONG index, BSTR* label) = 0;
    virtual HRESULT put_CustomLabel(LONG index, BSTR label) = 0;
};

// The categories, walked by position in index order: GetFirstPosition gives the first
// position (0 when there is none); GetNext gives the item at a position and moves the
// position on (to 0 after the last).
class IPimCategoryManager : public IUnknown {
public:
    static constexpr const IID& kIid = IID_IPimCategoryManager;
    virtual HRESULT DeleteAll() = 0;
    virtual HRESULT GetFirstPosition(LONG* position) = 0;
    virtual HRESULT GetNext(LONG* position, IPimCategoryItem** item) = 0;
    // reserved must be 0. Index 0-15 and id 0-254 not yet used; name of 1-15 characters.
    virtual HRESULT AddCategoryEx(BSTR name, LONG reserved, LONG originalIndex, LONG id, LONG index) = 0;
    virtual HRESULT AddCategory(BSTR name, LONG id, LONG index) = 0;
    virtual HRESULT FindCategoryById(LONG id, IPimCategoryItem** item) = 0;
    virtual HRESULT DeleteCategory(BSTR name) = 0;
};

// One category, as it was when the item was handed out.
class IPimCategoryItem : public IUnknown {
public:
    static constexpr const IID& kIid = IID_IPimCategoryItem;
    virtual HRESULT get_Index(LONG* value) = 0;
    virtual HRESULT get_Name(BSTR* value) = 0;
    virtual HRESULT get_Changed(LONG* value) = 0;
    virtual HRESULT get_Id(LONG* value) = 0;
    virtual HRESULT get_OriginalIndex(LONG* value) = 0;
};

// Registers the adaptor's class under its program id (done when the platform loads and
// when the world's handheld is reset or loaded with the adaptor installed); unregistering
// it makes its creation fail.
void RegisterPimAdaptor();
void UnregisterPimAdaptor();
