// CRC-32 of the record change detector: the most-significant-bit-first table of the
// polynomial 0x04C11DB7, with the message shifted through the register without the four
// zero bytes of augmentation. The values are persistent (the relationships file keeps them).
#pragma once
#include "platform/win/wintypes.h"

// Builds the table once per process; later calls do nothing.
void Crc32Init();
// The CRC of length bytes; 0 for fewer than four bytes.
DWORD Crc32(const BYTE* data, int length);
