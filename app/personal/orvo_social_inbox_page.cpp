#include "app/personal/orvo_social_inbox_page.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>
#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"
#include "app/personal/social/orvo_social_collaboration.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/toolkit/orvo_painted_text.h"

using Json = nlohmann::ordered_json;

namespace {

QString inboxText(const Json& item, const char* key) {
  const auto it = item.find(key);
  return it != item.end() && it->is_string() ? orvoJsonToQString(it->get<std::string>()) : QString();
}

bool inboxHasText(const Json& item, const char* key) {
  const auto it = item.find(key);
  return it != item.end() && it->is_string();
}

bool inboxHas(const Json& item, const char* key) {
  const auto it = item.find(key);
  return it != item.end() && !it->is_null();
}

QString inboxId(const Json& item) {
  const auto it = item.find("id");
  if (it == item.end()) return QString();
  if (it->is_string()) return orvoJsonToQString(it->get<std::string>());
  return it->is_number_integer() ? QString::number(it->get<qint64>()) : QString();
}

QString inboxHeading(const Json& item) {
  const QString kind = inboxText(item, "kind");
  if (kind == QLatin1String("prayer")) return QStringLiteral("Prayer");
  if (kind == QLatin1String("calendar_request")) {
    return inboxHas(item, "slot") ? QStringLiteral("Appointment requested") : QStringLiteral("Calendar message");
  }
  if (kind == QLatin1String("calendar_response")) return QStringLiteral("Calendar response");
  return QStringLiteral("Message");
}

// Mounted under a navigator whose route holding it is the current one (or under none).
bool inboxRouteIsCurrent(const QWidget* widget) {
  const OrvoNavigator* navigator = OrvoNavigator::maybeOf(widget->parentWidget());
  while (navigator) {
    for (OrvoRoute* route : navigator->routes()) {
      QWidget* page = route->widget();
      if (page && (page == widget || page->isAncestorOf(widget))) {
        if (!route->isCurrent()) return false;
        break;
      }
    }
    navigator = OrvoNavigator::maybeOf(navigator->parentWidget());
  }
  return true;
}

}  // namespace

OrvoSocialInboxPage::OrvoSocialInboxPage(OrvoSocialCollaboration* service, Options options, QWidget* parent)
    : QWidget(parent),
      service_(service),
      platform_(options.platform ? options.platform : &OrvoPlatformSettings::instance()),
      cursor_(std::make_unique<Json>(nullptr)) {
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  refresh_ = orvoIconButton(QStringLiteral("refresh"), QStringLiteral("Refresh Dropbox"));
  refresh_->setObjectName(QStringLiteral("qnm-inbox-refresh"));
  orvoConnectPress(refresh_, [this] { load(); });
  OrvoAppBarConfig bar;
  bar.title = new OrvoText(QStringLiteral("Dropbox"));
  bar.actions = {refresh_};
  page->addWidget(new OrvoAppBar(bar));

  content_ = new QWidget;
  column_ = new QVBoxLayout(content_);
  // Clear of the card's rounded edge, which has no inner space of its own.
  column_->setContentsMargins(16, 16, 16, 16);
  column_->setSpacing(12);
  auto* list = new OrvoScrollView(content_);
  list->setObjectName(QStringLiteral("qnm-inbox-list"));
  list->setWidgetResizable(true);
  list->setFrameShape(QFrame::NoFrame);
  page->addWidget(new OrvoTamberloModuleFrame(list), 1);

  if (service_) listening_ = connect(service_, &OrvoSocialCollaboration::changed, this, [this] { identity(); });
  connect(platform_, &OrvoPlatformSettings::lifecycleStateChanged, this, [this](OrvoLifecycleState state) {
    if (state == OrvoLifecycleState::resumed) poll();
  });
  timer_ = new OrvoClockTimer(options.clock ? *options.clock : OrvoClock::system(), this);
  connect(timer_, &OrvoClockTimer::timeout, this, [this] { poll(); });
  timer_->start(kPollMicros);
  rebuild();
  load();
}

