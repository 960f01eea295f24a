/*
 * Lets the user choose Bible verses, say them aloud and collect Rings as the count of repetitions
 * reaches a new level. load() reads the Bible and the stored state, then showLoaded() fills the
 * three tabs. A tapped card leads to select(), the confirm button to confirmSpoken(), which hands
 * unclaimed levels to claimPending(). Those three save a changed copy first and put it into state_
 * once the save has worked; busy_ keeps a choice and a confirmation from overlapping. The refresh
 * methods rebuild the tabs from state_, and followLayout() picks the theme and the arrangement.
 */
#include "app/devotion/pages/remember_that_verse_screen.h"

#include <QtGui/QKeyEvent>
#include <cmath>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGridLayout>
#include <qcoro/qcorofuture.h>

#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/bible/orvo_bible_repository.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_clamped_text.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_input_router.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/orvo_community_presentation.h"
#include "app/theme/tamberlo_material.h"

namespace {

const QString kVerseUnsaved = QStringLiteral("That verse could not be saved. Please try again.");
const QString kRepetitionUnsaved = QStringLiteral("That repetition could not be saved. Tap again to retry.");
const QString kNoMatch = QStringLiteral("No verses matched that search.");

constexpr QRgb kNavy = 0xFF0C1733;
constexpr QRgb kNavyCard = 0xFF16264D;
constexpr QRgb kNavyField = 0xFF1E3160;
constexpr QRgb kCream = 0xFFF6ECD6;
constexpr QRgb kCreamMuted = 0xFFC9BFA8;
constexpr QRgb kGold = 0xFFD8B560;
constexpr QRgb kLightBlue = 0xFF9CCBFF;
// The least sideways travel that followSwipe() takes for a change of tab. It lies well above
// kTapSlop, so one gesture over a card does not both run the card and turn the tab.
constexpr double kSwipeDistance = 72;
// Measured as x plus y travel: 7 across and 5 down make 12 and still count as a tap, 8 and 5 make
// 13 and do not.
constexpr double kTapSlop = 12;

// The page's own look where no branded palette applies: dark navy surfaces and cards, cream text,
// gold and light-blue accents, filled fields.
OrvoTheme rememberVerseTheme() {
  // Built on the first call and shared from then on. followLayout() compares theme pointers, so
  // handing out the same object keeps it from seeing a new theme at every resize.
  static const OrvoTheme theme = [] {
    OrvoThemeData t = OrvoThemeData::defaults(OrvoBrightness::dark);
    OrvoColorScheme& s = t.colorScheme;
    const QColor navy = QColor::fromRgba(kNavy), card = QColor::fromRgba(kNavyCard),
                 cream = QColor::fromRgba(kCream), gold = QColor::fromRgba(kGold), blue = QColor::fromRgba(kLightBlue);
    s.surface = navy;
    s.onSurface = cream;
    s.surfaceVariant = card;
    s.onSurfaceVariant = QColor::fromRgba(kCreamMuted);
    s.surfaceContainerHighest = QColor::fromRgba(kNavyField);
    s.primary = gold;
    s.onPrimary = navy;
    s.primaryContainer = orvoWithOpacity(gold, 0.24);
    s.onPrimaryContainer = cream;
    s.secondary = blue;
    s.onSecondary = navy;
    s.secondaryContainer = orvoWithOpacity(blue, 0.22);
    s.onSecondaryContainer = cream;
    s.outline = orvoWithOpacity(cream, 0.32);
    s.outlineVariant = orvoWithOpacity(cream, 0.16);
    t.textTheme = t.textTheme.apply(QString(), cream, cream);
    t.textTheme.forEach([](OrvoTextStyle& st) { st.family.reset(); });
    t.scaffoldBackgroundColor = navy;
    t.canvasColor = navy;
    t.cardColor = card;
    // Takes the value set on s further up, so the scheme has to be filled in before this; s is a
    // reference into t, not a copy.
    t.dividerColor = s.outlineVariant;
    t.card.color = card;
    t.appBar.backgroundColor = navy;
    t.appBar.foregroundColor = cream;
    t.tabBar.labelColor = gold;
    t.tabBar.unselectedLabelColor = QColor::fromRgba(kCreamMuted);
    t.tabBar.indicator = OrvoBoxDecoration{gold, std::nullopt, OrvoCornerRadii::all(2)};
    t.tabBar.dividerColor = s.outlineVariant;
    t.chip.selectedColor = orvoWithOpacity(gold, 0.30);
    t.inputDecoration.filled = true;
    t.inputDecoration.fillColor = QColor::fromRgba(kNavyField);
    t.bottomSheet.backgroundColor = navy;
    t.bottomSheet.modalBackgroundColor = navy;
    t.popupMenu.color = card;
    return std::make_shared<const OrvoThemeData>(t);
  }();
  return theme;
}

// Widgets built apart and then placed below the page take its theme only when told: a text
// restyles when it is reparented, not when its own parent is.
void restyleTree(QWidget* root) {
  // sendEvent() delivers at once, so a single event on the stack can serve the whole tree. The
  // search for children is recursive but leaves out the root, which is why the root gets its own
  // call.
  QEvent notice(orvoThemeChangeEventType());
  QCoreApplication::sendEvent(root, &notice);
  for (QWidget* below : root->findChildren<QWidget*>()) QCoreApplication::sendEvent(below, &notice);
}

// A card that runs its action on a tap (a press and release that barely moved) or Enter/Space.
class TapCard : public OrvoCard {
 public:
  explicit TapCard(std::function<void()> onTap, QWidget* parent = nullptr) : OrvoCard(parent), onTap_(std::move(onTap)) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) pressedAt_ = event->position();
    event->accept();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A release counts if a left press started here and the pointer ended within kTapSlop of it.
    // The answer is worked out before pressedAt_ is cleared, so a release without a new press
    // finds no start and does nothing.
    const bool tapped = pressedAt_ && event->button() == Qt::LeftButton &&
                        (event->position() - *pressedAt_).manhattanLength() <= kTapSlop;
    pressedAt_.reset();
    event->accept();
    if (tapped) run();
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
      run();
      return;
    }
    OrvoCard::keyPressEvent(event);
  }

 private:
  void run() {
    // The action may rebuild the list this card is in: run it after the event.
    std::function<void()> action = onTap_;
    // The copy in action keeps the callback alive should it lead to the card's deletion while it
    // runs. With the card as the context, Qt drops the queued call if the card is deleted before
    // its turn.
    QMetaObject::invokeMethod(this, [action] { action(); }, Qt::QueuedConnection);
  }
  std::function<void()> onTap_;
  std::optional<QPointF> pressedAt_;
};

