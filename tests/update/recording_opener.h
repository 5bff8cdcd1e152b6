// A browser opener that records the addresses it was handed.
#pragma once

#include <mutex>
#include <vector>

#include "update/update_check.h"

namespace qc::test {

class RecordingOpener final : public BrowserOpener {
 public:
  bool OpenUrl(const Text& url) override {
    std::lock_guard lock(mutex_);
    opened_.push_back(url);
    return true;
  }
  std::vector<Text> Opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  std::mutex mutex_;
  std::vector<Text> opened_;
};

}  // namespace qc::test
