// Versions on the written side (engine/kn_unitVersions.h): a worker moves the entry an update
// replaces or deletes into its side's versions folder, a rename there (a copy on the side where
// it cannot rename), never a transfer; or, with the versions elsewhere, copies it into another
// location's versions folder. The run prunes the versions of each place it made one in.
#include <chrono>

#include "engine/kn_unitCompareUpdate.h"
#include "engine/kn_unitUpdateStep.h"
#include "engine/kn_unitVersionsSide.h"
#include "framework/vex_unitText.h"
#include "side/kn_unitSideCopy.h"
#include "side/kn_unitSideRules.h"

namespace kn {

int64_t VersionsNow(const TKNFileCompare& engine)
{
    if (engine.VersionsClock) return engine.VersionsClock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// `current` is the entry as the check just found it. A rename moves it whole, whatever happens
// to it meanwhile: nothing written to it is lost. Its folders are made once per worker; a
// rename that finds one gone makes them again.
TKNUpdateWorker::TDone TKNUpdateWorker::KeepVersion(TStep& step, const TKNSideEntry& current)
{
    if (!run_.VersionsElsewhere.empty()) return KeepVersionElsewhere(step, current);
    const bool right = step.Op->WritesRight;
    TKNSide& side = Reached(right);
    const TKNSidePath at = VersionPathOf(step.Path, run_.RunMs, right);
    const std::string shownAt = side.Shown(at);
    std::set<std::string>& made = versionFolders_[right ? 1 : 0];
    const auto makeFolders = [&] {
        TKNSideResult r = MakeVersionFolders(side, at);
        if (r) made.insert(at.Parent().Text());
        return r;
    };
    TKNSideResult kept;
    if (!made.count(at.Parent().Text())) kept = makeFolders();
    const bool rename = side.Caps().Rename;
    const auto keep = [&] {
        if (rename) return side.Rename(step.Path, at);
        TKNWriteTerms terms;
        terms.Size = current.Size;
        terms.MTime = current.MTime;
        terms.MTimeNsec = current.MTimeNsec;
        terms.Mode = current.ModeKnown ? static_cast<int>(current.Mode) : -1;
        terms.Replaces = ExpectedAbsent();
        if (side.Caps().ServerCopy) return side.CopyWithin(step.Path, at, terms);
        return TKNSideResult::Fail(TKNSideError::Unsupported, "the side can neither rename nor copy on itself.");
    };
    if (kept) kept = keep();
    if (kept.Kind == TKNSideError::NotFound && made.erase(at.Parent().Text()) && (kept = makeFolders())) kept = keep();
    if (!kept)
        return {kept.Kind, "\"" + step.ShownWritten + "\" could not be kept as the version \"" + shownAt +
                               "\": " + Reason(kept, step.ShownWritten, shownAt)};
    if (rename) run_.MovedAway(step.Index);
    run_.VersionMade(right ? 1 : 0);
    return {};
}

// A copy through a side of the location's own, as a backup is: the entry stays where it is
// for the operation that waited for it. A link is kept as the link it is.
TKNUpdateWorker::TDone TKNUpdateWorker::KeepVersionElsewhere(TStep& step, const TKNSideEntry& current)
{
    const bool right = step.Op->WritesRight;
    const TKNSidePath at = VersionPathOf(step.Path, run_.RunMs, right);
    std::string shownAt = HideLocationPasswords(run_.VersionsElsewhere);
    const auto failed = [&](const TKNSideResult& r) {
        return TDone{r.Kind, "\"" + step.ShownWritten + "\" could not be kept as the version \"" + shownAt +
                                 "\": " + Reason(r, step.ShownWritten, shownAt)};
    };
    if (!versions_) {
        versions_ = run_.OpenWorkerSide(run_.VersionsElsewhere, context_);
        if (TKNSideResult connected = versions_->Connect(); !connected) {
            versions_.reset();
            return failed(connected);
        }
    }
    shownAt = versions_->Shown(at);
    std::set<std::string>& made = versionFolders_[2];
    if (!made.count(at.Parent().Text())) {
        if (TKNSideResult r = MakeVersionFolders(*versions_, at); !r) return failed(r);
        made.insert(at.Parent().Text());
    }
    TKNWriteTerms terms;
    terms.Size = current.Size;
    terms.MTime = current.MTime;
    terms.MTimeNsec = current.MTimeNsec;
    terms.Mode = current.ModeKnown ? static_cast<int>(ModeForCopy(current.Mode, false)) : -1;
    terms.Replaces = ExpectedAbsent();
    const TKNSideResult kept = current.Link ? versions_->MakeLink(at, current.LinkTarget, terms)
                                            : CopyBetweenSides(Reached(right), step.Path, *versions_, at, terms, {});
    if (!kept) return failed(kept);
    run_.VersionMade(2);
    return {};
}

void TKNUpdateThread::VersionMade(int place)
{
    versionsMade_[place] = true;
    std::lock_guard<std::mutex> lock(OutcomeLock);
    ++Outcome.VersionsKept;
}

bool TKNUpdateWorker::VersionTookIt(const TStep& step) const
{
    return step.Op->After >= 0 && run_.WasMovedAway(static_cast<std::size_t>(step.Op->After));
}

// Through a side of its own, once every worker is done: a failure to reach the side or to list
// the versions is the run's failure, as is each version that could not be removed.
void TKNUpdateThread::PruneVersionsKept()
{
    if (FileCompare.KeepVersions.KeepsAll()) return;
    for (int place : {0, 1, 2}) {
        if (!versionsMade_[place]) continue;
        const bool right = place == 1;
        const std::string location = place == 2 ? VersionsElsewhere : Location(right);
        TKNSideContext context;
        context.Notice = [this](const std::string& text) { Notice(text); };
        std::unique_ptr<TKNSide> side = OpenWorkerSide(location, context);
        TKNPruned pruned;
        TKNSideResult done = side->Connect();
        if (done) done = PruneVersions(*side, FileCompare.KeepVersions, VersionsNow(FileCompare), pruned);
        if (!done)
            pruned.Failures.push_back("The old versions of " + Quoted(HideLocationPasswords(location)) +
                                      " could not be pruned: " + done.Message);
        std::lock_guard<std::mutex> lock(OutcomeLock);
        Outcome.VersionsRemoved += pruned.Removed;
        for (const std::string& failure : pruned.Failures) {
            Outcome.Failures.push_back({right ? TKNOperation::DeleteRight : TKNOperation::DeleteLeft, {}, {}, failure});
            Reports.Error(failure);
        }
    }
}

}  // namespace kn
