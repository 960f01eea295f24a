// Text in one of the theme's text styles, always shown as plain text (outside text can never be
// read as markup), restyled whenever the theme in force changes.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QVarLengthArray>
#include <QtWidgets/QLabel>
#include <memory>
#include <optional>

#include "app/toolkit/orvo_theme_data.h"

class QTextDocument;

class OrvoText : public QLabel {
  Q_OBJECT
 public:
  using Role = OrvoTextStyle OrvoTextTheme::*;
  using ColorRole = QColor OrvoColorScheme::*;

  explicit OrvoText(const QString& text = QString(), QWidget* parent = nullptr);
  // The theme's style the text starts from (bodyMedium unless set).
  void setRole(Role role);
  // The style a container gives its text in place of the role's (an app bar's title style); none
  // goes back to the role.
  void setContainerStyle(std::optional<OrvoTextStyle> style);
  // The ink a container gives its text (a bar's foreground for the texts of its title block) in
  // place of the style's; an override's colour still wins. None goes back to the style's.
  void setContainerInk(std::optional<QColor> ink);
  // The colour of the theme's scheme in force the text wears in place of its style's and a
  // container's (a muted text on a card), taken anew when the theme changes; an override's colour
  // still wins. None goes back to the style's.
  void setColorRole(std::optional<ColorRole> role);
  // Laid over the role's style; a colour here wins over the theme's.
  void setStyleOverride(const OrvoTextStyle& style);
  // The style in force: the container's or the role's, the theme's family where it sets none, then
  // the override.
  OrvoTextStyle effectiveStyle() const;
  // Lets the user select and copy the text. Qt's label keeps a text document for a selectable
  // text and lays it out anew for every measure and every paint; until the user first reaches
  // for the text (a press, the focus, its menu), a layout of its own measures and paints it,
  // placing every line where that document would.
  void setSelectable(bool selectable);
  // The label's, counting a selectability held back until first use.
  Qt::TextInteractionFlags textInteractionFlags() const;
  void setSelection(int start, int length);
  // A word too long for its line breaks where the line ends instead of running out of the box:
  // for wrapped text people write (a message of one long word, a pasted link).
  void setBreaksLongWords(bool breaks);
  // As the label's, without making the document of a selectable text held back.
  void setText(const QString& text);
  // Layouts ask a wrapped text for its height at the same widths again and again: the answer is
  // kept while nothing it depends on changed.
  int heightForWidth(int width) const override;
  // Texts set up alike share their measures: a page built anew measures the same headings again,
  // and each measure of a wrapped text lays it out up to three times.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  ~OrvoText() override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  // The height `text` would take at `width` if this text showed it, measured as it measures its
  // own (a selectable one as the label measures it before it keeps a document): for a text that
  // shows part of a longer one, asked for its height at a width it does not show yet.
  int heightForWidthOf(const QString& text, int width) const;
  // The width the label lays `line` out in on one line in this text's font: its advance, and the
  // ink of its last glyph past it.
  int laidOutWidth(const QString& line) const;
  // The width `line` asks for on one line in this text's font, as a text's own hint asks for it:
  // its advance, widened where its glyphs' ink reaches past it (for a text that shows part of a
  // longer one).
  int lineWidth(const QString& line) const;

