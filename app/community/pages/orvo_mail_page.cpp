/*
 * Draws the mail page, the page of one message and the composer. The mail page keeps its state in
 * members such as folder_, mailbox_, loading_ and error_; loading or claiming a name runs a
 * coroutine that changes them, calls render(), waits for the mail service and calls render()
 * again. A row opens the message page, or the composer if it is a draft. The composer pops true
 * once the service has taken the mail, and the mail page then loads its folder again. After a wait
 * the coroutines test a QPointer before touching their widget, since it may be gone by then.
 */
#include "app/community/pages/orvo_mail_page.h"

#include <QtCore/QPointer>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <qcoro/qcorofuture.h>

#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/community/pages/qnm_kit.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_text.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/tamberlo_material.h"
#include "app/writing/orvo_vavu_ruvez_host.h"

namespace {

const QString kMailTitle = QStringLiteral("ORVO Mail");
const QString kMailSuffixText = QString::fromUtf16(kOrvoMailSuffix);

// The switch has no default, so a compiler that checks enum switches can point out a folder added
// later; the empty string is reached only by a value outside the three cases.
QString mailFolderLabel(OrvoMailFolder folder) {
  switch (folder) {
    case OrvoMailFolder::inbox: return QStringLiteral("Inbox");
    case OrvoMailFolder::sent: return QStringLiteral("Sent");
    case OrvoMailFolder::drafts: return QStringLiteral("Drafts");
  }
  return {};
}

// The same icon marks the folder's button and each row listed in that folder.
QString mailFolderIcon(OrvoMailFolder folder) {
  switch (folder) {
    case OrvoMailFolder::inbox: return QStringLiteral("inbox");
    case OrvoMailFolder::sent: return QStringLiteral("send");
    case OrvoMailFolder::drafts: return QStringLiteral("drafts");
  }
  return {};
}

QString mailEmptyText(OrvoMailFolder folder) {
  switch (folder) {
    case OrvoMailFolder::inbox: return QStringLiteral("Your inbox is clear.");
    case OrvoMailFolder::sent: return QStringLiteral("No sent mail yet.");
    case OrvoMailFolder::drafts: return QStringLiteral("No saved drafts yet.");
  }
  return {};
}

// Mail text is the sender's: never read as markup.
OrvoText* mailText(const QString& text, OrvoText::Role role = &OrvoTextTheme::bodyMedium) {
  auto* label = new OrvoText(text);
  label->setTextFormat(Qt::PlainText);
  label->setRole(role);
  label->setWordWrap(true);
  // A long address or link has no space to wrap at, so it may be broken inside the word.
  label->setBreaksLongWords(true);
  return label;
}

// In the error colour of the theme in force where the line stands, taken again as the look changes.
OrvoText* mailErrorText() {
  OrvoText* line = mailText(QString());
  const auto follow = [line] {
    OrvoTextStyle style;
    style.color = OrvoThemeScope::of(line)->colorScheme.error;
    line->setStyleOverride(style);
  };
  follow();
  orvoWatchTamberloLook(line, follow);
  // Starts hidden, so an empty line takes no room; the owner shows it together with its text.
  line->hide();
  return line;
}

// Without a `leading` widget the config keeps its own default for that place. The title goes
// through mailText, so it too is set as plain text.
QWidget* mailAppBar(QList<QWidget*> actions, QWidget* leading = nullptr, const QString& title = kMailTitle) {
  OrvoAppBarConfig config;
  config.title = mailText(title, &OrvoTextTheme::titleLarge);
  config.actions = std::move(actions);
  if (leading) config.leading = leading;
  return new OrvoAppBar(config);
}

QWidget* mailFramed(QWidget* body, QWidget* bar) {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(bar);
  OrvoTamberloModuleFrameOptions options;
  // The bar above spans the whole page; only the framed body is limited to this width, and its
  // stretch of 1 gives it the height the bar leaves.
  options.maxWidth = 1120;
  column->addWidget(new OrvoTamberloModuleFrame(body, options), 1);
  return page;
}

// `context` only lends its theme for the colour; the line gets its parent from the layout it is
// added to.
QWidget* mailDivider(QWidget* context) {
  auto* line = new QWidget;
  line->setFixedHeight(1);
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, OrvoThemeScope::of(context)->colorScheme.outlineVariant);
  line->setPalette(palette);
  return line;
}

