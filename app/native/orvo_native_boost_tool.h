// One Boost tool's page: a request (with detail fields for two tools), BEGIN through the host's
// tool operation, the reply, and saving it to the tool's notebook. For Professor Vaderez the same
// state shows as a conversation with the teacher. The state lives as long as the page; the page
// that holds it (the Boost page) keeps it across moves to its menu and back.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/native/kit/orvo_native_kit.h"
#include "app/personal/notebook/orvo_productivity_notebook.h"
#include "app/ports/orvo_native_input_adapters.h"
#include "app/ports/orvo_route_ids.h"

class QVBoxLayout;
class OrvoButton;
class OrvoLinearProgress;
class OrvoPhoneScaffold;
class OrvoScrollView;
class OrvoText;
class OrvoTextArea;

struct OrvoNativeBoostToolInputs {
  OrvoNativeBoostRoute route = OrvoNativeBoostRoute::stressManagement;
  std::function<void()> onBack;
  std::function<void()> onHome;
  OrvoNativeBoostMissionInputAdapters adapters;
  // The Boost page's notes; null when it has none (no usable home): saves fail with their sentence.
  std::shared_ptr<const OrvoProductivityNotebookStore> notebook;
  std::optional<QString> title;        // the Zizerod item's title
  std::optional<QString> information;  // the Zizerod item's about text
};

struct OrvoBoostTeacherTurn {
  bool teacher = false;
  QString text;
  bool operator==(const OrvoBoostTeacherTurn&) const = default;
};

class OrvoNativeBoostTool : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoNativeBoostTool(OrvoNativeBoostToolInputs inputs, QWidget* parent = nullptr);
  ~OrvoNativeBoostTool() override;

  OrvoNativeBoostRoute route() const { return inputs_.route; }
  bool isTeacher() const { return inputs_.route == OrvoNativeBoostRoute::vaderez; }
  // The Zizerod title when given, else the route's.
  QString pageTitle() const;

  QString request() const;
  void setRequest(const QString& text);
  // The detail field of a key (null for keys the route does not have).
  OrvoTextArea* detailField(const QString& key) const;
  const std::optional<QString>& reply() const { return reply_; }
  const std::optional<QString>& teacherNotice() const { return teacherNotice_; }
  const QList<OrvoBoostTeacherTurn>& conversation() const { return conversation_; }
  bool isBusy() const { return busy_; }

  // BEGIN (and the teacher's send).
  QCoro::Task<void> begin();
  // SAVE TO NOTEBOOK (and the teacher's Save Notebook).
  QCoro::Task<void> saveNote();
  // NOTEBOOK: the route's notebook sheet; completes when it is dismissed.
  void openNotebook();

  OrvoPhoneScaffold* scaffold() const { return scaffold_; }

 Q_SIGNALS:
  void stateChanged();

 private:
  QWidget* buildToolPage();
  QWidget* buildTeacher();
  void refresh();
  void rebuildConversation();

  OrvoNativeBoostToolInputs inputs_;
  std::optional<QString> reply_;
  std::optional<QString> teacherNotice_;
  QList<OrvoBoostTeacherTurn> conversation_;
  bool busy_ = false;

  OrvoPhoneScaffold* scaffold_ = nullptr;
  // The tool layout.
  NativeTextField* requestField_ = nullptr;
  QList<std::pair<QString, NativeTextField*>> fields_;
  NativeButton* begin_ = nullptr;
  NativeOutput* output_ = nullptr;
  QWidget* outputGap_ = nullptr;
  // The teacher layout.
  OrvoTextArea* teacherInput_ = nullptr;
  OrvoScrollView* conversationView_ = nullptr;
  QVBoxLayout* turns_ = nullptr;
  OrvoText* emptyConversation_ = nullptr;
  OrvoLinearProgress* progress_ = nullptr;
  OrvoText* notice_ = nullptr;
  OrvoButton* teacherSave_ = nullptr;
  OrvoButton* send_ = nullptr;
  int shownTurns_ = -1;
};
