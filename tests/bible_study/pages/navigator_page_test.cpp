/*
 * Drives the study page in a real window and checks what a reader would see in its reader, study
 * and saved tabs and in the sheets it opens; two tests go lower, to the splitting of a verse and
 * the painting of a card's frame. A typical test puts the page up, acts on widgets found by object
 * name or through page() and sheet(), waits for work that ends on a later turn, then reads the
 * widgets, the store or the recorded calls. The fixture's library, repository, preferences,
 * backend and account id are shared state, and a test sets them before the page reads them.
 * Replies queued in the library have to be there before the action that uses them. Tests that open
 * several pages often close the old window or change the account id between them, so nothing saved
 * is carried over.
 */
#include "tests/bible_study/pages/navigator_pages_fixture.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QLineEdit>

#include "app/common/orvo_completion.h"

#include "app/bible_study/pages/navigator_cards.h"
#include "app/bible_study/pages/navigator_progress_header.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/chrome/orvo_ring_press.h"
#include "tests/support/orvo_text_bounds.h"
#include "tests/support/orvo_row_subtitle.h"

using orvo::test::NavigatorRig;
using orvo::test::waitUntil;

namespace {

// Gives the reference keys in the order of the verses, duplicates included, so a whole list is
// compared in one expectation. A key reads book, chapter and verse, as 1:1:1 for Genesis 1:1; no
// verses give an empty list.
QStringList keysOf(const QList<OrxVerse>& verses) {
  QStringList keys;
  for (const OrxVerse& v : verses) keys << v.reference.key();
  return keys;
}

}  // namespace

// Genesis has two chapters here, with three verses and two. Chapter 1 is therefore the end where
// the previous step is disabled, and chapter 2 the end where the next step is.
TEST_F(NavigatorRig, ReaderStepsThroughABookAndStudiesAWordOrTheVerse) {
  open();
  EXPECT_EQ(page()->book(), 1);
  EXPECT_EQ(page()->chapter(), 1);
  EXPECT_EQ(page()->verseCards().size(), 3);
  EXPECT_NE(findText<OrvoText>(QStringLiteral("ORX \u00b7 Sealed edition")), nullptr);
  EXPECT_NE(findText<OrvoText>(QStringLiteral("Tap a word or verse to study.")), nullptr);
  shoot(QStringLiteral("reader"));
  EXPECT_FALSE(find(QStringLiteral("navigator-previous"))->isEnabled());
  click(QStringLiteral("navigator-next"));
  EXPECT_EQ(page()->chapter(), 2);
  EXPECT_EQ(page()->verseCards().size(), 2);
  EXPECT_TRUE(find(QStringLiteral("navigator-previous"))->isEnabled());
  EXPECT_FALSE(find(QStringLiteral("navigator-next"))->isEnabled());  // never into Exodus
  click(QStringLiteral("navigator-previous"));
  EXPECT_EQ(page()->chapter(), 1);

  // Another book starts at its first chapter; the list is the new chapter's from its top.
  page()->showChapter(1, 2);
  settle();
  // The drop-down counts from 0 and the books from 1, so index 2 is book 3. The page was left on
  // chapter 2 just before, so arriving at chapter 1 shows a reset and not a leftover.
  find<OrvoDropdown>(QStringLiteral("navigator-book"))->setCurrentIndex(2);
  settle();
  EXPECT_EQ(page()->book(), 3);
  EXPECT_EQ(page()->chapter(), 1);
  // The 57 cards are not all there after one settle, so their number is waited for before their
  // places are compared.
  EXPECT_TRUE(waitUntil([this] { return page()->verseCards().size() == 57; }));
  settle();
  // The cards of later turns stand one below the other, each as tall as its text needs.
  const QList<NavigatorVerseCard*> cards = page()->verseCards();
  // Starts at 1 because a card is compared with the one before it. QRect::bottom() is top plus
  // height minus 1, so touching cards pass: one at 0 with height 50 has its bottom at 49, and the
  // next may begin at 50.
  for (qsizetype i = 1; i < cards.size(); ++i) {
    EXPECT_TRUE(cards[i]->isVisible()) << i;
    EXPECT_GT(cards[i]->geometry().top(), cards[i - 1]->geometry().bottom()) << i;
    EXPECT_EQ(cards[i]->height(), cards[i]->heightForWidth(cards[i]->width())) << i;
  }
  // The name carries the book and the chapter, so this fails when no list for chapter 1 of book 3
  // is there, even if the page's own numbers have moved on.
  EXPECT_NE(find(QStringLiteral("chapter-3-1")), nullptr);
  page()->showChapter(1, 1);
  settle();

  // Tapping "beginning" in Genesis 1:1 studies that word with the verse.
  NavigatorVerseCard* first = page()->verseCards().value(0);
  // value(0) gives a null pointer for an empty list instead of reading past it, and the assertion
  // ends the test before that pointer is used.
  ASSERT_TRUE(first);
  NavigatorVerseText* text = first->text();
  // A height asked for at another width leaves the lines where the text is drawn, and the hint
  // of a laid-out text is its height at its own width.
  ASSERT_GT(text->heightForWidth(text->width() / 3), text->height());
  // These two checks come after the question about a third of the width. Had that question
  // rearranged the lines, the hint would no longer equal the height, or the last segment would lie
  // below the text's lower edge.
  EXPECT_EQ(text->sizeHint().height(), text->height());
  EXPECT_LT(text->segmentPosition(int(text->segments().size()) - 1).y(), text->height());
  // -1 stands for not found and is caught by the assertion after the loop. The loop runs to the
  // end, so of several segments with this word the last one is taken.
  int beginning = -1;
  for (int i = 0; i < text->segments().size(); ++i) {
    if (text->segments()[i].text == QLatin1String("beginning")) beginning = i;
  }
  ASSERT_GE(beginning, 0);
  const QPoint at = text->segmentPosition(beginning).toPoint();
  // The hit test is checked at the very point that is clicked next. A wrong answer is reported
  // here, before it could show up as a sheet about another word.
  EXPECT_EQ(text->wordAt(at), QStringLiteral("beginning"));
  clickAt(text, at);
  // The sheet has to exist before it can be asked whether it is loading, so the order of the two
  // conditions matters.
  ASSERT_TRUE(waitUntil([this] { return sheet() && !sheet()->isLoading(); }));
  EXPECT_EQ(sheet()->studyWord(), QStringLiteral("beginning"));
  // The verse comes along with the word: the sheet holds Genesis 1:1 as its one passage and as its
  // reference, while the query is the word alone.
  EXPECT_EQ(keysOf(sheet()->verses()), QStringList{"1:1:1"});
  EXPECT_EQ(sheet()->selectedReference(), OrxReference(1, 1, 1));
  EXPECT_EQ(sheet()->effectiveQuery(), QStringLiteral("beginning"));
  shoot(QStringLiteral("sheet-word"));
  click(QStringLiteral("navigator-study-close"));
  ASSERT_TRUE(waitUntil([this] { return !sheet(); }));

  // The label studies the verse by its label.
  click(first->labelButton());
  ASSERT_TRUE(waitUntil([this] { return sheet() && !sheet()->isLoading(); }));
  EXPECT_EQ(sheet()->effectiveQuery(), QStringLiteral("Genesis 1:1"));
  // Qt treats a null and an empty string as equal, so this asks for an empty resource query; the
  // verse's label is found in the effective query instead.
  EXPECT_EQ(sheet()->resourceQuery(), QString());
}

// A card on screen whose label asks for another size (a style of its own, a theme) places its row,
// its text and itself again, and the list moves the cards below: nothing keeps the old size.
TEST_F(NavigatorRig, VerseCardFollowsItsLabelsNewSize) {
  open(1280, 720);
  const QList<NavigatorVerseCard*> cards = page()->verseCards();
  // Two cards are needed: the first one is changed, and the second shows whether the list moved
  // what lies below.
  ASSERT_GE(cards.size(), 2);
  NavigatorVerseCard* card = cards[0];
  OrvoButton* label = card->labelButton();
  const int heightBefore = card->height();
  const int textTopBefore = card->text()->y();
  OrvoButtonStyle taller;
  taller.minimumSize = QSizeF(64, 72);
  // The label alone is touched. Neither the card nor the list is asked to lay itself out, so the
  // changes checked below have to come from the label's new size reaching them.
  label->setStyleOverride(taller);
  ASSERT_TRUE(waitUntil([&] { return card->height() == heightBefore + 32; })) << card->height();
  settle();
  EXPECT_EQ(label->height(), 72);
  // The same growth of 32 has to arrive in two places, the card's height and the top of the text.
  // If the card alone grew, the taller label would reach into the text.
  EXPECT_EQ(card->text()->y(), textTopBefore + 32);
  // The save button stays centred on the label's row, at the card's right.
  EXPECT_EQ(card->saveButton()->geometry().center().y(), label->geometry().center().y());
  // QRect::right() is the last column inside the rectangle, so width minus 9 leaves 8 free
  // columns. In a card 400 wide the button ends at column 391, and 392 to 399 stay empty.
  EXPECT_EQ(card->saveButton()->geometry().right(), card->width() - 9);
  EXPECT_EQ(card->height(), card->heightForWidth(card->width()));
  EXPECT_GT(cards[1]->geometry().top(), card->geometry().bottom());
}

