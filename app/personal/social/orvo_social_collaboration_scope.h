// Hands one collaboration service to everything below it (the community hub wraps its pages in
// one). Dependants connect to changed(), which fires only when the scope holds another instance.
#pragma once

#include <QtCore/QPointer>

#include "app/toolkit/orvo_scope.h"

class OrvoSocialCollaboration;

class OrvoSocialCollaborationScope : public OrvoScopeWidget {
  Q_OBJECT
 public:
  explicit OrvoSocialCollaborationScope(OrvoSocialCollaboration* service = nullptr, QWidget* parent = nullptr);

  OrvoSocialCollaboration* service() const { return service_; }
  void setService(OrvoSocialCollaboration* service);

  // The service of the nearest enclosing scope, or null without a scope.
  static OrvoSocialCollaboration* maybeOf(const QWidget* widget);

 private:
  QPointer<OrvoSocialCollaboration> service_;
};
