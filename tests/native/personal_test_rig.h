// A window holding one personal program on a page stack, with taps and typing delivered at the
// window, and readers for the frame's blocks by their keys.
#pragma once

#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>

#include "app/native/native_program_frame.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "tests/native/kit/native_test_rig.h"

namespace orvo::test {

struct PersonalRig {
  NativeRig rig;
  int backs = 0;
  int homes = 0;
  QWidget* page = nullptr;

  OrvoNativePageCallbacks callbacks() {
    return {[this] { ++backs; }, [this] { ++homes; }};
  }

  void open(QWidget* built, int width = 480, bool branded = false, int height = 1400) {
    page = built;
    rig.open(page, width, branded, height);
  }

  template <typename T = QWidget>
  T* find(const QString& name) const {
    if (!rig.window) return nullptr;
    for (T* found : rig.window->findChildren<T*>(name)) {
      if (found->isVisibleTo(rig.window.get())) return found;
    }
    return rig.window->findChild<T*>(name);
  }

  // Scrolls the widget into its list and waits until a click at its middle reaches it.
  bool reach(QWidget* target) {
    if (!target) return false;
    for (QWidget* w = target->parentWidget(); w; w = w->parentWidget()) {
      if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
        scroll->ensureWidgetVisible(target, 0, 0);
        break;
      }
    }
    return waitClickable(target);
  }

  void tapWidget(QWidget* target) {
    ASSERT_TRUE(reach(target));
    rig.pastCooldowns();
    QWidget* window = rig.window.get();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, target->mapTo(window, target->rect().center()));
    QCoreApplication::processEvents();
  }

  // Taps the named control; a personal button is tapped on its button.
  void tap(const QString& name) {
    QWidget* target = find(name);
    ASSERT_TRUE(target) << name.toStdString();
    if (auto* button = target->findChild<OrvoButton*>(name + "-button")) target = button;
    tapWidget(target);
  }

  QWidget* editor(const QString& key) const { return find(key + "-edit"); }

  // Puts the focus in the field (by a tap) and types.
  void type(const QString& key, const QString& text) {
    QWidget* edit = editor(key);
    ASSERT_TRUE(edit) << key.toStdString();
    tapWidget(edit);
    ASSERT_TRUE(waitUntil([&] { return edit->hasFocus(); })) << key.toStdString();
    // Line breaks and tabs as their keys (a multi-line field takes both as text).
    QString run;
    const auto flush = [&] {
      if (!run.isEmpty()) QTest::keyClicks(edit, run);
      run.clear();
    };
    for (const QChar c : text) {
      if (c == QLatin1Char('\n') || c == QLatin1Char('\t')) {
        flush();
        QTest::keyClick(edit, c == QLatin1Char('\n') ? Qt::Key_Return : Qt::Key_Tab);
      } else {
        run.append(c);
      }
    }
    flush();
  }

  void clear(const QString& key) {
    QWidget* edit = editor(key);
    if (auto* line = qobject_cast<QLineEdit*>(edit)) line->clear();
    if (auto* area = qobject_cast<QPlainTextEdit*>(edit)) area->clear();
  }

  void pressEnter(const QString& key) {
    QWidget* edit = editor(key);
    ASSERT_TRUE(edit);
    tapWidget(edit);
    ASSERT_TRUE(waitUntil([&] { return edit->hasFocus(); }));
    QTest::keyClick(edit, Qt::Key_Return);
    QCoreApplication::processEvents();
  }

  QString fieldText(const QString& key) const {
    QWidget* edit = editor(key);
    if (auto* line = qobject_cast<QLineEdit*>(edit)) return line->text();
    if (auto* area = qobject_cast<QPlainTextEdit*>(edit)) return area->toPlainText();
    return QStringLiteral("(no field %1)").arg(key);
  }

  // The status notice's sentence, or "" while it is hidden.
  QString status(const QString& key) const {
    auto* notice = find<StatusNotice>(key);
    return notice && notice->isVisibleTo(rig.window.get()) ? notice->message() : QString();
  }

  bool shown(const QString& name) const {
    QWidget* widget = find(name);
    return widget && widget->isVisibleTo(rig.window.get());
  }

  bool enabled(const QString& name) const {
    QWidget* target = find(name);
    if (!target) return false;
    if (auto* button = target->findChild<OrvoButton*>(name + "-button")) return button->isEnabled();
    return target->isEnabled();
  }

  QString buttonText(const QString& name) const {
    auto* button = find<QWidget>(name) ? find<QWidget>(name)->findChild<OrvoButton*>(name + "-button") : nullptr;
    return button ? button->text() : QString();
  }

  NativeProgramFrame* frame() const { return page ? page->findChild<NativeProgramFrame*>() : nullptr; }
  QString title() const { return frame() ? frame()->title() : QString(); }

  // Every visible section title under the page, in order.
  QStringList sectionTitles() const {
    QStringList titles;
    for (Section* section : page->findChildren<Section*>()) {
      if (section->isVisibleTo(rig.window.get())) titles.append(section->titleText()->text());
    }
    return titles;
  }

  // The system back request on the page stack.
  void systemBack() {
    rig.navigator->maybePop();
    QCoreApplication::processEvents();
  }
};

}  // namespace orvo::test
