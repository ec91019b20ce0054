// The contacts converter on the simulated Outlook: a record written to a ContactItem and
// read back, the phone and address slots, appointments, pictures and e-mail entries.
#include <strings.h>

#include "outlook/mapi/CMsgStoreCache.h"
#include "unit/outlook/ConverterFixture.h"

namespace {

// Fixture for the round trips. FullRecord builds the data, WriteNew puts it into an added item,
// and Read converts an item into a second record, so a test can compare what went in with what
// came out. SetUp runs the base fixture first because the lines after it use its conduit and
// table.
struct Conversion : ConverterTest {
    void SetUp() override {
        ConverterTest::SetUp();
        // The anniversary is switched on in the conduit and in the table alike; FullRecord fills
        // that date and its alarm, and ExpectSameContact compares them.
        conduit->m_bHasAnniversaryDb = TRUE;
        table->SetHasAnniversary(TRUE);
        conduit->m_nCategoryScheme = 1;
        // Index 1 is the one FullRecord stores, and the name is what the item's categories must
        // show after the write.
        AddCategory(1, "Business");
    }

    // A record with every field the conversion carries.
    GContactsRecord* FullRecord() {
        GContactsRecord* r = NewRecord();
        // The \x01 splits the name from its reading: "Lee" ends up in LastName, "Rii" in
        // YomiLastName. A C++ hex escape swallows following hex digits, so a second part that
        // begins with 0-9 or a-f would need its own string literal.
        r->SetName("Lee\x01Rii");
        r->SetFirst("Ann");
        r->SetCompany("Tessaly\x01Tes");
        r->SetTitle("Engineer");
        r->SetCategoryIdx(1);
        r->SetBody("First line\r\nSecond line");
        r->SetPrivate(1);
        // Repeated labels push values into further slots. Label 0 comes three times, so the third
        // number lands in the user property "Business Phone 3"; label 7 comes twice and fills
        // mobile, then car; label 4 marks an e-mail address kept in a phone slot.
        const LONG labels[7] = {0, 0, 0, 7, 7, 4, 3};
        const char* phones[7] = {"555-0100", "555-0101", "555-0102", "555-0107", "555-0108", "ann@tessaly.example",
                                 "555-0103"};
        for (int i = 0; i < 7; ++i) {
            r->SetPhoneLabelID(i, labels[i]);
            r->SetPhone(i, phones[i]);
        }
        r->SetDisplayPhone(2);
        // Two addresses share label 1: the first goes to Outlook's home address, the second to the
        // "Home2 Address" user properties. Label 2 is the other address.
        const LONG addressLabels[3] = {1, 1, 2};
        for (int i = 0; i < 3; ++i) {
            const std::string n = std::to_string(i + 1);
            r->SetAddressLabelID(i, addressLabels[i]);
            r->SetAddress(i, ("Street " + n).c_str());
            r->SetCity(i, ("City " + n).c_str());
            r->SetState(i, ("ST" + n).c_str());
            r->SetZipCode(i, ("1000" + n).c_str());
            r->SetCountry(i, ("Country " + n).c_str());
        }
        for (int i = 0; i < 9; ++i) r->SetCustom(i, ("custom " + std::to_string(i + 1)).c_str());
        // Chat label 1 is written with the prefix "AIM:" and label 3 with "Yahoo:".
        r->SetChatLabelID(0, 1);
        r->SetChat(0, "annie");
        r->SetChatLabelID(1, 3);
        r->SetChat(1, "ann_y");
        r->SetWebPage("http://tessaly.example/ann");
        r->SetBirthday(COleDateTime(1975, 5, 6, 0, 0, 0));
        r->SetBirthdayHasAlarm(1);
        // The amount is in days: 2 becomes a reminder of 2 * 1440 = 2880 minutes on the birthday
        // appointment.
        r->SetBirthdayAlarmAmount(2);
        r->SetAnniversary(COleDateTime(2000, 6, 7, 0, 0, 0));
        r->SetAnniversaryHasAlarm(1);
        r->SetAnniversaryAlarmAmount(1);
        CByteArray picture;
        // The cast wraps at 256 (i = 37 gives 259, stored as 3). As 7 and 256 share no factor, 300
        // bytes cover all byte values, zero included, so a picture handled as text would come back
        // different.
        for (int i = 0; i < 300; ++i) picture.Add(static_cast<BYTE>(i * 7));
        r->SetPicture(picture);
        return r;
    }

