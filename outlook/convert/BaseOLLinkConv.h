// BaseOLLinkConv: the Outlook half of the record conversion; the record type's converter
// (AbConvert for contacts) turns a sync record into an Outlook item and back. The base
// holds what one conversion shares with the engine and the services every converter
// needs: Outlook dates and Unix times, the handheld category of an item under the three
// category schemes, the note limit, typed user-defined fields, and the item's store and
// MAPI message. The conduit's state is reached through g_pConduit.
#pragma once
#include "outlook/mapi/CNamedPropList.h"
#include "outlook/mapi/CSPropValueList.h"
#include "platform/mfc/COleDateTime.h"
#include "platform/mfc/CString.h"
#include "platform/outlookom/OlWrappers.h"
#include "platform/win/wintypes.h"

class BaseSettings;
class CkdCategoryMgr;
class CkdError;
class GRecord;
class IMessage;
class IMsgStore;

// The module name of the converter base's error contexts.
constexpr const char* kdModuleBaseOLLinkConv = "BaseOLLinkConv";

// Outlook's value for no date (4501-01-01 00:00:00).
constexpr DATE kdNoDate = 949998.0;
// The Unix time that stands for no date (2031-12-31 23:59:59 UTC), and the first time read
// back as no date (2031-12-30 23:59:59 UTC).
constexpr LONG kdNoDateTime = 1956527999;
constexpr LONG kdNoDateTimeFrom = 1956441599;

// Outlook user-property types.
enum OlUserPropertyType : int {
    kdOlText = 1,
    kdOlNumber = 3,
    kdOlDateTime = 5,
    kdOlYesNo = 6,
    kdOlDuration = 7,
    kdOlKeywords = 11,
    kdOlPercent = 12,
    kdOlCurrency = 14,
    kdOlFormula = 18,
    kdOlCombination = 19,
};

class BaseOLLinkConv {
public:
    BaseOLLinkConv(CkdCategoryMgr* categories, CkdError* errors, BaseSettings* settings);
    BaseOLLinkConv(const BaseOLLinkConv&) = delete;
    BaseOLLinkConv& operator=(const BaseOLLinkConv&) = delete;

    // ---- virtual operations, in slot order
    virtual ~BaseOLLinkConv();
    // Writes the record into the item (a new item with newItem); 0 or a failure code.
    virtual DWORD ConvertToOutlook(GRecord* record, COleDispatchDriver& item, BOOL newItem) = 0;
    // Reads the item into the record; 0 or a failure code.
    virtual DWORD ConvertFromOutlook(GRecord* record, COleDispatchDriver& item) = 0;
    // Releases the item's own store; 0.
    virtual DWORD CloseStore();
    // Opens the store of the item (hex id) unless it is the conduit's current store;
    // 0, 0x4011 (the store cannot be opened) or 0x4007 (its entry id cannot be read).
    virtual DWORD OpenStore(const CString& storeId);

    // ---- dates
    // The local Unix time of date (with timeOnly on 1971-01-01; seconds dropped with
    // dropSeconds): 0, or 0x1015 / 0x1016 when the year was moved to 1970 / 2031, and then
    // date is rewritten to the time used. From the year 4501 on: the no-date time.
    DWORD OleDateToTime(COleDateTime& date, LONG* time, BOOL dropSeconds, BOOL timeOnly);
    // The local date of a Unix time with seconds 0; no date from kdNoDateTimeFrom on; a
    // time before 1970-01-01 06:00 UTC is raised to it. 0.
    static DWORD TimeToOleDate(const LONG* time, COleDateTime* date);
    // The date at midnight and the time of day on 1899-12-30.
    static void TimeToOleDateAndTime(const LONG* time, COleDateTime* date, COleDateTime* timeOfDay);

    // ---- categories
    // The record's CategoryIdx from the item (or the current link's category under the
    // subfolder scheme or for an extended link); 0 or the failure of GetItemHandheldCategory.
    DWORD SetRecordCategoryFromItem(GRecord* record, COleDispatchDriver& item);
    // The handheld category index of the item's category text; 0, 0x8028, 0x8029, 0x802A
    // (only while a category-scheme change is applied), 0x1039, or the failure of
    // FindCategoryLink. Throws the error collector after an object-model failure.
    DWORD GetItemHandheldCategory(COleDispatchDriver& item, LONG* index);
    // Writes the record's category into the item by the scheme; the category name used.
    // Throws the error collector after an object-model failure.
    CString SetItemCategoryFromRecord(GRecord* record, COleDispatchDriver& item);

    // ---- text and user-defined fields
    // Cuts text after its maximum-th character other than CR (warned with warn); TRUE
    // when it was cut.
    BOOL TruncateNote(CString& text, int maximum, BOOL warn);
    // Finds or adds the field (of type) in m_userProperties and writes value by the
    // field's own type; an empty value removes the field with removeWhenEmpty. TRUE.
    BOOL SetUserProperty(const CString& name, const CString& value, int type, BOOL removeWhenEmpty);
    void SetUserPropertyLong(const CString& name, LONG value, int type);
    // The field's value as text; FALSE (and empty) when the item has no such field.
    BOOL GetUserProperty(const CString& name, CString& value);
    BOOL GetUserPropertyLong(const CString& name, LONG* value);
    BOOL DeleteUserProperty(const CString& name);
    // A field's value as text: the first element of an array of strings, empty for an
    // empty or null value or one that does not convert, else the value converted to text.
    static CString VariantText(VARIANT& value);

    // ---- stores and messages
    // Opens and caches the store (hex id) unless it is cached; 0, 0x4011 or 0x4007.
    DWORD CacheStore(const CString& storeId);
    // The item's MAPI message through the cached store of its folder; null when the store
    // is not cached or an open fails. The caller releases it.
    static IMessage* OpenItemMessage(COleDispatchDriver& item, ULONG flags);
    // The item's Body. 0.
    static DWORD GetItemBody(COleDispatchDriver& item, CString& body);

    BOOL m_bScanning;
    UserProperties m_userProperties;
    BOOL m_bRecordChanged;
    CkdError* m_pErrors;
    IMsgStore* m_pItemStore;
    CString m_szCategoryProperty;
    CkdCategoryMgr* m_pCategoryMgr;
    CNamedPropList m_namedProps;
    CSPropValueList m_propValues;
    BOOL m_bItemChanged;
    BaseSettings* m_pSettings;

protected:
    // The category text of step 1 of GetItemHandheldCategory.
    CString ItemCategoryText(OlItemDriver& item);
    // The steps of GetItemHandheldCategory after the text is settled.
    DWORD CategoryOfText(OlItemDriver& item, CString& text, LONG* index);
    DWORD AddOutlookCategory(OlItemDriver& item, const CString& text, LONG* index);
    // Opens the store of id into *store (0x4011) and reads its PR_STORE_ENTRYID into the
    // cache (0x4007; the store stays open but is not cached).
    DWORD OpenAndCacheStore(const CString& storeId, IMsgStore** store);
};
