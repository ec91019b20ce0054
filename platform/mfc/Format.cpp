/*
 * Expands printf-style formats from a typed argument list, so a wrong or missing argument is
 * detected instead of misread. FormatPrintf copies plain text and hands each specifier to
 * ParseSpec, which fills a Directive; Convert then takes the value and passes it to the integer,
 * float or text branch, where Pad applies the width. One index, next, runs through all of this:
 * '*' counts and values are consumed from the same list in the order width, precision, value. A
 * false or null result at any step ends the whole call.
 */
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/mfc/FmtArgs.h"
#include "platform/win/codepage.h"

namespace {

// A width or precision of -1 means not given, which differs from 0: "%.0d" prints nothing for the
// value 0, while "%d" prints "0".
struct Directive {
    bool left = false, plus = false, space = false, zero = false, alt = false;
    int width = -1, precision = -1;
    int bits = 32;        // integer width after truncation
    bool wide = false;    // l/w on c and s
    char conv = 0;
};

// The widest field and the longest precision a directive may ask for: more is refused,
// never padded.
constexpr int64_t kMaxField = 65535;

// Reads the decimal number at p into value; nullptr when it goes beyond kMaxField.
const char* ParseCount(const char* p, int& value) {
    int64_t n = 0;
    while (*p >= '0' && *p <= '9') {
        n = n * 10 + (*p++ - '0');
        // Checked after each digit, so a long run of digits cannot overflow n. 65535 passes and
        // 65536 is refused. With no digits at all the count is 0.
        if (n > kMaxField) return nullptr;
    }
    value = static_cast<int>(n);
    return p;
}

size_t WideLen(const char16_t* w) {
    size_t n = 0;
    while (w[n]) ++n;
    return n;
}

// signLen is the length of the sign or "0x" at the start of body; zeros go in after it. "-42" with
// width 6 becomes "-00042". Left alignment wins over zero filling, and a body longer than the
// width is never cut.
void Pad(std::string& out, const std::string& body, const Directive& sp, bool numeric, size_t signLen) {
    size_t w = sp.width < 0 ? 0 : static_cast<size_t>(sp.width);
    if (body.size() >= w) { out += body; return; }
    size_t fill = w - body.size();
    if (sp.left) {
        out += body;
        out.append(fill, ' ');
    } else if (sp.zero && numeric) {
        out.append(body, 0, signLen);
        out.append(fill, '0');
        out.append(body, signLen, std::string::npos);
    } else {
        out.append(fill, ' ');
        out += body;
    }
}

// Returns the raw 64 bits, leaving sign and width to FormatInteger. The index moves on even when
// the argument is of the wrong kind.
bool TakeInt(const FmtArgList& args, size_t& next, uint64_t& v) {
    if (next >= args.count) return false;
    const FmtArg& a = args.args[next++];
    if (a.kind == FmtArg::kInt || a.kind == FmtArg::kUInt) { v = a.u; return true; }
    if (a.kind == FmtArg::kPtr) { v = reinterpret_cast<uintptr_t>(a.p); return true; }
    return false;
}

bool FormatInteger(std::string& out, const Directive& sp, uint64_t raw) {
    // Shifting a 64-bit value by 64 is undefined, so full width is handled apart.
    uint64_t mask = sp.bits >= 64 ? ~0ull : ((1ull << sp.bits) - 1);
    uint64_t mag = raw & mask;
    bool neg = false;
    if (sp.conv == 'd' || sp.conv == 'i') {
        int64_t sv;
        if (sp.bits >= 64) sv = static_cast<int64_t>(raw);
        else {
            uint64_t signBit = 1ull << (sp.bits - 1);
            // Extends the sign of the narrowed value: with 16 bits, 0xFFFF has 0x8000 set, and
            // filling the upper bits with ones gives -1.
            sv = (mag & signBit) ? static_cast<int64_t>(mag | ~mask) : static_cast<int64_t>(mag);
        }
        neg = sv < 0;
        // Negating as unsigned also works for the lowest 64-bit value, which has no positive
        // signed counterpart.
        mag = neg ? (0 - static_cast<uint64_t>(sv)) : static_cast<uint64_t>(sv);
    }
    int base = 10;
    bool upper = false;
    if (sp.conv == 'x') base = 16;
    else if (sp.conv == 'X') { base = 16; upper = true; }
    else if (sp.conv == 'o') base = 8;
    // Enough for the longest case, 22 octal digits, so to_chars cannot run out of room.
    char buf[72];
    auto r = std::to_chars(buf, buf + sizeof buf, mag, base);
    if (!upper && sp.width < 0 && sp.precision < 0 && !sp.plus && !sp.space && !sp.alt) {
        // The plain "%d", "%u", "%x": sign and digits.
        if (neg) out += '-';
        out.append(buf, r.ptr);
        return true;
    }
    std::string digits(buf, r.ptr);
    if (upper)
        for (auto& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (sp.precision >= 0) {
        if (sp.precision == 0 && mag == 0) digits.clear();
        // The precision is a minimum number of digits: "%.3d" turns 7 into "007".
        if (static_cast<int>(digits.size()) < sp.precision) digits.insert(0, sp.precision - digits.size(), '0');
    }
    std::string prefix;
    if (neg) prefix = "-";
    else if ((sp.conv == 'd' || sp.conv == 'i') && sp.plus) prefix = "+";
    else if ((sp.conv == 'd' || sp.conv == 'i') && sp.space) prefix = " ";
    // Zero gets no base prefix. For octal, the extra 0 is added only when the precision has not
    // already put one in front.
    if (sp.alt && mag != 0) {
        if (base == 16) prefix += upper ? "0X" : "0x";
        else if (base == 8 && (digits.empty() || digits[0] != '0')) digits.insert(0, "0");
    }
    Directive padSpec = sp;
    // A precision switches the '0' flag off: "%05.3d" with 7 gives two spaces and "007".
    if (sp.precision >= 0) padSpec.zero = false;
    Pad(out, prefix + digits, padSpec, true, prefix.size());
    return true;
}

// Widens the exponent to at least three digits, as the MSVC runtime prints it.
void WidenExponent(std::string& s) {
    size_t e = s.find_first_of("eE");
    if (e == std::string::npos || e + 1 >= s.size()) return;
    // In "1.5e+05" the two digits after the sign get one zero, giving "1.5e+005". Text without an
    // exponent was returned above.
    size_t d = e + 1;
    if (s[d] == '+' || s[d] == '-') ++d;
    else s.insert(d++, 1, '+');
    size_t ndig = s.size() - d;
    if (ndig < 3) s.insert(d, 3 - ndig, '0');
}

bool FormatFloat(std::string& out, const Directive& sp, double v) {
    int prec = sp.precision < 0 ? 6 : sp.precision;
    // The sign is read from the sign bit and the digits come from the absolute value, so negative
    // zero keeps its minus.
    bool neg = std::signbit(v);
    double a = std::fabs(v);
    std::string body;
    char conv = sp.conv;
    bool upper = (conv == 'E' || conv == 'G' || conv == 'A');
    char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(conv)));
    if (std::isnan(v)) body = "nan";
    else if (std::isinf(v)) body = "inf";
    else {
        char buf[512];
        std::to_chars_result r;
        if (lc == 'f') r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, prec);
        else if (lc == 'e') r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, prec);
        else if (lc == 'g') r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::general, prec == 0 ? 1 : prec);
        else r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::hex, prec);
        // Fails when the text does not fit in buf, as with a precision of 600 under %f.
        if (r.ec != std::errc()) return false;
        body.assign(buf, r.ptr);
        if (lc == 'g' && sp.alt && body.find('.') == std::string::npos) {
            size_t e = body.find('e');
            body.insert(e == std::string::npos ? body.size() : e, ".");
        }
        if (lc == 'f' && sp.alt && prec == 0) body += '.';
        if (lc == 'e' || lc == 'g') WidenExponent(body);
        // to_chars writes hexadecimal floats without the "0x".
        if (lc == 'a') body.insert(0, "0x");
    }
    if (upper)
        for (auto& c : body) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string prefix = neg ? "-" : (sp.plus ? "+" : (sp.space ? " " : ""));
    Directive padSpec = sp;
    // Infinity and NaN are filled with spaces, not zeros.
    if (!std::isfinite(v)) padSpec.zero = false;
    Pad(out, prefix + body, padSpec, true, prefix.size());
    return true;
}

