/*
 * Exercises the automation driver that the Outlook wrappers are built on, using a small in-process
 * COM object in place of Outlook. Calls go from the typed C++ arguments through variants to the
 * object and back, and the tests look at both ends: the value returned and the state the object
 * recorded. Every test runs inside a check that no COM object or BSTR is left over, so each
 * reference and string handed out has to be released within the test.
 */
#include <gtest/gtest.h>

#include "ComTestObjects.h"
#include "platform/mfc/CException.h"
#include "platform/mfc/COleCurrency.h"
#include "platform/mfc/COleDateTime.h"
#include "platform/mfc/COleDispatchDriver.h"
#include "platform/mfc/COleVariant.h"

using namespace comtest;

namespace {

const CLSID kContactClsid = {0xF61D5BB8, 0x0621, 0x46BD, {0xAE, 0x05, 0xAE, 0x84, 0x3A, 0x00, 0xD5, 0x76}};

class ComDispatchDriver : public ::testing::Test {
protected:
    void SetUp() override {
        // Both counts are taken before the test's own object exists, so it has to be gone again
        // for them to match.
        m_objects = ComLiveObjectCount();
        m_strings = SysLiveStringCount();
        m_contact = new TestContact();
        m_driver.AttachDispatch(m_contact);  // takes the creator's reference
    }
    void TearDown() override {
        // The driver is a member and would otherwise hold its reference until after this method.
        // It is released first, and servers left registered are removed, before the counts are
        // compared.
        m_driver.ReleaseDispatch();
        ComUnregisterAllServers();
        EXPECT_EQ(ComLiveObjectCount(), m_objects) << "COM objects left alive";
        EXPECT_EQ(SysLiveStringCount(), m_strings) << "BSTRs left allocated";
    }

    // The code of the MFC exception a call throws (0 when none).
    template <class F>
    static SCODE Thrown(F call) {
        // The two exception classes keep their code in different fields, hence two handlers. The
        // code is copied before Delete frees the exception, and an exception of another class
        // passes through to the test.
        try {
            call();
        } catch (COleDispatchException* e) {
            SCODE sc = e->m_scError;
            e->Delete();
            return sc;
        } catch (COleException* e) {
            SCODE sc = e->m_sc;
            e->Delete();
            return sc;
        }
        return 0;
    }

