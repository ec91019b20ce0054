/*
 * Tests how a contact link turns contact records into the handheld's raw form and back, including
 * the anniversary block kept inside a contact's blob, the parsing of raw bytes and the exchange of
 * custom labels. The fixture opens a simulated handheld and keeps one byte buffer that both
 * directions share: a record is written into it and decoded for checking, or device bytes are
 * placed there and read into a new record. A derived fixture makes the adaptor refuse a contact
 * and checks where the record ends up: on the handheld, in the relations, in the problem lists and
 * in the error list.
 */
#include <cstring>
#include <string>
#include <vector>

#include "abconduit/link/AbLink.h"
#include "abconduit/link/AbRawRecord.h"
#include "abconduit/model/GContactsRecord.h"
#include "abconduit/model/GContactsSchema.h"
#include "abconduit/model/GContactsTable.h"
#include "framework/record/CkdBaseRecord.h"
#include "handheld/dates/HandheldDates.h"
#include "platform/palm/adaptor/ContactData.h"
#include "unit/engine/ConduitFixture.h"

namespace {

using Bytes = std::vector<BYTE>;

struct ToArray : CByteArray {
    // Not explicit, so a braced list of bytes or a Bytes value can be passed straight to setters
    // that take a CByteArray.
    ToArray(const Bytes& bytes) {
        for (BYTE b : bytes) Add(b);
    }
};

// Copies the array into a vector so that two blobs can be compared with ==. An empty array gives
// an empty vector.
Bytes FromArray(const CByteArray& a) { return Bytes(a.GetData(), a.GetData() + a.GetSize()); }

// A contact link on a conduit whose handheld database is open.
class AbLinkTest : public ConduitTest {
protected:
    void SetUp() override {
        ConduitTest::SetUp();
        g_pConduit = conduit.get();
        sim::world().handheld.contacts();
        // The database has to be open before the tables are made and before Raw() copies m_hDb
        // into a raw record. Each step is an ASSERT, so a failure ends the setup there.
        ASSERT_EQ(conduit->OpenHandheldDatabase(), 0);
        ASSERT_EQ(conduit->CreateHandheldTables(), 0u);
        ASSERT_EQ(conduit->m_pLink->m_adaptor.Initialize(props.m_Creator, "Ann Lee", 1, 0, remoteName), 0);
        // The cast is unchecked: the conduit must have made an AbLink, because the tests call its
        // own methods through this pointer.
        link = static_cast<AbLink*>(conduit->m_pLink);
        buffer.assign(65505, 0);
    }
    void TearDown() override {
        // The global is a bare copy of conduit.get(), so it is set to null before the base fixture
        // is taken down.
        g_pConduit = nullptr;
        ConduitTest::TearDown();
    }
    GContactsRecord* NewRecord(bool anniversaries = false) {
        // The flag is set on the table before the record is created from it. It decides whether
        // the anniversary takes part: with it the blob gains a "Bd01" block on the way out,
        // without it the blob is sent unchanged.
        conduit->m_pHHModified->SetHasAnniversary(anniversaries);
        auto* record = dynamic_cast<GContactsRecord*>(conduit->CreateRecord(conduit->m_pHHModified));
        EXPECT_NE(record, nullptr);
        return record;
    }
    // Every raw record made here points at the same buffer, so filling a second one overwrites the
    // bytes of the first. The record size starts at zero and is set by RecordToRaw or by
    // RawOfBytes.
    CRawRecordInfo Raw() {
        CRawRecordInfo raw{};
        raw.m_FileHandle = conduit->m_hDb;
        raw.m_pBuffer = buffer.data();
        raw.m_BufferSize = 65505;
        return raw;
    }
    // The record as the handheld holds it after RecordToRaw.
    pim::ContactData Sent(GContactsRecord* record, CRawRecordInfo* rawOut = nullptr) {
        // The bytes are decoded independently of RawToRecord, so a mistake made the same way in
        // both directions of the link would still show.
        CRawRecordInfo raw = Raw();
        EXPECT_EQ(link->RecordToRaw(*record, raw), 0) << conduit->m_errors.GetText(TRUE).GetString();
        pim::ContactData c;
        EXPECT_TRUE(pim::DecodeContact(buffer.data(), raw.m_RecordSize, c));
        if (rawOut) *rawOut = raw;
        return c;
    }
    // A raw record holding the contact's device bytes.
    CRawRecordInfo RawOf(const pim::ContactData& c, BYTE attributes = 0, DWORD id = 77) {
        Bytes bytes;
        EXPECT_EQ(pim::EncodeContact(c, bytes), S_OK);
        return RawOfBytes(bytes, attributes, id);
    }
    CRawRecordInfo RawOfBytes(const Bytes& bytes, BYTE attributes = 0, DWORD id = 77) {
        // Nothing checks the length here, so the bytes must fit the 65505 that SetUp gave the
        // buffer. What an earlier, longer record left behind them stays, and only m_RecordSize
        // marks the end.
        std::copy(bytes.begin(), bytes.end(), buffer.begin());
        CRawRecordInfo raw = Raw();
        raw.m_RecordSize = static_cast<DWORD>(bytes.size());
        raw.m_Attributes = attributes;
        raw.m_RecordId = id;
        raw.m_Category = 3;
        return raw;
    }
    static LONG Status(GRecord* r) {
        LONG s = 0;
        r->GetStatus(&s);
        return s;
    }
    static COleDateTime Date(int y, int m, int d) { return COleDateTime(y, m, d, 0, 0, 0); }
    static std::string Ymd(const COleDateTime& t) {
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.GetYear(), t.GetMonth(), t.GetDay());
        return text;
    }
    // Turns a packed device date into text. The year since 1904 is in the top 7 bits, the month in
    // the next 4 and the day in the low 5: 0xCAC7 holds 101, 6 and 7, which is 2005-06-07.
    static std::string DeviceYmd(WORD date) {
        if (date == pim::kNoDate) return "none";
        int y, m, d;
        pim::SplitDeviceDate(date, y, m, d);
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
        return text;
    }

