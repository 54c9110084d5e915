// The options of the commands that update (update, watch): what they ask for, their option
// lines, and the run layer's request they make.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/cli/cli_compare_options.h"
#include "app/cli/cli_compare_run.h"
#include "app/cli/cli_output.h"
#include "engine/kn_unitRun.h"

namespace cli {

struct UpdateFlags {
    std::optional<kn::TKNAction> Direction;  // unset: the options' (or preset's) default action
    bool Force = false;
    bool MultiThread = false;
    std::optional<int> Transfers;  // --transfers N
    bool Backup = false;
    bool DryRun = false;
    std::optional<int64_t> MaxDelete;                                  // --max-delete N
    kn::TKNConflictPolicy Conflict = kn::TKNConflictPolicy::KeepBoth;  // --conflict (two-way)
    bool Wait = false;                                                 // --wait
    std::optional<int64_t> BandwidthLimit;                             // --bwlimit RATE
    std::string VersionsLocation;                                      // --versions LOCATION
};

// The option lines of an update: --preset (its name into `presetName`), the direction, --force,
// --backup, transfers, --bwlimit, --dry-run, --wait, --max-delete, --conflict, the versions
// options and the output options.
std::vector<CompareOption> UpdateOptionList(UpdateFlags& flags, std::string& presetName, OutputOptions& output);

// Why `options` and `flags` cannot go together (versions and their retention); empty when they can.
std::string VersionsProblem(const kn::TKNOptionsRec& options, const UpdateFlags& flags);

// The run layer's request for `line` as `flags` ask (flags.Direction set).
kn::TKNRunRequest UpdateRequest(const CompareCommandLine& line, const UpdateFlags& flags);

}  // namespace cli
