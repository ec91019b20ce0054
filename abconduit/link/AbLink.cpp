/*
 * Converts contacts between the conduit's record objects and the handheld's raw records, with an
 * adaptor contact object as the stage between them. On the way out the header fields are set
 * first, then the fields go into a new adaptor object, which is packed into raw bytes; the way in
 * runs in reverse. Anniversaries have no field of their own there and travel as a tagged block
 * inside the device blob. Failing getters, setters and adaptor properties throw, and the outer
 * methods turn that into a result code and entries in m_pErrors. A raw record that the adaptor
 * cannot read may be deleted from the handheld.
 */
#include "abconduit/link/AbLink.h"

#include <cmath>
#include <cstring>

#include "abconduit/conduit/AbConduit.h"
#include "abconduit/link/AbRawRecord.h"
#include "abconduit/model/GContactsRecord.h"
#include "abconduit/model/GContactsTable.h"
#include "framework/error/CkdError.h"
#include "framework/message/LoadMessage.h"
#include "framework/record/CkdBaseRecord.h"
#include "handheld/adaptor/PimCall.h"
#include "handheld/dates/HandheldDates.h"
#include "handheld/sync/SyncLock.h"
#include "platform/mfc/CException.h"
#include "platform/mfc/COleDateTime.h"

namespace {

constexpr const char* kModule = "AbLink";
constexpr LONG kEmptyRecord = static_cast<LONG>(0x80004010u);
// Also used by RawToRecord as the code when the adaptor reports success but hands over no object.
constexpr LONG kUnexpectedMasked = static_cast<LONG>(0x8000DFFFu);
constexpr double kLastHandheldDay = 48213.0;  // 2031-12-31
constexpr int kBlockSize = 18;

// A setter's or getter's failure is raised; the conversion's guard turns it into its entry.
void Check(const CkdError& e) {
    if (e.GetStatus() != 0) throw CkdError(e);
}

// An adaptor text put as a BSTR made from the CString.
template <class F>
void PutText(const ComPtr<IPimContactRecord>& device, F put, const CString& text) {
    // The string is freed before PimRaise, because a failure leaves that call as an exception and
    // would leak it.
    BSTR b = text.AllocSysString();
    HRESULT hr = ((*device).*put)(b);
    SysFreeString(b);
    PimRaise(hr, device);
}
template <class F>
void PutIndexedText(const ComPtr<IPimContactRecord>& device, F put, LONG index, const CString& text) {
    BSTR b = text.AllocSysString();
    HRESULT hr = ((*device).*put)(index, b);
    SysFreeString(b);
    PimRaise(hr, device);
}
// Takes ownership of b and frees it, so the caller must not use it again. A null BSTR has length 0
// and gives an empty text.
CString TakeText(BSTR b) {
    CString text(b, static_cast<int>(SysStringLen(b)));
    SysFreeString(b);
    return text;
}
template <class F>
CString GetText(const ComPtr<IPimContactRecord>& device, F get) {
    BSTR b = nullptr;
    HRESULT hr = ((*device).*get)(&b);
    if (FAILED(hr)) SysFreeString(b);
    PimRaise(hr, device);
    return TakeText(b);
}
template <class F>
CString GetIndexedText(const ComPtr<IPimContactRecord>& device, F get, LONG index) {
    BSTR b = nullptr;
    HRESULT hr = ((*device).*get)(index, &b);
    if (FAILED(hr)) SysFreeString(b);
    PimRaise(hr, device);
    return TakeText(b);
}

// Name and reading kept in one field, split at the first 0x01.
void SplitName(const CString& field, CString& name, CString& reading) {
    // A field without 0x01 is all name. The reading is then emptied explicitly, because PutFields
    // reuses the same variable for last name, first name and company.
    int at = field.Find('\x01');
    if (at < 0) {
        name = field;
        reading.Empty();
    } else {
        name = field.Left(at);
        reading = field.Mid(at + 1);
    }
}

// Reverses SplitName. The separator is added only before a reading that is not empty, so a plain
// name comes back from the handheld without a trailing 0x01.
CString JoinName(const CString& name, const CString& reading) {
    return reading.IsEmpty() ? name : name + '\x01' + reading;
}

// A date field holds a date: neither empty (the null date) nor 0 or less.
bool HasDate(const COleDateTime& value) {
    return value.GetStatus() == COleDateTime::valid && static_cast<DATE>(value) > 0.0 &&
           static_cast<DATE>(value) != kdNullDateValue;
}

// A birthday or anniversary as the handheld takes it: a year before 1970 moves to 1971 (a
// 29 February to 1972), one after 2031 becomes 2031-12-31 (clamped is set).
double HandheldDay(const COleDateTime& value, bool& clamped) {
    clamped = false;
    int year = value.GetYear();
    if (year < 1970) {
        // 1971 has no 29 February, hence the leap year 1972 for that day: 1964-02-29 becomes
        // 1972-02-29, while 1950-05-03 becomes 1971-05-03. The time of day is kept.
        int month = value.GetMonth(), day = value.GetDay();
        COleDateTime moved(month == 2 && day == 29 ? 1972 : 1971, month, day, value.GetHour(), value.GetMinute(),
                           value.GetSecond());
        return static_cast<DATE>(moved);
    }
    // One day is added so that a time on the last day is still in range: 48213.5 passes unchanged,
    // and 48214.0 is clamped to 48213.
    if (static_cast<DATE>(value) >= kLastHandheldDay + 1.0) {
        clamped = true;
        return kLastHandheldDay;
    }
    return static_cast<DATE>(value);
}

// Repacks a date from day, month, year, counted from the high bits, to year, month, day. Day 31,
// month 12, year value 61 goes from 0xFE3D to 0x7B9F. DeviceToDesktop reverses this, and 0 stays 0
// both ways, so an empty date remains empty.
WORD DesktopToDevice(WORD date) {
    WORD day = static_cast<WORD>((date >> 11) & 0x1F), month = static_cast<WORD>((date >> 7) & 0x0F),
         year = static_cast<WORD>(date & 0x7F);
    return static_cast<WORD>(year << 9 | month << 5 | day);
}

WORD DeviceToDesktop(WORD date) {
    WORD year = static_cast<WORD>((date >> 9) & 0x7F), month = static_cast<WORD>((date >> 5) & 0x0F),
         day = static_cast<WORD>(date & 0x1F);
    return static_cast<WORD>(day << 11 | month << 7 | year);
}

// Words in the blob have the high byte first. The caller must make sure that at + 1 is inside the
// blob.
WORD WordAt(const CByteArray& blob, int at) { return static_cast<WORD>(blob[at] << 8 | blob[at + 1]); }

// When this is false, both directions leave the blob as it is, so an anniversary block already in
// it passes through untouched.
bool AnniversariesOn(GRecord& record) {
    auto* table = dynamic_cast<GContactsTable*>(record.GetTable());
    return table && table->HasAnniversary();
}

void ReportClampedDate(GRecord& record) {
    if (g_pConduit) g_pConduit->LogDateAdjusted(&record, kdResultDateTo2031);
}

}  // namespace

