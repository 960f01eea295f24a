// The named-colour picker: one of the 16,777,216 RGB colours by name, gemstone or hex code through
// the colour catalog, or by three channel sliders. It remembers the choice per profile and slot
// under "orvo.glow.color." + the profile as a URI component + "." + the slot (−1: no fixed colour)
// and reports each chosen colour through its callback; it owns nothing of its caller.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/paint/colors/orvo_trinity_color_catalog.h"

class OrvoButton;
class OrvoClock;
class OrvoClockTimer;
class OrvoPreferences;
class OrvoSlider;
class OrvoText;
class OrvoTextField;
class QGridLayout;

// Where the picker reads and writes; each empty or null means the process's own.
struct OrvoTrinityColorPickerSeams {
  std::function<QCoro::Task<std::shared_ptr<OrvoTrinityColorCatalog>>()> loadCatalog;
  OrvoPreferences* preferences = nullptr;
  OrvoClock* clock = nullptr;
};

class OrvoTrinityColorPicker : public QWidget {
  Q_OBJECT
 public:
  static constexpr qint64 kDelayMicros = 250'000;  // after the last keystroke; after a choice

  using CatalogLoader = std::function<QCoro::Task<std::shared_ptr<OrvoTrinityColorCatalog>>()>;
  using Seams = OrvoTrinityColorPickerSeams;
  struct Fields {
    QString profile;
    QString slot;
    QString title;
    std::optional<int> value;                           // the caller's colour
    std::function<void(std::optional<int> rgb)> onChange;  // every chosen colour; none: no fixed colour
    std::function<void()> onChangeEnd;                  // a tile pressed or a slider let go
  };

  explicit OrvoTrinityColorPicker(Fields fields, Seams seams = {}, QWidget* parent = nullptr);
  // Saves a choice still waiting for its timer.
  ~OrvoTrinityColorPicker() override;

  static QString keyFor(const QString& profile, const QString& slot);
  QString key() const;

  // The caller's colour changed: a new colour is shown (nothing reported, nothing saved); a colour
  // taken away saves −1.
  void setValue(std::optional<int> value);

  int rgb() const { return rgb_; }
  bool loading() const { return loading_; }
  std::optional<QString> errorText() const { return error_; }
  const QList<OrvoTrinityColor>& shown() const { return colors_; }
  std::optional<QString> pickedName() const { return pickedName_; }
  // The shown colour's "#RRGGBB".
  static QString hexOf(int rgb);

 private:
  QCoro::Task<void> start();
  QCoro::Task<void> search(bool more);
  void typed();
  void pick(int rgb, bool complete, std::optional<QString> name);
  void scheduleSave(int value);
  QCoro::Task<void> save(int value);
  void render();
  void renderTiles();
  void restyle();
  OrvoPreferences& preferences() const;

  Fields fields_;
  Seams seams_;
  OrvoClock* clock_;
  std::shared_ptr<OrvoTrinityColorCatalog> catalog_;
  OrvoPreferences* store_ = nullptr;  // once loaded
  QList<OrvoTrinityColor> colors_;
  std::optional<QString> cursor_;
  std::optional<QString> error_;
  std::optional<QString> pickedName_;
  bool loading_ = true;
  int searchGeneration_ = 0;
  int pickGeneration_ = 0;
  int rgb_;
  std::optional<int> pendingSave_;
  OrvoClockTimer* typingTimer_;
  OrvoClockTimer* saveTimer_;
  bool tilesStale_ = true;

  OrvoText* title_;
  QWidget* swatch_;
  OrvoText* name_;
  QList<OrvoSlider*> sliders_;
  QList<OrvoText*> channelValues_;
  OrvoTextField* searchField_;
  OrvoText* loadingText_;
  OrvoText* errorLabel_;
  OrvoText* emptyText_;
  QWidget* tiles_;
  QGridLayout* tileGrid_;
  QList<OrvoButton*> tileButtons_;
  OrvoButton* more_;
};
