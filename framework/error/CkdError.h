// CkdError: the status and error object returned by nearly every operation.
// A handle on a shared, reference-counted list of failure entries; copies share the
// body until one of them changes it (copy on write).
#pragma once
#include "framework/error/ResultCodes.h"
#include "platform/mfc/CList.h"
#include "platform/mfc/CString.h"
#include "platform/win/wintypes.h"

class CException;
class _com_error;

// Status of an entry: negative an error, 0 none, positive a warning.
enum KdStatus : LONG {
    kdStatusFileNotFound = -2,
    kdStatusError = -1,
    kdStatusOk = 0,
    kdStatusWarning = 1,
    kdStatusNotFound = 2,  // end of items or not found
};

// Codes of the framework's own failures: a message id in the low 16 bits.
constexpr DWORD KD_ERROR_CODE(DWORD messageId) { return 0xA0000000u | (messageId & 0xFFFFu); }
constexpr DWORD KD_WARNING_CODE(DWORD messageId) { return 0x20000000u | (messageId & 0xFFFFu); }

constexpr DWORD kdErrorMagic = 0x600DBEEFu;
constexpr DWORD kdErrorDeadMagic = 0xDEADF00Du;

// The language of every string-table message the error object loads.
constexpr LANGID kdErrorLanguage = 1033;

class CkdErrorContext {
public:
    CkdErrorContext(LPCSTR module, LONG line) : m_nLine(line), m_strModule(module) {}
    CString GetText() const;

    LONG m_nLine;
    CString m_strModule;
};

class CkdErrorEntry {
public:
    CkdErrorEntry(DWORD code, const CString& message, const CString& detail, LONG status);
    CkdErrorEntry(const CkdErrorEntry& other);  // deep copy, contexts included
    CkdErrorEntry& operator=(const CkdErrorEntry&) = delete;
    virtual ~CkdErrorEntry();

    void AddContext(LPCSTR module, LONG line);
    void AppendDetail(LPCSTR text);
    CString GetText(BOOL withContext) const;
    static CString StatusName(LONG status);

    int GetContextCount() const { return m_contexts.GetCount(); }
    const CkdErrorContext* GetContext(int index) const;

    DWORD m_dwMagic;
    DWORD m_dwCode;
    CString m_strMessage;
    CString m_strDetail;
    LONG m_nStatus;

private:
    CPtrList m_contexts{10};  // owned CkdErrorContext*, oldest first
};

class CkdErrorData {
public:
    CkdErrorData();
    CkdErrorData(const CkdErrorData& other);  // deep copy of every entry, one holder
    CkdErrorData& operator=(const CkdErrorData&) = delete;
    virtual ~CkdErrorData();

    void Add(DWORD code, const CString& message, const CString& detail, LONG status, LPCSTR module,
             LONG line);
    void AddContext(LPCSTR module, LONG line);
    void AddStatus(LONG status);
    void AppendDetail(LPCSTR text);
    LONG GetStatus() const;
    CString GetText(BOOL withContext) const;
    // Puts copies of the other body's entries, in their order, in front of this one's.
    void Prepend(const CkdErrorData& other);
    void AddRef() { ++m_dwExtraHolders; }
    // One holder less; the last holder deletes the body.
    void Release();

    int GetCount() const { return m_entries.GetCount(); }
    const CkdErrorEntry* GetEntry(int index) const;
    bool IsValid() const { return m_dwMagic == kdErrorMagic; }

    DWORD m_dwMagic;
    DWORD m_dwExtraHolders;  // holders besides the first one

private:
    CPtrList m_entries{10};  // owned CkdErrorEntry*; the head gives the status
};

class CkdError {
public:
    CkdError() : m_pData(nullptr) {}
    CkdError(const CkdError& other) : m_pData(nullptr) {
        if (other.HasData()) Share(other.m_pData);
    }
    // Most errors made hold nothing: the empty case stays inline.
    virtual ~CkdError() {
        if (m_pData) ReleaseData();
    }

    CkdError& operator=(const CkdError& other);
    CkdError& operator=(const CkdError* other);
    CkdError& operator=(LONG status);
    CkdError& operator+=(const CkdError& other);
    CkdError& operator+=(const CkdError* other);

    void MakeUnique();
    int GetCount() const;
    LONG GetStatus() const { return HasData() ? m_pData->GetStatus() : 0; }

    void Add(DWORD code, const CString& message, const CString& detail, LONG status, LPCSTR module,
             LONG line);
    void Add(DWORD code, UINT messageId, UINT detailId, LONG status, LPCSTR module, LONG line);
    void Add(DWORD code, UINT messageId, const CString& detail, LONG status, LPCSTR module, LONG line);
    void Add(DWORD code, const CString& message, UINT detailId, LONG status, LPCSTR module, LONG line);
    void Add(DWORD code, const CString& message, CException* e, LONG status, LPCSTR module, LONG line);
    void Add(DWORD code, const CString& message, CException& e, LONG status, LPCSTR module, LONG line);
    void Add(DWORD code, UINT messageId, CException* e, LONG status, LPCSTR module, LONG line);
    void Add(DWORD code, UINT messageId, CException& e, LONG status, LPCSTR module, LONG line);
    void Add(DWORD code, CException* e, const CString& detail, LONG status, LPCSTR module, LONG line);
    void Add(DWORD code, const CString& message, const _com_error& e, LONG status, LPCSTR module, LONG line);
    void Add(DWORD code, UINT messageId, const _com_error& e, LONG status, LPCSTR module, LONG line);

    void AddContext(LPCSTR module, LONG line);
    void AddStatus(LONG status);
    void AppendDetail(LPCSTR text);
    void Clear() {
        if (m_pData) ReleaseData();
    }
    CString GetText(BOOL withContext) const;

    // The body, or null when the error holds no valid data.
    const CkdErrorData* GetData() const { return HasData() ? m_pData : nullptr; }

    // The MFC exception's own message.
    static CString ExceptionText(CException* e);
    // The HRESULT, its meaning, the source and the description of a COM error.
    static CString ComErrorText(const _com_error& e);

private:
    bool HasData() const { return m_pData && m_pData->IsValid(); }
    void Share(CkdErrorData* data);
    void ReleaseData();  // the body let go (released when valid); none is held after

    CkdErrorData* m_pData;
};

// The framework's debug trace sink; the text is discarded.
void DebugTrace(CString text);
