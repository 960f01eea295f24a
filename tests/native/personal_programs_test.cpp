// The personal programs without a service, driven at the window: the mail center's outbox and
// views, the tutorial's steps, Velmor Paint's strokes and tools, Ruzediv's clean-up and revisions,
// Vivor's messages, and the back tables of Dozud and News, with Revoru Vuru's request.
#include <gtest/gtest.h>

#include <QtWidgets/QScrollBar>

#include "tests/support/orvo_text_bounds.h"
#include "tests/support/orvo_qt_printers.h"

#include "app/native/native_account_personal.h"
#include "app/native/native_program_frame.h"
#include "app/paint/painting_palette.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_lists.h"
#include "tests/native/personal_test_rig.h"

using orvo::test::PersonalRig;
using orvo::test::waitUntil;

namespace {

// Mail center

struct MailRig : PersonalRig {
  void openMail() {
    const OrvoNativePageCallbacks c = callbacks();
    open(new OrvoNativeMailCenterPage(c.back, c.home));
  }
  // Starts from the inbox, where the compose button is. It does not check the outcome: with a
  // blank part the program stays on the compose view, and the caller has to look at the title or
  // the status.
  void keep(const QString& to, const QString& subject, const QString& body) {
    tap("mail-compose");
    type("mail-recipient", to);
    type("mail-subject", subject);
    type("mail-body", body);
    tap("mail-keep-draft");
  }
  // Reads the subject from the tile's accessible name. A missing tile gives an empty text, so a
  // wrong index fails the comparison instead of crashing.
  QString tileSubject(int index) const {
    auto* tile = find(QStringLiteral("mail-draft-%1").arg(index));
    return tile ? tile->accessibleName() : QString();
  }
  QString outboxText() const {
    // isVisibleTo() asks whether the label is hidden below the window, so a label that still
    // exists but was hidden when letters arrived counts as no text.
    auto* label = find<PersonalLabel>("mail-outbox-empty");
    return label && label->isVisibleTo(rig.window.get()) ? label->text() : QString();
  }
};

// Index 0 is the newest letter. Keeping "Second" moves "First" from 0 to 1, and a deletion closes
// the gap again, so an index names a letter only until the next change.
TEST(MailCenter, KeptLettersGoFirstAndIndicesShift) {
  MailRig m;
  m.openMail();
  EXPECT_EQ(m.title(), "Mail Center");
  EXPECT_EQ(m.outboxText(), "No local letters yet. Write a letter to exercise the compose workflow without sending it.");
  m.keep("  ann@example.org ", " First ", " One \n");
  EXPECT_EQ(m.status("mail-status"), "Letter kept in the session outbox. It was not delivered or uploaded.");
  EXPECT_EQ(m.title(), "Mail Center");
  m.keep("bob", "Second", "Two");
  EXPECT_EQ(m.tileSubject(0), "Second");
  EXPECT_EQ(m.tileSubject(1), "First");
  EXPECT_EQ(m.find("mail-draft-1")->findChild<OrvoText*>("mail-draft-line")->text(), "To ann@example.org · One")
      << "surrounding spaces are removed";

  // The detail of index 1 is the first letter; removing it shifts nothing before it.
  m.tap("mail-draft-1");
  EXPECT_EQ(m.title(), "Letter Detail");
  auto* detail = m.find<Section>("mail-detail");
  ASSERT_TRUE(detail);
  // The detail's heading is the trimmed subject in upper case; the letter itself keeps its case,
  // as the outbox tile above shows.
  EXPECT_EQ(detail->titleText()->text(), "FIRST");
  EXPECT_EQ(detail->descriptionText()->text(), "To ann@example.org");
  m.tap("mail-delete-draft");
  EXPECT_EQ(m.status("mail-status"), "Session draft removed.");
  EXPECT_EQ(m.tileSubject(0), "Second");
  EXPECT_FALSE(m.shown("mail-draft-1"));
  m.tap("mail-draft-0");
  m.tap("mail-delete-draft");
  EXPECT_EQ(m.outboxText(), "No local letters yet. Write a letter to exercise the compose workflow without sending it.");
  // Each detail view was closed by its own deletion, so only the program's first route is left and
  // none has piled up.
  EXPECT_EQ(m.rig.navigator->routes().size(), 1);
}

// A letter whose address, subject and body are one long word or a pasted link keeps to the
// phone-wide outbox and to its detail.
TEST(MailCenter, LongWordsInALetterStayInsideThePage) {
  // A run without a space gives the layout no ordinary place to break, so a label that only wraps
  // between words would widen the page.
  const QString word(150, u'w');
  const QString link = QStringLiteral("https://example.org/") + QString(120, u'a') + QStringLiteral("/index.html");
  const struct {
    const char* place;
    bool detail;
  } cases[] = {{"the outbox", false}, {"the letter's detail", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.place);
    MailRig m;
    m.openMail();
    m.rig.window->resize(420, m.rig.window->height());
    // The link is the address, the long word the subject, and the body joins both, so every part
    // of the letter is put to the test at once.
    m.keep(link, word, word + u' ' + link);
    ASSERT_TRUE(m.shown("mail-draft-0"));
    if (c.detail) m.tap("mail-draft-0");
    // The layout may settle only after the resize, hence the wait. The streamed list is evaluated
    // only on failure, so it measures again and names the texts that still stick out.
    EXPECT_TRUE(orvo::test::waitUntil([&] { return orvo::test::textsOutside(m.rig.window.get()).isEmpty(); }))
        << orvo::test::textsOutside(m.rig.window.get()).join(u'\n').toStdString();
  }
}

TEST(MailCenter, RefusesBlankPartsAndKeepsWhatWasTyped) {
  // Each row leaves exactly one part blank, so a check that forgot any one of the three would let
  // its row through. The last shows that a line break between spaces is blank too.
  const struct {
    const char* to;
    const char* subject;
    const char* body;
  } blanks[] = {{"   ", "S", "B"}, {"R", "  ", "B"}, {"R", "S", " \n "}};
  for (const auto& row : blanks) {
    MailRig m;
    m.openMail();
    m.keep(row.to, row.subject, row.body);
    // The refusal is shown on the compose view; the outbox has a status of its own.
    EXPECT_EQ(m.status("mail-compose-status"), "Recipient, subject, and letter are all required.");
    EXPECT_EQ(m.title(), "Write Letter");
    EXPECT_EQ(m.fieldText("mail-subject"), row.subject);
  }

  // Back from compose keeps the typed text, but the next letter starts empty.
  MailRig m;
  m.openMail();
  m.tap("mail-compose");
  m.type("mail-recipient", "ann");
  m.systemBack();
  EXPECT_EQ(m.title(), "Mail Center");
  // The field can still be read after the view closed, and its text is still there: it is emptied
  // when compose opens again, not when it is left.
  EXPECT_EQ(m.fieldText("mail-recipient"), "ann");
  EXPECT_EQ(m.backs, 0);
  m.tap("mail-compose");
  EXPECT_EQ(m.fieldText("mail-recipient"), "");
  // Two steps: the first leaves the compose view, the second the program. Only the second reaches
  // the rig's counter.
  m.systemBack();
  m.systemBack();
  EXPECT_EQ(m.backs, 1) << "back from the inbox leaves the program";
}

TEST(MailCenter, ASourceOtherThanAllShowsNoLetters) {
  MailRig m;
  m.openMail();
  const QStringList keys{"all", "os", "personal", "calendar", "qnm", "rovoda-maps", "mansions", "phone"};
  for (const QString& key : keys) EXPECT_TRUE(m.find("mail-filter-" + key)) << key.toStdString();
  m.tap("mail-filter-rovoda-maps");
  EXPECT_EQ(m.find<Section>("mail-outbox")->titleText()->text(), "ROVODA MAPS MAIL");
  // Kept while another source is chosen. The letter goes into the outbox all the same but is not
  // listed, and the switch back to "all" below brings it up.
  m.keep("ann", "Hello", "Text");
  EXPECT_EQ(m.title(), "Mail Center");
  EXPECT_EQ(m.outboxText(), "No verified messages have been loaded for this source.");
  EXPECT_FALSE(m.shown("mail-draft-0"));
  m.tap("mail-filter-phone");
  m.tap("mail-filter-phone");
  EXPECT_EQ(m.find<Section>("mail-outbox")->titleText()->text(), "PHONE MAIL") << "a chosen chip stays chosen";
  m.tap("mail-filter-all");
  EXPECT_EQ(m.tileSubject(0), "Hello");
  // The two sounds come from the compose and keep buttons inside keep(); the four chip taps add
  // none.
  EXPECT_EQ(m.rig.played().count("primary_press"), 2) << "chips make no press sound";
}

// Tutorial

TEST(Tutorial, StepsAndTheirRefusals) {
  PersonalRig t;
  const OrvoNativePageCallbacks c = t.callbacks();
  t.open(new OrvoNativeTutorialPage(c.back, c.home));
  EXPECT_TRUE(t.shown("tutorial-step-1"));
  EXPECT_EQ(t.sectionTitles().last(), "STEP 1 OF 3");
  // Spaces alone count as no name, so the step stays and says why.
  t.type("tutorial-name", "   ");
  t.tap("tutorial-next-name");
  EXPECT_EQ(t.status("tutorial-status"), "Enter your name to continue.");
  t.clear("tutorial-name");
  t.type("tutorial-name", "Ada");
  t.pressEnter("tutorial-name");
  ASSERT_TRUE(t.shown("tutorial-step-2")) << "Enter in the field is the step's button";
  EXPECT_EQ(t.status("tutorial-status"), "");
  EXPECT_EQ(t.fieldText("tutorial-new-name"), "Ada") << "the second step edits the same name";
  t.tap("tutorial-next-new-name");
  ASSERT_TRUE(t.shown("tutorial-step-3"));
  // Steps one and two have been passed, yet the last step still has its own check: an empty temple
  // name is refused before anything is said about saving.
  t.tap("tutorial-save");
  EXPECT_EQ(t.status("tutorial-status"), "Enter your temple name to continue.");
  t.type("tutorial-temple", "Shore");
  // On the last step Enter acts as the save button. Since nothing could be stored, the answer is a
  // status and the step does not change.
  t.pressEnter("tutorial-temple");
  const QString notConnected =
      "Preference writer is not connected. No name, temple name, or tutorial completion flag was saved.";
  EXPECT_EQ(t.status("tutorial-status"), notConnected);
  EXPECT_TRUE(t.shown("tutorial-step-3"));
  EXPECT_EQ(t.sectionTitles().last(), "STEP 3 OF 3");
}

// The name field moves into whichever step shows, after that step's button was built: Tab must
// still reach the field before the button.
TEST(Tutorial, TabReachesTheNameBeforeTheStepsButton) {
  PersonalRig t;
  const OrvoNativePageCallbacks c = t.callbacks();
  t.open(new OrvoNativeTutorialPage(c.back, c.home));
  // Follows the circular focus chain from the field. True means the button comes up before any
  // other widget that Tab could stop at; false means something else is in between or the walk came
  // back to the field.
  const auto tabbedBefore = [&](const QString& field, const QString& button) {
    // The suffixes lead to the inner widgets that take the focus; the named outer ones only wrap
    // them.
    QWidget* edit = t.find<QWidget>(field + "-edit");
    QWidget* target = t.find<QWidget>(button + "-button");
    if (!edit || !target) return false;
    for (QWidget* w = edit->nextInFocusChain(); w != edit; w = w->nextInFocusChain()) {
      if (w == target) return true;
      // Hidden or disabled widgets and those Tab does not visit are passed over. So are widgets
      // with a focus proxy, since they hand the focus on and are no stop of their own.
      if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()) return false;
    }
    return false;
  };
  EXPECT_TRUE(tabbedBefore("tutorial-name", "tutorial-next-name"));
  t.type("tutorial-name", "Ada");
  t.tap("tutorial-next-name");
  ASSERT_TRUE(t.shown("tutorial-step-2"));
  // Checked again after the step changed, because moving the field into another parent can change
  // its place in the chain.
  EXPECT_TRUE(tabbedBefore("tutorial-new-name", "tutorial-next-new-name"));
}

