/*
 * Shows the contents of one Cloud Orbit, lets the user step into child orbits and act on files,
 * and offers a phone file picker for uploads. State changes end in render(), which builds the page
 * anew from the orbit, its history, the last contents and the loading, failed and busy flags.
 * Reads and actions are coroutines that can outlive the widget, so they test a QPointer before
 * they touch it after a wait. busy_ keeps file actions from overlapping, while a generation number
 * makes the answer of an outdated read fall away. The picker reads folders in the same way and
 * returns its path through the navigator.
 */
#include "app/cloud_files/pages/orvo_cloud_orbit_screen.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGridLayout>
#include <qcoro/qcorofuture.h>

#include "app/account/orvo_auth_controller.h"
#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/cloud_files/orvo_orb_download_saver.h"
#include "app/common/orvo_log.h"
#include "app/files/system/orvo_file_display.h"
#include "app/files/orvo_file_page.h"
#include "app/files/orvo_file_viewer_screen.h"
#include "app/files/system/orvo_user_directories.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/ports/orvo_shell_text.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_elided_text.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_popup_menu.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"

namespace orvo::cloud_files {

using orvo::files::centredSentence;
using orvo::files::iconButton;
using orvo::files::loadingArea;

namespace {

const QString kChevron = QStringLiteral(" \u203A ");

// A name on one line whose extension stays in view while the stem is cut with an ellipsis.
class CloudOrbitName : public QWidget {
 public:
  CloudOrbitName(const QString& name, bool showExtension, OrvoText::Role role) : name_(orvoDisplayName(name)) {
    // The split is made on the display form of the name, the same text that the tooltip and the
    // accessible name carry.
    const auto [stem, extension] = cloudOrbitNameParts(name_, showExtension);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    stem_ = new OrvoText;
    stem_->setRole(role);
    stemText_ = stem;
    row->addWidget(stem_, 1);
    if (!extension.isEmpty()) {
      extension_ = new OrvoText(extension);
      extension_->setRole(role);
      row->addWidget(extension_, 0);
    }
    setToolTip(name_);
    setAccessibleName(name_);
    stem_->setMinimumWidth(0);
    // Ignored lets the layout make the stem narrower than its text; otherwise a long name would
    // claim its full width and push the extension out of view.
    stem_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // The extension gets its full width first and the stem is cut to what is left: at 200 pixels
    // with a 30 pixel extension the stem has 170. Cutting starts from stemText_ and not from the
    // shown text, so the name grows back when the widget widens.
    const int room = std::max(0, width() - (extension_ ? extension_->sizeHint().width() : 0));
    stem_->setText(stem_->fontMetrics().elidedText(stemText_, Qt::ElideRight, room));
  }
  // Measured on the uncut stem. The label's own hint follows the shortened text, so with it the
  // widget would no longer ask for the width the whole name needs.
  QSize sizeHint() const override {
    const int ext = extension_ ? extension_->sizeHint().width() : 0;
    return {stem_->fontMetrics().horizontalAdvance(stemText_) + ext, stem_->sizeHint().height()};
  }
  QSize minimumSizeHint() const override { return {extension_ ? extension_->sizeHint().width() : 0, stem_->sizeHint().height()}; }

 private:
  QString name_;
  QString stemText_;
  OrvoText* stem_ = nullptr;
  OrvoText* extension_ = nullptr;
};

// The translucent layer over the body while an action runs.
class BusyLayer : public QWidget {
 public:
  BusyLayer() {
    setObjectName(QStringLiteral("cloud-orbit-busy"));
    auto* column = new QVBoxLayout(this);
    column->addWidget(new OrvoZurevLoader({.size = 88, .label = QStringLiteral("Loading")}), 0, Qt::AlignCenter);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 110));
  }
};

QWidget* framed(QWidget* body) {
  auto* frame = new OrvoTamberloModuleFrame(body, {.maxWidth = 1240});
  return frame;
}

// Rethrowing is the way to get at the type behind an exception_ptr. issue and message are written
// only when the result is true; another exception is swallowed here, and the caller falls back to
// a general sentence.
bool isUploadException(const std::exception_ptr& failure, OrvoOrbUploadIssue* issue, QString* message) {
  try {
    std::rethrow_exception(failure);
  } catch (const OrvoOrbUploadException& error) {
    *issue = error.issue();
    *message = error.userMessage();
    return true;
  } catch (...) {
  }
  return false;
}

// Closes the page that holds widget with the chosen path.
void popWith(QWidget* widget, const QString& path) {
  if (OrvoNavigator* navigator = OrvoNavigator::maybeOf(widget)) navigator->pop(QVariant(path));
}

}  // namespace

// Divides by 1024 until the value is below 1024 or TB is reached, so still larger sizes stay in
// TB. Values below 10 in units above bytes get one decimal, and a trailing .0 is cut: 1536 gives
// 1.5 KB, 1024 gives 1 KB, 20480 gives 20 KB and 500 gives 500 B. A negative size counts as 0 B.
QString cloudFileSize(qint64 bytes) {
  static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
  double value = bytes < 0 ? 0.0 : double(bytes);
  int index = 0;
  while (value >= 1024 && index < 4) {
    value /= 1024;
    ++index;
  }
  QString text = QString::number(value, 'f', index > 0 && value < 10 ? 1 : 0);
  if (text.endsWith(QStringLiteral(".0"))) text.chop(2);
  return text + u' ' + QLatin1String(units[index]);
}

