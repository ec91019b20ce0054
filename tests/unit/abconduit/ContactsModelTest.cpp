/*
 * Covers the contact record model in memory: the schema's field numbers and types, the defaults of
 * a new record, and the accessors that map a slot number to a field. Much of it concerns
 * comparison, where two records can be matched by operator== or by a CRC over a text that lists
 * field numbers and values. The two do not cover the same fields, because the anniversary enters
 * the CRC only if the owning table says so. The helpers at the top create records and unwrap the
 * CRC calls.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "abconduit/model/GContactsRecord.h"
#include "abconduit/model/GContactsSchema.h"
#include "abconduit/model/GContactsTable.h"
#include "framework/record/Crc32.h"
#include "platform/mfc/CArray.h"
#include "platform/mfc/COleDateTime.h"

namespace {

// Gives the code of the first error entry, or 0 when the error carries no data or no entries, so a
// success never matches an expected code.
DWORD HeadCode(const CkdError& err) {
    const CkdErrorData* data = err.GetData();
    return data && data->GetCount() ? data->GetEntry(0)->m_dwCode : 0;
}

// The schema must stay declared before the table, which takes its address: members are built in
// this order and destroyed in reverse, so the schema outlives the table.
struct Contacts {
    GContactsSchema schema;
    GContactsTable table{&schema, "Conversion", 9};
    GContactsRecord* New() {
        GContactsRecord* r = nullptr;
        EXPECT_EQ(table.NewRecord(&r).GetStatus(), 0);
        return r;
    }
};

CString CrcText(GContactsRecord* r) {
    CString text;
    EXPECT_EQ(r->GetCRCText(text).GetStatus(), 0);
    return text;
}

DWORD Crc(GContactsRecord* r) {
    DWORD crc = 0;
    EXPECT_EQ(r->ComputeCRC(&crc).GetStatus(), 0);
    return crc;
}

TEST(ContactsModel, SchemaDeclaresTheSeventyTwoFields) {
    GContactsSchema schema;
    DWORD count = 0;
    CString name;
    float version = 0;
    schema.GetFieldCount(&count);
    schema.GetName(&name);
    schema.GetVersion(&version);
    EXPECT_EQ(count, 72u);
    EXPECT_EQ(name, "GannetContacts Schema");
    EXPECT_EQ(version, 1.0f);
    // Spot checks at the borders of the field groups, so a field added or dropped in the middle
    // shifts the later numbers and fails. DisplayPhone is the one listed field with compare flag
    // 0; equality skips it.
    struct Case {
        int i;
        VARTYPE type;
        const char* name;
        BYTE flag;
    } cases[] = {{12, VT_I4, "DisplayPhone", 0},      {13, VT_I4, "PhoneLabelID1", 1},
                 {19, VT_I4, "PhoneLabelID7", 1},     {20, VT_BSTR, "Phone1", 1},
                 {26, VT_BSTR, "Phone7", 1},          {27, VT_I4, "ChatLabelID1", 1},
                 {32, VT_BSTR, "Chat3", 1},           {33, VT_BSTR, "Name", 1},
                 {35, VT_BSTR, "Company", 1},         {36, VT_I4, "AddressLabelID1", 1},
                 {39, VT_BSTR, "Address1", 1},        {44, VT_BSTR, "City3", 1},
                 {45, VT_BSTR, "State1", 1},          {50, VT_BSTR, "ZipCode3", 1},
                 {53, VT_BSTR, "Country3", 1},        {54, VT_BSTR, "Title", 1},
                 {55, VT_BSTR, "Custom1", 1},         {63, VT_BSTR, "Custom9", 1},
                 {64, VT_BSTR, "WebPage", 1},         {65, VT_DATE, "Birthday", 1},
                 {66, VT_I4, "BirthdayHasAlarm", 1},  {67, VT_I4, "BirthdayAlarmAmount", 1},
                 {68, VT_BLOB, "Picture", 1},         {69, VT_DATE, "Anniversary", 1},
                 {70, VT_I4, "AnniversaryHasAlarm", 1}, {71, VT_I4, "AnniversaryAlarmAmount", 1}};
    for (const Case& c : cases) {
        VARTYPE type = 0;
        CString n;
        // Neither 0 nor 1, so a call that leaves the flag unwritten cannot pass.
        BYTE flag = 9;
        schema.GetFieldType(c.i, &type);
        schema.GetFieldName(c.i, &n);
        schema.GetCompareFlag(c.i, &flag);
        EXPECT_EQ(type, c.type) << c.i;
        EXPECT_EQ(n, c.name) << c.i;
        EXPECT_EQ(flag, c.flag) << c.i;
    }
}

TEST(ContactsModel, NewRecordStartsWithTheLabelDefaults) {
    Contacts t;
    GContactsRecord* r = t.New();
    // The default label of a slot is not simply its number: from the fourth slot on they differ,
    // so slot 3 has label 4 and slot 4 has label 6.
    const LONG phones[] = {0, 1, 2, 4, 6, 3, 5};
    for (int n = 0; n < 7; ++n) {
        LONG label = -1;
        ASSERT_EQ(r->GetPhoneLabelID(n, &label).GetStatus(), 0);
        EXPECT_EQ(label, phones[n]) << n;
    }
    for (int n = 0; n < 3; ++n) {
        LONG label = -1;
        r->GetAddressLabelID(n, &label);
        EXPECT_EQ(label, n);
    }
    LONG chat = -1;
    r->GetChatLabelID(0, &chat);
    EXPECT_EQ(chat, 0);
    bool has = true;
    r->FieldHasValue(GContactsSchema::kChatLabelID, &has);
    // The getter above returned 0 although the field holds no value, so a label of 0 does not tell
    // whether the field was ever set.
    EXPECT_FALSE(has);
    COleDateTime birthday;
    r->GetBirthday(&birthday);
    // An unset birthday reads as 1 January 4501, the date Outlook itself uses for "none".
    EXPECT_EQ(birthday, COleDateTime(4501, 1, 1, 0, 0, 0));
}

TEST(ContactsModel, EqualityAndCrcIgnoreTheIndexAndTheDisplayPhone) {
    Contacts t;
    GContactsRecord* a = t.New();
    GContactsRecord* b = t.New();
    EXPECT_TRUE(*a == *b);
    b->SetDisplayPhone(3);
    EXPECT_TRUE(*a == *b);
    EXPECT_EQ(Crc(a), Crc(b));
    b->SetPhone(0, "555");
    EXPECT_FALSE(*a == *b);
    EXPECT_NE(Crc(a), Crc(b));
}

TEST(ContactsModel, CrcTextOfANewRecord) {
    Contacts t;
    // Without this flag on the table the text would stop before the three anniversary fields that
    // are added to the expected text at the end.
    t.table.SetHasAnniversary(TRUE);
    GContactsRecord* r = t.New();
    r->SetName("Doe");
    // Each part is the field number as eight hex digits followed directly by the value, with no
    // separator. The first literal is field 6 with value 0, and the third is field 8 with an empty
    // value.
    CString want = "0x000000060" "0x000000070" "0x00000008";
    const int phoneLabels[] = {0, 1, 2, 4, 6, 3, 5};
    CString part;
    for (int n = 0; n < 7; ++n) {
        // Numbering jumps from 8 to 13, leaving out DisplayPhone (12) among others. The first
        // phone label gives "0x0000000d0", field 13 with label 0.
        part.Format("0x%08x%d", 13 + n, phoneLabels[n]);
        want += part;
    }
    for (int i = 20; i <= 67; ++i) {
        // Unset text fields still add their number with nothing after it, so the position of every
        // field in the range stays visible in the text.
        const char* value = "";
        if (i >= 27 && i <= 29) value = "0";
        if (i == 33) value = "Doe";
        // The three address labels default to 0, 1 and 2, so field 37 adds "0x000000251".
        if (i >= 36 && i <= 38) {
            part.Format("0x%08x%d", i, i - 36);
            want += part;
            continue;
        }
        if (i == 65) value = "3641899000000";  // an empty date: the date value 0
        if (i == 66 || i == 67) value = "0";
        part.Format("0x%08x%s", i, value);
        want += part;
    }
    want += "0x000000453641899000000" "0x000000460" "0x000000470";  // the anniversary, no picture
    EXPECT_EQ(CrcText(r), want);
}

TEST(ContactsModel, PictureAddsToTheCrcTextOnlyWithBytes) {
    Contacts t;
    GContactsRecord* empty = t.New();
    GContactsRecord* none = t.New();
    GContactsRecord* one = t.New();
    // An empty byte array must count the same as a picture that was never set.
    none->SetPicture(CByteArray());
    CByteArray bytes;
    bytes.Add(0x7F);
    one->SetPicture(bytes);
    EXPECT_EQ(CrcText(empty), CrcText(none));
    // 0x44 is field 68, the picture, and its bytes follow as hex digits: the single byte 0x7F adds
    // "7F".
    EXPECT_EQ(CrcText(one), CrcText(empty) + "0x000000447F");
}

TEST(ContactsModel, AnniversaryCountsInTheCrcOnlyWithTheTablesFlag) {
    Contacts t;
    GContactsRecord* a = t.New();
    GContactsRecord* b = t.New();
    b->SetAnniversary(COleDateTime(1999, 6, 12, 0, 0, 0));
    b->SetAnniversaryHasAlarm(1);
    EXPECT_EQ(Crc(a), Crc(b));
    EXPECT_FALSE(*a == *b);  // equality still compares them
    // The flag is looked up in the table when the CRC is computed, so it changes the result for
    // records that already exist. CRCs are comparable only if taken under the same setting.
    t.table.SetHasAnniversary(TRUE);
    EXPECT_NE(Crc(a), Crc(b));
}

TEST(ContactsModel, DisplayName) {
    Contacts t;
    GContactsRecord* r = t.New();
    r->SetName("Doe");
    r->SetFirst("Jane");
    CString name;
    ASSERT_EQ(r->GetDisplayName(name).GetStatus(), 0);
    // The parentheses appear even when there is no company.
    EXPECT_EQ(name, "Doe, Jane ()");
    // The literal is split because a hex escape takes every hex digit that follows; joined,
    // "\x01a" would be one character. The display name keeps the \x01 and the text after it.
    r->SetCompany("Acme\x01" "akume");
    r->GetDisplayName(name);
    EXPECT_EQ(name, "Doe, Jane (Acme\x01" "akume)");
}

TEST(ContactsModel, AccessorsReachTheirFields) {
    Contacts t;
    GContactsRecord* r = t.New();
    using Set = std::function<CkdError(GContactsRecord*)>;
    // Slots count from 0 while field names count from 1: SetPhone(2) reaches field 20 + 2 = 22,
    // Phone3, and SetCustom(8) reaches 55 + 8 = 63, Custom9.
    struct Case {
        int field;
        Set set;
    } cases[] = {
        {22, [](GContactsRecord* c) { return c->SetPhone(2, "p3"); }},
        {31, [](GContactsRecord* c) { return c->SetChat(1, "c2"); }},
        {34, [](GContactsRecord* c) { return c->SetFirst("f"); }},
        {41, [](GContactsRecord* c) { return c->SetAddress(2, "a3"); }},
        {42, [](GContactsRecord* c) { return c->SetCity(0, "c1"); }},
        {46, [](GContactsRecord* c) { return c->SetState(1, "s2"); }},
        {50, [](GContactsRecord* c) { return c->SetZipCode(2, "z3"); }},
        {51, [](GContactsRecord* c) { return c->SetCountry(0, "k1"); }},
        {54, [](GContactsRecord* c) { return c->SetTitle("t"); }},
        {63, [](GContactsRecord* c) { return c->SetCustom(8, "u9"); }},
        {64, [](GContactsRecord* c) { return c->SetWebPage("w"); }},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.set(r).GetStatus(), 0) << c.field;
        bool has = false;
        r->FieldHasValue(c.field, &has);
        EXPECT_TRUE(has) << c.field;
    }
    r->SetBirthdayHasAlarm(1);
    r->SetBirthdayAlarmAmount(5);
    r->SetAnniversaryHasAlarm(0);
    EXPECT_EQ(r->GetBirthdayHasAlarm(), 1);
    EXPECT_EQ(r->GetAnniversaryHasAlarm(), 0);
    LONG amount = 0;
    r->GetBirthdayAlarmAmount(&amount);
    EXPECT_EQ(amount, 5);

    // A slot number outside its group reaches the next field, of another type.
    CString text = "kept";
    // Slot 7 gives 20 + 7 = 27, the integer field ChatLabelID1. Reading it as text fails on the
    // type, and the caller's string keeps its value.
    EXPECT_EQ(HeadCode(r->GetPhone(7, &text)), 0xA0006293u);
    EXPECT_EQ(text, "kept");
}

TEST(ContactsModel, TableHoldsTheCustomLabels) {
    GContactsSchema schema;
    // The last argument sets how many custom labels the table holds; they start as "Custom 1" and
    // so on, and can be replaced one by one.
    GContactsTable nine(&schema, "OLModified", 9);
    GContactsTable none(&schema, "Work", 0);
    ASSERT_EQ(nine.GetCustomLabelCount(), 9);
    EXPECT_EQ(nine.GetCustomLabel(0), "Custom 1");
    EXPECT_EQ(nine.GetCustomLabel(8), "Custom 9");
    EXPECT_EQ(none.GetCustomLabelCount(), 0);
    EXPECT_FALSE(nine.HasAnniversary());
    nine.SetCustomLabel(2, "Spouse");
    EXPECT_EQ(nine.GetCustomLabel(2), "Spouse");
    try {
        // Given a number but no schema, the constructor itself throws, so the error arrives as an
        // exception and not as a returned status. FAIL is reached only if nothing is thrown.
        GContactsTable bare(9);
        FAIL();
    } catch (CkdError& err) {
        EXPECT_EQ(HeadCode(err), 0xA00062B0u);
    }
}

}  // namespace
