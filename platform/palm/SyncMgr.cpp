/*
 * Carries out the handheld database calls of a HotSync against the simulated device held in the
 * world. The result-returning calls pass through Enter first, which keeps a lost connection in
 * force for later calls. Database calls then turn the byte handle into an open session and its
 * database through Lookup, or through Writable when they change something. A session holds the
 * open mode and a cursor for the walk over modified records, while records belong to the database
 * and are shared by its sessions. Writes mark records as the desktop's own so that the walk passes
 * over them until a close clears the marks.
 */
#include "platform/palm/SyncMgr.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/sim/World.h"

namespace {

sim::Handheld& Device() { return sim::world().handheld; }

// Every call starts here: recorded, failed by an injected fault or a lost connection.
LONG Enter(const char* call) {
    // This runs before the lost-connection test, so a call made after the loss still reaches the
    // call log.
    LONG code = sim::PlatformCall(call);
    sim::Handheld& hh = Device();
    if (hh.lostConnection) return hh.lostConnection;
    // The first connection error is kept and returned from then on. 0x6001 has bit 0x2000 and
    // sticks, while 0x4003 lacks it and fails this one call.
    if (SyncIsCommError(code)) hh.lostConnection = code;
    return code;
}

// Stops at max characters, so a fixed array without a terminator is not read past its end. Null
// gives an empty string, which the callers reject.
std::string Name(const char* text, size_t max) {
    if (!text) return {};
    size_t n = 0;
    while (n < max && text[n]) ++n;
    return std::string(text, n);
}

// Borrowed pointers into the device's tables, looked up afresh by each call and not kept after it.
struct Opened {
    sim::Handheld::OpenDatabase* session = nullptr;
    sim::HandheldDatabase* db = nullptr;
};

LONG Lookup(BYTE handle, Opened& out) {
    sim::Handheld& hh = Device();
    auto it = hh.open.find(handle);
    if (it == hh.open.end()) return SYNCERR_BAD_HANDLE;
    out.session = &it->second;
    // The session stores a name and card instead of a pointer, so the database is searched for
    // each time. If it has gone, the handle counts as bad.
    out.db = hh.find(it->second.name, it->second.card);
    return out.db ? SYNCERR_NONE : SYNCERR_BAD_HANDLE;
}

LONG Writable(BYTE handle, Opened& out) {
    LONG err = Lookup(handle, out);
    if (err) return err;
    // A session opened with eDbRead alone has mode 0x80, and 0x80 & 0x40 is 0, so it is refused.
    return (out.session->mode & eDbWrite) ? SYNCERR_NONE : SYNCERR_READ_ONLY;
}

// Gives the lowest free handle from 1 to 255, so 0 is never handed out and a closed handle can be
// reused. The counter is an int because a BYTE could not reach 256 to end the loop.
LONG FreeHandle(BYTE& handle) {
    sim::Handheld& hh = Device();
    for (int h = 1; h < 256; ++h) {
        if (!hh.open.count(static_cast<BYTE>(h))) {
            handle = static_cast<BYTE>(h);
            return SYNCERR_NONE;
        }
    }
    return SYNCERR_TOO_MANY_OPEN;
}

// Copies a record into the caller's buffer; refused without copying when it does not fit.
LONG Deliver(const sim::HandheldRecord& r, WORD index, CRawRecordInfo& rec) {
    // The fields are filled in before the size test, so a caller refused for a small buffer can
    // read m_RecordSize and try again.
    rec.m_RecordId = r.id;
    rec.m_RecordIndex = index;
    rec.m_Attributes = static_cast<BYTE>(r.attributes & (eRecDeleted | eRecDirty | eRecPrivate | eRecArchived));
    rec.m_Category = r.category;
    rec.m_RecordSize = static_cast<DWORD>(r.data.size());
    // An empty record succeeds even with a null buffer, as there is nothing to copy.
    if (r.data.empty()) return SYNCERR_NONE;
    if (!rec.m_pBuffer || r.data.size() > rec.m_BufferSize) return SYNCERR_BUFFER_TOO_SMALL;
    std::memcpy(rec.m_pBuffer, r.data.data(), r.data.size());
    return SYNCERR_NONE;
}

// Deleted and archived records count as changes as well as dirty ones, but not those written or
// deleted through this interface since the last close.
bool IsChange(const sim::HandheldRecord& r) {
    return !r.changedByDesktop && (r.attributes & (eRecDirty | eRecDeleted | eRecArchived));
}

}  // namespace

