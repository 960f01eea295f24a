// The small dialogs and name rules the Doda screens share: the folder-name rule and its "New
// Folder" dialog, the safe folder name of an orbit, the confirmation of an operation and the
// choice between merging and initiating when one orb is dropped on another.
//
// The dialogs are pushed on the outermost navigator above the context; each answers when it
// closes, and a dismissal (a tap outside, Escape) answers like Cancel. Callers must not touch the
// context after the await without checking it still exists.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class OrvoButton;
class OrvoTextField;

namespace orvo::files {

enum class OrbDropAction { merge, initiate };

// The sentence that says what is wrong with a typed folder name, or nothing when it is acceptable.
std::optional<QString> orbFolderNameError(const QString& name);
// A folder name from an orbit name: trimmed, "/", "\" and NUL made "-". Throws OrvoFormatError
// "Orbit name is required" when that leaves "", "." or "..".
QString safeDirectoryName(const QString& orbitName);

// The "New Folder" dialog: the name as typed, or nothing when cancelled.
QCoro::Task<std::optional<QString>> askOrbFolderName(QWidget* context);
// True only when the user pressed the confirming button.
QCoro::Task<bool> confirmOrbAction(QWidget* context, QString title, QString message, QString confirmLabel);
// Merge or initiate, or nothing when cancelled.
QCoro::Task<std::optional<OrbDropAction>> chooseOrbDropAction(QWidget* context, QString source, QString target);

// The content of the "New Folder" dialog: the name field and its error line, "Cancel" and "Create".
class OrbFolderNameDialog : public QWidget {
  Q_OBJECT
 public:
  explicit OrbFolderNameDialog(QWidget* parent = nullptr);
  OrvoTextField* field() const { return field_; }
  OrvoButton* createButton() const { return create_; }
  bool showsError() const { return showError_; }
  // Closes with the name when it is acceptable; otherwise shows why and stays open.
  void submit();

 private:
  void refresh();
  OrvoTextField* field_;
  OrvoButton* create_ = nullptr;
  bool showError_ = false;
};

}  // namespace orvo::files
