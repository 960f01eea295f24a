// The tutorial: name, new name and temple in three steps; the writer that would keep the answers
// is not connected, so the last step says that nothing was saved.
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStackedLayout>

#include "app/common/orvo_text.h"
#include "app/native/native_account_personal.h"
#include "app/native/native_program_frame.h"
#include "app/toolkit/orvo_scope.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"

struct OrvoNativeTutorialPage::State {
  std::function<void()> onBack;
  // Runs from 0 to 2 and indexes the two arrays below; next() raises it only below 2 and back()
  // lowers it only above 0.
  int step = 0;
  // One field for the first two steps, so a name typed in step 1 is still there in step 2.
  OrvoTextField* name = nullptr;
  OrvoTextField* templeName = nullptr;
  std::optional<QString> status;

  StatusNotice* notice = nullptr;
  Section* section = nullptr;
  QStackedLayout* steps = nullptr;
  QWidget* stepHosts[3] = {};
  QVBoxLayout* stepLayouts[3] = {};
};

OrvoNativeTutorialPage::OrvoNativeTutorialPage(std::function<void()> onBack, std::function<void()> onHome, QWidget* parent)
    : QWidget(parent), d_(std::make_unique<State>()) {
  State& d = *d_;
  d.onBack = std::move(onBack);
  d.notice = new StatusNotice(QString(), QStringLiteral("tutorial-status"));

  // Both fields' done action and the three buttons share this, so the keyboard and a click take
  // the same path through next().
  const auto submit = [this] { next(); };
  // The first two steps edit the same name field; it moves to whichever step shows.
  d.name = personalLineField(QString(), QStringLiteral("tutorial-name"), FieldAction::done, submit);
  d.templeName = personalLineField(QStringLiteral("Your temple name"), QStringLiteral("tutorial-temple"), FieldAction::done, submit);
  const struct {
    const char* question;
    const char* button;
    const char* key;
  } rows[] = {
      {"Hi! I'm the WORD! I am living and breathing. What's your name?", "Continue", "tutorial-next-name"},
      {"What would you like your new name to be?", "Continue", "tutorial-next-new-name"},
      {"What would you like to call your new temple?", "Save Personalization", "tutorial-save"},
  };
  auto* stepsHost = new QWidget;
  d.steps = new QStackedLayout(stepsHost);
  for (int i = 0; i < 3; ++i) {
    auto* question = new PersonalLabel(QString::fromUtf8(rows[i].question), PersonalLabel::Tone::ink);
    question->label()->setAlignment(Qt::AlignCenter);
    d.stepHosts[i] = new QWidget;
    d.stepLayouts[i] = new QVBoxLayout(d.stepHosts[i]);
    d.stepLayouts[i]->setContentsMargins(0, 0, 0, 0);
    d.stepLayouts[i]->setSpacing(12);
    // The question must stay at position 0: refresh() puts the name field at 1, between it and the
    // button.
    d.stepLayouts[i]->addWidget(question);
    if (i == 2) d.stepLayouts[i]->addWidget(d.templeName);
    d.stepLayouts[i]->addWidget(new PersonalButton(PersonalButton::Kind::primary, QString::fromUtf8(rows[i].button), QString(),
                                                   QString::fromUtf8(rows[i].key), submit));
    d.steps->addWidget(d.stepHosts[i]);
  }
  d.section = new Section(QString(), std::nullopt, stepsHost);
  auto* list = new ProgramList(
      QStringLiteral("tutorial-list"),
      {new AdapterBoundary(QStringLiteral("Preference writer boundary"),
                           QStringLiteral("The original three personalization steps are preserved. Only a connected writer may save "
                                          "name, templeName, and tutorialComplete before returning home."),
                           QStringLiteral("tutorial-adapter-boundary")),
       d.notice, d.section});
  auto* frame = new NativeProgramFrame({QStringLiteral("tutorial"), QStringLiteral("Tutorial"),
                                        QString::fromUtf8("Name → new name → temple"), QStringLiteral("school"),
                                        [this] { back(); }, std::move(onHome), list});
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame);
  // The name field has no layout until this first call places it in step 1.
  refresh();
}

OrvoNativeTutorialPage::~OrvoNativeTutorialPage() = default;

// Checks the text of the open step and moves on or explains why not. The last step has nowhere to
// go: with a temple name it only reports that nothing was saved.
void OrvoNativeTutorialPage::next() {
  State& d = *d_;
  personalUnfocus(this);
  if (d.step < 2) {
    // Steps 1 and 2 test the same field, so a name carried over unchanged passes step 2 as well.
    if (orvoTrim(d.name->text()).isEmpty()) {
      d.status = QStringLiteral("Enter your name to continue.");
    } else {
      d.status.reset();
      ++d.step;
    }
  } else if (orvoTrim(d.templeName->text()).isEmpty()) {
    d.status = QStringLiteral("Enter your temple name to continue.");
  } else {
    d.status = QStringLiteral("Preference writer is not connected. No name, temple name, or tutorial completion flag was saved.");
  }
  refresh();
}

void OrvoNativeTutorialPage::back() {
  State& d = *d_;
  personalUnfocus(this);
  if (d.step == 0) {
    // On the first step the opener takes over, and nothing of the page is touched after its
    // callback.
    if (d.onBack) d.onBack();
    return;
  }
  --d.step;
  refresh();
}

// Brings the widgets in line with the step and status, and moves the shared name field into the
// open step.
void OrvoNativeTutorialPage::refresh() {
  State& d = *d_;
  d.notice->show(d.status);
  if (d.step < 2) {
    d.name->setLabel(d.step == 0 ? QStringLiteral("Your name") : QStringLiteral("Your new name"));
    d.name->setObjectName(d.step == 0 ? QStringLiteral("tutorial-name") : QStringLiteral("tutorial-new-name"));
    // Derived from the new object name, so the inner editor follows: tutorial-new-name gives
    // tutorial-new-name-edit.
    d.name->lineEdit()->setObjectName(d.name->objectName() + QStringLiteral("-edit"));
    // Inserting into this layout takes the field out of the other step's layout and gives it this
    // step's host as parent.
    d.stepLayouts[d.step]->insertWidget(1, d.name);
    // The field joined after the step's button; Tab reaches it first.
    orvoPlaceInFocusChainAfter(d.stepLayouts[d.step]->itemAt(0)->widget(), d.name);
    // A widget is hidden when its parent changes, so the moved field has to be shown again.
    d.name->show();
  }
  d.section->setTitle(QStringLiteral("Step %1 of 3").arg(d.step + 1));
  d.section->setObjectName(QStringLiteral("tutorial-step-%1").arg(d.step + 1));
  d.steps->setCurrentIndex(d.step);
}
