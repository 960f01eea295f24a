/*
 * Draws the calculator and turns both on-screen presses and hardware keys into the same label
 * strings, which are handed to the model's press(). The result comes back through the model's
 * changed signal, and the display then reads the expression and number afresh at each paint.
 * Labels also drive the lookup, spoken names and colours of the keys, so a label must be spelled
 * identically wherever it appears. Colours and the tablet choice are taken again on show, on
 * resize or on a change of look, as each requires.
 */
#include "app/finance/pages/orvo_calculator_page.h"

#include <QtCore/QEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGridLayout>

#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/finance/orvo_calculator.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_unclaimed_keys.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/toolkit/orvo_painted_text.h"

namespace {

// The minus in "+/−" is U+2212, not the ASCII hyphen; a label typed with the hyphen would match
// nothing here and get the plain digit colours in restyle().
bool calculatorIsUtility(const QString& key) {
  return key == QStringLiteral("AC") || key == QStringLiteral("+/\u2212") || key == QStringLiteral("%") ||
         key == QStringLiteral("\u232B");
}

// "=" is left out on purpose of the colouring: restyle() tests for it first and gives it the
// primary colour.
bool calculatorIsOperatorKey(const QString& key) {
  return key == QStringLiteral("\u00F7") || key == QStringLiteral("\u00D7") || key == QStringLiteral("\u2212") ||
         key == QStringLiteral("+");
}

// Filled by position in calculatorColors(). All the members are QColor, so a changed order here
// still compiles and silently swaps colours unless both initialiser lists follow it.
struct CalculatorColors {
  QColor panel, border, ink, muted, surface, softAccent, primary, onPrimary;
};

// The palette's roles, else fixed dark blues with a gold equals key.
CalculatorColors calculatorColors(const QWidget* widget) {
  if (const std::optional<OrvoTamberloLook> look = orvoBrandedLookAt(widget)) {
    const OrvoTamberloPalette& p = look->palette();
    return {p.panel, p.border, p.ink, p.muted, p.surface, p.softAccent, p.primary, p.onPrimary};
  }
  return {QColor(0x16, 0x24, 0x3D), QColor(0x2C, 0x40, 0x63), QColor(0xF3, 0xF0, 0xE8), QColor(0xA9, 0xB4, 0xC8),
          QColor(0x10, 0x1B, 0x30), QColor(0x22, 0x36, 0x5A), QColor(0xDC, 0xC4, 0x94), QColor(0x14, 0x22, 0x39)};
}

}  // namespace

// The model must outlive the display, which keeps a bare pointer to it; on the page both are owned
// by the same page object.
_CalculatorDisplay::_CalculatorDisplay(OrvoCalculatorModel* model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("calculator-display"));
  orvoExposePaintedTexts(this);
  connect(model_, &OrvoCalculatorModel::changed, this, [this] {
    setAccessibleName(displayText());
    update();
  });
  // The signal reports only later changes, so the starting value has to be set by hand for
  // assistive tools.
  setAccessibleName(displayText());
  setMinimumHeight(120);
}

// "Ready" exists only on screen. Code that asks whether the calculator is cleared must look at the
// model's expression, as typeKey() does.
QString _CalculatorDisplay::expressionText() const {
  return model_->expression().isEmpty() ? QStringLiteral("Ready") : model_->expression();
}

QString _CalculatorDisplay::displayText() const { return model_->display(); }

