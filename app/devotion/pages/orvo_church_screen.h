// The Church page: pick a section, browse its collections, open one to list its recordings and
// listen to a recording through the media tool in player form, without a window. Every play,
// stop, section change and departure ends the tool that was playing; a tool that starts for a
// play already left behind is ended at once.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/devotion/orvo_church_library.h"

class OrvoAppBar;
class OrvoClock;
class OrvoMediaProcess;
class OrvoScrollView;
class OrvoTamberloResponsiveChrome;
class QVBoxLayout;

// The path of the tool in player form.
using OrvoChurchAudioToolFinder = std::function<QCoro::Task<QString>()>;
// resolveOrvoMediaTool("ffplay") beside the running program.
QCoro::Task<QString> orvoResolveChurchAudioTool();

class OrvoChurchScreen : public QWidget {
  Q_OBJECT
 public:
  enum class Listing { loading, loaded, failed };

  OrvoChurchScreen(std::shared_ptr<OrvoChurchLibrary> library, OrvoChurchAudioToolFinder audioToolFinder,
                   OrvoChurchSection initialSection, OrvoClock* clock = nullptr, QWidget* parent = nullptr);
  // Ends the recording still playing.
  ~OrvoChurchScreen() override;

  OrvoChurchSection section() const { return section_; }
  const std::optional<OrvoChurchRecord>& openCollection() const { return collection_; }
  Listing listing() const { return listing_; }
  const QList<OrvoChurchRecord>& records() const { return records_; }
  const std::optional<QString>& nowPlayingTitle() const { return nowPlayingTitle_; }
  const std::optional<QString>& playingId() const { return playingId_; }
  bool isOpening() const { return opening_; }
  bool isPlaying() const { return player_ != nullptr; }
  const std::optional<QString>& statusLine() const { return status_; }
  qint64 playerProcessId() const;
  bool isTablet() const { return tablet_; }

  // The description line of a record; `header` for the open collection's own line.
  QString recordDescription(const OrvoChurchRecord& record, bool header) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void load();
  QCoro::Task<void> runLoad(int generation);
  void select(OrvoChurchSection section, std::optional<OrvoChurchRecord> collection);
  void stop();
  QCoro::Task<void> play(OrvoChurchRecord record);
  void bringPanelIntoView(int generation);
  void followLayout();
  void rebuild();
  QWidget* buildHeader();
  QWidget* buildRow(const OrvoChurchRecord& record);

  std::shared_ptr<OrvoChurchLibrary> library_;
  OrvoChurchAudioToolFinder audioToolFinder_;
  OrvoClock& clock_;

  OrvoChurchSection section_;
  std::optional<OrvoChurchRecord> collection_;
  Listing listing_ = Listing::loading;
  QList<OrvoChurchRecord> records_;
  int loadGeneration_ = 0;
  std::shared_ptr<OrvoMediaProcess> player_;
  std::optional<QString> nowPlayingTitle_;
  std::optional<QString> playingId_;
  bool opening_ = false;
  std::optional<QString> status_;
  int playGeneration_ = 0;
  bool tablet_ = false;

  OrvoAppBar* bar_ = nullptr;
  QString barTitle_;
  QVBoxLayout* barSlot_ = nullptr;
  OrvoScrollView* scroll_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  OrvoTamberloResponsiveChrome* chrome_ = nullptr;
  QPointer<QWidget> panel_;
};

// The page the home opens for "faith/church" and "church/<section>": the screen over the library
// with the media tool beside the running program.
class OrvoLiteChurch : public QWidget {
  Q_OBJECT
 public:
  OrvoLiteChurch(std::shared_ptr<OrvoChurchLibrary> library, OrvoChurchSection initialSection, QWidget* parent = nullptr);
  OrvoChurchScreen* screen() const { return screen_; }

 private:
  OrvoChurchScreen* screen_;
};
