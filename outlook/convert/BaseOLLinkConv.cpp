// The services of the converter base: dates, categories, the note limit, user-defined
// fields, and the item's store and MAPI message.
#include "outlook/convert/BaseOLLinkConv.h"

#include <cstdlib>
#include <cstring>

#include "abconduit/model/GContactsTable.h"
#include "engine/BaseConduit.h"
#include "framework/category/CkdCategoryMgr.h"
#include "framework/error/CaughtException.h"
#include "framework/error/ResultCodes.h"
#include "framework/gmodel/GRecord.h"
#include "framework/message/LoadMessage.h"
#include "framework/table/GIterator.h"
#include "outlook/mapi/CMsgStoreCache.h"
#include "outlook/mapi/MapiUtils.h"
#include "platform/mapi/mapix.h"
#include "platform/mfc/CException.h"
#include "platform/mfc/COleCurrency.h"
#include "platform/mfc/COleVariant.h"
#include "platform/win/system.h"
#include "platform/win/systime.h"
#include "resources/ConduitStrings.h"
#include "state/CategoryLinks.h"

namespace {

constexpr const char* kModule = kdModuleBaseOLLinkConv;
constexpr int kMaxCategoryName = 15;
constexpr LONG kEarliestTime = 21600;  // 1970-01-01 06:00 UTC

// Automation takes this error value as an optional argument that was left out.
COleVariant Missing() { return COleVariant(static_cast<LONG>(DISP_E_PARAMNOTFOUND), VT_ERROR); }

// The list separator of the user's locale, read once per process ("," when none).
const CString& ListSeparator() {
    static CString separator;
    static bool read = false;
    if (!read) {
        char text[4] = {};
        // The buffer holds three characters and the end mark. If the separator does not fit, the
        // call returns 0 and the comma is used.
        if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SLIST, text, sizeof text) > 0) separator = text;
        if (separator.IsEmpty()) separator = ",";
        read = true;
    }
    return separator;
}

LONG MakeLocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    // The tm structure counts years from 1900 and months from 0, so 5 March 2024 becomes 124, 2
    // and 5.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // With -1 the C runtime works out for itself whether daylight saving time applies on that
    // date.
    tm.tm_isdst = -1;
    return static_cast<LONG>(PlatformCrtMakeTime(&tm));
}

// The user property of that name (one reference for the caller), null when there is none;
// an exception in the lookup counts as none.
LPDISPATCH FindUserProperty(UserProperties& properties, const CString& name) {
    try {
        return properties.Find(name, Missing());
    } catch (CException* e) {
        // MFC exceptions caught by pointer have to be released through Delete, or they leak.
        e->Delete();
    } catch (...) {
    }
    return nullptr;
}

}  // namespace

// The category manager, error list and settings are borrowed and must outlive the converter; the
// destructor releases nothing but the item's store.
BaseOLLinkConv::BaseOLLinkConv(CkdCategoryMgr* categories, CkdError* errors, BaseSettings* settings)
    : m_bScanning(FALSE),
      m_bRecordChanged(FALSE),
      m_pErrors(errors),
      m_pItemStore(nullptr),
      m_szCategoryProperty(LoadMessage(IDS_PALMPILOT_CATEGORY)),
      m_pCategoryMgr(categories),
      m_bItemChanged(FALSE),
      m_pSettings(settings) {}

BaseOLLinkConv::~BaseOLLinkConv() { CloseStore(); }

// ---- dates

