// Operations of the conduit whose work is not built yet. Each one reports itself (code
// 0x1022, message 3375, its name as the detail) and fails: those with a status result
// return 0x1022 after adding the entry, the others throw the entry, which the run turns
// into its result.
#include "engine/BaseConduit.h"
#include "state/PendingOperation.h"

#define KD_PENDING(name) return Pending(name, __LINE__)
#define KD_THROW_PENDING(name) kdThrowPending(name, kdModuleBaseConduit, __LINE__)

DWORD BaseConduit::ReadOutlookChanges() { KD_PENDING("BaseConduit::ReadOutlookChanges"); }
DWORD BaseConduit::AddRecordToOutlook(GRecord*) { KD_PENDING("BaseConduit::AddRecordToOutlook"); }
DWORD BaseConduit::AddRecordToFolder(GRecord*, COleDispatchDriver&, COleDispatchDriver&) {
    KD_PENDING("BaseConduit::AddRecordToFolder");
}
DWORD BaseConduit::AddRecordToBaseFolder(GRecord*) { KD_PENDING("BaseConduit::AddRecordToBaseFolder"); }
DWORD BaseConduit::DeleteRelatedOutlookItem(GRecord*) { KD_PENDING("BaseConduit::DeleteRelatedOutlookItem"); }
int BaseConduit::DeleteFolderItem(const CString&, const CTime&) {
    return static_cast<int>(Pending("BaseConduit::DeleteFolderItem", __LINE__));
}
DWORD BaseConduit::DeleteOutlookItem(const CString&, const CString&) { KD_PENDING("BaseConduit::DeleteOutlookItem"); }
DWORD BaseConduit::ArchiveRelatedOutlookItem(GRecord*) { KD_PENDING("BaseConduit::ArchiveRelatedOutlookItem"); }
DWORD BaseConduit::MoveOutlookItemToArchives(CString&, const CString&) {
    KD_PENDING("BaseConduit::MoveOutlookItemToArchives");
}
DWORD BaseConduit::UpdateHandheldRecord(GRecord*) { KD_PENDING("BaseConduit::UpdateHandheldRecord"); }
BOOL BaseConduit::HasRecordChanged(GRecord*) { KD_THROW_PENDING("BaseConduit::HasRecordChanged"); }
DWORD BaseConduit::FinalFolderPass() { KD_PENDING("BaseConduit::FinalFolderPass"); }
DWORD BaseConduit::ApplySettingChanges() { KD_PENDING("BaseConduit::ApplySettingChanges"); }
int BaseConduit::RenewFlaggedOutlookRecord(const CString&, const CTime&) {
    return static_cast<int>(Pending("BaseConduit::RenewFlaggedOutlookRecord", __LINE__));
}
int BaseConduit::AddOutlookItemToHandheld(const CString&, const CTime&) {
    return static_cast<int>(Pending("BaseConduit::AddOutlookItemToHandheld", __LINE__));
}
int BaseConduit::CollectOutlookItem(const CString&, const CTime&) {
    return static_cast<int>(Pending("BaseConduit::CollectOutlookItem", __LINE__));
}
int BaseConduit::CopyOutlookItemToHandheld(const CString&, const CTime&) {
    return static_cast<int>(Pending("BaseConduit::CopyOutlookItemToHandheld", __LINE__));
}
DWORD BaseConduit::LoadSettings() { KD_PENDING("BaseConduit::LoadSettings"); }
DWORD BaseConduit::SaveSettings(BOOL) { KD_PENDING("BaseConduit::SaveSettings"); }

int BaseConduit::SwitchFolderMode() { return static_cast<int>(Pending("BaseConduit::SwitchFolderMode", __LINE__)); }
BOOL BaseConduit::ValidateSubfolders() {
    Pending("BaseConduit::ValidateSubfolders", __LINE__);
    return FALSE;
}
int BaseConduit::ResolveCategoryChanges() {
    return static_cast<int>(Pending("BaseConduit::ResolveCategoryChanges", __LINE__));
}
int BaseConduit::DeleteLinkFolder(CategoryLink*) {
    return static_cast<int>(Pending("BaseConduit::DeleteLinkFolder", __LINE__));
}
DWORD BaseConduit::OpenConflictsFolder() { KD_PENDING("BaseConduit::OpenConflictsFolder"); }
DWORD BaseConduit::OpenArchivesFolder() { KD_PENDING("BaseConduit::OpenArchivesFolder"); }
DWORD BaseConduit::UpdateSync() { KD_PENDING("BaseConduit::UpdateSync"); }
