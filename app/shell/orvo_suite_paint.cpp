/*
 * Picks one of eight fixed colour sets by exact, case-sensitive comparison of a section title; the
 * destination argument is unnamed and plays no part.
 */
#include "app/shell/orvo_suite_paint.h"

namespace {

// The values read 0xAARRGGBB. fromRgba takes the alpha from the number, so each constant needs its
// leading FF to come out opaque.
OrvoSuitePaint paint(QRgb accent, QRgb tile, QRgb well, QRgb outline) {
  return {QColor::fromRgba(accent), QColor::fromRgba(tile), QColor::fromRgba(well), QColor::fromRgba(outline)};
}

}  // namespace

OrvoSuitePaint OrvoSuitePaint::forDestination(const QString& section, const QString&) {
  if (section == QLatin1String("Markets") || section == QLatin1String("World Giving")) {
    return paint(0xFFA7D8C5, 0xFF152626, 0xFF243C39, 0xFF35514C);
  }
  if (section == QLatin1String("Personal")) return paint(0xFFE7B2BD, 0xFF291F2B, 0xFF40303F, 0xFF574052);
  if (section == QLatin1String("Local discovery")) return paint(0xFFE5BAA0, 0xFF292221, 0xFF40332F, 0xFF57483D);
  if (section == QLatin1String("Productivity")) return paint(0xFFA9C8F0, 0xFF192638, 0xFF293C55, 0xFF3E5471);
  if (section == QLatin1String("Tools & Media")) return paint(0xFFC8B9EB, 0xFF252237, 0xFF38324D, 0xFF504666);
  if (section == QLatin1String("System & Apps")) return paint(0xFFBDCDE0, 0xFF202735, 0xFF303D50, 0xFF45546B);
  if (section == QLatin1String("Quenmar")) return paint(0xFF9FD8DB, 0xFF172A32, 0xFF243E48, 0xFF355662);
  // Also reached by an empty title or one in different case.
  return paint(0xFFE8C58F, 0xFF211E24, 0xFF34302F, 0xFF51453C);
}