    // Writes the record into a new item; the item afterwards.
    _ContactItem WriteNew(GContactsRecord* r, DWORD expected = 0) {
        // m_bNewItem is raised just for this conversion, so later writes with FALSE in the same
        // test run as updates. A wrong return code is reported with the conduit's error text but
        // does not stop the helper, so the flag is still lowered and the item returned.
        _ContactItem item = AddContact();
        conduit->m_bNewItem = TRUE;
        EXPECT_EQ(expected, converter->ConvertToOutlook(r, item, TRUE)) << conduit->m_errors.GetText(TRUE).str();
        conduit->m_bNewItem = FALSE;
        return item;
    }
    // Converts into a fresh record, so nothing left from the written one can hide a field that was
    // not read. It leaves m_bNewItem alone; a test that needs the flag during a read sets it
    // around the call.
    GContactsRecord* Read(_ContactItem& item, DWORD expected = 0) {
        GContactsRecord* back = NewRecord();
        EXPECT_EQ(expected, converter->ConvertFromOutlook(back, item)) << conduit->m_errors.GetText(TRUE).str();
        return back;
    }
};

// Works on the variables a and b of the calling function. __VA_OPT__ adds the comma only when
// there is an index: GetName becomes a->GetName(&x), while GetPhone, i becomes a->GetPhone(i, &x).
// The message shows the argument as written, "GetPhone i", not the value of i.
#define EXPECT_SAME_TEXT(get, ...)                \
    do {                                          \
        CString x, y;                             \
        a->get(__VA_ARGS__ __VA_OPT__(, ) & x);   \
        b->get(__VA_ARGS__ __VA_OPT__(, ) & y);   \
        EXPECT_STREQ(x, y) << #get " " #__VA_ARGS__; \
    } while (0)
// The two start values differ on purpose: if a getter wrote nothing for both records, -1 against
// -2 would still fail the comparison.
#define EXPECT_SAME_LONG(get, ...)                \
    do {                                          \
        LONG x = -1, y = -2;                      \
        a->get(__VA_ARGS__ __VA_OPT__(, ) & x);   \
        b->get(__VA_ARGS__ __VA_OPT__(, ) & y);   \
        EXPECT_EQ(x, y) << #get " " #__VA_ARGS__; \
    } while (0)

// Compares the fields FullRecord sets, so a field added there needs a line here too or its loss
// goes unnoticed. The entry id is left out, because the writing conversion stores it in the
// written record.
void ExpectSameContact(GContactsRecord* a, GContactsRecord* b) {
    EXPECT_SAME_TEXT(GetName);
    EXPECT_SAME_TEXT(GetFirst);
    EXPECT_SAME_TEXT(GetCompany);
    EXPECT_SAME_TEXT(GetTitle);
    EXPECT_SAME_TEXT(GetBody);
    EXPECT_SAME_TEXT(GetWebPage);
    EXPECT_SAME_LONG(GetCategoryIdx);
    EXPECT_SAME_LONG(GetPrivate);
    EXPECT_SAME_LONG(GetDisplayPhone);
    for (int i = 0; i < 7; ++i) {
        EXPECT_SAME_LONG(GetPhoneLabelID, i);
        EXPECT_SAME_TEXT(GetPhone, i);
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_SAME_LONG(GetAddressLabelID, i);
        EXPECT_SAME_TEXT(GetAddress, i);
        EXPECT_SAME_TEXT(GetCity, i);
        EXPECT_SAME_TEXT(GetState, i);
        EXPECT_SAME_TEXT(GetZipCode, i);
        EXPECT_SAME_TEXT(GetCountry, i);
    }
    for (int i = 0; i < 9; ++i) EXPECT_SAME_TEXT(GetCustom, i);
    for (int i = 0; i < 2; ++i) {
        EXPECT_SAME_LONG(GetChatLabelID, i);
        EXPECT_SAME_TEXT(GetChat, i);
    }
    // These dates are reused for both pairs; the LONG macros further down declare their own x and
    // y in an inner block, which hide these without touching them.
    COleDateTime x, y;
    a->GetBirthday(&x);
    b->GetBirthday(&y);
    // Compared as the raw double, so a shift in the time of day fails as well as a wrong day.
    EXPECT_EQ(static_cast<DATE>(x), static_cast<DATE>(y));
    a->GetAnniversary(&x);
    b->GetAnniversary(&y);
    EXPECT_EQ(static_cast<DATE>(x), static_cast<DATE>(y));
    EXPECT_SAME_LONG(GetBirthdayHasAlarm);
    EXPECT_SAME_LONG(GetBirthdayAlarmAmount);
    EXPECT_SAME_LONG(GetAnniversaryHasAlarm);
    EXPECT_SAME_LONG(GetAnniversaryAlarmAmount);
    CByteArray p, q;
    a->GetPicture(&p);
    b->GetPicture(&q);
    // The sizes must match before memcmp, which would otherwise read past the shorter array.
    // ASSERT leaves this function only; the calling test goes on.
    ASSERT_EQ(p.GetSize(), q.GetSize());
    EXPECT_EQ(0, std::memcmp(p.GetData(), q.GetData(), static_cast<size_t>(p.GetSize())));
}

TEST_F(Conversion, AContactWithEveryFieldComesBackEqualUnderEachOutlookVersion) {
    const std::pair<sim::OutlookVersion, const char*> versions[] = {{sim::OutlookVersion::V98, "98"},
                                                                    {sim::OutlookVersion::V2000, "2000"},
                                                                    {sim::OutlookVersion::V2002, "2002"},
                                                                    {sim::OutlookVersion::V2003, "2003"}};
    for (const auto& [version, name] : versions) {
        SCOPED_TRACE(std::string("Outlook ") + name);
        // The version is set before the item is created and written, so the whole round trip runs
        // under it.
        o().version = version;
        GContactsRecord* written = FullRecord();
        _ContactItem item = WriteNew(written);
        CString entryId;
        // The record had no entry id when it was built; the conversion fills it with that of the
        // item it wrote.
        written->GetEntryID(&entryId);
        EXPECT_STREQ(item.GetEntryID(), entryId);
        EXPECT_STREQ("Lee", item.GetLastName());
        EXPECT_STREQ("Rii", item.GetYomiLastName());
        EXPECT_STREQ("Lee, Ann", item.GetFileAs());
        EXPECT_STREQ("Business", item.GetCategories());
        // Reads one user property of the item. The dispatch is attached and released within the
        // call, so the converter is left without an attached object for the next lookup or
        // conversion.
        auto field = [&](const char* name) {
            converter->m_userProperties.AttachDispatch(item.GetUserProperties());
            CString v;
            converter->GetUserProperty(name, v);
            converter->m_userProperties.ReleaseDispatch();
            return v;
        };
        EXPECT_STREQ("555-0102", field("Business Phone 3"));
        EXPECT_STREQ("Street 2", field("Home2 Address Street"));
        EXPECT_STREQ("Country 2", field("Home2 Address Country"));
        // Under 2002 the first chat is not found in this user property, yet ExpectSameContact
        // still demands that it come back. The second chat uses its user property under all four
        // versions.
        EXPECT_STREQ(version == sim::OutlookVersion::V2002 ? "" : "AIM:annie", field("Instant Messaging 1"));
        EXPECT_STREQ("Yahoo:ann_y", field("Instant Messaging 2"));
        EXPECT_STREQ("555-0107", item.GetMobileTelephoneNumber());
        EXPECT_STREQ("555-0108", item.GetCarTelephoneNumber());
        EXPECT_STREQ("ann@tessaly.example", item.GetEmail1Address());
        EXPECT_STREQ("Street 1", item.GetHomeAddressStreet());
        EXPECT_STREQ("Street 3", item.GetOtherAddressStreet());
        // A private flag of 1 in the record corresponds to Outlook's olPrivate, which is 2.
        EXPECT_EQ(2, item.GetSensitivity());
        Attachments attachments(item.GetAttachments());
        // Stops the test when the picture is missing, since the next line asks for item 1; Outlook
        // collections count from 1.
        ASSERT_EQ(1, attachments.GetCount());
        EXPECT_STREQ("ContactPicture.jpg", Attachment(attachments.Item(COleVariant(static_cast<LONG>(1)))).GetDisplayName());

        GContactsRecord* back = Read(item);
        ExpectSameContact(written, back);
    }
    // Nothing of the pictures is left in the temporary folder.
    EXPECT_TRUE(std::filesystem::is_empty(folder / "temp"));
}

TEST_F(Conversion, PhonesFillTheirLabelsSlotsInOrder) {
    GContactsRecord* r = NewRecord();
    // Slots are taken per label in record order, whatever lies between: label 0 at positions 0, 1
    // and 3 gives p0, p1 and p3 to the three business numbers, label 7 gives p2 to mobile and p4
    // to car, and label 1 gives p5 and p6 to the home numbers.
    const LONG labels[7] = {0, 0, 7, 0, 7, 1, 1};
    for (int i = 0; i < 7; ++i) {
        r->SetPhoneLabelID(i, labels[i]);
        r->SetPhone(i, ("p" + std::to_string(i)).c_str());
    }
    _ContactItem item = WriteNew(r);
    EXPECT_STREQ("p0", item.GetBusinessTelephoneNumber());
    EXPECT_STREQ("p1", item.GetBusiness2TelephoneNumber());
    EXPECT_STREQ("p2", item.GetMobileTelephoneNumber());
    EXPECT_STREQ("p4", item.GetCarTelephoneNumber());
    EXPECT_STREQ("p5", item.GetHomeTelephoneNumber());
    EXPECT_STREQ("p6", item.GetHome2TelephoneNumber());
    // Outlook has two business number fields, so the third is looked up as a user property; the
    // attached dispatch must be released again afterwards.
    converter->m_userProperties.AttachDispatch(item.GetUserProperties());
    CString third;
    EXPECT_TRUE(converter->GetUserProperty("Business Phone 3", third));
    EXPECT_STREQ("p3", third);
    converter->m_userProperties.ReleaseDispatch();
}

TEST_F(Conversion, AnItemWithoutStoredLabelsFillsPhonesByThePriorityList) {
    // Mobile is given before business here, but business must still come out first, which shows
    // that the converter's order decides and not the order of the item's fields.
    _ContactItem item = NewContact({{"LastName", "Plain"}, {"MobileTelephoneNumber", "m"},
                                    {"BusinessTelephoneNumber", "b"}});
    conduit->m_bNewItem = TRUE;
    GContactsRecord* r = Read(item);
    conduit->m_bNewItem = FALSE;
    CString v;
    // Label 0 and display phone 0 are expected results, so starting at -1 proves that the getters
    // really wrote them.
    LONG label = -1, display = -1;
    r->GetPhone(0, &v);
    r->GetPhoneLabelID(0, &label);
    EXPECT_STREQ("b", v);
    EXPECT_EQ(0, label);
    r->GetPhone(1, &v);
    r->GetPhoneLabelID(1, &label);
    EXPECT_STREQ("m", v);
    EXPECT_EQ(7, label);
    r->GetDisplayPhone(&display);
    EXPECT_EQ(0, display);
}

TEST_F(Conversion, APhoneValueUReadsThePhonesFromOutlookInstead) {
    _ContactItem item = NewContact({{"LastName", "Upd"}, {"BusinessTelephoneNumber", "555"}});
    GContactsRecord* r = NewRecord();
    r->SetName("Upd");
    // A "u" in one slot turns the phone part of this write round: the item's 555 is read into slot
    // 0, the "u" disappears, and m_bRecordChanged reports that the record was altered. The
    // record's empty slot 0 must not erase the number in Outlook.
    r->SetPhone(3, "u");
    EXPECT_EQ(0u, converter->ConvertToOutlook(r, item, FALSE));
    EXPECT_TRUE(converter->m_bRecordChanged);
    CString v;
    r->GetPhone(0, &v);
    EXPECT_STREQ("555", v);
    r->GetPhone(3, &v);
    EXPECT_STREQ("", v);
    EXPECT_STREQ("555", item.GetBusinessTelephoneNumber());
}

TEST_F(Conversion, FileAsFollowsTheMode) {
    // Modes 0 and 2 have a fallback: without a name, mode 0 takes the company, and without a
    // company, mode 2 takes "Last, First". Modes 3 and 4 join name and company with a line break
    // in opposite orders, and a lone first name gets no comma. Mode 5 leaves FileAs empty.
    struct Case {
        int mode;
        const char *first, *last, *company, *fileAs;
    } cases[] = {
        {0, "Ann", "Lee", "Tessaly", "Lee, Ann"},   {0, "", "", "Tessaly", "Tessaly"},
        {1, "Ann", "Lee", "Tessaly", "Ann Lee"},    {2, "Ann", "Lee", "Tessaly", "Tessaly"},
        {2, "Ann", "Lee", "", "Lee, Ann"},          {3, "Ann", "Lee", "Tessaly", "Lee, Ann\r\nTessaly"},
        {4, "Ann", "", "Tessaly", "Tessaly\r\nAnn"}, {5, "Ann", "Lee", "Tessaly", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.first + "/" + c.last + "/" + c.company);
        converter->m_nFileAs = c.mode;
        // A new item for each case, so a FileAs from the previous mode cannot pass for this one's
        // result.
        _ContactItem item = AddContact();
        converter->SetFileAs(item, c.first, c.last, c.company);
        EXPECT_STREQ(c.fileAs, item.GetFileAs());
    }
}

TEST_F(Conversion, ABirthdayBefore1970KeepsOutlooksYear) {
    _ContactItem item = NewContact({{"LastName", "Old"}, {"Birthday", "1955-03-04"}});
    GContactsRecord* r = NewRecord();
    r->SetName("Old");
    // Same day and month as Outlook's 1955 date, but with the year 1970. The conversion takes this
    // as the same birthday and corrects the record to 1955 instead of overwriting the item.
    r->SetBirthday(COleDateTime(1970, 3, 4, 0, 0, 0));
    EXPECT_EQ(0u, converter->ConvertToOutlook(r, item, FALSE));
    COleDateTime date;
    r->GetBirthday(&date);
    EXPECT_EQ(1955, date.GetYear());
    EXPECT_EQ(1955, COleDateTime(item.GetBirthday()).GetYear());

    // The counterpart: 1981 against Outlook's 1980 is a real change of year, so the record's date
    // is written.
    r->SetBirthday(COleDateTime(1981, 3, 4, 0, 0, 0));
    _ContactItem other = NewContact({{"LastName", "Old"}, {"Birthday", "1980-03-04"}});
    EXPECT_EQ(0u, converter->ConvertToOutlook(r, other, FALSE));
    EXPECT_EQ(1981, COleDateTime(other.GetBirthday()).GetYear());
}

TEST_F(Conversion, AReminderOfTwoDaysAndAMinuteReadsAsThreeDays) {
    GContactsRecord* r = FullRecord();
    _ContactItem item = WriteNew(r);
    _AppointmentItem appointment;
    ASSERT_EQ(0, converter->FindBirthdayAppointment(item, r, appointment));
    EXPECT_TRUE(appointment.GetReminderSet());
    EXPECT_EQ(2 * 1440, appointment.GetReminderMinutesBeforeStart());
    // One minute more than 2 * 1440 = 2880. Reading rounds up to whole days, so 2881 minutes
    // become 3, where plain division would give 2.
    appointment.SetReminderMinutesBeforeStart(2881);
    appointment.Save();
    GContactsRecord* back = Read(item);
    LONG amount = 0;
    back->GetBirthdayAlarmAmount(&amount);
    EXPECT_EQ(3, amount);
}

TEST_F(Conversion, ANameWithQuotesFindsItsOwnAppointmentOnly) {
    GContactsRecord* tricky = FullRecord();
    // The name contains quotes and text shaped like an Outlook filter clause. The search has to
    // take it as plain text and return this contact's appointment, even though the second contact,
    // "Brien", gets a birthday appointment as well.
    tricky->SetName("O\"Brien\" Or [Subject] = \"x");
    _ContactItem item = WriteNew(tricky);
    GContactsRecord* plain = FullRecord();
    plain->SetName("Brien");
    WriteNew(plain);
    _AppointmentItem appointment;
    ASSERT_EQ(0, converter->FindBirthdayAppointment(item, tricky, appointment));
    EXPECT_EQ(item.GetFullName() + "'s Birthday", appointment.GetSubject());
}

TEST_F(Conversion, ChatsCarryTheirServiceName) {
    struct Case {
        const char* text;
        LONG label;
        const char* chat;
    } cases[] = {{"AOL:screen", 4, "screen"}, {"Jabber:me", 0, "Jabber:me"}, {"plain", 0, "plain"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        _ContactItem item = NewContact({{"LastName", "Chat"}}, {{"Instant Messaging 1", c.text}});
        GContactsRecord* r = Read(item);
        LONG label = -1;
        CString chat;
        r->GetChatLabelID(0, &label);
        r->GetChat(0, &chat);
        EXPECT_EQ(c.label, label);
        EXPECT_STREQ(c.chat, chat);
    }
}

TEST_F(Conversion, ABodyOfOneSpaceReadsEmptyAndALongOneIsCut) {
    _ContactItem space = NewContact({{"LastName", "Space"}, {"Body", " "}});
    CString body;
    Read(space)->GetBody(&body);
    EXPECT_STREQ("", body);
    // 40000 characters are cut to 32767, dropping 7233, and the cut is reported once. A body of
    // one space, above, counts as no body.
    _ContactItem longer = NewContact({{"LastName", "Long"}, {"Body", std::string(40000, 'x')}});
    Read(longer)->GetBody(&body);
    EXPECT_EQ(32767, body.GetLength());
    EXPECT_EQ(1, LinesWith("characters in a note"));
}

TEST_F(Conversion, AnEmptyPictureRemovesTheOldOne) {
    for (auto version : {sim::OutlookVersion::V2000, sim::OutlookVersion::V2003}) {
        SCOPED_TRACE(version == sim::OutlookVersion::V2003 ? "2003" : "2000");
        o().version = version;
        GContactsRecord* r = FullRecord();
        _ContactItem item = WriteNew(r);
        // An empty array means removal, not "no change": the update deletes the attachment written
        // before, and the next read finds no picture.
        r->SetPicture(CByteArray());
        EXPECT_EQ(0u, converter->ConvertToOutlook(r, item, FALSE));
        EXPECT_EQ(0, Attachments(item.GetAttachments()).GetCount());
        CByteArray picture;
        Read(item)->GetPicture(&picture);
        EXPECT_EQ(0, picture.GetSize());
    }
}

TEST_F(Conversion, APictureThatCannotPassTheTemporaryFolderFailsTheConversion) {
    GContactsRecord* r = FullRecord();
    // The folder does not exist, so the picture has no place to pass through. The conversion then
    // returns 0x1022 as a whole rather than dropping just the picture.
    sim::world().desktop.tempFolder = (folder / "missing").string() + "/";
    WriteNew(r, 0x1022);
    EXPECT_NE(std::string::npos, conduit->m_errors.GetText(FALSE).str().find("Failed to Get Temp Directory"));
}

TEST_F(Conversion, UserPropertiesAndCustomFieldsOfTheWrongKindAreReported) {
    conduit->m_customProperty[0] = "Gender";
    conduit->m_customUDF[0] = FALSE;
    conduit->m_customProperty[1] = "Birthday";
    conduit->m_customUDF[1] = FALSE;
    _ContactItem item = NewContact({{"LastName", "Odd"}, {"Birthday", "1990-01-02"}});
    GContactsRecord* r = NewRecord();
    r->SetName("Odd");
    // Outlook's Gender runs from 0 to 2, so "3" is out of range: the value is ignored with one
    // message, Gender stays 0 and the conversion still returns 0. The Birthday custom field,
    // holding a valid date, adds no such message.
    r->SetCustom(0, "3");
    r->SetCustom(1, "1990-01-02");
    r->SetBirthday(COleDateTime(1990, 1, 2, 0, 0, 0));
    EXPECT_EQ(0u, converter->ConvertToOutlook(r, item, FALSE));
    EXPECT_EQ(1, LinesWith("is invalid.  The value has been ignored."));
    EXPECT_EQ(0, item.GetGender());

    // A property that does not exist is treated more strictly than a bad value: the conversion
    // fails with 0x1022 and names the property.
    conduit->m_customProperty[2] = "NoSuchProperty";
    conduit->m_customUDF[2] = FALSE;
    r->SetCustom(2, "v");
    EXPECT_EQ(0x1022u, converter->ConvertToOutlook(r, item, FALSE));
    EXPECT_NE(std::string::npos, conduit->m_errors.GetText(FALSE).str().find("Failed setting custom field: <NoSuchProperty>"));
}

// ---- e-mail entries

struct Email : Conversion {
    // The item's e-mail named properties through MAPI: type, address, display name of n.
    std::vector<std::string> Entry(_ContactItem& item, int n) {
        // Returns four strings: type, address and display name of entry n (0 to 2), then the
        // shared number from tag 13. If the message cannot be opened, the vector is empty and the
        // caller's comparison fails.
        IMessage* message = BaseOLLinkConv::OpenItemMessage(item, MAPI_BEST_ACCESS);
        EXPECT_NE(nullptr, message);
        std::vector<std::string> out;
        if (!message) return out;
        EXPECT_TRUE(converter->ResolveEmailPropTags(message));
        ULONG count = 0;
        LPSPropValue values = nullptr;
        // GetProps returns one value per requested tag, in the same order, and marks a missing one
        // with PT_ERROR. That is why the results can be addressed by fixed positions.
        message->GetProps(converter->m_pEmailTags, 0, &count, &values);
        for (int i = 0; i < 3; ++i) {
            // Each entry owns four consecutive tags, so entry 1 starts at 4; tags 12 and 13 follow
            // the three entries and belong to the item as a whole.
            const SPropValue& v = values[4 * n + i];
            // "-" stands for a property that is absent, while an empty string is one that is
            // present without text; the test that clears an address relies on the difference.
            out.push_back(PROP_TYPE(v.ulPropTag) == PT_ERROR ? "-" : v.Value.lpszA);
        }
        out.push_back(PROP_TYPE(values[13].ulPropTag) == PT_ERROR ? "-" : std::to_string(values[13].Value.l));
        MAPIFreeBuffer(values);
        message->Release();
        return out;
    }
    // An item with an Exchange entry as e-mail 1 (set through MAPI, as Outlook keeps it).
    _ContactItem ExchangeContact() {
        _ContactItem item = NewContact({{"LastName", "Ex"}});
        const CString storeId = sim::HexText(o().storeEntryId(*store)).c_str();
        converter->CacheStore(storeId);
        IMessage* message = BaseOLLinkConv::OpenItemMessage(item, MAPI_BEST_ACCESS);
        EXPECT_NE(nullptr, message);
        if (!message) return item;
        EXPECT_TRUE(converter->ResolveEmailPropTags(message));
        const ULONG* tags = converter->m_pEmailTags->aulPropTag;
        // Writable arrays, because lpszA is a non-const pointer. The property values only point at
        // these locals and the list, so they must live until SetProps has run.
        char type[] = "EX", address[] = "/o=Tessaly/cn=ann", display[] = "Ann Lee";
        LONG list[] = {0, 5};
        SPropValue v[5] = {};
        // Fills type, address and display name of entry 0; the entry's fourth tag is left unset.
        v[0].ulPropTag = tags[0];
        v[0].Value.lpszA = type;
        v[1].ulPropTag = tags[1];
        v[1].Value.lpszA = address;
        v[2].ulPropTag = tags[2];
        v[2].Value.lpszA = display;
        v[3].ulPropTag = tags[12];
        v[3].Value.MVl.cValues = 2;
        v[3].Value.MVl.lpl = list;
        v[4].ulPropTag = tags[13];
        v[4].Value.l = 1;
        EXPECT_EQ(S_OK, message->SetProps(5, v, nullptr));
        // SetProps alone changes just the open message; SaveChanges commits it to the store before
        // the release.
        EXPECT_EQ(S_OK, message->SaveChanges(0));
        message->Release();
        // The local tags pointer leads into the converter's tag array, so it must not be used
        // after this call.
        converter->FreeEmailTags();
        // Hands back a newly opened item, found by its entry id, instead of the object created
        // before the MAPI write.
        return Open(*o().find(*sim::ParseHexText(item.GetEntryID().str())).item);
    }
    void AddDirectoryEntry(const char* name, std::vector<std::string> proxies) {
        sim::Profile& profile = *o().profile("Outlook");
        // The container is created on the first call only; later calls add to the same one, so two
        // calls with the same name produce two matching entries. The address is the one
        // ExchangeContact writes.
        if (profile.addressBook.empty()) o().addAbContainer(profile, "Global Address List", sim::kExchangeAbProviderId, 0);
        sim::PropMap props;
        props[sim::PropKey::Tag(0x3001)] = sim::Value::Str(name);
        props[sim::PropKey::Tag(0x3002)] = sim::Value::Str("EX");
        props[sim::PropKey::Tag(0x3003)] = sim::Value::Str("/o=Tessaly/cn=ann");
        props[sim::PropKey::Tag(0x800F)] = sim::Value::MvStr(proxies);
        o().addAbEntry(profile.addressBook.front(), props);
    }
};

TEST_F(Email, SmtpAddressesAreRecognised) {
    struct Case {
        const char* text;
        BOOL smtp;
    } cases[] = {{"a@b.c", TRUE}, {"@b.c", FALSE}, {"a@b@c.d", FALSE}, {"a@.bc", FALSE}, {"a@bc", FALSE}, {"", FALSE}};
    // The accepted form has exactly one @, something before it, and a dot in the domain that does
    // not directly follow the @; "a@bc" fails for want of a dot.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.smtp, AbConvert::IsSmtpAddress(c.text));
    }
}

TEST_F(Email, AnSmtpAddressIsWrittenAsAnEntryWithAOneOffId) {
    GContactsRecord* r = NewRecord();
    r->SetName("Mail");
    // Slot 0 is an e-mail slot without text, and it still counts: the address in slot 1 goes to
    // e-mail 2, not e-mail 1. The last value is then 2, where ExchangeContact has 1 for e-mail 1
    // alone, one bit per entry.
    r->SetPhoneLabelID(0, 4);
    r->SetPhoneLabelID(1, 4);
    r->SetPhone(1, "bob@tessaly.example");
    _ContactItem item = WriteNew(r);
    EXPECT_EQ((std::vector<std::string>{"SMTP", "bob@tessaly.example", "bob@tessaly.example", "2"}), Entry(item, 1));
    EXPECT_STREQ("bob@tessaly.example", item.GetEmail2Address());
    CByteArray id;
    AbConvert::MakeOneOffEntryId("bob@tessaly.example", "SMTP", "bob@tessaly.example", id);
    // The id is 69 bytes: 24 ahead of the strings, the 19-character address twice with a
    // terminator each (40), and "SMTP" with its terminator (5).
    EXPECT_EQ(24 + 2 * (19 + 1) + 5, id.GetSize());

    // Cleared on the handheld: the entry goes, and the list with it.
    r->SetPhone(1, "");
    EXPECT_EQ(0u, converter->ConvertToOutlook(r, item, FALSE));
    EXPECT_EQ((std::vector<std::string>{"-", "", "", "0"}), Entry(item, 1));
}

TEST_F(Email, AnExchangeEntryReadsAsItsDisplayNameOrItsSmtpAddress) {
    // Upper-case "SMTP:" marks the primary address. It is placed after an X400 and a lower-case
    // alias, so taking the first entry, or ignoring case, would give the wrong address.
    AddDirectoryEntry("Ann Lee", {"X400:c=us", "smtp:ann.old@tessaly.example", "SMTP:ann@tessaly.example",
                                  "smtp:ann.alias@tessaly.example"});
    _ContactItem item = ExchangeContact();
    for (BOOL use : {FALSE, TRUE}) {
        SCOPED_TRACE(use ? "UseEmailAddress" : "display name");
        conduit->m_bUseEmailAddress = use;
        GContactsRecord* r = Read(item);
        CString v;
        LONG label = -1;
        r->GetPhone(0, &v);
        r->GetPhoneLabelID(0, &label);
        EXPECT_EQ(4, label);
        EXPECT_STREQ(use ? "ann@tessaly.example" : "Ann Lee", v);
    }
}

TEST_F(Email, AnUnresolvedOrAmbiguousEntryKeepsItsAddress) {
    conduit->m_bUseEmailAddress = TRUE;
    _ContactItem item = ExchangeContact();
    CString v;
    Read(item)->GetPhone(0, &v);
    EXPECT_STREQ("/o=Tessaly/cn=ann", v) << "not in the directory";
    // Two entries now share name and address, so no single one can be chosen. The Exchange address
    // is kept as it was for the missing entry, and a message is logged this time.
    AddDirectoryEntry("Ann Lee", {"SMTP:one@tessaly.example"});
    AddDirectoryEntry("Ann Lee", {"SMTP:two@tessaly.example"});
    Read(item)->GetPhone(0, &v);
    EXPECT_STREQ("/o=Tessaly/cn=ann", v);
    EXPECT_EQ(1, LinesWith("matches more than one entry"));
}

TEST_F(Email, AnUnchangedExchangeEntryIsLeftAlone) {
    AddDirectoryEntry("Ann Lee", {"SMTP:ann@tessaly.example"});
    for (BOOL use : {FALSE, TRUE}) {
        SCOPED_TRACE(use ? "UseEmailAddress" : "display name");
        conduit->m_bUseEmailAddress = use;
        _ContactItem item = ExchangeContact();
        GContactsRecord* r = Read(item);
        // Changes something other than the e-mail, then writes the record back. The slot holds a
        // display name or an SMTP address derived from the entry; the converter must recognise it
        // as unchanged, or the Exchange entry would be replaced.
        r->SetTitle("changed elsewhere");
        EXPECT_EQ(0u, converter->ConvertToOutlook(r, item, FALSE));
        EXPECT_EQ((std::vector<std::string>{"EX", "/o=Tessaly/cn=ann", "Ann Lee", "1"}), Entry(item, 0));
    }
}

TEST_F(Email, AnItemWhoseMessageCannotBeOpenedIsUnreadable) {
    _ContactItem item = NewContact({{"LastName", "Locked"}, {"Email1Address", "a@b.c"}});
    // Set after the item is created, so the failure hits the read. Its code 0x1028 must be both
    // returned and stored in the first error entry.
    sim::world().faults.failFrom("IMAPIFolder::OpenEntry", 1, static_cast<int32_t>(0x80040115));
    Read(item, 0x1028);
    EXPECT_EQ(1, conduit->m_errors.GetCount() >= 1 ? 1 : 0);
    EXPECT_EQ(0x1028u, conduit->m_errors.GetData()->GetEntry(0)->m_dwCode);
}

TEST_F(Email, AFailedWriteOfTheEntriesFailsTheConversion) {
    _ContactItem item = NewContact({{"LastName", "Stuck"}});
    GContactsRecord* r = NewRecord();
    r->SetName("Stuck");
    r->SetPhoneLabelID(0, 4);
    r->SetPhone(0, "new@tessaly.example");
    // The new address has to be stored through MAPI, and the failing SetProps must reach the
    // caller as 0x1013, with 4018 in the error text, instead of passing as a successful write.
    sim::world().faults.fail("IMessage::SetProps", 2, static_cast<int32_t>(0x80004005));
    EXPECT_EQ(0x1013u, converter->ConvertToOutlook(r, item, FALSE));
    EXPECT_NE(std::string::npos, conduit->m_errors.GetText(FALSE).str().find("4018"));
}

}  // namespace