// The row's subtitle: the sender (inbox) or the recipient, then the body, blanks left out.
QString mailSubtitleOf(const OrvoMailboxItem& entry, OrvoMailFolder folder) {
  QStringList parts;
  // Sent and Drafts both name the recipient. In the inbox, a sender " anna " and a body "See you"
  // give "anna · See you"; with a blank body the result is "anna", with no separator left over.
  const QString who = orvoTrim(folder == OrvoMailFolder::inbox ? entry.from : entry.to);
  if (!who.isEmpty()) parts << who;
  const QString body = orvoTrim(entry.body);
  if (!body.isEmpty()) parts << body;
  // Two lines show only the start of a long body; the rest is not laid out at every paint.
  return orvoCutGraphemes(parts.join(QStringLiteral(" · ")), 400);
}

// One detail line: the label in a 68-wide column, then the value.
QWidget* mailDetailField(const QString& label, const QString& value, const QString& emptyValue,
                         std::optional<OrvoText::Role> role = std::nullopt) {
  // An empty value is replaced by `emptyValue`, so the line never stands blank. `role` is optional
  // because its presence also switches the value to the display font.
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 4, 0, 4);
  OrvoText* name = mailText(label, &OrvoTextTheme::labelLarge);
  name->setFixedWidth(68);
  line->addWidget(name, 0, Qt::AlignTop);
  OrvoText* text = mailText(value.isEmpty() ? emptyValue : value, role.value_or(&OrvoTextTheme::bodyMedium));
  // Testing `role` itself, not the resolved one, keeps the ordinary fields in the normal family:
  // they pass no role and fall back to bodyMedium.
  if (role) {
    OrvoTextStyle display;
    display.family = QString::fromLatin1(kOrvoDisplayFamily);
    text->setStyleOverride(display);
  }
  text->setSelectable(true);
  line->addWidget(text, 1);
  return row;
}

// `wide`: a wide branded screen, where the subject is set as a display headline.
QWidget* mailDetailPage(const OrvoMailboxItem& entry, bool wide) {
  // `entry` is read only while the page is built. Its text is handed to labels here, so the page
  // shows the message as it was when opened.
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 16, 16, 24);
  column->setSpacing(8);
  const QString notProvided = QStringLiteral("(Not provided)");
  column->addWidget(mailDetailField(QStringLiteral("From"), entry.from, notProvided));
  column->addWidget(mailDetailField(QStringLiteral("To"), entry.to, notProvided));
  column->addWidget(mailDetailField(QStringLiteral("Subject"), entry.subject, QStringLiteral("(No subject)"),
                                    wide ? std::optional<OrvoText::Role>(&OrvoTextTheme::headlineSmall) : std::nullopt));
  column->addWidget(mailDivider(content));
  OrvoText* body = mailText(entry.body.isEmpty() ? QStringLiteral("(No message)") : entry.body, &OrvoTextTheme::bodyLarge);
  body->setSelectable(true);
  body->setObjectName(QStringLiteral("orvo-mail-detail-body"));
  column->addWidget(body);
  // Without references the whole section is left out, its divider and heading included.
  if (!entry.qnmShareRefs.isEmpty()) {
    column->addWidget(mailDivider(content));
    column->addWidget(mailText(QStringLiteral("QNM Share references"), &OrvoTextTheme::titleMedium));
    for (const QString& ref : entry.qnmShareRefs) {
      auto* line = new QWidget;
      auto* row = new QHBoxLayout(line);
      row->setContentsMargins(0, 0, 0, 0);
      auto* icon = new OrvoButton(OrvoButtonKind::icon, QString());
      icon->setIconName(QStringLiteral("link"));
      // A disabled button serves as a plain picture here: the reference beside it is selectable
      // text, and nothing is opened by a press.
      icon->setEnabled(false);
      icon->setFixedSize(24, 24);
      row->addWidget(icon);
      OrvoText* text = mailText(ref);
      text->setSelectable(true);
      row->addWidget(text, 1);
      column->addWidget(line);
    }
  }
  column->addStretch(1);
  auto* page = mailFramed(qnmScroll(content), mailAppBar({}));
  page->setObjectName(QStringLiteral("orvo-mail-detail"));
  return page;
}

}  // namespace

