// bench: whole HotSyncs at 1,000, 10,000 and 50,000 contacts against the platform floor.
//
// For each size it builds, in memory, a handheld whose contacts have every field filled
// as real address books have them, and times (the median of several runs):
//   floor read   every handheld record read through the Sync Manager and the PIM adaptor,
//                every contact item through the contents table and the properties that
//                the conversion reads (its user-defined fields and the named properties
//                of its message included); no conduit
//   floor write  as many records and items written the same way (the labels the conduit
//                keeps in the message included)
//   recovery     a new user's first HotSync with the same contacts on both sides
//   copy         a first HotSync that copies every handheld contact into an empty folder
//   slow         a slow sync with nothing changed
//   fast         a fast sync with 10 contacts changed on each side
// and prints, for each, the time, its ratio to the floor, the peak resident memory of the
// process (which holds the simulated handheld and Outlook too) and what the run added to
// the resident size it started from, the Outlook items opened and the Sync Manager calls;
// then the growth of each time between sizes, and a one-line summary. The runs of one size
// are made in rounds, one of each kind in turn, so that the ratios compare runs made under
// the same load of the machine.
//
// Usage: bench [--sizes 1000,10000,50000] [--runs N] [--quick] [--only RUN]
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "abconduit/exports/ConduitExports.h"
#include "platform/com/bstr.h"
#include "platform/com/ComPtr.h"
#include "platform/com/unknown.h"
#include "platform/mapi/mapix.h"
#include "platform/mfc/COleVariant.h"
#include "platform/outlookom/OlWrappers.h"
#include "platform/outlookom/OutlookApp.h"
#include "platform/palm/SyncMgr.h"
#include "platform/palm/adaptor/ContactData.h"
#include "platform/palm/adaptor/PimAdaptor.h"
#include "platform/sim/Outlook.h"
#include "platform/sim/OutlookSchema.h"
#include "platform/sim/World.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCategories = 12;  // besides Unfiled
constexpr int kChanged = 10;     // contacts changed on each side for the fast sync

const char* const kCategoryNames[kCategories] = {"Business", "Personal", "Family",  "Friends",
                                                 "Clients",  "Vendors",  "Golf",    "School",
                                                 "Doctors",  "Travel",   "Holiday", "Suppliers"};
const char* const kFirst[] = {"Ada",   "Alan",  "Grace", "Emmy",  "Carl",   "Marie", "Niels", "Rosa",
                              "Kurt",  "Lise",  "Paul",  "Hedy",  "Blaise", "Sofia", "Linus", "Edith"};
const char* const kLast[] = {"Lovelace", "Turing",   "Hopper", "Noether", "Gauss",  "Curie",
                             "Bohr",     "Franklin", "Goedel", "Meitner", "Dirac",  "Lamarr",
                             "Pascal",   "Kovalevskaya", "Pauling", "Clarke"};
const char* const kCities[] = {"Springfield", "Riverton", "Lakeside", "Hillview", "Fairport", "Oakdale"};

// Contact number i, every field filled.
pim::ContactData MakeContact(int i) {
    pim::ContactData c;
    c.lastName = std::string(kLast[i % 16]) + " " + std::to_string(i);
    c.firstName = kFirst[(i / 16) % 16];
    c.company = "Company " + std::to_string(i % 997) + " Ltd";
    c.title = (i % 3) ? "Engineer" : "Manager";
    c.phones[0] = {0, "+1 555 " + std::to_string(1000000 + i)};        // work
    c.phones[1] = {1, "+1 555 " + std::to_string(2000000 + i)};        // home
    c.phones[2] = {3, "+1 555 " + std::to_string(3000000 + i)};        // other
    c.phones[3] = {4, "user" + std::to_string(i) + "@example.com"};    // e-mail
    c.phones[4] = {7, "+1 555 " + std::to_string(4000000 + i)};        // mobile
    c.displayPhone = 0;
    c.addresses[0] = {0, std::to_string(10 + i % 900) + " Main Street", kCities[i % 6], "CA",
                      std::to_string(90000 + i % 9999), "USA"};
    c.addresses[1] = {1, std::to_string(1 + i % 300) + " Elm Road", kCities[(i + 3) % 6], "NY",
                      std::to_string(10000 + i % 9999), "USA"};
    c.note = "Met at the conference in " + std::string(kCities[i % 6]) + ".\nLikes long walks.\nCall after " +
             std::to_string(8 + i % 10) + " am.";
    return c;
}

int CategoryOf(int i) { return i % (kCategories + 1); }  // 0 is Unfiled

// ---- the world

struct Sizes {
    std::vector<int> counts{1000, 10000, 50000};
    int runs = 3;
};

sim::Store* g_store = nullptr;

