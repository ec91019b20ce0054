/*
 * Checks how an exception that is being handled turns into error entries: classified, added to an
 * existing CkdError, or thrown on as one. The functions under test are not given the exception as
 * an argument, so they have to run inside a catch block; Catch supplies that block, and RaisedFor
 * adds a second one to trap what is thrown on. Raised builds the one-entry errors that some cases
 * throw. The table test sends each kind of exception through classifying and adding, and the other
 * tests cover raising and the adding variant that puts a raised error in front.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "framework/error/CaughtException.h"
#include "framework/message/LoadMessage.h"
#include "platform/com/comerror.h"
#include "platform/mfc/CException.h"
#include "resources/ConduitStrings.h"

namespace {

// Differs from the 0x55, 0x77 and 0x11 used below, so the head's code tells whether the entry was
// newly made or came with the thrown error.
constexpr DWORD kCode = 0x1022;

CkdError Raised(DWORD code, const char* message) {
    CkdError err;
    err.Add(code, message, "", kdStatusError, "Inner", 1);
    return err;
}

// Runs thrower and hands the exception it throws to handle, inside the catch block.
template <class Handle>
void Catch(const std::function<void()>& thrower, Handle&& handle) {
    try {
        thrower();
    } catch (...) {
        handle();
    }
}

TEST(CaughtException, EachKindBecomesItsEntry) {
    // Static, because the pointer case throws its address from a lambda without a capture, and it
    // is thrown twice.
    static CkdError pointed = Raised(0x77, "pointed");
    struct Case {
        const char* what;
        std::function<void()> thrower;
        kdCaughtKind kind;
        bool memory;
        DWORD headCode;          // the first entry's code after kdAddCaughtException
        UINT messageId;          // 0: the head's message is the raised error's own
        const char* detailPart;  // text the head's detail holds
    } cases[] = {
        {"an MFC exception", [] { AfxThrowOleException(E_NOINTERFACE); }, kdCaughtKind::Mfc, false, kCode,
         IDS_UNEXPECTED_EXCEPTION_OCCURRED, ""},
        {"an MFC memory exception", [] { AfxThrowMemoryException(); }, kdCaughtKind::Mfc, true, kCode,
         IDS_UNEXPECTED_EXCEPTION_OCCURRED, "memory"},
        {"a CkdError", [] { throw Raised(0x55, "raised"); }, kdCaughtKind::Error, false, 0x55, 0, ""},
        {"a CkdError pointer", [] { throw &pointed; }, kdCaughtKind::Error, false, 0x77, 0, ""},
        {"a COM error", [] { throw _com_error(E_FAIL, "Outlook", "It broke"); }, kdCaughtKind::Com, false, kCode,
         IDS_OUTLOOK_COM_ERROR, "It broke"},
        {"a standard exception", [] { throw std::runtime_error("gone wrong"); }, kdCaughtKind::Other, false, kCode,
         IDS_UNEXPECTED_EXCEPTION_OCCURRED, "gone wrong"},
        {"anything else", [] { throw 42; }, kdCaughtKind::Other, false, kCode, IDS_UNEXPECTED_EXCEPTION_OCCURRED, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kdCaught caught;
        Catch(c.thrower, [&] { caught = kdClassifyCaught(); });
        EXPECT_EQ(caught.kind, c.kind);
        EXPECT_EQ(caught.memory, c.memory);

        CkdError errors;
        // Puts in an entry with one context, so that the order of entries and any stray context on
        // it can be checked.
        errors.Add(0x11, "earlier", "", kdStatusError, "Outer", 2);
        DWORD rc = 0;
        // Throws a second time, since the first exception was gone once its catch block ended.
        Catch(c.thrower, [&] {
            rc = kdAddCaughtException(errors, kCode, IDS_UNEXPECTED_EXCEPTION_OCCURRED, "Here", 9,
                                      IDS_OUTLOOK_COM_ERROR);
        });
        // The result is the code passed in, even when a raised error with its own code becomes the
        // head.
        EXPECT_EQ(rc, kCode);
        ASSERT_EQ(errors.GetCount(), 2);
        // A raised error's entries go in front; a new entry goes after the earlier one.
        const bool merged = c.kind == kdCaughtKind::Error;
        // With a raised 0x55 the codes run 0x55, 0x11 and the head is at 0; a new entry gives
        // 0x11, 0x1022 and the head is at 1.
        const CkdErrorEntry* head = errors.GetData()->GetEntry(merged ? 0 : 1);
        const CkdErrorEntry* earlier = errors.GetData()->GetEntry(merged ? 1 : 0);
        EXPECT_EQ(head->m_dwCode, c.headCode);
        if (c.messageId) {
            EXPECT_EQ(head->m_strMessage, LoadMessage(c.messageId));
        }
        // Lower case on both sides makes the search ignore case; an empty part puts no demand on
        // the detail.
        CString detail = head->m_strDetail;
        detail.MakeLower();
        CString part(c.detailPart);
        part.MakeLower();
        EXPECT_NE(detail.Find(part), -1) << head->m_strDetail;
        // The classifier's place goes on the new or merged entry, never on the earlier one.
        EXPECT_EQ(head->GetContext(head->GetContextCount() - 1)->m_strModule, "Here");
        EXPECT_EQ(earlier->GetContextCount(), 1);
        EXPECT_EQ(earlier->m_dwCode, 0x11u);
    }
}

// The CkdError that kdRaiseCaughtException throws for what thrower throws.
CkdError RaisedFor(const std::function<void()>& thrower) {
    // Stays empty if no CkdError is thrown on, so callers assert a count of one before they read
    // an entry.
    CkdError raised;
    Catch(thrower, [&] {
        try {
            kdRaiseCaughtException(0xA000627Du, "wrapped", "Here", 3);
        } catch (const CkdError& e) {
            // Copied out, because e refers to an exception object that ends with this catch block.
            raised = e;
        }
    });
    return raised;
}

TEST(CaughtException, RaisingPassesACkdErrorOnAndWrapsAnythingElse) {
    // An exception that is already a CkdError keeps its single entry, and the code and text meant
    // for wrapping are not used.
    CkdError passed = RaisedFor([] { throw Raised(0x55, "raised"); });
    ASSERT_EQ(passed.GetCount(), 1);
    EXPECT_EQ(passed.GetData()->GetEntry(0)->m_dwCode, 0x55u);

    CkdError wrapped = RaisedFor([] { AfxThrowOleException(E_NOINTERFACE); });
    ASSERT_EQ(wrapped.GetCount(), 1);
    EXPECT_EQ(wrapped.GetData()->GetEntry(0)->m_dwCode, 0xA000627Du);
    EXPECT_EQ(wrapped.GetData()->GetEntry(0)->m_strMessage, "wrapped");
}

TEST(CaughtException, AddingAfterKeepsARaisedErrorInFront) {
    // Starts empty, so both entries come from the one call: the raised 0x55 first, then the new
    // 0xA00062E0.
    CkdError errors;
    Catch([] { throw Raised(0x55, "raised"); },
          [&] { kdAddCaughtExceptionAfter(errors, 0xA00062E0u, "after", "Here", 4); });
    ASSERT_EQ(errors.GetCount(), 2);
    EXPECT_EQ(errors.GetData()->GetEntry(0)->m_dwCode, 0x55u);
    EXPECT_EQ(errors.GetData()->GetEntry(1)->m_dwCode, 0xA00062E0u);
    EXPECT_EQ(errors.GetData()->GetEntry(1)->m_strDetail, "");

    CkdError com;
    // A COM error brings no entries to merge, so one new entry is made and its detail carries the
    // exception's text.
    Catch([] { throw _com_error(E_FAIL, "Outlook", "It broke"); },
          [&] { kdAddCaughtExceptionAfter(com, 0xA00062E0u, "after", "Here", 4); });
    ASSERT_EQ(com.GetCount(), 1);
    EXPECT_NE(com.GetData()->GetEntry(0)->m_strDetail.Find("It broke"), -1);
}

}  // namespace
