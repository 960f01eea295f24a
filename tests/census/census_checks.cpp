/*
 * Inspects a live Qt window and lists what a reader would stumble on: faint, cut or covered text,
 * unreachable controls, bare stock controls and a Tab walk that jumps upward. The widget list from
 * shownWidgets feeds the other steps, and a widget's index in it doubles as its paint order, so
 * one list must serve a whole pass. Texts are gathered twice, from widget APIs and accessibility
 * in shownTexts and from what is painted in paintedRuns, and the checks measure or compare these.
 * The contrast check also needs the image from grabOf, whose 32-bit rows inkContrast reads
 * directly. Rectangles are compared in window coordinates unless a step maps them elsewhere.
 */
#include "tests/census/census_checks.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QAccessible>
#include <QtGui/QFontMetrics>
#include <QtGui/QTextDocument>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_painted_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "census_toolkit_classes.h"
#include "tests/support/orvo_icon_bounds.h"

namespace census {

// There is no default case, so a compiler that warns about unhandled enum values points here when
// a Check is added. A value without a case gives an empty string.
QString checkName(Check check) {
  switch (check) {
    case Check::legible: return QStringLiteral("legible");
    case Check::whole: return QStringLiteral("whole");
    case Check::leavable: return QStringLiteral("leavable");
    case Check::quiet: return QStringLiteral("quiet");
    case Check::branded: return QStringLiteral("branded");
    case Check::ordered: return QStringLiteral("ordered");
  }
  return {};
}

namespace {

// Turns one 8-bit sRGB channel into linear light from 0 to 1, the form in which channels may be
// added up to a luminance.
double channel(int value) {
  // Every pixel of every grab is weighed: the 256 weights are worked out once.
  static const auto kWeights = [] {
    std::array<double, 256> weights{};
    for (int v = 0; v < 256; ++v) {
      const double c = v / 255.0;
      // Dark values take the straight part of the sRGB curve: 10 / 255 is 0.0392, so 0 to 10 are
      // divided, and from 11 (0.0431) on the power applies.
      weights[v] = c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    return weights;
  }();
  // The mask keeps the index within the 256 entries whatever int is passed.
  return kWeights[value & 0xff];
}

// The three weights add up to 1, so black gives 0 and white gives 1. Alpha plays no part.
double luminance(QRgb c) { return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c)); }

// The order of the arguments does not matter. Equal luminances give 1, and black against white
// gives 1.05 / 0.05 = 21, the highest value possible.
double ratio(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// Averages the stored channel values, not their linear light, and rounds down. An empty list gives
// black, which also keeps the division below from dividing by zero.
QRgb average(const QList<QRgb>& colours) {
  if (colours.isEmpty()) return qRgb(0, 0, 0);
  qint64 r = 0, g = 0, b = 0;
  for (QRgb c : colours) {
    r += qRed(c);
    g += qGreen(c);
    b += qBlue(c);
  }
  const qint64 n = colours.size();
  return qRgb(int(r / n), int(g / n), int(b / n));
}

// The widget's whole rectangle in window coordinates, not clipped by its parents; shownRect does
// the clipping. The window must be an ancestor of the widget, as mapTo requires.
QRect windowRect(const QWidget* widget, const QWidget* window) {
  return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// Being a child of a scroll area is not enough, since its scroll bars live under it too: the area
// must name this very widget as its viewport.
bool isScrollViewport(const QWidget* widget) {
  const auto* area = qobject_cast<const QAbstractScrollArea*>(widget->parentWidget());
  return area && area->viewport() == widget;
}

// Climbs the inheritance chain, so a subclass of a listed class counts as well. isStockControl
// differs: it compares the widget's own class name alone.
bool isToolkitClass(const QMetaObject* meta) {
  for (; meta; meta = meta->superClass()) {
    for (const char* name : kToolkitClasses) {
      if (qstrcmp(meta->className(), name) == 0) return true;
    }
  }
  return false;
}

// Stock controls a page must not show bare.
bool isStockControl(const QWidget* widget) {
  // The match is on the exact class name. A subclass with its own Q_OBJECT has another name and is
  // not stock, while one without the macro still reports its base's name and is.
  static const char* const kStock[] = {
      "QPushButton", "QToolButton", "QCheckBox",  "QRadioButton",  "QCommandLinkButton", "QLineEdit",
      "QTextEdit",   "QTextBrowser", "QPlainTextEdit", "QComboBox", "QFontComboBox",      "QSpinBox",
      "QDoubleSpinBox", "QDateEdit", "QTimeEdit", "QDateTimeEdit", "QSlider",           "QDial",
      "QScrollBar",  "QTabBar",     "QTabWidget", "QMenu",         "QMenuBar",           "QProgressBar",
      "QListView",   "QListWidget", "QTreeView",  "QTreeWidget",   "QTableView",         "QTableWidget",
      "QCalendarWidget", "QGroupBox", "QDialogButtonBox", "QToolBar", "QStatusBar",     "QKeySequenceEdit",
  };
  const char* name = widget->metaObject()->className();
  for (const char* stock : kStock) {
    if (qstrcmp(name, stock) == 0) return true;
  }
  return false;
}

// Line breaks and runs of spaces become single spaces first. 60 characters stay as they are; 61
// become 57 plus three dots, so the result is at most 60 long.
QString shortText(const QString& text) {
  QString one = text.simplified();
  return one.size() > 60 ? one.left(57) + QStringLiteral("...") : one;
}

// Walks depth first and appends a parent before its children. Siblings come in stacking order, so
// a later entry is painted over an earlier one.
void collect(QWidget* widget, QList<QWidget*>& out) {
  for (QObject* child : widget->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    // Skipping a widget skips its whole subtree. Widgets that are windows themselves are left out,
    // and so are those of no size, which is why wholeness() searches for icons squeezed to nothing
    // separately. A widget scrolled out of view passes, since clipping is not tested here.
    if (!w || w->isWindow() || !w->isVisible() || w->width() <= 0 || w->height() <= 0) continue;
    out.append(w);
    collect(w, out);
  }
}

// For AutoText this asks the same Qt heuristic the label uses, so the answer matches how the text
// is drawn.
bool isRichLabel(const QLabel* label) {
  return label->textFormat() == Qt::RichText ||
         (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
}

// Markup is dropped by laying the text out in a document, so that tags do not count as text a
// reader sees.
QString plainOf(const QLabel* label) {
  if (!isRichLabel(label)) return label->text();
  QTextDocument document;
  document.setHtml(label->text());
  return document.toPlainText();
}

// The label's text box within its contents, where its alignment puts it.
QRect labelTextRect(const QLabel* label) {
  const QRect contents = label->contentsRect();
  // Plain font metrics cannot measure markup, so a rich label is given its whole contents.
  if (isRichLabel(label)) return contents;
  // Alignment and text flags share one int, which is how boundingRect expects them. Its result may
  // be larger than the contents when the text does not fit, hence the intersection below.
  const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0) | Qt::TextExpandTabs;
  return label->fontMetrics().boundingRect(contents, flags, label->text()).intersected(contents);
}

}  // namespace

// The contrast of two plain colours on the same 1 to 21 scale as inkContrast. rgb() drops the
// alpha, so a translucent colour counts as if opaque.
double contrast(const QColor& a, const QColor& b) { return ratio(luminance(a.rgb()), luminance(b.rgb())); }

// Returns the window's picture in Format_RGB32, which inkContrast relies on when it reads each row
// as QRgb values.
QImage grabOf(QWidget* window) {
  QImage shot = window->grab().toImage();
  if (shot.format() == QImage::Format_ARGB32_Premultiplied) {
    // Opaque throughout, as a window is, its pixels are already what the checks read.
    bool opaque = true;
    // One pixel that is not fully opaque ends the scan after its row and sends the image to the
    // conversion at the end.
    for (int y = 0; y < shot.height() && opaque; ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
      for (int x = 0; x < shot.width(); ++x) opaque = opaque && qAlpha(line[x]) == 255;
    }
    if (opaque) {
      // At alpha 255 a premultiplied colour equals the plain one and both formats hold 32 bits a
      // pixel, so relabelling the buffer is enough and no pixel is rewritten.
      shot.reinterpretAsFormat(QImage::Format_RGB32);
      return shot;
    }
  }
  return shot.convertToFormat(QImage::Format_RGB32);
}

// Estimates the contrast of a text from pixels alone: the most frequent colour is the ground, the
// pixels farthest from it are the glyphs, and the glyphs are then weighed against the ground right
// beside them. The area indexes the image directly, so image and window must share one scale.
double inkContrast(const QImage& shot, const QRect& area) {
  const QRect box = area.intersected(shot.rect());
  // Too little is left to measure, so the highest ratio is returned and the caller reports
  // nothing.
  if (box.width() < 2 || box.height() < 2) return 21.0;
  const int w = box.width(), h = box.height();
  QList<QRgb> pixels(qsizetype(w) * h);
  QHash<int, int> bins;
  for (int y = 0; y < h; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(box.top() + y));
    for (int x = 0; x < w; ++x) {
      const QRgb c = line[box.left() + x];
      pixels[y * w + x] = c;
      // Five bits a channel make a 15-bit key, so shades that differ slightly, as in a soft
      // gradient, mostly share a bin instead of splitting the ground into many rare colours.
      // White, at 31 in each channel, has the key 32767.
      ++bins[((qRed(c) >> 3) << 10) | ((qGreen(c) >> 3) << 5) | (qBlue(c) >> 3)];
    }
  }
  // Starting at -1 lets the first bin win at once. Between equally full bins the one met first in
  // the hash's order stays.
  int common = 0, most = -1;
  for (auto it = bins.cbegin(); it != bins.cend(); ++it) {
    if (it.value() > most) {
      most = it.value();
      common = it.key();
    }
  }
  // The ground is the mean of the real pixels in the winning bin, which is finer than the bin's
  // rounded colour.
  QList<QRgb> inCommon;
  for (QRgb c : pixels) {
    if ((((qRed(c) >> 3) << 10) | ((qGreen(c) >> 3) << 5) | (qBlue(c) >> 3)) == common) inCommon.append(c);
  }
  const double base = luminance(average(inCommon));
  QList<double> away(pixels.size());
  double farthest = 1.0;
  for (qsizetype i = 0; i < pixels.size(); ++i) {
    // The distance is a contrast ratio, so light text on dark and dark text on light are treated
    // alike.
    away[i] = ratio(luminance(pixels[i]), base);
    farthest = std::max(farthest, away[i]);
  }
  // Nothing stands out from the ground. The value, below 1.05, is handed back as measured, so
  // legibility() reports a text that leaves no visible mark.
  if (farthest < 1.05) return farthest;
  // The glyph core, and the pixels within two of it that are plainly not glyph.
  const double core = 1 + 0.75 * (farthest - 1);
  // With a farthest ratio of 5, glyph pixels start at 1 + 0.75 * 4 = 4 and ground pixels end at 1
  // + 0.2 * 4 = 1.8. What lies between is mostly the smoothed edge of the strokes and is counted
  // on neither side, as it would pull both averages together.
  const double plain = 1 + 0.2 * (farthest - 1);
  QList<char> ink(pixels.size(), 0);
  QList<QRgb> inks;
  for (qsizetype i = 0; i < pixels.size(); ++i) {
    // The farthest pixel itself passes this test, so the list of ink colours cannot be empty when
    // it is averaged.
    if (away[i] >= core) {
      ink[i] = 1;
      inks.append(pixels[i]);
    }
  }
  // Dilate the ink by two pixels, rows then columns.
  QList<char> rows(pixels.size(), 0), near(pixels.size(), 0);
  // Widening along rows and then along columns gives a 5 by 5 square around each ink pixel: one at
  // (10, 10) marks x 8 to 12 in its row, and the second pass spreads that to y 8 to 12. This takes
  // two short scans per pixel instead of 25 lookups.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int dx = -2; dx <= 2; ++dx) {
        const int xx = x + dx;
        if (xx >= 0 && xx < w && ink[y * w + xx]) {
          rows[y * w + x] = 1;
          break;
        }
      }
    }
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int dy = -2; dy <= 2; ++dy) {
        const int yy = y + dy;
        if (yy >= 0 && yy < h && rows[yy * w + x]) {
          near[y * w + x] = 1;
          break;
        }
      }
    }
  }
  QList<QRgb> ring;
  for (qsizetype i = 0; i < pixels.size(); ++i) {
    // The ring holds ground touching the strokes, so on an uneven background the text is judged
    // against what lies directly around it.
    if (near[i] && !ink[i] && away[i] <= plain) ring.append(pixels[i]);
  }
  const double inkLuminance = luminance(average(inks));
  // Without any plain pixel near the ink, the ground of the whole box stands in.
  const double ground = ring.isEmpty() ? base : luminance(average(ring));
  return ratio(inkLuminance, ground);
}

