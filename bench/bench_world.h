// What the benchmarks of a whole task share: a loopback site and push
// interface, a run directory, and the ways a task is pointed at them (the
// settings it starts from, or a settings file the window loads).
#pragma once

#include <sys/resource.h>
#include <time.h>

#include <string>

#include "app/app_state.h"
#include "app/config_file.h"
#include "app/profile_file.h"
#include "app/task_settings.h"
#include "engine/site_crawler.h"
#include "support/fake_services.h"
#include "support/site_server.h"
#include "support/temp_dir.h"

namespace qc::bench {

// The calling thread's CPU time so far: what a window benchmark holds
// against the wall time of the window thread's gaps.
inline double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct BenchWorld {
  test::SiteServer site;
  test::FakePushApi push;
  test::TempDir dir;

  // Starts both servers (after the site's pages were added).
  bool Start() { return site.Start() && push.Start(); }

  // A program state whose run directory and push interface are these.
  void Point(AppState& app) const {
    app.runDirectory = dir.path();
    app.endpoints.pushApi = push.BaseUrl();
  }

  // The settings a front end would start a task with.
  TaskSettings Settings(const std::string& depth, const std::string& quota) const {
    TaskSettings settings;
    settings.site = site.Url("/");
    settings.token = "token";
    settings.depth = TextToNumber(depth);
    settings.quota = QuotaFromText(quota);
    settings.urlPattern = std::string(kDefaultLinkPattern);
    settings.contentTypes = "javascript,image,css,font,woff,xml,json";
    return settings;
  }

  // The same in the run directory's settings file, for a window to load.
  void WriteSettingsFile(const std::string& quota) const {
    const std::string config = ConfigFilePath(dir.path());
    WriteDefaultConfigFile(config);
    WriteProfileString(config, "Api", "Site", site.Url("/"));
    WriteProfileString(config, "Api", "Token", "token");
    WriteProfileString(config, "Api", "remain", quota);
    WriteProfileString(config, "filter", "Included", "False");
    WriteProfileString(config, "Endpoints", "PushApi", push.BaseUrl());
  }
};

// The process's peak resident memory (servers included: they run in-process).
inline double PeakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
}

}  // namespace qc::bench
