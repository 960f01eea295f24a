/*
 * Shows the result of a confirmed offering: words of acceptance in gold over a wallpaper, and a
 * card with the altar's level, its progress bar and the amount offered. The constructor copies one
 * progress record, builds all the widgets from it and ends by laying them out by hand. The first
 * show starts two animations side by side, one driving the words and one filling the bar; with
 * animations disabled, both jump to their final state. Resizing only repeats the layout, and the
 * close button pops the navigator back to its first route.
 */
#include "app/rewards/orvo_offering_mountain_page.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QVariantAnimation>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <algorithm>

#include "app/ports/orvo_page_registry.h"
#include "app/ports/orvo_program_pages.h"
#include "app/rewards/orvo_rewards_portal_service.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"

namespace {

constexpr char kAccepted[] = "Your offering has been accepted on your mountain.";
constexpr qint64 kHighestLevel = 10000;

// The gradient that darkens towards the bottom, over the wallpaper.
class MountainShade : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QLinearGradient shade(0, 0, 0, height());
    shade.setColorAt(0, QColor(0, 0, 0, 40));
    shade.setColorAt(0.55, QColor(0, 0, 0, 110));
    shade.setColorAt(1, QColor(0, 0, 0, 230));
    painter.fillRect(rect(), shade);
  }
};

// The words of acceptance in gold; `t` runs 0..1 over the entrance.
class MountainWords : public QWidget {
 public:
  explicit MountainWords(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("offering-accepted"));
    setAccessibleName(QString::fromUtf8(kAccepted));
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setProgress(double t) {
    t_ = t;
    update();
  }
  // Follows the widget's width, within 26 to 54 pixels: 400 wide gives 25, raised to 26; 800 gives
  // 50; 1000 gives 62, cut to 54.
  QFont font() const {
    QFont font = QGuiApplication::font();
    font.setPixelSize(std::clamp(width() / 16, 26, 54));
    font.setWeight(QFont::Bold);
    return font;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Fade in over the first 58 %; from 12 % slide up from 30 % of the height and grow from 84 %.
    const double fade = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(std::clamp(t_ / 0.58, 0.0, 1.0));
    // OutBack runs past 1 before it settles, so the words briefly overshoot. At t 0.56 the input
    // is 0.5 and rise about 1.09: the words sit slightly above the centre at a scale of about
    // 1.01.
    const double rise = QEasingCurve(QEasingCurve::OutBack).valueForProgress(std::clamp((t_ - 0.12) / 0.88, 0.0, 1.0));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(fade);
    // The origin moves to the middle first, so the scaling below grows the words around their
    // centre and leaves the slide distance unscaled.
    painter.translate(width() / 2.0, height() / 2.0 + height() * 0.3 * (1 - rise));
    const double scale = 0.84 + 0.16 * rise;
    painter.scale(scale, scale);
    const QRectF box(-width() / 2.0, -height() / 2.0, width(), height());
    QPainterPath path;
    const QFont font = this->font();
    const QFontMetricsF metrics(font);
    // Wrapped by hand: the path takes one line at a time.
    QStringList lines;
    QString line;
    for (const QString& word : QString::fromUtf8(kAccepted).split(u' ')) {
      const QString wider = line.isEmpty() ? word : line + u' ' + word;
      // The check for an empty line lets a word wider than the box stand on a line of its own,
      // instead of adding a blank line before it. The 32 keeps 16 pixels free on both sides at
      // full scale.
      if (!line.isEmpty() && metrics.horizontalAdvance(wider) > box.width() - 32) {
        lines << line;
        line = word;
      } else {
        line = wider;
      }
    }
    // The loop stores a line only when the next word overflows it, so the last one is still
    // pending here.
    lines << line;
    const double lineHeight = metrics.height() * 1.1;
    // addText takes a baseline, not a top edge: half the block's height goes above the origin,
    // then the ascent leads down to the first baseline.
    double y = -lineHeight * lines.size() / 2 + metrics.ascent();
    for (const QString& text : lines) {
      path.addText(QPointF(-metrics.horizontalAdvance(text) / 2, y), font, text);
      y += lineHeight;
    }
    // Spans the bounds of the whole path, so one diagonal sweep of gold crosses all lines
    // together.
    QLinearGradient gold(path.boundingRect().topLeft(), path.boundingRect().bottomRight());
    gold.setColorAt(0, QColor::fromRgba(0xFFFFF1B8));
    gold.setColorAt(0.5, QColor::fromRgba(0xFFFFD700));
    gold.setColorAt(1, QColor::fromRgba(0xFFB8860B));
    painter.fillPath(path, gold);
  }

 private:
  double t_ = 0;
};

// The card behind the altar's figures.
class MountainCard : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 215, 0, 120), 1));
    painter.setBrush(QColor(20, 18, 12, 210));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
  }
};

OrvoTextStyle mountainText(double size, QRgb colour, int weight) {
  OrvoTextStyle style;
  style.size = size;
  style.weight = weight;
  style.color = QColor::fromRgba(colour);
  return style;
}

}  // namespace

