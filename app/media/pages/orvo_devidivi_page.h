// The DeviDivi page: the collection's header, one row per recording and the About texts; a
// recording plays on the media player page, and coming back from it reloads the list.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

#include "app/media/orvo_devidivi_library.h"
#include "app/media/pages/orvo_native_media_player_screen.h"

class OrvoAuthController;
class OrvoButton;
class OrvoLinearProgress;
class QVBoxLayout;

// Starts the playback of a shared recording's address; the page passes startOrvoSharedRecordingUrl.
using OrvoSharedRecordingStarter = std::function<QCoro::Task<std::shared_ptr<OrvoRadioPlayback>>(QUrl address)>;

struct OrvoDeviDiviPageInputs;

class OrvoDeviDiviPage : public QWidget {
  Q_OBJECT
 public:
  struct Inputs {
    std::shared_ptr<OrvoDeviDiviLibrary> library;  // closed when the page goes
    OrvoAuthController* auth = nullptr;
    std::function<void()> openFileOrbs;  // handed over; the list offers no control for it
    // What the player pages start from (bridge, clock, audio player and stream starter); the
    // page fills in the track's path, title, account and sources.
    OrvoNativeMediaPlayerInputs player;
    OrvoSharedRecordingStarter sharedPlayback;  // empty: startOrvoSharedRecordingUrl
  };

  explicit OrvoDeviDiviPage(Inputs inputs, QWidget* parent = nullptr);
  ~OrvoDeviDiviPage() override;

  enum class LoadState { loading, failed, loaded };
  LoadState loadState() const { return state_; }
  const QList<OrvoDeviDiviTrack>& tracks() const { return tracks_; }
  // The row's subtitle, as the list shows it.
  static QString subtitleOf(const OrvoDeviDiviTrack& track);

  // Starts a new load and shows it.
  void reload();
  // Plays a track: the player page, or the snack bar for an unavailable one.
  void play(const OrvoDeviDiviTrack& track);
  // The About dialogs of the collection and of one track.
  void showAbout();
  void showAbout(const OrvoDeviDiviTrack& track);
  // Their texts.
  QString aboutText() const;
  static QString aboutText(const OrvoDeviDiviTrack& track, const QString& creator);

 Q_SIGNALS:
  void loadSettled();

 private:
  static QCoro::Task<void> runLoad(QPointer<OrvoDeviDiviPage> self, int generation);
  static QCoro::Task<void> playAndReload(QPointer<OrvoDeviDiviPage> self, QFuture<QVariant> closed);
  void rebuildList();
  QWidget* trackRow(const OrvoDeviDiviTrack& track);

  Inputs inputs_;
  LoadState state_ = LoadState::loading;
  int generation_ = 0;
  QList<OrvoDeviDiviTrack> tracks_;
  QVBoxLayout* rows_ = nullptr;
  OrvoLinearProgress* progress_ = nullptr;
  OrvoButton* retry_ = nullptr;
  QList<QWidget*> trackRows_;
};

// Makes the page the shell opens: a new library for the signed-in account each time, on `library`
// (the build's collection and download origin when none).
QWidget* orvoMakeDeviDiviPage(const OrvoDeviDiviPageInputs& inputs,
                              const std::optional<OrvoDeviDiviLibrary::Options>& library = std::nullopt);
