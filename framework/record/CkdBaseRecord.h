// CkdBaseRecord: one value per field of a schema, addressed by the field's index, each
// held in a COleVariant. Field 0 ("Index") holds the record's creation index in its
// table. Records are created and owned by their table.
//
// A field of type VT_PTR owns a recurrence object. Its variant holds a VT_UI4 marker;
// the object itself is kept in a slot of its own beside the values (a pointer does not
// fit the 32 bits of the variant).
#pragma once
#include <cstddef>
#include <vector>

#include "framework/error/CkdError.h"
#include "platform/com/variant.h"
#include "platform/mfc/CObject.h"
#include "platform/mfc/COleVariant.h"
#include "platform/mfc/CString.h"

class CArchive;
class CByteArray;
class COleDateTime;
class CkdBaseSchema;
class CkdBaseTable;

// The null date, 4501-01-01 00:00:00: stands for an absent date everywhere.
extern const COleDateTime kdNullDate;
constexpr DATE kdNullDateValue = 949998.0;

class CkdBaseRecord : public CObject {
    DECLARE_SERIAL(CkdBaseRecord)
public:
    // Always raises: a record exists only with a table, an index and a schema.
    CkdBaseRecord();
    // Raises a CkdError when the schema cannot give its fields or defaults.
    CkdBaseRecord(CkdBaseTable* table, LONG index, CkdBaseSchema* schema);
    ~CkdBaseRecord() override;
    CkdBaseRecord(const CkdBaseRecord&) = delete;
    CkdBaseRecord& operator=(const CkdBaseRecord&) = delete;

    void Serialize(CArchive& ar) override;
    virtual CString FieldDescription(int i);
    virtual CString FieldTypeName(int i);
    virtual CString FieldName(int i);
    virtual CString FormatVariant(const VARIANT& value);
    virtual CkdError GetFieldCRCText(int i, CString& out);

    CkdError GetSchema(CkdBaseSchema** out) const;
    CkdError GetTable(CkdBaseTable** out) const;
    CkdBaseTable* GetTable() const { return m_pTable; }
    CkdError GetFieldCount(DWORD* out) const;
    CkdError GetFieldType(int i, VARTYPE* out) const;
    CkdError GetFieldName(int i, CString* out) const;
    CString GetFieldName(int i) const;  // raises on failure
    CkdError GetCompareFlag(int i, BYTE* out) const;

    // The field cursor.
    CkdError MoveFirstField();
    CkdError MoveLastField();
    CkdError GetNextField(COleVariant& out);
    CkdError GetPrevField(COleVariant& out);

    // Typed access; the field's type must be the one the value type stands for.
    CkdError GetField(int i, BYTE* out) const;
    CkdError SetField(int i, const BYTE& value);
    CkdError GetField(int i, SHORT* out) const;
    CkdError SetField(int i, const SHORT& value);
    CkdError GetField(int i, LONG* out) const;
    CkdError SetField(int i, const LONG& value);
    CkdError GetField(int i, float* out) const;
    CkdError SetField(int i, const float& value);
    CkdError GetField(int i, double* out) const;
    CkdError SetField(int i, const double& value);
    CkdError GetField(int i, CY* out) const;
    CkdError SetField(int i, const CY& value);
    CkdError GetField(int i, COleDateTime* out) const;
    CkdError SetField(int i, const COleDateTime& value);
    CkdError GetField(int i, CString* out) const;
    CkdError SetField(int i, const CString& value);
    CkdError GetField(int i, bool* out) const;
    CkdError SetField(int i, const bool& value);
    CkdError GetField(int i, CByteArray* out) const;
    CkdError SetField(int i, const CByteArray& value);
    CkdError GetField(int i, CObject** out) const;
    CkdError SetField(int i, CObject* const& value);
    // VT_BSTRT: the text and its terminating zero into a buffer of size bytes; a text
    // that does not fit fails and leaves the buffer empty.
    CkdError GetField(int i, char* out, size_t size) const;
    CkdError SetField(int i, const char* value);
    // VT_ERROR (SCODE shares its C++ type with LONG).
    CkdError GetErrorField(int i, SCODE* out) const;
    CkdError SetErrorField(int i, const SCODE& value);