AbLink::AbLink(CkdError* errors, HINSTANCE instance) : BaseLink(errors, instance) {}

AbLink::~AbLink() = default;

// ---- record to handheld

LONG AbLink::CurrentFieldException(LONG line) {
    // Takes no exception as an argument but classifies the one being handled, so this method may
    // be called only from inside a catch block.
    const kdCaught caught = kdClassifyCaught();
    // A field the record could not give or take: its entries, then the link's own.
    if (caught.kind == kdCaughtKind::Error && m_pErrors) *m_pErrors += caught.error;
    return CaughtEntry(caught, kModule, line);
}

// Fills the header of raw from the record's state, then its data through a new adaptor object. A
// deleted record needs only id, category and attributes and returns before any field is read.
LONG AbLink::RecordToRaw(GRecord& base, CRawRecordInfo& raw) {
    try {
        auto* record = dynamic_cast<GContactsRecord*>(&base);
        if (!record) throw CkdError();
        LONG recId = 0, category = 0;
        Check(record->GetRecID(&recId));
        Check(record->GetCategoryIdx(&category));
        raw.m_RecordId = static_cast<DWORD>(recId);
        raw.m_Category = static_cast<SHORT>(category & 0xFFFF);
        raw.m_RecordSize = 0;
        raw.m_Attributes = 0;
        if (record->IsPrivate()) raw.m_Attributes |= eRecPrivate;
        if (record->IsArchived() || record->IsModifiedArchived()) raw.m_Attributes |= eRecArchived;
        if (record->IsDeleted()) raw.m_Attributes |= eRecDeleted;
        // A new record counts as dirty too. One that is modified and archived gets both the
        // archived and the dirty bit, which RawToRecord turns back into that one state.
        if (record->IsModified() || record->IsModifiedArchived() || record->IsNew()) raw.m_Attributes |= eRecDirty;
        if (record->IsDeleted()) return 0;

        ComPtr<IPimContactRecord> device;
        if (LONG rc = m_adaptor.CreateRecord(device); rc != 0) {
            if (m_pErrors) m_pErrors->AddContext(kModule, __LINE__);
            return rc;
        }
        if (LONG rc = PutFields(*record, device); rc != 0) {
            if (m_pErrors) m_pErrors->AddContext(kModule, __LINE__);
            return rc;
        }
        // Kept because a first refusal may add entries to m_pErrors. If the retry with the blank
        // note succeeds, the list is put back to this state and the run shows no error.
        const CkdError before = m_pErrors ? *m_pErrors : CkdError();
        LONG rc = m_adaptor.ConvertToDevice(raw, device);
        if (rc == kEmptyRecord) {
            // A record without any text: a note of one blank, asked once more.
            PutText(device, &IPimContactRecord::put_Note, CString(" "));
            rc = m_adaptor.ConvertToDevice(raw, device);
            // The refusal that the retry answered is no failure of the run.
            if (rc == 0 && m_pErrors) *m_pErrors = before;
        }
        if (rc != 0 && m_pErrors) m_pErrors->AddContext(kModule, __LINE__);
        return rc;
    } catch (...) {
        return CurrentFieldException(__LINE__);
    }
}

