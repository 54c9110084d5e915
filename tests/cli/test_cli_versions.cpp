// kestrune-cli update --versions side, versions and restore, run as a program: the versions an
// update keeps are listed, pruned as --keep says and put back as asked, and what a restore
// replaces becomes a version itself.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/cli/cli_run.h"
#include "tests/common/temp_tree.h"

using clitest::RunCli;
using namespace testutil;

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(CliVersions, KeptListedPrunedAndRestored)
{
    TempDir dir;
    const std::string L = dir / "L", R = dir / "R";
    WriteFile(L + "/a.txt", "a1");
    WriteFile(L + "/d/b.txt", "b1");
    WriteFile(R + "/a.txt", "a0");
    WriteFile(R + "/d/b.txt", "b0");
    WriteFile(R + "/gone.txt", "g");
    for (const char* old : {"/a.txt", "/d/b.txt", "/gone.txt"}) SetMTime(R + old, 1500000000);
    const std::vector<std::string> mirror = {"update", "--action", "left-to-right", "--force", "--versions", "side"};
    auto first = mirror;
    first.insert(first.end(), {L, R});
    auto r = RunCli(first);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("3 versions kept"), std::string::npos) << r.err;
    r = RunCli({"versions", R, "--format", "tsv"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> listed = Lines(r.out);
    ASSERT_EQ(listed.size(), 3u) << r.out;
    EXPECT_NE(listed[0].find("\tR\t2\t2017-07-14 02:40:00\ta.txt\t.kn~versions~/a.txt~"), std::string::npos)
        << listed[0];

    WriteFile(L + "/a.txt", "a2");
    SetMTime(L + "/a.txt", 1600000000);
    auto second = mirror;
    second.insert(second.end(), {"--keep", "1", L, R});
    r = RunCli(second);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("1 version kept, 1 old version removed"), std::string::npos) << r.err;
    r = RunCli({"versions", R, "a.txt", "--format", "jsonl"});
    ASSERT_EQ(Lines(r.out).size(), 1u) << r.out;
    EXPECT_NE(r.out.find("\"path\":\"a.txt\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"size\":2"), std::string::npos) << r.out;

    r = RunCli({"restore", R, "a.txt", "--at", "2020-01-01"});
    EXPECT_EQ(r.status, 2) << "none was kept by then: " << r.err;
    r = RunCli({"restore", R, "a.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(R + "/a.txt"), "a1");
    r = RunCli({"restore", R, "gone.txt", "--to", "d/back.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(R + "/d/back.txt"), "g");
    r = RunCli({"versions", R, "a.txt"});
    EXPECT_EQ(Lines(r.out).size(), 2u) << "what the restore replaced is a version: " << r.out;
    r = RunCli({"compare", L, R});
    EXPECT_EQ(Lines(r.out).size(), 2u) << "a.txt and d/back.txt, never the versions: " << r.out;
}

TEST(CliVersions, UsageErrorsChangeNothing)
{
    TempDir dir;
    const std::string L = dir / "L", R = dir / "R";
    WriteFile(L + "/a.txt", "a");
    MakeDirs(R + "/kept");
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"update", "--backup", "--versions", "side", L, R}, "give one"},
        {{"update", "--keep", "3", L, R}, "give --versions side or --versions LOCATION"},
        {{"update", "--versions", "side", "--keep", "x", L, R}, "\"x\""},
        {{"update", "--versions", dir / "elsewhere", L, R}, "does not exist"},
        {{"update", "--versions", R + "/kept", L, R}, "lies inside"},
        {{"versions"}, "LOCATION"},
        {{"restore", R, "a.txt"}, "no version of \"a.txt\""},
        {{"restore", R, "a.txt", "--at", "yesterday"}, "\"yesterday\""},
        {{"restore", R, "../a.txt"}, "../a.txt"},
    };
    for (const auto& c : cases) {
        auto r = RunCli(c.args);
        EXPECT_EQ(r.status, 2) << c.args[0] << " " << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_FALSE(Exists(R + "/a.txt"));
}

}  // namespace
