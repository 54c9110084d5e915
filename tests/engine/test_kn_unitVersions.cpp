#include <gtest/gtest.h>

#include "engine/kn_unitVersions.h"

namespace {

using kn::TKNKeepRule;

constexpr int64_t kMin = 60 * 1000LL, kHour = 60 * kMin, kDay = 24 * kHour;
// 2026-12-11 15:46:15.123 UTC
constexpr int64_t kNow = 1797003975123LL;

TEST(Versions, NamesSayTheRunAndTheSideAndNothingElseIsOne)
{
    const std::string name = kn::VersionName("report.txt", kNow, true);
    EXPECT_EQ(name.substr(0, 34), "report.txt~20261211T154615.123Z~R~");
    kn::TKNVersionName parsed;
    ASSERT_TRUE(kn::ParseVersionName(name, parsed));
    EXPECT_EQ(parsed.Leaf, "report.txt");
    EXPECT_EQ(parsed.RunMs, kNow);
    EXPECT_TRUE(parsed.Right);
    // A name of 250 bytes is cut, never inside a UTF-8 sequence, and still fits 255 bytes.
    std::string wide = "a";
    for (int i = 0; i < 125; ++i) wide += "\xC3\xA9";
    for (const std::string& leaf : {std::string("~x~"), std::string(250, 'b'), wide}) {
        const std::string made = kn::VersionName(leaf, 0, false);
        ASSERT_TRUE(kn::ParseVersionName(made, parsed)) << made;
        EXPECT_LE(made.size(), 255u);
        EXPECT_EQ(parsed.Leaf, kn::VersionLeafOf(leaf));
        EXPECT_EQ(parsed.RunMs, 0);
        EXPECT_FALSE(parsed.Right);
    }
    const std::string cut = kn::VersionLeafOf(wide);
    const std::string start = cut.substr(0, cut.size() - 9);
    EXPECT_EQ(wide.substr(0, start.size()), start);
    EXPECT_EQ(start.back(), '\xA9') << "the last sequence is whole";
    EXPECT_NE(kn::VersionLeafOf(wide + "x"), cut) << "the hash tells long names apart";
    std::string changed = name;
    changed[32] = 'L';  // the check no longer holds
    for (const std::string& other : {changed, std::string("report.txt"), name.substr(11), name + "x", std::string()})
        EXPECT_FALSE(kn::ParseVersionName(other, parsed)) << other;
}

TEST(Versions, TimesAreShownAndReadInUtc)
{
    EXPECT_EQ(kn::ShownVersionTime(kNow), "2026-12-11 15:46:15");
    const struct {
        const char* text;
        bool ok;
        int64_t ms;
    } cases[] = {
        {"2026-12-11 15:46:15", true, kNow - 123},
        {"2026-12-11T15:46", true, kNow - 123 - 15000},
        {"2026-12-11", true, kNow - 123 - 15000 - 46 * kMin - 15 * kHour},
        {"2026-13-11", false, 0},
        {"2026-12-11 15", false, 0},
        {"2026-12-11x15:46", false, 0},
        {"yesterday", false, 0},
        {"2026-12-11 15:46:15 junk", false, 0},
    };
    for (const auto& c : cases) {
        int64_t ms = -1;
        EXPECT_EQ(kn::ParseVersionTime(c.text, ms), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(ms, c.ms) << c.text;
        }
    }
}

TEST(Versions, KeepRulesAreReadAndShown)
{
    const struct {
        const char* text;
        bool ok;
        const char* shown;
    } cases[] = {
        {"3", true, "3 versions"},
        {"1", true, "1 version"},
        {"staggered", true, "staggered up to 365 days"},
        {"staggered:90", true, "staggered up to 90 days"},
        {"0", false, ""},
        {"-2", false, ""},
        {"3x", false, ""},
        {"staggered:", false, ""},
        {"staggered:0", false, ""},
        {"all", false, ""},
    };
    for (const auto& c : cases) {
        TKNKeepRule rule;
        std::string error;
        EXPECT_EQ(kn::ParseKeepRule(c.text, rule, error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(kn::KeepRuleText(rule), c.shown) << c.text;
        } else {
            EXPECT_NE(error.find(c.text), std::string::npos) << error;
        }
    }
    TKNKeepRule both;
    both.Count = 2;
    both.Days = 30;
    EXPECT_EQ(kn::KeepRuleText(both), "2 versions, 30 days");
    EXPECT_EQ(kn::KeepRuleText(TKNKeepRule{}), "all");
}

// Ages of one path's versions before `kNow`, and which of them each rule removes.
TEST(Versions, PruningKeepsWhatTheRuleSaysAndAlwaysTheNewest)
{
    TKNKeepRule count2, days7, staggered30, all;
    count2.Count = 2;
    days7.Days = 7;
    staggered30.Staggered = true;
    staggered30.MaxDays = 60;
    TKNKeepRule countAndDays = count2;
    countAndDays.Days = 7;
    const struct {
        const char* what;
        TKNKeepRule rule;
        std::vector<int64_t> ages;
        std::vector<std::size_t> removed;
    } cases[] = {
        {"all stay", all, {kDay, 2 * kDay, 400 * kDay}, {}},
        {"the two newest stay, in any order", count2, {3 * kMin, kMin, 2 * kMin, 9 * kMin}, {0, 3}},
        {"older than 7 days go", days7, {kDay, 8 * kDay, 7 * kDay, 30 * kDay}, {1, 3}},
        {"the newest stays however old", days7, {90 * kDay, 100 * kDay}, {1}},
        {"either rule removes", countAndDays, {kMin, 8 * kDay, 2 * kMin, 3 * kMin}, {1, 3}},
        {"the last hour keeps all", staggered30, {kMin, 2 * kMin, 59 * kMin}, {}},
        // 90 and 100 minutes share an hour step (the newest stays whatever), 3 h and 3.5 h
        // another, whose oldest stays.
        {"one per hour for a day", staggered30, {90 * kMin, 100 * kMin, 180 * kMin, 210 * kMin}, {2}},
        {"one per day, then per week",
         staggered30,
         {kMin, 2 * kDay + kHour, 2 * kDay + 2 * kHour, 40 * kDay, 41 * kDay, 47 * kDay},
         {1, 3}},
        {"past the most days", staggered30, {kMin, 59 * kDay, 61 * kDay}, {2}},
    };
    for (const auto& c : cases) {
        std::vector<int64_t> times;
        for (int64_t age : c.ages) times.push_back(kNow - age);
        EXPECT_EQ(kn::VersionsToPrune(times, kNow, c.rule), c.removed) << c.what;
    }
}

// Retention over simulated months: a version every six hours for 120 days, pruned after each,
// ends with a bounded number per step and never without the newest.
TEST(Versions, StaggeredPruningOverMonthsStaysBounded)
{
    TKNKeepRule rule;
    rule.Staggered = true;
    rule.MaxDays = 90;
    std::vector<int64_t> kept;
    int64_t now = kNow;
    for (int run = 0; run < 4 * 120; ++run, now += 6 * kHour) {
        kept.push_back(now);
        const std::vector<std::size_t> gone = kn::VersionsToPrune(kept, now, rule);
        for (auto it = gone.rbegin(); it != gone.rend(); ++it) kept.erase(kept.begin() + static_cast<long>(*it));
        ASSERT_EQ(kept.back(), now) << "the newest stays";
    }
    // At most 4 in the day's hours, 30 days and 9 weeks beyond (plus the newest).
    EXPECT_LE(kept.size(), 4u + 30u + 9u + 1u);
    EXPECT_GE(kept.size(), 30u);
    EXPECT_GT(kept.front(), now - 91 * kDay) << "nothing older than the most days";
}

}  // namespace
