// The journal screen offscreen, driven through its window: choosing the code, wrong codes, drafts
// saved after the code, notes, read-only conversations, the unlock period and covering.
#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <algorithm>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

#include "tests/support/orvo_qt_printers.h"

#include "app/common/orvo_clock.h"
#include "app/personal/journal/orvo_journal_store.h"
#include "app/personal/journal/orvo_simple_journal.h"
#include "app/chrome/orvo_appearance.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_text_bounds.h"
#include "tests/support/orvo_wait.h"

namespace {

// Runs the real screen in a window, over a store in a temporary directory, and works it by object
// names, mouse clicks and keys. A case usually calls prepare to fill and lock the vault, then
// open, then enterCode. Without prepare there is no vault and the screen begins by asking for a
// new code. Time moves only when a case advances the fake clock.
class SimpleJournalTest : public ::testing::Test {
 protected:
  QTemporaryDir root;
  OrvoFakeClock clock;
  OrvoJournalStore store{root.path() + QStringLiteral("/journal"), clock};
  OrvoPlatformSettings platform;
  OrvoAppearanceController appearance;
  std::unique_ptr<QWidget> window;
  OrvoNavigator* navigator = nullptr;
  QPointer<OrvoSimpleJournal> screen;  // a case may end with the screen gone
  // Count the calls of the screen's back and draft-saved callbacks, so a case can tell once from
  // twice.
  int backs = 0;
  int draftsSaved = 0;
  // The texts the platform object was asked to announce, in order.
  QStringList announced;

  void SetUp() override {
    QObject::connect(&platform, &OrvoPlatformSettings::announced, [this](const QString& text) { announced << text; });
  }
  void TearDown() override {
    // A save of a failed case still runs on the store, which goes with this fixture.
    if (screen) {
      EXPECT_TRUE(orvo::test::waitUntil([this] { return !screen->isBusy(); }));
    }
    // Takes the navigator and the screen with it while the store, platform and appearance they use
    // are still alive.
    window.reset();
  }

  // Builds the window and returns once the screen has finished loading. With refined false no
  // appearance scope stands above the navigator, and the screen shows its plain variant. A failed
  // ASSERT leaves just this helper, not the case that called it.
  void open(std::optional<OrvoJournalDraft> draft = std::nullopt, bool refined = true) {
    window = std::make_unique<QWidget>();
    navigator = new OrvoNavigator;
    if (refined) {
      auto* scope = new OrvoAppearanceScope(&appearance, window.get());
      scope->setChild(navigator);
      scope->setGeometry(0, 0, 480, 860);
    } else {
      navigator->setParent(window.get());
      navigator->setGeometry(0, 0, 480, 860);
    }
    // An empty page lies below, so the journal is a page pushed on top of another, as it is when
    // opened from elsewhere.
    navigator->push(new OrvoRoute(new QWidget, QStringLiteral("/")));
    screen = new OrvoSimpleJournal([this] { ++backs; }, std::move(draft), [this] { ++draftsSaved; },
                                   {.store = &store, .platform = &platform});
    navigator->push(new OrvoRoute(screen));
    window->resize(480, 860);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(orvo::test::waitUntil([&] { return !screen->isLoading(); }));
  }

