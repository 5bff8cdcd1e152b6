#include "engine/scheduled_sites.h"

#include <filesystem>
#include <utility>
#include <vector>

#include "app/activity_log.h"
#include "app/config_file.h"
#include "app/profile_file.h"
#include "app/settings.h"

namespace qc {
namespace {

namespace fs = std::filesystem;

// What names another profile's lines in the shown log: its address, or
// its folder while it has none.
Text SiteTag(const SiteProfile& profile) {
  const Text name = profile.site.empty() ? Text(profile.folder) : profile.site;
  return Utf8ToText("【") + name + Utf8ToText("】");
}

bool SameDirectory(const std::string& a, const std::string& b) {
  std::error_code error;
  return a == b || fs::equivalent(a, b, error);
}

// Whether the profile's own settings file says its daily run is due.
bool ProfileScheduleDue(const SiteProfile& profile, double now) {
  ProfileDocument settings;
  if (settings.Load(ConfigFilePath(profile.directory)) != ReadStatus::Ok) return false;
  return IsScheduleDue(LoadSchedule(settings), now);
}

// Another profile's events: its log lines, tagged, into the shown log;
// the rest belongs to the shown site's labels and is dropped.
class TaggedEvents final : public TaskEvents {
 public:
  TaggedEvents(Text tag, TaskEvents& shown) : tag_(std::move(tag)), shown_(shown) {}
  const Text& tag() const { return tag_; }
  void OnLog(const LogEntry& entry) override { shown_.OnLog(LogEntry{entry.time, tag_ + entry.message, entry.kind}); }
  void OnStateChanged(TaskState) override {}
  void OnCounters(const PushCounters&) override {}
  void OnOutcome(const PushOutcome&) override {}

 private:
  const Text tag_;
  TaskEvents& shown_;
};

// Nobody answers for a scheduled run: its messages are logged, and a
// question is answered No.
class LoggedPrompter final : public Prompter {
 public:
  LoggedPrompter(TaskEvents& events, const Clock& clock) : events_(events), clock_(clock) {}
  void ShowMessage(const Text& text, const Text&, MessageIcon icon) override {
    AppendLog(events_, clock_, text, LogKindOf(icon));
  }
  bool AskYesNo(const Text&, const Text&) override { return false; }

 private:
  TaskEvents& events_;
  const Clock& clock_;
};

}  // namespace

class ScheduledSites::Site {
 public:
  Site(const SiteProfile& profile, TaskEvents& shown, const Clock& clock, TaskOptions options)
      : events_(SiteTag(profile), shown),
        prompter_(events_, clock),
        controller_(profile.directory, Ports{events_, prompter_, clock}, options) {}
  const Text& tag() const { return events_.tag(); }
  MainController& controller() { return controller_; }

 private:
  TaggedEvents events_;
  LoggedPrompter prompter_;
  MainController controller_;
};

ScheduledSites::ScheduledSites(std::string runDirectory, MainController& shown, TaskEvents& events,
                               const Clock& clock, TaskOptions options)
    : runDirectory_(std::move(runDirectory)), shown_(shown), events_(events), clock_(clock), options_(options) {}

ScheduledSites::~ScheduledSites() { OnClosing(); }

bool ScheduledSites::AnyDue() const {
  if (shown_.State() != TaskState::Idle || OtherRunning()) return false;
  return shown_.ScheduleDue() || !DueOthers().empty();
}

bool ScheduledSites::RunNextDue(const TaskSettings& shownSettings) {
  if (shown_.State() != TaskState::Idle || OtherRunning()) return false;
  if (shown_.ScheduleDue() && shown_.RunScheduled(shownSettings)) return true;
  for (const SiteProfile& profile : DueOthers()) {
    if (RunOther(profile)) return true;
  }
  return false;
}

std::vector<SiteProfile> ScheduledSites::DueOthers() const {
  const double now = clock_.Now();
  const std::string& shownDirectory = shown_.state().runDirectory;
  std::vector<SiteProfile> due;
  for (SiteProfile& profile : ListSiteProfiles(runDirectory_)) {
    if (!SameDirectory(profile.directory, shownDirectory) && ProfileScheduleDue(profile, now)) {
      due.push_back(std::move(profile));
    }
  }
  return due;
}

// The profile's settings as its file holds them now (the user may have
// changed them while it was shown), then its daily run.
bool ScheduledSites::RunOther(const SiteProfile& profile) {
  MainController& controller = SiteOf(profile).controller();
  const auto startup = controller.OpenProfile(profile.directory, {});
  return startup && controller.RunScheduled(startup->settings);
}

// Made at the profile's first run; made again when its address changed,
// so that its lines name it (the old one is idle: its worker is joined).
ScheduledSites::Site& ScheduledSites::SiteOf(const SiteProfile& profile) {
  const std::lock_guard lock(mutex_);
  std::unique_ptr<Site>& site = sites_[profile.directory];
  if (!site || site->tag() != SiteTag(profile)) {
    site.reset();
    site = std::make_unique<Site>(profile, events_, clock_, options_);
  }
  return *site;
}

bool ScheduledSites::OtherRunning() const {
  const std::lock_guard lock(mutex_);
  for (const auto& [directory, site] : sites_) {
    if (site->controller().State() != TaskState::Idle) return true;
  }
  return false;
}

void ScheduledSites::WaitForOthers() {
  std::vector<MainController*> controllers;
  {
    const std::lock_guard lock(mutex_);
    for (const auto& [directory, site] : sites_) controllers.push_back(&site->controller());
  }
  // Sites are only replaced by RunNextDue, on the thread that waits here
  // or while none runs.
  for (MainController* controller : controllers) controller->WaitForTask();
}

void ScheduledSites::OnClosing() {
  const std::lock_guard lock(mutex_);
  for (const auto& [directory, site] : sites_) site->controller().OnClosing();
}

}  // namespace qc