DWORD BaseOLLinkConv::OleDateToTime(COleDateTime& date, LONG* time, BOOL dropSeconds, BOOL timeOnly) {
    // Years outside 1970 to 2031 are moved to the nearer limit and the result code says so: 10 May
    // 1965 becomes 10 May 1970 with kdResultDateTo1970, and a date in 2040 moves to 2031 with
    // kdResultDateTo2031. With timeOnly the date part is ignored and 1 January 1971 stands in for
    // it.
    DWORD result = 0;
    int year = 1971, month = 1, day = 1;
    if (!timeOnly) {
        // An invalid date and one from kdNoDate upwards both mean "no date", which is a normal
        // result and not an error.
        if (date.GetStatus() != COleDateTime::valid || static_cast<DATE>(date) >= kdNoDate) {
            *time = kdNoDateTime;
            return 0;
        }
        year = date.GetYear();
        month = date.GetMonth();
        day = date.GetDay();
        if (year < 1970) {
            year = 1970;
            result = kdResultDateTo1970;
        } else if (year > 2031) {
            year = 2031;
            result = kdResultDateTo2031;
        }
    }
    // An invalid date gets this far only with timeOnly, and then gives midnight.
    const int hour = date.GetStatus() == COleDateTime::valid ? date.GetHour() : 0;
    const int minute = date.GetStatus() == COleDateTime::valid ? date.GetMinute() : 0;
    const int second = dropSeconds || date.GetStatus() != COleDateTime::valid ? 0 : date.GetSecond();
    LONG t = MakeLocalTime(year, month, day, hour, minute, second);
    // A year within the limits can still fail to convert: local midnight of 1 January 1970 lies
    // before the epoch east of Greenwich. The second try moves to a year well inside the range,
    // 1971 at the lower end and 2030 otherwise.
    if (t == -1) {
        if (year != 1970) {
            year = 2030;
            result = kdResultDateTo2031;
        } else {
            year = 1971;
            result = kdResultDateTo1970;
        }
        t = MakeLocalTime(year, month, day, hour, minute, second);
    }
    *time = t;
    // The caller's date is changed to the one actually stored, so both sides agree after an
    // adjustment. Its seconds become 0, as TimeToOleDate drops them.
    if (result != 0) TimeToOleDate(time, &date);
    return result;
}

// The return value is 0 on each path; a time that cannot be converted shows in the status of the
// date instead.
DWORD BaseOLLinkConv::TimeToOleDate(const LONG* time, COleDateTime* date) {
    if (*time >= kdNoDateTimeFrom) {
        *date = COleDateTime(kdNoDate);
        return 0;
    }
    // A time of 0 is raised to 21600. Six hours past the epoch still falls on 1 January 1970 in
    // zones up to six hours behind UTC, where 0 itself would land in 1969.
    const LONG t = *time < kEarliestTime ? kEarliestTime : *time;
    std::tm tm{};
    if (!PlatformLocalTime(t, &tm)) {
        date->SetStatus(COleDateTime::invalid);
        return 0;
    }
    date->SetStatus(COleDateTime::valid);
    date->SetDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, 0);
    return 0;
}

// Splits one time into a date at midnight and a separate time of day. "No date" gives kdNoDate
// together with a valid time of 00:00:00, so the second value can be used in either case.
void BaseOLLinkConv::TimeToOleDateAndTime(const LONG* time, COleDateTime* date, COleDateTime* timeOfDay) {
    if (*time >= kdNoDateTimeFrom) {
        *date = COleDateTime(kdNoDate);
        timeOfDay->SetStatus(COleDateTime::valid);
        timeOfDay->SetTime(0, 0, 0);
        return;
    }
    COleDateTime whole;
    TimeToOleDate(time, &whole);
    date->SetStatus(COleDateTime::valid);
    date->SetDate(whole.GetYear(), whole.GetMonth(), whole.GetDay());
    timeOfDay->SetStatus(COleDateTime::valid);
    timeOfDay->SetTime(whole.GetHour(), whole.GetMinute(), whole.GetSecond());
}

// ---- categories

DWORD BaseOLLinkConv::SetRecordCategoryFromItem(GRecord* record, COleDispatchDriver& item) {
    BaseConduit* c = g_pConduit;
    CategoryLink* link = c->m_pCurrentLink;
    // With subfolders or an extended link, the link being synchronized decides the category and
    // the item's own text is not read. Without a link the record goes to index 0.
    if (c->m_nCategoryScheme == 2 || (link && link->m_nKind == kdLinkExtended)) {
        record->SetCategoryIdx(link ? static_cast<LONG>(link->m_nCategoryIndex) : 0);
        return 0;
    }
    LONG index = 0;
    const DWORD result = GetItemHandheldCategory(item, &index);
    // These three codes report a category that was cut, reduced to one or moved to Unfiled. The
    // index is still usable, so it is stored and the code is passed on to the caller.
    if (result != 0 && result != 0x8028 && result != 0x8029 && result != 0x802A) {
        m_pErrors->AddContext(kModule, __LINE__);
        return result;
    }
    record->SetCategoryIdx(index);
    return result;
}

