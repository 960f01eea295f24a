/*
 * Shows one room's messages, keeps them current by polling, and sends posts through the adapter.
 * The session holds the messages and the unsent draft under the room's id, so a reopened page
 * starts from what was last known. A refresh replaces the stored list and redraw() rebuilds the
 * bubbles from it, while applyComposer() passes the status and busy state to the composer. The
 * flags posting_ and refreshing_ and the optional openingAuthor_ keep overlapping operations
 * apart. Code resumed after a wait checks a QPointer before it touches the page again.
 */
#include "app/community/pages/qnm_room_page.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPlainTextEdit>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_text.h"
#include "app/community/orvo_online_adapter.h"
#include "app/community/pages/qnm_composer.h"
#include "app/community/pages/qnm_message_bubble.h"
#include "app/community/pages/qnm_thread_page.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/orvo_community_presentation.h"
#include "app/writing/orvo_vavu_ruvez_host.h"

namespace {

// Serves both as the thrown error's text and as the status shown. The handlers catch everything
// and show this constant, so details of the adapter's own errors do not reach the member.
const QString kRoomNotConfirmed = QStringLiteral("The room did not confirm this post. Your draft remains here.");
const QString kRoomRefreshFailed = QStringLiteral("Unable to refresh room messages. Your draft is safe.");

// The welcome card's frame in the community's surface colours.
class RoomWelcomeCard : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    const OrvoTheme theme = OrvoThemeScope::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(orvoCommunityBorder(this, theme->colorScheme.outlineVariant), 1));
    painter.setBrush(orvoCommunitySurface(this, theme->colorScheme.surface));
    // The half-pixel inset keeps the one-pixel border inside the widget. At a width of 100 the
    // line is centred on 0.5 and 99.5, so it covers 0 to 1 and 99 to 100 and is not clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
  }
};

// The room's icon on a round badge in the community accent.
class RoomBadge : public QWidget {
 public:
  explicit RoomBadge(const QString& icon) {
    setFixedSize(52, 52);
    auto* centre = new QVBoxLayout(this);
    centre->setContentsMargins(0, 0, 0, 0);
    // A room without an icon name falls back to the forum icon, so the badge is not blank.
    centre->addWidget(new OrvoIcon(icon.isEmpty() ? QStringLiteral("forum") : icon, 26), 0, Qt::AlignCenter);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const OrvoTheme theme = OrvoThemeScope::of(this);
    QColor fill = orvoCommunityAccent(this, theme->colorScheme.primary);
    // At 16 percent opacity the accent is a tint, and the card's surface shows through behind the
    // icon.
    fill.setAlphaF(0.16);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(rect());
  }
};

}  // namespace

QWidget* qnmRoomWelcome(const OrvoPublicRoom& room) {
  auto* card = new RoomWelcomeCard;
  card->setObjectName(QStringLiteral("qnm-room-welcome"));
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(16, 16, 16, 16);
  row->setSpacing(14);
  row->addWidget(new RoomBadge(room.icon), 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  OrvoText* name = qnmText(room.name, &OrvoTextTheme::headlineSmall);
  name->setObjectName(QStringLiteral("qnm-room-welcome-name"));
  name->setWordWrap(true);
  name->setBreaksLongWords(true);
  texts->addWidget(name);
  OrvoText* description = qnmText(room.description, &OrvoTextTheme::bodyMedium, true);
  description->setObjectName(QStringLiteral("qnm-room-welcome-description"));
  description->setWordWrap(true);
  description->setBreaksLongWords(true);
  texts->addWidget(description);
  row->addLayout(texts, 1);
  return card;
}

// context_ must stay declared before poll_ in the class, because members are initialised in
// declaration order and the timer takes its clock from the session.
QnmRoomPage::QnmRoomPage(QnmContext context, OrvoPublicRoom room, QWidget* parent)
    : QWidget(parent),
      context_(std::move(context)),
      room_(std::move(room)),
      poll_(new OrvoClockTimer(*context_.session->clock, this)),
      empty_(qnmEmpty(QStringLiteral("forum"), QStringLiteral("The room is ready"),
                      QStringLiteral("No confirmed room messages are loaded in this session."))),
      composer_(new QnmComposer({})) {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* list = new QWidget;
  list->setObjectName(QStringLiteral("qnm-room-messages"));
  rows_ = new QVBoxLayout(list);
  rows_->setContentsMargins(16, 18, 16, 20);
  rows_->setSpacing(8);
  rows_->addWidget(qnmRoomWelcome(room_));
  // Adds 6 to the layout's spacing of 8, which makes a gap of 14 below the welcome card.
  rows_->addSpacing(14 - rows_->spacing());
  rows_->addWidget(empty_);
  rows_->addStretch(1);
  column->addWidget(qnmScroll(list), 1);
  column->addWidget(composer_);
  auto* frame = qnmRoyalScaffold(body, qnmAppBar(room_.name, QStringLiteral("PUBLIC ROOM")),
                                 QStringLiteral("qnm-room-page-") + room_.id);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame);

  // Restores the draft the destructor or send() left for this room; without one the composer
  // starts empty.
  composer_->setText(context_.session->roomDrafts.value(room_.id));
  applyComposer();
  // Shows the messages already in the session at once; the refresh() below then fetches newer
  // ones.
  redraw();
  connect(poll_, &OrvoClockTimer::timeout, this, &QnmRoomPage::poll);
  poll_->start(kPollMicros);
  refresh();
}