  // Searches the whole window by object name and gives null when no widget of type T bears it.
  // Hidden widgets are found too, so callers that care about visibility test it themselves.
  template <typename T = QWidget>
  T* find(const QString& key) const {
    return window->findChild<T*>(key);
  }
  // A widget that does not exist counts as not shown. isVisible also takes hidden ancestors into
  // account.
  bool shown(const QString& key) const {
    QWidget* widget = find(key);
    return widget && widget->isVisible();
  }
  // Gives an empty string for a missing or hidden text, so comparing with the expected words also
  // proves that they are on the screen.
  QString textOf(const QString& key) const {
    auto* text = find<OrvoText>(key);
    return text && text->isVisible() ? text->text() : QString();
  }
  // Sends the click to the window at the middle of the target and not to the target itself, so a
  // widget lying on top would receive it, as with a real pointer.
  void clickWidget(QWidget* target) {
    ASSERT_TRUE(target);
    for (QWidget* up = target->parentWidget(); up; up = up->parentWidget()) {
      // Goes through all enclosing scroll views, as a target outside the visible part could not be
      // hit. The events are processed before the position is taken, since scrolling moves it.
      if (auto* scroll = qobject_cast<OrvoScrollView*>(up)) scroll->ensureWidgetVisible(target);
    }
    QCoreApplication::processEvents();
    ASSERT_TRUE(target->isVisible()) << target->objectName().toStdString();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, target->mapTo(window.get(), target->rect().center()));
    QTest::qWait(10);
  }
  void click(const QString& key) {
    QWidget* target = find(key);
    ASSERT_TRUE(target) << key.toStdString();
    clickWidget(target);
  }
  // A button of a dialog shown over the screen, by its label.
  OrvoButton* dialogButton(const QString& label) const {
    // Also finds labelled buttons of the screen itself, such as "New note". Cases use the null
    // result to show that no question is open.
    for (OrvoButton* button : window->findChildren<OrvoButton*>()) {
      if (button->text() == label && button->isVisible()) return button;
    }
    return nullptr;
  }
  // Presses the keypad once for each digit and leaves out Enter, so a case can also build partial
  // codes.
  void typeCode(const QString& code) {
    for (const QChar digit : code) click(QStringLiteral("journal-digit-") + digit);
  }
  // For a journal that exists. It returns when the screen is idle again, whether the code was
  // accepted or refused, so the caller checks which it was.
  void enterCode(const QString& code) {
    typeCode(code);
    click(QStringLiteral("journal-enter-pin"));
    ASSERT_TRUE(orvo::test::waitUntil([this] { return !screen->isBusy(); }, 15000));
  }
  // For first use, where Enter leads to a question. The code is taken only after Yes, so the
  // dialog is awaited and answered before the wait for the screen to become idle.
  void chooseCode(const QString& code) {
    typeCode(code);
    click(QStringLiteral("journal-enter-pin"));
    ASSERT_TRUE(orvo::test::waitUntil([this] { return dialogButton(QStringLiteral("Yes")) != nullptr; }));
    clickWidget(dialogButton(QStringLiteral("Yes")));
    ASSERT_TRUE(orvo::test::waitUntil([this] { return !screen->isBusy(); }, 15000));
  }
  // Needs an opened screen. The text can be read while the editor is hidden, which the cases about
  // dropped notes depend on.
  QPlainTextEdit* noteEditor() const { return find<OrvoTextArea>(QStringLiteral("journal-note-text"))->textEdit(); }
  // Fills the vault through the store and leaves it locked. To be called before open, as the
  // screen asks for a new code or an existing one depending on whether there is a vault.
  void prepare(const QString& pin, const QList<std::pair<QString, QString>>& saved = {}) {
    orvo::test::waitFor(store.setup(pin));
    for (const auto& [source, text] : saved) {
      // A minute between saves gives the entries different times, so their order in the list is
      // fixed: the one saved last stands at the top.
      clock.advanceSeconds(60);
      if (source == QLatin1String("note")) {
        orvo::test::waitFor(store.saveNote(text));
      } else {
        orvo::test::waitFor(store.saveConversation(source, text));
      }
    }
    store.lock();
  }
  // The entry cards as the list shows them, top first.
  QStringList cardTitles() const {
    QStringList titles;
    QList<QWidget*> cards;
    for (QWidget* card : window->findChildren<QWidget*>()) {
      // The prefix also matches "journal-entry-about", which is not a card and is left out by
      // name.
      if (card->objectName().startsWith(QStringLiteral("journal-entry-")) &&
          card->objectName() != QStringLiteral("journal-entry-about") && card->isVisible()) {
        cards << card;
      }
    }
    // findChildren follows the object tree, which need not match what is seen, so the cards are
    // sorted by their height in the window.
    std::sort(cards.begin(), cards.end(), [this](QWidget* a, QWidget* b) {
      return a->mapTo(window.get(), QPoint()).y() < b->mapTo(window.get(), QPoint()).y();
    });
    // The accessible name is the title, then a comma and more. The part before the first ", " is
    // kept, so a title that itself contains ", " would come back shortened.
    for (QWidget* card : cards) titles << card->accessibleName().section(QStringLiteral(", "), 0, 0);
    return titles;
  }
  QWidget* cardTitled(const QString& title) const {
    for (QWidget* card : window->findChildren<QWidget*>()) {
      // The comma after the title is part of the match, so "Older" does not find the card of
      // "Older and wiser". Null means that no visible card has the title.
      if (card->objectName().startsWith(QStringLiteral("journal-entry-")) && card->isVisible() &&
          card->accessibleName().startsWith(title + QStringLiteral(", "))) {
        return card;
      }
    }
    return nullptr;
  }
};

