/*
 * Shows the places files can live and lets the user walk from them down to a single file. The
 * start page lists the home folder at once and adds the downloads folder and removable mounts as
 * their loaders answer; a tile pushes a directory page, whose folder rows push further ones and
 * whose file rows go to a media player or the viewer. The same inputs, with missing loaders filled
 * in, travel down to each directory page. Loads are coroutines holding a QPointer to their page,
 * so they stop quietly when the page is gone before the answer.
 */
#include "app/files/orvo_file_manager_screen.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/files/system/orvo_file_display.h"
#include "app/files/orvo_file_page.h"
#include "app/files/system/orvo_user_directories.h"
#include "app/toolkit/orvo_clamped_text.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_scope.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/orvo_theme_markers.h"

namespace {

using namespace orvo::files;

constexpr int kRowHeight = 56;

// Exact names: an entry whose name is not valid UTF-8 still opens (shown with U+FFFD).
QCoro::Task<OrvoDirectoryListing> defaultListing(QString path) {
  return loadOrvoDirectory(std::move(path), OrvoEntryNames::exact);
}
QCoro::Task<QStringList> defaultMounts() { return discoverOrvoRemovableMounts(); }
QCoro::Task<QString> defaultDownloads(QString home) { return loadOrvoDownloads(std::move(home)); }

// Only the three loaders get defaults; openEntry tests the media openers itself, as they may be
// empty. Inputs passed down from a parent page are already filled and come through unchanged.
OrvoFileManagerInputs withDefaults(OrvoFileManagerInputs inputs) {
  if (!inputs.loadDirectory) inputs.loadDirectory = &defaultListing;
  if (!inputs.discoverMounts) inputs.discoverMounts = &defaultMounts;
  if (!inputs.loadDownloads) inputs.loadDownloads = &defaultDownloads;
  return inputs;
}

QString kindIcon(OrvoFileKind kind) {
  switch (kind) {
    case OrvoFileKind::text: return QStringLiteral("description");
    case OrvoFileKind::pdf: return QStringLiteral("picture_as_pdf");
    case OrvoFileKind::image: return QStringLiteral("image");
    case OrvoFileKind::media: return QStringLiteral("play_circle_filled");
    case OrvoFileKind::unsupported: break;
  }
  return QStringLiteral("insert_drive_file");
}

// A name's own colour: the sum of its UTF-16 units picks one of four, so it never changes.
QColor nameColor(const QString& name) {
  static const QRgb colors[] = {0xFF7E57C2, 0xFF1E88E5, 0xFFF9A825, 0xFFE53935};  // purple, blue, amber, red
  quint64 sum = 0;
  for (QChar c : name) sum += c.unicode();
  // Order does not count: "ab" and "ba" both sum to 195, and 195 % 4 is 3, red.
  return QColor::fromRgba(colors[sum % 4]);
}

// A folder row with the thin divider below it.
class EntryRow : public OrvoListRow {
 public:
  using OrvoListRow::OrvoListRow;

 protected:
  // The divider goes on after the row so the row cannot cover it: a row 400 wide and 56 high gets
  // a line from x 16, 368 wide, at y 55.
  void paintEvent(QPaintEvent* event) override {
    OrvoListRow::paintEvent(event);
    QPainter painter(this);
    const QColor line = paletteColor(this, PaletteRole::border, OrvoThemeScope::of(this)->colorScheme.outlineVariant);
    painter.fillRect(QRectF(16, height() - 1, width() - 32, 1), line);
  }
};

// Takes ownership of `page`: the route gets it, or it is deleted when no navigator is above
// `from`. A load the page has already started then finds its QPointer null.
void push(QWidget* from, QWidget* page) {
  if (OrvoNavigator* navigator = OrvoNavigator::maybeOf(from)) {
    navigator->push(new OrvoRoute(page));
  } else {
    delete page;
  }
}

OrvoText* line(const QString& text, OrvoText::Role role = &OrvoTextTheme::bodyMedium) {
  auto* label = new OrvoText(text);
  label->setRole(role);
  label->setWordWrap(true);
  return label;
}

// A section heading over the storage tiles: spaced small capitals in the palette's muted ink,
// read when painted, so a change of look repaints it right.
class SectionLabel : public OrvoText {
 public:
  explicit SectionLabel(const QString& text) : OrvoText(text) {
    setObjectName(QStringLiteral("files-section-") + text.toLower().replace(u' ', u'-'));
    setRole(&OrvoTextTheme::labelLarge);
    OrvoTextStyle spaced;
    spaced.letterSpacing = 1.2;
    spaced.weight = 600;
    setStyleOverride(spaced);
    setContentsMargins(4, 12, 0, 2);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    const QColor ink = paletteColor(this, PaletteRole::muted, OrvoThemeScope::of(this)->colorScheme.onSurfaceVariant);
    // Setting a palette asks for another repaint, so it is done only when the ink differs;
    // otherwise each paint would cause the next.
    if (palette().color(QPalette::WindowText) != ink) {
      QPalette p = palette();
      p.setColor(QPalette::WindowText, ink);
      setPalette(p);
    }
    OrvoText::paintEvent(event);
  }
};

}  // namespace

