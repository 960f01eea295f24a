/*
 * Exercises the box widgets that hold one child: who owns the child, where its controls stand in
 * the focus chain, how high it gets and what is painted. The focus and height tests build windows,
 * let Qt lay them out and compare tab stops or geometry. The painting tests grab a widget or draw
 * into an image and compare pixels. Tables of cases run the same steps over differently built
 * boxes, and the last test holds the piecewise shape painter to an ordinary path fill and stroke.
 */
#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_scope.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_tab_stops.h"
#include "tests/support/orvo_wait.h"

namespace {

TEST(ScopeWidget, ChildMovedElsewhereIsNeitherLaidOutNorDeleted) {
  OrvoScopeWidget scope;
  QWidget elsewhere;
  // A QPointer turns null when its widget is deleted, so it can report a deletion at the end
  // without touching freed memory.
  QPointer<QWidget> child = new QLabel("kept");
  scope.setChild(child);
  // Moving the child to another parent is enough to end the scope's hold on it; the scope itself
  // is not called.
  child->setParent(&elsewhere);
  EXPECT_EQ(scope.child(), nullptr);
  child->setGeometry(1, 2, 30, 40);
  scope.resize(300, 200);
  EXPECT_EQ(child->geometry(), QRect(1, 2, 30, 40));
  scope.setChild(new QLabel("next"));
  EXPECT_FALSE(child.isNull()) << "replacing the scope's child must not delete a widget it gave away";
}

// Wrapping shown content in a scope made apart (a card for the wide layout) must not send the
// content's controls to the end of the chain, after everything below it.
TEST(ScopeWidget, ContentWrappedApartKeepsItsPlaceInTheFocusChain) {
  struct Row {
    const char* name;
    bool nested;  // the scope joins inside a holder that was made apart too
    bool shown;   // the window is on screen when the content is wrapped
  };
  const Row rows[] = {{"scope joins directly", false, true},
                      {"scope joins inside a holder", true, true},
                      {"window not yet shown", true, false}};
  for (const Row& row : rows) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    using orvo::test::namedLineEdit;
    column->addWidget(namedLineEdit("above"));
    auto* content = new QWidget;
    auto* inner = new QVBoxLayout(content);
    inner->addWidget(namedLineEdit("first"));
    auto* secret = new OrvoTextField(QStringLiteral("Secret"));
    secret->setObscured(true);
    secret->lineEdit()->setObjectName("secret");
    inner->addWidget(secret);
    inner->addWidget(namedLineEdit("last"));
    column->addWidget(content);
    column->addWidget(namedLineEdit("below"));
    if (row.shown) window.show();
    // Taken before the wrapping, as the standard: the same stops must come back in the same order
    // after it.
    const QStringList before = orvo::test::tabStops(&window);

    auto* scope = new OrvoScopeWidget;
    QWidget* placed = scope;
    // The holder has no parent until it is inserted, so the content joins the window two levels
    // deep.
    if (row.nested) {
      placed = new QWidget;
      (new QVBoxLayout(placed))->addWidget(scope);
    }
    // removeWidget takes the content out of the layout but leaves its parent as it was. setChild
    // then moves it under the scope, which is not in the window yet, and at that point its
    // controls leave the window's focus chain.
    column->removeWidget(content);
    scope->setChild(content);
    // With the content gone, above is at index 0 and below at 1, so inserting at 1 puts the
    // wrapper back between them.
    column->insertWidget(1, placed);
    if (!row.shown) window.show();
    QCoreApplication::processEvents();

    EXPECT_EQ(orvo::test::tabStops(&window), before) << row.name;
    // Guards the comparison itself: a list in the wrong order, or with a name missing (indexOf
    // gives -1), could still equal its own repeat.
    EXPECT_TRUE(before.indexOf("secret") > before.indexOf("first") && before.indexOf("below") == before.size() - 1)
        << row.name << ": " << before.join(", ").toStdString();
  }
}

