/*
 * Lets the member write a prayer, choose whom it is for, and keep it in the session or send it
 * through the adapter. Both actions first wait in settledText, then store the untrimmed text in
 * the session and go on with a trimmed copy. The session carries the text between visits: the
 * constructor reads it and the destructor writes it back. Changes of recipient, status and busy_
 * end in redraw, which sets the buttons from them.
 */
#include "app/community/pages/qnm_prayer_page.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPlainTextEdit>

#include "app/common/orvo_error.h"
#include "app/common/orvo_text.h"
#include "app/community/orvo_online_adapter.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/writing/orvo_vavu_ruvez_host.h"

QnmPrayerPage::QnmPrayerPage(QnmContext context, QWidget* parent)
    : QWidget(parent),
      context_(std::move(context)),
      editor_(new OrvoTextArea(QStringLiteral("Prayer"))),
      choice_(new OrvoDropdown(QStringLiteral("Recipient"))),
      statusLine_(new QnmStatus),
      keep_(new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("KEEP PRIVATE"))),
      share_(new OrvoButton(OrvoButtonKind::filled, QStringLiteral("SHARE PRAYER"))) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(kQnmPageMargin, 12, kQnmPageMargin, kQnmPageMargin);
  column->setSpacing(14);
  column->addWidget(qnmSectionTitle(QStringLiteral("PRAYER"), QStringLiteral("Write without hurry"),
                                    QStringLiteral("Private notes remain on this phone. Select a Zezed to send a prayer "
                                                   "to their private conversation and Dropbox.")));
  editor_->setObjectName(QStringLiteral("qnm-prayer-editor"));
  editor_->setHint(QStringLiteral("Bring your words here"));
  editor_->setLines(8, 14);
  editor_->setText(context_.session->prayerText);
  column->addWidget(editor_);

  // labels and recipientIds_ grow in step, so a choice index finds its id. With contacts A, a
  // local B, and C, the ids are Private, A's and C's, and index 2 means C.
  QStringList labels{kPrivate};
  recipientIds_ << kPrivate;
  for (const OrvoContact& contact : context_.session->contacts) {
    if (contact.isLocal) continue;
    labels << contact.name;
    recipientIds_ << contact.id;
  }
  choice_->setObjectName(QStringLiteral("qnm-prayer-recipient"));
  choice_->setItems(labels);
  // Selected before the signal is connected, so the initial choice does not run the handler;
  // recipient_ already starts as kPrivate.
  choice_->setCurrentIndex(0);
  const std::function<void(QVariant)> chosen =
      OrvoOsSoundControls::selection(this, [this](QVariant index) { chooseRecipient(index.toInt()); });
  connect(choice_, &OrvoDropdown::currentIndexChanged, this, [chosen](int index) { chosen(index); });
  column->addWidget(choice_);

  statusLine_->setObjectName(QStringLiteral("qnm-prayer-status"));
  column->addWidget(statusLine_);
  keep_->setObjectName(QStringLiteral("qnm-prayer-keep"));
  keep_->setIconName(QStringLiteral("bookmark_border"));
  orvoConnectPress(keep_, [this] { save(); });
  column->addWidget(keep_);
  share_->setObjectName(QStringLiteral("qnm-prayer-share"));
  share_->setIconName(QStringLiteral("volunteer_activism"));
  orvoConnectPress(share_, [this] { share(); });
  column->addWidget(share_);
  column->addStretch(1);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(qnmRoyalScaffold(qnmScroll(content), qnmAppBar(QStringLiteral("Prayer Share"), QStringLiteral("QUENMAR")),
                                    QStringLiteral("qnm-prayer-page")));
  redraw();
}

// Because this writes the editor's text back, share has to empty the editor as well as the
// session, or closing the page would bring the sent prayer back.
QnmPrayerPage::~QnmPrayerPage() { context_.session->prayerText = editor_->text(); }

QStringList QnmPrayerPage::recipientLabels() const { return choice_->items(); }

// An index outside the list, such as -1, changes nothing. The comparison below keeps the
// dropdown's change signal, which leads back here, from setting the same index again.
void QnmPrayerPage::chooseRecipient(int index) {
  if (index < 0 || index >= recipientIds_.size()) return;
  recipient_ = recipientIds_[index];
  if (choice_->currentIndex() != index) choice_->setCurrentIndex(index);
  redraw();
}