// Content type and extension count equally and the first matching test wins, so the order of the
// tests settles conflicts: song.mp3 with the type text/plain is audio, because that test comes
// before the one for text. Both values are lower-cased first, as the comparisons are
// case-sensitive.
CloudFileIcon cloudFileIcon(const OrvoOrbFile& file) {
  const QString type = file.contentType.toLower();
  const QString extension = orvoLastSegment(file.name.toLower(), QStringLiteral("."));
  const auto among = [&extension](std::initializer_list<const char*> list) {
    for (const char* item : list) {
      if (extension == QLatin1String(item)) return true;
    }
    return false;
  };
  if (type == u"application/pdf" || extension == u"pdf") return CloudFileIcon::pdf;
  if (type.startsWith(u"image/") || among({"png", "jpg", "jpeg", "gif", "webp", "heic", "svg"})) return CloudFileIcon::image;
  if (type.startsWith(u"audio/") || among({"mp3", "m4a", "wav", "ogg", "flac", "aac"})) return CloudFileIcon::audio;
  if (type.startsWith(u"video/") || among({"mp4", "mov", "webm", "mkv"})) return CloudFileIcon::video;
  if (type.startsWith(u"text/") || among({"txt", "md", "csv", "json", "xml"})) return CloudFileIcon::text;
  return CloudFileIcon::document;
}

QString cloudFileIconName(CloudFileIcon icon) {
  switch (icon) {
    case CloudFileIcon::pdf: return QStringLiteral("picture_as_pdf");
    case CloudFileIcon::image: return QStringLiteral("image");
    case CloudFileIcon::audio: return QStringLiteral("audio_file");
    case CloudFileIcon::video: return QStringLiteral("video_file");
    case CloudFileIcon::text: return QStringLiteral("article");
    case CloudFileIcon::document: return QStringLiteral("insert_drive_file");
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new enumerator lacks a case.
  return QStringLiteral("insert_drive_file");
}

QPair<QString, QString> cloudOrbitNameParts(const QString& name, bool showExtension) {
  const qsizetype dot = name.lastIndexOf(u'.');
  if (showExtension && dot > 0 && dot < name.size() - 1 && name.size() - dot < 10) return {name.left(dot), name.mid(dot)};
  return {name, QString()};
}

// ---- the screen

CloudOrbitScreen::CloudOrbitScreen(CloudOrbitScreenParams params, QWidget* parent)
    : QWidget(parent), params_(std::move(params)), orbit_(params_.orbit) {
  setFocusPolicy(Qt::StrongFocus);
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  if (params_.auth) connect(params_.auth, &OrvoAuthController::changed, this, &CloudOrbitScreen::accountChanged);
  // If the account is already gone, nothing is read and render() shows the account notice.
  if (current()) loadContents();
  render();
}

CloudOrbitScreen::~CloudOrbitScreen() = default;

void CloudOrbitScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Without the focus here or in a child, keyPressEvent would not see the Escape key when the page
  // appears.
  setFocus(Qt::OtherFocusReason);
}

void CloudOrbitScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    if (!busy_) up();
    // Accepted even while busy, so that the key does not travel on to a parent widget that might
    // act on it during an action.
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void CloudOrbitScreen::say(const QString& sentence) { orvoShowSnackBar(this, {sentence}); }

// The render is part of the change: it adds or removes the busy layer and sets which buttons are
// enabled, both read from busy_.
void CloudOrbitScreen::setBusy(bool busy) {
  busy_ = busy;
  render();
}

void CloudOrbitScreen::loadContents() {
  loading_ = true;
  // Not awaited here: the task runs on by itself and reports through render(), so it gets a
  // QPointer in place of a plain this.
  readContents(QPointer(this));
}

QCoro::Task<void> CloudOrbitScreen::readContents(QPointer<CloudOrbitScreen> self) {
  if (!self) co_return;
  const QString id = self->orbit_.id;
  // Marks this read as the newest. If another read starts or the account changes before the
  // answers are in, the numbers differ and the result is dropped: read 4 ends without effect once
  // generation_ is 5.
  const int generation = ++self->generation_;
  self->loading_ = true;
  const std::shared_ptr<OrvoOrbCloud> cloud = self->params_.cloud;
  const std::function<bool()> isCurrent = self->params_.isCurrent;
  CloudOrbitContents contents;
  bool failed = false;
  // Both requests are made before the first wait, so the folders need not wait for the files to
  // arrive. They are awaited one by one, and the failure of either fails the whole read, so that a
  // half-filled list is not taken for the full contents.
  QCoro::Task<QList<OrvoOrbFile>> files = cloud->files(id);
  QCoro::Task<QList<OrvoOrbFolder>> children = cloud->visibleFolders(false, id);
  try {
    contents.files = co_await std::move(files);
  } catch (...) {
    failed = true;
  }
  try {
    contents.children = co_await std::move(children);
  } catch (...) {
    failed = true;
  }
  // Tested after the waits, since the account can change during them. A missing callback counts as
  // a failure too.
  if (!isCurrent || !isCurrent()) failed = true;  // "Account changed"
  // An outdated read leaves loading_ as it is, because a newer read may own the flag by now.
  if (!self || generation != self->generation_) co_return;
  // After a failure the previous contents stay, and buildList() can go on showing them below a
  // retry button.
  if (!failed && self->orbit_.id == id) self->lastContents_ = std::move(contents);
  self->lastFailed_ = failed;
  self->loading_ = false;
  self->render();
}

void CloudOrbitScreen::refresh(bool afterWrite) {
  // A plain refresh gives way to a read under way. After a write a new read starts all the same,
  // because the running one may have asked before the write and would bring the old list; its
  // answer is then dropped by its generation.
  if (loading_ && !afterWrite) return;
  if (!current()) return;
  loadContents();
  render();
}

