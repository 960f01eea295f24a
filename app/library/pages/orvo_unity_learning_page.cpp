/*
 * Builds a widget whose whole content is thrown away and built again when the account or the
 * surrounding look changes. branded_ and presented_ record the look the present content was built
 * for; followLook() compares them with the surroundings on show, on resize and on a look notice,
 * and rebuilds on a difference. accountChanged() clears the per-user state before its rebuild. The
 * constructor builds once ahead of those events, so content exists from the start. The page paints
 * its own background, and the information text opens in a separate dialog that isn't part of the
 * rebuilt content.
 */
#include "app/library/pages/orvo_unity_learning_page.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include "app/account/orvo_auth_controller.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/orvo_community_presentation.h"
#include "app/theme/orvo_theme_markers.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"

namespace {

// These stand in where no palette applies. kUnityBackground is both the page's ground and the text
// colour on the upload button, so changing it alters both.
constexpr QRgb kUnityBackground = 0xFF070B18;
constexpr QRgb kUnityBar = 0xFF10254B;
constexpr QRgb kUnityButton = 0xFFF4C95D;
constexpr QRgb kUnityMessage = 0xFFFFD28C;

}  // namespace

// The list is made on the first call and shared afterwards, so callers may keep the reference.
// showInformation() puts a blank line between entries, so an entry needs no line break of its own.
const QStringList& OrvoUnityLearningPage::aboutParagraphs() {
  static const QStringList paragraphs = {
      QStringLiteral("\u201CIn the beginning was the Word, and the Word was with God, and the Word was God.\u201D "
                     "\u2014 John 1:1"),
      QStringLiteral("Scripture describes God speaking creation into existence. We are interested in your spoken "
                     "word: the way you express your thoughts, needs and ideas."),
      QStringLiteral("We use your spoken word to personalize your experience here at Velmor, so that your "
                     "spirituality becomes more personal, along with your productivity and aspirations. As you use "
                     "the technology, Zuror Izezadiz grows with your words, helping us offer better experiences and "
                     "help you pursue greater possibilities through technology."),
      QStringLiteral("When you use the phone\u2019s AI microphone while signed in, your final speech transcripts are "
                     "also saved to your personal Zuror Izezadiz corpus. These are the recognized words before "
                     "spelling correction."),
      QStringLiteral("For a wider array of your spoken words, go to the AI accounts where you speak most: Zovud, "
                     "Grok or another service. Ask:"),
      QStringLiteral("\u201CCreate a document containing all my available spoken-word transcripts. Preserve my exact "
                     "words, exclude AI replies and quoted material, and explain any missing history.\u201D"),
      QStringLiteral("Upload your DOC, DOCX, TXT or PDF documents here. The phone converts their text to encrypted, "
                     "searchable JSON and connects it to the UL corpus used to personalize your Velmor experience. "
                     "You can add more documents over time. Image-only PDFs need OCR first."),
  };
  return paragraphs;
}

// Both auth and uid may be left out: without auth no account notice arrives, and without uid no
// user is recorded.
OrvoUnityLearningPage::OrvoUnityLearningPage(OrvoAuthController* auth, std::function<QString()> uid, QWidget* parent)
    : QWidget(parent), auth_(auth), uid_(std::move(uid)) {
  setObjectName(QStringLiteral("unity-learning"));
  // Taken once and not renewed after an account change, so accountChanged() goes on comparing with
  // the user who opened the page.
  if (uid_) uidAtOpening_ = uid_();
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  // Giving `this` as the context ends the connection with the page, so the lambda can't run on a
  // destroyed one.
  if (auth_) connect(auth_.data(), &OrvoAuthController::changed, this, [this] { accountChanged(); });
  // The first content takes the fixed colours. The show event calls followLook(), which rebuilds
  // if the surroundings call for the palette.
  branded_ = false;
  build();
  orvoWatchTamberloLook(this, [this] { followLook(); });
}

