/*
 * Shows one conversation and turns composer, picker and drag input into calls on the social
 * adapter. refresh() stores the adapter's messages in the session and its bubble snapshot in the
 * page, then redraw() rebuilds the rows from both. Sending, merging and the AirDrop hold busy_
 * while they run, which pauses polling and makes the rows non-interactive; adding the peer has its
 * own flag. The coroutines can outlive the page, so they guard it with a QPointer and test that
 * after waiting before touching members. Drafts live in the session, keyed by conversation id, and
 * so survive the page.
 */
#include "app/community/pages/qnm_thread_page.h"

#include <qcoro/qcorofuture.h>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_text.h"
#include "app/community/pages/orvo_duvuruziz.h"
#include "app/community/pages/orvo_prayer_share_picker.h"
#include "app/community/pages/qnm_composer.h"
#include "app/community/pages/qnm_message_bubble.h"
#include "app/community/pages/qnm_profile_pages.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/writing/orvo_vavu_ruvez_host.h"

namespace {
// Serves both as the text of the error thrown when no send function is available and as the status
// shown for a failed send, so the two cases read the same to the member.
const QString kNotConfirmed =
    QStringLiteral("The community service did not confirm this send. Your draft remains on this phone.");
}

QnmThreadPage::QnmThreadPage(QnmContext context, OrvoConversationSummary conversation, bool prayerMode,
                             QWidget* parent)
    : QWidget(parent),
      context_(std::move(context)),
      conversation_(std::move(conversation)),
      prayerMode_(prayerMode),
      poll_(new OrvoClockTimer(*context_.session->clock, this)),
      list_(new QWidget),
      rows_(new QVBoxLayout(list_)),
      empty_(qnmEmpty(QStringLiteral("chat_bubble_outline"), QStringLiteral("A quiet beginning"),
                      QStringLiteral("No confirmed messages are loaded in this conversation."))),
      composer_(new QnmComposer({})) {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  QList<QWidget*> actions;
  // Without a peer uid neither the profile button nor zezed_ is created. zezed_ then stays null,
  // which applyComposer() tests before it touches the button.
  if (conversation_.peerUid) {
    OrvoButton* profile = orvoIconButton(QStringLiteral("account_circle"), QStringLiteral("Friend's profile"),
                                         QStringLiteral("qnm-thread-peer-profile"));
    connect(profile, &QAbstractButton::clicked, this, &QnmThreadPage::openPeerProfile);
    actions << profile;
    // Created with no text: the label, icon and enabled state come from applyComposer(), which
    // runs before the constructor ends.
    zezed_ = new OrvoButton(OrvoButtonKind::text, QString());
    zezed_->setObjectName(QStringLiteral("qnm-thread-add-zezed"));
    orvoConnectPress(zezed_, [this] { addZezed(); });
    column->addWidget(zezed_, 0, Qt::AlignLeft);
  }
  rows_->setContentsMargins(14, 14, 14, 20);
  rows_->setSpacing(8);
  // This stretch stays the last layout item, below the rows. redraw() relies on it when it inserts
  // at count() - 1.
  rows_->addStretch(1);
  list_->setObjectName(QStringLiteral("qnm-thread-messages"));
  scroll_ = qnmScroll(list_);
  column->addWidget(scroll_, 1);
  // The list and the empty notice take the same stretch factor because they stand in for each
  // other: redraw() shows one and hides the other.
  column->addWidget(empty_, 1);
  column->addWidget(composer_);
  auto* frame = qnmRoyalScaffold(body, qnmAppBar(conversation_.title, QStringLiteral("CONVERSATION"), actions),
                                 QStringLiteral("qnm-thread-page"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame);

  // Keep the scroll at the newest message while content grows, unless the member scrolled up.
  connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
    scroll_->verticalScrollBar()->setValue(max);
  });
  // The saved draft goes in before textEdited is connected, so restoring it cannot reach the
  // handler below. value() yields an empty string for a conversation without a draft.
  composer_->setText(context_.session->conversationDrafts.value(conversation_.id));
  connect(composer_, &QnmComposer::textEdited, this, [this] { applyComposer(); });
  applyComposer();
  // Draws whatever messages the session already holds for this conversation, so a reopened page
  // has content before the first fetch answers.
  redraw();
  connect(poll_, &OrvoClockTimer::timeout, this, &QnmThreadPage::poll);
  poll_->start(kPollMicros);
  // Comes last because the coroutine runs at once up to its first wait. With no adapter it fails
  // right here and calls setStatus(), which needs the composer and its inputs in place.
  refresh();
}

