/*
 * Checks the schema that describes a record's fields: defining them, validating them, comparing
 * schemas and storing them in an archive. Slot 0 is created by the schema itself as the index, and
 * user fields are defined one by one from 1 before ValidateFields accepts them as a range.
 * Definition and loading raise a CkdError on bad input, whereas the getters that fill a target
 * return one. The damaged archives are built byte by byte with StoredSchema, so that single parts
 * of the stored format can be broken.
 */
#include <gtest/gtest.h>

#include "framework/gmodel/GSchema.h"
#include "framework/schema/CkdBaseSchema.h"
#include "platform/mfc/CArchive.h"
#include "unit/framework/RecordTestSupport.h"

using namespace record_test;

namespace {

// Takes any callable and returns the leading code of a raised CkdError, or 0 if the step went
// through.
DWORD RaisedCode(auto&& step) {
    try {
        step();
    } catch (CkdError& err) {
        return HeadCode(err);
    }
    return 0;
}

TEST(RecordSchema, ZeroUserFieldsHoldOnlyTheIndex) {
    CkdBaseSchema schema(0, "Bare", 1.0f);
    DWORD count = 0;
    VARTYPE type = VT_EMPTY;
    CString name;
    BYTE flag = 9;
    schema.GetFieldCount(&count);
    // The field count includes the index slot, so a schema with no user fields still reports 1.
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(schema.GetFieldType(0, &type).GetStatus(), 0);
    EXPECT_EQ(type, VT_I4);
    schema.GetFieldName(0, &name);
    EXPECT_EQ(name, "Index");
    schema.GetCompareFlag(0, &flag);
    EXPECT_EQ(flag, 0);
}

TEST(RecordSchema, DefineFieldRefusesBadDefinitions) {
    // Two user fields make 0 to 2 the valid indexes. Slot 2 stays undefined so that the bad types
    // are refused for their type and not for the slot.
    CkdBaseSchema schema(2, "S", 1.0f);
    schema.DefineField(1, VT_I4, "One", 0, nullptr);
    struct Case {
        int index;
        VARTYPE type;
    } cases[] = {
        {1, VT_I4},   // already defined
        {2, 19},      // VT_UI4 is not a field type
        {2, 9},       // VT_DISPATCH neither
        {3, VT_I4},   // index equal to the field count
        {-1, VT_I4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RaisedCode([&] { schema.DefineField(c.index, c.type, "X", 0, nullptr); }), 0xA000627Eu)
            << c.index << " " << c.type;
    // Nothing was stored by the refusals.
    VARTYPE type = 1;
    schema.GetFieldType(2, &type);
    EXPECT_EQ(type, VT_EMPTY);
}

TEST(RecordSchema, ValidateFieldsFollowsTheValidatedCount) {
    CkdBaseSchema schema(11, "S", 1.0f);
    for (int i = 1; i <= 11; ++i) schema.DefineField(i, VT_I4, "F", 0, nullptr);
    // The validated count starts at 1 for the index slot, so a range beginning at 2 would skip
    // field 1.
    EXPECT_FALSE(schema.ValidateFields(2, 10));  // must start at the validated count
    EXPECT_TRUE(schema.ValidateFields(1, 11));
    EXPECT_FALSE(schema.ValidateFields(1, 11));  // the validated count is now 12

    CkdBaseSchema gap(2, "Gap", 1.0f);
    gap.DefineField(2, VT_I4, "Two", 0, nullptr);
    EXPECT_FALSE(gap.ValidateFields(1, 2));  // slot 1 is undefined
}

TEST(RecordSchema, EqualityComparesTypesAndVersionOnly) {
    ListSchema base({{VT_I4, "A", 1}, {VT_BSTR, "B", 0}}, "One", 1.0f);
    // Every name and every compare flag differs from the base, and the schemas are still equal.
    ListSchema renamed({{VT_I4, "X", 0}, {VT_BSTR, "Y", 1}}, "Two", 1.0f);
    ListSchema newer({{VT_I4, "A", 1}, {VT_BSTR, "B", 0}}, "One", 1.5f);
    ListSchema retyped({{VT_I4, "A", 1}, {VT_I2, "B", 0}}, "One", 1.0f);
    ListSchema longer({{VT_I4, "A", 1}, {VT_BSTR, "B", 0}, {VT_I4, "C", 0}}, "One", 1.0f);
    EXPECT_TRUE(base == base);
    EXPECT_TRUE(base == renamed);
    EXPECT_FALSE(base == newer);
    EXPECT_FALSE(base == retyped);
    EXPECT_FALSE(base == longer);
    EXPECT_TRUE(base != retyped);
}

TEST(RecordSchema, StoredSchemaLoadsBackWithNamesFlagsAndDefaults) {
    CkdBaseSchema schema(4, "Round Trip", 1.0f);
    const LONG seven = 7;
    // The literal is split because a hex escape takes all hex digits that follow: unsplit, the f
    // and a of "faut" would become part of it.
    const CString text = "d\xE9""faut";
    const double half = 0.5;
    schema.DefineField(1, VT_I4, "Seven", 5, &seven);  // a flag of 5 is stored as 1
    schema.DefineField(2, VT_BSTR, "Text", 1, &text);
    schema.DefineField(3, VT_R8, "Half", 0, &half);
    schema.DefineField(4, VT_DATE, "When", 0, nullptr);
    ASSERT_TRUE(schema.ValidateFields(1, 4));

    std::vector<BYTE> bytes = Store([&](CArchive& ar) { schema.Serialize(ar); });
    // Default constructed, so whatever the checks find must have come out of the archive.
    CkdBaseSchema loaded;
    Load(bytes, [&](CArchive& ar) { loaded.Serialize(ar); });

    // Equality ignores names, flags and defaults, which is why these are checked one by one
    // afterwards.
    EXPECT_TRUE(loaded == schema);
    CString name;
    loaded.GetName(&name);
    EXPECT_EQ(name, "Round Trip");
    struct Case {
        int i;
        const char* name;
        BYTE flag;
    } cases[] = {{0, "Index", 0}, {1, "Seven", 1}, {2, "Text", 1}, {3, "Half", 0}, {4, "When", 0}};
    for (const Case& c : cases) {
        CString n;
        BYTE f = 9;
        loaded.GetFieldName(c.i, &n);
        loaded.GetCompareFlag(c.i, &f);
        EXPECT_EQ(n, c.name);
        EXPECT_EQ(f, c.flag) << c.i;
    }
    COleVariant value;
    loaded.GetDefaultValue(1, &value);
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 7);
    loaded.GetDefaultValue(2, &value);
    EXPECT_EQ(value.vt, VT_BSTR);
    EXPECT_EQ(CString(value.bstrVal), text);
    loaded.GetDefaultValue(3, &value);
    EXPECT_EQ(value.dblVal, 0.5);
    loaded.GetDefaultValue(4, &value);
    EXPECT_EQ(value.vt, VT_EMPTY);
}

// A stored schema of name "S", version 1.0 and the given fields (type, default type).
std::vector<BYTE> StoredSchema(std::initializer_list<std::pair<WORD, WORD>> fields, DWORD count = 0) {
    // A count of 0 means the real number of fields; another value lets the header claim more
    // fields than follow.
    std::vector<BYTE> out;
    // A length byte and the name, then the bytes of 0x3F800000, which is 1.0f, lowest byte first.
    Append(out, {1, 'S', 0x00, 0x00, 0x80, 0x3F});
    AppendDword(out, count ? count : static_cast<DWORD>(fields.size()));
    for (auto [type, defaultType] : fields) {
        AppendWord(out, type);
        // A one-letter name with its length, then a zero flag byte.
        Append(out, {1, 'F', 0});
        AppendWord(out, defaultType);
        // Only a VT_I4 default is followed by a value. A VT_EMPTY default ends with its type.
        if (defaultType == VT_I4) AppendDword(out, 0);
    }
    return out;
}

TEST(RecordSchema, DamagedArchivesAreRefused) {
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        DWORD code;
    } cases[] = {
        {"an undefined slot", StoredSchema({{VT_I4, 0}, {VT_EMPTY, 0}}), 0xA00062E2u},
        {"a type that is no field type", StoredSchema({{VT_I4, 0}, {19, 0}}), 0xA00062E2u},
        {"a default of another type", StoredSchema({{VT_I4, 0}, {VT_BSTR, VT_I4}}), 0xA00062E2u},
        {"more fields than the archive holds", StoredSchema({{VT_I4, 0}}, 0xFFFFFFFFu), 0xA000627Du},
        {"a truncated archive", std::vector<BYTE>{1, 'S', 0x00}, 0xA000627Du},
    };
    // Contents that break a rule give 0xA00062E2, while running out of bytes gives 0xA000627D. The
    // count of 0xFFFFFFFF ends in the second group because only one field follows it.
    for (const Case& c : cases) {
        CkdBaseSchema loaded;
        EXPECT_EQ(RaisedCode([&] { Load(c.bytes, [&](CArchive& ar) { loaded.Serialize(ar); }); }), c.code)
            << c.what;
    }
}

