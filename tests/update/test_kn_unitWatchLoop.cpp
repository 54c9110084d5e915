// The watch against a local left side and a right side of every kind that a watch polls or
// watches (a local folder, sshd's SFTP): files written while it starts all arrive, an editor's
// save by rename is one copy and no deletion, a folder renamed is renamed on the other side,
// and a run refused because another run holds the pair is tried again until it succeeds. Each
// phase acts between runs (from the watch's own report of a run), so what a run meets does not
// hang on timing; the watch ends when every phase has been seen through.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "engine/kn_unitRun.h"
#include "tests/common/temp_tree.h"
#include "tests/update/update_harness.h"
#include "tests/update/update_kinds.h"
#include "watch/kn_unitWatchLoop.h"

using namespace testutil;
using Tree = std::map<std::string, std::string>;

namespace {

struct Phase {
    std::function<void()> Act;         // done after the run that saw the phase before through
    std::function<bool()> Reached;     // true once the runs have done what the phase asks
    std::function<void()> AfterFirst;  // done after the first run of the phase (may be empty)
};

class WatchLoop : public testing::TestWithParam<std::string> {
protected:
    UpdateKind& kind = KindNamed(GetParam());
    const std::string base = kind.Folder();
    const std::string left = base + "/L";
    const std::string right = base + "/R";
    kn::TKNFileCompare engine;
    kn::TKNRunObserver observer;
    std::vector<kn::TKNWatchRun> runs;
    struct Did {
        int64_t Copied = 0, Deleted = 0, Renamed = 0;
    };
    std::vector<Did> did;  // per phase, over its runs

    // Runs the watch until every phase is reached (or, for a broken watch, 200 runs);
    // `whileStarting` writes on a thread of its own from before the watches are set until it is done.
    void Watch(std::vector<Phase> phases, const std::function<void()>& whileStarting = {})
    {
        kn::TKNRunRequest request;
        request.Left = left;
        request.Right = kind.Location(right);
        request.Options = kn::DefaultOptions(left.c_str());
        request.Action = kn::TKNAction::TwoWay;
        request.StateFile = base + "/state.db";
        kn::TKNWatchSettings settings;
        settings.Delay = 0.05;
        settings.Interval = 0.5;  // the server side is polled
        kn::TKNWatchLoop watch(engine, observer, request, settings);
        std::thread starting;
        if (whileStarting) starting = std::thread(whileStarting);
        std::vector<std::string> notices;
        std::string error;
        const bool started = watch.Start(notices, error);
        struct Join {
            std::thread& t;
            ~Join()
            {
                if (t.joinable()) t.join();
            }
        } join{starting};
        ASSERT_TRUE(started) << error;
        EXPECT_EQ(notices, std::vector<std::string>{});
        std::size_t phase = 0, firstRun = 0;
        watch.Run(
            -1, [&] { return phase == phases.size() || runs.size() >= 200; },
            [&](const kn::TKNWatchRun& run) {
                runs.push_back(run);
                did.resize(phases.size());
                did[phase].Copied += run.Done.FilesToCopy;
                did[phase].Deleted += run.Done.Deletions();
                did[phase].Renamed += run.Done.Renames;
                if (runs.size() == firstRun + 1 && phases[phase].AfterFirst) phases[phase].AfterFirst();
                if (!phases[phase].Reached()) return;
                if (++phase < phases.size()) {
                    phases[phase].Act();
                    firstRun = runs.size();
                }
            });
        ASSERT_EQ(phase, phases.size()) << "the watch gave up after " << runs.size()
                                        << " runs; the last: " << runs.back().Why << " " << runs.back().Error;
    }
    bool RightIs(const Tree& tree) { return Snapshot(right) == tree; }
};

TEST_P(WatchLoop, KeepsTheTreesInStepAsTheyChange)
{
    MakeDirs(left);
    MakeDirs(right + "/docs");
    WriteFile(right + "/docs/old.txt", "from the right");
    constexpr int kStarting = 300;
    Tree expected = {{"docs", "<dir>"}, {"docs/old.txt", "from the right"}};
    for (int i = 0; i < kStarting; ++i) expected["f" + std::to_string(i)] = std::to_string(i);
    std::unique_ptr<kn::TKNRun> other;

    std::vector<Phase> phases = {
        {{}, [&] { return RightIs(expected) && Snapshot(left) == expected; }, {}},
        // An editor writes a temporary and renames it over the file.
        {[&] {
             WriteFile(left + "/docs/.old.txt.swp", "edited");
             ASSERT_EQ(::rename((left + "/docs/.old.txt.swp").c_str(), (left + "/docs/old.txt").c_str()), 0);
             expected["docs/old.txt"] = "edited";
         },
         [&] { return RightIs(expected); },
         {}},
        {[&] {
             ASSERT_EQ(::rename((left + "/docs").c_str(), (left + "/papers").c_str()), 0);
             expected.erase("docs");
             expected.erase("docs/old.txt");
             expected["papers"] = "<dir>";
             expected["papers/old.txt"] = "edited";
         },
         [&] { return RightIs(expected); },
         {}},
        // Another run holds the pair: the watch's run is refused, then tried again.
        {[&] {
             other = std::make_unique<kn::TKNRun>(engine, observer);
             ASSERT_EQ(other->CheckRoots(left, kind.Location(right)), "");
             ASSERT_EQ(other->Lock(false), "");
             WriteFile(left + "/late.txt", "late");
             expected["late.txt"] = "late";
         },
         [&] { return RightIs(expected); },
         [&] {
             EXPECT_FALSE(runs.back().Ok);
             EXPECT_NE(runs.back().Error, "");
             other->Unlock();
         }},
    };
    Watch(phases, [&] {
        for (int i = 0; i < kStarting; ++i) WriteFile(left + "/f" + std::to_string(i), std::to_string(i));
    });
    EXPECT_EQ(runs.front().Why, "start");
    ASSERT_EQ(did.size(), phases.size());
    EXPECT_EQ(did[1].Copied, 1) << "the save by rename is one copy";
    EXPECT_EQ(did[1].Deleted, 0) << "and no deletion";
    EXPECT_EQ(did[2].Renamed, 1) << "the folder renamed is renamed on the other side";
    EXPECT_EQ(did[2].Copied, 0);
    EXPECT_EQ(Snapshot(left), expected) << "nothing came back to the left but what was there";
}

INSTANTIATE_TEST_SUITE_P(Kinds, WatchLoop, testing::Values("Local", "Sftp"),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
