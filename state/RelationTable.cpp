/*
 * Keeps relations that tie a record id to an entry id, along with store, folder, checksum, flags,
 * time and a blob. m_byRecordId holds the relations and is what RemoveAll frees them through,
 * while m_byEntryId finds those with a non-empty entry id; changes must keep both in step. Lookups
 * set m_pCurrent, and the field accessors then work on it. Further relations of one entry id carry
 * keys such as "[0]id" and "[1]id", and loops over them stop at the first missing number, so gaps
 * hide later ones. Store and Load move the table through an archive.
 */
#include "state/RelationTable.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>

#include "platform/mfc/CArchive.h"
#include "platform/mfc/CException.h"
#include "platform/win/HexCodec.h"
#include "state/ArchiveHex.h"

namespace {

// Stands for an empty id in the stored relations: IdTable gives it out and IdAt turns it back into
// an empty text.
constexpr DWORD kNoIndex = 0xFFFFFFFFu;
constexpr DWORD kArchiveFailure = 0x8000FFFFu;
constexpr DWORD kNoMemory = 0x8007000Eu;
constexpr UINT kDefaultHashSize = 17;
// Must stay in ascending order, because SizeIndexes takes the first size that is large enough.
constexpr UINT kHashSizes[] = {59, 103, 509, 1009, 2003, 3001, 5003, 7919};

// The result code of the exception being handled by an archive store or load: the
// archive's cause, a memory failure, or a general archive failure.
DWORD CurrentArchiveFailure() {
    // Rethrows the exception in flight to sort it by type, so this may be called only from inside
    // a catch block. MFC exceptions arrive as pointers and must be released with Delete, after the
    // cause has been read.
    try {
        throw;
    } catch (CArchiveException* e) {
        DWORD code = static_cast<DWORD>(e->m_cause);
        e->Delete();
        return code;
    } catch (CMemoryException* e) {
        e->Delete();
        return kNoMemory;
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    } catch (CException* e) {
        e->Delete();
        return kArchiveFailure;
    } catch (...) {
        return kArchiveFailure;
    }
}

// A '[' is not a hex digit, so it cannot begin a plain hex entry id and can mark a numbered key.
bool IsDuplicateText(const CString& entryId) { return !entryId.IsEmpty() && entryId[0] == '['; }

// "[k]x" split into k and x; false for text that is not a duplicate key.
bool SplitDuplicateKey(const CString& key, int& number, CString& rest) {
    if (!IsDuplicateText(key)) return false;
    int close = key.Find(']');
    // Refuses a missing ']' (Find gives -1) and empty brackets, where the position is 1.
    if (close < 2) return false;
    int n = 0;
    for (int i = 1; i < close; ++i) {
        char c = key[i];
        // The size test runs before the multiplication, so the largest result is 100000000 * 10 +
        // 9 = 1000000009, which still fits an int.
        if (c < '0' || c > '9' || n > 100000000) return false;
        n = n * 10 + (c - '0');
    }
    number = n;
    // "[12]AB" ends as number 12 and rest "AB". The outputs are written only once the whole number
    // has been accepted.
    rest = key.Mid(close + 1);
    return true;
}

// The value of each character as a hex digit; a character of a stored entry id that is not
// a hex digit counts as 0.
struct HexValues {
    BYTE value[256];
    constexpr HexValues() : value() {
        for (int c = 0; c < 256; ++c) value[c] = static_cast<BYTE>(std::max(0, hex::DigitValue(static_cast<char>(c))));
    }
};
constexpr HexValues kHexValues;

BYTE ByteOfDigits(const char* digits) {
    // The digits "4F" give 4 << 4 | 15 = 0x4F. The casts to unsigned char keep characters above
    // 127 from becoming negative indexes.
    return static_cast<BYTE>(kHexValues.value[static_cast<unsigned char>(digits[0])] << 4 |
                             kHexValues.value[static_cast<unsigned char>(digits[1])]);
}

// The index of each distinct non-empty id, in order of first appearance.
struct IdTable {
    CMapStringToPtr indexOf;
    std::vector<CString> ids;
    DWORD last = kNoIndex;  // the index given last: neighbours mostly share their ids
    DWORD IndexFor(const CString& id) {
        // An empty id takes no place in the table. The ids A, A, B, empty, A get the indexes 0, 0,
        // 1, kNoIndex, 0.
        if (id.IsEmpty()) return kNoIndex;
        if (last != kNoIndex && ids[last] == id) return last;
        void* value = nullptr;
        if (indexOf.Lookup(id, value)) return last = static_cast<DWORD>(reinterpret_cast<uintptr_t>(value));
        DWORD index = static_cast<DWORD>(ids.size());
        ids.push_back(id);
        // The map's pointer value carries the index itself, not an address, so nothing has to be
        // freed.
        indexOf.SetAt(id, reinterpret_cast<void*>(static_cast<uintptr_t>(index)));
        return last = index;
    }
    void Write(CArchive& ar) const {
        ar << static_cast<DWORD>(ids.size());
        for (size_t i = 0; i < ids.size(); ++i) ar << static_cast<DWORD>(i) << ids[i];
    }
};

[[noreturn]] void ThrowBadIndex() { throw new CArchiveException(CArchiveException::badIndex); }

// A table of ids as stored: a count, then (index, id) pairs; every index below the count.
void ReadIdTable(CArchive& ar, std::vector<CString>& ids) {
    DWORD count = 0;
    ar >> count;
    // A pair takes at least five bytes: four for the index and one for the length of an empty
    // text. The check comes before ids is sized, and the 64-bit product keeps a huge count from
    // wrapping round.
    ar.CheckAvailable(static_cast<ULONGLONG>(count) * 5);
    ids.assign(count, CString());
    for (DWORD i = 0; i < count; ++i) {
        DWORD index = 0;
        CString id;
        ar >> index >> id;
        // Pairs may come in any order, but an index outside the table would write past the end of
        // ids.
        if (index >= count) ThrowBadIndex();
        ids[index] = id;
    }
}

const CString& IdAt(const std::vector<CString>& ids, DWORD index) {
    // The result is a reference, so the empty text needs to outlive the call. Other results are
    // valid as long as ids is unchanged.
    static const CString kEmpty;
    if (index == kNoIndex) return kEmpty;
    if (index >= ids.size()) ThrowBadIndex();
    return ids[index];
}

// The prefix, then a WORD length and that many bytes as upper-case hex.
void ReadEntryId(CArchive& ar, CString&& prefix, CString& entryId) {
    WORD length = 0;
    ar >> length;
    entryId = std::move(prefix);
    // The hex is appended to the prefix: "[0]" followed by the single byte 0x4F makes "[0]4F".
    kdAppendHexRead(ar, length, entryId);
}

}  // namespace