TEST(RecordSchema, GettersReportABadIndex) {
    CkdBaseSchema schema(1, "S", 1.0f);
    schema.DefineField(1, VT_I4, "One", 0, nullptr);
    // The presets are checked at the end to show that a failing getter leaves its target alone.
    VARTYPE type = 77;
    CString name = "kept";
    BYTE flag = 77;
    COleVariant value;
    EXPECT_EQ(HeadCode(schema.GetFieldType(2, &type)), 0xA0006282u);
    EXPECT_EQ(HeadCode(schema.GetFieldName(2, &name)), 0xA0006281u);
    EXPECT_EQ(HeadCode(schema.GetCompareFlag(-1, &flag)), 0xA0006280u);
    EXPECT_EQ(HeadCode(schema.GetDefaultValue(2, &value)), 0xA00062B6u);
    // These two return the text itself and have no error result, so a bad index raises.
    EXPECT_EQ(RaisedCode([&] { schema.FieldTypeName(2); }), 0xA00062B6u);
    EXPECT_EQ(RaisedCode([&] { schema.FieldName(2); }), 0xA0006281u);
    EXPECT_EQ(type, 77);
    EXPECT_EQ(name, "kept");
    EXPECT_EQ(flag, 77);
    EXPECT_EQ(schema.FieldTypeName(1), "VT_I4");
}

