// Versions on the written side, against every kind of side written: what an update replaces or
// deletes moves into the side's versions folder with its bytes and time, no comparison shows
// that folder, the retention rule prunes old versions by the clock the test sets, and a
// versions folder that is a link is never written through.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/kn_unitSideRegistry.h"
#include "engine/kn_unitVersions.h"
#include "engine/kn_unitVersionsSide.h"
#include "tests/common/temp_tree.h"
#include "tests/update/update_harness.h"
#include "tests/update/update_kinds.h"

using namespace testutil;
using Tree = std::map<std::string, std::string>;

namespace {

constexpr int64_t kOld = 1577872800;       // 2020-01-01 10:00:00 UTC
constexpr int64_t kRun = 1797003975123LL;  // 2026-12-11 15:46:15.123 UTC
constexpr int64_t kDayMs = 24 * 3600 * 1000LL;

void PutAt(const std::string& path, const std::string& content, int64_t mtime)
{
    WriteFile(path, content);
    SetMTime(path, mtime);
}

std::string Kept(const std::string& folders, const std::string& name, int64_t runMs)
{
    return std::string(kn::kVersionsFolder) + "/" + folders + kn::VersionName(name, runMs, true);
}

class UpdateVersions : public testing::TestWithParam<std::string> {
protected:
    UpdateKind& kind = KindNamed(GetParam());
    const std::string base = kind.Folder();
    const std::string left = base + "/L";
    const std::string right = base + "/R";
    int64_t now = kRun;

    std::unique_ptr<UpdateHarness> Harness(const kn::TKNKeepRule& keep = {})
    {
        auto h = std::make_unique<UpdateHarness>(left, kind.Location(right));
        h->engine.VersionsOnSide = true;
        h->engine.KeepVersions = keep;
        h->engine.VersionsClock = [this] { return now; };
        return h;
    }
};

}  // namespace

