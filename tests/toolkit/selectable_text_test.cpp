// The selectable text block: selection by drag, double click, keys and its menu, delivered to the
// window; one selection at a time in the window; its height follows the style's line height.
#include <gtest/gtest.h>

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QFontMetricsF>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>
#include <cmath>
#include <memory>

#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_popup_menu.h"
#include "app/toolkit/orvo_selectable_text.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "tests/support/orvo_wait.h"

namespace {

class SelectableTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* theme = new OrvoThemeScope(std::make_shared<const OrvoThemeData>(OrvoThemeData::defaults()), &window);
    theme->setAnimationDuration(0);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    block = new OrvoSelectableText(QStringLiteral("alpha beta gamma"));
    OrvoTextStyle style;
    style.size = 16;
    style.height = 1.5;
    block->setStyleOverride(style);
    column->addWidget(block);
    other = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Elsewhere"));
    column->addWidget(other);
    column->addStretch(1);
    theme->setChild(page);
    window.resize(480, 320);
    theme->resize(window.size());
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  QWindow* handle() { return window.windowHandle(); }
  // The window point of the text position's left edge, on the block's first line.
  QPoint at(int position) const {
    const QFontMetricsF metrics(block->effectiveStyle().font());
    return block->mapTo(&window, QPoint(int(metrics.horizontalAdvance(block->text().left(position))) + 1, 8));
  }

  QWidget window;
  OrvoSelectableText* block = nullptr;
  OrvoButton* other = nullptr;
};

TEST_F(SelectableTextTest, ADragSelectsAndTheSelectionGoesWhenTheFocusMovesOn) {
  QSignalSpy changes(block, &OrvoSelectableText::selectionChanged);
  QTest::mousePress(handle(), Qt::LeftButton, {}, at(6));
  QTest::mouseMove(handle(), at(10));
  QTest::mouseRelease(handle(), Qt::LeftButton, {}, at(10));
  EXPECT_EQ(block->selectedText(), QStringLiteral("beta"));
  EXPECT_TRUE(block->hasSelection());
  EXPECT_GE(changes.count(), 2);

  QTest::keyClick(handle(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("beta"));

  // Pressing on the block again without moving leaves nothing selected.
  QTest::mouseClick(handle(), Qt::LeftButton, {}, at(3));
  EXPECT_FALSE(block->hasSelection());

  QTest::mouseDClick(handle(), Qt::LeftButton, {}, at(13));
  EXPECT_EQ(block->selectedText(), QStringLiteral("gamma"));
  other->setFocus(Qt::MouseFocusReason);
  EXPECT_FALSE(block->hasSelection());
  EXPECT_EQ(block->selectionAnchor(), -1);
}

TEST_F(SelectableTextTest, TheMenuCopiesAndSelectsAllAndKeepsTheSelectionWhileOpen) {
  block->select(0, 5);
  QTest::mouseClick(handle(), Qt::RightButton, {}, at(2));
  OrvoPopupMenu* menu = block->menu();
  ASSERT_TRUE(menu);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return menu->isOpen(); }));
  EXPECT_EQ(menu->items().size(), 2);
  EXPECT_EQ(menu->items()[0].label, QStringLiteral("Copy"));
  EXPECT_TRUE(block->hasSelection());  // the menu took the focus, the selection stayed
  QTest::mouseClick(handle(), Qt::LeftButton, {}, menu->mapTo(&window, menu->itemRect(1).center()));
  EXPECT_EQ(block->selectedText(), block->text());
  EXPECT_FALSE(block->menu());

  QTest::keyClick(handle(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("alpha beta gamma"));
}

TEST_F(SelectableTextTest, LinesTakeTheStylesLineHeightAndTheTextWrapsToTheWidth) {
  block->setText(QStringLiteral("one\ntwo\nthree"));
  EXPECT_EQ(block->heightForWidth(400), 3 * 24);  // 16 × 1.5 a line, below the font's own height too
  OrvoTextStyle tight;
  tight.size = 20;
  tight.height = 1.0;
  block->setStyleOverride(tight);
  EXPECT_EQ(block->heightForWidth(400), 3 * 20);
  block->setText(QString(200, u'w'));
  EXPECT_GT(block->heightForWidth(200), 3 * 20);
  // A selection never ends between the halves of a pair.
  block->setText(QStringLiteral("a\U0001F600b"));
  block->select(0, 2);
  EXPECT_EQ(block->selectionCursor(), 1);
}

// A pasted blob with nowhere to break fills every line to its end, and a press maps to the
// character under it: the line breaks put in past the run's head are not the text's own.
TEST_F(SelectableTextTest, ARunWithNowhereToBreakFillsEachLineAndAPressFindsItsCharacter) {
  OrvoSelectableText blob(QString(200000, u'w'));
  blob.setStyleOverride(block->effectiveStyle());
  blob.resize(480, 2600);
  blob.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&blob));
  const QFontMetricsF metrics(blob.effectiveStyle().font());
  const double w = metrics.horizontalAdvance(QStringLiteral("w"));
  const double perLine = std::floor(480 / w);
  EXPECT_NEAR(blob.heightForWidth(480) / 24, 200000 / perLine, 200000 / perLine / 20);
  // A drag along the 90th line, far past the run's head: 89 full lines lie before it.
  const int y = 89 * 24 + 12;
  QTest::mousePress(&blob, Qt::LeftButton, {}, QPoint(1, y));
  QTest::mouseMove(&blob, QPoint(int(5 * w) + 1, y));
  QTest::mouseRelease(&blob, Qt::LeftButton, {}, QPoint(int(5 * w) + 1, y));
  const int start = blob.selectionAnchor();
  EXPECT_NEAR(start, 89 * perLine, 89 * 2) << "within two characters a line of where a full line ends";
  EXPECT_EQ(blob.selectionCursor() - start, 5);
}

}  // namespace
