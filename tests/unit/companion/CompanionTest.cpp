// The companion library as the conduit reaches it: loaded by its bare name next to the
// caller, its functions bound by name.
#include <gtest/gtest.h>

#include <string>

#include "framework/error/CkdError.h"
#include "platform/companion/QuillZR.h"
#include "platform/outlookom/OlWrappers.h"
#include "platform/sim/World.h"
#include "platform/win/library.h"
#include "platform/win/message.h"
#include "unit/platform/SimTestFolder.h"

namespace {

// Loads the companion library for the fixture's tests, looks its functions up by name and compares
// what they return or record with the simulated world. The fixture resets that world before
// loading; a test then sets an Outlook version, a profile or a fault in it and calls through a
// bound pointer. Monitor calls leave a state and an ordered call list in the world, and both are
// checked. The last test loads no library and covers only how the world saves and loads the
// companion's section.
const char* const kFunctions[] = {
    "GetOlApplication", "GetOlNameSpace", "IsNewOutlookProfile", "IsOutlook98", "IsOutlook2000",
    "IsOutlook2002", "IsOutlook2003", "IsOutlookTooNew", "IsOutlookTooOld", "OutlookTooNotified",
    "GetProfile", "CheckVersion", "SetShowEosHelp", "SyncStart", "SyncStop", "SetMonitor",
    "SetSteps", "StepDone", "SetProgressRange", "SetProgress", "SetLogFile",
};

class Companion : public ::testing::Test {
protected:
    void SetUp() override {
        sim::world().reset();
        m_lib = LoadLibraryA("QuillZR.dll");
        ASSERT_NE(m_lib, nullptr) << "QuillZR.so not found next to the test";
    }
    void TearDown() override {
        // A failed load in SetUp still leads here, so the handle can be null.
        if (m_lib) FreeLibrary(m_lib);
    }
    template <class F>
    F bind(const char* name) {
        // The cast checks nothing: F has to match the exported function, and a name that is not
        // found gives a null pointer that must not be called.
        return reinterpret_cast<F>(GetProcAddress(m_lib, name));
    }
    HMODULE m_lib = nullptr;
};

TEST_F(Companion, OffersEveryFunctionByName) {
    for (const char* name : kFunctions) EXPECT_NE(GetProcAddress(m_lib, name), nullptr) << name;
    // This name is not in the list above, so the lookup has to give null and set the last error,
    // which is read at once before another call can replace it.
    EXPECT_EQ(GetProcAddress(m_lib, "GetOlFolder"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
}

TEST_F(Companion, OneFunctionCanBeMadeMissing) {
    // The fault is keyed by the looked-up name and starts at the first such lookup, so SetLogFile
    // fails in the loop and again after it while the other names still resolve.
    sim::world().faults.failFrom("GetProcAddress:SetLogFile", 1, ERROR_PROC_NOT_FOUND);
    for (const char* name : kFunctions) {
        bool missing = std::string(name) == "SetLogFile";
        EXPECT_EQ(GetProcAddress(m_lib, name) == nullptr, missing) << name;
    }
    EXPECT_EQ(GetProcAddress(m_lib, "SetLogFile"), nullptr) << "missing on every binding";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
}

TEST_F(Companion, RecordsEveryMonitorCallWithItsArguments) {
    CString item("Doe, Jane"), empty, path("/sync/User/SyncErrQLZR.txt");
    ASSERT_TRUE(bind<PFN_SyncStart>("SyncStart")(0x102));
    bind<PFN_SetSteps>("SetSteps")(3);
    bind<PFN_SetProgressRange>("SetProgressRange")(20);
    bind<PFN_SetProgress>("SetProgress")(7);
    bind<PFN_SetMonitor>("SetMonitor")(item, TRUE);

    sim::MonitorState mid = sim::world().companion.state();
    EXPECT_TRUE(mid.running);
    EXPECT_EQ(mid.startFlags, 0x102);
    EXPECT_EQ(mid.steps, 3);
    EXPECT_EQ(mid.range, 20);
    EXPECT_EQ(mid.position, 7);
    EXPECT_EQ(mid.item, "Doe, Jane");
    EXPECT_TRUE(mid.reading);

    bind<PFN_StepDone>("StepDone")();
    bind<PFN_SetLogFile>("SetLogFile")(empty, path);
    bind<PFN_SyncStop>("SyncStop")(0x10202);

    // Each entry holds the name, then the integer arguments, then the strings, whatever their
    // order in the call: SetMonitor(item, TRUE) is kept as {1} and {"Doe, Jane"}. Comparing the
    // whole list also fixes the order and number of calls.
    const std::vector<sim::MonitorCall> expected = {
        {"SyncStart", {0x102}, {}},
        {"SetSteps", {3}, {}},
        {"SetProgressRange", {20}, {}},
        {"SetProgress", {7}, {}},
        {"SetMonitor", {1}, {"Doe, Jane"}},
        {"StepDone", {}, {}},
        {"SetLogFile", {}, {"", "/sync/User/SyncErrQLZR.txt"}},
        {"SyncStop", {0x10202}, {}},
    };
    EXPECT_EQ(sim::world().companion.calls(), expected);

    sim::MonitorState end = sim::world().companion.state();
    EXPECT_FALSE(end.running);
    EXPECT_EQ(end.stopFlags, 0x10202);
    EXPECT_EQ(end.stepsDone, 1);
    EXPECT_EQ(end.position, 0) << "a finished step starts the next at 0";
    EXPECT_EQ(end.logFile, "/sync/User/SyncErrQLZR.txt");
}

TEST_F(Companion, ObserverSeesEachCallWithTheStateAfterIt) {
    std::vector<std::pair<std::string, int>> seen;
    // The callback has to run after the update: SetProgress(2) must report position 2, where a
    // call made before the update would still report 0.
    sim::world().companion.setObserver([&](const sim::MonitorCall& c, const sim::MonitorState& s) {
        seen.emplace_back(c.name, s.position);
    });
    bind<PFN_SetProgressRange>("SetProgressRange")(4);
    bind<PFN_SetProgress>("SetProgress")(2);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{{"SetProgressRange", 0}, {"SetProgress", 2}}));
}

TEST_F(Companion, TellsOnceThatOutlookIsUnsupportedAcrossRuns) {
    auto notified = bind<PFN_OutlookTooNotified>("OutlookTooNotified");
    ASSERT_NE(notified, nullptr);
    EXPECT_FALSE(notified()) << "not told yet: the conduit shows the message";
    EXPECT_TRUE(notified());

    SimTestFolder dir;
    sim::world().save(dir.path());
    // The reset clears the mark in memory, so the TRUE after the load can come only from the saved
    // folder. The bound pointer stays usable because the library remains loaded.
    sim::world().reset();
    EXPECT_FALSE(sim::world().companion.toldUnsupported());
    sim::world().load(dir.path());
    EXPECT_TRUE(notified()) << "kept in the world folder";
}

TEST_F(Companion, AnswersForTheWorldsOutlookVersion) {
    using V = sim::OutlookVersion;
    const char* const queries[] = {"IsOutlook98", "IsOutlook2000", "IsOutlook2002", "IsOutlook2003",
                                   "IsOutlookTooNew", "IsOutlookTooOld"};
    struct Case {
        V version;
        const char* yes;  // the one query that answers TRUE
        BOOL supported;
    } cases[] = {
        {V::V98, "IsOutlook98", TRUE},         {V::V2000, "IsOutlook2000", TRUE},
        {V::V2002, "IsOutlook2002", TRUE},     {V::V2003, "IsOutlook2003", TRUE},
        {V::TooNew, "IsOutlookTooNew", FALSE}, {V::TooOld, "IsOutlookTooOld", FALSE},
    };
    for (const Case& c : cases) {
        sim::world().outlook.version = c.version;
        // One function type serves all six queries. For V2002 only IsOutlook2002 may answer TRUE;
        // CheckVersion answers TRUE for the four named versions and FALSE for TooNew and TooOld.
        for (const char* q : queries)
            EXPECT_EQ(bind<PFN_IsOutlook98>(q)(), std::string(q) == c.yes ? TRUE : FALSE) << c.yes << " asked " << q;
        EXPECT_EQ(bind<PFN_CheckVersion>("CheckVersion")(), c.supported) << c.yes;
    }
}

TEST_F(Companion, ProfileAnswersComeFromTheProfileOutlookHasOpen) {
    sim::Outlook& ol = sim::world().outlook;
    sim::Store& store = ol.addStore("Mailbox");
    ol.addProfile("Work", {&store}, &store);
    ol.addProfile("Home", {&store}, &store).isNew = true;
    auto isNew = bind<PFN_IsNewOutlookProfile>("IsNewOutlookProfile");
    auto getProfile = bind<PFN_GetProfile>("GetProfile");
    CString name;

    // Both profiles share one store, so the answers can differ only through the profile named
    // here. The same CString is passed twice, and the second call has to replace "Work".
    ol.currentProfile = "Work";
    EXPECT_FALSE(isNew());
    EXPECT_TRUE(getProfile(name));
    EXPECT_EQ(name, "Work");

    ol.currentProfile = "Home";
    EXPECT_TRUE(isNew());
    EXPECT_TRUE(getProfile(name));
    EXPECT_EQ(name, "Home");
}

TEST_F(Companion, OutlookNotRunningIsMinusOneWithoutANote) {
    sim::Outlook& ol = sim::world().outlook;
    sim::Store& store = ol.addStore("Mailbox");
    ol.addProfile("Work", {&store}, &store);
    ol.running = false;
    // The note starts non-empty so that the check below proves the call clears it.
    CString user("Pat"), note("stale");
    CkdError errors;
    EXPECT_EQ(bind<PFN_GetOlApplication>("GetOlApplication")(user, note, errors), reinterpret_cast<IDispatch*>(-1));
    EXPECT_TRUE(note.IsEmpty());
    EXPECT_TRUE(store.root->items.empty()) << "nothing made in a store of an Outlook that does not run";
}

TEST_F(Companion, AttachesToARunningOutlookAndItsSettingsNote) {
    sim::Outlook& ol = sim::world().outlook;
    // The default store is the second one of the profile, so a note written to the first store
    // would fail the checks below.
    sim::Store& other = ol.addStore("Archive");
    sim::Store& store = ol.addStore("Mailbox");
    ol.addProfile("Work", {&other, &store}, &store);
    CString user("Pat"), note;
    CkdError errors;
    auto attach = bind<PFN_GetOlApplication>("GetOlApplication");

    IDispatch* app = attach(user, note, errors);
    // Both failure values are ruled out before the pointer is wrapped, because the wrapper would
    // treat -1 as a real object.
    ASSERT_NE(app, reinterpret_cast<IDispatch*>(-1));
    ASSERT_NE(app, nullptr);
    _Application application(app);  // the caller's reference
    EXPECT_FALSE(application.GetName().IsEmpty());

    // The note lies in the default store, and the same note is found at the next attach.
    ASSERT_FALSE(note.IsEmpty());
    // The note text is an entry id in hex; decoded, it leads to the item and the store that holds
    // it.
    auto id = sim::ParseHexText(note.str());
    ASSERT_TRUE(id);
    sim::Outlook::Found found = ol.find(*id);
    EXPECT_EQ(found.store, &store);
    ASSERT_NE(found.item, nullptr);
    CString again;
    _Application second(attach(user, again, errors));
    EXPECT_EQ(again, note);
    EXPECT_EQ(store.root->items.size(), 1u);
    EXPECT_TRUE(other.root->items.empty());

    _NameSpace ns(bind<PFN_GetOlNameSpace>("GetOlNameSpace")());
    EXPECT_EQ(ns.GetType(), "MAPI");
}

TEST_F(Companion, AnOutlookThatCannotBeReachedIsMinusOne) {
    sim::Outlook& ol = sim::world().outlook;
    sim::Store& store = ol.addStore("Mailbox");
    ol.addProfile("Work", {&store}, &store);
    // Outlook counts as running here, but reaching its application object fails. That has to give
    // the same -1 as an Outlook that is not running, and there is no namespace to hand out
    // afterwards.
    sim::world().faults.failFrom("Outlook.Application", 1, static_cast<int32_t>(0x800401E3));  // MK_E_UNAVAILABLE
    CString user("Pat"), note;
    CkdError errors;
    EXPECT_EQ(bind<PFN_GetOlApplication>("GetOlApplication")(user, note, errors), reinterpret_cast<IDispatch*>(-1));
    EXPECT_TRUE(note.IsEmpty());
    EXPECT_EQ(bind<PFN_GetOlNameSpace>("GetOlNameSpace")(), nullptr);
}

TEST(CompanionWorld, MonitorRecordIsNotKeptAndBadSectionsAreRefused) {
    sim::world().reset();
    // The call is recorded straight into the world, so the empty list after the load shows that
    // saving and loading drops it.
    sim::world().companion.record({"SyncStart", {2}, {}});
    SimTestFolder dir;
    sim::world().save(dir.path());
    sim::world().load(dir.path());
    EXPECT_TRUE(sim::world().companion.calls().empty());

    for (const char* bad : {R"({"companion": []})", R"({"companion": {"toldUnsupported": "yes"}})"}) {
        {
            // The file is replaced and closed before the load, so the whole text is there to be
            // read. The first text has an array in place of an object, the second a string for
            // toldUnsupported.
            std::FILE* f = std::fopen((dir.path() / "world.json").c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs(bad, f);
            std::fclose(f);
        }
        EXPECT_THROW(sim::world().load(dir.path()), sim::WorldFileError) << bad;
    }
}

}  // namespace
