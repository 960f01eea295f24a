// Ruzediv: a document with a local spacing and paragraph clean-up, each result a numbered
// revision to step through or pick; generation, import, storage and export are not connected.
#include <QtGui/QMouseEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtCore/QRegularExpression>

#include "app/common/orvo_text.h"
#include "app/native/native_account_personal.h"
#include "app/native/native_program_frame.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"

namespace {

// The mode affects only the wording refresh() puts on the editor and which mode button is
// selected; the clean-up itself does not read it.
enum class AccentMode { create, improve };

// The starting values of documentType and writingAccent in State must appear in these lists,
// because the dropdowns find their first selection by searching for that text.
const QStringList kDocumentTypes{"Fine letter", "Report", "Proposal"};
const QStringList kWritingAccents{"Graceful", "Direct", "Formal", "Warm"};

// One revision of the edition history: a radio mark, its number and its text on one line.
class AccentRevisionRow : public PersonalBlock {
 public:
  // The index counts from zero and is used as it is in the object name, while the title counts
  // from one: index 0 gives "accent-revision-0" and "Revision 1".
  AccentRevisionRow(int index, const QString& text, bool current, std::function<void()> onTap)
      : onTap_(std::move(onTap)),
        mark_(new OrvoIcon(current ? QStringLiteral("radio_button_checked") : QStringLiteral("radio_button_unchecked"), 22)),
        title_(new OrvoText(QStringLiteral("Revision %1").arg(index + 1))),
        text_(new OrvoText(text)),
        full_(text) {
    setObjectName(QStringLiteral("accent-revision-%1").arg(index));
    setProperty("current", current);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 6, 4, 6);
    row->setSpacing(12);
    row->addWidget(mark_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(title_);
    texts->addWidget(text_);
    row->addLayout(texts, 1);
    // The icon and both texts let mouse events through, so a click on them reaches the row itself
    // and mouseReleaseEvent() sees it.
    for (QWidget* child : {static_cast<QWidget*>(mark_), static_cast<QWidget*>(title_), static_cast<QWidget*>(text_)}) {
      child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
  }

 protected:
  void restyle() override {
    mark_->setColor(colors().accent);
    OrvoTextStyle title;
    title.color = colors().ink;
    title.weight = 700;
    title_->setStyleOverride(title);
    OrvoTextStyle line;
    line.color = colors().muted;
    line.size = 13;
    text_->setStyleOverride(line);
  }
  // Shortens the text again from full_ at each new width. Starting from the shortened label
  // instead would lose the cut-off words for good once the row grew wider.
  void resizeEvent(QResizeEvent* event) override {
    PersonalBlock::resizeEvent(event);
    // Line feeds become blanks in a copy, so a document of several paragraphs fits on one line
    // while full_ keeps its breaks.
    QString oneLine = full_;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text_->setText(text_->fontMetrics().elidedText(oneLine, Qt::ElideRight, std::max(0, text_->width())));
  }
  // The tap counts on release and only inside the row, so dragging off before letting go cancels
  // it. The callback comes last because it can end in refresh(), which schedules this very row for
  // deletion.
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Revision rows call their action directly.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
  }

 private:
  std::function<void()> onTap_;
  OrvoIcon* mark_;
  OrvoText* title_;
  OrvoText* text_;
  QString full_;
};

}  // namespace

// The widgets here belong to the page's widget tree and are only pointed to. The plain values are
// the source that refresh() copies to the screen, so a handler changes a value first and then
// calls refresh().
struct OrvoNativeAccentPage::State {
  OrvoTextField* title = nullptr;
  OrvoTextArea* document = nullptr;
  // Holds the cleaned texts, oldest first. Only applyLocalRevision() adds to it; text that was
  // merely typed is not a revision.
  QStringList history;
  AccentMode mode = AccentMode::create;
  // The revision last put into the document: -1 while the history is empty, otherwise a valid
  // index into it.
  int historyIndex = -1;
  QString documentType = QStringLiteral("Fine letter");
  QString writingAccent = QStringLiteral("Graceful");
  std::optional<QString> status;
  bool historyShown = false;

