// The conduit's own reading of a raw contacts record: the field mask, the strings of the
// text bits, the values of bits 51-53 and the blocks that follow, as far as they parse.
#pragma once
#include "platform/win/wintypes.h"

struct AbRawBlock {
    char id[4];
    WORD size;
    const BYTE* data;  // inside the raw record's buffer
};

struct AbRawFields {
    static constexpr int kMaxBlocks = 10;
    BYTE lead[8];
    DWORD maskLow;
    DWORD maskHigh;
    const char* strings[64];  // the string of each text bit; null when absent
    WORD value51;
    WORD value52;
    BYTE value53;
    int blockCount;
    AbRawBlock blocks[kMaxBlocks];

    bool HasBit(int bit) const { return ((bit < 32 ? maskLow >> bit : maskHigh >> (bit - 32)) & 1) != 0; }
    // Bits that carry a string: 0-3, 8-31, 48-50 and 56-63.
    static bool IsTextBit(int bit) {
        return (bit >= 0 && bit <= 3) || (bit >= 8 && bit <= 31) || (bit >= 48 && bit <= 50) || (bit >= 56 && bit <= 63);
    }
};
