/*
 * Holds the links between handheld categories and Outlook folders and moves them to and from a
 * versioned archive. The links sit in m_links in storage order, while m_order lists their storage
 * indexes in the order of the current sort; positions go through m_order, pointers go straight
 * into m_links. A method that adds or removes links must end with Resort, which rebuilds m_order,
 * or positions would name the wrong links. Such a change can also move links in memory, so link
 * pointers obtained earlier must not be used after it. Deleting keeps some links as marked
 * entries, which the searches rank below live ones.
 */
#include "state/CategoryLinks.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "framework/error/CaughtException.h"
#include "framework/message/LoadMessage.h"
#include "outlook/mapi/MapiUtils.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CException.h"
#include "platform/mfc/CFile.h"
#include "platform/win/files.h"
#include "platform/win/winuser.h"
#include "resources/ConduitStrings.h"

IMPLEMENT_DYNAMIC(CategoryLink, CObject)
IMPLEMENT_DYNAMIC(CategoryLinks, CObject)

CategoryLink::CategoryLink()
    : m_nCategoryId(0xFF),
      m_nCategoryIndex(0xFF),
      m_nKind(1),
      m_nState(0),
      m_nFirstSyncAction(0),
      m_nAction(3),
      m_nFilterSense(1),
      m_nFlags(0),
      m_nExtra1(0),
      m_nExtra2(0),
      m_nExtra3(0),
      m_nExtra4(0) {}

// Copying is left to the assignment, so a new field has to be added in one place only; a field
// forgotten there is silently lost in Add, which stores a copy.
CategoryLink::CategoryLink(const CategoryLink& other) : CObject() { *this = other; }

CategoryLink& CategoryLink::operator=(const CategoryLink& other) {
    if (this == &other) return *this;
    m_nCategoryId = other.m_nCategoryId;
    m_nCategoryIndex = other.m_nCategoryIndex;
    m_nKind = other.m_nKind;
    m_strEntryID = other.m_strEntryID;
    m_strStoreID = other.m_strStoreID;
    m_strPath = other.m_strPath;
    m_nState = other.m_nState;
    m_strName = other.m_strName;
    m_strOldName = other.m_strOldName;
    m_strPrevEntryID = other.m_strPrevEntryID;
    m_strPrevStoreID = other.m_strPrevStoreID;
    m_nFirstSyncAction = other.m_nFirstSyncAction;
    m_nAction = other.m_nAction;
    m_filterCategories.Copy(other.m_filterCategories);
    m_nFilterSense = other.m_nFilterSense;
    m_nFlags = other.m_nFlags;
    m_strOutlookCategories = other.m_strOutlookCategories;
    m_nExtra1 = other.m_nExtra1;
    m_strExtra2 = other.m_strExtra2;
    m_nExtra2 = other.m_nExtra2;
    m_strExtra3 = other.m_strExtra3;
    m_strExtra4 = other.m_strExtra4;
    m_strExtra5 = other.m_strExtra5;
    m_nExtra3 = other.m_nExtra3;
    m_nExtra4 = other.m_nExtra4;
    return *this;
}

CategoryLink::~CategoryLink() = default;

CString CategoryLink::GetNameWithoutDeletedSuffix() const { return CategoryLinks::StripDeletedSuffix(m_strName); }

// A new or changed link takes its first-sync action; once it is marked synchronised, the lasting
// action applies. Links of other kinds have no action and give -1.
int CategoryLink::GetSyncAction() const {
    if (m_nKind != kdLinkExtended) return -1;
    return m_nState == kdLinkNew || m_nState == kdLinkChanged ? m_nFirstSyncAction : m_nAction;
}

