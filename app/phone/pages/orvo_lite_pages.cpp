#include "app/phone/pages/orvo_lite_pages.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/phone/pages/orvo_lite_desktop.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_painted_text.h"

namespace orvo_lite {

namespace {

const QString kQnmExplanation =
    QStringLiteral("QNM conversations will load here after identity and messaging adapters pass verification.");
const QString kSmsExplanation =
    QStringLiteral("SMS requires an active Quorrel Number and a verified native communications adapter.");

// A heading in small accent letters over a muted caption.
class SectionHeading : public LiteLooked {
 public:
  SectionHeading(const QString& title, const QString& caption, QWidget* parent)
      : LiteLooked(parent), title_(liteText(title, 12, 800, this)), caption_(liteText(caption, 12, 0, this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 14, 2, 6);
    column->setSpacing(2);
    column->addWidget(title_);
    column->addWidget(caption_);
  }

 protected:
  void restyle() override {
    const LiteColors c = liteColorsAt(this);
    liteTint(title_, c.accent);
    liteTint(caption_, c.muted);
  }

 private:
  OrvoText* title_;
  OrvoText* caption_;
};

// A fixed state: a check or pause icon, the label and the state text at the right.
class FeatureStateRow : public LiteLooked {
 public:
  FeatureStateRow(const QString& label, const QString& stateText, bool ready, QWidget* parent)
      : LiteLooked(parent),
        ready_(ready),
        icon_(new OrvoIcon(ready ? QStringLiteral("check_circle") : QStringLiteral("pause_circle"), 20, this)),
        label_(liteText(label, 14, 0, this)),
        state_(liteText(stateText, 13, 700, this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    icon_->setFixedSize(20, 20);
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(icon_);
    row->addWidget(label_, 1);
    row->addWidget(state_);
  }

 protected:
  void restyle() override {
    const LiteColors c = liteColorsAt(this);
    const QColor tone = c.branded ? c.accent : QColor::fromRgba(ready_ ? kLiteGreen : kLiteGreyBlue);
    icon_->setColor(tone);
    liteTint(state_, tone);
    liteTint(label_, c.ink);
  }

 private:
  bool ready_;
  OrvoIcon* icon_;
  OrvoText* label_;
  OrvoText* state_;
};

// A reported value in a rounded box: icon, label (four ninths) and value (five ninths).
class DiagnosticRow : public LiteLooked {
 public:
  DiagnosticRow(const QString& label, const QString& value, const QString& icon, QWidget* parent)
      : LiteLooked(parent),
        icon_(new OrvoIcon(icon, 20, this)),
        label_(liteText(label, 14, 700, this)),
        value_(liteText(value, 14, 0, this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    icon_->setFixedSize(20, 20);
    row->addWidget(icon_);
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    value_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value_->setWordWrap(true);
    value_->setBreaksLongWords(true);  // what the system reports
    value_->setMaximumHeight(44);
    row->addWidget(label_, 4);
    row->addWidget(value_, 5);
  }

 protected:
  void restyle() override {
    const LiteColors c = liteColorsAt(this);
    icon_->setColor(c.accent);
    liteTint(label_, c.ink);
    liteTint(value_, c.muted);
    update();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const LiteColors c = liteColorsAt(this);
    p.setPen(QPen(c.outline, 1));
    p.setBrush(orvoWithOpacity(c.surface, 0.9));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  }

 private:
  OrvoIcon* icon_;
  OrvoText* label_;
  OrvoText* value_;
};

// A scrolling column whose drags take keyboard focus away.
QVBoxLayout* scrollingColumn(QVBoxLayout* body, QWidget* owner) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 12);
  column->setSpacing(0);
  auto* scroll = new OrvoScrollView(content, owner);
  scroll->setObjectName(QStringLiteral("lite-page-scroll"));
  scroll->setWidgetResizable(true);
  body->addWidget(scroll, 1);
  return column;
}

}  // namespace

// Messages.

MessagesLitePage::MessagesLitePage(OrvoLiteDesktop* desktop, QWidget* parent)
    : LiteLooked(parent),
      desktop_(desktop),
      shell_(new LitePageShell(QStringLiteral("Quorrel Messages"), QStringLiteral("COMMUNICATIONS"), QStringLiteral("message"),
                               [desktop] { desktop->backFromMessages(); })),
      channels_(new SegmentedBar({QStringLiteral("QNM"), QStringLiteral("SMS")}, {QStringLiteral("people"), QStringLiteral("sms")},
                                 [desktop](int index) { desktop->setMessagesChannel(index); })),
      channelIcon_(new OrvoIcon(QStringLiteral("people"), 44)),
      offline_(liteText(QString(), 16, 800)),
      explanation_(liteText(QString(), 14, 0)),
      draftCaption_(liteText(QStringLiteral("DRAFT • MEMORY ONLY"), 11, 700)),
      draft_(new OrvoTextArea),
      notice_(new InlineNotice) {
  setObjectName(QStringLiteral("lite-messages-page"));
  auto* frame = new QVBoxLayout(this);
  frame->setContentsMargins(0, 0, 0, 0);
  frame->addWidget(liteFramed(shell_));
  QVBoxLayout* body = shell_->body();
  body->setSpacing(12);
  body->addWidget(channels_);
  auto* panel = new LitePanel;
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(18, 18, 18, 18);
  column->setSpacing(10);
  column->addWidget(channelIcon_, 0, Qt::AlignHCenter);
  offline_->setAlignment(Qt::AlignCenter);
  offline_->setObjectName(QStringLiteral("lite-message-offline"));
  explanation_->setAlignment(Qt::AlignCenter);
  explanation_->setWordWrap(true);
  explanation_->setObjectName(QStringLiteral("lite-message-explanation"));
  column->addWidget(offline_);
  column->addWidget(explanation_);
  column->addStretch(1);
  column->addWidget(draftCaption_);
  draft_->setObjectName(QStringLiteral("lite-message-draft"));
  draft_->setLines(2, 3);
  draft_->setMaxLength(OrvoLiteDesktop::kMaxDraftCharacters);
  column->addWidget(draft_);
  notice_->setObjectName(QStringLiteral("lite-message-notice"));
  column->addWidget(notice_);
  auto* send = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("SEND WHEN ADAPTER IS READY"));
  send->setObjectName(QStringLiteral("lite-message-send"));
  send->setIconName(QStringLiteral("lock"));
  // The panel's width on a phone at a large text size holds the sentence on two lines.
  send->setWrapsText(true);
  orvoConnectPress(send, [desktop] { desktop->guardMessage(); });
  column->addWidget(send);
  // Filled at every size; where a long draft and a notice outgrow a phone at a large text size,
  // the page scrolls instead of squeezing them.
  scrollingColumn(body, shell_)->addWidget(panel, 1);
  connect(draft_, &OrvoTextArea::textChanged, this, [this] {
    if (!syncing_) desktop_->messageDraftChanged(draft_->text());
  });
  // A tap outside the draft lets the keyboard go.
  installEventFilter(this);
  for (QWidget* w : findChildren<QWidget*>()) {
    if (w != draft_ && !draft_->isAncestorOf(w)) w->installEventFilter(this);
  }
}