OrvoSocialInboxPage::~OrvoSocialInboxPage() { QObject::disconnect(listening_); }

bool OrvoSocialInboxPage::current() const { return service_ && service_->isCurrent(); }

bool OrvoSocialInboxPage::hasOlder() const { return cursor_->is_object(); }

bool OrvoSocialInboxPage::isShownToUser() const {
  return inboxRouteIsCurrent(this) && platform_->lifecycleState() == OrvoLifecycleState::resumed;
}

void OrvoSocialInboxPage::setBusy(bool busy) {
  busy_ = busy;
  rebuild();
}

void OrvoSocialInboxPage::load(bool more) {
  if (busy_) return;
  if (!current()) {
    // Opened signed out, or refreshed so: say why the list stays empty rather than show a blank
    // page and a refresh that does nothing. A sentence already shown (the account went) stays.
    if (!message_) {
      message_ = QStringLiteral("Dropbox could not be opened. Sign in and try again.");
      rebuild();
    }
    return;
  }
  runLoad(more);
}

QCoro::Task<void> OrvoSocialInboxPage::runLoad(bool more) {
  QPointer<OrvoSocialInboxPage> self(this);
  QPointer<OrvoSocialCollaboration> service = service_;
  setBusy(true);
  try {
    QList<Json> snapshot;
    if (!more || !cursor_->is_object()) {
      auto refreshing = service->refreshInbox();
      co_await std::move(refreshing);
      if (!self) co_return;
      if (!service) throw OrvoStateError(QStringLiteral("Sign in again to open your Dropbox."));
      snapshot = service->items();
      *cursor_ = service->nextCursor();
      paged_ = false;
      more = false;
    } else {
      auto pending = service->inboxPage(*cursor_);
      const Json reply = co_await std::move(pending);
      if (!self) co_return;
      const auto found = reply.find("items");
      if (found == reply.end() || !found->is_array()) {
        throw OrvoFormatError(QStringLiteral("Quenmar returned an incomplete response."), QStringLiteral("items"));
      }
      for (const Json& item : *found) {
        if (item.is_object()) snapshot.append(item);
      }
      const auto next = reply.find("nextCursor");
      *cursor_ = next != reply.end() && next->is_object() ? *next : Json(nullptr);
      paged_ = true;
    }
    if (current()) showSnapshot(snapshot, more, more);
  } catch (const std::exception&) {
    if (!self) co_return;
    orvoLog("inbox", QStringLiteral("load failed: ") + orvoFailureTypeName(std::current_exception()));
    message_ = QStringLiteral("Dropbox could not be opened. Sign in and try again.");
  }
  if (self) setBusy(false);
}

void OrvoSocialInboxPage::showSnapshot(const QList<Json>& snapshot, bool merge, bool append) {
  if (!merge || !items_) {
    items_ = snapshot;
  } else {
    // Ids keep the place where they first appear; the snapshot's values win.
    QList<QString> order;
    QHash<QString, Json> byId;
    const auto put = [&](const QList<Json>& list) {
      for (const Json& item : list) {
        const QString id = inboxId(item);
        if (!byId.contains(id)) order.append(id);
        byId.insert(id, item);
      }
    };
    put(append ? *items_ : snapshot);
    put(append ? snapshot : *items_);
    for (const Json& item : snapshot) byId.insert(inboxId(item), item);
    QList<Json> shown;
    for (const QString& id : order) shown.append(byId.value(id));
    items_ = std::move(shown);
  }
  message_.reset();
  rebuild();
  // After the next frame, once the items are on screen.
  QPointer<OrvoSocialInboxPage> self(this);
  const QList<Json> copy = snapshot;
  QTimer::singleShot(0, this, [self, copy] {
    if (self) self->markSnapshot(copy);
  });
}

