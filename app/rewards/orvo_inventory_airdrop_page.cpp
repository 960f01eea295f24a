/*
 * Shows a member's inventory and sends a chosen item to the other member of a conversation so that
 * an interrupted gift can be taken up again. confirm() stores the request under a new key through
 * claimPending() before send() calls the store service. clearPending() removes it after a delivery
 * or a refusal, while an unclear result keeps it for a retry with the same key. load() finds a
 * request left by an earlier page. The methods change the fields and call render(), which rebuilds
 * the body from them; after a wait they first check that the page and its account are still there.
 */
#include "app/rewards/orvo_inventory_airdrop_page.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <limits>
#include <openssl/rand.h>
#include <type_traits>

#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

#include "app/account/orvo_auth_controller.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_network.h"
#include "app/common/orvo_preferences.h"
#include "app/common/orvo_serial_queue.h"
#include "app/theme/orvo_community_presentation.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_image_cache.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"

using Json = nlohmann::ordered_json;

namespace {

constexpr QRgb kAirdropBackground = 0xFF17130B;
constexpr QRgb kAirdropInk = 0xFFF6EED8;
constexpr QRgb kAirdropMuted = 0xFFC9B98F;
constexpr QRgb kAirdropGold = 0xFFD4AF37;

constexpr char kNeedsReview[] = "The saved gift needs review before another can be sent.";
constexpr char kAnotherPending[] = "Another gift is already pending. Check / retry that gift before choosing another.";
constexpr char kNotSaved[] = "The gift request could not be saved. Nothing was sent.";

// One chain per pending-gift preference for the whole program, whichever page asks.
OrvoSerialQueue& pendingOperations() {
  static OrvoSerialQueue queue;
  return queue;
}

// Leaves letters, digits and -._~!'()* as they are and encodes the rest as UTF-8 bytes: "a b/c"
// becomes "a%20b%2Fc". The result is plain ASCII, so reading it as Latin-1 loses nothing.
QString uriComponent(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text, "!'()*")); }

// The whole key has to match, not a part of it. Keys from newKey() have 37 characters: "gift_" and
// 32 hexadecimal digits.
bool giftKeyValid(const QString& key) {
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{8,128}")));
  return pattern.match(key).hasMatch();
}

OrvoTextStyle airdropText(double size, const QColor& colour, int weight = 400) {
  OrvoTextStyle style;
  style.size = size;
  style.weight = weight;
  style.color = colour;
  return style;
}

// The item's 48 x 48 picture, fitted inside; the inventory icon when there is none.
class AirdropPicture : public QWidget {
 public:
  explicit AirdropPicture(const QString& url) {
    setFixedSize(48, 48);
    icon_ = new OrvoIcon(QStringLiteral("inventory_2"), 28, this);
    icon_->setGeometry(10, 10, 28, 28);
    if (url.isEmpty()) return;
    const QImage cached = OrvoImageCache::instance().find(url);
    if (!cached.isNull()) {
      setImage(cached);
      return;
    }
    static OrvoNetwork* const network = new OrvoNetwork;  // lives for the run: pictures may land late
    const QPointer<AirdropPicture> self(this);
    // The pointer and the address are parameters, not captures: parameters are kept in the
    // coroutine's frame, while captures would go with the temporary lambda at the first
    // suspension.
    [](QPointer<AirdropPicture> self, QString url) -> QCoro::Task<void> {
      QImage image;
      try {
        OrvoRequestLimits limits;
        // 8 << 20 is 8,388,608 bytes.
        limits.maxBodyBytes = 8 << 20;
        QCoro::Task<OrvoHttpResponse> getting = network->get(QUrl(url), limits);
        const OrvoHttpResponse response = co_await std::move(getting);
        image = QImage::fromData(response.body);
      } catch (...) {
      }
      // After a failed download or data that is not a picture, the icon simply stays.
      if (!self || image.isNull()) co_return;
      OrvoImageCache::instance().insert(url, image);
      self->setImage(image);
    }(self, url);
  }
  void setImage(const QImage& image) {
    image_ = image;
    icon_->hide();
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (image_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Keeps the proportions and also enlarges small pictures: one of 96 x 48 is drawn as 48 x 24,
    // 12 pixels from the top.
    const QSizeF fitted = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    painter.drawImage(QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted), image_);
  }