RelationTable::RelationTable() = default;

RelationTable::~RelationTable() { RemoveAll(); }

CString RelationTable::DuplicateKey(int n, const CString& entryId) {
    CString key;
    key.Format("[%d]%s", n, entryId);
    return key;
}

Relation* RelationTable::LookupRecord(DWORD recordId) const {
    Relation* rel = nullptr;
    return m_byRecordId.Lookup(recordId, rel) ? rel : nullptr;
}

void RelationTable::IndexEntry(Relation* rel) {
    // m_nDuplicateKeys counts the bracketed keys in the index, not relations. The lookup has to
    // come before Set, or a new key would look like one already counted.
    if (IsDuplicateText(rel->m_strEntryId) && !LookupEntry(rel->m_strEntryId)) ++m_nDuplicateKeys;
    m_byEntryId.Set(rel);
}

void RelationTable::UnindexEntry(const CString& entryId) {
    // The count drops only if a key was really removed, so calling this for an unknown id does no
    // harm to it.
    if (m_byEntryId.Remove(entryId) && IsDuplicateText(entryId)) --m_nDuplicateKeys;
}

Relation* RelationTable::LookupEntry(const CString& entryId) const {
    if (entryId.IsEmpty()) return nullptr;
    return m_byEntryId.Find(entryId);
}

BOOL RelationTable::FindByRecordId(DWORD recordId) {
    // Repeated calls for one record skip the map. A miss below clears the current relation, so
    // callers cannot go on using the former one.
    if (m_pCurrent && m_pCurrent->m_dwRecordId == recordId) return TRUE;
    m_pCurrent = LookupRecord(recordId);
    return m_pCurrent != nullptr;
}

BOOL RelationTable::FindByEntryId(const CString& entryId) {
    // Relations without an entry id are not in the index, so an empty text must not match a
    // current relation whose id is empty too.
    if (m_pCurrent && !entryId.IsEmpty() && m_pCurrent->m_strEntryId == entryId) return TRUE;
    m_pCurrent = LookupEntry(entryId);
    return m_pCurrent != nullptr;
}

// Gives rel the entry id, indexed; the duplicate flag follows the text.
void RelationTable::SetEntryKey(Relation* rel, const CString& entryId) {
    // The old key is not taken out of the index here; callers do that first, while they still know
    // the old text.
    rel->m_strEntryId = entryId;
    if (!entryId.IsEmpty()) IndexEntry(rel);
    if (IsDuplicateText(entryId))
        rel->m_dwFlags |= kdRelDuplicate;
    else
        rel->m_dwFlags &= ~kdRelDuplicate;
}

void RelationTable::DeleteRelation(Relation* rel) {
    m_byRecordId.RemoveKey(rel->m_dwRecordId);
    // Another relation may be indexed under the same text; its key is removed only if the index
    // leads to this relation. This must happen before the delete, while the text still exists.
    if (!rel->m_strEntryId.IsEmpty() && LookupEntry(rel->m_strEntryId) == rel) UnindexEntry(rel->m_strEntryId);
    if (m_pCurrent == rel) m_pCurrent = nullptr;
    delete rel;
}

