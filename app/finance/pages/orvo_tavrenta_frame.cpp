#include "app/finance/pages/orvo_tavrenta_frame.h"

#include <QtCore/QPointer>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/chrome/orvo_phone_scaffold.h"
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

void TavrentaFlow::add(QWidget* child) {
  child->setParent(this);
  children_ << child;
}

QSize TavrentaFlow::sizeHint() const {
  const int width = this->width() > 0 ? this->width() : 400;
  return {width, heightForWidth(width)};
}

int TavrentaFlow::place(int width, bool apply) const {
  int x = 0, y = 0, line = 0;
  for (QWidget* child : children_) {
    const QSize size = child->sizeHint();
    if (x > 0 && x + size.width() > width) {
      x = 0;
      y += line + kGap;
      line = 0;
    }
    if (apply) child->setGeometry(x, y, std::min(size.width(), std::max(0, width)), size.height());
    x += size.width() + kGap;
    line = std::max(line, size.height());
  }
  return y + line;
}
