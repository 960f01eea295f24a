/*
 * Puts three questions to the user (a folder name, a yes or no, a way to combine two orbs) and
 * holds the rules for names. Each asking coroutine builds its content, hands it to
 * orvoShowDialog() and awaits the QVariant the dialog closes with; the type of that variant tells
 * an answer from a cancel. The folder dialog applies one name check to its error line, its
 * "Create" button and its Enter key, so the three cannot disagree.
 */
#include "app/files/orvo_orb_dialogs.h"

#include <QtCore/QFuture>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <qcoro/qcorofuture.h>

#include "app/common/orvo_error.h"
#include "app/common/orvo_text.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"

namespace orvo::files {

namespace {

// The dialog box makes its own buttons from a list of actions, so a caller that needs one finds it
// by its exact text. The first match wins, and no match gives null, which callers must test.
OrvoButton* buttonLabelled(QWidget* box, const QString& label) {
  for (OrvoButton* button : box->findChildren<OrvoButton*>()) {
    if (button->text() == label) return button;
  }
  return nullptr;
}

// A choice of the drop dialog: its title, the line that explains it, and the value it answers.
OrvoListRow* dropChoice(const QString& title, const QString& explanation, const char* key, OrbDropAction action) {
  auto* row = new OrvoListRow(title, explanation);
  row->setObjectName(QString::fromUtf8(key));
  row->setSubtitleMaxLines(3);  // the whole explanation, on a phone at a large text size too
  row->setLeadingIcon(action == OrbDropAction::merge ? QStringLiteral("merge_type") : QStringLiteral("drive_file_move"));
  // The action travels as an int because chooseOrbDropAction() accepts an Int variant as a choice
  // and casts it back.
  QObject::connect(row, &OrvoListRow::clicked, row, [row, action] { orvoCloseModal(row, int(action)); });
  return row;
}

}  // namespace

std::optional<QString> orbFolderNameError(const QString& name) {
  if (name.isEmpty()) return QStringLiteral("Enter a folder name.");
  // A name with spaces around it is refused, not trimmed, so the folder gets exactly the name the
  // user typed.
  bool bad = name != orvoTrim(name) || name == QLatin1String(".") || name == QLatin1String("..") ||
             name.contains(u'/') || name.contains(u'\\');
  for (QChar c : name) bad = bad || c.unicode() < 32 || c.unicode() == 127;
  if (bad) return QStringLiteral("Use a name without slashes, control characters, or surrounding spaces.");
  // The limit counts UTF-8 bytes, not characters: 255 plain letters pass, while 128 two-byte
  // letters make 256 bytes and are refused.
  if (name.toUtf8().size() >= 256) return QStringLiteral("This folder name is too long.");
  return std::nullopt;
}

QString safeDirectoryName(const QString& orbitName) {
  QString name = orvoTrim(orbitName);
  for (QChar& c : name) {
    if (c == u'/' || c == u'\\' || c == QChar(0)) c = u'-';
  }
  // The test comes after trimming and replacing, so " a/b " gives "a-b" and "/" gives "-", which
  // is accepted, while "   " ends up empty and throws.
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
    throw OrvoFormatError(QStringLiteral("Orbit name is required"));
  }
  return name;
}