TEST_F(SimpleJournalTest, FirstUseChoosesTheCodeAfterAskingAndOpensAnEmptyJournal) {
  open();
  EXPECT_EQ(textOf(QStringLiteral("journal-pin-heading")), QStringLiteral("Set up your journal"));
  EXPECT_EQ(textOf(QStringLiteral("journal-pin-prompt")), QStringLiteral("Choose your four-digit code"));
  EXPECT_FALSE(find(QStringLiteral("journal-lock-now")));

  typeCode(QStringLiteral("123"));
  click(QStringLiteral("journal-enter-pin"));
  QTest::qWait(20);  // time for a wrong question
  EXPECT_FALSE(dialogButton(QStringLiteral("Yes"))) << "three digits: Enter does nothing";
  // The ignored Enter left 123 in place, so the 4 completes the code and the 5 is the digit too
  // many.
  typeCode(QStringLiteral("45"));
  EXPECT_EQ(screen->digits(), QStringLiteral("1234")) << "a fifth digit is ignored";
  EXPECT_EQ(find<OrvoTextField>(QStringLiteral("journal-pin"))->text(), QStringLiteral("••••"));
  EXPECT_EQ(textOf(QStringLiteral("journal-pin-count")), QStringLiteral("4 of 4 digits entered"));

  click(QStringLiteral("journal-enter-pin"));
  ASSERT_TRUE(orvo::test::waitUntil([this] { return dialogButton(QStringLiteral("No")) != nullptr; }));
  EXPECT_TRUE(window->findChild<QWidget*>(QStringLiteral("journal-confirm-code")) ||
              dialogButton(QStringLiteral("Yes")));
  clickWidget(dialogButton(QStringLiteral("No")));
  ASSERT_TRUE(orvo::test::waitUntil([this] { return !screen->isBusy(); }));
  EXPECT_EQ(screen->digits(), QString()) << "No empties the digits";
  // Declining leaves no vault behind, so the question can be asked again below.
  EXPECT_FALSE(orvo::test::waitFor(store.exists()));

  chooseCode(QStringLiteral("2580"));
  EXPECT_TRUE(orvo::test::waitFor(store.exists()));
  EXPECT_TRUE(store.isUnlocked());
  // The store and the screen report their state separately, and both have to agree.
  EXPECT_TRUE(screen->isUnlocked());
  EXPECT_TRUE(shown(QStringLiteral("journal-list")));
  EXPECT_TRUE(shown(QStringLiteral("journal-lock-now")));
  EXPECT_TRUE(dialogButton(QStringLiteral("New note")));
  bool hint = false;
  // Looked up by its words among the visible texts, not by an object name.
  for (OrvoText* text : window->findChildren<OrvoText*>()) hint = hint || (text->isVisible() && text->text() == "Start with a note");
  EXPECT_TRUE(hint);
}

TEST_F(SimpleJournalTest, AWrongCodeKeepsItsDigitsUntilClearedAndTheRightOneOpens) {
  prepare(QStringLiteral("1357"), {{QStringLiteral("note"), QStringLiteral("Morning\nquiet")}});
  open();
  EXPECT_EQ(textOf(QStringLiteral("journal-pin-heading")), QStringLiteral("Journal locked"));
  EXPECT_EQ(textOf(QStringLiteral("journal-pin-prompt")), QStringLiteral("Enter your four-digit code"));
  enterCode(QStringLiteral("2468"));
  EXPECT_FALSE(dialogButton(QStringLiteral("Yes"))) << "an existing journal asks nothing";
  EXPECT_EQ(textOf(QStringLiteral("journal-error")), QStringLiteral("Unable to unlock or save. Check your code and try again."));
  EXPECT_TRUE(announced.contains(QStringLiteral("Unable to unlock or save. Check your code and try again.")));
  // Refused digits stay in the field, so the user can correct them with Delete or Clear.
  EXPECT_EQ(screen->digits(), QStringLiteral("2468"));
  EXPECT_FALSE(store.isUnlocked());
  click(QStringLiteral("journal-pin-clear"));
  EXPECT_EQ(screen->digits(), QString());
  typeCode(QStringLiteral("13"));
  click(QStringLiteral("journal-pin-delete"));
  EXPECT_EQ(screen->digits(), QStringLiteral("1"));

  // One digit is still there after Delete, so these three complete 1357.
  enterCode(QStringLiteral("357"));
  EXPECT_FALSE(screen->errorMessage().has_value()) << "the next Enter clears the message";
  EXPECT_TRUE(shown(QStringLiteral("journal-list")));
  EXPECT_EQ(cardTitles(), QStringList{QStringLiteral("Morning")});
}