// The cards of a long chapter's later turns join a list on screen. A card on screen is never
// given, nor painted at, another height than its text needs (squeezed while the list catches up,
// it could be painted so whenever a frame falls in that turn).
TEST_F(NavigatorRig, CardsJoiningAListOnScreenKeepTheirHeight) {
  open(1280, 720);
  // One moment at which a card on screen was resized or painted, with the height it had and the
  // height its text needed at that width. The word for the event points to a string literal, so it
  // stays valid as long as the record does.
  struct Seen {
    QString name;
    const char* when;
    int height;
    int needed;
  };
  // Collects records and judges nothing, so the expectations can run once the chapter is complete.
  // A local class cannot carry Q_OBJECT, and this one needs none, since eventFilter is an ordinary
  // virtual function.
  class CardWatch : public QObject {
   public:
    QList<Seen> seen;

   protected:
    // Installed on the application, the filter is shown the events of its other objects too; the
    // cast gives null for whatever is not a verse card. When a resize event is sent the widget
    // already has its new geometry, so height() is the height the card was just given.
    bool eventFilter(QObject* watched, QEvent* event) override {
      auto* card = qobject_cast<NavigatorVerseCard*>(watched);
      if (card && card->isVisible() && (event->type() == QEvent::Paint || event->type() == QEvent::Resize)) {
        seen.append({card->objectName(), event->type() == QEvent::Paint ? "painted" : "resized", card->height(),
                     card->heightForWidth(card->width())});
      }
      // False lets the event go on to the card, which therefore paints and resizes as it would
      // without the watch.
      return false;
    }
  } watch;
  // Installed after the opening chapter is on screen, so the records belong to the change of
  // chapter. If an assertion ends the test early, Qt drops the filter when watch is destroyed.
  qApp->installEventFilter(&watch);
  page()->showChapter(3, 1);
  ASSERT_TRUE(waitUntil([this] { return page()->verseCards().size() == 57; }));
  settle();
  qApp->removeEventFilter(&watch);
  // With no records the loop below would pass without having compared anything.
  EXPECT_FALSE(watch.seen.isEmpty());
  for (const Seen& s : watch.seen) EXPECT_EQ(s.height, s.needed) << s.name.toStdString() << " " << s.when;
}

// A segment is either a word or what stands between words. Five words and the four spaces between
// them make 9 segments, and a closing full stop makes 10. In the last case the apostrophe and the
// hyphen belong to their words while the dash separates: Don't, space, stop, dash, well-known,
// full stop, which is 6 segments with 3 words.
TEST_F(NavigatorRig, VerseSegmentsAlternateWordsAndTheRest) {
  const struct {
    const char* text;
    int segments;
    int words;
  } cases[] = {
      {"one two three four five", 9, 5},
      {"one two three four five.", 10, 5},
      {"Don't stop\u2014well-known.", 6, 3},
  };
  for (const auto& c : cases) {
    // The dash takes three bytes in the table's narrow string, so the text has to be decoded as
    // UTF-8; read as Latin-1 it would become three characters.
    const QList<NavigatorVerseSegment> segments = navigatorVerseSegments(QString::fromUtf8(c.text));
    int words = 0;
    QString whole;
    for (const NavigatorVerseSegment& segment : segments) {
      EXPECT_FALSE(segment.text.isEmpty());
      // The flag is a bool and adds 1 for a word and 0 for anything else.
      words += segment.word;
      // Joined again, the segments must give the verse back exactly, so no character may be lost,
      // doubled or moved by the splitting.
      whole += segment.text;
    }
    EXPECT_EQ(segments.size(), c.segments) << c.text;
    EXPECT_EQ(words, c.words) << c.text;
    EXPECT_EQ(whole, QString::fromUtf8(c.text));
  }
}

// The card's ground is the rounded path filled and stroked, pixel for pixel, on any ground,
// in any colours (translucent too), at any size and offset, and under a scaled painter.
TEST(NavigatorCardFrame, PaintsExactlyTheFilledAndStrokedRoundedPath) {
  // The yardstick for the comparison. The inset of 4.5 puts the centre of the 1 wide line in the
  // middle of a pixel, so unscaled and at a whole offset its left side covers 4 to 5, exactly one
  // column. The fill comes first and the line over it, which shows in the result when the line is
  // translucent. The painter has no brush set, so drawPath adds the line and no second fill.
  const auto plain = [](QPainter& painter, const QRect& rect, const QColor& fill, const QColor& line) {
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect).adjusted(4.5, 4.5, -4.5, -4.5), 12, 12);
    painter.fillPath(path, fill);
    painter.setPen(QPen(line, 1));
    painter.drawPath(path);
  };
  // Two opaque pairs and two translucent ones. Where a part is painted twice by mistake, opaque
  // colours hide it, while translucent ones come out denser there.
  const struct {
    QColor fill, line;
  } looks[] = {{QColor(255, 255, 255), QColor(202, 196, 208)},
               {QColor(29, 27, 32), QColor(73, 69, 79)},
               {QColor(232, 222, 248, 140), QColor(0, 0, 0, 90)},
               {QColor(10, 200, 30, 17), QColor(255, 0, 0, 200)}};
  // An opaque ground, a fully transparent one and a translucent one, so the alpha left in the
  // image is compared as well as the colour.
  const QColor grounds[] = {QColor(250, 248, 255), QColor(0, 0, 0, 0), QColor(100, 150, 200, 180)};
  // At 30 by 30 the inset leaves 21, less than the 24 that two corners of radius 12 take, so the
  // corners have to shrink and no straight edge is left. At 41 by 41 there are 32, with 8 of
  // straight edge between the corners.
  const QSize sizes[] = {{30, 30}, {41, 41}, {42, 90}, {403, 89}, {1246, 63}, {1247, 1501}};
  // Whole offsets at scale 1 keep the straight edges on pixel borders. The offset of 0.5 and 0.25
  // puts them between pixels, and so does the scale of 1.5, where the left line runs from 6 to
  // 7.5, so the smoothed edge pixels must agree as well.
  const struct {
    QPointF offset;
    qreal scale;
    bool clipped;
  } placings[] = {{{0, 0}, 1, false}, {{3, 7}, 1, false}, {{5, 2}, 1, true},
                  {{1, 1}, 2, false}, {{0.5, 0.25}, 1, false}, {{0, 0}, 1.5, false}};
  for (const auto& look : looks) {
    for (const QColor& ground : grounds) {
      for (const QSize& size : sizes) {
        for (const auto& placing : placings) {
          // Room for the largest placing with a margin around it: a frame of 30 at scale 2 and
          // offset 1 ends at 61 on a canvas of 80. Paint that strays past the frame then lands
          // inside the image and is compared too.
          const QSize canvas = (size + QSize(10, 10)) * 2;
          QImage expected(canvas, QImage::Format_ARGB32_Premultiplied);
          expected.fill(ground);
          // Both images start from the same ground, and copy() gives the second one pixels of its
          // own.
          QImage drawn = expected.copy();
          // Translating before scaling keeps the offset in image pixels: offset 1 at scale 2 moves
          // the frame by 1 and not by 2. The clip is set last and so uses the frame's own
          // coordinates; for the 30 by 30 frame it runs from 3 to about 16 across and cuts through
          // the frame.
          const auto place = [&](QPainter& painter) {
            painter.translate(placing.offset);
            painter.scale(placing.scale, placing.scale);
            if (placing.clipped) painter.setClipRect(QRectF(QPointF(3, 2.5), QSizeF(size) / 2.3));
          };
          {
            // The braces end this painter, and the next one likewise, before the images are
            // compared, so both drawings are finished by then.
            QPainter painter(&expected);
            place(painter);
            plain(painter, QRect(QPoint(0, 0), size), look.fill, look.line);
          }
          {
            QPainter painter(&drawn);
            place(painter);
            navigatorPaintCardFrame(painter, QRect(QPoint(0, 0), size), look.fill, look.line);
          }
          // Ends the test at the first difference among 4 x 3 x 6 x 6 = 432 combinations. The
          // message gives the size, placing, fill and ground, enough to find the row that failed.
          ASSERT_EQ(drawn, expected) << size.width() << "x" << size.height() << " at " << placing.offset.x() << ","
                                     << placing.offset.y() << " scale " << placing.scale << " fill "
                                     << look.fill.name(QColor::HexArgb).toStdString() << " on "
                                     << ground.name(QColor::HexArgb).toStdString();
        }
      }
    }
  }
}

