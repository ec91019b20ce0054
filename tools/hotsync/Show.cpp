// hotsync show: what each side of a world holds, as tables.
#include <algorithm>
#include <cstdio>
#include <ostream>

#include "platform/palm/adaptor/ContactData.h"
#include "platform/sim/OutlookSchema.h"
#include "platform/sim/World.h"
#include "platform/win/codepage.h"
#include "tools/hotsync/Harness.h"
#include "tools/hotsync/Table.h"

namespace hotsync {

namespace {

// Loads a saved world into the shared sim::world() and prints one of four views of it. Show
// chooses the view and loads before calling it, since the views take only the output stream and
// read the shared state; ShowFiles also walks the disk. The small helpers above each view turn raw
// values into cell text, converting ANSI to UTF-8 on the way. Outlook folders and registry keys
// are walked recursively, with a table for each folder that has items but a single one for the
// whole registry.
std::string Hex(DWORD v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, static_cast<unsigned>(v));
    return buf;
}

// The highest byte comes first: 0x44415441 gives "DATA". Bytes outside printable ASCII become '?',
// so 0x44410041 gives "DA?A" and the result is always four characters long.
std::string FourChars(DWORD v) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = static_cast<char>((v >> shift) & 0xFF);
        s += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return s;
}

std::string Utf8(const std::string& ansi) { return AnsiToUtf8(ansi); }

// Record attributes as letters: D deleted, M modified (dirty), P private, A archived.
std::string Flags(BYTE a) {
    std::string s;
    if (a & 0x80) s += 'D';
    if (a & 0x40) s += 'M';
    if (a & 0x10) s += 'P';
    if (a & 0x08) s += 'A';
    // Letters add up, so 0xC0 gives "DM". Bits without a letter are dropped: 0x20 alone gives "-".
    return s.empty() ? "-" : s;
}

// The comma appears only when both parts exist, so a single name stands without a stray separator.
std::string JoinName(const std::string& last, const std::string& first) {
    if (last.empty()) return first;
    if (first.empty()) return last;
    return last + ", " + first;
}

void ShowHandheld(std::ostream& out) {
    sim::Handheld& hh = sim::world().handheld;
    if (hh.databases.empty()) {
        out << "The handheld holds no database.\n";
        return;
    }
    bool first = true;
    for (const sim::HandheldDatabase& db : hh.databases) {
        if (!first) out << '\n';
        first = false;
        // Deleted records stay in the list with bit 0x80 set. With five records, one of them so
        // marked, live is 4 and the line reads "5 records, 1 of them deleted".
        size_t live = std::count_if(db.records.begin(), db.records.end(),
                                    [](const sim::HandheldRecord& r) { return !(r.attributes & 0x80); });
        out << db.name << " (creator " << FourChars(db.creator) << ", type " << FourChars(db.type) << "): "
            << db.records.size() << " records, " << db.records.size() - live << " of them deleted\n";

        pim::AppInfoData info;
        // Both type and creator must match before the contact decoders are used; other databases
        // get a table of record sizes.
        bool contacts = db.type == sim::kContactsType && db.creator == sim::kContactsCreator;
        // An empty name marks a category number without a known name. All sixteen stay empty if
        // the application info cannot be decoded.
        std::vector<std::string> categoryNames(16);
        if (contacts && pim::DecodeAppInfo(db.appInfo.data(), db.appInfo.size(), info)) {
            std::string list;
            for (const auto& c : info.categories) {
                // The range test protects the vector; an entry outside it still appears in the
                // printed list.
                if (c.index >= 0 && c.index < 16) categoryNames[static_cast<size_t>(c.index)] = Utf8(c.name);
                list += (list.empty() ? "" : ", ") + std::to_string(c.index) + " " + Utf8(c.name);
            }
            out << "Categories: " << list << '\n';
        }
        if (db.records.empty()) continue;
        if (!contacts) {
            Table t({"Id", "Flags", "Category", "Bytes"});
            for (const auto& r : db.records)
                t.add({Hex(r.id, 6), Flags(r.attributes), std::to_string(r.category), std::to_string(r.data.size())});
            t.print(out);
            continue;
        }
        Table t({"Id", "Flags", "Category", "Name", "Company", "Phones", "Note"});
        for (const auto& r : db.records) {
            // A record in category 1 shows that category's name if there is one, else "1". The
            // bound is tested first because a record's number may exceed the table.
            std::string category = r.category < 16 && !categoryNames[r.category].empty() ? categoryNames[r.category]
                                                                                         : std::to_string(r.category);
            pim::ContactData c;
            // Records without data are caught before decoding, so they show blank cells and not
            // "(not a contact record)".
            if (r.data.empty()) {
                t.add({Hex(r.id, 6), Flags(r.attributes), category, "", "", "", ""});
            } else if (!pim::DecodeContact(r.data.data(), r.data.size(), c)) {
                t.add({Hex(r.id, 6), Flags(r.attributes), category, "(not a contact record)", "", "", ""});
            } else {
                std::string phones;
                for (const auto& p : c.phones)
                    if (!p.number.empty()) phones += (phones.empty() ? "" : "; ") + Utf8(p.number);
                t.add({Hex(r.id, 6), Flags(r.attributes), category, OneLine(Utf8(JoinName(c.lastName, c.firstName))),
                       OneLine(Utf8(c.company)), OneLine(phones, 50), OneLine(Utf8(c.note), 30)});
            }
        }
        t.print(out);
    }
    out << "Flags: D deleted, M modified since the last HotSync, P private, A archived\n";
}