void QnmPrayerPage::setStatus(std::optional<QString> status) {
  status_ = std::move(status);
  redraw();
}

// Keeping is possible for any choice, sharing only for a contact, and both are off while a send is
// pending.
void QnmPrayerPage::redraw() {
  statusLine_->setVisible(status_.has_value());
  statusLine_->setMessage(status_.value_or(QString()));
  keep_->setEnabled(!busy_);
  share_->setText(busy_ ? QStringLiteral("WAITING") : QStringLiteral("SHARE PRAYER"));
  share_->setEnabled(!busy_ && recipient_ != kPrivate);
}

// Settles the editor's corrections and keeps its text, untrimmed, as the session's prayer; none
// when the text is still changing (the status says so) or the page is gone.
QCoro::Task<std::optional<QString>> QnmPrayerPage::settledText() {
  // The page may be deleted during the wait, which turns this pointer null; no member may be
  // touched before it is tested.
  QPointer<QnmPrayerPage> self(this);
  QList<QWidget*> editors{static_cast<QWidget*>(editor_->textEdit())};
  auto settling = OrvoVavuRuvezHost::finishWriting(this, editors);
  const bool settled = co_await std::move(settling);
  if (!self) co_return std::nullopt;
  if (!settled) {
    setStatus(QStringLiteral("Your draft is still changing. Try again when ready."));
    co_return std::nullopt;
  }
  co_return editor_->text();
}

// Keeping leaves the editor as it is, so keeping the same text twice appends two drafts, each with
// the recipient chosen at that moment.
QCoro::Task<void> QnmPrayerPage::save() {
  if (busy_) co_return;
  QPointer<QnmPrayerPage> self(this);
  auto settling = settledText();
  const std::optional<QString> text = co_await std::move(settling);
  if (!self || !text) co_return;
  // settledText only returns the text; storing it falls to its callers. A text of nothing but
  // spaces is stored too, then refused because its trimmed copy is empty.
  context_.session->prayerText = *text;
  const QString trimmed = orvoTrim(*text);
  if (trimmed.isEmpty()) {
    setStatus(QStringLiteral("Write a prayer before keeping it private."));
    co_return;
  }
  context_.session->prayerDrafts.append(OrvoPrayerDraft{trimmed, recipient_});
  setStatus(QStringLiteral("Prayer kept on this phone for this session."));
}

QCoro::Task<void> QnmPrayerPage::share() {
  if (busy_) co_return;
  QPointer<QnmPrayerPage> self(this);
  auto settling = settledText();
  const std::optional<QString> settled = co_await std::move(settling);
  // busy_ is tested again because two presses can both pass the first test while the text settles.
  // No wait lies between this test and setting the flag, so only one of them sends.
  if (!self || !settled || busy_) co_return;
  // This copy, like the adapter's below, shares ownership and stays valid when the page is deleted
  // during the send.
  std::shared_ptr<QnmSession> session = context_.session;
  const QString text = *settled;
  session->prayerText = text;
  const QString trimmed = orvoTrim(text);
  if (trimmed.isEmpty()) {
    setStatus(QStringLiteral("Write a prayer before sending it to your Zezed."));
    co_return;
  }
  const OrvoPrayerDraft draft{trimmed, recipient_};
  busy_ = true;
  setStatus(std::nullopt);
  std::shared_ptr<OrvoSocialAdapter> adapter = context_.adapter;
  OrvoSocialActionResult result;
  // A missing adapter, a private recipient and a failed send all end in the same catch, which
  // leaves the editor and the session's text as they are.
  try {
    // Nothing private is ever sent, whatever calls this.
    if (draft.recipient == kPrivate || !adapter || !adapter->sharePrayer) throw OrvoStateError(QStringLiteral("No adapter."));
    auto sharing = adapter->sharePrayer(draft);
    result = co_await std::move(sharing);
  } catch (...) {
    if (self) {
      self->busy_ = false;
      self->setStatus(QStringLiteral("The private message was not confirmed. Your prayer remains private."));
    }
    co_return;
  }
  // Confirmed: the sent prayer leaves the session even when the page closed meanwhile, unless it
  // was changed since.
  if (session->prayerText == text) session->prayerText.clear();
  if (!self) co_return;
  session->prayerText.clear();
  editor_->setText(QString());
  busy_ = false;
  setStatus(result.message);
}
