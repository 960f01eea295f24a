// What the Helix dialogs share: reading status fields, and the plain pieces every dialog is made of.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <nlohmann/json_fwd.hpp>

class OrvoButton;
class OrvoText;
class OrvoTextField;
class QVBoxLayout;
class QWidget;

// True only for the JSON value true.
bool orvoHelixFlag(const nlohmann::ordered_json& object, const char* key);
// A finite number as whole milliseconds; 0 when absent or not a number.
qint64 orvoHelixMillis(const nlohmann::ordered_json& object, const char* key);
// The integers of the "layers" list.
QList<int> orvoHelixLayers(const nlohmann::ordered_json& status);
// A text field, or the empty text.
QString orvoHelixString(const nlohmann::ordered_json& object, const char* key);

// Names the action button labelled `label` inside `box` (for tests and accessibility).
void orvoHelixName(QWidget* box, const QString& label, const char* name);
// A wrapped plain-text line added to the column, hidden until it has text.
OrvoText* orvoHelixLine(QVBoxLayout* column, const char* name);
// A field whose text is shown as dots, without predictions or suggestions.
OrvoTextField* orvoHelixHiddenField(const QString& label, const char* name);
// Lays out a dialog: the titled box with the scrollable body and the actions in a row below it.
void orvoHelixDialogFrame(QWidget* dialog, const QString& title, QWidget* body, const QList<OrvoButton*>& actions);
