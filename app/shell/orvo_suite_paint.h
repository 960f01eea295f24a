// The colours of a Rodoze Dizor tile, chosen by the section its destination belongs to.
#pragma once

#include <QtGui/QColor>
#include <QtCore/QString>

struct OrvoSuitePaint {
  QColor accent;   // icon and heading
  QColor tile;     // tile fill
  QColor well;     // the icon's square
  QColor outline;  // tile and icon-square borders

  // By the section title alone; every section not named (the usage sections included) is gold.
  static OrvoSuitePaint forDestination(const QString& section, const QString& destination = QString());
};
