/*
 * Lists and runs flatpak applications by starting the tool as a child process, and keeps the
 * outcome as state for the screens. The service builds the arguments, runs them through command
 * and parses the text that comes back; its launch lists again first and runs only an id found
 * there. The controller wraps both calls, turns their exceptions into messages and emits changed.
 * Its coroutines can outlive it, so after a wait they check that the object still exists before
 * they touch a member.
 */
#include "app/device/orvo_linux_apps.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <algorithm>

#include "app/common/orvo_error.h"
#include "app/common/orvo_process.h"
#include "app/common/orvo_text.h"

namespace {

const QString kNativeOnly = QStringLiteral("Linux Apps is available on the native Quorrel.");

bool sameApps(const QList<OrvoLinuxApp>& a, const QList<OrvoLinuxApp>& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    if (a[i].id != b[i].id || a[i].title != b[i].title || a[i].description != b[i].description) return false;
  }
  return true;
}

}  // namespace

OrvoLinuxAppsService::OrvoLinuxAppsService(QString tool) : tool_(std::move(tool)) {}

OrvoLinuxAppsService::~OrvoLinuxAppsService() = default;

bool OrvoLinuxAppsService::validId(const QString& id) {
  // Needs at least three parts joined by dots, the first starting with a letter: "org.gnome.Maps"
  // passes, "org.gnome" does not. Since an id cannot start with a dash, the tool cannot take it
  // for an option.
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral(R"([A-Za-z][A-Za-z0-9_-]*(\.[A-Za-z0-9_-]+){2,})")));
  return pattern.match(id).hasMatch();
}

QStringList OrvoLinuxAppsService::listArguments() {
  // parse reads these columns by position, so their order must change in both places together.
  return {QStringLiteral("list"), QStringLiteral("--app"), QStringLiteral("--columns=application:full,name:full,arch")};
}

QStringList OrvoLinuxAppsService::runArguments(const QString& id) {
  QStringList arguments{QStringLiteral("run")};
  // Options for flatpak run must stand before the id; what follows the id is handed to the
  // application.
  if (id == QStringLiteral("org.gnome.Decibels")) arguments << QStringLiteral("--env=GSK_RENDERER=cairo");
  arguments << QStringLiteral("--arch=aarch64") << id;
  return arguments;
}

QList<OrvoLinuxApp> OrvoLinuxAppsService::parse(const QString& output) {
  QList<OrvoLinuxApp> apps;
  QSet<QString> seen;
  for (const QString& line : output.split(QLatin1Char('\n'))) {
    const QStringList fields = line.split(QLatin1Char('\t'));
    if (fields.size() < 3) continue;
    const QString id = orvoTrim(fields[0]);
    const QString name = orvoTrim(fields[1]);
    const QString arch = orvoTrim(fields[2]);
    // An id is marked as seen only after the other checks, so a line for another architecture does
    // not hide a later aarch64 line.
    if (arch != QStringLiteral("aarch64") || !validId(id) || seen.contains(id)) continue;
    seen.insert(id);
    QString title = name;
    // With the project's name in the name column these two entries would look alike in the list,
    // so each gets a title of its own, chosen by id.
    const bool gnome = name == QStringLiteral("The GNOME Project");
    if (gnome && id == QStringLiteral("org.gnome.Epiphany")) title = QStringLiteral("Web Browser");
    if (gnome && id == QStringLiteral("org.gnome.Decibels")) title = QStringLiteral("Audio Player");
    if (title.isEmpty()) title = id;
    apps.append(OrvoLinuxApp{id, title, QString()});
  }
  std::stable_sort(apps.begin(), apps.end(), [](const OrvoLinuxApp& a, const OrvoLinuxApp& b) {
    return a.title.toLower() < b.title.toLower();
  });
  return apps;
}