TEST_F(NavigatorRig, StudyTabOpensTrimmedQueriesAndListsTheLibrary) {
  open();
  page()->setTab(1);
  settle();
  EXPECT_NE(find(QStringLiteral("navigator-library-edition")), nullptr);
  EXPECT_NE(find(QStringLiteral("navigator-library-test-greek")), nullptr);
  auto* field = find<OrvoTextField>(QStringLiteral("navigator-study-field"));
  ASSERT_TRUE(field);
  field->lineEdit()->setText(QStringLiteral("   "));
  click(QStringLiteral("navigator-study-button"));
  settle();
  EXPECT_EQ(sheet(), nullptr);  // blanks open nothing
  // 600 characters go in and 500 stay, so the limit also holds for text set by a program and not
  // just for typing.
  field->lineEdit()->setText(QString(600, u'a'));
  EXPECT_EQ(field->text().size(), 500);
  // The blanks around the word stay in the field; the query read from the sheet below has lost
  // them.
  field->lineEdit()->setText(QStringLiteral("  love "));
  shoot(QStringLiteral("study-tab"));
  click(QStringLiteral("navigator-study-button"));
  // The sheet and its free reference load separately. The dictionary can be chosen only after its
  // download, so both loads have to be over before the source is read.
  ASSERT_TRUE(waitUntil([this] { return sheet() && !sheet()->isLoading() && !sheet()->isFreeReferenceLoading(); }));
  settle();
  // "love": the word's dictionary is downloaded and chosen; a Source selector replaces the picker.
  EXPECT_EQ(sheet()->effectiveQuery(), QStringLiteral("love"));
  EXPECT_EQ(sheet()->studyWord(), QStringLiteral("love"));
  // A query that is a word has no verse behind it, so the optional reference stays empty.
  EXPECT_FALSE(sheet()->selectedReference().has_value());
  EXPECT_EQ(sheet()->selectedSource(), QStringLiteral("dictionary-easton"));
  EXPECT_EQ(find(QStringLiteral("navigator-commentary-picker")), nullptr);
  auto* source = find<OrvoDropdown>(QStringLiteral("navigator-source"));
  ASSERT_TRUE(source);
  // The Greek module was in the library list before the study began; the dictionary joins it
  // through the download this study started.
  EXPECT_EQ(source->items(), (QStringList{"test-greek", "Easton's Dictionary"}));
  EXPECT_EQ(source->currentText(), QStringLiteral("Easton's Dictionary"));
  EXPECT_NE(findText<OrvoText>(QStringLiteral("Easton on love.")), nullptr);
  shoot(QStringLiteral("sheet-love"));
}

TEST_F(NavigatorRig, SheetForAVerseLabelAPhraseAndAnAdjacentVerse) {
  open();
  const OrxVerse john = verse(43, 3, 16);
  study(QStringLiteral("John 3:16"), john);
  // A verse's label is the effective query but not a resource query, just as when the label is
  // tapped in the reader.
  EXPECT_EQ(sheet()->resourceQuery(), QString());
  EXPECT_EQ(sheet()->effectiveQuery(), QStringLiteral("John 3:16"));
  EXPECT_NE(find(QStringLiteral("navigator-commentary-picker")), nullptr);
  auto* historical = find<OrvoText>(QStringLiteral("navigator-historical-reference"));
  ASSERT_TRUE(historical);
  EXPECT_EQ(historical->text(), QStringLiteral("Historical source reference: John 3:16 (standard numbering). It may "
                                               "differ from the selected ORX passage."));
  // The source is the commentary in use, john-gill, in its volume for the passage's book.
  EXPECT_EQ(sheet()->selectedSource(), QStringLiteral("john-gill-jhn"));
  EXPECT_NE(findText<OrvoText>(QStringLiteral("Gill on John 3:16.")), nullptr);
  // The neighbours on both sides, without the passage itself.
  EXPECT_EQ(keysOf(sheet()->adjacent()), (QStringList{"43:3:15", "43:3:17"}));
  shoot(QStringLiteral("sheet-verse"));

  // An adjacent verse becomes the passage, with its own commentary entry.
  auto* context = find<OrvoExpandableRow>(QStringLiteral("navigator-adjacent"));
  ASSERT_TRUE(context);
  // The neighbouring verses are rows inside this one, so it is opened before one of them is
  // clicked.
  context->setExpanded(true);
  settle();
  click(QStringLiteral("navigator-adjacent-43:3:17"));
  // The new passage alone is not enough to wait for: its commentary entry comes by a load of its
  // own, and the text checked below is that entry.
  ASSERT_TRUE(waitUntil([this] { return keysOf(sheet()->verses()) == QStringList{"43:3:17"} && !sheet()->isFreeReferenceLoading(); }));
  settle();
  EXPECT_FALSE(sheet()->studyWord().has_value());
  EXPECT_EQ(sheet()->effectiveQuery(), QStringLiteral("John 3:17"));
  EXPECT_NE(findText<OrvoText>(QStringLiteral("Gill on John 3:17.")), nullptr);
  click(QStringLiteral("navigator-study-close"));
  ASSERT_TRUE(waitUntil([this] { return !sheet(); }));

  // A phrase: no commentary fits, the free reference answers nothing and no error.
  study(QStringLiteral("walk humbly"));
  EXPECT_TRUE(sheet()->sources().isEmpty());
  EXPECT_NE(find(QStringLiteral("navigator-commentary-picker")), nullptr);
  EXPECT_NE(find(QStringLiteral("navigator-free-reference")), nullptr);
  // Checked next to the presence of the free reference block, because a missing error would also
  // pass if the whole block were absent.
  EXPECT_EQ(find(QStringLiteral("navigator-free-reference-error")), nullptr);
  EXPECT_EQ(find(QStringLiteral("navigator-historical-reference")), nullptr);
  EXPECT_NE(find(QStringLiteral("navigator-no-passage")), nullptr);
}

// On a phone at the largest text size a resident module names its whole attribution and licence,
// and a verse listed under a passage or a word reads in full.
TEST_F(NavigatorRig, OnAPhoneModulesAndListedVersesShowTheirWholeLines) {
  StudyModule module = builtIn(QStringLiteral("test-hebrew"), StudyModuleType::lexicon, {});
  // The manifest is a copy, so editing it leaves the module as it was; a new module has to be made
  // from it. It joins the repository before the first page opens, so the pages opened in the loop
  // find it.
  StudyModuleManifest manifest = module.manifest();
  manifest.attribution = QStringLiteral("The Open Scriptures Hebrew Bible project");
  manifest.license = QStringLiteral("Creative Commons Attribution 4.0");
  repository->add(StudyModule(manifest, {}));
  // What is looked at, the object name of its row, and the steps that bring that row on screen
  // once a page is open.
  struct Case {
    const char* name;
    const char* row;
    std::function<void()> reach;
  };
  // The functions run inside the loop, after open(). They may therefore use page() and sheet(),
  // although no page has been opened when the table is built.
  const Case cases[] = {
      {"a resident module", "navigator-library-test-hebrew", [&] { page()->setTab(1); }},
      {"the context's heading", "navigator-adjacent", [&] { study(QStringLiteral("John 3:16"), verse(43, 3, 16)); }},
      {"an adjacent verse", "navigator-adjacent-43:3:17",
       [&] {
         study(QStringLiteral("John 3:16"), verse(43, 3, 16));
         find<OrvoExpandableRow>(QStringLiteral("navigator-adjacent"))->setExpanded(true);
       }},
      {"a match of a word", "navigator-concordance-match",
       [&] {
         study(QStringLiteral("world"));
         sheet()->selectType(NavigatorStudyType::concordance);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(420, 900, 1.5);
    c.reach();
    settle();
    OrvoListRow* row = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      // Some of the names belong to an expandable row and some to a plain one. The expandable kind
      // keeps its subtitle in its header, so it is tried first and the header is taken; otherwise
      // the plain row is the one to check.
      auto* expandable = find<OrvoExpandableRow>(QString::fromLatin1(c.row));
      row = expandable ? expandable->header() : find<OrvoListRow>(QString::fromLatin1(c.row));
      return row != nullptr;
    }));
    // An empty answer means the subtitle is shown whole; any other answer is printed by the failed
    // expectation along with the full text.
    EXPECT_EQ(orvo::test::subtitleShortfall(row), "") << row->subtitle().toStdString();
  }
}