OrvoOfferingMountainPage::OrvoOfferingMountainPage(OrvoOfferingProgress progress,
                                                   std::shared_ptr<const OrvoPageRegistry> pages, QWidget* parent)
    : QWidget(parent), progress_(progress) {
  setObjectName(QStringLiteral("offering-mountain-screen"));
  // Without a wallpaper, the black from paintEvent shows through the shade instead.
  if (pages) wallpaper_ = pages->make(OrvoLivingWallpaperViewInputs{QStringLiteral("god")});
  if (wallpaper_) {
    wallpaper_->setParent(this);
    wallpaper_->setObjectName(QStringLiteral("offering-wallpaper"));
  }
  shade_ = new MountainShade(this);
  shade_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Siblings stack in order of creation: the words lie above the shade and below the card made
  // next.
  words_ = new MountainWords(this);

  card_ = new MountainCard(this);
  card_->setObjectName(QStringLiteral("offering-pp-card"));
  auto* column = new QVBoxLayout(card_);
  column->setContentsMargins(20, 18, 20, 18);
  column->setSpacing(10);
  auto* level = new OrvoText(QStringLiteral("Level ") + orvoRewardsNumber(progress_.altarLevel) + QStringLiteral(" of 10,000"));
  level->setObjectName(QStringLiteral("offering-level"));
  level->setStyleOverride(mountainText(20, 0xFFF6EED8, 700));
  column->addWidget(level);
  bar_ = new OrvoLinearProgress;
  bar_->setObjectName(QStringLiteral("offering-pp-progress"));
  bar_->setFixedHeight(14);
  bar_->setValue(0.0);
  column->addWidget(bar_);
  auto* rings = new OrvoText(orvoRewardsNumber(progress_.altarRings) + QStringLiteral(" / 1,000,000 PP"));
  rings->setObjectName(QStringLiteral("offering-altar-rings"));
  rings->setAlignment(Qt::AlignRight);
  rings->setStyleOverride(mountainText(15, 0xFFF6EED8, 600));
  column->addWidget(rings);
  auto* offered = new OrvoText(QStringLiteral("+") + orvoRewardsNumber(progress_.offeringValue) + QStringLiteral(" PP offered"));
  offered->setObjectName(QStringLiteral("offering-value"));
  offered->setAlignment(Qt::AlignRight);
  offered->setStyleOverride(mountainText(15, 0xFFFFD700, 700));
  column->addWidget(offered);

  close_ = orvoIconButton(QStringLiteral("close"), QStringLiteral("Close to Home"), QStringLiteral("offering-close"));
  close_->setParent(this);
  connect(close_, &OrvoButton::clicked, this, [this] { closeToHome(); });

  entrance_ = new QVariantAnimation(this);
  entrance_->setDuration(kEntranceMs);
  entrance_->setStartValue(0.0);
  entrance_->setEndValue(1.0);
  // The static cast, here and in showEvent, relies on words_ being created above as a
  // MountainWords.
  connect(entrance_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { static_cast<MountainWords*>(words_)->setProgress(value.toDouble()); });
  filling_ = new QVariantAnimation(this);
  filling_->setDuration(kProgressMs);
  filling_->setEasingCurve(QEasingCurve::OutCubic);
  filling_->setStartValue(0.0);
  filling_->setEndValue(progressTarget());
  connect(filling_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { bar_->setValue(value.toDouble()); });
  place();
}

OrvoOfferingMountainPage::~OrvoOfferingMountainPage() = default;

// The share of the bar to fill, 0 to 1: 250,000 rings give 0.25. From the highest level on, it is
// full whatever the ring count.
double OrvoOfferingMountainPage::progressTarget() const {
  if (progress_.altarLevel >= kHighestLevel) return 1.0;
  return std::clamp(double(progress_.altarRings) / 1000000.0, 0.0, 1.0);
}

void OrvoOfferingMountainPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The entrance plays once. A finished animation is stopped but keeps its end time, so showing
  // the page again returns here instead of replaying it.
  if (entrance_->state() != QAbstractAnimation::Stopped || entrance_->currentTime() > 0) return;
  if (OrvoMediaScope::disableAnimationsOf(this)) {
    static_cast<MountainWords*>(words_)->setProgress(1.0);
    bar_->setValue(progressTarget());
    // Moves the unstarted animation to its end, so that the check above also counts this entrance
    // as played.
    entrance_->setCurrentTime(kEntranceMs);
    return;
  }
  entrance_->start();
  filling_->start();
}

// Does nothing without a navigator or routes. Otherwise the predicate matches the first route by
// identity, so that one stays and those above it are popped.
void OrvoOfferingMountainPage::closeToHome() {
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
  if (!navigator || navigator->routes().isEmpty()) return;
  // The navigator's own operation: a workspace tab closes its pages its way.
  OrvoRoute* first = navigator->routes().first();
  navigator->popUntil([first](OrvoRoute* route) { return route == first; });
}

void OrvoOfferingMountainPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

// Needs all the child widgets except the wallpaper to exist, hence its place at the end of the
// constructor.
void OrvoOfferingMountainPage::place() {
  if (wallpaper_) wallpaper_->setGeometry(rect());
  shade_->setGeometry(rect());
  close_->setGeometry(12, 12, 48, 48);
  // A page 1000 wide gets a card of 560 at x 220; one 400 wide gets 368 at x 16.
  const int cardWidth = std::min(width() - 32, 560);
  const int cardHeight = card_->sizeHint().height();
  card_->setGeometry((width() - cardWidth) / 2, height() - cardHeight - 32, cardWidth, cardHeight);
  const int wordsTop = 72;
  // Reads the card's new position, so the card must be placed first. With a card 150 high, a page
  // 800 high puts it at y 618 and leaves the words 522; at 300 high, the minimum of 80 applies and
  // the words run behind the card.
  words_->setGeometry(16, wordsTop, width() - 32, std::max(80, card_->y() - wordsTop - 24));
  close_->raise();
}

void OrvoOfferingMountainPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
}