// Stores the values under recordId and returns 0, or 1 when a new relation cannot be allocated. A
// known record id is updated in place; otherwise a known entry id moves its relation to the new
// record id; otherwise a relation is made. With (5, "AA") in the table, adding (9, "AA") leaves
// one relation, now numbered 9. The blob is not a parameter, so a reused relation keeps the one it
// had.
int RelationTable::Add(DWORD recordId, const CString& entryIdArg, const CString& storeIdArg,
                       const CString& folderIdArg, DWORD crc, DWORD dataValue, DWORD flags, RelationTime modTime) {
    // Copies: the arguments may be fields of a relation changed or deleted below.
    const CString entryId(entryIdArg), storeId(storeIdArg), folderId(folderIdArg);
    Relation* rel = LookupRecord(recordId);
    if (rel) {
        if (!rel->m_strEntryId.IsEmpty() && LookupEntry(rel->m_strEntryId) == rel)
            UnindexEntry(rel->m_strEntryId);
        // The entry id belongs to another relation: that relation gives it up whole, as
        // one whose record id is taken over does, so that no relation keeps a key that
        // the index no longer gives it.
        Relation* holder = LookupEntry(entryId);
        if (holder && holder != rel) DeleteRelation(holder);
    } else if ((rel = LookupEntry(entryId)) != nullptr) {
        // The relation is about to get another record id, and its old key would otherwise still
        // lead to it and make walks visit it twice.
        m_byRecordId.RemoveKey(rel->m_dwRecordId);
    } else {
        try {
            rel = new Relation;
        } catch (const std::bad_alloc&) {
            return 1;
        }
    }
    rel->m_dwRecordId = recordId;
    rel->m_dwCrc = crc;
    rel->m_strStoreId = storeId;
    rel->m_strFolderId = folderId;
    rel->m_dwFlags = flags;
    rel->m_dwDataValue = dataValue;
    rel->m_tModTime = modTime;
    m_byRecordId.SetAt(recordId, rel);
    rel->m_strEntryId = entryId;
    if (!entryId.IsEmpty()) IndexEntry(rel);
    // flags replaced the old flags whole, so the duplicate bit is set again from the text.
    if (IsDuplicateText(entryId)) rel->m_dwFlags |= kdRelDuplicate;
    return 0;
}

int RelationTable::Unlink(DWORD recordId, BOOL detach) {
    if (!FindByRecordId(recordId)) return 1;
    Relation* rel = m_pCurrent;
    // A relation with no entry id counts as unlinked already and is returned unchanged, so detach
    // has no effect on it.
    if (rel->m_strEntryId.IsEmpty()) return 0;
    if (LookupEntry(rel->m_strEntryId) == rel) UnindexEntry(rel->m_strEntryId);
    // The relation stays under its record id and keeps its folder id; only the link to the entry
    // and its store goes.
    rel->m_strEntryId.Empty();
    rel->m_strStoreId.Empty();
    rel->m_dwFlags &= ~kdRelDuplicate;
    if (detach) rel->m_dwFlags |= kdRelDetached;
    return 0;
}

void RelationTable::ChangeEntryId(const CString& oldEntryId, const CString& newEntryId, const CString& storeId,
                                  const CString& folderId) {
    Relation* rel = LookupEntry(oldEntryId);
    if (!rel) return;
    // Copies: the arguments may be fields of a relation changed below.
    const CString oldId(oldEntryId), newId(newEntryId), store(storeId), folder(folderId);
    // The old key goes out before SetEntryKey puts the new one in, so the index has no stale text
    // and the count of bracketed keys stays right.
    UnindexEntry(oldId);
    rel->m_strStoreId = store;
    rel->m_strFolderId = folder;
    SetEntryKey(rel, newId);
    // A numbered key has no numbered keys of its own to move, which also ends the call early for
    // CloseDuplicateGap.
    if (IsDuplicateText(oldId)) return;
    // The numbered relations follow the plain one: changing "AA" to "BB" turns "[0]AA" into
    // "[0]BB", and so on up to the first missing number. As n rises each round, the loop also ends
    // when both ids are equal.
    for (int n = 0;; ++n) {
        CString oldKey = DuplicateKey(n, oldId);
        Relation* dup = LookupEntry(oldKey);
        if (!dup) break;
        UnindexEntry(oldKey);
        CString newKey = DuplicateKey(n, newId);
        dup->m_strEntryId = newKey;
        dup->m_strStoreId = store;
        dup->m_strFolderId = folder;
        IndexEntry(dup);
    }
}

// Starts a pass over the records: MarkSeen clears the flag on those met, and GetFirstUnseen and
// GetNextUnseen then list what is left.
void RelationTable::MarkAllUnseen() {
    DWORD key;
    Relation* rel;
    for (POSITION pos = m_byRecordId.GetStartPosition(); pos;) {
        m_byRecordId.GetNextAssoc(pos, key, rel);
        rel->m_dwFlags |= kdRelUnseen;
    }
}

