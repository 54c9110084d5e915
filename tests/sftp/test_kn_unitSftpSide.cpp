// The SFTP side against real servers on loopback, for what is SFTP's own: "\" is a separator on
// some servers, attributes are never set through server-side links, replaces without the
// atomic rename extension, and servers that answer short reads or keep their own permissions.
// The behaviours every kind shares are in tests/side.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "sftp/kn_unitSftpSide.h"
#include "side/kn_unitSideCopy.h"
#include "side/kn_unitSideKeeper.h"
#include "side/kn_unitSideRules.h"
#include "tests/common/sshd_server.h"
#include "tests/common/temp_tree.h"

using namespace testutil;

namespace {

// A served folder "root" inside a base folder, whose other entries lie outside the side.
struct Served {
    SshServer server;
    TempDir base;
    std::string root = base / "root";
    std::vector<std::string> notices;
    std::unique_ptr<kn::TKNSide> side;

    explicit Served(const SshServer::Options& options = {}) : server(options)
    {
        server.TrustHost();
        MakeDirs(root);
        kn::TKNSideContext context;
        context.Notice = [this](const std::string& text) { notices.push_back(text); };
        side = kn::OpenSftpSide(server.Location(root), context);
        kn::TKNSideResult connected = side->Connect();
        EXPECT_TRUE(connected) << connected.Message;
    }
};

kn::TKNSidePath P(std::initializer_list<std::string> names)
{
    kn::TKNSidePath path;
    for (const std::string& name : names) path = path.Child(name);
    return path;
}

std::vector<std::string> Listed(kn::TKNSide& side, const kn::TKNSidePath& folder = {})
{
    std::vector<kn::TKNSideEntry> entries;
    kn::TKNSideResult listed = side.List(folder, entries);
    EXPECT_TRUE(listed) << listed.Message;
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.Name);
    std::sort(names.begin(), names.end());
    return names;
}

kn::TKNSideResult Put(kn::TKNSide& side, const kn::TKNSidePath& path, const std::string& content, int mode = -1,
                      kn::TKNExpected replaces = {})
{
    kn::TKNWriteTerms terms;
    terms.Size = static_cast<int64_t>(content.size());
    terms.MTime = 1600000000;
    terms.Mode = mode;
    terms.Replaces = replaces;
    std::unique_ptr<kn::TKNWriteStream> stream;
    if (kn::TKNSideResult r = side.OpenWrite(path, terms, stream); !r) return r;
    if (kn::TKNSideResult r = stream->Write(content.data(), content.size()); !r) return r;
    return stream->Commit();
}

