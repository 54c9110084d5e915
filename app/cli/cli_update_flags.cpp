#include "app/cli/cli_update_flags.h"

#include <algorithm>

#include "app/cli/cli_compare_preset.h"
#include "app/cli/cli_update_report.h"
#include "app/cli/cli_versions.h"
#include "engine/kn_unitTwoWayPlan.h"

namespace cli {

namespace {

bool ParseMaxDelete(const std::string& value, UpdateFlags& flags, std::string& error)
{
    std::optional<int64_t> n = ParseCount(value);
    if (!n) {
        error = "expected a count of entries, not \"" + value + "\"";
        return false;
    }
    flags.MaxDelete = *n;
    return true;
}

bool ParseDirection(const std::string& value, UpdateFlags& flags, std::string& error)
{
    kn::TKNAction action = kn::TKNAction::Auto;
    if (!ActionOfWord(value, action)) {
        error = "expected left-to-right, right-to-left, auto or two-way, not \"" + value + "\"";
        return false;
    }
    flags.Direction = action;
    return true;
}

}  // namespace

std::vector<CompareOption> UpdateOptionList(UpdateFlags& flags, std::string& presetName, OutputOptions& output)
{
    auto flag = [](bool& target) {
        return [&target](const std::string&, CompareArgs&, std::string&) { return target = true; };
    };
    std::vector<CompareOption> options = {
        PresetOption(presetName),
        {"--action", "DIRECTION", "left-to-right, right-to-left, auto or two-way (default: the preset's, else auto)",
         [&flags](const std::string& v, CompareArgs&, std::string& e) { return ParseDirection(v, flags, e); }},
        {"--force", nullptr, "also overwrite newer entries and delete one-sided ones", flag(flags.Force)},
        {"--backup", nullptr, "keep what is overwritten or deleted in the program folder", flag(flags.Backup)},
        TransfersOption(flags.Transfers),
        BandwidthOption(flags.BandwidthLimit),
        {"--multi-thread", nullptr, "at least two transfers at once (as older versions took it)",
         flag(flags.MultiThread)},
        {"--dry-run", nullptr, "print the operations an update would do, change nothing", flag(flags.DryRun)},
        {"--wait", nullptr, "wait for a run of the same folders in progress instead of refusing", flag(flags.Wait)},
        {"--max-delete", "N", "allow the update to delete up to N entries (default: refuse deleting most of a side)",
         [&flags](const std::string& v, CompareArgs&, std::string& e) { return ParseMaxDelete(v, flags, e); }},
        {"--conflict", "POLICY", "two-way: keep-both (default), newer, left, right or skip",
         [&flags](const std::string& v, CompareArgs&, std::string& e) {
             if (kn::ConflictPolicyOf(v, flags.Conflict)) return true;
             e = "expected keep-both, newer, left, right or skip, not \"" + v + "\"";
             return false;
         }},
    };
    for (CompareOption& option : VersionsOptionList(flags.VersionsLocation)) options.push_back(std::move(option));
    for (CompareOption& option : OutputOptionList(output)) options.push_back(std::move(option));
    return options;
}

// Versions replace the program folder's backups, and only versions are pruned.
std::string VersionsProblem(const kn::TKNOptionsRec& options, const UpdateFlags& flags)
{
    const bool versions = kn::VersionsOnSideOf(options) || !flags.VersionsLocation.empty();
    if (versions && flags.Backup) return "--backup and --versions keep the same files in two places: give one.";
    if (!versions && !kn::KeepRuleOf(options).KeepsAll())
        return "--keep and --keep-days prune versions: give --versions side or --versions LOCATION.";
    return {};
}

kn::TKNRunRequest UpdateRequest(const CompareCommandLine& line, const UpdateFlags& flags)
{
    kn::TKNRunRequest request;
    request.Left = line.Left;
    request.Right = line.Right;
    request.Options = line.Args.Options;
    request.Action = *flags.Direction;
    request.Force = flags.Force;
    request.Backup = flags.Backup;
    request.DryRun = flags.DryRun;
    request.Transfers = flags.Transfers;
    request.BandwidthLimit = flags.BandwidthLimit;
    if (flags.MultiThread && !flags.Transfers)
        request.Transfers = std::max(kn::TransfersOf(line.Args.Options.Transfers), 2);
    request.MaxDelete = flags.MaxDelete;
    request.Conflict = flags.Conflict;
    request.Wait = flags.Wait;
    // Versions elsewhere take the place of versions on the side (a preset's included).
    request.VersionsLocation = flags.VersionsLocation;
    if (!flags.VersionsLocation.empty()) request.Options.Versions = 0;
    return request;
}

}  // namespace cli
