/*
 * Turns the text of a filter, such as [Subject] = 'plan' And Not [Size] > 5, into a tree and tests
 * items against it. ParseFilter runs a recursive-descent parser in which Or binds loosest, then
 * And, then Not. MatchFilter walks the tree and asks the caller's lookup for the kind and value of
 * each field it compares, and the kind decides how the filter's text is read. Field names are not
 * checked during parsing; an unknown one makes its comparison false when matching.
 */
#include "platform/outlookom/OlFilter.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/win/CivilDate.h"

namespace olom {

namespace {

// Keeps a reference to the text, which has to outlive the parser. Position and error are never
// reset, so one instance parses once.
class Parser {
public:
    explicit Parser(const std::string& t) : m_t(t) {}

    std::optional<FilterNode> parse(std::string* error) {
        std::optional<FilterNode> n = orExpr();
        skip();
        // A complete expression with text left over is an error: in "[A] = 'x' )" the closing
        // parenthesis is reported at 10.
        if (n && m_pos != m_t.size()) fail("unexpected text at " + std::to_string(m_pos));
        if (!m_error.empty()) {
            if (error) *error = m_error;
            return std::nullopt;
        }
        return n;
    }

private:
    const std::string& m_t;
    size_t m_pos = 0;
    std::string m_error;

    // Keeps the first message, which is the one nearest the cause; later failures on the way out
    // do not replace it.
    void fail(const std::string& why) {
        if (m_error.empty()) m_error = why;
    }
    void skip() {
        while (m_pos < m_t.size() && isspace(static_cast<unsigned char>(m_t[m_pos]))) ++m_pos;
    }
    // A keyword (And, Or, Not) followed by a blank, a parenthesis or a bracket.
    bool keyword(const char* k) {
        // Blanks stay skipped even when the keyword does not match, so a caller that needs the old
        // position has to save it. The check of the next character below keeps "Order" from being
        // read as "Or".
        skip();
        const size_t n = strlen(k);
        if (m_t.size() - m_pos < n || strncasecmp(m_t.c_str() + m_pos, k, n) != 0) return false;
        const size_t after = m_pos + n;
        if (after < m_t.size() && !isspace(static_cast<unsigned char>(m_t[after])) && m_t[after] != '(' &&
            m_t[after] != '[')
            return false;
        m_pos = after;
        return true;
    }

