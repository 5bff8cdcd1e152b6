// quillcast-cli: the crawl-and-push task from a terminal, for servers and
// cron. The settings load as the window loads them, the options stand for
// what a user would type into the window, and every activity-log entry is
// one line on stdout (on stderr in a dry run, whose stdout is the list of
// URLs).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/data_directory.h"
#include "app/date_time.h"
#include "app/run_files.h"
#include "app/site_profiles.h"
#include "app/trusted_directory.h"
#include "base/encoding.h"
#include "base/file_io.h"
#include "base/printable.h"
#include "cli/command_line.h"
#include "cli/console_printer.h"
#include "cli/console_prompter.h"
#include "cli/profile_commands.h"
#include "cli/run_report.h"
#include "engine/main_controller.h"

namespace {

std::string ExecutableDirectory() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return ".";
  return self.parent_path().string();
}

std::string Now(const qc::Clock& clock) {
  return qc::TextToUtf8(qc::FormatDateTime(clock.Now(), "yyyy-MM-dd", " HH:mm:ss", true));
}

// Reached from the signal handler and from a log line that could not be
// written.
std::atomic<qc::MainController*> controller{nullptr};

// Ctrl-C: the first is the confirmed stop of the phase in hand: while
// crawling (or waiting for the run directory) it leads into the push phase,
// in the push phase no push follows the one in hand; the second ends at
// once. The stops only store to lock-free atomics, which a signal handler
// may.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<qc::MainController*>::is_always_lock_free &&
              std::atomic<qc::TaskState>::is_always_lock_free);
std::atomic<int> interrupts{0};

void OnInterrupt(int) {
  const int before = interrupts.fetch_add(1);
  if (before == 0) {
    qc::MainController* target = controller.load();
    if (target && target->State() == qc::TaskState::Pushing) {
      target->StopPushing();
    } else if (target) {
      target->RequestStop();
    }
    return;
  }
  // The second writes out the buffered lines first; a third does not wait
  // for an output that is stuck.
  if (before == 1 && qc::ExitAfterFlush(130)) return;
  qc::EraseStatusLineNow();
  _exit(130);
}

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

// Makes the controller reachable for as long as it lives; the signal
// handler must not reach it once it is gone.
class ReachableController {
 public:
  explicit ReachableController(qc::MainController& target) { controller = &target; }
  ~ReachableController() {
    signal(SIGINT, SIG_DFL);
    controller = nullptr;
  }
  ReachableController(const ReachableController&) = delete;
  ReachableController& operator=(const ReachableController&) = delete;
};

// The options that stand for a change in the window are saved as the
// window saves them, in the order of its controls; the depth is not.
void SaveOptions(qc::MainController& target, const qc::CliOptions& options, const qc::TaskSettings& settings) {
  if (options.quota) {
    const qc::Text quota = qc::Utf8ToText(*options.quota);
    target.SaveQuota(quota);
    target.SetQuota(quota);
  }
  if (options.filterIndexed) target.SetFilterIndexed(settings.filterIndexed);
  if (options.parallel) target.SaveParallelRequests(settings.parallelRequests);
  if (options.parallelPushes) target.SaveParallelPushes(settings.parallelPushes);
  if (options.batch) target.SaveBatchPush(settings.batch);
  if (options.skipDays || options.useSitemap || options.robotsRules) target.SaveExtras(settings.extras);
  if (options.indexNowKey || options.noIndexNow || options.indexNowKeyLocation || options.indexNowEndpoint) {
    target.SaveIndexNow(settings.indexNow);
  }
}

// --fetch-quota: the remaining quota the push interface reports (saved as
// the quota), on stdout. A refusal asked nothing.
int FetchQuota(qc::MainController& target, qc::ConsolePrinter& printer, const qc::TaskSettings& settings) {
  const qc::QuotaAnswer answer = target.FetchQuota(settings.site, settings.token);
  if (answer.refusal) {
    qc::PrintLine(stderr, qc::ForTerminal(answer.refusal->message));
    return 2;
  }
  return printer.PrintResult(qc::ForTerminal(answer.remain)) ? 0 : 1;
}

// Another task holds the run directory (and --wait was not given).
constexpr int kBusyStatus = 4;

