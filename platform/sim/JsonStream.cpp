/*
 * Reads JSON text as a stream into either a compact tree or nothing but checks, writes it back
 * plain or indented, hashes it in a name-sorted form, and reads values out of the tree with errors
 * that carry a path. A reader pulls bytes from memory or from a file buffer, and one recursive
 * routine parses every value, storing nodes by index and texts in one shared arena. Flags set
 * while scanning say which texts need no escapes, so that the writer and the hasher can pass them
 * through whole. Large arrays can be cut into pieces for several threads, whose results are taken
 * in order. A file is read whole into memory before parsing, and written under a temporary name
 * that is renamed after success.
 */
#include "platform/sim/JsonStream.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <nlohmann/json.hpp>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/sim/Fnv.h"
#include "platform/win/codepage.h"

namespace sim {

// Gathers the bits of all bytes and tests the high ones once at the end, so there is no early
// exit. The last bytes, fewer than eight, land in the low byte of the word, where the same mask
// catches them. An empty text counts as ASCII.
bool IsAscii(std::string_view s) {
    const char* p = s.data();
    const char* end = p + s.size();
    uint64_t high = 0;
    for (; end - p >= 8; p += 8) {
        uint64_t w;
        std::memcpy(&w, p, sizeof w);
        high |= w;
    }
    for (; p < end; ++p) high |= static_cast<unsigned char>(*p);
    return (high & 0x8080808080808080ull) == 0;
}

// ASCII bytes mean the same in both encodings, so a text of them is copied as it is and only
// others pay for a conversion.
std::string AnsiOfUtf8(std::string_view utf8) {
    return IsAscii(utf8) ? std::string(utf8) : Utf8ToAnsi(std::string(utf8));
}

std::string Utf8OfAnsi(std::string_view ansi) {
    return IsAscii(ansi) ? std::string(ansi) : AnsiToUtf8(std::string(ansi));
}

namespace {

// Eight bytes at a time: a word of flags, the high bit of each byte that stops a scan.
constexpr bool kWords = std::endian::native == std::endian::little;
// Multiplying by a byte value repeats it in all eight places: kOnes * 0x22 is 0x2222222222222222.
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// memcpy allows a load from any address; a cast pointer would need alignment and break the
// aliasing rules.
uint64_t Word(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}
// Bytes equal to c; bytes below c (c at most 0x80). Only the lowest flag is exact: a flag
// above it may be a borrow's.
uint64_t Equal(uint64_t w, unsigned char c) {
    // A byte equal to c becomes 0 here. Taking 1 from it wraps to 0xFF and raises its high bit,
    // while ~x drops bytes whose high bit was set before. A wrap borrows from the next byte: with
    // c = 0x22 the bytes 0x22, 0x23 give 0x00, 0x01, and the second, less 1 and the borrow, is
    // flagged too.
    const uint64_t x = w ^ (kOnes * c);
    return (x - kOnes) & ~x & kHighs;
}
// A byte under c wraps when c is taken away, as 0x1F - 0x20 = 0xFF, and ~w keeps bytes from 0x80
// up out of the result.
uint64_t Below(uint64_t w, unsigned char c) { return (w - kOnes * c) & ~w & kHighs; }
// The flag of byte k is bit 8k + 7, so dividing by 8 gives k. Flags must not be 0, which would
// give 8, and the lowest byte must be the first in memory, hence the little-endian condition of
// kWords.
size_t FirstFlag(uint64_t flags) { return static_cast<size_t>(std::countr_zero(flags)) >> 3; }

// The first byte from p (end: none) that a string does not hold as it is: a quote, a
// backslash, a control, and with high a byte of a character of several bytes (which the
// reader checks).
#if defined(__SSE2__)
template <bool high>
unsigned StopMask(const char* p) {
    // A signed compare takes the high bytes as below 0x20 too.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // With high, bytes from 0x80 up are negative in the signed compare and so stop the scan.
    // Without it, the unsigned minimum with 0x1F equals the byte just for 0x00 to 0x1F, which
    // leaves the high bytes out.
    const __m128i low =
        high ? _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)) : _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
    const __m128i stop =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))), low);
    // Bit i of the mask belongs to byte i, so the count of trailing zeros is the offset of the
    // first stop.
    return static_cast<unsigned>(_mm_movemask_epi8(stop));
}
#endif

// The lowest flag of the union is still exact: a false flag in one term lies above a true flag of
// the same term.
template <bool high>
uint64_t StopWord(uint64_t w) {
    return Equal(w, '"') | Equal(w, '\\') | Below(w, 0x20) | (high ? w & kHighs : 0);
}

// Works in steps of sixteen bytes, then eight, then one, and returns the first stop or end.
// Nothing outside p to end is read, so the text needs no padding or closing NUL.
template <bool high>
const char* PlainEnd(const char* p, const char* end) {
    // The last chunk is read over bytes already found plain.
    const char* const lo = p;
#if defined(__SSE2__)
    for (; end - p >= 16; p += 16)
        if (const unsigned mask = StopMask<high>(p)) return p + std::countr_zero(mask);
    // One more load that ends at end covers the rest. For 20 bytes the loop takes 0 to 15 and this
    // load takes 4 to 19; bytes 4 to 15 are known to be plain, so a hit can only lie in 16 to 19.
    // The test on lo keeps the load from starting before the text.
    if (p < end && end - lo >= 16) {
        const char* q = end - 16;
        const unsigned mask = StopMask<high>(q);
        return mask ? q + std::countr_zero(mask) : end;
    }
#endif
    // With SSE2, only texts under sixteen bytes still have anything to scan here. On a big-endian
    // machine the lowest flag would not be the first byte, so the byte loop does it all.
    if (kWords) {
        for (; end - p >= 8; p += 8)
            if (const uint64_t stop = StopWord<high>(Word(p))) return p + FirstFlag(stop);
        // The same overlap with eight bytes: of 11, the loop takes 0 to 7 and this word 3 to 10.
        if (p < end && end - lo >= 8) {
            const char* q = end - 8;
            const uint64_t stop = StopWord<high>(Word(q));
            return stop ? q + FirstFlag(stop) : end;
        }
    }
    for (; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\' || c < 0x20 || (high && c >= 0x80)) break;
    }
    return p;
}

// High bytes count as plain here: UTF-8 is written unescaped, so plain means that the text can
// stand between quotes as it is.
bool IsPlain(std::string_view s) {
    return PlainEnd<false>(s.data(), s.data() + s.size()) == s.data() + s.size();
}

}  // namespace

// ---- JsonTree ---------------------------------------------------------------------

namespace {

// Names mostly differ in their length or their first byte.
bool SameName(std::string_view a, std::string_view b) {
    // The test for empty must come before a[0] is read.
    return a.size() == b.size() && (a.empty() || (a[0] == b[0] && a == b));
}

}  // namespace

// Walks the members one by one, so the cost grows with their number. 0 can stand for "none"
// because a child is added after its parent and so has an index of at least 1.
uint32_t JsonTree::member(uint32_t obj, std::string_view name) const {
    for (uint32_t c = first(obj); c; c = after(obj, c))
        if (SameName(key(c), name)) return c;
    return 0;
}

// Meant for the moment before a new member is added. Each step relies on next of a finished member
// leading past everything nested in it, so that nested names are not compared.
bool JsonTree::hasKey(uint32_t obj, std::string_view name) const {
    // The object is still open: its finished members follow one another up to the end.
    for (uint32_t c = obj + 1; c < m_nodes.size(); c = m_nodes[c].next)
        if (SameName(key(c), name)) return true;
    return false;
}

// The name must already be in the arena at keyOff. next starts as n + 1, which is right for a
// leaf; an object or array needs close(n) once its children are in. The parent's count goes up
// here, and kNone marks a root.
uint32_t JsonTree::addWithKey(uint32_t parent, Kind kind, uint32_t keyOff, uint32_t keyLen, bool keyPlain) {
    const auto n = static_cast<uint32_t>(m_nodes.size());
    Node& x = m_nodes.emplace_back();
    x.kind = kind;
    x.keyOff = keyOff;
    x.keyLen = keyLen;
    x.keyPlain = keyPlain;
    x.next = n + 1;
    if (parent != kNone) ++m_nodes[parent].count;
    return n;
}

