// MainWindow's hand-off to its helper thread, shared by the files that
// define the window's handlers. Private to the window.
#pragma once

#include <utility>

#include "qt_support/off_thread.h"
#include "window/main_window.h"

namespace qc {

template <typename Work, typename Done>
void MainWindow::RunOffWindowThread(Work work, Done done) {
  backgroundCallRunning_ = true;
  RunOffThread(this, &helper_, std::move(work), [this, done = std::move(done)](auto result) {
    backgroundCallRunning_ = false;
    if (scheduleSaveDeferred_) SaveSchedule();
    done(std::move(result));
  });
}

}  // namespace qc
