// COleVariant: a VARIANT that owns its value, with the constructors, assignments and
// comparison the record classes use. Failures of the VARIANT functions throw
// COleException* (CMemoryException* when out of memory).
#pragma once
#include <type_traits>

#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "platform/mfc/CString.h"

class CByteArray;
class COleCurrency;
class COleDateTime;

class COleVariant : public VARIANT {
    // Any pointer but text and VARIANTs is refused (it would otherwise become a bool).
    template <class T>
    static constexpr bool kRefusedPointer =
        !std::is_same_v<std::remove_cv_t<T>, char> && !std::is_base_of_v<VARIANT, std::remove_cv_t<T>>;

public:
    COleVariant() { VariantInit(this); }
    COleVariant(const VARIANT& src);
    COleVariant(const VARIANT* src);
    COleVariant(const COleVariant& src);
    COleVariant(COleVariant&& src) noexcept;
    // Wide text (VT_BSTR); a null text gives VT_BSTR with a null string.
    COleVariant(LPCSTR text);
    COleVariant(const CString& text);
    // vtSrc VT_BSTR: wide text; VT_BSTRT: the 8-bit bytes carried in a VT_BSTR.
    COleVariant(LPCSTR text, VARTYPE vtSrc);
    COleVariant(BYTE value);
    // vtSrc VT_I2 or VT_BOOL.
    COleVariant(SHORT value, VARTYPE vtSrc = VT_I2);
    // vtSrc VT_I4, VT_ERROR, VT_BOOL, VT_UI4, VT_INT or VT_UINT.
    COleVariant(LONG value, VARTYPE vtSrc = VT_I4);
    COleVariant(float value);
    COleVariant(double value);
    COleVariant(bool value);
    COleVariant(const COleCurrency& value);
    // VT_DATE holding the date's value.
    COleVariant(const COleDateTime& value);
    // VT_ARRAY | VT_UI1 holding the bytes.
    COleVariant(const CByteArray& value);
    template <class T>
        requires kRefusedPointer<T>
    COleVariant(T*) = delete;
    ~COleVariant();

    COleVariant& operator=(const VARIANT& src);
    COleVariant& operator=(const VARIANT* src);
    COleVariant& operator=(const COleVariant& src);
    COleVariant& operator=(COleVariant&& src) noexcept;
    COleVariant& operator=(LPCSTR text);
    COleVariant& operator=(const CString& text);
    COleVariant& operator=(BYTE value);
    COleVariant& operator=(SHORT value);
    COleVariant& operator=(LONG value);
    COleVariant& operator=(float value);
    COleVariant& operator=(double value);
    COleVariant& operator=(bool value);
    COleVariant& operator=(const COleCurrency& value);
    COleVariant& operator=(const COleDateTime& value);
    COleVariant& operator=(const CByteArray& value);
    template <class T>
        requires kRefusedPointer<T>
    COleVariant& operator=(T*) = delete;

    // Same type and value: texts by their exact bytes, arrays element by element,
    // objects by pointer.
    bool operator==(const VARIANT& other) const;
    bool operator==(const COleVariant& other) const { return *this == static_cast<const VARIANT&>(other); }
    bool operator==(const VARIANT* other) const { return other && *this == *other; }
    bool operator!=(const VARIANT& other) const { return !(*this == other); }
    bool operator!=(const COleVariant& other) const { return !(*this == other); }
    bool operator!=(const VARIANT* other) const { return !(*this == other); }

    void Clear();
    // Converts src (this variant when null) to vartype into this variant.
    void ChangeType(VARTYPE vartype, LPVARIANT src = nullptr);
    // Takes over src's value (src becomes empty) / gives this value away.
    void Attach(VARIANT& src);
    VARIANT Detach();
    // The bytes of a VT_ARRAY | VT_UI1 value (COleException DISP_E_TYPEMISMATCH else).
    void GetByteArrayFromVariantArray(CByteArray& bytes) const;
    void SetString(LPCSTR text, VARTYPE vtSrc);

    operator LPVARIANT() { return this; }
    operator LPCVARIANT() const { return this; }
};

// Throws the MFC exception for a failed HRESULT.
void AfxCheckError(SCODE sc);