// Parses the part of a specifier after '%' starting at p; returns the end or nullptr.
const char* ParseSpec(const char* p, Directive& sp, const FmtArgList& args, size_t& next) {
    // Flags may come in any order and repeat. A leading 0 is taken here, so "08" is the zero flag
    // and then width 8.
    for (;; ++p) {
        if (*p == '-') sp.left = true;
        else if (*p == '+') sp.plus = true;
        else if (*p == ' ') sp.space = true;
        else if (*p == '0') sp.zero = true;
        else if (*p == '#') sp.alt = true;
        else break;
    }
    if (*p == '*') {
        uint64_t v;
        if (!TakeInt(args, next, v)) return nullptr;
        // Held in 64 bits so that the lowest 32-bit value can be negated. A negative width means
        // left alignment: -8 acts like "-8" in the format.
        int64_t w = static_cast<int32_t>(v);
        if (w < 0) { sp.left = true; w = -w; }
        if (w > kMaxField) return nullptr;
        sp.width = static_cast<int>(w);
        ++p;
    } else if (*p >= '0' && *p <= '9') {
        if (!(p = ParseCount(p, sp.width))) return nullptr;
    }
    if (*p == '.') {
        ++p;
        // A '.' with no digits after it means precision 0.
        sp.precision = 0;
        if (*p == '*') {
            uint64_t v;
            if (!TakeInt(args, next, v)) return nullptr;
            int pr = static_cast<int32_t>(v);
            if (pr > kMaxField) return nullptr;
            // A negative '*' precision counts as not given.
            sp.precision = pr < 0 ? -1 : pr;
            ++p;
        } else if (!(p = ParseCount(p, sp.precision))) {
            return nullptr;
        }
    }
    // Longer prefixes must be tested before shorter ones: if 'l' came before "ll", the second 'l'
    // would be read as the conversion. A single 'l' leaves integers at 32 bits and matters only to
    // characters.
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') { sp.bits = 64; p += 3; }
    else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') { sp.bits = 32; p += 3; }
    else if (p[0] == 'h' && p[1] == 'h') { sp.bits = 8; p += 2; }
    else if (p[0] == 'l' && p[1] == 'l') { sp.bits = 64; p += 2; }
    else if (*p == 'h') { sp.bits = 16; ++p; }
    else if (*p == 'l' || *p == 'w') { sp.wide = true; ++p; }
    else if (*p == 'L' || *p == 'I' || *p == 'z' || *p == 't' || *p == 'j') { if (*p == 'j') sp.bits = 64; ++p; }
    sp.conv = *p;
    // A format that ends inside a specifier is refused.
    return sp.conv ? p + 1 : nullptr;
}

