// The Rudi Zarurav: one static page announcing a chamber still to come, in fixed light colours.
#pragma once

#include <QtWidgets/QWidget>

class OrvoNativeLionChamber : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoNativeLionChamber(QWidget* parent = nullptr);
};
