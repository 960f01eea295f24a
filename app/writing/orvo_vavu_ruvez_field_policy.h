// Which text fields the writing correction may touch, and the context it corrects them in.
// Passwords, numbers, addresses, code and fields that asked for no help are left as typed.
#pragma once

#include <QtCore/QString>
#include <optional>

#include "app/writing/orvo_vavu_ruvez_context.h"

class QWidget;

enum class OrvoVavuRuvezKeyboard { text, multiline, number, signedNumber, phone, dateTime, email, url, visiblePassword };

class OrvoVavuRuvezFieldPolicy {
 public:
  // The dynamic property a field sets to false to turn autocorrect off.
  static constexpr const char* kAutocorrectProperty = "orvoAutocorrect";

  static bool shouldBypass(bool autocorrect, bool suggestions, OrvoVavuRuvezKeyboard keyboard, bool obscured,
                           const QString& text);
  // The keyboard an editor (QLineEdit, QPlainTextEdit, QTextEdit) asks for through its hints.
  static OrvoVavuRuvezKeyboard keyboardOf(const QWidget* editor);
  // None: the field is bypassed for this text.
  static std::optional<OrvoVavuRuvezContext> contextFor(const QWidget* editor, const QString& text);
  // Whether the editor is one the correction follows.
  static bool isEditor(const QWidget* widget);
};
