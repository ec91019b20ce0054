/*
 * Checks how _com_error turns an HRESULT into message text and how it carries source, description
 * and help data from throw to catch. The first test goes through codes with system texts, dispatch
 * codes and unknown codes; the second throws, copies and formats errors and then verifies that no
 * BSTR is left allocated.
 */
#include <gtest/gtest.h>

#include "ComTestSupport.h"
#include "platform/mfc/CString.h"

namespace {

TEST(ComError, MessageTextForEachKindOfCode) {
    // Codes from 0x80040201 to 0x8004FFFF are dispatch errors, numbered by their distance from
    // 0x80040200: 0xFFFF - 0x200 gives 65023. Codes without a known text fall back to eight
    // hexadecimal digits.
    struct Case {
        HRESULT hr;
        const char* text;
    } cases[] = {
        {E_FAIL, "Unspecified error"},
        {DISP_E_TYPEMISMATCH, "Type mismatch."},
        {DISP_E_OVERFLOW, "Out of present range."},
        {REGDB_E_CLASSNOTREG, "Class not registered"},
        {CO_E_CLASSSTRING, "Invalid class string"},
        {E_ACCESSDENIED, "Access is denied."},  // a Win32 error as HRESULT
        {HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE), "The RPC server is unavailable."},
        {S_OK, "The operation completed successfully."},
        {static_cast<HRESULT>(0x80040201u), "IDispatch error #1"},
        {static_cast<HRESULT>(0x8004FFFFu), "IDispatch error #65023"},
        {static_cast<HRESULT>(0x80040200u), "Unknown error 0x80040200"},  // dispatch number 0
        {static_cast<HRESULT>(0x80050000u), "Unknown error 0x80050000"},
        {static_cast<HRESULT>(0x8000601Du), "Unknown error 0x8000601D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        _com_error e(c.hr);
        EXPECT_STREQ(e.ErrorMessage(), c.text);
        EXPECT_EQ(e.Error(), c.hr);
    }
    // WCode is the same distance, 3 here, and 0 for codes outside that range.
    EXPECT_EQ(_com_error(static_cast<HRESULT>(0x80040203u)).WCode(), 3);
    EXPECT_EQ(_com_error(E_FAIL).WCode(), 0);
    EXPECT_EQ(_com_error::WCodeToHRESULT(3), static_cast<HRESULT>(0x80040203u));
}

TEST(ComError, SourceAndDescriptionTravelWithTheError) {
    long strings = SysLiveStringCount();
    try {
        try {
            _com_issue_error(E_POINTER);
        } catch (const _com_error& e) {
            EXPECT_EQ(e.Error(), E_POINTER);
            // An error issued from a bare code has a null source, yet its description still
            // converts to an empty string, not a null pointer.
            EXPECT_FALSE(e.Source());
            EXPECT_STREQ(static_cast<const char*>(e.Description()), "");
        }
        throw _com_error(E_ACCESSDENIED, "Outlook", "You don't have appropriate permission \xE9.", "help.chm", 7);
    } catch (const _com_error& e) {
        // The copy must keep its strings valid by itself and release them at the end of the block,
        // before the count below is compared.
        _com_error copy = e;
        CString text;
        text.Format("%s|%s|%s|%lu", copy.Source(), copy.Description(), copy.HelpFile(), copy.HelpContext());
        EXPECT_EQ(text, "Outlook|You don't have appropriate permission \xE9.|help.chm|7");
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(copy.Description())).back(), u'.');
        EXPECT_STREQ(copy.ErrorMessage(), "Access is denied.");
    }
    EXPECT_EQ(SysLiveStringCount(), strings);
}

}  // namespace
