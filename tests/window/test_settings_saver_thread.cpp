// The window's settings saver: typed changes wait for a pause in the
// typing and keep only their last value, clicks go at once, and the saves
// run off the calling thread one at a time in the order handed over.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "window/settings_saver.h"

namespace qc {
namespace {

using namespace std::chrono_literals;

// The saver's typing pause as an int, the type QTest::qWait takes and that QElapsedTimer::elapsed
// is compared against; the tests wait in tenths of it between keys.
constexpr int kPauseMs = static_cast<int>(SettingsSaver::kTypingPause.count());

// What the saves wrote, in the order they ran, and on which threads.
class Disk {
 public:
  // Returns the closure the saver runs later, not a write done now. It captures this, so the Disk
  // must outlive every save handed over; in GoingAwayWritesWhatWaits the Disk is declared outside
  // the saver's scope for that reason.
  std::function<void()> Write(std::string value, std::chrono::milliseconds takes = 0ms) {
    return [this, value = std::move(value), takes] {
      // Counts this write among those running; if two saves overlapped, the second would see 2
      // here.
      const int writing = writing_.fetch_add(1) + 1;
      int most = mostAtOnce_.load();
      // Raises mostAtOnce_ to the current count only if it is higher; a failed
      // compare_exchange_weak reloads most, so the loop ends once most is at least writing.
      while (writing > most && !mostAtOnce_.compare_exchange_weak(most, writing)) {
      }
      // The sleep happens while the write is still counted, so a slow write that overlapped
      // another would push MostAtOnce above 1.
      std::this_thread::sleep_for(takes);
      {
        // The lock is needed because saves record from the saver's thread while Written and
        // Threads read from the test thread.
        std::lock_guard lock(mutex_);
        written_.push_back(value);
        threads_.push_back(std::this_thread::get_id());
      }
      writing_.fetch_sub(1);
    };
  }
  // Returns a copy taken under the lock, so the caller can compare it without holding the mutex.
  std::vector<std::string> Written() {
    std::lock_guard lock(mutex_);
    return written_;
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }
  // Reads 1 when writes never overlapped, and 0 if none ran.
  int MostAtOnce() const { return mostAtOnce_.load(); }

 private:
  std::mutex mutex_;
  std::vector<std::string> written_;
  std::vector<std::thread::id> threads_;
  std::atomic<int> writing_{0};
  std::atomic<int> mostAtOnce_{0};
};

// qWaitFor keeps the Qt event loop running while it polls, and gives up after 10 s, so a saver
// that never settles fails the assertion instead of hanging.
bool WaitUntilSettled(const SettingsSaver& saver) {
  return QTest::qWaitFor([&] { return saver.Settled(); }, 10000);
}

TEST(SettingsSaver, KeystrokesOfOneSettingAreWrittenOnceWithTheLastValueAfterThePause) {
  Disk disk;
  SettingsSaver saver;
  QElapsedTimer sinceLastKey;
  const std::string typed = "1234567890";
  for (std::size_t i = 1; i <= typed.size(); ++i) {
    saver.SaveWhenTypingPauses("Api/remain", disk.Write(typed.substr(0, i)));
    sinceLastKey.start();
    // A typist's pace, each key well inside the pause.
    QTest::qWait(kPauseMs / 10);
  }
  ASSERT_TRUE(WaitUntilSettled(saver));
  EXPECT_GE(sinceLastKey.elapsed(), kPauseMs);
  // Ten keys were handed over but only one write ran, holding all ten characters: the nine earlier
  // values were dropped.
  EXPECT_EQ(disk.Written(), std::vector<std::string>{typed});
  EXPECT_NE(disk.Threads()[0], std::this_thread::get_id());
}

TEST(SettingsSaver, WaitingSavesGoTogetherInTheOrderHandedOver) {
  struct Case {
    const char* what;
    std::function<void(SettingsSaver&, Disk&)> act;
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {"each setting keeps its place, with its last value",
       [](SettingsSaver& saver, Disk& disk) {
         saver.SaveWhenTypingPauses("quota", disk.Write("q1"));
         saver.SaveWhenTypingPauses("pattern", disk.Write("p1"));
         // The second "quota" replaces q1's value but keeps quota's first place ahead of
         // "pattern", giving {"q2", "p1"}.
         saver.SaveWhenTypingPauses("quota", disk.Write("q2"));
       },
       {"q2", "p1"}},
      {"a click takes what waits along, without a pause",
       [](SettingsSaver& saver, Disk& disk) {
         saver.SaveWhenTypingPauses("quota", disk.Write("q1"));
         saver.SaveNow("filter", disk.Write("f1"));
       },
       {"q1", "f1"}},
      {"a click replaces a typed value of its setting still waiting",
       [](SettingsSaver& saver, Disk& disk) {
         saver.SaveWhenTypingPauses("quota", disk.Write("typed"));
         // Same setting, so the waiting "typed" is dropped and only the clicked value is written.
         saver.SaveNow("quota", disk.Write("answer"));
       },
       {"answer"}},
      {"a flush hands over what waits",
       [](SettingsSaver& saver, Disk& disk) {
         saver.SaveWhenTypingPauses("quota", disk.Write("q1"));
         // After the flush q1 is already handed over, so q2 becomes its own later save and both
         // are written.
         saver.Flush();
         saver.SaveWhenTypingPauses("quota", disk.Write("q2"));
       },
       {"q1", "q2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh Disk and saver for each case, so no case sees another's writes.
    Disk disk;
    SettingsSaver saver;
    c.act(saver, disk);
    ASSERT_TRUE(WaitUntilSettled(saver));
    EXPECT_EQ(disk.Written(), c.written);
  }
}

TEST(SettingsSaver, SlowWritesRunOneAtATimeInOrderWithoutHoldingTheCaller) {
  Disk disk;
  SettingsSaver saver;
  std::vector<std::string> expected;
  QElapsedTimer handing;
  handing.start();
  for (int i = 0; i < 20; ++i) {
    expected.push_back(std::to_string(i));
    // Keys repeat every three saves (key0, key1, key2, key0 ...), yet expected lists all twenty:
    // saves made with SaveNow for the same key are not merged.
    saver.SaveNow("key" + std::to_string(i % 3), disk.Write(expected.back(), 10ms));
  }
  // Twenty writes of 10 ms each were handed over without waiting for one.
  EXPECT_LT(handing.elapsed(), 100);
  EXPECT_FALSE(saver.Settled());
  // Blocks until every handed-over write has run; about 200 ms here.
  saver.Wait();
  EXPECT_TRUE(saver.Settled());
  EXPECT_EQ(disk.Written(), expected);
  EXPECT_EQ(disk.MostAtOnce(), 1);
}

TEST(SettingsSaver, GoingAwayWritesWhatWaits) {
  Disk disk;
  {
    SettingsSaver saver;
    saver.SaveWhenTypingPauses("quota", disk.Write("q", 20ms));
  }
  // Checked right after the scope closes, so destroying the saver ran the waiting 20 ms write
  // instead of dropping it.
  EXPECT_EQ(disk.Written(), std::vector<std::string>{"q"});
}

}  // namespace
}  // namespace qc

int main(int argc, char** argv) {
  // The application object gives QTest::qWait and qWaitFor an event loop to run.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
