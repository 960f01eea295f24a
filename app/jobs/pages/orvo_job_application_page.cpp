/*
 * Edits one account's application profile: text boxes for the single fields, lists of records for
 * work, education, references and answers, and an attached resume PDF. Edits live in the page's
 * members until save() turns them into a bundle for the store; load() and remove() go the other
 * way through replace(). Changes are written to the members first and render() then brings the
 * widgets in line with them, choosing one of four views. Saving, deleting and the resume actions
 * pass through run(), which admits one at a time and reports failures. After a wait the code
 * checks that the page exists and, before using account data, that the account is still current.
 */
#include "app/jobs/pages/orvo_job_application_page.h"

#include <QtCore/QTimer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QStackedLayout>

#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/chrome/orvo_phone_scaffold.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"
#include "app/jobs/pages/orvo_jobs_leave.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/theme/orvo_theme_markers.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"

namespace {

using Json = nlohmann::ordered_json;

// Shown for failures that carry no sentence meant for the user; see applicationFailureSentence().
const QString kApplicationUnableToFinish = QStringLiteral("Unable to finish. Your edits are still here; please try again.");

struct ApplicationGroup {
  QString title;
  QStringList keys;
};

// buildEditor() takes these groups by position (0, 1, 2) to place the record lists between them,
// so their order matters. The keys must match those of orvoApplicationFields(): buildGroup() skips
// a key it does not find, and a field named in no group would have a box that is never shown.
const QList<ApplicationGroup>& applicationGroups() {
  static const QList<ApplicationGroup> groups{
      {QStringLiteral("Contact and address"),
       {QStringLiteral("firstName"), QStringLiteral("middleName"), QStringLiteral("lastName"), QStringLiteral("preferredName"),
        QStringLiteral("email"), QStringLiteral("phone"), QStringLiteral("address"), QStringLiteral("address2"),
        QStringLiteral("city"), QStringLiteral("region"), QStringLiteral("postalCode"), QStringLiteral("country"),
        QStringLiteral("linkedin"), QStringLiteral("portfolio")}},
      {QStringLiteral("Resume and skills"),
       {QStringLiteral("summary"), QStringLiteral("skills"), QStringLiteral("languages"), QStringLiteral("certifications")}},
      {QStringLiteral("Availability and preferences"),
       {QStringLiteral("availability"), QStringLiteral("startDate"), QStringLiteral("desiredPay"), QStringLiteral("payPeriod"),
        QStringLiteral("relocation"), QStringLiteral("travel"), QStringLiteral("workAuthorization"), QStringLiteral("sponsorship")}},
  };
  return groups;
}

// The wording for one record section. addLabel follows "Add " on the button, and an empty note
// leaves the line out of the dialog.
struct ApplicationRecordKind {
  QString groupTitle;
  QString dialogTitle;
  QString addLabel;
  QString note;
};

ApplicationRecordKind applicationRecordKind(OrvoApplicationSection section) {
  switch (section) {
    case OrvoApplicationSection::work:
      return {QStringLiteral("Work experience"), QStringLiteral("Work experience"), QStringLiteral("experience"), {}};
    case OrvoApplicationSection::education:
      return {QStringLiteral("Education"), QStringLiteral("Education"), QStringLiteral("education"), {}};
    case OrvoApplicationSection::references:
      return {QStringLiteral("References"), QStringLiteral("Reference"), QStringLiteral("reference"),
              QStringLiteral("Add a reference only with their permission.")};
    case OrvoApplicationSection::answers:
      return {QStringLiteral("Reusable screening answers"), QStringLiteral("Reusable answer"), QStringLiteral("answer"),
              QStringLiteral("Answers are offered for review. Legal, demographic, consent and signature questions stay with you.")};
  }
  return {};
}

// Decides both the height and the length limit of a box. Profile fields and record dialogs share
// this test, so a key listed here is long in either place.
bool applicationLongKey(const QString& key) {
  return key == QLatin1String("summary") || key == QLatin1String("skills") || key == QLatin1String("certifications") ||
         key == QLatin1String("description") || key == QLatin1String("answer");
}

OrvoTextArea* applicationBox(const QString& label, const QString& key) {
  auto* box = new OrvoTextArea(label);
  const bool longText = applicationLongKey(key);
  // Boxes start one line high. A long one grows to 6 lines and takes 8000 characters, another to 2
  // lines and 1000.
  box->setLines(1, longText ? 6 : 2);
  box->setMaxLength(longText ? 8000 : 1000);
  return box;
}

OrvoText* applicationText(const QString& text, const QString& name = {}) {
  auto* label = new OrvoText(text);
  label->setWordWrap(true);
  if (!name.isEmpty()) label->setObjectName(name);
  return label;
}

OrvoButton* applicationButton(OrvoButtonKind kind, const QString& text, const QString& icon, const QString& name) {
  auto* button = new OrvoButton(kind, text);
  if (!icon.isEmpty()) button->setIconName(icon);
  button->setObjectName(name);
  return button;
}

// The first two non-empty values of a record, in its section's order.
QString applicationRecordSummary(OrvoApplicationSection section, const OrvoApplicationRecord& record) {
  QStringList shown;
  for (const OrvoApplicationKey& key : orvoApplicationSectionKeys(section)) {
    const QString value = record.value(key.key);
    if (!value.isEmpty()) shown << value;
    if (shown.size() == 2) break;
  }
  return shown.join(QStringLiteral(" \u2022 "));
}

// Only OrvoFormatError is taken to carry text fit for the user; the rest get the general sentence.
// failure must not be null, because rethrowing a null pointer is undefined.
QString applicationFailureSentence(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const OrvoFormatError& error) {
    return error.message();
  } catch (...) {
    return kApplicationUnableToFinish;
  }
}

}  // namespace

