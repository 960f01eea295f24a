/*
 * Sends a separate copy of one local or cloud file to a chosen recipient. showOrvoShareFile()
 * first turns protected content into an unlocked temporary file, if the user agrees, and passes
 * that or the original on to showOrvoShareFilePlain(), which shows ShareDialog. The dialog loads
 * the recipients and, on sending, checks the chosen one, uploads, finalizes and sends the copy.
 * Its coroutines, like those of the separate folder browser SharedFilePicker, take a QPointer to
 * their widget and test it after waiting, because the widget can be closed while they are
 * suspended.
 */
#include "app/cloud_files/pages/orvo_share_file_dialog.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QMouseEvent>
#include <QtGui/QResizeEvent>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/account/orvo_auth_controller.h"
#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/cloud_files/orvo_orb_download_saver.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"
#include "app/files/system/orvo_file_system.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/orvo_community_presentation.h"

namespace orvo::cloud_files {
namespace {

const QString kChooseOne = QStringLiteral("Choose one local or cloud file");
// Unlocked content is held whole in memory, so protected cloud files above this are refused.
constexpr qint64 kProtectedLimit = 256LL * 1024 * 1024;

// Gives the last part of a path, ignoring slashes at its end: "/home/docs//" is cut to
// "/home/docs" and gives "docs". A name without a slash comes back whole, since lastIndexOf()
// returns -1 and the cut starts at 0; "/" alone gives an empty string.
QString shareBaseName(const QString& path) {
  QString name = path;
  while (name.size() > 1 && name.endsWith(u'/')) name.chop(1);
  return name.mid(name.lastIndexOf(u'/') + 1);
}

// A new owner-only folder in the system's temporary folder; the sentence when it cannot be made so.
QString sharePrivateFolder(const QString& prefix, const QString& failure) {
  const QString folder = orvoMakePrivateTempFolder(prefix);
  if (folder.isEmpty()) throw OrvoStateError(failure);
  // The mode is set explicitly. If that fails the folder is removed before throwing, as the caller
  // gets no path to clean up by.
  if (::chmod(QFile::encodeName(folder).constData(), 0700) != 0) {
    orvoRemoveTree(folder);
    throw OrvoStateError(failure);
  }
  return folder;
}

// Writes the bytes to a new private file, flushed to disk.
void shareWritePrivate(const QString& path, const QByteArray& bytes) {
  // O_EXCL makes the call fail if anything already stands at this path, even a link, so the
  // unlocked bytes cannot land in a file that was there before.
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw OrvoStateError(QStringLiteral("Unlocked copy could not be written"));
  qint64 done = 0;
  // write() may take fewer bytes than offered. With 10 bytes and a first write of 4, the next one
  // starts at offset 4 with 6 left. A zero or negative result ends the loop with done short of the
  // size, which counts as a failure below. Empty content skips the loop and leaves an empty file.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n <= 0) break;
    done += n;
  }
  const bool ok = done == bytes.size() && ::fsync(fd) == 0;
  ::close(fd);
  // A partly written file stays where it is; showOrvoShareFile() removes the whole folder at its
  // end, on failure as well.
  if (!ok) throw OrvoStateError(QStringLiteral("Unlocked copy could not be written"));
}

QWidget* shareLoadingLine(QWidget* context) {
  auto* line = new QWidget;
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  const QColor accent = orvoCommunityAccent(context, OrvoThemeScope::of(context)->colorScheme.primary);
  row->addWidget(new OrvoZurevLoader({.size = 24, .turnPeriodMs = 5000, .color = accent, .label = QStringLiteral("Loading")}));
  row->addWidget(new OrvoText(QStringLiteral("Loading Zaviv Uvor…")), 1);
  return line;
}

}  // namespace

