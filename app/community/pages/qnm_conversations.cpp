/*
 * Lists the session's conversations under a search field and a card that begins a new one, and
 * holds the dialog behind that card. refresh() throws the rows away and makes them again from the
 * session; it runs at construction, on each query change and around a new conversation. Both ways
 * into a thread, a tap on a row and newConversation(), hand a page-building function to the
 * context's open function, so the page is built only when that function calls it. The dialog
 * returns its text as the value its modal closes with.
 */
#include "app/community/pages/qnm_conversations.h"

#include <qcoro/qcorofuture.h>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>

#include "app/common/orvo_text.h"
#include "app/community/orvo_online_adapter.h"
#include "app/community/pages/orvo_emoji_wire.h"
#include "app/community/pages/qnm_thread_page.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"

namespace {
const QString kNoResolve = QStringLiteral("Could not resolve or open this community conversation.");
}

QnmConversations::QnmConversations(QnmContext context, QMargins margins, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), rowsBox_(new QWidget) {
  setObjectName(QStringLiteral("qnm-conversations"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(margins);
  column->setSpacing(12);

  search_ = new OrvoSearchField(QStringLiteral("Search conversations"));
  search_->setObjectName(QStringLiteral("qnm-conversations-search"));
  search_->setLabel(QStringLiteral("Search conversations"));
  connect(search_, &OrvoTextField::textChanged, this, [this](const QString& text) {
    query_ = orvoTrim(text);
    refresh();
  });
  column->addWidget(search_);

  QPointer<QnmConversations> self(this);
  auto* begin = new QnmListCard({QStringLiteral("add_comment"), QStringLiteral("Begin a conversation"),
                                 QStringLiteral("Start with a local draft. Nothing is sent until your authenticated "
                                                "community adapter accepts it."),
                                 QStringLiteral("NEW"), {}, [self] { if (self) self->newConversation(); }, true});
  begin->setObjectName(QStringLiteral("qnm-conversations-begin"));
  column->addWidget(begin);
  column->addWidget(qnmSectionTitle(QStringLiteral("MESSAGES"), QStringLiteral("Your conversations")));
  // The rows get a box and layout of their own, so refresh() can refill them without touching the
  // search field or the begin card. The layout must exist before the refresh() at the end, which
  // fetches it from the box.
  auto* rows = new QVBoxLayout(rowsBox_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(10);
  column->addWidget(rowsBox_);
  column->addStretch(1);
  scroll_ = qnmScroll(content);
  outer->addWidget(scroll_);
  refresh();
}

// Expects a query already trimmed. The last message is searched as stored, not in the preview form
// the card shows.
bool QnmConversations::matches(const OrvoConversationSummary& summary, const QString& query) {
  if (query.isEmpty()) return true;
  const QString needle = query.toLower();
  return summary.title.toLower().contains(needle) || summary.lastMessage.toLower().contains(needle);
}

// rows_ is cleared at once, so rows() returns only the new cards, while the old widgets live on
// until the event loop deletes them; a callback still running on one stays valid.
void QnmConversations::refresh() {
  auto* rows = static_cast<QVBoxLayout*>(rowsBox_->layout());
  for (QnmListCard* row : rows_) row->deleteLater();
  rows_.clear();
  if (empty_) empty_->deleteLater();
  empty_ = nullptr;
  QPointer<QnmConversations> self(this);
  for (const OrvoConversationSummary& summary : context_.session->conversations) {
    if (!matches(summary, query_)) continue;
    const QString preview = summary.lastMessage.isEmpty() ? QStringLiteral("Open conversation")
                                                          : OrvoEmojiWire::preview(summary.lastMessage);
    // The card keeps a copy of the summary, since the session's list may be replaced while it
    // stands. The context is copied too, so the page can be built without this widget.
    auto* card = new QnmListCard({QStringLiteral("person"), summary.title, preview, {}, {}, [self, summary] {
      if (!self) return;
      QnmContext context = self->context_;
      std::function<QWidget*()> build = [context, summary] { return new QnmThreadPage(context, summary, false); };
      self->context_.open(build);
    }});
    card->setObjectName(QStringLiteral("qnm-conversation-") + summary.id);
    rows->addWidget(card);
    rows_.append(card);
  }
  if (rows_.isEmpty()) {
    empty_ = query_.isEmpty()
                 ? qnmEmpty(QStringLiteral("chat_bubble_outline"), QStringLiteral("No conversations yet"),
                            QStringLiteral("Begin with a name. Your words remain a local draft until a verified "
                                           "account sends them."))
                 : qnmEmpty(QStringLiteral("chat_bubble_outline"), QStringLiteral("No conversation matches"),
                            QStringLiteral("Try another name or phrase."));
    // Index 0 puts the notice above old cards that are still in the layout awaiting deletion.
    rows->insertWidget(0, empty_);
  }
}

// Waits in turn for the dialog, the adapter and the closing of the thread page; this widget may be
// destroyed during each wait, hence the checks that follow them.
QCoro::Task<void> QnmConversations::newConversation() {
  QPointer<QnmConversations> self(this);
  auto* dialog = new QnmNewConversationDialog;
  QFuture<QVariant> closed = orvoShowDialog(this, dialog, OrvoModalOptions{QStringLiteral("qnm-new-conversation")});
  const QVariant result = co_await closed;
  if (!self) co_return;
  const QString name = orvoTrim(result.toString());
  // A cancelled dialog closes without a value, so the result is not a string and nothing is begun.
  if (result.typeId() != QMetaType::QString || name.isEmpty()) co_return;
  std::shared_ptr<OrvoSocialAdapter> adapter = context_.adapter;
  std::shared_ptr<QnmSession> session = context_.session;
  OrvoConversationSummary summary;
  try {
    if (!adapter || !adapter->beginConversation) throw OrvoStateError(kNoResolve);
    auto pending1 = adapter->beginConversation(name);
    summary = co_await std::move(pending1);
  } catch (...) {
    if (self) qnmSnack(self, kNoResolve);
    co_return;
  }
  if (!self) co_return;
  bool listed = false;
  for (const OrvoConversationSummary& known : session->conversations) listed = listed || known.id == summary.id;
  // Compared by id, so a conversation the session already holds is not listed twice.
  if (!listed) session->conversations.prepend(summary);
  refresh();
  QnmContext context = context_;
  std::function<QWidget*()> build = [context, summary] { return new QnmThreadPage(context, summary, false); };
  // The open function is copied into the coroutine's frame: it may be a coroutine that reads its
  // own captures, which must live until the wait ends even if this widget and its context_ are
  // gone.
  QnmOpen open = context_.open;
  auto pending2 = open(build);
  co_await std::move(pending2);
  if (self) self->refresh();
}

QnmNewConversationDialog::QnmNewConversationDialog(QWidget* parent)
    : QnmDialogPanel(parent), field_(new OrvoTextField(QStringLiteral("Name or address"))), status_(new QnmStatus) {
  setObjectName(QStringLiteral("qnm-new-conversation-dialog"));
  setMinimumWidth(320);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(14);
  column->addWidget(qnmText(QStringLiteral("New conversation"), &OrvoTextTheme::headlineSmall));
  field_->setObjectName(QStringLiteral("qnm-new-conversation-field"));
  column->addWidget(field_);
  status_->hide();
  column->addWidget(status_);
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  auto* cancel = new OrvoButton(OrvoButtonKind::text, QStringLiteral("CANCEL"));
  cancel->setObjectName(QStringLiteral("qnm-new-conversation-cancel"));
  connect(cancel, &QAbstractButton::clicked, this, &QnmNewConversationDialog::cancel);
  actions->addWidget(cancel);
  auto* create = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("CREATE DRAFT"));
  create->setObjectName(QStringLiteral("qnm-new-conversation-create"));
  orvoConnectPress(create, [this] { createDraft(); });
  actions->addWidget(create);
  column->addLayout(actions);
  connect(field_, &OrvoTextField::submitted, this, &QnmNewConversationDialog::createDraft);
  // The message goes as soon as something other than spaces is typed.
  connect(field_, &OrvoTextField::textChanged, this, [this](const QString& text) {
    if (!orvoTrim(text).isEmpty()) status_->hide();
  });
  // Queued, because at construction the panel is not yet in its dialog. The call is dropped if the
  // field is destroyed first.
  QMetaObject::invokeMethod(
      field_->lineEdit(), [edit = QPointer<QLineEdit>(field_->lineEdit())] { if (edit) edit->setFocus(); },
      Qt::QueuedConnection);
}

std::optional<QString> QnmNewConversationDialog::validation() const {
  if (status_->isHidden()) return std::nullopt;
  return status_->message();
}

// Blank input keeps the dialog open with a message; otherwise the trimmed text becomes the modal's
// value, which newConversation() reads.
void QnmNewConversationDialog::createDraft() {
  const QString name = orvoTrim(field_->text());
  if (name.isEmpty()) {
    status_->setMessage(QStringLiteral("Add a name or address before creating this conversation draft."));
    status_->show();
    return;
  }
  orvoCloseModal(this, name);
}

void QnmNewConversationDialog::cancel() { orvoCloseModal(this); }
