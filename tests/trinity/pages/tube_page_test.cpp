// The DarirarOdad page in a window under a sound scope and a page stack, against the functions host
// of the fake backend with a signed-in account that can switch, a temporary data home for its saved
// tubes and a fake clock. Input goes to the window.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSemaphore>
#include <QtCore/QThreadPool>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/account/orvo_auth_controller.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_json.h"
#include "app/ports/orvo_shell_registry.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_keyed_list.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_selectable_text.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/trinity/pages/orvo_trinity_pages_registration.h"
#include "app/trinity/pages/orvo_trinity_tube_page.h"
#include "app/trinity/pages/orvo_trinity_tube_rows.h"
#include "tests/support/orvo_text_bounds.h"
#include "tests/support/orvo_sound_test_support.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_ui_wait.h"
#include "tests/support/orvo_pool_hold.h"
#include "tests/support/orvo_wait.h"

namespace tube_page_test {
namespace {

using Json = nlohmann::ordered_json;
using orvo::test::FakeFirebaseBackend;
using orvo::test::FunctionCall;
using orvo::test::FunctionReply;
using orvo::test::TempHome;
using orvo::test::TestGate;
using orvo::test::TestServer;
using orvo::test::waitClickableNamed;
using orvo::test::waitUntil;
using orvo::test::waitUntilSettled;

const QString kPassword = QStringLiteral("correct horse");
// This sentence and the next are compared letter by letter with what the page shows, so a change
// of wording in the page has to be made here as well.
const QString kEnded = QStringLiteral("This DarirarOdad session has ended. Reopen it to continue.");
const QString kSource = QStringLiteral("The source could not be opened. Please try again.");

// Gives ids of eleven characters: idOf(5) is "vid00000005". The number may have at most eight
// digits, because the padding is an unsigned difference and would wrap beyond that.
std::string idOf(int i) {
  const std::string digits = std::to_string(i);
  return "vid" + std::string(8 - digits.size(), '0') + digits;
}

Json video(int i) {
  return {{"id", idOf(i)}, {"title", "Video " + std::to_string(i)}, {"channel", "Channel " + std::to_string(i)}};
}

Json section(const std::string& heading, int bullets, const std::string& bullet = "A point") {
  Json list = Json::array();
  // Bullets are numbered from 1 and name their heading, as in "A point 2 of Winds.", so a text
  // found on the page can be traced to its section.
  for (int i = 0; i < bullets; ++i) list.push_back(bullet + " " + std::to_string(i + 1) + " of " + heading + ".");
  return {{"heading", heading}, {"bullets", list}};
}

Json lessonJson(Json sections, Json recall = Json::array({"What moves the water?"})) {
  // The reading names its own video, which is video(0) whatever was chosen from the results. The
  // second range ends on a fraction on purpose: 3725.4 seconds must show as 1:02:05.
  return {{"protocol", "trinity.tube.v1"},
          {"video", video(0)},
          {"coverage",
           {{"mode", "sampled"},
            {"durationSeconds", 4000},
            {"ranges", {{{"startSeconds", 0}, {"endSeconds", 65}}, {{"startSeconds", 3600}, {"endSeconds", 3725.4}}}}}},
          {"document",
           {{"title", "How the sea moves"},
            {"introduction", "Currents carry heat around the world and shape the weather of every coast."},
            {"sections", std::move(sections)},
            {"takeaways", {"Heat travels with water."}},
            {"recallQuestions", std::move(recall)}}}};
}

Json chatJson(const std::string& answer, bool outside = false) {
  return {{"protocol", "trinity.tube.chat.v1"}, {"videoId", idOf(0)}, {"answer", answer}, {"usesOutsideKnowledge", outside}};
}

// A number as 32 hexadecimal digits filled with zeros: noteId(59) ends in "3b" after thirty zeros.
QString noteId(int i) { return QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')); }

// The call, counted in *settled once it has its outcome.
QCoro::Task<Json> counted(QCoro::Task<Json> call, std::shared_ptr<int> settled) {
  // Success and failure both count, so settle() does not hang on a call that was refused. The
  // count goes up before the outcome is handed on, which is why settle() still has to drain the
  // event loop afterwards.
  try {
    Json result = co_await call;
    ++*settled;
    co_return result;
  } catch (...) {
    ++*settled;
    // The failure goes on unchanged, so the client sees the same error it would see without the
    // counting.
    throw;
  }
}

using orvo::test::PoolHold;

// Runs what the event loop has queued, without waiting for time to pass.
void drain() {
  // Work that runs may queue more work, so a single pass would not be enough for a chain of steps.
  for (int i = 0; i < 8; ++i) QCoreApplication::processEvents();
}

// The text a row shows: its selectable block, else its labels, in order.
QStringList textsOf(QWidget* row) {
  QStringList texts;
  // A row that the list has not made yet may be null and gives no texts.
  if (!row) return texts;
  QList<QWidget*> widgets = row->findChildren<QWidget*>();
  // findChildren leaves out the widget it is asked on, and a row can itself be the text.
  widgets.prepend(row);
  for (QWidget* child : std::as_const(widgets)) {
    if (auto* block = qobject_cast<OrvoSelectableText*>(child)) texts << block->text();
    else if (auto* label = qobject_cast<OrvoText*>(child); label && !label->text().isEmpty()) texts << label->text();
  }
  return texts;
}

// The defaults describe a signed-in, branded page in a phone-sized window with a note store. A
// test changes just the fields it is about.
struct Options {
  int width = 460;
  int height = 900;
  bool branded = true;
  bool signedIn = true;
  bool store = true;
  std::optional<QString> initialQuery;
  double textScale = 1.0;
};

// The page talks to a fake functions host through a real account controller. Tests set the
// replies, act on the window, and then read both the page's getters and the recorded calls. A gate
// holds replies back whenever the waiting state itself has to be seen.
class TubePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sounds.build();
    backend.serveOn(server);
    // The accounts have to exist before signIn() can use them. Their uids are kept because
    // clients, stores and note files are bound to them.
    alice = backend.addAccount(email("alice"), kPassword, QStringLiteral("Alice")).uid;
    bob = backend.addAccount(email("bob"), kPassword, QStringLiteral("Bob")).uid;
    OrvoAuthController::Dependencies d;
    d.config = FakeFirebaseBackend::config(server);
    // Replies may be held on a gate while a test looks at the page, so the transfer gets thirty
    // seconds before it gives up.
    d.config.transferTimeout = std::chrono::milliseconds(30000);
    d.clock = &clock;
    auth = OrvoAuthController::signedOut(std::move(d));
    backend.setFunction(QStringLiteral("darirarOdad"), [this](const FunctionCall& call) {
      // Written down when the request arrives, before the reply is held. Tests can therefore wait
      // for a call whose answer is still outstanding.
      calls << call.data;
      const std::string action = call.data.value("action", std::string());
      // Whatever is neither a search nor a lesson gets the chat reply.
      FunctionReply reply = FunctionReply::result(action == "search" ? searchReply : action == "lesson" ? lessonReply : chatReply);
      // Queued replies are used up from the front, one for each follow-up question; when none is
      // left the standing chatReply answers.
      if (action == "followup" && !chatReplies.isEmpty()) reply = chatReplies.takeFirst();
      // The gate is looked at when the call arrives. Resetting it later frees new calls, while a
      // reply already held waits for the gate it was given.
      if (gate) reply.heldBy(gate);
      return reply;
    });
  }
  // The page goes while the controller, the clocks and the sound engine it points to are still
  // alive.
  void TearDown() override { window.reset(); }

