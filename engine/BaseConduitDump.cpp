// Record dumps for the debug log and the lists of items with problems. A record marked
// private is shown only by its ids and status.
#include "engine/BaseConduit.h"
#include "framework/error/CaughtException.h"
#include "framework/gmodel/GRecord.h"
#include "framework/log/CkdLogFile.h"
#include "framework/message/AppendNumber.h"
#include "framework/message/LoadMessage.h"
#include "framework/table/GIterator.h"
#include "framework/table/GTable.h"
#include "platform/mfc/CException.h"
#include "platform/mfc/CWinApp.h"
#include "platform/win/winuser.h"
#include "resources/ConduitStrings.h"

namespace {

// Indexed by the list number that AddProblemItem takes, so the order here must match the numbers
// the callers pass: 0 asks the user to delete handheld items, 1 reports handheld items replaced
// from Outlook, 2 and 3 report Outlook items moved to Conflicts, without and with a replacement.
const char* const kProblemHeaders[4] = {
    "The handheld item(s) listed below contain invalid information.  Please delete them from the handheld and "
    "resynchronize.\n",
    "The handheld item(s) listed below contain invalid information.  They have been deleted from the handheld and "
    "replaced with the Outlook information for the record.\n",
    "The Outlook item(s) listed below contain invalid information.  They have been moved to the Conflicts folder.\n",
    "The Outlook item(s) listed below contain invalid information.  They have been moved to the Conflicts folder and "
    "replaced with the handheld information for the record.\n",
};

// A read of a field that failed ends the dump.
struct DumpFailure {};

// Only a negative status counts as a failed read; zero and positive ones let the dump go on with
// the value returned.
void Check(const CkdError& error) {
    if (error.GetStatus() < 0) throw DumpFailure();
}

}  // namespace

void BaseConduit::DumpRecord(GRecord* record, CString& out) {
    out.Empty();
    // Raised before each read, so the failure line names the read that was under way: when
    // ComputeCRC fails, the lines already made are followed by "Failed dumping record at 4". A
    // null record gives 0.
    int step = 0;
    // The lines are made without the formatter: a dump of every record runs to megabytes.
    auto line = [&](LPCSTR label, long long value, bool hex) {
        out += label;
        if (hex)
            KdAppendHex8(out, static_cast<DWORD>(value));
        else
            KdAppendDecimal(out, value);
        out += '\n';
    };
    try {
        if (!record) throw DumpFailure();
        step = 1;
        LONG recId = 0;
        Check(record->GetRecID(&recId));
        line("Record ID: ", recId, false);
        step = 2;
        CString entryId;
        Check(record->GetEntryID(&entryId));
        out += "\tEntry ID: ";
        out += entryId.GetString();  // as "%s" writes it
        out += '\n';
        step = 3;
        LONG status = 0;
        Check(record->GetStatus(&status));
        line("\tStatus: 0x", status, true);
        step = 4;
        // Must stay ahead of the checksum, category and data reads. It also leaves past the
        // failure line below.
        if (record->IsPrivate()) return;
        DWORD crc = 0;
        Check(record->ComputeCRC(&crc));
        line("\tCRC: ", crc, false);
        step = 5;
        LONG category = 0;
        Check(record->GetCategoryIdx(&category));
        line("\tCategory: ", category, false);
        step = 6;
        LONG data = 0;
        Check(record->GetDataValue(&data));
        line("\tData: ", data, false);
        return;
    } catch (CException* e) {
        char message[256] = {};
        e->GetErrorMessage(message, sizeof message);
        AfxMessageBox(message, MB_OK, 0);
        // An MFC exception caught by pointer belongs to the handler, which frees it with Delete.
        // DumpFailure ends in the handler below without a message box; both paths then go on to
        // the failure line.
        e->Delete();
    } catch (...) {
    }
    CString failed;
    failed.Format("\tFailed dumping record at %d\n", step);
    out += failed;
}