bool MessagesLitePage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && draft_->textEdit()->hasFocus()) {
    if (watched != draft_ && !draft_->isAncestorOf(qobject_cast<QWidget*>(watched))) draft_->textEdit()->clearFocus();
  }
  return LiteLooked::eventFilter(watched, event);
}

void MessagesLitePage::sync() {
  const OrvoLiteDesktopState& s = desktop_->state();
  const bool sms = s.messagesChannel == 1;
  const QString name = sms ? QStringLiteral("SMS") : QStringLiteral("QNM");
  const bool forMessages = desktop_->inputs().openMessages;
  shell_->setBack(forMessages ? QStringLiteral("BACK") : QStringLiteral("DESKTOP"),
                  forMessages ? QStringLiteral("Back to previous screen") : QStringLiteral("Back to desktop"));
  channels_->setSelected(s.messagesChannel);
  channelIcon_->setName(sms ? QStringLiteral("sms") : QStringLiteral("people"));
  offline_->setText(name + QStringLiteral(" ADAPTER OFFLINE"));
  explanation_->setText(sms ? kSmsExplanation : kQnmExplanation);
  const QString prompt = QStringLiteral("Write a ") + name + QStringLiteral(" draft…");
  draft_->setLabel(prompt);
  draft_->setHint(prompt);
  if (draft_->text() != s.messageDraft) {
    syncing_ = true;
    draft_->setText(s.messageDraft);
    syncing_ = false;
  }
  notice_->set(s.messageNotice.value_or(QString()),
               liteColorsAt(this).branded ? liteColorsAt(this).outline : QColor::fromRgba(kLiteGold));
}