// Reading the text can change the item: after a change of scheme the conduit's own property is
// deleted. The property calls work on m_userProperties, not on the item argument, so that member
// must already belong to this item.
CString BaseOLLinkConv::ItemCategoryText(OlItemDriver& item) {
    BaseConduit* c = g_pConduit;
    _ContactItem contact(item.m_lpDispatch, FALSE);
    if (c->m_bCategorySchemeChanged && (c->m_bRecoveryNeeded || c->m_bUpdateNeeded)) {
        DeleteUserProperty(m_szCategoryProperty);
        m_bItemChanged = TRUE;
        // The old property is gone at this point, so the text comes either from Outlook's
        // Categories field or is empty, which files the item under Unfiled.
        return c->m_bCatUpdateFromOL ? contact.GetCategories() : CString();
    }
    if (c->m_nCategoryScheme == 1) return contact.GetCategories();
    CString text;
    GetUserProperty(m_szCategoryProperty, text);
    return text;
}

DWORD BaseOLLinkConv::GetItemHandheldCategory(COleDispatchDriver& item, LONG* index) {
    *index = 0;
    OlItemDriver it(item.m_lpDispatch, FALSE);
    try {
        CString text = ItemCategoryText(it);
        return CategoryOfText(it, text, index);
    } catch (CException*) {
        kdAddCaughtException(*m_pErrors, kdResultItemOpen, IDS_OUTLOOK_COM_ERROR, kModule, __LINE__);
        // What is thrown is the converter's shared error list, not a new exception object, so
        // callers have to catch that pointer type.
        throw m_pErrors;
    }
}

// Reduces the text to one name of at most 15 characters, finds or adds that category and gives
// back its index. The text is changed in place. Longer lists and names are reported through the
// result only after a change of scheme; a later code replaces an earlier one.
DWORD BaseOLLinkConv::CategoryOfText(OlItemDriver& item, CString& text, LONG* index) {
    BaseConduit* c = g_pConduit;
    DWORD result = 0;
    if (text.IsEmpty()) return 0;
    // Only the first of several categories is kept: with a comma as separator, "Work, Home"
    // becomes "Work".
    const int cut = text.Find(ListSeparator());
    if (cut >= 0) {
        text = text.Left(cut);
        if (c->m_bCategorySchemeChanged) {
            result = 0x8029;
            c->LogItemInSeveralCategories(item);
        }
    }
    text.TrimRight();
    if (text.GetLength() > kMaxCategoryName) {
        if (c->m_bCategorySchemeChanged) {
            result = 0x802A;
            c->LogOutlookCategoryTooLong(text);
        } else {
            c->LogCategoryNameTruncated(text);
        }
        // "Business contacts" has 17 characters and becomes "Business contac". The search below
        // uses this shortened name, which is also how a category added from it is stored.
        text = text.Left(kMaxCategoryName);
    }
    // Text can become empty here, for example when it starts with the separator. The item then
    // stays at index 0.
    if (text.IsEmpty()) return result;

    BOOL found = FALSE;
    CkdCategory* category = nullptr;
    for (int r = m_pCategoryMgr->GetFirst(category); r == 0 && category; r = m_pCategoryMgr->GetNext(category)) {
        // Case is ignored, so "work" on an item finds the handheld's "Work" and no second category
        // is added.
        if (category->m_szName.CompareNoCase(text) == 0) {
            found = TRUE;
            break;
        }
    }
    if (found) {
        *index = category->m_nIndex;
        CategoryLink* current = c->m_pCurrentLink;
        // While the link with category id 0 is scanned, an item may carry a category that has a
        // link of its own. Its entry id is noted as modified, unless that link is deleted or is
        // the current one.
        if (m_bScanning && current && current->m_nCategoryId == 0) {
            CategoryLink* own = nullptr;
            const DWORD hr = c->FindCategoryLink(static_cast<int>(*index), &own);
            if (hr != 0) {
                m_pErrors->AddContext(kModule, __LINE__);
                return hr;
            }
            if (own && own->m_nCategoryIndex != current->m_nCategoryIndex && own->m_nState != kdLinkDeleted)
                c->m_modifiedEntryIds.AddTail(item.GetEntryID());
        }
    } else if (m_pCategoryMgr->GetCount() < CkdCategoryMgr::kMaxCategories) {
        const DWORD added = AddOutlookCategory(item, text, index);
        if (added != 0) return added;
    } else {
        if (c->m_bCategorySchemeChanged) {
            result = 0x8028;
            c->LogTooManyOutlookCategories();
        } else {
            c->LogCategoryMovedToUnfiled(text);
        }
        *index = 0;
        text.Empty();
        if (c->m_nCategoryScheme == 1) _ContactItem(item.m_lpDispatch, FALSE).SetCategories("");
        else DeleteUserProperty(m_szCategoryProperty);
        m_bItemChanged = TRUE;
        return result;
    }
    // After a change to scheme 0 the item gets the conduit's property with the name as it was cut
    // above, so the next read finds the same category.
    if (c->m_bCategorySchemeChanged && c->m_nCategoryScheme == 0) {
        SetUserProperty(m_szCategoryProperty, text, kdOlText, TRUE);
        m_bItemChanged = TRUE;
    }
    return result;
}

