#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "state/TextIndex.h"

namespace {

struct Named {
    CString name;
};

using Index = TextIndex<Named, &Named::name>;

// Many texts of one long prefix, so that probe runs are long; removals in the middle of runs
// must leave every other text findable.
TEST(TextIndex, FindsEveryTextThroughAddsSetsAndRemovals) {
    std::vector<std::unique_ptr<Named>> all;
    Index index;
    for (int i = 0; i < 3000; ++i) {
        auto n = std::make_unique<Named>();
        n->name.Format("00000000000000000000000000000000%06X", i);
        index.Add(n.get(), Index::HashOf(n->name));
        all.push_back(std::move(n));
    }
    for (int i = 0; i < 3000; i += 3) EXPECT_TRUE(index.Remove(all[static_cast<size_t>(i)]->name));
    EXPECT_FALSE(index.Remove(all[0]->name));
    Named other{all[1]->name};
    index.Set(&other);  // takes the text over
    EXPECT_EQ(index.GetCount(), 2000u);
    for (int i = 0; i < 3000; ++i) {
        const Named* expected = i % 3 == 0 ? nullptr : i == 1 ? &other : all[static_cast<size_t>(i)].get();
        ASSERT_EQ(index.Find(all[static_cast<size_t>(i)]->name), expected) << i;
    }
    // Texts compare up to their first NUL, as the text maps' keys do.
    EXPECT_EQ(index.Find(CString(all[2]->name + CString('\0') + "tail", all[2]->name.GetLength() + 5)), all[2].get());
    size_t walked = 0;
    index.ForEach([&](const Named*) { ++walked; });
    EXPECT_EQ(walked, 2000u);
    index.Clear();
    EXPECT_EQ(index.Find(all[2]->name), nullptr);
}

}  // namespace