// One verse: the reference in bold over its text (clamped), a chevron at the end.
QWidget* verseRow(const RememberedVerse& verse, int lines, bool chevron, std::function<void()> onTap) {
  auto* card = new TapCard(std::move(onTap));
  card->setObjectName(QStringLiteral("verse-card-") + verse.id());
  card->setAccessibleName(verse.reference());
  card->setPadding(OrvoInsets::symmetric(14, 12));
  auto* row = new QHBoxLayout(card);
  row->setSpacing(12);
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  auto* reference = new OrvoText(verse.reference());
  reference->setObjectName(QStringLiteral("verse-reference"));
  reference->setRole(&OrvoTextTheme::titleSmall);
  OrvoTextStyle bold;
  bold.weight = 700;
  reference->setStyleOverride(bold);
  // Presses on the labels and the icon fall through to the card, so the whole row acts as one
  // target.
  reference->setAttribute(Qt::WA_TransparentForMouseEvents);
  column->addWidget(reference);
  auto* text = new OrvoClampedText(verse.text, lines);
  text->setObjectName(QStringLiteral("verse-text"));
  text->setColorRole(&OrvoColorScheme::onSurfaceVariant);
  text->setAttribute(Qt::WA_TransparentForMouseEvents);
  column->addWidget(text);
  row->addLayout(column, 1);
  if (chevron) {
    auto* icon = new OrvoIcon(QStringLiteral("chevron_right"), 22);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon, 0, Qt::AlignVCenter);
  }
  return card;
}

// A level's badge: its label over its Rings; highlighted once the verse reaches it.
class LevelBadge : public QWidget {
 public:
  // reached is fixed when the badge is made; a new count shows because refreshActive() builds new
  // badges.
  LevelBadge(VerseMemoryLevel level, bool reached) : reached_(reached) {
    setObjectName(QStringLiteral("verse-level-") + verseMemoryLevelName(level));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    text_ = new OrvoText(verseMemoryLevelLabel(level) + u'\n' + rememberThatVerseNumber(verseMemoryLevelRings(level)) +
                         QStringLiteral(" Rings"));
    text_->setRole(&OrvoTextTheme::labelLarge);
    text_->setAlignment(Qt::AlignCenter);
    column->addWidget(text_);
  }
  bool isReached() const { return reached_; }
  QString text() const { return text_->text(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const OrvoTheme theme = OrvoThemeScope::of(this);
    const QColor accent = orvoCommunityAccent(this, theme->colorScheme.primary);
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    const QColor fill = reached_ ? orvoWithOpacity(accent, 0.18) : theme->colorScheme.surfaceVariant;
    const OrvoBorderSide side{reached_ ? accent : theme->colorScheme.outlineVariant, reached_ ? 2.0 : 1.0};
    orvoPaintShape(painter, box, OrvoShape{OrvoCornerRadii::all(14), side}, fill);
  }

 private:
  bool reached_;
  OrvoText* text_;
};

// A spaced caption in capitals ("ACTIVE VERSE", a Verse Bank group).
OrvoText* caption(const QString& text, OrvoText::Role role, int weight) {
  auto* label = new OrvoText(text);
  label->setRole(role);
  OrvoTextStyle spaced;
  spaced.letterSpacing = 1.2;
  spaced.weight = weight;
  label->setStyleOverride(spaced);
  return label;
}

// The empty view of a tab: a book icon, a title and a line.
QWidget* emptyView(const QString& name, const QString& title, const QString& line) {
  auto* view = new QWidget;
  view->setObjectName(name);
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(24, 48, 24, 24);
  column->setSpacing(10);
  column->addWidget(new OrvoIcon(QStringLiteral("menu_book"), 48), 0, Qt::AlignHCenter);
  auto* heading = new OrvoText(title);
  heading->setObjectName(name + QStringLiteral("-title"));
  heading->setRole(&OrvoTextTheme::titleLarge);
  heading->setAlignment(Qt::AlignHCenter);
  heading->setWordWrap(true);
  column->addWidget(heading);
  auto* text = new OrvoText(line);
  text->setAlignment(Qt::AlignHCenter);
  text->setWordWrap(true);
  column->addWidget(text);
  column->addStretch(1);
  return view;
}

// Makes a scroll area around an empty column and hands the column back through the pointer for the
// caller to fill. The content follows the width of the view, so with no sideways bar long lines
// have to wrap or be clamped.
OrvoScrollView* scrollingColumn(QVBoxLayout** column, const QString& name) {
  auto* content = new QWidget;
  *column = new QVBoxLayout(content);
  (*column)->setContentsMargins(16, 16, 16, 24);
  (*column)->setSpacing(10);
  auto* scroll = new OrvoScrollView(content);
  scroll->setObjectName(name);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  return scroll;
}

// The search field with the picker's button at its end.
class VerseSearchField : public OrvoSearchField {
 public:
  VerseSearchField() : OrvoSearchField(QStringLiteral("Search love, peace, work, greatness…")) {
    setObjectName(QStringLiteral("remember-verse-search"));
    setLabel(QStringLiteral("Search verses"));
    picker_ = addSuffixAction(QStringLiteral("menu_book"), QStringLiteral("Choose a verse by reference"));
    picker_->setObjectName(QStringLiteral("choose-a-verse"));
    OrvoTooltip::install(picker_, QStringLiteral("Choose a verse by reference"));
  }
  OrvoButton* picker() const { return picker_; }

