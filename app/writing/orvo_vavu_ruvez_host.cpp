#include "app/writing/orvo_vavu_ruvez_host.h"

#include <QtCore/QTimer>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QScroller>
#include <QtWidgets/QTextEdit>
#include <QtGui/QValidator>

#include "app/common/orvo_clock.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_route.h"
#include "app/writing/orvo_vavu_ruvez_adaptive_text_engine.h"
#include "app/writing/orvo_vavu_ruvez_editing_controller.h"
#include "app/writing/orvo_vavu_ruvez_field_policy.h"
#include "app/writing/orvo_vavu_ruvez_motion.h"
#include "app/writing/orvo_vavu_ruvez_presence.h"

namespace {

bool atWritingBoundary(const OrvoVavuRuvezEditingValue& value) {
  if (!value.collapsed() || value.extent <= 0 || value.extent > value.text.size()) return false;
  const QChar before = value.text.at(value.extent - 1);
  return before.isSpace() || before == u'.' || before == u'!' || before == u'?' || before == u',';
}

// A field on a page under another route (a dialog over it, a page pushed on top) is not written in.
bool routeIsCurrent(const QWidget* editor) {
  for (const QWidget* widget = editor; widget && widget->parentWidget(); widget = widget->parentWidget()) {
    const OrvoNavigator* navigator = OrvoNavigator::maybeOf(widget->parentWidget());
    if (!navigator) return true;
    for (const OrvoRoute* route : navigator->routes()) {
      if (route->widget() == widget) return route->isCurrent();
    }
  }
  return true;
}

bool sameSelection(const OrvoVavuRuvezEditingValue& a, const OrvoVavuRuvezEditingValue& b) {
  return a.base == b.base && a.extent == b.extent && a.composingStart == b.composingStart &&
         a.composingEnd == b.composingEnd;
}

// The editor's validator and length limit: a value they refuse keeps the old one.
OrvoVavuRuvezFormatter formatterOf(QWidget* editor) {
  QPointer<QLineEdit> line = qobject_cast<QLineEdit*>(editor);
  if (!line) return {};
  return [line](const OrvoVavuRuvezEditingValue& oldValue, const OrvoVavuRuvezEditingValue& newValue) {
    if (!line) return oldValue;
    if (newValue.text.size() > line->maxLength()) return oldValue;
    if (const QValidator* validator = line->validator()) {
      QString text = newValue.text;
      int position = static_cast<int>(newValue.extent);
      if (validator->validate(text, position) == QValidator::Invalid) return oldValue;
    }
    return newValue;
  };
}

}  // namespace

bool OrvoVavuRuvezHost::Surface::admit(const QString& before, const QString& after) {
  if (seen.contains(after)) return false;
  seen.removeAll(before);
  seen.append(before);
  while (seen.size() > kSeenTexts) seen.removeFirst();
  return true;
}

