/*
 * Shows the learning page in a real window at a chosen width and checks its texts, disabled upload
 * button, wide-screen parts and information dialog. The tests share one fixture: open puts the
 * page in a navigator and sets the page, navigator and window members, and text then reads labels
 * from that page, so open has to come first. Opening again replaces the earlier window and
 * everything in it.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "app/account/orvo_auth_controller.h"
#include "app/library/pages/orvo_unity_learning_page.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/theme/tamberlo_presentation.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

namespace {

class UnityLearningPageTest : public ::testing::Test {
 protected:
  // The window member owns the root widget, either the presentation or the bare navigator. Events
  // are processed after the push so that the page is laid out before a test reads heights or
  // visibility.
  OrvoUnityLearningPage* open(OrvoUnityLearningPage* made, int width, bool presented = true) {
    page = made;
    navigator = new OrvoNavigator;
    if (presented) {
      auto* presentation = new OrvoTamberloPresentation({});
      presentation->setChild(navigator);
      window.reset(presentation);
    } else {
      window.reset(navigator);
    }
    window->resize(width, 700);
    window->show();
    navigator->push(new OrvoRoute(page, QStringLiteral("unity")));
    QCoreApplication::processEvents();
    return page;
  }
  // A missing label and a hidden one both give an empty string, so a check against "" means only
  // that nothing is shown.
  QString text(const char* name) const {
    auto* found = page->findChild<OrvoText*>(QLatin1String(name));
    return found && found->isVisibleTo(page) ? found->text() : QString();
  }

  std::unique_ptr<QWidget> window;
  OrvoNavigator* navigator = nullptr;
  OrvoUnityLearningPage* page = nullptr;
};

TEST_F(UnityLearningPageTest, ShowsTheSameContentWithOrWithoutInputs) {
  auto auth = OrvoAuthController::signedOut();
  QString uid = QStringLiteral("u1");
  // Both pages are built before the first turn. The second reads uid through a reference, so the
  // later change to "u2" would show if the page asked again.
  for (OrvoUnityLearningPage* made :
       {new OrvoUnityLearningPage, new OrvoUnityLearningPage(auth.get(), [&uid] { return uid; })}) {
    open(made, 480);
    EXPECT_EQ(text("unity-learning-title"), "Zuror Izezadiz");
    EXPECT_EQ(text("unity-learning-types"), "DOC \u00B7 DOCX \u00B7 TXT \u00B7 PDF");
    EXPECT_EQ(text("unity-learning-notice"), "Sign in on your phone to add your words to Zuror Izezadiz.");
    auto* upload = page->findChild<OrvoButton*>(QStringLiteral("unity-learning-upload"));
    EXPECT_EQ(upload->text(), "Upload Texts");
    EXPECT_FALSE(upload->isEnabled());
    EXPECT_EQ(upload->height(), 60);
  }
  EXPECT_EQ(page->uidAtOpening(), "u1");
  uid = QStringLiteral("u2");
  Q_EMIT auth->changed();
  EXPECT_TRUE(page->messages().isEmpty());
  EXPECT_EQ(page->uidAtOpening(), "u1");  // the uid at opening is kept
}

TEST_F(UnityLearningPageTest, ThePaletteAndHeadingNeedAWideScreen) {
  // The limit is tested on both sides, 759 and 760. The 1024 case shows that width alone is not
  // enough without the presentation.
  struct Case {
    int width;
    bool presented;
    bool palette;
  } cases[] = {{759, true, false}, {760, true, true}, {1024, false, false}};
  for (const Case& c : cases) {
    open(new OrvoUnityLearningPage, c.width, c.presented);
    EXPECT_EQ(page->usesPalette(), c.palette) << c.width;
    EXPECT_EQ(text("unity-learning-heading"), c.palette ? "Your words, growing with you" : "") << c.width;
  }
}

TEST_F(UnityLearningPageTest, TheInformationDialogHoldsTheSevenParagraphs) {
  open(new OrvoUnityLearningPage, 480, false);
  QWidget* info = page->findChild<QWidget*>(QStringLiteral("unity-learning-info"));
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, info->mapTo(window.get(), info->rect().center()));
  // The search starts at the window because the dialog need not be a child of the page. It must
  // succeed, as the next line dereferences the result.
  ASSERT_TRUE(orvo::test::waitUntil([this] { return window->findChild<OrvoText*>(QStringLiteral("unity-learning-about")); }));
  const QString about = window->findChild<OrvoText*>(QStringLiteral("unity-learning-about"))->text();
  const QStringList paragraphs = about.split(QStringLiteral("\n\n"));
  // Stops the test on a wrong count, since indexes 4 and 6 are read below.
  ASSERT_EQ(paragraphs.size(), 7);
  EXPECT_EQ(paragraphs[4], "For a wider array of your spoken words, go to the AI accounts where you speak most: Zovud, "
                           "Grok or another service. Ask:");
  EXPECT_TRUE(paragraphs[0].startsWith(QString::fromUtf8("\u201CIn the beginning was the Word")));
  EXPECT_TRUE(paragraphs[6].endsWith(QStringLiteral("Image-only PDFs need OCR first.")));
}

}  // namespace
