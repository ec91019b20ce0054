/*
 * Holds the definition of a record's fields: for each index a variant type, a name, a compare flag
 * and an optional default value. Field 0 is the built-in "Index" field, which the constructor
 * defines; DefineField fills each further slot once, and ValidateFields then confirms the slots in
 * rising, gapless ranges. The getters return a CkdError for a bad index, while DefineField,
 * FieldTypeName and FieldName throw it. Serialize stores the whole definition and, on loading,
 * replaces the current one and validates it again. VT_EMPTY as a slot's type means that it is not
 * yet defined.
 */
#include "framework/schema/CkdBaseSchema.h"

#include <cstring>

#include "framework/error/CaughtException.h"
#include "framework/message/LoadMessage.h"
#include "framework/record/kdFail.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CException.h"
#include "platform/mfc/COleDateTime.h"
#include "platform/mfc/COleVariantArchive.h"
#include "framework/record/kdVariant.h"
#include "platform/mfc/CArray.h"

namespace {
const char kModule[] = "kdBaseSchema";

// For trace output only: on a 64-bit platform the upper half of the address is dropped.
DWORD Addr(const void* p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }

// The error for a field index outside 0..fields-1.
CkdError IndexFail(DWORD code, UINT messageId, int i, DWORD fields, LONG line) {
    // The detail is given the highest valid index, not the count: with 5 fields it receives 4.
    return KdFail(code, LoadMessage(messageId), KdIndexDetail(i, static_cast<long>(fields) - 1), kModule, line);
}

// The variant type in which a default of the field type is held.
VARTYPE HeldType(VARTYPE type) {
    // Serialize checks loaded defaults against this mapping, so it must agree with what
    // DefineField stores. A VT_PTR default, for example, is held as a VT_UI4 number.
    switch (type) {
    case VT_BSTRT: return VT_BSTR;
    case VT_PTR: return VT_UI4;
    case VT_BLOB: return VT_ARRAY | VT_UI1;
    default: return type;
    }
}

// A raised CkdError passes on; any other exception raises 0xA000627D.
[[noreturn]] void RaiseUnexpected(LONG line) {
    kdRaiseCaughtException(0xA000627Du, LoadMessage(25213u), kModule, line);
}
}  // namespace

// MFC creates the object with the default constructor when reading an archive, and Serialize then
// fills it. The 1 is the MFC schema number stored with the class, separate from m_nVersion.
IMPLEMENT_SERIAL(CkdBaseSchema, CObject, 1)

CkdBaseSchema::CkdBaseSchema()
    : m_szName("Empty Schema for Serialization"), m_nVersion(0.0f), m_ulFields(0), m_ulValidated(0) {}

// nUserFields does not count the index field: 3 gives m_ulFields 4, with indexes 1 to 3 left to
// define. Field 0 is already validated here, so the next ValidateFields call must start at 1.
CkdBaseSchema::CkdBaseSchema(LONG nUserFields, const CString& name, float version)
    : m_szName(name), m_nVersion(version), m_ulFields(0), m_ulValidated(0) {
    try {
        // Thrown inside the try block, so a bad count reaches the caller as error 0xA000627D and
        // not as the MFC exception.
        if (nUserFields < 0 || nUserFields > 0xFFFF) AfxThrowInvalidArgException();
        m_ulFields = static_cast<DWORD>(nUserFields) + 1;
        m_aFieldDefs.resize(m_ulFields);
        ClearFieldDefs();
        DefineField(0, VT_I4, "Index", 0, nullptr);
        if (!ValidateFields(0, 1)) throw KdFail(0xA00062E2u, LoadMessage(25314u), CString(), kModule, __LINE__);
    } catch (...) {
        RaiseUnexpected(__LINE__);
    }
}

CkdBaseSchema::~CkdBaseSchema() {
    ClearFieldDefs();
    m_aFieldDefs.clear();
}

// Marks each slot as undefined but keeps the number of slots. Resetting m_ulValidated belongs to
// it, since ValidateFields has to start again from 0 afterwards.
void CkdBaseSchema::ClearFieldDefs() {
    for (CkdFieldDef& def : m_aFieldDefs) {
        def.type = VT_EMPTY;
        def.name.Empty();
        def.compare = 0;
        def.defaultValue.Clear();
    }
    m_ulValidated = 0;
}

