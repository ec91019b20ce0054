/*
 * Keeps the pending changes of one item apart from the store and applies them together. No pointer
 * to the stored item is held between calls: each call finds it again by store uid and number, so
 * an item deleted or moved away meanwhile reads as gone. Reads look at the pending changes first
 * and at the stored item after them. save() inserts a new item or merges the changes into the
 * stored one, lets the Outlook object do its follow-up work, and then empties the pending changes,
 * so that the same object can be edited further.
 */
#include "platform/sim/OutlookEdit.h"

#include <utility>

#include "platform/sim/OutlookSchema.h"

namespace sim {

namespace {
constexpr HRESULT MAPI_E_OBJECT_DELETED_CODE = static_cast<HRESULT>(0x8004010Au);
}

const std::vector<UserPropDef> ItemEdit::kNoUserProps;
const std::vector<Attachment> ItemEdit::kNoAttachments;

ItemEdit::ItemEdit(const Bytes& storeUid, uint64_t num) : m_store(storeUid), m_num(num) {
    if (!num) return;  // a new item: no stored item has number 0
    Folder* f = nullptr;
    if (Store* s = store()) s->item(num, &f);
    if (f) m_folder = f->num;
}

ItemEdit ItemEdit::NewItem(const Bytes& storeUid, uint64_t folderNum, const std::string& messageClass) {
    ItemEdit e(storeUid, 0);
    e.m_folder = folderNum;
    e.m_props[keys::MessageClass()] = Value::Str(messageClass);
    e.m_userProps.emplace();
    e.m_attachments.emplace();
    return e;
}

Store* ItemEdit::store() const { return TheOutlook().storeByUid(m_store); }

Item* ItemEdit::stored(Folder** folder) const {
    if (!m_num) return nullptr;
    Store* s = store();
    return s ? s->item(m_num, folder) : nullptr;
}

Folder* ItemEdit::folder() const {
    Store* s = store();
    if (!s) return nullptr;
    if (m_num) {
        Folder* f = nullptr;
        return s->item(m_num, &f) ? f : nullptr;
    }
    return s->folder(m_folder);
}

bool ItemEdit::alive() const { return isNew() ? folder() != nullptr : stored() != nullptr; }

// A key present in m_props without a value is a pending erasure. It hides the stored value, so
// nullptr is returned for it without asking the stored item.
const Value* ItemEdit::get(const PropKey& key, const Item* stored) const {
    if (!m_props.empty()) {
        auto it = m_props.find(key);
        if (it != m_props.end()) return it->second ? &*it->second : nullptr;
    }
    return stored ? stored->get(key) : nullptr;
}

void ItemEdit::set(const PropKey& key, const Value& value) { m_props[key] = value; }

void ItemEdit::set(const PropKey& key, Value&& value) { m_props[key] = std::move(value); }

void ItemEdit::erase(const PropKey& key) { m_props[key] = std::nullopt; }

PropMap ItemEdit::props() const {
    PropMap all;
    if (const Item* i = stored()) all = i->props;
    for (const auto& [k, v] : m_props) {
        if (v) all[k] = *v;
        else all.erase(k);
    }
    return all;
}

const std::vector<UserPropDef>& ItemEdit::userProps(const Item* stored) const {
    if (m_userProps) return *m_userProps;
    return stored ? stored->userProps : kNoUserProps;
}

// The first edit copies the whole list as it reads now, and at save that copy replaces the stored
// list. Unlike properties, lists are not merged entry by entry.
std::vector<UserPropDef>& ItemEdit::editUserProps() {
    if (!m_userProps) m_userProps = userProps();
    return *m_userProps;
}

const std::vector<Attachment>& ItemEdit::attachments() const {
    if (m_attachments) return *m_attachments;
    const Item* i = stored();
    return i ? i->attachments : kNoAttachments;
}

std::vector<Attachment>& ItemEdit::editAttachments() {
    if (!m_attachments) m_attachments = attachments();
    return *m_attachments;
}

bool ItemEdit::locked() const {
    const Item* i = stored();
    return i && i->locked;
}

HRESULT ItemEdit::save(bool objectModel) {
    Outlook& o = TheOutlook();
    Store* s = store();
    if (!s) return MAPI_E_OBJECT_DELETED_CODE;
    Item* item = nullptr;
    if (isNew()) {
        Folder* f = s->folder(m_folder);
        if (!f) return MAPI_E_OBJECT_DELETED_CODE;
        auto fresh = std::make_unique<Item>();
        fresh->props = props();
        if (m_userProps) fresh->userProps = *m_userProps;
        if (m_attachments) fresh->attachments = *m_attachments;
        HRESULT hr = o.insertItem(*s, *f, std::move(fresh), &item);
        if (FAILED(hr)) return hr;
        // From here on isNew() is false, so the next save() updates the inserted item instead of
        // inserting a second one.
        m_num = item->num;
    } else {
        Folder* f = nullptr;
        item = s->item(m_num, &f);
        if (!item) return MAPI_E_OBJECT_DELETED_CODE;
        // Tested before anything is moved out of the pending changes, so a refused save leaves
        // them complete and can be tried again.
        if (f->readOnly) return E_ACCESSDENIED;
        // The changes are taken, not copied: discard() follows.
        for (auto& [k, v] : m_props) {
            if (v) item->props[k] = std::move(*v);
            else item->props.erase(k);
        }
        if (m_userProps) item->userProps = std::move(*m_userProps);
        if (m_attachments) item->attachments = std::move(*m_attachments);
        o.touch(*item);
    }
    if (objectModel) o.afterObjectModelSave(*s, *item);
    else o.mapNames(*s, item->props);
    item->props.shrink_to_fit();
    discard();
    return S_OK;
}

void ItemEdit::discard() {
    m_props.clear();
    m_userProps.reset();
    m_attachments.reset();
}

}  // namespace sim
