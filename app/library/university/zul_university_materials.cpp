/*
 * Turns an https address and a kind into plain text, fetching the material when no finished copy
 * lies in the cache. zulMaterialText drives the whole path: it checks the address, settles the
 * folder and file name, downloads if needed, then has pdftotext or the embedded Python script read
 * the file through convert. The file on disk is what later calls reuse; the extracted text is not
 * stored, so the converter runs again on each call. download and convert also reword lower-level
 * failures into the sentences a caller gets.
 */
#include "app/library/university/zul_university_materials.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <cerrno>
#include <sys/stat.h>

#include "app/common/orvo_environment.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_network.h"
#include "app/common/orvo_process.h"
#include "app/common/orvo_text.h"

namespace {

// Reads word/document.xml of a Word file in bounded pieces with expat, refusing document type
// declarations (and with them entity expansion), and prints the text of every paragraph.
const char kZulDocxScript[] = R"PY(import sys, zipfile, xml.parsers.expat
LIMIT = 20 * 1024 * 1024
W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main '
def refuse(*_):
    raise ValueError('document type declarations are not read')
paragraphs, open_paragraphs, names = [], [], []
def start(name, attributes):
    names.append(name)
    if name == W + 'p':
        if len(open_paragraphs) >= 32:
            raise ValueError('paragraphs nest too deep')
        paragraphs.append([])
        open_paragraphs.append(paragraphs[-1])
    elif name == W + 'tab':
        for paragraph in open_paragraphs: paragraph.append('\t')
    elif name in (W + 'br', W + 'cr'):
        for paragraph in open_paragraphs: paragraph.append('\n')
def end(name):
    names.pop()
    if name == W + 'p': open_paragraphs.pop()
def text(data):
    if names and names[-1] == W + 't':
        for paragraph in open_paragraphs: paragraph.append(data)
with zipfile.ZipFile(sys.argv[1]) as archive:
    entry = archive.getinfo('word/document.xml')
    if entry.file_size > LIMIT: sys.exit('Document text is too large')
    parser = xml.parsers.expat.ParserCreate(namespace_separator=' ')
    parser.StartDoctypeDeclHandler = refuse
    parser.EntityDeclHandler = refuse
    parser.StartElementHandler, parser.EndElementHandler, parser.CharacterDataHandler = start, end, text
    total = 0
    with archive.open(entry) as stream:
        while True:
            chunk = stream.read(65536)
            if not chunk: break
            total += len(chunk)
            if total > LIMIT: sys.exit('Document text is too large')
            parser.Parse(chunk, False)
    parser.Parse(b'', True)
kept = [t for t in (''.join(p).strip() for p in paragraphs) if t]
sys.stdout.buffer.write('\n\n'.join(kept).encode('utf-8'))
)PY";

// Caps a converter's output, apart from the cap on the download itself, since a small compressed
// file can unpack into far more text. Output past it ends as the "could not be read" failure, not
// as shortened text.
constexpr qint64 kZulTextCap = 64 * 1024 * 1024;

// A configured folder wins and needs no home folder; without one, a missing per-user data folder
// is an error, not a reason to cache elsewhere.
QString materialsFolder(const QString& configured) {
  if (!configured.isEmpty()) return configured;
  const std::optional<QString> data = OrvoFolders::fromProcess().orvoData();
  if (!data) throw OrvoIoError(QStringLiteral("University materials cannot be kept without a home folder"), ENOENT);
  return *data + QStringLiteral("/university-materials");
}