 private:
  OrvoButton* picker_;
};

// Book → Chapter → Verse, in a bottom sheet; a tapped verse closes the sheet with it.
class DirectVersePicker : public QWidget {
 public:
  // Holds the repository by reference, so the repository has to outlive the sheet. The height is
  // fixed by the caller, and the verse list takes what the title and the two dropdowns leave.
  DirectVersePicker(RememberThatVerseRepository& repository, int height) : repository_(repository) {
    setObjectName(QStringLiteral("direct-verse-picker"));
    setFixedHeight(height);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 12);
    column->setSpacing(12);
    auto* title = new OrvoText(QStringLiteral("Choose a Verse"));
    title->setRole(&OrvoTextTheme::titleLarge);
    column->addWidget(title);
    auto* pickers = new QHBoxLayout;
    pickers->setSpacing(12);
    books_ = new OrvoDropdown(QStringLiteral("Book"));
    books_->setObjectName(QStringLiteral("verse-picker-book"));
    books_->setItems(OrvoBibleRepository::books());
    chapters_ = new OrvoDropdown(QStringLiteral("Chapter"));
    chapters_->setObjectName(QStringLiteral("verse-picker-chapter"));
    pickers->addWidget(books_, 3);
    pickers->addWidget(chapters_, 2);
    column->addLayout(pickers);
    auto* list = scrollingColumn(&rows_, QStringLiteral("verse-picker-verses"));
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(6);
    column->addWidget(list, 1);

    // Fills both dropdowns and the verse list before the signals are connected, so opening the
    // sheet does not run the selection handlers.
    setBook(QStringLiteral("Genesis"));
    const auto onBook = OrvoOsSoundControls::selection(this, [this](QVariant index) {
      const QString name = books_->items().value(index.toInt());
      if (!name.isEmpty()) setBook(name);
    });
    connect(books_, &OrvoDropdown::currentIndexChanged, this, [onBook](int index) {
      if (index >= 0) onBook(index);
    });
    const auto onChapter = OrvoOsSoundControls::selection(this, [this](QVariant index) {
      bool ok = false;
      const int chapter = chapters_->items().value(index.toInt()).toInt(&ok);
      if (ok) setChapter(chapter);
    });
    connect(chapters_, &OrvoDropdown::currentIndexChanged, this, [this, onChapter](int index) {
      // settingChapters_ is true while setBook() swaps the list, which keeps that change from
      // being handled as a choice by the user.
      if (index >= 0 && !settingChapters_) onChapter(index);
    });
  }

  const QString& book() const { return book_; }
  int chapter() const { return chapter_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Over the sheet's own frame, which wears the theme around the page.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(OrvoCornerRadii::top(28).path(QRectF(rect())), OrvoThemeScope::of(this)->colorScheme.surface);
  }

 private:
  // Opens a book at its first chapter. For a book whose chapters cannot be read, or that has none,
  // it returns before book_, chapter_ or the rows change.
  void setBook(const QString& name) {
    QList<int> chapters;
    try {
      chapters = repository_.chapters(name);
    } catch (const OrvoError&) {
      return;
    }
    if (chapters.isEmpty()) return;
    book_ = name;
    books_->setCurrentIndex(int(OrvoBibleRepository::books().indexOf(name)));
    QStringList items;
    for (int chapter : chapters) items << QString::number(chapter);
    // New items and a new index can both signal a change of chapter. The flag holds those back,
    // and the one setChapter() call below loads the rows once book_ and the chapter list agree.
    settingChapters_ = true;
    chapters_->setItems(items);
    chapters_->setCurrentIndex(0);
    settingChapters_ = false;
    setChapter(chapters.first());
  }
  // Reads the verses of book_, so setBook() has to store the name first. The old rows are deleted
  // on the spot rather than later, so none remain when the new ones are added.
  void setChapter(int chapter) {
    chapter_ = chapter;
    while (QLayoutItem* item = rows_->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    QPointer<DirectVersePicker> self(this);
    for (const RememberedVerse& verse : repository_.verses(book_, chapter_)) {
      // The sheet's result travels as a QVariant, so the verse is packed as four strings: book,
      // chapter, verse and text, such as John, 3, 16 and the words. pickedVerse() unpacks them in
      // the same order, so the two have to change together.
      const QVariant chosen = QVariant::fromValue(
          QStringList{verse.book, QString::number(verse.chapter), QString::number(verse.verse), verse.text});
      rows_->addWidget(verseRow(verse, 2, false, [self, chosen] {
        if (self) orvoCloseModal(self, chosen);
      }));
    }
    rows_->addStretch(1);
    restyleTree(this);
  }

  RememberThatVerseRepository& repository_;
  OrvoDropdown* books_;
  OrvoDropdown* chapters_;
  QVBoxLayout* rows_ = nullptr;
  QString book_;
  int chapter_ = 0;
  bool settingChapters_ = false;
};

// Turns the sheet's result back into a verse. A result that is not a list of four strings, such as
// an empty QVariant, gives no verse, and chooseVerse() then stops.
std::optional<RememberedVerse> pickedVerse(const QVariant& value) {
  const QStringList parts = value.toStringList();
  if (parts.size() != 4) return std::nullopt;
  return RememberedVerse{parts[0], parts[1].toLongLong(), parts[2].toLongLong(), parts[3]};
}

// The tablet arrangement: the page in a centred branded surface on the backdrop.
OrvoTamberloResponsiveChrome::Builder verseSurface() {
  return [](QWidget* content) -> QWidget* {
    auto* surface = new OrvoTamberloSurface(content);
    surface->setBorderRadius(OrvoCornerRadii::all(24));
    surface->setMaximumWidth(1040);
    surface->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(24, 20, 24, 24);
    row->addStretch(1);
    // The large factor lets the surface take nearly the full row until it reaches its maximum
    // width; from there the two equal stretches share the rest and centre it. In a row 1002 wide
    // the stretches get about 1 pixel apiece, in one 1240 wide about 100.
    row->addWidget(surface, 1000);
    row->addStretch(1);
    return new OrvoTamberloBackdrop(holder);
  };
}

}  // namespace

