// The update check: asks the update server for the latest version and,
// when it is newer than the installed one, offers the download.
//
// At start-up an outdated program does not go on: Yes opens the download
// and ends the program, No ends it too. From the main window No lets the
// user go on working.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string_view>

#include "app/ports.h"
#include "base/text.h"
#include "update/server_fetch.h"

namespace qc {

// Opens a web address in the system's browser. True when it was handed on.
class BrowserOpener {
 public:
  virtual ~BrowserOpener() = default;
  virtual bool OpenUrl(const Text& url) = 0;
};

inline constexpr std::string_view kUpdateEndpoint = "baidu_upload.php";
// Versions closer than this count as the same.
inline constexpr double kVersionTolerance = 1e-7;

// The three bracketed fields of the server's reply.
struct UpdateInfo {
  double latestVersion = 0;  // 0 when missing or unreadable
  Text downloadUrl;
  Text notes;
};

enum class UpdateOutcome {
  NoServer,     // none configured: no request, the installed version is current
  Unreachable,  // no reply: nothing is offered; asked for, the check says it could not check
  Current,      // the installed version is not older
  Refused,      // newer, but the download address is not http or https: as if current
  Declined,     // newer, and the user said No
  Accepted,     // newer, the user said Yes and the address went to the browser
};

// The fields of a reply (GBK text), each the text between its marker and
// the next "]".
UpdateInfo ParseUpdateReply(std::string_view reply);

// Only an http or https address with a host, and nothing in it that a
// command line or a shell could read as more than one word, is ever opened.
bool IsOpenableDownloadUrl(std::string_view url);

// "当前为最新版本，没有检查到新版本发布。"
const Text& UpToDateMessage();
// Shown instead when a check the user asked for reached no server.
const Text& UnreachableMessage();
// The update offer: the fixed question, the contact, two line breaks and
// the notes.
Text UpdatePromptText(std::string_view notes);

// True when the program is to end after `outcome`.
bool ProgramEnds(UpdateOutcome outcome, bool atStartup);

struct UpdateCheck {
  Text serverUrl;  // the update server's base URL; empty: none configured
  double installedVersion = 0;
  Prompter& prompter;
  BrowserOpener& browser;
  // Called when the outcome ends the program (ProgramEnds); may be empty
  // when the caller ends it on the returned outcome itself.
  std::function<void()> endProgram;
  int timeoutSeconds = kUpdateServerTimeoutSeconds;
  const std::atomic<bool>* cancel = nullptr;
};

// The network half, which may run on any thread: the parsed reply, or
// nothing when there is no server or no reply.
std::optional<UpdateInfo> FetchUpdateInfo(std::string_view serverUrl, int timeoutSeconds = kUpdateServerTimeoutSeconds,
                                          const std::atomic<bool>* cancel = nullptr);

// The window half, on the thread that shows message boxes: compares,
// prompts, opens the download, ends the program when the outcome says so.
// An empty `info` is NoServer when `check.serverUrl` is empty, else
// Unreachable.
UpdateOutcome AnswerUpdate(bool atStartup, const std::optional<UpdateInfo>& info, const UpdateCheck& check);

// Both halves in one call.
UpdateOutcome CheckForUpdate(bool atStartup, const UpdateCheck& check);

}  // namespace qc
