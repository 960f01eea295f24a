// The page a confirmed offering opens: the words of acceptance over the living wallpaper of the
// "god" destination, and the altar's progress as the backend reported it. "Close to Home" leaves
// every page above the first one of its navigator; the system back returns to the inventory.
#pragma once

#include <QtWidgets/QWidget>
#include <memory>

#include "app/rewards/orvo_store_service.h"

class OrvoButton;
class OrvoLinearProgress;
class OrvoPageRegistry;
class OrvoText;
class QVariantAnimation;

class OrvoOfferingMountainPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kEntranceMs = 1600;
  static constexpr int kProgressMs = 1100;

  // The wallpaper comes from `pages` (black while no program registers one).
  explicit OrvoOfferingMountainPage(OrvoOfferingProgress progress, std::shared_ptr<const OrvoPageRegistry> pages = nullptr,
                                    QWidget* parent = nullptr);
  ~OrvoOfferingMountainPage() override;

  const OrvoOfferingProgress& progress() const { return progress_; }
  // Where the bar is heading: altarRings / 1,000,000, or full at the highest level.
  double progressTarget() const;
  QWidget* wallpaper() const { return wallpaper_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void closeToHome();
  void place();

  OrvoOfferingProgress progress_;
  QWidget* wallpaper_ = nullptr;
  QWidget* shade_;
  QWidget* words_;
  QWidget* card_;
  OrvoButton* close_;
  OrvoLinearProgress* bar_;
  QVariantAnimation* entrance_;
  QVariantAnimation* filling_;
};