uint32_t JsonTree::add(uint32_t parent, Kind kind, std::string_view key) {
    // The offset is taken before the append, as it is where the name will start.
    const uint32_t off = arenaSize();
    m_text.append(key);
    return addWithKey(parent, kind, off, static_cast<uint32_t>(key.size()), IsPlain(key));
}

// The name goes into the arena first and the value behind it, so strOff is read after add. With 10
// bytes in the arena, "id" and "x7" give keyOff 10 and strOff 12.
uint32_t JsonTree::addString(uint32_t parent, std::string_view key, std::string_view value) {
    const uint32_t n = add(parent, Kind::String, key);
    m_nodes[n].strOff = arenaSize();
    m_nodes[n].strLen = static_cast<uint32_t>(value.size());
    m_nodes[n].strPlain = IsPlain(value);
    m_text.append(value);
    return n;
}

// ---- KeySet -----------------------------------------------------------------------

bool KeySet::insert(std::string_view key) {
    // Up to 32 names are kept in a list and compared in turn. The 33rd distinct name moves them
    // all into m_many, and from then on m_few stays empty and the set alone decides. The result is
    // false for a name already there, in both states.
    constexpr size_t kFew = 32;
    if (m_many.empty()) {
        for (const auto& k : m_few)
            if (k == key) return false;
        m_few.emplace_back(key);
        if (m_few.size() <= kFew) return true;
        m_many.insert(m_few.begin(), m_few.end());
        m_few.clear();
        return true;
    }
    return m_many.emplace(key).second;
}

// ---- JsonIn -----------------------------------------------------------------------

namespace {

// The size of one file read, and the amount of pending output from which a writer with a file
// writes it out.
constexpr size_t kChunk = 1 << 20;

bool IsWs(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Takes an int so that the -1 of get() at the end of the text is simply no digit.
int HexDigit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The caller must pass a valid code point; surrogates are not tested here. 0x20AC takes the third
// branch and becomes E2 82 AC.
void PutUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

[[noreturn]] void Syntax() { throw JsonSyntaxError{}; }

}  // namespace

// The window starts empty, so nothing is read from the file until the first byte is asked for.
JsonIn::JsonIn(std::FILE* file) : m_file(file), m_buf(kChunk) {
    m_p = m_end = m_buf.data();
}

// The text is viewed, not copied, and must outlive the reader.
JsonIn::JsonIn(std::string_view text) : m_p(text.data()), m_end(text.data() + text.size()) {}

// Starts the nesting count at depth, so that a piece cut from inside an array can meet the same
// limit as it would in place.
JsonIn::JsonIn(std::string_view text, int depth) : JsonIn(text) { m_depth = depth; }

// Only whitespace may follow the value of a piece. The pointers are compared instead of using the
// peek, so a NUL left over is an error too.
void JsonIn::endChunk() {
    ws();
    if (m_p != m_end) Syntax();
}

namespace {

// The first byte from p (end: none) that the scan of an array's structure looks at outside
// strings: a quote, a bracket, a comma, a NUL.
const char* StructureEnd(const char* p, const char* end) {
#if defined(__SSE2__)
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        auto eq = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
        // Colons, digits and letters are passed over: they do not change where an element ends.
        const __m128i hit = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(eq('"'), eq(',')), _mm_or_si128(eq('['), eq(']'))),
            _mm_or_si128(_mm_or_si128(eq('{'), eq('}')), eq('\0')));
        if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit))) return p + std::countr_zero(mask);
    }
#endif
    for (; p < end; ++p) {
        const char c = *p;
        if (c == '"' || c == ',' || c == '[' || c == ']' || c == '{' || c == '}' || c == '\0') break;
    }
    return p;
}

}  // namespace

// Finds the top-level commas of the array at the current position without parsing the elements. On
// true, elements holds a view of each one and after points behind the closing bracket. On false
// the array is still unread, after is unset and elements may hold a part. The reader does not step
// over the array itself in either case.
bool JsonIn::splitArray(size_t minBytes, std::vector<std::string_view>& elements, const char*& after) {
    elements.clear();
    // A reader on a file holds one buffer of the text at a time, so views into the whole array are
    // impossible there. At the depth limit it declines, as the array itself would need one more
    // level. minBytes is compared with all the text that is left, not with the array's own length.
    if (m_file || m_depth >= kMaxJsonDepth || static_cast<size_t>(m_end - m_p) < minBytes || peek() != '[') return false;
    const char* p = m_p + 1;
    const char* const end = m_end;
    const char* q = p;
    while (q < end && IsWs(*q)) ++q;
    // Without this case an empty array would come out as one empty element.
    if (q < end && *q == ']') {
        after = q + 1;
        return true;
    }
    // The pieces keep their whitespace: [1, {"a":[2,3]}, "x,]"] gives 1, then {"a":[2,3]} and
    // "x,]" each with a leading space. A trailing comma gives an empty last piece, which fails
    // when it is parsed as a value.
    const char* start = p;
    size_t depth = 0;
    for (;;) {
        p = StructureEnd(p, end);
        if (p == end) return false;
        switch (*p) {
        case '"':
            // To the closing quote; what the string holds is checked when its chunk is parsed.
            for (++p;;) {
                // The scan also stops at control characters, which are stepped over here; only a
                // quote and a backslash matter for finding the end.
                p = PlainEnd<false>(p, end);
                if (p == end) return false;
                if (*p == '"') break;
                // The character after a backslash is skipped with it, so an escaped quote does not
                // close the string.
                if (*p == '\\' && ++p == end) return false;
                ++p;
            }
            ++p;
            break;
        case '[':
        case '{':
            ++depth;
            ++p;
            break;
        case ']':
        case '}':
            // Both kinds of bracket share one depth, so [[}] still yields the piece [} and its
            // parse reports the mismatch. Only a brace that would close the array itself is
            // refused at once.
            if (depth == 0) {
                if (*p == '}') return false;
                elements.emplace_back(start, static_cast<size_t>(p - start));
                after = p + 1;
                return true;
            }
            --depth;
            ++p;
            break;
        case ',':
            if (depth == 0) {
                elements.emplace_back(start, static_cast<size_t>(p - start));
                start = p + 1;
            }
            ++p;
            break;
        default:
            return false;  // a NUL outside strings
        }
    }
}

// Overwrites the buffer, so it may be called only when the window is used up, and pointers into
// the old bytes are void afterwards. False means the end of the file, a failed read, or a reader
// on text in memory.
bool JsonIn::refill() {
    if (!m_file) return false;
    const size_t n = std::fread(m_buf.data(), 1, m_buf.size(), m_file);
    m_p = m_buf.data();
    m_end = m_p + n;
    return n > 0;
}

// A byte comes back as 0 to 255, so that -1 is left for the end of the text.
int JsonIn::get() {
    if (m_p == m_end && !refill()) return -1;
    return static_cast<unsigned char>(*m_p++);
}

void JsonIn::ws() {
    for (;;) {
#if defined(__SSE2__)
        // Sixteen bytes at a time: a line's end and its indentation are mostly taken at once.
        for (; m_end - m_p >= 16; m_p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_p));
            const __m128i space = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                                               _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))));
            // The mask has sixteen bits. After the inversion the upper half is all ones and must
            // be cut off, or a block of pure whitespace would seem to hold another byte.
            if (const auto other = static_cast<unsigned>(~_mm_movemask_epi8(space)) & 0xFFFFu) {
                m_p += std::countr_zero(other);
                return;
            }
        }
#endif
        while (m_p < m_end && IsWs(*m_p)) ++m_p;
        // A run of whitespace can go on in the next buffer, so the loop starts over after a
        // refill.
        if (m_p < m_end || !refill()) return;
    }
}

int JsonIn::peekAfterSpace() {
    ws();
    // A NUL byte outside a string ends the text, as for the document reader.
    return m_p < m_end && *m_p != '\0' ? static_cast<unsigned char>(*m_p) : -1;
}

