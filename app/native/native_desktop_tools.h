// The desktop tools of the lite desktop: their frame, the Notebook (notes, reminders, a weather
// request form and an appearance preview) and Zizerod Core (the system-policy routes). Both keep
// everything in memory for as long as they are open; nothing is stored or sent.
#pragma once

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

#include "app/native/kit/orvo_native_kit.h"
#include "app/ports/orvo_route_ids.h"
#include "app/toolkit/orvo_route.h"

class QBoxLayout;
class QStackedWidget;
class OrvoButton;
class OrvoText;

// The icon of a Core route (the launcher's Zizerod and Zizerod Chat icons for core and chat).
QString orvoNativeTrinityRouteIcon(OrvoNativeTrinityRoute route);

// A tool's frame: a header (the "DESKTOP" back button beside, or above, the eyebrow and title)
// over the body. The header stacks under 440 wide or when the text scale maps 20 above 28.
class OrvoDesktopToolShell : public NativeLookWatcher {
  Q_OBJECT
 public:
  struct Fields {
    QString key;
    QString title;
    QString eyebrow;
    std::function<void()> onBack;
  };
  explicit OrvoDesktopToolShell(Fields fields, QWidget* parent = nullptr);

  void setTitles(const QString& title, const QString& eyebrow);
  QString title() const;
  QString eyebrow() const;
  // Takes ownership; the previous body is deleted once control returns to the event loop.
  void setBody(QWidget* body);
  QWidget* body() const { return body_; }
  bool isStacked() const { return stacked_; }
  static bool stacksHeader(double windowWidth, double textScale);

 protected:
  void lookChanged() override;
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void relayout();
  QWidget* header_;
  QBoxLayout* headerLayout_;
  OrvoButton* back_;
  OrvoText* eyebrow_;
  OrvoText* title_;
  QWidget* body_ = nullptr;
  QBoxLayout* outer_;
  bool stacked_ = false;
};

class OrvoNativeDesktopNotebook : public QWidget {
  Q_OBJECT
 public:
  struct Reminder {
    QString text;
    bool done = false;
  };
  enum Section { notes, reminders, weather, appearance };

  explicit OrvoNativeDesktopNotebook(std::function<void()> onBack, QWidget* parent = nullptr);
  ~OrvoNativeDesktopNotebook() override;

  int section() const { return section_; }
  const QStringList& notesKept() const { return notes_; }
  const QList<Reminder>& remindersKept() const { return reminders_; }
  QString appearanceChoice() const { return appearance_; }
  std::optional<QString> status() const { return status_; }
  OrvoDesktopToolShell* shell() const { return shell_; }

 private:
  struct Page;
  void select(int section);
  void styleSections();
  void addNote();
  void addReminder();
  void prepareWeather();
  void choose(const QString& choice);
  void setStatus(const QString& status);
  void refresh(int section);

  std::function<void()> onBack_;
  OrvoDesktopToolShell* shell_;
  QStackedWidget* pages_;
  QList<Page*> sectionPages_;
  QList<OrvoButton*> sectionButtons_;
  int section_ = notes;
  QString appearance_ = QStringLiteral("System dark");
  std::optional<QString> status_;
  QStringList notes_;
  QList<Reminder> reminders_;
};

class OrvoNativeTrinityCore : public QWidget, public OrvoPopGuard {
  Q_OBJECT
 public:
  struct Fields {
    QString platform;
    QString policyAdapter;
    bool chillMode = true;
    std::function<void()> onOpenDiagnostics;
    std::function<void()> onBack;
    std::optional<OrvoNativeTrinityRoute> initialRoute;
  };
  explicit OrvoNativeTrinityCore(Fields fields, QWidget* parent = nullptr);

  std::optional<OrvoNativeTrinityRoute> route() const { return route_; }
  QString draft() const { return draft_; }
  const QStringList& chatDrafts() const { return chatDrafts_; }
  std::optional<QString> status() const { return status_; }
  OrvoDesktopToolShell* shell() const { return shell_; }

  // From a route page back to the list (status cleared, draft kept); from the list onBack.
  void back();
  // The system back leaves only from the list; on a route page it runs back().
  bool pageWillPop() override;

 private:
  void open(std::optional<OrvoNativeTrinityRoute> route);
  void keepDraft(bool chat);
  void rebuild();
  QWidget* routeList();
  QWidget* routePage(OrvoNativeTrinityRoute route);

  Fields fields_;
  OrvoDesktopToolShell* shell_;
  std::optional<OrvoNativeTrinityRoute> route_;
  QString draft_;
  QStringList chatDrafts_;
  std::optional<QString> status_;
};
