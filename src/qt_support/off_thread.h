// The one way the window's work leaves the window thread: `work` runs on a
// thread pool, and `done` gets its result back on the thread of `owner`
// (the window thread for a widget). Nothing else waits for the other.
//
// `done` runs only while `owner` lives: the watcher that delivers the
// result is owner's child and goes with it. The result is moved into
// `done`, never copied (a history of a million rows).
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <type_traits>
#include <utility>

namespace qc {

template <typename Work, typename Done>
void RunOffThread(QObject* owner, QThreadPool* pool, Work work, Done done) {
  using Result = std::invoke_result_t<Work>;
  static_assert(!std::is_void_v<Result>, "the work answers with a value");
  auto* watcher = new QFutureWatcher<Result>(owner);
  QObject::connect(watcher, &QFutureWatcherBase::finished, owner, [watcher, done = std::move(done)]() mutable {
    watcher->deleteLater();
    done(watcher->future().takeResult());
  });
  watcher->setFuture(pool ? QtConcurrent::run(pool, std::move(work)) : QtConcurrent::run(std::move(work)));
}

}  // namespace qc
