/*
 * Keeps failures as a list of entries, each with its own list of contexts, behind a handle that
 * shares the list with its copies. Calls that add to a handle go through MakeUnique first, so
 * other holders do not see the change, and then pass the work to the body. New entries go to the
 * tail while the status is read from the head, so of entries added in turn the first decides the
 * result. The lists hold raw pointers, so a new item is deleted by hand if adding it throws.
 */
#include "framework/error/CkdError.h"

#include <new>

#include "framework/message/LoadMessage.h"
#include "platform/com/comerror.h"
#include "platform/mfc/CException.h"

namespace {

// Allocation failures surface as the platform's memory exception.
template <class T, class... Args>
T* NewObject(Args&&... args) {
    T* p = new (std::nothrow) T(static_cast<Args&&>(args)...);
    if (!p) AfxThrowMemoryException();
    return p;
}

CString Message(UINT id) { return LoadMessage(id); }

// The owned pointers of a list, in order.
template <class T, class F>
void ForEach(const CPtrList& list, F f) {
    // GetNext moves pos on before f runs, so f may delete the item it is given, as DeleteAll does.
    for (POSITION pos = list.GetHeadPosition(); pos;) f(static_cast<T*>(list.GetNext(pos)));
}

template <class T>
void DeleteAll(CPtrList& list) {
    ForEach<T>(list, [](T* p) { delete p; });
    list.RemoveAll();
}

// Appends copies of the source's items to the list (a part of them when memory runs out).
template <class T>
void AppendCopies(CPtrList& list, const CPtrList& source) {
    ForEach<const T>(source, [&](const T* p) {
        T* copy = NewObject<T>(*p);
        try {
            list.AddTail(copy);
        } catch (...) {
            delete copy;
            throw;
        }
    });
}

// A copy of every item, or nothing when memory runs out.
template <class T>
void CopyAll(CPtrList& list, const CPtrList& source) {
    try {
        AppendCopies<T>(list, source);
    } catch (...) {
        // The copy constructors need this cleanup: when a constructor throws, its destructor does
        // not run, and the list member would free its nodes but not the items. Anything the list
        // held before goes too, so callers pass an empty list.
        DeleteAll<T>(list);
        throw;
    }
}

}  // namespace

// ---- CkdErrorContext

CString CkdErrorContext::GetText() const {
    CString text;
    text.Format("\t\t%s: %ld", m_strModule, m_nLine);
    return text;
}

// ---- CkdErrorEntry

CkdErrorEntry::CkdErrorEntry(DWORD code, const CString& message, const CString& detail, LONG status)
    : m_dwMagic(kdErrorMagic), m_dwCode(code), m_strMessage(message), m_strDetail(detail), m_nStatus(status) {}

CkdErrorEntry::CkdErrorEntry(const CkdErrorEntry& other)
    : m_dwMagic(kdErrorMagic),
      m_dwCode(other.m_dwCode),
      m_strMessage(other.m_strMessage),
      m_strDetail(other.m_strDetail),
      m_nStatus(other.m_nStatus) {
    CopyAll<CkdErrorContext>(m_contexts, other.m_contexts);
}

CkdErrorEntry::~CkdErrorEntry() {
    DeleteAll<CkdErrorContext>(m_contexts);
    m_dwMagic = kdErrorDeadMagic;
}

void CkdErrorEntry::AddContext(LPCSTR module, LONG line) {
    CkdErrorContext* c = NewObject<CkdErrorContext>(module, line);
    try {
        m_contexts.AddTail(c);
    } catch (...) {
        delete c;
        throw;
    }
}

void CkdErrorEntry::AppendDetail(LPCSTR text) {
    if (!m_strDetail.IsEmpty()) m_strDetail += "\n";
    m_strDetail += text;
}

const CkdErrorContext* CkdErrorEntry::GetContext(int index) const {
    POSITION pos = m_contexts.FindIndex(index);
    return pos ? static_cast<const CkdErrorContext*>(m_contexts.GetAt(pos)) : nullptr;
}

// A status outside -4 to 7 has no name, so the entry's text then begins with the bare colon.
CString CkdErrorEntry::StatusName(LONG status) {
    if (status >= -4 && status <= -1) return "Error";
    if (status == 0) return "No Error";
    if (status >= 1 && status <= 7) return "Warning";
    return CString();
}

// Message and detail get an indented line each, left out when empty. Status -1 with code 0x100A
// and message "Failed" gives "Error: 0x0000100a", then a line break, a tab and "Failed".
CString CkdErrorEntry::GetText(BOOL withContext) const {
    CString text;
    text.Format("%s: 0x%08x", StatusName(m_nStatus), m_dwCode);
    if (!m_strMessage.IsEmpty()) text += "\r\n\t" + m_strMessage;
    if (!m_strDetail.IsEmpty()) text += "\r\n\t" + m_strDetail;
    if (withContext) {
        ForEach<const CkdErrorContext>(m_contexts, [&](const CkdErrorContext* c) {
            if (!text.IsEmpty()) text += "\r\n";
            text += c->GetText();
        });
    }
    return text;
}

