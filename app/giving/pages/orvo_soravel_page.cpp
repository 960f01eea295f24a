/*
 * Shows a giving page with two tabs: a world section for finding a country and its organization,
 * and a gift history panel. Each event changes a member and calls render(), which brings the
 * widgets into line with the members. build() makes the fixed frame once and must run before the
 * first render(); the world section is built when its tab is open and the data has loaded, and
 * dropped when either stops being true. Loading runs as a coroutine, and its attempt number
 * decides whether its result still counts. The selection and the query live in the page, so they
 * outlast the section.
 */
#include "app/giving/pages/orvo_soravel_page.h"

#include <QtCore/QPropertyAnimation>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/account/orvo_auth_controller.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/toolkit/orvo_painted_text.h"

namespace {

constexpr char kWorldLog[] = "Soravel";
// How many rows listed() offers when there is neither a search nor a selection. Search results are
// not cut to this number.
constexpr int kFirstCountries = 5;
constexpr int kScrollMs = 180;

// The layout is installed on the owner and belongs to it, so callers keep the plain pointer only
// as long as that widget lives. Leaving margins out gives zero on every side instead of the
// style's default.
QVBoxLayout* stacked(QWidget* owner, int spacing, const QMargins& margins = {}) {
  auto* layout = new QVBoxLayout(owner);
  layout->setContentsMargins(margins);
  layout->setSpacing(spacing);
  return layout;
}

// The label has no parent yet; adding it to a widget's layout gives it one, and with that an
// owner.
OrvoText* text(const QString& shown, const QString& name, OrvoText::Role role = &OrvoTextTheme::bodyMedium) {
  auto* label = new OrvoText(shown);
  label->setObjectName(name);
  label->setWordWrap(true);
  label->setRole(role);
  return label;
}

OrvoText* bold(const QString& shown, const QString& name, OrvoText::Role role) {
  OrvoText* label = text(shown, name, role);
  OrvoTextStyle style;
  style.weight = 700;
  label->setStyleOverride(style);
  return label;
}

// A text of the directory's (a name, an address, a note): a long word breaks at the line's end.
OrvoText* directoryText(OrvoText* label) {
  label->setBreaksLongWords(true);
  return label;
}

// Text in the giving module's gold, darker on a light theme; resolved whenever the theme changes.
class GoldText : public OrvoText {
 public:
  GoldText(const QString& shown, OrvoText::Role role, bool capitals) : OrvoText(shown), capitals_(capitals) {
    setWordWrap(true);
    setRole(role);
  }

 protected:
  // The colour depends on the theme scope around the widget, which the constructor cannot look up
  // because the label has no parent then. Polish arrives before the first showing, when the label
  // has its place, and the theme event repeats the work later. The base class still gets the
  // event, after the new style is set.
  bool event(QEvent* event) override {
    if (event->type() == QEvent::Polish || event->type() == orvoThemeChangeEventType()) {
      OrvoTextStyle style;
      style.color = OrvoThemeScope::of(this)->brightness() == OrvoBrightness::dark ? QColor::fromRgba(0xFFF1CA80)
                                                                                   : QColor::fromRgba(0xFF8A6212);
      if (capitals_) {
        style.weight = 700;
        style.letterSpacing = 1.2;
      }
      setStyleOverride(style);
    }
    return OrvoText::event(event);
  }

