/*
 * Shows the signed-in account's items and lets the user offer a chosen amount of one, over a set
 * of replaceable operations that reach the store service. Loading, offering and the information
 * sheet are coroutines; each notes the account generation and account it began under and checks
 * them through owns() after waiting, so a late answer cannot touch another account's list. State
 * changes go into the members first, then render() rebuilds the list from them, while
 * refreshRows() updates the existing rows in place. An offering whose outcome is unknown keeps its
 * key, so repeating the same amount sends the same request.
 */
#include "app/rewards/orvo_lite_inventory.h"

#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>

#include <qcoro/qcorofuture.h>

#include "app/account/orvo_auth_controller.h"
#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_network.h"
#include "app/rewards/orvo_offering_mountain_page.h"
#include "app/rewards/orvo_rings_reading.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/theme/orvo_community_presentation.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"

namespace {

// Without the community palette the inventory wears gold.
constexpr QRgb kInventoryBackground = 0xFF17130B;
constexpr QRgb kInventoryCard = 0xFF231C10;
constexpr QRgb kInventoryInk = 0xFFF6EED8;
constexpr QRgb kInventoryMuted = 0xFFC9B98F;
constexpr QRgb kInventoryGold = 0xFFD4AF37;
constexpr QRgb kInventoryOnGold = 0xFF1B1406;

// Shown when the store refused the offering, so it may say that nothing changed. The shorter text
// below is for other failures, where the offering may have gone through and no such promise can be
// made.
constexpr char kNotConfirmed[] = "Firebase did not confirm the offering. Your inventory was not changed.";
constexpr char kOutcomeUnknown[] = "Firebase did not confirm the offering.";

OrvoTextStyle inventoryText(double size, const QColor& colour, int weight = 400) {
  OrvoTextStyle style;
  style.size = size;
  style.weight = weight;
  style.color = colour;
  return style;
}

// Removes a route the page opened, through the navigator's own operations: the current page of a
// workspace tab closes the tab's way.
void closeRoute(OrvoRoute* route) {
  // Callers may hold a route that has closed in the meantime, for example in a zero timer, so a
  // null, inactive or detached route is left alone.
  if (!route || !route->isActive() || !route->navigator()) return;
  OrvoNavigator* navigator = route->navigator();
  if (route->isCurrent()) {
    navigator->pop();
  } else {
    navigator->removeRoute(route);
  }
}

// The modal route that holds `content`, in any navigator above `context`.
OrvoRoute* modalRouteHolding(const QWidget* context, const QWidget* content) {
  // Walks outwards from the nearest navigator. Each further search starts at the navigator's
  // parent, since starting at the navigator itself could find the same one again.
  for (OrvoNavigator* navigator = OrvoNavigator::maybeOf(context); navigator;
       navigator = OrvoNavigator::maybeOf(navigator->parentWidget())) {
    for (OrvoRoute* route : navigator->routes()) {
      // Page routes are skipped because a page can also be an ancestor of the content; the caller
      // wants the sheet's own route, which it may later close without closing a page.
      if (!route->isPageRoute() && route->widget() && (route->widget() == content || route->widget()->isAncestorOf(content))) {
        return route;
      }
    }
  }
  return nullptr;
}

// The status line in its framed box. The box is the line's own paint, so it stands wherever the
// line does, also on the card of the wide layout, which covers the page behind it.
class InventoryMessage : public OrvoText {
 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(orvoCommunityBorder(this, QColor::fromRgba(kInventoryGold)), 1));
    painter.setBrush(orvoCommunitySurface(this, QColor::fromRgba(kInventoryCard)));
    // The half-pixel inset centres the 1-pixel pen inside the widget, so the border is not cut at
    // the edges: a 200 by 40 line gets a box from (0.5, 0.5) that is 199 wide and 39 high.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    // The base class paints the text with a painter of its own, and Qt allows one active painter
    // on a widget at a time, so this one must end first. The text then lands on top of the box.
    painter.end();
    OrvoText::paintEvent(event);
  }
};

