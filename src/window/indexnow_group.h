// The settings page's group for IndexNow, the second push target: on or
// off, the key, where the site serves it and the endpoint. The window
// saves what it shows ([IndexNow] of Bd_Config.ini); the task checks the
// values when it starts.
#pragma once

#include <QGroupBox>

#include <functional>

#include "app/indexnow_settings.h"

class QCheckBox;
class QLineEdit;

namespace qc {

class IndexNowGroup final : public QGroupBox {
 public:
  explicit IndexNowGroup(QWidget* parent);

  IndexNowValues Values() const;
  // Shows loaded values; no change is reported for them.
  void Show(const IndexNowValues& values);
  // `changed(typed)` after each change by the user: typed into a box
  // (true) or clicked (false).
  void OnChanged(std::function<void(bool typed)> changed);

 private:
  QCheckBox* enabledCheck_ = nullptr;
  QLineEdit* keyEdit_ = nullptr;
  QLineEdit* keyLocationEdit_ = nullptr;
  QLineEdit* endpointEdit_ = nullptr;
};

}  // namespace qc