    AbLink* link = nullptr;
    Bytes buffer;
};

// Sets the fields to values that differ from one another where they can, so that two swapped
// fields are noticed, then sends the record and reads it into a second one from the same buffer.
TEST_F(AbLinkTest, EveryFieldMakesTheRoundTrip) {
    GContactsRecord* r = NewRecord(true);
    r->SetRecID(0);
    r->SetCategoryIdx(2);
    r->SetNew();
    r->SetDisplayPhone(3);
    for (int i = 0; i < 7; ++i) {
        // Gives the labels 2 to 7 and then 0, so no phone has its own index as its label and no
        // two phones share one.
        r->SetPhoneLabelID(i, (i + 2) % 8);
        r->SetPhone(i, CString(("555-010" + std::to_string(i)).c_str()));
    }
    r->SetChatLabelID(0, 4);
    r->SetChat(0, "ann@chat");
    r->SetChatLabelID(1, 2);  // an empty chat reads back with label 0
    r->SetName("Lee\x01Ri");
    r->SetFirst("Ann");
    // The literal is split because a hex escape takes in as many hex digits as follow it. Written
    // as one piece, the A of Akume would become part of the escape.
    r->SetCompany("Acme\x01" "Akume");
    for (int i = 0; i < 3; ++i) {
        r->SetAddressLabelID(i, i);
        r->SetAddress(i, CString(("Street " + std::to_string(i)).c_str()));
        r->SetCity(i, "City");
        r->SetState(i, "ST");
        r->SetZipCode(i, "12345");
        r->SetCountry(i, "Land");
    }
    r->SetTitle("Boss");
    for (int i = 0; i < 9; ++i) r->SetCustom(i, CString(("c" + std::to_string(i)).c_str()));
    r->SetWebPage("http://a.example");
    r->SetBirthday(Date(1980, 5, 6));
    r->SetBirthdayHasAlarm(1);
    r->SetBirthdayAlarmAmount(1440);
    r->SetBody("Line 1\r\nLine 2");
    r->SetPalmBlob(ToArray({'X', 'y', 'z', '1', 0, 2, 0xAB, 0xCD}));
    r->SetPicture(ToArray({1, 2, 3, 4}));
    r->SetAnniversary(Date(1999, 9, 9));
    r->SetAnniversaryHasAlarm(1);
    r->SetAnniversaryAlarmAmount(300);  // kept as its low 8 bits

    CRawRecordInfo raw;
    pim::ContactData sent = Sent(r, &raw);
    EXPECT_EQ(raw.m_Attributes, eRecDirty);
    EXPECT_EQ(raw.m_Category, 2);
    EXPECT_EQ(sent.lastName, "Lee");
    EXPECT_EQ(sent.lastNameReading, "Ri");
    EXPECT_EQ(sent.companyReading, "Akume");
    EXPECT_EQ(sent.firstNameReading, "");

    GContactsRecord* back = NewRecord(true);
    ASSERT_EQ(link->RawToRecord(raw, *back), 0) << conduit->m_errors.GetText(TRUE).GetString();
    // Walks the fields by number, which relies on the schema numbering them without gaps between
    // these two. The two fields skipped here do change on the way and are checked by value below.
    for (int field = GContactsSchema::kDisplayPhone; field <= GContactsSchema::kAnniversaryAlarmAmount; ++field) {
        if (field == GContactsSchema::kAnniversaryAlarmAmount || field == GContactsSchema::kChatLabelID + 1) continue;
        EXPECT_TRUE(r->FieldEquals(field, *back)) << r->GetFieldName(field).GetString();
    }
    EXPECT_TRUE(r->FieldEquals(GContactsSchema::kBody, *back));
    LONG value = -1;
    back->GetChatLabelID(1, &value);
    EXPECT_EQ(value, 0);
    // 300 is 256 + 44, and only the low byte fits the block, so 44 comes back.
    back->GetAnniversaryAlarmAmount(&value);
    EXPECT_EQ(value, 44);
    // The blob went with its "Bd01" block put in front, and came back with both blocks.
    CByteArray blob;
    back->GetPalmBlob(&blob);
    // The "Bd01" block is a 4-byte tag, a 2-byte size and 12 bytes of data, 18 in all. The "Xyz1"
    // block takes 4 + 2 + 2 = 8 and follows it.
    ASSERT_EQ(blob.GetSize(), 18 + 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob.GetData()), 4), "Bd01");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob.GetData() + 18), 4), "Xyz1");
}

