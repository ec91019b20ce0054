/*
 * Implements the handheld's contact records and AppInfo block as COM objects. A client initialises
 * an Application, takes an Adaptor from it, and has the Adaptor make ContactRecord and AppInfo
 * objects. Properties move between BSTRs and the plain structs of ContactData.h, whose codec turns
 * those structs into device bytes and back. Every interface method first goes through
 * sim::PlatformCall, and a nonzero result returns before any argument is checked or any state
 * changes. Setters test a value before storing it, so a refused value leaves the old one in place.
 * An AppInfo and its category managers work on one shared AppInfoData.
 */
#include <algorithm>

#include "platform/palm/adaptor/PimAdaptor.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/com/combase.h"
#include "platform/palm/adaptor/ContactData.h"
#include "platform/sim/World.h"
#include "platform/win/codepage.h"

namespace {

using pim::ContactData;

// Every operation is a platform call: recorded, and failed by an injected fault.
#define PIM_CALL(name)                                               \
    do {                                                             \
        if (HRESULT injected = sim::PlatformCall(name)) return injected; \
    } while (0)

// ---- BSTR helpers ----

std::string Text(BSTR b) { return b ? WideToAnsi(b, SysStringLen(b)) : std::string(); }

// Hands out a newly allocated BSTR that the caller must free. Whatever *out held before is
// overwritten, not freed, so callers pass a variable that owns nothing. An empty field goes
// through the same allocation, so a null result is read as lack of memory, not as empty text.
HRESULT OutText(const std::string& ansi, BSTR* out) {
    if (!out) return E_POINTER;
    std::u16string w = AnsiToWide(ansi);
    *out = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// The byte counterpart of OutText. The BSTR is allocated by byte length, so odd sizes and zero
// bytes survive. *size is written only after the allocation succeeded.
HRESULT OutBytes(const std::vector<BYTE>& bytes, BSTR* out, LONG* size) {
    if (!out || !size) return E_POINTER;
    *out = SysAllocStringByteLen(reinterpret_cast<const char*>(bytes.data()), static_cast<UINT>(bytes.size()));
    if (!*out) return E_OUTOFMEMORY;
    *size = static_cast<LONG>(bytes.size());
    return S_OK;
}

// The first size bytes of a byte BSTR; false when it holds fewer.
bool InBytes(BSTR b, LONG size, std::vector<BYTE>& out) {
    // The sign is tested before the cast to UINT, which would turn a negative size into a huge
    // one. A size below the BSTR's length is accepted: 5 with an 8-byte BSTR copies the first five
    // bytes, while 9 is refused.
    if (size < 0 || static_cast<UINT>(size) > SysStringByteLen(b)) return false;
    const BYTE* p = reinterpret_cast<const BYTE*>(b);
    out.assign(p, p + size);
    return true;
}

// The text is converted and tested in a local string and moved into the field last, so a refused
// text leaves the field as it was.
HRESULT PutText(std::string& field, BSTR value) {
    std::string t = Text(value);
    if (!pim::IsDeviceText(t)) return E_INVALIDARG;
    field = std::move(t);
    return S_OK;
}

// A name shares one device string with its reading, stored as "text\x01reading". A \x01 inside the
// name would make the split ambiguous on decoding, so it is refused here before PutText applies
// the general text rule.
HRESULT PutName(std::string& field, BSTR value) {
    std::string t = Text(value);
    if (t.find('\x01') != std::string::npos) return E_INVALIDARG;
    return PutText(field, value);
}

HRESULT OutLong(LONG v, LONG* out) {
    if (!out) return E_POINTER;
    *out = v;
    return S_OK;
}

// The upper bound is exclusive here and inclusive in InLabel, because one takes a count and the
// other a highest value. For phones, InSlot(7, 7) is false as slots run 0-6, while InLabel(7, 7)
// is true as labels run 0-7.
bool InSlot(LONG index, int count) { return index >= 0 && index < count; }
bool InLabel(LONG v, int max) { return v >= 0 && v <= max; }

// Passes a newly made object to the caller together with the reference it was created with, so no
// AddRef is made. With a null out pointer nobody would hold that reference, and it is released
// here to avoid a leak.
template <class Out, class I>
HRESULT Hand(I* object, Out** out) {
    if (!out) {
        object->Release();
        return E_POINTER;
    }
    *out = object;
    return S_OK;
}

// ---- contact record ----

// The getter and setter of a text field: Put is PutText, or PutName for a name field.
#define PIM_TEXT_FIELD(Name, field, Put)                          \
    HRESULT get_##Name(BSTR* v) override {                        \
        PIM_CALL("PimContactRecord.get_" #Name);                  \
        return OutText(data.field, v);                            \
    }                                                             \
    HRESULT put_##Name(BSTR v) override {                         \
        PIM_CALL("PimContactRecord.put_" #Name);                  \
        return Put(data.field, v);                                \
    }

// The getter and setter of one part of the addresses.
#define PIM_ADDRESS_PART(Name, part)                              \
    HRESULT get_##Name(LONG i, BSTR* v) override {                \
        PIM_CALL("PimContactRecord.get_" #Name);                  \
        return GetPart(i, &ContactData::Address::part, v);        \
    }                                                             \
    HRESULT put_##Name(LONG i, BSTR v) override {                 \
        PIM_CALL("PimContactRecord.put_" #Name);                  \
        return PutPart(i, &ContactData::Address::part, v);        \
    }

// Holds one contact as a plain ContactData. The setters check each value on its own; rules about
// the whole record, such as its total size or the need for some text, come up only when
// ContactToDevice encodes it.
class ContactRecord final : public ComObject<IPimContactRecord> {
public:
    // Public so that the Adaptor can decode into it and encode from it directly, without going
    // through the properties and their recorded platform calls.
    ContactData data;

    // The three names that carry a reading use PutName, the other texts PutText. A new name field
    // that shares its device string with a reading needs PutName too.
    PIM_TEXT_FIELD(LastName, lastName, PutName)
    PIM_TEXT_FIELD(LastNameReading, lastNameReading, PutText)
    PIM_TEXT_FIELD(FirstName, firstName, PutName)
    PIM_TEXT_FIELD(FirstNameReading, firstNameReading, PutText)
    PIM_TEXT_FIELD(Company, company, PutName)
    PIM_TEXT_FIELD(CompanyReading, companyReading, PutText)
    PIM_TEXT_FIELD(Title, title, PutText)
    PIM_TEXT_FIELD(Note, note, PutText)
    PIM_TEXT_FIELD(WebPage, webPage, PutText)

    HRESULT get_CustomText(LONG i, BSTR* v) override {
        PIM_CALL("PimContactRecord.get_CustomText");
        // The slot is tested first, so a bad index gives E_INVALIDARG even when the out pointer is
        // null. OutText reports the null pointer for a good index.
        return InSlot(i, pim::kCustomCount) ? OutText(data.custom[i], v) : E_INVALIDARG;
    }
    HRESULT put_CustomText(LONG i, BSTR v) override {
        PIM_CALL("PimContactRecord.put_CustomText");
        return InSlot(i, pim::kCustomCount) ? PutText(data.custom[i], v) : E_INVALIDARG;
    }
    HRESULT get_DisplayPhone(LONG* v) override {
        PIM_CALL("PimContactRecord.get_DisplayPhone");
        return OutLong(data.displayPhone, v);
    }
    HRESULT put_DisplayPhone(LONG v) override {
        PIM_CALL("PimContactRecord.put_DisplayPhone");
        if (!InLabel(v, pim::kMaxDisplayPhone)) return E_INVALIDARG;
        data.displayPhone = v;
        return S_OK;
    }

    HRESULT get_AddressLabel(LONG i, LONG* v) override {
        PIM_CALL("PimContactRecord.get_AddressLabel");
        return InSlot(i, pim::kAddressCount) ? OutLong(data.addresses[i].label, v) : E_INVALIDARG;
    }
    HRESULT put_AddressLabel(LONG i, LONG v) override {
        PIM_CALL("PimContactRecord.put_AddressLabel");
        // Slot and label are both tested before the array is touched; an unchecked index would
        // reach outside the three addresses.
        if (!InSlot(i, pim::kAddressCount) || !InLabel(v, pim::kMaxAddressLabel)) return E_INVALIDARG;
        data.addresses[i].label = v;
        return S_OK;
    }
    // Each use passes a pointer to member to GetPart and PutPart, so the slot check and the text
    // rule are written once for all five address parts.
    PIM_ADDRESS_PART(Street, street)
    PIM_ADDRESS_PART(City, city)
    PIM_ADDRESS_PART(State, state)
    PIM_ADDRESS_PART(PostalCode, postalCode)
    PIM_ADDRESS_PART(Country, country)

    HRESULT get_Birthday(DATE* v) override {
        PIM_CALL("PimContactRecord.get_Birthday");
        if (!v) return E_POINTER;
        *v = pim::DeviceDateToOle(data.birthday);
        return S_OK;
    }
    HRESULT put_Birthday(DATE v) override {
        PIM_CALL("PimContactRecord.put_Birthday");
        // Converted into a local first, so a refused date keeps the stored birthday. The value 0
        // clears the birthday, but 2, which is 1900-01-01, lies before the device's first year and
        // is refused.
        WORD w;
        if (!pim::OleDateToDevice(v, w)) return E_INVALIDARG;
        data.birthday = w;
        return S_OK;
    }
    HRESULT get_BirthdayAlarm(LONG* v) override {
        PIM_CALL("PimContactRecord.get_BirthdayAlarm");
        return OutLong(data.birthdayAlarm ? 1 : 0, v);
    }
    HRESULT put_BirthdayAlarm(LONG v) override {
        PIM_CALL("PimContactRecord.put_BirthdayAlarm");
        data.birthdayAlarm = v != 0;
        // Minutes have no meaning without the alarm, so switching it off drops them. Switching it
        // on again starts from 0 and not from the earlier value.
        if (!data.birthdayAlarm) data.birthdayAlarmMinutes = 0;
        return S_OK;
    }
    HRESULT get_BirthdayAlarmMinutes(LONG* v) override {
        PIM_CALL("PimContactRecord.get_BirthdayAlarmMinutes");
        return OutLong(data.birthdayAlarm ? data.birthdayAlarmMinutes : 0, v);
    }
    HRESULT put_BirthdayAlarmMinutes(LONG v) override {
        PIM_CALL("PimContactRecord.put_BirthdayAlarmMinutes");
        // The range is tested on the LONG, before the cast to WORD. Without the test 65536 would
        // be stored as 0.
        if (v < 0 || v > 0xFFFF) return E_INVALIDARG;
        data.birthdayAlarmMinutes = static_cast<WORD>(v);
        return S_OK;
    }

    HRESULT GetPhone(LONG i, LONG* label, BSTR* number) override {
        PIM_CALL("PimContactRecord.GetPhone");
        if (!InSlot(i, pim::kPhoneCount)) return E_INVALIDARG;
        // Both out pointers are tested before either is written, so a null one never leaves a
        // half-filled answer.
        if (!label || !number) return E_POINTER;
        *label = data.phones[i].label;
        return OutText(data.phones[i].number, number);
    }
    HRESULT SetPhone(LONG i, LONG label, BSTR number) override {
        PIM_CALL("PimContactRecord.SetPhone");
        if (!InSlot(i, pim::kPhoneCount) || !InLabel(label, pim::kMaxPhoneLabel)) return E_INVALIDARG;
        // The number is stored first because only it can still fail; the label was tested above. A
        // refused number therefore leaves both the old number and the old label, and the pair
        // never gets mixed.
        if (HRESULT hr = PutText(data.phones[i].number, number); FAILED(hr)) return hr;
        data.phones[i].label = label;
        return S_OK;
    }
    HRESULT GetChat(LONG i, LONG* label, BSTR* text) override {
        PIM_CALL("PimContactRecord.GetChat");
        if (!InSlot(i, pim::kChatCount)) return E_INVALIDARG;
        if (!label || !text) return E_POINTER;
        *label = data.chats[i].label;
        return OutText(data.chats[i].text, text);
    }
    HRESULT SetChat(LONG i, LONG label, BSTR text) override {
        PIM_CALL("PimContactRecord.SetChat");
        if (!InSlot(i, pim::kChatCount) || !InLabel(label, pim::kMaxChatLabel)) return E_INVALIDARG;
        // Same order as in SetPhone: the text, which can be refused, goes before the label, which
        // has already passed.
        if (HRESULT hr = PutText(data.chats[i].text, text); FAILED(hr)) return hr;
        data.chats[i].label = label;
        return S_OK;
    }

    HRESULT GetDeviceBlob(BSTR* bytes, LONG* size) override {
        PIM_CALL("PimContactRecord.GetDeviceBlob");
        return OutBytes(data.blob, bytes, size);
    }
    HRESULT SetDeviceBlob(BSTR bytes, LONG size) override {
        PIM_CALL("PimContactRecord.SetDeviceBlob");
        std::vector<BYTE> blob;
        // The blob is checked whole in a local vector, so a malformed one leaves the stored blob
        // alone. A block named "Pic1" is refused because the picture is kept apart from the blob
        // and written as its own block; two sources for it would clash.
        if (!InBytes(bytes, size, blob) || !pim::IsValidBlob(blob)) return E_INVALIDARG;
        data.blob = std::move(blob);
        return S_OK;
    }
    HRESULT HasPicture(LONG* has) override {
        PIM_CALL("PimContactRecord.HasPicture");
        return OutLong(data.picture.empty() ? 0 : 1, has);
    }
    HRESULT GetPicture(BSTR* bytes, LONG* size) override {
        PIM_CALL("PimContactRecord.GetPicture");
        return OutBytes(data.picture, bytes, size);
    }
    HRESULT SetPicture(BSTR bytes, LONG size) override {
        PIM_CALL("PimContactRecord.SetPicture");
        std::vector<BYTE> picture;
        // 0xFFFF is the largest length a block's 16-bit size field can express. The whole record
        // has a tighter limit of 65505 bytes that is applied at encoding, so a picture of 65535
        // bytes is accepted here and makes ContactToDevice fail later.
        if (!InBytes(bytes, size, picture) || picture.size() > 0xFFFF) return E_INVALIDARG;
        data.picture = std::move(picture);
        return S_OK;
    }

private:
    HRESULT GetPart(LONG i, std::string ContactData::Address::* part, BSTR* v) {
        return InSlot(i, pim::kAddressCount) ? OutText(data.addresses[i].*part, v) : E_INVALIDARG;
    }
    HRESULT PutPart(LONG i, std::string ContactData::Address::* part, BSTR v) {
        return InSlot(i, pim::kAddressCount) ? PutText(data.addresses[i].*part, v) : E_INVALIDARG;
    }
};

#undef PIM_TEXT_FIELD
#undef PIM_ADDRESS_PART

// ---- AppInfo, its category manager and items ----

class CategoryItem final : public ComObject<IPimCategoryItem> {
public:
    // Takes the entry by value, so the item is a snapshot: later changes to the category list do
    // not alter it, and it stays usable after its entry is deleted.
    explicit CategoryItem(pim::CategoryEntry e) : m_e(std::move(e)) {}
    HRESULT get_Index(LONG* v) override {
        PIM_CALL("PimCategoryItem.get_Index");
        return OutLong(m_e.index, v);
    }
    HRESULT get_Name(BSTR* v) override {
        PIM_CALL("PimCategoryItem.get_Name");
        return OutText(m_e.name, v);
    }
    HRESULT get_Changed(LONG* v) override {
        PIM_CALL("PimCategoryItem.get_Changed");
        return OutLong(m_e.changed ? 1 : 0, v);
    }
    HRESULT get_Id(LONG* v) override {
        PIM_CALL("PimCategoryItem.get_Id");
        return OutLong(m_e.id, v);
    }
    HRESULT get_OriginalIndex(LONG* v) override {
        PIM_CALL("PimCategoryItem.get_OriginalIndex");
        return OutLong(m_e.originalIndex, v);
    }

private:
    pim::CategoryEntry m_e;
};

using SharedInfo = std::shared_ptr<pim::AppInfoData>;

// A view that edits the AppInfo's categories in place. Through the shared pointer its changes show
// at once in the AppInfo and in other managers made from it, and the data stays alive while a
// manager outlives its AppInfo.
class CategoryManager final : public ComObject<IPimCategoryManager> {
public:
    explicit CategoryManager(SharedInfo info) : m_info(std::move(info)) {}

    HRESULT DeleteAll() override {
        PIM_CALL("PimCategoryManager.DeleteAll");
        // Unfiled (index 0) belongs to every category set and cannot be deleted on a device.
        auto& cats = m_info->categories;
        // remove_if moves the kept entries to the front in their old order and erase cuts off the
        // rest, so the list stays sorted by index.
        cats.erase(std::remove_if(cats.begin(), cats.end(), [](const pim::CategoryEntry& c) { return c.index != 0; }),
                   cats.end());
        return S_OK;
    }
    HRESULT GetFirstPosition(LONG* position) override {
        PIM_CALL("PimCategoryManager.GetFirstPosition");
        return OutLong(m_info->categories.empty() ? 0 : 1, position);
    }
    // Positions count from 1, which leaves 0 free as the end mark. With three categories a walk
    // goes 1, 2, 3, 0, and calling again with 0 gives E_INVALIDARG. A position is only a place in
    // the current list, so adding or deleting categories during a walk shifts what it refers to.
    HRESULT GetNext(LONG* position, IPimCategoryItem** item) override {
        PIM_CALL("PimCategoryManager.GetNext");
        if (!position || !item) return E_POINTER;
        auto& cats = m_info->categories;
        if (*position < 1 || static_cast<size_t>(*position) > cats.size()) return E_INVALIDARG;
        *item = new CategoryItem(cats[*position - 1]);
        *position = static_cast<size_t>(*position) < cats.size() ? *position + 1 : 0;
        return S_OK;
    }
    HRESULT AddCategoryEx(BSTR name, LONG reserved, LONG originalIndex, LONG id, LONG index) override {
        PIM_CALL("PimCategoryManager.AddCategoryEx");
        if (reserved != 0) return E_INVALIDARG;
        pim::CategoryEntry e;
        e.name = Text(name);
        e.originalIndex = originalIndex;
        e.id = id;
        e.index = index;
        // The entry is tested by itself first; the checks below then compare it with the list, for
        // room and for an index or id already taken. The list is changed only after all of them
        // pass.
        if (!pim::IsValidCategory(e)) return E_INVALIDARG;
        auto& cats = m_info->categories;
        if (cats.size() >= static_cast<size_t>(pim::kMaxCategories)) return E_INVALIDARG;
        for (const auto& c : cats)
            if (c.index == index || c.id == id) return E_INVALIDARG;
        // Finds the first entry with a higher index and inserts before it, which keeps the index
        // order that GetNext and the device block rely on. Adding index 3 to 0, 2, 5 gives 0, 2,
        // 3, 5.
        auto at = cats.begin();
        while (at != cats.end() && at->index < index) ++at;
        cats.insert(at, e);
        return S_OK;
    }
    HRESULT AddCategory(BSTR name, LONG id, LONG index) override {
        PIM_CALL("PimCategoryManager.AddCategory");
        // The original index is set to the index itself. Because this goes through the public
        // method, one successful call is recorded as two platform calls, AddCategory and then
        // AddCategoryEx, and a fault injected into either makes it fail.
        return AddCategoryEx(name, 0, index, id, index);
    }
    HRESULT FindCategoryById(LONG id, IPimCategoryItem** item) override {
        PIM_CALL("PimCategoryManager.FindCategoryById");
        if (!item) return E_POINTER;
        *item = nullptr;
        for (const auto& c : m_info->categories) {
            if (c.id == id) {
                *item = new CategoryItem(c);
                return S_OK;
            }
        }
        return pim::kNotFound;
    }
    // Compares the converted ANSI name exactly, including case, and removes the first match.
    // Returning right after erase matters, since erase invalidates the iterator.
    HRESULT DeleteCategory(BSTR name) override {
        PIM_CALL("PimCategoryManager.DeleteCategory");
        std::string n = Text(name);
        auto& cats = m_info->categories;
        for (auto it = cats.begin(); it != cats.end(); ++it) {
            if (it->name == n) {
                cats.erase(it);
                return S_OK;
            }
        }
        return pim::kNotFound;
    }

private:
    SharedInfo m_info;
};

// Starts with the default block, so a client can edit and write it without reading one from a
// device first.
class AppInfo final : public ComObject<IPimAppInfo> {
public:
    AppInfo() : m_info(std::make_shared<pim::AppInfoData>(pim::DefaultAppInfo())) {}

    HRESULT FromDevice(BSTR bytes, LONG size, LONG reserved) override {
        PIM_CALL("PimAppInfo.FromDevice");
        std::vector<BYTE> block;
        if (reserved != 0 || !InBytes(bytes, size, block)) return E_INVALIDARG;
        // Decoded into a local because a failed decode may leave its output half filled. The
        // result is then assigned through the pointer; replacing the pointer instead would leave
        // existing category managers on the old data.
        pim::AppInfoData info;
        if (!pim::DecodeAppInfo(block.data(), block.size(), info)) return E_UNEXPECTED;
        *m_info = std::move(info);
        return S_OK;
    }
    HRESULT ToDevice(BSTR* bytes, LONG* size) override {
        PIM_CALL("PimAppInfo.ToDevice");
        if (!bytes || !size) return E_POINTER;
        std::vector<BYTE> block;
        if (HRESULT hr = pim::EncodeAppInfo(*m_info, block); FAILED(hr)) return hr;
        return OutBytes(block, bytes, size);
    }
    HRESULT GetCategoryManager(IPimCategoryManager** manager) override {
        PIM_CALL("PimAppInfo.GetCategoryManager");
        // The manager gets the shared pointer, not a copy of the categories, which is what makes
        // its edits reach ToDevice.
        return Hand(new CategoryManager(m_info), manager);
    }
    HRESULT get_CustomLabelCount(LONG* count) override {
        PIM_CALL("PimAppInfo.get_CustomLabelCount");
        return OutLong(static_cast<LONG>(m_info->customLabels.size()), count);
    }
    HRESULT get_CustomLabel(LONG i, BSTR* label) override {
        PIM_CALL("PimAppInfo.get_CustomLabel");
        if (i < 0 || static_cast<size_t>(i) >= m_info->customLabels.size()) return E_INVALIDARG;
        return OutText(m_info->customLabels[i], label);
    }
    HRESULT put_CustomLabel(LONG i, BSTR label) override {
        PIM_CALL("PimAppInfo.put_CustomLabel");
        // Only existing labels can be replaced. Their number comes from the default block or from
        // the last block read by FromDevice.
        if (i < 0 || static_cast<size_t>(i) >= m_info->customLabels.size()) return E_INVALIDARG;
        std::string t = Text(label);
        // The width is counted in bytes of the converted ANSI text, the form the device stores,
        // and not in UTF-16 units. A text of 16 bytes is refused, not cut to 15.
        if (t.size() > pim::kMaxNameWidth || !pim::IsDeviceText(t)) return E_INVALIDARG;
        m_info->customLabels[i] = std::move(t);
        return S_OK;
    }

private:
    SharedInfo m_info;
};

// ---- the adaptor and the application ----

class Adaptor final : public ComObject<IPimAdaptor> {
public:
    HRESULT NewAppInfo(IPimAppInfo** info) override {
        PIM_CALL("PimAdaptor.NewAppInfo");
        return Hand(new AppInfo, info);
    }
    HRESULT NewContactRecord(IPimContactRecord** record) override {
        PIM_CALL("PimAdaptor.NewContactRecord");
        return Hand(new ContactRecord, record);
    }
    HRESULT ContactFromDevice(BSTR bytes, LONG size, LONG recordId, LONG attributes, LONG category,
                              IPimContactRecord** record) override {
        PIM_CALL("PimAdaptor.ContactFromDevice");
        (void)recordId;
        (void)attributes;
        (void)category;
        // The out pointer is cleared before the bytes are looked at, so after a size or decoding
        // failure the caller finds null there.
        if (!record) return E_POINTER;
        *record = nullptr;
        std::vector<BYTE> raw;
        if (!InBytes(bytes, size, raw)) return E_INVALIDARG;
        auto* rec = new ContactRecord;
        // Decodes straight into the new object. On failure its content is unspecified, so the
        // object is released and never handed out.
        if (!pim::DecodeContact(raw.data(), raw.size(), rec->data)) {
            rec->Release();
            return E_UNEXPECTED;
        }
        *record = rec;
        return S_OK;
    }
    HRESULT ContactToDevice(IPimContactRecord* record, BSTR* bytes, LONG* size) override {
        PIM_CALL("PimAdaptor.ContactToDevice");
        if (!record || !bytes || !size) return E_POINTER;
        // Encoding needs the ContactData behind the interface, which only this file's
        // ContactRecord has. Another implementation of IPimContactRecord is refused with
        // E_INVALIDARG.
        auto* rec = dynamic_cast<ContactRecord*>(record);
        if (!rec) return E_INVALIDARG;
        std::vector<BYTE> raw;
        if (HRESULT hr = pim::EncodeContact(rec->data, raw); FAILED(hr)) return hr;
        return OutBytes(raw, bytes, size);
    }
};

// The one class created from outside by its program id; the other objects are reached through it.
// Initialize must succeed before GetPimAdaptor will give out an adaptor.
class Application final : public ComObject<IPimApplication> {
public:
    HRESULT Initialize(DWORD creator, BSTR userName, LONG syncType, LONG firstDevice, BSTR dbName,
                       LONG reserved) override {
        (void)creator;
        (void)userName;
        (void)syncType;
        (void)firstDevice;
        (void)dbName;
        if (HRESULT hr = sim::PlatformCall("PimApplication.Initialize")) return hr;
        if (reserved != 0) return E_INVALIDARG;
        // Set only after the checks above, so a failed first call leaves the application
        // uninitialised. Nothing resets it, so a later failing call does not undo an earlier
        // success.
        m_initialised = true;
        return S_OK;
    }
    HRESULT GetPimAdaptor(IUnknown** adaptor) override {
        PIM_CALL("PimApplication.GetPimAdaptor");
        if (!adaptor) return E_POINTER;
        *adaptor = nullptr;
        // Tested after *adaptor is cleared, so a caller that came too early gets null along with
        // the error. Each successful call makes a new Adaptor, which holds no state of its own.
        if (!m_initialised) return pim::kNotInitialised;
        *adaptor = static_cast<IPimAdaptor*>(new Adaptor);
        return S_OK;
    }

private:
    bool m_initialised = false;
};

}  // namespace

// Only Application gets a factory here. Both server contexts are given, so clients asking for an
// in-process or a local server are covered by the same registration.
void RegisterPimAdaptor() {
    ComRegisterServer(kPimAdaptorProgId, CLSID_PimApplication, ComCreateObject<Application>,
                      CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER);
}

// Works by class id, so it must name the same CLSID as the registration above.
void UnregisterPimAdaptor() { ComUnregisterServer(CLSID_PimApplication); }

namespace {
// Installed with the platform.
const struct Installer {
    // Runs while this file's globals are initialised, normally before main, so ComRegisterServer
    // must already be usable at that point, whatever the initialisation order of other files.
    Installer() { RegisterPimAdaptor(); }
} g_installer;
}  // namespace
