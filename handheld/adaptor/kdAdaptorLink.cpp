/*
 * Wraps the COM adaptor that converts contact records and AppInfo blocks between the handheld's
 * bytes and objects, so that callers deal in CString, byte arrays and raw buffers instead of
 * BSTRs. Initialize must succeed before a method that uses m_adaptor; the others work on the
 * record, AppInfo or category manager passed in. Most failures go through Fail, which logs a
 * message and returns the masked HRESULT, while a few are raised as COM errors. Success is 0,
 * except that ConvertFromDevice also passes on other success codes.
 */
#include "handheld/adaptor/kdAdaptorLink.h"

#include <cstring>

#include "framework/error/CkdError.h"
#include "framework/message/LoadMessage.h"
#include "platform/com/combase.h"
#include "resources/ConduitStrings.h"

namespace {

constexpr const char* kModule = "kdAdaptorLink";
// Initialize reports this result as an invalid device type and any other failure with the general
// message.
constexpr HRESULT kUnknownDevice = static_cast<HRESULT>(0x8000601Du);
// A result that does not fit the caller's buffer (ERROR_INSUFFICIENT_BUFFER).
constexpr HRESULT kTooBig = static_cast<HRESULT>(0x8007007Au);

// The cast to DWORD lets the mask work on the plain bit pattern, whatever the sign of the HRESULT.
LONG Masked(HRESULT hr) { return static_cast<LONG>(static_cast<DWORD>(hr) & kdAdaptorResultMask); }

// A BSTR freed when it goes out of scope.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(const CString& text) : m_b(text.AllocSysString()) {}
    // The BSTR stores its byte count, so zero bytes inside the data survive. A null source is fine
    // with a count of 0, which gives an empty BSTR; a null result therefore means that memory ran
    // out.
    Bstr(const BYTE* bytes, size_t count)
        : m_b(SysAllocStringByteLen(reinterpret_cast<const char*>(bytes), static_cast<UINT>(count))) {
        if (!m_b) AfxThrowMemoryException();
    }
    ~Bstr() { SysFreeString(m_b); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    operator BSTR() const { return m_b; }
    // For out parameters: the callee overwrites the pointer, so the string held before is freed
    // first. Taking the address of a Bstr therefore always empties it.
    BSTR* operator&() {
        SysFreeString(m_b);
        m_b = nullptr;
        return &m_b;
    }
    // The length comes from the BSTR and not from a search for a NUL; a null BSTR counts as empty
    // text.
    CString Text() const { return m_b ? CString(m_b, static_cast<int>(SysStringLen(m_b))) : CString(); }
    UINT ByteLength() const { return m_b ? SysStringByteLen(m_b) : 0; }
    // Null when nothing is held, so callers check the count against ByteLength and skip the copy
    // when it is 0.
    const BYTE* Bytes() const { return reinterpret_cast<const BYTE*>(m_b); }

private:
    BSTR m_b = nullptr;
};

// The first size bytes the adaptor gave (never more than its BSTR holds).
void CopyOut(const Bstr& bytes, LONG size, CByteArray& out) {
    // A negative size becomes 0 before the unsigned comparison. With a BSTR of 200 bytes, a size
    // of -5 copies nothing, 120 copies 120 and 300 copies 200.
    UINT n = size < 0 ? 0 : static_cast<UINT>(size);
    if (n > bytes.ByteLength()) n = bytes.ByteLength();
    out.SetSize(static_cast<int>(n));
    if (n) std::memcpy(out.GetData(), bytes.Bytes(), n);
}

}  // namespace

// Shared by all links; it goes into the message shown when the application object cannot be
// created.
CString kdAdaptorLink::s_strSupportPage = "http://www.tessaly.example/support";

// The error list is borrowed: the link never deletes it, so it must outlive the link. It may be
// null.
kdAdaptorLink::kdAdaptorLink(CkdError* errors) : m_pErrors(errors) {}

kdAdaptorLink::~kdAdaptorLink() {
    m_adaptor.Release();
    m_application.Release();
}

// Without an error list the message is dropped and the caller still gets the masked code. The line
// is a parameter because __LINE__ in here would name this method and not the step that failed.
LONG kdAdaptorLink::Fail(HRESULT hr, const CString& message, LONG line) {
    if (m_pErrors) m_pErrors->Add(static_cast<DWORD>(hr), message, CString(), kdStatusError, kModule, line);
    return Masked(hr);
}

