// AbConduit::ImportGlobalAddressList: the entries of the Exchange Global Address List as
// contact records of the current link's category in "OLModified" (new, modified or
// unchanged against their relations), with the fields the "Gal" options choose. Nothing is
// written to the address book.
#include <cstring>

#include "abconduit/conduit/AbConduit.h"
#include "abconduit/model/GContactsRecord.h"
#include "abconduit/model/GContactsTable.h"
#include "framework/error/CaughtException.h"
#include "framework/error/ResultCodes.h"
#include "outlook/mapi/AddressBook.h"
#include "outlook/mapi/MapiUtils.h"
#include "platform/mapi/mapix.h"
#include "resources/ConduitStrings.h"
#include "state/CategoryLinks.h"

namespace {

// Upper limit of one batch. QueryRows may return fewer rows, so ReadRows takes only an empty batch
// as the end and the value does not affect which entries are imported.
constexpr LONG kRowsPerQuery = 128;
// Besides limiting the slots filled, this value is the mark for "no telephone number yet" in the
// display variable of MakeRecord, as it is one past the last slot.
constexpr int kPhoneSlots = 7;

// Handheld phone labels.
constexpr LONG kLabelWork = 0;
constexpr LONG kLabelHome = 1;
constexpr LONG kLabelFax = 2;
constexpr LONG kLabelEmail = 4;
constexpr LONG kLabelPager = 6;
constexpr LONG kLabelMobile = 7;

// Nonzero means the field is wanted. With the defaults only the e-mail address is, so
// DetailsWanted is false and no entry has to be opened one by one.
struct GalOptions {
    int email = 1, business = 0, home = 0, mobile = 0, pager = 0, fax = 0, address = 0, company = 0, title = 0,
        body = 0;
    // Every option but the e-mail address needs the entry itself.
    bool DetailsWanted() const { return business || home || mobile || pager || fax || address || company || title || body; }
};

// Columns of the contents table.
const ULONG kColumns[] = {PR_ENTRYID,   PR_DISPLAY_NAME_A,  PR_GIVEN_NAME_A,
                          PR_SURNAME_A, PR_EMAIL_ADDRESS_A, PR_EMS_AB_PROXY_ADDRESSES_A};

// Properties of an opened entry, in the order that decides the order of the phones.
enum Detail {
    // The enumerators double as indexes into kDetailTags and into the values that GetProps
    // returns, so a change here needs the same change at the same position there. Telephone
    // numbers take their slots in this order: work, home, mobile, pager, fax.
    kComment, kBusinessPhone, kHomePhone, kCompany, kTitle, kMobilePhone, kPager, kFax,
    kCountry, kLocality, kState, kStreet, kPostalCode, kDetailCount
};
const ULONG kDetailTags[kDetailCount] = {
    PR_COMMENT_A,          PR_BUSINESS_TELEPHONE_NUMBER_A, PR_HOME_TELEPHONE_NUMBER_A, PR_COMPANY_NAME_A,
    PR_TITLE_A,            PR_MOBILE_TELEPHONE_NUMBER_A,   PR_PAGER_TELEPHONE_NUMBER_A, PR_PRIMARY_FAX_NUMBER_A,
    PR_COUNTRY_A,          PR_LOCALITY_A,                  PR_STATE_OR_PROVINCE_A,     PR_STREET_ADDRESS_A,
    PR_POSTAL_CODE_A};

// The value of a column or property with exactly that tag (a PT_ERROR value counts as missing).
const SPropValue* Find(const SPropValue* values, ULONG count, ULONG tag) {
    for (ULONG i = 0; values && i < count; ++i)
        if (values[i].ulPropTag == tag) return &values[i];
    return nullptr;
}

// Reads the 8-bit string member of the value union, so the value must be a PT_STRING8 one; callers
// make sure by matching the exact tag first. A missing value gives an empty string.
CString TextOf(const SPropValue* value) {
    return value && value->Value.lpszA ? CString(value->Value.lpszA) : CString();
}

CString Trimmed(CString text) {
    text.TrimLeft();
    text.TrimRight();
    return text;
}

// The entry's SMTP address: the primary proxy ("SMTP:"), else the last secondary one (any
// other case of "smtp:"), else PR_EMAIL_ADDRESS.
CString EmailOf(const SRow& row) {
    CString email = TextOf(Find(row.lpProps, row.cValues, PR_EMAIL_ADDRESS_A));
    const SPropValue* proxies = Find(row.lpProps, row.cValues, PR_EMS_AB_PROXY_ADDRESSES_A);
    if (!proxies) return email;
    // "smtp:ann", "SMTP:ben", "smtp:cat" gives "ben" at the second value, while "smtp:ann",
    // "smtp:cat" gives "cat", each secondary address replacing the one before. Other address types
    // and values shorter than the prefix are passed over, leaving PR_EMAIL_ADDRESS in place if
    // nothing matches.
    for (ULONG i = 0; i < proxies->Value.MVszA.cValues; ++i) {
        const char* proxy = proxies->Value.MVszA.lppszA[i];
        if (!proxy || std::strlen(proxy) < 5) continue;
        if (std::strncmp(proxy, "SMTP:", 5) == 0) return CString(proxy + 5);
        if (CString(proxy).Left(5).CompareNoCase("smtp:") == 0) email = proxy + 5;
    }
    return email;
}

struct Names {
    CString first, last, monitor;
};

// The display name is used only when both given name and surname are blank after trimming, and
// then it goes into the last name, so that the record still has a name to show. One of the two
// being present is enough to keep the display name out.
Names NamesOf(const SRow& row) {
    Names n;
    n.first = Trimmed(TextOf(Find(row.lpProps, row.cValues, PR_GIVEN_NAME_A)));
    n.last = Trimmed(TextOf(Find(row.lpProps, row.cValues, PR_SURNAME_A)));
    const SPropValue* display = Find(row.lpProps, row.cValues, PR_DISPLAY_NAME_A);
    if (n.first.IsEmpty() && n.last.IsEmpty() && display) {
        n.last = TextOf(display);
        n.monitor = n.last;
    } else {
        n.monitor = n.first + " " + n.last;
    }
    return n;
}

// One run of the import, used once and then dropped. Import opens address book, list and contents
// table in turn, then ReadRows takes each row through ImportRow and MakeRecord, which fill the
// single conversion record and copy it to "OLModified". The MAPI objects are held in members so
// that Release can free them from whatever step the run ended in, and Finish turns the collected
// errors and m_failed into the result.
class GalImport {
public:
    // The current link is dereferenced here, so it must not be null; ImportGlobalAddressList
    // checks that before it creates the object.
    explicit GalImport(AbConduit& conduit) : m_c(conduit), m_link(*conduit.m_pCurrentLink) {}
    ~GalImport() { Release(); }
    GalImport(const GalImport&) = delete;
    GalImport& operator=(const GalImport&) = delete;

