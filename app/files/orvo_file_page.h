// What the file pages share: the app bar and module frame around a body, the centred sentences
// and the loading indicator, and the palette colours they take under the branded look.
#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>
#include <optional>

#include "app/toolkit/orvo_elided_text.h"

class OrvoButton;

namespace orvo::files {

// The bar's title, cut with an ellipsis where the bar leaves it too little room.
class OrvoFileTitle : public OrvoElidedText {
 public:
  using OrvoElidedText::OrvoElidedText;
  void setTitle(const QString& title) { setFullText(title); }
  const QString& title() const { return fullText(); }
};

// Lays out page: the shared app bar with title (plain text, also its tooltip) and the module
// frame (at most 1240 wide, top centre) around body. Answers the title's text widget.
OrvoFileTitle* buildFilePage(QWidget* page, const QString& title, QWidget* body);
// A sentence centred in its area.
QWidget* centredSentence(const QString& sentence, const char* key = nullptr);
// The 88-pixel loading indicator, centred, with an optional line below it.
QWidget* loadingArea(const QString& line = {});
// The branded palette's role colour at context, or the fallback without a branded look.
enum class PaletteRole { ink, muted, action, accent, softAccent, panel, border, background };
QColor paletteColor(const QWidget* context, PaletteRole role, const QColor& fallback);
// An icon button with its tooltip (also its accessible name) and an optional object name.
OrvoButton* iconButton(const QString& icon, const QString& tooltip, const char* key = nullptr);
// Whether the app's appearance scope is above (always inside the running app).
bool refined(const QWidget* context);
// Parts shown only under the app's appearance scope: marked when built, and shown or hidden by
// applyRefined, which pages call when they are shown and after they rebuild a body (the scope is
// known only once the page is placed).
void markRefinedOnly(QWidget* widget);
void applyRefined(QWidget* page);

}  // namespace orvo::files
