// The contacts converter: the class, its store handling and named properties, and the
// field map of a contact record and an Outlook ContactItem in both directions.
#include "abconduit/convert/AbConvert.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "abconduit/conduit/AbConduit.h"
#include "abconduit/model/GContactsRecord.h"
#include "abconduit/settings/AbSettings.h"
#include "framework/error/CaughtException.h"
#include "framework/error/ResultCodes.h"
#include "framework/message/LoadMessage.h"
#include "outlook/mapi/MapiUtils.h"
#include "outlook/om/OlHelpers.h"
#include "platform/mfc/CFile.h"
#include "platform/win/codepage.h"
#include "platform/win/files.h"
#include "platform/win/message.h"
#include "platform/mfc/CException.h"
#include "platform/mfc/COleVariant.h"
#include "resources/ConduitStrings.h"
#include "state/CategoryLinks.h"

// Converts a contact record to an Outlook ContactItem and back. ConvertToOutlook and
// ConvertFromOutlook open the item's store, load the label properties kept in the message (display
// phone slot, phone labels, address slots) and then run the field map, WriteFields or ReadFields.
// The map uses those properties to match record positions with Outlook fields, so
// ReadLabelProperties has to run before it. Writing saves the item through the object model, then
// stores the label properties through MAPI, and fetches the item again for postponed e-mail
// entries. Failures are collected in m_pErrors and returned as result codes.
BYTE g_phonePriority[kdPhoneSlots] = {0,  2,  4,  8,  13, 14, 11, 1,  16, 17, 18, 40, 41, 3,  19, 20, 21, 42, 43,
                                      5,  6,  22, 23, 44, 45, 9,  10, 28, 29, 48, 49, 12, 30, 31, 32, 50, 51, 33,
                                      34, 35, 36, 52, 53, 15, 37, 38, 39, 54, 55, 7,  24, 25, 26, 27, 46, 47};

namespace {

constexpr const char* kModule = kdModuleAbConvert;
// The three label properties registered in the constructor belong to this property set. With
// another value the properties already stored in messages would no longer be found.
const GUID kConduitPropSet = {0x2a3f0961, 0x88fe, 0x11d1, {0x80, 0xf1, 0x00, 0x00, 0xc0, 0x42, 0xd8, 0xfb}};
// Serves as the display name of the picture attachment in both directions: WritePicture gives it
// to the attachment, and ReadPicture looks for it without regard to case.
constexpr const char* kPictureName = "ContactPicture.jpg";
// Marks a phone label or address slot that is not stored. It lies above the valid labels and
// slots, so the range tests reject it; ReadPhones also uses it to strike entries from its copy of
// the priority table.
constexpr BYTE kUnknown = 0xFF;

// The n-th phone of a handheld label goes to the n-th slot of its row.
constexpr int kPhoneSlotOf[8][7] = {
    {0, 1, 16, 17, 18, 40, 41},  {2, 3, 19, 20, 21, 42, 43},  {4, 5, 6, 22, 23, 44, 45},
    {7, 24, 25, 26, 27, 46, 47}, {8, 9, 10, 28, 29, 48, 49},  {11, 12, 30, 31, 32, 50, 51},
    {13, 33, 34, 35, 36, 52, 53}, {14, 15, 37, 38, 39, 54, 55},
};
// Address slots in the order they are offered: built-in, the "2" fields, the "3" fields.
constexpr int kAddressCandidates[kdAddressSlots] = {6, 7, 8, 0, 1, 2, 3, 4, 5};

// Phone slots 0-15 (8-10 are the e-mail entries), by the object model's DISPID.
const DISPID kPhoneProps[16] = {
    oldisp::BusinessTelephoneNumber,
    oldisp::Business2TelephoneNumber,
    oldisp::HomeTelephoneNumber,
    oldisp::Home2TelephoneNumber,
    oldisp::BusinessFaxNumber,
    oldisp::HomeFaxNumber,
    oldisp::OtherFaxNumber,
    oldisp::OtherTelephoneNumber,
    oldisp::Email1Address,
    oldisp::Email2Address,
    oldisp::Email3Address,
    oldisp::CompanyMainTelephoneNumber,
    oldisp::PrimaryTelephoneNumber,
    oldisp::PagerNumber,
    oldisp::MobileTelephoneNumber,
    oldisp::CarTelephoneNumber,
};

// Street, city, state, postal code and country of the business, home, other and mailing
// addresses.
const DISPID kAddressProps[4][5] = {
    {oldisp::BusinessAddressStreet, oldisp::BusinessAddressCity, oldisp::BusinessAddressState,
     oldisp::BusinessAddressPostalCode, oldisp::BusinessAddressCountry},
    {oldisp::HomeAddressStreet, oldisp::HomeAddressCity, oldisp::HomeAddressState,
     oldisp::HomeAddressPostalCode, oldisp::HomeAddressCountry},
    {oldisp::OtherAddressStreet, oldisp::OtherAddressCity, oldisp::OtherAddressState,
     oldisp::OtherAddressPostalCode, oldisp::OtherAddressCountry},
    {oldisp::MailingAddressStreet, oldisp::MailingAddressCity, oldisp::MailingAddressState,
     oldisp::MailingAddressPostalCode, oldisp::MailingAddressCountry},
};

CString GetText(_ContactItem& item, DISPID id) {
    CString value;
    item.GetProperty(id, VT_BSTR, &value);
    return value;
}
void PutText(_ContactItem& item, DISPID id, const CString& value) { item.SetProperty(id, VT_BSTR, value); }

// Part names and slot names are two runs of consecutive string ids, so adding part or slot to the
// first id of a run picks the text. The slot name is then inserted into the part's message.
CString LoadAddressFieldName(int slot, int part) {
    return LoadMessage(IDS_ADDRESS_STREET + static_cast<UINT>(part), LoadMessage(IDS_BUSINESS2 + static_cast<UINT>(slot)));
}

// The user-defined field of part (0-4) of address slot 0-5. The names come from the
// string table, which stays as it is while the library is loaded: they are made once.
CString AddressFieldName(int slot, int part) {
    constexpr int kSlots = 6, kParts = 5;
    static const std::array<std::array<CString, kParts>, kSlots> names = [] {
        std::array<std::array<CString, kParts>, kSlots> all;
        for (int s = 0; s < kSlots; ++s)
            for (int p = 0; p < kParts; ++p) all[s][p] = LoadAddressFieldName(s, p);
        return all;
    }();
    // Indices outside the cached table bypass it and go to the string table, so a wrong slot or
    // part cannot read past the array.
    if (slot < 0 || slot >= kSlots || part < 0 || part >= kParts) return LoadAddressFieldName(slot, part);
    return names[static_cast<size_t>(slot)][static_cast<size_t>(part)];
}

// The five parts keep one order throughout: street, city, state, postal code, country. It matches
// the columns of kAddressProps and the part numbers of AddressFieldName, so an index k means the
// same part in all of them.
void RecordAddress(GContactsRecord* r, int i, CString parts[5]) {
    r->GetAddress(i, &parts[0]);
    r->GetCity(i, &parts[1]);
    r->GetState(i, &parts[2]);
    r->GetZipCode(i, &parts[3]);
    r->GetCountry(i, &parts[4]);
}

void SetRecordAddress(GContactsRecord* r, int i, LONG label, const CString parts[5]) {
    r->SetAddressLabelID(i, label);
    r->SetAddress(i, parts[0]);
    r->SetCity(i, parts[1]);
    r->SetState(i, parts[2]);
    r->SetZipCode(i, parts[3]);
    r->SetCountry(i, parts[4]);
}

// Name and reading of a record text ("name\x01reading").
void SplitReading(const CString& text, CString& name, CString& reading) {
    // The text splits at the first \x01: "A\x01B" gives name "A" and reading "B". Without a
    // separator the whole text is the name, and the reading is emptied so that no value from an
    // earlier call stays in it.
    const int at = text.Find('\x01');
    if (at < 0) {
        name = text;
        reading.Empty();
    } else {
        name = text.Left(at);
        reading = text.Mid(at + 1);
    }
}

CString JoinReading(const CString& name, const CString& reading) {
    // An empty reading adds no separator, so SplitReading returns the same pair and a plain name
    // is stored without a trailing control character.
    return reading.IsEmpty() ? name : name + "\x01" + reading;
}

void PutIfDifferent(_ContactItem& item, DISPID id, const CString& value) {
    // Reading first spares a write when the text is already the same, so an unchanged field is not
    // set again.
    if (GetText(item, id) != value) PutText(item, id, value);
}

// The time of day is left out of the comparison, so a date with a time part still matches the same
// date at midnight.
bool SameDay(const COleDateTime& a, const COleDateTime& b) {
    return a.GetYear() == b.GetYear() && a.GetMonth() == b.GetMonth() && a.GetDay() == b.GetDay();
}

// An error variant holding DISP_E_PARAMNOTFOUND is how automation passes an optional argument that
// the caller leaves out.
COleVariant Missing() { return COleVariant(static_cast<LONG>(DISP_E_PARAMNOTFOUND), VT_ERROR); }

// A value of a custom field as the handheld text: dates by the locale ("%x"), no date,
// objects and empty values empty, the first string of an array, else the text.
CString CustomText(VARIANT& v) {
    if (v.vt == VT_DATE) return v.date < kdNoDate ? COleDateTime(v.date).Format("%x") : CString();
    if (v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) return CString();
    return BaseOLLinkConv::VariantText(v);
}

// The picture passes through a file of its own: a new folder only the user can open,
// holding a file created exclusively with a unique name; both are removed when it goes.
class PictureFile {
public:
    // FALSE when the temporary folder cannot be had (error: the system error).
    BOOL Create(DWORD* error) {
        char folder[MAX_PATH] = {};
        if (CreateUserTempFolderA(sizeof folder, folder) == 0) {
            *error = GetLastError();
            return FALSE;
        }
        // The folder is remembered before the file is attempted, so the destructor removes it even
        // when the next call fails and Create returns FALSE.
        m_folder = folder;
        char path[MAX_PATH] = {};
        // With 0 as its number GetTempFileNameA creates the empty file itself. WritePicture relies
        // on this, because it opens the path for writing without a create flag.
        if (GetTempFileNameA(folder, "pic", 0, path) == 0) {
            *error = GetLastError();
            return FALSE;
        }
        m_path = path;
        return TRUE;
    }
    ~PictureFile() {
        // The file has to go first, since RemoveDirectoryA removes nothing but an empty folder.
        // Users of this class declare their CFile after the PictureFile, so the handle is closed
        // before this destructor runs.
        if (!m_path.IsEmpty()) DeleteFileA(m_path);
        if (!m_folder.IsEmpty()) RemoveDirectoryA(m_folder);
    }
    const CString& Path() const { return m_path; }

private:
    CString m_folder;
    CString m_path;
};

}  // namespace