// A byte that matches was seen at m_p, so stepping on by one stays inside the window.
void JsonIn::expect(char c) {
    if (peek() != static_cast<unsigned char>(c)) Syntax();
    ++m_p;
}

// Reads through get(), so a word split between two buffers is still matched.
void JsonIn::literal(const char* rest) {
    for (const char* r = rest; *r; ++r)
        if (get() != static_cast<unsigned char>(*r)) Syntax();
}

// Also bounds the recursion of value(), which calls this for each object and array. closes() takes
// the level back.
void JsonIn::open() {
    if (m_depth >= kMaxJsonDepth) Syntax();
    ++m_depth;
}

bool JsonIn::beginDocument() {
    // A byte-order mark is allowed before the text.
    if (m_p == m_end) refill();
    // The mark is EF BB BF. A first byte EF without the other two is refused, as no JSON text
    // starts with it.
    if (m_p < m_end && static_cast<unsigned char>(*m_p) == 0xEF) {
        ++m_p;
        if (get() != 0xBB || get() != 0xBF) Syntax();
    }
    // The brace is left in place for beginObject; another first byte gives false, not an error.
    return peek() == '{';
}

// As a NUL counts as the end, whatever follows one is not looked at.
void JsonIn::endDocument() {
    if (peek() != -1) Syntax();
}

// The frame holds the names met and whether a member came yet. nextMember pops it when it finds
// the closing brace, so the members must be read to the end.
void JsonIn::beginObject() {
    expect('{');
    open();
    m_frames.emplace_back();
}

// Takes either the closing bracket or the comma before the next item. In [1,] the comma is taken
// and false returned, and the value read next then fails on the bracket. The frame is left to the
// callers, since value() keeps its first flag in a local.
bool JsonIn::closes(char close, bool& first) {
    const int c = peek();
    if (c == static_cast<unsigned char>(close)) {
        ++m_p;
        --m_depth;
        return true;
    }
    if (!first) {
        if (c != ',') Syntax();
        ++m_p;
    }
    first = false;
    return false;
}

// After true the caller must read or skip the value before calling again. The loop ends with
// false, when the brace is consumed and the frame gone.
bool JsonIn::nextMember(std::string& key) {
    Frame& f = m_frames.back();
    if (closes('}', f.first)) {
        m_frames.pop_back();
        return false;
    }
    expect('"');
    key.clear();
    string(&key);
    if (!f.keys.insert(key)) Syntax();
    expect(':');
    return true;
}

void JsonIn::beginArray() {
    expect('[');
    open();
    m_frames.emplace_back();
}

// True means that an element comes next and has to be consumed; false means that the bracket was
// taken and the frame removed.
bool JsonIn::nextElement() {
    if (!closes(']', m_frames.back().first)) return true;
    m_frames.pop_back();
    return false;
}

// The name goes into the arena first and is passed on as an offset, which stays right when the
// arena grows.
void JsonIn::valueInto(JsonTree& tree, uint32_t obj, std::string_view key) {
    const uint32_t off = tree.arenaSize();
    tree.arena().append(key);
    value(&tree, obj, off, static_cast<uint32_t>(key.size()), IsPlain(key));
}

// Runs the same parser without a tree: syntax, UTF-8, depth and duplicate names are checked, and
// nothing is kept.
void JsonIn::skipValue() { value(nullptr, kNone, 0, 0, false); }

// Skips no whitespace, unlike peek, so that a number ends at a space: 1 2 is not 12.
int JsonIn::peekRaw() {
    if (m_p == m_end && !refill()) return -1;
    return static_cast<unsigned char>(*m_p);
}

// Starts behind the opening quote and consumes the closing one. Decoded text is appended to out;
// with null it is only checked. The result is true when there was no escape, which means that the
// text can be written back as it is; characters of several bytes do not change that.
bool JsonIn::string(std::string* out) {
    bool plain = true;
    for (;;) {
        if (m_p == m_end && !refill()) Syntax();
        const char* s = m_p;
        m_p = PlainEnd<true>(m_p, m_end);
        // The run must be copied before the next refill overwrites the buffer.
        if (out && m_p > s) out->append(s, static_cast<size_t>(m_p - s));
        if (m_p == m_end) continue;
        const auto c = static_cast<unsigned char>(*m_p++);
        if (c == '"') return plain;
        if (c < 0x20) Syntax();
        if (c == '\\') {
            plain = false;
            const int e = get();
            // This plain is the character that the escape stands for and hides the flag of the
            // same name outside.
            char plain = 0;
            switch (e) {
            case '"': plain = '"'; break;
            case '\\': plain = '\\'; break;
            case '/': plain = '/'; break;
            case 'b': plain = '\b'; break;
            case 'f': plain = '\f'; break;
            case 'n': plain = '\n'; break;
            case 'r': plain = '\r'; break;
            case 't': plain = '\t'; break;
            case 'u': break;
            default: Syntax();
            }
            if (e != 'u') {
                if (out) out->push_back(plain);
                continue;
            }
            // The end of the text inside the four digits gives -1 and is refused as a bad digit.
            auto hex4 = [&] {
                uint32_t v = 0;
                for (int i = 0; i < 4; ++i) {
                    const int d = HexDigit(get());
                    if (d < 0) Syntax();
                    v = (v << 4) | static_cast<uint32_t>(d);
                }
                return v;
            };
            uint32_t cp = hex4();
            // The second half of a surrogate pair may not come first.
            if (cp >= 0xDC00 && cp <= 0xDFFF) Syntax();
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                if (get() != '\\' || get() != 'u') Syntax();
                const uint32_t low = hex4();
                if (low < 0xDC00 || low > 0xDFFF) Syntax();
                // A pair joins into one character: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                // 0x1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            if (out) PutUtf8(*out, cp);
            continue;
        }
        // A character of several bytes, well formed.
        char seq[4] = {static_cast<char>(c)};
        int more = 0;
        // The limits of the second byte. E0 and F0 raise the lower one to refuse forms longer than
        // needed, ED lowers the upper one to refuse surrogates, and F4 lowers it to stop at
        // U+10FFFF. The bytes after it take the full range from 80 to BF.
        int lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            Syntax();
        }
        // The bytes come through get(), so a character may be split between two buffers. The -1 of
        // the end lies under every lower limit and is refused.
        for (int i = 1; i <= more; ++i) {
            const int b = get();
            if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) Syntax();
            seq[i] = static_cast<char>(b);
        }
        if (out) out->append(seq, static_cast<size_t>(more + 1));
    }
}

// The digits are gathered in m_scratch before conversion, because the number may run over a refill
// and strtod needs a closing NUL.
void JsonIn::number(JsonTree::Node& out) {
    std::string& t = m_scratch;
    t.clear();
    auto digits = [&] {
        size_t n = 0;
        for (int c = peekRaw(); c >= '0' && c <= '9'; c = peekRaw(), ++n) t.push_back(static_cast<char>(get()));
        return n;
    };
    bool whole = true;
    if (peekRaw() == '-') t.push_back(static_cast<char>(get()));
    const int lead = peekRaw();
    // A leading zero stands alone. Of 012 only the 0 is taken, and the 1 then fails where a comma,
    // a bracket or the end is expected.
    if (lead == '0') {
        t.push_back(static_cast<char>(get()));
    } else if (lead >= '1' && lead <= '9') {
        digits();
    } else {
        Syntax();
    }
    if (peekRaw() == '.') {
        whole = false;
        t.push_back(static_cast<char>(get()));
        if (!digits()) Syntax();
    }
    if (peekRaw() == 'e' || peekRaw() == 'E') {
        whole = false;
        t.push_back(static_cast<char>(get()));
        if (peekRaw() == '+' || peekRaw() == '-') t.push_back(static_cast<char>(get()));
        if (!digits()) Syntax();
    }
    const char* b = t.data();
    const char* e = b + t.size();
    if (whole) {
        // The sign picks the kind: -5 is Int and 5 is Uint. 18446744073709551615 still fits Uint;
        // one more, or a negative number under the int64_t range, falls through to Double.
        if (t[0] == '-') {
            int64_t v = 0;
            if (auto r = std::from_chars(b, e, v); r.ec == std::errc() && r.ptr == e) {
                out.kind = JsonTree::Kind::Int;
                out.i = v;
                return;
            }
        } else {
            uint64_t v = 0;
            if (auto r = std::from_chars(b, e, v); r.ec == std::errc() && r.ptr == e) {
                out.kind = JsonTree::Kind::Uint;
                out.u = v;
                return;
            }
        }
    }
    // A fraction, an exponent, or a whole number too large: as a double, out of range too.
    out.kind = JsonTree::Kind::Double;
    double d = 0;
    auto r = std::from_chars(b, e, d);
    // from_chars reports numbers too large and too small alike and leaves d unset. strtod tells
    // them apart: 1e-400 comes out as 0 or near it and is kept, while 1e400 is infinite and
    // refused in the next line.
    out.d = (r.ec == std::errc()) ? d : std::strtod(t.c_str(), nullptr);
    if (!std::isfinite(out.d)) Syntax();  // the document reader refuses an overflow
}

