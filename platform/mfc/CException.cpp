#include "platform/mfc/CException.h"

#include <cstring>

BOOL CException::GetErrorMessage(char* buffer, UINT maxLength, UINT* helpContext) {
    if (helpContext) *helpContext = 0;
    if (!buffer || maxLength == 0) return FALSE;
    CString text = GetMessageText();
    size_t n = static_cast<size_t>(text.GetLength());
    if (n > maxLength - 1) n = maxLength - 1;
    std::memcpy(buffer, text.GetString(), n);
    buffer[n] = '\0';
    return !text.IsEmpty();
}

void CException::Delete() {
    if (m_bAutoDelete) delete this;
}

void AfxThrowMemoryException() { throw new CMemoryException(); }
void AfxThrowInvalidArgException() { throw new CInvalidArgException(); }
void AfxThrowNotSupportedException() { throw new CNotSupportedException(); }
