#include <gtest/gtest.h>

#include <QtCore/QRegularExpression>
#include <QtGui/QAccessible>
#include <QtGui/QClipboard>
#include <QtGui/QBackingStore>
#include <QtGui/QPainter>
#include <QtGui/QStyleHints>
#include <QtGui/qpa/qwindowsysteminterface.h>
#include <QtGui/QTextLayout>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>
#include <functional>
#include <vector>

#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_painted_text.h"
#include "app/toolkit/orvo_pickers.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_popup_menu.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_text_view.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "tests/support/orvo_wait.h"
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include "tests/support/orvo_row_subtitle.h"
#include <QtGui/QTextDocument>
#include "app/toolkit/orvo_fonts.h"

namespace {

// A shown, active window with a theme scope and a column of controls.
struct Stage {
  QWidget scope;
  OrvoThemeScope* theme = new OrvoThemeScope(std::make_shared<const OrvoThemeData>(OrvoThemeData::defaults()), &scope);
  QWidget* page = new QWidget;
  QVBoxLayout* column = new QVBoxLayout(page);
  explicit Stage(QSize size = QSize(480, 720)) {
    theme->setAnimationDuration(0);
    theme->setChild(page);
    scope.resize(size);
    theme->resize(size);
  }
  template <typename T>
  T* add(T* widget) {
    column->addWidget(widget);
    return widget;
  }
  void show() {
    column->addStretch(1);
    scope.show();
    scope.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&scope));
  }
  QWindow* window() { return scope.windowHandle(); }
  void type(const char* text) {
    for (const char* c = text; *c; ++c) QTest::keyClick(window(), *c);
  }
  void key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(window(), key, mods); }
  void click(QWidget* w, QPoint at = {}) {
    if (at.isNull()) at = w->rect().center();
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, w->mapTo(&scope, at));
  }
};

TEST(TextField, KeepsTheEditorsUndoAndShowsCounterErrorAndFloatingLabel) {
  Stage stage;
  auto* field = stage.add(new OrvoTextField("Name"));
  field->setHint("Your full name");
  field->setMaxLength(5);
  auto* other = stage.add(new OrvoTextField("Other"));
  other->setHint("Anything");
  stage.show();
  other->setFocus();
  EXPECT_EQ(field->lineEdit()->placeholderText(), "") << "the resting label stands where the hint would";
  stage.click(field);
  EXPECT_TRUE(field->lineEdit()->hasFocus());
  EXPECT_TRUE(field->states() & OrvoState::focused);
  EXPECT_EQ(field->lineEdit()->placeholderText(), "Your full name");
  stage.type("abcdefg");
  EXPECT_EQ(field->text(), "abcde") << "the limit holds";
  QTest::keyClick(stage.window(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(field->text(), "") << "undo is the editor's own";
  const int plain = other->sizeHint().height();
  other->setErrorText("Required");
  EXPECT_TRUE(other->hasError());
  EXPECT_GT(other->sizeHint().height(), plain) << "the error line takes room below the box";
  other->setErrorText(QString());
  EXPECT_FALSE(other->hasError());
  EXPECT_EQ(other->sizeHint().height(), plain);
  EXPECT_EQ(field->lineEdit()->accessibleName(), "Name");
}

// A field taken down with the focus in it (a dialog closed while typing) hears its editor's
// focus-out after its own part is gone: that must reach none of its listeners.
TEST(TextField, ATakenDownFieldTellsNoOneItsEditingFinished) {
  for (const bool search : {false, true}) {
    Stage stage;
    OrvoTextField* field = stage.add(search ? new OrvoSearchField("Search") : new OrvoTextField("Name"));
    stage.show();
    stage.click(field);
    ASSERT_TRUE(field->lineEdit()->hasFocus());
    stage.type("a");  // an unchanged editor announces nothing when it loses the focus
    int heard = 0;
    QObject::connect(field, &OrvoTextField::editingFinished, [&heard] { ++heard; });
    delete field;
    EXPECT_EQ(heard, 0) << (search ? "search field" : "text field");
  }
}

// Lines pasted into one line join with a space, as the editor shows them: a search or a name sent
// on holds no line break the person could not see. The cursor stays after what was pasted.
TEST(TextField, PastedLinesJoinWithASpace) {
  struct Case {
    const char* pasted;
    const char* before;  // typed first; the paste goes after it
    const char* text;
    int cursor;
  };
  const Case cases[] = {
      {"first line\nsecond line", "", "first line second line", 22},
      {"a\r\n\r\nb\n", "x", "xa b ", 5},
      {"one\u2028two\u2029three", "", "one two three", 13},
      {"no break", "", "no break", 8},
  };
  for (const bool search : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(search ? "search field: " : "text field: ") + c.pasted);
      Stage stage;
      OrvoTextField* field = stage.add(search ? new OrvoSearchField("Search") : new OrvoTextField("Name"));
      stage.show();
      stage.click(field);
      stage.type(c.before);
      QGuiApplication::clipboard()->setText(QString::fromUtf8(c.pasted));
      QString heard;
      QObject::connect(field, &OrvoTextField::textChanged, [&heard](const QString& text) { heard = text; });
      QTest::keyClick(stage.window(), Qt::Key_V, Qt::ControlModifier);
      EXPECT_EQ(field->text(), QString::fromUtf8(c.text));
      EXPECT_EQ(heard, QString::fromUtf8(c.text)) << "the last change heard is the joined text";
      EXPECT_EQ(field->lineEdit()->cursorPosition(), c.cursor);
    }
  }
}

TEST(TextField, ObscuredTextRevealsWithItsToggle) {
  Stage stage;
  auto* field = stage.add(new OrvoTextField("Password"));
  field->setObscured(true);
  stage.show();
  EXPECT_EQ(field->lineEdit()->echoMode(), QLineEdit::Password);
  auto* toggle = field->findChild<OrvoButton*>();
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->accessibleName(), "Show text");
  stage.click(toggle);
  EXPECT_EQ(field->lineEdit()->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(toggle->accessibleName(), "Hide text");
  field->setObscured(false);
  EXPECT_TRUE(toggle->isHidden());
}

TEST(TextArea, LimitNeverSplitsASurrogatePair) {
  OrvoTextArea area("Notes");
  area.setMaxLength(3);
  area.setText(QString("ab") + QString::fromUcs4(U"\U0001F600") + "z");
  EXPECT_EQ(area.text(), "ab") << "the emoji would end one unit past the limit";
  area.setText("xyz");
  EXPECT_EQ(area.text(), "xyz");
}

// Wrapped lines never move sideways: typing up to the end of a full line keeps every line's first
// letters in view, whatever the width of the area, while it grows and once it scrolls.
TEST(TextArea, ItsWrappedLinesNeverScrollSideways) {
  const QString text = QStringLiteral("pray and plan ").repeated(36).left(500);
  QString shifted;
  for (int width = 300; width <= 420 && shifted.isEmpty(); width += 4) {
    Stage stage(QSize(480, 400));
    auto* area = stage.add(new OrvoTextArea(QStringLiteral("Contingency plan")));
    area->setLines(2, 4);
    area->setFixedWidth(width);
    stage.show();
    auto* editor = area->findChild<QPlainTextEdit*>();
    ASSERT_TRUE(editor);
    editor->setFocus();
    for (int n = 1; n <= text.size() && shifted.isEmpty(); ++n) {
      QTest::keyClick(editor, text.at(n - 1).toLatin1());
      if (editor->horizontalScrollBar()->value() != 0) shifted = QStringLiteral("%1 wide, %2 characters").arg(width).arg(n);
    }
  }
  EXPECT_TRUE(shifted.isEmpty()) << "the lines moved sideways at " << shifted.toStdString();
}

TEST(SearchField, ClearActionAndEscapeEmptyIt) {
  Stage stage;
  auto* search = stage.add(new OrvoSearchField("Search"));
  stage.show();
  int cleared = 0;
  QObject::connect(search, &OrvoSearchField::cleared, [&] { ++cleared; });
  auto* clear = search->findChild<OrvoButton*>();
  EXPECT_TRUE(clear->isHidden());
  stage.click(search);
  stage.type("psalm");
  EXPECT_FALSE(clear->isHidden());
  stage.key(Qt::Key_Escape);
  EXPECT_EQ(search->text(), "");
  search->setText("x");
  stage.click(clear);
  EXPECT_EQ(search->text(), "");
  EXPECT_EQ(cleared, 2);
}

// What the window shows after each change of a field's text is what painting it afresh gives: the
// floating label, the counter and the clear action are never left as they were for the old text.
TEST(TextField, TheShownFrameFollowsEveryChangeOfText) {
  struct Case {
    const char* name;
    std::function<OrvoTextField*()> make;
  };
  const Case cases[] = {
      {"labelled", [] { return new OrvoTextField("Name"); }},
      {"counted", [] {
         auto* field = new OrvoTextField("Name");
         field->setMaxLength(5);
         return field;
       }},
      {"search", [] { return new OrvoSearchField("Search"); }},
  };
  const QStringList texts = {"a", "ab", "abc", "", "x", "xy", ""};
  for (const Case& c : cases) {
    Stage stage;
    OrvoTextField* field = stage.add(c.make());
    auto* other = stage.add(new OrvoTextField("Other"));
    stage.show();
    other->setFocus();
    auto* shown = dynamic_cast<const QImage*>(stage.scope.backingStore()->paintDevice());
    if (!shown) GTEST_SKIP() << "this platform's window keeps no image";
    const auto showsItsRender = [&] {
      QImage rendered(shown->size(), shown->format());
      rendered.setDevicePixelRatio(shown->devicePixelRatio());
      rendered.fill(Qt::transparent);
      stage.scope.render(&rendered);
      return rendered == *shown;
    };
    for (const QString& text : texts) {
      field->setText(text);
      EXPECT_TRUE(orvo::test::waitUntil(showsItsRender)) << c.name << " after \"" << text.toStdString() << "\"";
    }
  }
}

TEST(Dropdown, OpensTheMenuAndChoosesByKeyAndPointer) {
  Stage stage;
  auto* drop = stage.add(new OrvoDropdown("Translation"));
  drop->setItems({"World English", "King James", "Darby"});
  stage.show();
  drop->setFocus();
  stage.key(Qt::Key_Down);
  EXPECT_EQ(drop->currentIndex(), 0) << "Down chooses without opening";
  stage.key(Qt::Key_Space);
  ASSERT_NE(drop->menu(), nullptr);
  EXPECT_TRUE(drop->menu()->isOpen());
  EXPECT_GE(drop->menu()->panelRect().top(), drop->mapTo(&stage.scope, QPoint(0, drop->height())).y()) << "opens below";
  stage.key(Qt::Key_Down);
  stage.key(Qt::Key_Return);
  EXPECT_FALSE(drop->menu()->isOpen());
  EXPECT_EQ(drop->currentText(), "King James");
  EXPECT_TRUE(drop->hasFocus()) << "focus returns to the field";
  stage.key(Qt::Key_F4);
  QTest::mouseClick(stage.window(), Qt::LeftButton, Qt::NoModifier, drop->menu()->itemRect(2).center());
  EXPECT_EQ(drop->currentIndex(), 2);
  stage.key(Qt::Key_F4);
  stage.key(Qt::Key_Escape);
  EXPECT_FALSE(drop->menu()->isOpen());
  EXPECT_EQ(drop->currentIndex(), 2);
}

// A long list is reached by typing: letters in quick succession find the item they begin, the same
// letter again steps on, and a pause starts over. Both the open menu and the closed field do it.
TEST(Dropdown, TypedLettersFindAnItemInTheMenuAndTheField) {
  auto* hints = QGuiApplication::styleHints();
  const int interval = hints->keyboardInputInterval();
  hints->setKeyboardInputInterval(60000);
  struct Case {
    const char* typed;
    int from;
    const char* expected;
  };
  const Case cases[] = {
      {"ps", 0, "Psalm"},
      {"pro", 0, "Proverbs"},
      {"p", 0, "Psalm"},
      {"pp", 0, "Proverbs"},
      {"ppp", 0, "Philippians"},
      {"pppp", 0, "Psalm"},      // around to the first again
      {"j", 5, "Job"},           // from the current item on, then around
      {"ph", 5, "Philippians"},  // a prefix that still fits keeps looking from the current item
      {"x", 0, "Genesis"},       // nothing matches: unchanged
  };
  const QStringList books{"Genesis", "Job", "Psalm", "Proverbs", "Isaiah", "Jonah", "Philippians"};
  for (const bool open : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(open ? "menu, " : "field, ") + c.typed);
      Stage stage;
      auto* drop = stage.add(new OrvoDropdown("Book"));
      drop->setItems(books);
      drop->setCurrentIndex(c.from);
      stage.show();
      drop->setFocus();
      if (open) stage.key(Qt::Key_F4);
      stage.type(c.typed);
      if (open) {
        ASSERT_TRUE(drop->menu()->isOpen()) << "typing keeps the menu open";
        stage.key(Qt::Key_Return);
      }
      const int expected = c.expected == books[c.from] ? c.from : int(books.indexOf(c.expected));
      EXPECT_EQ(drop->currentText(), c.expected);
      EXPECT_EQ(drop->currentIndex(), expected);
    }
  }
  // After a pause, the next letter begins a new search rather than extending "p".
  hints->setKeyboardInputInterval(1);
  Stage stage;
  auto* drop = stage.add(new OrvoDropdown("Book"));
  drop->setItems(books);
  drop->setCurrentIndex(0);
  stage.show();
  drop->setFocus();
  stage.type("p");
  QElapsedTimer paused;
  paused.start();
  QTRY_VERIFY(paused.elapsed() > 5);
  stage.type("j");
  EXPECT_EQ(drop->currentText(), "Jonah");
  hints->setKeyboardInputInterval(interval);
}

