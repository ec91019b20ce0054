// The world of whole two-way HotSyncs through the loaded conduit: a mailbox store whose
// default Contacts folder is linked, the product's folder beside the Inbox, and helpers that
// add contacts on either side, set a setting, run a HotSync and read both sides back.
#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/palm/adaptor/ContactData.h"
#include "platform/sim/Outlook.h"
#include "platform/sim/OutlookSchema.h"
#include "scenarios/ScenarioFixture.h"

class SyncScenario : public Scenario {
protected:
    void SetUp() override {
        Scenario::SetUp();
        auto& outlook = sim::world().outlook;
        store = &outlook.addStore("Mailbox - Ann Lee");
        outlook.addProfile("Outlook", {store}, store);
        outlook.currentProfile = "Outlook";
        outlook.running = true;
        contacts = store->defaultFolder(10);
        ASSERT_NE(contacts, nullptr);
        // The product's folder beside the Inbox, where Conflicts and Archives are made.
        outlook.addFolder(*store, *store->defaultFolder(6)->parent, "Quillon", std::string("IPF.Note"));
    }

    sim::HandheldDatabase& Db() { return sim::world().handheld.contacts(); }

    // A key of the user's "QLSettings.dat" (a WORD count, then key and value of each entry
    // as archive strings) set to value.
    void SetSetting(const std::string& key, const std::string& value) {
        const std::filesystem::path path = folder / "QLSettings.dat";
        std::ifstream in(path, std::ios::binary);
        std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t pos = 0;
        auto word = [&]() {
            const unsigned v = b[pos] | (b[pos + 1] << 8);
            pos += 2;
            return v;
        };
        auto text = [&]() {
            unsigned n = b[pos++];
            if (n == 0xFF) n = word();
            std::string t(b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(pos + n));
            pos += n;
            return t;
        };
        std::map<std::string, std::string> map;
        if (b.size() >= 2)
            for (unsigned count = word(); count > 0; --count) {
                std::string k = text();
                map[k] = text();
            }
        map[key] = value;
        std::string out;
        out += static_cast<char>(map.size() & 0xFF);
        out += static_cast<char>(map.size() >> 8);
        for (const auto& [k, v] : map)
            for (const std::string* t : {&k, &v}) {
                out += static_cast<char>(t->size());
                out += *t;
            }
        std::ofstream(path, std::ios::binary | std::ios::trunc) << out;
    }

    DWORD AddHandheld(const std::string& last, const std::string& first, const std::string& phone = "") {
        pim::ContactData c;
        c.lastName = last;
        c.firstName = first;
        c.phones[0].number = phone;
        return sim::world().handheld.addContact(Db(), c);
    }
    sim::Item& AddOutlook(const std::string& last, const std::string& first, const std::string& phone = "") {
        std::map<std::string, std::string> fields{{"LastName", last}, {"FirstName", first},
                                                  {"FileAs", last + ", " + first}};
        if (!phone.empty()) fields["BusinessTelephoneNumber"] = phone;
        return sim::world().outlook.addContact(*store, *contacts, fields);
    }

    // "Last, First" of every live handheld record.
    std::multiset<std::string> HandheldNames() {
        std::multiset<std::string> names;
        for (const auto& r : Db().records) {
            if (r.attributes & 0x80) continue;
            pim::ContactData c;
            if (pim::DecodeContact(r.data.data(), r.data.size(), c)) names.insert(c.lastName + ", " + c.firstName);
        }
        return names;
    }
    std::string Field(const sim::Item& item, const char* name) {
        const sim::FieldDef* f = sim::FindField(sim::ItemKind::Contact, name, sim::world().outlook.version);
        if (!f) return {};
        const sim::Value* v = item.get(f->key);
        return v ? sim::TextOfValue(*v, f->kind) : std::string();
    }
    std::multiset<std::string> OutlookNames(const sim::Folder* folder = nullptr) {
        std::multiset<std::string> names;
        for (const auto& item : (folder ? folder : contacts)->items)
            names.insert(Field(*item, "LastName") + ", " + Field(*item, "FirstName"));
        return names;
    }
    const sim::Folder* ProductFolder(const char* name) {
        sim::Folder* top = store->root.get();
        sim::Folder* product = top ? top->child("Quillon") : nullptr;
        sim::Folder* folder = product ? product->child(name) : nullptr;
        return folder && !folder->folders.empty() ? folder->folders.front().get() : nullptr;
    }
    bool Completed() {
        const auto lines = HotSyncLines();
        return !lines.empty() && lines.back().rfind("20|", 0) == 0;
    }
    // A HotSync of the given kind that must end completed.
    void Sync(DWORD type) {
        sim::world().hotsyncLog.clear();
        props.m_SyncType = type;
        props.m_FirstDevice = eFirstDeviceNo;
        EXPECT_EQ(Run(), 0);
        EXPECT_TRUE(Completed()) << Dump();
        sim::world().clock.advance(3600);
    }
    std::string Dump() {
        std::string out;
        for (const auto& l : HotSyncLines()) out += l + "\n";
        return out;
    }
    // After a scenario: both sides hold the same contacts, and a slow sync changes neither.
    void ExpectSettled() {
        EXPECT_EQ(HandheldNames(), OutlookNames());
        const auto handheld = HandheldNames();
        const auto outlook = OutlookNames();
        const size_t records = Db().records.size();
        Sync(eSyncSlow);
        EXPECT_EQ(HandheldNames(), handheld);
        EXPECT_EQ(OutlookNames(), outlook);
        EXPECT_EQ(Db().records.size(), records);
    }

    sim::Store* store = nullptr;
    sim::Folder* contacts = nullptr;
};
