/*
 * Builds the shop screen once and then keeps re-wrapping the same widgets, so typed text survives
 * a change between the narrow and the wide layout. The constructor makes three panels, and
 * selectTab() shows one of them and hides the rest. Typed briefs and plan entries pass the privacy
 * guard before they become keywords or plan rows. Keywords last only until a brief field changes
 * or the account scope does. The daily list depends on the clock's date and the account scope, and
 * a timer renews it at local midnight. Outcomes reach the user through one shared message line.
 */
#include "app/trinity/pages/orvo_trinity_shop_page.h"

#include <QtCore/QDateTime>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>
#include <limits>

#include "app/chrome/orvo_app_bar.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/trinity/orvo_trinity_shop_keywords.h"
#include "app/trinity/trinity_shop_privacy_guard.h"
#include "app/trinity/walmart_handoff_policy.h"
#include "app/toolkit/orvo_wrap.h"
#include "app/toolkit/orvo_painted_text.h"

namespace {

const QString kSignInForRecommendations = QStringLiteral("Sign in on Quorrel to use Zovud recommendations.");
const QString kBriefChanged = QStringLiteral("The brief changed. Review its meaning keywords again.");
const QString kBadPlanEntry = QStringLiteral("Enter an item and a quantity from 1 to 999.");
// Goes through runRecommendation() and the privacy guard exactly as a typed brief does.
const QString kTodayBrief =
    QStringLiteral("Interpret today\u2019s twenty lifestyle themes into restrained, useful shopping concepts.");

// An entry's position matters: selectTab() pairs this table with the chips by index, and an empty
// tab compares unequal to every real one, so such a chip is never shown as selected.
struct TabChip {
  const char* label;
  const char* slug;
  std::optional<TrinityShopTab> tab;  // none: coming later, not selectable
};

const TabChip kTabChips[] = {
    {"Zizerod Products", "products", TrinityShopTab::products},
    {"Zizerod Recommendations", "recommendations", TrinityShopTab::recommendations},
    {"Walmart", "walmart", TrinityShopTab::walmart},
    {"Target", "target", std::nullopt},
    {"Home Depot", "home-depot", std::nullopt},
    {"Lowe's", "lowes", std::nullopt},
    {"Best Buy", "best-buy", std::nullopt},
    {"eBay", "ebay", std::nullopt},
    {"Macy's", "macys", std::nullopt},
};

struct BriefField {
  const char* label;
  const char* key;
};

// The order here is both the order on screen and the order in which the answers are joined into a
// brief.
const BriefField kBriefFieldList[] = {
    {"What kind of item do you need?", "shop-product-item"},
    {"Why do you want it?", "shop-product-purpose"},
    {"What should it represent about you?", "shop-product-meaning"},
    {"Style, season, quality, or expression", "shop-product-style"},
    {"Budget and practical constraints", "shop-product-constraints"},
    {"Anything to avoid", "shop-product-avoid"},
};

// These labels also yield the object names: "First name" becomes "shop-account-first-name".
const char* const kAccountFields[] = {"First name",   "Last name",        "Email address",
                                      "Mobile phone", "Delivery address", "Delivery note"};

// The kind is what the hand-off policy turns into an address, while the key only names the button.
// Two entries can therefore share a kind, as "orders" does for tracking and for returns, but need
// different keys.
struct Handoff {
  const char* name;
  const char* kind;
  const char* key;
};

const Handoff kHandoffs[] = {
    {"Account", "account", "shop-walmart-account"},
    {"Walmart+", "plus", "shop-walmart-plus"},
    {"Cart and checkout", "cart", "shop-walmart-cart"},
    {"Orders and tracking", "orders", "shop-walmart-orders"},
    {"Delivery and shopper chat", "delivery", "shop-walmart-delivery"},
    {"Customer care", "help", "shop-walmart-support"},
    {"Returns and refunds", "orders", "shop-walmart-returns"},
};

// The round quantity badge of a plan row, in the theme's primary colours at paint time.
class QuantityBadge : public OrvoControl {
 public:
  // The size is fixed because addPlanItem() admits quantities up to 999, so at most three digits
  // have to fit. The number is painted rather than held in a label, hence the spoken name set
  // here.
  explicit QuantityBadge(qint64 quantity) : text_(QString::number(quantity)) {
    orvoExposePaintedTexts(this);
    setAccessibleName(QStringLiteral("Quantity ") + text_);
    setFixedSize(36, 36);
  }
  const QString& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const OrvoTheme t = theme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(t->colorScheme.primaryContainer);
    // One pixel of inset on each side leaves a circle 34 pixels across, so its antialiased edge is
    // not cut off by the 36-pixel widget.
    painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    orvoDrawText(painter, this, rect(), t->textTheme.labelLarge, text_, Qt::AlignCenter,
                 t->colorScheme.onPrimaryContainer);
  }