// Adds the name as a new category. If it is the previous name of a category renamed on the
// handheld, the item's relation is dropped too, so that the handheld's record can bring the new
// name over.
DWORD BaseOLLinkConv::AddOutlookCategory(OlItemDriver& item, const CString& text, LONG* index) {
    BaseConduit* c = g_pConduit;
    auto* category = new CkdCategory;
    category->m_nIndex = m_pCategoryMgr->GetFreeIndex();
    category->m_nId = m_pCategoryMgr->GetNewId();
    category->m_szName = text;
    CkdCategoryMgr::MakeShortName(category->m_szShortName, text);
    if (category->m_nOriginalIndex == 0) category->m_nOriginalIndex = category->m_nIndex;
    category->m_bChanged = 0;
    *index = category->m_nIndex;
    if (m_pCategoryMgr->Add(category) != CkdCategoryMgr::kOk) delete category;

    HHCategoryEntry* renamed = nullptr;
    CategoryLink* link = nullptr;
    if (!c->m_hhCategories.FindByPreviousName(text, &renamed) || !renamed ||
        !c->m_settings.m_categoryLinks.FindByIndex(renamed->m_nCategoryIndex, &link))
        return 0;
    // The item still carries the category's old name: its handheld record is read
    // again from the handheld side, and the relation is dropped.
    const CString entryId = item.GetEntryID();
    // The record id has to be fetched before RemoveByEntryId below, since the relation is what
    // leads from the item to the record.
    const DWORD recordId = c->m_relations.GetRecordId(entryId);
    GIterator* iterator = c->m_pHHModified ? c->CreateIterator(c->m_pHHModified) : nullptr;
    if (!iterator) return kdResultWorkingObject;
    GRecord* record = nullptr;
    if (iterator->SortByRecID().GetStatus() == 0 &&
        iterator->FindByRecID(static_cast<LONG>(recordId), &record).GetStatus() == 0 && record) {
        LONG status = 0;
        record->GetStatus(&status);
        // A deleted or archived record is set to unchanged, so it has nothing left to pass on. Any
        // other record becomes new, which fits the relation being removed.
        if (status & (GRecord::kDeleted | GRecord::kArchived)) record->SetUnchanged();
        else record->SetNew();
    }
    c->m_relations.RemoveByEntryId(entryId);
    delete iterator;
    return 0;
}

// Returns the name that applies to the item. With subfolders or an extended link that is the
// link's name, and the item itself is left alone.
CString BaseOLLinkConv::SetItemCategoryFromRecord(GRecord* record, COleDispatchDriver& item) {
    BaseConduit* c = g_pConduit;
    CategoryLink* link = c->m_pCurrentLink;
    if (c->m_nCategoryScheme == 2 || (link && link->m_nKind == kdLinkExtended)) return link ? link->m_strName : CString();
    try {
        LONG index = 0;
        record->GetCategoryIdx(&index);
        CString name;
        CkdCategory* category = nullptr;
        // Index 0 and an index the manager does not know both leave the name empty, which clears
        // the category on the item.
        if (index != 0 && m_pCategoryMgr->FindByIndex(static_cast<int>(index), category) == 0 && category)
            name = category->m_szName;
        if (c->m_nCategoryScheme == 1) _ContactItem(item.m_lpDispatch, FALSE).SetCategories(name);
        else if (c->m_nCategoryScheme == 0) SetUserProperty(m_szCategoryProperty, name, kdOlText, TRUE);
        // Once Outlook's Categories field has taken over, the property of the former scheme is
        // removed so that the two cannot disagree.
        if (c->m_bCategorySchemeChanged && c->m_bUpdateNeeded && c->m_nCategoryScheme == 1)
            DeleteUserProperty(m_szCategoryProperty);
        return name;
    } catch (CException*) {
        kdAddCaughtException(*m_pErrors, kdResultItemOpen, IDS_OUTLOOK_COM_ERROR, kModule, __LINE__);
        throw m_pErrors;
    }
}

