// ScopedIterator: an iterator of a table that the table deletes again on every way out of
// the scope that made it. Null when the table could not make one.
#pragma once
#include "framework/table/GIterator.h"
#include "framework/table/kdTable.h"

class ScopedIterator {
public:
    ScopedIterator(kdTable* table, GIterator* iterator) : m_table(table), m_iterator(iterator) {}
    ~ScopedIterator() {
        if (m_iterator) m_table->DeleteIterator(m_iterator);
    }
    ScopedIterator(const ScopedIterator&) = delete;
    ScopedIterator& operator=(const ScopedIterator&) = delete;

    GIterator* Get() const { return m_iterator; }
    GIterator* operator->() const { return m_iterator; }
    explicit operator bool() const { return m_iterator != nullptr; }

private:
    kdTable* m_table;
    GIterator* m_iterator;
};
