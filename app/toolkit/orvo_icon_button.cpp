/*
 * Builds the button with an empty text and passes it no parent, so the caller has to give it an
 * owner; an empty objectName leaves the name unset.
 */
#include "app/toolkit/orvo_icon_button.h"

#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_overlays.h"

OrvoButton* orvoIconButton(const QString& icon, const QString& label, const QString& objectName) {
  auto* button = new OrvoButton(OrvoButtonKind::icon, QString());
  button->setIconName(icon);
  button->setAccessibleName(label);
  OrvoTooltip::install(button, label);
  if (!objectName.isEmpty()) button->setObjectName(objectName);
  return button;
}
