// The contacts conduit's part of the update sync: after the engine's category-scheme and
// private-filter changes, a new address mode takes every related record's addresses from
// Outlook again, and a new custom field map copies the custom fields between the related
// records; each record that would lose changes is copied to "Conflicts" first.
#include "abconduit/conduit/AbConduit.h"
#include "framework/gmodel/GRecordFields.h"
#include "abconduit/convert/AbConvert.h"
#include "abconduit/model/GContactsRecord.h"
#include "abconduit/model/GContactsTable.h"
#include "engine/ScopedIterator.h"
#include "framework/error/CaughtException.h"
#include "framework/error/ResultCodes.h"
#include "framework/message/LoadMessage.h"
#include "framework/table/GIterator.h"
#include "platform/outlookom/OlWrappers.h"
#include "resources/ConduitStrings.h"
#include "state/CategoryLinks.h"

namespace {

// The numbers logged with the Conflicts copies of the remaps.
constexpr int kAddressRemapConflict = 21239;
constexpr int kCustomMapOverwriteConflict = 21404;
constexpr int kCustomMapHandheldConflict = 21427;
constexpr int kCustomMapOutlookConflict = 21431;

void CopyAddresses(GContactsRecord* from, GContactsRecord* to) {
    for (int n = 0; n < 3; ++n) {
        LONG label = 0;
        CString street, city, state, zip, country;
        from->GetAddressLabelID(n, &label);
        from->GetAddress(n, &street);
        from->GetCity(n, &city);
        from->GetState(n, &state);
        from->GetZipCode(n, &zip);
        from->GetCountry(n, &country);
        to->SetAddressLabelID(n, label);
        to->SetAddress(n, street);
        to->SetCity(n, city);
        to->SetState(n, state);
        to->SetZipCode(n, zip);
        to->SetCountry(n, country);
    }
}

void CopyCustomFields(GContactsRecord* from, GContactsRecord* to) {
    for (int n = 0; n < 9; ++n) {
        CString value;
        from->GetCustom(n, &value);
        to->SetCustom(n, value);
    }
}

}  // namespace

DWORD AbConduit::ApplySettingChanges() {
    try {
        DWORD rc = BaseConduit::ApplySettingChanges();
        if (rc == 0) rc = RemapAddresses();
        if (rc == 0) rc = RemapCustomFields();
        if (rc != 0) m_errors.AddContext(kdModuleAbConduit, __LINE__);
        return rc;
    } catch (...) {
        return kdAddCaughtException(m_errors, kdResultUnexpected, IDS_UNEXPECTED_EXCEPTION_OCCURRED, kdModuleAbConduit,
                                    __LINE__);
    }
}

// ---- steps shared by the remaps

// The link of the record's category (the root link when it has none); null for a record of
// a Global Address List link, which has no Outlook item.
DWORD AbConduit::RemapLinkOf(GRecord* record, CategoryLink** out) {
    LONG index = 0;
    record->GetCategoryIdx(&index);
    CategoryLinks& links = m_settings.m_categoryLinks;
    *out = nullptr;
    if (!links.FindByIndex(static_cast<BYTE>(index), out) || !*out) links.EnsureUnfiledLink(out);
    if (!*out) {
        m_errors.Add(kdResultCategory, LoadMessage(IDS_ROOT_FOLDER_OPEN_FAILED), CString(), kdStatusError, kdModuleAbConduit,
                     __LINE__);
        return kdResultCategory;
    }
    if ((*out)->m_nFlags & kdLinkFlagGal) *out = nullptr;
    return 0;
}

// The item's user properties attached to the converter; 0, or 0x8026 after a COM error.
DWORD AbConduit::AttachItemProperties(COleDispatchDriver& item) {
    try {
        m_pConverter->m_userProperties.AttachDispatch(_ContactItem(item.m_lpDispatch, FALSE).GetUserProperties());
        return 0;
    } catch (...) {
        kdAddCaughtException(m_errors, kdResultUserPropertiesFetch, IDS_OUTLOOK_COM_ERROR, kdModuleAbConduit, __LINE__);
        return kdResultUserPropertiesRelease;
    }
}