// The text is saved here because typing alone does not write to the session. A send still waiting
// for its answer compares this stored draft with what it sent and removes it when they are equal.
QnmThreadPage::~QnmThreadPage() {
  poll_->stop();
  storeDraft(composer_->text());
  delete dragImage_;
}

void QnmThreadPage::storeDraft(const QString& text) { context_.session->conversationDrafts[conversation_.id] = text; }

// Skipped while dragging because a refresh ends in redraw(), which would replace the row being
// dragged and the row under the pointer. A skipped tick is not made up; the next one tries again.
void QnmThreadPage::poll() {
  if (!qnmIsTopPage(this) || busy_ || dragging_) return;
  refresh();
}

// The composer works from a copy of its inputs, so changing status_ has no visible effect until
// applyComposer() hands over a new set. An empty optional clears the line.
void QnmThreadPage::setStatus(std::optional<QString> status) {
  status_ = std::move(status);
  applyComposer();
}

void QnmThreadPage::setBusy(bool busy) {
  // Leaving early on an unchanged value spares a rebuild of all rows. On a real change the redraw
  // is required, since each row fixes its interactive flag when it is constructed.
  if (busy_ == busy) return;
  busy_ = busy;
  applyComposer();
  redraw();
}

bool QnmThreadPage::peerListed() const {
  if (!conversation_.peerUid) return false;
  for (const OrvoContact& contact : context_.session->contacts) {
    if (contact.id == *conversation_.peerUid) return true;
  }
  return false;
}

// Builds the composer's complete inputs from the page's current fields instead of changing single
// ones. Code that alters status_, busy_, prayerMode_ or adding_ directly must call this
// afterwards, or the composer and the add button keep showing the old state.
void QnmThreadPage::applyComposer() {
  QnmComposerInputs in;
  in.fieldId = QStringLiteral("qnm-thread-composer");
  in.sendId = QStringLiteral("qnm-thread-send");
  in.hint = prayerMode_ ? QStringLiteral("Type your prayer request...") : QStringLiteral("Write a message");
  in.status = status_;
  in.busy = busy_;
  in.prayerMode = prayerMode_;
  // The callbacks are kept by the composer, so they hold a guarded pointer and do nothing once the
  // page is gone.
  QPointer<QnmThreadPage> self(this);
  in.send = [self] { if (self) self->send(); };
  in.togglePrayer = [self] { if (self) self->togglePrayer(); };
  in.choosePrayer = [self] { if (self) self->choosePrayer(); };
  in.chooseAnimatedEmoji = [self] { if (self) self->chooseAnimatedEmoji(); };
  in.duvuruziz = [self] { if (self) self->chooseDuvuruziz(); };
  // Left unset in a conversation without a peer, matching the check at the top of chooseAirdrop().
  if (conversation_.peerUid) in.airDrop = [self] { if (self) self->chooseAirdrop(); };
  composer_->setInputs(std::move(in));
  if (zezed_) {
    const bool listed = peerListed();
    zezed_->setIconName(listed ? QStringLiteral("check") : QStringLiteral("person_add"));
    // A running addition wins over the listed state. The button is enabled just when neither
    // holds, so a second press cannot start another request.
    zezed_->setText(adding_ ? QStringLiteral("Adding…")
                            : listed ? QStringLiteral("On your Zaviv Uvor") : QStringLiteral("Add to Zaviv Uvor"));
    zezed_->setEnabled(!adding_ && !listed);
  }
}