void BaseConduit::DumpTable(GTable* table, CString& out) {
    out.Empty();
    GIterator* iterator = CreateIterator(table);
    if (!iterator) return;
    CkdBaseRecord* record = nullptr;
    for (CkdError e = iterator->GetFirst(&record); e.GetStatus() == 0 && record; e = iterator->GetNext(&record)) {
        CString dump;
        // A record that is not a GRecord becomes null in the cast, and its dump is then the
        // failure line for step 0.
        DumpRecord(dynamic_cast<GRecord*>(record), dump);
        if (!out.IsEmpty()) out += "\n\n";
        out += dump;
        // Cleared so that a GetNext that leaves the pointer untouched ends the loop instead of
        // dumping the same record again.
        record = nullptr;
    }
    table->DeleteIterator(iterator);
}

void BaseConduit::DumpRawRecord(CRawRecordInfo* raw, LPCSTR title) {
    CString line;
    if (!raw) {
        line.Format("\n@@@@\n@@@@ %s - RawRec is NULL @@@@\n@@@@", title ? title : "");
        LogEntry(line, hsaText, FALSE, TRUE, FALSE, TRUE);
        return;
    }
    line.Format("\n@@@@\n@@@@ %s - RAWREC DUMP: <%lu, 0x%04x, 0x%02x, %lu, %lu> @@@@\n@@@@", title ? title : "",
                raw->m_RecordId, static_cast<int>(raw->m_Category), raw->m_Attributes,
                static_cast<DWORD>(raw->m_BufferSize), raw->m_RecordSize);
    LogEntry(line, hsaText, FALSE, TRUE, FALSE, TRUE);
    // The bytes of a private record stay out of the log.
    if (raw->m_Attributes & eRecPrivate) return;
    CkdError error;
    try {
        // The smaller of the two sizes bounds the dump: with a buffer of 64 bytes and a record of
        // 40, 40 bytes are written. A null buffer is passed on with a count of 0.
        DWORD count = raw->m_BufferSize < raw->m_RecordSize ? raw->m_BufferSize : raw->m_RecordSize;
        DumpBytes(raw->m_pBuffer ? count : 0, raw->m_pBuffer);
    } catch (...) {
        kdAddCaughtException(error, kdResultFrameworkException, IDS_UNEXPECTED_EXCEPTION_OCCURRED, kdModuleBaseConduit,
                             __LINE__);
    }
    if (error.GetStatus() != 0) m_errors += error;
}

void BaseConduit::DumpBytes(DWORD count, const BYTE* data) {
    CString line;
    for (UINT index = 0; HexDumpLine(count, data, line, index); ++index)
        LogEntry(line, hsaText, FALSE, TRUE, FALSE, TRUE);
    LogEntry("", hsaText, FALSE, TRUE, FALSE, TRUE);
}

void BaseConduit::AddProblemItem(int list, DWORD code, const CString& text) {
    // A list number outside 0 to 3 drops the item, and the errors gathered so far then stay in
    // m_errors.
    if (list < 0 || list > 3) return;
    CString entry;
    entry.Format("%s <0x%08X>", text, code);
    m_problemLists[list].Add(entry);
    // The errors that led to this item are logged now and cleared, so that m_errors afterwards
    // holds only what happens later.
    CString errors = m_errors.GetText(TRUE);
    if (!errors.IsEmpty()) {
        LogEntry(errors, hsaError, FALSE, TRUE, FALSE, TRUE);
        m_errors.Clear();
    }
}

void BaseConduit::AddProblemRecord(int list, DWORD code, CRawRecordInfo* raw) {
    CString description;
    DescribeRawRecord(raw, description);
    AddProblemItem(list, code, description);
}

// Makes one log entry per non-empty list, the header followed by one indented line per item. The
// lists are not emptied, so a second call would log them again.
void BaseConduit::LogProblemItems() {
    for (int list = 0; list < 4; ++list) {
        if (m_problemLists[list].GetSize() == 0) continue;
        CString text(kProblemHeaders[list]);
        for (int i = 0; i < m_problemLists[list].GetSize(); ++i) {
            CString line;
            line.Format("\t%s\n", m_problemLists[list][i]);
            text += line;
        }
        LogEntry(text, hsaProblemItems, FALSE, TRUE, TRUE, TRUE);
    }
}