  static QString email(const char* name) { return QLatin1String(name) + u'@' + QLatin1String(FakeFirebaseBackend::kDomain); }
  // Takes the bare name, although the account was added under its full address. Signing in while
  // another account is active switches to the new one.
  void signIn(const char* name) { ASSERT_TRUE(orvo::test::waitFor(auth->signIn(QString::fromLatin1(name), kPassword))); }

  OrvoDarirarOdadPage::Inputs inputsFor(const QString& uid, bool withStore) {
    OrvoAuthController* controller = auth.get();
    OrvoDarirarOdadClient client(
        [controller, uid, settled = settled](QString name, Json data) {
          // The call is bound to the uid the client was made for, not to whoever is signed in when
          // it runs.
          return counted(controller->callAuthenticatedForUid(uid, name, std::move(data)), settled);
        },
        [controller] { return controller->uid(); }, uid, &clock);
    std::optional<OrvoDarirarOdadNoteStore> store;
    // The store is given the same test of being current, so it is tied to the client it was made
    // with.
    if (withStore) store = OrvoDarirarOdadNoteStore::onDevice(uid, [client] { return client.isCurrent(); });
    OrvoAddressOpener opener = [this](QString address) -> QCoro::Task<void> {
      // Recorded before the refusal, so a test can check the address even though opening it fails.
      opened << address;
      if (openerRefuses) throw OrvoStateError(QStringLiteral("Remote source browsing is unavailable."));
      co_return;
    };
    return {client, std::nullopt, opener, store, controller};
  }

  void open(const Options& options = {}) {
    // A test that opens several pages stays signed in from the first one.
    if (options.signedIn && !auth->uid()) signIn("alice");
    // A page without an account gets an empty uid and no store, whatever the store option says.
    OrvoDarirarOdadPage::Inputs inputs = inputsFor(options.signedIn ? alice : QString(), options.signedIn && options.store);
    inputs.initialQuery = options.initialQuery;
    // Destroys the window of an earlier open() along with its page, so pointers taken from that
    // page are no longer valid.
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* soundScope = new OrvoOsSoundScope(sounds.engine.get());
    // From the outside in, the tree is media scope if there is one, sound scope, presentation if
    // branded, navigator, route and page. The inner widgets are made without a parent and get one
    // when they are put into place.
    navigator = new OrvoNavigator;
    if (options.branded) {
      auto* presentation = new OrvoTamberloPresentation({});
      presentation->setChild(navigator);
      soundScope->setChild(presentation);
    } else {
      soundScope->setChild(navigator);
    }
    // The scope is added only for a changed text size; at 1.0 the page runs without one.
    if (options.textScale != 1.0) {
      auto* media = new OrvoMediaScope;
      media->setTextScale(options.textScale);
      media->setChild(soundScope);
      layout->addWidget(media);
    } else {
      layout->addWidget(soundScope);
    }
    // The page gets a clock of its own, apart from the one the controller and client use, so a
    // test can move a scroll along without making the session older.
    page = new OrvoDarirarOdadPage(std::move(inputs), &pageClock);
    navigator->push(new OrvoRoute(page, QStringLiteral("darirar-odad")));
    window->resize(options.width, options.height);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The route arrives with a transition. Input sent before it has settled could miss its target.
    ASSERT_TRUE(waitUntilSettled([&] { return orvo::test::routesSettled(window.get()) && page->isVisible(); }));
  }