void NewWorld() {
    setenv("TZ", "UTC", 1);
    tzset();
    sim::World& w = sim::world();
    w.reset();
    w.registry.create(sim::Hive::CurrentUser, "Software");
    sim::HandheldDatabase& db = w.handheld.contacts();
    pim::AppInfoData info;
    info.categories.push_back({0, 0, 0, false, "Unfiled"});
    for (int k = 0; k < kCategories; ++k) info.categories.push_back({k + 1, 10 + k, k + 1, false, kCategoryNames[k]});
    for (int k = 1; k <= 9; ++k) info.customLabels.push_back("Custom " + std::to_string(k));
    w.handheld.setAppInfo(db, info);
    auto& outlook = w.outlook;
    g_store = &outlook.addStore("Mailbox - Ann Lee");
    outlook.addProfile("Outlook", {g_store}, g_store);
    outlook.currentProfile = "Outlook";
    outlook.running = true;
    outlook.addFolder(*g_store, *g_store->defaultFolder(6)->parent, "Quillon", std::string("IPF.Note"));
}

void AddHandheldContacts(int n) {
    sim::World& w = sim::world();
    sim::HandheldDatabase& db = w.handheld.contacts();
    db.records.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) w.handheld.addContact(db, MakeContact(i), CategoryOf(i));
}

sim::Folder* ContactsFolder() { return g_store->defaultFolder(10); }

// ---- measuring

struct Sample {
    double seconds = 0;
    uint64_t itemsOpened = 0;  // distinct contact items opened
    uint64_t opens = 0;        // times a contact item was opened
    uint64_t syncCalls = 0;
    bool completed = true;
};

uint64_t SyncManagerCalls() { return sim::world().calls.countStartingWith("Sync"); }

// A "VmHWM"/"VmRSS" figure of this process, in kB.
long StatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return 0;
}
long PeakRssKb() { return StatusKb("VmHWM:"); }

// Lowers the peak mark so that each measurement reports its own peak; what the set-up
// freed goes back to the system first, so that only the world and the run count. Gives
// the resident size the run starts from.
long ResetPeakRss() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return StatusKb("VmRSS:");
}

// Out of line so that a profile of the benchmark can keep only the measured part.
[[gnu::noinline]] void MeasuredPart(const std::function<void()>& body) {
    body();
    asm volatile("");  // no tail call: the frame stays on the stack
}

template <class F>
Sample Timed(F&& body) {
    sim::world().calls.clear();
    sim::world().outlook.contactOpens = 0;
    sim::world().outlook.contactsOpened.clear();
    const auto start = Clock::now();
    MeasuredPart(body);
    Sample s;
    s.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    s.itemsOpened = sim::world().outlook.contactsOpened.size();
    s.opens = sim::world().outlook.contactOpens;
    s.syncCalls = SyncManagerCalls();
    return s;
}

// ---- the conduit

struct Conduit {
    PFN_OpenConduit open = nullptr;
} g_conduit;

void LoadConduit(const fs::path& folder) {
    const fs::path file = folder / "ABQUILLZR.so";
    void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        std::fprintf(stderr, "bench: cannot load %s: %s\n", file.c_str(), dlerror());
        std::exit(2);
    }
    g_conduit.open = reinterpret_cast<PFN_OpenConduit>(dlsym(h, "OpenConduit"));
    if (!g_conduit.open) {
        std::fprintf(stderr, "bench: %s has no OpenConduit\n", file.c_str());
        std::exit(2);
    }
}

fs::path g_hotsync;  // the user's HotSync folder

void Progress(char*) {}

bool RunHotSync(DWORD type, bool firstDevice) {
    sim::World& w = sim::world();
    w.hotsyncLog.clear();
    CSyncProperties props{};
    props.m_SyncType = type;
    const std::string path = g_hotsync.string() + "/";
    std::strncpy(props.m_PathName, path.c_str(), sizeof props.m_PathName - 1);
    std::strncpy(props.m_LocalName, "address", sizeof props.m_LocalName - 1);
    std::strncpy(props.m_UserName, "Ann Lee", sizeof props.m_UserName - 1);
    static char remote[32] = "ContactsDB-PAdd";
    props.m_RemoteName[0] = remote;
    props.m_nRemoteCount = 1;
    props.m_Creator = sim::kContactsCreator;
    props.m_DbType = sim::kContactsType;
    props.m_CardNo = 0;
    props.m_FirstDevice = firstDevice ? eFirstDeviceNew : eFirstDeviceNo;
    const LONG rc = g_conduit.open(&Progress, props);
    const auto& log = w.hotsyncLog.entries();
    const bool completed = rc == 0 && !log.empty() && log.back().activity == 20;
    w.clock.advance(3600);
    return completed;
}

// ---- the floor

struct Mapi {
    LPMAPISESSION session = nullptr;
    LPMDB store = nullptr;
    LPMAPIFOLDER folder = nullptr;
    IDispatch* app = nullptr;
    _NameSpace ns;
    CString storeId, folderId;

