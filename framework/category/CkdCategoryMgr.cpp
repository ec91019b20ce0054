/*
 * Keeps a set of categories in an owning list and guards it through Add, which the constructors,
 * copying and loading all use, so ids and slots are checked in one place. The Find methods tell an
 * invalid key from an absent one, and Add and GetFreeIndex build on that difference. A snapshot,
 * once taken, lets Add recognise a category by name and restore the slot it came from. GetFirst
 * and GetNext share one cursor in the object, so only one walk can run at a time.
 */
#include "framework/category/CkdCategoryMgr.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/mfc/CArchive.h"
#include "platform/mfc/CException.h"
#include "platform/win/systime.h"

namespace {
constexpr LONG kCurrentVersion = 256;
constexpr LONG kOldVersion = 128;
const char kUnfiled[] = "Unfiled";

// The platform's pseudo-random generator (seed, then next values 0..0x7FFF).
class Random {
public:
    explicit Random(DWORD seed) : m_state(seed) {}
    // The unsigned arithmetic wraps at 32 bits, and the result is bits 16 to 30 of the new state.
    // Seed 1 gives the state 2745024 and so the value 41.
    int Next() {
        m_state = m_state * 214013u + 2531011u;
        return static_cast<int>((m_state >> 16) & 0x7FFF);
    }

private:
    DWORD m_state;
};
}  // namespace

IMPLEMENT_SERIAL(CkdCategoryMgr, CObject, VERSIONABLE_SCHEMA | 0)

CkdCategoryMgr::CkdCategoryMgr() : m_nCursor(-1), m_nVersion(kCurrentVersion), m_pSnapshot(nullptr) {
    auto* unfiled = new CkdCategory();
    unfiled->m_szName = CString(kUnfiled).Left(16);
    unfiled->m_nIndex = 0;
    unfiled->m_nId = 0;
    unfiled->m_nOriginalIndex = 0;
    if (Add(unfiled) != kOk) delete unfiled;
}

CkdCategoryMgr::CkdCategoryMgr(const CkdCategoryMgr& other)
    : CObject(), m_nCursor(other.m_nCursor), m_nVersion(other.m_nVersion), m_pSnapshot(nullptr) {
    CopyFrom(other);
}

// Self-assignment has to leave early, since RemoveAll would delete the source. The target keeps
// its own snapshot, so the Add calls in CopyFrom can still take original slots from it.
CkdCategoryMgr& CkdCategoryMgr::operator=(const CkdCategoryMgr& other) {
    if (this == &other) return *this;
    RemoveAll(TRUE);
    m_nCursor = other.m_nCursor;
    m_nVersion = other.m_nVersion;
    CopyFrom(other);
    return *this;
}

// Add puts each copy at the front, so the copy's list runs in the reverse of the source's order.
void CkdCategoryMgr::CopyFrom(const CkdCategoryMgr& other) {
    for (const CkdCategory* category : other.m_categories) {
        auto* copy = new CkdCategory(*category);
        if (Add(copy) != kOk) delete copy;
    }
}

CkdCategoryMgr::~CkdCategoryMgr() {
    delete m_pSnapshot;
    m_pSnapshot = nullptr;
    RemoveAll(TRUE);
}

// Dropped characters do not count towards the eight: "To-Do: Home/Work" becomes "To-Do Ho".
BOOL CkdCategoryMgr::MakeShortName(CString& shortName, const CString& name) {
    static const char kDropped[] = "\"*,./:;<>?\\";
    shortName.Empty();
    for (int i = 0; i < name.GetLength() && shortName.GetLength() < 8; ++i) {
        const char c = name[i];
        // strchr also finds the terminating zero of its string, so a zero character has to be
        // excluded first or it would count as dropped.
        if (c != '\0' && std::strchr(kDropped, c)) continue;
        shortName += c;
    }
    return shortName.IsEmpty() ? TRUE : FALSE;
}

int CkdCategoryMgr::Add(CkdCategory* category) {
    if (!category) return kNotFound;
    CkdCategory* found = nullptr;
    // Anything but kNotFound is a refusal: kOk means the id is taken, kBadId that it is out of
    // range. The slot check works the same way.
    if (FindById(category->m_nId, found) != kNotFound) return kBadId;
    if (FindByIndex(category->m_nIndex, found) != kNotFound) return kBadIndex;
    if (GetCount() >= kMaxCategories) return kFull;
    CString shortName;
    if (MakeShortName(shortName, category->m_szName)) {
        // A name that leaves nothing keeps the short name the category was given instead.
        if (category->m_szShortName.IsEmpty()) return kEmptyShortName;
        shortName = category->m_szShortName;
    }
    category->m_szShortName = shortName;
    m_categories.push_front(category);
    // Only a category whose original slot still equals its current one is looked up. If the
    // snapshot has "Work" with original slot 3 and "Work" is added in slot 5 with original 5, the
    // original becomes 3.
    if (m_pSnapshot && category->m_nOriginalIndex == category->m_nIndex) {
        CkdCategory* before = nullptr;
        if (m_pSnapshot->FindByName(category->m_szName, before) == kOk)
            category->m_nOriginalIndex = before->m_nOriginalIndex;
    }
    return kOk;
}

int CkdCategoryMgr::Remove(int slot) {
    CkdCategory* found = nullptr;
    int result = FindByIndex(slot, found);
    if (result != kOk) return result;
    // The list entry goes before the object is deleted. Pointers that callers got from a Find
    // method or a walk are invalid afterwards.
    m_categories.remove(found);
    delete found;
    return kOk;
}

