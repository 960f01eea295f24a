// The university page's test fixture: a scripted university service, record builders, and the
// page in a navigator and messenger (optionally inside the branded presentation), with steered
// audio players and taps through the window.
#pragma once

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <qcoro/qcorotimer.h>

#include "app/common/orvo_error.h"
#include "app/common/orvo_preferences.h"
#include "app/library/pages/orvo_lite_university.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/theme/tamberlo_presentation.h"
#include "tests/support/orvo_media_tool_kit.h"
#include "tests/support/orvo_wait.h"

namespace university_page {

// A scripted university service: each call is logged as "name arg" (in `ended` too once its wait is
// over); a call waits delays[key] ms and fails when failures holds its key ("name" or "name arg").
class FakeUniversity : public ZulUniversityService {
 public:
  // Tests fill this and the members below before opening the page. The loads hand out copies, so
  // the page cannot change the script.
  ZulCatalog catalog;
  ZulLearnerProgress progress;
  // Looked up by degree id. An id that is not here gives an empty degree, not a failure.
  QMap<QString, ZulDegree> degrees;
  QMap<QString, QString> texts;  // reading id → text
  QStringList calls;
  QStringList ended;
  QSet<QString> failures;
  // Looked up by the full "name arg" key first and then by the bare name.
  QMap<QString, int> delays;

  QCoro::Task<ZulCatalog> loadCatalog() override {
    co_await step(QStringLiteral("loadCatalog"), QString());
    // The copy is taken after the wait, so a change made while the call is delayed is part of the
    // result.
    co_return ZulCatalog(catalog);
  }
  QCoro::Task<ZulLearnerProgress> loadProgress() override {
    co_await step(QStringLiteral("loadProgress"), QString());
    co_return ZulLearnerProgress(progress);
  }
  QCoro::Task<ZulDegree> loadDegree(QString degreeId) override {
    co_await step(QStringLiteral("loadDegree"), degreeId);
    co_return ZulDegree(degrees.value(degreeId));
  }
  QCoro::Task<QString> loadReading(ZulReadingAssignment reading) override {
    co_await step(QStringLiteral("loadReading"), reading.id);
    // A reading without a scripted text gets a made-up one, such as "Text of rt", so tests only
    // fill in texts whose content matters.
    co_return texts.value(reading.id, QStringLiteral("Text of ") + reading.id);
  }
  QCoro::Task<ZulBook> loadBook(ZulReadingAssignment reading) override {
    co_await step(QStringLiteral("loadBook"), reading.id);
    co_return ZulBook(reading.id, QStringLiteral("Book"), {ZulBookBlock(QStringLiteral("Block"), false)}, {});
  }
  QCoro::Task<ZulExam> loadExam(ZulCourse course) override {
    co_await step(QStringLiteral("loadExam"), course.id);
    co_return ZulExam{};
  }
  QCoro::Task<ZulLearnerProgress> confirmReading(qint64 version, QString readingId) override {
    co_await step(QStringLiteral("confirmReading"), QString::number(version) + u' ' + readingId);
    // Changed only after the step, so a scripted failure leaves the progress as it was. The
    // version is logged but not compared with the catalogue.
    progress.completedReadingIds.insert(readingId);
    co_return ZulLearnerProgress(progress);
  }
  QCoro::Task<ZulLearnerProgress> joinDegree(QString degreeId) override {
    co_await step(QStringLiteral("joinDegree"), degreeId);
    progress.activeDegreeId = degreeId;
    co_return ZulLearnerProgress(progress);
  }
  QCoro::Task<ZulLearnerProgress> exitDegree(QString degreeId) override {
    co_await step(QStringLiteral("exitDegree"), degreeId);
    progress.activeDegreeId.reset();
    co_return ZulLearnerProgress(progress);
  }
  // Only the course id is logged. The answers are ignored and the progress comes back unchanged.
  QCoro::Task<ZulLearnerProgress> submitAssessment(QStringList, QString, qint64, QString courseId) override {
    co_await step(QStringLiteral("submitAssessment"), courseId);
    co_return ZulLearnerProgress(progress);
  }

