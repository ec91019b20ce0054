// MAPIFolder and Folders.
#include <strings.h>

#include "platform/mapi/mapicode.h"
#include "platform/outlookom/OlObjects.h"

namespace olom {

namespace {

// Serves the folders of a store to automation clients through two late-bound objects, one for a
// single folder and one for a list of folders. Neither holds a pointer into the store: each keeps
// a store UID and a folder number and finds the folder again on every member call that needs it.
// Parent number 0 has a special meaning for the list, which then shows the top folders of the
// running profile's stores. Folders, Items, Add and Parent lead from one object to the next by
// creating a fresh one.
LONG ItemTypeOf(const sim::Folder& f) {
    const std::string cls = f.defaultMessageClass();
    if (cls == "IPM.Contact") return 2;
    if (cls == "IPM.Appointment") return 1;
    if (cls == "IPM.Task") return 3;
    if (cls == "IPM.Activity") return 4;
    if (cls == "IPM.StickyNote") return 5;
    return 0;
}

// Maps the optional type argument of Folders.Add to a container class. Several types share
// IPF.Note, so the type cannot be recovered from the class. nullopt marks a type that Add must
// refuse.
std::optional<std::string> ContainerClassOfFolderType(LONG type) {
    switch (type) {
    case 3:
    case 4:
    case 5:
    case 6:
    case 16: return std::string("IPF.Note");
    case 9: return std::string("IPF.Appointment");
    case 10: return std::string("IPF.Contact");
    case 11: return std::string("IPF.Journal");
    case 12: return std::string("IPF.StickyNote");
    case 13: return std::string("IPF.Task");
    default: return std::nullopt;
    }
}

class FolderObject final : public OlObject {
public:
    FolderObject(sim::Bytes store, uint64_t num) : OlObject(kTypeFolder, "MAPIFolder"), m_store(std::move(store)), m_num(num) {}

