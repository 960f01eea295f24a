/*
 * Shows one day's calendar requests as cards and sends the user's answers to the social service. A
 * load or an answer passes a guard, then begin(), which raises the generation and shows progress,
 * then a coroutine that waits for the service and stores the outcome in the shared list, cursor
 * and message. rebuild() draws the widgets from those fields, so a changed field is not seen until
 * it runs. After a wait the coroutines ask their generation check before touching the widget,
 * because a rebind, a lost session or the destructor may have come in between.
 */
#include "app/personal/orvo_calendar_day_requests.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>
#include <nlohmann/json.hpp>

#include "app/common/orvo_json.h"
#include "app/common/orvo_log.h"
#include "app/personal/orvo_calendar_origin.h"
#include "app/personal/social/orvo_social_collaboration.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"

using Json = nlohmann::ordered_json;

namespace {

// A missing key and a value that is not a string both give an empty text, which the callers treat
// as "not there".
QString requestText(const Json& request, const char* key) {
  const auto it = request.find(key);
  return it != request.end() && it->is_string() ? orvoJsonToQString(it->get<std::string>()) : QString();
}

// The slot alone tells an appointment from a plain message. It must be a JSON integer: 2 counts,
// while 2.0 and "2" make the entry a plain message.
bool requestHasSlot(const Json& request) {
  const auto it = request.find("slot");
  return it != request.end() && it->is_number_integer();
}

}  // namespace

// The cursor starts as a JSON null held by a pointer that is never empty itself; the header sees
// just the forward declaration of the JSON type, so it cannot hold the value directly.
OrvoCalendarDayRequests::OrvoCalendarDayRequests(OrvoSocialCollaboration* service, QDate day, AcceptedCallback accepted,
                                                 QWidget* parent)
    : QWidget(parent), service_(service), day_(day), accepted_(std::move(accepted)), cursor_(std::make_unique<Json>(nullptr)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* header = new QHBoxLayout;
  auto* title = new OrvoText(QStringLiteral("Calendar messages and requests"));
  title->setRole(&OrvoTextTheme::titleMedium);
  title->setWordWrap(true);
  refresh_ = orvoIconButton(QStringLiteral("refresh"), QStringLiteral("Refresh calendar messages"));
  orvoConnectPress(refresh_, [this] { load(); });
  header->addWidget(title, 1);
  header->addWidget(refresh_);
  column->addLayout(header);
  messageLine_ = new OrvoText;
  messageLine_->setWordWrap(true);
  column->addWidget(messageLine_);
  progress_ = new OrvoLinearProgress;
  column->addWidget(progress_);
  empty_ = new OrvoText(QStringLiteral("No calendar messages for this day."));
  column->addWidget(empty_);
  cards_ = new QWidget;
  cardColumn_ = new QVBoxLayout(cards_);
  cardColumn_->setContentsMargins(0, 0, 0, 0);
  cardColumn_->setSpacing(8);
  column->addWidget(cards_);
  more_ = new OrvoButton(OrvoButtonKind::text, QStringLiteral("More calendar messages"));
  orvoConnectPress(more_, [this] { load(true); });
  column->addWidget(more_, 0, Qt::AlignLeft);
  column->addSpacing(16);
  // rebuild() touches all the widgets made above, so it has to come after them. It runs before
  // load() because load() returns without drawing when there is no current service.
  listen();
  rebuild();
  load();
}

// Raising the generation makes the checks handed out by begin() fail from here on, and the
// disconnect keeps a late change signal from reaching a half-destroyed widget.
OrvoCalendarDayRequests::~OrvoCalendarDayRequests() {
  ++generation_;
  QObject::disconnect(listening_);
}

// The cursor is either the object of the last page or null, and null means there is no further
// page.
bool OrvoCalendarDayRequests::hasMore() const { return cursor_->is_object(); }

// The old connection goes first, so after a switch the widget hears just the new service. Without
// a service it stays disconnected.
void OrvoCalendarDayRequests::listen() {
  QObject::disconnect(listening_);
  if (service_) listening_ = connect(service_, &OrvoSocialCollaboration::changed, this, [this] { serviceChanged(); });
}

void OrvoCalendarDayRequests::rebind(OrvoSocialCollaboration* service, QDate day) {
  if (service == service_ && day == day_) return;
  service_ = service;
  day_ = day;
  listen();
  // A reply still under way for the old day must not land in the new list. Its coroutine ends
  // without clearing the loading flag, so that is done here; otherwise the load() below would be
  // turned away.
  ++generation_;
  requests_.clear();
  *cursor_ = nullptr;
  loaded_ = false;
  loading_ = false;
  rebuild();
  load();
}

