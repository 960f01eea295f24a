// The calculator's page: the shared app bar, the display of the model's expression and number,
// and a grid of 20 keys that hand their labels to the model (no press sound). A hardware keyboard
// types the same labels; Escape clears, and on a cleared calculator leaves the page.
#pragma once

#include <QtWidgets/QWidget>

class OrvoButton;
class OrvoCalculatorModel;
class OrvoTamberloResponsiveChrome;
class QKeyEvent;

// The display box: the expression (or "Ready") above the number, both at the bottom right.
class _CalculatorDisplay : public QWidget {
  Q_OBJECT
 public:
  explicit _CalculatorDisplay(OrvoCalculatorModel* model, QWidget* parent = nullptr);
  // What it shows now.
  QString expressionText() const;
  QString displayText() const;
  // The number's point size after scaling it down to fit the width.
  double displaySize() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  OrvoCalculatorModel* model_;
};

class OrvoCalculatorPage : public QWidget {
  Q_OBJECT
 public:
  static const QStringList& keyLabels();  // the 20 keys, row by row
  static QString _semanticLabel(const QString& key);

  explicit OrvoCalculatorPage(QWidget* parent = nullptr);
  OrvoCalculatorModel* model() const { return calculator_; }
  OrvoButton* key(const QString& label) const;
  // The key label a hardware key stands for, or "" for none.
  static QString labelForKey(int key);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void restyle();
  void followLayout();
  // A hardware key as the key on screen it stands for: true when it was one.
  bool typeKey(QKeyEvent* event);

  OrvoCalculatorModel* calculator_;
  _CalculatorDisplay* display_ = nullptr;
  OrvoTamberloResponsiveChrome* chrome_ = nullptr;
  QList<OrvoButton*> keys_;
};