// A box in a narrow column is as tall as the wrapped text it holds needs at that width, past its
// own margins; so is a box that is a scroll view's whole content.
TEST(ScopeWidget, BoxesGiveWrappedTextItsHeightAtANarrowWidth) {
  OrvoBoxDecoration decoration{QColor(250, 246, 238), OrvoBorderSide{QColor(120, 90, 40), 1.5}, OrvoCornerRadii::all(12)};
  const auto scope = [](QWidget* child) {
    auto* box = new OrvoScopeWidget;
    box->setChild(child);
    return box;
  };
  const auto behind = [&](QWidget* child) { return new OrvoDecoratedBox(decoration, child); };
  struct Row {
    const char* name;
    std::function<OrvoScopeWidget*(QWidget*)> wrap;
    QMargins margins;
    bool scrolled;
  };
  const Row rows[] = {
      {"scope", scope, {}, false},
      {"coloured box", [](QWidget* child) { return new OrvoColoredBox(Qt::white, child); }, {}, false},
      {"decorated box behind", behind, {}, false},
      {"decorated box in front",
       [&](QWidget* child) { return new OrvoDecoratedBox(decoration, child, OrvoDecorationPosition::foreground); }, {},
       false},
      {"decorated box with margins", behind, QMargins(10, 6, 14, 8), false},
      {"scope as a scroll view's content", scope, {}, true},
  };
  for (const Row& row : rows) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* card = new QWidget;
    auto* inside = new QVBoxLayout(card);
    // These margins take 32 from the width: at 180 the text gets 148, or 124 in the row whose box
    // margins take another 24.
    inside->setContentsMargins(16, 12, 16, 12);
    auto* text = new OrvoText(QStringLiteral("Bring the casserole dish back to Ruth after the evening service, and ask "
                                             "her about the choir rota for next month."));
    text->setWordWrap(true);
    inside->addWidget(text);
    OrvoScopeWidget* box = row.wrap(card);
    if (row.scrolled) {
      column->addWidget(new OrvoScrollView(box));
    } else {
      column->addWidget(box);
      // Takes up the spare height, so the box gets only what it asks for. Without it the box could
      // stretch over the 600 and too small an answer would go unseen.
      column->addStretch(1);
    }
    window.resize(180, row.scrolled ? 90 : 600);
    window.show();
    // Given once it is laid out: the margins move what it holds and change the height it asks for.
    box->setContentsMargins(row.margins);
    // Layout follows in later events, so the check is repeated until it holds or the wait ends. A
    // width of 0 means the text has no room yet.
    const bool whole = orvo::test::waitUntil(
        [&] { return text->width() > 0 && text->height() >= text->heightForWidth(text->width()); });
    EXPECT_TRUE(whole) << row.name << ": " << text->height() << " high of the " << text->heightForWidth(text->width())
                       << " its lines need at " << text->width();
    EXPECT_EQ(card->geometry(), box->contentsRect()) << row.name << ": the child stands inside the margins";
  }
}

// grab() draws the widget with its children, so a parent's picture shows either the box on top or
// the ground behind it.
QRgb centreOf(QWidget& w) { return w.grab().toImage().pixel(w.width() / 2, w.height() / 2); }

TEST(Boxes, ClearedBoxesLetWhatIsBehindShowThrough) {
  const QColor behind(0, 128, 0), red(200, 0, 0);
  OrvoBoxDecoration decoration;
  decoration.color = red;
  struct Case {
    const char* name;
    std::function<QWidget*(QWidget*)> make;
    // static_cast does no check, so each clear must name the type that its own make creates.
    std::function<void(QWidget*, bool)> clear;
  };
  const Case cases[] = {
      {"coloured", [&](QWidget* p) { return new OrvoColoredBox(red, nullptr, p); },
       [](QWidget* w, bool c) { static_cast<OrvoColoredBox*>(w)->setCleared(c); }},
      {"decorated behind", [&](QWidget* p) { return new OrvoDecoratedBox(decoration, nullptr, OrvoDecorationPosition::background, p); },
       [](QWidget* w, bool c) { static_cast<OrvoDecoratedBox*>(w)->setCleared(c); }},
      {"decorated in front",
       [&](QWidget* p) { return new OrvoDecoratedBox(decoration, new QWidget, OrvoDecorationPosition::foreground, p); },
       [](QWidget* w, bool c) { static_cast<OrvoDecoratedBox*>(w)->setCleared(c); }},
  };
  for (const auto& c : cases) {
    QWidget parent;
    parent.setAutoFillBackground(true);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, behind);
    parent.setPalette(palette);
    parent.resize(40, 40);
    QWidget* box = c.make(&parent);
    // The box covers the parent exactly, so the centre pixel shows the ground only when the box
    // lets it through.
    box->resize(40, 40);
    EXPECT_EQ(QColor(centreOf(parent)), red) << c.name;
    c.clear(box, true);
    EXPECT_EQ(QColor(centreOf(parent)), behind) << c.name;
    c.clear(box, false);
    EXPECT_EQ(QColor(centreOf(parent)), red) << c.name << ": the colour comes back";
  }
}

}  // namespace