// VT_EMPTY is accepted here, but ValidateFields refuses a slot that has it. A new field type must
// also be added to DefineField and Vartype2Text, and to HeldType if its default is held in another
// type.
bool CkdBaseSchema::IsFieldType(VARTYPE type) {
    switch (type) {
    case VT_EMPTY: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE:
    case VT_BSTR: case VT_ERROR: case VT_BOOL: case VT_BSTRT: case VT_UI1: case VT_PTR: case VT_BLOB:
        return true;
    default:
        return false;
    }
}

// defaultValue is untyped, and type alone decides what it is read as, so the caller must pass a
// pointer to exactly the matching C++ type; the compiler cannot check this. Null means no default.
// The slot is written only after the checks and the conversion, so an exception before that leaves
// it undefined.
void CkdBaseSchema::DefineField(int index, VARTYPE type, const CString& name, BYTE compareFlag,
                                const void* defaultValue) {
    if (!IsIndex(index))
        throw IndexFail(0xA000627Eu, 25214u, index, m_ulFields, __LINE__);
    if (!IsFieldType(type))
        throw KdFail(0xA000627Eu, LoadMessage(25214u), LoadMessage(25212u, type), kModule, __LINE__);
    CkdFieldDef& def = m_aFieldDefs[static_cast<size_t>(index)];
    // A slot can be defined only once; a second definition is an error and does not replace the
    // first.
    if (def.type != VT_EMPTY)
        throw KdFail(0xA000627Eu, LoadMessage(25214u), LoadMessage(25215u, index), kModule, __LINE__);

    // Stays VT_EMPTY when no default is given, which Serialize accepts for every field type.
    COleVariant value;
    if (defaultValue) {
        switch (type) {
        case VT_I2: KdSetI2(value, *static_cast<const SHORT*>(defaultValue)); break;
        case VT_I4: KdSetI4(value, *static_cast<const LONG*>(defaultValue)); break;
        // An error code or BOOL default is held in the field's own type, so that it
        // compares and sorts with values set later.
        case VT_ERROR: KdSetError(value, *static_cast<const LONG*>(defaultValue)); break;
        // Reads a single BYTE, not a four-byte BOOL; any nonzero value counts as true.
        case VT_BOOL: KdSetBool(value, *static_cast<const BYTE*>(defaultValue) != 0); break;
        case VT_R4: KdSetR4(value, *static_cast<const float*>(defaultValue)); break;
        case VT_R8: KdSetR8(value, *static_cast<const double*>(defaultValue)); break;
        case VT_CY: KdSetCY(value, *static_cast<const CY*>(defaultValue)); break;
        // Only the date value is kept, not the status of the COleDateTime.
        case VT_DATE: KdSetDate(value, static_cast<const COleDateTime*>(defaultValue)->m_dt); break;
        case VT_BSTR: KdSetText(value, *static_cast<const CString*>(defaultValue)); break;
        case VT_BSTRT: {
            // Here the pointer is the zero-terminated text itself, whereas VT_BSTR expects a
            // pointer to a CString.
            const char* text = static_cast<const char*>(defaultValue);
            KdSetAnsiText(value, text, std::strlen(text));
            break;
        }
        case VT_UI1: KdSetUI1(value, *static_cast<const BYTE*>(defaultValue)); break;
        // The LONG is kept as an unsigned number, so -1 is held as 4294967295.
        case VT_PTR: KdSetUI4(value, static_cast<ULONG>(*static_cast<const LONG*>(defaultValue))); break;
        case VT_BLOB: {
            const CByteArray& bytes = *static_cast<const CByteArray*>(defaultValue);
            KdSetBlob(value, bytes.GetData(), static_cast<size_t>(bytes.GetSize()));
            break;
        }
        // Only VT_EMPTY gets here, as IsFieldType has refused every type without a case above.
        default: break;
        }
    }
    def.type = type;
    def.name = name;
    def.compare = compareFlag;
    def.defaultValue = value;
}

