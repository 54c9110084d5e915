// The options of update (and of the presets it runs) that keep versions: --versions side (on
// the written side, stored with the options) or --versions LOCATION (anywhere: into
// `location`, for this run only), --keep N|staggered[:DAYS] and --keep-days DAYS; the versions
// and restore commands live beside them (cli_versions.cpp).
#pragma once

#include <string>
#include <vector>

#include "app/cli/cli_compare_options.h"

namespace cli {

std::vector<CompareOption> VersionsOptionList(std::string& location);

}  // namespace cli
