// GContactsRecord: the contact record, with one accessor per contact field. The slot
// number n of a group accessor (0 for the first) is not checked: callers keep it within
// the group.
#pragma once
#include "framework/gmodel/GRecord.h"

class GContactsRecord : public GRecord {
public:
    GContactsRecord(CkdBaseTable* table, LONG index, CkdBaseSchema* schema);
    ~GContactsRecord() override;

    // The picture adds nothing while it holds no byte, and the anniversary fields add
    // nothing unless the record's table synchronises anniversaries.
    CkdError GetFieldCRCText(int field, CString& out) override;
    // "%s, %s (%s)" of Name, First and Company.
    CkdError GetDisplayName(CString& out) override;

    CkdError GetDisplayPhone(LONG* out) const;
    CkdError SetDisplayPhone(const LONG& value);
    CkdError GetPhoneLabelID(int n, LONG* out) const;
    CkdError SetPhoneLabelID(int n, const LONG& value);
    CkdError GetPhone(int n, CString* out) const;
    CkdError SetPhone(int n, const CString& value);
    CkdError GetChatLabelID(int n, LONG* out) const;
    CkdError SetChatLabelID(int n, const LONG& value);
    CkdError GetChat(int n, CString* out) const;
    CkdError SetChat(int n, const CString& value);
    CkdError GetName(CString* out) const;
    CkdError SetName(const CString& value);
    CkdError GetFirst(CString* out) const;
    CkdError SetFirst(const CString& value);
    CkdError GetCompany(CString* out) const;
    CkdError SetCompany(const CString& value);
    CkdError GetAddressLabelID(int n, LONG* out) const;
    CkdError SetAddressLabelID(int n, const LONG& value);
    CkdError GetAddress(int n, CString* out) const;
    CkdError SetAddress(int n, const CString& value);
    CkdError GetCity(int n, CString* out) const;
    CkdError SetCity(int n, const CString& value);
    CkdError GetState(int n, CString* out) const;
    CkdError SetState(int n, const CString& value);
    CkdError GetZipCode(int n, CString* out) const;
    CkdError SetZipCode(int n, const CString& value);
    CkdError GetCountry(int n, CString* out) const;
    CkdError SetCountry(int n, const CString& value);
    CkdError GetTitle(CString* out) const;
    CkdError SetTitle(const CString& value);
    CkdError GetCustom(int n, CString* out) const;
    CkdError SetCustom(int n, const CString& value);
    CkdError GetWebPage(CString* out) const;
    CkdError SetWebPage(const CString& value);
    CkdError GetBirthday(COleDateTime* out) const;
    CkdError SetBirthday(const COleDateTime& value);
    CkdError GetBirthdayHasAlarm(LONG* out) const;
    LONG GetBirthdayHasAlarm() const;  // raises on failure
    CkdError SetBirthdayHasAlarm(LONG value);
    CkdError GetBirthdayAlarmAmount(LONG* out) const;
    CkdError SetBirthdayAlarmAmount(const LONG& value);
    CkdError GetPicture(CByteArray* out) const;
    CkdError SetPicture(const CByteArray& value);
    CkdError GetAnniversary(COleDateTime* out) const;
    CkdError SetAnniversary(const COleDateTime& value);
    CkdError GetAnniversaryHasAlarm(LONG* out) const;
    LONG GetAnniversaryHasAlarm() const;  // raises on failure
    CkdError SetAnniversaryHasAlarm(LONG value);
    CkdError GetAnniversaryAlarmAmount(LONG* out) const;
    CkdError SetAnniversaryAlarmAmount(const LONG& value);
};