  StatusNotice* notice = nullptr;
  AccentModeButton* create = nullptr;
  AccentModeButton* improve = nullptr;
  Section* editor = nullptr;
  PersonalButton* historyButton = nullptr;
  Section* historySection = nullptr;
  QVBoxLayout* historyColumn = nullptr;

  void setDocument(const QString& text) { document->setText(text); }
};

// Collapses blanks first and line feeds second. "a \t b", then four line feeds, then "c" becomes
// "a b", two line feeds, "c". The first pattern leaves line feeds alone, so paragraphs survive,
// and a single or double line feed is not changed. Both patterns are static, so they are built
// once.
QString OrvoNativeAccentPage::localCleanup(const QString& text) {
  static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
  static const QRegularExpression feeds(QStringLiteral("\\n{3,}"));
  QString cleaned = text;
  cleaned.replace(blanks, QStringLiteral(" "));
  cleaned.replace(feeds, QStringLiteral("\n\n"));
  return cleaned;
}

OrvoNativeAccentPage::OrvoNativeAccentPage(std::function<void()> onBack, std::function<void()> onHome, QWidget* parent)
    : QWidget(parent), d_(std::make_unique<State>()) {
  State& d = *d_;
  d.notice = new StatusNotice(QString(), QStringLiteral("accent-status"));
  d.create = new AccentModeButton(QStringLiteral("accent-mode-create"), QStringLiteral("Create New"), true, [this] {
    d_->mode = AccentMode::create;
    refresh();
  });
  d.improve = new AccentModeButton(QStringLiteral("accent-mode-improve"), QStringLiteral("Improve Mine"), false, [this] {
    d_->mode = AccentMode::improve;
    refresh();
  });

  // Builds a dropdown tied to one QString member of State. The member pointer lets both dropdowns
  // share this code, and the field supplies the first selection as well as receiving later ones.
  const auto choice = [this](const QString& label, const QString& key, const QStringList& items, QString State::*field) {
    auto* dropdown = new OrvoDropdown(label);
    dropdown->setObjectName(key);
    dropdown->setVariant(OrvoFieldVariant::filled);
    dropdown->setItems(items);
    // Set before the signal is connected below. A selection handled at this point would run
    // refresh() while the notice exists but the editor and history widgets are still null.
    dropdown->setCurrentIndex(int(items.indexOf(d_.get()->*field)));
    const auto chosen = OrvoOsSoundControls::selection(dropdown, [this, dropdown, field](QVariant value) {
      // An empty choice is ignored.
      const QString text = value.isValid() ? dropdown->items().value(value.toInt()) : QString();
      // An out-of-range index such as -1 also ends here, because value() then returns an empty
      // string; the field keeps its last real choice.
      if (text.isEmpty()) return;
      d_.get()->*field = text;
      refresh();
    });
    connect(dropdown, &OrvoDropdown::currentIndexChanged, this, [chosen](int index) { chosen(index); });
    return dropdown;
  };
  auto* calibrations = new Section(
      QStringLiteral("Calibrations"), QStringLiteral("Readable flat controls replace the visual studio"),
      personalColumn({choice(QStringLiteral("Document type"), QStringLiteral("accent-document-type"), kDocumentTypes, &State::documentType),
                      choice(QStringLiteral("Writing accent"), QStringLiteral("accent-writing-accent"), kWritingAccents,
                             &State::writingAccent)},
                     10));

  d.title = personalLineField(QStringLiteral("Document title"), QStringLiteral("accent-title"), FieldAction::next);
  d.document = personalTextArea(QString(), QStringLiteral("accent-document"), 7, 12);
  // The description is left blank here because refresh() composes it from the two dropdown choices
  // and the mode.
  d.editor = new Section(
      QStringLiteral("Document editor"), QString(),
      personalColumn({d.title, d.document,
                      personalRow({new PersonalButton(PersonalButton::Kind::secondary, QStringLiteral("Undo"), QStringLiteral("undo"),
                                                      QStringLiteral("accent-undo"), [this] { undo(); }),
                                   new PersonalButton(PersonalButton::Kind::secondary, QStringLiteral("Redo"), QStringLiteral("redo"),
                                                      QStringLiteral("accent-redo"), [this] { redo(); })}),
                      new PersonalButton(PersonalButton::Kind::primary, QStringLiteral("Apply Local Cleanup"),
                                         QStringLiteral("auto_fix_high"), QStringLiteral("accent-apply"),
                                         [this] { applyLocalRevision(); })}),
      QStringLiteral("accent-editor"));
  // Created without a label; refresh() writes it together with the current number of revisions.
  d.historyButton = new PersonalButton(PersonalButton::Kind::secondary, QString(), QStringLiteral("history"),
                                       QStringLiteral("accent-history"), [this] {
                                         d_->historyShown = !d_->historyShown;
                                         refresh();
                                       });
  auto* historyContent = new QWidget;
  // Holds nothing but what refresh() puts in, which is why that method may empty it completely.
  d.historyColumn = new QVBoxLayout(historyContent);
  d.historyColumn->setContentsMargins(0, 0, 0, 0);
  d.historyColumn->setSpacing(4);
  d.historySection = new Section(QStringLiteral("Edition history"), std::nullopt, historyContent, QStringLiteral("accent-edition-history"));

  auto* list = new ProgramList(
      QStringLiteral("accent-list"),
      {new AdapterBoundary(QStringLiteral("Document adapters are paused"),
                           QStringLiteral("AI generation, import, download, share, and durable document storage are not connected. "
                                          "Local editing, calibrations, and revision navigation remain functional."),
                           QStringLiteral("accent-adapter-boundary")),
       d.notice, new Section(QStringLiteral("Creation mode"), std::nullopt, personalRow({d.create, d.improve})), calibrations,
       d.editor, d.historyButton, d.historySection,
       new PersonalButton(PersonalButton::Kind::secondary, QStringLiteral("Prepare Export"), QStringLiteral("download"),
                          QStringLiteral("accent-export"), [this] {
                            d_->status = QStringLiteral(
                                "No file was written. Export waits for a verified Linux file chooser and document encoder.");
                            refresh();
                          })});
  auto* frame = new NativeProgramFrame({QStringLiteral("accent"), QStringLiteral("Ruzediv"),
                                        QString::fromUtf8("Create or improve → revise → history → export"),
                                        QStringLiteral("record_voice_over"), std::move(onBack), std::move(onHome), list});
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame);
  // Has to come last: refresh() uses the notice, mode buttons, editor, document, history button
  // and history section without null checks.
  refresh();
}