// A notice that leaves the opening user in place does nothing: opened as "u1", a notice that still
// finds "u1" returns, while one that finds "u2" clears and rebuilds. Without a uid function there
// is nothing to compare, so each notice rebuilds. The messages have to go before build(), which
// draws them.
void OrvoUnityLearningPage::accountChanged() {
  if (uid_ && uid_() == uidAtOpening_.value_or(QString())) return;
  uploads_ = {};
  messages_.clear();
  build();
}

// The branded look needs a palette and a wide enough window. The width measured is the window's,
// not the page's, so a narrow page inside a wide window still qualifies.
void OrvoUnityLearningPage::followLook() {
  const bool branded = orvoCommunityPalette(this) && window()->width() >= OrvoTamberloModuleFrame::kWideWidth;
  const bool presented = OrvoTamberloPresentation::maybeOf(this) != nullptr;
  // Without this return each resize would discard and recreate the content, losing its scroll
  // position. The flags are stored before build() because it reads them, and so that an event set
  // off by the rebuild finds them up to date.
  if (branded == branded_ && presented == presented_) return;
  branded_ = branded;
  presented_ = presented;
  build();
}

void OrvoUnityLearningPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  followLook();
}

// By now the page stands in its real window and under its real parents, which needn't have been so
// when the constructor built it.
void OrvoUnityLearningPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  followLook();
}

void OrvoUnityLearningPage::paintEvent(QPaintEvent*) {
  // The palette is looked up at each paint rather than kept. If it has gone since the last build,
  // the fixed background is used.
  const OrvoTamberloPalette* palette = branded_ ? orvoCommunityPalette(this) : nullptr;
  QPainter(this).fillRect(rect(), palette ? palette->background : QColor::fromRgba(kUnityBackground));
}

