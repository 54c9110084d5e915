// A watch of one pair of roots (kestrune-cli watch): it runs the update, then waits for changes
// and runs again, as kn_unitWatchSchedule.h decides, each time through the run layer
// (engine/kn_unitRun.h) like any other run: the roots' checks, the lock of the pair taken per
// run (a run in between is refused and tried again after a back-off, never raced), the
// deletion guard. Local roots are watched (kn_unitFolderWatcher.h) before the first comparison,
// so nothing written while the watch starts is missed; servers and folders that cannot be
// watched are compared every Interval. A run of changed folders compares only those
// (TKNFileCompare::CompareFolders); a two-way run, whose plan needs whole listings, compares
// the whole trees.
//
// Errors are data: each run ends in a TKNWatchRun, failed or not; only a local root that
// cannot be watched at all fails Start.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/kn_unitRun.h"
#include "engine/kn_unitUpdatePlan.h"
#include "watch/kn_unitFolderWatcher.h"
#include "watch/kn_unitWatchSchedule.h"

namespace kn {

struct TKNWatchRun {
    std::string Why;          // the schedule's reason: "start", "changes", "poll", "retry" ...
    bool Full = true;         // compared the whole trees, else `Folders` folders
    std::size_t Folders = 0;  //
    TKNRunResult Result;
    TKNPlanTotals Done;  // what the update did
    bool Ok = false;     // compared, and nothing failed or was refused
    std::string Error;   // why not, in words
    double Seconds = 0;  // how long it took
};

class TKNWatchLoop {
public:
    // `engine` and `observer` serve every run; `request` is each run's (its Folders are set per run).
    TKNWatchLoop(TKNFileCompare& engine, TKNRunObserver& observer, TKNRunRequest request, TKNWatchSettings settings);
    ~TKNWatchLoop();
    TKNWatchLoop(const TKNWatchLoop&) = delete;
    TKNWatchLoop& operator=(const TKNWatchLoop&) = delete;

    // Watches every folder of the local roots. `notices` gets what cannot be watched (the
    // system's limit by name, with the number it takes); false with `error` when a local root
    // cannot be watched at all.
    bool Start(std::vector<std::string>& notices, std::string& error);
    // Runs, and waits between runs, until `stopped()` is true. `wakeFd` (when not -1) ends a
    // wait when it becomes readable, so that a stop is seen at once. `ran` hears of every run.
    void Run(int wakeFd, const std::function<bool()>& stopped, const std::function<void(const TKNWatchRun&)>& ran);

private:
    void TakeEvents(double now);
    void Wait(double seconds, int wakeFd);
    TKNWatchRun RunStep(const TKNWatchStep& step);

    TKNFileCompare& engine_;
    TKNRunObserver& observer_;
    TKNRunRequest request_;
    TKNWatchSettings settings_;
    TKNWatchState state_;
    std::vector<std::unique_ptr<TKNFolderWatcher>> watchers_;
};

// The watch's clock: seconds on a steady clock.
double WatchNow();

}  // namespace kn