QCoro::Task<void> OrvoSocialInboxPage::markSnapshot(QList<Json> snapshot) {
  if (!isShownToUser() || !current()) co_return;
  QStringList ids;
  for (const Json& item : snapshot) {
    const QString id = inboxId(item);
    if (!id.isEmpty() && !seen_.contains(id) && !ids.contains(id)) ids.append(id);
  }
  if (ids.isEmpty()) co_return;
  for (const QString& id : ids) seen_.insert(id);
  QPointer<OrvoSocialInboxPage> self(this);
  try {
    auto marking = service_->markSeen(ids);
    co_await std::move(marking);
  } catch (const std::exception&) {
    if (!self) co_return;
    for (const QString& id : ids) seen_.remove(id);
    if (current()) {
      message_ = QStringLiteral("Read status could not be saved. Refresh to try again.");
      rebuild();
    }
  }
}

void OrvoSocialInboxPage::identity() {
  if (!service_ || !service_->isCurrent()) {
    items_.reset();
    *cursor_ = nullptr;
    seen_.clear();
    message_ = QStringLiteral("Sign in again to open your Dropbox.");
    rebuild();
    return;
  }
  if (busy_) return;  // the running load shows its own result
  if (!paged_) *cursor_ = service_->nextCursor();
  showSnapshot(service_->items(), true, false);
}

void OrvoSocialInboxPage::poll() {
  if (!isShownToUser() || !current()) return;
  runPoll();
}

QCoro::Task<void> OrvoSocialInboxPage::runPoll() {
  QPointer<OrvoSocialInboxPage> self(this);
  try {
    auto refreshing = service_->refreshInbox();
    co_await std::move(refreshing);
  } catch (const std::exception&) {
    if (!self || !current()) co_return;
    message_ = QStringLiteral("Dropbox could not refresh. Check your connection and try again.");
    rebuild();
  }
}

void OrvoSocialInboxPage::respond(const Json& item, const QString& answer) {
  if (busy_ || !current()) return;
  runRespond(item, answer);
}

QCoro::Task<void> OrvoSocialInboxPage::runRespond(Json item, QString answer) {
  QPointer<OrvoSocialInboxPage> self(this);
  setBusy(true);
  QString requestId = inboxText(item, "requestId");
  if (requestId.isEmpty()) requestId = inboxId(item);
  const QString id = inboxId(item);
  Json request = {{"operation", "respond"}, {"requestId", orvoJsonText(requestId)}, {"response", orvoJsonText(answer)}};
  try {
    auto pending = service_->calendar(std::move(request));
    const Json reply = co_await std::move(pending);
    if (!self) co_return;
    if (current() && items_) {
      const Json status = reply.value("status", Json(nullptr));
      for (Json& shown : *items_) {
        if (inboxId(shown) == id) shown["status"] = status;
      }
    }
  } catch (const std::exception&) {
    if (!self) co_return;
    message_ = QStringLiteral("The appointment changed or could not be confirmed. Refresh the calendar and try again.");
  }
  setBusy(false);
}

void OrvoSocialInboxPage::openConversation(const QString& chatId) {
  if (busy_ || !current()) return;
  runOpen(chatId);
}

QCoro::Task<void> OrvoSocialInboxPage::runOpen(QString chatId) {
  QPointer<OrvoSocialInboxPage> self(this);
  setBusy(true);
  try {
    auto opening = service_->openConversation(this, chatId);
    co_await std::move(opening);
  } catch (const std::exception&) {
    if (!self) co_return;
    message_ = QStringLiteral("This conversation could not be opened. Refresh and try again.");
  }
  if (self) setBusy(false);
}