    void open() {
        MAPIInitialize(nullptr);
        MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED, &session);
        OlGetApplication(&app);
        _Application application(app, FALSE);
        ns.AttachDispatch(application.GetNamespace("MAPI"));
        MAPIFolder contacts(ns.GetDefaultFolder(10));
        storeId = contacts.GetStoreID();
        folderId = contacts.GetEntryID();
        std::vector<BYTE> sid = Bin(storeId), fid = Bin(folderId);
        session->OpenMsgStore(0, static_cast<ULONG>(sid.size()), reinterpret_cast<LPENTRYID>(sid.data()), nullptr,
                              MAPI_BEST_ACCESS, &store);
        ULONG type = 0;
        LPUNKNOWN unk = nullptr;
        store->OpenEntry(static_cast<ULONG>(fid.size()), reinterpret_cast<LPENTRYID>(fid.data()), nullptr,
                         MAPI_BEST_ACCESS, &type, &unk);
        folder = static_cast<LPMAPIFOLDER>(unk);
    }
    void close() {
        ns.ReleaseDispatch();
        if (folder) folder->Release();
        if (store) store->Release();
        if (app) app->Release();
        if (session) {
            session->Logoff(0, 0, 0);
            session->Release();
        }
        MAPIUninitialize();
    }
    static std::vector<BYTE> Bin(const CString& hex) {
        std::vector<BYTE> b;
        const std::string s(static_cast<LPCSTR>(hex));
        for (size_t i = 0; i + 1 < s.size(); i += 2) b.push_back(static_cast<BYTE>(std::stoi(s.substr(i, 2), nullptr, 16)));
        return b;
    }
    static CString Hex(const SBinary& bin) {
        std::string text(bin.cb * 2 + 1, '\0');
        HexFromBin(bin.lpb, static_cast<int>(bin.cb), text.data());
        text.resize(bin.cb * 2);
        return CString(text.c_str());
    }
};

size_t g_sink = 0;  // keeps the reads from being optimised away

// A BSTR made from text, freed with the object.
class Text {
public:
    explicit Text(const std::string& s) : m_b(CString(s.c_str()).AllocSysString()) {}
    ~Text() { SysFreeString(m_b); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    operator BSTR() const { return m_b; }

private:
    BSTR m_b;
};

void ReadItem(_ContactItem& c) {
    auto t = [](const CString& s) { g_sink += static_cast<size_t>(s.GetLength()); };
    t(c.GetEntryID());
    t(c.GetFileAs());
    t(c.GetLastName());
    t(c.GetYomiLastName());
    t(c.GetFirstName());
    t(c.GetYomiFirstName());
    t(c.GetJobTitle());
    t(c.GetCompanyName());
    t(c.GetYomiCompanyName());
    t(c.GetBody());
    t(c.GetWebPage());
    t(c.GetCategories());
    t(c.GetIMAddress());
    g_sink += static_cast<size_t>(c.GetSensitivity());
    g_sink += static_cast<size_t>(c.GetBirthday() + c.GetAnniversary() + c.GetLastModificationTime());
    t(c.GetAssistantTelephoneNumber());
    t(c.GetBusinessTelephoneNumber());
    t(c.GetBusiness2TelephoneNumber());
    t(c.GetBusinessFaxNumber());
    t(c.GetCallbackTelephoneNumber());
    t(c.GetCarTelephoneNumber());
    t(c.GetCompanyMainTelephoneNumber());
    t(c.GetHomeTelephoneNumber());
    t(c.GetHome2TelephoneNumber());
    t(c.GetHomeFaxNumber());
    t(c.GetISDNNumber());
    t(c.GetMobileTelephoneNumber());
    t(c.GetOtherTelephoneNumber());
    t(c.GetPagerNumber());
    t(c.GetPrimaryTelephoneNumber());
    t(c.GetRadioTelephoneNumber());
    t(c.GetTelexNumber());
    t(c.GetTTYTDDTelephoneNumber());
    t(c.GetBusinessAddressStreet());
    t(c.GetBusinessAddressCity());
    t(c.GetBusinessAddressState());
    t(c.GetBusinessAddressPostalCode());
    t(c.GetBusinessAddressCountry());
    t(c.GetHomeAddressStreet());
    t(c.GetHomeAddressCity());
    t(c.GetHomeAddressState());
    t(c.GetHomeAddressPostalCode());
    t(c.GetHomeAddressCountry());
    t(c.GetOtherAddressStreet());
    t(c.GetOtherAddressCity());
    t(c.GetOtherAddressState());
    t(c.GetOtherAddressPostalCode());
    t(c.GetOtherAddressCountry());
    t(c.GetEmail1Address());
    t(c.GetEmail2Address());
    t(c.GetEmail3Address());
    t(c.GetUser1());
    t(c.GetUser2());
    t(c.GetUser3());
    t(c.GetUser4());
    g_sink += static_cast<size_t>(c.GetHasPicture());
    // The user-defined fields the conversion looks up by name: reading them at all takes one
    // walk of the item's user properties.
    UserProperties fields(c.GetUserProperties());
    const LONG count = fields.GetCount();
    for (LONG k = 1; k <= count; ++k) {
        UserProperty field(fields.Item(COleVariant(k)));
        t(field.GetName());
        VARIANT v = field.GetValue();
        VariantClear(&v);
    }
}

// The named properties the conversion reads from an item's message: the three e-mail
// entries (address type, address, display name, entry id), the list of entries and their
// mask, and the phone and address labels the conduit keeps.
constexpr GUID kLabelPropSet = {0x2a3f0961, 0x88fe, 0x11d1, {0x80, 0xf1, 0x00, 0x00, 0xc0, 0x42, 0xd8, 0xfb}};
constexpr int kMessageProps = 17;

LPSPropTagArray MessagePropTags(LPMAPIPROP message) {
    MAPINAMEID names[kMessageProps];
    LPMAPINAMEID pointers[kMessageProps];
    ULONG types[kMessageProps];
    for (int i = 0; i < kMessageProps; ++i) {
        MAPINAMEID& n = names[i];
        n.ulKind = MNID_ID;
        if (i < 14) {
            n.lpguid = const_cast<LPGUID>(&PSETID_Address);
            n.Kind.lID = i == 12 ? 0x8028 : i == 13 ? 0x8029 : 0x8082 + 0x10 * (i / 4) + i % 4;
            types[i] = i == 12 ? PT_MV_LONG : i == 13 ? PT_LONG : i % 4 == 3 ? PT_BINARY : PT_STRING8;
        } else {
            n.lpguid = const_cast<LPGUID>(&kLabelPropSet);
            n.Kind.lID = i == 14 ? 0xA004 : i == 15 ? 0xA005 : 0xA021;
            types[i] = i == 14 ? PT_LONG : PT_BINARY;
        }
        pointers[i] = &n;
    }
    LPSPropTagArray tags = nullptr;
    if (FAILED(message->GetIDsFromNames(kMessageProps, pointers, MAPI_CREATE, &tags)) || !tags) return nullptr;
    for (int i = 0; i < kMessageProps; ++i) tags->aulPropTag[i] = PROP_TAG(types[i], PROP_ID(tags->aulPropTag[i]));
    return tags;
}

// Opens an item's message by its entry id (null when it cannot be opened).
LPMESSAGE OpenMessage(LPMDB store, const SBinary& id) {
    ULONG type = 0;
    LPUNKNOWN unknown = nullptr;
    if (FAILED(store->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), nullptr, MAPI_BEST_ACCESS, &type, &unknown)))
        return nullptr;
    return static_cast<LPMESSAGE>(unknown);
}

