#include "app/writing/orvo_vavu_ruvez_field_policy.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>

#include "app/account/api/orvo_pattern_cache.h"
#include "app/writing/orvo_vavu_ruvez_editing_controller.h"

namespace {

constexpr qsizetype kCodeTail = 512;

}  // namespace

bool OrvoVavuRuvezFieldPolicy::shouldBypass(bool autocorrect, bool suggestions, OrvoVavuRuvezKeyboard keyboard,
                                            bool obscured, const QString& text) {
  using K = OrvoVavuRuvezKeyboard;
  if (obscured || !autocorrect || !suggestions) return true;
  switch (keyboard) {
    case K::number:
    case K::phone:
    case K::dateTime:
    case K::email:
    case K::url:
    case K::visiblePassword:
      return true;
    case K::text:
    case K::multiline:
    case K::signedNumber:
      break;
  }
  static const QString kCodeLike = QStringLiteral(
      R"((^|\n)\s*(?:const|final|class|import|export|SELECT|INSERT|UPDATE)\b|[{};]\s*$|(?:=>|::|</?[A-Za-z][^>]*>))");
  const QString tail = text.size() > kCodeTail ? text.right(kCodeTail) : text;
  return orvoPattern(kCodeLike).match(orvoPatternSubject(tail)).hasMatch();
}

OrvoVavuRuvezKeyboard OrvoVavuRuvezFieldPolicy::keyboardOf(const QWidget* editor) {
  using K = OrvoVavuRuvezKeyboard;
  const Qt::InputMethodHints hints = editor->inputMethodHints();
  if (hints & Qt::ImhDigitsOnly) return K::number;
  if (hints & Qt::ImhFormattedNumbersOnly) return K::signedNumber;
  if (hints & Qt::ImhDialableCharactersOnly) return K::phone;
  if (hints & (Qt::ImhDate | Qt::ImhTime)) return K::dateTime;
  if (hints & Qt::ImhEmailCharactersOnly) return K::email;
  if (hints & Qt::ImhUrlCharactersOnly) return K::url;
  const auto* line = qobject_cast<const QLineEdit*>(editor);
  if ((hints & Qt::ImhSensitiveData) && (!line || line->echoMode() == QLineEdit::Normal)) return K::visiblePassword;
  return line ? K::text : K::multiline;
}

bool OrvoVavuRuvezFieldPolicy::isEditor(const QWidget* widget) {
  return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget) ||
         qobject_cast<const QTextEdit*>(widget);
}

std::optional<OrvoVavuRuvezContext> OrvoVavuRuvezFieldPolicy::contextFor(const QWidget* editor, const QString& text) {
  if (!editor || !isEditor(editor)) return std::nullopt;
  const auto* line = qobject_cast<const QLineEdit*>(editor);
  const bool obscured = line && line->echoMode() != QLineEdit::Normal;
  const QVariant autocorrect = editor->property(kAutocorrectProperty);
  const bool suggestions = !(editor->inputMethodHints() & Qt::ImhNoPredictiveText);
  const OrvoVavuRuvezKeyboard keyboard = keyboardOf(editor);
  if (shouldBypass(!autocorrect.isValid() || autocorrect.toBool(), suggestions, keyboard, obscured, text)) {
    return std::nullopt;
  }
  const OrvoVavuRuvezEditingController* controller = OrvoVavuRuvezEditingController::of(editor);
  const OrvoVavuRuvezContext& own = controller ? controller->correctionContext() : OrvoVavuRuvezContext::defaults();
  return own.copyWith(keyboard == OrvoVavuRuvezKeyboard::multiline || !line);
}