TEST(PopupMenu, SkipsDisabledItemsAndClosesOnAClickOutside) {
  Stage stage;
  auto* anchor = stage.add(new OrvoButton(OrvoButtonKind::text, "More"));
  stage.show();
  OrvoPopupMenu menu(anchor);
  menu.setItems({{"Copy"}, {"Paste", QString(), false}, {"Delete"}});
  QList<int> chosen;
  QObject::connect(&menu, &OrvoPopupMenu::triggered, [&](int i) { chosen << i; });
  menu.open();
  EXPECT_EQ(menu.highlightedIndex(), 0);
  stage.key(Qt::Key_Down);
  EXPECT_EQ(menu.highlightedIndex(), 2);
  stage.key(Qt::Key_Return);
  EXPECT_EQ(chosen, QList<int>{2});
  menu.open();
  QTest::mouseClick(stage.window(), Qt::LeftButton, Qt::NoModifier, menu.itemRect(1).center());
  EXPECT_TRUE(menu.isOpen()) << "a disabled item is not chosen";
  QTest::mouseClick(stage.window(), Qt::LeftButton, Qt::NoModifier, QPoint(470, 700));
  EXPECT_FALSE(menu.isOpen());
  EXPECT_EQ(chosen, QList<int>{2});
}

// A divider between two groups is a thin row, not an empty item's height: the rows after it follow
// 16 below, the keys step over it and a click on it chooses nothing.
TEST(PopupMenu, ADividerIsAThinRowThatIsNeverChosen) {
  Stage stage;
  auto* anchor = stage.add(new OrvoButton(OrvoButtonKind::text, "Tools"));
  stage.show();
  OrvoPopupMenu menu(anchor);
  OrvoMenuItem divider;
  divider.enabled = false;
  divider.divider = true;
  menu.setItems({{"Pen"}, divider, {"Pen · 2 px"}, {"Pen · 4 px"}});
  QList<int> chosen;
  QObject::connect(&menu, &OrvoPopupMenu::triggered, [&](int i) { chosen << i; });
  menu.open(0);
  EXPECT_EQ(menu.itemRect(1).height(), 16);
  EXPECT_EQ(menu.itemRect(1).top(), menu.itemRect(0).bottom() + 1);
  EXPECT_EQ(menu.itemRect(2).top(), menu.itemRect(1).bottom() + 1);
  EXPECT_EQ(menu.itemRect(3).height(), menu.itemRect(0).height());
  EXPECT_LE(menu.panelRect().height(), 3 * menu.itemRect(0).height() + 16 + 16 + 1) << "the panel is as tall as its rows";
  stage.key(Qt::Key_Down);
  EXPECT_EQ(menu.highlightedIndex(), 2);
  QTest::mouseClick(stage.window(), Qt::LeftButton, Qt::NoModifier, menu.itemRect(1).center());
  EXPECT_TRUE(menu.isOpen());
  QTest::mouseClick(stage.window(), Qt::LeftButton, Qt::NoModifier, menu.itemRect(3).center());
  EXPECT_EQ(chosen, QList<int>{3});
}

// A theme may set the highlighted or checked item bolder and larger than the rest: the menu is as
// wide as every label in its widest state, so none is cut when it is highlighted.
TEST(PopupMenu, EveryLabelFitsInItsWidestState) {
  auto data = std::make_shared<OrvoThemeData>(OrvoThemeData::defaults());
  const auto bolder = [](OrvoStates s) {
    OrvoTextStyle style;
    style.weight = s & (OrvoState::focused | OrvoState::selected) ? 900 : 400;
    style.size = s & OrvoState::focused ? 22 : 14;
    return style;
  };
  data->popupMenu.labelTextStyle = bolder;
  Stage stage;
  stage.theme->setTheme(data);
  auto* anchor = stage.add(new OrvoButton(OrvoButtonKind::text, "Mode"));
  stage.show();
  struct Case {
    QList<OrvoMenuItem> items;
    int highlighted;
  };
  for (const Case& c : QList<Case>{{{{"Drawing", {}, true, true}, {"Painting"}}, 0},
                                   {{{"Drawing"}, {"Painting", {}, true, true}}, 1},
                                   {{{"Copy", "content_copy"}, {"Paste everything here", "content_paste"}}, 1},
                                   {{{"Cut"}, {"Select all"}}, 1}}) {
    OrvoPopupMenu menu(anchor);
    menu.setItems(c.items);
    menu.open(c.highlighted);
    ASSERT_TRUE(menu.isOpen());
    for (int i = 0; i < c.items.size(); ++i) {
      OrvoStates states;
      if (i == menu.highlightedIndex()) states |= OrvoState::focused;
      if (c.items[i].checked) states |= OrvoState::selected;
      const OrvoTextStyle drawn = data->textTheme.labelLarge.merged(bolder(states));
      const double needed = QFontMetricsF(orvoFontFor(anchor, drawn)).horizontalAdvance(c.items[i].label);
      EXPECT_LE(needed, menu.labelRect(i).width() + 0.01) << c.items[i].label.toStdString();
    }
    menu.close();
  }
}

// A theme may set the highlighted item in a bolder face: the menu is as wide as that face needs,
// so moving the highlight over a label never cuts it.
TEST(PopupMenu, AHighlightedLabelInABolderFaceStillFits) {
  Stage stage;
  OrvoThemeData bold = OrvoThemeData::defaults();
  bold.popupMenu.labelTextStyle = [](OrvoStates s) {
    OrvoTextStyle style;
    if (s & OrvoState::focused) style.weight = 800;
    return style;
  };
  stage.theme->setTheme(std::make_shared<const OrvoThemeData>(bold));
  auto* anchor = stage.add(new OrvoButton(OrvoButtonKind::text, "More"));
  stage.show();
  OrvoPopupMenu menu(anchor);
  const QStringList labels{"Software sign in", "Switch to night", "Blue Linen", "Royal Glass"};
  menu.setItems({{labels[0]}, {labels[1]}, {labels[2]}, {labels[3]}});
  OrvoTextStyle face = OrvoThemeScope::of(anchor)->textTheme.labelLarge;
  face.weight = 800;
  const QFontMetricsF metrics(orvoFontFor(anchor, face));
  for (int i = 0; i < labels.size(); ++i) {
    menu.open(i);
    ASSERT_EQ(menu.highlightedIndex(), i);
    // The text stands 12 in from each end of its row.
    EXPECT_GE(menu.itemRect(i).width() - 24, std::ceil(metrics.horizontalAdvance(labels[i]))) << labels[i].toStdString();
    menu.close();
  }
}

// An empty composer grows to show its whole hint within the lines it may take; past them the
// last line ends in an ellipsis, and no line of the hint is ever wrapped out of sight.
TEST(TextArea, AnEmptyAreaGrowsToShowItsHintWithinItsLines) {
  const QString hint = QStringLiteral("Share your thoughts with Rizova Zirez, your companion for the evening\u2026");
  struct Row {
    int width, maxLines;
    bool whole;
  };
  const Row rows[] = {{260, 5, true}, {420, 5, true}, {2400, 5, true}, {420, 1, false}, {150, 2, false}, {300, 5, true}};
  Stage stage(QSize(2600, 400));
  auto* holder = stage.add(new QWidget);
  auto* area = new OrvoTextArea(QString(), holder);
  area->setHint(hint);
  stage.show();
  for (const Row& row : rows) {
    area->setLines(1, row.maxLines);
    area->resize(row.width, area->height());
    area->resize(row.width, area->sizeHint().height());
    QCoreApplication::processEvents();
    QPlainTextEdit* edit = area->textEdit();
    const QString shown = edit->placeholderText();
    const double margin = edit->document()->documentMargin();
    const QFontMetricsF metrics(edit->document()->defaultFont());
    const int room = int((edit->viewport()->height() - 2 * margin) / metrics.lineSpacing());
    QTextLayout layout(shown, edit->document()->defaultFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(edit->viewport()->width() - 2 * margin);
      ++lines;
    }
    layout.endLayout();
    EXPECT_LE(lines, room) << row.width << ": " << shown.toStdString();
    if (row.whole) {
      EXPECT_EQ(shown, hint) << row.width;
    } else {
      EXPECT_EQ(room, row.maxLines) << row.width;
      EXPECT_TRUE(shown.endsWith(QChar(0x2026)) && shown.size() < hint.size()) << row.width << ": " << shown.toStdString();
    }
  }
  // The first letter typed does not shrink it under the person's finger.
  area->setLines(1, 5);
  area->resize(260, area->sizeHint().height());
  const int empty = area->sizeHint().height();
  area->setText(QStringLiteral("a"));
  EXPECT_EQ(area->sizeHint().height(), empty);
}

// A composer resized while hidden (a page moving between its wide and its narrow arrangement)
// cuts its hint for the width it shows at, not for the one it was last shown at.
TEST(TextArea, ResizedWhileHiddenItCutsItsHintForTheWidthItShowsAt) {
  const QString hint = QStringLiteral("Share your thoughts with Rizova Zirez, your companion for the evening");
  Stage stage(QSize(1200, 400));
  auto* holder = stage.add(new QWidget);
  holder->setMinimumHeight(300);
  // A composer in a column of its own, which gives it the height it asks for.
  const auto make = [&](QRect place) {
    auto* box = new QWidget(holder);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    auto* area = new OrvoTextArea;
    area->setLines(1, 1);
    column->addWidget(area);
    column->addStretch(1);
    box->setGeometry(place);
    return area;
  };
  const auto laidOut = [](OrvoTextArea* a) {
    return a->isVisible() && a->textEdit()->viewport()->width() == a->textEdit()->width();
  };
  OrvoTextArea* area = make(QRect(0, 0, 1100, 140));
  area->setHint(hint);
  stage.show();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return laidOut(area); }));
  QWidget* box = area->parentWidget();
  box->hide();
  box->setGeometry(0, 0, 260, 140);
  box->show();
  // What a composer shows that is given its hint while it shows at that width.
  OrvoTextArea* fresh = make(QRect(0, 150, 260, 140));
  fresh->parentWidget()->show();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return laidOut(fresh); }));
  fresh->setHint(hint);
  ASSERT_TRUE(fresh->textEdit()->placeholderText().endsWith(QChar(0x2026)));
  EXPECT_TRUE(orvo::test::waitUntil([&] { return laidOut(area) && area->textEdit()->placeholderText() == fresh->textEdit()->placeholderText(); }))
      << area->textEdit()->placeholderText().toStdString();
}

// Tabs whose labels fit the bar together show every label whole, even where equal shares would
// cut the longest; and the tabs always tile the bar.
TEST(TabBar, LabelsThatFitTogetherAreNeverCut) {
  const QStringList labels{"Projected increase", "Historical hits", "Portfolio"};
  struct Row {
    int width;
    bool whole;  // every label fits its tab
  };
  const Row rows[] = {{420, true}, {1200, true}, {390, true}, {200, false}};
  Stage stage(QSize(1400, 300));
  auto* holder = stage.add(new QWidget);
  auto* tabs = new OrvoTabBar(labels, holder);
  stage.show();
  const auto t = OrvoThemeScope::of(tabs);
  const QFontMetricsF metrics(orvoFontFor(tabs, t->tabBar.labelStyle.value_or(t->textTheme.titleSmall)));
  for (const Row& row : rows) {
    tabs->setGeometry(0, 0, row.width, tabs->sizeHint().height());
    double x = 0;
    for (int i = 0; i < labels.size(); ++i) {
      const QRectF r = tabs->tabRect(i);
      EXPECT_NEAR(r.left(), x, 0.01) << row.width << " tab " << i;
      x = r.right();
      // The label is drawn elided to its tab less 8.
      if (row.whole) {
        EXPECT_LE(metrics.horizontalAdvance(labels[i]), r.width() - 8) << row.width << " " << labels[i].toStdString();
      }
    }
    EXPECT_NEAR(x, row.width, 0.01) << row.width;
  }
}

// A segmented button shows every label whole at any width and text size: a label too long for
// its segment wraps between its words inside it, and where a word is longer than its segment the
// segments stack (a word longer than the whole width wraps anywhere). The control is as tall as
// that takes and its layout gives it that height; labels that fit keep their one line and the
// height they have at any wider width.
TEST(SegmentedButton, EveryLabelShowsWholeAtAnyWidthAndTextSize) {
  orvoLoadFonts();  // how wide a label is depends on the face
  enum Look { oneLine, wraps, stacks };
  const QString word(60, u'w');
  struct Case {
    const char* name;
    QStringList labels;
    int width;
    Look at1, at15;  // at text sizes 1.0 and 1.5
  };
  const Case cases[] = {
      {"short labels, roomy", {"List", "Grid", "Map"}, 400, oneLine, oneLine},
      {"short labels, under their hint", {"List", "Grid", "Map"}, 150, oneLine, stacks},
      {"a two-word label on a phone", {"RGB", "Zizerod Button"}, 300, oneLine, wraps},
      {"three choices on a phone", {"This device", "SD card", "My cloud Doda"}, 388, oneLine, wraps},
      {"three choices, narrow", {"This device", "SD card", "My cloud Doda"}, 200, wraps, stacks},
      {"one very long word", {"Off", word}, 300, stacks, stacks},
  };
  const auto squeeze = [](QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); };
  for (const Case& c : cases) {
    for (const double scale : {1.0, 1.5}) {
      SCOPED_TRACE(QStringLiteral("%1 at %2").arg(QString::fromUtf8(c.name)).arg(scale).toStdString());
      OrvoMediaScope media;
      media.setTextScale(scale);
      auto* theme = new OrvoThemeScope(std::make_shared<const OrvoThemeData>(OrvoThemeData::defaults()));
      theme->setAnimationDuration(0);
      media.setChild(theme);
      auto* page = new QWidget;
      auto* column = new QVBoxLayout(page);
      column->setContentsMargins(0, 0, 0, 0);
      auto* segments = new OrvoSegmentedButton(c.labels);
      column->addWidget(segments);
      column->addStretch(1);
      theme->setChild(page);
      media.resize(c.width, 600);
      media.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&media));
      // The layout gives the control the height its width asks for.
      EXPECT_TRUE(orvo::test::waitUntil([&] {
        return segments->width() == c.width && segments->height() == segments->heightForWidth(c.width);
      })) << segments->width() << " × " << segments->height() << " for " << segments->heightForWidth(segments->width());
      const Look look = scale == 1.0 ? c.at1 : c.at15;
      const int oneLineHeight = segments->heightForWidth(4000);
      EXPECT_EQ(segments->height() > oneLineHeight, look != oneLine) << segments->height() << " of " << oneLineHeight;
      EXPECT_EQ(segments->isStacked(), look == stacks);
      const QList<OrvoPaintedText> runs = orvoPaintedTexts(segments);
      for (int i = 0; i < c.labels.size(); ++i) {
        const QRectF r = segments->segmentRect(i);
        QList<OrvoPaintedText> mine;
        for (const OrvoPaintedText& run : runs) {
          if (r.contains(run.box.center())) mine << run;
        }
        std::sort(mine.begin(), mine.end(), [](const OrvoPaintedText& a, const OrvoPaintedText& b) {
          return std::pair(a.box.top(), a.box.left()) < std::pair(b.box.top(), b.box.left());
        });
        QString shown;
        for (const OrvoPaintedText& run : std::as_const(mine)) {
          shown += run.text;
          // Inside its segment, and nothing of it clipped away.
          EXPECT_TRUE(r.adjusted(-0.5, -0.5, 0.5, 0.5).contains(run.box)) << run.text.toStdString();
          EXPECT_LT(run.box.width() - run.visible.width(), 0.5) << run.text.toStdString() << " is clipped";
          EXPECT_LT(run.box.height() - run.visible.height(), 0.5) << run.text.toStdString() << " is clipped";
        }
        EXPECT_FALSE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_EQ(squeeze(shown), squeeze(c.labels[i])) << "segment " << i;
        if (look == oneLine) EXPECT_EQ(segments->segmentLines(i), QStringList{c.labels[i]});
      }
    }
  }
}

