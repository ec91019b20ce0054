// Inside the MAPI layer: value conversions, restrictions, tables and the object classes.
#pragma once
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/mapi/mapix.h"
#include "platform/sim/Outlook.h"
#include "platform/sim/OutlookEdit.h"

namespace mapi_impl {

// One row or one object's properties, by property id (named properties by their id in the
// store); each value keeps its own type. Kept as one vector sorted by id: a row holds a few
// values, and a table holds thousands of rows.
class RowMap {
public:
    using value_type = std::pair<uint16_t, sim::Value>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    iterator begin() { return m_values.begin(); }
    iterator end() { return m_values.end(); }
    const_iterator begin() const { return m_values.begin(); }
    const_iterator end() const { return m_values.end(); }
    size_t size() const { return m_values.size(); }
    bool empty() const { return m_values.empty(); }
    void reserve(size_t n) { m_values.reserve(n); }

    iterator find(uint16_t id) { return Find(m_values.begin(), m_values.end(), id); }
    const_iterator find(uint16_t id) const { return Find(m_values.cbegin(), m_values.cend(), id); }
    // The value of id, or null.
    const sim::Value* get(uint16_t id) const {
        auto it = find(id);
        return it == end() ? nullptr : &it->second;
    }
    size_t count(uint16_t id) const { return find(id) != end() ? 1 : 0; }
    sim::Value& operator[](uint16_t id) {
        auto it = LowerBound(m_values.begin(), m_values.end(), id);
        if (it == end() || it->first != id) it = m_values.emplace(it, id, sim::Value());
        return it->second;
    }

