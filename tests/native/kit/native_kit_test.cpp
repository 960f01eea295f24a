// The page kit: the look each component takes on either side of 760 with and without a branded
// palette (and again when the palette changes under it), the information button and its dialog,
// and controls that run their action with the press sound, or are disabled and silent without one.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>

#include "app/chrome/orvo_module_frame.h"
#include "app/common/orvo_completion.h"
#include "app/native/kit/orvo_native_kit.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "tests/native/kit/native_test_rig.h"

using orvo::test::NativeRig;
using orvo::test::waitUntil;

namespace {

// One of every component, on one page.
struct KitPage {
  NativePage* page;
  // The page comes first, then the components in the order they are built, so index 1 is the tile
  // and index 4 the filled button. The tests cast parts by these positions without a check, so a
  // new component belongs at the end.
  QList<NativeKitWidget*> parts;

  KitPage() {
    auto* tile = new NativeRouteTile("Action", "Choose the next step.", "bolt", nativeAction([] {}));
    auto* notice = new NativeNotice("Nothing is sent.");
    auto* field = new NativeTextField("Request", "Write here", 4, 8);
    auto* button = new NativeButton("BEGIN", "auto_awesome", nativeAction([] {}));
    auto* outlined = new NativeOutlinedButton("COPY", "content_copy", nativeAction([] {}));
    auto* small = new SmallNativeButton("SAVE", nativeAction([] {}));
    auto* output = new NativeOutput("A reply.");
    auto* section = new NativeSectionTitle("Details");
    auto* phase = new PhaseRow({"1", "Phase 1 • Plan"}, QString("one\ntwo"), nativeAction([] {}), nativeAction([] {}));
    auto* info = new InfoBlock("Steps", "Do this.");
    parts = {tile, notice, field, button, outlined, small, output, section, phase, info};
    // A QList of NativeKitWidget pointers does not convert to a QList of QWidget pointers, so each
    // pointer is copied over one by one.
    QList<QWidget*> children;
    for (NativeKitWidget* part : parts) children << part;
    page = new NativePage({"Kit", "Every part.", children, "kit-list", "kit-info", std::nullopt, QString("About the kit.")});
    // Added only after the children were copied, or the page would be listed as a child of itself.
    // It moves every component up by one index: the tile goes from 0 to 1.
    parts.prepend(page);
  }
};

}  // namespace

TEST(NativeKit, TheTabletLookNeedsBothTheWidthAndAPalette) {
  // NaN compares false with every number, so `width >= 760` turns it down, while the seemingly
  // equal `!(width < 760)` would let it through.
  EXPECT_FALSE(nativeTamberlo(std::numeric_limits<double>::quiet_NaN(), true));
  EXPECT_FALSE(nativeTamberlo(std::numeric_limits<double>::infinity(), false));
  struct Case {
    int width;
    bool branded;
    bool tablet;
  };
  // The line itself belongs to the tablet look: 760 with a palette has it and 759 does not.
  // Without a palette no width is enough, not even 1280.
  for (const Case c : {Case{759, true, false}, Case{760, true, true}, Case{760, false, false}, Case{1280, false, false}}) {
    SCOPED_TRACE(testing::Message() << c.width << (c.branded ? " branded" : " plain"));
    NativeRig rig;
    KitPage kit;
    rig.open(kit.page, c.width, c.branded);
    for (NativeKitWidget* part : kit.parts) EXPECT_EQ(part->isTablet(), c.tablet) << part->metaObject()->className();
    EXPECT_EQ(kit.page->frame()->isWide(), c.tablet);
    auto* tile = static_cast<NativeRouteTile*>(kit.parts[1]);
    // The tile has a surface in the tablet look only; elsewhere the accessor gives null, so
    // callers have to check it.
    EXPECT_EQ(tile->surface() != nullptr, c.tablet);
    // The choice goes by the look and not by the branding: the branded window at 759 expects the
    // fixed ink too. Its value is written as alpha, red, green, blue, so the leading FF means
    // opaque.
    const QColor ink = c.tablet ? OrvoTamberloPalette::of(OrvoTamberloVisualStyle::royalLinen, false).ink
                                : QColor::fromRgba(0xFFFFF8E8);
    EXPECT_EQ(kit.page->look().ink, ink);
  }
}