 private:
  QString text_;
};

// A branded surface with 24-pixel corners and padding whose height follows its width, so wrapped
// text inside it is as tall as it is at the width it really has.
class ShopSurface : public OrvoTamberloSurface {
 public:
  static constexpr int kPadding = 24;
  explicit ShopSurface(QWidget* child, bool frost = false) : OrvoTamberloSurface(child) {
    setBorderRadius(OrvoCornerRadii::all(24));
    setPadding(OrvoInsets::all(kPadding));
    setFrost(frost);
  }
  bool hasHeightForWidth() const override { return child() && child()->hasHeightForWidth(); }
  // The child is measured at the width left inside the padding, and the padding is then added back
  // to its height. At a width of 400 the child is asked about 352, and 48 is added to its answer.
  // Below 48 the child is asked about 0, never a negative width. A child must exist, which
  // hasHeightForWidth() tests.
  int heightForWidth(int width) const override {
    return child()->heightForWidth(std::max(0, width - 2 * kPadding)) + 2 * kPadding;
  }
};

OrvoText* heading(const QString& text) {
  auto* label = new OrvoText(text);
  label->setRole(&OrvoTextTheme::titleLarge);
  label->setWordWrap(true);
  return label;
}

OrvoText* paragraph(const QString& text) {
  auto* label = new OrvoText(text);
  label->setWordWrap(true);
  return label;
}

// The layout makes the new widget the parent of the children, so they are deleted with it. More
// rows can be appended later through columnOf().
QWidget* column(std::initializer_list<QWidget*> children, int spacing = 12) {
  auto* widget = new QWidget;
  auto* layout = new QVBoxLayout(widget);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  for (QWidget* child : children) layout->addWidget(child);
  return widget;
}

// The cast is unchecked, so pass only widgets whose layout is a QVBoxLayout, such as those made by
// column().
QVBoxLayout* columnOf(QWidget* widget) { return static_cast<QVBoxLayout*>(widget->layout()); }

// A whole number with an optional sign; none for anything else (or one too large to hold).
std::optional<qint64> wholeNumber(const QString& text) {
  qsizetype i = 0;
  const bool negative = !text.isEmpty() && text.front() == u'-';
  if (!text.isEmpty() && (text.front() == u'-' || text.front() == u'+')) i = 1;
  // Catches the empty text and a lone "+" or "-", which would otherwise come out as 0.
  if (i >= text.size()) return std::nullopt;
  qint64 value = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text.at(i).unicode();
    // Only ASCII digits pass, so "1.5", "1 000" and digits of other scripts give none.
    if (c < '0' || c > '9') return std::nullopt;
    // Tests before multiplying, because signed overflow is undefined. With 922337203685477580 read
    // so far, a final 7 still fits and gives the largest qint64, while a final 8 lowers the bound
    // to 922337203685477579 and is refused. The sign is applied last, so the most negative qint64
    // is refused too.
    if (value > (std::numeric_limits<qint64>::max() - (c - '0')) / 10) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

QStringList meaningKeywordsOf(const QString& brief) {
  // A word is a letter followed by at least two more letters, apostrophes or hyphens, so "tv" is
  // passed over and "well-made" stays whole.
  static const QRegularExpression words(QStringLiteral("[A-Za-z][A-Za-z'-]{2,}"));
  static const QSet<QString> stopWords{"the", "and", "for", "with", "that", "this", "from", "want", "need"};
  QStringList keywords;
  QRegularExpressionMatchIterator it = words.globalMatch(trinity_shop::asciiMatchCopy(brief.toLower()));
  // The limit counts the keywords kept, so stop words and repeats do not use it up.
  while (it.hasNext() && keywords.size() < 20) {
    const QString word = it.next().captured();
    if (!stopWords.contains(word) && !keywords.contains(word)) keywords << word;
  }
  return keywords;
}

OrvoChip* keywordChip(const QString& keyword) {
  auto* chip = new OrvoChip(OrvoChipKind::action, keyword);
  // The chip only displays a word and has no click handler, so keyboard focus passes it by.
  chip->setFocusPolicy(Qt::NoFocus);
  chip->setAccessibleName(keyword);
  return chip;
}

}  // namespace

