/*
 * Moves categories between the handheld's AppInfo block and the conduit's category manager, and
 * supplies fallback record operations plus byte-order and text helpers. Reading parses the block
 * into an adaptor object and copies its categories out; writing parses the block, replaces the
 * categories in that object and stores it back through the same descriptor. Adaptor failures gain
 * a context entry on their way up, while exceptions in the category exchange end as
 * kdResultUnexpected. The error collector is shared with the adaptor wrapper and may be null here.
 */
#include "handheld/link/BaseLink.h"

#include <cstring>
#include <new>

#include "framework/category/CkdCategoryMgr.h"
#include "framework/error/CkdError.h"
#include "framework/message/LoadMessage.h"
#include "handheld/adaptor/PimCall.h"
#include "platform/mfc/CException.h"
#include "resources/ConduitStrings.h"

namespace {

constexpr const char* kModule = "BaseLink";
constexpr int kNameLength = 16;

// A text from an adaptor property, the BSTR freed.
CString TakeText(BSTR text) {
    CString out(text, static_cast<int>(SysStringLen(text)));
    SysFreeString(text);
    return out;
}

}  // namespace

// A failed buffer allocation does not stop construction; CopyToTextBuffer reports it later. The
// buffer starts zeroed, so it reads as an empty string before the first copy. The error collector
// is borrowed and not deleted here.
BaseLink::BaseLink(CkdError* errors, HINSTANCE instance)
    : m_adaptor(errors), m_pTextBuffer(new (std::nothrow) char[kTextBufferSize]()), m_hInstance(instance),
      m_pErrors(errors) {}

BaseLink::~BaseLink() { delete[] m_pTextBuffer; }

// The base versions refuse with -1 and add no error entry; a record type that converts records
// must override both directions.
LONG BaseLink::RecordToRaw(GRecord&, CRawRecordInfo&) { return -1; }

LONG BaseLink::RawToRecord(CRawRecordInfo&, GRecord&) { return -1; }

LONG BaseLink::ExchangeCustomLabels(CDbGenInfo&, GTable*, LONG, LONG) { return 0; }

// Without a collector the entry is skipped, but the caller still gets the failure result.
LONG BaseLink::ExceptionEntry(const CString& detail, LPCSTR module, LONG line) {
    if (m_pErrors)
        m_pErrors->Add(kdResultUnexpected, LoadMessage(IDS_UNEXPECTED_EXCEPTION_OCCURRED), detail, kdStatusError,
                       module, line);
    return kdResultUnexpected;
}

LONG BaseLink::CurrentException(LPCSTR module, LONG line) { return CaughtEntry(kdClassifyCaught(), module, line); }

LONG BaseLink::CaughtEntry(const kdCaught& caught, LPCSTR module, LONG line) {
    return ExceptionEntry(caught.kind == kdCaughtKind::Com ? caught.text : CString(), module, line);
}

LONG BaseLink::ReadCategories(CDbGenInfo& info, CkdCategoryMgr& categories) {
    try {
        ComPtr<IPimAppInfo> appInfo;
        // The adaptor has already recorded the failure, so only context is added, and its own code
        // is replaced by kdResultAppInfoRead.
        if (m_adaptor.AppInfoFromDevice(info, appInfo) != 0) {
            if (m_pErrors) m_pErrors->AddContext(kModule, __LINE__);
            return kdResultAppInfoRead;
        }
        return ParseCategories(appInfo, categories);
    } catch (...) {
        return CurrentException(kModule, __LINE__);
    }
}

LONG BaseLink::ParseCategories(const ComPtr<IPimAppInfo>& appInfo, CkdCategoryMgr& categories) {
    ComPtr<IPimCategoryManager> manager;
    if (LONG rc = m_adaptor.GetCategoryManager(appInfo, manager); rc != 0) {
        if (m_pErrors) m_pErrors->AddContext(kModule, __LINE__);
        return rc;
    }
    // Cleared only once the source is available, so a failure above leaves the old categories in
    // place. A failure further down leaves those read so far.
    categories.RemoveAll(TRUE);
    try {
        LONG position = 0;
        PimRaise(manager->GetFirstPosition(&position), manager);
        // Position 0 marks the end; GetNext advances it. An empty list therefore succeeds with no
        // categories.
        while (position != 0) {
            ComPtr<IPimCategoryItem> item;
            PimRaise(manager->GetNext(&position, &item), manager);
            LONG index = 0, id = 0, changed = 0, original = 0;
            BSTR name = nullptr;
            PimRaise(item->get_Index(&index), item);
            PimRaise(item->get_Name(&name), item);
            // TakeText frees the BSTR at once, so a failure in a later getter cannot leak it.
            // Names are cut to 16 characters.
            CString text = TakeText(name).Left(kNameLength);
            PimRaise(item->get_Changed(&changed), item);
            PimRaise(item->get_Id(&id), item);
            PimRaise(item->get_OriginalIndex(&original), item);

            // Allocated after the last getter, so a failed property read has no category to leak.
            auto* category = new CkdCategory;
            category->m_nIndex = index;
            category->m_nOriginalIndex = index;
            category->m_szName = text;
            category->m_nId = id;
            category->m_bChanged = changed;
            // An original index outside 0 to kMaxCategories - 1 falls back to the current index:
            // -1 with index 3 gives 3.
            category->m_nOriginalIndex = original >= 0 && original < CkdCategoryMgr::kMaxCategories ? original : index;
            int added = categories.Add(category);
            if (added == CkdCategoryMgr::kEmptyShortName) {
                // A name made only of characters the short name leaves out: the category is
                // kept under a short name of its own rather than lost with its records.
                category->m_szShortName.Format("Cat%ld", static_cast<long>(index));
                added = categories.Add(category);
            }
            // The manager owns the category only after kOk. One that is still refused is deleted
            // and skipped, and the reading goes on.
            if (added != CkdCategoryMgr::kOk) delete category;
        }
        return 0;
    } catch (...) {
        return CurrentException(kModule, __LINE__);
    }
}

