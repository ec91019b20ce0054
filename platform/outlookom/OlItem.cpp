// The item objects: ContactItem, AppointmentItem and the other kinds, with the fields of
// their kind (gated by the Outlook version), saving, moving, copying and deleting.
#include <fstream>
#include <iterator>
#include <map>
#include <unordered_map>

#include "platform/mapi/mapicode.h"
#include "platform/outlookom/OlObjects.h"

namespace olom {

namespace {

// Serves every kind of Outlook item through one object class whose member list depends on the
// item's kind. A call is resolved in a table built once per kind, checked against the running
// Outlook version, and then handled as a method or as a field. Field reads and writes go through a
// sim::ItemEdit, which the object shares with the UserProperties and Attachments objects it hands
// out, so their changes belong to the same edit. Copy and Move return a new object with an edit of
// its own.
struct KindInfo {
    UINT type;
    const char* faultName;
    LONG cls;
};

// A kind with no case of its own is presented as a MailItem.
KindInfo InfoOf(sim::ItemKind k) {
    switch (k) {
    case sim::ItemKind::Contact: return {kTypeContactItem, "ContactItem", kClassContact};
    case sim::ItemKind::Appointment: return {kTypeAppointmentItem, "AppointmentItem", kClassAppointment};
    case sim::ItemKind::Note: return {kTypeNoteItem, "NoteItem", kClassNote};
    case sim::ItemKind::DistList: return {kTypeDistListItem, "DistListItem", kClassDistList};
    case sim::ItemKind::Post: return {kTypePostItem, "PostItem", kClassPost};
    default: return {kTypeMailItem, "MailItem", kClassMail};
    }
}

const DispMember kItemMembers[] = {
    {"Application", oldisp::Application}, {"Class", oldisp::Class},
    {"Session", oldisp::Session},         {"Parent", oldisp::Parent},
    {"EntryID", oldisp::EntryID},         {"Save", oldisp::Save},
    {"Delete", oldisp::Delete},           {"Copy", oldisp::Copy},
    {"Move", oldisp::Move},               {"Display", oldisp::Display},
    {"Close", oldisp::Close},             {"Saved", oldisp::Saved},
    {"Size", oldisp::Size},               {"UserProperties", oldisp::UserProperties},
    {"Attachments", oldisp::Attachments},
};
const DispMember kPictureMembers[] = {{"AddPicture", oldisp::AddPicture}, {"RemovePicture", oldisp::RemovePicture}};

// What one kind offers: the names that can be called, and an index from DISPID to field
// definition. The index points at the entries that sim::FieldsOf returns, so those must live as
// long as the table.
struct KindTable {
    std::vector<DispMember> members;
    std::unordered_map<DISPID, const sim::FieldDef*> fields;
};

// Builds the table of a kind on first use and keeps it. A std::map does not move its elements when
// others are added, so the returned reference, and the pointer each ItemObject keeps, stay valid
// as further kinds appear.
const KindTable& TableOf(sim::ItemKind kind) {
    static std::map<sim::ItemKind, KindTable> tables;
    auto it = tables.find(kind);
    if (it != tables.end()) return it->second;
    KindTable t;
    for (const DispMember& m : kItemMembers) t.members.push_back(m);
    if (kind == sim::ItemKind::Contact)
        for (const DispMember& m : kPictureMembers) t.members.push_back(m);
    for (const sim::FieldDef& f : sim::FieldsOf(kind)) {
        t.members.push_back({f.name, f.dispid});
        t.fields[f.dispid] = &f;
    }
    return tables.emplace(kind, std::move(t)).first->second;
}

// Depends on the OutlookVersion values being declared in ascending order. With V2002 running, a
// field marked V2002 is present and one marked V2003 is not; any other mark counts as present in
// every version.
bool InVersion(sim::Since since) {
    const sim::OutlookVersion v = O().version;
    if (since == sim::Since::V2002) return v >= sim::OutlookVersion::V2002;
    if (since == sim::Since::V2003) return v >= sim::OutlookVersion::V2003;
    return true;
}

// Binary mode keeps the bytes as they are on disk. A file that opens but is empty gives empty
// data, not an error.
sim::Bytes ReadFile(const CString& path) {
    std::ifstream in(path.str(), std::ios::binary);
    if (!in) Raise(E_FAIL, "Cannot find the file. Verify the path and file name are correct.");
    return sim::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ItemObject final : public OlObject {
public:
    ItemObject(std::shared_ptr<sim::ItemEdit> edit, sim::ItemKind kind)
        : OlObject(InfoOf(kind).type, InfoOf(kind).faultName), m_edit(std::move(edit)), m_kind(kind),
          m_table(&TableOf(kind)) {}

protected:
    std::span<const DispMember> Members() const override { return m_table->members; }

    // Hides members the running version lacks, so that looking up their names fails just as for an
    // unknown name. The id is written only on success.
    bool FindMember(const CString& name, DISPID* id) const override {
        const DispMember* m = FindMemberByName(Members(), name);
        if (!m || !available(m->id, fieldOf(m->id))) return false;
        *id = m->id;
        return true;
    }

    HRESULT Member(DISPID id, DispatchArgs& args, VARIANT& result) override {
        const sim::FieldDef* field = fieldOf(id);
        // Checked again here because a client can call by DISPID without having looked the name
        // up.
        if (!available(id, field)) return DISP_E_MEMBERNOTFOUND;
        // Answered before the check for a deleted item, since the class depends only on the kind.
        if (id == oldisp::Class) {
            SetResult(result, InfoOf(m_kind).cls);
            return S_OK;
        }
        const sim::Item* stored = m_edit->stored();
        // Every member below needs an item that still exists, so after the item has been moved or
        // deleted even Application raises this error.
        if (!m_edit->alive(stored)) Raise(MAPI_E_OBJECT_DELETED, "The item has been moved or deleted.");
        auto give = [&](IDispatch* d) {
            SetResult(result, d);
            if (d) d->Release();
            return S_OK;
        };
        switch (id) {
        case oldisp::Application: return give(NewApplication());
        case oldisp::Session: return give(NewNameSpace());
        case oldisp::Parent: return give(NewFolder(m_edit->storeUid(), m_edit->folder()->num));
        case oldisp::EntryID:
            if (m_edit->locked()) Raise(MAPI_E_BUSY, "The item is in use by another program.");
            // A new item has no entry ID yet and gives empty text; the stored item is dereferenced
            // only when there is one.
            SetResultText(result, m_edit->isNew() ? std::string() : sim::HexText(O().itemEntryId(*m_edit->store(), *stored)));
            return S_OK;
        // A new item counts as unsaved even if nothing in it was changed.
        case oldisp::Saved: SetResult(result, !m_edit->dirty() && !m_edit->isNew()); return S_OK;
        case oldisp::Size: SetResult(result, static_cast<LONG>(0)); return S_OK;
        case oldisp::Display: return S_OK;
        case oldisp::Close:
            args.Require(1);
            // Only 0 saves; every other value drops the pending changes.
            if (args.Long(0) == 0) save();
            else m_edit->discard();
            return S_OK;
        case oldisp::Save: save(); return S_OK;
        case oldisp::Delete: remove(); return S_OK;
        case oldisp::Copy: return give(copy());
        case oldisp::Move: {
            args.Require(1);
            return give(move(args.Dispatch(0)));
        }
        case oldisp::UserProperties: return give(NewUserProperties(m_edit));
        case oldisp::Attachments: return give(NewAttachments(m_edit));
        case oldisp::AddPicture: {
            args.Require(1);
            // The file is read before the old picture is removed, so an unreadable path leaves the
            // old picture in place.
            sim::Bytes data = ReadFile(args.String(0));
            removePicture();
            m_edit->editAttachments().push_back(
                {"ContactPicture.jpg", "ContactPicture.jpg", std::move(data), 1, -1, true});
            m_edit->set(sim::keys::HasPicture(), sim::Value::Bool(true));
            return S_OK;
        }
        case oldisp::RemovePicture: removePicture(); return S_OK;
        }
        if (!field) return DISP_E_MEMBERNOTFOUND;
        if (args.IsPut()) {
            FieldFromArgs(*field, *m_edit, args);
            return S_OK;
        }
        // The answer comes from the attachments, not from the stored flag, so it follows whatever
        // the attachment list of this edit holds now.
        if (field->key == sim::keys::HasPicture()) {
            bool has = false;
            for (const sim::Attachment& a : m_edit->attachments()) has = has || a.contactPhoto;
            SetResult(result, has);
            return S_OK;
        }
        FieldToVariant(*field, *m_edit, stored, result);
        return S_OK;
    }

private:
    std::shared_ptr<sim::ItemEdit> m_edit;
    sim::ItemKind m_kind;
    const KindTable* m_table;  // lives as long as the process

    // The field a DISPID reads or writes; null for the other members.
    const sim::FieldDef* fieldOf(DISPID id) const {
        auto f = m_table->fields.find(id);
        return f == m_table->fields.end() ? nullptr : f->second;
    }

    // The two picture methods have no field definition to carry a version mark, so theirs is given
    // here. Other members without a field exist in every version.
    bool available(DISPID id, const sim::FieldDef* field) const {
        if (id == oldisp::AddPicture || id == oldisp::RemovePicture) return InVersion(sim::Since::V2003);
        return !field || InVersion(field->since);
    }

    // Raises on any failure, so callers such as move() go on only when the item is really stored.
    void save() {
        sim::Folder* f = m_edit->folder();
        if (f && f->readOnly)
            Raise(E_ACCESSDENIED, "You do not have sufficient permission to perform this operation on this object.");
        HRESULT hr = m_edit->save(true);
        if (FAILED(hr)) Raise(hr, "The item could not be saved.");
    }

    // A new item is just discarded. A stored one goes to Deleted Items, and is deleted outright if
    // it is already there or its store has no such folder: deleting an item from the Inbox moves
    // it, and deleting the moved item removes it.
    void remove() {
        if (m_edit->isNew()) {
            m_edit->discard();
            return;
        }
        sim::Store& st = *m_edit->store();
        sim::Folder* from = m_edit->folder();
        if (from->readOnly) Raise(E_ACCESSDENIED, "You do not have permission to delete this item.");
        sim::Folder* bin = st.defaultFolder(sim::kFolderDeletedItems);
        sim::Item& item = *m_edit->stored();
        HRESULT hr = bin && bin != from ? O().moveItem(st, item, st, *bin, nullptr) : O().deleteItem(st, item);
        if (FAILED(hr)) Raise(hr, "The item could not be deleted.");
    }

    // Copies the stored item into the same folder, which is why an item never saved is refused.
    // The pointer to the copy is used only after the result has been checked.
    IDispatch* copy() {
        if (m_edit->isNew()) Raise(E_FAIL, "The item must be saved before it can be copied.");
        sim::Store& st = *m_edit->store();
        sim::Item* made = nullptr;
        HRESULT hr = O().copyItem(st, *m_edit->stored(), st, *m_edit->folder(), &made);
        if (FAILED(hr)) Raise(hr, "The item could not be copied.");
        O().afterObjectModelSave(st, *made);
        return NewItem(std::make_shared<sim::ItemEdit>(st.uid, made->num));
    }

    IDispatch* move(IDispatch* target) {
        sim::Bytes toUid;
        uint64_t toNum = 0;
        if (!target || !FolderOfDispatch(target, &toUid, &toNum)) Raise(E_INVALIDARG, "The destination is not a folder.");
        // Pending changes are saved first so that they travel with the item. The destination
        // object was checked before this, but its read-only state is checked after, so a refusal
        // there leaves the item saved in its old folder.
        if (m_edit->isNew() || m_edit->dirty()) save();
        sim::Store& st = *m_edit->store();
        sim::Store& toStore = StoreOf(toUid);
        sim::Folder& to = FolderOf(toUid, toNum);
        if (to.readOnly) Raise(E_ACCESSDENIED, "You do not have permission to move items to this folder.");
        sim::Item* moved = nullptr;
        HRESULT hr = O().moveItem(st, *m_edit->stored(), toStore, to, &moved);
        if (FAILED(hr)) Raise(hr, "The item could not be moved.");
        // The moved item may be in another store, so the new object is built from the
        // destination's UID and the number the move reported.
        return NewItem(std::make_shared<sim::ItemEdit>(toUid, moved->num));
    }

    // Removes every attachment marked as contact photo along with the flag. AddPicture calls this
    // first, so pictures replace each other instead of piling up.
    void removePicture() {
        auto& atts = m_edit->editAttachments();
        atts.erase(std::remove_if(atts.begin(), atts.end(), [](const sim::Attachment& a) { return a.contactPhoto; }),
                   atts.end());
        m_edit->erase(sim::keys::HasPicture());
    }
};

}  // namespace

IDispatch* NewItem(std::shared_ptr<sim::ItemEdit> edit) {
    const sim::Value* cls = edit->get(sim::keys::MessageClass());
    // The kind is settled here, before the edit is moved away, and stays fixed for the object's
    // life: changing the message class later does not change its member list.
    const sim::ItemKind kind = sim::KindOfClass(cls ? cls->s : std::string());
    return new ItemObject(std::move(edit), kind);
}

}  // namespace olom