// The window itself is not in the list. Positions in it are later compared as paint order, so it
// must not be sorted or filtered before it reaches the checks.
QList<QWidget*> shownWidgets(QWidget* window) {
  QList<QWidget*> out;
  collect(window, out);
  return out;
}

// The part of a widget that its ancestors and the window leave visible, possibly empty. Siblings
// lying over it are not considered; wholeness() looks for those.
QRect shownRect(const QWidget* widget, const QWidget* window) {
  QRect r = windowRect(widget, window);
  for (const QWidget* a = widget->parentWidget(); a && a != window; a = a->parentWidget()) r &= windowRect(a, window);
  return r & window->rect();
}

// Names a widget by up to four object names, outermost first, leaving out Qt's internal ones that
// start with qt_. An unnamed widget ends in its class: an unnamed QLabel in card in page reads
// page/card/QLabel.
QString objectPath(const QWidget* widget) {
  QStringList names;
  for (const QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget()) {
    if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_"))) names.prepend(w->objectName());
    if (names.size() == 4) break;
  }
  if (widget->objectName().isEmpty()) names.append(QString::fromLatin1(widget->metaObject()->className()));
  return names.join('/');
}

// Collects the texts a reader can see, with their visible boxes. The kinds are tried in turn and
// each ends with continue, so a widget handled by its own API is not read again through
// accessibility.
QList<ShownText> shownTexts(QWidget* window, const QList<QWidget*>& shown) {
  QList<ShownText> texts;
  // Takes a rectangle in the widget's own coordinates, maps it to the window and keeps the part
  // that shows. Blank texts and those wholly out of view add nothing, which callers that touch the
  // last entry must allow for.
  const auto add = [&](QWidget* w, const QString& text, const QRect& local, bool icon = false) {
    if (text.trimmed().isEmpty()) return;
    const QRect whole(w->mapTo(window, local.topLeft()), local.size());
    const QRect box = whole & shownRect(w, window);
    if (box.isEmpty()) return;
    // The last value marks a text showing less than half its height: 9 of 20 rows counts as
    // scrolled away, since 18 < 20, while 10 does not. legibility() passes over such texts.
    texts.append({w, text, box, icon, !w->isEnabled(), box.height() * 2 < whole.height()});
  };
  for (QWidget* w : shown) {
    if (auto* label = qobject_cast<QLabel*>(w)) {
      if (!label->text().isEmpty()) add(w, plainOf(label), labelTextRect(label));
      continue;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      // Two pixels are taken off each side so that the button's border does not count as ink.
      const QRect inner = w->rect().adjusted(2, 2, -2, -2);
      if (!button->text().isEmpty()) {
        add(w, button->text(), inner);
      } else if (w->findChildren<QWidget*>().isEmpty() || !w->findChild<QLabel*>()) {
        // Its icon is its only content, read inside the square a round button's fill covers: the
        // corners beyond it are the page behind, not the icon's ground.
        const QString name = !w->accessibleName().isEmpty() ? w->accessibleName() : w->toolTip();
        // 0.7071 is 1 / sqrt(2), the side of the largest square within a circle of diameter 1. A
        // button 40 pixels across inside its border gives a square of 28.
        const int side = int(std::min(inner.width(), inner.height()) * 0.7071);
        const QRect square(inner.center().x() - side / 2, inner.center().y() - side / 2, side, side);
        add(w, name.isEmpty() ? QStringLiteral("(icon)") : name, square, true);
      }
      continue;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      // An empty field shows its placeholder, so that is the text to measure.
      add(w, edit->text().isEmpty() ? edit->placeholderText() : edit->text(), w->rect().adjusted(2, 2, -2, -2));
      continue;
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
      const QString text = plain->toPlainText().isEmpty() ? plain->placeholderText() : plain->toPlainText();
      // The text belongs to the viewport, not to the editor around it, so boxes and paint order
      // refer to the widget that draws it. Its first line stands for the whole document, while the
      // box is the entire view.
      add(plain->viewport(), text.section('\n', 0, 0), plain->viewport()->rect().adjusted(2, 2, -2, -2));
      continue;
    }
    if (auto* rich = qobject_cast<QTextEdit*>(w)) {
      const QString text = rich->toPlainText().isEmpty() ? rich->placeholderText() : rich->toPlainText();
      add(rich->viewport(), text.section('\n', 0, 0), rich->viewport()->rect().adjusted(2, 2, -2, -2));
      continue;
    }
    // Text a widget paints itself, as it tells a screen reader.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    // From here on come widgets of other kinds. Those without a valid accessible interface
    // contribute nothing.
    if (!iface || !iface->isValid()) continue;
    // A widget that is itself static text gives its name and whole area. Its accessible children,
    // read next, may add more.
    if (iface->role() == QAccessible::StaticText) add(w, iface->text(QAccessible::Name), w->rect());
    const int children = iface->childCount();
    std::optional<QList<OrvoPaintedText>> runs;
    // The limit of 400 children bounds the work for views with very many items; later ones are not
    // read.
    for (int i = 0; i < children && i < 400; ++i) {
      QAccessibleInterface* child = iface->child(i);
      if (!child || !child->isValid() || child->object()) continue;  // widgets speak for themselves
      const QAccessible::State state = child->state();
      if (state.invisible || state.offscreen) continue;
      const QString name = child->text(QAccessible::Name);
      const QRect global = child->rect();
      if (name.isEmpty() || global.isEmpty()) continue;
      // Accessible rectangles are in screen coordinates, while add() expects the widget's own.
      const QRect local(w->mapFromGlobal(global.topLeft()), global.size());
      // add() may turn the text down. Without this comparison the flags below would be set on the
      // previous entry, or on an empty list.
      const qsizetype before = texts.size();
      add(w, name, local);
      if (texts.size() == before) continue;
      ShownText& added = texts.last();
      // An enabled widget can paint a disabled item, so the child's state is added to the widget's
      // own.
      if (state.disabled) added.disabled = true;
      // A painted text's child tells only the part that shows; the run it names tells the whole.
      if (!runs) runs = orvoExposesPaintedTexts(w) ? orvoPaintedTexts(w) : QList<OrvoPaintedText>();
      for (const OrvoPaintedText& run : *runs) {
        // A run belongs to this child when both the text and the visible rectangle, rounded
        // outward to whole pixels, agree. The text alone would confuse equal labels in one widget.
        if (run.text != name || run.visible.toAlignedRect() != local) continue;
        // Clipped mostly away by its painter (a card sliding in): nothing yet to read.
        if (run.visible.height() * 2 < run.box.height() || run.visible.width() * 2 < run.box.width()) added.scrolledAway = true;
        // Drawn smaller than a glyph's stroke can be told from its ground: marks, not a text to read.
        if (run.box.height() < 3 || run.box.width() < 3) added.tooSmall = true;
        break;
      }
    }
  }
  return texts;
}

