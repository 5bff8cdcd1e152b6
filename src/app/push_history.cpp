#include "app/push_history.h"

#include "base/bytes.h"
#include "base/file_io.h"

namespace qc {

int PushHistory::Load(std::string_view runDirectory, double now, int days, std::string_view target) {
  // The logs joined line to line read as one log: an entry stays a whole
  // line, and the lookup is the one the push phase makes for today.
  Text joined;
  int found = 0;
  for (int back = 1; back <= days; ++back) {
    std::string bytes;
    if (ReadWholeFile(SuccessLogPath(runDirectory, now - back, target), bytes, kMaxSuccessLogBytes) != ReadStatus::Ok) {
      continue;
    }
    ++found;
    joined += "\r\n";
    joined += UpToZero(bytes);
  }
  log_.Assign(std::move(joined));
  return found;
}

}  // namespace qc