void RelationTable::ClearSeenWithDuplicates(Relation* rel, BOOL withDuplicates) {
    rel->m_dwFlags &= ~kdRelUnseen;
    // With no bracketed key in the index there is nothing to find, which saves building and
    // looking up a key for each relation.
    if (!withDuplicates || rel->m_strEntryId.IsEmpty() || m_nDuplicateKeys == 0) return;
    const CString entryId(rel->m_strEntryId);
    for (int n = 0;; ++n) {
        Relation* dup = LookupEntry(DuplicateKey(n, entryId));
        if (!dup) break;
        dup->m_dwFlags &= ~kdRelUnseen;
    }
}

int RelationTable::MarkSeen(DWORD recordId, BOOL withDuplicates) {
    if (!FindByRecordId(recordId)) return 1;
    ClearSeenWithDuplicates(m_pCurrent, withDuplicates);
    return 0;
}

int RelationTable::MarkSeenByEntryId(const CString& entryId, BOOL withDuplicates) {
    if (!FindByEntryId(entryId)) return 1;
    ClearSeenWithDuplicates(m_pCurrent, withDuplicates);
    return 0;
}

int RelationTable::Remove(DWORD recordId) {
    Relation* rel = LookupRecord(recordId);
    if (!rel) return 1;
    // DeleteRelation frees the relation's text, and the gap can only be closed afterwards, so the
    // key is copied first.
    CString entryId(rel->m_strEntryId);
    DeleteRelation(rel);
    if (IsDuplicateText(entryId)) CloseDuplicateGap(entryId);
    return 0;
}

int RelationTable::RemoveByEntryId(const CString& entryId) {
    Relation* rel = LookupEntry(entryId);
    if (!rel) return 1;
    // The argument may be a field of the relation about to be deleted.
    CString key(entryId);
    DeleteRelation(rel);
    if (IsDuplicateText(key)) CloseDuplicateGap(key);
    return 0;
}

void RelationTable::RemoveAll() {
    DWORD key;
    Relation* rel;
    for (POSITION pos = m_byRecordId.GetStartPosition(); pos;) {
        m_byRecordId.GetNextAssoc(pos, key, rel);
        delete rel;
    }
    // The maps hold dangling pointers after the loop, so they are emptied before anything can look
    // a relation up.
    m_byRecordId.RemoveAll();
    m_byEntryId.Clear();
    m_nDuplicateKeys = 0;
    m_pCurrent = nullptr;
    m_walk.clear();
    m_nWalkPos = 0;
}

void RelationTable::CloseDuplicateGap(const CString& removedEntryId) {
    int k = 0;
    CString rest;
    if (!SplitDuplicateKey(removedEntryId, k, rest)) return;
    // Later numbers each move down by one. If "[0]AA" is removed from 0, 1 and 2, then "[1]AA"
    // becomes "[0]AA" and "[2]AA" becomes "[1]AA". Rising order matters, as each target number has
    // just been freed.
    for (int m = k + 1;; ++m) {
        Relation* rel = LookupEntry(DuplicateKey(m, rest));
        if (!rel) break;
        CString store(rel->m_strStoreId), folder(rel->m_strFolderId);
        ChangeEntryId(DuplicateKey(m, rest), DuplicateKey(m - 1, rest), store, folder);
    }
}

// Moves each numbered relation down to the start of the free run just below its number. With
// "[1]AA" on record 5 and "[4]AA" on record 9, the first moves to 0; the nearest key below 4 is
// then 0, so the second moves to 1.
void RelationTable::RenumberDuplicates() {
    std::vector<Relation*> dups;
    DWORD key;
    Relation* rel;
    for (POSITION pos = m_byRecordId.GetStartPosition(); pos;) {
        m_byRecordId.GetNextAssoc(pos, key, rel);
        if (IsDuplicateText(rel->m_strEntryId)) dups.push_back(rel);
    }
    // Record id order makes the outcome independent of the order in which the map hands out its
    // relations.
    std::sort(dups.begin(), dups.end(), [](const Relation* a, const Relation* b) { return a->m_dwRecordId < b->m_dwRecordId; });
    // The numbers that are keys for each entry id: the free run below a number ends above the
    // highest key below it, found without trying every number a damaged file may name.
    std::map<std::string, std::set<int>> used;
    m_byEntryId.ForEach([&](const Relation* indexedRel) {
        const CString& indexed = indexedRel->m_strEntryId;
        int n = 0;
        CString rest;
        // Rebuilding the key leaves out spellings such as "[01]AA", which parses as 1 but is not
        // the text a lookup of number 1 would use.
        if (SplitDuplicateKey(indexed, n, rest) && DuplicateKey(n, rest) == indexed) used[rest.GetString()].insert(n);
    });
    for (Relation* dup : dups) {
        int k = 0;
        CString rest;
        if (!SplitDuplicateKey(dup->m_strEntryId, k, rest)) continue;
        std::set<int>& numbers = used[rest.GetString()];
        const auto above = numbers.lower_bound(k);
        // The number just above the nearest used one below k, or 0 when none is below. For k = 4
        // and used numbers 1 and 4 this gives 2.
        const int lowest = above == numbers.begin() ? 0 : *std::prev(above) + 1;
        if (lowest >= k) continue;
        // A relation the index does not lead to holds no number, so there is nothing to free for
        // it.
        if (LookupEntry(dup->m_strEntryId) == dup) {
            UnindexEntry(dup->m_strEntryId);
            if (DuplicateKey(k, rest) == dup->m_strEntryId) numbers.erase(k);
        }
        SetEntryKey(dup, DuplicateKey(lowest, rest));
        // Recorded at once, because the relations still to come measure their free run against
        // this set.
        numbers.insert(lowest);
    }
}