// Builds the plain text shown in the preview card. Address, preferences, references and screening
// answers are left out, as are three details of a work record. With first name "Ana" and one job
// of "Cook" and "Cafe" the lines are "Ana", an empty one, "Experience", "Cook" and "Cafe".
QString orvoApplicationPreviewText(const OrvoApplicationProfile& profile) {
  QStringList lines;
  QStringList name;
  for (const char* key : {"firstName", "lastName"}) {
    if (const QString value = profile.field(QString::fromLatin1(key)); !value.isEmpty()) name << value;
  }
  // Added even when both names are empty, so the text then starts with an empty line.
  lines << name.join(QLatin1Char(' '));
  for (const char* key : {"email", "phone", "summary", "skills", "certifications", "languages"}) {
    if (const QString value = profile.field(QString::fromLatin1(key)); !value.isEmpty()) lines << value;
  }
  static const QStringList hidden{QStringLiteral("supervisor"), QStringLiteral("contactAllowed"), QStringLiteral("reasonLeaving")};
  for (const OrvoApplicationSection section : {OrvoApplicationSection::work, OrvoApplicationSection::education}) {
    const QList<OrvoApplicationRecord>& records = profile.records(section);
    if (records.isEmpty()) continue;
    lines << QString() << (section == OrvoApplicationSection::work ? QStringLiteral("Experience") : QStringLiteral("Education"));
    for (const OrvoApplicationRecord& record : records) {
      QStringList block;
      for (const OrvoApplicationKey& key : orvoApplicationSectionKeys(section)) {
        const QString value = record.value(key.key);
        if (!value.isEmpty() && !hidden.contains(key.key)) block << value;
      }
      if (!block.isEmpty()) lines << block.join(QLatin1Char('\n'));
    }
  }
  return lines.join(QLatin1Char('\n'));
}

// store_ is built from the member service_ and not from the parameter, which has been moved from
// by then; service_ must therefore be declared before store_.
OrvoJobApplicationPage::OrvoJobApplicationPage(OrvoJobsService service, OrvoAuthController* auth,
                                               OrvoApplicationStore::Folders folders, QWidget* parent)
    : QWidget(parent), service_(std::move(service)), auth_(auth), store_(service_, std::move(folders)) {
  setObjectName(QStringLiteral("orvo-job-application-page"));
  auto* holder = new QWidget;
  views_ = new QStackedLayout(holder);

  accountView_ = new QWidget;
  auto* accountColumn = new QVBoxLayout(accountView_);
  accountColumn->addWidget(applicationText(QStringLiteral("Account changed. Open Jobs again."), QStringLiteral("application-account-changed")),
                           0, Qt::AlignCenter);

  failedView_ = new QWidget;
  auto* failedColumn = new QVBoxLayout(failedView_);
  failedColumn->addStretch(1);
  failedText_ = applicationText(QString(), QStringLiteral("application-load-error"));
  failedText_->setAlignment(Qt::AlignCenter);
  failedColumn->addWidget(failedText_);
  QPointer<OrvoJobApplicationPage> self(this);
  auto* failedRetry = applicationButton(OrvoButtonKind::filled, QStringLiteral("Retry loading"), {}, QStringLiteral("application-load-retry"));
  orvoConnectPress(failedRetry, [self] {
    if (self && !self->busy_) self->load();
  });
  auto* failedDelete = applicationButton(OrvoButtonKind::outlined, QStringLiteral("Delete saved application profile"), {},
                                         QStringLiteral("application-load-delete"));
  // Offers a way on when the saved data stays unreadable: a successful remove() clears loadFailed_
  // and opens an empty editor.
  orvoConnectPress(failedDelete, [self] {
    if (self) self->remove();
  });
  failedButtons_ = {failedRetry, failedDelete};
  failedColumn->addWidget(failedRetry, 0, Qt::AlignHCenter);
  failedColumn->addWidget(failedDelete, 0, Qt::AlignHCenter);
  failedColumn->addStretch(1);

  loadingView_ = new QWidget;
  auto* loadingColumn = new QVBoxLayout(loadingView_);
  auto* spinner = new OrvoCircularProgress;
  spinner->setObjectName(QStringLiteral("application-loading"));
  loadingColumn->addWidget(spinner, 0, Qt::AlignCenter);

  editorView_ = buildEditor();
  for (QWidget* view : {accountView_, failedView_, loadingView_, editorView_}) views_->addWidget(view);

  OrvoTamberloModuleFrameOptions frame;
  frame.maxWidth = 1240;
  OrvoPhoneScaffold::Fields fields;
  fields.child = new OrvoTamberloModuleFrame(holder, frame);
  fields.onBack = [self] {
    if (!self) return;
    // With the account changed or the load failed there are no edits to protect, so back leaves
    // without the question that leave() may ask.
    if (!self->current() || self->loadFailed_) {
      self->exit(false);
    } else {
      self->leave(false);
    }
  };
  fields.onHome = [self] {
    if (self) self->leave(true);
  };
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new OrvoPhoneScaffold(std::move(fields)));

  // render() reads the title's font and the error colour from the current look, so a change of
  // look has to run it again.
  orvoWatchTamberloLook(this, [self] {
    if (self) self->render();
  });
  if (auth_) connect(auth_, &OrvoAuthController::changed, this, [this] { identity(); });
  render();
  load();
}

