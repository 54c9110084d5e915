// Where kestrune-cli takes a server password from, in order: the environment, the secret store
// the desktop program fills, a prompt; with stand-ins for the environment, the terminal and
// the store, so no desktop session is needed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/cli/cli_password.h"
#include "engine/kn_unitCommandLinePasswords.h"
#include "tests/common/temp_tree.h"

namespace {

class FakeSources : public cli::TPasswordSources {
public:
    std::string environment;
    std::optional<std::string> typed;  // nothing: no terminal
    std::vector<std::string> asked, told;

    std::string Environment() override { return environment; }
    bool Ask(const std::string& who, std::string& password) override
    {
        asked.push_back(who);
        if (typed) password = *typed;
        return typed.has_value();
    }
    void Tell(const std::string& line) override { told.push_back(line); }
};

class FakeStore : public vex::TvexSecretStore {
public:
    bool reachable = true;
    std::map<std::string, std::string> secrets;
    std::vector<std::string> reads;

    bool Persistent() override { return reachable; }
    std::optional<std::string> Read(const std::string& key) override
    {
        reads.push_back(key);
        auto it = secrets.find(key);
        return reachable && it != secrets.end() ? std::optional(it->second) : std::nullopt;
    }
    bool Write(const std::string&, const std::string&) override
    {
        ADD_FAILURE() << "the command line writes nothing into the store";
        return false;
    }
};

enum class Store { None, Missing, Empty, Holds };

struct LookupCase {
    const char* name;
    const char* location;
    const char* environment;
    Store store;        // Holds: the key's entry is "st%40red" (as a location carries it)
    const char* typed;  // nullptr: no terminal
    const char* expected;
    bool asks;
    bool tellsNoStore;
};

const LookupCase kCases[] = {
    {"EnvironmentFirst", "ftp://kn@h:2121/x", "e/1", Store::Holds, "t", "ftp://kn:e%2F1@h:2121/x", false, false},
    {"StoreBeforeThePrompt", "ftp://kn@h:2121/x", "", Store::Holds, "t", "ftp://kn:st%40red@h:2121/x", false, false},
    {"SftpFromTheStore", "sftp://kn@h:2121/srv", "", Store::Holds, nullptr, "sftp://kn:st%40red@h:2121/srv", false,
     false},
    {"PromptWhenTheStoreHasNone", "ftp://kn@h:2121/x", "", Store::Empty, "t@", "ftp://kn:t%40@h:2121/x", true, false},
    {"PromptAfterSayingThereIsNoStore", "ftp://kn@h:2121/x", "", Store::Missing, "t", "ftp://kn:t@h:2121/x", true,
     true},
    {"NoStoreNoTerminal", "ftp://kn@h:2121/x", "", Store::None, nullptr, "ftp://kn@h:2121/x", true, false},
    {"AGivenPasswordStays", "ftp://kn:pw@h:2121/x", "e", Store::Holds, "t", "ftp://kn:pw@h:2121/x", false, false},
    {"AnEmptyGivenPasswordStays", "ftp://kn:@h:2121/x", "", Store::Holds, "t", "ftp://kn:@h:2121/x", false, false},
    {"ALocalFolderStays", "/home/kn@h/x", "e", Store::Holds, "t", "/home/kn@h/x", false, false},
    // The window's rule: asked only where the kind needs a password (SFTP asks once its keys failed).
    {"SftpIsNotAskedFor", "sftp://kn@h:2121/srv", "", Store::Empty, "t", "sftp://kn@h:2121/srv", false, false},
    {"AnonymousIsNotAskedFor", "ftp://anonymous@h:2121/x", "", Store::Empty, "t", "ftp://anonymous@h:2121/x", false,
     false},
};

class PasswordLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(PasswordLookup, TakesThePasswordFromTheFirstSourceThatHasOne)
{
    const LookupCase& c = GetParam();
    FakeSources sources;
    sources.environment = c.environment;
    if (c.typed) sources.typed = c.typed;
    FakeStore store;
    store.reachable = c.store != Store::Missing;
    if (c.store == Store::Holds)
        store.secrets[c.location[0] == 's' ? "sftp://kn@h:2121" : "ftp://kn@h:2121"] = "st%40red";
    cli::TPasswordSupplier supplier(sources, c.store == Store::None ? nullptr : &store);
    EXPECT_EQ(supplier.Supply(c.location), c.expected);
    EXPECT_EQ(sources.asked, c.asks ? std::vector<std::string>{"kn@h:2121"} : std::vector<std::string>{});
    EXPECT_EQ(sources.told.size(), c.tellsNoStore ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Sources, PasswordLookup, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<LookupCase>& param) { return std::string(param.param.name); });

// One run: a user and host is asked for once, and a missing store is told of once.
TEST(PasswordLookupRun, AsksOncePerUserAndHostAndTellsOfAMissingStoreOnce)
{
    FakeSources sources;
    sources.typed = "t";
    FakeStore store;
    store.reachable = false;
    cli::TPasswordSupplier supplier(sources, &store);
    EXPECT_EQ(supplier.Supply("ftp://kn@h/a"), "ftp://kn:t@h/a");
    EXPECT_EQ(supplier.Supply("ftp://kn@h/b"), "ftp://kn:t@h/b");
    EXPECT_EQ(supplier.Supply("ftp://other@h/c"), "ftp://other:t@h/c");
    EXPECT_EQ(sources.asked, (std::vector<std::string>{"kn@h", "other@h"}));
    ASSERT_EQ(sources.told.size(), 1u);
    EXPECT_NE(sources.told[0].find("no secret store"), std::string::npos) << sources.told[0];
}

// The process's own argument strings lose every location's password in place, shortened with
// NUL bytes up to their old length; the rest of each string, and every other argument, stays.
TEST(CommandLinePasswords, AreWipedInPlace)
{
    const std::pair<std::string, std::string> cases[] = {
        {"kestrune-cli", "kestrune-cli"},
        {"ftp://kn:s3cr%40t@h:2121/x", "ftp://kn@h:2121/x"},
        {"--left=sftp://kn:pw@h/srv", "--left=sftp://kn@h/srv"},
        {"/home/kn:pw@h/x", "/home/kn:pw@h/x"},
        {"ftp://kn@h/x", "ftp://kn@h/x"},
        {"dav://a:b@h/dav", "dav://a@h/dav"},
    };
    std::vector<std::vector<char>> storage;
    std::vector<char*> argv;
    for (const auto& c : cases) storage.emplace_back(c.first.c_str(), c.first.c_str() + c.first.size() + 1);
    for (auto& arg : storage) argv.push_back(arg.data());
    EXPECT_TRUE(kn::WipeCommandLinePasswords(static_cast<int>(argv.size()), argv.data()));
    for (std::size_t i = 0; i < storage.size(); ++i) {
        std::string expected = cases[i].second;
        expected.resize(storage[i].size(), '\0');
        EXPECT_EQ(std::string(storage[i].data(), storage[i].size()), expected) << cases[i].first;
    }
    EXPECT_FALSE(kn::WipeCommandLinePasswords(static_cast<int>(argv.size()), argv.data()));
}

// A real run, held by a server that accepts and never greets: by the time it connected, the
// process list shows its location without the password, and it said once why.
TEST(CommandLinePasswords, AreGoneFromTheProcessListWhileTheRunGoesOn)
{
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string location = "ftp://kn:Pa55word@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";
    testutil::TempDir tree;
    const std::string errFile = tree / "err";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, STDERR_FILENO);
        execl(KESTRUNE_CLI, KESTRUNE_CLI, "compare", tree.path().c_str(), location.c_str(), nullptr);
        _exit(127);
    }
    const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    const std::string cmdline = testutil::ReadFile("/proc/" + std::to_string(child) + "/cmdline");
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(connection);
    close(listener);
    ASSERT_GE(connection, 0);
    EXPECT_EQ(cmdline.find("Pa55word"), std::string::npos) << cmdline;
    EXPECT_NE(cmdline.find("ftp://kn@127.0.0.1:"), std::string::npos) << cmdline;
    const std::string err = testutil::ReadFile(errFile);
    EXPECT_NE(err.find("KESTRUNE_PASSWORD"), std::string::npos) << err;
    EXPECT_EQ(err.find("Pa55word"), std::string::npos) << err;
}

}  // namespace
