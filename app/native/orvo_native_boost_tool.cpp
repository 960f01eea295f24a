/*
 * Builds one of two layouts over the same state: a form with a reply area, or a chat with the
 * teacher. The constructor picks the layout from the route, and the widgets of the other one stay
 * null. Both layouts run begin() and saveNote(), coroutines that change the reply, notice,
 * conversation and busy flag and then call refresh(), which copies that state into the widgets and
 * emits stateChanged. Because the page can be deleted while a coroutine waits, each one checks a
 * guarded pointer before it touches the page again.
 */
#include "app/native/orvo_native_boost_tool.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>
#include <algorithm>
#include <cmath>

#include "app/chrome/orvo_module_frame.h"
#include "app/chrome/orvo_phone_scaffold.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"
#include "app/native/orvo_boost_tool_text.h"
#include "app/native/orvo_native_boost_routes.h"
#include "app/native/orvo_productivity_notebook_sheet.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"

namespace {

const QString kTeacherName = QStringLiteral("Professor Vaderez");
// The teacher layout shows this constant and not the route table's hint, so a change of wording
// here does not reach the same sentence in that table.
const QString kTeacherHint = QStringLiteral("Chat with your Professor Vaderez");

// A widget with `top` pixels of space above it.
QWidget* spaced(QWidget* child, int top) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, top, 0, 0);
  column->addWidget(child);
  return box;
}

// One turn of the conversation: a bubble at most 560 wide, the teacher's on the left.
class TurnBubble : public QWidget {
 public:
  // The bubble copies the turn's text into its labels and keeps no link to the turn, so it stays
  // valid when the conversation list grows and moves its elements.
  explicit TurnBubble(const OrvoBoostTeacherTurn& turn) {
    setObjectName(turn.teacher ? QStringLiteral("vaderez-turn-teacher") : QStringLiteral("vaderez-turn-you"));
    setMaximumWidth(560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(6);
    speaker_ = new OrvoText(turn.teacher ? kTeacherName : QStringLiteral("You"));
    OrvoTextStyle bold;
    bold.weight = 700;
    speaker_->setStyleOverride(bold);
    text_ = new OrvoText(turn.text);
    text_->setObjectName(QStringLiteral("vaderez-turn-text"));
    text_->setWordWrap(true);
    text_->setBreaksLongWords(true);  // the person's words or the teacher's answer
    text_->setSelectable(true);
    column->addWidget(speaker_);
    column->addWidget(text_);
  }

  // As wide as its lines unwrapped, up to 560: a short turn stays a short bubble.
  QSize sizeHint() const override {
    const int width = shownWidth();
    // The height is worked out for the width just chosen, because wrapped text needs more lines in
    // a narrower bubble. A hint built from any other width would cut off lines or leave a gap.
    return {width, layout()->totalHeightForWidth(width)};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(OrvoThemeScope::of(this)->colorScheme.surfaceContainerHighest);
    painter.drawRoundedRect(QRectF(rect()), 14, 14);
  }

 private:
  int shownWidth() const {
    // Starts with the speaker's name, so a very short turn still leaves room for the whole name
    // above it.
    double widest = QFontMetricsF(speaker_->font()).horizontalAdvance(speaker_->text());
    const QFontMetricsF metrics(text_->font());
    // Each line is measured alone, since a line break in the turn starts a new line in the bubble.
    // Measuring the text as one run would make a turn of several short lines far too wide.
    for (const QString& line : text_->text().split(QLatin1Char('\n'))) widest = std::max(widest, metrics.horizontalAdvance(line));
    const QMargins margins = layout()->contentsMargins();
    // Rounding up and adding one pixel keeps a line from wrapping over a fraction. A widest line
    // of 100.2 gives 101 + 1 + 14 + 14 = 130, while one of 900 is held at 560 and wraps within the
    // 532 left between the margins.
    return std::min(maximumWidth(), int(std::ceil(widest)) + 1 + margins.left() + margins.right());
  }

  OrvoText* speaker_;
  OrvoText* text_;
};

}  // namespace

