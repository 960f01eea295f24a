// Zirazovi: the room address space as a walk. A home page with the device card and five entries;
// a map per space (sector, wing, hallway); a hallway of 21 calibrated doors; a door; a room; the
// Vozozu Zuruz page that routes a file label to a room, and the Zur Arava destination console.
// Every page is its own named route on the nearest page stack (inside the tab host a push opens a
// tab). Nothing is stored: prepared paths live in the program's state while any of its pages does.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtGui/QFont>
#include <QtGui/QStaticText>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/native/native_zirazovi_space.h"

class OrvoPhoneScaffold;
class OrvoMediaScope;
class OrvoRepaintLayer;
class ZirazoviProgram;

// What a connected system would hand Zirazovi for real file actions. This system hands the empty
// record, and every page behaves as not connected.
struct OrvoNativeZirazoviIntegration {
  std::function<void(const OrvoZirazoviHelixRecord&)> lockFile;
  std::function<void(const OrvoZirazoviHelixRecord&)> verifyLocation;
  std::function<void(const OrvoZirazoviHelixRecord&)> verifyCredentials;
};

struct OrvoNativeZirazoviFields {
  std::function<void()> onBack;
  std::function<void()> onHome;
  // The University page, or null while none can be built (then its entry pushes nothing).
  std::function<QWidget*()> universityBuilder;
  OrvoNativeZirazoviIntegration integration;
  QString deviceLabel = QStringLiteral("PinePhone Beta Edition");
  int modelGigabytes = 3;
};

// The program's home page.
class OrvoNativeZirazovi : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoNativeZirazovi(OrvoNativeZirazoviFields fields, QWidget* parent = nullptr);
  ~OrvoNativeZirazovi() override;

  OrvoPhoneScaffold* scaffold() const { return scaffold_; }
  // The prepared Vozozu Zuruz paths, newest first.
  QList<OrvoZirazoviHelixRecord> records() const;

 private:
  std::shared_ptr<ZirazoviProgram> program_;
  OrvoPhoneScaffold* scaffold_ = nullptr;
};

// The LEFT and RIGHT labels of a hallway diagram, laid out for one text scale and font generation.
struct OrvoZirazoviHallwayLabels {
  OrvoZirazoviHallwayLabels(double textScale, int fontsGeneration);
  double textScale;
  int fontsGeneration;
  QFont font;
  QStaticText left;
  QStaticText right;
};

// One hallway of a space: its doors, the selected door, turning around and the neighbouring halls.
class OrvoZirazoviHallwayPage : public QWidget {
  Q_OBJECT
 public:
  OrvoZirazoviHallwayPage(std::shared_ptr<ZirazoviProgram> program, std::shared_ptr<const OrvoZirazoviMatrix> matrix,
                          OrvoZirazoviCoordinate entry, std::optional<OrvoZirazoviHelixRecord> record,
                          QWidget* parent = nullptr);
  ~OrvoZirazoviHallwayPage() override;

  qint64 hallwayNumber() const { return hallwayNumber_; }
  int selectedDoorIndex() const { return selectedDoorIndex_; }
  bool turnedAround() const { return turnedAround_; }
  const OrvoZirazoviDoor& selectedDoor() const;
  // The door list in force (one object per matrix and hallway number).
  std::shared_ptr<const QList<OrvoZirazoviDoor>> doors() const { return doors_; }
  // The label layout in force; a new one replaces (and releases) it after a text-scale or font change.
  std::shared_ptr<const OrvoZirazoviHallwayLabels> labels() const { return labels_; }
  OrvoRepaintLayer* diagram() const { return diagram_; }

  void stepDoor(int step);
  void stepHallway(int step);
  void turnAround();

 protected:
  bool event(QEvent* event) override;

 private:
  void refresh();
  void refreshLabels();
  void watchMediaScope();

  std::shared_ptr<ZirazoviProgram> program_;
  std::shared_ptr<const OrvoZirazoviMatrix> matrix_;
  std::optional<OrvoZirazoviHelixRecord> record_;
  qint64 hallwayNumber_ = 1;
  int selectedDoorIndex_ = 0;
  bool turnedAround_ = false;
  std::shared_ptr<const QList<OrvoZirazoviDoor>> doors_;
  const OrvoZirazoviMatrix* doorsMatrix_ = nullptr;
  qint64 doorsHallway_ = 0;
  std::shared_ptr<const OrvoZirazoviHallwayLabels> labels_;
  int fontsGeneration_ = 0;
  QPointer<OrvoMediaScope> mediaScope_;

  class Widgets;
  std::unique_ptr<Widgets> ui_;
  OrvoRepaintLayer* diagram_ = nullptr;
};
