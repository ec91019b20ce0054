/*
 * Checks that replacing or removing text and single characters in a CkdString changes it in place
 * and returns the number of matches. The character calls run in sequence on one string, so each
 * works on what the one before left.
 */
#include <gtest/gtest.h>

#include "framework/variant/CkdString.h"

namespace {

TEST(CkdString, ReplaceText) {
    struct Case {
        const char* text;
        const char* oldText;
        const char* newText;
        int count;
        const char* want;
    } cases[] = {
        {"aaa", "aa", "b", 1, "ba"},  // matches do not overlap
        {"a-b-c", "-", "--", 2, "a--b--c"},
        {"a-b-c", "-", nullptr, 2, "abc"},
        {"abc", "", "x", 0, "abc"},
        {"abc", nullptr, "x", 0, "abc"},
        {"abc", "zz", "x", 0, "abc"},
        {"xyxy", "xy", "longer", 2, "longerlonger"},
    };
    for (const auto& c : cases) {
        CkdString s{CString(c.text)};
        EXPECT_EQ(s.Replace(c.oldText, c.newText), c.count) << c.text;
        EXPECT_STREQ(s, c.want);
    }

    // Occurrences after an embedded zero character are found too.
    CkdString z{CString("ab\0ab", 5)};
    EXPECT_EQ(z.Replace("ab", "c"), 2);
    EXPECT_EQ(z.str(), std::string("c\0c", 3));
}

TEST(CkdString, ReplaceAndRemoveCharacters) {
    // The literal is in two pieces because a hex escape takes in every hex digit after it: \xE9a
    // would be read as one value.
    CkdString s{CString("a\xE9" "a\xE9")};
    EXPECT_EQ(s.Replace('\xE9', 'e'), 2);
    EXPECT_STREQ(s, "aeae");
    // Replacing a character by itself counts nothing, though two are present.
    EXPECT_EQ(s.Replace('a', 'a'), 0);
    EXPECT_EQ(s.Remove('a'), 2);
    EXPECT_STREQ(s, "ee");
    EXPECT_EQ(s.Remove('x'), 0);

}

}  // namespace