  QWindow* handle() { return window->windowHandle(); }
  template <typename T = QWidget>
  T* named(const QString& name) {
    // Waits for the widget to be within reach of the mouse. That does not mean it is enabled: a
    // disabled Save button is found this way too, so tests check isEnabled() on their own.
    return waitClickableNamed<T>(window.get(), name);
  }
  // The shown widget of that name, scrolled into the body's view when it is in the body.
  QWidget* reveal(const QString& name) {
    QWidget* found = nullptr;
    waitUntilSettled([&] {
      for (QWidget* widget : window->findChildren<QWidget*>(name)) {
        // If several widgets carry the name, the last visible one is taken.
        if (widget->isVisible()) found = widget;
      }
      return found != nullptr;
    });
    QWidget* viewport = page ? page->body()->viewport() : nullptr;
    // Scrolling can make the list drop the row that holds the widget. The guarded pointer then
    // turns null, the loop ends and the caller gets null.
    const QPointer<QWidget> guarded(found);
    // The way there is measured as it goes: a few steps may be needed.
    for (int i = 0; i < 50 && guarded && viewport && viewport->isAncestorOf(guarded); ++i) {
      const int top = guarded->mapTo(viewport, QPoint(0, 0)).y();
      if (top >= 0 && top + guarded->height() <= viewport->height()) break;
      QScrollBar* bar = page->body()->verticalScrollBar();
      // Aims for a place 40 below the viewport's top. From bar value 300 with the widget at 900 it
      // goes to 1160, which leaves the widget at 40; a negative top scrolls back up the same way.
      bar->setValue(bar->value() + top - 40);
      QCoreApplication::processEvents();
    }
    return guarded;
  }
  // Scrolls to the real end: rows not made yet have estimated heights, so the end moves as they
  // are measured on the way.
  void toEnd() {
    QScrollBar* bar = page->body()->verticalScrollBar();
    int last = -1;
    // Ends in the first round whose maximum equals the one just scrolled to, which means nothing
    // measured on the way has moved the end.
    for (int i = 0; i < 200 && bar->maximum() != last; ++i) {
      last = bar->maximum();
      bar->setValue(last);
      QCoreApplication::processEvents();
    }
  }
  // The widget of that name that is shown, clickable or not.
  template <typename T = QWidget>
  T* shown(const QString& name) {
    // Looks once without waiting and takes the first visible one, so it suits widgets that are
    // already known to be there.
    for (T* widget : window->findChildren<T*>(name)) {
      if (widget->isVisible()) return widget;
    }
    return nullptr;
  }
  void click(const QString& name) {
    // Also used for buttons outside the body, such as those of the dialog; for them it waits until
    // they are visible and scrolls nothing.
    reveal(name);
    QWidget* target = named(name);
    // With TUBE_SHOT set in the environment, a picture of the window is saved when the target is
    // not found.
    if (!target && qEnvironmentVariableIsSet("TUBE_SHOT")) window->grab().save(QStringLiteral("/tmp/tube-") + name + QStringLiteral(".png"));
    ASSERT_TRUE(target) << "nothing clickable named " << name.toStdString();
    QTest::mouseClick(handle(), Qt::LeftButton, {}, target->mapTo(window.get(), target->rect().center()));
  }
  // Sets the search field only. An empty text leaves it cleared, which is how the search without a
  // topic is made.
  void type(const QString& text) {
    auto* field = named<OrvoTextField>(QStringLiteral("darirar-odad-search-field"));
    ASSERT_TRUE(field);
    field->lineEdit()->clear();
    QTest::keyClicks(field->lineEdit(), text);
  }
  // Idle means that no work is running and the reading choice is closed, so it cannot be reached
  // while that dialog waits for an answer.
  bool idle() { return waitUntil([&] { return !page->busy() && !page->choosing(); }); }
  // Waits for the search to end and therefore must not be used while a gate holds the replies.
  void searchFor(const QString& topic) {
    type(topic);
    click(QStringLiteral("darirar-odad-search"));
    ASSERT_TRUE(idle());
  }
  // Every call made so far has its outcome and the page has taken it.
  void settle() {
    // Works because calls made through inputsFor() are both recorded by the host and counted when
    // they end. A test that clears the recorded calls breaks this balance and cannot use settle()
    // afterwards.
    ASSERT_TRUE(waitUntil([&] { return *settled == calls.size(); }));
    drain();
  }
  // Two presses: the result card opens the reading choice, and the version button answers it. The
  // defaults take the short reading of the first video.
  void choose(const char* version = "short", int index = 0) {
    click(QStringLiteral("darirar-odad-video-") + QString::fromStdString(idOf(index)));
    click(QStringLiteral("darirar-odad-") + QLatin1String(version) + QStringLiteral("-version"));
  }
  void openReading() {
    searchFor(QStringLiteral("ocean"));
    choose();
    // The lesson alone is not enough, since the page may still be busy when it has arrived.
    ASSERT_TRUE(waitUntil([&] { return page->lesson().has_value() && !page->busy(); }));
  }
  void askQuestion(const QString& question) {
    reveal(QStringLiteral("darirar-odad-question-field"));
    auto* field = named<OrvoTextArea>(QStringLiteral("darirar-odad-question-field"));
    ASSERT_TRUE(field);
    field->textEdit()->setFocus();
    // A failed question stays in the field, so its text is selected first and the new one is typed
    // over it.
    field->textEdit()->selectAll();
    QTest::keyClicks(field->textEdit(), question);
    click(QStringLiteral("darirar-odad-ask"));
  }
  QStringList played() const {
    QStringList events;
    for (const QString& path : sounds.playback.paths()) {
      const QString file = path.section('/', -1);
      // Cuts the variant and the file ending off: "primary_press_2.wav" becomes "primary_press".
      // The tests then do not depend on which variant was played.
      events << file.left(file.lastIndexOf('_'));
    }
    return events;
  }
  // Every text of the body's rows, in order (each made on the way).
  QStringList bodyTexts() {
    OrvoKeyedLazyList* list = page->body();
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) {
      // The list makes its rows as they come near the view, so each has to be scrolled to before
      // it can be read. The list is left at its last row afterwards.
      list->scrollToIndex(i);
      texts << textsOf(list->rowWidget(i));
    }
    return texts;
  }
  // Gives copies in the order in which the calls arrived.
  QList<Json> callsOf(const std::string& action) const {
    QList<Json> found;
    for (const Json& call : calls) {
      if (call.value("action", std::string()) == action) found << call;
    }
    return found;
  }
  void writeNotes(int count) {
    // Needs an open page with a store, because the store decides where the file lies.
    const QString file = page->inputs().noteStore->notesFile();
    // The folder may not exist yet when nothing has been saved.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    Json notes = Json::array();
    for (int i = 0; i < count; ++i) {
      // Each note is one second younger than the one before, so a higher number means newer. This
      // holds for up to sixty notes; after that the seconds start again at 00.
      notes.push_back({{"id", noteId(i).toStdString()},
                       {"toolId", "darirar-odad"},
                       {"title", "Reading " + std::to_string(i)},
                       {"text", "Reading " + std::to_string(i) + "\n\nBody " + std::to_string(i)},
                       {"createdAt", "2026-01-01T00:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i % 60) + ".000Z"}});
    }
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The file names alice as its owner, the account that open() signs in.
    out.write(orvoJsonEncodeBytes(Json{{"schemaVersion", 1}, {"ownerUid", alice.toStdString()}, {"notes", notes}}));
  }

  // Declared first and so destroyed last: the temporary data home is there for as long as anything
  // in the fixture could write to it.
  TempHome home;
  OrvoFakeClock clock;
  OrvoFakeClock pageClock;  // the page's own: its scrolls
  std::shared_ptr<int> settled = std::make_shared<int>(0);
  // Takes the clock in its constructor, so the clock has to be declared above it.
  FakeFirebaseBackend backend{clock};
  TestServer server;
  EngineRig sounds;
  std::unique_ptr<OrvoAuthController> auth;
  QString alice, bob;
  // The standing replies. The host reads them when a call arrives, so a test has to change them
  // before the click that makes the call.
  Json searchReply = {{"videos", {video(0), video(1)}}};
  Json lessonReply = lessonJson(Json::array({section("Winds", 2)}));
  Json chatReply = chatJson("The trade winds.");
  QList<FunctionReply> chatReplies;
  // Null lets replies through at once.
  std::shared_ptr<TestGate> gate;
  QList<Json> calls;
  QStringList opened;
  // Opening fails unless a test says otherwise.
  bool openerRefuses = true;
  std::unique_ptr<QWidget> window;
  // The window's tree owns the navigator and the page; both pointers are set anew by each open().
  OrvoNavigator* navigator = nullptr;
  OrvoDarirarOdadPage* page = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Searching and the reading choice.

TEST_F(TubePageTest, ASearchShowsItsResultsAndASearchWithoutTopicShowsTheClientsSentence) {
  open();
  // Without the gate the search could be over before the waiting block is looked at.
  gate = std::make_shared<TestGate>();
  type(QStringLiteral("  ocean currents "));
  click(QStringLiteral("darirar-odad-search"));
  // Only the waiting block while it runs.
  EXPECT_EQ(page->busy().value_or(QString()), QStringLiteral("Finding videos with ready transcripts…"));
  EXPECT_TRUE(named(QStringLiteral("darirar-odad-loading")));
  EXPECT_FALSE(window->findChild<QWidget*>(QStringLiteral("darirar-odad-search-panel"))->isVisible());
  gate->release();
  ASSERT_TRUE(idle());
  ASSERT_TRUE(page->videos());
  EXPECT_EQ(page->videos()->size(), 2);
  // The blanks around the typed topic are gone, both in the page and in the request.
  EXPECT_EQ(page->topic(), QStringLiteral("ocean currents"));
  EXPECT_EQ(callsOf("search").value(0)["query"], "ocean currents");
  EXPECT_TRUE(named(QStringLiteral("darirar-odad-video-") + QString::fromStdString(idOf(1))));
  ASSERT_TRUE(waitUntil([&] { return !played().isEmpty(); }));
  EXPECT_EQ(played(), QStringList{"primary_press"});  // the Search button, once its search ended

  // An empty field: the sentence and no results (the old ones are gone).
  gate.reset();
  type(QString());
  click(QStringLiteral("darirar-odad-search"));
  ASSERT_TRUE(idle());
  EXPECT_EQ(page->error().value_or(QString()), QStringLiteral("Enter a topic from 1 to 100 characters."));
  EXPECT_FALSE(page->videos());
  auto* box = named<QWidget>(QStringLiteral("darirar-odad-error"));
  ASSERT_TRUE(box);
  EXPECT_TRUE(textsOf(box).contains(QStringLiteral("Enter a topic from 1 to 100 characters.")));
  // Still the one search from before: the empty topic was turned down without asking the host.
  EXPECT_EQ(callsOf("search").size(), 1);

  searchReply = {{"videos", Json::array()}};
  searchFor(QStringLiteral("nothing"));
  EXPECT_TRUE(bodyTexts().contains(QStringLiteral("No videos with ready transcripts were found. Try another topic.")));
}

// A video's title or channel of one long word or a link stays inside a phone-wide window, in the
// results, the reading choice and under the reading: the text breaks where the line ends.
TEST_F(TubePageTest, ALongTitleOrChannelStaysInsideAPhoneWideWindow) {
  enum Where { results, choice, reading };
  struct Case {
    const char* name;
    const char* key;
    QString value;
    Where where;
  };
  const Case cases[] = {
      {"a title in the results", "title", orvo::test::longWord(), results},
      {"a title in the reading choice", "title", orvo::test::longLink(), choice},
      {"a title under the reading", "title", orvo::test::longWord(), reading},
      {"a channel under the reading", "channel", orvo::test::longLink(), reading},
  };
  constexpr int kWidth = 420;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json shown = video(0);
    // The same long value goes into the search result and into the reading, because each carries
    // its own copy of the video's details.
    shown[c.key] = c.value.toStdString();
    searchReply = {{"videos", {shown}}};
    lessonReply["video"] = shown;
    Options options;
    options.width = kWidth;
    open(options);
    searchFor(QStringLiteral("ocean"));
    // The choice is opened and left unanswered, so its text is measured while the dialog is up.
    if (c.where == choice) click(QStringLiteral("darirar-odad-video-") + QString::fromStdString(idOf(0)));
    if (c.where == reading) {
      choose();
      ASSERT_TRUE(waitUntil([&] { return page->lesson().has_value() && !page->busy(); }));
      // The video's title and channel stand below the reading, so that part has to be scrolled in
      // before it is measured.
      reveal(QStringLiteral("darirar-odad-coverage"));
    }
    EXPECT_EQ(orvo::test::textsOutside(window.get(), c.value.right(30), kWidth), QStringList());
  }
}

// At the largest text size on a phone the saved tubes go under the search instead of being cut.
TEST_F(TubePageTest, TheSearchButtonsShowWholeOnAPhoneAtTheLargestTextSize) {
  Options options;
  options.width = 420;
  options.textScale = 1.5;
  open(options);
  for (const char* key : {"darirar-odad-search", "darirar-odad-saved-tubes"}) {
    SCOPED_TRACE(key);
    auto* button = named<OrvoButton>(QString::fromLatin1(key));
    ASSERT_TRUE(button);
    // A button at least as wide as its size hint shows its label uncut. The edge is checked
    // separately below, because a whole button could still reach out of the window.
    EXPECT_TRUE(waitUntil([&] { return button->width() >= button->sizeHint().width(); }))
        << button->width() << " of " << button->sizeHint().width();
    EXPECT_LE(button->mapTo(window.get(), QPoint(button->width(), 0)).x(), options.width);
  }
}

TEST_F(TubePageTest, TheTopicItWasOpenedWithIsSearchedAfterTheFirstFrameWhenItFits) {
  struct Case {
    QString initial;
    QString field;  // what the field holds at opening
  };
  // The first topic fits once its blanks are removed. The second is one character over the limit
  // of 100 and the third is blank; both leave the field empty.
  const Case cases[] = {{QStringLiteral(" word "), QStringLiteral("word")},
                        {QString(101, u'a'), QString()},
                        {QStringLiteral("   "), QString()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.initial.size());
    // All the cases share one host, so searches of the case before must not be counted.
    calls.clear();
    Options options;
    options.initialQuery = c.initial;
    open(options);
    EXPECT_EQ(window->findChild<OrvoTextField*>(QStringLiteral("darirar-odad-search-field"))->text(), c.field);
    if (!c.field.isEmpty()) {
      ASSERT_TRUE(waitUntil([&] { return page->videos().has_value(); }));
      EXPECT_EQ(page->topic(), c.field);
    } else {
      // Nothing ran on its own: the first search is the one asked for now.
      searchFor(QStringLiteral("manual"));
    }
    // This is also the proof for the topics that do not fit: had one been searched on opening,
    // there would be two calls here.
    ASSERT_EQ(callsOf("search").size(), 1);
    EXPECT_EQ(callsOf("search")[0]["query"], c.field.isEmpty() ? "manual" : c.field.toStdString());
  }
}

TEST_F(TubePageTest, CancelInTheReadingChoiceChangesNothingAndAnAnswerLoadsThatReading) {
  open();
  searchFor(QStringLiteral("ocean"));
  // Remembered to show that cancelling starts nothing: the number must be the same afterwards.
  const quint64 before = page->generation();
  ASSERT_TRUE(waitUntil([&] { return !played().isEmpty(); }));
  sounds.clock.advanceSeconds(5);  // past every cooldown: a press now would be heard
  const int pressesBefore = int(played().size());
  click(QStringLiteral("darirar-odad-video-") + QString::fromStdString(idOf(0)));
  ASSERT_TRUE(waitUntil([&] { return page->choosing(); }));
  EXPECT_FALSE(page->ready());
  // While the choice is open the page takes no new topic.
  EXPECT_FALSE(window->findChild<OrvoTextField*>(QStringLiteral("darirar-odad-search-field"))->isEnabled());
  // The dialog's one action.
  QWidget* cancel = nullptr;
  ASSERT_TRUE(waitUntilSettled([&] {
    for (OrvoButton* b : window->findChildren<OrvoButton*>()) {
      // The button is recognised by its label, and only where a click would reach it.
      if (b->text() == QStringLiteral("Cancel") && orvo::test::clickable(b)) cancel = b;
    }
    return cancel != nullptr;
  }));
  QTest::mouseClick(handle(), Qt::LeftButton, {}, cancel->mapTo(window.get(), cancel->rect().center()));
  ASSERT_TRUE(waitUntil([&] { return !page->choosing(); }));
  EXPECT_EQ(page->generation(), before);
  EXPECT_FALSE(page->busy());
  EXPECT_TRUE(page->ready());
  // The lesson is requested by the answer, not by the press on the card.
  EXPECT_TRUE(callsOf("lesson").isEmpty());

  choose("long");
  ASSERT_TRUE(waitUntil([&] { return page->lesson().has_value(); }));
  ASSERT_TRUE(idle());
  const Json lesson = callsOf("lesson").value(0);
  EXPECT_EQ(lesson["version"], "long");
  EXPECT_EQ(lesson["topic"], "ocean");
  EXPECT_EQ(page->version(), QStringLiteral("long"));
  // The id exists before anything is saved, so a save that has to be repeated can use the same
  // one.
  EXPECT_TRUE(page->noteId().has_value());
  ASSERT_TRUE(page->continuity());
  // The text handed on to the conversation starts with the reading's title, followed by its
  // introduction.
  EXPECT_TRUE(page->continuity()->content.startsWith(QStringLiteral("How the sea moves\nCurrents carry heat")));
  // Result cards and the dialog's buttons give no press sound.
  EXPECT_EQ(int(played().size()), pressesBefore);
}

// ---------------------------------------------------------------------------------------------
// Late results and the end of the session.

TEST_F(TubePageTest, AnAccountChangeWhileAReadingIsPreparedEndsThePageWithOnlyAboutLeft) {
  open();
  searchFor(QStringLiteral("ocean"));
  // Set after the search, so that only the lesson is held back.
  gate = std::make_shared<TestGate>();
  choose();
  ASSERT_TRUE(waitUntil([&] { return !callsOf("lesson").isEmpty(); }));
  EXPECT_EQ(page->busy().value_or(QString()), QStringLiteral("Preparing your short reading…"));
  // The other account signs in while the reading is still on its way. The page must have ended by
  // the time the sign-in has finished; no further wait follows.
  signIn("bob");
  EXPECT_TRUE(page->ended());
  EXPECT_EQ(page->error().value_or(QString()), kEnded);
  EXPECT_FALSE(page->busy());
  EXPECT_FALSE(page->inputs().client.isCurrent());
  gate->release();
  // Gives the late reading its chance to arrive. Without this the check below would pass simply
  // because nothing had come in yet.
  settle();
  // The late reading never shows.
  EXPECT_FALSE(page->lesson());
  EXPECT_EQ(page->error().value_or(QString()), kEnded);
  EXPECT_FALSE(page->videos());
  for (const char* name : {"darirar-odad-search-field", "darirar-odad-search", "darirar-odad-saved-tubes", "darirar-odad-saved"}) {
    QWidget* control = window->findChild<QWidget*>(QString::fromLatin1(name));
    ASSERT_TRUE(control) << name;
    EXPECT_FALSE(control->isEnabled()) << name;
  }
  // The one control checked here that must stay usable after the session has ended.
  EXPECT_TRUE(window->findChild<QWidget*>(QStringLiteral("darirar-odad-about-button"))->isEnabled());
  EXPECT_TRUE(textsOf(named(QStringLiteral("darirar-odad-error"))).contains(kEnded));
}

TEST_F(TubePageTest, ResultsOfAnEarlierClientOrStoreAreDroppedWhenNewInputsArrive) {
  open();
  gate = std::make_shared<TestGate>();
  type(QStringLiteral("ocean"));
  click(QStringLiteral("darirar-odad-search"));
  ASSERT_TRUE(waitUntil([&] { return callsOf("search").size() == 1; }));
  // A copy, taken so that it can still be asked after the page has moved on. Closing the page's
  // client shows in the copy too.
  const OrvoDarirarOdadClient first = page->inputs().client;
  page->setInputs(inputsFor(alice, true));
  EXPECT_FALSE(first.isCurrent());  // the old client is closed
  EXPECT_FALSE(page->busy());
  EXPECT_TRUE(page->ready());
  // New inputs start with an empty field, so the topic of the earlier client is not left standing.
  EXPECT_TRUE(shown<OrvoTextField>(QStringLiteral("darirar-odad-search-field"))->text().isEmpty());
  gate->release();
  settle();
  EXPECT_FALSE(page->videos());  // the old client's answer never landed
  gate.reset();
  searchFor(QStringLiteral("rivers"));
  EXPECT_EQ(page->topic(), QStringLiteral("rivers"));

  // A new store alone: the client stays and a search it was running is dropped by the page itself.
  gate = std::make_shared<TestGate>();
  // A different video, so a result that slipped through would not look like the earlier one.
  searchReply = {{"videos", {video(5)}}};
  type(QStringLiteral("lakes"));
  click(QStringLiteral("darirar-odad-search"));
  ASSERT_TRUE(waitUntil([&] { return callsOf("search").size() == 3; }));
  OrvoDarirarOdadPage::Inputs sameClient = inputsFor(alice, true);
  // With the same client in both inputs, the client has no reason to reject the answer; the page
  // has to recognise it as belonging to the earlier inputs.
  sameClient.client = page->inputs().client;
  page->setInputs(std::move(sameClient));
  EXPECT_FALSE(page->busy());
  gate->release();
  settle();
  EXPECT_FALSE(page->videos());
  // A topic is taken over with its result. The dropped search for lakes therefore leaves the last
  // finished one.
  EXPECT_EQ(page->topic(), QStringLiteral("rivers"));
  gate.reset();

  // A saved-tubes load of an earlier store changes nothing either.
  writeNotes(3);
  reveal(QStringLiteral("darirar-odad-saved-tubes"));
  auto* savedTubes = named<QAbstractButton>(QStringLiteral("darirar-odad-saved-tubes"));
  ASSERT_TRUE(savedTubes);
  // Three notes are read so quickly that the load could end inside the press: the read waits
  // behind a held pool until the inputs have changed. Pressed without a turn of the event loop.
  auto hold = std::make_unique<PoolHold>();
  savedTubes->click();
  // Checked before the event loop turns, so the press itself must have switched to the saved list
  // and marked the page busy.
  ASSERT_TRUE(page->showingSaved() && page->busy());
  OrvoDarirarOdadPage::Inputs next = inputsFor(alice, true);
  next.client = page->inputs().client;
  page->setInputs(std::move(next));
  EXPECT_FALSE(page->showingSaved());
  EXPECT_FALSE(page->busy());
  // Lets the old store's read run now that the page already has other inputs.
  hold.reset();
  // Work on one notes file runs in call order: this read ends after the old store's.
  EXPECT_EQ(orvo::test::waitFor(page->inputs().noteStore->loadAll()).size(), 3);
  drain();
  EXPECT_TRUE(page->savedNotes().isEmpty());
  EXPECT_FALSE(page->showingSaved());
}

TEST_F(TubePageTest, APageOpenedSignedOutEndsAtTheNextChangeOfTheAccount) {
  Options options;
  options.signedIn = false;
  open(options);
  EXPECT_FALSE(page->ready());
  EXPECT_EQ(shown<OrvoText>(QStringLiteral("darirar-odad-account-line"))->text(),
            QStringLiteral("Sign in to use DarirarOdad and view your local tube notes."));
  EXPECT_FALSE(window->findChild<QWidget*>(QStringLiteral("darirar-odad-search"))->isEnabled());
  // The page was made for no account, so a sign-in does not bring it to life. It ends like any
  // other page whose account has changed.
  signIn("alice");
  EXPECT_TRUE(page->ended());
  EXPECT_EQ(page->error().value_or(QString()), kEnded);
}

// ---------------------------------------------------------------------------------------------
// Layout.

TEST_F(TubePageTest, TheLayoutFollowsTheWidthAndThePresentation) {
  struct Case {
    int width;
    bool branded;
    bool tablet;
    int inset;      // each side of the content
    bool iconsBelow;  // the app bar's two actions on a row under the title
  };
  // Widths stand in pairs around their limits: 759 and 760 for the tablet layout, 351 and 352 for
  // the app bar. At 1000 without the presentation the content stops at 720, which leaves (1000 -
  // 720) / 2 = 140 on each side.
  const Case cases[] = {{759, true, false, 20, false}, {760, true, true, 20, false},  {1000, false, false, 140, false},
                        {351, true, false, 20, true},  {352, true, false, 20, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    Options options;
    options.width = c.width;
    options.branded = c.branded;
    open(options);
    ASSERT_TRUE(waitUntil([&] { return page->body()->viewport()->width() > 0 && page->contentInset() == c.inset; }));
    EXPECT_EQ(page->tabletLayout(), c.tablet);
    auto* bar = window->findChild<OrvoAppBar*>(QStringLiteral("darirar-odad-app-bar"));
    ASSERT_TRUE(bar);
    ASSERT_TRUE(waitUntil([&] { return bar->iconsAreBelow() == c.iconsBelow; }));
    QWidget* panel = window->findChild<QWidget*>(QStringLiteral("darirar-odad-search-panel"));
    ASSERT_TRUE(panel);
    // Measured from the viewport's corner, so x can be compared with the inset directly.
    const QRect inList(panel->mapTo(page->body()->viewport(), QPoint(0, 0)), panel->size());
    if (c.tablet) {
      // On a major surface with 26 of inner space, the body on the branded backdrop.
      EXPECT_EQ(inList.x(), c.inset + 26);
    } else {
      // Without the surface the panel starts right at the inset and fills the width between both.
      EXPECT_EQ(inList.x(), c.inset);
      EXPECT_EQ(inList.width(), page->body()->viewport()->width() - 2 * c.inset);
    }
    if (c.width == 1000) {
      EXPECT_EQ(inList.width(), 720);
    }
    // The backdrop belongs to the tablet layout alone.
    EXPECT_EQ(page->findChild<OrvoTamberloBackdrop*>() != nullptr, c.tablet);
  }
}

// ---------------------------------------------------------------------------------------------
// The reading card.

TEST_F(TubePageTest, TheCardPutsQuoteSectionsAfterTheTakeawaysAndRecallAndNamesItsCoverage) {
  // Two headings differ only in their capital letter. Just the exact "Greatest quotes" is moved to
  // the end; the other keeps its place between its neighbours.
  lessonReply = lessonJson({section("Faith", 1), section("Greatest quotes", 1), section("greatest quotes", 1), section("Hope", 1)});
  Options options;
  options.height = 2400;
  open(options);
  openReading();
  const QStringList texts = bodyTexts();
  const auto at = [&](const QString& text) { return texts.indexOf(text); };
  // A missing text gives -1, which would count as "before". Once the first is known to be there,
  // each comparison below forces the next one to be there as well.
  ASSERT_GE(at(QStringLiteral("Faith")), 0);
  EXPECT_LT(at(QStringLiteral("Faith")), at(QStringLiteral("greatest quotes")));
  EXPECT_LT(at(QStringLiteral("greatest quotes")), at(QStringLiteral("Hope")));
  EXPECT_LT(at(QStringLiteral("Hope")), at(QStringLiteral("Carry these ideas with you")));
  EXPECT_LT(at(QStringLiteral("Carry these ideas with you")), at(QStringLiteral("Recall and reflect")));
  EXPECT_LT(at(QStringLiteral("Recall and reflect")), at(QStringLiteral("Greatest quotes")));
  EXPECT_LT(at(QStringLiteral("Greatest quotes")), at(QStringLiteral("Inspired by Video 0")));
  EXPECT_EQ(texts.count(QStringLiteral("Greatest quotes")), 1);
  // 65 seconds read as 1:05, 3600 as 1:00:00, and 3725.4 lose their fraction and read as 1:02:05.
  // Hours appear only where they are needed.
  EXPECT_TRUE(texts.contains(QStringLiteral("Sampled transcript · 0:00–1:05, 1:00:00–1:02:05")));
  EXPECT_EQ(texts.first(), QStringLiteral("A READING WITH TRINITY"));
}

TEST_F(TubePageTest, ASelectionSurvivesScrollingAwayUntilAnotherBlockTakesIt) {
  Json sections = Json::array();
  // Together with eight sections of eight bullets this makes the reading far longer than the
  // window, so the introduction really goes out of reach of the list.
  const std::string longBullet = std::string(160, 'w').append(" point");
  for (int i = 0; i < 8; ++i) sections.push_back(section("Part " + std::to_string(i), 8, longBullet));
  lessonReply = lessonJson(sections);
  Options options;
  options.height = 600;
  open(options);
  openReading();
  OrvoKeyedLazyList* list = page->body();
  const QString intro = QStringLiteral("Currents carry heat around the world and shape the weather of every coast.");
  // Turns null when the list deletes the row, which is how the test tells a kept block from one
  // that was let go.
  QPointer<tube::SelectableBlock> introduction;
  QString introKey;
  for (int i = 0; i < list->count() && !introduction; ++i) {
    for (auto* block : list->rowWidget(i) ? list->rowWidget(i)->findChildren<tube::SelectableBlock*>()
                                           : QList<tube::SelectableBlock*>()) {
      if (block->text() == intro) {
        introduction = block;
        // The key is kept because the list is asked about rows by key, also when they are out of
        // view.
        introKey = list->keys()[i];
      }
    }
  }
  ASSERT_TRUE(introduction);
  const auto drag = [&](QWidget* target) {
    ASSERT_TRUE(orvo::test::waitClickable(target));
    const QPoint from = target->mapTo(window.get(), QPoint(2, 8));
    // Same height as the start, so the drag stays within the first line and selects part of it.
    const QPoint to = target->mapTo(window.get(), QPoint(90, 8));
    QTest::mousePress(handle(), Qt::LeftButton, {}, from);
    QTest::mouseMove(handle(), to);
    QTest::mouseRelease(handle(), Qt::LeftButton, {}, to);
  };
  drag(introduction);
  ASSERT_TRUE(introduction->hasSelection());
  EXPECT_TRUE(introduction->isOwner());
  const QString selected = introduction->selectedText();

  QScrollBar* bar = list->verticalScrollBar();
  toEnd();
  EXPECT_TRUE(named(QStringLiteral("darirar-odad-ask")));
  ASSERT_TRUE(introduction);  // kept while scrolled far away
  // The selection is what holds the row; the list would otherwise be free to drop it at this
  // distance.
  EXPECT_TRUE(list->isKeptAlive(introKey));
  bar->setValue(0);
  ASSERT_TRUE(introduction);
  EXPECT_EQ(introduction->selectedText(), selected);

  // A bullet takes the selection: the introduction is no longer held and goes when far away.
  tube::SelectableBlock* bullet = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (auto* block : window->findChildren<tube::SelectableBlock*>()) {
      if (block->text().startsWith(QStringLiteral("www")) && orvo::test::clickable(block)) bullet = block;
    }
    return bullet != nullptr;
  }));
  drag(bullet);
  EXPECT_TRUE(bullet->isOwner());
  // One block owns the selection at a time, so the new owner ends the hold on the old one's row.
  EXPECT_FALSE(introduction->isOwner());
  EXPECT_FALSE(list->isKeptAlive(introKey));
  toEnd();
  // Deletion may come a turn of the event loop later, so it is waited for.
  EXPECT_TRUE(waitUntil([&] { return !introduction; }));
}

TEST_F(TubePageTest, TheOriginalVideoThatDoesNotOpenLeavesTheReadingAndSaysSo) {
  open();
  openReading();
  click(QStringLiteral("darirar-odad-open-source"));
  ASSERT_TRUE(waitUntil([&] { return page->error().has_value(); }));
  EXPECT_EQ(*page->error(), kSource);
  // The address is built from the id of the reading's video, and the opener recorded it before it
  // refused.
  EXPECT_EQ(opened, QStringList{QStringLiteral("https://www.youtube.com/watch?v=") + QString::fromStdString(idOf(0))});
  EXPECT_TRUE(page->lesson());
  // With a reading open the error appears at the question, and the box at the top stays hidden.
  auto* line = qobject_cast<OrvoText*>(reveal(QStringLiteral("darirar-odad-ask-error")));
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text(), kSource);
  EXPECT_FALSE(window->findChild<QWidget*>(QStringLiteral("darirar-odad-error"))->isVisible());
}

