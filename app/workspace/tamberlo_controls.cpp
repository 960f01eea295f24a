/*
 * Draws an icon-over-word button and a thin divider, and builds the shared text style. The
 * button's constructor lays out both children without a colour; setInk supplies it later, and
 * restyle pushes it to icon and word together. A change of the enabled state runs the same path,
 * so the stored ink stays undimmed.
 */
#include "app/workspace/tamberlo_controls.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_text.h"

OrvoTamberloStackedButton::OrvoTamberloStackedButton(const QString& icon, const QString& word, double iconSize,
                                                     double textSize, QWidget* parent)
    : OrvoButton(OrvoButtonKind::text, QString(), parent) {
  setAccessibleName(word);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(2);
  column->addStretch(1);
  icon_ = new OrvoIcon(icon, iconSize);
  // Presses pass through the icon to the button underneath; otherwise the child would receive
  // them.
  icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
  column->addWidget(icon_, 0, Qt::AlignHCenter);
  word_ = new OrvoText(word);
  word_->setAttribute(Qt::WA_TransparentForMouseEvents);
  word_->setAlignment(Qt::AlignHCenter);
  wordStyle_.size = textSize;
  wordStyle_.height = 1.1;
  wordStyle_.weight = 600;
  word_->setStyleOverride(wordStyle_);
  column->addWidget(word_, 0, Qt::AlignHCenter);
  column->addStretch(1);
}

QString OrvoTamberloStackedButton::word() const { return word_->text(); }

// Takes the larger of each dimension separately: a base hint of 64x36 and a layout of 50x48 give
// 64x48.
QSize OrvoTamberloStackedButton::sizeHint() const { return OrvoButton::sizeHint().expandedTo(layout()->sizeHint()); }

void OrvoTamberloStackedButton::setInk(const QColor& ink) {
  ink_ = ink;
  restyle();
}

void OrvoTamberloStackedButton::changeEvent(QEvent* event) {
  OrvoButton::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) restyle();
}

void OrvoTamberloStackedButton::restyle() {
  // No ink has been set yet, so both children keep their own colours.
  if (!ink_.isValid()) return;
  const QColor shown = isEnabled() ? ink_ : orvoWithOpacity(ink_, 0.38);
  icon_->setColor(shown);
  // Works on a copy, so wordStyle_ keeps only size, line height and weight.
  OrvoTextStyle style = wordStyle_;
  style.color = shown;
  word_->setStyleOverride(style);
}

OrvoTextStyle orvoTamberloText(double size, const QColor& color, int weight, const QString& family) {
  OrvoTextStyle style;
  if (!family.isEmpty()) style.family = family;
  style.size = size;
  style.weight = weight;
  style.color = color;
  return style;
}

OrvoTamberloDivider::OrvoTamberloDivider() { setFixedHeight(1); }

// The colour is read at paint time; assigning it does not itself request a repaint.
void OrvoTamberloDivider::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), color); }
