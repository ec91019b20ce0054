// BaseLink: the handheld side's converter base class. The engine turns raw handheld
// records into sync records and back, and reads and writes the handheld's categories,
// only through its virtual operations. It owns the PIM adaptor wrapper and does the
// category exchange with the AppInfo block for every record type.
#pragma once
#include "framework/error/CaughtException.h"
#include "framework/error/ResultCodes.h"
#include "handheld/adaptor/kdAdaptorLink.h"
#include "platform/palm/SyncMgr.h"
#include "platform/win/wintypes.h"

class CkdCategoryMgr;
class CkdError;
class GRecord;
class GTable;

constexpr LONG kdLinkNoTextBuffer = 4106;

class BaseLink {
public:
    static constexpr size_t kTextBufferSize = 8192;

    BaseLink(CkdError* errors, HINSTANCE instance);
    virtual ~BaseLink();
    BaseLink(const BaseLink&) = delete;
    BaseLink& operator=(const BaseLink&) = delete;

    virtual LONG RecordToRaw(GRecord& record, CRawRecordInfo& raw);
    virtual LONG RawToRecord(CRawRecordInfo& raw, GRecord& record);
    virtual LONG ReadCategories(CDbGenInfo& info, CkdCategoryMgr& categories);
    virtual LONG WriteCategories(CDbGenInfo& info, CkdCategoryMgr& categories);
    virtual LONG ExchangeCustomLabels(CDbGenInfo& info, GTable* table, LONG syncType, LONG firstDevice);
    virtual LONG SwapPositionMap(CPositionInfo* positions);

    // The two halves of the category exchange.
    LONG ParseCategories(const ComPtr<IPimAppInfo>& appInfo, CkdCategoryMgr& categories);
    LONG BuildCategories(const ComPtr<IPimAppInfo>& appInfo, CkdCategoryMgr& categories);

    // Copies at most n characters of source, stopping at its end and leaving out every
    // carriage return, into a destination of destSize bytes (never more than destSize - 1
    // characters and the zero). Returns the characters written plus one.
    static int CopyWithoutCR(char* dest, size_t destSize, const char* source, int n);
    // Into the text buffer: with a line feed in the text, at most n characters with a
    // carriage return written before each line feed; else exactly n characters. 4106
    // without a buffer, else 0.
    LONG CopyToTextBuffer(const char* text, int n);
    const char* GetTextBuffer() const { return m_pTextBuffer; }

    static DWORD SwapDword(DWORD value);
    static WORD SwapWord(WORD value);

    kdAdaptorLink& GetAdaptor() { return m_adaptor; }

    kdAdaptorLink m_adaptor;
    char* m_pTextBuffer;
    HINSTANCE m_hInstance;
    CkdError* m_pErrors;

protected:
    // Adds (kdResultUnexpected, IDS_UNEXPECTED_EXCEPTION_OCCURRED, detail) and returns kdResultUnexpected.
    LONG ExceptionEntry(const CString& detail, LPCSTR module, LONG line);
    // Called from a catch handler: maps the exception in flight onto ExceptionEntry.
    LONG CurrentException(LPCSTR module, LONG line);
    // ExceptionEntry of a classified exception: a COM error's text is the detail, any other
    // exception gives none.
    LONG CaughtEntry(const kdCaught& caught, LPCSTR module, LONG line);
};