OrvoJobApplicationPage::~OrvoJobApplicationPage() = default;

// accountChanged_ is set by identity() and not reset here, so the page stays shut even if the
// first account signs in again; its contents have been wiped by then.
bool OrvoJobApplicationPage::current() const { return !accountChanged_ && service_.current(); }

QWidget* OrvoJobApplicationPage::buildEditor() {
  QPointer<OrvoJobApplicationPage> self(this);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 16, 16, 24);
  column->setSpacing(12);

  title_ = applicationText(QStringLiteral("Application profile"), QStringLiteral("application-title"));
  title_->setRole(&OrvoTextTheme::headlineSmall);
  column->addWidget(title_);
  column->addWidget(applicationText(QStringLiteral("Enter your information once. Save it for resumes and future applications.")));
  errorText_ = applicationText(QString(), QStringLiteral("application-error"));
  column->addWidget(errorText_);
  noticeText_ = applicationText(QString(), QStringLiteral("application-notice"));
  noticeText_->setSelectable(true);
  column->addWidget(noticeText_);
  retry_ = applicationButton(OrvoButtonKind::outlined, QStringLiteral("Retry loading"), {}, QStringLiteral("application-retry"));
  orvoConnectPress(retry_, [self] {
    if (self && !self->busy_) self->load();
  });
  column->addWidget(retry_, 0, Qt::AlignLeft);
  unsaved_ = applicationText(QStringLiteral("Unsaved changes"), QStringLiteral("application-unsaved"));
  column->addWidget(unsaved_);
  auto* save = applicationButton(OrvoButtonKind::filled, QStringLiteral("Save profile"), QStringLiteral("save"),
                                 QStringLiteral("application-save"));
  orvoConnectPress(save, [self] {
    if (self) self->save();
  });
  column->addWidget(save, 0, Qt::AlignLeft);
  busyButtons_ << retry_ << save;

  // controllers_ gets one box per field in the order of orvoApplicationFields(). profile(),
  // replace() and buildGroup() find a box by that position alone, so the two lists must stay
  // parallel, and this loop must run before the first buildGroup().
  for (const OrvoApplicationKey& key : orvoApplicationFields()) {
    OrvoTextArea* box = applicationBox(key.label, key.key);
    box->setObjectName(QStringLiteral("application-") + key.key);
    if (key.key == QLatin1String("email")) box->textEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    if (key.key == QLatin1String("phone")) box->textEdit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    connect(box, &OrvoTextArea::textChanged, this, [this] {
      // replacing_ is true while code fills or clears the boxes. Without the test a load would
      // count as an edit and run render() for each box it sets.
      if (!replacing_) markDirty();
    });
    controllers_ << box;
  }
  const QList<ApplicationGroup>& groups = applicationGroups();
  column->addWidget(buildGroup(groups[0].title, groups[0].keys));
  column->addWidget(buildGroup(groups[1].title, groups[1].keys));
  column->addWidget(buildRecords(OrvoApplicationSection::work));
  column->addWidget(buildRecords(OrvoApplicationSection::education));
  column->addWidget(buildGroup(groups[2].title, groups[2].keys));
  column->addWidget(buildRecords(OrvoApplicationSection::references));
  column->addWidget(buildRecords(OrvoApplicationSection::answers));

  column->addWidget(applicationText(QStringLiteral(
      "Resume AI sends the selected file or your resume facts to OpenAI. Saved legal answers, preferences, references and "
      "screening answers are excluded from polishing. Review the returned draft. OpenAI usage is billed separately.")));
  auto* resumeActions = new QWidget;
  resumeRow_ = new QBoxLayout(QBoxLayout::LeftToRight, resumeActions);
  resumeRow_->setContentsMargins(0, 0, 0, 0);
  auto* polish = applicationButton(OrvoButtonKind::outlined, QStringLiteral("Polish resume with AI"), QStringLiteral("auto_awesome"),
                                   QStringLiteral("application-polish"));
  // The action is a coroutine handed to run(), so it shares the busy state and failure message
  // with the other actions.
  orvoConnectPress(polish, [self] {
    if (self) self->run([self]() -> QCoro::Task<void> {
      if (!self) co_return;
      auto drafting = self->draft(std::nullopt);
      co_await std::move(drafting);
    });
  });
  auto* import = applicationButton(OrvoButtonKind::outlined, QStringLiteral("Import PDF or TXT with AI"),
                                   QStringLiteral("upload_file"), QStringLiteral("application-import"));
  orvoConnectPress(import, [self] {
    if (self) self->chooseResume();
  });
  auto* create = applicationButton(OrvoButtonKind::filled, QStringLiteral("Create and save resume PDF"),
                                   QStringLiteral("picture_as_pdf"), QStringLiteral("application-create-pdf"));
  orvoConnectPress(create, [self] {
    if (self) self->run([self]() -> QCoro::Task<void> {
      if (!self) co_return;
      auto exporting = self->exportResume();
      co_await std::move(exporting);
    });
  });
  for (OrvoButton* button : {polish, import, create}) {
    resumeRow_->addWidget(button);
    busyButtons_ << button;
  }
  resumeRow_->addStretch(1);
  column->addWidget(resumeActions);

  pdfLine_ = applicationText(QString(), QStringLiteral("application-pdf-line"));
  column->addWidget(pdfLine_);
  removePdf_ = applicationButton(OrvoButtonKind::text, QStringLiteral("Remove attached resume"), {}, QStringLiteral("application-remove-pdf"));
  orvoConnectPress(removePdf_, [self] {
    // Drops the PDF from the page's memory only. The stored copy stays until the next save writes
    // a bundle without it, which is why the profile becomes dirty.
    if (!self || self->busy_) return;
    self->resumePdf_.reset();
    self->markDirty();
  });
  column->addWidget(removePdf_, 0, Qt::AlignLeft);
  busyButtons_ << removePdf_;

  auto* previewCard = new OrvoCard;
  auto* previewColumn = new QVBoxLayout(previewCard);
  preview_ = applicationText(QString(), QStringLiteral("application-preview"));
  preview_->setSelectable(true);
  previewColumn->addWidget(preview_);
  column->addWidget(previewCard);

  auto* remove = applicationButton(OrvoButtonKind::outlined, QStringLiteral("Delete saved application profile"), {},
                                   QStringLiteral("application-delete"));
  orvoConnectPress(remove, [self] {
    if (self) self->remove();
  });
  column->addWidget(remove, 0, Qt::AlignLeft);
  busyButtons_ << remove;
  progress_ = new OrvoLinearProgress;
  progress_->setObjectName(QStringLiteral("application-progress"));
  column->addWidget(progress_);
  column->addStretch(1);

  auto* scroll = new OrvoScrollView(content);
  scroll->setWidgetResizable(true);
  scroll->setObjectName(QStringLiteral("application-editor"));
  return scroll;
}

