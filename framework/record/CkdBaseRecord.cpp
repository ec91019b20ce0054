/*
 * Holds one record as an array of variants described by a schema, with a parallel array for the
 * objects that a variant cannot own. Typed reads and writes pass CheckAccess first, so they work
 * on a value that is either empty or in the form HeldType gives for the field type. Writes go
 * through NoteWrite, by which the table learns of changes to fields it watches. Comparison,
 * copying, the CRC text and the archive form work on the same two arrays. Errors travel as
 * CkdError, returned by GetField and SetField and thrown by the constructors, the comparisons and
 * Serialize.
 */
#include "framework/record/CkdBaseRecord.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "framework/error/CaughtException.h"
#include "framework/message/AppendNumber.h"
#include "framework/message/LoadMessage.h"
#include "framework/record/Crc32.h"
#include "framework/record/kdFail.h"
#include "framework/record/kdVariant.h"
#include "framework/recur/CkdRecur.h"
#include "framework/table/CkdBaseTable.h"
#include "framework/schema/CkdBaseSchema.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CArray.h"
#include "platform/mfc/CException.h"
#include "platform/mfc/COleDateTime.h"
#include "platform/mfc/COleVariantArchive.h"
#include "platform/win/HexCodec.h"
#include "platform/win/winuser.h"

namespace {

// Appends n bytes to a text in one step.
void AppendBytes(CString& out, const char* data, size_t n) {
    if (n == 0) return;
    const int at = out.GetLength();
    // GetBufferSetLength fixes the new length itself, so zero bytes within the data are kept. No
    // ReleaseBuffer may follow, as it would measure up to the first of them.
    char* p = out.GetBufferSetLength(at + static_cast<int>(n));
    std::memcpy(p + at, data, n);
}


const char kModule[] = "kdBaseRecord";

// The variant type in which a value of the field type is held.
VARTYPE HeldType(VARTYPE type) {
    // A VT_BSTRT text is kept as raw bytes inside a BSTR, an object field holds only a number in
    // the variant while its pointer lies in m_aObjects, and a blob is a byte array. CheckAccess,
    // SetFieldValue and Serialize compare against this, so a new field type held in another form
    // needs a case here.
    switch (type) {
    case VT_BSTRT: return VT_BSTR;
    case VT_PTR: return VT_UI4;
    case VT_BLOB: return VT_ARRAY | VT_UI1;
    default: return type;
    }
}

// Floating-point order that stays a strict weak order when a value is not a number
// (such values sort after all numbers).
bool DoubleLess(double a, double b) {
    bool an = std::isnan(a), bn = std::isnan(b);
    // A plain a < b is false both ways for a NaN, which would tie it with every number and break
    // sorting. Here 1.0 before NaN is true, NaN before 1.0 is false, and two NaNs tie.
    if (an || bn) return !an && bn;
    return a < b;
}

// The earliest and latest dates the date class can represent (years 100 and 9999).
constexpr double kMinDate = -657434.0;
constexpr double kMaxDate = 2958465.99999999;

// Whether a value that holds no object has a value: numbers non-zero, texts and byte
// arrays not empty, dates other than the null date.
bool PlainHasValue(const VARIANT& v) {
    // Decides what counts as equal to an empty value: 0, false, an empty text and a zero-length
    // array do. A type without a case, VT_NULL among them, has no value.
    switch (v.vt) {
    case VT_I2: return v.iVal != 0;
    case VT_I4: return v.lVal != 0;
    case VT_R4: return v.fltVal != 0.0f;
    case VT_R8: return v.dblVal != 0.0;
    case VT_CY: return v.cyVal.int64 != 0;
    case VT_DATE: return v.date != kdNullDateValue;
    case VT_BSTR: return KdTextBytes(v) != 0;
    case VT_ERROR: return v.scode != 0;
    case VT_BOOL: return v.boolVal != 0;
    case VT_UI1: return v.bVal != 0;
    case VT_UI4: return v.ulVal != 0;
    case VT_ARRAY | VT_UI1: {
        const BYTE* data = nullptr;
        size_t length = 0;
        return KdBlobOf(v, data, length) && length != 0;
    }
    default: return false;
    }
}

// Equality of two non-empty values: same type and same value (texts and byte arrays
// byte for byte).
bool PlainEquals(const VARIANT& x, const VARIANT& y) {
    // The types must match exactly, so a VT_I2 5 and a VT_I4 5 differ. Floating-point values are
    // compared with ==, so a NaN differs even from itself.
    if (x.vt != y.vt) return false;
    switch (x.vt) {
    case VT_NULL: return true;
    case VT_I2: return x.iVal == y.iVal;
    case VT_I4: return x.lVal == y.lVal;
    case VT_R4: return x.fltVal == y.fltVal;
    case VT_R8: return x.dblVal == y.dblVal;
    case VT_DATE: return x.date == y.date;
    case VT_CY: return x.cyVal.int64 == y.cyVal.int64;
    case VT_ERROR: return x.scode == y.scode;
    case VT_BOOL: return x.boolVal == y.boolVal;
    case VT_UI1: return x.bVal == y.bVal;
    case VT_UI4: return x.ulVal == y.ulVal;
    case VT_BSTR: {
        size_t n = KdTextBytes(x);
        return n == KdTextBytes(y) && (n == 0 || std::memcmp(x.bstrVal, y.bstrVal, n) == 0);
    }
    case VT_ARRAY | VT_UI1: {
        const BYTE *dx = nullptr, *dy = nullptr;
        size_t nx = 0, ny = 0;
        KdBlobOf(x, dx, nx);
        KdBlobOf(y, dy, ny);
        return nx == ny && (nx == 0 || std::memcmp(dx, dy, nx) == 0);
    }
    default: return false;
    }
}

void ShowGetFieldFailure(int field, int line) {
    CString text;
    text.Format("GetField(%d) Failed <%d>", field, line);
    MessageBoxA(nullptr, text, nullptr, MB_OK);
}

// Whether field i has a bit of mask set (a zero mask matches a zero value); false when the field cannot be read.
template <class T>
CkdError TestFlagsOf(const CkdBaseRecord& record, int i, T mask, bool* out, LONG line) {
    T value = 0;
    CkdError err = record.GetField(i, &value);
    if (err.GetStatus() != 0) {
        *out = false;
        err.Add(0xA00062A6u, LoadMessage(25254u), CString(), kdStatusError, kModule, line);
        return err;
    }
    *out = (value & mask) != 0 || (mask == 0 && value == 0);
    return err;
}
}  // namespace

const COleDateTime kdNullDate(kdNullDateValue);

ULONG KdObjectMarker(const CObject* object) {
    if (!object) return 0;
    // On a 64-bit system only the low half of the address fits. When that half is 0, as for
    // 0x100000000, the marker becomes 1, so that 0 keeps meaning no object.
    ULONG low = static_cast<ULONG>(reinterpret_cast<uintptr_t>(object));
    return low ? low : 1;
}