// Parses one value of any kind, calling itself for what is nested. With a tree it adds a node
// under parent with the name at keyOff; without one it makes the same checks and the key arguments
// are unused.
void JsonIn::value(JsonTree* tree, uint32_t parent, uint32_t keyOff, uint32_t keyLen, bool keyPlain) {
    using Kind = JsonTree::Kind;
    const int c = peek();
    auto node = [&](Kind k) { return tree ? tree->addWithKey(parent, k, keyOff, keyLen, keyPlain) : 0u; };
    switch (c) {
    case '{': {
        ++m_p;
        open();
        const uint32_t n = node(Kind::Object);
        KeySet seen;  // when only checking, or when the object is large
        // A name whose bit is not set yet is surely new and needs no search. "id" gives (14 + 105
        // + 300) & 63 = 35. Different names can share a bit, which costs a search but does not
        // make them duplicates.
        uint64_t names = 0;  // a bit for each name so far, by its length and ends
        std::string name;
        for (bool first = true; !closes('}', first);) {
            expect('"');
            if (tree) {
                const uint32_t off = tree->arenaSize();
                const bool plain = string(&tree->arena());
                const uint32_t len = tree->arenaSize() - off;
                // This view points into the arena and holds only until the arena grows, so it is
                // used up before the nested value is read.
                const std::string_view key(tree->arena().data() + off, len);
                // Small objects are checked against their members (when a name like it came
                // before), large ones by a set.
                const uint64_t bit = len ? uint64_t{1} << ((len * 7 + static_cast<unsigned char>(key[0]) +
                                                             static_cast<unsigned char>(key[len - 1]) * 3) & 63)
                                         : 1;
                const bool like = (names & bit) != 0;
                names |= bit;
                if (tree->at(n).count < 32 ? like && tree->hasKey(n, key) : !seen.insert(key)) Syntax();
                // count does not include the current name yet. At 31 the set receives the 31 names
                // before it and this one, and from 32 on insert alone finds the duplicates.
                if (tree->at(n).count == 31) {  // the set takes over with every name so far
                    for (uint32_t c = n + 1; c < tree->size(); c = tree->node(c).next) seen.insert(tree->key(c));
                    seen.insert(key);
                }
                expect(':');
                // The offset and length are handed on instead of the view, because the nested
                // value adds its own texts to the arena.
                value(tree, n, off, len, plain);
            } else {
                name.clear();
                string(&name);
                if (!seen.insert(name)) Syntax();
                expect(':');
                value(nullptr, kNone, 0, 0, false);
            }
        }
        // Only now are all nested nodes in place, so that the object's end can be set.
        if (tree) tree->close(n);
        return;
    }
    case '[': {
        ++m_p;
        open();
        const uint32_t n = node(Kind::Array);
        // Elements have no name: an empty one at offset 0, marked plain.
        for (bool first = true; !closes(']', first);) value(tree, n, 0, 0, true);
        if (tree) tree->close(n);
        return;
    }
    case '"': {
        ++m_p;
        // The node is made before the text is read. Its name is already in the arena, so the
        // value's text starts at the size taken next.
        const uint32_t n = node(Kind::String);
        if (tree) {
            const uint32_t off = tree->arenaSize();
            const bool plain = string(&tree->arena());
            tree->at(n).strOff = off;
            tree->at(n).strLen = tree->arenaSize() - off;
            tree->at(n).strPlain = plain;
        } else {
            string(nullptr);
        }
        return;
    }
    case 't':
    case 'f':
    case 'n': {
        ++m_p;
        // The first letter is already consumed, so only the rest of the word is compared.
        literal(c == 't' ? "rue" : c == 'f' ? "alse" : "ull");
        const uint32_t n = node(c == 'n' ? Kind::Null : Kind::Bool);
        if (tree) tree->at(n).b = c == 't';
        return;
    }
    default: {
        if (c != '-' && (c < '0' || c > '9')) Syntax();
        // The kind is known only after the whole number is read, so it goes into a local node
        // first.
        JsonTree::Node x;
        number(x);
        if (tree) {
            const uint32_t n = node(x.kind);
            // One assignment carries the result of all three number kinds, which relies on i, u
            // and d sharing their storage.
            tree->at(n).u = x.u;
        }
        return;
    }
    }
}

// ---- JsonOut ----------------------------------------------------------------------

void JsonOut::item() {
    // The name has already brought its separator, so the value after it gets none and is not
    // counted again.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    // A value outside any container stands alone and needs no separator.
    if (m_counts.empty()) return;
    uint32_t& n = m_counts.back();
    if (m_pretty) {
        // A comma, the line's end and the indentation, taken from one text while it is long enough.
        static const std::string kBreak = ",\n" + std::string(128, ' ');
        const size_t indent = 2 * m_counts.size();
        if (indent <= 128) {
            // The first item leaves out the comma by starting one character later. With one
            // container open, it takes 3 characters, the line's end and two spaces, and later
            // items take 4 from the start.
            m_out.append(kBreak, n ? 0 : 1, (n ? 2 : 1) + indent);
        } else {
            m_out.append(n ? ",\n" : "\n");
            m_out.append(indent, ' ');
        }
    } else if (n) {
        m_out.push_back(',');
    }
    ++n;
}

// The container is popped before the indentation is measured, so the bracket lines up with the
// line that opened it. An empty one stays on one line, as {} or []. Pending text is written out
// from here and from append, so it can pass the threshold until the next bracket closes.
void JsonOut::close(char c) {
    const uint32_t n = m_counts.back();
    m_counts.pop_back();
    if (m_pretty && n) {
        m_out.push_back('\n');
        m_out.append(2 * m_counts.size(), ' ');
    }
    m_out.push_back(c);
    maybeFlush();
}

void JsonOut::beginObject() {
    item();
    m_out.push_back('{');
    m_counts.push_back(0);
}

void JsonOut::endObject() { close('}'); }

void JsonOut::beginArray() {
    item();
    m_out.push_back('[');
    m_counts.push_back(0);
}

void JsonOut::endArray() { close(']'); }

// The separator comes before the name, and m_afterKey tells the next item call to add none. A
// value must follow at once.
void JsonOut::key(std::string_view k) {
    item();
    escaped(k);
    m_out.append(m_pretty ? ": " : ":");
    m_afterKey = true;
}

namespace {

// A string with its quotes and escapes, in chunks to out(text).
template <class Out>
void Escape(std::string_view s, Out&& out) {
    // Runs that need no escape go out whole. As the target is a parameter, the writer and the
    // hasher get the same bytes for a text.
    static const char kHex[] = "0123456789abcdef";
    out(std::string_view("\"", 1));
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        const char* run = p;
        p = PlainEnd<false>(p, end);
        if (p > run) out(std::string_view(run, static_cast<size_t>(p - run)));
        if (p == end) break;
        const auto c = static_cast<unsigned char>(*p++);
        switch (c) {
        case '"': out("\\\""); break;
        case '\\': out("\\\\"); break;
        case '\b': out("\\b"); break;
        case '\f': out("\\f"); break;
        case '\n': out("\\n"); break;
        case '\r': out("\\r"); break;
        case '\t': out("\\t"); break;
        default: {
            const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            out(std::string_view(u, sizeof u));
        }
        }
    }
    out(std::string_view("\"", 1));
}

}  // namespace