// Moves existing boxes into the group in the order of keys, not in field order. The inner loop
// looks up the field's position, which is also the position of its box.
QWidget* OrvoJobApplicationPage::buildGroup(const QString& title, const QStringList& keys) {
  auto* group = new OrvoExpandableRow(title);
  auto* column = new QVBoxLayout(group->body());
  const QList<OrvoApplicationKey>& fields = orvoApplicationFields();
  for (const QString& key : keys) {
    for (qsizetype i = 0; i < fields.size(); ++i) {
      if (fields[i].key == key) column->addWidget(controllers_[i]);
    }
  }
  return group;
}

// Builds the frame of a section and stores its parts under index(section). renderRecords() uses
// them unchecked, so this has to run for every section before the editor is first rendered. The
// "(0)" in the title stands until then.
QWidget* OrvoJobApplicationPage::buildRecords(OrvoApplicationSection section) {
  const ApplicationRecordKind kind = applicationRecordKind(section);
  auto* group = new OrvoExpandableRow(kind.groupTitle + QStringLiteral(" (0)"));
  group->setObjectName(QStringLiteral("application-records-") + orvoApplicationSectionName(section));
  auto* column = new QVBoxLayout(group->body());
  // The rows have a layout of their own, so renderRecords() can empty it without touching the Add
  // button below.
  auto* rows = new QVBoxLayout;
  column->addLayout(rows);
  QPointer<OrvoJobApplicationPage> self(this);
  auto* add = applicationButton(OrvoButtonKind::text, QStringLiteral("Add ") + kind.addLabel, QStringLiteral("add"),
                                QStringLiteral("application-add-") + orvoApplicationSectionName(section));
  orvoConnectPress(add, [self, section] {
    if (self) self->editRecord(section, -1);
  });
  column->addWidget(add, 0, Qt::AlignLeft);
  recordGroups_[index(section)] = group;
  recordRows_[index(section)] = rows;
  addButtons_[index(section)] = add;
  return group;
}