OrvoDirectoryScreen::OrvoDirectoryScreen(QString title, QString path, OrvoFileManagerInputs inputs, QWidget* parent)
    : QWidget(parent), path_(std::move(path)), inputs_(withDefaults(std::move(inputs))) {
  setObjectName(QStringLiteral("files-directory"));
  auto* body = new QWidget;
  area_ = new QVBoxLayout(body);
  area_->setContentsMargins(0, 0, 0, 0);
  buildFilePage(this, orvoDisplayName(title), body);
  body_ = loadingArea();
  area_->addWidget(body_, 1);
  // Last, because a loader that answers without suspending makes load() replace body_ before this
  // constructor returns, which needs area_ and body_ in place.
  load(QPointer(this), inputs_.loadDirectory, path_);
}

OrvoDirectoryScreen::~OrvoDirectoryScreen() = default;

QCoro::Task<void> OrvoDirectoryScreen::load(QPointer<OrvoDirectoryScreen> self, OrvoDirectoryLoader loader, QString path) {
  // Stays empty on failure, which keeps a folder that could not be read apart from one with no
  // entries.
  std::optional<OrvoDirectoryListing> listing;
  try {
    listing = co_await loader(path);
  } catch (const std::exception&) {
    orvoLog("Files", QStringLiteral("A folder could not be listed: ") + orvoFailureTypeName(std::current_exception()));
  }
  if (!self) co_return;
  if (listing) self->showListing(std::move(*listing));
  else self->showFailure();
}

void OrvoDirectoryScreen::showFailure() {
  state_ = State::failed;
  body_->deleteLater();
  body_ = centredSentence(QStringLiteral("This folder could not be opened."), "files-directory-failed");
  area_->addWidget(body_, 1);
}

void OrvoDirectoryScreen::showListing(OrvoDirectoryListing listing) {
  state_ = State::listed;
  // Stored before the list is built, since the row callbacks read their entries from listing_.
  listing_ = std::move(listing);
  body_->deleteLater();
  body_ = new QWidget;
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  {
    // A folder's path in at most two lines of its width: a longer one breaks inside its words
    // where a line ends, and the second line ends with an ellipsis.
    auto* location = new OrvoClampedText(orvoDisplayName(path_), 2);
    location->setRole(&OrvoTextTheme::titleSmall);
    location->setBreaksLongWords(true);
    location->setObjectName(QStringLiteral("files-directory-path"));
    location->setMaximumHeight(location->fontMetrics().lineSpacing() * 2 + 2);
    markRefinedOnly(location);
    column->addWidget(location);
    // Counts the entries held, so a truncated folder shows the listed number, not its full total.
    const qsizetype n = listing_.entries.size();
    auto* count = line(QStringLiteral("%1 %2").arg(n).arg(n == 1 ? QStringLiteral("item") : QStringLiteral("items")));
    count->setObjectName(QStringLiteral("files-directory-count"));
    markRefinedOnly(count);
    column->addWidget(count);
  }
  if (listing_.entries.isEmpty()) {
    auto* empty = line(QStringLiteral("This folder is empty."));
    empty->setObjectName(QStringLiteral("files-directory-empty"));
    column->addWidget(empty);
  }
  if (listing_.truncated) {
    // The 500 is plain text, not read from the listing: it must match the limit the loader
    // applies.
    auto* notice = line(QStringLiteral("Showing the first 500 items in this folder."));
    notice->setObjectName(QStringLiteral("files-directory-truncated"));
    column->addWidget(notice);
  }
  list_ = new OrvoLazyList;
  list_->setObjectName(QStringLiteral("files-directory-list"));
  list_->setRowHeight(kRowHeight);
  list_->setBuilder(
      [this](int index) {
        auto* row = new EntryRow;
        bindRow(row, index);
        // The index is read from the row at click time, not captured, because the list may rebind
        // a row: one built for entry 3 and later bound to 20 must open 20.
        connect(row, &OrvoListRow::clicked, this, [this, row] { openEntry(row->property("entryIndex").toInt()); });
        return row;
      },
      [this](QWidget* row, int index) { bindRow(static_cast<OrvoListRow*>(row), index); });
  list_->setCount(int(listing_.entries.size()));
  column->addWidget(list_, 1);
  area_->addWidget(body_, 1);
  applyRefined(this);
}

void OrvoDirectoryScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Also called at the end of showListing, since the listing may arrive before or after the page
  // is shown.
  applyRefined(this);
  // Rows bound before the page was placed took no icons by kind and no branded colours.
  if (list_) list_->refresh();
}

// Serves new and reused rows alike, so both branches must set icons and colours in full; anything
// left out would stay from the row's previous entry.
void OrvoDirectoryScreen::bindRow(OrvoListRow* row, int index) const {
  const OrvoDirectoryEntry& entry = listing_.entries.at(index);
  const QString name = orvoFileName(entry.path);
  row->setProperty("entryIndex", index);
  row->setObjectName(QStringLiteral("files-entry-") + entry.path);
  row->setTitle(orvoDisplayName(name));
  const OrvoTheme theme = OrvoThemeScope::of(this);
  if (entry.isDirectory()) {
    row->setLeadingIcon(QStringLiteral("folder"));
    row->setTrailingIcon(QStringLiteral("chevron_right"));
    const QColor folder = paletteColor(this, PaletteRole::action, theme->colorScheme.primary);
    row->setColorOverride(paletteColor(this, PaletteRole::ink, theme->colorScheme.onSurface), folder);
  } else {
    const bool withKinds = refined(this);
    row->setLeadingIcon(withKinds ? kindIcon(orvoFileKind(entry.path, inputs_.openers))
                                  : QStringLiteral("insert_drive_file"));
    row->setTrailingIcon(QStringLiteral("visibility"));
    // Taken from the raw name, not the shown one: "a" with a line feed (97 + 10) and "a" with a
    // space (97 + 32) look alike but give red and blue.
    const QColor own = nameColor(name);
    row->setColorOverride(paletteColor(this, PaletteRole::ink, own), paletteColor(this, PaletteRole::accent, own));
  }
}

// Folders come first, then playable media, then the viewer. Media needs both openers set; with
// either missing the file goes to the viewer.
void OrvoDirectoryScreen::openEntry(int index) {
  if (index < 0 || index >= listing_.entries.size()) return;
  const OrvoDirectoryEntry entry = listing_.entries.at(index);
  if (entry.isDirectory()) {
    push(this, new OrvoDirectoryScreen(orvoFileName(entry.path), entry.path, inputs_));
    return;
  }
  const OrvoFileOpeners& openers = inputs_.openers;
  if (openers.openMedia && openers.isPlayableMedia && openers.isPlayableMedia(entry.path)) {
    // Reached from a row's click: a failing player must not take the page down with it.
    try {
      openers.openMedia(this, entry.path, inputs_.authController);
    } catch (const std::exception&) {
      orvoLog("Files", QStringLiteral("The media player could not be opened: ") + orvoFailureTypeName(std::current_exception()));
    }
    // Also after a failed player: the file is not then opened in the viewer.
    return;
  }
  push(this, new OrvoFileViewerScreen(entry.path, inputs_.loaders, inputs_.authController, inputs_.openers));
}