OrvoNativeBoostTool::OrvoNativeBoostTool(OrvoNativeBoostToolInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  const QString id = orvoNativeBoostRouteSlug(inputs_.route);
  setObjectName(QStringLiteral("native-boost-tool-") + id);
  OrvoPhoneScaffold::Fields frame;
  frame.onBack = inputs_.onBack;
  frame.onHome = inputs_.onHome;
  // The layout is fixed here for the life of the page. The builders fill the widget pointers that
  // refresh() uses without null checks, so one of them has to run before the refresh() at the end.
  if (isTeacher()) {
    frame.child = nativeTabletFrame(buildTeacher());
  } else {
    frame.child = buildToolPage();
    frame.homeLabel = QStringLiteral("HOME");
    frame.homeSemanticLabel = QStringLiteral("Return home");
  }
  scaffold_ = new OrvoPhoneScaffold(std::move(frame));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scaffold_);
  refresh();
}

OrvoNativeBoostTool::~OrvoNativeBoostTool() = default;

QString OrvoNativeBoostTool::pageTitle() const {
  return inputs_.title.value_or(orvoNativeBoostRouteTitle(inputs_.route));
}

QWidget* OrvoNativeBoostTool::buildToolPage() {
  const QString id = orvoNativeBoostRouteSlug(inputs_.route);
  const QString title = pageTitle();
  const QString hint = orvoNativeBoostRouteHint(inputs_.route);
  QList<QWidget*> children;

  requestField_ = new NativeTextField(title, hint, 4, 8);
  requestField_->setObjectName(QStringLiteral("native-boost-input-") + id);
  children << requestField_;

  const QStringList keys = orvoBoostToolDetailFields(id);
  // A route without detail keys gets no expandable row and leaves fields_ empty, which begin()
  // takes as the sign to send the request as plain text.
  if (!keys.isEmpty()) {
    auto* details = new OrvoExpandableRow(QStringLiteral("ADDITIONAL DETAILS"));
    details->setObjectName(QStringLiteral("native-boost-details-") + id);
    auto* column = new QVBoxLayout(details->body());
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(10);
    for (const QString& key : keys) {
      auto* field = new NativeTextField(orvoBoostDetailLabel(key), QStringLiteral("Optional"), 4, 8);
      field->setObjectName(QStringLiteral("native-boost-field-") + id + u'-' + key);
      // Keeps the key beside its field, so detailField() can find it and begin() can label its
      // value.
      fields_.append({key, field});
      column->addWidget(field);
    }
    children << spaced(details, 10);
  }

  begin_ = new NativeButton(QStringLiteral("BEGIN"), QStringLiteral("auto_awesome"), [this] { return begin(); });
  begin_->setObjectName(QStringLiteral("native-boost-prepare-") + id);
  children << spaced(begin_, 12);

  auto* save = new SmallNativeButton(QStringLiteral("SAVE TO NOTEBOOK"), [this] { return saveNote(); });
  save->setObjectName(QStringLiteral("native-boost-save-") + id);
  auto* notebook = new SmallNativeButton(QStringLiteral("NOTEBOOK"), nativeAction([this] { openNotebook(); }));
  notebook->setObjectName(QStringLiteral("native-boost-notebook-") + id);
  children << spaced(new NativeActionRow({save, notebook}), 10);

  output_ = new NativeOutput(QString());
  output_->setObjectName(QStringLiteral("native-boost-local-output"));
  // The wrapper is kept as well as the output itself, because refresh() hides the wrapper. Hiding
  // only the output would leave its 14 pixels of space on the page.
  outputGap_ = spaced(output_, 14);
  children << outputGap_;

  NativePage::Fields page;
  page.title = title;
  page.subtitle = hint;
  page.children = children;
  page.listKey = QStringLiteral("native-boost-tool-list-") + id;
  page.infoKey = QStringLiteral("native-boost-info-") + id;
  page.aboutTitle = QStringLiteral("About ") + title;
  page.aboutText = inputs_.information.value_or(orvoNativeBoostRouteDescription(inputs_.route));
  return new NativePage(std::move(page));
}