ShareDialog::ShareDialog(OrvoAuthController* auth, std::optional<QString> localFile, std::optional<OrvoOrbFile> cloudFile,
                         ShareFileServices services, QWidget* parent)
    : QWidget(parent),
      auth_(auth),
      localFile_(std::move(localFile)),
      cloudFile_(std::move(cloudFile)),
      services_(std::move(services)) {
  setObjectName(QStringLiteral("shared-file-dialog"));
  // The account the dialog belongs to. current() compares against it, so a later switch to another
  // uid makes the dialog stale.
  uid_ = auth_ ? auth_->uid().value_or(QString()) : QString();

  auto* content = new QWidget;
  auto* outer = new QVBoxLayout(content);
  outer->setContentsMargins(0, 0, 0, 0);
  // 390 for the texts and a gutter the scroll bar shows in.
  auto* column = new OrvoDialogColumn(390 + 12);
  auto* rows = new QVBoxLayout(column);
  rows->setContentsMargins(0, 0, 12, 0);
  rows->setSpacing(14);
  auto* name = new OrvoText(cloudFile_ ? cloudFile_->name : shareBaseName(localFile_.value_or(QString())));
  name->setRole(&OrvoTextTheme::titleMedium);
  name->setWordWrap(true);
  name->setBreaksLongWords(true);
  name->setObjectName(QStringLiteral("shared-file-name"));
  rows->addWidget(name);
  auto* explanation = new OrvoText(
      cloudFile_ ? QStringLiteral("This sends a separate copy through Firebase to your Zezed. Your original cloud file stays unchanged.")
                 : QStringLiteral("This sends a separate copy through Firebase to your Zezed. Your original stays in Files."));
  explanation->setWordWrap(true);
  rows->addWidget(explanation);
  auto* zavivArea = new QWidget;
  zaviv_ = new QVBoxLayout(zavivArea);
  zaviv_->setContentsMargins(0, 0, 0, 0);
  rows->addWidget(zavivArea);
  message_ = new OrvoTextArea(QStringLiteral("Message (optional)"));
  message_->setObjectName(QStringLiteral("shared-file-message"));
  message_->setLines(1, 3);
  message_->setMaxLength(2000);  // UTF-16 units, as the service counts them
  rows->addWidget(message_);
  errorText_ = new OrvoText;
  errorText_->setWordWrap(true);
  errorText_->setBreaksLongWords(true);
  errorText_->setObjectName(QStringLiteral("shared-file-error"));
  OrvoTextStyle red;
  red.color = OrvoThemeScope::of(this)->colorScheme.error;
  errorText_->setStyleOverride(red);
  rows->addWidget(errorText_);
  sendingIndicator_ = new OrvoZurevLoader({.size = 24, .turnPeriodMs = 5000, .label = QStringLiteral("Loading")});
  sendingIndicator_->setObjectName(QStringLiteral("shared-file-sending"));
  rows->addWidget(sendingIndicator_, 0, Qt::AlignHCenter);
  scroll_ = new OrvoScrollView(column);
  column->setAutoFillBackground(false);  // the scroll area turns it on
  // Its own width where there is room for it; narrower, as on a phone, the column wraps to fit.
  scroll_->setMaximumWidth(390 + 12);
  outer->addWidget(scroll_);
  column_ = column;

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 8, 0, 20);
  buttons->addStretch(1);
  cancel_ = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Cancel"));
  cancel_->setObjectName(QStringLiteral("shared-file-cancel"));
  connect(cancel_, &OrvoButton::clicked, this, [this] { close(); });
  sendButton_ = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Send copy"));
  sendButton_->setObjectName(QStringLiteral("shared-file-send"));
  // send() gets a QPointer, not a bare pointer, because it goes on across several waits during
  // which the dialog may be deleted.
  orvoConnectPress(sendButton_, [this] { send(QPointer(this)); });
  buttons->addWidget(cancel_);
  buttons->addWidget(sendButton_);
  outer->addLayout(buttons);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new OrvoDialogBox(QStringLiteral("Send a file"), content, {}));

  if (auth_) connect(auth_, &OrvoAuthController::changed, this, &ShareDialog::accountChanged);
  render();
  // A QCoro task runs at once up to its first wait, so the loading line is already in place when
  // the constructor returns. The dropped task object does not stop the work.
  loadCuddies(QPointer(this));
}

ShareDialog::~ShareDialog() { closeClient(); }

// The test that requests and their results depend on. The status is needed besides the uid,
// because a dialog made while signed out holds an empty uid that is nevertheless set.
bool ShareDialog::current() const {
  return shown_ && auth_ && auth_->status() == OrvoAuthStatus::signedIn && uid_ && auth_->uid() == *uid_;
}

// Made on first use and shared by the services of this dialog, so closeClient() can stop their
// requests in one place. A call after closeClient() makes a new one.
std::shared_ptr<OrvoNetwork> ShareDialog::client() {
  if (!client_) client_ = std::make_shared<OrvoNetwork>(services_.backend.networkOptions());
  return client_;
}