// ---- CkdErrorData

CkdErrorData::CkdErrorData() : m_dwMagic(kdErrorMagic), m_dwExtraHolders(0) {}

// The copy starts with no extra holders whatever the source's count, since the source's handles do
// not hold the copy.
CkdErrorData::CkdErrorData(const CkdErrorData& other) : m_dwMagic(kdErrorMagic), m_dwExtraHolders(0) {
    CopyAll<CkdErrorEntry>(m_entries, other.m_entries);
}

CkdErrorData::~CkdErrorData() {
    DeleteAll<CkdErrorEntry>(m_entries);
    m_dwMagic = kdErrorDeadMagic;
}

// The entry gets its first context before it joins the list, so a failure in either step leaves
// m_entries as it was, and one delete frees the entry with its contexts.
void CkdErrorData::Add(DWORD code, const CString& message, const CString& detail, LONG status,
                       LPCSTR module, LONG line) {
    CkdErrorEntry* e = NewObject<CkdErrorEntry>(code, message, detail, status);
    try {
        e->AddContext(module, line);
        m_entries.AddTail(e);
    } catch (...) {
        delete e;
        throw;
    }
}

// Goes to the entry added last, not to the head that gives the status; with no entries it does
// nothing.
void CkdErrorData::AddContext(LPCSTR module, LONG line) {
    if (!m_entries.IsEmpty()) static_cast<CkdErrorEntry*>(m_entries.GetTail())->AddContext(module, line);
}

// Makes a full entry with code 0 and no texts. After an entry with -1, adding 1 leaves GetStatus
// at -1.
void CkdErrorData::AddStatus(LONG status) { Add(0, CString(), CString(), status, "", 0); }

void CkdErrorData::AppendDetail(LPCSTR text) {
    if (!m_entries.IsEmpty()) static_cast<CkdErrorEntry*>(m_entries.GetTail())->AppendDetail(text);
}

LONG CkdErrorData::GetStatus() const {
    return m_entries.IsEmpty() ? 0 : static_cast<const CkdErrorEntry*>(m_entries.GetHead())->m_nStatus;
}

CString CkdErrorData::GetText(BOOL withContext) const {
    CString text;
    ForEach<const CkdErrorEntry>(m_entries, [&](const CkdErrorEntry* e) {
        if (!text.IsEmpty()) text += "\r\n\r\n";
        text += e->GetText(withContext);
    });
    return text;
}

void CkdErrorData::Prepend(const CkdErrorData& other) {
    // Copy first: the other body may be this one.
    CPtrList copies(10);
    CopyAll<CkdErrorEntry>(copies, other.m_entries);
    while (!copies.IsEmpty()) {
        // Taking from the tail and adding at the head keeps the order: copies A, B in front of X
        // give B, X and then A, B, X.
        auto* e = static_cast<CkdErrorEntry*>(copies.RemoveTail());
        try {
            m_entries.AddHead(e);
        } catch (...) {
            delete e;
            DeleteAll<CkdErrorEntry>(copies);
            throw;
        }
    }
}

// The count leaves out the first holder, so 0 means one is left: after one AddRef it is 1, the
// first Release makes it 0 and the second deletes the body. The body must therefore come from new.
void CkdErrorData::Release() {
    if (m_dwExtraHolders > 0)
        --m_dwExtraHolders;
    else
        delete this;
}

const CkdErrorEntry* CkdErrorData::GetEntry(int index) const {
    POSITION pos = m_entries.FindIndex(index);
    return pos ? static_cast<const CkdErrorEntry*>(m_entries.GetAt(pos)) : nullptr;
}

// ---- CkdError

void CkdError::Share(CkdErrorData* data) {
    // Overwrites the pointer without a release, so the handle must hold nothing yet, as in the
    // copy constructor.
    m_pData = data;
    m_pData->AddRef();
}

void CkdError::ReleaseData() {
    // A body that fails the magic test is dropped without touching its count.
    if (HasData()) m_pData->Release();
    m_pData = nullptr;
}

CkdError& CkdError::operator=(const CkdError& other) {
    if (&other == this) return *this;
    // If the other handle has no valid data, this one ends up empty and its old entries are let
    // go.
    CkdErrorData* shared = other.HasData() ? other.m_pData : nullptr;
    if (shared) shared->AddRef();  // before releasing ours: both may be the same body
    Clear();
    m_pData = shared;
    return *this;
}

CkdError& CkdError::operator=(const CkdError* other) {
    if (other) *this = *other;
    return *this;
}

// Adds a status entry to those already held instead of replacing them: a handle that reports -1
// still reports -1 after 0 is assigned.
CkdError& CkdError::operator=(LONG status) {
    AddStatus(status);
    return *this;
}