// The item information sheet: the row's values until the full record arrives.
class InventoryInfoSheet : public QWidget {
 public:
  // Builds every part once and fills it from the row's record, so the sheet has content before a
  // request is answered. The picture, failure line and retry button start hidden. The retry button
  // gets its click handler from showItemInformation(), which finds it by object name; renaming it
  // there or here breaks the retry.
  explicit InventoryInfoSheet(OrvoInventoryRecord record) : record_(std::move(record)) {
    setObjectName(QStringLiteral("inventory-info-sheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(10);
    name_ = new OrvoText;
    name_->setObjectName(QStringLiteral("inventory-info-name"));
    name_->setTextFormat(Qt::PlainText);
    name_->setWordWrap(true);
    name_->setBreaksLongWords(true);
    column->addWidget(name_);
    summary_ = new OrvoText;
    summary_->setObjectName(QStringLiteral("inventory-info-summary"));
    summary_->setTextFormat(Qt::PlainText);
    // The item's category, as the store names it, can be longer than the sheet.
    summary_->setWordWrap(true);
    summary_->setBreaksLongWords(true);
    column->addWidget(summary_);
    price_ = new OrvoText;
    price_->setObjectName(QStringLiteral("inventory-info-price"));
    column->addWidget(price_);
    picture_ = new OrvoText;  // holds the picture as a pixmap once it arrives
    picture_->setObjectName(QStringLiteral("inventory-info-picture"));
    picture_->setAlignment(Qt::AlignCenter);
    picture_->hide();
    column->addWidget(picture_);
    progress_ = new OrvoLinearProgress;
    progress_->setObjectName(QStringLiteral("inventory-info-loading"));
    column->addWidget(progress_);
    failed_ = new OrvoText(QStringLiteral("The full item information could not be loaded."));
    failed_->setObjectName(QStringLiteral("inventory-info-failed"));
    failed_->hide();
    column->addWidget(failed_);
    retry_ = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Try again"));
    retry_->setObjectName(QStringLiteral("inventory-info-retry"));
    retry_->hide();
    column->addWidget(retry_, 0, Qt::AlignLeft);
    details_ = new OrvoText;
    details_->setObjectName(QStringLiteral("inventory-info-details"));
    details_->setTextFormat(Qt::PlainText);
    details_->setWordWrap(true);
    details_->setBreaksLongWords(true);
    details_->setSelectable(true);
    column->addWidget(details_);
    column->addStretch(1);
    orvoWatchTamberloLook(this, [this] { restyle(); });
    show(record_);
  }

  // Starting a load also takes away the failure line and retry button of the previous attempt.
  // Ending one touches the progress bar alone, as setFailed() is the separate way to end with a
  // failure.
  void setLoading(bool loading) {
    progress_->setVisible(loading);
    if (loading) {
      failed_->hide();
      retry_->hide();
    }
  }
  void setFailed() {
    progress_->hide();
    failed_->show();
    retry_->show();
  }
  // Fills the sheet from a record, first with the row's values and again when the full record
  // arrives. It hides QWidget::show(), so making the sheet itself visible takes a QWidget pointer
  // or setVisible().
  void show(const OrvoInventoryRecord& record) {
    record_ = record;
    name_->setText(record.name);
    summary_->setText(record.category + QStringLiteral(" · ") + QString::number(record.quantity) +
                      QStringLiteral(" available"));
    price_->setText(QString::number(record.ringPrice) + QStringLiteral(" Rings"));
    details_->setText(record.details.isEmpty() ? QStringLiteral("No description has been supplied for this item.")
                                               : record.details);
    if (record.thumbnailUrl.startsWith(QLatin1String("https://")) && record.thumbnailUrl != pictureUrl_) {
      pictureUrl_ = record.thumbnailUrl;
      loadPicture(pictureUrl_);
    }
    restyle();
  }

 private:
  void loadPicture(QString url) {
    // Pictures may arrive after the sheet is gone: the network they use lives for the run.
    static OrvoNetwork* const network = new OrvoNetwork;
    // The sheet may be closed during the download and take the box with it. The guarded pointer
    // turns null then, and the coroutine ends without drawing.
    const QPointer<OrvoText> box(picture_);
    // The coroutine takes its values as parameters, which are copied into its frame. Captures
    // would belong to the temporary lambda, which is destroyed at the end of this statement while
    // the download may still be waiting.
    [](QPointer<OrvoText> box, QString url) -> QCoro::Task<void> {
      QImage image;
      try {
        OrvoRequestLimits limits;
        // 8 << 20 is 8,388,608 bytes, or 8 MiB, as the limit for a picture's body.
        limits.maxBodyBytes = 8 << 20;
        QCoro::Task<OrvoHttpResponse> getting = network->get(QUrl(url), limits);
        const OrvoHttpResponse response = co_await std::move(getting);
        image = QImage::fromData(response.body);
      } catch (...) {
      }
      // Nothing is shown for a picture that cannot be loaded.
      if (!box || image.isNull()) co_return;
      // Scaling keeps the proportions and fixes the height: a picture of 1200 by 900 becomes 240
      // by 180. The box gets the same fixed height.
      box->setPixmap(QPixmap::fromImage(image.scaledToHeight(180, Qt::SmoothTransformation)));
      box->setFixedHeight(180);
      box->show();
    }(box, std::move(url));
  }
  void restyle() {
    const QColor ink = orvoCommunityInk(this, QColor::fromRgba(kInventoryInk));
    const QColor muted = orvoCommunityMuted(this, QColor::fromRgba(kInventoryMuted));
    name_->setStyleOverride(inventoryText(22, ink, 700));
    summary_->setStyleOverride(inventoryText(14, muted));
    price_->setStyleOverride(inventoryText(15, orvoCommunityAccent(this, QColor::fromRgba(kInventoryGold)), 700));
    failed_->setStyleOverride(inventoryText(14, muted));
    details_->setStyleOverride(inventoryText(15, ink));
  }

  OrvoInventoryRecord record_;
  QString pictureUrl_;
  OrvoText* name_;
  OrvoText* summary_;
  OrvoText* price_;
  OrvoText* picture_;
  OrvoLinearProgress* progress_;
  OrvoText* failed_;
  OrvoButton* retry_;
  OrvoText* details_;
};

}  // namespace

// Reads a typed amount, giving a value only if it is a whole number from 1 up to both the owned
// quantity and kOrvoRingsMaxExact. With 5 owned, "3" and "03" give 3, while "0", "6", "" and "2.5"
// give nothing.
std::optional<qint64> orvoOfferingQuantity(const QString& text, qint64 owned) {
  if (text.isEmpty()) return std::nullopt;
  for (const QChar c : text) {
    // toLongLong() by itself would accept a sign and surrounding spaces, so "+3" or " 3" would
    // pass. Comparing with '0' to '9' also turns away digits of other scripts.
    if (c < u'0' || c > u'9') return std::nullopt;
  }
  bool ok = false;
  const qint64 value = text.toLongLong(&ok, 10);
  // A string of digits too long for 64 bits leaves ok false and is rejected here rather than being
  // cut to some other number. With nothing owned no amount can pass, since it would have to be at
  // least 1 and at most 0.
  if (!ok || value < 1 || value > owned || value > kOrvoRingsMaxExact) return std::nullopt;
  return value;
}

// Uses the same parser as offer(), so the row's error and the offering itself cannot disagree
// about an amount. With 5 owned, "9" gives "Enter a whole number from 1 to 5."; with none owned,
// the text says that there is nothing to offer.
std::optional<QString> orvoOfferingQuantityError(const QString& text, qint64 owned) {
  if (orvoOfferingQuantity(text, owned)) return std::nullopt;
  if (owned > 0) {
    return QStringLiteral("Enter a whole number from 1 to ") + QString::number(std::min(owned, kOrvoRingsMaxExact)) +
           QStringLiteral(".");
  }
  return QStringLiteral("No items available to offer.");
}

// One built row: the record and account it was built for, and pointers to its widgets. The widgets
// belong to the list widget's tree, not to the Row, so a Row must not be used after render() has
// replaced that list. Slots hold it weakly for this reason.
struct OrvoLiteInventory::Row {
  OrvoInventoryRecord record;
  int ownerGeneration = 0;
  std::optional<QString> owner;
  OrvoExpandableRow* row = nullptr;
  OrvoButton* info = nullptr;
  OrvoTextField* amount = nullptr;
  OrvoButton* offer = nullptr;
};

// Builds the fixed frame once: app bar, instruction, message line and scroll area. The list is
// left to render(), which replaces it as a whole each time.
OrvoLiteInventory::OrvoLiteInventory(OrvoLiteInventoryOperations operations, OrvoAuthController* auth,
                                     std::shared_ptr<const OrvoPageRegistry> pages, QWidget* parent)
    : QWidget(parent), operations_(std::move(operations)), pages_(std::move(pages)) {
  setObjectName(QStringLiteral("inventory-screen"));
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  OrvoButton* back = orvoIconButton(QStringLiteral("arrow_back"), QStringLiteral("Back"), QStringLiteral("inventory-back"));
  connect(back, &OrvoButton::clicked, this, [this] {
    if (OrvoNavigator* navigator = OrvoNavigator::maybeOf(this)) navigator->maybePop();
  });
  refresh_ = orvoIconButton(QStringLiteral("refresh"), QStringLiteral("Refresh inventory"), QStringLiteral("inventory-refresh"));
  orvoConnectPress(refresh_, [this] { load(); });
  auto* title = new OrvoText(QStringLiteral("INVENTORY"));
  title->setObjectName(QStringLiteral("inventory-title"));
  OrvoAppBarConfig bar;
  bar.leading = back;
  bar.title = title;
  bar.actions = {refresh_};
  page->addWidget(new OrvoAppBar(bar));

  auto* body = new QWidget;
  body->setAutoFillBackground(false);
  column_ = new QVBoxLayout(body);
  // Inside its card (or the window) the list keeps off the edges.
  column_->setContentsMargins(20, 20, 20, 20);
  column_->setSpacing(12);
  instruction_ = new OrvoText(QStringLiteral("Choose an item, select an amount, and make an offering to God."));
  instruction_->setObjectName(QStringLiteral("inventory-instruction"));
  instruction_->setWordWrap(true);
  column_->addWidget(instruction_);
  messageBox_ = new InventoryMessage;
  messageBox_->setObjectName(QStringLiteral("inventory-message"));
  messageBox_->setTextFormat(Qt::PlainText);
  messageBox_->setWordWrap(true);
  messageBox_->setBreaksLongWords(true);
  messageBox_->setContentsMargins(14, 10, 14, 10);
  messageBox_->hide();
  column_->addWidget(messageBox_);
  column_->addStretch(1);
  auto* scroll = new OrvoScrollView(body);
  scroll->setObjectName(QStringLiteral("inventory-scroll"));
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->viewport()->setAutoFillBackground(false);
  OrvoTamberloModuleFrameOptions frame;
  frame.maxWidth = 1120;
  frame.padding = OrvoInsets{28, 20, 28, 24};
  frame.alignment = Qt::AlignCenter;
  page->addWidget(new OrvoTamberloModuleFrame(scroll, frame), 1);

  // The account must be known before load() runs, because load() gives up unless owns() agrees
  // with owner_. The render() below is also needed: without an account load() returns before
  // drawing, and that render is what shows the sign-in message.
  owner_ = operations_.currentUid ? operations_.currentUid() : std::nullopt;
  if (!owner_) message_ = QStringLiteral("Sign in to view your inventory.");
  follow(auth);
  orvoWatchTamberloLook(this, [this] { restyle(); });
  render();
  load();
}

OrvoLiteInventory::~OrvoLiteInventory() {
  // Coroutines hold this page by a guarded pointer that is not yet null while this body runs.
  // Raising the generation makes owns() refuse them already.
  ++ownerGeneration_;
  // Whatever this page opened goes with it, once the current frame is done.
  for (const QPointer<OrvoRoute>& route : {infoRoute_, offeringRoute_}) {
    if (!route || !route->navigator()) continue;
    // The navigator is the timer's context, so nothing runs if it is destroyed first. The route is
    // held by a guarded pointer for the same reason: it may be gone by the time the timer fires.
    QTimer::singleShot(0, route->navigator(), [route] { closeRoute(route); });
  }
}

void OrvoLiteInventory::follow(OrvoAuthController* auth) {
  // Both tests are needed. A destroyed controller's address can be reused by a new one, which
  // would compare equal although the old connection is dead; the connection handle then reads as
  // false and the new controller is connected.
  if (auth == auth_ && authConnection_) return;
  disconnect(authConnection_);
  auth_ = auth;
  if (auth) authConnection_ = connect(auth, &OrvoAuthController::changed, this, [this] { handleOwnerChanged(); });
}

// The new operations go in first, so that handleOwnerChanged() asks the new currentUid. If the
// account differs, that call already starts a load, and the one at the end is skipped to avoid
// loading twice.
void OrvoLiteInventory::setOperations(OrvoLiteInventoryOperations operations, OrvoAuthController* auth) {
  operations_ = std::move(operations);
  follow(auth);
  const std::optional<QString> before = owner_;
  handleOwnerChanged();
  // Every rebuild brings operations of its own: the same account's list loads again.
  if (owner_ == before) load();
}

// Tells whether work begun under this generation and account may still act on the page. The
// account alone is not enough: after A signs out and back in, the name matches again, but the
// generation has gone from, say, 4 to 6, and work from 4 is refused. The account is also asked for
// afresh, since it may have changed before the change signal reached this page.
bool OrvoLiteInventory::owns(int ownerGeneration, const std::optional<QString>& owner) const {
  if (ownerGeneration != ownerGeneration_ || owner != owner_ || !owner || owner->isEmpty()) return false;
  return operations_.currentUid && operations_.currentUid() == owner;
}

// Resets what belonged to the previous account and loads for the new one. A notice that leaves the
// account the same does nothing, so typed amounts and open rows survive it.
void OrvoLiteInventory::handleOwnerChanged() {
  const std::optional<QString> current = operations_.currentUid ? operations_.currentUid() : std::nullopt;
  if (current == owner_) return;
  owner_ = current;
  // Both generations rise before any route is closed, because closing one can resume a coroutine
  // that waits for it. That coroutine must already find itself out of date.
  ++ownerGeneration_;
  ++loadGeneration_;
  closeAccountRoutes();
  items_.clear();
  quantityTexts_.clear();
  unknownOfferings_.clear();
  expanded_.clear();
  message_ = owner_ ? std::nullopt : std::optional<QString>(QStringLiteral("Sign in to view your inventory."));
  // An outdated load or offering returns without clearing these marks, so they are cleared here.
  // Otherwise the next account could inherit a loader or disabled rows from work that no longer
  // reports back.
  loading_ = false;
  offeringId_.reset();
  render();
  if (owner_) load();
}

void OrvoLiteInventory::closeAccountRoutes() {
  // The members are emptied before the routes close, so code that runs during the closing finds no
  // route and no open sheet. The local guarded pointers keep the second close harmless if the
  // first destroys its route.
  const QPointer<OrvoRoute> info = infoRoute_;
  const QPointer<OrvoRoute> offering = offeringRoute_;
  infoRoute_.clear();
  offeringRoute_.clear();
  infoOpen_ = false;
  closeRoute(info);
  closeRoute(offering);
}

// Fetches the list and shows the result. A failure keeps the items already listed and changes only
// the message; typed amounts are untouched either way.
QCoro::Task<void> OrvoLiteInventory::load() {
  const QPointer<OrvoLiteInventory> self(this);
  const int ownerGeneration = ownerGeneration_;
  const std::optional<QString> owner = owner_;
  // The newest load wins: pressing refresh raises the number, so an earlier answer that arrives
  // later fails current() and is dropped. The earlier call also leaves loading_ alone, as it now
  // belongs to the newer one.
  const int loadGeneration = ++loadGeneration_;
  const auto current = [&] { return self && self->owns(ownerGeneration, owner) && self->loadGeneration_ == loadGeneration; };
  if (!current() || !operations_.loadItems) co_return;
  loading_ = true;
  render();
  std::optional<QList<OrvoInventoryRecord>> loaded;
  try {
    // A copy in the coroutine's frame keeps the callable alive during the wait, when
    // setOperations() may replace the member.
    const auto loadItems = operations_.loadItems;
    QCoro::Task<QList<OrvoInventoryRecord>> loading = loadItems();
    loaded = co_await std::move(loading);
  } catch (...) {
    orvoLog("Rewards", QStringLiteral("The inventory did not load: ") + orvoFailureTypeName(std::current_exception()));
  }
  if (!current()) co_return;
  if (loaded) {
    items_ = std::move(*loaded);
    message_ = QStringLiteral("Verified inventory loaded.");
  } else {
    message_ = QStringLiteral("Firebase inventory could not be confirmed. Local drafts remain available.");
  }
  loading_ = false;
  render();
}

// An amount is stored once the user edits it; until then the field reads "1". Keeping the texts
// outside the rows lets them survive the rebuilding of the list.
QString OrvoLiteInventory::quantityText(const QString& id) const { return quantityTexts_.value(id, QStringLiteral("1")); }

// Makes one offering at a time. offeringId_ is set from here until the mountain page has closed
// and the list has reloaded, and a second call returns at once in that time. There are three
// outcomes: confirmed, refused, and unknown, and they differ in what happens to the request's key.
QCoro::Task<void> OrvoLiteInventory::offer(OrvoInventoryRecord record) {
  const QPointer<OrvoLiteInventory> self(this);
  const int ownerGeneration = ownerGeneration_;
  const std::optional<QString> owner = owner_;
  // The record was copied when its row was built. If a reload has changed or removed the item
  // since, it no longer equals a listed one and the offering is not made from outdated values.
  if (!owns(ownerGeneration, owner) || !items_.contains(record) || offeringId_ || !operations_.offer) co_return;
  const std::optional<qint64> quantity = orvoOfferingQuantity(quantityText(record.id), record.quantity);
  if (!quantity) co_return;
  offeringId_ = record.id;
  refreshRows();
  // The key is bound to item and amount together. If 3 of item "a" ended unknown, "a/3" finds the
  // old key and repeats that request, while "a/2" is a different offering and gets a new key.
  const QString request = record.id + u'/' + QString::number(*quantity);
  const QString key = unknownOfferings_.contains(request)
                          ? unknownOfferings_.value(request)
                          : (operations_.newOfferingKey ? operations_.newOfferingKey() : QString());
  const OrvoLiteInventoryOperations operations = operations_;
  const std::shared_ptr<const OrvoPageRegistry> pages = pages_;
  std::optional<OrvoOfferingProgress> progress;
  bool refused = false;
  try {
    QCoro::Task<OrvoOfferingProgress> offering = operations.offer(record, *quantity, key);
    progress = co_await std::move(offering);
  } catch (const OrvoStoreRefused&) {
    // A refusal is a definite answer, so its key is dropped below and another try starts with a
    // new one. The general catch leaves both progress and refused unset, which marks the outcome
    // as unknown.
    refused = true;
  } catch (...) {
    orvoLog("Rewards", QStringLiteral("An offering was not confirmed: ") + orvoFailureTypeName(std::current_exception()));
  }
  // After an account change the rest is skipped, offeringId_ included: handleOwnerChanged() has
  // already cleared it, and by now it may name an offering of the new account.
  if (!self || !self->owns(ownerGeneration, owner)) co_return;
  if (progress) {
    unknownOfferings_.remove(request);
    // Confirmed: this stays the message whatever the mountain page or the reload does.
    message_ = QStringLiteral("Offering confirmed: ") + QString::number(*quantity) + u' ' + record.name + u'.';
    render();
    if (OrvoNavigator* navigator = OrvoNavigator::maybeOf(this)) {
      auto* route = new OrvoRoute(new OrvoOfferingMountainPage(*progress, pages), QStringLiteral("offering-mountain"));
      offeringRoute_ = route;
      QFuture<QVariant> closed = navigator->push(route);
      // Waits until the mountain page is closed; the reload follows after that. The page may have
      // been destroyed meanwhile, so self is tested before a member is used.
      co_await closed;
      if (!self) co_return;
      // An account change empties this member, and a later offering may have put its own route
      // there. It is cleared only if it still holds the route pushed here.
      if (self->offeringRoute_ == route) self->offeringRoute_.clear();
    }
    if (self->owns(ownerGeneration, owner)) {
      const std::optional<QString> confirmed = self->message_;
      QCoro::Task<void> reloading = self->load();
      co_await std::move(reloading);
      if (!self) co_return;
      // A reload that fails does not take back the confirmation.
      if (self->owns(ownerGeneration, owner) && self->message_ != u"Verified inventory loaded.") {
        self->message_ = confirmed;
      }
    }
  } else if (refused) {
    unknownOfferings_.remove(request);
    message_ = QString::fromLatin1(kNotConfirmed);
  } else {
    // The offering may have been made: the same amount of this item repeats this key.
    unknownOfferings_.insert(request, key);
    message_ = QString::fromLatin1(kOutcomeUnknown);
    render();
    QCoro::Task<void> reloading = load();
    co_await std::move(reloading);
    if (!self) co_return;
    // load() ends by setting a message of its own, also when it succeeds. The uncertainty is put
    // back because a fresh list does not settle whether this offering was made; the render at the
    // end shows it.
    if (self->owns(ownerGeneration, owner)) self->message_ = QString::fromLatin1(kOutcomeUnknown);
  }
  if (!self->owns(ownerGeneration, owner)) co_return;
  self->offeringId_.reset();
  self->render();
}

// Fills an open sheet with the full record. Everything it needs comes in as copies or guarded
// pointers, as page and sheet can each disappear during the wait. It touches no member of the page
// except through owns().
QCoro::Task<void> OrvoLiteInventory::loadFullRecord(QPointer<OrvoLiteInventory> self, int ownerGeneration,
                                                    std::optional<QString> owner, OrvoLiteInventoryOperations operations,
                                                    OrvoInventoryRecord record, QPointer<QWidget> sheet) {
  auto* shown = static_cast<InventoryInfoSheet*>(sheet.data());
  if (shown) shown->setLoading(true);
  std::optional<OrvoInventoryRecord> full;
  try {
    if (!self || !self->owns(ownerGeneration, owner) || !operations.loadItem) {
      // Thrown to reach the shared failure path: the catch below drops the record, and the sheet,
      // if still open, offers a retry. The same check after the wait keeps a former account's
      // answer off the sheet.
      throw OrvoStateError(QStringLiteral("Inventory account changed."));
    }
    QCoro::Task<OrvoInventoryRecord> loading = operations.loadItem(record);
    full = co_await std::move(loading);
    if (!self || !self->owns(ownerGeneration, owner)) throw OrvoStateError(QStringLiteral("Inventory account changed."));
  } catch (...) {
    full.reset();
  }
  if (!sheet) co_return;
  shown = static_cast<InventoryInfoSheet*>(sheet.data());
  if (full) {
    shown->setLoading(false);
    shown->show(*full);
  } else {
    shown->setFailed();
  }
}

// Opens the sheet with the row's values and starts loading the rest. infoOpen_ allows one sheet at
// a time, so a second press while one is open does nothing.
QCoro::Task<void> OrvoLiteInventory::showItemInformation(OrvoInventoryRecord record) {
  const QPointer<OrvoLiteInventory> self(this);
  const int ownerGeneration = ownerGeneration_;
  const std::optional<QString> owner = owner_;
  if (!owns(ownerGeneration, owner) || !items_.contains(record) || infoOpen_) co_return;
  infoOpen_ = true;
  const OrvoLiteInventoryOperations operations = operations_;
  auto* sheet = new InventoryInfoSheet(record);
  const QPointer<QWidget> sheetAlive(sheet);
  // The full record, loaded while the page still shows this account.
  const auto loadFull = [self, ownerGeneration, owner, operations, record, sheetAlive] {
    loadFullRecord(self, ownerGeneration, owner, operations, record, sheetAlive);
  };
  if (auto* button = sheet->findChild<OrvoButton*>(QStringLiteral("inventory-info-retry"))) {
    // The sheet is the connection's context, so the handler goes away with it. The account is
    // checked before loading again, since the page may have changed hands while the sheet was
    // open.
    connect(button, &OrvoButton::clicked, sheet, [loadFull, self, ownerGeneration, owner] {
      if (self && self->owns(ownerGeneration, owner)) loadFull();
    });
  }
  loadFull();
  QFuture<QVariant> closed = orvoShowModalBottomSheet(this, sheet, OrvoModalOptions{QStringLiteral("inventory-info")});
  // Opening the sheet returns only a future for its closing, so its route is looked up by the
  // widget it holds. closeAccountRoutes() needs that route to take the sheet away when the account
  // changes.
  if (OrvoRoute* route = modalRouteHolding(this, sheet)) {
    if (owns(ownerGeneration, owner)) {
      infoRoute_ = route;
    } else {
      const QPointer<OrvoRoute> stale(route);
      QTimer::singleShot(0, route->navigator(), [stale] { closeRoute(stale); });
    }
  }
  co_await closed;
  // On an account change closeAccountRoutes() has already reset these members, and the new account
  // may have a sheet of its own open. Clearing them here would then lose track of that sheet.
  if (!self || self->ownerGeneration_ != ownerGeneration) co_return;
  self->infoOpen_ = false;
  self->infoRoute_.clear();
}

// Draws the page from its members by replacing the whole list. Amounts and open rows come back
// from quantityTexts_ and expanded_, which the rows write to as the user works.
void OrvoLiteInventory::render() {
  refresh_->setEnabled(!loading_);
  messageBox_->setText(message_.value_or(QString()));
  messageBox_->setVisible(message_.has_value());
  if (list_) {
    column_->removeWidget(list_);
    list_->hide();
    // Deleted later, not at once, because this can run inside a signal from a widget in the old
    // list, such as its offer button.
    list_->deleteLater();
    list_ = nullptr;
  }
  rows_.clear();
  auto* list = new QWidget;
  list->setObjectName(QStringLiteral("inventory-list"));
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(10);
  if (loading_) {
    auto* loader = new OrvoZurevLoader({.size = 48,
                                        .color = orvoCommunityAccent(this, QColor::fromRgba(kInventoryGold)),
                                        .label = QStringLiteral("Loading")});
    loader->setObjectName(QStringLiteral("inventory-loading"));
    rows->addWidget(loader, 0, Qt::AlignHCenter);
  } else if (items_.isEmpty()) {
    auto* empty = new OrvoText(QStringLiteral("No inventory items are available yet."));
    empty->setObjectName(QStringLiteral("inventory-empty"));
    empty->setProperty("inventoryRole", QStringLiteral("muted"));
    empty->setAlignment(Qt::AlignCenter);
    // One line at a large text size is wider than a phone: it would widen the whole column.
    empty->setWordWrap(true);
    rows->addWidget(empty);
  } else {
    for (const OrvoInventoryRecord& record : items_) rows->addWidget(buildRow(record));
  }
  list_ = list;
  // The list goes straight below the message: with the instruction at 0 and the message at 1 it
  // takes place 2, ahead of the stretch that pushes everything up.
  column_->insertWidget(column_->indexOf(messageBox_) + 1, list);
  list->show();
  restyle();
  // The new rows must be in rows_ by now. This sets their errors and disables them if an offering
  // is still running.
  refreshRows();
}

QWidget* OrvoLiteInventory::buildRow(const OrvoInventoryRecord& record) {
  auto row = std::make_shared<Row>();
  row->record = record;
  row->ownerGeneration = ownerGeneration_;
  row->owner = owner_;
  row->row = new OrvoExpandableRow(record.name, QString::number(record.quantity) + QStringLiteral(" available"));
  row->row->setObjectName(QStringLiteral("inventory-item-") + record.id);
  row->info = orvoIconButton(QStringLiteral("info_outline"), QStringLiteral("Item information"),
                             QStringLiteral("inventory-info-") + record.id);
  row->row->header()->setLeadingWidget(row->info);
  connect(row->info, &OrvoButton::clicked, this, [this, record] { showItemInformation(record); });

  auto* body = row->row->body();
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 4, 16, 16);
  column->setSpacing(10);
  if (!record.details.isEmpty()) {
    auto* details = new OrvoText(record.details);
    details->setTextFormat(Qt::PlainText);
    details->setWordWrap(true);
    details->setBreaksLongWords(true);
    details->setProperty("inventoryRole", QStringLiteral("body"));
    column->addWidget(details);
  }
  row->amount = new OrvoTextField(QStringLiteral("Amount to offer"));
  row->amount->setObjectName(QStringLiteral("inventory-offering-quantity-") + record.id);
  row->amount->setProperty("ownerKey", QStringLiteral("inventory-quantity-owner-%1-%2").arg(ownerGeneration_).arg(record.id));
  row->amount->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
  // Set before the signal is connected, so filling in the stored text is not taken for typing.
  row->amount->setText(quantityText(record.id));
  const std::weak_ptr<Row> weak = row;
  // The weak pointer finds nothing once render() has dropped the row, so a late signal from the
  // old list is ignored. Text typed while an offering runs, or for an item no longer listed, is
  // not stored either.
  connect(row->amount, &OrvoTextField::textChanged, this, [this, weak](const QString& text) {
    const std::shared_ptr<Row> typed = weak.lock();
    if (!typed || offeringId_ || !owns(typed->ownerGeneration, typed->owner) || !items_.contains(typed->record)) return;
    quantityTexts_.insert(typed->record.id, text);
    refreshRows();
  });
  column->addWidget(row->amount);
  row->offer = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("OFFER TO GOD"));
  row->offer->setObjectName(QStringLiteral("inventory-offer-") + record.id);
  row->offer->setIconName(QStringLiteral("favorite"));
  row->offer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  orvoConnectPress(row->offer, [this, record] { offer(record); });
  column->addWidget(row->offer);

  // Restored before the connection below, so that only later changes are written back to
  // expanded_.
  row->row->setExpanded(expanded_.contains(record.id));
  connect(row->row, &OrvoExpandableRow::expandedChanged, this, [this, id = record.id](bool open) {
    if (open) {
      expanded_.insert(id);
    } else {
      expanded_.remove(id);
    }
  });
  rows_ << row;
  return row->row;
}

