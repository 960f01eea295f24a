/*
 * Shows the session's contacts as searchable cards and lets the member open a conversation, look
 * at a friend's calendar or add somebody new. Rows are not edited in place: a new query, opening
 * state or contact is followed by redraw(), which asks makeRows() again, and makeEmpty() when no
 * row came back. Opening and adding are coroutines that wait on the adapter or a dialog, so they
 * hold their own references to session and adapter and check after each wait that the page still
 * exists. The add dialog hands its contact back through an optional shared with the page.
 */
#include "app/community/pages/qnm_contacts_page.h"

#include <qcoro/qcorofuture.h>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

#include "app/common/orvo_error.h"
#include "app/common/orvo_text.h"
#include "app/community/orvo_online_adapter.h"
#include "app/community/pages/qnm_thread_page.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/writing/orvo_vavu_ruvez_host.h"

QnmContactsPage::QnmContactsPage(QnmContext context, QWidget* parent)
    : QnmListPage(std::move(context), QStringLiteral("qnm-contacts-page"), QStringLiteral("Contacts"),
                  QStringLiteral("SEARCH & KEEP"), parent),
      search_(new OrvoSearchField(QStringLiteral("Search people"))) {
  search_->setObjectName(QStringLiteral("qnm-contacts-search"));
  connect(search_, &OrvoTextField::textChanged, this, [this](const QString& text) {
    // Trimmed here, so a query of spaces alone counts as no search and makeEmpty() does not report
    // a failed match.
    query_ = orvoTrim(text);
    redraw();
  });
  addHeader(search_);
  auto* add = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("ADD ZEZED"));
  add->setObjectName(QStringLiteral("qnm-contacts-add"));
  add->setIconName(QStringLiteral("person_add"));
  orvoConnectPress(add, [this] { addContact(); });
  addHeader(add);
  // The first fill happens here because redraw() calls virtual methods, and during the base
  // constructor they would not yet reach this class.
  redraw();
}

// Trims and lowers the query itself, so a caller may pass raw text: "  AnN " becomes "ann" and
// finds the name "Joanna". A blank query lets each contact through.
bool QnmContactsPage::matches(const OrvoContact& contact, const QString& query) {
  const QString needle = orvoTrim(query).toLower();
  if (needle.isEmpty()) return true;
  return contact.name.toLower().contains(needle) || contact.handle.toLower().contains(needle) ||
         contact.note.toLower().contains(needle);
}

QString QnmContactsPage::subtitleOf(const OrvoContact& contact) {
  return contact.handle.isEmpty() ? contact.note : contact.handle + QStringLiteral(" · ") + contact.note;
}

// Makes a fresh card for each contact that passes the query; redraw() places them and later
// discards them. The callbacks hold a copy of the contact, because a reload may replace the
// session's list while a card still stands, and a guarded pointer to the page.
QList<QnmListCard*> QnmContactsPage::makeRows() {
  QList<QnmListCard*> rows;
  QPointer<QnmContactsPage> self(this);
  for (const OrvoContact& contact : context_.session->contacts) {
    if (!matches(contact, query_)) continue;
    OrvoButton* calendar = orvoIconButton(QStringLiteral("calendar_month"), QStringLiteral("Friend's Calendar"),
                                         QStringLiteral("qnm-contact-calendar"));
    orvoConnectPress(calendar, [self, contact] { if (self) self->openCalendar(contact); });
    OrvoButton* prayer = orvoIconButton(QStringLiteral("volunteer_activism"),
                                       QStringLiteral("Prayer Share with ") + contact.name,
                                       QStringLiteral("qnm-contact-prayer"));
    orvoConnectPress(prayer, [self, contact] { if (self) self->openContact(contact, true); });
    // While a conversation is opening, this button is shut off here; a tap on the card itself is
    // turned away by the check at the start of openContact().
    prayer->setEnabled(!opening_);
    auto* card = new QnmListCard({QStringLiteral("person"), contact.name, subtitleOf(contact),
                                  contact.isOnline ? QStringLiteral("AVAILABLE") : QString(),
                                  {calendar, prayer},
                                  [self, contact] { if (self) self->openContact(contact, false); }});
    card->setObjectName(QStringLiteral("qnm-contact-") + contact.id);
    rows << card;
  }
  return rows;
}

