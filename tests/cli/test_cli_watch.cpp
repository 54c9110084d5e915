// kestrune-cli watch as a service runs it: one "run" record a run, a change written meanwhile
// carried over by the next run, and SIGTERM ending the watch cleanly (exit 0, a summary last);
// what it refuses before it starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "tests/cli/cli_run.h"
#include "tests/common/temp_tree.h"

using clitest::RunCli;
using namespace testutil;

namespace {

// The lines a child writes on a pipe, read one at a time.
class Lines {
public:
    explicit Lines(int fd) : fd_(fd) {}
    ~Lines() { close(fd_); }
    // The next line; false at the end or when none comes within a minute (a watch that hangs).
    bool Next(std::string& line)
    {
        for (;;) {
            if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
                line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return true;
            }
            pollfd waiting{fd_, POLLIN, 0};
            if (poll(&waiting, 1, 60000) <= 0) return false;
            char chunk[4096];
            const ssize_t got = read(fd_, chunk, sizeof chunk);
            if (got <= 0) return false;
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }
    // The next line that holds `text`.
    bool NextWith(const std::string& text, std::string& line)
    {
        while (Next(line))
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

private:
    int fd_;
    std::string buffer_;
};

pid_t Spawn(std::vector<std::string> args, const std::string& errFile, int& outFd)
{
    int out[2];
    if (pipe(out) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    args.insert(args.begin(), KESTRUNE_CLI);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, KESTRUNE_CLI, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    outFd = out[0];
    return pid;
}

}  // namespace

TEST(CliWatch, RunsOnChangesAndEndsCleanlyOnTerm)
{
    TempDir dir;
    WriteFile(dir / "L/first.txt", "1");
    MakeDirs(dir / "R");
    int out = -1;
    const pid_t pid =
        Spawn({"watch", dir / "L", dir / "R", "--action", "left-to-right", "--delay", "0.1", "--format", "jsonl"},
              dir / "err", out);
    ASSERT_GT(pid, 0);
    Lines lines(out);
    std::string line;
    ASSERT_TRUE(lines.NextWith("\"type\":\"run\"", line)) << ReadFile(dir / "err");
    EXPECT_NE(line.find("\"why\":\"start\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"copied\":1"), std::string::npos) << line;
    EXPECT_EQ(ReadFile(dir / "R/first.txt"), "1");

    WriteFile(dir / "L/sub/second.txt", "2");
    do {
        ASSERT_TRUE(lines.NextWith("\"type\":\"run\"", line)) << ReadFile(dir / "err");
    } while (ReadFile(dir / "R/sub/second.txt") != "2");
    EXPECT_NE(line.find("\"ok\":true"), std::string::npos) << line;

    kill(pid, SIGTERM);
    std::string last;
    while (lines.Next(line)) last = line;
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw << " " << ReadFile(dir / "err");
    EXPECT_NE(last.find("\"type\":\"summary\""), std::string::npos) << last;
    EXPECT_NE(last.find("\"command\":\"watch\""), std::string::npos) << last;
}

TEST(CliWatch, RefusesWhatItCannotDoBeforeItStarts)
{
    TempDir dir;
    MakeDirs(dir / "L");
    MakeDirs(dir / "R");
    struct Case {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"watch", dir / "L", dir / "R", "--dry-run"}, "--dry-run"},
        {{"watch", dir / "L", dir / "R", "--delay", "soon"}, "expected seconds"},
        {{"watch", dir / "L", dir / "missing"}, "missing"},
    };
    for (const Case& c : cases) {
        const clitest::CliResult r = RunCli(c.args);
        EXPECT_EQ(r.status, 2) << c.said << ": " << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
}
