// Items: a folder's items, with Add, Find and FindNext, Restrict and Sort.
#include <strings.h>

#include "platform/mapi/mapicode.h"
#include "platform/outlookom/OlFilter.h"
#include "platform/outlookom/OlObjects.h"

namespace olom {

namespace {

// Presents the items of one folder as a live collection that can be filtered, sorted, searched and
// walked. Nothing is cached: each access lists the folder again, applies every filter, sorts if
// asked and then picks by position. Restrict returns a new collection with one more filter,
// whereas Sort changes the collection it is called on. Find stores a parsed filter and a position
// from which FindNext goes on, apart from the cursor that GetFirst, GetNext, GetLast and
// GetPrevious share.
sim::FieldKind KindOfUserType(int32_t type) {
    switch (type) {
    case 5: return sim::FieldKind::Date;
    case 6: return sim::FieldKind::Bool;
    case 7:
    case 12: return sim::FieldKind::Long;
    case 11: return sim::FieldKind::Keywords;
    default: return sim::FieldKind::Text;
    }
}

// What a filter sees of a stored item.
std::optional<FilterField> ItemField(const sim::Item& item, const std::string& name) {
    const sim::ItemKind kind = sim::KindOfClass(item.messageClass());
    // Built-in fields come before user properties, so a user property with the name of a built-in
    // field is not reached. The lookup takes the running version into account.
    if (const sim::FieldDef* f = sim::FindField(kind, name, O().version)) {
        // A computed field has no stored value to read; it is worked out from the item and
        // compared as text.
        if (f->kind == sim::FieldKind::Computed)
            return FilterField{sim::FieldKind::Text, sim::Value::Str(sim::ComputeField(*f, item))};
        FilterField r{f->kind, std::nullopt};
        // A value whose type differs from the declared one is treated as absent, so a filter or
        // sort never reads it as the wrong type.
        if (const sim::Value* v = item.get(f->key); v && v->type == f->ptype) r.value = *v;
        return r;
    }
    for (const sim::UserPropDef& u : item.userProps)
        if (strcasecmp(u.name.c_str(), name.c_str()) == 0) {
            FilterField r{KindOfUserType(u.type), std::nullopt};
            if (const sim::Value* v = item.get(sim::keys::UserField(u.name))) r.value = *v;
            return r;
        }
    // An unknown name gives nullopt, which differs from a known field without a value: that one is
    // returned with its kind and an empty value.
    return std::nullopt;
}

// Makes the parser's reason part of the error the client sees. The dereference below relies on
// Raise not returning.
FilterNode ParseOrRaise(const CString& text) {
    std::string why;
    std::optional<FilterNode> f = ParseFilter(text.str(), &why);
    if (!f) Raise(E_INVALIDARG, ("Cannot parse condition: " + why + ".").c_str());
    return *f;
}

struct SortKey {
    std::string field;
    bool descending = false;
};

class ItemsObject final : public OlObject {
public:
    // Restrict passes on its filters and sort order through here; the cursor, the search and
    // IncludeRecurrences start afresh.
    ItemsObject(sim::Bytes store, uint64_t folder, std::vector<FilterNode> filters, std::optional<SortKey> sort)
        : OlObject(kTypeItems, "Items"), m_store(std::move(store)), m_folder(folder), m_filters(std::move(filters)),
          m_sort(std::move(sort)) {}

protected:
    std::span<const DispMember> Members() const override {
        static const DispMember m[] = {
            {"Application", oldisp::Application},
            {"Class", oldisp::Class},
            {"Session", oldisp::Session},
            {"Parent", oldisp::Parent},
            {"Count", oldisp::Count},
            {"Item", oldisp::Item},
            {"Add", oldisp::Add},
            {"Find", oldisp::Find},
            {"FindNext", oldisp::FindNext},
            {"Restrict", oldisp::Restrict},
            {"Sort", oldisp::Sort},
            {"GetFirst", oldisp::GetFirst},
            {"GetNext", oldisp::GetNext},
            {"GetLast", oldisp::GetLast},
            {"GetPrevious", oldisp::GetPrevious},
            {"Remove", oldisp::Remove},
            {"IncludeRecurrences", oldisp::IncludeRecurrences},
        };
        return m;
    }
    DISPID DefaultMember() const override { return oldisp::Item; }