QStringList QnmThreadPage::shownIds() const {
  QStringList ids;
  for (const QnmMessageRow* row : shown_) ids << row->messageId();
  return ids;
}

// Gives null for an id that has no row of its own, which includes a loaded message that the bubble
// layout leaves out.
QnmMessageRow* QnmThreadPage::row(const QString& messageId) const {
  for (QnmMessageRow* row : shown_) {
    if (row->messageId() == messageId) return row;
  }
  return nullptr;
}

void QnmThreadPage::redraw() {
  const QList<OrvoSocialMessage> messages = context_.session->messages.value(conversation_.id);
  QHash<QString, OrvoSocialMessage> byId;
  // With a snapshot, parts are looked up in its own message map, which need not match the
  // conversation's list. Before the first successful refresh the session's messages stand in and
  // the layout is empty.
  if (snapshot_) {
    byId = snapshot_->messagesById;
  } else {
    for (const OrvoSocialMessage& message : messages) byId.insert(message.id, message);
  }
  OrvoChatBubbleParts parts;
  // Just the mergeable messages are offered to the layout as parts; the others still take part
  // through their ids in the list below.
  for (const OrvoSocialMessage& message : byId) {
    if (message.isMergeable) parts.insert(message.id, OrvoChatBubblePart{message.id});
  }
  const OrvoChatBubbleLayout layout = snapshot_ ? snapshot_->bubbleGroups : OrvoChatBubbleLayout();
  QStringList ids;
  for (const OrvoSocialMessage& message : messages) ids << message.id;
  const QStringList visible = layout.visibleIds(ids, parts);
  const QSet<QString> visibleSet(visible.begin(), visible.end());

  // Old rows are deleted later, not here, because a redraw can be started from one of their own
  // mouse handlers: a release leads through endDrag() and mergeBubbles() to setBusy().
  for (QnmMessageRow* row : shown_) row->deleteLater();
  shown_.clear();
  for (const OrvoSocialMessage& message : messages) {
    // A message outside the layout's visible ids gets no row. The rows that remain keep the order
    // of the session's list, not the order of the hash.
    if (!visibleSet.contains(message.id)) continue;
    std::optional<QList<OrvoSocialMessage>> rowParts;
    if (auto found = layout.partsFor(message.id, parts)) {
      QList<OrvoSocialMessage> loaded;
      for (const OrvoChatBubblePart& part : *found) {
        // Parts whose message is not loaded are skipped, so a group of three with one unknown id
        // is drawn from the other two, in the layout's order. rowParts stays unset when the layout
        // has no group for this message.
        if (byId.contains(part.id)) loaded << byId.value(part.id);
      }
      rowParts = loaded;
    }
    auto* row = new QnmMessageRow(this, message, rowParts, message.isMergeable && !busy_);
    // Inserts just above the trailing stretch. Old rows still count until they are deleted: with
    // three of them the count is 4, so the first new row goes to index 3 and the next to index 4,
    // leaving the stretch last.
    rows_->insertWidget(rows_->count() - 1, row);
    shown_ << row;
  }
  scroll_->setVisible(!shown_.isEmpty());
  empty_->setVisible(shown_.isEmpty());
}