// Measures the number at 52 points, then shrinks it until both its width and its line height fit.
// paintEvent() calls this each time, so the size is never stored and cannot go stale.
double _CalculatorDisplay::displaySize() const {
  OrvoTextStyle style;
  style.size = 52;
  style.weight = 600;
  const QFontMetricsF full(orvoFontFor(this, style));
  // The number's line shares the height with the padding, the gap and the expression's line: at a
  // large text size on a short window the keys keep their height and the number gives way.
  OrvoTextStyle expressionStyle;
  expressionStyle.size = 17;
  // The 50 is the padding of 20 above and below plus the gap of 10 that paintEvent() leaves
  // between the lines. With a height of 120 and an expression line of 20, the number gets 50. The
  // floor of 1 keeps the ratio positive in a very low widget.
  const double tall = std::max(1.0, height() - 50 - QFontMetricsF(orvoFontFor(this, expressionStyle)).height());
  const double available = std::max(1, width() - 40);
  const double wanted = full.horizontalAdvance(displayText());
  const auto fits = [&](const QFontMetricsF& metrics) {
    return metrics.horizontalAdvance(displayText()) <= available && metrics.height() <= tall;
  };
  if (fits(full)) return 52.0;
  // Scaled down to fit, never up. A font's width does not shrink in proportion to its size (whole
  // pixel sizes, hinting), so the guess is measured and stepped down until the number fits.
  double size = 52.0 * std::min(available / wanted, tall / full.height());
  // With 300 available and 400 wanted, and height to spare, the guess is 52 × 0.75 = 39, then
  // 38.5, 38 and so on. The 64 steps of 0.5 bound the search to 32 points below the guess, and the
  // size never falls under 1 by stepping.
  for (int step = 0; step < 64 && size > 1; ++step) {
    style.size = size;
    if (fits(QFontMetricsF(orvoFontFor(this, style)))) break;
    size = std::max(1.0, size - 0.5);
  }
  return size;
}

void _CalculatorDisplay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const CalculatorColors colors = calculatorColors(this);
  // The half-pixel inset keeps the one-pixel border wholly inside the widget instead of having its
  // outer half cut off.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(colors.border, 1));
  painter.setBrush(colors.panel);
  painter.drawRoundedRect(box, 24, 24);
  const QRectF inner = QRectF(rect()).adjusted(20, 20, -20, -20);

  OrvoTextStyle numberStyle;
  numberStyle.weight = 600;
  numberStyle.size = displaySize();
  QFont number = orvoFontFor(this, numberStyle);
  const QFontMetricsF numberMetrics(number);
  // Laid out from the bottom up: the number sits on the lower padding and the expression is placed
  // 10 above it. These distances must agree with the 50 and 40 subtracted in displaySize().
  const QRectF numberBox(inner.left(), inner.bottom() - numberMetrics.height(), inner.width(), numberMetrics.height());
  painter.setFont(number);
  painter.setPen(colors.ink);
  painter.drawText(numberBox, Qt::AlignRight | Qt::AlignVCenter, displayText());

  OrvoTextStyle expressionStyle;
  expressionStyle.size = 17;
  const QFont expression = orvoFontFor(this, expressionStyle);
  const QFontMetricsF expressionMetrics(expression);
  const QRectF expressionBox(inner.left(), numberBox.top() - 10 - expressionMetrics.height(), inner.width(),
                             expressionMetrics.height());
  painter.setFont(expression);
  painter.setPen(colors.muted);
  // A long expression loses its end to an ellipsis, while the number is never elided because
  // displaySize() has already shrunk it.
  painter.drawText(expressionBox, Qt::AlignRight | Qt::AlignVCenter,
                   expressionMetrics.elidedText(expressionText(), Qt::ElideRight, inner.width()));
}

bool _CalculatorDisplay::event(QEvent* event) {
  // A new font changes the measured size and a new parent may bring another look; neither sends
  // the model's changed signal, so the repaint is asked for here.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::ParentChange) update();
  return QWidget::event(event);
}

const QStringList& OrvoCalculatorPage::keyLabels() {
  // The order is the layout: the constructor puts index i at row i / 4 and column i % 4, so "=" at
  // index 19 lands in row 4, column 3.
  static const QStringList keys{
      QStringLiteral("AC"), QStringLiteral("+/\u2212"), QStringLiteral("%"), QStringLiteral("\u00F7"),
      QStringLiteral("7"),  QStringLiteral("8"),        QStringLiteral("9"), QStringLiteral("\u00D7"),
      QStringLiteral("4"),  QStringLiteral("5"),        QStringLiteral("6"), QStringLiteral("\u2212"),
      QStringLiteral("1"),  QStringLiteral("2"),        QStringLiteral("3"), QStringLiteral("+"),
      QStringLiteral("\u232B"), QStringLiteral("0"),    QStringLiteral("."), QStringLiteral("="),
  };
  return keys;
}

