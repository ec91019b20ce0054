/*
 * Turns day counts into calendar fields and expands date and time-span format strings.
 * CivilFromDays fills only the date fields of a Parts; the caller supplies the time of day before
 * Format reads both. The functions share no changing state. Format uses the month and weekday as
 * table indexes without checking them, so they must be in 1..12 and 0..6.
 */
#include "platform/mfc/DateFormat.h"

#include "platform/win/CivilDate.h"

namespace mfcdate {

namespace {
const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

// The sign is not counted in the width: -5 with width 2 gives "-05". Dropping zeros only skips the
// padding, so 0 still prints "0".
void Number(std::string& out, int64_t value, int width, bool dropZeros) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (!dropZeros)
        while (static_cast<int>(digits.size()) < width) digits.insert(digits.begin(), '0');
    if (value < 0) out += '-';
    out += digits;
}

// Days before the year's first Sunday (or Monday) fall in week 0. If 1 January is a Wednesday, (0
// + 7 - 3) / 7 = 0; the next Sunday, yday 4, gives (4 + 7 - 0) / 7 = 1.
int WeekOfYear(const Parts& p, bool mondayFirst) {
    int yday = p.dayOfYear - 1;
    // Shifts the weekday so that Monday is 0 and Sunday 6.
    int wday = mondayFirst ? (p.dayOfWeek + 6) % 7 : p.dayOfWeek;
    return (yday + 7 - wday) / 7;
}
}  // namespace

void CivilFromDays(int64_t days, Parts& out) {
    const civil::Date date = civil::DateFromDays(days);
    out.year = static_cast<int>(date.year);
    out.month = date.month;
    out.day = date.day;
    out.dayOfWeek = civil::WeekdayFromDays(days);
    // 1 January differs from itself by 0 days, hence the + 1.
    out.dayOfYear = static_cast<int>(days - civil::DaysFromDate(date.year, 1, 1) + 1);
}

std::string Format(const char* format, const Parts& p, const char* zoneName) {
    std::string out;
    if (!format) return out;
    for (const char* f = format; *f; ++f) {
        if (*f != '%') {
            out += *f;
            continue;
        }
        // Remembers the '%' so that an unknown code can be copied whole, with its '#'.
        const char* start = f;
        bool alt = false;
        if (f[1] == '#') {
            alt = true;
            ++f;
        }
        char code = f[1];
        if (code == '\0') {  // a lone '%' at the end
            out.append(start, f + 1);
            break;
        }
        ++f;
        // Hours 0 and 12 both show as 12; 13 shows as 1.
        int hour12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
        switch (code) {
            case 'a': out.append(kDays[p.dayOfWeek], 3); break;
            case 'A': out += kDays[p.dayOfWeek]; break;
            case 'b': out.append(kMonths[p.month - 1], 3); break;
            case 'B': out += kMonths[p.month - 1]; break;
            case 'c':
                // The inner formats contain no %c, %x or %X, so the recursion stops after one
                // level.
                out += alt ? Format("%A, %B %#d, %Y, %H:%M:%S", p, zoneName) : Format("%m/%d/%y %H:%M:%S", p, zoneName);
                break;
            case 'x': out += alt ? Format("%A, %B %#d, %Y", p, zoneName) : Format("%m/%d/%y", p, zoneName); break;
            case 'X': out += Format("%H:%M:%S", p, zoneName); break;
            case 'd': Number(out, p.day, 2, alt); break;
            case 'H': Number(out, p.hour, 2, alt); break;
            case 'I': Number(out, hour12, 2, alt); break;
            case 'j': Number(out, p.dayOfYear, 3, alt); break;
            case 'm': Number(out, p.month, 2, alt); break;
            case 'M': Number(out, p.minute, 2, alt); break;
            case 'S': Number(out, p.second, 2, alt); break;
            case 'p': out += p.hour < 12 ? "AM" : "PM"; break;
            case 'U': Number(out, WeekOfYear(p, false), 2, alt); break;
            case 'W': Number(out, WeekOfYear(p, true), 2, alt); break;
            case 'w': Number(out, p.dayOfWeek, 1, alt); break;
            // 2005 gives 5, padded to "05", or "5" with '#'.
            case 'y': Number(out, p.year % 100, 2, alt); break;
            case 'Y': Number(out, p.year, 1, alt); break;
            case 'Z': out += zoneName ? zoneName : ""; break;
            case '%': out += '%'; break;
            default: out.append(start, f + 1); break;
        }
    }
    return out;
}

std::string FormatSpan(const char* format, int64_t days, int64_t hours, int64_t minutes, int64_t seconds) {
    std::string out;
    // Each part carries its own sign: hours -1 and minutes -5 under "%H:%M" give "-01:-05".
    auto two = [&](int64_t v) {
        if (v < 0) {
            out += '-';
            v = -v;
        }
        if (v < 10) out += '0';
        out += std::to_string(v);
    };
    for (const char* f = format ? format : ""; *f; ++f) {
        // A '%' that ends the format is copied as text, which also keeps the switch below from
        // stepping onto the terminator.
        if (*f != '%' || !f[1]) {
            out += *f;
            continue;
        }
        switch (*++f) {
            case 'D': out += std::to_string(days); break;
            case 'H': two(hours); break;
            case 'M': two(minutes); break;
            case 'S': two(seconds); break;
            case '%': out += '%'; break;
            default: out += '%'; out += *f; break;
        }
    }
    return out;
}

}  // namespace mfcdate