QCoro::Task<void> QnmThreadPage::refresh() {
  // A call made during a running refresh returns at once, without waiting for that one or queuing
  // another.
  if (refreshing_) co_return;
  refreshing_ = true;
  OrvoCompletion<void> done;
  // The completion lets mergeBubbles() wait for this refresh. The local handle is used to complete
  // it, because the page and its inFlight_ may be gone by then.
  inFlight_ = done;
  QPointer<QnmThreadPage> self(this);
  // The adapter, session and id are copied so that they stay valid across the wait even if the
  // page is destroyed.
  std::shared_ptr<OrvoSocialAdapter> adapter = context_.adapter;
  std::shared_ptr<QnmSession> session = context_.session;
  const QString id = conversation_.id;
  try {
    if (!adapter || !adapter->conversationBubbles) throw OrvoStateError(QStringLiteral("No adapter."));
    auto pending8 = adapter->conversationBubbles(id);
    OrvoSocialBubbleSnapshot snapshot = co_await std::move(pending8);
    if (self) {
      session->messages.insert(id, snapshot.messages);
      self->snapshot_ = std::move(snapshot);
      self->redraw();
    }
  } catch (...) {
    // The previous snapshot and rows stay as they are on failure. The error is absorbed here, so
    // callers that wait for refresh() do not learn of it and carry on as after a success.
    if (self) self->setStatus(QStringLiteral("Unable to refresh messages. Your draft is safe."));
  }
  done.complete();
  if (!self) co_return;
  refreshing_ = false;
  inFlight_.reset();
}

QCoro::Task<void> QnmThreadPage::send() {
  if (busy_) co_return;
  QPointer<QnmThreadPage> self(this);
  QList<QWidget*> editors{static_cast<QWidget*>(composer_->editor())};
  // Pending writing in the field has to settle before the text is read, otherwise the send could
  // miss its last part. If it does not settle, nothing is sent or stored.
  auto pending9 = OrvoVavuRuvezHost::finishWriting(this, editors);
  const bool settled = co_await std::move(pending9);
  if (!self) co_return;
  if (!settled) {
    setStatus(QStringLiteral("Your draft is still changing. Try again when ready."));
    co_return;
  }
  const QString text = composer_->text();
  const QString trimmed = orvoTrim(text);
  // Checked a second time because another action may have taken busy_ while the writing was
  // settling.
  if (busy_) co_return;
  // The text is stored as typed, while the message goes out trimmed: for "  Hi " the draft keeps
  // the spaces and "Hi" is sent. Storing precedes the empty check, so a field of blanks is kept
  // too.
  storeDraft(text);
  if (trimmed.isEmpty()) {
    setStatus(QStringLiteral("Write a message before sending this conversation."));
    co_return;
  }
  // Cleared before setBusy(), whose applyComposer() then shows the cleared status and the busy
  // state together.
  status_.reset();
  setBusy(true);
  std::shared_ptr<OrvoSocialAdapter> adapter = context_.adapter;
  std::shared_ptr<QnmSession> session = context_.session;
  const QString id = conversation_.id;
  OrvoSocialActionResult result;
  try {
    if (!adapter || !adapter->sendConversationMessage) throw OrvoStateError(kNotConfirmed);
    const OrvoConversationDraft draft{id, trimmed, prayerMode_};
    auto pending10 = adapter->sendConversationMessage(draft);
    result = co_await std::move(pending10);
  } catch (...) {
    // With the page closed there is no status to show. The draft stays in the session, ready for
    // the next time the conversation is opened.
    if (self) {
      setBusy(false);
      setStatus(kNotConfirmed);
    }
    co_return;
  }
  // Confirmed: the draft goes even when the page has closed meanwhile, unless it was changed since.
  if (session->conversationDrafts.value(id) == text) session->conversationDrafts.remove(id);
  if (!self) co_return;
  auto pending11 = refresh();
  co_await std::move(pending11);
  if (!self) co_return;
  session->conversationDrafts.remove(id);
  composer_->setText(QString());
  // Fields are set directly and applied once, in place of setBusy() and setStatus() applying the
  // composer twice. The redraw is needed because the refresh above built its rows while busy_ was
  // set, so none of them could be dragged.
  busy_ = false;
  status_ = result.message;
  applyComposer();
  redraw();
}