TEST_F(SimpleJournalTest, ADraftIsSavedOnceTheCodeIsAccepted) {
  struct Case {
    const char* name;
    bool existing;
  };
  // The draft has to be saved by either way in: unlocking a vault that exists, or choosing a code
  // for a new one.
  for (const Case& c : {Case{"locked journal", true}, Case{"set up here", false}}) {
    SCOPED_TRACE(c.name);
    QTemporaryDir folder;
    // A store for this round alone. The window is built here and not with open, because open ties
    // the screen to the fixture's store.
    OrvoJournalStore local(folder.path() + QStringLiteral("/journal"), clock);
    if (c.existing) {
      orvo::test::waitFor(local.setup(QStringLiteral("4242")));
      local.lock();
    }
    window.reset();
    draftsSaved = 0;
    window = std::make_unique<QWidget>();
    auto* scope = new OrvoAppearanceScope(&appearance, window.get());
    navigator = new OrvoNavigator;
    scope->setChild(navigator);
    navigator->push(new OrvoRoute(new QWidget, QStringLiteral("/")));
    screen = new OrvoSimpleJournal([this] { ++backs; }, OrvoJournalDraft{QStringLiteral("jesus"), QStringLiteral("Evening talk\n\nPeace")},
                                   [this] { ++draftsSaved; }, {.store = &local, .platform = &platform});
    navigator->push(new OrvoRoute(screen));
    window->resize(480, 860);
    scope->setGeometry(window->rect());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // A vault that exists takes the code at once; without one the question has to be answered too.
    if (c.existing) {
      enterCode(QStringLiteral("4242"));
    } else {
      chooseCode(QStringLiteral("4242"));
    }
    EXPECT_EQ(draftsSaved, 1);
    ASSERT_EQ(local.entries().size(), 1);
    EXPECT_EQ(local.entries()[0].source, QStringLiteral("jesus"));
    QWidget* card = cardTitled(QStringLiteral("Evening talk"));
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->accessibleName().contains(QStringLiteral("Rizova Zirez · ")));

    // Locking and opening again on the same screen does not save the conversation twice.
    click(QStringLiteral("journal-lock-now"));
    enterCode(QStringLiteral("4242"));
    EXPECT_EQ(local.entries().size(), 1);
    EXPECT_EQ(draftsSaved, 1);
    // The screen holds a pointer to this round's store, which ends with the loop body, so the
    // window has to go first.
    window.reset();
  }
}

TEST_F(SimpleJournalTest, ASavedConversationOpensReadOnlyUnderItsSourcesName) {
  prepare(QStringLiteral("1111"), {{QStringLiteral("bible"), QStringLiteral("Psalm reading\n\nText")}});
  open();
  enterCode(QStringLiteral("1111"));
  clickWidget(cardTitled(QStringLiteral("Psalm reading")));
  ASSERT_TRUE(orvo::test::waitUntil([this] { return screen->isEditing(); }));
  // Read-only still lets the text be shown in full, blank line included; the save button is hidden
  // and a note about it takes its place.
  EXPECT_TRUE(noteEditor()->isReadOnly());
  EXPECT_EQ(noteEditor()->toPlainText(), QStringLiteral("Psalm reading\n\nText"));
  EXPECT_FALSE(shown(QStringLiteral("journal-save-note")));
  EXPECT_TRUE(shown(QStringLiteral("journal-read-only")));
  bool titled = false;
  for (OrvoText* text : window->findChildren<OrvoText*>()) titled = titled || (text->isVisible() && text->text() == "Bible");
  EXPECT_TRUE(titled);
  // While an entry is open the back button closes that entry and not the page, and its tooltip
  // says so.
  EXPECT_EQ(OrvoTooltip::of(find(QStringLiteral("journal-back")))->message(), QStringLiteral("Cancel editing"));
  click(QStringLiteral("journal-back"));
  EXPECT_FALSE(screen->isEditing());
  EXPECT_EQ(backs, 0) << "back closes the editor first";
  click(QStringLiteral("journal-back"));
  EXPECT_EQ(backs, 1);
}