// Groups the digits in threes from the right. 1234567 has seven digits, so commas go in at 4 and
// then at 1, giving 1,234,567; working leftwards keeps the next position valid. The minus is taken
// off first and put back last: left on, -100 would come out as -,100.
QString rememberThatVerseNumber(qint64 value) {
  const bool negative = value < 0;
  QString digits = QString::number(value);
  if (negative) digits.remove(0, 1);
  for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, u',');
  return negative ? u'-' + digits : digits;
}

RememberThatVerseScreen::RememberThatVerseScreen(std::unique_ptr<RememberThatVerseStore> store,
                                                 RememberThatVerseClaim claim, QString bibleAsset, QWidget* parent)
    : QWidget(parent),
      repository_(std::make_unique<RememberThatVerseRepository>(std::move(bibleAsset))),
      store_(std::move(store)),
      claim_(std::move(claim)) {
  setObjectName(QStringLiteral("remember-that-verse"));
  // build() has to come first: followLayout() uses ownTheme_ and chrome_, and load() starts
  // running at once, up to its first wait, and later touches the loader and the tabs.
  build();
  orvoWatchTamberloLook(this, [this] { followLayout(); });
  load();
}

RememberThatVerseScreen::~RememberThatVerseScreen() = default;

void RememberThatVerseScreen::build() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  ownTheme_ = new OrvoThemeScope(rememberVerseTheme());
  ownTheme_->setAnimationDuration(0);
  outer->addWidget(ownTheme_);
  // followLayout() casts the scope's child back to OrvoColoredBox to recolour it, so a box of this
  // type has to stay the direct child.
  auto* backing = new OrvoColoredBox(QColor::fromRgba(kNavy));
  backing->setObjectName(QStringLiteral("remember-verse-backing"));
  ownTheme_->setChild(backing);
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  backing->setChild(page);

  OrvoAppBarConfig bar;
  bar.title = new OrvoText(QStringLiteral("Zivaruru Razu Virer"));
  column->addWidget(new OrvoAppBar(bar));

  auto* body = new QWidget;
  auto* bodyColumn = new QVBoxLayout(body);
  bodyColumn->setContentsMargins(0, 0, 0, 0);
  bodyColumn->setSpacing(0);

  OrvoZurevLoaderOptions spinner;
  spinner.size = 88;
  spinner.turnPeriodMs = 5000;
  spinner.color = QColor::fromRgba(kGold);
  spinner.label = QStringLiteral("Loading");
  loader_ = new OrvoZurevLoader(spinner);
  loader_->setObjectName(QStringLiteral("remember-verse-loading"));
  // The loader and the failure text sit between two equal stretches, in the middle of the page.
  // tabsView_ is added with a factor of 1000, so once shown it takes nearly the whole height from
  // them.
  bodyColumn->addStretch(1);
  bodyColumn->addWidget(loader_, 0, Qt::AlignCenter);
  failure_ = new OrvoText;
  failure_->setObjectName(QStringLiteral("remember-verse-failure"));
  failure_->setAlignment(Qt::AlignCenter);
  failure_->setWordWrap(true);
  failure_->hide();
  bodyColumn->addWidget(failure_);
  bodyColumn->addStretch(1);

  tabsView_ = new QWidget;
  tabsView_->setObjectName(QStringLiteral("remember-verse-tabs"));
  auto* tabsColumn = new QVBoxLayout(tabsView_);
  tabsColumn->setContentsMargins(0, 0, 0, 0);
  tabsColumn->setSpacing(0);
  // The titles stand in the order of discover, activeVerse and verseBank, because the tab bar's
  // index is used directly as an index into tabPages_.
  tabBar_ = new OrvoTabBar({QStringLiteral("Discover"), QStringLiteral("Active Verse"), QStringLiteral("Verse Bank")});
  tabBar_->setObjectName(QStringLiteral("remember-verse-tab-bar"));
  tabBar_->setCurrentIndex(discover);
  tabsColumn->addWidget(tabBar_);
  auto* pages = new QWidget;
  auto* stack = new QVBoxLayout(pages);
  stack->setContentsMargins(0, 0, 0, 0);
  tabPages_[discover] = buildDiscover();
  tabPages_[activeVerse] = scrollingColumn(&activeColumn_, QStringLiteral("remember-verse-active"));
  tabPages_[verseBank] = scrollingColumn(&bankColumn_, QStringLiteral("remember-verse-bank"));
  // The three pages share one column; setTab() shows one and hides the others, so the visible page
  // gets the full height.
  for (QWidget* tab : tabPages_) stack->addWidget(tab, 1);
  tabsColumn->addWidget(pages, 1);
  connect(tabBar_, &OrvoTabBar::currentChanged, this, [this](int index) { setTab(index); });
  swipe_ = new OrvoPointerListener(pages, [this](const OrvoPointerEvent& event) { followSwipe(event); });
  tabsView_->hide();
  bodyColumn->addWidget(tabsView_, 1000);

  chrome_ = new OrvoTamberloResponsiveChrome(false, body, verseSurface());
  column->addWidget(chrome_, 1);
  setTab(discover);
}