AbConvert::AbConvert(CkdCategoryMgr* categories, CkdError* errors, AbSettings* settings)
    : BaseOLLinkConv(categories, errors, settings),
      m_nFileAs(0),
      m_phoneSlotCounts{},
      m_phoneLabels{},
      m_addressSlots{},
      m_emailPending(0),
      m_pEmailValues(nullptr),
      m_pEmailTags(nullptr),
      m_nDisplayPhoneSlot(-1),
      m_szUpdateMark(LoadMessage(IDS_U)),
      m_szBirthday(LoadMessage(IDS_BIRTHDAY)),
      m_szAnniversary(LoadMessage(IDS_ANNIVERSARY)),
      m_szIMField1(LoadMessage(IDS_INSTANT_MESSAGING_1)),
      m_szIMField2(LoadMessage(IDS_INSTANT_MESSAGING_2)),
      m_emailProps{},
      m_nEmailProps(0),
      m_emailDeleteTags{},
      m_nEmailDeletes(0),
      m_bEmailUnreadable(FALSE),
      m_bEmailWriteFailed(FALSE) {
    // The names are added in string id order, and WritePhoneSlot and ReadPhoneSlot index them with
    // slot - 16: slot 16 takes the first name, slot 40 the one at index 24. A string inserted into
    // this id range would shift the fields of the slots behind it.
    for (UINT id = IDS_BUSINESS_PHONE_3; id <= IDS_MOBILE_PHONE_7; ++id) m_phoneLabelNames.Add(LoadMessage(id));
    const int labels[] = {0, 1, 2, 3, 4, 4};
    // Six consecutive service names map to the chat labels used when reading. The last two names
    // both give label 4, so the label does not tell them apart.
    for (UINT i = 0; i < 6; ++i) m_imServices[LoadMessage(IDS_OTHER_IM + i)] = labels[i];
    // The order of these calls fixes the indices passed to GetPropId: 0 is the display phone slot,
    // 1 the phone labels and 2 the address slots. ReadLabelProperties and WriteLabelProperties
    // both depend on it.
    m_namedProps.AddId(&kConduitPropSet, 0xA004);
    m_namedProps.AddId(&kConduitPropSet, 0xA005);
    m_namedProps.AddId(&kConduitPropSet, 0xA021);
}

// Releases what an interrupted conversion may have left behind. MAPIFreeBuffer accepts a null
// pointer, so buffers that were never filled need no test.
AbConvert::~AbConvert() {
    FreeEmailTags();
    MAPIFreeBuffer(m_pEmailValues);
    m_pEmailValues = nullptr;
}

// The cast is unchecked: this class works only while g_pConduit points to an AbConduit.
AbConduit* AbConvert::Conduit() const { return static_cast<AbConduit*>(g_pConduit); }
// The three version tests call functions supplied by the conduit. A function pointer that is not
// set counts as "not this version", and the code then takes its general path.
BOOL AbConvert::IsOutlook98() const {
    BaseConduit* c = g_pConduit;
    return c->m_pfnIsOutlook98 && c->m_pfnIsOutlook98();
}
BOOL AbConvert::IsOutlook2002() const {
    BaseConduit* c = g_pConduit;
    return c->m_pfnIsOutlook2002 && c->m_pfnIsOutlook2002();
}
BOOL AbConvert::IsOutlook2003() const {
    BaseConduit* c = g_pConduit;
    return c->m_pfnIsOutlook2003 && c->m_pfnIsOutlook2003();
}

void AbConvert::FreeEmailTags() {
    MAPIFreeBuffer(m_pEmailTags);
    m_pEmailTags = nullptr;
}

// Makes the store of the coming item current. When the id differs from the conduit's store, the
// old store is closed and the e-mail tags are freed before the base class opens the new one. An
// empty id skips the comparison and goes straight to the base class.
DWORD AbConvert::OpenStore(const CString& storeId) {
    BaseConduit* c = g_pConduit;
    if (!storeId.IsEmpty()) {
        // Starting from FALSE, a comparison that sets nothing counts as a different store, which
        // costs a reopening but keeps no tags from the old one.
        BOOL same = FALSE;
        CompareHexEntryIds(storeId, c->m_szStoreID, &same);
        if (!same) {
            BaseOLLinkConv::CloseStore();
            FreeEmailTags();
        }
    }
    return BaseOLLinkConv::OpenStore(storeId);
}

DWORD AbConvert::CloseStore() {
    // The tags are dropped together with an open item store, and this test must come before the
    // base call. Without an open store they stay until the next change of store or the destructor.
    if (m_pItemStore) FreeEmailTags();
    return BaseOLLinkConv::CloseStore();
}

// ---- error entries

CString AbConvert::RecordText(GRecord* record) {
    CString text;
    // This text is made while another failure is being reported, so an exception here is swallowed
    // and the entry goes in with whatever text there is, possibly none.
    try {
        g_pConduit->GetRecordText(text, record);
    } catch (...) {
    }
    return text;
}

void AbConvert::AddRecordEntry(DWORD code, GRecord* record, LONG line) {
    m_pErrors->Add(code, LoadMessage(IDS_WHILE_CONVERTING_FOLLOWING_RECORD_OUTLOOK), RecordText(record), kdStatusError,
                   kModule, line);
}

// The text in more is appended to the item's description; WriteCustomFields, for example, uses it
// to name the field that failed.
void AbConvert::AddItemEntry(DWORD code, COleDispatchDriver& item, const CString& more, LONG line) {
    CString description;
    g_pConduit->DescribeOutlookItem(item, description);
    m_pErrors->Add(code, LoadMessage(IDS_ERROR_OCCURRED_WHILE_CONVERTING_OUTLOOK), description + more, kdStatusError,
                   kModule, line);
}

void AbConvert::AddThrownAt(DWORD code, LONG line, const CString& text) {
    m_pErrors->Add(code, LoadMessage(IDS_EXCEPTION_THROWN_LINE, line), text, kdStatusError, kModule, line);
}

// ---- named properties

IMAPIProp* AbConvert::OpenLabelMessage(const CString& storeId, const CString& entryId, HRESULT& resolved) {
    BaseConduit* c = g_pConduit;
    IUnknown* object = nullptr;
    // Opens the message itself through MAPI, beside the object model's item. On failure the error
    // is reported here and null returned, so callers only pass on kdResultMapiCall.
    HRESULT hr = BaseConduit::OpenMessageByHexIds(storeId, entryId, &object, MAPI_BEST_ACCESS);
    if (FAILED(hr) || !object) {
        c->ReportMapiError(hr, c->m_pSession, 0x4008);
        m_pErrors->AddContext(kModule, __LINE__);
        return nullptr;
    }
    auto* message = static_cast<IMAPIProp*>(object);
    // The outcome of resolving the names is handed back separately, because the message is open
    // even when resolving failed. The caller has to check resolved before using the property ids
    // and must release the message in either case.
    resolved = m_namedProps.Resolve(message, MAPI_CREATE);
    return message;
}

// Loads the slot memory that the phone and address methods work from. With an empty entry id it
// returns 0 and leaves the reset values, so the item is treated as one without stored labels.
DWORD AbConvert::ReadLabelProperties(const CString& storeId, const CString& entryId) {
    BaseConduit* c = g_pConduit;
    // The reset comes before any return, because the converter is used for one item after another
    // and values of the previous contact would send phones and addresses to the wrong fields.
    m_nDisplayPhoneSlot = -1;
    std::memset(m_phoneLabels, kUnknown, sizeof m_phoneLabels);
    std::memset(m_addressSlots, kUnknown, sizeof m_addressSlots);
    if (entryId.IsEmpty()) return 0;
    HRESULT hr = S_OK;
    IMAPIProp* message = OpenLabelMessage(storeId, entryId, hr);
    if (!message) return kdResultMapiCall;
    SizedSPropTagArray(3, tags) = {3,
                                   {PROP_TAG(PT_LONG, m_namedProps.GetPropId(0)),
                                    PROP_TAG(PT_BINARY, m_namedProps.GetPropId(1)),
                                    PROP_TAG(PT_BINARY, m_namedProps.GetPropId(2))}};
    ULONG count = 0;
    LPSPropValue values = nullptr;
    // GetProps can succeed although a property is missing; that entry then comes back with an
    // error type in its tag. This is why each value below is used only after its tag compares
    // equal to the requested one.
    if (SUCCEEDED(hr)) hr = message->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &values);
    if (FAILED(hr)) {
        c->ReportMapiError(hr, message, 0x400A);
        message->Release();
        m_pErrors->AddContext(kModule, __LINE__);
        return kdResultMapiCall;
    }
    if (count == 3) {
        if (values[0].ulPropTag == tags.aulPropTag[0]) m_nDisplayPhoneSlot = values[0].Value.l;
        // Five or seven labels are accepted. Five bytes fill positions 0 to 4 and leave 5 and 6 at
        // kUnknown, for which ReadPhones asks the record. Other lengths are ignored, which also
        // keeps the copy inside the array.
        if (values[1].ulPropTag == tags.aulPropTag[1] && (values[1].Value.bin.cb == 5 || values[1].Value.bin.cb == 7))
            std::memcpy(m_phoneLabels, values[1].Value.bin.lpb, values[1].Value.bin.cb);
        if (values[2].ulPropTag == tags.aulPropTag[2] && values[2].Value.bin.cb == 3)
            std::memcpy(m_addressSlots, values[2].Value.bin.lpb, 3);
    }
    MAPIFreeBuffer(values);
    message->Release();
    return 0;
}