void JsonOut::escaped(std::string_view s) {
    Escape(s, [this](std::string_view chunk) { m_out.append(chunk); });
}

// plain must be true only for a text without quotes, backslashes and controls, since nothing is
// checked here. The tree's flags give that answer.
void JsonOut::escaped(std::string_view s, bool plain) {
    if (!plain) return escaped(s);
    m_out.push_back('"');
    m_out.append(s);
    m_out.push_back('"');
}

void JsonOut::string(std::string_view utf8) {
    item();
    escaped(utf8);
}

void JsonOut::ansiString(const std::string& ansi) {
    item();
    if (IsAscii(ansi))
        escaped(ansi);
    else
        escaped(AnsiToUtf8(ansi));
}

void JsonOut::integer(int64_t v) {
    item();
    // The longest 64-bit numbers, -9223372036854775808 and 18446744073709551615, take 20
    // characters, so to_chars cannot run out of room.
    char b[24];
    auto r = std::to_chars(b, b + sizeof b, v);
    m_out.append(b, r.ptr);
}

void JsonOut::unsignedInteger(uint64_t v) {
    item();
    char b[24];
    auto r = std::to_chars(b, b + sizeof b, v);
    m_out.append(b, r.ptr);
}

void JsonOut::boolean(bool v) {
    item();
    m_out.append(v ? "true" : "false");
}

void JsonOut::null() {
    item();
    m_out.append("null");
}

void JsonOut::number(double v) {
    item();
    // Json's own shortest form ("1.5", "100.0", "1e+20"); not finite: null.
    m_out.append(nlohmann::json(v).dump());
}

// Writes the node and all below it in the order of the tree, with the separators and indentation
// of the container open in this writer.
void JsonOut::tree(const JsonTree& t, uint32_t n) {
    using Kind = JsonTree::Kind;
    const JsonTree::Node& x = t.node(n);
    switch (x.kind) {
    case Kind::Null: null(); break;
    case Kind::Bool: boolean(x.b); break;
    case Kind::Int: integer(x.i); break;
    case Kind::Uint: unsignedInteger(x.u); break;
    case Kind::Double: number(x.d); break;
    case Kind::String:
        item();
        escaped(t.str(n), x.strPlain);
        break;
    case Kind::Array:
        beginArray();
        for (uint32_t c = t.first(n); c; c = t.after(n, c)) tree(t, c);
        endArray();
        break;
    case Kind::Object:
        beginObject();
        for (uint32_t c = t.first(n); c; c = t.after(n, c)) {
            // The steps of key(), repeated here so that the flag kept with the name can spare the
            // search for escapes.
            item();
            escaped(t.key(c), t.node(c).keyPlain);
            m_out.append(m_pretty ? ": " : ":");
            m_afterKey = true;
            tree(t, c);
        }
        endObject();
        break;
    }
}

namespace {

// Members in name order (Json's own order).
bool KeyLess(std::string_view x, std::string_view y) {
    // Names mostly differ in their first byte.
    if (!x.empty() && !y.empty() && x[0] != y[0]) return static_cast<unsigned char>(x[0]) < static_cast<unsigned char>(y[0]);
    // string_view compares bytes as unsigned, and the shortcut above casts for the same reason, so
    // both put 0xC3 after z.
    return x < y;
}

// The name order of the objects met last: objects of one shape (the fields of items of one
// kind) come again and again with the same names in the same order.
class ShapeOrders {
public:
    // Puts the members at [begin, end) in name order.
    void sort(const JsonTree& t, uint32_t* begin, uint32_t* end) {
        const auto n = static_cast<size_t>(end - begin);
        // Members that are already in order leave here without touching the stored shapes.
        bool sorted = true;
        for (size_t i = 1; i < n && sorted; ++i) sorted = KeyLess(t.key(begin[i - 1]), t.key(begin[i]));
        if (sorted) return;
        for (Shape& s : m_shapes)
            if (s.same(t, begin, n)) {
                m_scratch.assign(begin, end);
                // order holds old places: for the names b, c, a it is 2, 0, 1, so the first place
                // gets the third member. The copy in m_scratch is needed because begin is
                // overwritten on the way.
                for (size_t i = 0; i < n; ++i) begin[i] = m_scratch[s.order[i]];
                return;
            }
        // No stored shape fits, so the slots are replaced in turn and the ninth new shape takes
        // the place of the first.
        Shape& s = m_shapes[m_next];
        m_next = (m_next + 1) % kShapes;
        s.names.clear();
        s.ends.clear();
        for (size_t i = 0; i < n; ++i) {
            s.names.append(t.key(begin[i]));
            s.ends.push_back(static_cast<uint32_t>(s.names.size()));
        }
        s.order.resize(n);
        for (uint32_t i = 0; i < n; ++i) s.order[i] = i;
        std::sort(s.order.begin(), s.order.end(), [&](uint32_t a, uint32_t b) { return KeyLess(t.key(begin[a]), t.key(begin[b])); });
        m_scratch.assign(begin, end);
        for (size_t i = 0; i < n; ++i) begin[i] = m_scratch[s.order[i]];
    }

private:
    struct Shape {
        std::string names;           // the names in the order met
        std::vector<uint32_t> ends;  // where each one ends
        std::vector<uint32_t> order; // the places of the names in name order
        // Compares each name with its own slice, so that "ab", "c" and "a", "bc" differ although
        // they join to the same text.
        bool same(const JsonTree& t, const uint32_t* members, size_t n) const {
            if (ends.size() != n) return false;
            uint32_t from = 0;
            for (size_t i = 0; i < n; ++i) {
                if (t.key(members[i]) != std::string_view(names).substr(from, ends[i] - from)) return false;
                from = ends[i];
            }
            return true;
        }
    };
    static constexpr size_t kShapes = 8;
    Shape m_shapes[kShapes];
    size_t m_next = 0;
    std::vector<uint32_t> m_scratch;
};

// Feeds the hash the quoted and escaped form that the writer would put out.
void HashText(std::string_view s, bool plain, Fnv& hash) {
    if (!plain) return Escape(s, hash);
    hash("\"");
    hash(s);
    hash("\"");
}

// The scratch of a sorted walk: the members of the open objects, and the name orders met.
struct SortScratch {
    std::vector<uint32_t> order;  // the members of the open objects, in name order
    ShapeOrders shapes;
};

// Hashes the compact JSON text of the node with the members of each object in name order, without
// building that text. Objects that differ only in member order therefore give the same hash. skipA
// and skipB are node indices; they leave out members at any depth, but not array elements.
void HashSorted(const JsonTree& t, uint32_t n, uint32_t skipA, uint32_t skipB, Fnv& hash, SortScratch& s) {
    std::vector<uint32_t>& order = s.order;
    using Kind = JsonTree::Kind;
    const JsonTree::Node& x = t.node(n);
    char b[24];
    switch (x.kind) {
    case Kind::Null: hash("null"); return;
    case Kind::Bool: hash(x.b ? "true" : "false"); return;
    case Kind::Int: hash(std::string_view(b, static_cast<size_t>(std::to_chars(b, b + sizeof b, x.i).ptr - b))); return;
    case Kind::Uint: hash(std::string_view(b, static_cast<size_t>(std::to_chars(b, b + sizeof b, x.u).ptr - b))); return;
    case Kind::Double: hash(nlohmann::json(x.d).dump()); return;
    case Kind::String: return HashText(t.str(n), x.strPlain, hash);
    case Kind::Array:
        hash("[");
        for (uint32_t c = t.first(n); c; c = t.after(n, c)) {
            // The first child is stored right behind its container, so any other index needs a
            // comma.
            if (c != n + 1) hash(",");
            HashSorted(t, c, skipA, skipB, hash, s);
        }
        hash("]");
        return;
    case Kind::Object: {
        // order serves as one stack for all open objects: the members of this one lie from base
        // up, nested objects put theirs above, and each cuts its part off again. Places are kept
        // as indices because a nested push may move the storage.
        const size_t base = order.size();
        for (uint32_t c = t.first(n); c; c = t.after(n, c))
            if (c != skipA && c != skipB) order.push_back(c);
        s.shapes.sort(t, order.data() + base, order.data() + order.size());
        hash("{");
        // end is fixed before the recursion, while the top of the stack is still this object's
        // last member.
        for (size_t i = base, end = order.size(); i < end; ++i) {
            if (i != base) hash(",");
            HashText(t.key(order[i]), t.node(order[i]).keyPlain, hash);
            hash(":");
            HashSorted(t, order[i], skipA, skipB, hash, s);
        }
        hash("}");
        order.resize(base);
        return;
    }
    }
}

}  // namespace

