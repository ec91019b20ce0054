#include "outlook/convert/BaseOLLinkConv.h"

#include "framework/error/CkdError.h"

BaseOLLinkConv::BaseOLLinkConv(CkdCategoryMgr* categories, CkdError* errors, BaseSettings* settings)
    : m_bScanning(FALSE), m_bRecordChanged(FALSE), m_pErrors(errors), m_pCategoryMgr(categories), m_pSettings(settings) {}

BaseOLLinkConv::~BaseOLLinkConv() = default;

DWORD BaseOLLinkConv::OleDateToTime(COleDateTime&, std::time_t*, BOOL, BOOL) {
    m_pErrors->Add(0x1022, 3375u, CString("BaseOLLinkConv::OleDateToTime"), kdStatusError, "BaseOLLinkConv", __LINE__);
    return 0x1022;
}
