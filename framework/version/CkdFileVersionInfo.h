// CkdFileVersionInfo: the string values of a file's version block, read from the string
// table of US English and the Unicode code page ("\StringFileInfo\040904B0\").
#pragma once
#include "platform/mfc/CString.h"
#include "platform/win/wintypes.h"

class CkdFileVersionInfo {
public:
    explicit CkdFileVersionInfo(const CString& fileName = CString());
    virtual ~CkdFileVersionInfo();
    CkdFileVersionInfo(const CkdFileVersionInfo&) = delete;
    CkdFileVersionInfo& operator=(const CkdFileVersionInfo&) = delete;

    // Each getter loads fileName (an empty name keeps the block loaded before) and
    // gives its value, or empty text.
    virtual CString GetCompanyName(const CString& fileName);
    virtual CString GetFileDescription(const CString& fileName);
    virtual CString GetFileVersion(const CString& fileName);
    virtual CString GetInternalName(const CString& fileName);
    virtual CString GetLegalCopyright(const CString& fileName);
    virtual CString GetOriginalFilename(const CString& fileName);
    virtual CString GetProductName(const CString& fileName);
    virtual CString GetProductVersion(const CString& fileName);
    virtual CString GetComments(const CString& fileName);
    virtual CString GetLegalTrademarks(const CString& fileName);
    virtual CString GetPrivateBuild(const CString& fileName);
    virtual CString GetSpecialBuild(const CString& fileName);

    // An empty name: TRUE when a block is loaded. Any other name drops what was loaded
    // and loads that file's block; FALSE when it has none.
    BOOL Load(const CString& fileName);
    // The text of a sub-block of the loaded block, or empty.
    CString QueryValue(const CString& subBlock);

private:
    CString Get(int value, const CString& fileName);
    void Unload();

    CString m_strFileName;
    BYTE* m_pBlock;
};