LONG SyncRegisterConduit(CONDHANDLE& handle) {
    if (LONG err = Enter("SyncRegisterConduit")) return err;
    sim::Handheld& hh = Device();
    handle = hh.nextConduit++;
    hh.conduits.insert(handle);
    return SYNCERR_NONE;
}

LONG SyncUnRegisterConduit(CONDHANDLE handle) {
    if (LONG err = Enter("SyncUnRegisterConduit")) return err;
    // erase returns how many entries it removed, so unregistering the same handle twice fails the
    // second time.
    return Device().conduits.erase(handle) ? SYNCERR_NONE : SYNCERR_NOT_REGISTERED;
}

LONG SyncOpenDB(const char* name, int cardNumber, BYTE& handle, BYTE openMode) {
    if (LONG err = Enter("SyncOpenDB")) return err;
    std::string n = Name(name, SYNC_DB_NAMELEN);
    if (n.empty()) return SYNCERR_BAD_ARG;
    sim::Handheld& hh = Device();
    sim::HandheldDatabase* db = hh.find(n, cardNumber);
    if (!db) return SYNCERR_NOT_FOUND;
    // Exclusive access works both ways: it is refused if anyone has the database open, and an
    // exclusive holder refuses everyone else. Two sessions with mode 0xC0 can share, but 0xC0
    // beside 0xE0 gives SYNCERR_DB_BUSY.
    for (const auto& [h, s] : hh.open)
        if (s.name == db->name && s.card == db->card && ((s.mode | openMode) & eDbExclusive)) return SYNCERR_DB_BUSY;
    BYTE h;
    if (LONG err = FreeHandle(h)) return err;
    hh.open[h] = {db->name, db->card, openMode, 0};
    handle = h;
    return SYNCERR_NONE;
}

LONG SyncCreateDB(CDbCreateDB& create) {
    if (LONG err = Enter("SyncCreateDB")) return err;
    std::string n = Name(create.m_Name, SYNC_DB_NAMELEN);
    // Name returns all 32 characters when no terminator is found, so this limits names to 31 and a
    // terminator.
    if (n.empty() || n.size() >= SYNC_DB_NAMELEN) return SYNCERR_BAD_ARG;
    sim::Handheld& hh = Device();
    if (hh.find(n, create.m_CardNumber)) return SYNCERR_EXISTS;
    BYTE h;
    // The handle is secured before the database is added, so running out of handles leaves no new
    // database behind.
    if (LONG err = FreeHandle(h)) return err;
    sim::HandheldDatabase& db = hh.addDatabase(n, create.m_Creator, create.m_Type, create.m_CardNumber);
    db.version = create.m_Version;
    db.flags = static_cast<WORD>(create.m_Flags);
    // The creator holds the database exclusively, so SyncOpenDB reports it busy until this handle
    // is closed.
    hh.open[h] = {db.name, db.card, static_cast<BYTE>(eDbRead | eDbWrite | eDbExclusive), 0};
    create.m_FileHandle = h;
    return SYNCERR_NONE;
}

LONG SyncCloseDB(BYTE handle) {
    if (LONG err = Enter("SyncCloseDB")) return err;
    Opened o;
    if (LONG err = Lookup(handle, o)) return err;
    // With the marks cleared, records that still carry a change bit turn up in the next walk. This
    // covers the whole database, including records written through another handle.
    for (auto& r : o.db->records) r.changedByDesktop = false;
    Device().open.erase(handle);
    return SYNCERR_NONE;
}

LONG SyncGetDBRecordCount(BYTE handle, WORD& count) {
    if (LONG err = Enter("SyncGetDBRecordCount")) return err;
    Opened o;
    if (LONG err = Lookup(handle, o)) return err;
    // Deleted and archived records are counted until they are purged.
    count = static_cast<WORD>(o.db->records.size());
    return SYNCERR_NONE;
}

LONG SyncFindDbByTypeCreator(BYTE searchFlags, BYTE dbFlags, DWORD type, DWORD creator, CDbList* found) {
    (void)searchFlags;
    (void)dbFlags;
    if (LONG err = Enter("SyncFindDbByTypeCreator")) return err;
    sim::HandheldDatabase* db = Device().findByTypeCreator(type, creator);
    if (!db) return SYNCERR_NOT_FOUND;
    if (found) {
        std::memset(found, 0, sizeof *found);
        found->m_CardNumber = db->card;
        // At most 31 bytes are copied into the zeroed structure, so the name stays terminated.
        std::memcpy(found->m_Name, db->name.data(), std::min(db->name.size(), sizeof found->m_Name - 1));
        found->m_ModNumber = db->modNumber;
        found->m_ModDate = static_cast<LONG>(db->modDate);
    }
    return SYNCERR_NONE;
}

