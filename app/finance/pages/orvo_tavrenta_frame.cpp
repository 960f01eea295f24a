/*
 * Reads members of stored records with a null or an empty string standing in for what is absent,
 * frames a page with back and home controls, and lays out buttons in a row that can turn into a
 * column. The frame looks up the navigator when a control is used, so the owner may be placed in
 * one after the frame is built. The button row decides again at each resize, from its width and
 * the buttons' own measures.
 */
#include "app/finance/pages/orvo_tavrenta_frame.h"

#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/chrome/orvo_phone_scaffold.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"

const OrvoJson& tavrentaMember(const OrvoJson& map, const char* key) {
  static const OrvoJson null;
  if (!map.is_object()) return null;
  const auto found = map.find(key);
  return found == map.end() ? null : *found;
}

QString tavrentaStr(const OrvoJson& map, const char* key) {
  const OrvoJson& value = tavrentaMember(map, key);
  return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

OrvoPhoneScaffold* tavrentaScaffold(QWidget* owner, QWidget* child) {
  const QPointer<QWidget> self(owner);
  OrvoPhoneScaffold::Fields fields;
  fields.child = child;
  fields.onBack = [self] {
    if (OrvoNavigator* navigator = self ? OrvoNavigator::maybeOf(self) : nullptr) navigator->pop();
  };
  fields.onHome = [self] {
    if (OrvoNavigator* navigator = self ? OrvoNavigator::maybeOf(self) : nullptr) {
      navigator->popUntil([](OrvoRoute* route) { return route->navigator() && route->navigator()->routes().value(0) == route; });
    }
  };
  return new OrvoPhoneScaffold(std::move(fields));
}

TavrentaButtonRow::TavrentaButtonRow(const QList<OrvoButton*>& buttons)
    : buttons_(buttons), box_(new QBoxLayout(QBoxLayout::LeftToRight, this)) {
  box_->setContentsMargins(0, 0, 0, 0);
  for (OrvoButton* button : buttons_) box_->addWidget(button);
  box_->addStretch(1);
}

bool TavrentaButtonRow::stacksAt(int width) const {
  // A row short of room takes it from the widest first: each gets at most `level`, chosen so the
  // shares fill the row.
  const int room = width - box_->spacing() * std::max(0, int(buttons_.size()) - 1);
  QList<int> hints;
  int total = 0;
  for (const OrvoButton* button : buttons_) {
    hints << button->sizeHint().width();
    total += hints.last();
  }
  // Example: hints of 200 and 100 in a room of 240. The first pass gives level 120, which the 100
  // fits under, so it keeps its 100; the second gives the remaining 140 to the wide button. If its
  // padding totals 48, its text needs 152, more than 140, and the row stacks.
  int level = total;
  if (total > room) {
    QList<int> sorted = hints;
    std::sort(sorted.begin(), sorted.end());
    int below = 0;
    for (int i = 0; i < sorted.size(); ++i) {
      const int rest = int(sorted.size()) - i;
      level = (room - below) / rest;
      if (level <= sorted[i]) break;
      below += sorted[i];
    }
  }
  for (int i = 0; i < buttons_.size(); ++i) {
    const OrvoInsets pad = buttons_[i]->effectiveStyle().padding.value_or(OrvoInsets{});
    const int text = hints[i] - int(pad.left + pad.right);
    if (std::min(hints[i], level) < text) return true;
  }
  return false;
}

void TavrentaButtonRow::resizeEvent(QResizeEvent* event) {
  setStacked(stacksAt(width()));
  QWidget::resizeEvent(event);
}

void TavrentaButtonRow::setStacked(bool stacked) {
  // Stops the loop that updateGeometry() could start: a new layout may resize the row, which calls
  // this again. A change of height alone cannot flip the answer, since stacksAt() takes only the
  // width.
  if (stacked == stacked_) return;
  stacked_ = stacked;
  box_->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  for (OrvoButton* button : buttons_) box_->setAlignment(button, stacked ? Qt::AlignLeft : Qt::Alignment());
  updateGeometry();
}
