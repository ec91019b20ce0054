/*
 * Exercises the SAFEARRAY functions: bounds and memory layout of a two-dimensional array,
 * ownership of string and variant elements, and the locks that block destroying and resizing.
 * Elements are copied on the way in and on the way out, so the tests free their own strings after
 * each put and get. The tests that store strings compare live counts at start and end to show that
 * the array frees what it holds.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ComTestSupport.h"

using namespace comtest;

namespace {

TEST(ComSafeArray, BoundsOfEachDimensionInCreationOrder) {
    // Each bound is an element count followed by a lower bound, so {2, -5} covers -5 and -4.
    SAFEARRAYBOUND bounds[2] = {{3, 1}, {2, -5}};  // first: 1..3, second: -5..-4
    SAFEARRAY* a = SafeArrayCreate(VT_I4, 2, bounds);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(SafeArrayGetDim(a), 2u);
    EXPECT_EQ(SafeArrayGetElemsize(a), 4u);
    LONG lo = 0, hi = 0;
    ASSERT_EQ(SafeArrayGetLBound(a, 1, &lo), S_OK);
    ASSERT_EQ(SafeArrayGetUBound(a, 1, &hi), S_OK);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 3);
    ASSERT_EQ(SafeArrayGetLBound(a, 2, &lo), S_OK);
    ASSERT_EQ(SafeArrayGetUBound(a, 2, &hi), S_OK);
    EXPECT_EQ(lo, -5);
    EXPECT_EQ(hi, -4);
    EXPECT_EQ(SafeArrayGetLBound(a, 0, &lo), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetUBound(a, 3, &hi), DISP_E_BADINDEX);
    EXPECT_EQ(a->rgsabound[0].lLbound, -5);  // stored last dimension first

    // The first index varies fastest in memory.
    for (LONG j = -5; j <= -4; ++j)
        for (LONG i = 1; i <= 3; ++i) {
            LONG idx[2] = {i, j};
            // Gives each cell a different value, so the order in memory can be read back. Index
            // (1, -5) holds 5 and comes first, (2, -5) holds 15 and follows it, and (1, -4) holds
            // 6 and starts the second run of three at data[3].
            LONG value = i * 10 + j;
            ASSERT_EQ(SafeArrayPutElement(a, idx, &value), S_OK);
        }
    LONG* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(a, reinterpret_cast<void**>(&data)), S_OK);
    EXPECT_EQ(data[0], 10 - 5);
    EXPECT_EQ(data[1], 20 - 5);
    EXPECT_EQ(data[3], 10 - 4);
    ASSERT_EQ(SafeArrayUnaccessData(a), S_OK);

    // Each pair breaks one dimension only: 4 is above the first upper bound of 3, and -6 is below
    // the second lower bound of -5.
    LONG outside[2] = {4, -5}, below[2] = {1, -6};
    LONG v = 0;
    EXPECT_EQ(SafeArrayGetElement(a, outside, &v), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayPutElement(a, below, &v), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);

    // Creation returns null for an element type that can't be made this way and for an array
    // without dimensions.
    EXPECT_EQ(SafeArrayCreateVector(VT_RECORD, 0, 1), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_I4, 0, bounds), nullptr);
}

TEST(ComSafeArray, StringAndVariantElementsAreCopiedInAndOut) {
    long strings = SysLiveStringCount(), arrays = SafeArrayLiveCount();
    {
        SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 0, 2);
        ASSERT_NE(a, nullptr);
        LONG i0 = 0, i1 = 1;
        // Three bytes do not fill whole 16-bit characters, so this string survives only if copies
        // go by byte length and not by character count.
        BSTR ansi = SysAllocStringByteLen("xyz", 3);
        // For VT_BSTR the put takes the string itself, whereas the get below takes the address of
        // a BSTR.
        ASSERT_EQ(SafeArrayPutElement(a, &i0, ansi), S_OK);
        SysFreeString(ansi);  // the array holds its own copy
        BSTR first = SysAllocString(u"first");
        ASSERT_EQ(SafeArrayPutElement(a, &i1, first), S_OK);
        SysFreeString(first);
        BSTR second = SysAllocString(u"second");
        ASSERT_EQ(SafeArrayPutElement(a, &i1, second), S_OK);  // replaces and frees "first"
        SysFreeString(second);

        BSTR got = nullptr;
        ASSERT_EQ(SafeArrayGetElement(a, &i0, &got), S_OK);
        EXPECT_EQ(SysStringByteLen(got), 3u);
        EXPECT_EQ(std::memcmp(got, "xyz", 3), 0);
        SysFreeString(got);

        SAFEARRAY* copy = nullptr;
        ASSERT_EQ(SafeArrayCopy(a, &copy), S_OK);
        // The original goes before the copy is read, which shows that the copy has its own
        // strings.
        ASSERT_EQ(SafeArrayDestroy(a), S_OK);
        ASSERT_EQ(SafeArrayGetElement(copy, &i1, &got), S_OK);
        EXPECT_EQ(Text(got), u"second");
        SysFreeString(got);
        ASSERT_EQ(SafeArrayDestroy(copy), S_OK);

        SAFEARRAY* vars = SafeArrayCreateVector(VT_VARIANT, 1, 1);
        LONG one = 1;
        Var text = Str(u"inside");
        ASSERT_EQ(SafeArrayPutElement(vars, &one, &text.v), S_OK);
        Var out;
        ASSERT_EQ(SafeArrayGetElement(vars, &one, &out.v), S_OK);
        EXPECT_TRUE(Same(out.v, text.v));
        // Equal content at a different address: the array handed out a new string, which out frees
        // in its destructor.
        EXPECT_NE(out.v.bstrVal, text.v.bstrVal);
        ASSERT_EQ(SafeArrayDestroy(vars), S_OK);
    }
    EXPECT_EQ(SysLiveStringCount(), strings);
    EXPECT_EQ(SafeArrayLiveCount(), arrays);
}

TEST(ComSafeArray, LocksGuardDestroyAndRedim) {
    long strings = SysLiveStringCount();
    SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 0, 3);
    for (LONG i = 0; i < 3; ++i) {
        BSTR s = SysAllocString(u"s");
        SafeArrayPutElement(a, &i, s);
        SysFreeString(s);
    }
    // An unlock without a matching lock is refused, so the lock count can't fall below zero.
    EXPECT_EQ(SafeArrayUnlock(a), E_UNEXPECTED);
    ASSERT_EQ(SafeArrayLock(a), S_OK);
    // The refused destroy must leave the array intact, since the test goes on using it after the
    // unlock.
    EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
    SAFEARRAYBOUND smaller = {1, 0};
    EXPECT_EQ(SafeArrayRedim(a, &smaller), DISP_E_ARRAYISLOCKED);
    ASSERT_EQ(SafeArrayUnlock(a), S_OK);

    ASSERT_EQ(SafeArrayRedim(a, &smaller), S_OK);  // frees the two elements cut off
    EXPECT_EQ(SysLiveStringCount(), strings + 1);
    // Four elements from 10 on, so the bounds become 10 to 13. Elements keep their position and
    // not their index: the string that was at 0 is now found at 10.
    SAFEARRAYBOUND larger = {4, 10};
    ASSERT_EQ(SafeArrayRedim(a, &larger), S_OK);
    LONG lo = 0, hi = 0;
    SafeArrayGetLBound(a, 1, &lo);
    SafeArrayGetUBound(a, 1, &hi);
    EXPECT_EQ(lo, 10);
    EXPECT_EQ(hi, 13);
    // The start value 1 is not a real string; it is there so that the null read from the new
    // element at 13 is known to have been written.
    BSTR kept = nullptr, added = reinterpret_cast<BSTR>(1);
    LONG i10 = 10, i13 = 13;
    ASSERT_EQ(SafeArrayGetElement(a, &i10, &kept), S_OK);
    ASSERT_EQ(SafeArrayGetElement(a, &i13, &added), S_OK);
    EXPECT_EQ(Text(kept), u"s");
    EXPECT_EQ(added, nullptr);
    SysFreeString(kept);
    ASSERT_EQ(SafeArrayDestroy(a), S_OK);
    EXPECT_EQ(SysLiveStringCount(), strings);
}

}  // namespace
