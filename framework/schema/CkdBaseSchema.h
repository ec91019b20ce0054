// CkdBaseSchema: what a record is: a name, a version and the ordered field definitions
// (type, name, compare flag, default). Each class level of a schema defines the fields it
// adds and validates exactly those, so that a derived schema's fields follow its base's.
#pragma once
#include <vector>

#include "framework/error/CkdError.h"
#include "platform/mfc/CObject.h"
#include "platform/mfc/COleVariant.h"
#include "platform/mfc/CString.h"

class CArchive;

// One field definition.
struct CkdFieldDef {
    VARTYPE type = VT_EMPTY;  // 0 while the slot is not defined
    CString name;
    BYTE compare = 0;  // non-zero: the field takes part in equality and the CRC text
    COleVariant defaultValue;  // empty when the definition gave none
};

class CkdBaseSchema : public CObject {
    DECLARE_SERIAL(CkdBaseSchema)
public:
    // An empty schema for loading from an archive.
    CkdBaseSchema();
    // nUserFields fields after field 0 "Index"; raises a CkdError on failure.
    CkdBaseSchema(LONG nUserFields, const CString& name, float version);
    ~CkdBaseSchema() override;

    void Serialize(CArchive& ar) override;
    virtual void Trace(bool withFields);

    void ClearFieldDefs();
    // Fills slot index; raises a CkdError when the index, the type or the slot is wrong.
    // defaultValue, when not null, points to a value of the type that stands for the field
    // type (see the source for the list).
    void DefineField(int index, VARTYPE type, const CString& name, BYTE compareFlag, const void* defaultValue);
    // True when first is the number validated so far and the count slots from there are
    // all defined; then they count as validated.
    bool ValidateFields(int first, int count);

    CkdError GetName(CString* out) const;
    CkdError GetVersion(float* out) const;
    CkdError GetFieldCount(DWORD* out) const;
    CkdError GetFieldType(int i, VARTYPE* out) const;
    CkdError GetFieldName(int i, CString* out) const;
    CkdError GetCompareFlag(int i, BYTE* out) const;
    CkdError GetDefaultValue(int i, COleVariant* out) const;
    // These two raise on a bad index.
    CString FieldTypeName(int i) const;
    CString FieldName(int i) const;

    // Same field count, version and field types (names, flags and defaults take no part).
    bool operator==(const CkdBaseSchema& other) const;
    bool operator!=(const CkdBaseSchema& other) const { return !(*this == other); }

    static const char* Vartype2Text(VARTYPE type);
    // True for the type codes a field may be defined with.
    static bool IsFieldType(VARTYPE type);

protected:
    CString TraceFieldDef(int i) const;
    bool IsIndex(int i) const { return i >= 0 && static_cast<DWORD>(i) < m_ulFields; }

    CString m_szName;
    float m_nVersion;
    DWORD m_ulFields;
    std::vector<CkdFieldDef> m_aFieldDefs;
    DWORD m_ulValidated;
};
