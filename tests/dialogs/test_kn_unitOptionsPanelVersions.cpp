// The versions settings of the options panel: they load and store through the record as the
// command line reads it, the retention controls follow the versions box, and without versions
// no retention rule is stored (only versions are pruned).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QSpinBox>

#include "engine/kn_unitCompareOptions.h"
#include "ui/kn_unitOptionsPanel.h"

namespace {

TEST(OptionsPanelVersions, TheRuleTravelsWithTheRecordAndFollowsTheBox)
{
    kn::TKNOptionsRec rec = kn::DefaultOptions("/home/user");
    rec.Versions = 1;
    kn::TKNKeepRule rule;
    rule.Count = 3;
    rule.Days = 30;
    rule.Staggered = true;
    kn::SetKeepRule(rec, rule);
    kn::TKNOptionsPanel panel;
    panel.LoadOptions(rec);
    EXPECT_TRUE(panel.spKeepDays->isEnabled());
    kn::TKNOptionsRec stored = kn::DefaultOptions("/home/user");
    panel.StoreOptions(stored);
    EXPECT_TRUE(kn::VersionsOnSideOf(stored));
    EXPECT_EQ(kn::KeepRuleText(kn::KeepRuleOf(stored)), "3 versions, 30 days, staggered up to 365 days");

    panel.cbVersions->setChecked(false);
    EXPECT_FALSE(panel.spKeepCount->isEnabled());
    EXPECT_FALSE(panel.cbStaggered->isEnabled());
    panel.StoreOptions(stored);
    EXPECT_FALSE(kn::VersionsOnSideOf(stored));
    EXPECT_TRUE(kn::KeepRuleOf(stored).KeepsAll());
}

}  // namespace