// Turns a caught failure into a line for the screen. Only an OrvoFormatError has its own message
// shown; other exceptions, and a null pointer, give the general sentence, so internal details do
// not reach the member.
QString orvoMailErrorMessage(const std::exception_ptr& failure) {
  try {
    // Rethrowing is the way to learn the type behind an exception_ptr. The test comes first
    // because rethrowing a null one is undefined.
    if (failure) std::rethrow_exception(failure);
  } catch (const OrvoFormatError& error) {
    return error.message();
  } catch (...) {
  }
  return QStringLiteral("ORVO Mail is temporarily unavailable. Please try again.");
}

// Splits at line breaks, then at commas, trims each piece and drops blanks: "a, b", an empty line
// and "c," give a, b and c. Order and duplicates are kept, and the form of a reference is not
// checked.
QStringList orvoMailShareReferences(const QString& text) {
  QStringList refs;
  for (const QString& piece : text.split(u'\n')) {
    for (const QString& ref : piece.split(u',')) {
      const QString trimmed = orvoTrim(ref);
      if (!trimmed.isEmpty()) refs << trimmed;
    }
  }
  return refs;
}

// The mail page.

OrvoMailPage::OrvoMailPage(std::shared_ptr<OrvoMailService> service, QWidget* parent)
    : QWidget(parent),
      service_(std::move(service)),
      refresh_(orvoIconButton(QStringLiteral("refresh"), QStringLiteral("Refresh mail"))),
      compose_(new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Compose"))),
      loader_(nullptr),
      address_(mailText(QString())),
      claimCard_(new OrvoCard),
      mailName_(new OrvoTextField(QStringLiteral("Mail name"))),
      claim_(new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Claim name"))),
      errorLine_(mailErrorText()),
      list_(new QVBoxLayout),
      empty_(mailText(QString())) {
  setObjectName(QStringLiteral("orvo-mail-page"));
  refresh_->setObjectName(QStringLiteral("orvo-mail-refresh"));
  // folder_ is read at the press, so this reloads the folder then shown, while the folder buttons
  // below each capture their own. The returned task is dropped: a QCoro task starts at once and
  // runs on without its handle.
  orvoConnectPress(refresh_, [this] { load(folder_); });

  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 12, 16, 0);
  column->setSpacing(10);

  auto* folderRow = new QHBoxLayout;
  folderRow->setSpacing(8);
  for (OrvoMailFolder folder : {OrvoMailFolder::inbox, OrvoMailFolder::sent, OrvoMailFolder::drafts}) {
    auto* button = new OrvoButton(OrvoButtonKind::text, mailFolderLabel(folder));
    button->setObjectName(QStringLiteral("orvo-mail-folder-") + orvoMailFolderWireName(folder));
    button->setIconName(mailFolderIcon(folder));
    button->setCheckable(true);
    orvoConnectPress(button, [this, folder] { load(folder); });
    // The enum value is the index, here and in restyle(), so the three folders must keep the
    // values 0 to 2.
    folders_[static_cast<int>(folder)] = button;
    folderRow->addWidget(button, 1);
  }
  column->addLayout(folderRow);

  OrvoZurevLoaderOptions spin;
  spin.size = 28;
  spin.turnPeriodMs = 5000;
  spin.color = OrvoThemeScope::of(this)->colorScheme.primary;
  spin.label = QStringLiteral("Loading");
  auto* strip = new QWidget;
  strip->setFixedHeight(36);
  auto* stripLine = new QHBoxLayout(strip);
  stripLine->setContentsMargins(0, 0, 0, 0);
  stripLine->addWidget(new OrvoZurevLoader(spin), 0, Qt::AlignCenter);
  // loader_ is null until this point. It must be set before the first render() at the end of the
  // constructor, which shows or hides it.
  loader_ = strip;
  loader_->setObjectName(QStringLiteral("orvo-mail-loading"));
  column->addWidget(loader_);

  address_->setObjectName(QStringLiteral("orvo-mail-address"));
  column->addWidget(address_);

  claimCard_->setObjectName(QStringLiteral("orvo-mail-claim-card"));
  auto* card = new QVBoxLayout(claimCard_);
  card->setSpacing(10);
  card->addWidget(mailText(QStringLiteral("Choose your ORVO Mail name"), &OrvoTextTheme::titleMedium));
  auto* nameRow = new QHBoxLayout;
  mailName_->setObjectName(QStringLiteral("orvo-mail-name"));
  // A mail name is not a word of the language, so the on-screen keyboard is asked not to predict
  // or capitalise it.
  mailName_->lineEdit()->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
  // Enter in the field and the button below lead to the same claimName(), whose claiming_ test
  // drops a second call while the first still waits.
  connect(mailName_, &OrvoTextField::submitted, this, [this] { claimName(); });
  nameRow->addWidget(mailName_, 1);
  // The suffix stands beside the field as a label, so it is not part of the text that claimName()
  // hands to the service.
  nameRow->addWidget(mailText(kMailSuffixText, &OrvoTextTheme::bodyLarge));
  card->addLayout(nameRow);
  claim_->setObjectName(QStringLiteral("orvo-mail-claim"));
  orvoConnectPress(claim_, [this] { claimName(); });
  card->addWidget(claim_, 0, Qt::AlignLeft);
  column->addWidget(claimCard_);

  errorLine_->setObjectName(QStringLiteral("orvo-mail-error"));
  column->addWidget(errorLine_);

  auto* listContent = new QWidget;
  auto* listColumn = new QVBoxLayout(listContent);
  // The body has no bottom margin and the button covers its lowest 72 pixels (56 high, 16 above
  // the edge), so 88 leaves 16 pixels between the last row and the button when the list is
  // scrolled to its end.
  listColumn->setContentsMargins(0, 0, 0, 88);  // room for the floating button
  listColumn->setSpacing(0);
  list_->setSpacing(0);
  // list_ was made without a parent; adding it here hands it to this column. renderList() fills it
  // later, always above the empty line and the stretch.
  listColumn->addLayout(list_);
  empty_->setObjectName(QStringLiteral("orvo-mail-empty"));
  empty_->setAlignment(Qt::AlignCenter);
  listColumn->addWidget(empty_, 0, Qt::AlignHCenter);
  listColumn->addStretch(1);
  auto* scroll = qnmScroll(listContent);
  scroll->setObjectName(QStringLiteral("orvo-mail-list"));
  column->addWidget(scroll, 1);

  auto* page = mailFramed(body, mailAppBar({refresh_}));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(page);

  // The floating "Compose" button lies over the list's bottom right corner, inside the card the
  // wide layout draws around the list.
  body_ = body;
  // body_ is set before the filter is installed because eventFilter() recognises the body by that
  // pointer.
  body->installEventFilter(this);
  // The button is a child of the body but in no layout, so nothing places it except eventFilter().
  compose_->setParent(body);
  compose_->setObjectName(QStringLiteral("orvo-mail-compose"));
  compose_->setIconName(QStringLiteral("edit"));
  compose_->setFixedHeight(56);
  orvoConnectPress(compose_, [this] { compose(); });
  orvoWatchTamberloLook(this, [this] { restyle(); });
  // Everything render() touches must exist by now: the folder buttons, the loader, the list and
  // the error line. load() renders too, before its first wait.
  render();
  load(OrvoMailFolder::inbox);
}

OrvoMailPage::~OrvoMailPage() { ++generation_; }

// Places the compose button whenever the body changes size. With a body of 400 by 600 and a button
// hint 140 wide, it goes to x = 400 - 140 - 16 = 244 and y = 600 - 56 - 16 = 528. The event is
// then passed on, so the body still handles its own resize.
bool OrvoMailPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == body_ && event->type() == QEvent::Resize) {
    const QSize size = compose_->sizeHint();
    compose_->setGeometry(body_->width() - size.width() - 16, body_->height() - 56 - 16, size.width(), 56);
    // Keeps the button above the list, its sibling in the same body.
    compose_->raise();
  }
  return QWidget::eventFilter(watched, event);
}

void OrvoMailPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const bool wide = width() >= OrvoTamberloModuleFrame::kWideWidth;
  // Styles are set again only when the width crosses the limit, not at each step of a drag. An
  // invalid old size has width -1 and counts as narrow, so a first size that is already wide also
  // restyles.
  if (wide != (event->oldSize().width() >= OrvoTamberloModuleFrame::kWideWidth)) restyle();
}

// Wide branded screens take the palette's colours with 14-pixel corners; narrow ones mark the
// current folder with the theme's secondary container.
void OrvoMailPage::restyle() {
  // Both conditions count: a wide screen without the branded look keeps the narrow style.
  const bool wide = orvoBrandedLookAt(this) && width() >= OrvoTamberloModuleFrame::kWideWidth;
  refresh_->setStyleOverride(orvoTamberloBarActionStyle(this, wide));
  const OrvoColorScheme& colors = OrvoThemeScope::of(this)->colorScheme;
  const OrvoTamberloPalette& palette = orvoTamberloLookAt(this).palette();
  for (int i = 0; i < 3; ++i) {
    const bool selected = static_cast<int>(folder_) == i;
    // The mark is set from folder_ each time, whatever a press did to the button's own checked
    // state. Since render() calls this method, the marks follow each load.
    folders_[i]->setChecked(selected);
    OrvoButtonStyle style;
    if (wide) {
      style.backgroundColor = orvoEnabledStates(selected ? palette.primary : palette.panel);
      style.foregroundColor = orvoEnabledStates(selected ? palette.onPrimary : palette.ink);
      style.iconColor = orvoEnabledStates(selected ? palette.onPrimary : palette.ink);
      style.shape = orvoAllStates(OrvoShape{OrvoCornerRadii::all(14), std::nullopt});
    } else {
      style.backgroundColor = orvoAllStates(selected ? colors.secondaryContainer : QColor(Qt::transparent));
      // An unselected button sets no foreground here, which leaves that colour to the button's own
      // style.
      if (selected) style.foregroundColor = orvoAllStates(colors.onSecondaryContainer);
    }
    folders_[i]->setStyleOverride(style);
  }
}