void OrvoLiteInventory::refreshRows() {
  for (const std::shared_ptr<Row>& row : rows_) {
    const QString text = quantityText(row->record.id);
    const std::optional<QString> error = orvoOfferingQuantityError(text, row->record.quantity);
    row->amount->setErrorText(error.value_or(QString()));
    // A running offering locks the amounts and buttons of all rows, not just its own, as offer()
    // takes one at a time. Its own button reads CONFIRMING meanwhile.
    row->amount->setEnabled(!offeringId_);
    row->offer->setEnabled(!offeringId_ && !error);
    row->offer->setText(offeringId_ == row->record.id ? QStringLiteral("CONFIRMING") : QStringLiteral("OFFER TO GOD"));
  }
}

void OrvoLiteInventory::restyle() {
  const QColor ink = orvoCommunityInk(this, QColor::fromRgba(kInventoryInk));
  const QColor muted = orvoCommunityMuted(this, QColor::fromRgba(kInventoryMuted));
  const QColor accent = orvoCommunityAccent(this, QColor::fromRgba(kInventoryGold));
  instruction_->setStyleOverride(inventoryText(16, ink, 600));
  messageBox_->setStyleOverride(inventoryText(14, accent, 600));
  // Texts inside the rows are not kept as members; they are found by the inventoryRole property
  // set when they were built. A text without that property keeps its style here.
  for (OrvoText* text : findChildren<OrvoText*>()) {
    const QString role = text->property("inventoryRole").toString();
    if (role == u"muted") text->setStyleOverride(inventoryText(15, muted));
    if (role == u"body") text->setStyleOverride(inventoryText(15, ink));
  }
  OrvoButtonStyle offer;
  offer.backgroundColor = orvoAllStates(orvoCommunityPrimary(this, QColor::fromRgba(kInventoryGold)));
  offer.foregroundColor = orvoAllStates(orvoCommunityOnPrimary(this, QColor::fromRgba(kInventoryOnGold)));
  for (const std::shared_ptr<Row>& row : rows_) row->offer->setStyleOverride(offer);
  update();
}