// Runs each date through both the birthday and the anniversary, which travel by different routes:
// the birthday as a field of the contact, the anniversary inside the blob. An early date keeps its
// month and day and moves to 1971, or to the leap year 1972 for 29 February. A late one is cut to
// the last day of 2031.
TEST_F(AbLinkTest, DatesGoingToTheHandheld) {
    struct Case {
        const char* name;
        COleDateTime birthday;
        std::string sentBirthday;
        std::string sentAnniversary;
        bool reported;  // "after 2031" in the logs
    } cases[] = {
        {"before 1970", Date(1965, 3, 4), "1971-03-04", "1971-03-04", false},
        {"29 February before 1970", Date(1964, 2, 29), "1972-02-29", "1972-02-29", false},
        {"after 2031", Date(2035, 5, 5), "2031-12-31", "2031-12-31", true},
        {"empty field", kdNullDate, "none", "none", false},
        {"zero", COleDateTime(0.0), "none", "none", false},
        {"in range", Date(2001, 1, 31), "2001-01-31", "2001-01-31", false},
    };
    for (const Case& c : cases) {
        // Cleared for each case, otherwise the message from the 2035 case would be found again in
        // the cases after it.
        sim::world().hotsyncLog.clear();
        GContactsRecord* r = NewRecord(true);
        r->SetName("Lee");
        r->SetBirthday(c.birthday);
        r->SetAnniversary(c.birthday);
        pim::ContactData sent = Sent(r);
        EXPECT_EQ(DeviceYmd(sent.birthday), c.sentBirthday) << c.name;
        AbLink::Anniversary a;
        // The finder works on a CByteArray, while the decoded contact holds its blob as a vector.
        ToArray blob(sent.blob);
        ASSERT_EQ(AbLink::FindAnniversaryBlock(blob, a, FALSE), 0) << c.name;
        if (c.sentAnniversary == "none") {
            // An empty anniversary still gets its block; a date of zero in it stands for no date.
            EXPECT_EQ(a.date, 0) << c.name;
        } else {
            COleDateTime t;
            HandheldDateToOleDate(a.date, &t, FALSE);
            EXPECT_EQ(Ymd(t), c.sentAnniversary) << c.name;
        }
        bool reported = false;
        for (const auto& e : sim::world().hotsyncLog.entries())
            reported = reported || e.text.find("does not support dates after 2031") != std::string::npos;
        EXPECT_EQ(reported, c.reported) << c.name;
        // A date that had to be moved is at most a line in the log; it never counts as an error of
        // the record.
        EXPECT_EQ(conduit->m_errors.GetCount(), 0) << c.name;
    }
}

// Checks the attribute byte built from status and privacy: 0x40 for changed, 0x08 for archived and
// 0x10 for private, added together. An archived private record gives 0x08 + 0x10 = 0x18, and a new
// record is marked the same as a modified one.
TEST_F(AbLinkTest, BirthdayAlarmsAndAttributes) {
    GContactsRecord* r = NewRecord();
    r->SetName("Lee");
    r->SetBirthday(Date(1990, 1, 2));
    r->SetBirthdayHasAlarm(0);
    r->SetBirthdayAlarmAmount(99);
    pim::ContactData sent = Sent(r);
    EXPECT_FALSE(sent.birthdayAlarm);
    EXPECT_EQ(sent.blob.size(), 0u);  // no anniversary database: the blob goes as it is

    struct Case {
        DWORD status;
        LONG isPrivate;
        BYTE attributes;
    } cases[] = {{GRecord::kNew, 0, 0x40},        {GRecord::kModified, 0, 0x40}, {GRecord::kArchived, 1, 0x18},
                 {GRecord::kModifiedArchived, 0, 0x48}, {GRecord::kUnchanged, 1, 0x10}};
    for (const Case& c : cases) {
        r->SetStatus(static_cast<LONG>(c.status));
        r->SetPrivate(c.isPrivate);
        CRawRecordInfo raw;
        Sent(r, &raw);
        EXPECT_EQ(raw.m_Attributes, c.attributes) << c.status;
    }

    // A deleted record carries no bytes and asks nothing of the adaptor.
    r->SetDeleted();
    r->SetPrivate(0);
    // The counter runs on from the sends above, so the check is that it has not moved.
    size_t calls = sim::world().calls.count("PimAdaptor.NewContactRecord");
    CRawRecordInfo raw = Raw();
    // A leftover size is put in to show that RecordToRaw resets it to 0 instead of leaving it
    // alone.
    raw.m_RecordSize = 99;
    EXPECT_EQ(link->RecordToRaw(*r, raw), 0);
    EXPECT_EQ(raw.m_RecordSize, 0u);
    EXPECT_EQ(raw.m_Attributes, eRecDeleted);
    EXPECT_EQ(sim::world().calls.count("PimAdaptor.NewContactRecord"), calls);
}

