// GSchema: the fields every record of the sync-record model has (1-11, after field 0).
#pragma once
#include "framework/schema/CkdBaseSchema.h"

class GSchema : public CkdBaseSchema {
    DECLARE_SERIAL(GSchema)
public:
    enum Field : int {
        kStatus = 1,
        kRecID = 2,
        kEntryID = 3,
        kRecKey = 4,
        kLastModifiedTime = 5,
        kCategoryIdx = 6,
        kPrivate = 7,
        kBody = 8,
        kCRC = 9,
        kDataValue = 10,
        kPalmBlob = 11,
        kFieldCount = 11,
    };

    GSchema();
    // A derived schema passes its own field count, name and version and defines its
    // fields from index 12. Raises a CkdError on failure.
    GSchema(int nDerivedFields, const CString& name, float version);
    ~GSchema() override;

protected:
    // Inside a catch while defining fields: raises the caught exception as a CkdError
    // (a CkdError as it stands, anything else as 0xA000627D).
    [[noreturn]] static void RaiseDefineFailure(LPCSTR module, LONG line);
};