// GetFirst, GetNext and the unseen variants share this one walk, so starting another ends the one
// in progress. It runs over a sorted copy of the record ids, so relations may be added or removed
// meanwhile; new ones are not visited. The end is reported as 0xFFFFFFFF and leaves the current
// relation alone.
DWORD RelationTable::Walk(bool first, bool unseenOnly) {
    if (first) {
        m_walk.clear();
        m_walk.reserve(static_cast<size_t>(m_byRecordId.GetCount()));
        DWORD key;
        Relation* rel;
        for (POSITION pos = m_byRecordId.GetStartPosition(); pos;) {
            m_byRecordId.GetNextAssoc(pos, key, rel);
            m_walk.push_back(key);
        }
        std::sort(m_walk.begin(), m_walk.end());
        m_nWalkPos = 0;
    }
    // Relations removed since the walk began are passed over.
    while (m_nWalkPos < m_walk.size()) {
        Relation* rel = LookupRecord(m_walk[m_nWalkPos++]);
        // The flag is tested when the relation is reached, so one marked seen during the walk is
        // passed over.
        if (!rel || (unseenOnly && !(rel->m_dwFlags & kdRelUnseen))) continue;
        m_pCurrent = rel;
        return rel->m_dwRecordId;
    }
    m_walk.clear();
    m_nWalkPos = 0;
    return static_cast<DWORD>(-1);
}

DWORD RelationTable::GetFirst() { return Walk(true, false); }
DWORD RelationTable::GetNext() { return Walk(false, false); }
DWORD RelationTable::GetFirstUnseen() { return Walk(true, true); }
DWORD RelationTable::GetNextUnseen() { return Walk(false, true); }

int RelationTable::CountDuplicates() const {
    int count = 0;
    DWORD key;
    Relation* rel;
    for (POSITION pos = m_byRecordId.GetStartPosition(); pos;) {
        m_byRecordId.GetNextAssoc(pos, key, rel);
        // Counts by flag rather than by index, so a flagged relation counts even if the index does
        // not lead to it.
        if (rel->m_dwFlags & kdRelDuplicate) ++count;
    }
    return count;
}

BOOL RelationTable::HasDuplicate(const CString& entryId) const {
    if (IsDuplicateText(entryId)) return LookupEntry(entryId) != nullptr;
    // For a plain id, number 0 alone is tested, as numbering starts there.
    return LookupEntry("[0]" + entryId) != nullptr;
}

// Field accessors.

int RelationTable::SetCrc(DWORD recordId, DWORD crc) {
    // The setters below share this pattern: the lookup makes the relation current, and 1 reports
    // that there is none, with nothing changed but the current relation cleared.
    if (!FindByRecordId(recordId)) return 1;
    m_pCurrent->m_dwCrc = crc;
    return 0;
}
int RelationTable::SetCrcByEntryId(const CString& entryId, DWORD crc) {
    if (!FindByEntryId(entryId)) return 1;
    m_pCurrent->m_dwCrc = crc;
    return 0;
}
// The value for a missing relation can also be a stored checksum, so a caller that must tell them
// apart has to look the relation up first.
DWORD RelationTable::GetCrc(DWORD recordId) { return FindByRecordId(recordId) ? m_pCurrent->m_dwCrc : 0xFFFFFFFFu; }
DWORD RelationTable::GetCrcByEntryId(const CString& entryId) {
    return FindByEntryId(entryId) ? m_pCurrent->m_dwCrc : 0xFFFFFFFFu;
}

int RelationTable::SetModTime(DWORD recordId, RelationTime modTime) {
    if (!FindByRecordId(recordId)) return 1;
    m_pCurrent->m_tModTime = modTime;
    return 0;
}
int RelationTable::SetModTimeByEntryId(const CString& entryId, RelationTime modTime) {
    if (!FindByEntryId(entryId)) return 1;
    m_pCurrent->m_tModTime = modTime;
    return 0;
}
RelationTime RelationTable::GetModTime(DWORD recordId) { return FindByRecordId(recordId) ? m_pCurrent->m_tModTime : -1; }
RelationTime RelationTable::GetModTimeByEntryId(const CString& entryId) {
    return FindByEntryId(entryId) ? m_pCurrent->m_tModTime : -1;
}