// ---------------------------------------------------------------------------------------------
// Saved tubes.

TEST_F(TubePageTest, SixtySavedTubesShowTwentyFiveAtATimeAndOneOpensAsText) {
  open();
  // Written after opening, since the path comes from the page's store. The page reads the file
  // when the saved list is asked for.
  writeNotes(60);
  click(QStringLiteral("darirar-odad-saved-tubes"));
  ASSERT_TRUE(waitUntil([&] { return page->savedNotes().size() == 60 && !page->busy(); }));
  const auto cards = [&] {
    int count = 0;
    // Counts the list's keys instead of widgets, because rows out of view may not have been made.
    for (const QString& key : page->body()->keys()) count += key.contains(QStringLiteral("|note:"));
    return count;
  };
  EXPECT_EQ(cards(), 25);
  // 25 + 25 makes 50, and the last press adds the ten that are left.
  for (int shown : {50, 60}) {
    // The button stands in the last row, which has to be made before it can be clicked.
    page->body()->scrollToIndex(page->body()->count() - 1);
    click(QStringLiteral("darirar-odad-notes-more"));
    ASSERT_TRUE(waitUntil([&] { return cards() == shown; }));
  }
  EXPECT_FALSE(page->body()->keys().last().endsWith(QStringLiteral("|more")));
  // Newest first; a card opens its note, split at its first blank line.
  page->body()->scrollToIndex(0);
  // Note 59 has the latest time of the sixty, so it must be at the top.
  click(QStringLiteral("darirar-odad-note-") + noteId(59));
  ASSERT_TRUE(waitUntil([&] { return page->openNote().has_value() && !page->busy(); }));
  EXPECT_EQ(shown<OrvoSelectableText>(QStringLiteral("darirar-odad-saved-heading"))->text(), QStringLiteral("Reading 59"));
  EXPECT_EQ(shown<OrvoSelectableText>(QStringLiteral("darirar-odad-saved-body"))->text(), QStringLiteral("Body 59"));
  click(QStringLiteral("darirar-odad-saved-back"));
  ASSERT_TRUE(waitUntil([&] { return !page->openNote() && page->showingSaved(); }));
}