// Puts the members on screen and changes none of the loading, claiming or error state, so it may
// be called after any change to them. Code that changes such a member must call it, or the widgets
// keep showing the old state.
void OrvoMailPage::render() {
  refresh_->setEnabled(!loading_);
  // Writing needs a claimed name, so the button stays off until a first mailbox has arrived and
  // says the name is claimed.
  compose_->setEnabled(mailbox_ && mailbox_->claimed);
  restyle();
  loader_->setVisible(loading_);
  // The card waits for a loaded mailbox that has no name yet: before the first answer nobody knows
  // whether one is needed. It also hides during a reload, including the one that follows a
  // successful claim.
  const bool showClaim = mailbox_ && !mailbox_->claimed && !loading_;
  const QString address = mailbox_ ? mailbox_->address.value_or(QString()) : QString();
  address_->setText(address);
  address_->setVisible(!showClaim && !address.isEmpty());
  claimCard_->setVisible(showClaim);
  mailName_->setEnabled(!claiming_);
  claim_->setEnabled(!claiming_);
  claim_->setText(claiming_ ? QStringLiteral("Claiming…") : QStringLiteral("Claim name"));
  errorLine_->setText(error_.value_or(QString()));
  errorLine_->setVisible(error_.has_value());
  renderList();
}

void OrvoMailPage::renderList() {
  // During the very first load nothing is known about the folder, so the empty text stays hidden
  // instead of claiming that there is no mail.
  const bool blank = loading_ && !mailbox_;
  QList<OrvoMailboxItem> entries;
  // After a folder switch mailbox_ still holds the previous folder until the new answer comes. The
  // test keeps, say, inbox entries from being listed under Sent.
  if (mailbox_ && mailbox_->folder == folder_) entries = mailbox_->items;
  empty_->setText(mailEmptyText(folder_));
  empty_->setVisible(!blank && entries.isEmpty());
  // Rows are made again only when the folder or its entries changed.
  if (drawn_ && drawn_->first == folder_ && drawn_->second == entries) return;
  // Remembered for the comparison above. It is unset at first, so the first call always goes on.
  drawn_ = std::make_pair(folder_, entries);
  for (QWidget* row : rows_) {
    row->hide();
    row->deleteLater();
  }
  rows_.clear();
  const OrvoMailFolder folder = folder_;
  QPointer<OrvoMailPage> self(this);
  for (const OrvoMailboxItem& entry : entries) {
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new OrvoListRow(entry.subject.isEmpty() ? QStringLiteral("(No subject)") : entry.subject,
                                mailSubtitleOf(entry, folder));
    row->setObjectName(QStringLiteral("orvo-mail-row-") + entry.id);
    row->setSubtitleMaxLines(2);
    row->setLeadingIcon(mailFolderIcon(folder));
    if (!entry.qnmShareRefs.isEmpty()) row->setTrailingIcon(QStringLiteral("link"));
    // `entry` is captured by value, because the loop's reference points into a list that ends with
    // this method. A draft opens for editing, other mail for reading.
    connect(row, &OrvoListRow::clicked, this, [self, entry] {
      if (!self) return;
      if (entry.isDraft) self->compose(entry);
      else self->openDetail(entry);
    });
    column->addWidget(row);
    // rows_ does not yet hold the current row, so this puts a line after each entry but the last:
    // with three entries, 0 + 1 and 1 + 1 are below 3, and 2 + 1 is not. The row must therefore be
    // appended after this test.
    if (rows_.size() + 1 < entries.size()) column->addWidget(mailDivider(this));
    list_->addWidget(holder);
    rows_ << row;
  }
}

