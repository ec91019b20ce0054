// The conduit kit's Sync Manager: the calls a conduit makes to reach the handheld's
// databases during a HotSync, their structures, result codes and byte-order helpers.
// Backed by the simulated handheld (platform/sim/Handheld.h). Every call is recorded
// in the world's call log and can be made to fail by the world's faults under its own
// name; a result with bit 0x2000 (a lost connection) makes every later call fail too.
#pragma once
#include "platform/win/wintypes.h"

// Results. 0 is success; bit 0x2000 marks a lost connection to the handheld.
constexpr LONG SYNCERR_NONE = 0;
constexpr LONG SYNCERR_UNKNOWN = 0x4001;          // failure of no other kind
constexpr LONG SYNCERR_NOT_REGISTERED = 0x4002;   // unknown conduit handle
constexpr LONG SYNCERR_NOT_FOUND = 0x4003;        // no such database or record; end of a walk
constexpr LONG SYNCERR_BAD_HANDLE = 0x4004;       // the database handle is not open
constexpr LONG SYNCERR_DB_BUSY = 0x4005;          // the database is already open
constexpr LONG SYNCERR_READ_ONLY = 0x4006;        // opened without write access
constexpr LONG SYNCERR_EXISTS = 0x4007;           // a database of that name exists
constexpr LONG SYNCERR_TOO_MANY_OPEN = 0x4008;    // no free database handle
constexpr LONG SYNCERR_BAD_ARG = 0x4009;          // a missing or malformed argument
constexpr LONG SYNCERR_BUFFER_TOO_SMALL = 0x400A; // the data does not fit the caller's buffer
constexpr LONG SYNCERR_TOO_BIG = 0x400B;          // more data than the handheld takes
constexpr LONG SYNCERR_DB_FULL = 0x400C;          // no record id left
constexpr LONG SYNCERR_STORAGE_FULL = 0x400D;     // no memory left on the handheld for the record
constexpr LONG SYNCERR_COMM_LOST = 0x6001;        // the connection to the handheld was lost

constexpr bool SyncIsCommError(LONG code) { return code != -1 && (code & 0x2000) != 0; }

// Record attribute bits.
constexpr BYTE eRecDeleted = 0x80;
constexpr BYTE eRecDirty = 0x40;
constexpr BYTE eRecBusy = 0x20;
constexpr BYTE eRecPrivate = 0x10;
constexpr BYTE eRecArchived = 0x08;

// Open modes of SyncOpenDB.
constexpr BYTE eDbRead = 0x80;
constexpr BYTE eDbWrite = 0x40;
constexpr BYTE eDbExclusive = 0x20;
constexpr BYTE eDbShowSecret = 0x10;

// Sync types of a run.
enum eSyncTypes : DWORD {
    eSyncFast = 0,
    eSyncSlow = 1,
    eSyncHHOverwritesPC = 2,
    eSyncPCOverwritesHH = 3,
    eSyncDoNothing = 6,
};

// First-device values of a run.
enum eFirstDevice : DWORD {
    eFirstDeviceNo = 0,
    eFirstDeviceNew = 1,   // a new handheld
    eFirstDeviceHere = 2,  // never synchronised at this PC
};

using CONDHANDLE = DWORD;
using PROGRESSFN = void (*)(char* text);

constexpr int SYNC_DB_NAMELEN = 32;
constexpr int SYNC_MAX_REMOTE = 32;
constexpr int SYNC_PATHLEN = 256;
constexpr int SYNC_NAMELEN = 256;

// The structures keep the kit's field order; their fields lie on natural boundaries (a
// field can be passed by reference), and those holding pointers are wider on this host.

// One record call's arguments.
struct CRawRecordInfo {
    BYTE m_FileHandle;
    DWORD m_RecordId;     // 0 on a write asks for a new record; the kit returns the id
    WORD m_RecordIndex;
    BYTE m_Attributes;
    SHORT m_Category;     // category index 0-15
    INT m_ConduitId;
    DWORD m_RecordSize;   // bytes in the buffer
    WORD m_BufferSize;    // bytes the buffer holds
    BYTE* m_pBuffer;
    DWORD m_Reserved;
};