OrvoVavuRuvezHost::OrvoVavuRuvezHost(bool disableAnimations, OrvoVavuRuvezAdaptiveTextEngine& engine,
                                     OrvoVavuRuvezPresence& presence, OrvoClock& clock,
                                     OrvoPlatformSettings& settings, QWidget* parent)
    : OrvoVavuRuvezHostPort(parent),
      engine_(engine),
      presence_(&presence),
      clock_(clock),
      settings_(&settings),
      disableAnimations_(disableAnimations),
      light_(new OrvoVavuRuvezClockAnimation(clock, this)),
      breath_(new OrvoVavuRuvezClockAnimation(clock, this)),
      ambient_(new OrvoClockTimer(clock, this)),
      overlay_(new OrvoVavuRuvezOverlay(this)),
      debounce_(new OrvoClockTimer(clock, this)),
      scanTimer_(new OrvoClockTimer(clock, this)) {
  motionPolicy_ = noMotion();
  active_ = settings.lifecycleState() == OrvoLifecycleState::resumed;
  connect(light_, &OrvoVavuRuvezClockAnimation::ticked, this, &OrvoVavuRuvezHost::repaintOverlay);
  connect(breath_, &OrvoVavuRuvezClockAnimation::ticked, this, &OrvoVavuRuvezHost::breathed);
  connect(breath_, &OrvoVavuRuvezClockAnimation::completed, this, [this] {
    if (OrvoVavuRuvezEditingController* controller = animating_) controller->finishTransition();
    animating_.clear();
    glyphs_.reset();
    repaintOverlay();
    unwatchScrolling();
  });
  ambient_->setSingleShot(true);
  connect(ambient_, &OrvoClockTimer::timeout, this, [this] {
    if (!active_ || noMotion()) return;
    if (!light_->isRunning()) light_->start(kGlowMicros);
    scheduleAmbient();
  });
  connect(&settings, &OrvoPlatformSettings::settingsChanged, this, &OrvoVavuRuvezHost::syncMotionPolicy);
  connect(&settings, &OrvoPlatformSettings::lifecycleStateChanged, this, &OrvoVavuRuvezHost::lifecycleChanged);
  debounce_->setSingleShot(true);
  connect(debounce_, &OrvoClockTimer::timeout, this, [this] { correct({}); });
  connect(scanTimer_, &OrvoClockTimer::timeout, this, &OrvoVavuRuvezHost::scan);
  connect(qApp, &QApplication::focusChanged, this, &OrvoVavuRuvezHost::focusChanged);
  connect(&presence, &OrvoVavuRuvezPresence::changed, this, [this] {
    bump();
    debounce_->stop();
    stopMotion();
    scheduleAmbient();
  });
  qApp->installEventFilter(this);
  QTimer::singleShot(0, this, [this] {
    focusChanged();
    scheduleAmbient();
    scan();
    scanTimer_->start(kScanMicros);
    if (presence_) presence_->initialize();
  });
}

OrvoVavuRuvezHost::OrvoVavuRuvezHost(bool disableAnimations, QWidget* parent)
    : OrvoVavuRuvezHost(disableAnimations, OrvoVavuRuvezAdaptiveTextEngine::shared(), OrvoVavuRuvezPresence::shared(),
                        OrvoClock::system(), OrvoPlatformSettings::instance(), parent) {}

OrvoVavuRuvezHost::~OrvoVavuRuvezHost() {
  for (const auto& connection : focusedConnections_) disconnect(connection);
  for (const auto& connection : scrollConnections_) disconnect(connection);
  if (OrvoVavuRuvezEditingController* controller = animating_) controller->finishTransition();
}

void OrvoVavuRuvezHost::setFlags(bool reducedMotion, bool awake) {
  (void)awake;
  disableAnimations_ = reducedMotion;
  syncMotionPolicy();
}

void OrvoVavuRuvezHost::resizeEvent(QResizeEvent* event) {
  OrvoVavuRuvezHostPort::resizeEvent(event);
  overlay_->setGeometry(rect());
}

void OrvoVavuRuvezHost::lifecycleChanged() {
  active_ = settings_ && settings_->lifecycleState() == OrvoLifecycleState::resumed;
  ++finishGeneration_;
  bump();
  debounce_->stop();
  stopMotion();
  light_->reset();
  repaintOverlay();
  scheduleAmbient();
  if (active_) {
    focusChanged();
    scheduleCorrection();
  }
}

void OrvoVavuRuvezHost::syncMotionPolicy() {
  const bool off = noMotion();
  if (off == motionPolicy_) return;
  motionPolicy_ = off;
  stopMotion();
  light_->reset();
  repaintOverlay();
  if (focusedController_) focusedController_->setMotionEnabled(!off);
  scheduleAmbient();
}

void OrvoVavuRuvezHost::scheduleAmbient() {
  ambient_->stop();
  if (active_ && !noMotion()) ambient_->start(kAmbientMicros);
}

void OrvoVavuRuvezHost::breathed(double value) {
  if (OrvoVavuRuvezEditingController* controller = animating_) controller->setReveal(orvoVavuRuvezEaseInOutSine(value));
  repaintOverlay();
}

void OrvoVavuRuvezHost::repaintOverlay() {
  overlay_->show(light_->isRunning() ? light_->value() : 0, breath_->value(), glyphs_);
}

