/*
 * Cuts a text at the user's list separator, which is fetched from the locale once and then kept in
 * the two globals.
 */
#include "framework/locale/ListSeparator.h"

#include "platform/win/system.h"

namespace {

bool g_bRead = false;
CString g_separator;

}  // namespace

CString kdListSeparator() {
    if (!g_bRead) {
        char buffer[4] = {};
        if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SLIST, buffer, sizeof buffer) > 0) g_separator = buffer;
        if (g_separator.IsEmpty()) g_separator = ",";
        g_bRead = true;
    }
    return g_separator;
}

CString kdFirstListItem(const CString& text, BOOL* cut) {
    CString first(text);
    const int at = first.Find(kdListSeparator());
    if (cut) *cut = at >= 0 ? TRUE : FALSE;
    // With ";" as separator "Work ; Home" gives "Work"; without one the whole text stays.
    if (at >= 0) first = first.Left(at);
    first.TrimRight();
    return first;
}

void kdResetListSeparatorForTests() {
    g_bRead = false;
    g_separator.Empty();
}
