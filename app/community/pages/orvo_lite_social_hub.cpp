/*
 * Builds the Quenmar hub, a header over one of five sections, and the navigator that makes single
 * pages outside it. Both wrap their content in a collaboration scope and a remote gate, which is
 * given a loader for the initial data and a builder for the page. In the hub, the builder leads
 * through buildPage to rebuild, which makes the header and the body; later section changes and
 * refreshes come back to rebuild or refresh the body in place. Hub, pages and navigator share one
 * session and one adapter through shared pointers, handed on in a QnmContext.
 */
#include "app/community/pages/orvo_lite_social_hub.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include "app/common/orvo_error.h"
#include "app/community/orvo_online_adapter.h"
#include "app/community/pages/qnm_conversations.h"
#include "app/community/pages/qnm_mail_center.h"
#include "app/community/pages/qnm_pages.h"
#include "app/community/pages/qnm_profile_pages.h"
#include "app/community/pages/qnm_thread_page.h"
#include "app/personal/social/orvo_social_collaboration.h"
#include "app/personal/social/orvo_social_collaboration_scope.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_phone_scaffold.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/orvo_community_presentation.h"

namespace {

// The connection dot: green while the last load succeeded.
}  // namespace

// The state shows twice, as a colour and as an accessible name, so it doesn't depend on seeing the
// colour.
class QnmConnectionDot : public QWidget {
 public:
  explicit QnmConnectionDot(bool connected) {
    setObjectName(QStringLiteral("qnm-hub-connection"));
    setFixedSize(12, 12);
    setConnected(connected);
  }
  // The constructor goes through here as well, so the name and the colour agree from the start.
  void setConnected(bool connected) {
    connected_ = connected;
    setAccessibleName(connected ? QStringLiteral("Quenmar account connected")
                                : QStringLiteral("Quenmar account not connected"));
    // Schedules a repaint; without it the old colour would stay until something else caused one.
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The green is fixed, while the muted colour is looked up from the theme at each paint, so it
    // follows the theme in force at the next repaint.
    painter.setBrush(connected_ ? QColor(0xFF2E7D32)
                                : orvoCommunityMuted(this, OrvoThemeScope::of(this)->colorScheme.onSurfaceVariant));
    // Taking one pixel off each side turns the 12 by 12 widget into a 10 by 10 circle, which
    // leaves room for the smoothed edge.
    painter.drawEllipse(rect().adjusted(1, 1, -1, -1));
  }

 private:
  bool connected_ = false;
};

namespace {

// The walk starts at the widget itself and ends at the top of its parents; null gives false. The
// answer depends on where the widget is parented at that moment, so it is worth asking again after
// a move.
bool insidePhoneScaffold(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (qobject_cast<const OrvoPhoneScaffold*>(w)) return true;
  }
  return false;
}

// Adding a child to the column hands its ownership to content, so callers create the widgets and
// then let go of them.
QWidget* scrolling(QList<QWidget*> children) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  for (QWidget* child : children) column->addWidget(child);
  // The stretch takes up spare height, so a short list stays packed at the top instead of
  // spreading out.
  column->addStretch(1);
  return qnmScroll(content);
}

QnmListCard* card(const QString& name, const QString& icon, const QString& title, const QString& subtitle,
                  std::function<void()> tap) {
  auto* c = new QnmListCard({icon, title, subtitle, {}, {}, std::move(tap)});
  c->setObjectName(name);
  return c;
}

}  // namespace