int RelationTable::SetDataValue(DWORD recordId, DWORD dataValue) {
    if (!FindByRecordId(recordId)) return 1;
    m_pCurrent->m_dwDataValue = dataValue;
    return 0;
}
int RelationTable::SetDataValueByEntryId(const CString& entryId, DWORD dataValue) {
    if (!FindByEntryId(entryId)) return 1;
    m_pCurrent->m_dwDataValue = dataValue;
    return 0;
}
DWORD RelationTable::GetDataValue(DWORD recordId) {
    return FindByRecordId(recordId) ? m_pCurrent->m_dwDataValue : 0xFFFFFFFFu;
}
DWORD RelationTable::GetDataValueByEntryId(const CString& entryId) {
    return FindByEntryId(entryId) ? m_pCurrent->m_dwDataValue : 0xFFFFFFFFu;
}

int RelationTable::SetCategoryId(DWORD recordId, BYTE categoryId) {
    if (!FindByRecordId(recordId)) return 1;
    // The category sits above the low 16 bits, which hold the other flags and are kept. Flags
    // 0x00030004 with category 5 become 0x00050004.
    m_pCurrent->m_dwFlags = (m_pCurrent->m_dwFlags & 0xFFFFu) | (static_cast<DWORD>(categoryId) << 16);
    return 0;
}
int RelationTable::SetCategoryIdByEntryId(const CString& entryId, BYTE categoryId) {
    if (!FindByEntryId(entryId)) return 1;
    m_pCurrent->m_dwFlags = (m_pCurrent->m_dwFlags & 0xFFFFu) | (static_cast<DWORD>(categoryId) << 16);
    return 0;
}
LONG RelationTable::GetCategoryId(DWORD recordId) {
    return FindByRecordId(recordId) ? static_cast<LONG>(m_pCurrent->m_dwFlags >> 16) : -1;
}
LONG RelationTable::GetCategoryIdByEntryId(const CString& entryId) {
    return FindByEntryId(entryId) ? static_cast<LONG>(m_pCurrent->m_dwFlags >> 16) : -1;
}

int RelationTable::SetPrivate(DWORD recordId, BOOL on) {
    if (!FindByRecordId(recordId)) return 1;
    if (on)
        m_pCurrent->m_dwFlags |= kdRelPrivate;
    else
        m_pCurrent->m_dwFlags &= ~kdRelPrivate;
    return 0;
}
BOOL RelationTable::IsPrivate(DWORD recordId) {
    // The && is evaluated before the ?:, so the result is TRUE or FALSE and not the raw flag bit.
    return FindByRecordId(recordId) && (m_pCurrent->m_dwFlags & kdRelPrivate) ? TRUE : FALSE;
}
int RelationTable::SetDetached(DWORD recordId, BOOL on) {
    if (!FindByRecordId(recordId)) return 1;
    if (on)
        m_pCurrent->m_dwFlags |= kdRelDetached;
    else
        m_pCurrent->m_dwFlags &= ~kdRelDetached;
    return 0;
}
BOOL RelationTable::IsDetached(DWORD recordId) {
    return FindByRecordId(recordId) && (m_pCurrent->m_dwFlags & kdRelDetached) ? TRUE : FALSE;
}
BOOL RelationTable::IsUnseen(DWORD recordId) {
    return FindByRecordId(recordId) && (m_pCurrent->m_dwFlags & kdRelUnseen) ? TRUE : FALSE;
}
BOOL RelationTable::IsDuplicate(DWORD recordId) {
    return FindByRecordId(recordId) && (m_pCurrent->m_dwFlags & kdRelDuplicate) ? TRUE : FALSE;
}
BOOL RelationTable::IsDuplicateByEntryId(const CString& entryId) {
    return FindByEntryId(entryId) && (m_pCurrent->m_dwFlags & kdRelDuplicate) ? TRUE : FALSE;
}
DWORD RelationTable::GetFlags(DWORD recordId) { return FindByRecordId(recordId) ? m_pCurrent->m_dwFlags : 0xFFFFFFFFu; }

int RelationTable::SetPalmBlob(DWORD recordId, const CByteArray& blob) {
    if (!FindByRecordId(recordId)) return 1;
    m_pCurrent->m_palmBlob.Copy(blob);
    return 0;
}
int RelationTable::SetPalmBlobByEntryId(const CString& entryId, const CByteArray& blob) {
    if (!FindByEntryId(entryId)) return 1;
    m_pCurrent->m_palmBlob.Copy(blob);
    return 0;
}
LONG RelationTable::GetPalmBlob(DWORD recordId, CByteArray& blob) {
    if (!FindByRecordId(recordId)) {
        // Emptied on a miss so that the caller does not take bytes left from an earlier call for
        // this relation's blob.
        blob.RemoveAll();
        return -1;
    }
    blob.Copy(m_pCurrent->m_palmBlob);
    return 0;
}
LONG RelationTable::GetPalmBlobByEntryId(const CString& entryId, CByteArray& blob) {
    if (!FindByEntryId(entryId)) {
        blob.RemoveAll();
        return -1;
    }
    blob.Copy(m_pCurrent->m_palmBlob);
    return 0;
}