QnmRoomPage::~QnmRoomPage() {
  poll_->stop();
  // The composer is a child widget, destroyed later by the QWidget destructor, so its text can
  // still be read here.
  context_.session->roomDrafts[room_.id] = composer_->text();
}

void QnmRoomPage::poll() {
  // Skips the tick instead of postponing it. A page covered by another catches up at the first
  // tick after it is on top again.
  if (posting_ || !qnmIsTopPage(this)) return;
  refresh();
}

void QnmRoomPage::setStatus(std::optional<QString> status) {
  status_ = std::move(status);
  applyComposer();
}

// Rebuilds the complete set of inputs from the page's fields, so call it after a change to status_
// or posting_. The typed text is not among them.
void QnmRoomPage::applyComposer() {
  QnmComposerInputs in;
  in.fieldId = QStringLiteral("qnm-room-composer-") + room_.id;
  in.sendId = QStringLiteral("qnm-room-send-") + room_.id;
  in.hint = QStringLiteral("Write for this room");
  in.status = status_;
  in.busy = posting_;
  QPointer<QnmRoomPage> self(this);
  in.send = [self] { if (self) self->send(); };
  composer_->setInputs(std::move(in));
}

QStringList QnmRoomPage::shownIds() const {
  QStringList ids;
  for (const QnmMessageBubble* bubble : shown_) ids << bubble->inputs().message.id;
  return ids;
}

// Returns null when no shown bubble has this id. The pointer holds until the next redraw(), which
// replaces the bubbles.
QnmMessageBubble* QnmRoomPage::bubble(const QString& messageId) const {
  for (QnmMessageBubble* bubble : shown_) {
    if (bubble->inputs().message.id == messageId) return bubble;
  }
  return nullptr;
}

void QnmRoomPage::redraw() {
  for (QnmMessageBubble* bubble : shown_) {
    bubble->hide();
    bubble->setObjectName(QString());
    // Deletion is deferred because openAuthor(), reached from a bubble's own callback, redraws
    // while that bubble may still be running code. Hiding it and clearing its name take the old
    // bubble out of view and out of name lookups meanwhile.
    bubble->deleteLater();
  }
  shown_.clear();
  QPointer<QnmRoomPage> self(this);
  const QList<OrvoSocialMessage> messages = context_.session->messages.value(room_.id);
  for (const OrvoSocialMessage& message : messages) {
    const QString author = orvoTrim(message.senderId.value_or(QString()));
    QnmMessageBubbleInputs in;
    in.message = message;
    in.compact = false;
    // The member's own messages and those without a sender id get no author action, matching the
    // check in openAuthor().
    if (!message.isMine && !author.isEmpty()) {
      in.openAuthor = [self, message] { if (self) self->openAuthor(message); };
      in.opening = openingAuthor_ == author;
    }
    auto* bubble = new QnmMessageBubble(std::move(in));
    bubble->setObjectName(QStringLiteral("qnm-message-") + message.id);
    // The last layout item is the stretch, so inserting before it keeps the bubbles in message
    // order. On the first pass there are four items, and the first bubble goes in at index 3.
    rows_->insertWidget(rows_->count() - 1, bubble);
    shown_ << bubble;
  }
  empty_->setVisible(messages.isEmpty());
}

QCoro::Task<void> QnmRoomPage::refresh() {
  // One read at a time: a poll that arrives during a slow read returns here, and the flag is
  // cleared after success and failure alike.
  if (refreshing_) co_return;
  refreshing_ = true;
  QPointer<QnmRoomPage> self(this);
  std::shared_ptr<OrvoSocialAdapter> adapter = context_.adapter;
  std::shared_ptr<QnmSession> session = context_.session;
  const QString id = room_.id;
  try {
    // A room of the session alone is never asked of the backend.
    if (isSessionOnly() || !adapter || !adapter->roomMessages) throw OrvoStateError(kRoomRefreshFailed);
    auto reading = adapter->roomMessages(id);
    QList<OrvoSocialMessage> messages = co_await std::move(reading);
    if (self) {
      // The fetched list replaces the stored one outright, and must be stored before redraw(),
      // which reads it from the session.
      session->messages.insert(id, messages);
      self->redraw();
    }
  } catch (...) {
    if (self) self->setStatus(kRoomRefreshFailed);
  }
  if (self) self->refreshing_ = false;
}

