/*
 * Builds the console status line from the task's figures, a request rate and the elapsed time,
 * with parts joined by " | " and cut to a width. RequestRate keeps timestamped running totals in a
 * deque and measures from the oldest one still inside its window. TerminalColumns supplies the
 * width by asking the terminal behind a stream.
 */
#include "cli/status_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace qc {
namespace {

// Negative durations show as 0:00. Under an hour it is m:ss, so 75 s gives "1:15"; from an hour up
// it is h:mm:ss, so 3725 s gives "1:02:05".
std::string Elapsed(std::chrono::seconds elapsed) {
  const long long total = elapsed.count() < 0 ? 0 : elapsed.count();
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  }
  return text;
}

}  // namespace

std::string FormatStatusLine(const StatusFigures& figures, double perSecond, std::chrono::seconds elapsed,
                             std::size_t width) {
  std::string line;
  // The separator goes only between parts, never before the first.
  const auto part = [&line](const std::string& text) {
    if (!line.empty()) line += " | ";
    line += text;
  };
  if (figures.crawl) {
    const CrawlProgress& crawl = *figures.crawl;
    part("level " + std::to_string(crawl.level));
    part("checked " + std::to_string(crawl.checked) + "/" + std::to_string(crawl.listSize));
    part("accepted " + std::to_string(crawl.accepted));
  }
  if (figures.push) {
    const PushCounters& push = *figures.push;
    const std::string done = std::to_string(push.submitted) + "/" + std::to_string(push.listed);
    if (figures.preview) {
      part("listed " + done + " pushed today " + std::to_string(figures.failed));
    } else {
      part("pushed " + done + " ok " + std::to_string(push.succeeded) + " failed " + std::to_string(figures.failed));
    }
  }
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.1f req/s", perSecond);
  part(rate);
  part(Elapsed(elapsed));
  // Cuts bytes, which equal columns only because the text is plain ASCII; a width of 0 means no
  // limit.
  if (width > 0 && line.size() > width) line.resize(width);
  return line;
}

// For example, with a 5 s window and samples (0 s, 0), (3 s, 30), (6 s, 60), a call at 9 s with 90
// drops the 0 s sample and gives (90 - 30) / 6 = 10 req/s.
double RequestRate::At(Clock::time_point now, std::size_t total) {
  samples_.emplace_back(now, total);
  // The oldest sample kept is the last one at or before the window's start.
  while (samples_.size() > 2 && samples_[1].first <= now - window_) samples_.pop_front();
  const auto& [since, before] = samples_.front();
  const double seconds = std::chrono::duration<double>(now - since).count();
  // Over less than a moment the rate says nothing yet.
  if (seconds < 0.2 || total < before) return 0;
  return static_cast<double>(total - before) / seconds;
}

std::size_t TerminalColumns(FILE* stream) {
  winsize size{};
  // The ioctl fails on a stream that is not a terminal, which gives 0, meaning no limit.
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace qc