// Starts the task, waits for it and prints the summary; the exit status.
// `progress`: the status line on stderr while the task runs.
int RunTask(qc::MainController& target, qc::ConsolePrinter& printer, const qc::TaskSettings& settings,
            bool progress, qc::RunReport& report) {
  CatchInterrupts();
  // A dry run's log goes to stderr, which stays unbuffered.
  if (!settings.dryRun) printer.StartBuffering();
  // From the start check on: it makes a request, which may take a while.
  if (progress) printer.StartStatusLine(stderr);
  if (const auto refusal = target.Start(settings)) {
    printer.EndStatusLine();
    const std::string message = qc::ForTerminal(refusal->message);
    qc::PrintLine(stderr, message);
    report.messages.push_back(message);
    return refusal->busy ? kBusyStatus : 2;
  }
  target.WaitForTask();
  printer.EndStatusLine();
  // Errors reach stderr whatever the log shows (--quiet shows none).
  if (target.LastTaskSitemapFailed()) {
    qc::PrintLine(stderr, qc::PrintableUtf8("quillcast-cli: cannot write the sitemap " + settings.sitemapOutput +
                                            ": " + target.LastTaskSitemapFailure()));
  }
  printer.PrintSummary();
  printer.EndBuffering();
  report.outcomes = printer.Outcomes();
  report.targetOutcomes = printer.TargetOutcomes();
  if (target.LastTaskLostRecords() || target.LastTaskSitemapFailed() || printer.OutputLost()) return 1;
  // Nothing could be pushed and nothing will be until someone fixes the
  // token or the site: a status of its own, for cron to alert on.
  return printer.RefusedForTokenOrSite() ? 3 : 0;
}

// What the run was asked to do, for its report.
void DescribeRun(qc::RunReport& report, const qc::TaskSettings& settings, const qc::ConsolePrinter& printer) {
  report.site = qc::TextToUtf8(settings.site);
  report.depth = qc::TextToUtf8(qc::NumberToText(settings.depth));
  report.quota = settings.quota ? qc::TextToUtf8(qc::NumberToText(*settings.quota)) : std::string();
  report.filterIndexed = settings.filterIndexed && !printer.FilterIndexedSwitchedOff();
  report.batch = settings.batch;
  report.dryRun = settings.dryRun;
}

// The settings, the options over them, and the task (or the quota
// request). `report` receives the run's report once a task was asked to
// start.
int RunInDirectory(const qc::CliOptions& options, const std::optional<std::string>& token,
                   const std::string& runDirectory, std::optional<qc::RunReport>& report) {
  // A dry run's stdout is the list of URLs: the log and the summary go to stderr.
  qc::ConsolePrinter printer(options.dryRun ? stderr : stdout, options.quiet, [] {
    if (qc::MainController* target = controller.load()) target->EndAfterCurrentUrl();
  });
  if (options.dryRun) printer.ListUrlsTo(stdout);
  printer.KeepAllOutcomes(options.report.has_value());
  qc::ConsolePrompter prompter;
  qc::SystemClock clock;
  qc::TaskOptions taskOptions;
  taskOptions.parallelRequests = taskOptions.parallelPushes = 0;  // as the settings say
  const qc::Ports ports{printer, prompter, clock};
  qc::MainController mainController(runDirectory, ports, taskOptions);
  const ReachableController reachable(mainController);

  // A missing settings file is written with the default content and the
  // run goes on: there is no program restart here. One that is there but
  // cannot be used ends the run before anything is sent.
  const auto startup = mainController.OnWindowCreated();
  if (!startup) {
    for (const auto& message : prompter.Messages()) qc::PrintLine(stderr, qc::ForTerminal(message));
    return 2;
  }
  const qc::TaskSettings settings = qc::WithOptions(startup->settings, options, token);
  // A preview changes nothing a later run would see: the options hold
  // for this run only.
  if (!options.dryRun) SaveOptions(mainController, options, settings);
  if (options.fetchQuota) return FetchQuota(mainController, printer, settings);

  report.emplace();
  report->start = Now(clock);
  report->runDirectory = runDirectory;
  // Not in a cron mail or a file: only where someone watches, unless asked.
  const bool progress = options.progress.value_or(!options.quiet && isatty(STDERR_FILENO) == 1);
  const int status = RunTask(mainController, printer, settings, progress, *report);
  DescribeRun(*report, settings, printer);
  return status;
}

// An output the user named (--report, --write-sitemap) that would replace
// one of the program's own files: the settings, a daily log, the lock, the
// store, here or in another profile of the same run directory. Why it is
// refused, before anything is read or sent; empty when it is not one.
std::optional<std::string> OutputOverOwnFile(const qc::CliOptions& options, const std::string& baseDirectory,
                                             const std::string& runDirectory) {
  std::vector<std::string> directories{runDirectory, baseDirectory};
  for (const qc::SiteProfile& profile : qc::ListSiteProfiles(baseDirectory)) directories.push_back(profile.directory);
  for (const auto& [what, path] : {std::pair{"the report", options.report}, {"the sitemap", options.writeSitemap}}) {
    if (!path) continue;
    if (const auto own = qc::RunFileAt(*path, directories)) {
      return "quillcast-cli: refusing to write " + std::string(what) + " to " + qc::PrintableUtf8(*path) +
             ": that is the program's own file " + qc::PrintableUtf8(*own) + "; choose another file name";
    }
  }
  return std::nullopt;
}

