// The conduit's own result codes: small numbers that its operations return and put in
// error entries. MAPI, object-model and adaptor results keep their HRESULT form; the MAPI
// context numbers (0x40xx, 0x80xx) are the contexts passed to ReportMapiError.
#pragma once
#include "platform/win/wintypes.h"

constexpr DWORD kdResultPrivateTable = 0x1004;       // the "Privates" table could not be made
constexpr DWORD kdResultMemory = 0x100A;             // a working object could not be allocated
constexpr DWORD kdResultSortFailed = 0x100B;         // a table could not be sorted
constexpr DWORD kdResultAppInfoBuffer = 0x100C;      // the AppInfo buffer could not be allocated
constexpr DWORD kdResultAppInfoWrite = 0x100D;       // the AppInfo block could not be written
constexpr DWORD kdResultAppInfoRead = 0x100E;        // the AppInfo block could not be read
constexpr DWORD kdResultRecordToHandheld = 0x100F;   // a record could not be converted for the handheld
constexpr DWORD kdResultOutlookUnavailable = 0x1012; // Outlook is not available
constexpr DWORD kdResultOutlookOperation = 0x1013;   // an Outlook folder or item operation failed
constexpr DWORD kdResultItemOpen = 0x1014;           // an Outlook item could not be opened
constexpr DWORD kdResultDateTo1970 = 0x1015;         // a date was moved to 1970 (the record is kept)
constexpr DWORD kdResultDateTo2031 = 0x1016;         // a date was moved to 2031 (the record is kept)
constexpr DWORD kdResultOverwriteDeclined = 0x1017;  // the user declined to overwrite Outlook
constexpr DWORD kdResultCompanion = 0x101A;          // the companion library or one of its functions
constexpr DWORD kdResultMapiCall = 0x101D;           // a MAPI call of the logon or folder scan failed
constexpr DWORD kdResultSaveFailed = 0x1020;         // an archive could not be saved
constexpr DWORD kdResultLoadFailed = 0x1021;         // an archive could not be loaded
constexpr DWORD kdResultUnexpected = 0x1022;         // an unexpected exception
constexpr DWORD kdResultNoNote = 0x1023;             // there is no settings note
constexpr DWORD kdResultCancelled = 0x1024;          // cancelled by the user
constexpr DWORD kdResultItemDelete = 0x1027;         // an Outlook item could not be deleted
constexpr DWORD kdResultItemUnreadable = 0x1028;     // an Outlook item could not be read
constexpr DWORD kdResultCategory = 0x1029;           // a category error (4137)
constexpr DWORD kdResultSubfolderName = 0x102A;      // a subfolder name is not allowed
constexpr DWORD kdResultSubfolderLink = 0x102B;      // a subfolder link is not allowed
constexpr DWORD kdResultCategoryChange = 0x102C;     // a category change that cannot be resolved (4140)
constexpr DWORD kdResultNoRootLink = 0x102D;         // the root link is missing
constexpr DWORD kdResultFolderWalk = 0x1031;         // the name space's folders cannot be walked
constexpr DWORD kdResultProfileDeclined = 0x1032;    // the user declined a changed Outlook profile
constexpr DWORD kdResultFileMissing = 0x1033;        // a state file does not exist
constexpr DWORD kdResultStateWrite = 0x1034;         // a state file could not be written
constexpr DWORD kdResultOtherPcDeclined = 0x1035;    // the user refused to synchronise at another PC
constexpr DWORD kdResultLinkOverwrite = 0x1036;      // a category link contradicts an overwrite
constexpr DWORD kdResultFolderOffline = 0x1038;      // a folder is not available offline (4152)
constexpr DWORD kdResultWorkingObject = 0x1039;      // a working table, iterator or record (4153)
constexpr DWORD kdResultTempFolder = 0x103B;         // the temporary folder for a picture
constexpr DWORD kdResultPicture = 0x103C;            // the picture step failed
constexpr DWORD kdResultRecordDropped = 0x103D;      // the record left the handheld and is dropped

// Codes of the run that stand beside the MAPI contexts.
constexpr DWORD kdResultOutlookCom = 0x8001;      // an Outlook COM error (message 3360)
constexpr DWORD kdResultOutlookVersion = 0x802C;  // the installed Outlook version is not supported
constexpr DWORD kdResultUserPropertiesFetch = 0x8025;    // an item's user properties could not be fetched
constexpr DWORD kdResultUserPropertiesRelease = 0x8026;  // an item's user properties could not be released

// The framework's own: an unexpected exception (message 3375) and the allocation failure of
// a working object (message 3404).
constexpr DWORD kdResultFrameworkException = 0xA0000D2F;
constexpr DWORD kdResultAllocation = 0xB0000D4C;

// The relationships and settings kept in files and in the settings note.
constexpr DWORD kdResultCategorySetSave = 0x101E;  // the category set could not be written
constexpr DWORD kdResultCategorySetLoad = 0x101F;  // the category set could not be read
constexpr DWORD kdResultNoNoteStream = 0x4007;     // the settings note has no such stream
constexpr DWORD kdContextNoteParent = 0x4007;      // MAPI context: the note's parent entry id
constexpr DWORD kdContextNoteOpen = 0x400B;        // MAPI context: the settings note
