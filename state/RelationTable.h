// Relation: the link between one handheld record (by record id) and one Outlook item (by
// entry id, with its store and folder), with what the last synchronisation knew of both.
// RelationTable: every relation of one conduit, indexed by record id and by entry id, and
// its part of the relationships archive.
#pragma once
#include <memory>
#include <vector>

#include "platform/mfc/CArray.h"
#include "platform/mfc/CMap.h"
#include "platform/mfc/CString.h"
#include "platform/win/wintypes.h"
#include "state/TextIndex.h"

class CArchive;

// Relation flags; bits 16-31 hold the id of the handheld category.
constexpr DWORD kdRelPrivate = 0x1;    // the handheld record is private
constexpr DWORD kdRelUnseen = 0x2;     // not yet met in this run
constexpr DWORD kdRelDuplicate = 0x4;  // the entry id is a duplicate key "[n]..."
constexpr DWORD kdRelDetached = 0x8;   // the handheld record is kept without an Outlook item

// Seconds since 1970; -1 when none was recorded.
using RelationTime = LONG;

class Relation {
public:
    Relation() = default;
    Relation(const Relation&) = delete;
    Relation& operator=(const Relation&) = delete;

    DWORD m_dwRecordId = 0;
    DWORD m_dwCrc = 0;
    CString m_strEntryId;  // upper-case hex; empty without an Outlook item
    CString m_strStoreId;
    CString m_strFolderId;
    DWORD m_dwFlags = 0;
    DWORD m_dwDataValue = 0;
    RelationTime m_tModTime = -1;
    CByteArray m_palmBlob;
};

class RelationTable {
public:
    RelationTable();
    ~RelationTable();
    RelationTable(const RelationTable&) = delete;
    RelationTable& operator=(const RelationTable&) = delete;

    // Finding: the relation found becomes current.
    BOOL FindByRecordId(DWORD recordId);
    BOOL FindByEntryId(const CString& entryId);
    Relation* GetCurrent() const { return m_pCurrent; }

    // 0, or 1 when no memory for a new relation.
    int Add(DWORD recordId, const CString& entryId, const CString& storeId, const CString& folderId, DWORD crc,
            DWORD dataValue, DWORD flags, RelationTime modTime);
    int Unlink(DWORD recordId, BOOL detach);
    void ChangeEntryId(const CString& oldEntryId, const CString& newEntryId, const CString& storeId,
                       const CString& folderId);
    void MarkAllUnseen();
    int MarkSeen(DWORD recordId, BOOL withDuplicates);
    int MarkSeenByEntryId(const CString& entryId, BOOL withDuplicates);
    int Remove(DWORD recordId);
    int RemoveByEntryId(const CString& entryId);
    void RemoveAll();
    void CloseDuplicateGap(const CString& removedEntryId);
    void RenumberDuplicates();

    // Walks in record-id order; each returns the record id made current, or -1 at the end.
    DWORD GetFirst();
    DWORD GetNext();
    DWORD GetFirstUnseen();
    DWORD GetNextUnseen();

    int CountDuplicates() const;
    int GetCount() const { return m_byRecordId.GetCount(); }
    BOOL HasDuplicate(const CString& entryId) const;

    int SetCrc(DWORD recordId, DWORD crc);
    int SetCrcByEntryId(const CString& entryId, DWORD crc);
    DWORD GetCrc(DWORD recordId);
    DWORD GetCrcByEntryId(const CString& entryId);
    int SetModTime(DWORD recordId, RelationTime modTime);
    int SetModTimeByEntryId(const CString& entryId, RelationTime modTime);
    RelationTime GetModTime(DWORD recordId);
    RelationTime GetModTimeByEntryId(const CString& entryId);
    int SetDataValue(DWORD recordId, DWORD dataValue);
    int SetDataValueByEntryId(const CString& entryId, DWORD dataValue);
    DWORD GetDataValue(DWORD recordId);
    DWORD GetDataValueByEntryId(const CString& entryId);
    int SetCategoryId(DWORD recordId, BYTE categoryId);
    int SetCategoryIdByEntryId(const CString& entryId, BYTE categoryId);
    LONG GetCategoryId(DWORD recordId);
    LONG GetCategoryIdByEntryId(const CString& entryId);
    int SetPrivate(DWORD recordId, BOOL on);
    BOOL IsPrivate(DWORD recordId);
    int SetDetached(DWORD recordId, BOOL on);
    BOOL IsDetached(DWORD recordId);
    BOOL IsUnseen(DWORD recordId);
    BOOL IsDuplicate(DWORD recordId);
    BOOL IsDuplicateByEntryId(const CString& entryId);
    DWORD GetFlags(DWORD recordId);
    int SetPalmBlob(DWORD recordId, const CByteArray& blob);
    int SetPalmBlobByEntryId(const CString& entryId, const CByteArray& blob);
    // 0, or -1 with the array emptied when there is no relation.
    LONG GetPalmBlob(DWORD recordId, CByteArray& blob);
    LONG GetPalmBlobByEntryId(const CString& entryId, CByteArray& blob);
    DWORD GetRecordId(const CString& entryId);  // 0 when none
    CString GetEntryId(DWORD recordId);
    CString GetStoreId(DWORD recordId);
    CString GetFolderId(DWORD recordId);
    CString GetStoreIdByEntryId(const CString& entryId);

    // The relation part of the relationships archive: 0 or a failure code.
    DWORD Store(CArchive& ar);
    DWORD Load(CArchive& ar, DWORD version);

    // The number of buckets of both indexes.
    UINT GetHashTableSize() const { return m_byRecordId.GetHashTableSize(); }

    // Used by the readers of the oldest archive layouts.
    CString m_strDefaultStoreId;
    CString m_strDefaultFolderId;

    // "[%d]%s": the duplicate key n of an entry id.
    static CString DuplicateKey(int n, const CString& entryId);

private:
    Relation* LookupRecord(DWORD recordId) const;
    Relation* LookupEntry(const CString& entryId) const;
    // The entry-id index's changes, which count the duplicate keys ("[n]" form) it holds.
    void IndexEntry(Relation* rel);  // under its entry id, which is not empty
    void UnindexEntry(const CString& entryId);
    void SetEntryKey(Relation* rel, const CString& entryId);
    void DeleteRelation(Relation* rel);
    void ClearSeenWithDuplicates(Relation* rel, BOOL withDuplicates);
    DWORD Walk(bool first, bool unseenOnly);
    void SizeIndexes(DWORD count);
    bool AdoptLoaded(std::unique_ptr<Relation>& owned);
    DWORD ReadRelations(CArchive& ar, DWORD version, std::vector<std::unique_ptr<Relation>>& out) const;

    CMap<DWORD, DWORD, Relation*, Relation*> m_byRecordId;
    TextIndex<Relation, &Relation::m_strEntryId> m_byEntryId;
    int m_nDuplicateKeys = 0;  // keys of m_byEntryId in the "[n]" form
    Relation* m_pCurrent = nullptr;
    std::vector<DWORD> m_walk;  // record ids of the walk under way, in order
    size_t m_nWalkPos = 0;
};
