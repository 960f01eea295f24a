/*
 * Shows another person's days, six numbered slots apiece, and sends that person appointment
 * requests or plain messages through the service's calendar call. A load asks for access, reads a
 * day or a month into slots_ or days_, and ends in rebuild(), which makes a complete new view from
 * the fields. So handlers change fields first and then call load() or rebuild(); they don't edit
 * the widgets on screen. A request goes through a dialog that hands its texts back to
 * runRequest(), which sends them for the selected day. Loss of the account drops the loaded data
 * and leaves a sentence in its place.
 */
#include "app/personal/orvo_friend_calendar.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QVariantMap>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_text.h"
#include "app/personal/orvo_calendar_origin.h"
#include "app/personal/social/orvo_social_collaboration.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_appearance.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_pickers.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"

using Json = nlohmann::ordered_json;

namespace {

// runLoad() falls back on this when a load fails and either access was not granted or the account
// is no longer current.
QString friendUnavailableSentence() {
  return QStringLiteral(
      "Add this person to your Zaviv Uvor to send an appointment request. Their calendar is private or unavailable.");
}

// A missing key and a value of another type both give an empty text. The isText flag tells them
// apart from a real empty string, which dayView() needs to choose between the given title and its
// own wording.
QString friendText(const Json& map, const char* key, bool* isText = nullptr) {
  const auto it = map.find(key);
  const bool text = it != map.end() && it->is_string();
  if (isText) *isText = text;
  return text ? orvoJsonToQString(it->get<std::string>()) : QString();
}

// The slot map of a day record of the month reply, or null.
const Json* friendDaySlots(const Json* days, const QDate& date) {
  // A null days pointer is the normal state while a load runs, so it ends here as "no slots" and
  // callers need no test of their own. The returned pointer leads into the given JSON and is good
  // only until that is replaced.
  if (!days || !days->is_object()) return nullptr;
  const auto day = days->find(OrvoSocialCollaboration::dateKey(date).toStdString());
  if (day == days->end() || !day->is_object()) return nullptr;
  const auto slots = day->find("slots");
  return slots != day->end() && slots->is_object() ? &*slots : nullptr;
}

// Slots are keyed by the zero-based index as decimal text, so the slot shown as 3 is found under
// "2". The value may be of another type than an object; callers test that before they read its
// fields.
const Json* friendSlot(const Json* slots, int index) {
  if (!slots || !slots->is_object()) return nullptr;
  const auto it = slots->find(std::to_string(index));
  return it != slots->end() ? &*it : nullptr;
}

// Qt counts Monday as 1 and Sunday as 7, hence the minus one. The date must be valid: dayOfWeek()
// gives 0 for an invalid one, which would read before the table.
QString friendWeekday(const QDate& date) {
  static const char* const names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  return QString::fromLatin1(names[date.dayOfWeek() - 1]);
}

// Asks for the appointment's name and time (for a slot) and a message; answers the three texts
// as typed, or nothing when cancelled.
class FriendCalendarRequestDialog : public QWidget {
 public:
  // The optional slot decides the form. With one there are name, time, message and a note on
  // approval; without one there is the message alone, and title_, time_ and note_ stay null, so
  // the other methods test them before use.
  FriendCalendarRequestDialog(OrvoSocialCollaboration* service, std::optional<int> slot) : service_(service), slot_(slot) {
    setObjectName(QStringLiteral("friend-calendar-request-dialog"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    if (slot_) {
      title_ = new OrvoTextField(QStringLiteral("Appointment"));
      title_->setObjectName(QStringLiteral("friend-calendar-request-title"));
      time_ = new OrvoTextField(QStringLiteral("Time"));
      time_->setObjectName(QStringLiteral("friend-calendar-request-time"));
      column->addWidget(title_);
      column->addWidget(time_);
    }
    message_ = new OrvoTextArea(QStringLiteral("Message"));
    message_->setObjectName(QStringLiteral("friend-calendar-request-message"));
    message_->setLines(3, 3);
    column->addWidget(message_);
    if (slot_) {
      note_ = new OrvoText(QStringLiteral(
          "Your friend can approve or decline in their Calendar. The appointment is added only after they approve."));
      note_->setWordWrap(true);
      column->addWidget(note_);
    }
    line_ = new OrvoText;
    line_->setObjectName(QStringLiteral("friend-calendar-request-line"));
    line_->setWordWrap(true);
    column->addWidget(line_);
    auto* scroll = new OrvoScrollView(content);
    scroll->setWidgetResizable(true);
    // The scroll area asks for its content's height up to 420 pixels: content of 300 is shown
    // whole, content of 600 gets 420 and scrolls.
    scroll->setMinimumHeight(qMin(content->sizeHint().height(), 420));

    auto* inner = new QWidget;
    auto* stack = new QVBoxLayout(inner);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(scroll);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("friend-calendar-request-cancel"));
    // Closes without a map of texts, which runRequest() takes as a cancel.
    connect(cancel, &OrvoButton::clicked, this, [this] { orvoCloseModal(this); });
    send_ = new OrvoButton(OrvoButtonKind::filled, slot_ ? QStringLiteral("Send request") : QStringLiteral("Send message"));
    send_->setObjectName(QStringLiteral("friend-calendar-request-send"));
    connect(send_, &OrvoButton::clicked, this, [this] { send(); });
    buttons->addWidget(cancel);
    buttons->addWidget(send_);
    stack->addLayout(buttons);
    // Slots count from 0 in the code and from 1 on screen, so slot 0 reads "Request appointment
    // 1".
    const QString heading = slot_ ? QStringLiteral("Request appointment %1").arg(*slot_ + 1)
                                  : QStringLiteral("Leave a calendar message");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new OrvoDialogBox(heading, inner, {}));
    // The account can go away while the dialog is open, so each notice of the service runs the
    // check again. The direct call below covers a service that is already gone, and it needs send_
    // and line_ to exist by then.
    if (service_) connect(service_, &OrvoSocialCollaboration::changed, this, [this] { follow(); });
    follow();
  }

