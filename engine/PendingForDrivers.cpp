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
int BaseConduit::GetCategoryIndexOfRecord(DWORD, LONG*) {
    return static_cast<int>(Pending("BaseConduit::GetCategoryIndexOfRecord", __LINE__));
}
DWORD BaseConduit::ApplyLinkActionToItem(const CString&, GIterator*, GIterator*) {
    return Pending("BaseConduit::ApplyLinkActionToItem", __LINE__);
}
int BaseConduit::ChooseCategoryScheme() { return static_cast<int>(Pending("BaseConduit::ChooseCategoryScheme", __LINE__)); }
DWORD BaseConduit::RewriteFlaggedRecords() { return Pending("BaseConduit::RewriteFlaggedRecords", __LINE__); }