// Loads a folder and makes it the current one. folder_, loading_ and the cleared error are drawn
// before the wait, so the press shows at once. A failed load sets error_ and leaves mailbox_ as it
// was.
QCoro::Task<void> OrvoMailPage::load(OrvoMailFolder folder) {
  QPointer<OrvoMailPage> self(this);
  // Each load takes a new number, and only the latest may report. If Inbox takes 5 and Sent is
  // pressed before it answers, Sent takes 6; the Inbox answer then finds 6 instead of 5 and is
  // dropped.
  const int mine = ++generation_;
  folder_ = folder;
  loading_ = true;
  error_.reset();
  render();
  // This copy keeps the service alive for the call even if the page, and its own pointer, go away
  // during the wait.
  std::shared_ptr<OrvoMailService> service = service_;
  std::optional<OrvoMailbox> box;
  std::exception_ptr failure;
  try {
    auto reading = service->getMailbox(folder);
    box = co_await std::move(reading);
  } catch (...) {
    failure = std::current_exception();
  }
  // `self` is tested first because the page may no longer exist to hold a generation_. An
  // overtaken load leaves loading_ on, since the newer load is still running and will clear it.
  if (!self || self->generation_ != mine) co_return;
  if (box) self->mailbox_ = std::move(box);
  else self->error_ = orvoMailErrorMessage(failure);
  self->loading_ = false;
  self->render();
}

