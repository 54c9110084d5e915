// FTP sides of a comparison: the scan provider on a real server, and whole comparisons.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "engine/kn_unitScanProviderSide.h"
#include "tests/common/ftp_server.h"
#include "tests/common/temp_tree.h"
#include "tests/ftp/fake_ftp_server.h"

namespace kn {
namespace {

using testutil::FtpServer;
using Rows = std::vector<std::string>;

// A recent time on a whole minute: a listing shows it exactly (no seconds, no year).
const int64_t kWhen = (std::time(nullptr) - 5 * 86400) / 60 * 60;

vex::TDateTime LocalTime(int64_t unix)
{
    return vex::UnixToDateTime(unix, vex::LocalOffsetNow());
}

void File(const std::string& path, const std::string& content, int64_t mtime = kWhen)
{
    testutil::WriteFile(path, content);
    testutil::SetMTime(path, mtime);
}

// All records of one folder listing, as "name|size" for files and "path/" for folders.
Rows Sorted(Rows rows)
{
    std::sort(rows.begin(), rows.end());
    return rows;
}

Rows ListFolder(TKNScanProvider& provider, const std::string& folder, std::vector<TKNFileRec>* recs = nullptr)
{
    Rows out;
    std::unique_ptr<TKNFileRec> rec;
    for (bool more = provider.FindFirst(folder, 0x37, rec); more; more = provider.FindNext(rec)) {
        out.push_back(rec->IsFolder() ? rec->Path.str() + "/" : rec->Name + "|" + std::to_string(rec->Size));
        if (recs) recs->push_back(*rec);
    }
    provider.FindClose();
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ScanProviderFTP, ListsFoldersIntoRecords)
{
    FtpServer server;
    File(server.Root() + "/pub/a.txt", "hello");
    testutil::MakeDirs(server.Root() + "/pub/docs/empty");
    File(server.Root() + "/pub/docs/b.bin", std::string(1000, 'b'));
    ASSERT_EQ(::symlink("docs", (server.Root() + "/pub/link").c_str()), 0);
    const std::string root = server.Location("/pub");

    auto provider = std::make_unique<TKNScanProviderSide>();
    ASSERT_TRUE(provider->Open(root));
    std::vector<TKNFileRec> recs;
    // The server answers MLSD for a link's target: the link to a folder lists as one.
    EXPECT_EQ(ListFolder(*provider, root, &recs), Sorted({root + "/docs/", root + "/link/", "a.txt|5"}));
    for (const TKNFileRec& rec : recs) {
        EXPECT_EQ(rec.Attr, rec.Name.empty() ? 0x10u : 0x20u) << rec.Name;
        EXPECT_EQ(rec.TimeStep, 2u) << "exact times from MLSD, cut to two seconds as local ones";
        EXPECT_EQ(provider->AttrKey(rec), static_cast<int32_t>(rec.Attr)) << "writable, as the login may write";
        EXPECT_EQ(provider->GetPath(rec).str(), rec.Path.str());
        if (rec.Name == "a.txt") {
            EXPECT_EQ(rec.Path.str(), root);
            EXPECT_EQ(vex::FormatDateTime(rec.Time), vex::FormatDateTime(LocalTime(kWhen)));
        }
    }
    EXPECT_EQ(ListFolder(*provider, root + "/docs"), Sorted({root + "/docs/empty/", "b.bin|1000"}));
    EXPECT_TRUE(ListFolder(*provider, root + "/docs/empty").empty());
    EXPECT_EQ(provider->ListError, "") << "an empty folder is listed, not failed";
    EXPECT_TRUE(ListFolder(*provider, root + "/missing").empty());
    EXPECT_NE(provider->ListError.find("550"), std::string::npos) << provider->ListError;
    provider->Close();
}

TEST(ScanProviderFTP, UnreachableServerFailsTheComparison)
{
    const std::string root = "ftp://127.0.0.1:" + std::to_string(testutil::FreeLoopbackPort()) + "/x";

    testutil::TempDir local;
    File(local / "a.txt", "a");
    testutil::MakeDirs(local / "sub");
    TKNFileCompare engine;
    engine.SetLeftFolder(local.path());
    engine.SetRightFolder(root);
    engine.Compare(true);
    // The comparison ends, with the reason and no rows: listing the whole left side as missing
    // on the right would invite an update to "restore" or, forced, to delete it.
    EXPECT_EQ(engine.State, 0);
    EXPECT_TRUE(engine.Items.empty());
    EXPECT_NE(engine.ErrorText.find("127.0.0.1"), std::string::npos) << engine.ErrorText;
}

TEST(ScanProviderFTP, AMissingRootFailsTheOpenWithTheServersReason)
{
    FtpServer server;
    testutil::MakeDirs(server.Root() + "/www");
    auto provider = std::make_unique<TKNScanProviderSide>();
    EXPECT_FALSE(provider->Open(server.Location("/wwww")));
    EXPECT_NE(provider->ListError.find("550"), std::string::npos) << provider->ListError;
    provider->Close();
}

// "status relative-left relative-right" per row, sorted.
Rows CompareRows(const std::string& left, const std::string& right)
{
    TKNFileCompare engine;
    engine.SetLeftFolder(left);
    engine.SetRightFolder(right);
    engine.Compare(true);
    EXPECT_EQ(engine.ErrorText, "");
    auto side = [](const TKNFileRec& rec, std::size_t rootLen) -> std::string {
        if (rec.Path.empty()) return "-";
        std::string rel = rec.Path.str().substr(rootLen);
        return rec.IsFolder() ? rel + "/" : rel + "/" + rec.Name;
    };
    static const char* kStatus[] = {"left", "right", "differ"};
    Rows rows;
    for (const auto& row : engine.Items)
        rows.push_back(std::string(kStatus[static_cast<int>(row->Status)]) + " " + side(row->Left, engine.LeftRootLen) +
                       " " + side(row->Right, engine.RightRootLen));
    std::sort(rows.begin(), rows.end());
    return rows;
}

TEST(ScanProviderFTP, ComparesALocalTreeWithTheSameTreeOnTheServer)
{
    FtpServer server;
    testutil::TempDir local;
    for (const std::string& root : {local.path(), server.Root() + "/site"}) {
        File(root + "/index.html", "<html>");
        File(root + "/docs/guide.txt", "guide");
        File(root + "/docs/deep/notes.txt", "notes");
    }
    File(local / "only-here.txt", "x");
    File(server.Root() + "/site/only-there.txt", "y");
    File(local / "docs/changed.txt", "old");
    File(server.Root() + "/site/docs/changed.txt", "new", kWhen + 120);
    File(local / "docs/size.txt", "1234");
    File(server.Root() + "/site/docs/size.txt", "12");

    // Equal files pair silently: the server's times are exact and unknown attributes are no
    // difference.
    const Rows expected = Sorted({"differ /docs/size.txt /docs/size.txt", "left /only-here.txt -",
                                  "right - /only-there.txt", "right /docs/changed.txt /docs/changed.txt"});
    EXPECT_EQ(CompareRows(local.path(), server.Location("/site")), expected);

    // The same with the server on the left: sides and statuses swap.
    const Rows swapped = Sorted({"differ /docs/size.txt /docs/size.txt", "left /docs/changed.txt /docs/changed.txt",
                                 "left /only-there.txt -", "right - /only-here.txt"});
    EXPECT_EQ(CompareRows(server.Location("/site/"), local.path()), swapped);
}

// A server whose root "/pub" and the folders after it are listed once each, in this order, as
// the engine's scan asks for them: {folder, listing} pairs.
using Listings = std::vector<std::pair<std::string, std::string>>;
testutil::FakeFtpServer::Script ListsFolders(const std::string& features, const std::string& command,
                                             const Listings& listings)
{
    return [=](testutil::FakeFtpSession& s) {
        s.Login(features);
        s.Reply("CWD /pub", "250 ok");  // the side enters its root when it connects
        s.Reply("PWD", "257 \"/pub\" is where it went");
        for (const auto& [folder, listing] : listings) {
            // A server without MLSD is asked for "LIST -a", which is then checked once against a
            // plain LIST: a server that takes "-a" for a name would list nothing.
            for (const std::string& asked : command == "LIST" && folder == listings.front().first
                                                ? std::vector<std::string>{"LIST -a", "LIST"}
                                            : command == "LIST" ? std::vector<std::string>{"LIST -a"}
                                                                : std::vector<std::string>{command}) {
                if (asked != "LIST") s.Reply("CWD " + folder, "250 ok");
                s.Passive();
                s.Reply(asked, "150 Listing");
                s.SendData(listing);
                s.Send("226 Done\r\n");
            }
        }
        s.WaitForClose();
    };
}

testutil::FakeFtpServer::Script ListsPubOnce(const std::string& features, const std::string& command,
                                             const std::string& listing)
{
    return ListsFolders(features, command, {{"/pub", listing}});
}

// `unix` as an MLSD time.
std::string MlsdTime(int64_t unix)
{
    const std::time_t when = static_cast<std::time_t>(unix);
    std::tm fields{};
    ::gmtime_r(&when, &fields);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &fields);
    return text;
}

// A LIST line of a file as a server whose clock runs `zone` seconds east of UTC shows it.
std::string ListLineInZone(const std::string& name, std::size_t size, int64_t unix, int64_t zone)
{
    const std::time_t wall = static_cast<std::time_t>(unix + zone);
    std::tm fields{};
    ::gmtime_r(&wall, &fields);
    char when[32];
    std::strftime(when, sizeof when, "%b %d %H:%M", &fields);
    return "-rw-r--r-- 1 u g " + std::to_string(size) + " " + when + " " + name + "\r\n";
}

TEST(ScanProviderFTP, LocationZoneTurnsListTimesIntoLocalOnes)
{
    testutil::TempDir local;
    File(local / "a.txt", "aaa");
    File(local / "b.txt", "bb", kWhen - 3 * 3600);
    const int64_t zone = -(5 * 3600 + 1800);
    const std::string listing =
        ListLineInZone("a.txt", 3, kWhen, zone) + ListLineInZone("b.txt", 2, kWhen - 10800, zone);

    testutil::FakeFtpServer shifted(ListsPubOnce("502 No FEAT", "LIST", listing));
    EXPECT_EQ(CompareRows(local.path(), shifted.Location("/pub;tz=-0530")), Rows{}) << "same times once shifted";

    // Read as local times, the same lines are hours off (no local zone is 5:30 west).
    testutil::FakeFtpServer unshifted(ListsPubOnce("502 No FEAT", "LIST", listing));
    EXPECT_EQ(CompareRows(local.path(), unshifted.Location("/pub")),
              Sorted({"left /a.txt /a.txt", "left /b.txt /b.txt"}));
}

TEST(ScanProviderFTP, LocationZoneLeavesExactTimesAlone)
{
    testutil::TempDir local;
    File(local / "a.txt", "aaa");
    testutil::FakeFtpServer server(ListsPubOnce("211-Features:\r\n MLST type*;size*;modify*;\r\n211 End", "MLSD",
                                                "type=file;size=3;modify=" + MlsdTime(kWhen) + "; a.txt\r\n"));
    EXPECT_EQ(CompareRows(local.path(), server.Location("/pub;tz=+0100")), Rows{}) << "MLSD times are UTC";
}

TEST(ScanProviderFTP, ABadLocationZoneFailsTheComparisonWithItsReason)
{
    testutil::TempDir local;
    TKNFileCompare engine;
    engine.SetLeftFolder(local.path());
    engine.SetRightFolder("ftp://joe:secret@127.0.0.1:1/pub;tz=+25");
    EXPECT_EQ(engine.GetRightFolder(), "ftp://joe:secret@127.0.0.1:1/pub");
    engine.Compare(true);
    EXPECT_TRUE(engine.Items.empty());
    EXPECT_NE(engine.ErrorText.find("Invalid time zone \"+25\""), std::string::npos) << engine.ErrorText;
}

TEST(ScanProviderFTP, ListedPermissionsCompareLikeLocalAttributes)
{
    testutil::TempDir local;
    for (const char* name : {"same.txt", "locked.txt", ".hidden", "unknown.txt", "opened.txt"}) File(local / name, "x");
    testutil::MakeDirs(local / "docs");
    ASSERT_EQ(::chmod((local / "locked.txt").c_str(), 0444), 0);
    ASSERT_EQ(::chmod((local / "opened.txt").c_str(), 0444), 0);
    const std::string facts = "size=1;modify=" + MlsdTime(kWhen) + ";";
    const std::string listing = "type=file;" + facts + "perm=adfrw; same.txt\r\n" +        // writable both
                                "type=file;" + facts + "UNIX.mode=0444; locked.txt\r\n" +  // read-only both
                                "type=file;" + facts + "Perm=rw; .hidden\r\n" +            // hidden by name both
                                "type=file;" + facts + " unknown.txt\r\n" +                // no facts: unknown
                                "type=file;" + facts + "unix.mode=0644; opened.txt\r\n" +  // differs
                                "type=dir;" + facts + "perm=el; docs\r\n";  // the login's rights, not a mode: unknown
    testutil::FakeFtpServer server(ListsFolders("211-Features:\r\n MLST type*;size*;modify*;perm*;\r\n211 End", "MLSD",
                                                {{"/pub", listing}, {"/pub/docs", ""}}));
    TKNFileCompare engine;
    engine.SetLeftFolder(local.path());
    engine.SetRightFolder(server.Location("/pub"));
    engine.Compare(true);
    EXPECT_EQ(engine.ErrorText, "");
    Rows rows;
    for (const auto& row : engine.Items)
        rows.push_back(row->Right.Name.empty() ? row->Right.Path.str().substr(engine.RightRootLen) : row->Right.Name);
    EXPECT_EQ(Sorted(rows), Sorted({"opened.txt"}));
    ::chmod((local / "locked.txt").c_str(), 0644);
    ::chmod((local / "opened.txt").c_str(), 0644);
}

}  // namespace
}  // namespace kn