TEST_F(TubePageTest, AFailedSaveIsRetriedUnderTheSameIdAndAnUnreadableListOffersARetry) {
  open();
  openReading();
  const QString id = page->noteId().value_or(QString());
  const QString file = page->inputs().noteStore->notesFile();
  ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
  // Replaces the whole file with the given bytes. It is used below both to damage the file and to
  // put the good content back.
  const auto spoil = [&](const QByteArray& bytes) {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(bytes);
  };
  // An unreadable notes file: the save fails, the file is kept, the reading and its id stay.
  spoil("not json");
  click(QStringLiteral("darirar-odad-save"));
  ASSERT_TRUE(waitUntil([&] { return page->error().has_value() && !page->busy(); }));
  EXPECT_EQ(*page->error(), QStringLiteral("This tube could not be saved. Your existing notes were kept. Try again."));
  EXPECT_FALSE(page->saved());
  EXPECT_TRUE(page->lesson());
  EXPECT_EQ(page->noteId().value_or(QString()), id);

  // Takes the unreadable file away, so that the second save can start a new one.
  ASSERT_TRUE(QFile::remove(file));
  click(QStringLiteral("darirar-odad-save"));
  ASSERT_TRUE(waitUntil([&] { return page->saved() && !page->busy(); }));
  auto* save = named<OrvoButton>(QStringLiteral("darirar-odad-save"));
  ASSERT_TRUE(save);
  EXPECT_EQ(save->text(), QStringLiteral("Saved on this device"));
  EXPECT_FALSE(save->isEnabled());
  const QList<OrvoProductivityNote> notes = orvo::test::waitFor(page->inputs().noteStore->loadAll());
  ASSERT_EQ(notes.size(), 1);
  // The id from before the first attempt: trying again did not make a second note.
  EXPECT_EQ(notes[0].id, id);
  EXPECT_EQ(notes[0].title, QStringLiteral("How the sea moves"));
  EXPECT_TRUE(notes[0].text.startsWith(QStringLiteral("How the sea moves\n\nShort tube\nTopic: ocean\n")));

  // A list that cannot be read offers a retry, which shows it once it can.
  QFile kept(file);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  // The good content is kept aside so the retry can find exactly the note that was saved.
  const QByteArray good = kept.readAll();
  kept.close();
  spoil("not json");
  click(QStringLiteral("darirar-odad-saved"));
  ASSERT_TRUE(waitUntil([&] { return page->showingSaved() && !page->busy(); }));
  EXPECT_EQ(page->error().value_or(QString()),
            QStringLiteral("Your saved tubes could not be read. They were kept unchanged. Try again."));
  // The saved list takes the place of the reading, also when the list could not be read.
  EXPECT_FALSE(page->lesson());
  spoil(good);
  click(QStringLiteral("darirar-odad-notes-retry"));
  ASSERT_TRUE(waitUntil([&] { return !page->busy() && !page->error() && page->savedNotes().size() == 1; }));
  EXPECT_TRUE(named(QStringLiteral("darirar-odad-note-") + id));
}

