// MainWindow's hand-off to its helper thread, shared by the files that
// define the window's handlers. Private to the window.
#pragma once

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <type_traits>
#include <utility>

#include "window/main_window.h"

namespace qc {

template <typename Work, typename Done>
void MainWindow::RunOffWindowThread(Work work, Done done) {
  using Result = std::invoke_result_t<Work>;
  backgroundCallRunning_ = true;
  auto* watcher = new QFutureWatcher<Result>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, done = std::move(done)] {
    watcher->deleteLater();
    backgroundCallRunning_ = false;
    if (scheduleSaveDeferred_) SaveSchedule();
    done(watcher->result());
  });
  watcher->setFuture(QtConcurrent::run(&helper_, std::move(work)));
}

}  // namespace qc