bool Convert(std::string& out, Directive& sp, const FmtArgList& args, size_t& next) {
    switch (sp.conv) {
        case '%':
            out += '%';
            return true;
        case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': {
            uint64_t v;
            if (!TakeInt(args, next, v)) return false;
            return FormatInteger(out, sp, v);
        }
        case 'p': {
            uint64_t v;
            if (!TakeInt(args, next, v)) return false;
            // Pointers print as upper-case hex with at least eight digits: 0x1F gives "0000001F",
            // and larger addresses use as many digits as they need.
            sp.conv = 'X';
            sp.bits = 64;
            if (sp.precision < 0) sp.precision = 8;
            return FormatInteger(out, sp, v);
        }
        case 'c': case 'C': {
            uint64_t v;
            if (!TakeInt(args, next, v)) return false;
            std::string body;
            if (sp.wide || sp.conv == 'C') {
                char16_t w = static_cast<char16_t>(v);
                body = WideToAnsi(&w, 1);
            } else {
                // Assigned with a length of 1, so a zero byte is kept as a character.
                body.assign(1, static_cast<char>(v & 0xFF));
            }
            Pad(out, body, sp, false, 0);
            return true;
        }
        case 's': case 'S': {
            if (next >= args.count) return false;
            // The kind of the argument, not s, S or 'l', decides whether the text is narrow or
            // wide.
            const FmtArg& a = args.args[next++];
            if (a.kind == FmtArg::kStr && sp.width < 0 && sp.precision < 0) {
                out += a.s ? a.s : "(null)";  // the plain "%s"
                return true;
            }
            std::string body;
            if (a.kind == FmtArg::kStr) body = a.s ? a.s : "(null)";
            else if (a.kind == FmtArg::kWStr) body = a.w ? WideToAnsi(a.w, WideLen(a.w)) : "(null)";
            else if (a.kind == FmtArg::kPtr && a.p == nullptr) body = "(null)";
            else return false;
            // The precision counts bytes after conversion to the ANSI code page, and cuts "(null)"
            // too.
            if (sp.precision >= 0 && body.size() > static_cast<size_t>(sp.precision)) body.resize(sp.precision);
            Pad(out, body, sp, false, 0);
            return true;
        }
        case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A': {
            if (next >= args.count) return false;
            const FmtArg& a = args.args[next++];
            // Integers are not converted: "%f" with an int argument fails.
            if (a.kind != FmtArg::kDouble) return false;
            if (sp.conv == 'F') sp.conv = 'f';
            return FormatFloat(out, sp, a.d);
        }
        default:
            return false;  // %n and unknown conversions are refused
    }
}

}  // namespace

bool FormatPrintf(std::string& out, const char* format, const FmtArgList& args) {
    // Cleared before format and the arguments are read, so none of them may point into out.
    // Arguments left over at the end are ignored.
    out.clear();
    if (!format) return false;
    size_t next = 0;
    for (const char* p = format; *p;) {
        if (*p != '%') {
            // Copies the text up to the next '%' in one piece.
            const char* q = std::strchr(p, '%');
            size_t n = q ? static_cast<size_t>(q - p) : std::strlen(p);
            out.append(p, n);
            p += n;
            continue;
        }
        Directive sp;
        const char* end = ParseSpec(p + 1, sp, args, next);
        if (!end || !Convert(out, sp, args, next)) return false;
        p = end;
    }
    return true;
}

// Appends to out, unlike FormatPrintf, and takes the directive without its '%'. The caller sets
// next to choose the argument.
bool FormatOneSpec(std::string& out, const std::string& directive, const FmtArgList& args, size_t& next) {
    Directive sp;
    const char* end = ParseSpec(directive.c_str(), sp, args, next);
    // Anything after the conversion letter is refused, so "dx" fails.
    if (!end || *end != '\0') return false;
    return Convert(out, sp, args, next);
}
