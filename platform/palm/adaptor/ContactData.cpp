/*
 * Converts contacts and the category and label block between their in-memory structures and packed
 * byte layouts. One table of mask bits drives both the writing and the reading of contact text,
 * which keeps the order of the strings the same in both directions. The encoders validate their
 * input and leave the output empty on any failure. The decoders reset their target first and
 * refuse bytes that break the layout, but a refused target may be partly filled, so callers must
 * check the result. The date helpers translate between packed 16-bit dates and OLE day numbers.
 */
#include "platform/palm/adaptor/ContactData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/win/CivilDate.h"

namespace pim {
namespace {

// Text bits of the field mask and the field each one carries.
enum class Field { Title, WebPage, Chat, Phone, Street, City, State, PostalCode, Country, Custom, Last, First, Company, Note };
// slot picks the entry in the chats, phones, addresses or custom array, and is 0 for fields that
// occur once.
struct TextBit {
    int bit;
    Field field;
    int slot;
};
// The order of the rows is the order of the strings in a record, so moving a row changes the
// format. An array's bits need not be adjacent: address 0 uses bits 15 to 19, address 1 bits 27 to
// 31 and address 2 bits 56 to 60.
constexpr TextBit kTextBits[] = {
    {0, Field::Title, 0},       {1, Field::WebPage, 0},     {2, Field::Chat, 0},        {3, Field::Chat, 1},
    {8, Field::Phone, 0},       {9, Field::Phone, 1},       {10, Field::Phone, 2},      {11, Field::Phone, 3},
    {12, Field::Phone, 4},      {13, Field::Phone, 5},      {14, Field::Phone, 6},      {15, Field::Street, 0},
    {16, Field::City, 0},       {17, Field::State, 0},      {18, Field::PostalCode, 0}, {19, Field::Country, 0},
    {20, Field::Custom, 0},     {21, Field::Custom, 1},     {22, Field::Custom, 2},     {23, Field::Custom, 3},
    {24, Field::Last, 0},       {25, Field::First, 0},      {26, Field::Company, 0},    {27, Field::Street, 1},
    {28, Field::City, 1},       {29, Field::State, 1},      {30, Field::PostalCode, 1}, {31, Field::Country, 1},
    {48, Field::Custom, 4},     {49, Field::Custom, 5},     {50, Field::Custom, 6},     {56, Field::Street, 2},
    {57, Field::City, 2},       {58, Field::State, 2},      {59, Field::PostalCode, 2}, {60, Field::Country, 2},
    {61, Field::Custom, 7},     {62, Field::Custom, 8},     {63, Field::Note, 0},
};
constexpr int kBirthdayBit = 51;
constexpr int kAlarmBit = 52;
// These bits announce two-byte values that follow the strings, so they are kept out of the text
// table.
constexpr uint64_t kValueBits = (1ull << kBirthdayBit) | (1ull << kAlarmBit);
// Version, display phone, four bytes of phone labels, one of address labels, one of chat labels,
// eight of mask and one zero byte.
constexpr size_t kHeaderBytes = 17;
constexpr size_t kMinRecordBytes = 20;
const char kPictureId[4] = {'P', 'i', 'c', '1'};

uint64_t TextMask() {
    uint64_t m = 0;
    for (const auto& t : kTextBits) m |= 1ull << t.bit;
    return m;
}

// A name and its reading share one string with byte 1 between them. A reading without a name still
// gives non-empty text, so its mask bit is set and it is not lost.
std::string Joined(const std::string& name, const std::string& reading) {
    return reading.empty() ? name : name + '\x01' + reading;
}

// Cuts at the first byte 1, which is why EncodeContact refuses that byte inside a name. Without a
// separator the reading is empty.
void Split(const std::string& text, std::string& name, std::string& reading) {
    size_t p = text.find('\x01');
    if (p == std::string::npos) {
        name = text;
        reading.clear();
    } else {
        name = text.substr(0, p);
        reading = text.substr(p + 1);
    }
}

// Gives a pointer to the field itself so that decoding can assign through it. The three names give
// null and must be handled by the caller first, as FieldText and DecodeContact do.
std::string* TextOf(ContactData& c, Field f, int slot) {
    switch (f) {
    case Field::Title: return &c.title;
    case Field::WebPage: return &c.webPage;
    case Field::Chat: return &c.chats[slot].text;
    case Field::Phone: return &c.phones[slot].number;
    case Field::Street: return &c.addresses[slot].street;
    case Field::City: return &c.addresses[slot].city;
    case Field::State: return &c.addresses[slot].state;
    case Field::PostalCode: return &c.addresses[slot].postalCode;
    case Field::Country: return &c.addresses[slot].country;
    case Field::Custom: return &c.custom[slot];
    case Field::Note: return &c.note;
    default: return nullptr;  // the three names carry their readings
    }
}

std::string FieldText(const ContactData& c, Field f, int slot) {
    switch (f) {
    case Field::Last: return Joined(c.lastName, c.lastNameReading);
    case Field::First: return Joined(c.firstName, c.firstNameReading);
    case Field::Company: return Joined(c.company, c.companyReading);
    // The cast only lets TextOf be shared; the text is copied and the contact is not changed.
    default: return *TextOf(const_cast<ContactData&>(c), f, slot);
    }
}

// Lengths, counts, dates and alarm minutes are stored high byte first, unlike the field mask,
// which uses the little-endian helpers below.
void PutWordBE(std::vector<BYTE>& out, WORD w) {
    out.push_back(static_cast<BYTE>(w >> 8));
    out.push_back(static_cast<BYTE>(w & 0xFF));
}
WORD WordBE(const BYTE* p) { return static_cast<WORD>((p[0] << 8) | p[1]); }
void PutDwordLE(std::vector<BYTE>& out, DWORD d) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(d >> (8 * i)));
}
DWORD DwordLE(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

// Walks whole blocks; false when the bytes are not a block sequence.
template <class Fn>
bool ForEachBlock(const BYTE* p, size_t size, Fn fn) {
    // A block is a four-byte id, a two-byte length and that many bytes, so a block with 10 bytes
    // of content takes 16. Since at never exceeds size, the subtractions cannot wrap. A callback
    // that returns false ends the walk and makes it fail, and an empty range succeeds.
    size_t at = 0;
    while (at < size) {
        if (size - at < 6) return false;
        size_t n = WordBE(p + at + 4);
        if (size - at - 6 < n) return false;
        if (!fn(p + at, n)) return false;
        at += 6 + n;
    }
    return true;
}

// The walk's result is ignored, so the count is complete only for a blob that has passed
// IsValidBlob.
int CountBlocks(const std::vector<BYTE>& blob) {
    int n = 0;
    ForEachBlock(blob.data(), blob.size(), [&](const BYTE*, size_t) { return ++n, true; });
    return n;
}

bool InRange(int v, int hi) { return v >= 0 && v <= hi; }

constexpr int64_t kOleEpoch = civil::kOleDateEpoch;

}  // namespace

