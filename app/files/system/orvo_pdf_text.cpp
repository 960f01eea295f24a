/*
 * Turns a PDF into text by running an external program and capturing its standard output. A pool
 * job first checks that the path is a regular file and finds a name for it that can be passed as
 * text. The process then runs under a time and an output limit, and its outcome becomes either the
 * text or an OrvoFileSystemError.
 */
#include "app/files/system/orvo_pdf_text.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>

#include "app/common/orvo_process.h"
#include "app/common/orvo_regular_file.h"
#include "app/files/system/orvo_file_system.h"
#include "app/files/system/orvo_file_system_error.h"
#include "app/files/system/orvo_file_work.h"
#include "app/files/system/orvo_plain_name_link.h"

QCoro::Task<QString> loadOrvoPdfTextFile(QString path, OrvoPdfTextOptions options) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  // Shared by the job and this coroutine: the coroutine's share keeps the link on disk until the
  // program has finished reading.
  auto link = std::make_shared<OrvoPlainNameLink>(QStringLiteral("orvo-pdf"), "document.pdf");
  // A FIFO or device named like a PDF would keep the program waiting until the time limit.
  std::function<std::optional<QString>()> argument = [absolute, link]() -> std::optional<QString> {
    const QByteArray native = orvoNativePath(absolute);
    const int fd = orvoOpenRegularFile(native.constData(), O_RDONLY);
    if (fd < 0) return std::nullopt;
    ::close(fd);
    // When the text form encodes back to the very bytes of the path, the program can be given the
    // path itself; otherwise it gets the link.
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
  // Each invalid byte such as 0xFF becomes U+FFFD, three bytes in UTF-8, so 1 MiB of them passes
  // the output cap of 2 MiB yet counts as 3 MiB below.
  QString text = QString::fromUtf8(result.standardOutput);
  // Replacement characters can make the text longer than the bytes that came in.
  if (text.toUtf8().size() > kOrvoTextFileLimit) {
    throw OrvoFileSystemError(QStringLiteral("PDF text is too large for the reader"), QString());
  }
  co_return text;
}
