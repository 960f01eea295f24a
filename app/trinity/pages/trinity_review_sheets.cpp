/*
 * Two sheets display a product or cart observation and run one action each through a callback
 * given by their owner. setConfiguration replaces the observation and the callback at any time,
 * even while an action is awaited, and refresh then writes the current fields to the widgets. An
 * action raises busy_, waits for the callback and turns an exception into a fixed message. The
 * small line builders serve both sheets, so an offer reads the same in each.
 */
#include "app/trinity/pages/trinity_review_sheets.h"

#include <QtCore/QPointer>
#include <algorithm>
#include <QtWidgets/QBoxLayout>

#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/trinity/trinity_retail_observations.h"
#include "app/trinity/trinity_retailer_config.h"

namespace {

// Host texts (names, sellers) are shown as plain text.
OrvoText* reviewText(QWidget* parent, OrvoText::Role role = &OrvoTextTheme::bodyMedium) {
  auto* text = new OrvoText(QString(), parent);
  text->setTextFormat(Qt::PlainText);
  text->setRole(role);
  text->setWordWrap(true);
  text->setBreaksLongWords(true);
  return text;
}

OrvoButton* returnButton(QWidget* sheet) {
  auto* button = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Return to Walmart"), sheet);
  button->setObjectName(QStringLiteral("review-return"));
  QObject::connect(button, &OrvoButton::clicked, sheet, [sheet] { orvoCloseModal(sheet); });
  return button;
}

}  // namespace

// A pack text of "12 ct" with 12 units gives "12 ct · 12 unit(s) per pack".
QString trinityPackLine(const TrinityProductSnapshot& product) {
  return product.pack() + QStringLiteral(" · ") + QString::number(product.unitsPerPack()) +
         QStringLiteral(" unit(s) per pack");
}

// The price goes to trinityPriceText in minor units and is labelled as the price of one pack, not
// of one unit in it nor of the chosen quantity.
QString trinityPriceLine(const TrinityProductSnapshot& product) {
  return QStringLiteral("One-time purchase · $") + trinityPriceText(product.unitPriceMinor()) +
         QStringLiteral(" per pack");
}

// The name comes from the retailer configuration, not from the product, so the line does not vary
// with the item.
QString trinitySellerLine() {
  return QStringLiteral("Sold and shipped by ") + TrinityRetailerConfig::current().sellerName;
}

QString trinityFulfillmentLine(const TrinityProductSnapshot& product) {
  return QStringLiteral("Selected fulfillment: ") + product.fulfillmentMethod();
}

// ---- Product sheet ----

TrinityProductSheet::TrinityProductSheet(std::shared_ptr<const TrinityProductSnapshot> snapshot, Prepare onPrepare,
                                         QWidget* parent)
    : QWidget(parent), snapshot_(std::move(snapshot)), onPrepare_(std::move(onPrepare)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 16, 24, 16);
  column->setSpacing(8);
  auto* title = reviewText(this, &OrvoTextTheme::titleLarge);
  title->setText(QStringLiteral("Walmart item observation"));
  column->addWidget(title);

  // Both this text and the details are built once; refresh shows exactly one of them, depending on
  // whether there is a snapshot.
  expired_ = reviewText(this);
  expired_->setText(QStringLiteral("This observation expired or the page changed. Read the item again."));
  column->addWidget(expired_);

  details_ = new QWidget(this);
  auto* detailColumn = new QVBoxLayout(details_);
  detailColumn->setContentsMargins(0, 0, 0, 0);
  detailColumn->setSpacing(4);
  name_ = reviewText(details_, &OrvoTextTheme::titleMedium);
  packLine_ = reviewText(details_);
  priceLine_ = reviewText(details_);
  sellerLine_ = reviewText(details_);
  fulfillmentLine_ = reviewText(details_);
  note_ = reviewText(details_, &OrvoTextTheme::bodySmall);
  for (QWidget* line : {name_, packLine_, priceLine_, sellerLine_, fulfillmentLine_, note_}) {
    detailColumn->addWidget(line);
  }
  column->addWidget(details_);

  auto* explanation = reviewText(this);
  explanation->setText(QStringLiteral("Quantity is the number of the observed packs."));
  column->addWidget(explanation);

  auto* row = new QHBoxLayout;
  decrease_ = orvoIconButton(QStringLiteral("remove"), QStringLiteral("Fewer packs"),
                             QStringLiteral("product-quantity-decrease"));
  increase_ = orvoIconButton(QStringLiteral("add"), QStringLiteral("More packs"),
                             QStringLiteral("product-quantity-increase"));
  quantityText_ = reviewText(this);
  quantityText_->setWordWrap(false);
  quantityText_->setObjectName(QStringLiteral("product-quantity"));
  row->addWidget(decrease_);
  row->addWidget(quantityText_);
  row->addWidget(increase_);
  row->addStretch(1);
  column->addLayout(row);
  connect(decrease_, &OrvoButton::clicked, this, [this] { step(-1); });
  connect(increase_, &OrvoButton::clicked, this, [this] { step(1); });

  prepareButton_ = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Prepare cart quantity"), this);
  prepareButton_->setObjectName(QStringLiteral("product-prepare-cart"));
  connect(prepareButton_, &OrvoButton::clicked, this, [this] { prepare(); });
  column->addWidget(prepareButton_);

  messageText_ = reviewText(this);
  messageText_->setObjectName(QStringLiteral("product-message"));
  column->addWidget(messageText_);
  column->addWidget(returnButton(this), 0, Qt::AlignLeft);
  refresh();
}

