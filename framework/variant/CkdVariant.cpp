/*
 * Stores text, bytes, double words and string lists in a VARIANT and moves such a value to and
 * from an archive. The setters clear the old value and allocate the new one; those for arrays fill
 * it through ArrayData, which locks the array while its elements are touched. Text stays 8-bit
 * inside a BSTR, so the helpers here count bytes, not wide characters. The two archive operators
 * follow the same layout: a type word, then a payload whose form depends on it.
 */
#include "framework/variant/CkdVariant.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/mfc/CException.h"
#include "platform/win/codepage.h"

namespace {

BSTR AnsiBstr(const char* bytes, size_t length) {
    BSTR b = SysAllocStringByteLen(bytes, static_cast<UINT>(length));
    if (!b) AfxThrowMemoryException();
    return b;
}

// Uses the byte length because SysStringLen counts two-byte units: for abc it would give 1, not 3.
std::string BstrBytes(BSTR b) {
    return b ? std::string(reinterpret_cast<const char*>(b), SysStringByteLen(b)) : std::string();
}

void Check(HRESULT hr) {
    if (FAILED(hr)) AfxThrowOleException(hr);
}

// The data of a locked array, unlocked again on every path.
class ArrayData {
public:
    explicit ArrayData(SAFEARRAY* array) : m_array(array) { Check(SafeArrayAccessData(array, &m_data)); }
    ~ArrayData() {
        if (m_array) SafeArrayUnaccessData(m_array);
    }
    // Unlocks with the result checked, which the destructor does not do. m_array is nulled first
    // so that the destructor does not unlock again if Check throws.
    void Done() {
        SAFEARRAY* array = m_array;
        m_array = nullptr;
        Check(SafeArrayUnaccessData(array));
    }
    template <class T>
    T* As() const { return static_cast<T*>(m_data); }

private:
    SAFEARRAY* m_array;
    void* m_data = nullptr;
};

// A one-dimensional array from 0: its element count.
bool IsVector(const SAFEARRAY* array, DWORD* count) {
    if (!array || array->cDims != 1 || array->rgsabound[0].lLbound != 0) return false;
    *count = array->rgsabound[0].cElements;
    return true;
}

// Reads length bytes in bounded steps, so that a hostile length never sizes a buffer
// before the bytes are there.
std::string ReadBytes(CArchive& ar, DWORD length) {
    ar.CheckAvailable(length);
    std::string bytes;
    constexpr DWORD kStep = 1u << 16;
    while (bytes.size() < length) {
        DWORD n = length - static_cast<DWORD>(bytes.size());
        if (n > kStep) n = kStep;
        const size_t at = bytes.size();
        bytes.resize(at + n);
        ar.ReadExact(bytes.data() + at, n);
    }
    return bytes;
}

// Types whose value is not stored and loads as zero; every other unstored type loads empty.
bool IsPlainValueType(VARTYPE vt) {
    switch (vt) {
        case VT_EMPTY: case VT_NULL: case VT_I1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8:
        case VT_INT: case VT_UINT:
            return true;
        default:
            return false;
    }
}

}  // namespace

CkdVariant::CkdVariant() { VariantInit(this); }

// Delegating to the default constructor first gives SetString a valid VARIANT to clear; it also
// means the destructor runs if SetString throws. The constructors below rely on the same order.
CkdVariant::CkdVariant(LPCSTR text) : CkdVariant() { SetString(text); }

CkdVariant::CkdVariant(const CByteArray& bytes) : CkdVariant() { *this = bytes; }

CkdVariant::CkdVariant(DWORD count, const BYTE* bytes) : CkdVariant() { SetBytes(count, bytes); }

CkdVariant::CkdVariant(const CDWordArray& words) : CkdVariant() { *this = words; }

CkdVariant::CkdVariant(DWORD count, const DWORD* words) : CkdVariant() { SetDWords(count, words); }

CkdVariant::CkdVariant(const CStringArray& strings) : CkdVariant() { SetStrings(strings); }

CkdVariant::CkdVariant(DWORD count, const LPCSTR* strings) : CkdVariant() { SetStrings(count, strings); }