QWidget* OrvoNativeBoostTool::buildTeacher() {
  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("vaderez-teacher"));
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* heading = new OrvoText(kTeacherName);
  heading->setRole(&OrvoTextTheme::titleLarge);
  heading->setContentsMargins(16, 12, 16, 8);
  column->addWidget(heading);

  emptyConversation_ = new OrvoText(kTeacherHint);
  emptyConversation_->setObjectName(QStringLiteral("vaderez-empty"));
  emptyConversation_->setAlignment(Qt::AlignCenter);
  emptyConversation_->setContentsMargins(24, 24, 24, 24);
  // This text and the conversation view below have the same stretch, and refresh() shows exactly
  // one of them, so the input row stays in place when the first turn arrives.
  column->addWidget(emptyConversation_, 1);

  auto* turnsBox = new QWidget;
  turns_ = new QVBoxLayout(turnsBox);
  turns_->setContentsMargins(16, 16, 16, 16);
  turns_->setSpacing(12);
  // The stretch stays the last item and takes up spare height, which keeps a short conversation at
  // the top. rebuildConversation() relies on it when it inserts rows just before the end.
  turns_->addStretch(1);
  conversationView_ = new OrvoScrollView(turnsBox);
  conversationView_->setObjectName(QStringLiteral("vaderez-conversation"));
  column->addWidget(conversationView_, 1);

  progress_ = new OrvoLinearProgress;
  // A run reports no measure of how far it has come, so the bar has no value to show. refresh()
  // makes it visible only while busy.
  progress_->setValue(std::nullopt);
  progress_->setObjectName(QStringLiteral("vaderez-progress"));
  column->addWidget(progress_);

  notice_ = new OrvoText;
  notice_->setObjectName(QStringLiteral("vaderez-notice"));
  notice_->setWordWrap(true);
  notice_->setContentsMargins(8, 8, 8, 8);
  column->addWidget(notice_);

  auto* actions = new QHBoxLayout;
  actions->setContentsMargins(12, 0, 12, 0);
  teacherSave_ = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Save Notebook"));
  teacherSave_->setIconName(QStringLiteral("bookmark_add"));
  teacherSave_->setObjectName(QStringLiteral("native-boost-save-vaderez"));
  nativeConnectAction(teacherSave_, [this] { return saveNote(); });
  auto* notebook = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Notebook"));
  notebook->setIconName(QStringLiteral("book"));
  notebook->setObjectName(QStringLiteral("native-boost-notebook-vaderez"));
  nativeConnectAction(notebook, nativeAction([this] { openNotebook(); }));
  actions->addWidget(teacherSave_);
  actions->addWidget(notebook);
  actions->addStretch(1);
  column->addLayout(actions);

  auto* inputRow = new QHBoxLayout;
  inputRow->setContentsMargins(12, 4, 12, 12);
  inputRow->setSpacing(8);
  teacherInput_ = new OrvoTextArea;
  teacherInput_->setVariant(OrvoFieldVariant::outlined);
  teacherInput_->setHint(kTeacherHint);
  teacherInput_->setLines(1, 4);
  teacherInput_->setObjectName(QStringLiteral("native-boost-input-vaderez"));
  // The field grows from one to four lines. Aligning it and the send button to the bottom keeps
  // the button level with the last line.
  inputRow->addWidget(teacherInput_, 1, Qt::AlignBottom);
  send_ = new OrvoButton(OrvoButtonKind::icon, QString());
  send_->setIconName(QStringLiteral("send"));
  send_->setObjectName(QStringLiteral("native-boost-prepare-vaderez"));
  send_->setAccessibleName(QStringLiteral("Send to Professor Vaderez"));
  OrvoTooltip::install(send_, QStringLiteral("Send to Professor Vaderez"));
  nativeConnectAction(send_, [this] { return begin(); });
  inputRow->addWidget(send_, 0, Qt::AlignBottom);
  column->addLayout(inputRow);
  return body;
}

QString OrvoNativeBoostTool::request() const {
  // The teacher's input exists only in the teacher layout, so its pointer tells which field holds
  // the request.
  if (teacherInput_) return teacherInput_->text();
  return requestField_ ? requestField_->text() : QString();
}

void OrvoNativeBoostTool::setRequest(const QString& text) {
  if (teacherInput_) teacherInput_->setText(text);
  if (requestField_) requestField_->setText(text);
}

