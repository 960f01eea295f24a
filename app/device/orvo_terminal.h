// The terminal's side of the "orvo/terminal" channel: the shell runs on the native side, which the
// bridge reaches with "start", "write", "interrupt" and "close" and which reports back through
// "state" calls. The transcript keeps what the shell wrote, up to its last 100,000 characters.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <memory>

#include <qcoro/qcorotask.h>

namespace orvo::engine {
class MessengerEnd;
class MethodChannel;
struct EncodableValue;
}  // namespace orvo::engine

enum class OrvoTerminalEventKind { started, output, exited, error };

struct OrvoTerminalEvent {
  OrvoTerminalEventKind kind = OrvoTerminalEventKind::output;
  QString text;      // empty when not used
  int exitCode = 0;  // only for exited
};
Q_DECLARE_METATYPE(OrvoTerminalEvent)

class OrvoTerminalTranscript {
 public:
  static constexpr qsizetype kLimit = 100000;
  const QString& text() const { return text_; }
  // Adds at the end; past the limit only the last 100,000 characters stay.
  void append(const QString& text);
  void clear() { text_.clear(); }

 private:
  QString text_;
};

// The text of a failure as the terminal shows it: an error's own sentence, or the exception's text.
QString orvoTerminalFailureText(const std::exception_ptr& failure);

class OrvoMethodChannelTerminalBridge : public QObject {
  Q_OBJECT
 public:
  static constexpr char kChannelName[] = "orvo/terminal";

  // The app's end of the host messenger, given once at start-up; without one every call fails
  // with the channel's missing-handler error.
  static void setMessenger(orvo::engine::MessengerEnd* messenger);
  // The one bridge of the process, made on first use; it and its handler stay for later screens.
  static OrvoMethodChannelTerminalBridge& instance();

  // A bridge of its own over a messenger (tests); null: nothing answers.
  explicit OrvoMethodChannelTerminalBridge(orvo::engine::MessengerEnd* messenger, QObject* parent = nullptr);
  ~OrvoMethodChannelTerminalBridge() override;

  // Each completes when the native side answered and fails when it failed or is absent.
  QCoro::Task<void> start();
  QCoro::Task<void> write(QString text);
  QCoro::Task<void> interrupt();
  QCoro::Task<void> close();

  // A "state" call from the native side as an event; none for another kind or a non-map argument.
  static std::optional<OrvoTerminalEvent> eventOf(const orvo::engine::EncodableValue& arguments);

 Q_SIGNALS:
  void states(const OrvoTerminalEvent& event);

 private:
  void attach(orvo::engine::MessengerEnd* messenger);
  QCoro::Task<void> call(std::string method, std::shared_ptr<orvo::engine::EncodableValue> arguments);

  orvo::engine::MessengerEnd* messenger_ = nullptr;
  std::unique_ptr<orvo::engine::MethodChannel> channel_;
};