void ShareDialog::closeClient() {
  if (!client_) return;
  // The services were handed the same shared pointer, so dropping client_ alone need not end their
  // requests. Aborting the unfinished replies does, and lets the coroutines waiting on them go on.
  for (QNetworkReply* reply : client_->manager()->findChildren<QNetworkReply*>())
    if (!reply->isFinished()) reply->abort();
  client_.reset();
}

std::shared_ptr<OrvoQnmService> ShareDialog::shareService() {
  OrvoAuthController* auth = auth_;
  const QPointer<ShareDialog> self(this);
  // A new service for each call, over the same client. Its check turns false once the dialog is
  // deleted, closed or no longer matches the account.
  return std::make_shared<OrvoQnmService>(
      uid_.value_or(QString()), [auth]() { return auth->requireIdToken(); }, client(),
      [self] { return self && self->current(); }, services_.backend, services_.clock);
}

void ShareDialog::close(const QVariant& result) {
  // Closing happens once: Cancel, a finished send and an account change can all lead here. The
  // flag falls before the modal is closed, so whatever runs during closing already finds current()
  // false.
  if (!shown_) return;
  shown_ = false;
  orvoCloseModal(this, result);
}

void ShareDialog::accountChanged() {
  // The signal may also report changes that leave the same account signed in; those must not close
  // the dialog. Otherwise running requests are stopped first, then the dialog goes, even in the
  // middle of a send.
  if (current()) return;
  closeClient();
  close();
}

void ShareDialog::resizeEvent(QResizeEvent* event) {
  // fit() changes heights only, so comparing widths keeps this event from setting off fit() again
  // without end.
  QWidget::resizeEvent(event);
  // A narrower column has more lines: its height is measured again at the width it was given.
  if (event->oldSize().width() != event->size().width()) QMetaObject::invokeMethod(this, &ShareDialog::fit, Qt::QueuedConnection);
}

void ShareDialog::mousePressEvent(QMouseEvent* event) {
  if (message_->textEdit()->hasFocus()) message_->textEdit()->clearFocus();
  QWidget::mousePressEvent(event);
}

void ShareDialog::setSending(bool sending) {
  sending_ = sending;
  // While sending, a press outside must not close the dialog, just as render() disables Cancel.
  // The route is missing until showOrvoShareFilePlain() attaches it.
  if (route_) route_->setBarrierDismissible(!sending);
  render();
}