namespace {

constexpr int kBufferSize = 4096;
// The smallest link record as StoreLink writes it: two bytes, 10 DWORDs, 12 empty strings
// (a length byte each) and an empty array (a WORD count).
constexpr ULONGLONG kMinLinkBytes = 2 + 10 * 4 + 12 + 2;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

int LastSeparator(const CString& path) {
    for (int i = path.GetLength() - 1; i >= 0; --i)
        if (IsSeparator(path[i])) return i;
    return -1;
}

// The path without its last "\" part.
CString ParentPath(const CString& path) {
    int last = LastSeparator(path);
    return last < 0 ? CString() : path.Left(last);
}

// Two hex entry ids name the same object; text that is not hex names none.
BOOL SameHexIds(const CString& a, const CString& b) {
    BOOL same = FALSE;
    try {
        CompareHexEntryIds(a, b, &same);
    } catch (LONG) {
        return FALSE;
    }
    return same;
}

// The field order is the file format and differs from the order in operator=; LoadLink has to read
// exactly the same sequence. The int fields go out as DWORDs, which fixes their size in the file
// at four bytes.
void StoreLink(CArchive& ar, CategoryLink& link) {
    ar << link.m_nCategoryId << link.m_nCategoryIndex << static_cast<DWORD>(link.m_nState);
    ar << link.m_strName << link.m_strEntryID << link.m_strOldName << link.m_strStoreID << link.m_strPath
       << link.m_strPrevEntryID << link.m_strPrevStoreID;
    ar << static_cast<DWORD>(link.m_nFirstSyncAction) << static_cast<DWORD>(link.m_nAction) << link.m_nExtra3
       << link.m_nExtra4 << link.m_nExtra2;
    ar << link.m_strExtra4 << link.m_strExtra3 << link.m_strExtra2 << link.m_strExtra5 << link.m_nExtra1;
    link.m_filterCategories.Serialize(ar);
    ar << static_cast<DWORD>(link.m_nFilterSense) << static_cast<DWORD>(link.m_nFlags)
       << static_cast<DWORD>(link.m_nKind) << link.m_strOutlookCategories;
}

int ReadInt(CArchive& ar) {
    DWORD v = 0;
    ar >> v;
    return static_cast<int>(v);
}

void LoadLink(CArchive& ar, CategoryLink& link) {
    ar >> link.m_nCategoryId >> link.m_nCategoryIndex;
    link.m_nState = ReadInt(ar);
    ar >> link.m_strName >> link.m_strEntryID >> link.m_strOldName >> link.m_strStoreID >> link.m_strPath >>
        link.m_strPrevEntryID >> link.m_strPrevStoreID;
    link.m_nFirstSyncAction = ReadInt(ar);
    link.m_nAction = ReadInt(ar);
    ar >> link.m_nExtra3 >> link.m_nExtra4 >> link.m_nExtra2;
    ar >> link.m_strExtra4 >> link.m_strExtra3 >> link.m_strExtra2 >> link.m_strExtra5 >> link.m_nExtra1;
    link.m_filterCategories.Serialize(ar);
    link.m_nFilterSense = ReadInt(ar);
    link.m_nFlags = ReadInt(ar);
    link.m_nKind = ReadInt(ar);
    ar >> link.m_strOutlookCategories;
}

// States come from the file as DWORDs: compared, never subtracted.
int CompareState(const CategoryLink& a, const CategoryLink& b) {
    return (a.m_nState > b.m_nState) - (a.m_nState < b.m_nState);
}
int CompareName(const CategoryLink& a, const CategoryLink& b) { return a.m_strName.Compare(b.m_strName); }

// The list through an archive on the open file; an archive left by an exception is aborted.
void SerializeFile(CategoryLinks& links, CFile& file, UINT mode) {
    CArchive ar(&file, mode, kBufferSize);
    try {
        links.Serialize(ar);
        // Closing writes out what is still buffered when storing, so it belongs inside the try: a
        // full disk may show only here.
        ar.Close();
    } catch (...) {
        ar.Abort();
        throw;
    }
}

}  // namespace

CategoryLinks::CategoryLinks() : m_bHasFilters(FALSE), m_bChanged(FALSE), m_nCursor(-1), m_nSortMode(0) {}

CategoryLinks::~CategoryLinks() = default;

int CategoryLinks::StorageIndexOf(const CategoryLink* link) const {
    for (int i = 0; i < m_links.GetSize(); ++i)
        if (&m_links[i] == link) return i;
    return -1;
}

void CategoryLinks::RemoveStorageAt(int index) {
    m_links.RemoveAt(index);
    Resort();
}

