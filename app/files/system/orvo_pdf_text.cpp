#include "app/files/system/orvo_pdf_text.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>

#include "app/common/orvo_process.h"
#include "app/common/orvo_regular_file.h"
#include "app/files/system/orvo_file_system.h"
#include "app/files/system/orvo_file_system_error.h"
#include "app/files/system/orvo_file_work.h"

namespace {

// A path whose bytes Qt cannot give a program (a name that is not UTF-8, from an exact listing)
// reaches it as a link with a plain name in a private folder of its own, gone when this goes.
class PlainNameLink {
 public:
  PlainNameLink() = default;
  PlainNameLink(const PlainNameLink&) = delete;
  PlainNameLink& operator=(const PlainNameLink&) = delete;
  ~PlainNameLink() {
    if (folder_.isEmpty()) return;
    ::unlink((folder_ + "/document.pdf").constData());
    ::rmdir(folder_.constData());
  }
  // The link's path, or nothing when it could not be made.
  std::optional<QString> make(const QByteArray& target) {
    QByteArray folder = QFile::encodeName(QDir::tempPath() + QStringLiteral("/orvo-pdf-XXXXXX"));
    if (!::mkdtemp(folder.data())) return std::nullopt;
    folder_ = folder;
    const QByteArray link = folder_ + "/document.pdf";
    if (::symlink(target.constData(), link.constData()) != 0) return std::nullopt;
    const QString named = QFile::decodeName(link);
    if (QFile::encodeName(named) != link) return std::nullopt;
    return named;
  }

 private:
  QByteArray folder_;
};

}  // namespace

QCoro::Task<QString> loadOrvoPdfTextFile(QString path, OrvoPdfTextOptions options) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  auto link = std::make_shared<PlainNameLink>();
  // A FIFO or device named like a PDF would keep the program waiting until the time limit.
  std::function<std::optional<QString>()> argument = [absolute, link]() -> std::optional<QString> {
    const QByteArray native = orvoNativePath(absolute);
    const int fd = orvoOpenRegularFile(native.constData(), O_RDONLY);
    if (fd < 0) return std::nullopt;
    ::close(fd);
    if (native == QFile::encodeName(absolute)) return absolute;
    return link->make(native);
  };
  const std::optional<QString> named = co_await orvoFileWork(std::move(argument));
  if (!named) throw OrvoFileSystemError(QStringLiteral("PDF could not be read"), path);

  OrvoProcessSpec spec;
  spec.program = options.program;
  spec.arguments = {QStringLiteral("-layout"), QStringLiteral("-nopgbrk"), *named, QStringLiteral("-")};
  spec.outputCap = kOrvoTextFileLimit;
  spec.timeoutMs = options.timeoutMs;
  spec.killGraceMs = options.killGraceMs;
  const OrvoProcessResult result = co_await orvoRunProcess(spec);
  switch (result.outcome) {
    case OrvoProcessResult::Outcome::FailedToStart:
      throw OrvoFileSystemError(QStringLiteral("PDF reader could not be started"), options.program);
    case OrvoProcessResult::Outcome::TimedOut:
      throw OrvoFileSystemError(QStringLiteral("PDF reader timed out"), QString());
    case OrvoProcessResult::Outcome::OutputTooLarge:
      throw OrvoFileSystemError(QStringLiteral("PDF text is too large for the reader"), QString());
    case OrvoProcessResult::Outcome::Crashed:
      throw OrvoFileSystemError(QStringLiteral("PDF could not be read"), path);
    case OrvoProcessResult::Outcome::Exited: break;
  }
  if (result.exitCode != 0) throw OrvoFileSystemError(QStringLiteral("PDF could not be read"), path);
  QString text = QString::fromUtf8(result.standardOutput);
  // Replacement characters can make the text longer than the bytes that came in.
  if (text.toUtf8().size() > kOrvoTextFileLimit) {
    throw OrvoFileSystemError(QStringLiteral("PDF text is too large for the reader"), QString());
  }
  co_return text;
}
