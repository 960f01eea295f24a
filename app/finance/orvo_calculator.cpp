/*
 * Drives the calculator as a state machine over the shown text: press() routes a label to one
 * handler, which reads its operand by parsing display_ through _value() and writes results through
 * _show(). accumulator_ and pendingOperator_ hold the left side of an unfinished calculation,
 * lastOperator_ and lastOperand_ what a repeated "=" applies again. startNew_ decides whether the
 * next digit replaces the display or extends it. Failures go through _fail(), which puts a
 * sentence in display_ that the next press clears.
 */
#include "app/finance/orvo_calculator.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// The labels are typographic signs, not ASCII. Results carry the same U+2212, which from_chars
// cannot read, so _valueOf() swaps it for "-" first.
const QString kMinus = QStringLiteral("\u2212");
const QString kPlus = QStringLiteral("+");
const QString kTimes = QStringLiteral("\u00D7");
const QString kDivide = QStringLiteral("\u00F7");

bool calculatorIsDigit(const QString& label) {
  return label.size() == 1 && label[0] >= QLatin1Char('0') && label[0] <= QLatin1Char('9');
}

bool calculatorIsOperator(const QString& label) {
  return label == kPlus || label == kMinus || label == kTimes || label == kDivide;
}

}  // namespace

const QString OrvoCalculatorModel::kDivideByZero = QStringLiteral("Cannot divide by zero");
const QString OrvoCalculatorModel::kError = QStringLiteral("Error");

OrvoCalculatorModel::OrvoCalculatorModel(QObject* parent) : QObject(parent) {}

void OrvoCalculatorModel::press(const QString& label) {
  // A sentence is no operand, so the start state is restored before the key acts: after "Error",
  // "+" begins with 0.
  if ((display_ == kDivideByZero || display_ == kError) && label != QStringLiteral("AC")) _reset();
  if (calculatorIsDigit(label)) _enterDigit(label);
  else if (label == QStringLiteral(".")) _enterDecimal();
  else if (calculatorIsOperator(label)) _chooseOperator(label);
  else if (label == QStringLiteral("=")) _equals();
  else if (label == QStringLiteral("+/\u2212")) _toggleSign();
  else if (label == QStringLiteral("%")) _percent();
  else if (label == QStringLiteral("\u232B")) _backspace();
  else if (label == QStringLiteral("AC")) _reset();
  Q_EMIT changed();
}

QString OrvoCalculatorModel::_format(double x) {
  if (x == 0) return QStringLiteral("0");  // also minus zero
  // Wide enough for every finite double written out in full.
  char buffer[400];
  const bool whole = std::trunc(x) == x;
  // Whole numbers show their exact digits, also beyond 2^63; the rest ten decimals, rounded from
  // the double itself.
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, whole ? 0 : 10);
  if (error != std::errc()) return kError;
  QString text = QString::fromLatin1(buffer, end - buffer);
  // 2.5 is written as "2.5000000000" and trimmed to "2.5"; 1e-11 rounds to "0.0000000000" and ends
  // as "0.", since the loop stops at the point.
  if (!whole) {
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    // A tiny negative value rounds to zero: it shows as "0.", never with a minus.
    if (text == QStringLiteral("-0.")) text = QStringLiteral("0.");
  }
  if (text.startsWith(QLatin1Char('-'))) text.replace(0, 1, kMinus);
  return text;
}

