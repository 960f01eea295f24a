// What every community page shares: the session store of the running session, the page frame and
// app bar, the small cards and status controls, the open operation, and the gate that waits for the
// community's first data and refreshes it every 30 seconds while its page is the top page.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/ports/orvo_home_ports.h"
#include "app/toolkit/orvo_theme_data.h"
#include "app/ports/orvo_social_records.h"

class OrvoButton;
class OrvoClock;
class OrvoClockTimer;
class OrvoIcon;
class OrvoClampedText;
class OrvoText;
class OrvoScrollView;
class OrvoSocialCollaboration;
struct OrvoSocialAdapter;
class QVBoxLayout;

// The community's store for the running session; never written to disk. Pages hold it shared and
// read it again whenever they redraw.
class QnmSession : public OrvoQnmSessionPort {
 public:
  OrvoSocialProfile profile;
  QList<OrvoConversationSummary> conversations;  // most recent first
  QHash<QString, QList<OrvoSocialMessage>> messages;  // by conversation id, as last loaded
  QList<OrvoPublicRoom> rooms;
  QList<OrvoContact> contacts;
  QHash<QString, QString> conversationDrafts;
  QHash<QString, QString> roomDrafts;
  QList<OrvoMailDraft> mailDrafts;
  QList<OrvoPrayerDraft> prayerDrafts;
  QSet<QString> joinedRoomIds;
  QString prayerText;
  qint64 localCounter = 0;
  // The clock of the gate's refresh and the thread's poll (tests give a fake one).
  OrvoClock* clock;

  QnmSession();
  // Replaces profile, conversations, rooms, contacts and joined rooms; messages and drafts stay, and
  // so do the member's local room drafts (after the loaded rooms), which the backend never lists.
  void applyRemote(const OrvoSocialInitialData& data);
  // prefix + "-local-" + the next value of the one counter all prefixes share.
  QString nextId(const QString& prefix);
};

// The one world room.
OrvoPublicRoom qnmWorldRoom();

// Pushes the page `build` makes and completes when that page is closed.
using QnmOpen = std::function<QCoro::Task<void>(std::function<QWidget*()> build)>;

// Another program's page for a friend's shared calendar (null while none is registered).
using QnmFriendCalendar = std::function<QWidget*(OrvoSocialCollaboration* collaboration, QString ownerUid)>;

// What a community page is given by its opener.
struct QnmContext {
  std::shared_ptr<QnmSession> session;
  std::shared_ptr<OrvoSocialAdapter> adapter;
  QnmOpen open;
  QnmFriendCalendar friendCalendar;
};

// Pushes `page` onto the navigator nearest `context` and waits until it is closed; a page with
// nowhere to go is deleted. `spirit`: the system's page transition, else the plain one.
QCoro::Task<void> qnmPush(QWidget* context, QWidget* page, bool spirit = true);
// The open operation of the navigator nearest `context`, rebuilding nothing.
QnmOpen qnmOpenOn(QWidget* context);
// True when the page that holds `widget` is the topmost route of its navigator (or there is none).
bool qnmIsTopPage(const QWidget* widget);

// A community page: the community background, an optional app bar, and `body` in the module frame
// (content at most 1240 wide, padding 24/20/24/24).
QWidget* qnmRoyalScaffold(QWidget* body, QWidget* appBar = nullptr, const QString& objectName = {});
// The app bar: the eyebrow above the title, the given actions and the implied back control.
QWidget* qnmAppBar(const QString& title, const QString& eyebrow, QList<QWidget*> actions = {});

// A scroll view over `content` that lets the page background show through.
OrvoScrollView* qnmScroll(QWidget* content);

// Text in the community's colours; `muted` for secondary lines.
OrvoText* qnmText(const QString& text, OrvoTextStyle OrvoTextTheme::*role, bool muted = false,
                  std::optional<int> weight = std::nullopt);
// The margins of a page's scrolling content inside the community page frame.
inline constexpr int kQnmPageMargin = 16;