// Rebuilds the rows of one section from lists_. The handlers remember a row number, which is right
// only as long as the list is unchanged, so code that changes a list must set recordsStale_ and
// call render().
void OrvoJobApplicationPage::renderRecords(OrvoApplicationSection section) {
  const int i = index(section);
  QVBoxLayout* rows = recordRows_[i];
  while (QLayoutItem* item = rows->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      // This can run inside the press handler of a remove button that sits in one of these rows:
      // the handler changes the list, and markDirty() leads back here. Deleting at once would
      // destroy the button during its own signal.
      widget->deleteLater();
    }
    delete item;
  }
  QPointer<OrvoJobApplicationPage> self(this);
  const QList<OrvoApplicationRecord>& list = lists_[i];
  for (int row = 0; row < list.size(); ++row) {
    auto* line = new OrvoListRow(applicationRecordSummary(section, list[row]));
    line->setObjectName(QStringLiteral("application-record-%1-%2").arg(orvoApplicationSectionName(section)).arg(row));
    line->setEnabled(!busy_);
    connect(line, &OrvoListRow::clicked, this, [self, section, row] {
      if (self) self->editRecord(section, row);
    });
    OrvoButton* drop = orvoIconButton(QStringLiteral("delete_outline"), QStringLiteral("Remove record"),
                                      QStringLiteral("application-record-remove-%1-%2").arg(orvoApplicationSectionName(section)).arg(row));
    drop->setEnabled(!busy_);
    orvoConnectPress(drop, [self, section, row] {
      // The bounds test covers a press that arrives from a row built for a longer list.
      if (!self || self->busy_ || row >= self->lists_[index(section)].size()) return;
      self->lists_[index(section)].removeAt(row);
      self->recordsStale_ = true;
      self->markDirty();
    });
    line->setTrailingWidget(drop);
    rows->addWidget(line);
  }
  recordGroups_[i]->header()->setTitle(applicationRecordKind(section).groupTitle + QStringLiteral(" (%1)").arg(list.size()));
  // A full section turns its Add button off; editRecord() tests the limit again, since the list
  // may have grown while its dialog was open.
  addButtons_[i]->setEnabled(!busy_ && list.size() < orvoApplicationSectionMaxRows(section));
}

// Collects the boxes and lists into the map form of a profile and lets fromMap() build the object,
// so typed data passes through the same entry as any other map. It may throw OrvoFormatError:
// render() shows that in the preview, and run() shows it as the error of a save.
OrvoApplicationProfile OrvoJobApplicationPage::profile() const {
  Json map = Json::object();
  map["version"] = 1;
  Json fields = Json::object();
  const QList<OrvoApplicationKey>& keys = orvoApplicationFields();
  for (qsizetype i = 0; i < keys.size(); ++i) fields[keys[i].key.toStdString()] = controllers_[i]->text().toStdString();
  map["fields"] = std::move(fields);
  for (const OrvoApplicationSection section : orvoApplicationSections()) {
    Json rows = Json::array();
    for (const OrvoApplicationRecord& record : lists_[index(section)]) {
      Json row = Json::object();
      for (auto it = record.begin(); it != record.end(); ++it) row[it.key().toStdString()] = it.value().toStdString();
      rows.push_back(std::move(row));
    }
    map[orvoApplicationSectionName(section).toStdString()] = std::move(rows);
  }
  return OrvoApplicationProfile::fromMap(map);
}

// Puts a profile into the boxes and lists without marking it as an edit. fields() must come in the
// order of controllers_. It does not render: load() does so itself, and in remove() the end of
// run() does.
void OrvoJobApplicationPage::replace(const OrvoApplicationProfile& profile) {
  replacing_ = true;
  const QList<QPair<QString, QString>> fields = profile.fields();
  for (qsizetype i = 0; i < fields.size(); ++i) controllers_[i]->setText(fields[i].second);
  replacing_ = false;
  for (const OrvoApplicationSection section : orvoApplicationSections()) lists_[index(section)] = profile.records(section);
  recordsStale_ = true;
}

// Runs on each text change, so render() and the preview follow the typing.
void OrvoJobApplicationPage::markDirty() {
  dirty_ = true;
  render();
}

void OrvoJobApplicationPage::setBusy(bool busy) {
  busy_ = busy;
  render();
}

