// The one value a task starts from: what the user chose in the window's
// controls or on the console's command line. Built by the front end,
// validated once by the controller when the task starts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/extras_settings.h"
#include "app/indexnow_settings.h"
#include "base/text.h"

namespace qc {

struct TaskSettings {
  Text site;          // as typed; the start trims blanks around it
  Text token;
  // Levels below the home page: 2.5 crawls as 2, more than 5 as 5, less
  // than 0 as 0.
  double depth = 1;
  // The push quota, also the crawl limit; none (an empty box) refuses the
  // start.
  std::optional<double> quota;
  Text urlPattern;    // the link pattern; empty or invalid: the default
  Text contentTypes;  // the Content-Type keywords, separated by ","
  bool filterIndexed = false;
  bool batch = false;
  ExtrasValues extras;
  // The second push target; off unless the settings or options turn it on.
  IndexNowValues indexNow;
  // Requests to the site and pushes in flight; 0: the saved [Speed]
  // settings, read when the task starts.
  int parallelRequests = 0;
  int parallelPushes = 0;
  // Where the task writes its accepted URLs as a sitemap; empty: nowhere.
  std::string sitemapOutput;
  // A preview: the crawl and its filters as in a real run, then every URL
  // a real run would push is told as such, and nothing is sent, written to
  // the daily success log or saved (the site and token neither). Needs no
  // token. Only the console offers it.
  bool dryRun = false;
  // Not empty: no crawl; these URLs, those of the site, are pushed (the
  // history's re-push). The daily log's skip of today's pushes holds.
  std::vector<Text> urlsToPush;
  // Another task holds the run directory: wait for it to end instead of
  // refusing the start (the console's --wait).
  bool waitForRunDirectory = false;
};

}  // namespace qc