// Can be called again: an application object that exists is initialized anew with the new
// arguments, and an adaptor already held is kept.
LONG kdAdaptorLink::Initialize(DWORD creator, const CString& userName, LONG syncType, LONG firstDevice,
                               const CString& dbName) {
    if (!m_application) {
        // Widens the ProgID character by character, which is correct only while it is plain ASCII.
        std::u16string progId(kPimAdaptorProgId, kPimAdaptorProgId + std::strlen(kPimAdaptorProgId));
        HRESULT hr = m_application.CreateInstance(progId.c_str(), nullptr,
                                                  CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER);
        if (FAILED(hr))
            return Fail(
                hr,
                LoadMessage(IDS_FAILED_CREATE_CONDUIT_ADAPTOR_APPLICATION, s_strSupportPage, static_cast<DWORD>(hr)),
                __LINE__);
    }
    Bstr user(userName), db(dbName);
    HRESULT hr = m_application->Initialize(creator, user, syncType, firstDevice, db, 0);
    // Anything but S_OK is a failure here, other success codes such as S_FALSE included.
    if (hr != S_OK) {
        UINT id = hr == kUnknownDevice ? IDS_INVALID_DEVICE_TYPE : IDS_FAILED_INITIALIZE_ADAPTOR;
        LONG result = Fail(hr, LoadMessage(id, static_cast<DWORD>(hr)), __LINE__);
        // Dropping the object makes the next call create a fresh one instead of reusing one that
        // failed to initialize.
        m_application.Release();
        return result;
    }
    if (!m_adaptor) {
        ComPtr<IUnknown> unknown;
        m_application->GetPimAdaptor(&unknown);
        if (unknown) m_adaptor.QueryFrom(unknown);
        // Both calls above are judged by the pointer alone, so there is no HRESULT to report and
        // -1 takes its place. All its bits are set, so the caller gets the value of the mask
        // itself. The application object is kept, and a later call asks it for the adaptor again.
        if (!m_adaptor) {
            const HRESULT none = -1;
            return Fail(none, LoadMessage(IDS_FAILED_INSTANTIATE_PIM_ADAPTOR, static_cast<DWORD>(none)), __LINE__);
        }
    }
    return 0;
}

// Leaves the link as it was before Initialize, which must run again before records or AppInfo
// blocks are converted.
LONG kdAdaptorLink::Release() {
    m_adaptor.Release();
    m_application.Release();
    return 0;
}

LONG kdAdaptorLink::CreateRecord(ComPtr<IPimContactRecord>& record) {
    HRESULT hr = m_adaptor->NewContactRecord(&record);
    if (hr != S_OK)
        return Fail(hr, LoadMessage(IDS_ADAPTOR_FAILED_CREATE_EMPTY_RECORD, static_cast<DWORD>(hr)), __LINE__);
    return 0;
}

LONG kdAdaptorLink::ConvertFromDevice(const CRawRecordInfo& raw, ComPtr<IPimContactRecord>& record) {
    // No more bytes than the buffer holds, whatever the record size says.
    DWORD size = raw.m_pBuffer ? raw.m_RecordSize : 0;
    // A record size of 500 with a buffer of 200 bytes passes on 200; without a buffer the size is
    // already 0, which the Bstr constructor accepts.
    if (size > raw.m_BufferSize) size = raw.m_BufferSize;
    Bstr bytes(raw.m_pBuffer, size);
    HRESULT hr = m_adaptor->ContactFromDevice(bytes, static_cast<LONG>(size), static_cast<LONG>(raw.m_RecordId),
                                              raw.m_Attributes, static_cast<LONG>(raw.m_Category), &record);
    // Only negative codes are errors here. Another success code comes back masked and unlogged, so
    // a nonzero return need not have an entry in the error list.
    if (hr < 0) return Fail(hr, LoadMessage(IDS_ADAPTOR_FAILED_CONVERT_FROM_DEVICE, static_cast<DWORD>(hr)), __LINE__);
    return Masked(hr);
}

LONG kdAdaptorLink::ConvertToDevice(CRawRecordInfo& raw, const ComPtr<IPimContactRecord>& record) {
    Bstr bytes;
    LONG size = 0;
    HRESULT hr = m_adaptor->ContactToDevice(record, &bytes, &size);
    if (hr != S_OK)
        return Fail(hr, LoadMessage(IDS_ADAPTOR_FAILED_CONVERT_TO_DEVICE, static_cast<DWORD>(hr)), __LINE__);
    // All checks come before the copy, so a refused result leaves the buffer and m_RecordSize as
    // they were. The negative test must come first, since the casts would turn -1 into a huge
    // count. A result of 70 bytes for a buffer of 64 ends as kTooBig.
    if (size < 0 || static_cast<UINT>(size) > bytes.ByteLength() || !raw.m_pBuffer ||
        static_cast<DWORD>(size) > raw.m_BufferSize)
        return Fail(kTooBig, LoadMessage(IDS_ADAPTOR_FAILED_CONVERT_TO_DEVICE, static_cast<DWORD>(kTooBig)), __LINE__);
    if (size) std::memcpy(raw.m_pBuffer, bytes.Bytes(), static_cast<size_t>(size));
    raw.m_RecordSize = static_cast<DWORD>(size);
    return 0;
}

