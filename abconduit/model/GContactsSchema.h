// GContactsSchema: the contact record's schema, "GannetContacts Schema" 1.0: the fields
// of the sync-record model and the sixty contact fields 12-71.
#pragma once
#include "framework/gmodel/GSchema.h"

class GContactsSchema : public GSchema {
    DECLARE_SERIAL(GContactsSchema)
public:
    enum Field : int {
        kDisplayPhone = 12,
        // An id with a range beside it is the family's first slot, to which a zero-based index is
        // added. The third phone has its label in 13 + 2 = 15 and its text in 20 + 2 = 22.
        kPhoneLabelID = 13,  // 13-19
        kPhone = 20,         // 20-26
        kChatLabelID = 27,   // 27-29
        kChat = 30,          // 30-32
        kName = 33,
        kFirst = 34,
        kCompany = 35,
        kAddressLabelID = 36,  // 36-38
        kAddress = 39,         // 39-41
        kCity = 42,            // 42-44
        kState = 45,           // 45-47
        kZipCode = 48,         // 48-50
        kCountry = 51,         // 51-53
        kTitle = 54,
        kCustom = 55,  // 55-63
        kWebPage = 64,
        kBirthday = 65,
        kBirthdayHasAlarm = 66,
        kBirthdayAlarmAmount = 67,
        kPicture = 68,
        kAnniversary = 69,
        kAnniversaryHasAlarm = 70,
        kAnniversaryAlarmAmount = 71,
        // From here on the values are sizes, not field ids. They must agree with the ids above: 71
        // - 12 + 1 = 60, and seven labels from 13 end just before kPhone.
        kContactFieldCount = 60,
        kPhoneCount = 7,
        kChatCount = 3,
        kAddressCount = 3,
        kCustomCount = 9,
    };

    // Raises a CkdError on failure.
    GContactsSchema();
    ~GContactsSchema() override;
};
