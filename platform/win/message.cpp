/*
 * Builds message text the way FormatMessageA does, and holds the last-error value and the heap
 * calls that go with it. The text comes from the caller's string or from the tables of system
 * messages; it is then expanded into a local string, and only a complete result is copied out.
 * Failures return 0 and leave their reason in the last-error value, which is separate for each
 * thread. A buffer allocated for the caller comes from LocalAlloc and is released with LocalFree.
 */
#include "platform/win/message.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// One value per thread, so a failure on one thread does not overwrite the code another thread is
// about to read.
thread_local DWORD t_lastError = 0;

// One row of a message table. Texts carry no line break; FormatMessageA adds it. They pass through
// Expand, so a '%' in a text acts as an escape.
struct SystemText {
    DWORD code;
    const char* text;
};

// System message texts (Win32 errors; HRESULTs of other facilities by full value).
const SystemText kWin32Texts[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough storage is available to process this command."},
    {13, "The data is invalid."},
    {14, "Not enough storage is available to complete this operation."},
    {32, "The process cannot access the file because it is being used by another process."},
    {87, "The parameter is incorrect."},
    {112, "There is not enough space on the disk."},
    {122, "The data area passed to a system call is too small."},
    {126, "The specified module could not be found."},
    {127, "The specified procedure could not be found."},
    {160, "One or more arguments are not correct."},
    {183, "Cannot create a file when that file already exists."},
    {234, "More data is available."},
    {259, "No more data is available."},
    {317, "The system cannot find message text for message number 0x%1 in the message file for %2."},
    {1009, "The configuration registry database is corrupt."},
    {1010, "The configuration registry key is invalid."},
    {1011, "The configuration registry key could not be opened."},
    {1012, "The configuration registry key could not be read."},
    {1013, "The configuration registry key could not be written."},
    {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {1804, "The specified datatype is invalid."},
    {1812, "The specified image file did not contain a resource section."},
    {1813, "The specified resource type cannot be found in the image file."},
    {1814, "The specified resource name cannot be found in the image file."},
    {1815, "The specified resource language ID cannot be found in the image file."},
};

// Matched by the full 32-bit value before any facility is stripped.
const SystemText kHresultTexts[] = {
    {0x80004001u, "Not implemented"},
    {0x80004002u, "No such interface supported"},
    {0x80004003u, "Invalid pointer"},
    {0x80004004u, "Operation aborted"},
    {0x80004005u, "Unspecified error"},
    {0x8000FFFFu, "Catastrophic failure"},
    {0x80010001u, "Call was rejected by callee."},
    {0x80010002u, "Call was canceled by the message filter."},
    {0x80010105u, "The server threw an exception."},
    {0x80010106u, "Cannot change thread mode after it is set."},
    {0x80010108u, "The object invoked has disconnected from its clients."},
    {0x8001010Au, "The message filter indicated that the application is busy."},
    {0x8001010Eu, "The application called an interface that was marshalled for a different thread."},
    {0x80020001u, "Unknown interface."},
    {0x80020003u, "Member not found."},
    {0x80020004u, "Parameter not found."},
    {0x80020005u, "Type mismatch."},
    {0x80020006u, "Unknown name."},
    {0x80020007u, "No named arguments."},
    {0x80020008u, "Bad variable type."},
    {0x80020009u, "Exception occurred."},
    {0x8002000Au, "Out of present range."},
    {0x8002000Bu, "Invalid index."},
    {0x8002000Cu, "Unknown language."},
    {0x8002000Du, "Memory is locked."},
    {0x8002000Eu, "Invalid number of parameters."},
    {0x8002000Fu, "Parameter not optional."},
    {0x80020010u, "Invalid callee."},
    {0x80020011u, "Does not support a collection."},
    {0x80020012u, "Division by zero."},
    {0x8002801Du, "Library not registered."},
    {0x8002802Bu, "Element not found."},
    {0x80040110u, "Class does not support aggregation (or class object is remote)"},
    {0x80040111u, "ClassFactory cannot supply requested class"},
    {0x80040154u, "Class not registered"},
    {0x800401F0u, "CoInitialize has not been called."},
    {0x800401F1u, "CoInitialize has already been called."},
    {0x800401F3u, "Invalid class string"},
    {0x800401E3u, "Operation unavailable"},
    {0x800706BAu, "The RPC server is unavailable."},
};

// The HRESULT table goes first because 0x800706BA would otherwise be cut down to 1722, which the
// Win32 table lacks. Other 0x8007xxxx values are reduced to their low 16 bits: 0x80070005 becomes
// 5, "Access is denied." Null means there is no text for the id.
const char* FindSystemText(DWORD id) {
    for (const auto& t : kHresultTexts)
        if (t.code == id) return t.text;
    DWORD code = id;
    if ((id & 0xFFFF0000u) == 0x80070000u) code = id & 0xFFFF;  // HRESULT_FROM_WIN32
    else if (id > 0xFFFF) return nullptr;
    for (const auto& t : kWin32Texts)
        if (t.code == code) return t.text;
    return nullptr;
}

// Expands the inserts and escapes of a message text.
bool Expand(const char* src, const FmtArgList* args, bool ignoreInserts, std::string& out) {
    for (const char* p = src; *p;) {
        if (*p != '%') { out += *p++; continue; }
        char c = p[1];
        // A lone '%' at the end of the text is kept; stepping over two characters here would pass
        // the terminator.
        if (c == '\0') { out += '%'; ++p; continue; }
        // Only the '%' is consumed, so the digit and a following "!...!" are copied as plain
        // characters by the next rounds.
        if (c >= '1' && c <= '9' && ignoreInserts) {
            out += '%';  // inserts pass through unchanged; escapes are still expanded
            ++p;
            continue;
        }
        if (c >= '1' && c <= '9') {
            int n = c - '0';
            p += 2;
            // At most two digits belong to the number: "%12" is insert 12, and "%123" is insert 12
            // followed by the character 3.
            if (*p >= '0' && *p <= '9') n = n * 10 + (*p++ - '0');
            // Without a "!...!" part the insert is formatted as a string. In "%1!d!" the directive
            // is "d", and a missing closing '!' fails the whole expansion.
            std::string directive = "s";
            if (*p == '!') {
                const char* end = std::strchr(p + 1, '!');
                if (!end) return false;
                directive.assign(p + 1, end);
                p = end + 1;
            }
            // Inserts count from 1 and list positions from 0, so with two arguments "%2" reads
            // position 1 and "%3" fails.
            if (!args || static_cast<size_t>(n) > args->count) return false;
            size_t next = static_cast<size_t>(n - 1);
            std::string piece;
            if (!FormatOneSpec(piece, directive, *args, next)) return false;
            out += piece;
            continue;
        }
        // Steps over the '%' and its letter together, so "%%1" yields a plain "%1" and is not
        // taken for an insert.
        p += 2;
        switch (c) {
            case '0': return true;  // ends the text, no trailing line break
            case 'n': out += "\r\n"; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'b': out += ' '; break;
            default: out += c; break;  // %% %. %! and the rest stand for themselves
        }
    }
    return true;
}
}  // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

