// The Zulvane University page: loading the catalog and the learner's progress, choosing, joining
// and exiting a degree, its materials, and the course view with its readings (asset books in the
// book reader, texts in a paged reader, recordings in the audio view through one player per page).
// All data comes from the university service; only reading places, listening places and bookmarks
// are kept locally, in the preference store.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/library/book/zul_book.h"
#include "app/library/book/zul_book_reader.h"
#include "app/library/university/zul_university_models.h"
#include "app/library/university/zul_university_service.h"
#include "app/media/zul_audio_player.h"

class OrvoButton;
class OrvoPreferences;
class OrvoSlider;
class OrvoText;
class QVBoxLayout;

struct OrvoLiteUniversityOptions {
  OrvoPreferences* preferences = nullptr;  // null: the process's store
  ZulBookReaderOptions reader;
  OrvoAudioPlayerFactory audioPlayerFactory;  // empty: a ZulAudioPlayer with the standard probe and launch
};

class OrvoLiteUniversity : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kPageLength = 6500;

  // `service` is null while nobody is signed in. `onActivity` hears true now and false when the page goes.
  OrvoLiteUniversity(std::shared_ptr<ZulUniversityService> service, std::function<void(bool)> onActivity,
                     OrvoLiteUniversityOptions options = {}, QWidget* parent = nullptr);
  ~OrvoLiteUniversity() override;

  // The reading's text cut into pages; never empty.
  static QStringList paginate(const QString& text);
  static QString readingKindLabel(const QString& kind);
  static QString chapterLabel(const QStringList& chapterIds);
  static bool isFinancialDegree(const ZulDegree& degree);
  // 48 × max(1, s / 20) for the size s the text scale gives 20.
  static double bandHeight(double textScale);
  // Whole minutes, ":" and two-digit seconds; minutes do not wrap (75:03).
  static QString audioTime(qint64 milliseconds);

  // What the page shows, for the screens around it and for tests.
  bool loading() const { return loading_; }
  bool busy() const { return busy_; }
  std::optional<QString> message() const { return message_; }
  const std::optional<ZulDegree>& selectedDegree() const { return degree_; }
  const std::optional<ZulCourse>& selectedCourse() const { return course_; }
  const std::optional<ZulReadingAssignment>& openReading() const { return reading_; }
  const ZulLearnerProgress& progress() const { return progress_; }
  const QStringList& pages() const { return pages_; }
  int pageIndex() const { return pageIndex_; }
  const QList<int>& bookmarks() const { return bookmarks_; }
  const std::optional<QString>& loadedAudioReading() const { return loadedAudioReading_; }
  qint64 audioPosition() const { return audioPosition_; }
  qint64 audioDuration() const { return audioDuration_; }
  bool audioCompleted() const { return audioCompleted_; }
  bool isTablet() const;
  double teacherButtonHeight() const;

  QCoro::Task<void> openDegree(ZulDegree degree);
  QCoro::Task<void> exitDegree();
  void selectCourse(const ZulCourse& course);
  void closeCourse();
  QCoro::Task<void> openReadingOf(ZulCourse course, ZulReadingAssignment reading);
  QCoro::Task<void> confirmReading();
  void showReaderPage(int index);
  void toggleBookmark(int index);
  QCoro::Task<void> goToPage();
  QCoro::Task<void> showBookmarks();
  // Listen or Pause; a seek to milliseconds as at the end of a drag.
  QCoro::Task<void> toggleAudio();
  QCoro::Task<void> seekAudio(qint64 milliseconds);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QCoro::Task<void> load();
  OrvoPreferences* preferences() const;
  void rebuild();
  QWidget* body();
  QWidget* centred(QWidget* child);
  QWidget* messageView(const QString& text);
  QWidget* degreeList();
  QWidget* degreeBrowser(const ZulDegree& degree);
  QWidget* courseBody(const ZulCourse& course);
  QWidget* bookBody(const ZulCourse& course);
  QWidget* readingBody(const ZulCourse& course);
  QWidget* reader(const ZulCourse& course, const ZulReadingAssignment& reading);
  QWidget* audioReader(const ZulCourse& course, const ZulReadingAssignment& reading);
  QCoro::Task<void> showAbout();
  bool stillOpen(const QString& readingId) const;
  void initializeAudioPlayer();
  void audioPositionChanged(qint64 milliseconds);
  void audioStateChanged(ZulAudioState state);
  void saveAudioPosition();
  void stopAudio();
  // Brings the audio view up to date in place: a rebuild would end a drag of its slider.
  void refreshAudioView();

  std::shared_ptr<ZulUniversityService> service_;
  std::function<void(bool)> onActivity_;
  OrvoLiteUniversityOptions options_;

  std::optional<ZulCatalog> catalog_;
  ZulLearnerProgress progress_;
  std::optional<ZulDegree> degree_;
  std::optional<ZulCourse> course_;
  std::optional<ZulReadingAssignment> reading_;
  std::optional<QString> readingText_;
  std::optional<ZulBook> book_;
  std::optional<QString> message_;
  bool loading_ = true;
  bool busy_ = false;
  bool readingTab_ = false;
  int textSize_ = 20;
  QStringList pages_;
  int pageIndex_ = 0;
  QList<int> bookmarks_;
  int materialsScroll_ = 0;
  bool bandTablet_ = false;
  int opening_ = 0;  // the latest opening; an earlier one drops its result

  std::shared_ptr<ZulAudioPlayer> player_;
  QList<QMetaObject::Connection> playerWatch_;
  std::optional<QString> loadedAudioReading_;
  qint64 audioPosition_ = 0;
  qint64 audioDuration_ = 0;
  bool audioCompleted_ = false;
  qint64 lastSavedAudioSecond_ = -1;
  bool audioScrubbing_ = false;
  struct AudioView {
    QPointer<OrvoText> message;
    QPointer<OrvoSlider> slider;
    QPointer<OrvoText> position;
    QPointer<OrvoText> duration;
    QPointer<OrvoButton> play;
    QPointer<OrvoButton> complete;
  } audioView_;

  QWidget* band_ = nullptr;
  QVBoxLayout* holder_ = nullptr;
  QPointer<QWidget> body_;
};