// A change that leaves the session current needs nothing here. Otherwise the list and cursor are
// dropped, since they belong to the session that ended, and the raised generation discards a reply
// still on its way.
void OrvoCalendarDayRequests::serviceChanged() {
  if (service_ && service_->isCurrent()) return;
  ++generation_;
  requests_.clear();
  *cursor_ = nullptr;
  loading_ = false;
  message_ = QStringLiteral("Sign in again to see your calendar messages.");
  rebuild();
}

// Loads and answers share one loading flag, so neither starts while the other runs. A call made
// then, or without a current service, is dropped silently and not queued.
void OrvoCalendarDayRequests::load(bool more) {
  if (loading_ || !service_ || !service_->isCurrent()) return;
  runLoad(more);
}

void OrvoCalendarDayRequests::respond(const Json& request, const QString& answer) {
  if (loading_ || !service_ || !service_->isCurrent()) return;
  runRespond(request, answer);
}

// The returned check holds a guarded pointer and the number by value, so it can be called after
// the widget is gone: the pointer is tested first and the generation is not read then. For
// example, a load begins as generation 5 and a rebind moves on to 6; the check for 5 now answers
// false, and its coroutine leaves the fields to the newer work.
std::function<bool()> OrvoCalendarDayRequests::begin() {
  const quint64 generation = ++generation_;
  loading_ = true;
  message_.reset();
  rebuild();
  QPointer<OrvoCalendarDayRequests> self(this);
  return [self, generation] { return self && self->generation_ == generation; };
}

// Fetches one page and merges it into a copy, so a malformed reply leaves the shown list and
// cursor as they were. Without "more" the copy starts empty and the first page replaces the list.
QCoro::Task<void> OrvoCalendarDayRequests::runLoad(bool more) {
  const std::function<bool()> current = begin();
  Json request = {{"operation", "requests"}, {"day", orvoJsonText(OrvoSocialCollaboration::dateKey(day_))}};
  if (more && cursor_->is_object()) request["cursor"] = *cursor_;
  try {
    auto pending = service_->calendar(std::move(request));
    const Json reply = co_await std::move(pending);
    if (!current()) co_return;
    QList<Json> merged = more ? requests_ : QList<Json>();
    // A reply without "requests" counts as an empty page, but one where it is not an array is an
    // error. Entries that are not objects are passed over.
    if (const auto found = reply.find("requests"); found != reply.end()) {
      if (!found->is_array()) throw OrvoFormatError(QStringLiteral("Quenmar returned an incomplete response."));
      for (const Json& entry : *found) {
        if (!entry.is_object()) continue;
        // A request already shown keeps its place and takes the newer values.
        const QString id = requestText(entry, "id");
        bool replaced = false;
        // With a and b shown, a next page of b and c gives a, the newer b, then c.
        for (Json& shown : merged) {
          if (requestText(shown, "id") == id) {
            shown = entry;
            replaced = true;
            break;
          }
        }
        if (!replaced) merged.append(entry);
      }
    }
    requests_ = std::move(merged);
    // Anything but an object ends the paging, which hides the button for more messages.
    const auto cursor = reply.find("nextCursor");
    *cursor_ = cursor != reply.end() && cursor->is_object() ? *cursor : Json(nullptr);
    loaded_ = true;
  } catch (const std::exception&) {
    // A failure that belongs to an older generation must not put its message over the newer state.
    if (!current()) co_return;
    message_ = QStringLiteral("Calendar messages could not be loaded. Refresh to try again.");
  }
  if (!current()) co_return;
  loading_ = false;
  rebuild();
}