// The parameter is moved from first, so the scope and the tab are read from inputs_, which must
// stay declared before them. The body runs in a fixed order: applyLayout() needs the covenant,
// tabs, panels and message line to exist, and selectTab() needs the chips and panels.
OrvoTrinityShopPage::OrvoTrinityShopPage(OrvoTrinityShopPageInputs inputs, OrvoClock* clock, QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      clock_(clock ? clock : &OrvoClock::system()),
      accountScope_(inputs_.accountScope),
      tab_(inputs_.initialTab) {
  setObjectName(QStringLiteral("trinity-shop"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  OrvoAppBarConfig bar;
  auto* title = new OrvoText(QStringLiteral("Zizerod Shop"));
  title->setWordWrap(false);
  bar.title = title;
  layout->addWidget(new OrvoAppBar(std::move(bar)));

  auto* covenantTitle = heading(QStringLiteral("A covenant before commerce"));
  covenant_ = column({covenantTitle,
                      paragraph(QStringLiteral("Zizerod Shop serves stewardship, usefulness, beauty, preparedness, and a "
                                               "well-ordered life. It never sells the Word, turns worship into "
                                               "merchandise, or pressures a purchase through faith.")),
                      paragraph(QStringLiteral("You remain free to buy, wait, repair, borrow, or choose nothing. A product "
                                               "can reflect care or dignity; Zizerod never calls it divinely chosen."))});
  covenant_->setObjectName(QStringLiteral("trinity-shop-covenant"));

  auto* chips = new OrvoWrap;
  for (const TabChip& entry : kTabChips) {
    auto* chip = new OrvoChip(OrvoChipKind::choice, QString::fromUtf8(entry.label));
    chip->setObjectName(QStringLiteral("shop-tab-") + QLatin1String(entry.slug));
    if (entry.tab) {
      const TrinityShopTab tab = *entry.tab;
      connect(chip, &OrvoChip::clicked, this, [this, tab] { selectTab(tab); });
    } else {
      chip->setIconName(QStringLiteral("schedule"));
      chip->setEnabled(false);
    }
    chips->add(chip);
    // Disabled chips are added as well, which keeps this list in step with kTabChips for
    // selectTab().
    tabChips_ << chip;
  }
  tabs_ = column({chips, paragraph(QStringLiteral("Target through Macy\u2019s are Coming Soon."))}, 8);

  // The order must match the numeric values of TrinityShopTab, because selectTab() shows the panel
  // whose index equals the tab's value.
  panelWidgets_ = {products(), recommendations(), walmart()};
  panels_ = new QWidget;
  auto* panelColumn = new QVBoxLayout(panels_);
  panelColumn->setContentsMargins(0, 0, 0, 0);
  for (QWidget* panel : panelWidgets_) panelColumn->addWidget(panel);

  messageLine_ = new OrvoText;
  messageLine_->setObjectName(QStringLiteral("shop-message"));
  messageLine_->setWordWrap(true);
  messageLine_->setBreaksLongWords(true);
  messageLine_->setAccessibleName(QStringLiteral("Shop message"));
  messageLine_->hide();

  orvoWatchTamberloLook(this, [this] { applyLayout(); });
  applyLayout();
  // Selecting the tab already held in tab_ is not idle: all three panels are still unhidden here,
  // and this call hides the other two and marks the right chip.
  selectTab(tab_);
  scheduleMidnight();
}

OrvoTrinityShopPage::~OrvoTrinityShopPage() {
  // Must be set before the form is emptied. From here setAccountFormOpen() creates no fields, and
  // invalidateBrief() and runRecommendation() return at once.
  closing_ = true;
  // The clock can outlive the page, so a pending midnight call is withdrawn instead of being left
  // to fire later.
  if (midnightTimer_) clock_->cancel(*midnightTimer_);
  // The account form and the brief leave with the page; nothing of them was kept elsewhere.
  setAccountFormOpen(false);
}

QWidget* OrvoTrinityShopPage::products() {
  auto* panel = column({heading(QStringLiteral("Find It For Me")),
                        paragraph(QStringLiteral("Tell Zizerod what you need, why you need it, and what it should "
                                                 "represent. Zizerod combines the meaning instead of matching one word "
                                                 "mechanically."))});
  panel->setObjectName(QStringLiteral("shop-panel-products"));
  for (const BriefField& entry : kBriefFieldList) {
    OrvoTextField* input = field(QString::fromUtf8(entry.label), QString::fromUtf8(entry.key));
    // Every change of the value counts, a cursor or selection move included.
    QLineEdit* edit = input->lineEdit();
    connect(edit, &QLineEdit::textChanged, this, [this] { invalidateBrief(); });
    connect(edit, &QLineEdit::cursorPositionChanged, this, [this] { invalidateBrief(); });
    connect(edit, &QLineEdit::selectionChanged, this, [this] { invalidateBrief(); });
    briefFields_ << input;
    columnOf(panel)->addWidget(input);
  }
  columnOf(panel)->addWidget(paragraph(QStringLiteral(
      "A future Vivor review may assess practicality, household fit, care, elegance, and budget. It is not active in "
      "this release and will never invent product facts.")));
  auto* prepare = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Prepare Zovud brief"));
  prepare->setObjectName(QStringLiteral("shop-prepare-brief"));
  orvoConnectPress(prepare, [this] { prepareBrief(); });
  columnOf(panel)->addWidget(prepare, 0, Qt::AlignLeft);

  keywordChips_ = new OrvoWrap;
  auto* find = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Find with Zizerod"));
  find->setObjectName(QStringLiteral("shop-run-recommendation"));
  // The brief is read at the press, not when the button is made, so it holds what the fields say
  // at that moment.
  orvoConnectPress(find, [this] { runRecommendation(productBrief()); });
  keywordArea_ = column({keywordChips_});
  columnOf(keywordArea_)->addWidget(find, 0, Qt::AlignLeft);
  // The "Find" button sits in this area too, so it can be pressed only while there are keywords to
  // review. setKeywords() shows and hides both together.
  keywordArea_->hide();
  columnOf(panel)->addWidget(keywordArea_);
  return panel;
}

QWidget* OrvoTrinityShopPage::recommendations() {
  auto* panel = column({heading(QStringLiteral("Zizerod Daily Twenty")),
                        paragraph(QStringLiteral("Twenty rotating lifestyle themes are paired with bounded Zovud "
                                                 "passages. Results are Zizerod\u2019s Zovud-grounded "
                                                 "interpretation\u2014not divine endorsement and never a reason to buy "
                                                 "what you do not need."))});
  panel->setObjectName(QStringLiteral("shop-panel-recommendations"));
  dailyChips_ = new OrvoWrap;
  // Stays hidden until refreshDaily() cannot produce a list, and then shows the reason where the
  // chips would be.
  dailyFailure_ = paragraph(QString());
  dailyFailure_->setBreaksLongWords(true);
  dailyFailure_->hide();
  auto* interpret = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Interpret today with Zizerod"));
  interpret->setObjectName(QStringLiteral("shop-interpret-today"));
  orvoConnectPress(interpret, [this] { runRecommendation(kTodayBrief); });
  columnOf(panel)->addWidget(dailyChips_);
  columnOf(panel)->addWidget(dailyFailure_);
  columnOf(panel)->addWidget(interpret, 0, Qt::AlignLeft);
  return panel;
}

QWidget* OrvoTrinityShopPage::walmart() {
  auto* panel = column({heading(QStringLiteral("Walmart workspace")),
                        paragraph(QStringLiteral("Independent shopping assistant; not affiliated with or endorsed by Walmart.")),
                        paragraph(QStringLiteral("Zizerod can prepare ordinary account and shopping details, but "
                                                 "passwords, verification codes, or payment information belong only on "
                                                 "Walmart\u2019s official page.")),
                        heading(QStringLiteral("Your local plan"))});
  panel->setObjectName(QStringLiteral("shop-panel-walmart"));
  auto* rows = new QWidget;
  rows->setObjectName(QStringLiteral("shop-plan-rows"));
  planRows_ = new QVBoxLayout(rows);
  planRows_->setContentsMargins(0, 0, 0, 0);
  planRows_->setSpacing(8);
  columnOf(panel)->addWidget(rows);

  planItem_ = field(QStringLiteral("Item description"), QStringLiteral("shop-plan-item"));
  planQuantity_ = field(QStringLiteral("Quantity"), QStringLiteral("shop-plan-quantity"));
  // A hint for on-screen keyboards, not a filter: other characters can still be typed, and
  // addPlanItem() parses the text itself.
  planQuantity_->lineEdit()->setInputMethodHints(Qt::ImhPreferNumbers);
  planQuantity_->setText(QStringLiteral("1"));
  auto* add = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Add to local plan"));
  add->setObjectName(QStringLiteral("shop-add-plan-item"));
  orvoConnectPress(add, [this] { addPlanItem(); });
  columnOf(panel)->addWidget(planItem_);
  columnOf(panel)->addWidget(planQuantity_);
  columnOf(panel)->addWidget(add, 0, Qt::AlignLeft);

  accountSection_ = new OrvoExpandableRow(QStringLiteral("Prepare account information"),
                                          QStringLiteral("Route-memory only; cleared when this screen closes"));
  accountSection_->setObjectName(QStringLiteral("shop-account-preparation"));
  accountSection_->header()->setSubtitleMaxLines(3);  // that nothing typed here is kept, in full
  // The body needs its layout before the row is first opened, because setAccountFormOpen() adds
  // the fields through it.
  auto* accountColumn = new QVBoxLayout(accountSection_->body());
  accountColumn->setSpacing(12);
  // The fields exist only while the row is open: expanding creates them and collapsing destroys
  // them. Code that closes the form should collapse the row, as selectTab() does, so that the row
  // and its fields agree.
  connect(accountSection_, &OrvoExpandableRow::expandedChanged, this, [this](bool open) { setAccountFormOpen(open); });
  columnOf(panel)->addWidget(accountSection_);

  for (const Handoff& entry : kHandoffs) {
    columnOf(panel)->addWidget(handoffButton(QString::fromUtf8(entry.name), QString::fromUtf8(entry.kind),
                                             QString::fromUtf8(entry.key)),
                               0, Qt::AlignLeft);
  }
  showPlan();
  return panel;
}

OrvoTextField* OrvoTrinityShopPage::field(const QString& label, const QString& key) {
  auto* input = new OrvoTextField(label);
  input->setObjectName(key);
  return input;
}

OrvoButton* OrvoTrinityShopPage::handoffButton(const QString& name, const QString& kind, const QString& key) {
  auto* button = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("Open official Walmart ") + name);
  button->setObjectName(key);
  // At a large text size the longest of these is wider than a phone: it gives up the middle of
  // its words to an ellipsis, keeping the page it opens in view, instead of pushing the whole shop
  // past the window's side.
  button->setTextElideMode(Qt::ElideMiddle);
  button->setSizePolicy(QSizePolicy::Preferred, button->sizePolicy().verticalPolicy());
  connect(button, &OrvoButton::clicked, this, [this, kind] { open(kind); });
  return button;
}

void OrvoTrinityShopPage::applyLayout() {
  // Wide needs both a presentation above this page and enough width. Either can change later,
  // which is why resizing, a new parent, showing and a change of look all come back here.
  const bool wide = OrvoTamberloPresentation::maybeOf(this) && width() >= kWideWidth;
  // The test of body_ makes the first call build the page even when wide_ already has the right
  // value. Later calls return here unless the form really changes, so resizing within one form
  // costs nothing.
  if (wide_ == wide && body_) return;
  wide_ = wide;
  // The kept parts leave the old wrappers before those go.
  for (QWidget* part : {covenant_, tabs_, panels_, static_cast<QWidget*>(messageLine_)}) part->setParent(nullptr);
  // The old viewport still reaches the filter while its scroll area is half destroyed.
  scroll_ = nullptr;
  // Deletes the old wrappers with everything still inside them, which is why the kept parts were
  // detached first. On the first call it is null and nothing happens.
  delete body_;

  const int padding = wide ? 24 : 16;
  auto* content = new QWidget;
  auto* list = new QVBoxLayout(content);
  list->setContentsMargins(padding, padding, padding, padding);
  list->setSpacing(16);
  if (wide) {
    list->addWidget(new ShopSurface(covenant_, true));
  } else {
    auto* card = new OrvoCard;
    auto* inside = new QVBoxLayout(card);
    inside->setContentsMargins(0, 0, 0, 0);
    inside->addWidget(covenant_);
    list->addWidget(card);
  }
  list->addWidget(tabs_);
  if (wide) {
    list->addWidget(new ShopSurface(panels_));
  } else {
    list->addWidget(panels_);
  }
  list->addWidget(messageLine_);
  list->addStretch(1);
  // Taking a widget from its parent hides it, so the kept parts have to be shown again. The
  // message line returns only if there is a message.
  for (QWidget* part : {covenant_, tabs_, panels_}) part->show();
  messageLine_->setVisible(message_.has_value());

  auto* centred = new QWidget;
  auto* row = new QHBoxLayout(centred);
  row->setContentsMargins(0, 0, 0, 0);
  // Centred and at most 1,200 wide: the margins take only what the list cannot.
  if (wide) content->setMaximumWidth(1200);
  // The stretches of 1, 1000 and 1 give the content nearly the whole width until its cap. In a
  // view 1,600 wide the content stops at 1,200 and each side takes 200.
  row->addStretch(1);
  row->addWidget(content, 1000);
  row->addStretch(1);
  scroll_ = new OrvoScrollView(centred);
  scroll_->setObjectName(QStringLiteral("trinity-shop-scroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->viewport()->setAutoFillBackground(false);
  // The scroll area is new after each rebuild, so the filter has to be installed on its viewport
  // again.
  scroll_->viewport()->installEventFilter(this);
  body_ = wide ? static_cast<QWidget*>(new OrvoTamberloBackdrop(scroll_)) : scroll_;
  static_cast<QVBoxLayout*>(layout())->addWidget(body_, 1);
  body_->show();
}

bool OrvoTrinityShopPage::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // Runs after the base class has handled the event. A new parent can bring a presentation into
  // reach or take it away, which may change the form.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) applyLayout();
  // The day may have changed while the page was hidden, so the visible list is computed again.
  if (event->type() == QEvent::Show && tab_ == TrinityShopTab::recommendations) refreshDaily();
  return handled;
}

void OrvoTrinityShopPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyLayout();
}

bool OrvoTrinityShopPage::eventFilter(QObject* watched, QEvent* event) {
  // A press that reached the list itself landed outside every field: the field lets go of the
  // focus (and a drag of the list starts with such a press).
  if (scroll_ && watched == scroll_->viewport() && event->type() == QEvent::MouseButtonPress) {
    QWidget* focused = QApplication::focusWidget();
    if (focused && isAncestorOf(focused)) focused->clearFocus();
  }
  return QWidget::eventFilter(watched, event);
}

void OrvoTrinityShopPage::selectTab(TrinityShopTab tab) {
  // Worked out before tab_ is overwritten. It is false when the Walmart tab is selected again, so
  // a form being filled in stays open.
  const bool leftWalmart = tab_ == TrinityShopTab::walmart && tab != TrinityShopTab::walmart;
  tab_ = tab;
  for (int i = 0; i < tabChips_.size(); ++i) tabChips_[i]->setSelected(kTabChips[i].tab == tab);
  for (int i = 0; i < panelWidgets_.size(); ++i) panelWidgets_[i]->setVisible(i == int(tab));
  // The account form lives only while it is on screen.
  if (leftWalmart) accountSection_->setExpanded(false);
  if (tab == TrinityShopTab::recommendations) refreshDaily();
  // A message belongs to the tab where it arose, so switching clears it.
  setMessage(std::nullopt);
}

void OrvoTrinityShopPage::setAccountScope(const QString& scope) {
  // Setting the same scope again keeps the brief and its keywords.
  if (scope == accountScope_) return;
  accountScope_ = scope;
  // The keywords go before the fields are emptied. Otherwise the first emptied field would make
  // invalidateBrief() announce that the brief had changed.
  setKeywords({});
  for (OrvoTextField* input : briefFields_) input->setText(QString());
  setMessage(std::nullopt);
  refreshDaily();
}

// Opening also starts by wiping whatever is left, so the form is always blank and its fields are
// never doubled. Each text is emptied before its field is deleted. The pointers turn null if a
// field was destroyed elsewhere, and such entries are skipped.
void OrvoTrinityShopPage::setAccountFormOpen(bool open) {
  for (const QPointer<OrvoTextField>& input : accountFields_) {
    if (!input) continue;
    input->setText(QString());
    delete input.data();
  }
  accountFields_.clear();
  if (!open || closing_) return;
  for (const char* label : kAccountFields) {
    auto* input = new OrvoTextField(QString::fromUtf8(label));
    input->setObjectName(QStringLiteral("shop-account-") + QString::fromUtf8(label).toLower().replace(u' ', u'-'));
    accountSection_->body()->layout()->addWidget(input);
    accountFields_ << input;
  }
}

// Passing none hides the line and announces nothing. An actual message is also handed to the
// platform to be announced, so avoid setting one that is replaced at once.
void OrvoTrinityShopPage::setMessage(std::optional<QString> message) {
  message_ = std::move(message);
  messageLine_->setText(message_.value_or(QString()));
  messageLine_->setVisible(message_.has_value());
  if (message_) OrvoPlatformSettings::instance().announce(*message_);
}

void OrvoTrinityShopPage::setKeywords(QStringList keywords) {
  keywords_ = std::move(keywords);
  keywordChips_->clear();
  for (const QString& keyword : std::as_const(keywords_)) keywordChips_->add(keywordChip(keyword));
  keywordArea_->setVisible(!keywords_.isEmpty());
}

// Unanswered fields still add a space to the joined text, which does not affect the keywords. When
// the guard refuses, its explanation is shown and the keywords are left as they were.
void OrvoTrinityShopPage::prepareBrief() {
  QStringList texts;
  for (OrvoTextField* input : std::as_const(briefFields_)) texts << input->text();
  const QString brief = orvoTrim(texts.join(QLatin1Char(' ')));
  try {
    const TrinityShopPrivacyResult verdict = TrinityShopPrivacyGuard::check(brief);
    if (!verdict.allowed) {
      setMessage(verdict.explanation);
      return;
    }
  } catch (const OrvoError&) {
    return;  // over the guard's limit: the page stays as it was
  }
  // Has to come before the message, whose wording depends on whether any keywords were found.
  setKeywords(meaningKeywordsOf(brief));
  setMessage(keywords_.isEmpty() ? QStringLiteral("Tell Zizerod a little more about what the item should express.")
                                 : QStringLiteral("Review these meaning keywords, then continue with Zizerod."));
}

// Puts one answer on each line and leaves out blank ones: "coat", an empty field and "warm" become
// two lines. prepareBrief() joins with spaces instead, so the two texts differ.
QString OrvoTrinityShopPage::productBrief() const {
  QStringList texts;
  for (OrvoTextField* input : briefFields_) {
    if (!orvoIsBlank(input->text())) texts << input->text();
  }
  return texts.join(QLatin1Char('\n'));
}

void OrvoTrinityShopPage::runRecommendation(const QString& brief) {
  if (closing_) return;
  try {
    // The brief is checked here again, since this path joins it differently and also serves the
    // daily brief, which never passes prepareBrief().
    const TrinityShopPrivacyResult verdict = TrinityShopPrivacyGuard::check(brief);
    // Nothing is sent in this release: an allowed brief only hears that it needs an account.
    setMessage(verdict.allowed ? kSignInForRecommendations : verdict.explanation);
  } catch (const OrvoError&) {
    setMessage(QStringLiteral("The Shop brief is too long."));
  }
}

void OrvoTrinityShopPage::addPlanItem() {
  const QString description = orvoTrim(planItem_->text());
  try {
    // The guard comes before the test of the entry, so refused text hears the guard's explanation
    // even when the quantity is wrong as well.
    const TrinityShopPrivacyResult verdict = TrinityShopPrivacyGuard::check(description);
    if (!verdict.allowed) {
      setMessage(verdict.explanation);
      return;
    }
    // " 12 " gives 12, while "1.5" or an empty field gives none. "0" and "-3" parse, but the range
    // test below refuses them.
    const std::optional<qint64> quantity = wholeNumber(orvoTrim(planQuantity_->text()));
    if (description.isEmpty() || !quantity || *quantity < 1 || *quantity > 999) {
      setMessage(kBadPlanEntry);
      return;
    }
    // Stamps that only ever grow: two additions in one microsecond still get distinct ids.
    const TrinityShopItem item(description, QStringLiteral("item-%1").arg(clock_->uniqueStampMicros()), *quantity);
    const TrinityShopOperation addition(QStringLiteral("mutation-%1").arg(clock_->uniqueStampMicros()),
                                        TrinityShopOperationType::addItem, item);
    // Works on a copy and replaces the plan as a whole, so if the new plan's constructor throws,
    // the old plan and its rows stay.
    QList<TrinityShopItem> items = plan_.items();
    items << addition.item();
    plan_ = TrinityShopPlan(std::move(items), TrinityShopPlanState::ready);
  } catch (const OrvoError& error) {
    // Refused by the plan's own rules (too long, a 101st item): nothing changes, not even the line.
    orvoLog("Shop", QStringLiteral("plan addition refused: ") + error.typeName());
    return;
  }
  showPlan();
  // Cleared only after a successful addition, so a refused entry can be corrected. The quantity
  // keeps its value for the next item.
  planItem_->setText(QString());
  setMessage(QStringLiteral("Added to your local Walmart plan."));
}

void OrvoTrinityShopPage::showPlan() {
  // Taking an item out of the layout deletes neither it nor its widget, so both are deleted here.
  // The loop ends when takeAt() returns null.
  while (QLayoutItem* old = planRows_->takeAt(0)) {
    delete old->widget();
    delete old;
  }
  for (const TrinityShopItem& item : plan_.items()) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("shop-plan-row"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    line->addWidget(new QuantityBadge(item.quantity()));
    OrvoText* description = paragraph(item.description());
    description->setBreaksLongWords(true);
    line->addWidget(description, 1);
    planRows_->addWidget(row);
  }
}

void OrvoTrinityShopPage::open(const QString& kind) {
  QString address;
  try {
    address = WalmartHandoffPolicy::buildFromHandoff(TrinityShopHandoff(kind));
  } catch (const OrvoError& error) {
    // A refused address opens nothing and leaves the page as it was.
    orvoLog("Shop", QStringLiteral("hand-off refused: ") + error.typeName());
    return;
  }
  // Without a handler the button does nothing. The page itself opens no address; it only passes it
  // on.
  if (inputs_.openHandoff) inputs_.openHandoff(address);
}

void OrvoTrinityShopPage::invalidateBrief() {
  // One edit can raise several of the connected signals. The first empties the keywords, and the
  // others then return here, so the message is announced once.
  if (closing_ || keywords_.isEmpty()) return;
  setKeywords({});
  setMessage(kBriefChanged);
}

void OrvoTrinityShopPage::refreshDaily() {
  if (!dailyChips_) return;
  OrvoWrap* chips = dailyChips_;
  chips->clear();
  // The date is the local calendar day, matching the local midnight that scheduleMidnight() waits
  // for.
  const QDate today = QDateTime::fromMSecsSinceEpoch(clock_->nowMillis()).date();
  try {
    // The same day and scope are the whole input, so a change of either calls for a refresh.
    daily_ = OrvoTrinityShopDailyKeywords::forDate(today, accountScope_).keywords;
    dailyFailure_->hide();
  } catch (const OrvoError& error) {
    // A clock before the first day, or an identity out of bounds: the reason stands in place of the list.
    daily_.clear();
    dailyFailure_->setText(error.message());
    dailyFailure_->show();
  }
  for (const QString& keyword : std::as_const(daily_)) chips->add(keywordChip(keyword));
}

void OrvoTrinityShopPage::scheduleMidnight() {
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock_->nowMillis());
  const QDateTime midnight(now.date().addDays(1), QTime(0, 0));
  // The clock takes microseconds: at 23:59:30 the 30,000 ms left become 30,000,000. The floor of
  // 1,000 keeps the delay above zero if midnight is reached between the steps.
  const qint64 delayMicros = std::max<qint64>(1000, now.msecsTo(midnight) * 1000);
  // The callback holds a guarded pointer, so it does nothing if the page is already gone.
  const QPointer<OrvoTrinityShopPage> self(this);
  midnightTimer_ = clock_->schedule(delayMicros, [self] {
    if (!self) return;
    // This timer has fired, so its handle is dropped before anything else, leaving the destructor
    // nothing stale to cancel.
    self->midnightTimer_.reset();
    // Other tabs need no refresh now, because selectTab() computes the list when the
    // recommendations are opened.
    if (self->tab_ == TrinityShopTab::recommendations) self->refreshDaily();
    // The wait is measured afresh each night instead of adding 24 hours, so days of 23 or 25 hours
    // at a clock change still end on time.
    self->scheduleMidnight();
  });
}