TEST(Tutorial, BackFromTheThirdStep) {
  PersonalRig t;
  const OrvoNativePageCallbacks c = t.callbacks();
  t.open(new OrvoNativeTutorialPage(c.back, c.home));
  t.type("tutorial-name", "Ada");
  t.tap("tutorial-next-name");
  t.tap("tutorial-next-new-name");
  t.type("tutorial-temple", "Shore");
  // With both names filled in, the refusal to save leaves its status behind for the rest of this
  // test, which follows when that status goes away.
  t.tap("tutorial-save");
  t.systemBack();
  ASSERT_TRUE(t.shown("tutorial-step-2"));
  EXPECT_NE(t.status("tutorial-status"), "") << "the not-connected status stays";
  // Continue moves on to the third step again, so the two backs below lead to step two and then to
  // step one, still inside the program.
  t.tap("tutorial-next-new-name");
  EXPECT_EQ(t.status("tutorial-status"), "") << "until Continue succeeds";
  t.systemBack();
  t.systemBack();
  EXPECT_TRUE(t.shown("tutorial-step-1"));
  EXPECT_EQ(t.backs, 0);
  t.systemBack();
  EXPECT_EQ(t.backs, 1);
}

// Velmor Paint

struct PaintRig : PersonalRig {
  OrvoNativePaintPage* paint = nullptr;
  void openPaint() {
    const OrvoNativePageCallbacks c = callbacks();
    paint = new OrvoNativePaintPage(c.back, c.home);
    open(paint, 480, false, 2400);
  }
  QWidget* canvas() const { return find("paint-canvas"); }
  // Canvas units times the zoom give widget pixels, which are then mapped to the window the events
  // are sent to. The zoom must be the one the slider is set to, or the press lands on another
  // spot.
  QPoint at(QPointF canvasPoint, double zoom = 1) const {
    return canvas()->mapTo(rig.window.get(), (canvasPoint * zoom).toPoint());
  }
  QWindow* window() const { return rig.window->windowHandle(); }
  QString label(const QString& key) const { return find<PersonalLabel>(key)->text(); }
  // A move goes 10 units right and 5 down from the one before, so five moves end at (50, 25) from
  // the start. No moves at all make a tap.
  void drag(QPointF from, int moves, double zoom = 1) {
    // The canvas must be brought into reach before the points are computed, because at() maps them
    // from where the canvas stands at that moment.
    ASSERT_TRUE(reach(canvas()));
    QTest::mousePress(window(), Qt::LeftButton, {}, at(from, zoom));
    for (int i = 1; i <= moves; ++i) QTest::mouseMove(window(), at(from + QPointF(10.0 * i, 5.0 * i), zoom));
    // Released where the last move ended, so the release itself covers no distance and gives no
    // reason for another stroke.
    QTest::mouseRelease(window(), Qt::LeftButton, {}, at(from + QPointF(10.0 * moves, 5.0 * moves), zoom));
    QCoreApplication::processEvents();
  }
};