// On failure number keeps its former text, so the return value must be checked before it is used.
LONG kdAdaptorLink::GetPhone(const ComPtr<IPimContactRecord>& record, LONG index, LONG& label, CString& number) {
    Bstr text;
    HRESULT hr = record->GetPhone(index, &label, &text);
    if (hr != S_OK)
        return Fail(hr, LoadMessage(IDS_ADAPTOR_FAILED_GET_PHONE_NUMBER, static_cast<DWORD>(hr), index), __LINE__);
    number = text.Text();
    return 0;
}

LONG kdAdaptorLink::SetPhone(const ComPtr<IPimContactRecord>& record, LONG index, LONG label, const CString& number) {
    Bstr text(number);
    HRESULT hr = record->SetPhone(index, label, text);
    if (hr != S_OK)
        return Fail(hr, LoadMessage(IDS_ADAPTOR_FAILED_SET_PHONE_NUMBER, static_cast<DWORD>(hr), index, label, number),
                    __LINE__);
    return 0;
}

LONG kdAdaptorLink::SetChat(const ComPtr<IPimContactRecord>& record, LONG index, LONG label, const CString& address) {
    Bstr text(address);
    HRESULT hr = record->SetChat(index, label, text);
    if (hr != S_OK)
        return Fail(hr, LoadMessage(IDS_ADAPTOR_FAILED_SET_CHAT_FIELD, static_cast<DWORD>(hr), index, label, address),
                    __LINE__);
    return 0;
}

LONG kdAdaptorLink::GetDeviceBlob(const ComPtr<IPimContactRecord>& record, CByteArray& out) {
    Bstr bytes;
    LONG size = 0;
    HRESULT hr = record->GetDeviceBlob(&bytes, &size);
    if (hr != S_OK) {
        // Emptied so that bytes left from an earlier record cannot pass for this one's.
        out.RemoveAll();
        return Fail(hr, LoadMessage(IDS_ADAPTOR_FAILED_GET_DEVICE_BLOB, static_cast<DWORD>(hr)), __LINE__);
    }
    CopyOut(bytes, size, out);
    return 0;
}

LONG kdAdaptorLink::SetDeviceBlob(const ComPtr<IPimContactRecord>& record, const CByteArray& in) {
    Bstr bytes(in.GetData(), static_cast<size_t>(in.GetSize()));
    HRESULT hr = record->SetDeviceBlob(bytes, in.GetSize());
    if (hr != S_OK) return Fail(hr, LoadMessage(IDS_ADAPTOR_FAILED_SET_DEVICE_BLOB, static_cast<DWORD>(hr)), __LINE__);
    return 0;
}

// A record without a picture is a success with an empty array. On a failure out is left as it was,
// unlike in GetDeviceBlob.
LONG kdAdaptorLink::GetPicture(const ComPtr<IPimContactRecord>& record, CByteArray& out) {
    LONG has = 0;
    HRESULT hr = record->HasPicture(&has);
    // A negative result of this query is raised as a COM error and not logged here; the next line
    // logs a success code other than S_OK.
    if (hr < 0) _com_issue_errorex(hr, record, IID_IPimContactRecord);
    if (hr != S_OK) return Fail(hr, LoadMessage(IDS_ADAPTOR_FAILED_GET_PICTURE_DATA, static_cast<DWORD>(hr)), __LINE__);
    if (!has) {
        out.RemoveAll();
        return 0;
    }
    Bstr bytes;
    LONG size = 0;
    hr = record->GetPicture(&bytes, &size);
    if (hr != S_OK) return Fail(hr, LoadMessage(IDS_ADAPTOR_FAILED_GET_PICTURE_DATA, static_cast<DWORD>(hr)), __LINE__);
    CopyOut(bytes, size, out);
    return 0;
}

LONG kdAdaptorLink::SetPicture(const ComPtr<IPimContactRecord>& record, const CByteArray& in) {
    Bstr bytes(in.GetData(), static_cast<size_t>(in.GetSize()));
    HRESULT hr = record->SetPicture(bytes, in.GetSize());
    if (hr != S_OK) return Fail(hr, LoadMessage(IDS_ADAPTOR_FAILED_SET_PICTURE_DATA, static_cast<DWORD>(hr)), __LINE__);
    return 0;
}

