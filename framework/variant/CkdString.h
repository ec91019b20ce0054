// CkdString: a CString with character-wise replace and remove operations.
#pragma once
#include "platform/mfc/CString.h"

class CkdString : public CString {
public:
    CkdString(const CString& text = CString()) : CString(text) {}
    virtual ~CkdString() = default;

    // Replaces every non-overlapping occurrence of oldText (found left to right) by
    // newText (null counts as empty); returns the count. A null or empty oldText does nothing.
    virtual int Replace(LPCSTR oldText, LPCSTR newText);
    // Replaces every occurrence of oldCh by newCh; returns the count (0 when they are equal).
    virtual int Replace(char oldCh, char newCh);
    // Removes every occurrence of ch; returns the count.
    virtual int Remove(char ch);
};
