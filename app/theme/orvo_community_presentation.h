// Branded colours for screens designed with their own: each accessor answers the palette role of the
// look in force, or the caller's fallback when no branded look applies.
#pragma once

#include <QtGui/QColor>
#include <optional>

class QWidget;
class OrvoTamberloPalette;

// The presentation scope's palette, else the theme extension's, else none.
const OrvoTamberloPalette* orvoCommunityPalette(const QWidget* context);

QColor orvoCommunityBackground(const QWidget* context, const QColor& fallback);
QColor orvoCommunitySurface(const QWidget* context, const QColor& fallback);
QColor orvoCommunityPanel(const QWidget* context, const QColor& fallback);
QColor orvoCommunityPrimary(const QWidget* context, const QColor& fallback);
QColor orvoCommunityAction(const QWidget* context, const QColor& fallback);
QColor orvoCommunityOnPrimary(const QWidget* context, const QColor& fallback);
QColor orvoCommunityInk(const QWidget* context, const QColor& fallback);
QColor orvoCommunityMuted(const QWidget* context, const QColor& fallback);
QColor orvoCommunityBorder(const QWidget* context, const QColor& fallback);
QColor orvoCommunityAccent(const QWidget* context, const QColor& fallback);
QColor orvoCommunitySoftAccent(const QWidget* context, const QColor& fallback);
QColor orvoCommunityScriptureSurface(const QWidget* context, const QColor& fallback);
QColor orvoCommunityTopbar(const QWidget* context, const QColor& fallback);
// Text on a page header: the theme's app-bar foreground when it sets one, else the palette's ink.
QColor orvoCommunityHeaderInk(const QWidget* context, const QColor& fallback);