OrvoTextArea* OrvoNativeBoostTool::detailField(const QString& key) const {
  for (const auto& [name, field] : fields_) {
    if (name == key) return field->area();
  }
  return nullptr;
}

QCoro::Task<void> OrvoNativeBoostTool::begin() {
  // One run at a time: a second call during a run returns without changing the state. The flag is
  // set below before the first wait, so no other call can slip in between.
  if (busy_) co_return;
  const QString routeId = orvoNativeBoostRouteSlug(inputs_.route);
  // The request is trimmed before the test, so one made only of spaces counts as empty and never
  // reaches the host.
  const QString request = orvoTrim(this->request());
  if (request.isEmpty()) {
    reply_ = QStringLiteral("Write a request first.");
    refresh();
    co_return;
  }
  // The operation is copied into the coroutine, so the callable outlives the page if the page is
  // deleted during the wait.
  const auto run = inputs_.adapters.runBoostTool;
  if (!run) {
    reply_ = QStringLiteral("This tool is unavailable right now.");
    refresh();
    co_return;
  }
  busy_ = true;
  // Clears the last reply, so the form does not show an old answer beside the new run.
  reply_.reset();
  if (isTeacher()) {
    // The request joins the conversation at once and the input is emptied, so the person sees the
    // turn while the answer is still on its way. The local copy of the request is what gets sent.
    conversation_.append({false, request});
    teacherInput_->setText(QString());
    teacherNotice_.reset();
  }
  QString sent = request;
  if (!fields_.isEmpty()) {
    QHash<QString, QString> values;
    // Every detail field goes into the map, including those left empty, which arrive as empty
    // strings under their keys.
    for (const auto& [key, field] : fields_) values.insert(key, orvoTrim(field->text()));
    sent = orvoBoostStructuredInput(routeId, request, values);
  }
  // Shows the busy state before the wait. Without this call the button and progress bar would stay
  // idle until the answer came.
  refresh();

  const QPointer<OrvoNativeBoostTool> self(this);
  std::optional<OrvoNativeAdapterResult<QString>> result;
  // The failure is carried out of the handler, so success and failure pass the same check for a
  // deleted page and clear the busy flag in one place.
  std::exception_ptr failure;
  try {
    auto running = run(routeId, sent);
    result = co_await running;
  } catch (...) {
    failure = std::current_exception();
  }
  // The page may be gone by now. Every line below uses its members, so this check has to come
  // straight after the wait.
  if (!self) co_return;
  busy_ = false;
  if (failure) {
    // Only the route and the failure's type are logged, not the request text.
    orvoLog("Native", QStringLiteral("[Boost/") + routeId + QStringLiteral("] ") + orvoFailureTypeName(failure));
    teacherNotice_ = QStringLiteral("The teacher could not respond. Please try again.");
    if (isTeacher()) {
      // Sending emptied the input, so the trimmed request is put back and can be sent again
      // without retyping.
      teacherInput_->setText(request);
    } else {
      // Without this the tool page would show nothing at all.
      reply_ = orvoBoostFailureMessage(failure, QStringLiteral("Boost"));
    }
  } else {
    // The value is shown only when the run succeeded and has one. A failed result, or a success
    // without a value, shows its message, so a refusal from the host reads like a reply and not
    // like a thrown failure.
    const QString shown = result->succeeded() && result->value ? *result->value : result->message;
    reply_ = shown;
    if (isTeacher()) conversation_.append({true, shown});
  }
  refresh();
}

