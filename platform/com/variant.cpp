/*
 * Copies, clears and converts VARIANT values, and translates between DATE numbers and calendar
 * times. A type change first looks through a reference to get a borrowed view, then Convert picks
 * a route: a plain copy, an object's default property, text, or a numeric Value that StoreNumber
 * checks against the target's range. Results that own something are built in a local VARIANT, and
 * the destination is cleared only once the result exists, so a failed call leaves the destination
 * as it was. Text is read and written in fixed forms that ignore the locale. No changeable state
 * is shared between calls.
 */
#include "platform/com/variant.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "platform/com/dispatch.h"
#include "platform/com/safearray.h"
#include "platform/win/CivilDate.h"

namespace {

// ---- type checks ----------------------------------------------------------

constexpr uint32_t Bit(VARTYPE vt) { return 1u << vt; }

// The scalar types, one bit each (all of them are below 32).
constexpr uint32_t kScalarTypes = Bit(VT_I2) | Bit(VT_I4) | Bit(VT_R4) | Bit(VT_R8) | Bit(VT_CY) | Bit(VT_DATE) |
                                  Bit(VT_BSTR) | Bit(VT_DISPATCH) | Bit(VT_ERROR) | Bit(VT_BOOL) | Bit(VT_UNKNOWN) |
                                  Bit(VT_I1) | Bit(VT_UI1) | Bit(VT_UI2) | Bit(VT_UI4) | Bit(VT_I8) | Bit(VT_UI8) |
                                  Bit(VT_INT) | Bit(VT_UINT);
// The by-value types that own nothing: clearing one only empties it.
constexpr uint32_t kPlainTypes =
    (kScalarTypes & ~(Bit(VT_BSTR) | Bit(VT_DISPATCH) | Bit(VT_UNKNOWN))) | Bit(VT_EMPTY) | Bit(VT_NULL);

// The comparison with 32 has to come first: shifting a 32-bit one by 32 or more is undefined, and
// a code carrying VT_ARRAY or VT_BYREF is far above that.
bool IsScalarType(VARTYPE base) { return base < 32 && (kScalarTypes & Bit(base)) != 0; }
// Codes with VT_ARRAY or VT_BYREF fail the size test, so they are never plain and always take the
// longer path through VariantClear and VariantCopy.
bool IsPlain(VARTYPE vt) { return vt < 32 && (kPlainTypes & Bit(vt)) != 0; }

// Whether a VARIANT may hold this type code.
bool IsValidVariantType(VARTYPE vt) {
    VARTYPE base = vt & VT_TYPEMASK;
    VARTYPE flags = vt & ~VT_TYPEMASK;
    // Only the array and by-reference flags may accompany a base type; any other high bit makes
    // the code invalid.
    if (flags & ~(VT_ARRAY | VT_BYREF)) return false;
    if (base == VT_EMPTY || base == VT_NULL) return flags == 0;
    // A VARIANT cannot directly hold another VARIANT, so this base is valid only as an array
    // element type or behind a reference.
    if (base == VT_VARIANT) return flags != 0;
    return IsScalarType(base);
}

// ---- dates ------------------------------------------------------------------

constexpr int64_t kEpochDays = civil::kOleDateEpoch;    // day 0 of DATE
constexpr double kDateMin = -657434.0;                  // 0100-01-01
constexpr double kDateMax = 2958465.0;                  // 9999-12-31

// Checks every part before computing, so *out is written only on success. The time moves a DATE
// away from zero on both sides of the epoch: 06:00 on day 1 is 1.25, and 06:00 on day -1 is -1.25,
// not -0.75.
bool DateFromParts(int y, int mo, int d, int h, int mi, int s, DATE* out) {
    if (y < 100 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > civil::DaysInMonth(y, mo)) return false;
    if (h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) return false;
    int64_t days = civil::DaysFromDate(y, mo, d) - kEpochDays;
    double time = (h * 3600 + mi * 60 + s) / 86400.0;
    *out = days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
    return true;
}

// Splits a DATE into its day (relative to 1899-12-30) and second of the day, rounded to
// the nearest second. The fraction of a negative DATE counts forward from its day.
bool SplitDate(DATE value, int64_t* day, int64_t* second) {
    // Written as a negated range test so that NaN fails too. The extra day at each end admits
    // times within the first and last day, such as -657434.75 for 18:00 on the first. Rounding may
    // still step past the last day, which is why callers check the year again.
    if (!(value > kDateMin - 1.0 && value < kDateMax + 1.0)) return false;
    double whole = std::trunc(value);
    // Turns the DATE into a count of days that runs evenly through zero. For -1.25 the whole part
    // is -1 and the result is -2 + 1.25 = -0.75, which is six hours after the start of day -1.
    double linear = value >= 0 ? value : 2 * whole - value;
    int64_t total = std::llround(linear * 86400.0);
    int64_t dd = total / 86400, ss = total % 86400;
    // Division truncates toward zero, so a negative total needs a borrow. With -0.75 the total is
    // -64800, giving day 0 and second -64800, which becomes day -1 and second 21600, or 06:00.
    if (ss < 0) {
        ss += 86400;
        --dd;
    }
    *day = dd;
    *second = ss;
    return true;
}

// ---- values during a conversion ---------------------------------------------

struct Value {
    // The kind decides which field is meaningful: i for kInt, i in ten-thousandths for kCy, u for
    // kUInt and d for kReal. Readers must switch on it, because the other fields may be left at
    // zero.
    enum Kind { kEmpty, kInt, kUInt, kReal, kCy } kind = kEmpty;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
};

double RoundHalfEven(double d) {
    double f = std::floor(d);
    double diff = d - f;
    if (diff > 0.5) return f + 1;
    if (diff < 0.5) return f;
    return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

// Rounds ten-thousandths to whole units with ties to even, using integers only so that large
// amounts lose no digits. 25000 (2.5) gives 2, 35000 gives 4 and -35000 gives -4. The remainder
// has the sign of c, so at most one adjustment applies.
int64_t CyToInteger(int64_t c) {
    int64_t q = c / 10000, r = c % 10000;
    if (r > 5000 || (r == 5000 && (q & 1))) ++q;
    if (r < -5000 || (r == -5000 && (q & 1))) --q;
    return q;
}

double ToReal(const Value& v) {
    switch (v.kind) {
        case Value::kInt: return static_cast<double>(v.i);
        case Value::kUInt: return static_cast<double>(v.u);
        case Value::kReal: return v.d;
        case Value::kCy: return static_cast<double>(v.i) / 10000.0;
        default: return 0;
    }
}

bool IsNonZero(const Value& v) {
    switch (v.kind) {
        case Value::kInt: case Value::kCy: return v.i != 0;
        case Value::kUInt: return v.u != 0;
        case Value::kReal: return v.d != 0;
        default: return false;
    }
}

// The value as an integer in [lo, hi] (hi as unsigned for the 64-bit unsigned type).
HRESULT ToInteger(const Value& v, int64_t lo, uint64_t hi, int64_t* outSigned, uint64_t* outUnsigned) {
    // Sign and magnitude are kept apart so that one comparison scheme covers both the full signed
    // and the full unsigned 64-bit range. Both outputs are set on success and neither on failure.
    bool negative = false;
    uint64_t magnitude = 0;
    switch (v.kind) {
        case Value::kEmpty: break;
        case Value::kInt:
        case Value::kCy: {
            int64_t x = v.kind == Value::kCy ? CyToInteger(v.i) : v.i;
            negative = x < 0;
            // Negating in unsigned arithmetic is defined even for the smallest int64_t, whose
            // magnitude of 2^63 does not fit the signed type.
            magnitude = negative ? 0 - static_cast<uint64_t>(x) : static_cast<uint64_t>(x);
            break;
        }
        case Value::kUInt: magnitude = v.u; break;
        case Value::kReal: {
            if (std::isnan(v.d)) return DISP_E_OVERFLOW;
            double r = RoundHalfEven(v.d);
            // The limits are tested after rounding and before the cast, because casting a double
            // outside the integer's range is undefined. They are exactly 2^64 and -2^63, both of
            // which a double holds precisely.
            if (r >= 18446744073709551616.0 || r < -9223372036854775808.0) return DISP_E_OVERFLOW;
            negative = r < 0;
            magnitude = static_cast<uint64_t>(negative ? -r : r);
            break;
        }
    }
    if (negative) {
        // For lo = -128 the limit is 128, so -128 passes and -129 overflows. For an unsigned
        // target lo is 0 and every negative value that survives rounding overflows, while -0.4 has
        // already become 0.
        uint64_t limit = lo < 0 ? 0 - static_cast<uint64_t>(lo) : 0;
        if (magnitude > limit) return DISP_E_OVERFLOW;
        *outSigned = magnitude == 0 ? 0 : static_cast<int64_t>(0 - magnitude);
        *outUnsigned = static_cast<uint64_t>(*outSigned);
    } else {
        if (magnitude > hi) return DISP_E_OVERFLOW;
        *outUnsigned = magnitude;
        *outSigned = static_cast<int64_t>(magnitude);
    }
    return S_OK;
}

HRESULT ToCurrency(const Value& v, int64_t* out) {
    // The largest whole amount that can be multiplied by 10000 without overflowing,
    // 922337203685477. The integer cases compare with it before multiplying.
    constexpr int64_t kMaxUnits = std::numeric_limits<int64_t>::max() / 10000;
    switch (v.kind) {
        case Value::kEmpty: *out = 0; return S_OK;
        case Value::kCy: *out = v.i; return S_OK;
        case Value::kInt:
            if (v.i > kMaxUnits || v.i < -kMaxUnits) return DISP_E_OVERFLOW;
            *out = v.i * 10000;
            return S_OK;
        case Value::kUInt:
            if (v.u > static_cast<uint64_t>(kMaxUnits)) return DISP_E_OVERFLOW;
            *out = static_cast<int64_t>(v.u) * 10000;
            return S_OK;
        case Value::kReal: {
            // Scales before rounding, so four decimals survive: 1.5 becomes 15000. The upper limit
            // below is 2^63 with >=, since the largest int64_t has no exact double.
            double r = RoundHalfEven(v.d * 10000.0);
            if (std::isnan(r) || r >= 9223372036854775808.0 || r < -9223372036854775808.0) return DISP_E_OVERFLOW;
            *out = static_cast<int64_t>(r);
            return S_OK;
        }
    }
    return DISP_E_TYPEMISMATCH;
}

// ---- text -------------------------------------------------------------------

std::string Trim(const std::string& s) {
    // Strips blanks and tabs only; other white space stays and makes the parsers reject the text.
    // Text made up of blanks ends with b equal to e and yields an empty string.
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// The text of a BSTR when it is plain ASCII; false otherwise.
bool AsciiText(BSTR text, std::string* out) {
    out->clear();
    UINT n = SysStringLen(text);
    for (UINT i = 0; i < n; ++i) {
        // An embedded NUL is refused along with non-ASCII characters, so text after a NUL cannot
        // be silently ignored. On failure *out may hold the part already copied.
        if (text[i] == 0 || text[i] >= 0x80) return false;
        *out += static_cast<char>(text[i]);
    }
    return true;
}

bool EqualsNoCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        // Folds only A to Z by hand, so the result does not depend on the C locale.
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// A number in the invariant form: [sign] digits [. digits] [e [sign] digits].
HRESULT ParseNumber(const std::string& raw, Value* out) {
    std::string s = Trim(raw);
    size_t p = 0;
    bool negative = false;
    // The sign is consumed here because from_chars accepts no leading plus; it is applied again
    // once the digits have been converted.
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
    size_t digitsStart = p;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p;
    size_t intDigits = p - digitsStart;
    size_t fracDigits = 0;
    bool integral = true;
    if (p < s.size() && s[p] == '.') {
        integral = false;
        ++p;
        size_t f = p;
        while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p;
        fracDigits = p - f;
    }
    // At least one digit is needed on either side of the point: \"5.\" and \".5\" are accepted,
    // while \".\" and a lone sign are not.
    if (intDigits + fracDigits == 0) return DISP_E_TYPEMISMATCH;
    bool negativeExponent = false;
    if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
        integral = false;
        ++p;
        if (p < s.size() && (s[p] == '+' || s[p] == '-')) negativeExponent = s[p++] == '-';
        size_t e = p;
        while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p;
        if (p == e) return DISP_E_TYPEMISMATCH;
    }
    if (p != s.size()) return DISP_E_TYPEMISMATCH;
    const char* first = s.data() + digitsStart;
    const char* last = s.data() + s.size();
    // Without a point or exponent the digits are read as an integer, keeping all 64 bits where a
    // double holds only 53. Values too large for this step fall through and are read as a double.
    if (integral) {
        uint64_t u = 0;
        auto r = std::from_chars(first, last, u);
        if (r.ec == std::errc() && r.ptr == last) {
            if (!negative) {
                // kUInt is used only above the signed maximum: 9223372036854775807 is kInt and
                // 9223372036854775808 is kUInt.
                out->kind = u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? Value::kInt : Value::kUInt;
                out->i = static_cast<int64_t>(u);
                out->u = u;
                return S_OK;
            }
            // A negative number may have a magnitude one larger than the signed maximum, so
            // -9223372036854775808 remains an exact integer.
            if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) {
                out->kind = Value::kInt;
                out->i = static_cast<int64_t>(0 - u);
                return S_OK;
            }
        }
    }
    double d = 0;
    auto r = std::from_chars(first, last, d, std::chars_format::general);
    // The library reports the same error for too large and too small, so the exponent's sign tells
    // them apart: 1e400 overflows, while 1e-400 becomes 0.
    if (r.ec == std::errc::result_out_of_range) {
        if (!negativeExponent) return DISP_E_OVERFLOW;
        d = 0;
    } else if (r.ec != std::errc() || r.ptr != last) {
        return DISP_E_TYPEMISMATCH;
    }
    out->kind = Value::kReal;
    out->d = negative ? -d : d;
    return S_OK;
}

// Reads at most maxDigits digits and leaves p after them, or unmoved when there are none. Further
// digits are left for the caller, which then fails on the separator or end it expects. The
// callers' limits of 2 and 4 also keep v from overflowing.
bool ReadInt(const std::string& s, size_t& p, int maxDigits, int* out) {
    size_t start = p;
    int v = 0;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9' && static_cast<int>(p - start) < maxDigits) v = v * 10 + (s[p++] - '0');
    if (p == start) return false;
    *out = v;
    return true;
}

void SkipBlanks(const std::string& s, size_t& p) {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) ++p;
}