LONG kdAdaptorLink::AppInfoFromDevice(const CDbGenInfo& info, ComPtr<IPimAppInfo>& appInfo) {
    HRESULT hr = m_adaptor->NewAppInfo(&appInfo);
    // Raised and not returned, so callers must be ready for a COM error as well as for a nonzero
    // result.
    if (FAILED(hr)) _com_issue_errorex(hr, m_adaptor, IID_IPimAdaptor);
    WORD size = info.m_pBytes ? info.m_BytesRead : 0;
    // The smaller of the bytes read and the block's room: 300 read into room for 256 gives 256.
    if (size > info.m_BaseSize) size = info.m_BaseSize;
    Bstr bytes(info.m_pBytes, size);
    hr = appInfo->FromDevice(bytes, size, 0);
    if (hr != S_OK)
        return Fail(hr, LoadMessage(IDS_APPINFO_FAILED_CONVERT_FROM_DEVICE, static_cast<DWORD>(hr)), __LINE__);
    return 0;
}

LONG kdAdaptorLink::AppInfoToDevice(CDbGenInfo& info, const ComPtr<IPimAppInfo>& appInfo) {
    Bstr bytes;
    LONG size = 0;
    HRESULT hr = appInfo->ToDevice(&bytes, &size);
    if (hr != S_OK)
        return Fail(hr, LoadMessage(IDS_APPINFO_FAILED_CONVERT_TO_DEVICE, static_cast<DWORD>(hr)), __LINE__);
    // The same bounds as in ConvertToDevice, with m_BaseSize as the room in m_pBytes; a block that
    // does not fit is refused whole, never cut.
    if (size < 0 || static_cast<UINT>(size) > bytes.ByteLength() || !info.m_pBytes || size > info.m_BaseSize)
        return Fail(kTooBig, LoadMessage(IDS_APPINFO_FAILED_CONVERT_TO_DEVICE, static_cast<DWORD>(kTooBig)), __LINE__);
    if (size) std::memcpy(info.m_pBytes, bytes.Bytes(), static_cast<size_t>(size));
    // On the way out this field holds the number of bytes written, the same field
    // AppInfoFromDevice takes its count from.
    info.m_BytesRead = static_cast<WORD>(size);
    return 0;
}

LONG kdAdaptorLink::GetCategoryManager(const ComPtr<IPimAppInfo>& appInfo, ComPtr<IPimCategoryManager>& manager) {
    HRESULT hr = appInfo->GetCategoryManager(&manager);
    if (hr != S_OK)
        return Fail(hr, LoadMessage(IDS_APPINFO_FAILED_GET_CATEGORY_MANAGER, static_cast<DWORD>(hr)), __LINE__);
    return 0;
}

LONG kdAdaptorLink::DeleteAllCategories(const ComPtr<IPimCategoryManager>& manager) {
    HRESULT hr = manager->DeleteAll();
    if (hr != S_OK)
        return Fail(hr, LoadMessage(IDS_CATEGORY_MANAGER_FAILED_DELETE_ALL, static_cast<DWORD>(hr)), __LINE__);
    return 0;
}

LONG kdAdaptorLink::AddCategoryEx(const ComPtr<IPimCategoryManager>& manager, const CString& name,
                                  LONG& originalIndex, LONG& id, LONG& index) {
    Bstr text(name);
    HRESULT hr = manager->AddCategoryEx(text, 0, originalIndex, id, index);
    if (hr != S_OK)
        return Fail(hr,
                    LoadMessage(IDS_CATEGORY_MANAGER_FAILED_ADD_CATEGORY_EX, static_cast<DWORD>(hr), name,
                                originalIndex, id, index),
                    __LINE__);
    return 0;
}

LONG kdAdaptorLink::AddCategory(const ComPtr<IPimCategoryManager>& manager, const CString& name, LONG id,
                                LONG index) {
    Bstr text(name);
    HRESULT hr = manager->AddCategory(text, id, index);
    if (hr != S_OK)
        return Fail(hr, LoadMessage(IDS_CATEGORY_MANAGER_FAILED_ADD_CATEGORY, static_cast<DWORD>(hr), name, id, index),
                    __LINE__);
    return 0;
}

// An unsuccessful look-up adds an entry to the error list, so this is no silent test for whether
// an id is in use.
LONG kdAdaptorLink::FindCategoryById(const ComPtr<IPimCategoryManager>& manager, LONG id,
                                     ComPtr<IPimCategoryItem>& item) {
    HRESULT hr = manager->FindCategoryById(id, &item);
    if (hr != S_OK)
        return Fail(hr, LoadMessage(IDS_CATEGORY_MANAGER_FAILED_FIND_CATEGORY, static_cast<DWORD>(hr), id), __LINE__);
    return 0;
}

// The name goes into the failure message too, so the entry shows which category could not be
// deleted.
LONG kdAdaptorLink::DeleteCategory(const ComPtr<IPimCategoryManager>& manager, const CString& name) {
    Bstr text(name);
    HRESULT hr = manager->DeleteCategory(text);
    if (hr != S_OK)
        return Fail(hr, LoadMessage(IDS_CATEGORY_MANAGER_FAILED_DELETE_CATEGORY, static_cast<DWORD>(hr), name),
                    __LINE__);
    return 0;
}
