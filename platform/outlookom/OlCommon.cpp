/*
 * Holds the common ground of the object model's objects: lookups that raise instead of returning
 * null, the path a member call takes, and the conversion between item fields and automation
 * values. A call enters at InvokeMember, which finds the member through a per-thread cache, asks
 * the platform's call check and only then runs the object's own Member. Field reads and writes go
 * through an ItemEdit, so they see and change unsaved state. Errors travel as a DispatchError
 * thrown by Raise.
 */
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/mapi/mapicode.h"
#include "platform/outlookom/OlObjects.h"
#include "platform/sim/World.h"

namespace olom {

namespace {

// The ids differ in their first 32 bits only; the rest is the suffix that COM's own interface ids
// share.
constexpr GUID OlIid(DWORD d1) { return {d1, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}; }

const ComTypeDesc kTypes[] = {
    {"_Application", OlIid(0x00063001)},    {"_NameSpace", OlIid(0x00063002)},
    {"MAPIFolder", OlIid(0x00063006)},      {"_Folders", OlIid(0x00063040)},
    {"_Items", OlIid(0x00063041)},          {"_ContactItem", OlIid(0x00063021)},
    {"_AppointmentItem", OlIid(0x00063033)}, {"_MailItem", OlIid(0x00063034)},
    {"_NoteItem", OlIid(0x00063025)},       {"_DistListItem", OlIid(0x00063081)},
    {"_PostItem", OlIid(0x00063024)},       {"UserProperties", OlIid(0x0006303D)},
    {"UserProperty", OlIid(0x00063042)},    {"Attachments", OlIid(0x0006303C)},
    {"Attachment", OlIid(0x00063007)},
};

}  // namespace

// The number of types is computed from the array, so an entry added to kTypes is counted without a
// change here.
const ComTypeLibDesc kOutlookTypeLib = {"Outlook", OlIid(0x00062FFF), kTypes,
                                        static_cast<UINT>(sizeof kTypes / sizeof kTypes[0]), "Outlook object model",
                                        9, 0};

sim::Outlook& O() { return sim::TheOutlook(); }

// Never returns. The lookups below rely on this: they dereference a pointer right after the null
// check that calls it.
void Raise(SCODE scode, const char* description) { throw DispatchError(scode, CString("Outlook"), CString(description)); }

sim::Profile& RunningProfile() {
    sim::Profile* p = O().runningProfile();
    if (!p) Raise(RPC_E_DISCONNECTED, "Outlook is not running.");
    return *p;
}

sim::Store& StoreOf(const sim::Bytes& uid) {
    sim::Store* s = O().storeByUid(uid);
    if (!s) Raise(MAPI_E_NOT_FOUND, "The message store is not available.");
    return *s;
}

// Goes through StoreOf first, so a missing store is reported as such and not as a missing folder.
sim::Folder& FolderOf(const sim::Bytes& storeUid, uint64_t num) {
    sim::Folder* f = StoreOf(storeUid).folder(num);
    if (!f) Raise(MAPI_E_NOT_FOUND, "The folder has been moved or deleted.");
    return *f;
}

namespace {

// "Object.Member", made once per thread for each pair of names (both texts live as long as
// the process), so that the platform's call checks meet the same text each time.
const char* OperationName(const char* object, const char* member) {
    struct PairHash {
        size_t operator()(const std::pair<const char*, const char*>& p) const {
            return std::hash<const void*>{}(p.first) * 31 + std::hash<const void*>{}(p.second);
        }
    };
    // Being per thread, the map needs no lock. Growing an unordered_map does not move its
    // elements, so the c_str() pointers handed out stay valid for the life of the thread. Keys are
    // compared by address, so equal texts at two addresses get two entries.
    thread_local std::unordered_map<std::pair<const char*, const char*>, std::string, PairHash> names;
    auto [it, added] = names.try_emplace({object, member});
    if (added) it->second = std::string(object) + "." + member;
    return it->second.c_str();
}

// The member of a DISPID in a member table and its operation name, as found last for that
// table, DISPID and object name (tables are static arrays, as FindMemberById expects).
struct FoundMember {
    const DispMember* table = nullptr;
    size_t size = 0;
    DISPID id = 0;
    const char* object = nullptr;
    const DispMember* member = nullptr;
    // Points into the names map of OperationName on the same thread, which is why the cache has to
    // be per thread too.
    const char* operation = nullptr;
};

// Picks a slot but does not say whether it holds the wanted member: different keys can land on one
// slot and replace each other. The caller has to compare the content.
FoundMember& FoundSlot(std::span<const DispMember> members, DISPID id) {
    thread_local FoundMember found[256];
    // The shift drops low address bits that vary little between tables, the multiplication spreads
    // neighbouring DISPIDs, and the final mask keeps the index within 0 to 255.
    const auto key = (reinterpret_cast<std::uintptr_t>(members.data()) >> 3) + static_cast<uint32_t>(id) * 0x9E3779B1u;
    return found[(key ^ (key >> 8)) & 255];
}

}  // namespace

HRESULT OlObject::InvokeMember(DISPID id, DispatchArgs& args, VARIANT& result) {
    // Done before the lookup, so the cache and the operation name use the real member: for
    // Attachments, DISPID_VALUE becomes Item and is checked as "Attachments.Item".
    if (id == DISPID_VALUE && DefaultMember() != DISPID_UNKNOWN) id = DefaultMember();
    const std::span<const DispMember> members = Members();
    FoundMember& slot = FoundSlot(members, id);
    // The object name is compared as well, because objects that share a table may differ in name
    // and so need different operation names. An unknown DISPID returns before the slot is filled
    // and is searched again next time.
    if (slot.table != members.data() || slot.size != members.size() || slot.id != id || slot.object != m_faultName) {
        const DispMember* member = FindMemberById(members, id);
        if (!member) return DISP_E_MEMBERNOTFOUND;
        slot = {members.data(), members.size(), id, m_faultName, member, OperationName(m_faultName, member->name)};
    }
    // Runs before Member, so a refused call has not changed the item. Any nonzero result counts as
    // a refusal.
    if (HRESULT hr = sim::PlatformCall(slot.operation)) Raise(hr, "The operation failed.");
    return Member(id, args, result);
}

CString HexOf(const sim::Bytes& b) { return CString(sim::HexText(b)); }

sim::Bytes BytesOfHex(const CString& hex) {
    auto b = sim::ParseHexText(hex.str());
    if (!b) Raise(E_INVALIDARG, "Could not open the item. Try again.");
    return *b;
}

void FieldToVariant(const sim::FieldDef& f, const sim::ItemEdit& edit, VARIANT& out) {
    FieldToVariant(f, edit, edit.stored(), out);
}

void FieldToVariant(const sim::FieldDef& f, const sim::ItemEdit& edit, const sim::Item* stored, VARIANT& out) {
    if (f.kind == sim::FieldKind::Computed) {
        sim::Item view;
        // Computes from the edit's properties, so the result follows unsaved changes.
        view.props = edit.props();
        SetResultText(out, sim::ComputeField(f, view));
        return;
    }
    const sim::Value* v = edit.get(f.key, stored);
    // A value of another type counts as missing, so the cases below never read the wrong member of
    // Value and give 0, false, kNoDate or empty text instead.
    if (v && v->type != f.ptype) v = nullptr;
    switch (f.kind) {
    case sim::FieldKind::Long: SetResult(out, static_cast<LONG>(v ? v->i : 0)); break;
    case sim::FieldKind::Bool: SetResult(out, v ? v->i != 0 : false); break;
    case sim::FieldKind::Date: SetResultDate(out, v ? sim::LocalDateFromFileTime(v->i) : sim::kNoDate); break;
    case sim::FieldKind::Keywords:
    case sim::FieldKind::BinaryHex: SetResultText(out, v ? sim::TextOfValue(*v, f.kind) : std::string()); break;
    default: SetResultText(out, v ? std::string_view(v->s) : std::string_view()); break;
    }
}

void FieldFromArgs(const sim::FieldDef& f, sim::ItemEdit& edit, DispatchArgs& args) {
    if (f.readOnly || f.kind == sim::FieldKind::Computed) Raise(E_FAIL, "The property is read-only.");
    const UINT v = DispatchArgs::kValue;
    switch (f.kind) {
    case sim::FieldKind::Long:
        // The stored type has to match f.ptype, since FieldToVariant ignores a value whose type
        // differs.
        edit.set(f.key, f.ptype == sim::kPtI2 ? sim::Value::Short(args.Short(v)) : sim::Value::Long(args.Long(v)));
        break;
    case sim::FieldKind::Bool: edit.set(f.key, sim::Value::Bool(args.Bool(v))); break;
    case sim::FieldKind::Date: {
        const DATE d = args.Date(v);
        // Setting "no date" removes the property, and reading it then gives kNoDate again. NaN
        // needs its own test because it compares false with everything.
        if (d >= sim::kNoDate || std::isnan(d)) edit.erase(f.key);
        else edit.set(f.key, sim::Value::Time(sim::FileTimeFromLocalDate(d)));
        break;
    }
    case sim::FieldKind::Keywords: {
        std::string text = args.String(v).str();
        // Accepts both separators: "Red;Blue" is parsed as "Red,Blue".
        for (char& c : text)
            if (c == ';') c = ',';
        std::optional<sim::Value> val = sim::ValueOfText(text, f);
        if (!val || val->mvs.empty()) edit.erase(f.key);
        else edit.set(f.key, *val);
        break;
    }
    default: {
        CString text = args.String(v);
        // Empty text is stored as an absent property, which FieldToVariant reads back as empty
        // text.
        if (text.IsEmpty()) edit.erase(f.key);
        else edit.set(f.key, sim::Value::Str(text.str()));
        break;
    }
    }
}

}  // namespace olom
