// CString: 8-bit text in the ANSI code page, with the MFC operations the conduit uses.
#pragma once
#include <string>
#include <string_view>

#include "platform/mfc/FmtArgs.h"
#include "platform/win/wintypes.h"

using BSTR = char16_t*;

// A value type around one std::string: copies are independent, and the length is stored, so zero
// bytes can be part of the text. Operations that go through a plain const char* see only the part
// before the first zero byte, while those on m_s see all of it.
class CString {
public:
    CString() = default;
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    CString(const char* text) : m_s(text ? text : "") {}
    // Takes exactly length bytes, zero bytes included, without looking for a terminator, so that
    // many must be readable. A negative length counts as 0.
    CString(const char* text, int length) : m_s(text ? std::string(text, length < 0 ? 0 : length) : std::string()) {}
    CString(const unsigned char* text) : CString(reinterpret_cast<const char*>(text)) {}
    // The parentheses matter: with braces, std::string would take the two values as a list of
    // characters. A repeat of 0 or less gives an empty string.
    CString(char ch, int repeat = 1) : m_s(repeat > 0 ? repeat : 0, ch) {}
    CString(const char16_t* wide);
    CString(const char16_t* wide, int length);
    // Keeps the full length of s, zero bytes included, unlike the constructor from const char*.
    explicit CString(const std::string& s) : m_s(s) {}

    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(const char* text) { m_s = text ? text : ""; return *this; }
    CString& operator=(char ch) { m_s.assign(1, ch); return *this; }
    // The conversion finishes in a temporary that is then moved in, so a throw during it leaves
    // the old text.
    CString& operator=(const char16_t* wide) { return *this = CString(wide); }

    int GetLength() const { return static_cast<int>(m_s.size()); }
    bool IsEmpty() const { return m_s.empty(); }
    void Empty() { m_s.clear(); }
    // The index must be below GetLength(). The terminator's position throws std::out_of_range, and
    // so does a negative index, which becomes a huge size_t.
    char GetAt(int i) const { return m_s.at(static_cast<size_t>(i)); }
    void SetAt(int i, char ch) { m_s.at(static_cast<size_t>(i)) = ch; }
    char operator[](int i) const { return GetAt(i); }
    // The pointer belongs to this string and holds until the text is next changed or the object is
    // destroyed.
    operator const char*() const { return m_s.c_str(); }
    const char* GetString() const { return m_s.c_str(); }
    const std::string& str() const { return m_s; }

    CString& operator+=(const CString& s) { m_s += s.m_s; return *this; }
    CString& operator+=(const char* s) { if (s) m_s += s; return *this; }
    CString& operator+=(char ch) { m_s += ch; return *this; }
    // A sum is made in one block of its length.
    friend CString operator+(const CString& a, const CString& b) { return Joined(a.m_s, b.m_s); }
    // The null test is needed because a string_view cannot be built from a null pointer.
    friend CString operator+(const CString& a, const char* b) { return Joined(a.m_s, b ? b : ""); }
    friend CString operator+(const char* a, const CString& b) { return Joined(a ? a : "", b.m_s); }
    friend CString operator+(const CString& a, char b) { CString r(a); r += b; return r; }
    friend CString operator+(char a, const CString& b) { CString r(a); r += b; return r; }

    int Compare(const char* s) const;
    int CompareNoCase(const char* s) const;
    // Collation here is plain byte order, with no locale rules.
    int Collate(const char* s) const { return Compare(s); }
    int CollateNoCase(const char* s) const { return CompareNoCase(s); }
    // Compares full lengths and every byte, whereas the overloads with const char* go through
    // Compare and stop at a zero byte.
    friend bool operator==(const CString& a, const CString& b) { return a.m_s == b.m_s; }
    friend bool operator==(const CString& a, const char* b) { return a.Compare(b) == 0; }
    friend bool operator==(const char* a, const CString& b) { return b.Compare(a) == 0; }
    friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
    friend bool operator!=(const CString& a, const char* b) { return !(a == b); }
    friend bool operator!=(const char* a, const CString& b) { return !(b == a); }
    // The ordering operators reach Compare through b's conversion to const char*, so they order by
    // unsigned byte value up to the first zero byte.
    friend bool operator<(const CString& a, const CString& b) { return a.Compare(b) < 0; }
    friend bool operator>(const CString& a, const CString& b) { return a.Compare(b) > 0; }
    friend bool operator<=(const CString& a, const CString& b) { return a.Compare(b) <= 0; }
    friend bool operator>=(const CString& a, const CString& b) { return a.Compare(b) >= 0; }

    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Left(int count) const;
    CString Right(int count) const;
    CString SpanIncluding(const char* set) const;
    CString SpanExcluding(const char* set) const;

