#include <gtest/gtest.h>

#include "framework/message/LoadMessage.h"
#include "resources/ConduitResources.h"
#include "unit/framework/TestStrings.h"

namespace {

// Must run before a test builds its case table, since the LoadMessage calls in that table are made
// while it is being initialised.
void UseMessages() {
    testing_strings::UseStrings("framework-messages",
                                {
                                    {3366, "Communication Failure (%lx,%lx): %s"},
                                    {3367, "%1!s! Address Street and %2!d!"},
                                    {3368, "%1!s! then %3!s!"},
                                    {3369, "%s and %s"},
                                    {3371, ""},  // an empty entry in an existing block
                                    {3412, "Sync cancelled by user."},
                                });
}

TEST(LoadMessage, ReadsTheLibrarysOwnTable) {
    // Selects the library's real table in place of the test strings used elsewhere.
    AfxSetResourceHandle(kdResourceModule());
    EXPECT_STREQ(LoadMessage(3412), "Sync cancelled by user.");
    EXPECT_STREQ(LoadMessage(3366, 0x4003, 0x80004005u, "x"), "Communication Failure (4003,80004005): x");
    EXPECT_STREQ(LoadMessage(25236), "ERROR: Resource 25236, Language 1033, not found.");
}

// Three ways to be missing give the same text: 25236 has no block at all, 3370 is absent from a
// block that exists (string blocks hold 16 ids, here 3360 to 3375), and 3371 is present but empty.
TEST(LoadMessage, MissingIdOrLanguageGivesTheNotFoundText) {
    UseMessages();
    struct Case {
        CString got;
        const char* want;
    } cases[] = {
        {LoadMessage(25236), "ERROR: Resource 25236, Language 1033, not found."},
        {LoadMessage(25236, 1, "x"), "ERROR: Resource 25236, Language 1033, not found."},
        {LoadMessage(3371), "ERROR: Resource 3371, Language 1033, not found."},
        {LoadMessage(3370), "ERROR: Resource 3370, Language 1033, not found."},
        // The language must match exactly: no fallback to another one.
        {LoadMessage(LANGID(1031), 3412), "ERROR: Resource 3412, Language 1031, not found."},
        {LoadMessage(LANGID(1033), 3412), "Sync cancelled by user."},
    };
    for (const auto& c : cases) EXPECT_STREQ(c.got, c.want);

    CString out("stale");
    // A failed load also empties the output, so no earlier text survives in it.
    EXPECT_FALSE(LoadStringLang(out, 3371, 1033));
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_TRUE(LoadStringLang(out, 3412, 1033));
    EXPECT_STREQ(out, "Sync cancelled by user.");
}

TEST(LoadMessage, FormatsPrintfAndPositionalInserts) {
    UseMessages();
    const UINT count = 7;  // an id and one number is a message with one insert
    // With no arguments a message is returned with its placeholders untouched, as 3366 shows, and
    // arguments the text has no place for are ignored, as with 3412.
    struct Case {
        CString got;
        const char* want;
    } cases[] = {
        {LoadMessage(3366, 0x4003, 0x80004005u, CString("lost")), "Communication Failure (4003,80004005): lost"},
        {LoadMessage(3366), "Communication Failure (%lx,%lx): %s"},
        {LoadMessage(3367, "Home", 2), "Home Address Street and 2"},
        {LoadMessage(LANGID(1033), 3367, "Work", 3), "Work Address Street and 3"},
        {LoadMessage(3369, "a", "b"), "a and b"},
        {LoadMessage(3412, count), "Sync cancelled by user."},
        {FormatText("%1!s!-%2!s!", "x", "y"), "x-y"},
        // Only "%1!" selects the positional formatter: this goes printf-style and fails.
        {FormatText("%2!d! only", 1, 2), "<<ERROR: Failure while formatting message parameters.>>"},
        {FormatText("100%% of %d", 5), "100% of 5"},
    };
    for (const auto& c : cases) EXPECT_STREQ(c.got, c.want);
}

TEST(LoadMessage, FormattingFailuresGiveTheFallbackTexts) {
    UseMessages();
    // The two formatters fail with different texts. For a positional failure LoadMessage also
    // names the id and language, which FormatText cannot know; a printf-style failure reads the
    // same from both.
    struct Case {
        CString got;
        const char* want;
    } cases[] = {
        // Rejected by the system formatter (insert 3 of two arguments).
        {FormatText("%1!s! then %3!s!", "a", "b"), "<<ERROR: Unable to format message parameters.>>"},
        {LoadMessage(3368, "a", "b"), "<<ERROR: Unable to format message parameters for ResId=3368, LangId=1033.>>"},
        {FormatTextV("%1!s! %2!s!", nullptr, 1033, 0), "%1!s! %2!s!"},
        // printf-style with too few arguments raises inside the formatter.
        {LoadMessage(3369, "only one"), "<<ERROR: Failure while formatting message parameters.>>"},
        {FormatText("%d", "text"), "<<ERROR: Failure while formatting message parameters.>>"},
    };
    for (const auto& c : cases) EXPECT_STREQ(c.got, c.want);
}

TEST(LoadMessage, TryFormatTextReportsSuccess) {
    CString out("stale");
    // A null argument list means no formatting at all, so even the doubled percent sign stays as
    // written.
    EXPECT_TRUE(TryFormatTextV(out, "%d%%", nullptr));
    EXPECT_STREQ(out, "%d%%");
    EXPECT_TRUE(TryFormatText(out, "%d-%s", 4, "x"));
    EXPECT_STREQ(out, "4-x");
    EXPECT_FALSE(TryFormatText(out, "%s %s", "x"));
    // Failure is reported as false for both styles: printf-style above, positional here.
    EXPECT_FALSE(TryFormatText(out, "%1!s! %2!s!", "x"));
}

TEST(LoadMessage, TruncatedBlockIsNotReadPastItsEnd) {
    // Entry 0 claims 40 characters but the block ends after 3 of them.
    static const BYTE block[] = {40, 0, 'a', 0, 'b', 0, 'c', 0};
    // Type 6 is a string table and block 1 holds ids 0 to 15. Each entry is a 16-bit character
    // count followed by that many UTF-16 units.
    const RESOURCE_ENTRY entry{6, 1, 1033, block, sizeof block};
    AfxSetResourceHandle(RegisterModuleResources("framework-truncated", &entry, 1));
    CString out;
    EXPECT_FALSE(LoadStringLang(out, 0, 1033));
    // Reaching entry 5 means stepping over entry 0, whose claimed 40 characters already lead past
    // the end, so this lookup must fail too.
    EXPECT_FALSE(LoadStringLang(out, 5, 1033));
    EXPECT_STREQ(LoadMessage(0), "ERROR: Resource 0, Language 1033, not found.");
}

}  // namespace