DWORD RelationTable::GetRecordId(const CString& entryId) {
    // A miss gives 0 here, not the 0xFFFFFFFF of the other DWORD getters.
    return FindByEntryId(entryId) ? m_pCurrent->m_dwRecordId : 0;
}
CString RelationTable::GetEntryId(DWORD recordId) { return FindByRecordId(recordId) ? m_pCurrent->m_strEntryId : CString(); }
CString RelationTable::GetStoreId(DWORD recordId) { return FindByRecordId(recordId) ? m_pCurrent->m_strStoreId : CString(); }
CString RelationTable::GetFolderId(DWORD recordId) {
    return FindByRecordId(recordId) ? m_pCurrent->m_strFolderId : CString();
}
CString RelationTable::GetStoreIdByEntryId(const CString& entryId) {
    return FindByEntryId(entryId) ? m_pCurrent->m_strStoreId : CString();
}

// Persistence.

DWORD RelationTable::Store(CArchive& ar) {
    try {
        std::vector<Relation*> rels;
        rels.reserve(static_cast<size_t>(m_byRecordId.GetCount()));
        DWORD key;
        Relation* rel;
        for (POSITION pos = m_byRecordId.GetStartPosition(); pos;) {
            m_byRecordId.GetNextAssoc(pos, key, rel);
            rels.push_back(rel);
        }
        // Sorting fixes the order of the relations and, through the indexes given next, of both id
        // tables, whatever order the map yields.
        std::sort(rels.begin(), rels.end(), [](const Relation* a, const Relation* b) { return a->m_dwRecordId < b->m_dwRecordId; });

        IdTable stores, folders;
        std::vector<std::pair<DWORD, DWORD>> idIndexes;
        idIndexes.reserve(rels.size());
        // The tables precede the relations in the archive, so every index has to be given before
        // the first byte is written.
        for (Relation* r : rels) idIndexes.emplace_back(stores.IndexFor(r->m_strStoreId), folders.IndexFor(r->m_strFolderId));
        stores.Write(ar);
        folders.Write(ar);

        static const CString kNoPrefix;
        std::vector<BYTE> buffer(512);
        ar << static_cast<DWORD>(rels.size());
        for (size_t k = 0; k < rels.size(); ++k) {
            Relation* r = rels[k];
            const char* hex = r->m_strEntryId.GetString();
            size_t digits = static_cast<size_t>(r->m_strEntryId.GetLength());
            CString prefix;
            if (IsDuplicateText(r->m_strEntryId)) {
                int close = r->m_strEntryId.Find(']');
                if (close >= 0) {
                    // The bracketed number is no hex and is stored as text: "[0]4F2A" becomes the
                    // prefix "[0]" and the two bytes 4F 2A.
                    prefix = r->m_strEntryId.Left(close + 1);
                    hex += close + 1;
                    digits -= static_cast<size_t>(close + 1);
                }
            }
            size_t length = digits / 2;
            // The length is stored as a WORD, and a longer one would be cut and leave the reader
            // out of step.
            if (length > 0xFFFF) return kArchiveFailure;  // no entry id is that long
            if (length > buffer.size()) buffer.resize(length);
            for (size_t i = 0; i < length; ++i) buffer[i] = ByteOfDigits(hex + 2 * i);
            ar << (prefix.IsEmpty() ? kNoPrefix : prefix) << static_cast<WORD>(length);
            if (length) ar.Write(buffer.data(), static_cast<UINT>(length));
            ar << r->m_dwRecordId << r->m_dwCrc << r->m_dwFlags << r->m_dwDataValue << static_cast<DWORD>(r->m_tModTime);
            ar << idIndexes[k].first << idIndexes[k].second;
            r->m_palmBlob.Serialize(ar);
        }
        return 0;
    } catch (...) {
        return CurrentArchiveFailure();
    }
}

void RelationTable::SizeIndexes(DWORD count) {
    // Leaves about a fifth of spare room: 100 relations need 120, so size 509 is taken, while 14
    // give 16 and the table stays as it is. Needs above the largest listed size get 7919.
    DWORD n = static_cast<DWORD>(static_cast<double>(count) * 1.2);
    if (n <= kDefaultHashSize) return;
    UINT size = 7919;
    for (UINT prime : kHashSizes) {
        if (prime >= n) {
            size = prime;
            break;
        }
    }
    m_byRecordId.InitHashTable(size);
    m_byEntryId.Reserve(count);
}

