/*
 * Shows the store: the Ring balance, a strip of categories, a search field, product tiles and a
 * paging button. load(), loadMore() and buy() are coroutines that change the shared members, such
 * as snapshot_, status_ and the busy flags, and then call render(), which rebuilds the strip and
 * the main area from them. The service is made at the first show, and before that the coroutines
 * return at once. Every load raises generation_, so that the reply of an older load or paging
 * request is dropped. After a wait the page pointer is checked before a member is touched, because
 * the page may have been closed.
 */
#include "app/rewards/orvo_store_page.h"

#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>

#include "app/account/orvo_auth_controller.h"
#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_network.h"
#include "app/common/orvo_text.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_image_cache.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/theme/orvo_community_presentation.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"

namespace {

// Without a presentation scope the store keeps its own colours.
constexpr QRgb kStoreBackground = 0xFFFBF6EA;
constexpr QRgb kStoreCard = 0xFFFFFFFF;
constexpr QRgb kStoreInk = 0xFF2B1D0E;
constexpr QRgb kStoreMuted = 0xFF7A6A55;
constexpr QRgb kStoreGold = 0xFFB8860B;
constexpr QRgb kStoreOnGold = 0xFFFFFFFF;

// `failure` must hold an exception, as rethrowing a null pointer is undefined. Only the message of
// an OrvoFormatError reaches the user; any other type gives the `otherwise` sentence.
QString storeFailureSentence(const std::exception_ptr& failure, const char* otherwise) {
  try {
    std::rethrow_exception(failure);
  } catch (const OrvoFormatError& error) {
    return error.message();
  } catch (...) {
  }
  return QString::fromUtf8(otherwise);
}

// A row of widgets that is wider than its place and scrolls sideways.
OrvoScrollView* storeSideways(QWidget* content) {
  // `content` may be null: the balance card starts with an empty scroll view and gives it the
  // digits later.
  auto* scroll = new OrvoScrollView(content);
  scroll->setWidgetResizable(true);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setFrameShape(QFrame::NoFrame);
  return scroll;
}

// The ring picture drawn at 160 x 160 and clipped to its 64 x 64 box.
class StoreRingPicture : public QWidget {
 public:
  StoreRingPicture() {
    setFixedSize(64, 64);
    setAccessibleName(QStringLiteral("Gold Ring balance"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Loaded at the first paint and kept for the whole run, so later paints do not decode the file
    // again.
    static const QImage ring(QStringLiteral(":/assets/ring/ring.png"));
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(rect());
    // The picture spans -48 to 112 on both axes, so only its middle 64 x 64 shows.
    painter.drawImage(QRectF(32 - 80, 32 - 80, 160, 160), ring);
  }
};

// A 76 x 76 item picture: the image cropped to fill, or a placeholder icon.
class StoreItemPicture : public QWidget {
 public:
  explicit StoreItemPicture(QColor tint) : tint_(tint) {
    setFixedSize(76, 76);
    icon_ = new OrvoIcon(QStringLiteral("inventory_2"), 32, this);
    icon_->setColor(tint);
    icon_->setGeometry(22, 22, 32, 32);
  }
  void setImage(const QImage& image) {
    image_ = image;
    // A null image brings the placeholder icon back.
    icon_->setVisible(image.isNull());
    update();
  }
  void setBroken() {
    icon_->setName(QStringLiteral("broken_image"));
    // The suffix is added to the name the picture has at this moment, so buildTile names the
    // picture before it starts the thumbnail.
    setObjectName(objectName() + QStringLiteral("-broken"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 14, 14);
    painter.setClipPath(clip);
    QColor ground = tint_;
    ground.setAlphaF(0.12);
    painter.fillRect(rect(), ground);
    if (image_.isNull()) return;
    // The image is scaled until it covers the box and is then centred. One of 200 x 100 becomes
    // 152 x 76 and is drawn at x = -38, which cuts 38 pixels off each side.
    const QSizeF scaled = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
    painter.drawImage(QRectF(QPointF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled), image_);
  }

 private:
  QColor tint_;
  QImage image_;
  OrvoIcon* icon_;
};

}  // namespace

// The card holds two places for the digits: the row beside the label and a scroll view below it.
// value_ is a single widget that place() moves between them.
OrvoStoreRingBalance::OrvoStoreRingBalance(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("store-ring-balance"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 14, 16, 14);
  column->setSpacing(6);
  beside_ = new QWidget;
  auto* row = new QHBoxLayout(beside_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  row->addWidget(new StoreRingPicture);
  auto* label = label_ = new OrvoText(QStringLiteral("YOUR RINGS"));
  label->setObjectName(QStringLiteral("store-ring-label"));
  row->addWidget(label);
  value_ = new OrvoText;
  value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Beside the label the digits never widen the card: the fitting rule moves them below instead.
  value_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(value_, 1);
  column->addWidget(beside_);
  belowScroll_ = storeSideways(nullptr);
  belowScroll_->setObjectName(QStringLiteral("store-ring-scroll"));
  belowScroll_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  belowScroll_->viewport()->setAutoFillBackground(false);
  belowScroll_->hide();
  column->addWidget(belowScroll_);
  // Gives the card its text and styles before the page's first render supplies a real state.
  setBalance(std::nullopt, true);
}

// A known balance wins over `loading`, so the old figure stays visible during a refresh. The
// object name tells a real count from a status word.
void OrvoStoreRingBalance::setBalance(std::optional<qint64> balance, bool loading) {
  text_ = balance ? QString::number(*balance) : loading ? QStringLiteral("Loading…") : QStringLiteral("Unavailable");
  value_->setText(text_);
  value_->setObjectName(balance ? QStringLiteral("store-ring-count") : QStringLiteral("store-ring-balance-status"));
  value_->setAccessibleName(text_);
  // Colours follow the presentation scope the card sits in by now.
  OrvoTextStyle labelStyle;
  labelStyle.size = 16;
  labelStyle.weight = 700;
  labelStyle.letterSpacing = 1.2;
  labelStyle.color = orvoCommunityMuted(this, QColor::fromRgba(kStoreMuted));
  label_->setStyleOverride(labelStyle);
  OrvoTextStyle valueStyle;
  valueStyle.size = 24;
  valueStyle.weight = 800;
  valueStyle.color = orvoCommunityInk(this, QColor::fromRgba(kStoreInk));
  value_->setStyleOverride(valueStyle);
  // Below the label the digits keep their whole width and the row scrolls sideways.
  valueWidth_ = QFontMetrics(valueStyle.font(OrvoMediaScope::textScaleOf(this))).horizontalAdvance(text_) + 4;
  // Comes last because the fitting rule reads text_ and uses valueWidth_.
  place();
}

void OrvoStoreRingBalance::place() {
  const double scale = OrvoMediaScope::textScaleOf(this);
  // An estimate from the number of characters, not a measured width. At text scale 1 seven digits
  // need 109.2 + 96 + 76 = 281.2, so a card 281 wide puts them below and one 282 wide keeps them
  // beside the label.
  const bool below = 24 * scale * text_.size() * 0.65 + 16 * scale * 6 + 76 > width();
  // Besides the flag, this checks where value_ really sits. When nothing moves, only the minimum
  // width is renewed, since the digits may have changed; this spares a reparenting at every
  // resize.
  if (below == below_ && (below ? belowScroll_->widget() == value_ : value_->parentWidget() == beside_)) {
    if (below) value_->setMinimumWidth(valueWidth_);
    return;
  }
  below_ = below;
  if (below) {
    beside_->layout()->removeWidget(value_);
    value_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    value_->setMinimumWidth(valueWidth_);
    // The scroll view becomes the owner of value_ here, and it would delete the widget if another
    // one were set in its place.
    belowScroll_->setWidget(value_);
    value_->setAutoFillBackground(false);
    belowScroll_->setFixedHeight(value_->sizeHint().height() + 8);
    belowScroll_->show();
  } else {
    // takeWidget hands value_ back without deleting it, so the row can adopt it again.
    if (belowScroll_->widget() == value_) belowScroll_->takeWidget();
    belowScroll_->hide();
    value_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    value_->setMinimumWidth(0);
    static_cast<QHBoxLayout*>(beside_->layout())->addWidget(value_, 1);
  }
  // Qt hides a widget when its parent changes, so the digits have to be shown again after a move.
  value_->show();
}

void OrvoStoreRingBalance::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

bool OrvoStoreRingBalance::event(QEvent* event) {
  // The user's text size changes the fitting rule.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) place();
  return QWidget::event(event);
}

void OrvoStoreRingBalance::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor card = orvoCommunitySurface(this, QColor::fromRgba(kStoreCard));
  painter.setPen(QPen(orvoCommunityBorder(this, QColor::fromRgba(kStoreGold)), 1));
  painter.setBrush(card);
  // The inset of half a pixel keeps the 1 pixel border wholly inside the widget instead of cutting
  // it at the edge.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 22, 22);
}

// A null `clock` means the system clock. A null `network` makes loadThumbnail use its own shared
// one.
OrvoStorePage::OrvoStorePage(OrvoAuthController* auth, QWidget* parent, OrvoClock* clock, OrvoNetwork* network)
    : QWidget(parent), auth_(auth), clock_(clock ? *clock : OrvoClock::system()), network_(network) {
  setObjectName(QStringLiteral("store-page"));
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);

  OrvoButton* back = orvoIconButton(QStringLiteral("arrow_back"), QStringLiteral("Back"), QStringLiteral("store-back"));
  connect(back, &OrvoButton::clicked, this, [this] {
    if (OrvoNavigator* navigator = OrvoNavigator::maybeOf(this)) navigator->maybePop();
  });
  refresh_ = orvoIconButton(QStringLiteral("refresh"), QStringLiteral("Refresh RuvaZuri"), QStringLiteral("store-refresh"));
  orvoConnectPress(refresh_, [this] { load(); });
  auto* title = new OrvoText(QStringLiteral("RUVAZURI"));
  title->setObjectName(QStringLiteral("store-title"));
  OrvoAppBarConfig bar;
  bar.leading = back;
  bar.title = title;
  bar.actions = {refresh_};
  page->addWidget(new OrvoAppBar(bar));

  auto* body = new QWidget;
  column_ = new QVBoxLayout(body);
  column_->setContentsMargins(16, 16, 16, 24);
  column_->setSpacing(16);
  balance_ = new OrvoStoreRingBalance;
  column_->addWidget(balance_);
  // The status line and the paging button are created once but not laid out here. The first
  // render() inserts them, and later renders only update them.
  statusLine_ = new OrvoText;
  statusLine_->setObjectName(QStringLiteral("store-status"));
  statusLine_->setAlignment(Qt::AlignCenter);
  statusLine_->setWordWrap(true);
  statusLine_->setBreaksLongWords(true);
  statusLine_->hide();
  more_ = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("More products"));
  more_->setObjectName(QStringLiteral("ruvazuri-more"));
  orvoConnectPress(more_, [this] { loadMore(); });
  // Added before the first render, so everything render() inserts by index lands above the stretch
  // and stays at the top.
  column_->addStretch(1);

