// The list shows what an update will do, and an update does only that: a result whose folders
// no longer match the fields cannot be updated (expert mode included), the marks and the
// strike-through name the side each action replaces or deletes, and a stopped or failed
// comparison says so instead of "Found 0".
#include <QAction>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QLineEdit>

#include "framework/vex_unitSecretStore.h"
#include "modal_script.h"
#include "ui/kn_unitShownText.h"
#include "updateui_support.h"

namespace updateui_test {
namespace {

using testutil::Exists;
using testutil::ReadFile;
using testutil::WriteFile;

using ShownResult = ActionWindowTest;

TEST_F(ShownResult, FoldersTypedAfterAComparisonLeaveTheResultOutOfDateEvenInExpertMode)
{
    MakeUpdateTrees(left, right);
    const std::string otherLeft = trees / "B_left", otherRight = trees / "B_right";
    testutil::MakeDirs(otherLeft);
    testutil::MakeDirs(otherRight);
    auto window = Open(kn::TKNAction::LeftToRight, true);
    EXPECT_EQ(StatusText(*window, 2), "Expert mode") << "the status bar says so";
    Compare(*window, left, right);
    QAction* update = window->FindAction("actCompareUpdate");
    ASSERT_TRUE(update->isEnabled());
    EXPECT_FALSE(window->lblOutOfDate->isVisibleTo(window.get()));

    window->edFolderLeft->setText(QString::fromStdString(otherLeft));
    window->edFolderRight->setText(QString::fromStdString(otherRight));
    EXPECT_TRUE(window->lblOutOfDate->isVisibleTo(window.get()));
    EXPECT_TRUE(window->lblOutOfDate->text().contains(QString::fromStdString(right)));
    for (const char* name :
         {"actCompareUpdate", "actCompareUpdateSelection", "actCompareForceUpdate", "actCompareForceUpdateSelection"})
        EXPECT_FALSE(window->FindAction(name)->isEnabled()) << name;
    // Even a command that reached the window anyway writes nothing.
    update->setEnabled(true);
    update->trigger();
    ASSERT_TRUE(WaitIdle(*window));
    EXPECT_FALSE(Exists(right + "/b.txt"));
    EXPECT_FALSE(Exists(otherRight + "/b.txt"));
    EXPECT_EQ(ReadFile(right + "/a.txt"), "old");

    // The old texts typed back: the list belongs to the fields again.
    window->edFolderLeft->setText(QString::fromStdString(left));
    window->edFolderRight->setText(QString::fromStdString(right));
    EXPECT_FALSE(window->lblOutOfDate->isVisibleTo(window.get()));
    ASSERT_TRUE(update->isEnabled());
    update->trigger();
    ASSERT_TRUE(WaitIdle(*window));
    EXPECT_EQ(ReadFile(right + "/b.txt"), "only-left");

    // A comparison of the new folders makes them the result's.
    Compare(*window, otherLeft, otherRight);
    EXPECT_FALSE(window->lblOutOfDate->isVisibleTo(window.get()));
    EXPECT_EQ(window->ResultModel().rowCount(), 0);
}

// Each row as "MARK SIDE": the "?" column and the side struck through (L, R or - for none).
struct MarkCase {
    kn::TKNAction action;
    bool force;
    const char* a;  // left newer
    const char* b;  // left only
    const char* c;  // right only
    const char* d;  // same time, sizes differ
};

const MarkCase kMarkCases[] = {
    {kn::TKNAction::LeftToRight, false, "\u2192R", "\u2192-", "\u00b7-", "\u00b7-"},
    {kn::TKNAction::LeftToRight, true, "\u2192R", "\u2192-", "\u00d7R", "\u2192R"},
    {kn::TKNAction::RightToLeft, false, "\u00b7-", "\u00b7-", "\u2190-", "\u00b7-"},
    {kn::TKNAction::RightToLeft, true, "\u2190L", "\u00d7L", "\u2190-", "\u2190L"},
    {kn::TKNAction::Auto, false, "\u2192R", "\u2192-", "\u2190-", "\u00b7-"},
    {kn::TKNAction::Auto, true, "\u2192R", "\u2192-", "\u2190-", "\u00b7-"},
};

TEST_F(ShownResult, TheStruckSideIsTheOneEachActionAndForceReplacesOrDeletes)
{
    MakeUpdateTrees(left, right);
    WriteFile(left + "/d.txt", "four");
    WriteFile(right + "/d.txt", "five!");
    testutil::SetMTime(left + "/d.txt", 1700000000);
    testutil::SetMTime(right + "/d.txt", 1700000000);
    auto window = Open(kn::TKNAction::LeftToRight, false);
    Compare(*window, left, right);
    kn::TKNResultModel& model = window->ResultModel();
    auto shown = [&](const char* name) {
        const int row = FindRow(model, name);
        const bool leftStruck = model.index(row, 0).data(Qt::FontRole).value<QFont>().strikeOut();
        const bool rightStruck = model.index(row, 6).data(Qt::FontRole).value<QFont>().strikeOut();
        return model.CellText(row, 3) + (leftStruck ? "L" : rightStruck ? "R" : "-");
    };
    for (const MarkCase& c : kMarkCases) {
        model.SetPlan(c.action, c.force);
        const std::string context = "action " + std::to_string(static_cast<int>(c.action)) + (c.force ? " forced" : "");
        EXPECT_EQ(shown("a.txt"), QString::fromUtf8(c.a)) << context;
        EXPECT_EQ(shown("b.txt"), QString::fromUtf8(c.b)) << context;
        EXPECT_EQ(shown("c.txt"), QString::fromUtf8(c.c)) << context;
        EXPECT_EQ(shown("d.txt"), QString::fromUtf8(c.d)) << context;
    }
    model.SetPlan(kn::TKNAction::LeftToRight, true);
    EXPECT_EQ(model.index(FindRow(model, "c.txt"), 3).data(Qt::ToolTipRole).toString(),
              "Delete on the right: the right file is deleted\nOnly on the right.");
    EXPECT_EQ(model.index(FindRow(model, "a.txt"), 3).data(Qt::ToolTipRole).toString(),
              "Copy left to right: the right file is replaced\nNewer on the left.");
    // A name's hint holds the whole path, which a narrow column cuts.
    EXPECT_EQ(
        model.index(FindRow(model, "a.txt"), 6).data(Qt::ToolTipRole).toString(),
        QString::fromStdString(right + "/a.txt\nCopy left to right: the right file is replaced\nNewer on the left."));
    EXPECT_TRUE(window->lblLegend->isVisibleTo(window.get()));
}

TEST_F(ShownResult, AStoppedOrFailedComparisonSaysSoInsteadOfFoundNothing)
{
    auto window = Open(kn::TKNAction::LeftToRight, false);
    {
        ModalScript script({ModalScript::Ok()});
        Compare(*window, trees / "missing", right);
        ASSERT_TRUE(testutil::WaitUntil([&] { return script.Pending() == 0; }));
    }
    EXPECT_EQ(StatusText(*window, 0), "The comparison failed.");
    EXPECT_EQ(StatusText(*window, 1).toStdString(), "The folder \"" + (trees / "missing") + "\" does not exist.");

    for (int i = 0; i < 200; ++i) WriteFile(left + "/d" + std::to_string(i % 10) + "/f" + std::to_string(i), "x");
    kn::TKNFileCompare& engine = window->Engine();
    engine.ProgressDelivery = vex::TDelivery::Synchronized;
    auto progress = engine.OnProgress;
    engine.OnProgress = [&](void* sender, uint8_t state, const std::string& path) {
        progress(sender, state, path);
        if (state == 3) engine.StopCompare();  // both sides listed, before pairing
    };
    Compare(*window, left, right);
    EXPECT_EQ(StatusText(*window, 0), "Stopped.");
    EXPECT_EQ(StatusText(*window, 1), "No result: stopped after listing 210 entries, before they were compared.");
    EXPECT_FALSE(window->FindAction("actCompareUpdate")->isEnabled());
}

TEST(CountsText, GroupsTheCountsOfAPlanButNotTheDigitsOfAPath)
{
    EXPECT_EQ(kn::CountsText("Done: 12345 files copied (3565158 bytes), 328 deleted, 0 failed. Backup folder: "
                             "/home/me/261209141500"),
              "Done: 12,345 files copied (3,565,158 bytes), 328 deleted, 0 failed. Backup folder: "
              "/home/me/261209141500");
    EXPECT_EQ(kn::CountsText("1000000 to delete in ftp://kn:pw@h/f2024"), "1,000,000 to delete in ftp://kn@h/f2024");
}

// A password typed into a field goes to the secret store; the field, the caption and the file
// keep user@host, and the engine gets the password back.
TEST_F(ShownResult, APasswordTypedIntoAFieldGoesToTheSecretStoreNeverIntoTheFile)
{
    config = OpenConfig();
    vex::TvexMemorySecretStore store;
    config->Secrets = &store;
    const QString typed = "ftp://kn:Typed-S3cret@127.0.0.1:1/x", shown = "ftp://kn@127.0.0.1:1/x";
    {
        kn::TKNMainForm window(*config);
        window.show();
        ModalScript script({ModalScript::Ok()});  // nobody listens on port 1: the login fails
        Compare(window, typed.toStdString(), right);
        ASSERT_TRUE(testutil::WaitUntil([&] { return script.Pending() == 0; }));
        EXPECT_EQ(window.edFolderLeft->text(), shown);
        EXPECT_EQ(window.Engine().GetLeftFolder(), typed.toStdString());
        EXPECT_EQ(store.Read("ftp://kn@127.0.0.1:1"), "Typed-S3cret");
        EXPECT_FALSE(script.Seen.join(' ').contains("S3cret"));
        EXPECT_FALSE(window.lblOutOfDate->isVisibleTo(&window)) << "the field's new text is the compared one";
    }
    const std::string bytes = testutil::ReadFile(home / "Kestrune.bin");
    EXPECT_EQ(bytes.find("S3cret"), std::string::npos);
    EXPECT_NE(bytes.find(shown.toStdString()), std::string::npos);
}

// Without a persistent store, an FTP login's password is asked for when it is needed; the
// engine gets it encoded as a location carries it, so a "/" or "@" in it stays in the password.
TEST_F(ShownResult, WithoutASecretStoreThePasswordIsAskedForAndTheUserIsTold)
{
    config = OpenConfig();
    vex::TvexMemorySecretStore store;
    config->Secrets = &store;
    kn::TKNMainForm window(*config);
    window.show();
    QString asked;
    ModalScript script({[&](QWidget* modal) {
                            asked = modal->findChildren<QLabel*>().value(0)->text();
                            if (auto* edit = modal->findChild<QLineEdit*>()) edit->setText("Asked/p@w");
                            qobject_cast<QDialog*>(modal)->accept();
                        },
                        ModalScript::Ok()});
    Compare(window, "ftp://kn@127.0.0.1:1/x", right);
    ASSERT_TRUE(testutil::WaitUntil([&] { return script.Pending() == 0; }));
    EXPECT_TRUE(asked.startsWith("The password for ftp://kn@127.0.0.1:1/x:")) << asked.toStdString();
    EXPECT_TRUE(asked.contains("No secret store is available")) << asked.toStdString();
    EXPECT_EQ(window.Engine().GetLeftFolder(), "ftp://kn:Asked%2Fp%40w@127.0.0.1:1/x");
}

}  // namespace
}  // namespace updateui_test