// Brings the widgets in line with the members and can be called at any time. The order of the
// tests is the order of precedence: a changed account hides everything else, a failed load comes
// before the spinner, and the editor is reached when none of these holds.
void OrvoJobApplicationPage::render() {
  if (!views_) return;
  if (!current()) {
    views_->setCurrentWidget(accountView_);
    return;
  }
  if (loadFailed_) {
    failedText_->setText(error_.value_or(QStringLiteral("Unable to load saved profile.")));
    for (OrvoButton* button : failedButtons_) button->setEnabled(!busy_);
    views_->setCurrentWidget(failedView_);
    return;
  }
  if (loading_) {
    views_->setCurrentWidget(loadingView_);
    return;
  }
  views_->setCurrentWidget(editorView_);
  OrvoTextStyle titleStyle;
  if (OrvoTamberloPresentation::maybeOf(this)) titleStyle.family = QStringLiteral("Libre Caslon Display");
  title_->setStyleOverride(titleStyle);
  OrvoTextStyle errorStyle;
  errorStyle.color = OrvoThemeScope::of(this)->colorScheme.error;
  errorText_->setStyleOverride(errorStyle);
  errorText_->setText(error_.value_or(QString()));
  errorText_->setVisible(error_.has_value());
  noticeText_->setText(notice_.value_or(QString()));
  noticeText_->setVisible(notice_.has_value());
  bool allEmpty = true;
  for (OrvoTextArea* box : controllers_) {
    if (!box->text().isEmpty()) allEmpty = false;
    box->setEnabled(!busy_);
  }
  // Loading replaces the text in the boxes, so the offer is hidden as soon as one of them holds
  // text.
  retry_->setVisible(error_.has_value() && allEmpty);
  unsaved_->setVisible(dirty_);
  for (OrvoButton* button : busyButtons_) button->setEnabled(!busy_);
  // Typing calls render() on each change. Rebuilding the rows just when a list or the busy state
  // changed saves that work and keeps the row widgets alive in between.
  if (recordsStale_ || recordsBusy_ != busy_) {
    for (const OrvoApplicationSection section : orvoApplicationSections()) renderRecords(section);
    recordsStale_ = false;
    recordsBusy_ = busy_;
  }
  if (resumePdf_) {
    // Rounded to whole KB: 150000 bytes are 146.48 and show as 146, while fewer than 512 bytes
    // show as 0.
    const qint64 kb = qRound64(double(resumePdf_->size()) / 1024.0);
    pdfLine_->setText(QStringLiteral("A resume PDF is saved for applications (") + QString::number(kb) +
                      QStringLiteral(" KB). Regenerate after editing to update it."));
  }
  pdfLine_->setVisible(resumePdf_.has_value());
  removePdf_->setVisible(resumePdf_.has_value());
  // A profile that breaks the format's limits must not stop the rendering. The message takes the
  // place of the preview, the boxes keep their text, and the progress bar below is still updated.
  try {
    preview_->setText(orvoApplicationPreviewText(profile()));
  } catch (const OrvoFormatError& error) {
    preview_->setText(error.message() + QStringLiteral(" Shorten the profile before saving. Your edits are still available."));
  }
  progress_->setVisible(busy_);
}

// Runs on each change the auth controller reports and does nothing while the service's account is
// still the signed-in one. Otherwise it closes an open dialog, wipes the profile from the page's
// members and shuts the page. dirty_ may stay set, because leave() asks about edits only while
// current() holds.
void OrvoJobApplicationPage::identity() {
  if (service_.current()) return;
  if (dialogOpen_) {
    dialogOpen_ = false;
    if (openDialog_) orvoCloseModal(openDialog_);
  }
  // Keeps the clearing of each box from calling markDirty() through textChanged.
  replacing_ = true;
  for (OrvoTextArea* box : controllers_) box->setText(QString());
  replacing_ = false;
  for (QList<OrvoApplicationRecord>& list : lists_) list.clear();
  recordsStale_ = true;
  resumePdf_.reset();
  accountChanged_ = true;
  // An action still waiting returns without touching the page once the account is no longer
  // current, so its own reset of busy_ will not come.
  busy_ = false;
  notice_.reset();
  error_.reset();
  render();
}

// Reads the saved bundle into the page. It does not go through run(), so the callers that offer a
// retry test busy_ themselves.
QCoro::Task<void> OrvoJobApplicationPage::load() {
  QPointer<OrvoJobApplicationPage> self(this);
  // The coroutine works on its own copy of the store, because the page and its store_ may be
  // destroyed during the wait.
  const OrvoApplicationStore store = store_;
  std::optional<OrvoApplicationBundle> bundle;
  bool failed = false;
  try {
    auto loading = store.load();
    bundle = co_await std::move(loading);
  } catch (...) {
    failed = true;
  }
  // A result that arrives after the account changed belongs to the earlier account and must not
  // fill the wiped boxes.
  if (!self || !self->current()) co_return;
  if (bundle) {
    self->replace(bundle->profile());
    self->resumePdf_ = bundle->resumePdf();
    self->loadFailed_ = false;
    self->error_.reset();
  } else if (failed) {
    // Besides choosing the failure view, this flag makes save() return early, so an editor that
    // never received the stored profile cannot overwrite it.
    self->loadFailed_ = true;
    self->error_ = QStringLiteral("Unable to read the saved profile. Your existing data was preserved. Retry before editing.");
  }
  self->loading_ = false;
  self->render();
}