    HRESULT Member(DISPID id, DispatchArgs& args, VARIANT& result) override {
        sim::Folder& folder = FolderOf(m_store, m_folder);
        auto give = [&](IDispatch* d) {
            SetResult(result, d);
            if (d) d->Release();
            return S_OK;
        };
        // A position past the end gives null, which ends a GetFirst and GetNext loop without an
        // error. The item is reported as opened before its object is made.
        auto itemAt = [&](const std::vector<uint64_t>& list, size_t i) -> IDispatch* {
            if (i >= list.size()) return nullptr;
            if (const sim::Item* it = StoreOf(m_store).item(list[i])) O().opened(*it);
            return NewItem(std::make_shared<sim::ItemEdit>(m_store, list[i]));
        };
        switch (id) {
        case oldisp::Application: return give(NewApplication());
        case oldisp::Session: return give(NewNameSpace());
        case oldisp::Class: SetResult(result, static_cast<LONG>(kClassItems)); return S_OK;
        case oldisp::Parent: return give(NewFolder(m_store, m_folder));
        case oldisp::IncludeRecurrences:
            if (!args.IsPut()) SetResult(result, m_includeRecurrences);
            else m_includeRecurrences = args.Bool(DispatchArgs::kValue);
            return S_OK;
        // Counting runs all filters, and the sort if one is set. A client loop over Count and
        // Item(i) repeats that work at every step.
        case oldisp::Count: SetResult(result, static_cast<LONG>(current(folder).size())); return S_OK;
        case oldisp::Item: {
            args.Require(1);
            const std::vector<uint64_t> list = current(folder);
            const LONG i = args.Long(0);
            // Positions count from 1; testing i < 1 first keeps a negative number from becoming a
            // large size_t.
            if (i < 1 || static_cast<size_t>(i) > list.size()) Raise(DISP_E_BADINDEX, "Array index out of bounds.");
            return give(itemAt(list, static_cast<size_t>(i - 1)));
        }
        case oldisp::GetFirst: m_cursor = 0; return give(itemAt(current(folder), 0));
        // The cursor is a position, not an item. If the item at 0 is deleted after GetFirst, the
        // next one slides down to 0 and GetNext reads position 1, passing over it.
        case oldisp::GetNext: return give(itemAt(current(folder), ++m_cursor));
        case oldisp::GetLast: {
            const std::vector<uint64_t> list = current(folder);
            m_cursor = list.empty() ? 0 : list.size() - 1;
            return give(itemAt(list, m_cursor));
        }
        case oldisp::GetPrevious: return give(m_cursor ? itemAt(current(folder), --m_cursor) : nullptr);
        case oldisp::Add: {
            args.Require(0, 1);
            std::string cls = folder.defaultMessageClass();
            // The argument is either the text of a message class or a numeric item type; without
            // it the folder's default class applies.
            if (args.Has(0)) {
                VARIANT t = args.At(0);
                if (t.vt == VT_BSTR) {
                    cls = args.String(0).str();
                    if (cls.empty()) Raise(E_INVALIDARG, "The form class is not valid.");
                } else {
                    const char* c = ClassOfItemTypeForItems(args.Long(0));
                    if (!c) Raise(E_INVALIDARG, "The item type is not valid.");
                    cls = c;
                }
            }
            return give(NewItem(std::make_shared<sim::ItemEdit>(sim::ItemEdit::NewItem(m_store, m_folder, cls))));
        }
        case oldisp::Find: {
            args.Require(1);
            // A filter that does not parse raises before anything is assigned, so an earlier
            // search can still be continued with FindNext.
            m_find = ParseOrRaise(args.String(0));
            m_findPos = 0;
            return give(findFrom(folder));
        }
        case oldisp::FindNext:
            if (!m_find) return give(nullptr);
            return give(findFrom(folder));
        case oldisp::Restrict: {
            args.Require(1);
            // Works on a copy, so this collection keeps its own filters. An item must pass all of
            // them, which makes nested Restrict calls act like And.
            std::vector<FilterNode> filters = m_filters;
            filters.push_back(ParseOrRaise(args.String(0)));
            return give(new ItemsObject(m_store, m_folder, std::move(filters), m_sort));
        }
        case oldisp::Sort: {
            args.Require(1, 2);
            SortKey key{args.String(0).str(), args.Bool(1, false)};
            // Accepts the name with or without brackets: "[Subject]" becomes "Subject". A bare
            // "[]" is too short and stays as it is.
            if (key.field.size() > 2 && key.field.front() == '[' && key.field.back() == ']')
                key.field = key.field.substr(1, key.field.size() - 2);
            m_sort = key;
            return S_OK;
        }
        case oldisp::Remove: {
            args.Require(1);
            const std::vector<uint64_t> list = current(folder);
            const LONG i = args.Long(0);
            if (i < 1 || static_cast<size_t>(i) > list.size()) Raise(DISP_E_BADINDEX, "Array index out of bounds.");
            if (folder.readOnly) Raise(E_ACCESSDENIED, "You do not have permission to delete this item.");
            sim::Store& st = StoreOf(m_store);
            // Calls deleteItem directly, whereas Delete on the item itself first tries to move it
            // to Deleted Items.
            if (sim::Item* it = st.item(list[static_cast<size_t>(i - 1)])) O().deleteItem(st, *it);
            return S_OK;
        }
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    sim::Bytes m_store;
    uint64_t m_folder;
    std::vector<FilterNode> m_filters;
    std::optional<SortKey> m_sort;
    std::optional<FilterNode> m_find;
    size_t m_findPos = 0;
    size_t m_cursor = 0;
    bool m_includeRecurrences = false;

    static bool Passes(const sim::Item& item, const FilterNode& f) {
        return MatchFilter(f, [&](const std::string& name) { return ItemField(item, name); });
    }

    // The items this collection holds now, in its order.
    std::vector<uint64_t> current(const sim::Folder& folder) const {
        std::vector<const sim::Item*> items;
        for (const auto& it : folder.items) {
            bool ok = true;
            // Once one filter fails, the remaining ones are not evaluated for that item.
            for (const FilterNode& f : m_filters) ok = ok && Passes(*it, f);
            if (ok) items.push_back(it.get());
        }
        if (m_sort) {
            auto key = [&](const sim::Item* i) {
                std::optional<FilterField> f = ItemField(*i, m_sort->field);
                // Items without a value get an empty key, so they come first in ascending order
                // and last in descending order.
                if (!f || !f->value) return std::string();
                if (f->kind == sim::FieldKind::Long || f->kind == sim::FieldKind::Bool ||
                    f->kind == sim::FieldKind::Date) {
                    char buf[32];
                    // Makes text order equal numeric order. Adding 2^62 lifts negative values
                    // above zero and the padding gives all keys 20 digits: -1 becomes
                    // 04611686018427387903 and 0 becomes 04611686018427387904. This holds for
                    // values from -2^62 up to just below 2^62.
                    snprintf(buf, sizeof buf, "%020lld", static_cast<long long>(f->value->i + (1LL << 62)));
                    return std::string(buf);
                }
                return sim::TextOfValue(*f->value, f->kind);
            };
            // Items with equal keys keep their folder order in both directions, because the
            // descending case uses a strict comparison too instead of reversing the result.
            std::stable_sort(items.begin(), items.end(), [&](const sim::Item* a, const sim::Item* b) {
                const int c = strcasecmp(key(a).c_str(), key(b).c_str());
                return m_sort->descending ? c > 0 : c < 0;
            });
        }
        std::vector<uint64_t> nums;
        for (const sim::Item* i : items) nums.push_back(i->num);
        return nums;
    }

    // Needs m_find to be set. The position is moved past a match before returning: with matches at
    // 1 and 3, Find returns 1 and leaves 2, and FindNext then returns 3 and leaves 4. After the
    // last match the position stays at the end of the list.
    IDispatch* findFrom(const sim::Folder& folder) {
        const std::vector<uint64_t> list = current(folder);
        sim::Store& st = StoreOf(m_store);
        for (; m_findPos < list.size(); ++m_findPos) {
            const sim::Item* it = st.item(list[m_findPos]);
            if (it && Passes(*it, *m_find)) {
                const uint64_t num = list[m_findPos++];
                O().opened(*it);
                return NewItem(std::make_shared<sim::ItemEdit>(m_store, num));
            }
        }
        return nullptr;
    }
};

}  // namespace

IDispatch* NewItems(const sim::Bytes& storeUid, uint64_t folderNum) {
    return new ItemsObject(storeUid, folderNum, {}, std::nullopt);
}

}  // namespace olom