 private:
  bool current() const { return service_ && service_->isCurrent(); }

  // Shows or hides the fields with the state of the account. When the account is gone the typed
  // texts are wiped too, so they don't come back if the fields are shown again.
  void follow() {
    const bool on = current();
    // The casts give the list one element type, without which the loop would not compile. Null
    // entries belong to the form without a slot.
    for (QWidget* field : {static_cast<QWidget*>(title_), static_cast<QWidget*>(time_), static_cast<QWidget*>(message_),
                           static_cast<QWidget*>(note_)}) {
      if (field) field->setVisible(on);
    }
    send_->setEnabled(on);
    if (!on) {
      if (title_) title_->setText(QString());
      if (time_) time_->setText(QString());
      message_->setText(QString());
      show(QStringLiteral("Sign in again to send a calendar request."));
    }
  }

  // An empty text hides the line, so it takes no room in the column.
  void show(const QString& text) {
    line_->setText(text);
    line_->setVisible(!text.isEmpty());
  }

  // Checks the texts and closes the dialog with them; the sending itself happens in runRequest()
  // once the dialog has answered.
  void send() {
    if (!current()) return;
    const QString title = title_ ? title_->text() : QString();
    const QString message = message_->text();
    // Trimming serves the test alone: a name of three blanks is refused, while " Lunch " passes
    // and is handed over with its blanks. The name counts only for a slot, and the time may stay
    // empty.
    if (orvoTrim(message).isEmpty() || (slot_ && orvoTrim(title).isEmpty())) {
      show(QStringLiteral("Enter a message and appointment name."));
      return;
    }
    QVariantMap texts;
    texts.insert(QStringLiteral("title"), title);
    texts.insert(QStringLiteral("time"), time_ ? time_->text() : QString());
    texts.insert(QStringLiteral("message"), message);
    orvoCloseModal(this, texts);
  }

