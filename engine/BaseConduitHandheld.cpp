// The conduit's handheld operations: the anniversary database, opening (or creating) the
// Contacts database, and the lost-connection test.
#include <cstring>

#include "abconduit/model/GContactsTable.h"
#include "engine/BaseConduit.h"
#include "framework/message/LoadMessage.h"
#include "handheld/sync/SyncLock.h"
#include "resources/ConduitStrings.h"

namespace {

constexpr DWORD kAnniversaryType = 0x616E6E76;     // 'annv'
constexpr DWORD kAnniversaryCreator = 0x50416464;  // 'PAdd'

}  // namespace

BOOL BaseConduit::IsCommunicationError(LONG code) { return SyncIsCommError(code); }

// Any nonzero result counts as "no such database", not only a not-found code. The answer goes to
// every record table that exists, so that they all agree with m_bHasAnniversaryDb.
BOOL BaseConduit::FindAnniversaryDatabase() {
    LONG rc = (SyncFindDbByTypeCreator(0x80, 0x80, kAnniversaryType, kAnniversaryCreator));
    m_bHasAnniversaryDb = rc == 0 ? TRUE : FALSE;
    GContactsTable* tables[] = {m_pOLModified, m_pHHModified, m_pConversion, m_pPrivates, m_pDeleted};
    for (GContactsTable* table : tables)
        if (table) table->SetHasAnniversary(m_bHasAnniversaryDb);
    return m_bHasAnniversaryDb;
}

// Chooses the name and card, opens the database and creates it if it is not there. On 0, m_hDb
// holds an open handle either way.
LONG BaseConduit::OpenHandheldDatabase() {
    // One byte longer than the copies below and filled with zeros, so the name stays terminated
    // even at its full length.
    char name[SYNC_DB_NAMELEN + 1] = {};
    int card = m_syncProps.m_CardNo;
    if (m_syncProps.m_nRemoteCount > 1 && m_syncProps.m_RemoteDbList) {
        // The newest of the candidates (the later one of equal dates); each older one is logged.
        const CDbList* kept = nullptr;
        for (int i = 0; i < m_syncProps.m_nRemoteCount; ++i) {
            const CDbList* entry = &m_syncProps.m_RemoteDbList[i];
            // With dates 5, 3 and 7, the first entry is kept, 3 is passed over and 7 replaces 5,
            // so the third entry supplies both the name and the card number.
            if (!kept) {
                LogDatabaseInfo(*entry);
                kept = entry;
            } else if (entry->m_ModDate >= kept->m_ModDate) {
                kept = entry;
            } else {
                LogDatabaseInfo(*entry);
            }
        }
        if (kept) {
            LogDatabaseInfo(*kept);
            std::memcpy(name, kept->m_Name, SYNC_DB_NAMELEN);
            card = kept->m_CardNumber;
        }
    } else if (m_syncProps.m_RemoteName[0]) {
        std::strncpy(name, m_syncProps.m_RemoteName[0], SYNC_DB_NAMELEN);
    }

    LONG rc;
    {
        // The inner block keeps the lock just for the call, so it is free again before the create
        // branch takes it.
        kdSyncLock lock;
        rc = SyncOpenDB(name, card, m_hDb, eDbRead | eDbWrite | eDbExclusive);
    }
    // Only a missing database is created. Other failures, such as one already in use, fall through
    // to the error report.
    if (rc == SYNCERR_NOT_FOUND) {
        CDbCreateDB create{};
        create.m_Creator = m_syncProps.m_Creator;
        create.m_Flags = 0;
        create.m_CardNumber = static_cast<BYTE>(m_syncProps.m_CardNo & 0xFF);
        if (m_syncProps.m_RemoteName[0]) std::strncpy(create.m_Name, m_syncProps.m_RemoteName[0], SYNC_DB_NAMELEN - 1);
        create.m_Type = m_syncProps.m_DbType;
        create.m_Version = 0;
        {
            kdSyncLock lock;
            rc = SyncCreateDB(create);
        }
        // The created database comes back open, so its handle is taken over without a second
        // SyncOpenDB.
        if (rc == 0) m_hDb = create.m_FileHandle;
    }
    if (rc != 0) {
        m_errors.Add(static_cast<DWORD>(rc), LoadMessage(IDS_ERROR_OPENING_CREATING_HANDHELD_DATABASE), CString(),
                     kdStatusError, kdModuleBaseConduit, __LINE__);
        return rc;
    }
    return 0;
}