IMPLEMENT_SERIAL(CkdBaseRecord, CObject, 1)

CkdBaseRecord::CkdBaseRecord() : m_pTable(nullptr), m_pSchema(nullptr), m_ulFields(0), m_ulCursor(0) {
    // The serial macro needs a default constructor to create objects by class, yet a record cannot
    // work without a schema, so this way of making one fails at once.
    throw KdFail(0xA00062B0u, LoadMessage(25264u, "CkdBaseRecord"), CString(), kModule, __LINE__);
}

CkdBaseRecord::CkdBaseRecord(CkdBaseTable* table, LONG index, CkdBaseSchema* schema)
    : m_pTable(table), m_pSchema(schema), m_ulFields(0), m_ulCursor(0) {
    try {
        DWORD count = 0;
        if (!schema) throw KdFail(0xA0006290u, LoadMessage(25232u), CString(), kModule, __LINE__);
        CkdError err = schema->GetFieldCount(&count);
        if (err.GetStatus() != 0) {
            err.Add(0xA0006290u, LoadMessage(25232u), CString(), kdStatusError, kModule, __LINE__);
            throw err;
        }
        m_aValues.resize(count);
        m_aObjects.assign(count, nullptr);
        // Set before SetIndex runs, which refuses a record without fields; a schema of no fields
        // therefore makes the constructor throw.
        m_ulFields = count;
        for (DWORD i = 0; i < count; ++i) {
            err = schema->GetDefaultValue(static_cast<int>(i), &m_aValues[i]);
            if (err.GetStatus() != 0) {
                err.Add(0xA00062D1u, LoadMessage(25297u), CString(), kdStatusError, kModule, __LINE__);
                throw err;
            }
        }
        // Follows the loop because the default of field 0 would otherwise overwrite the index.
        err = SetIndex(index);
        if (err.GetStatus() != 0) {
            err.Add(0xA00062D1u, LoadMessage(25297u), CString(), kdStatusError, kModule, __LINE__);
            throw err;
        }
    } catch (...) {
        // Throwing here skips the destructor, so nothing may be owned through a raw pointer yet;
        // m_aObjects holds only nulls at this point.
        kdRaiseCaughtException(0xA000628Fu, LoadMessage(25231u), kModule, __LINE__);
    }
}

CkdBaseRecord::~CkdBaseRecord() {
    // ReleaseObject reaches the table through NoteWrite, so a table given to the constructor must
    // still exist when its records are destroyed.
    for (DWORD i = 0; i < m_ulFields; ++i) ReleaseObject(static_cast<int>(i));
    m_aValues.clear();
    m_aObjects.clear();
}

// ---- schema and table

CkdError CkdBaseRecord::GetSchema(CkdBaseSchema** out) const {
    *out = m_pSchema;
    return CkdError();
}

CkdError CkdBaseRecord::GetTable(CkdBaseTable** out) const {
    *out = m_pTable;
    return CkdError();
}

CkdError CkdBaseRecord::GetFieldCount(DWORD* out) const {
    *out = m_ulFields;
    return CkdError();
}

CkdError CkdBaseRecord::GetFieldType(int i, VARTYPE* out) const {
    CkdError err = m_pSchema->GetFieldType(i, out);
    if (err.GetStatus() != 0) err.AddContext(kModule, __LINE__);
    return err;
}

CkdError CkdBaseRecord::GetFieldName(int i, CString* out) const {
    CkdError err = m_pSchema->GetFieldName(i, out);
    if (err.GetStatus() != 0) err.AddContext(kModule, __LINE__);
    return err;
}

CString CkdBaseRecord::GetFieldName(int i) const {
    CString name;
    CkdError err = GetFieldName(i, &name);
    if (err.GetStatus() != 0) throw err;
    return name;
}

CkdError CkdBaseRecord::GetCompareFlag(int i, BYTE* out) const {
    CkdError err = m_pSchema->GetCompareFlag(i, out);
    if (err.GetStatus() != 0) err.AddContext(kModule, __LINE__);
    return err;
}

CString CkdBaseRecord::FieldDescription(int) { return CString(); }

CString CkdBaseRecord::FieldTypeName(int i) {
    try {
        return m_pSchema->FieldTypeName(i);
    } catch (CkdError& err) {
        err.AddContext(kModule, __LINE__);
        // Rethrows the same object, so the context just added through the reference travels with
        // it.
        throw;
    }
}

CString CkdBaseRecord::FieldName(int i) {
    try {
        return m_pSchema->FieldName(i);
    } catch (CkdError& err) {
        err.AddContext(kModule, __LINE__);
        throw;
    }
}

// ---- field cursor

CkdError CkdBaseRecord::MoveFirstField() {
    // The cursor is a position between fields, from 0 to m_ulFields. With 3 fields MoveLastField
    // sets 3, and GetPrevField then gives fields 2, 1 and 0 before kdStatusNotFound. Turning round
    // gives the field just read once more: GetNextField after GetPrevField returns the same one.
    m_ulCursor = 0;
    return CkdError();
}

CkdError CkdBaseRecord::MoveLastField() {
    m_ulCursor = m_ulFields;
    return CkdError();
}

CkdError CkdBaseRecord::GetNextField(COleVariant& out) {
    CkdError err;
    if (m_ulCursor >= m_ulFields) {
        err.AddStatus(kdStatusNotFound);
        return err;
    }
    out = m_aValues[m_ulCursor++];
    return err;
}

CkdError CkdBaseRecord::GetPrevField(COleVariant& out) {
    CkdError err;
    if (m_ulCursor == 0) {
        err.AddStatus(kdStatusNotFound);
        return err;
    }
    out = m_aValues[--m_ulCursor];
    return err;
}

// ---- values and objects

CkdBaseRecord::Value CkdBaseRecord::ValueOf(int i) const {
    // Borrowed pointers without an index check: callers test IsIndex first, and the pair is good
    // only until the field is written.
    return Value{&m_aValues[static_cast<size_t>(i)], m_aObjects[static_cast<size_t>(i)]};
}

void CkdBaseRecord::NoteWrite(int i) {
    // A record without a table reports nothing. Index -1, as CopyFrom and Serialize pass it,
    // stands for a write to many fields at once.
    if (m_pTable && m_pTable->IsWatchedField(i)) m_pTable->NoteChange();
}

void CkdBaseRecord::ReleaseObject(int i) {
    // Serves plain fields as well as objects: for a plain one the pointer is null, deleting it
    // does nothing, and the variant is cleared. The record owns its objects, so a pointer handed
    // out earlier by GetField is dangling after this.
    NoteWrite(i);
    CObject*& object = m_aObjects[static_cast<size_t>(i)];
    delete object;
    object = nullptr;
    m_aValues[static_cast<size_t>(i)].Clear();
}

