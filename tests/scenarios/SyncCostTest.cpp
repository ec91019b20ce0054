// What a HotSync opens, counted on a small address book: a slow sync with nothing changed
// opens no Outlook item, and a fast sync opens only the changed items and a constant few.
#include <set>

#include "scenarios/SyncWorld.h"

namespace {

constexpr int kContacts = 120;
constexpr int kChanged = 10;

class SyncCost : public SyncWorld {
protected:
    void SetUp() override {
        SyncWorld::SetUp();
        for (int i = 0; i < kContacts; ++i) {
            pim::ContactData c;
            c.lastName = "Last " + std::to_string(i);
            c.firstName = "First";
            c.company = "Company " + std::to_string(i % 7);
            c.phones[0].number = "555 " + std::to_string(1000 + i);
            c.addresses[0].city = "Springfield";
            c.note = "A note\nof two lines";
            sim::world().handheld.addContact(Db(), c);
        }
    }

    // A HotSync that must complete; the Outlook items it opened.
    uint64_t SyncOpening(DWORD type) {
        sim::world().outlook.contactsOpened.clear();
        Sync(type);
        return sim::world().outlook.contactsOpened.size();
    }
    void ChangeBothSides(const std::string& tag = "") {
        for (int k = 0; k < kChanged; ++k) {
            auto& r = Db().records[static_cast<size_t>(k * 11)];
            pim::ContactData c;
            ASSERT_TRUE(pim::DecodeContact(r.data.data(), r.data.size(), c));
            c.title = "Changed on the handheld" + tag;
            sim::world().handheld.editContact(Db(), r.id, c);
        }
        for (int k = 0; k < kChanged; ++k)
            EditOutlook(*contacts->items[static_cast<size_t>(k * 11 + 5)], "JobTitle", "Changed in Outlook" + tag);
    }
    std::multiset<std::string> OutlookTitles() {
        std::multiset<std::string> titles;
        for (const auto& item : contacts->items) titles.insert(Field(*item, "JobTitle"));
        return titles;
    }
};

TEST_F(SyncCost, ASlowSyncWithNothingChangedOpensNoOutlookItemAndAFastSyncOnlyTheChangedOnes) {
    Sync(eSyncFast);  // the first run copies every contact
    ASSERT_EQ(contacts->items.size(), static_cast<size_t>(kContacts));
    Sync(eSyncFast);

    EXPECT_EQ(SyncOpening(eSyncSlow), 0u) << "a slow sync with nothing changed reads the contents table only";

    ChangeBothSides();
    // The changed items and a constant few, whatever the size of the address book.
    const uint64_t opened = SyncOpening(eSyncFast);
    EXPECT_LE(opened, static_cast<uint64_t>(2 * kChanged + 4));
    EXPECT_GE(opened, static_cast<uint64_t>(2 * kChanged));
    const auto titles = OutlookTitles();
    EXPECT_EQ(titles.count("Changed on the handheld"), static_cast<size_t>(kChanged));
    EXPECT_EQ(titles.count("Changed in Outlook"), static_cast<size_t>(kChanged));
    EXPECT_EQ(SyncOpening(eSyncSlow), 0u);
}

TEST_F(SyncCost, TheFastSyncOpensAsManyItemsAtTwiceTheSize) {
    // Ten changes on each side open as many items whatever the number of unchanged contacts.
    Sync(eSyncFast);
    Sync(eSyncFast);
    ChangeBothSides();
    const uint64_t small = SyncOpening(eSyncFast);
    for (int i = 0; i < kContacts; ++i) {
        pim::ContactData c;
        c.lastName = "More " + std::to_string(i);
        c.firstName = "First";
        sim::world().handheld.addContact(Db(), c);
    }
    Sync(eSyncFast);
    Sync(eSyncFast);
    ChangeBothSides(" again");
    EXPECT_EQ(SyncOpening(eSyncFast), small);
}

}  // namespace