TEST_F(NavigatorRig, ConcordanceListsTheFirstFortyOfFiftySeven) {
  open();
  // The word occurs in 57 verses. The total reports all of them while the list stops at 40, so the
  // two numbers are checked separately.
  study(QStringLiteral("Grace"));
  sheet()->selectType(NavigatorStudyType::concordance);
  settle();
  auto* word = find<OrvoDropdown>(QStringLiteral("navigator-concordance-word"));
  ASSERT_TRUE(word);
  EXPECT_EQ(word->currentText(), QStringLiteral("Grace"));
  EXPECT_EQ(find<OrvoText>(QStringLiteral("navigator-concordance-total"))->text(),
            QStringLiteral("57 exact-word matches \u00b7 ORX"));
  int rows = 0;
  // The rows share one object name, so they are gathered as children of the window. isVisible()
  // adds 1 for a row on screen and 0 for a hidden one.
  for (QWidget* row : window->findChildren<QWidget*>(QStringLiteral("navigator-concordance-match"))) rows += row->isVisible();
  EXPECT_EQ(rows, 40);
  EXPECT_EQ(find<OrvoText>(QStringLiteral("navigator-concordance-shown"))->text(),
            QStringLiteral("Showing the first 40 exact-word matches."));
  shoot(QStringLiteral("concordance"));

  // The topical module: an empty topic field takes the effective query.
  sheet()->selectSource(QStringLiteral("test-topics"));
  settle();
  EXPECT_EQ(sheet()->resourceQuery(), QStringLiteral("Grace"));
  EXPECT_EQ(find<OrvoTextField>(QStringLiteral("navigator-topic-field"))->text(), QStringLiteral("Grace"));
  EXPECT_NE(findText<OrvoText>(QStringLiteral("Lev 1:1; Lev 1:2")), nullptr);

  // A newer word choice wins over an older one.
  sheet()->selectSource(QStringLiteral("orx"));
  // The two choices follow each other without a turn of the event loop between them, so the second
  // is made while the first may still be at work.
  sheet()->chooseConcordanceWord(QStringLiteral("earth"));
  sheet()->chooseConcordanceWord(QStringLiteral("upon"));
  // The total shows that a result has arrived but not whose it is: "upon" has 57 matches just as
  // "Grace" had. The study word read below tells the choices apart.
  ASSERT_TRUE(waitUntil([this] { return find(QStringLiteral("navigator-concordance-total")) != nullptr; }));
  settle();
  EXPECT_EQ(sheet()->studyWord(), QStringLiteral("upon"));
  EXPECT_EQ(find<OrvoText>(QStringLiteral("navigator-concordance-total"))->text(),
            QStringLiteral("57 exact-word matches \u00b7 ORX"));
}

TEST_F(NavigatorRig, ASheetWhoseAccountChangedTakesNoLateResult) {
  open();
  const auto gate = std::make_shared<orvo::test::TestGate>();
  // The held reply is a proper catalog of the library's own modules. If the sheet took it, it
  // could go on to choose a source, which makes the empty selection checked at the end meaningful.
  nlohmann::ordered_json modules = nlohmann::ordered_json::array();
  for (const auto& module : library.modules) modules.push_back(module.manifest);
  library.nextReplies.append(
      orvo::test::FunctionReply::result({{"schema", "quorrel.navigator.catalog.v1"}, {"modules", modules}}).heldBy(gate));
  // Started without waiting for its end: the test has to go on while the reply is held back and
  // the sheet is still open.
  QCoro::Task<void> opening = page()->openStudy(QStringLiteral("Psalms 23:1"));
  // The moment wanted for the account change: the passages are there and the free reference is
  // still on its way.
  ASSERT_TRUE(waitUntil([this] { return sheet() && !sheet()->isLoading() && sheet()->isFreeReferenceLoading(); }));
  switchOwner(QStringLiteral("u2"));
  settle();
  EXPECT_NE(find(QStringLiteral("navigator-study-account-changed")), nullptr);
  gate->release();
  // The empty queue tells that the reply was taken, not that its effects are over, hence the fixed
  // wait after it.
  ASSERT_TRUE(waitUntil([this] { return library.nextReplies.isEmpty(); }));
  QTest::qWait(400);  // time for a wrong landing of the late answer
  settle();
  // The load stays marked as running because a late result may not change this sheet in any way,
  // not even to end the load.
  EXPECT_TRUE(sheet()->isFreeReferenceLoading());  // the late answer was dropped
  EXPECT_FALSE(sheet()->selectedSource().has_value());
  EXPECT_NE(find(QStringLiteral("navigator-study-account-changed")), nullptr);
  EXPECT_EQ(find(QStringLiteral("navigator-study-type")), nullptr);
  shoot(QStringLiteral("sheet-account-changed"));
  click(QStringLiteral("navigator-study-close-changed"));
  EXPECT_TRUE(waitUntil([this] { return !sheet(); }));
}

TEST_F(NavigatorRig, SavingHighlightingAndNotingFromTheSheet) {
  open();
  const OrxVerse john = verse(43, 3, 16);
  study(QStringLiteral("John 3:16"), john);
  // Kept as a name and looked up for each step: storing a passage builds the card anew, so a
  // pointer to the old one would not last.
  const QString card = QStringLiteral("navigator-passage-43:3:16");
  // Highlight on a verse never saved: saved highlighted with an empty note.
  click(find(card)->findChild<QWidget*>(QStringLiteral("navigator-passage-highlight")));
  EXPECT_EQ(snack(sheet()), QStringLiteral("Passage saved."));
  std::optional<NavigatorSavedPassage> stored = page()->saved()->passage(QStringLiteral("43:3:16"));
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->highlighted);
  EXPECT_EQ(stored->note, QString());
  EXPECT_EQ(stored->label, QStringLiteral("John 3:16"));
  // While the sheet is being rebuilt there may be no card for a moment, so the card is tested
  // before its child is asked for.
  ASSERT_TRUE(waitUntil([&] {
    auto* save = find(card) ? find(card)->findChild<OrvoButton*>(QStringLiteral("navigator-passage-save")) : nullptr;
    return save != nullptr;
  }));
  shoot(QStringLiteral("sheet-highlighted"));

  // A note of only spaces is stored and shown.
  click(find(card)->findChild<QWidget*>(QStringLiteral("navigator-passage-note-button")));
  ASSERT_TRUE(waitUntil([this] { return find(QStringLiteral("navigator-note-field")) != nullptr; }));
  auto* field = find<OrvoTextArea>(QStringLiteral("navigator-note-field"));
  field->setText(QStringLiteral("   "));
  shoot(QStringLiteral("note-dialog"));
  click(buttonIn(find(QStringLiteral("navigator-note-dialog")), QStringLiteral("Save")));
  EXPECT_EQ(snack(sheet()), QStringLiteral("Passage saved."));
  // passage() hands out a copy, so the stored state has to be read again after each action.
  stored = page()->saved()->passage(QStringLiteral("43:3:16"));
  EXPECT_EQ(stored->note, QStringLiteral("   "));
  EXPECT_TRUE(stored->highlighted);
  ASSERT_TRUE(waitUntil([this] { return find(QStringLiteral("navigator-passage-note")) != nullptr; }));

  // Highlight again removes the highlight and keeps the note.
  click(find(card)->findChild<QWidget*>(QStringLiteral("navigator-passage-highlight")));
  EXPECT_EQ(snack(sheet()), QStringLiteral("Passage saved."));
  stored = page()->saved()->passage(QStringLiteral("43:3:16"));
  EXPECT_FALSE(stored->highlighted);
  EXPECT_EQ(stored->note, QStringLiteral("   "));

  // The note dialog of an account that is gone.
  click(find(card)->findChild<QWidget*>(QStringLiteral("navigator-passage-note-button")));
  ASSERT_TRUE(waitUntil([this] { return find(QStringLiteral("navigator-note-field")) != nullptr; }));
  switchOwner(QStringLiteral("u2"));
  // The dialog outlives the account change but turns into a notice: its note field is gone and a
  // Close button takes the place of saving. The wait for that button marks the change as done.
  ASSERT_TRUE(waitUntil([this] { return buttonIn(find(QStringLiteral("navigator-note-dialog")), QStringLiteral("Close")); }));
  EXPECT_EQ(find(QStringLiteral("navigator-note-field")), nullptr);
  click(buttonIn(find(QStringLiteral("navigator-note-dialog")), QStringLiteral("Close")));
  EXPECT_NE(find(QStringLiteral("navigator-study-account-changed")), nullptr);
}