// Ranges must join up: with 4 fields and field 0 validated, (1, 3) succeeds and raises
// m_ulValidated to 4, while (2, 2) fails because field 1 would be skipped. A failed call changes
// nothing, so it can be repeated once the missing fields are defined.
bool CkdBaseSchema::ValidateFields(int first, int count) {
    if (first < 0 || count < 0 || static_cast<DWORD>(first) != m_ulValidated) return false;
    // Added as DWORDs, because two large positive ints could overflow as int but their sum fits in
    // 32 unsigned bits.
    if (static_cast<DWORD>(first) + static_cast<DWORD>(count) > m_ulFields) return false;
    for (int i = first; i < first + count; ++i)
        if (m_aFieldDefs[static_cast<size_t>(i)].type == VT_EMPTY) return false;
    m_ulValidated = static_cast<DWORD>(first + count);
    return true;
}

// A default-constructed CkdError means success, the status 0 that FieldName tests for. The getters
// write through out unchecked, so it must not be null.
CkdError CkdBaseSchema::GetName(CString* out) const {
    *out = m_szName;
    return CkdError();
}

CkdError CkdBaseSchema::GetVersion(float* out) const {
    *out = m_nVersion;
    return CkdError();
}

CkdError CkdBaseSchema::GetFieldCount(DWORD* out) const {
    *out = m_ulFields;
    return CkdError();
}

// On a bad index *out is left untouched, as in the other getters that take an index.
CkdError CkdBaseSchema::GetFieldType(int i, VARTYPE* out) const {
    if (!IsIndex(i))
        return IndexFail(0xA0006282u, 25218u, i, m_ulFields, __LINE__);
    *out = m_aFieldDefs[static_cast<size_t>(i)].type;
    return CkdError();
}

CkdError CkdBaseSchema::GetFieldName(int i, CString* out) const {
    if (!IsIndex(i))
        return IndexFail(0xA0006281u, 25217u, i, m_ulFields, __LINE__);
    *out = m_aFieldDefs[static_cast<size_t>(i)].name;
    return CkdError();
}

CkdError CkdBaseSchema::GetCompareFlag(int i, BYTE* out) const {
    if (!IsIndex(i))
        return IndexFail(0xA0006280u, 25216u, i, m_ulFields, __LINE__);
    *out = m_aFieldDefs[static_cast<size_t>(i)].compare;
    return CkdError();
}

// The variant may differ in type from the field: a VT_BSTRT default comes back as VT_BSTR, and a
// field without a default gives VT_EMPTY.
CkdError CkdBaseSchema::GetDefaultValue(int i, COleVariant* out) const {
    if (!IsIndex(i))
        return IndexFail(0xA00062B6u, 25270u, i, m_ulFields, __LINE__);
    *out = m_aFieldDefs[static_cast<size_t>(i)].defaultValue;
    return CkdError();
}

// Returns the text directly, so a bad index is thrown, with the same code that GetDefaultValue
// returns.
CString CkdBaseSchema::FieldTypeName(int i) const {
    if (!IsIndex(i))
        throw IndexFail(0xA00062B6u, 25270u, i, m_ulFields, __LINE__);
    return Vartype2Text(m_aFieldDefs[static_cast<size_t>(i)].type);
}

CString CkdBaseSchema::FieldName(int i) const {
    CString name;
    CkdError err = GetFieldName(i, &name);
    // Turns the returned error into an exception, since this form has no other way to report it.
    if (err.GetStatus() != 0) throw err;
    return name;
}

// Two schemas are equal when field count, version and the type at each index agree. Schema name,
// field names, compare flags and defaults are not compared, so equal schemas may still differ in
// those.
bool CkdBaseSchema::operator==(const CkdBaseSchema& other) const {
    if (this == &other) return true;
    if (m_ulFields != other.m_ulFields) return false;
    if (m_nVersion != other.m_nVersion) return false;
    // The index is unsigned, so it is tested before it is decremented; a test for i >= 0 would
    // never end the loop.
    for (DWORD i = m_ulFields; i-- > 0;)
        if (m_aFieldDefs[i].type != other.m_aFieldDefs[i].type) return false;
    return true;
}