TEST(NativeKit, ComponentsFollowTheWindowAndThePaletteAfterTheyAreShown) {
  NativeRig rig;
  KitPage kit;
  // One pixel below the line and already under a palette, so the resize to 900 is the only thing
  // that can bring the tablet look.
  rig.open(kit.page, 759, true);
  auto* button = static_cast<NativeButton*>(kit.parts[4]);
  EXPECT_FALSE(button->isTablet());
  rig.window->resize(900, 900);
  // A resize reaches the parts through events, so the new look is waited for. The button and the
  // page's frame each hold their own answer, and both must have turned.
  ASSERT_TRUE(waitUntil([&] { return button->isTablet() && kit.page->frame()->isWide(); }));
  rig.setNight(true);
  // The rig builds its presentation from default values and setNight changes only the night flag,
  // so expecting the royalLinen ink also pins the default style.
  const OrvoTamberloPalette& night = OrvoTamberloPalette::of(OrvoTamberloVisualStyle::royalLinen, true);
  for (NativeKitWidget* part : kit.parts) EXPECT_EQ(part->look().ink, night.ink) << part->metaObject()->className();
  rig.window->resize(700, 900);
  ASSERT_TRUE(waitUntil([&] { return !button->isTablet(); }));
  // Night is still on here, yet the panel is the fixed colour: below 760 the palette has no say,
  // by day or by night. The wait above watches the button alone, so the other parts must have
  // switched by the time it has.
  for (NativeKitWidget* part : kit.parts) EXPECT_EQ(part->look().panel, QColor::fromRgba(0xFF18345F));
}

TEST(NativeKit, TheInformationButtonNeedsAnAboutText) {
  struct Case {
    std::optional<QString> aboutTitle;
    std::optional<QString> aboutText;
    QString dialogTitle;  // empty: no button
  };
  const Case cases[] = {
      {QString("About this"), std::nullopt, ""},
      {std::nullopt, QString("What it does."), "About Tool"},
      {QString("Tool help"), QString("What it does."), "Tool help"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialogTitle.toStdString());
    NativeRig rig;
    auto* page = new NativePage({"Tool", "Subtitle", {}, "tool-list", "tool-info", c.aboutTitle, c.aboutText});
    rig.open(page, 480, false);
    if (c.dialogTitle.isEmpty()) {
      EXPECT_EQ(page->infoButton(), nullptr);
      // The lookup by object name covers the whole window, so it also catches a button that was
      // built but not handed out by infoButton().
      EXPECT_EQ(rig.find("tool-info"), nullptr);
      continue;
    }
    auto* info = rig.find<OrvoButton>("tool-info");
    ASSERT_TRUE(info);
    ASSERT_TRUE(orvo::test::waitClickable(info));
    QTest::mouseClick(info, Qt::LeftButton);
    // The dialog is looked up below the rig's window, so it has to be a descendant of that window
    // to be found.
    ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return rig.find("native-about-dialog") != nullptr; }));
    QStringList texts;
    for (const OrvoText* text : rig.find("native-about-dialog")->findChildren<OrvoText*>()) texts << text->text();
    QStringList labels;
    for (const OrvoButton* button : rig.find("native-about-dialog")->findChildren<OrvoButton*>()) labels << button->text();
    EXPECT_TRUE(texts.contains("What it does.")) << texts.join('|').toStdString();
    // The search starts at the dialog, which leaves the information button out, and the whole list
    // is compared, so a second button in the dialog would fail.
    EXPECT_EQ(labels, QStringList{"CLOSE"});
    EXPECT_EQ(rig.played(), QStringList{"primary_press"});
  }
}