    // The generic forms: out / value point to the type the field type stands for (BYTE,
    // SHORT, LONG, float, double, CY, COleDateTime, CString, SCODE, bool, CByteArray,
    // CObject*; a CString for VT_BSTRT reads and a const char* text for its writes).
    CkdError GetField(int i, void* out, VARTYPE vt) const;
    CkdError SetField(int i, const void* value, VARTYPE vt);
    CkdError SetIndex(LONG index);

    CkdError GetFieldValue(int i, COleVariant& out) const;
    CkdError SetFieldValue(int i, const COleVariant& value);
    CkdError ClearField(int i);
    CkdError FieldHasValue(int i, bool* out) const;

    // Flag operations on VT_I2 and VT_I4 fields.
    CkdError TestFlags(int i, const SHORT& mask, bool* out) const;
    CkdError TestFlags(int i, const LONG& mask, bool* out) const;
    CkdError SetFieldMasked(int i, SHORT* value, SHORT validMask);
    CkdError SetFieldMasked(int i, LONG* value, LONG validMask);
    CkdError SetFlags(int i, const SHORT& mask, bool on, SHORT validMask);
    CkdError SetFlags(int i, const LONG& mask, bool on, LONG validMask);

    // Comparison and copy.
    bool FieldEquals(int i, const CkdBaseRecord& other) const;
    // Whether text field i reads as text (as GetField gives it), decided without converting
    // the field when the field's characters are all ASCII; false when it cannot be decided
    // so (then *equal is not set).
    bool AsciiTextEquals(int i, const CString& text, bool* equal) const;
    bool FieldLess(int i, const CkdBaseRecord& other) const;
    bool FieldGreater(int i, const CkdBaseRecord& other) const;
    bool FieldLessMasked(int i, const CkdBaseRecord& other, LONG mask) const;
    bool FieldGreaterMasked(int i, const CkdBaseRecord& other, LONG mask) const;
    bool Compare(const CkdBaseRecord& other, LONG tag);
    bool operator==(const CkdBaseRecord& other) { return Compare(other, 0); }
    void MarkFieldDifferent(int i, LONG tag);
    CkdError CopyFrom(const CkdBaseRecord& other);

    // Texts.
    CkdError GetCRCText(CString& out);
    CkdError ComputeCRC(DWORD* out);

protected:
    // The value of field i and the object it holds (VT_PTR fields).
    struct Value {
        const VARIANT* v;
        CObject* object;
    };
    Value ValueOf(int i) const;
    bool IsIndex(int i) const { return i >= 0 && static_cast<DWORD>(i) < m_ulFields; }
    bool HasValue(const Value& value) const;
    bool ValuesEqual(const Value& a, const Value& b) const;
    bool ValueLess(const Value& a, const Value& b, bool bytesText) const;
    bool MaskedLess(const Value& a, const Value& b, LONG mask) const;
    // Inside a catch: the caught exception as the error of a failed CRC text (0xA00062E0).
    static CkdError CRCTextFailure(LPCSTR module, LONG line);
    // Deletes the object of field i and empties its value.
    void ReleaseObject(int i);
    void StoreObject(int i, CObject* object);
    // Appends the CRC text of field i's value; false for a type that has none.
    bool AppendValueText(int i, VARTYPE type, CString& out) const;
    CkdError CheckAccess(int i, VARTYPE vt, DWORD code, UINT messageId, LONG line) const;
    // Tells the table that field i (every field: -1) is about to be written.
    void NoteWrite(int i);

    CkdBaseTable* m_pTable;
    CkdBaseSchema* m_pSchema;
    DWORD m_ulFields;
    std::vector<COleVariant> m_aValues;
    DWORD m_ulCursor;
    std::vector<CObject*> m_aObjects;  // owned; one slot per field, null but for VT_PTR
};

// The marker a VT_PTR field's variant carries for its object.
ULONG KdObjectMarker(const CObject* object);

// The record's equality of two values that hold no object: an empty value equals one
// without a value (0, empty text, the null date, an empty byte array); otherwise the
// same type and value.
bool KdVariantEquals(const VARIANT& a, const VARIANT& b);
