#include "framework/record/Crc32.h"

namespace {

// g_tables[k][v] = v * x^(32 + 8k) mod P: what byte v, k bytes below the top of the
// register, becomes when four more bytes are shifted in.
DWORD g_tables[4][256];
bool g_built = false;

}  // namespace

void Crc32Init() {
    if (g_built) return;
    for (DWORD n = 0; n < 256; ++n) {
        DWORD r = n << 24;
        for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
        g_tables[0][n] = r;
    }
    for (int k = 1; k < 4; ++k)
        for (DWORD n = 0; n < 256; ++n) {
            const DWORD r = g_tables[k - 1][n];
            g_tables[k][n] = (r << 8) ^ g_tables[0][r >> 24];
        }
    g_built = true;
}

DWORD Crc32(const BYTE* data, int length) {
    if (!data || length < 4) return 0;
    Crc32Init();
    auto word = [data](int i) {
        return (DWORD(data[i]) << 24) | (DWORD(data[i + 1]) << 16) | (DWORD(data[i + 2]) << 8) | DWORD(data[i + 3]);
    };
    DWORD reg = ~word(0);
    int i = 4;
    // Four bytes at a time: the register's bytes leave it together while the next four enter.
    for (; i + 4 <= length; i += 4)
        reg = word(i) ^ g_tables[3][reg >> 24] ^ g_tables[2][(reg >> 16) & 0xFF] ^
              g_tables[1][(reg >> 8) & 0xFF] ^ g_tables[0][reg & 0xFF];
    for (; i < length; ++i) reg = ((reg << 8) | data[i]) ^ g_tables[0][reg >> 24];
    return ~reg;
}
