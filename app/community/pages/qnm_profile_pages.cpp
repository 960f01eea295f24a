/*
 * Shows two profile pages: the member's own, which can be edited and saved, and a friend's, which
 * is only read. The own page fills its fields once from the shared session; redraw shows the
 * session's figures and place again, and save writes the edited profile there before asking the
 * adapter to confirm it. The friend's page gets its profile through the reader it was given, and
 * present builds the body anew for loading, failure or result. On both pages a flag keeps a second
 * run out, and a QPointer tells after a wait whether the page still exists.
 */
#include "app/community/pages/qnm_profile_pages.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

#include "app/common/orvo_error.h"
#include "app/common/orvo_text.h"
#include "app/community/orvo_online_adapter.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/writing/orvo_vavu_ruvez_host.h"

namespace {

// A missing value adds no line but zero does: a ring count of 0 gives "Rings 0".
void addFigure(QStringList& lines, const QString& label, const std::optional<qint64>& value) {
  if (value) lines << label + QString::number(*value);
}

// takeAt hands the item to the caller, who must delete it. The widget is a separate object and
// goes once control is back in the event loop.
void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
}

}  // namespace

QnmProfilePage::QnmProfilePage(QnmContext context, QWidget* parent)
    : QWidget(parent),
      context_(std::move(context)),
      name_(new OrvoTextField(QStringLiteral("Display name"))),
      handle_(new OrvoTextField(QStringLiteral("Handle"))),
      about_(new OrvoTextArea(QStringLiteral("About you"))),
      figuresBox_(new QWidget),
      location_line_(qnmText(QString(), &OrvoTextTheme::bodyMedium, true)),
      statusLine_(new QnmStatus),
      save_(new OrvoButton(OrvoButtonKind::filled, QStringLiteral("SAVE PROFILE"))) {
  const OrvoSocialProfile& profile = context_.session->profile;
  name_->setText(profile.name);
  name_->setObjectName(QStringLiteral("qnm-profile-name"));
  handle_->setText(profile.handle);
  handle_->setHint(QStringLiteral("Public handle"));
  handle_->setObjectName(QStringLiteral("qnm-profile-handle"));
  // The place is shown as text and has no field; location_ carries the value read here through to
  // save.
  location_ = profile.location;
  about_->setText(profile.aboutMe);
  about_->setHint(QStringLiteral("A short introduction"));
  about_->setLines(4, 7);
  about_->setObjectName(QStringLiteral("qnm-profile-about"));
  // Tab moves on from the one-line fields, as their next-field action.
  name_->lineEdit()->setInputMethodHints(Qt::ImhNoPredictiveText);
  handle_->lineEdit()->setInputMethodHints(Qt::ImhNoPredictiveText);
  location_line_->setObjectName(QStringLiteral("qnm-profile-location"));
  location_line_->setWordWrap(true);
  location_line_->setBreaksLongWords(true);

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(kQnmPageMargin, 12, kQnmPageMargin, kQnmPageMargin);
  column->setSpacing(14);
  // The layout installs itself on the box. It has to be there before the first redraw, which
  // clears and fills it.
  new QVBoxLayout(figuresBox_);
  figuresBox_->layout()->setContentsMargins(0, 0, 0, 0);
  column->addWidget(figuresBox_);
  column->addWidget(new QnmListCard({QStringLiteral("person"), QStringLiteral("A simple public identity, held with care."),
                                     QString(), QStringLiteral(" "), {}, {}}));
  column->addWidget(name_);
  column->addWidget(handle_);
  column->addWidget(location_line_);
  column->addWidget(about_);
  statusLine_->setObjectName(QStringLiteral("qnm-profile-status"));
  column->addWidget(statusLine_);
  save_->setObjectName(QStringLiteral("qnm-profile-save"));
  save_->setIconName(QStringLiteral("check"));
  orvoConnectPress(save_, [this] { save(); });
  column->addWidget(save_);
  column->addStretch(1);
  OrvoScrollView* scroll = qnmScroll(content);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(qnmRoyalScaffold(scroll, qnmAppBar(QStringLiteral("Your Profile"), QStringLiteral("QUENMAR")),
                                    QStringLiteral("qnm-profile-page")));
  redraw();
}

// Read from the session at each call, so a redraw picks up values that changed after the page was
// built.
QStringList QnmProfilePage::figures() const {
  const OrvoSocialProfile& p = context_.session->profile;
  QStringList lines;
  addFigure(lines, QStringLiteral("Offering level "), p.altarLevel);
  addFigure(lines, QStringLiteral("Rings "), p.ringCount);
  addFigure(lines, QStringLiteral("Reward level "), p.rewardLevel);
  addFigure(lines, QStringLiteral("Points "), p.points);
  return lines;
}

