#include "abconduit/convert/AbConvert.h"

#include "abconduit/settings/AbSettings.h"

AbConvert::AbConvert(CkdCategoryMgr* categories, CkdError* errors, AbSettings* settings)
    : BaseOLLinkConv(categories, errors, settings) {}

AbConvert::~AbConvert() = default;
