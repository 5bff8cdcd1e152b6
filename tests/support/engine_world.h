// The world an engine test runs in: a loopback site, push interface and
// search page, a run directory, the program state, the settings a task
// starts from and in-memory ports.
// Header only: it is used by the engine's tests, which link the engine.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/config_file.h"
#include "app/task_settings.h"
#include "support/fake_ports.h"
#include "support/fake_services.h"
#include "support/temp_dir.h"
#include "support/site_server.h"

namespace qc::test {

struct EngineWorld {
  SiteServer site;
  FakePushApi push;
  FakeSearch search;
  TempDir dir;
  AppState state;
  RecordingEvents events;
  ScriptedPrompter prompter;
  ManualClock clock{ManualClock::At(2026, 3, 7, 10, 0, 0)};
  Ports ports{events, prompter, clock};
  // What a task of the test starts from (depth "1").
  TaskSettings settings;

  EngineWorld() {
    EXPECT_TRUE(site.Start());
    EXPECT_TRUE(push.Start());
    EXPECT_TRUE(search.Start());
    state.version = 2.75;
    state.runDirectory = dir.path();
    state.endpoints.pushApi = push.BaseUrl();
    state.endpoints.search = search.BaseUrl();
    state.SetContentTypeKeywords({"javascript", "image", "css", "font", "woff", "xml", "json"});
    settings.site = site.Url("/");
    settings.token = "secret-token-123";
    settings.quota = 100000;
    settings.urlPattern = R"(href *= *['"]*(\S+)["'])";
    settings.contentTypes = "javascript,image,css,font,woff,xml,json";
    // As a front end keeps it in step with its quota box.
    state.quota.store(100000);
    WriteDefaultConfigFile(ConfigFilePath(dir.path()));
  }

  // The log's messages in UTF-8, for readable expectations.
  std::vector<std::string> Log() {
    std::vector<std::string> lines;
    for (const Text& message : events.LogMessages()) lines.push_back(TextToUtf8(message));
    return lines;
  }
  // The counter labels as the window shows them after the last event.
  std::string Progress() { return TextToUtf8(events.CounterLabels().progress); }
  std::string Success() { return TextToUtf8(events.CounterLabels().success); }
  std::string Submitted() { return TextToUtf8(events.CounterLabels().submitted); }
  std::string Remain() { return TextToUtf8(events.CounterLabels().remain); }
  // An absolute URL of the site, as the crawler writes it.
  std::string Url(const std::string& path) const { return site.Url(path); }
};

// Lines of `log` that start with `prefix`.
inline std::vector<std::string> LinesStartingWith(const std::vector<std::string>& log, const std::string& prefix) {
  std::vector<std::string> lines;
  for (const std::string& line : log) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

}  // namespace qc::test
