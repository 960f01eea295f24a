/*
 * Builds a fresh window for each test, with a messenger holding the navigator that pages are
 * pushed on, and drives it with simulated clicks and keys. Pages open and close while the event
 * loop runs, so clicking, typing and waiting end in settle(), which also carries out deferred
 * deletions. A filter on the messenger notes snack bars as they show, and snack() reads those
 * notes in order. The edition and story are loaded once and shared, while files, clock and window
 * belong to a single test.
 */
#include "tests/games/living_bible/living_bible_fixture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>

#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/theme/tamberlo_presentation.h"
#include "tests/support/orvo_wait.h"

namespace livingbibletest {

namespace {

// Watches the messenger's children and notes each snack bar's text when it shows.
class SnackNotes : public QObject {
 public:
  SnackNotes(QStringList* notes, QObject* parent) : QObject(parent), notes_(notes) {}

 protected:
  // A child may still be under construction when ChildAdded arrives, so the cast to a snack bar
  // waits for its Show. Returning false lets the event go on to its target.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ChildAdded && watched == parent()) {
      static_cast<QChildEvent*>(event)->child()->installEventFilter(this);
    } else if (event->type() == QEvent::Show) {
      if (auto* bar = qobject_cast<OrvoSnackBar*>(watched)) notes_->append(bar->text());
    }
    return false;
  }

 private:
  QStringList* notes_;
};

}  // namespace

OrxBible::Shared edition() {
  static const OrxBible::Shared bible = orvo::test::waitFor(OrxBible::load());
  return bible;
}

BibleStory::Shared story() {
  static const BibleStory::Shared built = orvo::test::waitFor(BibleStory::load(edition()));
  return built;
}

void PageFixture::SetUp() {
  orvoLoadFonts();
  makeWindow(QSize(480, 1100));
}

void PageFixture::TearDown() {
  // The window goes first, while the clock and the list of notes that its contents point to still
  // exist.
  window.reset();
  settle();
}

void PageFixture::makeWindow(QSize size, bool withPresentation) {
  // The old window takes its messenger, navigator and note filter with it, so pointers kept from
  // before are dead after this call.
  window.reset();
  window = std::make_unique<QWidget>();
  window->resize(size);
  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  messenger = new OrvoMessenger;
  shownSnacks.clear();
  messenger->installEventFilter(new SnackNotes(&shownSnacks, messenger));
  navigator = new OrvoNavigator;
  messenger->setChild(navigator);
  presentation = nullptr;
  if (withPresentation) {
    presentation = new OrvoTamberloPresentation({});
    presentation->setChild(messenger);
    layout->addWidget(presentation);
  } else {
    layout->addWidget(messenger);
  }
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
}

QByteArray PageFixture::readFile(const char* name) const {
  QFile file(filePath(name));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void PageFixture::writeFile(const char* name, const QByteArray& bytes) {
  QDir().mkpath(folder());
  QFile file(filePath(name));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

void PageFixture::blockWrites(const char* name) {
  // For journey.json this makes the folder journey.json.pending with x inside. Not being empty, it
  // can't be replaced by a file or removed as an empty folder.
  ASSERT_TRUE(QDir().mkpath(filePath(name) + QStringLiteral(".pending/x")));
}

void PageFixture::unblockWrites(const char* name) {
  QDir(filePath(name) + QStringLiteral(".pending")).removeRecursively();
}

LivingBibleSources PageFixture::sources(const QString& storyFolder) {
  LivingBibleSources s;
  s.environment = home.environment();
  s.clock = &clock;
  s.storyFolder = storyFolder;
  return s;
}

void PageFixture::push(QWidget* page) {
  navigator->push(new OrvoRoute(page));
  settle();
}

LivingBiblePage* PageFixture::openJourney(const QString& storyFolder) {
  auto* page = new LivingBiblePage(sources(storyFolder));
  push(page);
  // If the page closes during its load, the guard turns null and ends the wait.
  QPointer<LivingBiblePage> guard(page);
  EXPECT_TRUE(until([&] { return !guard || !guard->isLoading(); }, 30000));
  settle();
  return page;
}

void PageFixture::click(QWidget* target) {
  ASSERT_TRUE(target) << "nothing to click";
  for (QWidget* w = target->parentWidget(); w; w = w->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(w)) {
      area->ensureWidgetVisible(target, 0, 0);
      break;
    }
  }
  settle(3);
  // A sheet or page still sliding in: wait until the target stands still.
  QPointer<QWidget> guard(target);
  QPoint at = target->mapTo(window.get(), target->rect().center());
  // Compares the position every 15 ms, for at most 50 turns or about 750 ms.
  for (int i = 0; i < 50; ++i) {
    QTest::qWait(15);
    ASSERT_TRUE(guard) << "the target went away";
    const QPoint now = target->mapTo(window.get(), target->rect().center());
    if (now == at) break;
    at = now;
  }
  // The click goes to the window at a point, so whatever lies on top there receives it, as with a
  // real mouse.
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
  settle();
}

void PageFixture::typeInto(QWidget* field, const QString& text) {
  ASSERT_TRUE(field);
  QWidget* editor = field;
  // Keys must reach the editor inside the field. With neither kind inside, the field itself gets
  // them.
  if (auto* line = field->findChild<QLineEdit*>()) editor = line;
  if (auto* area = field->findChild<QPlainTextEdit*>()) editor = area->viewport();
  editor->setFocus();
  QTest::keyClicks(editor, text);
  settle(3);
}

bool PageFixture::hasSnack() const { return !shownSnacks.isEmpty() || messenger->currentSnackBar() != nullptr; }

QString PageFixture::snack() {
  if (!until([&] { return !shownSnacks.isEmpty(); }, 20000)) return "(no snack bar)";
  const QString text = shownSnacks.takeFirst();
  // The bar may be gone already or followed by another, so hide it just when it still shows the
  // text being read.
  if (OrvoSnackBar* current = messenger->currentSnackBar(); current && current->text() == text) {
    messenger->hideCurrentSnackBar();
  }
  settle();
  return text;
}

void PageFixture::settle(int turns) {
  for (int i = 0; i < turns; ++i) {
    QCoreApplication::processEvents();
    // processEvents() can leave deferred deletions queued when called outside a running loop, so
    // they are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

bool PageFixture::until(const std::function<bool()>& condition, int timeoutMs) {
  const bool met = orvo::test::waitUntil([&] {
    // Deletions come before the check, so a condition waiting for a QPointer to turn null can come
    // true.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return condition();
  }, timeoutMs);
  settle();
  return met;
}

QImage PageFixture::grab() const { return window->grab().toImage(); }

}  // namespace livingbibletest