// Gives a field as UTF-8 text, or empty if this kind of item and Outlook version does not define
// it or the item has no value. FirstField relies on empty meaning "try the next".
std::string Field(const sim::Outlook& ol, const sim::Item& item, const char* name) {
    sim::ItemKind kind = sim::KindOfClass(item.messageClass());
    const sim::FieldDef* f = sim::FindField(kind, name, ol.version);
    if (!f) return {};
    // Computed fields are worked out from the item, so they must be handled before the lookup of a
    // stored value.
    if (f->kind == sim::FieldKind::Computed) return Utf8(sim::ComputeField(*f, item));
    const sim::Value* v = item.get(f->key);
    if (!v) return {};
    if (f->kind == sim::FieldKind::Date) return sim::LocalTimeText(v->i);
    return Utf8(sim::TextOfValue(*v, f->kind));
}

// The order of names is the order of preference; a field that is present but empty is passed over
// too.
std::string FirstField(const sim::Outlook& ol, const sim::Item& item, std::initializer_list<const char*> names) {
    for (const char* n : names) {
        std::string v = Field(ol, item, n);
        if (!v.empty()) return v;
    }
    return {};
}

// Prints a folder's own items before its subfolders, depth first. The path grows by one name per
// level, so each heading shows where the folder lies.
void ShowFolder(std::ostream& out, const sim::Outlook& ol, const sim::Folder& folder, const std::string& path) {
    out << path << " (" << (folder.containerClass ? *folder.containerClass : std::string("no class")) << "): "
        << folder.items.size() << " items\n";
    if (!folder.items.empty()) {
        Table t({"Item", "Class", "Name", "Company", "Phone", "E-mail", "Categories", "Modified"});
        for (const auto& it : folder.items) {
            const sim::Item& item = *it;
            bool contact = sim::KindOfClass(item.messageClass()) == sim::ItemKind::Contact;
            std::string name = contact ? FirstField(ol, item, {"FileAs", "FullName", "Subject"}) : Field(ol, item, "Subject");
            t.add({std::to_string(item.num), item.messageClass(), OneLine(name), OneLine(Field(ol, item, "CompanyName")),
                   OneLine(FirstField(ol, item,
                                      {"BusinessTelephoneNumber", "HomeTelephoneNumber", "MobileTelephoneNumber",
                                       "OtherTelephoneNumber", "PrimaryTelephoneNumber"})),
                   OneLine(Field(ol, item, "Email1Address")), OneLine(Field(ol, item, "Categories")),
                   Field(ol, item, "LastModificationTime")});
        }
        t.print(out);
    }
    for (const auto& child : folder.folders) ShowFolder(out, ol, *child, path + "/" + Utf8(child->name));
}

void ShowOutlook(std::ostream& out) {
    const sim::Outlook& ol = sim::world().outlook;
    // Indexed by the numeric value of ol.version, so the entries must keep the order of
    // sim::OutlookVersion and cover each of its values.
    static const char* const kVersions[] = {"too old", "98", "2000", "2002", "2003", "too new"};
    out << "Outlook " << kVersions[static_cast<int>(ol.version)] << ", " << (ol.running ? "running" : "not running");
    if (!ol.currentProfile.empty()) out << ", profile \"" << Utf8(ol.currentProfile) << "\"";
    out << '\n';
    for (const auto& p : ol.profiles) {
        out << "Profile \"" << Utf8(p.name) << "\"" << (p.isNew ? " (new)" : "") << ": " << p.stores.size()
            << " store(s)\n";
    }
    for (const auto& store : ol.stores) {
        out << '\n' << "Store \"" << Utf8(store->name) << "\"\n";
        if (store->root) ShowFolder(out, ol, *store->root, Utf8(store->root->name));
    }
}

