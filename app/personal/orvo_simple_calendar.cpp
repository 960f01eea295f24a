/*
 * Keeps the user's own calendar of six slots a day in a local file and, once an account has set it
 * up, in an online copy that friends may read. The page moves between month list, day agenda and
 * slot editor, chosen by selectedDay_ and slot_, and rebuild() makes the current one anew from the
 * fields. days_ holds what is shown and localDays_ what the file holds; loading an online month
 * overwrites only the first. Online work runs in coroutines: busy_ swaps the view for a progress
 * bar, ready_ opens editing, and after a wait the code checks that the page and account still
 * stand.
 */
#include "app/personal/orvo_simple_calendar.h"

#include <QtCore/QDateTime>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>
#include <cmath>

#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_text.h"
#include "app/personal/orvo_calendar_day_requests.h"
#include "app/personal/orvo_calendar_origin.h"
#include "app/personal/social/orvo_social_collaboration.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_appearance.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"

namespace {

// The date must be valid, since the table is indexed by Qt's weekday, 1 for Monday, less one.
QString shortWeekday(const QDate& date) {
  static const char* const names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  return QString::fromLatin1(names[date.dayOfWeek() - 1]);
}

// Month first and without padding: 5 March 2025 becomes "3/5/2025".
QString numericDate(const QDate& date) {
  return QStringLiteral("%1/%2/%3").arg(date.month()).arg(date.day()).arg(date.year());
}

// An icon has no text, so the tooltip also serves as the accessible name. A null key leaves the
// button without an object name, as for the back button.
OrvoButton* calendarIconButton(const QString& icon, const QString& tooltip, const char* key, double iconSize) {
  auto* button = new OrvoButton(OrvoButtonKind::icon, QString());
  button->setIconName(icon);
  button->setAccessibleName(tooltip);
  if (key) button->setObjectName(QString::fromLatin1(key));
  OrvoButtonStyle style;
  style.iconSize = iconSize;
  button->setStyleOverride(style);
  OrvoTooltip::install(button, tooltip);
  return button;
}

// A card the user taps to open a slot's editor.
class CalendarAgendaCard : public OrvoControl {
 public:
  // The card holds just the action to run; its look and contents come from agendaCard().
  explicit CalendarAgendaCard(std::function<void()> open) : open_(std::move(open)) {
    setCursor(Qt::PointingHandCursor);
  }
  void activate() override {
    if (open_) open_();
  }
  QAccessible::Role accessibleRole() const override { return QAccessible::Button; }

 protected:
  // Lets the Enter key open the card as a press does.
  bool enterActivates() const override { return true; }