// ---- text and user-defined fields

BOOL BaseOLLinkConv::TruncateNote(CString& text, int maximum, BOOL warn) {
    // Carriage returns do not count towards the maximum. With a maximum of 3, the text a, CR, LF,
    // b, c is cut after b: a, LF and b are counted, and four characters remain.
    if (text.GetLength() <= maximum) return FALSE;
    int counted = 0;
    int cut = -1;
    for (int i = 0; i < text.GetLength(); ++i) {
        if (text[i] == '\r') continue;
        if (++counted == maximum) {
            cut = i + 1;
        } else if (counted > maximum) {
            break;
        }
    }
    // The text stays whole when it was over the limit only because of its carriage returns. A
    // maximum of 0 or less also ends here, as cut is then not set.
    if (counted <= maximum || cut < 0) return FALSE;
    if (warn) g_pConduit->LogTextTruncated(text.Left(70), maximum, TRUE);
    text = text.Left(cut);
    return TRUE;
}

// The result is TRUE on each path, so it does not tell whether the value was stored. Problems are
// logged or dropped, which keeps one bad field from stopping the rest of the item.
BOOL BaseOLLinkConv::SetUserProperty(const CString& name, const CString& value, int type, BOOL removeWhenEmpty) {
    UserProperty field(FindUserProperty(m_userProperties, name));
    if (!field.m_lpDispatch) {
        // There is no field and nothing to store, so none is created just to be removed again.
        if (value.IsEmpty() && removeWhenEmpty) return TRUE;
        try {
            field.AttachDispatch(m_userProperties.Add(name, type, Missing(), Missing()));
        } catch (CException* e) {
            e->Delete();
        } catch (...) {
        }
        if (!field.m_lpDispatch) {
            g_pConduit->LogUserFieldError(name);
            return TRUE;
        }
    }
    try {
        COleVariant newValue;
        BOOL invalid = FALSE;
        // The type of the existing field decides the conversion. The type argument matters only
        // when the field is created above, since a user may have defined it differently.
        switch (field.GetType()) {
        case kdOlText:
        case kdOlYesNo:
        case kdOlDuration:
        case kdOlKeywords:
        case kdOlPercent:
        case kdOlFormula:
        case kdOlCombination: newValue = COleVariant(value); break;
        case kdOlNumber: {
            CString number;
            // The value goes through atoi, so "12 pcs" is stored as 12 and text without a leading
            // number as 0.
            number.Format("%d", std::atoi(value));
            newValue = COleVariant(number);
            break;
        }
        case kdOlDateTime: {
            // Empty text leaves kdNoDate, which stands for a field without a date.
            COleDateTime date(kdNoDate);
            if (!value.IsEmpty() && !date.ParseDateTime(value, VAR_DATEVALUEONLY, LOCALE_USER_DEFAULT)) invalid = TRUE;
            newValue = COleVariant(date);
            break;
        }
        case kdOlCurrency: {
            COleCurrency currency;
            if (!currency.ParseCurrency(value, 0, LOCALE_USER_DEFAULT)) invalid = TRUE;
            newValue = COleVariant(currency);
            break;
        }
        default: break;
        }
        // Removal is tested first, so an empty value that is to be removed is not converted or
        // reported as invalid.
        if (value.IsEmpty() && removeWhenEmpty) {
            field.Delete();
        } else if (invalid && !value.IsEmpty()) {
            // The field keeps its former value when the new text cannot be read as its type.
            g_pConduit->LogEntry(LoadMessage(IDS_VALUE_SPECIFIED_FIELD_INVALID_IGNORED, value, name), 22, FALSE, TRUE,
                                 TRUE, TRUE);
        } else {
            field.SetValue(newValue);
        }
    } catch (CException* e) {
        e->Delete();
    } catch (...) {
    }
    return TRUE;
}

