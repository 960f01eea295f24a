/*
 * Shows a searchable mail list with an inbox view and a drafts view, and a compose page that keeps
 * drafts in the shared session. The drafts list is rebuilt from the session on each refresh: after
 * a search edit, a view switch, or the closing of a compose page. The compose page writes straight
 * into the session's draft list and does not notify the mail list, so the mail list waits for the
 * page to close before it redraws. Keeping and sending both settle pending text corrections first,
 * then read the fields, store the draft and report through the status line.
 */
#include "app/community/pages/qnm_mail_center.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

#include "app/common/orvo_text.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/writing/orvo_vavu_ruvez_host.h"

// The chips start without text; the refresh that ends this constructor gives them their labels and
// selection, so it has to come after the list layout is in place.
QnmMailCenter::QnmMailCenter(QnmContext context, QWidget* parent)
    : QWidget(parent),
      context_(std::move(context)),
      search_(new OrvoSearchField(QStringLiteral("Search mail"))),
      inbox_(new OrvoChip(OrvoChipKind::choice, QString())),
      draftsChip_(new OrvoChip(OrvoChipKind::choice, QString())),
      list_(new QVBoxLayout) {
  setObjectName(QStringLiteral("qnm-mail-center"));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  search_->setObjectName(QStringLiteral("qnm-mail-search"));
  search_->setLabel(QStringLiteral("Search mail"));
  connect(search_, &OrvoTextField::textChanged, this, [this](const QString& text) {
    query_ = orvoTrim(text);
    refresh();
  });
  column->addWidget(search_);
  auto* composeButton = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("COMPOSE MAIL"));
  composeButton->setObjectName(QStringLiteral("qnm-mail-compose"));
  composeButton->setIconName(QStringLiteral("edit"));
  composeButton->setFixedHeight(50);
  orvoConnectPress(composeButton, [this] { compose(); });
  column->addWidget(composeButton);
  auto* segments = new QHBoxLayout;
  segments->setSpacing(10);
  inbox_->setObjectName(QStringLiteral("qnm-mail-inbox"));
  inbox_->setIconName(QStringLiteral("inbox"));
  draftsChip_->setObjectName(QStringLiteral("qnm-mail-drafts"));
  draftsChip_->setIconName(QStringLiteral("drafts"));
  connect(inbox_, &OrvoChip::clicked, this, [this] { showDrafts(false); });
  connect(draftsChip_, &OrvoChip::clicked, this, [this] { showDrafts(true); });
  segments->addWidget(inbox_, 1);
  segments->addWidget(draftsChip_, 1);
  column->addLayout(segments);
  list_->setSpacing(10);
  column->addLayout(list_);
  column->addStretch(1);
  OrvoScrollView* scroll = qnmScroll(content);
  scroll->setObjectName(QStringLiteral("qnm-mail-list"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);
  refresh();
}

// Case-insensitive substring search over recipient, subject and body; one hit is enough. A blank
// query matches every draft. For example, " Ann " becomes "ann" and finds a draft to "Joanne".
bool QnmMailCenter::matches(const OrvoMailDraft& draft, const QString& query) {
  const QString needle = orvoTrim(query).toLower();
  if (needle.isEmpty()) return true;
  return draft.recipient.toLower().contains(needle) || draft.subject.toLower().contains(needle) ||
         draft.body.toLower().contains(needle);
}

// The search text is left alone, so the same filter applies after switching views.
void QnmMailCenter::showDrafts(bool drafts) {
  drafts_ = drafts;
  refresh();
}