TEST_F(TubePageTest, WithoutAStoreTheSavedTubesSayTheyAreUnavailable) {
  Options options;
  options.store = false;
  open(options);
  click(QStringLiteral("darirar-odad-saved-tubes"));
  ASSERT_TRUE(waitUntil([&] { return page->error().has_value(); }));
  EXPECT_EQ(*page->error(), QStringLiteral("Local tube notes are unavailable in this session."));
  // The page stays on its search instead of opening an empty list, which would look as if nothing
  // had been saved.
  EXPECT_FALSE(page->showingSaved());
  EXPECT_TRUE(named(QStringLiteral("darirar-odad-search-panel")));
}

// ---------------------------------------------------------------------------------------------
// The conversation.

TEST_F(TubePageTest, TheConversationKeepsTwentyEntriesAndClearsTheFieldOnlyOnSuccess) {
  open();
  openReading();
  // A failed question stays in the field, its sentence above it.
  chatReplies << FunctionReply::error(QStringLiteral("RESOURCE_EXHAUSTED"), QStringLiteral("limit"));
  askQuestion(QStringLiteral("Why west?"));
  ASSERT_TRUE(waitUntil([&] { return page->error().has_value() && !page->busy(); }));
  EXPECT_EQ(*page->error(), QStringLiteral("DarirarOdad is temporarily at its limit. Please try again later."));
  EXPECT_EQ(shown<OrvoTextArea>(QStringLiteral("darirar-odad-question-field"))->text(), QStringLiteral("Why west?"));
  EXPECT_TRUE(page->entries().isEmpty());

  for (int i = 1; i <= 11; ++i) {
    chatReplies << FunctionReply::result(chatJson("Answer " + std::to_string(i), i == 11));
    askQuestion(QStringLiteral("Question ") + QString::number(i));
    // Each answered question adds two entries up to the limit of twenty. At question 11 the count
    // is 20 before and after, so there it is the busy check that waits for the answer.
    ASSERT_TRUE(waitUntil([&] { return !page->busy() && page->entries().size() == std::min(2 * i, 20); })) << i;
    EXPECT_TRUE(shown<OrvoTextArea>(QStringLiteral("darirar-odad-question-field"))->text().isEmpty());
  }
  const auto& entries = page->entries();
  ASSERT_EQ(entries.size(), 20);
  // Eleven questions make 22 entries; the first question and its answer were dropped as a pair.
  EXPECT_EQ(entries[0].turn.content, QStringLiteral("Question 2"));
  EXPECT_EQ(entries[18].turn.content, QStringLiteral("Question 11"));
  EXPECT_EQ(entries[19].turn.content, QStringLiteral("Answer 11"));
  EXPECT_TRUE(entries[19].usesOutsideKnowledge);
  // The mark belongs to the answer and not to the question that led to it.
  EXPECT_FALSE(entries[18].usesOutsideKnowledge);
  EXPECT_EQ(window->findChildren<QWidget*>(QStringLiteral("darirar-odad-outside-knowledge")).size(), 1);
  // The continuity turn led the history until the conversation outgrew the last ten turns.
  const QList<Json> asked = callsOf("followup");
  // Index 0 is the question that failed, so index 1 is "Question 1". With no conversation yet, its
  // history opens with the turn made from the reading.
  EXPECT_EQ(asked[1]["history"][0]["role"], "assistant");
  EXPECT_EQ(asked.last()["history"].size(), 10u);
  // Before question 11 the conversation ran from question 1 to answer 10. Its last ten turns are
  // five pairs, which start at question 6.
  EXPECT_EQ(asked.last()["history"][0]["content"], "Question 6");
}

