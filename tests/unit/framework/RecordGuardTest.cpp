/*
 * Checks that KdGuard runs a body and turns whatever it throws into a returned CkdError. A raised
 * CkdError keeps its own code, while other exceptions get one common code and message, with the
 * details of the exception where there are some. The guard's module name is added as the last
 * context of the entry.
 */
#include <gtest/gtest.h>

#include <functional>

#include "framework/record/kdGuard.h"
#include "platform/com/comerror.h"
#include "platform/mfc/CException.h"
#include "unit/framework/RecordTestSupport.h"
#include "unit/framework/TestStrings.h"

using namespace record_test;

namespace {

TEST(RecordGuard, ExceptionsBecomeErrorEntries) {
    // 3375 is 0x0D2F, the low word of the common code 0xA0000D2F, whose message the loop expects.
    testing_strings::UseStrings("record-guard", {{3375, "An unexpected exception occurred."}});
    struct Case {
        const char* what;
        std::function<CkdError()> body;
        DWORD code;
        const char* detail;  // null: not checked
    } cases[] = {
        {"a raised error", [] () -> CkdError {
             CkdError err;
             err.Add(0xA0006293u, "raised", "", -1, "kdBaseRecord", 1);
             throw err;
         }, 0xA0006293u, nullptr},
        {"an MFC exception", [] () -> CkdError { throw new CMemoryException; }, 0xA0000D2Fu, "Out of memory."},
        {"a COM error", [] () -> CkdError { throw _com_error(E_FAIL, "Outlook", "It broke"); }, 0xA0000D2Fu,
         nullptr},
        {"anything else", [] () -> CkdError { throw 42; }, 0xA0000D2Fu, ""},
        {"no exception", [] { return CkdError(); }, 0u, nullptr},
    };
    for (const Case& c : cases) {
        CkdError err = KdGuard("GIterator", 7, c.body);
        EXPECT_EQ(HeadCode(err), c.code) << c.what;
        // A successful result carries no data, so there is no entry to look at.
        if (!err.GetData()) continue;
        const CkdErrorEntry* entry = err.GetData()->GetEntry(0);
        if (c.code == 0xA0000D2Fu) {
            EXPECT_EQ(entry->m_strMessage, "An unexpected exception occurred.") << c.what;
        }
        if (c.detail) {
            EXPECT_EQ(entry->m_strDetail, c.detail) << c.what;
        }
        // The guard's place is the last context of the entry.
        ASSERT_GT(entry->GetContextCount(), 0);
        EXPECT_EQ(entry->GetContext(entry->GetContextCount() - 1)->m_strModule, "GIterator") << c.what;
    }
    CkdError com = KdGuard("GIterator", 7, [] () -> CkdError { throw _com_error(E_FAIL, "Outlook", "It broke"); });
    // The detail of a COM error may hold more than the description, so the text is searched for,
    // not compared.
    EXPECT_NE(com.GetData()->GetEntry(0)->m_strDetail.Find("It broke"), -1);
}

}  // namespace
