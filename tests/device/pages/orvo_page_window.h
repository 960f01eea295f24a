// One shown window around the page under test, with clicks delivered to the window.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QWidget>
#include <gtest/gtest.h>
#include <memory>

#include "tests/support/orvo_ui_wait.h"

namespace orvo::test {

// Owns the top-level widget that holds the page under test. The layout makes the page a child of
// that widget, so close() destroys both, and pointers from named() die with them.
class PageWindow {
 public:
  ~PageWindow() { close(); }
  void show(QWidget* content, QSize size = {420, 820}) {
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    window_->resize(size);
    window_->show();
    // A failed ASSERT leaves just this function; the calling test runs on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  void close() {
    window_.reset();
    // Widgets released with deleteLater() are still queued here, so they are destroyed now rather
    // than at some later event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(waitClickable(widget)) << widget->objectName().toStdString();
    // The click goes to the native window at the widget's mapped centre, so a widget lying on top
    // would receive it, as with a real pointer.
    QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window_.get(), widget->rect().center()));
    QCoreApplication::processEvents();
  }
  template <typename T = QWidget>
  T* named(const QString& name) const {
    // Gives null when no window is open, or when no child has both this name and this type.
    return window_ ? window_->findChild<T*>(name) : nullptr;
  }
  QWidget* window() const { return window_.get(); }

 private:
  std::unique_ptr<QWidget> window_;
};

}  // namespace orvo::test
