// The [Extras] options changed and saved on the window thread while a task
// with all of them on runs on its worker: the task keeps the ones it
// started with, and no data is shared unguarded (run under ThreadSanitizer
// too).
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "app/extras_settings.h"
#include "engine/crawl_task.h"
#include "support/engine_world.h"

namespace qc {
namespace {

TEST(ExtrasThread, OptionsChangedWhileATaskRuns) {
  test::EngineWorld world;
  test::AddTreeSite(world.site, 40, 3);
  world.site.Page("/robots.txt", "User-agent: Baiduspider\nDisallow: /p5.html\n", "text/plain");
  world.state.extras.Set({3, true, true});
  world.settings.extras = {3, true, true};
  world.settings.depth = 3;
  CrawlTask task(world.state, world.ports, TaskOptions{5000, 5});

  // The changes start once the task has taken the options (it asks for
  // robots.txt right after).
  std::atomic<bool> begun{false};
  world.site.OnRequest([&](const std::string& path) {
    if (path == "/robots.txt") begun.store(true);
  });
  std::atomic<bool> done{false};
  std::thread window([&] {
    while (!begun.load() && !done.load()) std::this_thread::yield();
    for (int i = 0; !done.load(); ++i) {
      OnExtrasChanged(world.state, world.ports, {i % 5, i % 2 == 0, i % 3 == 0});
      std::this_thread::yield();
    }
  });
  EXPECT_FALSE(task.Start(world.settings).has_value());
  task.Wait();
  done.store(true);
  window.join();

  const auto pushed = world.push.PushedUrls();
  const std::set<std::string> distinct(pushed.begin(), pushed.end());
  EXPECT_EQ(distinct.size(), pushed.size());
  // 39 pages; robots.txt keeps /p5.html out, and it is not fetched, so
  // its three children are not found.
  EXPECT_EQ(pushed.size(), 35u);
  EXPECT_FALSE(distinct.contains(world.Url("/p5.html")));
  EXPECT_FALSE(distinct.contains(world.Url("/p16.html")));
}

}  // namespace
}  // namespace qc