QWidget* QnmContactsPage::makeEmpty() {
  if (!query_.isEmpty()) {
    return qnmEmpty(QStringLiteral("people"), QStringLiteral("No match found"), QStringLiteral("Try another name or handle."));
  }
  return qnmEmpty(QStringLiteral("people"), QStringLiteral("No contacts loaded"),
                  QStringLiteral("Add a local contact now. Server search activates when the account adapter provides "
                                 "synchronized people."));
}

// Opens the thread with one contact. The contact is taken by value because the caller's copy can
// vanish while this waits: the redraw() below discards the very card whose callback made the call.
QCoro::Task<void> QnmContactsPage::openContact(OrvoContact contact, bool prayerMode) {
  if (opening_) co_return;
  QPointer<QnmContactsPage> self(this);
  // Set before the first wait, so a second call returns at once. It stays set until the thread
  // page has closed, since the push is awaited too.
  opening_ = contact.id;
  redraw();
  std::shared_ptr<OrvoSocialAdapter> adapter = context_.adapter;
  std::shared_ptr<QnmSession> session = context_.session;
  try {
    if (!adapter || !adapter->beginConversationByUid) throw OrvoStateError(QStringLiteral("No adapter."));
    auto beginning = adapter->beginConversationByUid(contact.id);
    const OrvoConversationSummary summary = co_await std::move(beginning);
    if (!self) co_return;
    // The answer must name the contact that was asked for; a mismatch is treated like a failed
    // call, so neither the list nor the screen shows the wrong conversation.
    if (summary.peerUid != contact.id) throw OrvoStateError(QStringLiteral("Conversation could not be verified."));
    const bool listed = std::any_of(session->conversations.begin(), session->conversations.end(),
                                    [&](const OrvoConversationSummary& s) { return s.id == summary.id; });
    // A conversation already in the list keeps its place and its entry; the thread still opens
    // with the summary just received.
    if (!listed) session->conversations.prepend(summary);
    auto opening = qnmPush(this, new QnmThreadPage(context_, summary, prayerMode), false);
    co_await std::move(opening);
  } catch (...) {
    if (self) qnmSnack(self, QStringLiteral("Could not open this conversation. Try again."));
  }
  if (!self) co_return;
  opening_.reset();
  redraw();
}

// Asks for a name or handle, has the adapter add that person, and lists the contact the adapter
// returns, not the one typed in.
QCoro::Task<void> QnmContactsPage::addContact() {
  QPointer<QnmContactsPage> self(this);
  std::shared_ptr<QnmSession> session = context_.session;
  auto result = std::make_shared<std::optional<OrvoContact>>();
  auto* dialog = new QnmNewContactDialog(session->nextId(QStringLiteral("contact")), result);
  QFuture<QVariant> closed = orvoShowDialog(this, dialog, OrvoModalOptions{QStringLiteral("qnm-new-contact")});
  co_await closed;
  if (!self || !*result) co_return;
  const OrvoContact typed = **result;
  // The handle wins when there is one: name "Ruth" with handle "ruth7" asks for "ruth7", and
  // without a handle for "Ruth".
  const QString username = typed.handle.isEmpty() ? typed.name : typed.handle;
  std::shared_ptr<OrvoSocialAdapter> adapter = context_.adapter;
  OrvoContact added;
  try {
    if (!adapter || !adapter->addZezed) throw OrvoStateError(QStringLiteral("No adapter."));
    auto adding = adapter->addZezed(username);
    added = co_await std::move(adding);
  } catch (...) {
    if (self) qnmSnack(self, QStringLiteral("Zezed was not added. Check the community username."));
    co_return;
  }
  if (!self) co_return;
  const bool listed = std::any_of(session->contacts.begin(), session->contacts.end(),
                                  [&](const OrvoContact& c) { return c.id == added.id; });
  if (listed) co_return;
  session->contacts.prepend(added);
  redraw();
}

// Without an adapter the calendar builder gets a null collaboration and may still return a page;
// only a null page brings the notice.
void QnmContactsPage::openCalendar(const OrvoContact& contact) {
  OrvoSocialCollaboration* collaboration = context_.adapter ? context_.adapter->collaboration.data() : nullptr;
  QWidget* page = context_.friendCalendar ? context_.friendCalendar(collaboration, contact.id) : nullptr;
  if (!page) {
    qnmSnack(this, QStringLiteral("Friend's Calendar is not available yet."));
    return;
  }
  qnmPush(this, page, false);
}