// Step 20 of ConvertToOutlook, up to the message's save.
DWORD AbConvert::WriteLabelProperties(const CString& storeId, const CString& entryId) {
    // Stores what WritePhones and WriteAddresses decided, so the next conversion finds the same
    // slots again. WriteFields calls it after saving the item. Only a message that cannot be
    // opened gives an error code; a failed SetProps is reported and the call still returns 0.
    BaseConduit* c = g_pConduit;
    HRESULT hr = S_OK;
    IMAPIProp* message = OpenLabelMessage(storeId, entryId, hr);
    if (!message) return kdResultMapiCall;
    // The value list is a member shared between calls, so it is emptied before being filled and
    // again once SetProps has used it.
    m_propValues.RemoveAll();
    m_propValues.AddLong(PROP_TAG(PT_LONG, m_namedProps.GetPropId(0)), m_nDisplayPhoneSlot);
    m_propValues.AddBinary(PROP_TAG(PT_BINARY, m_namedProps.GetPropId(1)), m_phoneLabels, sizeof m_phoneLabels);
    m_propValues.AddBinary(PROP_TAG(PT_BINARY, m_namedProps.GetPropId(2)), m_addressSlots, sizeof m_addressSlots);
    if (SUCCEEDED(hr))
        hr = message->SetProps(static_cast<ULONG>(m_propValues.GetSize()), m_propValues.GetData(), nullptr);
    if (FAILED(hr)) c->ReportMapiError(hr, message, 0x4009);
    m_propValues.RemoveAll();
    // The object-model item lets go of the message before it is saved.
    hr = message->SaveChanges(0);
    message->Release();
    return 0;
}

// ---- phones

int AbConvert::NextPhoneSlot(LONG label) {
    // A label outside 0-7 has no row in the table and gets slot -1, which ReadPhoneSlot answers
    // with an empty text and WritePhoneSlot ignores.
    if (label < 0 || label > 7) return -1;
    // The count goes up with every use of a label, so positions have to be asked in record order
    // and the counts zeroed before each pass. Labels 0, 0, 2 give slots 0, 1 and 4; an eighth use
    // of one label gives -1.
    const int n = m_phoneSlotCounts[label]++;
    return n < 7 ? kPhoneSlotOf[label][n] : -1;
}

int AbConvert::LabelOfPhoneSlot(int slot) {
    // Inverts kPhoneSlotOf by searching it. The answer is unique because a slot number occurs in
    // the table once: slot 17 is found in row 0, so its label is 0.
    for (int label = 0; label < 8; ++label)
        for (int n = 0; n < 7; ++n)
            if (kPhoneSlotOf[label][n] == slot) return label;
    return -1;
}

void AbConvert::WritePhoneSlot(int slot, const CString& value, _ContactItem& item) {
    if (slot < 0 || slot >= kdPhoneSlots) return;
    // Slots from 16 up are user-defined fields of the item, found by name through
    // m_userProperties; the lower ones are built-in properties.
    if (slot >= 16) {
        SetUserProperty(m_phoneLabelNames[slot - 16], value, kdOlText, TRUE);
    } else if (slot >= 8 && slot <= 10 && !IsOutlook98()) {
        // E-mail entries are only noted here, except on Outlook 98, where they are plain
        // properties. Slot 9 goes to m_emailText[1] and sets bit 1 of m_emailPending.
        // ConvertToOutlook writes them after the item has been saved and fetched again.
        m_emailText[slot - 8] = value;
        m_emailPending |= 1u << (slot - 8);
    } else {
        PutText(item, kPhoneProps[slot], value);
    }
}

// Empties value first, so a slot out of range reads as no phone. Other failures than CkdError, MFC
// exceptions included, are recorded and thrown on as m_pErrors, so callers handle them in their
// CkdError branch.
void AbConvert::ReadPhoneSlot(int slot, CString& value, _ContactItem& item) {
    value.Empty();
    if (slot < 0 || slot >= kdPhoneSlots) return;
    try {
        if (slot >= 16) GetUserProperty(m_phoneLabelNames[slot - 16], value);
        else if (slot >= 8 && slot <= 10) value = GetEmailAddress(item, slot - 8);
        else value = GetText(item, kPhoneProps[slot]);
    } catch (CkdError* thrown) {
        thrown->AddContext(kModule, __LINE__);
        throw;
    } catch (...) {
        kdAddCaughtException(*m_pErrors, kdResultUnexpected, IDS_UNEXPECTED_EXCEPTION_OCCURRED, kModule, __LINE__);
        throw m_pErrors;
    }
}

// Moves seven phones to the slots given by label and occurrence. An empty phone is written too,
// which clears its slot. Labels and display slot are kept in members for WriteLabelProperties.
void AbConvert::WritePhones(GContactsRecord* record, _ContactItem& item) {
    std::memset(m_phoneSlotCounts, 0, sizeof m_phoneSlotCounts);
    BOOL refresh = FALSE;
    for (int i = 0; i < 7; ++i) {
        CString value;
        record->GetPhone(i, &value);
        // One phone holding just the update mark turns the direction round for all seven: the
        // record is filled from Outlook and no phone is written. This needs a loop of its own,
        // because the mark may stand in the last position.
        if (value.CompareNoCase(m_szUpdateMark) == 0) refresh = TRUE;
    }
    LONG display = -1;
    record->GetDisplayPhone(&display);
    for (int i = 0; i < 7; ++i) {
        LONG label = 0;
        record->GetPhoneLabelID(i, &label);
        m_phoneLabels[i] = static_cast<BYTE>(label);
        const int slot = NextPhoneSlot(label);
        if (refresh) {
            CString value;
            ReadPhoneSlot(slot, value, item);
            record->SetPhone(i, value);
        } else {
            CString value;
            record->GetPhone(i, &value);
            WritePhoneSlot(slot, value, item);
        }
        // The display phone is stored as a slot and not as a position, since ReadPhones may move
        // phones to other positions. If no position equals the record's display value, the slot
        // loaded from the message stays.
        if (i == display) m_nDisplayPhoneSlot = slot;
    }
    // Tells the caller's side that the record itself was altered and differs from what the
    // handheld sent.
    if (refresh) m_bRecordChanged = TRUE;
}

// Fills the record's seven phone positions. For a known item, phones stay with their stored
// labels, kept positions are moved to the front, and FillFreePhones uses the rest for other
// Outlook phones. For a new item all seven positions are free and the priority table alone
// decides.
void AbConvert::ReadPhones(GContactsRecord* record, _ContactItem& item) {
    std::memset(m_phoneSlotCounts, 0, sizeof m_phoneSlotCounts);
    BYTE work[kdPhoneSlots];
    // A copy is needed because used slots are struck out. In the table the slots of one label
    // stand in the same order as in their kPhoneSlotOf row; FillFreePhones relies on this when it
    // counts empty slots before a value.
    std::memcpy(work, g_phonePriority, sizeof work);
    LONG display = 0;
    int freeCount = 7;
    if (!g_pConduit->m_bNewItem) {
        CString values[7];
        LONG labels[7];
        int slots[7];
        for (int i = 0; i < 7; ++i) {
            // A label stored in the message wins over the record's own label, which is the
            // fallback for positions marked kUnknown.
            if (m_phoneLabels[i] != kUnknown) {
                labels[i] = m_phoneLabels[i];
                record->SetPhoneLabelID(i, labels[i]);
            } else {
                record->GetPhoneLabelID(i, &labels[i]);
            }
            slots[i] = NextPhoneSlot(labels[i]);
            if (slots[i] >= 0 && slots[i] == m_nDisplayPhoneSlot) display = i;
            ReadPhoneSlot(slots[i], values[i], item);
        }
        record->SetDisplayPhone(display);
        bool isFree[7];
        freeCount = 0;
        for (int i = 0; i < 7; ++i) {
            // An empty position is free only if no later position with the same label has a value.
            // With labels 0, 0, 1 and values "", "x", "", position 0 is kept, because without it
            // "x" would become the first phone of label 0 and belong to slot 0 instead of slot 1;
            // position 2 is free.
            isFree[i] = values[i].IsEmpty();
            for (int j = i + 1; isFree[i] && j < 7; ++j)
                if (labels[j] == labels[i] && !values[j].IsEmpty()) isFree[i] = false;
            if (isFree[i]) {
                ++freeCount;
                continue;
            }
            // Slots of kept positions are struck from the copy, the empty ones among them, so that
            // FillFreePhones does not offer them a second time. A slot of -1 matches no entry.
            for (BYTE& entry : work)
                if (entry == slots[i]) {
                    entry = kUnknown;
                    break;
                }
        }
        // With no free position the labels and display phone set above already hold, so the values
        // go in unmoved.
        if (freeCount == 0) {
            for (int i = 0; i < 7; ++i) record->SetPhone(i, values[i]);
            return;
        }
        if (freeCount < 7) {
            int to = 0;
            // The display position moves along with its phone. If positions 0, 1 and 4 are kept,
            // they become 0, 1 and 2, and a display value of 4 turns into 2. The old value is
            // compared throughout, so moved must be a separate variable.
            LONG moved = display;
            for (int i = 0; i < 7; ++i) {
                if (isFree[i]) continue;
                record->SetPhoneLabelID(to, labels[i]);
                record->SetPhone(to, values[i]);
                if (display == i) moved = to;
                ++to;
            }
            display = moved;
        }
        // From here the counters have a second meaning: in FillFreePhones they hold the empty
        // slots passed over for a label, not the positions already given out.
        std::memset(m_phoneSlotCounts, 0, sizeof m_phoneSlotCounts);
    }
    FillFreePhones(record, item, freeCount, work, &display);
    if (display < 0 || display > 7) display = 0;
    record->SetDisplayPhone(display);
}

