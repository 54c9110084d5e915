// The options of update (and of the presets it runs) that keep versions on the written side:
// --versions side, --keep N|staggered[:DAYS] and --keep-days DAYS; the versions and restore
// commands live beside them (cli_versions.cpp).
#pragma once

#include <vector>

#include "app/cli/cli_compare_options.h"

namespace cli {

std::vector<CompareOption> VersionsOptionList();

}  // namespace cli
