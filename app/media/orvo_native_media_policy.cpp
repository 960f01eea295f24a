/*
 * Sorts paths into audio, video or neither by extension alone, without opening the file, and works
 * out where the included song lies. One lookup, kindOf, makes the decision: accepts() asks whether
 * it gave an answer and kind() turns a missing answer into an exception, so the two cannot
 * disagree.
 */
#include "app/media/orvo_native_media_policy.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include "app/common/orvo_error.h"
#include "app/common/orvo_program_layout.h"
#include "app/media/orvo_media_tool.h"
#include "app/media/orvo_radio_playback.h"

namespace {

constexpr qsizetype kMaxMediaPathLength = 255;

bool isOneOf(const QString& value, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (value == QLatin1String(name)) return true;
  }
  return false;
}

std::optional<OrvoMediaKind> kindOf(QStringView path) {
  const std::optional<QString> ext = OrvoNativeMediaPolicy::extension(path);
  if (!ext) return std::nullopt;
  // The names must be lower case, because extension() has already lowered the text: "Song.MP3"
  // arrives as "mp3".
  if (isOneOf(*ext, {"mp3", "m4a", "aac", "aif", "aiff", "ogg", "flac", "wav"})) return OrvoMediaKind::audio;
  if (isOneOf(*ext, {"mp4", "m4v", "mov", "webm"})) return OrvoMediaKind::video;
  return std::nullopt;
}

}  // namespace

QString toString(OrvoMediaKind kind) {
  return kind == OrvoMediaKind::audio ? QStringLiteral("OrvoMediaKind.audio") : QStringLiteral("OrvoMediaKind.video");
}

std::optional<QString> OrvoNativeMediaPolicy::extension(QStringView path) {
  if (path.isEmpty() || path.size() > kMaxMediaPathLength || path.contains(QChar(u'\0'))) return std::nullopt;
  // Without a separator both searches give -1, so the name is the whole path. In "/a.b/Song.MP3"
  // the slash at 4 keeps the folder's dot out of the search.
  const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
  const QStringView name = path.mid(slash + 1);
  const qsizetype dot = name.lastIndexOf(u'.');
  // The first test covers both no dot (-1) and a leading one, as in ".mp3".
  if (dot <= 0 || dot == name.size() - 1) return std::nullopt;
  return name.mid(dot + 1).toString().toLower();
}

bool OrvoNativeMediaPolicy::accepts(QStringView path) { return kindOf(path).has_value(); }

OrvoMediaKind OrvoNativeMediaPolicy::kind(QStringView path) {
  const std::optional<OrvoMediaKind> kind = kindOf(path);
  if (!kind) throw OrvoFormatError(QStringLiteral("Unsupported media file."));
  return *kind;
}

// A path accepted only by the second test still makes kind() throw, so callers cannot rely on
// kind() for everything this function passes.
bool isOrvoPlayableMedia(QStringView path) { return OrvoNativeMediaPolicy::accepts(path) || orvoCanRenderVideo(path); }

QString orvoDefaultMediaPath(const QString& executable) {
  const QString program =
      executable.isEmpty() ? QFileInfo(orvoRunningExecutable()).canonicalFilePath() : executable;
  const QString asset = QStringLiteral("assets/media/default-song.mp3");
  const QString folder = QFileInfo(program).path();
  if (program.contains(QLatin1String("/Contents/MacOS/"))) {
    // cleanPath folds the ".." as text, turning /X.app/Contents/MacOS/.. into /X.app/Contents.
    return QDir::cleanPath(folder + QStringLiteral("/..")) + QStringLiteral("/Resources/") + asset;
  }
  return OrvoProgramLayout::forProgramFolder(folder).absoluteDataFolder() + QLatin1Char('/') + asset;
}