// Filters first, then updates the chips, and finally replaces the cards. It keeps nothing from the
// previous drawing, so it can be called again after any change to the query, the view or the
// session's drafts.
void QnmMailCenter::refresh() {
  QList<OrvoMailDraft> matching;
  for (const OrvoMailDraft& draft : context_.session->mailDrafts) {
    if (matches(draft, query_)) matching << draft;
  }
  // Nothing in this system delivers synchronised mail: the inbox always holds none.
  const qsizetype inboxCount = 0;
  inbox_->setLabel(QStringLiteral("Inbox ") + QString::number(inboxCount));
  inbox_->setSelected(!drafts_);
  // Counts the drafts that pass the search, also while the inbox is showing: with five drafts of
  // which two match, the chip reads "Drafts 2".
  draftsChip_->setLabel(QStringLiteral("Drafts ") + QString::number(matching.size()));
  draftsChip_->setSelected(drafts_);

  // deleteLater frees a card only once control is back in the event loop, so each old card is
  // hidden at once to keep it from taking up room beside the new ones.
  for (QnmListCard* row : rows_) {
    row->hide();
    row->deleteLater();
  }
  rows_.clear();
  if (empty_) empty_->deleteLater();
  // Cleared so that the next refresh does not touch a box that has since been deleted.
  empty_ = nullptr;
  if (drafts_) {
    // Each card's tap holds a guarded pointer to this widget and its own copy of the draft,
    // because the filtered list is gone when this function returns.
    QPointer<QnmMailCenter> self(this);
    for (const OrvoMailDraft& draft : matching) {
      auto* card = new QnmListCard(
          {QStringLiteral("edit_note"), draft.subject.isEmpty() ? QStringLiteral("No subject") : draft.subject,
           draft.recipient.isEmpty() ? QStringLiteral("Recipient not entered") : QStringLiteral("To ") + draft.recipient,
           QStringLiteral("LOCAL DRAFT"), {}, [self, draft] { if (self) self->compose(draft); }});
      card->setObjectName(QStringLiteral("qnm-mail-draft-") + draft.id);
      list_->addWidget(card);
      rows_ << card;
    }
  }
  // Reached in the inbox view, which creates no cards, and in the drafts view when no draft passes
  // the search.
  if (rows_.isEmpty()) {
    empty_ = drafts_ ? qnmEmpty(QStringLiteral("drafts"), QStringLiteral("No saved drafts"),
                                QStringLiteral("Compose mail and keep it on this phone for this session."))
                     : qnmEmpty(QStringLiteral("mark_email_read"), QStringLiteral("Inbox is clear"),
                                QStringLiteral("No synchronized mail is loaded. Firebase remains the mail authority "
                                               "when the account adapter connects."));
    list_->addWidget(empty_);
  }
}

// Opens the compose page, blank or filled from the given draft, and resumes when that page is
// closed.
QCoro::Task<void> QnmMailCenter::compose(std::optional<OrvoMailDraft> draft) {
  QPointer<QnmMailCenter> self(this);
  const QnmContext context = context_;
  // The builder captures copies rather than this widget, so it does not depend on the mail list's
  // lifetime. The copied context still points to the same session, which is how the page's drafts
  // reach this list.
  std::function<QWidget*()> build = [context, draft] { return new QnmComposeMailPage(context, draft); };
  QnmOpen open = context_.open;
  auto opening = open(build);
  co_await std::move(opening);
  // The list may have been destroyed while the page was open, hence the check before redrawing.
  if (self) self->refresh();
}

// The compose page.