// A name and its reading share one desktop field, parted by the character 1. The split is at the
// first one, so a second stays in the reading.
TEST_F(AbLinkTest, NameReadings) {
    GContactsRecord* r = NewRecord();
    r->SetName("Lee\x01Ri\x01X");
    pim::ContactData sent = Sent(r);
    EXPECT_EQ(sent.lastName, "Lee");
    EXPECT_EQ(sent.lastNameReading, "Ri\x01X");

    pim::ContactData c;
    c.firstNameReading = "Ann";
    c.lastName = "Lee";
    CRawRecordInfo raw = RawOf(c);
    GContactsRecord* back = NewRecord();
    ASSERT_EQ(link->RawToRecord(raw, *back), 0);
    CString text;
    back->GetFirst(&text);
    // The separator is kept even when the name itself is empty. Without it the reading would be
    // taken for the name on the next send.
    EXPECT_EQ(text, "\x01" "Ann");
}

// The adaptor refuses a contact with no text at all, so the link tries again with a one-blank
// note. On reading, a note of exactly one blank becomes empty, which keeps the filler off the
// desktop.
TEST_F(AbLinkTest, ARecordWithoutTextGoesWithANoteOfOneBlank) {
    GContactsRecord* r = NewRecord();
    r->SetPhone(0, "");
    pim::ContactData sent = Sent(r);
    EXPECT_EQ(sent.note, " ");
    EXPECT_EQ(conduit->m_errors.GetCount(), 0);  // the refusal the retry answered is gone

    // Read back, the blank note is empty again; two blanks stay.
    CRawRecordInfo raw = RawOf(sent);
    GContactsRecord* back = NewRecord();
    ASSERT_EQ(link->RawToRecord(raw, *back), 0);
    CString body;
    back->GetBody(&body);
    EXPECT_EQ(body, "");
    pim::ContactData two;
    two.note = "  ";
    raw = RawOf(two);
    ASSERT_EQ(link->RawToRecord(raw, *back), 0);
    back->GetBody(&body);
    EXPECT_EQ(body, "  ");
}

// The reverse mapping of the attribute byte. The deleted bit 0x80 wins over the dirty bit, so 0xC0
// reads as deleted and not as modified.
TEST_F(AbLinkTest, AttributesReadFromTheHandheld) {
    pim::ContactData c;
    c.lastName = "Lee";
    struct Case {
        BYTE attributes;
        DWORD status;
        LONG isPrivate;
    } cases[] = {{0x00, GRecord::kUnchanged, 0}, {0x40, GRecord::kModified, 0}, {0x48, GRecord::kModifiedArchived, 0},
                 {0x08, GRecord::kArchived, 0},   {0x50, GRecord::kModified, 1}, {0xC0, GRecord::kDeleted, 0}};
    for (const Case& k : cases) {
        GContactsRecord* back = NewRecord();
        CRawRecordInfo raw = RawOf(c, k.attributes, 1234);
        size_t calls = sim::world().calls.count("PimAdaptor.ContactFromDevice");
        ASSERT_EQ(link->RawToRecord(raw, *back), 0);
        // The mask leaves only the state bits of the status in the comparison; privacy is checked
        // on its own below.
        EXPECT_EQ(static_cast<DWORD>(Status(back)) & GRecord::kStateMask, k.status) << int(k.attributes);
        EXPECT_EQ(back->IsPrivate(), k.isPrivate);
        LONG id = 0, category = 0;
        back->GetRecID(&id);
        back->GetCategoryIdx(&category);
        EXPECT_EQ(id, 1234);
        EXPECT_EQ(category, 3);
        // A deleted record is not given to the adaptor, yet its id and category are still filled
        // in, as the checks above show for every case.
        EXPECT_EQ(sim::world().calls.count("PimAdaptor.ContactFromDevice") - calls, k.attributes & 0x80 ? 0u : 1u);
    }
}

