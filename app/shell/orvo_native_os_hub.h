// The native OS hub: every native program under its category, each opened on tap from the home's
// builders, or in a local draft workspace when it has none.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

#include "app/ports/orvo_native_programs.h"
#include "app/ports/orvo_route_ids.h"

class OrvoText;
class OrvoTextArea;

// One row of the hub: a category heading, or a program tile.
struct OrvoHubListItem {
  std::optional<OrvoNativeOsCategory> category;
  std::optional<OrvoNativeProgram> program;
};

// Every category in declaration order, each followed by its programs in the hub's order (34 rows).
const QList<OrvoHubListItem>& orvoNativeOsHubItems();

// A program route's name, "/native-os/" + slug.
QString orvoNativeProgramRouteName(OrvoNativeProgram program);
// Its route settings: Diagnostics & Settings opens and closes without the route sounds (a silent
// OrvoOsSoundRouteSettings); every other program sounds (no settings).
QVariant orvoNativeProgramRouteSettings(OrvoNativeProgram program);

class OrvoNativeOsHub : public QWidget {
  Q_OBJECT
 public:
  struct Fields {
    std::function<void()> back;
    std::function<void()> home;
    // Programs whose page the hub frames itself.
    QHash<OrvoNativeProgram, std::function<QWidget*()>> contextBuilders;
    // Programs that bring their own frame.
    QHash<OrvoNativeProgram, OrvoNativePageBuilder> connectedBuilders;
  };

  explicit OrvoNativeOsHub(Fields fields, QWidget* parent = nullptr);

  bool isConnected(OrvoNativeProgram program) const;
  // Pushes the program's page onto the page stack nearest to `context`.
  void openProgram(QWidget* context, OrvoNativeProgram program);
  // Closes the page `context` belongs to (never a stack's first page): a retained tab's current
  // page through the tab's own close, any other by removing exactly its route.
  static void removeCurrentRoute(QWidget* context);

 private:
  QWidget* buildHeader();
  QWidget* buildTile(OrvoNativeProgram program);

  Fields fields_;
};

// The local draft of a program without builders: kept in the field for the open page only.
class OrvoNativeProgramWorkspace : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoNativeProgramWorkspace(OrvoNativeProgram program, QWidget* parent = nullptr);

  OrvoTextArea* draftField() const { return draft_; }
  // The status shown under the button, or "" before the first keep.
  QString status() const;
  void keepDraft();

 private:
  OrvoNativeProgram program_;
  OrvoTextArea* draft_ = nullptr;
  OrvoText* status_ = nullptr;
};