void CategoryLinks::Add(const CategoryLink& link) {
    CategoryLink copy(link);  // the link may be one of ours
    int count = m_links.GetSize();
    // The size stays; only the growth step is set, an eighth of the count kept between 4 and 1024:
    // 10 links grow by 4, 100 by 12.
    m_links.SetSize(count, std::max(4, std::min(1024, count / 8)));
    m_links.Add(copy);
    Resort();
}

void CategoryLinks::RemoveAt(int position) {
    if (position < 0 || position >= m_order.GetSize()) return;
    RemoveStorageAt(static_cast<int>(m_order[position]));
}

void CategoryLinks::Remove(const CategoryLink* link) {
    int index = StorageIndexOf(link);
    if (index >= 0) RemoveStorageAt(index);
}

void CategoryLinks::RemoveSubfolderLinks() {
    // Runs backwards so that a removal shifts only links already looked at; one Resort at the end
    // is enough because m_order is not used in between.
    for (int i = m_links.GetSize() - 1; i >= 0; --i)
        if (m_links[i].m_nKind == kdLinkSubfolder) m_links.RemoveAt(i);
    Resort();
}

void CategoryLinks::RemoveDeletedLinks() {
    for (int i = m_links.GetSize() - 1; i >= 0; --i)
        if (m_links[i].m_nState == kdLinkDeleted) m_links.RemoveAt(i);
    Resort();
}

void CategoryLinks::Reset(BOOL removeAll) {
    m_nSortMode = 0;
    m_bHasFilters = FALSE;
    m_strStoreID.Empty();
    m_order.RemoveAll();
    for (int i = m_links.GetSize() - 1; i >= 0; --i) {
        const CategoryLink& link = m_links[i];
        bool liveGal = (link.m_nFlags & kdLinkFlagGal) && link.m_nState != kdLinkDeleted;
        if (removeAll || !liveGal) m_links.RemoveAt(i);
    }
    Resort();
}

// TRUE means a match, even a deleted one; a live match ends the search at once, a deleted one is
// kept only in case no live one follows. On FALSE the out pointer holds a link with index 0 if
// there is one, as a fallback, else null. With links of index 0, 5 deleted and 5 live, a search
// for index 5 sets out to each in turn and returns the live one.
BOOL CategoryLinks::FindByKey(BOOL byId, BYTE key, CategoryLink** out) {
    *out = nullptr;
    bool matched = false;
    for (int i = 0; i < m_links.GetSize(); ++i) {
        CategoryLink& link = m_links[i];
        if ((byId ? link.m_nCategoryId : link.m_nCategoryIndex) == key) {
            *out = &link;
            if (link.m_nState != kdLinkDeleted) return TRUE;
            matched = true;
        } else if (!matched && link.m_nCategoryIndex == 0) {
            *out = &link;
        }
    }
    return matched ? TRUE : FALSE;
}

BOOL CategoryLinks::FindById(BYTE categoryId, CategoryLink** out) { return FindByKey(TRUE, categoryId, out); }

BOOL CategoryLinks::FindByIndex(BYTE categoryIndex, CategoryLink** out) { return FindByKey(FALSE, categoryIndex, out); }

// Unlike the other searches it offers no fallback: on FALSE the out pointer is null. The id is
// decoded once, before the loop, and its buffer must be freed on both ways out. A link whose own
// id cannot be compared is passed over.
BOOL CategoryLinks::FindByFolder(const CString& entryId, CategoryLink** out) {
    *out = nullptr;
    ULONG count = 0;
    LPBYTE bytes = nullptr;
    try {
        HexToBinary(entryId, &count, &bytes);
    } catch (LONG) {
        return FALSE;
    }
    bool matched = false;
    for (int i = 0; i < m_links.GetSize(); ++i) {
        CategoryLink& link = m_links[i];
        BOOL same = FALSE;
        try {
            CompareEntryIdToHex(count, &bytes, link.m_strEntryID, &same);
        } catch (LONG) {
            same = FALSE;
        }
        if (!same) continue;
        *out = &link;
        if (link.m_nState != kdLinkDeleted) {
            MAPIFreeBuffer(bytes);
            return TRUE;
        }
        matched = true;
    }
    MAPIFreeBuffer(bytes);
    return matched ? TRUE : FALSE;
}

