/*
 * Shows a list of pathways as tappable cards and, for the one tapped, a detail page with its
 * numbered questions and a reflection field. The list page pushes the detail page as a route and
 * waits on the future that the push returns. Keeping a reflection pops that route with the trimmed
 * text, which the list page stores under the pathway's id before it redraws the row icons. Opening
 * the same pathway again fills the field from that stored text. Blank text doesn't close the page
 * but adds a notice under the button.
 */
#include "app/devotion/pages/orvo_lite_peaks.h"

#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <qcoro/qcorofuture.h>

#include "app/common/orvo_text.h"
#include "app/devotion/pages/suite_scaffold.h"
#include "app/chrome/orvo_design.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/tamberlo_material.h"

namespace {

const QString kEmptyReflection = QStringLiteral("Write a reflection before keeping this pathway.");

// A pathway's row: taps and Enter or Space open it.
class PeakRow : public OrvoControl {
 public:
  PeakRow(const PeakPath& path, std::function<void()> onOpen) : onOpen_(std::move(onOpen)) {
    setObjectName(QStringLiteral("peaks-path-") + path.id);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(path.title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    row->addWidget(new IconSeal(QStringLiteral("landscape"), 44), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new OrvoText(path.title);
    summary_ = new OrvoText(path.summary);
    summary_->setWordWrap(true);
    texts->addWidget(title_);
    texts->addWidget(summary_);
    row->addLayout(texts, 1);
    trailing_ = new OrvoIcon(QStringLiteral("chevron_right"), 24);
    trailing_->setObjectName(QStringLiteral("peaks-path-state"));
    row->addWidget(trailing_, 0, Qt::AlignVCenter);
    // Presses on the labels and the icon fall through to the row, so the whole row is one target.
    for (QWidget* child : {static_cast<QWidget*>(title_), static_cast<QWidget*>(summary_), static_cast<QWidget*>(trailing_)}) {
      child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Night and style switch while the row is shown: its inks are taken again.
    orvoWatchTamberloLook(this, [this] { restyle(); });
  }
  OrvoIcon* trailing() const { return trailing_; }
  QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
  void activate() override {
    // Opening pushes a page over this row: after the event.
    std::function<void()> action = onOpen_;
    // The lambda carries its own copy of the action, so it doesn't read the row's member when it
    // runs. With the row as context object, Qt drops the queued call if the row is destroyed
    // first.
    QMetaObject::invokeMethod(this, [action] { action(); }, Qt::QueuedConnection);
  }

 protected:
  bool enterActivates() const override { return true; }
  // The constructor sets no inks itself, so the row takes them here, and again at each later show.
  void showEvent(QShowEvent* event) override {
    OrvoControl::showEvent(event);
    restyle();
  }

 private:
  void restyle() {
    const OrvoTamberloPalette& palette = suitePalette(this);
    OrvoTextStyle title;
    title.size = 16;
    title.weight = 800;
    title.color = palette.ink;
    title_->setStyleOverride(title);
    OrvoTextStyle summary;
    summary.color = palette.muted;
    summary_->setStyleOverride(summary);
    trailing_->setColor(palette.action);
  }

  std::function<void()> onOpen_;
  OrvoText* title_;
  OrvoText* summary_;
  OrvoIcon* trailing_;
};

// Hands back the widget and, through the pointer, its layout, which the widget owns. The pointer
// is written without a check, so it must not be null. The widget has no parent until the caller
// places it in a scaffold.
QWidget* suiteBody(QVBoxLayout** column) {
  auto* body = new QWidget;
  *column = new QVBoxLayout(body);
  (*column)->setContentsMargins(0, 0, 0, 0);
  (*column)->setSpacing(12);
  return body;
}

}  // namespace

// Built once, on the first call, and shared by reference afterwards. The list order is the row
// order. Each id must be unique, because it keys both the kept reflections and the row icons: with
// a repeated id, the later row's icon would replace the earlier one in the map and the earlier row
// would never show its check mark.
const QList<PeakPath>& peakPaths() {
  static const QList<PeakPath> paths = {
      {QStringLiteral("clarity"), QStringLiteral("Clarity"), QStringLiteral("Separate what is urgent from what is important."),
       {QStringLiteral("What deserves attention first?"), QStringLiteral("What can wait without harm?"),
        QStringLiteral("What truth makes the next step clearer?")}},
      {QStringLiteral("courage"), QStringLiteral("Courage"), QStringLiteral("Name the faithful action that feels difficult."),
       {QStringLiteral("What fear is asking to lead?"), QStringLiteral("What would faithful courage look like?"),
        QStringLiteral("Who can stand beside you?")}},
      {QStringLiteral("service"), QStringLiteral("Service"), QStringLiteral("Turn insight into care for another person."),
       {QStringLiteral("Who needs practical care?"), QStringLiteral("What can you offer today?"),
        QStringLiteral("How will you know the work is complete?")}},
  };
  return paths;
}

OrvoLitePeaks::OrvoLitePeaks(QWidget* parent) : QWidget(parent) {
  QVBoxLayout* column = nullptr;
  QWidget* body = suiteBody(&column);
  column->addWidget(new IntroCard(QStringLiteral("PATHWAYS"), QStringLiteral("Rise through one clear question"),
                                  QStringLiteral("Choose a path, consider each prompt, and keep one reflection for this session.")));
  QPointer<OrvoLitePeaks> self(this);
  for (const PeakPath& path : peakPaths()) {
    auto* row = new PeakRow(path, [self, path] {
      if (self) self->openPath(path);
    });
    // The icon still belongs to its row; the map just borrows the pointer so that refreshRows can
    // reach it by pathway id.
    trailing_.insert(path.id, row->trailing());
    column->addWidget(new WorkspaceCard(row, QColor(), OrvoInsets::all(16)));
  }
  column->addStretch(1);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new SuiteScaffold({QStringLiteral("peaks-screen"), QStringLiteral("Zazud"), QStringLiteral("Choose a pathway"),
                                      QStringLiteral("landscape"), body}));
}

// Runs as a coroutine that stays suspended while the detail page is open. The path is taken by
// value because a reference could dangle by the time the coroutine resumes.
QCoro::Task<void> OrvoLitePeaks::openPath(PeakPath path) {
  QPointer<OrvoLitePeaks> self(this);
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
  if (!navigator) co_return;
  // A pathway with nothing kept yet yields an empty string, so its field starts blank.
  auto* detail = new PeakDetail(path, kept_.value(path.id));
  QFuture<QVariant> closed = navigator->push(orvoSpiritRoute(detail, {}, QStringLiteral("peaks-path-detail")));
  const QVariant value = co_await closed;
  // The list page may have been destroyed during the wait, so no member may be touched before this
  // check.
  if (!self) co_return;
  // The back control yields nothing, and nothing changes.
  if (value.typeId() != QMetaType::QString) co_return;
  // A second reflection for the same id replaces the first.
  kept_.insert(path.id, value.toString());
  refreshRows();
}

void OrvoLitePeaks::refreshRows() {
  // Every icon is worked out afresh from the kept map, so repeated calls do no harm. With just
  // "courage" kept, the three rows show a chevron, a check and a chevron.
  for (auto it = trailing_.cbegin(); it != trailing_.cend(); ++it) {
    it.value()->setName(kept_.contains(it.key()) ? QStringLiteral("check_circle") : QStringLiteral("chevron_right"));
  }
}

PeakDetail::PeakDetail(PeakPath path, QString initialReflection, QWidget* parent)
    : QWidget(parent), path_(std::move(path)) {
  QVBoxLayout* column = nullptr;
  QWidget* body = suiteBody(&column);
  column->addWidget(new IntroCard(path_.title.toUpper(), path_.summary,
                                  QStringLiteral("Move through these questions without rushing.")));
  for (int i = 0; i < path_.questions.size(); ++i) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto* number = new OrvoText(QString::number(i + 1));
    // restyle finds the labels by this name and by the question's name below; a rename here must
    // be made there too.
    number->setObjectName(QStringLiteral("peaks-question-number"));
    auto* question = new OrvoText(path_.questions.at(i));
    question->setObjectName(QStringLiteral("peaks-question"));
    question->setWordWrap(true);
    line->addWidget(number, 0, Qt::AlignTop);
    line->addWidget(question, 1);
    column->addWidget(new WorkspaceCard(row, QColor(), OrvoInsets::all(15)));
  }
  field_ = new OrvoTextArea(QStringLiteral("Reflection"));
  field_->setObjectName(QStringLiteral("peaks-reflection"));
  field_->setLines(5, 10);
  field_->setText(initialReflection);
  // This is a starting theme; restyle replaces it with the field decoration. The zero duration
  // makes such a change apply at once.
  fieldScope_ = new OrvoThemeScope(OrvoThemeScope::of(nullptr));
  fieldScope_->setAnimationDuration(0);
  fieldScope_->setChild(field_);
  column->addWidget(fieldScope_);
  auto* keepButton = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("KEEP REFLECTION"));
  keepButton->setObjectName(QStringLiteral("peaks-save-reflection"));
  keepButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  QPointer<PeakDetail> self(this);
  orvoConnectPress(keepButton, [self] {
    if (self) self->keep();
  });
  column->addWidget(keepButton);
  // An empty holder that fixes the notice's place between the button and the closing stretch.
  validationSlot_ = new QWidget;
  auto* slot = new QVBoxLayout(validationSlot_);
  slot->setContentsMargins(0, 0, 0, 0);
  column->addWidget(validationSlot_);
  column->addStretch(1);
  body->installEventFilter(this);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new SuiteScaffold(
      {QStringLiteral("peaks-path-detail"), path_.title, QStringLiteral("Peak pathway"), QStringLiteral("landscape"), body}));
  orvoWatchTamberloLook(this, [this] { restyle(); });
}