// Rebuilds the recipient area for one of four states: loading, failed, empty or a list to choose
// from. Call render() afterwards, since the new widgets get their enabled state there.
void ShareDialog::renderZaviv() {
  while (QLayoutItem* item = zaviv_->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // Deletion is put off because the Retry button can be the sender of the click that led here,
      // and it must outlive its own signal. Hiding takes the old widget off the screen meanwhile.
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  // Cleared so that render() does not touch widgets already waiting for deletion.
  zezedField_ = nullptr;
  retry_ = nullptr;
  if (loading_) {
    zaviv_->addWidget(shareLoadingLine(this));
  } else if (loadError_) {
    auto* text = new OrvoText(*loadError_);
    text->setWordWrap(true);
    text->setBreaksLongWords(true);
    zaviv_->addWidget(text);
    retry_ = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Retry Zaviv Uvor"));
    retry_->setObjectName(QStringLiteral("shared-file-retry"));
    connect(retry_, &OrvoButton::clicked, this, [this] { loadCuddies(QPointer(this)); });
    zaviv_->addWidget(retry_, 0, Qt::AlignLeft);
  } else if (cuddies_.isEmpty()) {
    auto* text = new OrvoText(QStringLiteral("Your Zaviv Uvor is empty. Add a Zezed in Quenmar before sending a file."));
    text->setWordWrap(true);
    text->setObjectName(QStringLiteral("shared-file-empty"));
    zaviv_->addWidget(text);
  } else {
    zezedField_ = new OrvoDropdown(QStringLiteral("Choose a Zezed"));
    zezedField_->setObjectName(QStringLiteral("shared-file-zezed-") + selected_.value_or(QStringLiteral("none")));
    QStringList labels;
    int index = -1;
    for (const OrvoZezedRecipient& cuddy : cuddies_) {
      // The number of labels collected so far is this recipient's row. With uids a, b, c and b
      // selected, one label is in the list when b is reached, so the index is 1. It stays -1 when
      // nothing is selected.
      if (selected_ == cuddy.uid) index = static_cast<int>(labels.size());
      labels << cuddy.label();
    }
    zezedField_->setItems(labels);
    zezedField_->setCurrentIndex(index);
    // Connected after the index is set, so showing an earlier choice does not count as a new one.
    connect(zezedField_, &OrvoDropdown::currentIndexChanged, this, [this](int chosen) {
      if (chosen < 0 || chosen >= cuddies_.size()) return;
      selected_ = cuddies_[chosen].uid;
      if (zezedField_) zezedField_->setObjectName(QStringLiteral("shared-file-zezed-") + *selected_);
      render();
    });
    zaviv_->addWidget(zezedField_);
  }
}

void ShareDialog::render() {
  if (retry_) retry_->setEnabled(!sending_);
  if (zezedField_) zezedField_->setEnabled(!sending_);
  message_->setEnabled(!sending_);
  errorText_->setText(error_.value_or(QString()));
  errorText_->setVisible(error_.has_value());
  sendingIndicator_->setVisible(sending_);
  cancel_->setEnabled(!sending_);
  // Sending needs a finished load and a selected recipient. send() tests the selection against the
  // loaded list again before it starts.
  sendButton_->setEnabled(!sending_ && !loading_ && selected_.has_value());
  // Widgets just added are shown on a later turn and only count for the layout from then on.
  QMetaObject::invokeMethod(this, &ShareDialog::fit, Qt::QueuedConnection);
}

void ShareDialog::fit() {
  // As tall as the content, up to a limit beyond which it scrolls.
  QLayout* rows = column_->layout();
  // Applies pending layout changes first, as the height measured below would otherwise miss texts
  // just changed.
  rows->activate();
  // Before the column is visible its width says nothing yet, so the full 402 is assumed. Once
  // shown, a column only 300 wide is measured at 300, where the texts wrap into more lines.
  const int width = column_->width() > 0 && column_->isVisible() ? std::min(390 + 12, column_->width()) : 390 + 12;
  const int height = rows->hasHeightForWidth() ? rows->totalHeightForWidth(width) : rows->totalSizeHint().height();
  // Content 250 high gets 250; content 500 high gets 420 and scrolls.
  scroll_->setFixedHeight(std::min(height, 420));
  refitShownDialog(this);
}

void refitShownDialog(QWidget* dialog) {
  // The navigator sizes a dialog once when it shows it; keep it centred at its new height.
  QWidget* container = dialog->parentWidget();
  // Before it is shown the dialog has no place to keep, and the navigator sizes it then.
  if (!container || !dialog->isVisible()) return;
  dialog->layout()->activate();
  // Never taller than the container. In a container 800 high a dialog of 500 is placed at y 150;
  // its x and width stay as the navigator chose them.
  const int h = std::min(dialog->hasHeightForWidth() ? dialog->heightForWidth(dialog->width()) : dialog->sizeHint().height(),
                         container->height());
  dialog->setGeometry(dialog->x(), (container->height() - h) / 2, dialog->width(), h);
}

QCoro::Task<void> ShareDialog::loadCuddies(QPointer<ShareDialog> self) {
  if (!self) co_return;
  // Showing the loading state also takes the Retry button away, so it cannot start a second load
  // during this one.
  self->loading_ = true;
  self->loadError_.reset();
  self->renderZaviv();
  self->render();
  // Stays without a value when reading fails, which keeps a failure, shown with Retry, apart from
  // a list that loaded but is empty.
  std::optional<QList<OrvoZezedRecipient>> loaded;
  try {
    const std::shared_ptr<OrvoQnmService> service = self->shareService();
    QCoro::Task<QList<OrvoZezedRecipient>> reading = service->zezedRecipients();
    loaded = co_await std::move(reading);
  } catch (const OrvoError& error) {
    orvoLog("QNM", QStringLiteral("The Zaviv Uvor did not load (%1).").arg(error.typeName()));
  }
  // The dialog may have been deleted, closed or left by its account during the wait; the result is
  // then dropped without touching it.
  if (!self || !self->current()) co_return;
  if (loaded) {
    self->cuddies_ = *loaded;
    const bool stillThere = std::any_of(self->cuddies_.begin(), self->cuddies_.end(),
                                        [&](const OrvoZezedRecipient& c) { return self->selected_ == c.uid; });
    // A choice survives a reload only while its uid is still listed, so the send button cannot
    // stay enabled for someone who is gone.
    if (!stillThere) self->selected_.reset();
  } else {
    self->cuddies_.clear();
    self->selected_.reset();
    self->loadError_ = QStringLiteral("Your Zaviv Uvor could not load. Check your connection and retry.");
  }
  self->loading_ = false;
  self->renderZaviv();
  self->render();
}

QCoro::Task<void> ShareDialog::send(QPointer<ShareDialog> self) {
  // Everything up to setSending(true) runs without a wait, so a second press finds sending_ set
  // and stops here.
  if (!self || self->sending_) co_return;
  // A copy, so every step below uses the same recipient whatever happens to the selection during
  // the waits.
  const std::optional<QString> selected = self->selected_;
  const bool known = selected && std::any_of(self->cuddies_.begin(), self->cuddies_.end(),
                                             [&](const OrvoZezedRecipient& c) { return c.uid == *selected; });
  if (!self->current() || !known) {
    self->error_ = QStringLiteral("Choose a Zezed before sending.");
    self->render();
    co_return;
  }
  self->error_.reset();
  self->setSending(true);
  std::optional<QString> failure;
  bool friendLeft = false;
  bool sent = false;
  try {
    const std::shared_ptr<OrvoQnmService> service = self->shareService();
    // Asked before the upload: if this throws, nothing has been uploaded yet.
    QCoro::Task<void> requiring = service->requireZezed(*selected);
    co_await std::move(requiring);
    if (!self) co_return;
    // An upload that succeeded earlier in this dialog is used again. If finalizing or sending
    // fails after it, the next press skips the upload and starts from finalizeFileCopy() with the
    // same copy, even when another recipient was chosen meanwhile.
    std::optional<OrvoQnmFileCopy> copy = self->copy_;
    if (!copy) {
      OrvoAuthController* auth = self->auth_;
      const std::function<bool()> isCurrent = [self] { return self && self->current(); };
      const auto cloud = std::make_shared<OrvoOrbCloud>(
          self->uid_.value_or(QString()), [auth]() { return auth->requireIdToken(); }, self->client(),
          self->services_.backend, isCurrent, self->services_.clock);
      QCoro::Task<OrvoQnmFileCopy> uploading =
          uploadOrvoSharedFileCopy(cloud, self->cloudFile_, self->localFile_, service, isCurrent, self->services_.clock);
      copy = co_await std::move(uploading);
      if (!self) co_return;
      // Stored as soon as the upload is done, before the steps that may still fail; storing it
      // later would make a retry upload the file again.
      self->copy_ = copy;
    }
    QCoro::Task<void> completing = service->finalizeFileCopy(*copy);
    co_await std::move(completing);
    if (!self) co_return;
    QString senderName;
    if (const auto& session = self->auth_->session(); session && session->identity.displayName)
      senderName = orvoTrim(*session->identity.displayName);
    // The first name that is not blank wins: display name, then username, then a fixed word. A
    // display name of spaces trims to nothing and falls through.
    if (senderName.isEmpty()) senderName = orvoTrim(self->auth_->username().value_or(QString()));
    if (senderName.isEmpty()) senderName = QStringLiteral("Quorrel");
    QCoro::Task<void> sending = service->sendFileCopy(*copy, orvoTrim(self->message_->text()), *selected, senderName);
    co_await std::move(sending);
    sent = true;
  } catch (const OrvoZezedRecipientException& error) {
    failure = error.message();
    friendLeft = true;
  } catch (const OrvoQnmTransferException& error) {
    failure = error.message();
  } catch (const OrvoOrbUploadException& error) {
    failure = error.userMessage();
  } catch (...) {
    orvoLog("QNM", QStringLiteral("A send failed (%1).").arg(orvoFailureTypeName(std::current_exception())));
    failure = QStringLiteral("Could not send. Check your connection and sharing permissions.");
  }
  // An account change during the send has already closed the dialog, so neither success nor
  // failure is shown on it.
  if (!self || !self->shown_) co_return;
  if (sent) {
    // Found while the dialog is still among its parents; after close() the search could start from
    // a widget that is gone.
    OrvoMessenger* messenger = OrvoMessenger::maybeOf(self);
    self->sending_ = false;
    self->close();
    if (messenger) messenger->showSnackBar({QStringLiteral("Sent to Shared Files.")});
    co_return;
  }
  self->error_ = failure;
  if (friendLeft) self->selected_.reset();
  self->setSending(false);
  // Started after setSending(false). The reload leaves error_ alone, so the reason stays readable
  // while the list is fetched again.
  if (friendLeft) loadCuddies(self);
}

SharedFilePicker::SharedFilePicker(QString start, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("shared-file-picker"));
  auto* inner = new QWidget;
  inner->setFixedSize(390, 320);
  area_ = new QVBoxLayout(inner);
  area_->setContentsMargins(0, 0, 0, 0);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Cancel carries an empty QVariant, which pickOrvoSharedFile() turns into no file.
  layout->addWidget(new OrvoDialogBox(QStringLiteral("Choose a file to send"), inner, {{QStringLiteral("Cancel"), QVariant()}}));
  openFolder(start);
}

