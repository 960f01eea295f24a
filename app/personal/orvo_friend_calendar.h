// A friend's shared calendar: names and times of their appointments (never their private
// notes), a month overview in the wide branded presentation and one day otherwise, and requests
// for a free slot or a plain calendar message, which the friend answers in their own calendar.
// Every load raises the generation; a reply is applied only while it holds.
#pragma once

#include <QtCore/QDate>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

class OrvoButton;
class OrvoClock;
class OrvoSocialCollaboration;
class QVBoxLayout;

struct OrvoFriendCalendarOptions {
  OrvoClock* clock = nullptr;  // today; null: the system clock
};

class OrvoFriendCalendar : public QWidget {
  Q_OBJECT
 public:
  using Json = nlohmann::ordered_json;
  using Options = OrvoFriendCalendarOptions;

  OrvoFriendCalendar(OrvoSocialCollaboration* service, QString ownerUid, Options options = {}, QWidget* parent = nullptr);
  ~OrvoFriendCalendar() override;

  QDate selected() const { return selected_; }
  bool isWide() const { return wide_; }
  bool isDayMode() const { return dayMode_; }
  bool isLoading() const { return loading_; }
  bool isBusy() const { return busy_; }
  bool isAllowed() const { return allowed_; }
  bool isPrivate() const { return private_; }
  const std::optional<QString>& message() const { return message_; }
  // The last month or day read (none while it loads).
  const Json* days() const { return days_.get(); }
  const Json* slots() const { return slots_.get(); }

  // Loads the overview's month, or the selected day.
  void load(bool month = false);
  void changeMonth(int delta);
  void openDay(const QDate& day);
  void showAllDays();
  void select(const QDate& day);
  // A free slot (0 to 5), or none for a calendar message.
  void request(std::optional<int> slot);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QCoro::Task<void> runLoad(bool month);
  QCoro::Task<void> runRequest(std::optional<int> slot);
  QCoro::Task<void> pickDate();
  void identity();
  void surroundingsChanged();
  void rebuild();
  QWidget* overview();
  QWidget* dayView();
  QWidget* messageLine();
  OrvoButton* monthSlotButton(const QDate& day, int slot);

  QPointer<OrvoSocialCollaboration> service_;
  QString ownerUid_;
  OrvoClock* clock_;
  QDate selected_;
  bool busy_ = false;
  bool wide_ = false;
  bool dayMode_ = false;
  bool loading_ = false;
  std::unique_ptr<Json> days_, slots_;
  bool allowed_ = false;
  bool private_ = false;
  std::optional<QString> message_;
  quint64 generation_ = 0;
  QMetaObject::Connection listening_;

  OrvoButton* refresh_ = nullptr;
  QVBoxLayout* body_ = nullptr;
  QWidget* shown_ = nullptr;
};