TEST_F(TubePageTest, ANewAnswerScrollsIntoViewOverAQuarterSecondOnThePagesClock) {
  Json sections = Json::array();
  // Four sections of six bullets in a low window, so there is a long way to scroll.
  for (int i = 0; i < 4; ++i) sections.push_back(section("Part " + std::to_string(i), 6));
  lessonReply = lessonJson(sections);
  Options options;
  options.height = 500;
  open(options);
  openReading();
  QScrollBar* bar = page->body()->verticalScrollBar();
  ASSERT_TRUE(waitUntil([&] { return bar->value() == 0 && bar->maximum() > 400; }));
  askQuestion(QStringLiteral("Why?"));
  ASSERT_TRUE(waitUntil([&] { return page->entries().size() == 2 && !page->busy(); }));
  // The scroll starts after the next frame and waits on the page's clock. The answer's rows join
  // the scroll range when the list lays them out, which may come a turn after the scroll started:
  // the page's clock stands still meanwhile, so the way is measured from there.
  ASSERT_TRUE(waitUntil([&] { return pageClock.pendingTimers() > 0 && bar->maximum() > bar->value(); }));
  // Read now and not assumed to be 0, because revealing the question field has already moved the
  // list.
  const int start = bar->value();
  pageClock.advanceMillis(128);
  const int middle = bar->value();
  const int end = bar->maximum();
  // Ease-out: about 70 % of the way at half the time (a steady scroll would be at 51 %), not yet there.
  EXPECT_GT(middle - start, (end - start) * 6 / 10);
  EXPECT_LT(middle, end);
  // 128 + 130 = 258 milliseconds, just past the quarter second, so the scroll has to be finished.
  pageClock.advanceMillis(130);
  EXPECT_EQ(bar->value(), bar->maximum());
}

