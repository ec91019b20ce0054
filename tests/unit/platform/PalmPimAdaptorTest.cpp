/*
 * Drives the contact adaptor through its COM interfaces in the order they require: create the
 * application from its program id, call Initialize, ask for the adaptor, then make records and
 * category blocks. Data goes in through property calls, out as device bytes and back into an
 * object, where it must read the same. Strings travel as BSTRs held by the small Bstr owner. The
 * fixture resets the shared world before each test and afterwards compares the counts of live
 * objects and strings, so a leaked reference or string fails the test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/combase.h"
#include "platform/palm/adaptor/ContactData.h"
#include "platform/palm/adaptor/PimAdaptor.h"
#include "platform/sim/World.h"
#include "platform/win/codepage.h"

namespace {

// A BSTR owned by the test.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(const std::string& ansi) {
        std::u16string w = AnsiToWide(ansi);
        m_b = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
    }
    // The bytes are stored unconverted, with a length in bytes that may be odd, so device data
    // with zeros inside stays whole.
    static Bstr Bytes(const std::vector<BYTE>& bytes) {
        Bstr b;
        b.m_b = SysAllocStringByteLen(reinterpret_cast<const char*>(bytes.data()), static_cast<UINT>(bytes.size()));
        return b;
    }
    Bstr(Bstr&& o) noexcept : m_b(o.m_b) { o.m_b = nullptr; }
    // After the swap the old string belongs to o and is freed when o is destroyed.
    Bstr& operator=(Bstr&& o) noexcept {
        std::swap(m_b, o.m_b);
        return *this;
    }
    ~Bstr() { SysFreeString(m_b); }
    // Lends the pointer and keeps ownership. The string of a temporary such as Bstr("Travel")
    // lives until the full call expression ends.
    operator BSTR() const { return m_b; }
    // For out parameters: the callee overwrites the pointer, so the old string is freed first or
    // it would leak. Read a value before handing the same Bstr to out() again.
    BSTR* out() {
        SysFreeString(m_b);
        m_b = nullptr;
        return &m_b;
    }
    std::string text() const { return m_b ? WideToAnsi(m_b, SysStringLen(m_b)) : std::string(); }
    // Counts with SysStringByteLen, because SysStringLen gives 16-bit units and would lose an odd
    // last byte.
    std::vector<BYTE> bytes() const {
        const BYTE* p = reinterpret_cast<const BYTE*>(m_b);
        return m_b ? std::vector<BYTE>(p, p + SysStringByteLen(m_b)) : std::vector<BYTE>();
    }

private:
    BSTR m_b = nullptr;
};

class PalmPimAdaptor : public ::testing::Test {
protected:
    // The counts are taken after the reset, so that what the reset itself frees or creates does
    // not show up as a difference in TearDown.
    void SetUp() override {
        sim::world().reset();
        liveObjects = ComLiveObjectCount();
        liveStrings = SysLiveStringCount();
    }
    void TearDown() override {
        // TearDown runs before the fixture's members are destroyed, so the adaptor has to be
        // released by hand or it would count as a leak. Locals of the test body are already gone.
        adaptor = nullptr;
        EXPECT_EQ(ComLiveObjectCount(), liveObjects) << "every object released";
        EXPECT_EQ(SysLiveStringCount(), liveStrings) << "every string freed";
    }

    static HRESULT Create(ComPtr<IPimApplication>& app) {
        CLSID clsid;
        HRESULT hr = CLSIDFromProgID(u"PalmOneConduitAdaptor.Application", &clsid);
        if (FAILED(hr)) return hr;
        return CoCreateInstance(clsid, nullptr, 7, IID_IPimApplication, reinterpret_cast<void**>(&app));
    }

    // The adaptor as the conduit reaches it: created, initialised, asked for its adaptor.
    void Open() {
        // app is released when Open returns, so the adaptor has to stay usable without it. The
        // ASSERT macros return without a value, which is why Open is void.
        ComPtr<IPimApplication> app;
        ASSERT_EQ(Create(app), S_OK);
        Bstr user("Jane"), db("ContactsDB-PAdd");
        ASSERT_EQ(app->Initialize(sim::kContactsCreator, user, 0, 0, db, 0), S_OK);
        ComPtr<IUnknown> unknown;
        ASSERT_EQ(app->GetPimAdaptor(&unknown), S_OK);
        ASSERT_EQ(adaptor.QueryFrom(unknown), S_OK);
    }

    // Uses EXPECT because ASSERT does not compile in a function that returns a value. size starts
    // at -1, so an adaptor that never sets it fails the comparison. After an expected failure the
    // result is empty.
    std::vector<BYTE> ToDevice(IPimContactRecord* rec, HRESULT want = S_OK) {
        Bstr bytes;
        LONG size = -1;
        EXPECT_EQ(adaptor->ContactToDevice(rec, bytes.out(), &size), want);
        if (want != S_OK) return {};
        EXPECT_EQ(static_cast<size_t>(size), bytes.bytes().size());
        return bytes.bytes();
    }

    ComPtr<IPimAdaptor> adaptor;
    long liveObjects = 0, liveStrings = 0;
};

TEST_F(PalmPimAdaptor, CreatedFromItsProgramIdAndInitialised) {
    ComPtr<IPimApplication> app;
    ASSERT_EQ(Create(app), S_OK);
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(app->GetPimAdaptor(&unknown), pim::kNotInitialised);

    // Faults go by call number: the first Initialize reports an unknown device, the second fails,
    // the third succeeds. A failed Initialize must leave the object fit for another try.
    sim::world().faults.fail("PimApplication.Initialize", 1, pim::kUnknownDevice);
    sim::world().faults.fail("PimApplication.Initialize", 2, E_FAIL);
    Bstr user("Jane"), db("ContactsDB-PAdd");
    EXPECT_EQ(app->Initialize(sim::kContactsCreator, user, 0, 0, db, 0), pim::kUnknownDevice);
    EXPECT_EQ(app->Initialize(sim::kContactsCreator, user, 0, 0, db, 0), E_FAIL);
    EXPECT_EQ(app->Initialize(sim::kContactsCreator, user, 0, 0, db, 0), S_OK);
    ASSERT_EQ(app->GetPimAdaptor(&unknown), S_OK);
    ASSERT_EQ(adaptor.QueryFrom(unknown), S_OK);

    // Any operation can be failed by name.
    sim::world().faults.fail("PimAdaptor.NewContactRecord", 1, E_OUTOFMEMORY);
    ComPtr<IPimContactRecord> rec;
    EXPECT_EQ(adaptor->NewContactRecord(&rec), E_OUTOFMEMORY);
    EXPECT_EQ(adaptor->NewContactRecord(&rec), S_OK);
    EXPECT_EQ(sim::world().faults.calls("PimAdaptor.NewContactRecord"), 2);
    rec = nullptr;

    // Not installed: the program id is unknown and nothing can be created.
    app = nullptr;
    sim::world().handheld.setAdaptorInstalled(false);
    EXPECT_TRUE(FAILED(Create(app)));
    // The reset also makes the adaptor installed again.
    sim::world().reset();
    EXPECT_EQ(Create(app), S_OK);
}

TEST_F(PalmPimAdaptor, FullContactRoundTrip) {
    Open();
    ComPtr<IPimContactRecord> rec;
    ASSERT_EQ(adaptor->NewContactRecord(&rec), S_OK);

    // Every text of the record, each different, put through its property.
    std::vector<std::string> texts;
    // Keeps each text in the order it was put. The reads further down follow the same order, so a
    // single comparison of got with texts covers them.
    auto text = [&](const std::string& t) {
        texts.push_back(t);
        return Bstr(t);
    };
    ASSERT_EQ(rec->put_LastName(text("Doe")), S_OK);
    ASSERT_EQ(rec->put_LastNameReading(text("doh")), S_OK);
    ASSERT_EQ(rec->put_FirstName(text("J\xE9r\xF4me")), S_OK);
    ASSERT_EQ(rec->put_FirstNameReading(text("jerome")), S_OK);
    ASSERT_EQ(rec->put_Company(text("Acme")), S_OK);
    ASSERT_EQ(rec->put_CompanyReading(text("akmee")), S_OK);
    ASSERT_EQ(rec->put_Title(text("Engineer")), S_OK);
    ASSERT_EQ(rec->put_Note(text("a note\r\nof two lines")), S_OK);
    ASSERT_EQ(rec->put_WebPage(text("http://example.org")), S_OK);
    for (LONG i = 0; i < 9; ++i) ASSERT_EQ(rec->put_CustomText(i, text("custom " + std::to_string(i))), S_OK);
    for (LONG i = 0; i < 3; ++i) {
        std::string n = std::to_string(i);
        ASSERT_EQ(rec->put_AddressLabel(i, 2 - i), S_OK);
        ASSERT_EQ(rec->put_Street(i, text("street " + n)), S_OK);
        ASSERT_EQ(rec->put_City(i, text("city " + n)), S_OK);
        ASSERT_EQ(rec->put_State(i, text("state " + n)), S_OK);
        ASSERT_EQ(rec->put_PostalCode(i, text("zip " + n)), S_OK);
        ASSERT_EQ(rec->put_Country(i, text("country " + n)), S_OK);
    }
    for (LONG i = 0; i < 7; ++i) ASSERT_EQ(rec->SetPhone(i, 7 - i, text("555-01" + std::to_string(i))), S_OK);
    ASSERT_EQ(rec->SetChat(0, 5, text("aim name")), S_OK);
    ASSERT_EQ(rec->SetChat(1, 1, text("msn name")), S_OK);
    ASSERT_EQ(rec->put_DisplayPhone(4), S_OK);
    ASSERT_EQ(rec->put_Birthday(25631.6), S_OK);  // 1970-03-04, afternoon
    ASSERT_EQ(rec->put_BirthdayAlarm(1), S_OK);
    ASSERT_EQ(rec->put_BirthdayAlarmMinutes(2880), S_OK);
    // One block: the id Bd01, the length 0, 12 and 12 data bytes, 18 in all. The length has to
    // match, as a blob cut inside a block is refused.
    std::vector<BYTE> blob = {'B', 'd', '0', '1', 0, 12, 0xCA, 0xC7, 0, 1, 9, 0, 0, 0, 0, 0, 0, 0};
    std::vector<BYTE> picture = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10};
    ASSERT_EQ(rec->SetDeviceBlob(Bstr::Bytes(blob), static_cast<LONG>(blob.size())), S_OK);
    ASSERT_EQ(rec->SetPicture(Bstr::Bytes(picture), static_cast<LONG>(picture.size())), S_OK);
    // 9 single texts, 9 custom, 15 address parts, 7 phones and 2 chat names make 42. The 3
    // readings share a string with their names, which leaves 39.
    ASSERT_EQ(texts.size(), 42u);  // the 39 texts of the device, three with a reading

    std::vector<BYTE> bytes = ToDevice(rec);
    ASSERT_GE(bytes.size(), 20u);

    // The conduit's own view of the bytes: the three name strings after the mask.
    uint32_t lo, hi;
    std::memcpy(&lo, &bytes[8], 4);
    std::memcpy(&hi, &bytes[12], 4);
    uint64_t mask = lo | static_cast<uint64_t>(hi) << 32;
    // The strings of the lower bits have to be stepped over to reach bits 24 to 26: last name,
    // first name and company. Bits 4 to 7 have no string, and nothing above 26 is needed.
    size_t at = 17;
    std::string names[3];
    for (int bit = 0; bit <= 26; ++bit) {
        bool textBit = bit <= 3 || bit >= 8;
        if (!textBit || !(mask >> bit & 1)) continue;
        std::string s(reinterpret_cast<const char*>(&bytes[at]));
        at += s.size() + 1;
        if (bit >= 24) names[bit - 24] = s;
    }
    EXPECT_EQ(names[0], "Doe\x01" "doh");
    EXPECT_EQ(names[1], "J\xE9r\xF4me\x01" "jerome");
    EXPECT_EQ(names[2], "Acme\x01" "akmee");

    ComPtr<IPimContactRecord> back;
    ASSERT_EQ(adaptor->ContactFromDevice(Bstr::Bytes(bytes), static_cast<LONG>(bytes.size()), 7, 0x40, 1, &back), S_OK);
    Bstr s;
    std::vector<std::string> got;
    // The getter runs while the argument is evaluated, so s already holds the text when the body
    // reads it.
    auto get = [&](HRESULT hr) {
        EXPECT_EQ(hr, S_OK);
        got.push_back(s.text());
    };
    get(back->get_LastName(s.out()));
    get(back->get_LastNameReading(s.out()));
    get(back->get_FirstName(s.out()));
    get(back->get_FirstNameReading(s.out()));
    get(back->get_Company(s.out()));
    get(back->get_CompanyReading(s.out()));
    get(back->get_Title(s.out()));
    get(back->get_Note(s.out()));
    get(back->get_WebPage(s.out()));
    for (LONG i = 0; i < 9; ++i) get(back->get_CustomText(i, s.out()));
    LONG v = -1;
    for (LONG i = 0; i < 3; ++i) {
        ASSERT_EQ(back->get_AddressLabel(i, &v), S_OK);
        EXPECT_EQ(v, 2 - i);
        get(back->get_Street(i, s.out()));
        get(back->get_City(i, s.out()));
        get(back->get_State(i, s.out()));
        get(back->get_PostalCode(i, s.out()));
        get(back->get_Country(i, s.out()));
    }
    for (LONG i = 0; i < 7; ++i) {
        get(back->GetPhone(i, &v, s.out()));
        EXPECT_EQ(v, 7 - i);
    }
    get(back->GetChat(0, &v, s.out()));
    EXPECT_EQ(v, 5);
    get(back->GetChat(1, &v, s.out()));
    EXPECT_EQ(v, 1);
    EXPECT_EQ(got, texts);

    ASSERT_EQ(back->get_DisplayPhone(&v), S_OK);
    EXPECT_EQ(v, 4);
    DATE birthday = 0;
    ASSERT_EQ(back->get_Birthday(&birthday), S_OK);
    EXPECT_DOUBLE_EQ(birthday, 25631.0);  // the device keeps the day
    ASSERT_EQ(back->get_BirthdayAlarm(&v), S_OK);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(back->get_BirthdayAlarmMinutes(&v), S_OK);
    EXPECT_EQ(v, 2880);
    LONG size = 0;
    ASSERT_EQ(back->GetDeviceBlob(s.out(), &size), S_OK);
    EXPECT_EQ(s.bytes(), blob);
    ASSERT_EQ(back->HasPicture(&v), S_OK);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(back->GetPicture(s.out(), &size), S_OK);
    EXPECT_EQ(s.bytes(), picture);
    // Encoding the decoded record again must give the same bytes, so nothing was dropped or
    // reordered on the way in.
    EXPECT_EQ(ToDevice(back), bytes);
}

TEST_F(PalmPimAdaptor, RefusesWhatTheDeviceWouldRefuse) {
    Open();
    ComPtr<IPimContactRecord> rec;
    ASSERT_EQ(adaptor->NewContactRecord(&rec), S_OK);
    Bstr t("x"), sep("a\x01" "b"), shortBytes = Bstr::Bytes({1, 2});
    Bstr badBlob = Bstr::Bytes({'B', 'd', '0', '1', 0, 9, 1});
    BSTR none = nullptr;
    LONG v;
    // The calls run while the array is being built, in row order and all on the same rec; the loop
    // below only compares results. The refused ones must leave no text behind, because the record
    // is encoded afterwards and has to come out as kEmptyRecord.
    struct Case {
        const char* what;
        HRESULT got;
        HRESULT want;
    } cases[] = {
        {"custom text 9", rec->put_CustomText(9, t), E_INVALIDARG},
        {"custom text -1", rec->get_CustomText(-1, &none), E_INVALIDARG},
        {"address 3", rec->put_Street(3, t), E_INVALIDARG},
        {"address label 3", rec->put_AddressLabel(0, 3), E_INVALIDARG},
        {"phone 7", rec->SetPhone(7, 0, t), E_INVALIDARG},
        {"phone label 8", rec->SetPhone(0, 8, t), E_INVALIDARG},
        {"chat 2", rec->SetChat(2, 0, t), E_INVALIDARG},
        {"chat label 6", rec->SetChat(0, 6, t), E_INVALIDARG},
        {"display phone 8", rec->put_DisplayPhone(8), E_INVALIDARG},
        {"birthday in 1903", rec->put_Birthday(1400.0), E_INVALIDARG},
        {"birthday in 2032", rec->put_Birthday(48215.0), E_INVALIDARG},
        {"alarm of 65536 minutes", rec->put_BirthdayAlarmMinutes(65536), E_INVALIDARG},
        {"separator in a name", rec->put_Company(sep), E_INVALIDARG},
        {"more bytes than given", rec->SetPicture(shortBytes, 3), E_INVALIDARG},
        {"blob cut inside a block", rec->SetDeviceBlob(badBlob, 7), E_INVALIDARG},
        {"null out", rec->get_DisplayPhone(nullptr), E_POINTER},
        {"negative birthday is none", rec->put_Birthday(-5.0), S_OK},
    };
    for (const auto& k : cases) EXPECT_EQ(k.got, k.want) << k.what;
    ASSERT_EQ(rec->get_AddressLabel(0, &v), S_OK);
    EXPECT_EQ(v, 0) << "a refused put changes nothing";

    // Record to device: nothing at all, then the retry with a note of one blank.
    ToDevice(rec, pim::kEmptyRecord);
    ASSERT_EQ(rec->put_Note(Bstr(" ")), S_OK);
    EXPECT_EQ(ToDevice(rec).size(), 20u);
    // More than the record buffer: refused, not cut.
    ASSERT_EQ(rec->put_Note(Bstr(std::string(65500, 'n'))), S_OK);
    ToDevice(rec, pim::kRecordTooBig);

    // Bytes that are not a record.
    ComPtr<IPimContactRecord> bad;
    std::vector<BYTE> junk(30, 0xEE);
    EXPECT_EQ(adaptor->ContactFromDevice(Bstr::Bytes(junk), 30, 1, 0, 0, &bad), E_UNEXPECTED);
    EXPECT_FALSE(bad);
    // Claiming 31 bytes for a string of 30 is the caller's mistake and gives E_INVALIDARG. Bytes
    // that match their size but form no record, or no bytes at all, give E_UNEXPECTED.
    EXPECT_EQ(adaptor->ContactFromDevice(Bstr::Bytes(junk), 31, 1, 0, 0, &bad), E_INVALIDARG);
    EXPECT_EQ(adaptor->ContactFromDevice(nullptr, 0, 1, 0, 0, &bad), E_UNEXPECTED);
}

TEST_F(PalmPimAdaptor, CategoriesAndCustomLabelsThroughAppInfoBytes) {
    Open();
    // A device block: Unfiled, a category renamed on the device whose original index is
    // out of range, and four labels.
    pim::AppInfoData device;
    // Original index 20 must come back from walk as it is, neither refused nor corrected.
    device.categories = {{0, 0, 0, false, "Unfiled"}, {2, 9, 20, true, "Travel"}};
    device.customLabels = {"Spouse", "Kids", "", "Pet"};
    std::vector<BYTE> block;
    ASSERT_EQ(pim::EncodeAppInfo(device, block), S_OK);

    ComPtr<IPimAppInfo> info;
    ASSERT_EQ(adaptor->NewAppInfo(&info), S_OK);
    ASSERT_EQ(info->FromDevice(Bstr::Bytes(block), static_cast<LONG>(block.size()), 0), S_OK);
    ComPtr<IPimCategoryManager> cats;
    ASSERT_EQ(info->GetCategoryManager(&cats), S_OK);

    struct Seen {
        LONG index, id, original, changed;
        std::string name;
        bool operator==(const Seen&) const = default;
    };
    // GetNext moves pos on and sets it to 0 after the last item. The limit of 20 ends the loop if
    // pos never gets there, so such a fault shows as a failed comparison and not as a hang.
    auto walk = [&] {
        std::vector<Seen> seen;
        LONG pos = -1;
        EXPECT_EQ(cats->GetFirstPosition(&pos), S_OK);
        while (pos != 0 && seen.size() < 20) {
            ComPtr<IPimCategoryItem> item;
            EXPECT_EQ(cats->GetNext(&pos, &item), S_OK);
            Seen s;
            Bstr name;
            item->get_Index(&s.index);
            item->get_Id(&s.id);
            item->get_OriginalIndex(&s.original);
            item->get_Changed(&s.changed);
            item->get_Name(name.out());
            s.name = name.text();
            seen.push_back(s);
        }
        return seen;
    };
    EXPECT_EQ(walk(), (std::vector<Seen>{{0, 0, 0, 0, "Unfiled"}, {2, 9, 20, 1, "Travel"}}));
    LONG count = 0;
    ASSERT_EQ(info->get_CustomLabelCount(&count), S_OK);
    EXPECT_EQ(count, 4);
    Bstr label;
    ASSERT_EQ(info->get_CustomLabel(3, label.out()), S_OK);
    EXPECT_EQ(label.text(), "Pet");

    // Rebuilt as the conduit writes it back: everything but Unfiled deleted, then added again.
    ASSERT_EQ(cats->DeleteAll(), S_OK);
    EXPECT_EQ(walk().size(), 1u) << "Unfiled cannot be deleted";
    // The numbers after the 0 are index, id and original index. Travel keeps index 2 and id 9, but
    // its original index becomes 2 in place of 20.
    ASSERT_EQ(cats->AddCategoryEx(Bstr("Travel"), 0, 2, 9, 2), S_OK);
    ASSERT_EQ(cats->AddCategoryEx(Bstr("Business"), 0, 1, 12, 1), S_OK);
    // The four refused calls must leave the set alone: the block written below is checked to hold
    // just Unfiled, Business and Travel.
    EXPECT_EQ(cats->AddCategoryEx(Bstr("Again"), 0, 1, 13, 1), E_INVALIDARG) << "index taken";
    EXPECT_EQ(cats->AddCategoryEx(Bstr("Again"), 0, 3, 12, 3), E_INVALIDARG) << "id taken";
    EXPECT_EQ(cats->AddCategoryEx(Bstr("Sixteen chars..."), 0, 4, 14, 4), E_INVALIDARG) << "too wide";
    EXPECT_EQ(cats->AddCategoryEx(Bstr("Far"), 0, 16, 15, 16), E_INVALIDARG) << "index 16";
    ASSERT_EQ(info->put_CustomLabel(0, Bstr("Partner")), S_OK);
    EXPECT_EQ(info->put_CustomLabel(1, Bstr("Sixteen chars...")), E_INVALIDARG);
    // The device's block brought four labels, so the positions are 0 to 3.
    EXPECT_EQ(info->put_CustomLabel(4, Bstr("Fifth")), E_INVALIDARG);

    Bstr out;
    LONG size = 0;
    ASSERT_EQ(info->ToDevice(out.out(), &size), S_OK);
    pim::AppInfoData written;
    ASSERT_TRUE(pim::DecodeAppInfo(out.bytes().data(), static_cast<size_t>(size), written));
    // Ordered by index and not by time of adding: Business was added last but comes before Travel.
    // Travel's changed flag is false again after being rebuilt.
    EXPECT_EQ(written.categories,
              (std::vector<pim::CategoryEntry>{
                  {0, 0, 0, false, "Unfiled"}, {1, 12, 1, false, "Business"}, {2, 9, 2, false, "Travel"}}));
    EXPECT_EQ(written.customLabels, (std::vector<std::string>{"Partner", "Kids", "", "Pet"}));

    ComPtr<IPimCategoryItem> found;
    ASSERT_EQ(cats->FindCategoryById(12, &found), S_OK);
    EXPECT_EQ(cats->FindCategoryById(40, &found), pim::kNotFound);
    EXPECT_EQ(cats->DeleteCategory(Bstr("Business")), S_OK);
    EXPECT_EQ(cats->DeleteCategory(Bstr("Business")), pim::kNotFound);

    // A block that is not one, and an empty block (a device that has none yet).
    std::vector<BYTE> junk = {'S', 'A', 'I', '1', 0, 1, 0};
    // The block announces one category but ends a single byte into it.
    EXPECT_EQ(info->FromDevice(Bstr::Bytes(junk), static_cast<LONG>(junk.size()), 0), E_UNEXPECTED);
    // Unlike ContactFromDevice, this accepts no bytes at all and falls back to the defaults:
    // Unfiled alone and nine labels, as many as a record has custom texts. The earlier four labels
    // must be gone.
    EXPECT_EQ(info->FromDevice(nullptr, 0, 0), S_OK);
    EXPECT_EQ(walk(), (std::vector<Seen>{{0, 0, 0, 0, "Unfiled"}}));
    ASSERT_EQ(info->get_CustomLabelCount(&count), S_OK);
    EXPECT_EQ(count, 9);
}

}  // namespace