void PeakDetail::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  restyle();
}

void PeakDetail::restyle() {
  // The lookup starts from the scope's parent, outside the scope whose theme is being set.
  fieldScope_->setTheme(fieldDecoration(fieldScope_->parentWidget()));
  const OrvoTamberloPalette& palette = suitePalette(this);
  for (OrvoText* number : findChildren<OrvoText*>(QStringLiteral("peaks-question-number"))) {
    OrvoTextStyle style;
    style.size = 18;
    style.weight = 600;
    style.color = palette.action;
    number->setStyleOverride(style);
  }
  for (OrvoText* question : findChildren<OrvoText*>(QStringLiteral("peaks-question"))) {
    OrvoTextStyle style;
    style.weight = 600;
    style.height = 1.35;
    style.color = palette.ink;
    question->setStyleOverride(style);
  }
}

// A tap outside the field takes the focus (and the keyboard) away from it.
bool PeakDetail::eventFilter(QObject* watched, QEvent* event) {
  // The press is not consumed: the base call returns false, so the body still handles it.
  if (event->type() == QEvent::MouseButtonPress && field_->textEdit()->hasFocus()) field_->textEdit()->clearFocus();
  return QWidget::eventFilter(watched, event);
}

void PeakDetail::keep() {
  const QString trimmed = orvoTrim(field_->text());
  if (!trimmed.isEmpty()) {
    // After the press: closing deletes the button that is being pressed.
    QPointer<OrvoNavigator> navigator(OrvoNavigator::maybeOf(this));
    QPointer<PeakDetail> self(this);
    QMetaObject::invokeMethod(
        this,
        [navigator, self, trimmed] {
          // Pops only while this page is on the current route. If two presses were queued, the
          // second must not close the list page beneath. The route's widget may be this page or a
          // wrapper around it, and both are tested because isAncestorOf is false for a widget and
          // itself.
          if (navigator && self && navigator->currentRoute() && navigator->currentRoute()->widget() &&
              (navigator->currentRoute()->widget() == self || navigator->currentRoute()->widget()->isAncestorOf(self))) {
            // The result must hold a QString: openPath checks the type and treats anything else as
            // a plain back.
            navigator->pop(QVariant(trimmed));
          }
        },
        Qt::QueuedConnection);
    return;
  }
  if (validation_) return;  // shown until the page closes
  validation_ = new BoundaryCard(QStringLiteral("edit_note"), kEmptyReflection);
  validation_->setObjectName(QStringLiteral("peaks-reflection-validation"));
  // Adding the card to the layout makes the holder its parent, so it is destroyed with the page.
  validationSlot_->layout()->addWidget(validation_);
}