// Scroll content is transparent: a page's painted ground shows through it, not the window palette's grey.
TEST(Boxes, ScrollContentLetsThePaintedGroundShowThrough) {
  const QColor ground(0, 128, 0);
  OrvoColoredBox parent(ground);
  parent.resize(40, 40);
  // The plain QWidget is the scrolled content. If the view or the content filled itself from the
  // palette, the centre would no longer be the parent's green.
  auto* view = new OrvoScrollView(new QWidget, &parent);
  view->resize(40, 40);
  EXPECT_EQ(QColor(centreOf(parent)), ground);
}

namespace {

// A large box on whole pixels is painted in pieces: the pixels must stay those of filling and
// stroking its whole path, whatever the corners, the line's width, the colours' opacity and the
// painter's placement (a fractional one, a scale or a clip of its own take the whole path).
TEST(Boxes, ShapeInPiecesPaintsThePixelsOfItsWholePath) {
  struct Case {
    QRectF box;
    OrvoCornerRadii radii;
    std::optional<OrvoBorderSide> side;
    QColor fill;
  };
  // With alpha 140 the veil lets the ground through, so a pixel covered twice by overlapping
  // pieces comes out different from one painted once.
  const QColor ink(20, 60, 140), veil(250, 240, 220, 140);
  const QList<Case> cases = {
      {QRectF(0, 0, 300, 200), OrvoCornerRadii::all(28), std::nullopt, ink},
      {QRectF(7, 5, 260, 180), OrvoCornerRadii::all(28), OrvoBorderSide{QColor(90, 90, 90, 120), 1}, veil},
      {QRectF(3, 2, 250, 120), OrvoCornerRadii{28, 0, 12.5, 40}, OrvoBorderSide{ink, 2}, veil},
      {QRectF(0, 0, 200, 150), OrvoCornerRadii::top(16), OrvoBorderSide{QColor(200, 40, 40), 3}, ink},
      {QRectF(1, 1, 220, 140), OrvoCornerRadii::all(1000), OrvoBorderSide{ink, 1}, veil},  // a pill
      {QRectF(2, 2, 220, 140), OrvoCornerRadii::all(20), OrvoBorderSide{ink, 1.5}, veil},  // a fractional line
      {QRectF(0.5, 2, 220, 140), OrvoCornerRadii::all(20), OrvoBorderSide{ink, 1}, ink},   // off whole pixels
      {QRectF(0, 0, 40, 40), OrvoCornerRadii::all(20), OrvoBorderSide{ink, 1}, veil},      // too small for pieces
  };
  struct Placing {
    QPointF offset;
    double scale;
    bool clipped;
  };
  const QList<Placing> placings = {{{0, 0}, 1, false}, {{11, 6}, 1, false}, {{0.5, 0}, 1, false}, {{0, 0}, 1.5, false},
                                   {{0, 0}, 1, true}};
  for (const Case& c : cases) {
    for (const Placing& placing : placings) {
      // Large enough for each case at each placing: 300 by 200 at scale 1.5 covers 450 by 300.
      QImage expected(480, 320, QImage::Format_ARGB32_Premultiplied);
      expected.fill(QColor(230, 225, 210));
      QImage drawn = expected;
      const auto place = [&](QPainter& painter) {
        painter.translate(placing.offset);
        painter.scale(placing.scale, placing.scale);
        if (placing.clipped) painter.setClipRect(QRect(5, 5, 200, 100));
      };
      {
        QPainter painter(&expected);
        place(painter);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(c.radii.path(c.box), c.fill);
        if (c.side) {
          // A pen is centred on its path, so moving the path in by half the width keeps the line
          // inside the box. At width 3 the path moves in 1.5 and the line's outer edge meets the
          // edge of the box.
          const double inset = c.side->width / 2.0;
          painter.setPen(QPen(c.side->color, c.side->width));
          painter.setBrush(Qt::NoBrush);
          painter.drawPath(c.radii.path(c.box.adjusted(inset, inset, -inset, -inset)));
        }
      }
      {
        // No antialiasing is set here, so orvoPaintShape has to turn it on itself for its curved
        // edges to match.
        QPainter painter(&drawn);
        place(painter);
        orvoPaintShape(painter, c.box, OrvoShape{c.radii, c.side}, c.fill);
      }
      // Image equality has no tolerance: one differing pixel fails the case, so the message names
      // the box, line and placing.
      EXPECT_EQ(drawn, expected) << c.box.x() << "," << c.box.y() << " " << c.box.width() << "x" << c.box.height()
                                 << " radius " << c.radii.topLeft << " line " << (c.side ? c.side->width : 0)
                                 << " at " << placing.offset.x() << " scale " << placing.scale << " clipped "
                                 << placing.clipped;
    }
  }
}

}  // namespace