void TrinityProductSheet::setConfiguration(std::shared_ptr<const TrinityProductSnapshot> snapshot, Prepare onPrepare) {
  // Compared by pointer: the owner calls this on every controller change, and with the same
  // snapshot a choice of 3 packs stays 3, while another snapshot or null starts again at 1. busy_
  // is left alone, because the running prepare() clears it itself.
  if (snapshot != snapshot_) {
    quantity_ = 1;
    prepared_ = false;
    message_.clear();
  }
  snapshot_ = std::move(snapshot);
  onPrepare_ = std::move(onPrepare);
  refresh();
}

// Once a preparation has started this stays false until a different snapshot arrives, since
// prepared_ remains set after success and failure alike.
bool TrinityProductSheet::isActive() const { return snapshot_ && onPrepare_ && !busy_ && !prepared_; }

void TrinityProductSheet::step(int delta) {
  if (!isActive()) return;
  // At 1 a step of -1 gives 0 and is clamped back to 1; at kMaxPacks a step of 1 changes nothing.
  quantity_ = std::clamp(quantity_ + delta, 1, kMaxPacks);
  refresh();
}

QCoro::Task<void> TrinityProductSheet::prepare() {
  if (busy_ || prepared_ || !snapshot_ || !onPrepare_) co_return;
  // setConfiguration can replace these fields during the wait, so the request works on copies. The
  // copy of the callback matters most: a coroutine lambda reads its captures from the function
  // object, which must live until the coroutine finishes.
  const int packs = quantity_;
  const std::shared_ptr<const TrinityProductSnapshot> snapshot = snapshot_;
  const Prepare call = onPrepare_;
  // One preparation per observation, even when it succeeds.
  busy_ = true;
  // Means asked, not verified. It is not undone on failure, because the cart may have changed
  // anyway; only another snapshot allows a new request.
  prepared_ = true;
  message_.clear();
  refresh();
  // The sheet can be closed and deleted during the wait, so no member may be touched after it
  // without this check.
  QPointer<TrinityProductSheet> self(this);
  bool failed = false;
  try {
    co_await call(snapshot, packs);
  } catch (...) {
    failed = true;
  }
  if (!self) co_return;
  // A failure is told only under the item it belongs to; if another observation came in meanwhile,
  // the message would mislead.
  if (failed && snapshot_ == snapshot) {
    message_ = QStringLiteral("We could not verify the cart change. Check the current cart on Walmart before another "
                              "change.");
  }
  // Cleared whatever the snapshot is now, otherwise a newly arrived item would stay blocked.
  busy_ = false;
  refresh();
}