 private:
  // Takes its strings by value, because the coroutine still needs them after the wait. The start
  // is logged before the delay and the end before the failure, so a failing call is found in both
  // lists.
  QCoro::Task<void> step(QString name, QString arg) {
    const QString key = arg.isEmpty() ? name : name + u' ' + arg;
    calls << key;
    // An entry for one argument beats the entry for the name: with "loadReading" at 50 and
    // "loadReading rt" at 0, only rt returns without a wait.
    const int delay = delays.value(key, delays.value(name, 0));
    if (delay > 0) co_await QCoro::sleepFor(std::chrono::milliseconds(delay));
    ended << key;
    if (failures.contains(key) || failures.contains(name)) throw OrvoStateError(QStringLiteral("scripted"));
  }
};

// Leaves the source address unset; recordingOf adds one for audio.
inline ZulReadingAssignment readingOf(const QString& id, const QString& kind, bool required = true) {
  ZulReadingAssignment reading;
  reading.id = id;
  reading.kind = kind;
  reading.required = required;
  reading.title = QStringLiteral("Title ") + id;
  return reading;
}

// An audio reading at https://media.example.test/<id>.mp3.
inline ZulReadingAssignment recordingOf(const QString& id) {
  ZulReadingAssignment reading = readingOf(id, QStringLiteral("audio"));
  reading.sourceUrl = QStringLiteral("https://media.example.test/") + id + QStringLiteral(".mp3");
  return reading;
}

inline ZulCourse courseOf(const QString& id, QList<ZulReadingAssignment> readings, bool assessed = false) {
  ZulCourse course;
  course.id = id;
  course.title = QStringLiteral("Course ") + id;
  course.readings = std::move(readings);
  course.assessmentRequired = assessed;
  return course;
}

inline ZulDegree degreeOf(const QString& id, const QString& title, QList<ZulCourse> courses = {}) {
  ZulDegree degree;
  degree.id = id;
  degree.title = title;
  degree.courses = std::move(courses);
  return degree;
}

// A test sets up the service, stored places and recording length first and then opens the page,
// which loads at once. Widgets are looked up by object name and only visible ones are found.
class UniversityPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    preferences = std::make_unique<OrvoPreferences>(dir.filePath("preferences.json"));
    preferences->load();
    service = std::make_shared<FakeUniversity>();
    service->catalog.version = 7;
  }
  // The window goes first, as the page holds a plain pointer to the preferences. The awaited write
  // then keeps the fixture from ending while the preferences are still being saved.
  void TearDown() override {
    window.reset();
    settle();
    orvo::test::waitFor(preferences->setInt("settled", 0));
  }

  // The page in a navigator inside a messenger; inside the branded presentation when asked.
  OrvoLiteUniversity* open(bool withService = true, std::shared_ptr<ZulUniversityService> client = nullptr) {
    // A given client takes precedence over the scripted service. With neither, the page is opened
    // without a service. Calling this again destroys the previous window and its page.
    auto* messenger = new OrvoMessenger;
    if (branded) {
      auto* presentation = new OrvoTamberloPresentation(OrvoTamberloPresentation::Values{});
      presentation->setChild(messenger);
      window.reset(presentation);
    } else {
      window.reset(messenger);
    }
    navigator = new OrvoNavigator;
    messenger->setChild(navigator);
    OrvoLiteUniversityOptions options;
    options.preferences = preferences.get();
    // The length is read when the page asks for a player, not here, and each player made is also
    // kept in players. A playerFactory set by a test has to add to that list itself if player() is
    // to work.
    options.audioPlayerFactory = playerFactory ? playerFactory : [this]() -> std::shared_ptr<ZulAudioPlayer> {
      auto player = std::make_shared<orvo::test::SteeredAudioPlayer>();
      player->length = recordingLength;
      players.push_back(player);
      return player;
    };
    if (!client && withService) client = service;
    page = new OrvoLiteUniversity(client, [this](bool on) { activity << on; }, options);
    navigator->push(new OrvoRoute(page, "university"));
    window->resize(480, 800);
    window->show();
    settleUntilIdle();
    return page;
  }
  void settle() {
    // Several rounds, because handling one event can queue the next. This does not wait for
    // timers, so delayed calls need settleUntilIdle.
    for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
  }
  void settleUntilIdle() {
    // The page pointer turns null when the page is destroyed. The wait then runs out and the test
    // fails, with no access to a dead page.
    EXPECT_TRUE(orvo::test::waitUntil([this] { return page && !page->loading() && !page->busy(); }));
    settle();
  }
  template <typename T = QWidget>
  T* find(const QString& name) const {
    // Hidden widgets may carry the same name, so the search goes on to the first one that is
    // visible.
    for (T* widget : window->findChildren<T*>(name)) {
      if (widget->isVisibleTo(window.get())) return widget;
    }
    return nullptr;
  }
  // A click on the named control's centre, through the window.
  void tap(const QString& name) {
    QWidget* widget = find(name);
    // A failed check leaves only this helper, not the test, so later checks can fail as a result
    // of it.
    ASSERT_TRUE(widget) << name.toStdString();
    ASSERT_TRUE(widget->isEnabled()) << name.toStdString();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at(widget, widget->rect().center()));
    settle();
  }
  // Mouse events are sent to the window, so every local point has to be turned into window
  // coordinates.
  QPoint at(QWidget* widget, QPoint local) const { return widget->mapTo(window.get(), local); }
  QString textOf(const QString& name) const {
    if (auto* text = find<OrvoText>(name)) return text->text();
    if (auto* button = find<QAbstractButton>(name)) return button->text();
    // A marker instead of an empty string, so a missing control is not mistaken for one without
    // text.
    return QStringLiteral("<none>");
  }
  // The latest player the page made.
  orvo::test::SteeredAudioPlayer& player() {
    // Needs a player, so an audio reading must have been opened before.
    EXPECT_FALSE(players.empty());
    return *players.back();
  }
  // In whole seconds, and empty when nothing is stored, which differs from a stored 0.
  std::optional<qint64> storedPlace(const QString& readingId) const {
    return preferences->getInt(QStringLiteral("zul_audio_seconds_") + readingId);
  }
  // Every value written under a reading's listening place, in order.
  void recordPlaces(const QString& readingId) {
    const QString key = QStringLiteral("zul_audio_seconds_") + readingId;
    // The signal carries only the key, so the value is read back from the preferences. A removed
    // place is listed as -1.
    QObject::connect(preferences.get(), &OrvoPreferences::changed, preferences.get(), [this, key](const QString& changed) {
      if (changed == key) placeWrites << preferences->getInt(key).value_or(-1);
    });
  }
  QString message() const {
    auto* text = find<OrvoText>(QStringLiteral("university-message"));
    return text ? text->text() : QString();
  }
  // One degree of courses, already active, so opening it makes no join.
  void oneDegree(QList<ZulCourse> courses) {
    service->catalog.degrees = {degreeOf("d1", "Ministry", courses), degreeOf("d2", "Music")};
    service->progress.activeDegreeId = QStringLiteral("d1");
  }
  void enterFirstDegree() {
    const ZulDegree first = service->catalog.degrees.first();
    orvo::test::waitFor(page->openDegree(first));
  }
  // Builds a new page each time, so settings that are read at opening must be in place before the
  // call.
  void openCourse(const QString& courseId) {
    open();
    enterFirstDegree();
    settle();
    tap(QStringLiteral("university-course-") + courseId);
    settleUntilIdle();
  }

  // Declared before the preferences so that it is destroyed after them, and their file keeps its
  // directory to the end.
  QTemporaryDir dir;
  std::unique_ptr<OrvoPreferences> preferences;
  std::shared_ptr<FakeUniversity> service;
  bool branded = false;
  OrvoAudioPlayerFactory playerFactory;  // empty: steered players
  qint64 recordingLength = 300000;
  // Shares ownership with the page, so a player's calls can be read after the page is gone.
  std::vector<std::shared_ptr<orvo::test::SteeredAudioPlayer>> players;
  QList<qint64> placeWrites;
  std::unique_ptr<QWidget> window;
  OrvoNavigator* navigator = nullptr;
  QPointer<OrvoLiteUniversity> page;
  QList<bool> activity;
};

}  // namespace university_page