// h:mm[:ss] [AM|PM]
bool ParseTime(const std::string& s, size_t& p, int* h, int* mi, int* sec) {
    *sec = 0;
    if (!ReadInt(s, p, 2, h) || p >= s.size() || s[p] != ':') return false;
    ++p;
    if (!ReadInt(s, p, 2, mi)) return false;
    if (p < s.size() && s[p] == ':') {
        ++p;
        if (!ReadInt(s, p, 2, sec)) return false;
    }
    // Looks ahead with a separate position, so blanks are consumed only when a marker follows.
    // Anything else stays at p, where ParseDate rejects it as trailing text.
    size_t q = p;
    SkipBlanks(s, q);
    if (q + 2 <= s.size()) {
        std::string marker = s.substr(q, 2);
        bool am = EqualsNoCase(marker, "AM"), pm = EqualsNoCase(marker, "PM");
        if (am || pm) {
            // With a marker the hour must be 1 to 12. 12 AM becomes 0, 12 PM stays 12 and 1 PM
            // becomes 13. Without a marker the hour is passed on as read, and DateFromParts does
            // the range check.
            if (*h < 1 || *h > 12) return false;
            if (am && *h == 12) *h = 0;
            if (pm && *h != 12) *h += 12;
            p = q + 2;
        }
    }
    return true;
}