QWidget* OrvoSocialInboxPage::card(const Json& item) {
  const QString id = inboxId(item);
  const QString kind = inboxText(item, "kind");
  auto* card = new OrvoCard;
  card->setObjectName(QStringLiteral("qnm-inbox-") + id);
  auto* column = new QVBoxLayout(card);
  column->setSpacing(6);
  const auto line = [column](const QString& text) {
    auto* t = new OrvoText(text);
    t->setWordWrap(true);
    t->setBreaksLongWords(true);  // names, titles and messages people sent
    column->addWidget(t);
    return t;
  };
  line(inboxHeading(item))->setRole(&OrvoTextTheme::titleMedium);
  if (inboxHasText(item, "fromName")) line(QStringLiteral("From ") + inboxText(item, "fromName"));
  if (kind == QLatin1String("calendar_request") && !orvoTrim(inboxText(item, "title")).isEmpty()) {
    line(inboxText(item, "title"));
  }
  line(inboxText(item, "body"));
  if ((kind == QLatin1String("chat") || kind == QLatin1String("prayer")) && inboxHasText(item, "chatId")) {
    auto* open = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Open conversation"));
    open->setIconName(QStringLiteral("chat_bubble_outline"));
    open->setObjectName(QStringLiteral("qnm-inbox-open-") + id);
    const QString chatId = inboxText(item, "chatId");
    orvoConnectPress(open, [this, chatId] { openConversation(chatId); });
    open->setEnabled(!busy_ && service_ && service_->canOpenConversation());
    column->addWidget(open, 0, Qt::AlignLeft);
  }
  if (inboxHas(item, "day")) line(inboxText(item, "day") + QLatin1Char(' ') + inboxText(item, "time"));
  const bool hasStatus = inboxHas(item, "status");
  const QString status = inboxText(item, "status");
  if (kind == QLatin1String("calendar_request") && status == QLatin1String("pending")) {
    auto* buttons = new QHBoxLayout;
    const auto add = [&](const QString& label, const QString& answer, const char* key) {
      auto* button = new OrvoButton(OrvoButtonKind::text, label);
      button->setObjectName(QString::fromLatin1(key));
      const Json copy = item;
      orvoConnectPress(button, [this, copy, answer] { respond(copy, answer); });
      button->setEnabled(!busy_);
      buttons->addWidget(button);
    };
    if (inboxHas(item, "slot")) {
      add(QStringLiteral("Yes"), QStringLiteral("accepted"), "qnm-inbox-yes");
      add(QStringLiteral("No"), QStringLiteral("declined"), "qnm-inbox-no");
    } else {
      add(QStringLiteral("Acknowledge message"), QStringLiteral("acknowledged"), "qnm-inbox-acknowledge");
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
  }
  if (hasStatus && status != QLatin1String("pending")) {
    line(status.isEmpty() ? QString::fromStdString(item["status"].dump()) : status);
  }
  return card;
}

void OrvoSocialInboxPage::rebuild() {
  refresh_->setEnabled(!busy_);
  while (QLayoutItem* entry = column_->takeAt(0)) {
    if (QWidget* widget = entry->widget()) {
      widget->hide();
      widget->deleteLater();  // a card's own button may be running its press
    }
    delete entry;
  }
  auto* header = new QWidget;
  header->setObjectName(QStringLiteral("qnm-inbox-header"));
  auto* top = new QVBoxLayout(header);
  top->setContentsMargins(0, 0, 0, 0);
  if (message_) {
    auto* line = new OrvoText(*message_);
    line->setObjectName(QStringLiteral("qnm-inbox-message"));
    line->setWordWrap(true);
    top->addWidget(line);
  }
  if (busy_) top->addWidget(new OrvoLinearProgress);
  if (items_ && items_->isEmpty()) top->addWidget(new OrvoText(QStringLiteral("Your Dropbox is empty.")));
  column_->addWidget(header);
  if (items_) {
    for (const Json& item : *items_) column_->addWidget(card(item));
  }
  auto* footer = new QWidget;
  footer->setObjectName(QStringLiteral("qnm-inbox-footer"));
  auto* bottom = new QVBoxLayout(footer);
  bottom->setContentsMargins(0, 0, 0, 0);
  if (hasOlder()) {
    auto* older = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Older messages"));
    older->setObjectName(QStringLiteral("qnm-inbox-older"));
    orvoConnectPress(older, [this] { load(true); });
    older->setEnabled(!busy_);
    bottom->addWidget(older, 0, Qt::AlignLeft);
  }
  column_->addWidget(footer);
  column_->addStretch(1);
}

// The labels.

namespace {

class InboxBadgeDot : public QWidget {
 public:
  InboxBadgeDot() { setFixedSize(9, 9); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(Qt::red));
    painter.drawEllipse(QRectF(rect()));
  }
};

// Failures are left to the next poll.
QCoro::Task<void> inboxLabelRefresh(QPointer<OrvoSocialCollaboration> service) {
  try {
    auto refreshing = service->refreshInbox();
    co_await std::move(refreshing);
  } catch (const std::exception&) {
  }
}

}  // namespace