 private:
  std::function<void()> open_;
};

using CalendarJson = nlohmann::ordered_json;

// Used by initializeSharing(), which leaves ready_ false on failure, so the sentence stands above
// the month until a refresh succeeds.
QString checkFailedSentence() {
  return QStringLiteral("Calendar connection could not be checked. Press Refresh to try again.");
}
QString incompleteSentence() { return QStringLiteral("Quenmar returned an incomplete response."); }

// Anything but a real boolean true is false, including an absent key, the number 1 and the text
// "true".
bool calendarIsTrue(const CalendarJson& map, const char* key) {
  const auto it = map.find(key);
  return it != map.end() && it->is_boolean() && it->get<bool>();
}

// The lenient reader: a missing or wrong value becomes an empty text, where calendarOptionalText()
// throws on a wrong type.
QString calendarText(const CalendarJson& map, const char* key) {
  const auto it = map.find(key);
  return it != map.end() && it->is_string() ? orvoJsonToQString(it->get<std::string>()) : QString();
}

// "time" and "contingency" may be absent or null; anything else that is not a string is a fault.
QString calendarOptionalText(const CalendarJson& map, const char* key) {
  const auto it = map.find(key);
  if (it == map.end() || it->is_null()) return QString();
  if (!it->is_string()) throw OrvoFormatError(incompleteSentence(), QString::fromLatin1(key));
  return orvoJsonToQString(it->get<std::string>());
}

// A day without a revision counts as 0, the same number saveOnline() sends for a day it knows
// nothing about. A float is cut to a whole number, so 5.0 reads as 5; null, a text or a day that
// is no object makes the load fail.
qint64 onlineRevision(const CalendarJson& day) {
  if (!day.is_object()) throw OrvoFormatError(incompleteSentence(), QStringLiteral("days"));
  const auto it = day.find("revision");
  if (it == day.end()) return 0;
  if (it->is_number_integer()) return it->get<qint64>();
  if (it->is_number_float() && std::isfinite(it->get<double>())) return qint64(it->get<double>());
  throw OrvoFormatError(incompleteSentence(), QStringLiteral("revision"));
}

// Strict on purpose: one bad slot throws and so rejects the whole month being loaded, instead of
// showing a day with an appointment silently left out.
OrvoCalendarSlots onlineSlots(const CalendarJson& day) {
  OrvoCalendarSlots slots;
  const auto found = day.find("slots");
  if (found == day.end() || found->is_null()) return slots;
  if (!found->is_object()) throw OrvoFormatError(incompleteSentence(), QStringLiteral("slots"));
  for (const auto& [name, value] : found->items()) {
    bool ok = false;
    const int index = QString::fromStdString(name).toInt(&ok);
    // Names must be whole numbers from 0 to 5; "6" or "first" is refused.
    if (!ok || index < 0 || index > 5 || !value.is_object()) throw OrvoFormatError(incompleteSentence(), QStringLiteral("slots"));
    const auto title = value.find("title");
    if (title == value.end() || !title->is_string()) throw OrvoFormatError(incompleteSentence(), QStringLiteral("title"));
    OrvoCalendarAppointment appointment;
    appointment.title = orvoJsonToQString(title->get<std::string>());
    appointment.time = calendarOptionalText(value, "time");
    appointment.contingency = calendarOptionalText(value, "contingency");
    // These two are read leniently, since they only tell where an appointment came from: a wrong
    // type leaves the field empty and the appointment is still taken.
    for (auto [key, field] : {std::pair{"sourceRequestId", &OrvoCalendarAppointment::sourceRequestId},
                              std::pair{"fromName", &OrvoCalendarAppointment::fromName}}) {
      const auto it = value.find(key);
      if (it != value.end() && it->is_string()) appointment.*field = orvoJsonToQString(it->get<std::string>());
    }
    slots.put(index, std::move(appointment));
  }
  return slots;
}

// What the page sends of an appointment: never where it came from.
CalendarJson appointmentJson(const OrvoCalendarAppointment& appointment) {
  return CalendarJson{{"title", orvoJsonText(appointment.title)},
                      {"time", orvoJsonText(appointment.time)},
                      {"contingency", orvoJsonText(appointment.contingency)}};
}

// Keys are the zero-based indexes as text, so slots 0 and 3 give an object with "0" and "3". A day
// without appointments gives an empty object, not null.
CalendarJson onlineSlotsJson(const OrvoCalendarSlots& slots) {
  CalendarJson out = CalendarJson::object();
  for (const auto& [index, appointment] : slots.entries()) out[std::to_string(index)] = appointmentJson(appointment);
  return out;
}

// An absent or null time or contingency online reads as an empty text.
bool sameAppointment(const CalendarJson& online, const CalendarJson& local) {
  // Compares just the three fields the page sends, so extra online fields such as the sender's
  // name don't count as a difference. The local side comes from appointmentJson() and has all
  // three keys.
  for (const char* key : {"title", "time", "contingency"}) {
    const auto it = online.find(key);
    const bool empty = it == online.end() || it->is_null();
    // Online {"title": "Dentist"} equals a local Dentist with empty time and contingency. A
    // missing title, though, is a difference whatever the local one says.
    if (empty ? key == std::string_view("title") || local[key] != "" : *it != local[key]) return false;
  }
  return true;
}

// The dialog's working state, kept apart from its widgets so that it outlives their rebuilding. A
// reader who is not among the friends has no checkbox, but stays in the set and is sent along on
// saving.
struct CalendarSharingChoices {
  bool enabled = false;
  QSet<QString> readers;
  QList<std::pair<QString, QString>> friends;  // uid, name
};

// The sharing dialog: a switch and the friends who may read, rebuilt on every notice of the
// service. Confirming publishes the shown month first when it is shared for the first time.
class CalendarSharingDialog : public QWidget {
 public:
  // The page is reached through three callbacks: whether it is online, publishing its month, and
  // storing the new online state. The dialog holds no pointer to the page itself.
  CalendarSharingDialog(OrvoSocialCollaboration* service, QString monthKey, CalendarSharingChoices choices,
                        std::function<bool()> online, std::function<QCoro::Task<void>()> publish,
                        std::function<void(bool)> setOnline)
      : service_(service),
        monthKey_(std::move(monthKey)),
        choices_(std::move(choices)),
        online_(std::move(online)),
        publish_(std::move(publish)),
        setOnline_(std::move(setOnline)) {
    setObjectName(QStringLiteral("calendar-sharing-dialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (service_) connect(service_, &OrvoSocialCollaboration::changed, this, [this] { rebuild(); });
    rebuild();
  }

 private:
  // Empties the layout and fills it from choices_, saving_ and message_. Ticks made so far survive
  // because the handlers write them to choices_ at once.
  void rebuild() {
    QLayout* column = layout();
    while (QLayoutItem* item = column->takeAt(0)) {
      if (QWidget* widget = item->widget()) {
        widget->hide();
        widget->deleteLater();  // its own button may be running its press
      }
      delete item;
    }
    const auto close = OrvoDialogAction{QStringLiteral("Close"), {}};
    if (!service_ || !service_->isCurrent()) {
      column->addWidget(new OrvoDialogBox(QStringLiteral("Calendar sharing"),
                                          QStringLiteral("Sign in again to manage calendar sharing."), {close}));
      return;
    }
    // Asked anew at each rebuild, as a publish or a reload by the page may have changed the answer
    // while the dialog was open.
    const bool online = online_ && online_();
    auto* content = new QWidget;
    auto* lines = new QVBoxLayout(content);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(8);
    const auto text = [lines](const QString& sentence, const char* key) {
      auto* t = new OrvoText(sentence);
      t->setWordWrap(true);
      if (key) t->setObjectName(QString::fromLatin1(key));
      lines->addWidget(t);
    };
    text(online ? QStringLiteral("Friends you select can see appointment names and times. Your contingency notes remain private.")
                : QStringLiteral("Share appointments for ") + monthKey_ +
                      QStringLiteral(" from this device. Other months and the local original remain on this device. Friends "
                                     "see names and times; contingency notes stay private."),
         nullptr);
    auto* toggle = new OrvoSwitch(QStringLiteral("Share with selected friends"));
    toggle->setObjectName(QStringLiteral("calendar-sharing-enabled"));
    toggle->setChecked(choices_.enabled);
    toggle->setEnabled(!saving_);
    connect(toggle, &OrvoSwitch::toggled, this, [this](bool on) {
      choices_.enabled = on;
      // The zero timer lets the switch finish its own signal before rebuild() replaces it.
      QTimer::singleShot(0, this, [this] { rebuild(); });  // the confirm button's words follow
    });
    lines->addWidget(toggle);
    for (const auto& [uid, name] : choices_.friends) {
      auto* box = new OrvoCheckbox(name);
      box->setObjectName(QStringLiteral("calendar-sharing-friend-") + uid);
      box->setChecked(choices_.readers.contains(uid));
      // Locked while saving, so the choices sent are the ones on screen.
      box->setEnabled(!saving_);
      const QString reader = uid;
      connect(box, &OrvoCheckbox::toggled, this, [this, reader](bool checked) {
        if (checked) {
          choices_.readers.insert(reader);
        } else {
          choices_.readers.remove(reader);
        }
      });
      lines->addWidget(box);
    }
    if (choices_.friends.isEmpty()) text(QStringLiteral("Add friends in your Zaviv Uvor to choose them here."), nullptr);
    if (message_) text(*message_, "calendar-sharing-message");
    if (saving_) lines->addWidget(new OrvoLinearProgress);
    auto* scroll = new OrvoScrollView(content);
    scroll->setWidgetResizable(true);
    // The list asks for its full height up to 360 pixels and scrolls beyond that.
    scroll->setMinimumHeight(qMin(content->sizeHint().height(), 360));
    auto* box = new OrvoDialogBox(QStringLiteral("Calendar sharing"), scroll, {});
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("calendar-sharing-cancel"));
    cancel->setEnabled(!saving_);
    connect(cancel, &OrvoButton::clicked, this, [this] { orvoCloseModal(this); });
    // The words follow what a press will do: turning sharing on while not yet online publishes the
    // month first, any other case just saves the settings.
    auto* confirm = new OrvoButton(OrvoButtonKind::filled, !online && choices_.enabled ? QStringLiteral("Share this month")
                                                                                         : QStringLiteral("Save sharing"));
    confirm->setObjectName(QStringLiteral("calendar-sharing-confirm"));
    confirm->setEnabled(!saving_);
    connect(confirm, &OrvoButton::clicked, this, [this] { this->confirm(); });
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    auto* holder = new QWidget;
    auto* row = new QVBoxLayout(holder);
    row->setContentsMargins(24, 0, 24, 20);
    row->addLayout(buttons);
    // Puts the buttons before the last item of the dialog box's own layout; with four items the
    // holder goes in at index 3. The cast relies on that layout being a QVBoxLayout, so a change
    // in OrvoDialogBox has to be matched here.
    static_cast<QVBoxLayout*>(box->layout())->insertWidget(box->layout()->count() - 1, holder);
    column->addWidget(box);
  }

  // Publishes if needed, then sends the settings, then closes. An exception at either step leaves
  // the dialog open with choices_ intact, so the user can press again.
  QCoro::Task<void> confirm() {
    if (saving_ || !service_ || !service_->isCurrent()) co_return;
    QPointer<CalendarSharingDialog> self(this);
    QPointer<OrvoSocialCollaboration> service = service_;
    saving_ = true;
    message_.reset();
    rebuild();
    try {
      // Publishing comes before the share call: if it fails, the exception skips that call and the
      // sharing settings stay as they were.
      if (choices_.enabled && !(online_ && online_())) {
        auto publishing = publish_();
        co_await std::move(publishing);
        // The dialog, the service or both may have gone during the publish; their guarded pointers
        // are local and can still be tested.
        if (!self || !service) co_return;
      }
      CalendarJson share = {{"operation", "share"}, {"enabled", choices_.enabled}, {"readers", CalendarJson::array()}};
      QStringList readers = choices_.readers.values();
      // A set has no fixed order; sorting makes the same choice give the same list.
      readers.sort();
      for (const QString& reader : readers) share["readers"].push_back(orvoJsonText(reader));
      auto pending = service->calendar(std::move(share));
      const CalendarJson reply = co_await std::move(pending);
      if (!self) co_return;
      // The reply decides whether the page counts as online from now on, and sharing() reads that
      // after the dialog has closed.
      if (setOnline_) setOnline_(calendarIsTrue(reply, "initialized"));
      saving_ = false;
      orvoCloseModal(this);
      co_return;
    } catch (const std::exception&) {
      if (!self) co_return;
    }
    // Reached after a failure alone, since success has returned above. The flag must drop before
    // rebuild(), or the controls would be drawn locked.
    saving_ = false;
    message_ = QStringLiteral("Sharing could not be saved. Existing appointments and permissions are preserved.");
    rebuild();
  }

  QPointer<OrvoSocialCollaboration> service_;
  QString monthKey_;
  CalendarSharingChoices choices_;
  std::function<bool()> online_;
  std::function<QCoro::Task<void>()> publish_;
  std::function<void(bool)> setOnline_;
  bool saving_ = false;
  std::optional<QString> message_;
};

}  // namespace

// hasCollaboration_ records that the page was opened with a service and stays true when the
// pointer is cleared later. That separates a purely local calendar, which keeps working, from one
// whose account has gone. The bar and scroll area are made first because rebuild() writes to them.
OrvoSimpleCalendar::OrvoSimpleCalendar(std::function<void()> onBack, OrvoSocialCollaboration* collaboration,
                                       Options options, QWidget* parent)
    : QWidget(parent),
      onBack_(std::move(onBack)),
      collaboration_(collaboration),
      hasCollaboration_(collaboration != nullptr),
      clock_(options.clock ? options.clock : &OrvoClock::system()) {
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);

