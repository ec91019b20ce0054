/*
 * Checks COleVariant as an owner of VARIANT values: construction from each source type, byte
 * arrays, equality, copying, moving and conversion, together with the arithmetic and text of
 * COleCurrency. Same compares a result with a VARIANT built by the test helpers. The fixture
 * compares the live counts of BSTRs and SAFEARRAYs around each test, so a copy, assignment or
 * Detach that loses its value shows up as a leak.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

#include "ComTestSupport.h"
#include "platform/mfc/CArray.h"
#include "platform/mfc/CException.h"
#include "platform/mfc/COleCurrency.h"
#include "platform/mfc/COleDateTime.h"
#include "platform/mfc/COleVariant.h"

using namespace comtest;

namespace {

// Pointers other than text and VARIANTs do not silently become a bool.
static_assert(!std::is_constructible_v<COleVariant, CObject*>);
static_assert(!std::is_constructible_v<COleVariant, int*>);
// The counterpart to the refusals above: a non-const char pointer must still count as text, and a
// COleVariant pointer as a VARIANT.
static_assert(std::is_constructible_v<COleVariant, char*>);
static_assert(std::is_constructible_v<COleVariant, COleVariant*>);

// Goes through CByteArray, because that is the constructor under test; an empty list gives an
// empty array.
COleVariant Bytes(std::initializer_list<BYTE> list) {
    CByteArray a;
    for (BYTE b : list) a.Add(b);
    return COleVariant(a);
}

class ComOleVariant : public ::testing::Test {
protected:
    void SetUp() override {
        m_strings = SysLiveStringCount();
        m_arrays = SafeArrayLiveCount();
    }
    void TearDown() override {
        EXPECT_EQ(SysLiveStringCount(), m_strings);
        EXPECT_EQ(SafeArrayLiveCount(), m_arrays);
    }
    long m_strings = 0, m_arrays = 0;
};

TEST_F(ComOleVariant, EachSourceTypeGivesItsVariant) {
    Var ansi;
    ansi.v.vt = VT_BSTR;
    // Stores the four ANSI bytes as they are, without widening. It is the expected value for
    // VT_BSTRT, whose result is still tagged VT_BSTR.
    ansi.v.bstrVal = SysAllocStringByteLen("caf\xE9", 4);
    // Currency is a count of ten-thousandths, so 1 unit and 5000 fractions make 15000. A date is a
    // count of days from 30 December 1899, which puts 15 March 2007 at 39156. The short 5 becomes
    // a plain true when VT_BOOL is asked for.
    struct Case {
        const char* what;
        COleVariant got;
        Var want;
    } cases[] = {
        {"text is widened", COleVariant("caf\xE9"), Str(u"caf\u00E9")},
        {"CString is widened", COleVariant(CString("Smith")), Str(u"Smith")},
        {"ANSI text keeps its bytes", COleVariant("caf\xE9", VT_BSTRT), ansi},
        {"byte", COleVariant(static_cast<BYTE>(200)), UI1(200)},
        {"short", COleVariant(static_cast<SHORT>(-3)), I2(-3)},
        {"short as bool", COleVariant(static_cast<SHORT>(5), VT_BOOL), Bool(true)},
        {"long", COleVariant(static_cast<LONG>(7)), I4(7)},
        {"long as error code", COleVariant(static_cast<LONG>(E_FAIL), VT_ERROR), Error(E_FAIL)},
        {"float", COleVariant(1.5f), R4(1.5f)},
        {"double", COleVariant(2.25), R8(2.25)},
        {"bool", COleVariant(false), Bool(false)},
        {"currency", COleVariant(COleCurrency(1, 5000)), Cy(15000)},
        {"date", COleVariant(COleDateTime(2007, 3, 15, 0, 0, 0)), Date(39156.0)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(Same(c.got, c.want.v));
    }
    // A null text pointer still gives a variant of type VT_BSTR with a null string, not VT_EMPTY.
    COleVariant none(static_cast<LPCSTR>(nullptr));
    EXPECT_EQ(none.vt, VT_BSTR);
    EXPECT_EQ(none.bstrVal, nullptr);
    // The type argument for a long may not be a floating type; the constructor throws instead of
    // converting.
    EXPECT_TRUE(ThrowsMfc<CInvalidArgException>([] { COleVariant(static_cast<LONG>(1), VT_R8); }));
}

TEST_F(ComOleVariant, ByteArraysTravelAsOneDimensionalByteArrays) {
    COleVariant v = Bytes({1, 2, 0xAB});
    ASSERT_EQ(v.vt, VT_ARRAY | VT_UI1);
    LONG lo = -1, hi = -1;
    SafeArrayGetLBound(v.parray, 1, &lo);
    SafeArrayGetUBound(v.parray, 1, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 2);
    CByteArray back;
    v.GetByteArrayFromVariantArray(back);
    ASSERT_EQ(back.GetSize(), 3);
    EXPECT_EQ(back[2], 0xAB);

    COleVariant empty = Bytes({});
    ASSERT_EQ(empty.vt, VT_ARRAY | VT_UI1);
    // Puts something into the target first, so that size 0 afterwards proves the old content was
    // dropped.
    back.Add(9);
    empty.GetByteArrayFromVariantArray(back);
    EXPECT_EQ(back.GetSize(), 0);

    COleVariant text("x");
    try {
        text.GetByteArrayFromVariantArray(back);
        FAIL() << "no exception";
    } catch (COleException* e) {
        EXPECT_EQ(e->m_sc, DISP_E_TYPEMISMATCH);
        // MFC exceptions are thrown by pointer, so the handler has to delete them.
        e->Delete();
    }
}

TEST_F(ComOleVariant, EqualityComparesTypesAndExactValues) {
    // Equality converts nothing: a long 5 differs from a short 5, and ANSI "abc" with 3 bytes
    // differs from the wide text with 6. Doubles are compared without tolerance, so 0.1 + 0.2 does
    // not equal 0.3. Array contents are compared byte by byte once their lengths agree.
    struct Case {
        const char* what;
        COleVariant a, b;
        bool equal;
    } cases[] = {
        {"same text", COleVariant("Smith"), COleVariant("Smith"), true},
        {"case matters", COleVariant("a"), COleVariant("A"), false},
        {"ANSI bytes differ from wide text", COleVariant("abc", VT_BSTRT), COleVariant("abc"), false},
        {"same ANSI bytes", COleVariant("abc", VT_BSTRT), COleVariant("abc", VT_BSTRT), true},
        {"type matters", COleVariant(static_cast<LONG>(5)), COleVariant(static_cast<SHORT>(5)), false},
        {"same double", COleVariant(0.1 + 0.2), COleVariant(0.1 + 0.2), true},
        {"different double", COleVariant(0.1 + 0.2), COleVariant(0.3), false},
        {"same bytes", Bytes({1, 2}), Bytes({1, 2}), true},
        {"different length", Bytes({1, 2}), Bytes({1, 2, 3}), false},
        {"different byte", Bytes({1, 2}), Bytes({1, 3}), false},
        {"two empties", COleVariant(), COleVariant(), true},
        {"empty and zero", COleVariant(), COleVariant(static_cast<LONG>(0)), false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.a != c.b, !c.equal);
    }
}

TEST_F(ComOleVariant, CopiesOwnTheirValuesAndConversionsThrowOnFailure) {
    COleVariant a("first");
    COleVariant b(a);
    // Different pointers show a deep copy; with a shared BSTR both destructors would free the same
    // string.
    EXPECT_NE(a.bstrVal, b.bstrVal);
    b = static_cast<LONG>(3);  // frees its text
    EXPECT_EQ(b.vt, VT_I4);
    b = a;
    EXPECT_TRUE(b == a);
    COleVariant moved(std::move(b));
    EXPECT_EQ(b.vt, VT_EMPTY);
    EXPECT_TRUE(moved == a);

    VARIANT raw;
    raw.vt = VT_BSTR;
    raw.bstrVal = SysAllocString(u"raw");
    COleVariant holder;
    // Attach takes over the string and empties raw, so only holder may free it. Detach reverses
    // this, which is why out has to be cleared by hand.
    holder.Attach(raw);
    EXPECT_EQ(raw.vt, VT_EMPTY);
    EXPECT_EQ(Text(holder.bstrVal), u"raw");
    VARIANT out = holder.Detach();
    EXPECT_EQ(holder.vt, VT_EMPTY);
    VariantClear(&out);

    COleVariant number("12");
    number.ChangeType(VT_I4);
    EXPECT_TRUE(Same(number, I4(12).v));
    COleVariant word("twelve");
    try {
        word.ChangeType(VT_I4);
        FAIL() << "no exception";
    } catch (COleException* e) {
        EXPECT_EQ(e->m_sc, DISP_E_TYPEMISMATCH);
        e->Delete();
    }
    // A failed conversion leaves the variant as it was, with its text still owned.
    EXPECT_EQ(word.vt, VT_BSTR);
    COleVariant target;
    // With a source argument the result is written to target, converted from number's value 12.
    target.ChangeType(VT_BSTR, &number);
    EXPECT_EQ(Text(target.bstrVal), u"12");
    target.Clear();
    EXPECT_EQ(target.vt, VT_EMPTY);
}

TEST_F(ComOleVariant, CurrencyArithmeticAndText) {
    // The amounts are 1.5 and 2.5, held as 15000 and 25000, so the sum of 4 reads 40000.
    COleCurrency a(1, 5000), b(2, 5000);
    EXPECT_EQ((a + b).m_cur.int64, 40000);
    EXPECT_EQ((a - b).m_cur.int64, -10000);
    EXPECT_EQ((a * 3).m_cur.int64, 45000);
    EXPECT_EQ((b / 2).m_cur.int64, 12500);
    // The largest 64-bit count; adding or doubling must be reported as invalid and not wrap round
    // to a negative amount. Division by zero ends the same way.
    CY huge;
    huge.int64 = INT64_MAX;
    EXPECT_EQ((COleCurrency(huge) + a).GetStatus(), COleCurrency::invalid);
    EXPECT_EQ((COleCurrency(huge) * 2).GetStatus(), COleCurrency::invalid);
    EXPECT_EQ((a / 0).GetStatus(), COleCurrency::invalid);
    COleCurrency nothing;
    nothing.SetStatus(COleCurrency::null);
    // A null operand makes the result null, not invalid.
    EXPECT_EQ((a + nothing).GetStatus(), COleCurrency::null);

    // Trailing zeros of the four decimals are dropped, along with the point when nothing follows
    // it: 30000 prints as 3, while -5 needs all four places.
    struct Case {
        LONGLONG value;
        const char* text;
    } texts[] = {{15000, "1.5"}, {30000, "3"}, {-5, "-0.0005"}, {0, "0"}};
    for (const auto& t : texts) {
        CY cy;
        cy.int64 = t.value;
        EXPECT_EQ(COleCurrency(cy).Format(), t.text);
    }
    EXPECT_EQ(nothing.Format(), "");

    COleCurrency parsed;
    EXPECT_TRUE(parsed.ParseCurrency("12.34"));
    EXPECT_EQ(parsed.m_cur.int64, 123400);
    // The comma isn't accepted as a decimal sign, and the failed parse also marks the object
    // invalid, so the old amount can't pass for a result.
    EXPECT_FALSE(parsed.ParseCurrency("12,34"));
    EXPECT_EQ(parsed.GetStatus(), COleCurrency::invalid);
    COleCurrency fromVariant(R8(2.5).v);
    EXPECT_EQ(fromVariant.m_cur.int64, 25000);
    EXPECT_EQ(fromVariant.GetStatus(), COleCurrency::valid);
    EXPECT_EQ(COleCurrency(Str(u"much").v).GetStatus(), COleCurrency::invalid);
}

}  // namespace
