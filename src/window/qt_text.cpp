/*
 * Converts between the core's Text and QString through UTF-16, both ways.
 */
#include "window/qt_text.h"

#include "base/encoding.h"

namespace qc {

QString ToQString(const Text& text) { return QString::fromStdU16String(TextToUtf16(text)); }

Text FromQString(const QString& text) { return Utf16ToTextUnits(text.toStdU16String()); }

}  // namespace qc
