// TextIndex: objects by a text member of theirs, which it does not copy. Open addressing
// over the texts' hashes; texts compare as the text maps compare their keys (up to the first
// NUL). An indexed object's text must not change while it is indexed. Never walked in an
// order that anything keeps.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "platform/mfc/CException.h"
#include "platform/mfc/CString.h"
#include "platform/mfc/TextHash.h"

template <class T, CString T::*Text>
class TextIndex {
public:
    static size_t HashOf(const char* text) { return static_cast<size_t>(TextHash64(text)); }

    size_t GetCount() const { return m_nCount; }
    T* Find(const char* text) const { return m_nCount ? Find(text, HashOf(text)) : nullptr; }
    T* Find(const char* text, size_t hash) const {
        const size_t i = SlotOf(text, hash);
        return i == kNone ? nullptr : m_slots[i].object;
    }
    // Indexes object under its text, in place of the object indexed under it if any.
    void Set(T* object) {
        const char* text = (object->*Text).GetString();
        const size_t hash = HashOf(text);
        const size_t i = SlotOf(text, hash);
        if (i != kNone)
            m_slots[i].object = object;
        else
            Add(object, hash);
    }
    // Indexes object, whose text (of that hash) is not in the index.
    void Add(T* object, size_t hash) {
        if ((m_nCount + 1) * 4 > m_slots.size() * 3) Grow(m_slots.empty() ? 16 : m_slots.size() * 2);
        Place(Slot{hash, object});
        ++m_nCount;
    }
    // FALSE when the text is not in the index.
    bool Remove(const char* text) {
        if (!m_nCount) return false;
        size_t i = SlotOf(text, HashOf(text));
        if (i == kNone) return false;
        // The slots after the one freed move back unless their probe starts after it.
        const size_t mask = m_slots.size() - 1;
        for (size_t j = (i + 1) & mask; m_slots[j].object; j = (j + 1) & mask) {
            const size_t home = Home(m_slots[j].hash);
            const bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
            if (stays) continue;
            m_slots[i] = m_slots[j];
            i = j;
        }
        m_slots[i] = Slot{0, nullptr};
        --m_nCount;
        return true;
    }
    void Clear() {
        m_slots.clear();
        m_slots.shrink_to_fit();
        m_nCount = 0;
    }
    // Room for count objects without growing.
    void Reserve(size_t count) {
        size_t size = m_slots.empty() ? 16 : m_slots.size();
        while (count * 4 > size * 3) size *= 2;
        if (size > m_slots.size()) Grow(size);
    }
    template <class F>
    void ForEach(F&& f) const {
        for (const Slot& s : m_slots)
            if (s.object) f(s.object);
    }

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);
    struct Slot {
        size_t hash;
        T* object;  // null: a free slot
    };
    size_t Home(size_t hash) const { return hash & (m_slots.size() - 1); }
    size_t SlotOf(const char* text, size_t hash) const {
        if (m_slots.empty()) return kNone;
        const size_t mask = m_slots.size() - 1;
        for (size_t i = Home(hash); m_slots[i].object; i = (i + 1) & mask)
            if (m_slots[i].hash == hash && std::strcmp((m_slots[i].object->*Text).GetString(), text) == 0) return i;
        return kNone;
    }
    void Place(const Slot& slot) {
        const size_t mask = m_slots.size() - 1;
        size_t i = Home(slot.hash);
        while (m_slots[i].object) i = (i + 1) & mask;
        m_slots[i] = slot;
    }
    void Grow(size_t size) {
        std::vector<Slot> old;
        try {
            old.assign(size, Slot{0, nullptr});
        } catch (const std::bad_alloc&) {
            AfxThrowMemoryException();
        }
        old.swap(m_slots);
        for (const Slot& s : old)
            if (s.object) Place(s);
    }

    std::vector<Slot> m_slots;  // a power of two in size, at most three quarters full
    size_t m_nCount = 0;
};
