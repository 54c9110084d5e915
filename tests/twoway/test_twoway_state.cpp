// The state database: what is written is read back after reopening, under its own key only;
// a swapped pair reads with its sides exchanged and keeps its state when written; forgetting a
// folder forgets what lies beneath it and nothing else. Then the key and the action reading.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "engine/kn_unitCompare.h"
#include "framework/vex_unitText.h"
#include "tests/common/temp_tree.h"
#include "tests/twoway/twoway_fixture.h"

namespace {

using twtest::File;
using twtest::Folder;

kn::TKNStateEntry Entry(const std::string& path, int64_t leftSize, int64_t rightSize)
{
    kn::TKNStateEntry e = twtest::Record(File(path, leftSize, 100 + leftSize, 7));
    e.Right = twtest::Facts(rightSize, 200, 0, 60);
    e.Left.Mode = 0640;
    e.Left.ModeKnown = true;
    e.Left.Attr = kn::faArchive;
    e.Left.Hash = "sha256:ab";
    return e;
}

struct Loaded {
    kn::TKNStateMatch match = kn::TKNStateMatch::None;
    std::vector<kn::TKNStateEntry> entries;
};

Loaded Load(kn::TKNSyncState& db, const kn::TKNStateKey& key)
{
    Loaded got;
    std::string error;
    EXPECT_TRUE(db.Load(key, got.match, got.entries, error)) << error;
    return got;
}

std::vector<kn::TKNStateEntry> Swapped(std::vector<kn::TKNStateEntry> entries)
{
    for (kn::TKNStateEntry& e : entries) std::swap(e.Left, e.Right);
    return entries;
}

TEST(TwoWayState, RoundTripUnderItsOwnKeyOnly)
{
    testutil::TempDir dir;
    const std::string file = dir / "state.sqlite";
    const kn::TKNStateKey key{"/home/a", "ftp://u:***@h/b", "filter=*.*\n", {}, {}};
    std::vector<kn::TKNStateEntry> written = {Entry("z.txt", 1, 1), Entry("d", 0, 0), Entry("d/x", 5, 6),
                                              Entry("d.txt", 2, 2), Entry("d2", 3, 3)};
    written[1].Kind = kn::TKNEntryKind::Folder;
    std::string error;
    {
        kn::TKNSyncState db;
        ASSERT_TRUE(db.Open(file, error)) << error;
        ASSERT_TRUE(db.Apply(key, written, {}, error)) << error;
    }
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the state names the user's folders and servers";

    kn::TKNSyncState db;
    ASSERT_TRUE(db.Open(file, error)) << error;
    std::vector<kn::TKNStateEntry> sorted = written;
    std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.Path < b.Path; });
    Loaded same = Load(db, key);
    EXPECT_EQ(same.match, kn::TKNStateMatch::Same);
    EXPECT_EQ(same.entries, sorted);

    Loaded swapped = Load(db, {key.Right, key.Left, key.Options, {}, {}});
    EXPECT_EQ(swapped.match, kn::TKNStateMatch::Swapped);
    EXPECT_EQ(swapped.entries, Swapped(sorted));

    Loaded otherOptions = Load(db, {key.Left, key.Right, "filter=*.TXT\n", {}, {}});
    EXPECT_EQ(otherOptions.match, kn::TKNStateMatch::OtherOptions);
    EXPECT_TRUE(otherOptions.entries.empty());
    for (const kn::TKNStateKey& other : {kn::TKNStateKey{"/home/a", "/home/c", key.Options, {}, {}},
                                         kn::TKNStateKey{"/home/a/sub", key.Right, key.Options, {}, {}}}) {
        Loaded none = Load(db, other);
        EXPECT_EQ(none.match, kn::TKNStateMatch::None) << other.Right;
        EXPECT_TRUE(none.entries.empty());
    }

    // Forgetting d forgets d/x with it, never d.txt or d2; a record replaces the path's old one.
    ASSERT_TRUE(db.Apply(key, {Entry("z.txt", 9, 9)}, {"d"}, error)) << error;
    EXPECT_EQ(Load(db, key).entries,
              (std::vector<kn::TKNStateEntry>{Entry("d.txt", 2, 2), Entry("d2", 3, 3), Entry("z.txt", 9, 9)}));
}

