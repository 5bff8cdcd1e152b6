// The walk's recall: on a site whose pages link across the tree, the task
// pushes every page within depth + 1 clicks of the home page, as a
// breadth-first count over the site's links gives them.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <set>

#include "engine/crawl_task.h"
#include "support/engine_world.h"

namespace qc {
namespace {

using Graph = std::vector<std::vector<int>>;

// The pages at most `clicks` clicks from the home page (the home page
// itself left out: its one-byte link is never collected).
std::set<int> WithinClicks(const Graph& graph, int clicks) {
  std::vector<int> distance(graph.size(), -1);
  std::deque<int> queue{0};
  distance[0] = 0;
  while (!queue.empty()) {
    const int page = queue.front();
    queue.pop_front();
    for (int next : graph[static_cast<std::size_t>(page)]) {
      if (distance[static_cast<std::size_t>(next)] >= 0) continue;
      distance[static_cast<std::size_t>(next)] = distance[static_cast<std::size_t>(page)] + 1;
      queue.push_back(next);
    }
  }
  std::set<int> pages;
  for (std::size_t i = 1; i < graph.size(); ++i) {
    if (distance[i] >= 0 && distance[i] <= clicks) pages.insert(static_cast<int>(i));
  }
  return pages;
}

// The pages the depth-first walk gathers, in its order: each page visited
// is the one that first gathered it, and its new links are visited right
// after it, down to the depth. Indexed pages are never gathered.
std::vector<int> DepthFirstOrder(const Graph& graph, int depth, const std::set<int>& indexed) {
  std::vector<int> order;
  std::set<int> gathered;
  auto gather = [&](int page) {
    std::vector<int> kept;
    for (int next : graph[static_cast<std::size_t>(page)]) {
      if (indexed.contains(next) || !gathered.insert(next).second) continue;
      kept.push_back(next);
      order.push_back(next);
    }
    return kept;
  };
  std::function<void(int, const std::vector<int>&)> level = [&](int k, const std::vector<int>& parents) {
    for (int page : parents) {
      const std::vector<int> found = gather(page);
      if (k < 5 && depth >= k + 1) level(k + 1, found);
    }
  };
  const std::vector<int> home = gather(0);
  if (depth >= 1) level(1, home);
  return order;
}

struct WalkCase {
  int depth;
  bool indexedOnTheWay;  // the upper pages are indexed already
  int pages = 80;
  int branching = 3;
  friend void PrintTo(const WalkCase& c, std::ostream* out) {
    *out << c.pages << " pages, depth " << c.depth << (c.indexedOnTheWay ? ", indexed pages" : "");
  }
};

class CrawlWalkTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(CrawlWalkTest, EveryPageWithinTheDepthIsFound) {
  const WalkCase c = GetParam();
  const int kPages = c.pages;
  const int kBranching = c.branching;
  test::EngineWorld world;
  const Graph graph = test::AddCrossLinkedSite(world.site, kPages, kBranching, 2, 7);

  std::set<int> indexed;
  if (c.indexedOnTheWay) {
    // The home page's children and a few pages further down.
    for (int i = 1; i < kPages; ++i) {
      if (test::TreeLevel(i, kBranching) == 1 || i % 7 == 0) indexed.insert(i);
    }
    for (int i : indexed) world.search.SetPage(world.Url(test::GeneratedPagePath(i)), test::FakeSearch::ResultsPage());
    world.settings.filterIndexed = true;
  }
  std::set<std::string> expected;
  for (int i : WithinClicks(graph, c.depth + 1)) {
    if (!indexed.contains(i)) expected.insert(world.Url(test::GeneratedPagePath(i)));
  }

  CrawlTask task(world.state, world.ports, TaskOptions{5000, 5});
  world.settings.depth = c.depth;
  ASSERT_FALSE(task.Start(world.settings));
  task.Wait();

  const std::vector<std::string> pushed = world.push.PushedUrls();
  const std::set<std::string> found(pushed.begin(), pushed.end());
  EXPECT_EQ(found.size(), pushed.size()) << "a URL was pushed twice";
  EXPECT_EQ(found, expected) << "pushed " << found.size() << " of " << expected.size();
  // What the depth-first walk gathers comes first, in its order; what the
  // walk from shallower levels adds follows.
  std::vector<std::string> depthFirst;
  for (int i : DepthFirstOrder(graph, c.depth, indexed)) depthFirst.push_back(world.Url(test::GeneratedPagePath(i)));
  ASSERT_LE(depthFirst.size(), pushed.size());
  EXPECT_LT(depthFirst.size(), expected.size());  // the site is one where that walk falls short
  EXPECT_EQ(std::vector<std::string>(pushed.begin(), pushed.begin() + static_cast<long>(depthFirst.size())),
            depthFirst);
  // Every page is fetched for its links at most once.
  for (int i = 1; i < kPages; ++i) EXPECT_LE(world.site.Requests(test::GeneratedPagePath(i)), 2) << i;
}

INSTANTIATE_TEST_SUITE_P(DepthsAndIndexedPages, CrawlWalkTest,
                         ::testing::Values(WalkCase{2, false}, WalkCase{3, false}, WalkCase{5, false},
                                           WalkCase{2, true}, WalkCase{5, true}),
                         [](const auto& info) {
                           return "Depth" + std::to_string(info.param.depth) +
                                  (info.param.indexedOnTheWay ? "WithIndexedPages" : "") + "Of" +
                                  std::to_string(info.param.pages);
                         });

TEST(CrawlWalk, APageIsWalkedAgainWithItsOwnLinksOnly) {
  // /p is first visited at level 3 right after its sibling /q, whose new
  // link /s is still in the level's list then; /b meets /p again at level
  // 2. Walking /p from there must not take /s for a link of /p: /s is 4
  // clicks away, and /t, 5 clicks away, is beyond depth 3.
  test::EngineWorld world;
  world.site.Page("/", "<a href=\"/a.html\">a</a>\n<a href=\"/b.html\">b</a>\n");
  world.site.Page("/a.html", "<a href=\"/c.html\">c</a>\n");
  world.site.Page("/c.html", "<a href=\"/q.html\">q</a>\n<a href=\"/p.html\">p</a>\n");
  world.site.Page("/q.html", "<a href=\"/s.html\">s</a>\n");
  world.site.Page("/p.html", "<a href=\"/c.html\">c</a>\n");
  world.site.Page("/b.html", "<a href=\"/p.html\">p</a>\n");
  world.site.Page("/s.html", "<a href=\"/t.html\">t</a>\n");
  world.site.Page("/t.html", "<p>t</p>\n");
  CrawlTask task(world.state, world.ports, TaskOptions{5000, 5});
  world.settings.depth = 3;
  ASSERT_FALSE(task.Start(world.settings));
  task.Wait();
  std::vector<std::string> expected;
  for (const char* path : {"/a.html", "/b.html", "/c.html", "/q.html", "/p.html", "/s.html"}) {
    expected.push_back(world.Url(path));
  }
  EXPECT_EQ(world.push.PushedUrls(), expected);
}

}  // namespace
}  // namespace qc
