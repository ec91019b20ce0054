/*
 * Gives typed access to a contact's fields by turning each accessor call into a schema field
 * number, plus a slot number for grouped fields, and passing it to the inherited GetField or
 * SetField. The accessors keep no values of their own and hand the resulting CkdError straight
 * back. The display name and the picture's part of the CRC text are built on these same accessors.
 * Only the two alarm readers that return a plain LONG depart from the CkdError style, going
 * through ReadOrRaise instead.
 */
#include "abconduit/model/GContactsRecord.h"

#include "abconduit/model/GContactsSchema.h"
#include "abconduit/model/GContactsTable.h"
#include "framework/message/LoadMessage.h"
#include "framework/record/kdFail.h"
#include "framework/record/kdGuard.h"
#include "platform/mfc/CArray.h"
#include "platform/mfc/CException.h"

namespace {
// Passed along with __LINE__ wherever an error is given context here, so a report can be tied to
// this source.
const char kModule[] = "ContactsRecord";
using F = GContactsSchema;
}  // namespace

GContactsRecord::GContactsRecord(CkdBaseTable* table, LONG index, CkdBaseSchema* schema)
    : GRecord(table, index, schema) {}

GContactsRecord::~GContactsRecord() = default;

// Decides whether a field contributes to the CRC text before the base class formats it. Since out
// is emptied first, an early return with a default CkdError means "no text", not a failure.
CkdError GContactsRecord::GetFieldCRCText(int field, CString& out) {
    out.Empty();
    try {
        if (field == F::kPicture) {
            CByteArray picture;
            CkdError err = GetPicture(&picture);
            if (err.GetStatus() != 0) return err;
            // An empty picture stops here; one of a single byte or more goes on to the base class.
            if (picture.GetSize() == 0) return CkdError();
        } else if (field == F::kAnniversary || field == F::kAnniversaryHasAlarm ||
                   field == F::kAnniversaryAlarmAmount) {
            // The cast gives null both for a missing table and for a table of another type, and
            // either is treated as having no anniversary. The date, its alarm flag and its amount
            // therefore drop out together.
            auto* table = dynamic_cast<GContactsTable*>(GetTable());
            if (!table || !table->HasAnniversary()) return CkdError();
        }
        // Reached by a picture with data, by the anniversary fields when the table has them, and
        // by every other field unconditionally.
        return GRecord::GetFieldCRCText(field, out);
    } catch (...) {
        // Called inside the handler, while the caught exception is still the current one; its
        // result becomes the return value.
        return CRCTextFailure(kModule, __LINE__);
    }
}

// The punctuation is fixed, so empty parts still show it: "Smith" and "John" without a company
// give "Smith, John ()". AbConduit::GetRawRecordName, by contrast, adds separators only where they
// are needed.
CkdError GContactsRecord::GetDisplayName(CString& out) {
    out.Empty();
    return KdGuard(kModule, __LINE__, [&] {
        CString name, first, company;
        CkdError err = GetName(&name);
        // Each read runs only if the one before succeeded, so err keeps the first failure and is
        // not overwritten by a later success.
        if (err.GetStatus() == 0) err = GetFirst(&first);
        if (err.GetStatus() == 0) err = GetCompany(&company);
        if (err.GetStatus() != 0) {
            // Context is added once for whichever of the three reads failed, and out stays empty
            // because the text is formatted only after this check.
            err.AddContext(kModule, __LINE__);
            return err;
        }
        out.Format("%s, %s (%s)", name, first, company);
        return err;
    });
}