TEST_F(SimpleJournalTest, NotesAreWrittenEditedAndMoveToTheTop) {
  prepare(QStringLiteral("2222"), {{QStringLiteral("note"), QStringLiteral("Older")}, {QStringLiteral("note"), QStringLiteral("Newer")}});
  open();
  enterCode(QStringLiteral("2222"));
  EXPECT_EQ(cardTitles(), (QStringList{QStringLiteral("Newer"), QStringLiteral("Older")}));

  // Moves past the time of "Newer", the last note saved. Without this step the edit would carry
  // the same time, and the new order would prove nothing.
  clock.advanceSeconds(60);
  clickWidget(cardTitled(QStringLiteral("Older")));
  ASSERT_TRUE(orvo::test::waitUntil([this] { return screen->isEditing(); }));
  EXPECT_TRUE(shown(QStringLiteral("journal-save-note")));
  noteEditor()->setFocus();
  // Typing has to follow the existing word, so the cursor goes behind "Older" first.
  noteEditor()->moveCursor(QTextCursor::End);
  QTest::keyClicks(noteEditor(), " and wiser  ");
  click(QStringLiteral("journal-save-note"));
  // Waits for both conditions: the save has ended and the editor has closed. A failed save would
  // end too, but with the editor still open.
  ASSERT_TRUE(orvo::test::waitUntil([this] { return !screen->isEditing() && !screen->isBusy(); }, 15000));
  EXPECT_EQ(cardTitles(), (QStringList{QStringLiteral("Older and wiser"), QStringLiteral("Newer")}));
  EXPECT_EQ(store.entries().size(), 2);
  bool kept = false;
  for (const OrvoJournalEntry& entry : store.entries()) kept = kept || entry.text == "Older and wiser  ";
  EXPECT_TRUE(kept) << "saved as typed, not trimmed";

  // A note of only blanks is not saved.
  click(QStringLiteral("journal-new-note"));
  ASSERT_TRUE(screen->isEditing());
  QTest::keyClicks(noteEditor(), "   ");
  click(QStringLiteral("journal-save-note"));
  QTest::qWait(30);  // time for a wrong save
  EXPECT_TRUE(screen->isEditing());
  EXPECT_EQ(store.entries().size(), 2);

  // The editor is still open with its three blanks, so the words are typed behind them. The card
  // shows "Fresh page", since titles lose their outer blanks.
  clock.advanceSeconds(60);
  QTest::keyClicks(noteEditor(), "Fresh page");
  click(QStringLiteral("journal-save-note"));
  ASSERT_TRUE(orvo::test::waitUntil([this] { return !screen->isEditing() && !screen->isBusy(); }, 15000));
  EXPECT_EQ(store.entries().size(), 3);
  EXPECT_EQ(cardTitles().value(0), QStringLiteral("Fresh page"));
}

// A card's title shows at most two lines and the lines it shows fit its box: a long title is cut
// with an ellipsis, never drawn over the box's edges (a third wrapped line centred in two lines'
// room loses the tops of the first line and the whole of the last).
TEST_F(SimpleJournalTest, LongTitlesFitTheirTwoLines) {
  // Mixes that wrap differently: Latin words, emoji, runs written from right to left, and 300
  // letters without a place to break. Glyphs from other fonts can make a line taller than the
  // face's own. "Short" checks that a title of one line passes too.
  const QStringList titles{
      QStringLiteral("A very long journal line that goes on and on without a break to test the wrapping of the note "
                     "editor and then some more words after that"),
      QStringLiteral("Grateful today \U0001F600 \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD "
                     "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 for the long walk by the sea and the rain"),
      QStringLiteral("A very long journal line that goes on and on without a break to test the wrapping of the note "
                     "editor \U0001F600 \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD \u0645\u0631\u062D\u0628\u0627"),
      QStringLiteral("Morning prayer \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD \u05D1\u05D5\u05E7\u05E8 \u05D8\u05D5\u05D1 "
                     "\u05DC\u05DB\u05D5\u05DC\u05DD \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD \u05D1\u05D5\u05E7\u05E8 "
                     "\u05D8\u05D5\u05D1 \u05DC\u05DB\u05D5\u05DC\u05DD \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD "
                     "\u05D1\u05D5\u05E7\u05E8 \u05D8\u05D5\u05D1 \u05DC\u05DB\u05D5\u05DC\u05DD \u05E9\u05DC\u05D5\u05DD"),
      QStringLiteral("\U0001F600\U0001F64F\U0001F31E \U0001F600\U0001F64F\U0001F31E \U0001F600\U0001F64F\U0001F31E "
                     "\U0001F600\U0001F64F\U0001F31E \U0001F600\U0001F64F\U0001F31E \U0001F600\U0001F64F\U0001F31E "
                     "\U0001F600\U0001F64F\U0001F31E \U0001F600\U0001F64F\U0001F31E \U0001F600\U0001F64F\U0001F31E "
                     "\U0001F600\U0001F64F\U0001F31E \U0001F600\U0001F64F\U0001F31E \U0001F600\U0001F64F\U0001F31E"),
      QString(300, QLatin1Char('w')),
      QStringLiteral("Short"),
  };
  // Seven notes at a minute apiece stay within the ten minutes for which the session opened by
  // prepare lasts.
  QList<std::pair<QString, QString>> saved;
  for (const QString& title : titles) saved.append({QStringLiteral("note"), title});
  ASSERT_TRUE(orvoLoadFonts());  // the faces the app sets its titles in
  prepare(QStringLiteral("3333"), saved);
  open();
  enterCode(QStringLiteral("3333"));
  for (const int width : {480, 420, 388, 350, 300}) {
  // Resizes the parent of the navigator and not the window, so the page is laid out anew at each
  // width.
  navigator->parentWidget()->setGeometry(0, 0, width, 860);
  QCoreApplication::processEvents();
  for (const QString& title : titles) {
    QWidget* card = cardTitled(title);
    ASSERT_NE(card, nullptr) << title.toStdString();
    QLabel* shown = nullptr;
    for (QLabel* label : card->findChildren<QLabel*>()) {
      // The text of the label may be cut, so the label is recognised by its accessible name, which
      // keeps the whole title.
      if (label->accessibleName() == title) shown = label;
    }
    ASSERT_NE(shown, nullptr) << title.toStdString();
    for (const int pixels : {15, 16, 17, 18, 20}) {
    // The size is changed on the living label, which then has to cut its title anew. Processing
    // events lets that happen before anything is measured.
    QFont face = shown->font();
    face.setPixelSize(pixels);
    shown->setFont(face);
    QCoreApplication::processEvents();
    const QRect room = shown->contentsRect();
    const QFontMetrics metrics(shown->font());
    // The rectangle limits just the width: with word wrap the result grows in height beyond the
    // room when the text needs more lines, which is what the checks below look for.
    const QRect needed = metrics.boundingRect(room, Qt::TextWordWrap, shown->text());
    EXPECT_LE(needed.height(), room.height()) << width << " at " << pixels << ": " << shown->text().toStdString();
    // Two lines as the label sets them.
    const int twoLines = metrics.boundingRect(QRect(0, 0, room.width(), 1 << 20), Qt::TextWordWrap, QStringLiteral("X\nX")).height();
    EXPECT_LE(needed.height(), twoLines) << width << ": " << shown->text().toStdString();
    // A title longer than its two lines fills both: the second holds more than an ellipsis.
    if (metrics.horizontalAdvance(title) > 2 * room.width()) {
      EXPECT_GT(metrics.horizontalAdvance(shown->text()), room.width() * 3 / 2) << width << ": " << shown->text().toStdString();
    }
    }
  }
  }
}