TEST(VelmorPaint, OpensOnTheThirdPaletteWithItsFirstColour) {
  PaintRig p;
  p.openPaint();
  // Indices count from zero, so 2 is the third palette. The swatch names count from one:
  // paint-color-0 is called "color 1".
  const PaintingPalette& third = PaintingPalette::all()[2];
  EXPECT_EQ(p.find<OrvoDropdown>("paint-palette")->currentText(), third.title);
  EXPECT_EQ(p.find<Section>("paint-palette-section")->descriptionText()->text(), third.artist + " · " + third.period);
  EXPECT_EQ(p.find("paint-color-0")->accessibleName(), third.title + " color 1");
  EXPECT_EQ(p.label("paint-brush-size-label"), "Brush Size · 7");
  EXPECT_EQ(p.label("paint-opacity-label"), "Opacity · 100%");
  EXPECT_EQ(p.label("paint-zoom-label"), QString::fromUtf8("Zoom · 1.0×"));
  EXPECT_EQ(p.label("paint-stroke-count"), "Freehand strokes: 0");
  EXPECT_TRUE(p.find<AccentModeButton>("paint-brush")->isSelected());
}

TEST(VelmorPaint, OneTapOneStrokeAndNMovesNStrokes) {
  // The press alone makes a stroke only if no move follows: a tap counts 1, but five moves count 5
  // and not 6. The last row shows that the count does not depend on the zoom.
  const struct {
    int moves;
    double zoom;
  } rows[] = {{0, 1}, {1, 1}, {5, 1}, {3, 2}};
  for (const auto& row : rows) {
    PaintRig p;
    p.openPaint();
    // Set before the drag, which converts its points with the same factor.
    if (row.zoom != 1) p.find<OrvoSlider>("paint-zoom")->setValue(row.zoom);
    p.drag(QPointF(40, 40), row.moves, row.zoom);
    const qsizetype expected = row.moves == 0 ? 1 : row.moves;
    EXPECT_EQ(p.paint->strokeCount(), expected) << row.moves << " moves at zoom " << row.zoom;
    EXPECT_EQ(p.label("paint-stroke-count"), QStringLiteral("Freehand strokes: %1").arg(expected));
  }
}

