// A simulated world for whole HotSyncs through the loaded conduit: an Outlook profile with
// its mailbox and the product's folder, the handheld's Contacts database, the user's
// settings file, and what each side holds after a run.
#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/palm/adaptor/ContactData.h"
#include "platform/sim/Outlook.h"
#include "platform/sim/OutlookSchema.h"
#include "scenarios/ScenarioFixture.h"

class SyncWorld : public Scenario {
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

    // The user's "QLSettings.dat": a WORD count, then key and value of each entry as
    // archive strings.
    std::map<std::string, std::string> Settings() const {
        std::ifstream in(folder / "QLSettings.dat", std::ios::binary);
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
        return map;
    }
    std::optional<std::string> Setting(const std::string& key) const {
        const auto map = Settings();
        const auto it = map.find(key);
        return it == map.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    // A key set to value (nullopt: removed), as the settings program writes it.
    void SetSetting(const std::string& key, const std::optional<std::string>& value) {
        auto map = Settings();
        if (value)
            map[key] = *value;
        else
            map.erase(key);
        std::string out;
        out += static_cast<char>(map.size() & 0xFF);
        out += static_cast<char>(map.size() >> 8);
        for (const auto& [k, v] : map)
            for (const std::string* t : {&k, &v}) {
                if (t->size() < 255) {
                    out += static_cast<char>(t->size());
                } else {
                    out += static_cast<char>(0xFF);
                    out += static_cast<char>(t->size() & 0xFF);
                    out += static_cast<char>(t->size() >> 8);
                }
                out += *t;
            }
        std::ofstream(folder / "QLSettings.dat", std::ios::binary | std::ios::trunc) << out;
    }

    DWORD AddHandheld(const std::string& last, const std::string& first, const std::string& phone = "",
                      int category = 0, bool isPrivate = false) {
        pim::ContactData c;
        c.lastName = last;
        c.firstName = first;
        c.phones[0].number = phone;
        return sim::world().handheld.addContact(Db(), c, category, isPrivate);
    }
    sim::Item& AddOutlook(const std::string& last, const std::string& first, const std::string& phone = "",
                          std::map<std::string, std::string> fields = {},
                          const std::map<std::string, std::string>& userFields = {}) {
        fields["LastName"] = last;
        fields["FirstName"] = first;
        fields["FileAs"] = last + ", " + first;
        if (!phone.empty()) fields["BusinessTelephoneNumber"] = phone;
        return sim::world().outlook.addContact(*store, *contacts, fields, userFields);
    }
    // A field of an item changed as a person changes it in Outlook.
    void EditOutlook(sim::Item& item, const char* name, const std::string& value) {
        const sim::FieldDef* f = sim::FindField(sim::ItemKind::Contact, name, sim::world().outlook.version);
        ASSERT_NE(f, nullptr) << name;
        item.props[f->key] = *sim::ValueOfText(value, *f);
        sim::world().outlook.touch(item);
    }
    sim::Item* FindOutlook(const std::string& last, const sim::Folder* in = nullptr) {
        for (const auto& item : (in ? in : contacts)->items)
            if (Field(*item, "LastName") == last) return item.get();
        return nullptr;
    }

    // The live handheld records, decoded.
    std::vector<std::pair<const sim::HandheldRecord*, pim::ContactData>> HandheldContacts() {
        std::vector<std::pair<const sim::HandheldRecord*, pim::ContactData>> out;
        for (const auto& r : Db().records) {
            if (r.attributes & 0x80) continue;
            pim::ContactData c;
            if (pim::DecodeContact(r.data.data(), r.data.size(), c)) out.emplace_back(&r, c);
        }
        return out;
    }
    std::optional<pim::ContactData> HandheldContact(const std::string& last) {
        for (auto& [r, c] : HandheldContacts())
            if (c.lastName == last) return c;
        return std::nullopt;
    }
    const sim::HandheldRecord* HandheldRecordOf(const std::string& last) {
        for (auto& [r, c] : HandheldContacts())
            if (c.lastName == last) return r;
        return nullptr;
    }
    // "Last, First" of every live handheld record.
    std::multiset<std::string> HandheldNames() {
        std::multiset<std::string> names;
        for (auto& [r, c] : HandheldContacts()) names.insert(c.lastName + ", " + c.firstName);
        return names;
    }
    std::string Field(const sim::Item& item, const char* name) {
        const sim::FieldDef* f = sim::FindField(sim::ItemKind::Contact, name, sim::world().outlook.version);
        if (!f) return {};
        const sim::Value* v = item.get(f->key);
        return v ? sim::TextOfValue(*v, f->kind) : std::string();
    }
    std::multiset<std::string> OutlookNames(const sim::Folder* in = nullptr) {
        std::multiset<std::string> names;
        for (const auto& item : (in ? in : contacts)->items)
            names.insert(Field(*item, "LastName") + ", " + Field(*item, "FirstName"));
        return names;
    }
    const sim::Folder* ProductFolder(const char* name) {
        sim::Folder* top = store->root.get();
        sim::Folder* product = top ? top->child("Quillon") : nullptr;
        sim::Folder* in = product ? product->child(name) : nullptr;
        return in && !in->folders.empty() ? in->folders.front().get() : nullptr;
    }
    size_t ConflictCount() {
        const sim::Folder* conflicts = ProductFolder("Conflicts");
        return conflicts ? conflicts->items.size() : 0u;
    }

    bool Completed() {
        const auto lines = HotSyncLines();
        return !lines.empty() && lines.back().rfind("20|", 0) == 0;
    }
    std::string Dump() {
        std::string out;
        for (const auto& l : HotSyncLines()) out += l + "\n";
        return out;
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
    // A HotSync of the given kind that must not complete; the next one is a new session
    // with the handheld, without the injected faults.
    void FailedSync(DWORD type) {
        sim::world().hotsyncLog.clear();
        props.m_SyncType = type;
        props.m_FirstDevice = eFirstDeviceNo;
        Run();
        EXPECT_FALSE(Completed()) << Dump();
        NewSession();
    }
    void NewSession() {
        sim::world().faults.reset();
        sim::world().handheld.lostConnection = 0;
        sim::world().handheld.open.clear();
        sim::world().handheld.conduits.clear();
        sim::world().clock.advance(3600);
    }
    // What each side holds, record by record: every handheld record's id, category, private
    // and archived bits and bytes; every contact's folder, number and modification time.
    std::vector<std::string> HandheldState() {
        std::vector<std::string> out;
        for (const auto& r : Db().records)
            out.push_back(std::to_string(r.id) + "/" + std::to_string(r.category) + "/" +
                          std::to_string(r.attributes & 0x98) + "/" + std::string(r.data.begin(), r.data.end()));
        return out;
    }
    std::vector<std::string> OutlookState() {
        std::vector<std::string> out;
        auto walk = [&](auto& self, const sim::Folder& f, const std::string& path) -> void {
            for (const auto& item : f.items) {
                const sim::Value* t = item->get(sim::keys::LastModificationTime());
                out.push_back(path + "#" + std::to_string(item->num) + "@" + std::to_string(t ? t->i : 0));
            }
            for (const auto& child : f.folders) self(self, *child, path + "/" + child->name);
        };
        // The root holds the settings note, which every run saves: only the folders count.
        if (store->root)
            for (const auto& child : store->root->folders) walk(walk, *child, "/" + child->name);
        return out;
    }
    // After a scenario: both sides hold the same contacts, and a slow sync changes neither:
    // no handheld record and no Outlook contact is written, added or removed.
    void ExpectSettled() {
        EXPECT_EQ(HandheldNames(), OutlookNames());
        ExpectSlowSyncChangesNothing();
    }
    void ExpectSlowSyncChangesNothing() {
        const auto handheld = HandheldState();
        const auto outlook = OutlookState();
        const int writes = sim::world().faults.calls("SyncWriteRec");
        Sync(eSyncSlow);
        EXPECT_EQ(sim::world().faults.calls("SyncWriteRec"), writes) << "the slow sync wrote to the handheld";
        EXPECT_EQ(HandheldState(), handheld) << "the slow sync changed the handheld";
        EXPECT_EQ(OutlookState(), outlook) << "the slow sync changed Outlook";
    }

    sim::Store* store = nullptr;
    sim::Folder* contacts = nullptr;
};