TEST(NativeKit, ControlsSoundAfterTheirActionAndAreSilentAndDisabledWithoutOne) {
  NativeRig rig;
  OrvoCompletion<void> gate;
  int runs = 0;
  // The action counts its start and then stays suspended on the gate. That gives the test a moment
  // when the action has begun but not ended, which is where a sound played too early would show.
  NativeAction waits = [&]() -> QCoro::Task<void> {
    ++runs;
    auto waiting = gate.wait();
    co_await waiting;
  };
  auto* running = new NativeButton("BEGIN", "auto_awesome", waits);
  auto* idle = new NativeButton("IDLE", "block", {});
  auto* idleSmall = new SmallNativeButton("NONE", {});
  auto* idleOutlined = new NativeOutlinedButton("NONE", "block", {});
  // This row has a report but no actions, so its two buttons exist and are disabled. The next row
  // is the reverse: it has actions but no report, and gets no copy button at all.
  auto* phase = new PhaseRow({"2", "Phase 2"}, QString("report"), {}, {});
  auto* emptyPhase = new PhaseRow({"3", "Phase 3"}, QString(), nativeAction([] {}), nativeAction([] {}));
  auto* page = new NativePage({"Kit", "", {running, idle, idleSmall, idleOutlined, phase, emptyPhase}, "", "", {}, {}});
  rig.open(page, 480, false);

  for (QAbstractButton* disabled : {static_cast<QAbstractButton*>(idle->button()), static_cast<QAbstractButton*>(idleSmall->button()),
                                    static_cast<QAbstractButton*>(idleOutlined->button()),
                                    static_cast<QAbstractButton*>(phase->copyButton()),
                                    static_cast<QAbstractButton*>(phase->saveButton())}) {
    ASSERT_TRUE(disabled);
    EXPECT_FALSE(disabled->isEnabled());
    // The click must change nothing. A sound from it would appear in the played list that is
    // compared with an empty one further down.
    QTest::mouseClick(disabled, Qt::LeftButton);
  }
  // A phase without a report shows its label alone.
  EXPECT_EQ(emptyPhase->copyButton(), nullptr);
  EXPECT_EQ(emptyPhase->reportLines(), nullptr);

  ASSERT_TRUE(orvo::test::waitClickable(running->button()));
  QTest::mouseClick(running->button(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return runs == 1; }));
  // One more turn of the event loop, so that a sound queued at the start of the action would have
  // arrived before the list is read.
  QCoreApplication::processEvents();
  EXPECT_EQ(rig.played(), QStringList{}) << "the sound waits for the action";
  gate.complete();
  // Exactly one sound in the list: the finished action gave it, and the five disabled buttons
  // added none.
  ASSERT_TRUE(waitUntil([&] { return rig.played() == QStringList{"primary_press"}; }));
}

TEST(NativeKit, AnActionRowSharesItsWidthEqually) {
  for (int count : {1, 3}) {
    QList<QWidget*> children;
    for (int i = 0; i < count; ++i) children << new SmallNativeButton(QString::number(i), nativeAction([] {}));
    NativeActionRow row(children);
    row.resize(316, 60);
    row.show();
    QCoreApplication::processEvents();
    // The gaps are 8 wide and come off first: three children share 316 - 16 = 300 and get 100
    // each, while a single child gets all 316. The tolerance of 1 allows for rounding.
    const int share = (316 - 8 * (count - 1)) / count;
    for (QWidget* child : children) EXPECT_NEAR(child->width(), share, 1) << count;
  }
}

// Where a share is narrower than a label, the row puts its children one under another at its
// whole width instead of cutting the label; given the room again, they go back side by side.
TEST(NativeKit, AnActionRowStacksWhereALabelDoesNotFitItsShare) {
  QWidget page;
  auto* column = new QVBoxLayout(&page);
  column->setContentsMargins(0, 0, 0, 0);
  const QStringList labels{QStringLiteral("Previous Hall of the Citadel"), QStringLiteral("Next")};
  QList<SmallNativeButton*> buttons;
  for (const QString& label : labels) buttons << new SmallNativeButton(label, nativeAction([] {}));
  auto* row = new NativeActionRow({buttons[0], buttons[1]});
  column->addWidget(row);
  column->addStretch(1);
  // The widths below are built from the longer label's own hint, so they hold with any font. With
  // a hint of 200, a row of 408 gives shares of 200, which just fit; 220 gives 106 and stacks; 440
  // gives 216 and goes back side by side.
  const int whole = buttons[0]->button()->sizeHint().width();
  const struct {
    int width;
    bool stacked;
  } cases[]{{whole * 2 + 8, false}, {whole + 20, true}, {whole * 2 + 40, false}};
  page.show();
  for (const auto& c : cases) {
    page.resize(c.width, 400);
    ASSERT_TRUE(waitUntil([&] { return row->stacked() == c.stacked && buttons[0]->width() >= (c.stacked ? c.width - 1 : whole); }))
        << c.width << " wide: stacked " << row->stacked() << ", the first " << buttons[0]->width() << " wide of " << whole;
    // Both whole, neither over the other.
    ASSERT_TRUE(waitUntil([&] { return !buttons[0]->geometry().intersects(buttons[1]->geometry()); })) << c.width;
    for (SmallNativeButton* b : buttons) EXPECT_GE(b->width(), b->button()->sizeHint().width()) << c.width;
    // QRect::bottom() is the last row inside the rectangle, so this holds when the second button
    // ends within the row. Stacked, the row must have grown to hold both.
    EXPECT_LE(buttons[1]->geometry().bottom(), row->height()) << c.width;
  }
}