 private:
  // Adds only weight and letter spacing. The text is not changed to capitals, so the caller passes
  // it already in capitals.
  bool capitals_;
};

// Every panel of the page: a box with corner radius 20, a thin border, 20 inside.
class Panel : public OrvoControl {
 public:
  explicit Panel(const QString& name) {
    setObjectName(name);
    setFocusPolicy(Qt::NoFocus);
    stacked(this, 10, QMargins(20, 20, 20, 20));
  }
  // The cast relies on the constructor having installed a QVBoxLayout; giving a panel another kind
  // of layout would break it.
  QVBoxLayout* items() const { return static_cast<QVBoxLayout*>(layout()); }
  // Left alignment keeps the item at its own preferred width, as suits buttons, icons and chips.
  // addWide() lets it fill the row, which wrapped text needs for a correct height.
  void add(QWidget* item) { items()->addWidget(item, 0, Qt::AlignLeft); }
  void addWide(QWidget* item) { items()->addWidget(item); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto scheme = theme()->colorScheme;
    painter.setPen(QPen(scheme.outlineVariant, 1));
    painter.setBrush(scheme.surface);
    // A pen one unit wide is centred on its path, so the path lies half a unit inside the edge. On
    // a panel 100 wide it runs from 0.5 to 99.5 and the stroke covers 0 to 1 and 99 to 100;
    // without the inset the outer half would be clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
  }
};

// The circular badge of a country row: its code on a disc of radius 18.
class CodeBadge : public OrvoControl {
 public:
  explicit CodeBadge(QString code) : code_(std::move(code)) {
    orvoExposePaintedTexts(this);
    setFixedSize(36, 36);
    setFocusPolicy(Qt::NoFocus);
    // Lets presses on the disc go through to the row beneath, so the whole row reacts to a click.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  QSize sizeHint() const override { return {36, 36}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto t = theme();
    painter.setPen(Qt::NoPen);
    painter.setBrush(t->colorScheme.primaryContainer);
    painter.drawEllipse(QRectF(0, 0, 36, 36));
    OrvoTextStyle style = t->textTheme.labelLarge;
    style.weight = 700;
    orvoDrawText(painter, this, QRectF(rect()), style, code_, Qt::AlignCenter, t->colorScheme.onPrimaryContainer);
  }