// One database a HotSync hands to the conduit.
struct CDbList {
    INT m_CardNumber;             // 0
    char m_Name[SYNC_DB_NAMELEN]; // 4
    DWORD m_ModNumber;            // 36: modification number
    LONG m_ModDate;               // 40: modification date, seconds since 1970 (UTC)
};

// Arguments of SyncCreateDB.
struct CDbCreateDB {
    BYTE m_FileHandle;            // returned
    DWORD m_Creator;
    DWORD m_Flags;                // 0 for a record database
    BYTE m_CardNumber;
    char m_Name[SYNC_DB_NAMELEN];
    DWORD m_Type;
    WORD m_Version;
    DWORD m_Reserved;
};

// An AppInfo block read or written.
struct CDbGenInfo {
    char m_Name[SYNC_DB_NAMELEN];
    WORD m_BaseSize;    // bytes the buffer holds
    WORD m_BytesRead;   // bytes of the block (in: to write; out: read)
    BYTE* m_pBytes;
    DWORD m_Reserved;
};

// A list of record positions: a count and the entries (ids or indexes, in the
// handheld's byte order when they come from it).
struct CPositionInfo {
    BYTE m_FileHandle;
    DWORD m_Reserved;
    WORD m_NumEntries;
    WORD m_MaxEntries;
    DWORD* m_pPositionMap;
};

// The record of one HotSync run given to the conduit.
struct CSyncProperties {
    DWORD m_SyncType;                 // eSyncTypes
    char m_PathName[SYNC_PATHLEN];    // the user's HotSync folder, ending in "/"
    char m_LocalName[SYNC_NAMELEN];   // the local database name
    char m_UserName[SYNC_NAMELEN];
    char* m_RemoteName[SYNC_MAX_REMOTE];
    CDbList* m_RemoteDbList;          // m_nRemoteCount entries
    INT m_nRemoteCount;
    DWORD m_Creator;
    WORD m_CardNo;
    DWORD m_DbType;
    DWORD m_FirstDevice;              // eFirstDevice
};

// What ConfigureConduit works on.
struct CSyncPreference {
    DWORD m_Preference;   // 0 reset, 1 permanent, 2 this time only
    DWORD m_SyncType;     // eSyncTypes
    DWORD m_Reserved;
};

// Conduit registration (the handle names the conduit for the run).
LONG SyncRegisterConduit(CONDHANDLE& handle);
LONG SyncUnRegisterConduit(CONDHANDLE handle);

// Databases.
LONG SyncOpenDB(const char* name, int cardNumber, BYTE& handle, BYTE openMode = eDbRead | eDbWrite);
LONG SyncCreateDB(CDbCreateDB& create);
LONG SyncCloseDB(BYTE handle);
LONG SyncGetDBRecordCount(BYTE handle, WORD& count);
// Finds a database by type and creator (0 result: found). searchFlags 0x80 starts a new
// search; dbFlags 0x80 asks for the latest version only. found may be null.
LONG SyncFindDbByTypeCreator(BYTE searchFlags, BYTE dbFlags, DWORD type, DWORD creator, CDbList* found = nullptr);

// Records. The handle, buffer and buffer size come in the raw record.
LONG SyncReadNextModifiedRec(CRawRecordInfo& rec);
LONG SyncReadRecordByIndex(CRawRecordInfo& rec);
LONG SyncReadRecordById(CRawRecordInfo& rec);
LONG SyncWriteRec(CRawRecordInfo& rec);
LONG SyncDeleteRec(CRawRecordInfo& rec);
LONG SyncPurgeDeletedRecs(BYTE handle);
LONG SyncResetSyncFlags(BYTE handle);

// AppInfo block.
LONG SyncReadDBAppInfoBlock(BYTE handle, CDbGenInfo& info);
LONG SyncWriteDBAppInfoBlock(BYTE handle, CDbGenInfo& info);

// Byte order: the handheld is big-endian, the desktop little-endian.
WORD SyncHHToHostWord(WORD value);
DWORD SyncHHToHostDWord(DWORD value);
WORD SyncHostToHHWord(WORD value);
DWORD SyncHostToHHDWord(DWORD value);