// The two counts are read once, while the cards are made. A card doesn't follow the session
// afterwards, so the hub builds this section again when the data changes. World and contacts open
// a page; the other two cards switch the hub's section through select.
QWidget* qnmHome(QnmContext context, std::function<void(OrvoSocialSection)> select) {
  const qsizetype chats = context.session->conversations.size();
  const qsizetype contacts = context.session->contacts.size();
  QnmOpen open = context.open;
  return scrolling({
      qnmText(QStringLiteral("QNM is connected across your devices."), &OrvoTextTheme::bodyMedium, true),
      card(QStringLiteral("qnm-home-world"), QStringLiteral("public"), QStringLiteral("QNM World"),
           QStringLiteral("Chat with the whole Quenmar community"),
           [context] {
             std::function<QWidget*()> build = [context] { return qnmRoomPage(context, qnmWorldRoom()); };
             context.open(build);
           }),
      card(QStringLiteral("qnm-home-trending"), QStringLiteral("local_fire_department"), QStringLiteral("Trending Rooms"),
           QStringLiteral("The same active rooms available on every QNM device"),
           [select] { select(OrvoSocialSection::rooms); }),
      card(QStringLiteral("qnm-home-recent"), QStringLiteral("chat_bubble_outline"), QStringLiteral("Recent Chats"),
           chats ? QString::number(chats) + QStringLiteral(" recent conversations")
                 : QStringLiteral("Your latest conversations will appear here"),
           [select] { select(OrvoSocialSection::conversations); }),
      card(QStringLiteral("qnm-home-zezed"), QStringLiteral("people"), QStringLiteral("Zaviv Uvor"),
           contacts ? QString::number(contacts) + QStringLiteral(" QNM connections")
                    : QStringLiteral("Your QNM connections will appear here"),
           [context] {
             std::function<QWidget*()> build = [context] { return qnmContactsPage(context); };
             context.open(build);
           }),
  });
}

QWidget* qnmMore(QnmContext context, std::function<void(OrvoSocialSection)> select) {
  // Turns a page maker into a tap handler. The page is made when the card is tapped, not when this
  // list is built, and each tap makes a new one.
  const auto opener = [context](std::function<QWidget*(const QnmContext&)> page) {
    return [context, page] {
      std::function<QWidget*()> build = [context, page] { return page(context); };
      context.open(build);
    };
  };
  auto* status = new QnmStatus((context.adapter ? context.adapter->backendLabel : QString()) +
                               QStringLiteral(" is connected through the application adapter."));
  return scrolling({
      qnmSectionTitle(QStringLiteral("QUENMAR"), QStringLiteral("Chat Features"),
                      QStringLiteral("Select an original Quenmar pathway.")),
      card(QStringLiteral("qnm-more-profile"), QStringLiteral("account_circle"), QStringLiteral("Profile"),
           QStringLiteral("Name, handle, location, and a short introduction"),
           opener([](const QnmContext& c) -> QWidget* { return new QnmProfilePage(c); })),
      card(QStringLiteral("qnm-more-prayer"), QStringLiteral("volunteer_activism"), QStringLiteral("Prayer Share"),
           QStringLiteral("Write privately or prepare a community prayer"), opener(qnmPrayerPage)),
      card(QStringLiteral("qnm-more-zezed"), QStringLiteral("people"), QStringLiteral("Zaviv Uvor"),
           QStringLiteral("Your trusted friends and connections"), opener(qnmContactsPage)),
      card(QStringLiteral("qnm-more-main-room"), QStringLiteral("forum"), QStringLiteral("Main Chat Room"),
           QStringLiteral("Community chat with Prayer Mode"), [select] { select(OrvoSocialSection::rooms); }),
      card(QStringLiteral("qnm-more-private-rooms"), QStringLiteral("meeting_room"), QStringLiteral("My Private Rooms"),
           QStringLiteral("View and create private discussion rooms"), [select] { select(OrvoSocialSection::rooms); }),
      status,
  });
}

// The hub.

