#include "app/shell/orvo_app_main.h"

#include <QtGui/QPalette>
#include <QtWidgets/QWidget>

#include "engine/engine.h"

namespace orvo::shell {

QWidget* orvoAppMain(const orvo::engine::AppLaunch&) {
  // Until the root component exists the app shows the root's background only.
  auto* root = new QWidget;
  root->setObjectName(QStringLiteral("orvoRoot"));
  root->setAutoFillBackground(true);
  QPalette palette = root->palette();
  palette.setColor(QPalette::Window, QColor::fromRgba(0xFF070B18));
  root->setPalette(palette);
  return root;
}

}  // namespace orvo::shell