 private:
  QString code_;
};

OrvoButton* button(OrvoButtonKind kind, const QString& label, const QString& name, const QString& icon = QString()) {
  auto* made = new OrvoButton(kind, label);
  made->setObjectName(name);
  if (!icon.isEmpty()) made->setIconName(icon);
  return made;
}

// takeAt() hands each item over, so it is deleted here, and it returns null once the box is empty.
// The widgets are hidden at once but destroyed later, because this can run inside the click of a
// row being removed: a click calls select(), which renders and empties the rows.
void emptyBox(QVBoxLayout* box) {
  while (QLayoutItem* item = box->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
}

}  // namespace

// build() comes before load() because a load whose data is ready may finish without suspending and
// then calls render() itself, which needs the widgets. The identity is optional; when present,
// each change renders again, since the history title and the browse button depend on owned().
OrvoSoravelPage::OrvoSoravelPage(OrvoSoravelPageInputs inputs, SoravelAccountPageOptions accountOptions, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), accountOptions_(std::move(accountOptions)) {
  setObjectName(QStringLiteral("soravel-page"));
  if (inputs_.identity) connect(inputs_.identity, &OrvoAuthController::changed, this, [this] { render(); });
  build();
  load();
  render();
}

OrvoSoravelPage::~OrvoSoravelPage() = default;

// True only while the signed-in user is the one this page was made for. With owner "a" and current
// user "b" it is false, and so it is with nobody signed in. An empty owner is refused first, so it
// can never match an empty current id.
bool OrvoSoravelPage::owned() const {
  if (inputs_.owner.isEmpty() || !inputs_.currentUid) return false;
  const std::optional<QString> now = inputs_.currentUid();
  return now && *now == inputs_.owner;
}

// A search comes first, even with a country selected, and a query of white space alone counts as
// none. Without a search, a selected country empties the list so that its card follows the search
// field directly; otherwise the first few countries are offered, or fewer if the directory is
// shorter.
QList<SoravelCountry> OrvoSoravelPage::listed() const {
  if (!directory_) return {};
  if (!orvoTrim(query_).isEmpty()) return directory_->search(query_);
  if (selected_) return {};
  return directory_->countries()->mid(0, kFirstCountries);
}

bool OrvoSoravelPage::stillShown() const {
  if (!isVisible()) return false;
  // A popped page may still be sliding out: it counts as gone once its route left the stack.
  const OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
  // With no navigator there is no stack to have left, so visibility alone decides.
  if (!navigator) return true;
  for (const OrvoRoute* route : navigator->routes()) {
    // The route may hold the page itself or a widget wrapped around it, so both count.
    if (route->widget() && (route->widget() == this || route->widget()->isAncestorOf(this))) return true;
  }
  return false;
}

// Each load gets its own number, which makes an earlier one stale. If Try again is pressed twice,
// loads 2 and 3 run; load 2 then finds attempt_ at 3 and ends without touching the page.
void OrvoSoravelPage::load() { loadBoth(++attempt_); }

QCoro::Task<void> OrvoSoravelPage::loadBoth(int attempt) {
  // The page may be destroyed while this coroutine waits. Results therefore stay in local
  // variables, and no member is used after the first wait until this pointer has been checked.
  QPointer<OrvoSoravelPage> self(this);
  loading_ = true;
  // Both start at once; a document that loaded before is shared, so a retry reads only the other.
  auto directoryLoad = SoravelDirectory::load();
  auto shapesLoad = SoravelShape::load();
  std::shared_ptr<const SoravelDirectory> directory;
  SoravelShapes shapes;
  bool failed = false;
  // Each wait has its own catch, so a failed directory does not keep the outlines from being
  // awaited, and both failures reach the log. Nothing waits for this task's result, so errors have
  // to be handled here.
  try {
    directory = co_await std::move(directoryLoad);
  } catch (...) {
    failed = true;
    orvoLog(kWorldLog, QStringLiteral("The country directory did not load (%1).").arg(orvoFailureTypeName(std::current_exception())));
  }
  try {
    shapes = co_await std::move(shapesLoad);
  } catch (...) {
    failed = true;
    orvoLog(kWorldLog, QStringLiteral("The world outlines did not load (%1).").arg(orvoFailureTypeName(std::current_exception())));
  }
  // The pointer is tested before attempt_, which is itself a member of the page. Everything below
  // may use members again.
  if (!self || attempt != attempt_) co_return;
  loading_ = false;
  // One failure is enough to fail the load, and then neither result is stored. data_ becomes
  // loaded only together with directory_, and buildWorld() and render() rely on that when they use
  // the directory without a check.
  if (failed) {
    data_ = Data::failed;
  } else {
    directory_ = std::move(directory);
    shapes_ = std::move(shapes);
    data_ = Data::loaded;
  }
  render();
}

void OrvoSoravelPage::build() {
  auto* page = stacked(this, 0);
  OrvoButton* info = orvoIconButton(QStringLiteral("info_outline"), QStringLiteral("How giving works"), QStringLiteral("soravel-about"));
  connect(info, &OrvoButton::clicked, this, [this] { about(); });
  auto* title = new OrvoText(QStringLiteral("Soravel"));
  title->setObjectName(QStringLiteral("soravel-title"));
  OrvoAppBarConfig bar;
  bar.title = title;
  bar.actions = {info};
  page->addWidget(new OrvoAppBar(bar));

  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("soravel-content"));
  auto* centring = new QHBoxLayout(content);
  centring->setContentsMargins(18, 12, 18, 28);
  centring->setSpacing(0);
  auto* body = new QWidget;
  // The body has all the stretch and grows up to this width; what is left over goes to the two
  // spacers. Content 1036 wide leaves 1000 between its margins, so the body gets 900 with 50 on
  // either side.
  body->setMaximumWidth(900);
  centring->addStretch(0);
  centring->addWidget(body, 1);
  centring->addStretch(0);
  QVBoxLayout* main = stacked(body, 14);

  auto* tabs = new QWidget;
  auto* tabRow = new QHBoxLayout(tabs);
  tabRow->setContentsMargins(0, 0, 0, 0);
  tabRow->setSpacing(8);
  worldChip_ = new OrvoChip(OrvoChipKind::choice, QStringLiteral("World Giving"));
  worldChip_->setObjectName(QStringLiteral("soravel-tab-world"));
  giftsChip_ = new OrvoChip(OrvoChipKind::choice, QStringLiteral("My Gifts"));
  giftsChip_->setObjectName(QStringLiteral("soravel-tab-gifts"));
  connect(worldChip_, &OrvoChip::clicked, this, [this] { setTab(0); });
  connect(giftsChip_, &OrvoChip::clicked, this, [this] { setTab(1); });
  tabRow->addWidget(worldChip_);
  tabRow->addWidget(giftsChip_);
  tabRow->addStretch(1);
  // The tabs and the account button are entries 0 and 1 of this layout. buildWorld() inserts its
  // section at the fixed index 2, so an item added ahead of that point means changing the index
  // too.
  main->addWidget(tabs);

