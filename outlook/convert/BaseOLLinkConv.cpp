#include "outlook/convert/BaseOLLinkConv.h"

BaseOLLinkConv::BaseOLLinkConv(CkdCategoryMgr* categories, CkdError* errors, BaseSettings* settings)
    : m_bScanning(FALSE), m_bRecordChanged(FALSE), m_pErrors(errors), m_pCategoryMgr(categories), m_pSettings(settings) {}

BaseOLLinkConv::~BaseOLLinkConv() = default;