void OrvoLiteInventory::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), orvoCommunityBackground(this, QColor::fromRgba(kInventoryBackground)));
}

namespace {

OrvoInventoryRecord inventoryRecordOf(const OrvoStoreInventoryItem& item) {
  return OrvoInventoryRecord{item.id, item.name, item.category, item.details, item.quantity, item.thumbnailUrl,
                             item.ringPrice};
}

// Free coroutines over copies: the operations that call them may be replaced while they wait.
QCoro::Task<QList<OrvoInventoryRecord>> inventoryLoad(std::shared_ptr<OrvoStoreService> service) {
  // Thrown inside a coroutine, so it does not reach the code that merely calls the operation. It
  // is kept in the task and comes out at co_await, within the caller's try block.
  if (!service) throw OrvoStateError(QString::fromLatin1(kOrvoStoreAccountChanged));
  QCoro::Task<QList<OrvoStoreInventoryItem>> loading = service->loadInventory();
  const QList<OrvoStoreInventoryItem> items = co_await std::move(loading);
  QList<OrvoInventoryRecord> records;
  for (const OrvoStoreInventoryItem& item : items) records << inventoryRecordOf(item);
  co_return records;
}

QCoro::Task<OrvoInventoryRecord> inventoryLoadItem(std::shared_ptr<OrvoStoreService> service, QString id) {
  if (!service) throw OrvoStateError(QString::fromLatin1(kOrvoStoreAccountChanged));
  QCoro::Task<OrvoStoreInventoryItem> loading = service->loadInventoryItem(id);
  const OrvoStoreInventoryItem item = co_await std::move(loading);
  co_return inventoryRecordOf(item);
}

QCoro::Task<OrvoOfferingProgress> inventoryOffer(std::shared_ptr<OrvoStoreService> service, QString id, qint64 quantity,
                                                 QString key) {
  if (!service) throw OrvoStateError(QString::fromLatin1(kOrvoStoreAccountChanged));
  QCoro::Task<OrvoOfferingProgress> offering = service->offerInventory(id, quantity, key);
  co_return co_await std::move(offering);
}

}  // namespace