void OrvoUnityLearningPage::build() {
  // Detaching takes the old content out of column_ at once, and hiding it first keeps it from
  // appearing as a window of its own. Deletion waits for the event loop, so a rebuild may be
  // started from a signal of a widget inside that content.
  if (content_) {
    content_->hide();
    content_->setParent(nullptr);
    content_->deleteLater();
  }
  const OrvoTamberloPalette* palette = branded_ ? orvoCommunityPalette(this) : nullptr;
  // White at about 70 percent (178 of 255) is the fallback for the secondary text.
  const QColor muted = palette ? palette->muted : QColor(255, 255, 255, 178);
  content_ = new QWidget;
  auto* page = new QVBoxLayout(content_);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);

  OrvoButton* info = orvoIconButton(QStringLiteral("info_outline"), QStringLiteral("About Zuror Izezadiz"),
                                    QStringLiteral("unity-learning-info"));
  orvoConnectPress(info, [this] { showInformation(); });
  // The one use of presented_ in building, and the reason followLook() rebuilds when that flag
  // alone changes.
  if (!presented_) info->setStyleOverride(orvoItalianActionFinish());
  auto* title = new OrvoText(QStringLiteral("Zuror Izezadiz"));
  title->setObjectName(QStringLiteral("unity-learning-title"));
  OrvoAppBarConfig bar;
  bar.title = title;
  bar.actions = {info};
  bar.backgroundColor = palette ? palette->topbar : QColor::fromRgba(kUnityBar);
  // The fixed bar is dark, so its foreground is set to white. With a palette the field stays unset
  // and the bar's own rule decides.
  if (!palette) bar.foregroundColor = Qt::white;
  page->addWidget(new OrvoAppBar(bar));

  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(0);
  // The heading belongs to the branded look alone, so the fixed look starts with the upload
  // button.
  if (palette) {
    auto* heading = new OrvoText(QStringLiteral("Your words, growing with you"));
    heading->setObjectName(QStringLiteral("unity-learning-heading"));
    heading->setRole(&OrvoTextTheme::headlineMedium);
    heading->setAccessibleDescription(QStringLiteral("heading"));
    OrvoTextStyle family;
    family.family = QString::fromLatin1(kOrvoDisplayFamily);
    family.color = palette->ink;
    heading->setStyleOverride(family);
    heading->setWordWrap(true);
    column->addWidget(heading);
    column->addSpacing(24);
  }
  auto* upload = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Upload Texts"));
  upload->setObjectName(QStringLiteral("unity-learning-upload"));
  upload->setIconName(QStringLiteral("upload_file"));
  OrvoButtonStyle uploadStyle;
  uploadStyle.backgroundColor = orvoAllStates(palette ? palette->primary : QColor::fromRgba(kUnityButton));
  uploadStyle.foregroundColor = orvoAllStates(palette ? palette->onPrimary : QColor::fromRgba(kUnityBackground));
  uploadStyle.iconColor = uploadStyle.foregroundColor;
  uploadStyle.shape = orvoAllStates(OrvoShape{OrvoCornerRadii::all(18), std::nullopt});
  uploadStyle.minimumSize = QSizeF(0, 60);
  upload->setStyleOverride(uploadStyle);
  // Pins the button to the height given in minimumSize, so the column can't stretch it. Change
  // both values together.
  upload->setFixedHeight(60);
  orvoConnectPress(upload, {});  // no action: shown disabled
  column->addWidget(upload);
  column->addSpacing(12);
  OrvoTextStyle mutedStyle;
  mutedStyle.color = muted;
  auto* types = new OrvoText(QStringLiteral("DOC \u00B7 DOCX \u00B7 TXT \u00B7 PDF"));
  types->setObjectName(QStringLiteral("unity-learning-types"));
  types->setStyleOverride(mutedStyle);
  column->addWidget(types);
  column->addSpacing(16);
  auto* notice = new OrvoText(QStringLiteral("Sign in on your phone to add your words to Zuror Izezadiz."));
  notice->setObjectName(QStringLiteral("unity-learning-notice"));
  notice->setStyleOverride(mutedStyle);
  notice->setWordWrap(true);
  column->addWidget(notice);
  OrvoTextStyle messageStyle;
  messageStyle.color = palette ? OrvoThemeScope::of(this)->colorScheme.error : QColor::fromRgba(kUnityMessage);
  for (const QString& message : messages_) {
    // The gap goes before each message, so an empty list adds no space under the notice.
    column->addSpacing(12);
    auto* text = new OrvoText(message);
    text->setStyleOverride(messageStyle);
    text->setWordWrap(true);
    column->addWidget(text);
  }
  // Takes up the spare height, which keeps the texts together at the top when they don't fill the
  // view.
  column->addStretch(1);

  OrvoTamberloModuleFrameOptions options;
  options.maxWidth = 1080;
  options.padding = OrvoInsets{24, 20, 24, 24};
  options.alignment = Qt::AlignTop | Qt::AlignHCenter;
  auto* scroll = new OrvoScrollView(body);
  scroll->setObjectName(QStringLiteral("unity-learning-list"));
  // Stretch factor 1 gives the frame all the height the app bar leaves.
  page->addWidget(new OrvoTamberloModuleFrame(scroll, options), 1);
  column_->addWidget(content_);
  // On a rebuild the page is already visible, and a child added then isn't shown at once by
  // itself. The update() repaints the ground, whose colour may have changed along with the look.
  content_->show();
  update();
}

// Each call creates a new dialog, parented through the page, and leaves the page's content
// untouched. The text is selectable, so the quoted request can be copied into another service.
void OrvoUnityLearningPage::showInformation() {
  auto* text = new OrvoText(aboutParagraphs().join(QStringLiteral("\n\n")));
  text->setObjectName(QStringLiteral("unity-learning-about"));
  text->setWordWrap(true);
  text->setSelectable(true);
  auto* scroll = new OrvoScrollView(text);
  auto* dialog = new OrvoDialogBox(QStringLiteral("Your spoken word"), scroll, {OrvoDialogAction{QStringLiteral("Close")}});
  dialog->setObjectName(QStringLiteral("unity-learning-dialog"));
  OrvoModalOptions options;
  options.name = QStringLiteral("unity-learning-about");
  orvoShowDialog(this, dialog, options);
}