std::string Got(kn::TKNSide& side, const kn::TKNSidePath& path, kn::TKNSideResult& result)
{
    std::unique_ptr<kn::TKNReadStream> stream;
    result = side.OpenRead(path, stream);
    std::string out;
    char buffer[70000];
    for (int64_t n = 1; result && n > 0;) {
        n = stream->Read(buffer, sizeof buffer, result);
        if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

uint32_t ModeOf(const std::string& path)
{
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

}  // namespace

// A server file "..\important" is no name here: not listed, and no operation reaches
// ROOT/../important, ROOT/../escape.txt or the server's sub/victim.txt through such a name.
TEST(SftpSide, BackslashNamesNeverReachOutside)
{
    Served s;
    WriteFile(s.base / "important", "keep");
    WriteFile(s.base / "secret.txt", "secret");
    WriteFile(s.root + "/..\\important", "server");
    WriteFile(s.root + "/sub/victim.txt", "newer");
    ::chmod((s.base / "important").c_str(), 0640);
    EXPECT_EQ(Listed(*s.side), (std::vector<std::string>{"sub"}));
    kn::TKNSideResult read;
    const std::vector<std::function<kn::TKNSideResult()>> attempts = {
        [&] { return s.side->RemoveFile(P({"..\\important"}), {}); },
        [&] { return Put(*s.side, P({"..\\escape.txt"}), "x"); },
        [&] { return Put(*s.side, P({"sub\\victim.txt"}), "older"); },
        [&] { return (Got(*s.side, P({"..\\secret.txt"}), read), read); },
        [&] { return s.side->SetMode(P({"..\\important"}), 0777); },
        [&] { return s.side->MakeFolder(P({"..\\made"}), 0755); },
        [&] { return s.side->Rename(P({"sub"}), P({"..\\moved"})); },
    };
    for (std::size_t i = 0; i < attempts.size(); ++i) EXPECT_EQ(attempts[i]().Kind, kn::TKNSideError::BadName) << i;
    EXPECT_EQ(ReadFile(s.base / "important"), "keep");
    EXPECT_EQ(ModeOf(s.base / "important"), 0640u);
    EXPECT_FALSE(Exists(s.base / "escape.txt"));
    EXPECT_FALSE(Exists(s.base / "made"));
    EXPECT_EQ(ReadFile(s.root + "/sub/victim.txt"), "newer");
    EXPECT_TRUE(Exists(s.root + "/..\\important"));
}

// A location's password appears in no name and no message of the side.
TEST(SftpSide, ShownHoldsNoPassword)
{
    auto side = kn::OpenSftpSide("sftp://joe:Tr0ub@dor@127.0.0.1:1/srv/www/", {});
    EXPECT_EQ(side->Shown(P({})), "sftp://joe@127.0.0.1:1/srv/www");
    EXPECT_EQ(side->Shown(P({"a b", "c.txt"})), "sftp://joe@127.0.0.1:1/srv/www/a b/c.txt");
    const kn::TKNSideResult connected = side->Connect();
    EXPECT_EQ(connected.Kind, kn::TKNSideError::Connection);
    EXPECT_EQ(connected.Message.find("Tr0ub"), std::string::npos) << connected.Message;
    std::vector<kn::TKNSideEntry> entries;
    EXPECT_EQ(side->List(P({}), entries).Kind, kn::TKNSideError::Connection);
}

// sshd takes one connection that has not logged in yet (MaxStartups 1); while another waits for
// its login, a side is one connection too many, and connects once that one has gone.
TEST(SftpSide, AConnectionBeyondTheStartupLimitIsTooMany)
{
    SshServer::Options options;
    options.MaxStartups = 1;
    SshServer server(options);
    server.TrustHost();
    const int waiting = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(server.Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(waiting, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    char greeting[8] = {};
    ASSERT_EQ(::recv(waiting, greeting, 4, MSG_WAITALL), 4) << "sshd took the waiting connection";
    auto side = kn::OpenSftpSide(server.Location(server.Root()), {});
    const kn::TKNSideResult refused = side->Connect();
    EXPECT_EQ(refused.Kind, kn::TKNSideError::TooManyConnections) << refused.Message;
    ::close(waiting);
    kn::TKNSideResult connected = refused;
    for (int attempt = 0; attempt < 40 && !connected; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        side = kn::OpenSftpSide(server.Location(server.Root()), {});
        connected = side->Connect();
    }
    EXPECT_TRUE(connected) << connected.Message;
}

// Nothing is time-set or chmod-ed through a server-side link, at the entry or on the way; the
// link itself is what RemoveFile removes.
TEST(SftpSide, NoAttributesThroughLinks)
{
    Served s;
    WriteFile(s.base / "outside/f", "outside");
    ::chmod((s.base / "outside/f").c_str(), 0600);
    SetMTime(s.base / "outside/f", 1500000000);
    ASSERT_EQ(::symlink((s.base / "outside/f").c_str(), (s.root + "/link").c_str()), 0);
    ASSERT_EQ(::symlink((s.base / "outside").c_str(), (s.root + "/dir").c_str()), 0);
    const std::vector<std::function<kn::TKNSideResult()>> attempts = {
        [&] { return s.side->SetMode(P({"link"}), 0777); },
        [&] { return s.side->SetTime(P({"link"}), 1700000000, 0); },
        [&] {
            return s.side->SetMode(P({"dir", "f"}), 0777);
        },
        [&] {
            return s.side->SetTime(P({"dir", "f"}), 1700000000, 0);
        },
        [&] {
            return s.side->RemoveFile(P({"dir", "f"}), {});
        },
        [&] {
            return Put(*s.side, P({"dir", "new"}), "x");
        },
        [&] {
            return s.side->MakeFolder(P({"dir", "sub"}), 0700);
        },
    };
    for (std::size_t i = 0; i < attempts.size(); ++i) EXPECT_EQ(attempts[i]().Kind, kn::TKNSideError::Link) << i;
    EXPECT_EQ(ModeOf(s.base / "outside/f"), 0600u);
    struct stat st {};
    ::stat((s.base / "outside/f").c_str(), &st);
    EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
    EXPECT_FALSE(Exists(s.base / "outside/new"));
    EXPECT_FALSE(Exists(s.base / "outside/sub"));
    EXPECT_TRUE(s.side->RemoveFile(P({"link"}), {}));
    EXPECT_EQ(ReadFile(s.base / "outside/f"), "outside");
}

// The side applies exactly the bits it is given: a folder made 0700 stays 0700 whatever the
// server's umask, and a file written with a terms without set-ID bits has none, also where
// it replaces a set-user-ID file. (Clearing them for copies across owners is the caller's
// ModeForCopy.)
TEST(SftpSide, ModesAreExactlyTheGivenOnes)
{
    Served s;
    ASSERT_TRUE(s.side->MakeFolder(P({"private"}), 0700));
    EXPECT_EQ(ModeOf(s.root + "/private"), 0700u);
    ASSERT_TRUE(s.side->MakeFolder(P({"private"}), 0700)) << "an existing folder is success";
    WriteFile(s.root + "/tool", "old");
    ::chmod((s.root + "/tool").c_str(), 04755);
    kn::TKNSideEntry old;
    ASSERT_TRUE(s.side->Stat(P({"tool"}), old));
    EXPECT_EQ(old.Mode, 04755u);
    ASSERT_TRUE(
        Put(*s.side, P({"tool"}), "new tool", static_cast<int>(kn::ModeForCopy(old.Mode, false)), kn::ExpectedOf(old)));
    EXPECT_EQ(ModeOf(s.root + "/tool"), 0755u);
    EXPECT_EQ(ReadFile(s.root + "/tool"), "new tool");
    ASSERT_TRUE(Put(*s.side, P({"private", "g"}), "g", 02750));
    EXPECT_EQ(ModeOf(s.root + "/private/g"), 02750u) << "the terms's bits, exactly";
}

// A name of 250 bytes is written, listed and read: the temporary name is short.
TEST(SftpSide, LongNamesWork)
{
    Served s;
    const std::string name(250, 'n');
    ASSERT_TRUE(Put(*s.side, P({name}), "long"));
    ASSERT_TRUE(Put(*s.side, P({name}), "longer", -1, kn::ExpectedOf([&] {
        kn::TKNSideEntry e;
        s.side->Stat(P({name}), e);
        return e;
    }())));
    EXPECT_EQ(Listed(*s.side), std::vector<std::string>{name});
    kn::TKNSideResult read;
    EXPECT_EQ(Got(*s.side, P({name}), read), "longer");
    EXPECT_TRUE(read) << read.Message;
}

// An interrupted replace on a server without the atomic rename left the old file aside and no
// destination: the next listing puts it back, says so and lists it under its own name. An
// aside whose destination exists is a stale temporary, left for the caller to remove.
TEST(SftpSide, InterruptedReplaceIsPutBack)
{
    Served s;
    const std::string aside = kn::TempName(kn::SftpAsideStem("a.txt"));
    WriteFile(s.root + "/" + aside, "old a");
    const std::string stale = kn::TempName(kn::SftpAsideStem("b.txt"));
    WriteFile(s.root + "/" + stale, "old b");
    WriteFile(s.root + "/b.txt", "new b");
    EXPECT_EQ(Listed(*s.side), (std::vector<std::string>{stale, "a.txt", "b.txt"}));
    EXPECT_EQ(ReadFile(s.root + "/a.txt"), "old a");
    EXPECT_FALSE(Exists(s.root + "/" + aside));
    ASSERT_EQ(s.notices.size(), 1u);
    EXPECT_NE(s.notices[0].find("a.txt"), std::string::npos);
}

// The connection breaks right after the old file went aside: the write fails, and the next
// connection's listing has the old file back under its name and the new one as a temporary of
// the program's, never as a file of the user's.
TEST(SftpSide, ReplaceBrokenAfterTheAsideStepIsMended)
{
    SshServer::Options options;
    options.Subsystem = SshServer::WrappedServer("--hide posix-rename@openssh.com --end-at-rename 2");
    Served s(options);
    WriteFile(s.root + "/a.txt", "old");
    kn::TKNSideEntry old;
    ASSERT_TRUE(s.side->Stat(P({"a.txt"}), old));
    EXPECT_FALSE(Put(*s.side, P({"a.txt"}), "new", -1, kn::ExpectedOf(old)));
    EXPECT_FALSE(Exists(s.root + "/a.txt"));

    kn::TKNSideContext context;
    context.Notice = [&](const std::string& text) { s.notices.push_back(text); };
    auto again = kn::OpenSftpSide(s.server.Location(s.root), context);
    ASSERT_TRUE(again->Connect());
    const std::vector<std::string> listed = Listed(*again);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1], "a.txt");
    EXPECT_TRUE(kn::IsOwnTempName(listed[0])) << listed[0];
    EXPECT_EQ(ReadFile(s.root + "/a.txt"), "old");
    EXPECT_EQ(s.notices.size(), 1u);
}

// A server without posix-rename@openssh.com: a replace goes through the aside name and leaves
// only the new file; a new file is never put over one that appeared meanwhile.
TEST(SftpSide, ReplaceWithoutAtomicRename)
{
    SshServer::Options options;
    options.Subsystem = SshServer::WrappedServer("--hide posix-rename@openssh.com");
    Served s(options);
    EXPECT_FALSE(dynamic_cast<kn::TKNSftpSide&>(*s.side).RenamesOver());
    WriteFile(s.root + "/a.txt", "old");
    kn::TKNSideEntry old;
    ASSERT_TRUE(s.side->Stat(P({"a.txt"}), old));
    ASSERT_TRUE(Put(*s.side, P({"a.txt"}), "new", 0640, kn::ExpectedOf(old)));
    EXPECT_EQ(ReadFile(s.root + "/a.txt"), "new");
    EXPECT_EQ(Listed(*s.side), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(Put(*s.side, P({"a.txt"}), "other", -1, kn::ExpectedAbsent()).Kind, kn::TKNSideError::Changed);
    EXPECT_EQ(ReadFile(s.root + "/a.txt"), "new");
    EXPECT_EQ(Listed(*s.side), std::vector<std::string>{"a.txt"});
}

// A server that answers at most 32 KiB per read and keeps its own permission bits: reads take
// its size after the first reply, ask in order and never at or past the file's size, and a
// permission change it drops is reported unsupported, said once.
TEST(SftpSide, ServerWithShortReadsAndFixedModes)
{
    TempDir logs;
    SshServer::Options options;
    options.Subsystem = SshServer::WrappedServer("--cap-read 32768 --ignore-modes --log " + (logs / "reads"));
    Served s(options);
    std::string content(1000000 + 123, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 251);
    WriteFile(s.root + "/big.bin", content);
    WriteFile(s.root + "/small.txt", "small");
    kn::TKNSideResult read;
    EXPECT_EQ(Got(*s.side, P({"big.bin"}), read), content);
    EXPECT_TRUE(read) << read.Message;
    EXPECT_EQ(Got(*s.side, P({"small.txt"}), read), "small");
    std::ifstream log(logs / "reads");
    uint64_t offset = 0, length = 0, asked = 0, requests = 0;
    while (log >> offset >> length) {
        EXPECT_LT(offset, content.size()) << "a read at or past the size";
        ++requests;
        asked += length;
    }
    // Each byte asked once: the first request, the rest of its short reply, then 32 KiB each;
    // the small file takes one request of its size.
    EXPECT_EQ(asked, content.size() + 5);
    EXPECT_EQ(requests, 2 + (content.size() - 65536 + 32767) / 32768 + 1);
    WriteFile(s.root + "/ro.txt", "x");
    ::chmod((s.root + "/ro.txt").c_str(), 0644);
    const kn::TKNSideResult first = s.side->SetMode(P({"ro.txt"}), 0444);
    EXPECT_EQ(first.Kind, kn::TKNSideError::Unsupported);
    EXPECT_NE(first.Message.find("kept 0644 where 0444 was set"), std::string::npos) << first.Message;
    EXPECT_EQ(s.side->SetMode(P({"ro.txt"}), 0400).Kind, kn::TKNSideError::Unsupported);
    EXPECT_FALSE(s.side->Caps().SetMode);
    EXPECT_EQ(s.notices.size(), 1u);
    EXPECT_EQ(ModeOf(s.root + "/ro.txt"), 0644u);
}

// Sixteen downloads and sixteen uploads at once share their round trips: the downloads' looks,
// opens and first reads (with the handles' attributes) take three for the whole group, the
// closes one more that nobody waits for; the uploads' opens, ends and renames three for the
// group (the first commit sends the renames of the new files after it); sixteen listings two.
// A FIFO among the downloads is refused without being opened (an open would hang the server).
TEST(SftpSide, AGroupOfFilesSharesItsRoundTrips)
{
    Served s;
    auto& side = dynamic_cast<kn::TKNSftpSide&>(*s.side);
    const std::size_t group = 16;
    ASSERT_GE(static_cast<std::size_t>(side.Caps().FilesAtOnce), group);
    const auto content = [](std::size_t i) { return std::string(i * 4000, static_cast<char>('a' + i)); };
    for (std::size_t i = 0; i < group; ++i) WriteFile(s.root + "/down/f" + std::to_string(i), content(i));
    ASSERT_EQ(::mkfifo((s.root + "/down/fifo").c_str(), 0600), 0);
    MakeDirs(s.root + "/up");
    kn::TKNSideEntry seen;  // the folders on the way are looked at once per connection
    ASSERT_EQ(side.Stat(P({"down", "none"}), seen).Kind, kn::TKNSideError::NotFound);
    ASSERT_EQ(side.Stat(P({"up", "none"}), seen).Kind, kn::TKNSideError::NotFound);

    int before = side.Wire().RoundTrips();
    std::vector<std::unique_ptr<kn::TKNReadStream>> readers(group + 1);
    for (std::size_t i = 0; i <= group; ++i)
        ASSERT_TRUE(side.OpenRead(P({"down", i < group ? "f" + std::to_string(i) : "fifo"}), readers[i]));
    for (std::size_t i = 0; i <= group; ++i) {
        kn::TKNSideResult result;
        std::string got;
        char buffer[70000];
        for (int64_t n = 1; n > 0;)
            if ((n = readers[i]->Read(buffer, sizeof buffer, result)) > 0) got.append(buffer, n);
        if (i == group) {
            EXPECT_EQ(result.Kind, kn::TKNSideError::Unsupported) << result.Message;
            continue;
        }
        EXPECT_TRUE(result) << result.Message;
        EXPECT_TRUE(got == content(i)) << i;
    }
    readers.clear();
    EXPECT_LE(side.Wire().RoundTrips() - before, 4);

    before = side.Wire().RoundTrips();
    std::vector<std::unique_ptr<kn::TKNWriteStream>> writers(group);
    for (std::size_t i = 0; i < group; ++i) {
        kn::TKNWriteTerms terms;
        terms.Size = static_cast<int64_t>(content(i).size());
        terms.MTime = 1600000000;
        terms.Replaces = kn::ExpectedAbsent();
        ASSERT_TRUE(side.OpenWrite(P({"up", "f" + std::to_string(i)}), terms, writers[i]));
    }
    for (std::size_t i = 0; i < group; ++i) ASSERT_TRUE(writers[i]->Write(content(i).data(), content(i).size()));
    for (std::size_t i = 0; i < group; ++i) {
        const kn::TKNSideResult committed = writers[i]->Commit();
        EXPECT_TRUE(committed) << committed.Message;
        EXPECT_TRUE(ReadFile(s.root + "/up/f" + std::to_string(i)) == content(i)) << i;
    }
    EXPECT_LE(side.Wire().RoundTrips() - before, 3);
    EXPECT_EQ(Listed(side, P({"up"})).size(), group);

    // Listings at once share theirs too: the looks and opens, then the names.
    std::vector<kn::TKNSidePath> folders;
    for (std::size_t i = 0; i < group; ++i) {
        WriteFile(s.root + "/list/d" + std::to_string(i) + "/f", "x");
        folders.push_back(P({"list", "d" + std::to_string(i)}));
    }
    ASSERT_EQ(side.Stat(P({"list", "none"}), seen).Kind, kn::TKNSideError::NotFound);
    before = side.Wire().RoundTrips();
    std::vector<kn::TKNListing> listings;
    side.ListFolders(folders, listings);
    EXPECT_LE(side.Wire().RoundTrips() - before, 2);
    for (const kn::TKNListing& listing : listings) EXPECT_EQ(listing.Entries.size(), 1u) << listing.Result.Message;
}

// A connection passes to the next side of its location only once the answers still due are
// read (a file given up mid-way), and never to a side of another location.
TEST(SftpSide, AConnectionPassesOnOnlyWholeAndOnlyToItsLocation)
{
    Served s;
    ASSERT_TRUE(Put(*s.side, P({"a.txt"}), std::string(300000, 'a')));
    kn::DropKeptLinks();
    std::unique_ptr<kn::TKNReadStream> reading;
    ASSERT_TRUE(s.side->OpenRead(P({"a.txt"}), reading));
    char some[10];
    kn::TKNSideResult result;
    ASSERT_EQ(reading->Read(some, sizeof some, result), 10);
    reading.reset();
    s.side.reset();
    ASSERT_EQ(kn::KeptLinks(), 1u);

    MakeDirs(s.base / "other");
    std::unique_ptr<kn::TKNSide> other = kn::OpenSftpSide(s.server.Location(s.base / "other"), {});
    ASSERT_TRUE(other->Connect());
    EXPECT_EQ(kn::KeptLinks(), 1u);
    std::unique_ptr<kn::TKNSide> next = kn::OpenSftpSide(s.server.Location(s.root), {});
    ASSERT_TRUE(next->Connect());
    EXPECT_EQ(kn::KeptLinks(), 0u);
    EXPECT_EQ(Listed(*next), std::vector<std::string>{"a.txt"});
}
