#include <gtest/gtest.h>

#include <cstring>

#include "framework/record/Crc32.h"

namespace {

DWORD CrcOf(const char* text) {
    return Crc32(reinterpret_cast<const BYTE*>(text), static_cast<int>(std::strlen(text)));
}

TEST(RecordCrc32, CheckValues) {
    struct Case {
        const char* text;
        DWORD crc;
    } cases[] = {
        {"123456789", 0x74527081u},
        {"abcd", 0x61626364u},  // four bytes: those bytes read big-endian
        {"abcdefgh", 0x582A5423u},
        {"abc", 0u},  // shorter than four bytes
        {"", 0u},
    };
    Crc32Init();
    for (const Case& c : cases) EXPECT_EQ(CrcOf(c.text), c.crc) << c.text;
}

TEST(RecordCrc32, InitTwiceChangesNothing) {
    Crc32Init();
    DWORD first = CrcOf("0x0000000630x00000008x");
    Crc32Init();
    EXPECT_EQ(CrcOf("0x0000000630x00000008x"), first);
    EXPECT_NE(first, 0u);
}

}  // namespace
