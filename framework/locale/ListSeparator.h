// The list separator of the user's locale, and the cut of a category text at it: every
// place that takes the first category of an Outlook "Categories" text uses these.
#pragma once
#include "platform/mfc/CString.h"

// The user's list separator (LOCALE_SLIST, at most 3 characters), read once per process;
// "," when the locale gives none.
CString kdListSeparator();

// The text before the first list separator, trailing white space removed. *cut (when
// given) tells whether a separator was found.
CString kdFirstListItem(const CString& text, BOOL* cut = nullptr);

// For unit tests: the separator is read again at the next call.
void kdResetListSeparatorForTests();