  // A guarded pointer, because the service may be destroyed while the dialog waits; current() then
  // answers false.
  QPointer<OrvoSocialCollaboration> service_;
  std::optional<int> slot_;
  OrvoTextField* title_ = nullptr;
  OrvoTextField* time_ = nullptr;
  OrvoTextArea* message_ = nullptr;
  OrvoText* note_ = nullptr;
  OrvoText* line_ = nullptr;
  OrvoButton* send_ = nullptr;
};

}  // namespace

// Builds the bar and the empty body before the first load, since load() reaches rebuild() at once
// and that uses refresh_ and body_. wide_ is still false here, so the first load reads one day; a
// wide layout is noticed at the first resize or show event and loads the month instead.
OrvoFriendCalendar::OrvoFriendCalendar(OrvoSocialCollaboration* service, QString ownerUid, Options options, QWidget* parent)
    : QWidget(parent),
      service_(service),
      ownerUid_(std::move(ownerUid)),
      clock_(options.clock ? options.clock : &OrvoClock::system()) {
  selected_ = QDateTime::fromMSecsSinceEpoch(clock_->nowMillis()).toLocalTime().date();
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  refresh_ = orvoIconButton(QStringLiteral("refresh"), QStringLiteral("Refresh friend calendar"),
                              QStringLiteral("friend-calendar-refresh"));
  // Repeats the load that fits the view on screen: the month for the overview, the selected day
  // otherwise.
  orvoConnectPress(refresh_, [this] { load(wide_ && !dayMode_); });
  OrvoAppBarConfig bar;
  bar.title = new OrvoText(QStringLiteral("Friend's Calendar"));
  bar.actions = {refresh_};
  page->addWidget(new OrvoAppBar(bar));
  body_ = new QVBoxLayout;
  body_->setContentsMargins(0, 0, 0, 0);
  page->addLayout(body_, 1);
  load();
  if (service_) listening_ = connect(service_, &OrvoSocialCollaboration::changed, this, [this] { identity(); });
}

// The guarded self pointer in a waiting load stays set until the base class destructors run.
// Raising the generation makes such a load count as outdated from here on.
OrvoFriendCalendar::~OrvoFriendCalendar() {
  ++generation_;
  QObject::disconnect(listening_);
}

// The task is dropped on purpose: a QCoro task starts when called and goes on without its handle,
// and the result arrives through the fields and rebuild().
void OrvoFriendCalendar::load(bool month) { runLoad(month); }

// Makes two calls in turn, first for access and then for the month or day. The first answer sets
// allowed_, which also decides how a failure of the second is shown: as a private calendar if
// access was granted, as unavailable if not.
QCoro::Task<void> OrvoFriendCalendar::runLoad(bool month) {
  // If load 4 waits and the user picks another day, the counter goes to 5, and when the reply to
  // load 4 arrives current() is false and nothing of it is stored.
  const quint64 generation = ++generation_;
  QPointer<OrvoFriendCalendar> self(this);
  // self is tested before generation_, as the counter is a member and must not be read once the
  // widget is gone.
  const auto current = [this, self, generation] { return self && generation_ == generation; };
  loading_ = true;
  // Both results go, whichever is about to be loaded. A null result without a message is what
  // makes the views show the progress bar in the rebuild() below.
  days_.reset();
  slots_.reset();
  allowed_ = false;
  private_ = false;
  message_.reset();
  rebuild();
  const QDate date = selected_;
  try {
    if (!service_) throw OrvoStateError(QStringLiteral("Sign in again to see this calendar."));
    Json access = {{"operation", "requestAccess"}, {"ownerUid", orvoJsonText(ownerUid_)}};
    auto asking = service_->calendar(std::move(access));
    const Json allowed = co_await std::move(asking);
    if (!current()) co_return;
    const auto flag = allowed.find("allowed");
    // Access must be granted by a real boolean true; an absent flag, a number or a text counts as
    // refused.
    allowed_ = flag != allowed.end() && flag->is_boolean() && flag->get<bool>();
    Json read = {{"operation", month ? "month" : "read"}, {"ownerUid", orvoJsonText(ownerUid_)}};
    if (month) {
      // The month is padded to two digits, so May 2025 is asked for as "2025-05".
      read["month"] = orvoJsonText(QStringLiteral("%1-%2").arg(date.year()).arg(date.month(), 2, 10, QLatin1Char('0')));
    } else {
      read["day"] = orvoJsonText(OrvoSocialCollaboration::dateKey(date));
    }
    // The service may have been destroyed during the wait above, so the guarded pointer is tested
    // again before the second call.
    if (!service_) throw OrvoStateError(QStringLiteral("Sign in again to see this calendar."));
    auto reading = service_->calendar(std::move(read));
    const Json reply = co_await std::move(reading);
    if (!current()) co_return;
    const auto found = reply.find(month ? "days" : "slots");
    // A reply without the expected object is turned into an exception, so it takes the same way as
    // a failed call.
    if (found == reply.end() || !found->is_object()) {
      throw OrvoFormatError(QStringLiteral("Quenmar returned an incomplete response."));
    }
    (month ? days_ : slots_) = std::make_unique<Json>(*found);
  } catch (const std::exception&) {
    if (!current()) co_return;
    // Access was granted but the read failed. An empty object stands in for the result, so the
    // slots appear without entries and requests stay possible, while private_ changes the wording
    // from "available" to a neutral one.
    if (allowed_ && service_ && service_->isCurrent()) {
      (month ? days_ : slots_) = std::make_unique<Json>(Json::object());
      private_ = true;
    } else {
      message_ = friendUnavailableSentence();
    }
  }
  // Both outcomes end here. An outdated load must leave loading_ alone, because by then the flag
  // belongs to the newer load.
  if (!current()) co_return;
  loading_ = false;
  rebuild();
}

