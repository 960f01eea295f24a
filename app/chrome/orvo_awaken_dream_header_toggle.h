// The appearance control of a page header: it shows the appearance in force (awake or dream). The
// run's appearance never changes, so there is nothing to switch to and the control only shows it;
// `expanded` adds the appearance's name beside its icon.
#pragma once

#include <QtWidgets/QWidget>

class OrvoButton;

class OrvoAwakenDreamHeaderToggle : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoAwakenDreamHeaderToggle(bool expanded = false, QWidget* parent = nullptr);
  bool expanded() const { return expanded_; }
  // The words it shows or reads out for the appearance in force.
  QString label() const;

 protected:
  bool event(QEvent* event) override;

 private:
  void restyle();
  bool expanded_;
  OrvoButton* button_;
};