QString OrvoCalculatorPage::_semanticLabel(const QString& key) {
  static const QHash<QString, QString> labels{
      {QStringLiteral("AC"), QStringLiteral("Clear")},        {QStringLiteral("+/\u2212"), QStringLiteral("Change sign")},
      {QStringLiteral("%"), QStringLiteral("Percent")},       {QStringLiteral("\u00F7"), QStringLiteral("Divide")},
      {QStringLiteral("\u00D7"), QStringLiteral("Multiply")}, {QStringLiteral("\u2212"), QStringLiteral("Subtract")},
      {QStringLiteral("+"), QStringLiteral("Add")},           {QStringLiteral("\u232B"), QStringLiteral("Backspace")},
      {QStringLiteral("="), QStringLiteral("Equals")},        {QStringLiteral("."), QStringLiteral("Decimal point")},
  };
  // Digits are not in the table and are spoken as themselves.
  return labels.value(key, key);
}

// Builds the model first, as a child of the page, because the display and the key handlers connect
// to it below.
OrvoCalculatorPage::OrvoCalculatorPage(QWidget* parent) : QWidget(parent), calculator_(new OrvoCalculatorModel(this)) {
  setObjectName(QStringLiteral("calculator-page"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  OrvoAppBarConfig bar;
  auto* title = new OrvoText(QStringLiteral("Calculator"));
  bar.title = title;
  bar.elevation = 0;
  outer->addWidget(new OrvoAppBar(std::move(bar)));

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(14, 8, 14, 16);
  column->setSpacing(14);
  display_ = new _CalculatorDisplay(calculator_);
  // The stretches of 3 here and 5 for the keypad share the free height, as far as the minimum
  // sizes allow.
  column->addWidget(display_, 3);
  auto* keypad = new QWidget;
  keypad->setObjectName(QStringLiteral("calculator-keypad"));
  auto* grid = new QGridLayout(keypad);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(9);
  const QStringList& labels = keyLabels();
  for (int i = 0; i < labels.size(); ++i) {
    const QString label = labels[i];
    auto* key = new OrvoButton(OrvoButtonKind::filled, label);
    key->setObjectName(QStringLiteral("calculator-key-") + label);
    key->setAccessibleName(_semanticLabel(label));
    key->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // As narrow as 40, never lower than its label asks: the display gives up its room first.
    key->setMinimumWidth(40);
    key->setFocusPolicy(Qt::NoFocus);
    // The label is captured by value, since the loop's variable is gone by the time a key is
    // pressed.
    connect(key, &QAbstractButton::clicked, calculator_, [this, label] { calculator_->press(label); });
    grid->addWidget(key, i / 4, i % 4);
    keys_ << key;
  }
  // Five rows and four columns match the 20 labels; a changed key count needs these bounds changed
  // too.
  for (int row = 0; row < 5; ++row) grid->setRowStretch(row, 1);
  for (int col = 0; col < 4; ++col) grid->setColumnStretch(col, 1);
  column->addWidget(keypad, 5);

  // The builder wraps the content in a centred surface of at most 680 by 900 on a backdrop.
  // followLayout() decides later whether the page counts as a tablet.
  chrome_ = new OrvoTamberloResponsiveChrome(false, content, [](QWidget* inner) -> QWidget* {
    auto* surface = new OrvoTamberloSurface(inner);
    surface->setBorderRadius(OrvoCornerRadii::all(24));
    surface->setPadding(OrvoInsets::all(16));
    surface->setMaximumSize(680, 900);
    auto* holder = new QWidget;
    auto* centre = new QGridLayout(holder);
    centre->setContentsMargins(24, 24, 24, 24);
    // As large as the room allows up to its limit, in the middle.
    surface->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    centre->addWidget(surface, 0, 0);
    return new OrvoTamberloBackdrop(holder);
  });
  outer->addWidget(chrome_, 1);
  // The keys take no focus: what is typed reaches the page wherever the focus was left.
  new OrvoUnclaimedKeys(this, [this](QKeyEvent* key) { return typeKey(key); });
  // The watch may call back after the page has gone, so it holds a QPointer and tests it rather
  // than using this.
  QPointer<OrvoCalculatorPage> self(this);
  orvoWatchTamberloLook(this, [self] {
    if (self) {
      self->restyle();
      self->followLayout();
    }
  });
  restyle();
}

// Compares the visible text exactly and returns null for a label that is not on the keypad.
OrvoButton* OrvoCalculatorPage::key(const QString& label) const {
  for (OrvoButton* key : keys_) {
    if (key->text() == label) return key;
  }
  return nullptr;
}

// Starts from the digit colours and overrides them by group, replacing each key's whole style, so
// it can be run any number of times.
void OrvoCalculatorPage::restyle() {
  const CalculatorColors colors = calculatorColors(this);
  for (OrvoButton* key : keys_) {
    const QString label = key->text();
    QColor fill = colors.surface;
    QColor text = colors.ink;
    if (label == QStringLiteral("=")) {
      fill = colors.primary;
      text = colors.onPrimary;
    } else if (calculatorIsOperatorKey(label)) {
      fill = colors.softAccent;
    } else if (calculatorIsUtility(label)) {
      fill = colors.panel;
    }
    OrvoButtonStyle style;
    style.backgroundColor = orvoAllStates(fill);
    style.foregroundColor = orvoAllStates(text);
    OrvoShape shape;
    shape.radii = OrvoCornerRadii::all(22);
    style.shape = orvoAllStates(shape);
    OrvoTextStyle font;
    font.weight = 700;
    // Counts characters: "AC" has 2 and gets 28 points, "+/−" has 3 and gets 20 so that it fits a
    // narrow key.
    font.size = label.size() < 3 ? 28 : 20;
    style.textStyle = font;
    style.padding = OrvoInsets::all(0);
    key->setStyleOverride(style);
  }
  display_->update();
}

void OrvoCalculatorPage::followLayout() { chrome_->setTablet(tabletZurev(this)); }

void OrvoCalculatorPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  followLayout();
}

void OrvoCalculatorPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Both lookups start from this widget, whose surroundings may have changed since the constructor
  // ran, so they are repeated on show.
  restyle();
  followLayout();
}

