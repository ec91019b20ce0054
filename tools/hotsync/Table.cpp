/*
 * Prints a header and rows as left-aligned text columns, taking the widths from a first pass over
 * the cells before anything is written. Measuring, padding and cutting share one way of counting
 * UTF-8 characters, so accented text stays aligned.
 */
#include "tools/hotsync/Table.h"

#include <algorithm>
#include <ostream>

namespace hotsync {

size_t DisplayWidth(const std::string& s) {
    size_t n = 0;
    // Continuation bytes (10xxxxxx) are skipped, so a two-byte é counts once.
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string OneLine(const std::string& s, size_t max) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\r') continue;
        if (c == '\n') out += " / ";
        else if (c == '\t') out += ' ';
        else out += c;
    }
    if (DisplayWidth(out) <= max) return out;
    // Cut at a character boundary, leaving room for "...".
    std::string cut;
    size_t n = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        // Only a lead byte raises n, so no character is split. With max 40 the 38th character ends
        // the copy, leaving 37 and the dots.
        if ((c & 0xC0) != 0x80 && ++n > max - 3) break;
        cut += out[i];
    }
    return cut + "...";
}

void Table::print(std::ostream& out) const {
    std::vector<size_t> width(m_header.size(), 0);
    auto measure = [&](const std::vector<std::string>& row) {
        // The header fixes the number of columns; cells beyond it are neither measured nor
        // printed.
        for (size_t i = 0; i < row.size() && i < width.size(); ++i) width[i] = std::max(width[i], DisplayWidth(row[i]));
    };
    measure(m_header);
    for (const auto& r : m_rows) measure(r);
    auto line = [&](const std::vector<std::string>& row) {
        std::string text;
        for (size_t i = 0; i < width.size(); ++i) {
            std::string cell = i < row.size() ? row[i] : std::string();
            text += cell;
            if (i + 1 < width.size()) text += std::string(width[i] - DisplayWidth(cell) + 2, ' ');
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out << text << '\n';
    };
    line(m_header);
    std::vector<std::string> rule;
    for (size_t w : width) rule.push_back(std::string(w, '-'));
    line(rule);
    for (const auto& r : m_rows) line(r);
}

}  // namespace hotsync
