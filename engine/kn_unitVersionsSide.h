// The versions kept on a side (engine/kn_unitVersions.h), found, pruned and put back through
// the side interface alone, so that they work alike on every kind of side.
//
// Errors: TKNSideResult, as the sides give it. A folder of the versions that cannot be listed
// fails the walk (a failed listing is never "no versions"); a missing versions folder is none.
// Pruning goes on past a version it cannot remove and names it among its failures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/kn_unitVersions.h"
#include "side/kn_unitSide.h"

namespace kn {

struct TKNVersion {
    TKNSidePath Of;       // the path it is a version of, below the root
    TKNSidePath At;       // where it is kept, below the root (in the versions folder)
    TKNVersionName Name;  // the run it came from and the side
    TKNSideEntry Entry;   // as kept: its size, time and mode (a link as a link)
};

// Where the version of `path` made by the run started at `runMs`, from the side `right`, is kept.
TKNSidePath VersionPathOf(const TKNSidePath& path, int64_t runMs, bool right);

// The versions of `of` and of every path beneath it (the root: all of them), ordered by the path
// they are versions of, and newest first for each.
TKNSideResult ListVersions(TKNSide& side, const TKNSidePath& of, std::vector<TKNVersion>& versions);

struct TKNPruned {
    int64_t Removed = 0;
    std::vector<std::string> Failures;  // messages ready to be shown
};
// Removes, from each path's versions, those `rule` removes at `nowMs` (never the newest one).
TKNSideResult PruneVersions(TKNSide& side, const TKNKeepRule& rule, int64_t nowMs, TKNPruned& pruned);

// The newest version of exactly `path` in `versions` (as ListVersions orders them) kept by a
// run at or before `atMs` (to the second; none: the newest); null where there is none.
const TKNVersion* NewestVersionOf(const std::vector<TKNVersion>& versions, const TKNSidePath& path,
                                  std::optional<int64_t> atMs);

// Puts `version` back at `target` on its side: what stands there now (a file or a link) is kept
// as a version of the run at `nowMs` first, then the version is copied there through `writer`
// (a second side of the same location: a side streams to another, never to itself) as a new
// file that replaces nothing, or made as the link it is. The version stays. A folder at
// `target` fails with kind Exists.
TKNSideResult RestoreVersion(TKNSide& side, TKNSide& writer, const TKNVersion& version, const TKNSidePath& target,
                             int64_t nowMs);

// Makes the folders of `at` below the root that are missing, the versions folder 0700 and each
// folder within it with the bits of the folder it stands for (0700 added), so that a private
// folder's names stay private there.
TKNSideResult MakeVersionFolders(TKNSide& side, const TKNSidePath& at);

}  // namespace kn
