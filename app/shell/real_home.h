// The Rodoze Dizor page: the home's catalogue of destinations in titled sections, a FAVES view of
// the most-opened and recently opened ones, and the count of every opening. Without a
// presentation scope it is a list of painted tiles under its own bar; with one it hands its
// sections to the branded Temple hub.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <memory>
#include <optional>

#include "app/ports/orvo_home_ports.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/workspace/tamberlo_suite_records.h"

class OrvoPageRegistry;
class OrvoScrollView;
class OrvoTamberloTempleHub;
class OrvoTempleUsage;
class QVBoxLayout;

struct SuiteEntry {
  bool enabled = true;  // disabled entries are hidden everywhere
  std::optional<OrvoTamberloSuiteLabel> label;
  QString title;
  QString icon;
  std::function<void()> onTap;
  QString key;
  std::optional<QString> about;
  std::optional<QString> usageKey;       // openings are counted under the title when absent
  std::optional<QString> sourceSection;  // set on the copies in the two usage sections
};

struct SuiteSection {
  QString title;
  QList<SuiteEntry> entries;
};

class SimpleSuitePage : public QWidget {
  Q_OBJECT
 public:
  struct Fields {
    QString title = QStringLiteral("Rodoze Dizor");
    QList<SuiteSection> sections;
    std::optional<QString> category;  // a section to show alone
    OrvoAppsControllerPort* apps = nullptr;
    const OrvoPageRegistry* pages = nullptr;     // where the desktop apps' session screens come from
    OrvoEyeTrackingPort* eyeTracking = nullptr;  // none: nothing is called and tiles are bare
    OrvoTempleUsage* usage = nullptr;            // the shared record when null
    OrvoPlatformSettings* platform = nullptr;    // the program's settings when null
  };

  explicit SimpleSuitePage(Fields fields, QWidget* parent = nullptr);
  ~SimpleSuitePage() override;

  static const QString kFavesTitle;
  static const QString kRecentTitle;

  // The sections with their enabled entries; sections without one are dropped.
  QList<SuiteSection> visibleSections() const;
  // The section's entries, for "System & Apps" followed by the desktop apps.
  QList<SuiteEntry> orderedEntries(const SuiteSection& section) const;
  // What the page shows: the category alone, the catalogue, or "Faves" and "Used in past 3 days".
  QList<SuiteSection> displaySections(bool ignoreCategory = false) const;
  // "<source section or section>:<usage key or title>".
  static QString tileId(const SuiteSection& section, const SuiteEntry& entry);
  // The key of one glow target, made on first request and kept for the page's life.
  OrvoEyeKey eyeKey(const QString& section, const QString& tileId);
  // Counts the opening (without waiting), pauses eye tracking and runs the entry.
  void activateEntry(const SuiteSection& section, const SuiteEntry& entry);

  OrvoTempleUsage& usage() const { return *usage_; }
  // The hub of the branded look, or null in the plain look.
  OrvoTamberloTempleHub* hub() const { return hub_; }
  // The toolbar height of the plain bar at the text scale in force.
  int toolbarHeight() const;
  // Whether the plain bar shows the word "FAVES" beside its switch.
  bool showsFavesWord() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void scheduleRebuild();
  void rebuild();
  void rebuildPlain();
  void rebuildBranded();
  QWidget* plainBar();
  QWidget* plainBody();
  QWidget* tile(const SuiteSection& section, const SuiteEntry& entry);
  QWidget* decorate(QWidget* child, const QString& section, const QString& tileId);
  QList<OrvoTamberloSuiteSection> hubSections();
  void pop();
  void suspend();
  void stopWorker();
  void lifecycleChanged(OrvoLifecycleState state);

  Fields fields_;
  OrvoTempleUsage* usage_;
  std::unique_ptr<OrvoEyeTrackingWorkerPort> eyeWorker_;
  QHash<QString, QHash<QString, OrvoEyeKey>> eyeKeys_;
  QVBoxLayout* column_ = nullptr;
  QWidget* bar_ = nullptr;
  OrvoScrollView* scroll_ = nullptr;
  OrvoTamberloTempleHub* hub_ = nullptr;
  bool rebuildPending_ = false;
  bool built_ = false;
  QList<QMetaObject::Connection> listening_;
};
