// Vedodivo: an on-screen keyboard that edits a workspace of its own (five tap layouts and a swipe
// pad), never another program's field. No host operation answers it: sending and decoding a
// swipe end in sentences that say so, and the text stays in the workspace.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

#include "app/native/kit/orvo_native_kit.h"
#include "app/ports/orvo_native_input_adapters.h"

class QGridLayout;
class QStackedWidget;
class OrvoChip;
class OrvoPhoneScaffold;
class OrvoSegmentedButton;
class OrvoTextArea;

enum class OrvoNativeVedodivoLayout { alpha, numbers, symbols, emoji, piano };
enum class OrvoNativeVedodivoMode { tap, swipe };

const QList<OrvoNativeVedodivoLayout>& orvoNativeVedodivoLayouts();
QString orvoNativeVedodivoLayoutId(OrvoNativeVedodivoLayout layout);     // "alpha"
QString orvoNativeVedodivoLayoutLabel(OrvoNativeVedodivoLayout layout);  // "ABC"
// The keys' labels in grid order.
const QStringList& orvoNativeVedodivoKeys(OrvoNativeVedodivoLayout layout);

// The pad that collects a swipe's points from the pointer (mouse or touch, through the window).
class OrvoVedodivoSwipePad : public NativeKitWidget {
  Q_OBJECT
 public:
  explicit OrvoVedodivoSwipePad(QWidget* parent = nullptr);
  const QList<QPointF>& path() const { return path_; }

 Q_SIGNALS:
  void finished(int points);

 protected:
  void restyle() override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QList<QPointF> path_;
  bool dragging_ = false;
};

class OrvoNativeVedodivo : public QWidget {
  Q_OBJECT
 public:
  OrvoNativeVedodivo(std::function<void()> onBack, std::function<void()> onHome,
                     OrvoNativeBoostMissionInputAdapters adapters, QWidget* parent = nullptr);

  QString text() const;
  OrvoTextArea* display() const { return display_; }
  OrvoNativeVedodivoLayout layoutChoice() const { return layout_; }
  OrvoNativeVedodivoMode mode() const { return mode_; }
  const std::optional<QString>& status() const { return status_; }
  OrvoPhoneScaffold* scaffold() const { return scaffold_; }

  void chooseLayout(OrvoNativeVedodivoLayout layout);
  void chooseMode(OrvoNativeVedodivoMode mode);
  void type(const QString& keyText);
  void backspace();
  void clear();
  void commitInput();

 Q_SIGNALS:
  void stateChanged();

 private:
  void finishSwipe(int points);
  void setText(const QString& text);
  void refresh();

  OrvoNativeBoostMissionInputAdapters adapters_;  // kept for the page's lifetime; none are used
  OrvoNativeVedodivoLayout layout_ = OrvoNativeVedodivoLayout::alpha;
  OrvoNativeVedodivoMode mode_ = OrvoNativeVedodivoMode::tap;
  std::optional<QString> status_;

  OrvoPhoneScaffold* scaffold_ = nullptr;
  OrvoTextArea* display_ = nullptr;
  QList<OrvoChip*> chips_;
  OrvoSegmentedButton* modes_ = nullptr;
  QStackedWidget* keys_ = nullptr;
  OrvoVedodivoSwipePad* pad_ = nullptr;
  NativeOutput* statusBox_ = nullptr;
};
