// The PIM adaptor's contact record and AppInfo block, in memory and as device bytes.
// The byte layouts are described in PimAdaptor.h; the simulated handheld uses the same
// codec to show contact records as readable fields in its world file.
#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/win/wintypes.h"

namespace pim {

// Results of the codec and the adaptor (HRESULTs).
constexpr HRESULT kEmptyRecord = static_cast<HRESULT>(0x80004010u);     // no text at all
constexpr HRESULT kUnknownDevice = static_cast<HRESULT>(0x8000601Du);   // device type not supported
constexpr HRESULT kRecordTooBig = static_cast<HRESULT>(0x8007007Au);    // more than the record buffer
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x8002802Bu);        // no such category
constexpr HRESULT kNotInitialised = static_cast<HRESULT>(0x800401F0u);  // application not initialised

constexpr size_t kMaxRecordBytes = 65505;   // the conduit's record buffer
constexpr size_t kMaxAppInfoBytes = 65535;
constexpr int kPhoneCount = 7;
constexpr int kChatCount = 2;
constexpr int kAddressCount = 3;
constexpr int kCustomCount = 9;
constexpr int kMaxBlocks = 10;              // device blob blocks and the picture together
constexpr int kMaxCategories = 16;
constexpr size_t kMaxNameWidth = 15;        // category names and custom labels
constexpr WORD kNoDate = 0xFFFF;

// Value ranges of the labels the device knows.
constexpr int kMaxDisplayPhone = 7;
constexpr int kMaxPhoneLabel = 7;
constexpr int kMaxAddressLabel = 2;
constexpr int kMaxChatLabel = 5;

struct ContactData {
    struct Phone {
        int label = 0;
        std::string number;
        bool operator==(const Phone&) const = default;
    };
    struct Chat {
        int label = 0;
        std::string text;
        bool operator==(const Chat&) const = default;
    };
    struct Address {
        int label = 0;
        std::string street, city, state, postalCode, country;
        bool operator==(const Address&) const = default;
    };

    std::string lastName, lastNameReading;
    std::string firstName, firstNameReading;
    std::string company, companyReading;
    std::string title, webPage, note;
    std::array<std::string, kCustomCount> custom;
    int displayPhone = 0;
    std::array<Phone, kPhoneCount> phones{{{0, {}}, {1, {}}, {2, {}}, {3, {}}, {4, {}}, {5, {}}, {6, {}}}};
    std::array<Chat, kChatCount> chats{};
    std::array<Address, kAddressCount> addresses{{{0, {}, {}, {}, {}, {}}, {1, {}, {}, {}, {}, {}}, {2, {}, {}, {}, {}, {}}}};
    WORD birthday = kNoDate;        // device date word, kNoDate for none
    bool birthdayAlarm = false;
    WORD birthdayAlarmMinutes = 0;  // kept only while the alarm is on
    std::vector<BYTE> blob;         // device blob: whole blocks, none of them "Pic1"
    std::vector<BYTE> picture;      // empty: no picture

    bool operator==(const ContactData&) const = default;
};

struct CategoryEntry {
    int index = 0;
    int id = 0;
    int originalIndex = 0;
    bool changed = false;
    std::string name;
    bool operator==(const CategoryEntry&) const = default;
};

struct AppInfoData {
    std::vector<CategoryEntry> categories;  // in index order
    std::vector<std::string> customLabels;
    bool operator==(const AppInfoData&) const = default;
};

// Text the device can hold: no NUL character.
bool IsDeviceText(const std::string& text);
// A blob made of whole blocks (4-byte id, big-endian 16-bit size, data), none "Pic1".
bool IsValidBlob(const std::vector<BYTE>& blob);
// Device date word (year - 1904 in bits 15-9, month 8-5, day 4-0) of a real date.
bool IsValidDeviceDate(WORD date);
// OLE date value (days since 1899-12-30) to the device date word and back. A value of 0
// (or less) is no date; a date outside 1904-01-01 .. 2031-12-31 is refused (false).
bool OleDateToDevice(double ole, WORD& out);
double DeviceDateToOle(WORD date);
// Year, month and day of a device date word and back (no range checks).
void SplitDeviceDate(WORD date, int& year, int& month, int& day);
WORD MakeDeviceDate(int year, int month, int day);

// S_OK, kEmptyRecord, kRecordTooBig or E_INVALIDARG (a value the device cannot hold).
HRESULT EncodeContact(const ContactData& contact, std::vector<BYTE>& out);
// False for bytes that are not a record of this layout; out is then unspecified.
bool DecodeContact(const BYTE* bytes, size_t size, ContactData& out);

// The block of a device that has none yet: "Unfiled" and nine labels "Custom 1" ...
AppInfoData DefaultAppInfo();
// Category set rules: index 0-15 and id 0-254 each used once, name of 1-15 device
// characters, at most 16 categories; labels of at most 15 device characters.
bool IsValidCategory(const CategoryEntry& entry);
HRESULT EncodeAppInfo(const AppInfoData& info, std::vector<BYTE>& out);
// An empty block reads as DefaultAppInfo().
bool DecodeAppInfo(const BYTE* bytes, size_t size, AppInfoData& out);

}  // namespace pim