void AbConvert::FillFreePhones(GContactsRecord* record, _ContactItem& item, int freeCount, BYTE work[kdPhoneSlots],
                               LONG* display) {
    // The kept phones occupy the front, so the first free position is 7 minus the free count: with
    // three free positions it is 4. The table index w is not reset between positions, so a slot is
    // considered once.
    int p = 7 - freeCount;
    int w = 0;
    while (p < 7) {
        record->SetPhone(p, "");
        bool placed = false;
        for (; w < kdPhoneSlots && !placed; ++w) {
            const int slot = work[w];
            if (slot == kUnknown) continue;
            CString value;
            ReadPhoneSlot(slot, value, item);
            const int label = LabelOfPhoneSlot(slot);
            // An entry without a label cannot be expressed in the record and is passed over.
            if (label < 0) continue;
            if (value.IsEmpty()) {
                // An empty slot takes no position yet. It is counted, because a later phone of the
                // same label has to be preceded by that many empty positions.
                ++m_phoneSlotCounts[label];
                continue;
            }
            // The empties and the value itself must fit into the positions left, that is count + 1
            // <= 7 - p. At p = 5 one empty and a value fill positions 5 and 6; at p = 6 the same
            // phone is passed over and the search goes on with the next slot.
            if (m_phoneSlotCounts[label] > 6 - p) continue;
            // Empty positions before the value keep its occurrence number for the label.
            for (; m_phoneSlotCounts[label] > 0; --m_phoneSlotCounts[label], ++p) {
                record->SetPhoneLabelID(p, label);
                record->SetPhone(p, "");
            }
            record->SetPhoneLabelID(p, label);
            record->SetPhone(p, value);
            // Here the stored slot is turned back into a position, after the empties have been
            // placed, so p is the phone's final place.
            if (slot == m_nDisplayPhoneSlot) *display = p;
            ++p;
            placed = true;
        }
        // Nothing placed means the table is used up; the loop below empties the positions that
        // remain.
        if (!placed) break;
    }
    // Clears phones left from the record's earlier content; their labels are not touched.
    for (; p < 7; ++p) record->SetPhone(p, "");
}

// ---- addresses

BOOL AbConvert::WriteAddressSlot(_ContactItem& item, int slot, const CString parts[5]) {
    BOOL content = FALSE;
    // The result says whether any part has text. The parts are written either way, so an address
    // without text clears the slot while the caller still treats that slot as not taken.
    for (int k = 0; k < 5; ++k) content = content || !parts[k].IsEmpty();
    if (slot >= 6) {
        for (int k = 0; k < 5; ++k) PutText(item, kAddressProps[slot - 6][k], parts[k]);
    } else {
        // Slots 0-5 are user-defined fields, slots 6-8 the built-in addresses in rows 0-2 of
        // kAddressProps. In both ranges slot % 3 is the address label.
        for (int k = 0; k < 5; ++k) SetUserProperty(AddressFieldName(slot, k), parts[k], kdOlText, TRUE);
    }
    return content;
}

BOOL AbConvert::ReadAddressSlot(_ContactItem& item, int slot, CString parts[5]) {
    BOOL content = FALSE;
    for (int k = 0; k < 5; ++k) {
        if (slot >= 6) parts[k] = GetText(item, kAddressProps[slot - 6][k]);
        else GetUserProperty(AddressFieldName(slot, k), parts[k]);
        content = content || !parts[k].IsEmpty();
    }
    return content;
}

// Writes three addresses in two passes: first to the slots stored in the message, then the
// remaining ones to the first slot of their label that is not taken. m_addressSlots is updated on
// the way and stored later by WriteLabelProperties.
DWORD AbConvert::WriteAddresses(GContactsRecord* record, _ContactItem& item) {
    BaseConduit* c = g_pConduit;
    try {
        // The id is not used; the call tests whether the item can be read at all, so that a
        // conflicting item is logged and given its own result code before any field is changed.
        item.GetEntryID();
    } catch (CException* e) {
        c->LogConflictItem(item, e);
        e->Delete();
        return kdResultItemUnreadable;
    }
    // These variables stand outside the try block so that the error entry can name the address
    // being worked on.
    int index = 0;
    LONG label = 0;
    CString parts[5];
    try {
        bool taken[kdAddressSlots] = {};
        bool done[3] = {};
        for (index = 0; index < 3; ++index) {
            const BYTE slot = m_addressSlots[index];
            if (slot >= kdAddressSlots) continue;
            record->GetAddressLabelID(index, &label);
            RecordAddress(record, index, parts);
            // A stored slot is used again only if the label still belongs to it, no earlier
            // position took it and the address has text. Stored slot 4 has label 1, so a record
            // address with label 0 loses it and is placed by the second pass. The order of the
            // tests matters, since the last one performs the write.
            if (label == slot % 3 && !taken[slot] && WriteAddressSlot(item, slot, parts)) {
                taken[slot] = done[index] = true;
            } else {
                m_addressSlots[index] = kUnknown;
            }
        }
        for (index = 0; index < 3; ++index) {
            if (done[index]) continue;
            record->GetAddressLabelID(index, &label);
            RecordAddress(record, index, parts);
            if (label < 0 || label > 9) {
                c->LogEntry(FormatText("Bad Label ID: %d", label), -1, FALSE, TRUE, FALSE, TRUE);
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                // Steps of 3 through the candidates stay with one label. Label 1 looks at places
                // 1, 4 and 7, which are slots 7, 1 and 4: the built-in address first, then the
                // user-defined ones.
                const LONG at = label + 3 * k;
                if (at >= kdAddressSlots) {
                    c->LogEntry(FormatText("Bad Priority ID: %d[%d]", label, k), -1, FALSE, TRUE, FALSE, TRUE);
                    continue;
                }
                const int slot = kAddressCandidates[at];
                if (taken[slot]) continue;
                m_addressSlots[index] = static_cast<BYTE>(slot);
                // An address without text clears the slot tried here but does not occupy it, so a
                // later address with the same label can still use it.
                if (WriteAddressSlot(item, slot, parts)) taken[slot] = true;
                else m_addressSlots[index] = kUnknown;
                // Stops after the first slot that was not taken, whether or not the address had
                // text, so one address is written to at most one slot in this pass.
                break;
            }
        }
        return 0;
    } catch (CException*) {
        AddRecordEntry(kdResultOutlookOperation, record, __LINE__);
        kdAddCaughtException(*m_pErrors, kdResultOutlookOperation, IDS_EXCEPTION_THROWN_LINE, kModule, __LINE__);
        return kdResultOutlookOperation;
    } catch (...) {
        kdAddCaughtException(*m_pErrors, kdResultUnexpected, IDS_UNEXPECTED_EXCEPTION_OCCURRED, kModule, __LINE__);
        m_pErrors->Add(kdResultUnexpected, RecordText(record), FormatText("<%d, %d, \"%s\">", index, label, parts[0]),
                       kdStatusError, kModule, __LINE__);
        return kdResultUnexpected;
    }
}

