// The four-function calculator with immediate execution: each operator applies the pending
// operation at once, "=" repeats the last operation, and every operand taken from the screen is
// the value of its shown text (results show at most ten decimals).
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <optional>

class OrvoCalculatorModel : public QObject {
  Q_OBJECT
 public:
  static const QString kDivideByZero;  // "Cannot divide by zero"
  static const QString kError;         // a result beyond the double range

  explicit OrvoCalculatorModel(QObject* parent = nullptr);

  const QString& display() const { return display_; }
  const QString& expression() const { return expression_; }

  // Applies one key by its label ("0".."9", ".", "+", "−", "×", "÷", "=", "+/−", "%", "⌫", "AC");
  // any other label changes nothing. Listeners hear changed() after every press.
  void press(const QString& label);

  // A real as the screen shows it: whole numbers without a point, others with at most ten
  // decimals (trailing zeros removed, the point kept), U+2212 for minus, never a negative zero.
  static QString _format(double x);

 Q_SIGNALS:
  void changed();

 private:
  void _enterDigit(const QString& digit);
  void _enterDecimal();
  void _chooseOperator(const QString& op);
  bool _applyPending();
  bool _apply(const QString& op, double a, double b);
  void _equals();
  void _toggleSign();
  void _percent();
  void _backspace();
  void _reset();
  // The shown number; none for a text beyond the double range (which then shows the error).
  std::optional<double> _value();
  std::optional<double> _valueOf(const QString& text) const;
  // Shows x, or the error for a value beyond the double range; false then.
  bool _show(double x);
  void _fail(const QString& sentence);

  QString display_ = QStringLiteral("0");
  QString expression_;
  std::optional<double> accumulator_;
  std::optional<QString> pendingOperator_;
  std::optional<QString> lastOperator_;
  std::optional<double> lastOperand_;
  bool startNew_ = false;
};