CkdError GContactsRecord::GetDisplayPhone(LONG* out) const { return GetField(F::kDisplayPhone, out); }
CkdError GContactsRecord::SetDisplayPhone(const LONG& value) { return SetField(F::kDisplayPhone, value); }
// Slots of a group are consecutive field numbers, so n = 2 reads F::kPhoneLabelID + 2. A value of
// n beyond the group would address some other field number instead of being rejected here, which
// matters most for the setters.
CkdError GContactsRecord::GetPhoneLabelID(int n, LONG* out) const { return GetField(F::kPhoneLabelID + n, out); }
CkdError GContactsRecord::SetPhoneLabelID(int n, const LONG& value) { return SetField(F::kPhoneLabelID + n, value); }
CkdError GContactsRecord::GetPhone(int n, CString* out) const { return GetField(F::kPhone + n, out); }
CkdError GContactsRecord::SetPhone(int n, const CString& value) { return SetField(F::kPhone + n, value); }
CkdError GContactsRecord::GetChatLabelID(int n, LONG* out) const { return GetField(F::kChatLabelID + n, out); }
CkdError GContactsRecord::SetChatLabelID(int n, const LONG& value) { return SetField(F::kChatLabelID + n, value); }
CkdError GContactsRecord::GetChat(int n, CString* out) const { return GetField(F::kChat + n, out); }
CkdError GContactsRecord::SetChat(int n, const CString& value) { return SetField(F::kChat + n, value); }
CkdError GContactsRecord::GetName(CString* out) const { return GetField(F::kName, out); }
CkdError GContactsRecord::SetName(const CString& value) { return SetField(F::kName, value); }
CkdError GContactsRecord::GetFirst(CString* out) const { return GetField(F::kFirst, out); }
CkdError GContactsRecord::SetFirst(const CString& value) { return SetField(F::kFirst, value); }
CkdError GContactsRecord::GetCompany(CString* out) const { return GetField(F::kCompany, out); }
CkdError GContactsRecord::SetCompany(const CString& value) { return SetField(F::kCompany, value); }
// Label, address, city, state, zip code and country each have their own run of fields. One whole
// address is therefore reached by using the same n in all six accessors, not by stepping through
// neighbouring numbers.
CkdError GContactsRecord::GetAddressLabelID(int n, LONG* out) const { return GetField(F::kAddressLabelID + n, out); }
CkdError GContactsRecord::SetAddressLabelID(int n, const LONG& value) {
    return SetField(F::kAddressLabelID + n, value);
}
CkdError GContactsRecord::GetAddress(int n, CString* out) const { return GetField(F::kAddress + n, out); }
CkdError GContactsRecord::SetAddress(int n, const CString& value) { return SetField(F::kAddress + n, value); }
CkdError GContactsRecord::GetCity(int n, CString* out) const { return GetField(F::kCity + n, out); }
CkdError GContactsRecord::SetCity(int n, const CString& value) { return SetField(F::kCity + n, value); }
CkdError GContactsRecord::GetState(int n, CString* out) const { return GetField(F::kState + n, out); }
CkdError GContactsRecord::SetState(int n, const CString& value) { return SetField(F::kState + n, value); }
CkdError GContactsRecord::GetZipCode(int n, CString* out) const { return GetField(F::kZipCode + n, out); }
CkdError GContactsRecord::SetZipCode(int n, const CString& value) { return SetField(F::kZipCode + n, value); }
CkdError GContactsRecord::GetCountry(int n, CString* out) const { return GetField(F::kCountry + n, out); }
CkdError GContactsRecord::SetCountry(int n, const CString& value) { return SetField(F::kCountry + n, value); }
CkdError GContactsRecord::GetTitle(CString* out) const { return GetField(F::kTitle, out); }
CkdError GContactsRecord::SetTitle(const CString& value) { return SetField(F::kTitle, value); }
CkdError GContactsRecord::GetCustom(int n, CString* out) const { return GetField(F::kCustom + n, out); }
CkdError GContactsRecord::SetCustom(int n, const CString& value) { return SetField(F::kCustom + n, value); }
CkdError GContactsRecord::GetWebPage(CString* out) const { return GetField(F::kWebPage, out); }
CkdError GContactsRecord::SetWebPage(const CString& value) { return SetField(F::kWebPage, value); }
CkdError GContactsRecord::GetBirthday(COleDateTime* out) const { return GetField(F::kBirthday, out); }
CkdError GContactsRecord::SetBirthday(const COleDateTime& value) { return SetField(F::kBirthday, value); }
CkdError GContactsRecord::GetBirthdayHasAlarm(LONG* out) const { return GetField(F::kBirthdayHasAlarm, out); }
CkdError GContactsRecord::SetBirthdayHasAlarm(LONG value) { return SetField(F::kBirthdayHasAlarm, value); }
CkdError GContactsRecord::GetBirthdayAlarmAmount(LONG* out) const { return GetField(F::kBirthdayAlarmAmount, out); }
CkdError GContactsRecord::SetBirthdayAlarmAmount(const LONG& value) {
    return SetField(F::kBirthdayAlarmAmount, value);
}
// Fills the caller's array with the picture; GetFieldCRCText relies on its size being zero when
// there is no picture data.
CkdError GContactsRecord::GetPicture(CByteArray* out) const { return GetField(F::kPicture, out); }
CkdError GContactsRecord::SetPicture(const CByteArray& value) { return SetField(F::kPicture, value); }
// The anniversary accessors do not consult the table's HasAnniversary; that test affects only the
// CRC text. Code that must respect the setting has to check it before calling them.
CkdError GContactsRecord::GetAnniversary(COleDateTime* out) const { return GetField(F::kAnniversary, out); }
CkdError GContactsRecord::SetAnniversary(const COleDateTime& value) { return SetField(F::kAnniversary, value); }
CkdError GContactsRecord::GetAnniversaryHasAlarm(LONG* out) const { return GetField(F::kAnniversaryHasAlarm, out); }
CkdError GContactsRecord::SetAnniversaryHasAlarm(LONG value) { return SetField(F::kAnniversaryHasAlarm, value); }
CkdError GContactsRecord::GetAnniversaryAlarmAmount(LONG* out) const {
    return GetField(F::kAnniversaryAlarmAmount, out);
}
CkdError GContactsRecord::SetAnniversaryAlarmAmount(const LONG& value) {
    return SetField(F::kAnniversaryAlarmAmount, value);
}

// Shares its name with the getter that takes an out pointer; the argument in the lambda selects
// that overload, so this does not call itself. A returned zero is the stored value and never
// stands for a failed read, so callers must be ready for an exception instead of testing a status.
LONG GContactsRecord::GetBirthdayHasAlarm() const {
    return ReadOrRaise([this](LONG* out) { return GetBirthdayHasAlarm(out); }, kModule, __LINE__);
}

// Same pattern as the birthday reader, and likewise independent of whether the table has
// anniversaries.
LONG GContactsRecord::GetAnniversaryHasAlarm() const {
    return ReadOrRaise([this](LONG* out) { return GetAnniversaryHasAlarm(out); }, kModule, __LINE__);
}