void CkdBaseRecord::StoreObject(int i, CObject* object) {
    NoteWrite(i);
    // Takes ownership without deleting an earlier object, so callers release the field first, or
    // that object leaks. The variant receives a marker, so that an occupied field is not seen as
    // empty.
    KdSetUI4(m_aValues[static_cast<size_t>(i)], KdObjectMarker(object));
    m_aObjects[static_cast<size_t>(i)] = object;
}

CkdError CkdBaseRecord::CheckAccess(int i, VARTYPE vt, DWORD code, UINT messageId, LONG line) const {
    // The order matters. The index guards the schema call and the array; then the asked type must
    // be the field's exactly (VT_BSTR does not open a VT_BSTRT field); then the stored variant
    // must be empty or of the held type. After this GetField may read the union member for vt
    // directly. The code, message and line are the caller's, so a failed write is not reported as
    // a failed read.
    if (!IsIndex(i))
        return KdFail(code, LoadMessage(messageId), KdIndexDetail(i, static_cast<long>(m_ulFields) - 1), kModule,
                      line);
    VARTYPE type = VT_EMPTY;
    CkdError err = m_pSchema->GetFieldType(i, &type);
    if (err.GetStatus() != 0) {
        err.Add(code, LoadMessage(messageId), CString(), kdStatusError, kModule, line);
        return err;
    }
    if (type != vt) {
        CString name;
        m_pSchema->GetFieldName(i, &name);
        return KdFail(code, LoadMessage(messageId),
                      LoadMessage(25240u, name, CkdBaseSchema::Vartype2Text(vt), CkdBaseSchema::Vartype2Text(type)),
                      kModule, line);
    }
    const VARIANT& value = m_aValues[static_cast<size_t>(i)];
    if (value.vt != VT_EMPTY && value.vt != HeldType(type))
        return KdFail(code, LoadMessage(messageId), LoadMessage(25212u, value.vt), kModule, line);
    return CkdError();
}

CkdError CkdBaseRecord::GetField(int i, void* out, VARTYPE vt) const {
    CkdError err = CheckAccess(i, vt, 0xA0006293u, 25235u, __LINE__);
    if (err.GetStatus() != 0) return err;
    const VARIANT& v = m_aValues[static_cast<size_t>(i)];
    // An empty field reads as the zero of its type, so the caller cannot tell it from a stored 0;
    // GetFieldValue hands out the variant itself and shows the difference.
    const bool empty = v.vt == VT_EMPTY;
    try {
        switch (vt) {
        case VT_EMPTY: break;
        case VT_UI1: *static_cast<BYTE*>(out) = empty ? 0 : v.bVal; break;
        case VT_I2: *static_cast<SHORT*>(out) = empty ? 0 : v.iVal; break;
        case VT_I4: *static_cast<LONG*>(out) = empty ? 0 : v.lVal; break;
        case VT_R4: *static_cast<float*>(out) = empty ? 0.0f : v.fltVal; break;
        case VT_R8: *static_cast<double*>(out) = empty ? 0.0 : v.dblVal; break;
        case VT_ERROR: *static_cast<SCODE*>(out) = empty ? 0 : v.scode; break;
        case VT_CY: {
            CY cy;
            cy.int64 = empty ? 0 : v.cyVal.int64;
            *static_cast<CY*>(out) = cy;
            break;
        }
        case VT_DATE: *static_cast<COleDateTime*>(out) = empty ? kdNullDate : COleDateTime(v.date); break;
        case VT_BSTR: *static_cast<CString*>(out) = KdTextOf(v); break;
        case VT_BSTRT: *static_cast<CString*>(out) = KdAnsiTextOf(v); break;
        case VT_BOOL: *static_cast<bool*>(out) = !empty && v.boolVal != 0; break;
        case VT_BLOB: {
            const BYTE* data = nullptr;
            size_t length = 0;
            KdBlobOf(v, data, length);
            CByteArray& bytes = *static_cast<CByteArray*>(out);
            bytes.SetSize(static_cast<int>(length));
            if (length) std::memcpy(bytes.GetData(), data, length);
            break;
        }
        case VT_PTR: *static_cast<CObject**>(out) = m_aObjects[static_cast<size_t>(i)]; break;
        default:
            return KdFail(0xA0006293u, LoadMessage(25235u), LoadMessage(25212u, vt), kModule, __LINE__);
        }
    } catch (...) {
        ShowGetFieldFailure(i, __LINE__);
        kdAddCaughtException(err, 0xA0006293u, LoadMessage(25235u), kModule, __LINE__);
    }
    return err;
}

CkdError CkdBaseRecord::SetField(int i, const void* value, VARTYPE vt) {
    CkdError err = CheckAccess(i, vt, 0xA0006296u, 25238u, __LINE__);
    if (err.GetStatus() != 0) return err;
    // Noted before the value changes and without looking at it, so even an assignment of the same
    // value counts as a write.
    NoteWrite(i);
    VARIANT& v = m_aValues[static_cast<size_t>(i)];
    try {
        switch (vt) {
        case VT_EMPTY: break;
        case VT_UI1: KdSetUI1(v, *static_cast<const BYTE*>(value)); break;
        case VT_I2: KdSetI2(v, *static_cast<const SHORT*>(value)); break;
        case VT_I4: KdSetI4(v, *static_cast<const LONG*>(value)); break;
        case VT_R4: KdSetR4(v, *static_cast<const float*>(value)); break;
        case VT_R8: KdSetR8(v, *static_cast<const double*>(value)); break;
        case VT_ERROR: KdSetError(v, *static_cast<const SCODE*>(value)); break;
        case VT_CY: KdSetCY(v, *static_cast<const CY*>(value)); break;
        case VT_DATE: {
            // Rebuilding the date from its parts drops fractions of a second. A null date is
            // stored as an empty value, so that HasValue and the comparisons see no date.
            const COleDateTime& d = *static_cast<const COleDateTime*>(value);
            COleDateTime whole(d.GetYear(), d.GetMonth(), d.GetDay(), d.GetHour(), d.GetMinute(), d.GetSecond());
            if (whole.m_dt == kdNullDate.m_dt && whole.GetStatus() == kdNullDate.GetStatus())
                VariantClear(&v);
            else
                KdSetDate(v, whole.m_dt);
            break;
        }
        case VT_BSTR: KdSetText(v, *static_cast<const CString*>(value)); break;
        case VT_BSTRT: {
            const char* text = static_cast<const char*>(value);
            KdSetAnsiText(v, text ? text : "", text ? std::strlen(text) : 0);
            break;
        }
        case VT_BOOL: KdSetBool(v, *static_cast<const bool*>(value)); break;
        case VT_BLOB: {
            const CByteArray& bytes = *static_cast<const CByteArray*>(value);
            KdSetBlob(v, bytes.GetData(), static_cast<size_t>(bytes.GetSize()));
            break;
        }
        case VT_PTR: {
            CObject* object = *static_cast<CObject* const*>(value);
            // Without this test, setting the pointer the field already holds would delete the
            // object and then store its dead address. After a successful call the record owns the
            // object.
            if (object != m_aObjects[static_cast<size_t>(i)]) {
                ReleaseObject(i);
                StoreObject(i, object);
            }
            break;
        }
        default:
            return KdFail(0xA0006296u, LoadMessage(25238u), LoadMessage(25212u, vt), kModule, __LINE__);
        }
    } catch (...) {
        kdAddCaughtException(err, 0xA0006296u, LoadMessage(25238u), kModule, __LINE__);
    }
    return err;
}