// Reports through its return value to the picker, not through the status line. The composer's text
// and stored draft are left alone.
QCoro::Task<OrvoEmojiSendResult> QnmThreadPage::sendAnimatedEmoji(QString wireText) {
  if (busy_) co_return OrvoEmojiSendResult{false, QStringLiteral("Another send is in progress.")};
  QPointer<QnmThreadPage> self(this);
  status_.reset();
  setBusy(true);
  std::shared_ptr<OrvoSocialAdapter> adapter = context_.adapter;
  OrvoEmojiSendResult answer;
  try {
    if (!adapter || !adapter->sendConversationMessage) throw OrvoStateError(QStringLiteral("No adapter."));
    // The prayer flag is false here whatever mode the composer is in.
    const OrvoConversationDraft draft{conversation_.id, wireText, false};
    auto pending12 = adapter->sendConversationMessage(draft);
    const OrvoSocialActionResult result = co_await std::move(pending12);
    if (self) {
      auto pending13 = self->refresh();
      co_await std::move(pending13);
    }
    // Reached even when the refresh above fails, because refresh() handles its own errors. A
    // confirmed send is therefore not reported as undelivered over a failed reload.
    answer = {true, result.message};
  } catch (...) {
    answer = {false, QStringLiteral("Delivery was not confirmed. Check the chat before retrying.")};
  }
  if (self) self->setBusy(false);
  co_return answer;
}

QCoro::Task<void> QnmThreadPage::mergeBubbles(QString destinationId, QString sourceId) {
  if (busy_) co_return;
  QPointer<QnmThreadPage> self(this);
  status_.reset();
  setBusy(true);
  // Waits out a running refresh before asking for the merge, so that its earlier state is applied
  // first. The completion is copied because refresh() resets inFlight_ when it ends.
  if (inFlight_) {
    OrvoCompletion<void> running = *inFlight_;
    co_await running.wait();
  }
  if (!self) co_return;
  std::shared_ptr<OrvoSocialAdapter> adapter = context_.adapter;
  bool failed = false;
  try {
    if (!adapter || !adapter->mergeBubbles) throw OrvoStateError(QStringLiteral("No adapter."));
    // The adapter takes the source before the destination, the reverse of this method's own
    // parameters.
    auto pending14 = adapter->mergeBubbles(conversation_.id, sourceId, destinationId);
    co_await std::move(pending14);
  } catch (...) {
    failed = true;
  }
  if (self) {
    // Reloads after failure as well as success: an unconfirmed merge may still have happened, and
    // the reload shows what the service now holds.
    auto pending15 = self->refresh();
    co_await std::move(pending15);
  }
  if (!self) co_return;
  // Set after the refresh, so it replaces any status that the refresh left behind.
  if (failed) setStatus(QStringLiteral("Bubble change was not confirmed. Refreshed shared messages."));
  setBusy(false);
}

QCoro::Task<void> QnmThreadPage::addZezed() {
  if (adding_ || !conversation_.peerUid) co_return;
  QPointer<QnmThreadPage> self(this);
  // Uses adding_, not busy_, so messages can still be sent and rows dragged while the request
  // runs.
  adding_ = true;
  status_.reset();
  applyComposer();
  const QString peer = *conversation_.peerUid;
  std::shared_ptr<OrvoSocialAdapter> adapter = context_.adapter;
  std::shared_ptr<QnmSession> session = context_.session;
  std::optional<OrvoContact> added;
  try {
    if (!adapter || !adapter->addZezedByUid) throw OrvoStateError(QStringLiteral("No adapter."));
    auto pending16 = adapter->addZezedByUid(peer);
    OrvoContact contact = co_await std::move(pending16);
    // The answer counts only if it names the requested peer and is not a local contact. Anything
    // else, an exception included, leaves added empty and ends in the same "not confirmed" status.
    if (contact.id == peer && !contact.isLocal) added = contact;
  } catch (...) {
  }
  if (!self) co_return;
  if (added) {
    // An entry with the same id is dropped first, so the list holds the contact once. peerListed()
    // then finds it and the button changes to its listed state.
    session->contacts.removeIf([&](const OrvoContact& c) { return c.id == added->id; });
    session->contacts.append(*added);
    status_ = QStringLiteral("Added to your Zaviv Uvor.");
  } else {
    status_ = QStringLiteral("Zezed addition was not confirmed. Try again.");
  }
  adding_ = false;
  applyComposer();
}