 private:
  OrvoIcon* icon_;
  QImage image_;
};

}  // namespace

// The field names have to stay the ones decode() reads, since a request stored by an earlier run
// is read back with them.
QString OrvoPendingGift::encode() const {
  Json value = Json::object();
  value["productId"] = orvoJsonText(productId);
  value["name"] = orvoJsonText(name);
  value["quantity"] = quantity;
  value["recipientUid"] = orvoJsonText(recipientUid);
  value["key"] = orvoJsonText(key);
  return QString::fromStdString(orvoJsonEncode(value));
}

OrvoPendingGift OrvoPendingGift::decode(const QString& text) {
  const auto invalid = [] { return OrvoFormatError(QStringLiteral("Invalid pending gift")); };
  Json value;
  try {
    value = orvoJsonParse(text.toUtf8(), QStringLiteral("Invalid pending gift"));
  } catch (...) {
    // Every parse failure becomes the one OrvoFormatError that load() and send() take as a stored
    // gift needing review.
    throw invalid();
  }
  if (!value.is_object()) throw invalid();
  const auto textOf = [&value, &invalid](const char* key) {
    const auto found = value.find(key);
    if (found == value.end() || !found->is_string()) throw invalid();
    return orvoJsonToQString(found->get_ref<const std::string&>());
  };
  OrvoPendingGift gift;
  gift.productId = textOf("productId");
  gift.name = textOf("name");
  gift.recipientUid = textOf("recipientUid");
  gift.key = textOf("key");
  const auto quantity = value.find("quantity");
  // Signed and unsigned integers pass; a number written as 2.0 is a floating-point value and is
  // refused.
  if (quantity == value.end() || !quantity->is_number_integer()) throw invalid();
  // A value above 9,223,372,036,854,775,807 would not fit the signed quantity and could turn
  // negative in the conversion below.
  if (quantity->is_number_unsigned() ? quantity->get<quint64>() > quint64(std::numeric_limits<qint64>::max()) : false) {
    throw invalid();
  }
  gift.quantity = quantity->get<qint64>();
  // An empty name or recipient is let through here; claimPending() and load() compare the
  // recipient with the conversation's member themselves.
  if (gift.productId.isEmpty() || gift.quantity < 1 || !giftKeyValid(gift.key)) throw invalid();
  return gift;
}

// The name is left out because it is only shown, so a differing name does not make it another
// request.
bool OrvoPendingGift::sameRequest(const OrvoPendingGift& other) const {
  return key == other.key && productId == other.productId && quantity == other.quantity &&
         recipientUid == other.recipientUid;
}

QString OrvoPendingGift::newKey() {
  unsigned char bytes[16];
  // RAND_bytes answers 1 on success; with anything else the bytes must not be used as a key.
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw OrvoStateError(QStringLiteral("Could not keep the gift request"));
  // The explicit length matters, because a zero byte among the 16 would otherwise end the text
  // early.
  return QStringLiteral("gift_") + QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
}

// Owner "u1" and chat "c1" give "orvo.airdrop.pending.u1.c1", so a chat has one stored request for
// each owner. Changing this form would leave requests already stored under the old name unfound.
QString orvoPendingGiftPreference(const QString& ownerUid, const QString& chatId) {
  return QStringLiteral("orvo.airdrop.pending.") + uriComponent(ownerUid) + u'.' + uriComponent(chatId);
}