  OrvoButton* account = button(OrvoButtonKind::outlined, QStringLiteral("Bitrefill account & My Gifts"),
                               QStringLiteral("soravel-bitrefill-account"), QStringLiteral("account_circle"));
  orvoConnectPress(account, [this] { openAccount(std::nullopt); });
  main->addWidget(account, 0, Qt::AlignLeft);

  auto* failure = new Panel(QStringLiteral("soravel-load-failed"));
  // Across the panel: a wrapped text set narrower than its row is given the height of the wider
  // row and cut.
  failure->addWide(text(QStringLiteral("Country directory could not be loaded."), QStringLiteral("soravel-load-failed-text")));
  OrvoButton* retry = button(OrvoButtonKind::text, QStringLiteral("Try again"), QStringLiteral("soravel-retry"));
  orvoConnectPress(retry, [this] {
    load();
    render();
  });
  failure->add(retry);
  failure_ = failure;
  main->addWidget(failure_);

  progress_ = new QWidget;
  auto* progressBox = stacked(progress_, 0, QMargins(40, 40, 40, 40));
  auto* spinner = new OrvoCircularProgress;
  spinner->setObjectName(QStringLiteral("soravel-loading"));
  progressBox->addWidget(spinner, 0, Qt::AlignCenter);
  main->addWidget(progress_);

  auto* history = new Panel(QStringLiteral("soravel-history"));
  auto* giftIcon = new OrvoIcon(QStringLiteral("card_giftcard"));
  giftIcon->setColor(QColor::fromRgba(0xFFD4A23C));
  history->add(giftIcon);
  historyTitle_ = bold(QString(), QStringLiteral("soravel-history-title"), &OrvoTextTheme::titleMedium);
  history->addWide(historyTitle_);
  history->addWide(text(QStringLiteral("Saved gifts stay encrypted on your device and belong to your signed-in account. Provider "
                                       "fulfillment and organization acknowledgment are separate."),
                        QStringLiteral("soravel-history-text")));
  OrvoButton* openHistory = button(OrvoButtonKind::outlined, QStringLiteral("Open account and history"), QStringLiteral("soravel-open-history"));
  orvoConnectPress(openHistory, [this] { openAccount(std::nullopt); });
  history->add(openHistory);
  history_ = history;
  main->addWidget(history_);
  main->addStretch(1);

  scroll_ = new OrvoScrollView(content);
  scroll_->setObjectName(QStringLiteral("soravel-scroll"));
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setFrameShape(QFrame::NoFrame);
  // Leaves the viewport unpainted so that the page's own background shows behind the panels.
  scroll_->viewport()->setAutoFillBackground(false);
  page->addWidget(scroll_, 1);
}

