// hotsync init: a new world with a handheld and an Outlook profile holding a few contacts
// each, some of them on both sides, and one category besides Unfiled.
#include <ostream>

#include "platform/sim/OutlookSchema.h"
#include "platform/sim/World.h"
#include "platform/win/codepage.h"
#include "tools/hotsync/Harness.h"

namespace hotsync {

namespace {

// Builds the starting state of a world in memory, then writes it out. One table of people feeds
// both sides: AddHandheldContacts takes the rows marked for the handheld, AddOutlookContacts those
// marked for Outlook, so a row with both marks puts the same person on each side. Init refuses a
// used folder, resets the shared sim::world(), fills its desktop, registry, handheld and Outlook
// parts, and saves it before the manager's own settings go into their separate file.
constexpr const char* kUser = "Pat Doe";
constexpr const char* kProfile = "Outlook";
constexpr const char* kStore = "Personal Folders";
constexpr const char* kCategory = "Business";
constexpr const char* kProfilesKey =
    "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles";

// Phone labels of the device's contacts application.
enum Label { kWork = 0, kHome = 1, kFax = 2, kOther = 3, kEmail = 4, kMain = 5, kPager = 6, kMobile = 7 };

// A null pointer means that the person lacks this detail. label1 serves twice: as the phone label
// on the handheld and to pick the telephone field in Outlook.
struct Person {
    const char* last;
    const char* first;
    const char* company;
    const char* title;
    Label label1;
    const char* phone1;
    const char* email;
    const char* birthday;  // "YYYY-MM-DD" or null
    bool business;         // in the one category besides Unfiled
    bool onHandheld;
    bool inOutlook;
};

// Four rows go to the handheld and four to Outlook, two of them to both. The birthday is copied to
// Outlook only, so it belongs in a row with inOutlook set.
const Person kPeople[] = {
    {"Lovelace", "Ada", "Analytical Engines", "Programmer", kWork, "+44 20 7946 0001", "ada@engines.example", nullptr,
     true, true, true},
    {"Babbage", "Charles", "Analytical Engines", "Founder", kWork, "+44 20 7946 0002", nullptr, nullptr, true, true,
     true},
    {"Turing", "Alan", nullptr, nullptr, kMobile, "+44 7700 900003", nullptr, nullptr, false, true, false},
    {"Noether", "Emmy", nullptr, nullptr, kHome, "+49 551 39 0004", "emmy@rings.example", nullptr, false, true, false},
    {"Hopper", "Grace", "Naval Computing Lab", "Rear Admiral", kWork, "+1 202 555 0105", "grace@navy.example",
     nullptr, true, false, true},
    {"Johnson", "Katherine", nullptr, nullptr, kHome, "+1 757 555 0106", nullptr, "1918-08-26", false, false, true},
};

// Null becomes an empty string, so the optional columns can be passed without a test.
std::string Ansi(const char* utf8) { return utf8 ? Utf8ToAnsi(utf8) : std::string(); }

void AddHandheldContacts(sim::Handheld& hh) {
    sim::HandheldDatabase& db = hh.contacts();
    pim::AppInfoData info = pim::DefaultAppInfo();
    // Business rows are added below with category 1, which must stay in step with the numbers of
    // this entry.
    info.categories.push_back(pim::CategoryEntry{1, 1, 1, false, kCategory});
    hh.setAppInfo(db, info);
    for (const Person& p : kPeople) {
        if (!p.onHandheld) continue;
        pim::ContactData c;
        c.lastName = Ansi(p.last);
        c.firstName = Ansi(p.first);
        c.company = Ansi(p.company);
        c.title = Ansi(p.title);
        c.phones[0] = {p.label1, Ansi(p.phone1)};
        // An e-mail address takes the second phone slot, told apart by its label; without one the
        // slot keeps its default.
        if (p.email) c.phones[1] = {kEmail, Ansi(p.email)};
        c.displayPhone = 0;
        hh.addContact(db, c, p.business ? 1 : 0);
    }
}

void AddOutlookContacts(sim::Outlook& ol) {
    ol.running = true;
    ol.version = sim::OutlookVersion::V2003;
    sim::Store& store = ol.addStore(kStore);
    ol.addProfile(kProfile, {&store}, &store);
    ol.currentProfile = kProfile;
    // The product's folder, directly under the mailbox root.
    ol.addFolder(store, *store.root, "Quillon", std::string("IPF.Note"));
    sim::Folder* contacts = store.defaultFolder(sim::kFolderContacts);
    for (const Person& p : kPeople) {
        if (!p.inOutlook) continue;
        std::map<std::string, std::string> f;
        f["LastName"] = Ansi(p.last);
        f["FirstName"] = Ansi(p.first);
        f["FullName"] = Ansi(p.first) + " " + Ansi(p.last);
        f["FileAs"] = Ansi(p.last) + ", " + Ansi(p.first);
        // Missing details are left out of the map instead of being stored as empty text.
        if (p.company) f["CompanyName"] = Ansi(p.company);
        if (p.title) f["JobTitle"] = Ansi(p.title);
        // Home and mobile have fields of their own; all other labels go to the business number,
        // which for the Outlook rows here means kWork.
        const char* phoneField = p.label1 == kHome     ? "HomeTelephoneNumber"
                                 : p.label1 == kMobile ? "MobileTelephoneNumber"
                                                       : "BusinessTelephoneNumber";
        f[phoneField] = Ansi(p.phone1);
        if (p.email) {
            f["Email1Address"] = Ansi(p.email);
            f["Email1AddressType"] = "SMTP";
            // Reads FullName back from the map, so it must already be set.
            f["Email1DisplayName"] = f["FullName"] + " (" + Ansi(p.email) + ")";
        }
        if (p.birthday) f["Birthday"] = p.birthday;
        if (p.business) f["Categories"] = kCategory;
        ol.addContact(store, *contacts, f);
    }
}

}  // namespace

// A missing folder sets ec, the loop never runs and the folder is accepted. The lock file is let
// through because holding a WorldLock on the folder puts it there.
void RequireNewWorldFolder(const fs::path& dir) {
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (it->path().filename() != kLockFile)
            throw UsageError(dir.string() + " is not empty: a new world needs a new or empty folder");
}

int Init(const fs::path& dir, std::ostream& out) {
    RequireNewWorldFolder(dir);
    sim::World& w = sim::world();
    w.reset();
    w.desktop.pcId = 0x3A5C7E01;
    // Only the path is recorded on this line; ShowFiles later tests whether the folder exists.
    w.desktop.hotsyncRoot = (dir / "HotSync").string() + "/";
    w.registry.create(sim::Hive::CurrentUser, std::string(kProfilesKey) + "\\" + kProfile);
    // The value sits on the Profiles key itself, one level above the profile's key, and names the
    // same profile that AddOutlookContacts makes current.
    w.registry.setString(sim::Hive::CurrentUser, kProfilesKey, "DefaultProfile", kProfile);
    AddHandheldContacts(w.handheld);
    AddOutlookContacts(w.outlook);
    w.save(dir);
    // No user is listed as having synchronised here, so the first HotSync falls under the default
    // of 2 for firstDevice.
    ManagerSettings settings;
    settings.user = kUser;
    SaveManagerSettings(dir, settings);
    out << "A new world in " << dir.string() << ": HotSync user \"" << kUser << "\", "
        << w.handheld.contacts().records.size() << " contacts on the handheld, profile \"" << kProfile << "\" in Outlook.\n";
    return 0;
}

}  // namespace hotsync