    const sim::Bytes& storeUid() const { return m_store; }
    uint64_t num() const { return m_num; }

protected:
    std::span<const DispMember> Members() const override {
        static const DispMember m[] = {
            {"Application", oldisp::Application},
            {"Class", oldisp::Class},
            {"Session", oldisp::Session},
            {"Parent", oldisp::Parent},
            {"Name", oldisp::Name},
            {"EntryID", oldisp::EntryID},
            {"StoreID", oldisp::StoreID},
            {"Folders", oldisp::Folders},
            {"Items", oldisp::Items},
            {"DefaultMessageClass", oldisp::DefaultMessageClass},
            {"DefaultItemType", oldisp::DefaultItemType},
            {"Description", oldisp::Description},
            {"UnReadItemCount", oldisp::UnReadItemCount},
            {"Delete", oldisp::FolderDelete},
        };
        return m;
    }
    HRESULT Member(DISPID id, DispatchArgs& args, VARIANT& result) override {
        // Both lookups run before the switch, so every member goes through them first, even Class
        // and Application, which use neither result.
        sim::Store& st = StoreOf(m_store);
        sim::Folder& f = FolderOf(m_store, m_num);
        // Drops the creating reference once the result has been set. There is no null check, so
        // pass only objects that were surely made, as every call below does.
        auto give = [&](IDispatch* d) {
            SetResult(result, d);
            d->Release();
            return S_OK;
        };
        switch (id) {
        case oldisp::Application: return give(NewApplication());
        case oldisp::Session: return give(NewNameSpace());
        case oldisp::Class: SetResult(result, static_cast<LONG>(kClassFolder)); return S_OK;
        // A top folder has no parent folder, so the name space stands in for it.
        case oldisp::Parent: return give(f.parent ? NewFolder(m_store, f.parent->num) : NewNameSpace());
        case oldisp::Name:
            if (args.IsPut()) {
                const CString name = args.String(DispatchArgs::kValue);
                // Sibling names are unique without regard to case. The folder itself is skipped,
                // so renaming "work" to "Work" is no collision, and a top folder has no siblings
                // to compare.
                if (f.parent)
                    for (const auto& sib : f.parent->folders)
                        if (sib.get() != &f && strcasecmp(sib->name.c_str(), name) == 0)
                            Raise(MAPI_E_COLLISION, "A folder with this name already exists.");
                f.name = name.str();
                return S_OK;
            }
            SetResult(result, CString(f.name));
            return S_OK;
        case oldisp::EntryID: SetResultText(result, sim::HexText(O().folderEntryId(st, f))); return S_OK;
        case oldisp::StoreID: SetResultText(result, sim::HexText(O().objectModelStoreId(st))); return S_OK;
        case oldisp::Folders: return give(NewFolders(m_store, m_num));
        case oldisp::Items: return give(NewItems(m_store, m_num));
        case oldisp::DefaultMessageClass: SetResult(result, CString(f.defaultMessageClass())); return S_OK;
        case oldisp::DefaultItemType: SetResult(result, ItemTypeOf(f)); return S_OK;
        case oldisp::Description: SetResult(result, ""); return S_OK;
        case oldisp::UnReadItemCount: SetResult(result, static_cast<LONG>(0)); return S_OK;
        case oldisp::FolderDelete:
            if (!f.parent) Raise(E_FAIL, "The top folder of a store cannot be deleted.");
            // This object keeps its UID and number after the deletion; a later member call looks
            // them up again.
            O().deleteFolder(st, f);
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    sim::Bytes m_store;
    uint64_t m_num;
};

class FoldersObject final : public OlObject {
public:
    FoldersObject(sim::Bytes store, uint64_t parent)
        : OlObject(kTypeFolders, "Folders"), m_store(std::move(store)), m_parent(parent) {}

protected:
    std::span<const DispMember> Members() const override {
        static const DispMember m[] = {
            {"Application", oldisp::Application}, {"Class", oldisp::Class},     {"Session", oldisp::Session},
            {"Parent", oldisp::Parent},           {"Count", oldisp::Count},     {"Item", oldisp::Item},
            {"Add", oldisp::Add},                 {"Remove", oldisp::Remove},   {"GetFirst", oldisp::GetFirst},
            {"GetNext", oldisp::GetNext},         {"GetLast", oldisp::GetLast}, {"GetPrevious", oldisp::GetPrevious},
        };
        return m;
    }
    DISPID DefaultMember() const override { return oldisp::Item; }

    HRESULT Member(DISPID id, DispatchArgs& args, VARIANT& result) override {
        // The list is rebuilt on each call, so positions hold only until folders are added or
        // removed. After the first of three folders is deleted, the former second one is at index
        // 1.
        std::vector<std::pair<sim::Bytes, uint64_t>> list = current();
        auto give = [&](IDispatch* d) {
            SetResult(result, d);
            if (d) d->Release();
            return S_OK;
        };
        // Takes a zero-based position. One past the end gives null, which the caller gets as an
        // empty object rather than an error, so a GetNext loop can end on it.
        auto at = [&](size_t i) -> IDispatch* {
            if (i >= list.size()) return nullptr;
            return NewFolder(list[i].first, list[i].second);
        };
        switch (id) {
        case oldisp::Application: return give(NewApplication());
        case oldisp::Session: return give(NewNameSpace());
        case oldisp::Class: SetResult(result, static_cast<LONG>(kClassFolders)); return S_OK;
        case oldisp::Parent: return give(m_parent ? NewFolder(m_store, m_parent) : NewNameSpace());
        case oldisp::Count: SetResult(result, static_cast<LONG>(list.size())); return S_OK;
        case oldisp::Item: {
            args.Require(1);
            const size_t i = indexOf(args, list);
            return give(at(i));
        }
        case oldisp::GetFirst: m_cursor = 0; return give(at(0));
        // The cursor moves before the read, so GetFirst has to come first: from the starting
        // cursor 0, GetNext gives the folder at position 1.
        case oldisp::GetNext: return give(at(++m_cursor));
        // On an empty list the cursor stays 0, because size() - 1 would wrap to a huge unsigned
        // value.
        case oldisp::GetLast: m_cursor = list.empty() ? 0 : list.size() - 1; return give(at(m_cursor));
        // At position 0 the cursor is left alone; decrementing it would wrap.
        case oldisp::GetPrevious: return give(m_cursor ? at(--m_cursor) : nullptr);
        case oldisp::Add: {
            args.Require(1, 2);
            // Parent number 0 means this is the list of stores, which has no folder to create in.
            if (!m_parent) Raise(E_NOTIMPL, "A store cannot be added here.");
            sim::Store& st = StoreOf(m_store);
            sim::Folder& parent = FolderOf(m_store, m_parent);
            const CString name = args.String(0);
            if (name.IsEmpty()) Raise(E_INVALIDARG, "A folder needs a name.");
            if (parent.child(name.str())) Raise(MAPI_E_COLLISION, "Cannot create the folder.");
            // A new folder takes its parent's container class unless a type is given, and IPF.Note
            // when the parent has none either.
            std::optional<std::string> cls = parent.containerClass;
            if (args.Has(1)) {
                cls = ContainerClassOfFolderType(args.Long(1));
                if (!cls) Raise(E_INVALIDARG, "The folder type is not valid.");
            }
            sim::Folder& made = O().createFolder(st, parent, name.str(), cls ? cls : std::string("IPF.Note"));
            return give(NewFolder(m_store, made.num));
        }
        case oldisp::Remove: {
            args.Require(1);
            const LONG i = args.Long(0);
            // The index counts from 1. Testing i < 1 first keeps a negative number from turning
            // into a large size_t in the cast. The list of stores refuses any index here, so a
            // store is never removed.
            if (!m_parent || i < 1 || static_cast<size_t>(i) > list.size()) Raise(DISP_E_BADINDEX, "Array index out of bounds.");
            sim::Store& st = StoreOf(m_store);
            O().deleteFolder(st, FolderOf(m_store, list[static_cast<size_t>(i - 1)].second));
            return S_OK;
        }
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    sim::Bytes m_store;
    uint64_t m_parent;
    size_t m_cursor = 0;

    // The folders listed: the subfolders, or the profile's stores' top folders.
    std::vector<std::pair<sim::Bytes, uint64_t>> current() const {
        std::vector<std::pair<sim::Bytes, uint64_t>> r;
        if (!m_parent) {
            // A UID with no store behind it is left out, so Count can be lower than the number of
            // stores in the profile.
            for (const auto& uid : RunningProfile().stores)
                if (sim::Store* st = O().storeByUid(uid)) r.emplace_back(uid, st->root->num);
            return r;
        }
        for (const auto& c : FolderOf(m_store, m_parent).folders) r.emplace_back(m_store, c->num);
        return r;
    }

    // Turns the argument of Item into a zero-based position. Text is matched against folder names
    // without regard to case, and the first match wins; anything else is read as a number counting
    // from 1. Both ways raise an error when nothing fits, so the caller always gets a position
    // inside the list.
    size_t indexOf(DispatchArgs& args, const std::vector<std::pair<sim::Bytes, uint64_t>>& list) const {
        VARIANT v = args.At(0);
        // The type of the argument decides, not its content: the text "2" looks for a folder named
        // 2, while the number 2 gives the second folder.
        if (v.vt == VT_BSTR) {
            const CString name = args.String(0);
            for (size_t i = 0; i < list.size(); ++i) {
                sim::Store& st = StoreOf(list[i].first);
                if (strcasecmp(st.folder(list[i].second)->name.c_str(), name) == 0) return i;
            }
            Raise(MAPI_E_NOT_FOUND, "The operation failed. An object could not be found.");
        }
        const LONG i = args.Long(0);
        if (i < 1 || static_cast<size_t>(i) > list.size()) Raise(DISP_E_BADINDEX, "Array index out of bounds.");
        return static_cast<size_t>(i - 1);
    }
};

}  // namespace

IDispatch* NewFolder(const sim::Bytes& storeUid, uint64_t num) { return new FolderObject(storeUid, num); }
IDispatch* NewFolders(const sim::Bytes& storeUid, uint64_t parentNum) { return new FoldersObject(storeUid, parentNum); }

// Lets other objects read which folder a client passed in. The cast succeeds only for a
// FolderObject of this program, so null or another kind of object gives false and leaves both
// outputs untouched.
bool FolderOfDispatch(IDispatch* folder, sim::Bytes* storeUid, uint64_t* num) {
    auto* f = dynamic_cast<FolderObject*>(folder);
    if (!f) return false;
    *storeUid = f->storeUid();
    *num = f->num();
    return true;
}

}  // namespace olom
