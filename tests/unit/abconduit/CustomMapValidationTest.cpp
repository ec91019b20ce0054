// A changed custom field map checked against Outlook's contact properties.
#include "platform/win/winuser.h"
#include "unit/outlook/ConverterFixture.h"

namespace {

using CustomMap = ConverterTest;

// Each case offers another property for field 1, whose current one is User1. A result of 0 does
// not mean adoption: for Hobby marked UDF the user answers yes, the call returns 0 and User1
// stays.
TEST_F(CustomMap, ANewMapIsCheckedOnceAndAdoptedWithItsOneWayFields) {
    struct Case {
        const char* name;
        const char* property;
        BOOL udf;
        int answer;  // to the invalid-map question; 0: none asked
        int result;
        const char* adopted;  // the current property of field 1 afterwards
        BOOL oneWay;
        const char* logged;
    } cases[] = {
        {"a two-way property", "Hobby", FALSE, 0, 0, "Hobby", FALSE, nullptr},
        {"a one-way property", "Birthday", FALSE, 0, 0, "Birthday", TRUE, "is mapped one way"},
        {"a user-defined field", "My Field", TRUE, 0, 0, "My Field", FALSE, nullptr},
        {"a property marked UDF, go on", "Hobby", TRUE, IDYES, 0, "User1", FALSE, "is a valid Outlook property"},
        {"an unknown property, stop", "Hobbies", FALSE, IDNO, -1, "User1", FALSE, "is not a valid Outlook property"},
    };
    _ContactItem item = NewContact({{"LastName", "Map"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::world().hotsyncLog.reset();
        sim::world().user.reset();
        conduit->m_customProperty[0] = "User1";
        conduit->m_customUDF[0] = FALSE;
        conduit->m_customOneWay[0] = FALSE;
        // The nine fields are copied first, so that field 1, overwritten after the loop, is the
        // one place where the new map can differ from the current one.
        for (int i = 0; i < 9; ++i) {
            conduit->m_newCustomProperty[i] = conduit->m_customProperty[i];
            conduit->m_newCustomUDF[i] = conduit->m_customUDF[i];
        }
        conduit->m_newCustomProperty[0] = c.property;
        conduit->m_newCustomUDF[0] = c.udf;
        conduit->m_bCustomMapChanged = TRUE;
        conduit->m_bNewCustomMapValid = TRUE;
        // Clearing this flag lets the check run again for the next case. The first call below uses
        // it up, even when it returns -1.
        conduit->m_bCustomMapValidated = FALSE;
        if (c.answer) sim::world().user.answerNext(c.answer);
        // The converter holds the item's user properties just for the two calls and releases them
        // before the next case attaches them again.
        converter->m_userProperties.AttachDispatch(item.GetUserProperties());
        EXPECT_EQ(c.result, conduit->ValidateCustomMap());
        EXPECT_EQ(0, conduit->ValidateCustomMap()) << "checked once a run";
        converter->m_userProperties.ReleaseDispatch();
        EXPECT_STREQ(c.adopted, conduit->m_customProperty[0]);
        EXPECT_EQ(c.oneWay, conduit->m_customOneWay[0]);
        // The count covers both calls, so a question repeated by the second one would make it 2.
        EXPECT_EQ(c.answer ? 1u : 0u, sim::world().user.shown().size());
        if (c.logged) {
            EXPECT_EQ(1, LinesWith(c.logged)) << ::testing::PrintToString(HotSyncLines());
        }
    }
}

}  // namespace