// Unlike SetUserProperty, this catches nothing: a failure to add or set the field reaches the
// caller as an exception.
void BaseOLLinkConv::SetUserPropertyLong(const CString& name, LONG value, int type) {
    UserProperty field(FindUserProperty(m_userProperties, name));
    if (!field.m_lpDispatch) field.AttachDispatch(m_userProperties.Add(name, type, Missing(), Missing()));
    field.SetValue(COleVariant(value));
}

CString BaseOLLinkConv::VariantText(VARIANT& value) {
    // A field with several strings arrives as an array, and its first element stands for the
    // whole. An empty array gives empty text.
    if (value.vt == (VT_ARRAY | VT_BSTR)) {
        CString first;
        LONG lower = 0, upper = -1;
        if (value.parray && SUCCEEDED(SafeArrayGetLBound(value.parray, 1, &lower)) &&
            SUCCEEDED(SafeArrayGetUBound(value.parray, 1, &upper)) && upper >= lower) {
            BSTR b = nullptr;
            if (SUCCEEDED(SafeArrayGetElement(value.parray, &lower, &b)) && b) {
                first = CString(b);
                // SafeArrayGetElement hands out a copy of the string, which has to be freed here.
                SysFreeString(b);
            }
        }
        return first;
    }
    if (value.vt == VT_EMPTY || value.vt == VT_NULL) return CString();
    // The conversion works on a copy, so the caller's variant keeps its type and value.
    COleVariant text(value);
    try {
        text.ChangeType(VT_BSTR);
    } catch (CException* e) {
        e->Delete();
        return CString();
    }
    return CString(text.bstrVal);
}

// FALSE means the item has no such field. TRUE with empty text means the field exists but holds
// nothing that can be shown as text.
BOOL BaseOLLinkConv::GetUserProperty(const CString& name, CString& value) {
    value.Empty();
    UserProperty field(FindUserProperty(m_userProperties, name));
    if (!field.m_lpDispatch) return FALSE;
    VARIANT v = field.GetValue();
    value = VariantText(v);
    VariantClear(&v);
    return TRUE;
}

BOOL BaseOLLinkConv::GetUserPropertyLong(const CString& name, LONG* value) {
    *value = 0;
    UserProperty field(FindUserProperty(m_userProperties, name));
    if (!field.m_lpDispatch) return FALSE;
    COleVariant v(field.GetValue());
    // ChangeType throws when the value is not a number, and the exception goes on to the caller.
    v.ChangeType(VT_I4);
    *value = v.lVal;
    return TRUE;
}

// A field that does not exist counts as deleted, so callers need not check for it first.
BOOL BaseOLLinkConv::DeleteUserProperty(const CString& name) {
    UserProperty field(FindUserProperty(m_userProperties, name));
    if (field.m_lpDispatch) field.Delete();
    return TRUE;
}

// ---- stores and messages

DWORD BaseOLLinkConv::OpenAndCacheStore(const CString& storeId, IMsgStore** store) {
    BaseConduit* c = g_pConduit;
    *store = nullptr;
    ULONG count = 0;
    LPBYTE bytes = nullptr;
    HexToBinary(storeId, &count, &bytes);
    // A missing session is turned into a MAPI error code, so it takes the same reporting path as a
    // failed open.
    HRESULT hr = c->m_pSession ? c->m_pSession->OpenMsgStore(0, count, reinterpret_cast<LPENTRYID>(bytes), nullptr,
                                                             MAPI_BEST_ACCESS, store)
                               : MAPI_E_UNCONFIGURED;
    // The binary id is freed before the result is tested, which covers success and failure alike.
    MAPIFreeBuffer(bytes);
    if (FAILED(hr)) {
        *store = nullptr;
        c->ReportMapiError(hr, c->m_pSession, 0x4011);
        m_pErrors->AddContext(kModule, __LINE__);
        return 0x4011;
    }
    LPSPropValue id = nullptr;
    // The store is cached under the id it reports itself, which need not be the same bytes as the
    // id it was opened with. If this fails, *store stays open and the caller still has to release
    // it.
    hr = HrGetOneProp(*store, PR_STORE_ENTRYID, &id);
    if (FAILED(hr)) {
        c->ReportMapiError(hr, c->m_pSession, 0x4007);
        m_pErrors->AddContext(kModule, __LINE__);
        return 0x4007;
    }
    // CacheStore releases its own pointer right after this, so the cache depends on a reference of
    // its own.
    CMsgStoreCache::Instance().Add(id->Value.bin.cb, id->Value.bin.lpb, *store);
    MAPIFreeBuffer(id);
    return 0;
}

