// quillcast-cli: the crawl-and-push task from a terminal, for servers and
// cron. The settings load as the window loads them, the options stand for
// what a user would type into the window, and every activity-log entry is
// one line on stdout.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/settings.h"
#include "base/encoding.h"
#include "base/file_io.h"
#include "app/date_time.h"
#include "app/extras_settings.h"
#include "cli/console_window.h"
#include "cli/run_report.h"
#include "engine/main_controller.h"

namespace {

constexpr std::string_view kUsage =
    "usage: quillcast-cli [--dir DIR] [--site URL] [--token TOKEN | --token-file FILE] [--depth N]\n"
    "                     [--quota N] [--filter-indexed|--no-filter-indexed] [--batch|--no-batch]\n"
    "                     [--skip-days N] [--sitemap|--no-sitemap] [--robots|--no-robots]\n"
    "                     [--write-sitemap FILE] [--report FILE.json] [--quiet] [--parallel N]\n"
    "                     [--parallel-pushes N] [--fetch-quota] [--help]\n"
    "\n"
    "  --dir DIR            run directory: Bd_Config.ini and the daily success logs\n"
    "                       (default: the directory of this program)\n"
    "  --site URL           the site to crawl and push for (saved when the task starts)\n"
    "  --token TOKEN        the push token (saved when the task starts); visible to\n"
    "                       other users in the process list, so prefer one of:\n"
    "  --token-file FILE    read the token from FILE (its first line)\n"
    "                       or set QUILLCAST_TOKEN in the environment\n"
    "  --depth N            crawl depth, 0 to 5 (default 1; not saved)\n"
    "  --quota N            push quota, also the crawl limit (saved)\n"
    "  --filter-indexed     skip URLs the search engine has indexed (saved)\n"
    "  --no-filter-indexed  do not (saved)\n"
    "  --batch              push up to 2,000 URLs per request (saved)\n"
    "  --no-batch           one request per URL (saved)\n"
    "  --report FILE.json   write a JSON report of the run (per URL: state, reason, level)\n"
    "  --quiet              print only the summary: the counters and failures by reason\n"
    "  --skip-days N        skip URLs pushed successfully within the last N days (0 to 365)\n"
    "                       when collecting; 0: today's pushes only, at push time (saved)\n"
    "  --sitemap            seed the crawl with the site's sitemaps (saved)\n"
    "  --no-sitemap         do not (saved)\n"
    "  --robots             leave out what robots.txt keeps from Baiduspider and noindex\n"
    "                       pages (saved)\n"
    "  --no-robots          do not (saved)\n"
    "  --write-sitemap FILE write the run's accepted URLs to FILE as a sitemap\n"
    "  --parallel N         requests to the site at a time, 1 to 16 (default 6; saved)\n"
    "  --parallel-pushes N  pushes at a time, 1 to 16 (default 6; saved)\n"
    "  --fetch-quota        only ask the push interface for the remaining quota and print it\n"
    "\n"
    "Ctrl-C once stops the crawl and pushes what was gathered; twice ends at once.\n"
    "Exit status: 0 after the push phase; 1 when a successful push could not be\n"
    "recorded in the daily success log or the output could not be written (the run\n"
    "ends after the URL in hand) or the sitemap could not be written; 2 when the\n"
    "options, the settings file or the start checks fail; 3 when nothing was pushed\n"
    "because the token or the site was refused.\n";

struct Options {
  std::optional<std::string> dir;
  std::optional<std::string> site;
  std::optional<std::string> token;
  std::optional<std::string> tokenFile;
  std::optional<std::string> depth;
  std::optional<std::string> quota;
  std::optional<std::string> parallel;
  std::optional<std::string> parallelPushes;
  std::optional<bool> filterIndexed;
  std::optional<bool> batch;
  std::optional<std::string> report;
  bool quiet = false;
  // The [Extras] options.
  std::optional<std::string> skipDays;
  std::optional<bool> useSitemap;
  std::optional<bool> robotsRules;
  std::optional<std::string> writeSitemap;
  bool fetchQuota = false;
  bool help = false;
};

// Digits only (no sign, no blanks), short enough for an int, within
// [min, max]: what the numeric options take.
bool IsWholeNumberIn(const std::string& text, int min, int max) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const int value = std::stoi(text);
  return value >= min && value <= max;
}

