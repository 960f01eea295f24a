/*
 * Shows a tool's saved notes as expandable cards in a bottom sheet and lets the user delete them.
 * A reload takes a new generation number and starts a coroutine that reads the store; its result
 * replaces the sheet's single content widget unless a newer reload has begun meanwhile. A
 * successful delete ends in another reload, so the list on show is what the store returned, not a
 * local edit. The coroutines keep the store by shared pointer and the sheet by QPointer, because
 * the sheet may be destroyed while they wait.
 */
#include "app/native/orvo_productivity_notebook_sheet.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QTimeZone>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"

namespace {

const QString kUnreadable = QStringLiteral("This notebook could not be opened. Existing notes were not changed.");

OrvoTextStyle sized(double size, const QColor& color, int weight = 400) {
  OrvoTextStyle style;
  style.size = size;
  style.color = color;
  style.weight = weight;
  return style;
}

// One note: a rounded panel card around an expandable row.
class NoteCard : public NativeKitWidget {
 public:
  // The row is created without a parent; the outer layout makes it a child of the card, which then
  // owns it.
  NoteCard(const OrvoProductivityNote& note, NativeAction onDelete) : row_(new OrvoExpandableRow(note.title, orvoNotebookNoteDate(note.createdAt))) {
    setObjectName(QStringLiteral("native-note-") + note.id);
    auto* remove = new OrvoButton(OrvoButtonKind::icon, QString());
    remove->setIconName(QStringLiteral("delete_outline"));
    remove->setObjectName(QStringLiteral("native-note-delete"));
    remove->setAccessibleName(QStringLiteral("Delete ") + note.title);
    OrvoTooltip::install(remove, QStringLiteral("Delete ") + note.title);
    OrvoButtonStyle style;
    style.minimumSize = QSizeF(56, 56);
    remove->setStyleOverride(style);
    nativeConnectAction(remove, std::move(onDelete));
    row_->header()->setTrailingWidget(remove);
    text_ = new OrvoText(note.text);
    text_->setObjectName(QStringLiteral("native-note-text"));
    text_->setWordWrap(true);
    text_->setBreaksLongWords(true);  // the note as written
    text_->setSelectable(true);
    auto* body = new QVBoxLayout(row_->body());
    body->setContentsMargins(16, 4, 16, 18);
    body->addWidget(text_);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(row_);
  }

 protected:
  // The card's colours are set here rather than in the constructor, so a change of look needs no
  // new card.
  void restyle() override {
    row_->header()->setColorOverride(look().ink, look().action);
    text_->setStyleOverride(sized(15, look().ink));
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    orvoPaintShape(painter, QRectF(rect()), OrvoShape{OrvoCornerRadii::all(14), {}}, look().panel);
  }

 private:
  OrvoExpandableRow* row_;
  OrvoText* text_;
};

}  // namespace

// Whole milliseconds are enough for a date: 1772668800000000 becomes 1772668800000 ms, midnight on
// "3/5/2026", and one microsecond earlier gives "3/4/2026". UTC keeps the text the same in
// whatever time zone the device is set to.
QString orvoNotebookNoteDate(qint64 createdAtMicros) {
  const QDate date = QDateTime::fromMSecsSinceEpoch(createdAtMicros / 1000, QTimeZone::utc()).date();
  return QStringLiteral("%1/%2/%3").arg(date.month()).arg(date.day()).arg(date.year());
}

// Calls reload last, since that already adds widgets to layout_. With a null store, shown() is
// emitted in here, before a caller can connect to it.
OrvoProductivityNotebookSheet::OrvoProductivityNotebookSheet(std::shared_ptr<const OrvoProductivityNotebookStore> store,
                                                             QString title, QString toolId, QWidget* parent)
    : NativeKitWidget(parent), store_(std::move(store)), title_(std::move(title)), toolId_(std::move(toolId)),
      layout_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("native-notebook-sheet"));
  layout_->setContentsMargins(0, 0, 0, 0);
  reload();
}

