// UserProperties and UserProperty over an item's unsaved changes (the item's Save writes
// them). Find with Custom false finds the item's built-in properties instead.
#include <cmath>
#include <strings.h>

#include "platform/com/safearray.h"
#include "platform/mapi/mapicode.h"
#include "platform/outlookom/OlObjects.h"

namespace olom {

namespace {

// The types that Add accepts. Types 1, 18 and 19 have no case of their own in get and put below
// and are kept as text, so a number added here without a case there is handled as text too.
bool ValidType(LONG t) {
    switch (t) {
    case 1:
    case 3:
    case 5:
    case 6:
    case 7:
    case 11:
    case 12:
    case 14:
    case 18:
    case 19: return true;
    default: return false;
    }
}

// Gives a built-in property one of the numbers ValidType knows, so that a caller reads Type the
// same way for both sorts of property. A Long field reports 3 and a Keywords field 11; a kind
// without a case here reports 1.
LONG TypeOfField(const sim::FieldDef& f) {
    switch (f.kind) {
    case sim::FieldKind::Long: return 3;
    case sim::FieldKind::Bool: return 6;
    case sim::FieldKind::Date: return 5;
    case sim::FieldKind::Keywords: return 11;
    default: return 1;
    }
}

// First definition whose name matches without regard to case, or null. The pointer goes into the
// caller's vector, so adding to that vector or erasing from it can leave it dangling.
const sim::UserPropDef* FindUser(const std::vector<sim::UserPropDef>& list, const std::string& name) {
    for (const sim::UserPropDef& u : list)
        if (strcasecmp(u.name.c_str(), name.c_str()) == 0) return &u;
    return nullptr;
}

void RemoveUser(sim::ItemEdit& e, const std::string& name) {
    auto& list = e.editUserProps();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (strcasecmp(it->name.c_str(), name.c_str()) == 0) {
            // The value goes first: its key is built from the name inside the definition, which
            // the next line destroys.
            e.erase(sim::keys::UserField(it->name));
            list.erase(it);
            // The erase invalidates the iterator, and name itself may be the text of the erased
            // entry (Delete passes def->name), so nothing may be read after it.
            return;
        }
}

// One property of an item, in one of two modes. With a schema field it reads and writes that
// built-in field; with null it stands for a user property and looks its definition up by name on
// each call. Holding the name instead of a pointer lets the object outlive changes to the list and
// notice that its property is gone.
class UserPropertyObject final : public OlObject {
public:
    UserPropertyObject(std::shared_ptr<sim::ItemEdit> edit, std::string name, const sim::FieldDef* builtin)
        : OlObject(kTypeUserProperty, "UserProperty"), m_edit(std::move(edit)), m_name(std::move(name)),
          m_builtin(builtin) {}

protected:
    // The table is static because the returned span only points at it. A name listed here also
    // needs a case in Member, which otherwise answers DISP_E_MEMBERNOTFOUND.
    std::span<const DispMember> Members() const override {
        static const DispMember m[] = {
            {"Application", oldisp::Application}, {"Class", oldisp::Class},
            {"Session", oldisp::Session},         {"Parent", oldisp::Parent},
            {"Name", oldisp::UserPropertyName},   {"Type", oldisp::UserPropertyType},
            {"Value", oldisp::Value},             {"Delete", oldisp::Delete},
            {"Formula", oldisp::Formula},
        };
        return m;
    }