  backButton_ = calendarIconButton(QStringLiteral("arrow_back"), QStringLiteral("Back"), nullptr, 30);
  orvoConnectPress(backButton_, [this] { back(); });
  aboutButton_ = calendarIconButton(QStringLiteral("info_outline"), QStringLiteral("About Calendar"),
                                    "calendar-information", 30);
  orvoConnectPress(aboutButton_, [this] { about(); });
  OrvoAppBarConfig bar;
  bar.leading = backButton_;
  bar.automaticallyImplyLeading = false;
  bar.leadingWidth = 84;
  barTitle_ = new OrvoText;
  bar.title = barTitle_;
  // Without a service these two buttons stay null, which updateBar() tests for.
  if (hasCollaboration_) {
    refreshButton_ = calendarIconButton(QStringLiteral("refresh"), QStringLiteral("Refresh calendar"), "calendar-refresh", 24);
    orvoConnectPress(refreshButton_, [this] { refreshCloud(); });
    sharingButton_ = calendarIconButton(QStringLiteral("people_outline"), QStringLiteral("Calendar sharing"), "calendar-sharing", 24);
    orvoConnectPress(sharingButton_, [this] { sharing(); });
    bar.actions = {refreshButton_, sharingButton_};
  }
  bar.actions.append(aboutButton_);
  page->addWidget(new OrvoAppBar(bar));

  content_ = new QWidget;
  scroll_ = new OrvoScrollView(content_);
  scroll_->setObjectName(QStringLiteral("calendar-list"));
  body_ = orvoCalendarTabletBody(this, scroll_);
  page->addWidget(body_, 1);

  // Start: the shown month, the local file, the online check, today's row.
  const QDate now = today();
  // month_ is kept on the first of a month, so that addMonths() in changeMonth() has no day to
  // shorten.
  month_ = QDate(now.year(), now.month(), 1);
  const OrvoCalendarFile::Load load = OrvoCalendarFile::load(options.environment.value_or(orvoProcessEnvironment()));
  file_ = load.file;
  message_ = load.message;
  loaded_ = load.loaded;
  days_ = load.days;
  if (file_) {
    // Taken before the online check can overwrite the month in days_; save(), importLocalMonth()
    // and hasLocalMonth() rely on this copy of what the file holds.
    localDays_ = days_;
    if (collaboration_) {
      // Blocks editing until the check has settled whether the online or the local calendar is the
      // one to change.
      ready_ = false;
      listening_ = connect(collaboration_, &OrvoSocialCollaboration::changed, this, [this] { accountChanged(); });
      // The pointer is cleared first, since accountChanged() asks serviceCurrent(), which must
      // answer false by then.
      gone_ = connect(collaboration_, &QObject::destroyed, this, [this] {
        collaboration_ = nullptr;
        accountChanged();
      });
      startOnlineCheck();
    }
  }
  rebuild();
  // Queued after the rows are built; their positions are known only once the layout has run.
  if (file_) scheduleTodayCenter();
}

// Raising the generation outdates a month load that is still waiting, which covers the time in
// which its guarded pointer to the page is still set.
OrvoSimpleCalendar::~OrvoSimpleCalendar() {
  ++generation_;
  QObject::disconnect(listening_);
  QObject::disconnect(gone_);
}

// Takes months 1 to 12; another number would read outside the table. February has 29 days in 2024
// and 2000, but 28 in 1900, which divides by 100 and not by 400.
int OrvoSimpleCalendar::daysIn(int year, int month) {
  static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return lengths[month - 1];
}

// A fixed English table that doesn't follow the system's language. The month must be from 1 to 12.
QString OrvoSimpleCalendar::monthName(int month) {
  static const char* const names[] = {"January", "February", "March",     "April",   "May",      "June",
                                      "July",    "August",   "September", "October", "November", "December"};
  return QString::fromLatin1(names[month - 1]);
}

// Worked out from the clock at each call, so a page left open past midnight moves on to the new
// day.
QDate OrvoSimpleCalendar::today() const {
  return QDateTime::fromMSecsSinceEpoch(clock_->nowMillis()).toLocalTime().date();
}

// True for a page opened without a service, so the local calendar passes the same guards as an
// online one.
bool OrvoSimpleCalendar::serviceCurrent() const {
  return !hasCollaboration_ || (collaboration_ && collaboration_->isCurrent());
}

bool OrvoSimpleCalendar::monthIsCurrent() const {
  const QDate now = today();
  return month_.year() == now.year() && month_.month() == now.month();
}

// Returns a copy, empty for a day without a record. Callers that take a pointer from find() have
// to keep this copy alive as long as they use it.
OrvoCalendarSlots OrvoSimpleCalendar::appointments(const QDate& date) const {
  const OrvoCalendarSlots* slots = days_.find(OrvoCalendarFile::keyFor(date));
  return slots ? *slots : OrvoCalendarSlots();
}

// The slot is tested first, because in the editor the selected day is set as well.
QString OrvoSimpleCalendar::title() const {
  if (slot_) return QStringLiteral("Appointment %1").arg(*slot_ + 1);
  if (selectedDay_) return numericDate(*selectedDay_);
  return QStringLiteral("Calendar");
}

// Copies the slot into the three draft texts, which the editor then fills its fields from and
// writes back to. Both the day and the slot are set, so going back from the editor leads to the
// day's agenda even if it was opened from the month list.
void OrvoSimpleCalendar::edit(const QDate& day, int slot) {
  if (busy_ || !ready_ || !serviceCurrent()) return;
  needsRefresh_ = false;
  const OrvoCalendarSlots slots = appointments(day);
  const OrvoCalendarAppointment* appointment = slots.find(slot);
  titleText_ = appointment ? appointment->title : QString();
  timeText_ = appointment ? appointment->time : QString();
  contingencyText_ = appointment ? appointment->contingency : QString();
  selectedDay_ = day;
  slot_ = slot;
  message_.reset();
  rebuild();
}

// Changes go into a copy of the days, and days_ takes it over only after the file or the service
// has accepted it; a failure thus leaves the shown calendar as it was and the editor open.
// needsRefresh_ blocks a second try after a failed online save.
void OrvoSimpleCalendar::save() {
  if (!loaded_ || busy_ || !ready_ || needsRefresh_ || !serviceCurrent() || !selectedDay_ || !slot_) return;
  const QString name = orvoTrim(titleText_);
  if (name.isEmpty()) {
    message_ = QStringLiteral("Enter an appointment name.");
    rebuild();
    return;
  }
  // Takes the focus off the field before the editor holding it is replaced.
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  OrvoCalendarDays copy = days_;
  OrvoCalendarSlots& slots = copy.at(OrvoCalendarFile::keyFor(*selectedDay_));
  OrvoCalendarAppointment appointment;
  appointment.title = name;
  appointment.time = orvoTrim(timeText_);
  appointment.contingency = orvoTrim(contingencyText_);
  // Carries the origin over from the old entry, so editing a received appointment doesn't turn it
  // into one of the user's own.
  if (const OrvoCalendarAppointment* before = slots.find(*slot_)) {
    appointment.sourceRequestId = before->sourceRequestId;
    appointment.fromName = before->fromName;
  }
  // Online saving ends here without touching the file or localDays_; the rest of the method is for
  // the local calendar.
  if (online_) {
    slots.put(*slot_, std::move(appointment));
    saveOnline(std::move(copy), *selectedDay_);
    return;
  }
  // The local original takes the change too, so the file never loses the appointments of months
  // that were shown from the online calendar.
  OrvoCalendarDays local = localDays_;
  // This put() copies the appointment and the next one moves it, so the two lines can't change
  // places.
  local.at(OrvoCalendarFile::keyFor(*selectedDay_)).put(*slot_, appointment);
  slots.put(*slot_, std::move(appointment));
  try {
    // The file is written before the members change, so memory doesn't run ahead of what is
    // stored.
    OrvoCalendarFile::persist(*file_, local);
  } catch (const OrvoError&) {
    message_ = QStringLiteral("Appointment could not be saved. Please try again.");
    busy_ = false;
    rebuild();
    return;
  }
  busy_ = false;
  days_ = std::move(copy);
  localDays_ = std::move(local);
  slot_.reset();
  selectedDay_.reset();
  message_.reset();
  rebuild();
  if (monthIsCurrent()) scheduleTodayCenter();
}

