// BaseOLLinkConv: the Outlook half of the record conversion; the record type's converter
// (AbConvert for contacts) turns a sync record into an Outlook item and back.
#pragma once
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

    virtual DWORD ConvertFromOutlook(GRecord* record, COleDispatchDriver& item);
    DWORD OleDateToTime(COleDateTime& date, LONG* time, BOOL dropSeconds, BOOL timeOnly);

    BOOL m_bScanning;
    BOOL m_bRecordChanged;
    CkdError* m_pErrors;
    CkdCategoryMgr* m_pCategoryMgr;
    BaseSettings* m_pSettings;
};
