/*
 * Drives the COM automation layer through the test objects TestContact and ComPtr: dispatch by
 * name and id, type information, reference counts, server registration, GUID text and thread
 * start-up. Call builds the DISPPARAMS and IdOf resolves one name, so the tests can state
 * arguments in call order. The tests share a fixture that compares the live counts of COM objects
 * and BSTRs before and after, so a missing Release or SysFreeString fails a test even when its own
 * expectations hold. Server registration and the thread's start-up count outlive a single test, so
 * the tests that use them put them back.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ComTestObjects.h"

using namespace comtest;

namespace {

// Calls a member with arguments given in call order (a put passes its value last, as
// the named DISPID_PROPERTYPUT argument unless namedPut is false).
HRESULT Call(IDispatch* d, DISPID id, WORD flags, std::vector<VARIANT> args, VARIANT* result = nullptr,
             EXCEPINFO* info = nullptr, UINT* argErr = nullptr, bool namedPut = true) {
    // Invoke expects rgvarg in reverse order, so the last argument in call order becomes
    // rgvarg[0]. The vector holds plain VARIANT copies that own nothing; the caller must keep the
    // strings and objects behind them alive until Call returns.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params = {reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    // Named arguments occupy the front of rgvarg, so the single DISPID_PROPERTYPUT entry names
    // rgvarg[0], which is the value passed last. Leaving it out with namedPut false lets a test
    // send a malformed put.
    if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) && namedPut) {
        params.rgdispidNamedArgs = &named;
        params.cNamedArgs = 1;
    }
    return d->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, flags, &params, result, info, argErr);
}

DISPID IdOf(IDispatch* d, const char16_t* name, HRESULT* hr = nullptr) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    // An arbitrary start value, so that DISPID_UNKNOWN coming back shows GetIDsOfNames wrote it
    // and not that the variable was left alone.
    DISPID id = 12345;
    HRESULT r = d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id);
    if (hr) *hr = r;
    return id;
}

// The counts are compared with those taken at SetUp, not with zero, so objects that exist before
// the test don't matter. Locals of the test body, such as Var and ComPtr, are destroyed before
// TearDown runs; raw pointers and BSTRs have to be released by hand in the body.
class ComDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        m_objects = ComLiveObjectCount();
        m_strings = SysLiveStringCount();
    }
    void TearDown() override {
        EXPECT_EQ(ComLiveObjectCount(), m_objects) << "COM objects left alive";
        EXPECT_EQ(SysLiveStringCount(), m_strings) << "BSTRs left allocated";
    }
    long m_objects = 0, m_strings = 0;
};

TEST_F(ComDispatch, NamesResolveWithoutCase) {
    // The new object starts with one reference that belongs to the test, and the Release at the
    // end destroys it.
    auto* c = new TestContact();
    HRESULT hr;
    EXPECT_EQ(IdOf(c, u"name", &hr), kIdName);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(IdOf(c, u"SUBTRACT", &hr), kIdSubtract);
    EXPECT_EQ(IdOf(c, u"Nickname", &hr), DISPID_UNKNOWN);
    EXPECT_EQ(hr, DISP_E_UNKNOWNNAME);

    // The first name is the member and the later ones are its parameters. Parameter names are not
    // resolved, yet the call still fills in the member's id and marks just the second slot as
    // unknown, so a failed result does not mean the whole array is useless.
    LPOLESTR withParam[] = {const_cast<LPOLESTR>(u"Subtract"), const_cast<LPOLESTR>(u"a")};
    DISPID ids[2] = {0, 0};
    EXPECT_EQ(c->GetIDsOfNames(IID_NULL, withParam, 2, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], kIdSubtract);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
    // The interface argument of GetIDsOfNames is reserved and must be IID_NULL; even IID_IDispatch
    // is refused.
    EXPECT_EQ(c->GetIDsOfNames(IID_IDispatch, withParam, 1, 0, ids), DISP_E_UNKNOWNINTERFACE);
    c->Release();
}

TEST_F(ComDispatch, PropertiesAndMethodsThroughInvoke) {
    auto* c = new TestContact();
    Var result;
    ASSERT_EQ(Call(c, kIdName, DISPATCH_PROPERTYGET, {}, &result), S_OK);
    EXPECT_TRUE(Same(result.v, Str(u"Smith").v));

    // The temporary Str lives until the end of the full expression, so the borrowed BSTR stays
    // valid for the whole call.
    ASSERT_EQ(Call(c, kIdName, DISPATCH_PROPERTYPUT, {Str(u"Jones").v}), S_OK);
    EXPECT_EQ(c->name, "Jones");
    ASSERT_EQ(Call(c, kIdAge, DISPATCH_PROPERTYPUT, {Str(u"51").v}), S_OK);  // converted
    EXPECT_EQ(c->age, 51);
    // A put must name its value.
    EXPECT_EQ(Call(c, kIdAge, DISPATCH_PROPERTYPUT, {I4(1).v}, nullptr, nullptr, nullptr, false),
              DISP_E_PARAMNOTFOUND);
    // The rejected put must fail before it stores anything, so the 51 from the earlier put is
    // still there.
    EXPECT_EQ(c->age, 51);

    Var diff;
    // 10 - 3 gives 7, where swapped arguments would give -7. The second argument is a 16-bit
    // integer, so this also covers widening to the parameter's type.
    ASSERT_EQ(Call(c, kIdSubtract, DISPATCH_METHOD, {I4(10).v, I2(3).v}, &diff), S_OK);
    EXPECT_TRUE(Same(diff.v, I4(7).v));  // arguments arrive in call order

    Var text = Str(u"hello world");
    BSTR word = nullptr;
    // The out argument points at word and owns nothing, so it is not cleared. The string that
    // Split stores there belongs to the caller, who frees it below.
    VARIANT out;
    out.vt = VT_BYREF | VT_BSTR;
    out.pbstrVal = &word;
    Var count;
    ASSERT_EQ(Call(c, kIdSplit, DISPATCH_METHOD, {text.v, out}, &count), S_OK);
    EXPECT_TRUE(Same(count.v, I4(2).v));
    EXPECT_EQ(Text(word), u"hello");
    SysFreeString(word);

    // An object converts to a number or text through its value property.
    Var asText;
    // Borrows c without AddRef, so this VARIANT must not be passed to VariantClear, which would
    // drop a reference the test still needs.
    VARIANT self;
    self.vt = VT_DISPATCH;
    self.pdispVal = c;
    ASSERT_EQ(VariantChangeType(&asText, &self, 0, VT_BSTR), S_OK);
    EXPECT_EQ(Text(asText.v.bstrVal), u"Jones");
    // VARIANT_NOVALUEPROP forbids reading the value property, which leaves no way to turn the
    // object into text.
    EXPECT_EQ(VariantChangeType(&asText, &self, VARIANT_NOVALUEPROP, VT_BSTR), DISP_E_TYPEMISMATCH);
    c->Release();
}

TEST_F(ComDispatch, TextArgumentsReadInEveryFormTheyCome) {
    auto* c = new TestContact();
    Var jones = Str(u"Jones \u00e9"), number = I4(51), inner = Str(u"Inner");
    BSTR held = SysAllocString(u"Held");
    // Builds a by-reference VARIANT that only points at p. VariantClear does not free what such a
    // VARIANT refers to, so the test keeps ownership of held and the Var objects.
    auto ref = [](VARTYPE vt, void* p) {
        VARIANT v;
        VariantInit(&v);
        v.vt = vt;
        v.byref = p;
        return v;
    };
    // Used as the target of another reference below. Only one level of VT_VARIANT indirection is
    // followed, so a reference inside a reference is a type mismatch.
    VARIANT refToRef = ref(VT_BYREF | VT_BSTR, &held);
    // A null BSTR is a valid empty string, unlike a null pointer to a BSTR, which the table
    // expects to be refused.
    VARIANT nullText;
    VariantInit(&nullText);
    nullText.vt = VT_BSTR;
    nullText.bstrVal = nullptr;
    struct Case {
        const char* what;
        VARIANT value;
        HRESULT hr;
        const char* name;  // the name after the put
    } cases[] = {
        {"text", jones.v, S_OK, "Jones \xe9"},
        {"null text", nullText, S_OK, ""},
        {"a number, converted", number.v, S_OK, "51"},
        {"text by reference", ref(VT_BYREF | VT_BSTR, &held), S_OK, "Held"},
        {"a variant by reference holding text", ref(VT_BYREF | VT_VARIANT, &inner.v), S_OK, "Inner"},
        {"a variant by reference holding a number", ref(VT_BYREF | VT_VARIANT, &number.v), S_OK, "51"},
        {"text by a null reference", ref(VT_BYREF | VT_BSTR, nullptr), DISP_E_TYPEMISMATCH, "unchanged"},
        {"a variant by reference holding a reference", ref(VT_BYREF | VT_VARIANT, &refToRef), DISP_E_TYPEMISMATCH,
         "unchanged"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        // Reset before each put, so that "unchanged" after a failure proves the property was not
        // written, and a success can't pass on the value of the previous case.
        c->name = "unchanged";
        EXPECT_EQ(Call(c, kIdName, DISPATCH_PROPERTYPUT, {t.value}), t.hr);
        EXPECT_EQ(c->name, t.name);
    }
    SysFreeString(held);
    c->Release();
}

TEST_F(ComDispatch, FailuresComeBackAsTheirCodes) {
    auto* c = new TestContact();
    // An argErr of 99 means the call must leave the index alone, as it does for failures that
    // concern no single argument. Otherwise it is a position in the reversed rgvarg: in {R8(1e12),
    // I4(1)} the value too large for a 32-bit integer comes first in call order, so it sits at
    // index 1.
    struct Case {
        const char* what;
        DISPID id;
        WORD flags;
        std::vector<Var> args;
        HRESULT hr;
        UINT argErr;
    } cases[] = {
        {"unknown member", 77, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND, 99},
        {"method called as a property", kIdSubtract, DISPATCH_PROPERTYGET, {}, DISP_E_MEMBERNOTFOUND, 99},
        {"too few arguments", kIdSubtract, DISPATCH_METHOD, {I4(1)}, DISP_E_BADPARAMCOUNT, 99},
        {"too many arguments", kIdSubtract, DISPATCH_METHOD, {I4(1), I4(2), I4(3)}, DISP_E_BADPARAMCOUNT, 99},
        // rgvarg index of the second argument of two is 0
        {"argument of the wrong type", kIdSubtract, DISPATCH_METHOD, {I4(1), Str(u"x")}, DISP_E_TYPEMISMATCH, 0},
        {"argument out of range", kIdSubtract, DISPATCH_METHOD, {R8(1e12), I4(1)}, DISP_E_OVERFLOW, 1},
        {"out argument not by reference", kIdSplit, DISPATCH_METHOD, {Str(u"a b"), I4(0)}, DISP_E_TYPEMISMATCH, 0},
        {"method set as a property", kIdSubtract, DISPATCH_PROPERTYPUT, {I4(0)}, DISP_E_MEMBERNOTFOUND, 99},
        {"object property set to a number", kIdParent, DISPATCH_PROPERTYPUTREF, {I4(5)}, DISP_E_TYPEMISMATCH, 0},
        {"plain failure", kIdGone, DISPATCH_METHOD, {}, RPC_E_DISCONNECTED, 99},
    };
    for (auto& t : cases) {
        SCOPED_TRACE(t.what);
        // The VARIANTs copied here borrow from t.args, which keeps ownership and outlives the
        // call.
        std::vector<VARIANT> raw;
        for (auto& a : t.args) raw.push_back(a.v);
        UINT argErr = 99;
        Var result;
        EXPECT_EQ(Call(c, t.id, t.flags, raw, &result, nullptr, &argErr), t.hr);
        EXPECT_EQ(argErr, t.argErr);
        // A failed call must leave the result empty, so a caller has nothing to clear.
        EXPECT_EQ(result.v.vt, VT_EMPTY);
    }

    // The object's own exception fills EXCEPINFO.
    c->locked = true;
    // EXCEPINFO carries either wCode or scode; the HRESULT goes in scode here, so wCode stays 0.
    // Invoke itself returns DISP_E_EXCEPTION and the real code is found only in the structure. Its
    // strings pass to the caller, who must free them.
    EXCEPINFO info{};
    EXPECT_EQ(Call(c, kIdSave, DISPATCH_METHOD, {}, nullptr, &info), DISP_E_EXCEPTION);
    EXPECT_EQ(info.scode, E_ACCESSDENIED);
    EXPECT_EQ(info.wCode, 0);
    EXPECT_EQ(Text(info.bstrSource), u"TestApp");
    EXPECT_EQ(Text(info.bstrDescription), u"The item is read-only.");
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    c->Release();
}

TEST_F(ComDispatch, TypeInformationNamesTheTypeInItsLibrary) {
    auto* c = new TestContact();
    UINT count = 0;
    ASSERT_EQ(c->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ITypeInfo* info = nullptr;
    ASSERT_EQ(c->GetTypeInfo(0, LOCALE_SYSTEM_DEFAULT, &info), S_OK);
    ITypeLib* lib = nullptr;
    // The start value 99 shows that the index was written. Contact is the second type in its
    // library, index 1, and index 2 lies past the end.
    UINT index = 99;
    ASSERT_EQ(info->GetContainingTypeLib(&lib, &index), S_OK);
    EXPECT_EQ(index, 1u);
    BSTR name = nullptr;
    ASSERT_EQ(lib->GetDocumentation(static_cast<INT>(index), &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(name), u"Contact");
    SysFreeString(name);
    // Index -1 asks for the documentation of the library itself instead of one of its types.
    ASSERT_EQ(lib->GetDocumentation(-1, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(name), u"TestLib");
    SysFreeString(name);
    EXPECT_EQ(lib->GetDocumentation(2, &name, nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_TRUE(IsEqualGUID(attr->guid, kContactGuid));
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    // An outstanding TYPEATTR counts as a live object, so a forgotten ReleaseTypeAttr would also
    // fail the check in TearDown.
    long withAttr = ComLiveObjectCount();
    info->ReleaseTypeAttr(attr);
    EXPECT_EQ(ComLiveObjectCount(), withAttr - 1);
    lib->Release();
    info->Release();

    // The type's GUID answers QueryInterface as the object's own interface.
    void* p = nullptr;
    ASSERT_EQ(c->QueryInterface(kContactGuid, &p), S_OK);
    EXPECT_EQ(p, static_cast<IDispatch*>(c));
    static_cast<IDispatch*>(p)->Release();
    // p still holds the old pointer here, so the null afterwards proves that a failed
    // QueryInterface clears its out-parameter.
    EXPECT_EQ(c->QueryInterface(kFolderGuid, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    c->Release();

    // Built with false, the object offers no type information: the count is 0, so even index 0 is
    // out of range, and the stale info pointer is overwritten with null.
    auto* plain = new TestContact(false);
    ASSERT_EQ(plain->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(plain->GetTypeInfo(0, 0, &info), DISP_E_BADINDEX);
    EXPECT_EQ(info, nullptr);
    plain->Release();
}

// Follows the counts step by step. The child holds the parent's first reference and the property
// get adds a second. When the child dies the parent falls back to 1, held by got alone, and
// clearing got destroys it.
TEST_F(ComDispatch, ReferencesKeepObjectsAliveUntilTheLastRelease) {
    long before = ComLiveObjectCount();
    auto* parent = new TestContact();
    auto* child = new TestContact();
    child->m_parent = parent;  // takes the creator's reference
    EXPECT_EQ(ComLiveObjectCount(), before + 2);

    Var got;
    ASSERT_EQ(Call(child, kIdParent, DISPATCH_PROPERTYGET, {}, &got), S_OK);
    ASSERT_EQ(got.v.vt, VT_DISPATCH);
    EXPECT_EQ(got.v.pdispVal, parent);
    EXPECT_EQ(parent->RefCount(), 2u);
    IUnknown* unk = nullptr;
    ASSERT_EQ(child->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
    EXPECT_EQ(child->Release(), 1u);  // the IUnknown reference keeps it
    EXPECT_EQ(unk->Release(), 0u);    // child gone, releasing its parent
    EXPECT_EQ(parent->RefCount(), 1u);
    // Cleared by hand so that the count can be checked while got is in scope; its destructor then
    // finds an empty VARIANT.
    VariantClear(&got.v);
    EXPECT_EQ(ComLiveObjectCount(), before);
}

TEST_F(ComDispatch, ComPtrHoldsAndReleasesReferences) {
    ComPtr<IDispatch> empty;
    try {
        // The arrow operator on an empty ComPtr throws _com_error with E_POINTER before any member
        // is called.
        empty->GetTypeInfoCount(nullptr);
        FAIL() << "no exception";
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), E_POINTER);
    }
    auto* c = new TestContact();
    {
        // Passing false adopts the creator's reference without AddRef, so the count stays 1. The
        // copy raises it to 2 and QueryFrom to 3, and no explicit Release of c may follow, since
        // the pointers let go at the end of the block.
        ComPtr<IDispatch> held(c, false);
        ComPtr<IDispatch> other = held;
        EXPECT_EQ(c->RefCount(), 2u);
        ComPtr<IUnknown> unk;
        ASSERT_EQ(unk.QueryFrom(held), S_OK);
        EXPECT_EQ(c->RefCount(), 3u);
        // Taking the address for an out-parameter releases what was held.
        IDispatch** slot = &other;
        EXPECT_EQ(*slot, nullptr);
        EXPECT_EQ(c->RefCount(), 2u);
    }
    EXPECT_EQ(ComLiveObjectCount(), m_objects);
}

// ---- servers, class ids, start-up --------------------------------------------

const CLSID kTestClsid = {0xA220FF08, 0xF0E4, 0x452E, {0xAC, 0xDE, 0xCF, 0xFB, 0x51, 0xA1, 0xDB, 0xB2}};

TEST_F(ComDispatch, ServersAreCreatedByProgramIdUntilUnregistered) {
    // The registry of servers is shared by the whole process, so it is emptied first to keep
    // earlier registrations from answering.
    ComUnregisterAllServers();
    // The factory captures this local by reference, so the server must be unregistered before the
    // test returns.
    int made = 0;
    ASSERT_EQ(ComRegisterServer("Test.Application", kTestClsid,
                                [&made](IUnknown* outer, REFIID iid, void** object) {
                                    ++made;
                                    return ComCreateObject<TestContact>(outer, iid, object);
                                }),
              S_OK);
    CLSID clsid = CLSID_NULL;
    // Program ids, like member names, are looked up without regard to case.
    ASSERT_EQ(CLSIDFromProgID(u"test.APPLICATION", &clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, kTestClsid));

    IDispatch* d = nullptr;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&d)),
              S_OK);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(IdOf(d, u"Age"), kIdAge);
    d->Release();

    // A non-null start value, so that null afterwards shows the failed creation cleared it.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_ITypeLib, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    auto* outer = new TestContact();
    EXPECT_EQ(CoCreateInstance(clsid, outer, CLSCTX_ALL, IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
    outer->Release();
    // The server counts as in-process, so asking for a local server alone finds no class. The
    // factory isn't reached, which is why made is 3 after four calls to CoCreateInstance.
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(made, 3);  // the factory decides on the interface and on aggregation

    ComPtr<IDispatch> viaPtr;
    EXPECT_EQ(viaPtr.CreateInstance(u"Test.Application", nullptr, 7), S_OK);
    EXPECT_TRUE(viaPtr);
    viaPtr.Release();

    ASSERT_EQ(ComUnregisterServer(kTestClsid), S_OK);
    // The two lookups fail differently: an unknown program id gives CO_E_CLASSSTRING, an
    // unregistered class id REGDB_E_CLASSNOTREG. ComPtr passes on the first, because it resolves
    // the name before creating.
    EXPECT_EQ(CLSIDFromProgID(u"Test.Application", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CoCreateInstance(kTestClsid, nullptr, CLSCTX_ALL, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(viaPtr.CreateInstance(u"Test.Application"), CO_E_CLASSSTRING);
    EXPECT_EQ(ComUnregisterServer(kTestClsid), REGDB_E_CLASSNOTREG);
}

TEST_F(ComDispatch, GuidText) {
    // The text has 38 characters with its braces, plus the terminator. The returned length
    // includes the terminator, and a buffer one short gives 0.
    OLECHAR text[39];
    ASSERT_EQ(StringFromGUID2(kTestClsid, text, 39), 39);
    EXPECT_EQ(std::u16string(text), u"{A220FF08-F0E4-452E-ACDE-CFFB51A1DBB2}");
    EXPECT_EQ(StringFromGUID2(kTestClsid, text, 38), 0);

    CLSID parsed = CLSID_NULL;
    ASSERT_EQ(CLSIDFromString(u"{a220ff08-f0e4-452e-acde-cffb51a1dbb2}", &parsed), S_OK);
    EXPECT_TRUE(IsEqualGUID(parsed, kTestClsid));
    // In order: a last group one digit short, a missing dash, a digit that isn't hexadecimal, and
    // a program id that isn't registered.
    const char16_t* bad[] = {u"{A220FF08-F0E4-452E-ACDE-CFFB51A1DBB}", u"{A220FF08F0E4-452E-ACDE-CFFB51A1DBB2}",
                             u"{G220FF08-F0E4-452E-ACDE-CFFB51A1DBB2}", u"No.Such.ProgId"};
    for (const char16_t* b : bad) EXPECT_EQ(CLSIDFromString(b, &parsed), CO_E_CLASSSTRING);
    IID iid;
    EXPECT_EQ(IIDFromString(u"{00020400-0000-0000-C000-000000000046}", &iid), S_OK);
    EXPECT_TRUE(IsEqualIID(iid, IID_IDispatch));
    // Malformed text gives E_INVALIDARG here, where CLSIDFromString gives CO_E_CLASSSTRING.
    EXPECT_EQ(IIDFromString(u"IDispatch", &iid), E_INVALIDARG);
    GUID g;
    // GuidFromText takes the form without braces.
    EXPECT_TRUE(GuidFromText("2a3f0961-88fe-11d1-80f1-0000c042d8fb", &g));
    EXPECT_EQ(g.Data1, 0x2a3f0961u);
    EXPECT_EQ(g.Data4[7], 0xfb);
}

// Needs a thread on which COM has not been started, hence the check that the count is 0.
// OleInitialize nests inside CoInitialize and returns S_FALSE, which still has to be balanced. The
// refused change of model adds nothing, so the count is 2 and two calls end it. Only then can the
// thread start in the other model.
TEST_F(ComDispatch, StartUpCallsNestAndKeepTheirModel) {
    int base = ComThreadInitCount();
    ASSERT_EQ(base, 0);
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(ComThreadInitCount(), 2);
    OleUninitialize();
    CoUninitialize();
    CoUninitialize();  // one too many does nothing
    EXPECT_EQ(ComThreadInitCount(), 0);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
}

}  // namespace
