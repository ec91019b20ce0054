/*
 * Carries out the searching, cutting, editing, formatting and conversion of 8-bit text held in one
 * std::string. Positions and counts out of range are mostly clamped instead of refused, and a null
 * text mostly counts as empty. Wide text is converted on the way in and out. Formatting and
 * loading build their result apart from the string and replace it only on success; failed
 * formatting or BSTR allocation throws an MFC exception.
 */
#include "platform/mfc/CString.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "platform/com/bstr.h"
#include "platform/mfc/CException.h"
#include "platform/win/codepage.h"
#include "platform/win/message.h"
#include "platform/win/resource.h"

namespace {
int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }
// Folds A to Z only, whatever the locale. The unsigned result makes bytes from 0x80 up sort after
// ASCII.
unsigned char Lower(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + 32) : u;
}
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
size_t WideLen(const char16_t* w) {
    size_t n = 0;
    while (w[n]) ++n;
    return n;
}
}  // namespace

CString::CString(const char16_t* wide) {
    if (wide) m_s = WideToAnsi(wide, WideLen(wide));
}

CString::CString(const char16_t* wide, int length) {
    if (wide && length > 0) m_s = WideToAnsi(wide, static_cast<size_t>(length));
}

// Sign reduces strcmp's result to -1, 0 or 1. The comparison ends at the first zero byte.
int CString::Compare(const char* s) const { return Sign(std::strcmp(m_s.c_str(), s ? s : "")); }

int CString::CompareNoCase(const char* s) const {
    const char* a = m_s.c_str();
    const char* b = s ? s : "";
    for (;; ++a, ++b) {
        unsigned char ca = Lower(*a), cb = Lower(*b);
        if (ca != cb) return ca < cb ? -1 : 1;
        // Both bytes are equal here, so a zero means that both texts end together; a shorter text
        // has already differed at its terminator.
        if (!ca) return 0;
    }
}

// A start past the end makes the count negative, which the other overload turns into 0: with
// length 5, Mid(8) asks for -3 and gives an empty string.
CString CString::Mid(int first) const { return Mid(first, GetLength() - (first < 0 ? 0 : first)); }

CString CString::Mid(int first, int count) const {
    if (first < 0) first = 0;
    if (count < 0) count = 0;
    // Must precede the count's clamp, and keeps substr from throwing. For "abcde", Mid(3, 10) has
    // its count cut to 5 - 3 = 2 and gives "de".
    if (first > GetLength()) first = GetLength();
    if (count > GetLength() - first) count = GetLength() - first;
    return CString(m_s.substr(first, count));
}

CString CString::Left(int count) const { return Mid(0, count); }

CString CString::Right(int count) const {
    if (count < 0) count = 0;
    if (count > GetLength()) count = GetLength();
    return Mid(GetLength() - count, count);
}

CString CString::SpanIncluding(const char* set) const {
    return Left(static_cast<int>(std::strspn(m_s.c_str(), set ? set : "")));
}

// A null set stops nothing, so the text up to its first zero byte comes back; SpanIncluding gives
// an empty string for a null set.
CString CString::SpanExcluding(const char* set) const {
    return Left(static_cast<int>(std::strcspn(m_s.c_str(), set ? set : "")));
}

