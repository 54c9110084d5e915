#include "watch/kn_unitWatchLoop.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cmath>

#include "engine/kn_unitSideRegistry.h"
#include "engine/kn_unitTwoWayRun.h"
#include "engine/kn_unitUpdatePlan.h"
#include "framework/vex_unitCounts.h"

namespace kn {

double WatchNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

TKNWatchLoop::TKNWatchLoop(TKNFileCompare& engine, TKNRunObserver& observer, TKNRunRequest request,
                           TKNWatchSettings settings)
    : engine_(engine), observer_(observer), request_(std::move(request)), settings_(std::move(settings))
{
    request_.Update = true;
    request_.DryRun = false;
    request_.Wait = false;  // a run in progress is a failure of this one, tried again
}

TKNWatchLoop::~TKNWatchLoop() = default;

bool TKNWatchLoop::Start(std::vector<std::string>& notices, std::string& error)
{
    watchers_.clear();
    settings_.PolledFolders.clear();
    settings_.Polled = false;
    for (const std::string* root : {&request_.Left, &request_.Right}) {
        if (IsRemoteLocation(*root)) {
            settings_.Polled = true;  // nothing tells what changed on a server
            continue;
        }
        auto watcher = std::make_unique<TKNFolderWatcher>(*root);
        if (!watcher->Start()) {
            error = "\"" + *root + "\" cannot be watched: " + watcher->Error();
            return false;
        }
        if (!watcher->Unwatched().empty()) {
            settings_.Polled = true;
            for (const std::string& folder : watcher->Unwatched()) settings_.PolledFolders[folder] = true;
            notices.push_back(watcher->LimitText() + "; they are compared every " +
                              std::to_string(std::lround(settings_.Interval)) + " s");
        }
        watchers_.push_back(std::move(watcher));
    }
    // A server side makes every poll a whole comparison: no folder list stands for it.
    if (settings_.Polled && watchers_.size() < 2) settings_.PolledFolders.clear();
    state_ = {};
    return true;
}

void TKNWatchLoop::TakeEvents(double now)
{
    std::vector<TKNWatchEvent> events;
    for (const auto& watcher : watchers_) watcher->Read(events);
    for (const TKNWatchEvent& event : events) {
        if (event.What == TKNWatchEvent::Overflow)
            NoteOverflow(state_, now);
        else
            NoteChange(state_, event.Folder, event.What != TKNWatchEvent::Changed, now);
    }
}

void TKNWatchLoop::Wait(double seconds, int wakeFd)
{
    std::vector<pollfd> fds;
    for (const auto& watcher : watchers_) fds.push_back({watcher->Fd(), POLLIN, 0});
    if (wakeFd >= 0) fds.push_back({wakeFd, POLLIN, 0});
    // Rounded up: a wake that comes a little early would only ask again.
    const double ms = std::ceil(std::max(0.0, seconds) * 1000);
    const int timeout = std::isfinite(ms) && ms < INT_MAX ? static_cast<int>(ms) : INT_MAX;
    ::poll(fds.data(), fds.size(), timeout);
}

TKNWatchRun TKNWatchLoop::RunStep(const TKNWatchStep& step)
{
    TKNWatchRun run;
    run.Why = step.Why;
    TKNRunRequest request = request_;
    // Folders with everything beneath them (one that came or went) are compared whole.
    bool tree = false;
    for (const auto& [folder, beneath] : step.Folders) tree = tree || beneath;
    run.Full = step.Full || tree || step.Folders.empty() || request.Action == TKNAction::TwoWay;
    if (!run.Full)
        for (const auto& [folder, beneath] : step.Folders) request.Folders.push_back(folder);
    run.Folders = request.Folders.size();
    const double began = WatchNow();
    TKNRun layer(engine_, observer_);
    run.Result = layer.Execute(request);
    run.Seconds = WatchNow() - began;

    const TKNUpdateOutcome& outcome = engine_.LastUpdate();
    if (run.Result.Updated) run.Done = outcome.Done;
    if (!run.Result.Refusal.empty())
        run.Error = run.Result.Refusal;
    else if (!engine_.ErrorText.empty())
        run.Error = engine_.ErrorText;
    else if (run.Result.Updated && !outcome.Failures.empty())
        run.Error = vex::CountOf(static_cast<int64_t>(outcome.Failures.size()), "operation", "operations") +
                    " failed, the first: " + OperationName(outcome.Failures.front().Op) + " " +
                    outcome.Failures.front().Target + ": " + outcome.Failures.front().Message;
    else if (engine_.TwoWay && engine_.TwoWay->Ready() && engine_.TwoWay->Outcome().Failed > 0)
        run.Error = std::to_string(engine_.TwoWay->Outcome().Failed) + " operations failed";
    else if (engine_.TwoWay && !engine_.TwoWay->Outcome().StateError.empty())
        run.Error = engine_.TwoWay->Outcome().StateError;
    run.Ok = run.Result.Compared && run.Error.empty() && !run.Result.Stopped;
    return run;
}

void TKNWatchLoop::Run(int wakeFd, const std::function<bool()>& stopped,
                       const std::function<void(const TKNWatchRun&)>& ran)
{
    while (!stopped()) {
        double now = WatchNow();
        TakeEvents(now);
        const TKNWatchStep step = NextStep(state_, settings_, now);
        if (!step.RunNow) {
            Wait(step.WakeAt - now, wakeFd);
            continue;
        }
        RunBegins(state_, step, now);
        const TKNWatchRun run = RunStep(step);
        if (run.Result.Stopped || stopped()) {
            ran(run);
            return;
        }
        RunEnded(state_, run.Ok, settings_, WatchNow());
        ran(run);
    }
}

}  // namespace kn