// A forced mirror replaces one file, another in a folder, and deletes a third: each is a version
// on the right with its bytes and time, the comparison after it finds nothing to do, and a
// later run with "keep 1" keeps only each path's newest version.
TEST_P(UpdateVersions, WhatAMirrorReplacesIsKeptBesideTheDataAndPruned)
{
    PutAt(left + "/same.txt", "same", kOld);
    PutAt(right + "/same.txt", "same", kOld);
    PutAt(left + "/a.txt", "new a", kOld + 60);
    PutAt(right + "/a.txt", "old a", kOld);
    PutAt(left + "/d/b.txt", "new b", kOld + 60);
    PutAt(right + "/d/b.txt", "old b", kOld);
    PutAt(right + "/gone.txt", "gone", kOld);
    auto h = Harness();
    ASSERT_EQ(h->Compare(), 3u) << h->engine.ErrorText;
    h->Update(kn::TKNAction::LeftToRight, true);
    EXPECT_EQ(h->errors, std::vector<std::string>{});
    EXPECT_EQ(h->engine.LastUpdate().VersionsKept, 3);
    Tree expected = {{"same.txt", "same"}, {"a.txt", "new a"},         {"d", "<dir>"},
                     {"d/b.txt", "new b"}, {".kn~versions~", "<dir>"}, {".kn~versions~/d", "<dir>"}};
    expected[Kept("", "a.txt", kRun)] = "old a";
    expected[Kept("", "gone.txt", kRun)] = "gone";
    expected[Kept("d/", "b.txt", kRun)] = "old b";
    EXPECT_EQ(Snapshot(right), expected);
    struct stat st {};
    ASSERT_EQ(::stat((right + "/" + Kept("", "a.txt", kRun)).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, kOld) << "a version keeps its time";
    EXPECT_EQ(h->Compare(), 0u) << "no comparison shows the versions";

    now += kDayMs;
    PutAt(left + "/a.txt", "newer a", kOld + 120);
    kn::TKNKeepRule one;
    one.Count = 1;
    auto later = Harness(one);
    ASSERT_EQ(later->Compare(), 1u);
    later->Update(kn::TKNAction::LeftToRight, true);
    EXPECT_EQ(later->errors, std::vector<std::string>{});
    EXPECT_EQ(later->engine.LastUpdate().VersionsKept, 1);
    EXPECT_EQ(later->engine.LastUpdate().VersionsRemoved, 1) << "the first version of a.txt";
    expected.erase(Kept("", "a.txt", kRun));
    expected[Kept("", "a.txt", now)] = "new a";
    expected["a.txt"] = "newer a";
    EXPECT_EQ(Snapshot(right), expected);
    EXPECT_NE(kn::DoneLine(later->engine.LastUpdate()).find("1 version kept, 1 old version removed, 0 failed."),
              std::string::npos)
        << kn::DoneLine(later->engine.LastUpdate());
}

// A versions folder that is a link to a folder outside the root: no version is made through it,
// so nothing is replaced, and nothing arrives outside.
TEST_P(UpdateVersions, AVersionsFolderThatIsALinkIsNeverWrittenThrough)
{
    PutAt(left + "/a.txt", "new a", kOld + 60);
    PutAt(right + "/a.txt", "old a", kOld);
    MakeDirs(base + "/outside");
    ASSERT_EQ(::symlink((base + "/outside").c_str(), (right + "/" + std::string(kn::kVersionsFolder)).c_str()), 0);
    kn::TKNSideContext context;
    auto side = kn::OpenSide(kind.Location(right), context);
    ASSERT_TRUE(side->Connect());
    kn::TKNSideEntry entry;
    if (!side->Stat(kn::TKNSidePath().Child(kn::kVersionsFolder), entry) || !entry.Link)
        GTEST_SKIP() << "the server shows no link: it follows them itself";
    auto h = Harness();
    ASSERT_EQ(h->Compare(), 1u) << h->engine.ErrorText;
    h->Update(kn::TKNAction::LeftToRight, true);
    EXPECT_EQ(h->errors.size(), 1u);
    EXPECT_EQ(ReadFile(right + "/a.txt"), "old a") << "nothing replaces what has no version";
    EXPECT_EQ(Snapshot(base + "/outside"), Tree{});
}

// Versions kept in another location, of the kind under test, for an update between two local
// folders: each is a copy there with its bytes, what it stood for is replaced as usual, and the
// retention rule prunes them in that location.
TEST_P(UpdateVersions, VersionsElsewhereAreCopiesInTheirLocation)
{
    const std::string local = base + "/local";
    PutAt(local + "/L/a.txt", "new a", kOld + 60);
    PutAt(local + "/R/a.txt", "old a", kOld);
    PutAt(local + "/R/d/gone.txt", "gone", kOld);
    MakeDirs(base + "/V");
    auto h = std::make_unique<UpdateHarness>(local + "/L", local + "/R");
    h->engine.VersionsLocation = kind.Location(base + "/V");
    h->engine.VersionsClock = [this] { return now; };
    ASSERT_EQ(h->Compare(), 3u) << h->engine.ErrorText;
    h->Update(kn::TKNAction::LeftToRight, true);
    EXPECT_EQ(h->errors, std::vector<std::string>{});
    EXPECT_EQ(h->engine.LastUpdate().VersionsKept, 2);
    EXPECT_EQ(Snapshot(local + "/R"), (Tree{{"a.txt", "new a"}}));
    Tree kept = {{".kn~versions~", "<dir>"}, {".kn~versions~/d", "<dir>"}};
    kept[Kept("", "a.txt", kRun)] = "old a";
    kept[Kept("d/", "gone.txt", kRun)] = "gone";
    EXPECT_EQ(Snapshot(base + "/V"), kept);

    now += kDayMs;
    PutAt(local + "/L/a.txt", "newer a", kOld + 120);
    kn::TKNKeepRule one;
    one.Count = 1;
    auto later = std::make_unique<UpdateHarness>(local + "/L", local + "/R");
    later->engine.VersionsLocation = kind.Location(base + "/V");
    later->engine.KeepVersions = one;
    later->engine.VersionsClock = [this] { return now; };
    ASSERT_EQ(later->Compare(), 1u);
    later->Update(kn::TKNAction::LeftToRight, true);
    EXPECT_EQ(later->errors, std::vector<std::string>{});
    EXPECT_EQ(later->engine.LastUpdate().VersionsRemoved, 1);
    kept.erase(Kept("", "a.txt", kRun));
    kept[Kept("", "a.txt", now)] = "new a";
    EXPECT_EQ(Snapshot(base + "/V"), kept);
}

INSTANTIATE_TEST_SUITE_P(Kinds, UpdateVersions, testing::ValuesIn(KindNames()),
                         [](const testing::TestParamInfo<std::string>& param) { return param.param; });