void SharedFilePicker::openFolder(const QString& path) {
  path_ = path;
  entries_.reset();
  failed_ = false;
  // The raised generation makes any read still running out of date, so moving on quickly needs no
  // cancelling.
  read(QPointer(this), path_, ++generation_);
  render();
}

void SharedFilePicker::parentFolder() {
  // openFolder() does not add to the history; only a click on a folder row does. Going from A to B
  // to C leaves A, B; one step up opens B and leaves A, and once the history is empty the button
  // is not shown.
  if (!history_.isEmpty()) openFolder(history_.takeLast());
}

QCoro::Task<void> SharedFilePicker::read(QPointer<SharedFilePicker> self, QString path, int generation) {
  std::optional<QList<QPair<QString, bool>>> entries;
  try {
    QCoro::Task<OrvoDirectoryListing> listing = loadOrvoDirectory(path);
    const OrvoDirectoryListing read = co_await std::move(listing);
    // Set only once the listing has arrived, so an empty folder gives an empty list and a failed
    // read gives none; render() shows them differently.
    entries.emplace();
    // Links are left out of the list, so they can be neither opened nor picked here.
    for (const OrvoDirectoryEntry& entry : read.entries)
      if (entry.kind != OrvoEntryKind::link) entries->append({entry.path, entry.isDirectory()});
  } catch (const OrvoError&) {
    entries.reset();
  }
  // If folder A is read as generation 1 and B is opened as generation 2, a late answer for A stops
  // here and does not replace B's entries.
  if (!self || self->generation_ != generation) co_return;
  self->entries_ = std::move(entries);
  self->failed_ = !self->entries_;
  self->render();
}