void CloudOrbitScreen::openChild(const OrvoOrbFolder& child) {
  if (busy_) return;
  // history_ holds the ancestors, outermost first, without the orbit on view. The old contents are
  // dropped below so that the parent's rows do not stand under the child's name while its read
  // runs.
  history_ << orbit_;
  orbit_ = OrvoOrbitRecord{child.id, child.name, OrvoOrbitLocation::cloud, QString()};
  lastContents_.reset();
  lastFailed_ = false;
  loadContents();
  render();
}

// Takes the last ancestor off the history and reads it anew, so a child deleted meanwhile does not
// reappear from an old list. With no ancestor left the modal closes, which may delete this widget;
// a caller that goes on afterwards needs a guard of its own, as in deleteOrbit(). busy_ is not
// tested here but by the callers that need it.
void CloudOrbitScreen::up() {
  if (!history_.isEmpty()) {
    orbit_ = history_.takeLast();
    lastContents_.reset();
    lastFailed_ = false;
    loadContents();
    render();
    return;
  }
  orvoCloseModal(this);
}

// True lets the page close. Inside a child orbit the request is refused and turned into one step
// up, or just refused while an action runs. At the top level, or once the account has changed, the
// page may close even if there is still a history.
bool CloudOrbitScreen::pageWillPop() {
  if (history_.isEmpty() || !current()) return true;
  if (!busy_) up();
  return false;
}

void CloudOrbitScreen::accountChanged() {
  // accountGone_ makes this a one-time step. Raising the generation below drops a read still under
  // way, so its answer cannot touch the page after the notice is up.
  if (current() || accountGone_) return;
  accountGone_ = true;
  ++generation_;
  lastContents_.reset();
  render();
}

