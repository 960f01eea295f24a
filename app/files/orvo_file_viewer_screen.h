// The light file viewer: text and PDF text in a reader, images in a pannable and zoomable view, a
// Play button for media and a panel for everything else. Nothing here changes a file.
//
// Other programs open it by pushing it as a page:
//
//   navigator->push(new OrvoRoute(new OrvoFileViewerScreen(path, {}, auth, openers)));
#pragma once

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/ports/orvo_file_pages.h"

class OrvoAuthController;
class OrvoButton;
class OrvoTextView;
class QVBoxLayout;

// What the file pages hand media files to (filled by the shell's wiring from the media programs).
using OrvoFileOpeners = OrvoFileMediaHooks;

enum class OrvoFileKind { text, pdf, image, media, unsupported };
// By the text after the last "." of the path, lower-cased; media by the media programs' test.
OrvoFileKind orvoFileKind(const QString& path, const OrvoFileOpeners& openers);
// The unsupported panel's first line: "ZIP file", or "File without an extension".
QString orvoFileKindLine(const QString& path);

// A text loader for the reader. Give plain functions or lambdas that call a coroutine function;
// a lambda that is itself a coroutine must not use its captures after its first co_await.
using OrvoTextLoader = std::function<QCoro::Task<QString>(QString path)>;

struct OrvoFileLoaders {
  OrvoTextLoader loadText;     // empty: loadOrvoTextFile
  OrvoTextLoader loadPdfText;  // empty: loadOrvoPdfTextFile
};

class OrvoFileViewerScreen : public QWidget {
  Q_OBJECT
 public:
  enum class ReaderState { loading, failed, empty, text };

  OrvoFileViewerScreen(QString path, OrvoFileLoaders loaders, OrvoAuthController* authController,
                       OrvoFileOpeners openers, QWidget* parent = nullptr);
  ~OrvoFileViewerScreen() override;

  const QString& path() const { return path_; }
  OrvoFileKind kind() const { return kind_; }
  ReaderState readerState() const { return readerState_; }
  // The reader's text view once the text is shown.
  OrvoTextView* textView() const { return textView_; }
  OrvoButton* playButton() const { return play_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  static QCoro::Task<void> readText(QPointer<OrvoFileViewerScreen> self, OrvoTextLoader load, QString path);
  static QCoro::Task<void> readImage(QPointer<OrvoFileViewerScreen> self, QString path);
  void showReader(ReaderState state, const QString& text = {});
  void showImage(const std::optional<QImage>& image);
  void setBody(QWidget* body);

  QString path_;
  OrvoFileKind kind_;
  QPointer<OrvoAuthController> auth_;
  OrvoFileOpeners openers_;
  QVBoxLayout* area_ = nullptr;
  QWidget* body_ = nullptr;
  OrvoTextView* textView_ = nullptr;
  OrvoButton* play_ = nullptr;
  ReaderState readerState_ = ReaderState::loading;
};

// The image area: the picture scaled to fit, zoomed with the wheel or a pinch (0.5 to 5 times)
// and panned by dragging.
class OrvoImageView : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoImageView(QImage image, QWidget* parent = nullptr);
  const QImage& image() const { return image_; }
  double zoom() const { return zoom_; }
  void setZoom(double zoom, QPointF anchor = QPointF(-1, -1));

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QRectF imageRect() const;
  QImage image_;
  double zoom_ = 1;
  QPointF pan_;
  QPointF dragFrom_;
};
