// BaseOLLinkConv: the Outlook half of the record conversion; the record type's converter
// (AbConvert for contacts) turns a sync record into an Outlook item and back.
#pragma once
#include <ctime>

#include "platform/win/wintypes.h"

class BaseSettings;
class COleDateTime;
class COleDispatchDriver;
class GRecord;
class CkdCategoryMgr;
class CkdError;

class BaseOLLinkConv {
public:
    BaseOLLinkConv(CkdCategoryMgr* categories, CkdError* errors, BaseSettings* settings);
    virtual ~BaseOLLinkConv();
    BaseOLLinkConv(const BaseOLLinkConv&) = delete;
    BaseOLLinkConv& operator=(const BaseOLLinkConv&) = delete;

    virtual DWORD ConvertToOutlook(GRecord* record, COleDispatchDriver& item, BOOL newItem) = 0;
    virtual DWORD ConvertFromOutlook(GRecord* record, COleDispatchDriver& item) = 0;
    // 0, 4117 (year moved up to 1970) or 4118 (moved down to 2031).
    DWORD OleDateToTime(COleDateTime& date, std::time_t* time, BOOL dropSeconds, BOOL timeOnly);

    BOOL m_bScanning;
    BOOL m_bRecordChanged;
    CkdError* m_pErrors;
    CkdCategoryMgr* m_pCategoryMgr;
    BaseSettings* m_pSettings;
};