LONG SyncReadNextModifiedRec(CRawRecordInfo& rec) {
    if (LONG err = Enter("SyncReadNextModifiedRec")) return err;
    Opened o;
    if (LONG err = Lookup(rec.m_FileHandle, o)) return err;
    auto& records = o.db->records;
    // The walk resumes from the session's cursor, so two handles on one database walk
    // independently.
    size_t i = o.session->cursor;
    while (i < records.size() && !IsChange(records[i])) ++i;
    if (i >= records.size()) {
        o.session->cursor = records.size();
        return SYNCERR_NOT_FOUND;
    }
    LONG err = Deliver(records[i], static_cast<WORD>(i), rec);
    // The cursor moves on only after a successful copy. A record refused for a small buffer is
    // offered again on the next call.
    if (err == SYNCERR_NONE) o.session->cursor = i + 1;
    return err;
}

LONG SyncReadRecordByIndex(CRawRecordInfo& rec) {
    if (LONG err = Enter("SyncReadRecordByIndex")) return err;
    Opened o;
    if (LONG err = Lookup(rec.m_FileHandle, o)) return err;
    if (rec.m_RecordIndex >= o.db->records.size()) return SYNCERR_NOT_FOUND;
    return Deliver(o.db->records[rec.m_RecordIndex], rec.m_RecordIndex, rec);
}

LONG SyncReadRecordById(CRawRecordInfo& rec) {
    if (LONG err = Enter("SyncReadRecordById")) return err;
    Opened o;
    if (LONG err = Lookup(rec.m_FileHandle, o)) return err;
    int index = o.db->indexOf(rec.m_RecordId);
    if (index < 0) return SYNCERR_NOT_FOUND;
    return Deliver(o.db->records[index], static_cast<WORD>(index), rec);
}

// Id 0 creates a record with the next free id, a known id replaces that record, and an unknown id
// creates a record under that id. Every check comes before the first change, so a failed write
// leaves the database as it was.
LONG SyncWriteRec(CRawRecordInfo& rec) {
    if (LONG err = Enter("SyncWriteRec")) return err;
    Opened o;
    if (LONG err = Writable(rec.m_FileHandle, o)) return err;
    if (rec.m_RecordSize > 0 && !rec.m_pBuffer) return SYNCERR_BAD_ARG;
    if (rec.m_RecordSize > rec.m_BufferSize) return SYNCERR_BAD_ARG;
    if (rec.m_RecordId > sim::Handheld::kMaxRecordId || rec.m_Category < 0 || rec.m_Category > 15)
        return SYNCERR_BAD_ARG;
    sim::HandheldDatabase& db = *o.db;
    sim::HandheldRecord* r = rec.m_RecordId ? db.findRecord(rec.m_RecordId) : nullptr;
    // The device's memory: a record that grows (or a new one) needs room for its new bytes.
    const int64_t grows = static_cast<int64_t>(rec.m_RecordSize) - (r ? static_cast<int64_t>(r->data.size()) : 0);
    // Negative free space means no limit. Growing a record from 10 to 30 bytes takes 20 from it,
    // and shrinking it back makes grows -20, which returns them.
    int64_t& free = Device().freeBytes;
    if (free >= 0 && grows > free) return SYNCERR_STORAGE_FULL;
    if (!r) {
        // Keeps record counts and indexes within a WORD.
        if (db.records.size() >= 0xFFFF) return SYNCERR_TOO_BIG;
        DWORD id = rec.m_RecordId;
        if (id == 0) {
            if (db.nextId > sim::Handheld::kMaxRecordId) return SYNCERR_DB_FULL;
            id = db.nextId++;
        } else if (id >= db.nextId) {
            // Moves the counter past an id chosen by the caller, so a later new record cannot
            // receive it too. Writing id 500 while nextId is 100 makes nextId 501.
            db.nextId = id + 1;
        }
        db.records.push_back({});
        r = &db.records.back();
        r->id = id;
    }
    r->attributes = static_cast<BYTE>(rec.m_Attributes & (eRecDeleted | eRecDirty | eRecPrivate | eRecArchived));
    r->category = static_cast<BYTE>(rec.m_Category);
    r->data.assign(rec.m_pBuffer, rec.m_pBuffer + rec.m_RecordSize);
    if (r->attributes & eRecDeleted) r->data.clear();
    r->changedByDesktop = true;
    rec.m_RecordId = r->id;
    if (free >= 0) free -= grows;
    sim::Handheld::touch(db);
    return SYNCERR_NONE;
}

