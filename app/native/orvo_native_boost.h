// The Boost page: the menu of writing and thinking tools (the plain "Boost" menu of ten routes or
// the "Vevivor Iduvu" menu of eleven Zizerod items) and, inside it, the page of the chosen tool,
// the teacher or a report pipeline. Every page opened here is kept, one per key, until the Boost
// page closes, so what the user typed survives moves between the menu and the tools; only the page
// on screen animates and hears the back gesture.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtWidgets/QWidget>
#include <memory>
#include <optional>

#include "app/personal/notebook/orvo_productivity_notebook.h"
#include "app/ports/orvo_native_programs.h"
#include "app/ports/orvo_route_ids.h"

class QStackedLayout;

// The about text of a Zizerod menu item: the blurb, the route's description, what to provide, the
// module's steps and, for the two nine-phase items, what happens in each phase.
QString orvoTrinityBoostItemInformation(const OrvoTrinityBoostItem& item);
// The first Zizerod item of a route; none for Vaderez and App 3D.
std::optional<OrvoTrinityBoostItem> orvoTrinityBoostItemOf(OrvoNativeBoostRoute route);

class OrvoNativeBoost : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoNativeBoost(OrvoNativeBoostInputs inputs, QWidget* parent = nullptr);
  ~OrvoNativeBoost() override;

  // "ministry", the current route's id, else "menu".
  QString currentKey() const;
  // The stored pages' keys in the order first seen, and the page of a key (null when not built).
  QStringList pageKeys() const;
  QWidget* page(const QString& key) const;
  // The store every tool and pipeline page saves to; null without a usable home.
  const std::shared_ptr<const OrvoProductivityNotebookStore>& notebook() const { return notebook_; }

  // What a menu tile does.
  void open(std::optional<OrvoNativeBoostRoute> route, bool ministry);
  // The back step of the menu and of every page inside.
  void back();

 private:
  void showCurrent();
  QWidget* build();
  QWidget* buildMenu();

  OrvoNativeBoostInputs inputs_;
  std::optional<OrvoNativeBoostRoute> route_;
  bool ministry_ = false;
  std::shared_ptr<const OrvoProductivityNotebookStore> notebook_;
  QStackedLayout* stack_;
  QList<std::pair<QString, QWidget*>> pages_;
};