QString QnmProfilePage::locationLine() const {
  const QString& location = context_.session->profile.location;
  return location.isEmpty() ? QStringLiteral("Location not set in shared profile") : QStringLiteral("Location: ") + location;
}

// The session's figures and place may have changed while the page was hidden. Typed text survives,
// because redraw leaves the edit fields alone.
void QnmProfilePage::showEvent(QShowEvent* event) {
  redraw();
  QWidget::showEvent(event);
}

// Nothing watches status_ or saving_, so code that changes either must call this afterwards. The
// figure labels are replaced by new ones each time.
void QnmProfilePage::redraw() {
  clearLayout(figuresBox_->layout());
  for (const QString& line : figures()) figuresBox_->layout()->addWidget(qnmText(line, &OrvoTextTheme::bodyLarge));
  location_line_->setText(locationLine());
  statusLine_->setVisible(status_.has_value());
  statusLine_->setMessage(status_.value_or(QString()));
  save_->setText(saving_ ? QStringLiteral("SAVING") : QStringLiteral("SAVE PROFILE"));
  save_->setIconName(saving_ ? QStringLiteral("hourglass_top") : QStringLiteral("check"));
  save_->setEnabled(!saving_);
}

// Works in stages: settle the introduction, check the name, write the edited profile to the
// session, then ask the adapter. Stopping at either of the first two leaves the session's profile
// unchanged.
QCoro::Task<void> QnmProfilePage::save() {
  if (saving_) co_return;
  QPointer<QnmProfilePage> self(this);
  // Only the introduction's editor is handed over to settle; the name and handle are read as they
  // stand after the wait.
  QList<QWidget*> editors{static_cast<QWidget*>(about_->textEdit())};
  auto pending5 = OrvoVavuRuvezHost::finishWriting(this, editors);
  const bool settled = co_await std::move(pending5);
  if (!self) co_return;
  if (!settled) {
    status_ = QStringLiteral("Your draft is still changing. Try again when ready.");
    redraw();
    co_return;
  }
  // Tested again after the wait, since two presses can both pass the first test before saving_ is
  // set.
  if (saving_) co_return;
  const QString name = orvoTrim(name_->text());
  if (name.isEmpty()) {
    status_ = QStringLiteral("Add a display name before saving your profile.");
    redraw();
    co_return;
  }
  std::shared_ptr<QnmSession> session = context_.session;
  // The order is introduction, name, handle, place. All four are passed as strings, so a swapped
  // pair would still compile.
  const OrvoSocialProfile edited =
      session->profile.copyWith(orvoTrim(about_->text()), name, orvoTrim(handle_->text()), orvoTrim(location_));
  // Stored before the send and not rolled back, so an unconfirmed save keeps the new values in the
  // session, as the failure status tells the member.
  session->profile = edited;
  saving_ = true;
  status_.reset();
  redraw();
  // The local pointer shares ownership, so the adapter outlives a page that is closed during the
  // wait.
  std::shared_ptr<OrvoSocialAdapter> adapter = context_.adapter;
  // Stays empty when the adapter is missing, cannot save or throws. The empty catch relies on
  // this: value_or below then supplies the status for an unconfirmed update.
  std::optional<QString> message;
  try {
    if (!adapter || !adapter->saveProfile) throw OrvoStateError(QStringLiteral("No save."));
    auto pending6 = adapter->saveProfile(edited);
    const OrvoSocialActionResult result = co_await std::move(pending6);
    message = result.message;
  } catch (...) {
  }
  // The session already holds the edit, so a page that is gone has nothing left to record.
  if (!self) co_return;
  saving_ = false;
  status_ = message.value_or(
      QStringLiteral("The profile authority did not confirm this update. Your local changes remain."));
  redraw();
}

// The friend's profile.

