// A task over URLs the user chose (the history's "re-push selected"):
// no crawl, the chosen URLs go through the push phase as crawled ones do,
// with its daily success log and its skip of what was pushed today.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace qc {

// The URLs of `urls` that belong to `site`, in order, each once; every one
// left out is told to `leftOut`. The one place that decides which chosen
// URL a task may push.
std::vector<Text> ChosenUrlsOfSite(const Text& site, const std::vector<Text>& urls,
                                   const std::function<void(const Text& url)>& leftOut);

}  // namespace qc