// Fills up to three record addresses from nine Outlook slots. Slots remembered in m_addressSlots
// return to their positions first; other slots with text then fill the open positions in the order
// of kAddressCandidates.
DWORD AbConvert::ReadAddresses(GContactsRecord* record, _ContactItem& item) {
    BaseConduit* c = g_pConduit;
    try {
        item.GetEntryID();
    } catch (CException* e) {
        c->LogConflictItem(item, e);
        e->Delete();
        return kdResultItemUnreadable;
    }
    try {
        CString parts[kdAddressSlots][5];
        bool content[kdAddressSlots];
        // Every slot is read in advance, because the placing below must know which slots are empty
        // before it can decide.
        for (int s = 0; s < kdAddressSlots; ++s) content[s] = ReadAddressSlot(item, s, parts[s]);
        bool taken[kdAddressSlots] = {};
        bool done[3] = {};
        for (int i = 0; i < 3; ++i) {
            const BYTE slot = m_addressSlots[i];
            // A remembered slot is skipped when it is unknown, now empty or already given to an
            // earlier position. Its position then stays open for the candidates.
            if (slot >= kdAddressSlots || !content[slot] || taken[slot]) continue;
            SetRecordAddress(record, i, slot % 3, parts[slot]);
            done[i] = taken[slot] = true;
        }
        auto nextOpen = [&](int from) {
            while (from < 3 && done[from]) ++from;
            return from;
        };
        int current = nextOpen(0);
        int counters[3] = {};
        for (int k = 0; k < kdAddressSlots && current < 3; ++k) {
            const int slot = kAddressCandidates[k];
            const int label = slot % 3;
            if (!content[slot]) {
                // Counts empty slots of a label so that the same number of empty addresses can be
                // put before its next filled one.
                ++counters[label];
                continue;
            }
            if (taken[slot]) continue;
            int remaining = 0;
            // Positions settled by the first pass may lie between open ones, so open positions are
            // counted individually and not as 3 - current.
            for (int i = current; i < 3; ++i) remaining += !done[i];
            // The empties and the address itself have to fit: with two empty slots counted and two
            // positions open, three would be needed and the slot is skipped. With one counted and
            // three open, the first position gets an empty address with the label and the next one
            // the text.
            if (counters[label] >= remaining) continue;
            taken[slot] = true;
            const CString empty[5];
            for (; counters[label] > 0 && current < 3; --counters[label]) {
                SetRecordAddress(record, current, label, empty);
                done[current] = true;
                current = nextOpen(current);
            }
            if (current >= 3) break;
            SetRecordAddress(record, current, label, parts[slot]);
            done[current] = true;
            current = nextOpen(current);
        }
        return 0;
    } catch (CException*) {
        AddItemEntry(kdResultOutlookOperation, item, CString(), __LINE__);
        kdAddCaughtException(*m_pErrors, kdResultOutlookOperation, IDS_EXCEPTION_THROWN_LINE, kModule, __LINE__);
        return kdResultOutlookOperation;
    } catch (CkdError* thrown) {
        thrown->AddContext(kModule, __LINE__);
        return kdResultUnexpected;
    } catch (...) {
        kdAddCaughtException(*m_pErrors, kdResultUnexpected, IDS_UNEXPECTED_EXCEPTION_OCCURRED, kModule, __LINE__);
        return kdResultUnexpected;
    }
}

DWORD AbConvert::WriteSingleAddress(GContactsRecord* record, _ContactItem& item, int addressMode) {
    // Modes 1 to 3 select the business, home or other row of kAddressProps; any other mode selects
    // row 3, the mailing address. ReadSingleAddress uses the same rule, so one mode means the same
    // fields in both directions.
    const int group = addressMode >= 1 && addressMode <= 3 ? addressMode - 1 : 3;
    CString parts[5];
    RecordAddress(record, 0, parts);
    for (int k = 0; k < 5; ++k) PutText(item, kAddressProps[group][k], parts[k]);
    return 0;
}

DWORD AbConvert::ReadSingleAddress(GContactsRecord* record, _ContactItem& item, int addressMode) {
    BaseConduit* c = g_pConduit;
    try {
        item.GetEntryID();
    } catch (CException* e) {
        c->LogConflictItem(item, e);
        e->Delete();
        return kdResultItemUnreadable;
    }
    try {
        const int group = addressMode >= 1 && addressMode <= 3 ? addressMode - 1 : 3;
        CString parts[5];
        for (int k = 0; k < 5; ++k) parts[k] = GetText(item, kAddressProps[group][k]);
        // The record knows no label for a mailing address here, so row 3 is given label 2, the
        // label otherwise used for the third row.
        SetRecordAddress(record, 0, group == 3 ? 2 : group, parts);
        return 0;
    } catch (CException*) {
        AddItemEntry(kdResultOutlookOperation, item, CString(), __LINE__);
        kdAddCaughtException(*m_pErrors, kdResultOutlookOperation, IDS_EXCEPTION_THROWN_LINE, kModule, __LINE__);
        return kdResultOutlookOperation;
    } catch (...) {
        kdAddCaughtException(*m_pErrors, kdResultUnexpected, IDS_UNEXPECTED_EXCEPTION_OCCURRED, kModule, __LINE__);
        return kdResultUnexpected;
    }
}

// ---- names, custom fields, chats

void AbConvert::SetFileAs(_ContactItem& item, const CString& first, const CString& last, const CString& company) {
    int mode = m_nFileAs;
    // The modes that show a company fall back to the name alone when there is none, which avoids
    // an empty line in modes 3 and 4 and an empty text in mode 2.
    if ((mode == 2 || mode == 3 || mode == 4) && company.IsEmpty()) mode = 0;
    // The comma is added only if both names exist; otherwise the joined text is simply the one
    // that does.
    CString namePart = !last.IsEmpty() && !first.IsEmpty() ? last + ", " + first : last + first;
    const bool noName = namePart.IsEmpty();
    CString fileAs;
    // For first name F, last name L and company C the modes give: 0 "L, F", 1 "F L", 2 "C", 3 "L,
    // F" then C on a second line, 4 C and then "L, F". Without a name the company stands alone in
    // each of them. A mode outside 0-4 sets an empty text.
    switch (mode) {
    case 0: fileAs = noName ? company : namePart; break;
    case 1: {
        CString firstLast = !last.IsEmpty() && !first.IsEmpty() ? first + " " + last : first + last;
        fileAs = firstLast.IsEmpty() ? company : firstLast;
        break;
    }
    case 2: fileAs = company; break;
    case 3: fileAs = noName ? company : namePart + "\r\n" + company; break;
    case 4: fileAs = noName ? company : company + "\r\n" + namePart; break;
    default: break;
    }
    item.SetFileAs(fileAs);
}

DWORD AbConvert::WriteCustomFields(GContactsRecord* record, _ContactItem& item) {
    AbConduit* c = Conduit();
    // The field mapping is checked here for sync type 2 and in ReadCustomFields for type 3. A
    // nonzero answer ends the conversion before a custom field is touched.
    if (c->m_syncProps.m_SyncType == 2) {
        const DWORD checked = static_cast<DWORD>(c->ValidateCustomMap());
        if (checked != 0) return checked;
    }
    // Both are declared before the try block because the error entry reports the field's number,
    // counted from 1, and the value that failed.
    int i = 0;
    CString value;
    try {
        for (i = 0; i < 9; ++i) {
            // A one-way field is left out here but still read by ReadCustomFields, so its content
            // goes from Outlook to the record and not back.
            if (c->m_customOneWay[i]) continue;
            record->GetCustom(i, &value);
            if (c->m_customUDF[i]) SetUserProperty(c->m_customProperty[i], value, kdOlText, TRUE);
            else WriteBuiltinProperty(item, c->m_customProperty[i], value);
        }
        return 0;
    } catch (CException*) {
        AddItemEntry(kdResultOutlookOperation, item,
                     LoadMessage(IDS_FAILED_SETTING_CUSTOM_FIELD, i + 1, c->m_customProperty[i], value), __LINE__);
        kdAddCaughtException(*m_pErrors, kdResultOutlookOperation, IDS_EXCEPTION_THROWN_LINE, kModule, __LINE__);
        return kdResultOutlookOperation;
    } catch (CkdError* thrown) {
        thrown->AddContext(kModule, __LINE__);
        return kdResultUnexpected;
    } catch (...) {
        kdAddCaughtException(*m_pErrors, kdResultUnexpected, IDS_UNEXPECTED_EXCEPTION_OCCURRED, kModule, __LINE__);
        return kdResultUnexpected;
    }
}

// Sets a built-in property that is known by name only. A value that does not suit the field is
// logged and skipped; a failing call is reported and thrown on as m_pErrors, which
// WriteCustomFields catches in its CkdError branch.
void AbConvert::WriteBuiltinProperty(_ContactItem& item, const CString& property, const CString& value) {
    BaseConduit* c = g_pConduit;
    try {
        DISPID id = 0;
        std::u16string wide = AnsiToWide(property.str());
        HRESULT hr = GetDispIdOfName(item, wide.c_str(), &id);
        if (FAILED(hr)) AfxThrowOleException(hr);
        BOOL invalid = FALSE;
        if (property.CompareNoCase(m_szBirthday) == 0 || property.CompareNoCase(m_szAnniversary) == 0) {
            // The date starts as kdNoDate, so an empty value clears the field in Outlook while
            // text that cannot be parsed counts as invalid and leaves the field alone.
            COleDateTime date(kdNoDate);
            if (!value.IsEmpty() && !date.ParseDateTime(value, VAR_DATEVALUEONLY, LOCALE_USER_DEFAULT)) invalid = TRUE;
            if (!invalid) {
                DATE current = 0;
                item.GetProperty(id, VT_DATE, &current);
                // The date is written only if the day differs, so a stored date that merely has
                // another time part is left as it is.
                if (!SameDay(COleDateTime(current), date)) item.SetProperty(id, VT_DATE, date);
            }
        } else if (property.CompareNoCase("Gender") == 0) {
            // Text that does not begin with a number gives 0 and is accepted as such; numbers
            // outside 0-2 are invalid.
            const int gender = std::atoi(value);
            if (gender < 0 || gender > 2) invalid = TRUE;
            else item.SetProperty(id, VT_BSTR, FormatText("%d", gender));
        } else {
            item.SetProperty(id, VT_BSTR, value);
        }
        if (invalid) {
            // Logging reads the item again and may itself fail. Such a failure is dropped, so that
            // an unsuitable value does not end the conversion.
            try {
                c->LogEntry(LoadMessage(IDS_VALUE_SUPPLIED_CONTACT_FIELD_INVALID, value, item.GetFileAs(), property), 22,
                            FALSE, TRUE, TRUE, TRUE);
            } catch (CException* e) {
                e->Delete();
            } catch (...) {
            }
        }
    } catch (...) {
        // The kind of exception is determined first, while it is still the one being handled,
        // because the calls that follow add entries of their own.
        const bool mfc = kdClassifyCaught().kind == kdCaughtKind::Mfc;
        AddItemEntry(kdResultOutlookOperation, item, LoadMessage(IDS_FAILED_SETTING_CUSTOM_FIELD_4510, property, value),
                     __LINE__);
        if (mfc) AddThrownAt(kdResultOutlookOperation, __LINE__, CString());
        else m_pErrors->Add(kdResultUnexpected, LoadMessage(IDS_UNEXPECTED_EXCEPTION_OCCURRED), CString(),
                            kdStatusError, kModule, __LINE__);
        throw m_pErrors;
    }
}