// Goes up one level per call: editor to agenda, agenda to month list, month list to onBack_.
void OrvoSimpleCalendar::back() {
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  if (slot_) {
    // Remembered before the flag is cleared. After a failed save the month is loaded again,
    // because the revision the page holds may be out of date.
    const bool reload = needsRefresh_;
    slot_.reset();
    message_.reset();
    needsRefresh_ = false;
    rebuild();
    if (reload) reloadAfterEditor();
    return;
  }
  if (!selectedDay_) {
    if (onBack_) onBack_();
    return;
  }
  selectedDay_.reset();
  rebuild();
  if (monthIsCurrent()) scheduleTodayCenter();
}

// The new month appears at once from what days_ already has. When online, a reload follows to
// bring in its current state and revisions.
void OrvoSimpleCalendar::changeMonth(int delta) {
  month_ = month_.addMonths(delta);
  rebuild();
  if (online_) reloadMonth(QStringLiteral("Calendar could not be refreshed. Reopen it before editing."));
  if (monthIsCurrent()) scheduleTodayCenter();
}

bool OrvoSimpleCalendar::pageWillPop() {
  // The system's back runs the page's own back instead of leaving it.
  back();
  // False keeps the page open for the caller; leaving it happens through onBack_, once the month
  // list is the view shown.
  return false;
}

void OrvoSimpleCalendar::about() {
  auto* text = new OrvoText(QStringLiteral(
      "This is your calendar. Your days are blessed. Plan your appointments and keep a contingency note when you need one."));
  text->setWordWrap(true);
  auto* scroll = new OrvoScrollView(text);
  auto* box = new OrvoDialogBox(QStringLiteral("Your Calendar"), scroll, {OrvoDialogAction{QStringLiteral("Close"), {}}});
  OrvoModalOptions modal;
  modal.name = QStringLiteral("calendar-about");
  orvoShowDialog(this, box, modal);
}

// Asked after a wait, when the page may have been closed or the account lost. The pointer comes
// first, so accountLost_ isn't read without a page.
bool OrvoSimpleCalendar::stillUsable(const QPointer<OrvoSimpleCalendar>& self) const {
  return self && !accountLost_;
}

// The common start of a calendar call; callers add the fields their operation needs.
OrvoSimpleCalendar::Json OrvoSimpleCalendar::request(const char* operation) const {
  return Json{{"operation", operation}};
}

void OrvoSimpleCalendar::startOnlineCheck() { initializeSharing(); }

// Asks whether an online calendar exists and, if so, loads the shown month before opening the page
// for editing. collaboration_ must be set; the constructor and refreshCloud() test it before they
// call.
QCoro::Task<void> OrvoSimpleCalendar::initializeSharing() {
  QPointer<OrvoSimpleCalendar> self(this);
  try {
    auto pending = collaboration_->calendar(request("settings"));
    const Json reply = co_await std::move(pending);
    if (!stillUsable(self)) co_return;
    online_ = calendarIsTrue(reply, "initialized");
    if (online_) {
      auto loading = loadConnectedMonth();
      co_await std::move(loading);
      if (!stillUsable(self)) co_return;
    }
    // Set after the load, so no edit can be made on local data that the online month is about to
    // replace. On failure the flag is left as it is and monthList() shows the sentence.
    ready_ = true;
  } catch (const std::exception&) {
    if (!stillUsable(self)) co_return;
    message_ = checkFailedSentence();
  }
  rebuild();
}

// Runs the whole check again, not just the month, so a first check that failed can be made good.
// It is refused while a slot is open, as it would replace the editor with a progress bar.
QCoro::Task<void> OrvoSimpleCalendar::refreshCloud() {
  if (busy_ || !collaboration_ || slot_ || accountLost_) co_return;
  QPointer<OrvoSimpleCalendar> self(this);
  busy_ = true;
  message_.reset();
  rebuild();
  auto checking = initializeSharing();
  co_await std::move(checking);
  if (!stillUsable(self)) co_return;
  busy_ = false;
  rebuild();
}

// Replaces the shown month with the online one. A load overtaken by a newer one returns quietly
// and leaves the flags to its successor; a current one that fails resets them and passes the
// exception on, so callers can choose the sentence.
QCoro::Task<void> OrvoSimpleCalendar::loadConnectedMonth() {
  if (!online_ || !collaboration_ || accountLost_) co_return;
  QPointer<OrvoSimpleCalendar> self(this);
  const quint64 load = ++generation_;
  // Kept as a copy, so the reply is stored under the month that was asked for even if the page has
  // moved on meanwhile.
  const QDate month = month_;
  const auto current = [this, self, load] { return self && generation_ == load; };
  busy_ = true;
  ready_ = false;
  rebuild();
  try {
    Json ask = request("month");
    ask["ownerUid"] = orvoJsonText(collaboration_->ownerUid().value_or(QString()));
    ask["month"] = orvoJsonText(OrvoSocialCollaboration::monthKey(month));
    auto pending = collaboration_->calendar(std::move(ask));
    const Json reply = co_await std::move(pending);
    if (!current()) co_return;
    const auto days = reply.find("days");
    if (days == reply.end() || !days->is_object()) throw OrvoFormatError(incompleteSentence(), QStringLiteral("days"));
    // Everything is read before anything changes.
    const int count = daysIn(month.year(), month.month());
    QList<std::pair<QString, qint64>> revisions;
    QList<OrvoCalendarSlots> read;
    for (int day = 1; day <= count; ++day) {
      const QString key = OrvoSocialCollaboration::dateKey(QDate(month.year(), month.month(), day));
      const auto found = days->find(key.toStdString());
      // A day the reply doesn't mention reads as an empty object, which gives revision 0 and no
      // slots.
      const Json online = found == days->end() ? Json::object() : *found;
      revisions.append({key, onlineRevision(online)});
      read.append(onlineSlots(online));
    }
    ready_ = true;
    // Days that are empty online are written too, which removes their local entries from view;
    // localDays_ still has them. The two tables use different key functions, dateKey() for
    // revisions_ and keyFor() for days_, and the keys must not be mixed.
    for (int day = 1; day <= count; ++day) {
      revisions_.insert(revisions[day - 1].first, revisions[day - 1].second);
      days_.at(OrvoCalendarFile::keyFor(QDate(month.year(), month.month(), day))) = read[day - 1];
    }
    const auto version = reply.find("updateVersion");
    // Reports the version just loaded as seen. It has its own try block because the appointments
    // are in place by now: a failure here adds a message but doesn't undo the load.
    if (version != reply.end() && version->is_number_integer()) {
      Json seen = request("seenUpdates");
      seen["month"] = orvoJsonText(OrvoSocialCollaboration::monthKey(month));
      seen["version"] = *version;
      try {
        auto clearing = collaboration_->calendar(std::move(seen));
        co_await std::move(clearing);
      } catch (const std::exception&) {
        if (current() && !accountLost_) {
          message_ = QStringLiteral(
              "Appointments loaded, but the Calendar update indicator could not be cleared. Press Refresh to retry.");
        }
      }
      if (!current()) co_return;
    }
  } catch (const std::exception&) {
    // An outdated load swallows its error, as a sentence about it would stand over the newer
    // month.
    if (!current()) co_return;
    busy_ = false;
    ready_ = false;
    rebuild();
    // Thrown on after the flags are reset, since initializeSharing(), reloadMonth() and the other
    // callers each handle the failure in their own way.
    throw;
  }
  busy_ = false;
  rebuild();
}

// The sentence is taken by value, because the coroutine goes on after the caller's text is gone.
QCoro::Task<void> OrvoSimpleCalendar::reloadMonth(QString failureSentence) {
  QPointer<OrvoSimpleCalendar> self(this);
  try {
    auto loading = loadConnectedMonth();
    co_await std::move(loading);
  } catch (const std::exception&) {
    if (!stillUsable(self)) co_return;
    message_ = failureSentence;
    rebuild();
  }
}