void ReadMessageProps(LPMDB store, const SBinary& id, LPSPropTagArray& tags) {
    LPMESSAGE message = OpenMessage(store, id);
    if (!message) return;
    if (!tags) tags = MessagePropTags(message);
    ULONG count = 0;
    LPSPropValue values = nullptr;
    if (tags && SUCCEEDED(message->GetProps(tags, 0, &count, &values))) g_sink += count;
    MAPIFreeBuffer(values);
    message->Release();
}

// The phone and address labels written to a saved item's message, as the conversion does.
void WriteLabelProps(LPMDB store, const SBinary& id, LPSPropTagArray& tags) {
    LPMESSAGE message = OpenMessage(store, id);
    if (!message) return;
    if (!tags) tags = MessagePropTags(message);
    if (tags) {
        BYTE phones[7] = {0, 1, 3, 4, 7, 0, 0}, addresses[3] = {0, 1, 2};
        SPropValue values[3] = {};
        values[0].ulPropTag = tags->aulPropTag[14];
        values[0].Value.l = 0;
        values[1].ulPropTag = tags->aulPropTag[15];
        values[1].Value.bin = {sizeof phones, phones};
        values[2].ulPropTag = tags->aulPropTag[16];
        values[2].Value.bin = {sizeof addresses, addresses};
        if (SUCCEEDED(message->SetProps(3, values, nullptr))) message->SaveChanges(KEEP_OPEN_READWRITE);
    }
    message->Release();
}

ComPtr<IPimAdaptor> OpenAdaptor(ComPtr<IPimApplication>& app) {
    std::u16string progId(kPimAdaptorProgId, kPimAdaptorProgId + std::strlen(kPimAdaptorProgId));
    app.CreateInstance(progId.c_str(), nullptr, CLSCTX_INPROC_SERVER);
    Text user("Ann Lee"), db(sim::kContactsDbName);
    app->Initialize(sim::kContactsCreator, user, 0, 0, db, 0);
    ComPtr<IUnknown> unknown;
    app->GetPimAdaptor(&unknown);
    ComPtr<IPimAdaptor> adaptor;
    adaptor.QueryFrom(unknown);
    return adaptor;
}