// Failures leave in two ways: record getters and adaptor properties throw, while the m_adaptor
// helpers return a code that is passed on at once. In both cases the device object is only partly
// filled and must not be converted.
LONG AbLink::PutFields(GContactsRecord& record, const ComPtr<IPimContactRecord>& device) {
    LONG number = 0;
    CString text;
    Check(record.GetDisplayPhone(&number));
    PimRaise(device->put_DisplayPhone(number), device);
    for (int i = 0; i < 7; ++i) {
        LONG label = 0;
        Check(record.GetPhoneLabelID(i, &label));
        Check(record.GetPhone(i, &text));
        if (LONG rc = m_adaptor.SetPhone(device, i, label, text); rc != 0) return rc;
    }
    for (int i = 0; i < 2; ++i) {
        LONG label = 0;
        Check(record.GetChatLabelID(i, &label));
        Check(record.GetChat(i, &text));
        if (LONG rc = m_adaptor.SetChat(device, i, label, text); rc != 0) return rc;
    }
    CString name, reading;
    Check(record.GetName(&text));
    SplitName(text, name, reading);
    PutText(device, &IPimContactRecord::put_LastName, name);
    PutText(device, &IPimContactRecord::put_LastNameReading, reading);
    Check(record.GetFirst(&text));
    SplitName(text, name, reading);
    PutText(device, &IPimContactRecord::put_FirstName, name);
    PutText(device, &IPimContactRecord::put_FirstNameReading, reading);
    Check(record.GetCompany(&text));
    SplitName(text, name, reading);
    PutText(device, &IPimContactRecord::put_Company, name);
    PutText(device, &IPimContactRecord::put_CompanyReading, reading);
    for (int i = 0; i < 3; ++i) {
        LONG label = 0;
        Check(record.GetAddressLabelID(i, &label));
        PimRaise(device->put_AddressLabel(i, label), device);
        Check(record.GetAddress(i, &text));
        PutIndexedText(device, &IPimContactRecord::put_Street, i, text);
        Check(record.GetCity(i, &text));
        PutIndexedText(device, &IPimContactRecord::put_City, i, text);
        Check(record.GetState(i, &text));
        PutIndexedText(device, &IPimContactRecord::put_State, i, text);
        Check(record.GetZipCode(i, &text));
        PutIndexedText(device, &IPimContactRecord::put_PostalCode, i, text);
        Check(record.GetCountry(i, &text));
        PutIndexedText(device, &IPimContactRecord::put_Country, i, text);
    }
    Check(record.GetTitle(&text));
    PutText(device, &IPimContactRecord::put_Title, text);
    for (int i = 0; i < 9; ++i) {
        Check(record.GetCustom(i, &text));
        PutIndexedText(device, &IPimContactRecord::put_CustomText, i, text);
    }
    Check(record.GetWebPage(&text));
    PutText(device, &IPimContactRecord::put_WebPage, text);

    // Birthday: an empty date field is no birthday, like 0 or less.
    COleDateTime birthday;
    Check(record.GetBirthday(&birthday));
    if (!HasDate(birthday)) {
        // A valid value of 0 or less is passed on as it is; whatever else fails HasDate becomes
        // 0.0.
        DATE none = birthday.GetStatus() == COleDateTime::valid && static_cast<DATE>(birthday) <= 0.0
                        ? static_cast<DATE>(birthday)
                        : 0.0;
        PimRaise(device->put_Birthday(none), device);
    } else {
        bool clamped = false;
        PimRaise(device->put_Birthday(HandheldDay(birthday, clamped)), device);
        if (clamped) ReportClampedDate(record);
        if (record.GetBirthdayHasAlarm()) {
            LONG minutes = 0;
            Check(record.GetBirthdayAlarmAmount(&minutes));
            PimRaise(device->put_BirthdayAlarm(1), device);
            PimRaise(device->put_BirthdayAlarmMinutes(minutes), device);
        } else {
            PimRaise(device->put_BirthdayAlarm(0), device);
        }
    }

    Check(record.GetBody(&text));
    PutText(device, &IPimContactRecord::put_Note, text);

    CByteArray blob;
    // The blob is fetched before the anniversary is handled, because the block is placed into it
    // and the rest of its content must survive. SetDeviceBlob therefore comes after
    // PutAnniversaryBlock.
    Check(record.GetPalmBlob(&blob));
    if (AnniversariesOn(record)) {
        // Without a valid date this stays as constructed, but it is still written, so an older
        // anniversary in the blob does not remain.
        Anniversary value;
        COleDateTime anniversary;
        Check(record.GetAnniversary(&anniversary));
        if (HasDate(anniversary)) {
            bool clamped = false;
            OleDateToHandheldDate(&value.date, HandheldDay(anniversary, clamped));
            if (clamped) ReportClampedDate(record);
            if (record.GetAnniversaryHasAlarm()) {
                LONG amount = 0;
                Check(record.GetAnniversaryAlarmAmount(&amount));
                value.flags = 1;
                value.amount = static_cast<BYTE>(amount & 0xFF);
            }
        }
        PutAnniversaryBlock(blob, value);
    }
    if (LONG rc = m_adaptor.SetDeviceBlob(device, blob); rc != 0) return rc;

    CByteArray picture;
    Check(record.GetPicture(&picture));
    if (picture.GetSize() > 0)
        if (LONG rc = m_adaptor.SetPicture(device, picture); rc != 0) return rc;
    return 0;
}