TEST(TwoWayState, WritingASwappedPairKeepsItsState)
{
    testutil::TempDir dir;
    std::string error;
    kn::TKNSyncState db;
    ASSERT_TRUE(db.Open(dir / "state.sqlite", error)) << error;
    const kn::TKNStateKey key{"/l", "/r", "o", {}, {}}, swapped{"/r", "/l", "o", {}, {}};
    ASSERT_TRUE(db.Apply(key, {Entry("a", 1, 2)}, {}, error)) << error;
    ASSERT_TRUE(db.Apply(swapped, {Entry("b", 3, 4)}, {}, error)) << error;
    Loaded got = Load(db, swapped);
    EXPECT_EQ(got.match, kn::TKNStateMatch::Same);
    EXPECT_EQ(got.entries, (std::vector<kn::TKNStateEntry>{Swapped({Entry("a", 1, 2)})[0], Entry("b", 3, 4)}));
    EXPECT_EQ(Load(db, key).match, kn::TKNStateMatch::Swapped);
}

TEST(TwoWayState, KeyNamesRootsWithoutPasswordsAndTheOptionsThatMatter)
{
    kn::TKNOptionsRec o = kn::DefaultOptions("/home");
    const kn::TKNStateKey key = kn::StateKeyOf("ftp://user:secret@host/x/", "/home/b/", o);
    EXPECT_EQ(key.Left.find("secret"), std::string::npos) << key.Left;
    EXPECT_EQ(key.Right, "/home/b");
    EXPECT_EQ(kn::StateKeyOf("/home/a", "/home/b", o).Options, key.Options);

    auto optionsWith = [&o](auto change) {
        kn::TKNOptionsRec changed = o;
        change(changed);
        return kn::StateOptionsText(changed);
    };
    const std::string base = kn::StateOptionsText(o);
    EXPECT_NE(optionsWith([](auto& r) { vex::SetField(r.Filter, "*.txt"); }), base);
    EXPECT_NE(optionsWith([](auto& r) { vex::SetField(r.ExcludeFilter, "*.bak"); }), base);
    EXPECT_NE(optionsWith([](auto& r) { r.CompareContent = 1; }), base);
    EXPECT_NE(optionsWith([](auto& r) { r.IgnoreHours = 1; }), base);
    EXPECT_NE(optionsWith([](auto& r) { r.MaxSize = 1000; }), base);
    // What does not decide the comparison, or is switched off, does not change the key.
    EXPECT_EQ(optionsWith([](auto& r) { r.Action = kn::TKNAction::LeftToRight; }), base);
    EXPECT_EQ(optionsWith([](auto& r) { r.EndDate += 1; }), base) << "an open end date is no end";
    EXPECT_EQ(optionsWith([](auto& r) {
                  r.CheckFilter = 0;
                  vex::SetField(r.Filter, "*.txt");
              }),
              optionsWith([](auto& r) { r.CheckFilter = 0; }));
}

TEST(TwoWayState, StateFileNeverInsideATree)
{
    testutil::TempDir dir;
    testutil::MakeDirs(dir / "tree/settings");
    EXPECT_NE(kn::StateFileProblem(dir / "tree/settings/s.sqlite", dir / "tree"), "");
    EXPECT_EQ(kn::StateFileProblem(dir / "tree/settings/s.sqlite", dir / "tree/settings2"), "");
    EXPECT_EQ(kn::StateFileProblem(dir / "s.sqlite", dir / "tree"), "");
    EXPECT_EQ(kn::StateFileProblem(dir / "tree/s.sqlite", "sftp://h/tree"), "");
}

