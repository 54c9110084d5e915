// Versions: what an update replaces or deletes, kept on the written side itself, and which of
// them are kept as they age.
//
// Layout, at the written root, in a folder of the program's own that no comparison shows, each
// version beside the versions of the other names of its folder:
//   .kn~versions~/<the folders of the path>/<its name>~<run time>~<L|R>~<check>
//   e.g. ".kn~versions~/docs/report.txt~20261211T154615.123Z~R~5b1e06c4"
// The run time is the UTC time the run started (the versions a run made share it), L or R the
// side the version came from, and the check (eight hex digits over the rest) makes the name one
// no person would choose: only names that pass it are versions, and only they are ever pruned.
// A name too long to take the suffix within 255 bytes is cut and ends in a hash of itself
// (VersionLeafOf). A version is the entry itself moved there: its bytes, time and mode as they
// were, a link as a link.
//
// Retention (TKNKeepRule), applied to each path's versions at once:
// - Count N: the N newest stay;
// - Days D: versions older than D days go;
// - Staggered up to MaxDays: every version of the last hour, then one per hour for a day, one
//   per day for 30 days and one per week up to MaxDays; older ones go. The one kept in each step
//   is its oldest, so that a kept version stays kept as it ages into the next step.
// Rules combine (a version goes when any rule says so); the newest version of a path always
// stays.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kn {

// The folder at the root of a side that holds the versions.
constexpr std::string_view kVersionsFolder = ".kn~versions~";

// The form `name` takes in its versions' names: itself, or where it is longer than
// kMaxVersionLeaf bytes its start (never cut inside a UTF-8 sequence), "~" and a hash of it.
constexpr std::size_t kMaxVersionLeaf = 223;
std::string VersionLeafOf(std::string_view name);

// The name of the version of `name` made by the run that started at `runMs` (UTC milliseconds
// since 1970) from the side `right`, e.g. "report.txt~20261211T154615.123Z~R~5b1e06c4".
std::string VersionName(std::string_view name, int64_t runMs, bool right);

struct TKNVersionName {
    std::string Leaf;  // VersionLeafOf the name it is a version of
    int64_t RunMs = 0;
    bool Right = false;
};
// What a name VersionName made says; false for any other name (a user's file).
bool ParseVersionName(std::string_view name, TKNVersionName& version);

// "2026-12-11 15:46:15" (UTC, to the second) for a run time; ParseVersionTime reads that form,
// with or without the seconds, a "T" in place of the blank, and a bare date (its midnight).
std::string ShownVersionTime(int64_t runMs);
bool ParseVersionTime(const std::string& text, int64_t& runMs);

struct TKNKeepRule {
    int Count = 0;  // 0: no limit by number
    int Days = 0;   // 0: no limit by age
    bool Staggered = false;
    int MaxDays = 365;  // where Staggered

    bool KeepsAll() const { return Count == 0 && Days == 0 && !Staggered; }
};

// Reads --keep's value: "N" (1 and up) or "staggered[:MAXDAYS]" into `rule` (its Days stay);
// false with `error` set for anything else, e.g. "--keep takes a number of versions or
// "staggered[:DAYS]", not "x"."
bool ParseKeepRule(const std::string& text, TKNKeepRule& rule, std::string& error);
// The rule as --keep and --keep-days would give it, e.g. "3 versions, 30 days" or "staggered
// up to 365 days"; "all" where it keeps every version.
std::string KeepRuleText(const TKNKeepRule& rule);

// Of one path's versions made at `runMs` (any order), the positions of those `rule` removes at
// `nowMs`: never the newest. E.g. Count 2 of {1, 3, 2} gives {0}.
std::vector<std::size_t> VersionsToPrune(const std::vector<int64_t>& runMs, int64_t nowMs, const TKNKeepRule& rule);

}  // namespace kn