TEST(Choices, SpaceAndArrowKeysOperateEveryChoiceControl) {
  Stage stage;
  auto* box = stage.add(new OrvoCheckbox("Remember"));
  auto* tri = stage.add(new OrvoCheckbox("All"));
  tri->setTristate(true);
  auto* group = stage.add(new OrvoRadioGroup);
  for (const char* option : {"Day", "Week", "Month"}) group->addOption(option);
  group->radio(1)->setEnabled(false);
  auto* toggle = stage.add(new OrvoSwitch("Night"));
  auto* slider = stage.add(new OrvoSlider);
  slider->setRange(0, 10);
  slider->setDivisions(5);
  auto* row = stage.add(new QWidget);
  auto* chips = new QHBoxLayout(row);
  auto* first = new OrvoChip(OrvoChipKind::filter, "Psalms");
  auto* second = new OrvoChip(OrvoChipKind::choice, "Proverbs");
  auto* input = new OrvoChip(OrvoChipKind::input, "Luke");
  for (auto* c : {first, second, input}) chips->addWidget(c);
  auto* segments = stage.add(new OrvoSegmentedButton({"List", "Grid", "Map"}));
  auto* tabs = stage.add(new OrvoTabBar({"Read", "Study", "Notes"}));
  stage.show();

  box->setFocus();
  stage.key(Qt::Key_Space);
  EXPECT_TRUE(box->isChecked());
  tri->setFocus();
  QList<Qt::CheckState> cycle;
  for (int i = 0; i < 3; ++i) {
    stage.key(Qt::Key_Space);
    cycle << tri->checkState();
  }
  EXPECT_EQ(cycle, (QList<Qt::CheckState>{Qt::Checked, Qt::PartiallyChecked, Qt::Unchecked}));

  group->radio(0)->setFocus();
  stage.key(Qt::Key_Space);
  EXPECT_EQ(group->currentIndex(), 0);
  stage.key(Qt::Key_Down);
  EXPECT_EQ(group->currentIndex(), 2) << "the disabled radio is skipped";
  EXPECT_TRUE(group->radio(2)->hasFocus());
  EXPECT_TRUE(group->radio(2)->isChecked());
  EXPECT_FALSE(group->radio(0)->isChecked());

  toggle->setFocus();
  stage.key(Qt::Key_Space);
  EXPECT_TRUE(toggle->isChecked());
  stage.key(Qt::Key_Left);
  EXPECT_FALSE(toggle->isChecked());

  slider->setFocus();
  stage.key(Qt::Key_Right);
  EXPECT_DOUBLE_EQ(slider->value(), 2.0) << "one of five steps";
  stage.key(Qt::Key_End);
  EXPECT_DOUBLE_EQ(slider->value(), 10.0);
  slider->setValue(3.1);
  EXPECT_DOUBLE_EQ(slider->value(), 4.0) << "snapped to the nearest step";
  slider->setValue(std::nan(""));
  EXPECT_DOUBLE_EQ(slider->value(), 4.0);

  first->setFocus();
  stage.key(Qt::Key_Space);
  EXPECT_TRUE(first->isSelected());
  stage.key(Qt::Key_Right);
  EXPECT_TRUE(second->hasFocus());
  stage.key(Qt::Key_Space);
  EXPECT_TRUE(second->isSelected());
  int deletes = 0;
  QObject::connect(input, &OrvoChip::deleteRequested, [&] { ++deletes; });
  stage.key(Qt::Key_Right);
  stage.key(Qt::Key_Backspace);
  stage.click(input, input->deleteIconRect().center().toPoint());
  EXPECT_EQ(deletes, 2);
  EXPECT_FALSE(input->isSelected());

  segments->setFocus();
  EXPECT_EQ(segments->currentIndex(), 0);
  stage.key(Qt::Key_Right);
  EXPECT_EQ(segments->currentIndex(), 1);
  segments->setMultiSelect(true);
  stage.key(Qt::Key_Right);
  stage.key(Qt::Key_Space);
  EXPECT_EQ(segments->selectedIndexes(), (QList<int>{1, 2}));

  tabs->setFocus();
  QList<int> shown;
  QObject::connect(tabs, &OrvoTabBar::currentChanged, [&](int i) { shown << i; });
  stage.key(Qt::Key_Right);
  stage.key(Qt::Key_End);
  stage.key(Qt::Key_Right);
  EXPECT_EQ(shown, (QList<int>{1, 2}));
}

// A chip held narrower than its label ends the label in an ellipsis: the run it paints lies
// wholly inside the chip, never cut by its edge.
TEST(Choices, AChipNarrowerThanItsLabelEndsItInAnEllipsis) {
  Stage stage;
  const QString label = QStringLiteral("Grandmother's house on the far side of the island");
  auto* chip = stage.add(new OrvoChip(OrvoChipKind::action, label));
  auto* whole = stage.add(new OrvoChip(OrvoChipKind::action, QStringLiteral("Home")));
  stage.show();
  chip->setFixedWidth(150);
  QCoreApplication::processEvents();
  const QList<OrvoPaintedText> cut = orvoPaintedTexts(chip);
  ASSERT_EQ(cut.size(), 1);
  EXPECT_TRUE(cut[0].text.endsWith(QChar(0x2026))) << cut[0].text.toStdString();
  EXPECT_LE(cut[0].box.right(), chip->width());
  EXPECT_EQ(cut[0].visible, cut[0].box);
  const QList<OrvoPaintedText> fits = orvoPaintedTexts(whole);
  ASSERT_EQ(fits.size(), 1);
  EXPECT_EQ(fits[0].text, QStringLiteral("Home")) << "a label with room is drawn whole";
}

// An action or input chip, or an eliding button, whose label is longer than a narrow page gives up
// the end of its label to an ellipsis at the page's side, under the policies they come with. With
// room a chip is as wide as its label and no wider, and in a strip that scrolls sideways it keeps
// its whole label.
TEST(Choices, ALongChipOrElidingButtonKeepsInsideANarrowWindow) {
  const QString label = QStringLiteral("Grandmother's house on the far side of the island");
  const struct {
    const char* name;
    std::function<QWidget*(const QString&)> make;
    bool strip;
  } cases[] = {
      {"action chip", [](const QString& text) { return new OrvoChip(OrvoChipKind::action, text); }, false},
      {"input chip", [](const QString& text) { return new OrvoChip(OrvoChipKind::input, text); }, false},
      {"eliding button",
       [](const QString& text) {
         auto* button = new OrvoButton(OrvoButtonKind::filled, text);
         button->setTextElideMode(Qt::ElideRight);
         return button;
       },
       false},
      {"action chip in a strip", [](const QString& text) { return new OrvoChip(OrvoChipKind::action, text); }, true},
  };
  for (const auto& c : cases) {
    Stage stage(QSize(220, 300));
    // In a page that scrolls down, as a page's controls stand (the view makes its content as wide
    // as the content's minimum), or in a strip that scrolls only sideways.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    QWidget* control = c.make(label);
    column->addWidget(control);
    QWidget* chip = nullptr;
    if (qobject_cast<OrvoChip*>(control) && !c.strip) {
      chip = c.make(QStringLiteral("Home"));
      column->addWidget(chip);
    }
    auto* view = stage.add(new OrvoScrollView(content));
    if (c.strip) view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stage.show();
    if (c.strip) {
      EXPECT_TRUE(orvo::test::waitUntil([&] { return control->width() == control->sizeHint().width(); }))
          << c.name << ": " << control->width() << " of its label's " << control->sizeHint().width();
      EXPECT_GT(view->horizontalScrollBar()->maximum(), 0) << c.name << ": the strip scrolls instead";
      continue;
    }
    const auto right = [&] { return control->mapTo(&stage.scope, QPoint(control->width(), 0)).x(); };
    EXPECT_TRUE(orvo::test::waitUntil([&] { return control->width() > 0 && right() <= 220; }))
        << c.name << ": reaches to " << right() << " of 220";
    EXPECT_GE(control->width(), control->minimumSizeHint().width()) << c.name;
    if (chip) EXPECT_EQ(chip->width(), chip->sizeHint().width()) << c.name << ": a short label keeps its width";
  }
}

TEST(Choices, DisabledControlsIgnoreInput) {
  Stage stage;
  auto* box = stage.add(new OrvoCheckbox("x"));
  auto* chip = stage.add(new OrvoChip(OrvoChipKind::filter, "y"));
  stage.show();
  box->setEnabled(false);
  chip->setEnabled(false);
  stage.click(box);
  stage.click(chip);
  box->activate();
  EXPECT_FALSE(box->isChecked());
  EXPECT_FALSE(chip->isSelected());
  EXPECT_TRUE(box->states() & OrvoState::disabled);
}

TEST(Accessibility, ControlsHaveRolesNamesAndStates) {
  OrvoCheckbox box("Remember me");
  box.setChecked(true);
  OrvoSlider slider;
  slider.setValue(0.5);
  OrvoSwitch toggle("Night");
  OrvoListRow row("Genesis", "50 chapters");
  struct Row { QWidget* widget; QAccessible::Role role; QString name; };
  const Row rows[] = {{&box, QAccessible::CheckBox, "Remember me"},
                      {&slider, QAccessible::Slider, ""},
                      {&toggle, QAccessible::CheckBox, "Night"},
                      {&row, QAccessible::ListItem, "Genesis, 50 chapters"}};
  for (const auto& r : rows) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(r.widget);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), r.role);
    EXPECT_EQ(a->text(QAccessible::Name), r.name);
  }
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(&box)->state().checked);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&slider)->text(QAccessible::Value), "0.5");
}

// A row's height comes from its theme's text styles at the scope's text scale: it follows a new
// scale, a new theme and density, however often it was measured before.
TEST(ListRow, HeightFollowsTheTextScaleTheThemeAndDensity) {
  OrvoMediaScope media;
  auto* scope = new OrvoThemeScope(std::make_shared<const OrvoThemeData>(OrvoThemeData::defaults()));
  scope->setAnimationDuration(0);
  media.setChild(scope);
  // Two subtitle lines, so the text and not the least height decides.
  auto* row = new OrvoListRow("Genesis", "50 chapters\nThe beginning");
  scope->setChild(row);
  const int plain = row->sizeHint().height();
  EXPECT_EQ(row->sizeHint().height(), plain) << "asked again, the same";
  media.setTextScale(1.5);
  const int scaled = row->sizeHint().height();
  EXPECT_GT(scaled, plain);
  media.setTextScale(1.0);
  EXPECT_EQ(row->sizeHint().height(), plain);
  OrvoThemeData larger = OrvoThemeData::defaults();
  larger.textTheme.bodyLarge.size = 30;
  scope->setTheme(std::make_shared<const OrvoThemeData>(larger));
  const int themed = row->sizeHint().height();
  EXPECT_GT(themed, plain);
  row->setDense(true);
  EXPECT_LT(row->sizeHint().height(), themed);
}

// A subtitle allowed several lines wraps at the row's width, a word longer than a line (a path)
// anywhere in it, and cuts the last allowed line with an ellipsis; the row's height follows.
// The default row keeps to the subtitle's own line breaks whatever its width.
TEST(ListRow, ASubtitleAllowedSeveralLinesWrapsAtTheRowsWidth) {
  const QString path = QStringLiteral("/mnt/sandboxing/model_tools_env/v1/python/lib/site-packages/a/very/long/folder/name");
  struct Case {
    const char* name;
    QString subtitle;
    int maxLines, width;
    int lines;      // how many lines it shows
    bool cut;       // the last ends with an ellipsis
  };
  const Case cases[] = {
      {"a short path on one line", QStringLiteral("/media/a"), 4, 360, 1, false},
      {"a long path wraps", path, 4, 480, 0, false},  // 2 to 4 lines, whole
      {"a long path in a narrow row is cut after four lines", path + path + path, 4, 200, 4, true},
      {"the default row keeps one line", path, 1, 200, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stage stage(QSize(c.width, 400));
    auto* row = stage.add(new OrvoListRow(QStringLiteral("python"), c.subtitle));
    row->setSubtitleMaxLines(c.maxLines);
    row->setLeadingIcon("sd_card");
    row->setTrailingIcon("chevron_right");
    stage.show();
    // The list gives the row the height its width asks for (one line for a default row).
    EXPECT_TRUE(orvo::test::waitUntil([&] {
      return row->isVisible() && (c.maxLines == 1 || row->height() == row->heightForWidth(row->width()));
    })) << row->height() << " for " << row->heightForWidth(row->width());
    const QStringList lines = row->subtitleLines();
    if (c.lines) {
      EXPECT_EQ(lines.size(), c.lines) << lines.join(u'|').toStdString();
    } else {
      EXPECT_GE(lines.size(), 2);
      EXPECT_LE(lines.size(), 4);
    }
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last().endsWith(QChar(0x2026)), c.cut) << lines.join(u'|').toStdString();
    if (!c.cut) EXPECT_EQ(lines.join(QString()), c.subtitle) << "all of it shows";
    // Taller than a one-line row exactly when it takes more lines, at the width it was laid out at.
    if (c.maxLines > 1) {
      Stage single(QSize(c.width, 400));
      auto* one = single.add(new OrvoListRow(QStringLiteral("python"), QStringLiteral("/media/a")));
      one->setSubtitleMaxLines(c.maxLines);
      EXPECT_EQ(row->heightForWidth(row->width()) > one->heightForWidth(row->width()), lines.size() > 1);
    }
    // Narrowed, the wrapping row takes more lines and the list gives it the height for them.
    if (c.maxLines > 1 && c.lines == 0) {
      stage.scope.resize(330, 400);
      stage.theme->resize(330, 400);
      EXPECT_TRUE(orvo::test::waitUntil([&] {
        return row->subtitleLines().size() > lines.size() && row->height() == row->heightForWidth(row->width());
      })) << row->subtitleLines().size() << " lines, " << row->height() << " for " << row->heightForWidth(row->width());
    }
  }
}

