// The daily runs of every site profile. The window's schedule timer asks
// this, on its helper thread, to start whatever is due: the shown profile's
// run through its own controller, as before, else the first other profile
// (in list order) whose schedule is due, through a controller of that
// profile's own. One task at a time: nothing starts while the shown
// profile's task or another profile's run goes on, so two runs due at the
// same minute run one after the other, on consecutive ticks.
//
// Another profile's run keeps to its own directory: its settings, its
// quota and its daily success log. Its log lines go to the shown log, each
// after the site's address in 【】; its counters, state and outcomes are
// not shown (the window's labels are the shown site's), and its start
// checks' messages are logged, since nobody may be there to answer.
//
// A run whose directory is busy stays due and is tried again at the next
// tick (MainController::RunScheduled); the next due profile is tried then.
//
// Threads: RunNextDue on one helper thread; OtherRunning and OnClosing from
// any thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/ports.h"
#include "app/site_profiles.h"
#include "app/task_settings.h"
#include "engine/main_controller.h"

namespace qc {

class ScheduledSites {
 public:
  // `runDirectory` holds the first profile and sites/; `shown` is the
  // controller of the profile the window shows; the other profiles' log
  // lines go to `events`.
  ScheduledSites(std::string runDirectory, MainController& shown, TaskEvents& events, const Clock& clock,
                 TaskOptions options = {});
  // Ends the other profiles' runs and waits for them.
  ~ScheduledSites();
  ScheduledSites(const ScheduledSites&) = delete;
  ScheduledSites& operator=(const ScheduledSites&) = delete;

  // When no task runs: the shown profile's run when due (from
  // `shownSettings`, the controls' settings), else the first due other
  // profile's, from its own settings file. True when one was started (or
  // its start checks refused it, logged).
  bool RunNextDue(const TaskSettings& shownSettings);
  // Whether RunNextDue would start a run now (a few small settings files
  // read; no request), so that a front end hands it off only then.
  bool AnyDue() const;
  // Whether another profile's run is going.
  bool OtherRunning() const;
  // Waits for another profile's run to end.
  void WaitForOthers();
  // The program is closing: the other runs end as the shown task does.
  void OnClosing();

 private:
  class Site;
  Site& SiteOf(const SiteProfile& profile);
  bool RunOther(const SiteProfile& profile);
  // The profiles other than the shown one whose daily run is due.
  std::vector<SiteProfile> DueOthers() const;

  std::string runDirectory_;
  MainController& shown_;
  TaskEvents& events_;
  const Clock& clock_;
  TaskOptions options_;
  mutable std::mutex mutex_;
  // The other profiles' controllers, by directory, made at their first due
  // run and kept (a busy directory's retry is remembered there).
  std::map<std::string, std::unique_ptr<Site>> sites_;
};

}  // namespace qc