// Claims the typed name, then reloads so that the address and the claimed state come from the
// service. The text is passed as typed; a failure leaves it in the field to be corrected.
QCoro::Task<void> OrvoMailPage::claimName() {
  if (claiming_) co_return;
  QPointer<OrvoMailPage> self(this);
  claiming_ = true;
  error_.reset();
  render();
  std::shared_ptr<OrvoMailService> service = service_;
  const QString typed = mailName_->text();
  std::exception_ptr failure;
  try {
    auto claiming = service->claimName(typed);
    co_await std::move(claiming);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  self->claiming_ = false;
  if (failure) {
    self->error_ = orvoMailErrorMessage(failure);
    self->render();
    co_return;
  }
  self->mailName_->setText(QString());
  self->render();
  // folder_ is read after the wait, so a folder chosen while the claim was running is the one
  // loaded.
  auto loading = self->load(self->folder_);
  co_await std::move(loading);
}

// Opens the composer, blank or filled from a draft, and stays suspended until its route closes.
// `entry` is taken by value, so it belongs to the coroutine and does not depend on the row that
// was clicked.
QCoro::Task<void> OrvoMailPage::compose(std::optional<OrvoMailboxItem> entry) {
  QPointer<OrvoMailPage> self(this);
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
  if (!navigator) co_return;
  // Only a draft may be edited; for any other entry a blank message is opened.
  if (entry && !entry->isDraft) entry.reset();
  auto* composer = new OrvoMailComposer(service_, entry);
  QFuture<QVariant> closed = navigator->push(new OrvoRoute(composer, QStringLiteral("/mail/compose")));
  const QVariant result = co_await closed;
  // Closing without saving or sending gives no true result, so the list is not loaded again for
  // nothing.
  if (!self || !result.toBool()) co_return;
  auto loading = self->load(self->folder_);
  co_await std::move(loading);
}

void OrvoMailPage::openDetail(const OrvoMailboxItem& entry) {
  if (OrvoNavigator* navigator = OrvoNavigator::maybeOf(this)) {
    // Decided once, at opening: the message page does not change its subject style if the window
    // is resized later.
    const bool wide = orvoBrandedLookAt(this) && width() >= OrvoTamberloModuleFrame::kWideWidth;
    navigator->push(new OrvoRoute(mailDetailPage(entry, wide), QStringLiteral("/mail/detail")));
  }
}

// The composer.

OrvoMailComposer::OrvoMailComposer(std::shared_ptr<OrvoMailService> service, std::optional<OrvoMailboxItem> draft,
                                   QWidget* parent)
    : QWidget(parent),
      service_(std::move(service)),
      draft_(std::move(draft)),
      to_(new OrvoTextField(QStringLiteral("To"))),
      subject_(new OrvoTextField(QStringLiteral("Subject"))),
      body_(new OrvoTextArea(QStringLiteral("Message"))),
      shares_(new OrvoTextField(QStringLiteral("QNM Share link (optional)"))),
      errorLine_(mailErrorText()),
      save_(new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("Save draft"))),
      send_(new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Send"))) {
  setObjectName(QStringLiteral("orvo-mail-composer"));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 16, 16, 24);
  column->setSpacing(14);
  to_->setObjectName(QStringLiteral("orvo-mail-to"));
  // The hint shows a full address with its suffix; unlike the mail name on the claim card, the
  // recipient is typed whole.
  to_->setHint(QStringLiteral("friend") + kMailSuffixText);
  to_->lineEdit()->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
  subject_->setObjectName(QStringLiteral("orvo-mail-subject"));
  subject_->setMaxLength(kOrvoMailSubjectMax);
  body_->setObjectName(QStringLiteral("orvo-mail-body"));
  body_->setLines(6, 12);
  shares_->setObjectName(QStringLiteral("orvo-mail-qnm-share"));
  shares_->setHint(QStringLiteral("Paste a QNM Share reference"));
  shares_->setPrefixIcon(QStringLiteral("link"));
  shares_->lineEdit()->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
  shares_->lineEdit()->setValidator(nullptr);  // references pasted one a line stay apart
  if (draft_) {
    to_->setText(draft_->to);
    subject_->setText(draft_->subject);
    body_->setText(draft_->body);
    // submit() reads this text back through orvoMailShareReferences(), which splits at the commas
    // and trims the spaces. References that came from that function hold no comma, so they return
    // as the same list.
    shares_->setText(draft_->qnmShareRefs.join(QStringLiteral(", ")));
  }
  column->addWidget(to_);
  column->addWidget(subject_);
  column->addWidget(body_);
  column->addWidget(shares_);
  column->addWidget(mailText(
      QStringLiteral("Files travel through QNM Share. Mail carries secure references only, never binary attachments."),
      &OrvoTextTheme::bodySmall));
  errorLine_->setObjectName(QStringLiteral("orvo-mail-composer-error"));
  column->addWidget(errorLine_);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  save_->setObjectName(QStringLiteral("orvo-mail-save-draft"));
  save_->setIconName(QStringLiteral("save"));
  send_->setObjectName(QStringLiteral("orvo-mail-send"));
  send_->setIconName(QStringLiteral("send"));
  orvoConnectPress(save_, [this] { save(); });
  orvoConnectPress(send_, [this] { send(); });
  buttons->addWidget(save_, 1);
  buttons->addWidget(send_, 1);
  column->addLayout(buttons);
  column->addStretch(1);

  OrvoButton* close =
      orvoIconButton(QStringLiteral("close"), QStringLiteral("Close"), QStringLiteral("orvo-mail-composer-close"));
  // maybePop() is given no value, so the page waiting in compose() sees no true result and keeps
  // its list.
  connect(close, &OrvoButton::clicked, this, [this] {
    if (OrvoNavigator* navigator = OrvoNavigator::maybeOf(this)) navigator->maybePop();
  });
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(mailFramed(qnmScroll(content), mailAppBar({}, close, QStringLiteral("Compose ORVO Mail"))));
}