    // Finish runs after a normal end, a failed step and an exception alike, so the link's records
    // are also kept when the run breaks off halfway.
    DWORD Run() {
        try {
            Import();
        } catch (...) {
            kdAddCaughtException(m_errors, kdResultFrameworkException, IDS_UNEXPECTED_EXCEPTION_OCCURRED,
                                 kdModuleAbConduit, __LINE__);
            // The line added above is that of this handler; m_step tells which step was under way
            // when the exception came.
            m_errors.AddContext(kdModuleAbConduit, m_step);
            m_failed = true;
        }
        return Finish();
    }

private:
    void Import() {
        m_step = __LINE__;
        m_c.m_settings.GetGalOptions(&m_options.email, &m_options.business, &m_options.home, &m_options.mobile,
                                     &m_options.pager, &m_options.fax, &m_options.address, &m_options.company,
                                     &m_options.title, &m_options.body);
        // Each step uses what the one before it stored, and the first false stops the chain.
        // FindGal adds no error, so a missing list ends with result 0, yet m_failed is still set
        // and the link's handheld records are kept.
        if (!OpenAddressBook() || !FindGal() || !OpenGal() || !OpenContents() || !PrepareConversionRecord()) {
            m_failed = true;
            return;
        }
        StartProgress();
        if (!ReadRows()) m_failed = true;
    }

