// Operations of the conduit whose work is not built yet. Each one reports itself (code
// 0x1022, message 3375, its name as the detail) and fails: those with a status result
// return 0x1022 after adding the entry, the others throw the entry, which the run turns
// into its result.
#include "engine/BaseConduit.h"
#include "state/PendingOperation.h"

#define KD_PENDING(name) return Pending(name, __LINE__)
#define KD_THROW_PENDING(name) kdThrowPending(name, kdModuleBaseConduit, __LINE__)

DWORD BaseConduit::ConnectOutlook() { KD_PENDING("BaseConduit::ConnectOutlook"); }
DWORD BaseConduit::GetOutlookItem(const CString&, const CString&, COleDispatchDriver&) {
    KD_PENDING("BaseConduit::GetOutlookItem");
}
BOOL BaseConduit::RecordsEqual(GRecord*, GRecord*) { KD_THROW_PENDING("BaseConduit::RecordsEqual"); }
BOOL BaseConduit::MatchRecords(GRecord*, GRecord*, BOOL) { KD_THROW_PENDING("BaseConduit::MatchRecords"); }
DWORD BaseConduit::OutlookOverwritesHandheld() { KD_PENDING("BaseConduit::OutlookOverwritesHandheld"); }
DWORD BaseConduit::ApplySettingChanges() { KD_PENDING("BaseConduit::ApplySettingChanges"); }
BOOL BaseConduit::IsUpdateSyncNeeded() { KD_THROW_PENDING("BaseConduit::IsUpdateSyncNeeded"); }
void BaseConduit::AdoptNewSettings() { KD_THROW_PENDING("BaseConduit::AdoptNewSettings"); }
void BaseConduit::SaveSyncSettings(CString) { KD_THROW_PENDING("BaseConduit::SaveSyncSettings"); }
int BaseConduit::OpenLinkFolder() { return static_cast<int>(Pending("BaseConduit::OpenLinkFolder", __LINE__)); }
DWORD BaseConduit::LoadSettings() { KD_PENDING("BaseConduit::LoadSettings"); }
DWORD BaseConduit::SaveSettings(BOOL) { KD_PENDING("BaseConduit::SaveSettings"); }

BOOL BaseConduit::MapiLogon() {
    Pending("BaseConduit::MapiLogon", __LINE__);
    return FALSE;
}
DWORD BaseConduit::LoadRelationships() { KD_PENDING("BaseConduit::LoadRelationships"); }
DWORD BaseConduit::SaveRelationships() { KD_PENDING("BaseConduit::SaveRelationships"); }
DWORD BaseConduit::LoadRecordLinks() { KD_PENDING("BaseConduit::LoadRecordLinks"); }
DWORD BaseConduit::SaveRecordLinks() { KD_PENDING("BaseConduit::SaveRecordLinks"); }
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
DWORD BaseConduit::RecoverySync() { KD_PENDING("BaseConduit::RecoverySync"); }
DWORD BaseConduit::UpdateSync() { KD_PENDING("BaseConduit::UpdateSync"); }
DWORD BaseConduit::FastSync() { KD_PENDING("BaseConduit::FastSync"); }
DWORD BaseConduit::SlowSync() { KD_PENDING("BaseConduit::SlowSync"); }
DWORD BaseConduit::HandheldOverwritesOutlook() { KD_PENDING("BaseConduit::HandheldOverwritesOutlook"); }
DWORD BaseConduit::RunOneShotOperation(DWORD, const CString&) { KD_PENDING("BaseConduit::RunOneShotOperation"); }
DWORD BaseConduit::RestorePrivateRecords(BOOL) { KD_PENDING("BaseConduit::RestorePrivateRecords"); }
BOOL BaseConduit::IsPrivateBackupDue() { KD_THROW_PENDING("BaseConduit::IsPrivateBackupDue"); }
void BaseConduit::SaveDeletedBackup() { KD_THROW_PENDING("BaseConduit::SaveDeletedBackup"); }

// Operations of the Outlook access and the Outlook categories that the item operations and
// the Outlook passes call.
DWORD BaseConduit::CheckFolderOffline(COleDispatchDriver&) { KD_PENDING("BaseConduit::CheckFolderOffline"); }
HRESULT BaseConduit::ClearFolderContainerClass(const CString&, const CString&) {
    return static_cast<HRESULT>(Pending("BaseConduit::ClearFolderContainerClass", __LINE__));
}
int BaseConduit::ScanFolderItems(FolderItemCallback) {
    return static_cast<int>(Pending("BaseConduit::ScanFolderItems", __LINE__));
}
int BaseConduit::FindCategoryLink(int, CategoryLink**) {
    return static_cast<int>(Pending("BaseConduit::FindCategoryLink", __LINE__));
}
int BaseConduit::ChooseCategoryScheme() {
    return static_cast<int>(Pending("BaseConduit::ChooseCategoryScheme", __LINE__));
}
