// Inside the MAPI layer: value conversions, restrictions, tables and the object classes.
#pragma once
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
// store); each value keeps its own type.
using RowMap = std::map<uint16_t, sim::Value>;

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