void ReadFloor() {
    // The handheld: every record by index, each parsed by the adaptor and every field read.
    ComPtr<IPimApplication> pim;
    ComPtr<IPimAdaptor> adaptor = OpenAdaptor(pim);
    BYTE handle = 0;
    SyncOpenDB(sim::kContactsDbName, 0, handle, eDbRead | eDbWrite);
    WORD count = 0;
    SyncGetDBRecordCount(handle, count);
    std::vector<BYTE> buffer(65505);
    for (WORD i = 0; i < count; ++i) {
        CRawRecordInfo raw{};
        raw.m_FileHandle = handle;
        raw.m_RecordIndex = i;
        raw.m_pBuffer = buffer.data();
        raw.m_BufferSize = static_cast<WORD>(buffer.size());
        if (SyncReadRecordByIndex(raw) != 0) break;
        BSTR bytes = SysAllocStringByteLen(reinterpret_cast<const char*>(buffer.data()), raw.m_RecordSize);
        ComPtr<IPimContactRecord> rec;
        adaptor->ContactFromDevice(bytes, static_cast<LONG>(raw.m_RecordSize), static_cast<LONG>(raw.m_RecordId),
                                   raw.m_Attributes, raw.m_Category, &rec);
        SysFreeString(bytes);
        if (!rec) continue;
        auto text = [&](BSTR s) {
            g_sink += SysStringLen(s);
            SysFreeString(s);
        };
        BSTR s = nullptr;
        LONG l = 0;
        rec->get_LastName(&s), text(s);
        rec->get_FirstName(&s), text(s);
        rec->get_Company(&s), text(s);
        rec->get_Title(&s), text(s);
        rec->get_Note(&s), text(s);
        rec->get_WebPage(&s), text(s);
        for (LONG k = 0; k < pim::kCustomCount; ++k) rec->get_CustomText(k, &s), text(s);
        for (LONG k = 0; k < pim::kPhoneCount; ++k) rec->GetPhone(k, &l, &s), text(s);
        for (LONG k = 0; k < pim::kChatCount; ++k) rec->GetChat(k, &l, &s), text(s);
        for (LONG k = 0; k < pim::kAddressCount; ++k) {
            rec->get_Street(k, &s), text(s);
            rec->get_City(k, &s), text(s);
            rec->get_State(k, &s), text(s);
            rec->get_PostalCode(k, &s), text(s);
            rec->get_Country(k, &s), text(s);
        }
    }
    SyncCloseDB(handle);

    // Outlook: the contents table, then each item opened and its fields read.
    Mapi m;
    m.open();
    LPMAPITABLE table = nullptr;
    m.folder->GetContentsTable(0, &table);
    SizedSPropTagArray(2, cols) = {2, {PR_ENTRYID, PR_LAST_MODIFICATION_TIME}};
    LPSRowSet rows = nullptr;
    HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&cols), nullptr, nullptr, 0, &rows);
    COleVariant store(m.storeId);
    LPSPropTagArray tags = nullptr;
    for (ULONG r = 0; rows && r < rows->cRows; ++r) {
        const SPropValue& id = rows->aRow[r].lpProps[0];
        if (PROP_TYPE(id.ulPropTag) != PT_BINARY) continue;
        _ContactItem item(m.ns.GetItemFromID(Mapi::Hex(id.Value.bin), store));
        ReadItem(item);
        ReadMessageProps(m.store, id.Value.bin, tags);
    }
    MAPIFreeBuffer(tags);
    FreeProws(rows);
    table->Release();
    m.close();
}

void WriteFloor(int n) {
    ComPtr<IPimApplication> pim;
    ComPtr<IPimAdaptor> adaptor = OpenAdaptor(pim);
    BYTE handle = 0;
    SyncOpenDB(sim::kContactsDbName, 0, handle, eDbRead | eDbWrite);
    for (int i = 0; i < n; ++i) {
        const pim::ContactData c = MakeContact(n + i);
        ComPtr<IPimContactRecord> rec;
        adaptor->NewContactRecord(&rec);
        rec->put_LastName(Text(c.lastName));
        rec->put_FirstName(Text(c.firstName));
        rec->put_Company(Text(c.company));
        rec->put_Title(Text(c.title));
        rec->put_Note(Text(c.note));
        for (LONG k = 0; k < pim::kPhoneCount; ++k)
            rec->SetPhone(k, c.phones[static_cast<size_t>(k)].label, Text(c.phones[static_cast<size_t>(k)].number));
        for (LONG k = 0; k < 2; ++k) {
            const auto& a = c.addresses[static_cast<size_t>(k)];
            rec->put_Street(k, Text(a.street));
            rec->put_City(k, Text(a.city));
            rec->put_State(k, Text(a.state));
            rec->put_PostalCode(k, Text(a.postalCode));
            rec->put_Country(k, Text(a.country));
        }
        BSTR bytes = nullptr;
        LONG size = 0;
        adaptor->ContactToDevice(rec, &bytes, &size);
        CRawRecordInfo raw{};
        raw.m_FileHandle = handle;
        raw.m_RecordId = 0;
        raw.m_Category = static_cast<BYTE>(CategoryOf(i));
        raw.m_pBuffer = reinterpret_cast<BYTE*>(bytes);
        raw.m_RecordSize = static_cast<DWORD>(size);
        raw.m_BufferSize = static_cast<WORD>(size);
        SyncWriteRec(raw);
        SysFreeString(bytes);
    }
    SyncCloseDB(handle);

    Mapi m;
    m.open();
    MAPIFolder contacts(m.ns.GetDefaultFolder(10));
    _Items items(contacts.GetItems());
    COleVariant type(static_cast<LONG>(2));
    LPSPropTagArray tags = nullptr;
    for (int i = 0; i < n; ++i) {
        const pim::ContactData c = MakeContact(n + i);
        _ContactItem item(items.Add(type));
        item.SetLastName(c.lastName.c_str());
        item.SetFirstName(c.firstName.c_str());
        item.SetCompanyName(c.company.c_str());
        item.SetJobTitle(c.title.c_str());
        item.SetBody(c.note.c_str());
        item.SetBusinessTelephoneNumber(c.phones[0].number.c_str());
        item.SetHomeTelephoneNumber(c.phones[1].number.c_str());
        item.SetOtherTelephoneNumber(c.phones[2].number.c_str());
        item.SetEmail1Address(c.phones[3].number.c_str());
        item.SetMobileTelephoneNumber(c.phones[4].number.c_str());
        item.SetBusinessAddressStreet(c.addresses[0].street.c_str());
        item.SetBusinessAddressCity(c.addresses[0].city.c_str());
        item.SetBusinessAddressState(c.addresses[0].state.c_str());
        item.SetBusinessAddressPostalCode(c.addresses[0].postalCode.c_str());
        item.SetBusinessAddressCountry(c.addresses[0].country.c_str());
        item.SetHomeAddressStreet(c.addresses[1].street.c_str());
        item.SetHomeAddressCity(c.addresses[1].city.c_str());
        item.SetHomeAddressState(c.addresses[1].state.c_str());
        item.SetHomeAddressPostalCode(c.addresses[1].postalCode.c_str());
        item.SetHomeAddressCountry(c.addresses[1].country.c_str());
        if (CategoryOf(i) > 0) item.SetCategories(kCategoryNames[CategoryOf(i) - 1]);
        item.Save();
        std::vector<BYTE> id = Mapi::Bin(item.GetEntryID());
        WriteLabelProps(m.store, SBinary{static_cast<ULONG>(id.size()), id.data()}, tags);
    }
    MAPIFreeBuffer(tags);
    m.close();
}

