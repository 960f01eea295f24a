/*
 * Lets the user walk the device's folders and pick one file, with the disk read kept off the
 * interface thread. open() records the folder and page, list() reads that page on a worker, and
 * showListing() rebuilds the rows, whose taps lead back to open() or on to close(). A generation
 * number ties each result to its request, so a slow older listing cannot replace a newer one. An
 * account change reaches identity(), which closes the page with an empty value.
 */
#include "app/jobs/pages/orvo_application_file_picker.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtWidgets/QBoxLayout>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

#include "app/account/orvo_auth_controller.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_worker.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"

namespace {

constexpr int kPickerPageSize = 100;

QString pickerName(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

// The root already ends in a slash, so "/" and "tmp" give "/tmp" and not "//tmp".
QString pickerChild(const QString& folder, const QString& name) {
  return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

}  // namespace

// Rescans the folder from its start for each page and counts the matching entries in kept: for
// page 2, first is 200, so 200 matches are passed over and up to 101 are gathered. Nothing is
// sorted, and a folder that changes between two calls can shift entries from one page to another.
QList<OrvoApplicationFileEntry> orvoListApplicationFiles(const QString& folder, int page) {
  const QByteArray native = QFile::encodeName(folder);
  DIR* dir = ::opendir(native.constData());
  if (!dir) throw OrvoIoError(QStringLiteral("Unable to read folder."), errno);
  QList<OrvoApplicationFileEntry> out;
  qint64 kept = 0;
  const qint64 first = qint64(page) * kPickerPageSize;
  while (out.size() <= kPickerPageSize) {
    // readdir returns null both at the end and on a failure, and only a failure sets errno, so it
    // has to be zero before each call. The value is saved before closedir, which may change it. A
    // failure midway throws and drops the entries gathered so far.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      const int failure = errno;
      ::closedir(dir);
      if (failure) throw OrvoIoError(QStringLiteral("Unable to read folder."), failure);
      return out;
    }
    const QString name = QFile::decodeName(entry->d_name);
    if (name.startsWith(QLatin1Char('.'))) continue;
    const QString path = pickerChild(folder, name);
    struct stat info {};
    // lstat describes a link itself, so a link to a folder or a PDF is neither a directory nor a
    // regular file and drops out below. An entry that vanished after readdir is skipped and does
    // not fail the listing.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) continue;
    const bool isFolder = S_ISDIR(info.st_mode);
    const QString lower = name.toLower();
    if (!isFolder && !(S_ISREG(info.st_mode) && (lower.endsWith(QLatin1String(".pdf")) || lower.endsWith(QLatin1String(".txt"))))) {
      continue;
    }
    if (kept++ >= first) out << OrvoApplicationFileEntry{path, isFolder};
  }
  ::closedir(dir);
  return out;
}

OrvoApplicationFilePicker::OrvoApplicationFilePicker(OrvoJobsService service, OrvoAuthController* auth, QString start,
                                                     QWidget* parent)
    : QWidget(parent), service_(std::move(service)), auth_(auth) {
  setObjectName(QStringLiteral("orvo-application-file-picker"));
  if (start.isEmpty()) start = qEnvironmentVariable("HOME");
  if (start.isEmpty()) start = QStringLiteral("/");
  QPointer<OrvoApplicationFilePicker> self(this);

  up_ = orvoIconButton(QStringLiteral("arrow_upward"), QStringLiteral("Parent folder"), QStringLiteral("application-files-up"));
  orvoConnectPress(up_, [self] {
    if (!self || self->path_ == QLatin1String("/")) return;
    // cleanPath resolves the added "..": "/home/docs/.." becomes "/home".
    QString parentPath = QDir::cleanPath(self->path_ + QStringLiteral("/.."));
    self->open(parentPath.isEmpty() ? QStringLiteral("/") : parentPath);
  });
  auto* title = new OrvoText(QStringLiteral("Choose resume"));
  OrvoAppBarConfig bar;
  bar.title = title;
  bar.actions = {up_};

  body_ = new QWidget;
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(16, 8, 16, 16);
  pathText_ = new OrvoText;
  pathText_->setObjectName(QStringLiteral("application-files-path"));
  pathText_->setWordWrap(true);
  pathText_->setBreaksLongWords(true);
  column->addWidget(pathText_);
  auto* rows = new QWidget;
  listing_layout_ = new QVBoxLayout(rows);
  listing_layout_->setContentsMargins(0, 0, 0, 0);
  listing_layout_->addStretch(1);
  auto* scroll = new OrvoScrollView(rows);
  scroll->setWidgetResizable(true);
  column->addWidget(scroll, 1);
  OrvoTamberloModuleFrameOptions frame;
  frame.maxWidth = 1240;

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(new OrvoAppBar(bar));
  outer->addWidget(new OrvoTamberloModuleFrame(body_, frame), 1);

  if (auth_) connect(auth_, &OrvoAuthController::changed, this, [this] { identity(); });
  // Puts in the spinner before the first listing starts. Later calls of open() do not add it
  // again: the old rows stay until the new result arrives.
  showListing(std::nullopt);
  open(start);
}

OrvoApplicationFilePicker::~OrvoApplicationFilePicker() = default;

void OrvoApplicationFilePicker::open(const QString& folder, int page) {
  path_ = folder;
  page_ = page;
  up_->setEnabled(path_ != QLatin1String("/"));
  QFontMetrics metrics(pathText_->font());
  pathText_->setText(path_);
  pathText_->setMaximumHeight(metrics.lineSpacing() * 2 + 2);
  list();
}

QCoro::Task<void> OrvoApplicationFilePicker::list() {
  QPointer<OrvoApplicationFilePicker> self(this);
  // Taken before the wait and compared after it. The worker gets copies of the folder and page, so
  // it never reads the widget, which may change or be deleted meanwhile.
  const int generation = ++generation_;
  listing_ = true;
  const QString folder = path_;
  const int page = page_;
  std::optional<QList<OrvoApplicationFileEntry>> entries;
  try {
    auto listing = orvoInBackground([folder, page] { return orvoListApplicationFiles(folder, page); });
    entries = co_await std::move(listing);
  } catch (...) {
    entries.reset();
  }
  // A newer list() owns the rows and listing_ now, so an outdated result leaves both alone.
  if (!self || self->generation_ != generation) co_return;
  self->listing_ = false;
  // On failure an empty list goes in first, which clears the spinner or old rows; what
  // showListing() then adds is replaced by the retry button below.
  self->showListing(entries ? entries : std::optional<QList<OrvoApplicationFileEntry>>(QList<OrvoApplicationFileEntry>{}));
  if (!entries) {
    // A failure: one retry button in place of the rows.
    while (QLayoutItem* item = self->listing_layout_->takeAt(0)) {
      if (QWidget* widget = item->widget()) widget->deleteLater();
      delete item;
    }
    auto* retry = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Unable to read folder. Retry"));
    retry->setObjectName(QStringLiteral("application-files-retry"));
    orvoConnectPress(retry, [self] {
      if (self) self->list();
    });
    self->listing_layout_->addWidget(retry, 0, Qt::AlignCenter);
    self->listing_layout_->addStretch(1);
  }
}

void OrvoApplicationFilePicker::showListing(const std::optional<QList<OrvoApplicationFileEntry>>& entries) {
  body_->setVisible(service_.current());
  if (!entries) {
    auto* spinner = new OrvoCircularProgress;
    spinner->setObjectName(QStringLiteral("application-files-loading"));
    listing_layout_->insertWidget(0, spinner, 0, Qt::AlignCenter);
    return;
  }
  while (QLayoutItem* item = listing_layout_->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // deleteLater waits for the event loop, so without hide() the old row would stay painted,
      // outside the layout, among the new ones.
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  QPointer<OrvoApplicationFilePicker> self(this);
  // The 101st entry gets no row; it only makes the "Next files" button appear below. Exactly 100
  // entries therefore mean a last page.
  for (qsizetype i = 0; i < entries->size() && i < kPickerPageSize; ++i) {
    const OrvoApplicationFileEntry entry = entries->at(i);
    auto* row = new OrvoListRow(pickerName(entry.path));
    row->setObjectName(QStringLiteral("application-file-%1").arg(i));
    row->setLeadingIcon(entry.folder ? QStringLiteral("folder") : QStringLiteral("description"));
    connect(row, &OrvoListRow::clicked, this, [self, entry] {
      if (!self) return;
      if (entry.folder) {
        self->open(entry.path);
      } else {
        self->close(entry.path);
      }
    });
    listing_layout_->addWidget(row);
  }
  if (page_ > 0) {
    auto* previous = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Previous files"));
    previous->setObjectName(QStringLiteral("application-files-previous"));
    orvoConnectPress(previous, [self] {
      if (self) self->open(self->path_, self->page_ - 1);
    });
    listing_layout_->addWidget(previous, 0, Qt::AlignLeft);
  }
  if (entries->size() > kPickerPageSize) {
    auto* next = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Next files"));
    next->setObjectName(QStringLiteral("application-files-next"));
    orvoConnectPress(next, [self] {
      if (self) self->open(self->path_, self->page_ + 1);
    });
    listing_layout_->addWidget(next, 0, Qt::AlignLeft);
  }
  listing_layout_->addStretch(1);
}

// Finds the route that holds this page and finishes it with the file, or with an invalid QVariant
// for no choice. closed_ is set before the route is finished, so a tap and an account change in
// quick succession deliver one result.
void OrvoApplicationFilePicker::close(const QVariant& file) {
  if (closed_) return;
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
  if (!navigator) return;
  for (OrvoRoute* route : navigator->routes()) {
    if (route->widget() == this || (route->widget() && route->widget()->isAncestorOf(this))) {
      closed_ = true;
      if (navigator->currentRoute() == route) {
        navigator->pop(file);
      } else {
        // With another route on top, pop() would close that one, so this page's route is completed
        // and removed by itself.
        route->complete(file);
        navigator->removeRoute(route);
      }
      return;
    }
  }
}

void OrvoApplicationFilePicker::identity() {
  if (!service_.current()) close(QVariant());
}