// A row's own leading and trailing widgets stay at its start and its end, centred on its height,
// whatever width its list gives it, wider or narrower than before.
TEST(ListRow, ItsWidgetsFollowItsWidth) {
  Stage stage;
  auto* row = stage.add(new OrvoListRow("Reminders", "Every morning"));
  auto* lead = new OrvoButton(OrvoButtonKind::icon, QString());
  lead->setIconName("alarm");
  row->setLeadingWidget(lead);
  auto* trail = new OrvoButton(OrvoButtonKind::text, "Edit");
  row->setTrailingWidget(trail);
  stage.show();
  const int start = lead->x();
  const int gap = row->width() - trail->geometry().right();
  for (const int width : {480, 300, 420, 200, 460}) {
    stage.scope.resize(width, 720);
    stage.theme->resize(width, 720);
    ASSERT_TRUE(orvo::test::waitUntil([&] { return row->width() == width - stage.column->contentsMargins().left() -
                                                                        stage.column->contentsMargins().right(); }));
    EXPECT_EQ(lead->x(), start) << width;
    EXPECT_EQ(row->width() - trail->geometry().right(), gap) << width;
    if (width >= 300) {
      EXPECT_LE(std::abs(trail->geometry().center().y() - row->rect().center().y()), 1) << width;
    } else {
      ASSERT_TRUE(orvo::test::waitUntil([&] { return row->height() == row->heightForWidth(row->width()); }));
      EXPECT_GT(trail->geometry().center().y(), row->rect().center().y()) << width << ": under the texts";
      EXPECT_LE(trail->geometry().bottom(), row->rect().bottom()) << width;
    }
  }
}

// A trailing widget that would leave the title less room than its own and than the title needs,
// or a wrapping subtitle fewer lines than it needs, goes under the texts, at the row's end: the
// title and subtitle take the row's width and show whole. Where the texts have room, or the widget
// is narrow, it stays beside them.
TEST(ListRow, AWideTrailingWidgetGoesUnderTheTextsWhereItWouldCutTheTitle) {
  const struct {
    const char* what;
    int width;
    QString title;
    bool under;
    QString subtitle = "Shared recording unavailable";
    int subtitleLines = 1;
  } cases[] = {
      {"a long title on a phone", 360, "DeviDivi morning recording", true},
      {"a short title on a phone", 360, "Dawn", false},
      {"a long title with room", 900, "DeviDivi morning recording", false},
      {"a wrapping subtitle too long beside it", 360, "Dawn", true,
       "A short walk after lunch steadies the afternoon's energy and the evening's sleep.", 3},
      {"a wrapping subtitle that fits beside it", 360, "Dawn", false, "Energy", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Stage stage;
    auto* row = stage.add(new OrvoListRow(c.title, c.subtitle));
    row->setSubtitleMaxLines(c.subtitleLines);
    row->setLeadingIcon("play_circle");
    auto* actions = new QWidget;
    auto* line = new QHBoxLayout(actions);
    line->setContentsMargins(0, 0, 0, 0);
    auto* play = new OrvoButton(OrvoButtonKind::text, "Unavailable");
    play->setIconName("hourglass_empty");
    line->addWidget(play);
    auto* about = new OrvoButton(OrvoButtonKind::icon, QString());
    about->setIconName("info_outline");
    line->addWidget(about);
    row->setTrailingWidget(actions);
    stage.scope.resize(c.width, 720);
    stage.theme->resize(c.width, 720);
    stage.show();
    ASSERT_TRUE(orvo::test::waitUntil(
        [&] { return row->width() < c.width && row->height() == row->heightForWidth(row->width()); }));
    std::optional<QRectF> whole;  // the title, painted without an ellipsis
    for (const OrvoPaintedText& run : orvoPaintedTexts(row)) {
      if (run.text == c.title) whole = run.box;
    }
    const QRect trailing = actions->geometry();
    EXPECT_TRUE(row->rect().contains(trailing)) << "inside the row";
    if (c.under) {
      ASSERT_TRUE(whole) << "the title shows whole";
      EXPECT_GE(trailing.top(), whole->bottom()) << "under the title";
      EXPECT_EQ(row->height(), row->heightForWidth(row->width()));
      EXPECT_EQ(orvo::test::subtitleShortfall(row), "");
    } else {
      EXPECT_LE(std::abs(trailing.center().y() - row->rect().center().y()), 1) << "beside the texts";
    }
  }
}

// A wrapped text's height for a width follows its text, font, width, wrapping and margins, in
// whatever order they change and however often it was asked before.
TEST(Text, HeightForWidthFollowsWhatItDependsOn) {
  OrvoText text("In the beginning God created the heaven and the earth.");
  text.setWordWrap(true);
  QFont font = text.font();
  font.setPixelSize(16);
  text.setFont(font);
  const int narrow = text.heightForWidth(120);
  EXPECT_EQ(text.heightForWidth(120), narrow);
  const int wide = text.heightForWidth(2000);
  EXPECT_LT(wide, narrow);
  EXPECT_EQ(text.heightForWidth(120), narrow);
  text.setText("In the beginning God created the heaven and the earth. And the earth was without form, and void.");
  EXPECT_GT(text.heightForWidth(120), narrow);
  text.setText("In the beginning God created the heaven and the earth.");
  EXPECT_EQ(text.heightForWidth(120), narrow);
  font.setPixelSize(32);
  text.setFont(font);
  EXPECT_GT(text.heightForWidth(120), narrow);
  font.setPixelSize(16);
  text.setFont(font);
  text.setContentsMargins(0, 10, 0, 10);
  EXPECT_EQ(text.heightForWidth(120), narrow + 20);
  text.setContentsMargins(0, 0, 0, 0);
  text.setWordWrap(false);
  EXPECT_LT(text.heightForWidth(120), narrow);
}

// An icon is drawn as its ligature drawn centred in its area in the icon font would be, pixel for
// pixel, whatever icon was drawn before it: each row changes one thing from the row before.
TEST(Icons, DrawnAsTheirLigatureCentredInTheArea) {
  orvoLoadFonts();
  struct Row {
    const char* change;
    const char* name;
    double size;
    QRectF area;
    QRgb ink;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    bool looksNew = true;  // drawn otherwise than the row before
  };
  const Row rows[] = {
      {"first", "arrow_forward", 20, {4, 4, 20, 20}, qRgb(20, 40, 160)},
      {"name", "apps", 20, {4, 4, 20, 20}, qRgb(20, 40, 160)},
      {"family", "apps_outlined", 20, {4, 4, 20, 20}, qRgb(20, 40, 160)},
      {"size", "apps_outlined", 27, {4, 4, 20, 20}, qRgb(20, 40, 160)},
      {"area", "apps_outlined", 27, {6.5, 3, 40, 33}, qRgb(20, 40, 160)},
      {"pen", "apps_outlined", 27, {6.5, 3, 40, 33}, qRgb(200, 120, 0)},
      {"direction", "arrow_forward", 20, {4, 4, 20, 20}, qRgb(20, 40, 160), Qt::RightToLeft},
      {"back", "arrow_forward", 20, {4, 4, 20, 20}, qRgb(20, 40, 160), Qt::LeftToRight, false},
  };
  QImage previous;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.change);
    const auto image = [&](const std::function<void(QPainter&)>& draw) {
      QImage picture(52, 40, QImage::Format_ARGB32_Premultiplied);
      picture.fill(Qt::white);
      QPainter painter(&picture);
      painter.setLayoutDirection(row.direction);
      painter.setPen(QColor::fromRgb(row.ink));
      draw(painter);
      return picture;
    };
    const QImage drawn = image([&](QPainter& p) { orvoDrawIcon(p, row.area, QString::fromLatin1(row.name), row.size); });
    const QImage expected = image([&](QPainter& p) {
      const OrvoIconGlyph glyph = orvoIconGlyph(QString::fromLatin1(row.name));
      p.setFont(orvoIconFont(row.size, glyph.family));
      p.drawText(row.area, Qt::AlignCenter, glyph.ligature);
    });
    EXPECT_TRUE(drawn == expected);
    if (row.looksNew) {
      EXPECT_FALSE(drawn == previous) << "drawn as the row before";
    }
    previous = drawn;
  }
}

// Texts set up alike share their measures, and a text set up otherwise in any one thing its sizes
// depend on answers what a plain label set up like it answers, whatever was measured before it.
TEST(Text, SharedMeasuresFollowEachTextsSetUp) {
  const QString verse = QStringLiteral("The LORD is my shepherd; I shall not want. He makes me lie down in green pastures.");
  struct Case {
    const char* what;
    std::function<void(QLabel&)> change;
  };
  const Case cases[] = {
      {"text", [](QLabel& l) { l.setText(QStringLiteral("He restores my soul.")); }},
      {"font", [](QLabel& l) { QFont f = l.font(); f.setPixelSize(27); l.setFont(f); }},
      {"letter spacing", [](QLabel& l) { QFont f = l.font(); f.setLetterSpacing(QFont::AbsoluteSpacing, 2); l.setFont(f); }},
      {"wrapping", [](QLabel& l) { l.setWordWrap(false); }},
      {"selectable", [](QLabel& l) { l.setTextInteractionFlags(Qt::TextSelectableByMouse); l.setText(l.text() + "\n"); }},
      {"margin", [](QLabel& l) { l.setMargin(9); }},
      {"indent", [](QLabel& l) { l.setIndent(40); }},
      {"minimum width", [](QLabel& l) { l.setMinimumWidth(500); }},
      {"minimum height", [](QLabel& l) { l.setMinimumHeight(300); }},
      {"maximum width", [](QLabel& l) { l.setMaximumWidth(150); }},
      {"margins", [](QLabel& l) { l.setContentsMargins(3, 0, 5, 22); }},
      {"frame", [](QLabel& l) { l.setFrameShape(QFrame::Box); l.setLineWidth(4); }},
  };
  const auto setUp = [&](QLabel& label) {
    label.setTextFormat(Qt::PlainText);
    label.setText(verse);
    label.setWordWrap(true);
    QFont font(QString::fromLatin1(kOrvoBodyFamily));
    font.setPixelSize(16);
    label.setFont(font);
  };
  struct Measures {
    QSize size, minimum;
    int narrow, middle, wide;
    bool operator==(const Measures&) const = default;
  };
  // The label's height for a width it can take: a text answers for no more than its maximum width.
  const auto measure = [](const QLabel& label) {
    const auto tall = [&](int width) { return label.heightForWidth(std::min(width, label.maximumWidth())); };
    return Measures{label.sizeHint(), label.minimumSizeHint(), tall(120), tall(337), tall(2000)};
  };
  QLabel plainBase;
  setUp(plainBase);
  const Measures base = measure(plainBase);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The text set up as before is measured first, so what it measured is there to be reused.
    OrvoText before;
    setUp(before);
    EXPECT_TRUE(measure(before) == base);
    OrvoText text;
    setUp(text);
    c.change(text);
    QLabel plain;
    setUp(plain);
    c.change(plain);
    const Measures expected = measure(plain);
    ASSERT_FALSE(expected == base) << "the change changes no measure";
    const Measures got = measure(text);
    EXPECT_EQ(got.size, expected.size);
    EXPECT_EQ(got.minimum, expected.minimum);
    EXPECT_EQ(got.narrow, expected.narrow);
    EXPECT_EQ(got.middle, expected.middle);
    EXPECT_EQ(got.wide, expected.wide);
    // A text measured before the change measures the same after it.
    c.change(before);
    const Measures changed = measure(before);
    EXPECT_EQ(changed.size, expected.size) << "changed after measuring";
    EXPECT_EQ(changed.minimum, expected.minimum) << "changed after measuring";
    EXPECT_EQ(changed.narrow, expected.narrow) << "changed after measuring";
    EXPECT_EQ(changed.wide, expected.wide) << "changed after measuring";
    // And the text changed back measures as before.
    OrvoText again;
    setUp(again);
    EXPECT_TRUE(measure(again) == base);
  }
}

// Measured at the widths a layout tries in turn, a text still answers what a text set up like it
// from the start answers, whatever changed since.
// A paragraph kept narrower than its column (a header's description) is asked its height for the
// column's whole width by the box layout; it answers for the width it will be given, and shows all
// its lines.
TEST(Text, AParagraphKeptNarrowerThanItsColumnGetsTheHeightOfItsLines) {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  column->setContentsMargins(0, 0, 0, 0);
  auto* title = new OrvoText(QStringLiteral("Title"));
  auto* about = new OrvoText(QStringLiteral("Music, video, games, messages, and your connected community, in more words."));
  about->setWordWrap(true);
  about->setMaximumWidth(QFontMetrics(about->font()).horizontalAdvance(about->text()) / 2);
  column->addWidget(title);
  column->addWidget(about);
  column->addStretch(1);
  window.resize(about->maximumWidth() * 4, 400);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(about->width(), about->maximumWidth());
  const int lines = about->heightForWidth(about->maximumWidth());
  EXPECT_GT(lines, title->sizeHint().height()) << "the paragraph takes more than one line";
  EXPECT_EQ(about->heightForWidth(window.width()), lines);
  EXPECT_GE(column->totalHeightForWidth(window.width()), title->sizeHint().height() + column->spacing() + lines)
      << "a holder sized by its height for a width has room for every line";
}