// ---- the scenarios, each on a world restored from a snapshot folder

struct Snapshot {
    fs::path dir;
    void take() const {
        fs::remove_all(dir);
        sim::world().save(dir / "world");
        if (fs::exists(g_hotsync)) fs::copy(g_hotsync, dir / "hotsync", fs::copy_options::recursive);
    }
    void restore() const {
        sim::world().load(dir / "world");
        g_store = sim::world().outlook.stores.front().get();
        fs::remove_all(g_hotsync);
        fs::create_directories(g_hotsync);
        if (fs::exists(dir / "hotsync")) fs::copy(dir / "hotsync", g_hotsync, fs::copy_options::recursive);
    }
};

// Edits kChanged contacts on each side, as a person would.
void ChangeBothSides(int n) {
    sim::World& w = sim::world();
    sim::HandheldDatabase& db = w.handheld.contacts();
    for (int k = 0; k < kChanged; ++k) {
        const size_t at = static_cast<size_t>((k * 7919) % n);
        pim::ContactData c;
        pim::DecodeContact(db.records[at].data.data(), db.records[at].data.size(), c);
        c.title = "Changed on the handheld";
        w.handheld.editContact(db, db.records[at].id, c);
    }
    const sim::FieldDef* title = sim::FindField(sim::ItemKind::Contact, "JobTitle", w.outlook.version);
    auto& items = ContactsFolder()->items;
    for (int k = 0; k < kChanged; ++k) {
        sim::Item& item = *items[static_cast<size_t>((k * 104729 + n / 2) % n)];
        item.props[title->key] = sim::Value::Str("Changed in Outlook");
        w.outlook.touch(item);
    }
}

struct Row {
    std::string name;
    std::vector<Sample> samples;
    long peakKb = 0;
    long addedKb = 0;  // the most a run added to the resident size it started from
    Sample median() const {
        if (samples.empty()) return Sample{};
        std::vector<Sample> s = samples;
        std::sort(s.begin(), s.end(), [](const Sample& a, const Sample& b) { return a.seconds < b.seconds; });
        Sample m = s[s.size() / 2];
        for (const Sample& x : samples) m.completed = m.completed && x.completed;
        return m;
    }
};

struct SizeResult {
    int n = 0;
    std::map<std::string, Row> rows;
    double buildSeconds = 0;
};

std::string g_only;  // --only: the one run to measure (for profiling)

// One kind of run: how to set its world up, and the run itself (false: it did not complete).
struct Case {
    std::string name;
    int runs;
    std::function<void()> prepare;
    std::function<bool()> body;
};

void MeasureOnce(const Case& c, Row& row) {
    c.prepare();
    const long before = ResetPeakRss();
    bool completed = true;
    Sample s = Timed([&] { completed = c.body(); });
    s.completed = completed;
    const long peak = PeakRssKb();
    row.peakKb = std::max(row.peakKb, peak);
    row.addedKb = std::max(row.addedKb, peak - before);
    row.samples.push_back(s);
}