// Measures each text in the grab that must have been taken of the same window in the same state as
// the texts. A ratio of 2.99 is reported, and 3.0 passes.
QList<Finding> legibility(const QImage& shot, const QList<ShownText>& texts) {
  QList<Finding> found;
  for (const ShownText& t : texts) {
    if (t.disabled) continue;  // a disabled control may be faint
    if (t.scrolledAway) continue;  // read once scrolled into view, which the wholeness check proves possible
    // Under three pixels either way there are too few pixels to tell glyph from ground.
    if (t.tooSmall || t.box.width() < 3 || t.box.height() < 3) continue;
    const double measured = inkContrast(shot, t.box);
    if (measured < 3.0) {
      found.append({Check::legible, objectPath(t.widget), QString::fromLatin1(t.widget->metaObject()->className()),
                    shortText(t.text), QStringLiteral("contrast %1 < 3.0").arg(measured, 0, 'f', 2), t.box});
    }
  }
  return found;
}

namespace {

// Where a text needs more room than its box gives and shows no ellipsis: what it needs, or empty.
QString cutOf(const QWidget* w, const QString& text) {
  // A closing ellipsis means the text was already shortened on purpose, so the room it has is not
  // measured.
  if (text.endsWith(QChar(0x2026))) return {};
  if (const auto* label = qobject_cast<const QLabel*>(w)) {
    // Font metrics cannot size markup, so rich labels are not judged here.
    if (isRichLabel(label)) return {};
    const QRect contents = label->contentsRect();
    const QFontMetrics metrics = label->fontMetrics();
    if (label->wordWrap()) {
      // The label tells the height it needs at its present width. Two pixels of slack cover
      // rounding.
      const int need = label->heightForWidth(label->width());
      if (need > label->height() + 2) return QStringLiteral("needs %1 px of height, has %2").arg(need).arg(label->height());
      // A single word wider than the line is cut as well.
      for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        // Wrapping moves whole words, so enough height does not help a word wider than the line.
        const int wide = metrics.horizontalAdvance(word);
        if (wide > contents.width() + 1) return QStringLiteral("word '%1' needs %2 px, has %3").arg(word).arg(wide).arg(contents.width());
      }
      return {};
    }
    // The measuring rectangle is about a million pixels each way, so it does not limit the result.
    const QRect needed = metrics.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::TextExpandTabs, text);
    if (needed.width() > contents.width() + 1) {
      return QStringLiteral("needs %1 px of width, has %2").arg(needed.width()).arg(contents.width());
    }
    const int lines = int(text.count('\n')) + 1;
    // A single line needs its ascent and descent and no more. Several lines take the measured
    // height, which includes the space between them.
    const int tall = lines == 1 ? metrics.ascent() + metrics.descent() : needed.height();
    if (tall > contents.height() + 2) return QStringLiteral("needs %1 px of height, has %2").arg(tall).arg(contents.height());
    return {};
  }
  if (const auto* button = qobject_cast<const OrvoButton*>(w)) {
    if (button->text().isEmpty()) return {};
    const OrvoInsets pad = button->effectiveStyle().padding.value_or(OrvoInsets{});
    // Differing size hints are taken as the sign of a button that can shorten its text. Its width
    // is then not judged, but its height still is.
    const bool elides = button->minimumSizeHint() != button->sizeHint();
    const QSize hint = button->sizeHint();
    // The padding is taken off the hint and the rest compared with the full button, so a button
    // that has merely lost padding passes: a hint of 100 with 12 on each side needs 76 and fits a
    // width of 80.
    const int wide = hint.width() - int(pad.left + pad.right);
    const int tall = hint.height() - int(pad.top + pad.bottom);
    if (!elides && wide > button->width() + 1) return QStringLiteral("needs %1 px of width, has %2").arg(wide).arg(button->width());
    if (tall > button->height() + 2) return QStringLiteral("needs %1 px of height, has %2").arg(tall).arg(button->height());
  }
  // Other widgets have no measure here; what they paint themselves is judged in
  // paintedWholeness().
  return {};
}

}  // namespace

