// The contacts conduit's parse and name of a raw record (used for a record that the PIM
// adaptor cannot read).
#include "abconduit/link/AbRawRecord.h"

#include <cstring>

#include "abconduit/conduit/AbConduit.h"

// Reads the record with one offset, at, that never passes size, so each size - at cannot wrap. A
// FALSE return leaves everything read before the failure in fields, and DescribeRawRecord relies
// on that.
BOOL AbConduit::ParseRawRecord(const CRawRecordInfo* raw, AbRawFields* fields) {
    // Cleared before the first check, so that even an early return leaves every string null and
    // blockCount at zero.
    std::memset(fields, 0, sizeof *fields);
    if (!raw || !raw->m_pBuffer) return FALSE;
    // Never more than the buffer holds, whatever the record size says.
    const DWORD size = raw->m_RecordSize < raw->m_BufferSize ? raw->m_RecordSize : raw->m_BufferSize;
    if (size < 20) return FALSE;
    const BYTE* p = raw->m_pBuffer;
    std::memcpy(fields->lead, p, 8);
    fields->maskLow = static_cast<DWORD>(p[8]) | static_cast<DWORD>(p[9]) << 8 | static_cast<DWORD>(p[10]) << 16 |
                      static_cast<DWORD>(p[11]) << 24;
    fields->maskHigh = static_cast<DWORD>(p[12]) | static_cast<DWORD>(p[13]) << 8 | static_cast<DWORD>(p[14]) << 16 |
                       static_cast<DWORD>(p[15]) << 24;
    DWORD at = 17;
    for (int bit = 0; bit < 64; ++bit) {
        if (!AbRawFields::IsTextBit(bit) || !fields->HasBit(bit)) continue;
        // A string must end inside the record; when at has reached size there is nothing to
        // search, which counts as a missing terminator.
        const void* zero = at < size ? std::memchr(p + at, 0, size - at) : nullptr;
        if (!zero) return FALSE;
        // Points into the raw buffer without a copy, so fields is usable only as long as that
        // buffer is.
        fields->strings[bit] = reinterpret_cast<const char*>(p + at);
        at = static_cast<DWORD>(static_cast<const BYTE*>(zero) - p) + 1;
    }
    if (fields->HasBit(51)) {
        if (size - at < 2) return FALSE;
        // High byte first, unlike the masks above: the bytes 01 02 give 258.
        fields->value51 = static_cast<WORD>(p[at] << 8 | p[at + 1]);
        at += 2;
    }
    if (fields->HasBit(52)) {
        if (size - at < 2) return FALSE;
        fields->value52 = static_cast<WORD>(p[at] << 8 | p[at + 1]);
        at += 2;
    }
    if (fields->HasBit(53)) {
        if (size - at < 1) return FALSE;
        fields->value53 = p[at];
        at += 1;
    }
    // One to five bytes left over cannot hold an id and a size; they are ignored and the parse
    // still succeeds.
    while (at < size && size - at >= 6) {
        if (fields->blockCount == AbRawFields::kMaxBlocks) return FALSE;
        AbRawBlock block;
        std::memcpy(block.id, p + at, 4);
        block.size = static_cast<WORD>(p[at + 4] << 8 | p[at + 5]);
        // With 10 bytes left, a block may carry at most 4 bytes of data.
        if (block.size > size - at - 6) return FALSE;
        block.data = p + at + 6;
        fields->blocks[fields->blockCount++] = block;
        at += 6 + block.size;
    }
    return TRUE;
}

// Separators appear only after text already present: "Smith", "John" and "Acme" give "Smith, John
// (Acme)", while "Acme" alone gives "(Acme)".
void AbConduit::GetRawRecordName(CRawRecordInfo* raw, const AbRawFields* fields, CString& text) {
    text.Empty();
    if (fields->strings[24]) text = fields->strings[24];
    if (fields->strings[25]) {
        if (!text.IsEmpty()) text += ", ";
        text += fields->strings[25];
    }
    if (fields->strings[26]) {
        if (!text.IsEmpty()) text += " ";
        CString company;
        company.Format("(%s)", fields->strings[26]);
        text += company;
    }
    if (text.IsEmpty()) {
        text = "Unable to get information from record.";
        DumpRawRecord(raw, text);
    }
}

void AbConduit::DescribeRawRecord(CRawRecordInfo* raw, CString& out) {
    AbRawFields fields;
    // The result is ignored on purpose: strings found before a failure can still name the record.
    ParseRawRecord(raw, &fields);
    GetRawRecordName(raw, &fields, out);
}