    // Step 2.
    bool OpenAddressBook() {
        m_step = __LINE__;
        HRESULT hr = m_c.m_pSession ? m_c.m_pSession->OpenAddressBook(0, nullptr, AB_NO_DIALOG, &m_book)
                                    : MAPI_E_NOT_INITIALIZED;
        if (SUCCEEDED(hr) && m_book) return true;
        Fail(hr, "Failed To Get AddressBook", __LINE__);
        return false;
    }

    // Step 3: without a single Global Address List there is nothing to import, and no error.
    bool FindGal() {
        m_step = __LINE__;
        return SUCCEEDED(GetGalContainerEntryId(m_book, &m_cbGalId, &m_galId));
    }

    // Step 4.
    bool OpenGal() {
        m_step = __LINE__;
        ULONG type = 0;
        IUnknown* opened = nullptr;
        HRESULT hr = m_book->OpenEntry(m_cbGalId, m_galId, nullptr, MAPI_BEST_ACCESS, &type, &opened);
        if (FAILED(hr) || !opened) {
            Fail(hr, "Failed To Open GAL", __LINE__);
            return false;
        }
        // OpenEntry was given no interface id, so the kind of object is known only from the
        // returned type. The check must come before the cast to IABContainer, and the object is
        // released here because m_gal does not hold it yet.
        if (type != MAPI_ABCONT) {
            opened->Release();
            CString message;
            message.Format("Incorrect Object Type: %d", static_cast<int>(type));
            Fail(hr, message, __LINE__);
            return false;
        }
        m_gal = static_cast<IABContainer*>(opened);
        return true;
    }

    // Step 5.
    bool OpenContents() {
        m_step = __LINE__;
        HRESULT hr = m_gal->GetContentsTable(0, &m_table);
        if (SUCCEEDED(hr) && m_table) {
            // Rows then carry just these six values. A column that an entry lacks comes back with
            // its tag changed to type PT_ERROR, which is why the row is searched by tag later and
            // not read by position.
            SizedSPropTagArray(6, columns) = {6, {kColumns[0], kColumns[1], kColumns[2], kColumns[3], kColumns[4],
                                                  kColumns[5]}};
            hr = m_table->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0);
            if (SUCCEEDED(hr)) return true;
        }
        Fail(hr, "Failed To Get Contents Table", __LINE__);
        return false;
    }

    // Step 6: one conversion record for every entry, holding once what no entry sets.
    bool PrepareConversionRecord() {
        m_step = __LINE__;
        m_c.m_pConversion->DeleteAllRecords();
        m_c.m_pConvRecord = m_c.CreateRecord(m_c.m_pConversion);
        m_conv = dynamic_cast<GContactsRecord*>(m_c.m_pConvRecord);
        // The cast gives null both when no record was created and when it is of another type. The
        // error goes to the conduit's list and not to m_errors, so Finish returns m_result here
        // instead of -1.
        if (!m_conv) {
            m_c.m_errors.AddContext(kdModuleAbConduit, __LINE__);
            m_result = kdResultWorkingObject;
            return false;
        }
        // Values set here stay for the whole run. A field that is to be filled per entry must also
        // be cleared in MakeRecord, as address 0 is, or one entry's value would carry over to the
        // next.
        GContactsRecord& r = *m_conv;
        r.SetPalmBlob(CByteArray());
        r.SetPicture(CByteArray());
        for (int n = 0; n < 3; ++n) {
            r.SetAddressLabelID(n, n);
            r.SetAddress(n, CString());
            r.SetCity(n, CString());
            r.SetState(n, CString());
            r.SetZipCode(n, CString());
            r.SetCountry(n, CString());
        }
        r.SetPrivate(0);
        for (int n = 0; n < 9; ++n) r.SetCustom(n, CString());
        for (int n = 0; n < 2; ++n) {
            r.SetChatLabelID(n, 0);
            r.SetChat(n, CString());
        }
        r.SetWebPage(CString());
        r.SetBirthday(COleDateTime(0.0));
        r.SetBirthdayHasAlarm(0);
        r.SetBirthdayAlarmAmount(0);
        return true;
    }