// Derives the visible state from the fields, so a change to one of them has to be followed by a
// call. With no snapshot the old detail lines keep their text but are hidden.
void TrinityProductSheet::refresh() {
  const bool active = isActive();
  expired_->setVisible(!snapshot_);
  details_->setVisible(snapshot_ != nullptr);
  if (snapshot_) {
    name_->setText(snapshot_->name());
    packLine_->setText(trinityPackLine(*snapshot_));
    priceLine_->setText(trinityPriceLine(*snapshot_));
    sellerLine_->setText(trinitySellerLine());
    fulfillmentLine_->setText(trinityFulfillmentLine(*snapshot_));
    note_->setText(prepared_
                       ? QStringLiteral("The cart request needs a verified cart observation. Check its current state on "
                                        "Walmart; this request does not place an order.")
                       : QStringLiteral("This item has not been added by this review. Walmart may change the selection "
                                        "or price after this read. Check the item, quantity, and final total on Walmart "
                                        "before buying."));
  }
  quantityText_->setText(QString::number(quantity_) + QStringLiteral(" pack(s)"));
  // With 1 pack only more is possible, at kMaxPacks only fewer, and with an inactive sheet
  // neither.
  decrease_->setEnabled(active && quantity_ > 1);
  increase_->setEnabled(active && quantity_ < kMaxPacks);
  prepareButton_->setText(busy_ ? QStringLiteral("Checking cart…") : QStringLiteral("Prepare cart quantity"));
  prepareButton_->setEnabled(active);
  messageText_->setText(message_);
  messageText_->setVisible(!message_.isEmpty());
}

// ---- Cart sheet ----

TrinityCartSheet::TrinityCartSheet(std::shared_ptr<const TrinityCartSnapshot> snapshot, bool pending,
                                   Reconcile onReconcile, QWidget* parent)
    : QWidget(parent), snapshot_(std::move(snapshot)), pending_(pending), onReconcile_(std::move(onReconcile)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 16);
  outer->setSpacing(8);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(24, 16, 24, 0);
  column->setSpacing(8);
  auto* title = reviewText(content, &OrvoTextTheme::titleLarge);
  title->setText(QStringLiteral("Walmart cart observation"));
  column->addWidget(title);
  auto* notice = reviewText(content);
  notice->setText(QStringLiteral("Prices and availability may change. Review the final total on Walmart before buying. "
                                 "Viewing or checking this cart does not place an order."));
  column->addWidget(notice);

  // Text, button and error share one block, so an error is seen only while a change is pending.
  pendingBlock_ = new QWidget(content);
  auto* pendingColumn = new QVBoxLayout(pendingBlock_);
  pendingColumn->setContentsMargins(0, 0, 0, 0);
  auto* pendingText = reviewText(pendingBlock_);
  pendingText->setText(QStringLiteral("A cart change is still unverified. Check its current state before changing the "
                                      "cart or continuing checkout."));
  pendingColumn->addWidget(pendingText);
  checkButton_ = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Check current cart"), pendingBlock_);
  checkButton_->setObjectName(QStringLiteral("cart-reconcile"));
  connect(checkButton_, &OrvoButton::clicked, this, [this] { reconcile(); });
  pendingColumn->addWidget(checkButton_, 0, Qt::AlignLeft);
  errorText_ = reviewText(pendingBlock_);
  errorText_->setObjectName(QStringLiteral("cart-error"));
  pendingColumn->addWidget(errorText_);
  column->addWidget(pendingBlock_);

  itemsColumn_ = new QVBoxLayout;
  itemsColumn_->setSpacing(12);
  column->addLayout(itemsColumn_);
  column->addStretch(1);

  // Only the content scrolls; the footer lies outside it, so the return button stays in view with
  // a long cart.
  auto* scroll = new OrvoScrollView(content, this);
  outer->addWidget(scroll, 1);
  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(24, 0, 24, 0);
  footer->addWidget(returnButton(this));
  footer->addStretch(1);
  outer->addLayout(footer);
  // Has to come after itemsColumn_ was added to the column, because rebuildItems takes the parent
  // of its new widgets from that layout.
  rebuildItems();
  refresh();
}

