// App-wide appearance (awake or dream) and text size, each read through a scope above every page.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app/toolkit/orvo_scope.h"

enum class OrvoAppearance { awake, dream };

// Holds the appearance of the run; it starts as dream and nothing changes it.
class OrvoAppearanceController : public QObject {
  Q_OBJECT
 public:
  OrvoAppearanceController() = default;
  OrvoAppearance appearance() const { return appearance_; }
  static QCoro::Task<std::unique_ptr<OrvoAppearanceController>> restore();

 Q_SIGNALS:
  void changed();

 private:
  OrvoAppearance appearance_ = OrvoAppearance::dream;
};

class OrvoAppearanceScope : public OrvoScopeWidget {
  Q_OBJECT
 public:
  explicit OrvoAppearanceScope(OrvoAppearanceController* controller, QWidget* parent = nullptr);
  OrvoAppearanceController* controller() const { return controller_; }

  // The controller of the nearest scope, or null. Dependents connect to the scope's changed().
  static OrvoAppearanceController* maybeOf(const QWidget* context);
  // True only below a scope whose appearance is awake (never, in this system).
  static bool isAwake(const QWidget* context);
  // True exactly when a scope is above the context.
  static bool usesRefinedPresentation(const QWidget* context);

 private:
  QPointer<OrvoAppearanceController> controller_;
};

// The same question as OrvoAppearanceScope::isAwake, under the name screens use for their flair.
struct OrvoAwakeFlair {
  static bool isAwake(const QWidget* context) { return OrvoAppearanceScope::isAwake(context); }
};

// The text scale of the run (1.0..1.5) and the file it was read from. It never writes the file.
class OrvoTextSizeController : public QObject {
  Q_OBJECT
 public:
  static constexpr double kMinimum = 1.0;
  static constexpr double kMaximum = 1.5;
  // Clamps `scale` into 1.0..1.5 (a NaN gives 1.0).
  OrvoTextSizeController(QString file, double scale);
  double value() const { return value_; }
  const QString& file() const { return file_; }

  // Reads the scale from `file`: missing, unreadable, not UTF-8, not a number or not finite give 1.0.
  static QCoro::Task<std::unique_ptr<OrvoTextSizeController>> restore(QString file);
  // The file start-up reads: HOME of the desktop environment (USERPROFILE standing in for an empty
  // HOME) followed by "/.local/share/orvo/text-size"; the working directory only when HOME is
  // absent. A HOME left empty gives "/.local/share/orvo/text-size".
  static QString fileFor(const QHash<QString, QString>& environment, const QString& workingDirectory);
  // The scale a file's bytes give, as restore reads them.
  static double parseScale(const QByteArray& bytes);

 Q_SIGNALS:
  void changed();

 private:
  QString file_;
  double value_;
};

class OrvoTextSizeScope : public OrvoScopeWidget {
  Q_OBJECT
 public:
  explicit OrvoTextSizeScope(OrvoTextSizeController* controller, QWidget* parent = nullptr);
  OrvoTextSizeController* controller() const { return controller_; }
  static OrvoTextSizeController* maybeOf(const QWidget* context);

 private:
  QPointer<OrvoTextSizeController> controller_;
};