void QnmThreadPage::togglePrayer() {
  prayerMode_ = !prayerMode_;
  applyComposer();
}

QCoro::Task<void> QnmThreadPage::choosePrayer() {
  if (busy_) co_return;
  QPointer<QnmThreadPage> self(this);
  composer_->unfocusField();
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
  if (!navigator) co_return;
  QFuture<QVariant> closed = navigator->push(new OrvoRoute(new OrvoPrayerSharePicker, QStringLiteral("prayer-share")));
  const QVariant result = co_await closed;
  // A picker closed without choosing gives no string, and the composer keeps its text and mode.
  if (!self || result.typeId() != QMetaType::QString) co_return;
  const QString prayer = orvoTrim(result.toString());
  const QString current = composer_->text();
  // An existing draft is extended, not replaced: "Hello" and "Peace" become "Hello", a blank line,
  // then "Peace". A draft of nothing but blanks is replaced by the prayer.
  const QString next = orvoTrim(current).isEmpty() ? prayer : current + QStringLiteral("\n\n") + prayer;
  composer_->setText(next);
  storeDraft(next);
  prayerMode_ = true;
  status_.reset();
  applyComposer();
  composer_->focusField();
}

QCoro::Task<void> QnmThreadPage::chooseAnimatedEmoji() {
  if (busy_) co_return;
  QPointer<QnmThreadPage> self(this);
  composer_->unfocusField();
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
  if (!navigator) co_return;
  // The picker sends through this callback while it is still open and gets the result back to
  // show. That is why the route's own result is ignored below.
  OrvoAnimatedEmojiPicker::Send sendEmoji = [self](QString wire) -> QCoro::Task<OrvoEmojiSendResult> {
    if (!self) co_return OrvoEmojiSendResult{false, QStringLiteral("Another send is in progress.")};
    auto sending = self->sendAnimatedEmoji(std::move(wire));
    co_return co_await std::move(sending);
  };
  QFuture<QVariant> closed =
      navigator->push(new OrvoRoute(new OrvoAnimatedEmojiPicker(sendEmoji), QStringLiteral("animated-emoji")));
  co_await closed;
  if (self) composer_->focusField();
}

QCoro::Task<void> QnmThreadPage::chooseDuvuruziz() {
  if (busy_) co_return;
  QPointer<QnmThreadPage> self(this);
  composer_->unfocusField();
  auto* holder = new QWidget;
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  // The sheet takes 65% of the window's height, rounded down: 801 pixels give 520.
  const int height = window() ? int(window()->height() * 0.65) : 400;
  holder->setFixedHeight(height);
  QPointer<QWidget> sheet(holder);
  auto* board = new OrvoDuvuruziz({});
  column->addWidget(board);
  QPointer<OrvoDuvuruziz> boardRef(board);
  // The board's send is offered only while the composer holds text.
  auto wire = std::make_shared<std::function<void()>>();
  *wire = [self, sheet, boardRef] {
    if (!self || !boardRef) return;
    OrvoDuvuruzizActions actions;
    actions.onTile = [self](const QString& tile) {
      if (!self || self->busy_) return;
      self->composer_->setValue(OrvoDuvuruzizText::insert(self->composer_->value(), tile));
      self->storeDraft(self->composer_->text());
    };
    actions.onKeyboard = [sheet] { if (sheet) orvoCloseModal(sheet); };
    // Leaving onSend unset for blank text is what withdraws the board's send. The check is
    // repeated on each edit, so the offer follows the text.
    if (!orvoTrim(self->composer_->text()).isEmpty()) {
      actions.onSend = [self, sheet] {
        // The sheet is closed before the send starts, so the progress and result appear on the
        // page itself.
        if (sheet) orvoCloseModal(sheet);
        if (self) self->send();
      };
    }
    boardRef->setActions(std::move(actions));
  };
  (*wire)();
  // The holder is the connection's context, so the connection also ends if the sheet is destroyed
  // first.
  const QMetaObject::Connection rewire = connect(composer_, &QnmComposer::textEdited, holder, [wire] { (*wire)(); });
  QFuture<QVariant> closed = orvoShowModalBottomSheet(this, holder, OrvoModalOptions{QStringLiteral("duvuruziz")});
  co_await closed;
  if (self) {
    disconnect(rewire);
    composer_->focusField();
  }
}