void AbConvert::ReadBuiltinProperty(_ContactItem& item, const CString& property, VARIANT* value) {
    // Clearing first leaves an empty variant when the name is not known to the item; CustomText
    // makes an empty text of it.
    VariantClear(value);
    DISPID id = 0;
    std::u16string wide = AnsiToWide(property.str());
    if (FAILED(GetDispIdOfName(item, wide.c_str(), &id))) return;
    item.GetProperty(id, VT_VARIANT, value);
}

DWORD AbConvert::ReadCustomFields(GContactsRecord* record, _ContactItem& item) {
    AbConduit* c = Conduit();
    if (c->m_syncProps.m_SyncType == 3) {
        const DWORD checked = static_cast<DWORD>(c->ValidateCustomMap());
        if (checked != 0) return checked;
    }
    for (int i = 0; i < 9; ++i) {
        COleVariant value;
        if (c->m_customUDF[i]) {
            UserProperty field(m_userProperties.Find(c->m_customProperty[i], Missing()));
            if (field.m_lpDispatch) {
                VARIANT v = field.GetValue();
                // The COleVariant takes its own copy, so the variant returned by GetValue still
                // owns its content and has to be cleared here.
                value = COleVariant(v);
                VariantClear(&v);
            }
        } else {
            ReadBuiltinProperty(item, c->m_customProperty[i], &value);
        }
        // A user field that the item does not have leaves value empty, and the record's custom
        // field is emptied along with it.
        record->SetCustom(i, CustomText(value));
    }
    return 0;
}

DWORD AbConvert::WriteChats(GContactsRecord* record, _ContactItem& item) {
    for (int n = 0; n < 2; ++n) {
        CString chat;
        LONG label = 0;
        record->GetChat(n, &chat);
        record->GetChatLabelID(n, &label);
        if (label < 0 || label > 5) label = 0;
        // The text has the form "service:address". An empty chat writes an empty text without a
        // service name, which clears the field.
        const CString value = chat.IsEmpty() ? CString() : FormatText("%s:%s", LoadMessage(IDS_OTHER_IM + label), chat);
        // From the first chat on, Outlook 2002 offers a property of its own; the second chat, and
        // both chats where that test fails, use user-defined fields. ReadChats has to make the
        // same choice.
        if (n == 0 && IsOutlook2002()) item.SetIMAddress(value);
        else SetUserProperty(n == 0 ? m_szIMField1 : m_szIMField2, value, kdOlText, TRUE);
    }
    return 0;
}

DWORD AbConvert::ReadChats(GContactsRecord* record, _ContactItem& item) {
    for (int n = 0; n < 2; ++n) {
        CString text;
        if (n == 0 && IsOutlook2002()) text = item.GetIMAddress();
        else GetUserProperty(n == 0 ? m_szIMField1 : m_szIMField2, text);
        LONG label = 0;
        CString chat = text;
        const int colon = text.Find(':');
        if (colon >= 0) {
            auto service = m_imServices.find(text.Left(colon));
            // Only a prefix that is a known service name is cut off. Text such as "a:b" with an
            // unknown "a" is kept whole with label 0, so no part of it is lost.
            if (service != m_imServices.end()) {
                label = service->second;
                chat = text.Mid(colon + 1);
            }
        }
        record->SetChatLabelID(n, label);
        record->SetChat(n, chat);
    }
    return 0;
}

// ---- birthdays and anniversaries

int AbConvert::FindAppointment(_ContactItem& item, const COleDateTime& date, BOOL anniversary, _AppointmentItem& out) {
    try {
        _NameSpace ns(g_pConduit->m_olNameSpace.m_lpDispatch, FALSE);
        MAPIFolder calendar(ns.GetDefaultFolder(9));
        // The search looks for a subject built from the item's full name, so it depends on the
        // name being set before. Find gives the first match; if that is not an all-day recurring
        // entry starting on the given day, the answer is -1 and no further one is tried.
        _Items appointments(calendar.GetItems());
        const CString subject = item.GetFullName() + (anniversary ? "'s Anniversary" : "'s Birthday");
        _AppointmentItem found(appointments.Find("[Subject] = " + BaseConduit::QuoteFilterValue(subject)));
        if (!found.m_lpDispatch || !found.GetIsRecurring() || !found.GetAllDayEvent() ||
            !SameDay(COleDateTime(found.GetStart()), date))
            return -1;
        // Detaching hands the reference over to out, so the destructor of found does not release
        // it.
        out.AttachDispatch(found.DetachDispatch());
        return 0;
    } catch (CException* e) {
        // A calendar that cannot be searched counts as "not found", since a missing reminder
        // should not end the conversion of a contact.
        e->Delete();
    } catch (...) {
    }
    return -1;
}

int AbConvert::FindBirthdayAppointment(_ContactItem& item, GContactsRecord* record, _AppointmentItem& out) {
    COleDateTime date;
    record->GetBirthday(&date);
    return FindAppointment(item, date, FALSE, out);
}

int AbConvert::FindAnniversaryAppointment(_ContactItem& item, GContactsRecord* record, _AppointmentItem& out) {
    COleDateTime date;
    record->GetAnniversary(&date);
    return FindAppointment(item, date, TRUE, out);
}

DWORD AbConvert::WriteReminder(_ContactItem& item, GContactsRecord* record, BOOL anniversary) {
    try {
        _AppointmentItem appointment;
        const int found = anniversary ? FindAnniversaryAppointment(item, record, appointment)
                                      : FindBirthdayAppointment(item, record, appointment);
        // Without a matching appointment there is nothing to set a reminder on, and no appointment
        // is created.
        if (found != 0) return 0;
        LONG has = 0, amount = 0;
        if (anniversary) {
            record->GetAnniversaryHasAlarm(&has);
            record->GetAnniversaryAlarmAmount(&amount);
        } else {
            record->GetBirthdayHasAlarm(&has);
            record->GetBirthdayAlarmAmount(&amount);
        }
        appointment.SetReminderSet(has ? TRUE : FALSE);
        // The record counts days and Outlook minutes: 2 days become 2880 minutes.
        if (has) appointment.SetReminderMinutesBeforeStart(amount * 1440);
        appointment.Save();
    } catch (CException* e) {
        e->Delete();
    } catch (...) {
    }
    return 0;
}

DWORD AbConvert::WriteBirthdayReminder(_ContactItem& item, GContactsRecord* record) {
    return WriteReminder(item, record, FALSE);
}
DWORD AbConvert::WriteAnniversaryReminder(_ContactItem& item, GContactsRecord* record) {
    return WriteReminder(item, record, TRUE);
}

DWORD AbConvert::ReadReminder(_ContactItem& item, GContactsRecord* record, BOOL anniversary) {
    try {
        _AppointmentItem appointment;
        const int found = anniversary ? FindAnniversaryAppointment(item, record, appointment)
                                      : FindBirthdayAppointment(item, record, appointment);
        // The record's alarm is left alone when no reminder is found. ReadFields therefore clears
        // the alarm fields before calling this.
        if (found != 0 || !appointment.GetReminderSet()) return 0;
        const LONG minutes = appointment.GetReminderMinutesBeforeStart();
        // Rounds up to whole days, so a reminder is not shortened: 1440 minutes give 1 day, 1500
        // minutes give 2939 / 1440 = 2, and 15 minutes give 1. Zero or negative values give 0.
        const LONG days = minutes <= 0 ? 0 : (minutes + 1439) / 1440;
        if (anniversary) {
            record->SetAnniversaryHasAlarm(1);
            record->SetAnniversaryAlarmAmount(days);
        } else {
            record->SetBirthdayHasAlarm(1);
            record->SetBirthdayAlarmAmount(days);
        }
    } catch (CException* e) {
        e->Delete();
    } catch (...) {
    }
    return 0;
}

DWORD AbConvert::ReadBirthdayReminder(_ContactItem& item, GContactsRecord* record) {
    return ReadReminder(item, record, FALSE);
}
DWORD AbConvert::ReadAnniversaryReminder(_ContactItem& item, GContactsRecord* record) {
    return ReadReminder(item, record, TRUE);
}

// Step 18 for one date: an Outlook date of the same day and month that is the record's or
// lies before 1970 goes into the record; otherwise the record's date into Outlook.
BOOL AbConvert::SettleDate(_ContactItem& item, GContactsRecord* record, BOOL anniversary) {
    COleDateTime mine;
    if (anniversary) record->GetAnniversary(&mine);
    else record->GetBirthday(&mine);
    const COleDateTime theirs(anniversary ? item.GetAnniversary() : item.GetBirthday());
    // With the record at 5 March 1990, an Outlook date of 5 March 1950 is kept and copied to the
    // record, while 5 March 1980 is replaced by the record's date. The first test excludes an
    // Outlook field without a date.
    const bool keep = static_cast<DATE>(theirs) < kdNoDate && theirs.GetMonth() == mine.GetMonth() &&
                      theirs.GetDay() == mine.GetDay() &&
                      (theirs.GetYear() == mine.GetYear() || theirs.GetYear() < 1970);
    if (keep) {
        if (anniversary) record->SetAnniversary(theirs);
        else record->SetBirthday(theirs);
    } else if (anniversary) {
        item.SetAnniversary(mine);
    } else {
        item.SetBirthday(mine);
    }
    return TRUE;
}

