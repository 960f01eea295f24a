// Zazud: three reflective pathways (clarity, courage, service), each a page of three questions and
// one reflection field. A kept reflection lives only while the Zazud page is open.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

class BoundaryCard;
class OrvoIcon;
class OrvoTextArea;
class OrvoThemeScope;

struct PeakPath {
  QString id;
  QString title;
  QString summary;
  QStringList questions;
};

// The three pathways, in their order.
const QList<PeakPath>& peakPaths();

class OrvoLitePeaks : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoLitePeaks(QWidget* parent = nullptr);

  // The reflection kept for a pathway, or "" (for tests and the rows).
  QString keptReflection(const QString& pathId) const { return kept_.value(pathId); }

 private:
  QCoro::Task<void> openPath(PeakPath path);
  void refreshRows();

  QHash<QString, QString> kept_;
  QHash<QString, OrvoIcon*> trailing_;
};

// One pathway's page; closes with the trimmed reflection when it is kept.
class PeakDetail : public QWidget {
  Q_OBJECT
 public:
  PeakDetail(PeakPath path, QString initialReflection, QWidget* parent = nullptr);

  OrvoTextArea* field() const { return field_; }
  // The refusal shown after an empty keep, or null.
  BoundaryCard* validation() const { return validation_; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void keep();
  void restyle();

  PeakPath path_;
  OrvoThemeScope* fieldScope_ = nullptr;
  OrvoTextArea* field_ = nullptr;
  QWidget* validationSlot_ = nullptr;
  BoundaryCard* validation_ = nullptr;
};
