// The engine that runs the app inside a host window: project, engine, view and view controller.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "engine/binary_messenger.h"

class QEvent;
class QLibrary;

namespace orvo::engine {

// Lets the app keep the window's first frame back until what it must show has arrived. While a
// hold is open the first frame's next-frame callback waits (the event loop runs on); it fires once
// every hold is released or its limit has passed. Frames after the first cannot be held.
class FirstFrameGate {
 public:
  virtual ~FirstFrameGate() = default;
  // A hold that ends by release(id) or after limitMs; 0 (no hold) once the first frame is out.
  virtual int holdFirstFrame(int limitMs) = 0;
  virtual void releaseFirstFrame(int id) = 0;
};

// What the app's entry point is given.
struct AppLaunch {
  QStringList arguments;
  MessengerEnd* messenger = nullptr;  // the app's end
  QString assetFolder;
  FirstFrameGate* firstFrame = nullptr;  // the engine's; lives as long as the app
};

// The app's entry point builds and returns its root widget; the engine owns the widget afterwards.
using AppEntryPoint = QWidget* (*)(const AppLaunch& launch);

// The default entry point's symbol in the app library.
inline constexpr const char kDefaultEntryPointSymbol[] = "orvo_app_main";

struct EngineProject {
  QString projectFolder;  // relative paths are taken from the program's folder
  QString aotLibrary;
  QString icuDataFile;
  QString assetFolder;
  QString entryPoint;  // empty: the default entry point
  QStringList entryPointArguments;
  // Set when the app is linked into the same program (tests); the library is then not loaded.
  AppEntryPoint inProcessEntryPoint = nullptr;

  // The project of a host program: folder "data" with "app.so", "icudtl.dat" and "assets".
  static EngineProject fromFolder(const QString& folder);
  QString resolve(const QString& path) const;
};

// What a plug-in gets when it registers.
class PluginRegistrar {
 public:
  PluginRegistrar(QString name, MessengerEnd& messenger, QWidget* view)
      : name_(std::move(name)), messenger_(messenger), view_(view) {}
  const QString& name() const { return name_; }
  MessengerEnd& messenger() { return messenger_; }
  QWidget* view() const { return view_; }

 private:
  QString name_;
  MessengerEnd& messenger_;
  QPointer<QWidget> view_;
};

class Engine : public QObject, public FirstFrameGate {
  Q_OBJECT
 public:
  ~Engine() override;

  // Loads the app from the project; null when its library or entry point cannot be had.
  static std::unique_ptr<Engine> create(const EngineProject& project);

  const EngineProject& project() const { return project_; }
  // The host's end of the messenger.
  MessengerEnd& hostMessenger() { return messenger_->hostEnd(); }
  PluginRegistrar& pluginRegistrar(const QString& name);
  QStringList registeredPlugins() const { return pluginOrder_; }

  // One-shot: called once, after the next frame of the view is produced (for the first frame, once
  // no hold keeps it back).
  void setNextFrameCallback(std::function<void()> callback);
  int holdFirstFrame(int limitMs) override;
  void releaseFirstFrame(int id) override;
  void reloadSystemFonts();
  // Flushes the process's output streams, e.g. after they were pointed somewhere else; needs no engine.
  static void resyncOutputStreams();
  bool isRunning() const { return running_; }

  // Runs the app's entry point once; returns its root widget (or null when it returned none).
  QWidget* runApp(QWidget* view);
  void shutDown();

 private:
  friend class EngineView;
  explicit Engine(const EngineProject& project);
  void frameProduced();
  void deliverNextFrame();

  EngineProject project_;
  std::unique_ptr<QLibrary> library_;
  AppEntryPoint entry_ = nullptr;
  std::unique_ptr<BinaryMessenger> messenger_;
  QHash<QString, std::shared_ptr<PluginRegistrar>> registrars_;
  QStringList pluginOrder_;
  std::function<void()> nextFrame_;
  QSet<int> firstFrameHolds_;
  int lastHold_ = 0;
  bool firstFrameHeld_ = false;  // a frame was produced while a hold was open
  bool firstFrameOut_ = false;
  QPointer<QWidget> view_;
  bool running_ = false;
};

// The view: a widget that holds the app's root widget and tells the engine when it painted a frame.
class EngineView : public QWidget {
  Q_OBJECT
 public:
  EngineView(Engine* engine, QWidget* parent = nullptr);
  void setRoot(QWidget* root);
  QWidget* root() const { return root_; }

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QPointer<Engine> engine_;
  QPointer<QWidget> root_;
};

class EngineViewController {
 public:
  // Creates the engine from the project and a view of the given client size running the app.
  EngineViewController(int width, int height, const EngineProject& project);
  ~EngineViewController();
  EngineViewController(const EngineViewController&) = delete;
  EngineViewController& operator=(const EngineViewController&) = delete;

  Engine* engine() const { return engine_.get(); }
  EngineView* view() const { return view_; }
  // The widget a host parents into its window.
  QWidget* nativeWindow() const { return view_; }
  // Produces a frame now: painted on screen when visible, otherwise rendered off screen.
  void forceRedraw();
  // Offers a top-level window event; a result means the controller consumed it.
  std::optional<long> handleTopLevelWindowEvent(QEvent* event);

 private:
  std::unique_ptr<Engine> engine_;
  QPointer<EngineView> view_;
};

// The DPI of the monitor nearest a point in logical units (96 when no screen is known).
int dpiForMonitorNear(const QPoint& point);

}  // namespace orvo::engine
