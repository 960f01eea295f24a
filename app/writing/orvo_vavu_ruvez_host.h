// The layer around the whole app that corrects what the user types: it follows the focused text
// field, asks the shared engine at writing boundaries, applies a checked result as one undoable
// edit, corrects other visible fields in the background and settles fields before a send or save.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/ports/orvo_root_ports.h"
#include "app/writing/orvo_vavu_ruvez_text_editing_adapter.h"

class OrvoClock;
class OrvoClockTimer;
class OrvoPlatformSettings;
class OrvoVavuRuvezClockAnimation;
struct OrvoVavuRuvezOldGlyphs;
class OrvoVavuRuvezOverlay;
class OrvoVavuRuvezAdaptiveTextEngine;
class OrvoVavuRuvezEditingController;
class OrvoVavuRuvezPresence;

class OrvoVavuRuvezHost : public OrvoVavuRuvezHostPort {
  Q_OBJECT
 public:
  static constexpr qint64 kDebounceMicros = 16'000;
  static constexpr qint64 kScanMicros = 1'000'000;
  static constexpr qint64 kIdleMicros = 800'000;
  static constexpr int kSeenTexts = 16;
  static constexpr qint64 kAmbientMicros = 10'000'000;
  static constexpr qint64 kGlowMicros = 1'800'000;
  static constexpr qint64 kBreathMicros = 320'000;
  // The preedit of an editor's last input-method event, kept on the editor itself.
  static constexpr const char* kPreeditProperty = "orvoVavuRuvezPreedit";

  // settings: the platform's disable-animations setting and the app lifecycle.
  explicit OrvoVavuRuvezHost(bool disableAnimations, OrvoVavuRuvezAdaptiveTextEngine& engine,
                             OrvoVavuRuvezPresence& presence, OrvoClock& clock, OrvoPlatformSettings& settings,
                             QWidget* parent = nullptr);
  // The app's host on the shared engine, presence, platform settings and system clock.
  explicit OrvoVavuRuvezHost(bool disableAnimations, QWidget* parent = nullptr);
  ~OrvoVavuRuvezHost() override;

  void setFlags(bool reducedMotion, bool awake) override;

  // Settles the listed editors (QLineEdit, QPlainTextEdit, QTextEdit) before their text is read.
  // True: read them now. False: keep the draft, send or save nothing. True without a host above
  // context. Never fails.
  static QCoro::Task<bool> finishWriting(QWidget* context, QList<QWidget*> editors);

  // An editor's value as the correction sees it (a preedit makes a composing range at the caret).
  static OrvoVavuRuvezEditingValue valueOf(const QWidget* editor);
  // Writes a value as one undoable edit of the differing middle, then places the selection.
  static void writeValue(QWidget* editor, const OrvoVavuRuvezEditingValue& value);

  // What is painted over the app: the glow and the fading old glyphs.
  const OrvoVavuRuvezOverlay* overlay() const { return overlay_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Surface {
    OrvoVavuRuvezEditingValue lastValue;
    qint64 changedAt = 0;
    bool busy = false;
    QStringList seen;
    bool admit(const QString& before, const QString& after);
  };

  void focusChanged();
  void edited();
  void scheduleCorrection();
  void scan();
  bool isWritingSurface(QWidget* editor) const;
  // The field still wants corrections in the context a pass was asked with.
  bool sameWritingContext(QWidget* editor, const QString& text, const OrvoVavuRuvezContext& asked) const;
  bool noMotion() const;
  // The focused controller published or ended a transition.
  void transitionChanged();
  // Ends the correction motion on show, except spared's.
  void stopMotion(const OrvoVavuRuvezEditingController* spared = nullptr);
  void syncMotionPolicy();
  void lifecycleChanged();
  void scheduleAmbient();
  void breathed(double value);
  void repaintOverlay();
  // Scrolling below the host makes a running correction stale and ends the fade; followed only
  // while either runs.
  void watchScrolling();
  void unwatchScrolling();
  void scrolled();
  bool writable(const QWidget* editor) const;
  QCoro::Task<void> correct(QPointer<QWidget> background);
  QCoro::Task<bool> finish(QList<QWidget*> editors);
  void bump();
  qint64 now() const;

  OrvoVavuRuvezAdaptiveTextEngine& engine_;
  QPointer<OrvoVavuRuvezPresence> presence_;
  OrvoClock& clock_;
  QPointer<OrvoPlatformSettings> settings_;
  bool disableAnimations_;
  bool motionPolicy_ = false;
  OrvoVavuRuvezClockAnimation* light_;
  OrvoVavuRuvezClockAnimation* breath_;
  OrvoClockTimer* ambient_;
  OrvoVavuRuvezOverlay* overlay_;
  std::shared_ptr<const OrvoVavuRuvezOldGlyphs> glyphs_;
  QList<QMetaObject::Connection> scrollConnections_;
  OrvoClockTimer* debounce_;
  OrvoClockTimer* scanTimer_;
  QHash<QWidget*, Surface> surfaces_;
  QPointer<QWidget> focused_;
  QPointer<OrvoVavuRuvezEditingController> focusedController_;
  QPointer<OrvoVavuRuvezEditingController> animating_;
  QList<QMetaObject::Connection> focusedConnections_;
  QString lastText_;
  std::optional<OrvoVavuRuvezEditingValue> lastValue_;
  std::optional<qint64> lastKeystroke_;
  // The last correction written into the focused field: (typed text, corrected text).
  std::optional<std::pair<QString, QString>> lastTransition_;
  bool active_ = true;
  bool inFlight_ = false;
  bool rerun_ = false;
  bool applying_ = false;
  bool finishing_ = false;
  qint64 generation_ = 0;
  qint64 finishGeneration_ = 0;
};
