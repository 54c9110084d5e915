// kestrune-cli with WebDAV sides against Apache on loopback: a "davs" server whose certificate
// the system does not trust is refused until "trust" records it (asked, refused, --yes), then
// compared and updated; the comparison after the update finds nothing to send again; a refused
// login never prints the password.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "tests/cli/cli_run.h"
#include "tests/common/dav_server.h"
#include "tests/common/temp_tree.h"

using clitest::RunCli;
using namespace testutil;

namespace {

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The program folder (known_servers, the record of written files) points at a fresh folder.
struct Home {
    TempDir dir;
    Home() { setenv("KESTRUNE_HOME", dir.path().c_str(), 1); }
    ~Home() { testutil::RestoreProgramFolder(); }
};

}  // namespace

TEST(CliWebdav, AnUntrustedCertificateIsRecordedByTrustThenTheSiteIsUpdatedOnce)
{
    Home home;
    DavServer server(DavServer::Options{DavServer::Kind::Apache, true, {}, {}});
    TwoTrees t;
    t.File(t.left, "a b%#?;é.txt", "new");
    t.File(t.left, "sub/c.txt", "c");
    GiveToUnprivileged(t.dir.path());  // the server's user writes there
    const std::string site = server.Location(t.right);

    auto refused = RunCli({"compare", t.left, site});
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_TRUE(Contains(refused.err, server.Fingerprint())) << refused.err;
    auto asked = RunCli({"trust", site});  // standard input is closed: no answer
    EXPECT_EQ(asked.status, 1) << asked.err;
    EXPECT_TRUE(Contains(asked.out, "Nothing recorded")) << asked.out;
    EXPECT_FALSE(Exists(home.dir.path() + "/known_servers"));
    auto yes = RunCli({"trust", "--yes", site});
    EXPECT_EQ(yes.status, 0) << yes.err;
    EXPECT_TRUE(Contains(ReadFile(home.dir.path() + "/known_servers"), server.Fingerprint()));

    auto updated = RunCli({"update", t.left, site, "--action", "left-to-right"});
    EXPECT_EQ(updated.status, 0) << updated.err << updated.out;
    EXPECT_EQ(ReadFile(t.right + "/a b%#?;é.txt"), "new");
    EXPECT_EQ(ReadFile(t.right + "/sub/c.txt"), "c");
    auto again = RunCli({"compare", t.left, site});
    EXPECT_EQ(again.status, 0) << "nothing differs, so nothing is sent again: " << again.out << again.err;
}

TEST(CliWebdav, ARefusedLoginNeverPrintsThePassword)
{
    Home home;
    DavServer server(DavServer::Options{DavServer::Kind::Apache, false, "tester", "right-one"});
    TwoTrees t;
    t.File(t.left, "a.txt", "a");
    GiveToUnprivileged(t.dir.path());
    const std::string location = "dav://tester:Sekrit-9@127.0.0.1:" + std::to_string(server.Port()) + t.right;
    auto r = RunCli({"compare", t.left, location});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, "401")) << r.err;
    EXPECT_FALSE(Contains(r.err + r.out, "Sekrit-9")) << r.err << r.out;
    auto good = RunCli({"compare", t.left, server.Location(t.right)});
    EXPECT_EQ(good.status, 1) << good.err << good.out;  // a.txt differs
    EXPECT_FALSE(Contains(good.err + good.out, "right-one")) << good.err << good.out;
}