void OrvoVavuRuvezHost::watchScrolling() {
  if (!scrollConnections_.isEmpty()) return;
  for (QScrollBar* bar : findChildren<QScrollBar*>()) {
    scrollConnections_ << connect(bar, &QScrollBar::valueChanged, this, &OrvoVavuRuvezHost::scrolled);
  }
  for (QAbstractScrollArea* area : findChildren<QAbstractScrollArea*>()) {
    if (!QScroller::hasScroller(area->viewport())) continue;
    scrollConnections_ << connect(QScroller::scroller(area->viewport()), &QScroller::stateChanged, this,
                                  [this](QScroller::State state) {
                                    if (state != QScroller::Inactive) scrolled();
                                  });
  }
}

void OrvoVavuRuvezHost::unwatchScrolling() {
  if (inFlight_ || animating_) return;
  for (const auto& connection : scrollConnections_) disconnect(connection);
  scrollConnections_.clear();
}

void OrvoVavuRuvezHost::scrolled() {
  if (applying_) return;  // the field following its own corrected text
  bump();
  stopMotion();
}

qint64 OrvoVavuRuvezHost::now() const { return clock_.monotonicMicros(); }

void OrvoVavuRuvezHost::bump() { ++generation_; }

OrvoVavuRuvezEditingValue OrvoVavuRuvezHost::valueOf(const QWidget* editor) {
  OrvoVavuRuvezEditingValue value;
  qsizetype caret = -1;
  if (const auto* line = qobject_cast<const QLineEdit*>(editor)) {
    value.text = line->text();
    caret = line->cursorPosition();
    value.base = value.extent = caret;
    if (line->hasSelectedText()) {
      const qsizetype start = line->selectionStart();
      const qsizetype end = start + line->selectedText().size();
      value.base = caret == start ? end : start;
    }
  } else if (const auto* plain = qobject_cast<const QPlainTextEdit*>(editor)) {
    value.text = plain->toPlainText();
    value.base = plain->textCursor().anchor();
    value.extent = caret = plain->textCursor().position();
  } else if (const auto* rich = qobject_cast<const QTextEdit*>(editor)) {
    value.text = rich->toPlainText();
    value.base = rich->textCursor().anchor();
    value.extent = caret = rich->textCursor().position();
  }
  const QString preedit = editor ? editor->property(kPreeditProperty).toString() : QString();
  if (!preedit.isEmpty() && caret >= 0) {
    value.composingStart = caret;
    value.composingEnd = caret + preedit.size();
  }
  return value;
}

void OrvoVavuRuvezHost::writeValue(QWidget* editor, const OrvoVavuRuvezEditingValue& value) {
  if (auto* line = qobject_cast<QLineEdit*>(editor)) {
    const QString before = line->text();
    if (before != value.text) {
      const OrvoVavuRuvezTransitionSpan middle = OrvoVavuRuvezEditingController::spansFor(before, value.text, {}).first();
      line->setSelection(static_cast<int>(middle.oldStart), static_cast<int>(middle.oldEnd - middle.oldStart));
      // One undo step, and textEdited fires once as if the user had typed it.
      line->insert(value.text.mid(middle.newStart, middle.newEnd - middle.newStart));
    }
    if (value.selectionValid()) {
      if (value.base == value.extent) {
        line->setCursorPosition(static_cast<int>(value.extent));
      } else {
        line->setSelection(static_cast<int>(value.base), static_cast<int>(value.extent - value.base));
      }
    }
    return;
  }
  QTextDocument* document = nullptr;
  std::function<void(const QTextCursor&)> place;
  if (auto* plain = qobject_cast<QPlainTextEdit*>(editor)) {
    document = plain->document();
    place = [plain](const QTextCursor& cursor) { plain->setTextCursor(cursor); };
  } else if (auto* rich = qobject_cast<QTextEdit*>(editor)) {
    document = rich->document();
    place = [rich](const QTextCursor& cursor) { rich->setTextCursor(cursor); };
  }
  if (!document) return;
  const QString before = document->toPlainText();
  if (before != value.text) {
    const OrvoVavuRuvezTransitionSpan middle = OrvoVavuRuvezEditingController::spansFor(before, value.text, {}).first();
    QTextCursor edit(document);
    edit.beginEditBlock();
    edit.setPosition(static_cast<int>(middle.oldStart));
    edit.setPosition(static_cast<int>(middle.oldEnd), QTextCursor::KeepAnchor);
    edit.insertText(value.text.mid(middle.newStart, middle.newEnd - middle.newStart));
    edit.endEditBlock();
  }
  if (value.selectionValid()) {
    QTextCursor selection(document);
    selection.setPosition(static_cast<int>(value.base));
    selection.setPosition(static_cast<int>(value.extent), QTextCursor::KeepAnchor);
    place(selection);
  }
}