// Sends the whole day, not just the edited slot, with the last revision known for it. The changed
// days travel along as a value and become days_ only when the reply has come.
QCoro::Task<void> OrvoSimpleCalendar::saveOnline(OrvoCalendarDays copy, QDate day) {
  QPointer<OrvoSimpleCalendar> self(this);
  const QString key = OrvoSocialCollaboration::dateKey(day);
  busy_ = true;
  rebuild();
  try {
    Json ask = request("save");
    ask["day"] = orvoJsonText(key);
    // Gives 0 for a day whose revision was not loaded.
    ask["revision"] = revisions_.value(key, 0);
    ask["slots"] = onlineSlotsJson(copy.at(OrvoCalendarFile::keyFor(day)));
    auto pending = collaboration_->calendar(std::move(ask));
    const Json reply = co_await std::move(pending);
    if (!stillUsable(self)) co_return;
    const auto revision = reply.find("revision");
    if (revision == reply.end() || !revision->is_number()) throw OrvoFormatError(incompleteSentence(), QStringLiteral("revision"));
    // Kept for the next save: if 4 was sent and the reply says 5, the next save of that day sends
    // 5.
    revisions_.insert(key, revision->is_number_integer() ? revision->get<qint64>() : qint64(revision->get<double>()));
  } catch (const std::exception&) {
    if (!stillUsable(self)) co_return;
    // slot_ and the draft texts are left alone, so the editor comes back with what was typed. The
    // flag stops save() until back() has loaded the month anew.
    needsRefresh_ = true;
    message_ = QStringLiteral(
        "This day changed or could not be saved. Your draft is kept. Go back and refresh before editing again.");
    busy_ = false;
    rebuild();
    co_return;
  }
  busy_ = false;
  days_ = std::move(copy);
  slot_.reset();
  selectedDay_.reset();
  message_.reset();
  rebuild();
  if (monthIsCurrent()) scheduleTodayCenter();
}

// Adds the month's local or shown appointments to the online calendar one day at a time, reading a
// day before saving it. A lost account or a conflict throws, so callers don't go on to share or
// reload. Days saved before the exception stay saved, and a later run passes over appointments
// that are already there.
QCoro::Task<void> OrvoSimpleCalendar::publishVisibleMonth(bool importLocal) {
  QPointer<OrvoSimpleCalendar> self(this);
  const QDate month = month_;
  const QString owner = collaboration_ ? collaboration_->ownerUid().value_or(QString()) : QString();
  const int count = daysIn(month.year(), month.month());
  for (int dayNumber = 1; dayNumber <= count; ++dayNumber) {
    // Tested for each day, since the page or the account may have gone during the calls for the
    // day before.
    if (!stillUsable(self) || !collaboration_) throw OrvoStateError(QStringLiteral("Sign in again to open your calendar."));
    const QDate date(month.year(), month.month(), dayNumber);
    // An import takes the appointments from the file; publishing for sharing takes the ones on
    // screen.
    const OrvoCalendarSlots* local = (importLocal ? localDays_ : days_).find(OrvoCalendarFile::keyFor(date));
    // Days without appointments cost no calls.
    if (!local || local->isEmpty()) continue;
    const OrvoCalendarSlots slots = *local;  // the source may change while the calls run
    const QString key = OrvoSocialCollaboration::dateKey(date);
    Json read = request("read");
    read["ownerUid"] = orvoJsonText(owner);
    read["day"] = orvoJsonText(key);
    auto reading = collaboration_->calendar(std::move(read));
    const Json reply = co_await std::move(reading);
    if (!stillUsable(self) || !collaboration_) throw OrvoStateError(QStringLiteral("Sign in again to open your calendar."));
    const auto online = reply.find("slots");
    if (online == reply.end() || !online->is_object()) throw OrvoFormatError(incompleteSentence(), QStringLiteral("slots"));
    // Starts from the online slots so they are kept. With Dentist online in slot 0 and Dentist and
    // Lunch locally in 0 and 1, only Lunch is added; a local Gym in slot 0 would throw instead.
    Json merged = *online;
    for (const auto& [index, appointment] : slots.entries()) {
      const Json value = appointmentJson(appointment);
      const std::string name = std::to_string(index);
      const auto taken = merged.find(name);
      if (taken != merged.end() && taken->is_object()) {
        // A slot that already holds this appointment is left exactly as it is online.
        if (!sameAppointment(*taken, value)) throw OrvoStateError(QStringLiteral("A slot is already occupied."));
        continue;
      }
      merged[name] = value;
    }
    Json save = request("save");
    save["day"] = orvoJsonText(key);
    // The revision just read goes back with the save, or 0 if the day had none.
    save["revision"] = reply.contains("revision") ? reply["revision"] : Json(0);
    save["slots"] = std::move(merged);
    auto saving = collaboration_->calendar(std::move(save));
    co_await std::move(saving);
  }
}

// Tells whether an import would have something to offer: true as soon as one local appointment of
// the shown month is absent from the view or differs in name, time or contingency. After a
// complete import and reload they match and the button disappears.
bool OrvoSimpleCalendar::hasLocalMonth() const {
  for (const QString& key : localDays_.keys()) {
    const QStringList parts = key.split(QLatin1Char('-'));
    // A key that is not three whole numbers joined by dashes is skipped. The parts are compared as
    // numbers, so "03" and "3" mean the same month.
    if (parts.size() != 3) continue;
    bool okYear = false, okMonth = false, okDay = false;
    const int year = parts[0].toInt(&okYear), monthNumber = parts[1].toInt(&okMonth);
    parts[2].toInt(&okDay);
    if (!okYear || !okMonth || !okDay || year != month_.year() || monthNumber != month_.month()) continue;
    const OrvoCalendarSlots* shown = days_.find(key);
    for (const auto& [index, appointment] : localDays_.find(key)->entries()) {
      const OrvoCalendarAppointment* online = shown ? shown->find(index) : nullptr;
      if (!online || online->title != appointment.title || online->time != appointment.time ||
          online->contingency != appointment.contingency) {
        return true;
      }
    }
  }
  return false;
}

// Asks first, then publishes the file's appointments and reloads the month, so the view shows the
// merged result.
QCoro::Task<void> OrvoSimpleCalendar::importLocalMonth() {
  if (busy_ || accountLost_) co_return;
  QPointer<OrvoSimpleCalendar> self(this);
  const QString monthKey = OrvoSocialCollaboration::monthKey(month_);
  auto* box = new OrvoDialogBox(
      QStringLiteral("Import local appointments?"),
      QStringLiteral("Import saved appointments for ") + monthKey +
          QStringLiteral(" into your private online calendar. Existing online appointments will not be overwritten. The "
                         "local original stays on this device."),
      {OrvoDialogAction{QStringLiteral("Cancel"), false}, OrvoDialogAction{QStringLiteral("Import this month"), true, true}});
  OrvoModalOptions modal;
  modal.name = QStringLiteral("calendar-import");
  QFuture<QVariant> answered = orvoShowDialog(this, box, modal);
  const QVariant answer = co_await answered;
  // A dialog closed without a choice doesn't read as true and counts as a cancel. busy_ is tested
  // again because other work may have begun while the question was open.
  if (!stillUsable(self) || !answer.toBool() || busy_) co_return;
  busy_ = true;
  rebuild();
  try {
    auto publishing = publishVisibleMonth(true);
    co_await std::move(publishing);
    auto loading = loadConnectedMonth();
    co_await std::move(loading);
    if (!stillUsable(self)) co_return;
    message_.reset();
  } catch (const std::exception&) {
    if (!stillUsable(self)) co_return;
    // One sentence covers a conflict and a failed call alike. The file isn't written during an
    // import, so its appointments remain.
    message_ = QStringLiteral("A local appointment conflicts with an online slot, or import failed. Your original is preserved.");
  }
  busy_ = false;
  rebuild();
}

