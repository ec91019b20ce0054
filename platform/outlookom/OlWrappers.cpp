/*
 * Turns typed C++ calls into late-bound dispatch calls. The small getters and setters of OlDriver
 * fix the variant type for one kind of value, and the methods below add a DISPID and a string of
 * VTS_ codes that describes their arguments. InvokeHelper reads the arguments by those codes, so
 * codes and arguments must agree in number, order and type. An object result comes back as a bare
 * pointer whose reference passes to the caller.
 */
#include "platform/outlookom/OlWrappers.h"

#include "platform/com/variant.h"

namespace {

// The VTS_ codes are character literals, while InvokeHelper wants bytes; the cast changes only the
// pointer type.
const BYTE* P(const char* codes) { return reinterpret_cast<const BYTE*>(codes); }

// Calls method id with the given arguments; the object it returns, a reference for the caller.
template <class... Args>
LPDISPATCH MethodReturningDisp(COleDispatchDriver& d, DISPID id, const char* codes, const Args&... args) {
    // Null to begin with, so a call that yields no object gives the caller null and not a stray
    // pointer.
    LPDISPATCH r = nullptr;
    d.InvokeHelper(id, DISPATCH_METHOD, VT_DISPATCH, &r, P(codes), args...);
    return r;
}

}  // namespace

// With VT_BSTR the driver fills a CString, so the caller has no BSTR to free.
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

// The automation Boolean is -1 for true; VT_BOOL has the driver convert it to a BOOL.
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

// A null pointer is sent as empty text, so the text setters built on this accept null.
void OlDriver::PutText(DISPID id, LPCTSTR value) { SetProperty(id, VT_BSTR, value ? value : ""); }
void OlDriver::PutLong(DISPID id, LONG value) { SetProperty(id, VT_I4, value); }
void OlDriver::PutBool(DISPID id, BOOL value) { SetProperty(id, VT_BOOL, value); }
// The date travels as a VARIANT marked VT_DATE, which keeps it from arriving as a plain number. A
// VT_DATE owns nothing, so there is nothing to clear.
void OlDriver::PutDate(DISPID id, DATE value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DATE;
    v.date = value;
    SetProperty(id, VT_VARIANT, v);
}

// VT_EMPTY with a null result pointer means that any return value is dropped.
void OlDriver::Method(DISPID id) { InvokeHelper(id, DISPATCH_METHOD, VT_EMPTY, nullptr, P(VTS_NONE)); }

LPDISPATCH OlDriver::MethodDisp(DISPID id) {
    LPDISPATCH r = nullptr;
    InvokeHelper(id, DISPATCH_METHOD, VT_DISPATCH, &r, P(VTS_NONE));
    return r;
}

// Both flags are sent because a server may offer Item as a method or as a property. The VARIANT
// passes unchanged, so its type tells the collection whether it got a position or a name.
LPDISPATCH OlDriver::ItemOf(const VARIANT& index) {
    LPDISPATCH r = nullptr;
    InvokeHelper(oldisp::Item, DISPATCH_METHOD | DISPATCH_PROPERTYGET, VT_DISPATCH, &r, P(VTS_VARIANT), &index);
    return r;
}

LPDISPATCH _Application::GetNamespace(LPCTSTR type) {
    return MethodReturningDisp(*this, oldisp::GetNamespace, VTS_BSTR, type);
}

LPDISPATCH _Application::CreateItem(LONG itemType) {
    return MethodReturningDisp(*this, oldisp::CreateItem, VTS_I4, itemType);
}

LPDISPATCH _NameSpace::GetDefaultFolder(LONG folderType) {
    return MethodReturningDisp(*this, oldisp::GetDefaultFolder, VTS_I4, folderType);
}

// Adjacent literals join into one code string, here a text followed by a VARIANT. VTS_VARIANT
// takes the address of the VARIANT, hence the ampersand.
LPDISPATCH _NameSpace::GetItemFromID(LPCTSTR entryIdItem, const VARIANT& entryIdStore) {
    return MethodReturningDisp(*this, oldisp::GetItemFromID, VTS_BSTR VTS_VARIANT, entryIdItem, &entryIdStore);
}

LPDISPATCH _NameSpace::GetFolderFromID(LPCTSTR entryIdFolder, const VARIANT& entryIdStore) {
    return MethodReturningDisp(*this, oldisp::GetFolderFromID, VTS_BSTR VTS_VARIANT, entryIdFolder, &entryIdStore);
}

LPDISPATCH _Folders::Add(LPCTSTR name, const VARIANT& type) {
    return MethodReturningDisp(*this, oldisp::Add, VTS_BSTR VTS_VARIANT, name, &type);
}

void _Folders::Remove(LONG index) { InvokeHelper(oldisp::Remove, DISPATCH_METHOD, VT_EMPTY, nullptr, P(VTS_I4), index); }

LPDISPATCH _Items::Add(const VARIANT& type) {
    return MethodReturningDisp(*this, oldisp::Add, VTS_VARIANT, &type);
}

LPDISPATCH _Items::Find(LPCTSTR filter) {
    return MethodReturningDisp(*this, oldisp::Find, VTS_BSTR, filter);
}

LPDISPATCH _Items::Restrict(LPCTSTR filter) {
    return MethodReturningDisp(*this, oldisp::Restrict, VTS_BSTR, filter);
}

void _Items::Sort(LPCTSTR property, const VARIANT& descending) {
    InvokeHelper(oldisp::Sort, DISPATCH_METHOD, VT_EMPTY, nullptr, P(VTS_BSTR VTS_VARIANT), property, &descending);
}

void _Items::Remove(LONG index) { InvokeHelper(oldisp::Remove, DISPATCH_METHOD, VT_EMPTY, nullptr, P(VTS_I4), index); }

LPDISPATCH OlItemDriver::Move(LPDISPATCH destinationFolder) {
    return MethodReturningDisp(*this, oldisp::Move, VTS_DISPATCH, destinationFolder);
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

// All four arguments are sent, including those the caller marks as left out.
LPDISPATCH UserProperties::Add(LPCTSTR name, LONG type, const VARIANT& addToFolderFields,
                               const VARIANT& displayFormat) {
    return MethodReturningDisp(*this, oldisp::Add, VTS_BSTR VTS_I4 VTS_VARIANT VTS_VARIANT, name, type,
                               &addToFolderFields, &displayFormat);
}

LPDISPATCH UserProperties::Find(LPCTSTR name, const VARIANT& custom) {
    return MethodReturningDisp(*this, oldisp::Find, VTS_BSTR VTS_VARIANT, name, &custom);
}

void UserProperties::Remove(LONG index) {
    InvokeHelper(oldisp::Remove, DISPATCH_METHOD, VT_EMPTY, nullptr, P(VTS_I4), index);
}

// Initialised first because GetProperty writes into it. The content then belongs to the caller.
VARIANT UserProperty::GetValue() const {
    VARIANT r;
    VariantInit(&r);
    GetProperty(oldisp::Value, VT_VARIANT, &r);
    return r;
}

// Sent with whatever type the VARIANT has; the property object converts it to its own type.
void UserProperty::SetValue(const VARIANT& value) { SetProperty(oldisp::Value, VT_VARIANT, value); }

// Only VARIANTs go out here, so the caller's choice of type in source decides what is attached.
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
