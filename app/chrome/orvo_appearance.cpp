#include "app/chrome/orvo_appearance.h"

#include <QtCore/QStringDecoder>
#include <algorithm>
#include <cmath>

#include "app/common/orvo_environment.h"
#include "app/common/orvo_files.h"

QCoro::Task<std::unique_ptr<OrvoAppearanceController>> OrvoAppearanceController::restore() {
  co_return std::make_unique<OrvoAppearanceController>();
}

OrvoAppearanceScope::OrvoAppearanceScope(OrvoAppearanceController* controller, QWidget* parent)
    : OrvoScopeWidget(parent), controller_(controller) {
  if (controller) connect(controller, &OrvoAppearanceController::changed, this, &OrvoScopeWidget::changed);
}

OrvoAppearanceController* OrvoAppearanceScope::maybeOf(const QWidget* context) {
  auto* scope = orvoFindAncestor<OrvoAppearanceScope>(context);
  return scope ? scope->controller() : nullptr;
}

bool OrvoAppearanceScope::isAwake(const QWidget* context) {
  auto* controller = maybeOf(context);
  return controller && controller->appearance() == OrvoAppearance::awake;
}

bool OrvoAppearanceScope::usesRefinedPresentation(const QWidget* context) {
  return orvoFindAncestor<OrvoAppearanceScope>(context) != nullptr;
}

OrvoTextSizeController::OrvoTextSizeController(QString file, double scale)
    : file_(std::move(file)), value_(std::isnan(scale) ? kMinimum : std::clamp(scale, kMinimum, kMaximum)) {}

QString OrvoTextSizeController::fileFor(const QHash<QString, QString>& environment, const QString& workingDirectory) {
  const OrvoEnvironmentMap desktop = orvoDesktopEnvironment(environment);
  // Only an absent HOME means the working directory; an empty one leaves the path at the root.
  // The file is only ever read, so nothing is written there.
  const QString home = desktop.contains(QStringLiteral("HOME")) ? desktop.value(QStringLiteral("HOME")) : workingDirectory;
  return home + "/.local/share/orvo/text-size";
}

double OrvoTextSizeController::parseScale(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(bytes);
  if (decoder.hasError()) return 1.0;
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(value)) return 1.0;
  return value;
}

QCoro::Task<std::unique_ptr<OrvoTextSizeController>> OrvoTextSizeController::restore(QString file) {
  // Read before any window exists: a FIFO or a device in its place must not hold the start, and
  // a number needs no more than a few bytes (a larger file counts as unreadable).
  constexpr qint64 kMaxFileBytes = 4096;
  const OrvoFileRead read = orvoReadFile(file, kMaxFileBytes);
  const double scale = read.ok() ? parseScale(read.bytes) : 1.0;
  co_return std::make_unique<OrvoTextSizeController>(file, scale);
}

OrvoTextSizeScope::OrvoTextSizeScope(OrvoTextSizeController* controller, QWidget* parent)
    : OrvoScopeWidget(parent), controller_(controller) {
  if (controller) connect(controller, &OrvoTextSizeController::changed, this, &OrvoScopeWidget::changed);
}

OrvoTextSizeController* OrvoTextSizeScope::maybeOf(const QWidget* context) {
  auto* scope = orvoFindAncestor<OrvoTextSizeScope>(context);
  return scope ? scope->controller() : nullptr;
}