TEST(Text, HeightsAtSeveralWidthsFollowWhatTheyDependOn) {
  const QString verse = QStringLiteral("He makes me lie down in green pastures. He leads me beside still waters.");
  const int widths[] = {337, 564, 554, 120};
  const struct {
    const char* what;
    std::function<void(OrvoText&)> change;
  } cases[] = {
      {"nothing", [](OrvoText&) {}},
      {"selectable", [](OrvoText& text) { text.setSelectable(true); }},
      {"not selectable", [](OrvoText& text) { text.setSelectable(false); }},
      {"text", [](OrvoText& text) { text.setText(QStringLiteral("He restores my soul.")); }},
      {"font", [](OrvoText& text) { OrvoTextStyle big; big.size = 35; text.setStyleOverride(big); }},
      {"line height", [](OrvoText& text) { OrvoTextStyle tall; tall.height = 2.0; text.setStyleOverride(tall); }},
      {"minimum width", [](OrvoText& text) { text.setMinimumWidth(500); }},
      {"margins", [](OrvoText& text) { text.setContentsMargins(0, 0, 0, 22); }},
      {"indent", [](OrvoText& text) { text.setIndent(40); }},
      {"wrapping", [](OrvoText& text) { text.setWordWrap(false); }},
      {"direction", [](OrvoText& text) { text.setLayoutDirection(Qt::RightToLeft); }},
  };
  for (const bool selectable : {false, true}) {
    for (const auto& c : cases) {
      OrvoText text(verse);
      text.setWordWrap(true);
      text.setSelectable(selectable);
      for (int width : widths) text.heightForWidth(width);
      for (int width : widths) text.heightForWidth(width);
      c.change(text);
      OrvoText fresh(verse);
      fresh.setWordWrap(true);
      fresh.setSelectable(selectable);
      c.change(fresh);
      for (int width : widths) {
        EXPECT_EQ(text.heightForWidth(width), fresh.heightForWidth(width))
            << c.what << (selectable ? " (selectable)" : "") << " at " << width;
      }
    }
  }
}

// A selectable text measures and paints, pixel for pixel, as Qt's selectable label set up like it,
// across texts, fonts, set-ups and widths; and it does so without making the label's document.
TEST(Text, SelectableTextMeasuresAndPaintsAsTheLabel) {
  orvoLoadFonts();
  const QString texts[] = {
      QStringLiteral("1  A Psalm by David. Yahweh is my shepherd; I shall lack nothing."),
      QStringLiteral("He restores my soul."),
      QStringLiteral("Pneumonoultramicroscopicsilicovolcanoconiosis in a line of its own"),
      QStringLiteral("Ends with spaces   "),
      QStringLiteral("   starts with spaces and a soft\u00ADhyphen and a no\u00A0break space"),
      QStringLiteral("Greek \u03BB\u03CC\u03B3\u03BF\u03C2, Hebrew \u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD inside, and CJK \u5149"),
      QStringLiteral("2026"),
  };
  struct Font {
    const char* family;
    int pixels;
    int weight;
    double spacing;
  };
  const Font fonts[] = {{kOrvoBodyFamily, 16, 400, 0}, {kOrvoDisplayFamily, 25, 400, 0}, {kOrvoDisplayFamily, 35, 400, 0},
                        {kOrvoBodyFamily, 11, 700, 2}};
  struct SetUp {
    const char* what;
    std::function<void(QLabel&)> apply;
  };
  const SetUp setUps[] = {
      {"wrapped", [](QLabel& l) { l.setWordWrap(true); }},
      {"one line", [](QLabel&) {}},
      {"centred", [](QLabel& l) { l.setWordWrap(true); l.setAlignment(Qt::AlignCenter); }},
      {"right, bottom", [](QLabel& l) { l.setWordWrap(true); l.setAlignment(Qt::AlignRight | Qt::AlignBottom); }},
      {"top, justified", [](QLabel& l) { l.setWordWrap(true); l.setAlignment(Qt::AlignJustify | Qt::AlignTop); }},
      {"one line centred", [](QLabel& l) { l.setAlignment(Qt::AlignHCenter | Qt::AlignTop); }},
      {"margin", [](QLabel& l) { l.setWordWrap(true); l.setMargin(7); }},
      {"indent", [](QLabel& l) { l.setWordWrap(true); l.setIndent(12); }},
      {"frame", [](QLabel& l) { l.setWordWrap(true); l.setFrameShape(QFrame::Box); l.setLineWidth(2); }},
      {"margins", [](QLabel& l) { l.setWordWrap(true); l.setContentsMargins(3, 5, 7, 22); }},
      {"minimum width", [](QLabel& l) { l.setWordWrap(true); l.setMinimumWidth(300); }},
      {"minimum height", [](QLabel& l) { l.setWordWrap(true); l.setMinimumHeight(200); }},
      {"maximum width", [](QLabel& l) { l.setWordWrap(true); l.setMaximumWidth(150); }},
  };
  const int widths[] = {0, 1, 37, 120, 337, 564, 2000, QWIDGETSIZE_MAX};
  const auto picture = [](QWidget& widget, QSize size) {
    widget.resize(size);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
  };
  // Qt's label with its paragraph moved in as far as the ink of the first glyph of any of its lines
  // reaches before the line (where the label would cut it), laid out at `textWidth`; the margin
  // widens for as long as the lines wrapped anew start with a glyph that reaches further.
  const auto holdLineStarts = [](QLabel& label, qreal textWidth) {
    label.heightForWidth(100);  // fills the document in
    QTextDocument* document = label.findChild<QTextDocument*>();
    document->setTextWidth(textWidth);
    const QTextBlock block = document->begin();
    for (int held = 0;;) {
      document->size();  // lays it out
      int most = 0;
      for (int i = 0; i < block.layout()->lineCount(); ++i) {
        const int start = block.layout()->lineAt(i).textStart();
        most = std::max(most, orvoStartSpillPixels(label.font(), QStringView(block.text()).sliced(start), false));
      }
      if (most <= held) return;
      held = most;
      QTextBlockFormat format = block.blockFormat();
      format.setLeftMargin(held);
      QTextCursor(block).setBlockFormat(format);
    }
  };
  for (const QString& shown : texts) {
    for (const Font& face : fonts) {
      QFont font(QString::fromLatin1(face.family));
      font.setPixelSize(face.pixels);
      font.setWeight(QFont::Weight(face.weight));
      if (face.spacing) font.setLetterSpacing(QFont::AbsoluteSpacing, face.spacing);
      for (const SetUp& setUp : setUps) {
        SCOPED_TRACE(testing::Message() << setUp.what << ", " << face.family << " " << face.pixels << ": "
                                        << shown.toStdString());
        OrvoText text(shown);
        text.setSelectable(true);
        text.setFont(font);
        setUp.apply(text);
        const auto labelLikeIt = [&] {
          auto label = std::make_unique<QLabel>();
          label->setTextFormat(Qt::PlainText);
          label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
          label->setText(shown);
          label->setFont(font);
          label->setPalette(text.palette());
          setUp.apply(*label);
          return label;
        };
        // What the label's margins, frame and indent leave its document of a width.
        const int around = [&] {
          const auto label = labelLikeIt();
          picture(*label, QSize(600, 100));
          return label->width() - int(label->findChild<QTextDocument*>()->textWidth());
        }();
        // A label held as the text is at widget width `width` (a hint's width may pass the maximum).
        const auto heldAt = [&](int width, bool hint = false) {
          auto label = labelLikeIt();
          width = std::max(width, label->minimumWidth());
          if (!hint) width = std::min(width, label->maximumWidth());
          holdLineStarts(*label, std::max(0, width - around));
          return label;
        };
        const auto label = labelLikeIt();
        ASSERT_EQ(text.focusPolicy(), label->focusPolicy());
        EXPECT_EQ(text.sizeHint(), heldAt(text.sizeHint().width(), true)->sizeHint());
        EXPECT_EQ(text.minimumSizeHint(), heldAt(0)->minimumSizeHint());
        for (const int width : widths) {
          EXPECT_EQ(text.heightForWidth(width), heldAt(width)->heightForWidth(std::min(width, label->maximumWidth())))
              << "at " << width;
        }
        const int h337 = heldAt(337)->heightForWidth(337);
        for (const QSize size : {text.sizeHint(), QSize(337, h337), QSize(120, heldAt(120)->heightForWidth(120)),
                                 QSize(600, h337 + 90), QSize(80, 30)}) {
          const QImage drawn = picture(text, size);
          const auto held = heldAt(size.width());
          const QImage expected = picture(*held, size);
          EXPECT_TRUE(drawn == expected) << "at " << size.width() << " x " << size.height();
        }
        EXPECT_EQ(text.findChild<QTextDocument*>(), nullptr) << "the label's document was made";
      }
    }
  }
}

