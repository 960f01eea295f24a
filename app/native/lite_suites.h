// The throne room: five pathways (The Zurev, the Rudi Zarurav, Treasury Games, the Lions Den and
// the Developer Portal), each opening one page on the nearest page stack. It keeps no state; the
// Rudi Zarurav is its own, the other four pages come from the opener's builders.
#pragma once

#include <QtWidgets/QWidget>

#include "app/ports/orvo_program_pages.h"

class OrvoLiteThroneRoom : public QWidget {
  Q_OBJECT
 public:
  // A builder that is empty or answers null opens nothing.
  explicit OrvoLiteThroneRoom(OrvoLiteThroneRoomInputs builders, QWidget* parent = nullptr);

 private:
  void open(const std::function<QWidget*()>& builder, const QString& id);
  OrvoLiteThroneRoomInputs builders_;
};
