// TaskAccounts: one write per group, outcomes held for their turn only
// when the daily log kept them, and the URL records that follow.
#include "engine/accounting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_state.h"

namespace qc {
namespace {

// Only state is set; the other fields keep their defaults, and these tests look only at state or
// reason.
UrlVerdict Pushed() {
  UrlVerdict verdict;
  verdict.state = PushState::Pushed;
  return verdict;
}

// Connects TaskAccounts to in-memory writer and display callbacks that record each call. Member
// order matters: records and accounts are built from list, and from records, so both must be
// declared after it.
struct Accounts {
  UrlList list;
  UrlRecords records{list};
  TaskAccounts accounts{records, list};
  // Set to false to make the writer fail with the reason "disk full".
  bool writes = true;
  std::vector<std::vector<std::string>> written;  // each call's entries
  std::vector<std::size_t> shown;                  // entries, as shown
  std::string whyShown;

  Accounts() {
    for (const char* url : {"http://s/1", "http://s/2", "http://s/3"}) list.AppendUnique(url);
    accounts.Serve(
        PushTarget::PushApi,
        [this](const std::vector<std::string>& entries, std::string& whyNot) {
          written.push_back(entries);
          if (!writes) whyNot = "disk full";
          return writes;
        },
        [this](std::span<Completion> group, const std::string& whyNot) {
          for (const Completion& done : group) shown.push_back(done.entry);
          whyShown = whyNot;
          // Returns false only when the first shown completion is a push that the log did not
          // record; otherwise true, also for an empty group.
          return group.empty() || group.front().recorded || group.front().verdict.state != PushState::Pushed;
        });
  }
};

TEST(TaskAccounts, AGroupIsWrittenOnceAndTheLaterOutcomesWaitForTheirTurn) {
  Accounts a;
  std::vector<Completion> group;
  group.emplace_back(1, Pushed());
  group.emplace_back(2, Pushed(), Completion::Show::AtTurn);
  UrlVerdict failed;
  failed.reason = "HTTP 500";
  group.emplace_back(3, failed, Completion::Show::AtTurn);
  // Entry 1 is shown at once; entries 2 and 3 are marked AtTurn and are only held. The writer gets
  // both pushes in a single call, and the failed entry is not written.
  EXPECT_TRUE(a.accounts.Account(PushTarget::PushApi, group));

  ASSERT_EQ(a.written.size(), 1u);
  EXPECT_EQ(a.written[0].size(), 2u) << "both successes in one append, the failure in none";
  EXPECT_EQ(a.shown, std::vector<std::size_t>{1});
  EXPECT_EQ(a.records.OfEntry(1).at(PushTarget::PushApi).stage, TargetStage::Accounted);
  EXPECT_TRUE(a.records.OfEntry(1).at(PushTarget::PushApi).recorded);
  EXPECT_EQ(a.records.OfEntry(2).at(PushTarget::PushApi).stage, TargetStage::Held);
  // Held outcomes are kept per target, so asking for IndexNow finds nothing for entry 2.
  EXPECT_FALSE(a.records.TakeHeld(PushTarget::IndexNow, 2)) << "held at its own target only";
  const auto second = a.records.TakeHeld(PushTarget::PushApi, 2);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->state, PushState::Pushed);
  const auto third = a.records.TakeHeld(PushTarget::PushApi, 3);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->reason, "HTTP 500");
  EXPECT_FALSE(a.records.TakeHeld(PushTarget::PushApi, 3)) << "taken once";
}

TEST(TaskAccounts, AFailedWriteHoldsNothingAndShowsTheSuccessAsUnrecorded) {
  Accounts a;
  a.writes = false;
  std::vector<Completion> group;
  group.emplace_back(1, Pushed());
  group.emplace_back(2, Pushed(), Completion::Show::AtTurn);
  // When the write fails, Account returns false. Entry 1 is still shown, with the writer's reason
  // and marked as not recorded.
  EXPECT_FALSE(a.accounts.Account(PushTarget::PushApi, group));
  EXPECT_EQ(a.shown, std::vector<std::size_t>{1});
  EXPECT_EQ(a.whyShown, "disk full");
  EXPECT_FALSE(a.records.OfEntry(1).at(PushTarget::PushApi).recorded);
  // Entry 2 is not held, because holding depends on the log having kept the write; it is left to
  // its own turn.
  EXPECT_FALSE(a.records.TakeHeld(PushTarget::PushApi, 2)) << "left to its turn";

  // Outcomes to hold alone: nothing shown, and the caller hears of the failure.
  std::vector<Completion> early;
  early.emplace_back(3, Pushed(), Completion::Show::AtTurn);
  // A group made only of AtTurn entries shows nothing, yet the failed write is still reported
  // through the false return.
  EXPECT_FALSE(a.accounts.Account(PushTarget::PushApi, early));
  EXPECT_EQ(a.shown.size(), 1u);
}

}  // namespace
}  // namespace qc