// Until the user reaches for it a selectable text has no document; a press and drag then selects
// as on Qt's label, Ctrl+C copies, the focus leaving drops the selection, and the text measures
// and looks as before throughout.
TEST(Text, SelectableTextTakesItsDocumentWhenTheUserReachesForIt) {
  orvoLoadFonts();
  Stage stage;
  auto* text = stage.add(new OrvoText(QStringLiteral("He makes me lie down in green pastures. He leads me beside still waters.")));
  text->setWordWrap(true);
  text->setSelectable(true);
  auto* other = stage.add(new OrvoButton(OrvoButtonKind::text, QStringLiteral("Elsewhere")));
  stage.show();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return text->width() > 0 && text->isVisible(); }));
  EXPECT_EQ(text->textInteractionFlags(), Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  const QImage before = text->grab().toImage();
  const QSize hint = text->sizeHint();
  const QRect placed = text->geometry();
  EXPECT_EQ(text->findChild<QTextDocument*>(), nullptr);

  const QPoint from = text->mapTo(&stage.scope, QPoint(2, text->height() / 2));
  const QPoint to = text->mapTo(&stage.scope, QPoint(text->width() / 2, text->height() / 2));
  QTest::mousePress(stage.window(), Qt::LeftButton, {}, from);
  QTest::mouseMove(stage.window(), to);
  QTest::mouseRelease(stage.window(), Qt::LeftButton, {}, to);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return text->hasSelectedText(); }));
  EXPECT_NE(text->findChild<QTextDocument*>(), nullptr);
  EXPECT_EQ(QApplication::focusWidget(), text);
  EXPECT_TRUE(text->text().contains(text->selectedText()));
  QTest::keyClick(stage.window(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), text->selectedText());
  EXPECT_EQ(text->sizeHint(), hint);
  EXPECT_FALSE(text->grab().toImage() == before) << "the selection does not show";

  other->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !text->hasSelectedText(); }));
  EXPECT_EQ(text->sizeHint(), hint);
  EXPECT_EQ(text->geometry(), placed);
  EXPECT_TRUE(text->grab().toImage() == before);

  // The keyboard reaches a text given the focus before any press.
  auto* fresh = new OrvoText(QStringLiteral("Surely goodness and loving kindness shall follow me."));
  fresh->setSelectable(true);
  stage.column->insertWidget(0, fresh);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return fresh->isVisible(); }));
  fresh->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(stage.window(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(fresh->selectedText(), fresh->text());

  // Not selectable any more: no focus by click, no document, as the label's own.
  text->setSelectable(false);
  EXPECT_EQ(text->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(text->textInteractionFlags(), Qt::NoTextInteraction);
}

// A word longer than the line (a message of one long word, a pasted link) breaks where the line
// ends in a text that asks for it, so a box narrower than the word shows all of it; a word-wrapped
// label would keep the word whole and run it out of the box.
TEST(Text, ALongWordBreaksWhereTheLineEndsWhenAsked) {
  orvoLoadFonts();
  const QString word = QString(120, u'w');
  struct Case {
    const char* name;
    QString text;
    int lines;  // at least, in a box about 200 wide
  };
  const Case cases[] = {
      {"one long word", word, 3},
      {"words around it", QStringLiteral("#grace ") + word + QStringLiteral(" end"), 5},
      {"after a new line", QStringLiteral("Peace\n") + word, 4},
      // Laid out from the right, as a text that starts right to left is.
      {"after right-to-left letters", QString::fromUtf8("\u0645\u0631\u062D\u0628\u0627 ") + word, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stage stage(QSize(218, 600));
    auto* text = stage.add(new OrvoText(c.text));
    text->setWordWrap(true);
    text->setBreaksLongWords(true);
    OrvoTextStyle style;
    style.size = 15;
    text->setStyleOverride(style);
    stage.show();
    ASSERT_TRUE(orvo::test::waitUntil([&] { return text->width() > 0 && text->height() == text->heightForWidth(text->width()); }))
        << text->width() << " × " << text->height();
    const int w = text->width();
    const int line = QFontMetrics(text->font()).lineSpacing();
    EXPECT_LT(text->minimumSizeHint().width(), w);
    EXPECT_GE(text->height(), c.lines * line - 2);
    // Ink reaches the last line and stays inside the box.
    const QImage shown = text->grab().toImage();
    const auto inked = [&](QRect band) {
      for (int y = band.top(); y <= band.bottom(); ++y) {
        for (int x = band.left(); x <= band.right(); ++x) {
          if (qGray(shown.pixel(x, y)) < 128) return true;
        }
      }
      return false;
    };
    EXPECT_TRUE(inked(QRect(0, text->height() - line, w, line)));
    EXPECT_TRUE(inked(QRect(w - 50, 0, 50, text->height()))) << "the word's lines run to the box's end";
    // Asked no more, the word is whole again, wider than the box.
    text->setBreaksLongWords(false);
    EXPECT_GT(text->minimumSizeHint().width(), w);
  }
}

// A run with nowhere to break far longer than any line (a pasted blob, a reply of one token)
// breaks where each line ends: about as many lines as Qt's own breaking makes of it (a character
// more or less on a line), and in good time, where Qt's own takes minutes for 200,000 characters.
TEST(Text, ARunFarLongerThanAnyLineBreaksAtEveryLinesEnd) {
  orvoLoadFonts();
  const QString run(6000, u'w');
  const QStringList texts{run, QStringLiteral("Peace ") + run + QStringLiteral(" be with you"),
                          QStringLiteral("https://example.org/") + QString(6000, u'a') + QStringLiteral("?q=1")};
  OrvoTextStyle style;
  style.size = 15;
  for (const QString& shown : texts) {
    SCOPED_TRACE(shown.left(24).toStdString());
    OrvoText text(shown), one(QStringLiteral("w"));
    for (OrvoText* t : {&text, &one}) {
      t->setWordWrap(true);
      t->setBreaksLongWords(true);
      t->setStyleOverride(style);
    }
    for (const int width : {120, 400}) {
      QTextLayout qt(shown, text.font());
      QTextOption option;
      option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
      qt.setTextOption(option);
      int lines = 0;
      qt.beginLayout();
      for (QTextLine line = qt.createLine(); line.isValid(); line = qt.createLine()) {
        line.setLineWidth(width);
        ++lines;
      }
      qt.endLayout();
      const int line = one.heightForWidth(width);
      const int shown = text.heightForWidth(width);
      EXPECT_EQ(shown % line, 0) << "whole lines";
      EXPECT_NEAR(shown / line, lines, lines / 20) << width << " wide";
    }
  }
}

// A reading view and a multi-line field break lines anywhere while they hold a run longer than any
// line (Qt's word breaking takes minutes on a megabyte of one), and between words once it is gone.
TEST(Text, EditorsBreakAnywhereOnlyWhileTheyHoldARunLongerThanAnyLine) {
  OrvoTextView view;
  OrvoTextArea area(QStringLiteral("Notes"));
  const QString run(3000, u'w'), half(1500, u'w');
  for (QPlainTextEdit* edit : {static_cast<QPlainTextEdit*>(&view), area.textEdit()}) {
    SCOPED_TRACE(edit == &view ? "view" : "field");
    const auto anywhere = [edit] { return edit->wordWrapMode() == QTextOption::WrapAnywhere; };
    edit->setPlainText(QStringLiteral("Peace be with you"));
    EXPECT_FALSE(anywhere());
    QTextCursor end(edit->document());
    end.movePosition(QTextCursor::End);
    end.insertText(QStringLiteral("\n") + run);
    EXPECT_TRUE(anywhere()) << "a long run pasted on a line of its own";
    end.insertText(QStringLiteral(" and more words"));
    EXPECT_TRUE(anywhere()) << "the run is still there";
    edit->setPlainText(QStringLiteral("Short words again"));
    EXPECT_FALSE(anywhere()) << "the run replaced";
    edit->setPlainText(half + QStringLiteral(" ") + half);
    EXPECT_FALSE(anywhere());
    QTextCursor space(edit->document());
    space.setPosition(int(half.size()));
    space.deleteChar();
    EXPECT_TRUE(anywhere()) << "two runs joined by taking the space between them";
    space.insertText(QStringLiteral(" "));
    EXPECT_FALSE(anywhere()) << "parted again";
    // Output that goes on after a run, line by line, and the run's line taken away.
    edit->setPlainText(run + QStringLiteral("\nfirst"));
    QTextCursor tail(edit->document());
    tail.movePosition(QTextCursor::End);
    for (int i = 0; i < 20; ++i) tail.insertText(QStringLiteral("\nanother line"));
    EXPECT_TRUE(anywhere());
    QTextCursor head(edit->document());
    head.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    head.removeSelectedText();
    EXPECT_FALSE(anywhere()) << "the run's line removed";
  }
}

// Text of ordinary words measures as the label's own: asking for long words to break changes
// nothing where no word is too long.
TEST(Text, OrdinaryWordsMeasureAlikeWhetherLongWordsBreakOrNot) {
  orvoLoadFonts();
  const QStringList texts{
      QStringLiteral("Peace be with you all"),
      QStringLiteral("Amen"),
      QStringLiteral("He makes me lie down in green pastures. He leads me beside still waters. He restores my soul."),
      QString(QStringLiteral("Surely goodness and loving kindness shall follow me all the days of my life ")).repeated(6),
  };
  for (const QString& words : texts) {
    SCOPED_TRACE(words.left(30).toStdString());
    OrvoText label(words), breaking(words);
    for (OrvoText* t : {&label, &breaking}) {
      t->setWordWrap(true);
      OrvoTextStyle style;
      style.size = 15;
      t->setStyleOverride(style);
    }
    breaking.setBreaksLongWords(true);
    EXPECT_EQ(breaking.sizeHint(), label.sizeHint());
    for (const int width : {120, 310, 640}) EXPECT_EQ(breaking.heightForWidth(width), label.heightForWidth(width)) << width;
  }
}

// Paints a line of text, an icon, a scaled line and a line cut by a clip.
class PaintsLines : public QWidget {
 public:
  QString first = QStringLiteral("First words");
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    ++paints;
    QPainter painter(this);
    QFont font = painter.font();
    font.setPixelSize(16);
    painter.setFont(font);
    painter.drawText(QRect(10, 10, 200, 30), Qt::AlignLeft | Qt::AlignVCenter, first);
    orvoDrawIcon(painter, QRectF(220, 10, 24, 24), QStringLiteral("home"), 24);
    painter.setFont(font);
    painter.save();
    painter.translate(10, 50);
    painter.scale(2, 2);
    painter.drawText(QPointF(0, 12), QStringLiteral("Scaled"));
    painter.restore();
    painter.setClipRect(QRect(10, 100, 40, 30));
    painter.drawText(QPointF(10, 120), QStringLiteral("Clipped words"));
  }
};

// What a widget paints itself reaches a screen reader as static texts, each where it shows, and
// follows the widget's repaints; its icon glyphs are not texts.
TEST(Accessibility, PaintedTextsAreStaticTextsWhereTheyShow) {
  QWidget window;
  window.resize(300, 200);
  auto* lines = new PaintsLines;
  lines->setParent(&window);
  lines->setGeometry(20, 20, 260, 160);
  orvoExposePaintedTexts(lines);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const auto heard = [&] {
    QMap<QString, QRect> texts;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(lines);
    for (int i = 0; iface && i < iface->childCount(); ++i) {
      QAccessibleInterface* child = iface->child(i);
      if (!child || child->role() != QAccessible::StaticText) continue;
      EXPECT_EQ(child->parent(), iface);
      EXPECT_EQ(iface->indexOfChild(child), i);
      const QRect global = child->rect();
      texts.insert(child->text(QAccessible::Name), QRect(lines->mapFromGlobal(global.topLeft()), global.size()));
    }
    return texts;
  };
  QMap<QString, QRect> texts = heard();
  EXPECT_EQ(texts.keys(), (QStringList{"Clipped words", "First words", "Scaled"}));
  const QFontMetrics metrics = [] {
    QFont font;
    font.setPixelSize(16);
    return QFontMetrics(font);
  }();
  const struct {
    QString text;
    QRect near;  // where it shows, to a pixel or two
  } boxes[] = {
      {"First words", QRect(10, 25 - metrics.height() / 2, metrics.horizontalAdvance("First words"), metrics.height())},
      {"Scaled", QRect(10, 50 + 2 * (12 - metrics.ascent()), 2 * metrics.horizontalAdvance("Scaled"), 2 * metrics.height())},
      {"Clipped words", QRect(10, 120 - metrics.ascent(), 40, metrics.height())},
  };
  for (const auto& b : boxes) {
    const QRect got = texts.value(b.text);
    EXPECT_LE((got.topLeft() - b.near.topLeft()).manhattanLength(), 3) << b.text.toStdString();
    EXPECT_LE(std::abs(got.width() - b.near.width()) + std::abs(got.height() - b.near.height()), 4) << b.text.toStdString();
  }
  lines->first = QStringLiteral("Other words");
  const int before = lines->paints;
  lines->update();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return lines->paints > before; }));
  texts = heard();
  EXPECT_TRUE(texts.contains("Other words") && !texts.contains("First words")) << texts.keys().join(", ").toStdString();
}

// A field's label longer than the field ends in an ellipsis inside it, resting and floating.
TEST(TextField, ALabelLongerThanTheFieldEndsInAnEllipsis) {
  Stage stage;
  auto* holder = stage.add(new QWidget);
  holder->setMinimumHeight(200);
  auto* field = new OrvoTextField(QStringLiteral("Describe the meal or the experience you would like to have"), holder);
  auto* area = new OrvoTextArea(QStringLiteral("Enter the request for the nine-phase report pipeline"), holder);
  stage.show();
  for (const bool floating : {false, true}) {
    for (OrvoInputFrame* frame : std::initializer_list<OrvoInputFrame*>{field, area}) {
      frame->setGeometry(0, frame == field ? 0 : 90, 200, frame->sizeHint().height());
      if (floating) frame->setHint(QStringLiteral("Hint"));
      if (floating) frame->setFocus();
      QCoreApplication::processEvents();
      bool seen = false;
      for (const OrvoPaintedText& t : orvoPaintedTexts(frame)) {
        if (!frame->label().startsWith(t.text.left(8))) continue;
        seen = true;
        EXPECT_TRUE(t.text.endsWith(QChar(0x2026))) << floating << ": " << t.text.toStdString();
        EXPECT_LE(t.box.right(), t.visible.right() + 1) << floating << ": " << t.text.toStdString();
      }
      EXPECT_TRUE(seen) << floating << " " << frame->label().toStdString();
    }
  }
}

// Typed text starts where the field's label and hint are drawn, whatever kind of field it is and
// whether an icon stands before it: the editors' own inner margins are not added to the field's.
template <typename Field>
struct ExposedField : Field {
  using Field::Field;
  using OrvoInputFrame::contentRect;
};

TEST(TextField, TypedTextStartsWhereTheLabelDoes) {
  Stage stage;
  auto* line = stage.add(new ExposedField<OrvoTextField>("Appointment"));
  auto* search = stage.add(new ExposedField<OrvoSearchField>("Search verses"));
  auto* area = stage.add(new ExposedField<OrvoTextArea>("Contingency plan"));
  stage.show();
  // Where the caret stands, from the middle of the rectangle each editor gives for it.
  const auto caretAt = [](QWidget* editor, QWidget* field) {
    QWidget* surface = editor;
    QRectF caret = editor->inputMethodQuery(Qt::ImCursorRectangle).toRectF();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(editor)) {
      surface = plain->viewport();
      caret = plain->cursorRect();
    }
    return surface->mapTo(field, QPointF(caret.center().x(), 0)).x();
  };
  const auto single = [&](auto* field, const char* name) {
    SCOPED_TRACE(name);
    field->setText("Word");
    field->lineEdit()->setCursorPosition(0);
    EXPECT_NEAR(caretAt(field->lineEdit(), field), field->contentRect().left(), 1);
  };
  single(line, "text field");
  single(search, "search field");
  area->setText("Word");
  QTextCursor start = area->textEdit()->textCursor();
  start.movePosition(QTextCursor::Start);
  area->textEdit()->setTextCursor(start);
  EXPECT_NEAR(caretAt(area->textEdit(), area), area->contentRect().left(), 1);
}

TEST(ListRow, AHeldPressIsALongPressOnlyWhereSomeoneListens) {
  Stage stage;
  auto* plain = stage.add(new OrvoListRow("Plain"));
  auto* held = stage.add(new OrvoListRow("Held"));
  int plainClicks = 0, heldClicks = 0, longPresses = 0;
  QObject::connect(plain, &OrvoListRow::clicked, [&] { ++plainClicks; });
  QObject::connect(held, &OrvoListRow::clicked, [&] { ++heldClicks; });
  QObject::connect(held, &OrvoListRow::longPressed, [&] { ++longPresses; });
  stage.show();
  const auto centre = [&](QWidget* w) { return w->mapTo(&stage.scope, w->rect().center()); };
  QTest::mousePress(stage.window(), Qt::LeftButton, {}, centre(held));
  ASSERT_TRUE(QTest::qWaitFor([&] { return longPresses == 1; }, 5000));
  QTest::mouseRelease(stage.window(), Qt::LeftButton, {}, centre(held));
  EXPECT_EQ(heldClicks, 0) << "the release after a long press is no click";
  QTest::mouseClick(stage.window(), Qt::LeftButton, {}, centre(held));
  EXPECT_EQ(heldClicks, 1);
  EXPECT_EQ(longPresses, 1);
  // Without a listener, holding stays a click however long it lasts.
  QTest::mousePress(stage.window(), Qt::LeftButton, {}, centre(plain));
  QTest::qWait(OrvoListRow::kLongPressMs + 200);  // the hold itself, not a wait for an outcome
  QTest::mouseRelease(stage.window(), Qt::LeftButton, {}, centre(plain));
  EXPECT_EQ(plainClicks, 1);
}

TEST(LazyList, OpensAHundredThousandRowsBuildingOnlyThoseInView) {
  Stage stage(QSize(400, 600));
  auto* list = stage.add(new OrvoLazyList);
  list->setFixedHeight(540);
  int builds = 0;
  list->setRowHeight(60);
  list->setBuilder([&](int i) {
    ++builds;
    return new OrvoListRow(QStringLiteral("Row %1").arg(i));
  }, [](QWidget* w, int i) { static_cast<OrvoListRow*>(w)->setTitle(QStringLiteral("Row %1").arg(i)); });
  list->setCount(100000);
  stage.show();
  const int inView = list->viewport()->height() / 60 + 3;
  EXPECT_LE(list->builtRowCount(), inView);
  EXPECT_LE(builds, inView);
  list->setFocus();
  stage.key(Qt::Key_End);
  EXPECT_EQ(list->currentIndex(), 99999);
  auto* last = static_cast<OrvoListRow*>(list->rowWidget(99999));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->title(), "Row 99999");
  EXPECT_TRUE(last->hasFocus());
  EXPECT_LE(list->builtRowCount(), inView);
  EXPECT_LE(builds, inView + 2) << "rows leaving the view were reused";
  stage.key(Qt::Key_Up);
  EXPECT_EQ(list->currentIndex(), 99998);
  EXPECT_TRUE(list->rowWidget(99998)->hasFocus());
  list->setCount(10);
  EXPECT_EQ(list->currentIndex(), 9);
  EXPECT_EQ(list->rowWidget(99998), nullptr);
}

