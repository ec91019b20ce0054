// kdAdaptorLink: the PIM adaptor for the rest of the conduit. One member per adaptor call;
// each failure becomes an entry of the conduit's error collector, and each result comes
// back with bit 0x2000 cleared, so that an adaptor failure is never taken for a lost
// connection to the handheld.
#pragma once
#include "platform/com/ComPtr.h"
#include "platform/mfc/CArray.h"
#include "platform/mfc/CString.h"
#include "platform/palm/SyncMgr.h"
#include "platform/palm/adaptor/PimAdaptor.h"
#include "platform/win/wintypes.h"

class CkdError;

// The bit that marks a lost connection, cleared from every adaptor result.
constexpr DWORD kdAdaptorResultMask = 0xFFFFDFFFu;

class kdAdaptorLink {
public:
    explicit kdAdaptorLink(CkdError* errors);
    virtual ~kdAdaptorLink();
    kdAdaptorLink(const kdAdaptorLink&) = delete;
    kdAdaptorLink& operator=(const kdAdaptorLink&) = delete;

    // Creates the application (once) and the PIM adaptor, bound to this run's device.
    LONG Initialize(DWORD creator, const CString& userName, LONG syncType, LONG firstDevice, const CString& dbName);
    LONG Release();

    // Contact records. Out references are released before they are filled; calling
    // through an empty reference raises a COM error (E_POINTER).
    LONG CreateRecord(ComPtr<IPimContactRecord>& record);
    // Positive results count as success (no entry), but are returned.
    LONG ConvertFromDevice(const CRawRecordInfo& raw, ComPtr<IPimContactRecord>& record);
    // The device bytes land in the raw record's buffer; more bytes than it holds are
    // refused and nothing is copied.
    LONG ConvertToDevice(CRawRecordInfo& raw, const ComPtr<IPimContactRecord>& record);
    LONG GetPhone(const ComPtr<IPimContactRecord>& record, LONG index, LONG& label, CString& number);
    LONG SetPhone(const ComPtr<IPimContactRecord>& record, LONG index, LONG label, const CString& number);
    LONG SetChat(const ComPtr<IPimContactRecord>& record, LONG index, LONG label, const CString& address);
    LONG GetDeviceBlob(const ComPtr<IPimContactRecord>& record, CByteArray& bytes);
    LONG SetDeviceBlob(const ComPtr<IPimContactRecord>& record, const CByteArray& bytes);
    LONG GetPicture(const ComPtr<IPimContactRecord>& record, CByteArray& bytes);
    LONG SetPicture(const ComPtr<IPimContactRecord>& record, const CByteArray& bytes);

    // AppInfo block and categories.
    LONG AppInfoFromDevice(const CDbGenInfo& info, ComPtr<IPimAppInfo>& appInfo);
    // The block goes into the descriptor's buffer; more bytes than it holds are refused.
    LONG AppInfoToDevice(CDbGenInfo& info, const ComPtr<IPimAppInfo>& appInfo);
    LONG GetCategoryManager(const ComPtr<IPimAppInfo>& appInfo, ComPtr<IPimCategoryManager>& manager);
    LONG DeleteAllCategories(const ComPtr<IPimCategoryManager>& manager);
    LONG AddCategoryEx(const ComPtr<IPimCategoryManager>& manager, const CString& name, LONG& originalIndex, LONG& id,
                       LONG& index);
    LONG AddCategory(const ComPtr<IPimCategoryManager>& manager, const CString& name, LONG id, LONG index);
    LONG FindCategoryById(const ComPtr<IPimCategoryManager>& manager, LONG id, ComPtr<IPimCategoryItem>& item);
    LONG DeleteCategory(const ComPtr<IPimCategoryManager>& manager, const CString& name);

    const ComPtr<IPimAdaptor>& GetAdaptor() const { return m_adaptor; }

    // The maker's support page named in the message of a failed creation.
    static CString s_strSupportPage;

private:
    // The entry of a failure; returns the masked result.
    LONG Fail(HRESULT hr, const CString& message, LONG line);

    ComPtr<IPimApplication> m_application;
    ComPtr<IPimAdaptor> m_adaptor;
    CkdError* m_pErrors;
};