// Parses the arguments; an error text when they cannot be used.
std::optional<std::string> Parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::optional<std::string_view> inlineValue;
    if (const std::size_t equals = arg.find('='); arg.starts_with("--") && equals != std::string_view::npos) {
      inlineValue = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
    }
    std::optional<std::string>* target = nullptr;
    if (arg == "--dir") target = &options.dir;
    if (arg == "--site") target = &options.site;
    if (arg == "--token") target = &options.token;
    if (arg == "--token-file") target = &options.tokenFile;
    if (arg == "--depth") target = &options.depth;
    if (arg == "--quota") target = &options.quota;
    if (arg == "--report") target = &options.report;
    if (arg == "--skip-days") target = &options.skipDays;
    if (arg == "--write-sitemap") target = &options.writeSitemap;
    if (arg == "--parallel") target = &options.parallel;
    if (arg == "--parallel-pushes") target = &options.parallelPushes;
    if (target) {
      if (inlineValue) {
        *target = std::string(*inlineValue);
      } else if (i + 1 < argc) {
        *target = argv[++i];
      } else {
        return "option " + std::string(arg) + " needs a value";
      }
      continue;
    }
    if (inlineValue) return "option " + std::string(arg) + " takes no value";
    if (arg == "--filter-indexed") {
      options.filterIndexed = true;
    } else if (arg == "--no-filter-indexed") {
      options.filterIndexed = false;
    } else if (arg == "--batch" || arg == "--no-batch") {
      options.batch = arg == "--batch";
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--sitemap" || arg == "--no-sitemap") {
      options.useSitemap = arg == "--sitemap";
    } else if (arg == "--robots" || arg == "--no-robots") {
      options.robotsRules = arg == "--robots";
    } else if (arg == "--fetch-quota") {
      options.fetchQuota = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else {
      return "unknown argument: " + std::string(arg);
    }
  }
  if (options.skipDays && !IsWholeNumberIn(*options.skipDays, 0, qc::kMaxSkipDays)) {
    return "--skip-days needs a whole number of days from 0 to " + std::to_string(qc::kMaxSkipDays);
  }
  if (options.writeSitemap && options.writeSitemap->empty()) return "--write-sitemap needs a file name";
  for (const auto& [name, value] : {std::pair{"--parallel", &options.parallel}, {"--parallel-pushes", &options.parallelPushes}}) {
    if (*value && !IsWholeNumberIn(**value, 1, qc::kMaxParallelRequests)) {
      return std::string(name) + " takes a number from 1 to " + std::to_string(qc::kMaxParallelRequests);
    }
  }
  return std::nullopt;
}

std::string ExecutableDirectory() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return ".";
  return self.parent_path().string();
}