// Runs one action with the page busy. A call while another action runs, or after the account
// changed, returns without starting anything. action is taken by value on purpose: a lambda
// coroutine reads its captures from the lambda object, and this coroutine's frame keeps that
// object alive until the action ends.
QCoro::Task<void> OrvoJobApplicationPage::run(std::function<QCoro::Task<void>()> action) {
  if (busy_ || !current()) co_return;
  QPointer<OrvoJobApplicationPage> self(this);
  busy_ = true;
  // Cleared before the start, so a message seen afterwards comes from this action and not from the
  // one before.
  error_.reset();
  notice_.reset();
  render();
  std::exception_ptr failure;
  try {
    auto acting = action();
    co_await std::move(acting);
  } catch (...) {
    failure = std::current_exception();
  }
  // Nothing is left to update here: the page is gone, or identity() has already reset the busy
  // state.
  if (!self || !self->current()) co_return;
  if (failure) {
    // Just the failure's type goes to the log; its text might quote profile data.
    orvoLog("Jobs", QStringLiteral("application action failed: ") + orvoFailureTypeName(failure));
    self->error_ = applicationFailureSentence(failure);
  }
  // Renders too, which is what shows the notice or error set during the action.
  self->setBusy(false);
}

// Writes the profile and the attached PDF together as one bundle. If profile() or the store
// throws, the lines after the wait are skipped, so dirty_ stays set and run() shows the reason.
QCoro::Task<void> OrvoJobApplicationPage::save() {
  QPointer<OrvoJobApplicationPage> self(this);
  auto running = run([self]() -> QCoro::Task<void> {
    if (!self || self->loadFailed_) co_return;
    const OrvoApplicationStore store = self->store_;
    // Taken before the wait. The boxes and rows are disabled while the page is busy, so the text
    // on screen is still what was saved when dirty_ is cleared.
    OrvoApplicationBundle bundle(self->profile(), self->resumePdf_);
    auto saving = store.save(std::move(bundle));
    co_await std::move(saving);
    if (!self || !self->current()) co_return;
    self->dirty_ = false;
    self->notice_ = QStringLiteral("Saved privately on this phone.");
  });
  co_await std::move(running);
}

// Shows a dialog and remembers it for the length of the wait, so that identity() can close it and
// leave() does not put a second question over it. The page may be gone when the answer comes, so
// callers must check their own guarded pointer before using it.
QCoro::Task<QVariant> OrvoJobApplicationPage::showDialog(QWidget* box, const QString& name) {
  QPointer<OrvoJobApplicationPage> self(this);
  dialogOpen_ = true;
  openDialog_ = box;
  QFuture<QVariant> shown = orvoShowDialog(this, box, {name});
  const QVariant result = co_await shown;
  if (self) {
    self->dialogOpen_ = false;
    self->openDialog_.clear();
  }
  co_return QVariant(result);
}

// Asks first and becomes busy only after the answer, since run() starts after the dialog. If
// another action has begun by then, run() returns and nothing is deleted.
QCoro::Task<void> OrvoJobApplicationPage::remove() {
  QPointer<OrvoJobApplicationPage> self(this);
  auto* box = new OrvoDialogBox(QStringLiteral("Delete saved application profile?"),
                                QStringLiteral("Removes this account\u2019s local profile and attached resume. Exported PDF files stay in Jobs resumes."),
                                {{QStringLiteral("Cancel"), false}, {QStringLiteral("Delete profile"), true, true}});
  auto asking = showDialog(box, QStringLiteral("application-delete-dialog"));
  const QVariant choice = co_await std::move(asking);
  // A dialog closed without a choice gives an invalid QVariant, whose toBool() is false, the same
  // as Cancel.
  if (!self || !self->current() || !choice.toBool()) co_return;
  auto running = self->run([self]() -> QCoro::Task<void> {
    if (!self) co_return;
    const OrvoApplicationStore store = self->store_;
    auto removing = store.remove();
    co_await std::move(removing);
    if (!self || !self->current()) co_return;
    // Reached only after the store has removed the data. If that throws, the page keeps its
    // contents.
    self->replace(OrvoApplicationProfile::empty());
    self->loadFailed_ = false;
    self->resumePdf_.reset();
    self->dirty_ = false;
    self->notice_ = QStringLiteral("Saved application profile deleted.");
  });
  co_await std::move(running);
}