// ---- handheld to record

LONG AbLink::RawToRecord(CRawRecordInfo& raw, GRecord& base) {
    // The entries from before this conversion, which Unconvertible restores when it settles the
    // record without an error.
    const CkdError before = m_pErrors ? *m_pErrors : CkdError();
    try {
        auto* record = dynamic_cast<GContactsRecord*>(&base);
        if (!record) throw CkdError();
        Check(record->SetRecID(static_cast<LONG>(raw.m_RecordId)));
        Check(record->SetCategoryIdx(static_cast<LONG>(raw.m_Category)));
        // The state starts from unchanged and the attribute bits are applied on top, so this call
        // must come first. Archived together with dirty ends in SetModifiedArchived.
        Check(record->SetUnchanged());
        if (raw.m_Attributes & eRecArchived) Check(record->SetArchived());
        Check(record->SetPrivate((raw.m_Attributes & eRecPrivate) ? 1 : 0));
        if (raw.m_Attributes & eRecDeleted) {
            Check(record->SetDeleted());
            return 0;
        }
        if (raw.m_Attributes & eRecDirty)
            Check((raw.m_Attributes & eRecArchived) ? record->SetModifiedArchived() : record->SetModified());

        ComPtr<IPimContactRecord> device;
        LONG rc = m_adaptor.ConvertFromDevice(raw, device);
        if (rc < 0 || !device) return Unconvertible(raw, base, rc < 0 ? rc : kUnexpectedMasked, before);
        rc = GetFields(device, *record);
        if (rc != 0 && m_pErrors) m_pErrors->AddContext(kModule, __LINE__);
        return rc;
    } catch (...) {
        return CurrentFieldException(__LINE__);
    }
}

