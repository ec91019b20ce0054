// An owning-agnostic set of pointers that keeps the order in which they were added:
// O(1) insertion, lookup and removal. The tables keep their records and iterators in it.
#pragma once
#include <cstddef>
#include <list>
#include <unordered_map>

template <class T>
class kdPtrSet {
public:
    using const_iterator = typename std::list<T*>::const_iterator;

    bool Contains(const T* p) const { return m_index.count(const_cast<T*>(p)) != 0; }
    // False when p is already in the set.
    bool Add(T* p) {
        if (Contains(p)) return false;
        m_items.push_back(p);
        m_index.emplace(p, std::prev(m_items.end()));
        return true;
    }
    // False when p is not in the set.
    bool Remove(const T* p) {
        auto it = m_index.find(const_cast<T*>(p));
        if (it == m_index.end()) return false;
        m_items.erase(it->second);
        m_index.erase(it);
        return true;
    }
    void Clear() {
        m_items.clear();
        m_index.clear();
    }
    size_t Size() const { return m_items.size(); }
    bool Empty() const { return m_items.empty(); }
    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }

private:
    std::list<T*> m_items;
    std::unordered_map<T*, typename std::list<T*>::iterator> m_index;
};