// Reads the settings and the friends, opens the dialog with them, and reloads the month afterwards
// if the calendar is online.
QCoro::Task<void> OrvoSimpleCalendar::sharing() {
  if (busy_ || !ready_ || !collaboration_ || accountLost_) co_return;
  QPointer<OrvoSimpleCalendar> self(this);
  QPointer<OrvoSocialCollaboration> service = collaboration_;
  busy_ = true;
  rebuild();
  try {
    // Both reads run at once.
    auto settingsCall = service->calendar(request("settings"));
    // A QCoro task starts when it is created, so this call is under way before the first one is
    // awaited below.
    auto friendsCall = service->calendar(request("friends"));
    const Json settings = co_await std::move(settingsCall);
    const Json friends = co_await std::move(friendsCall);
    if (!stillUsable(self) || !service) co_return;
    CalendarSharingChoices choices;
    choices.enabled = calendarIsTrue(settings, "enabled");
    if (const auto readers = settings.find("readers"); readers != settings.end() && readers->is_array()) {
      for (const Json& reader : *readers) {
        // Entries that are not texts are passed over rather than failing the dialog.
        if (reader.is_string()) choices.readers.insert(orvoJsonToQString(reader.get<std::string>()));
      }
    }
    if (const auto list = friends.find("friends"); list != friends.end() && list->is_array()) {
      for (const Json& entry : *list) {
        if (!entry.is_object()) continue;
        choices.friends.append({calendarText(entry, "uid"), calendarText(entry, "name")});
      }
    }
    // Released before the dialog opens, so the page behind it shows the calendar again and not the
    // progress bar.
    busy_ = false;
    rebuild();
    // The callbacks hold a guarded pointer, as the dialog's own work may outlast the page.
    auto* dialog = new CalendarSharingDialog(
        service, OrvoSocialCollaboration::monthKey(month_), std::move(choices), [self] { return self && self->online_; },
        [self]() -> QCoro::Task<void> {
          if (!self) throw OrvoStateError(QStringLiteral("Sign in again to open your calendar."));
          // The lambda is a plain function that hands on the task, so the exception above is
          // thrown at the call itself; confirm() makes that call inside its try block.
          return self->publishVisibleMonth(false);
        },
        [self](bool online) {
          if (self) self->online_ = online;
        });
    OrvoModalOptions modal;
    modal.name = QStringLiteral("calendar-sharing");
    QFuture<QVariant> closed = orvoShowDialog(this, dialog, modal);
    co_await closed;
    if (!stillUsable(self)) co_return;
    // The dialog's answer is not used. What it changed shows in online_, which its callback may
    // have set just now.
    if (online_) {
      auto loading = loadConnectedMonth();
      co_await std::move(loading);
    }
  } catch (const std::exception&) {
    if (!stillUsable(self)) co_return;
    message_ = QStringLiteral("Sharing could not be loaded. Sign in and try again.");
  }
  if (!stillUsable(self)) co_return;
  busy_ = false;
  rebuild();
}

// An accepted request puts an appointment into the online calendar, so the page counts as online
// from here even if it didn't before. A failed load is not caught and reaches the requests list
// that called.
QCoro::Task<void> OrvoSimpleCalendar::receivedAppointmentAccepted() {
  if (!collaboration_ || !collaboration_->isCurrent() || accountLost_) co_return;
  online_ = true;
  auto loading = loadConnectedMonth();
  co_await std::move(loading);
}

void OrvoSimpleCalendar::reloadAfterEditor() { reloadMonth(QStringLiteral("Calendar could not be refreshed.")); }

// Runs once, when the account stops being current; nothing here sets accountLost_ back, so a later
// sign-in needs a new page. Raising the generation outdates a waiting month load, and busy_ is
// cleared because the work that set it will return early.
void OrvoSimpleCalendar::accountChanged() {
  if (!hasCollaboration_ || accountLost_ || serviceCurrent()) return;
  accountLost_ = true;
  ++generation_;
  busy_ = false;
  // Takes the appointments off the screen; the file is not touched. With loaded_ false, rebuild()
  // shows the message in place of a calendar.
  days_.clear();
  loaded_ = false;
  slot_.reset();
  selectedDay_.reset();
  message_ = QStringLiteral("Sign in again to open your calendar.");
  rebuild();
}

void OrvoSimpleCalendar::updateBar() {
  barTitle_->setText(title());
  // The refresh button is off in the editor as well, matching the guard in refreshCloud().
  if (refreshButton_) refreshButton_->setEnabled(!busy_ && !slot_);
  if (sharingButton_) sharingButton_->setEnabled(!busy_ && ready_);
  OrvoButtonStyle icon;
  icon.iconSize = 30;
  // Worked out again at each call, since the style depends on the page's present size.
  for (OrvoButton* button : {backButton_, aboutButton_}) button->setStyleOverride(orvoCalendarTabletAction(this, icon));
}

void OrvoSimpleCalendar::rebuild() {
  // Remembers the look the view is built for; surroundingsChanged() compares against it to see
  // whether a rebuild is due.
  builtLook_ = {OrvoAppearanceScope::usesRefinedPresentation(this), OrvoCalendarOrigin::isWide(this)};
  updateBar();
  QWidget* shown = nullptr;
  // Emptied before the old rows go, so centerPass() doesn't find rows of a view that has been
  // replaced. monthList() alone fills it again.
  dayRows_.clear();
  // Busy comes first, so the progress bar replaces even an open editor. The draft isn't lost, as
  // it lives in the text members.
  if (busy_) {
    shown = new OrvoLinearProgress;
  } else if (loaded_) {
    shown = slot_ ? editor() : selectedDay_ ? agenda() : monthList();
  } else {
    auto* text = new OrvoText(message_.value_or(OrvoCalendarFile::unavailableSentence()));
    text->setObjectName(QStringLiteral("calendar-message"));
    text->setWordWrap(true);
    shown = text;
  }
  // The day's requests list outlives the view it was shown in.
  if (dayRequests_ && dayRequests_->parentWidget() != this && !shown->isAncestorOf(dayRequests_)) {
    dayRequests_->hide();
    dayRequests_->setParent(this);
  }
  auto* holder = new QWidget;
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(16, 16, 16, 16);
  column->addWidget(shown);
  column->addStretch(1);
  // Taken out before the new one goes in, because QScrollArea::setWidget() deletes the widget it
  // still holds, perhaps in the middle of a press.
  QWidget* old = scroll_->takeWidget();
  scroll_->setWidget(holder);
  scroll_->setWidgetResizable(true);
  content_ = holder;
  if (old) {
    old->hide();
    old->deleteLater();  // the press that led here may still be running in it
  }
}

// Draws the shown month from days_, with the online actions above it when there is an online
// calendar.
QWidget* OrvoSimpleCalendar::monthList() {
  auto* list = new QWidget;
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  const auto line = [column](const QString& text) {
    auto* label = new OrvoText(text);
    label->setWordWrap(true);
    column->addWidget(label);
  };
  // This line and the one for a ready page exclude each other, so a message appears once: here it
  // explains why editing is closed, there it reports on a usable calendar.
  if (hasCollaboration_ && !ready_) line(message_.value_or(QStringLiteral("Checking your private calendar…")));
  if (online_) {
    auto* refresh = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Refresh private calendar"));
    refresh->setIconName(QStringLiteral("refresh"));
    refresh->setObjectName(QStringLiteral("calendar-refresh-private"));
    orvoConnectPress(refresh, [this] { reloadMonth(QStringLiteral("Calendar could not be refreshed.")); });
    column->addWidget(refresh, 0, Qt::AlignLeft);
    // Offered only while the file holds something the view lacks.
    if (hasLocalMonth()) {
      auto* import = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Local appointments are preserved. Import this month"));
      import->setObjectName(QStringLiteral("calendar-import-month"));
      orvoConnectPress(import, [this] { importLocalMonth(); });
      column->addWidget(import, 0, Qt::AlignLeft);
    }
  }
  if (message_ && ready_) line(*message_);

  auto* header = new QHBoxLayout;
  auto* previous = calendarIconButton(QStringLiteral("chevron_left"), QStringLiteral("Previous month"),
                                      "calendar-previous-month", 30);
  orvoConnectPress(previous, [this] { changeMonth(-1); });
  auto* next = calendarIconButton(QStringLiteral("chevron_right"), QStringLiteral("Next month"), "calendar-next-month", 30);
  orvoConnectPress(next, [this] { changeMonth(1); });
  OrvoButtonStyle icon;
  icon.iconSize = 30;
  previous->setStyleOverride(orvoCalendarTabletAction(this, icon));
  next->setStyleOverride(orvoCalendarTabletAction(this, icon));
  auto* heading = new OrvoText(monthName(month_.month()) + QLatin1Char(' ') + QString::number(month_.year()));
  heading->setObjectName(QStringLiteral("calendar-month-title"));
  heading->setAlignment(Qt::AlignCenter);
  // The month and year wrap between the arrows rather than widen a phone's day list at a large text size.
  heading->setWordWrap(true);
  heading->setAccessibleDescription(QStringLiteral("heading"));
  heading->setRole(&OrvoTextTheme::titleLarge);
  if (OrvoCalendarOrigin::isWide(this)) {
    heading->setRole(&OrvoTextTheme::headlineMedium);
    OrvoTextStyle family;
    family.family = QStringLiteral("Libre Caslon Display");
    heading->setStyleOverride(family);
  }
  header->addWidget(previous);
  header->addWidget(heading, 1);
  header->addWidget(next);
  column->addLayout(header);

  const bool refined = OrvoAppearanceScope::usesRefinedPresentation(this);
  const int count = daysIn(month_.year(), month_.month());
  for (int day = 1; day <= count; ++day) {
    QWidget* row = dayRow(day, refined);
    // Kept in order without gaps, so index 0 is day 1; centerPass() counts on that.
    dayRows_.append(row);
    column->addWidget(row);
  }
  // Room below the last row, half the window's height, so that days near the month's end can be
  // scrolled to the middle: a window of 800 pixels adds 400.
  column->addSpacing(qMax(0, window()->height() / 2));
  return list;
}