QString OrvoCalculatorPage::labelForKey(int key) {
  // Relies on the digit key codes being consecutive: Key_7 minus Key_0 is 7, which added to '0'
  // gives '7'.
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return QString(QChar(u'0' + (key - Qt::Key_0)));
  switch (key) {
    case Qt::Key_Period:
    case Qt::Key_Comma: return QStringLiteral(".");
    case Qt::Key_Plus: return QStringLiteral("+");
    case Qt::Key_Minus:
    // 0x2212 is the code point of the true minus sign, for keyboards that send it instead of the
    // hyphen.
    case 0x2212: return QStringLiteral("\u2212");
    case Qt::Key_Asterisk:
    case Qt::Key_multiply: return QStringLiteral("\u00D7");
    case Qt::Key_Slash:
    case Qt::Key_division: return QStringLiteral("\u00F7");
    case Qt::Key_Percent: return QStringLiteral("%");
    case Qt::Key_Equal:
    case Qt::Key_Return:
    case Qt::Key_Enter: return QStringLiteral("=");
    case Qt::Key_Backspace: return QStringLiteral("\u232B");
    case Qt::Key_Escape: return QStringLiteral("AC");
    default: break;
  }
  return QString();
}

bool OrvoCalculatorPage::typeKey(QKeyEvent* event) {
  // Shift and the number pad are ignored because "+" or "%" often needs Shift. Any other modifier
  // leaves the key unclaimed, so shortcuts such as Ctrl+0 do not type.
  const Qt::KeyboardModifiers mods = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
  const QString label = mods == Qt::NoModifier ? labelForKey(event->key()) : QString();
  if (label.isEmpty()) return false;
  if (event->key() == Qt::Key_Escape) {
    // Escape is the clear key while there is something to clear; on a cleared calculator it is
    // the way out, as the back arrow. A held Escape only clears.
    const bool cleared = calculator_->display() == QStringLiteral("0") && calculator_->expression().isEmpty();
    if (cleared) {
      OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
      // Returning false leaves the key to others. Auto-repeat is refused so that holding Escape to
      // clear does not go on to close the page.
      if (event->isAutoRepeat() || !navigator || !navigator->canPop()) return false;
      navigator->maybePop();
      return true;
    }
  }
  calculator_->press(label);
  return true;
}
