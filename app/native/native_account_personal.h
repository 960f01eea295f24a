// The twelve personal programs (profile, wallet, mail, tutorial, Vivor, Dozud, Ruzediv, Velmor
// Paint, calendar, Revoru Vuru, news, journal), each drawn in the personal program frame, and the
// table that opens them by slug.
//
// Apart from the profile's two callbacks and the calendar and journal they host, the programs
// keep their state on their page only: nothing is loaded, stored or sent, and their notices say
// which service is not connected.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "app/ports/orvo_native_programs.h"

class NativeProgramFrame;
class OrvoPageRegistry;

// Profile

struct OrvoNativeProfileFields {
  std::function<void()> onBack;
  std::function<void()> onHome;
  // The member record, later (a map of field names to values).
  std::function<QCoro::Task<nlohmann::ordered_json>()> loadStats;
  // displayName, templeName, handle, aboutMe; completes once the save is confirmed.
  std::function<QCoro::Task<void>(QString, QString, QString, QString)> saveProfile;
  // Today's active milliseconds, or none.
  std::function<std::optional<qint64>()> usageToday;
  // Calls `onChange` (for as long as `context` lives) whenever the day's activity changes.
  std::function<void(QObject* context, std::function<void()> onChange)> activity;
  // "ringCount" and "rewardLevel" of the current daily progress; an empty object while there is none.
  std::function<nlohmann::ordered_json()> liveStats;
};

class OrvoNativeProfilePage : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoNativeProfilePage(OrvoNativeProfileFields fields, QWidget* parent = nullptr);
  ~OrvoNativeProfilePage() override;

  // The texts of the stat tiles.
  QString stat(const QString& key) const;
  QString temperature() const;
  bool isLoading() const;
  bool isSaving() const;

 private:
  struct State;
  QCoro::Task<void> loadStats();
  QCoro::Task<void> save();
  void refresh();
  void refreshStats();
  std::unique_ptr<State> d_;
};

// Wallet, mail center, tutorial

class OrvoNativeWalletPage : public QWidget {
  Q_OBJECT
 public:
  OrvoNativeWalletPage(std::function<void()> onBack, std::function<void()> onHome, QWidget* parent = nullptr);
  ~OrvoNativeWalletPage() override;

 private:
  struct State;
  std::unique_ptr<State> d_;
};

class OrvoNativeMailCenterPage : public QWidget {
  Q_OBJECT
 public:
  OrvoNativeMailCenterPage(std::function<void()> onBack, std::function<void()> onHome, QWidget* parent = nullptr);
  ~OrvoNativeMailCenterPage() override;

 private:
  struct State;
  void openCompose();
  void keepDraft();
  void openDraft(int index);
  void removeDraft();
  void handleBack();
  void refresh();
  std::unique_ptr<State> d_;
};

class OrvoNativeTutorialPage : public QWidget {
  Q_OBJECT
 public:
  OrvoNativeTutorialPage(std::function<void()> onBack, std::function<void()> onHome, QWidget* parent = nullptr);
  ~OrvoNativeTutorialPage() override;

 private:
  struct State;
  void next();
  void back();
  void refresh();
  std::unique_ptr<State> d_;
};

// Velmor Paint and Ruzediv

class OrvoNativePaintPage : public QWidget {
  Q_OBJECT
 public:
  OrvoNativePaintPage(std::function<void()> onBack, std::function<void()> onHome, QWidget* parent = nullptr);
  ~OrvoNativePaintPage() override;

  // The canvas is 300 × 225 canvas units; gestures arrive in those units whatever the zoom.
  static constexpr double kCanvasWidth = 300;
  static constexpr double kCanvasHeight = 225;
  qsizetype strokeCount() const;

 private:
  struct State;
  friend class NativePaintCanvas;
  void dot(QPointF point);
  void continueStroke(QPointF point);
  void setLastPoint(std::optional<QPointF> point);
  void refresh();
  std::unique_ptr<State> d_;
};

class OrvoNativeAccentPage : public QWidget {
  Q_OBJECT
 public:
  OrvoNativeAccentPage(std::function<void()> onBack, std::function<void()> onHome, QWidget* parent = nullptr);
  ~OrvoNativeAccentPage() override;

  // Runs of blanks and tabs become one blank; three or more line feeds become two.
  static QString localCleanup(const QString& text);

 private:
  struct State;
  void applyLocalRevision();
  void undo();
  void redo();
  void pick(int index);
  void refresh();
  std::unique_ptr<State> d_;
};

// Vivor and Dozud

class OrvoNativeVivorPage : public QWidget {
  Q_OBJECT
 public:
  OrvoNativeVivorPage(std::function<void()> onBack, std::function<void()> onHome, QWidget* parent = nullptr);
  ~OrvoNativeVivorPage() override;

 private:
  struct State;
  void send();
  std::unique_ptr<State> d_;
};

class OrvoNativeDozudPage : public QWidget {
  Q_OBJECT
 public:
  OrvoNativeDozudPage(std::function<void()> onBack, std::function<void()> onHome, QWidget* parent = nullptr);
  ~OrvoNativeDozudPage() override;

 private:
  struct State;
  void search();
  void back();
  void refresh();
  std::unique_ptr<State> d_;
};

// Revoru Vuru, News, and the calendar and journal hosts

class OrvoNativeChefPage : public QWidget {
  Q_OBJECT
 public:
  OrvoNativeChefPage(std::function<void()> onBack, std::function<void()> onHome, QWidget* parent = nullptr);
  ~OrvoNativeChefPage() override;

 private:
  struct State;
  void createMeal();
  std::unique_ptr<State> d_;
};

class OrvoNativeNewsPage : public QWidget {
  Q_OBJECT
 public:
  OrvoNativeNewsPage(std::function<void()> onBack, std::function<void()> onHome, QWidget* parent = nullptr);
  ~OrvoNativeNewsPage() override;

 private:
  struct State;
  void loadFeed();
  void back();
  void refresh();
  std::unique_ptr<State> d_;
};

// Shows the program a builder makes (the registered calendar or journal) in its place.
class OrvoNativeHostPage : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoNativeHostPage(QWidget* hosted, QWidget* parent = nullptr);
  QWidget* hosted() const { return hosted_; }

 private:
  QPointer<QWidget> hosted_;
};

// The table

// Makes a program's page with the opener's back and home; null when the program cannot be made.
using OrvoPersonalProgramBuilder = std::function<QWidget*(const OrvoNativePageCallbacks& callbacks)>;

// The twelve programs in their order: profile, wallet, mail, tutorial, vivor, dozud, accent,
// paint, calendar, chef, news, journal. The calendar and journal entries make the pages
// registered for OrvoSimpleCalendarInputs (without a collaboration) and OrvoSimpleJournalInputs
// in `pages` and drop onHome; they answer null while those are not registered.
QList<QPair<QString, OrvoPersonalProgramBuilder>> orvoAccountPersonalProgramBuilders(const OrvoPageRegistry* pages);
// The builder of one slug, or none.
std::optional<OrvoPersonalProgramBuilder> orvoAccountPersonalProgramBuilder(const OrvoPageRegistry* pages, const QString& slug);
