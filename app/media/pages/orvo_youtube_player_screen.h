// The video page of one YouTube video. A native player surface, when the platform has one, lies
// exactly over the page's black placeholder: the page tells it where that box is ("open", then
// "resize" whenever it moves or the text scale changes), relays the user's commands and shows
// what the native side reports. Only the newest opened page steers the channel; an older one
// stops at its next placement. Leaving the tab, the app leaving the foreground and Stop all stop
// the video; "Play again" opens it anew.
#pragma once

#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtWidgets/QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/media/orvo_youtube_video.h"
#include "engine/encodable_value.h"

class OrvoButton;
class OrvoRingPressScope;
class OrvoSlider;
class OrvoText;
enum class OrvoLifecycleState;

class OrvoYoutubePlayerScreen : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoYoutubePlayerScreen(OrvoYoutubeVideo video, QString label = QStringLiteral("YouTube"),
                                   QWidget* parent = nullptr);
  ~OrvoYoutubePlayerScreen() override;

  // The page that steers the channel now, if any.
  static OrvoYoutubePlayerScreen* activePage();

  const OrvoYoutubeVideo& video() const { return video_; }
  const QString& status() const { return status_; }
  bool isReady() const { return ready_; }
  bool isPlaying() const { return playing_; }
  bool isStopped() const { return stopped_; }
  bool isOpened() const { return opened_; }
  bool isShownInTab() const { return visible_; }
  double position() const { return position_; }
  double duration() const { return duration_; }
  QWidget* placeholder() const { return placeholder_; }

  // What a "state" message of the native side does to the page.
  void receive(const QString& state);

 Q_SIGNALS:
  // After every change of what the page shows (tests wait on it).
  void stateChanged();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using Self = QPointer<OrvoYoutubePlayerScreen>;

  void schedulePlacement(bool forgetRect = false);
  void positionPlayer();
  void control(const QString& method, orvo::engine::EncodableValue arguments = {});
  void stopVideo();
  void resume();
  void resolveScope();
  void lifecycleChanged(OrvoLifecycleState state);
  void setStatus(const QString& status);
  void refresh();
  void watchAncestors();
  static QCoro::Task<void> place(Self self, QString method, orvo::engine::EncodableMap arguments);
  static QCoro::Task<void> command(Self self, QString method, orvo::engine::EncodableValue arguments);

  OrvoYoutubeVideo video_;
  QString label_;
  QString status_ = QStringLiteral("Loading video…");
  std::optional<QRectF> lastRect_;
  std::optional<double> lastZoom_;
  bool opened_ = false;
  bool disposed_ = false;
  bool stopped_ = false;
  bool visible_ = true;
  bool ready_ = false;
  bool playing_ = false;
  double position_ = 0;
  double duration_ = 0;
  std::optional<double> dragValue_;
  bool placementQueued_ = false;

  QPointer<OrvoRingPressScope> scope_;
  QList<QPointer<QWidget>> watched_;
  QWidget* placeholder_ = nullptr;
  OrvoText* statusText_ = nullptr;
  OrvoButton* playPause_ = nullptr;
  OrvoButton* stop_ = nullptr;
  OrvoButton* forward_ = nullptr;
  OrvoSlider* slider_ = nullptr;
};