OrbFolderNameDialog::OrbFolderNameDialog(QWidget* parent) : QWidget(parent) {
  field_ = new OrvoTextField(QStringLiteral("Folder name"));
  field_->setObjectName(QStringLiteral("orbs-folder-name"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // "Create" carries a function in place of a fixed value, since the name is not known yet when
  // the box is built.
  auto* box = new OrvoDialogBox(QStringLiteral("New Folder"), field_,
                                {{QStringLiteral("Cancel"), QVariant()},
                                 {QStringLiteral("Create"), QVariant(), true, [this] { return QVariant(field_->text()); }}});
  layout->addWidget(box);
  create_ = buttonLabelled(box, QStringLiteral("Create"));
  if (create_) create_->setObjectName(QStringLiteral("orbs-create-folder"));
  connect(field_, &OrvoTextField::textChanged, this, [this] {
    // The first edit turns the error line on. Until then an untouched dialog shows no complaint,
    // although "Create" is already disabled for the empty name.
    showError_ = true;
    refresh();
  });
  connect(field_, &OrvoTextField::submitted, this, &OrbFolderNameDialog::submit);
  refresh();
  orvoFocusAtOnce(field_);
}

void OrbFolderNameDialog::submit() {
  // Enter in the field arrives here without passing through the "Create" button, so the disabled
  // button does not stop it and the name is checked again.
  if (!orbFolderNameError(field_->text())) {
    orvoCloseModal(this, field_->text());
    return;
  }
  showError_ = true;
  refresh();
}

void OrbFolderNameDialog::refresh() {
  const std::optional<QString> error = orbFolderNameError(field_->text());
  field_->setErrorText(showError_ ? error.value_or(QString()) : QString());
  if (create_) create_->setEnabled(!error);
}

QCoro::Task<std::optional<QString>> askOrbFolderName(QWidget* context) {
  auto* dialog = new OrbFolderNameDialog;
  QFuture<QVariant> closed = orvoShowDialog(context, dialog, {QStringLiteral("orbs-new-folder")});
  const QVariant result = co_await closed;
  // "Cancel" closes with an invalid variant, so anything but a string counts as no answer.
  if (!result.isValid() || result.userType() != QMetaType::QString) co_return std::nullopt;
  co_return result.toString();
}

QCoro::Task<bool> confirmOrbAction(QWidget* context, QString title, QString message, QString confirmLabel) {
  auto* text = new OrvoText(message);
  text->setWordWrap(true);
  text->setBreaksLongWords(true);
  auto* scroll = new OrvoScrollView(text);
  // A long message scrolls inside this height instead of stretching the dialog.
  scroll->setMaximumHeight(360);
  auto* box = new OrvoDialogBox(title, scroll, {{QStringLiteral("Cancel"), false}, {confirmLabel, true, true}});
  if (OrvoButton* confirm = buttonLabelled(box, confirmLabel)) confirm->setObjectName(QStringLiteral("orbs-confirm-operation"));
  QFuture<QVariant> closed = orvoShowDialog(context, box, {QStringLiteral("orbs-confirm")});
  const QVariant result = co_await closed;
  // "Cancel" answers false, and a result that is not a bool counts as false too, so nothing but
  // the confirming button gives true.
  co_return result.userType() == QMetaType::Bool && result.toBool();
}

QCoro::Task<std::optional<OrbDropAction>> chooseOrbDropAction(QWidget* context, QString source, QString target) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  auto* pair = new OrvoText(source + QStringLiteral(" → ") + target);
  pair->setWordWrap(true);
  pair->setBreaksLongWords(true);
  column->addWidget(pair);
  column->addWidget(dropChoice(QStringLiteral("Merge"), QStringLiteral("Combine contents into one larger orb."),
                               "orbs-drop-merge", OrbDropAction::merge));
  column->addWidget(dropChoice(QStringLiteral("Initiate"), QStringLiteral("Keep this folder intact inside the other orb."),
                               "orbs-drop-initiate", OrbDropAction::initiate));
  auto* box = new OrvoDialogBox(QStringLiteral("Organize Doda"), content, {{QStringLiteral("Cancel"), QVariant()}});
  QFuture<QVariant> closed = orvoShowDialog(context, box, {QStringLiteral("orbs-drop-choice")});
  const QVariant result = co_await closed;
  // The two choice rows close with an int; "Cancel" closes with an invalid variant and falls out
  // here.
  if (result.userType() != QMetaType::Int) co_return std::nullopt;
  co_return static_cast<OrbDropAction>(result.toInt());
}

}  // namespace orvo::files