// Mirrors PutFields and undoes its substitutions: names are joined with their readings again, the
// one-blank note becomes empty, and the anniversary is taken out of the blob. A display phone
// outside 0 to 7 becomes 0.
LONG AbLink::GetFields(const ComPtr<IPimContactRecord>& device, GContactsRecord& record) {
    LONG value = 0;
    PimRaise(device->get_DisplayPhone(&value), device);
    Check(record.SetDisplayPhone(value >= 0 && value <= 7 ? value : 0));
    for (int i = 0; i < 7; ++i) {
        LONG label = 0;
        CString number;
        if (LONG rc = m_adaptor.GetPhone(device, i, label, number); rc != 0) return rc;
        Check(record.SetPhoneLabelID(i, label));
        Check(record.SetPhone(i, number));
    }
    for (int i = 0; i < 2; ++i) {
        LONG label = 0;
        BSTR b = nullptr;
        HRESULT hr = device->GetChat(i, &label, &b);
        if (FAILED(hr)) SysFreeString(b);
        PimRaise(hr, device);
        CString text = TakeText(b);
        Check(record.SetChatLabelID(i, text.IsEmpty() ? 0 : label));
        Check(record.SetChat(i, text));
    }
    Check(record.SetName(JoinName(GetText(device, &IPimContactRecord::get_LastName),
                                  GetText(device, &IPimContactRecord::get_LastNameReading))));
    Check(record.SetFirst(JoinName(GetText(device, &IPimContactRecord::get_FirstName),
                                   GetText(device, &IPimContactRecord::get_FirstNameReading))));
    Check(record.SetCompany(JoinName(GetText(device, &IPimContactRecord::get_Company),
                                     GetText(device, &IPimContactRecord::get_CompanyReading))));
    for (int i = 0; i < 3; ++i) {
        LONG label = 0;
        PimRaise(device->get_AddressLabel(i, &label), device);
        Check(record.SetAddressLabelID(i, label));
        Check(record.SetAddress(i, GetIndexedText(device, &IPimContactRecord::get_Street, i)));
        Check(record.SetCity(i, GetIndexedText(device, &IPimContactRecord::get_City, i)));
        Check(record.SetState(i, GetIndexedText(device, &IPimContactRecord::get_State, i)));
        Check(record.SetZipCode(i, GetIndexedText(device, &IPimContactRecord::get_PostalCode, i)));
        Check(record.SetCountry(i, GetIndexedText(device, &IPimContactRecord::get_Country, i)));
    }
    Check(record.SetTitle(GetText(device, &IPimContactRecord::get_Title)));
    for (int i = 0; i < 9; ++i) Check(record.SetCustom(i, GetIndexedText(device, &IPimContactRecord::get_CustomText, i)));
    Check(record.SetWebPage(GetText(device, &IPimContactRecord::get_WebPage)));

    DATE birthday = 0.0;
    PimRaise(device->get_Birthday(&birthday), device);
    Check(record.SetBirthday(COleDateTime(birthday)));
    LONG alarm = 0, minutes = 0;
    // The alarm is asked for only when there is a birthday. Otherwise both alarm fields are
    // cleared below, so the record keeps no alarm without a date.
    if (birthday > 0.0) {
        PimRaise(device->get_BirthdayAlarm(&alarm), device);
        if (alarm) PimRaise(device->get_BirthdayAlarmMinutes(&minutes), device);
    }
    Check(record.SetBirthdayHasAlarm(birthday > 0.0 && alarm ? 1 : 0));
    Check(record.SetBirthdayAlarmAmount(birthday > 0.0 && alarm ? minutes : 0));

    CString note = GetText(device, &IPimContactRecord::get_Note);
    Check(record.SetBody(note == " " ? CString() : note));

    CByteArray blob;
    if (LONG rc = m_adaptor.GetDeviceBlob(device, blob); rc != 0) return rc;
    // The record keeps the whole blob, anniversary block included. When it is sent back, PutFields
    // finds that block and updates it in place instead of adding a second one.
    Check(record.SetPalmBlob(blob));
    if (AnniversariesOn(record)) {
        COleDateTime anniversary(0.0);
        Anniversary found;
        // A block whose date, alarm flag and amount are all 0 counts as no anniversary.
        // FindAnniversaryBlock leaves such a block when it removes the date from one that holds
        // other data. The date then stays 0.0 and the alarm is cleared.
        if (FindAnniversaryBlock(blob, found, FALSE) >= 0 && (found.date || (found.flags & 1) || found.amount))
            HandheldDateToOleDate(found.date, &anniversary, FALSE);
        const bool has = static_cast<DATE>(anniversary) > 0.0;
        Check(record.SetAnniversary(anniversary));
        Check(record.SetAnniversaryHasAlarm(has && (found.flags & 1) ? 1 : 0));
        Check(record.SetAnniversaryAlarmAmount(has && (found.flags & 1) ? found.amount : 0));
    }

    CByteArray picture;
    if (LONG rc = m_adaptor.GetPicture(device, picture); rc != 0) return rc;
    Check(record.SetPicture(picture));
    return 0;
}