// A row of chips wider than its window scrolls sideways under the wheel, so a mouse reaches its
// last chip; once at its end, the wheel scrolls the page that holds it.
TEST(ScrollView, AStripThatScrollsOnlySidewaysTakesTheWheelUntilItsEnd) {
  QWidget window;
  window.resize(300, 300);
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  auto* row = new QWidget;
  auto* chips = new QHBoxLayout(row);
  QList<OrvoChip*> made;
  for (const char* label : {"Most Popular", "Most Powerful", "Most Prosperous", "Most Graceful"})
    chips->addWidget(made.emplace_back(new OrvoChip(OrvoChipKind::choice, label)));
  auto* strip = new OrvoScrollView(row);
  strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip->setFixedHeight(row->sizeHint().height());
  column->addWidget(strip);
  column->addSpacing(1000);
  auto* outer = new OrvoScrollView(page, &window);
  outer->resize(window.size());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QScrollBar* across = strip->horizontalScrollBar();
  QScrollBar* down = outer->verticalScrollBar();
  ASSERT_GT(across->maximum(), 0);
  ASSERT_GT(down->maximum(), 0);
  // As the window system delivers it, over the strip's middle.
  const auto wheel = [&](int angle) {
    const QPointF at = strip->mapTo(&window, QPointF(strip->rect().center()));
    QWindowSystemInterface::handleWheelEvent(window.windowHandle(), at, window.mapToGlobal(at), QPoint(), QPoint(0, angle));
    QWindowSystemInterface::flushWindowSystemEvents();
  };
  wheel(-120);
  EXPECT_GT(across->value(), 0) << "down the wheel, the strip moves on";
  EXPECT_EQ(down->value(), 0) << "the page stays while the strip moves";
  for (int i = 0; i < 100 && across->value() < across->maximum(); ++i) wheel(-120);
  EXPECT_EQ(across->value(), across->maximum());
  wheel(-120);
  EXPECT_GT(down->value(), 0) << "at the strip's end the page scrolls";
  down->setValue(0);  // the strip in view again
  wheel(120);
  EXPECT_LT(across->value(), across->maximum()) << "up the wheel, the strip moves back";
  EXPECT_EQ(down->value(), 0);
}

// A press that rebuilds a page's content hides its focused button: the focus goes on to the next
// control without the page scrolling to it. Tab still brings the next control into view.
// A strip whose bar shows as needed stands as tall as its tabs where they fit, and grows by its bar
// where they do not, so the bar comes up under the tabs instead of over their foot.
TEST(ScrollView, AStripGrowsByItsBarOnlyWhereItsContentIsTooWide) {
  for (const int width : {800, 300}) {
    SCOPED_TRACE(width);
    QWidget window;
    window.resize(width, 300);
    auto* theme = new OrvoThemeScope(std::make_shared<const OrvoThemeData>(OrvoThemeData::defaults()), &window);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    auto* tabs = new OrvoTabBar({"Projected increase", "Historical hits", "Portfolio"});
    tabs->setScrollable(true);
    auto* strip = new OrvoScrollView(tabs);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    column->addWidget(strip);
    column->addStretch(1);
    theme->setChild(page);
    theme->resize(window.size());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const bool tooWide = tabs->sizeHint().width() > strip->width();
    EXPECT_EQ(tooWide, width < 400);
    EXPECT_TRUE(orvo::test::waitUntil([&] { return strip->horizontalScrollBar()->isVisible() == tooWide; }));
    EXPECT_TRUE(orvo::test::waitUntil([&] { return strip->viewport()->height() == tabs->sizeHint().height(); }))
        << strip->viewport()->height() << " for tabs " << tabs->sizeHint().height() << " high";
    EXPECT_EQ(strip->verticalScrollBar()->maximum(), 0);
  }
}

// Counts the wheel events that reach a widget with a turn in them (a turn both ways comes with an
// empty one after it).
class WheelCount : public QObject {
 public:
  explicit WheelCount(QWidget* watched) : QObject(watched) { watched->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return false;
    const auto* wheel = static_cast<QWheelEvent*>(event);
    if (!wheel->angleDelta().isNull() || !wheel->pixelDelta().isNull()) ++count;
    return false;
  }
};

// A tab bar too wide for its strip moves sideways under a wheel turned either way and under a
// touchpad's pixels, though the strip, held to its tabs' height, is left a few pixels short of them
// by its bar (a slack nobody can scroll); at its end the wheel goes on to the page that holds it.
TEST(ScrollView, ATabStripTakesTheWheelAndTheTouchpadUntilItsEnd) {
  struct Row {
    const char* name;
    QPoint pixel, angle;  // one step towards the strip's end
    int moves;            // pixels a step moves the strip; 0: as many as a wheel's notch gives
    bool pageScrolls;     // at the strip's end the step scrolls the page down
  };
  const Row rows[] = {
      {"wheel turned down", {}, {0, -120}, 0, true},
      {"wheel tilted right", {}, {-120, 0}, 0, false},
      {"touchpad swiped up", {0, -25}, {0, -75}, 25, true},
      {"touchpad swiped sideways, a little up", {-25, 4}, {-75, 12}, 25, false},
  };
  QWidget window;
  window.resize(300, 300);
  auto* theme = new OrvoThemeScope(std::make_shared<const OrvoThemeData>(OrvoThemeData::defaults()), &window);
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  auto* tabs = new OrvoTabBar({"Projected increase", "Historical hits", "Portfolio"});
  tabs->setScrollable(true);
  auto* strip = new OrvoScrollView(tabs);
  strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  strip->setFixedHeight(tabs->sizeHint().height());
  column->addWidget(strip);
  column->addSpacing(1000);
  auto* outer = new OrvoScrollView(page);
  theme->setChild(outer);
  theme->resize(window.size());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QScrollBar* across = strip->horizontalScrollBar();
  QScrollBar* down = outer->verticalScrollBar();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return across->isVisible(); }));
  ASSERT_GT(strip->verticalScrollBar()->maximum(), 0) << "the bar below leaves the strip shorter than its tabs";
  ASSERT_GT(across->maximum(), 0);
  ASSERT_GT(down->maximum(), 0);
  auto* reachedPage = new WheelCount(page);  // wheel events that went on past the strip
  const auto step = [&](const Row& row, int sign) {
    const QPointF at = tabs->mapTo(&window, QPointF(tabs->rect().center()));
    QWindowSystemInterface::handleWheelEvent(window.windowHandle(), at, window.mapToGlobal(at), row.pixel * sign,
                                             row.angle * sign);
    QWindowSystemInterface::flushWindowSystemEvents();
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    across->setValue(0);
    down->setValue(0);
    reachedPage->count = 0;
    step(row, 1);
    if (row.moves) EXPECT_EQ(across->value(), row.moves);
    else EXPECT_GT(across->value(), 0) << "the strip moves on";
    EXPECT_EQ(strip->verticalScrollBar()->value(), 0) << "the tabs stay whole in their strip";
    EXPECT_EQ(down->value(), 0) << "the page stays while the strip moves";
    EXPECT_EQ(reachedPage->count, 0);
    for (int i = 0; i < 100 && across->value() < across->maximum(); ++i) step(row, 1);
    ASSERT_EQ(across->value(), across->maximum());
    step(row, 1);
    EXPECT_EQ(reachedPage->count, 1) << "at the strip's end the wheel goes on to the page";
    if (row.pageScrolls) EXPECT_GT(down->value(), 0) << "and the page scrolls";
    down->setValue(0);  // the strip in view again
    step(row, -1);
    EXPECT_LT(across->value(), across->maximum()) << "the other way, the strip moves back";
    EXPECT_EQ(down->value(), 0);
  }
}

TEST(ScrollView, FocusHandedOnByAControlThatHidesDoesNotScrollThePage) {
  QWidget window;
  window.resize(300, 300);
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  QList<OrvoButton*> buttons;
  for (int i = 0; i < 12; ++i) {
    buttons << new OrvoButton(OrvoButtonKind::text, QStringLiteral("Button %1").arg(i));
    column->addWidget(buttons.last());
    column->addSpacing(200);
  }
  auto* view = new OrvoScrollView(page, &window);
  view->resize(window.size());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QScrollBar* down = view->verticalScrollBar();
  view->ensureWidgetVisible(buttons[4]);
  const int reading = down->value();
  ASSERT_GT(reading, 0);
  // As a rebuild takes its old widgets down: hidden first, deleted later.
  buttons[4]->setFocus();
  ASSERT_TRUE(buttons[4]->hasFocus());
  down->setValue(reading);
  buttons[4]->hide();
  QCoreApplication::processEvents();
  EXPECT_EQ(down->value(), reading);
  EXPECT_TRUE(buttons[5]->hasFocus()) << "the focus went on";
  buttons[0]->setFocus();
  down->setValue(0);
  for (int i = 0; i < 3; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_GT(down->value(), 0) << "Tab scrolls to the control it reaches";
}

TEST(LazyList, TakesTheScrollPolicyOfTheConfigurationAbove) {
  int applied = 0;
  OrvoScrollConfiguration config([&](QAbstractScrollArea*) { ++applied; });
  auto* list = new OrvoLazyList;
  config.setChild(list);
  config.resize(200, 200);
  config.show();
  EXPECT_EQ(applied, 1);
  OrvoLazyList loose;
  loose.show();
  EXPECT_EQ(applied, 1);
}

TEST(Status, IndeterminateProgressStopsWithDisabledAnimations) {
  OrvoLinearProgress bar;
  bar.resize(200, 4);
  bar.setValue(std::nullopt);
  bar.show();
  EXPECT_TRUE(bar.isAnimating());
  const double before = bar.phase();
  orvo::test::waitUntil([&] { return bar.phase() != before; });
  EXPECT_NE(bar.phase(), before);
  OrvoPlatformSettings::instance().setDisableAnimations(true);
  EXPECT_FALSE(bar.isAnimating());
  const double held = bar.phase();
  QTest::qWait(60);  // time for a wrong step
  EXPECT_EQ(bar.phase(), held);
  OrvoPlatformSettings::instance().setDisableAnimations(false);
  EXPECT_TRUE(bar.isAnimating());
  bar.setValue(1.7);
  EXPECT_EQ(*bar.value(), 1.0);
  EXPECT_FALSE(bar.isAnimating());
}

TEST(Status, BadgeCapsItsCountAndFollowsItsTarget) {
  QWidget page;
  page.resize(300, 200);
  page.show();
  auto* target = new OrvoButton(OrvoButtonKind::icon, QString(), &page);
  target->setGeometry(40, 40, 48, 48);
  target->show();
  auto* badge = new OrvoBadge(&page);
  badge->attachTo(target);
  struct Row { int count; QString text; bool visible; };
  for (const Row& r : {Row{0, "", false}, Row{7, "7", true}, Row{150, "99+", true}, Row{-3, "", false}}) {
    badge->setCount(r.count);
    EXPECT_EQ(badge->text(), r.text);
    EXPECT_EQ(!badge->isHidden(), r.visible);
  }
  badge->setDot();
  EXPECT_TRUE(badge->isDot());
  const QPoint before = badge->pos();
  target->move(100, 40);
  EXPECT_EQ(badge->pos().x() - before.x(), 60);
}

TEST(DatePicker, KeysMoveWithinTheRangeAndTheDialogAnswersTheChosenDay) {
  OrvoDatePicker picker(QDate(2026, 3, 30));
  picker.setRange(QDate(2026, 1, 1), QDate(2026, 4, 5));
  struct Step { Qt::Key key; QDate expected; };
  const Step steps[] = {{Qt::Key_Right, QDate(2026, 3, 31)}, {Qt::Key_Down, QDate(2026, 4, 5)},
                        {Qt::Key_PageUp, QDate(2026, 3, 5)}, {Qt::Key_End, QDate(2026, 3, 31)},
                        {Qt::Key_Home, QDate(2026, 3, 1)}, {Qt::Key_PageUp, QDate(2026, 2, 1)},
                        {Qt::Key_PageUp, QDate(2026, 1, 1)}, {Qt::Key_Up, QDate(2026, 1, 1)}};
  for (const auto& s : steps) {
    QTest::keyClick(&picker, s.key);
    EXPECT_EQ(picker.date(), s.expected) << int(s.key);
  }
  EXPECT_EQ(picker.shownMonth(), QDate(2026, 1, 1));

  OrvoThemeScope scope(nullptr);
  auto* navigator = new OrvoNavigator;
  scope.setChild(navigator);
  scope.resize(600, 700);
  auto* page = new QWidget;
  navigator->push(new OrvoRoute(page, "home"));
  scope.show();
  auto answer = orvoShowDatePicker(page, QDate(2026, 5, 10), QDate(2026, 1, 1), QDate(2026, 12, 31));
  auto* shown = navigator->currentRoute()->widget()->findChild<OrvoDatePicker*>();
  ASSERT_NE(shown, nullptr);
  QTest::keyClick(shown, Qt::Key_Right);
  auto buttons = navigator->currentRoute()->widget()->findChildren<OrvoButton*>();
  auto ok = std::find_if(buttons.begin(), buttons.end(), [](OrvoButton* b) { return b->text() == "OK"; });
  ASSERT_NE(ok, buttons.end());
  QTest::mouseClick(*ok, Qt::LeftButton);
  ASSERT_TRUE(answer.isFinished());
  EXPECT_EQ(answer.result().toDate(), QDate(2026, 5, 11));
}

TEST(ColorPicker, HexFieldSquareAndHueAgree) {
  OrvoColorPicker picker(QColor("#FF0000"));
  QList<QColor> changes;
  QObject::connect(&picker, &OrvoColorPicker::colorChanged, [&](const QColor& c) { changes << c; });
  picker.hexField()->setText("#00FF00");
  EXPECT_EQ(picker.color(), QColor("#00FF00"));
  EXPECT_NEAR(picker.hueSlider()->value(), 120, 0.5);
  picker.hexField()->setText("#12");
  EXPECT_EQ(picker.color(), QColor("#00FF00")) << "an unfinished code changes nothing";
  picker.area()->setFocus();
  QTest::keyClick(picker.area(), Qt::Key_Down);
  EXPECT_LT(picker.color().valueF(), 1.0);
  EXPECT_EQ(picker.hexField()->text(), picker.color().name().toUpper());
  EXPECT_EQ(changes.size(), 2);
}

TEST(ThemeChange, ControlsRepaintWhenOnlyTheirComponentThemeChanges) {
  auto base = std::make_shared<OrvoThemeData>(OrvoThemeData::defaults());
  OrvoThemeScope scope(base);
  scope.setAnimationDuration(0);
  auto* box = new OrvoCheckbox;
  box->setChecked(true);
  scope.setChild(box);
  scope.resize(48, 48);
  const QColor before = scope.grab().toImage().pixelColor(24, 24 - 7);
  auto recoloured = std::make_shared<OrvoThemeData>(*base);
  recoloured->checkbox.fillColor = orvoAllStates(QColor(10, 200, 30));
  scope.setTheme(recoloured);
  const QColor after = scope.grab().toImage().pixelColor(24, 24 - 7);
  EXPECT_NE(before, after);
  EXPECT_EQ(after, QColor(10, 200, 30));
}

// The three kinds of field, each made fresh.
struct FieldKind {
  const char* name;
  std::function<OrvoInputFrame*()> make;
};
const std::vector<FieldKind>& fieldKinds() {
  static const std::vector<FieldKind> kinds{
      {"text field", [] { return new OrvoTextField(QStringLiteral("Name")); }},
      {"search field", [] { return new OrvoSearchField(QStringLiteral("Find")); }},
      {"text area", [] { return new OrvoTextArea(QStringLiteral("Notes")); }},
  };
  return kinds;
}

// A field polished before it joined its scope (a page measured while it was built, then pushed)
// shows what is typed in the scope's ink once shown there, not in the ink of no scope at all.
TEST(ThemeChange, AFieldPolishedOutsideItsScopeTakesTheScopesInkWhenShown) {
  const auto& rows = fieldKinds();
  for (const FieldKind& row : rows) {
    auto night = std::make_shared<OrvoThemeData>(OrvoThemeData::defaults());
    night->colorScheme.onSurface = QColor(236, 230, 214);
    OrvoThemeScope scope(night);
    scope.setAnimationDuration(0);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    scope.setChild(page);
    scope.resize(320, 200);
    scope.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scope));

    auto* holder = new QWidget;
    auto* inner = new QVBoxLayout(holder);
    OrvoInputFrame* field = row.make();
    inner->addWidget(field);
    holder->ensurePolished();
    column->addWidget(holder);
    QCoreApplication::processEvents();
    ASSERT_TRUE(field->isVisible()) << row.name;
    QWidget* editor = field->findChild<QLineEdit*>();
    if (!editor) editor = field->findChild<QPlainTextEdit*>();
    ASSERT_TRUE(editor) << row.name;
    EXPECT_EQ(editor->palette().color(QPalette::Active, QPalette::Text), night->colorScheme.onSurface) << row.name;
    EXPECT_EQ(editor->palette().color(QPalette::Inactive, QPalette::Text), night->colorScheme.onSurface) << row.name;
  }
}