// Contact strings end at a zero byte, so a zero inside the text would cut it short and shift every
// field after it.
bool IsDeviceText(const std::string& text) { return text.find('\0') == std::string::npos; }

// The blob must be whole blocks, none with the picture's id. The picture has its own field, and
// decoding would move such a block there.
bool IsValidBlob(const std::vector<BYTE>& blob) {
    return ForEachBlock(blob.data(), blob.size(),
                        [](const BYTE* b, size_t) { return std::memcmp(b, kPictureId, 4) != 0; });
}

// The year since 1904 takes the top 7 bits, the month 4 and the day 5, which limits years to 1904
// through 2031.
void SplitDeviceDate(WORD date, int& year, int& month, int& day) {
    year = 1904 + (date >> 9);
    month = (date >> 5) & 0x0F;
    day = date & 0x1F;
}

// Does no checking, so the parts must already be in range. 15 March 2004 gives (100 << 9) | (3 <<
// 5) | 15, which is 0xC86F.
WORD MakeDeviceDate(int year, int month, int day) {
    return static_cast<WORD>(((year - 1904) << 9) | (month << 5) | day);
}

// The bit fields can hold month 0 or 15 and day 31 in any month, so both are checked against the
// calendar, leap years included.
bool IsValidDeviceDate(WORD date) {
    int y, m, d;
    SplitDeviceDate(date, y, m, d);
    return m >= 1 && m <= 12 && d >= 1 && d <= civil::DaysInMonth(y, m);
}