std::string DigestText(uint64_t h, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Digits are filled from the right over zeros, so the text has 16 characters in all cases:
    // 0xAB gives 00000000000000ab.
    std::string text(16, '0');
    for (int i = 15; i >= 0; --i, h >>= 4) text[static_cast<size_t>(i)] = digits[h & 15];
    return text;
}

uint64_t SortedTreeFnv(const JsonTree& t, uint32_t n, uint32_t skipA, uint32_t skipB) {
    // One scratch for each thread, so that walks on several threads do not meet and the shapes
    // found stay useful for the next call. The list is cleared below because a walk that threw may
    // have left entries in it.
    static thread_local SortScratch scratch;
    Fnv hash;
    scratch.order.clear();
    HashSorted(t, n, skipA, skipB, hash, scratch);
    return hash.h;
}

// Makes a writer for a part of the container now open, of which skipped items are written
// elsewhere. The copied counts give it the right indentation, and the added ones decide on its
// first comma: after 500 items it starts with one, after 0 it does not. A container must be open.
JsonOut JsonOut::chunkOf(size_t skipped) const {
    JsonOut chunk(m_pretty);
    chunk.m_counts = m_counts;
    chunk.m_counts.back() += static_cast<uint32_t>(skipped);
    return chunk;
}

// The chunk's count already includes the items before it, so it replaces the count here instead of
// being added. Chunks must therefore be appended in their order.
void JsonOut::append(const JsonOut& chunk) {
    m_out.append(chunk.m_out);
    m_counts.back() = chunk.m_counts.back();
    maybeFlush();
}

// ---- chunks -----------------------------------------------------------------------

unsigned ChunkThreads(size_t units, size_t minUnits) {
    // hardware_concurrency may return 0 when the number is unknown, which counts as 1. With 8
    // cores, 5000 units and at least 1000 for each thread, the result is 5; it does not fall under
    // 1.
    const size_t machine = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::max<size_t>(1, std::min(machine, units / std::max<size_t>(1, minUnits))));
}

namespace {

// Helper threads kept for the life of the process, so that each keeps its heap: what one
// load allocates on them and the next reset frees is theirs to use again (threads started
// anew would each take a heap of their own). One run at a time: another waits its turn.
class ChunkHelpers {
public:
    static ChunkHelpers& get() {
        // Never destroyed: its threads wait until the process ends.
        static ChunkHelpers* helpers = new ChunkHelpers;
        return *helpers;
    }

    // Runs work on count helpers and own on this thread; false (nothing run) when none can
    // be started.
    bool run(size_t count, const std::function<void()>& work, const std::function<void()>& own) {
        // Held until the run is over, so work and own must not start another run: they would wait
        // for a lock that cannot come free.
        std::unique_lock<std::mutex> busy(m_busy);
        {
            std::unique_lock<std::mutex> lock(m_lock);
            try {
                // Threads are started only up to the largest count asked so far, and later runs
                // use them again. If the system refuses more, the run goes on with those there
                // are.
                while (m_threads < count) {
                    std::thread(&ChunkHelpers::serve, this, m_threads).detach();
                    ++m_threads;
                }
            } catch (const std::system_error&) {
                if (m_threads == 0) return false;
                count = m_threads;
            }
            // The helpers get a pointer to the caller's function, not a copy. It stays valid
            // because run does not return before m_left is 0; for the same reason own must not
            // throw.
            m_work = &work;
            m_wanted = count;
            m_left = count;
            // The new round number is what wakes a helper, so it is set together with the work
            // under the lock.
            ++m_round;
        }
        m_start.notify_all();
        own();
        std::unique_lock<std::mutex> lock(m_lock);
        m_done.wait(lock, [&] { return m_left == 0; });
        m_work = nullptr;
        return true;
    }

private:
    std::mutex m_busy;  // held for a whole run
    // Guards the fields below; it is not held while work runs.
    std::mutex m_lock;
    std::condition_variable m_start, m_done;
    size_t m_threads = 0;
    const std::function<void()>* m_work = nullptr;
    size_t m_wanted = 0;
    size_t m_left = 0;
    uint64_t m_round = 0;

    void serve(size_t index) {
        // A thread started by run waits for the lock that run holds. By the time it gets it,
        // m_round is at least 1, so it joins the round it was started for.
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            m_start.wait(lock, [&] { return m_round != seen; });
            seen = m_round;
            // Helpers beyond the number wanted sit this round out. They have noted it as seen and
            // so go back to waiting.
            if (index >= m_wanted) continue;
            const std::function<void()>* work = m_work;
            lock.unlock();
            (*work)();
            lock.lock();
            // Only one run can be waiting here, as m_busy admits one at a time, so one
            // notification is enough.
            if (--m_left == 0) m_done.notify_one();
        }
    }
};

}  // namespace

// Runs chunk for 0 to n - 1 on up to threads threads, this one included, and returns when all are
// finished. What a chunk throws is kept in its place of the result and does not stop the others.
// done is called on this thread in rising order, also for a chunk that threw.
std::vector<std::exception_ptr> RunChunks(size_t n, unsigned threads, const std::function<void(size_t)>& chunk,
                                          const std::function<void(size_t)>& done) {
    std::vector<std::exception_ptr> errors(n);
    std::unique_ptr<std::atomic<bool>[]> finished(new std::atomic<bool>[n]);
    for (size_t i = 0; i < n; ++i) finished[i] = false;
    std::mutex lock;
    std::condition_variable ready;
    std::atomic<size_t> next{0};
    auto one = [&](size_t i) {
        try {
            chunk(i);
        } catch (...) {
            errors[i] = std::current_exception();
        }
        {
            // The flag is set under the lock so that the waiting thread cannot miss the
            // notification between its test and its sleep.
            std::lock_guard<std::mutex> g(lock);
            finished[i] = true;
        }
        ready.notify_all();
    };
    const std::function<void()> run = [&] {
        // fetch_add hands out each index once. It may pass n by one step for each thread, which
        // the comparison absorbs.
        for (size_t i; (i = next.fetch_add(1)) < n;) one(i);
    };
    // This thread also hands the chunks to done in order, as they are finished.
    std::exception_ptr doneError;
    const std::function<void()> own = [&] {
        for (size_t k = 0; k < n;) {
            // Three cases: chunk k is ready and is handed on; or it is not, and this thread works
            // on a chunk nobody has taken; or none is left, and it waits for the helper that has
            // k.
            if (finished[k]) {
                // After done has thrown it is not called again, but the loop goes on, since the
                // helpers still use the locals of this function.
                if (done && !doneError) {
                    try {
                        done(k);
                    } catch (...) {
                        doneError = std::current_exception();
                    }
                }
                ++k;
            } else if (const size_t i = next.fetch_add(1); i < n) {
                one(i);
            } else {
                std::unique_lock<std::mutex> g(lock);
                ready.wait(g, [&] { return finished[k].load(); });
            }
        }
    };
    // This thread counts as one of them: 4 threads and 3 chunks need 2 helpers. No chunks or one
    // chunk need none.
    const size_t more = std::min<size_t>(threads, n) > 1 ? std::min<size_t>(threads, n) - 1 : 0;
    // With no helpers wanted, or none to be had from the pool, own does the work on this thread,
    // along with whatever threads can be started here.
    if (more == 0 || !ChunkHelpers::get().run(more, run, own)) {
        std::vector<std::thread> helpers;
        try {
            for (size_t t = 0; t < more; ++t) helpers.emplace_back(run);
        } catch (const std::system_error&) {
            // No more threads to be had: the ones started and this one do the work.
        }
        own();
        for (std::thread& t : helpers) t.join();
    }
    // Thrown only now, when all helpers have finished with the shared locals.
    if (doneError) std::rethrow_exception(doneError);
    return errors;
}