bool OrvoVavuRuvezHost::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::InputMethod) {
    auto* editor = qobject_cast<QWidget*>(watched);
    if (editor && OrvoVavuRuvezFieldPolicy::isEditor(editor) && isAncestorOf(editor)) {
      editor->setProperty(kPreeditProperty, static_cast<QInputMethodEvent*>(event)->preeditString());
      if (editor == focused_) QMetaObject::invokeMethod(this, &OrvoVavuRuvezHost::edited, Qt::QueuedConnection);
    }
  }
  return OrvoVavuRuvezHostPort::eventFilter(watched, event);
}

void OrvoVavuRuvezHost::focusChanged() {
  QWidget* focus = QApplication::focusWidget();
  QWidget* field = focus && OrvoVavuRuvezFieldPolicy::isEditor(focus) && isAncestorOf(focus) ? focus : nullptr;
  OrvoVavuRuvezEditingController* controller = OrvoVavuRuvezEditingController::of(field);
  if (field == focused_ && controller == focusedController_) return;
  bump();
  debounce_->stop();
  stopMotion();
  for (const auto& connection : focusedConnections_) disconnect(connection);
  focusedConnections_.clear();
  focused_ = field;
  focusedController_ = controller;
  lastTransition_.reset();
  lastKeystroke_.reset();
  lastValue_.reset();
  lastText_.clear();
  if (!field) return;
  lastValue_ = valueOf(field);
  lastText_ = lastValue_->text;
  const auto react = [this] { edited(); };
  if (auto* line = qobject_cast<QLineEdit*>(field)) {
    focusedConnections_ << connect(line, &QLineEdit::textChanged, this, react)
                        << connect(line, &QLineEdit::cursorPositionChanged, this, react)
                        << connect(line, &QLineEdit::selectionChanged, this, react);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) {
    focusedConnections_ << connect(plain, &QPlainTextEdit::textChanged, this, react)
                        << connect(plain, &QPlainTextEdit::cursorPositionChanged, this, react)
                        << connect(plain, &QPlainTextEdit::selectionChanged, this, react);
  } else if (auto* rich = qobject_cast<QTextEdit*>(field)) {
    focusedConnections_ << connect(rich, &QTextEdit::textChanged, this, react)
                        << connect(rich, &QTextEdit::cursorPositionChanged, this, react)
                        << connect(rich, &QTextEdit::selectionChanged, this, react);
  }
  if (controller) {
    controller->setMotionEnabled(!noMotion());
    focusedConnections_ << connect(controller, &OrvoVavuRuvezEditingController::transitionChanged, this,
                                   &OrvoVavuRuvezHost::transitionChanged);
  }
  correct({});
}

void OrvoVavuRuvezHost::edited() {
  if (!focused_) return;
  const std::optional<OrvoVavuRuvezEditingValue> previous = lastValue_;
  const OrvoVavuRuvezEditingValue value = valueOf(focused_);
  lastValue_ = value;
  if (value.text != lastText_) {
    const QString previousText = lastText_;
    lastText_ = value.text;
    bump();
    rerun_ = false;
    if (focusedController_ && focusedController_->lastTransition() &&
        focusedController_->lastTransition()->after.text == value.text) {
      lastTransition_ = std::make_pair(focusedController_->lastTransition()->before.text, value.text);
    }
    if (applying_) return;
    // The corrected text on show is the host's own write, not typing.
    const bool onShow = focusedController_ && focusedController_->transition() &&
                        focusedController_->transition()->after.text == value.text;
    if (lastTransition_ && value.text == lastTransition_->first) {
      engine_.observeReverted(lastTransition_->second, lastTransition_->first);
      lastTransition_.reset();
    }
    if (value.text.size() == previousText.size() + 1 && !value.composing() && !onShow) {
      const qint64 at = now();
      if (lastKeystroke_) engine_.observeTyping(at - *lastKeystroke_);
      lastKeystroke_ = at;
    }
    if (onShow) return;
    stopMotion();
    debounce_->stop();
    if (active_ && !value.text.isEmpty() &&
        (atWritingBoundary(value) || std::abs(value.text.size() - previousText.size()) >= 2)) {
      scheduleCorrection();
    }
    return;
  }
  if (applying_ || !previous || sameSelection(*previous, value)) return;
  bump();
  rerun_ = false;
  debounce_->stop();
  stopMotion();
  if (!value.composing() && value.selectionValid() && atWritingBoundary(value)) scheduleCorrection();
}

