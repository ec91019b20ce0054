/*
 * Checks how BaseLink moves categories between a handheld's AppInfo block and a CkdCategoryMgr,
 * and pins its text and byte-order helpers. The fixture encodes a pim::AppInfoData into a buffer
 * described by a CDbGenInfo; ReadCategories turns that block into a set, and WriteCategories puts
 * a set back into the same buffer, where a test decodes it again. Both directions share info and
 * buffer, so what a write leaves is what the next read sees. The helper tests at the end use no
 * fixture and no initialized adaptor.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/category/CkdCategoryMgr.h"
#include "framework/error/CkdError.h"
#include "handheld/link/BaseLink.h"
#include "platform/palm/adaptor/ContactData.h"
#include "platform/sim/World.h"
#include "resources/ConduitResources.h"

namespace {

constexpr DWORD kCreator = 0x61646472;  // "addr"

class LinkCategories : public ::testing::Test {
protected:
    void SetUp() override {
        sim::world().reset();
        kdResourceModule();
        ASSERT_EQ(link.GetAdaptor().Initialize(kCreator, "Ann Lee", 1, 0, "AddressDB"), 0);
        info.m_pBytes = buffer.data();
        info.m_BaseSize = 65535;
    }
    // Bytes past the new block keep their old content, so m_BytesRead alone marks where valid data
    // ends. A failed ASSERT here leaves this helper but not the calling test.
    void SetBlock(const pim::AppInfoData& data) {
        std::vector<BYTE> bytes;
        ASSERT_EQ(pim::EncodeAppInfo(data, bytes), S_OK);
        std::copy(bytes.begin(), bytes.end(), buffer.begin());
        info.m_BytesRead = static_cast<WORD>(bytes.size());
    }
    // Decodes m_BytesRead bytes, so after WriteCategories it also depends on the link having
    // updated that length.
    pim::AppInfoData Block() const {
        pim::AppInfoData data;
        EXPECT_TRUE(pim::DecodeAppInfo(buffer.data(), info.m_BytesRead, data));
        return data;
    }
    // Renders an entry as index:id:name:short name:original index, with a star when it is changed
    // and a blank at the end, for example "5:130:Work:Work:1 ". Expected strings therefore need
    // the trailing blank.
    static std::string Describe(CkdCategoryMgr& set) {
        std::string out;
        CkdCategory* c = nullptr;
        for (int rc = set.GetFirst(c); rc == 0; rc = set.GetNext(c)) {
            out += std::to_string(c->m_nIndex) + ":" + std::to_string(c->m_nId) + ":" + c->m_szName.GetString() + ":" +
                   c->m_szShortName.GetString() + ":" + std::to_string(c->m_nOriginalIndex) +
                   (c->m_bChanged ? "*" : "") + " ";
        }
        return out;
    }
    // Declared before link, whose initializer takes its address: it is built first and destroyed
    // last.
    CkdError errors;
    BaseLink link{&errors, nullptr};
    std::vector<BYTE> buffer = std::vector<BYTE>(65535);
    CDbGenInfo info{};
};

TEST_F(LinkCategories, ReadFillsTheSetFromTheBlock) {
    pim::AppInfoData data;
    data.categories = {{0, 0, 0, false, "Unfiled"},
                       {1, 17, 20, true, "Business"},  // original index out of range
                       {3, 40, 2, false, "..."},        // nothing left for a short name
                       {4, 41, 4, false, "Personal"}};
    data.customLabels = {"Custom 1"};
    SetBlock(data);
    CkdCategoryMgr set;
    ASSERT_EQ(link.ReadCategories(info, set), 0);
    // Original index 20 comes back as 1, the entry's own index, while the valid 2 of entry 3 stays
    // although it differs from the index. The short name "Cat3" is made from index 3.
    EXPECT_EQ(Describe(set), "0:0:Unfiled:Unfiled:0 1:17:Business:Business:1* 3:40:...:Cat3:2 4:41:Personal:Personal:4 ");
    EXPECT_EQ(errors.GetCount(), 0);
    // The kept category survives a copy of the set.
    CkdCategoryMgr copy(set);
    EXPECT_EQ(Describe(copy), Describe(set));
}

TEST_F(LinkCategories, AnEmptyBlockReadsAsUnfiled) {
    info.m_BytesRead = 0;
    CkdCategoryMgr set;
    // A new set already holds "Unfiled", so it is cleared first to tie the entry seen afterwards
    // to the read.
    set.RemoveAll(TRUE);
    ASSERT_EQ(link.ReadCategories(info, set), 0);
    EXPECT_EQ(Describe(set), "0:0:Unfiled:Unfiled:0 ");
}

TEST_F(LinkCategories, WriteRebuildsTheBlockAroundUnfiled) {
    pim::AppInfoData data;
    data.categories = {{0, 0, 0, false, "Unfiled"}, {2, 9, 2, false, "Old"}};
    data.customLabels = {"A", "B"};
    SetBlock(data);

    CkdCategoryMgr only;  // "Unfiled" alone
    ASSERT_EQ(link.WriteCategories(info, only), 0);
    // "Unfiled" is the device's own: it stays, and the conduit never writes it.
    EXPECT_EQ(Block().categories, (std::vector<pim::CategoryEntry>{{0, 0, 0, false, "Unfiled"}}));
    // A CkdCategoryMgr is given no labels here, so they can survive only if the write starts from
    // the block already in the buffer.
    EXPECT_EQ(Block().customLabels, (std::vector<std::string>{"A", "B"}));

    CkdCategoryMgr set;
    // After a successful Add the test leaves this object to the set and must not delete it.
    auto* work = new CkdCategory;
    work->m_nIndex = 5;
    work->m_nId = 130;
    work->m_nOriginalIndex = 1;
    work->m_szName = "Work";
    ASSERT_EQ(set.Add(work), 0);
    ASSERT_EQ(link.WriteCategories(info, set), 0);
    ASSERT_EQ(Block().categories.size(), 2u);
    EXPECT_EQ(Block().categories[1], (pim::CategoryEntry{5, 130, 1, false, "Work"}));

    CkdCategoryMgr back;
    ASSERT_EQ(link.ReadCategories(info, back), 0);
    // The short name was never set on the written category, so the read derives it from the name.
    EXPECT_EQ(Describe(back), "0:0:Unfiled:Unfiled:0 5:130:Work:Work:1 ");
}

TEST_F(LinkCategories, Failures) {
    // A block the adaptor cannot read.
    buffer[0] = 'X';
    info.m_BytesRead = 10;
    CkdCategoryMgr set;
    EXPECT_EQ(link.ReadCategories(info, set), static_cast<LONG>(kdResultAppInfoRead));
    ASSERT_EQ(errors.GetCount(), 1);
    const CkdErrorEntry* e = errors.GetData()->GetEntry(0);
    EXPECT_EQ(e->m_strMessage, "AppInfo failed to convert from device. <0x8000ffff>");
    // Contexts run from the inside out: entry 0 comes from the adaptor wrapper, entry 1 from
    // BaseLink.
    ASSERT_EQ(e->GetContextCount(), 2);
    EXPECT_EQ(e->GetContext(1)->m_strModule, "BaseLink");
    // The write has to parse the existing block before it can rebuild it, so the same bad block
    // fails here too, under the write's own result.
    EXPECT_EQ(link.WriteCategories(info, set), static_cast<LONG>(kdResultAppInfoWrite));

    // A COM error in the walk: what was read so far stays.
    errors.Clear();
    pim::AppInfoData data;
    data.categories = {{0, 0, 0, false, "Unfiled"}, {1, 5, 1, false, "A"}, {2, 6, 2, false, "B"}};
    SetBlock(data);
    // The fault is set by absolute call number, so the count so far plus 2 hits the second GetNext
    // of this read, before "A" or "B" has entered the set.
    sim::world().faults.fail("PimCategoryManager.GetNext", sim::world().faults.calls("PimCategoryManager.GetNext") + 2,
                             static_cast<int32_t>(0x80004005u));
    EXPECT_EQ(link.ReadCategories(info, set), static_cast<LONG>(kdResultUnexpected));
    EXPECT_EQ(Describe(set), "0:0:Unfiled:Unfiled:0 ");
    ASSERT_EQ(errors.GetCount(), 1);
    e = errors.GetData()->GetEntry(0);
    EXPECT_EQ(e->m_dwCode, 0x1022u);
    EXPECT_EQ(e->m_strMessage, "An unexpected exception occurred.");
    EXPECT_NE(e->m_strDetail.Find("80004005"), -1);

    // A category the adaptor refuses ends the write with the wrapper's code.
    errors.Clear();
    CkdCategoryMgr bad;
    auto* c = new CkdCategory;
    c->m_nIndex = 3;
    c->m_nId = 3;
    c->m_szName = "Sixteen chars!!!";  // longer than the handheld keeps
    ASSERT_EQ(bad.Add(c), 0);
    EXPECT_EQ(static_cast<DWORD>(link.WriteCategories(info, bad)), 0x80070057u);
    // After the code come name, original index, id and index; the original index was never set and
    // shows as 0.
    EXPECT_EQ(errors.GetData()->GetEntry(0)->m_strMessage,
              "Category Manager failed to add category. <0x80070057, Sixteen chars!!!, 0, 3, 3>");
}

TEST(LinkHelpers, CopyWithoutCRKeepsToTheDestination) {
    struct Case {
        const char* source;
        int n;
        size_t capacity;
        const char* expected;
        int result;
    } cases[] = {
        {"a\r\nb", 10, 16, "a\nb", 4},
        {"abcdef", 3, 16, "abc", 4},
        {"abcdef", 10, 4, "abc", 4},  // the capacity holds three characters and the zero
        {"\r\r", 5, 8, "", 1},
    };
    // The result counts the closing zero: "a\r\nb" leaves three characters and returns 4, and
    // "\r\r" leaves none and returns 1. n limits the source characters, but a zero in the source
    // ends the copy earlier.
    for (const Case& c : cases) {
        // One byte more than the largest capacity, so dest[c.capacity] stays inside the array and
        // can serve as the guard byte.
        char dest[17];
        std::memset(dest, 'Z', sizeof dest);
        EXPECT_EQ(BaseLink::CopyWithoutCR(dest, c.capacity, c.source, c.n), c.result) << c.source;
        EXPECT_STREQ(dest, c.expected);
        EXPECT_EQ(dest[c.capacity], 'Z');  // nothing written past it
    }
}

TEST(LinkHelpers, TextBufferAndByteOrder) {
    CkdError errors;
    BaseLink link(&errors, nullptr);
    EXPECT_EQ(link.CopyToTextBuffer("one\ntwo", 100), 0);
    EXPECT_STREQ(link.GetTextBuffer(), "one\r\ntwo");
    EXPECT_EQ(link.CopyToTextBuffer("abcdef", 4), 0);
    EXPECT_STREQ(link.GetTextBuffer(), "abcd");
    // Each newline grows to two characters, so 20000 of them would need 40000; the text is cut to
    // leave room for the zero.
    std::string huge(20000, '\n');
    EXPECT_EQ(link.CopyToTextBuffer(huge.c_str(), 20000), 0);
    EXPECT_EQ(std::strlen(link.GetTextBuffer()), BaseLink::kTextBufferSize - 1);

    EXPECT_EQ(BaseLink::SwapDword(0x11223344u), 0x44332211u);
    EXPECT_EQ(BaseLink::SwapWord(0x1122), 0x2211);
    DWORD entries[2] = {0x01000000u, 0xAABBCCDDu};
    CPositionInfo positions{};
    positions.m_NumEntries = 2;
    positions.m_pPositionMap = entries;
    // The entries are swapped in place in the caller's array, m_NumEntries of them.
    EXPECT_EQ(link.SwapPositionMap(&positions), 0);
    EXPECT_EQ(entries[0], 1u);
    EXPECT_EQ(entries[1], 0xDDCCBBAAu);
}

TEST(LinkHelpers, BaseConversionsRefuse) {
    CkdError errors;
    BaseLink* link = new BaseLink(&errors, nullptr);
    CRawRecordInfo raw{};
    CDbGenInfo info{};
    EXPECT_EQ(link->ExchangeCustomLabels(info, nullptr, 0, 0), 0);
    delete link;  // through the base: the destructor is virtual
    // Stops the build if the destructor ceases to be virtual, which deleting a derived link
    // through a BaseLink pointer depends on.
    static_assert(std::has_virtual_destructor_v<BaseLink>);
    (void)raw;
}

}  // namespace
