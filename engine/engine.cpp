/*
 * Runs an app's entry point inside a Qt widget. The controller creates an Engine, which takes its
 * entry from the process itself or from a loaded library, then a view, and places the widget
 * returned by runApp() in that view. The app talks through one end of the messenger and the plugin
 * registrars through the other. Each paint of the view reports a frame to the engine, which then
 * fires a one-shot callback, unless holds on the first frame delay it.
 */
#include "engine/engine.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QEvent>
#include <QtCore/QLibrary>
#include <QtCore/QTimer>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <algorithm>
#include <cstdio>

namespace orvo::engine {

EngineProject EngineProject::fromFolder(const QString& folder) {
  EngineProject project;
  project.projectFolder = folder;
  project.aotLibrary = folder + QStringLiteral("/app.so");
  project.icuDataFile = folder + QStringLiteral("/icudtl.dat");
  project.assetFolder = folder + QStringLiteral("/assets");
  return project;
}

// Relative paths count from the executable's folder, not the working directory; an empty path
// stays empty.
QString EngineProject::resolve(const QString& path) const {
  if (path.isEmpty() || QDir::isAbsolutePath(path)) return path;
  return QDir(QCoreApplication::applicationDirPath()).filePath(path);
}

Engine::Engine(const EngineProject& project)
    : project_(project), messenger_(std::make_unique<BinaryMessenger>()) {}

Engine::~Engine() { shutDown(); }

std::unique_ptr<Engine> Engine::create(const EngineProject& project) {
  std::unique_ptr<Engine> engine(new Engine(project));
  // An in-process entry point takes precedence, and no library is loaded then.
  if (project.inProcessEntryPoint) {
    engine->entry_ = project.inProcessEntryPoint;
    return engine;
  }
  auto library = std::make_unique<QLibrary>(project.resolve(project.aotLibrary));
  if (!library->load()) {
    std::fprintf(stderr, "orvodesk: the app library could not be loaded\n");
    return nullptr;
  }
  QByteArray symbol = project.entryPoint.isEmpty() ? QByteArray(kDefaultEntryPointSymbol) : project.entryPoint.toUtf8();
  auto entry = reinterpret_cast<AppEntryPoint>(library->resolve(symbol.constData()));
  if (!entry) {
    std::fprintf(stderr, "orvodesk: the app library has no entry point\n");
    return nullptr;
  }
  engine->library_ = std::move(library);
  engine->entry_ = entry;
  return engine;
}

// The first request for a name creates its registrar and records the order; later ones return the
// same object. It is given view_ as it stands at that moment, and runApp() is what sets view_.
PluginRegistrar& Engine::pluginRegistrar(const QString& name) {
  auto it = registrars_.find(name);
  if (it == registrars_.end()) {
    it = registrars_.insert(name, std::make_shared<PluginRegistrar>(name, messenger_->hostEnd(), view_));
    pluginOrder_.append(name);
  }
  return *it.value();
}

void Engine::setNextFrameCallback(std::function<void()> callback) { nextFrame_ = std::move(callback); }

// Without a callback a paint counts for nothing, so it does not use up the first frame either.
// While held, any number of paints set the same flag.
void Engine::frameProduced() {
  if (!nextFrame_) return;
  if (!firstFrameOut_ && !firstFrameHolds_.isEmpty()) {
    firstFrameHeld_ = true;
    return;
  }
  deliverNextFrame();
}

// Returns 0 when the first frame is already out and there is nothing to hold. The timer ends a
// hold that nobody releases; a negative limit acts as 0.
int Engine::holdFirstFrame(int limitMs) {
  if (firstFrameOut_) return 0;
  const int id = ++lastHold_;
  firstFrameHolds_.insert(id);
  QTimer::singleShot(std::max(0, limitMs), this, [this, id] { releaseFirstFrame(id); });
  return id;
}

void Engine::releaseFirstFrame(int id) {
  // Only the last hold to go lets a waiting frame out. With holds 1 and 2 and a frame waiting,
  // releasing 1 does nothing and releasing 2 delivers; when their timers fire later, the ids are
  // gone and nothing happens.
  if (!firstFrameHolds_.remove(id) || !firstFrameHolds_.isEmpty() || !firstFrameHeld_) return;
  firstFrameHeld_ = false;
  if (nextFrame_) deliverNextFrame();
}

void Engine::deliverNextFrame() {
  firstFrameOut_ = true;
  // Fire after the paint that produced the frame has finished and been flushed.
  auto callback = std::move(nextFrame_);
  // A moved-from std::function has an unspecified state, so it is emptied explicitly;
  // frameProduced() relies on that test.
  nextFrame_ = nullptr;
  QTimer::singleShot(0, this, [callback = std::move(callback)] { callback(); });
}

void Engine::reloadSystemFonts() {
  // Qt reads the system fonts lazily; a font change only needs the widgets to lay out again.
  if (view_) {
    QEvent change(QEvent::FontChange);
    QCoreApplication::sendEvent(view_, &change);
    view_->update();
  }
}

void Engine::resyncOutputStreams() {
  std::fflush(stdout);
  std::fflush(stderr);
}

QWidget* Engine::runApp(QWidget* view) {
  view_ = view;
  // A second call still replaces view_ but does not start the app again.
  if (running_ || !entry_) return nullptr;
  running_ = true;
  AppLaunch launch;
  launch.arguments = project_.entryPointArguments;
  launch.messenger = &messenger_->appEnd();
  launch.assetFolder = project_.resolve(project_.assetFolder);
  // Gives the app access to the first-frame holds.
  launch.firstFrame = this;
  return entry_(launch);
}

void Engine::shutDown() {
  // Makes repeated calls harmless: the controller's destructor calls this, and the engine's own
  // destructor calls it again.
  if (!running_) return;
  running_ = false;
  nextFrame_ = nullptr;
}

EngineView::EngineView(Engine* engine, QWidget* parent) : QWidget(parent), engine_(engine) {
  // Qt does not erase the background of such a widget, so paintEvent() must fill the whole
  // rectangle.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
}

void EngineView::setRoot(QWidget* root) {
  root_ = root;
  if (!root) return;
  root->setParent(this);
  root->setGeometry(rect());
  // Reparenting hides a widget, so it has to be shown again.
  root->show();
  setFocusProxy(root);
}

bool EngineView::event(QEvent* event) {
  bool handled = QWidget::event(event);
  // Checked after the base class has handled the event, so paintEvent() has already run when the
  // frame is reported.
  if (event->type() == QEvent::Paint && engine_) engine_->frameProduced();
  return handled;
}

void EngineView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (root_) root_->setGeometry(rect());
}