CkdVariant::~CkdVariant() { Clear(); }

void CkdVariant::Clear() {
    if (FAILED(VariantClear(this))) {
        // A value it cannot clear (an unknown type or a locked array): drop it.
        VariantInit(this);
    }
}

CkdVariant& CkdVariant::operator=(const CString& text) {
    SetString(text);
    return *this;
}

CkdVariant& CkdVariant::operator=(LPCSTR text) {
    SetString(text);
    return *this;
}

CkdVariant& CkdVariant::operator=(const CByteArray& bytes) {
    SetBytes(static_cast<DWORD>(bytes.GetSize()), bytes.GetData());
    return *this;
}

CkdVariant& CkdVariant::operator=(const CDWordArray& words) {
    SetDWords(static_cast<DWORD>(words.GetSize()), words.GetData());
    return *this;
}

// The old value is freed before the text is copied, so text must not point into it. vt is set
// after the allocation, so a failed one leaves VT_EMPTY.
void CkdVariant::SetString(LPCSTR text) {
    Clear();
    BSTR b = text ? AnsiBstr(text, std::strlen(text)) : nullptr;
    vt = VT_BSTR;
    bstrVal = b;
}

void CkdVariant::GetString(CString& out) const {
    out.Empty();
    if (vt == VT_BSTR) out = CString(BstrBytes(bstrVal));
}

void CkdVariant::SetStringFromBSTR(BSTR text, BOOL keep) {
    // The conversion comes before the free, as both use the same string; afterwards text is just
    // tested for null, to keep a null string apart from an empty one.
    const std::string ansi = text ? WideToAnsi(text, SysStringLen(text)) : std::string();
    if (!keep) SysFreeString(text);
    if (text)
        SetString(ansi.c_str());
    else
        SetString(nullptr);
}

// The type and pointer are set once the array exists, so a failed allocation leaves v empty. The
// elements start zeroed, which lets an array of strings be cleared when it is half filled.
void CkdVariant::CreateVector(VARIANT* v, VARTYPE type, DWORD count) {
    if (FAILED(VariantClear(v))) VariantInit(v);
    SAFEARRAY* array = SafeArrayCreateVector(type, 0, count);
    if (!array) AfxThrowMemoryException();
    v->vt = static_cast<VARTYPE>(type | VT_ARRAY);
    v->parray = array;
}

SAFEARRAY* CkdVariant::CreateByteArray(DWORD count, const BYTE* bytes) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, count);
    if (!array) AfxThrowMemoryException();
    try {
        // The lock is released when data goes out of scope, before the handler below runs;
        // SafeArrayDestroy fails on a locked array.
        ArrayData data(array);
        if (count && bytes) std::memcpy(data.As<BYTE>(), bytes, count);
        data.Done();
    } catch (...) {
        SafeArrayDestroy(array);
        throw;
    }
    return array;
}

// A null source with a nonzero count leaves the array zeroed. As with SetString, the source must
// not lie in the old value, which CreateVector frees first.
void CkdVariant::SetBytes(DWORD count, const BYTE* bytes) {
    CreateVector(this, VT_UI1, count);
    ArrayData data(parray);
    if (count && bytes) std::memcpy(data.As<BYTE>(), bytes, count);
    data.Done();
}

void CkdVariant::SetDWords(DWORD count, const DWORD* words) {
    CreateVector(this, VT_UI4, count);
    ArrayData data(parray);
    if (count && words) std::memcpy(data.As<DWORD>(), words, count * sizeof(DWORD));
    data.Done();
}

void CkdVariant::SetStrings(const CStringArray& strings) {
    const DWORD count = static_cast<DWORD>(strings.GetSize());
    CreateVector(this, VT_BSTR, count);
    ArrayData data(parray);
    // Counts down on an unsigned index: the test uses the value before the decrement, so count 3
    // visits 2, 1, 0 and count 0 visits nothing.
    for (DWORD i = count; i-- > 0;) {
        const CString& s = strings.GetAt(static_cast<int>(i));
        data.As<BSTR>()[i] = AnsiBstr(s.GetString(), static_cast<size_t>(s.GetLength()));
    }
    data.Done();
}

