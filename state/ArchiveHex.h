// Ids as the state files hold them: bytes in the archive, upper-case hex texts in memory.
#pragma once
#include "platform/mfc/CString.h"
#include "platform/win/wintypes.h"

class CArchive;

// Reads length bytes and appends them to text as upper-case hex, without a work buffer.
void kdAppendHexRead(CArchive& ar, UINT length, CString& text);