    std::optional<FilterNode> orExpr() {
        std::optional<FilterNode> left = andExpr();
        // Each operand is a whole And chain, so "a Or b And c" becomes Or(a, And(b, c)).
        while (left && m_error.empty() && keyword("Or")) {
            std::optional<FilterNode> right = andExpr();
            if (!right) return std::nullopt;
            left = join(FilterNode::Or, std::move(*left), std::move(*right));
        }
        return left;
    }
    std::optional<FilterNode> andExpr() {
        std::optional<FilterNode> left = notExpr();
        while (left && m_error.empty() && keyword("And")) {
            std::optional<FilterNode> right = notExpr();
            if (!right) return std::nullopt;
            left = join(FilterNode::And, std::move(*left), std::move(*right));
        }
        return left;
    }
    static FilterNode join(FilterNode::Kind k, FilterNode a, FilterNode b) {
        // Extends a chain in place: "a And b And c" gives one And node with three children, not
        // two nested nodes. The order of the operands is kept.
        if (a.kind == k) {
            a.sub.push_back(std::move(b));
            return a;
        }
        FilterNode n;
        n.kind = k;
        n.sub.push_back(std::move(a));
        n.sub.push_back(std::move(b));
        return n;
    }
    std::optional<FilterNode> notExpr() {
        // Takes only the next comparison or parenthesis, so "Not a And b" means (Not a) And b. The
        // recursion allows "Not Not a".
        if (keyword("Not")) {
            std::optional<FilterNode> inner = notExpr();
            if (!inner) return std::nullopt;
            FilterNode n;
            n.kind = FilterNode::Not;
            n.sub.push_back(std::move(*inner));
            return n;
        }
        skip();
        if (m_pos < m_t.size() && m_t[m_pos] == '(') {
            ++m_pos;
            std::optional<FilterNode> inner = orExpr();
            skip();
            if (!inner) return std::nullopt;
            if (m_pos >= m_t.size() || m_t[m_pos] != ')') {
                fail("missing )");
                return std::nullopt;
            }
            ++m_pos;
            return inner;
        }
        return comparison();
    }
    std::optional<FilterNode> comparison() {
        skip();
        if (m_pos >= m_t.size() || m_t[m_pos] != '[') {
            fail("a property in brackets expected at " + std::to_string(m_pos));
            return std::nullopt;
        }
        // The name ends at the first closing bracket and is kept exactly as written, blanks inside
        // the brackets included.
        const size_t close = m_t.find(']', m_pos + 1);
        if (close == std::string::npos) {
            fail("missing ]");
            return std::nullopt;
        }
        FilterNode n;
        n.field = m_t.substr(m_pos + 1, close - m_pos - 1);
        m_pos = close + 1;
        skip();
        // The two-character operators come first; otherwise "<= 5" would match "<" and leave "= 5"
        // as the value.
        static const char* ops[] = {"<>", "<=", ">=", "=", "<", ">"};
        for (const char* op : ops)
            if (m_t.compare(m_pos, strlen(op), op) == 0) {
                n.op = op;
                m_pos += strlen(op);
                break;
            }
        if (n.op.empty()) {
            fail("a comparison expected after [" + n.field + "]");
            return std::nullopt;
        }
        skip();
        if (m_pos < m_t.size() && (m_t[m_pos] == '\'' || m_t[m_pos] == '"')) {
            const char q = m_t[m_pos++];
            for (;;) {
                if (m_pos >= m_t.size()) {
                    fail("unterminated text");
                    return std::nullopt;
                }
                if (m_t[m_pos] == q) {
                    // A doubled quote stands for one quote in the value: 'it''s' gives it's. The
                    // other kind of quote needs no doubling.
                    if (m_pos + 1 < m_t.size() && m_t[m_pos + 1] == q) {
                        n.value += q;
                        m_pos += 2;
                        continue;
                    }
                    ++m_pos;
                    break;
                }
                n.value += m_t[m_pos++];
            }
        } else {
            const size_t start = m_pos;
            // An unquoted value runs to a closing parenthesis or to a blank followed by And or Or,
            // so [City] = New York And [Size] > 5 takes "New York".
            while (m_pos < m_t.size() && m_t[m_pos] != ')') {
                const size_t save = m_pos;
                if (isspace(static_cast<unsigned char>(m_t[m_pos])) && (keyword("And") || keyword("Or"))) {
                    // Puts back the blank and the keyword, because orExpr or andExpr has to read
                    // the keyword itself.
                    m_pos = save;
                    break;
                }
                // Counts from save, since a failed keyword() has already moved m_pos past the
                // blanks.
                m_pos = save + 1;
            }
            n.value = m_t.substr(start, m_pos - start);
            while (!n.value.empty() && isspace(static_cast<unsigned char>(n.value.back()))) n.value.pop_back();
            // Only an unquoted value must not be empty; '' is accepted as empty text.
            if (n.value.empty()) {
                fail("a value expected after [" + n.field + "]");
                return std::nullopt;
            }
        }
        return n;
    }
};

// Takes a comparison result below, equal to or above zero. The parser yields six operators, so the
// last line stands for ">=".
bool Relation(const std::string& op, int c) {
    if (op == "=") return c == 0;
    if (op == "<>") return c != 0;
    if (op == "<") return c < 0;
    if (op == ">") return c > 0;
    if (op == "<=") return c <= 0;
    return c >= 0;
}

int Sign(double d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

int CompareText(const std::string& a, const std::string& b) { return Sign(strcasecmp(a.c_str(), b.c_str())); }

std::optional<int64_t> NumberOf(const std::string& s) {
    if (!strcasecmp(s.c_str(), "true") || !strcasecmp(s.c_str(), "yes")) return 1;
    if (!strcasecmp(s.c_str(), "false") || !strcasecmp(s.c_str(), "no")) return 0;
    char* end = nullptr;
    long long v = strtoll(s.c_str(), &end, 10);
    // The whole text has to be a number: "12abc" leaves end at "a" and gives nothing. Empty text
    // needs its own test, since end then points at the terminating NUL.
    if (s.empty() || *end) return std::nullopt;
    return v;
}

bool MatchCompare(const FilterNode& n, const FieldLookup& lookup) {
    std::optional<FilterField> f = lookup(n.field);
    // An unknown field fails even with "<>", though a Not around the comparison turns that into a
    // match.
    if (!f) return false;
    const sim::Value* v = f->value ? &*f->value : nullptr;
    switch (f->kind) {
    case sim::FieldKind::Keywords: {
        bool any = false;
        if (v)
            for (const auto& s : v->mvs) any = any || CompareText(s, n.value) == 0;
        // With several keywords, "=" asks whether one of them matches and "<>" whether none does.
        // The other operators compare the list joined as "Blue, Red".
        if (n.op == "=") return any;
        if (n.op == "<>") return !any;
        std::string joined;
        if (v)
            for (const auto& s : v->mvs) joined += (joined.empty() ? "" : ", ") + s;
        return Relation(n.op, CompareText(joined, n.value));
    }
    case sim::FieldKind::Long:
    case sim::FieldKind::Bool: {
        std::optional<int64_t> want = NumberOf(n.value);
        if (!want) return false;
        // A missing value counts as 0 or false, so [Size] = 0 also matches an item without the
        // property.
        int64_t have = v ? v->i : 0;
        if (f->kind == sim::FieldKind::Bool) {
            have = have != 0;
            want = *want != 0;
        }
        // Compares instead of subtracting, because the difference of two 64-bit numbers can
        // overflow.
        return Relation(n.op, have < *want ? -1 : (have > *want ? 1 : 0));
    }
    case sim::FieldKind::Date: {
        std::optional<double> want = ParseFilterDate(n.value);
        if (!want) return false;
        // A missing date becomes kNoDate, which lies above every date FieldFromArgs stores, so it
        // compares as later than those.
        const double have = v ? sim::LocalDateFromFileTime(v->i) : sim::kNoDate;
        // Compared to the minute.
        const double a = std::floor(have * 1440.0 + 1e-6), b = std::floor(*want * 1440.0 + 1e-6);
        // Rounding down drops the seconds, so 10:15:40 equals 10:15. The added 1e-6 keeps a whole
        // minute that floating point left slightly too small from falling into the minute before.
        return Relation(n.op, Sign(a - b));
    }
    default: {
        std::string have;
        if (v) {
            if (v->type == sim::kPtDouble) {
                char buf[40];
                // Fifteen digits hide the binary rounding: a stored 0.1 becomes "0.1" and equals
                // that text in a filter.
                snprintf(buf, sizeof buf, "%.15g", v->d);
                have = buf;
            } else {
                have = v->s;
            }
        }
        return Relation(n.op, CompareText(have, n.value));
    }
    }
}

}  // namespace

std::optional<FilterNode> ParseFilter(const std::string& text, std::string* error) {
    return Parser(text).parse(error);
}

bool MatchFilter(const FilterNode& n, const FieldLookup& lookup) {
    switch (n.kind) {
    case FilterNode::And:
        for (const auto& s : n.sub)
            if (!MatchFilter(s, lookup)) return false;
        return true;
    case FilterNode::Or:
        for (const auto& s : n.sub)
            if (MatchFilter(s, lookup)) return true;
        return false;
    // A Not node from the parser has exactly one child; at() throws if a tree built otherwise has
    // none.
    case FilterNode::Not: return !MatchFilter(n.sub.at(0), lookup);
    case FilterNode::Compare: return MatchCompare(n, lookup);
    }
    return false;
}

std::optional<double> ParseFilterDate(const std::string& text) {
    static const char* months[] = {"january", "february", "march",     "april",   "may",      "june",
                                   "july",    "august",   "september", "october", "november", "december"};
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char word[32] = {0}, ampm[4] = {0};
    int n = 0;
    // Three matched fields are enough, so the time may be left out and stays at midnight. The
    // widths 31 and 3 leave room for the terminating NUL in word and ampm.
    if (sscanf(text.c_str(), "%31[A-Za-z] %d %d %d:%d %3s%n", word, &d, &y, &h, &mi, ampm, &n) >= 3) {
        // Three or more leading letters name a month: "Mar" gives 3 and "Sept" gives 9. Any other
        // word leaves mo at 0, which the range check below rejects.
        for (int i = 0; i < 12; ++i)
            if (strlen(word) >= 3 && strncasecmp(months[i], word, strlen(word)) == 0) mo = i + 1;
    } else if (sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) >= 3) {
        ampm[0] = 0;
    } else if (sscanf(text.c_str(), "%d/%d/%d %d:%d %3s", &mo, &d, &y, &h, &mi, ampm) >= 3) {
    } else {
        return std::nullopt;
    }
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59) return std::nullopt;
    // 3:15 PM becomes 15:15 and 12:05 AM becomes 0:05, while 12:30 PM stays as it is.
    if (!strcasecmp(ampm, "PM") && h < 12) h += 12;
    if (!strcasecmp(ampm, "AM") && h == 12) h = 0;
    // The result is an OLE date, whole days from the epoch plus the part of the day: 6 PM adds
    // 64800 / 86400 = 0.75.
    const double days = static_cast<double>(civil::DaysFromDate(y, mo, d) - civil::kOleDateEpoch);
    return days + (h * 3600 + mi * 60 + s) / 86400.0;
}

}  // namespace olom
