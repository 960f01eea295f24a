// The "Sound" page: the speaker sound filter, a frequency emphasis (eleven frequencies or off) and a
// sound quality contour (Original, Alpha, Beta, Omega). The page keeps no file: each change goes to
// the apply operation it is given, and the selection moves only once that succeeded.
//
// The home shell opens it for "system/sound" with orvoSoundSettingsRoute. On this platform there
// are no sound filters: its apply always fails ("Sound filters are unavailable right now"), so every
// change ends in the failure message and the previous setting stays.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class OrvoButton;
class OrvoIcon;
class OrvoRoute;
class OrvoSoundPageText;
class OrvoZurevLoader;

class OrvoSoundSettings : public QWidget {
  Q_OBJECT
 public:
  // Applies a frequency in hertz and a quality index; fails when it could not.
  using Apply = std::function<QCoro::Task<void>(int frequency, int quality)>;

  // 0 (off), 174, 285, 396, 417, 432, 528, 639, 741, 852, 963.
  static const QList<int>& frequencies();
  // "Off" or the number followed by " Hz".
  static QString frequencyLabel(int frequency);
  // "Original", "Alpha · Balanced", "Beta · Clear speech", "Omega · Warm".
  static const QStringList& qualityLabels();

  OrvoSoundSettings(Apply apply, int frequency, int quality, QWidget* parent = nullptr);
  ~OrvoSoundSettings() override;

  int frequency() const { return frequency_; }
  int quality() const { return quality_; }
  bool isBusy() const { return busy_; }
  const std::optional<QString>& message() const { return message_; }

  OrvoButton* frequencyButton(int frequency) const;
  OrvoButton* qualityButton(int index) const;
  OrvoButton* backButton() const { return back_; }
  OrvoButton* helpButton() const { return help_; }
  // The turning loader while a change is applied, else null.
  OrvoZurevLoader* busyLoader() const;
  // The failure panel while a message is set, else hidden.
  QWidget* messagePanel() const { return messagePanel_; }
  QWidget* signalPath() const { return signalPath_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QCoro::Task<void> choose(int frequency, int quality);
  void openHelp();
  void showState();
  void restyle();
  void buildSignalPath();

  Apply apply_;
  int frequency_;
  int quality_;
  bool busy_ = false;
  std::optional<QString> message_;
  QList<OrvoButton*> frequencyButtons_;
  QList<OrvoButton*> qualityButtons_;
  OrvoButton* back_ = nullptr;
  OrvoButton* help_ = nullptr;
  QWidget* busyPanel_ = nullptr;
  QPointer<OrvoZurevLoader> loader_;
  QWidget* messagePanel_ = nullptr;
  OrvoSoundPageText* messageText_ = nullptr;
  OrvoIcon* errorIcon_ = nullptr;
  QPointer<QObject> mediaScope_;
  QWidget* signalPath_ = nullptr;
  std::optional<bool> refinedSignalPath_;
};

// The page as the route the home shell pushes: named "/settings/sound-filters", silent.
OrvoRoute* orvoSoundSettingsRoute(OrvoSoundSettings::Apply apply, int frequency, int quality);