std::optional<double> OrvoCalculatorModel::_valueOf(const QString& text) const {
  QByteArray ascii = text.toUtf8();
  const QByteArray minus = kMinus.toUtf8();
  if (ascii.startsWith(minus)) ascii.replace(0, minus.size(), "-");
  double value = 0;
  const char* begin = ascii.constData();
  const char* end = begin + ascii.size();
  const auto [ptr, error] = std::from_chars(begin, end, value);
  if (error == std::errc::result_out_of_range) {
    // Too small is zero; too large is beyond what can be computed.
    const QByteArray whole = ascii.left(ascii.indexOf('.') < 0 ? ascii.size() : ascii.indexOf('.'));
    // Digits before the point tell the two range errors apart: a 400-digit integer has a nonzero
    // one, a long "0.000…1" has none.
    if (std::any_of(whole.begin(), whole.end(), [](char c) { return c >= '1' && c <= '9'; })) return std::nullopt;
    return 0.0;
  }
  if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// On nothing, the failure is already shown and the pending calculation dropped, so callers only
// have to return.
std::optional<double> OrvoCalculatorModel::_value() {
  const std::optional<double> value = _valueOf(display_);
  if (!value) _fail(kError);
  return value;
}

void OrvoCalculatorModel::_fail(const QString& sentence) {
  display_ = sentence;
  accumulator_.reset();
  pendingOperator_.reset();
  startNew_ = true;
}

bool OrvoCalculatorModel::_show(double x) {
  if (!std::isfinite(x)) {
    _fail(kError);
    return false;
  }
  display_ = _format(x);
  return true;
}

void OrvoCalculatorModel::_enterDigit(const QString& digit) {
  // A lone "0" is replaced, not extended: 0 then 7 shows "7", while "0." then 7 shows "0.7".
  if (!startNew_ && display_ != QStringLiteral("0")) {
    display_ += digit;
    return;
  }
  if (startNew_ && !pendingOperator_) {
    // A new calculation after "=" forgets the repeat.
    lastOperator_.reset();
    lastOperand_.reset();
    expression_.clear();
  }
  display_ = digit;
  startNew_ = false;
}

void OrvoCalculatorModel::_enterDecimal() {
  if (startNew_) {
    display_ = QStringLiteral("0.");
    startNew_ = false;
    return;
  }
  if (!display_.contains(QLatin1Char('.'))) display_ += QLatin1Char('.');
}

void OrvoCalculatorModel::_chooseOperator(const QString& op) {
  // With no operator pending, or one just chosen, the shown number becomes the left operand and
  // nothing is calculated, so 5 + × only swaps the operator. Otherwise the pending step runs
  // first: 2 + 3 × shows 5 and waits for its right operand.
  if (!pendingOperator_ || startNew_) {
    const std::optional<double> value = _value();
    if (!value) return;
    accumulator_ = *value;
  } else if (!_applyPending()) {
    return;
  }
  pendingOperator_ = op;
  expression_ = _format(*accumulator_) + QLatin1Char(' ') + op;
  startNew_ = true;
}

// False means a failure is already shown and the caller must stop. Rounding carries on through a
// chain: 1 ÷ 3 shows 0.3333333333, and × 3 then gives 0.9999999999.
bool OrvoCalculatorModel::_applyPending() {
  if (!accumulator_ || !pendingOperator_) return true;
  const std::optional<double> right = _value();
  if (!right) return false;
  if (!_apply(*pendingOperator_, *accumulator_, *right)) return false;
  // The shown result, not the exact one, is the next left operand.
  accumulator_ = _valueOf(display_);
  return accumulator_.has_value();
}

bool OrvoCalculatorModel::_apply(const QString& op, double a, double b) {
  // Tested before dividing, because a double division by zero gives an infinity or NaN and would
  // end in the general error.
  if (op == kDivide && b == 0) {
    _fail(kDivideByZero);
    return false;
  }
  double result = 0;
  if (op == kPlus) result = a + b;
  else if (op == kMinus) result = a - b;
  else if (op == kTimes) result = a * b;
  else result = a / b;
  return _show(result);
}

void OrvoCalculatorModel::_equals() {
  if (accumulator_ && pendingOperator_) {
    const std::optional<double> right = _value();
    if (!right) return;
    const double left = *accumulator_;
    const QString op = *pendingOperator_;
    // Set before _apply(), so a failed calculation still leaves its expression, such as "5 ÷ 0 =".
    expression_ = _format(left) + QLatin1Char(' ') + op + QLatin1Char(' ') + _format(*right) + QStringLiteral(" =");
    if (!_apply(op, left, *right)) return;
    // Kept for the repeat: 2 + 3 = shows 5, and further presses of "=" show 8, then 11.
    lastOperator_ = op;
    lastOperand_ = *right;
    accumulator_.reset();
    pendingOperator_.reset();
    startNew_ = true;
  } else if (lastOperator_ && lastOperand_) {
    const std::optional<double> current = _value();
    if (!current) return;
    expression_ = _format(*current) + QLatin1Char(' ') + *lastOperator_ + QLatin1Char(' ') + _format(*lastOperand_) +
                  QStringLiteral(" =");
    _apply(*lastOperator_, *current, *lastOperand_);
    startNew_ = true;
  }
}

void OrvoCalculatorModel::_toggleSign() {
  const std::optional<double> value = _value();
  if (value && *value != 0) _show(-*value);
}

void OrvoCalculatorModel::_percent() {
  const std::optional<double> value = _value();
  // Takes a hundredth of the shown number alone, whatever is pending: 200 + 10 % shows 0.1, and
  // "=" then gives 200.1.
  if (value) _show(*value / 100);
}

void OrvoCalculatorModel::_backspace() {
  if (startNew_) return;
  // The minus is not a digit: backspace on "−5" gives "0", not a bare minus that could not be
  // parsed.
  const qsizetype digits = display_.startsWith(kMinus) ? display_.size() - 1 : display_.size();
  if (digits > 1) display_.chop(1);
  else display_ = QStringLiteral("0");
}

void OrvoCalculatorModel::_reset() {
  display_ = QStringLiteral("0");
  expression_.clear();
  accumulator_.reset();
  pendingOperator_.reset();
  lastOperator_.reset();
  lastOperand_.reset();
  startNew_ = false;
}