void CloudOrbitScreen::render() {
  if (page_) {
    // render() is often reached from a click on a button of the old page. That page is therefore
    // hidden now and deleted later from the event loop; deleting it at once would destroy the
    // button while its signal is still being delivered. Hiding also makes the layout give its room
    // to the new page.
    page_->hide();
    page_->deleteLater();
  }
  page_ = new QWidget;
  auto* column = new QVBoxLayout(page_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (!current()) {
    // This branch can also be reached without accountChanged(), as when the constructor finds the
    // account gone, so the flag is set here too.
    accountGone_ = true;
    OrvoAppBarConfig bar;
    auto* close = iconButton(QStringLiteral("close"), QStringLiteral("Close Cloud Orbit"), "cloud-orbit-up");
    connect(close, &OrvoButton::clicked, this, [this] { orvoCloseModal(this); });
    bar.leading = close;
    bar.title = new OrvoText(QStringLiteral("Cloud Orbit"));
    column->addWidget(new OrvoAppBar(bar));
    column->addWidget(framed(centredSentence(QStringLiteral("Quorrel account changed."), "cloud-orbit-account-changed")), 1);
    column_->addWidget(page_);
    return;
  }
  column->addWidget(buildBar());
  auto* body = new QWidget;
  auto* grid = new QGridLayout(body);
  grid->setContentsMargins(0, 0, 0, 0);
  // List, button and busy layer share one grid cell and are stacked in the order in which they are
  // added. The busy layer has to come last, so that it covers the other two and takes their
  // clicks. The bar lies outside this cell and disables its own buttons instead.
  grid->addWidget(framed(buildList()), 0, 0);
  auto* add = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Add File"));
  add->setIconName(QStringLiteral("upload_file"));
  add->setObjectName(QStringLiteral("cloud-orbit-upload"));
  add->setEnabled(!busy_);
  connect(add, &OrvoButton::clicked, this, [this] { upload(); });
  auto* corner = new QWidget;
  auto* cornerLayout = new QHBoxLayout(corner);
  cornerLayout->setContentsMargins(16, 16, 16, 16);
  cornerLayout->addWidget(add);
  grid->addWidget(corner, 0, 0, Qt::AlignRight | Qt::AlignBottom);
  if (busy_) grid->addWidget(new BusyLayer, 0, 0);
  column->addWidget(body, 1);
  column_->addWidget(page_);
}

QWidget* CloudOrbitScreen::buildBar() {
  OrvoAppBarConfig bar;
  const bool nested = !history_.isEmpty();
  auto* leading = iconButton(nested ? QStringLiteral("arrow_back") : QStringLiteral("close"),
                             nested ? QStringLiteral("Parent Cloud Orbit") : QStringLiteral("Close Cloud Orbit"), "cloud-orbit-up");
  leading->setEnabled(!busy_);
  connect(leading, &OrvoButton::clicked, this, [this] {
    if (!busy_) up();
  });
  bar.leading = leading;
  auto* title = new QWidget;
  auto* lines = new QVBoxLayout(title);
  // The bar grows to its title's lines and these margins where a larger text size makes them
  // taller than the bar's height below.
  lines->setContentsMargins(0, 8, 0, 8);
  lines->setSpacing(2);
  lines->addWidget(new CloudOrbitName(orbit_.name, false, &OrvoTextTheme::titleLarge));
  // The bar's height at the ordinary text size.
  double height = std::max(56.0, 1.25 * 20 + 16);
  if (nested) {
    // Only the ancestors are named here, since the current orbit is the title above; the tooltip
    // adds its name to complete the path.
    QStringList names;
    for (const OrvoOrbitRecord& record : history_) names << orvoDisplayName(record.name);
    // A deep path is longer than a phone's bar: it ends with an ellipsis, the tooltip holds it whole.
    auto* crumb = new OrvoElidedText(names.join(kChevron));
    crumb->setObjectName(QStringLiteral("cloud-orbit-breadcrumb"));
    crumb->setRole(&OrvoTextTheme::bodySmall);
    crumb->setToolTip((names + QStringList{orvoDisplayName(orbit_.name)}).join(kChevron));
    crumb->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lines->addWidget(crumb);
    // Room for the second line and the spacing between the lines. The first part is 56, because
    // 1.25 * 20 + 16 is only 41, so a nested orbit gets 56 + 15 + 2 = 73.
    height += 1.25 * 12 + 2;
  }
  bar.title = title;
  bar.toolbarHeight = height;
  auto* helix = iconButton(QStringLiteral("lock_outline"), QStringLiteral("Helix"), "cloud-orbit-helix");
  // helixChoose() offers the files in lastContents_, so the button waits until no read is running.
  helix->setEnabled(!busy_ && !loading_);
  connect(helix, &OrvoButton::clicked, this, [this] { helixChoose(); });
  auto* refreshButton = iconButton(QStringLiteral("refresh"), QStringLiteral("Refresh Cloud Orbit"), "cloud-orbit-refresh");
  refreshButton->setEnabled(!busy_ && !loading_);
  connect(refreshButton, &OrvoButton::clicked, this, [this] { refresh(); });
  auto* remove = iconButton(QStringLiteral("delete_outline"), QStringLiteral("Delete Cloud Orbit"), "cloud-orbit-delete");
  // The rule that the loading_dock orbit is not deleted from this screen is kept here, by the
  // state of the button.
  remove->setEnabled(!busy_ && orbit_.id != u"loading_dock");
  connect(remove, &OrvoButton::clicked, this, [this] { deleteOrbit(); });
  bar.actions << helix << refreshButton << remove;
  return new OrvoAppBar(bar);
}

// Without contents the body is a loader or a retry button. With contents, a running refresh or its
// failure takes just one line above the old list, so the user does not lose the rows. Reading is
// tested before failure, so a retry button gives way to the loader while the new read runs.
QWidget* CloudOrbitScreen::buildList() {
  const bool reading = loading_;
  if (!lastContents_) {
    if (reading) return loadingArea();
    if (lastFailed_) {
      auto* retry = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Cloud Orbit unavailable. Retry"));
      retry->setObjectName(QStringLiteral("cloud-orbit-retry"));
      connect(retry, &OrvoButton::clicked, this, [this] { refresh(); });
      auto* holder = new QWidget;
      auto* c = new QVBoxLayout(holder);
      c->addWidget(retry, 0, Qt::AlignCenter);
      return holder;
    }
    return loadingArea();
  }
  auto* area = new QWidget;
  auto* column = new QVBoxLayout(area);
  column->setContentsMargins(0, 0, 0, 0);
  if (reading) {
    auto* small = new OrvoZurevLoader({.size = 24, .label = QStringLiteral("Loading")});
    small->setObjectName(QStringLiteral("cloud-orbit-refreshing"));
    column->addWidget(small, 0, Qt::AlignHCenter);
  } else if (lastFailed_) {
    auto* retry = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Refresh failed. Retry"));
    retry->setObjectName(QStringLiteral("cloud-orbit-refresh-failed"));
    connect(retry, &OrvoButton::clicked, this, [this] { refresh(); });
    column->addWidget(retry, 0, Qt::AlignHCenter);
  }
  if (lastContents_->files.isEmpty() && lastContents_->children.isEmpty()) {
    column->addWidget(centredSentence(QStringLiteral("This Cloud Orbit is empty."), "cloud-orbit-empty"), 1);
    return area;
  }
  auto* list = new QWidget;
  auto* rows = new QVBoxLayout(list);
  // The space at the bottom lets the last row scroll clear of the Add File button, which lies over
  // the corner of the list.
  rows->setContentsMargins(0, 0, 0, 96);
  rows->setSpacing(4);
  for (const OrvoOrbFolder& child : lastContents_->children) rows->addWidget(childRow(child));
  for (const OrvoOrbFile& file : lastContents_->files) rows->addWidget(fileRow(file));
  rows->addStretch(1);
  auto* scroll = new OrvoScrollView(list);
  scroll->setObjectName(QStringLiteral("cloud-orbit-list-") + orbit_.id);
  column->addWidget(scroll, 1);
  return area;
}

QWidget* CloudOrbitScreen::childRow(const OrvoOrbFolder& child) {
  auto* row = new OrvoListRow(orvoDisplayName(child.name));
  row->setObjectName(QStringLiteral("cloud-orbit-child-") + child.id);
  row->setLeadingIcon(QStringLiteral("folder"));
  row->setTrailingIcon(QStringLiteral("chevron_right"));
  row->setToolTip(orvoDisplayName(child.name));
  row->setAccessibleName(orvoDisplayName(child.name));
  // child is captured by value: openChild() clears lastContents_ and a refresh replaces it, while
  // this row lives on until its deferred deletion. The file rows capture their file for the same
  // reason.
  connect(row, &OrvoListRow::clicked, this, [this, child] {
    if (!busy_) openChild(child);
  });
  return row;
}

QWidget* CloudOrbitScreen::fileRow(const OrvoOrbFile& file) {
  auto* row = new OrvoListRow(orvoDisplayName(file.name), cloudFileSize(file.sizeBytes));
  row->setObjectName(QStringLiteral("cloud-orbit-file-") + file.id);
  row->setLeadingIcon(cloudFileIconName(cloudFileIcon(file)));
  row->setToolTip(orvoDisplayName(file.name));
  row->setAccessibleName(orvoDisplayName(file.name));
  auto* more = iconButton(QStringLiteral("more_vert"), QStringLiteral("Actions for ") + orvoDisplayName(file.name));
  more->setObjectName(QStringLiteral("cloud-orbit-actions-") + file.id);
  more->setEnabled(!busy_);
  connect(more, &OrvoButton::clicked, this, [this, more, file] { fileActions(more, file); });
  row->setTrailingWidget(more);
  connect(row, &OrvoListRow::clicked, this, [this, file] {
    if (!busy_) open(file);
  });
  return row;
}

void CloudOrbitScreen::fileActions(QWidget* anchor, const OrvoOrbFile& file) {
  if (busy_) return;
  auto* menu = new OrvoPopupMenu(anchor);
  menu->setObjectName(QStringLiteral("cloud-orbit-menu"));
  // The handler below goes by the position of an item in this list, so both have to change
  // together: inserting an entry before Send copy would move it from 3 to 4.
  menu->setItems({{QStringLiteral("Open"), QStringLiteral("open_in_new")},
                  {QStringLiteral("Save to Downloads"), QStringLiteral("download")},
                  {QStringLiteral("Save to SD Card"), QStringLiteral("sd_card")},
                  {QStringLiteral("Send copy"), QStringLiteral("send")}});
  connect(menu, &OrvoPopupMenu::triggered, this, [this, file, anchor](int index) {
    // Tested again, because an action can start while the menu is open. Send copy does not set
    // busy_, and it does nothing when its service slot is empty.
    if (busy_) return;
    if (index == 0) open(file);
    if (index == 1) save(file, false);
    if (index == 2) save(file, true);
    if (index == 3 && params_.services.showShareCloudFile) params_.services.showShareCloudFile(anchor, params_.auth, file);
  });
  connect(menu, &OrvoPopupMenu::closed, menu, &QObject::deleteLater);
  menu->open();
}

// Gives open() and save() one kind of stream for both kinds of file. An unprotected file is
// streamed from the cloud; the bytes of a protected one come whole from the Helix hook and are
// then wrapped as a stream. A missing hook and an answer without bytes both throw, so the callers
// report a failure. Members are read only before the wait, and so the coroutine can finish after
// the page is gone.
QCoro::Task<std::unique_ptr<OrvoOrbByteStream>> CloudOrbitScreen::helixStream(OrvoOrbFile file) {
  if (!file.helix) {
    const std::shared_ptr<OrvoOrbCloud> cloud = params_.cloud;
    QCoro::Task<std::unique_ptr<OrvoOrbByteStream>> opening = cloud->download(file);
    co_return co_await std::move(opening);
  }
  const auto unlock = params_.services.helixCloudBytes;
  if (!unlock) throw OrvoStateError(QStringLiteral("Protected file state unavailable"));
  QCoro::Task<std::optional<QByteArray>> unlocking = unlock(this, params_.auth, OrvoHelixTarget{QStringLiteral("cloud"), file.id});
  std::optional<QByteArray> bytes = co_await std::move(unlocking);
  if (!bytes) throw OrvoStateError(QStringLiteral("Protected file state unavailable"));
  co_return orvoOrbBytesStream(std::move(*bytes));
}

// Downloads into a private temporary folder, shows the copy from there and then removes the
// folder. busy_ stays set while the viewer is awaited, so no second file action starts from this
// page in the meantime. A failure at any step is caught, logged by its type name and shown as one
// sentence.
QCoro::Task<void> CloudOrbitScreen::open(OrvoOrbFile file) {
  QPointer self(this);
  if (busy_) co_return;
  setBusy(true);
  const std::function<bool()> isCurrent = params_.isCurrent;
  const std::shared_ptr<OrvoHelixFacade> helix = params_.services.helix;
  OrvoAuthController* auth = params_.auth;
  QString folder;
  bool failed = false;
  try {
    QCoro::Task<std::unique_ptr<OrvoOrbByteStream>> opening = helixStream(file);
    std::unique_ptr<OrvoOrbByteStream> stream = co_await std::move(opening);
    folder = orvoMakePrivateTempFolder(QStringLiteral("orvo-cloud-orb-"));
    if (folder.isEmpty()) {
      // The stream is already open here and is cancelled by hand, since it will not be handed to
      // orvoSaveOrbDownload.
      stream->cancel();
      throw OrvoStateError(QStringLiteral("Temporary folder unavailable"));
    }
    QCoro::Task<QString> saving = orvoSaveOrbDownload(isCurrent, folder, file.sizeBytes, file.name, std::move(stream));
    const QString saved = co_await std::move(saving);
    if (self) {
      if (helix) {
        QCoro::Task<void> viewing = helix->openLocal(self, auth, saved);
        co_await std::move(viewing);
      } else if (OrvoNavigator* navigator = OrvoNavigator::rootOf(self)) {
        // The push is awaited until the viewer closes, because the file it shows lies in the
        // folder that is removed below.
        QFuture<QVariant> closed = navigator->push(new OrvoRoute(new OrvoFileViewerScreen(saved, {}, auth, {})));
        co_await closed;
      }
    }
  } catch (...) {
    failed = true;
    orvoLog("CloudOrbits", QStringLiteral("A cloud file could not be opened: ") + orvoFailureTypeName(std::current_exception()));
  }
  // Stands before the test of self; after it, a page closed during the download would leave the
  // copy on disk. folder is still empty if the failure came before it was made.
  orvoRemoveTree(folder);
  if (!self) co_return;
  if (failed) say(QStringLiteral("This cloud file could not be opened."));
  setBusy(false);
}

QCoro::Task<void> CloudOrbitScreen::save(OrvoOrbFile file, bool sdCard) {
  QPointer self(this);
  if (busy_) co_return;
  setBusy(true);
  // A full copy, because the page and its params_ can be gone after a wait below.
  const CloudOrbitScreenParams params = params_;
  bool failed = false;
  QString savedName;
  try {
    QString destination;
    std::shared_ptr<OrvoOrbSdGuard> guard;
    if (!sdCard) {
      // A service slot, when set, takes the place of the built-in function; the mounts and guards
      // below follow the same rule.
      QCoro::Task<QString> finding = params.services.loadDownloads ? params.services.loadDownloads(params.home)
                                                                   : loadOrvoDownloads(params.home);
      destination = co_await std::move(finding);
    } else {
      QCoro::Task<QStringList> discovering =
          params.services.discoverMounts ? params.services.discoverMounts() : discoverOrvoRemovableMounts();
      const QStringList mounts = co_await std::move(discovering);
      QList<QPair<QString, std::shared_ptr<OrvoOrbSdGuard>>> guards;
      for (const QString& mount : mounts) {
        std::shared_ptr<OrvoOrbSdGuard> captured;
        // A mount whose guard cannot be captured is left out and does not end the save. With three
        // mounts and one failure the user chooses between two; only when none is left does the
        // save fail.
        try {
          QCoro::Task<std::shared_ptr<OrvoOrbSdGuard>> capturing =
              params.services.captureSdGuard ? params.services.captureSdGuard(mount) : OrvoOrbSdGuard::capture(mount);
          captured = co_await std::move(capturing);
        } catch (...) {
          captured.reset();
        }
        if (captured) guards.append({mount, captured});
      }
      if (!self) co_return;
      if (guards.isEmpty()) throw OrvoStateError(QStringLiteral("No SD card mounted"));
      auto* choices = new QWidget;
      auto* column = new QVBoxLayout(choices);
      for (qsizetype i = 0; i < guards.size(); ++i) {
        auto* option = new OrvoListRow(orvoDisplayName(orvoFileName(guards[i].first)));
        option->setObjectName(QStringLiteral("cloud-orbit-sd-") + QString::number(i));
        option->setLeadingIcon(QStringLiteral("sd_card"));
        // The dialog closes with the row's position in guards, not in mounts, which may also hold
        // the mounts that were left out. The int is read back below to find the guard and its
        // path.
        connect(option, &OrvoListRow::clicked, option, [option, i] { orvoCloseModal(option, int(i)); });
        column->addWidget(option);
      }
      QFuture<QVariant> chosen = orvoShowDialog(self, new OrvoDialogBox(QStringLiteral("Save to SD Card"), choices, {}),
                                                {QStringLiteral("cloud-orbit-sd-dialog")});
      const QVariant choice = co_await chosen;
      if (!self) co_return;
      // A dialog dismissed without a choice gives no int. That is a cancel and not a failure, so
      // the page is freed without a message.
      if (choice.userType() != QMetaType::Int) {
        setBusy(false);
        co_return;
      }
      guard = guards[choice.toInt()].second;
      destination = guards[choice.toInt()].first;
      // The user may have taken a long time to choose, so the guard is validated before anything
      // is written. It is also given to the download as its check and validated once more after
      // it.
      QCoro::Task<void> validating = guard->validate();
      co_await std::move(validating);
    }
    // Tested just before the download, as the waits above leave time for the account to change or
    // the page to close.
    if (!params.isCurrent()) throw OrvoStateError(QStringLiteral("Account changed"));
    if (!self) throw OrvoStateError(QStringLiteral("Account changed"));
    // The last use of the page before the null test at the end. The steps that follow work on
    // params and local values, so they do not depend on the widget still being there.
    QCoro::Task<std::unique_ptr<OrvoOrbByteStream>> opening = self->helixStream(file);
    std::unique_ptr<OrvoOrbByteStream> stream = co_await std::move(opening);
    std::function<QCoro::Task<void>()> check;
    if (guard) check = [guard]() { return guard->validate(); };
    QCoro::Task<QString> saving = orvoSaveOrbDownload(params.isCurrent, destination, file.sizeBytes, file.name, std::move(stream), check);
    const QString saved = co_await std::move(saving);
    if (guard) {
      QCoro::Task<void> again = guard->validate();
      co_await std::move(again);
    }
    if (!params.isCurrent()) throw OrvoStateError(QStringLiteral("Account changed"));
    savedName = orvoFileName(saved);
  } catch (...) {
    failed = true;
    orvoLog("CloudOrbits", QStringLiteral("A cloud file could not be saved: ") + orvoFailureTypeName(std::current_exception()));
  }
  // Reached after success and failure alike. With the page gone there is nowhere to show the
  // outcome; a failure has already been logged.
  if (!self) co_return;
  if (failed) {
    say(sdCard ? QStringLiteral("Could not save this file. Check your SD card and try again.")
               : QStringLiteral("This file could not be saved to Downloads."));
  } else {
    say(QStringLiteral("Saved ") + savedName + QStringLiteral(" to ") +
        (sdCard ? QStringLiteral("SD Card") : QStringLiteral("Downloads")) + u'.');
  }
  setBusy(false);
}

QCoro::Task<void> CloudOrbitScreen::upload() {
  QPointer self(this);
  if (busy_) co_return;
  // busy_ is not set while the picker is open, so uploadChosen() tests it anew when a path comes
  // back. Without a path nothing is said, as the user has just backed out.
  QCoro::Task<std::optional<QString>> picking = pickCloudUploadFile(this, params_.home, params_.services.search);
  const std::optional<QString> chosen = co_await std::move(picking);
  if (!self || !chosen) co_return;
  QCoro::Task<void> uploading = uploadChosen(*chosen);
  co_await std::move(uploading);
}

QCoro::Task<void> CloudOrbitScreen::uploadChosen(QString file) {
  QPointer self(this);
  if (busy_) co_return;
  setBusy(true);
  const CloudOrbitScreenParams params = params_;
  // Fixed before the wait, so the upload is tied to the orbit that was on view when it began.
  const QString sphereId = orbit_.id;
  std::exception_ptr failure;
  try {
    if (!params.isCurrent()) throw OrvoStateError(QStringLiteral("Account changed"));
    QCoro::Task<OrvoOrbFile> uploading = params.cloud->uploadFile(sphereId, file);
    co_await std::move(uploading);
    if (!params.isCurrent()) throw OrvoStateError(QStringLiteral("Account changed"));
  } catch (...) {
    // Kept until after the catch, so that the page is tested before the failure is turned into a
    // sentence for it.
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (!failure) {
    refresh(true);
  } else {
    OrvoOrbUploadIssue issue{};
    QString message;
    if (isUploadException(failure, &issue, &message)) {
      // Of the upload issues this is the one that also has the list read again; for the others the
      // message alone is shown.
      if (issue == OrvoOrbUploadIssue::finalizationPending && params.isCurrent()) refresh(true);
      say(message);
    } else {
      say(QStringLiteral("This file could not be uploaded. Your local file has not changed."));
    }
  }
  setBusy(false);
}

QCoro::Task<void> CloudOrbitScreen::deleteOrbit() {
  QPointer self(this);
  if (busy_) co_return;
  // Judged by the last list that was read. If there is none, the ordinary question is asked, and a
  // refusal by the cloud call then shows as a failure. With children the dialog offers just Close,
  // whose value is false, so the method ends at the test after it.
  const bool hasChildren = lastContents_ && !lastContents_->children.isEmpty();
  const QString name = orvoDisplayName(orbit_.name);
  QFuture<QVariant> answered;
  if (hasChildren) {
    answered = orvoShowDialog(this,
                              new OrvoDialogBox(QStringLiteral("Cannot delete \u201C") + name + QStringLiteral("\u201D yet"),
                                                QStringLiteral("Move or delete the child Cloud Orbits first."),
                                                {{QStringLiteral("Close"), false}}),
                              {QStringLiteral("cloud-orbit-delete-dialog")});
  } else {
    answered = orvoShowDialog(
        this,
        new OrvoDialogBox(QStringLiteral("Delete \u201C") + name + QStringLiteral("\u201D?"),
                          QStringLiteral("This permanently deletes the Cloud Orbit and its cloud files. Local and SD files are not affected."),
                          {{QStringLiteral("Cancel"), false}, {QStringLiteral("Delete"), true, true}}),
        {QStringLiteral("cloud-orbit-delete-dialog")});
  }
  const QVariant answer = co_await answered;
  // A dialog closed without a choice gives an invalid QVariant, which toBool() reads as false.
  // busy_ is tested again because it was not set while the dialog was open.
  if (!self || answer.toBool() != true || busy_) co_return;
  setBusy(true);
  const std::shared_ptr<OrvoOrbCloud> cloud = params_.cloud;
  const QString id = orbit_.id;
  bool failed = false;
  try {
    QCoro::Task<void> deleting = cloud->deleteSphere(id);
    co_await std::move(deleting);
  } catch (...) {
    failed = true;
  }
  if (!self) co_return;
  // Cleared directly and not through setBusy(), which would draw the deleted orbit once more. The
  // render inside up() then already shows the parent without the busy layer.
  busy_ = false;
  if (failed) {
    say(QStringLiteral("This Cloud Orbit could not be deleted."));
  } else if (orbit_.id == id) {
    // At the top level this closes the page and may delete the widget, hence the test of self
    // before the last render().
    up();
    if (!self) co_return;
  }
  render();
}

// Hands Helix the files of the last read. The target that comes back is not used, and the list is
// read again after a choice, a cancel or a failure, because the helix flag of a file, by which
// helixStream() picks its path, may have changed. Without a facade the method does nothing.
QCoro::Task<void> CloudOrbitScreen::helixChoose() {
  QPointer self(this);
  const std::shared_ptr<OrvoHelixFacade> helix = params_.services.helix;
  if (!helix) co_return;
  QList<OrvoHelixChoice> choices;
  if (lastContents_) {
    for (const OrvoOrbFile& file : lastContents_->files) {
      // The target joins the word cloud and the file id, the same pair that helixStream() passes
      // on to unlock a file.
      choices.append({std::nullopt, file.name, OrvoHelixTarget{QStringLiteral("cloud"), file.id}});
    }
  }
  try {
    QCoro::Task<std::optional<OrvoHelixTarget>> choosing = helix->chooseFile(this, params_.auth, choices, {}, {});
    co_await std::move(choosing);
  } catch (...) {
    orvoLog("CloudOrbits", QStringLiteral("Helix could not protect a cloud file: ") + orvoFailureTypeName(std::current_exception()));
  }
  if (self) refresh(true);
}

// ---- the picker

CloudFilePicker::CloudFilePicker(QString home, orvo::files::FileSearchRunner runner, QWidget* parent)
    : QWidget(parent), home_(std::move(home)), search_(std::move(runner)), path_(home_) {
  setObjectName(QStringLiteral("cloud-file-picker"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  OrvoAppBarConfig bar;
  bar.title = new OrvoText(QStringLiteral("Choose a File"));
  auto* find = iconButton(QStringLiteral("search"), QStringLiteral("Search phone files"), "cloud-file-picker-search");
  connect(find, &OrvoButton::clicked, this, [this] { search(); });
  auto* parentFolder = iconButton(QStringLiteral("arrow_upward"), QStringLiteral("Parent folder"), "cloud-file-picker-parent");
  connect(parentFolder, &OrvoButton::clicked, this, [this] {
    // Trailing slashes go first and then the last part of the path: /a/b/ is cut to /a/b and gives
    // /a, while /a has its only slash at index 0 and gives the root. The way up does not end at
    // home_.
    QString parent = path_;
    while (parent.size() > 1 && parent.endsWith(u'/')) parent.chop(1);
    const qsizetype cut = parent.lastIndexOf(u'/');
    openDirectory(cut <= 0 ? QStringLiteral("/") : parent.left(cut));
  });
  parentButton_ = parentFolder;
  bar.actions << find << parentFolder;
  column->addWidget(new OrvoAppBar(bar));
  auto* body = new QWidget;
  area_ = new QVBoxLayout(body);
  area_->setContentsMargins(0, 0, 0, 0);
  column->addWidget(framed(body), 1);
  openDirectory(path_);
}

// Raising the generation with each call means that after two quick clicks the answer for the first
// folder is dropped. The old listing is cleared at once, so rows of the previous folder cannot be
// clicked while the new one loads. Retry uses the same way in, with the current path.
void CloudFilePicker::openDirectory(const QString& path) {
  path_ = path;
  listing_.reset();
  failed_ = false;
  load(QPointer(this), path, ++generation_);
  render();
}

// A folder that cannot be read ends as an empty optional and sets failed_, whereas an empty folder
// is a listing without entries. path is taken by value, since the caller's string may be gone
// after the wait.
QCoro::Task<void> CloudFilePicker::load(QPointer<CloudFilePicker> self, QString path, int generation) {
  std::optional<OrvoDirectoryListing> listing;
  try {
    QCoro::Task<OrvoDirectoryListing> reading = loadOrvoDirectory(path);
    listing = co_await std::move(reading);
  } catch (...) {
    listing.reset();
  }
  if (!self || generation != self->generation_) co_return;
  self->listing_ = std::move(listing);
  self->failed_ = !self->listing_;
  self->render();
}

void CloudFilePicker::render() {
  parentButton_->setEnabled(path_ != u"/");
  // The clicked row may belong to this content, so it is hidden and its deletion deferred, as in
  // the screen's render().
  if (content_) {
    content_->hide();
    content_->deleteLater();
  }
  if (failed_) {
    auto* retry = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Unable to read this folder. Retry"));
    retry->setObjectName(QStringLiteral("cloud-file-picker-retry"));
    connect(retry, &OrvoButton::clicked, this, [this] { openDirectory(path_); });
    auto* holder = new QWidget;
    auto* c = new QVBoxLayout(holder);
    c->addWidget(retry, 0, Qt::AlignCenter);
    content_ = holder;
  } else if (!listing_) {
    content_ = loadingArea();
  } else {
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    for (const OrvoDirectoryEntry& entry : listing_->entries) {
      auto* row = new OrvoListRow(orvoDisplayName(orvoFileName(entry.path)));
      row->setObjectName(QStringLiteral("cloud-file-picker-entry-") + orvoFileName(entry.path));
      row->setLeadingIcon(entry.isDirectory() ? QStringLiteral("folder") : QStringLiteral("insert_drive_file"));
      const QString path = entry.path;
      if (entry.isDirectory()) {
        connect(row, &OrvoListRow::clicked, this, [this, path] { openDirectory(path); });
      } else if (entry.kind == OrvoEntryKind::file) {
        connect(row, &OrvoListRow::clicked, this, [this, path] { popWith(this, path); });
      } else {
        // Entries that are neither a folder nor of the kind file stay visible but cannot be
        // chosen.
        row->setEnabled(false);
      }
      rows->addWidget(row);
    }
    rows->addStretch(1);
    content_ = new OrvoScrollView(list);
    content_->setObjectName(QStringLiteral("cloud-file-picker-list"));
  }
  area_->addWidget(content_, 1);
}

// A folder hit is opened in the picker, and a file hit closes the picker with that path, just as a
// click on its row would. The handler holds a QPointer because the sheet may report a hit when the
// picker is already gone.
void CloudFilePicker::search() {
  QPointer self(this);
  orvo::files::showFileIntelligenceSheet(
      this, home_,
      [self](const OrvoFileSearchResult& hit) {
        if (!self) return;
        if (hit.isDirectory) self->openDirectory(hit.path);
        else popWith(self, hit.path);
      },
      search_);
}

// Shows the picker on the root navigator and waits until it closes. Only a non-empty string, the
// form in which popWith() sends a path, counts as a choice; any other result, a null context or a
// missing navigator gives nullopt.
QCoro::Task<std::optional<QString>> pickCloudUploadFile(QWidget* context, QString home, orvo::files::FileSearchRunner search) {
  OrvoNavigator* navigator = context ? OrvoNavigator::rootOf(context) : nullptr;
  if (!navigator) co_return std::nullopt;
  QFuture<QVariant> closed = navigator->push(new OrvoRoute(new CloudFilePicker(std::move(home), std::move(search))));
  const QVariant result = co_await closed;
  if (result.userType() != QMetaType::QString || result.toString().isEmpty()) co_return std::nullopt;
  co_return result.toString();
}

}  // namespace orvo::cloud_files