QnmPeerProfilePage::QnmPeerProfilePage(QString uid, Reader reader, QWidget* parent)
    : QWidget(parent), uid_(std::move(uid)), reader_(std::move(reader)), refresh_(new OrvoButton(OrvoButtonKind::icon, {})) {
  setObjectName(QStringLiteral("qnm-peer-profile-page"));
  refresh_->setIconName(QStringLiteral("refresh"));
  refresh_->setObjectName(QStringLiteral("qnm-peer-profile-refresh"));
  OrvoTooltip::install(refresh_, QStringLiteral("Refresh friend profile"));
  connect(refresh_, &QAbstractButton::clicked, this, [this] { reload(); });
  auto* holder = new QWidget;
  body_ = new QVBoxLayout(holder);
  body_->setContentsMargins(kQnmPageMargin, 12, kQnmPageMargin, kQnmPageMargin);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(qnmAppBar(QStringLiteral("Friend's profile"), QStringLiteral("QUENMAR"), {refresh_}));
  outer->addWidget(new OrvoTamberloModuleFrame(holder), 1);
  // The spinner goes in first, because reload leaves the body alone until its read has ended. A
  // QCoro task starts at once and runs on after its handle is dropped, so the constructor does not
  // wait for the profile.
  present(std::nullopt, false);
  reload();
}

// Collects the labels at any depth below content_, so the result follows the latest call of
// present.
QStringList QnmPeerProfilePage::lines() const {
  QStringList lines;
  if (!content_) return lines;
  for (const OrvoText* text : content_->findChildren<OrvoText*>()) lines << text->text();
  return lines;
}

// Failure is tested first, and a missing profile without failure means loading: (nullopt, false)
// shows the spinner, (nullopt, true) the text "Profile unavailable."
void QnmPeerProfilePage::present(const std::optional<OrvoSocialProfile>& profile, bool failed) {
  // The old body is deleted later, but content_ moves to the new one at once, so lines() does not
  // read the old labels.
  if (content_) content_->deleteLater();
  content_ = new QWidget;
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  if (failed) {
    column->addWidget(qnmText(QStringLiteral("Profile unavailable."), &OrvoTextTheme::bodyLarge), 0, Qt::AlignCenter);
  } else if (!profile) {
    column->addWidget(new OrvoCircularProgress, 0, Qt::AlignCenter);
  } else {
    // The friend's own words: a name, handle or place longer than the line wraps, breaking where it ends.
    const auto own = [](OrvoText* text) {
      text->setWordWrap(true);
      text->setBreaksLongWords(true);
      return text;
    };
    column->addWidget(own(qnmText(profile->name, &OrvoTextTheme::headlineSmall)));
    // An empty handle or place gets no label, while an empty introduction further down gets a
    // sentence in its stead.
    if (!profile->handle.isEmpty()) column->addWidget(own(qnmText(profile->handle, &OrvoTextTheme::bodyMedium, true)));
    if (!profile->location.isEmpty()) column->addWidget(own(qnmText(profile->location, &OrvoTextTheme::bodyMedium, true)));
    column->addSpacing(16);
    column->addWidget(qnmText(QStringLiteral("About You"), &OrvoTextTheme::titleMedium));
    OrvoText* about = qnmText(profile->aboutMe.isEmpty() ? QStringLiteral("No introduction shared.") : profile->aboutMe,
                              &OrvoTextTheme::bodyMedium);
    about->setWordWrap(true);
    about->setBreaksLongWords(true);
    column->addWidget(about);
    QStringList figures;
    // Points are left out here, though the member's own page lists them.
    addFigure(figures, QStringLiteral("Rings "), profile->ringCount);
    addFigure(figures, QStringLiteral("Reward level "), profile->rewardLevel);
    addFigure(figures, QStringLiteral("Offering level "), profile->altarLevel);
    for (const QString& line : figures) column->addWidget(qnmText(line, &OrvoTextTheme::bodyMedium));
    column->addStretch(1);
  }
  body_->addWidget(content_);
}

// Runs once from the constructor and again for each press of the refresh button. A call during a
// running read is dropped, not queued.
QCoro::Task<void> QnmPeerProfilePage::reload() {
  if (loading_) co_return;
  loading_ = true;
  refresh_->setEnabled(false);
  QPointer<QnmPeerProfilePage> self(this);
  // These copies live in the coroutine's own frame, so they stay valid if the page is deleted
  // while the read is under way.
  Reader reader = reader_;
  const QString uid = uid_;
  std::optional<OrvoSocialProfile> profile;
  // A missing reader or an exception leaves profile empty, which the last line turns into the
  // failure text. That also replaces a profile shown from an earlier read.
  try {
    if (!reader) throw OrvoStateError(QStringLiteral("No reader."));
    auto pending7 = reader(uid);
    profile = co_await std::move(pending7);
  } catch (...) {
  }
  if (!self) co_return;
  loading_ = false;
  refresh_->setEnabled(true);
  present(profile, !profile);
}