// A record the adaptor cannot read: reported, dumped and, where the conduit knows it,
// removed from the handheld (its Outlook item still holds it). A record only the handheld
// holds stays there.
LONG AbLink::Unconvertible(CRawRecordInfo& raw, GRecord& record, LONG code, const CkdError& before) {
    // The outcome depends on two questions: does the conduit have a relation for the record id,
    // and could anything of the record be read? Without a relation the record stays on the
    // handheld and the code is returned. With one it is deleted there, and the result is
    // kdResultRecordDropped if something could be read, otherwise 0.
    auto* conduit = dynamic_cast<AbConduit*>(g_pConduit);
    AbRawFields fields;
    const BOOL parsed = AbConduit::ParseRawRecord(&raw, &fields);
    const bool related = conduit && conduit->m_relations.FindByRecordId(raw.m_RecordId);
    // Tested apart from parsed, because the fields can hold strings even when parsing as a whole
    // failed.
    const bool named = fields.strings[24] || fields.strings[25] || fields.strings[26];

    auto dropEntries = [&] {
        // Only the entries of this conversion go; those of the run stay.
        if (m_pErrors) *m_pErrors = before;
    };
    auto becomeDeleted = [&] {
        // Entry id and key are cleared as well, so that the deleted record no longer leads to its
        // Outlook item, which is to stay.
        record.SetDeleted();
        record.SetEntryID(CString());
        record.SetRecKey(CString());
    };
    auto deleteOnHandheld = [&] {
        // The relation goes together with the handheld record, or it would keep pointing at an id
        // that is to be deleted.
        if (conduit) conduit->m_relations.Remove(raw.m_RecordId);
        CRawRecordInfo gone{};
        gone.m_FileHandle = raw.m_FileHandle;
        gone.m_RecordId = raw.m_RecordId;
        gone.m_Attributes = eRecDeleted;
        kdSyncLock lock;
        SyncDeleteRec(gone);
    };

    // An archived record that fails with this code is only marked deleted in memory: nothing is
    // reported, dumped or deleted on the handheld.
    if (code == kUnexpectedMasked && (raw.m_Attributes & eRecArchived)) {
        becomeDeleted();
        dropEntries();
        return 0;
    }
    const char* exit = parsed ? "<2>" : named ? "<3>" : "<4>";
    CString title;
    title.Format("Failed to convert from device: 0x%08X %s", static_cast<DWORD>(code), exit);
    if (parsed || named || !related) {
        if (conduit) {
            CString name;
            conduit->GetRawRecordName(&raw, &fields, name);
            conduit->AddProblemItem(related ? 1 : 0, static_cast<DWORD>(code), name);
            conduit->DumpRawRecord(&raw, title);
        }
        // The handheld holds the only copy, so neither the handheld record nor the record object
        // is changed here, and the error entries stay.
        if (!related) {
            if (m_pErrors) m_pErrors->AddContext(kModule, __LINE__);
            return code;
        }
        deleteOnHandheld();
        becomeDeleted();
        return kdResultRecordDropped;
    }
    // Nothing of the record could be read, and its Outlook item keeps it.
    if (conduit) conduit->DumpRawRecord(&raw, title);
    // What remains is a record with a relation of which nothing was read. It is dumped but gets no
    // problem item, and its error entries are taken back.
    deleteOnHandheld();
    becomeDeleted();
    dropEntries();
    return 0;
}