// A tappable card: icon badge, title, subtitle (two lines at most), trailing controls, then the
// label or a chevron.
class QnmListCard : public QWidget {
  Q_OBJECT
 public:
  struct Inputs {
    QString icon, title, subtitle, label;
    QList<QWidget*> trailing;
    std::function<void()> onTap;
    bool wide = false;  // the larger "wide action" form
  };
  explicit QnmListCard(Inputs inputs, QWidget* parent = nullptr);
  QString title() const { return title_; }
  QString subtitle() const;
  void setSubtitle(const QString& subtitle);
  void tap();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString title_;
  OrvoClampedText* subtitle_;
  std::function<void()> onTap_;
};

// A community dialog's own widget: a dialog route shows its content as it is, so the dialog
// paints the look's dialog panel (shape and surface) behind its fields and buttons itself.
class QnmDialogPanel : public QWidget {
 public:
  explicit QnmDialogPanel(QWidget* parent = nullptr) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Eyebrow, bold title and an optional muted subtitle.
// Both wrap between words; with `outside` they are a name and text from the service (a room's), and a
// word longer than the line breaks where the line ends.
QWidget* qnmSectionTitle(const QString& eyebrow, const QString& title, const QString& subtitle = {},
                         bool outside = false);
// A centred box with icon, title and message.
QWidget* qnmEmpty(const QString& icon, const QString& title, const QString& message);
// A bordered panel with an information icon and the message.
class QnmStatus : public QWidget {
  Q_OBJECT
 public:
  explicit QnmStatus(const QString& message = {}, QWidget* parent = nullptr);
  void setMessage(const QString& message);
  QString message() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  OrvoText* text_;
};

// A list page: fixed header widgets, then one card per row the session gives when it is drawn, or
// the empty box, under an app bar.
class QnmListPage : public QWidget {
  Q_OBJECT
 public:
  QList<QnmListCard*> rows() const { return rows_; }
  // Draws the rows again from the session.
  void redraw();

 protected:
  QnmListPage(QnmContext context, const QString& objectName, const QString& title, const QString& eyebrow,
              QWidget* parent);
  void addHeader(QWidget* widget);
  virtual QList<QnmListCard*> makeRows() = 0;
  virtual QWidget* makeEmpty() = 0;
  void showEvent(QShowEvent* event) override;

  QnmContext context_;

 private:
  QVBoxLayout* header_;
  QVBoxLayout* list_;
  QList<QnmListCard*> rows_;
  QWidget* empty_ = nullptr;
};

// Shows the connecting screen until the loader has delivered once into the session, then the page
// the builder makes (built once). Reloads every 30 seconds while its page is the top page; at most
// one load runs at a time. A result that arrives after the gate is gone is dropped.
class QnmRemoteGate : public QWidget {
  Q_OBJECT
 public:
  using Loader = std::function<QCoro::Task<OrvoSocialInitialData>()>;
  using Builder = std::function<QWidget*(QnmRemoteGate* gate)>;
  static constexpr qint64 kRefreshMicros = 30'000'000;

  QnmRemoteGate(std::shared_ptr<QnmSession> session, Loader loader, Builder builder, QWidget* parent = nullptr);
  ~QnmRemoteGate() override;

  bool isLoaded() const { return loaded_; }
  bool hasFailed() const { return failed_; }
  bool isLoading() const { return loading_; }
  // The last load that ended succeeded.
  bool isConnected() const { return connected_; }
  QWidget* page() const { return page_; }
  OrvoButton* retryButton() const { return retry_; }
  QCoro::Task<void> load();

 Q_SIGNALS:
  // A load applied new data to the session (the page redraws from it).
  void refreshed();
  void connectedChanged(bool connected);

 private:
  void tick();
  void showState();

  std::shared_ptr<QnmSession> session_;
  Loader loader_;
  Builder builder_;
  OrvoClockTimer* timer_;
  QVBoxLayout* layout_;
  QWidget* connecting_ = nullptr;
  QWidget* spinner_ = nullptr;
  OrvoButton* retry_ = nullptr;
  QPointer<QWidget> page_;
  bool loaded_ = false, failed_ = false, loading_ = false, connected_ = false;
};

// A snack bar of 4 seconds over the page holding `context`.
void qnmSnack(const QWidget* context, const QString& text);
