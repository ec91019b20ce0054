#include "state/ArchiveHex.h"

#include <cstring>

#include "platform/mfc/CArchive.h"
#include "platform/win/HexCodec.h"

namespace {

// The two digits of each byte value.
struct DigitPairs {
    char pair[256][2];
    constexpr DigitPairs() : pair() {
        for (unsigned b = 0; b < 256; ++b) {
            pair[b][0] = hex::Digit(b >> 4);
            pair[b][1] = hex::Digit(b);
        }
    }
};
constexpr DigitPairs kDigitPairs;

}  // namespace

// The bytes are read into the upper half of the digits' room and spread forwards: the digits
// of byte i overwrite only bytes before byte i + 1.
void kdAppendHexRead(CArchive& ar, UINT length, CString& text) {
    if (length == 0) return;
    const int start = text.GetLength();
    char* out = text.GetBufferSetLength(start + static_cast<int>(2 * length)) + start;
    const BYTE* bytes = reinterpret_cast<const BYTE*>(out + length);
    try {
        ar.ReadExact(out + length, length);
    } catch (...) {
        text.ReleaseBuffer(start);
        throw;
    }
    for (UINT i = 0; i < length; ++i) std::memcpy(out + 2 * i, kDigitPairs.pair[bytes[i]], 2);
}