// ---- the anniversary block

LONG AbLink::FindAnniversaryBlock(CByteArray& blob, Anniversary& out, BOOL remove) {
    // A block is a 4-byte tag, a 2-byte length that does not count these 6 bytes, then the data:
    // date at 6, flags at 8, amount at 10. The result is the block's offset, or -1 if there is
    // none, and out is then left alone.
    const int size = blob.GetSize();
    if (size < kBlockSize) return -1;
    // Block by block: bytes inside another block's data are never taken for a block.
    for (int at = 0; at + 6 <= size;) {
        const WORD length = WordAt(blob, at + 4);
        // Length 10 covers the data up to byte 15, the last one inspected below, and the size test
        // keeps all 18 bytes inside the blob. A tagged block that is too short is passed over like
        // a foreign one.
        if (std::memcmp(blob.GetData() + at, "Bd01", 4) == 0 && length >= 10 && size - at >= kBlockSize) {
            out.date = DeviceToDesktop(WordAt(blob, at + 6));
            out.flags = WordAt(blob, at + 8);
            out.amount = blob[at + 10];
            if (remove) {
                bool extra = false;
                // If bytes 12 to 15 hold anything, the block carries more than the anniversary.
                // Then only bytes 6 to 11 are zeroed and the block stays.
                for (int i = 12; i < 16; ++i) extra = extra || blob[at + i] != 0;
                if (extra) {
                    for (int i = 6; i < 12; ++i) blob[at + i] = 0;
                } else {
                    // Length 12 removes 6 + 12 = 18 bytes. A length that reaches past the blob is
                    // not followed: with 100 stated and 40 bytes left, 106 is too much and only 18
                    // go.
                    int whole = 6 + length;
                    blob.RemoveAt(at, whole <= size - at ? whole : kBlockSize);
                }
            }
            return at;
        }
        // Moves on by at least the 6 header bytes, so the loop ends even when a length is 0.
        at += 6 + length;
    }
    return -1;
}