void EngineView::paintEvent(QPaintEvent*) {
  // The view's own background shows only where the app draws nothing.
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgba(0xFF070B18));
}

EngineViewController::EngineViewController(int width, int height, const EngineProject& project) {
  engine_ = Engine::create(project);
  // view_ stays null after a failed creation, which forceRedraw() checks for.
  if (!engine_) return;
  view_ = new EngineView(engine_.get());
  view_->resize(width, height);
  view_->setRoot(engine_->runApp(view_));
}

EngineViewController::~EngineViewController() {
  // The order matters: the app is stopped, then the view goes with its child widgets while the
  // engine its event() calls still exists, and the engine goes last.
  if (engine_) engine_->shutDown();
  delete view_.data();
  engine_.reset();
}

void EngineViewController::forceRedraw() {
  if (!view_) return;
  if (view_->isVisible()) {
    view_->repaint();
    return;
  }
  // Not on screen yet: the view renders a frame of its own off screen, so the next-frame callback
  // can show the window. The app's widgets paint once, on screen: painting them here as well cost
  // the start a whole frame that nobody sees.
  QImage frame(QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
  // Omitting DrawChildren is what leaves the app's widgets out. The view itself still gets a paint
  // event, and event() reports it as a frame.
  view_->render(&frame, QPoint(), QRegion(0, 0, 1, 1), QWidget::DrawWindowBackground);
}

std::optional<long> EngineViewController::handleTopLevelWindowEvent(QEvent*) { return std::nullopt; }

int dpiForMonitorNear(const QPoint& point) {
  QScreen* screen = QGuiApplication::screenAt(point);
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return 96;
  // Adding 0.5 before the cast rounds to the nearest integer: a ratio of 1.25 gives 120, and 1.5
  // gives 144.
  return static_cast<int>(screen->devicePixelRatio() * 96.0 + 0.5);
}

}  // namespace orvo::engine