BOOL CategoryLinks::FindByName(const CString& name, CategoryLink** out) {
    *out = nullptr;
    for (int i = 0; i < m_links.GetSize(); ++i) {
        CategoryLink& link = m_links[i];
        if (link.m_nCategoryIndex == 0) *out = &link;
        if (link.m_strName.CompareNoCase(name) == 0) {
            *out = &link;
            return TRUE;
        }
    }
    // Second pass, only after the plain name failed everywhere, so a live "Work" is preferred to a
    // deleted one that carries the suffix. If this fails too, out keeps the link with index 0 from
    // the first pass.
    const CString deleted = name + kdDeletedSuffix;
    for (int i = 0; i < m_links.GetSize(); ++i) {
        if (m_links[i].m_strName.CompareNoCase(deleted) == 0) {
            *out = &m_links[i];
            return TRUE;
        }
    }
    return FALSE;
}

// The result tells whether the link was there already; out is set either way. Creating it calls
// Add, which can move the links, so callers must not use an older link pointer afterwards.
BOOL CategoryLinks::EnsureUnfiledLink(CategoryLink** out) {
    for (int i = 0; i < m_links.GetSize(); ++i) {
        if (m_links[i].m_nCategoryIndex == 0) {
            *out = &m_links[i];
            return TRUE;
        }
    }
    CategoryLink root;
    root.m_nCategoryId = 0;
    root.m_nCategoryIndex = 0;
    root.m_nKind = kdLinkRoot;
    root.m_strName = "Unfiled";
    root.m_nState = kdLinkNew;
    root.m_nFirstSyncAction = kdActionSynchronize;
    Add(root);
    *out = &m_links[m_links.GetSize() - 1];
    return FALSE;
}

BOOL CategoryLinks::GetFirst(CategoryLink** out) {
    m_nCursor = -1;
    return GetNext(out);
}

// The cursor is a position shared by all walks over this list, so a walk inside another disturbs
// it. At the end it returns to -1, and the call after that starts again at the first link.
// Removing or sorting during a walk can change which link comes next.
BOOL CategoryLinks::GetNext(CategoryLink** out) {
    int next = m_nCursor + 1;
    if (next < 0 || next >= m_order.GetSize()) {
        m_nCursor = -1;
        *out = nullptr;
        return FALSE;
    }
    m_nCursor = next;
    *out = &m_links[static_cast<int>(m_order[next])];
    return TRUE;
}

BOOL CategoryLinks::GetAt(int position, CategoryLink** out) {
    if (position < 0 || position >= m_order.GetSize()) {
        *out = nullptr;
        return FALSE;
    }
    *out = &m_links[static_cast<int>(m_order[position])];
    return TRUE;
}

void CategoryLinks::ResetOrder() {
    m_nSortMode = 0;
    Resort();
}

void CategoryLinks::SortByState() {
    m_nSortMode = 1;
    Resort();
}

void CategoryLinks::SortByName() {
    m_nSortMode = 2;
    Resort();
}

// Only the indexes are swapped, so link pointers stay valid. Equal links may change their relative
// order: states 2, 2, 0 start as order 0, 1, 2, and exchanging the first with the last gives 2, 1,
// 0.
void CategoryLinks::ExchangeSort(int (*compare)(const CategoryLink&, const CategoryLink&)) {
    const int n = m_order.GetSize();
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            const CategoryLink& a = m_links[static_cast<int>(m_order[i])];
            const CategoryLink& b = m_links[static_cast<int>(m_order[j])];
            if (compare(b, a) < 0) {
                DWORD t = m_order[i];
                m_order[i] = m_order[j];
                m_order[j] = t;
            }
        }
    }
}

// Starts again from storage order and applies the current sort mode, so a chosen sort also holds
// for links added later. A cursor beyond the new end goes back to before the first link.
void CategoryLinks::Resort() {
    m_order.SetSize(m_links.GetSize());
    for (int i = 0; i < m_links.GetSize(); ++i) m_order[i] = static_cast<DWORD>(i);
    if (m_nCursor >= m_order.GetSize()) m_nCursor = -1;
    if (m_nSortMode == 1)
        ExchangeSort(CompareState);
    else if (m_nSortMode == 2)
        ExchangeSort(CompareName);
}

