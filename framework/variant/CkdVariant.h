// CkdVariant: exactly a VARIANT, with conversions to and from MFC strings and arrays
// and an archive form of its own. Text is held as VT_BSTR whose bytes are the 8-bit
// ANSI characters (allocated by byte length, not widened); arrays are one-dimensional
// SAFEARRAYs from 0 of VT_UI1, VT_UI4 or VT_BSTR (each again ANSI bytes).
#pragma once
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CArray.h"
#include "platform/mfc/CString.h"

class CkdVariant : public VARIANT {
public:
    CkdVariant();
    CkdVariant(LPCSTR text);
    CkdVariant(const CByteArray& bytes);
    CkdVariant(DWORD count, const BYTE* bytes);
    CkdVariant(const CDWordArray& words);
    CkdVariant(DWORD count, const DWORD* words);
    CkdVariant(const CStringArray& strings);
    CkdVariant(DWORD count, const LPCSTR* strings);
    ~CkdVariant();
    CkdVariant(const CkdVariant&) = delete;
    CkdVariant& operator=(const CkdVariant&) = delete;

    CkdVariant& operator=(const CString& text);
    CkdVariant& operator=(LPCSTR text);
    CkdVariant& operator=(const CByteArray& bytes);
    CkdVariant& operator=(const CDWordArray& words);

    // VT_BSTR with the text's bytes; a null text gives a null string.
    void SetString(LPCSTR text);
    // The text of a VT_BSTR value, else empty.
    void GetString(CString& out) const;
    // Converts the wide text to ANSI and keeps it; frees text unless keep is set.
    void SetStringFromBSTR(BSTR text, BOOL keep);

    void SetBytes(DWORD count, const BYTE* bytes);
    void SetDWords(DWORD count, const DWORD* words);
    void SetStrings(const CStringArray& strings);
    // The elements of a VT_ARRAY|VT_UI1 value, else empty.
    void GetBytes(CByteArray& out) const;

    // Clears v and gives it a new zero-based one-dimensional array of count elements.
    static void CreateVector(VARIANT* v, VARTYPE type, DWORD count);
    static SAFEARRAY* CreateByteArray(DWORD count, const BYTE* bytes);
    // Takes the array (or a copy of it) as a type|VT_ARRAY value.
    void Attach(SAFEARRAY* array, VARTYPE type, BOOL copy);

    void Clear();

private:
    void SetStrings(DWORD count, const LPCSTR* strings);
};

static_assert(sizeof(CkdVariant) == sizeof(VARIANT));

CArchive& operator<<(CArchive& ar, const CkdVariant& value);
CArchive& operator>>(CArchive& ar, CkdVariant& value);