TEST(RecordSchema, TypeNames) {
    struct Case {
        VARTYPE type;
        const char* text;
    } cases[] = {{VT_EMPTY, "VT_EMPTY"}, {VT_BSTRT, "VT_BSTRT"}, {VT_PTR, "VT_PTR"}, {VT_BLOB, "VT_BLOB"},
                 {VT_UI1, "VT_UI1"},     {9, "*ERROR*"},          {19, "*ERROR*"}};
    // Unknown types yield a fixed text and no error, so the function can be used while reporting a
    // bad type.
    for (const Case& c : cases) EXPECT_STREQ(CkdBaseSchema::Vartype2Text(c.type), c.text);
}

TEST(RecordSchema, SyncModelSchemaDefinesItsElevenFields) {
    GSchema schema(0, "Sync", 1.0f);
    DWORD count = 0;
    schema.GetFieldCount(&count);
    // The constructor is given 0 user fields, yet the schema adds its own eleven to the index
    // slot.
    EXPECT_EQ(count, 12u);
    struct Case {
        int i;
        VARTYPE type;
        const char* name;
        BYTE flag;
    } cases[] = {{1, VT_I4, "Status", 0},   {2, VT_I4, "RecID", 0},     {3, VT_BSTR, "EntryID", 0},
                 {4, VT_BSTR, "RecKey", 0}, {5, VT_DATE, "LastModifiedTime", 0}, {6, VT_I4, "CategoryIdx", 1},
                 {7, VT_I4, "Private", 1},  {8, VT_BSTR, "Body", 1},    {9, VT_I4, "CRC", 0},
                 {10, VT_I4, "DataValue", 0}, {11, VT_BLOB, "PalmBlob", 0}};
    // Only CategoryIdx, Private and Body carry the compare flag, so these three decide record
    // equality and make up the CRC text. Changing a flag here changes both.
    for (const Case& c : cases) {
        VARTYPE type = 0;
        CString name;
        BYTE flag = 9;
        COleVariant def;
        schema.GetFieldType(c.i, &type);
        schema.GetFieldName(c.i, &name);
        schema.GetCompareFlag(c.i, &flag);
        schema.GetDefaultValue(c.i, &def);
        EXPECT_EQ(type, c.type) << c.i;
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(flag, c.flag) << c.i;
        EXPECT_EQ(def.vt, VT_EMPTY) << c.i;
    }
}

}  // namespace