QCoro::Task<void> OrvoNativeBoostTool::saveNote() {
  QString text;
  if (isTeacher()) {
    QStringList turns;
    for (const OrvoBoostTeacherTurn& turn : conversation_) {
      // Gives each turn its speaker, such as "You: Hello", and the join leaves a blank line
      // between turns.
      turns << (turn.teacher ? kTeacherName : QStringLiteral("You")) + QStringLiteral(": ") + turn.text;
    }
    text = turns.join(QStringLiteral("\n\n"));
  } else {
    text = orvoTrim(reply_.value_or(QString()));
  }
  if (text.isEmpty()) {
    reply_ = QStringLiteral("Complete your work before saving it.");
    refresh();
    co_return;
  }
  // The text is already a local copy, so turns added while the save is running are not part of
  // this note.
  const QPointer<OrvoNativeBoostTool> self(this);
  // A shared copy keeps the store alive until the save ends, even if the page and its inputs are
  // deleted first.
  const std::shared_ptr<const OrvoProductivityNotebookStore> notebook = inputs_.notebook;
  bool saved = false;
  if (notebook) {
    try {
      auto saving = notebook->save(text, pageTitle(), orvoNativeBoostRouteSlug(inputs_.route));
      co_await saving;
      // Set only after the wait returns without throwing. A missing store and a failed save both
      // leave it false and lead to the same sentence.
      saved = true;
    } catch (...) {
      orvoLog("Native", QStringLiteral("A note could not be saved: ") + orvoFailureTypeName(std::current_exception()));
    }
  }
  if (!self) co_return;
  if (isTeacher()) {
    teacherNotice_ = saved ? QStringLiteral("Saved to Notebook.") : QStringLiteral("Could not save this note.");
  } else {
    // The outcome is added below the saved text, so the work stays on screen. With the teacher it
    // goes to the notice instead, and the conversation is left as it was.
    reply_ = text + (saved ? QStringLiteral("\n\nSaved to Notebook.") : QStringLiteral("\n\nCould not save this note."));
  }
  refresh();
}

void OrvoNativeBoostTool::openNotebook() {
  // The sheet is opened with the same route slug that saveNote() passes to the store. The heading
  // uses the route's own title, even when the page shows a Zizerod title.
  orvoShowProductivityNotebook(this, inputs_.notebook, orvoNativeBoostRouteTitle(inputs_.route) + QStringLiteral(" Notebook"),
                               orvoNativeBoostRouteSlug(inputs_.route));
}

void OrvoNativeBoostTool::rebuildConversation() {
  // The count starts at -1, so the first call passes this test even with no turns. Later calls
  // with nothing new stop here, which spares the view a jump to the end on each refresh.
  if (shownTurns_ == conversation_.size()) return;
  // Turns are only ever added; show the new ones.
  for (qsizetype i = std::max(0, shownTurns_); i < conversation_.size(); ++i) {
    auto* bubble = new TurnBubble(conversation_[i]);
    // A row, not an alignment in the column: the column would ask the bubble's height for its own
    // whole width and give it fewer lines than it wraps into at its narrower one.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    if (!conversation_[i].teacher) row->addStretch(1);
    row->addWidget(bubble);
    if (conversation_[i].teacher) row->addStretch(1);
    // Inserts before the closing stretch: with two turns shown the layout counts three items, so
    // the next row goes in at index 2.
    turns_->insertLayout(turns_->count() - 1, row);
  }
  shownTurns_ = int(conversation_.size());
  QScrollBar* bar = conversationView_->verticalScrollBar();
  // The scroll is queued because the new rows have not been laid out yet and the bar's maximum is
  // still the old one. With the bar as context, Qt drops the call if the bar is deleted first.
  QMetaObject::invokeMethod(bar, [bar] { bar->setValue(bar->maximum()); }, Qt::QueuedConnection);
}

void OrvoNativeBoostTool::refresh() {
  if (isTeacher()) {
    rebuildConversation();
    emptyConversation_->setVisible(conversation_.isEmpty());
    conversationView_->setVisible(!conversation_.isEmpty());
    progress_->setVisible(busy_);
    notice_->setText(teacherNotice_.value_or(QString()));
    notice_->setVisible(teacherNotice_.has_value());
    // Saving opens only once the teacher has spoken, so a lone question cannot be saved from the
    // button.
    const bool answered = std::any_of(conversation_.begin(), conversation_.end(), [](const auto& t) { return t.teacher; });
    teacherSave_->setEnabled(answered);
    send_->setEnabled(!busy_);
  } else {
    begin_->setLabel(busy_ ? QStringLiteral("WORKING\u2026") : QStringLiteral("BEGIN"));
    begin_->setBusy(busy_);
    output_->setText(reply_.value_or(QString()));
    outputGap_->setVisible(reply_.has_value());
  }
  Q_EMIT stateChanged();
}