// Writes in storage order, so the sort of the view is not saved. Loading appends to the links
// already held and replaces the store id; a caller that wants only the stored links has to empty
// the list first.
void CategoryLinks::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << kdCategoryLinksVersion << m_strStoreID << static_cast<DWORD>(m_links.GetSize());
        for (int i = 0; i < m_links.GetSize(); ++i) StoreLink(ar, m_links[i]);
        return;
    }
    m_bHasFilters = FALSE;
    DWORD version = 0;
    ar >> version;
    if (version != kdCategoryLinksVersion) return;
    // The whole list is read before any of it joins the links: a damaged file adds nothing.
    CString storeId;
    DWORD count = 0;
    ar >> storeId >> count;
    // The count comes from the data, so this call stands before room is reserved for it. A link
    // takes at least 2 + 40 + 12 + 2 = 56 bytes; the product is formed in 64 bits because in 32 a
    // count of 0x20000000 would wrap to 0.
    ar.CheckAvailable(static_cast<ULONGLONG>(count) * kMinLinkBytes);
    std::vector<std::unique_ptr<CategoryLink>> loaded;
    loaded.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        auto link = std::make_unique<CategoryLink>();
        LoadLink(ar, *link);
        loaded.push_back(std::move(link));
    }
    m_strStoreID = storeId;
    for (const auto& link : loaded) {
        if (link->m_filterCategories.GetSize() > 0) m_bHasFilters = TRUE;
        m_links.Add(*link);
    }
    m_nSortMode = 0;
    Resort();
}

