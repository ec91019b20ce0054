// A vector kept behind one pointer: one pointer wide, and nothing allocated, while it is
// empty. For members that most objects leave empty (a property value's binary and multiple
// values).
#pragma once
#include <cstddef>
#include <memory>
#include <vector>

namespace sim {

// Holds a vector behind a unique_ptr that stays null until an element or edit() needs it. A null
// pointer and a box holding an empty vector both count as empty. Const reads go through vec(),
// which falls back on one shared empty vector, while additions go through edit(), which makes the
// box on demand.
template <class T>
class BoxedVector {
public:
    using value_type = T;
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;
    using size_type = size_t;

    BoxedVector() = default;
    // A source whose box holds an empty vector is copied as null, so the copy allocates only for
    // real elements.
    BoxedVector(const BoxedVector& o) : m_v(o.empty() ? nullptr : std::make_unique<std::vector<T>>(*o.m_v)) {}
    BoxedVector(BoxedVector&&) noexcept = default;
    BoxedVector& operator=(const BoxedVector& o) {
        // Passing the vector on picks the overload below, which reuses a box already held.
        if (this != &o) *this = o.vec();
        return *this;
    }
    BoxedVector& operator=(BoxedVector&&) noexcept = default;
    BoxedVector& operator=(const std::vector<T>& v) {
        if (v.empty()) m_v.reset();
        else if (m_v) *m_v = v;
        else m_v = std::make_unique<std::vector<T>>(v);
        return *this;
    }
    BoxedVector& operator=(std::vector<T>&& v) {
        // The old box is replaced, not refilled, so references taken from edit() before this
        // dangle.
        if (v.empty()) m_v.reset();
        else m_v = std::make_unique<std::vector<T>>(std::move(v));
        return *this;
    }

    // The values as a vector (an empty one while nothing is held).
    const std::vector<T>& vec() const { return m_v ? *m_v : Empty(); }
    operator const std::vector<T>&() const { return vec(); }
    // The box stays even if the caller leaves the vector empty.
    std::vector<T>& edit() {
        if (!m_v) m_v = std::make_unique<std::vector<T>>();
        return *m_v;
    }

    bool empty() const { return !m_v || m_v->empty(); }
    size_type size() const { return m_v ? m_v->size() : 0; }
    const_iterator begin() const { return vec().begin(); }
    const_iterator end() const { return vec().end(); }
    // Without a box both ends are value-initialized iterators, which compare equal, so a loop runs
    // zero times and allocates nothing.
    iterator begin() { return m_v ? m_v->begin() : iterator(); }
    iterator end() { return m_v ? m_v->end() : iterator(); }
    const T* data() const { return m_v ? m_v->data() : nullptr; }
    T* data() { return m_v ? m_v->data() : nullptr; }
    template <class It>
    void assign(It first, It last) {
        if (first == last) m_v.reset();
        else edit().assign(first, last);
    }
    // Needs i < size(): unlike edit(), indexing makes no box, and there is none to read while the
    // pointer is null.
    const T& operator[](size_type i) const { return (*m_v)[i]; }
    T& operator[](size_type i) { return (*m_v)[i]; }
    void push_back(const T& v) { edit().push_back(v); }
    void push_back(T&& v) { edit().push_back(std::move(v)); }
    template <class... Args>
    T& emplace_back(Args&&... args) {
        return edit().emplace_back(std::forward<Args>(args)...);
    }
    // Frees the vector with its capacity, not just its elements.
    void clear() { m_v.reset(); }

    // Comparing through vec() makes a null box equal to an empty one.
    friend bool operator==(const BoxedVector& a, const BoxedVector& b) { return a.vec() == b.vec(); }
    friend bool operator==(const BoxedVector& a, const std::vector<T>& b) { return a.vec() == b; }
    friend auto operator<=>(const BoxedVector& a, const BoxedVector& b) { return a.vec() <=> b.vec(); }

private:
    static const std::vector<T>& Empty() {
        static const std::vector<T> empty;
        return empty;
    }
    std::unique_ptr<std::vector<T>> m_v;
};

}  // namespace sim