HGLOBAL LocalAlloc(UINT flags, size_t bytes) {
    // A request for zero bytes is raised to one, so a null result means that memory ran out. Of
    // the flags, only LMEM_ZEROINIT has an effect.
    void* p = (flags & LMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
    if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return p;
}

// The handle is the malloc pointer itself, and null is accepted. Null is returned in every case,
// so the result does not report failure.
HGLOBAL LocalFree(HGLOBAL memory) {
    std::free(memory);
    return nullptr;
}

DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD /*languageId*/, LPSTR buffer,
                     DWORD size, const FmtArgList* args) {
    std::string text;
    // A string source takes precedence when both source flags are set; with neither of them the
    // call fails.
    if (flags & FORMAT_MESSAGE_FROM_STRING) {
        if (!source) { SetLastError(ERROR_INVALID_PARAMETER); return 0; }
        text = static_cast<const char*>(source);
    } else if (flags & FORMAT_MESSAGE_FROM_SYSTEM) {
        const char* t = FindSystemText(messageId);
        if (!t) { SetLastError(ERROR_MR_MID_NOT_FOUND); return 0; }
        // Expand turns the added "%n" into "\r\n", so system messages end with a line break.
        text = std::string(t) + "%n";
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string out;
    // System texts can hold inserts as well: message 317 contains %1 and %2 and fails here unless
    // arguments or FORMAT_MESSAGE_IGNORE_INSERTS are given.
    if (!Expand(text.c_str(), args, (flags & FORMAT_MESSAGE_IGNORE_INSERTS) != 0, out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!buffer) { SetLastError(ERROR_INVALID_PARAMETER); return 0; }
    // In this mode buffer is really the address of a char pointer, which receives the new block,
    // and size is the least number of bytes to allocate. The caller owns the block.
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        size_t bytes = out.size() + 1 > size ? out.size() + 1 : size;
        char* mem = static_cast<char*>(LocalAlloc(LMEM_FIXED, bytes));
        if (!mem) return 0;
        std::memcpy(mem, out.c_str(), out.size() + 1);
        *reinterpret_cast<char**>(buffer) = mem;
    } else {
        // The terminator needs room but is not counted in the result: "Access is denied." with its
        // line break returns 19 and needs a size of 20. A shorter buffer is left untouched.
        if (out.size() + 1 > size) { SetLastError(ERROR_INSUFFICIENT_BUFFER); return 0; }
        std::memcpy(buffer, out.c_str(), out.size() + 1);
    }
    // Success clears the last error, so a caller that still needs the old code must save it before
    // asking for its text.
    SetLastError(0);
    return static_cast<DWORD>(out.size());
}
