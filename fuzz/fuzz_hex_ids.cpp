// Hex ids (entry ids, store ids, record keys) as they come from state files, the registry and
// the world: the input up to its first NUL is a store id, the rest an entry id. Each goes
// through every hex reader, the MAPI utilities that open or compare by hex id, and the
// conduit's settings note look-up.
#include <string>

#include "fuzz/FuzzConduit.h"
#include "platform/sim/Json.h"
#include "platform/win/HexCodec.h"

namespace {

void Decode(const std::string& text) {
    std::vector<uint8_t> bytes;
    hex::Decode(text, bytes);
    sim::BytesFromHex(text, bytes);
    sim::ParseHexText(text);
    std::vector<BYTE> buffer(text.size() / 2 + 1);
    std::string copy = text;
    FBinFromHex(copy.data(), buffer.data());
    try {
        ULONG count = 0;
        LPBYTE out = nullptr;
        if (SUCCEEDED(HexToBinary(CString(text.c_str(), static_cast<int>(text.size())), &count, &out)) && out) {
            CString back;
            BinaryToHex(count, out, back);
            MAPIFreeBuffer(out);
        }
    } catch (LONG) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\0');
    const std::string storeText = input.substr(0, cut);
    const std::string entryText = cut == std::string::npos ? std::string() : input.substr(cut + 1);
    Decode(storeText);
    Decode(entryText);

    fuzz::Conduit c(true);
    const CString storeId(storeText.c_str(), static_cast<int>(storeText.size()));
    const CString entryId(entryText.c_str(), static_cast<int>(entryText.size()));
    try {
        IUnknown* object = nullptr;
        if (SUCCEEDED(MapiOpenEntryByHexIds(storeId, entryId, &object, MAPI_BEST_ACCESS, nullptr)) && object)
            object->Release();
    } catch (LONG) {
    }
    try {
        CString parent;
        GetParentEntryIdHex(storeId, entryId, parent);
    } catch (LONG) {
    }
    try {
        BOOL same = FALSE;
        CompareHexEntryIds(storeId, entryId, &same);
        IsSameHexEntryId(storeId, entryId);
    } catch (LONG) {
    }
    try {
        DWORD context = 0;
        MapiCacheStore(storeId, &context);
    } catch (LONG) {
    }
    // The conduit with these ids for its default store and its settings note.
    c.conduit->m_strDefaultStoreId = storeId;
    c.conduit->m_szNoteEntryID = entryId;
    c.conduit->LoadSettings();
    c.conduit->m_bMultiPcSync = TRUE;
    c.conduit->LoadRecordLinks();
    return 0;
}