// Runs several independent passes: the texts first, then icons, text boxes and scroll views. One
// widget can therefore appear in several findings.
QList<Finding> wholeness(QWidget* window, const QList<QWidget*>& shown, const QList<ShownText>& texts) {
  QList<Finding> found;
  QHash<const QWidget*, int> order;
  // Looking up a widget's paint order this way avoids searching the list for each text.
  for (int i = 0; i < shown.size(); ++i) order.insert(shown[i], i);
  const auto finding = [](const ShownText& t, const QString& figure, const QRect& box) {
    return Finding{Check::whole, objectPath(t.widget), QString::fromLatin1(t.widget->metaObject()->className()),
                   shortText(t.text), figure, box};
  };
  for (const ShownText& t : texts) {
    const QWidget* w = t.widget;
    const QRect full = windowRect(w, window);
    // Cut: more text than room, with no ellipsis and no wrapping.
    if (const QString cut = cutOf(w, t.text); !cut.isEmpty()) found.append(finding(t, "cut: " + cut, full));
    // Partly outside what holds it (a scroll view's port excepted: that is the scroll check's).
    for (const QWidget* a = w->parentWidget(); a; a = a->parentWidget()) {
      // The climb ends at a scroll view's port, so holders outside the view are not compared
      // either.
      if (isScrollViewport(a)) break;
      const QRect holder = a == window ? window->rect() : windowRect(a, window);
      if (!holder.contains(full)) {
        const QString where = a == window ? QStringLiteral("the window") : objectPath(a);
        found.append(finding(t, QStringLiteral("partly outside %1 (%2,%3 %4x%5 in %6,%7 %8x%9)")
                                    .arg(where)
                                    .arg(full.x()).arg(full.y()).arg(full.width()).arg(full.height())
                                    .arg(holder.x()).arg(holder.y()).arg(holder.width()).arg(holder.height()),
                             full));
        // One finding per text: a widget outside its parent would often be outside the holders
        // beyond it too.
        break;
      }
      if (a == window) break;
    }
    // Under an opaque widget painted after it, or under another text.
    const int mine = order.value(w, -1);
    const int area = t.box.width() * t.box.height();
    for (int i = mine + 1; i < shown.size() && mine >= 0; ++i) {
      const QWidget* o = shown[i];
      // Children are painted over their parent by design, so they do not count as covering it
      // here.
      if (w->isAncestorOf(o)) continue;
      // Widgets that declare neither an automatic background nor opaque painting may let the text
      // show through, so they are passed over.
      if (!o->autoFillBackground() && !o->testAttribute(Qt::WA_OpaquePaintEvent)) continue;
      const QRect over = shownRect(o, window) & t.box;
      // Covering must exceed a fifth of the text's visible area and two pixels each way. For a 100
      // by 20 text, 41 by 10 pixels is reported (2050 > 2000), and 40 by 10 is not.
      if (over.width() * over.height() * 5 > area && over.width() > 2 && over.height() > 2) {
        found.append(finding(t, "under " + objectPath(o) + " (" + o->metaObject()->className() + ")", t.box));
        break;
      }
    }
  }
  for (int i = 0; i < texts.size(); ++i) {
    for (int k = 0; k < texts.size(); ++k) {
      const ShownText& a = texts[i];
      const ShownText& b = texts[k];
      if (i == k || a.widget == b.widget || a.widget->isAncestorOf(b.widget) || b.widget->isAncestorOf(a.widget)) continue;
      // The loops meet each pair in both orders. The one whose first text is painted later is
      // dropped, so the finding belongs to the text that lies underneath.
      if (order.value(a.widget) > order.value(b.widget) || (a.widget == b.widget && i > k)) continue;
      // Icons are judged by iconsOverTexts(), which works from what was painted.
      if (a.icon || b.icon) continue;
      const QRect over = a.box & b.box;
      // The overlap is weighed against the smaller box, so a short text lying within a long one
      // still counts.
      const int smaller = std::min(a.box.width() * a.box.height(), b.box.width() * b.box.height());
      if (over.width() > 2 && over.height() > 2 && over.width() * over.height() * 5 > smaller) {
        found.append(finding(a, "text '" + shortText(b.text) + "' (" + objectPath(b.widget) + ") is drawn over it", a.box | b.box));
      }
    }
  }
  // An icon given less room than its size, as when a layout measures a different width than it
  // gives. A size the page fixed is its choice, and a pixel of rounding is no squeeze.
  for (QWidget* w : shown) {
    auto* icon = qobject_cast<OrvoIcon*>(w);
    if (!icon || icon->minimumSize() == icon->maximumSize()) continue;
    const QSize need = icon->sizeHint();
    // Both sides may fall one pixel short: an icon of 24 passes at 23 and is reported at 22.
    if (icon->width() + 1 >= need.width() && icon->height() + 1 >= need.height()) continue;
    found.append({Check::whole, objectPath(icon), QStringLiteral("OrvoIcon"), icon->name(),
                  QStringLiteral("squeezed: %1x%2 for an icon of %3x%4")
                      .arg(icon->width()).arg(icon->height()).arg(need.width()).arg(need.height()),
                  windowRect(icon, window)});
  }
  // An icon squeezed to nothing is not among the shown widgets, but its place shows a gap.
  for (OrvoIcon* icon : window->findChildren<OrvoIcon*>()) {
    // The search asks the window for its icons directly, because collect() leaves out widgets of
    // no size. isVisible() still holds for a widget shown with zero width or height.
    if (!icon->isVisible() || icon->isWindow() || (icon->width() > 0 && icon->height() > 0)) continue;
    // A maximum of zero means the icon was set to take no room, not squeezed by a layout.
    if (icon->maximumWidth() == 0 || icon->maximumHeight() == 0) continue;
    // The gap can be seen only where the parent itself is shown.
    if (icon->parentWidget() != window && !shown.contains(icon->parentWidget())) continue;
    const QSize need = icon->sizeHint();
    // The finding carries the parent's rectangle, as the icon's own has no area to point at.
    found.append({Check::whole, objectPath(icon), QStringLiteral("OrvoIcon"), icon->name(),
                  QStringLiteral("squeezed: %1x%2 for an icon of %3x%4")
                      .arg(icon->width()).arg(icon->height()).arg(need.width()).arg(need.height()),
                  windowRect(icon->parentWidget(), window)});
  }
  // A text box flush with the window's side: its frame reads as cut off.
  for (QWidget* w : shown) {
    if (!qobject_cast<OrvoInputFrame*>(w)) continue;
    const QRect box = windowRect(w, window);
    // QRect::right() is the last column inside the box. In a window 400 wide, a right of 397
    // leaves columns 398 and 399 free, matching the two columns asked for on the left.
    if (box.left() >= 2 && box.right() <= window->width() - 3) continue;
    found.append({Check::whole, objectPath(w), QString::fromLatin1(w->metaObject()->className()), QString(),
                  QStringLiteral("against the window's side (%1..%2 of %3)").arg(box.left()).arg(box.right()).arg(window->width()),
                  box});
  }
  // A scroll view reaches every control it holds.
  for (QWidget* w : shown) {
    auto* area = qobject_cast<QScrollArea*>(w);
    if (!area || !area->widget()) continue;
    QWidget* content = area->widget();
    // A column that scrolls up and down only and is wider than its view: its side is cut off (a
    // strip with both bars off, as a row of chips, is dragged sideways).
    if (area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff && area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff &&
        content->width() > area->viewport()->width() + 1) {
      found.append({Check::whole, objectPath(area), QString::fromLatin1(area->metaObject()->className()), QString(),
                    QStringLiteral("holds a column %1 wide in a view %2 wide that does not scroll sideways")
                        .arg(content->width()).arg(area->viewport()->width()),
                    windowRect(area, window)});
    }
    // The stretch of content the view can show: its own size plus how far each bar travels. A view
    // 300 high whose bar goes to 500 reaches down to 800.
    const QRect reach(0, 0, area->viewport()->width() + area->horizontalScrollBar()->maximum(),
                      area->viewport()->height() + area->verticalScrollBar()->maximum());
    // Controls scrolled out of view are still in the shown list, which is what lets this pass test
    // them. Disabled ones are skipped, as nobody needs to reach them to use them.
    for (QWidget* c : shown) {
      if (!content->isAncestorOf(c) || !c->isEnabled()) continue;
      if (!qobject_cast<QAbstractButton*>(c) && !qobject_cast<QLineEdit*>(c) && !qobject_cast<QPlainTextEdit*>(c)) continue;
      const QRect inContent(c->mapTo(content, QPoint(0, 0)), c->size());
      // The centre decides, so a control whose edge alone stays out of reach passes.
      if (!reach.contains(inContent.center())) {
        const QString name = qobject_cast<QAbstractButton*>(c) ? qobject_cast<QAbstractButton*>(c)->text() : QString();
        found.append({Check::whole, objectPath(c), QString::fromLatin1(c->metaObject()->className()), shortText(name),
                      QStringLiteral("cannot be scrolled into view (at %1,%2; %3 reaches %4x%5)")
                          .arg(inContent.center().x()).arg(inContent.center().y()).arg(objectPath(area))
                          .arg(reach.width()).arg(reach.height()),
                      windowRect(area, window)});
      }
    }
  }
  return found;
}