// Called only from render(), when data_ is loaded and no world section exists, so directory_ is
// set. It creates the widgets and leaves the rows and the recipient card to renderRows() and
// renderRecipient().
void OrvoSoravelPage::buildWorld() {
  auto* world = new QWidget;
  world->setObjectName(QStringLiteral("soravel-world"));
  QVBoxLayout* box = stacked(world, 14);

  auto* header = new Panel(QStringLiteral("soravel-header"));
  header->addWide(new GoldText(QStringLiteral("WORLD GIVING"), &OrvoTextTheme::labelMedium, true));
  header->addWide(bold(QStringLiteral("A world of care."), QStringLiteral("soravel-headline"), &OrvoTextTheme::headlineMedium));
  header->addWide(text(QStringLiteral("Help people through humanitarian organizations, one gift at a time."), QStringLiteral("soravel-tagline")));
  auto* chips = new QWidget;
  auto* chipRow = new QHBoxLayout(chips);
  chipRow->setContentsMargins(0, 0, 0, 0);
  chipRow->setSpacing(8);
  auto* count = new OrvoChip(OrvoChipKind::action, QString::number(directory_->countries()->size()) + QStringLiteral(" countries"));
  count->setObjectName(QStringLiteral("soravel-country-count"));
  count->setIconName(QStringLiteral("public"));
  auto* perCountry = new OrvoChip(OrvoChipKind::action, QStringLiteral("1 organization per country"));
  perCountry->setObjectName(QStringLiteral("soravel-organization-count"));
  perCountry->setIconName(QStringLiteral("volunteer_activism"));
  for (OrvoChip* chip : {count, perCountry}) {
    // These two chips only show facts, so they are kept out of the keyboard's focus order.
    chip->setFocusPolicy(Qt::NoFocus);
    chipRow->addWidget(chip);
  }
  chipRow->addStretch(1);
  header->addWide(chips);
  box->addWidget(header);

  box->addWidget(bold(QStringLiteral("Choose a country"), QStringLiteral("soravel-choose"), &OrvoTextTheme::titleLarge));
  map_ = new SoravelMap;
  box->addWidget(map_);
  box->addWidget(text(QStringLiteral("Tap the map, pinch to zoom, or search below. Country listings show researched contacts; "
                                     "purchasing availability is separate."),
                      QStringLiteral("soravel-map-hint"), &OrvoTextTheme::bodySmall));

  search_ = new OrvoTextField(QStringLiteral("Search countries"));
  search_->setObjectName(QStringLiteral("soravel-country-search"));
  search_->setHint(QStringLiteral("Country name or code"));
  search_->setPrefixIcon(QStringLiteral("search"));
  search_->setVariant(OrvoFieldVariant::outlined);
  // Puts back the query kept from an earlier showing of this section. It has to come before the
  // connection: a change signal here would lead through queryChanged() to render() while world_ is
  // still null, and that would start building a second section.
  search_->setText(query_);
  connect(search_, &OrvoTextField::textChanged, this, [this](const QString& shown) { queryChanged(shown); });
  box->addWidget(search_);
  noMatch_ = text(QStringLiteral("No countries match this search."), QStringLiteral("soravel-no-match"));
  box->addWidget(noMatch_);
  auto* rows = new QWidget;
  rows_ = stacked(rows, 4);
  box->addWidget(rows);
  // The new box is empty, so the record of shown rows must be empty too. With the old codes left
  // in place, renderRows() would find nothing changed and add no rows.
  rowCodes_.clear();
  auto* recipientHolder = new QWidget;
  recipientBox_ = stacked(recipientHolder, 0);
  box->addWidget(recipientHolder);
  // For the same reason the recipient box is marked as unfilled. The code alone could not tell,
  // since no selection and nothing shown yet are both an empty code.
  recipientShown_ = false;
  recipientCode_.reset();

  world_ = world;
  // Before the failure panel and the history, after the tabs and the account button.
  static_cast<QVBoxLayout*>(failure_->parentWidget()->layout())->insertWidget(2, world);
}

// Derives what is shown from the members alone, so it may be called after any change and as often
// as needed once build() has run. The steps that rebuild widgets compare with what is already
// there and skip equal content.
void OrvoSoravelPage::render() {
  worldChip_->setSelected(tab_ == 0);
  giftsChip_->setSelected(tab_ == 1);
  const bool world = tab_ == 0;
  failure_->setVisible(world && data_ == Data::failed);
  progress_->setVisible(world && data_ == Data::pending);
  history_->setVisible(!world);
  historyTitle_->setText(owned() ? QStringLiteral("Your private gift history") : QStringLiteral("Sign in to view your gifts"));
  if (world && data_ == Data::loaded) {
    if (!world_) buildWorld();
    world_->show();
    const QPointer<OrvoSoravelPage> self(this);
    map_->configure(directory_->countries(), shapes_, selected_ ? std::optional<QString>(selected_->code) : std::nullopt,
                    [self](const SoravelCountry& country) {
                      if (self) self->select(country);
                    });
    renderRows();
    renderRecipient();
  } else if (world_) {
    // Leaving the world section drops the map with its zoom; the selection and the query stay.
    world_->hide();
    // Destruction waits for the event loop, so the pointers into the section must be cleared by
    // hand. Other methods test some of them, such as recipient_, browse_ and search_, to learn
    // whether the section exists; a new pointer to a widget in it belongs in this list.
    world_->deleteLater();
    world_ = nullptr;
    map_ = nullptr;
    search_ = nullptr;
    noMatch_ = nullptr;
    rows_ = nullptr;
    recipientBox_ = nullptr;
    recipient_ = nullptr;
    browse_ = nullptr;
  }
}