    void MakeUpper();
    void MakeLower();
    void MakeReverse();
    // Both Replace forms and Remove return how many places were changed, while Insert and Delete
    // return the new length.
    int Replace(char oldCh, char newCh);
    int Replace(const char* oldText, const char* newText);
    int Remove(char ch);
    int Insert(int index, char ch);
    int Insert(int index, const char* text);
    int Delete(int index, int count = 1);
    void TrimLeft();
    void TrimLeft(char target);
    void TrimLeft(const char* targets);
    void TrimRight();
    void TrimRight(char target);
    void TrimRight(const char* targets);

    // The Find family returns a zero-based position, or -1 when there is no match.
    int Find(char ch) const { return Find(ch, 0); }
    int Find(char ch, int start) const;
    int Find(const char* sub) const { return Find(sub, 0); }
    int Find(const char* sub, int start) const;
    int ReverseFind(char ch) const;
    int FindOneOf(const char* set) const;

    // printf-style formatting (MSVC dialect); a specifier that cannot be filled throws
    // CInvalidArgException* and leaves the string unchanged.
    template <class... Args>
    void Format(const char* format, const Args&... args) {
        auto pack = MakeFmtArgs(args...);
        // The pack is a local, so whatever its list refers to inside it lives until FormatV
        // returns.
        FormatV(format, pack.list());
    }
    void FormatV(const char* format, const FmtArgList& args);
    // Positional-insert formatting through FormatMessageA ("%1", "%2!d!").
    template <class... Args>
    void FormatMessage(const char* format, const Args&... args) {
        auto pack = MakeFmtArgs(args...);
        FormatMessageV(format, pack.list());
    }
    void FormatMessageV(const char* format, const FmtArgList& args);

    // Loads a string of the current resource module (language-independent lookup).
    BOOL LoadString(UINT id);

    // Write through the pointer only within the length asked for, then call ReleaseBuffer before
    // using the string again. Any call that changes the text in between may move the buffer.
    char* GetBuffer(int minLength);
    char* GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);
    // Only a request to the library; it may move the text, so pointers taken earlier must not be
    // used afterwards.
    void FreeExtra() { m_s.shrink_to_fit(); }
    // Makes room for a text of length characters, so that appending up to it allocates no more.
    void Preallocate(int length) {
        // Changes the capacity alone: GetLength and the text stay as they are, unlike with
        // GetBuffer.
        if (length > 0) m_s.reserve(static_cast<size_t>(length));
    }
    // A minimum of 0 never exceeds the length, so nothing is resized and UnlockBuffer has nothing
    // to undo.
    char* LockBuffer() { return GetBuffer(0); }
    void UnlockBuffer() {}

    BSTR AllocSysString() const;
    BSTR SetSysString(BSTR* target) const;

private:
    // The views carry lengths, so zero bytes inside a CString operand survive the sum; a const
    // char* operand ends at its terminator.
    static CString Joined(std::string_view a, std::string_view b) {
        CString r;
        r.m_s.reserve(a.size() + b.size());
        r.m_s.append(a).append(b);
        return r;
    }
    // The whole state of the object. std::string keeps a terminator after the last character,
    // which the const char* conversions rely on.
    std::string m_s;
};

// Passes the pointer without the length, so a zero byte inside the text ends the argument.
inline FmtArg ToFmtArg(const CString& s) { return FmtArg::Str(s.GetString()); }

// Hashes every byte, case included, which matches operator== between two CStrings. A container
// using another notion of equality, such as one ignoring case, needs its own hash.
struct CStringHash {
    size_t operator()(const CString& s) const { return std::hash<std::string>()(s.str()); }
};