namespace {

// Tells a text editor's drawing surface from other scroll views' ports; paintedRuns and
// spokenTexts handle it through the editor that is its parent.
bool isTextViewport(const QWidget* w) {
  return isScrollViewport(w) && (qobject_cast<const QPlainTextEdit*>(w->parentWidget()) ||
                                 qobject_cast<const QTextEdit*>(w->parentWidget()));
}

// Expects a viewport of a text editor. For any other widget the answer is false.
bool documentEmpty(const QWidget* viewport) {
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(viewport->parentWidget())) return plain->document()->isEmpty();
  if (const auto* rich = qobject_cast<const QTextEdit*>(viewport->parentWidget())) return rich->document()->isEmpty();
  return false;
}

// A text as a person compares it: one spacing, no mnemonic marks, no ellipsis, any case.
QString comparable(QString text) {
  // Both sides of a comparison must pass through here. "&Save  as…" becomes "save as"; a text of
  // nothing but dots becomes empty, which callers have to handle.
  text = text.simplified();
  text.remove(QLatin1Char('&'));
  while (text.endsWith(QChar(0x2026)) || text.endsWith(QLatin1Char('.'))) text.chop(1);
  return text.trimmed().toCaseFolded();
}

// What a widget tells about its texts: through its own API and through QAccessible.
QStringList spokenTexts(QWidget* w) {
  QStringList spoken;
  if (auto* label = qobject_cast<QLabel*>(w)) spoken << plainOf(label);
  if (auto* button = qobject_cast<QAbstractButton*>(w)) spoken << button->text();
  if (auto* edit = qobject_cast<QLineEdit*>(w)) spoken << edit->text() << edit->placeholderText();
  if (auto* combo = qobject_cast<QComboBox*>(w)) spoken << combo->currentText() << combo->placeholderText();
  // The placeholder belongs to the editor, but it is painted on the viewport, so it is added for
  // that widget.
  if (isTextViewport(w)) {
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w->parentWidget())) spoken << plain->placeholderText();
    if (auto* rich = qobject_cast<QTextEdit*>(w->parentWidget())) spoken << rich->placeholderText();
  }
  // The interface adds names, descriptions and values, then the names of children that are not
  // objects of their own, with the same limit of 400 as in shownTexts().
  if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w); iface && iface->isValid()) {
    spoken << iface->text(QAccessible::Name) << iface->text(QAccessible::Description) << iface->text(QAccessible::Value);
    const int children = iface->childCount();
    for (int i = 0; i < children && i < 400; ++i) {
      QAccessibleInterface* child = iface->child(i);
      if (child && child->isValid() && !child->object()) spoken << child->text(QAccessible::Name);
    }
  }
  // Normalised once here, so that exposure() can compare directly with its own normalised run.
  for (QString& text : spoken) text = comparable(text);
  spoken.removeAll(QString());
  return spoken;
}

}  // namespace

