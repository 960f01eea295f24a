// Dialogs built apart and shown at the largest text size: every button keeps room for its whole
// label, on a phone and on a desktop.
#include <gtest/gtest.h>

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

}  // namespace