// What is typed shows at the text size in force where the field stands: one polished under the
// same theme before it joined that size's scope takes it when shown, and one shown takes a new size
// when it comes.
TEST(ThemeChange, AFieldTypesAtTheTextSizeInForce) {
  const auto& rows = fieldKinds();
  const OrvoTextStyle typed = OrvoThemeData::defaults().textTheme.bodyLarge;
  for (const bool changed : {false, true}) {
    for (const FieldKind& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (changed ? ", size changed while shown" : ", polished outside the scope"));
      OrvoThemeScope scope(std::make_shared<const OrvoThemeData>(OrvoThemeData::defaults()));
      scope.setAnimationDuration(0);
      auto* outside = new QWidget;
      auto* media = new OrvoMediaScope(static_cast<OrvoPlatformSettings*>(nullptr));
      media->setTextScale(changed ? 1.0 : 1.5);
      (new QVBoxLayout(outside))->addWidget(media);
      auto* page = new QWidget;
      auto* column = new QVBoxLayout(page);
      media->setChild(page);
      scope.setChild(outside);
      scope.resize(320, 300);
      scope.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&scope));

      auto* holder = new QWidget(changed ? nullptr : outside);
      holder->hide();
      auto* inner = new QVBoxLayout(holder);
      OrvoInputFrame* field = row.make();
      inner->addWidget(field);
      if (!changed) holder->ensurePolished();
      column->addWidget(holder);
      holder->show();
      column->addStretch(1);
      ASSERT_TRUE(orvo::test::waitUntil([&] { return field->isVisible(); }));
      QWidget* editor = field->findChild<QLineEdit*>();
      if (!editor) editor = field->findChild<QPlainTextEdit*>();
      ASSERT_TRUE(editor);
      const int before = field->height();
      if (changed) media->setTextScale(1.5);
      EXPECT_EQ(editor->font().pixelSize(), typed.font(1.5).pixelSize());
      if (changed) EXPECT_TRUE(orvo::test::waitUntil([&] { return field->height() > before; })) << before;
    }
  }
}

// A reading view put into a holder before the holder joined its scope (a file's text placed in
// its page's body, which a frame then moves onto its card) reads in the scope's ink once shown,
// not in the ink of no scope at all, which by night is dark on dark.
TEST(ThemeChange, AReadingViewPlacedOutsideItsScopeTakesTheScopesInkWhenShown) {
  auto night = std::make_shared<OrvoThemeData>(OrvoThemeData::defaults());
  night->colorScheme.onSurface = QColor(236, 230, 214);
  night->textTheme.bodyLarge.color = night->textTheme.bodyMedium.color = QColor(236, 230, 214);
  OrvoThemeScope scope(night);
  scope.setAnimationDuration(0);
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  scope.setChild(page);
  scope.resize(320, 200);
  scope.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&scope));

  // The same view made in the scope from the start shows the ink to expect.
  auto* born = new OrvoTextView(QStringLiteral("line"));
  column->addWidget(born);
  auto* holder = new QWidget;
  auto* inner = new QVBoxLayout(holder);
  auto* view = new OrvoTextView(QStringLiteral("line"));
  inner->addWidget(view);
  column->addWidget(holder);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return view->isVisible() && born->isVisible(); }));
  const QColor ink = born->palette().color(QPalette::Active, QPalette::Text);
  ASSERT_NE(ink, OrvoTextView().palette().color(QPalette::Active, QPalette::Text)) << "the scope's ink is not the unscoped one";
  EXPECT_EQ(view->palette().color(QPalette::Active, QPalette::Text), ink);
}

}  // namespace

namespace {

TEST(Keyboard, TabMovesThroughAFormOfEveryControlInOrder) {
  Stage stage(QSize(480, 1400));
  auto* field = stage.add(new OrvoTextField("Name"));
  auto* area = stage.add(new OrvoTextArea("Notes"));
  auto* search = stage.add(new OrvoSearchField("Search"));
  auto* drop = stage.add(new OrvoDropdown("Kind"));
  drop->setItems({"a", "b"});
  auto* box = stage.add(new OrvoCheckbox("Agree"));
  auto* group = stage.add(new OrvoRadioGroup);
  group->addOption("One");
  group->addOption("Two");
  auto* toggle = stage.add(new OrvoSwitch("On"));
  auto* slider = stage.add(new OrvoSlider);
  auto* chip = stage.add(new OrvoChip(OrvoChipKind::filter, "Tag"));
  auto* segments = stage.add(new OrvoSegmentedButton({"A", "B"}));
  auto* tabs = stage.add(new OrvoTabBar({"X", "Y"}));
  auto* row = stage.add(new OrvoListRow("Row"));
  auto* button = stage.add(new OrvoButton(OrvoButtonKind::filled, "Save"));
  stage.show();
  field->lineEdit()->setFocus(Qt::TabFocusReason);
  const QList<QWidget*> expected = {field->lineEdit(), area->textEdit(), search->lineEdit(), drop, box, group->radio(0),
                                    group->radio(1), toggle, slider, chip, segments, tabs, row, button};
  QList<QWidget*> seen = {QApplication::focusWidget()};
  for (int i = 1; i < expected.size(); ++i) {
    stage.key(Qt::Key_Tab);
    seen << QApplication::focusWidget();
  }
  EXPECT_EQ(seen, expected);
  stage.key(Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), row);
}

}  // namespace

// A wrapping button in a column shows its whole label: on one line, at the size and in the place a
// plain button takes, where the column holds it; on lines broken between words, as tall as they
// make it, where the column is narrower than the label.
TEST(Button, AWrappingButtonShowsItsWholeLabelAtAnyWidth) {
  const QString label = QStringLiteral("SEND WHEN ADAPTER IS READY");
  const struct {
    int width;
    bool wraps;
  } cases[] = {{480, false}, {240, true}, {180, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    Stage stage(QSize(c.width, 400));
    auto* plain = stage.add(new OrvoButton(OrvoButtonKind::filled, label));
    plain->setTextElideMode(Qt::ElideRight);
    auto* button = stage.add(new OrvoButton(OrvoButtonKind::filled, label));
    button->setIconName(QStringLiteral("lock"));
    button->setWrapsText(true);
    auto* reference = stage.add(new OrvoButton(OrvoButtonKind::filled, label));
    reference->setIconName(QStringLiteral("lock"));
    stage.show();
    ASSERT_TRUE(orvo::test::waitUntil([&] { return button->isVisible() && button->width() > 0; }));
    const QStringList lines = button->shownLines();
    EXPECT_EQ(lines.join(' '), label);
    EXPECT_EQ(lines.size() > 1, c.wraps) << lines.join(" / ").toStdString();
    EXPECT_LE(button->mapTo(&stage.scope, QPoint(button->width(), 0)).x(), c.width);
    EXPECT_GE(button->height(), button->heightForWidth(button->width()));
    if (c.wraps) {
      EXPECT_GT(button->height(), reference->sizeHint().height()) << "as tall as its lines";
      EXPECT_NE(plain->shownLines().join(' '), label) << "the plain button cuts where this one wraps";
    } else {
      EXPECT_EQ(button->size(), reference->size());
      EXPECT_EQ(button->grab().toImage(), reference->grab().toImage()) << "a label that fits looks as before";
    }
  }
}

TEST(Button, IconGoesAfterTheTextWhenAsked) {
  // The leftmost painted column: the icon's with the icon first, further right when it follows the text.
  const auto firstPainted = [](bool after) {
    OrvoButton button(OrvoButtonKind::text, QStringLiteral("  "));
    button.setIconName(QStringLiteral("check"));
    button.setIconAfterText(after);
    button.resize(120, 40);
    QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    button.render(&image, {}, {}, QWidget::DrawChildren);
    for (int x = 0; x < image.width(); ++x) {
      for (int y = 0; y < image.height(); ++y) {
        if (qAlpha(image.pixel(x, y)) > 0) return x;
      }
    }
    return -1;
  };
  const int before = firstPainted(false);
  ASSERT_GE(before, 0);
  EXPECT_GT(firstPainted(true), before + 8);
}

// A button asks for its text's width in the font it draws with, however its text and font change
// and however often it was measured before (widths are remembered by font and text).
TEST(Button, WidthFollowsItsTextAndFontThroughEveryChange) {
  const struct {
    const char* family;
    double size;
    int weight;
    double spacing;
    const char* text;
  } steps[] = {
      {"DejaVu Sans", 14, 500, 0, "Psalm 119:1"},   {"DejaVu Sans", 14, 500, 0, "Psalm 119:12"},
      {"DejaVu Sans", 14, 700, 0, "Psalm 119:12"},  {"DejaVu Sans", 14, 700, 0.5, "Psalm 119:12"},
      {"DejaVu Serif", 14, 700, 0.5, "Psalm 119:12"}, {"DejaVu Serif", 20, 700, 0.5, "Psalm 119:12"},
      {"DejaVu Sans", 14, 500, 0, "Psalm 119:1"},   {"DejaVu Sans", 14, 500, 0, "Psalm 119:12"},
  };
  QWidget parent;
  OrvoButton button(OrvoButtonKind::text, QString(), &parent);
  for (const auto& step : steps) {
    parent.setFont(QFont(QString::fromLatin1(step.family)));
    OrvoTextStyle label;
    label.size = step.size;
    label.weight = step.weight;
    label.letterSpacing = step.spacing;
    OrvoButtonStyle style;
    style.textStyle = label;
    style.padding = OrvoInsets{};
    style.minimumSize = QSizeF(0, 0);
    button.setStyleOverride(style);
    button.setText(QString::fromLatin1(step.text));
    button.sizeHint();  // asked more than once, as layouts do
    const QFont font = label.font().resolve(parent.font());
    EXPECT_EQ(button.sizeHint().width(), int(std::ceil(QFontMetricsF(font).horizontalAdvance(button.text()))))
        << step.family << " " << step.size << " " << step.weight << " " << step.spacing << " " << step.text;
  }
}

TEST(Button, TextInAnInheritedFamilyIsNotCut) {
  // The style leaves the family open, so the button draws in its parent's: it must ask for and
  // measure that family too, or the text's end is clipped.
  const QString text = QStringLiteral("Prepare Local File Path");
  const auto paintedColumns = [](const QImage& image) {
    int left = image.width(), right = -1;
    for (int x = 0; x < image.width(); ++x) {
      for (int y = 0; y < image.height(); ++y) {
        if (qAlpha(image.pixel(x, y)) > 0) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
      }
    }
    return right - left;
  };
  for (const char* family : {"DejaVu Sans Mono", "DejaVu Serif"}) {
    QWidget parent;
    QFont inherited(QString::fromLatin1(family));
    parent.setFont(inherited);
    OrvoButton button(OrvoButtonKind::text, text, &parent);
    OrvoButtonStyle style;
    OrvoTextStyle label;
    label.size = 15;
    label.weight = 700;
    style.textStyle = label;
    style.padding = OrvoInsets{};
    button.setStyleOverride(style);
    button.resize(button.sizeHint());
    QImage drawn(button.size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    button.render(&drawn, {}, {}, QWidget::DrawChildren);

    QImage whole(800, 60, QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::transparent);
    {
      QPainter painter(&whole);
      QFont font = label.font().resolve(inherited);
      painter.setFont(font);
      painter.setPen(Qt::black);
      painter.drawText(QPointF(10, 40), text);
    }
    EXPECT_GE(paintedColumns(drawn), paintedColumns(whole) - 1) << family;
  }
}
