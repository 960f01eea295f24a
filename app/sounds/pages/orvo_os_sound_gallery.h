// The page on which the user hears every sound of the packaged library, one variation at a time:
// one collapsible section per packaged theme (awake, lucid, dreaming), one collapsible row per
// event, one entry per variation. The System Sounds page opens it with the session's engine,
// as a silent route (orvoSoundGalleryRoute).
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/sounds/orvo_os_sound_event.h"

class OrvoExpandableRow;
class OrvoListRow;
class OrvoOsSoundEngine;
class OrvoRoute;
class OrvoSoundPageText;
class QVBoxLayout;

class OrvoOsSoundGallery : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoOsSoundGallery(OrvoOsSoundEngine* engine, QWidget* parent = nullptr);
  ~OrvoOsSoundGallery() override;

  bool isBusy() const { return busy_; }
  const std::optional<QString>& message() const { return message_; }

  // The section of a packaged theme, an event's row in it and one variation's entry; rows are
  // built when their section opens, so these answer null until then.
  OrvoExpandableRow* themeSection(OrvoOsSoundTheme theme) const;
  OrvoExpandableRow* eventRow(OrvoOsSoundTheme theme, OrvoOsSoundEvent event) const;
  OrvoListRow* variationEntry(OrvoOsSoundTheme theme, OrvoOsSoundEvent event, int index) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void fillTheme(OrvoOsSoundTheme theme);
  void fillEvent(OrvoOsSoundTheme theme, OrvoOsSoundEvent event);
  QCoro::Task<void> play(OrvoOsSoundTheme theme, OrvoOsSoundEvent event, int index);
  void showState();

  QPointer<OrvoOsSoundEngine> engine_;
  bool busy_ = false;
  std::optional<QString> message_;
  OrvoSoundPageText* messageText_ = nullptr;
  QList<QPointer<OrvoListRow>> entries_;
};

// The gallery as the page route the System Sounds page pushes: silent, with the system's transition.
OrvoRoute* orvoSoundGalleryRoute(OrvoOsSoundEngine* engine);
