// What only FTP servers do to a side: listings that hide names beginning with ".", MDTM in the
// server's local zone, and SITE CHMOD that is refused or answered without effect. Each case
// runs a real server on loopback configured as people run it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>

#include "ftp/kn_unitFtpSide.h"
#include "ftp/kn_unitIdFTP.h"
#include "local/kn_unitLocalSide.h"
#include "side/kn_unitSideCopy.h"
#include "tests/common/ftp_server.h"
#include "tests/common/temp_tree.h"

namespace kn {
namespace {

constexpr int64_t kOld = 1577872800;  // 2020-01-01 10:00:00 UTC

// A server of one case, the folder behind the side's root and the side's location.
struct Served {
    std::shared_ptr<void> server;
    std::string folder;
    std::string location;
    std::function<void()> giveToServer = [] {};
};

Served Pyftpdlib(const testutil::FtpServer::Options& options)
{
    auto server = std::make_shared<testutil::FtpServer>(options);
    return {server, server->Root(), server->Location()};
}

// vsftpd with its defaults (force_dot_files=NO) plus `config`, its zone `zone`; `tz` follows
// the location as the user would write it.
Served Vsftpd(const std::string& config, const std::string& zone, const std::string& tz, testutil::TempDir& folder)
{
    testutil::VsftpdServer::Options options;
    options.WholeSystem = true;
    options.Config = config;
    options.Zone = zone;
    auto server = std::make_shared<testutil::VsftpdServer>(options);
    const std::string path = folder.path();
    return {server, path, server->Location(path) + tz, [path] { testutil::VsftpdServer::GiveToServer(path); }};
}

Served Proftpd(testutil::TempDir& folder)
{
    auto server = std::make_shared<testutil::ProftpdServer>(folder.path());
    return {server, folder.path(), server->Location()};
}

// The servers of the tables below, in this order: pyftpdlib, vsftpd, proftpd.
struct Server {
    const char* name;
    std::function<Served(testutil::TempDir&)> start;
    bool usable;
};

std::vector<Server> ServersHere()
{
    std::string why;
    return {{"pyftpdlib", [](auto&) { return Pyftpdlib({}); }, true},
            {"vsftpd", [](auto& folder) { return Vsftpd("", "", "", folder); }, testutil::VsftpdServer::Usable(why)},
            {"proftpd", [](auto& folder) { return Proftpd(folder); },
             ::geteuid() == 0 && testutil::ProftpdServer::Usable(why)}};
}

class FtpServersAsTheyAre : public testing::Test {
protected:
    void Open(const Served& served)
    {
        served_ = served;
        served_.giveToServer();
        context_.Notice = [this](const std::string& text) { notices_.push_back(text); };
        side_ = OpenFtpSide(served_.location, context_);
        const TKNSideResult connected = side_->Connect();
        ASSERT_TRUE(connected) << connected.Message;
    }
    TKNSideResult Put(const std::string& name, const TKNWriteTerms& terms = {})
    {
        std::unique_ptr<TKNWriteStream> stream;
        TKNSidePath path;
        std::string why;
        EXPECT_TRUE(TKNSidePath::FromRelative(name, path, why)) << why;
        if (TKNSideResult r = side_->OpenWrite(path, terms, stream); !r) return r;
        if (TKNSideResult r = stream->Write("bytes", 5); !r) return r;
        return stream->Commit();
    }
    static TKNSidePath P(const std::string& name) { return TKNSidePath().Child(name); }
    bool Skip()
    {
        std::string why;
        return !testutil::VsftpdServer::Usable(why);
    }
    std::string Download(const std::string& name)
    {
        std::unique_ptr<TKNReadStream> stream;
        if (TKNSideResult r = side_->OpenRead(P(name), stream); !r) return "failed: " + r.Message;
        std::string bytes;
        char buffer[4096];
        TKNSideResult r;
        for (int64_t n; (n = stream->Read(buffer, sizeof buffer, r)) > 0;)
            bytes.append(buffer, static_cast<std::size_t>(n));
        return r ? bytes : "failed: " + r.Message;
    }

