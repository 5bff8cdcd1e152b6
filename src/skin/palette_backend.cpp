/*
 * Turns a SkinPalette into a QPalette and installs it for the whole application under the Fusion
 * style. It remembers the style in use before the first preset, so RestoreSystemLook can go back
 * to it. ApplyPalette may run several times; only its first call records that style.
 */
#include "skin/palette_backend.h"

#include <QApplication>
#include <QColor>
#include <QStyle>
#include <QStyleFactory>
#include <utility>

namespace qc {

namespace {

QColor ToQColor(Rgb colour) { return QColor(colour.red, colour.green, colour.blue); }

}  // namespace

QPalette ToQPalette(const SkinPalette& p) {
  QPalette palette;
  const std::pair<QPalette::ColorRole, Rgb> roles[] = {
      {QPalette::Window, p.window},
      {QPalette::WindowText, p.windowText},
      {QPalette::Base, p.base},
      {QPalette::AlternateBase, p.alternateBase},
      {QPalette::Text, p.text},
      {QPalette::Button, p.button},
      {QPalette::ButtonText, p.buttonText},
      {QPalette::Highlight, p.highlight},
      {QPalette::HighlightedText, p.highlightedText},
      {QPalette::ToolTipBase, p.toolTipBase},
      {QPalette::ToolTipText, p.toolTipText},
      {QPalette::Link, p.link},
      {QPalette::PlaceholderText, p.disabledText},
  };
  // Without a group, setColor fills every group, so this loop has to run before the Disabled
  // overrides below or it would overwrite them.
  for (const auto& [role, colour] : roles) palette.setColor(role, ToQColor(colour));  // every group
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, ToQColor(p.disabledText));
  }
  return palette;
}

void QtPaletteBackend::ApplyPalette(const SkinPreset&, const SkinPalette& palette) {
  // Only the first call records the style; a later one would record Fusion, and RestoreSystemLook
  // would then restore Fusion.
  if (systemStyle_.isEmpty()) systemStyle_ = QApplication::style()->name();
  // The platform style may ignore parts of the palette; Fusion draws with it.
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QApplication::setPalette(ToQPalette(palette));
}

}  // namespace qc

namespace qc {

void QtPaletteBackend::RestoreSystemLook() {
  // No preset was ever applied, so the current look is already the system one and is left
  // untouched.
  if (systemStyle_.isEmpty()) return;
  QApplication::setStyle(QStyleFactory::create(systemStyle_));
  // The style is set first, so style() here is the restored one and its own standard palette
  // replaces the skin colours.
  QApplication::setPalette(QApplication::style()->standardPalette());
}

}  // namespace qc
