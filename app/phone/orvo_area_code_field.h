// The area-code input of the number search: digits only, at most four, the numeric keyboard,
// focused when shown and let go when the user taps elsewhere; Enter hands its text on.
#pragma once

#include <functional>

#include "app/toolkit/orvo_text_field.h"

class AreaCodeOutsideTaps;

class OrvoAreaCodeField : public OrvoTextField {
  Q_OBJECT
 public:
  static constexpr const char kExplanation[] = "Three-digit area code; an initial 1 is optional.";

  explicit OrvoAreaCodeField(std::function<void(QString)> onSubmitted, QWidget* parent = nullptr);
  ~OrvoAreaCodeField() override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // Below an appearance scope the field explains itself and counts; elsewhere it does neither.
  void applyPresentation();

  std::function<void(QString)> onSubmitted_;
  QObject* outsideTaps_ = nullptr;
};