    // Step 7.
    void StartProgress() {
        m_step = __LINE__;
        ULONG count = 0;
        // The count serves only the progress display, so a failure here does not stop the import.
        if (FAILED(m_table->GetRowCount(0, &count))) count = 0;
        m_c.CompanionSetProgressRange(static_cast<int>(count));
        m_progress = 0;
    }

    // Step 8: false when the import ends on a failure. A list without any row is taken as
    // one that could not be read, without an entry: the link's records stay as they are.
    bool ReadRows() {
        for (bool first = true;; first = false) {
            m_step = __LINE__;
            HRESULT hr = m_table->QueryRows(kRowsPerQuery, 0, &m_rows);
            if (FAILED(hr)) {
                Fail(hr, "Failed To Query Rows.", __LINE__);
                return false;
            }
            // With 300 rows the batches could be 128, 128 and 44, and the fourth, empty one
            // returns true; an empty first batch returns false. The early returns leave m_rows
            // set, and Release frees it.
            if (!m_rows || m_rows->cRows == 0) return !first;
            for (ULONG i = 0; i < m_rows->cRows; ++i)
                if (!ImportRow(m_rows->aRow[i])) return false;
            FreeProws(m_rows);
            m_rows = nullptr;
        }
    }

    // Step 9: false when a record could not be made.
    bool ImportRow(const SRow& row) {
        m_step = __LINE__;
        const SPropValue* idValue = Find(row.lpProps, row.cValues, PR_ENTRYID);
        if (!idValue || idValue->Value.bin.cb == 0) {
            // A row without an entry id names nothing that a record could stand for.
            m_c.CompanionSetProgress(++m_progress);
            return true;
        }
        // This copies only the length and the pointer; the bytes belong to the row set and are
        // valid until FreeProws in ReadRows.
        const SBinary id = idValue->Value.bin;
        CString key;
        BinaryToHex(id.cb, id.lpb, key);

        // Record id 0 stands for an entry without a relation, and MakeRecord marks such a record
        // as new.
        DWORD recordId = 0;
        LONG category = 0;
        if (m_c.m_relations.FindByEntryId(key)) {
            recordId = m_c.m_relations.GetRecordId(key);
            category = m_c.m_relations.GetCategoryId(recordId);
            // Marked before the e-mail address is looked at and before any details are read, so an
            // entry that ends up without a record still counts as met.
            m_c.m_relations.MarkSeen(recordId, FALSE);
        }

        const Names names = NamesOf(row);
        m_c.CompanionSetMonitor(names.monitor, TRUE);
        const CString email = EmailOf(row);
        // The address is required even when the e-mail option is off. An entry without one is
        // counted in the progress and gives no record, which is not a failure.
        if (!email.IsEmpty() && !MakeRecord(id, key, recordId, category, names, email)) return false;
        m_c.CompanionSetProgress(++m_progress);
        return true;
    }

    // Sub-steps 5 to 11 for an entry with an e-mail address. An entry whose details are
    // wanted but cannot be read gets no record: its handheld record stays as it is.
    bool MakeRecord(const SBinary& id, const CString& key, DWORD recordId, LONG category, const Names& names,
                    const CString& email) {
        GContactsRecord& r = *m_conv;
        r.SetTitle(CString());
        r.SetCompany(CString());
        r.SetBody(CString());
        // The record still holds the previous entry's values, and this entry may fill fewer slots
        // than that one did.
        for (int n = 0; n < kPhoneSlots; ++n) {
            r.SetPhoneLabelID(n, 0);
            r.SetPhone(n, CString());
        }
        r.SetAddress(0, CString());
        r.SetCity(0, CString());
        r.SetState(0, CString());
        r.SetZipCode(0, CString());
        r.SetCountry(0, CString());
        r.SetRecID(static_cast<LONG>(recordId));
        r.SetEntryID(key);
        r.SetCategoryIdx(m_link.m_nCategoryIndex);
        r.SetFirst(names.first);
        r.SetName(names.last);

        // phone is the next free slot and display the lowest slot holding a telephone number. With
        // the e-mail address in slot 0 and a mobile number as the only telephone, display becomes
        // 1; with no telephone at all it stays 7 and is stored as 0.
        int phone = 0;
        int display = kPhoneSlots;
        if (m_options.email) {
            r.SetPhoneLabelID(phone, kLabelEmail);
            r.SetPhone(phone, email);
            ++phone;
        }
        // Returning true lets the import go on with the next row. The error is already noted, so
        // the run as a whole still returns -1.
        if (m_options.DetailsWanted() && !ReadDetails(id, names, phone, display)) return true;
        r.SetDisplayPhone(display == kPhoneSlots ? 0 : display);

        // Taken once the fields of the entry are filled in, because IsUnchanged compares it with
        // the CRC kept in the relation.
        DWORD crc = 0;
        r.ComputeCRC(&crc);
        r.SetCRC(static_cast<LONG>(crc));
        if (recordId == 0)
            r.SetNew();
        else if (IsUnchanged(recordId, category, crc))
            r.SetUnchanged();
        else
            r.SetModified();

        // Created only now, so that an entry given up above leaves no half-filled record in
        // "OLModified". The contents are copied because the conversion record is reused for the
        // next row.
        m_c.m_pOLRecord = m_c.CreateRecord(m_c.m_pOLModified);
        if (!m_c.m_pOLRecord) {
            m_c.m_errors.AddContext(kdModuleAbConduit, __LINE__);
            m_result = kdResultWorkingObject;
            return false;
        }
        m_c.m_pOLRecord->CopyFrom(r);
        return true;
    }