// Acts when the account is no longer current. Raising the generation drops a waiting load, and
// since that load will not clear loading_ any more, it is cleared here; otherwise the refresh
// button would stay disabled.
void OrvoFriendCalendar::identity() {
  if (service_ && service_->isCurrent()) return;
  ++generation_;
  slots_.reset();
  days_.reset();
  allowed_ = false;
  loading_ = false;
  message_ = QStringLiteral("Sign in again to see this calendar.");
  rebuild();
}

// Steps from the first of the month, because addMonths() shortens a day that doesn't exist: 31
// January plus one month would be 28 or 29 February, and stepping back would not return to the
// 31st. The selection therefore lands on a first, for example 1 December 2024 from 15 January 2025
// with -1.
void OrvoFriendCalendar::changeMonth(int delta) {
  const QDate first(selected_.year(), selected_.month(), 1);
  selected_ = first.addMonths(delta);
  load(true);
}

// dayMode_ is set before load(), since rebuild() runs inside it and picks the view by that flag.
void OrvoFriendCalendar::openDay(const QDate& day) {
  selected_ = day;
  dayMode_ = true;
  load();
}

// The month is read again rather than kept, because loading the day emptied days_.
void OrvoFriendCalendar::showAllDays() {
  dayMode_ = false;
  load(true);
}

// Meant for the day view: load() fills slots_, which that view shows, and leaves days_ empty.
void OrvoFriendCalendar::select(const QDate& day) {
  selected_ = day;
  load();
}

// Offers dates from 1 January 2020 to 1 January 2100. A cancelled picker gives no valid date and
// leaves the selection as it is; self is tested first, as the widget may close while the picker is
// open.
QCoro::Task<void> OrvoFriendCalendar::pickDate() {
  QPointer<OrvoFriendCalendar> self(this);
  QFuture<QVariant> picked = orvoShowDatePicker(this, selected_, QDate(2020, 1, 1), QDate(2100, 1, 1));
  const QVariant date = co_await picked;
  if (!self || !date.canConvert<QDate>() || !date.toDate().isValid()) co_return;
  select(date.toDate());
}

// Repeats the conditions that disable the buttons, so a direct call is held to them as well. A
// private calendar doesn't stop a request; lacking access does.
void OrvoFriendCalendar::request(std::optional<int> slot) {
  if (busy_ || !allowed_ || !service_ || !service_->isCurrent()) return;
  runRequest(slot);
}

