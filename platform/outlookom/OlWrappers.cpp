#include "platform/outlookom/OlWrappers.h"

#include "platform/com/variant.h"

namespace {

const BYTE* P(const char* codes) { return reinterpret_cast<const BYTE*>(codes); }

}  // namespace

CString OlDriver::GetText(DISPID id) const {
    CString r;
    GetProperty(id, VT_BSTR, &r);
    return r;
}

LONG OlDriver::GetLong(DISPID id) const {
    LONG r = 0;
    GetProperty(id, VT_I4, &r);
    return r;
}

BOOL OlDriver::GetBool(DISPID id) const {
    BOOL r = FALSE;
    GetProperty(id, VT_BOOL, &r);
    return r;
}

DATE OlDriver::GetDate(DISPID id) const {
    DATE r = 0;
    GetProperty(id, VT_DATE, &r);
    return r;
}

LPDISPATCH OlDriver::GetDisp(DISPID id) const {
    LPDISPATCH r = nullptr;
    GetProperty(id, VT_DISPATCH, &r);
    return r;
}

void OlDriver::PutText(DISPID id, LPCTSTR value) { SetProperty(id, VT_BSTR, value ? value : ""); }
void OlDriver::PutLong(DISPID id, LONG value) { SetProperty(id, VT_I4, value); }
void OlDriver::PutBool(DISPID id, BOOL value) { SetProperty(id, VT_BOOL, value); }
void OlDriver::PutDate(DISPID id, DATE value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DATE;
    v.date = value;
    SetProperty(id, VT_VARIANT, v);
}

void OlDriver::Method(DISPID id) { InvokeHelper(id, DISPATCH_METHOD, VT_EMPTY, nullptr, P(VTS_NONE)); }

LPDISPATCH OlDriver::MethodDisp(DISPID id) {
    LPDISPATCH r = nullptr;
    InvokeHelper(id, DISPATCH_METHOD, VT_DISPATCH, &r, P(VTS_NONE));
    return r;
}

LPDISPATCH OlDriver::ItemOf(const VARIANT& index) {
    LPDISPATCH r = nullptr;
    InvokeHelper(oldisp::Item, DISPATCH_METHOD | DISPATCH_PROPERTYGET, VT_DISPATCH, &r, P(VTS_VARIANT), &index);
    return r;
}

LPDISPATCH _Application::GetNamespace(LPCTSTR type) {
    LPDISPATCH r = nullptr;
    InvokeHelper(oldisp::GetNamespace, DISPATCH_METHOD, VT_DISPATCH, &r, P(VTS_BSTR), type);
    return r;
}

LPDISPATCH _Application::CreateItem(LONG itemType) {
    LPDISPATCH r = nullptr;
    InvokeHelper(oldisp::CreateItem, DISPATCH_METHOD, VT_DISPATCH, &r, P(VTS_I4), itemType);
    return r;
}

LPDISPATCH _NameSpace::GetDefaultFolder(LONG folderType) {
    LPDISPATCH r = nullptr;
    InvokeHelper(oldisp::GetDefaultFolder, DISPATCH_METHOD, VT_DISPATCH, &r, P(VTS_I4), folderType);
    return r;
}

LPDISPATCH _NameSpace::GetItemFromID(LPCTSTR entryIdItem, const VARIANT& entryIdStore) {
    LPDISPATCH r = nullptr;
    InvokeHelper(oldisp::GetItemFromID, DISPATCH_METHOD, VT_DISPATCH, &r, P(VTS_BSTR VTS_VARIANT), entryIdItem,
                 &entryIdStore);
    return r;
}

LPDISPATCH _NameSpace::GetFolderFromID(LPCTSTR entryIdFolder, const VARIANT& entryIdStore) {
    LPDISPATCH r = nullptr;
    InvokeHelper(oldisp::GetFolderFromID, DISPATCH_METHOD, VT_DISPATCH, &r, P(VTS_BSTR VTS_VARIANT), entryIdFolder,
                 &entryIdStore);
    return r;
}

LPDISPATCH _Folders::Add(LPCTSTR name, const VARIANT& type) {
    LPDISPATCH r = nullptr;
    InvokeHelper(oldisp::Add, DISPATCH_METHOD, VT_DISPATCH, &r, P(VTS_BSTR VTS_VARIANT), name, &type);
    return r;
}

void _Folders::Remove(LONG index) { InvokeHelper(oldisp::Remove, DISPATCH_METHOD, VT_EMPTY, nullptr, P(VTS_I4), index); }

