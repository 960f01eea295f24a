/*
 * Reads the desktop's list of standard folders into a map from name to path. The file is read
 * whole under a size limit, decoded as UTF-8 and split into lines; parseLine() takes a line apart
 * without touching escapes, and orvoResolveQuotedDirectory() then undoes them and puts the home
 * folder in. A failure of the whole file gives an empty map, while a failure of one line loses
 * only that line. The coroutines at the end put the blocking read on the file pool.
 */
#include "app/files/system/orvo_user_directories.h"

#include <QtCore/QFile>
#include <QtCore/QStringDecoder>
#include <QtCore/QStringList>
#include <sys/stat.h>

#include "app/common/orvo_files.h"
#include "app/files/system/orvo_file_work.h"
#include "app/files/system/orvo_lines.h"

namespace {

constexpr qsizetype kFileLimit = 65536;

const QStringList& knownNames() {
  static const QStringList names{QStringLiteral("DESKTOP"),     QStringLiteral("DOWNLOAD"),
                                 QStringLiteral("TEMPLATES"),   QStringLiteral("PUBLICSHARE"),
                                 QStringLiteral("DOCUMENTS"),   QStringLiteral("MUSIC"),
                                 QStringLiteral("PICTURES"),    QStringLiteral("VIDEOS")};
  return names;
}

bool isControl(QChar c) { return c.unicode() < 32 || c.unicode() == 127; }
bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

QString withoutTrailingSlashes(QString path) {
  while (path.endsWith(u'/')) path.chop(1);
  return path;
}

// One line of the file: blanks, XDG_<NAME>_DIR="<value>", blanks, an optional comment. Answers the
// name and the raw value (escapes kept), or nothing when the line does not have that form.
std::optional<std::pair<QString, QString>> parseLine(QStringView line) {
  // For example, XDG_MUSIC_DIR="$HOME/Music" # mine gives MUSIC and $HOME/Music.
  qsizetype i = 0;
  const qsizetype n = line.size();
  while (i < n && isBlank(line[i])) ++i;
  if (!line.mid(i).startsWith(QLatin1String("XDG_"))) return std::nullopt;
  i += 4;
  const qsizetype nameStart = i;
  while (i < n && line[i] >= u'A' && line[i] <= u'Z') ++i;
  if (i == nameStart) return std::nullopt;
  const QStringView name = line.mid(nameStart, i - nameStart);
  if (!line.mid(i).startsWith(QLatin1String("_DIR=\""))) return std::nullopt;
  i += 6;
  const qsizetype valueStart = i;
  while (i < n && line[i] != u'"') {
    // An escaped character is stepped over together with its backslash, so an escaped quote does
    // not end the value.
    if (line[i] == u'\\') {
      if (i + 1 >= n) return std::nullopt;
      i += 2;
    } else {
      ++i;
    }
  }
  if (i >= n) return std::nullopt;
  const QStringView value = line.mid(valueStart, i - valueStart);
  ++i;
  while (i < n && isBlank(line[i])) ++i;
  if (i < n && line[i] != u'#') return std::nullopt;
  return std::make_pair(name.toString(), value.toString());
}


QString configDirectory(const QString& home) {
  const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (xdg.startsWith(u'/')) return xdg;
  return home + QStringLiteral("/.config");
}

}  // namespace

std::optional<QString> orvoResolveQuotedDirectory(QStringView value, const QString& home) {
  QString result;
  QStringView rest;
  // $HOME counts only as a whole first segment: "$HOMER/x" is refused.
  if (value == QLatin1String("$HOME") || value.startsWith(QLatin1String("$HOME/"))) {
    result = home;
    rest = value.mid(5);
  } else if (value.startsWith(u'/')) {
    rest = value;
  } else {
    return std::nullopt;
  }
  for (qsizetype i = 0; i < rest.size(); ++i) {
    const QChar c = rest[i];
    if (isControl(c)) return std::nullopt;
    if (c == u'\\') {
      if (i + 1 >= rest.size() || isControl(rest[i + 1])) return std::nullopt;
      const QChar next = rest[++i];
      // As in a shell's double quotes, a backslash disappears only before these four: with home
      // "/home/u", $HOME/a\$b gives /home/u/a$b, while /a\b keeps its backslash.
      if (next == u'"' || next == u'\\' || next == u'$' || next == u'`') {
        result += next;
      } else {
        result += c;
        result += next;
      }
    } else if (c == u'$' || c == u'`') {
      return std::nullopt;
    } else {
      result += c;
    }
  }
  if (result.isEmpty()) return std::nullopt;
  // "$HOME/" and similar spellings answer home exactly as the caller wrote it, so the two can be
  // compared directly.
  if (withoutTrailingSlashes(result) == withoutTrailingSlashes(home)) return home;
  return result;
}

OrvoUserDirectories resolveOrvoUserDirectories(QStringView text, const QString& home) {
  OrvoUserDirectories directories;
  // UTF-8 never has fewer bytes than UTF-16 has units, so the first test spares the encoding of a
  // huge text without changing the result.
  if (text.size() > kFileLimit || text.toUtf8().size() > kFileLimit) return directories;
  for (QStringView line : orvoSplitLines(text)) {
    const auto entry = parseLine(line);
    if (!entry || !knownNames().contains(entry->first)) continue;
    const auto path = orvoResolveQuotedDirectory(entry->second, home);
    // A later usable line for the same name replaces an earlier one; an unusable one leaves it in
    // place.
    if (path) directories.insert(entry->first, *path);
  }
  return directories;
}

OrvoUserDirectories orvoReadUserDirectories(const QString& home) {
  const QString file = configDirectory(home) + QStringLiteral("/user-dirs.dirs");
  // orvoReadFile follows links and takes only a regular file, never waiting on a FIFO.
  const OrvoFileRead read = orvoReadFile(file, kFileLimit);
  if (!read.ok()) return {};
  // With this flag a leading byte order mark stays in the text as a character, so the first line
  // then fails to parse.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
  // The conversion happens when the result becomes a QString, so this must come before hasError().
  const QString text = decoder.decode(read.bytes);
  if (decoder.hasError()) return {};
  return resolveOrvoUserDirectories(text, home);
}

QCoro::Task<OrvoUserDirectories> loadOrvoUserDirectories(QString home) {
  std::function<OrvoUserDirectories()> job = [home] { return orvoReadUserDirectories(home); };
  co_return co_await orvoFileWork(std::move(job));
}

QCoro::Task<QString> loadOrvoDownloads(QString home) {
  const OrvoUserDirectories directories = co_await loadOrvoUserDirectories(home);
  co_return directories.value(QStringLiteral("DOWNLOAD"), home + QStringLiteral("/Downloads"));
}