// Stored action bytes: the four actions, and anything else read as Auto, never as a direction.
TEST(TwoWayState, StoredActions)
{
    const struct {
        int stored;
        kn::TKNAction action;
        const char* caption;
    } rows[] = {{0, kn::TKNAction::LeftToRight, "Left to Right"},
                {1, kn::TKNAction::RightToLeft, "Right to Left"},
                {2, kn::TKNAction::Auto, "Auto"},
                {3, kn::TKNAction::TwoWay, "Two-way"},
                {4, kn::TKNAction::Auto, "Auto"},
                {255, kn::TKNAction::Auto, "Auto"},
                {-1, kn::TKNAction::Auto, "Auto"}};
    for (const auto& row : rows) {
        EXPECT_EQ(kn::StoredAction(row.stored), row.action) << row.stored;
        EXPECT_STREQ(kn::ActionCaption(kn::StoredAction(row.stored)), row.caption);
    }
    EXPECT_STREQ(kn::ActionCaption(static_cast<kn::TKNAction>(9)), "Auto");
}

}  // namespace

namespace {

// A scan list as a two-way side: relative paths, exact times at their precision, inodes; a link
// is never taken as an entry a run could write through, an unlisted folder is unknown, a root
// that could not be listed is missing.
TEST(TwoWayState, SideOfAScanList)
{
    kn::TKNFileBuffer list;
    list.Folder = "/r";
    auto rec = [](const std::string& folder, const std::string& name, uint32_t attr, int64_t mtime, uint32_t step) {
        kn::TKNFileRec r;
        r.Path = folder;
        r.Name = name;
        r.Attr = attr;
        r.Size = name.empty() ? 0 : 3;
        r.MTime = mtime;
        r.TimeStep = step;
        r.Inode = 40 + static_cast<uint64_t>(mtime);
        return r;
    };
    std::vector<kn::TKNFileRec> recs = {
        rec("/r", "a.txt", kn::faArchive, 1, 2),
        rec("/r/d", "", kn::faDirectory, 2, 2),
        rec("/r/d", "x", 0, 3, 60),
        rec("/r", "link", 0, 4, 2),
        rec("/rx", "out", 0, 5, 2),
    };
    recs[3].Link = true;
    for (kn::TKNFileRec& r : recs) list.Items.push_back(&r);
    list.UnlistedFolders.push_back({"/r/u", "denied"});

    kn::TKNSideCaps local;
    local.Inodes = true;
    kn::TKNTwoWaySide side = kn::TwoWaySideOf(list, local, false);
    list.Items.clear();  // the records belong to this test
    ASSERT_EQ(side.Entries.size(), 3u);
    const kn::TKNListedEntry& a = side.Entries[0];
    EXPECT_EQ(a.Path, "a.txt");
    EXPECT_EQ(a.Kind, kn::TKNEntryKind::File);
    kn::TKNSideFacts expected = twtest::Facts(3, 1, 41, 1);
    expected.Attr = kn::faArchive;
    EXPECT_EQ(a.Facts, expected);
    EXPECT_EQ(side.Entries[1].Path, "d");
    EXPECT_EQ(side.Entries[1].Kind, kn::TKNEntryKind::Folder);
    EXPECT_EQ(side.Entries[2].Path, "d/x");
    EXPECT_EQ(side.Entries[2].Facts.TimeStep, 60u) << "a listing that shows minutes keeps its step";
    EXPECT_EQ(side.Unknown, (std::vector<std::string>{"link", "u"}));
    EXPECT_TRUE(side.Inodes);
    EXPECT_FALSE(side.RootMissing);
    // Between two sides that hold links, a link is an entry, its text's hash its content.
    recs[3].Links = std::make_shared<const kn::TKNRecLinks>(kn::TKNRecLinks{"a.txt", {}});
    for (kn::TKNFileRec& r : recs) list.Items.push_back(&r);
    const kn::TKNTwoWaySide carried = kn::TwoWaySideOf(list, local, true);
    list.Items.clear();
    ASSERT_EQ(carried.Entries.size(), 4u);
    const auto link = std::find_if(carried.Entries.begin(), carried.Entries.end(),
                                   [](const kn::TKNListedEntry& e) { return e.Path == "link"; });
    ASSERT_NE(link, carried.Entries.end());
    EXPECT_TRUE(link->Link);
    EXPECT_EQ(link->Facts.Hash.size(), 64u);
    EXPECT_EQ(carried.Unknown, (std::vector<std::string>{"u"}));
    list.ErrorText = "Cannot list the folder \"/r\"";
    EXPECT_TRUE(kn::TwoWaySideOf(list, kn::TKNSideCaps{}, false).RootMissing);
}

}  // namespace