OrvoFileManagerScreen::OrvoFileManagerScreen(OrvoFileManagerInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(withDefaults(std::move(inputs))), home_(orvoLocalHomeDirectory()) {
  setObjectName(QStringLiteral("files-manager"));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  column->addWidget(new SectionLabel(QStringLiteral("COMPUTER")));
  addTile(column, QStringLiteral("Computer"), home_, QStringLiteral("computer"));
  // Empty until its loader answers. Placing both layouts now keeps the order computer, downloads,
  // removable, whichever load ends first.
  downloads_ = new QVBoxLayout;
  downloads_->setSpacing(8);
  column->addLayout(downloads_);
  removable_ = new QVBoxLayout;
  removable_->setSpacing(8);
  column->addLayout(removable_);
  column->addStretch(1);
  auto* scroll = new OrvoScrollView(content);
  scroll->setObjectName(QStringLiteral("files-storage-list"));
  buildFilePage(this, QStringLiteral("Files"), scroll);
  // Started after buildFilePage has taken the content into this page: loadDownloads looks up the
  // computer's tile among the page's children, and may get there before the constructor ends.
  loadDownloads(QPointer(this), inputs_.loadDownloads, home_);
  loadMounts(QPointer(this), inputs_.discoverMounts);
}

OrvoFileManagerScreen::~OrvoFileManagerScreen() = default;

// Children are found in the order they were added, which depends on the loads, so the tiles are
// sorted by their y position in the window. Equal positions keep the found order.
QList<OrvoListRow*> OrvoFileManagerScreen::tiles() const {
  QList<OrvoListRow*> out;
  for (OrvoListRow* row : findChildren<OrvoListRow*>()) {
    if (row->objectName().startsWith(QLatin1String("files-storage-"))) out << row;
  }
  std::stable_sort(out.begin(), out.end(), [](const QWidget* a, const QWidget* b) {
    return a->mapTo(a->window(), QPoint()).y() < b->mapTo(b->window(), QPoint()).y();
  });
  return out;
}

OrvoListRow* OrvoFileManagerScreen::addTile(QVBoxLayout* into, const QString& label, const QString& path,
                                            const QString& icon) {
  auto* tile = new OrvoListRow(orvoDisplayName(label), orvoDisplayName(path));
  // tiles() selects by this prefix and loadDownloads finds the computer's tile by its full name,
  // so a change here must reach both.
  tile->setObjectName(QStringLiteral("files-storage-") + label);
  tile->setSubtitleMaxLines(4);  // the whole path, as far as four lines hold it
  tile->setLeadingIcon(icon);
  tile->setTrailingIcon(QStringLiteral("chevron_right"));
  connect(tile, &OrvoListRow::clicked, this, [this, label, path] { openFolder(label, path); });
  into->addWidget(tile);
  return tile;
}

void OrvoFileManagerScreen::openFolder(const QString& label, const QString& path) {
  push(this, new OrvoDirectoryScreen(label, path, inputs_));
}

QCoro::Task<void> OrvoFileManagerScreen::loadDownloads(QPointer<OrvoFileManagerScreen> self, OrvoDownloadsLoader loader,
                                                       QString home) {
  QString downloads;
  try {
    downloads = co_await loader(home);
  } catch (const std::exception&) {
    // A failed lookup still gives a tile: home /home/user yields /home/user/Downloads, without a
    // check that it exists.
    downloads = home + QStringLiteral("/Downloads");
  }
  // A downloads folder equal to home would repeat the computer's tile, so it gets none.
  if (!self || downloads == home) co_return;
  OrvoListRow* tile = self->addTile(self->downloads_, QStringLiteral("Downloads"), downloads, QStringLiteral("file_download"));
  // The mounts may have come first: Tab still reaches this tile right after the computer's.
  orvoPlaceInFocusChainAfter(self->findChild<OrvoListRow*>(QStringLiteral("files-storage-Computer")), tile);
}

QCoro::Task<void> OrvoFileManagerScreen::loadMounts(QPointer<OrvoFileManagerScreen> self, OrvoMountDiscovery discover) {
  // A failed discovery shows no removable section, like an empty one.
  QStringList mounts;
  try {
    mounts = co_await discover();
  } catch (const std::exception&) {
    mounts.clear();
  }
  if (!self || mounts.isEmpty()) co_return;
  // Made only once there is a mount, so the heading never stands alone.
  self->removable_->addWidget(new SectionLabel(QStringLiteral("REMOVABLE STORAGE")));
  for (const QString& mount : mounts) self->addTile(self->removable_, orvoFileName(mount), mount, QStringLiteral("sd_card"));
}

// The loads begin as the screen is built, before the caller has placed the page.
QWidget* orvoMakeFileManagerPage(OrvoFileManagerInputs inputs) {
  return new OrvoDreamAreaTheme(QStringLiteral("files"), new OrvoFileManagerScreen(std::move(inputs)));
}
