/*
 * Checks that AfxFormatString1 and AfxFormatString2 load a string resource by its id and fill in
 * its %1 and %2 inserts. The fixture builds a string-table block in memory, registers it as the
 * resources of a module and makes that module the current resource handle, where the calls under
 * test look for their strings. The earlier handle is put back after the test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mfc/AfxFormatString.h"
#include "platform/win/resource.h"

namespace {

// A string-table block (16 entries of a WORD length and UTF-16 characters).
std::vector<BYTE> Block(const std::vector<std::pair<int, std::string>>& entries) {
    std::vector<BYTE> out;
    for (int i = 0; i < 16; ++i) {
        std::string text;
        for (const auto& e : entries)
            if (e.first == i) text = e.second;
        // The length counts characters, not bytes, and goes out low byte first. An id without text
        // still writes a zero length, which keeps later entries at their place.
        out.push_back(static_cast<BYTE>(text.size()));
        out.push_back(static_cast<BYTE>(text.size() >> 8));
        for (char c : text) {
            out.push_back(static_cast<BYTE>(c));
            out.push_back(0);
        }
    }
    return out;
}

class MfcFormatString : public ::testing::Test {
protected:
    void SetUp() override {
        static const std::vector<BYTE> block =
            Block({{10, "%1 - conduit configured to Do Nothing"}, {13, "%1 skipped until %2"}});
        // String 3370 belongs to block 3370 / 16 + 1 = 211 at entry 3370 % 16 = 10, and 3373 to
        // the same block at entry 13. The block is static because this entry holds only a raw
        // pointer to its bytes.
        static const RESOURCE_ENTRY entries[] = {{6, 3370 / 16 + 1, 1033, block.data(), static_cast<DWORD>(block.size())}};
        saved_ = AfxGetResourceHandle();
        AfxSetResourceHandle(RegisterModuleResources("MfcFormatStringTest", entries, 1));
    }
    void TearDown() override { AfxSetResourceHandle(saved_); }
    HINSTANCE saved_ = nullptr;
};

TEST_F(MfcFormatString, FillsInsertsOfResourceStrings) {
    CString out;
    AfxFormatString1(out, 3370, "Contacts");
    EXPECT_STREQ(out, "Contacts - conduit configured to Do Nothing");
    AfxFormatString2(out, 3373, "Contacts", "03/20/04");
    EXPECT_STREQ(out, "Contacts skipped until 03/20/04");
    AfxFormatString1(out, 3373, "Contacts");  // an insert without a string stays
    EXPECT_STREQ(out, "Contacts skipped until %2");
    AfxFormatString2(out, 3373, "%2 and 100%", "x");  // inserted text is not scanned again
    EXPECT_STREQ(out, "%2 and 100% skipped until x");
    AfxFormatString1(out, 3371, "Contacts");  // no such string
    EXPECT_STREQ(out, "");
    AfxFormatString1(out, 9999, "Contacts");
    EXPECT_STREQ(out, "");
}

}  // namespace
