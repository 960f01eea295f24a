// Which files the media player plays itself, and how: the audio kinds go to the audio player over
// the media tool, the video kinds (and every other file the host's surface can render) to the
// native video surface. The file manager uses isOrvoPlayableMedia to mark a file as media.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringView>
#include <optional>

enum class OrvoMediaKind { audio, video };

// "OrvoMediaKind." and the value's name.
QString toString(OrvoMediaKind kind);

class OrvoNativeMediaPolicy {
 public:
  // The name's extension (after the last "." of the text after the last "/" or "\"), lower-cased;
  // none for an empty path, one longer than 255 units or holding NUL, a name without a dot, or a
  // dot that is the name's first or last character.
  static std::optional<QString> extension(QStringView path);
  // mp3, m4a, aac, aif, aiff, ogg, flac, wav (audio) and mp4, m4v, mov, webm (video).
  static bool accepts(QStringView path);
  // Throws OrvoFormatError "Unsupported media file." for a path accepts() rejects.
  static OrvoMediaKind kind(QStringView path);
};

// accepts(), or else what the video surface renders (orvoCanRenderVideo): always played as video.
bool isOrvoPlayableMedia(QStringView path);

// Where the included song lies: "assets/media/default-song.mp3" in the program's data folder
// (OrvoProgramLayout: "data" beside the executable, or share/orvo in an installed tree), or
// inside an application bundle (a path holding "/Contents/MacOS/") "Resources/assets/media/..."
// in its Contents folder. The running program's executable with links resolved when empty.
QString orvoDefaultMediaPath(const QString& executable = {});