// Lists every text run the shown widgets paint, in window coordinates. The icons and surfaces
// lists are optional outputs that are appended to, not cleared; surfaces are filled only when
// icons are asked for as well. A given read function replaces the default reader, again only with
// icons.
QList<PaintedRun> paintedRuns(QWidget* window, const QList<QWidget*>& shown, QList<PaintedRun>* icons, QList<PaintedRun>* surfaces,
                              const std::function<OrvoPaintedMarks(QWidget*)>& read) {
  QList<PaintedRun> runs;
  for (int i = 0; i < shown.size(); ++i) {
    QWidget* w = shown[i];
    // A scroll bar is left out before anything it paints is read.
    if (qobject_cast<QScrollBar*>(w)) continue;
    // A document's text is a text view's own; its placeholder is drawn like any painted text.
    if (isTextViewport(w) && !documentEmpty(w)) continue;
    const QRect shownPart = shownRect(w, window);
    if (shownPart.isEmpty()) continue;
    const auto* edit = qobject_cast<const QLineEdit*>(w);
    const QPoint origin = w->mapTo(window, QPoint(0, 0));
    // Without an icon list only the texts are read, and the other members of the marks stay empty.
    const OrvoPaintedMarks marks = icons ? (read ? read(w) : orvoPaintedMarks(w)) : OrvoPaintedMarks{orvoPaintedTexts(w), {}, {}, {}, {}};
    const QList<OrvoPaintedText>& texts = marks.texts;
    for (int k = 0; k < texts.size(); ++k) {
      const OrvoPaintedText& t = texts[k];
      const QRect box = t.box.toAlignedRect().translated(origin);
      // A run wholly out of view is dropped, but one that shows in part keeps its full box, so
      // that paintedWholeness() can compare the box with what the painter let through.
      if (!(box & shownPart).isValid() || (box & shownPart).isEmpty()) continue;
      // The visible part here is the painter's clip alone; parents' clipping is applied later, in
      // iconsOverTexts(). The flag is set for a line edit that holds text. The order joins the
      // widget's place i with the run's place k, and the exact rectangles keep the fractions that
      // rounding outward loses.
      runs.append({w, t.text, box, t.visible.toAlignedRect().translated(origin), edit && !edit->text().isEmpty(),
                   orvo::test::textOrder(i, k), t.font, t.box.translated(origin), t.visible.translated(origin)});
    }
    if (!icons) continue;
    // The list of text counts runs parallel to the icons: entry k tells how many of the widget's
    // texts were painted before icon k, which places the icon among them.
    for (int k = 0; k < marks.icons.size(); ++k) {
      const OrvoPaintedText& g = marks.icons[k];
      const QRect visible = g.visible.toAlignedRect().translated(origin) & shownPart;
      if (visible.isEmpty()) continue;
      icons->append({w, g.text, g.box.toAlignedRect().translated(origin), visible, false,
                     orvo::test::markOrder(i, marks.textsBeforeIcon[k])});
    }
    if (!surfaces) continue;
    // The widget's own background is painted before its texts, hence a count of 0.
    if (w->autoFillBackground() || w->testAttribute(Qt::WA_OpaquePaintEvent)) {
      surfaces->append({w, {}, shownPart, shownPart, false, orvo::test::markOrder(i, 0)});
    }
    // Painted fills are placed among the texts in the same way as icons, and clipped to what
    // shows.
    for (int k = 0; k < marks.fills.size(); ++k) {
      const QRect visible = marks.fills[k].toAlignedRect().translated(origin) & shownPart;
      if (!visible.isEmpty()) surfaces->append({w, {}, visible, visible, false, orvo::test::markOrder(i, marks.textsBeforeFill[k])});
    }
  }
  return runs;
}