// A complete copy: a regular, non-empty file. A folder, pipe or link in its place counts as missing.
bool isCachedCopy(const QString& path) {
  // lstat looks at the link itself, where stat would follow it and report the target as a regular
  // file.
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

// network and settings are references held across the suspension, so the awaiting caller must keep
// both alive; url and path are the coroutine's own.
QCoro::Task<void> download(OrvoNetwork& network, const ZulMaterialSettings& settings, QUrl url, QString path) {
  const OrvoRequestLimits limits{.timeoutMs = 0,
                                 .maxBodyBytes = settings.capBytes,
                                 .headTimeoutMs = settings.headTimeoutMs,
                                 .idleTimeoutMs = settings.idleTimeoutMs};
  try {
    auto fetching = network.download(std::move(url), std::move(path), {}, limits);
    co_await fetching;
  } catch (const OrvoNetworkError& error) {
    using Kind = OrvoNetworkError::Kind;
    // These two kinds get a sentence about the material. The HTTP case keeps its type and status,
    // so a caller can still tell a 404 from a 503.
    if (error.kind() == Kind::TooLarge) throw OrvoIoError(QStringLiteral("University material is too large"), EFBIG);
    if (error.kind() == Kind::HttpStatus) {
      throw OrvoNetworkError(Kind::HttpStatus, QStringLiteral("University material returned %1").arg(error.status()),
                             error.status());
    }
    // A bare throw passes the original exception on, with its kind and status intact.
    throw;
  }
}

// Runs a converter; its failures carry the converter's own sentence.
QCoro::Task<QString> convert(OrvoProcessSpec spec, QString unreadable) {
  // Copied before spec is moved away in the next statement; the start and time-out messages below
  // still need the name.
  const QString program = spec.program;
  auto running = orvoRunProcess(std::move(spec));
  const OrvoProcessResult result = co_await running;
  // Failures of the program itself name the program, while a crash or too much output is put down
  // to the material and reported with the caller's sentence.
  switch (result.outcome) {
    case OrvoProcessResult::Outcome::FailedToStart:
      throw OrvoIoError(program + QStringLiteral(" could not be started"), ENOENT);
    case OrvoProcessResult::Outcome::TimedOut:
      throw OrvoIoError(program + QStringLiteral(" timed out"), ETIMEDOUT);
    case OrvoProcessResult::Outcome::Crashed:
    case OrvoProcessResult::Outcome::OutputTooLarge:
      throw OrvoIoError(unreadable, EIO);
    case OrvoProcessResult::Outcome::Exited:
      break;
  }
  // The Python script ends here too when it refuses a file: sys.exit with a message and an
  // uncaught exception both give exit code 1. Whatever was printed before is dropped.
  if (result.exitCode != 0) throw OrvoIoError(unreadable, EIO);
  co_return QString::fromUtf8(result.standardOutput);
}

}  // namespace

// The digest covers the address exactly as written, so two spellings of one address get two files.
// Any kind but the exact "pdf" gets ".docx", the same split zulMaterialText uses to pick the
// converter.
QString zulMaterialFileName(const QString& sourceUrl, const QString& kind) {
  const QByteArray digest = QCryptographicHash::hash(sourceUrl.toUtf8(), QCryptographicHash::Sha256).toHex();
  return QString::fromLatin1(digest) + (kind == QLatin1String("pdf") ? QStringLiteral(".pdf") : QStringLiteral(".docx"));
}

// network must outlive the returned task; the other arguments are taken by value and live in the
// coroutine.
QCoro::Task<QString> zulMaterialText(OrvoNetwork& network, ZulMaterialSettings settings, QString sourceUrl, QString kind) {
  const QUrl url(sourceUrl, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().toLower() != QLatin1String("https")) {
    throw OrvoFormatError(QStringLiteral("University material must use HTTPS."));
  }
  // Absolute, so the file argument can never read as an option.
  const QString folder = QFileInfo(materialsFolder(settings.folder)).absoluteFilePath();
  // Must come before the lookup and the download, which both work inside this folder.
  orvoEnsurePrivateDirectory(folder);
  const QString path = folder + u'/' + zulMaterialFileName(sourceUrl, kind);
  // A copy found here is used without any request; neither its age nor the server's present
  // content is looked at.
  if (!isCachedCopy(path)) {
    auto fetching = download(network, settings, url, path);
    co_await fetching;
  }

  OrvoProcessSpec spec;
  spec.outputCap = kZulTextCap;
  if (kind == QLatin1String("pdf")) {
    spec.program = settings.pdfToTextProgram;
    // The final "-" sends the text to standard output, where convert collects it; otherwise
    // pdftotext would write a file beside the PDF.
    spec.arguments = {QStringLiteral("-layout"), path, QStringLiteral("-")};
    spec.timeoutMs = settings.pdfTimeoutMs;
    auto converting = convert(std::move(spec), QStringLiteral("PDF could not be read"));
    co_return co_await converting;  // unchanged, empty included
  }
  spec.program = settings.pythonProgram;
  // -I: no PYTHON* variables and no user site: only the script below runs.
  spec.arguments = {QStringLiteral("-I"), QStringLiteral("-c"), QString::fromUtf8(kZulDocxScript), path};
  spec.timeoutMs = settings.documentTimeoutMs;
  auto converting = convert(std::move(spec), QStringLiteral("Document could not be read"));
  // The script exits with 0 and prints nothing when no paragraph holds text, so success alone does
  // not prove there is something to show. Unlike the PDF branch, this one turns empty text into an
  // error.
  const QString text = orvoTrim(co_await converting);
  if (text.isEmpty()) throw OrvoIoError(QStringLiteral("Document has no readable text"), 0);
  co_return text;
}
