/*
 * Shows one file in a page whose content is chosen from the file's extension. The constructor
 * settles the kind once, builds the frame and fills a single body slot through setBody. Text and
 * PDF text run through readText into showReader, and pictures through readImage into showImage;
 * both start with a loading area and swap it when the read ends. The two reads are static
 * coroutines holding a QPointer to the page, so the page may be closed while they wait.
 * OrvoImageView then keeps its own zoom and pan and derives the drawn rectangle from them.
 */
#include "app/files/orvo_file_viewer_screen.h"

#include <QtCore/QBuffer>
#include <QtGui/QImageReader>
#include <QtGui/QMouseEvent>
#include <QtGui/QNativeGestureEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QBoxLayout>
#include <algorithm>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_log.h"
#include "app/files/system/orvo_file_display.h"
#include "app/files/orvo_file_page.h"
#include "app/files/system/orvo_file_system.h"
#include "app/files/system/orvo_file_work.h"
#include "app/files/system/orvo_pdf_text.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_view.h"
#include "app/toolkit/orvo_theme_scope.h"

namespace {

using namespace orvo::files;

// Image files larger than this are not decoded: the picture alone would not fit the memory a
// viewer should take.
constexpr qint64 kImageFileLimit = 64 * 1024 * 1024;

// Cuts at the last dot of the whole path: "/a/photo.JPG" gives "jpg". With the dot in a folder
// name, "/notes.d/readme" gives "d/readme", which matches none of the lists in orvoFileKind.
QString extensionOf(const QString& path) {
  const qsizetype dot = path.lastIndexOf(u'.');
  return dot < 0 ? QString() : path.mid(dot + 1).toLower();
}

bool oneOf(const QString& value, std::initializer_list<const char*> list) {
  for (const char* item : list) {
    if (value == QLatin1String(item)) return true;
  }
  return false;
}

// The band across the top of the PDF reader, in the look's panel colour.
class HeaderBand : public OrvoText {
 public:
  explicit HeaderBand(const QString& text) : OrvoText(text) {
    setRole(&OrvoTextTheme::labelLarge);
    setContentsMargins(16, 10, 16, 10);
  }

 protected:
  // The band is filled before the base class draws the text, or it would cover the words. The
  // painter is ended first because a widget can have just one active painter at a time.
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    painter.fillRect(rect(), paletteColor(this, PaletteRole::panel, OrvoThemeScope::of(this)->colorScheme.surfaceVariant));
    painter.end();
    OrvoText::paintEvent(event);
  }
};

QCoro::Task<QString> defaultText(QString path) { return loadOrvoTextFile(std::move(path)); }
QCoro::Task<QString> defaultPdfText(QString path) { return loadOrvoPdfTextFile(std::move(path)); }

}  // namespace

// The built-in lists are tried before the media hook, so the hook cannot claim a "png". Without a
// hook, an extension outside the lists ends as unsupported.
OrvoFileKind orvoFileKind(const QString& path, const OrvoFileOpeners& openers) {
  const QString ext = extensionOf(path);
  if (oneOf(ext, {"txt", "md", "json", "csv", "log", "yaml", "yml", "xml", "html", "htm", "css", "dart", "py", "js",
                  "ts", "c", "cc", "cpp", "h", "hpp", "sh", "conf", "ini", "toml"})) {
    return OrvoFileKind::text;
  }
  if (ext == QLatin1String("pdf")) return OrvoFileKind::pdf;
  if (oneOf(ext, {"png", "jpg", "jpeg", "gif", "webp", "bmp"})) return OrvoFileKind::image;
  if (openers.isPlayableMedia && openers.isPlayableMedia(path)) return OrvoFileKind::media;
  return OrvoFileKind::unsupported;
}

// The dot is looked for in the file name, not in the path, so "/a.b/readme" counts as having no
// extension.
QString orvoFileKindLine(const QString& path) {
  if (!orvoFileName(path).contains(u'.')) return QStringLiteral("File without an extension");
  return path.mid(path.lastIndexOf(u'.') + 1).toUpper() + QStringLiteral(" file");
}

