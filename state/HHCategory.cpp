/*
 * Compares the handheld's present categories with a stored set and keeps one entry per category,
 * marked kept, renamed, new or gone. Build pairs the two sets, first by id and then by name, and
 * fills m_entries; the other methods walk or search that list. Out values point into m_entries, so
 * Build must run first, and another Build makes earlier pointers invalid. GetFirst and GetNext
 * share m_nCursor, so one walk at a time is possible, while the searches leave the cursor alone.
 */
#include "state/HHCategory.h"

#include "framework/category/CkdCategoryMgr.h"
#include "framework/error/CkdError.h"
#include "framework/message/LoadMessage.h"
#include "resources/ConduitStrings.h"
#include "state/CategoryLinks.h"

namespace {

constexpr const char* kModule = "HHCategory";

// The categories of a set by slot (null where a slot is free).
void BySlot(const CkdCategoryMgr& set, CkdCategory* (&slots)[CkdCategoryMgr::kMaxCategories]) {
    for (int i = 0; i < CkdCategoryMgr::kMaxCategories; ++i) {
        slots[i] = nullptr;
        CkdCategory* found = nullptr;
        if (set.FindByIndex(i, found) == CkdCategoryMgr::kOk) slots[i] = found;
    }
}

HHCategoryEntry MakeEntry(const CkdCategory& c, const CString& name, const CString& prevName, int state) {
    HHCategoryEntry e;
    // Id and index are cut to one byte, so a value above 255 would lose its upper bits.
    e.m_nCategoryId = static_cast<BYTE>(c.m_nId);
    e.m_nCategoryIndex = static_cast<BYTE>(c.m_nIndex);
    e.m_strName = name;
    e.m_strPrevName = prevName;
    e.m_nState = state;
    return e;
}

}  // namespace

HHCategory::HHCategory(CkdError* errors) : m_nCursor(-1), m_pErrors(errors), m_bDuplicateNames(FALSE) {}

HHCategory::~HHCategory() = default;

void HHCategory::Build(const CkdCategoryMgr& current, const CkdCategoryMgr& stored) {
    constexpr int kSlots = CkdCategoryMgr::kMaxCategories;
    m_entries.RemoveAll();
    m_nCursor = -1;
    CkdCategory* now[kSlots];
    CkdCategory* before[kSlots];
    BySlot(current, now);
    BySlot(stored, before);

    // Matching by id comes first for every stored category, so that a current category
    // renamed to the name of one deleted since is still found as the rename it is.
    CkdCategory* match[kSlots] = {};
    bool byId[kSlots] = {};
    // A current category can be claimed once only, so two stored categories never share one;
    // whatever stays unclaimed becomes a new entry below.
    bool claimed[kSlots] = {};
    for (int s = 0; s < kSlots; ++s) {
        if (!before[s]) continue;
        for (int c = 0; c < kSlots; ++c) {
            if (now[c] && !claimed[c] && now[c]->m_nId == before[s]->m_nId) {
                match[s] = now[c];
                byId[s] = true;
                claimed[c] = true;
                break;
            }
        }
    }
    // Then by name, among current categories that no stored category claimed by id and
    // whose ids the stored set does not hold.
    for (int s = 0; s < kSlots; ++s) {
        if (!before[s] || match[s]) continue;
        for (int c = 0; c < kSlots; ++c) {
            if (!now[c] || claimed[c] || now[c]->m_szName != before[s]->m_szName) continue;
            CkdCategory* storedWithId = nullptr;
            // This skips a current category whose id is stored but was already matched. If two
            // current categories both have id 5 and one stored category has it, the second is not
            // paired by name and ends up as kdCatNew.
            if (stored.FindById(now[c]->m_nId, storedWithId) == CkdCategoryMgr::kOk) continue;
            match[s] = now[c];
            claimed[c] = true;
            break;
        }
    }

    for (int s = 0; s < kSlots; ++s) {
        const CkdCategory* S = before[s];
        if (!S) continue;
        const CkdCategory* C = match[s];
        if (C && byId[s]) {
            HHCategoryEntry e = MakeEntry(*C, C->m_szName, C->m_szName, kdCatKept);
            e.m_nCategoryId = static_cast<BYTE>(S->m_nId);
            // Stored id 3 "Work" that is now id 3 "Job" becomes kdCatRenamed with "Job" as name
            // and "Work" as previous name. With a stored id of 0 or a current index of 0 the entry
            // stays kdCatKept and carries the current name in both fields.
            if (S->m_nId != 0 && C->m_nIndex != 0 && C->m_szName != S->m_szName) {
                e.m_nState = kdCatRenamed;
                e.m_strPrevName = S->m_szName;
            }
            m_entries.Add(e);
        } else if (C) {
            // Same name under another id counts as kept, and the entry takes the current id and
            // index: stored id 3 "Work" and current id 9 "Work" give one entry with id 9.
            m_entries.Add(MakeEntry(*C, S->m_szName, S->m_szName, kdCatKept));
        } else {
            m_entries.Add(MakeEntry(*S, S->m_szName, S->m_szName, kdCatGone));
        }
    }
    // New categories go in last, so the list holds the stored ones in slot order first; the
    // searches that return their first match depend on this order.
    for (int c = 0; c < kSlots; ++c)
        if (now[c] && !claimed[c]) m_entries.Add(MakeEntry(*now[c], now[c]->m_szName, now[c]->m_szName, kdCatNew));

    m_bDuplicateNames = FALSE;
    for (int i = 0; i < m_entries.GetSize(); ++i) {
        // Gone entries cannot clash, since their names are no longer in use on the handheld. Only
        // the first clash found is reported, then the check ends.
        if (m_entries[i].m_nState == kdCatGone) continue;
        for (int j = i + 1; j < m_entries.GetSize(); ++j) {
            if (m_entries[j].m_nState == kdCatGone) continue;
            if (m_entries[i].m_strName.CompareNoCase(m_entries[j].m_strName) != 0) continue;
            m_bDuplicateNames = TRUE;
            if (m_pErrors)
                m_pErrors->Add(kdResultCategory,
                               LoadMessage(IDS_THERE_TWO_CATEGORIES_SAME_CASE, m_entries[j].m_strName), CString(),
                               kdStatusError, kModule, __LINE__);
            return;
        }
    }
}