// Binds the page's operations to a store service. Each callable shares ownership of the service,
// which therefore lives as long as a copy of the operations does, including the copies that
// waiting coroutines hold. With a null service the loads and the offering fail when awaited, and
// the new key is empty.
OrvoLiteInventoryOperations orvoInventoryOperations(std::shared_ptr<OrvoStoreService> service,
                                                    std::function<std::optional<QString>()> currentUid) {
  OrvoLiteInventoryOperations operations;
  operations.loadItems = [service] { return inventoryLoad(service); };
  operations.loadItem = [service](OrvoInventoryRecord record) { return inventoryLoadItem(service, record.id); };
  operations.offer = [service](OrvoInventoryRecord record, qint64 quantity, QString key) {
    return inventoryOffer(service, record.id, quantity, key);
  };
  operations.newOfferingKey = [service] { return service ? service->newOfferingKey() : QString(); };
  operations.currentUid = std::move(currentUid);
  return operations;
}

OrvoLiteInventory* buildOrvoInventory(std::shared_ptr<OrvoStoreService> service,
                                      std::function<std::optional<QString>()> currentUid, OrvoAuthController* auth,
                                      const QString& pageKey, std::shared_ptr<const OrvoPageRegistry> pages) {
  auto* page = new OrvoLiteInventory(orvoInventoryOperations(std::move(service), std::move(currentUid)), auth,
                                     std::move(pages));
  page->setProperty("pageKey", pageKey);
  return page;
}
