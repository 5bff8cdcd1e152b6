// Whether the search engine has a URL indexed already, read from its
// results page for a query of the URL itself.
#pragma once

#include <optional>
#include <string_view>

namespace qc {

struct AppState;
class TaskEvents;
class Clock;

// The longest one query may take. The results page comes in about a
// second; a query cut off counts as not indexed, so the URL is pushed
// rather than lost, and giving up early costs little.
inline constexpr int kIndexedQueryDeadlineMs = 15000;

struct IndexedCheck {
  AppState& state;
  TaskEvents& events;
  const Clock& clock;
  std::optional<int> timeoutMs;  // the task's request time-out: a shorter deadline; empty: none
};

// Queries searchBase + "/s?wd=" + the encoded URL, the engine's certificate
// verified. True when the page has no not-found marker. A security check
// or overload page switches the check off for the rest of the run (the box
// is unticked, filterIndexed cleared; the settings file is not touched)
// and counts as not indexed; so does a query without a reply or with a
// status other than 200, with a log line.
bool IsIndexed(const IndexedCheck& check, std::string_view url);

}  // namespace qc