QWidget* RememberThatVerseScreen::buildDiscover() {
  QVBoxLayout* column = nullptr;
  OrvoScrollView* scroll = scrollingColumn(&column, QStringLiteral("remember-verse-discover"));
  auto* field = new VerseSearchField;
  searchField_ = field;
  connect(field, &OrvoTextField::submitted, this, [this] { search(searchField_->text()); });
  orvoConnectPress(field->picker(), [this] { chooseVerse(); });
  column->addWidget(field);

  auto* chipRow = new QWidget;
  auto* chips = new QHBoxLayout(chipRow);
  chips->setContentsMargins(0, 0, 0, 0);
  chips->setSpacing(8);
  // chips_ keeps the order of verseDiscoveryCategories(), because refreshDiscover() finds a chip's
  // category by its position.
  for (VerseDiscoveryCategory category : verseDiscoveryCategories()) {
    auto* chip = new OrvoChip(OrvoChipKind::choice, verseDiscoveryCategoryLabel(category));
    chip->setObjectName(QStringLiteral("verse-category-%1").arg(int(category)));
    connect(chip, &OrvoChip::clicked, this, [this, category] { showCategory(category); });
    chips->addWidget(chip);
    chips_ << chip;
  }
  chips->addStretch(1);
  auto* chipScroll = new OrvoScrollView(chipRow);
  chipScroll->setWidgetResizable(true);
  chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chipScroll->setFrameShape(QFrame::NoFrame);
  chipScroll->viewport()->setAutoFillBackground(false);
  chipRow->setAutoFillBackground(false);
  // Has to follow the loop above, as the size hint counts the chips already in the row. A hint of
  // 40 gives a strip 52 high.
  chipScroll->setFixedHeight(chipRow->sizeHint().height() + 12);
  column->addWidget(chipScroll);

  discoverNotice_ = new OrvoText;
  discoverNotice_->setObjectName(QStringLiteral("remember-verse-notice"));
  discoverNotice_->setWordWrap(true);
  discoverNotice_->hide();
  column->addWidget(discoverNotice_);
  // The cards have a layout of their own inside the column, so clearColumn() can empty it and
  // leave the search field, the chips and the notice in place.
  discoverCards_ = new QVBoxLayout;
  discoverCards_->setSpacing(8);
  column->addLayout(discoverCards_);
  column->addStretch(1);
  return scroll;
}

int RememberThatVerseScreen::currentTab() const { return tabBar_->currentIndex(); }

// Shows one page and brings the tab bar into step. An index off either end is ignored, so a swipe
// left from the last tab or right from the first does nothing.
void RememberThatVerseScreen::setTab(int index) {
  if (index < discover || index > verseBank) return;
  // Setting the bar can signal currentChanged, which calls back in here; the comparison ends that
  // round, as the index then matches.
  if (tabBar_->currentIndex() != index) tabBar_->setCurrentIndex(index);
  for (int i = 0; i < 3; ++i) tabPages_[i]->setVisible(i == index);
}

void RememberThatVerseScreen::followSwipe(const OrvoPointerEvent& event) {
  using Phase = OrvoPointerEvent::Phase;
  if (event.phase == Phase::down) {
    swipeStart_ = event.globalPosition;
  } else if (event.phase == Phase::cancel) {
    swipeStart_.reset();
  } else if (event.phase == Phase::up && swipeStart_) {
    const QPointF moved = event.globalPosition - *swipeStart_;
    swipeStart_.reset();
    // The move has to be long enough and clearly sideways, so that scrolling a list does not turn
    // the tab. With -80 across and 30 down, 80 passes both 72 and 60, and the next tab opens; with
    // 45 down the second test needs more than 90 and fails.
    if (std::abs(moved.x()) >= kSwipeDistance && std::abs(moved.x()) > 2 * std::abs(moved.y())) {
      setTab(currentTab() + (moved.x() < 0 ? 1 : -1));
    }
  }
}

// Runs the start in order: the Bible first, then the stored state, then the verses of the opening
// category. An error in one of these steps ends in failure, and the page shows that text in place
// of the tabs.
QCoro::Task<void> RememberThatVerseScreen::load() {
  QPointer<RememberThatVerseScreen> self(this);
  std::optional<QString> failure;
  try {
    QCoro::Task<void> building = repository_->load();
    co_await std::move(building);
    // The page may be closed during the wait, and then its members must not be touched. The other
    // coroutines here make the same check after a wait before they use a member.
    if (!self) co_return;
    state_ = store_->load();
    shown_ = repository_->category(category_);
  } catch (const OrvoError& error) {
    failure = error.message();
  } catch (...) {
    failure = QStringLiteral("The verses could not be read.");
  }
  if (!self) co_return;
  // Set after a failure too, which is why the methods that need the verses also ask isLoaded().
  loading_ = false;
  loader_->hide();
  if (failure) {
    failure_->setText(QStringLiteral("The ORX Bible could not be opened.\n") + *failure);
    failure_->show();
    co_return;
  }
  showLoaded();
}

