/*
 * Pins how kdAdaptorLink turns adaptor calls into return values, out parameters and CkdError
 * entries, against the simulated adaptor. The fixture resets the world and initializes a link; a
 * test arms a fault with FailNext, makes the call, and inspects the result and the newest entry. A
 * negative code yields an entry that keeps the code, while the returned value has bit 0x2000
 * cleared. A failing presence query and an empty record reference take another path: they are
 * raised as _com_error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/error/CkdError.h"
#include "handheld/adaptor/kdAdaptorLink.h"
#include "platform/palm/adaptor/ContactData.h"
#include "platform/sim/World.h"
#include "resources/ConduitResources.h"

namespace {

constexpr DWORD kCreator = 0x61646472;  // "addr"

class AdaptorLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before Initialize because faults and call counts live in the world and would
        // otherwise carry over from an earlier test.
        sim::world().reset();
        kdResourceModule();
        ASSERT_EQ(link.Initialize(kCreator, "Ann Lee", 1, 0, "AddressDB"), 0);
    }
    // The next call of op fails with code.
    static void FailNext(const char* op, int32_t code) {
        // Faults are set by absolute call number: after three calls of op, this arms the fourth.
        // Another call of op in between would use the fault up.
        sim::world().faults.fail(op, sim::world().faults.calls(op) + 1, code);
    }
    // Null when nothing was reported. The entry belongs to errors, so don't keep the pointer
    // across errors.Clear().
    const CkdErrorEntry* LastEntry() const {
        const CkdErrorData* data = errors.GetData();
        return data && data->GetCount() ? data->GetEntry(data->GetCount() - 1) : nullptr;
    }
    CkdError errors;
    kdAdaptorLink link{&errors};
};

std::vector<BYTE> EncodedContact(const std::string& lastName, const std::string& note = "") {
    pim::ContactData c;
    c.lastName = lastName;
    c.note = note;
    std::vector<BYTE> bytes;
    EXPECT_EQ(pim::EncodeContact(c, bytes), S_OK);
    return bytes;
}

TEST_F(AdaptorLinkTest, FailuresAreEntriesAndResultsLoseTheConnectionBit) {
    struct Case {
        int32_t code;
        DWORD result;
    } cases[] = {{static_cast<int32_t>(0x80042000u), 0x80040000u}, {-1, 0xFFFFDFFFu}, {static_cast<int32_t>(0x8000FFFFu), 0x8000DFFFu}};
    for (const Case& c : cases) {
        errors.Clear();
        FailNext("PimAdaptor.NewContactRecord", c.code);
        ComPtr<IPimContactRecord> record;
        EXPECT_EQ(static_cast<DWORD>(link.CreateRecord(record)), c.result);
        const CkdErrorEntry* e = LastEntry();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->m_dwCode, static_cast<DWORD>(c.code));  // the entry keeps the adaptor's code
        EXPECT_EQ(e->m_nStatus, -1);
        CString expected;
        expected.Format("Adaptor failed to create empty record. <0x%08x>", static_cast<DWORD>(c.code));
        EXPECT_EQ(e->m_strMessage, expected);
        ASSERT_EQ(e->GetContextCount(), 1);
        EXPECT_EQ(e->GetContext(0)->m_strModule, "kdAdaptorLink");
    }
}

TEST_F(AdaptorLinkTest, MessagesCarryTheCallsValues) {
    ComPtr<IPimContactRecord> record;
    ASSERT_EQ(link.CreateRecord(record), 0);
    EXPECT_NE(link.SetPhone(record, 9, 1, "555"), 0);  // no slot 9
    // After the code come the input arguments in call order. GetPhone below lists just the slot,
    // since its label and number are outputs.
    EXPECT_EQ(LastEntry()->m_strMessage, "Adaptor failed to set phone number. <0x80070057, 9, 1, 555>");
    EXPECT_NE(link.SetChat(record, 0, 9, "me"), 0);  // no chat label 9
    EXPECT_EQ(LastEntry()->m_strMessage, "Adaptor failed to set chat field. <0x80070057, 0, 9, me>");
    LONG label = 0;
    CString number;
    EXPECT_NE(link.GetPhone(record, -1, label, number), 0);
    EXPECT_EQ(LastEntry()->m_strMessage, "Adaptor failed to get phone number. <0x80070057, -1>");
    EXPECT_EQ(link.SetPhone(record, 2, 3, "555 1234"), 0);
    EXPECT_EQ(link.GetPhone(record, 2, label, number), 0);
    EXPECT_EQ(label, 3);
    EXPECT_EQ(number, "555 1234");
}

TEST_F(AdaptorLinkTest, InitializeFailures) {
    struct Case {
        const char* name;
        int32_t code;
        const char* message;
    } cases[] = {
        {"unknown device", static_cast<int32_t>(0x8000601Du), "Invalid device type. <0x8000601d>"},
        {"other", static_cast<int32_t>(0x80004005u), "Failed to initialize adaptor. <0x80004005>"},
    };
    for (const Case& c : cases) {
        CkdError errs;
        kdAdaptorLink fresh(&errs);
        FailNext("PimApplication.Initialize", c.code);
        // 0x8000601D contains bit 0x2000 and comes back as 0x8000401D; 0x80004005 does not contain
        // it and comes back unchanged.
        EXPECT_EQ(static_cast<DWORD>(fresh.Initialize(kCreator, "Ann", 0, 0, "AddressDB")),
                  static_cast<DWORD>(c.code) & 0xFFFFDFFFu)
            << c.name;
        ASSERT_EQ(errs.GetCount(), 1) << c.name;
        EXPECT_EQ(errs.GetData()->GetEntry(0)->m_strMessage, c.message) << c.name;
        // The application was released: the next Initialize makes a new one and succeeds.
        EXPECT_EQ(fresh.Initialize(kCreator, "Ann", 0, 0, "AddressDB"), 0) << c.name;
    }

    // With the adaptor unregistered its object cannot be created, which leads to the longer
    // message with the support hints. The registration is put back at the end because later tests
    // need it.
    UnregisterPimAdaptor();
    CkdError errs;
    kdAdaptorLink none(&errs);
    EXPECT_LT(none.Initialize(kCreator, "Ann", 0, 0, "AddressDB"), 0);
    ASSERT_EQ(errs.GetCount(), 1);
    EXPECT_NE(errs.GetData()->GetEntry(0)->m_strMessage.Find("FAQ entry \"ZR001\""), -1);
    EXPECT_NE(errs.GetData()->GetEntry(0)->m_strMessage.Find(kdAdaptorLink::s_strSupportPage), -1);
    RegisterPimAdaptor();
}

TEST_F(AdaptorLinkTest, ConvertFromDeviceReadsNoMoreThanTheBuffer) {
    std::vector<BYTE> bytes = EncodedContact("Lee");
    CRawRecordInfo raw{};
    raw.m_pBuffer = bytes.data();
    raw.m_BufferSize = static_cast<WORD>(bytes.size());
    raw.m_RecordSize = 60000;  // claims far more than the buffer holds
    ComPtr<IPimContactRecord> record;
    // The smaller of the two sizes has to win: the claimed 60000 bytes would run past the end of
    // the vector.
    ASSERT_EQ(link.ConvertFromDevice(raw, record), 0);
    BSTR name = nullptr;
    ASSERT_EQ(record->get_LastName(&name), S_OK);
    EXPECT_EQ(CString(name), "Lee");
    SysFreeString(name);

    // A positive result is no failure, but it is returned.
    FailNext("PimAdaptor.ContactFromDevice", 1);
    raw.m_RecordSize = static_cast<DWORD>(bytes.size());
    EXPECT_EQ(link.ConvertFromDevice(raw, record), 1);
    EXPECT_EQ(errors.GetCount(), 0);

    std::vector<BYTE> junk(30, 0xEE);
    raw.m_pBuffer = junk.data();
    raw.m_RecordSize = raw.m_BufferSize = 30;
    // The result has lost bit 0x2000 (0x8000DFFF), while the message below still shows 0x8000ffff.
    EXPECT_EQ(static_cast<DWORD>(link.ConvertFromDevice(raw, record)), 0x8000DFFFu);
    EXPECT_EQ(LastEntry()->m_strMessage, "Adaptor failed to convert from device. <0x8000ffff>");
}

TEST_F(AdaptorLinkTest, ConvertToDeviceRefusesMoreThanTheBuffer) {
    ComPtr<IPimContactRecord> record;
    ASSERT_EQ(link.CreateRecord(record), 0);
    // 200 characters cannot fit the 50-byte buffer used first, but do fit the large one.
    CString note('n', 200);
    BSTR b = note.AllocSysString();
    ASSERT_EQ(record->put_Note(b), S_OK);
    // The caller still owns the string after put_Note, as COM prescribes for input BSTRs.
    SysFreeString(b);

    std::vector<BYTE> small(50, 0xAA);
    CRawRecordInfo raw{};
    raw.m_pBuffer = small.data();
    raw.m_BufferSize = 50;
    // A marker value: together with the 0xAA fill it shows that a refused conversion changes
    // neither the size nor the buffer.
    raw.m_RecordSize = 7;
    EXPECT_EQ(static_cast<DWORD>(link.ConvertToDevice(raw, record)), 0x8007007Au);
    EXPECT_EQ(LastEntry()->m_strMessage, "Adaptor failed to convert to device. <0x8007007a>");
    EXPECT_EQ(small, std::vector<BYTE>(50, 0xAA));  // nothing copied
    EXPECT_EQ(raw.m_RecordSize, 7u);

    std::vector<BYTE> big(65505);
    raw.m_pBuffer = big.data();
    raw.m_BufferSize = 65505;
    ASSERT_EQ(link.ConvertToDevice(raw, record), 0);
    pim::ContactData back;
    // On success m_RecordSize holds the encoded length, and the decode relies on it rather than on
    // the buffer size.
    ASSERT_TRUE(pim::DecodeContact(big.data(), raw.m_RecordSize, back));
    EXPECT_EQ(back.note, std::string(200, 'n'));
}

TEST_F(AdaptorLinkTest, PictureAndBlob) {
    ComPtr<IPimContactRecord> record;
    ASSERT_EQ(link.CreateRecord(record), 0);
    CByteArray out;
    // Stale content, so that the empty result below proves the call clears the array.
    out.Add(1);
    EXPECT_EQ(link.GetPicture(record, out), 0);  // no picture: empty
    EXPECT_EQ(out.GetSize(), 0);

    CByteArray picture;
    // More than 256 bytes, so the values wrap: byte 299 holds 299 - 256 = 43.
    for (int i = 0; i < 300; ++i) picture.Add(static_cast<BYTE>(i));
    ASSERT_EQ(link.SetPicture(record, picture), 0);
    ASSERT_EQ(link.GetPicture(record, out), 0);
    ASSERT_EQ(out.GetSize(), 300);
    EXPECT_EQ(out[299], static_cast<BYTE>(299));

    // A failed blob read leaves the array empty.
    out.Add(5);
    FailNext("PimContactRecord.GetDeviceBlob", static_cast<int32_t>(0x80004005u));
    EXPECT_NE(link.GetDeviceBlob(record, out), 0);
    EXPECT_EQ(out.GetSize(), 0);
    EXPECT_EQ(LastEntry()->m_strMessage, "Adaptor failed to get device blob data. <0x80004005>");

    // A failing presence query is raised, not reported.
    FailNext("PimContactRecord.HasPicture", static_cast<int32_t>(0x80004005u));
    int before = errors.GetCount();
    // The exception leaves before an entry is made, so callers of GetPicture must expect both a
    // result and a throw.
    EXPECT_THROW(link.GetPicture(record, out), _com_error);
    EXPECT_EQ(errors.GetCount(), before);
}

TEST_F(AdaptorLinkTest, EmptyReferencesRaise) {
    ComPtr<IPimContactRecord> none;
    CByteArray out;
    try {
        link.GetDeviceBlob(none, out);
        // Without this a call that returned normally would pass, because the check sits in the
        // catch block.
        FAIL() << "no COM error";
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), E_POINTER);
    }
}

TEST_F(AdaptorLinkTest, AppInfoRoundTripAndItsBuffer) {
    std::vector<BYTE> buffer(65535);
    CDbGenInfo info{};
    info.m_pBytes = buffer.data();
    info.m_BaseSize = 65535;
    info.m_BytesRead = 0;  // a device without a block yet
    ComPtr<IPimAppInfo> appInfo;
    // An empty block is no error: it gives an object that already has one category, which is why
    // two are decoded after adding "Work".
    ASSERT_EQ(link.AppInfoFromDevice(info, appInfo), 0);
    ComPtr<IPimCategoryManager> manager;
    ASSERT_EQ(link.GetCategoryManager(appInfo, manager), 0);
    LONG originalIndex = 3, id = 17, index = 3;
    ASSERT_EQ(link.AddCategoryEx(manager, "Work", originalIndex, id, index), 0);
    // Index 3 is already held by "Work", and the refused call leaves it there.
    EXPECT_NE(link.AddCategoryEx(manager, "Again", originalIndex, id, index), 0);  // slot taken
    EXPECT_EQ(LastEntry()->m_strMessage, "Category Manager failed to add category. <0x80070057, Again, 3, 17, 3>");
    // Sets m_BytesRead to the length written, which the decode below uses as its limit.
    ASSERT_EQ(link.AppInfoToDevice(info, appInfo), 0);
    EXPECT_GT(info.m_BytesRead, 0);
    pim::AppInfoData decoded;
    ASSERT_TRUE(pim::DecodeAppInfo(buffer.data(), info.m_BytesRead, decoded));
    ASSERT_EQ(decoded.categories.size(), 2u);
    EXPECT_EQ(decoded.categories[1].name, "Work");

    // A block larger than the descriptor's buffer is refused and nothing is copied.
    std::vector<BYTE> tiny(8, 0x55);
    CDbGenInfo small{};
    small.m_pBytes = tiny.data();
    small.m_BaseSize = 8;
    // 0x8007007A is the HRESULT form of ERROR_INSUFFICIENT_BUFFER. It lacks bit 0x2000, so it is
    // returned unchanged.
    EXPECT_EQ(static_cast<DWORD>(link.AppInfoToDevice(small, appInfo)), 0x8007007Au);
    EXPECT_EQ(tiny, std::vector<BYTE>(8, 0x55));
    EXPECT_EQ(small.m_BytesRead, 0);

    // A block that does not parse.
    std::vector<BYTE> junk(12, 0x01);
    CDbGenInfo bad{};
    bad.m_pBytes = junk.data();
    bad.m_BaseSize = 12;
    bad.m_BytesRead = 12;
    EXPECT_NE(link.AppInfoFromDevice(bad, appInfo), 0);
    EXPECT_EQ(LastEntry()->m_strMessage, "AppInfo failed to convert from device. <0x8000ffff>");
}

}  // namespace