  auto* scroll = new OrvoScrollView(body);
  scroll->setObjectName(QStringLiteral("store-scroll"));
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  page->addWidget(new OrvoTamberloModuleFrame(scroll, OrvoTamberloModuleFrameOptions{}), 1);
  // Installed on the application because a press goes to whichever widget lies under it, and
  // eventFilter has to see them all.
  qApp->installEventFilter(this);
  // Night and style switch while the page is open: the page is drawn again in the new colours.
  orvoWatchTamberloLook(this, [this] {
    render();
    update();
  });
  render();
}

// A search still waiting for its pause must not start a load for a page that is going away.
OrvoStorePage::~OrvoStorePage() { cancelSearchTimer(); }

void OrvoStorePage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first show creates the service and loads; showing the page again keeps what it has.
  if (service_) return;
  service_ = std::make_shared<OrvoStoreService>(auth_.data(), std::nullopt, &clock_);
  load();
}

void OrvoStorePage::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), orvoCommunityBackground(this, QColor::fromRgba(kStoreBackground)));
}

bool OrvoStorePage::eventFilter(QObject* watched, QEvent* event) {
  // A tap outside the search field takes the focus away from it.
  if (event->type() == QEvent::MouseButtonPress && search_ && search_->lineEdit()->hasFocus()) {
    auto* target = qobject_cast<QWidget*>(watched);
    // The press has to land inside this page but outside the field. Presses in other windows or
    // pages leave the focus alone.
    if (target && isAncestorOf(target) && !search_->isAncestorOf(target) && target != search_) {
      search_->lineEdit()->clearFocus();
    }
  }
  return QWidget::eventFilter(watched, event);
}