std::optional<QStringList> OrvoProductivityNotebookSheet::shownIds() const { return shownIds_; }

void OrvoProductivityNotebookSheet::reload() {
  ++loads_;
  // Outdates any load still waiting. If load 1 finishes after load 2 has started, it finds 1
  // against 2 and drops its result.
  const quint64 generation = ++generation_;
  if (!store_) {
    showSentence(kUnreadable, true);
    return;
  }
  // The indicator only until something has been shown; afterwards the last list stays.
  if (!content_ && !loader_) {
    loader_ = new OrvoZurevLoader({.size = 88, .turnPeriodMs = 5000, .color = QColor::fromRgba(0xFFD8B560),
                                   .label = QStringLiteral("Loading")});
    loader_->setObjectName(QStringLiteral("native-notebook-loading"));
    layout_->addWidget(loader_, 1, Qt::AlignCenter);
  }
  // The task is not awaited: a QCoro task starts at once and runs on after its handle is dropped,
  // so load has to deal with store failures itself.
  load(generation);
}

QCoro::Task<void> OrvoProductivityNotebookSheet::load(quint64 generation) {
  // Everything needed across the wait is copied into the coroutine first, as the members go away
  // with the sheet.
  QPointer<OrvoProductivityNotebookSheet> self(this);
  const std::shared_ptr<const OrvoProductivityNotebookStore> store = store_;
  const QString toolId = toolId_;
  // Stays empty when the read throws, which keeps a failure apart from a notebook that has no
  // notes.
  std::optional<QList<OrvoProductivityNote>> notes;
  try {
    auto loading = store->load(toolId);
    notes = co_await loading;
  } catch (...) {
    orvoLog("Native", QStringLiteral("The notebook could not be read: ") + orvoFailureTypeName(std::current_exception()));
  }
  // The sheet is tested first because generation_ is its member. An outdated failure is dropped
  // just like an outdated list.
  if (!self || generation != generation_) co_return;
  if (notes) {
    showNotes(*notes);
  } else {
    // A failed read also replaces a list that was already on show.
    showSentence(kUnreadable, true);
  }
}

// Takes the id by value so that it lives in the coroutine even after the card that supplied it is
// gone.
QCoro::Task<void> OrvoProductivityNotebookSheet::remove(QString id) {
  QPointer<OrvoProductivityNotebookSheet> self(this);
  const std::shared_ptr<const OrvoProductivityNotebookStore> store = store_;
  if (!store) co_return;
  try {
    auto deleting = store->deleteNote(id);
    co_await deleting;
  } catch (...) {
    // A failed delete changes nothing on the sheet.
    orvoLog("Native", QStringLiteral("A note could not be deleted: ") + orvoFailureTypeName(std::current_exception()));
    co_return;
  }
  // If the sheet has closed meanwhile, the note is still deleted; there is just no list left to
  // read again.
  if (!self) co_return;
  reload();
}

// The content holds the delete buttons, and the action of one may still be running when this is
// called, so its destruction is left to the event loop. The loader has no such action and goes at
// once.
void OrvoProductivityNotebookSheet::clearContent() {
  delete loader_;
  loader_ = nullptr;
  if (content_) content_->deleteLater();
  content_ = nullptr;
}

void OrvoProductivityNotebookSheet::showSentence(const QString& text, bool failure) {
  clearContent();
  // No ids at all marks a failure; an empty notebook leaves an empty list instead.
  shownIds_.reset();
  auto* sentence = new OrvoText(text);
  sentence->setObjectName(QStringLiteral("native-notebook-message"));
  sentence->setWordWrap(true);
  sentence->setAlignment(Qt::AlignCenter);
  sentence->setStyleOverride(sized(17, look().ink));
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(24, 24, 24, 24);
  column->addWidget(sentence, 1, Qt::AlignCenter);
  (void)failure;
  content_ = box;
  layout_->addWidget(box, 1);
  box->show();  // at once, not on the next turn of the event loop
  Q_EMIT shown();
}