// Takes the offset that FindAnniversaryBlock returned for the same, unchanged blob. A negative one
// adds a new block; any other updates the block there, provided its 18 bytes fit.
void AbLink::WriteAnniversaryBlock(CByteArray& blob, const Anniversary& value, LONG offset) {
    const WORD device = DesktopToDevice(value.date);
    BYTE block[kBlockSize] = {'B', 'd', '0', '1', 0, 12};
    block[6] = static_cast<BYTE>(device >> 8);
    block[7] = static_cast<BYTE>(device);
    block[8] = static_cast<BYTE>(value.flags >> 8);
    block[9] = static_cast<BYTE>(value.flags);
    block[10] = value.amount;
    if (offset < 0) {
        CByteArray front;
        front.SetSize(kBlockSize);
        std::memcpy(front.GetData(), block, kBlockSize);
        // At the front the new block is the first one the search meets, so it is found whatever
        // the bytes behind it look like.
        blob.InsertAt(0, &front);
        return;
    }
    if (offset + kBlockSize > blob.GetSize()) return;
    // Tag, length and the bytes from 12 on stay as they were, so other data in an existing block
    // survives the update.
    for (int i = 6; i < 12; ++i) blob[static_cast<int>(offset) + i] = block[i];
}

// Searching first keeps repeated conversions from piling up blocks: only a blob without an
// anniversary block grows, by 18 bytes.
void AbLink::PutAnniversaryBlock(CByteArray& blob, const Anniversary& value) {
    Anniversary found;
    WriteAnniversaryBlock(blob, value, FindAnniversaryBlock(blob, found, FALSE));
}

// ---- custom labels

LONG AbLink::ExchangeCustomLabels(CDbGenInfo& info, GTable* table, LONG, LONG firstDevice) {
    // Unpacks the application info, copies the labels in one direction and packs it again. With
    // eFirstDeviceHere the table's labels go to the handheld, otherwise the handheld's go into the
    // table.
    try {
        ComPtr<IPimAppInfo> appInfo;
        if (LONG rc = m_adaptor.AppInfoFromDevice(info, appInfo); rc != 0) {
            if (m_pErrors) m_pErrors->AddContext(kModule, __LINE__);
            return rc;
        }
        auto* contacts = dynamic_cast<GContactsTable*>(table);
        LONG count = 0;
        PimRaise(appInfo->get_CustomLabelCount(&count), appInfo);
        // The count comes from the application info. When reading, labels beyond the table's own
        // count are skipped; when writing without a contacts table, empty labels are put.
        for (LONG i = 0; i < count; ++i) {
            if (firstDevice == eFirstDeviceHere) {
                BSTR label = (contacts ? contacts->GetCustomLabel(i) : CString()).AllocSysString();
                HRESULT hr = appInfo->put_CustomLabel(i, label);
                SysFreeString(label);
                PimRaise(hr, appInfo);
            } else if (contacts && i < contacts->GetCustomLabelCount()) {
                BSTR label = nullptr;
                HRESULT hr = appInfo->get_CustomLabel(i, &label);
                if (FAILED(hr)) SysFreeString(label);
                PimRaise(hr, appInfo);
                contacts->SetCustomLabel(i, TakeText(label));
            }
        }
        // Runs for both directions, so info is packed again even when the labels were only read.
        if (LONG rc = m_adaptor.AppInfoToDevice(info, appInfo); rc != 0) {
            if (m_pErrors) m_pErrors->AddContext(kModule, __LINE__);
            return rc;
        }
        return 0;
    } catch (...) {
        return CurrentFieldException(__LINE__);
    }
}