// Keeps busy_ set from before the dialog opens until the call has ended, so a second request can't
// start in between. Cancel, success and failure all reach the lines that clear it, provided the
// widget still exists.
QCoro::Task<void> OrvoFriendCalendar::runRequest(std::optional<int> slot) {
  QPointer<OrvoFriendCalendar> self(this);
  busy_ = true;
  rebuild();
  try {
    auto* dialog = new FriendCalendarRequestDialog(service_, slot);
    OrvoModalOptions modal;
    modal.name = QStringLiteral("friend-calendar-request");
    QFuture<QVariant> answered = orvoShowDialog(this, dialog, modal);
    const QVariant answer = co_await answered;
    // A map means the dialog was sent, anything else that it was closed. The account is checked
    // again because it may have changed while the dialog was open.
    if (self && answer.typeId() == QMetaType::QVariantMap && service_ && service_->isCurrent()) {
      const QVariantMap texts = answer.toMap();
      // Slot 2, shown as appointment 3, goes out as the number 2, and a plain message goes out
      // with null in its place. A new request id is made for each sending.
      Json ask = {{"operation", "request"},
                  {"ownerUid", orvoJsonText(ownerUid_)},
                  {"day", orvoJsonText(OrvoSocialCollaboration::dateKey(selected_))},
                  {"slot", slot ? Json(*slot) : Json(nullptr)},
                  {"title", orvoJsonText(texts.value(QStringLiteral("title")).toString())},
                  {"time", orvoJsonText(texts.value(QStringLiteral("time")).toString())},
                  {"message", orvoJsonText(texts.value(QStringLiteral("message")).toString())},
                  {"requestId", orvoJsonText(OrvoSocialCollaboration::newRequestId())}};
      auto sending = service_->calendar(std::move(ask));
      // The reply's content is not looked at: a call that returns without an exception counts as
      // sent.
      co_await std::move(sending);
      if (self) {
        OrvoSnackBarRequest notice;
        notice.text = slot ? QStringLiteral("Sent to your friend’s Calendar for approval.")
                           : QStringLiteral("Message sent to your friend’s Calendar.");
        orvoShowSnackBar(this, notice);
      }
    }
  } catch (const std::exception&) {
    if (self) message_ = QStringLiteral("Your request could not be sent. Check the message, your Zaviv Uvor and connection.");
  }
  if (!self) co_return;
  busy_ = false;
  rebuild();
}

// The two layouts need different data, a month for the overview and a day otherwise, so crossing
// the border loads anew. wide_ starts as false, so a page that opens narrow returns here without a
// second load.
void OrvoFriendCalendar::surroundingsChanged() {
  const bool wide = OrvoCalendarOrigin::isWide(this);
  if (wide == wide_) return;
  wide_ = wide;
  load(wide_ && !dayMode_);
}

void OrvoFriendCalendar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  surroundingsChanged();
}

void OrvoFriendCalendar::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  surroundingsChanged();
}

// Gives null when there is nothing to say, which the callers test. A new label is made per call
// because rebuild() discards the old view with its labels.
QWidget* OrvoFriendCalendar::messageLine() {
  if (!message_) return nullptr;
  auto* line = new OrvoText(*message_);
  line->setObjectName(QStringLiteral("friend-calendar-message"));
  line->setWordWrap(true);
  return line;
}