const char* CkdBaseSchema::Vartype2Text(VARTYPE type) {
    switch (type) {
    case VT_EMPTY: return "VT_EMPTY";
    case VT_I2: return "VT_I2";
    case VT_I4: return "VT_I4";
    case VT_R4: return "VT_R4";
    case VT_R8: return "VT_R8";
    case VT_CY: return "VT_CY";
    case VT_DATE: return "VT_DATE";
    case VT_BSTR: return "VT_BSTR";
    case VT_ERROR: return "VT_ERROR";
    case VT_BOOL: return "VT_BOOL";
    case VT_BSTRT: return "VT_BSTRT";
    case VT_UI1: return "VT_UI1";
    case VT_PTR: return "VT_PTR";
    case VT_BLOB: return "VT_BLOB";
    // The result can be used in formatted text even for an unknown type: a trace line is written
    // and a fixed string returned, not null.
    default: {
        CString line;
        line.Format("\nERROR: CkdBaseSchema::Vartype2Text - invalid COleVariant type %d\n", static_cast<int>(type));
        DebugTrace(line);
        return "*ERROR*";
    }
    }
}

// The archive holds name, version and field count, then type, name, compare flag and default for
// each field. Both branches must keep this order and these widths, the type being a WORD and the
// flag a BYTE.
void CkdBaseSchema::Serialize(CArchive& ar) {
    try {
        if (ar.IsStoring()) {
            ar << m_szName;
            ar << m_nVersion;
            ar << m_ulFields;
            for (DWORD i = 0; i < m_ulFields; ++i) {
                const CkdFieldDef& def = m_aFieldDefs[i];
                ar << static_cast<WORD>(def.type);
                ar << def.name;
                ar << def.compare;
                ar << def.defaultValue;
            }
            return;
        }
        // Also resets m_ulValidated, without which the validation at the end would fail on an
        // object that already had fields. If reading a field throws, the object is left with no
        // fields.
        ClearFieldDefs();
        m_aFieldDefs.clear();
        m_ulFields = 0;
        CString name;
        float version = 0.0f;
        DWORD count = 0;
        ar >> name;
        ar >> version;
        ar >> count;
        m_szName = name;
        m_nVersion = version;
        // The definitions grow as they are read: a count larger than the archive ends at
        // its end, not in one huge allocation.
        std::vector<CkdFieldDef> defs;
        // A malformed field does not stop the loop: the remaining fields are still read, and the
        // schema is refused after the last one.
        bool wellFormed = true;
        for (DWORD i = 0; i < count; ++i) {
            CkdFieldDef def;
            WORD type = 0;
            BYTE flag = 0;
            ar >> type;
            ar >> def.name;
            ar >> flag;
            ar >> def.defaultValue;
            def.type = type;
            // Any nonzero byte becomes 1, so a loaded flag is either 0 or 1.
            def.compare = flag ? 1 : 0;
            // A default must be absent or of the held type: a VT_BLOB field with a byte array
            // passes, one with a VT_BSTR does not.
            if (!IsFieldType(type) ||
                (def.defaultValue.vt != VT_EMPTY && def.defaultValue.vt != HeldType(type)))
                wellFormed = false;
            defs.push_back(def);
        }
        m_aFieldDefs = std::move(defs);
        m_ulFields = count;
        // Validation also catches a field stored as VT_EMPTY, which the type check in the loop
        // lets through. A count of 0 passes, so an empty schema can be stored and loaded.
        if (!wellFormed || !ValidateFields(0, static_cast<int>(m_ulFields)))
            throw KdFail(0xA00062E2u, LoadMessage(25314u), CString(), kModule, __LINE__);
    } catch (...) {
        RaiseUnexpected(__LINE__);
    }
}

// The index is not checked here; Trace passes only values below m_ulFields.
CString CkdBaseSchema::TraceFieldDef(int i) const {
    const CkdFieldDef& def = m_aFieldDefs[static_cast<size_t>(i)];
    CString text;
    text.Format("%8s, \"%35s\", %s", Vartype2Text(def.type), def.name, def.compare ? "compare" : "");
    return text;
}

void CkdBaseSchema::Trace(bool withFields) {
    CString text;
    text.Format("-> Base Schema [%x]\n", Addr(this));
    DebugTrace(text);
    text.Format("    m_szName:       \"%s\", m_nVersion: %f\n    m_aFieldDefs:   [%x],   m_ulFields: %d\n", m_szName,
                m_nVersion, Addr(m_aFieldDefs.data()), m_ulFields);
    DebugTrace(text);
    // Without withFields only the header lines are written: address, name, version and field
    // count.
    if (!withFields) return;
    for (DWORD i = 0; i < m_ulFields; ++i) {
        text.Format("\t [%2d] ", i);
        DebugTrace(text + TraceFieldDef(static_cast<int>(i)) + "\n");
    }
}