// A note whose first words are one long word or a pasted link keeps its card inside a phone-wide
// list: the title breaks the word where its line ends and shows two lines, no more.
TEST_F(SimpleJournalTest, ALongWordKeepsItsCardInsideThePage) {
  const QString link = QStringLiteral("https://example.org/") + QString(120, u'a') + QStringLiteral("/index.html");
  // The breaks fall in different places: inside the only word, inside a link that follows a short
  // word, after a word slightly too wide for its line, and between ordinary words as a control.
  const struct {
    const char* place;
    QString title;
  } cases[] = {
      {"a long word", QString(150, u'w')},
      {"a link after a word", QStringLiteral("See ") + link},
      {"a word that just overflows", QString(40, u'm') + QStringLiteral(" and more")},
      {"ordinary words", QStringLiteral("A long journal line that goes on and on, a little further each day, past the second line")},
  };
  QList<std::pair<QString, QString>> saved;
  for (const auto& c : cases) saved.append({QStringLiteral("note"), c.title});
  ASSERT_TRUE(orvoLoadFonts());
  prepare(QStringLiteral("3333"), saved);
  open();
  enterCode(QStringLiteral("3333"));
  // Here the window shrinks along with the page, since the last check looks for texts outside the
  // window itself.
  window->resize(420, 860);
  navigator->parentWidget()->setGeometry(0, 0, 420, 860);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.place);
    // The list may still be laying itself out after the change of size, so the card is awaited
    // before its label is read.
    ASSERT_TRUE(orvo::test::waitUntil([&] { return cardTitled(c.title) != nullptr; }));
    QWidget* card = cardTitled(c.title);
    QLabel* title = nullptr;
    for (QLabel* label : card->findChildren<QLabel*>()) {
      if (label->accessibleName() == c.title) title = label;
    }
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(orvo::test::waitUntil([&] {
      const QRect box(title->mapTo(window.get(), QPoint()), title->size());
      // QRect's right edge is left plus width minus one, so the last column that still counts as
      // inside is 419.
      return box.right() < 420 && box.left() >= 0;
    })) << title->mapTo(window.get(), QPoint()).x() << " + " << title->width();
    const QFontMetrics metrics(title->font());
    // The label is at least as tall as its wrapped text, so no line is cut off at the top or
    // bottom.
    EXPECT_GE(title->height(), metrics.boundingRect(title->contentsRect(), Qt::TextWordWrap, title->text()).height());
    const int twoLines = metrics.boundingRect(QRect(0, 0, title->width(), 1 << 20), Qt::TextWordWrap, QStringLiteral("X\nX")).height();
    // The measured height covers the text alone, so the label's own margins are added before
    // comparing.
    EXPECT_LE(title->height(), twoLines + title->contentsMargins().top() + title->contentsMargins().bottom());
    // Both lines are used: the second holds more than an ellipsis.
    EXPECT_GT(title->height(), metrics.height() * 3 / 2) << "one line of " << title->text().toStdString();
    EXPECT_GT(metrics.horizontalAdvance(title->text()), title->contentsRect().width() * 3 / 2) << title->text().toStdString();
    // The cut comes at the end: the first eight characters of the title are still there.
    EXPECT_TRUE(title->text().startsWith(c.title.left(8))) << title->text().toStdString();
  }
  EXPECT_TRUE(orvo::test::textsOutside(window.get()).isEmpty()) << orvo::test::textsOutside(window.get()).join(u'\n').toStdString();
}