// The slot is drawn from days_ as filled, private or empty. While the month loads there is no
// entry for it, so it appears as empty until the next rebuild().
OrvoButton* OrvoFriendCalendar::monthSlotButton(const QDate& day, int index) {
  const Json* entry = friendSlot(friendDaySlots(days_.get(), day), index);
  auto* button = new OrvoButton(OrvoButtonKind::outlined, QString::number(index + 1));
  button->setObjectName(QStringLiteral("friend-calendar-month-slot-%1-%2").arg(day.day()).arg(index));
  const OrvoTextSizeController* size = OrvoTextSizeScope::maybeOf(this);
  const double scale = size ? size->value() : 1.0;
  // The size follows the text size within limits. Scale 1 gives 48 by 56, scale 2 gives 96 by 88,
  // and scale 0.5 is held at 48 by 52.
  button->setFixedSize(int(std::lround(std::clamp(scale * 48, 48.0, 96.0))),
                       int(std::lround(std::clamp(scale * 32 + 24, 52.0, 120.0))));
  OrvoButtonStyle style;
  style.padding = OrvoInsets{};
  style.minimumSize = QSizeF(0, 0);
  if (entry) {
    style.backgroundColor = orvoAllStates(QColor::fromRgba(0xFF263653));
    style.foregroundColor = orvoAllStates(QColor(Qt::white));
    style.iconColor = style.foregroundColor;
    style.iconSize = 14;
    button->setIconName(QStringLiteral("check"));
    // An entry that is not an object still gets the filled look, but its name and time are read
    // from an empty object and come out empty.
    const Json slot = entry->is_object() ? *entry : Json::object();
    button->setAccessibleName(friendText(slot, "title") + QStringLiteral(", ") + friendText(slot, "time"));
  } else if (private_) {
    button->setAccessibleName(QStringLiteral("Appointment %1, details private").arg(index + 1));
  } else {
    button->setAccessibleName(QStringLiteral("Empty appointment %1").arg(index + 1));
  }
  button->setStyleOverride(style);
  // A press opens the day, not the slot, which is why the index is not captured.
  orvoConnectPress(button, [this, day] { openDay(day); });
  return button;
}

// Draws a row for each day of the selected month whether or not the data has arrived; the arrows
// and day buttons can thus be used while the progress bar shows.
QWidget* OrvoFriendCalendar::overview() {
  auto* list = new QWidget;
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* header = new QHBoxLayout;
  auto* previous = orvoIconButton(QStringLiteral("chevron_left"), QStringLiteral("Previous month"),
                                    QStringLiteral("friend-calendar-previous-month"));
  orvoConnectPress(previous, [this] { changeMonth(-1); });
  auto* next = orvoIconButton(QStringLiteral("chevron_right"), QStringLiteral("Next month"),
                                QStringLiteral("friend-calendar-next-month"));
  orvoConnectPress(next, [this] { changeMonth(1); });
  const QLocale locale;
  auto* heading = new OrvoText(locale.standaloneMonthName(selected_.month()) + QLatin1Char(' ') +
                               QString::number(selected_.year()));
  heading->setObjectName(QStringLiteral("friend-calendar-month-title"));
  heading->setAlignment(Qt::AlignCenter);
  heading->setRole(&OrvoTextTheme::headlineSmall);
  OrvoTextStyle family;
  family.family = QStringLiteral("Libre Caslon Display");
  heading->setStyleOverride(family);
  header->addWidget(previous);
  header->addWidget(heading, 1);
  header->addWidget(next);
  column->addLayout(header);
  if (QWidget* line = messageLine()) column->addWidget(line);
  // A private month is held as an empty object, not null, so it doesn't leave the bar running.
  if (!days_ && !message_) column->addWidget(new OrvoLinearProgress);
  if (private_) {
    auto* note = new OrvoText(QStringLiteral("Appointment details are private. Select a day to send a message or request."));
    note->setWordWrap(true);
    column->addWidget(note);
  }
  const int count = selected_.daysInMonth();
  for (int dayNumber = 1; dayNumber <= count; ++dayNumber) {
    const QDate day(selected_.year(), selected_.month(), dayNumber);
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("friend-calendar-day-%1").arg(dayNumber));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* open = new OrvoButton(OrvoButtonKind::text, friendWeekday(day) + QLatin1Char(' ') + QString::number(dayNumber));
    open->setObjectName(QStringLiteral("friend-calendar-open-%1").arg(dayNumber));
    orvoConnectPress(open, [this, day] { openDay(day); });
    layout->addWidget(open, 1);
    // With stretch 1 for the day button and 3 for the slots, the slots get about three quarters of
    // the row.
    auto* wrap = orvoCalendarSlotWrap();
    for (int index = 0; index < 6; ++index) wrap->add(monthSlotButton(day, index));
    layout->addWidget(wrap, 3);
    column->addWidget(row);
  }
  column->addStretch(1);
  return list;
}

