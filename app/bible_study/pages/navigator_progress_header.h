// The top of the study navigator's page: the study rank and hours of the open progress, a thin
// bar toward the next rank and, while there is one, that rank and its hours. Rebuilt whenever the
// progress notifies.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <memory>

class NavigatorProgress;
class OrvoLinearProgress;
class OrvoText;

class NavigatorProgressHeader : public QWidget {
  Q_OBJECT
 public:
  explicit NavigatorProgressHeader(std::shared_ptr<NavigatorProgress> progress, QWidget* parent = nullptr);
  ~NavigatorProgressHeader() override;

  QString rankText() const;
  QString hoursText() const;
  // Empty while no next rank is shown.
  QString nextText() const;
  double barValue() const;

 private:
  void rebuild();

  std::shared_ptr<NavigatorProgress> progress_;
  OrvoText* rank_;
  OrvoText* hours_;
  OrvoLinearProgress* bar_;
  OrvoText* next_;
};