void RememberThatVerseScreen::showLoaded() {
  tabsView_->show();
  refreshDiscover();
  refreshActive();
  refreshBank();
}

// Clears the notice as well, since a line about an earlier search would not fit the new cards.
// Ignored until the verses are loaded.
void RememberThatVerseScreen::showCategory(VerseDiscoveryCategory category) {
  if (loading_ || !repository_->isLoaded()) return;
  category_ = category;
  shown_ = repository_->category(category);
  notice_.reset();
  refreshDiscover();
  refreshNotice();
}

void RememberThatVerseScreen::search(const QString& text) {
  if (loading_ || !repository_->isLoaded()) return;
  shown_ = repository_->search(text);
  notice_ = shown_.isEmpty() ? std::optional<QString>(kNoMatch) : std::nullopt;
  refreshDiscover();
  refreshNotice();
}

QCoro::Task<void> RememberThatVerseScreen::chooseVerse() {
  QPointer<RememberThatVerseScreen> self(this);
  if (loading_ || !repository_->isLoaded()) co_return;
  // The sheet gets 82 percent of the window's height: 820 in a window 1000 high.
  const int height = int(window()->height() * 0.82);
  auto* picker = new DirectVersePicker(*repository_, height);
  // The sheet lies outside the page: it takes the page's theme along.
  auto* themed = new OrvoThemeScope(ownTheme_->targetTheme());
  themed->setAnimationDuration(0);
  themed->setChild(picker);
  themed->setFixedHeight(height);
  // The picker was filled before it had this scope above it, so its texts have to be told of the
  // theme now.
  restyleTree(themed);
  OrvoModalOptions options;
  options.name = QStringLiteral("choose-a-verse");
  QFuture<QVariant> closed = orvoShowModalBottomSheet(this, themed, options);
  const QVariant value = co_await closed;
  if (!self) co_return;
  const std::optional<RememberedVerse> verse = pickedVerse(value);
  if (!verse) co_return;
  QCoro::Task<void> choosing = select(*verse);
  co_await std::move(choosing);
}

// Makes a verse the active one. The verse comes in by value because a reference could end while
// the coroutine waits for the save. A second call during a save is ignored.
QCoro::Task<void> RememberThatVerseScreen::select(RememberedVerse verse) {
  QPointer<RememberThatVerseScreen> self(this);
  if (busy_) co_return;
  const RememberThatVerseState next = state_.select(verse);
  busy_ = true;
  // busy_ is already set, so the rebuilt tab has its confirm button disabled during the save.
  refreshActive();
  bool saved = true;
  try {
    QCoro::Task<void> saving = store_->save(next);
    co_await std::move(saving);
  } catch (...) {
    orvoLog("Verses", QStringLiteral("a chosen verse was not saved: ") + orvoFailureTypeName(std::current_exception()));
    saved = false;
  }
  if (!self) co_return;
  if (saved) {
    // state_ moves on after the save and not before, so a failed save leaves the earlier active
    // verse in memory and on screen.
    state_ = next;
    notice_.reset();
    setTab(activeVerse);
  } else {
    notice_ = kVerseUnsaved;
  }
  // Has to come before refreshActive(), which reads busy_ to decide whether the confirm button can
  // be pressed.
  busy_ = false;
  refreshActive();
  refreshBank();
  refreshNotice();
}

// Counts one spoken repetition and then asks for the Rings of the levels reached. At the maximum
// nothing is counted, and the press serves to claim what is still open. busy_ stays set over both
// steps, so a quick second press adds nothing.
QCoro::Task<void> RememberThatVerseScreen::confirmSpoken() {
  QPointer<RememberThatVerseScreen> self(this);
  const std::optional<RememberedVerse> verse = state_.activeVerse();
  if (!verse || busy_) co_return;
  const VerseMemoryProgress record = state_.progressOf(verse->id()).value_or(VerseMemoryProgress::start(verse->id()));
  busy_ = true;
  refreshActive();
  if (record.repetitions() < kVerseMemoryMaxRepetitions) {
    const VerseMemoryProgress nextRecord = record.confirmSpoken();
    const RememberThatVerseState nextState = state_.update(nextRecord);
    bool failed = false;
    try {
      QCoro::Task<void> saving = store_->save(nextState);
      co_await std::move(saving);
    } catch (...) {
      failed = true;
    }
    if (!self) co_return;
    if (!failed) {
      state_ = nextState;
      notice_.reset();
      // Shows the new count before the claim, which may take a while; the button stays disabled
      // because busy_ is still set.
      refreshActive();
      refreshBank();
      try {
        QCoro::Task<void> claiming = claimPending(*verse, nextRecord);
        co_await std::move(claiming);
      } catch (...) {
        failed = true;
      }
      if (!self) co_return;
    }
    if (failed) notice_ = kRepetitionUnsaved;
  } else {
    try {
      QCoro::Task<void> claiming = claimPending(*verse, record);
      co_await std::move(claiming);
    } catch (...) {
      // At the top no repetition is added; a failed save of the levels is tried again next time.
    }
    if (!self) co_return;
  }
  busy_ = false;
  refreshActive();
  refreshBank();
  refreshNotice();
}