    testutil::TempDir folder_;
    Served served_;
    TKNSideContext context_;
    std::vector<std::string> notices_;
    std::unique_ptr<TKNSide> side_;
};

TEST_F(FtpServersAsTheyAre, DotEntriesAreListedOrSaidToBeUnknown)
{
    struct Case {
        const char* what;
        bool vsftpd;
        bool shown;
    };
    const Case cases[] = {{"vsftpd, force_dot_files=NO", true, true}, {"a server hiding them", false, false}};
    for (const Case& c : cases) {
        if (c.vsftpd && Skip()) continue;
        testutil::TempDir folder;
        testutil::FtpServer::Options hiding;
        hiding.HideDots = true;
        Open(c.vsftpd ? Vsftpd("", "", "", folder) : Pyftpdlib(hiding));
        testutil::WriteFile(served_.folder + "/.htaccess", "deny");
        served_.giveToServer();
        std::vector<TKNSideEntry> entries;
        ASSERT_TRUE(side_->List(TKNSidePath(), entries)) << c.what;
        EXPECT_EQ(entries.size() == 1 && entries[0].Name == ".htaccess", c.shown) << c.what;
        // The first upload shows whether the server hides such names: where it does, the hidden
        // file is not replaced.
        const TKNSideResult put = Put(".htaccess");
        EXPECT_EQ(put.Kind, c.shown ? TKNSideError::None : TKNSideError::Unsupported) << c.what << put.Message;
        EXPECT_EQ(testutil::ReadFile(served_.folder + "/.htaccess"), c.shown ? "bytes" : "deny") << c.what;
        ASSERT_TRUE(Put("a.txt")) << c.what;
        ASSERT_TRUE(Put("b.txt")) << c.what;
        EXPECT_EQ(side_->Caps().DotEntries, c.shown) << c.what;
        EXPECT_EQ(notices_.size(), c.shown ? 0u : 1u) << c.what;
        notices_.clear();
        side_.reset();
    }
}

// The server reads and sets MDTM in its own zone, three hours east of UTC, as its LIST does;
// the location names that zone. Times must land exactly, both ways.
TEST_F(FtpServersAsTheyAre, LocalTimeMdtmIsLearnedAndAppliedBothWays)
{
    if (Skip()) GTEST_SKIP() << "vsftpd cannot run here";
    Open(Vsftpd("use_localtime=YES\n", "XYZ-3", ";tz=+0300", folder_));
    TKNWriteTerms terms;
    terms.MTime = kOld;
    ASSERT_TRUE(Put("a.txt", terms));
    struct stat st {};
    ASSERT_EQ(::stat((served_.folder + "/a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, kOld);
    TKNSideEntry entry;
    ASSERT_TRUE(side_->Stat(P("a.txt"), entry));
    EXPECT_EQ(entry.MTime, kOld);
    EXPECT_EQ(entry.TimeStep, 1u);
    ASSERT_TRUE(side_->SetTime(P("a.txt"), kOld + 86400 + 5, 0));
    ASSERT_EQ(::stat((served_.folder + "/a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, kOld + 86400 + 5);
    ASSERT_TRUE(side_->Stat(P("a.txt"), entry));
    EXPECT_EQ(entry.MTime, kOld + 86400 + 5);
    EXPECT_TRUE(notices_.empty());
}

// vsftpd lists to the minute (the day for old files) and tells the second with MDTM: a listing
// holds the exact times, for a recent and an old file, in the server's zone or in UTC.
TEST_F(FtpServersAsTheyAre, CoarseListingsGetTheExactTimes)
{
    if (Skip()) GTEST_SKIP() << "vsftpd cannot run here";
    const int64_t recent = ::time(nullptr) - 3600 - 17;
    struct Case {
        const char* config;
        const char* zone;
        const char* tz;
    } const cases[] = {{"", "", ""}, {"use_localtime=YES\n", "XYZ-3", ";tz=+0300"}};
    for (const Case& c : cases) {
        testutil::TempDir folder;
        Open(Vsftpd(c.config, c.zone, c.tz, folder));
        const std::pair<const char*, int64_t> files[] = {{"old.txt", kOld + 7}, {"recent.txt", recent}};
        for (const auto& [name, time] : files) {
            testutil::WriteFile(served_.folder + "/" + name, "bytes");
            const timespec times[2] = {{time, 0}, {time, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, (served_.folder + "/" + name).c_str(), times, 0), 0);
        }
        served_.giveToServer();
        std::vector<TKNSideEntry> entries;
        ASSERT_TRUE(side_->List(TKNSidePath(), entries)) << c.zone;
        std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.Name < b.Name; });
        ASSERT_EQ(entries.size(), 2u) << c.zone;
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(entries[i].MTime, files[i].second) << c.zone << " " << files[i].first;
            EXPECT_EQ(entries[i].TimeStep, 1u) << c.zone << " " << files[i].first;
        }
        EXPECT_TRUE(notices_.empty()) << c.zone;
        side_.reset();
    }
}

// MDTM half an hour off the listing cannot be trusted either way: times are no longer set, and
// the run is told once.
TEST_F(FtpServersAsTheyAre, MdtmThatDisagreesOtherwiseStopsSettingTimes)
{
    testutil::FtpServer::Options options;
    options.MdtmSkew = 1800;
    Open(Pyftpdlib(options));
    TKNWriteTerms terms;
    terms.MTime = kOld;
    ASSERT_TRUE(Put("a.txt", terms)) << "the file is whole, only its time is not set";
    ASSERT_TRUE(Put("b.txt", terms));
    struct stat st {};
    ASSERT_EQ(::stat((served_.folder + "/a.txt").c_str(), &st), 0);
    EXPECT_NE(st.st_mtime, kOld);
    EXPECT_NE(st.st_mtime, kOld - 1800);
    EXPECT_FALSE(side_->Caps().SetTime);
    EXPECT_EQ(side_->SetTime(P("a.txt"), kOld, 0).Kind, TKNSideError::Unsupported);
    EXPECT_EQ(notices_.size(), 1u);
}

TEST_F(FtpServersAsTheyAre, PermissionsThatAreNotKeptAreUnsupportedAndSaidOnce)
{
    struct Case {
        const char* what;
        bool vsftpd;  // its anonymous login is refused SITE CHMOD
        bool ignores;
    };
    const Case cases[] = {{"refused", true, false}, {"answered but not kept", false, true}};
    for (const Case& c : cases) {
        if (c.vsftpd && Skip()) continue;
        testutil::TempDir folder;
        testutil::FtpServer::Options options;
        options.IgnoreChmod = c.ignores;
        Open(c.vsftpd ? Vsftpd("", "", "", folder) : Pyftpdlib(options));
        TKNWriteTerms terms;
        terms.Mode = 0600;
        ASSERT_TRUE(Put("a.txt", terms)) << c.what << ": the file is whole, only its mode is not kept";
        EXPECT_FALSE(side_->Caps().SetMode) << c.what;
        EXPECT_EQ(side_->SetMode(P("a.txt"), 0640).Kind, TKNSideError::Unsupported) << c.what;
        ASSERT_TRUE(side_->MakeFolder(P("sub"), 0700)) << c.what;
        EXPECT_EQ(notices_.size(), 1u) << c.what;
        notices_.clear();
        side_.reset();
    }
}

// pyftpdlib's MLST tells only the nine permission bits: set-ID bits it keeps are no sign that
// it keeps no modes.
TEST_F(FtpServersAsTheyAre, ModesAreReadBackAsFarAsTheServerTellsThem)
{
    Open(Pyftpdlib({}));
    TKNWriteTerms terms;
    terms.Mode = 04750;
    ASSERT_TRUE(Put("a.txt", terms));
    struct stat st {};
    ASSERT_EQ(::stat((served_.folder + "/a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 04750u);
    EXPECT_TRUE(side_->Caps().SetMode);
    EXPECT_TRUE(notices_.empty());
}

// A copy between a local folder and a server is one stream each way, whatever the size: the
// bytes and the time arrive whole, over plain FTP and over TLS.
TEST_F(FtpServersAsTheyAre, CopiesToAndFromALocalFolderArriveWhole)
{
    testutil::TempDir certificate, home;
    const char* before = std::getenv("KESTRUNE_HOME");
    const std::string kept = before ? before : "";
    const std::string fingerprint = testutil::MakeCertificate(certificate.path(), "kestrune-test.invalid");
    for (const bool tls : {false, true}) {
        testutil::FtpServer::Options options;
        if (tls) {
            options.TlsCert = certificate / "cert.pem";
            options.TlsKey = certificate / "key.pem";
        }
        const Served served = Pyftpdlib(options);
        const int port = static_cast<testutil::FtpServer*>(served.server.get())->Port();
        ::setenv("KESTRUNE_HOME", home.path().c_str(), 1);
        testutil::WriteFile(home / "known_servers", "127.0.0.1:" + std::to_string(port) + " " + fingerprint + "\n");
        Open(served);
        testutil::TempDir local;
        std::string data(5 << 20, '\0');
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 / 7);
        testutil::WriteFile(local / "big.bin", data);
        auto near = OpenLocalSide(local.path(), context_);
        ASSERT_TRUE(near->Connect());
        TKNWriteTerms terms;
        terms.Size = static_cast<int64_t>(data.size());
        terms.MTime = kOld;
        ASSERT_TRUE(CopyBetweenSides(*near, P("big.bin"), *side_, P("up.bin"), terms, {})) << tls;
        EXPECT_TRUE(testutil::ReadFile(served_.folder + "/up.bin") == data) << tls;
        ASSERT_TRUE(CopyBetweenSides(*side_, P("up.bin"), *near, P("down.bin"), terms, {})) << tls;
        EXPECT_TRUE(testutil::ReadFile(local / "down.bin") == data) << tls;
        TKNSideEntry up;
        ASSERT_TRUE(side_->Stat(P("up.bin"), up));
        EXPECT_EQ(up.MTime, kOld) << tls;
        side_.reset();
    }
    if (before)
        ::setenv("KESTRUNE_HOME", kept.c_str(), 1);
    else
        ::unsetenv("KESTRUNE_HOME");
}

// What one file costs once a connection has learned what the server does: the commands sent and
// the exchanges (the times the client waits for the server's answer to what it sent). A command
// sent alone where it could go with others, or asked again, shows here. pyftpdlib and proftpd
// tell an entry with MLST (proftpd refuses it for a missing entry without saying why, so its
// folder is listed); vsftpd knows only LIST, SIZE and MDTM (which tells a listed time's seconds).
TEST_F(FtpServersAsTheyAre, EachFileCostsItsExchangesOnly)
{
    struct Cost {
        int64_t commands, exchanges;
    };
    struct Row {
        const char* what;
        std::function<bool()> run;
        Cost cost[3];  // on pyftpdlib, vsftpd, proftpd
    };
    TKNWriteTerms dated;
    dated.Size = 5;
    dated.MTime = kOld;
    TKNWriteTerms replacing = dated;
    replacing.Replaces = {true, true, false, 5, kOld, 1, 0, {}};
    const Row rows[] = {
        // CWD, EPSV, MLSD or LIST -a together; the data connection; on vsftpd, MDTM of the listed
        // file.
        {"list a folder",
         [this] {
             std::vector<TKNSideEntry> e;
             return bool(side_->List(TKNSidePath(), e));
         },
         {{3, 2}, {4, 3}, {3, 2}}},
        // SIZE, EPSV, RETR together; the data connection.
        {"download", [this] { return Download("a.txt") == "bytes"; }, {{3, 2}, {3, 2}, {3, 2}}},
        // EPSV and STOR; the data connection; its end; SIZE, the time and the destination's MLST
        // (or its folder's listing, and MDTM of a file found there); RNFR and RNTO.
        {"upload a new file", [&] { return bool(Put("new.txt", dated)); }, {{7, 5}, {9, 7}, {10, 7}}},
        {"upload over a file", [&] { return bool(Put("a.txt", replacing)); }, {{7, 5}, {10, 8}, {7, 5}}},
    };
    const std::vector<Server> servers = ServersHere();
    for (std::size_t kind = 0; kind < servers.size(); ++kind) {
        const Server& server = servers[kind];
        if (!server.usable) continue;
        testutil::TempDir folder;
        Open(server.start(folder));
        // What a connection learns once: EPSV, the command that sets times, LIST -a, the server's
        // clock.
        ASSERT_TRUE(Put("a.txt", dated)) << server.name;
        ASSERT_TRUE(rows[0].run() && rows[1].run()) << server.name;
        for (const Row& row : rows) {
            served_.giveToServer();
            const TKNFtpTraffic before = TKNIdFTP::TrafficSoFar();
            ASSERT_TRUE(row.run()) << server.name << ", " << row.what;
            const TKNFtpTraffic after = TKNIdFTP::TrafficSoFar();
            const Cost cost = row.cost[kind];
            EXPECT_EQ(after.Commands - before.Commands, cost.commands) << server.name << ", " << row.what;
            EXPECT_EQ(after.Exchanges - before.Exchanges, cost.exchanges) << server.name << ", " << row.what;
        }
        EXPECT_EQ(testutil::ReadFile(served_.folder + "/new.txt"), "bytes") << server.name;
        side_.reset();
    }
}

// The checks sent with a RETR refuse what is not a file to read; the transfer they held back ends,
// the entry's own answer follows, and the connection stays in step for the next file.
TEST_F(FtpServersAsTheyAre, AReadItsChecksRefuseEndsInStep)
{
    for (const Server& server : ServersHere()) {
        if (!server.usable) continue;
        testutil::TempDir folder;
        Open(server.start(folder));
        ASSERT_TRUE(Put("a.txt")) << server.name;
        ASSERT_TRUE(side_->MakeFolder(P("sub"), -1)) << server.name;
        const struct {
            const char* name;
            std::vector<TKNSideError> kinds;  // what a server may answer
        } refused[] = {{"missing.txt", {TKNSideError::NotFound}},
                       {"sub", {TKNSideError::Exists, TKNSideError::Unsupported}}};
        for (const auto& read : refused) {
            std::unique_ptr<TKNReadStream> stream;
            const TKNSideResult r = side_->OpenRead(P(read.name), stream);
            EXPECT_NE(std::find(read.kinds.begin(), read.kinds.end(), r.Kind), read.kinds.end())
                << server.name << ", " << read.name << ": " << r.Message;
            EXPECT_EQ(Download("a.txt"), "bytes") << server.name << ", after " << read.name;
        }
        side_.reset();
    }
}

// A server at its limit of connections from one address answers one more with "421": that side
// is refused as one too many, not as unreachable, and the side already connected goes on.
TEST_F(FtpServersAsTheyAre, AConnectionBeyondTheServersLimitIsTooMany)
{
    testutil::FtpServer::Options options;
    options.MaxConnections = 1;
    Open(Pyftpdlib(options));
    auto another = OpenFtpSide(served_.location, context_);
    const TKNSideResult refused = another->Connect();
    EXPECT_EQ(refused.Kind, TKNSideError::TooManyConnections) << refused.Message;
    EXPECT_NE(refused.Message.find("421"), std::string::npos) << refused.Message;
    EXPECT_EQ(refused.Message.find(served_.location), std::string::npos) << "no password: " << refused.Message;
    EXPECT_TRUE(Put("a.txt"));
    EXPECT_EQ(testutil::ReadFile(served_.folder + "/a.txt"), "bytes");
}

// A password holding "@" and ":" logs in, whether written as it is or percent-encoded, and
// nothing the side shows or answers holds it.
TEST_F(FtpServersAsTheyAre, PasswordsWithAtSignsLogInAndAreNeverShown)
{
    testutil::FtpServer::Options options;
    options.Password = "Tr0ub@dor:XYZ";
    const Served served = Pyftpdlib(options);
    const std::string encoded = "ftp://tester:Tr0ub%40dor%3AXYZ@127.0.0.1:" +
                                std::to_string(static_cast<testutil::FtpServer*>(served.server.get())->Port());
    for (const std::string& location : {served.location, encoded}) {
        Open({served.server, served.folder, location});
        TKNSideEntry entry;
        const TKNSideResult missing = side_->Stat(P("missing.txt"), entry);
        EXPECT_EQ(missing.Kind, TKNSideError::NotFound) << missing.Message;
        for (const std::string& text : {side_->Shown(P("a.txt")), missing.Message}) {
            EXPECT_EQ(text.find("Tr0ub"), std::string::npos) << text;
            EXPECT_EQ(text.find("%40"), std::string::npos) << text;
        }
        EXPECT_EQ(side_->Shown(P("a.txt")).rfind("ftp://tester@127.0.0.1:", 0), 0u) << side_->Shown(P("a.txt"));
    }
}

}  // namespace
}  // namespace kn