TEST_F(NavigatorRig, SavedTabSearchesFiltersAndRemoves) {
  open();
  // Nothing saved yet.
  page()->setTab(2);
  settle();
  EXPECT_NE(find(QStringLiteral("navigator-saved-empty")), nullptr);
  EXPECT_EQ(find<OrvoText>(QStringLiteral("navigator-saved-privacy"))->text(),
            QStringLiteral("Private to the current account on this device."));

  // The reader's save mark saves the verse; the card's mark follows.
  page()->setTab(0);
  settle();
  click(page()->verseCards()[0]->saveButton());
  EXPECT_EQ(snack(page()), QStringLiteral("Passage saved."));
  EXPECT_TRUE(page()->verseCards()[0]->isSaved());
  NavigatorSavedStudy saved;
  saved.id = QStringLiteral("s1");
  saved.query = QStringLiteral("mercy");
  saved.bibleStudy = QStringLiteral("Mercy in the psalms.");
  // A list holding one object. Its keys supply the row checked further down: the title, the
  // reference and the range of words.
  saved.citations = std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json::array(
      {{{"title", "Psalm 23"}, {"reference", "Psalms 23:1"}, {"wordStart", 2}, {"wordEnd", 5}, {"text", "Yahweh is"}}}));
  // A QDateTime built without a zone is local time, and the expected text is local too, so the
  // check does not depend on the machine's zone. The 250 milliseconds are there to be dropped:
  // 14:05:33.250 is shown as 14:05:33.
  saved.createdAtMicros = QDateTime(QDate(2026, 3, 7), QTime(14, 5, 33, 250)).toMSecsSinceEpoch() * 1000;
  // Written straight into the page's store and not through a control of the page, so the tab is
  // later made to build its list again.
  orvo::test::waitFor(page()->saved()->saveStudy(saved));
  page()->setTab(2);
  page()->setTab(0);
  page()->setTab(2);
  settle();
  // Rebuilt by a filter choice; the study's time is local without a fraction.
  click(QStringLiteral("navigator-saved-filter-0"));
  ASSERT_TRUE(find(QStringLiteral("navigator-saved-study-s1")));
  EXPECT_EQ(find<OrvoExpandableRow>(QStringLiteral("navigator-saved-study-s1"))->header()->subtitle(),
            QStringLiteral("Saved 2026-03-07 14:05:33"));
  EXPECT_EQ(find<OrvoText>(QStringLiteral("navigator-saved-passages"))->text(), QStringLiteral("Saved passages \u00b7 1"));
  find<OrvoExpandableRow>(QStringLiteral("navigator-saved-study-s1"))->setExpanded(true);
  settle();
  auto* citation = find<OrvoExpandableRow>(QStringLiteral("navigator-citation"));
  ASSERT_TRUE(citation);
  EXPECT_EQ(citation->header()->title(), QStringLiteral("Psalm 23"));
  // The reference comes first and then the range exactly as stored: start 2 and end 5 read as
  // words 2 to 5.
  EXPECT_EQ(citation->header()->subtitle(), QStringLiteral("Psalms 23:1 \u00b7 words 2\u20135"));
  shoot(QStringLiteral("saved"));

  // Filter 0 shows both kinds, 1 the passages and 2 the studies, and the search narrows what the
  // filter leaves. "mercy" is the study's query, so under filter 1 it finds nothing, while
  // "psalms" under filter 0 finds the study alone.
  const struct {
    int filter;
    const char* search;
    bool passage, study, noMatch;
  } cases[] = {
      {1, "", true, false, false},  {2, "", false, true, false},    {0, "beginning", true, false, false},
      {0, "psalms", false, true, false}, {0, "nothing here", false, false, true}, {1, "mercy", false, false, true},
  };
  for (const auto& c : cases) {
    click(QStringLiteral("navigator-saved-filter-%1").arg(c.filter));
    find<OrvoSearchField>(QStringLiteral("navigator-saved-search"))->lineEdit()->setText(QString::fromUtf8(c.search));
    settle();
    EXPECT_EQ(find(QStringLiteral("navigator-saved-passage-1:1:1")) != nullptr, c.passage) << c.filter << c.search;
    EXPECT_EQ(find(QStringLiteral("navigator-saved-study-s1")) != nullptr, c.study) << c.filter << c.search;
    EXPECT_EQ(find(QStringLiteral("navigator-saved-no-match")) != nullptr, c.noMatch) << c.filter << c.search;
  }
  // The last case left a search without a match, and with it no passage to revisit. Clearing the
  // search and going back to filter 0 brings the passage back.
  find<OrvoSearchField>(QStringLiteral("navigator-saved-search"))->lineEdit()->clear();
  click(QStringLiteral("navigator-saved-filter-0"));

  // Revisit studies the passage with its verse; removing needs no confirmation.
  click(QStringLiteral("navigator-saved-revisit"));
  ASSERT_TRUE(waitUntil([this] { return sheet() && !sheet()->isLoading(); }));
  EXPECT_EQ(keysOf(sheet()->verses()), QStringList{"1:1:1"});
  click(QStringLiteral("navigator-study-close"));
  ASSERT_TRUE(waitUntil([this] { return !sheet(); }));
  click(QStringLiteral("navigator-saved-remove"));
  ASSERT_TRUE(waitUntil([this] { return page()->saved()->passages().isEmpty(); }));
  settle();
  EXPECT_EQ(find(QStringLiteral("navigator-saved-passage-1:1:1")), nullptr);
  // The saved tab is still the one on screen: the reader's card follows the store without being
  // shown again.
  EXPECT_FALSE(page()->verseCards()[0]->isSaved());
}

TEST_F(NavigatorRig, AnOwnerChangeDropsTheOldAccountsLateStore) {
  // u1 has a passage; u2 has none. u1's store opens only after a held write of its scope, so
  // its answer comes after u2's.
  const auto store = orvo::test::waitFor(NavigatorSaved::open(QStringLiteral("u1"), preferences));
  orvo::test::waitFor(store->patchPassage(QStringLiteral("1:1:1"), QStringLiteral("Genesis 1:1"), QStringLiteral("In")));
  // Copies of a completion share one state: the writer below waits on its own copy, and completing
  // another copy later on wakes it.
  const OrvoCompletion<void> gate;
  // Stands in for the disk write and holds it until the gate opens. What is needed after the
  // suspension, the path and the bytes, is taken by value and lives in the coroutine's frame, and
  // the captured gate is not touched again after the wait.
  preferences.setWriterForTests([gate](QString path, QByteArray bytes) -> QCoro::Task<void> {
    auto waiting = gate.wait();
    co_await waiting;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) throw OrvoStateError(QStringLiteral("x"));
  });
  // Started and left hanging on the gate. Waiting for it here would not end, since the gate is
  // opened further down.
  QCoro::Task<void> writing = store->patchPassage(QStringLiteral("1:1:2"), QStringLiteral("Genesis 1:2"), QStringLiteral("The"));
  // The window is put up by hand, without a wait for the page to load: the first account's store
  // cannot open while the write is held, and the owner has to change before it does.
  window = std::make_unique<QWidget>();
  window->resize(480, 800);
  messenger = new OrvoMessenger(window.get());
  messenger->setGeometry(window->rect());
  navigator = new OrvoNavigator;
  messenger->setChild(navigator);
  entry = new NavigatorEntry(inputs(), options());
  navigator->push(new OrvoRoute(entry, QStringLiteral("/")));
  window->show();
  switchOwner(QStringLiteral("u2"));  // before u1's store has opened
  // The second account's store opens although the first one's is still held up, so the page is
  // complete before the gate opens.
  ASSERT_TRUE(waitUntil([this] { return page()->saved() != nullptr && !page()->isLoading(); }));
  // Completing this copy releases the waiting write. The first store can open after that, too late
  // for the page.
  OrvoCompletion<void> open = gate;
  open.complete();
  orvo::test::waitFor(std::move(writing));
  QTest::qWait(100);  // time for a wrong landing in the other owner's store
  settle();
  // The first account holds 1:1:1 and, once the write is through, 1:1:2. An empty list means the
  // page kept the second account's store when the late one arrived.
  EXPECT_TRUE(page()->saved()->passages().isEmpty());
  page()->setTab(2);
  settle();
  EXPECT_NE(find(QStringLiteral("navigator-saved-empty")), nullptr);
  EXPECT_FALSE(page()->verseCards()[0]->isSaved());
  // The signed-out profile has its own line.
  switchOwner(QString());
  ASSERT_TRUE(waitUntil([this] { return page()->saved() != nullptr; }));
  settle();
  EXPECT_EQ(find<OrvoText>(QStringLiteral("navigator-saved-privacy"))->text(),
            QStringLiteral("Private to this device\u2019s signed-out profile."));
}

TEST_F(NavigatorRig, LivingChatHandsTheExactDraftToTheOpener) {
  open();
  study(QStringLiteral("John 3:16"), verse(43, 3, 16));
  sheet()->selectType(NavigatorStudyType::living);
  settle();
  // The persona is set by its id in small letters, while the drop-down shows its display name.
  sheet()->setPersona(QStringLiteral("god"));
  settle();
  EXPECT_EQ(find<OrvoDropdown>(QStringLiteral("navigator-living-persona"))->currentText(), QStringLiteral("God"));
  shoot(QStringLiteral("living"));
  click(QStringLiteral("navigator-open-living-chat"));
  ASSERT_TRUE(waitUntil([this] { return !sheet(); }));
  // The opener was called once, with the persona's id and the draft. The draft is compared whole:
  // a heading, a blank line, the verse's label with its edition, then the verse.
  ASSERT_EQ(chats.size(), 1);
  EXPECT_EQ(chats[0].first, QStringLiteral("god"));
  EXPECT_EQ(chats[0].second, QStringLiteral("Didedevad study: John 3:16\n\nJohn 3:16 (ORX)\nFor God so loved the world, "
                                            "that he gave his one and only Son."));
}

