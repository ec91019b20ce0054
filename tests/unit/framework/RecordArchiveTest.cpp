/*
 * Checks that a CkdBaseRecord written to an archive loads back equal, that its byte layout stays
 * fixed, and that damaged input is refused. Records come from a TableWith built on a schema, and
 * their fields are stored in schema order after the record index, which is field 0. Serialize
 * reports failures as a CkdError; the tests look at the last of its codes, which is 0xA00062B3 for
 * loading and 0xA00062B2 for storing. LoadCodes gives these codes as a list that is empty when the
 * load worked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "framework/record/CkdBaseRecord.h"
#include "framework/recur/CkdRecur.h"
#include "platform/mfc/CArray.h"
#include "platform/mfc/COleDateTime.h"
#include "unit/framework/RecordTestSupport.h"

using namespace record_test;

namespace {

// Loads bytes into the record; the codes of the error raised, none when it loaded.
std::vector<DWORD> LoadCodes(CkdBaseRecord* r, const std::vector<BYTE>& bytes) {
    try {
        Load(bytes, [&](CArchive& ar) { r->Serialize(ar); });
    } catch (CkdError& err) {
        return Codes(err);
    }
    return {};
}

TEST(RecordArchive, RecordOfEveryTypeLoadsBackEqual) {
    TableWith t(NewAllTypesSchema());
    CkdBaseRecord* source = t.New();
    CY cy;
    cy.int64 = 98765432109LL;
    source->SetField(kI2, SHORT(-2));
    source->SetField(kI4, LONG(-40000));
    source->SetField(kR4, 0.125f);
    source->SetField(kR8, 1e300);
    source->SetField(kCY, cy);
    source->SetField(kDate, COleDateTime(1850, 6, 1, 12, 0, 0));
    source->SetField(kText, CString("Stra\xDF""e"));
    source->SetErrorField(kError, SCODE(0x80070005));
    source->SetField(kBool, true);
    source->SetField(kAnsi, "\x01reading");
    source->SetField(kByte, BYTE(0xFF));
    source->SetField(kBlob, CByteArray());  // a byte array of no byte
    source->SetField(kMasked, LONG(3));
    // The object field holds a recurrence with a weekly rule and one exception, so the round trip
    // covers nested data and the link to its parent record as well.
    auto* recur = new CkdRecur(CkdRecur::kCalendar, source, kDate, -1);
    recur->MakeWeekly(2, 0x12);
    CkdException* exception = nullptr;
    recur->AddException(COleDateTime(2007, 3, 1, 0, 0, 0), 1, &exception);
    source->SetField(kObject, static_cast<CObject*>(recur));

    std::vector<BYTE> bytes = Store([&](CArchive& ar) { source->Serialize(ar); });
    CkdBaseRecord* loaded = t.New();
    ASSERT_TRUE(LoadCodes(loaded, bytes).empty());
    EXPECT_TRUE(*loaded == *source);
    LONG index = -1;
    loaded->GetField(0, &index);
    EXPECT_EQ(index, 0);  // the stored index

    COleVariant blob;
    loaded->GetFieldValue(kBlob, blob);
    // A byte array of no byte comes back as an array with no elements, not as an empty variant.
    EXPECT_EQ(blob.vt, VT_ARRAY | VT_UI1);
    CObject* object = nullptr;
    loaded->GetField(kObject, &object);
    ASSERT_NE(object, nullptr);
    // Loading must build a new recurrence that is equal by value and whose parent is the loaded
    // record, not the source.
    EXPECT_NE(object, recur);
    EXPECT_TRUE(*static_cast<CkdRecur*>(object) == *recur);
    EXPECT_EQ(static_cast<CkdRecur*>(object)->GetParentRecord(), loaded);
}

TEST(RecordArchive, ByteLayoutOfARecord) {
    // Numbers and texts carry a type word in front, but a VT_BLOB field is only a 32-bit byte
    // count and its bytes. B is never set and is stored as count 0.
    TableWith t(new ListSchema({{VT_I4, "N", 1}, {VT_BSTR, "T", 1}, {VT_BLOB, "B", 1}, {VT_BOOL, "F", 1},
                                {VT_BLOB, "P", 1}}));
    CkdBaseRecord* r = t.New();
    r->SetField(1, LONG(5));
    r->SetField(2, CString("Hi"));
    r->SetField(4, true);
    CByteArray bytes;
    bytes.Add(0xAB);
    r->SetField(5, bytes);
    std::vector<BYTE> want = {0x03, 0x00, 0, 0, 0, 0,                   // index 0
                              0x03, 0x00, 5, 0, 0, 0,                   // N
                              0x08, 0x00, 4, 0, 0, 0, 'H', 0, 'i', 0,  // T, UTF-16LE
                              0, 0, 0, 0,                               // B: no byte
                              0x0B, 0x00, 0xFF, 0xFF,                   // F: VARIANT_TRUE
                              1, 0, 0, 0, 0xAB};                        // P
    EXPECT_EQ(Store([&](CArchive& ar) { r->Serialize(ar); }), want);
}

TEST(RecordArchive, DamagedRecordsAreRefused) {
    // Schema: 1 VT_I4, 2 VT_BSTR, 3 VT_BLOB, 4 VT_DATE.
    TableWith t(new ListSchema({{VT_I4, "N", 1}, {VT_BSTR, "T", 1}, {VT_BLOB, "B", 1}, {VT_DATE, "D", 1}}));
    // The offsets used below follow from this layout: index at 0, N at 6, T at 12 with its byte
    // count at 14 and text at 18, B at 20 with two bytes at 24, and an empty D at 26, 28 bytes in
    // all.
    auto good = [] {
        std::vector<BYTE> b = {0x03, 0x00, 0, 0, 0, 0, 0x03, 0x00, 7, 0, 0, 0, 0x08, 0x00, 2, 0, 0, 0, 'x', 0,
                               2, 0, 0, 0, 1, 2, 0x00, 0x00};
        return b;
    };
    // Overwrites bytes in place without changing the length, so each case damages just the spot it
    // names.
    auto with = [&](size_t at, std::initializer_list<int> replacement) {
        std::vector<BYTE> b = good();
        size_t i = at;
        for (int v : replacement) b[i++] = static_cast<BYTE>(v);
        return b;
    };
    std::vector<BYTE> nanDate = good();
    // The last two bytes are the empty type word of D; they give way to VT_DATE and the eight
    // bytes of a NaN.
    nanDate.resize(nanDate.size() - 2);
    AppendWord(nanDate, VT_DATE);
    double nan = std::numeric_limits<double>::quiet_NaN();
    BYTE raw[8];
    std::memcpy(raw, &nan, 8);
    for (BYTE b : raw) nanDate.push_back(b);
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
    } cases[] = {
        {"an unknown type code", with(6, {99, 0})},
        {"a text in a number field", with(6, {0x08, 0x00})},
        {"a number in a text field", with(12, {0x03, 0x00})},
        {"a type with the array bit", with(6, {0x03, 0x20})},
        {"a text longer than the archive", with(14, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"a text of an odd byte count", with(14, {1, 0, 0, 0})},
        {"a byte array longer than the archive", with(20, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"a date that is not a number", nanDate},
    };
    for (const Case& c : cases) {
        CkdBaseRecord* r = t.New();
        auto codes = LoadCodes(r, c.bytes);
        ASSERT_FALSE(codes.empty()) << c.what;
        // The error may carry several codes; the last one must be the load failure, whatever the
        // damage was.
        EXPECT_EQ(codes.back(), 0xA00062B3u) << c.what;
    }
    // Every truncation of a good record fails cleanly.
    std::vector<BYTE> whole = good();
    // The whole record has to load first, or the failures below would not prove that the cut
    // caused them.
    ASSERT_TRUE(LoadCodes(t.New(), whole).empty());
    // Cuts run from 0 to 27 bytes. Even the cut at 26, which loses only the type word of the empty
    // last field, must be refused.
    for (size_t n = 0; n < whole.size(); ++n) {
        std::vector<BYTE> part(whole.begin(), whole.begin() + static_cast<long>(n));
        auto codes = LoadCodes(t.New(), part);
        ASSERT_FALSE(codes.empty()) << n;
        EXPECT_EQ(codes.back(), 0xA00062B3u) << n;
    }
}

TEST(RecordArchive, StoreOfAnUnstorableObjectFails) {
    struct Unstorable : CObject {
        // Raises an archive exception in the middle of storing; the record must pass it on as a
        // CkdError with the store code.
        void Serialize(CArchive&) override { AfxThrowArchiveException(CArchiveException::genericException); }
    };
    TableWith t(NewAllTypesSchema());
    CkdBaseRecord* r = t.New();
    r->SetField(kObject, static_cast<CObject*>(new Unstorable));
    try {
        Store([&](CArchive& ar) { r->Serialize(ar); });
        // Reached only when nothing was thrown, so a store that wrongly succeeds fails the test.
        FAIL() << "stored";
    } catch (CkdError& err) {
        EXPECT_EQ(Codes(err).back(), 0xA00062B2u);
    }
}

}  // namespace