DWORD BaseOLLinkConv::OpenStore(const CString& storeId) {
    BaseConduit* c = g_pConduit;
    if (storeId.IsEmpty()) return 0;
    BOOL same = FALSE;
    // An item in the conduit's own store needs no separate store, so m_pItemStore is then left as
    // it is.
    CompareHexEntryIds(storeId, c->m_szStoreID, &same);
    if (same) return 0;
    // The former store must be released first, because the lookup below overwrites the pointer.
    CloseStore();
    if (CMsgStoreCache::Instance().Lookup(storeId, &m_pItemStore)) return 0;
    return OpenAndCacheStore(storeId, &m_pItemStore);
}

// Can be called repeatedly: the pointer is set to null even if Release throws, so the destructor
// does not release the same store twice.
DWORD BaseOLLinkConv::CloseStore() {
    try {
        if (m_pItemStore) m_pItemStore->Release();
    } catch (...) {
    }
    m_pItemStore = nullptr;
    return 0;
}

// Makes sure the store is in the cache without keeping it open for the converter.
DWORD BaseOLLinkConv::CacheStore(const CString& storeId) {
    if (storeId.IsEmpty()) return 0;
    IMsgStore* store = nullptr;
    if (CMsgStoreCache::Instance().Lookup(storeId, &store)) {
        // A successful lookup hands out a reference, which is given back as only the presence in
        // the cache was of interest.
        store->Release();
        return 0;
    }
    const DWORD result = OpenAndCacheStore(storeId, &store);
    // The pointer is tested rather than the result, because the store can be open although its id
    // could not be read.
    if (store) store->Release();
    return result;
}

// Returns the message with one reference for the caller, or null on failure. The store is looked
// up in the cache and not opened here, so it must have been cached before, for example by
// CacheStore.
IMessage* BaseOLLinkConv::OpenItemMessage(COleDispatchDriver& item, ULONG flags) {
    IMsgStore* store = nullptr;
    IMAPIFolder* folder = nullptr;
    IMessage* message = nullptr;
    LPBYTE itemId = nullptr;
    LPBYTE folderId = nullptr;
    try {
        OlItemDriver it(item.m_lpDispatch, FALSE);
        const CString entryId = it.GetEntryID();
        ULONG itemCount = 0;
        HexToBinary(entryId, &itemCount, &itemId);
        MAPIFolder parent(it.GetParent());
        // If the parent reports the item's own entry id, it is not the folder yet, so the search
        // goes one level up.
        if (parent.GetEntryID() == entryId) parent.AttachDispatch(parent.GetParent());
        ULONG folderCount = 0;
        HexToBinary(parent.GetEntryID(), &folderCount, &folderId);
        if (CMsgStoreCache::Instance().Lookup(parent.GetStoreID(), &store)) {
            ULONG type = 0;
            // The message is opened through its folder, and the second call is reached only if the
            // folder did open. The flags apply to both.
            if (SUCCEEDED(store->OpenEntry(folderCount, reinterpret_cast<LPENTRYID>(folderId), &IID_IMAPIFolder, flags,
                                           &type, reinterpret_cast<LPUNKNOWN*>(&folder))) &&
                FAILED(folder->OpenEntry(itemCount, reinterpret_cast<LPENTRYID>(itemId), &IID_IMessage, flags, &type,
                                         reinterpret_cast<LPUNKNOWN*>(&message))))
                message = nullptr;
        }
    } catch (CException* e) {
        e->Delete();
        message = nullptr;
    } catch (...) {
        message = nullptr;
    }
    // Both handlers above fall through to here, so the ids, the folder and the store are released
    // on each path. The message has a reference of its own and stays usable.
    MAPIFreeBuffer(itemId);
    MAPIFreeBuffer(folderId);
    if (folder) folder->Release();
    if (store) store->Release();
    return message;
}

DWORD BaseOLLinkConv::GetItemBody(COleDispatchDriver& item, CString& body) {
    // The return value is 0 in each case that returns; a failure in Outlook reaches the caller as
    // an exception.
    body = _ContactItem(item.m_lpDispatch, FALSE).GetBody();
    return 0;
}
