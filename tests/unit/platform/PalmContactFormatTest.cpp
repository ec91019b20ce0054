/*
 * Checks the byte format of Palm contact records and of the category and label block. Encoded
 * contacts are read back twice: by DecodeContact, which must return an equal ContactData, and by
 * Parse, a separate reader kept in the test, so that a mistake shared by encoder and decoder still
 * shows. Other tests probe the limits: values the encoder must refuse, cut or altered bytes the
 * decoder must refuse, the largest record and the ends of the date range. The last two treat the
 * category block the same way.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/palm/adaptor/ContactData.h"
#include "support/SampleContacts.h"

using pim::ContactData;

namespace {

// The raw-record layout as the conduit reads it: leading bytes, the mask halves in the
// desktop's byte order at 8 and 12, strings from 17 in bit order, values, then blocks.
struct RawView {
    uint64_t mask = 0;
    std::string text[64];
    bool has[64] = {};
    // -1 means the mask bit was clear; a value read from two bytes cannot be negative.
    int birthday = -1, alarm = -1;
    std::vector<std::string> blockIds;
    bool ok = false;
};

// Bits 4 to 7, 32 to 47 and 51 to 55 carry no string. That leaves 4 + 24 + 3 + 8 = 39 texts, the
// number expected of the full contact.
bool IsTextBit(int b) { return (b <= 3) || (b >= 8 && b <= 31) || (b >= 48 && b <= 50) || b >= 56; }

RawView Parse(const std::vector<BYTE>& r) {
    RawView v;
    if (r.size() < 20) return v;
    uint32_t lo, hi;
    std::memcpy(&lo, &r[8], 4);
    std::memcpy(&hi, &r[12], 4);
    v.mask = lo | (static_cast<uint64_t>(hi) << 32);
    size_t at = 17;
    // Strings have no length or index, only a closing NUL, so where one starts depends on those of
    // the lower bits. A clear bit takes no bytes.
    for (int b = 0; b < 64; ++b) {
        if (!IsTextBit(b) || !(v.mask >> b & 1)) continue;
        size_t end = at;
        while (end < r.size() && r[end]) ++end;
        if (end >= r.size()) return v;
        v.text[b].assign(reinterpret_cast<const char*>(&r[at]), end - at);
        v.has[b] = true;
        at = end + 1;
    }
    // High byte first, unlike the mask. The comma keeps the step forward under the if, so an
    // absent value moves nothing.
    if (v.mask >> 51 & 1) v.birthday = r[at] << 8 | r[at + 1], at += 2;
    if (v.mask >> 52 & 1) v.alarm = r[at] << 8 | r[at + 1], at += 2;
    // A block is a 4-byte id, a 2-byte big-endian length and the data: length bytes 0, 12 mean a
    // step of 18. One to five bytes left over end the loop without an error, which lets the
    // padding of a short record through.
    while (at < r.size() && r.size() - at >= 6) {
        if (v.blockIds.size() == 10) return v;
        size_t n = r[at + 4] << 8 | r[at + 5];
        if (at + 6 + n > r.size()) return v;
        v.blockIds.emplace_back(reinterpret_cast<const char*>(&r[at]), 4);
        at += 6 + n;
    }
    v.ok = true;
    return v;
}

TEST(PalmContactFormat, FullContactRoundTripsAndReadsAsTheRawLayout) {
    ContactData c = FullContact();
    std::vector<BYTE> bytes;
    ASSERT_EQ(pim::EncodeContact(c, bytes), S_OK);

    ContactData back;
    ASSERT_TRUE(pim::DecodeContact(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back, c);

    // Leading bytes: version, display phone, phone labels a nibble each (big-endian),
    // address labels two bits each, chat labels a nibble each.
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 3);
    EXPECT_EQ((std::vector<BYTE>{bytes[2], bytes[3], bytes[4], bytes[5]}), (std::vector<BYTE>{0x07, 0x01, 0x23, 0x45}));
    EXPECT_EQ(bytes[6], 2 | (1 << 2) | (0 << 4));
    EXPECT_EQ(bytes[7], 0x52);

    RawView v = Parse(bytes);
    ASSERT_TRUE(v.ok);
    int texts = 0;
    for (int b = 0; b < 64; ++b) texts += v.has[b];
    EXPECT_EQ(texts, 39);
    // 0x01 separates a name from its reading. The literal is split because \x01d would be read as
    // a single hex escape.
    EXPECT_EQ(v.text[24], "Doe\x01" "doh");
    EXPECT_EQ(v.text[25], "Jane\x01" "jain");
    EXPECT_EQ(v.text[26], "Acme\x01" "akmee");
    EXPECT_EQ(v.text[0], "Engineer");
    EXPECT_EQ(v.text[1], "http://example.org");
    EXPECT_EQ(v.text[3], "im two");
    EXPECT_EQ(v.text[8], "555-0100");
    EXPECT_EQ(v.text[14], "555-0106");
    EXPECT_EQ(v.text[15], "street 1");
    EXPECT_EQ(v.text[19], "country 1");
    EXPECT_EQ(v.text[23], "custom 4");
    EXPECT_EQ(v.text[27], "street 2");
    EXPECT_EQ(v.text[48], "custom 5");
    EXPECT_EQ(v.text[60], "country 3");
    EXPECT_EQ(v.text[62], "custom 9");
    EXPECT_EQ(v.text[63], c.note);
    // 67 << 9 is 34304; 96 for March and 4 for the day make 34404. The year has the top 7 bits, so
    // it ends at 1904 + 127 = 2031.
    EXPECT_EQ(v.birthday, (1971 - 1904) << 9 | 3 << 5 | 4);
    EXPECT_EQ(v.alarm, 1440);
    EXPECT_EQ(v.blockIds, (std::vector<std::string>{"Bxyz", "Bd01", "Pic1"}));
}

TEST(PalmContactFormat, NamesWithoutReadingAndReadingWithoutName) {
    ContactData c;
    c.lastName = "Smith";
    c.firstNameReading = "only reading";
    c.companyReading = "r\x01" "2";  // a reading may itself hold the separator
    std::vector<BYTE> bytes;
    ASSERT_EQ(pim::EncodeContact(c, bytes), S_OK);
    RawView v = Parse(bytes);
    ASSERT_TRUE(v.ok);
    EXPECT_EQ(v.text[24], "Smith");
    // Without a name the separator still comes first, or the reading would be taken for the name.
    // Decoding must split at the first 0x01 only, since the company reading holds another.
    EXPECT_EQ(v.text[25], "\x01only reading");
    EXPECT_EQ(v.text[26], "\x01r\x01" "2");
    ContactData back;
    ASSERT_TRUE(pim::DecodeContact(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back, c);
}

TEST(PalmContactFormat, ShortRecordIsPaddedSoTheRawParseAcceptsIt) {
    ContactData c;
    c.note = " ";
    std::vector<BYTE> bytes;
    ASSERT_EQ(pim::EncodeContact(c, bytes), S_OK);
    // 17 leading bytes, the blank and its NUL make 19, so one byte of padding is added; Parse
    // refuses anything shorter than 20.
    EXPECT_EQ(bytes.size(), 20u);
    EXPECT_TRUE(Parse(bytes).ok);
    ContactData back;
    ASSERT_TRUE(pim::DecodeContact(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back.note, " ");
}

TEST(PalmContactFormat, RefusesWhatTheDeviceCannotHold) {
    // Each change spoils a fresh FullContact in one respect, so the expected code has a single
    // cause. The first replaces the whole contact: a birthday without any text still counts as
    // empty.
    struct Case {
        const char* what;
        void (*change)(ContactData&);
        HRESULT want;
    } cases[] = {
        {"no text at all", [](ContactData& c) { c = ContactData(); c.birthday = pim::MakeDeviceDate(2000, 1, 1); },
         pim::kEmptyRecord},
        {"display phone 8", [](ContactData& c) { c.displayPhone = 8; }, E_INVALIDARG},
        {"phone label 8", [](ContactData& c) { c.phones[6].label = 8; }, E_INVALIDARG},
        {"address label 3", [](ContactData& c) { c.addresses[0].label = 3; }, E_INVALIDARG},
        {"chat label 6", [](ContactData& c) { c.chats[1].label = 6; }, E_INVALIDARG},
        {"negative label", [](ContactData& c) { c.phones[0].label = -1; }, E_INVALIDARG},
        {"separator in a name", [](ContactData& c) { c.firstName = "a\x01" "b"; }, E_INVALIDARG},
        {"NUL in a text", [](ContactData& c) { c.note = std::string("a\0b", 3); }, E_INVALIDARG},
        {"February 30", [](ContactData& c) { c.birthday = pim::MakeDeviceDate(2001, 2, 30); }, E_INVALIDARG},
        {"picture block in the blob", [](ContactData& c) { c.blob = Block("Pic1", {1}); }, E_INVALIDARG},
        {"blob cut inside a block", [](ContactData& c) { c.blob = {'B', 'd', '0', '1', 0, 5, 1}; }, E_INVALIDARG},
        {"eleven blocks", [](ContactData& c) {
             // Ten empty blocks are within the limit by themselves; the picture that FullContact
             // brings along is the eleventh.
             c.blob.clear();
             for (int i = 0; i < 10; ++i) {
                 auto b = Block("Xxxx", {});
                 c.blob.insert(c.blob.end(), b.begin(), b.end());
             }
         }, E_INVALIDARG},
        {"picture over 65535 bytes", [](ContactData& c) { c.picture.assign(65536, 1); }, E_INVALIDARG},
        {"more than the record buffer", [](ContactData& c) { c.note.assign(65400, 'x'); }, pim::kRecordTooBig},
    };
    for (const auto& k : cases) {
        ContactData c = FullContact();
        k.change(c);
        // Starts non-empty so that the check below proves a refusal clears the output.
        std::vector<BYTE> bytes{1, 2, 3};
        EXPECT_EQ(pim::EncodeContact(c, bytes), k.want) << k.what;
        EXPECT_TRUE(bytes.empty()) << k.what;
    }
}

TEST(PalmContactFormat, LargestRecordFitsTheBuffer) {
    ContactData c;
    c.lastName = "Xy";  // 20 bytes, no padding
    std::vector<BYTE> bytes;
    ASSERT_EQ(pim::EncodeContact(c, bytes), S_OK);
    // bytes still has the 20 bytes of the first encoding, so the note takes exactly what is left,
    // and one more character must be refused.
    c.note.assign(pim::kMaxRecordBytes - bytes.size() - 1, 'n');  // the note and its NUL
    ASSERT_EQ(pim::EncodeContact(c, bytes), S_OK);
    EXPECT_EQ(bytes.size(), pim::kMaxRecordBytes);
    c.note += 'n';
    EXPECT_EQ(pim::EncodeContact(c, bytes), pim::kRecordTooBig);
}

TEST(PalmContactFormat, MalformedBytesAreRefusedNeverOverread) {
    ContactData full = FullContact();
    std::vector<BYTE> good;
    ASSERT_EQ(pim::EncodeContact(full, good), S_OK);
    ContactData out;
    // A truncated record is refused, unless the cut falls between two blocks (the
    // sanitizers watch the reads).
    size_t blocks = good.size() - full.blob.size() - (6 + full.picture.size());
    std::vector<size_t> boundaries = {blocks, blocks + 9, blocks + 9 + 18};
    for (size_t n = 0; n < good.size(); ++n) {
        std::vector<BYTE> cut(good.begin(), good.begin() + n);
        bool boundary = std::find(boundaries.begin(), boundaries.end(), n) != boundaries.end();
        EXPECT_EQ(pim::DecodeContact(cut.data(), cut.size(), out), boundary) << n;
    }
    // Offsets are into the header. Byte 8 holds mask bits 0 to 7, so 0xF0 sets the unused 4 to 7;
    // byte 14 holds bits 48 to 55, so 0x3F adds bit 53 to the valid 48 to 52.
    struct Case {
        const char* what;
        size_t at;
        BYTE value;
    } cases[] = {
        {"format version 2", 0, 2},
        {"display phone 9", 1, 9},
        {"phone label 9", 5, 0x59},
        {"address label 3", 6, 0x03},
        {"a bit that carries nothing", 8, 0xF0},
        {"bit 53", 14, 0x3F},
    };
    for (const auto& k : cases) {
        std::vector<BYTE> bad = good;
        bad[k.at] = k.value;
        EXPECT_FALSE(pim::DecodeContact(bad.data(), bad.size(), out)) << k.what;
    }
    std::vector<BYTE> trailing = good;
    // Parse would let a single leftover byte pass, but DecodeContact must not.
    trailing.push_back(0x41);
    EXPECT_FALSE(pim::DecodeContact(trailing.data(), trailing.size(), out));
    EXPECT_FALSE(pim::DecodeContact(nullptr, 40, out));
}

TEST(PalmContactFormat, OleDatesAndTheDeviceRange) {
    WORD w;
    ASSERT_TRUE(pim::OleDateToDevice(38508.75, w));  // 2005-06-05 18:00, time dropped
    EXPECT_EQ(w, pim::MakeDeviceDate(2005, 6, 5));
    EXPECT_DOUBLE_EQ(pim::DeviceDateToOle(w), 38508.0);
    ASSERT_TRUE(pim::OleDateToDevice(0.0, w));
    EXPECT_EQ(w, pim::kNoDate);
    EXPECT_DOUBLE_EQ(pim::DeviceDateToOle(pim::kNoDate), 0.0);
    ASSERT_TRUE(pim::OleDateToDevice(1462.0, w));  // 1904-01-01
    EXPECT_EQ(w, pim::MakeDeviceDate(1904, 1, 1));
    ASSERT_TRUE(pim::OleDateToDevice(48213.9, w));  // 2031-12-31
    EXPECT_EQ(w, pim::MakeDeviceDate(2031, 12, 31));
    // Half a day before 1904-01-01, then the first day of 2032. With 48213.9 accepted above, the
    // limits apply to the whole day, not the fraction.
    EXPECT_FALSE(pim::OleDateToDevice(1461.5, w));
    EXPECT_FALSE(pim::OleDateToDevice(48214.0, w));
}

TEST(PalmAppInfoFormat, RoundTripAndLayout) {
    pim::AppInfoData info;
    info.categories = {{0, 0, 0, false, "Unfiled"}, {3, 17, 20, true, "Business"}};
    info.customLabels = {"Birthday 2", "", "Fifteen chars.."};
    std::vector<BYTE> bytes;
    ASSERT_EQ(pim::EncodeAppInfo(info, bytes), S_OK);
    // Tag, two-byte category count, then for each category its index, id, original index, changed
    // flag, name length and name. The comparison stops after the label count 3 and the length 10
    // of the first label.
    std::vector<BYTE> want = {'S', 'A', 'I', '1', 0, 2, 0, 0, 0, 0, 7, 'U', 'n', 'f', 'i', 'l', 'e', 'd',
                              3, 17, 20, 1, 8, 'B', 'u', 's', 'i', 'n', 'e', 's', 's', 0, 3, 10};
    ASSERT_GE(bytes.size(), want.size());
    EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + want.size()), want);
    pim::AppInfoData back;
    ASSERT_TRUE(pim::DecodeAppInfo(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back, info);

    // No bytes at all give the defaults, while a block cut anywhere after its first byte is
    // refused.
    ASSERT_TRUE(pim::DecodeAppInfo(nullptr, 0, back));
    EXPECT_EQ(back, pim::DefaultAppInfo());
    for (size_t n = 1; n < bytes.size(); ++n) EXPECT_FALSE(pim::DecodeAppInfo(bytes.data(), n, back)) << n;
}

TEST(PalmAppInfoFormat, RefusesSetsTheDeviceCannotHold) {
    // Each set breaks one rule. An empty category name is refused, although the round trip above
    // accepts an empty label.
    struct Case {
        const char* what;
        pim::AppInfoData info;
    } cases[] = {
        {"index 16", {{{16, 1, 0, false, "A"}}, {}}},
        {"id 255", {{{1, 255, 0, false, "A"}}, {}}},
        {"index used twice", {{{1, 1, 1, false, "A"}, {1, 2, 1, false, "B"}}, {}}},
        {"id used twice", {{{1, 1, 1, false, "A"}, {2, 1, 2, false, "B"}}, {}}},
        {"empty name", {{{1, 1, 1, false, ""}}, {}}},
        {"name of 16 characters", {{{1, 1, 1, false, "Sixteen chars..."}}, {}}},
        {"label of 16 characters", {{}, {"Sixteen chars..."}}},
    };
    for (const auto& k : cases) {
        std::vector<BYTE> bytes;
        EXPECT_EQ(pim::EncodeAppInfo(k.info, bytes), E_INVALIDARG) << k.what;
    }
}

}  // namespace