// The invariant date forms: YYYY-MM-DD[( |T)time], M/D/YYYY[ time] (two-digit years:
// 00-29 are 2000-2029, 30-99 are 1930-1999) and a time alone.
HRESULT ParseDate(const std::string& raw, DATE* out) {
    std::string s = Trim(raw);
    size_t p = 0;
    // The defaults are day 0 of DATE, so a time alone yields just a fraction: \"6:00\" gives 0.25.
    int y = 1899, mo = 12, d = 30, h = 0, mi = 0, sec = 0;
    int first = 0;
    // Up to four digits followed by a dash or slash start a date. Otherwise, as in \"12:30\", the
    // position is reset and the whole text is read again as a time.
    if (ReadInt(s, p, 4, &first) && p < s.size() && (s[p] == '-' || s[p] == '/')) {
        // The trimmed text starts at position 0, so the position is also the number of digits
        // read.
        size_t firstDigits = p;
        char sep = s[p++];
        int second = 0, third = 0;
        // The second separator must match the first, so 2024-01/15 is refused.
        if (!ReadInt(s, p, 2, &second) || p >= s.size() || s[p] != sep) return DISP_E_TYPEMISMATCH;
        ++p;
        size_t thirdStart = p;
        if (!ReadInt(s, p, 4, &third)) return DISP_E_TYPEMISMATCH;
        if (sep == '-') {
            if (firstDigits != 4) return DISP_E_TYPEMISMATCH;
            y = first, mo = second, d = third;
        } else {
            if (firstDigits > 2) return DISP_E_TYPEMISMATCH;
            mo = first, d = second, y = third;
            // The test counts the digits written, not the value: 1/2/29 means 2029, while 1/2/0029
            // stays year 29 and is then refused by DateFromParts.
            if (p - thirdStart <= 2) y += y < 30 ? 2000 : 1900;
        }
        // Once a T or blank follows the date, a complete time is required; trailing blanks were
        // already trimmed, so a date with spaces after it still parses.
        if (p < s.size() && (s[p] == 'T' || s[p] == ' ' || s[p] == '\t')) {
            ++p;
            SkipBlanks(s, p);
            if (!ParseTime(s, p, &h, &mi, &sec)) return DISP_E_TYPEMISMATCH;
        }
    } else {
        p = 0;
        if (!ParseTime(s, p, &h, &mi, &sec)) return DISP_E_TYPEMISMATCH;
    }
    if (p != s.size()) return DISP_E_TYPEMISMATCH;
    return DateFromParts(y, mo, d, h, mi, sec, out) ? S_OK : DISP_E_TYPEMISMATCH;
}

