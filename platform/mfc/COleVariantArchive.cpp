/*
 * Writes a VARIANT to a CArchive and reads it back, with one switch for each direction, so a type
 * added to one needs its match in the other. The type code goes first and picks the fields that
 * follow. Loading clears the target before it reads the value and sets its type last. A type
 * outside the switch throws on either side.
 */
#include "platform/mfc/COleVariantArchive.h"

#include "platform/com/bstr.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CException.h"

CArchive& operator<<(CArchive& ar, const VARIANT& value) {
    switch (value.vt) {
    case VT_EMPTY:
    case VT_NULL: ar << static_cast<WORD>(value.vt); break;
    // Signed values travel as unsigned bits of the same width: an iVal of -2 is stored as 0xFFFE,
    // and the cast to SHORT on loading gives -2 again.
    case VT_I2: ar << static_cast<WORD>(value.vt) << static_cast<WORD>(value.iVal); break;
    case VT_BOOL: ar << static_cast<WORD>(value.vt) << static_cast<WORD>(value.boolVal); break;
    case VT_UI1: ar << static_cast<WORD>(value.vt) << value.bVal; break;
    case VT_I4: ar << static_cast<WORD>(value.vt) << static_cast<DWORD>(value.lVal); break;
    case VT_ERROR: ar << static_cast<WORD>(value.vt) << static_cast<DWORD>(value.scode); break;
    case VT_R4: ar << static_cast<WORD>(value.vt) << value.fltVal; break;
    case VT_R8: ar << static_cast<WORD>(value.vt) << value.dblVal; break;
    case VT_DATE: ar << static_cast<WORD>(value.vt) << value.date; break;
    case VT_CY:
        ar << static_cast<WORD>(value.vt) << static_cast<DWORD>(value.cyVal.Lo) << static_cast<DWORD>(value.cyVal.Hi);
        break;
    case VT_BSTR: {
        // The length is in bytes, so an odd count of 8-bit text survives. A null BSTR counts as 0
        // and loads as an empty, non-null one.
        const DWORD bytes = SysStringByteLen(value.bstrVal);
        ar << static_cast<WORD>(value.vt) << bytes;
        if (bytes) ar.Write(value.bstrVal, bytes);
        break;
    }
    default: AfxThrowArchiveException(CArchiveException::badIndex);
    }
    return ar;
}

CArchive& operator>>(CArchive& ar, VARIANT& value) {
    WORD type = 0;
    ar >> type;
    VariantClear(&value);
    switch (type) {
    case VT_EMPTY:
    case VT_NULL: break;
    case VT_I2:
    case VT_BOOL: {
        WORD bits = 0;
        ar >> bits;
        // iVal and boolVal share the same 16 bits of the union, so one read serves both types.
        value.iVal = static_cast<SHORT>(bits);
        break;
    }
    case VT_UI1: ar >> value.bVal; break;
    case VT_I4:
    case VT_ERROR: {
        DWORD bits = 0;
        ar >> bits;
        value.lVal = static_cast<LONG>(bits);
        break;
    }
    case VT_R4: ar >> value.fltVal; break;
    case VT_R8: ar >> value.dblVal; break;
    case VT_DATE: ar >> value.date; break;
    case VT_CY: {
        DWORD lo = 0, hi = 0;
        ar >> lo >> hi;
        value.cyVal.Lo = lo;
        value.cyVal.Hi = static_cast<LONG>(hi);
        break;
    }
    case VT_BSTR: {
        DWORD bytes = 0;
        ar >> bytes;
        // Checked before allocating, so that a bad count cannot ask for a huge block.
        ar.CheckAvailable(bytes);
        BSTR text = SysAllocStringByteLen(nullptr, bytes);
        if (!text) AfxThrowMemoryException();
        try {
            if (bytes) ar.ReadExact(text, bytes);
        } catch (...) {
            SysFreeString(text);
            throw;
        }
        value.bstrVal = text;
        break;
    }
    default: AfxThrowArchiveException(CArchiveException::badIndex);
    }
    // Set only once the value is complete: if a read throws, the variant stays VT_EMPTY and never
    // claims a half-read value or a freed string.
    value.vt = type;
    return ar;
}