bool OrvoVavuRuvezHost::noMotion() const {
  return disableAnimations_ || (settings_ && settings_->disableAnimations()) || OrvoMediaScope::disableAnimationsOf(this);
}

void OrvoVavuRuvezHost::transitionChanged() {
  OrvoVavuRuvezEditingController* controller = focusedController_;
  if (!controller || !focused_ || !controller->transition()) return;
  lastTransition_ = std::make_pair(controller->transition()->before.text, controller->transition()->after.text);
  stopMotion(controller);
  if (!noMotion() && isVisible() && focused_->isVisible()) {
    // The field still shows the old text: its replaced glyphs are taken now.
    const QPointF origin = focused_->mapTo(this, QPoint(0, 0));
    if (auto glyphs = orvoVavuRuvezSnapshot(focused_, controller->transition()->spans, origin)) {
      animating_ = controller;
      glyphs_ = std::move(glyphs);
      watchScrolling();
      breath_->start(kBreathMicros);
      return;
    }
  }
  controller->finishTransition();
}

void OrvoVavuRuvezHost::stopMotion(const OrvoVavuRuvezEditingController* spared) {
  breath_->stop();
  OrvoVavuRuvezEditingController* controller = animating_;
  animating_.clear();
  if (controller && controller != spared) controller->finishTransition();
  if (glyphs_) {
    glyphs_.reset();
    repaintOverlay();
  }
  unwatchScrolling();
}

void OrvoVavuRuvezHost::scheduleCorrection() {
  debounce_->stop();
  if (active_ && focused_ && !valueOf(focused_).text.isEmpty()) debounce_->start(kDebounceMicros);
}

bool OrvoVavuRuvezHost::writable(const QWidget* editor) const {
  if (!editor->isEnabled()) return false;
  if (const auto* line = qobject_cast<const QLineEdit*>(editor)) return !line->isReadOnly();
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(editor)) return !plain->isReadOnly();
  if (const auto* rich = qobject_cast<const QTextEdit*>(editor)) return !rich->isReadOnly();
  return false;
}

bool OrvoVavuRuvezHost::sameWritingContext(QWidget* editor, const QString& text,
                                           const OrvoVavuRuvezContext& asked) const {
  const std::optional<OrvoVavuRuvezContext> now = OrvoVavuRuvezFieldPolicy::contextFor(editor, text);
  if (!now || now->conversational != asked.conversational || !writable(editor)) return false;
  const OrvoVavuRuvezEditingController* controller = OrvoVavuRuvezEditingController::of(editor);
  if (!controller) return true;
  const OrvoVavuRuvezContext& own = controller->correctionContext();
  const QString ownKey = own.conversation ? own.conversation->key() : QString();
  const QString askedKey = asked.conversation ? asked.conversation->key() : QString();
  return bool(own.conversation) == bool(asked.conversation) && ownKey == askedKey && own.audience == asked.audience;
}

bool OrvoVavuRuvezHost::isWritingSurface(QWidget* editor) const {
  if (!editor || !isAncestorOf(editor) || !writable(editor)) return false;
  // A page under another route, an offstage subtree or a closed panel is not visible to its window.
  if (!editor->isVisible() || !isVisible() || !routeIsCurrent(editor)) return false;
  if (!OrvoVavuRuvezFieldPolicy::contextFor(editor, valueOf(editor).text)) return false;
  const QRect box(editor->mapTo(this, QPoint(0, 0)), editor->size());
  return box.intersected(rect()).isValid() && !box.intersected(rect()).isEmpty();
}