// Each typed accessor pair forwards to the variant-typed GetField/SetField.
#define KD_TYPED_FIELD_ACCESSORS(T, VT)                                                                            \
    CkdError CkdBaseRecord::GetField(int i, T* out) const { return GetField(i, out, VT); }                         \
    CkdError CkdBaseRecord::SetField(int i, T const& value) { return SetField(i, &value, VT); }

// T const& matters in the macro, as T is pasted in as text: for CObject* it gives CObject* const&,
// the form whose address SetField casts back, while const T& would make the pointee const. Each
// VARTYPE must fit its C++ type, because the void pointer carries no type to check.
KD_TYPED_FIELD_ACCESSORS(BYTE, VT_UI1)
KD_TYPED_FIELD_ACCESSORS(SHORT, VT_I2)
KD_TYPED_FIELD_ACCESSORS(LONG, VT_I4)
KD_TYPED_FIELD_ACCESSORS(float, VT_R4)
KD_TYPED_FIELD_ACCESSORS(double, VT_R8)
KD_TYPED_FIELD_ACCESSORS(CY, VT_CY)
KD_TYPED_FIELD_ACCESSORS(COleDateTime, VT_DATE)
KD_TYPED_FIELD_ACCESSORS(CString, VT_BSTR)
KD_TYPED_FIELD_ACCESSORS(bool, VT_BOOL)
KD_TYPED_FIELD_ACCESSORS(CByteArray, VT_BLOB)
KD_TYPED_FIELD_ACCESSORS(CObject*, VT_PTR)

#undef KD_TYPED_FIELD_ACCESSORS

CkdError CkdBaseRecord::SetField(int i, const char* value) { return SetField(i, value, VT_BSTRT); }
// SCODE and LONG are the same C++ type, so an overload of GetField could not tell VT_ERROR from
// VT_I4; hence the separate names.
CkdError CkdBaseRecord::GetErrorField(int i, SCODE* out) const { return GetField(i, out, VT_ERROR); }
CkdError CkdBaseRecord::SetErrorField(int i, const SCODE& value) { return SetField(i, &value, VT_ERROR); }

CkdError CkdBaseRecord::GetField(int i, char* out, size_t size) const {
    CString text;
    CkdError err = GetField(i, &text, VT_BSTRT);
    if (err.GetStatus() != 0) return err;
    // The terminator needs room too: a text of 3 bytes asks for size 4. A text that does not fit
    // is not cut short; out becomes an empty text and the call fails.
    if (!out || static_cast<size_t>(text.GetLength()) + 1 > size) {
        if (out && size) out[0] = '\0';
        CString detail;
        detail.Format("The text of field %d (%d bytes) does not fit a buffer of %u bytes.", i, text.GetLength(),
                      static_cast<UINT>(size));
        return KdFail(0xA0006293u, LoadMessage(25235u), detail, kModule, __LINE__);
    }
    std::memcpy(out, text.GetString(), static_cast<size_t>(text.GetLength()) + 1);
    return err;
}

CkdError CkdBaseRecord::SetIndex(LONG index) {
    // Field 0 holds the record's index as a VT_I4 and is written without CheckAccess, so the
    // schema must define field 0 with that type.
    if (m_ulFields == 0) return KdFail(0xA0006296u, LoadMessage(25238u), KdIndexDetail(0, -1), kModule, __LINE__);
    NoteWrite(0);
    KdSetI4(m_aValues[0], index);
    return CkdError();
}

CkdError CkdBaseRecord::GetFieldValue(int i, COleVariant& out) const {
    if (!IsIndex(i))
        return KdFail(0x20006294u, LoadMessage(25236u), KdIndexDetail(i, static_cast<long>(m_ulFields) - 1), kModule,
                      __LINE__);
    out = m_aValues[static_cast<size_t>(i)];
    return CkdError();
}

// For a typed field a value of another type, VT_EMPTY included, is passed over with a success
// status; ClearField is the way to empty a field.
CkdError CkdBaseRecord::SetFieldValue(int i, const COleVariant& value) {
    if (!IsIndex(i))
        return KdFail(0x20006297u, LoadMessage(25239u), KdIndexDetail(i, static_cast<long>(m_ulFields) - 1), kModule,
                      __LINE__);
    VARTYPE type = VT_EMPTY;
    m_pSchema->GetFieldType(i, &type);
    // Only a value in the form the field holds is taken; an object field takes none
    // (its object cannot travel in a variant).
    NoteWrite(i);
    if (type != VT_PTR && value.vt == HeldType(type)) m_aValues[static_cast<size_t>(i)] = value;
    return CkdError();
}

CkdError CkdBaseRecord::ClearField(int i) {
    if (!IsIndex(i))
        return KdFail(0xA0006296u, LoadMessage(25238u), KdIndexDetail(i, static_cast<long>(m_ulFields) - 1), kModule,
                      __LINE__);
    ReleaseObject(i);
    return CkdError();
}

CkdError CkdBaseRecord::FieldHasValue(int i, bool* out) const {
    if (!IsIndex(i))
        return KdFail(0xA0006293u, LoadMessage(25235u), KdIndexDetail(i, static_cast<long>(m_ulFields) - 1), kModule,
                      __LINE__);
    Value value = ValueOf(i);
    // HasValue answers false for a type it does not know, so the list here turns such a variant
    // into an error instead. A type added to PlainHasValue belongs in this list as well.
    switch (value.v->vt) {
    case VT_EMPTY: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR:
    case VT_ERROR: case VT_BOOL: case VT_UI1: case VT_UI4: case VT_ARRAY | VT_UI1:
        *out = HasValue(value);
        return CkdError();
    default:
        return KdFail(0xA0006293u, LoadMessage(25235u), LoadMessage(25212u, value.v->vt), kModule, __LINE__);
    }
}

// ---- flags

CkdError CkdBaseRecord::TestFlags(int i, const SHORT& mask, bool* out) const {
    return TestFlagsOf(*this, i, mask, out, __LINE__);
}