 private:
  // What a height for a width, and the size hints, depend on besides the width.
  struct Measured {
    QString text;
    QFont font;
    bool wordWrap = false;
    Qt::TextFormat format = Qt::AutoText;
    Qt::TextInteractionFlags interaction;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    int margin = 0, indent = 0, minimumWidth = 0;
    QMargins contents;
    Qt::Alignment alignment;
    int minimumHeight = 0, maximumWidth = 0, frameWidth = 0, dpi = 0;
    bool buddy = false;
    bool breaksLongWords = false;
    bool operator==(const Measured& other) const {
      return wordWrap == other.wordWrap && breaksLongWords == other.breaksLongWords && format == other.format &&
             interaction == other.interaction && direction == other.direction && margin == other.margin &&
             indent == other.indent &&
             minimumWidth == other.minimumWidth && contents == other.contents && alignment == other.alignment &&
             minimumHeight == other.minimumHeight && maximumWidth == other.maximumWidth &&
             frameWidth == other.frameWidth && dpi == other.dpi && buddy == other.buddy && text == other.text &&
             font == other.font;
    }
  };
  struct Hints {
    QSize size, minimum;
    // A one-line text whose first glyph reaches before its start: by how much, and the width the
    // line takes moved in by that much (both none for every other text).
    int inkLeft = 0, inkWidth = 0;
  };
  Measured measuredNow() const;
  void refreshMeasured() const;
  // The shared measures of texts set up as `measured` (none for a label showing a picture).
  struct Shared;
  static Shared* sharedFor(const Measured& measured);
  Hints hints() const;
  // Widens `hints` by the ink a one-line text spills past its advance.
  void holdInk(Hints& hints) const;
  // Where a one-line text is aligned within `area` so that its ink shows: moved in by what its
  // first glyph reaches before its start, where the area has room for the line moved in (the area
  // itself otherwise, and for every other text).
  static QRect inkArea(const Hints& hints, const QRect& area);
  void restyle();
  // The layout that stands in for the label's document while selectability is held back, and for
  // a text that breaks long words; null when the text is one the document would lay out otherwise
  // (then the label takes over).
  struct Plain;
  Plain* plain() const;
  // Hands the held-back selectability to the label, which makes its document.
  void activate();
  // The label's alignment flags with its word wrap, as it keeps them.
  int labelAlign() const;
  // Whether the layout of its own stands in for the label's with `text` shown.
  bool laidOutOnItsOwn(const QString& text) const;
  QSize sizeForWidthOf(Plain* plain, const QString& text, int width) const;
  Hints plainHints() const;
  QRect documentRect() const;
  // What a selectable text's own layout moves its lines in by, at the least: the room its first
  // glyph's ink takes before the line's start (none for every other text).
  int startInset(const QString& text) const;
  // Whether the ink first glyphs spill before their lines is held (a selectable text's).
  bool holdsStarts() const;
  // Gives each paragraph of the label's document a margin on its start side as wide as the ink of
  // its first glyph, or of a later line's where it wraps, reaches before it, and none where it
  // does not; the label clears the formats with every new text.
  void holdDocumentInk();
  // As above, for the lines the document lays out at `textWidth`; below zero, for the first
  // glyphs of its paragraphs alone (a text that does not wrap has no other line starts).
  void holdDocumentInkAt(int textWidth);
  // For a text that breaks long words, which draws its own lines once the label holds it: the
  // point in the label's document over the character drawn at `point` (none for other texts).
  std::optional<QPointF> documentPointFor(const QPointF& point);
  // The text width the label's measure at `width` lays its document out at.
  int documentWidthAt(int width) const;
  QPointer<QTextDocument> document_;
  bool holdingInk_ = false;
  // What the document's margins were last given for.
  struct InkHeld {
    int width;
    int align;
    QFont font;
  };
  std::optional<InkHeld> inkHeld_;
  // The last line lineWidth() measured.
  mutable std::optional<std::pair<std::pair<QString, QFont>, int>> lineWidth_;
  std::optional<Qt::TextInteractionFlags> held_;
  bool breaksLongWords_ = false;
  mutable std::unique_ptr<Plain> plain_;
  mutable std::optional<Measured> measured_;
  // Heights of measured_ by width: the passes of a layout try a few widths in turn, and each new
  // measure of a selectable text lays its document out twice.
  mutable QVarLengthArray<QPair<int, int>, 4> heights_;
  mutable std::optional<Hints> hints_;  // for measured_
  Role role_ = &OrvoTextTheme::bodyMedium;
  std::optional<OrvoTextStyle> container_;
  std::optional<QColor> containerInk_;
  std::optional<ColorRole> colorRole_;
  OrvoTextStyle override_;
};

// How far a line's glyphs reach past its advance: before its start (a first glyph's negative
// bearing) and past its end (a last glyph's overhang, as a display face's figure or a slanted
// face's letters have). None where the ink lies within the advance rounded up to whole pixels.
struct OrvoInkSpill {
  qreal left = 0;
  qreal right = 0;
  bool none() const { return left == 0 && right == 0; }
  // In whole pixels: before a line that starts on a pixel's edge, and past its advance rounded up.
  int leftPixels() const;
  int rightPixels(qreal advance) const;
};
OrvoInkSpill orvoInkSpill(const QFont& font, const QString& line);
// The whole pixels by which the ink of the first glyph of `line` reaches before the line's start:
// its left edge, or its right one in a right-to-left line. The glyph is read on its own: its bearing
// does not depend on what follows (a joining script's first letter is read in its own form).
int orvoStartSpillPixels(const QFont& font, QStringView line, bool rightToLeft);
// The first grapheme cluster of `line`, none where it starts with a space.
QString orvoFirstGlyph(QStringView line);

// Plain text in at most `maxLines` lines of `width`, wrapped between words (anywhere in a word
// longer than the line, such as a path) and at its own line breaks; what does not fit in the last
// line is cut with an ellipsis.
QStringList orvoClampLines(const QString& text, const QFont& font, double width, int maxLines);