std::string FormatInteger(int64_t v) { return std::to_string(v); }

std::string FormatReal(double v, int digits) {
    // Also catches negative zero, which would otherwise be written as \"-0\".
    if (v == 0) return "0";
    char buf[64];
    // Fifteen significant digits hide binary noise, so 0.1 + 0.2 is written 0.3. Large values
    // switch to an exponent: 1e14 is written out in full and 1e15 becomes 1E+15.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
    std::string s(buf, r.ptr);
    for (char& c : s)
        if (c == 'e') c = 'E';
    return s;
}

std::string FormatFloat(float v) {
    if (v == 0) return "0";
    char buf[64];
    // Seven significant digits suit a float's precision, so 0.1f is written 0.1 and not
    // 0.1000000015.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 7);
    std::string s(buf, r.ptr);
    for (char& c : s)
        if (c == 'e') c = 'E';
    return s;
}

std::string FormatCurrency(int64_t c) {
    bool negative = c < 0;
    // The sign is set aside first. Dividing the signed value would lose it for amounts between -1
    // and 0: -5000 must give -0.5. The unsigned negation also covers the smallest int64_t.
    uint64_t m = negative ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c);
    std::string s = std::to_string(m / 10000);
    unsigned frac = static_cast<unsigned>(m % 10000);
    // Trailing zeros are dropped: 12500 gives \"1\" and \".2500\", which becomes 1.25. As frac is
    // not zero, the trimming loop stops at a nonzero digit and never reaches the point.
    if (frac) {
        char f[8];
        std::snprintf(f, sizeof f, ".%04u", frac);
        std::string t(f);
        while (t.back() == '0') t.pop_back();
        s += t;
    }
    return negative ? "-" + s : s;
}