// The other's entries go in front, so its first one now gives the status: 1 here and -1 there
// reports -1. An empty handle just shares the other's body.
CkdError& CkdError::operator+=(const CkdError& other) {
    if (!other.HasData()) return *this;
    if (!HasData()) return *this = other;
    // Keep the other's body alive while ours is made unique: it may be the same one.
    CkdError keep(other);
    MakeUnique();
    m_pData->Prepend(*keep.m_pData);
    return *this;
}

CkdError& CkdError::operator+=(const CkdError* other) {
    if (other) *this += *other;
    return *this;
}

// Afterwards the body has this handle as its one holder and may be changed. The copy is made
// before the old body is released, so if copying throws, the handle still has its old entries. The
// Release here just lowers the count, as another holder remains.
void CkdError::MakeUnique() {
    if (!HasData()) {
        m_pData = NewObject<CkdErrorData>();
    } else if (m_pData->m_dwExtraHolders > 0) {
        CkdErrorData* copy = NewObject<CkdErrorData>(*m_pData);
        m_pData->Release();
        m_pData = copy;
    }
}

int CkdError::GetCount() const { return HasData() ? m_pData->GetCount() : 0; }


void CkdError::Add(DWORD code, const CString& message, const CString& detail, LONG status, LPCSTR module,
                   LONG line) {
    MakeUnique();
    m_pData->Add(code, message, detail, status, module, line);
}

// This and the following overloads turn message ids and exceptions into text at once and pass it
// to the CString form, so the entry keeps no pointer to the exception.
void CkdError::Add(DWORD code, UINT messageId, UINT detailId, LONG status, LPCSTR module, LONG line) {
    Add(code, Message(messageId), Message(detailId), status, module, line);
}

void CkdError::Add(DWORD code, UINT messageId, const CString& detail, LONG status, LPCSTR module, LONG line) {
    Add(code, Message(messageId), detail, status, module, line);
}

void CkdError::Add(DWORD code, const CString& message, UINT detailId, LONG status, LPCSTR module, LONG line) {
    Add(code, message, Message(detailId), status, module, line);
}

void CkdError::Add(DWORD code, const CString& message, CException* e, LONG status, LPCSTR module, LONG line) {
    Add(code, message, ExceptionText(e), status, module, line);
}

void CkdError::Add(DWORD code, const CString& message, CException& e, LONG status, LPCSTR module, LONG line) {
    Add(code, message, ExceptionText(&e), status, module, line);
}

void CkdError::Add(DWORD code, UINT messageId, CException* e, LONG status, LPCSTR module, LONG line) {
    Add(code, Message(messageId), ExceptionText(e), status, module, line);
}

void CkdError::Add(DWORD code, UINT messageId, CException& e, LONG status, LPCSTR module, LONG line) {
    Add(code, Message(messageId), ExceptionText(&e), status, module, line);
}

// Here the exception's text becomes the message; in the other exception overloads it is the
// detail.
void CkdError::Add(DWORD code, CException* e, const CString& detail, LONG status, LPCSTR module, LONG line) {
    Add(code, ExceptionText(e), detail, status, module, line);
}

void CkdError::Add(DWORD code, const CString& message, const _com_error& e, LONG status, LPCSTR module,
                   LONG line) {
    Add(code, message, ComErrorText(e), status, module, line);
}

void CkdError::Add(DWORD code, UINT messageId, const _com_error& e, LONG status, LPCSTR module, LONG line) {
    Add(code, Message(messageId), ComErrorText(e), status, module, line);
}

void CkdError::AddContext(LPCSTR module, LONG line) {
    // Without this test MakeUnique would allocate a body that has no entry to take the context.
    if (!HasData()) return;
    MakeUnique();
    m_pData->AddContext(module, line);
}

void CkdError::AddStatus(LONG status) {
    MakeUnique();
    m_pData->AddStatus(status);
}

void CkdError::AppendDetail(LPCSTR text) {
    MakeUnique();
    m_pData->AppendDetail(text);
}


CString CkdError::GetText(BOOL withContext) const { return HasData() ? m_pData->GetText(withContext) : CString(); }

CString CkdError::ExceptionText(CException* e) {
    char buffer[255];
    // Gives an empty text when e is null or writes no message. The exception is not deleted here;
    // it stays with the caller.
    buffer[0] = '\0';
    if (e) e->GetErrorMessage(buffer, sizeof buffer);
    return CString(buffer);
}

CString CkdError::ComErrorText(const _com_error& e) {
    CString text;
    // Source and Description return temporary _bstr_t objects that live until this statement ends,
    // so their char pointers are valid for Format but must not be kept. The cast prints the
    // HRESULT as unsigned hex: E_FAIL gives 80004005.
    text.Format("COM Error:\n\tCode = %08lx\n\tCode meaning = %s\n\tSource = %s\n\tDescription = %s",
                static_cast<DWORD>(e.Error()), e.ErrorMessage(), static_cast<const char*>(e.Source()),
                static_cast<const char*>(e.Description()));
    return text;
}

void DebugTrace(CString) {}
