// The property values of one IMAPIProp::SetProps call, appended in order; the list owns
// the text, bytes and arrays its values point to.
#pragma once
#include "platform/mapi/mapix.h"
#include "platform/mfc/CArray.h"
#include "platform/mfc/CString.h"

class CSPropValueList : public CArray<SPropValue, const SPropValue&> {
public:
    CSPropValueList() = default;
    ~CSPropValueList() override;

    // Each returns the value's index (-1 when an allocation fails).
    int AddString(ULONG tag, const CString& text);
    int AddLong(ULONG tag, LONG value);
    int AddBinary(ULONG tag, const BYTE* bytes, ULONG count);
    int AddStringArray(ULONG tag, const CStringArray& strings);
    int AddBoolean(ULONG tag, LONG value);  // the value's low 16 bits
    int AddFileTime(ULONG tag, const FILETIME* value);
    int AddFileTime(ULONG tag, DWORD low, DWORD high);

    // Frees what the values own and empties the list.
    void RemoveAll();
};
