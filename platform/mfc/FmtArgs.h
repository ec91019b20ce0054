// Typed argument lists: the stand-in for C varargs in every printf-style and
// message-formatting call of the platform.
#pragma once
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

struct FmtArg {
    enum Kind : uint8_t { kInt, kUInt, kDouble, kStr, kWStr, kPtr };
    Kind kind = kInt;
    union {
        int64_t i;
        uint64_t u;
        double d;
        const char* s;
        const char16_t* w;
        const void* p;
    };
    FmtArg() : i(0) {}
    static FmtArg Int(int64_t v) { FmtArg a; a.kind = kInt; a.i = v; return a; }
    static FmtArg UInt(uint64_t v) { FmtArg a; a.kind = kUInt; a.u = v; return a; }
    static FmtArg Double(double v) { FmtArg a; a.kind = kDouble; a.d = v; return a; }
    static FmtArg Str(const char* v) { FmtArg a; a.kind = kStr; a.s = v; return a; }
    static FmtArg WStr(const char16_t* v) { FmtArg a; a.kind = kWStr; a.w = v; return a; }
    static FmtArg Ptr(const void* v) { FmtArg a; a.kind = kPtr; a.p = v; return a; }
    bool IsInteger() const { return kind == kInt || kind == kUInt; }
    uint64_t Bits() const { return kind == kDouble ? 0 : u; }
};

// A borrowed view of a list of arguments; a null FmtArgList* means "no arguments".
struct FmtArgList {
    const FmtArg* args = nullptr;
    size_t count = 0;
};

template <class T>
inline FmtArg ToFmtArg(T v)
    requires(std::is_integral_v<T> || std::is_enum_v<T>)
{
    if constexpr (std::is_enum_v<T>) {
        return ToFmtArg(static_cast<std::underlying_type_t<T>>(v));
    } else if constexpr (std::is_signed_v<T>) {
        return FmtArg::Int(static_cast<int64_t>(v));
    } else {
        return FmtArg::UInt(static_cast<uint64_t>(v));
    }
}
inline FmtArg ToFmtArg(double v) { return FmtArg::Double(v); }
inline FmtArg ToFmtArg(float v) { return FmtArg::Double(v); }
inline FmtArg ToFmtArg(const char* v) { return FmtArg::Str(v); }
inline FmtArg ToFmtArg(char* v) { return FmtArg::Str(v); }
inline FmtArg ToFmtArg(const char16_t* v) { return FmtArg::WStr(v); }
inline FmtArg ToFmtArg(char16_t* v) { return FmtArg::WStr(v); }
inline FmtArg ToFmtArg(const std::string& v) { return FmtArg::Str(v.c_str()); }
inline FmtArg ToFmtArg(std::nullptr_t) { return FmtArg::Ptr(nullptr); }
template <class T>
inline FmtArg ToFmtArg(T* v)
    requires(!std::is_same_v<std::remove_cv_t<T>, char> && !std::is_same_v<std::remove_cv_t<T>, char16_t>)
{
    return FmtArg::Ptr(v);
}

// Holds the converted arguments for the length of one call.
template <size_t N>
struct FmtArgPack {
    FmtArg items[N == 0 ? 1 : N];
    FmtArgList list() const { return FmtArgList{items, N}; }
};
template <class... Args>
inline FmtArgPack<sizeof...(Args)> MakeFmtArgs(const Args&... args) {
    return FmtArgPack<sizeof...(Args)>{{ToFmtArg(args)...}};
}

// printf in the MSVC dialect (h/l/I32 widths truncate to 16/32 bits, I64/ll are 64 bits,
// %S is a wide string, %e has a three-digit exponent), independent of the C locale.
// Returns false, leaving out unspecified, when a specifier cannot be filled
// (unknown conversion, missing argument, or an argument of the wrong kind).
bool FormatPrintf(std::string& out, const char* format, const FmtArgList& args);

// Formats one printf specifier (e.g. "d", "08lX", "s") with one argument; used by the
// positional inserts of the message formatter.
bool FormatOneSpec(std::string& out, const std::string& directive, const FmtArgList& args, size_t& next);