void TrinityCartSheet::setConfiguration(std::shared_ptr<const TrinityCartSnapshot> snapshot, bool pending,
                                        Reconcile onReconcile) {
  // A change of the pending state outdates a check already running. Started at generation 0, with
  // pending going off and on again, it ends at generation 2 and its failure is dropped by
  // reconcile().
  if (pending != pending_) {
    ++generation_;
    error_.clear();
  }
  // Compared before the move below. Item widgets are rebuilt only for another snapshot object, so
  // frequent controller changes do not recreate them.
  const bool newItems = snapshot != snapshot_;
  snapshot_ = std::move(snapshot);
  pending_ = pending;
  onReconcile_ = std::move(onReconcile);
  if (newItems) rebuildItems();
  refresh();
}

QCoro::Task<void> TrinityCartSheet::reconcile() {
  if (busy_ || !pending_ || !onReconcile_) co_return;
  const int generation = generation_;
  // Keeps the callback and its captures alive during the wait, even if setConfiguration installs a
  // new one.
  const Reconcile call = onReconcile_;
  busy_ = true;
  error_.clear();
  refresh();
  QPointer<TrinityCartSheet> self(this);
  bool failed = false;
  try {
    co_await call();
  } catch (...) {
    failed = true;
  }
  if (!self) co_return;
  // The error is shown only if the same pending state still holds; a change settled in the
  // meantime needs no warning.
  if (failed && pending_ && generation == generation_) {
    error_ = QStringLiteral("The cart state could not be verified. Check Walmart before continuing; no cart change was "
                            "repeated.");
  }
  busy_ = false;
  refresh();
}

void TrinityCartSheet::rebuildItems() {
  // Deleting a layout item does not delete its widget, so both are removed.
  while (QLayoutItem* item = itemsColumn_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  QWidget* parent = itemsColumn_->parentWidget();
  // An empty cart and a missing observation are different answers: the first was observed, the
  // second means nothing current is known.
  if (!snapshot_ || snapshot_->items().isEmpty()) {
    auto* empty = reviewText(parent);
    empty->setText(snapshot_ ? QStringLiteral("The observed cart is empty.")
                             : QStringLiteral("This cart observation expired or the page changed. Read the cart again."));
    itemsColumn_->addWidget(empty);
    return;
  }
  for (const TrinityCartItem& item : snapshot_->items()) {
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("cart-item-") + item.offer().productId());
    auto* lines = new QVBoxLayout(block);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    auto* name = reviewText(block, &OrvoTextTheme::titleMedium);
    name->setText(item.offer().name());
    lines->addWidget(name);
    for (const QString& text : {QStringLiteral("Quantity: ") + QString::number(item.quantity()),
                                trinityPackLine(item.offer()), trinityPriceLine(item.offer()), trinitySellerLine(),
                                trinityFulfillmentLine(item.offer())}) {
      auto* line = reviewText(block);
      line->setText(text);
      lines->addWidget(line);
    }
    itemsColumn_->addWidget(block);
  }
}

void TrinityCartSheet::refresh() {
  pendingBlock_->setVisible(pending_);
  checkButton_->setText(busy_ ? QStringLiteral("Checking current cart…") : QStringLiteral("Check current cart"));
  checkButton_->setEnabled(!busy_);
  errorText_->setText(error_);
  errorText_->setVisible(!error_.isEmpty());
}

void TrinityCartSheet::restyle() {
  OrvoTextStyle style;
  // The scope is looked up from this widget, so the colour depends on where the sheet sits; the
  // constructor can run before it has its place.
  style.color = OrvoThemeScope::of(this)->colorScheme.error;
  errorText_->setStyleOverride(style);
}

bool TrinityCartSheet::event(QEvent* event) {
  // The error colour follows the theme in force: taken when shown and on every theme change.
  if (event->type() == QEvent::Polish || event->type() == QEvent::Show ||
      event->type() == orvoThemeChangeEventType()) {
    restyle();
  }
  return QWidget::event(event);
}