// Answers 0 when read, 1 for an empty path, 2 when the file or its folder does not exist, 3 when
// it cannot be opened or read, and 4 when its contents cannot be taken in. BaseSettings relies on
// 2 to tell a missing file from a failure.
int CategoryLinks::Load(const CString& path) {
    if (path.IsEmpty()) return 1;
    CFile file;
    try {
        CFileException failure;
        if (!file.Open(path, CFile::modeReadWrite | CFile::shareDenyWrite | CFile::typeBinary, &failure)) {
            if (failure.m_cause == CFileException::fileNotFound || failure.m_cause == CFileException::badPath) return 2;
            return 3;
        }
    } catch (CException* e) {
        e->Delete();
        return 3;
    }
    // Read whole first: a file that fails while being read is there but unreadable (3), not
    // damaged (4).
    std::vector<BYTE> bytes;
    try {
        BYTE chunk[kBufferSize];
        for (UINT n; (n = file.Read(chunk, sizeof chunk)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
        file.Close();
    } catch (...) {
        kdDiscardCaughtException();
        file.Abort();
        return 3;
    }
    try {
        CMemFile memory(bytes.data(), static_cast<UINT>(bytes.size()));
        SerializeFile(*this, memory, CArchive::load);
        return 0;
    } catch (...) {
        kdDiscardCaughtException();
    }
    return 4;
}

// Answers 0 when the target was replaced, 1 for an empty path, 2 when the new file cannot be
// opened, 3 when the path is bad and names no folder to create, 4 when creating that folder or the
// second open fails, and 5 when writing or replacing fails. The target itself is not touched
// before the final move.
int CategoryLinks::Save(const CString& path) {
    if (path.IsEmpty()) return 1;
    // The list goes to a new file beside the target, which it replaces only when complete.
    const CString fresh = path + ".new";
    const UINT mode = CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive | CFile::typeBinary;
    CFile file;
    try {
        CFileException failure;
        if (!file.Open(fresh, mode, &failure)) {
            if (failure.m_cause != CFileException::badPath) return 2;
            int last = LastSeparator(path);
            if (last <= 0) return 3;
            // Creates one level only: for "data/QLCats.dat" the last separator is at 4 and the
            // folder is "data", whose own parent has to exist.
            if (!CreateDirectoryA(path.Left(last), nullptr)) return 4;
            if (!file.Open(fresh, mode, nullptr)) return 4;
        }
    } catch (CException* e) {
        e->Delete();
        return 2;
    }
    try {
        SerializeFile(*this, file, CArchive::store);
        file.Close();
    } catch (...) {
        kdDiscardCaughtException();
        file.Abort();
        DeleteFileA(fresh);
        return 5;
    }
    if (!MoveFileExA(fresh, path, MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileA(fresh);
        return 5;
    }
    return 0;
}

void CategoryLinks::MarkAllReadded(int syncType) {
    for (int i = 0; i < m_links.GetSize(); ++i) {
        CategoryLink& link = m_links[i];
        if (syncType == 2 && link.m_nKind == kdLinkExtended) continue;
        link.m_nState = kdLinkSynchronised;
        link.m_strPrevEntryID = link.m_strEntryID;
        link.m_strPrevStoreID = link.m_strStoreID;
        link.m_nFirstSyncAction = kdActionSynchronize;
        link.m_nExtra1 = 0;
    }
    Resort();
}

int CategoryLinks::GetCount(BOOL excludeDeleted) const {
    if (!excludeDeleted) return m_links.GetSize();
    int count = 0;
    for (int i = 0; i < m_links.GetSize(); ++i)
        if (m_links[i].m_nState != kdLinkDeleted) ++count;
    return count;
}

BOOL CategoryLinks::HasExtendedLink(BOOL skipDeleted, BOOL skipNoFolder) const {
    for (int i = 0; i < m_links.GetSize(); ++i) {
        const CategoryLink& link = m_links[i];
        if (link.m_nKind != kdLinkExtended) continue;
        if (skipDeleted && link.m_nState == kdLinkDeleted) continue;
        if (skipNoFolder && link.m_nAction == kdActionNoFolder) continue;
        return TRUE;
    }
    return FALSE;
}

// TRUE means that the link is gone from storage, FALSE that it is still there or was never ours;
// the deleting loops rely on this to know whether the next link has moved into the same index. An
// extended link that is not new is only marked and renamed, so that Undelete can restore it.
BOOL CategoryLinks::Delete(CategoryLink* link) {
    int index = StorageIndexOf(link);
    if (index < 0) return FALSE;
    CategoryLink& l = m_links[index];
    if (l.m_nKind != kdLinkExtended || l.m_nState == kdLinkNew) {
        RemoveStorageAt(index);
        return TRUE;
    }
    // Already marked: a second suffix would survive the single strip in Undelete.
    if (l.m_nState == kdLinkDeleted) return FALSE;
    l.m_nState = kdLinkDeleted;
    l.m_strName += kdDeletedSuffix;
    Resort();
    return FALSE;
}

BOOL CategoryLinks::DeleteAt(int position) {
    CategoryLink* link = nullptr;
    return GetAt(position, &link) ? Delete(link) : FALSE;
}

// The index advances only when nothing was removed at it, since a removal brings the next link to
// the same place. With all set, the short circuit skips the two folder tests, so no root link is
// created while the root links are being removed.
void CategoryLinks::DeleteLinksForMissingRoot(BOOL all) {
    for (int i = 0; i < m_links.GetSize();) {
        const int kind = m_links[i].m_nKind;
        if (kind == kdLinkRoot) {
            if (all) {
                RemoveStorageAt(i);
                continue;
            }
        } else if (kind == kdLinkSubfolder) {
            RemoveStorageAt(i);
            continue;
        } else {
            // The tests may add the root link, which moves the links in memory.
            bool hit = all || IsRootFolder(&m_links[i]) || IsSubfolderOfRoot(&m_links[i]);
            if (hit && Delete(&m_links[i])) continue;
        }
        ++i;
    }
}

BOOL CategoryLinks::IsSubfolderOfRoot(const CategoryLink* link) {
    if (link->m_nKind == kdLinkSubfolder) return TRUE;
    if (link->m_nKind == kdLinkRoot) return FALSE;
    // Taken before EnsureUnfiledLink, which may add a link and leave the link pointer dangling.
    const CString parent = ParentPath(link->m_strPath);
    CategoryLink* root = nullptr;
    EnsureUnfiledLink(&root);
    return parent.CompareNoCase(root->m_strPath) == 0 ? TRUE : FALSE;
}

BOOL CategoryLinks::IsRootFolder(const CategoryLink* link) {
    if (link->m_nKind != kdLinkExtended) return FALSE;
    // Copies, because the call below may move the links in memory.
    const CString store(link->m_strStoreID), entry(link->m_strEntryID);
    CategoryLink* root = nullptr;
    EnsureUnfiledLink(&root);
    return SameHexIds(store, root->m_strStoreID) && SameHexIds(entry, root->m_strEntryID) ? TRUE : FALSE;
}

CString CategoryLinks::StripDeletedSuffix(const CString& name) {
    const CString suffix(kdDeletedSuffix);
    if (name.GetLength() >= suffix.GetLength() && name.Right(suffix.GetLength()) == suffix)
        return name.Left(name.GetLength() - suffix.GetLength());
    return name;
}

BOOL CategoryLinks::Undelete(CategoryLink* link) {
    int index = StorageIndexOf(link);
    if (index < 0) return FALSE;
    CategoryLink& l = m_links[index];
    if (l.m_nKind != kdLinkExtended || l.m_nState != kdLinkDeleted) return FALSE;
    const CString name = StripDeletedSuffix(l.m_strName);
    CString refusal;
    // This link is deleted and so not in the count: with 15 live links it becomes the sixteenth,
    // with 16 it is refused.
    if (GetCount(TRUE) >= 16) {
        refusal = LoadMessage(IDS_CATEGORY_LINK_CANNOT_RESTORED_THERE);
    } else {
        for (int i = 0; i < m_links.GetSize() && refusal.IsEmpty(); ++i) {
            const CategoryLink& other = m_links[i];
            if (i == index || other.m_nState == kdLinkDeleted) continue;
            // Two live links must not share a folder, but a link whose action is kdActionNoFolder
            // does not clash. Ids that are not hex match nothing.
            if (other.m_nAction != kdActionNoFolder && SameHexIds(other.m_strEntryID, l.m_strEntryID) &&
                SameHexIds(other.m_strStoreID, l.m_strStoreID))
                refusal = LoadMessage(IDS_CATEGORY_LINK_CANNOT_RESTORED_CATEGORY, other.m_strName);
        }
        for (int i = 0; i < m_links.GetSize() && refusal.IsEmpty(); ++i) {
            const CategoryLink& other = m_links[i];
            if (i != index && other.m_nState != kdLinkDeleted && other.m_strName.CompareNoCase(name) == 0)
                refusal = LoadMessage(IDS_CATEGORY_LINK_CANNOT_RESTORED_ANOTHER);
        }
    }
    if (!refusal.IsEmpty()) {
        MessageBoxA(GetActiveWindow(), refusal, LoadMessage(IDS_CONFIGURATION_ERROR), MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    // It comes back as synchronised, not new, so GetSyncAction gives its lasting action and a
    // later Delete marks it again instead of removing it.
    l.m_nState = kdLinkSynchronised;
    l.m_strName = name;
    Resort();
    return TRUE;
}

BOOL CategoryLinks::UndeleteAt(int position) {
    CategoryLink* link = nullptr;
    return GetAt(position, &link) ? Undelete(link) : FALSE;
}

BOOL CategoryLinks::HasGalLink(BOOL skipDeleted) const {
    for (int i = 0; i < m_links.GetSize(); ++i) {
        const CategoryLink& link = m_links[i];
        if (!(link.m_nFlags & kdLinkFlagGal)) continue;
        if (skipDeleted && link.m_nState == kdLinkDeleted) continue;
        return TRUE;
    }
    return FALSE;
}

BOOL CategoryLinks::AddGalLink() {
    if (HasGalLink(TRUE)) return FALSE;
    CategoryLink gal;
    gal.m_nKind = kdLinkExtended;
    gal.m_nState = kdLinkNew;
    gal.m_nFirstSyncAction = kdActionOutlookOverwrites;
    gal.m_nAction = kdActionOutlookOverwrites;
    gal.m_nFlags = kdLinkFlagGal;
    gal.m_strPath = "Global Address List";
    gal.m_strName = "Global Address";
    Add(gal);
    return TRUE;
}

// The result tells whether a live link was found, not whether it left the list: Delete may only
// mark it, and the loop then steps past it.
BOOL CategoryLinks::DeleteGalLinks() {
    BOOL found = FALSE;
    for (int i = 0; i < m_links.GetSize();) {
        CategoryLink& link = m_links[i];
        if ((link.m_nFlags & kdLinkFlagGal) && link.m_nState != kdLinkDeleted) {
            found = TRUE;
            if (Delete(&link)) continue;
        }
        ++i;
    }
    return found;
}