OrvoLiteSocialHub::OrvoLiteSocialHub(OrvoSocialSection section, OrvoSocialNavigator* navigator, QWidget* parent)
    : QWidget(parent),
      session_(navigator ? navigator->session() : std::make_shared<QnmSession>()),
      adapter_(navigator ? navigator->adapter() : nullptr),
      friendCalendar_(navigator ? navigator->friendCalendar() : QnmFriendCalendar()),
      section_(section),
      scope_(new OrvoSocialCollaborationScope(adapter_ ? adapter_->collaboration.data() : nullptr)) {
  // Without a navigator the hub has a new session of its own and no adapter, so the loader below
  // fails with "Quenmar is not connected."
  setObjectName(QStringLiteral("qnm-hub"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scope_);
  // The loader holds its own share of the adapter, so a load doesn't depend on the hub still being
  // there.
  std::shared_ptr<OrvoSocialAdapter> adapter = adapter_;
  QnmRemoteGate::Loader loader = [adapter]() -> QCoro::Task<OrvoSocialInitialData> {
    // The throw happens inside a coroutine, so the error travels in the task and reaches whoever
    // awaits it, not the code that called the loader.
    if (!adapter || !adapter->loadInitialData) throw OrvoStateError(QStringLiteral("Quenmar is not connected."));
    auto loading = adapter->loadInitialData();
    co_return co_await std::move(loading);
  };
  QPointer<OrvoLiteSocialHub> self(this);
  // buildPage ends up in connected(), which reads gate_, so the builder must not run before this
  // assignment is done. Once the hub is gone it answers with an empty widget.
  gate_ = new QnmRemoteGate(session_, loader, [self](QnmRemoteGate*) -> QWidget* {
    return self ? self->buildPage() : new QWidget;
  });
  scope_->setChild(gate_);
  connect(gate_, &QnmRemoteGate::refreshed, this, &OrvoLiteSocialHub::refreshBody);
  // A connection change recolours the dot and leaves the body alone. The check covers a signal
  // that comes before buildPage has made a dot.
  connect(gate_, &QnmRemoteGate::connectedChanged, this, [this](bool connected) {
    if (dot_) dot_->setConnected(connected);
  });
}

// Gives pages a way to open further pages through this hub. The opener holds a guarded pointer, so
// a page that outlives the hub can still call it and nothing happens.
QnmContext OrvoLiteSocialHub::context() {
  QPointer<OrvoLiteSocialHub> self(this);
  QnmOpen open = [self](std::function<QWidget*()> build) -> QCoro::Task<void> {
    if (!self) co_return;
    auto pending19 = self->open(std::move(build));
    co_await std::move(pending19);
  };
  return QnmContext{session_, adapter_, open, friendCalendar_};
}

// build is taken by value because a coroutine's frame must own what it uses. An empty function
// ends the call with nothing opened.
QCoro::Task<void> OrvoLiteSocialHub::open(std::function<QWidget*()> build) {
  if (!build) co_return;
  // The hub can be destroyed while the push is awaited, so after the wait it is reached through
  // this pointer and not through this.
  QPointer<OrvoLiteSocialHub> self(this);
  QWidget* page = build();
  auto pending20 = qnmPush(this, page);
  co_await std::move(pending20);
  // The opened page shares the session and may have changed it, so the counts and lists are
  // brought up to date once the push has finished.
  if (self) self->refreshBody();
}

// holder_ also serves as the sign that the page exists: setSection and refreshBody do no widget
// work until it is set. It needs its layout before rebuild, which adds the header and body to it.
QWidget* OrvoLiteSocialHub::buildPage() {
  holder_ = new QWidget;
  new QVBoxLayout(holder_);
  holder_->layout()->setContentsMargins(12, 4, 12, 12);
  holder_->layout()->setSpacing(12);
  rebuild();
  return qnmRoyalScaffold(holder_, nullptr, QStringLiteral("qnm-hub-page"));
}

bool OrvoLiteSocialHub::connected() const { return gate_->isConnected(); }

QString OrvoLiteSocialHub::sectionTitle(OrvoSocialSection section) {
  switch (section) {
    case OrvoSocialSection::home: return QStringLiteral("Quenmar");
    case OrvoSocialSection::conversations: return QStringLiteral("Conversations");
    case OrvoSocialSection::rooms: return QStringLiteral("Quenmar Rooms");
    case OrvoSocialSection::mail: return QStringLiteral("Mail Center");
    case OrvoSocialSection::more: return QStringLiteral("More");
  }
  // Reached by a value outside the enum. With no default case, compilers can warn when a new
  // section has no title.
  return {};
}

void OrvoLiteSocialHub::setSection(OrvoSocialSection section) {
  // Choosing the section already shown does nothing, so its body and any search typed there
  // survive.
  if (section_ == section) return;
  section_ = section;
  // Before the page exists the choice is just stored, and the first rebuild picks it up.
  if (holder_) rebuild();
}

// Goes back in two steps: any other section leads to home, and from home the surrounding navigator
// is popped if there is one and it can pop.
void OrvoLiteSocialHub::back() {
  if (section_ != OrvoSocialSection::home) {
    setSection(OrvoSocialSection::home);
    return;
  }
  if (OrvoNavigator* navigator = OrvoNavigator::maybeOf(this); navigator && navigator->canPop()) navigator->maybePop();
}

// The header and the section body, made again for a new section or connection state.
void OrvoLiteSocialHub::rebuild() {
  QLayout* layout = holder_->layout();
  // rebuild is often reached from a press on the back button or a card inside these very widgets.
  // Deleting them at once would destroy the sender while its handler runs; deleteLater waits for
  // the event loop, and Qt then takes them out of the layout.
  if (header_) header_->deleteLater();
  if (body_) body_->deleteLater();
  header_ = new QWidget;
  header_->setObjectName(QStringLiteral("qnm-hub-header"));
  auto* row = new QHBoxLayout(header_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  // The back button is left out in one case, the home section inside a phone scaffold. This is
  // asked on each rebuild, since the hub may have been given a parent since the last one.
  if (!insidePhoneScaffold(this) || section_ != OrvoSocialSection::home) {
    OrvoButton* back = orvoIconButton(QStringLiteral("arrow_back"), QStringLiteral("Back"), QStringLiteral("qnm-hub-back"));
    orvoConnectPress(back, [this] { this->back(); });
    row->addWidget(new OrvoCornerControl(back, 52));
  } else {
    // A blank of the same 52 size keeps the titles from moving sideways between sections with and
    // without the button.
    auto* blank = new QWidget;
    blank->setFixedSize(52, 52);
    row->addWidget(blank);
  }
  auto* titles = new QVBoxLayout;
  titles->setSpacing(0);
  titles->addWidget(qnmText(QStringLiteral("QUENMAR"), &OrvoTextTheme::labelSmall, true));
  OrvoText* title = qnmText(sectionTitle(section_), &OrvoTextTheme::titleLarge);
  title->setObjectName(QStringLiteral("qnm-hub-title"));
  titles->addWidget(title);
  row->addLayout(titles, 1);
  // connectedChanged updates an existing dot, so a newly made one has to ask the gate for the
  // current state.
  dot_ = new QnmConnectionDot(connected());
  row->addWidget(dot_, 0, Qt::AlignVCenter);
  static_cast<QVBoxLayout*>(layout)->addWidget(header_);

  QPointer<OrvoLiteSocialHub> self(this);
  // Cards keep a copy of this, and calling it replaces the body they sit in. The guarded pointer
  // makes a late call harmless once the hub is gone.
  const auto select = [self](OrvoSocialSection section) {
    if (self) self->setSection(section);
  };
  const QnmContext ctx = context();
  // Each section must assign body_ here, because it is used right after the switch. A new section
  // needs a case here and one in sectionTitle.
  switch (section_) {
    case OrvoSocialSection::home: body_ = qnmHome(ctx, select); break;
    case OrvoSocialSection::conversations: body_ = new QnmConversations(ctx); break;
    case OrvoSocialSection::rooms: body_ = qnmRoomsSection(ctx); break;
    case OrvoSocialSection::mail: body_ = qnmMailCenter(ctx); break;
    case OrvoSocialSection::more: body_ = qnmMore(ctx, select); break;
  }
  // A section that named itself keeps its name; the general one is a fallback.
  body_->setObjectName(body_->objectName().isEmpty() ? QStringLiteral("qnm-hub-section") : body_->objectName());
  // The stretch of 1 gives the body the height that the header leaves. The cast holds because
  // buildPage installs a QVBoxLayout.
  static_cast<QVBoxLayout*>(layout)->addWidget(body_, 1);
}

// Counts and lists show what the session holds now; the conversation list and the mail center keep
// their search (and the mail center its segment).
void OrvoLiteSocialHub::refreshBody() {
  if (!holder_) return;
  // The cast gives null for another type or for no body, so the remaining sections fall through to
  // rebuild, which makes their header and body anew.
  if (auto* conversations = qobject_cast<QnmConversations*>(body_)) {
    conversations->refresh();
    return;
  }
  if (auto* mail = qobject_cast<QnmMailCenter*>(body_)) {
    mail->refresh();
    return;
  }
  rebuild();
}

// The widget has no parent yet, so the caller has to place it or delete it.
QWidget* orvoLiteQuenmar(OrvoSocialSection section, OrvoSocialNavigator* navigator) {
  return new OrvoLiteSocialHub(section, navigator);
}

// The navigator.

OrvoSocialNavigator::OrvoSocialNavigator(std::shared_ptr<QnmSession> session, std::shared_ptr<OrvoSocialAdapter> adapter,
                                         QnmFriendCalendar friendCalendar)
    : session_(session ? std::move(session) : std::make_shared<QnmSession>()),
      adapter_(std::move(adapter)),
      friendCalendar_(std::move(friendCalendar)) {}

// The loader and the builder capture copies of the adapter and context, not the navigator, so the
// returned page works on after the navigator is gone. The caller owns the result until it is given
// a parent.
QWidget* OrvoSocialNavigator::page(QWidget* context, OrvoSocialDestination destination) {
  auto* scope = new OrvoSocialCollaborationScope(adapter_ ? adapter_->collaboration.data() : nullptr);
  std::shared_ptr<OrvoSocialAdapter> adapter = adapter_;
  QnmRemoteGate::Loader loader = [adapter]() -> QCoro::Task<OrvoSocialInitialData> {
    if (!adapter || !adapter->loadInitialData) throw OrvoStateError(QStringLiteral("Quenmar is not connected."));
    auto loading = adapter->loadInitialData();
    co_return co_await std::move(loading);
  };
  // Pages open onto the navigator of the given context, or of the page itself when none is given.
  QPointer<QWidget> where(context ? context : scope);
  const QnmContext ctx{session_, adapter_, qnmOpenOn(where), friendCalendar_};
  QnmRemoteGate::Builder builder = [ctx, destination](QnmRemoteGate*) -> QWidget* {
    switch (destination) {
      case OrvoSocialDestination::world: return qnmRoomPage(ctx, qnmWorldRoom());
      case OrvoSocialDestination::trending: return qnmTrendingRoomsPage(ctx);
      case OrvoSocialDestination::recent:
        // Shown outside the hub, the conversation list has no hub header, so it gets its own app
        // bar and page margins here.
        return qnmRoyalScaffold(new QnmConversations(ctx, {kQnmPageMargin, 12, kQnmPageMargin, kQnmPageMargin}),
                                qnmAppBar(QStringLiteral("Recent Chats"), QStringLiteral("QUENMAR")));
      case OrvoSocialDestination::zezed: return qnmContactsPage(ctx);
      case OrvoSocialDestination::profile: return new QnmProfilePage(ctx);
    }
    return new QWidget;
  };
  auto* gate = new QnmRemoteGate(session_, loader, builder);
  scope->setChild(gate);
  return scope;
}

// Loads one conversation, checks it, puts it at the top of the session's list and opens its
// thread. The id is taken by value because it is needed again after the wait.
QCoro::Task<void> OrvoSocialNavigator::openConversation(QWidget* context, QString conversationId) {
  // These copies are made before the first wait, so nothing after it touches the navigator, which
  // may be gone by then.
  std::shared_ptr<OrvoSocialAdapter> adapter = adapter_;
  std::shared_ptr<QnmSession> session = session_;
  const QnmFriendCalendar friendCalendar = friendCalendar_;
  if (!adapter || !adapter->loadConversation) throw OrvoStateError(QStringLiteral("This private conversation could not be verified."));
  QPointer<QWidget> where(context);
  auto pending21 = adapter->loadConversation(conversationId);
  const OrvoConversationSummary summary = co_await std::move(pending21);
  // If the widget to open on has gone during the load, the call ends quietly and the session stays
  // unchanged.
  if (!where) co_return;
  // Checked after the wait, so it judges the state at the moment of opening. The answer must carry
  // the id that was asked for and a peer, and the collaboration must still be current; failing any
  // of these leaves the session as it was.
  const bool verified = summary.id == conversationId && summary.peerUid && adapter->collaboration &&
                        adapter->collaboration->isCurrent();
  if (!verified) throw OrvoStateError(QStringLiteral("This private conversation could not be verified."));
  // Removing the old entry first keeps one entry per conversation and moves it to the front:
  // opening B in A, B, C gives B, A, C.
  session->conversations.removeIf([&](const OrvoConversationSummary& s) { return s.id == conversationId; });
  session->conversations.prepend(summary);
  const QnmContext ctx{session, adapter, qnmOpenOn(where), friendCalendar};
  auto pending22 = qnmPush(where, new QnmThreadPage(ctx, summary, false));
  co_await std::move(pending22);
}