    HRESULT Member(DISPID id, DispatchArgs& args, VARIANT& result) override {
        // Looked up once for the call and handed on to the alive check, the definition list and
        // the reads.
        const sim::Item* stored = m_edit->stored();
        if (!m_edit->alive(stored)) Raise(MAPI_E_OBJECT_DELETED, "The item has been moved or deleted.");
        const sim::UserPropDef* def = m_builtin ? nullptr : FindUser(m_edit->userProps(stored), m_name);
        // Class is let through because its answer needs no definition. The user-property cases
        // below may therefore use def without testing it, as long as they look at m_builtin first.
        if (!m_builtin && !def && id != oldisp::Class) Raise(MAPI_E_NOT_FOUND, "The property has been deleted.");
        // The object arrives with one reference; releasing it after the result is set leaves the
        // result as the holder.
        auto give = [&](IDispatch* d) {
            SetResult(result, d);
            d->Release();
            return S_OK;
        };
        switch (id) {
        case oldisp::Application: return give(NewApplication());
        case oldisp::Session: return give(NewNameSpace());
        case oldisp::Parent: return give(NewItem(m_edit));
        case oldisp::Class: SetResult(result, static_cast<LONG>(kClassUserProperty)); return S_OK;
        // The name comes from the schema or the definition, not from m_name, so the caller sees
        // the spelling in force there even if the lookup matched in another case.
        case oldisp::UserPropertyName: SetResult(result, CString(m_builtin ? m_builtin->name : def->name)); return S_OK;
        case oldisp::UserPropertyType: SetResult(result, m_builtin ? TypeOfField(*m_builtin) : def->type); return S_OK;
        case oldisp::Formula: SetResult(result, ""); return S_OK;
        case oldisp::Delete:
            if (m_builtin) Raise(E_FAIL, "A built-in property cannot be deleted.");
            // Takes effect in the unsaved changes at once. Later calls on this object raise
            // MAPI_E_NOT_FOUND, except Class.
            RemoveUser(*m_edit, def->name);
            return S_OK;
        case oldisp::Value:
            if (m_builtin) {
                if (args.IsPut()) FieldFromArgs(*m_builtin, *m_edit, args);
                else FieldToVariant(*m_builtin, *m_edit, stored, result);
                return S_OK;
            }
            if (args.IsPut()) put(*def, args);
            else get(*def, stored, result);
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    // Shared with the objects handed out by Parent and with the collection this came from, so they
    // all see the same unsaved changes.
    std::shared_ptr<sim::ItemEdit> m_edit;
    std::string m_name;
    // Null for a user property. Points at the schema entry and is not owned.
    const sim::FieldDef* m_builtin;

    // Reads by the type in the definition. A property that has been added but not yet given a
    // value has no entry, and each type then has its own blank: 0, false, kNoDate, an empty array
    // or empty text.
    void get(const sim::UserPropDef& def, const sim::Item* stored, VARIANT& result) {
        const sim::Value* v = m_edit->get(sim::keys::UserField(def.name), stored);
        switch (def.type) {
        case 3: SetResult(result, v ? v->d : 0.0); return;
        // Stored as a file time and given out as a local DATE. The blank, kNoDate, is also what
        // put takes as a request to remove the value.
        case 5: SetResultDate(result, v ? sim::LocalDateFromFileTime(v->i) : sim::kNoDate); return;
        case 6: SetResult(result, v ? v->i != 0 : false); return;
        case 7:
        case 12: SetResult(result, static_cast<LONG>(v ? v->i : 0)); return;
        case 14:
            // The result is filled by hand here, so its old content must be cleared before vt is
            // overwritten. A currency is an integer scaled by 10,000: 12.5 is held as 125000.
            VariantClear(&result);
            result.vt = VT_CY;
            result.cyVal.int64 = v ? v->i : 0;
            return;
        case 11: {
            // With no value this yields an array of zero elements, so a caller can loop over the
            // bounds without a special case.
            const std::vector<std::string> words = v ? v->mvs : std::vector<std::string>();
            SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(words.size()));
            for (LONG i = 0; a && i < static_cast<LONG>(words.size()); ++i) {
                BSTR b = CString(words[static_cast<size_t>(i)]).AllocSysString();
                SafeArrayPutElement(a, &i, b);
                // SafeArrayPutElement stores its own copy of the string, so this one must be freed
                // on each round.
                SysFreeString(b);
            }
            VariantClear(&result);
            result.vt = VT_ARRAY | VT_BSTR;
            result.parray = a;
            return;
        }
        default: SetResultText(result, v ? std::string_view(v->s) : std::string_view()); return;
        }
    }

    // Converts the argument to the property's type before storing it. The definition list is left
    // alone, so the type stays as Add set it.
    void put(const sim::UserPropDef& def, DispatchArgs& args) {
        const UINT at = DispatchArgs::kValue;
        const sim::PropKey key = sim::keys::UserField(def.name);
        switch (def.type) {
        case 3: m_edit->set(key, sim::Value::Double(args.Double(at))); return;
        case 5: {
            const DATE d = args.Date(at);
            // NaN needs its own test because it compares false with everything. Erasing the entry
            // makes a later read give kNoDate.
            if (d >= sim::kNoDate || std::isnan(d)) m_edit->erase(key);
            else m_edit->set(key, sim::Value::Time(sim::FileTimeFromLocalDate(d)));
            return;
        }
        case 6: m_edit->set(key, sim::Value::Bool(args.Bool(at))); return;
        case 7:
        case 12: m_edit->set(key, sim::Value::Long(args.Long(at))); return;
        case 14: {
            VARIANT cy = args.As(at, VT_CY);
            m_edit->set(key, sim::Value::Currency(cy.cyVal.int64));
            VariantClear(&cy);
            return;
        }
        case 11: {
            // A field description made up on the spot, so that the schema's own parser for
            // keywords turns the text into words. Put takes one text, while get returns an array
            // of strings.
            sim::FieldDef words{"", key, sim::kPtMvString8, sim::FieldKind::Keywords, 0};
            std::optional<sim::Value> v = sim::ValueOfText(args.String(at).str(), words);
            // Text that yields no words removes the value instead of storing an empty list.
            if (!v || v->mvs.empty()) m_edit->erase(key);
            else m_edit->set(key, *v);
            return;
        }
        default: m_edit->set(key, sim::Value::Str(args.String(at).str())); return;
        }
    }
};

// The collection of an item's user properties. It keeps no list of its own: each call reads the
// current one from the shared edit, so Count and the indexes follow every Add, Remove and Delete
// at once.
class UserPropertiesObject final : public OlObject {
public:
    explicit UserPropertiesObject(std::shared_ptr<sim::ItemEdit> edit)
        : OlObject(kTypeUserProperties, "UserProperties"), m_edit(std::move(edit)) {}

protected:
    std::span<const DispMember> Members() const override {
        static const DispMember m[] = {
            {"Application", oldisp::Application}, {"Class", oldisp::Class}, {"Session", oldisp::Session},
            {"Parent", oldisp::Parent},           {"Count", oldisp::Count}, {"Item", oldisp::Item},
            {"Add", oldisp::Add},                 {"Find", oldisp::Find},   {"Remove", oldisp::Remove},
        };
        return m;
    }
    DISPID DefaultMember() const override { return oldisp::Item; }

