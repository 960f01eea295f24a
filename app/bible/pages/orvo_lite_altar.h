// The Sacred Altar: a flame to choose among three, the read-only progress card and a prayer held
// for the open page only. Nothing on it is stored, sent or logged.
#pragma once

#include <QtWidgets/QWidget>
#include <optional>

class OrvoButton;
class OrvoText;
class OrvoTextArea;
class OrvoTamberloResponsiveChrome;

struct OrvoAltarFlame {
  const char* id;
  const char* title;
  const char* picture;  // resource path
  QRgb color;
  const char* description;
};

// normal, medium, god.
const OrvoAltarFlame (&orvoAltarFlames())[3];

class OrvoLiteAltar : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoLiteAltar(QWidget* parent = nullptr);

  int flame() const { return flame_; }
  void setFlame(int index);
  std::optional<QString> status() const { return status_; }
  // The hold button's action.
  void holdPrayerLocally();
  bool isWide() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void followLayout();

  int flame_ = 0;
  std::optional<QString> status_;
  OrvoTamberloResponsiveChrome* chrome_ = nullptr;
  QWidget* glow_ = nullptr;
  QWidget* panel_ = nullptr;
  QWidget* picture_ = nullptr;
  OrvoText* heading_ = nullptr;
  OrvoText* subtitle_ = nullptr;
  OrvoText* title_ = nullptr;
  OrvoText* description_ = nullptr;
  QList<OrvoButton*> segments_;
  OrvoTextArea* prayer_ = nullptr;
  OrvoText* statusText_ = nullptr;
};
