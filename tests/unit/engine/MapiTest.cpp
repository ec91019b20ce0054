/*
 * Covers the parts of the conduit's MAPI handling that need no Outlook profile: the logoff after a
 * logon that got no session, the registration as a MAPI application, and the wording of reported
 * MAPI errors.
 */
#include <cstring>

#include "outlook/mapi/CMsgStoreCache.h"
#include "outlook/mapi/MapiUtils.h"
#include "platform/mapi/mapix.h"
#include "unit/engine/ConduitFixture.h"

namespace {

using Mapi = ConduitTest;

TEST_F(Mapi, LogoffAfterAFailedLogonOnlyUninitialisesOnce) {
    // Initialising by hand and setting the flag gives the state a failed logon leaves: MAPI
    // initialised, but no session to log off.
    ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
    conduit->m_bMapiInitialized = TRUE;
    conduit->MapiLogoff();
    // The first call clears the flag, so the second must not uninitialise again and upset MAPI's
    // count of initialisations.
    conduit->MapiLogoff();
    EXPECT_EQ(sim::world().calls.count("MAPIUninitialize"), 1u);
    EXPECT_FALSE(MapiIsInitialized());
    EXPECT_FALSE(conduit->m_bMapiInitialized);
}

TEST_F(Mapi, TheLibraryRegistersAsAMapiApplicationOfOutlookWhereItMay) {
    const char* key = "SOFTWARE\\Microsoft\\Windows Messaging Subsystem\\MSMapiApps";
    BaseConduit::RegisterMapiApp();
    EXPECT_FALSE(sim::world().registry.find(sim::Hive::LocalMachine, key)) << "a missing key is not created";
    sim::world().registry.create(sim::Hive::LocalMachine, key);
    BaseConduit::RegisterMapiApp();
    auto app = sim::world().registry.find(sim::Hive::LocalMachine, key);
    ASSERT_TRUE(app);
    ASSERT_EQ(app->values.size(), 1u);
    const std::string& name = app->values[0].name;
    // The value is named after the library file, so the test checks the extension and then looks
    // the value up by whatever name it found.
    EXPECT_EQ(name.substr(name.size() - 4), ".dll");
    EXPECT_EQ(sim::world().registry.getString(sim::Hive::LocalMachine, key, name), "Microsoft Outlook");
}

// A MAPI object that explains its last failure.
struct Explaining {
    const char* text;
    HRESULT GetLastError(HRESULT, ULONG, LPMAPIERROR* error) {
        MAPIAllocateBuffer(sizeof(MAPIERROR), reinterpret_cast<LPVOID*>(error));
        **error = MAPIERROR{};
        if (text) {
            // The text is chained to the block allocated above, so one MAPIFreeBuffer of the
            // structure frees both. With a null text lpszError stays null.
            MAPIAllocateMore(static_cast<ULONG>(std::strlen(text) + 1), *error, reinterpret_cast<LPVOID*>(&(*error)->lpszError));
            std::strcpy((*error)->lpszError, text);
        }
        return S_OK;
    }
};

TEST_F(Mapi, FailedCallsAreReportedWithTheObjectsTextWhenItHasOne) {
    const HRESULT hr = static_cast<HRESULT>(0x80040107);
    conduit->ReportMapiError(hr, nullptr, 0x4006);
    Explaining silent{nullptr};
    // An object without a text must give the same message as no object at all. With a text, the
    // two numbers in the brackets change places and the text follows.
    conduit->ReportMapiError(hr, &silent, 0x4006);
    Explaining talking{"The entry id is not valid."};
    conduit->ReportMapiError(hr, &talking, 0x4006);
    EXPECT_STREQ(conduit->m_errors.GetText(FALSE),
                 "Error: 0x80040107\r\n\tCommunication Failure (80040107,4006). Please contact technical support "
                 "(support@tessaly.example)\r\n\r\n"
                 "Error: 0x80040107\r\n\tCommunication Failure (80040107,4006). Please contact technical support "
                 "(support@tessaly.example)\r\n\r\n"
                 "Error: 0x80040107\r\n\tCommunication Failure (4006,80040107): The entry id is not valid.");
}

}  // namespace
