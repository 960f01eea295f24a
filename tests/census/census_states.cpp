// The census's companion table: a page of the main table put in another state by the presses a
// person makes (playing, paused, a failure view), or with what one press opens on it (a sheet, a
// dialog, a sub-page). Each row is a page of the census like any other: read at both sizes in
// every look, then left by its back step and Escape.
#include <gtest/gtest.h>

#include <QtCore/QAbstractAnimation>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>

#include <iostream>

#include "app/shell/real_orvo_home.h"
#include "app/shell/real_orvo_home_openers.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "tests/census/census_checks.h"
#include "tests/census/census_pages.h"
#include "tests/support/orvo_wait.h"

namespace census {
namespace {

using orvo::test::waitUntil;

// What a row presses, in order, and what shows once the state is reached: a route of that name
// on screen (a dialog, a sheet, a pushed sub-page), or a shown widget of that name, whose text,
// when `text` is set, holds it.
struct Row {
  QString page;   // a page of the main table
  QString state;  // what the presses lead to
  QStringList presses;  // buttons by object name, accessible name or text
  QString route;
  QString widget;
  QString text;
};

// Sheets, dialogs and sub-pages one press opens where no backend is needed, then the other
// states a page reaches on this machine.
const QList<Row> kRows{
    {"utility/fitness", "about dialog", {"fitness-about"}, "fitness-about", {}, {}},
    {"home", "favorites dialog", {"tamberlo-faves"}, "tamberlo-favorites", {}, {}},
    {"home", "favorite picker", {"tamberlo-faves", "tamberlo-favorite-edit-0"}, "tamberlo-favorite-picker", {}, {}},
    {"faith/meditation", "settings sheet", {"lite-meditate-settings"}, "lite-meditate-settings-sheet", {}, {}},
    {"faith/meditation", "notes", {"lite-meditate-notes"}, "lite-meditate-notes-workspace", {}, {}},
    {"system/sound", "help dialog", {"About sound filters"}, "sound-filter-help", {}, {}},
    {"os/velmor-maps", "saved places sheet", {"maps-saved-list"}, "maps-saved-places", {}, {}},
    {"os/velmor-maps", "saved directions sheet", {"maps-saved-directions"}, "maps-saved-directions", {}, {}},
    {"os/journal", "about dialog", {"journal-information"}, "journal-about", {}, {}},
    {"os/calendar", "about dialog", {"calendar-information"}, "calendar-about", {}, {}},
    {"games/memory", "information dialog", {"games-information"}, "games-information", {}, {}},
    {"games/zider", "information dialog", {"games-information"}, "games-information", {}, {}},
    {"faith/meditation", "meditating", {"lite-meditate-advance-phase"}, {}, "lite-meditate-end-session", {}},
    {"games/memory", "playing, its turn", {"games-start"}, {}, "games-memory-heading", "Your turn"},
    {"games/memory", "paused", {"games-start", "games-pause"}, {}, "games-paused", {}},
    // A started round brings its garden into view; in a short window the Pause button stays above it.
    {"games/caterpillar", "playing", {"games-start"}, {}, "caterpillar-playfield", {}},
    {"games/caterpillar", "paused", {"games-start", "Pause"}, {}, {}, "Resume"},
    {"games/caterpillar", "information dialog while playing", {"games-start", "games-information"}, "games-information", {}, {}},
    {"games/vuvidur", "playing", {"games-start"}, {}, "vuvidur-board-canvas", {}},
    {"utility/orbs", "new folder dialog", {"orbits-home-files", "orbs-new-folder"}, "orbs-new-folder", {}, {}},
    {"utility/voice-recorder", "failure view", {"voice-recorder-button"}, {}, "voice-recorder-status", "unavailable"},
    {"games/menu", "Doruzur", {"game-tile-Doruzur"}, {}, "doruzur-page", {}},
    {"os/paint", "paintings sheet", {"hover-bottom:paint-page", "paint-my-paintings"}, {}, "paint-gallery-sheet", {}},
    {"os/hub/diagnostics-settings", "LUX Diagnostics", {"diagnostics-open-lux"}, {}, "lux-diagnostics-page", {}},
    {"os/hub/diagnostics-settings", "Temple Settings", {"diagnostics-open-temple-settings"}, {}, "temple-settings-page", {}},
    {"os/hub/diagnostics-settings", "System Settings", {"diagnostics-open-system-settings"}, {}, "system-settings-page", {}},
    {"os/hub/diagnostics-settings", "System Sounds", {"diagnostics-open-temple-sfx"}, {}, "os-sound-page", {}},
    {"os/hub/diagnostics-settings", "LUX Information", {"diagnostics-open-lux", "lux-information"}, {}, "lux-information-page", {}},
    {"os/hub/counselor", "story", {"temple-team-counselor-story"}, {}, "temple-team-counselor-story-page", {}},
    {"os/hub/counselor", "notebook", {"temple-team-counselor-notes"}, {}, "temple-team-counselor-notes-page", {}},
    {"os/hub/guide", "notebook", {"temple-team-guide-notes"}, {}, "temple-team-guide-notes-page", {}},
    {"os/hub/healing", "health notes", {"temple-team-redovariv-notes"}, {}, "health-notes-page", {}},
    {"os/hub/healing", "new health note", {"temple-team-redovariv-notes", "health-notes-new"}, {}, "health-note-editor-page", {}},
    {"os/hub/rovoda-maps", "saved maps", {"rovoda-maps-saved"}, {}, "saved-rovoda-maps-page", {}},
    {"os/hub/rovoda-maps", "node editor", {"Mind Map"}, {}, "personal-node-editor", {}},
    // The press scrolls the switches and the diagnostics into view.
    {"system/system-sounds", "essential test", {"os-sound-test-essential"}, {}, "os-sound-status", {}},
    {"os/hub/zirazovi", "hallway", {"native-zirazovi-open-map", "native-zirazovi-enter-hallway-button"},
     "/native-zirazovi/hallway/1", {}, {}},
    {"os/hub/zirazovi", "door", {"native-zirazovi-open-map", "native-zirazovi-enter-hallway-button", "native-zirazovi-open-door-button"},
     "/native-zirazovi/door/S1-W1-H1-D1-R1", {}, {}},
    {"os/hub/zirazovi", "room",
     {"native-zirazovi-open-map", "native-zirazovi-enter-hallway-button", "native-zirazovi-open-door-button",
      "native-zirazovi-enter-room-button"},
     "/native-zirazovi/room/S1-W1-H1-D1-R1", {}, {}},
    {"faith/throne-room", "Rudi Zarurav", {"throne-open-lion-chamber"}, "throne-lion-chamber", {}, {}},
    {"faith/throne-room", "Treasury Games", {"throne-open-treasury"}, "throne-treasury", {}, {}},
    {"faith/throne-room", "Lions Den", {"throne-open-revuv"}, "throne-revuv", {}, {}},
    {"faith/throne-room", "Developer Portal", {"throne-open-developer"}, "throne-developer", {}, {}},
    {"os/hub/zirazovi", "Vozozu Zuruz", {"native-zirazovi-open-helix"}, "/native-zirazovi/triple-helix", {}, {}},
    {"os/hub/zirazovi", "Zur Arava", {"native-zirazovi-open-god-speed"}, "/native-zirazovi/god-speed", {}, {}},
};

bool sameName(const QWidget* w, const QString& name) {
  if (w->objectName() == name || w->accessibleName() == name) return true;
  const auto* button = qobject_cast<const QAbstractButton*>(w);
  return button && button->text() == name;
}

QWidget* topWindow(RealOrvoHome& home) { return home.window(); }

// The last shown widget of that name: what a person sees on top.
template <typename T>
T* shownNamed(QWidget* window, const QString& name) {
  T* found = nullptr;
  for (QWidget* w : shownWidgets(window)) {
    if (auto* t = qobject_cast<T*>(w); t && sameName(w, name) && !shownRect(w, window).isEmpty()) found = t;
  }
  return found;
}

void quiet(QWidget* window) {
  waitUntil([&] {
    for (QAbstractAnimation* a : window->findChildren<QAbstractAnimation*>()) {
      if (a->state() == QAbstractAnimation::Running && a->loopCount() != -1 && a->totalDuration() > 0) return false;
    }
    return true;
  }, 3000);
}

// A shown button of that name; else one below the fold, scrolled to as a person would; else a
// control the page draws itself that takes a click by that name.
QWidget* pressTarget(QWidget* window, const QString& name) {
  if (QAbstractButton* button = shownNamed<QAbstractButton>(window, name)) return button;
  QWidget* found = nullptr;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisible()) continue;
    if (qobject_cast<QAbstractButton*>(w) ? sameName(w, name) : w->objectName() == name && (w->focusPolicy() & Qt::ClickFocus)) found = w;
  }
  for (QWidget* w = found ? found->parentWidget() : nullptr; w; w = w->parentWidget()) {
    if (auto* scroll = qobject_cast<QScrollArea*>(w)) scroll->ensureWidgetVisible(found);
  }
  return found && !shownRect(found, window).isEmpty() ? found : nullptr;
}

