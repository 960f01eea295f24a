// The flashlight page: a round power button, the brightness slider and the controller's sentence.
// It makes its own driver and controller and disposes them when it closes, which turns the light off.
#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>
#include <memory>

class OrvoButton;
class OrvoFlashlightController;
class OrvoLinuxFlashlightDriver;
class OrvoSlider;
class OrvoText;

struct OrvoFlashlightPageSeams {
  std::shared_ptr<OrvoLinuxFlashlightDriver> driver;  // null: the phone's white flash LED
};

class OrvoFlashlightPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr QRgb kLitColor = 0xFFFFD85A;
  static constexpr QRgb kDarkColor = 0xFF607D8B;

  explicit OrvoFlashlightPage(QString title, OrvoFlashlightPageSeams seams = {}, QWidget* parent = nullptr);
  ~OrvoFlashlightPage() override;

  OrvoFlashlightController* controller() const { return controller_; }

 private:
  void render();
  void restyle();

  OrvoFlashlightController* controller_;
  QWidget* glow_;
  OrvoButton* power_;
  OrvoText* state_;
  OrvoText* brightness_;
  OrvoSlider* slider_;
  OrvoText* message_;
  OrvoText* note_;
  bool rendering_ = false;
  bool tablet_ = false;
  QColor litColor_;
  QColor darkColor_;
};
