#include "engine/kn_unitVersionsSide.h"

#include <algorithm>

#include "side/kn_unitSideCopy.h"
#include "side/kn_unitSideRules.h"

namespace kn {

namespace {

TKNSidePath VersionsRoot()
{
    return TKNSidePath().Child(kVersionsFolder);
}

// The path the folder `held` of the versions folder stands for: its names after the first.
TKNSidePath OriginalOf(const TKNSidePath& held)
{
    TKNSidePath of;
    for (std::size_t i = 1; i < held.Names().size(); ++i) of = of.Child(held.Names()[i]);
    return of;
}

TKNSidePath HeldFolderOf(const TKNSidePath& folder)
{
    TKNSidePath held = VersionsRoot();
    for (const std::string& name : folder.Names()) held = held.Child(name);
    return held;
}

// The versions in `level`'s folders (missing ones hold none) and, with `deep`, in every folder
// beneath; with `leaf`, only the versions of that name. Level by level, each level's folders in
// one ListFolders (a server keeps them in flight).
TKNSideResult Walk(TKNSide& side, std::vector<TKNSidePath> level, bool deep, const std::string* leaf,
                   std::vector<TKNVersion>& versions)
{
    for (bool first = true; !level.empty(); first = false) {
        std::vector<TKNListing> listings;
        side.ListFolders(level, listings);
        std::vector<TKNSidePath> next;
        for (std::size_t i = 0; i < level.size(); ++i) {
            TKNListing& listing = listings[i];
            if (!listing.Result && !(first && listing.Result.Kind == TKNSideError::NotFound)) return listing.Result;
            for (TKNSideEntry& entry : listing.Entries) {
                TKNVersionName name;
                if (entry.IsFolder() && !entry.Link) {
                    if (deep) next.push_back(level[i].Child(entry.Name));
                } else if (ParseVersionName(entry.Name, name) && (!leaf || name.Leaf == *leaf)) {
                    TKNSidePath of = OriginalOf(level[i]).Child(name.Leaf);
                    versions.push_back({std::move(of), level[i].Child(entry.Name), std::move(name), std::move(entry)});
                }
            }
        }
        level = std::move(next);
    }
    return TKNSideResult::Ok();
}

}  // namespace

TKNSidePath VersionPathOf(const TKNSidePath& path, int64_t runMs, bool right)
{
    return HeldFolderOf(path.Parent()).Child(VersionName(path.Leaf(), runMs, right));
}

TKNSideResult ListVersions(TKNSide& side, const TKNSidePath& of, std::vector<TKNVersion>& versions)
{
    TKNSideResult walked;
    if (of.IsRoot()) {
        walked = Walk(side, {VersionsRoot()}, true, nullptr, versions);
    } else {
        const std::string leaf = VersionLeafOf(of.Leaf());
        walked = Walk(side, {HeldFolderOf(of.Parent())}, false, &leaf, versions);
        if (walked) walked = Walk(side, {HeldFolderOf(of)}, true, nullptr, versions);
    }
    if (!walked) return walked;
    std::stable_sort(versions.begin(), versions.end(), [](const TKNVersion& a, const TKNVersion& b) {
        if (a.Of.Names() != b.Of.Names()) return a.Of.Names() < b.Of.Names();
        return a.Name.RunMs > b.Name.RunMs;
    });
    return TKNSideResult::Ok();
}

TKNSideResult PruneVersions(TKNSide& side, const TKNKeepRule& rule, int64_t nowMs, TKNPruned& pruned)
{
    if (rule.KeepsAll()) return TKNSideResult::Ok();
    std::vector<TKNVersion> versions;
    if (TKNSideResult listed = ListVersions(side, TKNSidePath(), versions); !listed) return listed;
    for (std::size_t first = 0; first < versions.size();) {
        std::size_t end = first;
        std::vector<int64_t> times;
        while (end < versions.size() && versions[end].Of == versions[first].Of)
            times.push_back(versions[end++].Name.RunMs);
        for (std::size_t i : VersionsToPrune(times, nowMs, rule)) {
            const TKNVersion& gone = versions[first + i];
            if (const TKNSideResult removed = side.RemoveFile(gone.At, ExpectedOf(gone.Entry)); removed)
                ++pruned.Removed;
            else
                pruned.Failures.push_back("The old version \"" + side.Shown(gone.At) +
                                          "\" could not be removed: " + removed.Message);
        }
        first = end;
    }
    return TKNSideResult::Ok();
}

const TKNVersion* NewestVersionOf(const std::vector<TKNVersion>& versions, const TKNSidePath& path,
                                  std::optional<int64_t> at)
{
    for (const TKNVersion& version : versions)  // newest first
        if (version.Of == path && (!at || version.Name.RunMs / 1000 <= *at / 1000)) return &version;
    return nullptr;
}

TKNSideResult RestoreVersion(TKNSide& side, TKNSide& writer, const TKNVersion& version, const TKNSidePath& target,
                             int64_t nowMs)
{
    TKNSideEntry now;
    const TKNSideResult found = side.Stat(target, now);
    if (found && now.IsFolder() && !now.Link)
        return TKNSideResult::Fail(TKNSideError::Exists, "\"" + side.Shown(target) + "\" is a folder.");
    if (!found && found.Kind != TKNSideError::NotFound) return found;
    if (found) {
        const TKNSidePath kept = VersionPathOf(target, nowMs, version.Name.Right);
        if (TKNSideResult made = MakeVersionFolders(side, kept); !made) return made;
        if (TKNSideResult moved = side.Rename(target, kept); !moved) return moved;
    }
    TKNSidePath folder;
    for (std::size_t i = 0; i + 1 < target.Names().size(); ++i)
        if (TKNSideResult made = side.MakeFolder(folder = folder.Child(target.Names()[i]), -1); !made) return made;
    TKNWriteTerms terms;
    terms.Size = version.Entry.Size;
    terms.MTime = version.Entry.MTime;
    terms.MTimeNsec = version.Entry.MTimeNsec;
    terms.Mode = version.Entry.ModeKnown ? static_cast<int>(ModeForCopy(version.Entry.Mode, false)) : -1;
    terms.Replaces = ExpectedAbsent();
    if (version.Entry.Link) return writer.MakeLink(target, version.Entry.LinkTarget, terms);
    return CopyBetweenSides(side, version.At, writer, target, terms, {});
}

TKNSideResult MakeVersionFolders(TKNSide& side, const TKNSidePath& at)
{
    TKNSidePath folder, original;
    for (std::size_t i = 0; i + 1 < at.Names().size(); ++i) {
        folder = folder.Child(at.Names()[i]);
        int mode = 0700;
        if (i > 0) {
            original = original.Child(at.Names()[i]);
            TKNSideEntry entry;
            if (side.Stat(original, entry) && entry.ModeKnown && entry.IsFolder() && !entry.Link)
                mode = static_cast<int>((entry.Mode & 0777) | 0700);
        }
        if (TKNSideResult made = side.MakeFolder(folder, mode); !made) return made;
    }
    return TKNSideResult::Ok();
}

}  // namespace kn
