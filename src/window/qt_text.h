// The core's texts are GBK; Qt's are UTF-16.
#pragma once

#include <QString>

#include "base/text.h"

namespace qc {

QString ToQString(const Text& text);
Text FromQString(const QString& text);

}  // namespace qc
