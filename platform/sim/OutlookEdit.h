// Unsaved changes to one item: what an open MAPI message or object-model item holds until
// it is saved. Reads see the changes first, then the stored item; saving writes only what
// was changed, so changes saved meanwhile through the other view are kept.
#pragma once
#include <map>
#include <optional>

#include "platform/sim/Outlook.h"

namespace sim {

class ItemEdit {
public:
    // An item that is stored.
    ItemEdit(const Bytes& storeUid, uint64_t num);
    // A new item, to be stored in the folder when saved.
    static ItemEdit NewItem(const Bytes& storeUid, uint64_t folderNum, const std::string& messageClass);

    const Bytes& storeUid() const { return m_store; }
    uint64_t num() const { return m_num; }
    uint64_t folderNum() const { return m_folder; }
    bool isNew() const { return m_num == 0; }

    Store* store() const;
    // The stored item; null for a new item or one that is gone. folder (if given) takes the
    // folder that holds it.
    Item* stored(Folder** folder = nullptr) const;
    // The folder that holds the item (for a new one: the folder it goes to).
    Folder* folder() const;
    // False when the item was stored and is gone (deleted, moved away).
    bool alive() const;
    // The same, for a call that has looked the stored item up already (stored()).
    bool alive(const Item* stored) const { return isNew() ? folder() != nullptr : stored != nullptr; }

    const Value* get(const PropKey& key) const { return get(key, stored()); }
    // The same, with the stored item looked up already (stored(); nothing changed since).
    const Value* get(const PropKey& key, const Item* stored) const;
    void set(const PropKey& key, const Value& value);
    void set(const PropKey& key, Value&& value);
    void erase(const PropKey& key);
    // All properties as they read now.
    PropMap props() const;

    const std::vector<UserPropDef>& userProps() const { return userProps(stored()); }
    const std::vector<UserPropDef>& userProps(const Item* stored) const;
    std::vector<UserPropDef>& editUserProps();
    const std::vector<Attachment>& attachments() const;
    std::vector<Attachment>& editAttachments();
    bool locked() const;

    bool dirty() const { return !m_props.empty() || m_userProps || m_attachments; }
    // Writes the changes (a new item is inserted; the modification time moves on). With
    // objectModel, what the object model does on a save follows (full name, file-as,
    // birthday appointments). E_ACCESSDENIED in a read-only folder; MAPI_E_OBJECT_DELETED
    // (0x8004010A) when the item is gone.
    HRESULT save(bool objectModel);
    void discard();

private:
    Bytes m_store;
    uint64_t m_num = 0;
    uint64_t m_folder = 0;
    std::map<PropKey, std::optional<Value>> m_props;
    std::optional<std::vector<UserPropDef>> m_userProps;
    std::optional<std::vector<Attachment>> m_attachments;
    static const std::vector<UserPropDef> kNoUserProps;
    static const std::vector<Attachment> kNoAttachments;
};

Outlook& TheOutlook();

}  // namespace sim
