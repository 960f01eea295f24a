/*
 * Shows one finished company report and lets the user save it or open its sources. The report is
 * built into widgets once, in the constructor, and does not change afterwards; render() merely
 * switches between it and the account notice and sets the save button's state. save() and open()
 * are coroutines over functions handed in by the creator, and both turn a failure into a snack bar
 * message. They hold a guarded pointer to the page, because it can be deleted while they wait.
 */
#include "app/jobs/pages/orvo_company_research_page.h"

#include <QtCore/QDateTime>
#include <QtCore/QUrl>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QStackedLayout>

#include "app/account/orvo_auth_controller.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/chrome/orvo_phone_scaffold.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_log.h"
#include "app/jobs/pages/orvo_jobs_leave.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"

namespace {

using Json = nlohmann::ordered_json;

OrvoText* reportText(const QString& text, const QString& name = {}, bool selectable = false) {
  auto* label = new OrvoText(text);
  label->setWordWrap(true);
  if (!name.isEmpty()) label->setObjectName(name);
  if (selectable) label->setSelectable(true);
  return label;
}

// Text of the report itself (the researcher's findings, names, addresses): a long word or link
// breaks at the line's end.
OrvoText* found(OrvoText* label) {
  label->setBreaksLongWords(true);
  return label;
}

// role is a pointer to a member of OrvoTextTheme, so a caller names a text style of the theme and
// not a fixed font.
OrvoText* reportHeading(const QString& text, OrvoTextStyle OrvoTextTheme::*role) {
  auto* heading = reportText(text);
  heading->setRole(role);
  return heading;
}

// Gives an empty string when the key is absent, its value is not a string or map is not an object,
// so an incomplete report still gets its widgets.
QString member(const Json& map, const char* key) {
  const auto it = map.find(key);
  return it != map.end() && it->is_string() ? orvoJsonToQString(it->get_ref<const std::string&>()) : QString();
}

}  // namespace

// Whole milliseconds are enough for a format that ends at seconds: 1700000000123456 microseconds
// become 1700000000123 ms, shown as 2023-11-14 22:13:20 where local time is UTC.
QString orvoResearchTime(qint64 micros) {
  return QDateTime::fromMSecsSinceEpoch(micros / 1000).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

OrvoCompanyResearchPage::OrvoCompanyResearchPage(OrvoCompanyResearch report, Opener openApplication,
                                                 std::function<bool()> isCurrent, OrvoAuthController* auth,
                                                 SaveAction onSave, QWidget* parent)
    : QWidget(parent),
      report_(std::move(report)),
      openApplication_(std::move(openApplication)),
      isCurrent_(std::move(isCurrent)),
      auth_(auth),
      onSave_(std::move(onSave)) {
  setObjectName(QStringLiteral("orvo-company-research-page"));
  QPointer<OrvoCompanyResearchPage> self(this);
  auto* holder = new QWidget;
  views_ = new QStackedLayout(holder);
  accountView_ = new QWidget;
  auto* accountColumn = new QVBoxLayout(accountView_);
  accountColumn->addWidget(reportText(QStringLiteral("Account changed. Open Jobs again after signing in."),
                                      QStringLiteral("research-account-changed")),
                           0, Qt::AlignCenter);
  // Reads report_ and onSave_ and may set saveButton_, so it has to run after the members are
  // initialised and before the first render().
  reportView_ = buildReport();
  views_->addWidget(accountView_);
  views_->addWidget(reportView_);

  OrvoPhoneScaffold::Fields fields;
  fields.child = new OrvoTamberloModuleFrame(holder);
  fields.onBack = [self] {
    if (self) self->leave(false);
  };
  fields.onHome = [self] {
    if (self) self->leave(true);
  };
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new OrvoPhoneScaffold(std::move(fields)));
  // The page is the connection's context, so Qt drops the connection when the page is destroyed
  // and the captured this cannot outlive it.
  if (auth_) connect(auth_, &OrvoAuthController::changed, this, [this] { render(); });
  render();
}

OrvoCompanyResearchPage::~OrvoCompanyResearchPage() = default;