QCoro::Task<void> QnmRoomPage::send() {
  if (posting_) co_return;
  QPointer<QnmRoomPage> self(this);
  QList<QWidget*> editors{static_cast<QWidget*>(composer_->editor())};
  auto settling = OrvoVavuRuvezHost::finishWriting(this, editors);
  const bool settled = co_await std::move(settling);
  if (!self) co_return;
  if (!settled) {
    setStatus(QStringLiteral("Your draft is still changing. Try again when ready."));
    co_return;
  }
  const QString text = composer_->text();
  const QString trimmed = orvoTrim(text);
  // Checked again because another send may have started while this one waited for the text to
  // settle.
  if (posting_) co_return;
  std::shared_ptr<QnmSession> session = context_.session;
  const QString id = room_.id;
  // Stored before posting so the text can be compared once the post is confirmed. If the page
  // closes meanwhile, its destructor writes the composer's current text here, and an edited draft
  // then differs and is kept.
  session->roomDrafts[id] = text;
  if (trimmed.isEmpty()) {
    setStatus(QStringLiteral("Write something for this room before posting it."));
    co_return;
  }
  // Set before setStatus(), which passes it to the composer as busy. It stays set through the
  // refresh below, so polling is held off until the post is finished.
  posting_ = true;
  setStatus(std::nullopt);
  std::shared_ptr<OrvoSocialAdapter> adapter = context_.adapter;
  OrvoSocialActionResult result;
  try {
    if (isSessionOnly() || !adapter || !adapter->postRoomMessage) throw OrvoStateError(kRoomNotConfirmed);
    const OrvoRoomDraft draft{id, trimmed};
    auto posting = adapter->postRoomMessage(draft);
    result = co_await std::move(posting);
  } catch (...) {
    if (self) {
      self->posting_ = false;
      self->setStatus(kRoomNotConfirmed);
    }
    co_return;
  }
  // Confirmed: the draft goes even when the page has closed meanwhile, unless it was changed since.
  if (session->roomDrafts.value(id) == text) session->roomDrafts.remove(id);
  if (!self) co_return;
  auto reading = refresh();
  co_await std::move(reading);
  if (!self) co_return;
  session->roomDrafts.remove(id);
  composer_->setText(QString());
  posting_ = false;
  // Comes after the refresh, so the confirmed post's message replaces any refresh error.
  setStatus(result.message);
}

// Takes the message by value because the coroutine outlives the bubble that started it: redraw()
// discards that bubble.
QCoro::Task<void> QnmRoomPage::openAuthor(OrvoSocialMessage message) {
  const QString author = orvoTrim(message.senderId.value_or(QString()));
  // Only one conversation is opened at a time, whoever the author is.
  if (message.isMine || author.isEmpty() || openingAuthor_) co_return;
  QPointer<QnmRoomPage> self(this);
  openingAuthor_ = author;
  redraw();
  std::shared_ptr<OrvoSocialAdapter> adapter = context_.adapter;
  std::shared_ptr<QnmSession> session = context_.session;
  try {
    std::optional<OrvoConversationSummary> conversation;
    // A conversation already known for this author is reused, and the adapter is asked only if
    // none is found.
    for (const OrvoConversationSummary& known : std::as_const(session->conversations)) {
      if (known.peerUid == author) {
        conversation = known;
        break;
      }
    }
    if (!conversation) {
      if (!adapter || !adapter->beginConversationByUid) throw OrvoStateError(QStringLiteral("No adapter."));
      auto beginning = adapter->beginConversationByUid(author);
      conversation = co_await std::move(beginning);
    }
    if (!self) co_return;
    // The summary must belong to the requested author and have an id before it is stored or
    // opened; otherwise the member sees the failure notice.
    if (conversation->peerUid != author || conversation->id.isEmpty()) {
      throw OrvoStateError(QStringLiteral("Conversation could not be verified."));
    }
    const OrvoConversationSummary summary = *conversation;
    // Removing before prepending moves the conversation to the front without a duplicate: with A,
    // B, C stored, opening B gives B, A, C.
    session->conversations.removeIf([&](const OrvoConversationSummary& s) { return s.id == summary.id; });
    session->conversations.prepend(summary);
    auto opening = qnmPush(this, new QnmThreadPage(context_, summary, false));
    co_await std::move(opening);
  } catch (...) {
    if (self) qnmSnack(self, QStringLiteral("Could not open this user chat. Try again."));
  }
  if (!self) co_return;
  // Reached after success and failure alike, so the author lines leave their opening state and
  // another conversation can be opened.
  openingAuthor_.reset();
  redraw();
}
