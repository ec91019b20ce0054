// Interim bodies of operations the drivers call that are built elsewhere.
#include "engine/BaseConduit.h"
#include "outlook/convert/BaseOLLinkConv.h"
#include "platform/mfc/COleDateTime.h"
#include "state/BaseSettings.h"
#include "state/PendingOperation.h"

DWORD BaseConduit::UpdateOutlookItem(GRecord*) { return Pending("BaseConduit::UpdateOutlookItem", __LINE__); }
DWORD BaseConduit::AddRecordToConflicts(GRecord*) { return Pending("BaseConduit::AddRecordToConflicts", __LINE__); }
DWORD BaseConduit::AddRecordToArchives(GRecord*) { return Pending("BaseConduit::AddRecordToArchives", __LINE__); }
DWORD BaseConduit::CopyItemToConflicts(const CString&) { return Pending("BaseConduit::CopyItemToConflicts", __LINE__); }
DWORD BaseOLLinkConv::ConvertFromOutlook(GRecord*, COleDispatchDriver&) { return 0x1022; }
DWORD BaseOLLinkConv::OleDateToTime(COleDateTime&, LONG*, BOOL, BOOL) { return 0x1022; }
DWORD BaseConduit::ApplyLinkActionToItem(const CString&, GIterator*, GIterator*) {
    return Pending("BaseConduit::ApplyLinkActionToItem", __LINE__);
}
DWORD BaseConduit::RewriteFlaggedRecords() { return Pending("BaseConduit::RewriteFlaggedRecords", __LINE__); }
