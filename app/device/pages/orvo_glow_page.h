// The Devu page: turns the light show on and off, chooses its mode and output, the screen circle's
// colour and the dimming around it, and keeps the user's written reflections with an unsent draft.
// It borrows the home's controller (the show keeps running after the page is closed) and owns the
// reflections store of its profile.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/device/orvo_glow_controller.h"
#include "app/device/orvo_glow_notes.h"
#include "app/device/pages/orvo_trinity_color_picker.h"

class OrvoButton;
class OrvoCheckbox;
class OrvoClock;
class OrvoClockTimer;
class OrvoLinearProgress;
class OrvoListRow;
class OrvoPlatformSettings;
class OrvoPreferences;
class OrvoRgbUltraFrame;
class OrvoSegmentedButton;
class OrvoSlider;
class OrvoSwitch;
class OrvoText;
class OrvoTextArea;
class QVBoxLayout;

struct OrvoGlowPageSeams {
  OrvoPreferences* preferences = nullptr;              // reflections and colours; null: the process's
  OrvoTrinityColorPicker::CatalogLoader loadCatalog;  // empty: the compiled-in catalog
  OrvoClock* clock = nullptr;                          // draft timer and note times; null: the system's
  OrvoPlatformSettings* platform = nullptr;            // the lifecycle; null: the process's
};

class OrvoGlowPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr qint64 kDraftDelayMicros = 400'000;
  using Seams = OrvoGlowPageSeams;

  static QString modeLabel(OrvoGlowMode mode);
  static QString modeDescription(OrvoGlowMode mode);
  // The status dot's colour for a colour code; invalid for 0 (the theme's outline variant).
  static QColor dotColor(int code);
  // "Tue, Mar 5 · 3:07 PM" in the locale's time format.
  static QString noteHeader(qint64 atMicros);

  OrvoGlowPage(QString profileId, OrvoGlowController* controller, Seams seams = {}, QWidget* parent = nullptr);
  ~OrvoGlowPage() override;

  OrvoGlowController* controller() const { return controller_; }
  OrvoRgbUltraFrame* frame() const { return frame_; }
  QWidget* anchorBox() const { return anchor_; }
  OrvoTrinityColorPicker* picker() const { return picker_; }
  bool loaded() const { return loaded_; }
  bool saving() const { return saving_; }
  std::optional<QString> pageError() const { return pageError_; }
  const QList<OrvoGlowNote>& notes() const { return notes_; }

  // The reflection field's text goes to the store as the draft, the note first.
  QCoro::Task<void> saveReflection();
  QCoro::Task<void> load();

 private:
  void render();
  void renderPicker();
  void renderNotes();
  void restyle();
  void typed();
  void lifecycleChanged();
  QCoro::Task<void> saveDraftNow(QString text);

  QString profileId_;
  QPointer<OrvoGlowController> controller_;
  Seams seams_;
  OrvoClock* clock_;
  std::unique_ptr<OrvoGlowNotes> notesStore_;
  QList<OrvoGlowNote> notes_;
  bool loaded_ = false;
  bool saving_ = false;
  std::optional<QString> pageError_;
  OrvoClockTimer* draftTimer_;
  std::optional<OrvoGlowMode> pickerMode_;
  bool notesStale_ = true;

  OrvoRgbUltraFrame* frame_;
  QWidget* anchor_;
  OrvoListRow* powerRow_;
  OrvoSwitch* power_;
  OrvoSegmentedButton* output_;
  OrvoText* outputLine_;
  QWidget* ultraControls_;
  OrvoText* dimLabel_;
  OrvoSlider* dim_;
  OrvoCheckbox* spectrum_;
  QVBoxLayout* pickerSlot_;
  OrvoTrinityColorPicker* picker_ = nullptr;
  QList<OrvoListRow*> modeRows_;
  OrvoLinearProgress* busy_;
  QWidget* dot_;
  OrvoText* status_;
  OrvoText* error_;
  OrvoText* listening_;
  OrvoTextArea* reflection_;
  OrvoButton* save_;
  OrvoText* notesError_;
  OrvoButton* reopen_;
  QVBoxLayout* notesColumn_;
  QList<QWidget*> noteWidgets_;
};
