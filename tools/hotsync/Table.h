// A text table for the terminal: columns as wide as their widest cell (counted in
// characters of UTF-8 text), one header row and a rule under it.
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace hotsync {

class Table {
public:
    explicit Table(std::vector<std::string> header) : m_header(std::move(header)) {}
    void add(std::vector<std::string> row) { m_rows.push_back(std::move(row)); }
    bool empty() const { return m_rows.empty(); }
    void print(std::ostream& out) const;

private:
    std::vector<std::string> m_header;
    std::vector<std::vector<std::string>> m_rows;
};

// Characters of a UTF-8 text.
size_t DisplayWidth(const std::string& utf8);
// The text on one line: line breaks and tabs shown as " / " and a blank; cut to max
// characters with "..." at the end.
std::string OneLine(const std::string& utf8, size_t max = 40);

}  // namespace hotsync