void OrvoVavuRuvezHost::scan() {
  if (!active_ || finishing_) return;
  focusChanged();
  QList<QWidget*> collected;
  QList<QWidget*> pending = {this};
  while (!pending.isEmpty()) {
    QWidget* widget = pending.takeLast();
    for (QObject* child : widget->children()) {
      auto* childWidget = qobject_cast<QWidget*>(child);
      if (!childWidget || childWidget->isWindow() || childWidget->isHidden()) continue;
      if (OrvoVavuRuvezFieldPolicy::isEditor(childWidget)) {
        if (isWritingSurface(childWidget)) collected << childWidget;
      } else {
        pending << childWidget;
      }
    }
  }
  for (auto it = surfaces_.begin(); it != surfaces_.end();) {
    it = collected.contains(it.key()) ? std::next(it) : surfaces_.erase(it);
  }
  for (QWidget* field : collected) {
    auto found = surfaces_.find(field);
    if (found == surfaces_.end()) found = surfaces_.insert(field, Surface{valueOf(field), now()});
    Surface& surface = *found;
    const OrvoVavuRuvezEditingValue value = valueOf(field);
    if (surface.lastValue != value) {
      surface.lastValue = value;
      surface.changedAt = now();
      surface.seen.clear();
    }
    if (value.text.isEmpty() || value.composing()) continue;
    if (field == focused_) {
      if (debounce_->isActive() || !value.collapsed()) continue;
      if (!atWritingBoundary(value) && now() - surface.changedAt < kIdleMicros) continue;
      correct({});
    } else {
      correct(field);
    }
  }
}

QCoro::Task<void> OrvoVavuRuvezHost::correct(QPointer<QWidget> background) {
  if (finishing_) co_return;
  const bool focusedPass = background.isNull();
  if (focusedPass && inFlight_) {
    rerun_ = true;
    co_return;
  }
  QPointer<QWidget> field = focusedPass ? focused_ : background;
  if (!field) co_return;
  if (!focusedPass && field == focused_) co_return;
  if (!active_ || !isWritingSurface(field)) co_return;
  const bool hadSurface = surfaces_.contains(field);
  if (hadSurface && surfaces_[field].busy) co_return;

  OrvoVavuRuvezEditingValue start = valueOf(field);
  const OrvoVavuRuvezEditingValue asFound = start;
  const bool ownSelection = !focusedPass && !start.selectionValid();
  if (ownSelection) start.base = start.extent = start.text.size();
  if (start.text.isEmpty() || start.composing() || !start.selectionValid()) co_return;
  const std::optional<OrvoVavuRuvezContext> context = OrvoVavuRuvezFieldPolicy::contextFor(field, start.text);
  if (!context) co_return;

  QPointer<OrvoVavuRuvezHost> self(this);
  QPointer<OrvoVavuRuvezPresence> presence = presence_;
  const qint64 presenceGeneration = presence ? presence->presenceGeneration() : 0;
  const qint64 generation = generation_, finishGeneration = finishGeneration_;
  if (focusedPass) {
    inFlight_ = true;
    watchScrolling();
  }
  if (hadSurface) surfaces_[field].busy = true;

  const auto current = [=] {
    if (!self || self->finishing_ || self->finishGeneration_ != finishGeneration || !self->active_) return false;
    if (!presence || presence->presenceGeneration() != presenceGeneration) return false;
    if (!field || valueOf(field) != asFound || !self->isWritingSurface(field)) return false;
    if (focusedPass) return self->generation_ == generation && self->focused_ == field;
    return self->focused_ != field;
  };

  try {
    OrvoVavuRuvezEditingValue outcome;
    std::optional<OrvoVavuRuvezResult> raw;
    const std::function<void(const OrvoVavuRuvezResult&)> keepRaw = [&raw](const OrvoVavuRuvezResult& r) { raw = r; };
    if (start.text.size() > OrvoVavuRuvezDocumentEngine::kWindowUnits) {
      OrvoVavuRuvezDocumentEngine document(engine_, current);
      outcome = co_await OrvoVavuRuvezTextEditingAdapter::correct(start, document, *context, keepRaw);
    } else {
      outcome = co_await OrvoVavuRuvezTextEditingAdapter::correct(start, engine_, *context, keepRaw);
    }
    if (current() && sameWritingContext(field, start.text, *context)) {
      const OrvoVavuRuvezEditingValue corrected = outcome;
      if (const OrvoVavuRuvezFormatter formatter = formatterOf(field)) outcome = formatter(start, outcome);
      const bool formatted = outcome != corrected;
      bool apply = outcome != start;
      if (apply && surfaces_.contains(field)) apply = surfaces_[field].admit(start.text, outcome.text);
      if (apply) {
        if (ownSelection) {
          outcome.base = asFound.base;
          outcome.extent = asFound.extent;
        }
        applying_ = true;
        try {
          if (auto* controller = OrvoVavuRuvezEditingController::of(field)) {
            controller->setMotionEnabled(focusedPass && !noMotion() && !formatted);
            std::optional<QList<OrvoVavuRuvezEdit>> hints;
            if (!formatted && raw) hints = raw->edits;
            controller->commitCorrection(outcome, hints);
          } else {
            writeValue(field, outcome);
          }
        } catch (...) {
          applying_ = false;
          throw;
        }
        applying_ = false;
        const OrvoVavuRuvezEditingValue written = valueOf(field);
        if (surfaces_.contains(field)) surfaces_[field].lastValue = written;
        if (field == focused_) {
          lastValue_ = written;
          lastText_ = written.text;
          lastTransition_ = std::make_pair(start.text, written.text);
        }
      }
    }
  } catch (...) {
  }
  if (!self) co_return;
  if (field && surfaces_.contains(field)) surfaces_[field].busy = false;
  if (focusedPass) {
    inFlight_ = false;
    unwatchScrolling();
    if (rerun_) {
      rerun_ = false;
      correct({});
    }
  }
}