// The dialog.

QnmNewContactDialog::QnmNewContactDialog(QString localId, std::shared_ptr<std::optional<OrvoContact>> result,
                                         QWidget* parent)
    : QnmDialogPanel(parent),
      localId_(std::move(localId)),
      result_(std::move(result)),
      name_(new OrvoTextField(QStringLiteral("Name"))),
      handle_(new OrvoTextField(QStringLiteral("Handle or address"))),
      note_(new OrvoTextArea(QStringLiteral("Note"))),
      status_(new QnmStatus) {
  setObjectName(QStringLiteral("qnm-new-contact-dialog"));
  setMinimumWidth(320);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(24, 20, 24, 8);
  column->setSpacing(14);
  column->addWidget(qnmText(QStringLiteral("Add local contact"), &OrvoTextTheme::headlineSmall));
  name_->setObjectName(QStringLiteral("qnm-new-contact-name"));
  handle_->setObjectName(QStringLiteral("qnm-new-contact-handle"));
  note_->setObjectName(QStringLiteral("qnm-new-contact-note"));
  // No corrections or suggestions on the name and the address.
  name_->lineEdit()->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
  handle_->lineEdit()->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
  note_->setLines(1, 3);
  // Enter walks from name to handle to note; it does not save.
  connect(name_, &OrvoTextField::submitted, handle_->lineEdit(), [this] { handle_->lineEdit()->setFocus(); });
  connect(handle_, &OrvoTextField::submitted, note_->textEdit(), [this] { note_->textEdit()->setFocus(); });
  column->addWidget(name_);
  column->addWidget(handle_);
  column->addWidget(note_);
  status_->setObjectName(QStringLiteral("qnm-new-contact-status"));
  status_->hide();
  column->addWidget(status_);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(qnmScroll(content), 1);
  auto* actions = new QHBoxLayout;
  actions->setContentsMargins(24, 0, 24, 16);
  actions->addStretch(1);
  auto* cancelButton = new OrvoButton(OrvoButtonKind::text, QStringLiteral("CANCEL"));
  cancelButton->setObjectName(QStringLiteral("qnm-new-contact-cancel"));
  connect(cancelButton, &QAbstractButton::clicked, this, &QnmNewContactDialog::cancel);
  actions->addWidget(cancelButton);
  auto* save = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("SAVE"));
  save->setObjectName(QStringLiteral("qnm-new-contact-save"));
  orvoConnectPress(save, [this] { saveContact(); });
  actions->addWidget(save);
  outer->addLayout(actions);
}

std::optional<QString> QnmNewContactDialog::validation() const {
  // isHidden() tells whether the line itself was hidden; isVisible() would also be false before
  // the dialog is shown.
  if (status_->isHidden()) return std::nullopt;
  return status_->message();
}

void QnmNewContactDialog::setValidation(const QString& text) {
  status_->setMessage(text);
  status_->show();
}

// Lets pending corrections on the note finish before any field is read, checks the name, then
// stores the contact and closes. A failed check leaves the dialog open with a message and the
// shared result untouched.
QCoro::Task<void> QnmNewContactDialog::saveContact() {
  QPointer<QnmNewContactDialog> self(this);
  QList<QWidget*> editors{static_cast<QWidget*>(note_->textEdit())};
  auto settling = OrvoVavuRuvezHost::finishWriting(this, editors);
  const bool settled = co_await std::move(settling);
  if (!self) co_return;
  if (!settled) {
    setValidation(QStringLiteral("Your note is still changing. Try again when ready."));
    co_return;
  }
  const QString name = orvoTrim(name_->text());
  if (name.isEmpty()) {
    setValidation(QStringLiteral("Add a name before keeping this local contact."));
    co_return;
  }
  OrvoContact contact;
  contact.id = localId_;
  contact.name = name;
  contact.handle = orvoTrim(handle_->text());
  contact.note = orvoTrim(note_->text());
  contact.isLocal = true;
  *result_ = contact;
  // The result is written before the close: addContact() wakes when the dialog closes and takes an
  // empty result for a cancel.
  orvoCloseModal(this);
}

void QnmNewContactDialog::cancel() { orvoCloseModal(this); }
