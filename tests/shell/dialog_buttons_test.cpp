// Dialogs built apart and shown at the largest text size: every button keeps room for its whole
// label, on a phone and on a desktop; the name dialog's hint shows whole.
#include <gtest/gtest.h>

#include <QtGui/QFontMetricsF>
#include <QtWidgets/QLineEdit>

#include <QtTest/QTest>
#include <functional>

#include <qcoro/qcorotask.h>

#include "app/files/orvo_orb_dialogs.h"
#include "app/games/living_bible/bible_text_dialog.h"
#include "app/shell/orvo_ring_press_catalog.h"
#include "app/workspace/tamberlo_favorites.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_text_bounds.h"

namespace {

using orvo::test::PhoneRig;

TEST(LargeTextDialogs, EveryButtonIsAsWideAsItsLabel) {
  struct Case {
    const char* route;
    std::function<QCoro::Task<void>(QWidget*)> open;
    QStringList labels;
  };
  const Case cases[] = {
      {"bible-text-dialog",
       [](QWidget* home) -> QCoro::Task<void> { co_await BibleTextDialog::ask(home, BibleTextDialog::nameOptions()); },
       {"Cancel", "Walk with Jesus"}},
      {"tamberlo-favorite-picker",
       [](QWidget* home) -> QCoro::Task<void> { co_await orvoPickFavorite(home, 0, OrvoRingPressCatalog::destinations()); },
       {"Cancel"}},
      {"orbs-new-folder",
       [](QWidget* home) -> QCoro::Task<void> { co_await orvo::files::askOrbFolderName(home); },
       {"Cancel", "Create"}},
      {"orbs-confirm",
       [](QWidget* home) -> QCoro::Task<void> {
         co_await orvo::files::confirmOrbAction(home, QStringLiteral("Remove the folder?"),
                                                QStringLiteral("\u201cPsalms\u201d and all it holds go for good."),
                                                QStringLiteral("Delete"));
       },
       {"Cancel", "Delete"}},
  };
  for (const QSize size : {QSize(420, 900), QSize(1280, 720)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(QStringLiteral("%1 at %2 × %3").arg(c.route).arg(size.width()).arg(size.height()).toStdString());
      PhoneRig rig(1.5, size);
      auto* home = new QWidget;
      ASSERT_TRUE(rig.show(home));
      bool closed = false;
      auto opening = [&]() -> QCoro::Task<void> {
        co_await c.open(home);
        closed = true;
      }();
      QWidget* box = nullptr;
      ASSERT_TRUE(orvo::test::waitUntilSettled([&] {
        for (OrvoRoute* route : rig.navigator->routes()) {
          if (route->name() == QLatin1String(c.route)) box = route->widget();
        }
        return box && orvo::test::routesSettled(&rig.window);
      }));
      // The widths a text size brings settle after the dialog shows: waited for, not read at once.
      QStringList cut;
      orvo::test::waitUntil([&] {
        cut.clear();
        for (const QString& label : c.labels) cut << orvo::test::textsOutside(box, label, box->width());
        return cut.isEmpty();
      });
      EXPECT_EQ(cut, QStringList());
      QTest::keyClick(rig.window.windowHandle(), Qt::Key_Escape);
      EXPECT_TRUE(orvo::test::waitUntil([&] { return closed; }));
    }
  }
}

// The name dialog's hint says whole what to enter: in its field where the dialog can grow to hold
// it (a desktop), else wrapped above the field (a phone), never cut with an ellipsis.
TEST(LargeTextDialogs, TheNameDialogShowsItsHintWhole) {
  struct Case {
    QSize size;
    bool inTheField;
  };
  const Case cases[] = {{QSize(420, 900), false}, {QSize(1280, 720), true}};
  const QString hint = BibleTextDialog::nameOptions().hint;
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 × %2").arg(c.size.width()).arg(c.size.height()).toStdString());
    PhoneRig rig(1.5, c.size);
    auto* home = new QWidget;
    ASSERT_TRUE(rig.show(home));
    bool closed = false;
    auto opening = [&]() -> QCoro::Task<void> {
      co_await BibleTextDialog::ask(home, BibleTextDialog::nameOptions());
      closed = true;
    }();
    BibleTextDialog* dialog = nullptr;
    ASSERT_TRUE(orvo::test::waitUntilSettled([&] {
      dialog = rig.window.findChild<BibleTextDialog*>();
      return dialog && dialog->isVisible() && orvo::test::routesSettled(&rig.window);
    }));
    auto* edit = dialog->field()->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    // A line editor cuts its placeholder to its width less its text margins and 2 on each side.
    const QMargins margins = edit->textMargins();
    const auto placeholderWhole = [&] {
      return !edit->placeholderText().isEmpty() &&
             QFontMetricsF(edit->font()).horizontalAdvance(edit->placeholderText()) <=
                 edit->width() - 4 - margins.left() - margins.right();
    };
    if (c.inTheField) {
      EXPECT_TRUE(orvo::test::waitUntil([&] { return edit->placeholderText() == hint && placeholderWhole(); }))
          << edit->width() << " wide for \"" << edit->placeholderText().toStdString() << "\"";
      EXPECT_FALSE(dialog->hintAbove()->isVisible());
    } else {
      EXPECT_TRUE(orvo::test::waitUntil([&] { return dialog->hintAbove()->isVisible(); }));
      // The dialog takes its buttons' widths after it shows: waited for, not read at once.
      QStringList cut;
      orvo::test::waitUntil([&] { return (cut = orvo::test::textsOutside(dialog, hint, dialog->width())).isEmpty(); });
      EXPECT_EQ(cut, QStringList());
      // Shown once, above: the field's own is not cut beside it.
      EXPECT_EQ(edit->placeholderText(), "");
      EXPECT_EQ(dialog->field()->accessibleLabel(), hint);
    }
    QTest::keyClick(rig.window.windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(orvo::test::waitUntil([&] { return closed; }));
  }
}

}  // namespace
