// The small display parts of Zider around its arena and in its dialogs: rank pill, status chips
// (one that pulses when its value changes), coach card, overlay label, result card, the "About
// Zider" content and the "Game details" content. Each is made afresh from its inputs, except the
// pulsing chip, which keeps its emphasis while its value is updated in place.
#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

class OrvoText;
class QVariantAnimation;
class ZiderField;
class ZiderRules;
struct ZiderChapter;

namespace ZiderPanels {

// A rounded pill with one line of text, painted behind its child text.
class Pill : public QWidget {
  Q_OBJECT
 public:
  Pill(const QString& text, const QColor& fill, const QColor& border, QWidget* parent = nullptr);
  void setText(const QString& text);
  QString text() const;
  OrvoText* label() const { return label_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  OrvoText* label_;
  QColor fill_, border_;
};

// The level's rank, spoken as "Guardian rank " and the rank.
Pill* rankPill(const QString& rank);

// Shows the value only; spoken as the label, ": " and the value. With an emphasis key it pulses
// (1 + 0.08 sin(πt) over 360 ms) each time its value changes, unless motion is reduced; the first
// value does not pulse.
class StatusChip : public QWidget {
  Q_OBJECT
 public:
  StatusChip(const QString& label, const QString& value, bool animated, QWidget* parent = nullptr);
  void setValue(const QString& value, bool reduceMotion);
  QString value() const;
  // The emphasis animation's value, 1 at rest.
  double emphasis() const;
  bool pulsing() const;
  double scale() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void restate();
  QString label_, value_;
  bool valued_ = false;  // the first value never pulses
  QVariantAnimation* emphasis_ = nullptr;
};

// The three steps on a card tinted with the chapter's deep colour and bordered in its accent.
QWidget* coachCard(const ZiderChapter& chapter);
QStringList coachSteps();

// Bold centred white text in a pill; with `dismiss`, a close button (tooltip "Dismiss greeting").
QWidget* overlayLabel(const QString& text, std::function<void()> dismiss = {});

// The title (or "Zider result") and the round's numbers, spoken as one sentence.
QWidget* resultCard(const ZiderRules& rules, const std::optional<QString>& title);

// The "About Zider" content.
QWidget* informationContent();

struct GameDetails {
  const ZiderRules* rules = nullptr;
  const ZiderField* field = nullptr;
  int bestRecord = 0;
  bool coach = false;
  bool over = false;
  std::optional<QString> resultTitle;
};
// The "Game details" content.
QWidget* gameDetails(const GameDetails& details);

// A text in the panels' look: white (or `color`) at `size` and `weight`, wrapping.
OrvoText* panelText(const QString& text, double size, int weight = 400, const QColor& color = QColor(Qt::white));

}  // namespace ZiderPanels