bool OleDateToDevice(double ole, WORD& out) {
    if (std::isnan(ole)) return false;
    // Zero and negative values mean no date and count as success.
    if (ole <= 0.0) {
        out = kNoDate;
        return true;
    }
    // Drops the time of day, which the packed date cannot hold.
    double days = std::floor(ole);
    // The range is tested while the value is still a double, so a huge number or infinity never
    // reaches the integer conversion.
    if (days < civil::DaysFromDate(1904, 1, 1) - kOleEpoch || days > civil::DaysFromDate(2031, 12, 31) - kOleEpoch)
        return false;
    const civil::Date date = civil::DateFromDays(static_cast<int64_t>(days) + kOleEpoch);
    out = MakeDeviceDate(static_cast<int>(date.year), date.month, date.day);
    return true;
}

// Expects kNoDate or a date that passes IsValidDeviceDate, as the parts are not checked here.
// kNoDate gives 0.0, which OleDateToDevice turns back into kNoDate.
double DeviceDateToOle(WORD date) {
    if (date == kNoDate) return 0.0;
    int y, m, d;
    SplitDeviceDate(date, y, m, d);
    return static_cast<double>(civil::DaysFromDate(y, m, d) - kOleEpoch);
}

HRESULT EncodeContact(const ContactData& c, std::vector<BYTE>& out) {
    out.clear();
    if (!InRange(c.displayPhone, kMaxDisplayPhone)) return E_INVALIDARG;
    for (const auto& p : c.phones)
        if (!InRange(p.label, kMaxPhoneLabel)) return E_INVALIDARG;
    for (const auto& a : c.addresses)
        if (!InRange(a.label, kMaxAddressLabel)) return E_INVALIDARG;
    for (const auto& ch : c.chats)
        if (!InRange(ch.label, kMaxChatLabel)) return E_INVALIDARG;
    for (const std::string* name : {&c.lastName, &c.firstName, &c.company})
        if (name->find('\x01') != std::string::npos) return E_INVALIDARG;
    if (c.birthday != kNoDate && !IsValidDeviceDate(c.birthday)) return E_INVALIDARG;
    // The picture's length is stored in 16 bits, hence the limit. The blob is checked here before
    // its blocks are counted below, where the picture counts as one more.
    if (!IsValidBlob(c.blob) || c.picture.size() > 0xFFFF) return E_INVALIDARG;
    if (CountBlocks(c.blob) + (c.picture.empty() ? 0 : 1) > kMaxBlocks) return E_INVALIDARG;

    uint64_t mask = 0;
    std::vector<BYTE> strings;
    for (const auto& t : kTextBits) {
        // The mask and the strings are built in one pass, so a bit is set exactly when its string
        // is written. Empty fields take no space.
        std::string text = FieldText(c, t.field, t.slot);
        if (!IsDeviceText(text)) return E_INVALIDARG;
        if (text.empty()) continue;
        mask |= 1ull << t.bit;
        strings.insert(strings.end(), text.begin(), text.end());
        strings.push_back(0);
    }
    // Only text makes a record worth writing: a contact with just a birthday or a picture gives
    // kEmptyRecord. The value bits are therefore added after this test.
    if (mask == 0) return kEmptyRecord;
    if (c.birthday != kNoDate) mask |= 1ull << kBirthdayBit;
    if (c.birthdayAlarm) mask |= 1ull << kAlarmBit;

    out.push_back(1);  // format version
    out.push_back(static_cast<BYTE>(c.displayPhone));
    DWORD labels = 0;
    // Each phone label takes four bits with the first phone highest. With seven phones, slot 0
    // lands in bits 24 to 27 and slot 6 in bits 0 to 3, leaving the top four bits zero.
    for (int i = 0; i < kPhoneCount; ++i) labels |= static_cast<DWORD>(c.phones[i].label) << (4 * (kPhoneCount - 1 - i));
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<BYTE>(labels >> (8 * i)));
    // Two bits for each address, the first one lowest: labels 1, 2 and 0 give 1 | 8 | 0, which is
    // 9.
    out.push_back(static_cast<BYTE>(c.addresses[0].label | (c.addresses[1].label << 2) | (c.addresses[2].label << 4)));
    // Chat labels 2 and 5 give 0x25.
    out.push_back(static_cast<BYTE>((c.chats[0].label << 4) | c.chats[1].label));
    PutDwordLE(out, static_cast<DWORD>(mask));
    PutDwordLE(out, static_cast<DWORD>(mask >> 32));
    out.push_back(0);
    out.insert(out.end(), strings.begin(), strings.end());
    // The values follow the strings in the order birthday, then alarm, and DecodeContact reads
    // them in that order. The alarm is written even when there is no birthday.
    if (c.birthday != kNoDate) PutWordBE(out, c.birthday);
    if (c.birthdayAlarm) PutWordBE(out, c.birthdayAlarmMinutes);
    // Blob blocks already include their own headers, so they go out unchanged, ahead of the
    // picture.
    out.insert(out.end(), c.blob.begin(), c.blob.end());
    if (!c.picture.empty()) {
        out.insert(out.end(), kPictureId, kPictureId + 4);
        PutWordBE(out, static_cast<WORD>(c.picture.size()));
        out.insert(out.end(), c.picture.begin(), c.picture.end());
    }
    while (out.size() < kMinRecordBytes) out.push_back(0);
    // The total is known only once everything is in place, so the size is tested last and the
    // output cleared if it is too long.
    if (out.size() > kMaxRecordBytes) {
        out.clear();
        return kRecordTooBig;
    }
    return S_OK;
}