bool FormatDate(DATE value, std::string* out) {
    int64_t day = 0, sec = 0;
    if (!SplitDate(value, &day, &sec)) return false;
    const civil::Date date = civil::DateFromDays(day + kEpochDays);
    const int64_t y = date.year;
    const unsigned m = static_cast<unsigned>(date.month), d = static_cast<unsigned>(date.day);
    // Needed although SplitDate checked the range, because rounding up to the next second can
    // carry the last day into year 10000.
    if (y < 100 || y > 9999) return false;
    std::string s;
    // Day 0 stands for no date and second 0 for no time, so 0.75 gives \"6:00:00 PM\", 1.0 gives
    // \"12/31/1899\" and 1.5 gives both. For 0.0 the time is still written, as \"12:00:00 AM\", so
    // the text is never empty.
    if (day != 0) s = std::to_string(m) + "/" + std::to_string(d) + "/" + std::to_string(y);
    if (sec != 0 || day == 0) {
        int h = static_cast<int>(sec / 3600), mi = static_cast<int>(sec / 60 % 60), ss = static_cast<int>(sec % 60);
        char t[32];
        std::snprintf(t, sizeof t, "%d:%02d:%02d %s", h % 12 == 0 ? 12 : h % 12, mi, ss, h < 12 ? "AM" : "PM");
        if (!s.empty()) s += ' ';
        s += t;
    }
    *out = s;
    return true;
}

HRESULT MakeBstr(const std::string& ascii, VARIANT* out) {
    // Widening character by character is correct only because the callers pass ASCII. The new BSTR
    // belongs to *out.
    std::u16string w(ascii.begin(), ascii.end());
    BSTR b = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
    if (!b) return E_OUTOFMEMORY;
    out->vt = VT_BSTR;
    out->bstrVal = b;
    return S_OK;
}

// ---- by-reference values ----------------------------------------------------

// A shallow, non-owning view of the value that a by-reference VARIANT refers to.
HRESULT Deref(const VARIANT& src, VARIANT* view) {
    *view = src;
    // A by-value source is viewed as it is. The view shares strings, arrays and interfaces with
    // the source, so it must never be passed to VariantClear.
    if (!(src.vt & VT_BYREF)) return S_OK;
    if (!src.byref) return E_INVALIDARG;
    VARTYPE base = src.vt & ~VT_BYREF;
    view->vt = base;
    // Wipes the copied pointer, so a narrow value stored below is not left beside its remaining
    // bytes. The reads go through src, which is untouched.
    view->llVal = 0;
    if (base & VT_ARRAY) {
        view->parray = *src.pparray;
        return S_OK;
    }
    switch (base) {
        case VT_I1: view->cVal = *src.pcVal; break;
        case VT_UI1: view->bVal = *src.pbVal; break;
        case VT_I2: case VT_BOOL: view->iVal = *src.piVal; break;
        case VT_UI2: view->uiVal = *src.puiVal; break;
        case VT_I4: case VT_ERROR: view->lVal = *src.plVal; break;
        case VT_UI4: view->ulVal = *src.pulVal; break;
        case VT_INT: view->intVal = *src.pintVal; break;
        case VT_UINT: view->uintVal = *src.puintVal; break;
        case VT_I8: view->llVal = *src.pllVal; break;
        case VT_UI8: view->ullVal = *src.pullVal; break;
        case VT_R4: view->fltVal = *src.pfltVal; break;
        case VT_R8: view->dblVal = *src.pdblVal; break;
        case VT_DATE: view->date = *src.pdate; break;
        case VT_CY: view->cyVal = *src.pcyVal; break;
        case VT_BSTR: view->bstrVal = *src.pbstrVal; break;
        case VT_DISPATCH: view->pdispVal = *src.ppdispVal; break;
        case VT_UNKNOWN: view->punkVal = *src.ppunkVal; break;
        case VT_VARIANT:
            // Only one level of reference is followed; a referenced VARIANT that is itself by
            // reference is refused. Otherwise the inner VARIANT replaces the whole view, type
            // included.
            if (src.pvarVal->vt & VT_BYREF) return E_INVALIDARG;
            *view = *src.pvarVal;
            break;
        default: return DISP_E_BADVARTYPE;
    }
    return S_OK;
}

// The numeric value of a scalar (not text, not an object).
bool LoadNumber(const VARIANT& v, Value* out) {
    switch (v.vt) {
        case VT_EMPTY: out->kind = Value::kEmpty; return true;
        case VT_I1: out->kind = Value::kInt; out->i = v.cVal; return true;
        case VT_UI1: out->kind = Value::kInt; out->i = v.bVal; return true;
        case VT_I2: out->kind = Value::kInt; out->i = v.iVal; return true;
        // VARIANT_TRUE is -1, so a true boolean converts to -1 in signed and real types and
        // overflows in unsigned ones.
        case VT_BOOL: out->kind = Value::kInt; out->i = v.boolVal; return true;
        case VT_UI2: out->kind = Value::kInt; out->i = v.uiVal; return true;
        case VT_I4: out->kind = Value::kInt; out->i = v.lVal; return true;
        case VT_INT: out->kind = Value::kInt; out->i = v.intVal; return true;
        case VT_UI4: out->kind = Value::kInt; out->i = v.ulVal; return true;
        case VT_UINT: out->kind = Value::kInt; out->i = v.uintVal; return true;
        case VT_I8: out->kind = Value::kInt; out->i = v.llVal; return true;
        // The only type whose values can exceed int64_t; the smaller unsigned types all fit kInt.
        case VT_UI8: out->kind = Value::kUInt; out->u = v.ullVal; return true;
        case VT_R4: out->kind = Value::kReal; out->d = v.fltVal; return true;
        case VT_R8: out->kind = Value::kReal; out->d = v.dblVal; return true;
        case VT_DATE: out->kind = Value::kReal; out->d = v.date; return true;
        case VT_CY: out->kind = Value::kCy; out->i = v.cyVal.int64; return true;
        default: return false;
    }
}

