/*
 * Checks the VARIANT functions: conversion between types, copying, clearing, and the translation
 * between a DATE and calendar fields. Conversions and calendar times run from tables whose rows
 * hold an input and the expected outcome, while ownership rules are spelled out step by step. The
 * tests that handle strings or arrays take live counts first and compare them at the end, so a
 * leak or a double release shows as a changed count. That works only if the owning values have
 * gone out of scope, or existed on both sides, when the count is read again.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ComTestSupport.h"

using namespace comtest;

namespace {

// A DATE counts days from 1899-12-30, with the time of day as the fraction.
const double kMarch15 = 39156.0;                             // 2007-03-15
// 10:20:30 is 10 * 3600 + 20 * 60 + 30 = 37230 seconds out of the 86400 in a day.
const double kMarch15At102030 = 39156.0 + 37230.0 / 86400.0;  // 10:20:30

// Currency values in the table are integers scaled by 10000: Cy(15000) is 1.5, and 1.23456 becomes
// 12345.6, which rounds to 12346. Halves go to the even neighbour, so Cy(25000), which is 2.5,
// gives 2 while the double 3.5 gives 4.
TEST(ComVariant, ChangeTypeTable) {
    struct Case {
        const char* what;
        Var src;
        VARTYPE vt;
        USHORT flags;
        HRESULT hr;
        // Compared on success alone; the rows that expect an error put Empty() here as a filler.
        Var want;
    } cases[] = {
        {"int narrows", I4(5), VT_I2, 0, S_OK, I2(5)},
        {"int too big for I2", I4(70000), VT_I2, 0, DISP_E_OVERFLOW, Empty()},
        {"negative to byte", I4(-1), VT_UI1, 0, DISP_E_OVERFLOW, Empty()},
        {"half rounds to even (down)", R8(2.5), VT_I4, 0, S_OK, I4(2)},
        {"half rounds to even (up)", R8(3.5), VT_I4, 0, S_OK, I4(4)},
        {"negative half", R8(-2.5), VT_I4, 0, S_OK, I4(-2)},
        {"double beyond I4", R8(1e10), VT_I4, 0, DISP_E_OVERFLOW, Empty()},
        {"text with blanks", Str(u" 42 "), VT_I4, 0, S_OK, I4(42)},
        {"text with junk", Str(u"4x"), VT_I4, 0, DISP_E_TYPEMISMATCH, Empty()},
        {"empty text to number", Str(u""), VT_I4, 0, DISP_E_TYPEMISMATCH, Empty()},
        {"comma is not a decimal point", Str(u"1,5"), VT_R8, 0, DISP_E_TYPEMISMATCH, Empty()},
        {"exponent", Str(u"1.5e3"), VT_R8, 0, S_OK, R8(1500)},
        {"text beyond double", Str(u"1e400"), VT_R8, 0, DISP_E_OVERFLOW, Empty()},
        {"text beyond I2", Str(u"40000"), VT_I2, 0, DISP_E_OVERFLOW, Empty()},
        {"text fraction rounds", Str(u"-2.5"), VT_I2, 0, S_OK, I2(-2)},
        {"big unsigned text", Str(u"18446744073709551615"), VT_UI8, 0, S_OK, UI8(~0ull)},
        {"zero is false", I4(0), VT_BOOL, 0, S_OK, Bool(false)},
        {"non-zero is true", I4(7), VT_BOOL, 0, S_OK, Bool(true)},
        {"true is -1", Bool(true), VT_I4, 0, S_OK, I4(-1)},
        {"bool text numeric", Bool(true), VT_BSTR, 0, S_OK, Str(u"-1")},
        {"bool text alpha", Bool(false), VT_BSTR, VARIANT_ALPHABOOL, S_OK, Str(u"False")},
        {"true text", Str(u"true"), VT_BOOL, 0, S_OK, Bool(true)},
        {"number text to bool", Str(u"0"), VT_BOOL, 0, S_OK, Bool(false)},
        {"double text", R8(1.5), VT_BSTR, 0, S_OK, Str(u"1.5")},
        {"double text shortest", R8(0.1), VT_BSTR, 0, S_OK, Str(u"0.1")},
        {"double text exponent", R8(1e20), VT_BSTR, 0, S_OK, Str(u"1E+20")},
        {"float text", R4(0.1f), VT_BSTR, 0, S_OK, Str(u"0.1")},
        {"negative int text", I4(-12), VT_BSTR, 0, S_OK, Str(u"-12")},
        {"currency text", Cy(15000), VT_BSTR, 0, S_OK, Str(u"1.5")},
        {"currency rounds to even", Cy(25000), VT_I4, 0, S_OK, I4(2)},
        {"double to currency", R8(1.23456), VT_CY, 0, S_OK, Cy(12346)},
        {"int to currency", I4(5), VT_CY, 0, S_OK, Cy(50000)},
        {"date text", Date(kMarch15At102030), VT_BSTR, 0, S_OK, Str(u"3/15/2007 10:20:30 AM")},
        {"date only text", Date(kMarch15), VT_BSTR, 0, S_OK, Str(u"3/15/2007")},
        {"time only text", Date(0.5), VT_BSTR, 0, S_OK, Str(u"12:00:00 PM")},
        {"iso text to date", Str(u"2007-03-15 10:20:30"), VT_DATE, 0, S_OK, Date(kMarch15At102030)},
        {"us text to date", Str(u"3/15/2007 10:20:30 AM"), VT_DATE, 0, S_OK, Date(kMarch15At102030)},
        {"impossible date", Str(u"2/30/2007"), VT_DATE, 0, DISP_E_TYPEMISMATCH, Empty()},
        {"number to date", R8(39156.5), VT_DATE, 0, S_OK, Date(39156.5)},
        {"date beyond 9999", R8(3e6), VT_DATE, 0, DISP_E_OVERFLOW, Empty()},
        {"empty to number", Empty(), VT_I4, 0, S_OK, I4(0)},
        {"empty to text", Empty(), VT_BSTR, 0, S_OK, Str(u"")},
        {"null to number", Null(), VT_I4, 0, DISP_E_TYPEMISMATCH, Empty()},
        {"error code to number", Error(E_FAIL), VT_I4, 0, DISP_E_TYPEMISMATCH, Empty()},
        {"number to object", I4(1), VT_DISPATCH, 0, DISP_E_TYPEMISMATCH, Empty()},
        {"text to array", Str(u"abc"), VT_ARRAY | VT_UI1, 0, DISP_E_TYPEMISMATCH, Empty()},
        {"unknown target", I4(1), 0x0FFF, 0, DISP_E_BADVARTYPE, Empty()},
        {"64-bit to double", I8(1ll << 40), VT_R8, 0, S_OK, R8(1099511627776.0)},
    };
    // Taken after the table is built, so the strings the rows own are counted both before and
    // after the loop.
    long before = SysLiveStringCount();
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared inside the loop so that each conversion starts from VT_EMPTY, which is what a
        // failed one must leave behind, and its string is freed before the next row.
        Var out;
        HRESULT hr = VariantChangeType(&out, &c.src, c.flags, c.vt);
        EXPECT_EQ(hr, c.hr);
        if (SUCCEEDED(hr)) EXPECT_TRUE(Same(out.v, c.want.v));
        else EXPECT_EQ(out.v.vt, VT_EMPTY);
    }
    EXPECT_EQ(SysLiveStringCount(), before);
}

TEST(ComVariant, ChangeTypeInPlaceAndByReference) {
    long before = SysLiveStringCount();
    {
        Var v = Str(u"17");
        // Source and destination are the same variant, so the text has to be read before the
        // number overwrites the union.
        ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);  // the text is freed
        EXPECT_TRUE(Same(v.v, I4(17).v));

        Var failed = Str(u"x");
        EXPECT_EQ(VariantChangeType(&failed, &failed, 0, VT_I4), DISP_E_TYPEMISMATCH);
        EXPECT_TRUE(Same(failed.v, Str(u"x").v));  // left as it was

        LONG target = 99;
        // A plain VARIANT rather than a Var, since it refers to a local variable and owns nothing
        // that needs clearing.
        VARIANT ref;
        ref.vt = VT_BYREF | VT_I4;
        ref.plVal = &target;
        Var text;
        ASSERT_EQ(VariantChangeType(&text, &ref, 0, VT_BSTR), S_OK);
        EXPECT_EQ(Text(text.v.bstrVal), u"99");
    }
    EXPECT_EQ(SysLiveStringCount(), before);
}

TEST(ComVariant, CopyKeepsTheExactBytesOfAnsiText) {
    long before = SysLiveStringCount();
    {
        Var ansi;
        ansi.v.vt = VT_BSTR;
        // Three bytes make one and a half UTF-16 units, so a copy made by character count would
        // lose the last byte.
        ansi.v.bstrVal = SysAllocStringByteLen("abc", 3);  // 8-bit text, odd byte length
        Var copy;
        ASSERT_EQ(VariantCopy(&copy, &ansi), S_OK);
        // Both variants free their string on destruction, so they must not share one.
        EXPECT_NE(copy.v.bstrVal, ansi.v.bstrVal);
        EXPECT_EQ(SysStringByteLen(copy.v.bstrVal), 3u);
        EXPECT_EQ(std::memcmp(copy.v.bstrVal, "abc", 3), 0);

        // A by-reference source: VariantCopy copies the reference, VariantCopyInd the value.
        VARIANT ref;
        ref.vt = VT_BYREF | VT_BSTR;
        ref.pbstrVal = &ansi.v.bstrVal;
        Var shallow, deep;
        // The shallow copy points at the bstrVal field inside ansi. Clearing it frees nothing, and
        // ansi, declared earlier, is destroyed after it.
        ASSERT_EQ(VariantCopy(&shallow, &ref), S_OK);
        EXPECT_EQ(shallow.v.pbstrVal, &ansi.v.bstrVal);
        ASSERT_EQ(VariantCopyInd(&deep, &ref), S_OK);
        EXPECT_EQ(deep.v.vt, VT_BSTR);
        EXPECT_TRUE(Same(deep.v, ansi.v));
        EXPECT_NE(deep.v.bstrVal, ansi.v.bstrVal);
    }
    EXPECT_EQ(SysLiveStringCount(), before);
}

TEST(ComVariant, ClearFreesWhatTheValueOwnsAndRefusesBadTypes) {
    long strings = SysLiveStringCount(), arrays = SafeArrayLiveCount();
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_BSTR;
    // Two elements with lower bound 0. Index 1 is filled below and element 0 stays a null string,
    // so clearing meets both kinds.
    v.parray = SafeArrayCreateVector(VT_BSTR, 0, 2);
    LONG i = 1;
    BSTR s = SysAllocString(u"x");
    ASSERT_EQ(SafeArrayPutElement(v.parray, &i, s), S_OK);
    // The array holds its own copy of the text, so this one is still the caller's to free.
    SysFreeString(s);
    EXPECT_EQ(SafeArrayLiveCount(), arrays + 1);
    ASSERT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(SafeArrayLiveCount(), arrays);
    // Clearing the variant must free the array's elements as well as the array.
    EXPECT_EQ(SysLiveStringCount(), strings);

    v.vt = 0x0FFF;
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
    // A refused clear leaves the type as it was instead of resetting it to VT_EMPTY.
    EXPECT_EQ(v.vt, 0x0FFF);
    v.vt = VT_VARIANT;  // only by reference or in an array
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
}

// Before the epoch the whole part is negative but the fraction still runs forward: -1.25 is one
// day back, then a quarter day on, so 1899-12-29 06:00. Weekdays count from Sunday as 0, which
// makes 1899-12-30 a Saturday, 6.
TEST(ComVariant, CalendarTimeRoundTrip) {
    struct Case {
        WORD y, mo, d, h, mi, s;
        double date;
        WORD dayOfWeek;
    } cases[] = {
        {1899, 12, 30, 0, 0, 0, 0.0, 6},
        {1899, 12, 29, 6, 0, 0, -1.25, 5},
        {2007, 3, 15, 10, 20, 30, kMarch15At102030, 4},
        {100, 1, 1, 0, 0, 0, -657434.0, 5},
        {9999, 12, 31, 0, 0, 0, 2958465.0, 5},
        {4501, 1, 1, 0, 0, 0, 949998.0, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        // The third field is the weekday; it goes in as 0 and is checked on the way back, where it
        // is computed from the date.
        SYSTEMTIME st{c.y, c.mo, 0, c.d, c.h, c.mi, c.s, 0};
        DATE d = 1234;
        ASSERT_TRUE(SystemTimeToVariantTime(&st, &d));
        EXPECT_DOUBLE_EQ(d, c.date);
        SYSTEMTIME back{};
        // Starts from the expected date, not from d, so an error in the first direction can't
        // cancel one in the second.
        ASSERT_TRUE(VariantTimeToSystemTime(c.date, &back));
        EXPECT_EQ(back.wYear, c.y);
        EXPECT_EQ(back.wMonth, c.mo);
        EXPECT_EQ(back.wDay, c.d);
        EXPECT_EQ(back.wHour, c.h);
        EXPECT_EQ(back.wMinute, c.mi);
        EXPECT_EQ(back.wSecond, c.s);
        EXPECT_EQ(back.wDayOfWeek, c.dayOfWeek);
    }
    SYSTEMTIME st{};
    // 0.6 seconds past noon, which cutting off the fraction would report as second 0.
    ASSERT_TRUE(VariantTimeToSystemTime(0.5 + 0.6 / 86400, &st));  // rounds to the nearest second
    EXPECT_EQ(st.wSecond, 1);
    // Year 99 lies just below the earliest year, 100, and 2007 has no 29 February.
    SYSTEMTIME tooEarly{99, 12, 0, 31, 0, 0, 0, 0}, badDay{2007, 2, 0, 29, 0, 0, 0, 0};
    DATE d;
    EXPECT_FALSE(SystemTimeToVariantTime(&tooEarly, &d));
    EXPECT_FALSE(SystemTimeToVariantTime(&badDay, &d));
    // One day past 9999-12-31, which is 2958465.
    EXPECT_FALSE(VariantTimeToSystemTime(2958466.0, &st));
}

}  // namespace
