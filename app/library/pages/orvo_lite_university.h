// The Zulvane University page: loading the catalog and the learner's progress, choosing, joining
// and exiting a degree, its materials, and the course view with its readings (asset books in the
// book reader, texts in a paged reader). All data comes from the university service; only reading
// places and bookmarks are kept locally, in the preference store.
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

class OrvoPreferences;
class QVBoxLayout;

struct OrvoLiteUniversityOptions {
  OrvoPreferences* preferences = nullptr;  // null: the process's store
  ZulBookReaderOptions reader;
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
  QCoro::Task<void> showAbout();
  bool stillOpen(const QString& readingId) const;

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

  QWidget* band_ = nullptr;
  QVBoxLayout* holder_ = nullptr;
  QPointer<QWidget> body_;
};