DWORD AbConduit::ReleaseItemProperties() {
    try {
        m_pConverter->m_userProperties.ReleaseDispatch();
        return 0;
    } catch (...) {
        kdAddCaughtException(m_errors, kdResultUserPropertiesRelease, IDS_OUTLOOK_COM_ERROR, kdModuleAbConduit,
                             __LINE__);
        return kdResultUserPropertiesRelease;
    }
}

// The record copied to "Conflicts" with the message logged beside it.
DWORD AbConduit::RemapConflict(GRecord* record, UINT messageId, int number) {
    LogRecordMessage(record, messageId, number);
    return AddRecordToConflicts(record);
}

DWORD AbConduit::RemapIterationFailure(const CkdError& err, LONG line) {
    m_errors += err;
    m_errors.AddContext(kdModuleAbConduit, line);
    return kdResultWorkingObject;
}

// ---- address mode

DWORD AbConduit::RemapAddresses() {
    if (!m_settings.IsAddressModeChanged()) return 0;
    m_settings.GetNewAddressMode(&m_nAddressMode);
    ScopedIterator ol(m_pOLModified, CreateIterator(m_pOLModified));
    ScopedIterator hh(m_pHHModified, CreateIterator(m_pHHModified));
    if (!ol || !hh) {
        m_errors.AddContext(kdModuleAbConduit, __LINE__);
        return kdResultWorkingObject;
    }
    ol->SortByStatus();
    hh->SortByRecID();
    GContactsRecord* record = nullptr;
    CkdError err;
    for (err = ol->GetFirst(&record); err.GetStatus() == 0; err = ol->GetNext(&record)) {
        if (record->IsDeleted()) continue;
        m_pOLRecord = record;
        DWORD rc = RemapAddressesOf(record, hh.Get());
        if (rc != 0) {
            m_errors.AddContext(kdModuleAbConduit, __LINE__);
            return rc;
        }
    }
    if (err.GetStatus() != kdStatusNotFound) return RemapIterationFailure(err, __LINE__);
    return 0;
}

DWORD AbConduit::RemapAddressesOf(GContactsRecord* record, GIterator* hhIt) {
    CategoryLink* link = nullptr;
    if (DWORD rc = RemapLinkOf(record, &link)) return rc;
    if (!link) return 0;
    CString entryId;
    record->GetEntryID(&entryId);
    COleDispatchDriver item;
    if (DWORD rc = GetOutlookItem(entryId, link->m_strStoreID, item)) return rc;
    if (DWORD rc = AttachItemProperties(item)) return rc;
    _ContactItem contact(item.m_lpDispatch, FALSE);
    const DWORD read = dynamic_cast<AbConvert&>(*m_pConverter).ReadSingleAddress(record, contact, m_nAddressMode);
    if (DWORD rc = ReleaseItemProperties()) return rc;
    if (read != 0) return read;
    if (record->IsNew()) return 0;

    GContactsRecord* handheld = nullptr;
    if (hhIt->FindByRecID(static_cast<LONG>(kdRecIdOf(record)), &handheld).GetStatus() != 0 || !handheld) return 0;
    m_pHHRecord = handheld;
    // Archived (alone or with a modification) first: such a record is left alone.
    if (handheld->IsDeleted() || handheld->IsArchived() || handheld->IsModifiedArchived()) return 0;
    if (handheld->IsModified()) {
        if (DWORD rc = RemapConflict(handheld, IDS_FOLLOWING_HANDHELD_ITEM_ADDED_OUTLOOK, kAddressRemapConflict))
            return rc;
    }
    CopyAddresses(record, handheld);
    handheld->SetMarked(true);
    return 0;
}

// ---- custom field map

DWORD AbConduit::RemapCustomFields() {
    if (!m_bCustomMapChanged) return 0;
    DWORD rc = RereadCustomFields();
    if (rc == 0) rc = CopyRemappedCustomFields();
    if (rc != 0) m_errors.AddContext(kdModuleAbConduit, __LINE__);
    return rc;
}