void SharedFilePicker::render() {
  if (content_) {
    // A click on a row or button inside this content can be what led here, so it is hidden now and
    // deleted only after that click has been handled.
    content_->hide();
    content_->deleteLater();
  }
  content_ = new QWidget;
  auto* rows = new QVBoxLayout(content_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(6);
  if (!history_.isEmpty()) {
    auto* up = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Parent folder"));
    up->setIconName(QStringLiteral("arrow_back"));
    up->setObjectName(QStringLiteral("shared-picker-parent"));
    connect(up, &OrvoButton::clicked, this, [this] { parentFolder(); });
    rows->addWidget(up, 0, Qt::AlignLeft);
  }
  auto* where = new OrvoText(path_);
  where->setWordWrap(true);
  where->setBreaksLongWords(true);
  where->setMaximumHeight(where->fontMetrics().lineSpacing() * 2 + 2);
  rows->addWidget(where);
  if (failed_) {
    auto* retry = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Folder unavailable. Retry"));
    // Opens the same path again with the history unchanged, so the way back to the parent stays
    // right.
    connect(retry, &OrvoButton::clicked, this, [this] { openFolder(path_); });
    rows->addWidget(retry, 0, Qt::AlignLeft);
  } else if (!entries_) {
    // No entries and no failure means the read is still running.
    rows->addWidget(new OrvoZurevLoader({.size = 24, .label = QStringLiteral("Loading")}), 0, Qt::AlignHCenter);
  } else if (entries_->isEmpty()) {
    rows->addWidget(new OrvoText(QStringLiteral("This folder is empty.")));
  } else {
    auto* list = new QWidget;
    auto* items = new QVBoxLayout(list);
    items->setContentsMargins(0, 0, 0, 0);
    for (const auto& [path, folder] : *entries_) {
      auto* row = new OrvoListRow(shareBaseName(path));
      row->setObjectName(QStringLiteral("shared-picker-entry"));
      row->setLeadingIcon(folder ? QStringLiteral("folder") : QStringLiteral("insert_drive_file"));
      // Copied because openFolder() clears entries_, to which the loop's names refer, while the
      // click handler is still using its target.
      const QString target = path;
      const bool isFolder = folder;
      connect(row, &OrvoListRow::clicked, this, [this, target, isFolder] {
        if (isFolder) {
          history_.append(path_);
          openFolder(target);
        } else {
          orvoCloseModal(this, target);
        }
      });
      items->addWidget(row);
    }
    items->addStretch(1);
    auto* scroll = new OrvoScrollView(list);
    list->setAutoFillBackground(false);  // the scroll area turns it on
    rows->addWidget(scroll, 1);
  }
  rows->addStretch(0);
  area_->addWidget(content_);
}

QCoro::Task<std::optional<QString>> pickOrvoSharedFile(QWidget* context, QString start) {
  auto* picker = new SharedFilePicker(std::move(start));
  QFuture<QVariant> closed = orvoShowDialog(context, picker, {QStringLiteral("shared-file-picker")});
  const QVariant result = co_await closed;
  // Only picking a file closes with a string; Cancel or any other way of closing gives no file.
  if (result.userType() != QMetaType::QString) co_return std::nullopt;
  co_return result.toString();
}

}  // namespace orvo::cloud_files