HRESULT StoreNumber(const Value& v, VARTYPE vt, VARIANT* out) {
    int64_t s = 0;
    uint64_t u = 0;
    HRESULT hr = S_OK;
    // The result is assembled here and copied to *out only when hr is a success, so a value cut
    // short by a cast after an overflow never gets out.
    VARIANT r;
    VariantInit(&r);
    r.vt = vt;
    switch (vt) {
        case VT_I1: hr = ToInteger(v, -128, 127, &s, &u); r.cVal = static_cast<CHAR>(s); break;
        case VT_UI1: hr = ToInteger(v, 0, 255, &s, &u); r.bVal = static_cast<BYTE>(u); break;
        case VT_I2: hr = ToInteger(v, -32768, 32767, &s, &u); r.iVal = static_cast<SHORT>(s); break;
        case VT_UI2: hr = ToInteger(v, 0, 65535, &s, &u); r.uiVal = static_cast<USHORT>(u); break;
        case VT_I4: case VT_INT:
            hr = ToInteger(v, INT32_MIN, INT32_MAX, &s, &u);
            r.lVal = static_cast<LONG>(s);
            break;
        case VT_UI4: case VT_UINT:
            hr = ToInteger(v, 0, UINT32_MAX, &s, &u);
            r.ulVal = static_cast<ULONG>(u);
            break;
        case VT_I8: hr = ToInteger(v, INT64_MIN, INT64_MAX, &s, &u); r.llVal = s; break;
        case VT_UI8: hr = ToInteger(v, 0, UINT64_MAX, &s, &u); r.ullVal = u; break;
        case VT_R4: {
            double d = ToReal(v);
            // Only finite values can overflow a float here; infinities and NaN pass through
            // unchanged.
            if (std::isfinite(d) && std::fabs(d) > FLT_MAX) hr = DISP_E_OVERFLOW;
            r.fltVal = static_cast<float>(d);
            break;
        }
        case VT_R8: r.dblVal = ToReal(v); break;
        case VT_DATE: {
            double d = ToReal(v);
            // Negated so that NaN is refused as well; the open limits match those SplitDate
            // accepts.
            if (!(d > kDateMin - 1.0 && d < kDateMax + 1.0)) hr = DISP_E_OVERFLOW;
            r.date = d;
            break;
        }
        case VT_CY: hr = ToCurrency(v, &r.cyVal.int64); break;
        // Tests the value without rounding, so 0.1 is true although it would convert to integer 0.
        case VT_BOOL: r.boolVal = IsNonZero(v) ? VARIANT_TRUE : VARIANT_FALSE; break;
        default: return DISP_E_TYPEMISMATCH;
    }
    if (FAILED(hr)) return hr;
    *out = r;
    return S_OK;
}

HRESULT ToText(const VARIANT& v, USHORT flags, VARIANT* out) {
    std::string s;
    switch (v.vt) {
        case VT_EMPTY: break;
        case VT_BOOL:
            // Without either flag a boolean is written as its number, \"-1\" for VARIANT_TRUE and
            // \"0\" for false.
            if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL)) s = v.boolVal ? "True" : "False";
            else s = FormatInteger(v.boolVal);
            break;
        case VT_R4: s = FormatFloat(v.fltVal); break;
        case VT_R8: s = FormatReal(v.dblVal, 15); break;
        case VT_CY: s = FormatCurrency(v.cyVal.int64); break;
        case VT_DATE:
            if (!FormatDate(v.date, &s)) return DISP_E_OVERFLOW;
            break;
        // Handled apart from the other integers because LoadNumber puts this type in u, while the
        // default case prints i.
        case VT_UI8: s = std::to_string(v.ullVal); break;
        default: {
            Value n;
            if (!LoadNumber(v, &n)) return DISP_E_TYPEMISMATCH;
            s = FormatInteger(n.i);
        }
    }
    return MakeBstr(s, out);
}

HRESULT FromText(BSTR text, USHORT /*flags*/, VARTYPE vt, VARIANT* out) {
    std::string s;
    if (!AsciiText(text, &s)) return DISP_E_TYPEMISMATCH;
    if (vt == VT_DATE) {
        DATE d = 0;
        HRESULT hr = ParseDate(s, &d);
        if (FAILED(hr)) return hr;
        VariantInit(out);
        out->vt = VT_DATE;
        out->date = d;
        return S_OK;
    }
    if (vt == VT_BOOL) {
        std::string t = Trim(s);
        bool isTrue = EqualsNoCase(t, "True") || EqualsNoCase(t, "#TRUE#");
        bool isFalse = EqualsNoCase(t, "False") || EqualsNoCase(t, "#FALSE#");
        // Text that is neither word falls through to the number parser, so \"2\" is true, \"0\" is
        // false and \"yes\" is a type mismatch.
        if (isTrue || isFalse) {
            VariantInit(out);
            out->vt = VT_BOOL;
            out->boolVal = isTrue ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        }
    }
    Value n;
    HRESULT hr = ParseNumber(s, &n);
    if (FAILED(hr)) return hr;
    return StoreNumber(n, vt, out);
}

