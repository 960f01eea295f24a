// Wraps a surface that must receive every pointer event inside its bounds, even where the content
// draws nothing (a remote page's surface): nothing behind it is ever hit through it.
#pragma once

#include "app/toolkit/orvo_scope.h"

class OrvoVavuRuvezExclusion : public OrvoScopeWidget {
  Q_OBJECT
 public:
  explicit OrvoVavuRuvezExclusion(QWidget* parent = nullptr);

 protected:
  bool event(QEvent* event) override;
};