int CkdCategoryMgr::Rename(int slot, const CString& name) {
    CkdCategory* found = nullptr;
    int result = FindByIndex(slot, found);
    if (result != kOk) return result;
    CString shortName;
    // Checked before any field is written, so a refused name leaves the category as it was. Unlike
    // Add, this does not fall back to the existing short name.
    if (MakeShortName(shortName, name)) return kEmptyShortName;
    found->m_szName = name.Left(16);
    found->m_szShortName = shortName;
    found->m_bChanged = TRUE;
    return kOk;
}

void CkdCategoryMgr::RemoveAll(BOOL includeUnfiled) {
    for (auto it = m_categories.begin(); it != m_categories.end();) {
        if (!includeUnfiled && (*it)->m_nIndex == 0) {
            ++it;
            continue;
        }
        delete *it;
        it = m_categories.erase(it);
    }
}

int CkdCategoryMgr::GetFirst(CkdCategory*& out) {
    m_nCursor = 0;
    return GetNext(out);
}

// The cursor moves on before the lookup, so a slot is not returned twice and empty slots are
// skipped. As it is a slot number and not a list position, removing the returned category does not
// break the walk.
int CkdCategoryMgr::GetNext(CkdCategory*& out) {
    while (m_nCursor < kMaxCategories) {
        const int slot = m_nCursor++;
        if (FindByIndex(slot, out) == kOk) return kOk;
    }
    return kNotFound;
}

// The comparison is case-sensitive. Add does not check names for duplicates, so of two equal names
// the one nearer the front is found; out is untouched on failure.
int CkdCategoryMgr::FindByName(const CString& name, CkdCategory*& out) const {
    for (CkdCategory* category : m_categories) {
        if (category->m_szName.Compare(name) == 0) {
            out = category;
            return kOk;
        }
    }
    return kNotFound;
}

int CkdCategoryMgr::FindByIndex(int slot, CkdCategory*& out) const {
    if (slot < 0 || slot >= kMaxCategories) return kBadIndex;
    for (CkdCategory* category : m_categories) {
        if (category->m_nIndex == slot) {
            out = category;
            return kOk;
        }
    }
    return kNotFound;
}

int CkdCategoryMgr::FindById(int id, CkdCategory*& out) const {
    if (id < 0 || id > kMaxId) return kBadId;
    for (CkdCategory* category : m_categories) {
        if (category->m_nId == id) {
            out = category;
            return kOk;
        }
    }
    return kNotFound;
}

int CkdCategoryMgr::GetFreeIndex() const {
    for (int slot = 0; slot < kMaxCategories; ++slot) {
        CkdCategory* found = nullptr;
        if (FindByIndex(slot, found) == kNotFound) return slot;
    }
    return -1;
}

int CkdCategoryMgr::GetNewId() const {
    std::vector<int> used;
    for (const CkdCategory* category : m_categories)
        if (category->m_nId >= kFirstDesktopId) used.push_back(category->m_nId);
    // binary_search needs the ids sorted, and the fallback below reads the largest from the end.
    std::sort(used.begin(), used.end());
    auto isUsed = [&](int id) { return std::binary_search(used.begin(), used.end(), id); };

    Random random(static_cast<DWORD>(PlatformTimeNow()));
    for (int attempt = 0; attempt < 127; ++attempt) {
        // The remainder 0 to 126 maps to ids 128 to 254; a random value of 41 gives 169.
        const int candidate = random.Next() % 127 + kFirstDesktopId;
        if (!isUsed(candidate)) return candidate;
    }
    // Only ids that Add accepts are handed out.
    if (!used.empty() && used.back() + 1 <= kMaxId) return used.back() + 1;
    // Reached when the random tries failed and the largest id has no room above it, as with 254.
    // The scan finds any remaining gap, so -1 means all 127 ids are taken.
    for (int id = kFirstDesktopId; id <= kMaxId; ++id)
        if (!isUsed(id)) return id;
    return -1;
}

void CkdCategoryMgr::TakeSnapshot(const CkdCategoryMgr& other) {
    delete m_pSnapshot;
    // Cleared first, so that an exception while copying does not leave a pointer to the deleted
    // snapshot.
    m_pSnapshot = nullptr;
    m_pSnapshot = new CkdCategoryMgr(other);
}

void CkdCategoryMgr::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        m_nVersion = kCurrentVersion;
        LONG count = 0;
        // The count precedes the entries in the archive and has to leave out id 0 exactly as the
        // storing loop does, or loading would read too few or too many.
        for (const CkdCategory* category : m_categories)
            if (category->m_nId != 0) ++count;
        ar << m_nVersion << count;
        for (CkdCategory* category : m_categories)
            if (category->m_nId != 0) category->Serialize(ar);
        return;
    }
    // The category in slot 0 stays, because "Unfiled" is not stored and would otherwise be lost by
    // loading.
    RemoveAll(FALSE);
    LONG version = 0;
    LONG count = 0;
    ar >> version >> count;
    if (count < 0) AfxThrowArchiveException(CArchiveException::badIndex);
    m_nVersion = version;
    for (LONG n = 0; n < count; ++n) {
        auto category = std::make_unique<CkdCategory>();
        if (version == kOldVersion)
            category->SerializeOld(ar);
        else
            category->Serialize(ar);
        // Ownership passes to the set only on success. A refused category, such as one with a slot
        // already taken, is deleted here and loading goes on with the next.
        if (Add(category.get()) == kOk) category.release();
    }
}
