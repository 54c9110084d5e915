#include "engine/kn_unitVersions.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <numeric>
#include <utility>

#include "side/kn_unitSideRules.h"

namespace kn {

namespace {

constexpr int64_t kHourMs = 3600 * 1000LL;
constexpr int64_t kDayMs = 24 * kHourMs;
constexpr std::size_t kStampLength = 20;  // "20261211T154615.123Z"

bool CivilOf(int64_t runMs, std::tm& civil)
{
    const std::time_t seconds = static_cast<std::time_t>(runMs >= 0 ? runMs / 1000 : (runMs - 999) / 1000);
    return gmtime_r(&seconds, &civil) != nullptr;
}

int64_t MsOf(std::tm civil, int ms)
{
    return static_cast<int64_t>(timegm(&civil)) * 1000 + ms;
}

// The step a staggered rule puts a version of age `age` in: {0, 0} keeps it whatever, a
// negative kind removes it.
std::pair<int, int64_t> StaggeredStep(int64_t age, int maxDays)
{
    if (age < kHourMs) return {0, 0};
    if (age < kDayMs) return {1, age / kHourMs};
    if (age < 30 * kDayMs) return {2, age / kDayMs};
    if (age < maxDays * kDayMs) return {3, age / (7 * kDayMs)};
    return {-1, 0};
}

}  // namespace

std::string VersionLeafOf(std::string_view name)
{
    if (name.size() <= kMaxVersionLeaf) return std::string(name);
    return std::string(CutUtf8(name, kMaxVersionLeaf - 9)) + "~" + NameCheck(name);
}

std::string VersionName(std::string_view name, int64_t runMs, bool right)
{
    std::tm civil{};
    CivilOf(runMs, civil);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "~%04d%02d%02dT%02d%02d%02d.%03dZ~%c", civil.tm_year + 1900, civil.tm_mon + 1,
                  civil.tm_mday, civil.tm_hour, civil.tm_min, civil.tm_sec,
                  static_cast<int>(((runMs % 1000) + 1000) % 1000), right ? 'R' : 'L');
    const std::string body = VersionLeafOf(name) + stamp;
    return body + "~" + NameCheck(body);
}

// The name's end: "~" stamp "~" side "~" eight check digits.
bool ParseVersionName(std::string_view name, TKNVersionName& version)
{
    constexpr std::size_t kTail = 1 + kStampLength + 2 + 1 + 8;
    if (name.size() <= kTail) return false;
    const std::size_t at = name.size() - kTail;
    if (name[at] != '~' || name[at + 1 + kStampLength] != '~' || name[name.size() - 9] != '~') return false;
    if (name.substr(name.size() - 8) != NameCheck(name.substr(0, name.size() - 9))) return false;
    const char side = name[at + 2 + kStampLength];
    if (side != 'L' && side != 'R') return false;
    std::tm civil{};
    int ms = 0;
    char t = 0, z = 0;
    const std::string stamp(name.substr(at + 1, kStampLength));
    if (std::sscanf(stamp.c_str(), "%4d%2d%2d%c%2d%2d%2d.%3d%c", &civil.tm_year, &civil.tm_mon, &civil.tm_mday, &t,
                    &civil.tm_hour, &civil.tm_min, &civil.tm_sec, &ms, &z) != 9 ||
        t != 'T' || z != 'Z')
        return false;
    civil.tm_year -= 1900;
    civil.tm_mon -= 1;
    version.Leaf = std::string(name.substr(0, at));
    version.RunMs = MsOf(civil, ms);
    version.Right = side == 'R';
    return true;
}

std::string ShownVersionTime(int64_t runMs)
{
    std::tm civil{};
    CivilOf(runMs, civil);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", civil.tm_year + 1900, civil.tm_mon + 1,
                  civil.tm_mday, civil.tm_hour, civil.tm_min, civil.tm_sec);
    return text;
}