void CkdVariant::SetStrings(DWORD count, const LPCSTR* strings) {
    CreateVector(this, VT_BSTR, count);
    ArrayData data(parray);
    for (DWORD i = count; i-- > 0;) {
        const char* s = strings ? strings[i] : nullptr;
        data.As<BSTR>()[i] = AnsiBstr(s ? s : "", s ? std::strlen(s) : 0);
    }
    data.Done();
}

void CkdVariant::GetBytes(CByteArray& out) const {
    out.RemoveAll();
    DWORD count = 0;
    if (vt != (VT_ARRAY | VT_UI1) || !IsVector(parray, &count)) return;
    ArrayData data(parray);
    out.SetSize(static_cast<int>(count));
    if (count) std::memcpy(out.GetData(), data.As<BYTE>(), count);
    data.Done();
}

void CkdVariant::Attach(SAFEARRAY* array, VARTYPE type, BOOL copy) {
    SAFEARRAY* held = array;
    // The copy is made before Clear, so a failed copy leaves the old value as it was. Without copy
    // the value takes ownership of array, which must not already be the one it holds, as Clear
    // would free it.
    if (copy && array) Check(SafeArrayCopy(array, &held));
    Clear();
    vt = static_cast<VARTYPE>(type | VT_ARRAY);
    parray = held;
}

// ---- Archive form

CArchive& operator<<(CArchive& ar, const CkdVariant& value) {
    const VARTYPE type = value.vt;
    ar << static_cast<WORD>(type);
    switch (type) {
        case VT_UI1: ar << value.bVal; return ar;
        case VT_I2: ar << static_cast<WORD>(value.iVal); return ar;
        case VT_BOOL: ar << static_cast<WORD>(value.boolVal); return ar;
        case VT_I4: ar << static_cast<DWORD>(value.lVal); return ar;
        case VT_ERROR: ar << static_cast<DWORD>(value.scode); return ar;
        case VT_R4: ar << value.fltVal; return ar;
        case VT_R8: ar << value.dblVal; return ar;
        case VT_DATE: ar << value.date; return ar;
        case VT_CY: ar << static_cast<DWORD>(value.cyVal.Lo) << static_cast<DWORD>(value.cyVal.Hi); return ar;
        case VT_BSTR: {
            const std::string bytes = BstrBytes(value.bstrVal);
            // The sign tells the reader the text form: abc is written as -3 and three bytes. A
            // null BSTR is written as 0, like an empty one, and loads as empty.
            ar << -static_cast<LONG>(bytes.size());  // negative: 8-bit text
            ar.Write(bytes.data(), static_cast<UINT>(bytes.size()));
            return ar;
        }
        case VT_ARRAY | VT_BSTR:
        case VT_ARRAY | VT_UI1:
        case VT_ARRAY | VT_UI4:
            break;
        default:
            return ar;
    }

    const SAFEARRAY* array = value.parray;
    const WORD dims = array ? array->cDims : 0;
    ar << dims;
    // Nothing follows a dimension count other than 1, nor a nonzero lower bound below; the reader
    // returns at the same points, which keeps both in step.
    if (dims != 1) return ar;
    const LONG lower = array->rgsabound[0].lLbound;
    ar << static_cast<DWORD>(lower);
    if (lower != 0) return ar;
    const DWORD count = array->rgsabound[0].cElements;
    ar << count;
    // Locking changes the lock count inside the array, hence the cast from const.
    ArrayData data(const_cast<SAFEARRAY*>(array));
    if (type == (VT_ARRAY | VT_UI1)) {
        ar.Write(data.As<BYTE>(), count);
    } else if (type == (VT_ARRAY | VT_UI4)) {
        for (DWORD i = 0; i < count; ++i) ar << data.As<DWORD>()[i];
    } else {
        for (DWORD i = 0; i < count; ++i) {
            const std::string bytes = BstrBytes(data.As<BSTR>()[i]);
            ar << static_cast<DWORD>(bytes.size());
            ar.Write(bytes.data(), static_cast<UINT>(bytes.size()));
        }
    }
    data.Done();
    return ar;
}

