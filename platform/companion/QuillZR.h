// The companion library "QuillZR.dll" (QuillZR.so here): attaches to the running Outlook,
// answers for its version and profile, and drives the HotSync progress monitor. The conduit
// loads it by name at the start of every run and binds these 21 functions by name; the
// typedefs are the shapes it binds them to. Strings pass as CString references.
#pragma once
#include "platform/mfc/CString.h"
#include "platform/win/wintypes.h"

class IDispatch;
class CkdError;

extern "C" {

// Outlook's Application object, attached for this run; (IDispatch*)-1 when Outlook is not
// available. Fills noteEntryId with the EntryID of the hidden settings note (empty when
// there is none); failures may be added to errors.
IDispatch* GetOlApplication(CString& userName, CString& noteEntryId, CkdError& errors);
// The MAPI NameSpace of that Outlook.
IDispatch* GetOlNameSpace();
BOOL IsNewOutlookProfile();
BOOL IsOutlook98();
BOOL IsOutlook2000();
BOOL IsOutlook2002();
BOOL IsOutlook2003();
BOOL IsOutlookTooNew();
BOOL IsOutlookTooOld();
// TRUE once the user has been told that the installed Outlook is not supported.
BOOL OutlookTooNotified();
// Bound, never called by the conduit.
BOOL GetProfile(CString& profile);
BOOL CheckVersion();
void SetShowEosHelp(BOOL show);
// The progress monitor. flags: the conduit kind in the low byte, 0x100 start, 0x200 stop,
// 0x10000 the run failed, 0x20000 the run was skipped.
BOOL SyncStart(DWORD flags);
BOOL SyncStop(DWORD flags);
// The current item's text; reading is TRUE while an item is read from Outlook.
BOOL SetMonitor(CString& text, BOOL reading);
BOOL SetSteps(int steps);
BOOL StepDone();
BOOL SetProgressRange(int range);
BOOL SetProgress(int position);
// The monitor reports the run's errors from the file at path.
BOOL SetLogFile(CString& name, CString& path);

}  // extern "C"

using PFN_GetOlApplication = IDispatch* (*)(CString&, CString&, CkdError&);
using PFN_GetOlNameSpace = IDispatch* (*)();
using PFN_IsNewOutlookProfile = BOOL (*)();
using PFN_IsOutlook98 = BOOL (*)();
using PFN_IsOutlook2000 = BOOL (*)();
using PFN_IsOutlook2002 = BOOL (*)();
using PFN_IsOutlook2003 = BOOL (*)();
using PFN_IsOutlookTooNew = BOOL (*)();
using PFN_IsOutlookTooOld = BOOL (*)();
using PFN_OutlookTooNotified = BOOL (*)();
using PFN_GetProfile = BOOL (*)(CString&);
using PFN_CheckVersion = BOOL (*)();
using PFN_SetShowEosHelp = void (*)(BOOL);
using PFN_SyncStart = BOOL (*)(DWORD);
using PFN_SyncStop = BOOL (*)(DWORD);
using PFN_SetMonitor = BOOL (*)(CString&, BOOL);
using PFN_SetSteps = BOOL (*)(int);
using PFN_StepDone = BOOL (*)();
using PFN_SetProgressRange = BOOL (*)(int);
using PFN_SetProgress = BOOL (*)(int);
using PFN_SetLogFile = BOOL (*)(CString&, CString&);