QList<Finding> iconsOverTexts(const QList<PaintedRun>& icons, const QList<PaintedRun>& runs, const QList<PaintedRun>& surfaces) {
  // Only what shows counts: the part of each its painter, its widget and their parents let show.
  const auto marks = [](const QList<PaintedRun>& from) {
    QList<orvo::test::PaintedMark> out;
    for (const PaintedRun& r : from) {
      // Runs arrive clipped by their painter alone, so the clip of the parents is added here.
      // Otherwise a text scrolled out of its view could seem to lie under an icon.
      out.append({r.widget, r.text, r.visible & shownRect(r.widget, r.widget->window()), r.order});
    }
    return out;
  };
  QList<Finding> found;
  for (const orvo::test::IconOverText& f : orvo::test::iconsOverTexts(marks(icons), marks(runs), marks(surfaces))) {
    const QWidget* text = f.text.widget;
    // The finding is filed under the covered text, with the icon named in its message, and its box
    // spans both.
    found.append({Check::whole, objectPath(text), QString::fromLatin1(text->metaObject()->className()), shortText(f.text.text),
                  QStringLiteral("icon '%1' (%2) lies over it by %3x%4")
                      .arg(f.icon.text, objectPath(f.icon.widget))
                      .arg(f.over.width())
                      .arg(f.over.height()),
                  f.icon.shown | f.text.shown});
  }
  return found;
}

// Checks that each text painted on screen is also told to a screen reader or through the widget's
// own API.
QList<Finding> exposure(QWidget* /*window*/, const QList<PaintedRun>& runs) {
  QList<Finding> found;
  QHash<QWidget*, QStringList> spoken;
  for (const PaintedRun& run : runs) {
    // Many runs can come from one widget, so its spoken texts are gathered once and kept.
    if (!spoken.contains(run.widget)) spoken.insert(run.widget, spokenTexts(run.widget));
    const QString text = comparable(run.text);
    // Every string contains the empty one, so a run of nothing but dots or marks has nothing to
    // compare and is skipped.
    if (text.isEmpty()) continue;
    const QStringList& heard = spoken[run.widget];
    // Containing is enough: a wrapped paragraph is painted line by line, and "hello" is covered by
    // a spoken "hello world". The reverse does not count.
    if (std::any_of(heard.cbegin(), heard.cend(), [&](const QString& h) { return h.contains(text); })) continue;
    found.append({Check::legible, objectPath(run.widget), QString::fromLatin1(run.widget->metaObject()->className()),
                  shortText(run.text), QStringLiteral("painted text not exposed to accessibility"), run.box});
  }
  return found;
}

namespace {

// How many rows of a run's ink its box or clip takes away, above and below. The run's box is its
// font's line (ascent and descent), whose room above the letters and below a text without
// descenders holds no ink: only the glyphs' own box counts, measured in the font as drawn, scaled
// as the run was.
double inkRowsLost(const PaintedRun& r) {
  // Example: ascent 12 and descent 4 in an exact box from 100 to 132 give a scale of 2 and a
  // baseline at 124. Ink from -9 to 0 then spans 106 to 124, and a clip starting at 110 takes 4
  // rows.
  const QFontMetricsF metrics(r.font);
  const double line = metrics.ascent() + metrics.descent();
  // A font or box without height gives no scale to divide by, so nothing counts as lost.
  if (line <= 0 || r.exactBox.height() <= 0) return 0;
  const double scale = r.exactBox.height() / line;
  // This rectangle is relative to the baseline, so what stands above it has a negative top.
  const QRectF ink = metrics.tightBoundingRect(r.text);
  const double baseline = r.exactBox.top() + metrics.ascent() * scale;
  const double top = baseline + ink.top() * scale, bottom = baseline + ink.bottom() * scale;
  // With nothing visible, all the ink is lost. A text without ink height gives zero or less, which
  // stays under the caller's limit.
  if (r.exactVisible.isEmpty() || bottom <= top) return bottom - top;
  return std::max(0.0, r.exactVisible.top() - top) + std::max(0.0, bottom - r.exactVisible.bottom());
}

}  // namespace

// Does for text that widgets paint themselves what wholeness() does for labels and buttons, using
// the runs of paintedRuns().
QList<Finding> paintedWholeness(QWidget* /*window*/, const QList<PaintedRun>& runs, const QList<ShownText>& texts) {
  QList<Finding> found;
  const auto finding = [](const PaintedRun& r, const QString& figure, const QRect& box) {
    return Finding{Check::whole, objectPath(r.widget), QString::fromLatin1(r.widget->metaObject()->className()),
                   shortText(r.text), figure, box};
  };
  for (const PaintedRun& r : runs) {
    // A label's and a button's cut is measured from their texts (see wholeness()).
    if (r.editing || qobject_cast<QLabel*>(r.widget) || qobject_cast<OrvoButton*>(r.widget)) continue;
    if (r.text.trimmed().endsWith(QChar(0x2026))) continue;
    // Width is compared by the boxes, height by the ink, because the room above and below the
    // letters may be clipped without any loss to the reader.
    const int lostWidth = r.box.width() - r.visible.width();
    // A row of the glyphs' box is their metrics' rounding, not ink a reader misses.
    const double lostInk = inkRowsLost(r);
    if (r.visible.isEmpty() || lostWidth > 2 || lostInk > 1) {
      found.append(finding(r, QStringLiteral("cut: drawn %1x%2, shows %3x%4%5")
                                  .arg(r.box.width()).arg(r.box.height())
                                  .arg(std::max(0, r.visible.width())).arg(std::max(0, r.visible.height()))
                                  .arg(lostInk > 1 ? QStringLiteral(", %1 px of its ink's height lost").arg(lostInk, 0, 'f', 1) : QString()),
                           r.box));
    }
  }
  // Drawn over another text of its own widget or of a widget inside it.
  const auto overlaps = [](const QRect& a, const QRect& b) {
    // The same limits as in wholeness(): more than two pixels each way and over a fifth of the
    // smaller box.
    const QRect over = a & b;
    const int smaller = std::min(a.width() * a.height(), b.width() * b.height());
    return over.width() > 2 && over.height() > 2 && over.width() * over.height() * 5 > smaller;
  };
  for (int i = 0; i < runs.size(); ++i) {
    const PaintedRun& a = runs[i];
    // Each run is reported at most once for being drawn over, whichever loop finds it first.
    bool reported = false;
    for (int k = 0; k < runs.size() && !reported; ++k) {
      const PaintedRun& b = runs[k];
      // Equal texts are passed over, so a text drawn twice in one place does not count as covered.
      if (i == k || comparable(a.text) == comparable(b.text)) continue;
      // Within one widget the later run lies on top. Between widgets only a descendant counts
      // here, as it is painted after its ancestor; wholeness() compares the texts of unrelated
      // widgets.
      const bool inside = a.widget == b.widget ? i < k : a.widget->isAncestorOf(b.widget);
      if (!inside || !overlaps(a.visible, b.visible)) continue;
      found.append(finding(a, "text '" + shortText(b.text) + "' (" + objectPath(b.widget) + ") is drawn over it", a.box | b.box));
      reported = true;
    }
    for (const ShownText& t : texts) {
      if (reported) break;
      // The shown texts add the labels standing inside the painting widget, the one kind taken
      // from that list.
      if (t.icon || t.widget == a.widget || !qobject_cast<QLabel*>(t.widget) || !a.widget->isAncestorOf(t.widget)) continue;
      if (!overlaps(a.visible, t.box)) continue;
      found.append(finding(a, "text '" + shortText(t.text) + "' (" + objectPath(t.widget) + ") is drawn over it", a.box | t.box));
      reported = true;
    }
  }
  return found;
}

