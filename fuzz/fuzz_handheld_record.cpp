// A raw handheld record: unpacked by the contacts link (through the PIM adaptor, and by the
// conduit's own parse for a record the adaptor refuses), named for the log, and a record
// that converted is packed again.
#include "fuzz/FuzzConduit.h"
#include "abconduit/link/AbLink.h"
#include "abconduit/link/AbRawRecord.h"
#include "abconduit/model/GContactsRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const BYTE attributes = data[0];
    const bool anniversaries = data[1] & 1;
    data += 2, size -= 2;
    fuzz::Conduit c;
    AbConduit& conduit = *c.conduit;
    g_pConduit = &conduit;
    sim::world().handheld.contacts();
    if (conduit.OpenHandheldDatabase() != 0 || conduit.CreateHandheldTables() != 0 ||
        conduit.m_pLink->m_adaptor.Initialize(c.props.m_Creator, "Ann Lee", 1, 0, c.remoteName) != 0)
        std::abort();
    // The record in a buffer of its own size, so that a read beyond it is seen.
    std::vector<BYTE> buffer(data, data + size);
    CRawRecordInfo raw{};
    raw.m_FileHandle = conduit.m_hDb;
    raw.m_pBuffer = buffer.empty() ? nullptr : buffer.data();
    raw.m_RecordSize = static_cast<DWORD>(size);
    raw.m_BufferSize = static_cast<WORD>(size > 0xFFFF ? 0xFFFF : size);
    raw.m_RecordId = 77;
    raw.m_Attributes = attributes;
    raw.m_Category = attributes & 15;

    AbRawFields fields;
    AbConduit::ParseRawRecord(&raw, &fields);
    CString name;
    conduit.DescribeRawRecord(&raw, name);

    conduit.m_pHHModified->SetHasAnniversary(anniversaries);
    auto* record = dynamic_cast<GContactsRecord*>(conduit.CreateRecord(conduit.m_pHHModified));
    if (record && conduit.m_pLink->RawToRecord(raw, *record) == 0) {
        CRawRecordInfo out{};
        out.m_FileHandle = conduit.m_hDb;
        out.m_pBuffer = conduit.m_pRecordBuffer;
        out.m_BufferSize = static_cast<WORD>(conduit.m_cbRecordBuffer > 0xFFFF ? 0xFFFF : conduit.m_cbRecordBuffer);
        conduit.m_pLink->RecordToRaw(*record, out);
    }
    g_pConduit = nullptr;
    return 0;
}
