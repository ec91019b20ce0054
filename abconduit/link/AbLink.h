// AbLink: the contacts device link: contact records to and from the handheld's format
// through the PIM adaptor, the anniversary kept in the device blob's "Bd01" block, and
// the custom field labels of the AppInfo block.
#pragma once
#include "handheld/link/BaseLink.h"
#include "platform/mfc/CArray.h"

class GContactsRecord;

class AbLink : public BaseLink {
public:
    // The anniversary in memory: the date word in the desktop layout (day in bits 15-11,
    // month 10-7, year - 1904 in 6-0), the alarm flags (bit 0: on) and the alarm amount.
    struct Anniversary {
        WORD date = 0;
        WORD flags = 0;
        BYTE amount = 0;
    };

    AbLink(CkdError* errors, HINSTANCE instance);
    ~AbLink() override;

    LONG RecordToRaw(GRecord& record, CRawRecordInfo& raw) override;
    LONG RawToRecord(CRawRecordInfo& raw, GRecord& record) override;
    LONG ExchangeCustomLabels(CDbGenInfo& info, GTable* table, LONG syncType, LONG firstDevice) override;

    // The offset of the blob's "Bd01" block (walked block by block), or -1.
    static LONG FindAnniversaryBlock(CByteArray& blob, Anniversary& out, BOOL remove);
    // Offset -1 puts a new block at the front; else the block at offset gets the values.
    static void WriteAnniversaryBlock(CByteArray& blob, const Anniversary& value, LONG offset);
    static void PutAnniversaryBlock(CByteArray& blob, const Anniversary& value);

private:
    LONG PutFields(GContactsRecord& record, const ComPtr<IPimContactRecord>& device);
    LONG GetFields(const ComPtr<IPimContactRecord>& device, GContactsRecord& record);
    LONG Unconvertible(CRawRecordInfo& raw, GRecord& record, LONG code, const CkdError& before);
    // Called from a catch handler: a field's CkdError is kept, the rest as the base link maps it.
    LONG CurrentFieldException(LONG line);
};
