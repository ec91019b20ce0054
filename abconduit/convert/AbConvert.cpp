#include "abconduit/convert/AbConvert.h"

#include "abconduit/settings/AbSettings.h"
#include "state/PendingOperation.h"

AbConvert::AbConvert(CkdCategoryMgr* categories, CkdError* errors, AbSettings* settings)
    : BaseOLLinkConv(categories, errors, settings) {}

AbConvert::~AbConvert() = default;

DWORD AbConvert::ConvertToOutlook(GRecord*, COleDispatchDriver&, BOOL) {
    return kdAddPendingEntry(*m_pErrors, "AbConvert::ConvertToOutlook", "AbConvert", __LINE__);
}

DWORD AbConvert::ConvertFromOutlook(GRecord*, COleDispatchDriver&) {
    return kdAddPendingEntry(*m_pErrors, "AbConvert::ConvertFromOutlook", "AbConvert", __LINE__);
}
