/*
 * Keeps three labels and a bar in step with a shared NavigatorProgress: the constructor lays them
 * out once, and rebuild() refills them at the start and on each change signal.
 */
#include "app/bible_study/pages/navigator_progress_header.h"

#include <QtWidgets/QBoxLayout>

#include "app/bible_study/navigator_progress.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"

NavigatorProgressHeader::NavigatorProgressHeader(std::shared_ptr<NavigatorProgress> progress, QWidget* parent)
    : QWidget(parent),
      progress_(std::move(progress)),
      rank_(new OrvoText),
      hours_(new OrvoText),
      bar_(new OrvoLinearProgress),
      next_(new OrvoText) {
  setObjectName(QStringLiteral("navigator-progress-header"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  rank_->setRole(&OrvoTextTheme::titleMedium);
  hours_->setRole(&OrvoTextTheme::labelLarge);
  row->addWidget(rank_, 1);
  row->addWidget(hours_, 0, Qt::AlignRight | Qt::AlignVCenter);
  column->addLayout(row);
  bar_->setFixedHeight(3);
  column->addWidget(bar_);
  next_->setRole(&OrvoTextTheme::bodySmall);
  column->addWidget(next_);
  connect(progress_.get(), &NavigatorProgress::changed, this, &NavigatorProgressHeader::rebuild);
  // The first fill comes after the widgets are in the layout, because showing a label that has no
  // parent yet would open it as a window of its own.
  rebuild();
}

NavigatorProgressHeader::~NavigatorProgressHeader() = default;

void NavigatorProgressHeader::rebuild() {
  rank_->setText(progress_->rank());
  // One decimal place is kept: 12.34 hours read "12.3 h".
  hours_->setText(QString::number(progress_->hours(), 'f', 1) + QStringLiteral(" h"));
  bar_->setValue(progress_->fraction());
  const std::optional<int> next = progress_->nextHours();
  next_->setVisible(next.has_value());
  next_->setText(next ? NavigatorProgress::rankForHours(*next) + QStringLiteral(" \u00b7 ") + QString::number(*next) +
                            QStringLiteral(" hours")
                      : QString());
}

QString NavigatorProgressHeader::rankText() const { return rank_->text(); }
QString NavigatorProgressHeader::hoursText() const { return hours_->text(); }
// isHidden() tells whether rebuild() hid the label itself; isVisible() would also be false while
// the whole header is off screen.
QString NavigatorProgressHeader::nextText() const { return next_->isHidden() ? QString() : next_->text(); }
// A bar without a value counts as 0.
double NavigatorProgressHeader::barValue() const { return bar_->value().value_or(0); }
