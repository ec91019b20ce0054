/*
 * Checks three building blocks of the simulated Outlook: a sorted flat map, the keys that name
 * properties, and values that can hold several entries. The map runs beside a std::map that is
 * given the same operations, and the two are compared after every step. The keys are compared
 * pairwise in a list of known order, then turned into text and parsed back. Each test builds its
 * own objects, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/sim/Outlook.h"

namespace {

using sim::PropKey;

TEST(SimPropMap, FollowsAnOrderedMapThroughInsertsAndErasures) {
    // The same random operations on a std::map and on the flat map leave the same pairs in
    // the same order.
    std::mt19937 rng(7);
    std::map<int, std::string> model;
    sim::FlatMap<int, std::string> flat;
    // With 4000 steps on just 64 keys, most operations meet a key that has been used before, so
    // overwrites, refused inserts and erasures of present keys all come up often.
    for (int step = 0; step < 4000; ++step) {
        const int key = static_cast<int>(rng() % 64);
        const std::string text = "v" + std::to_string(step);
        switch (rng() % 7) {
        case 0:
        case 1:
            model[key] = text;
            flat[key] = text;
            break;
        case 2: {
            // emplace leaves an existing value alone, so the entry returned must hold the model's
            // value whether or not the insert took place.
            const bool inModel = model.emplace(key, text).second;
            const auto [it, inFlat] = flat.emplace(key, text);
            ASSERT_EQ(inModel, inFlat) << step;
            ASSERT_EQ(it->first, key);
            ASSERT_EQ(it->second, model.at(key));
            break;
        }
        case 3:
            ASSERT_EQ(model.erase(key), flat.erase(key)) << step;
            break;
        case 4: {
            auto it = flat.find(key);
            ASSERT_EQ(it != flat.end(), model.count(key) == 1) << step;
            if (it != flat.end()) {
                auto next = flat.erase(it);
                model.erase(key);
                // The key is already gone from the model, so upper_bound gives the successor that
                // flat.erase(it) must return, or the end if the largest key was erased.
                auto after = model.upper_bound(key);
                ASSERT_EQ(next == flat.end(), after == model.end()) << step;
                if (next != flat.end()) {
                    ASSERT_EQ(next->first, after->first) << step;
                }
            }
            break;
        }
        case 5: {  // a batch, with repeated keys among themselves and with the map's
            std::vector<std::pair<int, std::string>> batch;
            // The suffix counts down, so a draw of 3 gives "/3", "/2", "/1". If all three share a
            // key, the model ends with "/1", and assign_all must likewise let the last pair win. A
            // draw of 0 passes an empty batch.
            for (unsigned i = rng() % 6; i > 0; --i) {
                const int k = static_cast<int>(rng() % 64);
                const std::string v = text + "/" + std::to_string(i);
                model[k] = v;
                batch.emplace_back(k, v);
            }
            flat.assign_all(std::move(batch));
            break;
        }
        default: {
            model.insert_or_assign(key, text);
            flat.insert_or_assign(key, text);
            break;
        }
        }
        ASSERT_EQ(flat.size(), model.size()) << step;
        // The form of std::equal with both ends also fails on a difference in length, and walking
        // in step checks the order as well as the contents.
        ASSERT_TRUE(std::equal(flat.begin(), flat.end(), model.begin(), model.end(),
                               [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; }))
            << step;
    }
    const auto copy = flat;
    EXPECT_TRUE(copy == flat);
    flat.clear();
    EXPECT_TRUE(flat.empty());
    EXPECT_EQ(flat.find(1), flat.end());
}

TEST(SimPropMap, KeysOrderNamedBeforeTaggedAndCompareByWhatTheyName) {
    const sim::Guid other = *sim::Guid::parse("{00000000-0000-0000-0000-000000000001}");
    // Each key sorts before the next.
    const std::vector<PropKey> ordered = {
        PropKey(),  // {GUID_NULL, 0}
        PropKey::Named(sim::Guid{}, 5),
        PropKey::Named(sim::Guid{}, "a"),
        PropKey::Named(other, 0x8000),
        PropKey::Named(other, 0x8001),
        PropKey::Named(other, ""),
        PropKey::Named(other, "Keywords"),
        PropKey::Named(other, "keywords"),
        PropKey::Tag(0x0001),
        PropKey::Tag(0x3001),
    };
    // Running both indexes over the whole list tests each pair both ways and each key against
    // itself, where < must be false and == true.
    for (size_t i = 0; i < ordered.size(); ++i)
        for (size_t j = 0; j < ordered.size(); ++j) {
            SCOPED_TRACE(ordered[i].text() + " vs " + ordered[j].text());
            EXPECT_EQ(ordered[i] < ordered[j], i < j);
            EXPECT_EQ(ordered[i] == ordered[j], i == j);
        }
    EXPECT_EQ(PropKey::Named(sim::Guid{}, 0), PropKey()) << "the empty key names {GUID_NULL, 0}";
    EXPECT_EQ(PropKey::Named(other, "Keywords"), PropKey::Named(other, std::string("Key") + "words"));
    for (const PropKey& k : ordered) {
        SCOPED_TRACE(k.text());
        if (k.named() && k.isString() && k.name().empty()) continue;  // "{guid}:" does not parse
        // Tag(9) is not in the list, so a text that fails to parse shows up as a mismatch.
        EXPECT_EQ(PropKey::parse(k.text()).value_or(PropKey::Tag(9)), k);
    }
    const PropKey named = PropKey::Named(other, "Keywords");
    EXPECT_EQ(named.set(), other);
    EXPECT_TRUE(named.isString());
    EXPECT_EQ(named.name(), "Keywords");
    EXPECT_EQ(PropKey::Named(other, 0x8082).lid(), 0x8082);
    EXPECT_FALSE(PropKey::Tag(0x3001).named());
}

TEST(SimPropMap, MultipleValuesAreKeptAndComparedAsVectors) {
    sim::Value a = sim::Value::MvStr({"Business", "VIP"});
    sim::Value b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(b.mvs.vec(), (std::vector<std::string>{"Business", "VIP"}));
    b.mvs.push_back("Golf");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.mvs.size(), 2u) << "a copy has its own values";
    b.mvs = std::vector<std::string>();
    EXPECT_TRUE(b.mvs.empty());
    a.mvs.clear();
    EXPECT_EQ(a, b) << "no values and cleared values are the same";
    sim::Value none;
    // Both loops must run zero times on a value that was never given entries.
    size_t seen = 0;
    for (const auto& v : none.mvi) seen += static_cast<size_t>(v);
    for (auto& v : none.mvb) seen += v.size();
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(none, sim::Value()) << "reading does not change an empty value";
}

}  // namespace