void MessagesLitePage::restyle() {
  const LiteColors c = liteColorsAt(this);
  channelIcon_->setColor(c.accent);
  liteTint(offline_, c.ink);
  liteTint(explanation_, c.muted);
  liteTint(draftCaption_, c.muted);
  sync();
}

// Apps.

AppLauncherCard::AppLauncherCard(QString title, QString subtitle, QString icon, QColor accent,
                                 std::function<void()> onTap, QWidget* parent)
    : OrvoControl(parent),
      title_(std::move(title)),
      subtitle_(std::move(subtitle)),
      icon_(std::move(icon)),
      accent_(std::move(accent)),
      onTap_(std::move(onTap)) {
  orvoExposePaintedTexts(this);
  setAccessibleName(title_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  setMinimumHeight(96);
}

void AppLauncherCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const LiteColors c = liteColorsAt(this);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(c.outline, 1));
  QColor fill = orvoWithOpacity(c.surface, c.branded ? 1.0 : 0.9);
  if (states() & (OrvoState::hovered | OrvoState::pressed)) fill = fill.lighter(118);
  p.setBrush(fill);
  p.drawRoundedRect(box, 18, 18);
  const QColor accent = c.branded ? c.accent : accent_;
  const QRectF badge(14, 14, 42, 42);
  p.setPen(QPen(orvoWithOpacity(accent, 0.38), 1));
  p.setBrush(orvoWithOpacity(accent, 0.12));
  p.drawRoundedRect(badge, 12, 12);
  p.setPen(accent);
  orvoDrawIcon(p, badge, icon_, 24);
  QFont titleFont(QString::fromLatin1(kOrvoBodyFamily));
  titleFont.setPixelSize(15);
  titleFont.setBold(true);
  const QRectF text(14, 64, width() - 28, height() - 70);
  p.setFont(titleFont);
  p.setPen(c.ink);
  p.drawText(QRectF(text.left(), text.top(), text.width(), 22), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(titleFont).elidedText(title_, Qt::ElideRight, int(text.width())));
  QFont subFont(QString::fromLatin1(kOrvoBodyFamily));
  subFont.setPixelSize(12);
  p.setFont(subFont);
  p.setPen(c.muted);
  // Up to two lines; what does not fit is clipped at the second.
  const QRectF sub(text.left(), text.top() + 24, text.width(), 2 * QFontMetricsF(subFont).lineSpacing());
  p.save();
  p.setClipRect(sub);
  p.drawText(sub, Qt::AlignLeft | Qt::TextWordWrap, subtitle_);
  p.restore();
  if (hasFocus()) paintFocusRing(p, box, OrvoCornerRadii::all(18));
}

