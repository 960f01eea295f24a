// The account profile behind layer 1 of vault files: 30 answers and a password, asked one step at a
// time and sent once, at the end. Answers and password stay in this page's fields only; nothing of
// them is logged.
#include <QtCore/QFuture>
#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <qcoro/qcorofuture.h>

#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"
#include "app/helix/pages/orvo_helix_dialog_parts.h"
#include "app/helix/pages/orvo_helix_vault_dialogs.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"

namespace {

// Sets both the size of answers_ and the step numbering: steps 0 to 29 are questions and step 30
// is the password. It must match the length of the list in orvoHelixProfileQuestions, because
// refresh() reads that list by step and a shorter one would be read past its end.
constexpr int kProfileQuestions = 30;

// A small state machine: step_ says what is shown, busy_ blocks every move while the profile is
// being sent, and refresh() turns both into widget state. All the fields exist from the start and
// are just shown or hidden, so an answer is still there when the user goes back to it.
class ProfileSetup : public QWidget, public OrvoPopGuard {
 public:
  explicit ProfileSetup(OrvoHelixVault vault) : vault_(std::move(vault)) {
    setObjectName(QStringLiteral("helix-profile-setup"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    OrvoAppBarConfig bar;
    bar.title = new OrvoText(QStringLiteral("Set up Single Helix"));
    page->addWidget(new OrvoAppBar(bar));

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(12);
    column->addWidget(plainLine(QStringLiteral("Set this up once for your account. Future files reuse your questions and password.")));
    progress_ = new OrvoLinearProgress;
    progress_->setObjectName(QStringLiteral("helix-profile-progress"));
    column->addWidget(progress_);
    counter_ = plainLine(QString());
    counter_->setObjectName(QStringLiteral("helix-profile-counter"));
    column->addWidget(counter_);
    question_ = plainLine(QString());
    question_->setObjectName(QStringLiteral("helix-profile-question"));
    question_->setRole(&OrvoTextTheme::titleMedium);
    column->addWidget(question_);
    for (int step = 0; step < kProfileQuestions; ++step) {
      const QByteArray key = "helix-question-" + QByteArray::number(step);
      answers_[step] = orvoHelixHiddenField(QStringLiteral("Your answer"), key.constData());
      // Submitting from the keyboard takes the same path as the Next button, so the blank test
      // applies to both.
      connect(answers_[step], &OrvoTextField::submitted, this, [this] { next(); });
      column->addWidget(answers_[step]);
    }
    password_ = orvoHelixHiddenField(QStringLiteral("Password · at least 12 characters"), "helix-profile-password");
    confirm_ = orvoHelixHiddenField(QStringLiteral("Confirm password"), "helix-profile-confirm");
    column->addWidget(password_);
    column->addWidget(confirm_);
    message_ = orvoHelixLine(column, "helix-profile-message");
    auto* row = new QHBoxLayout;
    back_ = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Back"));
    back_->setObjectName(QStringLiteral("helix-profile-back"));
    orvoConnectPress(back_, [this] { back(); });
    main_ = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Next"));
    main_->setObjectName(QStringLiteral("helix-profile-next"));
    orvoConnectPress(main_, [this] { next(); });
    row->addWidget(back_);
    row->addStretch(1);
    row->addWidget(main_);
    column->addLayout(row);
    column->addStretch(1);
    auto* scroll = new OrvoScrollView(body);
    body->setAutoFillBackground(false);
    page->addWidget(scroll, 1);
    // Comes last because refresh() uses every widget created above.
    refresh();
  }

  // The back gesture and the app bar's back button wait while the answers are being sent.
  bool pageWillPop() override { return !busy_; }

 private:
  static OrvoText* plainLine(const QString& text) {
    auto* line = new OrvoText(text);
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    return line;
  }

  // Step 30 is one past the last index of answers_ and of the question list, so code that indexes
  // either by step_ tests this first.
  bool onPassword() const { return step_ == kProfileQuestions; }

  void refresh() {
    // The password counts as a step of its own: the first question shows 1/31, the last 30/31, and
    // the password page 1.
    progress_->setValue(double(step_ + 1) / double(kProfileQuestions + 1));
    counter_->setVisible(!onPassword());
    question_->setVisible(!onPassword());
    if (!onPassword()) {
      counter_->setText(QStringLiteral("Question %1 of %2").arg(step_ + 1).arg(kProfileQuestions));
      question_->setText(orvoHelixProfileQuestions().at(step_));
    }
    // At step 30 no index matches, so all the answer fields are hidden and the two password fields
    // take their place.
    for (int step = 0; step < kProfileQuestions; ++step) answers_[step]->setVisible(step == step_);
    password_->setVisible(onPassword());
    confirm_->setVisible(onPassword());
    orvoHelixSay(message_, message_text_);
    back_->setVisible(step_ >= 1);
    back_->setEnabled(!busy_);
    // busy_ is tested first because sending happens on the password step, where the label would
    // otherwise stay "Activate Helix".
    main_->setText(busy_ ? QStringLiteral("Saving…") : onPassword() ? QStringLiteral("Activate Helix") : QStringLiteral("Next"));
    main_->setEnabled(!busy_);
  }

  // Called after refresh(), when the field of the new step is already visible. The other order
  // would let Qt move the focus on as the old field is hidden.
  void focusStep() {
    OrvoTextField* field = onPassword() ? password_ : answers_[step_];
    field->lineEdit()->setFocus();
  }

  // The test for step 0 keeps step_ from becoming -1, which would index answers_ before its start.
  void back() {
    if (busy_ || step_ == 0) return;
    --step_;
    refresh();
    focusStep();
  }

  // Moves one step on, or sends from the last one. A blank answer leaves step_ as it is and puts
  // the focus back into the same field; a filled one at step 29 leads to step 30, the password.
  void next() {
    if (busy_) return;
    if (!onPassword()) {
      if (orvoIsBlank(answers_[step_]->text())) {
        message_text_ = QStringLiteral("Enter your answer.");
      } else {
        ++step_;
        message_text_.clear();
      }
      refresh();
      focusStep();
      return;
    }
    // Nothing is trimmed, so spaces count. size() counts UTF-16 units: 11 letters fail, 12 pass if
    // the confirmation is identical. A short password and a mismatch share one message.
    if (password_->text().size() >= 12 && password_->text() == confirm_->text()) {
      // The task is dropped on purpose: a QCoro task starts at once and runs on without its
      // handle. send() refreshes the page itself.
      send();
      return;
    }
    message_text_ = QStringLiteral("Use at least 12 characters and confirm your password.");
    refresh();
  }

  // Sends the profile and closes the page with true on success. After a failure the step and all
  // fields stay as they were, so pressing the button again sends the same content.
  QCoro::Task<void> send() {
    // The page can be destroyed during the wait, and this pointer then turns null.
    QPointer<ProfileSetup> self(this);
    busy_ = true;
    refresh();
    // The answers are gathered in question order. They, the password and the vault are copied into
    // locals before the wait, so the request does not depend on the page staying alive.
    QStringList answers;
    for (const OrvoTextField* answer : answers_) answers << answer->text();
    const QString password = password_->text();
    const OrvoHelixVault vault = vault_;
    // Success and failure both have to pass the page test below before touching a member, so the
    // outcome is kept in a local.
    bool done = false;
    try {
      QCoro::Task<void> sending = vault.setup(password, answers);
      co_await std::move(sending);
      done = true;
    } catch (...) {
      // Only the kind of failure is logged: its text may carry what was typed.
      orvoLog("Helix", QStringLiteral("The vault profile setup failed: ") + orvoFailureTypeName(std::current_exception()));
    }
    if (!self) co_return;
    // pageWillPop() answers false while busy_ is set, so it is cleared before close() takes the
    // route away.
    busy_ = false;
    if (done) {
      close(true);
      co_return;
    }
    message_text_ = QStringLiteral("Setup could not be confirmed. Check your account and connection.");
    refresh();
  }

  // Closes this page's route with the result, wherever it is in its navigator.
  void close(bool result) {
    // Without a navigator the loop runs over an empty list and nothing happens.
    OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
    for (OrvoRoute* route : navigator ? navigator->routes() : QList<OrvoRoute*>()) {
      if (route->widget() != this) continue;
      // Popping removes the top route, so it fits only when this page is on top. Otherwise the
      // route is completed with the result and taken out from below, and the pages above it stay.
      if (route->isCurrent()) {
        navigator->pop(result);
      } else {
        route->complete(result);
        navigator->removeRoute(route);
      }
      return;
    }
  }

  OrvoHelixVault vault_;
  // From 0 to kProfileQuestions, both included.
  int step_ = 0;
  bool busy_ = false;
  // The line shown under the fields. It is set before refresh(), which hands it to message_.
  QString message_text_;
  OrvoLinearProgress* progress_ = nullptr;
  OrvoText* counter_ = nullptr;
  OrvoText* question_ = nullptr;
  OrvoTextField* answers_[kProfileQuestions] = {};
  OrvoTextField* password_ = nullptr;
  OrvoTextField* confirm_ = nullptr;
  OrvoText* message_ = nullptr;
  OrvoButton* back_ = nullptr;
  OrvoButton* main_ = nullptr;
};

}  // namespace

// The order matters: setup() gets the answers without their questions, so the position is all that
// ties an answer to its question. Moving or inserting an entry changes what each position means.
// The list is built on the first call and the reference stays valid afterwards.
const QStringList& orvoHelixProfileQuestions() {
  static const QStringList questions = {
      QStringLiteral("What is your mother’s first name?"),
      QStringLiteral("What is your father’s first name?"),
      QStringLiteral("What was the name of your first pet?"),
      QStringLiteral("What is your current pet’s name?"),
      QStringLiteral("What city were you born in?"),
      QStringLiteral("What street did you grow up on?"),
      QStringLiteral("How many bedrooms are in your home?"),
      QStringLiteral("What is your favorite color?"),
      QStringLiteral("What is your favorite food?"),
      QStringLiteral("What was your first school?"),
      QStringLiteral("What is your best friend’s first name?"),
      QStringLiteral("What was your first car?"),
      QStringLiteral("Who was your favorite teacher?"),
      QStringLiteral("What is your favorite movie?"),
      QStringLiteral("What is your favorite song?"),
      QStringLiteral("What is your favorite team?"),
      QStringLiteral("What is your grandmother’s first name?"),
      QStringLiteral("What is your grandfather’s first name?"),
      QStringLiteral("What is your favorite place?"),
      QStringLiteral("What city do you want to visit?"),
      QStringLiteral("What was your first job?"),
      QStringLiteral("What is your lucky number?"),
      QStringLiteral("What is your favorite animal?"),
      QStringLiteral("What is your favorite book?"),
      QStringLiteral("What is your favorite game?"),
      QStringLiteral("What is your middle name?"),
      QStringLiteral("What is your favorite season?"),
      QStringLiteral("What is your favorite drink?"),
      QStringLiteral("What is your favorite number?"),
      QStringLiteral("What is your personal safe word?"),
  };
  return questions;
}

// Pushes the page and waits until its route completes. The answer is false when the context is
// null or has no navigator.
QCoro::Task<bool> orvoHelixProfileSetup(QWidget* context, OrvoHelixVault vault) {
  OrvoNavigator* navigator = context ? OrvoNavigator::maybeOf(context) : nullptr;
  if (!navigator) co_return false;
  QFuture<QVariant> closed = navigator->push(new OrvoRoute(new ProfileSetup(std::move(vault)), QStringLiteral("helix-profile-setup")));
  const QVariant result = co_await closed;
  // Leaving the page may yield something other than a bool, so the type is tested as well:
  // toBool() alone would turn a number such as 1 into true.
  co_return result.userType() == QMetaType::Bool && result.toBool();
}