TEST(VelmorPaint, GesturesArriveInUnscaledCanvasUnitsAndTheEraserPaintsTheCanvas) {
  PaintRig p;
  p.openPaint();
  p.find<OrvoSlider>("paint-zoom")->setValue(2);
  // 600 pixels at zoom 2 means a canvas 300 units wide. The new size may come later than the
  // slider's change, and a press before it would be mapped on the old one.
  ASSERT_TRUE(waitUntil([&] { return p.canvas()->width() == 600; }));
  p.drag(QPointF(100, 100), 0, 2);
  // The dot lands where the canvas unit (100, 100) is drawn: 200 pixels in at zoom 2.
  QImage image(p.canvas()->size(), QImage::Format_ARGB32);
  // The image has the canvas's own size, so its pixel (200, 200) is the widget's pixel (200, 200),
  // where unit (100, 100) is drawn at zoom 2.
  p.canvas()->render(&image);
  const QColor first = QColor::fromRgb(PaintingPalette::all()[2].colors[0]);
  EXPECT_EQ(image.pixelColor(200, 200).rgb(), first.rgb());

  // At 10% a dot that obeyed the slider would leave most of the first colour showing through.
  // Finding the exact colour afterwards proves that the eraser does not use the opacity.
  p.find<OrvoSlider>("paint-opacity")->setValue(0.1);
  EXPECT_EQ(p.label("paint-opacity-label"), "Opacity · 10%");
  p.tap("paint-eraser");
  p.find<OrvoSlider>("paint-zoom")->setValue(2);
  p.drag(QPointF(100, 100), 0, 2);
  p.canvas()->render(&image);
  EXPECT_EQ(image.pixelColor(200, 200).rgb(), QColor::fromRgba(0xFF1C1814).rgb()) << "full strength whatever the opacity";

  // A swatch or another palette switches back to the brush.
  p.tap("paint-color-3");
  EXPECT_TRUE(p.find<AccentModeButton>("paint-brush")->isSelected());
  EXPECT_FALSE(p.find<AccentModeButton>("paint-eraser")->isSelected());
}