void OrvoSoravelPage::renderRows() {
  const QList<SoravelCountry> shown = listed();
  // Set before the early return below, because the message can change while the rows do not. With
  // a country selected and no query the list is empty and the message hidden; typing a text that
  // matches nothing keeps the list empty, yet the message must appear.
  noMatch_->setVisible(!orvoTrim(query_).isEmpty() && shown.isEmpty());
  QStringList codes;
  for (const SoravelCountry& country : shown) codes << country.code;
  // Rows are rebuilt only when the codes or their order differ. A keystroke that leaves the same
  // matches, or a change of identity, keeps the existing rows.
  if (codes == rowCodes_) return;
  rowCodes_ = codes;
  emptyBox(rows_);
  for (const SoravelCountry& country : shown) {
    auto* row = new OrvoListRow(country.name, country.organization.name);
    row->setObjectName(QStringLiteral("soravel-country-") + country.code);
    row->setSubtitleMaxLines(2);  // an organisation's full name
    row->setLeadingWidget(new CodeBadge(country.code));
    row->setTrailingIcon(QStringLiteral("chevron_right"));
    // The country is captured by value, because the list it comes from ends with this call while
    // the row lives on.
    connect(row, &OrvoListRow::clicked, this, [this, country] { select(country); });
    rows_->addWidget(row);
    row->show();  // at once, not on the next turn of the loop
  }
}

void OrvoSoravelPage::renderRecipient() {
  const std::optional<QString> code = selected_ ? std::optional<QString>(selected_->code) : std::nullopt;
  // The card is rebuilt only for another country, or when this section's box has not been filled
  // yet. Other renders leave it alone, so its opened source row and any selected text are not lost
  // to a keystroke in the search.
  if (!recipientShown_ || code != recipientCode_) {
    emptyBox(recipientBox_);
    // The old card is already due for deletion. Both pointers are cleared before the new content
    // is made, since the prompt sets neither and recipient() sets browse_ itself.
    recipient_ = nullptr;
    browse_ = nullptr;
    QWidget* shown = nullptr;
    if (selected_) {
      shown = recipient(*selected_);
      recipient_ = shown;
    } else {
      auto* prompt = new Panel(QStringLiteral("soravel-prompt"));
      auto* globe = new OrvoIcon(QStringLiteral("public"));
      prompt->add(globe);
      prompt->addWide(bold(QStringLiteral("Choose where you want to help."), QStringLiteral("soravel-prompt-title"), &OrvoTextTheme::titleMedium));
      prompt->addWide(text(QStringLiteral("Select a country to see its researched organization and contact information."),
                           QStringLiteral("soravel-prompt-text")));
      shown = prompt;
    }
    recipientBox_->addWidget(shown);
    shown->show();
    recipientShown_ = true;
    recipientCode_ = code;
  }
  // Outside the rebuild on purpose: signing in or out changes the button while the country, and so
  // the card, stays the same.
  if (browse_) browse_->setEnabled(owned());
}