// Writes the report when asked for; a report that cannot be written turns
// a success into status 1.
int WriteReport(const std::string& path, qc::RunReport& report, int exitStatus) {
  report.end = Now(qc::SystemClock());
  report.exitStatus = exitStatus;
  std::string whyNot;
  if (qc::ReplaceFileAtomically(path, qc::RunReportJson(report), 0666, &whyNot)) return exitStatus;
  qc::PrintLine(stderr, qc::PrintableUtf8("quillcast-cli: cannot write the report " + path + ": " + whyNot));
  return exitStatus == 0 ? 1 : exitStatus;
}

// "sites" and "history": they read the run directory and change nothing.
int RunProfileCommand(int argc, char** argv) {
  qc::ProfileCommand command;
  if (const auto error = qc::ParseProfileCommand(argc, argv, command)) {
    qc::PrintLine(stderr, qc::PrintableUtf8("quillcast-cli: " + *error));
    std::fputs(qc::kCliUsage.data(), stderr);
    return 2;
  }
  if (command.help) return std::fputs(qc::kCliUsage.data(), stdout) >= 0 ? 0 : 1;
  const std::string runDirectory = command.dir ? *command.dir : qc::DefaultRunDirectory(ExecutableDirectory());
  std::error_code error;
  if (!std::filesystem::is_directory(runDirectory, error)) {
    qc::PrintLine(stderr, qc::PrintableUtf8("quillcast-cli: not a directory: " + runDirectory));
    return 2;
  }
  // "| head": a write error ends the listing with status 1.
  signal(SIGPIPE, SIG_IGN);
  const double now = qc::SystemClock().Now();
  if (command.name == "sites") return qc::RunSitesCommand(runDirectory, stdout, now);
  const auto profile = qc::ChosenProfileDirectory(runDirectory, command.profile);
  if (!profile) {
    qc::PrintLine(stderr,
                  qc::PrintableUtf8("quillcast-cli: no site profile " + *command.profile + " in " + runDirectory));
    return 2;
  }
  return qc::RunHistoryCommand(*profile, command, stdout, now);
}

}  // namespace

int main(int argc, char** argv) {
  // Into a file or a pipe the log goes in large writes (see
  // ConsolePrinter::StartBuffering); set before anything is written.
  if (isatty(STDOUT_FILENO) != 1) std::setvbuf(stdout, nullptr, _IOFBF, std::size_t{1} << 16);
  if (qc::IsProfileCommand(argc, argv)) return RunProfileCommand(argc, argv);
  qc::CliOptions options;
  if (const auto error = qc::ParseCommandLine(argc, argv, options)) {
    qc::PrintLine(stderr, qc::PrintableUtf8("quillcast-cli: " + *error));
    std::fputs(qc::kCliUsage.data(), stderr);
    return 2;
  }
  if (options.help) {
    std::fputs(qc::kCliUsage.data(), stdout);
    return 0;
  }
  if (options.version) return qc::PrintLine(stdout, qc::VersionLine()) ? 0 : 1;
  const qc::ChosenToken token = qc::ChooseToken(options, std::getenv("QUILLCAST_TOKEN"));
  if (token.error) {
    qc::PrintLine(stderr, qc::PrintableUtf8("quillcast-cli: cannot read the token file " + *options.tokenFile + ": " +
                                            *token.error));
    return 2;
  }

  // A push whose output pipe has gone must not kill us between sending it
  // and recording it: write errors are seen and end the run instead.
  signal(SIGPIPE, SIG_IGN);

  const std::string baseDirectory = options.dir ? *options.dir : qc::DefaultRunDirectory(ExecutableDirectory());
  std::error_code error;
  if (!std::filesystem::is_directory(baseDirectory, error)) {
    qc::PrintLine(stderr, qc::PrintableUtf8("quillcast-cli: not a directory: " + baseDirectory));
    return 2;
  }
  const auto profileDirectory = qc::ChosenProfileDirectory(baseDirectory, options.profile);
  if (!profileDirectory) {
    qc::PrintLine(stderr,
                  qc::PrintableUtf8("quillcast-cli: no site profile " + *options.profile + " in " + baseDirectory));
    return 2;
  }
  const std::string& runDirectory = *profileDirectory;
  if (const auto refusal = qc::UntrustedRunDirectory(baseDirectory, runDirectory)) {
    qc::PrintLine(stderr, "quillcast-cli: " + qc::PrintableUtf8(*refusal));
    return 2;
  }
  if (const auto refusal = OutputOverOwnFile(options, baseDirectory, runDirectory)) {
    qc::PrintLine(stderr, *refusal);
    return 2;
  }
  std::optional<qc::RunReport> report;
  const int status = RunInDirectory(options, token.token, runDirectory, report);
  return report && options.report ? WriteReport(*options.report, *report, status) : status;
}
