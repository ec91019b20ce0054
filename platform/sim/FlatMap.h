// A map kept as one sorted vector of pairs: the part of std::map's interface that the store
// uses, in the same order, at a fraction of a node-based map's memory. Inserting or erasing
// moves the pairs after the place, so references and iterators into the map last only
// until its next insertion or erasure.
#pragma once
#include <algorithm>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

namespace sim {

template <class K, class V, class Less = std::less<K>>
class FlatMap {
public:
    using key_type = K;
    using mapped_type = V;
    using value_type = std::pair<K, V>;
    using size_type = size_t;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    FlatMap() = default;
    FlatMap(std::initializer_list<value_type> pairs) {
        for (const auto& p : pairs) insert(p);
    }

    iterator begin() { return m_pairs.begin(); }
    iterator end() { return m_pairs.end(); }
    const_iterator begin() const { return m_pairs.begin(); }
    const_iterator end() const { return m_pairs.end(); }
    const_iterator cbegin() const { return m_pairs.begin(); }
    const_iterator cend() const { return m_pairs.end(); }

    bool empty() const { return m_pairs.empty(); }
    size_type size() const { return m_pairs.size(); }
    void clear() { m_pairs.clear(); }
    // Gives back the room that insertions left unused.
    void shrink_to_fit() { m_pairs.shrink_to_fit(); }
    size_type capacity() const { return m_pairs.capacity(); }

    iterator lower_bound(const K& k) {
        return std::lower_bound(m_pairs.begin(), m_pairs.end(), k, KeyLess{});
    }
    const_iterator lower_bound(const K& k) const {
        return std::lower_bound(m_pairs.begin(), m_pairs.end(), k, KeyLess{});
    }
    iterator find(const K& k) {
        auto it = lower_bound(k);
        return it != end() && !Less{}(k, it->first) ? it : end();
    }
    const_iterator find(const K& k) const {
        auto it = lower_bound(k);
        return it != end() && !Less{}(k, it->first) ? it : end();
    }
    bool contains(const K& k) const { return find(k) != end(); }
    size_type count(const K& k) const { return contains(k) ? 1 : 0; }

    V& operator[](const K& k) { return try_emplace(k).first->second; }
    V& at(const K& k) {
        auto it = find(k);
        if (it == end()) throw std::out_of_range("FlatMap::at");
        return it->second;
    }
    const V& at(const K& k) const {
        auto it = find(k);
        if (it == end()) throw std::out_of_range("FlatMap::at");
        return it->second;
    }

    template <class... Args>
    std::pair<iterator, bool> try_emplace(const K& k, Args&&... args) {
        auto it = lower_bound(k);
        if (it != end() && !Less{}(k, it->first)) return {it, false};
        return {place(it, value_type(std::piecewise_construct, std::forward_as_tuple(k),
                                     std::forward_as_tuple(std::forward<Args>(args)...))),
                true};
    }
    template <class... Args>
    std::pair<iterator, bool> emplace(const K& k, Args&&... args) {
        return try_emplace(k, std::forward<Args>(args)...);
    }
    std::pair<iterator, bool> insert(const value_type& p) { return try_emplace(p.first, p.second); }
    std::pair<iterator, bool> insert(value_type&& p) { return try_emplace(p.first, std::move(p.second)); }
    template <class M>
    std::pair<iterator, bool> insert_or_assign(const K& k, M&& value) {
        auto r = try_emplace(k, std::forward<M>(value));
        if (!r.second) r.first->second = std::forward<M>(value);
        return r;
    }

    iterator erase(const_iterator it) { return m_pairs.erase(it); }
    iterator erase(iterator it) { return m_pairs.erase(it); }
    iterator erase(const_iterator first, const_iterator last) { return m_pairs.erase(first, last); }
    size_type erase(const K& k) {
        auto it = find(k);
        if (it == end()) return 0;
        m_pairs.erase(it);
        return 1;
    }

    // Assigns every pair of more, in order, as operator[] would one by one (a later pair of a
    // key replaces an earlier one), moving each value once instead of once per insertion.
    void assign_all(std::vector<value_type>&& more) {
        if (more.empty()) return;
        std::vector<size_t> order(more.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return Less{}(more[a].first, more[b].first); });
        std::vector<value_type> merged;
        merged.reserve(m_pairs.size() + more.size());
        auto old = m_pairs.begin();
        for (size_t i = 0; i < order.size(); ++i) {
            value_type& p = more[order[i]];
            // Of equal keys in more, the last one given stays.
            if (i + 1 < order.size() && !Less{}(p.first, more[order[i + 1]].first)) continue;
            while (old != m_pairs.end() && Less{}(old->first, p.first)) merged.push_back(std::move(*old++));
            if (old != m_pairs.end() && !Less{}(p.first, old->first)) ++old;  // replaced
            merged.push_back(std::move(p));
        }
        while (old != m_pairs.end()) merged.push_back(std::move(*old++));
        m_pairs.swap(merged);
        more.clear();
    }

    bool operator==(const FlatMap& o) const { return m_pairs == o.m_pairs; }

private:
    struct KeyLess {
        bool operator()(const value_type& p, const K& k) const { return Less{}(p.first, k); }
    };
    // Inserts before it; the vector grows by a quarter at a time, not twice its size.
    iterator place(iterator it, value_type&& p) {
        if (m_pairs.size() == m_pairs.capacity()) {
            const auto at = it - m_pairs.begin();
            m_pairs.reserve(m_pairs.size() + m_pairs.size() / 4 + 4);
            it = m_pairs.begin() + at;
        }
        return m_pairs.insert(it, std::move(p));
    }

    std::vector<value_type> m_pairs;
};

}  // namespace sim