OrvoNativeAccentPage::~OrvoNativeAccentPage() = default;

// Turns the current text into a new revision and makes it the current one. Empty text only sets a
// status and leaves the history untouched. A clean-up that changes nothing is still recorded, so
// pressing the button twice gives two equal revisions.
void OrvoNativeAccentPage::applyLocalRevision() {
  State& d = *d_;
  personalUnfocus(this);
  // The trimmed text is what gets cleaned and stored, so the document loses its outer spacing too.
  const QString text = orvoTrim(d.document->text());
  if (text.isEmpty()) {
    d.status = QStringLiteral("Add document text before revising it.");
    refresh();
    return;
  }
  const QString cleaned = localCleanup(text);
  // A clean-up after stepping back drops the revisions after the current one.
  d.history = d.history.mid(0, d.historyIndex + 1);
  // With revisions A, B, C and index 0, mid(0, 1) keeps A and this makes the list A, D with index
  // 1. On an empty history the index is -1, so mid(0, 0) keeps nothing and D becomes the first
  // revision.
  d.history.append(cleaned);
  d.historyIndex = int(d.history.size()) - 1;
  d.setDocument(cleaned);
  d.status = QStringLiteral("Local spacing and paragraph cleanup applied. No AI service, upload, or file write was used.");
  refresh();
}

