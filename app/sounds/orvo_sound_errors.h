// An index outside a list (a variation index the theme does not have).
#pragma once

#include "app/common/orvo_error.h"

class OrvoIndexError : public OrvoError {
 public:
  OrvoIndexError(qsizetype index, qsizetype length);
  qsizetype index() const noexcept { return index_; }
  QString typeName() const override;

 private:
  qsizetype index_;
};