TEST_F(SimpleJournalTest, AFailedSaveKeepsTheEditorWithItsText) {
  prepare(QStringLiteral("3333"));
  open();
  enterCode(QStringLiteral("3333"));
  click(QStringLiteral("journal-new-note"));
  QTest::keyClicks(noteEditor(), "Keep me");
  // Another device key: the store refuses to write over the vault.
  QFile key(root.path() + QStringLiteral("/journal/device.key"));
  // The file keeps its length of 32 bytes and just the content differs, so the key still looks
  // valid and the save fails on the comparison. It is closed before the click, so the new bytes
  // are on disk by then.
  ASSERT_TRUE(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
  key.write(QByteArray(32, 'x'));
  key.close();
  click(QStringLiteral("journal-save-note"));
  // Waits for the end of the save and not for the editor to close, because it has to stay open
  // here.
  ASSERT_TRUE(orvo::test::waitUntil([this] { return !screen->isBusy(); }, 15000));
  EXPECT_TRUE(screen->isEditing());
  EXPECT_EQ(noteEditor()->toPlainText(), QStringLiteral("Keep me"));
  EXPECT_EQ(textOf(QStringLiteral("journal-error")), QStringLiteral("Your note could not be saved. Please try again."));
}

TEST_F(SimpleJournalTest, TheUnlockPeriodRunningOutDropsTheUnsavedNote) {
  prepare(QStringLiteral("4444"));
  open();
  enterCode(QStringLiteral("4444"));
  click(QStringLiteral("journal-new-note"));
  QTest::keyClicks(noteEditor(), "Half a thought");
  // The period without a setting file is ten minutes. Advancing the clock fires the store's timer,
  // and the screen follows without a click.
  clock.advanceSeconds(10 * 60);
  QCoreApplication::processEvents();
  EXPECT_FALSE(screen->isEditing());
  // The hidden editor is emptied as well, so the text cannot return with the next unlock.
  EXPECT_EQ(noteEditor()->toPlainText(), QString());
  EXPECT_TRUE(shown(QStringLiteral("journal-pin-pad")));
  EXPECT_EQ(textOf(QStringLiteral("journal-pin-heading")), QStringLiteral("Journal locked"));
  EXPECT_FALSE(find(QStringLiteral("journal-lock-now")) && shown(QStringLiteral("journal-lock-now")));
}

TEST_F(SimpleJournalTest, LeavingTheForegroundCoversTheContentsAndReturningShowsThemAgain) {
  prepare(QStringLiteral("5555"), {{QStringLiteral("note"), QStringLiteral("Secret")}});
  open();
  enterCode(QStringLiteral("5555"));
  EXPECT_TRUE(cardTitled(QStringLiteral("Secret")));
  platform.setLifecycleState(OrvoLifecycleState::inactive);
  QCoreApplication::processEvents();
  EXPECT_TRUE(screen->isCovered());
  EXPECT_TRUE(shown(QStringLiteral("journal-pin-pad")));
  // The lookup skips hidden cards, so null means that the title is no longer to be seen, although
  // the store still holds the entry.
  EXPECT_FALSE(cardTitled(QStringLiteral("Secret")));
  EXPECT_TRUE(store.isUnlocked()) << "the session stays open";
  platform.setLifecycleState(OrvoLifecycleState::resumed);
  QCoreApplication::processEvents();
  EXPECT_FALSE(screen->isCovered());
  EXPECT_TRUE(cardTitled(QStringLiteral("Secret"))) << "within the period: no code";

  // The editor with its unsaved text comes back too.
  click(QStringLiteral("journal-new-note"));
  QTest::keyClicks(noteEditor(), "unsaved");
  // Another state than before with the same effect: the contents are covered for paused as well as
  // for inactive.
  platform.setLifecycleState(OrvoLifecycleState::paused);
  QCoreApplication::processEvents();
  EXPECT_FALSE(noteEditor()->isVisible());
  platform.setLifecycleState(OrvoLifecycleState::resumed);
  QCoreApplication::processEvents();
  EXPECT_TRUE(noteEditor()->isVisible());
  EXPECT_EQ(noteEditor()->toPlainText(), QStringLiteral("unsaved"));

  // Past the period the return asks for the code.
  platform.setLifecycleState(OrvoLifecycleState::hidden);
  // The wall clock jumps while no timer runs, so it is the return to the foreground that has to
  // notice the expired period and lock.
  clock.setWallClock(clock.nowMicros() + 11LL * 60 * 1000000);
  platform.setLifecycleState(OrvoLifecycleState::resumed);
  QCoreApplication::processEvents();
  EXPECT_FALSE(store.isUnlocked());
  EXPECT_TRUE(shown(QStringLiteral("journal-pin-pad")));
  // Unlike the short absence above, an expired session takes the unsaved text with it.
  EXPECT_EQ(noteEditor()->toPlainText(), QString());
}

TEST_F(SimpleJournalTest, LockingNowShowsThePadAndHidesTheLockButton) {
  prepare(QStringLiteral("6666"));
  // Opened without an appearance scope, which gives the plain variant with its own wording for an
  // empty list.
  open(std::nullopt, false);
  EXPECT_FALSE(shown(QStringLiteral("journal-pin-heading"))) << "the plain variant has no heading";
  enterCode(QStringLiteral("6666"));
  bool plainEmpty = false;
  for (OrvoText* text : window->findChildren<OrvoText*>()) plainEmpty = plainEmpty || (text->isVisible() && text->text() == "No notes yet.");
  EXPECT_TRUE(plainEmpty);
  click(QStringLiteral("journal-lock-now"));
  QCoreApplication::processEvents();
  EXPECT_FALSE(store.isUnlocked());
  EXPECT_TRUE(shown(QStringLiteral("journal-pin-pad")));
  EXPECT_FALSE(shown(QStringLiteral("journal-lock-now")));
}

// The keypad is a grid: a key of the last row (Clear, 0, Delete) stands in its column, however wide
// "Clear" is at a large text size.
TEST(SimpleJournalPad, TheKeysStandInColumnsAtEveryTextSize) {
  // The normal size on a narrow phone, then large text with more room, then large text with little
  // room, where "Clear" presses hardest on its column.
  for (const auto& [scale, width] : {std::pair{1.0, 360}, std::pair{1.5, 420}, std::pair{1.5, 360}}) {
    SCOPED_TRACE(testing::Message() << scale << " at " << width << " px");
    QTemporaryDir root;
    OrvoFakeClock clock;
    OrvoJournalStore store{root.path() + QStringLiteral("/journal"), clock};
    OrvoPlatformSettings platform;
    orvo::test::PhoneRig rig(scale, QSize(width, 800));
    auto* screen = new OrvoSimpleJournal([] {}, std::nullopt, [] {}, {.store = &store, .platform = &platform});
    ASSERT_TRUE(rig.show(screen));
    ASSERT_TRUE(orvo::test::waitUntil([&] { return !screen->isLoading(); }));
    // The left edge in window coordinates together with the width. Comparing both catches a key
    // that starts at the right place but is wider than its neighbours; a missing button yields -1
    // for both.
    const auto column = [&](const QString& key) {
      auto* button = rig.window.findChild<OrvoButton*>(key);
      return button ? std::pair{button->mapTo(&rig.window, QPoint()).x(), button->width()} : std::pair{-1, -1};
    };
    // Each inner list is one column of the pad from top to bottom, so its fourth name is the key
    // in the last row.
    const QString columns[3][4] = {{"journal-digit-1", "journal-digit-4", "journal-digit-7", "journal-pin-clear"},
                                   {"journal-digit-2", "journal-digit-5", "journal-digit-8", "journal-digit-0"},
                                   {"journal-digit-3", "journal-digit-6", "journal-digit-9", "journal-pin-delete"}};
    for (const auto& keys : columns) {
      // The column is measured against its top key, a digit, so a last key widened by its label
      // stands out.
      for (const QString& key : keys) EXPECT_EQ(column(key), column(keys[0])) << key.toStdString();
    }
  }
}

}  // namespace
