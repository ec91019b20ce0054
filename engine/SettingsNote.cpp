/*
 * Moves whole byte blocks between memory and the binary named properties of a MAPI message. Ids
 * are first resolved to property tags, and a tag then opens a stream that is read to its end or
 * overwritten and committed. The two archive functions convert between such blocks and MFC
 * archives without touching the message. Tag 0 stands for an unresolved property throughout:
 * reading and opening report it as not found, and deleting skips it.
 */
#include "engine/SettingsNote.h"

#include <algorithm>
#include <cstdlib>

#include "outlook/mapi/CNamedPropList.h"
#include "platform/mfc/CFile.h"

const GUID kdProductPropertySet = {0x2A3F0961, 0x88FE, 0x11D1, {0x80, 0xF1, 0x00, 0x00, 0xC0, 0x42, 0xD8, 0xFB}};

namespace {

constexpr ULONG kReadChunk = 4096;

}  // namespace

HRESULT kdResolveNoteTags(IMessage* note, const LONG* ids, int count, ULONG* tags) {
    CNamedPropList names;
    for (int i = 0; i < count; ++i) names.AddId(&kdProductPropertySet, ids[i]);
    HRESULT hr = names.Resolve(note, MAPI_CREATE);
    for (int i = 0; i < count; ++i) {
        ULONG id = FAILED(hr) ? 0 : names.GetPropId(i);
        // The tag joins the property id and the type: id 0x8005 with PT_BINARY gives 0x80050102.
        tags[i] = id ? PROP_TAG(PT_BINARY, id) : 0;
    }
    return hr;
}

HRESULT kdReadNoteStream(IMessage* note, ULONG tag, kdBytes& out, BOOL* opened) {
    out.clear();
    *opened = FALSE;
    if (!tag) return MAPI_E_NOT_FOUND;
    LPUNKNOWN object = nullptr;
    HRESULT hr = note->OpenProperty(tag, &IID_IStream, 0, 0, &object);
    if (FAILED(hr) || !object) return FAILED(hr) ? hr : MAPI_E_NOT_FOUND;
    *opened = TRUE;
    auto* stream = static_cast<IStream*>(object);
    BYTE chunk[kReadChunk];
    for (;;) {
        ULONG read = 0;
        hr = stream->Read(chunk, kReadChunk, &read);
        if (FAILED(hr)) break;
        out.insert(out.end(), chunk, chunk + read);
        // A short read marks the end. A stream of 8192 bytes takes three reads: 4096, 4096 and 0.
        if (read < kReadChunk) break;
    }
    stream->Release();
    if (FAILED(hr)) out.clear();
    return FAILED(hr) ? hr : S_OK;
}

HRESULT kdOpenNoteStreamForWrite(IMessage* note, ULONG tag, IStream** stream) {
    *stream = nullptr;
    if (!tag) return MAPI_E_NOT_FOUND;
    LPUNKNOWN object = nullptr;
    HRESULT hr = note->OpenProperty(tag, &IID_IStream, STGM_READWRITE, MAPI_CREATE | MAPI_MODIFY, &object);
    if (FAILED(hr) || !object) return FAILED(hr) ? hr : MAPI_E_NOT_FOUND;
    *stream = static_cast<IStream*>(object);
    return S_OK;
}

HRESULT kdReplaceStream(IStream* stream, const kdBytes& bytes) {
    ULARGE_INTEGER size{};
    size.QuadPart = bytes.size();
    LARGE_INTEGER start{};
    HRESULT hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
    // Setting the size first cuts off the old tail when the new content is shorter.
    if (SUCCEEDED(hr)) hr = stream->SetSize(size);
    size_t done = 0;
    while (SUCCEEDED(hr) && done < bytes.size()) {
        ULONG written = 0;
        // Writes go out in pieces of at most 65536 bytes: 150000 bytes become 65536, 65536 and
        // 18928.
        const ULONG n = static_cast<ULONG>(std::min<size_t>(bytes.size() - done, 0x10000));
        hr = stream->Write(bytes.data() + done, n, &written);
        // A write that succeeds but takes nothing would keep this loop running forever, so it is
        // turned into an error.
        if (SUCCEEDED(hr) && written == 0) hr = STG_E_MEDIUMFULL;
        done += written;
    }
    if (SUCCEEDED(hr)) hr = stream->Commit(0);
    if (FAILED(hr)) stream->Revert();
    return hr;
}

HRESULT kdDeleteNoteProps(IMessage* note, const ULONG* tags, int count) {
    SizedSPropTagArray(8, list) = {0, {}};
    for (int i = 0; i < count && list.cValues < 8; ++i)
        if (tags[i]) list.aulPropTag[list.cValues++] = tags[i];
    // With no property to delete, the note is not saved either.
    if (list.cValues == 0) return S_OK;
    HRESULT hr = note->DeleteProps(reinterpret_cast<LPSPropTagArray>(&list), nullptr);
    if (FAILED(hr)) return hr;
    return note->SaveChanges(KEEP_OPEN_READWRITE);
}

void kdLoadFromBytes(const kdBytes& bytes, const std::function<void(CArchive&)>& read) {
    static BYTE empty = 0;
    // An empty vector may have a null data pointer, so the file gets the address of a static byte
    // with length 0.
    CMemFile file(bytes.empty() ? &empty : const_cast<BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load, kdStateArchiveBuffer);
    try {
        read(ar);
        ar.Close();
    } catch (...) {
        // Abort throws nothing itself, so the exception from the reader is the one passed on.
        ar.Abort();
        throw;
    }
}

DWORD kdStoreToBytes(const std::function<DWORD(CArchive&)>& write, kdBytes& out) {
    out.clear();
    CMemFile file;
    DWORD rc = 0;
    {
        CArchive ar(&file, CArchive::store, kdStateArchiveBuffer);
        try {
            rc = write(ar);
            if (rc == 0) ar.Close();
            else ar.Abort();
        } catch (...) {
            ar.Abort();
            throw;
        }
    }
    if (rc != 0) return rc;
    // The length is taken before Detach, which empties the file and hands over its memory; that is
    // why the block is freed here.
    const size_t n = static_cast<size_t>(file.GetLength());
    BYTE* data = file.Detach();
    if (data) out.assign(data, data + n);
    std::free(data);
    return 0;
}