CArchive& operator>>(CArchive& ar, CkdVariant& value) {
    WORD type = 0;
    ar >> type;
    // vt stays VT_EMPTY while the payload is read straight into the union, so if a read throws,
    // the destructor does not free a half-read value as a string or array.
    value.Clear();
    switch (type) {
        case VT_UI1: ar >> value.bVal; break;
        case VT_I2: case VT_BOOL: {
            WORD w = 0;
            ar >> w;
            value.iVal = static_cast<SHORT>(w);
            break;
        }
        case VT_I4: case VT_ERROR: {
            DWORD d = 0;
            ar >> d;
            value.lVal = static_cast<LONG>(d);
            break;
        }
        case VT_R4: ar >> value.fltVal; break;
        case VT_R8: case VT_DATE: ar >> value.dblVal; break;
        case VT_CY: {
            DWORD lo = 0, hi = 0;
            ar >> lo >> hi;
            value.cyVal.Lo = lo;
            value.cyVal.Hi = static_cast<LONG>(hi);
            break;
        }
        case VT_BSTR: {
            LONG length = 0;
            ar >> length;
            std::string text;
            if (length < 0) {
                // Widening before the negation keeps the lowest LONG in range: -2147483648 becomes
                // 2147483648, which fits a DWORD.
                text = ReadBytes(ar, static_cast<DWORD>(-static_cast<int64_t>(length)));
            } else if (length > 0) {
                const std::string wide = ReadBytes(ar, static_cast<DWORD>(length));
                // A positive length counts the bytes of 16-bit characters, low byte first: the 4
                // bytes 41 00 42 00 give AB.
                std::u16string w(wide.size() / 2, u'\0');
                for (size_t i = 0; i < w.size(); ++i)
                    w[i] = static_cast<char16_t>(static_cast<BYTE>(wide[2 * i]) | (static_cast<BYTE>(wide[2 * i + 1]) << 8));
                text = WideToAnsi(w);
            }
            value.bstrVal = AnsiBstr(text.data(), text.size());
            break;
        }
        case VT_ARRAY | VT_BSTR:
        case VT_ARRAY | VT_UI1:
        case VT_ARRAY | VT_UI4: {
            WORD dims = 0;
            ar >> dims;
            if (dims != 1) return ar;  // shortened array: empty
            DWORD lower = 0, count = 0;
            ar >> lower;
            if (lower != 0) return ar;
            ar >> count;
            const VARTYPE element = static_cast<VARTYPE>(type & VT_TYPEMASK);
            // Read everything first: the array is sized only for elements that are there.
            if (element == VT_UI1) {
                const std::string bytes = ReadBytes(ar, count);
                value.SetBytes(count, reinterpret_cast<const BYTE*>(bytes.data()));
            } else if (element == VT_UI4) {
                // The cast comes before the multiplication, since 0x40000000 times 4 would wrap to
                // 0 in 32 bits.
                ar.CheckAvailable(static_cast<ULONGLONG>(count) * 4);
                std::vector<DWORD> words;
                for (DWORD i = 0; i < count; ++i) {
                    DWORD w = 0;
                    ar >> w;
                    words.push_back(w);
                }
                value.SetDWords(count, words.data());
            } else {
                // Four bytes is the least an element can take, namely its length with no text
                // after it.
                ar.CheckAvailable(static_cast<ULONGLONG>(count) * 4);
                CStringArray strings;
                for (DWORD i = 0; i < count; ++i) {
                    DWORD length = 0;
                    ar >> length;
                    strings.Add(CString(ReadBytes(ar, length)));
                }
                value.SetStrings(strings);
            }
            return ar;
        }
        default:
            if (!IsPlainValueType(type)) return ar;  // pointer types load empty
            // Zeroes all eight bytes, so that the value reads as zero through whichever of these
            // types vt names.
            value.llVal = 0;
            break;
    }
    // Set last, once the payload is complete; the array cases return earlier because their setters
    // set vt.
    value.vt = type;
    return ar;
}
