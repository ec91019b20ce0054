// The address book of a profile: its containers (a Global Address List among them), their
// entries, one-off entries, name resolution and recipient preparation.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "platform/mapi/MapiImpl.h"
#include "platform/win/codepage.h"

namespace mapi_impl {
namespace {

// Serves one profile's address book as MAPI objects built over the simulated Outlook's data. An
// object holds only the profile name plus an entry id or container number, and looks the data up
// again when called, so a profile or entry that has gone shows up as an error code. Entries and
// containers are first turned into a RowMap, values keyed by 16-bit property id, from which
// GetProps, the tables and the address-list filling all draw. OpenAbEntry turns an id into an
// object for both the address book and its containers, while FindByName and Refill carry the name
// resolution.
uint16_t Id(ULONG tag) { return static_cast<uint16_t>(PROP_ID(tag)); }

constexpr LONG kDisplayTypeMailUser = 0;
constexpr LONG kDisplayTypeContainer = 0x00000100;
constexpr LONG kDisplayTypeGlobal = 0x00020000;

// The fixed header is 24 bytes: 4 flag bytes, the 16-byte provider id at offset 4, 2 version bytes
// and 2 more flag bytes. Requiring more than 24 lets OneOffRow read bytes 22 and 23 without a size
// check of its own.
bool IsOneOff(const sim::Bytes& id) {
    return id.size() > 24 && std::equal(sim::kOneOffProviderId.begin(), sim::kOneOffProviderId.end(), id.begin() + 4);
}

// The properties of a one-off entry id; nullopt when its text is cut short.
std::optional<RowMap> OneOffRow(const sim::Bytes& id) {
    // The id must already have passed IsOneOff. Bit 0x80 of byte 23 selects 16-bit text;
    // CreateOneOff writes 0 there, so ids made here take the 8-bit branch.
    const bool wide = id[23] & 0x80;
    std::vector<std::string> parts;
    size_t pos = 24;
    for (int i = 0; i < 3; ++i) {
        std::string s;
        if (wide) {
            std::u16string w;
            for (;; pos += 2) {
                // Both bytes of a character must be present, so an id that ends in half a
                // character or before its terminator is rejected rather than read past its end.
                if (pos + 1 >= id.size()) return std::nullopt;
                // Characters are stored low byte first: 0x41 0x00 gives 'A'.
                char16_t c = static_cast<char16_t>(id[pos] | (id[pos + 1] << 8));
                if (!c) break;
                w += c;
            }
            pos += 2;
            s = WideToAnsi(w);
        } else {
            for (;; ++pos) {
                if (pos >= id.size()) return std::nullopt;
                if (!id[pos]) break;
                s += static_cast<char>(id[pos]);
            }
            ++pos;
        }
        parts.push_back(s);
    }
    RowMap r;
    r[Id(PR_ENTRYID)] = sim::Value::Bin(id);
    r[Id(PR_DISPLAY_NAME)] = sim::Value::Str(parts[0]);
    r[Id(PR_ADDRTYPE)] = sim::Value::Str(parts[1]);
    r[Id(PR_EMAIL_ADDRESS)] = sim::Value::Str(parts[2]);
    r[Id(PR_OBJECT_TYPE)] = sim::Value::Long(MAPI_MAILUSER);
    r[Id(PR_DISPLAY_TYPE)] = sim::Value::Long(kDisplayTypeMailUser);
    // Bit 0 of byte 22 means no rich text, so the property is its inverse.
    r[Id(PR_SEND_RICH_INFO)] = sim::Value::Bool(!(id[22] & 1));
    return r;
}

// Copies the entry's stored values, then overwrites the identity properties, so a stored
// PR_ENTRYID or PR_OBJECT_TYPE cannot disagree with the id that findAb resolves. Named properties
// are left out because a RowMap key is only a 16-bit id. PR_DISPLAY_TYPE is merely defaulted, so
// an entry can carry its own.
RowMap EntryRow(const sim::AbContainer& c, const sim::AbEntry& e) {
    RowMap r;
    for (const auto& [k, v] : e.props)
        if (!k.named()) r[k.id] = v;
    r[Id(PR_ENTRYID)] = sim::Value::Bin(O().abEntryId(c, &e));
    r[Id(PR_RECORD_KEY)] = sim::Value::Bin(O().abEntryId(c, &e));
    r[Id(PR_INSTANCE_KEY)] = sim::Value::Bin(O().abEntryId(c, &e));
    r[Id(PR_OBJECT_TYPE)] = sim::Value::Long(MAPI_MAILUSER);
    if (!r.count(Id(PR_DISPLAY_TYPE))) r[Id(PR_DISPLAY_TYPE)] = sim::Value::Long(kDisplayTypeMailUser);
    return r;
}

// Passing a null entry to abEntryId asks for the id of the container itself. PR_AB_PROVIDER_ID and
// PR_EMS_AB_CONTAINERID appear in the row only when the container has them.
RowMap ContainerRow(const sim::AbContainer& c) {
    RowMap r;
    r[Id(PR_ENTRYID)] = sim::Value::Bin(O().abEntryId(c, nullptr));
    r[Id(PR_INSTANCE_KEY)] = sim::Value::Bin(O().abEntryId(c, nullptr));
    r[Id(PR_DISPLAY_NAME)] = sim::Value::Str(c.name);
    if (!c.providerId.empty()) r[Id(PR_AB_PROVIDER_ID)] = sim::Value::Bin(c.providerId);
    if (c.containerId) r[Id(PR_EMS_AB_CONTAINERID)] = sim::Value::Long(*c.containerId);
    r[Id(PR_OBJECT_TYPE)] = sim::Value::Long(MAPI_ABCONT);
    // A container id that is present and equal to 0 marks the Global Address List. The presence
    // test comes first because a container without an id must count as an ordinary one, not as id
    // 0.
    r[Id(PR_DISPLAY_TYPE)] =
        sim::Value::Long(c.containerId && *c.containerId == 0 ? kDisplayTypeGlobal : kDisplayTypeContainer);
    r[Id(PR_DEPTH)] = sim::Value::Long(1);
    return r;
}

// Matches on the property id and ignores the type half of the tag, so PR_DISPLAY_NAME_A and its
// Unicode form find the same value.
std::optional<sim::Value> Lookup(const RowMap& row, ULONG tag) {
    auto it = row.find(Id(tag));
    if (it == row.end()) return std::nullopt;
    return it->second;
}

// Reads a text property in either its 8-bit or Unicode form and returns it as 8-bit text. A value
// of another type, such as PT_ERROR, or a null pointer is passed over. The empty result means
// "nothing to search for" to FindByName.
std::string TextOf(const ADRENTRY& e, ULONG idTag) {
    for (ULONG i = 0; i < e.cValues; ++i) {
        const SPropValue& v = e.rgPropVals[i];
        if (PROP_ID(v.ulPropTag) != PROP_ID(idTag)) continue;
        if (PROP_TYPE(v.ulPropTag) == PT_STRING8 && v.Value.lpszA) return v.Value.lpszA;
        if (PROP_TYPE(v.ulPropTag) == PT_UNICODE && v.Value.lpszW) {
            size_t n = 0;
            while (v.Value.lpszW[n]) ++n;
            return WideToAnsi(v.Value.lpszW, n);
        }
    }
    return std::string();
}

// Both pointers point into the profile's address book, so a match is good only while that book is
// unchanged.
struct Match {
    const sim::AbContainer* container;
    const sim::AbEntry* entry;
};

// Compares whole strings without regard to ASCII case: "ann lee" finds "Ann Lee", but "Ann" does
// not. A null container searches the whole book, and an empty name or address matches nothing.
// Name hits win outright: if the name fits one entry and the address fits another, only the first
// is returned, so the pair does not count as ambiguous.
std::vector<Match> FindByName(const sim::Profile& p, const sim::AbContainer* only, const std::string& name,
                              const std::string& address) {
    std::vector<Match> byName, byAddress;
    for (const sim::AbContainer& c : p.addressBook) {
        if (only && &c != only) continue;
        for (const sim::AbEntry& e : c.entries) {
            const sim::Value* dn = nullptr;
            const sim::Value* em = nullptr;
            if (auto it = e.props.find(sim::PropKey::Tag(Id(PR_DISPLAY_NAME))); it != e.props.end()) dn = &it->second;
            if (auto it = e.props.find(sim::PropKey::Tag(Id(PR_EMAIL_ADDRESS))); it != e.props.end()) em = &it->second;
            if (!name.empty() && dn && strcasecmp(dn->s.c_str(), name.c_str()) == 0) byName.push_back({&c, &e});
            if (!address.empty() && em && strcasecmp(em->s.c_str(), address.c_str()) == 0)
                byAddress.push_back({&c, &e});
        }
    }
    return byName.empty() ? byAddress : byName;
}

// Replaces an address-list entry's values with the tags asked for (or all of row when
// tags is null), followed by the entry's other values when keepRest is set.
HRESULT Refill(ADRENTRY& entry, const RowMap& row, LPSPropTagArray tags, bool keepRest) {
    // Without a tag array the row's own ids and types make up the list, so every value of the row
    // is written.
    std::vector<ULONG> list = TagsOf(tags);
    if (!tags)
        for (const auto& [id, v] : row) list.push_back(PROP_TAG(v.type, id));
    // These pointers refer to the entry's old array, which therefore has to stay allocated until
    // the copies below are made.
    std::vector<const SPropValue*> rest;
    if (keepRest)
        for (ULONG i = 0; i < entry.cValues; ++i) {
            const SPropValue& v = entry.rgPropVals[i];
            // Compares ids without types, so an 8-bit name that was asked for replaces a Unicode
            // one instead of standing beside it. Old PT_ERROR values are dropped because they
            // carry no data. Example: an entry with an entry id, a name and a recipient type,
            // refilled with the first two tags, ends up with those two followed by the recipient
            // type.
            bool asked = std::any_of(list.begin(), list.end(), [&](ULONG t) { return PROP_ID(t) == PROP_ID(v.ulPropTag); });
            if (!asked && PROP_TYPE(v.ulPropTag) != PT_ERROR) rest.push_back(&v);
        }
    ULONG n = 0;
    LPSPropValue vals = nullptr;
    // Room for the values asked for and the ones kept.
    void* buf = nullptr;
    // The extra slot keeps the request above zero bytes when there is nothing to write.
    SCODE sc = MAPIAllocateBuffer(static_cast<ULONG>((list.size() + rest.size() + 1) * sizeof(SPropValue)), &buf);
    if (FAILED(sc)) return sc;
    vals = static_cast<LPSPropValue>(buf);
    for (ULONG t : list) {
        std::optional<sim::Value> v = Lookup(row, t);
        // The buffer is passed along as the owner for any further memory the value needs, so that
        // one MAPIFreeBuffer releases everything.
        FromSim(t, v ? &*v : nullptr, &vals[n++], buf);
    }
    for (const SPropValue* v : rest) {
        // A deep copy, linked to the new buffer: strings and binaries of the old array are freed
        // with it further down.
        sc = PropCopyMore(&vals[n], const_cast<SPropValue*>(v), MAPIAllocateMore, buf);
        if (FAILED(sc)) {
            MAPIFreeBuffer(buf);
            return sc;
        }
        ++n;
    }
    // The old values are released only once the new array is complete, so a failure earlier leaves
    // the entry as it was. The entry's array must be a MAPI allocation of its own, as address
    // lists require.
    MAPIFreeBuffer(entry.rgPropVals);
    entry.rgPropVals = vals;
    entry.cValues = n;
    return S_OK;
}

// IMAPIProp over a fixed set of values (address-book objects are read-only here).
template <class I>
class AbProp : public ComObject<I> {
public:
    HRESULT GetLastError(HRESULT, ULONG, LPMAPIERROR* error) override { return MakeError("No error.", error); }
    HRESULT SaveChanges(ULONG) override { return MAPI_E_NO_ACCESS; }
    HRESULT GetProps(LPSPropTagArray tags, ULONG, ULONG* count, LPSPropValue* values) override {
        if (HRESULT hr = enter("GetProps")) return hr;
        // The row is built afresh for this call, and an object whose entry or container has
        // disappeared reports MAPI_E_OBJECT_DELETED instead of old values.
        std::optional<RowMap> row = current();
        if (!row) return MAPI_E_OBJECT_DELETED;
        std::vector<ULONG> list = TagsOf(tags);
        if (!tags)
            for (const auto& [id, v] : *row) list.push_back(PROP_TAG(v.type, id));
        return BuildValues(list, [&](ULONG t) { return Lookup(*row, t); }, count, values);
    }
    HRESULT GetPropList(ULONG, LPSPropTagArray*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT OpenProperty(ULONG, LPCIID, ULONG, ULONG, LPUNKNOWN* object) override {
        // The out pointer is cleared even though the call is refused, so a caller that releases it
        // on failure does not touch garbage.
        if (object) *object = nullptr;
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT SetProps(ULONG, LPSPropValue, LPSPropProblemArray*) override { return MAPI_E_NO_ACCESS; }
    HRESULT DeleteProps(LPSPropTagArray, LPSPropProblemArray*) override { return MAPI_E_NO_ACCESS; }
    HRESULT CopyTo(ULONG, LPCIID, LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                   LPSPropProblemArray*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CopyProps(LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                      LPSPropProblemArray*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT GetNamesFromIDs(LPSPropTagArray*, LPGUID, ULONG, ULONG*, LPMAPINAMEID**) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT GetIDsFromNames(ULONG, LPMAPINAMEID*, ULONG, LPSPropTagArray* tags) override {
        if (tags) *tags = nullptr;
        return MAPI_E_NO_SUPPORT;
    }

protected:
    AbProp(std::string profile, const char* name) : m_profile(std::move(profile)), m_name(name) {}
    // Gives the object's present properties, or nullopt when what it stands for no longer exists.
    // GetProps calls it for each request.
    virtual std::optional<RowMap> current() = 0;
    // Reports the call under a name such as "IMailUser::GetProps". A non-zero result is returned
    // to the caller at once, before the method does its work.
    HRESULT enter(const char* method) { return Call((m_name + "::" + method).c_str()); }
    // Looked up by name each time and null once the profile is gone, so callers must test it.
    sim::Profile* profile() const { return O().profile(m_profile); }

    std::string m_profile;
    std::string m_name;
};

class MailUser final : public AbProp<IMailUser> {
public:
    MailUser(std::string profile, sim::Bytes id) : AbProp(std::move(profile), "IMailUser"), m_id(std::move(id)) {}

protected:
    std::optional<RowMap> current() override {
        // A one-off entry is described entirely by its id, so it needs neither the profile nor the
        // address book.
        if (IsOneOff(m_id)) return OneOffRow(m_id);
        sim::Profile* p = profile();
        if (!p) return std::nullopt;
        sim::Outlook::AbFound f = O().findAb(*p, m_id);
        if (!f.entry) return std::nullopt;
        return EntryRow(*f.container, *f.entry);
    }
    void* FindInterface(REFIID riid) override {
        // IMAPIProp is a base of IMailUser, so the same object answers for it; other interface ids
        // go to the base class.
        if (IsEqualIID(riid, IID_IMAPIProp)) return static_cast<IMAPIProp*>(this);
        return AbProp<IMailUser>::FindInterface(riid);
    }

private:
    sim::Bytes m_id;
};

// Declared ahead because Container::OpenEntry calls it and it in turn creates Container objects.
HRESULT OpenAbEntry(const std::string& profileName, const sim::Bytes& id, LPCIID iid, ULONG* type, LPUNKNOWN* object);

class Container final : public AbProp<IABContainer> {
public:
    // containerNum 0: the root of the address book.
    Container(std::string profile, uint64_t containerNum)
        : AbProp(std::move(profile), "IABContainer"), m_num(containerNum) {}

    HRESULT GetContentsTable(ULONG, LPMAPITABLE* table) override {
        if (!table) return MAPI_E_INVALID_PARAMETER;
        *table = nullptr;
        if (HRESULT hr = enter("GetContentsTable")) return hr;
        // The root holds containers, not entries; those are listed by GetHierarchyTable.
        if (!m_num) return MAPI_E_NO_SUPPORT;
        if (!container()) return MAPI_E_OBJECT_DELETED;
        // The callbacks below capture copies of the name and number rather than this object,
        // because the table may outlive the container that made it.
        std::string prof = m_profile;
        uint64_t num = m_num;
        *table = NewTable(
            [prof, num] {
                std::vector<RowMap> rows;
                sim::Profile* p = O().profile(prof);
                // A profile or container that has gone gives an empty table, not an error.
                if (!p) return rows;
                for (const sim::AbContainer& c : p->addressBook)
                    if (c.num == num)
                        for (const sim::AbEntry& e : c.entries) rows.push_back(EntryRow(c, e));
                return rows;
            },
            {PR_ENTRYID, PR_DISPLAY_NAME, PR_INSTANCE_KEY},
            [prof, num](size_t position) -> HRESULT {
                // Gives the container's read error from row readErrorAt onward: with readErrorAt
                // 3, positions 0 to 2 succeed and 3 and later fail. A container with no readError
                // set always succeeds.
                sim::Profile* p = O().profile(prof);
                if (p)
                    for (const sim::AbContainer& c : p->addressBook)
                        if (c.num == num && c.readError && position >= c.readErrorAt) return c.readError;
                return S_OK;
            });
        return S_OK;
    }
    HRESULT GetHierarchyTable(ULONG, LPMAPITABLE* table) override {
        if (!table) return MAPI_E_INVALID_PARAMETER;
        *table = nullptr;
        if (HRESULT hr = enter("GetHierarchyTable")) return hr;
        std::string prof = m_profile;
        // Only the root lists containers, all at depth 1. Any other container gets a valid but
        // empty table, since the hierarchy is flat.
        const bool root = m_num == 0;
        *table = NewTable(
            [prof, root] {
                std::vector<RowMap> rows;
                sim::Profile* p = O().profile(prof);
                if (p && root)
                    for (const sim::AbContainer& c : p->addressBook) rows.push_back(ContainerRow(c));
                return rows;
            },
            {PR_ENTRYID, PR_DISPLAY_NAME, PR_DEPTH, PR_INSTANCE_KEY});
        return S_OK;
    }
    HRESULT OpenEntry(ULONG cb, LPENTRYID id, LPCIID iid, ULONG, ULONG* type, LPUNKNOWN* object) override {
        if (!object) return MAPI_E_INVALID_PARAMETER;
        *object = nullptr;
        if (HRESULT hr = enter("OpenEntry")) return hr;
        // The id is looked up in the whole address book, so it need not belong to this container.
        return OpenAbEntry(m_profile, BytesOf(cb, id), iid, type, object);
    }
    HRESULT SetSearchCriteria(LPSRestriction, LPENTRYLIST, ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT GetSearchCriteria(ULONG, LPSRestriction*, LPENTRYLIST*, ULONG*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT CreateEntry(ULONG, LPENTRYID, ULONG, LPMAPIPROP* entry) override {
        if (entry) *entry = nullptr;
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CopyEntries(LPENTRYLIST, ULONG_PTR, LPMAPIPROGRESS, ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT DeleteEntries(LPENTRYLIST, ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT ResolveNames(LPSPropTagArray tags, ULONG, LPADRLIST list, LPFlagList flags) override {
        if (HRESULT hr = enter("ResolveNames")) return hr;
        // The flag list runs parallel to the address list, one flag for each entry, so their
        // counts must agree before either is indexed.
        if (!list || !flags || flags->cFlags != list->cEntries) return MAPI_E_INVALID_PARAMETER;
        sim::Profile* p = profile();
        const sim::AbContainer* c = container();
        if (!p || !c) return MAPI_E_OBJECT_DELETED;
        for (ULONG i = 0; i < list->cEntries; ++i) {
            // Entries already marked resolved or ambiguous keep their state, which lets a caller
            // pass the same lists to several containers in turn.
            if (flags->ulFlag[i] != MAPI_UNRESOLVED) continue;
            ADRENTRY& e = list->aEntries[i];
            // Searches this container only, and by display name only: the empty address switches
            // address matching off. An entry with no match stays MAPI_UNRESOLVED, and the call
            // still succeeds.
            std::vector<Match> m = FindByName(*p, c, TextOf(e, PR_DISPLAY_NAME), std::string());
            if (m.size() > 1) {
                flags->ulFlag[i] = MAPI_AMBIGUOUS;
            } else if (m.size() == 1) {
                // The entry's earlier values are not kept here, unlike in AddrBook::ResolveName.
                // The flag is set after the refill, so an entry whose refill failed is not marked
                // resolved.
                HRESULT hr = Refill(e, EntryRow(*m[0].container, *m[0].entry), tags, false);
                if (FAILED(hr)) return hr;
                flags->ulFlag[i] = MAPI_RESOLVED;
            }
        }
        return S_OK;
    }

protected:
    std::optional<RowMap> current() override {
        // The root has no record in the address book, so its two properties are made up here.
        if (!m_num) {
            RowMap r;
            r[Id(PR_DISPLAY_NAME)] = sim::Value::Str("");
            r[Id(PR_OBJECT_TYPE)] = sim::Value::Long(MAPI_ABCONT);
            return r;
        }
        const sim::AbContainer* c = container();
        if (!c) return std::nullopt;
        return ContainerRow(*c);
    }
    void* FindInterface(REFIID riid) override {
        if (IsEqualIID(riid, IID_IMAPIProp)) return static_cast<IMAPIProp*>(this);
        if (IsEqualIID(riid, IID_IMAPIContainer)) return static_cast<IMAPIContainer*>(this);
        return AbProp<IABContainer>::FindInterface(riid);
    }

private:
    // 0 stands for the root, so the containers in the address book need non-zero numbers.
    uint64_t m_num;
    // Searches again on each call; the pointer goes into the profile's list and should not be kept
    // between calls.
    const sim::AbContainer* container() const {
        sim::Profile* p = profile();
        if (!p) return nullptr;
        for (const sim::AbContainer& c : p->addressBook)
            if (c.num == m_num) return &c;
        return nullptr;
    }
};

// Turns an entry id into an object; object must not be null, which both callers check first. The
// type pointer is optional. An empty id means the root of the address book.
HRESULT OpenAbEntry(const std::string& profileName, const sim::Bytes& id, LPCIID iid, ULONG* type, LPUNKNOWN* object) {
    *object = nullptr;
    sim::Profile* p = O().profile(profileName);
    if (!p) return MAPI_E_END_OF_SESSION;
    if (id.empty()) {
        if (type) *type = MAPI_ABCONT;
        return HandOut(static_cast<IABContainer*>(new Container(profileName, 0)), iid, object);
    }
    // Tested before the address book is searched, since a one-off id belongs to no container. The
    // text is parsed here once so that a truncated id fails at opening, not at the first GetProps.
    if (IsOneOff(id)) {
        if (!OneOffRow(id)) return MAPI_E_INVALID_ENTRYID;
        if (type) *type = MAPI_MAILUSER;
        return HandOut(static_cast<IMailUser*>(new MailUser(profileName, id)), iid, object);
    }
    sim::Outlook::AbFound f = O().findAb(*p, id);
    // The entry has to be tested before the container: a found entry comes with its container as
    // well, so the opposite order would open the container instead.
    if (f.entry) {
        // An entry's openError affects only opening it; its row still appears in the contents
        // table and can still be matched by name.
        if (f.entry->openError) return f.entry->openError;
        if (type) *type = MAPI_MAILUSER;
        return HandOut(static_cast<IMailUser*>(new MailUser(profileName, id)), iid, object);
    }
    if (f.container) {
        if (type) *type = MAPI_ABCONT;
        return HandOut(static_cast<IABContainer*>(new Container(profileName, f.container->num)), iid, object);
    }
    return MAPI_E_UNKNOWN_ENTRYID;
}

class AddrBook final : public AbProp<IAddrBook> {
public:
    explicit AddrBook(std::string profile) : AbProp(std::move(profile), "IAddrBook") {}

    HRESULT OpenEntry(ULONG cb, LPENTRYID id, LPCIID iid, ULONG, ULONG* type, LPUNKNOWN* object) override {
        if (!object) return MAPI_E_INVALID_PARAMETER;
        *object = nullptr;
        if (HRESULT hr = enter("OpenEntry")) return hr;
        return OpenAbEntry(m_profile, BytesOf(cb, id), iid, type, object);
    }
    HRESULT CompareEntryIDs(ULONG cb1, LPENTRYID id1, ULONG cb2, LPENTRYID id2, ULONG, ULONG* result) override {
        // The comparison is left to sameEntry and needs no profile. It does not pass through
        // enter, so the call is not reported the way OpenEntry is.
        if (!result) return MAPI_E_INVALID_PARAMETER;
        *result = O().sameEntry(BytesOf(cb1, id1), BytesOf(cb2, id2)) ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT Unadvise(ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT CreateOneOff(LPSTR name, LPSTR addressType, LPSTR address, ULONG flags, ULONG* cb,
                         LPENTRYID* id) override {
        if (!cb || !id) return MAPI_E_INVALID_PARAMETER;
        *cb = 0;
        *id = nullptr;
        if (HRESULT hr = enter("CreateOneOff")) return hr;
        sim::Bytes b;
        b.reserve(64);
        // Four zero flag bytes, then the provider id at offset 4 where IsOneOff looks for it, then
        // two zero version bytes.
        b.resize(4, 0);
        b.insert(b.end(), sim::kOneOffProviderId.begin(), sim::kOneOffProviderId.end());
        b.push_back(0);
        b.push_back(0);
        const bool noRich = flags & 0x00010000;
        // Byte 22 carries the no-rich-text bit, and the zero byte after it declares the text to be
        // 8-bit.
        b.push_back(noRich ? 1 : 0);
        b.push_back(0);
        for (LPSTR s : {name, addressType, address}) {
            // A null string is stored as an empty one. The terminator is written regardless, so
            // even three empty strings give 27 bytes and still pass the size test in IsOneOff.
            for (const char* c = s ? s : ""; *c; ++c) b.push_back(static_cast<uint8_t>(*c));
            b.push_back(0);
        }
        return AllocCopy(b, cb, id);
    }
    HRESULT ResolveName(ULONG_PTR, ULONG, LPSTR, LPADRLIST list) override {
        if (HRESULT hr = enter("ResolveName")) return hr;
        if (!list) return MAPI_E_INVALID_PARAMETER;
        sim::Profile* p = profile();
        if (!p) return MAPI_E_END_OF_SESSION;
        HRESULT result = S_OK;
        for (ULONG i = 0; i < list->cEntries; ++i) {
            ADRENTRY& e = list->aEntries[i];
            // An entry that already has an entry id counts as resolved and is left alone.
            if (PpropFindProp(e.rgPropVals, e.cValues, PR_ENTRYID)) continue;
            // Searches all containers, by name first and by address if no name fits.
            std::vector<Match> m = FindByName(*p, nullptr, TextOf(e, PR_DISPLAY_NAME), TextOf(e, PR_EMAIL_ADDRESS));
            if (m.size() > 1) {
                // A failed entry does not end the loop, so the ones after it are still resolved.
                // Ambiguity outranks not found: a list of unknown, duplicated, unknown returns
                // MAPI_E_AMBIGUOUS_RECIP.
                result = MAPI_E_AMBIGUOUS_RECIP;
                continue;
            }
            if (m.empty()) {
                if (result != MAPI_E_AMBIGUOUS_RECIP) result = MAPI_E_NOT_FOUND;
                continue;
            }
            static const ULONG kResolved[] = {PR_ENTRYID,      PR_DISPLAY_NAME_A, PR_ADDRTYPE_A,     PR_EMAIL_ADDRESS_A,
                                              PR_OBJECT_TYPE, PR_DISPLAY_TYPE,   PR_SEND_RICH_INFO};
            // The count must equal the number of tags copied from kResolved, because Refill sees
            // only a plain tag array after the cast.
            SizedSPropTagArray(7, tags) = {7, {kResolved[0], kResolved[1], kResolved[2], kResolved[3], kResolved[4],
                                               kResolved[5], kResolved[6]}};
            // The entry's other values, such as its recipient type, are kept after the seven
            // resolved ones.
            HRESULT hr = Refill(e, EntryRow(*m[0].container, *m[0].entry), reinterpret_cast<LPSPropTagArray>(&tags),
                                true);
            if (FAILED(hr)) return hr;
        }
        return result;
    }
    HRESULT GetPAB(ULONG* cb, LPENTRYID* id) override {
        // There is no personal address book; the outputs are cleared so the caller sees an empty
        // id.
        if (cb) *cb = 0;
        if (id) *id = nullptr;
        return MAPI_E_NOT_FOUND;
    }
    HRESULT GetDefaultDir(ULONG* cb, LPENTRYID* id) override {
        if (!cb || !id) return MAPI_E_INVALID_PARAMETER;
        *cb = 0;
        *id = nullptr;
        sim::Profile* p = profile();
        // The default directory is the first container of the profile, so the order of the address
        // book matters here.
        if (!p || p->addressBook.empty()) return MAPI_E_NOT_FOUND;
        return AllocCopy(O().abEntryId(p->addressBook.front(), nullptr), cb, id);
    }
    HRESULT PrepareRecips(ULONG, LPSPropTagArray tags, LPADRLIST list) override {
        if (HRESULT hr = enter("PrepareRecips")) return hr;
        if (!list) return MAPI_E_INVALID_PARAMETER;
        sim::Profile* p = profile();
        if (!p) return MAPI_E_END_OF_SESSION;
        HRESULT result = S_OK;
        for (ULONG i = 0; i < list->cEntries; ++i) {
            ADRENTRY& e = list->aEntries[i];
            LPSPropValue idv = PpropFindProp(e.rgPropVals, e.cValues, PR_ENTRYID);
            // An entry without an id is unresolved and passes through unchanged; it does not make
            // the call fail.
            if (!idv) continue;
            // Copied out because Refill frees the array that holds these bytes.
            sim::Bytes id(idv->Value.bin.lpb, idv->Value.bin.lpb + idv->Value.bin.cb);
            std::optional<RowMap> row;
            // A one-off recipient is filled from its own id; any other must still exist in the
            // address book.
            if (IsOneOff(id)) {
                row = OneOffRow(id);
            } else {
                sim::Outlook::AbFound f = O().findAb(*p, id);
                if (f.entry) row = EntryRow(*f.container, *f.entry);
            }
            if (!row) {
                // The entry keeps its old values and the loop goes on, so the remaining recipients
                // are prepared even though the call returns an error.
                result = MAPI_E_NOT_FOUND;
                continue;
            }
            // The tags asked for come first, in the caller's order, followed by the entry's other
            // values.
            HRESULT hr = Refill(e, *row, tags, true);
            if (FAILED(hr)) return hr;
        }
        return result;
    }

protected:
    std::optional<RowMap> current() override {
        RowMap r;
        // The address book itself has just this one property to offer through GetProps.
        r[Id(PR_OBJECT_TYPE)] = sim::Value::Long(MAPI_ADDRBOOK);
        return r;
    }
    void* FindInterface(REFIID riid) override {
        if (IsEqualIID(riid, IID_IMAPIProp)) return static_cast<IMAPIProp*>(this);
        return AbProp<IAddrBook>::FindInterface(riid);
    }
};

}  // namespace

// The profile name is not checked here; a wrong one shows only when a method looks the profile up.
LPADRBOOK NewAddressBook(const std::string& profile) { return new AddrBook(profile); }

}  // namespace mapi_impl