CkdError CkdBaseRecord::TestFlags(int i, const LONG& mask, bool* out) const {
    return TestFlagsOf(*this, i, mask, out, __LINE__);
}

CkdError CkdBaseRecord::SetFieldMasked(int i, SHORT* value, SHORT validMask) {
    // Refuses a value with bits outside validMask: 9 with validMask 7 leaves 8 and fails. The LONG
    // form below would store 1 instead.
    if (*value & ~validMask) {
        CString name;
        GetFieldName(i, &name);
        return KdFail(0xA00062A7u, LoadMessage(25255u), LoadMessage(25256u, name, *value, validMask), kModule,
                      __LINE__);
    }
    CkdError err = SetField(i, *value);
    if (err.GetStatus() != 0) err.AddContext(kModule, __LINE__);
    return err;
}

CkdError CkdBaseRecord::SetFieldMasked(int i, LONG* value, LONG validMask) {
    *value &= validMask;
    CkdError err = SetField(i, *value);
    if (err.GetStatus() != 0) err.AddContext(kModule, __LINE__);
    return err;
}

CkdError CkdBaseRecord::SetFlags(int i, const SHORT& mask, bool on, SHORT validMask) {
    SHORT value = 0;
    CkdError err = GetField(i, &value);
    if (err.GetStatus() != 0) {
        err.Add(0xA00062A7u, LoadMessage(25255u), CString(), kdStatusError, kModule, __LINE__);
        return err;
    }
    SHORT next = static_cast<SHORT>(on ? (value | mask) : (value & ~mask));
    // An unchanged value is not written, so the table is told nothing. A changed one is checked
    // whole: bits outside validMask that were already stored make it fail as much as those in
    // mask.
    if (next == value) return err;
    return SetFieldMasked(i, &next, validMask);
}

CkdError CkdBaseRecord::SetFlags(int i, const LONG& mask, bool on, LONG validMask) {
    // Only the valid part of mask is applied, and other stored bits stay: value 16, mask 9 and
    // validMask 7 give bits 1, so switching on stores 17, and switching off leaves 16 and writes
    // nothing.
    LONG bits = mask & validMask;
    LONG value = 0;
    CkdError err = GetField(i, &value);
    if (err.GetStatus() != 0) {
        err.Add(0xA00062A7u, LoadMessage(25255u), CString(), kdStatusError, kModule, __LINE__);
        return err;
    }
    LONG next = on ? (value | bits) : (value & ~bits);
    if (next == value) return err;
    err = SetField(i, next);
    if (err.GetStatus() != 0) err.AddContext(kModule, __LINE__);
    return err;
}

// ---- equality and order

bool CkdBaseRecord::HasValue(const Value& value) const {
    if (value.v->vt == VT_UI4) return value.object != nullptr;
    return PlainHasValue(*value.v);
}

bool CkdBaseRecord::ValuesEqual(const Value& a, const Value& b) const {
    const VARIANT& x = *a.v;
    const VARIANT& y = *b.v;
    const bool xe = x.vt == VT_EMPTY, ye = y.vt == VT_EMPTY;
    if (xe && ye) return true;
    // An empty field equals one whose value is 0, false or an empty text, so a record that never
    // had the field set matches one where it was set to nothing. Empty against 5 differs.
    if (xe) return !HasValue(b);
    if (ye) return !HasValue(a);
    if (x.vt == VT_UI4 && y.vt == VT_UI4) {
        if (a.object == b.object) return true;
        if (!a.object || !b.object) return false;
        auto* ra = dynamic_cast<const CkdRecur*>(a.object);
        auto* rb = dynamic_cast<const CkdRecur*>(b.object);
        // Two separate objects are equal only as CkdRecur with equal contents; objects of another
        // class match by address alone.
        return ra && rb && *ra == *rb;
    }
    return PlainEquals(x, y);
}

bool KdVariantEquals(const VARIANT& x, const VARIANT& y) {
    const bool xe = x.vt == VT_EMPTY, ye = y.vt == VT_EMPTY;
    if (xe && ye) return true;
    if (xe) return !PlainHasValue(y);
    if (ye) return !PlainHasValue(x);
    return PlainEquals(x, y);
}

bool CkdBaseRecord::ValueLess(const Value& a, const Value& b, bool bytesText) const {
    const VARIANT& x = *a.v;
    const VARIANT& y = *b.v;
    // Empty sorts before every value, including a 0 that ValuesEqual counts as equal to it, so do
    // not derive equality from this order. Two different non-empty types have no order and throw.
    if (x.vt != y.vt) {
        if (x.vt == VT_EMPTY) return true;
        if (y.vt == VT_EMPTY) return false;
        throw KdFail(0xA0006295u, LoadMessage(25237u, x.vt, y.vt), CString(), kModule, __LINE__);
    }
    switch (x.vt) {
    case VT_EMPTY: return false;
    case VT_I2: return x.iVal < y.iVal;
    case VT_I4: return x.lVal < y.lVal;
    case VT_ERROR: return x.scode < y.scode;
    case VT_R4: return DoubleLess(x.fltVal, y.fltVal);
    case VT_R8: return DoubleLess(x.dblVal, y.dblVal);
    case VT_DATE: return DoubleLess(x.date, y.date);
    // True is commonly stored as -1, which as a signed number would sort before false; as USHORT
    // it is 65535 and sorts after.
    case VT_BOOL: return static_cast<USHORT>(x.boolVal) < static_cast<USHORT>(y.boolVal);
    case VT_UI1: return x.bVal < y.bVal;
    // Orders by address, which keeps the same object together within one run but says nothing
    // about the contents and may change from run to run.
    case VT_UI4: return reinterpret_cast<uintptr_t>(a.object) < reinterpret_cast<uintptr_t>(b.object);
    case VT_BSTR:
        if (bytesText) return std::strcmp(KdAnsiTextOf(x).GetString(), KdAnsiTextOf(y).GetString()) < 0;
        return KdTextOf(x).Compare(KdTextOf(y)) < 0;
    default:
        throw KdFail(0xA000627Cu, LoadMessage(25212u, x.vt), CString(), kModule, __LINE__);
    }
}

// Compares without converting the UTF-16 text. The result tells whether the question could be
// answered, and *equal is set only then; on false the caller has to compare converted texts.
bool CkdBaseRecord::AsciiTextEquals(int i, const CString& text, bool* equal) const {
    if (!IsIndex(i)) return false;
    VARTYPE type = VT_EMPTY;
    if (m_pSchema->GetFieldType(i, &type).GetStatus() != 0 || type != VT_BSTR) return false;
    const VARIANT& v = m_aValues[static_cast<size_t>(i)];
    if (v.vt != VT_BSTR || !v.bstrVal) {
        *equal = text.IsEmpty();
        return true;
    }
    const UINT n = SysStringLen(v.bstrVal);
    const size_t length = static_cast<size_t>(text.GetLength());
    const auto* bytes = reinterpret_cast<const unsigned char*>(static_cast<LPCSTR>(text));
    bool same = n == length;
    // The loop goes on after a difference, because a later character from 0x80 up still makes the
    // answer undecided. bytes[k] is read only while same holds, which implies equal lengths and so
    // keeps k in range.
    for (UINT k = 0; k < n; ++k) {
        const char16_t c = v.bstrVal[k];
        if (c >= 0x80) return false;  // converted text may differ in length or bytes
        if (same && bytes[k] != c) same = false;
    }
    *equal = same;
    return true;
}