QWidget* OrvoCompanyResearchPage::buildReport() {
  QPointer<OrvoCompanyResearchPage> self(this);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(10);
  column->addWidget(reportHeading(QStringLiteral("Company Research"), &OrvoTextTheme::headlineSmall));
  auto* company = found(reportHeading(report_.companyName, &OrvoTextTheme::titleLarge));
  company->setObjectName(QStringLiteral("research-company"));
  column->addWidget(company);
  auto* when = reportText(QStringLiteral("Researched ") + orvoResearchTime(report_.researchedAtMicros) +
                              QStringLiteral(" \u2022 OpenAI with web sources"),
                          QStringLiteral("research-time"));
  when->setRole(&OrvoTextTheme::bodySmall);
  column->addWidget(when);
  // Without a save function saveButton_ stays null, which render() tests for.
  if (onSave_) {
    saveButton_ = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Save company report"));
    saveButton_->setIconName(QStringLiteral("save"));
    saveButton_->setObjectName(QStringLiteral("research-save"));
    orvoConnectPress(saveButton_, [self] {
      if (self) self->save();
    });
    column->addWidget(saveButton_, 0, Qt::AlignLeft);
  }
  int sectionIndex = 0;
  for (const Json& section : report_.sections) {
    auto* heading = found(reportHeading(member(section, "heading"), &OrvoTextTheme::titleMedium));
    heading->setObjectName(QStringLiteral("research-section-%1").arg(sectionIndex++));
    column->addWidget(heading);
    column->addWidget(found(reportText(member(section, "body"), {}, true)));
    // A section without "sources" gets an empty array and so no links. value() throws for a
    // section that is not a JSON object, so the sections must be objects.
    for (const Json& source : section.value("sources", Json::array())) {
      auto* link = new OrvoButton(OrvoButtonKind::text, member(source, "title"));
      link->setTextElideMode(Qt::ElideRight);
      // A title longer than the line is cut with an ellipsis: the button may be narrower than its text.
      link->setSizePolicy(QSizePolicy::Preferred, link->sizePolicy().verticalPolicy());
      link->setIconName(QStringLiteral("open_in_new"));
      const QString address = member(source, "url");
      // The address is copied into the handler, because the loop's JSON value is gone by the time
      // the button is pressed.
      orvoConnectPress(link, [self, address] {
        if (self) self->open(address);
      });
      column->addWidget(link, 0, Qt::AlignLeft);
    }
  }
  column->addWidget(reportHeading(QStringLiteral("Published business contacts"), &OrvoTextTheme::titleMedium));
  if (report_.contacts.empty()) {
    column->addWidget(reportText(QStringLiteral("No public business phone numbers or emails were verified in this report."),
                                 QStringLiteral("research-no-contacts")));
  }
  int contactIndex = 0;
  for (const Json& contact : report_.contacts) {
    auto* card = new OrvoCard;
    card->setObjectName(QStringLiteral("research-contact-%1").arg(contactIndex++));
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->addWidget(found(reportHeading(member(contact, "name"), &OrvoTextTheme::titleSmall)));
    // Absent or empty details leave no blank line on the card. Phone and email can be selected for
    // copying; the role cannot.
    for (const char* key : {"role", "phone", "email"}) {
      const QString value = member(contact, key);
      if (value.isEmpty()) continue;
      cardColumn->addWidget(
          found(reportText(value, QStringLiteral("research-contact-") + QLatin1String(key), std::string_view(key) != "role")));
    }
    auto* link = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Contact source"));
    link->setIconName(QStringLiteral("open_in_new"));
    const QString address = member(contact, "sourceUrl");
    orvoConnectPress(link, [self, address] {
      if (self) self->open(address);
    });
    cardColumn->addWidget(link, 0, Qt::AlignLeft);
    column->addWidget(card);
  }
  column->addWidget(reportHeading(QStringLiteral("Research limits"), &OrvoTextTheme::titleMedium));
  for (const QString& limitation : report_.limitations) column->addWidget(found(reportText(limitation)));
  column->addWidget(reportText(QStringLiteral("Ratings and financial figures can change. Review the linked sources before "
                                              "relying on a contact or company claim.")));
  column->addStretch(1);
  auto* scroll = new OrvoScrollView(content);
  scroll->setWidgetResizable(true);
  scroll->setObjectName(QStringLiteral("research-page"));
  return scroll;
}

// Asks current() anew on each call, so the report comes back if its account is the signed-in one
// again at a later change.
void OrvoCompanyResearchPage::render() {
  views_->setCurrentWidget(current() ? reportView_ : accountView_);
  if (saveButton_) saveButton_->setEnabled(!saving_);
}

void OrvoCompanyResearchPage::snack(const QString& text) { orvoShowSnackBar(this, {text, 4000}); }

// Saves at most once at a time: saving_ is set before the wait, and a second press returns at the
// first test. It stays set until the save function has finished or failed, and render() keeps the
// button disabled for that time.
QCoro::Task<void> OrvoCompanyResearchPage::save() {
  if (!onSave_ || saving_ || !current()) co_return;
  QPointer<OrvoCompanyResearchPage> self(this);
  saving_ = true;
  render();
  bool saved = false;
  try {
    auto saving = onSave_();
    co_await std::move(saving);
    saved = true;
  } catch (...) {
    // The log gets the failure's type name and not its message or any report text.
    orvoLog("Jobs", QStringLiteral("saving a company report failed: ") + orvoFailureTypeName(std::current_exception()));
  }
  if (!self) co_return;
  // Reset before the account test, so the button does not stay disabled if the account changed
  // during the save; in that case just the result message is left out.
  self->saving_ = false;
  self->render();
  if (!self->current()) co_return;
  self->snack(saved ? QStringLiteral("Company report saved on this phone.")
                    : QStringLiteral("Unable to save the company report. Please try again."));
}

// address is taken by value, since the coroutine may still need it after the button's handler has
// returned. Three cases end in the same message: an address that does not parse, an opener that
// was not given, and an opener that throws.
QCoro::Task<void> OrvoCompanyResearchPage::open(QString address) {
  QPointer<OrvoCompanyResearchPage> self(this);
  bool opened = false;
  try {
    // Strict mode refuses a malformed address where the default mode would try to repair it. An
    // empty address, as from a contact without "sourceUrl", is not valid either and goes straight
    // to the message.
    const QUrl url(address, QUrl::StrictMode);
    if (url.isValid() && openApplication_) {
      auto opening = openApplication_(url.toString());
      co_await std::move(opening);
      opened = true;
    }
  } catch (...) {
    orvoLog("Jobs", QStringLiteral("opening a report source failed: ") + orvoFailureTypeName(std::current_exception()));
  }
  if (self && !opened) self->snack(QStringLiteral("Unable to open this source."));
}

void OrvoCompanyResearchPage::leave(bool home) {
  orvoLeaveJobsPage(this, home);
}