SizeResult RunSize(int n, int runs, const fs::path& work) {
    SizeResult result;
    result.n = n;
    const int bigRuns = n >= 50000 ? std::max(1, runs - 2) : runs;
    const auto built = Clock::now();
    NewWorld();
    AddHandheldContacts(n);
    fs::remove_all(g_hotsync);
    Snapshot handheldOnly{work / ("hh-" + std::to_string(n))};
    handheldOnly.take();

    // The same contacts on both sides, as the first HotSync left them, and no state of the
    // conduit's in the HotSync folder: a new user's first HotSync is a recovery.
    RunHotSync(eSyncFast, false);
    fs::remove_all(g_hotsync);
    Snapshot bothSides{work / ("both-" + std::to_string(n))};
    bothSides.take();

    // The world after a first HotSync that copied the handheld, settled by one more fast sync.
    handheldOnly.restore();
    RunHotSync(eSyncFast, false);
    RunHotSync(eSyncFast, false);
    Snapshot synced{work / ("synced-" + std::to_string(n))};
    synced.take();
    result.buildSeconds = std::chrono::duration<double>(Clock::now() - built).count();

    // Each side still holds n contacts after the recovery: the equal ones were paired.
    auto paired = [n] {
        size_t live = 0;
        for (const auto& r : sim::world().handheld.contacts().records) live += (r.attributes & 0x80) == 0;
        return live == static_cast<size_t>(n) && ContactsFolder()->items.size() == static_cast<size_t>(n);
    };
    const fs::path saved = work / ("saved-" + std::to_string(n));
    std::vector<Case> cases = {
        {"floor read", runs, [&] { bothSides.restore(); }, [] {
             ReadFloor();
             return true;
         }},
        {"floor write", runs, [&] { handheldOnly.restore(); }, [n] {
             WriteFloor(n);
             return true;
         }},
        {"recovery", bigRuns, [&] { bothSides.restore(); }, [&] { return RunHotSync(eSyncFast, false) && paired(); }},
        {"copy", bigRuns, [&] { handheldOnly.restore(); }, [] { return RunHotSync(eSyncFast, false); }},
        {"slow", runs, [&] { synced.restore(); }, [] { return RunHotSync(eSyncSlow, false); }},
        {"fast", runs, [&] {
             synced.restore();
             ChangeBothSides(n);
         }, [] { return RunHotSync(eSyncFast, false); }},
        // What the harness does around a HotSync: the world folder loaded, and saved again.
        {"world load", runs, [] {}, [&] {
             sim::world().load(synced.dir / "world");
             return true;
         }},
        {"world save", runs, [&] { synced.restore(); }, [&] {
             sim::world().save(saved);
             return true;
         }},
    };
    // In rounds, one run of each kind in turn: a change in the machine's load while the
    // benchmark runs falls on the floor and the runs measured against it alike.
    for (Case& c : cases) {
        if (!g_only.empty() && g_only != c.name) c.runs = 0;
        result.rows[c.name].name = c.name;
    }
    for (int round = 0;; ++round) {
        bool ran = false;
        for (const Case& c : cases)
            if (round < c.runs) {
                MeasureOnce(c, result.rows[c.name]);
                ran = true;
            }
        if (!ran) break;
    }
    fs::remove_all(saved);
    for (const char* dir : {"hh-", "both-", "synced-"}) fs::remove_all(work / (dir + std::to_string(n)));
    return result;
}

std::string Fixed(double v, int digits) {
    char b[32];
    std::snprintf(b, sizeof b, "%.*f", digits, v);
    return b;
}

struct Verdict {
    int checked = 0;
    std::vector<std::string> failed;
    std::vector<std::string> unmeasured;  // targets this run of the benchmark could not check
    void check(bool ok, const std::string& what) {
        ++checked;
        if (!ok) failed.push_back(what);
    }
};

}  // namespace