// Presses the button as a person would: scrolled into view, clicked where it shows.
// "hover-bottom:<name>" instead moves the pointer, no button down, near the bottom edge of the
// named widget, as a person does to call up a bar that hides there.
bool press(QWidget* window, const QString& name) {
  if (name.startsWith(QLatin1String("hover-bottom:"))) {
    quiet(window);
    QWidget* area = nullptr;
    if (!waitUntil([&] { return (area = shownNamed<QWidget>(window, name.section(QLatin1Char(':'), 1))) != nullptr; }, 5000)) {
      std::cout << "census: nothing shown named '" << name.section(QLatin1Char(':'), 1).toStdString() << "' to hover" << std::endl;
      return false;
    }
    const QRect shown = shownRect(area, window);
    const QPoint edge(shown.center().x(), shown.bottom() - 8);
    QTest::mouseMove(window->windowHandle(), window->mapTo(window->window(), edge));
    return true;
  }
  QWidget* button = nullptr;
  if (!waitUntil([&] {
        quiet(window);
        button = pressTarget(window, name);
        return button && button->isEnabled() && pressable(window, button);
      }, 5000)) {
    std::cout << "census: no shown, enabled button '" << name.toStdString() << "' to press" << std::endl;
    return false;
  }
  for (QWidget* w = button->parentWidget(); w; w = w->parentWidget()) {
    if (auto* scroll = qobject_cast<QScrollArea*>(w)) scroll->ensureWidgetVisible(button);
  }
  quiet(window);
  const QRect shown = shownRect(button, window);
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, window->mapTo(window->window(), shown.center()));
  return true;
}