// Flagged codes fail here, as does VT_VARIANT, which is not a scalar type. VariantChangeType
// validates array targets separately.
bool IsConvertibleTarget(VARTYPE vt) {
    if (vt == VT_EMPTY || vt == VT_NULL) return true;
    return IsScalarType(vt);
}

// Declared ahead because FromObject and Convert call each other.
HRESULT Convert(const VARIANT& src, USHORT flags, VARTYPE vt, VARIANT* out, int depth);

HRESULT FromObject(const VARIANT& src, USHORT flags, VARTYPE vt, VARIANT* out, int depth) {
    IUnknown* unk = src.vt == VT_DISPATCH ? static_cast<IUnknown*>(src.pdispVal) : src.punkVal;
    if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
        VariantInit(out);
        out->vt = vt;
        // A null object converts to a null pointer of the other interface type and counts as
        // success.
        if (!unk) return S_OK;
        void* p = nullptr;
        HRESULT hr = unk->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &p);
        if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
        // The reference gained from QueryInterface passes to *out, whose interface pointer shares
        // storage with byref. Until here that pointer is null, so clearing *out after a failure
        // releases nothing.
        out->byref = p;
        return S_OK;
    }
    // Reading a default property needs a real object and is done once. If the value obtained is
    // again an object, depth is 1 and the conversion stops, so objects that return each other
    // cannot cause endless recursion.
    if ((flags & VARIANT_NOVALUEPROP) || !unk || depth > 0) return DISP_E_TYPEMISMATCH;
    IDispatch* disp = nullptr;
    if (FAILED(unk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp))) || !disp)
        return DISP_E_TYPEMISMATCH;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = disp->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
    disp->Release();
    if (FAILED(hr)) {
        // The property value is owned here and must be cleared on both paths; on success that
        // happens after Convert has made its own result.
        VariantClear(&value);
        return DISP_E_TYPEMISMATCH;
    }
    hr = Convert(value, flags, vt, out, depth + 1);
    VariantClear(&value);
    return hr;
}

// Converts src (not by-reference) into a new value in out.
HRESULT Convert(const VARIANT& src, USHORT flags, VARTYPE vt, VARIANT* out, int depth) {
    // Done before any return, so the caller can clear *out whatever the outcome.
    VariantInit(out);
    // Matching types are copied before the tests below, which is the only way an array, a null or
    // an error code gets through.
    if (src.vt == vt) return VariantCopy(out, &src);
    if ((src.vt & VT_ARRAY) || (vt & VT_ARRAY)) return DISP_E_TYPEMISMATCH;
    // Comes before the VT_NULL test, so VT_NULL can become VT_EMPTY although it converts to
    // nothing else but itself.
    if (vt == VT_EMPTY) return S_OK;
    if (vt == VT_NULL || src.vt == VT_NULL) return DISP_E_TYPEMISMATCH;
    // Objects must be handled before the next line, which refuses an object target for sources
    // that are not objects.
    if (src.vt == VT_DISPATCH || src.vt == VT_UNKNOWN) return FromObject(src, flags, vt, out, depth);
    if (vt == VT_DISPATCH || vt == VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
    if (src.vt == VT_ERROR || vt == VT_ERROR) return DISP_E_TYPEMISMATCH;
    if (vt == VT_BSTR) return ToText(src, flags, out);
    if (src.vt == VT_BSTR) return FromText(src.bstrVal, flags, vt, out);
    Value n;
    if (!LoadNumber(src, &n)) return DISP_E_TYPEMISMATCH;
    return StoreNumber(n, vt, out);
}

// Copies a by-value VARIANT deeply into a fresh one.
HRESULT DeepCopy(const VARIANT& src, VARIANT* out) {
    *out = src;
    // A by-reference value owns nothing, so copying the pointer is enough; both VARIANTs then
    // refer to the same storage.
    if (src.vt & VT_BYREF) return S_OK;
    if (src.vt & VT_ARRAY) {
        // Drops the borrowed pointer first, so *out does not keep the source's array if the copy
        // fails.
        out->parray = nullptr;
        if (!src.parray) return S_OK;
        return SafeArrayCopy(src.parray, &out->parray);
    }
    switch (src.vt) {
        case VT_BSTR:
            if (src.bstrVal) {
                // Copies by byte length, so embedded NULs and an odd final byte are kept.
                out->bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(src.bstrVal), SysStringByteLen(src.bstrVal));
                if (!out->bstrVal) {
                    out->vt = VT_EMPTY;
                    return E_OUTOFMEMORY;
                }
            }
            break;
        case VT_DISPATCH:
            if (src.pdispVal) src.pdispVal->AddRef();
            break;
        case VT_UNKNOWN:
            if (src.punkVal) src.punkVal->AddRef();
            break;
        default: break;
    }
    return S_OK;
}

}  // namespace

// Overwrites without releasing anything, so it is for fresh storage; a VARIANT that may own
// something needs VariantClear.
void VariantInit(VARIANTARG* v) {
    if (!v) return;
    v->vt = VT_EMPTY;
    v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
    v->llVal = 0;
}