// Edits the record at row, or makes a new one when row is -1. The existing record is copied before
// the dialog opens, and the list is changed only after the answer has passed the checks.
QCoro::Task<void> OrvoJobApplicationPage::editRecord(OrvoApplicationSection section, int row) {
  if (busy_ || !current()) co_return;
  QPointer<OrvoJobApplicationPage> self(this);
  const ApplicationRecordKind kind = applicationRecordKind(section);
  const OrvoApplicationRecord existing = row >= 0 && row < lists_[index(section)].size() ? lists_[index(section)][row]
                                                                                          : OrvoApplicationRecord();
  auto* content = new QWidget;
  content->setMinimumWidth(320);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  if (!kind.note.isEmpty()) column->addWidget(applicationText(kind.note));
  QList<QPair<QString, QPointer<OrvoTextArea>>> boxes;
  for (const OrvoApplicationKey& key : orvoApplicationSectionKeys(section)) {
    OrvoTextArea* box = applicationBox(key.label, key.key);
    box->setObjectName(QStringLiteral("application-record-") + key.key);
    box->setText(existing.value(key.key));
    column->addWidget(box);
    boxes << qMakePair(key.key, QPointer<OrvoTextArea>(box));
  }
  OrvoDialogAction keep{QStringLiteral("Keep record"), {}, true};
  // Reads the boxes when "Keep record" is chosen and returns their trimmed text by key. The boxes
  // belong to the dialog, so they are held by guarded pointers, and one that is gone counts as
  // empty.
  keep.result = [boxes] {
    QVariantMap values;
    for (const auto& [key, box] : boxes) values.insert(key, box ? orvoTrim(box->text()) : QString());
    return QVariant(values);
  };
  auto* box = new OrvoDialogBox(kind.dialogTitle, content, {{QStringLiteral("Cancel"), {}}, keep});
  auto asking = showDialog(box, QStringLiteral("application-record-dialog"));
  const QVariant result = co_await std::move(asking);
  // "Keep record" returns a map and Cancel does not, so the type tells them apart. A map with all
  // values empty is handled further down.
  if (!self || !self->current() || result.typeId() != QMetaType::QVariantMap) co_return;
  const QVariantMap values = result.toMap();
  OrvoApplicationRecord record;
  bool allEmpty = true;
  for (auto it = values.begin(); it != values.end(); ++it) {
    record.insert(it.key(), it.value().toString());
    if (!it.value().toString().isEmpty()) allEmpty = false;
  }
  // An answer is of use only together with its question, so both are required here, while a record
  // of another section may be partly filled.
  if (section == OrvoApplicationSection::answers) {
    const QString question = record.value(QStringLiteral("question"));
    if (question.isEmpty() || record.value(QStringLiteral("answer")).isEmpty()) {
      self->error_ = QStringLiteral("Enter both the question and answer.");
      self->render();
      co_return;
    }
    // Judged by the wording of the question. A match is refused before the record reaches the
    // list, so it does not get into a saved profile.
    if (orvoApplicationSensitive(question)) {
      self->error_ = QStringLiteral(
          "Complete sensitive, legal and consent questions in the employer form. These answers are not stored for reuse.");
      self->render();
      co_return;
    }
  }
  // Leaves the list as it was, even for an existing record: emptying its boxes does not delete it,
  // the row's remove button does.
  if (allEmpty) co_return;
  // Looked up after the wait, because the list may have changed under the dialog. If row no longer
  // exists, the record is added at the end, provided the section has room: with row 2 and two
  // records left it becomes the third.
  QList<OrvoApplicationRecord>& list = self->lists_[index(section)];
  if (row >= 0 && row < list.size()) {
    list[row] = record;
  } else if (list.size() < orvoApplicationSectionMaxRows(section)) {
    list << record;
  } else {
    co_return;
  }
  self->recordsStale_ = true;
  self->markDirty();
}

// Leaves at once unless there are unsaved edits of the current account, in which case the user has
// to confirm discarding them. Any other answer, or closing the dialog, keeps the page open.
QCoro::Task<void> OrvoJobApplicationPage::leave(bool home) {
  QPointer<OrvoJobApplicationPage> self(this);
  if (dirty_ && current()) {
    if (dialogOpen_) co_return;  // the question is on screen already
    auto* box = new OrvoDialogBox(QStringLiteral("Unsaved profile"),
                                  QStringLiteral("Save your changes before leaving, or discard this editing session."),
                                  {{QStringLiteral("Keep editing"), false}, {QStringLiteral("Discard edits"), true, true}});
    auto asking = showDialog(box, QStringLiteral("application-unsaved-dialog"));
    const QVariant choice = co_await std::move(asking);
    if (!self || !choice.toBool()) co_return;
    // Cleared before leaving, so that another back or home request in between does not ask again.
    self->dirty_ = false;
    self->render();
    // Lets exit() run from the event loop and not from within the dialog's answer. The page is the
    // timer's context, so nothing happens if it is destroyed first.
    QTimer::singleShot(0, self, [self, home] {
      if (self) self->exit(home);
    });
    co_return;
  }
  exit(home);
}

// Leaves without any question; a caller that may have unsaved edits must use leave().
void OrvoJobApplicationPage::exit(bool home) {
  orvoLeaveJobsPage(this, home);
}
