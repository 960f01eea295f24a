/*
 * Shows the library catalog as a searchable list of works, one of four collections at a time, and
 * opens a work in the reader or, for the last collection, as a model. Choosing a collection,
 * searching or turning a page runs load() or filter(), which replace or extend entries_ and raise
 * entriesRevision_; refresh() then brings the widgets in line with that state. The body has a
 * narrow form, a column of cards with a pager, and a wide form with a heading and a book grid.
 * buildBody() replaces it whole when the form changes, so what must survive a rebuild is kept in
 * the screen's members. Loads are coroutines, and generation_ lets a newer load or the destructor
 * make an older one drop its result.
 */
#include "app/library/pages/orvo_codex_screen.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>
#include <cmath>

#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"
#include "app/library/orvo_codex_library.h"
#include "app/library/pages/orvo_codex_openers.h"
#include "app/library/pages/orvo_codex_tablet.h"
#include "app/library/style/orvo_codex_style.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/chrome/orvo_navigation_policies.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_painted_text.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/toolkit/orvo_wrap.h"
#include "app/theme/orvo_community_presentation.h"
#include "app/theme/orvo_theme_markers.h"
#include "app/theme/tamberlo_material.h"

namespace {

// Shown for whatever a load throws; the type of the failure goes to the log instead.
const QString kCatalogFailed = QStringLiteral("The catalog could not load. Please retry.");
constexpr QRgb kCodexInk = 0xFFF2F5FF;
constexpr QRgb kCodexSurface = 0xFF10182A;
constexpr QRgb kCodexGold = 0xFFD8B560;
// Pixels left below the viewport under which maybeLoadMore() asks for the next works.
constexpr int kLoadMoreDistance = 400;

// Indexed by collection_, so the order has to match collectionNames(); the same goes for kBlurbs.
const QString kInfoTexts[4] = {
    QStringLiteral("Search the Zovud library by title, author, or subject. Open a work to read its complete available "
                   "manuscript, chapter by chapter."),
    QStringLiteral("Zovud Restored presents preservation-only reader editions, retaining the original writing and "
                   "chapter order."),
    QStringLiteral("Zovud Artifact preserves the historical record, complete available writing, and source-grounded "
                   "object details."),
    QStringLiteral("Zovud Visionary presents rotating digital reconstructions. Reconstructed surfaces can include "
                   "artistically inferred details; they are not scans of every surviving surface."),
};

const QString kBlurbs[4] = {
    QStringLiteral("Explore original works, authors and subjects."),
    QStringLiteral("Reader editions that preserve the original writing."),
    QStringLiteral("Historical records, writing and source-grounded details."),
    QStringLiteral("Digital reconstructions of preserved artifacts."),
};

// A search field with the "Search" button at its end.
class CodexSearchField : public OrvoTextField {
 public:
  // The using-declaration below makes addSuffixAction public in this class, which lets
  // buildSearchField() call it from outside.
  explicit CodexSearchField(const QString& label) : OrvoTextField(label) {}
  using OrvoInputFrame::addSuffixAction;
};

// One entry of the narrow list: a bordered card with the display title, the authors and the
// description, and a chevron.
class EntryTile : public OrvoCodexTappable {
 public:
  // The parameter has been moved from once the body runs, so everything here reads entry_ instead.
  EntryTile(OrvoCodexEntry entry, std::function<void()> onTap) : OrvoCodexTappable(std::move(onTap)), entry_(std::move(entry)) {
    setObjectName(QStringLiteral("codex-entry-") + entry_.id);
    // The authors and description are painted too: a screen reader hears them with the title.
    orvoExposePaintedTexts(this);
    setAccessibleName(entry_.displayTitle());
    chevron_ = new OrvoIcon(QStringLiteral("chevron_right"), 24, this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }
  const OrvoCodexEntry& entry() const { return entry_; }
  bool hasHeightForWidth() const override { return true; }
  // Measures with the same layout() that paints, only without a painter, so the height asked for
  // and the text drawn can't drift apart.
  int heightForWidth(int width) const override { return int(std::ceil(layout(width, nullptr))); }
  QSize sizeHint() const override { return {320, heightForWidth(std::max(320, width()))}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = orvoCommunityInk(this, QColor::fromRgba(kCodexInk));
    // The half-pixel inset centres the one-pixel border on whole pixels; on the bare rectangle
    // half of the line would fall outside the widget.
    orvoPaintShape(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                   OrvoShape{OrvoCornerRadii::all(10), OrvoBorderSide{orvoWithOpacity(ink, 0.25), 1}},
                   orvoCommunitySurface(this, QColor::fromRgba(kCodexSurface)));
    layout(width(), &painter);
  }
  void resizeEvent(QResizeEvent*) override {
    // 18 is the right margin and 24 the icon's size: in a tile 320 wide the chevron starts at 278.
    // layout() reserves the same space, so a change here belongs there too.
    chevron_->setGeometry(width() - 18 - 24, (height() - 24) / 2, 24, 24);
    chevron_->setColor(orvoCommunityInk(this, QColor::fromRgba(kCodexInk)));
  }

 private:
  // Walks down the card once, adding each text's height to y, and returns the total height. With a
  // painter it draws on the way; with null it just measures. Both uses must take the same steps,
  // so anything that moves y may not depend on the painter.
  double layout(int width, QPainter* painter) const {
    const QColor ink = orvoCommunityInk(this, QColor::fromRgba(kCodexInk));
    OrvoTextStyle titleOver;
    titleOver.color = ink;
    titleOver.weight = 600;
    titleOver.letterSpacing = 0.04;
    const OrvoTextStyle title = orvoCodexTextStyle(this, &OrvoTextTheme::titleMedium, titleOver);
    const OrvoTextStyle body = orvoCodexTextStyle(this, &OrvoTextTheme::bodyMedium, {});
    const QFont titleFont = orvoFontFor(this, title);
    const QFont bodyFont = orvoFontFor(this, body);
    // Left margin, right margin, chevron and the gap before it come off the width: 320 leaves 244
    // for text. The floor of 40 keeps the width positive in a very narrow tile.
    const double textWidth = std::max(40, width - 18 - 18 - 24 - 16);
    double y = 10;
    if (painter) painter->setPen(ink);
    y += orvoCodexClampedText(entry_.displayTitle(), titleFont, textWidth, 2, painter, {18, y});
    // The theme's own body colour wins; the ink at 75 percent stands in when the style names none.
    if (painter) painter->setPen(body.color.value_or(orvoWithOpacity(ink, 0.75)));
    if (!entry_.authors.isEmpty()) {
      // The right side is worked out before y changes, so y + 2 is the line's top and the added 2
      // is the same gap counted into the height.
      y += 2 + orvoCodexClampedText(entry_.authors.join(QStringLiteral(" · ")), bodyFont, textWidth, 1, painter, {18, y + 2});
    }
    if (!entry_.description.isEmpty()) y += 2 + orvoCodexClampedText(entry_.description, bodyFont, textWidth, 3, painter, {18, y + 2});
    // A card with a short title and nothing else still gets 72 pixels, enough for the chevron and
    // a comfortable tap.
    return std::max(72.0, y + 10);
  }
  OrvoCodexEntry entry_;
  OrvoIcon* chevron_;
};

// The narrow list: tiles at full width, one under the other, 10 pixels apart.
class EntryColumn : public OrvoCodexLazyEntries {
 public:
  using OrvoCodexLazyEntries::OrvoCodexLazyEntries;
  // Each tile adds its height and a gap, and the gap after the last is taken off: two tiles of 72
  // give 82 + 82 - 10 = 154. With no tiles the sum would be -10, hence the floor at 0.
  int heightForWidth(int width) const override {
    int y = 0;
    for (QWidget* item : items_) y += item->heightForWidth(width) + 10;
    return std::max(0, y - 10);
  }

