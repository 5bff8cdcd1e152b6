// Finds a window's control by its object name in tests; a missing one fails
// the test that asked, naming it.
#pragma once

#include <QObject>
#include <QString>

#include <gtest/gtest.h>

namespace qc::test {

template <typename T>
T* FindNamed(const QObject& parent, const char* name) {
  T* widget = parent.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

}  // namespace qc::test
