/*
 * Edits the text of the CString it derives from: text replacement and removal build a new string
 * and assign it once, while the single-character replacement works directly in the buffer.
 */
#include "framework/variant/CkdString.h"

#include <cstring>
#include <string>

// The ANSI code page is single-byte, so stepping by character is stepping by byte:
// there are no trail bytes to skip.

int CkdString::Replace(LPCSTR oldText, LPCSTR newText) {
    if (!oldText || !*oldText) return 0;
    const std::string& s = str();
    const size_t oldLength = std::strlen(oldText);
    const std::string replacement = newText ? newText : "";
    std::string out;
    int count = 0;
    size_t from = 0;
    for (size_t at = s.find(oldText, 0, oldLength); at != std::string::npos;
         at = s.find(oldText, from, oldLength)) {
        out.append(s, from, at - from);
        out += replacement;
        // The search goes on behind the match in the source text, so inserted text is not
        // searched: replacing aa by a in aaa gives aa and a count of 1.
        from = at + oldLength;
        ++count;
    }
    if (count == 0) return 0;
    out.append(s, from, std::string::npos);
    CString::operator=(CString(out));
    return count;
}

int CkdString::Replace(char oldCh, char newCh) {
    if (oldCh == newCh) return 0;
    int count = 0;
    char* p = GetBuffer(0);
    const int length = GetLength();
    for (int i = 0; i < length; ++i) {
        if (p[i] == oldCh) {
            p[i] = newCh;
            ++count;
        }
    }
    // The length is passed so that a null character in the text does not shorten it.
    ReleaseBuffer(length);
    return count;
}

int CkdString::Remove(char ch) {
    std::string s = str();
    int count = 0;
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == ch)
            ++count;
        else
            out += c;
    }
    if (count) CString::operator=(CString(out));
    return count;
}
