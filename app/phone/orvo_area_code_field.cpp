/*
 * A text field that admits up to four digits, takes the focus whenever it is shown and gives it up
 * on a press elsewhere. Its helper text and counter depend on the appearance scope, which is
 * looked up again on show, polish and reparenting. Outside presses are caught by an
 * application-wide event filter, made at the first show and owned by the field.
 */
#include "app/phone/orvo_area_code_field.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QRegularExpression>
#include <QtGui/QRegularExpressionValidator>
#include <QtWidgets/QLineEdit>

#include "app/chrome/orvo_appearance.h"

// Watches the whole app while the field is on screen: a press anywhere else lets its focus go.
class AreaCodeOutsideTaps : public QObject {
 public:
  explicit AreaCodeOutsideTaps(OrvoAreaCodeField* field) : QObject(field), field_(field) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~AreaCodeOutsideTaps() override { QCoreApplication::instance()->removeEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::TouchBegin) return false;
    auto* target = qobject_cast<QWidget*>(watched);
    // Presses on the inner line edit count as inside because it is a descendant. Objects that are
    // not widgets, such as native windows, are passed over.
    if (target && target != field_ && !field_->isAncestorOf(target) && field_->lineEdit()->hasFocus()) {
      field_->lineEdit()->clearFocus();
    }
    // The press is not consumed, so a button outside the field still reacts to the same tap.
    return false;
  }

 private:
  OrvoAreaCodeField* field_;
};

OrvoAreaCodeField::OrvoAreaCodeField(std::function<void(QString)> onSubmitted, QWidget* parent)
    : OrvoTextField(QStringLiteral("U.S. area code"), parent), onSubmitted_(std::move(onSubmitted)) {
  setObjectName(QStringLiteral("orvo-phone-area-code"));
  setHint(QStringLiteral("631 or 1631"));
  // Limits typing, not completeness: "1631" fits and a fifth digit is refused, but "63" can still
  // be submitted and reaches onSubmitted_ unchanged.
  lineEdit()->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), this));
  lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
  connect(this, &OrvoTextField::submitted, this, [this] {
    if (onSubmitted_) onSubmitted_(text());
  });
  applyPresentation();
}

OrvoAreaCodeField::~OrvoAreaCodeField() = default;

void OrvoAreaCodeField::applyPresentation() {
  if (OrvoAppearanceScope::usesRefinedPresentation(this)) {
    setHelperText(QString::fromUtf8(kExplanation));
    setMaxLength(4);
  } else {
    setHelperText(QString());
    setMaxLength(0);  // no counter
    lineEdit()->setMaxLength(4);
  }
}

void OrvoAreaCodeField::showEvent(QShowEvent* event) {
  OrvoTextField::showEvent(event);
  applyPresentation();
  if (!outsideTaps_) outsideTaps_ = new AreaCodeOutsideTaps(this);
  lineEdit()->setFocus(Qt::OtherFocusReason);
}

bool OrvoAreaCodeField::event(QEvent* event) {
  // The field may be built before it joins the page below the scope.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Polish) applyPresentation();
  return OrvoTextField::event(event);
}

