/*
 * Pins down CkdError as a value: an empty one means success, and a filled one holds entries with a
 * status, code, message, detail and contexts that can be rendered as text. Copies share one body,
 * seen here by comparing GetData pointers, until one of them changes. Add appends at the back,
 * whereas merging with += puts the other error's entries in front. Tests that look up messages by
 * number call UseMessages first.
 */
#include <gtest/gtest.h>

#include "framework/error/CkdError.h"
#include "platform/com/comerror.h"
#include "platform/mfc/CException.h"
#include "unit/framework/TestStrings.h"

namespace {

// Gives a text to 3375 and 3412 only, so a lookup of 25236 ends in the not-found message that a
// test below expects.
void UseMessages() {
    testing_strings::UseStrings("framework-errors", {
                                                        {3375, "An unexpected exception occurred."},
                                                        {3412, "Sync cancelled by user."},
                                                    });
}

TEST(CkdError, EmptyErrorIsSuccessAndAllocatesNothing) {
    CkdError e;
    EXPECT_EQ(e.GetStatus(), 0);
    EXPECT_EQ(e.GetCount(), 0);
    EXPECT_TRUE(e.GetText(TRUE).IsEmpty());
    // With no entry to attach it to, the context is dropped and no body is made for it.
    e.AddContext("BaseConduit", 10);
    EXPECT_EQ(e.GetData(), nullptr);
    CkdError copy(e);
    EXPECT_EQ(copy.GetData(), nullptr);
}

TEST(CkdError, TextLayout) {
    UseMessages();
    CkdError cancelled;
    cancelled.Add(0x1024, 3412u, CString(), -3, "AbConduit", 120);
    cancelled.AddContext("BaseConduit", 42);

    CkdError odd;
    // Status 9 has no name, so the rendered line begins with the colon. AppendDetail then joins
    // its text with a bare newline, unlike the carriage return and newline between the other
    // parts.
    odd.Add(0xA0000D2F, "msg", "line one", 9, "kdBaseTable", 7);
    odd.AppendDetail("line two");

    CkdError warning;
    warning.AddStatus(2);

    CkdError two;
    two.Add(0x1012, "first", "", -1, "M", 1);
    // The empty message is left out of the text instead of leaving a blank line.
    two.Add(0x1013, "", "second detail", 1, "N", 2);

    struct Case {
        const CkdError& error;
        BOOL withContext;
        const char* want;
    } cases[] = {
        {cancelled, FALSE, "Error: 0x00001024\r\n\tSync cancelled by user."},
        {cancelled, TRUE, "Error: 0x00001024\r\n\tSync cancelled by user.\r\n\t\tAbConduit: 120\r\n\t\tBaseConduit: 42"},
        {odd, FALSE, ": 0xa0000d2f\r\n\tmsg\r\n\tline one\nline two"},
        {warning, FALSE, "Warning: 0x00000000"},
        {warning, TRUE, "Warning: 0x00000000\r\n\t\t: 0"},
        {two, FALSE, "Error: 0x00001012\r\n\tfirst\r\n\r\nWarning: 0x00001013\r\n\tsecond detail"},
    };
    for (const auto& c : cases) EXPECT_STREQ(c.error.GetText(c.withContext), c.want);
    EXPECT_EQ(cancelled.GetStatus(), -3);
    EXPECT_EQ(warning.GetStatus(), 2);
}

TEST(CkdError, StatusNames) {
    // The cases sit on the edges: -4 and -1 are errors, 1 and 7 are warnings, and -5 and 8 just
    // outside have no name.
    struct Case {
        LONG status;
        const char* want;
    } cases[] = {{-5, ""}, {-4, "Error"}, {-1, "Error"}, {0, "No Error"},
                 {1, "Warning"}, {7, "Warning"}, {8, ""}, {9, ""}};
    for (const auto& c : cases) EXPECT_STREQ(CkdErrorEntry::StatusName(c.status), c.want) << c.status;
}

TEST(CkdError, CopiesShareUntilOneChanges) {
    CkdError a;
    a.Add(1, "one", "", -1, "A", 1);
    CkdError b(a);
    EXPECT_EQ(a.GetData(), b.GetData());
    // The change has to split the shared body first, or a would gain the second entry too.
    b.Add(2, "two", "", -1, "B", 2);
    EXPECT_EQ(a.GetCount(), 1);
    EXPECT_EQ(b.GetCount(), 2);
    EXPECT_NE(a.GetData(), b.GetData());

    // A context added through one copy is not seen by the other.
    CkdError c(a);
    // The split must reach down to the contexts: if both bodies held the same entry, a would show
    // two contexts as well.
    c.AddContext("C", 3);
    EXPECT_EQ(a.GetData()->GetEntry(0)->GetContextCount(), 1);
    EXPECT_EQ(c.GetData()->GetEntry(0)->GetContextCount(), 2);
    EXPECT_STREQ(c.GetData()->GetEntry(0)->GetContext(1)->m_strModule, "C");

    // The last holder keeps the body after the others let go.
    {
        // Holds the body while a lets go and hands it back before its own end, so the text check
        // after the block shows that the body outlives d.
        CkdError d(a);
        a.Clear();
        EXPECT_EQ(a.GetCount(), 0);
        EXPECT_EQ(d.GetCount(), 1);
        a = d;
    }
    EXPECT_STREQ(a.GetText(FALSE), "Error: 0x00000001\r\n\tone");
}

TEST(CkdError, MergePutsTheOtherEntriesFirst) {
    CkdError a, b;
    a.Add(0x10, "warn", "", 1, "A", 1);
    b.Add(0x20, "err", "", -1, "B", 2);
    b.Add(0x21, "err2", "", -1, "B", 3);
    // The entries of b keep their own order in front, giving 0x20, 0x21, 0x10.
    a += b;
    EXPECT_EQ(a.GetStatus(), -1);
    ASSERT_EQ(a.GetCount(), 3);
    EXPECT_EQ(a.GetData()->GetEntry(0)->m_dwCode, 0x20u);
    EXPECT_EQ(a.GetData()->GetEntry(1)->m_dwCode, 0x21u);
    EXPECT_EQ(a.GetData()->GetEntry(2)->m_dwCode, 0x10u);
    EXPECT_EQ(b.GetCount(), 2);

    // Merging into an empty error shares; a later change unshares.
    CkdError empty;
    empty += b;
    EXPECT_EQ(empty.GetData(), b.GetData());
    empty.Add(0x30, "", "", -1, "E", 4);
    EXPECT_EQ(b.GetCount(), 2);
    EXPECT_EQ(empty.GetCount(), 3);

    // Merging nothing changes nothing; merging a shared copy of oneself doubles.
    a += CkdError();
    a += static_cast<const CkdError*>(nullptr);
    EXPECT_EQ(a.GetCount(), 3);
    CkdError self(b);
    // Source and target share a body here, so the merge must not change what it reads from: b goes
    // from two entries to four and self keeps two.
    b += self;
    EXPECT_EQ(b.GetCount(), 4);
    EXPECT_EQ(self.GetCount(), 2);
    // Source and target are one object, and a loop up to the growing count would not end; four
    // entries become eight.
    b += b;
    EXPECT_EQ(b.GetCount(), 8);
}

TEST(CkdError, Assignments) {
    CkdError a, b;
    a.Add(1, "a", "", -1, "A", 1);
    // Must not let go of the only body before taking it again.
    a = a;
    EXPECT_EQ(a.GetCount(), 1);
    // A null pointer is ignored and the entry stays, whereas assigning an empty CkdError, as done
    // to b below, clears the target.
    a = static_cast<const CkdError*>(nullptr);
    EXPECT_EQ(a.GetCount(), 1);
    b = &a;
    EXPECT_EQ(b.GetData(), a.GetData());
    b = CkdError();
    EXPECT_EQ(b.GetCount(), 0);
    EXPECT_EQ(a.GetCount(), 1);

    CkdError s;
    // The cast picks the assignment from a status, which leaves one entry with code 0.
    s = static_cast<LONG>(kdStatusNotFound);
    EXPECT_EQ(s.GetStatus(), 2);
    EXPECT_EQ(s.GetData()->GetEntry(0)->m_dwCode, 0u);
}

TEST(CkdError, MessagesFromIdsAndExceptions) {
    UseMessages();
    CkdError e;
    CException* ex = new CMemoryException();
    // The four calls differ in form: an exception as detail by pointer and by reference, an
    // exception as message, and numbers for both texts.
    e.Add(kdResultFrameworkException, 3375u, ex, -1, "kdBaseRecord", 5);
    CInvalidArgException arg;
    e.Add(0x1022, "text", arg, -1, "AbLink", 6);
    e.Add(0x1022, ex, "after", -1, "AbLink", 7);
    e.Add(KD_ERROR_CODE(25236), 25236u, 3412u, -1, "GRecord", 8);
    // Deleted before the checks, so the entries must hold their own copies of its text.
    ex->Delete();
    const CkdErrorData* d = e.GetData();
    ASSERT_EQ(d->GetCount(), 4);
    EXPECT_EQ(d->GetEntry(0)->m_dwCode, 0xA0000D2Fu);
    EXPECT_STREQ(d->GetEntry(0)->m_strMessage, "An unexpected exception occurred.");
    EXPECT_STREQ(d->GetEntry(0)->m_strDetail, "Out of memory.");
    EXPECT_STREQ(d->GetEntry(1)->m_strDetail, "Encountered an improper argument.");
    EXPECT_STREQ(d->GetEntry(2)->m_strMessage, "Out of memory.");
    // 25236 is 0x6294, and KD_ERROR_CODE puts 0xA0000000 on top of it.
    EXPECT_EQ(d->GetEntry(3)->m_dwCode, 0xA0006294u);
    EXPECT_STREQ(d->GetEntry(3)->m_strMessage, "ERROR: Resource 25236, Language 1033, not found.");
    EXPECT_STREQ(d->GetEntry(3)->m_strDetail, "Sync cancelled by user.");
    EXPECT_STREQ(CkdError::ExceptionText(nullptr), "");
}

TEST(CkdError, ComErrorText) {
    // Codes in the second case's range count from 0x80040200, so 0x80040203 reads as error #3. A
    // code without a known meaning falls back to its hex form, and an absent source or description
    // still keeps its line.
    struct Case {
        _com_error error;
        const char* want;
    } cases[] = {
        {_com_error(E_FAIL, "Outlook", "It broke"),
         "COM Error:\n\tCode = 80004005\n\tCode meaning = Unspecified error\n\tSource = Outlook\n\tDescription = It broke"},
        {_com_error(static_cast<HRESULT>(0x80040203u)),
         "COM Error:\n\tCode = 80040203\n\tCode meaning = IDispatch error #3\n\tSource = \n\tDescription = "},
        {_com_error(static_cast<HRESULT>(0x8123ABCDu)),
         "COM Error:\n\tCode = 8123abcd\n\tCode meaning = Unknown error 0x8123ABCD\n\tSource = \n\tDescription = "},
    };
    for (const auto& c : cases) EXPECT_STREQ(CkdError::ComErrorText(c.error), c.want);

    UseMessages();
    CkdError e;
    e.Add(0x1013, 3375u, _com_error(E_FAIL), -1, "AbConvert", 9);
    EXPECT_STREQ(e.GetData()->GetEntry(0)->m_strMessage, "An unexpected exception occurred.");
    EXPECT_STREQ(e.GetData()->GetEntry(0)->m_strDetail, CkdError::ComErrorText(_com_error(E_FAIL)));
}

}  // namespace