TEST(VelmorPaint, SaveLoadExportAndClearAnswerWithoutStorage) {
  PaintRig p;
  p.openPaint();
  // Saving and exporting ask for a stroke first, so their answers differ between an empty and a
  // drawn canvas. Loading needs no drawing and answers the same both times.
  const struct {
    const char* button;
    const char* empty;
    const char* drawn;
  } rows[] = {
      {"paint-save", "Draw a freehand stroke before saving.", "Paint slot storage is not connected. Nothing was reported as saved."},
      {"paint-load", "Paint slot storage is not connected. Nothing was loaded.", "Paint slot storage is not connected. Nothing was loaded."},
      {"paint-export", "Draw a freehand stroke before exporting.",
       "The image export adapter is not connected. No file or share sheet was created."},
  };
  for (const auto& row : rows) {
    p.tap(row.button);
    EXPECT_EQ(p.status("paint-status"), row.empty) << row.button;
  }
  // Two moves make two strokes. The loop below expects still two after every button, so none of
  // them may change the drawing.
  p.drag(QPointF(20, 20), 2);
  for (const auto& row : rows) {
    p.tap(row.button);
    EXPECT_EQ(p.status("paint-status"), row.drawn) << row.button;
    EXPECT_EQ(p.paint->strokeCount(), 2) << row.button;
  }
  p.tap("paint-clear");
  EXPECT_EQ(p.paint->strokeCount(), 0);
  // Clearing an empty canvas is not refused; it gives the same confirmation.
  p.tap("paint-clear");
  EXPECT_EQ(p.status("paint-status"), "Canvas cleared.");
}

// Ruzediv

TEST(Ruzediv, TheCleanUpTouchesOnlyBlankRunsAndLongBreaks) {
  // A run of spaces and tabs becomes one space, and three or more line breaks become two. In "a\n
  // \nb" the lone space splits the breaks, so neither rule applies. With carriage returns in
  // between, the breaks do not follow each other directly either, and that text stays as it is.
  const struct {
    const char* in;
    const char* out;
  } rows[] = {
      {"a\t\tb  c", "a b c"},   {"a\n\n\n\nb", "a\n\nb"}, {"a\n\nb", "a\n\nb"},       {"a\n \nb", "a\n \nb"},
      {"a\r\n\r\nb", "a\r\n\r\nb"}, {"a \t b", "a b"},    {"a\n\n\nb\n\n\n\n\nc", "a\n\nb\n\nc"},
  };
  for (const auto& row : rows) EXPECT_EQ(OrvoNativeAccentPage::localCleanup(QString::fromUtf8(row.in)), row.out) << row.in;
}

struct AccentRig : PersonalRig {
  void openAccent() {
    const OrvoNativePageCallbacks c = callbacks();
    open(new OrvoNativeAccentPage(c.back, c.home), 480, false, 2600);
  }
  // Clears before typing, so the text replaces the document and is not added to it.
  void write(const QString& text) {
    clear("accent-document");
    type("accent-document", text);
  }
  // Walks the rows from index 0, the oldest, until one is missing or hidden. The result gives the
  // number of revisions and the current one together: {"-", "*"} is two revisions with the second
  // current. A closed history gives an empty list.
  QStringList revisions() const {
    QStringList texts;
    for (int i = 0;; ++i) {
      QWidget* row = find(QStringLiteral("accent-revision-%1").arg(i));
      if (!row || !row->isVisibleTo(rig.window.get())) return texts;
      texts.append(row->property("current").toBool() ? QStringLiteral("*") : QStringLiteral("-"));
    }
  }
};