// The colours are looked up at each call rather than stored, so the render after a look switch
// already uses the new ones.
QColor OrvoStorePage::ink() const { return orvoCommunityInk(this, QColor::fromRgba(kStoreInk)); }
QColor OrvoStorePage::muted() const { return orvoCommunityMuted(this, QColor::fromRgba(kStoreMuted)); }
QColor OrvoStorePage::accent() const { return orvoCommunityPrimary(this, QColor::fromRgba(kStoreGold)); }

QColor OrvoStorePage::textAccent() const { return orvoCommunityAction(this, QColor::fromRgba(kStoreGold)); }

QCoro::Task<void> OrvoStorePage::load(bool keepStatus) {
  const QPointer<OrvoStorePage> self(this);
  // A copy of its own keeps the service alive during the wait, even if the page is destroyed.
  const std::shared_ptr<OrvoStoreService> service = service_;
  if (!service) co_return;
  // If a second category is chosen while the first still loads, the first reply finds a higher
  // number here and is thrown away.
  const quint64 generation = ++generation_;
  // A reply may come without categories. The strip is then filled from the previous snapshot
  // instead of losing its chips.
  const QStringList remembered = snapshot_ ? snapshot_->categories : QStringList();
  loading_ = true;
  // A paging request overtaken by this load returns without clearing the flag itself, so it has to
  // be cleared here.
  loadingMore_ = false;
  if (!keepStatus) status_.reset();
  // The cursors belong to the list that is about to be replaced.
  seenCursors_.clear();
  render();
  std::optional<OrvoStoreSnapshot> reply;
  std::exception_ptr failure;
  try {
    // Without a category only the categories are fetched; with one, the first page of its products
    // that match the search text.
    if (!category_) {
      QCoro::Task<OrvoStoreSnapshot> loading = service->loadCategories();
      reply = co_await std::move(loading);
    } else {
      const QString text = search_ ? search_->text() : QString();
      QCoro::Task<OrvoStoreSnapshot> loading = service->loadPage(category_, text);
      reply = co_await std::move(loading);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // `self` is tested first because generation_ is a member of the page. An overtaken load leaves
  // loading_ set, as the newer load still needs it and clears it itself.
  if (!self || generation != generation_) co_return;
  if (reply) {
    if (reply->categories.isEmpty()) reply->categories = remembered;
    snapshot_ = std::move(reply);
  } else {
    // snapshot_ stays as it was, so after a failed refresh the old products appear again under the
    // sentence. With no snapshot the main area offers the retry button.
    status_ = storeFailureSentence(failure, "RuvaZuri could not load.");
  }
  loading_ = false;
  render();
}

QCoro::Task<void> OrvoStorePage::loadMore() {
  const QPointer<OrvoStorePage> self(this);
  const std::shared_ptr<OrvoStoreService> service = service_;
  // A second press, a load in progress or a list without a further page makes this a no-op.
  if (!service || loading_ || loadingMore_ || !snapshot_ || !snapshot_->nextCursor) co_return;
  // The number is read and not raised: paging belongs to the current load and ends with it.
  const quint64 generation = generation_;
  const QString cursor = *snapshot_->nextCursor;
  loadingMore_ = true;
  status_.reset();
  render();
  std::optional<OrvoStoreSnapshot> next;
  std::exception_ptr failure;
  try {
    const QString text = search_ ? search_->text() : QString();
    QCoro::Task<OrvoStoreSnapshot> loading = service->loadPage(category_, text, cursor);
    next = co_await std::move(loading);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self || generation != generation_) co_return;
  // A backend that hands back a cursor already used would page in a circle.
  if (next && next->nextCursor && (*next->nextCursor == cursor || seenCursors_.contains(*next->nextCursor))) {
    // With the cursors A, B and then A again, seenCursors_ holds A while B's page is fetched. The
    // reply becomes a failure, and the shown list keeps its items.
    next.reset();
    failure = std::make_exception_ptr(OrvoFormatError(QStringLiteral("The store page could not advance. Please refresh.")));
  }
  if (next) {
    // A product that is already listed is replaced in place and a new one goes to the end: P1, P2
    // followed by a page with P2, P3 gives P1, the newer P2, P3.
    QList<OrvoStoreItem> merged = snapshot_->items;
    for (const OrvoStoreItem& item : next->items) {
      const auto known = std::find_if(merged.begin(), merged.end(),
                                      [&item](const OrvoStoreItem& old) { return old.productId == item.productId; });
      if (known != merged.end()) {
        *known = item;
      } else {
        merged << item;
      }
    }
    OrvoStoreSnapshot snapshot;
    snapshot.ringCount = next->ringCount;
    snapshot.nextCursor = next->nextCursor;
    snapshot.items = std::move(merged);
    // The categories come from the old snapshot; those of the paging reply are not used.
    snapshot.categories = snapshot_->categories;
    snapshot_ = std::move(snapshot);
    // Recorded only when its page has been merged. After a failure snapshot_ still holds the
    // cursor, so the button asks for the same page again.
    seenCursors_.insert(cursor);
  } else {
    status_ = storeFailureSentence(failure, "More products could not load. Please try again.");
  }
  loadingMore_ = false;
  render();
}

// `item` is taken by value because the render below discards the tile whose button started the
// purchase, while this coroutine goes on.
QCoro::Task<void> OrvoStorePage::buy(OrvoStoreItem item) {
  const QPointer<OrvoStorePage> self(this);
  const std::shared_ptr<OrvoStoreService> service = service_;
  // One purchase at a time for the whole page, whichever product it is for.
  if (!service || buyingProductId_) co_return;
  buyingProductId_ = item.productId;
  status_.reset();
  render();
  // A purchase whose outcome stayed unknown is repeated under its first key, so it is never made twice.
  const QString key = unknownPurchaseKeys_.value(item.productId, service->newPurchaseKey(item.productId));
  std::optional<OrvoStorePurchase> bought;
  std::exception_ptr failure;
  bool refused = false;
  try {
    QCoro::Task<OrvoStorePurchase> buying = service->purchase(item, key);
    bought = co_await std::move(buying);
  } catch (const OrvoStoreRefused&) {
    // A refusal is a definite answer, so the key is dropped and the next attempt gets a fresh one.
    // Any other exception leaves the outcome open and the key is kept.
    refused = true;
    failure = std::current_exception();
  } catch (...) {
    failure = std::current_exception();
  }
  // No generation check here: a load started in the meantime does not make the outcome of a
  // purchase obsolete.
  if (!self) co_return;
  if (bought || refused) {
    unknownPurchaseKeys_.remove(item.productId);
  } else {
    unknownPurchaseKeys_.insert(item.productId, key);
  }
  if (bought) {
    // The new balance shows at once, without waiting for the reload below.
    if (snapshot_) snapshot_->ringCount = bought->ringCount;
    status_ = bought->title + QStringLiteral(" is now in your Inventory.");
    render();
    // keepStatus lets the sentence about the purchase survive the start of the reload; a failing
    // reload still replaces it. buyingProductId_ stays set until the reload has ended, so no other
    // purchase can start before then.
    QCoro::Task<void> reloading = load(/*keepStatus=*/true);
    co_await std::move(reloading);
    if (!self) co_return;
  } else {
    status_ = storeFailureSentence(failure, "That purchase could not complete.");
  }
  buyingProductId_.reset();
  render();
}

void OrvoStorePage::chooseCategory(const QString& category) {
  // Choosing the current category again neither reloads nor clears the search text.
  if (category_ == category) return;
  // Otherwise a pending search would start a second load shortly after the one below.
  cancelSearchTimer();
  category_ = category;
  if (search_) {
    // Clearing the text would emit textChanged and so schedule another load through
    // searchEdited(). The blocker is lifted at the end of this block.
    const QSignalBlocker quiet(search_);
    search_->setText(QString());
  }
  load();
}

// Every edit restarts the pause, so a quickly typed word leads to one load after its last letter.
void OrvoStorePage::searchEdited() {
  cancelSearchTimer();
  const QPointer<OrvoStorePage> self(this);
  searchTimer_ = clock_.schedule(kSearchPauseMicros, [self] {
    if (!self) return;
    // The timer has fired, so its handle is cleared before anything could try to cancel it.
    self->searchTimer_.reset();
    self->load();
  });
}

void OrvoStorePage::cancelSearchTimer() {
  if (searchTimer_) clock_.cancel(*searchTimer_);
  searchTimer_.reset();
}

// Brings the widgets in line with the members and may be called at any time. The strip and the
// main area are rebuilt each time; the search field is made once and kept, so its text and focus
// survive a render.
void OrvoStorePage::render() {
  refresh_->setEnabled(!loading_);
  balance_->setBalance(snapshot_ ? std::optional<qint64>(snapshot_->ringCount) : std::nullopt, loading_);

  // The strip, the field, the status line, the main area and the more button, in that order
  // after the balance card.
  const auto replace = [this](QWidget*& slot, QWidget* made, int index) {
    if (slot) {
      column_->removeWidget(slot);
      // Hidden now and deleted later, because a render can be started by a chip or button inside
      // this very widget, whose signal is still being handled.
      slot->hide();
      slot->deleteLater();
    }
    slot = made;
    if (!made) return;
    column_->insertWidget(index, made);
    made->show();
  };
  replace(strip_, snapshot_ ? buildCategories() : nullptr, 1);
  // `next` counts the layout positions. With strip and field the balance is 0, the strip 1, the
  // field 2, the status 3, the main area 4 and the button 5; without both, the status is 1, the
  // main area 2 and the button 3.
  int next = strip_ ? 2 : 1;
  if (category_ && !search_) {
    search_ = new OrvoTextField;
    search_->setObjectName(QStringLiteral("ruvazuri-category-search"));
    search_->setVariant(OrvoFieldVariant::outlined);
    search_->setPrefixIcon(QStringLiteral("search"));
    connect(search_, &OrvoTextField::textChanged, this, [this] { searchEdited(); });
    connect(search_, &OrvoTextField::submitted, this, [this] { load(); });
    column_->insertWidget(next, search_);
    search_->show();
  }
  if (search_) {
    search_->setLabel(QStringLiteral("Search in ") + category_.value_or(QString()));
    search_->setHint(QStringLiteral("Search in ") + category_.value_or(QString()));
    ++next;
  }
  // indexOf gives -1 until the line has been inserted. Later it simply shifts along with its
  // neighbours.
  if (column_->indexOf(statusLine_) < 0) column_->insertWidget(next, statusLine_);
  statusLine_->setText(status_.value_or(QString()));
  OrvoTextStyle statusStyle;
  statusStyle.color = textAccent();
  statusLine_->setStyleOverride(statusStyle);
  statusLine_->setVisible(status_.has_value());
  ++next;
  replace(main_, buildMain(), next);
  ++next;
  if (column_->indexOf(more_) < 0) column_->insertWidget(next, more_);
  // Hidden during a full load, but during paging it stays visible, disabled and with a spinner.
  const bool moreShown = !loading_ && snapshot_ && snapshot_->nextCursor;
  more_->setVisible(moreShown);
  more_->setText(loadingMore_ ? QStringLiteral("Loading products…") : QStringLiteral("More products"));
  more_->setIconName(loadingMore_ ? QString() : QStringLiteral("expand_more"));
  more_->setEnabled(!loadingMore_);
  // The spinner is not reused: the old one goes at each render, and a new one is made if a page is
  // still loading.
  if (auto* spinner = more_->findChild<OrvoZurevLoader*>()) spinner->deleteLater();
  if (loadingMore_) {
    auto* spinner = new OrvoZurevLoader({.size = 20, .color = accent(), .label = QStringLiteral("Loading")}, more_);
    spinner->move(12, (more_->sizeHint().height() - 20) / 2);
    spinner->show();
  }
}

// Needs a snapshot; render() calls it only when there is one.
QWidget* OrvoStorePage::buildCategories() {
  auto* row = new QWidget;
  auto* chips = new QHBoxLayout(row);
  chips->setContentsMargins(0, 0, 0, 0);
  chips->setSpacing(8);
  QStringList seen;
  for (const QString& raw : snapshot_->categories) {
    const QString name = orvoTrim(raw);
    // Names are compared after trimming, so " Hats " and "Hats" make one chip, and blank names
    // make none.
    if (name.isEmpty() || seen.contains(name)) continue;
    seen << name;
    auto* chip = new OrvoChip(OrvoChipKind::choice, name);
    chip->setObjectName(QStringLiteral("store-category-") + name);
    chip->setMinimumSize(72, 48);
    chip->setSelected(category_ == name);
    // Choosing gives no press sound; the chip keeps its selection until another is chosen.
    connect(chip, &OrvoChip::clicked, this, [this, chip, name] {
      // Choosing the current category returns early from chooseCategory() without a render, so the
      // selection has to be restored here.
      chip->setSelected(true);
      chooseCategory(name);
    });
    chips->addWidget(chip);
  }
  chips->addStretch(1);
  OrvoScrollView* scroll = storeSideways(row);
  scroll->setFixedHeight(row->sizeHint().height() + 12);
  // With or without the surface, the outermost widget carries the name of the strip.
  if (tabletZurev(this)) {
    auto* surface = new OrvoTamberloSurface(scroll);
    surface->setObjectName(QStringLiteral("store-category-strip"));
    surface->setPadding(OrvoInsets{16, 12, 16, 12});
    surface->setBorderRadius(OrvoCornerRadii::all(22));
    return surface;
  }
  scroll->setObjectName(QStringLiteral("store-category-strip"));
  return scroll;
}

// The order of the cases matters: a running load hides older products behind the loader, and a
// missing snapshot must be ruled out before its items are read.
QWidget* OrvoStorePage::buildMain() {
  auto* area = new QWidget;
  area->setObjectName(QStringLiteral("store-main"));
  auto* column = new QVBoxLayout(area);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  OrvoTextStyle mutedStyle;
  mutedStyle.color = muted();
  if (loading_) {
    auto* loader = new OrvoZurevLoader({.size = 48, .color = accent(), .label = QStringLiteral("Loading")});
    loader->setObjectName(QStringLiteral("store-loading"));
    column->addWidget(loader, 0, Qt::AlignHCenter);
  } else if (!snapshot_) {
    auto* retry = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("RETRY RUVAZURI"));
    retry->setObjectName(QStringLiteral("store-retry"));
    orvoConnectPress(retry, [this] { load(); });
    column->addWidget(retry, 0, Qt::AlignHCenter);
  } else if (!snapshot_->items.isEmpty()) {
    area->setObjectName(QStringLiteral("ruvazuri-list"));
    for (const OrvoStoreItem& item : snapshot_->items) column->addWidget(buildTile(item));
  } else {
    // An empty list has three meanings: no category chosen yet, a search without matches, or an
    // empty category. A search text of blanks counts as no search.
    const QString sentence = !category_ ? QStringLiteral("Choose a category to browse RuvaZuri.")
                             : !orvoIsBlank(search_ ? search_->text() : QString())
                                 ? QStringLiteral("No matching items are available in this category.")
                                 : QStringLiteral("No items are available in this category.");
    auto* empty = new OrvoText(sentence);
    empty->setObjectName(QStringLiteral("store-empty"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setWordWrap(true);
    empty->setStyleOverride(mutedStyle);
    column->addWidget(empty);
  }
  return area;
}

QWidget* OrvoStorePage::buildTile(const OrvoStoreItem& item) {
  auto* tile = new OrvoCard;
  tile->setObjectName(QStringLiteral("store-item-") + item.productId);
  auto* row = new QHBoxLayout(tile);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(14);
  auto* picture = new StoreItemPicture(accent());
  picture->setObjectName(QStringLiteral("store-picture-") + item.productId);
  row->addWidget(picture, 0, Qt::AlignTop);
  if (!item.thumbnailUrl.isEmpty()) loadThumbnail(picture, item.thumbnailUrl);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  auto* title = new OrvoText(item.title);
  title->setObjectName(QStringLiteral("store-title-") + item.productId);
  OrvoTextStyle titleStyle;
  titleStyle.weight = 700;
  titleStyle.size = 16;
  titleStyle.color = ink();
  title->setStyleOverride(titleStyle);
  title->setWordWrap(true);
  title->setBreaksLongWords(true);
  // Limits the title to two lines at the user's text size, however long the store's name for the
  // product is.
  title->setMaximumHeight(QFontMetrics(titleStyle.font(OrvoMediaScope::textScaleOf(this))).lineSpacing() * 2);
  texts->addWidget(title);
  OrvoTextStyle mutedStyle;
  mutedStyle.color = muted();
  if (!item.category.isEmpty()) {
    auto* category = new OrvoText(item.category);
    category->setStyleOverride(mutedStyle);
    // The store's own name for it, which can be longer than the card.
    category->setWordWrap(true);
    category->setBreaksLongWords(true);
    texts->addWidget(category);
  }
  auto* price = new OrvoText(QString::number(item.ringPrice) + QStringLiteral(" Rings"));
  price->setObjectName(QStringLiteral("store-price-") + item.productId);
  OrvoTextStyle priceStyle;
  priceStyle.weight = 700;
  priceStyle.color = textAccent();
  price->setStyleOverride(priceStyle);
  texts->addWidget(price);
  texts->addStretch(1);
  row->addLayout(texts, 1);

  // An exact balance is enough: 500 Rings cover a price of 500. With fewer, the label and the
  // colour change.
  const bool affordable = snapshot_ && snapshot_->ringCount >= item.ringPrice;
  // False for every tile while no purchase runs, since an empty optional equals no id.
  const bool buyingThis = buyingProductId_ == item.productId;
  auto* buy = new OrvoButton(OrvoButtonKind::filled, buyingThis ? QString()
                                                    : affordable ? QStringLiteral("BUY")
                                                                 : QStringLiteral("NEED\nRINGS"));
  buy->setObjectName(QStringLiteral("store-buy-") + item.productId);
  OrvoButtonStyle style;
  style.minimumSize = QSizeF(76, 52);
  style.backgroundColor = orvoAllStates(affordable ? accent() : muted());
  style.foregroundColor = orvoAllStates(orvoCommunityOnPrimary(this, QColor::fromRgba(kStoreOnGold)));
  buy->setStyleOverride(style);
  buy->setMinimumSize(76, 52);
  // A copy, because `item` refers into snapshot_, which a later load replaces while the button may
  // still exist.
  const OrvoStoreItem bought = item;
  orvoConnectPress(buy, [this, bought] { this->buy(bought); });
  // All buy buttons are disabled during a purchase, matching the check at the start of buy().
  buy->setEnabled(!buyingProductId_);
  if (buyingThis) {
    auto* spinner = new OrvoZurevLoader({.size = 20, .color = ink(), .label = QStringLiteral("Loading")}, buy);
    // Places the spinner at (28, 16), the middle of a button of the minimum size.
    spinner->move((76 - 20) / 2, (52 - 20) / 2);
  }
  row->addWidget(buy, 0, Qt::AlignVCenter);
  return tile;
}

// `box` must be a live StoreItemPicture, as it is cast without a check. A cached picture is set at
// once, so a rebuilt tile does not flash its placeholder.
void OrvoStorePage::loadThumbnail(QPointer<QWidget> box, QString url) {
  const QImage cached = OrvoImageCache::instance().find(url);
  if (!cached.isNull()) {
    static_cast<StoreItemPicture*>(box.data())->setImage(cached);
    return;
  }
  // Pictures may still arrive after the page is gone: the network they use lives for the run.
  static OrvoNetwork* const shared = new OrvoNetwork;
  OrvoNetwork* network = network_ ? network_ : shared;
  // The lambda captures nothing and takes its values as parameters. Parameters are kept in the
  // coroutine, whereas captures would vanish with the lambda when loadThumbnail returns.
  const auto fetch = [](OrvoNetwork* network, QPointer<QWidget> box, QString url) -> QCoro::Task<void> {
    QImage image;
    try {
      OrvoRequestLimits limits;
      // 8,388,608 bytes, or 8 MiB.
      limits.maxBodyBytes = 8 << 20;
      QCoro::Task<OrvoHttpResponse> getting = network->get(QUrl(url), limits);
      const OrvoHttpResponse response = co_await std::move(getting);
      // Data that cannot be decoded gives a null image, just as a failed request leaves one, so
      // both end with the broken-picture icon.
      image = QImage::fromData(response.body);
    } catch (...) {
    }
    // A render during the download may have deleted this tile. The picture is then dropped and not
    // cached either.
    if (!box) co_return;
    auto* picture = static_cast<StoreItemPicture*>(box.data());
    if (image.isNull()) {
      picture->setBroken();
      co_return;
    }
    // Every render builds new tiles, and the cache spares them another download.
    OrvoImageCache::instance().insert(url, image);
    picture->setImage(image);
  };
  // Nobody awaits this task: it runs on by itself, and request failures are caught inside it.
  fetch(network, std::move(box), std::move(url));
}
