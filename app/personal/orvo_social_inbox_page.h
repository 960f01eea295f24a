// The account's "Dropbox": prayers, calendar messages and requests, answers and chat notices,
// read through the collaboration service, with older pages merged by id, answers to calendar
// requests and seen marks sent once per item and page. Polls every 20 seconds while it is
// visible (its route current and the application resumed). The two labels show the Dropbox and
// Calendar words of the Rodoze Dizor with a red dot while something is unread or unseen.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtWidgets/QWidget>
#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

class OrvoButton;
class OrvoClock;
class OrvoClockTimer;
class OrvoPlatformSettings;
class OrvoSocialCollaboration;
class QVBoxLayout;

struct OrvoSocialInboxOptions {
  OrvoClock* clock = nullptr;                // the poll timer; null: the system clock
  OrvoPlatformSettings* platform = nullptr;  // the lifecycle; null: the program's settings
};

class OrvoSocialInboxPage : public QWidget {
  Q_OBJECT
 public:
  using Json = nlohmann::ordered_json;
  using Options = OrvoSocialInboxOptions;
  static constexpr qint64 kPollMicros = 20'000'000;

  explicit OrvoSocialInboxPage(OrvoSocialCollaboration* service, Options options = {}, QWidget* parent = nullptr);
  ~OrvoSocialInboxPage() override;

  // None until the first load finished.
  const std::optional<QList<Json>>& items() const { return items_; }
  bool isBusy() const { return busy_; }
  const std::optional<QString>& message() const { return message_; }
  bool hasOlder() const;
  // Mounted, its route current (when it has one) and the application resumed.
  bool isShownToUser() const;

  // A full load, or the next older page.
  void load(bool more = false);
  void respond(const Json& item, const QString& answer);
  void openConversation(const QString& chatId);
  void poll();

 private:
  QCoro::Task<void> runLoad(bool more);
  QCoro::Task<void> runRespond(Json item, QString answer);
  QCoro::Task<void> runOpen(QString chatId);
  QCoro::Task<void> runPoll();
  QCoro::Task<void> markSnapshot(QList<Json> snapshot);
  void showSnapshot(const QList<Json>& snapshot, bool merge, bool append = false);
  void identity();
  bool current() const;
  void setBusy(bool busy);
  void rebuild();
  QWidget* card(const Json& item);

  QPointer<OrvoSocialCollaboration> service_;
  OrvoPlatformSettings* platform_;
  std::optional<QList<Json>> items_;
  bool busy_ = false;
  std::optional<QString> message_;
  std::unique_ptr<Json> cursor_;
  bool paged_ = false;
  QSet<QString> seen_;
  OrvoClockTimer* timer_ = nullptr;
  QMetaObject::Connection listening_;

  OrvoButton* refresh_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* column_ = nullptr;
};

// The word of a Rodoze Dizor entry with its red dot; polls the inbox when made, every 20 seconds
// and when given another service.
class OrvoSocialBadgeLabel : public QWidget {
  Q_OBJECT
 public:
  ~OrvoSocialBadgeLabel() override;
  void setService(OrvoSocialCollaboration* service);
  bool showsDot() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  using Flag = bool (*)(const OrvoSocialCollaboration&);
  OrvoSocialBadgeLabel(OrvoSocialCollaboration* service, QString word, const char* dotKey, Flag flag, OrvoClock* clock,
                       QWidget* parent);
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void follow();
  void restyle();
  void refresh();
  void place();
  int wordRoom() const;
  QPointer<OrvoSocialCollaboration> service_;
  QString word_;
  Flag flag_;
  QWidget* dot_;
  OrvoClockTimer* timer_;
  QMetaObject::Connection listening_;
};

// "Dropbox", with the dot while something is unread.
class OrvoSocialInboxLabel : public OrvoSocialBadgeLabel {
  Q_OBJECT
 public:
  explicit OrvoSocialInboxLabel(OrvoSocialCollaboration* service, OrvoClock* clock = nullptr, QWidget* parent = nullptr);
};

// "Calendar", with the dot while the private calendar has unseen changes.
class OrvoCalendarUpdateLabel : public OrvoSocialBadgeLabel {
  Q_OBJECT
 public:
  explicit OrvoCalendarUpdateLabel(OrvoSocialCollaboration* service, OrvoClock* clock = nullptr, QWidget* parent = nullptr);
};
