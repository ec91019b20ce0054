#include <gtest/gtest.h>

#include <string>

#include "platform/com/bstr.h"
#include "platform/win/codepage.h"

namespace {

// One character at a time takes the plain path: the reference for the block paths of
// longer texts.
std::u16string WideByChar(const std::string& ansi) {
    std::u16string out;
    for (char c : ansi) out += AnsiToWide(&c, 1);
    return out;
}

std::string AnsiByChar(const std::u16string& wide) {
    std::string out;
    for (char16_t c : wide) out += WideToAnsi(&c, 1);
    return out;
}

TEST(Codepage, EveryLengthAndPlaceOfANonAsciiCharacterConvertsAsCharByChar) {
    for (size_t length = 0; length <= 40; ++length) {
        for (size_t at = 0; at <= length; ++at) {  // at == length: all ASCII
            for (unsigned char odd : {0x80, 0x9F, 0xE9, 0xFF}) {
                SCOPED_TRACE(testing::Message() << "length " << length << ", byte " << int(odd) << " at " << at);
                std::string ansi;
                for (size_t i = 0; i < length; ++i) ansi += static_cast<char>(i == at ? odd : 'a' + i % 26);
                const std::u16string wide = AnsiToWide(ansi);
                EXPECT_EQ(wide, WideByChar(ansi));
                EXPECT_EQ(WideToAnsi(wide), ansi);

                BSTR b = AnsiToBstr(ansi.data(), ansi.size());
                ASSERT_NE(b, nullptr);
                EXPECT_EQ(std::u16string(b, SysStringLen(b)), wide);
                EXPECT_EQ(b[ansi.size()], u'\0');
                SysFreeString(b);

                // A character above the ANSI range, and one just above 0x7F in its high byte.
                for (char16_t high : {u'\u0080', u'\u20AC', u'\u0100', u'\u4E2D', u'\uFF80'}) {
                    std::u16string w = wide;
                    if (at < length) w[at] = high;
                    EXPECT_EQ(WideToAnsi(w), AnsiByChar(w));
                }
            }
        }
    }
}

TEST(Codepage, EveryByteRoundTrips) {
    std::string all;
    for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
    const std::u16string wide = AnsiToWide(all);
    EXPECT_EQ(wide[0x80 - 1], u'\u20AC');  // 0x80 is the euro sign
    EXPECT_EQ(WideToAnsi(wide), all);
}

}  // namespace