    HRESULT Member(DISPID id, DispatchArgs& args, VARIANT& result) override {
        const sim::Item* stored = m_edit->stored();
        if (!m_edit->alive(stored)) Raise(MAPI_E_OBJECT_DELETED, "The item has been moved or deleted.");
        // Unlike the helper of the single property, this one accepts null: Find reports a missing
        // name as a successful call with no object, where Item raises.
        auto give = [&](IDispatch* d) {
            SetResult(result, d);
            if (d) d->Release();
            return S_OK;
        };
        const auto& list = m_edit->userProps(stored);
        switch (id) {
        case oldisp::Application: return give(NewApplication());
        case oldisp::Session: return give(NewNameSpace());
        case oldisp::Parent: return give(NewItem(m_edit));
        case oldisp::Class: SetResult(result, static_cast<LONG>(kClassUserProperties)); return S_OK;
        case oldisp::Count: SetResult(result, static_cast<LONG>(list.size())); return S_OK;
        case oldisp::Item: {
            args.Require(1);
            // Text is taken as a name and anything else as a position, so the text "3" looks for a
            // property called 3 and not for the third one.
            if (args.At(0).vt == VT_BSTR) {
                const sim::UserPropDef* u = FindUser(list, args.String(0).str());
                if (!u) Raise(MAPI_E_NOT_FOUND, "The property could not be found.");
                return give(new UserPropertyObject(m_edit, u->name, nullptr));
            }
            const LONG i = args.Long(0);
            // Positions run from 1. With three properties, 3 gives list[2], while 0 and 4 raise.
            if (i < 1 || static_cast<size_t>(i) > list.size()) Raise(DISP_E_BADINDEX, "Array index out of bounds.");
            return give(new UserPropertyObject(m_edit, list[static_cast<size_t>(i - 1)].name, nullptr));
        }
        case oldisp::Find: {
            args.Require(1, 2);
            // Held in a local because name below may refer to the text inside it.
            const CString nameText = args.String(0);
            const std::string& name = nameText.str();
            const bool custom = args.Bool(1, true);
            if (custom) {
                const sim::UserPropDef* u = FindUser(list, name);
                return give(u ? new UserPropertyObject(m_edit, u->name, nullptr) : nullptr);
            }
            // Which built-in names exist depends on the item's message class and on the Outlook
            // version. The class is read through the edit, so an unsaved change of class counts.
            const sim::Value* cls = m_edit->get(sim::keys::MessageClass());
            const sim::FieldDef* f =
                sim::FindField(sim::KindOfClass(cls ? cls->s : std::string()), name, O().version);
            return give(f ? new UserPropertyObject(m_edit, f->name, f) : nullptr);
        }
        case oldisp::Add: {
            args.Require(2, 4);
            const std::string name = args.String(0).str();
            const LONG type = args.Long(1);
            if (name.empty() || !ValidType(type)) Raise(E_INVALIDARG, "The property name or type is not valid.");
            // An existing name in any case is reused if the type agrees. With "Color" of type 1
            // present, adding "COLOR" as 1 returns Color, and adding it as 3 raises. This keeps
            // names unique for FindUser.
            if (const sim::UserPropDef* u = FindUser(list, name)) {
                if (u->type != type) Raise(E_INVALIDARG, "A property with this name and another type exists.");
                return give(new UserPropertyObject(m_edit, u->name, nullptr));
            }
            // Only the definition is added; the value stays absent until a put. The push can move
            // the vector, so nothing found in list may be used after it.
            m_edit->editUserProps().push_back({name, type});
            return give(new UserPropertyObject(m_edit, name, nullptr));
        }
        case oldisp::Remove: {
            args.Require(1);
            const LONG i = args.Long(0);
            if (i < 1 || static_cast<size_t>(i) > list.size()) Raise(DISP_E_BADINDEX, "Array index out of bounds.");
            // Later properties move down by one, so a caller that removes them all should count
            // from the last index to 1.
            RemoveUser(*m_edit, list[static_cast<size_t>(i - 1)].name);
            return S_OK;
        }
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    std::shared_ptr<sim::ItemEdit> m_edit;
};

}  // namespace

IDispatch* NewUserProperties(std::shared_ptr<sim::ItemEdit> edit) { return new UserPropertiesObject(std::move(edit)); }

}  // namespace olom