QCoro::Task<void> QnmThreadPage::chooseAirdrop() {
  if (busy_ || !conversation_.peerUid) co_return;
  QPointer<QnmThreadPage> self(this);
  composer_->unfocusField();
  setBusy(true);
  std::shared_ptr<OrvoSocialAdapter> adapter = context_.adapter;
  try {
    if (!adapter || !adapter->openAirdrop) throw OrvoStateError(QStringLiteral("No adapter."));
    auto pending17 = adapter->openAirdrop(this, conversation_);
    const std::optional<bool> given = co_await std::move(pending17);
    if (!self) co_return;
    // Just an explicit true counts as delivered. An empty answer or false ends without a refresh
    // or a message.
    if (given == true) {
      auto pending18 = refresh();
      co_await std::move(pending18);
      if (!self) co_return;
      status_ = QStringLiteral("AirDrop delivered.");
    }
  } catch (...) {
    if (!self) co_return;
    status_ = QStringLiteral("AirDrop could not be opened for this account.");
  }
  setBusy(false);
  applyComposer();
}

void QnmThreadPage::openPeerProfile() {
  // The profile page receives the adapter's loadProfile function, not the adapter, so the adapter
  // has to exist at this point.
  if (!conversation_.peerUid || !context_.adapter) return;
  auto* page = new QnmPeerProfilePage(*conversation_.peerUid, context_.adapter->loadProfile);
  qnmPush(this, page);
}

// Dragging.

void QnmThreadPage::beginDrag(QnmMessageRow* row) {
  // One drag at a time, and none while an action runs. The row's own flag is tested as well, since
  // it was fixed when the row was built.
  if (busy_ || dragging_ || !row->isInteractive()) return;
  dragging_ = true;
  dragSource_ = row;
  // The row keeps its place with an invisible copy; the image follows the pointer.
  dragImage_ = new QnmMessageBubble(static_cast<QnmMessageBubble*>(row->bubble())->inputs(), this);
  dragImage_->setAttribute(Qt::WA_TransparentForMouseEvents);
  dragImage_->setFixedWidth(row->width());
  dragImage_->adjustSize();
  dragImage_->move(row->mapTo(this, QPoint(0, 0)));
  dragImage_->show();
  dragImage_->raise();
  row->bubble()->setGraphicsEffect(nullptr);
  row->bubble()->setVisible(false);
  // Hiding the bubble would let the row collapse and shift its neighbours under the pointer. The
  // fixed minimum keeps the list still during the drag.
  row->setMinimumHeight(row->height());
}

QnmMessageRow* QnmThreadPage::rowAt(const QPoint& globalPos) const {
  for (QnmMessageRow* row : shown_) {
    // Works on geometry in the row's own coordinates, so the drag image lying under the pointer
    // does not hide the row beneath it.
    if (row->isVisible() && row->rect().contains(row->mapFromGlobal(globalPos))) return row;
  }
  return nullptr;
}