void OrvoNativeAccentPage::undo() {
  State& d = *d_;
  // Covers both ends with one test: index 0 is the oldest revision, and -1 means there is none. In
  // either case the document stays as it is and only the status changes.
  if (d.historyIndex > 0) {
    --d.historyIndex;
    d.setDocument(d.history[d.historyIndex]);
    d.status = QStringLiteral("Moved to the previous local revision.");
  } else {
    d.status = QStringLiteral("No earlier local revision is available.");
  }
  refresh();
}

void OrvoNativeAccentPage::redo() {
  State& d = *d_;
  // With an empty history this compares 0 with 0 and is false, so the -1 index never reaches the
  // list lookup.
  if (d.historyIndex + 1 < d.history.size()) {
    ++d.historyIndex;
    d.setDocument(d.history[d.historyIndex]);
    d.status = QStringLiteral("Moved to the next local revision.");
  } else {
    d.status = QStringLiteral("No later local revision is available.");
  }
  refresh();
}

// Jumps straight to a revision without removing any, so later ones stay reachable through redo().
// The status text is left as it was.
void OrvoNativeAccentPage::pick(int index) {
  State& d = *d_;
  if (index < 0 || index >= d.history.size()) return;
  d.historyIndex = index;
  d.setDocument(d.history[index]);
  refresh();
}

// Brings the widgets in line with State after a change. It leaves the document's text alone, so
// switching the mode or a dropdown does not disturb what is being typed; callers that need other
// text set it themselves.
void OrvoNativeAccentPage::refresh() {
  State& d = *d_;
  d.notice->show(d.status);
  d.create->setSelected(d.mode == AccentMode::create);
  d.improve->setSelected(d.mode == AccentMode::improve);
  const QString modeName = d.mode == AccentMode::create ? QStringLiteral("create") : QStringLiteral("improve");
  // Gives, for example, "Report · Formal · improve".
  d.editor->setDescription(d.documentType + QStringLiteral(" · ") + d.writingAccent + QStringLiteral(" · ") + modeName);
  d.document->setLabel(d.mode == AccentMode::create ? QStringLiteral("Describe or begin your document")
                                                    : QStringLiteral("Paste or type your document"));
  d.historyButton->setLabel(QStringLiteral("Edition History (%1)").arg(d.history.size()));
  d.historySection->setVisible(d.historyShown);
  // takeAt(0) returns null once the column is empty, which ends the loop. The rows are rebuilt in
  // full instead of updated, since the mark, the text and the index are fixed when a row is
  // constructed.
  while (QLayoutItem* item = d.historyColumn->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // A row may be replaced from inside its own tap.
      widget->hide();
      // Taking the item out of the layout does not remove the widget from its parent, so it has to
      // be hidden as well until the event loop deletes it.
      widget->deleteLater();
    }
    // takeAt() hands the layout item to the caller; deleting it does not delete the widget it
    // refers to.
    delete item;
  }
  if (d.history.isEmpty()) {
    d.historyColumn->addWidget(new PersonalLabel(QStringLiteral("No local revisions yet."), PersonalLabel::Tone::muted,
                                                 QStringLiteral("accent-history-empty")));
  } else {
    for (int i = 0; i < d.history.size(); ++i) {
      // Each row captures its own i by value. The index stays right because a change to the
      // history is followed by a refresh() that replaces the rows.
      d.historyColumn->addWidget(new AccentRevisionRow(i, d.history[i], i == d.historyIndex, [this, i] { pick(i); }));
    }
  }
}