// One day button and six slot buttons. The refined look adds a "Today" mark and a count of
// appointments, both on screen and in the accessible name.
QWidget* OrvoSimpleCalendar::dayRow(int dayNumber, bool refined) {
  const QDate date(month_.year(), month_.month(), dayNumber);
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("calendar-row-%1").arg(dayNumber));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);

  auto* dayButton = new OrvoButton(OrvoButtonKind::text, QString());
  dayButton->setObjectName(QStringLiteral("calendar-day-%1").arg(dayNumber));
  const QString label = shortWeekday(date) + QLatin1Char(' ') + QString::number(dayNumber);
  auto* labels = new QVBoxLayout(dayButton);
  labels->setContentsMargins(8, 4, 8, 4);
  labels->setSpacing(0);
  const auto addLabel = [labels](const QString& text, std::optional<int> weight, std::optional<double> size) {
    auto* t = new OrvoText(text);
    t->setWordWrap(true);
    t->setAlignment(Qt::AlignCenter);
    // Presses on the label pass through to the button beneath it.
    t->setAttribute(Qt::WA_TransparentForMouseEvents);
    OrvoTextStyle style;
    style.weight = weight;
    style.size = size;
    t->setStyleOverride(style);
    labels->addWidget(t);
  };
  addLabel(label, std::nullopt, std::nullopt);
  QString announced = label;
  if (refined) {
    if (date == today()) {
      addLabel(QStringLiteral("Today"), 700, std::nullopt);
      announced += QStringLiteral(", Today");
    }
    const int filled = appointments(date).size();
    if (filled > 0) {
      // Gives "1 appointment" or "3 appointments"; a day without any gets no line.
      const QString count = QStringLiteral("%1 %2").arg(filled).arg(filled == 1 ? QStringLiteral("appointment")
                                                                              : QStringLiteral("appointments"));
      addLabel(count, std::nullopt, 11);
      announced += QStringLiteral(", ") + count;
    }
  }
  dayButton->setAccessibleName(announced);
  // The button's own text is empty, so its height has to come from the labels laid out in it.
  dayButton->setMinimumHeight(labels->sizeHint().height());
  dayButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  orvoConnectPress(dayButton, [this, date] {
    selectedDay_ = date;
    rebuild();
  });
  layout->addWidget(dayButton, 1);

  auto* wrap = orvoCalendarSlotWrap();
  for (int slot = 0; slot < 6; ++slot) wrap->add(slotButton(date, slot, refined));
  layout->addWidget(wrap, 3);
  return row;
}

// A press goes straight to the editor for this slot, past the agenda. The copy in slots has to
// outlive the pointer taken from it.
OrvoButton* OrvoSimpleCalendar::slotButton(const QDate& day, int slot, bool refined) {
  const OrvoCalendarSlots slots = appointments(day);
  const OrvoCalendarAppointment* appointment = slots.find(slot);
  auto* button = new OrvoButton(OrvoButtonKind::outlined, QString::number(slot + 1));
  button->setObjectName(QStringLiteral("calendar-slot-%1-%2").arg(day.day()).arg(slot));
  int width = 48, height = 52;
  if (refined) {
    const OrvoTextSizeController* size = OrvoTextSizeScope::maybeOf(this);
    const double scale = size ? size->value() : 1.0;
    // The refined look lets the size follow the text size within limits: scale 1.5 gives 72 by 72,
    // while the plain look stays at 48 by 52.
    width = int(std::lround(std::clamp(scale * 48, 48.0, 96.0)));
    height = int(std::lround(std::clamp(scale * 32 + 24, 52.0, 120.0)));
  }
  button->setFixedSize(width, height);
  OrvoButtonStyle style;
  style.padding = OrvoInsets{};
  style.minimumSize = QSizeF(0, 0);
  if (appointment) {
    style.backgroundColor = orvoAllStates(QColor::fromRgba(0xFF263653));
    style.foregroundColor = orvoAllStates(QColor(Qt::white));
    style.iconColor = style.foregroundColor;
    if (refined) {
      button->setIconName(QStringLiteral("check"));
      style.iconSize = 14;
    }
    button->setAccessibleName(appointment->title + QStringLiteral(", ") + appointment->time);
  } else {
    button->setAccessibleName(QStringLiteral("Empty appointment %1").arg(slot + 1));
  }
  button->setStyleOverride(style);
  orvoConnectPress(button, [this, day, slot] { edit(day, slot); });
  return button;
}

// Needs selectedDay_. Shows the requests received for the day, then the six slots, then a button
// for the first free one.
QWidget* OrvoSimpleCalendar::agenda() {
  const QDate day = *selectedDay_;
  auto* list = new QWidget;
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  if (hasCollaboration_ && collaboration_) {
    if (dayRequests_) {
      // The requests list is kept and pointed at the new day rather than made anew, since it
      // survives the views it is shown in.
      dayRequests_->rebind(collaboration_, day);
    } else {
      dayRequests_ = new OrvoCalendarDayRequests(collaboration_, day, [this]() { return receivedAppointmentAccepted(); });
    }
    dayRequests_->setObjectName(QStringLiteral("calendar-requests-") + OrvoSocialCollaboration::dateKey(day));
    column->addWidget(dayRequests_);
    // rebuild() hides the list when it parks it, so it has to be shown again here.
    dayRequests_->show();
  }
  const OrvoCalendarSlots slots = appointments(day);
  if (OrvoAppearanceScope::usesRefinedPresentation(this) && slots.isEmpty()) {
    column->addWidget(new OrvoText(QStringLiteral("No appointments planned for this day.")));
  }
  std::optional<int> firstEmpty;
  for (int slot = 0; slot < 6; ++slot) {
    // With slots 0, 1 and 3 filled this stays at 2, and the button below opens slot 2. With all
    // six filled it stays unset and the button is disabled.
    if (!firstEmpty && !slots.find(slot)) firstEmpty = slot;
    column->addWidget(agendaCard(day, slot));
  }
  auto* add = new OrvoButton(OrvoButtonKind::filled, firstEmpty ? QStringLiteral("Make an appointment")
                                                                : QStringLiteral("All six slots are filled"));
  add->setObjectName(QStringLiteral("calendar-add-appointment"));
  if (firstEmpty) {
    const int slot = *firstEmpty;
    orvoConnectPress(add, [this, day, slot] { edit(day, slot); });
  } else {
    add->setEnabled(false);
  }
  column->addWidget(add);
  return list;
}