std::vector<std::pair<size_t, size_t>> ChunkRanges(size_t units, unsigned threads) {
    // About four ranges for each thread, so one that is through early can take another. 10 units
    // on 2 threads make 8 ranges with bounds 0, 1, 2, 3, 5, 6, 7, 8, 10: no gaps and no overlaps.
    // With 0 units the loop does not run, so nothing is divided by 0.
    const size_t count = std::min<size_t>(units, threads > 1 ? size_t{4} * threads : 1);
    std::vector<std::pair<size_t, size_t>> ranges;
    for (size_t k = 0; k < count; ++k) ranges.emplace_back(units * k / count, units * (k + 1) / count);
    return ranges;
}

// Writes count items into the container open in out, on several threads when there are enough.
// write must put one item for each unit of its range and must bear being called on several threads
// at once.
void WriteInChunks(JsonOut& out, size_t count, const std::function<void(JsonOut&, size_t, size_t)>& write) {
    const unsigned threads = ChunkThreads(count, kUnitsPerThread);
    if (threads <= 1) {
        write(out, 0, count);
        return;
    }
    const auto ranges = ChunkRanges(count, threads);
    std::vector<JsonOut> texts;
    for (const auto& r : ranges) {
        // Room taken here for more than a chunk mostly needs (what is not written is never
        // touched), so that the helpers' heaps keep nothing of it.
        texts.push_back(out.chunkOf(r.first));
        texts.back().reserve((r.second - r.first) * kChunkBytesPerUnit);
    }
    const auto errors =
        RunChunks(ranges.size(), threads, [&](size_t k) { write(texts[k], ranges[k].first, ranges[k].second); });
    // In order, so the error thrown is that of the first chunk that failed; the chunks before it
    // are already in out.
    for (size_t k = 0; k < ranges.size(); ++k) {
        if (errors[k]) std::rethrow_exception(errors[k]);
        out.append(texts[k]);
        // Gives the chunk's memory back as soon as its text is copied.
        texts[k] = JsonOut();
    }
}

// Without a file the text stays in the buffer and the result is true. The buffer is emptied after
// a failed write too, so the caller has to keep the result.
bool JsonOut::flush() {
    if (!m_file || m_out.empty()) return true;
    const bool ok = std::fwrite(m_out.data(), 1, m_out.size(), m_file) == m_out.size();
    m_out.clear();
    return ok;
}

void JsonOut::maybeFlush() {
    // flush() stands first so that it runs even after an earlier failure; m_ok stays false once it
    // has become so.
    if (m_file && m_out.size() >= kChunk) m_ok = flush() && m_ok;
}

// ---- files ------------------------------------------------------------------------

namespace {

// Whether the whole file is one well-formed document.
bool WellFormed(const std::filesystem::path& file) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return false;
    bool ok = true;
    try {
        JsonIn in(f);
        // The result is not used: any kind of value may be the document here, and the call is
        // needed for the byte-order mark.
        in.beginDocument();
        in.skipValue();
        in.endDocument();
    } catch (const JsonSyntaxError&) {
        ok = false;
    }
    std::fclose(f);
    return ok;
}

// The message of a malformed file, as ReadJsonFile gives it.
[[noreturn]] void Malformed(const std::filesystem::path& file) {
    // Reads the file again for the sake of the exception. Should that reading succeed, the general
    // message below is thrown, so this function does not return.
    Json doc;
    ReadJsonFile(file, doc);
    throw WorldFileError(file.filename().string(), "not a well-formed JSON text");
}

}  // namespace

// Returns false when the file is not there, or when that cannot be found out, and throws for every
// other failure. read has to call beginDocument and endDocument itself, and must not keep views of
// the text, which is freed on return.
bool ReadJsonStream(const std::filesystem::path& file, const std::function<void(JsonIn&)>& read) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return false;
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) throw WorldFileError(file.filename().string(), "cannot be opened");
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{f};
    // The whole text in memory, so that the large arrays can be split into chunks (read
    // into a buffer that is not cleared first; more is read if the file grew).
    std::error_code sizeEc;
    const auto fileSize = std::filesystem::file_size(file, sizeEc);
    // The extra byte lets the last fread find the end without a larger buffer: a file of 100 bytes
    // fills 100 of 101, and the next read returns 0.
    size_t capacity = sizeEc ? size_t{1} << 16 : static_cast<size_t>(fileSize) + 1;
    std::unique_ptr<char[]> buffer(new char[capacity]);
    size_t have = 0;
    for (size_t n; (n = std::fread(buffer.get() + have, 1, capacity - have, f)) > 0;) {
        have += n;
        // The buffer grows as soon as it is full. Otherwise the next fread would ask for 0 bytes
        // and its 0 would look like the end.
        if (have < capacity) continue;
        std::unique_ptr<char[]> larger(new char[2 * capacity]);
        std::memcpy(larger.get(), buffer.get(), have);
        buffer = std::move(larger);
        capacity *= 2;
    }
    const std::string_view text(buffer.get(), have);
    try {
        JsonIn in(text);
        read(in);
    } catch (const JsonSyntaxError&) {
        Malformed(file);
    } catch (const WorldFileError&) {
        // What a well-formed file holds is judged only once the whole text is known good.
        if (!WellFormed(file)) Malformed(file);
        throw;
    }
    return true;
}

// The old file stays as it was until the new text is complete, and is then replaced by the rename.
void WriteJsonStream(const std::filesystem::path& file, const std::function<void(JsonOut&)>& write) {
    WriteJsonStreamBeside(file, write);
    CommitJsonStream(file);
}

namespace {

std::filesystem::path Beside(const std::filesystem::path& file) {
    std::filesystem::path tmp = file;
    tmp += ".tmp";
    return tmp;
}

}  // namespace

// Needs the finished temporary file of WriteJsonStreamBeside and replaces a file that is there. A
// failure is thrown as a filesystem error, not as a WorldFileError.
void CommitJsonStream(const std::filesystem::path& file) { std::filesystem::rename(Beside(file), file); }

// Errors are dropped, so it may be called when there is no temporary file.
void DiscardJsonStream(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::remove(Beside(file), ec);
}

void WriteJsonStreamBeside(const std::filesystem::path& file, const std::function<void(JsonOut&)>& write) {
    // Must be the name that Beside gives, as world.json and world.json.tmp, or the commit would
    // not find it. It lies in the same directory, so the rename does not have to cross file
    // systems.
    std::filesystem::path tmp = file;
    tmp += ".tmp";
    const std::string name = file.filename().string();
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) throw WorldFileError(name, "cannot be written");
    bool ok = false;
    try {
        JsonOut out;
        out.sinkTo(f);
        write(out);
        out.newline();
        // flush() reports on the last write alone, so ok() is asked as well for the ones made
        // while writing.
        ok = out.flush() && out.ok();
    } catch (...) {
        std::fclose(f);
        std::error_code ec;
        std::filesystem::remove(tmp, ec);
        throw;
    }
    // fclose can be the first to report a full disk, as it writes what is still buffered. It
    // stands before ok so that the file is closed in any case.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::error_code ec;
        std::filesystem::remove(tmp, ec);
        throw WorldFileError(name, "cannot be written");
    }
}

// ---- TreeField --------------------------------------------------------------------

