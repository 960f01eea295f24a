// The wrapping row: where its children go at a width, and that it follows a child whose size
// changes.
#include <gtest/gtest.h>

#include <QtWidgets/QBoxLayout>

#include "app/toolkit/orvo_wrap.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

namespace {

// A child that asks for a set size and may be made as narrow as its minimum.
class WrapPiece : public QWidget {
 public:
  WrapPiece(QSize hint, int narrowest) : hint_(hint), narrowest_(narrowest) {}
  void setHint(QSize hint) {
    hint_ = hint;
    updateGeometry();
  }
  QSize sizeHint() const override { return hint_; }
  QSize minimumSizeHint() const override { return {narrowest_, hint_.height()}; }

 private:
  QSize hint_;
  int narrowest_;
};

struct WrapChild {
  int width, narrowest = 0;
  QSize fixed = {};  // set with setFixedSize, overriding the hint
  bool hidden = false;
};

struct WrapCase {
  const char* what;
  QList<WrapChild> children;
  int gap;
  bool even;
  int width;
  QList<QRect> placed;  // of the shown children, in order
};

QList<WrapChild> sixOf(int width) { return QList<WrapChild>(6, WrapChild{width}); }

const WrapCase kWrapCases[] = {
    {"children fill a line, then the next", {{100}, {100}, {100}}, 8, false, 250,
     {{0, 0, 100, 30}, {108, 0, 100, 30}, {0, 38, 100, 30}}},
    {"all on one line where they fit", {{100}, {60}, {40}}, 8, false, 216, {{0, 0, 100, 30}, {108, 0, 60, 30}, {176, 0, 40, 30}}},
    {"six where five fit: five and one", sixOf(48), 4, false, 290,
     {{0, 0, 48, 30}, {52, 0, 48, 30}, {104, 0, 48, 30}, {156, 0, 48, 30}, {208, 0, 48, 30}, {0, 34, 48, 30}}},
    {"six where five fit, even: three and three", sixOf(48), 4, true, 290,
     {{0, 0, 48, 30}, {52, 0, 48, 30}, {104, 0, 48, 30}, {0, 34, 48, 30}, {52, 34, 48, 30}, {104, 34, 48, 30}}},
    {"seven where five fit, even: four and three", QList<WrapChild>(7, WrapChild{48}), 4, true, 290,
     {{0, 0, 48, 30}, {52, 0, 48, 30}, {104, 0, 48, 30}, {156, 0, 48, 30}, {0, 34, 48, 30}, {52, 34, 48, 30}, {104, 34, 48, 30}}},
    {"even lines where all fit stay one line", sixOf(48), 4, true, 400,
     {{0, 0, 48, 30}, {52, 0, 48, 30}, {104, 0, 48, 30}, {156, 0, 48, 30}, {208, 0, 48, 30}, {260, 0, 48, 30}}},
    {"a child wider than a line takes the line", {{40}, {300, 60}, {40}}, 8, false, 200,
     {{0, 0, 40, 30}, {0, 38, 200, 30}, {0, 76, 40, 30}}},
    {"but no less than its minimum", {{300, 250}}, 8, false, 200, {{0, 0, 250, 30}}},
    {"a fixed-size child keeps its size", {{100, 0, {48, 52}}, {100}}, 8, false, 400, {{0, 0, 48, 52}, {56, 0, 100, 30}}},
    {"a hidden child takes no room", {{100}, {100, 0, {}, true}, {100}}, 8, false, 216, {{0, 0, 100, 30}, {108, 0, 100, 30}}},
};

TEST(OrvoWrap, PlacesItsShownChildrenInLines) {
  for (const WrapCase& c : kWrapCases) {
    SCOPED_TRACE(c.what);
    OrvoWrap wrap(c.gap);
    wrap.setEvenLines(c.even);
    QList<QWidget*> shown;
    for (const WrapChild& child : c.children) {
      auto* piece = new WrapPiece({child.width, 30}, child.narrowest);
      if (child.fixed.isValid()) piece->setFixedSize(child.fixed);
      wrap.add(piece);
      if (child.hidden) {
        piece->hide();
        continue;
      }
      shown << piece;
    }
    wrap.resize(c.width, wrap.heightForWidth(c.width));
    wrap.show();
    QList<QRect> placed;
    for (QWidget* piece : shown) placed << piece->geometry();
    EXPECT_EQ(placed, c.placed);
    int bottom = 0;
    for (const QRect& r : c.placed) bottom = std::max(bottom, r.bottom() + 1);
    EXPECT_EQ(wrap.heightForWidth(c.width), bottom);
  }
}

// In a column, the wrap takes the height of its lines, and a child that grows (a chip's label, a
// larger text size) moves the next one onto a new line.
TEST(OrvoWrap, FollowsAChildThatGrows) {
  QWidget column;
  auto* layout = new QVBoxLayout(&column);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* wrap = new OrvoWrap(8);
  auto* first = new WrapPiece({100, 30}, 0);
  auto* second = new WrapPiece({100, 30}, 0);
  wrap->add(first);
  wrap->add(second);
  layout->addWidget(wrap);
  layout->addStretch(1);
  column.resize(300, 200);
  column.show();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return wrap->height() == 30 && second->pos() == QPoint(108, 0); }));
  first->setHint({250, 30});
  EXPECT_TRUE(orvo::test::waitUntil([&] { return second->pos() == QPoint(0, 38) && wrap->height() == 68; }))
      << "the second at " << second->x() << ", " << second->y() << ", the wrap " << wrap->height() << " high";
}

// Asking for one line, the wrap beside a text that takes the rest of a row gets the room of its
// one line where the row has it, and the rest of the row where it has not, wrapping there.
TEST(OrvoWrap, AskingForOneLineTakesItsLineInARowWhereThereIsRoom) {
  const struct {
    int rowWidth;
    int wrapWidth;
    int secondY;
  } cases[] = {{600, 208, 0}, {40 + 6 + 208, 208, 0}, {200, 200 - 40 - 6, 38}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rowWidth);
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* text = new WrapPiece({0, 30}, 40);
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text->setMinimumWidth(40);
    auto* wrap = new OrvoWrap(8);
    wrap->setAsksForOneLine(true);
    auto* second = new WrapPiece({100, 30}, 0);
    wrap->add(new WrapPiece({100, 30}, 0));
    wrap->add(second);
    layout->addWidget(text, 1);
    layout->addWidget(wrap);
    row.resize(c.rowWidth, 100);
    row.show();
    EXPECT_TRUE(orvo::test::waitUntil([&] { return wrap->width() == c.wrapWidth && second->y() == c.secondY; }))
        << "the wrap " << wrap->width() << " wide, the second at " << second->x() << ", " << second->y();
  }
}

}  // namespace