namespace {

// A stock control is the toolkit's when it is part of a toolkit control: the nearest widget above
// it that is more than a plain container is that control, and a scroll view wraps only its own
// scroll bars (a stock button in a toolkit scroll view's content is a page's own).
bool wrappedByToolkit(const QWidget* w) {
  const QWidget* a = w->parentWidget();
  while (a && qstrcmp(a->metaObject()->className(), "QWidget") == 0) a = a->parentWidget();
  // Nothing but plain containers up to the top means no control wraps it, so the page owns it.
  if (!a) return false;
  if (const auto* area = qobject_cast<const QAbstractScrollArea*>(a)) {
    const bool ownBar = area->verticalScrollBar() == w || area->horizontalScrollBar() == w;
    // The climb passes through the plain viewport and content widgets, so a control placed in a
    // scroll area arrives here and is judged the page's own.
    if (!ownBar && qobject_cast<const QScrollArea*>(a)) return false;
    // The bar of a stock view is as good as the view itself: the question moves up to the view.
    // Each such step climbs the tree, so the recursion ends.
    if (ownBar && isStockControl(a)) return wrappedByToolkit(a);
  }
  // A stock part within another stock control, such as the line edit of a combo box, is accepted
  // when the outer control is itself wrapped.
  if (isStockControl(a)) return wrappedByToolkit(a);
  return isToolkitClass(a->metaObject());
}

}  // namespace

QList<Finding> branding(QWidget* window, const QList<QWidget*>& shown) {
  QList<Finding> found;
  for (QWidget* w : shown) {
    // A control with no visible part at present is not judged, so content scrolled away needs a
    // pass of its own.
    if (!isStockControl(w) || shownRect(w, window).isEmpty()) continue;
    if (wrappedByToolkit(w)) continue;
    QString text;
    if (auto* button = qobject_cast<QAbstractButton*>(w)) text = button->text();
    found.append({Check::branded, objectPath(w), QString::fromLatin1(w->metaObject()->className()), shortText(text),
                  QStringLiteral("stock %1 outside the toolkit's controls").arg(w->metaObject()->className()),
                  windowRect(w, window)});
  }
  return found;
}

namespace {

// Where a stop stands on the page as a reader meets it: one scrolled out of its view stands at
// the edge of the view it lies past, not below (or above) what follows the view.
QRect standing(const QWidget* w, const QWidget* page) {
  // Expects the page to be an ancestor of the widget, and works in page coordinates rather than
  // the window's.
  QRect r(w->mapTo(page, QPoint()), w->size());
  for (const QWidget* a = w->parentWidget(); a && a != page; a = a->parentWidget()) {
    const auto* area = qobject_cast<const QAbstractScrollArea*>(a);
    // Only what lies inside the port scrolls; the view's own bars keep their place.
    if (!area || !area->viewport()->isAncestorOf(w)) continue;
    const QRect view(area->viewport()->mapTo(page, QPoint()), area->viewport()->size());
    // std::clamp requires low <= high. An empty view has a right one less than its left, so the
    // upper bound is raised to the lower.
    const auto within = [](int v, int low, int high) { return std::clamp(v, low, std::max(low, high)); };
    // With a view from y 100 to 299, a stop at 500 to 529 becomes 299 to 299, the view's lower
    // edge. Outer views are applied after inner ones, so nesting works out.
    r = QRect(QPoint(within(r.left(), view.left(), view.right()), within(r.top(), view.top(), view.bottom())),
              QPoint(within(r.right(), view.left(), view.right()), within(r.bottom(), view.top(), view.bottom())));
  }
  return r;
}

}  // namespace

// Reports pairs of neighbouring Tab stops where the second stands above the first in the same
// column. A null page gives no findings.
QList<Finding> tabOrder(QWidget* window, QWidget* page) {
  QList<Finding> found;
  if (!page) return found;
  // The stops in the order Tab walks them: shown, enabled controls that take the Tab focus.
  QList<QWidget*> stops;
  // The focus chain is a ring through the whole window, so the walk ends on coming back to the
  // page or on meeting the window.
  for (QWidget* w = page->nextInFocusChain(); w != page && w != window; w = w->nextInFocusChain()) {
    // A widget with a focus proxy hands its focus on, so the proxy is the stop, not the widget.
    if (!page->isAncestorOf(w) || w->focusProxy() || !(w->focusPolicy() & Qt::TabFocus)) continue;
    if (w->isVisibleTo(page) && w->isEnabled()) stops << w;
  }
  for (qsizetype i = 1; i < stops.size(); ++i) {
    QWidget* before = stops[i - 1];
    QWidget* after = stops[i];
    // A scroll view and its own content are one stop above the other whatever the order.
    if (before->isAncestorOf(after) || after->isAncestorOf(before)) continue;
    const QRect a = standing(before, page);
    const QRect b = standing(after, page);
    // Stops side by side share no columns and are not compared, since moving up to the next column
    // is a normal reading order.
    const bool sameColumn = std::min(a.right(), b.right()) > std::max(a.left(), b.left());
    // The later stop must end more than 4 pixels above the top of the earlier one. With that top
    // at 200, a bottom of 190 is reported and one of 196 is not.
    if (!sameColumn || b.bottom() >= a.top() - 4) continue;
    found.append({Check::ordered, objectPath(after), QString::fromLatin1(after->metaObject()->className()), QString(),
                  QStringLiteral("Tab reaches it after %1, which stands below it").arg(objectPath(before)),
                  windowRect(after, window)});
  }
  return found;
}

}  // namespace census
