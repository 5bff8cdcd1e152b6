// The push history across days: the URLs pushed successfully on the days
// before today, read from the daily success logs the program writes (no
// file of its own). Today's entries are the state's todaySuccessLog.
#pragma once

#include <string>
#include <string_view>

#include "app/success_log.h"

namespace qc {

class PushHistory {
 public:
  // Reads the logs of the `days` days before the date of `now` (an OLE
  // date) of push target `target` (empty: Baidu's interface); a missing or
  // unreadable log counts as empty. Replaces what was loaded before.
  // Returns how many of those days have a log.
  int Load(std::string_view runDirectory, double now, int days, std::string_view target = {});
  // Whether ">" + url + "<" is an entry of one of those logs.
  bool Contains(std::string_view url) const { return log_.Contains(url); }

 private:
  SuccessLog log_;
};

}  // namespace qc
