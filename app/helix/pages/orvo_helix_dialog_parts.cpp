/*
 * Reads loosely typed JSON status fields into Qt values and builds the widgets that the Helix
 * dialogs have in common. The readers never throw on a missing or mistyped field: each falls back
 * to false, 0, an empty list or empty text, so callers need no checks of their own. On the widget
 * side, a line made by orvoHelixLine starts hidden and is then driven through orvoHelixSay, while
 * orvoHelixDialogFrame puts a finished body and its buttons into the dialog.
 */
#include "app/helix/pages/orvo_helix_dialog_parts.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QScrollArea>
#include <QtCore/QPointer>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"

namespace {

// Hidden Helix text shows "•" for each character, whatever the platform's mask.
class HelixBulletStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* data) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return 0x2022;
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
};

// One style serves all hidden fields, because QWidget::setStyle does not take ownership. The
// application object owns it, and once that has deleted it the QPointer reads null, so a later
// call builds a new one instead of returning a dangling pointer.
QStyle* helixBulletStyle() {
  static QPointer<QStyle> style;
  if (!style) {
    style = new HelixBulletStyle;
    style->setParent(qApp);
  }
  return style;
}

}  // namespace

bool orvoHelixFlag(const nlohmann::ordered_json& object, const char* key) {
  if (!object.is_object()) return false;
  const auto found = object.find(key);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

qint64 orvoHelixMillis(const nlohmann::ordered_json& object, const char* key) {
  if (!object.is_object()) return 0;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number()) return 0;
  // An unsigned value above INT64_MAX is capped, since a plain cast would turn it negative:
  // 18446744073709551615 becomes 9223372036854775807.
  if (found->is_number_integer()) return found->is_number_unsigned() ? qint64(std::min<std::uint64_t>(found->get<std::uint64_t>(), INT64_MAX)) : found->get<qint64>();
  const double value = found->get<double>();
  if (!std::isfinite(value)) return 0;
  // Casting a double outside the qint64 range is undefined, so the limits sit just inside 2^63
  // (about 9.223e18). Other values lose their fraction towards zero: 1500.9 gives 1500.
  return value >= 9.2e18 ? INT64_MAX : value <= -9.2e18 ? INT64_MIN : qint64(value);
}

QList<int> orvoHelixLayers(const nlohmann::ordered_json& status) {
  QList<int> layers;
  if (!status.is_object()) return layers;
  const auto found = status.find("layers");
  if (found == status.end() || !found->is_array()) return layers;
  for (const auto& layer : *found) {
    // Order and duplicates are kept and unusable entries are skipped: [3, 1, 1, 7, "2", 2.0] gives
    // 3, 1, 1, as 2.0 is stored as a float.
    if (layer.is_number_integer() && layer.get<qint64>() >= 1 && layer.get<qint64>() <= 3) layers.append(int(layer.get<qint64>()));
  }
  return layers;
}

QString orvoHelixString(const nlohmann::ordered_json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
}

QString orvoHelixValueText(const nlohmann::ordered_json& value) {
  if (value.is_number_integer()) {
    return value.is_number_unsigned() ? QString::number(value.get<std::uint64_t>()) : QString::number(value.get<qint64>());
  }
  if (value.is_number()) return QString::number(value.get<double>());
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  return {};
}

void orvoHelixName(QWidget* box, const QString& label, const char* name) {
  for (OrvoButton* button : box->findChildren<OrvoButton*>()) {
    if (button->text() == label) button->setObjectName(QString::fromLatin1(name));
  }
}

OrvoText* orvoHelixLine(QVBoxLayout* column, const char* name) {
  auto* line = new OrvoText;
  line->setObjectName(QString::fromLatin1(name));
  line->setTextFormat(Qt::PlainText);
  line->setWordWrap(true);
  // Messages name places, files and what the server answered.
  line->setBreaksLongWords(true);
  line->hide();
  column->addWidget(line);
  return line;
}

void orvoHelixSay(OrvoText* line, const QString& text) {
  // Compared before setText overwrites the old text, so that repeating the same message from a
  // refresh does not pull the scroll position back to this line.
  const bool changed = line->text() != text;
  line->setText(text);
  line->setVisible(!text.isEmpty());
  if (!changed || text.isEmpty()) return;
  orvoScrollIntoView(line);
}

OrvoTextField* orvoHelixHiddenField(const QString& label, const char* name) {
  auto* field = new OrvoTextField(label);
  field->setObjectName(QString::fromLatin1(name));
  QLineEdit* edit = field->lineEdit();
  edit->setStyle(helixBulletStyle());
  edit->setEchoMode(QLineEdit::Password);
  edit->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhHiddenText);
  return field;
}

void orvoHelixDialogFrame(QWidget* dialog, const QString& title, QWidget* body, const QList<OrvoButton*>& actions) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new OrvoScrollView(body);
  body->setAutoFillBackground(false);  // QScrollArea::setWidget turns it on: the dialog's own surface shows through
  scroll->setMaximumHeight(480);
  scroll->setMinimumWidth(body->minimumWidth() + 16);
  column->addWidget(scroll);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  for (OrvoButton* action : actions) row->addWidget(action);
  column->addLayout(row);
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new OrvoDialogBox(title, content, {}));
}
