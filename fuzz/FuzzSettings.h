// Every typed reader of the settings store, as the run calls them after a load.
#pragma once
#include "abconduit/settings/AbSettings.h"
#include "platform/mfc/COleDateTime.h"

namespace fuzz {

// The values are thrown away: what counts is that each getter parses what the load left in the
// store. Only GetUpdateSync depends on syncType.
inline void ReadEverySetting(AbSettings& s, int syncType) {
    // Ten variables, since GetGalOptions fills ten; the getters before it reuse the first two, so
    // a value lasts only until the next call that writes to it.
    int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0, i = 0, j = 0;
    s.GetCategoryScheme(&a);
    s.IsCategorySchemeChangePending();
    s.GetPendingCategoryScheme(&a, &b);
    s.GetFilter(&a, &b);
    s.IsFilterPrivateChangePending();
    s.GetPendingFilter(&a, &b);
    s.GetSyncPeriod(&a);
    s.GetEnableMonitor(&a);
    COleDateTime when;
    s.GetLastSyncTime(when);
    s.GetLastBackupDate(when);
    CString text;
    s.GetFormClass(text);
    s.GetUpdateSync(syncType, &a);
    s.GetConflictResolution(&a);
    s.GetUIPageIndex(&a);
    s.GetMultiPcSyncer(&a);
    s.GetLastSyncedPcId(&a);
    s.GetFileAs(&a);
    // The getters receive bare arrays, so each must have the full count of entries for its kind.
    BYTE priority[kdPhonePriorityCount];
    s.GetPhonePriority(priority, FALSE);
    s.GetEnableJournal(&a);
    s.GetUseEmailAddress(&a);
    CString property[kdCustomFieldCount];
    BOOL udf[kdCustomFieldCount] = {}, oneWay[kdCustomFieldCount] = {};
    s.GetCustomMap(property, udf, oneWay);
    s.GetCustomMapPath(text);
    s.GetAddressMode(&a);
    s.GetNewAddressMode(&a);
    s.IsAddressModeChanged();
    s.GetGalOptions(&a, &b, &c, &d, &e, &f, &g, &h, &i, &j);
}

}  // namespace fuzz