bool DecodeContact(const BYTE* p, size_t size, ContactData& c) {
    c = ContactData();
    // The minimum size also guarantees that the 17 header bytes read below exist.
    if (!p || size < kMinRecordBytes || size > kMaxRecordBytes || p[0] != 1) return false;
    c.displayPhone = p[1];
    DWORD labels = (static_cast<DWORD>(p[2]) << 24) | (static_cast<DWORD>(p[3]) << 16) |
                   (static_cast<DWORD>(p[4]) << 8) | p[5];
    // The seven labels fill 28 bits, so anything in the top four does not belong to this layout.
    if (labels >> 28) return false;
    for (int i = 0; i < kPhoneCount; ++i) c.phones[i].label = (labels >> (4 * (kPhoneCount - 1 - i))) & 0x0F;
    if (p[6] & 0xC0) return false;
    for (int i = 0; i < kAddressCount; ++i) c.addresses[i].label = (p[6] >> (2 * i)) & 0x03;
    c.chats[0].label = p[7] >> 4;
    c.chats[1].label = p[7] & 0x0F;
    if (!InRange(c.displayPhone, kMaxDisplayPhone)) return false;
    for (const auto& ph : c.phones)
        if (!InRange(ph.label, kMaxPhoneLabel)) return false;
    for (const auto& a : c.addresses)
        if (!InRange(a.label, kMaxAddressLabel)) return false;
    for (const auto& ch : c.chats)
        if (!InRange(ch.label, kMaxChatLabel)) return false;

    uint64_t mask = DwordLE(p + 8) | (static_cast<uint64_t>(DwordLE(p + 12)) << 32);
    // An unknown bit could stand for data of unknown length, which would put every later field out
    // of place, so the record is refused.
    if (mask & ~(TextMask() | kValueBits)) return false;
    size_t at = kHeaderBytes;
    for (const auto& t : kTextBits) {
        if (!(mask & (1ull << t.bit))) continue;
        // The search stops at the end of the record. A string without a terminator, or one missing
        // altogether, makes the decode fail.
        const void* end = std::memchr(p + at, 0, size - at);
        if (!end) return false;
        size_t n = static_cast<const BYTE*>(end) - (p + at);
        std::string text(reinterpret_cast<const char*>(p + at), n);
        at += n + 1;
        switch (t.field) {
        case Field::Last: Split(text, c.lastName, c.lastNameReading); break;
        case Field::First: Split(text, c.firstName, c.firstNameReading); break;
        case Field::Company: Split(text, c.company, c.companyReading); break;
        default: *TextOf(c, t.field, t.slot) = text;
        }
    }
    if (mask & (1ull << kBirthdayBit)) {
        if (size - at < 2) return false;
        c.birthday = WordBE(p + at);
        at += 2;
        // A set birthday bit promises a real date, so an impossible one refuses the whole record.
        if (!IsValidDeviceDate(c.birthday)) return false;
    }
    if (mask & (1ull << kAlarmBit)) {
        if (size - at < 2) return false;
        c.birthdayAlarm = true;
        c.birthdayAlarmMinutes = WordBE(p + at);
        at += 2;
    }
    // Blocks to the end; a record shorter than 20 bytes is padded with zeros.
    size_t rest = size - at;
    // Fewer than six bytes cannot hold a block header, so they must be zero padding. EncodeContact
    // pads too: a title of one character gives 17 + 2 = 19 bytes and one added zero.
    if (rest < 6) {
        for (size_t i = at; i < size; ++i)
            if (p[i] != 0) return false;
        return true;
    }
    int blocks = 0;
    bool havePicture = false;
    bool ok = ForEachBlock(p + at, rest, [&](const BYTE* b, size_t n) {
        // The picture counts towards the limit here just as it does when encoding.
        if (++blocks > kMaxBlocks) return false;
        if (std::memcmp(b, kPictureId, 4) == 0) {
            // A second picture or an empty one is refused, since the encoder writes at most one
            // and leaves it out when empty.
            if (havePicture || n == 0) return false;
            havePicture = true;
            c.picture.assign(b + 6, b + 6 + n);
        } else {
            // The block is kept with its header, so encoding the contact again can copy it back as
            // it is.
            c.blob.insert(c.blob.end(), b, b + 6 + n);
        }
        return true;
    });
    return ok;
}