void QnmThreadPage::moveDrag(const QPoint& globalPos) {
  if (!dragging_) return;
  // Centres the image on the pointer: a 200 by 40 image with the pointer at (300, 500) in the page
  // moves to (200, 480).
  if (dragImage_) dragImage_->move(mapFromGlobal(globalPos) - QPoint(dragImage_->width() / 2, dragImage_->height() / 2));
  QnmMessageRow* over = rowAt(globalPos);
  // The dragged row itself is no target, nor is a row that is not interactive. In both cases next
  // is null and the earlier highlight is removed.
  const bool acceptable = over && over != dragSource_ && over->isInteractive() && !busy_;
  QnmMessageRow* next = acceptable ? over : nullptr;
  if (hover_ != next) {
    if (hover_) hover_->setHighlighted(false);
    hover_ = next;
    if (hover_) hover_->setHighlighted(true);
  }
}

void QnmThreadPage::endDrag(const QPoint& globalPos) {
  if (!dragging_) return;
  // Runs the move once more so that the target is the row under the release point, not the one
  // from the last move event.
  moveDrag(globalPos);
  QPointer<QnmMessageRow> target = hover_;
  if (hover_) hover_->setHighlighted(false);
  hover_ = nullptr;
  // The drag state is cleared before the merge is started, because that sets busy_ and rebuilds
  // the rows.
  dragging_ = false;
  delete dragImage_;
  dragImage_ = nullptr;
  const QString source = dragSource_ ? dragSource_->messageId() : QString();
  if (dragSource_) dragSource_->bubble()->setVisible(true);
  dragSource_ = nullptr;
  // Dropping A on B calls mergeBubbles(B, A): the row under the pointer is the destination. The
  // ids are passed by value, so they outlast both rows. An empty source means the dragged row
  // vanished during the drag, and nothing is merged.
  if (target && !source.isEmpty() && target->messageId() != source) mergeBubbles(target->messageId(), source);
}

QnmMessageRow::QnmMessageRow(QnmThreadPage* page, OrvoSocialMessage message,
                             std::optional<QList<OrvoSocialMessage>> parts, bool interactive, QWidget* parent)
    : QWidget(parent), page_(page), message_(std::move(message)), parts_(std::move(parts)), interactive_(interactive) {
  setObjectName(QStringLiteral("qnm-message-") + message_.id);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  bubble_ = new QnmMessageBubble(QnmMessageBubbleInputs{message_, parts_, {}, false, true, false});
  // The stretch goes before the bubble for the member's own messages and after it for others,
  // which pushes them to opposite sides.
  if (message_.isMine) row->addStretch(1);
  row->addWidget(bubble_);
  if (!message_.isMine) row->addStretch(1);
}

void QnmMessageRow::setHighlighted(bool highlighted) {
  // The cast holds because the constructor always creates bubble_ as a QnmMessageBubble. The
  // inputs are copied and handed back whole with one flag changed.
  auto* bubble = static_cast<QnmMessageBubble*>(bubble_);
  QnmMessageBubbleInputs inputs = bubble->inputs();
  inputs.highlighted = highlighted;
  bubble->setInputs(std::move(inputs));
}

void QnmMessageRow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && interactive_) {
    page_->beginDrag(this);
    // Accepting the press makes this row receive the following moves and the release even when the
    // pointer leaves it, which lets one row drive the whole drag.
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void QnmMessageRow::mouseMoveEvent(QMouseEvent* event) {
  // The page's state decides, not the row's: beginDrag() may have refused the press, and the event
  // then takes its normal course.
  if (page_->isDragging()) {
    page_->moveDrag(event->globalPosition().toPoint());
    return;
  }
  QWidget::mouseMoveEvent(event);
}

void QnmMessageRow::mouseReleaseEvent(QMouseEvent* event) {
  if (page_->isDragging()) {
    page_->endDrag(event->globalPosition().toPoint());
    return;
  }
  QWidget::mouseReleaseEvent(event);
}
