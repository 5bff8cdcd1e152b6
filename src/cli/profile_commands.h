// The console's commands over the site profiles of a run directory:
// "sites" lists them, "history" shows what one of them pushed, day by
// day or URL by URL. Neither starts a task or changes a file.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace qc {

struct ProfileCommand {
  std::string name;  // "sites" or "history"
  std::optional<std::string> dir;
  std::optional<std::string> profile;  // --profile: a folder under sites/ or a site address
  std::string days = "30";
  std::optional<std::string> grep;
  bool csv = false;
  bool help = false;
};

// Whether argv[1] names a command rather than an option.
bool IsProfileCommand(int argc, const char* const* argv);
// Reads the command's options; why they cannot be used, when they cannot.
std::optional<std::string> ParseProfileCommand(int argc, const char* const* argv, ProfileCommand& command);

// The run directory of the profile `choice` names under `runDirectory`
// (`runDirectory` itself without a choice); empty when none matches.
std::optional<std::string> ChosenProfileDirectory(const std::string& runDirectory,
                                                  const std::optional<std::string>& choice);

// "sites": one line per profile, tab-separated: the folder ("." for the
// run directory itself), the site address, the last day with a successful
// push ("-" for none) and today's count. `now` is an OLE date.
int RunSitesCommand(const std::string& runDirectory, std::FILE* out, double now);
// "history" over one profile's run directory.
int RunHistoryCommand(const std::string& profileDirectory, const ProfileCommand& command, std::FILE* out, double now);

}  // namespace qc