TEST_F(NavigatorRig, TypesCarryTheirContextAndSourcesFollowTheType) {
  open();
  study(QStringLiteral("John 3:16"), verse(43, 3, 16));
  // The commentary module in use is carried into the Zovud Study as its context.
  sheet()->selectType(NavigatorStudyType::codex);
  settle();
  ASSERT_TRUE(sheet()->contextModule());
  EXPECT_EQ(sheet()->contextModule()->manifest().id, QStringLiteral("john-gill-jhn"));
  EXPECT_NE(findText<OrvoText>(QStringLiteral("Context: John Gill on John")), nullptr);
  sheet()->selectType(NavigatorStudyType::translations);
  settle();
  auto* source = find<OrvoDropdown>(QStringLiteral("navigator-source"));
  // Under translations the selector stays in place and names the edition, but nothing can be
  // chosen in it.
  EXPECT_FALSE(source->isEnabled());
  EXPECT_EQ(source->currentText(), QStringLiteral("Velmor Version"));
  EXPECT_NE(find(QStringLiteral("navigator-translations-note")), nullptr);
  sheet()->selectType(NavigatorStudyType::dictionary);
  settle();
  // No dictionary has been downloaded in this test, so the type has no module and its line offers
  // to add one.
  EXPECT_FALSE(sheet()->currentModule().has_value());
  EXPECT_EQ(find<OrvoText>(QStringLiteral("navigator-add-source"))->text(),
            QStringLiteral("Add an optional dictionary source from the study library."));
  sheet()->selectType(NavigatorStudyType::original);
  settle();
  ASSERT_TRUE(sheet()->currentModule());
  EXPECT_EQ(sheet()->currentModule()->manifest().id, QStringLiteral("test-greek"));
  sheet()->selectType(NavigatorStudyType::codex);
  settle();
  // The context follows the module last in use: the Greek one chosen a step earlier has replaced
  // the commentary that was the context before.
  EXPECT_EQ(sheet()->contextModule()->manifest().id, QStringLiteral("test-greek"));

  // Choosing the current commentary does nothing; another reloads and is remembered.
  sheet()->selectType(NavigatorStudyType::commentary);
  settle();
  // Choosing the same commentary again must not call the library, so the number of calls is noted
  // and compared after a settle that gives such a call time to appear.
  const int calls = int(backend.callsOf(QStringLiteral("navigatorLibrary")).size());
  sheet()->selectCommentary(QStringLiteral("john-gill"));
  settle();
  EXPECT_EQ(backend.callsOf(QStringLiteral("navigatorLibrary")).size(), calls);
  sheet()->selectCommentary(QStringLiteral("adam-clarke"));
  ASSERT_TRUE(waitUntil([this] { return !sheet()->isFreeReferenceLoading(); }));
  settle();
  // The choice stands although its entry cannot be loaded: the sheet, the page and the stored
  // preference all take it.
  EXPECT_EQ(sheet()->commentary(), QStringLiteral("adam-clarke"));
  EXPECT_EQ(page()->commentary(), QStringLiteral("adam-clarke"));
  EXPECT_NE(find(QStringLiteral("navigator-free-reference-error")), nullptr);  // not published here
  // The preference is written on a later turn, so it is waited for before its value is compared.
  ASSERT_TRUE(waitUntil([this] { return preferences.getString(NavigatorPage::kCommentaryKey).has_value(); }));
  EXPECT_EQ(preferences.getString(NavigatorPage::kCommentaryKey), QStringLiteral("adam-clarke"));
}

TEST_F(NavigatorRig, RememberedCommentaryIsTakenOnlyWhenKnownAndAFailedWriteIsSaid) {
  // An id the page does not know is passed over, and the page falls back to john-gill.
  orvo::test::waitFor(preferences.setString(NavigatorPage::kCommentaryKey, QStringLiteral("haydock")));
  open();
  EXPECT_EQ(page()->commentary(), QStringLiteral("john-gill"));
  // The stored choice is read when a page opens, so the old window goes first and a new page has
  // to read the changed value.
  window.reset();
  orvo::test::waitFor(preferences.setString(NavigatorPage::kCommentaryKey, QStringLiteral("jamieson-fausset-brown")));
  open();
  EXPECT_EQ(page()->commentary(), QStringLiteral("jamieson-fausset-brown"));
  // The co_return after the throw is not reached, but it makes the lambda a coroutine: the error
  // then travels in the task and surfaces where that is awaited, instead of leaving the call
  // itself. The writer is set after the last good write, which it would otherwise refuse as well.
  preferences.setWriterForTests([](QString, QByteArray) -> QCoro::Task<void> {
    throw OrvoStateError(QStringLiteral("refused"));
    co_return;
  });
  study(QStringLiteral("John 3:16"), verse(43, 3, 16));
  sheet()->selectCommentary(QStringLiteral("adam-clarke"));
  EXPECT_EQ(snack(page()), QStringLiteral("Your commentary choice is active. It could not be saved for the next visit."));
  // A refused write costs only the memory for the next visit; the choice on the page is not taken
  // back.
  EXPECT_EQ(page()->commentary(), QStringLiteral("adam-clarke"));
}

TEST_F(NavigatorRig, ResourceBrowserFiltersDownloadsAndReports) {
  open();
  // Published before the click, since the browser lists the catalog it fetches when it opens.
  library.publish(QStringLiteral("adam-clarke-psa"), 2);
  click(QStringLiteral("navigator-refresh"));
  ASSERT_TRUE(waitUntil([this] { return find(QStringLiteral("navigator-library-adam-clarke-psa")) != nullptr; }));
  EXPECT_TRUE(page()->isRefreshing());
  shoot(QStringLiteral("browser"));
  auto* search = find<OrvoSearchField>(QStringLiteral("navigator-library-search"));
  // The capitals show that the search ignores case.
  search->lineEdit()->setText(QStringLiteral("DICTIONARY"));
  settle();
  EXPECT_EQ(find(QStringLiteral("navigator-library-adam-clarke-psa")), nullptr);
  EXPECT_NE(find(QStringLiteral("navigator-library-dictionary-easton")), nullptr);
  search->lineEdit()->setText(QStringLiteral("nothing like it"));
  settle();
  EXPECT_NE(find(QStringLiteral("navigator-library-empty")), nullptr);
  search->lineEdit()->clear();
  settle();

  // A failed download keeps the sheet with the sentence, tiles enabled again.
  library.nextReplies.append(orvo::test::FunctionReply::error(QStringLiteral("UNAVAILABLE"), QStringLiteral("down")));
  click(QStringLiteral("navigator-library-adam-clarke-psa"));
  ASSERT_TRUE(waitUntil([this] { return find(QStringLiteral("navigator-library-error")) != nullptr; }));
  EXPECT_EQ(find<OrvoText>(QStringLiteral("navigator-library-error"))->text(),
            QStringLiteral("This resource could not be downloaded. Try again later."));
  EXPECT_TRUE(find(QStringLiteral("navigator-library-adam-clarke-psa"))->isEnabled());

  // The queued error is used up, so the same tile now gets the library's ordinary answer and the
  // download goes through.
  click(QStringLiteral("navigator-library-adam-clarke-psa"));
  EXPECT_EQ(snack(page()), QStringLiteral("Library updated: 1 verified resources."));
  EXPECT_FALSE(page()->isRefreshing());
  EXPECT_TRUE(repository->selectModule(QStringLiteral("adam-clarke-psa")).has_value());

  // Closing without a choice reports 0.
  click(QStringLiteral("navigator-refresh"));
  ASSERT_TRUE(waitUntil([this] { return find(QStringLiteral("navigator-library-close")) != nullptr; }));
  click(QStringLiteral("navigator-library-close"));
  // The number counts what this visit to the browser added; the module downloaded a moment ago is
  // not counted again.
  EXPECT_EQ(snack(page()), QStringLiteral("Library updated: 0 verified resources."));

  // Offline the catalog is what the cache holds: here the one module downloaded above.
  backend.networkDown = true;
  click(QStringLiteral("navigator-refresh"));
  ASSERT_TRUE(waitUntil([this] { return find(QStringLiteral("navigator-library-adam-clarke-psa")) != nullptr; }));
  EXPECT_EQ(find(QStringLiteral("navigator-library-dictionary-easton")), nullptr);
}

