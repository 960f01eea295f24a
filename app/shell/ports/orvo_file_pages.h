// The inputs records of the file programs' pages that the shell and other programs open: the
// Computer file manager ("utility/files") and the light file viewer. Registered by the files
// program (orvoRegisterFiles) and made through OrvoPageRegistry.
#pragma once

#include <QtCore/QString>
#include <functional>

class OrvoAuthController;
class QWidget;

// How the file pages hand media on. The wiring fills both from the media programs once they are
// registered; without isPlayableMedia no file counts as media, without openMedia Play is disabled.
struct OrvoFileMediaHooks {
  std::function<bool(const QString& path)> isPlayableMedia;
  // Opens the media player page for the path; auth may be null (the player then gets none).
  std::function<void(QWidget* context, const QString& path, OrvoAuthController* auth)> openMedia;
};

// The file manager; every page opened from it gets the same controller and media hooks.
struct OrvoFileManagerPageInputs {
  OrvoAuthController* authController = nullptr;
  OrvoFileMediaHooks media;
};

// The viewer of one file (the Helix vault opens it without a controller).
struct OrvoFileViewerPageInputs {
  QString path;
  OrvoAuthController* authController = nullptr;
  OrvoFileMediaHooks media;
};