void OrvoProductivityNotebookSheet::showNotes(const QList<OrvoProductivityNote>& notes) {
  clearContent();
  QStringList ids;
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* title = new OrvoText(title_);
  title->setObjectName(QStringLiteral("native-notebook-title"));
  title->setWordWrap(true);
  title->setStyleOverride(sized(24, look().ink, 900));
  title->setContentsMargins(18, 20, 18, 12);
  column->addWidget(title);
  if (notes.isEmpty()) {
    auto* empty = new OrvoText(QStringLiteral("No saved notes yet."));
    empty->setObjectName(QStringLiteral("native-notebook-message"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setStyleOverride(sized(17, look().ink));
    column->addWidget(empty, 1, Qt::AlignCenter);
  } else {
    auto* listContent = new QWidget;
    auto* list = new QVBoxLayout(listContent);
    list->setContentsMargins(12, 0, 12, 20);
    list->setSpacing(8);
    for (const OrvoProductivityNote& note : notes) {
      ids << note.id;
      // The action runs long after this loop, when the list behind `note` is gone, so it holds a
      // copy of the id and a weak pointer to the sheet.
      QPointer<OrvoProductivityNotebookSheet> self(this);
      const QString id = note.id;
      list->addWidget(new NoteCard(note, [self, id]() -> QCoro::Task<void> {
        if (!self) co_return;
        auto removing = self->remove(id);
        co_await removing;
      }));
    }
    // Takes up the spare height, so a few cards stay together at the top.
    list->addStretch(1);
    auto* scroll = new OrvoScrollView(listContent);
    scroll->setObjectName(QStringLiteral("native-notebook-list"));
    column->addWidget(scroll, 1);
  }
  shownIds_ = ids;
  content_ = box;
  layout_->addWidget(box, 1);
  box->show();  // at once, not on the next turn of the event loop
  // Emitted last, so a listener already finds the new content and ids in place.
  Q_EMIT shown();
}

// Finds the texts by object name because no members point to them; the failure sentence and the
// empty-notebook line share one name. Note cards recolour themselves.
void OrvoProductivityNotebookSheet::restyle() {
  for (OrvoText* text : findChildren<OrvoText*>(QStringLiteral("native-notebook-message"))) text->setStyleOverride(sized(17, look().ink));
  if (auto* title = findChild<OrvoText*>(QStringLiteral("native-notebook-title"))) title->setStyleOverride(sized(24, look().ink, 900));
}

void OrvoProductivityNotebookSheet::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), look().surface);
}

// Turns a failure to open the store into null, which the sheet accepts and answers with its
// failure sentence.
std::shared_ptr<const OrvoProductivityNotebookStore> orvoOnDeviceNotebook() {
  try {
    return std::make_shared<OrvoProductivityNotebookStore>(OrvoProductivityNotebookStore::onDevice());
  } catch (...) {
    orvoLog("Native", QStringLiteral("No notebook on this device: ") + orvoFailureTypeName(std::current_exception()));
    return nullptr;
  }
}

QFuture<QVariant> orvoShowProductivityNotebook(QWidget* context, std::shared_ptr<const OrvoProductivityNotebookStore> store,
                                               QString title, QString toolId) {
  auto* sheet = new OrvoProductivityNotebookSheet(std::move(store), std::move(title), std::move(toolId));
  const QWidget* window = context ? context->window() : nullptr;
  // The sheet takes 72% of the window's height: 720 for a window of 1000, and 576 when there is no
  // context to measure.
  sheet->setFixedHeight(int((window ? window->height() : 800) * 0.72));
  return orvoShowModalBottomSheet(context, sheet, OrvoModalOptions{QStringLiteral("native-notebook"), true, true});
}