    // Building a row whose ids the caller knows to be new: append each, then sort once.
    void append(uint16_t id, sim::Value&& v) { m_values.emplace_back(id, std::move(v)); }
    bool holdsUnsorted(uint16_t id) const {
        return std::any_of(m_values.begin(), m_values.end(), [id](const value_type& v) { return v.first == id; });
    }
    void sortById() {
        // A handful of values, mostly in order already.
        for (size_t i = 1; i < m_values.size(); ++i) {
            if (m_values[i - 1].first < m_values[i].first) continue;
            size_t j = i;
            value_type v = std::move(m_values[i]);
            for (; j > 0 && v.first < m_values[j - 1].first; --j) m_values[j] = std::move(m_values[j - 1]);
            m_values[j] = std::move(v);
        }
    }

private:
    template <class It>
    static It LowerBound(It first, It last, uint16_t id) {
        // Rows are mostly built in id order: the end is the common place.
        if (first == last || (last - 1)->first < id) return last;
        return std::lower_bound(first, last, id, [](const value_type& v, uint16_t k) { return v.first < k; });
    }
    template <class It>
    static It Find(It first, It last, uint16_t id) {
        It it = LowerBound(first, last, id);
        return it != last && it->first == id ? it : last;
    }
    std::vector<value_type> m_values;
};

// The allocator's room: MAPIAllocateBuffer with room bytes kept in the same memory for the
// blocks that MAPIAllocateMore later chains to it (a block that does not fit gets its own);
// MoreRoom(size) is what one such block takes of it. Freed together, as ever.
SCODE AllocateBufferWithRoom(ULONG size, size_t room, LPVOID* buffer);
size_t MoreRoom(size_t size);

sim::Outlook& O();
// The platform call of an operation: recorded, and a fault's code when one is injected.
HRESULT Call(const char* operation);

// A value from MAPI into the store's form (wide text becomes ANSI). MAPI_E_INVALID_TYPE
// for a type the store does not keep.
HRESULT ToSim(const SPropValue& v, sim::Value* out);
// Fills dst for the requested tag from v (null: missing); data is chained to parent.
// A missing value or one whose type cannot be given as asked becomes PT_ERROR.
// Returns false when a PT_ERROR value was written.
bool FromSim(ULONG tag, const sim::Value* v, SPropValue* dst, void* parent);
void ErrorValue(ULONG tag, SCODE error, SPropValue* dst);
// The room that FromSim's data for v given as tag takes (see AllocateBufferWithRoom); 0
// for the kinds of value that get blocks of their own.
size_t DataRoom(ULONG tag, const sim::Value* v);
// Allocates the values of tags, with room for their data, and fills each from
// lookup(tag), a const sim::Value* (null: missing); the warning when any is missing.
template <class Lookup>
HRESULT BuildValuesWith(const std::vector<ULONG>& tags, const Lookup& lookup, ULONG* count, LPSPropValue* values) {
    if (!count || !values) return MAPI_E_INVALID_PARAMETER;
    *count = 0;
    *values = nullptr;
    size_t room = 0;
    for (ULONG tag : tags) room += DataRoom(tag, lookup(tag));
    void* buf = nullptr;
    SCODE sc = AllocateBufferWithRoom(static_cast<ULONG>(std::max<size_t>(1, tags.size()) * sizeof(SPropValue)),
                                      room, &buf);
    if (FAILED(sc)) return sc;
    auto* out = static_cast<LPSPropValue>(buf);
    bool missing = false;
    for (size_t i = 0; i < tags.size(); ++i)
        if (!FromSim(tags[i], lookup(tags[i]), &out[i], buf)) missing = true;
    *count = static_cast<ULONG>(tags.size());
    *values = out;
    return missing ? MAPI_W_ERRORS_RETURNED : S_OK;
}
// Allocates count values and fills them from a lookup; the warning when any is missing.
HRESULT BuildValues(const std::vector<ULONG>& tags, const std::function<std::optional<sim::Value>(ULONG)>& lookup,
                    ULONG* count, LPSPropValue* values);
// The same from values that the caller holds (null: missing).
HRESULT BuildValuesFrom(const std::vector<ULONG>& tags, const std::function<const sim::Value*(ULONG)>& lookup,
                        ULONG* count, LPSPropValue* values);
std::vector<ULONG> TagsOf(LPSPropTagArray tags);

// Restrictions, deep-copied so that a table can keep one.
struct Restriction {
    ULONG rt = 0;
    ULONG relop = 0;
    ULONG tag = 0;
    ULONG tag2 = 0;
    ULONG mask = 0;
    ULONG fuzzy = 0;
    std::optional<sim::Value> value;
    std::vector<Restriction> sub;
};
HRESULT CopyRestriction(const SRestriction* in, Restriction* out);
bool Matches(const Restriction& r, const RowMap& row);

// A table over rows taken when the first row is read (or counted).
using RowSource = std::function<std::vector<RowMap>()>;
LPMAPITABLE NewTable(RowSource source, std::vector<ULONG> defaultColumns);
// The same, with a check asked before each read of rows at the cursor's position: a
// non-zero result is the code the read fails with.
using ReadCheck = std::function<HRESULT(size_t position)>;
LPMAPITABLE NewTable(RowSource source, std::vector<ULONG> defaultColumns, ReadCheck readCheck);
// A table whose rows need hold only the properties asked for (sorted ids: the columns and
// those that the restriction and the sort order name). When a later call names one the
// rows do not hold, they are taken again, as a dynamic table would show them.
using SelectiveRowSource = std::function<std::vector<RowMap>(const std::vector<uint16_t>& wanted)>;
LPMAPITABLE NewSelectiveTable(SelectiveRowSource source, std::vector<ULONG> defaultColumns);

// Named properties of a store.
std::optional<sim::PropKey> KeyOfId(const sim::Store& store, uint16_t id);
// The key a property id stands for in the store: a tag, or the named property.
std::optional<sim::PropKey> KeyOfTag(const sim::Store& store, ULONG tag);
// An item's properties by id in its store, with the computed ones.
// wanted (sorted ids): only these; null: every one.
RowMap ItemRow(sim::Store& store, const sim::Folder& folder, const sim::Item& item, bool forTable,
               const std::vector<uint16_t>* wanted = nullptr);
RowMap FolderRow(sim::Store& store, const sim::Folder& folder);
RowMap StoreRow(sim::Store& store);

HRESULT GetIDsFromNamesIn(const sim::Store& store, ULONG count, LPMAPINAMEID* names, ULONG flags,
                          LPSPropTagArray* tags);
HRESULT GetNamesFromIDsIn(const sim::Store& store, LPSPropTagArray* tags, ULONG* count, LPMAPINAMEID** names);
HRESULT MakeError(const std::string& text, LPMAPIERROR* error);

// Objects.
LPMDB NewStoreObject(const sim::Bytes& storeUid);
IMAPIFolder* NewFolderObject(const sim::Bytes& storeUid, uint64_t folderNum);
IMessage* NewMessageObject(sim::ItemEdit edit);
// Opens a folder or message of a store by entry id (store: the store's own objects).
HRESULT OpenInStore(const sim::Bytes& storeUid, ULONG cb, LPENTRYID id, LPCIID iid, ULONG* type, LPUNKNOWN* object);
HRESULT HandOut(IUnknown* object, LPCIID iid, LPUNKNOWN* out);

sim::Bytes BytesOf(ULONG cb, LPENTRYID id);
SCODE AllocCopy(const sim::Bytes& b, ULONG* cb, LPENTRYID* out);

// The address book of a profile.
LPADRBOOK NewAddressBook(const std::string& profile);

}  // namespace mapi_impl
