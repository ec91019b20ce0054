/*
 * Checks how a record stores, reads, compares, orders, copies and releases its field values. A
 * test builds a table over a schema, takes fresh records from it with New() and drives them
 * through typed getters and setters. Slot 0 holds the record's index, so user fields start at 1.
 * Reads and writes report failure in a returned CkdError, whose leading code HeadCode extracts,
 * while the ordering and equality calls give a bool and raise the CkdError instead, which
 * RaisedCode turns back into a number. The compare flag given in the schema decides which fields
 * take part in record equality and in the CRC text.
 */
#include <gtest/gtest.h>

#include <functional>

#include "framework/gmodel/GSchema.h"
#include "framework/record/CkdBaseRecord.h"
#include "framework/record/Crc32.h"
#include "framework/recur/CkdRecur.h"
#include "platform/mfc/CArray.h"
#include "platform/mfc/COleDateTime.h"
#include "unit/framework/RecordTestSupport.h"

using namespace record_test;

namespace {

// Narrows each int to a BYTE, so values must lie in 0 to 255 to survive. The SetField result is
// handed back, which lets a test assert on it or ignore it.
CkdError SetBlob(CkdBaseRecord* r, int field, std::initializer_list<int> values) {
    CByteArray bytes;
    for (int v : values) bytes.Add(static_cast<BYTE>(v));
    return r->SetField(field, bytes);
}

// Runs the step and turns a raised CkdError into its leading code; 0 means that nothing was
// raised. Exceptions of other types are not caught here and fail the running test.
DWORD RaisedCode(const std::function<void()>& step) {
    try {
        step();
    } catch (CkdError& err) {
        return HeadCode(err);
    }
    return 0;
}

// A recurrence object that counts the live instances.
struct CountedRecur : CkdRecur {
    static int alive;
    // The counter goes up only in this constructor and down in the destructor, so it stays exact
    // only for objects made this way.
    explicit CountedRecur(CkdBaseRecord* parent) : CkdRecur(CkdRecur::kCalendar, parent, kDate, -1) { ++alive; }
    ~CountedRecur() override { --alive; }
};
int CountedRecur::alive = 0;

TEST(RecordFields, EmptyDateReadsAsTheNullDateAndTheNullDateEmptiesTheField) {
    TableWith t(new GSchema(0, "Sync", 1.0f));
    CkdBaseRecord* r = t.New();
    COleDateTime date;
    // Reading a field that was never written succeeds and still fills the target.
    ASSERT_EQ(r->GetField(GSchema::kLastModifiedTime, &date).GetStatus(), 0);
    EXPECT_EQ(date, COleDateTime(4501, 1, 1, 0, 0, 0));

    EXPECT_EQ(r->SetField(GSchema::kLastModifiedTime, COleDateTime(2007, 3, 15, 10, 20, 30)).GetStatus(), 0);
    bool has = false;
    r->FieldHasValue(GSchema::kLastModifiedTime, &has);
    EXPECT_TRUE(has);
    // Writing the null date is the same as clearing: the field reports no value afterwards instead
    // of holding a date in 4501.
    EXPECT_EQ(r->SetField(GSchema::kLastModifiedTime, kdNullDate).GetStatus(), 0);
    r->FieldHasValue(GSchema::kLastModifiedTime, &has);
    EXPECT_FALSE(has);
    r->GetField(GSchema::kLastModifiedTime, &date);
    EXPECT_EQ(date, kdNullDate);
}

TEST(RecordFields, DateWritesKeepWholeSeconds) {
    TableWith t(new GSchema(0, "Sync", 1.0f));
    CkdBaseRecord* r = t.New();
    const COleDateTime whole(2007, 3, 15, 10, 20, 30);
    // m_dt counts days, so 0.25 / 86400.0 adds a quarter of a second. The stored double must equal
    // the one for 10:20:30 exactly, hence the plain equality check below.
    r->SetField(GSchema::kLastModifiedTime, COleDateTime(whole.m_dt + 0.25 / 86400.0));
    COleDateTime stored;
    r->GetField(GSchema::kLastModifiedTime, &stored);
    EXPECT_EQ(stored.m_dt, whole.m_dt);
}

TEST(RecordFields, TypedReadsAndWritesRoundTrip) {
    TableWith t(NewAllTypesSchema());
    CkdBaseRecord* r = t.New();
    CY cy;
    // CY is a 64-bit integer scaled by 10000, so this is -123456789.0123. The digits exceed 32
    // bits, which shows that both halves are kept.
    cy.int64 = -1234567890123LL;
    ASSERT_EQ(r->SetField(kI2, SHORT(-7)).GetStatus(), 0);
    ASSERT_EQ(r->SetField(kI4, LONG(0x7FFFFFFF)).GetStatus(), 0);
    ASSERT_EQ(r->SetField(kR4, 1.5f).GetStatus(), 0);
    ASSERT_EQ(r->SetField(kR8, -2.25).GetStatus(), 0);
    ASSERT_EQ(r->SetField(kCY, cy).GetStatus(), 0);
    ASSERT_EQ(r->SetField(kText, CString("Caf\xE9")).GetStatus(), 0);
    // SCODE and LONG are the same C++ type, so an overload could not tell them apart; error fields
    // therefore have calls with their own name.
    ASSERT_EQ(r->SetErrorField(kError, SCODE(0x80004005)).GetStatus(), 0);
    ASSERT_EQ(r->SetField(kBool, true).GetStatus(), 0);
    ASSERT_EQ(r->SetField(kAnsi, "na\xEFve").GetStatus(), 0);
    ASSERT_EQ(r->SetField(kByte, BYTE(200)).GetStatus(), 0);
    ASSERT_EQ(SetBlob(r, kBlob, {1, 2, 3}).GetStatus(), 0);

    SHORT i2 = 0;
    LONG i4 = 0;
    float r4 = 0;
    double r8 = 0;
    CY cyOut;
    CString text;
    SCODE sc = 0;
    bool flag = false;
    char ansi[16];
    BYTE byte = 0;
    CByteArray blob;
    r->GetField(kI2, &i2);
    r->GetField(kI4, &i4);
    r->GetField(kR4, &r4);
    r->GetField(kR8, &r8);
    r->GetField(kCY, &cyOut);
    r->GetField(kText, &text);
    r->GetErrorField(kError, &sc);
    r->GetField(kBool, &flag);
    // The ANSI read takes the buffer size as well, since a bare char pointer does not carry it.
    // Five characters and the terminator fit into the 16 bytes.
    ASSERT_EQ(r->GetField(kAnsi, ansi, sizeof ansi).GetStatus(), 0);
    r->GetField(kByte, &byte);
    r->GetField(kBlob, &blob);
    EXPECT_EQ(i2, -7);
    EXPECT_EQ(i4, 0x7FFFFFFF);
    EXPECT_EQ(r4, 1.5f);
    EXPECT_EQ(r8, -2.25);
    EXPECT_EQ(cyOut.int64, cy.int64);
    EXPECT_EQ(text, "Caf\xE9");
    EXPECT_EQ(sc, SCODE(0x80004005));
    EXPECT_TRUE(flag);
    EXPECT_STREQ(ansi, "na\xEFve");
    EXPECT_EQ(byte, 200);
    ASSERT_EQ(blob.GetSize(), 3);
    EXPECT_EQ(blob[2], 3);

    // An ANSI text is held byte for byte in the variant, a text widened.
    COleVariant raw;
    r->GetFieldValue(kAnsi, raw);
    EXPECT_EQ(raw.vt, VT_BSTR);
    // SysStringByteLen leaves out the terminator. The five ANSI characters take 5 bytes here,
    // while the four of the text field, widened to two bytes each, take 8 below.
    EXPECT_EQ(SysStringByteLen(raw.bstrVal), 5u);
    r->GetFieldValue(kText, raw);
    EXPECT_EQ(SysStringByteLen(raw.bstrVal), 8u);
}

TEST(RecordFields, AccessOfTheWrongTypeOrIndexFailsAndLeavesTheTarget) {
    TableWith t(NewAllTypesSchema());
    CkdBaseRecord* r = t.New();
    r->SetField(kText, CString("text"));
    DWORD count = 0;
    r->GetFieldCount(&count);
    // Slots are numbered from 0, so the count itself is the first index past the end.
    const int past = static_cast<int>(count);
    struct Case {
        const char* what;
        std::function<CkdError(LONG*)> read;
    } reads[] = {
        {"I4 read of a text field", [&](LONG* v) { return r->GetField(kText, v); }},
        {"index equal to the field count", [&](LONG* v) { return r->GetField(past, v); }},
        {"negative index", [&](LONG* v) { return r->GetField(-1, v); }},
        {"I4 read of an error field", [&](LONG* v) { return r->GetField(kError, v); }},
    };
    // The target is preset to 4711, a value no field holds, so any write by a failing read would
    // show. The error field is refused too, although its C++ type is LONG: the type in the schema
    // decides.
    for (const Case& c : reads) {
        LONG target = 4711;
        EXPECT_EQ(HeadCode(c.read(&target)), 0xA0006293u) << c.what;
        EXPECT_EQ(target, 4711) << c.what;
    }
    // Refused writes share one code for a wrong type and for a wrong index, and it differs from
    // the code for reads. The text read back below proves that the old value survived.
    EXPECT_EQ(HeadCode(r->SetField(kText, LONG(1))), 0xA0006296u);
    EXPECT_EQ(HeadCode(r->SetField(past, CString("x"))), 0xA0006296u);
    CString text;
    r->GetField(kText, &text);
    EXPECT_EQ(text, "text");

    // An ANSI text that does not fit the caller's buffer is refused, not cut or overrun.
    r->SetField(kAnsi, "0123456789");
    // The ten characters need eleven bytes with the terminator. Unlike the LONG target above, the
    // buffer is touched on failure: its first byte becomes the terminator, so the caller is left
    // with an empty string.
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(HeadCode(r->GetField(kAnsi, small, sizeof small)), 0xA0006293u);
    EXPECT_EQ(small[0], '\0');
}

TEST(RecordFields, EmptyEqualsAValueThatHasNone) {
    TableWith t(NewAllTypesSchema());
    // A null setter leaves that record's field empty, which is how the cases set an empty field
    // against a written one.
    struct Case {
        const char* what;
        std::function<void(CkdBaseRecord*)> setA, setB;
        bool equal;
    } cases[] = {
        {"empty text / empty text", nullptr, [](CkdBaseRecord* r) { r->SetField(kText, CString()); }, true},
        {"a / A", [](CkdBaseRecord* r) { r->SetField(kText, CString("a")); },
         [](CkdBaseRecord* r) { r->SetField(kText, CString("A")); }, false},
        {"empty I4 / 0", nullptr, [](CkdBaseRecord* r) { r->SetField(kI4, LONG(0)); }, true},
        {"empty I4 / 1", nullptr, [](CkdBaseRecord* r) { r->SetField(kI4, LONG(1)); }, false},
        {"empty date / 1899-12-30", nullptr, [](CkdBaseRecord* r) { r->SetField(kDate, COleDateTime(0.0)); },
         false},
        {"empty blob / no bytes", nullptr, [](CkdBaseRecord* r) { r->SetField(kBlob, CByteArray()); }, true},
        {"blob / other blob", [](CkdBaseRecord* r) { SetBlob(r, kBlob, {1, 2}); },
         [](CkdBaseRecord* r) { SetBlob(r, kBlob, {1, 3}); }, false},
        {"empty bool / false", nullptr, [](CkdBaseRecord* r) { r->SetField(kBool, false); }, true},
        {"R8 / same R8", [](CkdBaseRecord* r) { r->SetField(kR8, 0.1); },
         [](CkdBaseRecord* r) { r->SetField(kR8, 0.1); }, true},
    };
    // Empty matches zero, false, an empty text and a blob without bytes. Dates are the exception:
    // the value 0.0 is the real day 1899-12-30 and must not equal an empty field. Both directions
    // are compared because the answer has to be symmetric.
    for (const Case& c : cases) {
        CkdBaseRecord* a = t.New();
        CkdBaseRecord* b = t.New();
        if (c.setA) c.setA(a);
        if (c.setB) c.setB(b);
        EXPECT_EQ(a->Compare(*b, 0), c.equal) << c.what;
        EXPECT_EQ(b->Compare(*a, 0), c.equal) << c.what;
    }
}

TEST(RecordFields, CompareUsesOnlyFlaggedFields) {
    // Fields are numbered from 1 in list order, so "Flagged" is field 1 and "Free" is field 2. The
    // last number of each entry is the compare flag.
    TableWith t(new ListSchema({{VT_I4, "Flagged", 1}, {VT_I4, "Free", 0}}));
    CkdBaseRecord* a = t.New();
    CkdBaseRecord* b = t.New();
    EXPECT_TRUE(a->Compare(*a, 0));
    EXPECT_TRUE(*a == *b);  // field 0 (the index) differs but is not compared
    b->SetField(2, LONG(5));
    EXPECT_TRUE(*a == *b);
    b->SetField(1, LONG(5));
    EXPECT_FALSE(*a == *b);

    // Only the type of the unflagged field differs. That is enough to make the records unequal,
    // even though their flagged fields are both empty.
    TableWith other(new ListSchema({{VT_I4, "Flagged", 1}, {VT_BSTR, "Free", 0}}));
    EXPECT_FALSE(a->Compare(*other.New(), 0));  // different schemas
}

TEST(RecordFields, FieldCrcTexts) {
    TableWith sync(new GSchema(0, "Sync", 1.0f));
    TableWith all(NewAllTypesSchema());
    struct Case {
        // The cases draw on two schemas, so each names its table; a null setter again means an
        // empty field.
        TableWith* table;
        int field;
        std::function<void(CkdBaseRecord*)> set;
        const char* text;
    } cases[] = {
        {&sync, GSchema::kBody, [](CkdBaseRecord* r) { r->SetField(GSchema::kBody, CString("Smith")); },
         "0x00000008Smith"},
        {&sync, GSchema::kCategoryIdx, [](CkdBaseRecord* r) { r->SetField(GSchema::kCategoryIdx, LONG(3)); },
         "0x000000063"},
        {&sync, GSchema::kLastModifiedTime,
         [](CkdBaseRecord* r) { r->SetField(GSchema::kLastModifiedTime, COleDateTime(2007, 3, 15, 10, 20, 30)); },
         "0x000000050742007102030"},
        {&sync, GSchema::kLastModifiedTime, nullptr, "0x000000053641899000000"},  // empty: the date value 0
        {&sync, GSchema::kPalmBlob, [](CkdBaseRecord* r) { SetBlob(r, GSchema::kPalmBlob, {1, 2, 0xAB}); },
         "0x0000000bAB0201"},
        {&sync, GSchema::kPalmBlob, nullptr, "0x0000000b"},
        {&sync, GSchema::kDataValue, nullptr, "0x0000000a0"},
        {&sync, GSchema::kBody, nullptr, "0x00000008"},
        {&all, kBool, [](CkdBaseRecord* r) { r->SetField(kBool, true); }, "0x00000009T"},
        {&all, kBool, nullptr, "0x00000009F"},
        {&all, kI2, [](CkdBaseRecord* r) { r->SetField(kI2, SHORT(-5)); }, "0x00000001-5"},
        {&all, kR4, [](CkdBaseRecord* r) { r->SetField(kR4, 1.5f); }, "0x000000031.500000"},
        {&all, kR8, nullptr, "0x000000040.000000"},
        {&all, kCY, [](CkdBaseRecord* r) {
             // The CRC text shows the scaled integer as it is: 12345678.9012 appears as
             // 123456789012, with no decimal point.
             CY cy;
             cy.int64 = 123456789012LL;
             r->SetField(kCY, cy);
         }, "0x00000005123456789012"},
        {&all, kError, [](CkdBaseRecord* r) { r->SetErrorField(kError, SCODE(-2)); }, "0x00000008-2"},
        {&all, kAnsi, [](CkdBaseRecord* r) { r->SetField(kAnsi, "x\xE9"); }, "0x0000000ax\xE9"},
        {&all, kByte, [](CkdBaseRecord* r) { r->SetField(kByte, BYTE(200)); }, "0x0000000b200"},
    };
    // A field's text is its index as "0x" and eight hex digits, followed by the value. A date
    // gives day of year, year and time: 15 March is day 31 + 28 + 15 = 74, so 074, 2007 and 102030
    // follow index 5. The empty date gives day 364 of 1899. Blob bytes run from last to first, so
    // 01 02 AB becomes AB0201, and an empty blob or text leaves the prefix alone.
    for (const Case& c : cases) {
        CkdBaseRecord* r = c.table->New();
        if (c.set) c.set(r);
        CString text;
        EXPECT_EQ(r->GetFieldCRCText(c.field, text).GetStatus(), 0) << c.text;
        EXPECT_EQ(text, c.text);
    }
}

TEST(RecordFields, CrcTextJoinsTheFlaggedFieldsAndGivesTheCrc) {
    TableWith t(new GSchema(0, "Sync", 1.0f));
    CkdBaseRecord* r = t.New();
    r->SetField(GSchema::kCategoryIdx, LONG(3));
    r->SetField(GSchema::kPrivate, LONG(1));
    r->SetField(GSchema::kBody, CString("x"));
    r->SetField(GSchema::kRecID, LONG(99));  // not flagged
    CString text;
    ASSERT_EQ(r->GetCRCText(text).GetStatus(), 0);
    // The pieces follow each other without a separator: field 6 with "3", field 7 with "1", field
    // 8 with "x". Field 2, the record id, is missing because its flag is 0.
    EXPECT_EQ(text, "0x0000000630x0000000710x00000008x");
    DWORD crc = 0;
    ASSERT_EQ(r->ComputeCRC(&crc).GetStatus(), 0);
    // The checksum covers exactly the characters of the text, without the terminator. A change to
    // the text format therefore changes the CRC of records whose data is the same.
    EXPECT_EQ(crc, Crc32(reinterpret_cast<const BYTE*>(text.GetString()), text.GetLength()));

    // Only fields 6 and 8 are flagged here. The prefix has to carry the real field index, not a
    // running number among the flagged fields, which would give 1 and 2.
    TableWith only(new ListSchema({{VT_I4, "a", 0}, {VT_I4, "b", 0}, {VT_I4, "c", 0}, {VT_I4, "d", 0},
                                   {VT_I4, "e", 0}, {VT_I4, "Six", 1}, {VT_I4, "g", 0}, {VT_BSTR, "Eight", 1}}));
    CkdBaseRecord* s = only.New();
    s->SetField(6, LONG(3));
    s->SetField(8, CString("x"));
    s->GetCRCText(text);
    EXPECT_EQ(text, "0x0000000630x00000008x");
}

TEST(RecordFields, ObjectFieldHasNoCrcText) {
    TableWith t(NewAllTypesSchema());
    CkdBaseRecord* r = t.New();
    CString text = "junk";
    // The call fails, yet it has already replaced the old "junk" with the prefix for index 13. A
    // caller must check the result before using the text.
    EXPECT_EQ(HeadCode(r->GetFieldCRCText(kObject, text)), 0xA0006293u);
    EXPECT_EQ(text, "0x0000000d");
}

TEST(RecordFields, OrderingOfValues) {
    TableWith numbers(new ListSchema({{VT_I4, "N", 1}}));
    TableWith texts(new ListSchema({{VT_BSTR, "N", 1}}));
    TableWith blobs(new ListSchema({{VT_BLOB, "N", 1}}));
    CkdBaseRecord* empty = numbers.New();
    CkdBaseRecord* five = numbers.New();
    CkdBaseRecord* minus = numbers.New();
    five->SetField(1, LONG(5));
    minus->SetField(1, LONG(-5));
    EXPECT_TRUE(empty->FieldLess(1, *minus));  // empty sorts first
    EXPECT_FALSE(minus->FieldLess(1, *empty));
    EXPECT_TRUE(minus->FieldLess(1, *five));
    EXPECT_TRUE(five->FieldGreater(1, *minus));
    EXPECT_FALSE(five->FieldLess(1, *five));
    // Two empty fields are equivalent, so neither is less than the other. Sorting relies on this.
    EXPECT_FALSE(empty->FieldLess(1, *numbers.New()));

    CkdBaseRecord* text = texts.New();
    text->SetField(1, CString("5"));
    EXPECT_EQ(RaisedCode([&] { five->FieldLess(1, *text); }), 0xA0006295u);
    // Emptiness is decided before the types are matched: the same I4 against text pairing that
    // raises with a value gives a plain answer when the left side is empty.
    EXPECT_TRUE(empty->FieldLess(1, *text));

    CkdBaseRecord* b1 = blobs.New();
    CkdBaseRecord* b2 = blobs.New();
    SetBlob(b1, 1, {1});
    SetBlob(b2, 1, {2});
    // Blobs can be tested for equality but have no order, so asking for one raises.
    EXPECT_EQ(RaisedCode([&] { b1->FieldLess(1, *b2); }), 0xA000627Cu);
    // These schemas have one user field, so index 2 is out of range. The calls return bool and
    // cannot hand back an error, hence the raise, with a separate code for ordering and for
    // equality.
    EXPECT_EQ(RaisedCode([&] { b1->FieldLess(2, *b2); }), 0xA0006292u);
    EXPECT_EQ(RaisedCode([&] { b1->FieldEquals(2, *b2); }), 0xA0006291u);

    CkdBaseRecord* upper = texts.New();
    CkdBaseRecord* accent = texts.New();
    upper->SetField(1, CString("Z"));
    accent->SetField(1, CString("\xE9"));
    // Bytes must be compared as unsigned: Z is 90 and \xE9 is 233. As a signed char \xE9 would be
    // -23 and would sort first.
    EXPECT_TRUE(upper->FieldLess(1, *accent));  // code page byte order, case matters
}

TEST(RecordFields, MaskedOrderingPutsRecordsWithoutTheMaskFirst) {
    TableWith t(new ListSchema({{VT_I4, "Flags", 1}, {VT_BSTR, "Text", 0}}));
    CkdBaseRecord* plain = t.New();
    CkdBaseRecord* masked = t.New();
    plain->SetField(1, LONG(0x70));
    masked->SetField(1, LONG(0x01));
    // 0x70 & 0x01 is 0 and 0x01 & 0x01 is 1, so the record with 0x70 comes first although its
    // value is larger.
    EXPECT_TRUE(plain->FieldLessMasked(1, *masked, 0x01));
    EXPECT_FALSE(masked->FieldLessMasked(1, *plain, 0x01));
    EXPECT_TRUE(masked->FieldGreaterMasked(1, *plain, 0x01));
    EXPECT_TRUE(masked->FieldLessMasked(1, *plain, 0x100));  // neither has it: by value
    // A masked comparison on another field type answers false and does not raise.
    EXPECT_FALSE(plain->FieldLessMasked(2, *masked, 0x01));  // not a VT_I4 field
}

TEST(RecordFields, CopyFromKeepsTheIndexAndRefusesOtherSchemas) {
    TableWith t(NewAllTypesSchema());
    CkdBaseRecord* source = t.New();
    CkdBaseRecord* target = t.New();
    source->SetField(kText, CString("copied"));
    SetBlob(source, kBlob, {9, 8});
    source->SetField(kDate, COleDateTime(2001, 2, 3, 4, 5, 6));
    ASSERT_EQ(target->CopyFrom(*source).GetStatus(), 0);
    EXPECT_TRUE(*target == *source);
    LONG index = -1;
    target->GetField(0, &index);
    // The source was created first and has index 0, the target has 1. Copying over slot 0 would
    // leave two records with the same index.
    EXPECT_EQ(index, 1);

    TableWith other(new ListSchema({{VT_I4, "Other", 1}}));
    CkdBaseRecord* stranger = other.New();
    stranger->SetField(1, LONG(42));
    // The refusal must come before any field is written, so the 42 read back below is still there.
    EXPECT_EQ(HeadCode(stranger->CopyFrom(*source)), 0xA000628Du);
    LONG kept = 0;
    stranger->GetField(1, &kept);
    EXPECT_EQ(kept, 42);
}

TEST(RecordFields, ObjectFieldOwnsItsObject) {
    // The counter is static and outlives a test run, so it is reset before counting starts.
    CountedRecur::alive = 0;
    {
        TableWith t(NewAllTypesSchema());
        CkdBaseRecord* r = t.New();
        CkdBaseRecord* other = t.New();
        // The record takes ownership with SetField, so the test never deletes this object itself.
        auto* first = new CountedRecur(r);
        first->MakeDaily(3);
        ASSERT_EQ(r->SetField(kObject, static_cast<CObject*>(first)).GetStatus(), 0);
        // Storing the pointer that is already held must not delete the old object first, or the
        // field would be left pointing at freed memory.
        EXPECT_EQ(r->SetField(kObject, static_cast<CObject*>(first)).GetStatus(), 0);  // the same: kept
        EXPECT_EQ(CountedRecur::alive, 1);
        CObject* held = nullptr;
        r->GetField(kObject, &held);
        EXPECT_EQ(held, first);

        // A copy holds an equal object of its own.
        ASSERT_EQ(other->CopyFrom(*r).GetStatus(), 0);
        CObject* copied = nullptr;
        other->GetField(kObject, &copied);
        ASSERT_NE(copied, nullptr);
        EXPECT_NE(copied, first);
        EXPECT_TRUE(other->FieldEquals(kObject, *r));
        // Changing the copy makes the fields differ, which shows that the two records share
        // nothing and that equality looks at the contents, not at the pointers.
        static_cast<CkdRecur*>(copied)->MakeDaily(4);
        EXPECT_FALSE(other->FieldEquals(kObject, *r));

        r->SetField(kObject, static_cast<CObject*>(new CountedRecur(r)));  // replaces: the first is deleted
        // The copy held by the other record does not count, as it never went through the counting
        // constructor. Only the replacement is alive.
        EXPECT_EQ(CountedRecur::alive, 1);
        r->ClearField(kObject);
        EXPECT_EQ(CountedRecur::alive, 0);
        // Leaves an object in the field on purpose, so that the end of the scope has something to
        // delete.
        r->SetField(kObject, static_cast<CObject*>(new CountedRecur(r)));
    }
    EXPECT_EQ(CountedRecur::alive, 0);  // deleted with its record
}

TEST(RecordFields, FlagOperations) {
    TableWith t(new ListSchema({{VT_I2, "Short", 0}, {VT_I4, "Long", 0}}));
    CkdBaseRecord* r = t.New();
    bool on = false;
    EXPECT_EQ(r->TestFlags(2, LONG(0), &on).GetStatus(), 0);
    EXPECT_TRUE(on);  // a mask of 0 on a value of 0
    // Only bits that are also in the last argument are applied: 0x0C & 0x04 is 0x04.
    r->SetFlags(2, LONG(0x0C), true, LONG(0x04));
    LONG value = 0;
    r->GetField(2, &value);
    EXPECT_EQ(value, 0x04);  // bits outside the valid mask are not set
    r->TestFlags(2, LONG(0x04), &on);
    EXPECT_TRUE(on);
    r->SetFlags(2, LONG(0x04), false, LONG(0xFF));
    r->GetField(2, &value);
    EXPECT_EQ(value, 0);

    SHORT bad = 0x0100;
    // The two widths treat stray bits differently. The SHORT form refuses 0x0100 because it lies
    // outside 0x00FF; the LONG form below accepts 0x0101, cuts it to 0x01 and writes that back
    // into the caller's variable.
    EXPECT_EQ(HeadCode(r->SetFieldMasked(1, &bad, SHORT(0x00FF))), 0xA00062A7u);
    LONG wide = 0x0101;
    EXPECT_EQ(r->SetFieldMasked(2, &wide, LONG(0x00FF)).GetStatus(), 0);
    EXPECT_EQ(wide, 0x01);
    // Preset to true so that the reset to false by the failing call can be seen.
    on = true;
    EXPECT_TRUE(HasCode(r->TestFlags(1, LONG(1), &on), 0xA00062A6u));  // a VT_I2 field read as VT_I4
    EXPECT_FALSE(on);
}

TEST(RecordFields, DefaultConstructionRaises) {
    EXPECT_EQ(RaisedCode([] { CkdBaseRecord record; }), 0xA00062B0u);
}

}  // namespace
