// kestrune-cli versions and restore: the versions an update kept on a side (--versions side,
// engine/kn_unitVersions.h), listed, and one of them put back through the side with the
// update's rules: what it replaces becomes a version first, nothing is written through a link.
#include "app/cli/cli_versions.h"

#include <cstdio>
#include <ctime>
#include <optional>

#include "app/cli/cli_command.h"
#include "app/cli/cli_output.h"
#include "app/cli/cli_password.h"
#include "app/cli/cli_update_report.h"
#include "engine/kn_unitSideRegistry.h"
#include "engine/kn_unitVersionsSide.h"

namespace {

const char* const kVersionsUsage =
    "Usage: kestrune-cli versions [--format FORMAT] LOCATION [PATH]\n"
    "Lists the versions an update kept in LOCATION's versions folder (see kestrune-cli update):\n"
    "those of PATH and of everything beneath it, or all of them. Each line holds the time of the\n"
    "run that kept it (UTC), the side it came from (L or R), its size, its own time (UTC) and its\n"
    "path; --format tsv gives the same fields and the version's own name, --format jsonl one\n"
    "\"version\" object each (see the README).\n"
    "Exit status: 0 listed (none is no error), 2 a usage error, or the side or its versions\n"
    "could not be read.\n";

const char* const kRestoreUsage =
    "Usage: kestrune-cli restore LOCATION PATH [--at TIME] [--to TARGET]\n"
    "Puts a version of PATH kept in LOCATION's versions folder back at PATH (or at TARGET, a path\n"
    "below LOCATION): the newest one, or the newest kept at or before TIME (UTC, \"2026-12-11\n"
    "15:46:15\", to the minute or a date). What is at the place now is kept as a version first;\n"
    "the version stays. Nothing is written through a link.\n"
    "Exit status: 0 restored, 1 the restore failed, 2 a usage error, no such version, or the side\n"
    "could not be read.\n";

struct Args {
    std::vector<std::string> Operands;
    cli::OutputFormat Format = cli::OutputFormat::Text;
    std::optional<int64_t> At;
    std::string To;
    bool Help = false;
};

int Usage(const char* command, const std::string& problem)
{
    std::fprintf(stderr, "kestrune-cli %s: %s\nTry 'kestrune-cli %s --help'.\n", command,
                 kn::HideLocationPasswords(problem).c_str(), command);
    return cli::ExitUsage;
}

bool ReadArgs(std::vector<std::string>& argv, bool restore, Args& args, std::string& error)
{
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        const bool valued = arg == "--format" || (restore && (arg == "--at" || arg == "--to"));
        if (valued && i + 1 == argv.size()) return error = arg + " needs a value", false;
        if (arg == "-h" || arg == "--help") {
            args.Help = true;
        } else if (arg == "--format" && !restore) {
            if (!cli::ParseOutputFormat(argv[++i], args.Format, error)) return false;
        } else if (arg == "--at" && restore) {
            int64_t at = 0;
            if (!kn::ParseVersionTime(argv[++i], at))
                return error = "expected a time such as \"2026-12-11 15:46\", not \"" + argv[i] + "\"", false;
            args.At = at;
        } else if (arg == "--to" && restore) {
            args.To = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            return error = "unknown option \"" + arg + "\"", false;
        } else {
            args.Operands.push_back(arg);
        }
    }
    return true;
}

// The side of `location`, connected; null with the reason printed.
std::unique_ptr<kn::TKNSide> Reach(const char* command, const std::string& location)
{
    kn::TKNSideContext context;
    context.Notice = [](const std::string& text) {
        std::fprintf(stderr, "%s\n", kn::HideLocationPasswords(text).c_str());
    };
    std::unique_ptr<kn::TKNSide> side = kn::OpenSide(cli::SupplyPassword(cli::FolderArgument(location)), context);
    if (const kn::TKNSideResult connected = side->Connect(); !connected) {
        std::fprintf(stderr, "kestrune-cli %s: %s\n", command, kn::HideLocationPasswords(connected.Message).c_str());
        return nullptr;
    }
    return side;
}

bool PathOf(const char* command, const std::string& text, kn::TKNSidePath& path)
{
    std::string reason;
    if (kn::TKNSidePath::FromRelative(text, path, reason)) return true;
    Usage(command, "\"" + text + "\" is no path below the location: " + reason);
    return false;
}

std::string UtcTime(int64_t seconds)
{
    return kn::ShownVersionTime(seconds * 1000);
}

void PrintVersion(const kn::TKNVersion& v, cli::OutputFormat format)
{
    const std::string run = kn::ShownVersionTime(v.Name.RunMs), side = v.Name.Right ? "R" : "L";
    const std::string size = v.Entry.Link ? "link" : std::to_string(v.Entry.Size);
    if (format == cli::OutputFormat::Jsonl) {
        vex::TJsonObject object;
        object.String("type", "version").String("path", v.Of.Text()).String("run", run);
        object.String("side", v.Name.Right ? "right" : "left").Number("size", v.Entry.Size);
        object.String("mtime", UtcTime(v.Entry.MTime)).Bool("link", v.Entry.Link).String("version", v.At.Text());
        cli::WriteLine(object.Text());
    } else if (format == cli::OutputFormat::Tsv) {
        cli::WriteLine(run + "\t" + side + "\t" + size + "\t" + UtcTime(v.Entry.MTime) + "\t" + v.Of.Text() + "\t" +
                       v.At.Text());
    } else {
        cli::WriteLine(run + "  " + side + "  " + size + "  " + UtcTime(v.Entry.MTime) + "  " + v.Of.Text());
    }
}

