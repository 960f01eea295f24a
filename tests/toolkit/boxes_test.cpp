#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>

#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_scope.h"

namespace {

TEST(ScopeWidget, ChildMovedElsewhereIsNeitherLaidOutNorDeleted) {
  OrvoScopeWidget scope;
  QWidget elsewhere;
  QPointer<QWidget> child = new QLabel("kept");
  scope.setChild(child);
  child->setParent(&elsewhere);
  EXPECT_EQ(scope.child(), nullptr);
  child->setGeometry(1, 2, 30, 40);
  scope.resize(300, 200);
  EXPECT_EQ(child->geometry(), QRect(1, 2, 30, 40));
  scope.setChild(new QLabel("next"));
  EXPECT_FALSE(child.isNull()) << "replacing the scope's child must not delete a widget it gave away";
}

QRgb centreOf(QWidget& w) { return w.grab().toImage().pixel(w.width() / 2, w.height() / 2); }

TEST(Boxes, ClearedBoxesLetWhatIsBehindShowThrough) {
  const QColor behind(0, 128, 0), red(200, 0, 0);
  OrvoBoxDecoration decoration;
  decoration.color = red;
  struct Case {
    const char* name;
    std::function<QWidget*(QWidget*)> make;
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
  auto* view = new OrvoScrollView(new QWidget, &parent);
  view->resize(40, 40);
  EXPECT_EQ(QColor(centreOf(parent)), ground);
}