BOOL HHCategory::GetFirst(HHCategoryEntry** out) {
    m_nCursor = -1;
    return GetNext(out);
}

BOOL HHCategory::GetNext(HHCategoryEntry** out) {
    int next = m_nCursor + 1;
    if (next >= m_entries.GetSize()) {
        // Running off the end rewinds the cursor, so a further GetNext starts again at the first
        // entry.
        m_nCursor = -1;
        *out = nullptr;
        return FALSE;
    }
    m_nCursor = next;
    *out = &m_entries[next];
    return TRUE;
}

BOOL HHCategory::FindByName(const CString& name, HHCategoryEntry** out) {
    // Gone entries are searched too, and the first match in list order wins, so callers that need
    // a present category must look at m_nState.
    for (int i = 0; i < m_entries.GetSize(); ++i) {
        if (m_entries[i].m_strName.CompareNoCase(name) == 0) {
            *out = &m_entries[i];
            return TRUE;
        }
    }
    *out = nullptr;
    return FALSE;
}

BOOL HHCategory::FindByPreviousName(const CString& name, HHCategoryEntry** out) {
    for (int i = 0; i < m_entries.GetSize(); ++i) {
        if (m_entries[i].m_strPrevName.CompareNoCase(name) == 0) {
            *out = &m_entries[i];
            return TRUE;
        }
    }
    *out = nullptr;
    return FALSE;
}

BOOL HHCategory::FindBestByPreviousName(const CString& name, HHCategoryEntry** out) {
    HHCategoryEntry* present = nullptr;
    HHCategoryEntry* other = nullptr;
    for (int i = 0; i < m_entries.GetSize(); ++i) {
        HHCategoryEntry& e = m_entries[i];
        if (e.m_strPrevName.CompareNoCase(name) != 0) continue;
        // A renamed or kept entry beats a gone or new one wherever it stands in the list. Among
        // renamed and kept entries the last match wins, among the others the first.
        if (e.m_nState == kdCatRenamed || e.m_nState == kdCatKept)
            present = &e;
        else if (!other)
            other = &e;
    }
    *out = present ? present : other;
    return *out ? TRUE : FALSE;
}

BOOL HHCategory::FindByIndex(int categoryIndex, HHCategoryEntry** out) {
    for (int i = 0; i < m_entries.GetSize(); ++i) {
        // A gone entry keeps its stored index, which a new category may have taken over; the
        // earlier entry in the list is then returned.
        if (m_entries[i].m_nCategoryIndex == categoryIndex) {
            *out = &m_entries[i];
            return TRUE;
        }
    }
    *out = nullptr;
    return FALSE;
}

BOOL HHCategory::FindForLink(CategoryLink* link, HHCategoryEntry** out) {
    // A new link is looked up by name instead of id, and it takes over the entry's spelling
    // because the search ignores case.
    if (link->m_nState == kdLinkNew) {
        if (!FindByName(link->m_strName, out)) return FALSE;
        link->m_strName = (*out)->m_strName;
        return TRUE;
    }
    for (int i = 0; i < m_entries.GetSize(); ++i) {
        if (m_entries[i].m_nCategoryId == link->m_nCategoryId) {
            *out = &m_entries[i];
            return TRUE;
        }
    }
    *out = nullptr;
    return FALSE;
}

int HHCategory::CountPresent() const {
    int count = 0;
    for (int i = 0; i < m_entries.GetSize(); ++i)
        if (m_entries[i].m_nState != kdCatGone) ++count;
    return count;
}
