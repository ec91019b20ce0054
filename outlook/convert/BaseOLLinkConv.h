// BaseOLLinkConv: the Outlook half of the record conversion; the record type's converter
// (AbConvert for contacts) turns a sync record into an Outlook item and back.
#pragma once
#include "platform/mfc/COleDispatchDriver.h"
#include "platform/mfc/CString.h"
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

    // Writes the record's handheld category into the item under the category scheme; the name used.
    CString SetItemCategoryFromRecord(GRecord* record, COleDispatchDriver& item);
    virtual DWORD ConvertFromOutlook(GRecord* record, COleDispatchDriver& item);
    DWORD OleDateToTime(COleDateTime& date, LONG* time, BOOL dropSeconds, BOOL timeOnly);

    BOOL m_bScanning;
    COleDispatchDriver m_userProperties;
    BOOL m_bRecordChanged;
    CkdError* m_pErrors;
    CkdCategoryMgr* m_pCategoryMgr;
    BaseSettings* m_pSettings;
};