// ---- pictures

void AbConvert::WritePicture(_ContactItem& item, const CByteArray& picture) {
    try {
        const BOOL v2003 = IsOutlook2003();
        Attachments attachments(item.GetAttachments());
        if (v2003) {
            // The old picture goes first in both branches, so a record without a picture ends up
            // removing the one in Outlook.
            if (item.GetHasPicture()) item.RemovePicture();
        } else {
            const LONG count = attachments.GetCount();
            // Attachments are numbered from 1. The loop ends at the first deletion, because the
            // count and the numbers behind it are no longer right after that.
            for (LONG i = 1; i <= count; ++i) {
                Attachment a(attachments.Item(COleVariant(i)));
                if (a.GetDisplayName().CompareNoCase(kPictureName) == 0) {
                    a.Delete();
                    break;
                }
            }
        }
        if (picture.GetSize() == 0) return;
        PictureFile file;
        DWORD error = 0;
        if (!file.Create(&error)) {
            m_pErrors->Add(kdResultTempFolder, FormatText("Failed to Get Temp Directory: 0x%08X", error), CString(),
                           kdStatusError, kModule, __LINE__);
            m_pErrors->Add(kdResultPicture, LoadMessage(IDS_UNEXPECTED_EXCEPTION_OCCURRED), CString(), kdStatusError,
                           kModule, __LINE__);
            throw m_pErrors;
        }
        // The file exists already, so no create flag is given. It must be closed before Outlook is
        // told to read it, or the data might still be held back and the file in use.
        CFile out(file.Path(), CFile::modeWrite | CFile::typeBinary);
        out.Write(picture.GetData(), static_cast<UINT>(picture.GetSize()));
        out.Close();
        if (v2003) {
            item.AddPicture(file.Path());
        } else {
            // The attachment is placed one character behind the text, so the body must have been
            // set before; WriteFields does this in that order.
            const LONG position = item.GetBody().GetLength() + 1;
            Attachment added(attachments.Add(COleVariant(file.Path()), COleVariant(static_cast<LONG>(1)),
                                             COleVariant(position), COleVariant(kPictureName)));
        }
    } catch (CkdError*) {
        throw;
    } catch (COleDispatchException*) {
        kdAddCaughtException(*m_pErrors, kdResultPicture, IDS_OUTLOOK_COM_ERROR, kModule, __LINE__);
        throw m_pErrors;
    } catch (...) {
        kdAddCaughtException(*m_pErrors, kdResultPicture, IDS_UNEXPECTED_EXCEPTION_OCCURRED, kModule, __LINE__);
        throw m_pErrors;
    }
}

void AbConvert::ReadPicture(_ContactItem& item, CByteArray& picture) {
    picture.RemoveAll();
    // Declared outside the try block so that the error entry can name the file that was being
    // saved or read.
    CString path;
    try {
        // Outlook 2003 answers directly whether there is a picture. On other versions the
        // attachments are searched, and no match leaves the picture empty.
        if (IsOutlook2003() && !item.GetHasPicture()) return;
        Attachments attachments(item.GetAttachments());
        const LONG count = attachments.GetCount();
        for (LONG i = 1; i <= count; ++i) {
            Attachment a(attachments.Item(COleVariant(i)));
            if (a.GetDisplayName().CompareNoCase(kPictureName) != 0) continue;
            PictureFile file;
            DWORD error = 0;
            if (!file.Create(&error)) {
                m_pErrors->Add(kdResultTempFolder, FormatText("Failed to Get Temp Directory: 0x%08X", error),
                               CString(), kdStatusError, kModule, __LINE__);
                m_pErrors->Add(kdResultTempFolder, LoadMessage(IDS_UNEXPECTED_EXCEPTION_OCCURRED), CString(),
                               kdStatusError, kModule, __LINE__);
                throw m_pErrors;
            }
            path = file.Path();
            a.SaveAsFile(path);
            CFile in(path, CFile::modeRead | CFile::typeBinary);
            const ULONGLONG size = in.GetLength();
            picture.SetSize(static_cast<int>(size));
            // An empty file skips the read and gives an empty picture.
            if (size) in.Read(picture.GetData(), static_cast<UINT>(size));
            in.Close();
            return;
        }
    } catch (CkdError*) {
        picture.RemoveAll();
        throw;
    } catch (CException*) {
        // Drops a buffer that was sized but perhaps not filled, so no partial picture remains with
        // the caller.
        picture.RemoveAll();
        const CString text = kdClassifyCaught().text;
        m_pErrors->Add(kdResultTempFolder, FormatText("%s\t%s", LoadMessage(IDS_OUTLOOK_COM_ERROR), path), text,
                       kdStatusError, kModule, __LINE__);
        throw m_pErrors;
    }
}

// ---- the conversions

void AbConvert::WriteNames(GContactsRecord* record, _ContactItem& item, CString& first, CString& last,
                           CString& company) {
    CString text, reading;
    // The record's name field holds the last name. The names come back to the caller without their
    // readings, as SetFileAs needs them for the file-as text.
    record->GetName(&text);
    SplitReading(text, last, reading);
    PutIfDifferent(item, oldisp::LastName, last);
    PutIfDifferent(item, oldisp::YomiLastName, reading);
    record->GetFirst(&text);
    SplitReading(text, first, reading);
    PutIfDifferent(item, oldisp::FirstName, first);
    PutIfDifferent(item, oldisp::YomiFirstName, reading);
    record->GetCompany(&text);
    SplitReading(text, company, reading);
    PutIfDifferent(item, oldisp::CompanyName, company);
    PutIfDifferent(item, oldisp::YomiCompanyName, reading);
}

DWORD AbConvert::WriteFields(GContactsRecord* record, _ContactItem& item, BOOL newItem) {
    AbConduit* c = Conduit();
    CString first, last, company;
    WriteNames(record, item, first, last, company);
    // The file-as text and the journal setting are decided for new items only; an existing item
    // keeps what it has. WriteNames must have run, since it supplies the three names.
    if (c->m_bNewItem) {
        SetFileAs(item, first, last, company);
        if (c->m_bEnableJournal) item.SetJournal(TRUE);
    }
    c->CompanionSetMonitor(item.GetFileAs(), FALSE);
    CString text;
    record->GetTitle(&text);
    PutIfDifferent(item, oldisp::JobTitle, text);

    SetItemCategoryFromRecord(record, item);
    CategoryLink* link = c->m_pCurrentLink;
    if (c->m_bNewItem && link && !link->m_strOutlookCategories.IsEmpty()) {
        int pending = 0, fromOutlook = 0;
        c->m_settings.GetPendingCategoryScheme(&pending, &fromOutlook);
        // For a new item the link's Outlook categories replace what the line above set, except for
        // a root link while the pending value is 1.
        if (pending != 1 || link->m_nKind != kdLinkRoot) item.SetCategories(link->m_strOutlookCategories);
    }
    DWORD result = WriteAddresses(record, item);
    if (result != 0) return result;
    WritePhones(record, item);
    record->GetBody(&text);
    item.SetBody(text);
    // Sensitivity 2 stands for a private contact in both directions; ReadFields takes other values
    // as not private.
    item.SetSensitivity(record->IsPrivate() ? 2 : 0);
    result = WriteCustomFields(record, item);
    if (result == 0) result = WriteChats(record, item);
    if (result != 0) return result;
    record->GetWebPage(&text);
    item.SetWebPage(text);

    COleDateTime date;
    record->GetBirthday(&date);
    // A record date of 0 means none, while Outlook marks a missing date with kdNoDate. Missing
    // dates are cleared here before the first save; present ones wait for SettleDate.
    const BOOL birthday = static_cast<DATE>(date) > 0.0;
    if (!birthday) item.SetBirthday(kdNoDate);
    BOOL anniversary = FALSE;
    if (c->m_bHasAnniversaryDb) {
        record->GetAnniversary(&date);
        anniversary = static_cast<DATE>(date) > 0.0;
        if (!anniversary) item.SetAnniversary(kdNoDate);
    }
    CByteArray picture;
    record->GetPicture(&picture);
    WritePicture(item, picture);
    // Released before the save. Phones, addresses, custom fields and chats may use user-defined
    // fields, so they have to be written above this line.
    m_userProperties.ReleaseDispatch();

    item.Save();
    // A new item gets its entry id through the save, so the id is taken here and not earlier.
    const CString entryId = item.GetEntryID();
    if (newItem) record->SetEntryID(entryId);
    if (birthday) SettleDate(item, record, FALSE);
    if (anniversary) SettleDate(item, record, TRUE);
    if (birthday || anniversary) {
        // The dates must be saved before the reminders are written, because Outlook makes the
        // calendar entry for a birthday or anniversary when the contact is saved, and
        // WriteReminder looks for that entry.
        item.Save();
        if (birthday) WriteBirthdayReminder(item, record);
        if (anniversary) WriteAnniversaryReminder(item, record);
    }
    const CString storeId = MAPIFolder(item.GetParent()).GetStoreID();
    result = WriteLabelProperties(storeId, entryId);
    if (result != 0) return result;
    return 0;
}