    long m_objects = 0, m_strings = 0;
    TestContact* m_contact = nullptr;
    COleDispatchDriver m_driver;
};

TEST_F(ComDispatchDriver, PropertiesRoundTripWithTheirTypes) {
    CString name;
    m_driver.GetProperty(kIdName, VT_BSTR, &name);
    EXPECT_EQ(name, "Smith");
    m_driver.SetProperty(kIdName, VT_BSTR, "Jon\xE9s");  // 8-bit text goes wide and back
    EXPECT_EQ(m_contact->name, "Jon\xE9s");
    m_driver.SetProperty(kIdName, VT_BSTR, CString("Brown"));
    m_driver.GetProperty(kIdName, VT_BSTR, &name);
    EXPECT_EQ(name, "Brown");

    m_driver.SetProperty(kIdAge, VT_I4, 51);
    LONG age = 0;
    m_driver.GetProperty(kIdAge, VT_I4, &age);
    EXPECT_EQ(age, 51);
    CString ageText;
    m_driver.GetProperty(kIdAge, VT_BSTR, &ageText);  // the result is converted
    EXPECT_EQ(ageText, "51");

    m_driver.SetProperty(kIdLocked, VT_BOOL, TRUE);
    EXPECT_TRUE(m_contact->locked);
    BOOL locked = FALSE;
    m_driver.GetProperty(kIdLocked, VT_BOOL, &locked);
    // Automation stores true as -1, so equality with TRUE, which is 1, shows that the value was
    // converted and not just copied.
    EXPECT_EQ(locked, TRUE);

    m_driver.SetProperty(kIdBirthday, VT_DATE, COleDateTime(2007, 3, 15, 0, 0, 0));
    // A DATE counts days from 30 December 1899 with the time as the fraction: 15 March 2007 is
    // 39156, and 39156.5 is noon of that day.
    EXPECT_EQ(m_contact->birthday, 39156.0);
    m_driver.SetProperty(kIdBirthday, VT_DATE, 39156.5);
    DATE birthday = 0;
    m_driver.GetProperty(kIdBirthday, VT_DATE, &birthday);
    EXPECT_EQ(birthday, 39156.5);

    COleVariant any;
    m_driver.GetProperty(kIdName, VT_VARIANT, &any);
    EXPECT_TRUE(any == COleVariant("Brown"));

    // An object-valued property is put by reference; the getter hands out a reference.
    auto* parent = new TestContact();
    m_driver.SetProperty(kIdParent, VT_DISPATCH, static_cast<IDispatch*>(parent));
    EXPECT_EQ(m_contact->lastFlags, DISPATCH_PROPERTYPUTREF);
    // The contact holds its own reference from the put, so the object stays alive and the pointer
    // can still be compared below.
    parent->Release();
    LPDISPATCH got = nullptr;
    m_driver.GetProperty(kIdParent, VT_DISPATCH, &got);
    EXPECT_EQ(got, static_cast<IDispatch*>(parent));
    COleDispatchDriver parentDriver(got);  // owns the reference it was given
    parentDriver.GetProperty(kIdName, VT_BSTR, &name);
    // The name variable held "Brown" before, so "Smith" has to come from the new parent object.
    EXPECT_EQ(name, "Smith");
}

TEST_F(ComDispatchDriver, MethodsTakeTypedArgumentsInOrder) {
    // The VTS macros are string literals, so writing them side by side joins them into one list
    // with a type code for each parameter.
    static const BYTE kTwoNumbers[] = VTS_I4 VTS_I2;
    LONG diff = 0;
    // Automation passes arguments in reverse order, so the driver has to turn them round; if they
    // arrived swapped, the result would be -7 and not 7.
    m_driver.InvokeHelper(kIdSubtract, DISPATCH_METHOD, VT_I4, &diff, kTwoNumbers, 10, static_cast<short>(3));
    EXPECT_EQ(diff, 7);

    static const BYTE kTextAndOut[] = VTS_BSTR VTS_PBSTR;
    BSTR word = nullptr;
    short count = 0;
    m_driver.InvokeHelper(kIdSplit, DISPATCH_METHOD, VT_I2, &count, kTextAndOut, "hello world", &word);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Text(word), u"hello");
    // The word was allocated by the callee and belongs to the caller; left alone, it would fail
    // the BSTR count in TearDown.
    SysFreeString(word);

    static const BYTE kOneVariant[] = VTS_VARIANT;
    COleVariant given(COleCurrency(2, 0)), echoed;
    m_driver.InvokeHelper(kIdEcho, DISPATCH_METHOD, VT_VARIANT, &echoed, kOneVariant, &given);
    EXPECT_TRUE(echoed == given);
    // Emptied so that the second comparison cannot pass on the first result. The same argument is
    // given once as a pointer and once as a VARIANT reference, and both forms must work.
    echoed.Clear();
    const VARIANT& asVariant = given;
    m_driver.InvokeHelper(kIdEcho, DISPATCH_METHOD, VT_VARIANT, &echoed, kOneVariant, asVariant);
    EXPECT_TRUE(echoed == given);

    // What the parameter string and the arguments disagree on is refused before the call.
    static const BYTE kOneNumber[] = VTS_I4;
    // Three mismatches: one argument where two are declared, text where a number is declared, and
    // a pointer to LONG where a pointer to BSTR is declared.
    EXPECT_TRUE(ThrowsMfc<CInvalidArgException>(
        [&] { m_driver.InvokeHelper(kIdSubtract, DISPATCH_METHOD, VT_I4, &diff, kTwoNumbers, 1); }));
    EXPECT_TRUE(ThrowsMfc<CInvalidArgException>(
        [&] { m_driver.InvokeHelper(kIdSubtract, DISPATCH_METHOD, VT_I4, &diff, kOneNumber, "text"); }));
    EXPECT_TRUE(ThrowsMfc<CInvalidArgException>(
        [&] { m_driver.InvokeHelper(kIdSplit, DISPATCH_METHOD, VT_I4, &diff, kTextAndOut, "a", &diff); }));
    EXPECT_EQ(m_contact->lastFlags, DISPATCH_METHOD);
}