bool CkdBaseRecord::FieldEquals(int i, const CkdBaseRecord& other) const {
    if (this == &other) return true;
    if (!IsIndex(i) || !other.IsIndex(i))
        throw KdFail(0xA0006291u, LoadMessage(25233u), KdIndexDetail(i, static_cast<long>(m_ulFields) - 1), kModule,
                     __LINE__);
    return ValuesEqual(ValueOf(i), other.ValueOf(i));
}

bool CkdBaseRecord::FieldLess(int i, const CkdBaseRecord& other) const {
    if (this == &other) return false;
    if (!IsIndex(i) || !other.IsIndex(i))
        throw KdFail(0xA0006292u, LoadMessage(25234u), KdIndexDetail(i, static_cast<long>(m_ulFields) - 1), kModule,
                     __LINE__);
    VARTYPE type = VT_EMPTY;
    m_pSchema->GetFieldType(i, &type);
    // The schema has to supply the text kind, because both VT_BSTR and VT_BSTRT fields are held as
    // a VT_BSTR variant.
    return ValueLess(ValueOf(i), other.ValueOf(i), type == VT_BSTRT);
}

bool CkdBaseRecord::FieldGreater(int i, const CkdBaseRecord& other) const {
    if (this == &other) return false;
    if (!IsIndex(i) || !other.IsIndex(i))
        throw KdFail(0xA0006292u, LoadMessage(25234u), KdIndexDetail(i, static_cast<long>(m_ulFields) - 1), kModule,
                     __LINE__);
    VARTYPE type = VT_EMPTY;
    m_pSchema->GetFieldType(i, &type);
    // Swapped operands rather than a negated FieldLess, so that equal values are neither less nor
    // greater.
    return ValueLess(other.ValueOf(i), ValueOf(i), type == VT_BSTRT);
}

// A value with a mask bit set sorts after one without; otherwise the values compare as they stand.
bool CkdBaseRecord::MaskedLess(const Value& a, const Value& b, LONG mask) const {
    // With mask 8 the value 20 sorts before 8: 20 lacks the bit and 8 has it, so am is false, bm
    // is true and the result is true. An empty field counts as lacking the bit.
    bool am = a.v->vt == VT_I4 && (a.v->lVal & mask) != 0;
    bool bm = b.v->vt == VT_I4 && (b.v->lVal & mask) != 0;
    if (am != bm) return bm;
    return ValueLess(a, b, false);
}

bool CkdBaseRecord::FieldLessMasked(int i, const CkdBaseRecord& other, LONG mask) const {
    if (this == &other) return false;
    if (!IsIndex(i) || !other.IsIndex(i))
        throw KdFail(0xA0006292u, LoadMessage(25234u), KdIndexDetail(i, static_cast<long>(m_ulFields) - 1), kModule,
                     __LINE__);
    VARTYPE type = VT_EMPTY;
    m_pSchema->GetFieldType(i, &type);
    // The mask has meaning only for VT_I4. For another type neither this nor FieldGreaterMasked
    // holds, so all such fields tie.
    if (type != VT_I4) return false;
    return MaskedLess(ValueOf(i), other.ValueOf(i), mask);
}

bool CkdBaseRecord::FieldGreaterMasked(int i, const CkdBaseRecord& other, LONG mask) const {
    if (this == &other) return false;
    if (!IsIndex(i) || !other.IsIndex(i))
        throw KdFail(0xA0006292u, LoadMessage(25234u), KdIndexDetail(i, static_cast<long>(m_ulFields) - 1), kModule,
                     __LINE__);
    VARTYPE type = VT_EMPTY;
    m_pSchema->GetFieldType(i, &type);
    if (type != VT_I4) return false;
    return MaskedLess(other.ValueOf(i), ValueOf(i), mask);
}

// Does nothing here; Compare calls it on both records at the first differing field, with the
// caller's tag.
void CkdBaseRecord::MarkFieldDifferent(int, LONG) {}

bool CkdBaseRecord::Compare(const CkdBaseRecord& other, LONG tag) {
    DebugTrace("/-----Record Compare-----\\");
    bool equal = true;
    if (this == &other) {
        DebugTrace("\\--Equal (One and the Same) --/");
    } else if (m_ulFields != other.m_ulFields) {
        DebugTrace("\\--NOT Equal (Different number of fields) --/");
        equal = false;
    } else if (m_pSchema != other.m_pSchema && *m_pSchema != *other.m_pSchema) {
        DebugTrace("\\--NOT Equal (Different schemas) --/");
        equal = false;
    } else {
        // Walks the fields in index order and stops at the first difference, so at most one field
        // is marked per call. Fields whose compare flag is 0 are skipped, whatever they hold.
        for (DWORD i = 0; i < m_ulFields; ++i) {
            BYTE flag = 0;
            CkdError err = m_pSchema->GetCompareFlag(static_cast<int>(i), &flag);
            if (err.GetStatus() != 0) {
                CString line;
                line.Format("\\--NOT Equal (Error getting compare flag for field %d) --/", i);
                DebugTrace(line);
                err.Add(0xA000628Eu, LoadMessage(25230u), CString(), kdStatusError, kModule, __LINE__);
                throw err;
            }
            if (!flag) continue;
            if (!FieldEquals(static_cast<int>(i), other)) {
                MarkFieldDifferent(static_cast<int>(i), tag);
                const_cast<CkdBaseRecord&>(other).MarkFieldDifferent(static_cast<int>(i), tag);
                CString name;
                if (m_pSchema->GetFieldName(static_cast<int>(i), &name).GetStatus() != 0) name = "unknown";
                CString line;
                line.FormatMessage("\\--NOT Equal (Different field %1!d! \"%2!s!\")--/", static_cast<int>(i), name);
                DebugTrace(line);
                equal = false;
                break;
            }
        }
    }
    DebugTrace("\\--End Of Record Compare--/");
    return equal;
}