TEST(Ruzediv, UndoRedoAndARedoBranchDropped) {
  AccentRig a;
  a.openAccent();
  EXPECT_EQ(a.find<Section>("accent-editor")->descriptionText()->text(), "Fine letter · Graceful · create");
  EXPECT_EQ(a.buttonText("accent-history"), "Edition History (0)");
  EXPECT_FALSE(a.shown("accent-edition-history"));

  // A blank document is refused before the history is touched, so the count stays 0.
  a.write("  \n ");
  a.tap("accent-apply");
  EXPECT_EQ(a.status("accent-status"), "Add document text before revising it.");
  EXPECT_EQ(a.buttonText("accent-history"), "Edition History (0)");

  // Each round cleans the text and keeps the result as a new revision, so the history is now "one
  // a", "two b", "three c" with the last current.
  for (const char* text : {"one  a", "two  b", "three  c"}) {
    a.write(text);
    a.tap("accent-apply");
  }
  EXPECT_EQ(a.fieldText("accent-document"), "three c");
  a.tap("accent-redo");
  EXPECT_EQ(a.status("accent-status"), "No later local revision is available.");
  // Two steps back from revision 3 lead to revision 1, where the third undo finds nothing earlier
  // and changes only the status.
  a.tap("accent-undo");
  a.tap("accent-undo");
  EXPECT_EQ(a.fieldText("accent-document"), "one a");
  EXPECT_EQ(a.status("accent-status"), "Moved to the previous local revision.");
  a.tap("accent-undo");
  EXPECT_EQ(a.status("accent-status"), "No earlier local revision is available.");
  // Forward to 2 and back to 1 again, so that two later revisions exist when the next text is
  // applied.
  a.tap("accent-redo");
  EXPECT_EQ(a.fieldText("accent-document"), "two b");
  a.tap("accent-undo");

  // Applying after stepping back drops revisions 2 and 3.
  a.write("new\t\ttext");
  a.tap("accent-apply");
  // Revision 1 and the new text make two. Had the dropped branch stayed, the count would be 4.
  EXPECT_EQ(a.buttonText("accent-history"), "Edition History (2)");
  a.tap("accent-history");
  EXPECT_EQ(a.revisions(), QStringList({"-", "*"}));
  a.tap("accent-redo");
  EXPECT_EQ(a.status("accent-status"), "No later local revision is available.");
  // Picking a revision replaces the text and leaves the status.
  a.tap("accent-revision-0");
  EXPECT_EQ(a.fieldText("accent-document"), "one a");
  EXPECT_EQ(a.revisions(), QStringList({"*", "-"}));
  EXPECT_EQ(a.status("accent-status"), "No later local revision is available.");
  // Applying twice without edits adds two equal revisions.
  a.tap("accent-apply");
  a.tap("accent-apply");
  EXPECT_EQ(a.buttonText("accent-history"), "Edition History (3)") << "the branch after revision 1 went first";
}

TEST(Ruzediv, ModesAndCalibrationsChangeOnlyLabels) {
  AccentRig a;
  a.openAccent();
  a.type("accent-document", "My text");
  a.tap("accent-mode-improve");
  EXPECT_TRUE(a.find<AccentModeButton>("accent-mode-improve")->isSelected());
  EXPECT_FALSE(a.find<AccentModeButton>("accent-mode-create")->isSelected());
  EXPECT_EQ(a.find<OrvoTextArea>("accent-document")->label(), "Paste or type your document");
  a.find<OrvoDropdown>("accent-document-type")->setCurrentIndex(2);
  a.find<OrvoDropdown>("accent-writing-accent")->setCurrentIndex(3);
  // The line joins document type, accent and mode in that order; it read "Fine letter · Graceful ·
  // create" when the page opened. The document itself must come through all three changes
  // untouched.
  EXPECT_EQ(a.find<Section>("accent-editor")->descriptionText()->text(), "Proposal · Warm · improve");
  EXPECT_EQ(a.fieldText("accent-document"), "My text");
  a.tap("accent-export");
  EXPECT_EQ(a.status("accent-status"), "No file was written. Export waits for a verified Linux file chooser and document encoder.");
}

// Vivor

TEST(Vivor, TwoQuestionsMakeFiveMessages) {
  PersonalRig v;
  const OrvoNativePageCallbacks c = v.callbacks();
  v.open(new OrvoNativeVivorPage(c.back, c.home));
  v.type("vivor-question", "   ");
  v.tap("vivor-send");
  EXPECT_EQ(v.status("vivor-status"), "Write a question before keeping it.");
  EXPECT_EQ(v.fieldText("vivor-question"), "   ");
  // Message 0 is there from the start, so a refused question is recognised by the absence of
  // message 1.
  EXPECT_FALSE(v.find("vivor-message-1"));
  v.clear("vivor-question");
  v.type("vivor-question", " First? ");
  v.tap("vivor-send");
  v.type("vivor-question", "Second?");
  v.tap("vivor-send");
  EXPECT_EQ(v.status("vivor-status"), "Question kept locally. Nothing was sent to a service.");
  EXPECT_EQ(v.fieldText("vivor-question"), "");
  const QString reply = QString::fromUtf8(
      "Your question is held in this session. Vivor’s authenticated service and selected fusion passages are not connected, so no "
      "answer has been invented.");
  // A null text is not compared with a literal: for index 0 only the sender and the position are
  // checked, and for 2 and 4 the text must be the fixed reply. The opening message and two pairs
  // of question and reply make five.
  const struct {
    const char* text;
    bool fromUser;
  } expected[] = {{nullptr, false}, {"First?", true}, {nullptr, false}, {"Second?", true}, {nullptr, false}};
  for (int i = 0; i < 5; ++i) {
    QWidget* bubble = v.find(QStringLiteral("vivor-message-%1").arg(i));
    ASSERT_TRUE(bubble) << i;
    EXPECT_EQ(bubble->property("fromUser").toBool(), expected[i].fromUser) << i;
    const QString text = bubble->findChild<PersonalLabel*>()->text();
    if (expected[i].text) {
      EXPECT_EQ(text, expected[i].text) << i;
    } else if (i > 0) {
      EXPECT_EQ(text, reply) << i;
    }
    // Every bubble keeps to this width, so short and long messages alike leave room at one side of
    // the row.
    EXPECT_LE(bubble->width(), 292);
    const QWidget* row = bubble->parentWidget();
    // At the right means that the bubble's edge is less than 20 pixels from the row's. Comparing
    // with the sender checks both directions: a reply standing at the right fails as well.
    const bool atRight = bubble->geometry().right() > row->width() - 20;
    EXPECT_EQ(atRight, expected[i].fromUser) << i << ": questions at the right";
  }
  EXPECT_FALSE(v.find("vivor-message-5"));
}