using orvo::cloud_files::ShareDialog;
using orvo::cloud_files::ShareFileServices;

QCoro::Task<OrvoQnmFileCopy> uploadOrvoSharedFileCopy(std::shared_ptr<OrvoOrbCloud> cloud,
                                                      std::optional<OrvoOrbFile> cloudFile,
                                                      std::optional<QString> localFile,
                                                      std::shared_ptr<OrvoQnmService> service,
                                                      std::function<bool()> isCurrent, OrvoClock* clock) {
  // Equal answers mean that both files or neither were given, and exactly one is required.
  if (cloudFile.has_value() == localFile.has_value()) throw OrvoArgumentError(QStringLiteral("file"), orvo::cloud_files::kChooseOne);
  if (localFile) {
    QCoro::Task<OrvoQnmFileCopy> uploading = service->uploadFileCopy(*localFile);
    co_return co_await std::move(uploading);
  }
  // A cloud file is first saved to a private folder and uploaded from there as a local file, so
  // both kinds end in the same uploadFileCopy().
  const QString folder =
      orvo::cloud_files::sharePrivateFolder(QStringLiteral("orvo-sent-copy-"), QStringLiteral("Cannot secure sent copy"));
  std::exception_ptr failure;
  try {
    QCoro::Task<std::unique_ptr<OrvoOrbByteStream>> opening = cloud->download(*cloudFile);
    std::unique_ptr<OrvoOrbByteStream> stream = co_await std::move(opening);
    OrvoOrbSaveOptions options;
    options.clock = clock;
    QCoro::Task<QString> saving =
        orvoSaveOrbDownload(isCurrent, folder, cloudFile->sizeBytes, cloudFile->name, std::move(stream), {}, options);
    const QString saved = co_await std::move(saving);
    QCoro::Task<OrvoQnmFileCopy> uploading = service->uploadFileCopy(saved);
    const OrvoQnmFileCopy copy = co_await std::move(uploading);
    // Removed only after the upload has been awaited, since it reads the saved file. The failing
    // path below removes the folder too, before the error is passed on.
    orvoRemoveTree(folder);
    co_return copy;
  } catch (...) {
    failure = std::current_exception();
  }
  orvoRemoveTree(folder);
  std::rethrow_exception(failure);
}

QCoro::Task<void> showOrvoShareFilePlain(QWidget* context, OrvoAuthController* auth,
                                         std::optional<OrvoOrbFile> cloudFile, std::optional<QString> localFile,
                                         ShareFileServices services) {
  if (cloudFile.has_value() == localFile.has_value()) throw OrvoArgumentError(QStringLiteral("file"), orvo::cloud_files::kChooseOne);
  OrvoNavigator* navigator = OrvoNavigator::rootOf(context);
  if (!navigator) co_return;
  auto* dialog = new ShareDialog(auth, std::move(localFile), std::move(cloudFile), std::move(services));
  QFuture<QVariant> closed = orvoShowDialog(context, dialog, {QStringLiteral("shared-file-send")});
  // The dialog needs its route to block dismissal while it sends. Comparing the widget makes sure
  // that it is not given the route of something else on top.
  if (OrvoRoute* route = navigator->currentRoute(); route && route->widget() == dialog) dialog->attach(route);
  co_await closed;
}