// kind_ is worked out from the openers parameter before that parameter is moved into openers_.
// This relies on the order of the member declarations, so kind_ has to stay declared ahead of
// openers_.
OrvoFileViewerScreen::OrvoFileViewerScreen(QString path, OrvoFileLoaders loaders, OrvoAuthController* authController,
                                           OrvoFileOpeners openers, QWidget* parent)
    : QWidget(parent),
      path_(std::move(path)),
      kind_(orvoFileKind(path_, openers)),
      auth_(authController),
      openers_(std::move(openers)) {
  setObjectName(QStringLiteral("files-viewer"));
  auto* body = new QWidget;
  area_ = new QVBoxLayout(body);
  area_->setContentsMargins(0, 0, 0, 0);
  area_->setSpacing(0);
  OrvoText* title = buildFilePage(this, orvoDisplayName(orvoFileName(path_)), body);
  title->setObjectName(QStringLiteral("files-viewer-title"));

  // area_ must exist before this switch, since readText calls showReader, and so setBody, before
  // its first wait.
  switch (kind_) {
    case OrvoFileKind::pdf: {
      auto* band = new HeaderBand(QStringLiteral("PDF READER"));
      band->setObjectName(QStringLiteral("files-viewer-header"));
      // The band goes straight into area_ and not through setBody, so it stays on top while the
      // bodies below it are exchanged.
      area_->addWidget(band);
      readText(QPointer(this), loaders.loadPdfText ? loaders.loadPdfText : OrvoTextLoader(&defaultPdfText), path_);
      break;
    }
    case OrvoFileKind::text:
      readText(QPointer(this), loaders.loadText ? loaders.loadText : OrvoTextLoader(&defaultText), path_);
      break;
    case OrvoFileKind::image:
      // readImage sets no body until it has finished, so the loading area has to be put up here.
      setBody(loadingArea());
      readImage(QPointer(this), path_);
      break;
    case OrvoFileKind::media: {
      auto* holder = new QWidget;
      auto* centre = new QVBoxLayout(holder);
      play_ = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Play"));
      play_->setObjectName(QStringLiteral("files-viewer-play"));
      play_->setIconName(QStringLiteral("play_arrow"));
      const auto open = openers_.openMedia;
      if (open) {
        // The hook is copied into the handler, while auth_ is read at the moment of the press: if
        // the controller has been destroyed by then, the hook receives null.
        orvoConnectPress(play_, [this, open] { open(this, path_, auth_.data()); });
      } else {
        play_->setEnabled(false);
      }
      centre->addWidget(play_, 0, Qt::AlignCenter);
      setBody(holder);
      break;
    }
    case OrvoFileKind::unsupported: {
      auto* panel = new OrvoCard;
      panel->setObjectName(QStringLiteral("files-unsupported-state"));
      panel->setMinimumWidth(320);
      auto* column = new QVBoxLayout(panel);
      auto* kindLine = new OrvoText(orvoDisplayName(orvoFileKindLine(path_)));
      // The page is not placed yet at this point, so the line is just marked; showEvent decides
      // whether it is seen.
      markRefinedOnly(kindLine);
      kindLine->setObjectName(QStringLiteral("files-unsupported-kind"));
      kindLine->setRole(&OrvoTextTheme::titleMedium);
      kindLine->setAlignment(Qt::AlignCenter);
      column->addWidget(kindLine);
      auto* sentence = new OrvoText(QStringLiteral("No lightweight viewer is available for this file."));
      sentence->setWordWrap(true);
      sentence->setAlignment(Qt::AlignCenter);
      column->addWidget(sentence);
      auto* holder = new QWidget;
      auto* centre = new QVBoxLayout(holder);
      centre->addWidget(panel, 0, Qt::AlignCenter);
      setBody(holder);
      break;
    }
  }
}

OrvoFileViewerScreen::~OrvoFileViewerScreen() = default;

void OrvoFileViewerScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  applyRefined(this);
}

// Takes over body and retires the previous one. deleteLater keeps the old widget alive until
// control is back in the event loop, so a pointer into it must be dropped by the caller, as
// showReader does with textView_.
void OrvoFileViewerScreen::setBody(QWidget* body) {
  if (body_) body_->deleteLater();
  body_ = body;
  area_->addWidget(body_, 1);
}

// The parameters are taken by value so that they live in the coroutine's frame across the wait.
// self must be alive on entry, because it is used before the first check.
QCoro::Task<void> OrvoFileViewerScreen::readText(QPointer<OrvoFileViewerScreen> self, OrvoTextLoader load, QString path) {
  self->showReader(ReaderState::loading);
  QString text;
  bool failed = false;
  try {
    text = co_await load(path);
  } catch (const std::exception&) {
    // The loader's own sentence is never shown; the reader has one sentence for every failure.
    orvoLog("Files", QStringLiteral("A file could not be read: ") + orvoFailureTypeName(std::current_exception()));
    failed = true;
  }
  // The page may have been destroyed during the wait; nothing of it may be touched before this
  // test.
  if (!self) co_return;
  if (failed) self->showReader(ReaderState::failed);
  else self->showReader(text.isEmpty() ? ReaderState::empty : ReaderState::text, text);
}

