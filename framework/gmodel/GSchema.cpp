/*
 * Defines fields 1 to 11 of a record schema and leaves the indexes above them to derived schemas.
 * The constructor reserves room in the base for both sets, defines its own fields one by one and
 * then validates that range. An exception on the way leaves as a CkdError through
 * RaiseDefineFailure.
 */
#include "framework/gmodel/GSchema.h"

#include "framework/error/CaughtException.h"
#include "framework/message/LoadMessage.h"
#include "framework/record/kdFail.h"
#include "platform/mfc/CException.h"

namespace {
const char kModule[] = "GSchema";
}

IMPLEMENT_SERIAL(GSchema, CkdBaseSchema, 1)

GSchema::GSchema() = default;

GSchema::GSchema(int nDerivedFields, const CString& name, float version)
    : CkdBaseSchema(nDerivedFields + kFieldCount, name, version) {
    try {
        DefineField(kStatus, VT_I4, "Status", 0, nullptr);
        DefineField(kRecID, VT_I4, "RecID", 0, nullptr);
        DefineField(kEntryID, VT_BSTR, "EntryID", 0, nullptr);
        DefineField(kRecKey, VT_BSTR, "RecKey", 0, nullptr);
        DefineField(kLastModifiedTime, VT_DATE, "LastModifiedTime", 0, nullptr);
        DefineField(kCategoryIdx, VT_I4, "CategoryIdx", 1, nullptr);
        DefineField(kPrivate, VT_I4, "Private", 1, nullptr);
        DefineField(kBody, VT_BSTR, "Body", 1, nullptr);
        DefineField(kCRC, VT_I4, "CRC", 0, nullptr);
        DefineField(kDataValue, VT_I4, "DataValue", 0, nullptr);
        DefineField(kPalmBlob, VT_BLOB, "PalmBlob", 0, nullptr);
        // The KdFail thrown here also lands in the catch below, which passes a CkdError on as it
        // stands, so 0xA00062E2 survives.
        if (!ValidateFields(1, kFieldCount))
            throw KdFail(0xA00062E2u, LoadMessage(25314u), CString(), kModule, __LINE__);
    } catch (...) {
        RaiseDefineFailure(kModule, __LINE__);
    }
}

GSchema::~GSchema() = default;

void GSchema::RaiseDefineFailure(LPCSTR module, LONG line) {
    kdRaiseCaughtException(0xA000627Du, LoadMessage(25213u), module, line);
}