QCoro::Task<QString> OrvoLinuxAppsService::command(QStringList arguments, qint64 timeoutMs) {
  OrvoProcessSpec spec;
  spec.program = tool_;
  spec.arguments = std::move(arguments);
  spec.outputCap = kOutputCap;
  spec.timeoutMs = timeoutMs;
  auto running = orvoRunProcess(std::move(spec));
  const OrvoProcessResult result = co_await running;
  // Only an exit with code 0 returns output; the other outcomes throw, a crash by way of the throw
  // after the switch.
  switch (result.outcome) {
    case OrvoProcessResult::Outcome::FailedToStart: throw OrvoStateError(kNativeOnly);
    case OrvoProcessResult::Outcome::Exited:
      if (result.exitCode == 0) co_return QString::fromUtf8(result.standardOutput);
      throw OrvoStateError(QStringLiteral("The flatpak tool failed."));
    case OrvoProcessResult::Outcome::OutputTooLarge:
      throw OrvoStateError(QStringLiteral("The flatpak tool wrote too much."));
    case OrvoProcessResult::Outcome::TimedOut: throw OrvoStateError(QStringLiteral("The flatpak tool did not finish."));
    case OrvoProcessResult::Outcome::Crashed: break;
  }
  throw OrvoStateError(QStringLiteral("The flatpak tool failed."));
}

QCoro::Task<QList<OrvoLinuxApp>> OrvoLinuxAppsService::listInstalled() {
  auto listing = command(listArguments(), kListTimeoutMs);
  const QString output = co_await listing;
  co_return parse(output);
}

QCoro::Task<void> OrvoLinuxAppsService::launch(QString id) {
  if (!validId(id)) throw OrvoArgumentError(QStringLiteral("id"), QStringLiteral("Invalid Linux application identifier"));
  // The list is read afresh, so an app removed since the screen was filled is refused before the
  // run.
  auto listing = listInstalled();
  const QList<OrvoLinuxApp> installed = co_await listing;
  const bool known = std::any_of(installed.begin(), installed.end(), [&](const OrvoLinuxApp& app) { return app.id == id; });
  if (!known) throw OrvoStateError(QStringLiteral("This app is not installed on the phone."));
  auto running = command(runArguments(id), kRunTimeoutMs);
  co_await running;
}

OrvoAppsController::OrvoAppsController(std::shared_ptr<OrvoLinuxAppsService> service, QObject* parent)
    : OrvoAppsControllerPort(parent), service_(std::move(service)) {}

void OrvoAppsController::notify() {
  if (!disposed_) Q_EMIT changed();
}

QCoro::Task<void> OrvoAppsController::refresh() {
  if (disposed_) co_return;
  // The controller may be deleted during the wait; the pointer tells, and the copied service stays
  // alive for the call.
  const QPointer<OrvoAppsController> self(this);
  const std::shared_ptr<OrvoLinuxAppsService> service = service_;
  std::optional<QList<OrvoLinuxApp>> listed;
  try {
    auto listing = service->listInstalled();
    listed = co_await listing;
  } catch (...) {
  }
  if (!self || disposed_) co_return;
  if (listed) {
    inventoryError_.reset();
    if (sameApps(*listed, apps_)) co_return;
    apps_ = *listed;
    notify();
    co_return;
  }
  // The earlier list stays in place after a failure. The signal is skipped while the message
  // already says the same, so repeated failures do not redraw the screens.
  inventoryError_ = QString::fromLatin1(kListFailed);
  if (message_ == QLatin1String(kListFailed)) co_return;
  message_ = QString::fromLatin1(kListFailed);
  notify();
}

QCoro::Task<void> OrvoAppsController::launch(OrvoLinuxApp app) {
  if (launching_ || disposed_) co_return;
  const QPointer<OrvoAppsController> self(this);
  const std::shared_ptr<OrvoLinuxAppsService> service = service_;
  // Set before the first wait, so a second launch returns at the check above.
  launching_ = true;
  message_ = QStringLiteral("Opening ") + app.title + QStringLiteral(". Close the app to return to Velmor OS.");
  notify();
  bool closed = false;
  try {
    auto running = service->launch(app.id);
    co_await running;
    closed = true;
  } catch (...) {
  }
  if (!self) co_return;
  if (!disposed_) {
    if (closed) {
      message_.reset();
    } else {
      message_ = QStringLiteral("Could not open ") + app.title + QLatin1Char('.');
    }
  }
  // Cleared before the refresh, so a new launch need not wait for the listing.
  launching_ = false;
  auto refreshing = refresh();
  co_await refreshing;
  if (!self) co_return;
  // refresh stays silent when the list is unchanged, so this signal is what reports the end of the
  // launch.
  notify();
}

// Waits under way are not cancelled and a running app is not closed; the coroutines see the flag
// when they resume.
void OrvoAppsController::dispose() { disposed_ = true; }
