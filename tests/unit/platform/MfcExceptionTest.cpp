/*
 * Checks exception objects from both ends: the text and codes each one yields, and what the
 * throwing helpers put into them. MFC throws pointers to heap objects, so whoever catches or
 * creates one has to end its life with Delete, while objects on the stack are simply left to go
 * out of scope. Type checks with IsKindOf come before the casts that read class-specific fields.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/mfc/CException.h"

namespace {

// Fills the buffer with a non-zero byte first, so a missing terminator would show up as stray
// characters in the comparison instead of passing by luck.
std::string Message(CException* e, UINT size = 256) {
    std::string buf(size, '\x7F');
    e->GetErrorMessage(buf.data(), size);
    return std::string(buf.c_str());
}

// Covers the fallbacks too: without a file name the text says "an unnamed file", and cause 99,
// which has no text of its own, gives the unknown-error message. A dispatch exception returns its
// description unchanged.
TEST(MfcException, MessagesNameTheFile) {
    struct Case {
        CException* e;
        const char* want;
    } cases[] = {
        {new CFileException(CFileException::fileNotFound, 2, "C:/x/QLRels.dat"), "C:/x/QLRels.dat was not found."},
        {new CFileException(CFileException::badPath, 3, "a/b.dat"), "a/b.dat contains an incorrect path."},
        {new CFileException(CFileException::sharingViolation, 32, "f"), "A sharing violation occurred while accessing f."},
        {new CFileException(CFileException::diskFull, 112), "Disk full while accessing an unnamed file."},
        {new CFileException(99, -1, "f"), "An unknown error occurred while accessing f."},
        {new CArchiveException(CArchiveException::endOfFile, "QLCats.dat"),
         "An unexpected end of file was reached while reading QLCats.dat."},
        {new CArchiveException(CArchiveException::badSchema, "t.dat"), "t.dat contains an incorrect schema."},
        {new COleDispatchException("Outlook said no", 0, 1), "Outlook said no"},
        {new CMemoryException, "Out of memory."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Message(c.e), c.want);
        c.e->Delete();
    }
    CFileException cut(CFileException::fileNotFound, 2, "name");
    EXPECT_EQ(Message(&cut, 5), "name");  // at most size - 1 characters

    // A file name is inserted as text, never as a format.
    CFileException odd(CFileException::accessDenied, 5, "%1%s%d");
    EXPECT_EQ(Message(&odd), "Access to %1%s%d was denied.");
}

// Code 0 means no error, and a code without a mapping, such as 1234, falls back to
// genericException.
TEST(MfcException, CausesOfWin32Errors) {
    struct Case {
        LONG osError;
        int cause;
    } cases[] = {
        {0, CFileException::none},           {2, CFileException::fileNotFound},
        {3, CFileException::badPath},        {4, CFileException::tooManyOpenFiles},
        {5, CFileException::accessDenied},   {6, CFileException::invalidFile},
        {32, CFileException::sharingViolation}, {33, CFileException::lockViolation},
        {38, CFileException::endOfFile},     {112, CFileException::diskFull},
        {131, CFileException::badSeek},      {1234, CFileException::genericException},
    };
    for (const auto& c : cases) EXPECT_EQ(CFileException::OsErrorToException(c.osError), c.cause) << c.osError;
}

TEST(MfcException, ThrowHelpersAndStatusCodes) {
    // Hands the caught pointer to the caller, who must Delete it. The object outlives the catch
    // block because only its pointer was thrown. If nothing is thrown the result is null, and the
    // ASSERT after each call stops the test before it is used.
    auto caught = [](const std::function<void()>& f) -> CException* {
        try {
            f();
        } catch (CException* e) {
            return e;
        }
        return nullptr;
    };
    CException* e = caught([] { AfxThrowFileException(CFileException::badSeek, 131, "f"); });
    ASSERT_TRUE(e && e->IsKindOf(RUNTIME_CLASS(CFileException)));
    EXPECT_EQ(static_cast<CFileException*>(e)->m_lOsError, 131);
    e->Delete();

    e = caught([] { AfxThrowArchiveException(CArchiveException::badClass, "a"); });
    ASSERT_TRUE(e && e->IsKindOf(RUNTIME_CLASS(CArchiveException)));
    EXPECT_EQ(static_cast<CArchiveException*>(e)->m_cause, CArchiveException::badClass);
    e->Delete();

    e = caught([] { AfxThrowOleException(E_ACCESSDENIED); });
    ASSERT_TRUE(e && e->IsKindOf(RUNTIME_CLASS(COleException)));
    // Process turns an exception into a status code: an OLE exception gives back its own, running
    // out of memory gives E_OUTOFMEMORY, and the dispatch exception below gives E_FAIL, not its
    // m_wCode.
    EXPECT_EQ(COleException::Process(e), E_ACCESSDENIED);
    EXPECT_FALSE(Message(e).empty());
    e->Delete();

    e = caught([] { AfxThrowOleDispatchException(7, "bad call", 42); });
    ASSERT_TRUE(e && e->IsKindOf(RUNTIME_CLASS(COleDispatchException)));
    auto* d = static_cast<COleDispatchException*>(e);
    EXPECT_EQ(d->m_wCode, 7);
    EXPECT_EQ(d->m_dwHelpContext, 42u);
    EXPECT_EQ(COleException::Process(e), E_FAIL);
    e->Delete();

    CMemoryException memory;
    EXPECT_EQ(COleException::Process(&memory), E_OUTOFMEMORY);
    // A code with no known text still has to produce a readable message.
    COleException unknown(static_cast<SCODE>(0x8FFF1234));
    EXPECT_EQ(Message(&unknown), "No error message is available.");
}

}  // namespace
