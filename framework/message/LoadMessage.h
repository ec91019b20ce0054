// String-table messages: loading by id and language straight from the resource data,
// and formatting with positional ("%1!s!") or printf-style inserts. None of these fail:
// a missing string or a failed formatting gives a recognisable error text instead.
//
// The "..." forms take typed arguments; the "V" forms take an argument list, where a
// null list means that the text is not formatted.
#pragma once
#include <concepts>
#include <type_traits>

#include "platform/mfc/CString.h"
#include "platform/mfc/FmtArgs.h"
#include "platform/win/wintypes.h"

// Accompanies the message functions; nothing creates it.
class CkdMessage {
public:
    virtual ~CkdMessage() = default;
};

constexpr LANGID kdDefaultLanguage = 1033;

// TRUE when the string id exists in the given language and is not empty.
BOOL LoadStringLang(CString& out, UINT id, LANGID language);

CString LoadMessageV(LANGID language, UINT id, const FmtArgList* args);

// Fills format with the arguments; on failure a fallback text between "<<" and ">>"
// naming id and language (id 0: no resource).
CString FormatTextV(LPCSTR format, const FmtArgList* args, LANGID language, UINT id);

// TRUE when out received the formatted text.
BOOL TryFormatTextV(CString& out, LPCSTR format, const FmtArgList* args);

// A CString built from a zero-terminated string.
CString MakeString(LPCSTR text);

inline CString LoadMessage(UINT id) { return LoadMessageV(kdDefaultLanguage, id, nullptr); }

// A first argument of type LANGID selects the language forms below; any other integer
// is the message id, so an id followed by one number is a message with one insert.
template <class I, class... Args>
    requires((std::is_integral_v<I> || std::is_enum_v<I>) && !std::same_as<I, LANGID> && sizeof...(Args) > 0)
CString LoadMessage(I id, const Args&... args) {
    auto pack = MakeFmtArgs(args...);
    FmtArgList list = pack.list();
    return LoadMessageV(kdDefaultLanguage, static_cast<UINT>(id), &list);
}

template <class L>
    requires std::same_as<L, LANGID>
CString LoadMessage(L language, UINT id) {
    return LoadMessageV(language, id, nullptr);
}

template <class L, class... Args>
    requires(std::same_as<L, LANGID> && sizeof...(Args) > 0)
CString LoadMessage(L language, UINT id, const Args&... args) {
    auto pack = MakeFmtArgs(args...);
    FmtArgList list = pack.list();
    return LoadMessageV(language, id, &list);
}

template <class... Args>
CString FormatText(LPCSTR format, const Args&... args) {
    auto pack = MakeFmtArgs(args...);
    FmtArgList list = pack.list();
    return FormatTextV(format, &list, kdDefaultLanguage, 0);
}

template <class... Args>
BOOL TryFormatText(CString& out, LPCSTR format, const Args&... args) {
    auto pack = MakeFmtArgs(args...);
    FmtArgList list = pack.list();
    return TryFormatTextV(out, format, &list);
}