// Both parameters are taken by value because the coroutine goes on after the caller's references
// may have ended, and begin() already replaces the card whose button was pressed.
QCoro::Task<void> OrvoCalendarDayRequests::runRespond(Json request, QString answer) {
  const std::function<bool()> current = begin();
  // The service is addressed by "requestId", or by "id" when that is missing, while the shown
  // entry is always found by "id". An entry with requestId r1 and id n7 is answered as r1 and
  // updated as n7.
  QString requestId = requestText(request, "requestId");
  if (requestId.isEmpty()) requestId = requestText(request, "id");
  const QString id = requestText(request, "id");
  Json call = {{"operation", "respond"}, {"requestId", orvoJsonText(requestId)}, {"response", orvoJsonText(answer)}};
  try {
    auto pending = service_->calendar(std::move(call));
    const Json reply = co_await std::move(pending);
    if (!current()) co_return;
    // The status comes from the reply, not from the answer sent. When the reply has none the entry
    // gets a null, and its card then shows neither buttons nor a status word.
    const Json status = reply.value("status", Json(nullptr));
    for (Json& shown : requests_) {
      if (requestText(shown, "id") == id) shown["status"] = status;
    }
    // Shows the new status before the calendar reloads. The loading flag is still set, so the
    // buttons stay disabled until the reload is over.
    rebuild();
    // The month is reloaded just for an appointment the service reports as accepted; a declined
    // one or an acknowledged message puts nothing in the calendar.
    if (requestHasSlot(request) && status.is_string() && status.get<std::string>() == "accepted" && accepted_) {
      auto reloading = accepted_();
      co_await std::move(reloading);
    }
  } catch (const std::exception&) {
    if (!current()) co_return;
    message_ = QStringLiteral("The appointment changed or could not be confirmed. Refresh and try again.");
  }
  if (!current()) co_return;
  loading_ = false;
  rebuild();
}

// Builds a card from the entry as it is now. Cards are not updated later; rebuild() makes new
// ones.
QWidget* OrvoCalendarDayRequests::card(const Json& request) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(4);
  const bool slot = requestHasSlot(request);
  auto* kind = new OrvoText(slot ? QStringLiteral("Appointment requested") : QStringLiteral("Calendar message"));
  kind->setRole(&OrvoTextTheme::titleSmall);
  column->addWidget(kind);
  const auto from = request.find("fromName");
  column->addWidget(new OrvoCalendarOriginLabel(
      true, from != request.end() && from->is_string() ? std::optional<QString>(orvoJsonToQString(from->get<std::string>()))
                                                       : std::nullopt));
  for (const char* key : {"title", "time"}) {
    const QString text = requestText(request, key);
    if (text.isEmpty()) continue;
    auto* line = new OrvoText(text);
    line->setWordWrap(true);
    column->addWidget(line);
  }
  auto* message = new OrvoText(requestText(request, "message"));
  message->setWordWrap(true);
  column->addWidget(message);
  const auto status = request.find("status");
  if (status != request.end() && status->is_string()) {
    const QString word = orvoJsonToQString(status->get<std::string>());
    // A pending entry gets buttons; another status is shown as the word the service sent.
    if (word == QLatin1String("pending")) {
      auto* buttons = new QHBoxLayout;
      const auto add = [&](const QString& label, const QString& answer, const char* key) {
        auto* button = new OrvoButton(OrvoButtonKind::text, label);
        button->setObjectName(QString::fromLatin1(key));
        // The press works on its own copy, because the list entry behind the reference may be
        // replaced or removed before the button is pressed.
        const Json copy = request;
        orvoConnectPress(button, [this, copy, answer] { respond(copy, answer); });
        button->setEnabled(!loading_);
        buttons->addWidget(button);
      };
      if (slot) {
        add(QStringLiteral("Accept appointment"), QStringLiteral("accepted"), "calendar-request-accept");
        add(QStringLiteral("Decline appointment"), QStringLiteral("declined"), "calendar-request-decline");
      } else {
        add(QStringLiteral("Acknowledge message"), QStringLiteral("acknowledged"), "calendar-request-acknowledge");
      }
      buttons->addStretch(1);
      column->addLayout(buttons);
    } else {
      column->addWidget(new OrvoText(word));
    }
  }
  // The colours are looked up from this widget, as the new content has no parent yet.
  auto* box = new OrvoDecoratedBox(orvoCalendarOriginDecoration(this, true), content);
  box->setObjectName(QStringLiteral("calendar-request-") + requestText(request, "id"));
  return box;
}

void OrvoCalendarDayRequests::rebuild() {
  const bool current = service_ && service_->isCurrent();
  refresh_->setEnabled(!loading_ && current);
  messageLine_->setText(message_.value_or(QString()));
  messageLine_->setVisible(message_.has_value());
  progress_->setVisible(loading_);
  // "Not loaded yet" and "loaded, but nothing there" differ: the empty line needs a load that
  // succeeded.
  empty_->setVisible(loaded_ && requests_.isEmpty());
  // Taking an item out of the layout leaves its widget a child of the card area, so the widget is
  // removed separately. Hiding it at once keeps the old card from showing beside the new ones
  // until the event loop deletes it.
  while (QLayoutItem* item = cardColumn_->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();  // a card's own button may be running its press
    }
    delete item;
  }
  for (const Json& request : requests_) cardColumn_->addWidget(card(request));
  more_->setVisible(hasMore());
  more_->setEnabled(!loading_);
}