// textView_ is cleared before the body is replaced, so textView() does not hand out a view that is
// due for deletion. It is set again just for the text state; the other states ignore text.
void OrvoFileViewerScreen::showReader(ReaderState state, const QString& text) {
  readerState_ = state;
  textView_ = nullptr;
  switch (state) {
    case ReaderState::loading:
      setBody(loadingArea(QStringLiteral("Reading ") + orvoDisplayName(orvoFileName(path_)) + u'…'));
      break;
    case ReaderState::failed: setBody(centredSentence(QStringLiteral("This file could not be read."))); break;
    case ReaderState::empty: setBody(centredSentence(QStringLiteral("This document is empty."))); break;
    case ReaderState::text: {
      textView_ = new OrvoTextView;
      textView_->setObjectName(QStringLiteral("files-viewer-text"));
      OrvoTextStyle style;
      style.size = 18;
      style.height = 1.5;
      textView_->setStyleOverride(style);
      textView_->setPlainText(text);
      textView_->setStyleOverride(style);  // the line height applies to the blocks now present
      setBody(textView_);
      break;
    }
  }
}

QCoro::Task<void> OrvoFileViewerScreen::readImage(QPointer<OrvoFileViewerScreen> self, QString path) {
  // The work captures the path by value and touches no widget, so it does not depend on the page
  // still being there.
  std::function<std::optional<QImage>()> decode = [path]() -> std::optional<QImage> {
    // Read as bytes first: the regular-file rule keeps a FIFO named like a picture from blocking.
    const OrvoFileRead read = orvoReadNativeFile(orvoNativePath(path), kImageFileLimit);
    if (!read.ok()) return std::nullopt;
    QBuffer buffer;
    // The data must be set while the buffer is closed, since QBuffer refuses new data once open.
    // The buffer is declared before the reader and so outlives it.
    buffer.setData(read.bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the picture, which QImageReader ignores by default. It has
    // to be set before read().
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return image;
  };
  // Stays empty when the work throws, so that case ends in the same sentence as a picture that
  // does not decode.
  std::optional<QImage> image;
  try {
    image = co_await orvoFileWork(std::move(decode));
  } catch (const std::exception&) {
  }
  if (!self) co_return;
  self->showImage(image);
}

void OrvoFileViewerScreen::showImage(const std::optional<QImage>& image) {
  if (!image) {
    setBody(centredSentence(QStringLiteral("This image could not be read."), "files-image-failed"));
    return;
  }
  auto* view = new OrvoImageView(*image);
  view->setObjectName(QStringLiteral("file-image-viewer"));
  setBody(view);
}

OrvoImageView::OrvoImageView(QImage image, QWidget* parent) : QWidget(parent), image_(std::move(image)) {
  setAttribute(Qt::WA_AcceptTouchEvents);
  setCursor(Qt::OpenHandCursor);
}

// Fits the picture to the widget first, then applies zoom and pan. A 400 by 200 picture in a 200
// by 200 widget fits as 200 by 100; at zoom 2 it is 400 by 200 around the centre (100, 100), so it
// starts at (-100, 0). Smaller pictures are enlarged to fit.
QRectF OrvoImageView::imageRect() const {
  if (image_.isNull() || width() <= 0 || height() <= 0) return {};
  const QSizeF fitted = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio) * zoom_;
  const QPointF centre = QPointF(width() / 2.0, height() / 2.0) + pan_;
  return QRectF(centre - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
}

// An anchor with a negative x, as the default has, means the middle of the widget.
void OrvoImageView::setZoom(double zoom, QPointF anchor) {
  const double clamped = std::clamp(zoom, 0.5, 5.0);
  if (anchor.x() < 0) anchor = QPointF(width() / 2.0, height() / 2.0);
  // Keep the point under the anchor where it is.
  const QPointF centre = QPointF(width() / 2.0, height() / 2.0) + pan_;
  // Uses the clamped ratio, so at a zoom limit the picture does not drift. In a widget 200 wide,
  // going from 1 to 2 with the anchor at 150 moves pan from 0 to -50: the point 50 right of the
  // centre is now 100 right of 50, still at 150.
  pan_ += (anchor - centre) * (1 - clamped / zoom_);
  zoom_ = clamped;
  update();
}

void OrvoImageView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(imageRect(), image_);
}

// A common wheel notch is 120 units, so one notch up multiplies the zoom by 1.15 and two by about
// 1.32. Finer wheels give fractions of a step.
void OrvoImageView::wheelEvent(QWheelEvent* event) {
  const double steps = event->angleDelta().y() / 120.0;
  setZoom(zoom_ * std::pow(1.15, steps), event->position());
  event->accept();
}

void OrvoImageView::mousePressEvent(QMouseEvent* event) { dragFrom_ = event->position(); }

// Adds just the distance since the previous event and then moves the reference, so a zoom in the
// middle of a drag does not make the picture jump.
void OrvoImageView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  pan_ += event->position() - dragFrom_;
  dragFrom_ = event->position();
  update();
}

bool OrvoImageView::event(QEvent* event) {
  if (event->type() == QEvent::NativeGesture) {
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    if (gesture->gestureType() == Qt::ZoomNativeGesture) {
      // The gesture's value is the change since the last event: 0.1 makes the picture a tenth
      // larger.
      setZoom(zoom_ * (1 + gesture->value()), gesture->position());
      return true;
    }
  }
  return QWidget::event(event);
}
