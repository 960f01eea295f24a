/*
 * Opens a web address in the desktop's browser by running a small helper program. The address is
 * checked first, then the system name selects the helper and its arguments, and the runner is
 * awaited for an exit code. Failures at each stage surface as exceptions, which reach whoever
 * awaits the task.
 */
#include "app/workspace/tamberlo_customer_browser.h"

#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtCore/QSysInfo>

#include "app/common/orvo_error.h"
#include "app/common/orvo_process.h"
#include "app/ports/orvo_web_address.h"

QString orvoCurrentOperatingSystem() {
#if defined(Q_OS_WIN)
  return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
  return QStringLiteral("macos");
#elif defined(Q_OS_LINUX)
  return QStringLiteral("linux");
#else
  return QSysInfo::productType();
#endif
}

QCoro::Task<int> orvoRunBrowserOpener(QString program, QStringList arguments) {
  QString path = program;
  // An absolute path is used as given; a bare name such as xdg-open is looked up, and an empty
  // result means it was not found.
  if (!QFileInfo(path).isAbsolute()) path = QStandardPaths::findExecutable(program);
  if (path.isEmpty()) throw OrvoStateError(QStringLiteral("The browser opener could not be started."));
  OrvoProcessSpec spec;
  spec.program = path;
  spec.arguments = std::move(arguments);
  spec.outputCap = 64 * 1024;
  const OrvoProcessResult result = co_await orvoRunProcess(std::move(spec));
  if (result.outcome == OrvoProcessResult::Outcome::FailedToStart) {
    throw OrvoStateError(QStringLiteral("The browser opener could not be started."));
  }
  // An ending other than a normal exit becomes -1, which the caller's test against 0 treats as
  // failure.
  co_return result.outcome == OrvoProcessResult::Outcome::Exited ? result.exitCode : -1;
}

QCoro::Task<void> openTamberloCustomerWebsite(QString address, std::optional<QString> operatingSystem,
                                              OrvoBrowserRunner run) {
  const std::optional<QUrl> url = orvoPublicWebAddress(address);
  if (!url) throw OrvoArgumentError(QStringLiteral("address"), QStringLiteral("Choose a public web address."));
  const QString system = operatingSystem.value_or(orvoCurrentOperatingSystem());
  // Percent-encoded form, so a space in the path travels as %20 and the address stays one
  // argument.
  const QString text = url->toString(QUrl::FullyEncoded);
  QString program;
  QStringList arguments;
  if (system == QLatin1String("windows")) {
    program = QStringLiteral("rundll32.exe");
    // rundll32 expects the library and its entry point joined by a comma, with the address as a
    // separate argument.
    arguments = {QStringLiteral("url.dll,FileProtocolHandler"), text};
  } else if (system == QLatin1String("macos")) {
    program = QStringLiteral("/usr/bin/open");
    arguments = {text};
  } else if (system == QLatin1String("linux")) {
    program = QStringLiteral("xdg-open");
    arguments = {text};
  } else {
    throw OrvoUnsupportedError(QStringLiteral("No computer browser is configured."));
  }
  // An empty std::function cannot be called, so the default runner replaces it here.
  if (!run) run = &orvoRunBrowserOpener;
  const int exitCode = co_await run(program, arguments);
  if (exitCode != 0) throw OrvoStateError(QStringLiteral("Your computer browser could not open this address."));
}

QCoro::Task<void> openTamberloSourceWebsite(QString address) {
  co_await openTamberloCustomerWebsite(std::move(address));
}