void CString::MakeUpper() {
    for (auto& c : m_s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
}

void CString::MakeLower() {
    for (auto& c : m_s) c = static_cast<char>(Lower(c));
}

void CString::MakeReverse() { std::reverse(m_s.begin(), m_s.end()); }

int CString::Replace(char oldCh, char newCh) {
    if (oldCh == newCh) return 0;
    int n = 0;
    for (auto& c : m_s)
        if (c == oldCh) { c = newCh; ++n; }
    return n;
}

// Hits are taken left to right without overlap, and inserted text is not searched again: replacing
// "aa" by "b" in "aaa" gives "ba" and returns 1.
int CString::Replace(const char* oldText, const char* newText) {
    if (!oldText || !*oldText) return 0;
    const std::string_view from(oldText), to(newText ? newText : "");
    // Counted first, so that the result is made in one block of its length.
    size_t n = 0;
    for (size_t hit = m_s.find(from); hit != std::string::npos; hit = m_s.find(from, hit + from.size())) ++n;
    if (!n) return 0;
    std::string out;
    // Subtracting first cannot wrap below zero, since hits that do not overlap never total more
    // than the text. In the "aaa" example this is 3 - 2 + 1 = 2.
    out.reserve(m_s.size() - n * from.size() + n * to.size());
    size_t pos = 0;
    for (size_t hit = m_s.find(from); hit != std::string::npos; hit = m_s.find(from, pos)) {
        out.append(m_s, pos, hit - pos);
        out.append(to);
        pos = hit + from.size();
    }
    out.append(m_s, pos, std::string::npos);
    // m_s is untouched until here, so oldText and newText may point into this very string.
    m_s.swap(out);
    return static_cast<int>(n);
}

int CString::Remove(char ch) {
    size_t before = m_s.size();
    // std::remove only moves the kept characters forward; erase then cuts off the leftover tail.
    m_s.erase(std::remove(m_s.begin(), m_s.end(), ch), m_s.end());
    return static_cast<int>(before - m_s.size());
}

int CString::Insert(int index, char ch) {
    if (index < 0) index = 0;
    if (index > GetLength()) index = GetLength();
    m_s.insert(m_s.begin() + index, ch);
    return GetLength();
}

int CString::Insert(int index, const char* text) {
    if (index < 0) index = 0;
    if (index > GetLength()) index = GetLength();
    if (text) m_s.insert(static_cast<size_t>(index), text);
    return GetLength();
}

// A count reaching past the end deletes up to the end; an index at or past the end deletes
// nothing. Returns the resulting length.
int CString::Delete(int index, int count) {
    if (index < 0) index = 0;
    if (count > 0 && index < GetLength()) m_s.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    return GetLength();
}

void CString::TrimLeft() {
    size_t i = 0;
    while (i < m_s.size() && IsBlank(m_s[i])) ++i;
    m_s.erase(0, i);
}
void CString::TrimLeft(char target) {
    size_t i = 0;
    while (i < m_s.size() && m_s[i] == target) ++i;
    m_s.erase(0, i);
}
// strchr also matches the terminator of targets, so a zero byte in the text is tested separately
// and stops the trimming. Null targets trim nothing.
void CString::TrimLeft(const char* targets) {
    size_t i = 0;
    while (i < m_s.size() && targets && std::strchr(targets, m_s[i]) && m_s[i]) ++i;
    m_s.erase(0, i);
}
void CString::TrimRight() {
    while (!m_s.empty() && IsBlank(m_s.back())) m_s.pop_back();
}
void CString::TrimRight(char target) {
    while (!m_s.empty() && m_s.back() == target) m_s.pop_back();
}
void CString::TrimRight(const char* targets) {
    while (!m_s.empty() && targets && m_s.back() && std::strchr(targets, m_s.back())) m_s.pop_back();
}

int CString::Find(char ch, int start) const {
    if (start < 0) start = 0;
    size_t p = m_s.find(ch, static_cast<size_t>(start));
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

// An empty sub is found at start itself, even when start equals the length; beyond that the result
// is -1.
int CString::Find(const char* sub, int start) const {
    if (!sub) return -1;
    if (start < 0) start = 0;
    if (start > GetLength()) return -1;
    size_t p = m_s.find(sub, static_cast<size_t>(start));
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::ReverseFind(char ch) const {
    size_t p = m_s.rfind(ch);
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::FindOneOf(const char* set) const {
    size_t p = m_s.find_first_of(set ? set : "");
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

// Formats into a separate string, so arguments that point into this text stay readable until the
// swap.
void CString::FormatV(const char* format, const FmtArgList& args) {
    std::string out;
    if (!FormatPrintf(out, format, args)) AfxThrowInvalidArgException();
    m_s.swap(out);
}

void CString::FormatMessageV(const char* format, const FmtArgList& args) {
    char* buffer = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, format, 0, 0,
                             reinterpret_cast<char*>(&buffer), 0, &args);
    if (n == 0 || !buffer) {
        if (buffer) LocalFree(buffer);
        AfxThrowInvalidArgException();
    }
    m_s.assign(buffer, n);
    LocalFree(buffer);
}

BOOL CString::LoadString(UINT id) {
    std::string text;
    if (!LoadStringFromModule(AfxGetResourceHandle(), id, text)) return FALSE;
    m_s.swap(text);
    return TRUE;
}

// Growing pads with zero bytes and raises GetLength to minLength until ReleaseBuffer cuts it back:
// "ab" with GetBuffer(10) has length 10, and ReleaseBuffer() makes it 2 again if nothing was
// written.
char* CString::GetBuffer(int minLength) {
    if (minLength > GetLength()) m_s.resize(static_cast<size_t>(minLength));
    return m_s.data();
}

char* CString::GetBufferSetLength(int length) {
    m_s.resize(static_cast<size_t>(length < 0 ? 0 : length));
    return m_s.data();
}

void CString::ReleaseBuffer(int newLength) {
    // A negative length means measuring up to the first zero byte, so pass the length explicitly
    // when the data may contain zeros.
    if (newLength < 0) newLength = static_cast<int>(std::strlen(m_s.c_str()));
    if (newLength > GetLength()) newLength = GetLength();
    m_s.resize(static_cast<size_t>(newLength));
}

// The caller owns the returned BSTR and frees it with SysFreeString.
BSTR CString::AllocSysString() const {
    std::u16string w = AnsiToWide(m_s);
    BSTR b = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
    if (!b) AfxThrowMemoryException();
    return b;
}

// The old string at target is released by the reallocation, so *target must be null or a valid
// BSTR on entry. The caller keeps ownership of the result.
BSTR CString::SetSysString(BSTR* target) const {
    std::u16string w = AnsiToWide(m_s);
    if (!SysReAllocStringLen(target, w.data(), static_cast<UINT>(w.size()))) AfxThrowMemoryException();
    return *target;
}
