#include "framework/record/Crc32.h"

namespace {
DWORD g_table[256];
bool g_built = false;
}  // namespace

void Crc32Init() {
    if (g_built) return;
    for (DWORD n = 0; n < 256; ++n) {
        DWORD r = n << 24;
        for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
        g_table[n] = r;
    }
    g_built = true;
}

DWORD Crc32(const BYTE* data, int length) {
    if (!data || length < 4) return 0;
    Crc32Init();
    DWORD reg = (DWORD(data[0]) << 24) | (DWORD(data[1]) << 16) | (DWORD(data[2]) << 8) | DWORD(data[3]);
    reg = ~reg;
    for (int i = 4; i < length; ++i) reg = ((reg << 8) | data[i]) ^ g_table[reg >> 24];
    return ~reg;
}
