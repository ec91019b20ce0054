// A MAPI table over rows that its owner supplies: columns, a restriction, a sort order
// and a cursor. The rows are taken when they are first read or counted, and kept (taken
// again only when a selective table is asked for a property its rows do not hold).
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "platform/mapi/MapiImpl.h"

namespace mapi_impl {

namespace {

// Calls that need rows go through snapshot(), which fills m_rows the first time, and filter(),
// which then builds m_view: the indexes of the rows that pass the restriction, in sort order. The
// cursor m_pos counts positions in m_view, not in m_rows, so Restrict and SortTable put it back to
// 0. A selective source is told which property ids to deliver, and m_held remembers them so that
// retakeIfMissing() can tell when a new column, restriction or sort key needs another take.
class Table final : public ComObject<IMAPITable> {
public:
    Table(SelectiveRowSource source, bool selective, std::vector<ULONG> columns, ReadCheck readCheck)
        : m_source(std::move(source)),
          m_selective(selective),
          m_readCheck(std::move(readCheck)),
          m_columns(std::move(columns)) {}

    // The text is that of the last failure noted by enter() or by the read check. A later success
    // does not clear it.
    HRESULT GetLastError(HRESULT, ULONG, LPMAPIERROR* error) override {
        return MakeError(m_lastError.empty() ? "No error." : m_lastError, error);
    }
    HRESULT Advise(ULONG, LPMAPIADVISESINK, ULONG*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT Unadvise(ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT GetStatus(ULONG* status, ULONG* type) override {
        if (status) *status = 0;  // TBLSTAT_COMPLETE
        if (type) *type = 1;      // TBLTYPE_SNAPSHOT
        return S_OK;
    }
    HRESULT SetColumns(LPSPropTagArray columns, ULONG) override {
        if (HRESULT hr = enter("SetColumns")) return hr;
        if (!columns || !columns->cValues) return MAPI_E_INVALID_PARAMETER;
        m_columns = TagsOf(columns);
        // Before the first take nothing needs doing, because snapshot() will ask for the new
        // columns itself. The restriction and sort order are unchanged, so the view is rebuilt
        // only if the rows are taken again.
        if (m_taken) retakeIfMissing();
        return S_OK;
    }
    HRESULT QueryColumns(ULONG, LPSPropTagArray* columns) override {
        if (!columns) return MAPI_E_INVALID_PARAMETER;
        void* buf = nullptr;
        // The array is the caller's to release with MAPIFreeBuffer, and later column changes do
        // not reach it.
        SCODE sc = MAPIAllocateBuffer(static_cast<ULONG>(CbNewSPropTagArray(m_columns.size())), &buf);
        if (FAILED(sc)) return sc;
        auto* t = static_cast<LPSPropTagArray>(buf);
        t->cValues = static_cast<ULONG>(m_columns.size());
        for (size_t i = 0; i < m_columns.size(); ++i) t->aulPropTag[i] = m_columns[i];
        *columns = t;
        return S_OK;
    }
    HRESULT GetRowCount(ULONG, ULONG* count) override {
        if (!count) return MAPI_E_INVALID_PARAMETER;
        *count = 0;
        if (HRESULT hr = enter("GetRowCount")) return hr;
        snapshot();
        *count = static_cast<ULONG>(m_view.size());
        return S_OK;
    }
    HRESULT SeekRow(BOOKMARK origin, LONG rows, LONG* sought) override {
        if (HRESULT hr = enter("SeekRow")) return hr;
        snapshot();
        LONG base = 0;
        if (origin == BOOKMARK_CURRENT) base = static_cast<LONG>(m_pos);
        else if (origin == BOOKMARK_END) base = static_cast<LONG>(m_view.size());
        else if (origin != BOOKMARK_BEGINNING) return MAPI_E_INVALID_BOOKMARK;
        // The target is held between 0 and the row count, so a move past either end stops there.
        // With 10 rows and the cursor at 8, a move of 5 lands on 10 and reports 2 rows moved.
        LONG target = std::clamp<LONG>(base + rows, 0, static_cast<LONG>(m_view.size()));
        if (sought) *sought = target - base;
        m_pos = static_cast<size_t>(target);
        return S_OK;
    }
    HRESULT SeekRowApprox(ULONG num, ULONG den) override {
        snapshot();
        if (!den) return MAPI_E_INVALID_PARAMETER;
        // The product is formed in 64 bits so that a large row count times num does not wrap. With
        // 200 rows, 1 over 4 gives position 50.
        m_pos = static_cast<size_t>(static_cast<uint64_t>(m_view.size()) * num / den);
        return S_OK;
    }
    HRESULT QueryPosition(ULONG* row, ULONG* num, ULONG* den) override {
        snapshot();
        if (row) *row = static_cast<ULONG>(m_pos);
        if (num) *num = static_cast<ULONG>(m_pos);
        if (den) *den = static_cast<ULONG>(m_view.size());
        return S_OK;
    }
    HRESULT FindRow(LPSRestriction restriction, BOOKMARK origin, ULONG) override {
        if (HRESULT hr = enter("FindRow")) return hr;
        Restriction r;
        HRESULT hr = CopyRestriction(restriction, &r);
        if (FAILED(hr)) return hr;
        snapshot();
        // The restriction may look at properties outside the columns, so their ids are added to
        // the held ones before any row is tested. Otherwise Matches would treat them as absent.
        if (m_selective) {
            std::vector<uint16_t> ids;
            AddIds(r, ids);
            retakeIfMissing(ids);
        }
        // The start is worked out after a possible retake, since that can change the size of the
        // view. Starting at the end leaves nothing to search, and a search without a hit leaves
        // the cursor where it was.
        size_t from = origin == BOOKMARK_BEGINNING ? 0 : (origin == BOOKMARK_END ? m_view.size() : m_pos);
        for (size_t i = from; i < m_view.size(); ++i)
            if (Matches(r, m_rows[m_view[i]])) {
                m_pos = i;
                return S_OK;
            }
        return MAPI_E_NOT_FOUND;
    }
    HRESULT Restrict(LPSRestriction restriction, ULONG) override {
        if (HRESULT hr = enter("Restrict")) return hr;
        // A null restriction lifts the current one. One that cannot be copied returns before
        // m_restriction or the cursor is touched.
        if (!restriction) {
            m_restriction.reset();
        } else {
            Restriction r;
            HRESULT hr = CopyRestriction(restriction, &r);
            if (FAILED(hr)) return hr;
            m_restriction = std::move(r);
        }
        m_pos = 0;
        // A retake ends in filter() already, so the direct call is for the case where the held
        // rows are enough. If no rows were taken yet, snapshot() applies the restriction later.
        if (m_taken && !retakeIfMissing()) filter();
        return S_OK;
    }
    HRESULT CreateBookmark(BOOKMARK* position) override {
        if (!position) return MAPI_E_INVALID_PARAMETER;
        *position = 3 + m_pos;
        return S_OK;
    }
    HRESULT FreeBookmark(BOOKMARK) override { return S_OK; }
    HRESULT SortTable(LPSSortOrderSet sort, ULONG) override {
        if (HRESULT hr = enter("SortTable")) return hr;
        // The old order is dropped first, so a null sort set puts the rows back in the order the
        // source gave them.
        m_sort.clear();
        if (sort)
            for (ULONG i = 0; i < sort->cSorts; ++i) m_sort.push_back(sort->aSort[i]);
        m_pos = 0;
        if (m_taken && !retakeIfMissing()) filter();
        return S_OK;
    }
    HRESULT QuerySortOrder(LPSSortOrderSet*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT QueryRows(LONG count, ULONG, LPSRowSet* rows) override {
        if (!rows) return MAPI_E_INVALID_PARAMETER;
        *rows = nullptr;
        if (HRESULT hr = enter("QueryRows")) return hr;
        if (count <= 0) return MAPI_E_INVALID_PARAMETER;
        snapshot();
        // The check sees the cursor position before the read and runs before any allocation. A
        // non-zero result is returned as it is, with the cursor unmoved.
        if (m_readCheck)
            if (HRESULT hr = m_readCheck(m_pos)) {
                m_lastError = "IMAPITable::QueryRows failed.";
                return hr;
            }
        // The inner min keeps the subtraction from wrapping when the cursor stands beyond the
        // view. With 10 rows, the cursor at 8 and a count of 5, n is 2; at the end n is 0 and the
        // caller gets an empty set with S_OK.
        const size_t n = std::min(static_cast<size_t>(count), m_view.size() - std::min(m_pos, m_view.size()));
        void* buf = nullptr;
        SCODE sc = MAPIAllocateBuffer(static_cast<ULONG>(CbNewSRowSet(std::max<size_t>(1, n))), &buf);
        if (FAILED(sc)) return sc;
        auto* set = static_cast<LPSRowSet>(buf);
        set->cRows = 0;
        for (size_t i = 0; i < n; ++i) {
            const RowMap& row = m_rows[m_view[m_pos + i]];
            ULONG got = 0;
            LPSPropValue vals = nullptr;
            // The values follow m_columns, not the order of the properties in the row, so the
            // caller can index them by column.
            HRESULT hr = BuildValuesWith(
                m_columns, [&row](ULONG tag) { return row.get(static_cast<uint16_t>(PROP_ID(tag))); }, &got, &vals);
            if (FAILED(hr)) {
                // FreeProws releases the values of the cRows rows finished so far, and then the
                // set. That is why cRows grows only after a row is completely filled in.
                FreeProws(set);
                return hr;
            }
            set->aRow[i].ulAdrEntryPad = 0;
            set->aRow[i].cValues = got;
            set->aRow[i].lpProps = vals;
            set->cRows = static_cast<ULONG>(i + 1);
        }
        // The cursor moves only once the whole batch is built, so a failed read can be repeated
        // from the same row.
        m_pos += n;
        *rows = set;
        return S_OK;
    }
    HRESULT Abort() override { return S_OK; }
    HRESULT WaitForCompletion(ULONG, ULONG, ULONG* status) override {
        if (status) *status = 0;
        return S_OK;
    }

private:
    SelectiveRowSource m_source;
    bool m_selective = false;
    // Kept sorted and without duplicates, as the std::includes test in retakeIfMissing() requires.
    std::vector<uint16_t> m_held;  // the ids the rows hold (selective tables)
    ReadCheck m_readCheck;
    std::vector<ULONG> m_columns;
    std::string m_lastError;
    std::optional<Restriction> m_restriction;
    std::vector<SSortOrder> m_sort;
    bool m_taken = false;
    std::vector<RowMap> m_rows;
    // Indexes into m_rows. They go stale when m_rows is replaced, so take() rebuilds them at once.
    std::vector<size_t> m_view;
    size_t m_pos = 0;

    // Asks the simulation for the outcome of the named method. Callers return any non-zero result
    // straight away, and its text is kept for GetLastError.
    HRESULT enter(const char* method) {
        const std::string name = "IMAPITable::" + std::string(method);
        HRESULT hr = Call(name.c_str());
        if (hr) m_lastError = name + " failed.";
        return hr;
    }

    void snapshot() {
        if (m_taken) return;
        m_taken = true;
        take(wantedIds());
    }

    void take(std::vector<uint16_t> ids) {
        m_rows = m_source(ids);
        // A whole-row source is dropped once it has delivered, which frees whatever it captured.
        // It is not called again, because retakeIfMissing() turns back early for such tables.
        if (m_selective) m_held = std::move(ids);
        else m_source = nullptr;
        filter();
    }

    // Walks nested restrictions too. A tag of 0 marks an unused slot and is skipped; tag2 is
    // filled for property comparisons.
    static void AddIds(const Restriction& r, std::vector<uint16_t>& ids) {
        for (ULONG tag : {r.tag, r.tag2})
            if (tag) ids.push_back(static_cast<uint16_t>(PROP_ID(tag)));
        for (const Restriction& sub : r.sub) AddIds(sub, ids);
    }

    static void Normalise(std::vector<uint16_t>& ids) {
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    }

    // The columns, and the properties that the restriction and the sort order look at.
    std::vector<uint16_t> wantedIds() const {
        std::vector<uint16_t> ids;
        if (!m_selective) return ids;
        for (ULONG tag : m_columns) ids.push_back(static_cast<uint16_t>(PROP_ID(tag)));
        if (m_restriction) AddIds(*m_restriction, ids);
        for (const SSortOrder& s : m_sort) ids.push_back(static_cast<uint16_t>(PROP_ID(s.ulPropTag)));
        Normalise(ids);
        return ids;
    }

    // Takes the rows again, keeping the cursor, when they lack any property now asked for.
    bool retakeIfMissing(std::vector<uint16_t> extra = {}) {
        if (!m_selective) return false;
        std::vector<uint16_t> ids = wantedIds();
        ids.insert(ids.end(), extra.begin(), extra.end());
        Normalise(ids);
        // Both lists must be sorted here. If 1, 3 and 5 are held, wanting 1 and 5 needs no retake,
        // while wanting 1 and 4 does.
        if (std::includes(m_held.begin(), m_held.end(), ids.begin(), ids.end())) return false;
        // The ids already held are asked for again as well, so the set only grows and switching
        // back to earlier columns costs no further take.
        ids.insert(ids.end(), m_held.begin(), m_held.end());
        Normalise(ids);
        const size_t pos = m_pos;
        take(std::move(ids));
        // take() may return fewer matching rows than before, so the old position is cut to the new
        // view.
        m_pos = std::min(pos, m_view.size());
        return true;
    }

    void filter() {
        m_view.clear();
        m_view.reserve(m_rows.size());
        for (size_t i = 0; i < m_rows.size(); ++i)
            if (!m_restriction || Matches(*m_restriction, m_rows[i])) m_view.push_back(i);
        if (m_sort.empty()) return;
        // A stable sort leaves rows with equal keys in source order. The keys are tried in turn,
        // and a later one counts only when the earlier ones tie.
        std::stable_sort(m_view.begin(), m_view.end(), [&](size_t a, size_t b) {
            for (const SSortOrder& s : m_sort) {
                auto id = static_cast<uint16_t>(PROP_ID(s.ulPropTag));
                auto ia = m_rows[a].find(id);
                auto ib = m_rows[b].find(id);
                const sim::Value* va = ia == m_rows[a].end() ? nullptr : &ia->second;
                const sim::Value* vb = ib == m_rows[b].end() ? nullptr : &ib->second;
                int c = 0;
                // A missing value ranks below a present one, so such rows come first when
                // ascending and last when descending. Two missing values tie.
                if (!va || !vb) c = va ? 1 : (vb ? -1 : 0);
                else c = Less(*va, *vb) ? -1 : (Less(*vb, *va) ? 1 : 0);
                if (s.ulOrder == TABLE_SORT_DESCEND) c = -c;
                if (c) return c < 0;
            }
            return false;
        });
    }

    // Values of different types are ordered by type number, which keeps the ordering consistent
    // for the sort. ANSI strings are compared without regard to case.
    static bool Less(const sim::Value& a, const sim::Value& b) {
        if (a.type != b.type) return a.type < b.type;
        if (a.type == PT_STRING8) return strcasecmp(a.s.c_str(), b.s.c_str()) < 0;
        if (a.type == PT_BINARY) return a.bin < b.bin;
        if (a.type == PT_DOUBLE || a.type == PT_APPTIME || a.type == PT_R4) return a.d < b.d;
        return a.i < b.i;
    }
};

// Gives a source without column choice the selective signature by ignoring the id list, so Table
// needs only one kind of source.
SelectiveRowSource Whole(RowSource source) {
    return [source = std::move(source)](const std::vector<uint16_t>&) { return source(); };
}

}  // namespace

LPMAPITABLE NewTable(RowSource source, std::vector<ULONG> defaultColumns) {
    return new Table(Whole(std::move(source)), false, std::move(defaultColumns), nullptr);
}

LPMAPITABLE NewTable(RowSource source, std::vector<ULONG> defaultColumns, ReadCheck readCheck) {
    return new Table(Whole(std::move(source)), false, std::move(defaultColumns), std::move(readCheck));
}

LPMAPITABLE NewSelectiveTable(SelectiveRowSource source, std::vector<ULONG> defaultColumns) {
    return new Table(std::move(source), true, std::move(defaultColumns), nullptr);
}

}  // namespace mapi_impl
