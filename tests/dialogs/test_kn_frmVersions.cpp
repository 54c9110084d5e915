// "Versions..." on local sides: the versions of one path both sides keep, newest first per side;
// a version opens against the current file, and a restore asks first, keeps what stands at the
// path as a version, puts the chosen one back and says that the result is out of date.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>

#include "engine/kn_unitVersions.h"
#include "engine/kn_unitVersionsSide.h"
#include "tests/common/temp_tree.h"
#include "ui/kn_frmVersions.h"

using namespace testutil;

namespace {

constexpr int64_t kOlderRun = 1797003975123LL;  // 2026-12-11 15:46:15.123 UTC
constexpr int64_t kNewerRun = kOlderRun + 3600 * 1000;

struct VersionsWindow : testing::Test {
    TwoTrees trees;
    kn::TKNSidePath path;
    std::vector<QString> questions;
    std::vector<std::pair<QString, QString>> compared;
    bool answer = true;

    void SetUp() override
    {
        std::string reason;
        ASSERT_TRUE(kn::TKNSidePath::FromRelative("d/a.txt", path, reason)) << reason;
        trees.File(trees.right, "d/a.txt", "current");
        Keep(trees.right, kOlderRun, "oldest");
        Keep(trees.right, kNewerRun, "newer");
        Keep(trees.left, kOlderRun, "left's");
        trees.File(trees.right, std::string(kn::kVersionsFolder) + "/d/" + kn::VersionName("b.txt", kOlderRun, true),
                   "another path's");
    }
    void Keep(const std::string& root, int64_t runMs, const std::string& content)
    {
        trees.File(root, kn::VersionPathOf(path, runMs, root == trees.right).Text(), content);
    }
    std::unique_ptr<kn::TKNVersionsForm> Open()
    {
        kn::TKNVersionsForm::THooks hooks;
        hooks.Confirm = [this](const QString& question) {
            questions.push_back(question);
            return answer;
        };
        hooks.ShowDifferences = [this](const kn::TDiffSideSource& version, const kn::TDiffSideSource& current) {
            compared.emplace_back(version.FileName, current.FileName);
        };
        return std::make_unique<kn::TKNVersionsForm>(kn::TKNVersionsForm::TSideRoot{trees.left, true},
                                                     kn::TKNVersionsForm::TSideRoot{trees.right, true}, path,
                                                     std::move(hooks));
    }
    static std::vector<std::string> Rows(const kn::TKNVersionsForm& form)
    {
        std::vector<std::string> rows;
        for (int i = 0; i < form.lvVersions->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = form.lvVersions->topLevelItem(i);
            rows.push_back((item->text(0) + " " + item->text(1)).toStdString());
        }
        return rows;
    }
};

TEST_F(VersionsWindow, ListsComparesAndRestoresTheChosenVersion)
{
    auto form = Open();
    const std::vector<std::string> rows = {"Left 2026-12-11 15:46:15", "Right 2026-12-11 16:46:15",
                                           "Right 2026-12-11 15:46:15"};
    ASSERT_EQ(Rows(*form), rows) << form->lbStatus->text().toStdString();

    form->lvVersions->setCurrentItem(form->lvVersions->topLevelItem(2));
    form->btnCompare->click();
    ASSERT_EQ(compared.size(), 1u);
    EXPECT_EQ(ReadFile(compared[0].first.toStdString()), "oldest");
    EXPECT_EQ(compared[0].second.toStdString(), trees.right + "/d/a.txt");

    answer = false;
    form->btnRestore->click();
    EXPECT_EQ(ReadFile(trees.right + "/d/a.txt"), "current") << "a restore declined changes nothing";

    answer = true;
    QSignalSpy restored(form.get(), &kn::TKNVersionsForm::Restored);
    form->lvVersions->setCurrentItem(form->lvVersions->topLevelItem(2));
    form->btnRestore->click();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_TRUE(questions[1].contains("right side")) << questions[1].toStdString();
    EXPECT_EQ(restored.count(), 1) << form->lbStatus->text().toStdString();
    EXPECT_EQ(ReadFile(trees.right + "/d/a.txt"), "oldest");
    EXPECT_FALSE(Exists(trees.left + "/d/a.txt")) << "the other side is left as it was";
    ASSERT_EQ(Rows(*form).size(), 4u) << "what stood there is now a version too";
    EXPECT_EQ(ReadFile(compared[0].first.toStdString()), "oldest") << "the version restored stays";
}

TEST_F(VersionsWindow, ASideThatCannotBeReadIsSaidNotShownAsNoVersions)
{
    kn::TKNVersionsForm form({trees.left, true}, {trees.dir / "gone", true}, path, {});
    EXPECT_EQ(Rows(form), std::vector<std::string>{"Left 2026-12-11 15:46:15"});
    EXPECT_FALSE(form.lbStatus->text().isEmpty());
    EXPECT_FALSE(form.lbStatus->text().contains("version")) << form.lbStatus->text().toStdString();
    EXPECT_FALSE(form.Reload());
}

}  // namespace