 protected:
  QWidget* make(const OrvoCodexEntry& entry, std::function<void()> onTap) override {
    return new EntryTile(entry, std::move(onTap));
  }
  // Uses the same heights and gap as heightForWidth(); if the two differed, the last tile would be
  // cut off or leave a blank strip.
  void placeItems() override {
    int y = 0;
    for (QWidget* item : items_) {
      const int h = item->heightForWidth(width());
      item->setGeometry(0, y, width(), h);
      y += h + 10;
    }
  }
};

}  // namespace

// The position in this list is the collection's number throughout the screen: 0 is searched page
// by page through the library, 1 loads the restored catalog, and 2 and 3 share the artifacts
// catalog. Reordering the names would change what each chip loads.
const QStringList& OrvoCodexScreen::collectionNames() {
  static const QStringList names = {QStringLiteral("Zovud"), QStringLiteral("Zovud Restored"),
                                    QStringLiteral("Zovud Artifact"), QStringLiteral("Zovud Visionary")};
  return names;
}

// The order matters: pageColumn_ and themed_ must exist before buildBody(), which adds to the one
// and notifies the other. load() comes last, so its first refresh() finds finished widgets.
OrvoCodexScreen::OrvoCodexScreen(OrvoAuthController* auth, std::function<QString()> currentUid, QWidget* parent)
    : QWidget(parent), auth_(auth), currentUid_(std::move(currentUid)) {
  setObjectName(QStringLiteral("codex-screen"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* page = new QWidget;
  pageColumn_ = new QVBoxLayout(page);
  pageColumn_->setContentsMargins(0, 0, 0, 0);
  pageColumn_->setSpacing(0);

  OrvoButton* back = orvoCodexIconButton("codex-back", "arrow_back", QStringLiteral("Back"));
  orvoConnectPress(back, [this] {
    if (OrvoNavigator* navigator = OrvoNavigator::maybeOf(this)) navigator->maybePop();
  });
  OrvoButton* bookshelf = orvoCodexIconButton("codex-bookshelf", "bookmark_border", QStringLiteral("Bookshelf"));
  orvoConnectPress(bookshelf, [this] {
    // Creates the library if nothing has used it yet, so that library_ isn't null when it is
    // handed on.
    library();
    orvoOpenCodexBookshelf(this, library_, currentUid_, auth_);
  });
  OrvoButton* information = orvoCodexIconButton("codex-information", "info_outline", QStringLiteral("Information"));
  orvoConnectPress(information, [this] { info(); });
  // The app bar buttons whose style applyFinish() switches with the look. They outlive body
  // rebuilds, unlike the pager's, which are kept in pagerFinished_.
  finished_ << back << information;
  auto* title = new OrvoText(QStringLiteral("Zovud"));
  title->setObjectName(QStringLiteral("codex-title"));
  OrvoAppBarConfig bar;
  bar.leading = back;
  bar.title = title;
  bar.leadingWidth = 48;
  bar.actions = {bookshelf, information};
  auto* appBar = new OrvoAppBar(bar);
  appBar->setObjectName(QStringLiteral("codex-app-bar"));
  pageColumn_->addWidget(appBar);

  themed_ = new OrvoThemeScope(orvoCodexSurfaceTheme(false));
  themed_->setObjectName(QStringLiteral("codex-theme"));
  themed_->setAnimationDuration(0);
  themed_->setChild(page);
  outer->addWidget(themed_);

  // Starts narrow; followLook() below compares this with wantsWide() and rebuilds the body when
  // the wide form fits.
  wide_ = false;
  buildBody();
  orvoWatchTamberloLook(this, [this] { followLook(); });
  followLook();
  load();
}

// The QPointer held by a suspended load() is cleared later, in the base class destructors. Raising
// the generation first makes its check fail from the start of destruction.
OrvoCodexScreen::~OrvoCodexScreen() { ++generation_; }

// Creates the library on first use and keeps it, so the catalog, the bookshelf and the reader
// share one instance.
OrvoCodexLibrary& OrvoCodexScreen::library() {
  if (!library_) library_ = std::make_shared<OrvoCodexLibrary>();
  return *library_;
}

// Wide needs both the presentation around this widget and enough room. It measures the window, not
// this widget, so a narrow slot in a wide window still counts as wide.
bool OrvoCodexScreen::wantsWide() const {
  return OrvoTamberloPresentation::maybeOf(this) && window()->width() >= OrvoTamberloModuleFrame::kWideWidth;
}

// Brings the screen in line with the current look. branded_ is set first because applyFinish()
// reads it. Without a community palette the screen uses its own surface theme, in a second variant
// for collections 2 and 3.
void OrvoCodexScreen::followLook() {
  branded_ = orvoCommunityPalette(this) != nullptr;
  themed_->setTheme(branded_ ? OrvoThemeScope::of(this) : orvoCodexSurfaceTheme(collection_ == 2 || collection_ == 3));
  applyFinish();
  styleHeading();
  orvoNotifyThemeBelow(themed_);
  // A change of form rebuilds the body, and buildBody() ends in refresh(), so a separate refresh
  // is needed just when the form stays.
  if (wide_ != wantsWide()) {
    followLayout();
  } else {
    refresh();
  }
}

// The buttons are held as QPointers because those of a replaced body get deleted, hence the null
// check. An empty style removes the override, leaving a branded button to its theme.
void OrvoCodexScreen::applyFinish() {
  QList<QPointer<OrvoButton>> finished = finished_ + pagerFinished_;
  finished << searchButton_;
  for (const QPointer<OrvoButton>& button : finished) {
    if (button) button->setStyleOverride(branded_ ? OrvoButtonStyle{} : orvoItalianActionFinish());
  }
}

// Does nothing in the narrow form, where heading_ is null. In the wide form the badge and subtitle
// have to exist as well, which is why buildBody() calls it after making all of them.
void OrvoCodexScreen::styleHeading() {
  if (!heading_) return;
  const OrvoTamberloPalette& palette = orvoTamberloLookAt(this).palette();
  badgeIcon_->setColor(palette.action);
  badge_->setDecoration(OrvoBoxDecoration{palette.softAccent, std::nullopt, OrvoCornerRadii::all(14)});
  orvoCodexStyleWideHeading(heading_, subtitle_);
}

void OrvoCodexScreen::followLayout() {
  const bool wide = wantsWide();
  if (wide != wide_) {
    // Set before the rebuild because buildBody() calls followLayout() again; the inner call then
    // finds the forms equal and goes on to the margins instead of building without end.
    wide_ = wide;
    buildBody();
  }
  if (wide_ && scroll_ && scroll_->widget()) {
    // The side margins depend on the window's width, so they are set anew on each resize; the
    // narrow form has fixed ones from buildBody().
    const int inset = int(orvoCodexTabletInset(window()->width()));
    scroll_->widget()->setContentsMargins(inset, 24, inset, 28);
  }
}

QWidget* OrvoCodexScreen::buildChips() {
  auto* row = new OrvoWrap(8);
  row->setObjectName(QStringLiteral("codex-collections"));
  // The old chips belong to the body being replaced; refresh() goes through this list by index, so
  // it may hold the new ones alone.
  chips_.clear();
  for (int i = 0; i < collectionNames().size(); ++i) {
    auto* chip = new OrvoChip(OrvoChipKind::choice, collectionNames()[i]);
    chip->setObjectName(QStringLiteral("codex-collection-%1").arg(i));
    connect(chip, &OrvoChip::clicked, this, OrvoOsSoundControls::press(chip, [this, i] { selectCollection(i); }));
    chips_ << chip;
    row->add(chip);
  }
  return row;
}

QWidget* OrvoCodexScreen::buildSearchField() {
  auto* field = new CodexSearchField(QString());
  field->setObjectName(QStringLiteral("codex-search-field"));
  field->setVariant(OrvoFieldVariant::outlined);
  if (wide_) field->setPrefixIcon(QStringLiteral("search"));
  // Restores what was typed before a rebuild. Done before textChanged is connected, so filling the
  // field doesn't write back to query_.
  field->setText(query_);
  connect(field, &OrvoTextField::textChanged, this, [this](const QString& text) { query_ = text; });
  connect(field, &OrvoTextField::submitted, this, [this] { submit(); });
  OrvoButton* search = field->addSuffixAction(wide_ ? QStringLiteral("arrow_forward") : QStringLiteral("search"),
                                              QStringLiteral("Search"));
  search->setObjectName(QStringLiteral("codex-search"));
  OrvoTooltip::install(search, QStringLiteral("Search"));
  orvoConnectPress(search, [this] { submit(); });
  // Null in the wide form, which keeps applyFinish() from restyling that form's button.
  searchButton_ = wide_ ? nullptr : search;
  field_ = field;
  return field;
}

// Replaces everything below the app bar with the form wide_ asks for. Loaded works, query and page
// are members and carry over; the scroll position and the built cards don't.
void OrvoCodexScreen::buildBody() {
  if (body_) {
    body_->hide();
    body_->setParent(nullptr);
    // Deleted later rather than at once, because the call can come from a chip's click inside this
    // very body, and that chip must live until its handler returns.
    body_->deleteLater();
  }
  pager_ = nullptr;
  pagerFinished_.clear();
  // A value entriesRevision_ won't reach by counting, so the next refresh() with works to list
  // fills the new, empty view.
  shownRevision_ = ~quint64(0);

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setSpacing(wide_ ? 20 : 12);
  if (wide_) {
    // The heading: badge, serif title and blurb, the collection switch and the field.
    auto* inner = new QWidget;
    auto* headingColumn = new QVBoxLayout(inner);
    headingColumn->setContentsMargins(24, 24, 24, 24);
    headingColumn->setSpacing(16);
    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    badgeIcon_ = new OrvoIcon(QStringLiteral("auto_stories"), 28);
    badge_ = new OrvoDecoratedBox(OrvoBoxDecoration{});
    badge_->setChild(badgeIcon_);
    badge_->setFixedSize(56, 56);
    top->addWidget(badge_, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    heading_ = new OrvoText(QStringLiteral("The preserved library"));
    heading_->setObjectName(QStringLiteral("codex-tablet-title"));
    heading_->setWordWrap(true);
    titles->addWidget(heading_);
    subtitle_ = new OrvoText;
    subtitle_->setObjectName(QStringLiteral("codex-tablet-subtitle"));
    subtitle_->setWordWrap(true);
    // Runs after badge, icon, heading and subtitle are made, since it touches all four.
    styleHeading();
    titles->addWidget(subtitle_);
    top->addLayout(titles, 1);
    headingColumn->addLayout(top);
    headingColumn->addWidget(buildChips());
    headingColumn->addWidget(buildSearchField());
    auto* surface = new OrvoTamberloSurface(inner);
    surface->setObjectName(QStringLiteral("codex-tablet-heading"));
    surface->setBorderRadius(OrvoCornerRadii::all(24));
    surface->setFrost(true);
    column->addWidget(surface);
  } else {
    subtitle_ = nullptr;
    heading_ = nullptr;
    badgeIcon_ = nullptr;
    badge_ = nullptr;
    column->setContentsMargins(16, 12, 16, 24);
    column->addWidget(buildChips());
    column->addWidget(buildSearchField());
  }

  // The status: loading, the failure with Retry, or no matches; only one shows at a time.
  status_ = new QWidget;
  status_->setObjectName(QStringLiteral("codex-status"));
  auto* statusColumn = new QVBoxLayout(status_);
  statusColumn->setContentsMargins(0, 48, 0, 48);
  statusColumn->setSpacing(16);
  // The narrow list's loader takes the palette's accent; the wide one and the list's end stay gold.
  const QColor gold = QColor::fromRgba(kCodexGold);
  statusColumn->addWidget(orvoCodexLoader(wide_ ? gold : orvoCommunityAccent(this, gold), "codex-loading"), 0,
                          Qt::AlignCenter);
  auto* failure = new OrvoText;
  failure->setObjectName(QStringLiteral("codex-error"));
  failure->setAlignment(Qt::AlignCenter);
  failure->setWordWrap(true);
  statusColumn->addWidget(failure);
  auto* retry = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Retry"));
  retry->setObjectName(QStringLiteral("codex-retry"));
  orvoConnectPress(retry, [this] { load(); });
  statusColumn->addWidget(retry, 0, Qt::AlignCenter);
  auto* empty = new OrvoText(QStringLiteral("No matching works."));
  empty->setObjectName(QStringLiteral("codex-empty"));
  empty->setAlignment(Qt::AlignCenter);
  statusColumn->addWidget(empty);
  column->addWidget(status_);

  const auto open = [this](const OrvoCodexEntry& entry) { openEntry(entry); };
  if (wide_) {
    entriesView_ = new OrvoCodexTabletBookGrid(open, {}, collectionNames()[collection_], collection_ == 3);
  } else {
    entriesView_ = new EntryColumn(open);
    entriesView_->setObjectName(QStringLiteral("codex-entry-list"));
  }
  column->addWidget(entriesView_);

  // The end of a growing list: the loader while more comes, or Retry after a failed load-more.
  footer_ = new QWidget;
  footer_->setObjectName(QStringLiteral("codex-footer"));
  auto* footerRow = new QHBoxLayout(footer_);
  footerRow->setContentsMargins(0, 8, 0, 8);
  footerRow->addStretch(1);
  footerRow->addWidget(orvoCodexLoader(QColor::fromRgba(kCodexGold), "codex-loading-more"));
  auto* retryMore = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Retry loading more works"));
  retryMore->setObjectName(QStringLiteral("codex-retry-more"));
  orvoConnectPress(retryMore, [this] { load(true); });
  footerRow->addWidget(retryMore);
  footerRow->addStretch(1);
  column->addWidget(footer_);
  column->addStretch(1);

  scroll_ = new OrvoScrollView(content);
  scroll_->setObjectName(QStringLiteral("codex-catalog-scroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll_->viewport()->setAutoFillBackground(false);
  QScrollBar* bar = scroll_->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this, [this] {
    auto* lazy = static_cast<OrvoCodexLazyEntries*>(entriesView_);
    QScrollBar* scrolled = scroll_->verticalScrollBar();
    // Within two viewport heights of the end, cards for works already loaded are built first. When
    // buildMore() reports that it added some, the scroll stops here and no request is considered.
    if (scrolled->maximum() - scrolled->value() < 2 * scroll_->viewport()->height() && lazy->buildMore()) return;
    maybeLoadMore();
  });

  if (wide_) {
    // The wide body has no pager; pager_ stays null and refreshPager() returns early.
    body_ = new OrvoTamberloBackdrop(scroll_);
  } else {
    auto* holder = new QWidget;
    auto* holderColumn = new QVBoxLayout(holder);
    holderColumn->setContentsMargins(0, 0, 0, 0);
    holderColumn->setSpacing(0);
    holderColumn->addWidget(scroll_, 1);
    buildPager();
    holderColumn->addWidget(pager_);
    body_ = holder;
  }
  body_->setObjectName(QStringLiteral("codex-body"));
  pageColumn_->addWidget(body_, 1);
  applyFinish();
  orvoNotifyThemeBelow(themed_);
  followLayout();
  refresh();
}

// Zero in the narrow form, where the cast to the grid fails.
int OrvoCodexScreen::gridColumns() const {
  auto* grid = dynamic_cast<OrvoCodexTabletBookGrid*>(entriesView_);
  return grid ? grid->columns(grid->width()) : 0;
}

// Derives what is visible from the members alone, so it can be called after any change and as
// often as needed. The guard covers calls made before the first body exists.
void OrvoCodexScreen::refresh() {
  if (!status_) return;
  for (int i = 0; i < chips_.size(); ++i) chips_[i]->setSelected(i == collection_);
  field_->setLabel(collection_ <= 1 ? QStringLiteral("Title, author, or subject") : QStringLiteral("Artifact"));
  if (subtitle_) subtitle_->setText(kBlurbs[collection_]);

  // The loader appears while there is nothing to show; a reload over existing works leaves them in
  // place. A failed first load hides the list behind the message, but a failed append doesn't:
  // with 40 works listed, error_ is set and appendFailed_ true, so the list stays and the footer
  // may offer Retry.
  const bool showLoader = loading_ && entries_.isEmpty();
  const bool showError = !showLoader && error_ && !appendFailed_;
  const bool showEmpty = !showLoader && !showError && entries_.isEmpty();
  status_->findChild<OrvoZurevLoader*>(QStringLiteral("codex-loading"))->setVisible(showLoader);
  auto* failure = status_->findChild<OrvoText*>(QStringLiteral("codex-error"));
  failure->setText(error_.value_or(QString()));
  failure->setVisible(showError);
  status_->findChild<OrvoButton*>(QStringLiteral("codex-retry"))->setVisible(showError);
  status_->findChild<OrvoText*>(QStringLiteral("codex-empty"))->setVisible(showEmpty);
  status_->setVisible(showLoader || showError || showEmpty);

  const bool listed = !showLoader && !showError && !showEmpty;
  // Refreshes also come from look and loading changes; comparing revisions hands the works to the
  // view again just when they have changed or the view is new.
  if (listed && shownRevision_ != entriesRevision_) showEntries();
  entriesView_->setVisible(listed);

  // Inside the presentation the list grows by scrolling and uses the footer; elsewhere
  // refreshPager() shows page buttons instead.
  const bool growing = OrvoTamberloPresentation::maybeOf(this) != nullptr;
  const bool footer = growing && collection_ == 0 && !entries_.isEmpty() && (loading_ || appendFailed_);
  footer_->findChild<OrvoZurevLoader*>(QStringLiteral("codex-loading-more"))->setVisible(footer && !appendFailed_);
  footer_->findChild<OrvoButton*>(QStringLiteral("codex-retry-more"))->setVisible(footer && appendFailed_);
  footer_->setVisible(footer);
  refreshPager();
}

void OrvoCodexScreen::showEntries() {
  shownRevision_ = entriesRevision_;
  // The cast is unchecked: whatever buildBody() puts in entriesView_ must derive from
  // OrvoCodexLazyEntries.
  static_cast<OrvoCodexLazyEntries*>(entriesView_)->setEntries(entries_);
}

void OrvoCodexScreen::refreshPager() {
  if (!pager_) return;
  const bool shown = collection_ == 0 && !OrvoTamberloPresentation::maybeOf(this);
  pager_->setVisible(shown);
  if (!shown) return;
  // Pages are shown in blocks of five, counted from zero: page index 7 gives 5, so the buttons
  // read 6 to 10.
  const int first = pageIndex_ - pageIndex_ % 5;
  // Rounds up, so a last page that is partly filled counts. No matches give zero pages, which
  // hides all five number buttons.
  const qint64 pages = (total_ + kPageSize - 1) / kPageSize;
  auto* previous = pager_->findChild<OrvoButton*>(QStringLiteral("codex-previous-pages"));
  previous->setEnabled(!loading_ && pageIndex_ > 4);
  for (int slot = 0; slot < 5; ++slot) {
    const int n = first + slot;
    OrvoButton* number = pageButtons_[slot];
    number->setVisible(n < pages);
    number->setText(QString::number(n + 1));
    // The name follows the page and not the slot, so it changes with the block; code here reaches
    // the buttons through pageButtons_.
    number->setObjectName(QStringLiteral("catalog-page-%1").arg(n + 1));
    OrvoButtonStyle style;
    OrvoTextStyle figures;
    figures.weight = n == pageIndex_ ? 700 : 400;
    style.textStyle = figures;
    if (n == pageIndex_) style.foregroundColor = orvoAllStates(orvoCommunityInk(this, QColor::fromRgba(kCodexInk)));
    number->setStyleOverride(style);
    // The current page is bold and can't be pressed, and nothing can be while a load runs.
    number->setEnabled(!loading_ && n != pageIndex_);
  }
  auto* next = pager_->findChild<OrvoButton*>(QStringLiteral("codex-next-pages"));
  // Counts matches rather than pages: in the first block a total of 100 leaves the chevron off and
  // 101 turns it on.
  next->setEnabled(!loading_ && qint64(first) * kPageSize + 100 < total_);
}

// The pager row: the chevrons for the blocks of five and five number buttons, relabelled as the
// page changes.
void OrvoCodexScreen::buildPager() {
  pager_ = new QWidget;
  pager_->setObjectName(QStringLiteral("codex-pager"));
  auto* layout = new QHBoxLayout(pager_);
  layout->setContentsMargins(8, 4, 8, 8);
  layout->setSpacing(4);
  layout->addStretch(1);
  // Evaluated at each press, so the connections stay right as pages change. At page index 7 the
  // block starts at 5: the left chevron loads 0, the third number 7 and the right chevron 10.
  const auto block = [this] { return pageIndex_ - pageIndex_ % 5; };
  OrvoButton* previous = orvoCodexIconButton("codex-previous-pages", "chevron_left", QStringLiteral("Previous five pages"));
  orvoConnectPress(previous, [this, block] { load(false, block() - 5); });
  layout->addWidget(previous);
  pageButtons_.clear();
  for (int slot = 0; slot < 5; ++slot) {
    auto* number = new OrvoButton(OrvoButtonKind::text, QString());
    orvoConnectPress(number, [this, block, slot] { load(false, block() + slot); });
    layout->addWidget(number);
    pageButtons_ << number;
  }
  OrvoButton* next = orvoCodexIconButton("codex-next-pages", "chevron_right", QStringLiteral("Next five pages"));
  orvoConnectPress(next, [this, block] { load(false, block() + 5); });
  layout->addWidget(next);
  layout->addStretch(1);
  pagerFinished_ = {previous, next};
}

// Requests the next works when the end of a growing list is near. Cards still waiting to be built
// come first, since the scroll range doesn't include them yet. After a failed append it stays
// quiet, so scrolling can't repeat the request; the footer's Retry does that.
void OrvoCodexScreen::maybeLoadMore() {
  if (!OrvoTamberloPresentation::maybeOf(this) || !scroll_) return;
  if (!static_cast<OrvoCodexLazyEntries*>(entriesView_)->allBuilt()) return;
  QScrollBar* bar = scroll_->verticalScrollBar();
  if (std::max(0, bar->maximum() - bar->value()) >= kLoadMoreDistance) return;
  if (collection_ == 0 && !loading_ && !appendFailed_ && hasMore_) load(true);
}

void OrvoCodexScreen::selectCollection(int collection) {
  if (collection < 0 || collection >= collectionNames().size() || collection == collection_) return;
  collection_ = collection;
  // Emptied before the new load, so works of the old collection are neither listed nor opened
  // under the new one, and refresh() shows the loader.
  entries_.clear();
  catalog_.clear();
  searchTexts_.clear();
  ++entriesRevision_;
  query_.clear();
  if (field_) field_->setText(QString());
  if (wide_) {
    buildBody();  // the grid's label and card footers follow the collection
  }
  // Collections 2 and 3 have their own surface theme, so the look is applied again before loading.
  followLook();
  load();
}

// Collection 0 asks the library again; the others have their whole catalog in memory and are just
// filtered.
void OrvoCodexScreen::submit() {
  if (field_) field_->lineEdit()->clearFocus();
  if (collection_ == 0) {
    load();
  } else {
    filter();
  }
}

// Starts from the whole catalog's search texts and not from the current entries_, so shortening
// the query brings works back.
void OrvoCodexScreen::filter() {
  entries_ = orvoCodexFilter(searchTexts_, query_, collection_ == 3);
  ++entriesRevision_;
  refresh();
}

// Serves three cases: a fresh load, a given page, and an append to the growing list. The part
// before the first co_await runs inside the call, so the loading state shows at once. After each
// co_await the screen may be gone or busy with a newer load, so no member may be touched until
// current() has said yes.
QCoro::Task<void> OrvoCodexScreen::load(bool append, std::optional<int> pageIndex) {
  QPointer<OrvoCodexScreen> self(this);
  const int generation = ++generation_;
  const int collection = collection_;
  QString query = lastQuery_;
  // Paging and appending keep the query of the listed results, even if other text has been typed
  // since. A fresh load takes the field's trimmed text, or the default word when it is blank.
  if (!pageIndex && !append) {
    query = orvoTrim(query_);
    if (query.isEmpty()) query = QStringLiteral("Jesus");
  }
  loading_ = true;
  error_.reset();
  appendFailed_ = false;
  refresh();
  const auto current = [self, generation] { return self && self->generation_ == generation; };
  try {
    if (collection != 0) {
      auto fetching = collection == 1 ? library().restored() : library().artifacts();
      QList<OrvoCodexEntry> catalog = co_await std::move(fetching);
      if (!current()) co_return;
      catalog_ = catalog;
      searchTexts_.clear();
      // Prepared once per catalog, so later filtering doesn't have to build them again.
      for (const OrvoCodexEntry& entry : catalog_) searchTexts_.append(OrvoCodexCatalogSearchText(entry));
      filter();
    } else {
      const int page = pageIndex.value_or(0);
      // An append continues where the last result said to; a page is computed, so page index 3
      // starts at three times kPageSize.
      const qint64 offset = append ? nextOffset_ : qint64(page) * kPageSize;
      auto searching = library().search(query, offset);
      const OrvoCodexSearchPage result = co_await std::move(searching);
      if (!current()) co_return;
      if (append) {
        entries_ += result.entries;
      } else {
        entries_ = result.entries;
      }
      ++entriesRevision_;
      hasMore_ = result.hasMore;
      nextOffset_ = result.nextOffset;
      total_ = result.totalMatches;
      pageIndex_ = page;
      // Stored after success only, so a failed search doesn't change the query that paging
      // continues with.
      lastQuery_ = query;
    }
  } catch (...) {
    // Logged before the check because it uses no member; a failure is recorded even when its load
    // is out of date.
    orvoLog("Codex", QStringLiteral("A catalog load failed (%1).").arg(orvoFailureTypeName(std::current_exception())));
    if (!current()) co_return;
    error_ = kCatalogFailed;
    // Decides where Retry appears: in the footer below the kept list, or in place of the list.
    appendFailed_ = append;
  }
  if (!current()) co_return;
  loading_ = false;
  refresh();
  // The added works may still leave the end close by, and no scroll event need follow, so the
  // distance is checked again.
  if (append && !appendFailed_) maybeLoadMore();
}

void OrvoCodexScreen::openEntry(const OrvoCodexEntry& entry) {
  if (collection_ == 3) {
    // The reconstruction is preferred and the plain model is the fallback.
    const std::optional<QUrl> model = entry.visionaryModel ? entry.visionaryModel : entry.model;
    orvoOpenCodexModel(this, model ? model->toString() : QString(), entry.displayTitle());
    return;
  }
  library();
  orvoOpenCodexReader(this, library_, entry, currentUid_, auth_);
}

void OrvoCodexScreen::info() {
  auto* text = new OrvoText(kInfoTexts[collection_]);
  text->setWordWrap(true);
  text->setObjectName(QStringLiteral("codex-information-text"));
  auto* scroll = new OrvoScrollView(text);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* dialog = new OrvoDialogBox(collectionNames()[collection_], scroll, {OrvoDialogAction{QStringLiteral("Close")}});
  dialog->setObjectName(QStringLiteral("codex-information-dialog"));
  OrvoModalOptions options;
  options.name = QStringLiteral("codex-information");
  orvoShowDialog(this, dialog, options);
}

void OrvoCodexScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  followLayout();
}

void OrvoCodexScreen::mousePressEvent(QMouseEvent* event) {
  // A press outside the field (on the page's background) takes the keyboard focus away.
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  QWidget::mousePressEvent(event);
}

// The constructor can run before the screen sits in its final window, where wantsWide() may answer
// differently, so the form is checked again on showing.
void OrvoCodexScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  followLayout();
}