QCoro::Task<void> showOrvoShareFile(QWidget* context, OrvoAuthController* auth, std::optional<OrvoOrbFile> cloudFile,
                                    std::optional<QString> localFile, ShareFileServices services) {
  // Unlocking and the question below can take long. The screen may be deleted and the account
  // changed meanwhile, so both are kept in a form that can be tested after each wait.
  const QPointer<QWidget> screen(context);
  const std::optional<QString> remembered = auth ? auth->uid() : std::nullopt;
  const auto sameAccount = [&] { return auth && auth->uid() == remembered; };
  QString folder;
  try {
    std::optional<QByteArray> plain;
    // A local file is offered to the Helix hook if there is one; a cloud file only if it is marked
    // as protected. When plain stays empty, the file goes on to the dialog unchanged and no
    // question is asked.
    if (localFile && !cloudFile && services.helixLocalBytes) {
      // Only a protected file is held whole, and the Helix program refuses one too large to hold.
      QCoro::Task<std::optional<QByteArray>> unlocking = services.helixLocalBytes(context, auth, *localFile);
      plain = co_await std::move(unlocking);
    } else if (cloudFile && cloudFile->helix) {
      if (!services.helixCloudBytes) throw OrvoStateError(QStringLiteral("Helix unavailable"));
      // Tested before anything is fetched. The limit is 268,435,456 bytes: a file of exactly that
      // size passes, one byte more is refused.
      if (cloudFile->sizeBytes > orvo::cloud_files::kProtectedLimit)
        throw OrvoStateError(QStringLiteral("Protected file too large"));
      QCoro::Task<std::optional<QByteArray>> unlocking =
          services.helixCloudBytes(context, auth, OrvoHelixTarget{QStringLiteral("cloud"), cloudFile->id});
      plain = co_await std::move(unlocking);
    }
    bool go = true;
    if (plain) {
      go = screen && sameAccount() && auth->status() == OrvoAuthStatus::signedIn;
      if (go) {
        auto* box = new OrvoDialogBox(
            QStringLiteral("Share an unlocked copy?"),
            QStringLiteral("Your original remains protected. The recipient receives a separate copy and can set their own Helix."),
            {{QStringLiteral("Cancel"), false}, {QStringLiteral("Continue"), true, true}});
        QFuture<QVariant> answered = orvoShowDialog(screen, box, {QStringLiteral("shared-file-unlocked-copy")});
        const QVariant answer = co_await answered;
        // Only an explicit Continue counts. Closing the question in another way gives no true
        // value, and the share ends quietly without an error message.
        go = answer.userType() == QMetaType::Bool && answer.toBool();
      }
      if (go) {
        // folder is assigned before the file is written, so the removal at the end covers a failed
        // write too.
        folder = orvo::cloud_files::sharePrivateFolder(QStringLiteral("orvo-helix-share-"),
                                                      QStringLiteral("Cannot secure shared copy"));
        const QString name = localFile ? orvo::cloud_files::shareBaseName(*localFile) : cloudFile->name;
        const QString path = folder + u'/' + orvoSafeDownloadName(name);
        orvo::cloud_files::shareWritePrivate(path, *plain);
        // The unlocked copy takes the place of the original, and cloudFile is cleared to keep the
        // rule that exactly one of the two is set. The copy keeps the original's name, made fit
        // for a file name.
        localFile = path;
        cloudFile.reset();
      }
    }
    if (go && screen && sameAccount()) {
      // Waits until the dialog has closed. The temporary copy must exist that long, as the dialog
      // reads it only when the user sends; removing the folder earlier would leave nothing to
      // upload.
      QCoro::Task<void> showing = showOrvoShareFilePlain(screen, auth, cloudFile, localFile, services);
      co_await std::move(showing);
    }
  } catch (...) {
    orvoLog("QNM", QStringLiteral("A file was not unlocked for sharing (%1).").arg(orvoFailureTypeName(std::current_exception())));
    if (screen) orvoShowSnackBar(screen, {QStringLiteral("This file could not be unlocked for sharing.")});
  }
  orvoRemoveTree(folder);
}

void orvo::cloud_files::shareHelixHooks(ShareFileServices& services, const std::shared_ptr<OrvoHelixFacade>& helix) {
  // Without a Helix object the hooks stay as they were. If they are empty, local files are shared
  // as they are and protected cloud files end in the "could not be unlocked" message.
  if (!helix) return;
  // Each hook holds its own shared pointer, so the Helix object lives at least as long as the
  // services that may call it.
  services.helixLocalBytes = [helix](QWidget* context, OrvoAuthController* owner, QString file) {
    return helix->localBytes(context, owner, std::move(file));
  };
  services.helixCloudBytes = [helix](QWidget* context, OrvoAuthController* owner, OrvoHelixTarget target) {
    return helix->cloudBytes(context, owner, std::move(target));
  };
}