// The terminal speaks UTF-8, the core GBK.
std::string ForTerminal(const qc::Text& text) {
  std::string line = qc::TextToUtf8(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return line;
}

// The token from a file: its first line, blanks around it dropped. A
// token is short; the cap keeps a wrong file (a device, a log) out.
std::optional<std::string> ReadTokenFile(const std::string& path, std::string& whyNot) {
  std::string bytes;
  if (qc::ReadWholeFile(path, bytes, 4096, &whyNot) != qc::ReadStatus::Ok) return std::nullopt;
  std::string_view token = bytes;
  token = token.substr(0, token.find_first_of("\r\n"));
  while (!token.empty() && (token.front() == ' ' || token.front() == '\t')) token.remove_prefix(1);
  while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.remove_suffix(1);
  return std::string(token);
}

std::string Now(const qc::Clock& clock) {
  return qc::TextToUtf8(qc::FormatDateTime(clock.Now(), "yyyy-MM-dd", " HH:mm:ss", true));
}

std::mutex outputMutex;
// Set once a line could not be written (stdout closed: `| head`, a full
// disk); the run then ends after the URL in hand.
std::atomic<bool> outputFailed{false};

bool PrintLine(FILE* stream, const std::string& line) {
  std::lock_guard lock(outputMutex);
  const bool written = std::fwrite(line.data(), 1, line.size(), stream) == line.size() &&
                       std::fputc('\n', stream) != EOF && std::fflush(stream) == 0;
  if (!written) std::clearerr(stream);
  return written;
}

// Reached from the signal handler and from the worker's log output.
std::atomic<qc::MainController*> controller{nullptr};

// Ctrl-C: the first is the confirmed stop, the second ends at once.
// RequestStop only stores to lock-free atomics, which a signal handler may.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<qc::MainController*>::is_always_lock_free);
std::atomic<int> interrupts{0};

void OnInterrupt(int) {
  if (interrupts.fetch_add(1) > 0) _exit(130);
  if (qc::MainController* target = controller.load()) target->RequestStop();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const auto error = Parse(argc, argv, options)) {
    PrintLine(stderr, "quillcast-cli: " + *error);
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  if (options.help) {
    std::fputs(kUsage.data(), stdout);
    return 0;
  }

  // The token: the option, else its file, else the environment, else the
  // saved one.
  std::optional<std::string> token = options.token;
  if (!token && options.tokenFile) {
    std::string whyNot;
    token = ReadTokenFile(*options.tokenFile, whyNot);
    if (!token) {
      PrintLine(stderr, "quillcast-cli: cannot read the token file " + *options.tokenFile + ": " + whyNot);
      return 2;
    }
  }
  if (const char* fromEnvironment = std::getenv("QUILLCAST_TOKEN"); !token && fromEnvironment) {
    token = fromEnvironment;
  }

  // A push whose output pipe has gone must not kill us between sending it
  // and recording it: write errors are seen and end the run instead.
  signal(SIGPIPE, SIG_IGN);

  const std::string runDirectory = options.dir ? *options.dir : ExecutableDirectory();
  std::error_code error;
  if (!std::filesystem::is_directory(runDirectory, error)) {
    PrintLine(stderr, "quillcast-cli: not a directory: " + runDirectory);
    return 2;
  }

  const bool quiet = options.quiet;
  qc::ConsoleWindow window([quiet](const qc::Text& entry) {
    if (quiet || outputFailed.load() || PrintLine(stdout, ForTerminal(entry))) return;
    outputFailed.store(true);
    if (qc::MainController* target = controller.load()) target->EndAfterCurrentUrl();
  });
  qc::ConsolePrompter prompter;
  qc::SystemClock clock;
  const qc::Ports ports{window, prompter, clock};
  qc::TaskOptions taskOptions;
  taskOptions.parallelRequests = taskOptions.parallelPushes = 0;  // as the settings file says
  qc::MainController mainController(runDirectory, ports, taskOptions);
  controller = &mainController;

  // A missing settings file is written with the default content and the
  // run goes on: there is no program restart here. One that is there but
  // cannot be used ends the run before anything is sent.
  if (!mainController.OnWindowCreated()) {
    for (const auto& message : prompter.Messages()) PrintLine(stderr, ForTerminal(message));
    controller = nullptr;
    return 2;
  }

  if (options.site) window.WriteText(qc::Control::SiteBox, qc::Utf8ToText(*options.site));
  if (token) window.WriteText(qc::Control::TokenBox, qc::Utf8ToText(*token));
  if (options.depth) window.WriteText(qc::Control::DepthBox, qc::Utf8ToText(*options.depth));
  if (options.quota) {
    window.WriteText(qc::Control::QuotaBox, qc::Utf8ToText(*options.quota));
    mainController.OnQuotaChanged();
  }
  if (options.filterIndexed) {
    window.SetFilterIndexedChecked(*options.filterIndexed);
    mainController.OnFilterIndexedClicked();
  }
  if (options.parallel) mainController.SaveParallelRequests(std::stoi(*options.parallel));
  if (options.parallelPushes) mainController.SaveParallelPushes(std::stoi(*options.parallelPushes));

  if (options.batch) mainController.OnBatchPushChanged(*options.batch);

  // The report: what the run was asked to do, then what became of it.
  qc::RunReport report;
  report.start = Now(clock);
  report.runDirectory = runDirectory;
  const auto writeReport = [&](int exitStatus) {
    if (!options.report) return exitStatus;
    report.end = Now(clock);
    report.site = qc::TextToUtf8(window.ReadText(qc::Control::SiteBox));
    report.depth = qc::TextToUtf8(window.ReadText(qc::Control::DepthBox));
    report.quota = qc::TextToUtf8(window.ReadText(qc::Control::QuotaBox));
    report.filterIndexed = mainController.state().filterIndexed.load();
    report.batch = mainController.state().batchPush.load();
    report.exitStatus = exitStatus;
    std::string whyNot;
    if (qc::WriteFileAtomically(*options.report, qc::RunReportJson(report), 0666, &whyNot)) return exitStatus;
    PrintLine(stderr, "quillcast-cli: cannot write the report " + *options.report + ": " + whyNot);
    return exitStatus == 0 ? 1 : exitStatus;
  };
  if (options.skipDays || options.useSitemap || options.robotsRules) {
    qc::ExtrasValues extras = mainController.state().extras.Values();
    if (options.skipDays) extras.skipDays = std::stoi(*options.skipDays);
    if (options.useSitemap) extras.useSitemap = *options.useSitemap;
    if (options.robotsRules) extras.robotsRules = *options.robotsRules;
    mainController.OnExtrasChanged(extras);
  }
  if (options.writeSitemap) mainController.SetSitemapOutput(*options.writeSitemap);

  if (options.fetchQuota) {
    mainController.OnFetchQuotaClicked();
    const bool printed = PrintLine(stdout, ForTerminal(window.ReadText(qc::Control::QuotaBox)));
    controller = nullptr;
    return printed && !outputFailed.load() ? 0 : 1;
  }

  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);

  mainController.OnStartClicked();
  const auto messages = prompter.Messages();
  if (!messages.empty()) {
    signal(SIGINT, SIG_DFL);
    controller = nullptr;
    for (const auto& message : messages) {
      PrintLine(stderr, ForTerminal(message));
      report.messages.push_back(ForTerminal(message));
    }
    return writeReport(2);
  }
  mainController.WaitForTask();

  for (qc::Control label : {qc::Control::ProgressLabel, qc::Control::SuccessLabel, qc::Control::SubmittedLabel,
                            qc::Control::RemainLabel}) {
    if (!outputFailed.load() && !PrintLine(stdout, ForTerminal(window.ReadText(label)))) outputFailed.store(true);
  }
  // The failures by reason close the run (none: nothing more).
  report.outcomes = mainController.LastTaskOutcomes();
  for (const auto& [reason, count] : qc::FailuresByReason(report.outcomes)) {
    const std::string line = "失败原因【" + reason + "】：" + std::to_string(count);
    if (!outputFailed.load() && !PrintLine(stdout, line)) outputFailed.store(true);
  }
  const bool lostRecords = mainController.LastTaskLostRecords() || mainController.LastTaskSitemapFailed();
  // The signal handler must not reach the controller once it is gone.
  signal(SIGINT, SIG_DFL);
  controller = nullptr;
  if (lostRecords || outputFailed.load()) return writeReport(1);
  // Nothing could be pushed and nothing will be until someone fixes the
  // token or the site: a status of its own, for cron to alert on.
  return writeReport(qc::RefusedForTokenOrSite(report.outcomes) ? 3 : 0);
}
