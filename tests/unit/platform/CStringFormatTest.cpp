/*
 * Pins down the Windows behaviour that the platform layer's CString and FormatMessageA have to
 * reproduce on other systems. The formatting tests run tables of specifiers against exact text,
 * including 32-bit sizes and bounds on width and precision. The error tests need both an exception
 * and an untouched target string. The remaining tests cover replacing, trimming, searching, buffer
 * access and positional message inserts.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <functional>
#include <string>

#include "platform/mfc/CException.h"
#include "platform/mfc/CString.h"
#include "platform/win/message.h"

namespace {

// The auto parameters take arguments by value, so string literals reach Format as pointers.
CString Fmt(const char* f, auto... a) {
    CString s;
    s.Format(f, a...);
    return s;
}

TEST(CStringFormat, MsvcIntegerDialect) {
    // Sizes follow Win32, where int and long both have 32 bits and I64 marks a 64-bit value. With
    // %hd just the low 16 bits count: 70000 - 65536 = 4464. In %05d the sign uses one of the five
    // places, giving -0042.
    struct Case {
        CString got;
        const char* want;
    } cases[] = {
        {Fmt("%d", -5), "-5"},
        {Fmt("%d", 0xFFFFFFFFu), "-1"},  // 32-bit int on Win32
        {Fmt("%u", -1), "4294967295"},
        {Fmt("%08x", 0xA0000D2Fu), "a0000d2f"},
        {Fmt("%08X", 0x1024), "00001024"},
        {Fmt("%lx", 0x80004005u), "80004005"},
        {Fmt("%ld", static_cast<int32_t>(-7)), "-7"},
        {Fmt("%I64d", static_cast<int64_t>(1) << 40), "1099511627776"},
        {Fmt("%hd", 70000), "4464"},
        {Fmt("%2u", 3), " 3"},
        {Fmt("%-4d|", 12), "12  |"},
        {Fmt("%+d %+d", 3, -3), "+3 -3"},
        {Fmt("%05d", -42), "-0042"},
        {Fmt("%#x", 255), "0xff"},
        {Fmt("%c%c", 'T', 70), "TF"},
        {Fmt("%0lX", 0x8000FFFFu), "8000FFFF"},
        {Fmt("%%"), "%"},
    };
    for (const auto& c : cases) EXPECT_STREQ(c.got, c.want);
}

TEST(CStringFormat, StringsAndFloats) {
    CString name("abc");
    EXPECT_STREQ(Fmt("<%s> %8s|%-5s|%.2s", name, "x", "ab", "wxyz"), "<abc>        x|ab   |wx");
    // Both %s and %S take wide text here, because the type of the argument decides how it is read.
    EXPECT_STREQ(Fmt("%s", u"wide"), "wide");
    EXPECT_STREQ(Fmt("%S", u"wide"), "wide");
    EXPECT_STREQ(Fmt("%s", static_cast<const char*>(nullptr)), "(null)");
    EXPECT_STREQ(Fmt("%f", 1.5), "1.500000");
    // The exponent has three digits, as in the older Microsoft runtime, where the C standard asks
    // for at least two.
    EXPECT_STREQ(Fmt("%e", 1.0), "1.000000e+000");
    // 2.5 with 14 decimals takes 16 characters, so four spaces fill the width of 20.
    EXPECT_STREQ(Fmt("%20.14lf", 2.5), "    2.50000000000000");
    EXPECT_STREQ(Fmt("%g", 0.0001), "0.0001");
}

TEST(CStringFormat, IndependentOfCLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // The text is copied because a later setlocale call may overwrite what the returned pointer
    // refers to.
    std::string saved = old ? old : "C";
    // Both locales write a decimal comma. If neither is installed the check is skipped and the
    // test passes.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
        EXPECT_STREQ(Fmt("%f", 0.25), "0.250000");
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(CStringFormat, UnfillableSpecifierThrowsAndKeepsText) {
    CString s("keep");
    // The formats fail for different reasons: no argument for %d, an int given to %s below,
    // specifiers that are not supported, and a percent sign with nothing after it.
    const char* bad[] = {"%d", "%s", "%n", "%q", "%"};
    for (const char* f : bad) {
        bool thrown = false;
        try {
            if (std::string(f) == "%s") s.Format(f, 5);
            else s.Format(f);
        } catch (CException* e) {
            thrown = true;
            // MFC exceptions are thrown as pointers, so the handler that ends them has to free
            // them with Delete.
            e->Delete();
        }
        EXPECT_TRUE(thrown) << f;
        EXPECT_STREQ(s, "keep");
    }
    try {
        s.Format("%d", 1.5);
        ADD_FAILURE();
    } catch (CException* e) {
        e->Delete();
    }
}

TEST(CStringFormat, WidthsAndPrecisionsBeyondTheBoundAreRefused) {
    // 65535 is the largest width accepted, and 65536 in the table is the first one refused.
    EXPECT_EQ(Fmt("%65535d", 1).GetLength(), 65535);
    // A negative star width means left alignment in the positive width, so -3 pads "7" to three
    // places on the right.
    EXPECT_STREQ(Fmt("%-*d|", -3, 7), "7  |");
    EXPECT_STREQ(Fmt("%.*s", 2, "abc"), "ab");
    // Some values target overflow and not just size: 4294967296 is 2 to the power 32 and would
    // wrap to 0 in 32 bits, and the most negative int has no positive counterpart when its sign is
    // turned.
    struct Case {
        const char* what;
        std::function<void(CString&)> format;
    } cases[] = {
        {"a width past the bound", [](CString& s) { s.Format("%65536d", 1); }},
        {"a width that overflows an int", [](CString& s) { s.Format("%99999999999999999999d", 1); }},
        {"a precision that overflows an int", [](CString& s) { s.Format("%.4294967296d", 1); }},
        {"a precision past the bound", [](CString& s) { s.Format("%.70000s", "a"); }},
        {"a star width past the bound", [](CString& s) { s.Format("%*d", 2000000000, 1); }},
        {"the most negative star width", [](CString& s) { s.Format("%*d", static_cast<int>(0x80000000u), 1); }},
        {"a star precision past the bound", [](CString& s) { s.Format("%.*f", 100000, 1.5); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CString s("keep");
        bool thrown = false;
        try {
            c.format(s);
        } catch (CException* e) {
            thrown = true;
            e->Delete();
        }
        EXPECT_TRUE(thrown);
        EXPECT_STREQ(s, "keep");
    }
}

TEST(CString, ReplaceEveryOccurrenceLeftToRight) {
    // Text just inserted is not searched again: "xay" with a to aaa stops after one replacement,
    // and "aaaa" with aa to a gives "aa", not "a".
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        int count;
        const char* want;
    } cases[] = {
        {"a\nb\n", "\n", "\n\t", 2, "a\n\tb\n\t"},
        {"\n\n", "\n", "", 2, ""},
        {"abcabc", "abc", "x", 2, "xx"},
        {"xay", "a", "aaa", 1, "xaaay"},
        {"aaaa", "aa", "a", 2, "aa"},
        {"none", "z", "y", 0, "none"},
        {"", "a", "b", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CString s(c.text);
        EXPECT_EQ(s.Replace(c.from, c.to), c.count);
        EXPECT_STREQ(s, c.want);
        EXPECT_STREQ(CString(c.text) + CString(c.from) + c.to, (std::string(c.text) + c.from + c.to).c_str());
    }
}

TEST(CString, EditingOperations) {
    CString s("  Hello World  ");
    s.TrimLeft();
    s.TrimRight();
    EXPECT_STREQ(s, "Hello World");
    EXPECT_EQ(s.Find('o'), 4);
    EXPECT_EQ(s.Find("World"), 6);
    EXPECT_EQ(s.ReverseFind('o'), 7);
    EXPECT_STREQ(s.Left(5), "Hello");
    EXPECT_STREQ(s.Right(5), "World");
    // A count past the end is cut to what is left, and a start past the end gives an empty string.
    EXPECT_STREQ(s.Mid(6, 100), "World");
    EXPECT_STREQ(s.Mid(20), "");
    CString r("aaa");
    EXPECT_EQ(r.Replace("aa", "b"), 1);
    EXPECT_STREQ(r, "ba");
    EXPECT_EQ(CString("abc").CompareNoCase("ABC"), 0);
    EXPECT_LT(CString("abc").Compare("abd"), 0);
    CString b;
    char* p = b.GetBuffer(10);
    std::strcpy(p, "xyz");
    // Measures the text again up to its NUL, so the length becomes 3 and not the 10 asked for.
    b.ReleaseBuffer();
    EXPECT_EQ(b.GetLength(), 3);
    CString w(u"\u20ac");  // the euro sign is 0x80 in the ANSI code page
    // The cast is needed because char may be signed, and 0x80 would then compare as -128.
    EXPECT_EQ(static_cast<unsigned char>(w[0]), 0x80);
}

TEST(FormatMessage, PositionalInsertsAndEscapes) {
    FmtArg a[] = {FmtArg::Str("Street"), FmtArg::Int(42)};
    FmtArgList list{a, 2};
    char buf[128];
    // Reading %1!s! takes the first argument as text and %2!d! the second as a number; %% then
    // gives a percent sign and %n a line break of CR and LF.
    ASSERT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_STRING, "%1!s! is %2!d!%%%n", 0, 0, buf, sizeof buf, &list), 0u);
    EXPECT_STREQ(buf, "Street is 42%\r\n");
    // The list has two arguments, so asking for a third fails with length 0; an unknown system
    // code below does the same.
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING, "%3", 0, 0, buf, sizeof buf, &list), 0u);
    ASSERT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x80070005, 0, buf, sizeof buf, nullptr), 0u);
    EXPECT_STREQ(buf, "Access is denied.\r\n");
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x8004DEAD, 0, buf, sizeof buf, nullptr), 0u);
    CString m;
    m.FormatMessage("%2 then %1", "one", "two");
    EXPECT_STREQ(m, "two then one");
}

}  // namespace

namespace {
TEST(FormatMessage, IgnoreInsertsKeepsInsertsButExpandsEscapes) {
    char buf[128];
    // No argument list is needed, since the inserts stay in the text as written, format part
    // included.
    ASSERT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_IGNORE_INSERTS, "%1 and %2!d!%n", 0, 0, buf,
                             sizeof buf, nullptr),
              0u);
    EXPECT_STREQ(buf, "%1 and %2!d!\r\n");
    ASSERT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 0x80004005, 0, buf,
                             sizeof buf, nullptr),
              0u);
    EXPECT_STREQ(buf, "Unspecified error\r\n");
}
}  // namespace
