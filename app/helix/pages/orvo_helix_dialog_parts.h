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
// A text as it stands, a number in decimal (an integer without a fraction); anything else empty.
QString orvoHelixValueText(const nlohmann::ordered_json& value);

// Names the action button labelled `label` inside `box` (for tests and accessibility).
void orvoHelixName(QWidget* box, const QString& label, const char* name);
// A wrapped plain-text line added to the column, hidden until it has text.
OrvoText* orvoHelixLine(QVBoxLayout* column, const char* name);
// Sets the line's text, hidden when empty; a new text is scrolled into view (a dialog keeps the size
// it opened with, so a message that appears later may lie below the fold).
void orvoHelixSay(OrvoText* line, const QString& text);
// A field whose text is shown as dots, without predictions or suggestions.
OrvoTextField* orvoHelixHiddenField(const QString& label, const char* name);
// Lays out a dialog: the titled box with the scrollable body and the actions in a row below it.
void orvoHelixDialogFrame(QWidget* dialog, const QString& title, QWidget* body, const QList<OrvoButton*>& actions);