LPDISPATCH _Items::Add(const VARIANT& type) {
    LPDISPATCH r = nullptr;
    InvokeHelper(oldisp::Add, DISPATCH_METHOD, VT_DISPATCH, &r, P(VTS_VARIANT), &type);
    return r;
}

LPDISPATCH _Items::Find(LPCTSTR filter) {
    LPDISPATCH r = nullptr;
    InvokeHelper(oldisp::Find, DISPATCH_METHOD, VT_DISPATCH, &r, P(VTS_BSTR), filter);
    return r;
}

LPDISPATCH _Items::Restrict(LPCTSTR filter) {
    LPDISPATCH r = nullptr;
    InvokeHelper(oldisp::Restrict, DISPATCH_METHOD, VT_DISPATCH, &r, P(VTS_BSTR), filter);
    return r;
}

void _Items::Sort(LPCTSTR property, const VARIANT& descending) {
    InvokeHelper(oldisp::Sort, DISPATCH_METHOD, VT_EMPTY, nullptr, P(VTS_BSTR VTS_VARIANT), property, &descending);
}

void _Items::Remove(LONG index) { InvokeHelper(oldisp::Remove, DISPATCH_METHOD, VT_EMPTY, nullptr, P(VTS_I4), index); }

LPDISPATCH OlItemDriver::Move(LPDISPATCH destinationFolder) {
    LPDISPATCH r = nullptr;
    InvokeHelper(oldisp::Move, DISPATCH_METHOD, VT_DISPATCH, &r, P(VTS_DISPATCH), destinationFolder);
    return r;
}

void OlItemDriver::Display(const VARIANT& modal) {
    InvokeHelper(oldisp::Display, DISPATCH_METHOD, VT_EMPTY, nullptr, P(VTS_VARIANT), &modal);
}

void OlItemDriver::Close(LONG saveMode) {
    InvokeHelper(oldisp::Close, DISPATCH_METHOD, VT_EMPTY, nullptr, P(VTS_I4), saveMode);
}

void _ContactItem::AddPicture(LPCTSTR path) {
    InvokeHelper(oldisp::AddPicture, DISPATCH_METHOD, VT_EMPTY, nullptr, P(VTS_BSTR), path);
}

LPDISPATCH UserProperties::Add(LPCTSTR name, LONG type, const VARIANT& addToFolderFields,
                               const VARIANT& displayFormat) {
    LPDISPATCH r = nullptr;
    InvokeHelper(oldisp::Add, DISPATCH_METHOD, VT_DISPATCH, &r, P(VTS_BSTR VTS_I4 VTS_VARIANT VTS_VARIANT), name, type,
                 &addToFolderFields, &displayFormat);
    return r;
}

LPDISPATCH UserProperties::Find(LPCTSTR name, const VARIANT& custom) {
    LPDISPATCH r = nullptr;
    InvokeHelper(oldisp::Find, DISPATCH_METHOD, VT_DISPATCH, &r, P(VTS_BSTR VTS_VARIANT), name, &custom);
    return r;
}

void UserProperties::Remove(LONG index) {
    InvokeHelper(oldisp::Remove, DISPATCH_METHOD, VT_EMPTY, nullptr, P(VTS_I4), index);
}

VARIANT UserProperty::GetValue() const {
    VARIANT r;
    VariantInit(&r);
    GetProperty(oldisp::Value, VT_VARIANT, &r);
    return r;
}

void UserProperty::SetValue(const VARIANT& value) { SetProperty(oldisp::Value, VT_VARIANT, value); }

LPDISPATCH Attachments::Add(const VARIANT& source, const VARIANT& type, const VARIANT& position,
                            const VARIANT& displayName) {
    LPDISPATCH r = nullptr;
    InvokeHelper(oldisp::Add, DISPATCH_METHOD, VT_DISPATCH, &r, P(VTS_VARIANT VTS_VARIANT VTS_VARIANT VTS_VARIANT),
                 &source, &type, &position, &displayName);
    return r;
}

void Attachments::Remove(LONG index) {
    InvokeHelper(oldisp::Remove, DISPATCH_METHOD, VT_EMPTY, nullptr, P(VTS_I4), index);
}

void Attachment::SaveAsFile(LPCTSTR path) {
    InvokeHelper(oldisp::SaveAsFile, DISPATCH_METHOD, VT_EMPTY, nullptr, P(VTS_BSTR), path);
}
