// Building the framework's own failure entries: code, message, detail, module, line.
#pragma once
#include "framework/error/CkdError.h"
#include "framework/message/LoadMessage.h"

// An error with one entry of the given status (-1 unless stated).
inline CkdError KdFail(DWORD code, const CString& message, const CString& detail, LPCSTR module, LONG line,
                       LONG status = kdStatusError) {
    CkdError err;
    err.Add(code, message, detail, status, module, line);
    return err;
}

// The detail of an index failure: the index and the highest valid index.
inline CString KdIndexDetail(long index, long highest) { return LoadMessage(25206u, index, highest); }
