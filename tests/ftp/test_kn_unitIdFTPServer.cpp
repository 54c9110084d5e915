// The client against a real FTP server (pyftpdlib on the loopback).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <random>

#include "ftp/kn_unitFtpLocation.h"
#include "tests/common/ftp_server.h"
#include "tests/common/temp_tree.h"

namespace kn {
namespace {

using testutil::FtpServer;

std::string RandomBytes(std::size_t size)
{
    std::mt19937 gen(42);
    std::string s(size, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

// A recent time on a whole minute, so that a listing without seconds shows it exactly.
int64_t RecentMinute()
{
    return (std::time(nullptr) - 3 * 86400) / 60 * 60;
}

const TKNFtpListItem* Find(const TKNIdFTP& ftp, const std::string& name)
{
    for (const TKNFtpListItem& item : ftp.DirectoryListing())
        if (item.FileName == name) return &item;
    return nullptr;
}

class FtpServerTest : public ::testing::Test {
protected:
    void Open(const std::string& path = "/") { OpenFtpLocation(ftp, server.Location(path)); }
    std::string Root(const std::string& rel) const { return server.Root() + "/" + rel; }

    FtpServer server;
    TKNIdFTP ftp;
    testutil::TempDir local;
};

TEST_F(FtpServerTest, LogsInWithCredentialsAndRefusesAWrongPassword)
{
    Open();
    EXPECT_TRUE(ftp.Connected());
    EXPECT_FALSE(ftp.SystemDesc().empty());

    TKNIdFTP wrong;
    try {
        OpenFtpLocation(wrong, "ftp://tester:nope@127.0.0.1:" + std::to_string(server.Port()) + "/");
        FAIL() << "logged in with a wrong password";
    } catch (const TKNFtpReplyError& e) {
        EXPECT_EQ(e.Code, 530) << e.what();
    }
    EXPECT_FALSE(wrong.Connected());
}

TEST(FtpServerAnonymous, LogsInWithoutCredentials)
{
    FtpServer::Options options;
    options.User = "";
    options.Anonymous = true;
    FtpServer server(options);
    testutil::WriteFile(server.Root() + "/pub.txt", "x");
    TKNIdFTP ftp;
    OpenFtpLocation(ftp, server.Location("/"));
    EXPECT_EQ(ftp.Username, "anonymous");
    ftp.List();
    ASSERT_EQ(ftp.DirectoryListing().size(), 1u);
    EXPECT_EQ(ftp.DirectoryListing()[0].FileName, "pub.txt");
}

TEST_F(FtpServerTest, ListsNestedFoldersAfterChangingIntoThem)
{
    const int64_t when = RecentMinute();
    testutil::WriteFile(Root("a/one.txt"), "12345");
    testutil::WriteFile(Root("a/b/two words.bin"), std::string(70000, 'q'));
    testutil::MakeDirs(Root("a/b/c"));
    ASSERT_EQ(::symlink("b", Root("a/link").c_str()), 0);
    testutil::SetMTime(Root("a/one.txt"), when);
    Open();
    ftp.SetTransferType(TKNFtpTransferType::ftASCII);

    ftp.ChangeDir("/a");
    ftp.List();
    ASSERT_EQ(ftp.DirectoryListing().size(), 3u);
    const TKNFtpListItem* one = Find(ftp, "one.txt");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->ItemType, TKNFtpItemType::ditFile);
    EXPECT_EQ(one->Size, 5);
    EXPECT_EQ(vex::FormatDateTime(one->ModifiedDate),
              vex::FormatDateTime(vex::UnixToDateTime(when, vex::LocalOffsetNow())));
    ASSERT_NE(Find(ftp, "b"), nullptr);
    EXPECT_EQ(Find(ftp, "b")->ItemType, TKNFtpItemType::ditDirectory);
    ASSERT_NE(Find(ftp, "link"), nullptr);
    // Listed through MLSD, which this server answers for the link's target.
    EXPECT_EQ(Find(ftp, "link")->ItemType, TKNFtpItemType::ditDirectory);
    EXPECT_EQ(one->TimeStep, 1u) << "MLSD gives seconds";

    ftp.ChangeDir("/a/b");
    ftp.List();
    ASSERT_EQ(ftp.DirectoryListing().size(), 2u);
    ASSERT_NE(Find(ftp, "two words.bin"), nullptr);
    EXPECT_EQ(Find(ftp, "two words.bin")->Size, 70000);

    ftp.ChangeDir("/a/b/c");
    ftp.List();
    EXPECT_TRUE(ftp.DirectoryListing().empty());
    EXPECT_THROW(ftp.ChangeDir("/missing"), TKNFtpReplyError);
}

TEST_F(FtpServerTest, DownloadsAndUploadsWithWorkEvents)
{
    const std::string content = RandomBytes(300000);
    testutil::WriteFile(Root("sub/data.bin"), content);
    Open();
    std::vector<int64_t> work;
    ftp.OnWork = [&](int64_t done) { work.push_back(done); };

    ftp.Get("/sub/data.bin", local / "copy.bin");
    EXPECT_EQ(testutil::ReadFile(local / "copy.bin"), content);
    ASSERT_GE(work.size(), 2u);
    EXPECT_EQ(work.front(), 0);
    EXPECT_EQ(work.back(), 300000);
    EXPECT_TRUE(std::is_sorted(work.begin(), work.end()));

    work.clear();
    ftp.Put(local / "copy.bin", "/sub/back.bin");
    EXPECT_EQ(testutil::ReadFile(Root("sub/back.bin")), content);
    EXPECT_EQ(work.back(), 300000);

    testutil::WriteFile(local / "empty", "");
    ftp.Put(local / "empty", "/sub/data.bin");  // replaces
    EXPECT_EQ(testutil::ReadFile(Root("sub/data.bin")), "");
}

TEST_F(FtpServerTest, FailedDownloadLeavesTheLocalFileAlone)
{
    testutil::WriteFile(local / "keep", "precious");
    Open();
    try {
        ftp.Get("/no-such-file", local / "keep");
        FAIL();
    } catch (const TKNFtpReplyError& e) {
        EXPECT_EQ(e.Code, 550) << e.what();
    }
    EXPECT_EQ(testutil::ReadFile(local / "keep"), "precious");
    EXPECT_THROW(ftp.Put(local / "absent", "/x"), TKNFtpError);
    EXPECT_FALSE(testutil::Exists(Root("x")));
    ftp.ChangeDir("/");  // still in step
}

TEST_F(FtpServerTest, MakesAndRemovesFoldersAndFiles)
{
    testutil::WriteFile(Root("f.txt"), "x");
    Open();
    ftp.MakeDir("/new");
    ftp.MakeDir("/new/deeper");
    EXPECT_TRUE(testutil::Exists(Root("new/deeper")));
    EXPECT_THROW(ftp.RemoveDir("/new"), TKNFtpReplyError);  // not empty
    ftp.RemoveDir("/new/deeper");
    ftp.RemoveDir("/new");
    EXPECT_FALSE(testutil::Exists(Root("new")));
    ftp.Delete("/f.txt");
    EXPECT_FALSE(testutil::Exists(Root("f.txt")));
    EXPECT_THROW(ftp.Delete("/f.txt"), TKNFtpReplyError);
}

TEST_F(FtpServerTest, SetsTheModifiedTime)
{
    testutil::WriteFile(Root("t.txt"), "x");
    Open();
    ASSERT_TRUE(ftp.SetModTime("/t.txt", 1577934245));
    struct stat st {};
    ASSERT_EQ(::stat(Root("t.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1577934245);
}

TEST_F(FtpServerTest, AbortedUploadLeavesAUsableConnection)
{
    testutil::WriteFile(local / "big", RandomBytes(8 * 1024 * 1024));
    Open();
    ftp.OnWork = [&](int64_t done) {
        if (done >= 256 * 1024) ftp.Abort();
    };
    try {
        ftp.Put(local / "big", "/big");
        FAIL();
    } catch (const TKNFtpError& e) {
        EXPECT_STREQ(e.what(), "Transfer aborted");
    }
    ftp.OnWork = nullptr;
    EXPECT_TRUE(ftp.Connected());
    ftp.ChangeDir("/");
    ftp.List();
    EXPECT_LE(ftp.DirectoryListing().size(), 1u);
}

}  // namespace
}  // namespace kn

namespace kn {
namespace {

// A server on ::1, named in brackets: EPSV data connections go to the control connection's
// IPv6 peer.
TEST(FtpServerIpv6, ListsAndTransfersOverIpv6)
{
    testutil::FtpServer::Options options;
    options.Ipv6 = true;
    testutil::FtpServer server(options);
    testutil::WriteFile(server.Root() + "/pub/a.txt", "over ipv6");
    testutil::TempDir local;
    const std::string location = server.Location("/pub");
    ASSERT_EQ(location.find("@[::1]:"), std::string("ftp://tester:secret").size()) << location;
    TKNIdFTP ftp;
    OpenFtpLocation(ftp, location);
    ftp.ChangeDir(FtpPathPart(location));
    ftp.List();
    ASSERT_EQ(ftp.DirectoryListing().size(), 1u);
    EXPECT_EQ(ftp.Get("/pub/a.txt", local / "a.txt"), 9);
    EXPECT_EQ(testutil::ReadFile(local / "a.txt"), "over ipv6");
    EXPECT_EQ(ftp.Put(local / "a.txt", "/pub/b.txt"), 9);
    EXPECT_EQ(testutil::ReadFile(server.Root() + "/pub/b.txt"), "over ipv6");
}

}  // namespace
}  // namespace kn