// At the largest text size on a phone the library's title goes on to a second line beside its
// close button instead of being cut, and the study sheet's actions wrap instead of widening the
// sheet past the window.
TEST_F(NavigatorRig, SheetsKeepTheirTextsWholeAtTheLargestTextSizeOnAPhone) {
  const struct {
    const char* place;
    std::function<void()> show;
    const char* sheet;
  } cases[] = {
      {"the resource library",
       [&] {
         click(QStringLiteral("navigator-refresh"));
         // An assertion in a lambda leaves the lambda only, which is why it returns void. The
         // check for the sheet after show() stops the test if nothing opened.
         ASSERT_TRUE(waitUntil([this] { return find(QStringLiteral("navigator-library-dictionary-easton")) != nullptr; }));
       },
       "navigator-resource-browser"},
      {"a word's study with its passages", [&] { study(QStringLiteral("love")); }, "navigator-study-sheet"},
      {"a verse's study", [&] { study(QStringLiteral("John 3:16"), verse(43, 3, 16)); }, "navigator-study-sheet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.place);
    open(420, 900, 1.5);
    c.show();
    QWidget* sheet = find(QString::fromUtf8(c.sheet));
    ASSERT_NE(sheet, nullptr);
    // Waited for rather than read once, so the texts may still wrap on a later turn. On failure
    // the texts that reach past the window are listed, one to a line.
    EXPECT_TRUE(waitUntil([&] { return orvo::test::textsPastTheWindow(sheet).isEmpty(); }))
        << orvo::test::textsPastTheWindow(sheet).join(u'\n').toStdString();
    window.reset();
  }
}

TEST_F(NavigatorRig, EntryFollowsTheOwnerTheLifecycleAndCountsInputAtTheWindow) {
  open();
  // Holds each progress the entry reports, in order, with a null entry where it reports that there
  // is none.
  ASSERT_EQ(sunk.size(), 1);
  const std::shared_ptr<NavigatorProgress> first = entry->progress();
  EXPECT_EQ(sunk[0].get(), first.get());
  auto* header = qobject_cast<NavigatorProgressHeader*>(page()->progressHeader());
  ASSERT_TRUE(header);
  EXPECT_EQ(header->rankText(), QStringLiteral("Wanderer"));
  EXPECT_EQ(header->hoursText(), QStringLiteral("0.0 h"));
  EXPECT_EQ(header->nextText(), QStringLiteral("Journeyer \u00b7 125 hours"));

  // Touch and mouse at the window count; the controls still get the press.
  const qint64 before = first->clicks();
  click(QStringLiteral("navigator-next"));
  // A click is a press and a release, yet it counts once. Counting starts from the number noted
  // before, whatever was counted until then.
  EXPECT_EQ(first->clicks(), before + 1);
  EXPECT_EQ(page()->chapter(), 2);
  // Static, so a repeated run of this test reuses the one registered device.
  static QPointingDevice* const finger = QTest::createTouchDevice();
  // QTest sends a touch sequence when the temporary is destroyed at the end of its statement.
  // Press and release thus arrive as two events, which together count as one click.
  QTest::touchEvent(window->windowHandle(), finger).press(1, QPoint(200, 300));
  QTest::touchEvent(window->windowHandle(), finger).release(1, QPoint(200, 300));
  settle();
  EXPECT_EQ(first->clicks(), before + 2);

  // In the background nothing counts; coming back does not start counting by itself.
  lifecycle.setLifecycleState(OrvoLifecycleState::paused);
  EXPECT_FALSE(first->isActive());
  click(QStringLiteral("navigator-previous"));
  // The page still obeys the click in the background; just the count stays where it was.
  EXPECT_EQ(first->clicks(), before + 2);
  lifecycle.setLifecycleState(OrvoLifecycleState::resumed);
  EXPECT_FALSE(first->isActive());
  click(QStringLiteral("navigator-next"));
  // The count goes on from the old number, and this click is itself the first one counted after
  // the return.
  EXPECT_EQ(first->clicks(), before + 3);

  // A notification without an owner change does nothing; signing out opens the signed-out profile's.
  Q_EMIT auth->changed();
  settle();
  EXPECT_EQ(entry->progress(), first);
  switchOwner(QString());
  // Read without a wait: the old progress is disposed as part of the owner change, before a new
  // one is there.
  EXPECT_TRUE(first->isDisposed());
  ASSERT_TRUE(waitUntil([this] { return entry->progress() != nullptr; }));
  EXPECT_EQ(entry->progress()->owner(), QString());
  // The first account's progress, then none while the change is under way, then the signed-out
  // profile's.
  ASSERT_EQ(sunk.size(), 3);
  EXPECT_EQ(sunk[1], nullptr);
  EXPECT_EQ(sunk[2].get(), entry->progress().get());

  // Closing disposes the open progress and tells the home none.
  const std::shared_ptr<NavigatorProgress> last = entry->progress();
  window.reset();
  settle();
  EXPECT_TRUE(last->isDisposed());
  EXPECT_EQ(sunk.size(), 4);
  EXPECT_EQ(sunk.last(), nullptr);
}

TEST_F(NavigatorRig, TabletLayoutInTheBrandedWorkspace) {
  // The tablet layout needs both the branded workspace and the width: wide without the brand and
  // branded at 600 each stay with the other layout.
  const struct {
    bool branded;
    int width;
    bool tablet;
  } cases[] = {{true, 1280, true}, {false, 1280, false}, {true, 600, false}};
  for (const auto& c : cases) {
    showEntry(c.branded, c.width, 720);
    ASSERT_TRUE(waitUntil([this] { return !page()->isLoading() && page()->saved(); }));
    settle();
    EXPECT_EQ(page()->isTablet(), c.tablet) << c.branded << c.width;
    EXPECT_EQ(find(QStringLiteral("navigator-surface")) != nullptr, c.tablet);
    if (c.branded) {
      // In the branded workspace the logo's needle takes the colour of its ink; elsewhere the two
      // differ.
      EXPECT_EQ(page()->logo()->needleColor(), page()->logo()->inkColor());
    } else {
      EXPECT_NE(page()->logo()->needleColor(), page()->logo()->inkColor());
    }
    EXPECT_EQ(page()->logo()->accessibleName(), QStringLiteral("Didedevad"));
    shoot(QStringLiteral("layout-%1-%2").arg(c.branded).arg(c.width));
  }
}

// The tabs stand below the reader, built once the library has loaded: Tab walks the reader as it
// reads, the book and chapter drop-downs, each verse's label and save button in turn, the chapter's
// steps, then the tabs, on a phone and in the branded tablet layout, and again once another chapter
// is shown, whose cards past the first screenful come on later turns.
TEST_F(NavigatorRig, TabWalksTheReaderInReadingOrderBeforeTheTabsBelowIt) {
  const struct {
    bool branded;
    int width;
    bool anotherChapter;
  } cases[] = {{false, 420, false}, {false, 420, true}, {true, 1280, false}, {true, 1280, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(c.branded).arg(c.width).arg(c.anotherChapter).toStdString());
    showEntry(c.branded, c.width, c.branded ? 720 : 900);
    ASSERT_TRUE(waitUntil([this] { return !page()->isLoading() && page()->saved() && find("navigator-book"); }));
    if (c.anotherChapter) {
      page()->showChapter(43, 3);
      settle();
    }
    // Taken from the repository, so the same wait serves the opening chapter and the other one,
    // whatever their lengths.
    const int verses = int(repository->bible()->chapter(page()->book(), page()->chapter()).size());
    ASSERT_TRUE(waitUntil([&] { return page()->verseCards().size() == verses; }));
    settle();
    QStringList expected{"navigator-book", "navigator-chapter"};
    for (NavigatorVerseCard* card : page()->verseCards()) {
      expected << card->objectName() + "/navigator-verse-label" << card->objectName() + "/navigator-verse-save";
    }
    expected << "navigator-previous" << "navigator-next" << "navigator-tabs";
    QStringList order;
    // Qt's focus chain is a ring, so the walk ends when it comes back to the page. Widgets outside
    // the page and those hidden within it, such as the other tabs' contents, are passed over.
    for (QWidget* w = page()->nextInFocusChain(); w != page(); w = w->nextInFocusChain()) {
      if (!page()->isAncestorOf(w) || !w->isVisibleTo(page())) continue;
      QString name = w->objectName();
      // The cards use the same two names for their label and save button, so the card's own name
      // is put in front to tell them apart.
      if (name == "navigator-verse-label" || name == "navigator-verse-save") name = w->parentWidget()->objectName() + '/' + name;
      // Stops that are not expected are left out, so extra ones do not fail the test. The
      // comparison fixes the order of the expected ones and that each turns up exactly once.
      if (expected.contains(name)) order << name;
    }
    EXPECT_EQ(order, expected);
  }
}

// Whatever joins a tab later (the study tab's library, listed a turn after the tab is built) comes
// before the tabs below it: they are the last stop on every tab.
TEST_F(NavigatorRig, TheTabsAreTheLastStopOnEveryTab) {
  open();
  // The study tab is not on screen yet; findChild also finds hidden widgets, so its library can be
  // waited for from here.
  ASSERT_TRUE(waitUntil([this] { return page()->findChild<QWidget*>(QStringLiteral("navigator-library-edition")); }));
  for (int tab : {0, 1, 2}) {
    SCOPED_TRACE(tab);
    page()->setTab(tab);
    settle();
    QStringList stops;
    for (QWidget* w = page()->nextInFocusChain(); w != page(); w = w->nextInFocusChain()) {
      // A widget with a focus proxy hands its focus on and is no stop of its own. TabFocus is 1
      // and ClickFocus 2, so a widget that takes focus by click alone gives 0 here and is skipped
      // as well.
      if (!page()->isAncestorOf(w) || !w->isVisibleTo(page()) || w->focusProxy() || !(w->focusPolicy() & Qt::TabFocus)) continue;
      // A stop without a name is listed by its class, so the message of a failure can still be
      // read.
      stops << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
    }
    // last() must not be called on an empty list, so an empty walk ends the test here.
    ASSERT_FALSE(stops.isEmpty());
    EXPECT_EQ(stops.last(), QStringLiteral("navigator-tabs")) << stops.join(QStringLiteral(", ")).toStdString();
  }
}

TEST_F(NavigatorRig, AHiddenTabStopsCounting) {
  window = std::make_unique<QWidget>();
  window->resize(480, 800);
  messenger = new OrvoMessenger(window.get());
  messenger->setGeometry(window->rect());
  navigator = new OrvoNavigator;
  messenger->setChild(navigator);
  // Built by hand because the scope has to stand between the route and the entry; its last
  // argument tells the entry whether its tab is showing.
  auto* scope = new OrvoRingPressScope(nullptr, nullptr, nullptr, true);
  entry = new NavigatorEntry(inputs(), options());
  scope->setChild(entry);
  navigator->push(new OrvoRoute(scope, QStringLiteral("/")));
  window->show();
  ASSERT_TRUE(waitUntil([this] { return !page()->isLoading() && entry->progress(); }));
  settle();
  // Opening the page does not start the counting by itself; this click is the interaction that
  // does.
  click(QStringLiteral("navigator-next"));
  EXPECT_TRUE(entry->progress()->isActive());
  scope->update(nullptr, nullptr, nullptr, false);
  // Read without a wait, as hiding the tab stops the counting within the call.
  EXPECT_FALSE(entry->progress()->isActive());
  scope->update(nullptr, nullptr, nullptr, true);
  EXPECT_FALSE(entry->progress()->isActive());  // the next interaction starts it again
  click(QStringLiteral("navigator-previous"));
  EXPECT_TRUE(entry->progress()->isActive());
}

// A long unbroken word or a pasted link, in a note, a query, a saved answer, its sources or a
// downloaded entry, wraps inside a phone-wide page: every text stays within the window and
// shows all its lines.
TEST_F(NavigatorRig, LongWordsAndLinksStayInsideAPhoneWidePage) {
  // Neither text has a space to break at, and both are much wider than a window of 420, so they
  // have to be broken inside the word.
  const QString word = QString(150, u'w');
  const QString link = QStringLiteral("https://example.org/") + QString(120, u'a') + QStringLiteral("/index.html");
  const QString longText = QStringLiteral("See ") + word + u' ' + link;
  // Stores the long text as the passage's note, directly in the page's store. It needs an open
  // page with its store loaded.
  const auto note = [&] {
    orvo::test::waitFor(page()->saved()->patchPassage(QStringLiteral("43:3:16"), QStringLiteral("John 3:16"), verse(43, 3, 16).text,
                                          longText));
  };
  // The saved tab, rebuilt by a filter choice so it shows what was stored beside the page.
  const auto savedTab = [&] {
    page()->setTab(2);
    settle();
    click(QStringLiteral("navigator-saved-filter-0"));
  };
  const auto expandAll = [&] {
    // Two rounds, because rows inside a row become visible once the outer one is open: the first
    // opens a study and the second its sources. The list of rows is taken before any is opened, so
    // rows added meanwhile wait for the next round.
    for (int round = 0; round < 2; ++round) {
      for (auto* row : window->findChildren<OrvoExpandableRow*>()) {
        if (row->isVisible()) row->setExpanded(true);
      }
      settle();
    }
  };
  // arrange stores what the case needs, show brings it on screen, and both run after the page has
  // opened.
  const struct {
    const char* place;
    std::function<void()> arrange, show;
    const char* shown;  // a text that must be on screen, so the case looks at the right page
  } cases[] = {
      {"a note in the study sheet", note, [&] { study(QStringLiteral("John 3:16"), verse(43, 3, 16)); },
       "navigator-passage-note"},
      {"a note in the saved tab", note, savedTab, "navigator-saved-note"},
      {"a saved study and its sources",
       [&] {
         NavigatorSavedStudy saved;
         saved.id = QStringLiteral("s1");
         saved.query = word;
         saved.bibleStudy = longText;
         saved.codexStudy = link;
         saved.citations = std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json::array(
             {{{"title", word.toStdString()}, {"text", longText.toStdString()}, {"sourceUrl", link.toStdString()}}}));
         saved.createdAtMicros = 1;
         orvo::test::waitFor(page()->saved()->saveStudy(saved));
       },
       [&] {
         savedTab();
         expandAll();
       },
       "navigator-citation"},
      {"a long query", [] {}, [&] { study(longText); }, "navigator-study-title"},
      {"a downloaded entry and its source", [] {},
       [&] {
         study(QStringLiteral("love"));
         sheet()->selectType(NavigatorStudyType::original);
         settle();
         expandAll();
       },
       "navigator-source-details"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.place);
    // Entries of a source someone published with a long word in every field.
    StudyModule lexicon = builtIn(QStringLiteral("test-greek"), StudyModuleType::lexicon,
                                  {record(QStringLiteral("G26#1"), QStringLiteral("love"), longText)});
    StudyModuleManifest manifest = lexicon.manifest();
    manifest.attribution = longText;
    manifest.sourceUrl = link;
    StudyRecord entry = lexicon.records().first();
    entry.transliteration = word;
    entry.form = link;
    // The repository is replaced before open(), so the page is built on the module with the long
    // fields.
    repository = std::make_shared<StudyRepository>(edition(), QList<StudyModule>{StudyModule(manifest, {entry})});
    open(420, 900);
    // Storing comes before showing, and the page is put back on the reader in between, so each
    // case starts from the same tab.
    c.arrange();
    page()->setTab(0);
    settle();
    c.show();
    if (c.shown) ASSERT_TRUE(waitUntil([&] { return find(QString::fromUtf8(c.shown)) != nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return orvo::test::textsOutside(window.get()).isEmpty(); }))
        << orvo::test::textsOutside(window.get()).join(u'\n').toStdString();
    window.reset();
    uid += u'x';  // a fresh saved store for the next case
  }
}