// Reads every relation of the archive into out; the table is not touched.
DWORD RelationTable::ReadRelations(CArchive& ar, DWORD version, std::vector<std::unique_ptr<Relation>>& out) const {
    // Version 202 brought the prefix and the data value, 203 the id tables, modification time and
    // indexes, and 350 the blob. Each test below has to match its layout, or all later reads are
    // shifted.
    const bool hasTables = version >= 203;
    const bool hasPrefix = version >= 202;
    std::vector<CString> stores, folders;
    if (hasTables) {
        ReadIdTable(ar, stores);
        ReadIdTable(ar, folders);
    }
    DWORD count = 0;
    ar >> count;
    // The smallest relation of each layout, so that a count the data cannot hold is
    // refused before anything is sized for it.
    ULONGLONG minimum = version < 202 ? 14 : version == 202 ? 19 : version < 350 ? 31 : 33;
    ar.CheckAvailable(static_cast<ULONGLONG>(count) * minimum);
    out.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        // Owned from the start, so an exception part way frees this relation and, through out, the
        // earlier ones.
        auto owned = std::make_unique<Relation>();
        Relation& rel = *owned;
        CString prefix;
        if (hasPrefix) ar >> prefix;
        ReadEntryId(ar, std::move(prefix), rel.m_strEntryId);
        ar >> rel.m_dwRecordId >> rel.m_dwCrc >> rel.m_dwFlags;
        if (hasPrefix) ar >> rel.m_dwDataValue;
        if (hasTables) {
            DWORD modTime = 0, storeIndex = 0, folderIndex = 0;
            ar >> modTime >> storeIndex >> folderIndex;
            rel.m_tModTime = static_cast<RelationTime>(modTime);
            rel.m_strStoreId = IdAt(stores, storeIndex);
            rel.m_strFolderId = IdAt(folders, folderIndex);
        } else {
            // Older layouts name no store or folder, so the table's defaults stand in.
            rel.m_strStoreId = m_strDefaultStoreId;
            rel.m_strFolderId = m_strDefaultFolderId;
        }
        if (version >= 350) rel.m_palmBlob.Serialize(ar);
        out.push_back(std::move(owned));
    }
    return count;
}

// A relation read whose record id and entry id are both new is taken as it is, as Add would
// make it; otherwise it is left to the caller and the table is as it was.
bool RelationTable::AdoptLoaded(std::unique_ptr<Relation>& owned) {
    Relation* rel = owned.get();
    if (LookupRecord(rel->m_dwRecordId)) return false;
    const bool duplicate = IsDuplicateText(rel->m_strEntryId);
    if (rel->m_strEntryId.IsEmpty()) {
        m_byRecordId.SetAt(rel->m_dwRecordId, rel);
    } else {
        // The hash is worked out once and serves both the search and the insertion.
        const size_t hash = decltype(m_byEntryId)::HashOf(rel->m_strEntryId);
        if (m_byEntryId.Find(rel->m_strEntryId, hash)) return false;
        m_byRecordId.SetAt(rel->m_dwRecordId, rel);
        try {
            m_byEntryId.Add(rel, hash);
        } catch (...) {
            // The caller still owns the relation and will free it, so the record index must not go
            // on pointing at it.
            m_byRecordId.RemoveKey(rel->m_dwRecordId);
            throw;
        }
        if (duplicate) ++m_nDuplicateKeys;
    }
    if (duplicate) rel->m_dwFlags |= kdRelDuplicate;
    // Ownership passes last, after every step that can throw.
    owned.release();
    return true;
}

// Adds the archive's relations to those already in the table, without clearing it. New ones are
// adopted as read, and those with a known record id or entry id are merged through Add.
DWORD RelationTable::Load(CArchive& ar, DWORD version) {
    try {
        // Everything is read before the table changes, so a damaged archive adds nothing.
        std::vector<std::unique_ptr<Relation>> loaded;
        DWORD count = ReadRelations(ar, version, loaded);
        if (version >= 203) SizeIndexes(count);
        const bool hasBlob = version >= 350;
        DWORD lastRecordId = 0;
        for (auto& owned : loaded) {
            Relation& read = *owned;
            lastRecordId = read.m_dwRecordId;
            // Loaded relations start as unseen, so a pass can list the ones it does not meet.
            read.m_dwFlags |= kdRelUnseen;
            if (!AdoptLoaded(owned)) {
                if (Add(read.m_dwRecordId, read.m_strEntryId, read.m_strStoreId, read.m_strFolderId, read.m_dwCrc,
                        read.m_dwDataValue, read.m_dwFlags, read.m_tModTime) != 0)
                    return kNoMemory;
                // Add does not take a blob, so a merged relation gets it separately. The object
                // read stays in loaded and is freed with it.
                if (hasBlob) SetPalmBlob(read.m_dwRecordId, read.m_palmBlob);
            }
        }
        // Setting each blob made its relation current.
        if (hasBlob && !loaded.empty()) FindByRecordId(lastRecordId);
        return 0;
    } catch (...) {
        return CurrentArchiveFailure();
    }
}