int RunVersions(std::vector<std::string> argv)
{
    Args args;
    std::string error;
    if (!ReadArgs(argv, false, args, error)) return Usage("versions", error);
    if (args.Help) return std::fputs(kVersionsUsage, stdout), cli::ExitOk;
    if (args.Operands.empty() || args.Operands.size() > 2) return Usage("versions", "expected LOCATION [PATH]");
    kn::TKNSidePath of;
    if (args.Operands.size() == 2 && !PathOf("versions", args.Operands[1], of)) return cli::ExitUsage;
    std::unique_ptr<kn::TKNSide> side = Reach("versions", args.Operands[0]);
    if (!side) return cli::ExitUsage;
    std::vector<kn::TKNVersion> versions;
    if (const kn::TKNSideResult listed = kn::ListVersions(*side, of, versions); !listed) {
        std::fprintf(stderr, "kestrune-cli versions: %s\n", kn::HideLocationPasswords(listed.Message).c_str());
        return cli::ExitUsage;
    }
    for (const kn::TKNVersion& version : versions) PrintVersion(version, args.Format);
    std::fprintf(stderr, "%zu version(s).\n", versions.size());
    return cli::ExitOk;
}

int RunRestore(std::vector<std::string> argv)
{
    Args args;
    std::string error;
    if (!ReadArgs(argv, true, args, error)) return Usage("restore", error);
    if (args.Help) return std::fputs(kRestoreUsage, stdout), cli::ExitOk;
    if (args.Operands.size() != 2) return Usage("restore", "expected LOCATION PATH");
    kn::TKNSidePath path, target;
    if (!PathOf("restore", args.Operands[1], path)) return cli::ExitUsage;
    if (path.IsRoot()) return Usage("restore", "expected the PATH of a file below LOCATION");
    if (!PathOf("restore", args.To.empty() ? args.Operands[1] : args.To, target)) return cli::ExitUsage;
    std::unique_ptr<kn::TKNSide> side = Reach("restore", args.Operands[0]);
    std::unique_ptr<kn::TKNSide> writer = side ? Reach("restore", args.Operands[0]) : nullptr;
    if (!writer) return cli::ExitUsage;
    std::vector<kn::TKNVersion> versions;
    if (const kn::TKNSideResult listed = kn::ListVersions(*side, path, versions); !listed) {
        std::fprintf(stderr, "kestrune-cli restore: %s\n", kn::HideLocationPasswords(listed.Message).c_str());
        return cli::ExitUsage;
    }
    const kn::TKNVersion* version = kn::NewestVersionOf(versions, path, args.At);
    if (!version)
        return Usage("restore", "no version of \"" + path.Text() + "\" was kept" + (args.At ? " by then" : ""));
    const int64_t nowMs = static_cast<int64_t>(std::time(nullptr)) * 1000;
    if (const kn::TKNSideResult put = kn::RestoreVersion(*side, *writer, *version, target, nowMs); !put) {
        std::fprintf(stderr, "kestrune-cli restore: \"%s\" could not be restored: %s\n", side->Shown(target).c_str(),
                     kn::HideLocationPasswords(put.Message).c_str());
        return cli::ExitFound;
    }
    std::fprintf(stderr, "Restored \"%s\" from the version of %s (%s).\n", side->Shown(target).c_str(),
                 kn::ShownVersionTime(version->Name.RunMs).c_str(), version->Name.Right ? "right" : "left");
    return cli::ExitOk;
}

const cli::CliCommandRegistration versionsCommand("versions", "list the versions updates kept on a side", RunVersions);
const cli::CliCommandRegistration restoreCommand("restore", "put a kept version back", RunRestore);

}  // namespace

namespace cli {

std::vector<CompareOption> VersionsOptionList(std::string& location)
{
    return {
        {"--versions", "side|LOCATION",
         "keep what is overwritten or deleted as versions in the written side's own folder, or in LOCATION's",
         [&location](const std::string& value, CompareArgs& args, std::string& error) {
             if (value == "side") return args.Options.Versions = 1, location.clear(), true;
             if (value.empty()) return error = "expected \"side\" or a location", false;
             location = FolderArgument(value);
             return true;
         }},
        {"--keep", "N|staggered[:DAYS]", "prune versions to N per path, or in staggered steps up to DAYS (365)",
         [](const std::string& value, CompareArgs& args, std::string& error) {
             kn::TKNKeepRule rule = kn::KeepRuleOf(args.Options);
             if (!kn::ParseKeepRule(value, rule, error)) return false;
             kn::SetKeepRule(args.Options, rule);
             return true;
         }},
        {"--keep-days", "DAYS", "prune versions older than DAYS days",
         [](const std::string& value, CompareArgs& args, std::string& error) {
             const std::optional<int64_t> days = ParseCount(value);
             if (!days || *days < 1 || *days > 0xFFFF)
                 return error = "expected a number of days from 1 to 65535, not \"" + value + "\"", false;
             kn::TKNKeepRule rule = kn::KeepRuleOf(args.Options);
             rule.Days = static_cast<int>(*days);
             kn::SetKeepRule(args.Options, rule);
             return true;
         }},
    };
}

}  // namespace cli