// The labels used when no block is stored: one category at index 0 with id 0, and numbered custom
// labels starting from 1.
AppInfoData DefaultAppInfo() {
    AppInfoData info;
    info.categories.push_back({0, 0, 0, false, "Unfiled"});
    for (int i = 1; i <= kCustomCount; ++i) info.customLabels.push_back("Custom " + std::to_string(i));
    return info;
}

bool IsValidCategory(const CategoryEntry& e) {
    return InRange(e.index, kMaxCategories - 1) && InRange(e.id, 254) && InRange(e.originalIndex, 255) &&
           !e.name.empty() && e.name.size() <= kMaxNameWidth && IsDeviceText(e.name);
}

namespace {
// Checks the set as a whole: no two categories may share an index or an id.
bool IsValidSet(const AppInfoData& info) {
    if (info.categories.size() > static_cast<size_t>(kMaxCategories) || info.customLabels.size() > 0xFFFF)
        return false;
    bool index[kMaxCategories] = {};
    bool id[255] = {};
    for (const auto& e : info.categories) {
        // IsValidCategory has to come first, because it keeps index and id within the two arrays.
        // Ids go up to 254, which is why id has 255 entries.
        if (!IsValidCategory(e) || index[e.index] || id[e.id]) return false;
        index[e.index] = id[e.id] = true;
    }
    for (const auto& label : info.customLabels)
        if (label.size() > kMaxNameWidth || !IsDeviceText(label)) return false;
    return true;
}
}  // namespace