// Goes through the levels reached but not yet claimed, in turn, until one fails, and then saves
// those that were answered. A failed claim is handled here; a failed save throws to
// confirmSpoken(), which catches it.
QCoro::Task<void> RememberThatVerseScreen::claimPending(RememberedVerse verse, VerseMemoryProgress record) {
  QPointer<RememberThatVerseScreen> self(this);
  const QList<VerseMemoryLevel> levels = record.unclaimedLevels();
  if (levels.isEmpty()) co_return;
  // Kept in this frame: the page (and its copy) may go while a claim runs.
  const RememberThatVerseClaim claim = claim_;
  VerseMemoryProgress current = record;
  for (VerseMemoryLevel level : levels) {
    std::optional<qint64> rings;
    try {
      // The throw lands in the catch below, so a page without a claim function behaves like one
      // whose claim failed.
      if (!claim) throw OrvoStateError(QStringLiteral("The verse reward is not available."));
      QCoro::Task<qint64> claiming = claim(verse, level, record.repetitions());
      rings = co_await std::move(claiming);
    } catch (...) {
      rings.reset();
    }
    if (!self) co_return;  // closed meanwhile: nothing is recorded; the backend answers 0 next time
    const QString label = verseMemoryLevelLabel(level);
    if (!rings) {
      notice_ = label + QStringLiteral(" reached. Connect and tap again to collect the Rings.");
      refreshNotice();
      // Stops at the first failure yet keeps what went before: with two levels open and the second
      // failing, current holds the first as claimed and is saved below.
      break;
    }
    // An answer of 0 is shown as a reward collected earlier, and the level is still marked as
    // claimed so that it is not asked for again. An answer of 2500 reads as 2,500 Rings earned.
    notice_ = *rings < 1 ? label + QStringLiteral(" reward was already collected.")
                         : label + QStringLiteral(" reached — ") + rememberThatVerseNumber(*rings) +
                               QStringLiteral(" Rings earned!");
    refreshNotice();
    current = current.withClaimed(level);
  }
  if (current == record) co_return;
  const RememberThatVerseState nextState = state_.update(current);
  QCoro::Task<void> saving = store_->save(nextState);
  co_await std::move(saving);
  if (!self) co_return;
  // If the save throws, this line is not reached, the levels stay open in state_, and the next
  // press claims them again.
  state_ = nextState;
}

