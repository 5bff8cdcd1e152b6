// The about, announcement and release pages: the update server's copy when
// one is configured and answers, else the copy built into the program.
// Pages are HTML in UTF-8, for a box that shows rich text and loads nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

#include "update/server_fetch.h"

namespace qc {

enum class Page { About, Notice, Edition };

// "about.html", "notice.html", "edition.html".
std::string_view PageFileName(Page page);

// A page larger than this is not shown; the built-in copy is.
inline constexpr std::size_t kMaxPageBytes = 1024 * 1024;

// What the built-in pages tell about this installation.
struct PageFacts {
  std::string versionText;   // "2.75"
  std::string runDirectory;  // where the settings file and the daily logs live
};

std::string BuiltInPage(Page page, const PageFacts& facts);

// The program's license (MIT), as HTML: shown under the about page, the
// server's copy or the built-in one, in the about tab and the about window.
std::string_view LicenseNotice();

// The server's page when `serverUrl` is set and the server answers with
// it (status 200, not empty, at most kMaxPageBytes), decoded by its
// charset; otherwise the built-in copy.
std::string LoadPage(Page page, std::string_view serverUrl, const PageFacts& facts,
                     int timeoutSeconds = kUpdateServerTimeoutSeconds, const std::atomic<bool>* cancel = nullptr);

}  // namespace qc
