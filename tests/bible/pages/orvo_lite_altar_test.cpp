// The altar: the flame table, holding a prayer, and a page that starts afresh every time.
#include <gtest/gtest.h>

#include <QtCore/QDirIterator>
#include <QtTest/QTest>

#include "app/bible/pages/orvo_lite_altar.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/theme/tamberlo_presentation.h"
#include "tests/support/orvo_temp_home.h"
#include "app/toolkit/orvo_platform_settings.h"

namespace {

QStringList filesUnder(const QString& root) {
  QStringList files;
  QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  files.sort();
  return files;
}

QString text(const QWidget& page, const char* name) { return page.findChild<OrvoText*>(name)->text(); }

TEST(LiteAltar, HoldsAPrayerOnlyForThePage) {
  orvo::test::TempHome home;
  const QStringList before = filesUnder(home.home());
  OrvoLiteAltar altar;
  altar.resize(420, 900);
  altar.show();
  auto* status = altar.findChild<OrvoText*>("altar-local-status");
  EXPECT_FALSE(status->isVisible());

  auto* field = altar.findChild<OrvoTextArea*>("altar-prayer-field");
  auto* hold = altar.findChild<OrvoButton*>("altar-hold-prayer");
  for (const QString& blank : {QString(), QStringLiteral("  \n\t ")}) {
    field->setText(blank);
    QTest::mouseClick(hold, Qt::LeftButton);
    EXPECT_EQ(status->text(), QStringLiteral("Write a prayer for this moment before holding it here."));
    EXPECT_TRUE(status->isVisible());
  }
  field->setText(QStringLiteral("Keep my family safe."));
  QTest::mouseClick(hold, Qt::LeftButton);
  EXPECT_EQ(status->text(), QStringLiteral("Prayer held privately for this session. Account saving will begin only "
                                           "after your verified sign-in is connected."));
  EXPECT_EQ(field->text(), QStringLiteral("Keep my family safe."));
  // Nothing is written anywhere.
  EXPECT_EQ(filesUnder(home.home()), before);

  OrvoLiteAltar again;
  EXPECT_EQ(again.flame(), 0);
  EXPECT_EQ(again.findChild<OrvoTextArea*>("altar-prayer-field")->text(), QString());
  EXPECT_FALSE(again.status().has_value());
}

TEST(LiteAltar, ChoosingAFlameChangesPanelTitleAndDescription) {
  OrvoLiteAltar altar;
  altar.resize(420, 900);
  altar.show();
  EXPECT_NE(altar.findChild<QWidget*>("altar-flame-normal"), nullptr);
  EXPECT_EQ(text(altar, "altar-flame-title"), QStringLiteral("Normal Flame"));
  QTest::mouseClick(altar.findChild<OrvoButton*>("altar-flame-choice-god"), Qt::LeftButton);
  EXPECT_EQ(altar.flame(), 2);
  EXPECT_NE(altar.findChild<QWidget*>("altar-flame-god"), nullptr);
  EXPECT_EQ(text(altar, "altar-flame-title"), QStringLiteral("God Flame"));
  EXPECT_EQ(text(altar, "altar-flame-description"), QStringLiteral("The highest Altar flame presentation."));
  EXPECT_EQ(altar.findChild<QWidget*>("altar-flame-panel")->property("flameColor").value<QColor>().rgba(), 0xFFFFD700u);
  EXPECT_TRUE(altar.findChild<OrvoButton*>("altar-flame-choice-god")->isChecked());
  EXPECT_FALSE(altar.findChild<OrvoButton*>("altar-flame-choice-normal")->isChecked());
  // The picture table holds three real pictures.
  for (const OrvoAltarFlame& flame : orvoAltarFlames()) EXPECT_FALSE(QImage(QString::fromLatin1(flame.picture)).isNull());
}

TEST(LiteAltar, TheWideFormNeedsAPresentationScopeAndSevenHundredSixtyPixels) {
  struct Case {
    bool scope;
    int width;
    bool wide;
  };
  const Case cases[] = {{true, 759, false}, {true, 760, true}, {false, 1200, false}};
  for (const Case& c : cases) {
    std::unique_ptr<QWidget> window;
    OrvoLiteAltar* altar = new OrvoLiteAltar;
    if (c.scope) {
      auto* scope = new OrvoTamberloPresentation({});
      scope->setChild(altar);
      window.reset(scope);
    } else {
      window.reset(altar);
    }
    window->resize(c.width, 800);
    window->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(altar->isWide(), c.wide) << c.width;
    if (c.wide) {
      EXPECT_LE(altar->findChild<QWidget*>("altar-scroll")->width(), 1040);
    }
  }
}

}  // namespace

// On a phone at the largest text size the flame choices stand one above another where they do not
// fit side by side, and the page keeps its width: the prayer field stays off the window's sides.
// The choices keep their whole height in the wide form too, whose style makes them taller.
TEST(LiteAltar, ThePageKeepsItsWidthAtTheLargestTextSize) {
  const struct {
    double scale;
    int width;
    bool grown;  // a choice grows taller once the page is shown
  } cases[] = {{1.0, 420, false}, {1.5, 420, false}, {1.0, 1280, false}, {1.5, 1280, false}, {1.5, 1280, true}};
  for (const auto& c : cases) {
    const double scale = c.scale;
    SCOPED_TRACE(testing::Message() << "text scale " << scale << ", " << c.width << " wide" << (c.grown ? ", grown" : ""));
    auto* media = new OrvoMediaScope;
    media->setTextScale(scale);
    std::unique_ptr<QWidget> window(media);
    auto* presentation = new OrvoTamberloPresentation({});
    media->setChild(presentation);
    window->resize(c.width, c.width > 760 ? 720 : 840);
    window->show();
    // Opened in a window already on screen, as the home opens it.
    auto* altar = new OrvoLiteAltar;
    presentation->setChild(altar);
    auto* field = altar->findChild<OrvoTextArea*>("altar-prayer-field");
    QList<OrvoButton*> choices;
    for (const OrvoAltarFlame& flame : orvoAltarFlames()) {
      choices << altar->findChild<OrvoButton*>(QStringLiteral("altar-flame-choice-") + QString::fromLatin1(flame.id));
    }
    const auto box = [&](const QWidget* w) { return QRect(w->mapTo(window.get(), QPoint()), w->size()); };
    ASSERT_TRUE(orvo::test::waitUntil([&] { return field->isVisible() && choices.last()->height() > 0; }));
    if (c.grown) {
      // A choice restyled taller on the open page (the page's look, its font) takes the height.
      OrvoButtonStyle taller;
      taller.minimumSize = QSizeF(0, choices.first()->height() + 8);
      choices.first()->setStyleOverride(taller);
      orvo::test::waitUntil([&] { return choices.first()->height() >= choices.first()->sizeHint().height(); }, 1000);
    }
    QCoreApplication::processEvents();
    EXPECT_GE(box(field).left(), 2);
    EXPECT_LE(box(field).right(), window->width() - 3) << box(field).right();
    for (OrvoButton* choice : choices) {
      EXPECT_LE(box(choice).right(), window->width() - 3) << choice->text().toStdString();
      EXPECT_GE(choice->width(), choice->sizeHint().width()) << choice->text().toStdString();
      EXPECT_GE(choice->height(), choice->sizeHint().height()) << choice->text().toStdString();
    }
  }
}