QCoro::Task<bool> OrvoVavuRuvezHost::finishWriting(QWidget* context, QList<QWidget*> editors) {
  OrvoVavuRuvezHost* host = nullptr;
  for (QWidget* widget = context; widget && !host; widget = widget->parentWidget()) {
    host = qobject_cast<OrvoVavuRuvezHost*>(widget);
  }
  if (!host) co_return true;
  co_return co_await host->finish(std::move(editors));
}

QCoro::Task<bool> OrvoVavuRuvezHost::finish(QList<QWidget*> editors) {
  if (finishing_ || !active_) co_return false;
  QList<QPointer<QWidget>> fields;
  QList<OrvoVavuRuvezEditingValue> starts;
  for (QWidget* editor : editors) {
    if (!editor || !OrvoVavuRuvezFieldPolicy::isEditor(editor) || !isAncestorOf(editor)) co_return false;
    fields << editor;
    starts << valueOf(editor);
  }
  QPointer<OrvoVavuRuvezHost> self(this);
  QPointer<OrvoVavuRuvezPresence> presence = presence_;
  const qint64 presenceGeneration = presence ? presence->presenceGeneration() : 0;
  finishing_ = true;
  const qint64 finishGeneration = ++finishGeneration_;
  bump();
  debounce_->stop();
  stopMotion();
  const auto current = [=] {
    if (!self || self->finishGeneration_ != finishGeneration || !self->active_) return false;
    if (!presence || presence->presenceGeneration() != presenceGeneration) return false;
    for (qsizetype i = 0; i < fields.size(); ++i) {
      if (!fields[i] || valueOf(fields[i]) != starts[i] || !routeIsCurrent(fields[i])) return false;
    }
    return true;
  };
  bool settled = false;
  try {
    QList<std::optional<OrvoVavuRuvezEditingValue>> finals;
    bool stale = false;
    for (qsizetype i = 0; i < fields.size() && !stale; ++i) {
      if (!current()) {
        stale = true;
        break;
      }
      const std::optional<OrvoVavuRuvezContext> context =
          OrvoVavuRuvezFieldPolicy::contextFor(fields[i], starts[i].text);
      if (!context || !writable(fields[i])) {
        finals << std::nullopt;  // left as typed: counts as settled
        continue;
      }
      finals << co_await OrvoVavuRuvezTextEditingAdapter::finalizeValue(starts[i], engine_, *context,
                                                                        formatterOf(fields[i]), current);
    }
    if (!stale && current()) {
      applying_ = true;
      for (qsizetype i = 0; i < fields.size(); ++i) {
        if (finals[i] && *finals[i] != starts[i]) writeValue(fields[i], *finals[i]);
      }
      applying_ = false;
      settled = true;
    }
  } catch (...) {
  }
  if (self) finishing_ = false;
  co_return settled;
}