OrvoSocialBadgeLabel::OrvoSocialBadgeLabel(OrvoSocialCollaboration* service, QString word, const char* dotKey,
                                           Flag flag, OrvoClock* clock, QWidget* parent)
    : QWidget(parent), word_(std::move(word)), flag_(flag), dot_(new InboxBadgeDot) {
  orvoExposePaintedTexts(this);
  dot_->setParent(this);
  if (dotKey) dot_->setObjectName(QString::fromLatin1(dotKey));
  dot_->hide();
  setAccessibleName(word_);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  timer_ = new OrvoClockTimer(clock ? *clock : OrvoClock::system(), this);
  connect(timer_, &OrvoClockTimer::timeout, this, [this] { refresh(); });
  timer_->start(OrvoSocialInboxPage::kPollMicros);
  service_ = service;
  follow();
  refresh();
}

OrvoSocialBadgeLabel::~OrvoSocialBadgeLabel() { QObject::disconnect(listening_); }

void OrvoSocialBadgeLabel::setService(OrvoSocialCollaboration* service) {
  if (service == service_) return;
  service_ = service;
  follow();
  refresh();
}

void OrvoSocialBadgeLabel::follow() {
  QObject::disconnect(listening_);
  if (service_) listening_ = connect(service_, &OrvoSocialCollaboration::changed, this, [this] { restyle(); });
  restyle();
}

void OrvoSocialBadgeLabel::restyle() {
  dot_->setVisible(showsDot());
  updateGeometry();
  place();
  update();
}

bool OrvoSocialBadgeLabel::showsDot() const { return service_ && flag_(*service_); }

void OrvoSocialBadgeLabel::refresh() {
  if (!service_ || !service_->isCurrent()) return;
  inboxLabelRefresh(service_);
}

int OrvoSocialBadgeLabel::wordRoom() const { return qMax(0, width() - (showsDot() ? 15 : 0)); }

void OrvoSocialBadgeLabel::place() {
  const int shown = qMin(fontMetrics().horizontalAdvance(word_), wordRoom());
  dot_->move(shown + 6, (height() - 9) / 2);
}

QSize OrvoSocialBadgeLabel::sizeHint() const {
  return {fontMetrics().horizontalAdvance(word_) + (showsDot() ? 15 : 0) + 1, fontMetrics().height()};
}

QSize OrvoSocialBadgeLabel::minimumSizeHint() const {
  return {fontMetrics().horizontalAdvance(QStringLiteral("…")) + (showsDot() ? 15 : 0), fontMetrics().height()};
}

void OrvoSocialBadgeLabel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void OrvoSocialBadgeLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int room = wordRoom();
  painter.setPen(palette().color(foregroundRole()));
  painter.drawText(QRect(0, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   fontMetrics().elidedText(word_, Qt::ElideRight, room));
}

OrvoSocialInboxLabel::OrvoSocialInboxLabel(OrvoSocialCollaboration* service, OrvoClock* clock, QWidget* parent)
    : OrvoSocialBadgeLabel(service, QStringLiteral("Dropbox"), "temple-dropbox-unread",
                           [](const OrvoSocialCollaboration& s) { return s.hasUnread(); }, clock, parent) {}

OrvoCalendarUpdateLabel::OrvoCalendarUpdateLabel(OrvoSocialCollaboration* service, OrvoClock* clock, QWidget* parent)
    : OrvoSocialBadgeLabel(service, QStringLiteral("Calendar"), "temple-calendar-update",
                           [](const OrvoSocialCollaboration& s) { return s.hasCalendarUpdates(); }, clock, parent) {}