    // An equal CRC is not enough: a relation in another category, a pending update or recovery, a
    // deleted link or a full reread all make the record count as modified. Only the low byte of
    // the category is compared, so 0x0103 matches category id 3.
    bool IsUnchanged(DWORD recordId, LONG category, DWORD crc) const {
        return m_c.m_relations.GetCrc(recordId) == crc && static_cast<BYTE>(category & 0xFF) == m_link.m_nCategoryId &&
               !m_c.m_bUpdateNeeded && !m_c.m_bRecoveryNeeded && m_link.m_nState != kdLinkDeleted &&
               !m_c.m_bRereadAllOutlookItems;
    }

    // Sub-step 7: the entry's details into the conversion record; false (with an entry) when
    // the entry cannot be opened or its properties cannot be read.
    bool ReadDetails(const SBinary& id, const Names& names, int& phone, int& display) {
        m_step = __LINE__;
        ULONG type = 0;
        IUnknown* opened = nullptr;
        HRESULT hr = m_gal->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), nullptr, MAPI_BEST_ACCESS, &type,
                                      &opened);
        if (FAILED(hr) || !opened) {
            FailEntry(hr, "Failed To Open GAL Item <%s, %s>", names, __LINE__);
            return false;
        }
        // Releases the entry on each way out of the method, including an exception while the
        // values are used.
        struct Releaser {
            IUnknown* p;
            ~Releaser() { p->Release(); }
        } entry{opened};
        SizedSPropTagArray(kDetailCount, tags);
        tags.cValues = kDetailCount;
        std::memcpy(tags.aulPropTag, kDetailTags, sizeof kDetailTags);
        ULONG count = 0;
        LPSPropValue values = nullptr;
        // Properties the entry lacks do not make the call fail: MAPI then returns a success code
        // with a warning and gives them type PT_ERROR.
        hr = static_cast<IMAPIProp*>(opened)->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &values);
        if (FAILED(hr) || !values) {
            MAPIFreeBuffer(values);
            FailEntry(hr, "Failed To Get GAL Item Props <%s, %s>", names, __LINE__);
            return false;
        }
        for (ULONG i = 0; i < count && i < kDetailCount; ++i) {
            // GetProps keeps the requested order, so i is the index in kDetailTags too. Missing
            // properties are skipped here, leaving the blank that MakeRecord set.
            if (PROP_TYPE(values[i].ulPropTag) != PT_STRING8 || values[i].ulPropTag != kDetailTags[i]) continue;
            UseDetail(static_cast<Detail>(i), Trimmed(TextOf(&values[i])), phone, display);
        }
        MAPIFreeBuffer(values);
        return true;
    }

    void UseDetail(Detail detail, const CString& value, int& phone, int& display) {
        GContactsRecord& r = *m_conv;
        // Slots are filled without gaps, since a number that is not wanted or is empty takes none.
        // As phone only grows, display is set by the first number added and then stays. The e-mail
        // address and the five kinds of number need at most six of the seven slots.
        auto addPhone = [&](int option, LONG label) {
            if (!option || value.IsEmpty() || phone >= kPhoneSlots) return;
            if (phone < display) display = phone;
            r.SetPhoneLabelID(phone, label);
            r.SetPhone(phone, value);
            ++phone;
        };
        switch (detail) {
        case kComment: if (m_options.body) r.SetBody(value); break;
        case kCompany: if (m_options.company) r.SetCompany(value); break;
        case kTitle: if (m_options.title) r.SetTitle(value); break;
        case kBusinessPhone: addPhone(m_options.business, kLabelWork); break;
        case kHomePhone: addPhone(m_options.home, kLabelHome); break;
        case kMobilePhone: addPhone(m_options.mobile, kLabelMobile); break;
        case kPager: addPhone(m_options.pager, kLabelPager); break;
        case kFax: addPhone(m_options.fax, kLabelFax); break;
        case kCountry: if (m_options.address) r.SetCountry(0, value); break;
        case kLocality: if (m_options.address) r.SetCity(0, value); break;
        case kState: if (m_options.address) r.SetState(0, value); break;
        case kStreet: if (m_options.address) r.SetAddress(0, value); break;
        case kPostalCode: if (m_options.address) r.SetZipCode(0, value); break;
        case kDetailCount: break;
        }
    }

    // Step 10.
    DWORD Finish() {
        Release();
        // Only a run that ended early needs this. Details that could not be read leave m_failed
        // unset, as that entry's relation was marked seen already.
        if (m_failed) KeepLinkRecords();
        // Errors of the import's own take precedence over m_result and are moved to the conduit's
        // list before they are flushed.
        if (m_errors.GetCount() > 0) {
            m_c.m_errors += m_errors;
            m_c.FlushErrors();
            return static_cast<DWORD>(-1);
        }
        return m_result;
    }

    // Called by Finish and again by the destructor, so each member is reset once freed and the
    // second call finds nothing to release. The objects go in the reverse order of their opening.
    void Release() {
        FreeProws(m_rows);
        m_rows = nullptr;
        MAPIFreeBuffer(m_galId);
        m_galId = nullptr;
        m_cbGalId = 0;
        if (m_table) m_table->Release();
        m_table = nullptr;
        if (m_gal) m_gal->Release();
        m_gal = nullptr;
        if (m_book) m_book->Release();
        m_book = nullptr;
    }

    // The relations of the link's category that the import has not met are marked seen, so
    // that an import that did not read every entry deletes none of its handheld records.
    void KeepLinkRecords() { m_c.MarkUnseenRelationsOfCategorySeen(m_link.m_nCategoryId); }

    // Only notes the error; the caller must return false itself to end the step.
    void Fail(HRESULT hr, const CString& message, LONG line) {
        m_errors.Add(static_cast<DWORD>(hr), message, CString(), kdStatusError, kdModuleAbConduit, line);
    }

    // The format must hold exactly two %s, filled with the last name and then the first name.
    void FailEntry(HRESULT hr, const char* format, const Names& names, LONG line) {
        CString message;
        message.Format(format, names.last, names.first);
        Fail(hr, message, line);
    }

    AbConduit& m_c;
    const CategoryLink& m_link;
    GalOptions m_options;
    CkdError m_errors;  // the import's own entries
    IAddrBook* m_book = nullptr;
    ULONG m_cbGalId = 0;
    LPENTRYID m_galId = nullptr;
    IABContainer* m_gal = nullptr;
    IMAPITable* m_table = nullptr;
    LPSRowSet m_rows = nullptr;
    // Belongs to the conduit's conversion table and is not freed here.
    GContactsRecord* m_conv = nullptr;
    DWORD m_result = 0;
    bool m_failed = false;  // ended before every row was read
    LONG m_step = 0;        // the line of the step under way
    int m_progress = 0;
};

}  // namespace

// Without a current link there is nothing to import into, and that counts as success.
DWORD AbConduit::ImportGlobalAddressList() {
    if (!m_pCurrentLink) return 0;
    GalImport import(*this);
    return import.Run();
}