OrvoInventoryAirdropPage::OrvoInventoryAirdropPage(OrvoInventoryAirdropPageInputs inputs, OrvoPreferences* preferences,
                                                   QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      store_(OrvoStoreService::from(inputs_.storeService)),
      preferences_(preferences ? preferences : &OrvoPreferences::instance()),
      pendingKey_(orvoPendingGiftPreference(inputs_.senderUid, inputs_.conversationId)) {
  setObjectName(QStringLiteral("airdrop-screen"));
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  if (inputs_.authController) {
    connect(inputs_.authController, &OrvoAuthController::changed, this, [this] { accountChanged(); });
  }
  orvoWatchTamberloLook(this, [this] { restyle(); });
  render();
  // An account that is already gone shows the closed page, and nothing is read from the
  // preferences or the store.
  if (!current()) {
    accountChanged();
    return;
  }
  load();
}

OrvoInventoryAirdropPage::~OrvoInventoryAirdropPage() = default;

bool OrvoInventoryAirdropPage::current() const { return !closed_ && inputs_.isCurrent && inputs_.isCurrent(); }

void OrvoInventoryAirdropPage::accountChanged() {
  // closed_ is not reset here, and current() stays false once it is set, so signing in again does
  // not revive this page.
  if (closed_ || (inputs_.isCurrent && inputs_.isCurrent())) return;
  closed_ = true;
  items_.clear();
  selected_.reset();
  render();
}

template <typename T>
QCoro::Task<T> OrvoInventoryAirdropPage::withPending(std::function<QCoro::Task<T>(OrvoPreferences&)> operation) {
  // Copied so that a queued step does not go through the page, which may be gone by its turn. The
  // preferences object has to outlive the queue's work.
  OrvoPreferences* preferences = preferences_;
  // Each step sees what the one before it wrote.
  return pendingOperations().run<T>(pendingKey_, [preferences, operation]() -> QCoro::Task<T> {
    preferences->reload();
    // The result of a void operation cannot be held in a variable, so it is awaited without one.
    if constexpr (std::is_void_v<T>) {
      co_await operation(*preferences);
    } else {
      T result = co_await operation(*preferences);
      co_return result;
    }
  });
}

// Stores the gift if the preference is empty and otherwise answers the request found there. The
// caller therefore has to compare the answer with its own gift using sameRequest(). Reading and
// writing happen in one queue step, so two pages of this program cannot both find the preference
// empty.
QCoro::Task<OrvoPendingGift> OrvoInventoryAirdropPage::claimPending(OrvoPendingGift gift) {
  const QPointer<OrvoInventoryAirdropPage> self(this);
  const QString key = pendingKey_;
  const QString recipient = inputs_.otherMemberId;
  return withPending<OrvoPendingGift>([self, key, recipient, gift](OrvoPreferences& preferences) -> QCoro::Task<OrvoPendingGift> {
    const std::optional<QString> stored = preferences.getString(key);
    if (!stored) {
      // Asked again inside the step, as the account may have changed while it waited in the queue;
      // nothing is written then.
      if (!self || !self->current()) throw OrvoStateError(QStringLiteral("The account changed"));
      const bool kept = co_await preferences.setString(key, gift.encode());
      if (!kept) {
        // The store keeps a refused value in memory: read the file again before answering.
        preferences.reload();
        throw OrvoStateError(QStringLiteral("Could not keep the gift request"));
      }
      co_return gift;
    }
    const OrvoPendingGift found = OrvoPendingGift::decode(*stored);
    // The same error type as for unreadable text, so send() treats a changed recipient as needing
    // review too.
    if (found.recipientUid != recipient) throw OrvoFormatError(QStringLiteral("Pending recipient changed"));
    co_return found;
  });
}

// Answers true when no request is left, including when it was already gone, and false when the
// removal failed or another request is stored, which is left alone.
QCoro::Task<bool> OrvoInventoryAirdropPage::clearPending(OrvoPendingGift gift) {
  const QString key = pendingKey_;
  return withPending<bool>([key, gift](OrvoPreferences& preferences) -> QCoro::Task<bool> {
    const std::optional<QString> stored = preferences.getString(key);
    if (!stored) co_return true;
    if (!OrvoPendingGift::decode(*stored).sameRequest(gift)) co_return false;
    const bool removed = co_await preferences.remove(key);
    // Reads the stored state again after a failed removal, so memory does not claim the request is
    // gone.
    if (!removed) preferences.reload();
    co_return removed;
  });
}

QCoro::Task<void> OrvoInventoryAirdropPage::load() {
  const QPointer<OrvoInventoryAirdropPage> self(this);
  const std::shared_ptr<OrvoStoreService> store = store_;
  try {
    if (current()) {
      const QString key = pendingKey_;
      QCoro::Task<std::optional<QString>> reading = withPending<std::optional<QString>>(
          [key](OrvoPreferences& preferences) -> QCoro::Task<std::optional<QString>> { co_return preferences.getString(key); });
      const std::optional<QString> stored = co_await std::move(reading);
      if (!self) co_return;
      if (stored) {
        std::optional<OrvoPendingGift> gift;
        try {
          gift = OrvoPendingGift::decode(*stored);
        } catch (const OrvoFormatError&) {
        }
        if (!gift || gift->recipientUid != inputs_.otherMemberId) {
          // Set before the throw, because the handler below chooses its sentence by this flag. The
          // throw also skips the inventory, and the flag blocks further sending on this page.
          needsReview_ = true;
          throw OrvoFormatError(QString::fromLatin1(kNeedsReview));
        }
        // Makes render() offer the retry of this request in place of the item list.
        if (current()) pending_ = gift;
      }
      if (!store) throw OrvoStateError(QString::fromLatin1(kOrvoStoreAccountChanged));
      QCoro::Task<QList<OrvoStoreInventoryItem>> loading = store->loadInventory();
      QList<OrvoStoreInventoryItem> items = co_await std::move(loading);
      if (!self) co_return;
      if (current()) items_ = std::move(items);
    }
  } catch (...) {
    if (!self) co_return;
    if (current()) {
      message_ = QString::fromLatin1(needsReview_ ? kNeedsReview
                                                  : "Inventory could not be loaded. Check your connection and retry.");
    }
  }
  if (!self) co_return;
  if (current()) loading_ = false;
  render();
}

QCoro::Task<void> OrvoInventoryAirdropPage::confirm() {
  const QPointer<OrvoInventoryAirdropPage> self(this);
  if (!current() || sending_ || needsReview_) co_return;
  // A pending gift was confirmed when it was stored, so it is sent again without a second
  // question.
  if (pending_) {
    co_await send();
    co_return;
  }
  if (!selected_ || quantity_ < 1 || quantity_ > selected_->quantity) co_return;
  // Item and quantity are copied because selected_ and quantity_ may change while the dialog is
  // open.
  const OrvoStoreInventoryItem item = *selected_;
  const qint64 quantity = quantity_;
  auto* box = new OrvoDialogBox(
      QStringLiteral("Gift ") + QString::number(quantity) + u' ' + item.name + QStringLiteral(" to ") +
          inputs_.conversationTitle + u'?',
      QStringLiteral("These items will leave your inventory. Your chat receives an AirDrop receipt when delivery is "
                     "confirmed."),
      {OrvoDialogAction{QStringLiteral("Cancel"), false}, OrvoDialogAction{QStringLiteral("Send gift"), true, true}});
  box->setObjectName(QStringLiteral("airdrop-confirm-dialog"));
  for (OrvoButton* button : box->findChildren<OrvoButton*>()) {
    if (button->text() == u"Send gift") button->setObjectName(QStringLiteral("airdrop-send-confirmed"));
  }
  QFuture<QVariant> asking = orvoShowDialog(this, box, OrvoModalOptions{QStringLiteral("airdrop-confirm")});
  const QVariant answer = co_await asking;
  // A dialog closed without an answer gives no boolean and counts as a refusal.
  if (!self || !current() || answer.typeId() != QMetaType::Bool || !answer.toBool()) co_return;
  OrvoPendingGift gift;
  gift.productId = item.id;
  gift.name = item.name;
  gift.quantity = quantity;
  gift.recipientUid = inputs_.otherMemberId;
  sending_ = true;
  message_.reset();
  render();
  std::optional<OrvoPendingGift> stored;
  try {
    // Inside the try because making the key can fail as well; the gift then counts as not saved
    // and nothing is sent.
    gift.key = OrvoPendingGift::newKey();
    QCoro::Task<OrvoPendingGift> claiming = claimPending(gift);
    stored = co_await std::move(claiming);
  } catch (...) {
    orvoLog("Rewards", QStringLiteral("A gift request was not kept: ") + orvoFailureTypeName(std::current_exception()));
  }
  // The request may already be stored at this point. It is left there, and load() finds it when
  // the page is opened again for the same owner and chat.
  if (!self || !current()) co_return;
  if (!stored) {
    message_ = QString::fromLatin1(kNotSaved);
    sending_ = false;
    render();
    co_return;
  }
  pending_ = stored;
  // The new key differs from that of a request stored earlier, so even the same item and quantity
  // count as another gift. That one is shown, and the member decides whether to retry it.
  if (!stored->sameRequest(gift)) {
    message_ = QString::fromLatin1(kAnotherPending);
    sending_ = false;
    render();
    co_return;
  }
  // send() returns at once while sending_ is set, so the flag is released just before the call.
  sending_ = false;
  co_await send();
}

QCoro::Task<void> OrvoInventoryAirdropPage::send() {
  const QPointer<OrvoInventoryAirdropPage> self(this);
  if (!current() || sending_ || !pending_) co_return;
  const OrvoPendingGift gift = *pending_;
  const std::shared_ptr<OrvoStoreService> store = store_;
  sending_ = true;
  message_.reset();
  render();
  // Stored again when it vanished meanwhile; another request found there is shown instead.
  std::optional<OrvoPendingGift> stored;
  bool unreadable = false;
  try {
    QCoro::Task<OrvoPendingGift> claiming = claimPending(gift);
    stored = co_await std::move(claiming);
  } catch (const OrvoFormatError&) {
    unreadable = true;
  } catch (...) {
  }
  if (!self || !current()) co_return;
  if (!stored) {
    // An unreadable request blocks the page, while a failed save leaves the gift pending and may
    // be tried again.
    if (unreadable) needsReview_ = true;
    message_ = QString::fromLatin1(unreadable ? kNeedsReview : kNotSaved);
  } else if (!stored->sameRequest(gift)) {
    pending_ = stored;
    message_ = QString::fromLatin1(kAnotherPending);
  } else {
    // Starts as unknown, so any failure other than a clear rejection keeps the stored request.
    enum class Outcome { delivered, rejected, unknown } outcome = Outcome::unknown;
    QString rejection;
    try {
      if (!store) throw OrvoStateError(QString::fromLatin1(kOrvoStoreAccountChanged));
      // The key comes from the stored request, so a retry names the same gift instead of asking
      // for a second one.
      QCoro::Task<void> giving =
          store->airdropInventory(inputs_.conversationId, gift.key, gift.productId, gift.quantity, gift.recipientUid);
      co_await std::move(giving);
      outcome = Outcome::delivered;
    } catch (const OrvoInventoryGiftRejected& refused) {
      outcome = Outcome::rejected;
      rejection = refused.message();
    } catch (...) {
      orvoLog("Rewards", QStringLiteral("A gift was not confirmed: ") + orvoFailureTypeName(std::current_exception()));
    }
    // With the page or account gone the stored request is not cleared, even after a delivery; a
    // later page can check it with the same key.
    if (!self || !current()) co_return;
    if (outcome == Outcome::unknown) {
      message_ = QStringLiteral("Delivery was not confirmed. Check / retry this same gift to recover its receipt.");
    } else {
      bool cleared = false;
      try {
        QCoro::Task<bool> clearing = clearPending(gift);
        cleared = co_await std::move(clearing);
      } catch (...) {
      }
      if (!self || !current()) co_return;
      if (outcome == Outcome::delivered) {
        if (cleared) {
          closeWithDelivery();
          co_return;
        }
        // pending_ is kept, so the button repeats this request under its key and tries the
        // clearing again.
        message_ = QStringLiteral("Gift delivered. Reopen this gift to finish keeping its receipt.");
      } else if (cleared) {
        pending_.reset();
        selected_.reset();
        message_ = QStringLiteral("Gift was not sent. ") + rejection;
        render();
        // load() leaves message_ alone when it succeeds, so the reason for the refusal stays above
        // the fresh list. sending_ is still set during the reload, which keeps the rows and the
        // button disabled.
        QCoro::Task<void> reloading = load();
        co_await std::move(reloading);
        if (!self || !current()) co_return;
      } else {
        // The stored request is still there, so pending_ stays too and matches it.
        message_ = QStringLiteral("Gift was not sent. Retry this request to finish clearing it.");
      }
    }
  }
  sending_ = false;
  render();
}

void OrvoInventoryAirdropPage::closeWithDelivery() {
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
  if (!navigator) return;
  for (OrvoRoute* route : navigator->routes()) {
    // The route's widget may be the page itself or a container around it.
    if (route->widget() != this && !(route->widget() && route->widget()->isAncestorOf(this))) continue;
    // Popping removes the top route, so it fits only when this page is on top. A covered page is
    // completed with the same answer, true, and then taken out, leaving the routes above it open.
    if (route->isCurrent()) {
      navigator->pop(true);
    } else {
      route->complete(true);
      navigator->removeRoute(route);
    }
    return;
  }
}

// Throws the old body away and builds a new one from the fields, so a change to a field shows only
// after the next call. The closed state is handled first and leaves out the recipient, items and
// buttons.
void OrvoInventoryAirdropPage::render() {
  if (body_) {
    layout()->removeWidget(body_);
    body_->hide();
    // Deleted later, not at once: render() is often called from a click on a button inside this
    // body, which is still handling its signal.
    body_->deleteLater();
  }
  body_ = new QWidget;
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* title = new OrvoText(closed_ ? QStringLiteral("AirDrop") : QStringLiteral("AirDrop inventory"));
  title->setObjectName(QStringLiteral("airdrop-title"));
  OrvoAppBarConfig bar;
  bar.title = title;
  column->addWidget(new OrvoAppBar(bar));
  auto* content = new QWidget;
  auto* area = new QVBoxLayout(content);
  area->setContentsMargins(20, 16, 20, 20);
  area->setSpacing(12);
  column->addWidget(content, 1);
  // Shown once built: what is added to a shown widget stays hidden.
  const auto place = [this] {
    static_cast<QVBoxLayout*>(layout())->addWidget(body_);
    body_->show();
    restyle();
  };

  const auto addText = [area](const QString& text, const QString& name, const QString& role, Qt::Alignment align = {}) {
    auto* label = new OrvoText(text);
    label->setObjectName(name);
    // Item names and server sentences are shown literally, even when they look like markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setBreaksLongWords(true);  // item names and the server's sentences
    // restyle() finds its texts by this property, so a role it does not know keeps the default
    // style.
    label->setProperty("airdropRole", role);
    if (align) label->setAlignment(align);
    area->addWidget(label);
    return label;
  };
  if (closed_) {
    area->addStretch(1);
    addText(QStringLiteral("The account changed. Reopen AirDrop from your current account."),
            QStringLiteral("airdrop-account-changed"), QStringLiteral("ink"), Qt::AlignCenter);
    area->addStretch(1);
    place();
    return;
  }
  addText(QStringLiteral("Gift inventory to ") + inputs_.conversationTitle, QStringLiteral("airdrop-recipient"),
          QStringLiteral("heading"));
  if (message_) addText(*message_, QStringLiteral("airdrop-status"), QStringLiteral("accent"));

  // The order matters: a pending gift hides the item list, so no second item can be chosen while
  // one is unresolved.
  if (loading_) {
    auto* spinner = new OrvoCircularProgress;
    spinner->setObjectName(QStringLiteral("airdrop-loading"));
    area->addWidget(spinner, 0, Qt::AlignHCenter);
  } else if (pending_) {
    addText(QStringLiteral("Pending gift: ") + pending_->name + QStringLiteral(" × ") + QString::number(pending_->quantity),
            QStringLiteral("airdrop-pending"), QStringLiteral("ink"), Qt::AlignCenter);
  } else if (items_.isEmpty()) {
    // An empty list with a message may come from a failed load, so a retry is offered instead of
    // saying that there are no items.
    if (!message_) {
      addText(QStringLiteral("No items in inventory"), QStringLiteral("airdrop-empty"), QStringLiteral("muted"),
              Qt::AlignCenter);
    } else {
      auto* retry = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("Retry inventory"));
      retry->setObjectName(QStringLiteral("airdrop-retry"));
      retry->setEnabled(!needsReview_);
      connect(retry, &OrvoButton::clicked, this, [this] {
        // The spinner drawn next replaces the retry button, so a second click cannot start another
        // load meanwhile.
        loading_ = true;
        render();
        load();
      });
      area->addWidget(retry, 0, Qt::AlignHCenter);
    }
  } else {
    for (const OrvoStoreInventoryItem& item : items_) {
      auto* row = new OrvoListRow(item.name, QStringLiteral("Available: ") + QString::number(item.quantity));
      row->setObjectName(QStringLiteral("airdrop-item-") + item.id);
      row->setLeadingWidget(new AirdropPicture(item.thumbnailUrl));
      row->setSelected(selected_ && selected_->id == item.id);
      row->setEnabled(!sending_ && !needsReview_);
      // The item is captured by value, because items_ may be replaced or emptied while the row
      // still exists.
      connect(row, &OrvoListRow::clicked, this, [this, item] {
        if (sending_ || needsReview_ || !current()) return;
        selected_ = item;
        // A quantity chosen for another item could exceed what this one has, so it starts again at
        // 1.
        quantity_ = 1;
        render();
      });
      area->addWidget(row);
    }
  }
  if (!pending_ && selected_) {
    auto* quantityRow = new QHBoxLayout;
    OrvoButton* fewer = orvoIconButton(QStringLiteral("remove"), QStringLiteral("Fewer items"),
                                       QStringLiteral("airdrop-quantity-remove"));
    fewer->setEnabled(!sending_ && quantity_ > 1);
    connect(fewer, &OrvoButton::clicked, this, [this] {
      if (quantity_ > 1) --quantity_;
      render();
    });
    auto* count = new OrvoText(QString::number(quantity_));
    count->setObjectName(QStringLiteral("airdrop-quantity"));
    count->setProperty("airdropRole", QStringLiteral("heading"));
    OrvoButton* more =
        orvoIconButton(QStringLiteral("add"), QStringLiteral("More items"), QStringLiteral("airdrop-quantity-add"));
    // With 3 available, the button is enabled at 1 and 2 and disabled at 3; confirm() checks the
    // same range again.
    more->setEnabled(!sending_ && quantity_ < selected_->quantity);
    connect(more, &OrvoButton::clicked, this, [this] {
      if (selected_ && quantity_ < selected_->quantity) ++quantity_;
      render();
    });
    quantityRow->addStretch(1);
    quantityRow->addWidget(fewer);
    quantityRow->addWidget(count);
    quantityRow->addWidget(more);
    quantityRow->addStretch(1);
    area->addLayout(quantityRow);
  }
  auto* main = new OrvoButton(OrvoButtonKind::filled, sending_   ? QStringLiteral("Checking gift…")
                                                     : pending_ ? QStringLiteral("Check / retry gift")
                                                                : QStringLiteral("AirDrop item"));
  main->setObjectName(QStringLiteral("airdrop-confirm"));
  main->setIconName(sending_ ? QStringLiteral("hourglass_top") : QStringLiteral("send"));
  // A pending gift is enough without a selection, as after reopening the page, where load() sets
  // pending_ alone.
  main->setEnabled(!sending_ && !loading_ && !needsReview_ && (selected_ || pending_));
  connect(main, &OrvoButton::clicked, this, [this] { confirm(); });
  area->addWidget(main);
  area->addStretch(1);
  place();
}

void OrvoInventoryAirdropPage::restyle() {
  // The look is watched before the constructor's first render(), so there may be no body yet.
  if (!body_) return;
  const QColor ink = orvoCommunityInk(this, QColor::fromRgba(kAirdropInk));
  const QColor muted = orvoCommunityMuted(this, QColor::fromRgba(kAirdropMuted));
  const QColor accent = orvoCommunityAccent(this, QColor::fromRgba(kAirdropGold));
  for (OrvoText* text : body_->findChildren<OrvoText*>()) {
    const QString role = text->property("airdropRole").toString();
    if (role == u"heading") text->setStyleOverride(airdropText(18, ink, 700));
    if (role == u"ink") text->setStyleOverride(airdropText(16, ink, 600));
    if (role == u"muted") text->setStyleOverride(airdropText(15, muted));
    if (role == u"accent") text->setStyleOverride(airdropText(14, accent, 600));
  }
  update();
}

void OrvoInventoryAirdropPage::paintEvent(QPaintEvent*) {
  // Fills the whole page behind the body. The colour is looked up at each paint, so the update()
  // in restyle() is enough to show a new look.
  QPainter(this).fillRect(rect(), orvoCommunityBackground(this, QColor::fromRgba(kAirdropBackground)));
}