// Saving or highlighting a passage far down a study rebuilds the sheet: the passage stays where the
// reader had it, instead of the sheet jumping to another place in the list.
TEST_F(NavigatorRig, APassageActedOnStaysWhereTheReaderHadIt) {
  for (const char* action : {"navigator-passage-save", "navigator-passage-highlight"}) {
    SCOPED_TRACE(action);
    open(420, 900, 1.5);
    study(QStringLiteral("grace"));
    QStringList cards;
    for (QWidget* w : sheet()->findChildren<QWidget*>()) {
      // The cards share their name prefix with parts inside them, such as navigator-passage-save.
      // Asking for the action's button within the widget leaves those parts out.
      if (w->objectName().startsWith(QStringLiteral("navigator-passage-")) && w->findChild<OrvoButton*>(QString::fromUtf8(action)))
        cards << w->objectName();
    }
    ASSERT_GE(cards.size(), 3);
    // The middle card, so there are others above and below it: of 9 cards it is the fifth.
    const QString card = cards[cards.size() / 2];
    // The card's top in window coordinates, looked up by name on each call because the card is
    // replaced; -1 means there is none at the moment.
    const auto top = [&] {
      QWidget* shown = find(card);
      return shown ? shown->mapTo(window.get(), QPoint()).y() : -1;
    };
    // A QPointer turns null when its widget is destroyed, which is how the rebuilding is noticed
    // below.
    const QPointer<QWidget> old = find(card);
    click(old->findChild<QWidget*>(QString::fromUtf8(action)));
    // Measured after the click, so a scroll needed to reach the button is not taken for a jump,
    // and before the answer to the click is waited for.
    const int before = top();
    ASSERT_GT(before, 0);
    EXPECT_EQ(snack(sheet()), QStringLiteral("Passage saved."));
    // The old card has to be gone and a new one of the same name there; otherwise the place could
    // be read from the card about to be replaced.
    ASSERT_TRUE(waitUntil([&] { return !old && find(card); })) << "the card is built anew";
    EXPECT_TRUE(waitUntil([&] { return std::abs(top() - before) <= 2; })) << "was at " << before << ", now at " << top();
    settle();
    // Read once more after settling, since a later layout could still move a card that was in
    // place for a moment.
    EXPECT_LE(std::abs(top() - before), 2) << "and stays there";
    window.reset();
    // The next round runs under another account id, so the passage it acts on has not been saved
    // there yet.
    uid += u'x';
  }
}