std::string RegData(const sim::RegValue& v) {
    switch (v.type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
        // The stored bytes may include terminating zeros; these are trimmed from the end so that
        // they don't reach the table.
        std::string s(v.data.begin(), v.data.end());
        while (!s.empty() && s.back() == '\0') s.pop_back();
        return "\"" + OneLine(Utf8(s), 60) + "\"";
    }
    case REG_DWORD:
        // Bytes are read lowest first: 01 02 00 00 gives "0x00000201 (513)". The last byte is
        // widened before its shift so that a value of 0x80 or more does not overflow a signed int.
        // Data of another length falls through to the hex dump.
        if (v.data.size() == 4) {
            DWORD d = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (static_cast<DWORD>(v.data[3]) << 24);
            return "0x" + Hex(d, 8) + " (" + std::to_string(d) + ")";
        }
        break;
    default:
        break;
    }
    std::string hex;
    // At most 24 bytes are dumped: 30 bytes give 48 digits followed by "... (30 bytes)".
    for (size_t i = 0; i < v.data.size() && i < 24; ++i) hex += Hex(v.data[i], 2);
    if (v.data.size() > 24) hex += "... (" + std::to_string(v.data.size()) + " bytes)";
    return hex;
}

const char* RegType(DWORD t) {
    switch (t) {
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    default: return "other";
    }
}

void WalkRegistry(Table& t, const sim::RegKey& key, const std::string& path) {
    // A key with neither values nor subkeys gets a row of its own, or it would not show at all. A
    // key with only subkeys is visible in their paths.
    if (key.values.empty() && key.keys.empty()) t.add({path, "", "", ""});
    for (const auto& v : key.values)
        t.add({path, v.name.empty() ? "(default)" : Utf8(v.name), RegType(v.type), RegData(v)});
    for (const auto& child : key.keys) WalkRegistry(t, *child, path + "\\" + Utf8(child->name));
}

void ShowRegistry(std::ostream& out) {
    sim::Registry& reg = sim::world().registry;
    // Held until the table is printed, so the tree cannot change under the walk by code that takes
    // this mutex. Being recursive, it can be locked again on this thread.
    std::lock_guard<std::recursive_mutex> g(reg.mutex());
    Table t({"Key", "Value", "Type", "Data"});
    for (auto [hive, name] : {std::pair{sim::Hive::CurrentUser, "HKCU"}, std::pair{sim::Hive::LocalMachine, "HKLM"}}) {
        sim::RegKeyPtr root = reg.root(hive);
        // The walk starts at the children of each hive, so two empty hives add no row and the
        // table stays empty.
        for (const auto& child : root->keys) WalkRegistry(t, *child, std::string(name) + "\\" + Utf8(child->name));
    }
    if (t.empty()) out << "The registry is empty.\n";
    else t.print(out);
}

void ShowFiles(std::ostream& out) {
    const std::string root = sim::world().desktop.hotsyncRoot;
    std::error_code ec;
    // With ec passed, a path that cannot be examined counts as no folder instead of throwing.
    if (root.empty() || !fs::is_directory(root, ec)) {
        out << "No HotSync folder yet" << (root.empty() ? "" : " (" + root + ")") << ".\n";
        return;
    }
    out << "HotSync folder " << root << '\n';
    std::vector<std::pair<std::string, uintmax_t>> files;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        files.emplace_back(fs::relative(it->path(), root, ec).generic_string(), it->file_size(ec));
    }
    // Directory iteration has no set order; sorting by relative path makes the listing repeatable.
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        out << "(no files)\n";
        return;
    }
    Table t({"File", "Bytes"});
    for (const auto& [name, size] : files) t.add({name, std::to_string(size)});
    t.print(out);
}

}  // namespace

// The view's name is checked before the folder, so a mistyped name is reported even where there is
// no world. Both checks come before the load, which replaces the shared state.
int Show(const fs::path& dir, const std::string& what, std::ostream& out) {
    void (*view)(std::ostream&) = nullptr;
    if (what == "handheld") view = ShowHandheld;
    else if (what == "outlook") view = ShowOutlook;
    else if (what == "registry") view = ShowRegistry;
    else if (what == "files") view = ShowFiles;
    else throw UsageError("show what? handheld, outlook, registry or files, not \"" + what + "\"");
    if (!fs::exists(dir / "world.json")) throw UsageError("no world in " + dir.string() + " (hotsync init makes one)");
    sim::world().load(dir);
    view(out);
    return 0;
}

}  // namespace hotsync