HRESULT EncodeAppInfo(const AppInfoData& info, std::vector<BYTE>& out) {
    out.clear();
    if (!IsValidSet(info)) return E_INVALIDARG;
    std::vector<CategoryEntry> sorted = info.categories;
    // Sorts a copy by index, so the same categories give the same bytes in whatever order the
    // caller holds them.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const CategoryEntry& a, const CategoryEntry& b) { return a.index < b.index; });
    out = {'S', 'A', 'I', '1'};
    PutWordBE(out, static_cast<WORD>(sorted.size()));
    for (const auto& e : sorted) {
        out.push_back(static_cast<BYTE>(e.index));
        out.push_back(static_cast<BYTE>(e.id));
        out.push_back(static_cast<BYTE>(e.originalIndex));
        out.push_back(e.changed ? 1 : 0);
        // Names and labels here carry a length byte in front instead of a terminator. A category
        // named "Home" takes 5 + 4 = 9 bytes.
        out.push_back(static_cast<BYTE>(e.name.size()));
        out.insert(out.end(), e.name.begin(), e.name.end());
    }
    PutWordBE(out, static_cast<WORD>(info.customLabels.size()));
    for (const auto& label : info.customLabels) {
        out.push_back(static_cast<BYTE>(label.size()));
        out.insert(out.end(), label.begin(), label.end());
    }
    if (out.size() > kMaxAppInfoBytes) {
        out.clear();
        return kRecordTooBig;
    }
    return S_OK;
}

bool DecodeAppInfo(const BYTE* p, size_t size, AppInfoData& info) {
    info = AppInfoData();
    // No stored block is not an error and gives the defaults, even when p is null.
    if (size == 0) {
        info = DefaultAppInfo();
        return true;
    }
    // Eight bytes is the smallest block: the four-byte tag and two zero counts.
    if (!p || size < 8 || std::memcmp(p, "SAI1", 4) != 0) return false;
    size_t at = 4;
    // at never passes size, so the subtraction cannot wrap. Each read below is preceded by such a
    // test or by the minimum size.
    auto need = [&](size_t n) { return size - at >= n; };
    size_t count = WordBE(p + at);
    at += 2;
    if (count > static_cast<size_t>(kMaxCategories)) return false;
    for (size_t i = 0; i < count; ++i) {
        if (!need(5)) return false;
        CategoryEntry e;
        e.index = p[at];
        e.id = p[at + 1];
        e.originalIndex = p[at + 2];
        // The changed flag may only be 0 or 1; any other bit refuses the block.
        if (p[at + 3] & ~1) return false;
        e.changed = p[at + 3] != 0;
        size_t n = p[at + 4];
        at += 5;
        if (!need(n)) return false;
        e.name.assign(reinterpret_cast<const char*>(p + at), n);
        at += n;
        info.categories.push_back(e);
    }
    if (!need(2)) return false;
    size_t labels = WordBE(p + at);
    at += 2;
    for (size_t i = 0; i < labels; ++i) {
        if (!need(1)) return false;
        size_t n = p[at++];
        if (!need(n)) return false;
        info.customLabels.emplace_back(reinterpret_cast<const char*>(p + at), n);
        at += n;
    }
    // Bytes left over after the last label refuse the block, as no padding is allowed here.
    if (at != size) return false;
    std::stable_sort(info.categories.begin(), info.categories.end(),
                     [](const CategoryEntry& a, const CategoryEntry& b) { return a.index < b.index; });
    // The parsing above checks only the layout; duplicate indexes or ids, empty category names and
    // overlong text are caught here.
    return IsValidSet(info);
}

}  // namespace pim