// On a phone the conversation soon runs past the fold: each reply comes into view as it lands, and
// an empty question far down the conversation brings up the notice that says why nothing happened.
TEST(Vivor, TheNewestReplyAndTheNoticeComeIntoView) {
  PersonalRig v;
  const OrvoNativePageCallbacks c = v.callbacks();
  v.open(new OrvoNativeVivorPage(c.back, c.home), 420, false, 730);
  auto* list = v.find<OrvoScrollView>("vivor-message-list");
  ASSERT_TRUE(list);
  // The widget must lie wholly inside the viewport; one that is cut off at the fold does not count
  // as in view.
  const auto inView = [list](QWidget* widget) {
    if (!widget || !widget->isVisible()) return false;
    const QRect shown(widget->mapTo(list->viewport(), QPoint()), widget->size());
    return list->viewport()->rect().contains(shown);
  };
  for (int question = 1; question <= 4; ++question) {
    SCOPED_TRACE(question);
    v.type("vivor-question", QStringLiteral("Question %1?").arg(question));
    v.tap("vivor-send");
    // With the opening message at 0, question n is message 2n - 1 and its reply 2n, so the fourth
    // reply is message 8.
    QWidget* reply = v.find(QStringLiteral("vivor-message-%1").arg(2 * question));
    ASSERT_TRUE(reply);
    // A new bubble has its final place only after the layout ran, so the scroll may come a little
    // later than the tap.
    EXPECT_TRUE(waitUntil([&] { return inView(reply); }));
  }
  // Guards the test itself: if the four replies had fitted on the page, everything would have been
  // in view without any scrolling and nothing would be proved.
  ASSERT_GT(list->verticalScrollBar()->value(), 0) << "the conversation outgrew the phone's page";
  v.type("vivor-question", "  ");
  v.tap("vivor-send");
  EXPECT_TRUE(waitUntil([&] { return inView(v.find("vivor-status")); }));
  EXPECT_EQ(v.status("vivor-status"), "Write a question before keeping it.");
}

// A question of one long word or a pasted link keeps to its bubble inside the phone-wide page.
TEST(Vivor, ALongWordInAQuestionStaysInsideThePage) {
  for (const QString& question : {orvo::test::longWord(), orvo::test::longLink()}) {
    SCOPED_TRACE(question.toStdString());
    PersonalRig v;
    const OrvoNativePageCallbacks c = v.callbacks();
    v.open(new OrvoNativeVivorPage(c.back, c.home), 420);
    v.type("vivor-question", question);
    v.tap("vivor-send");
    // Makes sure that a bubble was created; with no bubble there would be nothing to stick out,
    // and the check below would pass.
    ASSERT_TRUE(v.find("vivor-message-1"));
    EXPECT_EQ(orvo::test::textsOutside(v.rig.window.get(), question.right(30), 420), QStringList());
  }
}

// A query of one long word or a pasted link, shown as the results' title, stays inside the
// phone-wide page.
TEST(Dozud, ALongWordInAQueryStaysInsideThePage) {
  for (const QString& query : {orvo::test::longWord(), orvo::test::longLink()}) {
    SCOPED_TRACE(query.toStdString());
    PersonalRig z;
    const OrvoNativePageCallbacks c = z.callbacks();
    z.open(new OrvoNativeDozudPage(c.back, c.home), 420);
    z.type("dozud-search-field", query);
    z.tap("dozud-search");
    // The results view must be showing before its texts are measured, since it is the one that
    // turns the query into a title.
    ASSERT_EQ(z.title(), "Dozud Search");
    // The title is the query upper-cased.
    EXPECT_EQ(orvo::test::textsOutside(z.rig.window.get(), query.right(30).toUpper(), 420), QStringList());
  }
}

// Dozud and News: where back goes from each view.