TreeField::TreeField(const JsonTree& tree, uint32_t node, const std::string& file, std::string path)
    : m_tree(&tree), m_node(node), m_file(&file), m_path(std::move(path)) {}

// A child keeps a pointer to its parent and no path of its own. The parent must therefore live as
// long as path() or fail() may be called on the child; a child of a temporary must not be stored.
TreeField::TreeField(const TreeField& parent, uint32_t node, std::string_view key, size_t index, bool isIndex)
    : m_tree(parent.m_tree), m_node(node), m_file(parent.m_file), m_parent(&parent), m_key(key), m_index(index),
      m_isIndex(isIndex) {}

// Built only when it is asked for, from the root down: databases, then databases[0], then
// databases[0].id. The root's own path comes first if it has one.
std::string TreeField::path() const {
    if (!m_parent) return m_path;
    std::string p = m_parent->path();
    if (m_isIndex) return p + "[" + std::to_string(m_index) + "]";
    return p.empty() ? std::string(m_key) : p + "." + std::string(m_key);
}

void TreeField::fail(const std::string& what) const {
    const std::string p = path();
    throw WorldFileError(*m_file, p.empty() ? what : p + ": " + what);
}

const char* TreeField::typeName() const {
    switch (kind()) {
    case JsonTree::Kind::Null: return "null";
    case JsonTree::Kind::Object: return "an object";
    case JsonTree::Kind::Array: return "an array";
    case JsonTree::Kind::String: return "a string";
    case JsonTree::Kind::Bool: return "true or false";
    case JsonTree::Kind::Int:
    case JsonTree::Kind::Uint: return "a whole number";
    case JsonTree::Kind::Double: return "a number with a fraction or exponent";
    }
    return "a value of another kind";
}

void TreeField::object() const {
    if (!isObject()) fail(std::string("expected an object, not ") + typeName());
}

void TreeField::object(std::initializer_list<std::string_view> keys) const {
    object();
    // Stops at the first member, in the order of the tree, whose name is not in keys, and lists
    // the names allowed.
    for (uint32_t c = m_tree->first(m_node); c; c = m_tree->after(m_node, c)) {
        const std::string_view k = m_tree->key(c);
        bool known = false;
        for (std::string_view name : keys) known = known || k == name;
        if (known) continue;
        std::string list;
        for (std::string_view name : keys) (list += list.empty() ? "" : ", ") += name;
        fail("unknown field \"" + std::string(k) + "\" (known: " + list + ")");
    }
}

uint32_t TreeField::find(std::string_view key) const {
    object();
    return m_tree->member(m_node, key);
}

bool TreeField::has(std::string_view key) const { return find(key) != 0; }

TreeField TreeField::at(std::string_view key) const {
    const uint32_t c = find(key);
    if (!c) fail("missing \"" + std::string(key) + "\"");
    // Passes the tree's own copy of the name, so that the field does not depend on how long the
    // caller's key lives.
    return TreeField(*this, c, m_tree->key(c), 0, false);
}

size_t TreeField::array(size_t max) const {
    if (kind() != JsonTree::Kind::Array) fail(std::string("expected an array, not ") + typeName());
    // The count was kept while the tree was built, so nothing is walked here.
    const size_t n = m_tree->node(m_node).count;
    if (n > max) fail("more than " + std::to_string(max) + " entries");
    return n;
}

// Elements are linked, not indexed, so the place reached last is remembered: after [5], [6] takes
// one step, while [4] starts again at the front. This writes to the field although the method is
// const, so one field must not be indexed by several threads at once. The kind is not tested here;
// array() does that.
TreeField TreeField::operator[](size_t i) const {
    uint32_t c = 0;
    size_t k = 0;
    if (m_lastNode && i >= m_lastIndex) {
        c = m_lastNode;
        k = m_lastIndex;
    } else {
        c = m_tree->first(m_node);
    }
    for (; c && k < i; ++k) c = m_tree->after(m_node, c);
    // A wrong index is the caller's mistake and not the file's, hence an exception of another
    // type.
    if (!c) throw std::out_of_range("array index out of range");
    m_lastNode = c;
    m_lastIndex = i;
    return TreeField(*this, c, {}, i, true);
}

std::string TreeField::text() const {
    if (!isString()) fail(std::string("expected a string, not ") + typeName());
    return std::string(m_tree->str(m_node));
}

// The view points into the tree's text and holds as long as that is neither freed nor added to.
std::string_view TreeField::str() const {
    if (!isString()) fail(std::string("expected a string, not ") + typeName());
    return m_tree->str(m_node);
}

std::string TreeField::ansi() const {
    if (!isString()) fail(std::string("expected a string, not ") + typeName());
    return AnsiOfUtf8(m_tree->str(m_node));
}

bool TreeField::boolean() const {
    if (kind() != JsonTree::Kind::Bool) fail(std::string("expected true or false, not ") + typeName());
    return m_tree->node(m_node).b;
}

int64_t TreeField::integer(int64_t lo, int64_t hi) const {
    const JsonTree::Node& x = m_tree->node(m_node);
    const std::string range = " from " + std::to_string(lo) + " to " + std::to_string(hi);
    // A Double is refused even when its value is whole, as 5.0 or 1e3.
    if (x.kind != JsonTree::Kind::Int && x.kind != JsonTree::Kind::Uint)
        fail("expected a whole number" + range + ", not " + typeName());
    if (x.kind == JsonTree::Kind::Uint) {
        const uint64_t u = x.u;
        // A negative hi is tested first because the cast would turn it into a huge bound. Once u
        // is at most hi it fits int64_t, and only then can it be compared with lo.
        if (hi < 0 || u > static_cast<uint64_t>(hi) || static_cast<int64_t>(u) < lo)
            fail("out of range: " + std::to_string(u) + " is not" + range);
        return static_cast<int64_t>(u);
    }
    if (x.i < lo || x.i > hi) fail("out of range: " + std::to_string(x.i) + " is not" + range);
    return x.i;
}

uint64_t TreeField::unsignedInteger(uint64_t hi) const {
    const JsonTree::Node& x = m_tree->node(m_node);
    const std::string range = " from 0 to " + std::to_string(hi);
    if (x.kind != JsonTree::Kind::Int && x.kind != JsonTree::Kind::Uint)
        fail("expected a whole number" + range + ", not " + typeName());
    // The reader gives this kind to whole numbers written with a minus sign, so it is refused
    // without looking at hi.
    if (x.kind == JsonTree::Kind::Int) fail("out of range: " + std::to_string(x.i) + " is not" + range);
    if (x.u > hi) fail("out of range: " + std::to_string(x.u) + " is not" + range);
    return x.u;
}

// Accepts all three number kinds. Whole numbers beyond 2^53 may be rounded by the conversion.
double TreeField::number() const {
    const JsonTree::Node& x = m_tree->node(m_node);
    double d = 0;
    switch (x.kind) {
    case JsonTree::Kind::Int: d = static_cast<double>(x.i); break;
    case JsonTree::Kind::Uint: d = static_cast<double>(x.u); break;
    case JsonTree::Kind::Double: d = x.d; break;
    default: fail(std::string("expected a number, not ") + typeName());
    }
    // The reader has already refused numbers that overflow, so this matters for nodes filled in
    // another way.
    if (!std::isfinite(d)) fail("expected a finite number");
    return d;
}

// The default stands in for an absent member only. One that is there as null fails, as null is not
// a string.
std::string TreeField::text(std::string_view key, const std::string& def) const {
    return has(key) ? at(key).text() : def;
}

std::string TreeField::ansi(std::string_view key, const std::string& def) const {
    return has(key) ? at(key).ansi() : def;
}

bool TreeField::boolean(std::string_view key, bool def) const { return has(key) ? at(key).boolean() : def; }

// lo and hi apply to the value in the file; def is returned untested and may lie outside them, for
// instance to mark absence.
int64_t TreeField::integer(std::string_view key, int64_t lo, int64_t hi, int64_t def) const {
    return has(key) ? at(key).integer(lo, hi) : def;
}

}  // namespace sim