LONG BaseLink::WriteCategories(CDbGenInfo& info, CkdCategoryMgr& categories) {
    try {
        ComPtr<IPimAppInfo> appInfo;
        // The existing block is parsed first so that the write starts from its contents and
        // replaces just the categories. A failure here is reported as a write failure too.
        if (m_adaptor.AppInfoFromDevice(info, appInfo) != 0) {
            if (m_pErrors) m_pErrors->AddContext(kModule, __LINE__);
            return kdResultAppInfoWrite;
        }
        if (LONG rc = BuildCategories(appInfo, categories); rc != 0) {
            if (m_pErrors) m_pErrors->AddContext(kModule, __LINE__);
            return rc;
        }
        // The descriptor's buffer is handed over for writing only in this last step, so an error
        // while building leaves it as it was.
        if (m_adaptor.AppInfoToDevice(info, appInfo) != 0) {
            if (m_pErrors) m_pErrors->AddContext(kModule, __LINE__);
            return kdResultAppInfoWrite;
        }
        return 0;
    } catch (...) {
        return CurrentException(kModule, __LINE__);
    }
}

LONG BaseLink::BuildCategories(const ComPtr<IPimAppInfo>& appInfo, CkdCategoryMgr& categories) {
    try {
        ComPtr<IPimCategoryManager> manager;
        if (LONG rc = m_adaptor.GetCategoryManager(appInfo, manager); rc != 0) {
            if (m_pErrors) m_pErrors->AddContext(kModule, __LINE__);
            return rc;
        }
        // Emptied first, so that old categories do not remain beside the new ones. If a later add
        // fails, the half-built object is dropped by WriteCategories without being stored.
        if (LONG rc = m_adaptor.DeleteAllCategories(manager); rc != 0) {
            if (m_pErrors) m_pErrors->AddContext(kModule, __LINE__);
            return rc;
        }
        CkdCategory* category = nullptr;
        for (int found = categories.GetFirst(category); found == CkdCategoryMgr::kOk;
             found = categories.GetNext(category)) {
            // A category with id 0 is not sent to the adaptor.
            if (category->m_nId == 0) continue;
            // AddCategoryEx takes these by reference; copies keep whatever it writes back out of
            // the category manager's entries.
            LONG original = category->m_nOriginalIndex, id = category->m_nId, index = category->m_nIndex;
            if (LONG rc = m_adaptor.AddCategoryEx(manager, category->m_szName, original, id, index); rc != 0) {
                if (m_pErrors) m_pErrors->AddContext(kModule, __LINE__);
                return rc;
            }
        }
        return 0;
    } catch (...) {
        return CurrentException(kModule, __LINE__);
    }
}

// Swaps in place, so a second call on the same map undoes the first. A missing or empty map is
// accepted.
LONG BaseLink::SwapPositionMap(CPositionInfo* positions) {
    if (positions && positions->m_pPositionMap && positions->m_NumEntries > 0)
        for (WORD i = 0; i < positions->m_NumEntries; ++i)
            positions->m_pPositionMap[i] = SwapDword(positions->m_pPositionMap[i]);
    return 0;
}

// 0x12345678 becomes 0x78563412.
DWORD BaseLink::SwapDword(DWORD v) {
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

WORD BaseLink::SwapWord(WORD v) { return static_cast<WORD>((v >> 8) | (v << 8)); }

// Skipped carriage returns still count toward n but take no room in the destination: "a\r\nb" with
// n = 3 gives "a\n" and returns 3. A null source gives an empty string and returns 1; a null or
// zero-sized destination returns 0.
int BaseLink::CopyWithoutCR(char* dest, size_t destSize, const char* source, int n) {
    if (!dest || destSize == 0) return 0;
    size_t written = 0;
    for (int i = 0; source && i < n && source[i] && written + 1 < destSize; ++i)
        if (source[i] != '\r') dest[written++] = source[i];
    dest[written] = '\0';
    return static_cast<int>(written) + 1;
}

LONG BaseLink::CopyToTextBuffer(const char* text, int n) {
    if (!m_pTextBuffer) return kdLinkNoTextBuffer;
    const size_t last = kTextBufferSize - 1;
    if (!text) text = "";
    // The search ignores n, so the text must be zero-terminated, and a line feed beyond n also
    // selects this branch. Here n counts source characters: "a\nb" with n = 3 fills four,
    // "a\r\nb".
    if (std::strchr(text, '\n')) {
        size_t out = 0;
        for (int i = 0; i < n && text[i] && out < last; ++i) {
            if (text[i] == '\n') {
                m_pTextBuffer[out++] = '\r';
                if (out == last) break;
            }
            m_pTextBuffer[out++] = text[i];
        }
        m_pTextBuffer[out] = '\0';
        return 0;
    }
    // A negative n gives an empty string, and longer text is cut to 8191 characters. The zero is
    // written explicitly because strncpy adds none when the text fills the count.
    size_t count = n < 0 ? 0 : static_cast<size_t>(n);
    if (count > last) count = last;
    std::strncpy(m_pTextBuffer, text, count);
    m_pTextBuffer[count] = '\0';
    return 0;
}