// The alarm flag decides how the rest is read. With it clear, the amount 9 of the last case comes
// back as 0 and a zero date means none. With it set, a zero date is converted like another and
// gives 1904-12-31.
TEST_F(AbLinkTest, AnniversaryBlocksReadFromTheHandheld) {
    struct Case {
        Bytes block;
        std::string anniversary;
        LONG alarm, amount;
    } cases[] = {
        {{'B', 'd', '0', '1', 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "none", 0, 0},
        {{'B', 'd', '0', '1', 0, 12, 0, 0, 0, 1, 5, 0, 0, 0, 0, 0, 0, 0}, "1904-12-31", 1, 5},
        {{'B', 'd', '0', '1', 0, 12, 0xCA, 0xC7, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0}, "2005-06-07", 0, 0},
    };
    for (const Case& k : cases) {
        pim::ContactData c;
        c.lastName = "Lee";
        c.blob = k.block;
        CRawRecordInfo raw = RawOf(c);
        GContactsRecord* back = NewRecord(true);
        ASSERT_EQ(link->RawToRecord(raw, *back), 0);
        COleDateTime a;
        back->GetAnniversary(&a);
        EXPECT_EQ(static_cast<DATE>(a) > 0.0 ? Ymd(a) : "none", k.anniversary);
        LONG alarm = -1, amount = -1;
        back->GetAnniversaryHasAlarm(&alarm);
        back->GetAnniversaryAlarmAmount(&amount);
        EXPECT_EQ(alarm, k.alarm);
        EXPECT_EQ(amount, k.amount);
        CByteArray blob;
        back->GetPalmBlob(&blob);
        EXPECT_EQ(FromArray(blob), k.block);  // the block stays in the blob
    }
}

// The search goes from block to block by their size words and does not scan for the tag. The
// "Bxyz" block covers 6 + 2 bytes, so the next starts at offset 8. The "Zzzz" block claims 18
// bytes, so a "Bd01" within them is its data and is not found.
TEST(AbLinkBlock, FindingTheBlock) {
    const Bytes bd01 = {'B', 'd', '0', '1', 0, 12, 0xCA, 0xC7, 0, 1, 7, 0, 0, 0, 0, 0, 0, 0};
    auto concat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    struct Case {
        const char* name;
        Bytes blob;
        LONG offset;
    } cases[] = {
        {"alone", bd01, 0},
        {"after another block starting with B", concat({{'B', 'x', 'y', 'z', 0, 2, 1, 2}, bd01}), 8},
        {"inside another block's data", concat({{'Z', 'z', 'z', 'z', 0, 18}, bd01}), -1},
        {"fewer than 18 bytes to the end", Bytes(bd01.begin(), bd01.end() - 1), -1},
        {"size word 8", {'B', 'd', '0', '1', 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -1},
        {"size word 10 is enough", {'B', 'd', '0', '1', 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"too short", {'B', 'd', '0', '1'}, -1},
    };
    for (const Case& c : cases) {
        ToArray blob(c.blob);
        AbLink::Anniversary a;
        EXPECT_EQ(AbLink::FindAnniversaryBlock(blob, a, FALSE), c.offset) << c.name;
        // The offset is tested first, which keeps the 4-byte blob from being read at index 6. Only
        // the first case passes both tests.
        if (c.offset == 0 && c.blob[6] == 0xCA) {
            // The desktop layout holds the same parts in reverse order: day 7 in the top 5 bits,
            // month 6 in the next 4, year 101 in the low 7. That is 7 * 2048 + 6 * 128 + 101 =
            // 15205, or 0x3B65.
            EXPECT_EQ(a.date, 0x3B65);  // 2005-06-07 in the desktop layout
            EXPECT_EQ(a.flags, 1);
            EXPECT_EQ(a.amount, 7);
        }
    }
}

// A blob without the block gets it at the front, ahead of the blocks it already holds. The date is
// turned from the desktop layout back into the device's, high byte first: 0x3B65 is written as CA
// C7.
TEST(AbLinkBlock, WritingTheBlock) {
    AbLink::Anniversary a;
    a.date = 0x3B65;
    a.flags = 1;
    a.amount = 44;
    ToArray blob({'X', 'y', 'z', '1', 0, 1, 9});
    AbLink::PutAnniversaryBlock(blob, a);
    EXPECT_EQ(FromArray(blob), (Bytes{'B', 'd', '0', '1', 0, 12, 0xCA, 0xC7, 0, 1, 44, 0, 0, 0, 0, 0, 0, 0, 'X', 'y', 'z',
                                      '1', 0, 1, 9}));
    // A second write changes the values of the block in place.
    a.date = 0;
    a.flags = 0;
    a.amount = 0;
    AbLink::PutAnniversaryBlock(blob, a);
    // Still 18 + 7 bytes: the block was found and overwritten, not added a second time.
    EXPECT_EQ(blob.GetSize(), 25);
    EXPECT_EQ(FromArray(blob), (Bytes{'B', 'd', '0', '1', 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'X', 'y', 'z', '1',
                                      0, 1, 9}));
}

// Rejected records.

class AbLinkRejected : public AbLinkTest {
protected:
    // A contact the adaptor refuses with code (an injected failure).
    CRawRecordInfo Refused(const Bytes& bytes, int32_t code, BYTE attributes = 0x40) {
        // The failure is set for the next call, counted from those already made, so no other
        // contact may go through ContactFromDevice before the record under test.
        sim::world().faults.fail("PimAdaptor.ContactFromDevice",
                                 static_cast<int>(sim::world().faults.calls("PimAdaptor.ContactFromDevice")) + 1, code);
        // Uses the id of the fixture, so PutOnHandheld has to run first; otherwise the raw record
        // carries id 0 and matches nothing on the handheld.
        return RawOfBytes(bytes, attributes, id);
    }
    Bytes ContactBytes() {
        pim::ContactData c;
        c.lastName = "Lee";
        c.firstName = "Ann";
        c.company = "Acme";
        Bytes bytes;
        EXPECT_EQ(pim::EncodeContact(c, bytes), S_OK);
        return bytes;
    }
    void PutOnHandheld() {
        auto& db = sim::world().handheld.contacts();
        pim::ContactData c;
        c.lastName = "Lee";
        id = sim::world().handheld.addContact(db, c);
    }
    // A record counts as gone whether it was taken out of the database or only marked deleted.
    bool OnHandheld() {
        sim::HandheldRecord* rec = sim::world().handheld.contacts().findRecord(id);
        return rec && !(rec->attributes & eRecDeleted);
    }
    // Ties the handheld record to a desktop entry. This is what makes the link remove a refused
    // record from the handheld rather than leave it there.
    void Relate() { ASSERT_EQ(conduit->m_relations.Add(id, "00AB", "S", "F", 1, 0, 0, -1), 0); }
    // An entry of the run before the record was read.
    void EarlierEntry() { conduit->m_errors.Add(0x4242, CString("earlier"), CString(), -1, "Test", 1); }
    DWORD id = 0;
};

// An archived record that is refused is no error to the caller: the result is 0 and the desktop
// record is marked deleted, while the handheld keeps its copy. Only the entry added by this
// refusal is taken off the error list.
TEST_F(AbLinkRejected, AnArchivedRecordBecomesDeletedQuietly) {
    PutOnHandheld();
    EarlierEntry();
    CRawRecordInfo raw = Refused(ContactBytes(), static_cast<int32_t>(0x8000FFFFu), 0x08);
    GContactsRecord* r = NewRecord();
    EXPECT_EQ(link->RawToRecord(raw, *r), 0);
    EXPECT_TRUE(r->IsDeleted());
    ASSERT_EQ(conduit->m_errors.GetCount(), 1);  // the run's entry stays, the adaptor's goes
    EXPECT_EQ(conduit->m_errors.GetData()->GetEntry(0)->m_dwCode, 0x4242u);
    EXPECT_TRUE(OnHandheld());
}

// The record is known to both sides and its name can be read, so it is removed from the handheld
// and from the relations, and listed by name in the second problem list. The entry ID is emptied
// as well.
TEST_F(AbLinkRejected, ParsedAndRelatedIsRemovedFromTheHandheld) {
    PutOnHandheld();
    Relate();
    CRawRecordInfo raw = Refused(ContactBytes(), static_cast<int32_t>(0x80004005u));
    GContactsRecord* r = NewRecord();
    r->SetEntryID("00AB");
    EXPECT_EQ(link->RawToRecord(raw, *r), static_cast<LONG>(kdResultRecordDropped));
    EXPECT_TRUE(r->IsDeleted());
    CString entry;
    r->GetEntryID(&entry);
    EXPECT_EQ(entry, "");
    EXPECT_FALSE(OnHandheld());
    EXPECT_FALSE(conduit->m_relations.FindByRecordId(id));
    ASSERT_EQ(conduit->m_problemLists[1].GetSize(), 1);
    EXPECT_EQ(conduit->m_problemLists[1][0], "Lee, Ann (Acme) <0x80004005>");
    EXPECT_NE(FileText("ZuruVed.txt").find("Failed to convert from device: 0x80004005 <2>"), std::string::npos);
}

// Without a relation the handheld has the only copy, so it is left there, the adaptor's code is
// returned and the first problem list names the record. The number in angle brackets in the log
// tells which way out was taken: 2 when the bytes parsed, 4 when nothing could be read.
TEST_F(AbLinkRejected, ARecordOnlyTheHandheldHoldsStaysThere) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* listed;
        const char* exit;
    } cases[] = {
        {"parsed", ContactBytes(), "Lee, Ann (Acme) <0x80004005>", "<2>"},
        {"nothing readable", Bytes(19, 0), "Unable to get information from record. <0x80004005>", "<4>"},
    };
    for (const Case& c : cases) {
        // Emptied so that each case can expect exactly one line. PutOnHandheld then adds a new
        // contact with its own id.
        conduit->m_problemLists[0].RemoveAll();
        PutOnHandheld();
        CRawRecordInfo raw = Refused(c.bytes, static_cast<int32_t>(0x80004005u));
        GContactsRecord* r = NewRecord();
        EXPECT_EQ(static_cast<DWORD>(link->RawToRecord(raw, *r)), 0x80004005u) << c.name;
        EXPECT_TRUE(OnHandheld()) << c.name;
        ASSERT_EQ(conduit->m_problemLists[0].GetSize(), 1) << c.name;
        EXPECT_EQ(conduit->m_problemLists[0][0], c.listed) << c.name;
        EXPECT_NE(FileText("ZuruVed.txt").find(std::string("Failed to convert from device: 0x80004005 ") + c.exit),
                  std::string::npos)
            << c.name;
    }
}

// With no name to show, the related record is removed without an entry in either problem list and
// the result is 0. The line in the log file is the only trace.
TEST_F(AbLinkRejected, NothingReadableButRelatedGoesQuietly) {
    PutOnHandheld();
    Relate();
    EarlierEntry();
    CRawRecordInfo raw = Refused(Bytes(19, 0), static_cast<int32_t>(0x80004005u));
    GContactsRecord* r = NewRecord();
    EXPECT_EQ(link->RawToRecord(raw, *r), 0);
    EXPECT_TRUE(r->IsDeleted());
    EXPECT_FALSE(OnHandheld());
    EXPECT_FALSE(conduit->m_relations.FindByRecordId(id));
    EXPECT_EQ(conduit->m_problemLists[0].GetSize() + conduit->m_problemLists[1].GetSize(), 0);
    ASSERT_EQ(conduit->m_errors.GetCount(), 1);
    EXPECT_EQ(conduit->m_errors.GetData()->GetEntry(0)->m_dwCode, 0x4242u);
    EXPECT_NE(FileText("ZuruVed.txt").find("Failed to convert from device: 0x80004005 <4>"), std::string::npos);
}

// Parsing fails, but the first string was complete, so the record can still be listed by it. The
// result is the same as for a parsed record, apart from the way out given in the log.
TEST_F(AbLinkRejected, NamedButUnparsedAndRelated) {
    PutOnHandheld();
    Relate();
    // Bits 24 and 26 are set, but the second string never ends.
    Bytes bytes(17, 0);
    // Bit n of the field mask lies in byte 8 + n / 8 at position n % 8. Byte 11 therefore holds
    // bits 24 to 31, and 0x05 sets its positions 0 and 2.
    bytes[11] = 0x05;  // bits 24 and 26
    const char text[] = "Lee\0Acm";
    // The array has 8 bytes with the terminator of the literal. Leaving that one out makes the
    // record end in the middle of the second string.
    bytes.insert(bytes.end(), text, text + sizeof text - 1);
    CRawRecordInfo raw = Refused(bytes, static_cast<int32_t>(0x80004005u));
    GContactsRecord* r = NewRecord();
    EXPECT_EQ(link->RawToRecord(raw, *r), static_cast<LONG>(kdResultRecordDropped));
    ASSERT_EQ(conduit->m_problemLists[1].GetSize(), 1);
    EXPECT_EQ(conduit->m_problemLists[1][0], "Lee <0x80004005>");
    EXPECT_NE(FileText("ZuruVed.txt").find("<3>"), std::string::npos);
}

// After 17 bytes of header come the strings whose bits are set, in bit order, then the two words
// of bits 51 and 52 with the high byte first, then tagged blocks up to the end. A remainder too
// short for a block header is ignored.
TEST(AbRawRecord, ParseAndName) {
    std::vector<BYTE> bytes(17, 0);
    bytes[11] = 0x05;  // bits 24 and 26
    // Byte 14 holds bits 48 to 55, so 0x18 sets positions 3 and 4, which are 51 and 52.
    bytes[14] = 0x18;  // bits 51 and 52
    for (char ch : std::string("Lee")) bytes.push_back(static_cast<BYTE>(ch));
    bytes.push_back(0);
    for (char ch : std::string("Acme")) bytes.push_back(static_cast<BYTE>(ch));
    bytes.push_back(0);
    bytes.insert(bytes.end(), {0xCA, 0xC7, 0x00, 0x0F});
    bytes.insert(bytes.end(), {'P', 'i', 'c', '1', 0, 2, 9, 9, 0xEE});  // a block, then fewer than 6 bytes
    CRawRecordInfo raw{};
    raw.m_pBuffer = bytes.data();
    raw.m_BufferSize = static_cast<WORD>(bytes.size());
    raw.m_RecordSize = 60000;  // more than the buffer: the buffer bounds the parse
    AbRawFields fields;
    ASSERT_TRUE(AbConduit::ParseRawRecord(&raw, &fields));
    EXPECT_STREQ(fields.strings[24], "Lee");
    EXPECT_STREQ(fields.strings[26], "Acme");
    EXPECT_EQ(fields.strings[25], nullptr);
    EXPECT_EQ(fields.value51, 0xCAC7);
    EXPECT_EQ(fields.value52, 0x000F);
    ASSERT_EQ(fields.blockCount, 1);
    EXPECT_EQ(fields.blocks[0].size, 2);

    // Eleven blocks do not parse.
    std::vector<BYTE> many(17, 0);
    // Each block is valid on its own, a tag and a size of 0. It is their number that fails the
    // parse, after the tenth has been stored.
    for (int i = 0; i < 11; ++i) many.insert(many.end(), {'B', 'l', 'k', '0', 0, 0});
    raw.m_pBuffer = many.data();
    raw.m_BufferSize = static_cast<WORD>(many.size());
    raw.m_RecordSize = raw.m_BufferSize;
    EXPECT_FALSE(AbConduit::ParseRawRecord(&raw, &fields));
    EXPECT_EQ(fields.blockCount, 10);

    std::vector<BYTE> short19(19, 0);
    raw.m_pBuffer = short19.data();
    raw.m_RecordSize = raw.m_BufferSize = 19;
    EXPECT_FALSE(AbConduit::ParseRawRecord(&raw, &fields));
}

// The name is put together from the strings that are there: with no string for bit 25, the comma
// and first name are left out. When nothing can be read, a fixed sentence takes the place of the
// name and also goes to the log file.
TEST_F(AbLinkTest, RawRecordNames) {
    std::vector<BYTE> bytes(17, 0);
    bytes[11] = 0x05;
    for (const char* s : {"Lee", "Acme"}) {
        bytes.insert(bytes.end(), s, s + std::strlen(s));
        bytes.push_back(0);
    }
    CRawRecordInfo raw = RawOfBytes(bytes);
    CString name;
    conduit->DescribeRawRecord(&raw, name);
    EXPECT_EQ(name, "Lee (Acme)");
    std::vector<BYTE> short19(19, 0);
    raw = RawOfBytes(short19);
    conduit->DescribeRawRecord(&raw, name);
    EXPECT_EQ(name, "Unable to get information from record.");
    EXPECT_NE(FileText("ZuruVed.txt").find("Unable to get information from record."), std::string::npos);
}

// The last argument picks the direction: 0 copies labels from the handheld to the table, 2 from
// the table to the handheld. The table has four labels and the handheld nine, so five are dropped
// one way and five are left empty the other.
TEST_F(AbLinkTest, CustomLabels) {
    std::vector<BYTE> block(65535);
    CDbGenInfo info{};
    info.m_pBytes = block.data();
    info.m_BaseSize = 65535;
    info.m_BytesRead = 0;  // the device's defaults: nine labels
    GContactsTable four(conduit->m_pSchema, "Four", 4);
    GContactsTable* table = &four;
    for (int i = 0; i < 4; ++i) table->SetCustomLabel(i, CString(("Mine " + std::to_string(i)).c_str()));

    // Not a new handheld: the table takes the handheld's labels, as many as it holds.
    ASSERT_EQ(link->ExchangeCustomLabels(info, table, 1, 0), 0);
    EXPECT_EQ(table->GetCustomLabel(0), "Custom 1");
    EXPECT_EQ(table->GetCustomLabel(3), "Custom 4");
    EXPECT_EQ(table->GetCustomLabelCount(), 4);

    // A handheld new to this PC gets the table's labels, and empty ones beyond.
    for (int i = 0; i < 4; ++i) table->SetCustomLabel(i, CString(("Mine " + std::to_string(i)).c_str()));
    ASSERT_EQ(link->ExchangeCustomLabels(info, table, 1, 2), 0);
    pim::AppInfoData data;
    // The exchange stores the length of the block it wrote in m_BytesRead, which was 0 at the
    // start, and the decoder needs that length.
    ASSERT_TRUE(pim::DecodeAppInfo(block.data(), info.m_BytesRead, data));
    EXPECT_EQ(data.customLabels, (std::vector<std::string>{"Mine 0", "Mine 1", "Mine 2", "Mine 3", "", "", "", "", ""}));
}

}  // namespace
