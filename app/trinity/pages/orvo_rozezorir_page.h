// The Rozezorir screen: the signed-in user writes one free-form journal, hands it to the report
// job, follows its progress and reads the finished reports with the contributions of the
// resources consulted, the modules recommended and the topics to learn about.
//
// The page never talks to the network: it reads the store, calls the job and listens to the job
// and the account controller. Typing saves 350 ms after the last change; nothing is written while
// a run is in flight. Every asynchronous result is applied only while the page exists and its
// account is still the store's owner; another account ends the page for good.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/trinity/orvo_rozezorir_job.h"
#include "app/trinity/orvo_rozezorir_store.h"

class OrvoAuthController;
class OrvoButton;
class OrvoClock;
class OrvoClockTimer;
class OrvoExpandableRow;
class OrvoProgressIndicator;
class OrvoText;
class OrvoTextArea;
class QVBoxLayout;

// A recommendation a report names: the module to open, what to do there and why.
struct RozezorirRecommendation {
  QString appId;
  QString action;
  QString reason;
  bool operator==(const RozezorirRecommendation&) const = default;
};

// The tiles of one report's resource contributions, one per "done:" journal entry of its
// operations, in journal order. A tile is kept (open or closed) while its value and metadata stay.
class RozezorirResourceTiles : public QWidget {
  Q_OBJECT
 public:
  explicit RozezorirResourceTiles(QWidget* parent = nullptr);
  void showFor(const QString& reportId, const RozezorirOperations& operations);

  // "capability • issue, issue" from the metadata, else the original-contribution label.
  static QString label(const QString& operationId, const std::optional<QString>& metadata);

 private:
  struct Tile {
    QString value;
    std::optional<QString> metadata;
    OrvoExpandableRow* row = nullptr;
  };
  QString reportId_;
  QList<std::pair<QString, Tile>> tiles_;
  QVBoxLayout* column_;
};

class RozezorirPage : public QWidget {
  Q_OBJECT
 public:
  struct Inputs {
    RozezorirStore store;
    std::function<std::optional<QString>()> currentUid;
    OrvoAuthController* auth = nullptr;  // listened to
    QPointer<RozezorirJob> job;          // runs, closes and tells of its runs; listened to
    std::function<void(QString appId)> openApp;
    std::function<void(QString topic)> learnTopic;
    std::function<void()> onDispose;
  };

  static constexpr int kSaveDelayMs = 350;
  static constexpr int kJournalLimit = 12000;

  // The delayed save runs on the clock (the system's when null).
  explicit RozezorirPage(Inputs inputs, OrvoClock* clock = nullptr, QWidget* parent = nullptr);
  ~RozezorirPage() override;

  // The state, as tests read it.
  bool loaded() const { return loaded_; }
  bool generating() const { return generating_; }
  bool ended() const { return ended_; }
  const std::optional<QString>& error() const { return error_; }
  const std::optional<QString>& progress() const { return progress_; }
  const QList<RozezorirReport>& reports() const { return reports_; }
  const RozezorirStore& store() const { return in_.store; }

  // The record's recommendations with text appId, action and reason; none when it is not JSON.
  static QList<RozezorirRecommendation> recommendationsOf(const RozezorirReport& report);

 private:
  QCoro::Task<void> load();
  void changed();
  QCoro::Task<void> save();
  QCoro::Task<void> generate();
  QCoro::Task<void> startNew();
  void backgroundChanged();
  void accountChanged();
  void leave(bool home);
  bool current() const;
  bool running() const;
  void setJournal(const QString& text);
  void render();
  void renderReports();
  QWidget* reportCard(const RozezorirReport& report);

  Inputs in_;
  OrvoClock* clock_;
  OrvoClockTimer* saveTimer_;
  bool loaded_ = false;
  bool generating_ = false;
  bool ended_ = false;
  bool settingText_ = false;
  std::optional<QString> error_;
  std::optional<QString> progress_;
  QList<RozezorirReport> reports_;

  OrvoProgressIndicator* loading_ = nullptr;
  OrvoTextArea* journal_ = nullptr;
  OrvoButton* generate_ = nullptr;
  OrvoButton* startNew_ = nullptr;
  QWidget* progressRow_ = nullptr;
  OrvoText* progressText_ = nullptr;
  OrvoText* errorText_ = nullptr;
  QWidget* reportsArea_ = nullptr;
  QVBoxLayout* reportsColumn_ = nullptr;
  // Shown cards by report id, with the record each shows.
  QHash<QString, std::pair<RozezorirReport, QWidget*>> cards_;
  QHash<QString, RozezorirResourceTiles*> tiles_;
};
