// The exception classes. Like MFC, exceptions are thrown as pointers and released
// with Delete().
#pragma once
#include "platform/mfc/CObject.h"
#include "platform/mfc/CString.h"

class CException : public CObject {
public:
    explicit CException(BOOL autoDelete = TRUE) : m_bAutoDelete(autoDelete) {}
    // Copies the message into buffer (at most maxLength - 1 characters and a NUL).
    virtual BOOL GetErrorMessage(char* buffer, UINT maxLength, UINT* helpContext = nullptr);
    // The message text of this exception.
    virtual CString GetMessageText() const { return CString(); }
    void Delete();

protected:
    BOOL m_bAutoDelete;
};

class CMemoryException : public CException {
public:
    CString GetMessageText() const override { return "Out of memory."; }
};

class CInvalidArgException : public CException {
public:
    CString GetMessageText() const override { return "Encountered an improper argument."; }
};

class CNotSupportedException : public CException {
public:
    CString GetMessageText() const override { return "Attempted an unsupported operation."; }
};

[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowInvalidArgException();
[[noreturn]] void AfxThrowNotSupportedException();