DWORD AbConvert::ConvertToOutlook(GRecord* rec, COleDispatchDriver& itemDriver, BOOL newItem) {
    AbConduit* c = Conduit();
    auto* record = dynamic_cast<GContactsRecord*>(rec);
    if (!record) return kdResultUnexpected;
    CString entryId;
    try {
        // Tests whether the item can be read, before the store is opened or any state is changed,
        // so the returns above the next try block need no cleanup. FALSE makes the wrapper a
        // borrower that does not release the caller's reference.
        entryId = _ContactItem(itemDriver.m_lpDispatch, FALSE).GetEntryID();
    } catch (CException* e) {
        c->LogConflictItem(itemDriver, e);
        e->Delete();
        return kdResultItemUnreadable;
    } catch (...) {
        c->LogConflictItem(itemDriver, nullptr);
        return kdResultItemUnreadable;
    }
    DWORD result = 0;
    try {
        _ContactItem item(itemDriver.m_lpDispatch, FALSE);
        m_userProperties.AttachDispatch(item.GetUserProperties());
        m_bRecordChanged = FALSE;
        // State of the previous contact is cleared here. Pending bits left over would write that
        // contact's e-mail entries to this one.
        m_emailPending = 0;
        m_bEmailWriteFailed = FALSE;
        m_bEmailUnreadable = FALSE;
        MAPIFreeBuffer(m_pEmailValues);
        m_pEmailValues = nullptr;
        if (newItem) record->SetEntryID(entryId);
        const CString storeId = MAPIFolder(item.GetParent()).GetStoreID();
        result = OpenStore(storeId);
        // Must stand between opening the store and writing the fields, since WriteAddresses starts
        // from the slots loaded here.
        if (result == 0) result = ReadLabelProperties(storeId, entryId);
        if (result == 0) result = WriteFields(record, item, newItem);
        if (result == 0) {
            const CString savedId = item.GetEntryID();
            // The label properties were saved through MAPI behind the object model, so the old
            // item is let go and fetched anew. The borrowed pointer is nulled first so that it is
            // not used after the release.
            item.m_lpDispatch = nullptr;
            itemDriver.ReleaseDispatch();
            result = c->GetOutlookItem(savedId, storeId, itemDriver);
        }
        if (result == 0) {
            _ContactItem fetched(itemDriver.m_lpDispatch, FALSE);
            if (m_emailPending != 0 && !IsOutlook98()) {
                WriteEmailAddresses(record, itemDriver);
                if (m_bEmailWriteFailed) result = kdResultOutlookOperation;
            }
            CString webPage = fetched.GetWebPage();
            // The address is read back so that the record holds the text as Outlook has stored it.
            record->SetWebPage(webPage);
        }
    } catch (COleDispatchException* e) {
        const SCODE sc = e->m_scError;
        AddRecordEntry(kdResultOutlookOperation, record, __LINE__);
        kdAddCaughtException(*m_pErrors, kdResultOutlookOperation, IDS_EXCEPTION_THROWN_LINE, kModule, __LINE__);
        // Access denied keeps its own code so that callers can tell it from other failures of
        // Outlook.
        result = sc == static_cast<SCODE>(0x80070005) ? 0x80070005u : kdResultOutlookOperation;
    } catch (CException*) {
        AddRecordEntry(kdResultOutlookOperation, record, __LINE__);
        kdAddCaughtException(*m_pErrors, kdResultOutlookOperation, IDS_EXCEPTION_THROWN_LINE, kModule, __LINE__);
        result = kdResultOutlookOperation;
    } catch (CkdError* thrown) {
        thrown->AddContext(kModule, __LINE__);
        thrown->AppendDetail(RecordText(record));
        result = kdResultUnexpected;
    } catch (...) {
        kdAddCaughtException(*m_pErrors, kdResultUnexpected, IDS_UNEXPECTED_EXCEPTION_OCCURRED, kModule, __LINE__);
        result = kdResultUnexpected;
    }
    // Every path out of the try block arrives here, with or without an error, so user fields,
    // store and e-mail values are released once for all of them.
    m_userProperties.ReleaseDispatch();
    CloseStore();
    MAPIFreeBuffer(m_pEmailValues);
    m_pEmailValues = nullptr;
    if (result != 0) m_pErrors->AddContext(kModule, __LINE__);
    return result;
}

DWORD AbConvert::ReadFields(GContactsRecord* record, _ContactItem& item) {
    AbConduit* c = Conduit();
    SetRecordCategoryFromItem(record, item);
    record->SetName(JoinReading(item.GetLastName(), item.GetYomiLastName()));
    record->SetFirst(JoinReading(item.GetFirstName(), item.GetYomiFirstName()));
    record->SetTitle(item.GetJobTitle());
    record->SetCompany(JoinReading(item.GetCompanyName(), item.GetYomiCompanyName()));
    // Uses the address slots loaded by ReadLabelProperties; ReadPhones below likewise uses the
    // labels and display slot.
    DWORD result = ReadAddresses(record, item);
    if (result != 0) return result;
    ReadPhones(record, item);
    CString body = item.GetBody();
    TruncateNote(body, kdNoteLimit, TRUE);
    // A body of a single blank counts as no note.
    if (body == " ") body.Empty();
    record->SetBody(body);
    record->SetPrivate(item.GetSensitivity() == 2 ? 1 : 0);
    result = ReadCustomFields(record, item);
    if (result == 0) result = ReadChats(record, item);
    if (result != 0) return result;
    record->SetWebPage(item.GetWebPage());
    const DATE birthday = item.GetBirthday();
    // The date has to be in the record before ReadBirthdayReminder runs, which searches the
    // calendar for it. A missing Outlook date becomes 0, the record's value for none.
    record->SetBirthday(COleDateTime(birthday < kdNoDate ? birthday : 0.0));
    record->SetBirthdayHasAlarm(0);
    record->SetBirthdayAlarmAmount(0);
    ReadBirthdayReminder(item, record);
    if (c->m_bHasAnniversaryDb) {
        const DATE anniversary = item.GetAnniversary();
        record->SetAnniversary(COleDateTime(anniversary < kdNoDate ? anniversary : 0.0));
        record->SetAnniversaryHasAlarm(0);
        record->SetAnniversaryAlarmAmount(0);
        ReadAnniversaryReminder(item, record);
    }
    CByteArray picture;
    ReadPicture(item, picture);
    record->SetPicture(picture);
    return 0;
}

DWORD AbConvert::ConvertFromOutlook(GRecord* rec, COleDispatchDriver& itemDriver) {
    AbConduit* c = Conduit();
    auto* record = dynamic_cast<GContactsRecord*>(rec);
    if (!record) return kdResultUnexpected;
    CString entryId;
    try {
        entryId = _ContactItem(itemDriver.m_lpDispatch, FALSE).GetEntryID();
    } catch (CException* e) {
        c->LogConflictItem(itemDriver, e);
        e->Delete();
        return kdResultItemUnreadable;
    } catch (...) {
        c->LogConflictItem(itemDriver, nullptr);
        return kdResultItemUnreadable;
    }
    DWORD result = 0;
    // Starts as TRUE, so a path that ends in an exception does not save a half-processed item
    // below.
    BOOL failed = TRUE;
    _ContactItem item(itemDriver.m_lpDispatch, FALSE);
    try {
        m_userProperties.AttachDispatch(item.GetUserProperties());
        const CString storeId = MAPIFolder(item.GetParent()).GetStoreID();
        m_bItemChanged = FALSE;
        m_bEmailUnreadable = FALSE;
        MAPIFreeBuffer(m_pEmailValues);
        m_pEmailValues = nullptr;
        c->CompanionSetMonitor(item.GetFileAs(), TRUE);
        record->SetEntryID(entryId);
        CByteArray blob;
        // The current relations are asked first; a nonzero answer means the id was not found
        // there, and the stored ones are tried.
        if (c->m_relations.GetPalmBlobByEntryId(entryId, blob) != 0) c->m_storedRelations.GetPalmBlobByEntryId(entryId, blob);
        record->SetPalmBlob(blob);
        result = OpenStore(storeId);
        if (result == 0) result = ReadLabelProperties(storeId, entryId);
        if (result == 0) result = ReadFields(record, item);
        failed = result != 0;
    } catch (CException*) {
        AddItemEntry(kdResultOutlookOperation, itemDriver, CString(), __LINE__);
        kdAddCaughtException(*m_pErrors, kdResultOutlookOperation, IDS_EXCEPTION_THROWN_LINE, kModule, __LINE__);
        result = kdResultOutlookOperation;
    } catch (CkdError* thrown) {
        CString description;
        c->DescribeOutlookItem(itemDriver, description);
        thrown->AddContext(kModule, __LINE__);
        thrown->AppendDetail(description);
        // An item whose e-mail entries cannot be read is not read as one without them.
        result = m_bEmailUnreadable ? kdResultItemUnreadable : kdResultUnexpected;
    } catch (...) {
        kdAddCaughtException(*m_pErrors, kdResultUnexpected, IDS_UNEXPECTED_EXCEPTION_OCCURRED, kModule, __LINE__);
        result = kdResultUnexpected;
    }
    m_userProperties.ReleaseDispatch();
    // Saves only after a complete read that also changed the item. The user properties have been
    // released before, as in WriteFields, and a failing save becomes the result.
    if (!failed && m_bItemChanged) {
        try {
            item.Save();
        } catch (...) {
            result = kdAddCaughtException(*m_pErrors, kdResultOutlookOperation, IDS_OUTLOOK_COM_ERROR, kModule, __LINE__);
        }
    }
    CloseStore();
    MAPIFreeBuffer(m_pEmailValues);
    m_pEmailValues = nullptr;
    if (result != 0) m_pErrors->AddContext(kModule, __LINE__);
    return result;
}