QnmComposeMailPage::QnmComposeMailPage(QnmContext context, std::optional<OrvoMailDraft> draft, QWidget* parent)
    : QWidget(parent),
      context_(std::move(context)),
      draftId_(draft ? draft->id : context_.session->nextId(QStringLiteral("mail"))),
      recipient_(new OrvoTextField(QStringLiteral("Recipient"))),
      subject_(new OrvoTextField(QStringLiteral("Subject"))),
      body_(new OrvoTextArea(QStringLiteral("Message"))),
      statusLine_(new QnmStatus) {
  // A reopened draft keeps its id, while a new mail takes one from the session as soon as the page
  // is built. The id then stays fixed, so repeated saves from one page replace a single entry.
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(kQnmPageMargin, 12, kQnmPageMargin, 24);
  column->setSpacing(14);
  recipient_->setObjectName(QStringLiteral("qnm-mail-recipient"));
  recipient_->setHint(QStringLiteral("Name or address"));
  recipient_->lineEdit()->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
  subject_->setObjectName(QStringLiteral("qnm-mail-subject"));
  subject_->setHint(QStringLiteral("A clear subject"));
  body_->setObjectName(QStringLiteral("qnm-mail-body"));
  body_->setHint(QStringLiteral("Write with grace"));
  body_->setLines(7, 12);
  // Submitting a field moves the focus on, from recipient to subject to message. The receiving
  // editor is the connection's context, so the connection ends with it.
  connect(recipient_, &OrvoTextField::submitted, subject_->lineEdit(), [this] { subject_->lineEdit()->setFocus(); });
  connect(subject_, &OrvoTextField::submitted, body_->textEdit(), [this] { body_->textEdit()->setFocus(); });
  if (draft) {
    recipient_->setText(draft->recipient);
    subject_->setText(draft->subject);
    body_->setText(draft->body);
  }
  column->addWidget(recipient_);
  column->addWidget(subject_);
  column->addWidget(body_);
  statusLine_->setObjectName(QStringLiteral("qnm-mail-status"));
  // Stays hidden until the first status is set.
  statusLine_->hide();
  column->addWidget(statusLine_);
  auto* keep = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("KEEP DRAFT"));
  keep->setObjectName(QStringLiteral("qnm-mail-save-draft"));
  keep->setIconName(QStringLiteral("save"));
  keep->setFixedHeight(48);
  orvoConnectPress(keep, [this] { saveDraft(); });
  column->addWidget(keep);
  auto* sendButton = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("SEND MAIL"));
  sendButton->setObjectName(QStringLiteral("qnm-mail-send"));
  sendButton->setIconName(QStringLiteral("send"));
  sendButton->setFixedHeight(50);
  orvoConnectPress(sendButton, [this] { send(); });
  column->addWidget(sendButton);
  column->addStretch(1);
  OrvoScrollView* scroll = qnmScroll(content);
  scroll->setObjectName(QStringLiteral("qnm-compose-mail-scroll"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(qnmRoyalScaffold(scroll, qnmAppBar(QStringLiteral("Compose Mail"), QStringLiteral("QUENMAR")),
                                    QStringLiteral("qnm-compose-mail-page")));
}

// Trims all three fields, so text of spaces alone counts as empty in the checks made by saveDraft
// and send.
OrvoMailDraft QnmComposeMailPage::currentDraft() const {
  return OrvoMailDraft{draftId_, orvoTrim(recipient_->text()), orvoTrim(subject_->text()), orvoTrim(body_->text())};
}

// Removes the entry with the same id, if there is one, and puts the new version first: keeping B
// in A, B, C gives B, A, C. The argument must not refer to an element of the session's list, since
// the removal would invalidate it; both callers pass a local copy.
void QnmComposeMailPage::keepDraftLocally(const OrvoMailDraft& draft) {
  QList<OrvoMailDraft>& drafts = context_.session->mailDrafts;
  drafts.removeIf([&](const OrvoMailDraft& d) { return d.id == draft.id; });
  drafts.prepend(draft);
}

void QnmComposeMailPage::setStatus(const QString& status) {
  status_ = status;
  statusLine_->setMessage(status);
  statusLine_->show();
}

// Settles pending corrections of the subject and the body; false (with the status set while the
// page is on screen) when they are still changing or the page is gone.
QCoro::Task<bool> QnmComposeMailPage::settle() {
  QPointer<QnmComposeMailPage> self(this);
  // The recipient is not among the editors to settle.
  QList<QWidget*> editors{static_cast<QWidget*>(subject_->lineEdit()), static_cast<QWidget*>(body_->textEdit())};
  auto settling = OrvoVavuRuvezHost::finishWriting(this, editors);
  const bool settled = co_await std::move(settling);
  // The page can be closed during the wait, so no member may be touched before this check.
  if (!self) co_return false;
  if (!settled) self->setStatus(QStringLiteral("Your draft is still changing. Try again when ready."));
  co_return settled;
}

// Settles before reading the fields, so the stored draft holds the corrected text.
QCoro::Task<void> QnmComposeMailPage::saveDraft() {
  QPointer<QnmComposeMailPage> self(this);
  auto settling = settle();
  const bool settled = co_await std::move(settling);
  // No status is needed here: settle has already set one if the text was still changing.
  if (!self || !settled) co_return;
  const OrvoMailDraft draft = currentDraft();
  // Any one field is enough to keep a draft; only a wholly blank one is refused, so no empty entry
  // reaches the list.
  if (draft.recipient.isEmpty() && draft.subject.isEmpty() && draft.body.isEmpty()) {
    setStatus(QStringLiteral("Add a recipient, subject, or message before keeping this draft."));
    co_return;
  }
  keepDraftLocally(draft);
  setStatus(QStringLiteral("Mail draft kept for this session."));
}

QCoro::Task<void> QnmComposeMailPage::send() {
  QPointer<QnmComposeMailPage> self(this);
  auto settling = settle();
  const bool settled = co_await std::move(settling);
  if (!self || !settled) co_return;
  const OrvoMailDraft draft = currentDraft();
  const bool recipient = !draft.recipient.isEmpty(), body = !draft.body.isEmpty();
  // Stored before the status is chosen, because the messages below tell the member that the text
  // remains. A draft with only a subject is kept too, though it ends in the last branch, which
  // asks for a recipient and a message.
  if (recipient || body || !draft.subject.isEmpty()) keepDraftLocally(draft);
  // No mail leaves the device: the mail authority is not connected.
  if (recipient && body) setStatus(QStringLiteral("Not sent. Connect the mail authority; the draft remains here."));
  else if (recipient) setStatus(QStringLiteral("Write a message before sending. Your recipient remains saved."));
  else if (body) setStatus(QStringLiteral("Add a recipient before sending. Your message remains a draft."));
  else setStatus(QStringLiteral("Add a recipient and a message before sending this mail."));
}
