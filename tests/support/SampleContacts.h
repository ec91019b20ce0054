// Device contacts in the PIM adaptor's format for the record-format tests and the fuzz
// seeds: one block of a record's blob, and a contact with every field set.
#pragma once
#include <string>
#include <vector>

#include "platform/palm/adaptor/ContactData.h"

// A blob block: its four-character id, its length (two bytes, big-endian), its data.
inline std::vector<BYTE> Block(const char* id, std::vector<BYTE> data) {
    std::vector<BYTE> b(id, id + 4);
    b.push_back(static_cast<BYTE>(data.size() >> 8));
    b.push_back(static_cast<BYTE>(data.size() & 0xFF));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// A contact with every text, label and value set, each text different.
inline pim::ContactData FullContact() {
    pim::ContactData c;
    c.lastName = "Doe";
    c.lastNameReading = "doh";
    c.firstName = "Jane";
    c.firstNameReading = "jain";
    c.company = "Acme";
    c.companyReading = "akmee";
    c.title = "Engineer";
    c.webPage = "http://example.org";
    c.note = "Line 1\r\nLine 2 \xE9";
    for (int i = 0; i < 9; ++i) c.custom[i] = "custom " + std::to_string(i + 1);
    c.displayPhone = 3;
    const int phoneLabels[7] = {7, 0, 1, 2, 3, 4, 5};
    for (int i = 0; i < 7; ++i) c.phones[i] = {phoneLabels[i], "555-010" + std::to_string(i)};
    c.chats[0] = {5, "im one"};
    c.chats[1] = {2, "im two"};
    for (int i = 0; i < 3; ++i) {
        std::string n = std::to_string(i + 1);
        c.addresses[i] = {2 - i, "street " + n, "city " + n, "state " + n, "zip " + n, "country " + n};
    }
    c.birthday = pim::MakeDeviceDate(1971, 3, 4);
    c.birthdayAlarm = true;
    c.birthdayAlarmMinutes = 1440;
    auto b1 = Block("Bxyz", {1, 2, 3});
    auto b2 = Block("Bd01", {0xCA, 0xC7, 0, 1, 15, 0, 0, 0, 0, 0, 0, 0});
    c.blob = b1;
    c.blob.insert(c.blob.end(), b2.begin(), b2.end());
    c.picture = {0xFF, 0xD8, 0xFF, 0xE0, 0x00};
    return c;
}
