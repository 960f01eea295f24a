// "Velmor World", the community's world directory: a sorted directory of location clusters and a
// form for the member's private location and public visibility. Nothing supplies clusters or a
// location service yet, so refresh and save only say which connection is missing; what is typed
// stays on the page until it closes and is neither stored nor sent.
#pragma once

#include <QtWidgets/QWidget>
#include <optional>

class OrvoSwitch;
class OrvoTextField;
class QStackedLayout;

// One location cluster of the directory (no source delivers any yet).
struct OrvoWorldCluster {
  QString id;
};

class OrvoNativeQnmWorld : public QWidget {
  Q_OBJECT
 public:
  enum class View { directory, cluster, settings };

  explicit OrvoNativeQnmWorld(QList<OrvoWorldCluster> clusters, QWidget* parent = nullptr);

  View view() const { return view_; }
  std::optional<QString> status() const { return status_; }
  bool isVisibleInWorld() const { return visible_; }
  OrvoTextField* field(const QString& key) const;
  OrvoSwitch* visibilitySwitch() const { return visibility_; }

  void refresh();
  void openSettings();
  void saveLocation();
  void back();
  void home();

 private:
  void showView(View view);
  void setStatus(std::optional<QString> status);

  QList<OrvoWorldCluster> clusters_;
  std::optional<OrvoWorldCluster> selected_;
  View view_ = View::directory;
  bool visible_ = false;
  std::optional<QString> status_;
  QStackedLayout* views_;
  QList<QWidget*> notices_;  // the status notice of each view, in View order
  QList<OrvoTextField*> fields_;
  OrvoSwitch* visibility_;
};
