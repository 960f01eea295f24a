// Area and craft markers (they name what part of a screen a widget belongs to and leave its look to
// the presentation above) and the craft action finish, a navy and gold button style.
#pragma once

#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_scope.h"

class OrvoDreamAreaTheme : public OrvoScopeWidget {
  Q_OBJECT
 public:
  OrvoDreamAreaTheme(QString areaId, QWidget* child, QWidget* parent = nullptr);
  const QString& areaId() const { return areaId_; }

 private:
  QString areaId_;
};

class OrvoItalianCraftTheme : public OrvoScopeWidget {
  Q_OBJECT
 public:
  OrvoItalianCraftTheme(QString craftId, QWidget* child, QWidget* parent = nullptr);
  const QString& craftId() const { return craftId_; }

 private:
  QString craftId_;
};

// The shared craft action finish: background, overlay, seam, contour and the gold ink on the
// navy fill, by state; nothing else.
const OrvoButtonStyle& orvoItalianActionFinish();