AppsLitePage::AppsLitePage(OrvoLiteDesktop* desktop, QWidget* parent) : LiteLooked(parent) {
  setObjectName(QStringLiteral("lite-apps-page"));
  auto* shell = new LitePageShell(QStringLiteral("Apps & Ruvazuri"), QStringLiteral("LOCAL LAUNCHER"), QStringLiteral("apps"),
                                  [desktop] { desktop->returnToWallpaper(); });
  shell->setBack(QStringLiteral("DESKTOP"), QStringLiteral("Back to desktop"));
  auto* frame = new QVBoxLayout(this);
  frame->setContentsMargins(0, 0, 0, 0);
  frame->addWidget(liteFramed(shell));
  QVBoxLayout* column = scrollingColumn(shell->body(), shell);
  QWidget* content = column->parentWidget();
  column->addWidget(new SectionHeading(QStringLiteral("INSTALLED APPS"), QStringLiteral("PinePhone-ready routes available now"), content));
  auto* grid = new QGridLayout;
  grid->setSpacing(9);
  struct Entry {
    const char* title;
    const char* subtitle;
    const char* icon;
    const char* key;
    QRgb accent;
    OrvoLiteDestination destination;
  };
  const Entry entries[] = {
      {"Dazirer Azizo", "Dialer shell", "phone", "lite-app-calls", 0xFF8CB9A7, OrvoLiteDestination::calls},
      {"Messages", "QNM + SMS drafts", "message", "lite-app-messages", 0xFF8FB4FF, OrvoLiteDestination::messages},
      {"Zizerod System", "Local policy drafts", "circle", "lite-app-trinity", kLiteGold, OrvoLiteDestination::trinity},
      {"Settings", "Device profile", "tune", "lite-app-settings", 0xFFD9A6FF, OrvoLiteDestination::settings},
  };
  int i = 0;
  for (const Entry& e : entries) {
    const OrvoLiteDestination destination = e.destination;
    auto* card = new AppLauncherCard(QString::fromUtf8(e.title), QString::fromUtf8(e.subtitle), QString::fromLatin1(e.icon),
                                     QColor::fromRgba(e.accent), [desktop, destination] { desktop->open(destination); }, content);
    card->setObjectName(QString::fromLatin1(e.key));
    grid->addWidget(card, i / 2, i % 2);
    ++i;
  }
  column->addLayout(grid);
  column->addWidget(new SectionHeading(QStringLiteral("RUVAZURI"), QStringLiteral("HTTPS artwork ready • transactions locked"), content));
  auto* store = new AdapterPanel(QStringLiteral("storefront"), QStringLiteral("Catalog adapter not connected"),
                                 QStringLiteral("Ruvazuri can render HTTPS-hosted catalog artwork. Firebase catalog, authentication, "
                                                "downloads, and purchases are not active in this build."),
                                 content);
  store->setObjectName(QStringLiteral("lite-ruvazuri-adapter"));
  column->addWidget(store);
  column->addStretch(1);
}

// Settings.

