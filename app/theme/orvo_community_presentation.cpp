/*
 * Looks up a widget's branded palette anew on each call and picks one role from it, or returns the
 * caller's fallback. Nothing is cached here, so callers ask again after a look change.
 */
#include "app/theme/orvo_community_presentation.h"

#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/tamberlo_material.h"

const OrvoTamberloPalette* orvoCommunityPalette(const QWidget* context) {
  const auto look = orvoBrandedLookAt(context);
  // Null tells the accessors to use the fallback; orvoTamberloLookAt would put a default look here
  // instead.
  return look ? &look->palette() : nullptr;
}

// `role` is pasted in as a member name, so it must match a palette field exactly or the accessor
// does not compile.
#define ORVO_COMMUNITY_ACCESSOR(name, role)                                \
  QColor name(const QWidget* context, const QColor& fallback) {             \
    const OrvoTamberloPalette* palette = orvoCommunityPalette(context);     \
    return palette ? palette->role : fallback;                              \
  }

ORVO_COMMUNITY_ACCESSOR(orvoCommunityBackground, background)
ORVO_COMMUNITY_ACCESSOR(orvoCommunitySurface, surface)
ORVO_COMMUNITY_ACCESSOR(orvoCommunityPanel, panel)
ORVO_COMMUNITY_ACCESSOR(orvoCommunityPrimary, primary)
ORVO_COMMUNITY_ACCESSOR(orvoCommunityAction, action)
ORVO_COMMUNITY_ACCESSOR(orvoCommunityOnPrimary, onPrimary)
ORVO_COMMUNITY_ACCESSOR(orvoCommunityInk, ink)
ORVO_COMMUNITY_ACCESSOR(orvoCommunityMuted, muted)
ORVO_COMMUNITY_ACCESSOR(orvoCommunityBorder, border)
ORVO_COMMUNITY_ACCESSOR(orvoCommunityAccent, accent)
ORVO_COMMUNITY_ACCESSOR(orvoCommunitySoftAccent, softAccent)
ORVO_COMMUNITY_ACCESSOR(orvoCommunityScriptureSurface, scriptureSurface)
ORVO_COMMUNITY_ACCESSOR(orvoCommunityTopbar, topbar)

QColor orvoCommunityHeaderInk(const QWidget* context, const QColor& fallback) {
  const OrvoTamberloPalette* palette = orvoCommunityPalette(context);
  if (!palette) return fallback;
  // Asked only after a palette was found: without a branded look the fallback wins even over an
  // app-bar foreground.
  if (auto theme = OrvoThemeScope::maybeOf(context)) {
    if (theme->appBar.foregroundColor) return *theme->appBar.foregroundColor;
  }
  return palette->ink;
}
