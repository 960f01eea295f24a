// Tells the home shell when the signed-in account changes, and then returns the page stack to its
// first page so no page of the previous account stays open.
#pragma once

#include <QtCore/QPointer>
#include <functional>
#include <optional>

#include "app/toolkit/orvo_scope.h"

class OrvoAuthController;

class OrvoAccountRouteGuard : public OrvoScopeWidget {
  Q_OBJECT
 public:
  using UidSource = std::function<std::optional<QString>()>;

  // Takes ownership of `child`, which it shows unchanged.
  OrvoAccountRouteGuard(OrvoAuthController* controller, UidSource uid, std::function<void()> onChange,
                        QWidget* child, QWidget* parent = nullptr);

  // Listens to another controller from now on, then checks the uid once.
  void setController(OrvoAuthController* controller);
  const std::optional<QString>& lastUid() const { return lastUid_; }

 private:
  void accountChanged();
  void listen(OrvoAuthController* controller);

  QPointer<OrvoAuthController> controller_;
  UidSource uid_;
  std::function<void()> onChange_;
  std::optional<QString> lastUid_;
};