TEST(Dozud, SearchAndLivingPagesAndTheBackTable) {
  PersonalRig z;
  const OrvoNativePageCallbacks c = z.callbacks();
  z.open(new OrvoNativeDozudPage(c.back, c.home));
  z.tap("dozud-search");
  EXPECT_EQ(z.status("dozud-status"), "Enter a search first.");
  EXPECT_EQ(z.title(), "Dozud");
  z.type("dozud-search-field", "  stars ");
  // Enter in the field acts as the search button. The query is trimmed and upper-cased for the
  // title only, so the field can still show it as typed at the end.
  z.pressEnter("dozud-search-field");
  EXPECT_EQ(z.title(), "Dozud Search");
  auto* results = z.find<Section>("dozud-results");
  EXPECT_EQ(results->titleText()->text(), "STARS");
  EXPECT_EQ(results->descriptionText()->text(), "No connected response");
  const QString notConnected = "Dozud Search is not connected. No query was sent and no results were created.";
  EXPECT_EQ(z.status("dozud-status"), notConnected);

  // The steps build on each other: the first starts on the results view opened above, the others
  // where the previous back led. An empty name opens nothing, so that step is a back alone.
  const struct {
    const char* open;  // "" to stay
    const char* title;
    int backs;
  } steps[] = {
      {"", "Dozud", 0},                       // results → home
      {"dozud-open-living-pages", "Dozud", 0},  // living pages → home
      {"", "Dozud", 1},                       // home → leaves
  };
  for (const auto& step : steps) {
    if (*step.open) {
      z.tap(step.open);
      EXPECT_EQ(z.title(), "Living Pages");
    }
    z.systemBack();
    EXPECT_EQ(z.title(), step.title);
    // Stays 0 while back moves between views and becomes 1 only on the home view, where the
    // program hands the request on to its caller.
    EXPECT_EQ(z.backs, step.backs);
  }
  EXPECT_EQ(z.status("dozud-status"), notConnected) << "a view change keeps the status";
  EXPECT_EQ(z.fieldText("dozud-search-field"), "  stars ") << "the field keeps the query as typed";
  EXPECT_EQ(z.buttonText("dozud-open-living-pages"), "Living Pages (0)");
}

TEST(News, RefreshAndInformationAndTheBackTable) {
  PersonalRig n;
  const OrvoNativePageCallbacks c = n.callbacks();
  n.open(new OrvoNativeNewsPage(c.back, c.home));
  EXPECT_EQ(n.title(), "Velmor Times");
  EXPECT_EQ(n.status("news-status"), "");
  n.tapWidget(n.find("news-refresh"));
  const QString notConnected = "The Velmor Times Firebase feed adapter is not connected. No articles were substituted.";
  EXPECT_EQ(n.status("news-status"), notConnected);
  EXPECT_TRUE(n.shown("news-empty-feed"));
  // No feed means no articles to take categories from, so the list has its fixed entry only.
  EXPECT_EQ(n.find<OrvoDropdown>("news-category")->items(), QStringList({"All"}));

  // From the information view back leads to the front page without leaving. The second back starts
  // there and leaves; the title does not change, because the rig counts the request and keeps the
  // page open.
  const struct {
    const char* open;
    const char* titleAfterBack;
    int backs;
  } steps[] = {{"news-open-info", "Velmor Times", 0}, {"", "Velmor Times", 1}};
  for (const auto& step : steps) {
    if (*step.open) {
      n.tap(step.open);
      EXPECT_EQ(n.title(), "News Information");
    }
    n.systemBack();
    EXPECT_EQ(n.title(), step.titleAfterBack);
    EXPECT_EQ(n.backs, step.backs);
  }
  EXPECT_EQ(n.status("news-status"), notConnected);
}

TEST(RevoruVuru, RequestsAreAnsweredWithWhatIsNotConnected) {
  PersonalRig ch;
  const OrvoNativePageCallbacks c = ch.callbacks();
  ch.open(new OrvoNativeChefPage(c.back, c.home));
  ch.type("chef-request", "  \n ");
  ch.tap("chef-create-meal");
  EXPECT_EQ(ch.status("chef-status"), "Describe the meal you want to prepare.");
  // A refused request is left as it was typed, blanks included.
  EXPECT_EQ(ch.fieldText("chef-request"), "  \n ");
  ch.clear("chef-request");
  ch.type("chef-request", "Bread");
  const QString sentence = "Revoru Vuru needs both its culinary corpus retriever and authenticated structured-JSON generator. No "
                           "meal was invented.";
  // Asked twice, since the first answer must not leave the page busy or disabled.
  for (int i = 0; i < 2; ++i) {
    ch.tap("chef-create-meal");
    EXPECT_EQ(ch.status("chef-status"), sentence);
  }
  // The request stays after the answer, unlike Vivor's question, which is cleared once it is kept.
  EXPECT_EQ(ch.fieldText("chef-request"), "Bread");
}

}  // namespace
