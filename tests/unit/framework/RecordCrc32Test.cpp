/*
 * Checks Crc32 against fixed values and against a plain byte-at-a-time calculation over many
 * lengths and starting offsets. Input shorter than four bytes gives 0, and calling Crc32Init again
 * must not change later results.
 */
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

// The register shifted one byte at a time, as the stored values were made.
DWORD BytewiseCrc(const BYTE* data, int length) {
    if (length < 4) return 0;
    DWORD table[256];
    for (DWORD n = 0; n < 256; ++n) {
        DWORD r = n << 24;
        // Builds the table for polynomial 0x04C11DB7, highest bit first.
        for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
        table[n] = r;
    }
    // The register starts as the complement of the first four bytes. With exactly four bytes the
    // final complement undoes this, so "abcd" gives 0x61626364.
    DWORD reg = ~((DWORD(data[0]) << 24) | (DWORD(data[1]) << 16) | (DWORD(data[2]) << 8) | DWORD(data[3]));
    // The new byte enters at the low end while the byte pushed out at the top selects the table
    // entry.
    for (int i = 4; i < length; ++i) reg = ((reg << 8) | data[i]) ^ table[reg >> 24];
    return ~reg;
}

TEST(RecordCrc32, EveryLengthGivesTheBytewiseValue) {
    BYTE data[300];
    for (int i = 0; i < 300; ++i) data[i] = static_cast<BYTE>(i * 37 + (i >> 3) * 11 + 0x80 * (i & 1));
    for (int length = 0; length <= 300; ++length)
        for (int start : {0, 1, 3}) {
            if (start + length > 300) continue;
            EXPECT_EQ(Crc32(data + start, length), BytewiseCrc(data + start, length))
                << "length " << length << " from " << start;
        }
}

TEST(RecordCrc32, InitTwiceChangesNothing) {
    Crc32Init();
    DWORD first = CrcOf("0x0000000630x00000008x");
    Crc32Init();
    EXPECT_EQ(CrcOf("0x0000000630x00000008x"), first);
    EXPECT_NE(first, 0u);
}

}  // namespace