// Slot rows appear once slots_ exists, which includes the empty object of a private calendar.
// Before that the view has the date button with a progress bar or a message.
QWidget* OrvoFriendCalendar::dayView() {
  auto* list = new QWidget;
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  // The narrow layout has no overview to return to, so the button is made in the wide one alone.
  if (wide_) {
    auto* all = new OrvoButton(OrvoButtonKind::text, QStringLiteral("All days"));
    all->setIconName(QStringLiteral("calendar_month"));
    all->setObjectName(QStringLiteral("friend-calendar-all-days"));
    orvoConnectPress(all, [this] { showAllDays(); });
    column->addWidget(all, 0, Qt::AlignLeft);
  }
  auto* date = new OrvoButton(OrvoButtonKind::text, OrvoSocialCollaboration::dateKey(selected_));
  date->setIconName(QStringLiteral("calendar_month"));
  date->setObjectName(QStringLiteral("friend-calendar-date"));
  orvoConnectPress(date, [this] { pickDate(); });
  column->addWidget(date, 0, Qt::AlignLeft);
  if (QWidget* line = messageLine()) column->addWidget(line);
  if (!slots_ && !message_) column->addWidget(new OrvoLinearProgress);
  if (slots_) {
    if (private_) {
      auto* note = new OrvoText(
          QStringLiteral("Your friend’s calendar is private. You can send a request; your friend confirms availability."));
      note->setWordWrap(true);
      column->addWidget(note);
    }
    for (int index = 0; index < 6; ++index) {
      const Json* entry = friendSlot(slots_.get(), index);
      const Json slot = entry && entry->is_object() ? *entry : Json::object();
      bool titled = false;
      const QString title = friendText(slot, "title", &titled);
      const QString number = QString::number(index + 1);
      // For index 2 the row reads the entry's title if it has one, else "Appointment 3" in a
      // private calendar and "Appointment 3 available" in an open one.
      auto* row = new OrvoListRow(titled ? title
                                  : private_ ? QStringLiteral("Appointment ") + number
                                             : QStringLiteral("Appointment ") + number + QStringLiteral(" available"),
                                  friendText(slot, "time"));
      row->setObjectName(QStringLiteral("friend-calendar-slot-%1").arg(index));
      // A slot that holds an entry gets no request button.
      if (!entry) {
        auto* ask = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Request"));
        ask->setObjectName(QStringLiteral("friend-calendar-request-%1").arg(index));
        orvoConnectPress(ask, [this, index] { request(index); });
        ask->setEnabled(!busy_ && allowed_);
        row->setTrailingWidget(ask);
      }
      column->addWidget(row);
    }
    auto* leave = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Leave a message"));
    leave->setObjectName(QStringLiteral("friend-calendar-leave-message"));
    orvoConnectPress(leave, [this] { request(std::nullopt); });
    leave->setEnabled(!busy_ && allowed_);
    column->addWidget(leave, 0, Qt::AlignLeft);
  }
  column->addStretch(1);
  return list;
}

// Replaces the whole view, so state that must survive has to live in the fields. The body holds
// one frame at a time, remembered in shown_.
void OrvoFriendCalendar::rebuild() {
  refresh_->setEnabled(!busy_ && !loading_);
  QWidget* view = wide_ && !dayMode_ ? overview() : dayView();
  auto* scroll = new OrvoScrollView(view);
  scroll->setObjectName(QStringLiteral("friend-calendar-list"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // With viewport and view left unpainted, the background of the frame around them shows through.
  scroll->viewport()->setAutoFillBackground(false);
  view->setAutoFillBackground(false);
  QWidget* frame = wide_ ? static_cast<QWidget*>(new OrvoTamberloCalendarFrame(scroll))
                         : static_cast<QWidget*>(new OrvoTamberloModuleFrame(scroll));
  if (shown_) {
    body_->removeWidget(shown_);
    // Hidden at once, because deleteLater() leaves the widget alive until the event loop runs
    // again.
    shown_->hide();
    shown_->deleteLater();  // the press that led here may still be running in it
  }
  shown_ = frame;
  body_->addWidget(frame);
}