HRESULT VariantClear(VARIANTARG* v) {
    if (!v) return E_INVALIDARG;
    if (IsPlain(v->vt)) {
        VariantInit(v);
        return S_OK;
    }
    // An unknown type is left untouched, since there is no telling what its data would need.
    if (!IsValidVariantType(v->vt)) return DISP_E_BADVARTYPE;
    // What a reference points to belongs to someone else, so only the VARIANT itself is emptied.
    if (!(v->vt & VT_BYREF)) {
        if (v->vt & VT_ARRAY) {
            if (v->parray) {
                HRESULT hr = SafeArrayDestroy(v->parray);
                // Returns with the VARIANT unchanged, for example while the array is locked, so it
                // still owns the array and can be cleared later.
                if (FAILED(hr)) return hr;
            }
        } else {
            switch (v->vt) {
                case VT_BSTR: SysFreeString(v->bstrVal); break;
                case VT_DISPATCH:
                    if (v->pdispVal) v->pdispVal->Release();
                    break;
                case VT_UNKNOWN:
                    if (v->punkVal) v->punkVal->Release();
                    break;
                default: break;
            }
        }
    }
    VariantInit(v);
    return S_OK;
}

// The destination must already be initialised, because its old contents are inspected and
// released.
HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src) {
    if (!dest || !src) return E_INVALIDARG;
    if (dest == src) return S_OK;
    if (IsPlain(src->vt) && IsPlain(dest->vt)) {
        *dest = *src;
        return S_OK;
    }
    if (!IsValidVariantType(src->vt)) return DISP_E_BADVARTYPE;
    VARIANT copy;
    // Copies before clearing the destination. A failed copy then costs nothing, and the source may
    // lie inside something the destination owns, such as an element of its array.
    HRESULT hr = DeepCopy(*src, &copy);
    if (FAILED(hr)) return hr;
    hr = VariantClear(dest);
    if (FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    *dest = copy;
    return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* src) {
    if (!dest || !src) return E_INVALIDARG;
    if (!IsValidVariantType(src->vt)) return DISP_E_BADVARTYPE;
    if (!(src->vt & VT_BYREF)) return VariantCopy(dest, src);
    VARIANT view;
    HRESULT hr = Deref(*src, &view);
    if (FAILED(hr)) return hr;
    VARIANT copy;
    hr = DeepCopy(view, &copy);
    if (FAILED(hr)) return hr;
    // The copy must exist by now, since the source may refer to dest itself, whose string or
    // object is released here.
    hr = VariantClear(dest);
    if (FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    *dest = copy;
    return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt) {
    if (!dest || !src) return E_INVALIDARG;
    if (!IsValidVariantType(src->vt)) return DISP_E_BADVARTYPE;
    // Scalar, empty and null targets are checked here and array targets on the next line. A valid
    // array type still succeeds only when the source already has exactly that type.
    if (!(vt & VT_ARRAY) && !IsConvertibleTarget(vt)) return DISP_E_BADVARTYPE;
    if ((vt & VT_ARRAY) && !IsValidVariantType(vt)) return DISP_E_BADVARTYPE;
    VARIANT view;
    HRESULT hr = Deref(*src, &view);
    if (FAILED(hr)) return hr;
    VARIANT result;
    // Converting into a separate result lets dest and src be the same VARIANT: turning \"12\" into
    // VT_I4 in place reads the text before the string is freed.
    hr = Convert(view, flags, vt, &result, 0);
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    hr = VariantClear(dest);
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    *dest = result;
    return S_OK;
}

// The locale is ignored, so the text forms are the same for every caller.
HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* src, LCID, USHORT flags, VARTYPE vt) {
    return VariantChangeType(dest, src, flags, vt);
}

// Milliseconds and the day of the week are not read, and years below 100 are refused rather than
// expanded.
INT SystemTimeToVariantTime(const SYSTEMTIME* time, DATE* out) {
    if (!time || !out) return FALSE;
    return DateFromParts(time->wYear, time->wMonth, time->wDay, time->wHour, time->wMinute, time->wSecond, out)
               ? TRUE
               : FALSE;
}

INT VariantTimeToSystemTime(DATE value, SYSTEMTIME* out) {
    if (!out) return FALSE;
    int64_t day = 0, sec = 0;
    if (!SplitDate(value, &day, &sec)) return FALSE;
    const civil::Date date = civil::DateFromDays(day + kEpochDays);
    const int64_t y = date.year;
    const unsigned m = static_cast<unsigned>(date.month), d = static_cast<unsigned>(date.day);
    // Checked before the first field is written, so a failed call leaves *out unchanged.
    if (y < 100 || y > 9999) return FALSE;
    out->wYear = static_cast<WORD>(y);
    out->wMonth = static_cast<WORD>(m);
    out->wDay = static_cast<WORD>(d);
    // Sunday is 0. The remainder can be as low as -6, so 7 is added before the offset of 6: day 0
    // gives 6, day 1 gives 14 % 7 = 0 and day -1 gives 12 % 7 = 5, a Friday.
    out->wDayOfWeek = static_cast<WORD>(((day % 7) + 7 + 6) % 7);  // day 0 was a Saturday
    out->wHour = static_cast<WORD>(sec / 3600);
    out->wMinute = static_cast<WORD>(sec / 60 % 60);
    out->wSecond = static_cast<WORD>(sec % 60);
    // SplitDate has already rounded to whole seconds, so no milliseconds remain.
    out->wMilliseconds = 0;
    return TRUE;
}