CkdError CkdBaseRecord::CopyFrom(const CkdBaseRecord& other) {
    CkdError err;
    if (this == &other) return err;
    if (m_ulFields != other.m_ulFields || (m_pSchema != other.m_pSchema && *m_pSchema != *other.m_pSchema))
        return KdFail(0xA000628Du, LoadMessage(25229u), LoadMessage(25211u), kModule, __LINE__);
    NoteWrite(-1);
    try {
        // Starts at 1 because field 0 holds the record's own index, which the copy must not take
        // over.
        for (DWORD i = 1; i < m_ulFields; ++i) {
            CObject* source = other.m_aObjects[i];
            if (source) {
                auto* recur = dynamic_cast<const CkdRecur*>(source);
                // Objects are cloned, since both records delete what they own. Only a CkdRecur can
                // be cloned; another class gives a null copy and the error return. The clone is
                // made before the old object is released, so a failure leaves this field as it
                // was, with the earlier fields already copied.
                CkdRecur* copy = recur ? new (std::nothrow) CkdRecur(*recur, this) : nullptr;
                if (!copy)
                    return KdFail(0xA000628Du, LoadMessage(25229u), LoadMessage(25296u, "CkdRecur"), kModule,
                                  __LINE__);
                ReleaseObject(static_cast<int>(i));
                StoreObject(static_cast<int>(i), copy);
            } else {
                if (m_aObjects[i]) ReleaseObject(static_cast<int>(i));
                m_aValues[i] = other.m_aValues[i];
            }
        }
    } catch (...) {
        kdAddCaughtExceptionAfter(err, 0xA000628Du, LoadMessage(25229u), kModule, __LINE__);
    }
    return err;
}

// ---- texts

CkdError CkdBaseRecord::GetCRCText(CString& out) {
    out.Empty();
    try {
        CString text;  // one buffer for every field's text
        for (DWORD i = 0; i < m_ulFields; ++i) {
            BYTE flag = 0;
            CkdError err = m_pSchema->GetCompareFlag(static_cast<int>(i), &flag);
            if (err.GetStatus() != 0) {
                err.AddContext(kModule, __LINE__);
                return err;
            }
            // Same choice of fields as in Compare, so a field that does not count there does not
            // touch the CRC either.
            if (!flag) continue;
            err = GetFieldCRCText(static_cast<int>(i), text);
            if (err.GetStatus() != 0) {
                err.AddContext(kModule, __LINE__);
                return err;
            }
            out += text;
        }
    } catch (...) {
        return CRCTextFailure(kModule, __LINE__);
    }
    return CkdError();
}

CkdError CkdBaseRecord::CRCTextFailure(LPCSTR module, LONG line) {
    CkdError err;
    kdAddCaughtExceptionAfter(err, 0xA00062E0u, LoadMessage(25312u), module, line);
    return err;
}

CkdError CkdBaseRecord::ComputeCRC(DWORD* out) {
    Crc32Init();
    CString text;
    // The CRC runs over this text at its full length, zero bytes included. Changing how a field is
    // written as text therefore changes the CRC, and values kept from before no longer match.
    CkdError err = GetCRCText(text);
    if (err.GetStatus() != 0) {
        err.AddContext(kModule, __LINE__);
        return err;
    }
    *out = Crc32(reinterpret_cast<const BYTE*>(text.GetString()), text.GetLength());
    return err;
}

bool CkdBaseRecord::AppendValueText(int i, VARTYPE type, CString& out) const {
    const VARIANT& v = m_aValues[static_cast<size_t>(i)];
    // A field that does not hold its type's form, an empty one above all, is written as zero for
    // the number types, so empty and 0 give the same CRC text, in line with ValuesEqual.
    const bool held = v.vt == HeldType(type);
    switch (type) {
    case VT_EMPTY: out += "EMPTY"; return true;
    case VT_I2: KdAppendDecimal(out, held ? v.iVal : SHORT(0)); return true;
    case VT_I4: KdAppendDecimal(out, held ? v.lVal : LONG(0)); return true;
    case VT_ERROR: KdAppendDecimal(out, held ? v.scode : SCODE(0)); return true;
    case VT_R4:
    case VT_R8: {
        CString number;
        number.Format("%f", type == VT_R4 ? (held ? static_cast<double>(v.fltVal) : 0.0) : (held ? v.dblVal : 0.0));
        out += number;
        return true;
    }
    case VT_CY: KdAppendDecimal(out, held ? v.cyVal.int64 : LONGLONG(0)); return true;
    // Day of the year, year and time. An empty date is taken as 0.0, midnight of 30 December 1899,
    // and gives "3641899000000".
    case VT_DATE: out += COleDateTime(held ? v.date : 0.0).Format("%j%Y%H%M%S"); return true;
    case VT_BSTR: out += KdTextOf(v); return true;
    case VT_BSTRT:
        if (v.vt == VT_BSTR && v.bstrVal)
            AppendBytes(out, reinterpret_cast<const char*>(v.bstrVal), SysStringByteLen(v.bstrVal));
        return true;
    case VT_BOOL: out += (held && v.boolVal != 0) ? 'T' : 'F'; return true;
    case VT_UI1: KdAppendDecimal(out, held ? v.bVal : 0); return true;
    case VT_BLOB: {
        // The bytes from the last to the first, each as two hex digits.
        const BYTE* data = nullptr;
        size_t length = 0;
        KdBlobOf(v, data, length);
        if (length == 0) return true;
        const int at = out.GetLength();
        char* p = out.GetBufferSetLength(at + static_cast<int>(2 * length)) + at;
        // k is tested before it is lowered, so the unsigned counter stops at 0. Bytes 12 34 come
        // out as "3412".
        for (size_t k = length; k-- > 0;) {
            *p++ = hex::Digit(data[k] >> 4u);
            *p++ = hex::Digit(data[k]);
        }
        return true;
    }
    // An object field ends here, and GetFieldCRCText turns the false into an error.
    default: return false;
    }
}

CkdError CkdBaseRecord::GetFieldCRCText(int i, CString& out) {
    out.Empty();
    if (!IsIndex(i))
        return KdFail(0xA0006293u, LoadMessage(25235u), KdIndexDetail(i, static_cast<long>(m_ulFields) - 1), kModule,
                      __LINE__);
    VARTYPE type = VT_EMPTY;
    CkdError err = m_pSchema->GetFieldType(i, &type);
    if (err.GetStatus() != 0) {
        err.AddContext(kModule, __LINE__);
        return err;
    }
    // "0x%08x" and the value's text; out is empty, its buffer is kept.
    out += "0x";
    // Field 6 holding the VT_I4 5 gives "0x000000065"; the fixed width of the index keeps it apart
    // from the value.
    KdAppendHex8(out, static_cast<DWORD>(i));
    if (!AppendValueText(i, type, out)) {
        CString name;
        m_pSchema->GetFieldName(i, &name);
        out.Format("0x%08x%s", i, "");
        return KdFail(0xA0006293u, LoadMessage(25212u, m_aValues[static_cast<size_t>(i)].vt), name, kModule,
                      __LINE__);
    }
    return err;
}

