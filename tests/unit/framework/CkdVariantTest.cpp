/*
 * Pins down how CkdVariant holds text and arrays, and the exact bytes it exchanges with an
 * archive. Store writes a variant through a CArchive into memory and returns the bytes; Load feeds
 * bytes back and turns an archive exception into its cause, so tests can compare stored bytes with
 * a literal and then read them in again. The stored forms begin with the type as a little-endian
 * word, and what follows depends on that type. Live string and array counts show whether ownership
 * was released.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/variant/CkdVariant.h"

namespace {

using Bytes = std::vector<BYTE>;

Bytes Store(const CkdVariant& v) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar << v;
        // Close flushes what the archive still buffers, so the file length taken below covers the
        // whole value.
        ar.Close();
    }
    Bytes out(static_cast<size_t>(file.GetLength()));
    file.SeekToBegin();
    if (!out.empty()) file.Read(out.data(), static_cast<UINT>(out.size()));
    return out;
}

// Loads v from bytes; the cause of an archive exception, else 0.
int Load(const Bytes& bytes, CkdVariant& v) {
    CMemFile file;
    if (!bytes.empty()) file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    file.SeekToBegin();
    CArchive ar(&file, CArchive::load);
    try {
        ar >> v;
    } catch (CArchiveException* e) {
        // The cause is copied first because Delete frees the exception object.
        int cause = e->m_cause;
        e->Delete();
        // Abort closes the archive without throwing again while the first failure is being
        // reported.
        ar.Abort();
        return cause;
    }
    return 0;
}

CString Text(const CkdVariant& v) {
    CString s;
    v.GetString(s);
    return s;
}

TEST(CkdVariant, TextIsHeldAsAnsiBytes) {
    CkdVariant v("abc\xE9");
    EXPECT_EQ(v.vt, VT_BSTR);
    // Four characters take four bytes, not eight: the BSTR is used as a byte buffer, so its length
    // must be read with SysStringByteLen.
    EXPECT_EQ(SysStringByteLen(v.bstrVal), 4u);
    EXPECT_EQ(std::memcmp(v.bstrVal, "abc\xE9", 4), 0);
    EXPECT_STREQ(Text(v), "abc\xE9");

    // After the type word 8 (VT_BSTR) comes a signed length. 0xFFFFFFFC is -4: the negative sign
    // marks 8-bit text and the magnitude gives its four bytes.
    EXPECT_EQ(Store(v), (Bytes{8, 0, 0xFC, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c', 0xE9}));
    CkdVariant back;
    ASSERT_EQ(Load(Store(v), back), 0);
    EXPECT_STREQ(Text(back), "abc\xE9");

    v.SetString(nullptr);
    EXPECT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(v.bstrVal, nullptr);
    // A null string keeps its type and is stored as length 0 with no text after it.
    EXPECT_EQ(Store(v), (Bytes{8, 0, 0, 0, 0, 0}));

    // Wide text in the archive (a positive length) is converted to 8-bit.
    ASSERT_EQ(Load({8, 0, 4, 0, 0, 0, 'h', 0, 0xE9, 0}, back), 0);
    EXPECT_STREQ(Text(back), "h\xE9");

    // TRUE leaves wide with the caller, which is why it can be passed again. FALSE hands it over,
    // so after Clear neither wide nor any converted text may remain and the count is back where it
    // began.
    const long before = SysLiveStringCount();
    BSTR wide = SysAllocString(u"x\u00e9");
    v.SetStringFromBSTR(wide, TRUE);
    EXPECT_STREQ(Text(v), "x\xE9");
    v.SetStringFromBSTR(wide, FALSE);
    v.Clear();
    EXPECT_EQ(SysLiveStringCount(), before);

    CkdVariant number;
    number.vt = VT_I4;
    number.lVal = 5;
    EXPECT_TRUE(Text(number).IsEmpty());
}

TEST(CkdVariant, ArraysAndTheirArchiveForm) {
    const BYTE five[] = {1, 2, 3, 4, 5};
    CkdVariant bytes(5, five);
    EXPECT_EQ(bytes.vt, VT_ARRAY | VT_UI1);
    const Bytes stored = Store(bytes);
    // Type word 0x2011 (VT_ARRAY with VT_UI1), dimension count 1 as a word, lower bound 0 and
    // element count 5 as 32-bit values, then the raw elements.
    EXPECT_EQ(stored, (Bytes{0x11, 0x20, 1, 0, 0, 0, 0, 0, 5, 0, 0, 0, 1, 2, 3, 4, 5}));
    CkdVariant back;
    ASSERT_EQ(Load(stored, back), 0);
    CByteArray got;
    back.GetBytes(got);
    ASSERT_EQ(got.GetSize(), 5);
    EXPECT_EQ(got[4], 5);

    const DWORD words[] = {0x01020304, 7};
    CkdVariant dwords(2, words);
    EXPECT_EQ(Store(dwords), (Bytes{0x13, 0x20, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 4, 3, 2, 1, 7, 0, 0, 0}));

    CStringArray strings;
    strings.Add("ab");
    strings.Add("");
    strings.Add("c");
    CkdVariant texts(strings);
    const Bytes storedTexts = Store(texts);
    // Inside an array each string has a positive byte length and 8-bit text, with no type word of
    // its own. A single string differs: there a positive length means wide text.
    EXPECT_EQ(storedTexts, (Bytes{0x08, 0x20, 1, 0, 0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 'a', 'b', 0, 0, 0, 0,
                                  1, 0, 0, 0, 'c'}));
    ASSERT_EQ(Load(storedTexts, back), 0);
    ASSERT_EQ(back.vt, VT_ARRAY | VT_BSTR);
    BSTR* elements = nullptr;
    ASSERT_EQ(SafeArrayAccessData(back.parray, reinterpret_cast<void**>(&elements)), S_OK);
    EXPECT_EQ(SysStringByteLen(elements[0]), 2u);
    EXPECT_EQ(std::memcmp(elements[2], "c", 1), 0);
    // Ends the access begun above. A safe array that is still locked cannot be destroyed, so the
    // variant could not free it.
    SafeArrayUnaccessData(back.parray);

    // Not bytes: GetBytes gives nothing.
    texts.GetBytes(got);
    EXPECT_EQ(got.GetSize(), 0);
}

TEST(CkdVariant, ScalarArchiveForms) {
    struct Case {
        VARTYPE vt;
        LONGLONG bits;
        Bytes stored;
    } cases[] = {
        {VT_UI1, 0xAB, {0x11, 0, 0xAB}},
        {VT_I2, 0xFFFE, {2, 0, 0xFE, 0xFF}},
        {VT_BOOL, 0xFFFF, {11, 0, 0xFF, 0xFF}},
        {VT_I4, 0x80000001, {3, 0, 1, 0, 0, 0x80}},
        {VT_ERROR, 0x80004005, {10, 0, 5, 0x40, 0, 0x80}},
        {VT_R4, 0x3FC00000, {4, 0, 0, 0, 0xC0, 0x3F}},                          // 1.5f
        {VT_R8, 0x4000000000000000, {5, 0, 0, 0, 0, 0, 0, 0, 0, 0x40}},         // 2.0
        {VT_DATE, 0x40E0000000000000, {7, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0x40}},    // 32768.0
        {VT_CY, 0x0000000200000001, {6, 0, 1, 0, 0, 0, 2, 0, 0, 0}},
        {VT_EMPTY, 0, {0, 0}},
        {VT_NULL, 0, {1, 0}},
    };
    for (const auto& c : cases) {
        CkdVariant v;
        v.vt = c.vt;
        // The value goes in through the widest union member; on a little-endian machine its low
        // bytes are the narrower members, so one table serves every type.
        v.llVal = c.bits;
        EXPECT_EQ(Store(v), c.stored) << c.vt;
        CkdVariant back;
        ASSERT_EQ(Load(c.stored, back), 0) << c.vt;
        EXPECT_EQ(back.vt, c.vt);
        // Only the payload is compared: the stored size less the two type bytes. For VT_EMPTY and
        // VT_NULL that is zero bytes, so the check passes whatever the union holds.
        EXPECT_EQ(std::memcmp(&back.llVal, &v.llVal, c.stored.size() - 2), 0) << c.vt;
    }
}

TEST(CkdVariant, UnstoredValuesLoadEmptyOrZero) {
    // A two-dimensional array keeps only its type and dimension count.
    CkdVariant grid;
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    // Attach is given the element type alone; the stored type 0x2011 shows that the array flag is
    // added. FALSE passes the new array to the variant.
    grid.Attach(SafeArrayCreate(VT_UI1, 2, bounds), VT_UI1, FALSE);
    EXPECT_EQ(Store(grid), (Bytes{0x11, 0x20, 2, 0}));
    // The target starts with text so that a load which left the old value in place would be
    // noticed.
    CkdVariant back("stale");
    ASSERT_EQ(Load(Store(grid), back), 0);
    EXPECT_EQ(back.vt, VT_EMPTY);

    // An array from 1: type, dimensions and lower bound.
    CkdVariant fromOne;
    fromOne.Attach(SafeArrayCreateVector(VT_UI4, 1, 3), VT_UI4, FALSE);
    EXPECT_EQ(Store(fromOne), (Bytes{0x13, 0x20, 1, 0, 1, 0, 0, 0}));
    ASSERT_EQ(Load(Store(fromOne), back), 0);
    EXPECT_EQ(back.vt, VT_EMPTY);

    // These types are written as the bare type word with no value. On loading, VT_UI4 and VT_I8
    // keep their type with a zero value, and the others come back as VT_EMPTY.
    struct Case {
        VARTYPE stored;
        VARTYPE loaded;
    } cases[] = {
        {VT_UI4, VT_UI4}, {VT_I8, VT_I8}, {VT_DISPATCH, VT_EMPTY}, {VT_UNKNOWN, VT_EMPTY},
        {VT_BYREF | VT_I4, VT_EMPTY}, {VT_ARRAY | VT_I4, VT_EMPTY}, {0x0FFF, VT_EMPTY},
    };
    for (const auto& c : cases) {
        CkdVariant v;
        v.vt = c.stored;
        v.llVal = 0;
        const Bytes stored = Store(v);
        EXPECT_EQ(stored, (Bytes{static_cast<BYTE>(c.stored), static_cast<BYTE>(c.stored >> 8)}));
        CkdVariant in("stale");
        ASSERT_EQ(Load(stored, in), 0);
        EXPECT_EQ(in.vt, c.loaded) << c.stored;
        EXPECT_EQ(in.llVal, 0) << c.stored;
        // Some of these types are made up or stand for pointers, so the type is reset before the
        // destructor has to release the value.
        v.vt = VT_EMPTY;
    }
}

TEST(CkdVariant, TruncatedArchivesThrowEndOfFile) {
    const Bytes cases[] = {
        {8},                                            // half a type
        {8, 0, 0x00, 0x00, 0x00, 0x80, 'a'},            // 8-bit text of 2^31 bytes
        {8, 0, 0x10, 0, 0, 0, 'a', 0},                  // wide text cut short
        {0x11, 0x20, 1, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1},  // byte array count
        {0x13, 0x20, 1, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F},     // word array count
        {0x08, 0x20, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 'x'}, // string element
        {5, 0, 1, 2, 3},                                // double
    };
    for (const auto& bytes : cases) {
        CkdVariant v;
        // Lengths far beyond the data, such as a count of 0xFFFFFFFF with one byte left, must end
        // in the same end-of-file cause as a plain cut.
        EXPECT_EQ(Load(bytes, v), CArchiveException::endOfFile);
    }
}

TEST(CkdVariant, ByteArraysAttachAndAssignments) {
    const BYTE three[] = {9, 8, 7};
    SAFEARRAY* array = CkdVariant::CreateByteArray(3, three);
    CkdVariant copy;
    // TRUE makes the variant copy the array, so the test still owns the original and can hand it
    // to owner below with FALSE.
    copy.Attach(array, VT_UI1, TRUE);
    EXPECT_NE(copy.parray, array);
    CByteArray got;
    copy.GetBytes(got);
    EXPECT_EQ(got.GetSize(), 3);
    EXPECT_EQ(got[0], 9);
    CkdVariant owner;
    owner.Attach(array, VT_UI1, FALSE);
    EXPECT_EQ(owner.parray, array);

    CDWordArray words;
    words.Add(1);
    words.Add(2);
    CkdVariant v;
    v = words;
    EXPECT_EQ(v.vt, VT_ARRAY | VT_UI4);
    v = CString("text");
    EXPECT_STREQ(Text(v), "text");
    v = got;
    EXPECT_EQ(v.vt, VT_ARRAY | VT_UI1);
    v.SetBytes(0, nullptr);
    v.GetBytes(got);
    EXPECT_EQ(got.GetSize(), 0);

    const LPCSTR list[] = {"a", nullptr, "c"};
    CkdVariant texts(3, list);
    // The header takes 12 bytes (2 type, 2 dimensions, 4 lower bound, 4 count), each string a
    // 4-byte length, and "a" and "c" one byte each: 26 in all. The null entry is stored as an
    // empty string.
    EXPECT_EQ(Store(texts).size(), 12u + 3 * 4 + 2);

    // The array made inside the block must be freed when temp goes out of scope.
    const long live = SafeArrayLiveCount();
    {
        CkdVariant temp(2, three);
    }
    EXPECT_EQ(SafeArrayLiveCount(), live);
}

}  // namespace