TEST_F(ComDispatchDriver, FailedCallsThrowTheMfcExceptions) {
    // With the contact locked, Save fails and also supplies error details, which arrive as a
    // COleDispatchException with source and description.
    m_contact->locked = true;
    try {
        m_driver.InvokeHelper(kIdSave, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
        FAIL() << "no exception";
    } catch (COleDispatchException* e) {
        EXPECT_EQ(e->m_scError, E_ACCESSDENIED);
        EXPECT_EQ(e->m_wCode, 0);
        EXPECT_EQ(e->m_strSource, "TestApp");
        EXPECT_EQ(e->m_strDescription, "The item is read-only.");
        e->Delete();
    }

    // Each case names the code expected, whichever of the two exception classes carries it. They
    // cover errors from the object, conversions that fail on the way in or out, and a driver with
    // no object attached.
    struct Case {
        const char* what;
        std::function<void()> call;
        SCODE sc;
    } cases[] = {
        {"plain failure", [&] { m_driver.InvokeHelper(kIdGone, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr); },
         RPC_E_DISCONNECTED},
        {"unknown member", [&] { m_driver.InvokeHelper(99, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr); },
         DISP_E_MEMBERNOTFOUND},
        {"result that does not convert",
         [&] {
             LONG n;
             m_driver.GetProperty(kIdName, VT_I4, &n);
         },
         DISP_E_TYPEMISMATCH},
        {"value of the wrong type", [&] { m_driver.SetProperty(kIdAge, VT_BSTR, "old"); }, DISP_E_TYPEMISMATCH},
        {"empty driver",
         [&] {
             COleDispatchDriver none;
             none.InvokeHelper(kIdGone, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
         },
         E_POINTER},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Thrown(c.call), c.sc);
    }
}

TEST_F(ComDispatchDriver, DriversShareAndReleaseTheirObject) {
    {
        COleDispatchDriver copy(m_driver);
        COleDispatchDriver assigned;
        assigned = copy;
        // One reference each for m_driver, copy and assigned. Detaching moves a reference to the
        // caller without changing the count, so the explicit Release brings it to 2 and the end of
        // the block, which destroys copy, to 1.
        EXPECT_EQ(m_contact->RefCount(), 3u);
        LPDISPATCH detached = assigned.DetachDispatch();
        EXPECT_EQ(assigned.m_lpDispatch, nullptr);
        EXPECT_EQ(m_contact->RefCount(), 3u);
        detached->Release();
        COleDispatchDriver borrowed(m_contact, FALSE);  // not released by the driver
    }
    EXPECT_EQ(m_contact->RefCount(), 1u);
}

TEST_F(ComDispatchDriver, CreateDispatchFindsRegisteredServers) {
    ASSERT_EQ(ComRegisterServer("Test.Contact", kContactClsid, ComCreateObject<TestContact>), S_OK);
    COleDispatchDriver created;
    ASSERT_TRUE(created.CreateDispatch("Test.Contact"));
    LONG age = 0;
    created.GetProperty(kIdAge, VT_I4, &age);
    EXPECT_EQ(age, 42);
    // The driver lets go of its first object when it takes the second; otherwise three objects
    // would be alive here above the starting count.
    ASSERT_TRUE(created.CreateDispatch("{F61D5BB8-0621-46BD-AE05-AE843A00D576}"));  // replaces the first
    EXPECT_EQ(ComLiveObjectCount(), m_objects + 2);  // m_contact and the new one
    created.ReleaseDispatch();

    ComUnregisterServer(kContactClsid);
    COleException error;
    // Given an error object, the call returns FALSE and fills it in. The code shows which step
    // failed: by name the lookup of the class id fails, and by class id the server itself is not
    // found.
    EXPECT_FALSE(created.CreateDispatch("Test.Contact", &error));
    EXPECT_EQ(error.m_sc, CO_E_CLASSSTRING);
    EXPECT_FALSE(created.CreateDispatch(kContactClsid, &error));
    EXPECT_EQ(error.m_sc, REGDB_E_CLASSNOTREG);
    EXPECT_EQ(created.m_lpDispatch, nullptr);
}

}  // namespace
