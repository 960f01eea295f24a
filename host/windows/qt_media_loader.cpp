// The host's Qt Multimedia backend, loaded from its own module when the media system starts (on the
// worker that prepares it) and not with the program: Qt Multimedia and its audio stack cost start-up
// time a window that never plays a video should not pay.
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QLibrary>
#include <mutex>

#include "app/common/orvo_program_layout.h"
#include "host/windows/media_player_backend.h"

namespace orvo::host {
namespace {

using CreateBackend = MediaBackend* (*)();

class LoadedMediaBackend : public MediaBackend {
 public:
  explicit LoadedMediaBackend(QString modulePath) : modulePath_(std::move(modulePath)) {}

  void prepare() override {
    if (MediaBackend* backend = loaded()) backend->prepare();
  }
  bool startUp() override {
    MediaBackend* backend = loaded();
    return backend && backend->startUp();
  }
  void shutDown() override {
    if (MediaBackend* backend = loaded()) backend->shutDown();
  }
  std::unique_ptr<VideoWindow> createVideoWindow(QWidget* viewWindow) override {
    MediaBackend* backend = loaded();
    return backend ? backend->createVideoWindow(viewWindow) : nullptr;
  }
  std::unique_ptr<MediaPlayer> createPlayer(VideoWindow& window, std::shared_ptr<PlayerCallback> callback) override {
    MediaBackend* backend = loaded();
    return backend ? backend->createPlayer(window, std::move(callback)) : nullptr;
  }

 private:
  // The module's backend, loaded once from whichever thread asks first; null when the module is
  // missing or not ours, and the media system then counts as unavailable.
  MediaBackend* loaded() {
    std::call_once(once_, [this] {
      // The module stays loaded for the life of the process: Qt's media plug-ins are not unloaded.
      QLibrary library(modulePath_);
      if (!library.load()) return;
      auto create = reinterpret_cast<CreateBackend>(library.resolve("orvoCreateQtMediaBackend"));
      if (create) backend_.reset(create());
    });
    return backend_.get();
  }

  const QString modulePath_;
  std::once_flag once_;
  std::unique_ptr<MediaBackend> backend_;
};

}  // namespace

std::shared_ptr<MediaBackend> makeQtMediaBackend(const QString& modulePath) {
  QString path = modulePath;
  if (path.isEmpty()) {
    path = OrvoProgramLayout::forProgramFolder(QCoreApplication::applicationDirPath()).absoluteLibraryFolder() +
           QStringLiteral("/orvodesk-media.so");
  }
  return std::make_shared<LoadedMediaBackend>(path);
}

}  // namespace orvo::host
