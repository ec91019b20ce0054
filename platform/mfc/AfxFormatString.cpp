/*
 * Expands numbered inserts in a text given directly or loaded from resources by id. The id-based
 * functions pack their arguments into an array for one helper, which loads the format and passes
 * it on.
 */
#include "platform/mfc/AfxFormatString.h"

#include <string>

#include "platform/win/resource.h"

void AfxFormatStrings(CString& out, LPCSTR format, LPCSTR const* strings, int count) {
    std::string text;
    for (const char* p = format ? format : ""; *p; ++p) {
        // With count 2, "%3" fails the last test and is copied as plain text.
        if (p[0] == '%' && p[1] >= '1' && p[1] <= '9' && p[1] - '1' < count) {
            const char* s = strings[p[1] - '1'];
            if (s) text += s;
            ++p;
        } else {
            text += *p;
        }
    }
    // Assigned last, so format and strings may point into out's own text.
    out = CString(text);
}

namespace {
void FormatResource(CString& out, UINT id, LPCSTR const* strings, int count) {
    std::string format;
    if (!LoadStringFromModule(AfxGetResourceHandle(), id, format)) {
        out.Empty();
        return;
    }
    AfxFormatStrings(out, format.c_str(), strings, count);
}
}  // namespace

void AfxFormatString1(CString& out, UINT id, LPCSTR string1) {
    LPCSTR strings[] = {string1};
    FormatResource(out, id, strings, 1);
}

void AfxFormatString2(CString& out, UINT id, LPCSTR string1, LPCSTR string2) {
    LPCSTR strings[] = {string1, string2};
    FormatResource(out, id, strings, 2);
}
