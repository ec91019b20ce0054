// What a HotSync opens, counted on a small address book: a slow sync with nothing changed
// opens no Outlook item, and a fast sync opens only the changed items and a constant few;
// the recovery of a new user pairs equal contacts without doubling any.
#include <set>

#include "platform/palm/adaptor/ContactData.h"
#include "platform/sim/Outlook.h"
#include "platform/sim/OutlookSchema.h"
#include "scenarios/ScenarioFixture.h"

namespace {

constexpr int kContacts = 120;
constexpr int kChanged = 10;

class SyncCost : public Scenario {
protected:
    void SetUp() override {
        Scenario::SetUp();
        auto& outlook = sim::world().outlook;
        store = &outlook.addStore("Mailbox - Ann Lee");
        outlook.addProfile("Outlook", {store}, store);
        outlook.currentProfile = "Outlook";
        outlook.running = true;
        contacts = store->defaultFolder(10);
        outlook.addFolder(*store, *store->defaultFolder(6)->parent, "Quillon", std::string("IPF.Note"));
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
    sim::HandheldDatabase& Db() { return sim::world().handheld.contacts(); }

    // A HotSync that must complete; the Outlook items it opened.
    uint64_t Sync(DWORD type) {
        sim::world().hotsyncLog.clear();
        sim::world().outlook.contactsOpened.clear();
        props.m_SyncType = type;
        EXPECT_EQ(Run(), 0);
        const auto& log = sim::world().hotsyncLog.entries();
        EXPECT_TRUE(!log.empty() && log.back().activity == 20);
        sim::world().clock.advance(3600);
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
        const sim::FieldDef* title = sim::FindField(sim::ItemKind::Contact, "JobTitle", sim::world().outlook.version);
        for (int k = 0; k < kChanged; ++k) {
            sim::Item& item = *contacts->items[static_cast<size_t>(k * 11 + 5)];
            item.props[title->key] = sim::Value::Str("Changed in Outlook" + tag);
            sim::world().outlook.touch(item);
        }
    }
    std::multiset<std::string> OutlookTitles() {
        const sim::FieldDef* title = sim::FindField(sim::ItemKind::Contact, "JobTitle", sim::world().outlook.version);
        std::multiset<std::string> titles;
        for (const auto& item : contacts->items) {
            const sim::Value* v = item->get(title->key);
            titles.insert(v ? v->s : std::string());
        }
        return titles;
    }

    sim::Store* store = nullptr;
    sim::Folder* contacts = nullptr;
};

TEST_F(SyncCost, ASlowSyncWithNothingChangedOpensNoOutlookItemAndAFastSyncOnlyTheChangedOnes) {
    Sync(eSyncFast);  // the first run copies every contact
    ASSERT_EQ(contacts->items.size(), static_cast<size_t>(kContacts));
    Sync(eSyncFast);

    EXPECT_EQ(Sync(eSyncSlow), 0u) << "a slow sync with nothing changed reads the contents table only";

    ChangeBothSides();
    // The changed items and a constant few, whatever the size of the address book.
    const uint64_t opened = Sync(eSyncFast);
    EXPECT_LE(opened, static_cast<uint64_t>(2 * kChanged + 4));
    EXPECT_GE(opened, static_cast<uint64_t>(2 * kChanged));
    const auto titles = OutlookTitles();
    EXPECT_EQ(titles.count("Changed on the handheld"), static_cast<size_t>(kChanged));
    EXPECT_EQ(titles.count("Changed in Outlook"), static_cast<size_t>(kChanged));
    EXPECT_EQ(Sync(eSyncSlow), 0u);
}

TEST_F(SyncCost, TheFastSyncOpensAsManyItemsAtTwiceTheSize) {
    // Ten changes on each side open as many items whatever the number of unchanged contacts.
    Sync(eSyncFast);
    Sync(eSyncFast);
    ChangeBothSides();
    const uint64_t small = Sync(eSyncFast);
    for (int i = 0; i < kContacts; ++i) {
        pim::ContactData c;
        c.lastName = "More " + std::to_string(i);
        c.firstName = "First";
        sim::world().handheld.addContact(Db(), c);
    }
    Sync(eSyncFast);
    Sync(eSyncFast);
    ChangeBothSides(" again");
    EXPECT_EQ(Sync(eSyncFast), small);
}

}  // namespace