bool reached(QWidget* window, const Row& row) {
  if (!row.route.isEmpty()) {
    for (OrvoRoute* r : window->findChildren<OrvoRoute*>()) {
      if (r->name() == row.route && r->widget() && r->widget()->isVisible() && !shownRect(r->widget(), window).isEmpty()) return true;
    }
    return false;
  }
  for (QWidget* w : shownWidgets(window)) {
    if (!row.widget.isEmpty() && w->objectName() != row.widget) continue;
    if (shownRect(w, window).isEmpty()) continue;
    if (row.text.isEmpty()) return true;
    const auto* label = qobject_cast<const QLabel*>(w);
    const auto* button = qobject_cast<const QAbstractButton*>(w);
    if ((label && label->text().contains(row.text)) || (button && button->text().contains(row.text))) return true;
  }
  return false;
}

}  // namespace

bool pressButton(QWidget* window, const QString& name) { return press(window, name); }

QWidget* topModal(QWidget* window) {
  QSet<QWidget*> containers;
  for (OrvoRoute* r : window->findChildren<OrvoRoute*>()) {
    if (r->kind() == OrvoRouteKind::page || r->kind() == OrvoRouteKind::popup || !r->widget()) continue;
    if (QWidget* container = r->widget()->parentWidget(); container && container->isVisible()) containers.insert(container);
  }
  QWidget* top = nullptr;
  for (QWidget* w : shownWidgets(window)) {
    if (containers.contains(w)) top = w;
  }
  return top;
}

QList<QWidget*> readable(QWidget* window, const QList<QWidget*>& shown) {
  QWidget* modal = topModal(window);
  const qsizetype from = modal ? shown.indexOf(modal) : -1;
  return from < 0 ? shown : shown.mid(from);
}

bool pressable(QWidget* window, QWidget* widget) {
  const QRect shown = shownRect(widget, window);
  if (shown.isEmpty()) return false;
  QWidget* at = window->childAt(shown.center());
  return at && (at == widget || widget->isAncestorOf(at));
}