// Builds the card for one country and returns it without a parent; the caller adds it to a layout.
// As a side effect browse_ points to the new card's button, whose enabled state renderRecipient()
// sets afterwards.
QWidget* OrvoSoravelPage::recipient(const SoravelCountry& country) {
  auto* card = new QWidget;
  card->setObjectName(QStringLiteral("soravel-recipient"));
  QVBoxLayout* box = stacked(card, 14);

  const SoravelOrganization& organization = country.organization;
  auto* about = new Panel(QStringLiteral("soravel-organization"));
  auto* where = new GoldText(country.code + QStringLiteral(" · ") + country.name, &OrvoTextTheme::labelLarge, false);
  where->setObjectName(QStringLiteral("soravel-recipient-country"));
  about->addWide(directoryText(where));
  about->addWide(directoryText(bold(organization.name, QStringLiteral("soravel-organization-name"), &OrvoTextTheme::headlineSmall)));
  auto* tag = new OrvoChip(OrvoChipKind::action, QStringLiteral("Acceptance unconfirmed"));
  tag->setObjectName(QStringLiteral("soravel-acceptance"));
  tag->setFocusPolicy(Qt::NoFocus);
  about->add(tag);
  about->addWide(text(QStringLiteral("Published contact email"), QStringLiteral("soravel-email-label"), &OrvoTextTheme::labelLarge));
  OrvoText* email = directoryText(text(organization.email, QStringLiteral("soravel-email"), &OrvoTextTheme::bodyLarge));
  email->setSelectable(true);
  about->addWide(email);
  OrvoButton* copy = button(OrvoButtonKind::text, QStringLiteral("Copy contact"), QStringLiteral("soravel-copy"), QStringLiteral("content_copy"));
  orvoConnectPress(copy, [this] { copyContact(); });
  about->add(copy);
  about->addWide(directoryText(text(organization.notes, QStringLiteral("soravel-notes"))));
  auto* source = new OrvoExpandableRow(QStringLiteral("Contact source"));
  source->setObjectName(QStringLiteral("soravel-source"));
  QVBoxLayout* sourceBox = stacked(source->body(), 6, QMargins(16, 0, 16, 12));
  OrvoText* url = directoryText(text(organization.sourceUrl, QStringLiteral("soravel-source-url")));
  url->setSelectable(true);
  sourceBox->addWidget(url);
  sourceBox->addWidget(text(QStringLiteral("Researched ") + organization.contactCheckedOn, QStringLiteral("soravel-researched")));
  // The website is the one detail that may be missing; its line is left out when the directory has
  // none.
  if (!organization.website.isEmpty()) {
    OrvoText* website = directoryText(text(organization.website, QStringLiteral("soravel-website")));
    website->setSelectable(true);
    sourceBox->addWidget(website);
  }
  about->addWide(source);
  box->addWidget(about);

  auto* cards = new Panel(QStringLiteral("soravel-gift-cards"));
  cards->addWide(bold(QStringLiteral("Gift cards"), QStringLiteral("soravel-gift-cards-title"), &OrvoTextTheme::titleMedium));
  cards->addWide(text(QStringLiteral("Gift card purchasing is being set up. Locally usable cards will appear once the service is "
                                     "connected and this organization confirms suitable cards."),
                      QStringLiteral("soravel-gift-cards-text")));
  OrvoButton* browse = button(OrvoButtonKind::outlined, QStringLiteral("Browse Bitrefill gift cards"), QStringLiteral("soravel-browse"));
  // Ownership is asked again at the press, because the enabled state dates from the last render
  // and the current user may have changed since. The captured copy of the country does not depend
  // on selected_, which a later selection replaces.
  orvoConnectPress(browse, [this, country] {
    if (owned()) openAccount(country);
  });
  browse_ = browse;
  cards->add(browse);
  OrvoButton* purchase = button(OrvoButtonKind::filled, QStringLiteral("Purchase gift card"), QStringLiteral("soravel-purchase"));
  purchase->setEnabled(false);
  cards->add(purchase);
  box->addWidget(cards);
  return card;
}

void OrvoSoravelPage::setTab(int tab) {
  tab_ = tab;
  render();
}

void OrvoSoravelPage::queryChanged(const QString& shown) {
  if (clearing_) return;
  query_ = shown;
  render();
}

