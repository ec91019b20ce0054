// The seven entry points of the conduit library, as the HotSync Manager calls them
// (exported by name with C linkage), and the configuration structures they take.
#pragma once
#include "platform/palm/SyncMgr.h"
#include "platform/win/wintypes.h"

// Error numbers of the configuration entry points.
constexpr LONG CONDERR_BAD_INFO_TYPE = 4208;
constexpr LONG CONDERR_NO_OUTPUT = 4209;
constexpr LONG CONDERR_BAD_OUTPUT_SIZE = 4211;
constexpr LONG CONDERR_NO_INPUT = 4212;
constexpr LONG CONDERR_BAD_REQUEST = 4213;
constexpr LONG CONDERR_NO_NAME = 4214;
constexpr LONG CONDERR_NO_SIZE = 4215;
constexpr LONG CONDERR_NO_BLOCK_SIZE = 4216;
constexpr LONG CONDERR_BAD_CONFIG_TYPE = 4217;
constexpr LONG CONDERR_BAD_BLOCK_SIZE = 4218;
constexpr LONG CONDERR_BAD_BLOCK_VERSION = 4219;

// Information types of GetConduitInfo.
constexpr LONG eConduitName = 0;
constexpr LONG eMfcVersion = 1;
constexpr LONG eDefaultAction = 2;
constexpr LONG eIsBaseProductUser = 4;
constexpr LONG eIsBaseProductUser2 = 6;

#pragma pack(push, 1)
// The request of GetConduitInfo for the name (80 bytes).
struct ConduitInfoRequest {
    DWORD m_dwVersion;  // 1
    DWORD m_dwSize;     // 80
    DWORD m_dwValue8;
    DWORD m_dwValue12;
    char m_szUser[64];
};
// The block of CfgConduit (352 bytes).
struct ConduitConfigBlock {
    DWORD m_dwVersion;  // 1
    DWORD m_dwReserved4;
    DWORD m_dwValue8;
    DWORD m_dwValue12;
    char m_szUser[324];
    DWORD m_dwSyncType;         // 340: the current sync type
    DWORD m_dwNewSyncType;      // 344: the chosen sync type (written)
    DWORD m_dwSyncPreference;   // 348: 1 permanent, 2 this time only (written)
};
#pragma pack(pop)
static_assert(sizeof(ConduitInfoRequest) == 80);
static_assert(sizeof(ConduitConfigBlock) == 352);

extern "C" {
using PFN_ConfigureConduit = LONG (*)(CSyncPreference& preference);
using PFN_GetConduitName = LONG (*)(char* buffer, WORD length);
using PFN_GetConduitVersion = DWORD (*)();
using PFN_OpenConduit = LONG (*)(PROGRESSFN progress, CSyncProperties& properties);
using PFN_SetProperties = LONG (*)(void* unused);
using PFN_CfgConduit = LONG (*)(LONG configType, void* block, DWORD* blockSize);
using PFN_GetConduitInfo = LONG (*)(LONG infoType, void* input, void* output, DWORD* outputSize);
}