// Every Outlook record takes its custom fields from its item again under the map, which is
// checked against Outlook at the first item.
DWORD AbConduit::RereadCustomFields() {
    ScopedIterator ol(m_pOLModified, CreateIterator(m_pOLModified));
    if (!ol) return kdResultWorkingObject;
    GContactsRecord* record = nullptr;
    CkdError err;
    for (err = ol->GetFirst(&record); err.GetStatus() == 0; err = ol->GetNext(&record)) {
        if (record->IsDeleted()) continue;
        m_pOLRecord = record;
        CategoryLink* link = nullptr;
        if (DWORD rc = RemapLinkOf(record, &link)) return rc;
        if (!link) continue;
        CString entryId;
        record->GetEntryID(&entryId);
        COleDispatchDriver item;
        if (DWORD rc = GetOutlookItem(entryId, link->m_strStoreID, item)) return rc;
        if (DWORD rc = AttachItemProperties(item)) return rc;
        DWORD result = static_cast<DWORD>(ValidateCustomMap());
        if (result == 0) {
            _ContactItem contact(item.m_lpDispatch, FALSE);
            result = dynamic_cast<AbConvert&>(*m_pConverter).ReadCustomFields(record, contact);
        }
        if (DWORD rc = ReleaseItemProperties()) return rc;
        if (result != 0) return result;
    }
    if (err.GetStatus() != kdStatusNotFound) return RemapIterationFailure(err, __LINE__);
    return 0;
}

DWORD AbConduit::CopyRemappedCustomFields() {
    ScopedIterator ol(m_pOLModified, CreateIterator(m_pOLModified));
    ScopedIterator hh(m_pHHModified, CreateIterator(m_pHHModified));
    if (!ol || !hh) return kdResultWorkingObject;
    ol->SortByStatus();
    hh->SortByRecID();
    GContactsRecord* outlook = nullptr;
    CkdError err;
    for (err = ol->GetFirst(&outlook); err.GetStatus() == 0; err = ol->GetNext(&outlook)) {
        if (outlook->IsNew() || outlook->IsDeleted()) continue;
        GContactsRecord* handheld = nullptr;
        if (hh->FindByRecID(static_cast<LONG>(kdRecIdOf(outlook)), &handheld).GetStatus() != 0 || !handheld) continue;
        if (handheld->IsDeleted() || handheld->IsArchived() || handheld->IsModifiedArchived()) continue;
        CategoryLink* link = nullptr;
        if (DWORD rc = RemapLinkOf(outlook, &link)) return rc;
        if (!link) continue;
        m_pOLRecord = outlook;
        m_pHHRecord = handheld;
        BOOL toHandheld = m_bCustomMapToHandheld;
        if (!toHandheld && link->m_nAction == kdActionOutlookOverwrites) {
            toHandheld = TRUE;
            if (!handheld->IsModified()) {
                if (DWORD rc =
                        RemapConflict(handheld, IDS_FOLLOWING_HANDHELD_ITEM_ADDED_OUTLOOK_4558, kCustomMapOverwriteConflict))
                    return rc;
            }
        }
        GContactsRecord* from = toHandheld ? outlook : handheld;
        GContactsRecord* to = toHandheld ? handheld : outlook;
        // A receiving record changed on its own side while the sending one was not keeps its
        // change, so that the apply-changes pass carries it to the other side; made unchanged,
        // its change would stay on one side and the pair would disagree from then on.
        const bool keepsChange = to->IsModified() && !from->IsModified();
        if (to->IsModified()) {
            const DWORD rc = toHandheld ? RemapConflict(to, IDS_FOLLOWING_HANDHELD_ITEM_ADDED_OUTLOOK,
                                                        kCustomMapHandheldConflict)
                                        : RemapConflict(to, IDS_FOLLOWING_OUTLOOK_ITEM_ADDED_OUTLOOK,
                                                        kCustomMapOutlookConflict);
            if (rc != 0) return rc;
        }
        CopyCustomFields(from, to);
        if (!keepsChange) to->SetUnchanged();
        to->SetMarked(true);
    }
    if (err.GetStatus() != kdStatusNotFound) return RemapIterationFailure(err, __LINE__);
    return 0;
}
