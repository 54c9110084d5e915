// kestrune-cli watch: keeps two folder trees in step while they change. It runs an update of the
// pair (two-way unless told otherwise), then waits for changes and runs again (see
// watch/kn_unitWatchLoop.h), printing one line (or a "run" record) for each run, until SIGINT,
// SIGTERM or SIGHUP ends it.
#include <cmath>
#include <cstdio>
#include <ctime>

#include "app/cli/cli_command.h"
#include "app/cli/cli_compare_run.h"
#include "app/cli/cli_update_flags.h"
#include "app/cli/cli_update_report.h"
#include "engine/kn_unitSideRegistry.h"
#include "engine/kn_unitUpdatePlan.h"
#include "framework/vex_unitCounts.h"
#include "watch/kn_unitWatchLoop.h"

namespace {

const char* const kUsageHead =
    "Usage: kestrune-cli watch [OPTIONS] LEFT RIGHT [--action DIRECTION] [--delay S] [--interval S]\n"
    "                          [--full-every S] [the options of update]\n"
    "Runs an update of LEFT and RIGHT (two-way unless --action or the preset says otherwise),\n"
    "then waits for changes and runs again, until it is stopped. Local folders are watched for\n"
    "changes, every folder of them before the first comparison, so nothing written while the\n"
    "watch starts is missed; a run waits for --delay seconds of quiet after the last change (a\n"
    "burst of changes is one run) and compares only the folders that changed (a two-way run, and\n"
    "a run after a folder came or went, compare the whole trees). Servers, and folders that\n"
    "cannot be watched (the system's limit of watches is named with the number it takes), are\n"
    "compared every --interval seconds; the whole trees every --full-every seconds, and after\n"
    "events were lost. A run that fails (a server away, a run of the pair in progress, a\n"
    "deletion the guard refuses) is tried again after 1, 2, 4 ... seconds, at most --interval.\n"
    "Each run prints one line: its time, why it ran and what it did (\"nothing to do\"), or with\n"
    "--format jsonl one \"run\" record; failures go to standard error.\n"
    "\nOptions:\n";

const char* const kUsageTail =
    "  -h, --help                    show this text\n"
    "\nSIGINT (Ctrl+C), SIGTERM or SIGHUP ends the watch, stopping a run in progress as Ctrl+C stops\n"
    "an update. --dry-run is refused: a watch carries its runs out.\n"
    "\nExit status: 0 the watch was ended by a signal; 2 a usage error, a missing folder, or a\n"
    "folder that cannot be watched at all.\n";

struct WatchFlags {
    double Delay = 2, Interval = 60, FullEvery = 3600;
};

cli::CompareOption SecondsOption(const char* name, const char* help, double& target)
{
    return {name, "S", help, [&target](const std::string& value, cli::CompareArgs&, std::string& error) {
                char* end = nullptr;
                const double seconds = std::strtod(value.c_str(), &end);
                if (value.empty() || *end != '\0' || !std::isfinite(seconds) || seconds < 0 || seconds > 86400 * 7) {
                    error = "expected seconds from 0 to 604800, not \"" + value + "\"";
                    return false;
                }
                target = seconds;
                return true;
            }};
}

std::string LocalTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// One run as a line of text or a "run" record.
void PrintRun(const kn::TKNWatchRun& run, const kn::TKNFileCompare& engine, const cli::UpdateReport& report,
              const cli::OutputOptions& output)
{
    const std::string scope = run.Full ? "whole trees" : vex::CountOf(run.Folders, "folder", "folders");
    if (output.Format == cli::OutputFormat::Jsonl) {
        vex::TJsonObject object;
        object.String("type", "run").Number("version", cli::kJsonSchemaVersion).String("why", run.Why);
        object.Bool("full", run.Full).Number("folders", static_cast<int64_t>(run.Folders));
        if (run.Result.Updated) cli::AddCounts(object, report.Counts(false));
        object.Bool("changed", run.Result.Changed).Bool("ok", run.Ok);
        if (run.Error.empty())
            object.Null("error");
        else
            object.String("error", kn::HideLocationPasswords(run.Error));
        cli::WriteLine(object.Number("ms", std::llround(run.Seconds * 1000)).Text());
    } else if (run.Ok) {
        const std::string done =
            run.Result.Changed ? vex::GroupCountsInText(kn::DoneLine(engine.LastUpdate())) : "nothing to do.";
        std::printf("%s %s (%s): %s\n", LocalTime().c_str(), run.Why.c_str(), scope.c_str(), done.c_str());
    }
    if (!run.Ok && !run.Result.Stopped)
        std::fprintf(stderr, "kestrune-cli watch: %s %s (%s): %s; tried again later.\n", LocalTime().c_str(),
                     run.Why.c_str(), scope.c_str(), kn::HideLocationPasswords(run.Error).c_str());
    std::fflush(stdout);
}

const cli::CompareCommandText kText = {"watch", kUsageHead, kUsageTail};

int RunWatch(std::vector<std::string> argv)
{
    cli::UpdateFlags flags;
    WatchFlags times;
    std::string presetName;
    cli::OutputOptions output;
    std::vector<cli::CompareOption> extra = cli::UpdateOptionList(flags, presetName, output);
    extra.push_back(SecondsOption("--delay", "quiet time after the last change before a run (default 2)", times.Delay));
    extra.push_back(SecondsOption("--interval", "servers and unwatched folders are compared this often (default 60)",
                                  times.Interval));
    extra.push_back(
        SecondsOption("--full-every", "the whole trees are compared this often (default 3600)", times.FullEvery));
    cli::CompareCommandLine line;
    if (auto done = cli::ReadCompareCommandLine(kText, argv, extra, presetName, line)) return *done;
    if (!flags.Direction) flags.Direction = presetName.empty() ? kn::TKNAction::TwoWay : line.Args.Options.Action;
    std::string problem = cli::VersionsProblem(line.Args.Options, flags);
    if (flags.DryRun) problem = "--dry-run: a watch carries its runs out.";
    if (!problem.empty()) {
        std::fprintf(stderr, "kestrune-cli watch: %s\nTry 'kestrune-cli watch --help'.\n", problem.c_str());
        return cli::ExitUsage;
    }
    kn::TKNFileCompare engine;
    if (auto refused = cli::RefuseRoots(kText, line, output, engine)) return *refused;
    cli::OutputOptions quiet = output;
    quiet.Quiet = true;  // one line a run; failures still go to standard error
    cli::UpdateReport report(engine, quiet);
    cli::InterruptStops stops(engine);
    cli::RunObserver observer(&report);
    kn::TKNRunRequest request = cli::UpdateRequest(line, flags);
    // Asked once, not at every run.
    for (std::string* location : {&request.Left, &request.Right})
        if (kn::AsksForPassword(*location)) *location = observer.SupplyPassword(*location);

    kn::TKNWatchSettings settings;
    settings.Delay = times.Delay;
    settings.Interval = std::max(times.Interval, 1.0);
    settings.FullEvery = std::max(times.FullEvery, 1.0);
    kn::TKNWatchLoop watch(engine, observer, request, settings);
    std::vector<std::string> notices;
    std::string error;
    if (!watch.Start(notices, error)) {
        std::fprintf(stderr, "kestrune-cli watch: %s\n", error.c_str());
        return cli::ExitUsage;
    }
    for (const std::string& notice : notices) std::fprintf(stderr, "kestrune-cli watch: %s\n", notice.c_str());
    watch.Run(
        cli::InterruptStops::WakeFd(), [] { return cli::InterruptStops::Interrupted(); },
        [&](const kn::TKNWatchRun& run) { PrintRun(run, engine, report, output); });
    cli::SummaryFacts facts;
    facts.Command = "watch";
    facts.Stopped = true;
    facts.Rows = engine.Items.size();
    return cli::Summarize(output, facts, engine);
}

const cli::CliCommandRegistration watchCommand("watch", "keep two folder trees in step while they change", RunWatch);

}  // namespace
