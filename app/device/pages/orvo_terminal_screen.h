// A simple shell window over the terminal channel: the transcript of what the shell writes, a
// command line, and buttons to interrupt the running command and clear the transcript.
#pragma once

#include <QtWidgets/QWidget>

#include "app/device/orvo_terminal.h"

class OrvoButton;
class OrvoText;
class OrvoTextField;
class OrvoTextView;

struct OrvoTerminalScreenSeams {
  OrvoMethodChannelTerminalBridge* bridge = nullptr;  // null: the process's one
};

class OrvoTerminalScreen : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoTerminalScreen(OrvoTerminalScreenSeams seams = {}, QWidget* parent = nullptr);
  ~OrvoTerminalScreen() override;

  const OrvoTerminalTranscript& transcript() const { return transcript_; }
  bool started() const { return started_; }

 private:
  void onEvent(const OrvoTerminalEvent& event);
  void append(const QString& text);
  void showTranscript(bool whole);
  void restyle();
  void dropFocus();
  void watchOutsideTaps(bool watch);
  bool eventFilter(QObject* watched, QEvent* event) override;
  QCoro::Task<void> startShell();
  QCoro::Task<void> send();

  OrvoMethodChannelTerminalBridge* bridge_;
  OrvoTerminalTranscript transcript_;
  bool started_ = false;
  bool watchingTaps_ = false;
  QWidget* panel_;
  OrvoButton* interrupt_;
  OrvoButton* clear_;
  OrvoTextView* view_;
  OrvoText* placeholder_;
  OrvoTextField* input_;
};
