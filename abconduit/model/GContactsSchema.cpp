/*
 * Builds the field list of a contact record on top of GSchema, giving each of the sixty contact
 * fields its id, variant type and name through DefineField. Loops fill the numbered families: a
 * zero-based slot is added to the family's first id, while the name gets the one-based number.
 * ValidateFields then checks the result, and an exception on the way ends in RaiseDefineFailure.
 */
#include "abconduit/model/GContactsSchema.h"

#include "framework/message/LoadMessage.h"
#include "framework/record/kdFail.h"
#include "platform/mfc/CException.h"

namespace {
const char kModule[] = "GContactsSchema";
}

// The 1 is MFC's archive version of the class, separate from the schema's own 1.0f. MFC needs the
// default constructor to create the object when loading.
IMPLEMENT_SERIAL(GContactsSchema, GSchema, 1)

GContactsSchema::GContactsSchema() : GSchema(kContactFieldCount, "GannetContacts Schema", 1.0f) {
    try {
        // The label is not simply the slot number: PhoneLabelID4 gets 4, but PhoneLabelID6 gets 3.
        // Being static, the array outlives the constructor, so the pointers given to DefineField
        // stay valid.
        static const LONG kPhoneLabels[kPhoneCount] = {0, 1, 2, 4, 6, 3, 5};
        static const LONG kAddressLabels[kAddressCount] = {0, 1, 2};
        CString name;
        DefineField(kDisplayPhone, VT_I4, "DisplayPhone", 0, nullptr);
        for (int n = 0; n < kPhoneCount; ++n) {
            name.Format("PhoneLabelID%d", n + 1);
            DefineField(kPhoneLabelID + n, VT_I4, name, 1, &kPhoneLabels[n]);
        }
        for (int n = 0; n < kPhoneCount; ++n) {
            name.Format("Phone%d", n + 1);
            DefineField(kPhone + n, VT_BSTR, name, 1, nullptr);
        }
        for (int n = 0; n < kChatCount; ++n) {
            name.Format("ChatLabelID%d", n + 1);
            DefineField(kChatLabelID + n, VT_I4, name, 1, nullptr);
        }
        for (int n = 0; n < kChatCount; ++n) {
            name.Format("Chat%d", n + 1);
            DefineField(kChat + n, VT_BSTR, name, 1, nullptr);
        }
        DefineField(kName, VT_BSTR, "Name", 1, nullptr);
        DefineField(kFirst, VT_BSTR, "First", 1, nullptr);
        DefineField(kCompany, VT_BSTR, "Company", 1, nullptr);
        for (int n = 0; n < kAddressCount; ++n) {
            name.Format("AddressLabelID%d", n + 1);
            DefineField(kAddressLabelID + n, VT_I4, name, 1, &kAddressLabels[n]);
        }
        static const struct {
            int first;
            const char* name;
        } kAddressParts[] = {{kAddress, "Address"}, {kCity, "City"}, {kState, "State"},
                             {kZipCode, "ZipCode"}, {kCountry, "Country"}};
        // Ids run by part, not by address: City2 is 42 + 1 = 43, and the second address as a whole
        // holds 40, 43, 46, 49 and 52.
        for (const auto& part : kAddressParts) {
            for (int n = 0; n < kAddressCount; ++n) {
                name.Format("%s%d", part.name, n + 1);
                DefineField(part.first + n, VT_BSTR, name, 1, nullptr);
            }
        }
        DefineField(kTitle, VT_BSTR, "Title", 1, nullptr);
        for (int n = 0; n < kCustomCount; ++n) {
            name.Format("Custom%d", n + 1);
            DefineField(kCustom + n, VT_BSTR, name, 1, nullptr);
        }
        DefineField(kWebPage, VT_BSTR, "WebPage", 1, nullptr);
        DefineField(kBirthday, VT_DATE, "Birthday", 1, nullptr);
        DefineField(kBirthdayHasAlarm, VT_I4, "BirthdayHasAlarm", 1, nullptr);
        DefineField(kBirthdayAlarmAmount, VT_I4, "BirthdayAlarmAmount", 1, nullptr);
        DefineField(kPicture, VT_BLOB, "Picture", 1, nullptr);
        DefineField(kAnniversary, VT_DATE, "Anniversary", 1, nullptr);
        DefineField(kAnniversaryHasAlarm, VT_I4, "AnniversaryHasAlarm", 1, nullptr);
        DefineField(kAnniversaryAlarmAmount, VT_I4, "AnniversaryAlarmAmount", 1, nullptr);
        if (!ValidateFields(kDisplayPhone, kContactFieldCount))
            throw KdFail(0xA00062E2u, LoadMessage(25314u), CString(), kModule, __LINE__);
    } catch (...) {
        // The failed validation above is thrown inside the try, so it lands here too and leaves by
        // the same route as an exception from DefineField.
        RaiseDefineFailure(kModule, __LINE__);
    }
}

GContactsSchema::~GContactsSchema() = default;
