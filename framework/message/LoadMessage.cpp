/*
 * Turns a string id and a language into text, reading the string table block directly and filling
 * in arguments when a list is given. LoadMessageV joins LoadStringLang and FormatTextV; both
 * formatting entry points go through FormatOrThrow and catch its MFC exceptions. Failures become
 * visible text, except in TryFormatTextV and LoadStringLang, which return FALSE.
 */
#include "framework/message/LoadMessage.h"

#include <cstring>
#include <string>

#include "platform/mfc/CException.h"
#include "platform/win/message.h"
#include "platform/win/resource.h"
#include "resources/ConduitResources.h"

namespace {

// The current resource module: the library's own, registered on first use unless a
// resource handle was set before.
HMODULE ResourceModule() {
    static const HMODULE registered = kdResourceModule();
    (void)registered;
    // Read at each call, so a resource handle set later takes effect although the registration
    // runs just once.
    return AfxGetResourceHandle();
}

// Formats without catching: CString::FormatV throws CInvalidArgException* on a
// specifier it cannot fill.
BOOL FormatOrThrow(CString& out, LPCSTR format, const FmtArgList* args) {
    out.Empty();
    if (!format) format = "";
    if (!args) {
        out = format;
        return TRUE;
    }
    // An insert written as %1! selects FormatMessage; a text without it goes to the printf-style
    // formatter, so the two styles cannot be mixed in one text.
    if (std::strstr(format, "%1!")) {
        char* buffer = nullptr;
        DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, format, 0, 0,
                                 reinterpret_cast<LPSTR>(&buffer), 0, args);
        // FormatMessage returns 0 for an empty result as it does for an error, so both count as a
        // failure.
        BOOL ok = n != 0 && buffer && buffer[0] != '\0';
        if (ok) out = CString(buffer, static_cast<int>(n));
        if (buffer) LocalFree(buffer);
        return ok;
    }
    out.FormatV(format, *args);
    return TRUE;
}

}  // namespace

BOOL LoadStringLang(CString& out, UINT id, LANGID language) {
    out.Empty();
    HMODULE module = ResourceModule();
    // String tables are stored in blocks of 16 ids, numbered from 1: id 25314 lies in block 25314
    // / 16 + 1 = 1583, at entry 25314 % 16 = 2.
    HRSRC res = FindResourceExA(module, RT_STRING, MAKEINTRESOURCEA(id / 16 + 1), language);
    if (!res) return FALSE;
    HGLOBAL handle = LoadResource(module, res);
    const BYTE* block = handle ? static_cast<const BYTE*>(LockResource(handle)) : nullptr;
    if (!block) return FALSE;
    const DWORD size = SizeofResource(module, res);

    // Sixteen entries, each a WORD length and that many UTF-16 characters.
    const UINT wanted = id % 16;
    DWORD offset = 0;
    for (UINT index = 0; index < 16; ++index) {
        if (offset > size || size - offset < 2) return FALSE;
        const DWORD length = static_cast<DWORD>(block[offset] | (block[offset + 1] << 8));
        offset += 2;
        if (length * 2 > size - offset) return FALSE;  // truncated block
        // An empty entry has length 0 and is treated as not found.
        if (length != 0 && index == wanted) {
            std::u16string text(length, u'\0');
            for (DWORD k = 0; k < length; ++k)
                text[k] = static_cast<char16_t>(block[offset + 2 * k] | (block[offset + 2 * k + 1] << 8));
            out = text.c_str();
            return TRUE;
        }
        offset += length * 2;
    }
    return FALSE;
}

CString LoadMessageV(LANGID language, UINT id, const FmtArgList* args) {
    CString text;
    if (!LoadStringLang(text, id, language)) {
        CString missing;
        missing.Format("ERROR: Resource %u, Language %u, not found.", id, static_cast<UINT>(language & 0xFFFF));
        return missing;
    }
    if (!args) return text;
    return FormatTextV(text, args, language, id);
}

CString FormatTextV(LPCSTR format, const FmtArgList* args, LANGID language, UINT id) {
    CString out;
    CString failure;
    try {
        if (FormatOrThrow(out, format, args)) return out;
        if (id != 0)
            failure.Format("ERROR: Unable to format message parameters for ResId=%u, LangId=%2u.", id,
                           static_cast<UINT>(language));
        else
            failure = "ERROR: Unable to format message parameters.";
    } catch (CException* e) {
        e->Delete();
        failure = "ERROR: Failure while formatting message parameters.";
    }
    return "<<" + failure + ">>";
}

BOOL TryFormatTextV(CString& out, LPCSTR format, const FmtArgList* args) {
    try {
        return FormatOrThrow(out, format, args);
    } catch (CException* e) {
        e->Delete();
        // Drops what a formatter that threw may have left in out.
        out.Empty();
        return FALSE;
    }
}

CString MakeString(LPCSTR text) { return CString(text); }
