// The friends' calendar messages and appointment requests of one day of the owner's calendar,
// with their answers (accept, decline, acknowledge). Accepting is done by the backend, which
// writes the appointment into the online calendar; the accepted callback then lets the calendar
// reload its month. Replies are applied only while the generation they started in holds.
#pragma once

#include <QtCore/QDate>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

class OrvoButton;
class OrvoLinearProgress;
class OrvoSocialCollaboration;
class OrvoText;
class QVBoxLayout;

class OrvoCalendarDayRequests : public QWidget {
  Q_OBJECT
 public:
  using Json = nlohmann::ordered_json;
  using AcceptedCallback = std::function<QCoro::Task<void>()>;

  OrvoCalendarDayRequests(OrvoSocialCollaboration* service, QDate day, AcceptedCallback accepted,
                          QWidget* parent = nullptr);
  ~OrvoCalendarDayRequests() override;

  // Another service or another calendar day starts over; the same ones change nothing.
  void rebind(OrvoSocialCollaboration* service, QDate day);

  const QList<Json>& requests() const { return requests_; }
  bool isLoading() const { return loading_; }
  bool isLoaded() const { return loaded_; }
  const std::optional<QString>& message() const { return message_; }
  bool hasMore() const;

  // Loads the first page again, or the next one.
  void load(bool more = false);
  void respond(const Json& request, const QString& answer);

 private:
  // A new generation with loading shown; the check answers whether the list is still there in it.
  std::function<bool()> begin();
  QCoro::Task<void> runLoad(bool more);
  QCoro::Task<void> runRespond(Json request, QString answer);
  void serviceChanged();
  void listen();
  void rebuild();
  QWidget* card(const Json& request);

  QPointer<OrvoSocialCollaboration> service_;
  QDate day_;
  AcceptedCallback accepted_;
  QList<Json> requests_;
  std::unique_ptr<Json> cursor_;
  bool loading_ = false;
  bool loaded_ = false;
  std::optional<QString> message_;
  quint64 generation_ = 0;
  QMetaObject::Connection listening_;

  OrvoButton* refresh_ = nullptr;
  OrvoText* messageLine_ = nullptr;
  OrvoLinearProgress* progress_ = nullptr;
  OrvoText* empty_ = nullptr;
  QWidget* cards_ = nullptr;
  QVBoxLayout* cardColumn_ = nullptr;
  OrvoButton* more_ = nullptr;
};