// Both the map and the rows end here. The query is cleared with the selection, as a search left in
// place would keep listed() returning its matches above the card.
void OrvoSoravelPage::select(const SoravelCountry& country) {
  // Closes the on-screen keyboard with the field's focus.
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
  selected_ = country;
  query_.clear();
  if (search_) {
    // Clearing the field reports a text change, and the flag makes queryChanged() ignore it.
    // query_ is already empty, and the single render() below then shows the new selection and the
    // empty query together.
    clearing_ = true;
    search_->setText(QString());
    clearing_ = false;
  }
  render();
  // Once the card is laid out, its top goes to the top of the view.
  const QPointer<OrvoSoravelPage> self(this);
  QTimer::singleShot(0, this, [self] {
    // By the next turn the page may be gone, covered by its own removal from the stack, or on the
    // other tab, where recipient_ is null.
    if (!self || !self->stillShown() || !self->recipient_) return;
    QWidget* content = self->scroll_->widget();
    // Applies pending layout changes now; otherwise the position read below could date from before
    // the rows were removed and the card added.
    content->layout()->activate();
    QScrollBar* bar = self->scroll_->verticalScrollBar();
    // A card near the end cannot reach the top of the view. With its top at 900 and the bar's
    // maximum at 700, the scroll ends at 700.
    const int top = std::clamp(self->recipient_->mapTo(content, QPoint(0, 0)).y(), bar->minimum(), bar->maximum());
    // With no start value set, the movement begins at the bar's present position. The bar is the
    // parent, so the animation goes with it if the page closes, and otherwise deletes itself when
    // it stops.
    auto* scrolling = new QPropertyAnimation(bar, "value", bar);
    scrolling->setDuration(kScrollMs);
    scrolling->setEasingCurve(QEasingCurve::InOutCubic);
    scrolling->setEndValue(top);
    scrolling->start(QAbstractAnimation::DeleteWhenStopped);
  });
}

void OrvoSoravelPage::openAccount(std::optional<SoravelCountry> country) {
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
  // Checked before the account page is created, so that none is made without a route to own it.
  if (!navigator) return;
  // The account page serves the owner this page was built for, not whoever is signed in now.
  auto* page = new SoravelAccountPage(inputs_.auth, inputs_.owner, std::move(country), inputs_.openBrowser, accountOptions_);
  QFuture<QVariant> closed = navigator->push(new OrvoRoute(page, QStringLiteral("soravel-account")));
  Q_UNUSED(closed);
}

void OrvoSoravelPage::copyContact() {
  // The card and its button exist only for a selected country, and a new selection rebuilds them,
  // so selected_ is the country whose address is on the card.
  if (!selected_) return;
  QGuiApplication::clipboard()->setText(selected_->organization.email);
  // Told on the next turn, and only while the page is still shown.
  const QPointer<OrvoSoravelPage> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self || !self->stillShown()) return;
    orvoShowSnackBar(self, OrvoSnackBarRequest{QStringLiteral("Contact email copied"), 4000});
  });
}

void OrvoSoravelPage::about() {
  auto* sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("soravel-about-sheet"));
  QVBoxLayout* box = stacked(sheet, 16, QMargins(24, 24, 24, 24));
  box->addWidget(bold(QStringLiteral("How World Giving works"), QStringLiteral("soravel-about-title"), &OrvoTextTheme::titleLarge));
  const QString paragraphs[] = {
      QStringLiteral("Choose a country and a humanitarian organization. Once purchasing is connected and suitable cards are "
                     "confirmed, you will be able to buy a gift card for aid there."),
      QStringLiteral("The Soravel custodian will hold the purchased code privately, contact the receiving organization, and send "
                     "the card on your behalf. Your name will be shared only if you choose it. Delivery and acknowledgment will "
                     "be recorded separately."),
      QStringLiteral("This directory contains researched public contacts. Organizations have not been onboarded or confirmed as "
                     "gift-card recipients. Country listings do not guarantee purchase availability."),
      QStringLiteral("Connect your personal Bitrefill account to browse cards. Payments require service qualification and your "
                     "explicit approval."),
  };
  for (const QString& paragraph : paragraphs) box->addWidget(text(paragraph, QStringLiteral("soravel-about-paragraph")));
  OrvoButton* close = button(OrvoButtonKind::text, QStringLiteral("Close"), QStringLiteral("soravel-about-close"));
  box->addWidget(close, 0, Qt::AlignLeft);
  // The scroll view, with the sheet inside it, is what gets shown as the modal, so the close
  // button must pass this same widget. It is also the connection's context, which ends the
  // connection when the view is destroyed.
  auto* scroll = new OrvoScrollView(sheet);
  scroll->setObjectName(QStringLiteral("soravel-about-scroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->viewport()->setAutoFillBackground(false);
  connect(close, &OrvoButton::clicked, scroll, [scroll] { orvoCloseModal(scroll); });
  QFuture<QVariant> closed = orvoShowModalBottomSheet(this, scroll, OrvoModalOptions{QStringLiteral("soravel-about")});
  Q_UNUSED(closed);
}
