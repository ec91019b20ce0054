/*
 * Checks the byte layout an archive writes and what it accepts when reading, using memory files
 * instead of disk. Store runs a writer callback against a storing archive and returns the bytes it
 * left in the file; Load puts given bytes into a file and runs a reader callback over them. Layout
 * tests compare Store's result with literal bytes, then feed bytes back through Load to prove the
 * reverse direction. Failure tests wrap an action in ArchiveCause, which turns a thrown archive
 * exception into a number that can be compared. Load can also use a file that refuses to tell its
 * length, so reading has to work without that knowledge.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/mfc/CArchive.h"
#include "platform/mfc/COleDateTime.h"
#include "platform/mfc/Collections.h"

namespace {

using Bytes = std::vector<BYTE>;

// The archive must be closed before the length is taken, because bytes still in its buffer are not
// in the file yet. A small bufferSize makes the data span several buffer fills.
Bytes Store(const std::function<void(CArchive&)>& write, int bufferSize = 4096) {
    CMemFile file;
    CArchive ar(&file, CArchive::store, bufferSize);
    write(ar);
    ar.Close();
    size_t n = static_cast<size_t>(file.GetLength());
    // Detach passes ownership of the block to this function, so it is copied into the vector and
    // then released with free. The length is read first, while the file still has its contents.
    BYTE* data = file.Detach();
    Bytes out(data, data + n);
    std::free(data);
    return out;
}

// A memory file that, like a stream, cannot tell its length.
class CLengthlessFile : public CMemFile {
public:
    // The exception raised here is not a CArchiveException, so ArchiveCause would not catch it. If
    // it escaped from the archive, the running test would fail instead of reporting an end of
    // file.
    ULONGLONG GetLength() const override { AfxThrowNotSupportedException(); }
};

// Both file objects are built, but only the chosen one receives the bytes; the reference keeps the
// override of GetLength in effect. If read throws, Close is skipped and the exception reaches the
// caller, which is how ArchiveCause gets to see it.
void Load(const Bytes& bytes, const std::function<void(CArchive&)>& read, bool lengthless = false,
          int bufferSize = 4096) {
    CMemFile plain;
    CLengthlessFile stream;
    CMemFile& file = lengthless ? stream : plain;
    // An empty vector may return a null data pointer, so nothing is written and the archive starts
    // on an empty file. The truncation test relies on this for its cut at 0.
    if (!bytes.empty()) file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    file.SeekToBegin();
    CArchive ar(&file, CArchive::load, bufferSize);
    read(ar);
    ar.Close();
}

// The cause of the CArchiveException that f throws, or -1.
int ArchiveCause(const std::function<void()>& f) {
    try {
        f();
    } catch (CArchiveException* e) {
        // MFC exceptions are thrown as pointers, so the cause is copied out before Delete releases
        // the object. Exceptions of other types pass through and fail the test.
        int cause = e->m_cause;
        e->Delete();
        return cause;
    }
    return -1;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(MfcArchive, PrimitivesAreLittleEndian) {
    Bytes bytes = Store([](CArchive& ar) {
        ar << static_cast<BYTE>(0x12) << static_cast<WORD>(0x3456) << static_cast<DWORD>(0x789ABCDEu)
           << static_cast<LONG>(-2) << static_cast<short>(-3) << 'A' << 1.5f << 2.25 << 7;
    });
    // One run of bytes per operand, low byte first and without padding: 1 + 2 + 4 + 4 + 2 + 1 + 4
    // + 8 + 4 = 30. The floating-point values are their IEEE bits, so 1.5f is 0x3FC00000 and
    // appears as 00 00 C0 3F. The last four bytes show that a plain int takes 32 bits.
    Bytes want = {0x12, 0x56, 0x34, 0xDE, 0xBC, 0x9A, 0x78, 0xFE, 0xFF, 0xFF, 0xFF, 0xFD, 0xFF, 'A',
                  0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x40, 7, 0, 0, 0};
    EXPECT_EQ(bytes, want);

    Load(bytes, [](CArchive& ar) {
        BYTE b;
        WORD w;
        DWORD d;
        LONG l;
        short s;
        char c;
        float f;
        double g;
        int i;
        ar >> b >> w >> d >> l >> s >> c >> f >> g >> i;
        EXPECT_EQ(b, 0x12);
        EXPECT_EQ(w, 0x3456);
        EXPECT_EQ(d, 0x789ABCDEu);
        EXPECT_EQ(l, -2);
        EXPECT_EQ(s, -3);
        EXPECT_EQ(c, 'A');
        EXPECT_EQ(f, 1.5f);
        EXPECT_EQ(g, 2.25);
        EXPECT_EQ(i, 7);
    });
}

// The length prefix grows in steps: one byte up to 254, then 0xFF and a WORD, then 0xFF, 0xFFFF
// and a DWORD. The writer leaves the WORD form after 0xFFFD, so length 0xFFFE already takes seven
// prefix bytes. The cases sit on both sides of each step.
TEST(MfcArchive, StringLengthFormsAtTheirBoundaries) {
    struct Case {
        DWORD length;
        Bytes prefix;
    } cases[] = {
        {0, {0x00}},
        {1, {0x01}},
        {254, {0xFE}},
        {255, {0xFF, 0xFF, 0x00}},
        {0xFFFD, {0xFF, 0xFD, 0xFF}},
        {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
        {0x10000, {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00}},
    };
    for (const auto& c : cases) {
        std::string text(c.length, 'x');
        // The guard is needed because back() on an empty string is undefined. The buffer of 128
        // bytes is smaller than the strings from 254 up, so these have to cross buffer boundaries
        // both ways.
        if (c.length) text.back() = '\xE9';  // 8-bit text passes unchanged
        Bytes bytes = Store([&](CArchive& ar) { ar << CString(text); }, 128);
        ASSERT_EQ(bytes.size(), c.prefix.size() + c.length) << c.length;
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(c.prefix.size())), c.prefix) << c.length;
        EXPECT_EQ(std::string(bytes.begin() + static_cast<long>(c.prefix.size()), bytes.end()), text);
        Load(bytes, [&](CArchive& ar) {
            CString s;
            ar >> s;
            EXPECT_EQ(s.str(), text) << c.length;
        }, false, 128);
    }
    // A writer that keeps the WORD form up to 0xFFFE is read as well.
    Bytes wordForm = Concat({{0xFF, 0xFE, 0xFF}, Bytes(0xFFFE, 'y')});
    Load(wordForm, [](CArchive& ar) {
        CString s;
        ar >> s;
        EXPECT_EQ(s.GetLength(), 0xFFFE);
    });
}

// Counts have a different escape from string lengths: a WORD up to 0xFFFE, and from 0xFFFF on the
// WORD 0xFFFF followed by a DWORD. The value 0xFFFF itself must use the long form, since as a
// plain WORD it would read as the escape.
TEST(MfcArchive, CountForms) {
    struct Case {
        DWORD count;
        Bytes bytes;
    } cases[] = {
        {0, {0x00, 0x00}},
        {0xFFFE, {0xFE, 0xFF}},
        {0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
        {0x12345678, {0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Store([&](CArchive& ar) { ar.WriteCount(c.count); }), c.bytes) << c.count;
        Load(c.bytes, [&](CArchive& ar) { EXPECT_EQ(ar.ReadCount(), c.count); });
    }
}

TEST(MfcArchive, DateLayout) {
    COleDateTime date(2004, 3, 15, 12, 0, 0);  // 38061.5
    COleDateTime none(949998.0);
    none.SetStatus(COleDateTime::null);
    Bytes got = Store([&](CArchive& ar) { ar << date << none; });
    // Each date takes 12 bytes: a 32-bit status, then the day number as a double. 38061.5 is
    // 0x40E295B000000000, hence the ending B0 95 E2 40. A null date has status 2 and still carries
    // its number, which the load below expects back unchanged.
    Bytes want = {0, 0, 0, 0, 0x00, 0x00, 0x00, 0x00, 0xB0, 0x95, 0xE2, 0x40,
                  2, 0, 0, 0, 0x00, 0x00, 0x00, 0x00, 0xDC, 0xFD, 0x2C, 0x41};
    EXPECT_EQ(got, want);
    Load(want, [&](CArchive& ar) {
        COleDateTime a, b;
        ar >> a >> b;
        EXPECT_EQ(a, date);
        EXPECT_EQ(b.GetStatus(), COleDateTime::null);
        EXPECT_EQ(b.m_dt, 949998.0);
    });
}

TEST(MfcArchive, CollectionLayouts) {
    CByteArray bytes;
    for (BYTE b : {1, 2, 0xFF}) bytes.Add(b);
    CStringArray strings;
    strings.Add("a");
    strings.Add("");
    strings.Add("bc");
    CDWordArray dwords;
    dwords.Add(0x01020304);
    CWordArray words;
    words.Add(0xBEEF);
    CStringList list;
    list.AddTail("p");
    list.AddTail("qr");
    CMapStringToString map;
    map.SetAt("k", "v");

    // The collections follow one another with no tag or separator, so loading must use the same
    // types in the same order. Each starts with its count, and one misread count would shift
    // everything after it.
    Bytes got = Store([&](CArchive& ar) {
        bytes.Serialize(ar);
        strings.Serialize(ar);
        dwords.Serialize(ar);
        words.Serialize(ar);
        list.Serialize(ar);
        map.Serialize(ar);
    });
    Bytes want = {3, 0, 1, 2, 0xFF,                    // byte array
                  3, 0, 1, 'a', 0, 2, 'b', 'c',       // string array
                  1, 0, 4, 3, 2, 1,                   // DWORD array
                  1, 0, 0xEF, 0xBE,                   // WORD array
                  2, 0, 1, 'p', 2, 'q', 'r',          // string list
                  1, 0, 1, 'k', 1, 'v'};              // string map
    EXPECT_EQ(got, want);

    Load(want, [&](CArchive& ar) {
        CByteArray b2;
        CStringArray s2;
        CDWordArray d2;
        CWordArray w2;
        CStringList l2;
        CMapStringToString m2;
        b2.Add(9);  // loading replaces an array's elements
        m2.SetAt("old", "kept");  // and adds to a map's
        b2.Serialize(ar);
        s2.Serialize(ar);
        d2.Serialize(ar);
        w2.Serialize(ar);
        l2.Serialize(ar);
        m2.Serialize(ar);
        ASSERT_EQ(b2.GetSize(), 3);
        EXPECT_EQ(b2[2], 0xFF);
        ASSERT_EQ(s2.GetSize(), 3);
        EXPECT_STREQ(s2[2], "bc");
        EXPECT_EQ(d2[0], 0x01020304u);
        EXPECT_EQ(w2[0], 0xBEEF);
        EXPECT_STREQ(l2.GetTail(), "qr");
        CString v;
        EXPECT_TRUE(m2.Lookup("k", v));
        EXPECT_STREQ(v, "v");
        // The entry "old" set before loading is still there beside the loaded "k", which makes
        // two. The byte array above ends with three elements, not four, because its 9 was dropped.
        EXPECT_EQ(m2.GetCount(), 2);
    });
}

TEST(MfcArchive, LargeCollectionsUseTheLongCountAndRoundTrip) {
    CByteArray bytes;
    bytes.SetSize(0x10001);
    for (int i = 0; i < bytes.GetSize(); ++i) bytes[i] = static_cast<BYTE>(i * 7);
    CMapStringToString map;
    // Value i has i characters, so key0 stores an empty string, and from key255 on the values need
    // the longer length prefix. Those from 257 characters up are also larger than the 256-byte
    // buffer.
    for (int i = 0; i < 300; ++i) map.SetAt(CString(("key" + std::to_string(i)).c_str()), CString(std::string(i, 'v')));
    Bytes got = Store([&](CArchive& ar) {
        bytes.Serialize(ar);
        map.Serialize(ar);
    }, 256);
    // 0x10001 does not fit the WORD count, so the array starts with the escape 0xFFFF and then the
    // DWORD 01 00 01 00.
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 6), (Bytes{0xFF, 0xFF, 0x01, 0x00, 0x01, 0x00}));
    for (bool lengthless : {false, true}) {
        Load(got, [&](CArchive& ar) {
            CByteArray b2;
            CMapStringToString m2;
            b2.Serialize(ar);
            m2.Serialize(ar);
            ASSERT_EQ(b2.GetSize(), bytes.GetSize());
            EXPECT_EQ(b2[0x10000], bytes[0x10000]);
            EXPECT_EQ(m2.GetCount(), 300);
            CString v;
            EXPECT_TRUE(m2.Lookup("key299", v));
            EXPECT_EQ(v.GetLength(), 299);
        }, lengthless, 256);
    }
}

// The full data is 328 bytes: 4 for the DWORD, 5 for the text, 8 for the double, 2 + 4 + 303 for
// the array and 2 for the WORD. Cuts from 0 to 327 therefore fall inside every kind of item,
// including the middle of a count or a length prefix.
TEST(MfcArchive, TruncatedDataThrowsEndOfFileAtEveryCut) {
    CStringArray strings;
    strings.Add("one");
    strings.Add(CString(std::string(300, 's')));
    Bytes full = Store([&](CArchive& ar) {
        ar << static_cast<DWORD>(1) << CString("text") << 2.5;
        strings.Serialize(ar);
        ar << static_cast<WORD>(9);
    });
    auto readAll = [](CArchive& ar) {
        DWORD d;
        CString s;
        double g;
        CStringArray a;
        WORD w;
        ar >> d >> s >> g;
        a.Serialize(ar);
        ar >> w;
    };
    for (bool lengthless : {false, true}) {
        // The uncut data must load without an exception first; otherwise the failures below could
        // have another cause than the missing bytes.
        EXPECT_EQ(ArchiveCause([&] { Load(full, readAll, lengthless); }), -1);
        for (size_t cut = 0; cut < full.size(); ++cut) {
            Bytes part(full.begin(), full.begin() + static_cast<long>(cut));
            EXPECT_EQ(ArchiveCause([&] { Load(part, readAll, lengthless, 128); }), CArchiveException::endOfFile)
                << "cut at " << cut << (lengthless ? " (stream)" : "");
        }
    }
}

// Each case claims more items than its bytes can supply. The string, for example, announces
// 0xFFFFFFF0 characters and has one, and the DWORD array announces three elements but its third
// has a single byte. The count 0xFFFFFFFF would be -1 as an int, and it too must end in endOfFile.
// A different exception type, such as one for lack of memory, would escape ArchiveCause and fail
// the test.
TEST(MfcArchive, HostileLengthsAndCountsFailWithoutAllocating) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::function<void(CArchive&)> read;
    } cases[] = {
        {"string of 4 GB", {0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0xFF, 'a'},
         [](CArchive& ar) { CString s; ar >> s; }},
        {"byte array of 2 GB", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2},
         [](CArchive& ar) { CByteArray a; a.Serialize(ar); }},
        {"string array of 4 G strings", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0},
         [](CArchive& ar) { CStringArray a; a.Serialize(ar); }},
        {"DWORD array longer than the data", {0x03, 0x00, 1, 0, 0, 0, 2, 0, 0, 0, 3},
         [](CArchive& ar) { CDWordArray a; a.Serialize(ar); }},
        {"string list of 65534", {0xFE, 0xFF, 0},
         [](CArchive& ar) { CStringList l; l.Serialize(ar); }},
        {"map of 4 G pairs", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 'k', 1, 'v'},
         [](CArchive& ar) { CMapStringToString m; m.Serialize(ar); }},
    };
    for (const auto& c : cases)
        for (bool lengthless : {false, true})
            EXPECT_EQ(ArchiveCause([&] { Load(c.bytes, c.read, lengthless); }), CArchiveException::endOfFile)
                << c.what << (lengthless ? " (stream)" : "");
}

TEST(MfcArchive, WrongDirectionAndClosedArchiveThrow) {
    CMemFile file;
    CArchive storing(&file, CArchive::store);
    // The refused read must leave the archive usable, as the two writes after it have to reach the
    // file.
    EXPECT_EQ(ArchiveCause([&] { DWORD d; storing >> d; }), CArchiveException::writeOnly);
    storing << static_cast<DWORD>(5) << static_cast<DWORD>(6);
    storing.Close();
    EXPECT_EQ(ArchiveCause([&] { storing << static_cast<BYTE>(1); }), CArchiveException::genericException);
    // Only the two DWORDs are there, so the write refused after Close added nothing.
    EXPECT_EQ(file.GetLength(), 8u);

    // The file is shared by both archives and stands at its end after storing, so it has to be
    // rewound before loading.
    file.SeekToBegin();
    {
        CArchive loading(&file, CArchive::load);
        EXPECT_EQ(ArchiveCause([&] { loading << static_cast<BYTE>(1); }), CArchiveException::readOnly);
        DWORD d;
        loading >> d;
        EXPECT_EQ(d, 5u);
        loading.Close();  // hands the unread bytes back to the file
    }
    EXPECT_EQ(file.GetPosition(), 4u);
}

// All three archives share one file. The first two must leave it empty, so the final length of 4
// can come only from the third. The default buffer is larger than one DWORD, so the bytes wait
// there until a flush.
TEST(MfcArchive, AbortAndNoFlushOnDeleteDropBufferedBytes) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store | CArchive::bNoFlushOnDelete);
        ar << static_cast<DWORD>(1);
    }
    EXPECT_EQ(file.GetLength(), 0u);
    {
        CArchive ar(&file, CArchive::store);
        ar << static_cast<DWORD>(1);
        // This archive has no bNoFlushOnDelete flag, so it is Abort alone that keeps the
        // destructor from writing the four bytes.
        ar.Abort();
    }
    EXPECT_EQ(file.GetLength(), 0u);
    {
        CArchive ar(&file, CArchive::store);
        ar << static_cast<DWORD>(1);
    }  // the destructor flushes
    EXPECT_EQ(file.GetLength(), 4u);
}

}  // namespace