// The texts sit inside a card that can be pressed as a whole, and a frame around it shows whether
// the appointment was received. The frame is returned, while the object name goes on the inner
// card.
QWidget* OrvoSimpleCalendar::agendaCard(const QDate& day, int slot) {
  const OrvoCalendarSlots slots = appointments(day);
  const OrvoCalendarAppointment* appointment = slots.find(slot);
  auto* card = new CalendarAgendaCard([this, day, slot] { edit(day, slot); });
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(16, 12, 16, 12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  auto* title = new OrvoText(appointment ? appointment->title : QStringLiteral("Appointment %1").arg(slot + 1));
  title->setRole(&OrvoTextTheme::titleMedium);
  title->setWordWrap(true);
  title->setBreaksLongWords(true);  // the name the person gave it
  texts->addWidget(title);
  if (!appointment) {
    texts->addWidget(new OrvoText(QStringLiteral("Available")));
  } else {
    texts->addWidget(new OrvoCalendarOriginLabel(appointment->isReceived(), appointment->fromName));
    QStringList details;
    // Time and contingency stand on lines of their own; an empty one is left out and leaves no
    // blank line.
    if (!appointment->time.isEmpty()) details << appointment->time;
    if (!appointment->contingency.isEmpty()) details << appointment->contingency;
    if (!details.isEmpty()) {
      auto* detail = new OrvoText(details.join(QLatin1Char('\n')));
      detail->setWordWrap(true);
      detail->setBreaksLongWords(true);
      texts->addWidget(detail);
    }
  }
  row->addLayout(texts, 1);
  row->addWidget(new OrvoIcon(QStringLiteral("edit"), 24), 0, Qt::AlignVCenter);
  card->setAccessibleName(title->text());
  QWidget* framed = nullptr;
  if (appointment) {
    framed = new OrvoDecoratedBox(orvoCalendarOriginDecoration(this, appointment->isReceived()), card);
  } else {
    auto* plain = new OrvoCard;
    plain->setPadding(OrvoInsets{});
    auto* inside = new QVBoxLayout(plain);
    inside->setContentsMargins(0, 0, 0, 0);
    inside->addWidget(card);
    framed = plain;
  }
  card->setObjectName(QStringLiteral("calendar-agenda-%1").arg(slot));
  return framed;
}

// Needs selectedDay_ and slot_, which edit() sets together. The fields are filled from the draft
// texts, so a rebuild after a refused save brings back what was typed.
QWidget* OrvoSimpleCalendar::editor() {
  auto* list = new QWidget;
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  if (OrvoAppearanceScope::usesRefinedPresentation(this)) {
    column->addWidget(new OrvoText(QStringLiteral("For ") + numericDate(*selectedDay_)));
  }
  if (message_) {
    auto* line = new OrvoText(*message_);
    line->setObjectName(QStringLiteral("calendar-editor-message"));
    line->setWordWrap(true);
    column->addWidget(line);
  }
  auto* title = new OrvoTextField(QStringLiteral("Appointment"));
  title->setObjectName(QStringLiteral("calendar-appointment-title"));
  title->setText(titleText_);
  // Connected after the text is set, so filling the field doesn't count as typing. Each change
  // goes into the draft at once, where save() reads it.
  connect(title, &OrvoTextField::textChanged, this, [this](const QString& text) { titleText_ = text; });
  auto* time = new OrvoTextField(QStringLiteral("Time"));
  time->setObjectName(QStringLiteral("calendar-appointment-time"));
  time->setHint(QStringLiteral("9:00 AM"));
  time->setText(timeText_);
  connect(time, &OrvoTextField::textChanged, this, [this](const QString& text) { timeText_ = text; });
  auto* contingency = new OrvoTextArea(QStringLiteral("Contingency plan (optional)"));
  contingency->setObjectName(QStringLiteral("calendar-appointment-contingency"));
  contingency->setLines(2, 4);
  contingency->setText(contingencyText_);
  connect(contingency, &OrvoTextArea::textChanged, this, [this, contingency] { contingencyText_ = contingency->text(); });
  // Enter leads from the name to the time and on to the contingency plan. The receiving field is
  // the context of the connection, so the link ends with it.
  connect(title, &OrvoTextField::submitted, time, [time] { time->setFocus(); });
  connect(time, &OrvoTextField::submitted, contingency, [contingency] { contingency->setFocus(); });
  column->addWidget(title);
  column->addWidget(time);
  column->addWidget(contingency);
  auto* saveButton = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Save appointment"));
  saveButton->setObjectName(QStringLiteral("calendar-save-appointment"));
  saveButton->setMinimumHeight(64);
  saveButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  orvoConnectPress(saveButton, [this] { save(); });
  column->addWidget(saveButton);
  return list;
}

// Starts a new round of attempts; the passes that centerPass() queues for itself go on counting in
// the same round.
void OrvoSimpleCalendar::scheduleTodayCenter() {
  centerAttempts_ = 0;
  queueCenter();
}

void OrvoSimpleCalendar::queueCenter() {
  // One pass waits at a time, however many callers ask for it.
  if (centerQueued_) return;
  centerQueued_ = true;
  // After the next frame: the layout of the rows has then run.
  QPointer<OrvoSimpleCalendar> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->centerPass();
  });
  update();
}

// Scrolls the month list so that today's row is in the middle, then checks again in a further
// pass, because the layout may still be moving. It stops when the position holds or the attempts
// run out.
void OrvoSimpleCalendar::centerPass() {
  centerQueued_ = false;
  if (!loaded_ || selectedDay_ || slot_ || !monthIsCurrent() || dayRows_.isEmpty()) return;
  ++centerAttempts_;
  // The limit is two more than the month's days, so a 31-day month gets at most 33 passes. It ends
  // the round if the position doesn't settle.
  if (centerAttempts_ > daysIn(month_.year(), month_.month()) + 2) return;
  QScrollBar* bar = scroll_->verticalScrollBar();
  QWidget* viewport = scroll_->viewport();
  if (viewport->height() <= 0 || !content_ || content_->height() <= 0) return;
  const double reference = viewport->height() / 2.0;
  const int todayNumber = today().day();
  // Rows count as laid out once they have a size; the nearest one stands in for today's.
  std::optional<double> target;
  int bestDistance = 1 << 30;
  for (int i = 0; i < dayRows_.size(); ++i) {
    QWidget* row = dayRows_[i];
    if (!row || row->height() <= 0) continue;
    const double centre = row->mapTo(viewport, QPoint(0, 0)).y() + row->height() / 2.0;
    const int dayNumber = i + 1;
    const int distance = std::abs(dayNumber - todayNumber);
    if (distance < bestDistance) {
      bestDistance = distance;
      // With the bar at 100, a viewport 600 high and today's row centred at 500, the target is 100
      // + 500 - 300 = 300. If day 10 is the nearest row laid out and today is 12, two row heights
      // are added.
      target = bar->value() + centre - reference + double(todayNumber - dayNumber) * row->height();
    }
  }
  if (!target) return;
  // Early and late days may not reach the middle; the bar's range then sets the nearest possible
  // place.
  const double clamped = std::clamp(*target, double(bar->minimum()), double(bar->maximum()));
  // The bar moves in whole pixels, so less than half a pixel counts as arrived and queues no
  // further pass.
  if (std::abs(clamped - bar->value()) >= 0.5) {
    bar->setValue(int(std::lround(clamped)));
    queueCenter();
  }
}

// Rebuilds when the look or width class has changed, and adjusts body, bar and scroll position
// when the size has. An event that changes neither does no work, so a page merely shown again
// keeps its scroll position.
void OrvoSimpleCalendar::surroundingsChanged() {
  const std::pair<bool, bool> look{OrvoAppearanceScope::usesRefinedPresentation(this), OrvoCalendarOrigin::isWide(this)};
  if (look != builtLook_) rebuild();
  if (size() == lastSize_) return;
  lastSize_ = size();
  body_->setTablet(OrvoCalendarOrigin::isWide(this));
  updateBar();
  // The middle of the viewport moves with the size, so today's row is centred again, though only
  // while the current month's list is open.
  if (loaded_ && !selectedDay_ && !slot_ && monthIsCurrent()) scheduleTodayCenter();
}

void OrvoSimpleCalendar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  surroundingsChanged();
}

// Being shown can bring the page into other surroundings without a resize, so the same check runs
// here.
void OrvoSimpleCalendar::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  surroundingsChanged();
}