void closeModals(QWidget* window) {
  for (int i = 0; i < 8; ++i) {
    QWidget* modal = topModal(window);
    if (!modal) return;
    QWidget* target = QApplication::focusWidget();
    if (!target || !modal->isAncestorOf(target)) target = modal;
    QTest::keyClick(target, Qt::Key_Escape);
    if (waitUntil([&] { return topModal(window) != modal; }, 1000)) continue;
    // One that Escape cannot close is taken down all the same: the next page starts clean.
    for (OrvoRoute* r : window->findChildren<OrvoRoute*>()) {
      if (r->widget() && r->widget()->parentWidget() == modal) orvoCloseModal(r->widget());
    }
    waitUntil([&] { return topModal(window) != modal; }, 1000);
  }
}

QList<Page> statePages(const QList<Page>& pages) {
  QList<Page> rows;
  for (const Row& row : kRows) {
    Opener base;
    for (const Page& p : pages) {
      // The home opens nothing: its states start where every page starts.
      if (p.name == row.page) base = p.open ? p.open : [](RealOrvoHomeOpeners&, RealOrvoHome&) { return true; };
    }
    if (!base) {
      // A row whose page left the main table opens nothing, and says so.
      rows.append({row.page + " [" + row.state + "]", [](RealOrvoHomeOpeners&, RealOrvoHome&) { return false; }});
      continue;
    }
    rows.append({row.page + " [" + row.state + "]", [base, row](RealOrvoHomeOpeners& o, RealOrvoHome& home) {
                   if (!base(o, home)) return false;
                   QWidget* window = topWindow(home);
                   for (const QString& name : row.presses) {
                     if (!press(window, name)) return false;
                   }
                   if (!waitUntil([&] { return reached(window, row); }, 10000)) {
                     std::cout << "census: " << row.page.toStdString() << " did not reach " << row.state.toStdString() << std::endl;
                     for (QWidget* w : shownWidgets(window)) {
                       const auto* label = qobject_cast<const QLabel*>(w);
                       const auto* button = qobject_cast<const QAbstractButton*>(w);
                       if (row.widget.isEmpty() || w->objectName() != row.widget) continue;
                       std::cout << "census:   " << row.widget.toStdString() << " shows '"
                                 << (label ? label->text() : button ? button->text() : QString()).toStdString() << "'" << std::endl;
                     }
                     return false;
                   }
                   quiet(window);
                   return true;
                 }});
  }
  return rows;
}

}  // namespace census

// With a dialog open, the page beneath is dimmed on purpose: its texts are not read and its
// buttons cannot be pressed; once the dialog is closed they are again.
TEST(CensusChecks, WithADialogOpenOnlyItIsReadAndPressed) {
  using namespace census;
  OrvoMessenger window;
  auto* navigator = new OrvoNavigator;
  window.setChild(navigator);
  window.resize(480, 360);
  auto* page = new QWidget;
  auto* back = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Back"), page);
  back->setGeometry(10, 10, 90, 40);
  auto* words = new QLabel(QStringLiteral("Page words"), page);
  words->setGeometry(10, 300, 200, 30);
  navigator->push(new OrvoRoute(page, QStringLiteral("page")));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const auto read = [&] {
    QStringList texts;
    for (const ShownText& t : shownTexts(&window, readable(&window, shownWidgets(&window)))) texts << t.text;
    return texts;
  };
  ASSERT_TRUE(waitUntil([&] { return read().contains(QStringLiteral("Page words")) && pressable(&window, back); }));
  orvoShowDialog(page, new OrvoDialogBox(QStringLiteral("About"), QStringLiteral("Dialog words"), {{QStringLiteral("Close")}}),
                 {.name = QStringLiteral("about")});
  ASSERT_TRUE(waitUntil([&] { return topModal(&window) != nullptr; }));
  EXPECT_TRUE(read().contains(QStringLiteral("Dialog words")));
  EXPECT_FALSE(read().contains(QStringLiteral("Page words")));
  EXPECT_FALSE(pressable(&window, back));
  closeModals(&window);
  EXPECT_EQ(topModal(&window), nullptr);
  EXPECT_TRUE(waitUntil([&] { return read().contains(QStringLiteral("Page words")) && pressable(&window, back); }));
}