// Empties a column by releasing its widgets. A nested layout has to sit inside a widget before it
// is added, or its contents would be left behind.
void RememberThatVerseScreen::clearColumn(QVBoxLayout* column) {
  while (QLayoutItem* item = column->takeAt(0)) {
    // A card's own tap runs after its event, so no card is inside a handler here.
    if (QWidget* widget = item->widget()) {
      // deleteLater() acts once control is back in the event loop; hiding keeps the old widget
      // from showing beside the new ones until then.
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
}

QWidget* RememberThatVerseScreen::verseCard(const RememberedVerse& verse) {
  QPointer<RememberThatVerseScreen> self(this);
  // The tap is queued, so the page is checked when it runs. The lambda holds its own copy of the
  // verse, as shown_ may have been replaced by then.
  return verseRow(verse, 3, true, [self, verse] {
    if (self) self->select(verse);
  });
}

void RememberThatVerseScreen::refreshNotice() {
  const QString text = notice_.value_or(QString());
  discoverNotice_->setText(text);
  discoverNotice_->setVisible(notice_.has_value());
  if (activeNotice_) {
    activeNotice_->setText(text);
    activeNotice_->setVisible(notice_.has_value());
  }
}

void RememberThatVerseScreen::refreshDiscover() {
  for (int i = 0; i < chips_.size(); ++i) chips_[i]->setSelected(verseDiscoveryCategories().at(i) == category_);
  clearColumn(discoverCards_);
  for (const RememberedVerse& verse : shown_) discoverCards_->addWidget(verseCard(verse));
  restyleTree(tabPages_[discover]);
}

// Builds the active tab anew from state_ and busy_, so a caller changes those first. Both pointers
// are cleared up front because clearColumn() is about to release what they point to, and
// refreshNotice() tests activeNotice_.
void RememberThatVerseScreen::refreshActive() {
  activeNotice_ = nullptr;
  confirm_ = nullptr;
  clearColumn(activeColumn_);
  const std::optional<RememberedVerse> verse = state_.activeVerse();
  if (!verse) {
    activeColumn_->addWidget(emptyView(QStringLiteral("remember-verse-active-empty"), QStringLiteral("Choose a verse to begin"),
                                       QStringLiteral("Search, browse a collection, or choose Book → Chapter → Verse.")));
    restyleTree(tabPages_[activeVerse]);
    return;
  }
  const VerseMemoryProgress record = state_.progressOf(verse->id()).value_or(VerseMemoryProgress::start(verse->id()));
  activeColumn_->addWidget(caption(QStringLiteral("ACTIVE VERSE"), &OrvoTextTheme::labelMedium, 700));
  auto* reference = new OrvoText(verse->reference());
  reference->setObjectName(QStringLiteral("active-verse-reference"));
  reference->setRole(&OrvoTextTheme::headlineSmall);
  OrvoTextStyle heavy;
  heavy.weight = 800;
  reference->setStyleOverride(heavy);
  activeColumn_->addWidget(reference);
  auto* text = new OrvoText(verse->text);
  text->setObjectName(QStringLiteral("active-verse-text"));
  text->setRole(&OrvoTextTheme::titleLarge);
  text->setWordWrap(true);
  activeColumn_->addWidget(text);

  auto* badges = new QGridLayout;
  badges->setSpacing(8);
  int i = 0;
  for (VerseMemoryLevel level : verseMemoryLevels()) {
    // Two badges to a row: the third, with i at 2, goes to row 1, column 0.
    badges->addWidget(new LevelBadge(level, record.repetitions() >= verseMemoryLevelThreshold(level)), i / 2, i % 2);
    ++i;
  }
  // clearColumn() releases widgets and not nested layouts, so the grid goes into a box that takes
  // the badges with it.
  auto* badgeBox = new QWidget;
  badgeBox->setLayout(badges);
  badges->setContentsMargins(0, 8, 0, 8);
  activeColumn_->addWidget(badgeBox);

  activeNotice_ = new OrvoText;
  activeNotice_->setObjectName(QStringLiteral("remember-verse-active-notice"));
  activeNotice_->setWordWrap(true);
  activeColumn_->addWidget(activeNotice_);
  // The label is new and blank, so the current notice has to be written into it.
  refreshNotice();

  const bool top = record.repetitions() >= kVerseMemoryMaxRepetitions;
  confirm_ = new OrvoButton(OrvoButtonKind::filled, QString());
  confirm_->setObjectName(QStringLiteral("confirm-spoken-verse"));
  confirm_->setAccessibleName(top ? QStringLiteral("Claim pending verse reward") : QStringLiteral("Confirm verse spoken aloud"));
  confirm_->setMinimumHeight(72);
  confirm_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* label = new OrvoText(top ? QStringLiteral("VERSE MASTER\n1,000 spoken confirmations")
                                 : QStringLiteral("I SAID IT OUT LOUD\n") + QString::number(record.remaining()) +
                                       QStringLiteral(" left to ") + verseMemoryLevelLabel(record.selectedGoal()));
  label->setObjectName(QStringLiteral("confirm-spoken-verse-text"));
  label->setRole(&OrvoTextTheme::labelLarge);
  label->setAlignment(Qt::AlignCenter);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  label->setForegroundRole(QPalette::WindowText);  // not the button's role
  OrvoTextStyle onButton;
  onButton.weight = 800;
  // A fixed colour read once from the theme, so it does not follow a later change by itself;
  // followLayout() rebuilds this tab after setting a theme.
  onButton.color = ownTheme_->targetTheme()->colorScheme.onPrimary;
  label->setStyleOverride(onButton);
  auto* inside = new QVBoxLayout(confirm_);
  inside->setContentsMargins(12, 8, 12, 8);
  inside->addWidget(label);
  QPointer<RememberThatVerseScreen> self(this);
  orvoConnectPress(confirm_, [self] {
    if (self) self->confirmSpoken();
  });
  confirm_->setEnabled(!busy_);
  activeColumn_->addWidget(confirm_);

  auto* counter = new OrvoText(rememberThatVerseNumber(record.repetitions()) + QStringLiteral(" of 1,000 total repetitions"));
  counter->setObjectName(QStringLiteral("remember-verse-counter"));
  counter->setAlignment(Qt::AlignHCenter);
  activeColumn_->addWidget(counter);
  activeColumn_->addStretch(1);
  restyleTree(tabPages_[activeVerse]);
}

void RememberThatVerseScreen::refreshBank() {
  clearColumn(bankColumn_);
  if (state_.verses().isEmpty()) {
    bankColumn_->addWidget(emptyView(QStringLiteral("remember-verse-bank-empty"), QStringLiteral("Your Verse Bank is ready"),
                                     QStringLiteral("Verses you choose will be organized here by memorization level.")));
    restyleTree(tabPages_[verseBank]);
    return;
  }
  // Highest level first, then the verses that reach none.
  QList<QList<RememberedVerse>> groups(5);
  for (const RememberedVerse& verse : state_.verses().values()) {
    const qint64 repetitions = state_.progressOf(verse.id()).value_or(VerseMemoryProgress::start(verse.id())).repetitions();
    // Group 4 is for verses that reach no threshold. The search runs down from level 3, so the
    // first hit is the highest level reached: a verse past level 2 but not 3 lands in group 3 - 2
    // = 1, and the heading loop turns 1 back into level 3 - 1 = 2.
    int group = 4;
    for (int level = 3; level >= 0; --level) {
      if (repetitions >= verseMemoryLevelThreshold(VerseMemoryLevel(level))) {
        group = 3 - level;
        break;
      }
    }
    groups[group].append(verse);
  }
  for (int group = 0; group < 5; ++group) {
    if (groups[group].isEmpty()) continue;
    const QString name = group < 4 ? verseMemoryLevelLabel(VerseMemoryLevel(3 - group)) : QStringLiteral("Learning");
    OrvoText* heading = caption(name.toUpper(), &OrvoTextTheme::labelLarge, 800);
    heading->setObjectName(QStringLiteral("verse-bank-group"));
    bankColumn_->addWidget(heading);
    for (const RememberedVerse& verse : groups[group]) bankColumn_->addWidget(verseCard(verse));
  }
  bankColumn_->addStretch(1);
  restyleTree(tabPages_[verseBank]);
}

// Chooses between the branded look and the page's own. The palette is asked of the parent, so a
// page without a parent keeps its own look. The tablet surface needs both a palette and a window
// at least kWideWidth wide.
void RememberThatVerseScreen::followLayout() {
  const OrvoTamberloPalette* palette = parentWidget() ? orvoCommunityPalette(parentWidget()) : nullptr;
  const double width = window() ? window()->width() : this->width();
  chrome_->setTablet(palette && width >= OrvoTamberloModuleFrame::kWideWidth);
  const OrvoTheme theme = palette ? OrvoThemeScope::of(parentWidget()) : rememberVerseTheme();
  // This runs on each resize, so the comparison spares the active tab a rebuild while the look
  // stays the same.
  if (ownTheme_->targetTheme() != theme) {
    ownTheme_->setTheme(theme);
    refreshActive();
  }
  auto* backing = static_cast<OrvoColoredBox*>(ownTheme_->child());
  backing->setColor(palette ? palette->background : QColor::fromRgba(kNavy));
}

void RememberThatVerseScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  followLayout();
}

// The parent may be set after the constructor has run, so the look is chosen again when the page
// is shown.
void RememberThatVerseScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  followLayout();
}