CString CkdBaseRecord::FormatVariant(const VARIANT& value) {
    CString text;
    // Goes by the variant's own type, without a schema, so a byte text in a VT_BSTR is shown as
    // UTF-16 and an object field as its marker in hex.
    switch (value.vt) {
    case VT_EMPTY: text = "<VT_EMPTY>"; break;
    case VT_I2: text.Format("<%d>", static_cast<int>(value.iVal)); break;
    case VT_I4: text.Format("<%d>", value.lVal); break;
    case VT_ERROR: text.Format("<%d>", value.scode); break;
    case VT_UI1: text.Format("<%d>", static_cast<int>(value.bVal)); break;
    case VT_R4: text.Format("<%e>", static_cast<double>(value.fltVal)); break;
    case VT_R8: text.Format("<%e>", value.dblVal); break;
    case VT_CY: text = "<TBD>"; break;
    case VT_DATE:
        text.Format("<%s (%20.14lf)> ", COleDateTime(value.date).Format("%m/%d/%Y %H:%M:%S"), value.date);
        break;
    case VT_BSTR: text.Format("<%S>", static_cast<const char16_t*>(value.bstrVal ? value.bstrVal : u"")); break;
    case VT_BOOL: text.Format("<%s>", value.boolVal ? "true" : "false"); break;
    case VT_UI4: text.Format("<0x%x>", value.ulVal); break;
    default: text = "<UNKNOWN TYPE>"; break;
    }
    return text;
}

// ---- archive

void CkdBaseRecord::Serialize(CArchive& ar) {
    // Writing and reading must stay in step. Both walk the fields in index order and no index or
    // name is stored, so the reading schema must list the same types in the same order. A blob is
    // a count and its bytes, an object a type word, a marker and its own data, and the rest goes
    // through the variant operators.
    CkdError collected;
    CString exceptionText;
    const bool storing = ar.IsStoring();
    LONG line = 0;
    // Reported up front, since a load that fails half-way has already replaced fields.
    if (!storing) NoteWrite(-1);
    try {
        for (DWORD i = 0; i < m_ulFields; ++i) {
            VARTYPE type = VT_EMPTY;
            CkdError err = m_pSchema->GetFieldType(static_cast<int>(i), &type);
            if (err.GetStatus() != 0) {
                line = __LINE__;
                throw err;
            }
            VARIANT& v = m_aValues[i];
            if (storing) {
                if (type == VT_PTR || v.vt == VT_UI4) {
                    CObject* object = m_aObjects[i];
                    if (!object) {
                        // Written by hand in the layout of a variant, type word first, because
                        // loading reads it back with ar >> value: VT_EMPTY for no object, or VT_I4
                        // and a marker followed by the object's own data.
                        ar << static_cast<WORD>(VT_EMPTY);
                    } else {
                        ar << static_cast<WORD>(VT_I4);
                        ar << static_cast<DWORD>(KdObjectMarker(object));
                        object->Serialize(ar);
                    }
                } else if (v.vt & VT_ARRAY) {
                    const BYTE* data = nullptr;
                    size_t length = 0;
                    if (!KdBlobOf(v, data, length)) {
                        line = __LINE__;
                        throw KdFail(0xA00062B2u, LoadMessage(25212u, v.vt), CString(), kModule, __LINE__);
                    }
                    ar << static_cast<DWORD>(length);
                    if (length) ar.Write(data, static_cast<UINT>(length));
                } else if (type == VT_BLOB && v.vt == VT_EMPTY) {
                    // A blob has no type word in the archive, only a count, so an empty one must
                    // be written as count 0 and not as a VT_EMPTY variant.
                    ar << static_cast<DWORD>(0);
                } else {
                    if (v.vt & (VT_ARRAY | VT_BYREF)) {
                        line = __LINE__;
                        throw KdFail(0xA00062B2u, LoadMessage(25212u, v.vt), CString(), kModule, __LINE__);
                    }
                    ar << v;
                }
                continue;
            }
            if (type == VT_BLOB) {
                DWORD count = 0;
                ar >> count;
                // The count comes from the archive, so it is passed to CheckAvailable before it
                // sizes the allocation.
                ar.CheckAvailable(count);
                std::unique_ptr<BYTE[]> bytes(new BYTE[count ? count : 1]);
                if (count) ar.ReadExact(bytes.get(), count);
                KdSetBlob(v, bytes.get(), count);
                continue;
            }
            COleVariant value;
            ar >> value;
            // An object's marker is archived as VT_I4, although the field holds a VT_UI4 in
            // memory.
            const VARTYPE stored = type == VT_PTR ? static_cast<VARTYPE>(VT_I4) : HeldType(type);
            bool ok = value.vt == VT_EMPTY || value.vt == stored;
            // A text field holds UTF-16: an odd byte count is damage.
            if (ok && type == VT_BSTR && value.vt == VT_BSTR && KdTextBytes(value) % 2 != 0) ok = false;
            // Written as a negated range so that a NaN, for which both comparisons are false, is
            // refused too.
            if (ok && value.vt == VT_DATE && !(value.date >= kMinDate && value.date <= kMaxDate)) ok = false;
            if (!ok) {
                CString name;
                m_pSchema->GetFieldName(static_cast<int>(i), &name);
                line = __LINE__;
                throw KdFail(0xA00062B3u, LoadMessage(25240u, name, CkdBaseSchema::Vartype2Text(value.vt),
                                                      CkdBaseSchema::Vartype2Text(type)),
                             CString(), kModule, __LINE__);
            }
            if (type == VT_PTR) {
                ReleaseObject(static_cast<int>(i));
                if (value.vt == VT_I4) {
                    std::unique_ptr<CkdRecur> recur;
                    try {
                        recur.reset(new CkdRecur(0, this, 0, -1));
                    } catch (...) {
                        line = __LINE__;
                        throw KdFail(0x200062D0u, LoadMessage(25296u, "CkdRecur"), CString(), kModule, __LINE__);
                    }
                    // recur owns the object until StoreObject takes it, so a throw while its data
                    // is read frees it. The archived marker is dropped; StoreObject makes a new
                    // one from the new address.
                    recur->Serialize(ar);
                    StoreObject(static_cast<int>(i), recur.release());
                }
                continue;
            }
            m_aValues[i] = value;
        }
        return;
    } catch (...) {
        if (!kdCollectCaughtException(collected, exceptionText)) line = __LINE__;
    }
    CString name;
    float version = 0.0f;
    m_pSchema->GetName(&name);
    m_pSchema->GetVersion(&version);
    CString versionText;
    versionText.Format("%f", static_cast<double>(version));
    collected.Add(storing ? 0xA00062B2u : 0xA00062B3u,
                  LoadMessage(storing ? 25266u : 25267u, "KD_RECORD", name, versionText), exceptionText, kdStatusError,
                  kModule, line ? line : __LINE__);
    // After a failed load the fields read before the failure keep their new values.
    throw collected;
}