// ---------------------------------------------------------------------------------------------
// The shell's factory.

TEST_F(TubePageTest, TheRegisteredFactoryMakesTheClientAndStoreOrNoPage) {
  OrvoShellRegistry registry;
  orvoRegisterTrinityPages(registry);
  signIn("alice");
  OrvoAuthController* controller = auth.get();
  OrvoDarirarOdadPageInputs inputs;
  inputs.cloudCall = [controller, uid = alice](QString name, Json data) {
    return controller->callAuthenticatedForUid(uid, name, std::move(data));
  };
  inputs.currentAccount = [controller] { return controller->uid().value_or(QString()); };
  inputs.accountId = alice;
  inputs.onDeviceNotes = true;
  inputs.auth = controller;
  // The registry picks the factory by the type of the inputs. The widget comes without a parent,
  // so the test owns it.
  std::unique_ptr<QWidget> made(registry.pages.make(inputs));
  auto* built = qobject_cast<OrvoDarirarOdadPage*>(made.get());
  ASSERT_TRUE(built);
  // The inputs carry only callbacks and an account id; the client and the store are made by the
  // factory.
  EXPECT_TRUE(built->inputs().client.isCurrent());
  ASSERT_TRUE(built->inputs().noteStore);
  EXPECT_TRUE(built->inputs().noteStore->notesFile().startsWith(home.dataHome() + QStringLiteral("/orvo/darirar-odads/")));

  // No absolute data folder: the store refuses and no page opens.
  qputenv("XDG_DATA_HOME", "relative");
  // Both variables have to be relative: with only the first one unusable, the folder could still
  // be found through HOME.
  qputenv("HOME", "relative");
  EXPECT_EQ(registry.pages.make(inputs), nullptr);
  // The account stays the same and only the notes are switched off. The page then opens without
  // needing a data folder at all.
  inputs.onDeviceNotes = false;
  std::unique_ptr<QWidget> signedOut(registry.pages.make(inputs));
  ASSERT_TRUE(qobject_cast<OrvoDarirarOdadPage*>(signedOut.get()));
  EXPECT_FALSE(qobject_cast<OrvoDarirarOdadPage*>(signedOut.get())->inputs().noteStore);
}

}  // namespace
}  // namespace tube_page_test
