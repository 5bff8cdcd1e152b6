/*
 * Keeps each thread's innermost TransferScope in a thread-local pointer; each scope saves the
 * outer one and restores it on destruction, so scopes must end in reverse order.
 */
#include "http/transfer_scope.h"

#include <utility>

namespace qc {
namespace {

thread_local const TransferScope* tCurrent = nullptr;

}  // namespace

TransferScope::TransferScope(std::function<bool()> cancelled, int deadlineMs)
    : cancelled_(std::move(cancelled)), deadlineMs_(deadlineMs), outer_(tCurrent) {
  tCurrent = this;
}

TransferScope::~TransferScope() { tCurrent = outer_; }

const TransferScope* TransferScope::Current() { return tCurrent; }

}  // namespace qc