int main(int argc, char** argv) {
    Sizes sizes;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--sizes" && i + 1 < argc) {
            sizes.counts.clear();
            std::stringstream s(argv[++i]);
            for (std::string part; std::getline(s, part, ',');) sizes.counts.push_back(std::stoi(part));
        } else if (a == "--runs" && i + 1 < argc) {
            sizes.runs = std::max(1, std::stoi(argv[++i]));
        } else if (a == "--only" && i + 1 < argc) {
            g_only = argv[++i];
        } else if (a == "--quick") {
            sizes.counts = {1000, 10000};
            sizes.runs = 1;
        } else {
            std::fprintf(stderr, "usage: bench [--sizes 1000,10000,50000] [--runs N] [--quick] [--only RUN]\n");
            return 2;
        }
    }
    char self[4096] = {};
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    const fs::path folder = len > 0 ? fs::path(std::string(self, static_cast<size_t>(len))).parent_path() : fs::path(".");
    LoadConduit(folder);
    const fs::path work = fs::temp_directory_path() / ("conduit-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    g_hotsync = work / "HotSync";

    std::vector<SizeResult> results;
    const char* order[] = {"floor read", "floor write", "recovery", "copy", "slow", "fast", "world load", "world save"};
    std::printf("%-8s %-12s %10s %8s %10s %10s %10s %10s %10s %s\n", "contacts", "run", "median s", "ratio",
                "peak MB", "added MB", "items", "opens", "SyncMgr", "");
    Verdict verdict;
    for (int n : sizes.counts) {
        SizeResult r = RunSize(n, sizes.runs, work);
        const double read = r.rows["floor read"].median().seconds;
        const double write = r.rows["floor write"].median().seconds;
        for (const char* name : order) {
            const Row& row = r.rows[name];
            if (row.samples.empty()) {
                std::printf("%-8d %-12s %10s\n", n, name, "-");
                continue;
            }
            const Sample m = row.median();
            const bool writes = std::string(name) == "recovery" || std::string(name) == "copy" ||
                                std::string(name) == "floor write";
            const bool world = std::string(name).rfind("world", 0) == 0;
            // The harness's load and save are set against the fast sync they surround.
            const double floor = world ? r.rows["fast"].median().seconds : writes ? read + write : read;
            // No ratio for the floor itself, nor against a run that was not measured (--only).
            const std::string ratio =
                std::string(name).rfind("floor", 0) == 0 || floor <= 0 ? "-" : Fixed(m.seconds / floor, 2);
            std::printf("%-8d %-12s %10s %8s %10s %10s %10llu %10llu %10llu %s\n", n, name,
                        Fixed(m.seconds, 3).c_str(), ratio.c_str(), Fixed(row.peakKb / 1024.0, 1).c_str(),
                        Fixed(row.addedKb / 1024.0, 1).c_str(),
                        static_cast<unsigned long long>(m.itemsOpened), static_cast<unsigned long long>(m.opens),
                        static_cast<unsigned long long>(m.syncCalls),
                        m.completed ? "" : "NOT COMPLETED");
            verdict.check(m.completed, std::to_string(n) + " " + name + " completed");
        }
        std::fflush(stdout);
        const Sample slow = r.rows["slow"].median(), fast = r.rows["fast"].median();
        const double slowRatio = slow.seconds / read;
        const double copyRatio = r.rows["copy"].median().seconds / (read + write);
        const double recoveryRatio = r.rows["recovery"].median().seconds / (read + write);
        verdict.check(slow.itemsOpened == 0, std::to_string(n) + " slow opens no item");
        verdict.check(fast.itemsOpened <= 2 * kChanged + 10, std::to_string(n) + " fast opens the changed items + 10");
        if (n == 10000) {
            verdict.check(slowRatio <= 3, "slow <= 3x read floor at 10000");
            verdict.check(copyRatio <= 5, "copy <= 5x floor at 10000");
            verdict.check(recoveryRatio <= 5, "recovery <= 5x floor at 10000");
            verdict.check(fast.seconds < 0.05 * slow.seconds, "fast < 5% of slow at 10000");
            long peak = 0;
            for (const char* name : order) peak = std::max(peak, r.rows[name].peakKb);
            verdict.check(peak < 200 * 1024, "peak memory < 200 MB at 10000");
            const double harness = r.rows["world load"].median().seconds + r.rows["world save"].median().seconds;
            verdict.check(harness <= fast.seconds, "world load + save <= the fast sync at 10000");
        }
        results.push_back(std::move(r));
    }

    std::printf("\ngrowth of the median time\n%-12s", "run");
    for (size_t i = 1; i < results.size(); ++i)
        std::printf(" %8d->%-8d", results[i - 1].n, results[i].n);
    std::printf("\n");
    for (const char* name : order) {
        std::printf("%-12s", name);
        for (size_t i = 1; i < results.size(); ++i) {
            const double g = results[i].rows[name].median().seconds / results[i - 1].rows[name].median().seconds;
            const double sizeRatio = static_cast<double>(results[i].n) / results[i - 1].n;
            std::printf(" %17s", (Fixed(g, 2) + "x").c_str());
            // Allowed: 12 for a tenfold size, 6 for a fivefold one (the size ratio and a fifth more).
            const double allowed = sizeRatio * 1.2;
            if (std::string(name).rfind("floor", 0) != 0 && std::string(name).rfind("world", 0) != 0)
                verdict.check(g <= allowed, std::string(name) + " growth " + std::to_string(results[i - 1].n) + "->" +
                                                std::to_string(results[i].n));
        }
        std::printf("\n");
    }
    fs::remove_all(work);
    if (!g_only.empty()) {
        std::printf("\nsummary: only \"%s\" was measured (--only); no target was checked\n", g_only.c_str());
        return 0;
    }
    if (std::find(sizes.counts.begin(), sizes.counts.end(), 10000) == sizes.counts.end())
        verdict.unmeasured.push_back("the targets at 10000 contacts");
    if (results.size() < 2) verdict.unmeasured.push_back("growth (needs two sizes)");
    if (verdict.failed.empty())
        std::printf("\nsummary: all %d checks met", verdict.checked);
    else
        std::printf("\nsummary: %zu of %d checks missed:", verdict.failed.size(), verdict.checked);
    for (const auto& f : verdict.failed) std::printf(" [%s]", f.c_str());
    if (!verdict.unmeasured.empty()) {
        std::printf("; not measured:");
        for (const auto& u : verdict.unmeasured) std::printf(" [%s]", u.c_str());
    }
    std::printf("\n");
    return verdict.failed.empty() ? 0 : 1;
}
