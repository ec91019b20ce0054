/*
 * Reads text values from the version resource of a file through the Win32 version calls. Each
 * getter names its value by index; Get first runs Load, which keeps the block of one file at a
 * time, and QueryValue then looks the sub-block up in it. The block stays until another non-empty
 * name is loaded or the object goes, so a caller can name the file once and pass an empty name
 * afterwards.
 */
#include "framework/version/CkdFileVersionInfo.h"

#include <cstring>
#include <new>

#include "platform/mfc/CException.h"
#include "platform/win/version.h"

namespace {

// These index kSubBlocks, so both lists must keep the same order; a new value goes before
// kValueCount, with its path at the same place.
enum Value {
    kCompanyName, kFileDescription, kFileVersion, kInternalName, kLegalCopyright, kOriginalFilename,
    kProductName, kProductVersion, kComments, kLegalTrademarks, kPrivateBuild, kSpecialBuild, kValueCount
};

// The sub-block of each value, built once when the library loads.
const CString kSubBlocks[kValueCount] = {
    "\\StringFileInfo\\040904B0\\CompanyName",     "\\StringFileInfo\\040904B0\\FileDescription",
    "\\StringFileInfo\\040904B0\\FileVersion",     "\\StringFileInfo\\040904B0\\InternalName",
    "\\StringFileInfo\\040904B0\\LegalCopyright",  "\\StringFileInfo\\040904B0\\OriginalFilename",
    "\\StringFileInfo\\040904B0\\ProductName",     "\\StringFileInfo\\040904B0\\ProductVersion",
    "\\StringFileInfo\\040904B0\\Comments",        "\\StringFileInfo\\040904B0\\LegalTrademarks",
    "\\StringFileInfo\\040904B0\\PrivateBuild",    "\\StringFileInfo\\040904B0\\SpecialBuild",
};

}  // namespace

// The pointer must be null before Load runs, because Load tests it for an empty name and deletes
// it for any other.
CkdFileVersionInfo::CkdFileVersionInfo(const CString& fileName) : m_pBlock(nullptr) { Load(fileName); }

CkdFileVersionInfo::~CkdFileVersionInfo() { Unload(); }

void CkdFileVersionInfo::Unload() {
    delete[] m_pBlock;
    m_pBlock = nullptr;
    m_strFileName.Empty();
}

BOOL CkdFileVersionInfo::Load(const CString& fileName) {
    if (fileName.IsEmpty()) return m_pBlock != nullptr;
    Unload();
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(fileName, &handle);
    if (size == 0) return FALSE;
    // A failed allocation is raised as the MFC memory exception, not as std::bad_alloc.
    BYTE* block = new (std::nothrow) BYTE[size];
    if (!block) AfxThrowMemoryException();
    if (!GetFileVersionInfoA(fileName, handle, size, block)) {
        delete[] block;
        return FALSE;
    }
    // The object takes the block only once it is filled, so after a failed read m_pBlock is still
    // null from Unload.
    m_pBlock = block;
    m_strFileName = fileName;
    return TRUE;
}

CString CkdFileVersionInfo::QueryValue(const CString& subBlock) {
    if (!m_pBlock) return CString();
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(m_pBlock, subBlock, &value, &length) || !value || length == 0) return CString();
    const char* text = static_cast<const char*>(value);
    // The text ends at the first NUL, or at length when there is none: "1.0" stored with its NUL
    // has length 4 and gives 3 characters. The copy is needed because value points into m_pBlock,
    // which the next Load may free.
    const void* zero = std::memchr(text, '\0', length);
    return CString(text, zero ? static_cast<int>(static_cast<const char*>(zero) - text) : static_cast<int>(length));
}

CString CkdFileVersionInfo::Get(int value, const CString& fileName) {
    if (!Load(fileName)) return CString();
    return QueryValue(kSubBlocks[value]);
}

CString CkdFileVersionInfo::GetCompanyName(const CString& f) { return Get(kCompanyName, f); }
CString CkdFileVersionInfo::GetFileDescription(const CString& f) { return Get(kFileDescription, f); }
CString CkdFileVersionInfo::GetFileVersion(const CString& f) { return Get(kFileVersion, f); }
CString CkdFileVersionInfo::GetInternalName(const CString& f) { return Get(kInternalName, f); }
CString CkdFileVersionInfo::GetLegalCopyright(const CString& f) { return Get(kLegalCopyright, f); }
CString CkdFileVersionInfo::GetOriginalFilename(const CString& f) { return Get(kOriginalFilename, f); }
CString CkdFileVersionInfo::GetProductName(const CString& f) { return Get(kProductName, f); }
CString CkdFileVersionInfo::GetProductVersion(const CString& f) { return Get(kProductVersion, f); }
CString CkdFileVersionInfo::GetComments(const CString& f) { return Get(kComments, f); }
CString CkdFileVersionInfo::GetLegalTrademarks(const CString& f) { return Get(kLegalTrademarks, f); }
CString CkdFileVersionInfo::GetPrivateBuild(const CString& f) { return Get(kPrivateBuild, f); }
CString CkdFileVersionInfo::GetSpecialBuild(const CString& f) { return Get(kSpecialBuild, f); }