bool ParseVersionTime(const std::string& text, int64_t& runMs)
{
    std::tm civil{};
    char sep = ' ';
    int consumed = 0;
    const int n =
        std::sscanf(text.c_str(), "%4d-%2d-%2d%n%c%2d:%2d%n:%2d%n", &civil.tm_year, &civil.tm_mon, &civil.tm_mday,
                    &consumed, &sep, &civil.tm_hour, &civil.tm_min, &consumed, &civil.tm_sec, &consumed);
    const bool whole = static_cast<std::size_t>(consumed) == text.size();
    if (!whole || (n != 3 && n != 6 && n != 7) || (n > 3 && sep != ' ' && sep != 'T')) return false;
    if (civil.tm_mon < 1 || civil.tm_mon > 12 || civil.tm_mday < 1 || civil.tm_mday > 31 || civil.tm_hour > 23 ||
        civil.tm_min > 59 || civil.tm_sec > 60)
        return false;
    civil.tm_year -= 1900;
    civil.tm_mon -= 1;
    runMs = MsOf(civil, 0);
    return true;
}

bool ParseKeepRule(const std::string& text, TKNKeepRule& rule, std::string& error)
{
    const std::string staggered = "staggered";
    int value = 0, used = 0;
    if (text == staggered) {
        rule.Staggered = true;
        return true;
    }
    if (text.rfind(staggered + ":", 0) == 0 &&
        std::sscanf(text.c_str() + staggered.size() + 1, "%9d%n", &value, &used) == 1 &&
        static_cast<std::size_t>(used) == text.size() - staggered.size() - 1 && value > 0) {
        rule.Staggered = true;
        rule.MaxDays = value;
        return true;
    }
    if (std::sscanf(text.c_str(), "%9d%n", &value, &used) == 1 && static_cast<std::size_t>(used) == text.size() &&
        value > 0) {
        rule.Count = value;
        return true;
    }
    error = "--keep takes a number of versions or \"staggered[:DAYS]\", not \"" + text + "\".";
    return false;
}

std::string KeepRuleText(const TKNKeepRule& rule)
{
    if (rule.KeepsAll()) return "all";
    std::string text;
    const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    if (rule.Count) add(std::to_string(rule.Count) + (rule.Count == 1 ? " version" : " versions"));
    if (rule.Days) add(std::to_string(rule.Days) + (rule.Days == 1 ? " day" : " days"));
    if (rule.Staggered) add("staggered up to " + std::to_string(rule.MaxDays) + " days");
    return text;
}

std::vector<std::size_t> VersionsToPrune(const std::vector<int64_t>& runMs, int64_t nowMs, const TKNKeepRule& rule)
{
    std::vector<std::size_t> byAge(runMs.size());
    std::iota(byAge.begin(), byAge.end(), std::size_t{0});
    // Newest first; equal times in their given order.
    std::stable_sort(byAge.begin(), byAge.end(), [&](std::size_t a, std::size_t b) { return runMs[a] > runMs[b]; });
    std::vector<bool> removed(runMs.size(), false);
    std::map<std::pair<int, int64_t>, bool> stepTaken;
    // Oldest first, so that each staggered step keeps its oldest version.
    for (std::size_t k = byAge.size(); k-- > 1;) {
        const std::size_t i = byAge[k];
        const int64_t age = nowMs - runMs[i];
        bool goes = (rule.Count > 0 && k >= static_cast<std::size_t>(rule.Count)) ||
                    (rule.Days > 0 && age > rule.Days * kDayMs);
        if (rule.Staggered) {
            const std::pair<int, int64_t> step = StaggeredStep(age, rule.MaxDays);
            if (step.first < 0)
                goes = true;
            else if (step.first > 0 && !goes)
                goes = std::exchange(stepTaken[step], true);
        }
        removed[i] = goes;
    }
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < removed.size(); ++i)
        if (removed[i]) out.push_back(i);
    return out;
}

}  // namespace kn
