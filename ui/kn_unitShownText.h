// Texts on their way to a widget: whatever the window shows names server locations without
// their passwords (scheme://user@host/path, never scheme://user:password@host/path).
#pragma once

#include <QString>
#include <string>

namespace kn {

QString ShownText(const std::string& text);

// ShownText with the counts of a plan or Done line in the locale's digit grouping: a run of
// digits standing as a word ("12345 files", "(3565158 bytes)") reads "12,345"; digits inside a
// path or a name stay as they are.
QString CountsText(const std::string& text);

// The locale's digit group separator ("," where the locale has none).
QString GroupSeparator();

}  // namespace kn