LONG SyncDeleteRec(CRawRecordInfo& rec) {
    if (LONG err = Enter("SyncDeleteRec")) return err;
    Opened o;
    if (LONG err = Writable(rec.m_FileHandle, o)) return err;
    sim::HandheldRecord* r = o.db->findRecord(rec.m_RecordId);
    if (!r) return SYNCERR_NOT_FOUND;
    // The record stays as an empty entry marked deleted until a purge. Of its old attributes only
    // the private bit survives.
    r->attributes = static_cast<BYTE>(eRecDeleted | (r->attributes & eRecPrivate));
    r->data.clear();
    r->changedByDesktop = true;
    sim::Handheld::touch(*o.db);
    return SYNCERR_NONE;
}

LONG SyncPurgeDeletedRecs(BYTE handle) {
    if (LONG err = Enter("SyncPurgeDeletedRecs")) return err;
    Opened o;
    if (LONG err = Writable(handle, o)) return err;
    auto& records = o.db->records;
    auto gone = [](const sim::HandheldRecord& r) { return (r.attributes & (eRecDeleted | eRecArchived)) != 0; };
    // A walk of modified records goes on after the records it has passed.
    for (auto& [h, s] : Device().open) {
        if (s.name != o.db->name || s.card != o.db->card) continue;
        size_t kept = 0;
        // Counts the passed records that will survive, which has to happen before the erase shifts
        // them. With the cursor at 3 and records 0 and 2 going, it becomes 1 and still points at
        // the same next record.
        for (size_t i = 0; i < s.cursor && i < records.size(); ++i) kept += !gone(records[i]);
        s.cursor = kept;
    }
    if (std::erase_if(records, gone)) sim::Handheld::touch(*o.db);
    return SYNCERR_NONE;
}

LONG SyncResetSyncFlags(BYTE handle) {
    if (LONG err = Enter("SyncResetSyncFlags")) return err;
    Opened o;
    if (LONG err = Writable(handle, o)) return err;
    // Only the dirty bit is cleared, so deleted and archived records still count as changes until
    // they are purged.
    for (auto& r : o.db->records) r.attributes &= static_cast<BYTE>(~eRecDirty);
    return SYNCERR_NONE;
}

LONG SyncReadDBAppInfoBlock(BYTE handle, CDbGenInfo& info) {
    if (LONG err = Enter("SyncReadDBAppInfoBlock")) return err;
    Opened o;
    if (LONG err = Lookup(handle, o)) return err;
    const auto& block = o.db->appInfo;
    // An empty block needs no buffer. On refusal m_BytesRead is left untouched.
    if (!block.empty() && (!info.m_pBytes || block.size() > info.m_BaseSize)) return SYNCERR_BUFFER_TOO_SMALL;
    if (!block.empty()) std::memcpy(info.m_pBytes, block.data(), block.size());
    info.m_BytesRead = static_cast<WORD>(block.size());
    return SYNCERR_NONE;
}

LONG SyncWriteDBAppInfoBlock(BYTE handle, CDbGenInfo& info) {
    if (LONG err = Enter("SyncWriteDBAppInfoBlock")) return err;
    Opened o;
    if (LONG err = Writable(handle, o)) return err;
    // Here m_BytesRead is an input, the number of bytes to store. Zero empties the block.
    if (info.m_BytesRead > 0 && !info.m_pBytes) return SYNCERR_BAD_ARG;
    o.db->appInfo.assign(info.m_pBytes, info.m_pBytes + info.m_BytesRead);
    sim::Handheld::touch(*o.db);
    return SYNCERR_NONE;
}

// Swaps the two bytes whatever the host's order, so 0x1234 becomes 0x3412.
WORD SyncHHToHostWord(WORD v) { return static_cast<WORD>((v >> 8) | (v << 8)); }
// Reverses all four bytes: 0x12345678 becomes 0x78563412.
DWORD SyncHHToHostDWord(DWORD v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
// A byte swap undoes itself, so both directions share one routine.
WORD SyncHostToHHWord(WORD v) { return SyncHHToHostWord(v); }
DWORD SyncHostToHHDWord(DWORD v) { return SyncHHToHostDWord(v); }