QCoro::Task<void> OrvoMailComposer::send() { return submit(true); }
QCoro::Task<void> OrvoMailComposer::save() { return submit(false); }

// Locks the form while the service works. The close button is not in the list, so the composer can
// still be closed meanwhile; submit() tests for that after its wait.
void OrvoMailComposer::setBusy(bool busy) {
  busy_ = busy;
  for (QWidget* field : QList<QWidget*>{to_, subject_, body_, shares_, save_, send_}) field->setEnabled(!busy);
  send_->setText(busy ? QStringLiteral("Working…") : QStringLiteral("Send"));
}

// An empty optional clears and hides the line, which is how submit() removes an old error before a
// new try.
void OrvoMailComposer::showError(std::optional<QString> error) {
  error_ = std::move(error);
  errorLine_->setText(error_.value_or(QString()));
  errorLine_->setVisible(error_.has_value());
}

// The shared path of Send and Save draft: settle the text, lock the form, call the service, then
// close or show the failure. `sending` only chooses the service call.
QCoro::Task<void> OrvoMailComposer::submit(bool sending) {
  if (busy_) co_return;
  QPointer<OrvoMailComposer> self(this);
  // Set directly, not through setBusy(): it already blocks a second press while the fields stay
  // enabled for the corrections below.
  busy_ = true;
  showError(std::nullopt);
  // Pending writing corrections land first, so the mail carries the text on screen; the fields
  // are disabled only after that, since a disabled field is left as it is.
  QList<QWidget*> editors{static_cast<QWidget*>(subject_->lineEdit()), static_cast<QWidget*>(body_->textEdit())};
  // Only the subject and the message are settled; the recipient and the share field are read as
  // they stand.
  auto settling = OrvoVavuRuvezHost::finishWriting(this, editors);
  const bool settled = co_await std::move(settling);
  if (!self) co_return;
  if (!settled) {
    // The fields were not disabled yet, so clearing the flag is enough to allow another try.
    busy_ = false;
    showError(QStringLiteral("Your message is still changing. Try again when ready."));
    co_return;
  }
  setBusy(true);
  std::shared_ptr<OrvoMailService> service = service_;
  // Read only now, after the settling, since the corrections may have changed the text.
  const QString to = to_->text(), subject = subject_->text(), body = body_->text();
  const QStringList refs = orvoMailShareReferences(shares_->text());
  // A new message has no id. An opened draft passes its own to both calls, so the service can tell
  // which draft is being saved or sent.
  const std::optional<QString> draftId = draft_ ? std::optional<QString>(draft_->id) : std::nullopt;
  std::exception_ptr failure;
  try {
    if (sending) {
      auto sendingTask = service->send(to, subject, body, refs, draftId);
      co_await std::move(sendingTask);
    } else {
      // The draft id comes first here but last in send().
      auto savingTask = service->saveDraft(draftId, to, subject, body, refs);
      co_await std::move(savingTask);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (!failure) {
    OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
    OrvoRoute* top = navigator ? navigator->currentRoute() : nullptr;
    // pop() closes the route on top, so it is called only when that route is this composer;
    // otherwise it would close a page lying over it. The true value tells compose() to reload.
    if (top && top->widget() == this) {
      navigator->pop(QVariant(true));
      co_return;
    }
  }
  // After a failure the fields open again with their text kept, so the member can correct it and
  // try once more.
  setBusy(false);
  if (failure) showError(orvoMailErrorMessage(failure));
}