SettingsLitePage::SettingsLitePage(OrvoLiteDesktop* desktop, QWidget* parent)
    : LiteLooked(parent), desktop_(desktop), chill_(new OrvoSwitch), chillSubtitle_(liteText(QString(), 12, 0)) {
  setObjectName(QStringLiteral("lite-settings-page"));
  auto* shell = new LitePageShell(QStringLiteral("Settings & Diagnostics"), QStringLiteral("PINEPHONE SYSTEM"), QStringLiteral("tune"),
                                  [desktop] { desktop->returnToWallpaper(); });
  shell->setBack(QStringLiteral("DESKTOP"), QStringLiteral("Back to desktop"));
  auto* frame = new QVBoxLayout(this);
  frame->setContentsMargins(0, 0, 0, 0);
  frame->addWidget(liteFramed(shell));
  QVBoxLayout* column = scrollingColumn(shell->body(), shell);
  QWidget* content = column->parentWidget();
  column->addWidget(new SectionHeading(QStringLiteral("PERFORMANCE"), QStringLiteral("Efficiency safeguards stay active in every profile"), content));

  auto* card = new LitePanel(content);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(14, 12, 14, 12);
  row->setSpacing(12);
  auto* leaf = new OrvoIcon(QStringLiteral("eco"), 24, card);
  row->addWidget(leaf);
  auto* texts = new QVBoxLayout;
  auto* title = liteText(QStringLiteral("Chill Mode"), 15, 700, card);
  texts->addWidget(title);
  chillSubtitle_->setParent(card);
  chillSubtitle_->setObjectName(QStringLiteral("lite-efficiency-subtitle"));
  texts->addWidget(chillSubtitle_);
  row->addLayout(texts, 1);
  chill_->setParent(card);
  chill_->setObjectName(QStringLiteral("lite-efficiency-toggle"));
  chill_->setAccessibleName(QStringLiteral("Chill Mode"));
  row->addWidget(chill_);
  const auto flip = OrvoOsSoundControls::toggle(chill_, [desktop](bool on) { desktop->setEfficiencyMode(on); });
  connect(chill_, &OrvoSwitch::toggled, this, [this, flip](bool on) {
    if (on != desktop_->state().efficiencyMode) flip(on);
  });
  orvoWatchTamberloLook(card, [card, leaf, title, this] {
    const LiteColors c = liteColorsAt(card);
    leaf->setColor(c.accent);
    liteTint(title, c.ink);
    liteTint(chillSubtitle_, c.muted);
  });
  column->addWidget(card);

  column->addWidget(new SectionHeading(QStringLiteral("NATIVE PLATFORM"), QStringLiteral("Reported values, not simulated capability"), content));
  const OrvoLiteDesktopInputs& in = desktop->inputs();
  const struct {
    QString label, value, icon;
  } diagnostics[] = {
      {QStringLiteral("Operating system"), in.platformLabel, QStringLiteral("computer")},
      {QStringLiteral("Native Linux"), in.nativeLinux ? QStringLiteral("Yes") : QStringLiteral("No"), QStringLiteral("terminal")},
      {QStringLiteral("Shell mode"), in.shellMode, QStringLiteral("cable")},
      {QStringLiteral("Build"), in.buildLabel, QStringLiteral("info")},
  };
  for (const auto& d : diagnostics) {
    auto* diagnostic = new DiagnosticRow(d.label, d.value, d.icon, content);
    diagnostic->setObjectName(QStringLiteral("lite-diagnostic-") + d.label.toLower().replace(QLatin1Char(' '), QLatin1Char('-')));
    column->addWidget(diagnostic);
    column->addSpacing(7);
  }
  column->addWidget(new SectionHeading(QStringLiteral("SYSTEM SAFEGUARDS"), QStringLiteral("Expensive or unverified paths remain off"), content));
  const struct {
    const char* label;
    const char* state;
    bool ready;
  } features[] = {
      {"Backdrop blur", "Off", false},
      {"Video and looping media", "Off", false},
      {"3D scenes", "Off", false},
      {"Videvure voice", "Verification required", false},
      {"Firebase communications", "Account adapter required", false},
      {"Ruvazuri transactions", "Locked", false},
      {"HTTPS catalog artwork", "Ready", true},
  };
  for (const auto& f : features) column->addWidget(new FeatureStateRow(QString::fromUtf8(f.label), QString::fromUtf8(f.state), f.ready, content));
  column->addStretch(1);
}

void SettingsLitePage::sync() {
  const bool on = desktop_->state().efficiencyMode;
  if (chill_->isChecked() != on) {
    const QSignalBlocker quiet(chill_);
    chill_->setChecked(on);
  }
  chillSubtitle_->setText(on ? QStringLiteral("Longer battery life • cooler • 30 FPS target")
                             : QStringLiteral("Responsive Lite profile • 60 FPS target"));
}

}  // namespace orvo_lite
