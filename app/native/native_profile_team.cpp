/*
 * Builds a chat room for one of three personas, with a story page and a notebook reached from its
 * two upper buttons. The notebook is a plain note list for counselor and guide, and a health-note
 * list with a separate editor page for redovariv. Pages whose content changes keep their state in
 * members and call their own sync() after a change, which rebuilds the rows from the list and sets
 * what is visible. The health editor hands its result back through the page pop as a QVariant, and
 * the list page merges it. Messages and notes live in the page objects alone, so they go when
 * those are destroyed.
 */
#include "app/native/native_profile_team.h"

#include <QtCore/QPointer>
#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <algorithm>

#include "app/common/orvo_text.h"
#include "app/native/native_profile_kit.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_painted_text.h"

// What the health-note editor closes with.
struct OrvoHealthNoteEditorResult {
  // When true, `note` is empty and the list page removes the note it opened the editor with. When
  // false, a filled `note` is inserted or replaces the one with its id; the default, false with no
  // note, changes nothing.
  bool deleted = false;
  std::optional<OrvoHealthNote> note;
};
// Lets the result travel inside a QVariant from canonicalPopWith to openEditor, which tells it
// from any other answer by canConvert. The macro has to stand at global scope, which is why the
// struct is outside the unnamed namespace.
Q_DECLARE_METATYPE(OrvoHealthNoteEditorResult)

const OrvoTempleTeamPersonaText& orvoTempleTeamPersona(OrvoTempleTeamPersona persona) {
  // The rows are picked by the enum's numeric value, so their order must follow the enumerators:
  // counselor, guide, redovariv. Being static, the table outlives the pages that hold references
  // into it.
  static const OrvoTempleTeamPersonaText texts[] = {
      {QStringLiteral("counselor"), QStringLiteral("Razud"), QStringLiteral("The Counselor"),
       QStringLiteral("Welcome. I am Razud, the Counselor. Tell me what is weighing on your heart today."),
       QStringLiteral("Counselor Notebook"), QStringLiteral("Write what Razud helped you understand...")},
      {QStringLiteral("guide"), QStringLiteral("Dizid"), QStringLiteral("The Guide"),
       QStringLiteral("Welcome. I am Dizid, the Guide. Tell me where you desire to go, and I will help you discover the next "
                      "faithful step."),
       QStringLiteral("Guide Journal"), QStringLiteral("Write what Dizid helped you understand...")},
      {QStringLiteral("redovariv"), QStringLiteral("Redovariv"), QStringLiteral("The Child Healer"),
       QStringLiteral("Welcome to my sanctuary. How may I assist you with your healing journey today?"), QStringLiteral("Health Notes"),
       QStringLiteral("Write your notes here...")},
  };
  // There is no range check, so a persona value without a row would read past the table.
  return texts[int(persona)];
}

QString orvoTempleTeamStory(OrvoTempleTeamPersona persona) {
  // No default label, so a compiler that checks enum switches can report a persona added without a
  // story.
  switch (persona) {
    case OrvoTempleTeamPersona::counselor:
      return QStringLiteral(
          "Razud became known in the Didido Dezi as the quiet counselor who listened before he spoke. He did not rush people or "
          "shame them. He sat with them, heard their burdens, and helped them find the next faithful step.\n\n"
          "He helped people slow down, name what was happening inside them, and separate fear from truth. Razud became The "
          "Counselor because he helped people rise without crushing them.");
    case OrvoTempleTeamPersona::guide:
      return QStringLiteral(
          "Dizid became known in the Didido Dezi as the Guide.\n\n"
          "Where others became lost in confusion, Dizid helped them discover direction. He listened carefully to where people "
          "were, where they hoped to go, and what stood between them and their calling.\n\n"
          "He became The Guide because he helped people find their path and walk it well.");
    case OrvoTempleTeamPersona::redovariv:
      return QStringLiteral(
          "Redovariv was the quiet kid no one expected. He grew up near the temple, smaller than the other children and often "
          "sick himself. He learned to notice when people carried pain they were afraid to say out loud.\n\n"
          "As he grew, Redovariv listened to both physicians and the people waiting for care. He became The Child Healer because "
          "he listened to Jesus, listened to people, and brought calm attention to body and heart.");
  }
  // Reached only by a value that is none of the three enumerators; the story is then empty.
  return QString();
}

// Any value other than counselor gives the guide id. The result is the prefix TeamNotesPage passes
// to canonicalLocalId when it makes a note's id.
QString orvoTempleTeamNotebookId(OrvoTempleTeamNotebook notebook) {
  return notebook == OrvoTempleTeamNotebook::counselor ? QStringLiteral("counselor-notes") : QStringLiteral("guide-notes");
}

namespace {

// The first user-perceived character.
QString firstGrapheme(const QString& text) {
  if (text.isEmpty()) return QString();
  // Boundaries are counted in UTF-16 units but fall between whole characters: "Razud" gives 1 and
  // so "R", while an "e" followed by a combining accent gives 2 and keeps both units together.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  const qsizetype end = finder.toNextBoundary();
  // toNextBoundary() returns -1 when it finds no boundary; one unit is then taken, so non-empty
  // text never gives an empty letter.
  return text.left(end > 0 ? end : 1);
}

// One message as a bubble, on the right for the person and on the left for the persona. The bubble
// is a plain child widget whose background this card paints through an event filter, so it needs
// no class of its own.
class TeamMessageCard : public NativeKitWidget {
 public:
  // user_ must stay declared before label_, since members are initialised in declaration order and
  // the label's text depends on it. Only the exact sender "user" counts as the person; any other
  // sender is shown under the persona's name.
  TeamMessageCard(const OrvoTempleTeamMessage& message, const OrvoTempleTeamPersonaText& persona)
      : user_(message.sender == QLatin1String("user")),
        label_(new OrvoText(user_ ? QStringLiteral("You") : persona.name)),
        text_(new OrvoText(message.text)) {
    label_->setObjectName(QStringLiteral("temple-team-message-label"));
    text_->setObjectName(QStringLiteral("temple-team-message-text"));
    text_->setWordWrap(true);
    text_->setBreaksLongWords(true);  // what the person or the answer wrote
    bubble_ = new QWidget;
    bubble_->setMaximumWidth(300);
    // Without the filter the bubble would have no fill or border, as eventFilter() is where they
    // are drawn.
    bubble_->installEventFilter(this);
    auto* inner = new QVBoxLayout(bubble_);
    inner->setContentsMargins(12, 10, 12, 10);
    inner->setSpacing(4);
    inner->addWidget(label_);
    inner->addWidget(text_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    // The stretch takes the free width: placed before the bubble it pushes it right, placed after
    // it keeps it left.
    if (user_) row->addStretch(1);
    row->addWidget(bubble_);
    if (!user_) row->addStretch(1);
  }

  bool fromUser() const { return user_; }
  QString label() const { return label_->text(); }

 protected:
  // Sets the text styles only. The bubble's colours are read from look() at each paint, so they
  // need no copy here.
  void restyle() override {
    const NativeLook& l = look();
    OrvoTextStyle label;
    label.size = 12;
    label.weight = 800;
    label.color = l.action;
    label_->setStyleOverride(label);
    OrvoTextStyle text;
    text.size = 15;
    text.color = l.ink;
    text.height = 1.35;
    text_->setStyleOverride(text);
  }

  // Runs before the bubble handles its own paint event. The painter is local to the block and so
  // has ended when the event goes on, and the labels, being children, are painted later and land
  // on top of the fill.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == bubble_ && event->type() == QEvent::Paint) {
      QPainter painter(bubble_);
      painter.setRenderHint(QPainter::Antialiasing);
      QColor action = look().action;
      action.setAlphaF(0.45f);
      const QColor fill = user_ ? look().panel : look().surface;
      // fromRgba keeps the alpha byte, which the QColor constructor taking a QRgb would drop: 0x33
      // is 51 of 255, so this border is 20 percent opaque.
      const QColor border = user_ ? action : QColor::fromRgba(0x338CA8D4);
      // The half-unit inset puts the outline on pixel centres, so a one-wide line stays sharp: a
      // bubble 300 wide is outlined from 0.5 to 299.5.
      orvoPaintShape(painter, QRectF(bubble_->rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                     OrvoShape{OrvoCornerRadii::all(16), OrvoBorderSide{border, 1}}, fill);
    }
    return NativeKitWidget::eventFilter(watched, event);
  }

 private:
  bool user_;
  OrvoText* label_;
  OrvoText* text_;
  QWidget* bubble_;
};

// The letter in a circle at the head of the story page.
class StoryCircle : public NativeKitWidget {
 public:
  explicit StoryCircle(QString letter) : letter_(std::move(letter)) {
    orvoExposePaintedTexts(this);
    setObjectName(QStringLiteral("temple-team-story-letter"));
    setFixedSize(96, 96);
    // The letter is painted rather than held in a label, so assistive tools can learn it only from
    // this name.
    setAccessibleName(letter_);
  }
  QString letter() const { return letter_; }

 protected:
  // Nothing to store: paintEvent() asks look() for its colours each time.
  void restyle() override {}
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(look().surface);
    // One unit is left free on each side, so the circle is 94 across in the 96 square and its
    // smoothed edge is not clipped.
    painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    QFont font = this->font();
    font.setPixelSize(42);
    font.setBold(true);
    painter.setFont(font);
    // Text is drawn with the pen, which was switched off for the circle; without this line the
    // letter would not appear.
    painter.setPen(look().action);
    painter.drawText(rect(), Qt::AlignCenter, letter_);
  }

 private:
  QString letter_;
};

// A read-only page made wholly in the constructor from the persona's fixed texts. It has no state
// to refresh, and its back action pops the page itself.
class TeamStoryPage : public QWidget {
 public:
  TeamStoryPage(OrvoTempleTeamPersona persona, std::function<void()> onHome) {
    const OrvoTempleTeamPersonaText& p = orvoTempleTeamPersona(persona);
    setObjectName(QStringLiteral("temple-team-") + p.id + QStringLiteral("-story-page"));
    auto* head = new QWidget;
    auto* centre = new QHBoxLayout(head);
    // Equal stretches on both sides keep the fixed-size circle centred at any page width.
    centre->addStretch(1);
    centre->addWidget(new StoryCircle(firstGrapheme(p.name)));
    centre->addStretch(1);
    auto* story = new CanonicalLine(orvoTempleTeamStory(persona), CanonicalLine::Tone::muted, 15);
    story->setObjectName(QStringLiteral("temple-team-story-text"));
    CanonicalPage::Fields page;
    page.title = p.name;
    page.subtitle = p.title;
    page.children = {head, canonicalSpaced(new CanonicalLine(QStringLiteral("The Story"), CanonicalLine::Tone::ink, 22, 800), 14),
                     canonicalSpaced(story, 10)};
    page.listKey = QStringLiteral("temple-team-") + p.id + QStringLiteral("-story-list");
    page.onBack = [this] { canonicalMaybePop(this); };
    page.onHome = std::move(onHome);
    CanonicalPage::fill(this, std::move(page));
  }
};

// Notebook for counselor and guide, with the input above the list of notes. add() and remove()
// change notes_ and then go through persist(), which reports the result and redraws. Back and home
// are supplied by the room.
class TeamNotesPage : public QWidget {
 public:
  TeamNotesPage(OrvoTempleTeamPersona persona, OrvoTempleTeamNotebook notebook, std::function<void()> onBack,
                std::function<void()> onHome)
      : persona_(orvoTempleTeamPersona(persona)), notebook_(notebook) {
    const QString id = persona_.id;
    setObjectName(QStringLiteral("temple-team-") + id + QStringLiteral("-notes-page"));
    loader_ = canonicalLoader(88, QStringLiteral("temple-team-notes-loading"));
    input_ = new NativeTextField(QString(), persona_.notebookHint, 3, 7);
    input_->area()->setObjectName(QStringLiteral("temple-team-") + id + QStringLiteral("-note-input"));
    save_ = new NativeButton(QStringLiteral("Save Note"), QStringLiteral("save"), nativeAction([this] { add(); }));
    save_->button()->setObjectName(QStringLiteral("temple-team-") + id + QStringLiteral("-save-note"));
    status_ = new CanonicalStatus(QString(), false, QStringLiteral("temple-team-") + id + QStringLiteral("-notes-status"));
    // The spaced box is kept as well as the status line, so that sync() can hide the line together
    // with its gap.
    statusBox_ = canonicalSpaced(status_, 12);
    empty_ = new CanonicalLine(notebook_ == OrvoTempleTeamNotebook::counselor ? QStringLiteral("No counselor notes yet.")
                                                                              : QStringLiteral("No guide notes yet."),
                               CanonicalLine::Tone::muted);
    empty_->setObjectName(QStringLiteral("temple-team-notes-empty"));
    list_ = new QWidget;
    list_->setObjectName(QStringLiteral("temple-team-") + id + QStringLiteral("-notes-list"));
    auto* column = new QVBoxLayout(list_);
    column->setContentsMargins(0, 0, 0, 0);
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("profile-collection-header"));
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->addWidget(input_);
    headerColumn->addWidget(canonicalSpaced(save_, 10));
    headerColumn->addWidget(statusBox_);
    headerColumn->addWidget(canonicalSpaced(empty_, 12));
    column->addWidget(header);
    auto* rowsBox = new QWidget;
    rows_ = new QVBoxLayout(rowsBox);
    rows_->setContentsMargins(0, 12, 0, 0);
    rows_->setSpacing(10);
    column->addWidget(rowsBox);
    CanonicalPage::Fields page;
    page.title = persona_.notebookTitle;
    page.subtitle = QStringLiteral("Canonical ") + persona_.name + QStringLiteral(" notes");
    page.children = {loader_, list_};
    page.listKey = QStringLiteral("temple-team-") + id + QStringLiteral("-notes-scroll");
    page.onBack = std::move(onBack);
    page.onHome = std::move(onHome);
    CanonicalPage::fill(this, std::move(page));
    // Must come last: load() calls sync(), which uses the loader, the list, the status box, the
    // button and the rows, and those pointers have no value until they are created above.
    load();
  }

 private:
  // Ends the loading state the page starts in. Nothing is read, so the list starts empty and the
  // status says that notes last for the session.
  void load() {
    loading_ = false;
    setStatus(QStringLiteral("Notebook storage is not connected. Notes remain available for this session only."));
    sync();
  }

  // Blank input, such as spaces alone, is ignored and left in the field, and so is a call made
  // while saving_ is set. What gets stored is the trimmed text.
  void add() {
    const QString text = orvoTrim(input_->text());
    if (text.isEmpty() || saving_) return;
    // Prepending keeps the newest note first without sorting, as these notes are not edited
    // afterwards.
    notes_.prepend(OrvoTempleTeamNote{canonicalLocalId(orvoTempleTeamNotebookId(notebook_)), text, canonicalNow()});
    input_->setText(QString());
    saving_ = true;
    persist();
  }

  // `id` can refer to the string held by the pressed button's handler, and persist() clears that
  // row. Use it before that call and not after.
  void remove(const QString& id) {
    notes_.removeIf([&id](const OrvoTempleTeamNote& note) { return note.id == id; });
    saving_ = true;
    persist();
  }

  // saving_ is lowered before sync(), so the rebuilt delete buttons come out enabled and the main
  // button reads "Save Note" again.
  void persist() {
    saving_ = false;
    setStatus(QStringLiteral("Saved for this session only; storage is not connected."));
    sync();
  }

  // hasStatus_ is raised here and not lowered again, so once a status has been set its box stays
  // visible and later texts replace the earlier one.
  void setStatus(const QString& text) {
    status_->set(text, false);
    hasStatus_ = true;
  }

  // Brings the widgets in line with the members. The rows are cleared and built anew each time, so
  // no pointer to a card may be kept across a call.
  void sync() {
    loader_->setVisible(loading_);
    list_->setVisible(!loading_);
    statusBox_->setVisible(hasStatus_);
    save_->setLabel(saving_ ? QStringLiteral("Saving…") : QStringLiteral("Save Note"));
    save_->setBusy(saving_);
    // empty_ is the line itself here, so its parent is what gets shown or hidden, taking the
    // spacing along. HealthNotesPage stores the spaced box in empty_ and toggles that directly.
    empty_->parentWidget()->setVisible(notes_.isEmpty());
    canonicalClearColumn(rows_);
    // as_const makes the loop use the const iterators, so the list is not detached and copied
    // merely to be read.
    for (const OrvoTempleTeamNote& note : std::as_const(notes_)) rows_->addWidget(noteCard(note));
  }

  // The card is made without a parent; sync() gives it one by adding it to the rows.
  QWidget* noteCard(const OrvoTempleTeamNote& note) {
    auto* card = new CanonicalNoteCard;
    card->setObjectName(QStringLiteral("team-note-") + note.id);
    card->setProperty("profileRow", note.id);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 8, 10);
    auto* texts = new QVBoxLayout;
    auto* date = new CanonicalLine(canonicalDate(note.createdAt), CanonicalLine::Tone::action, 12, 700);
    date->setObjectName(QStringLiteral("team-note-date"));
    date->setOnPage(false);
    auto* text = new CanonicalLine(note.text);
    text->setObjectName(QStringLiteral("team-note-text"));
    text->setOnPage(false);
    // Notes are free text, so a long run without spaces must be able to break instead of widening
    // the card.
    text->setBreaksLongWords(true);
    texts->addWidget(date);
    texts->addWidget(text);
    // The texts take all the spare width, which leaves the delete button at its natural size on
    // the right.
    row->addLayout(texts, 1);
    OrvoButton* remove = orvoIconButton(QStringLiteral("delete_outline"), QStringLiteral("Delete note"),
                                        QStringLiteral("team-note-delete-") + note.id);
    // The handler needs its own copy, because `note` refers to an element of notes_ and removals
    // move or destroy those.
    const QString id = note.id;
    nativeConnectAction(remove, nativeAction([this, id] { this->remove(id); }));
    remove->setEnabled(!saving_);
    row->addWidget(remove, 0, Qt::AlignTop);
    return card;
  }

  // A surface-coloured card.
  class CanonicalNoteCard : public NativeKitWidget {
   protected:
    // The fill is read from look() on every paint, so there is nothing to set.
    void restyle() override {}
    void paintEvent(QPaintEvent*) override {
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      orvoPaintShape(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                     OrvoShape{OrvoCornerRadii::all(14), OrvoBorderSide{QColor::fromRgba(0x338CA8D4), 1}}, look().surface);
    }
  };

  // Refers to an entry of the static persona table, so it stays valid for the life of the page.
  const OrvoTempleTeamPersonaText& persona_;
  OrvoTempleTeamNotebook notebook_;
  // Newest first, the order in which the rows are shown.
  QList<OrvoTempleTeamNote> notes_;
  bool loading_ = true;
  bool saving_ = false;
  bool hasStatus_ = false;
  QWidget* loader_;
  QWidget* list_;
  NativeTextField* input_;
  NativeButton* save_;
  CanonicalStatus* status_;
  QWidget* statusBox_;
  CanonicalLine* empty_;
  QVBoxLayout* rows_;
};

// Edits the given note, or starts a new one when there is none. Save and delete close the page
// with an OrvoHealthNoteEditorResult; back closes it without one, which the list page takes as no
// change. The list is not touched from here.
class HealthNoteEditorPage : public QWidget {
 public:
  HealthNoteEditorPage(std::optional<OrvoHealthNote> note, std::function<void()> onHome) : note_(std::move(note)) {
    setObjectName(QStringLiteral("health-note-editor-page"));
    title_ = new OrvoTextField(QStringLiteral("Title"));
    title_->setObjectName(QStringLiteral("health-note-title"));
    content_ = new NativeTextField(QStringLiteral("Team notes"), QStringLiteral("Write your notes here..."), 8, 16);
    content_->area()->setObjectName(QStringLiteral("health-note-content"));
    if (note_) {
      title_->setText(note_->title);
      content_->setText(note_->content);
    }
    // Enter in the title moves on to the text instead of saving.
    connect(title_, &OrvoTextField::submitted, this, [this] { content_->area()->textEdit()->setFocus(); });
    auto* save = new NativeButton(QStringLiteral("Save Note"), QStringLiteral("check"), nativeAction([this] { this->save(); }));
    save->button()->setObjectName(QStringLiteral("health-note-save"));
    QList<QWidget*> children{title_, canonicalSpaced(content_, 12), canonicalSpaced(save, 12)};
    // Delete is offered only for a note that already exists. A new one is dropped by going back.
    if (note_) {
      auto* remove = new NativeOutlinedButton(QStringLiteral("Delete Note"), QStringLiteral("delete"), nativeAction([this] {
                                                // No id is sent along: openEditor still holds the
                                                // note it opened and removes that one.
                                                canonicalPopWith(this, QVariant::fromValue(OrvoHealthNoteEditorResult{true, {}}));
                                              }));
      remove->button()->setObjectName(QStringLiteral("health-note-delete"));
      children << canonicalSpaced(remove, 10);
    }
    CanonicalPage::Fields page;
    page.title = note_ ? QStringLiteral("Edit Health Note") : QStringLiteral("New Health Note");
    page.subtitle = QStringLiteral("Canonical title and content fields");
    page.children = children;
    page.listKey = QStringLiteral("health-note-editor-list");
    page.onBack = [this] { canonicalMaybePop(this); };
    page.onHome = std::move(onHome);
    CanonicalPage::fill(this, std::move(page));
  }

 private:
  // A title or a text alone is enough. If both are blank after trimming, a message is shown and
  // the page stays open with its fields unchanged.
  void save() {
    const QString title = orvoTrim(title_->text());
    const QString content = orvoTrim(content_->text());
    if (title.isEmpty() && content.isEmpty()) {
      orvoShowSnackBar(this, OrvoSnackBarRequest{QStringLiteral("Write a title or note before saving."), 4000, {}, {}});
      return;
    }
    // Keeping the id of an edited note is what makes the list replace it rather than add a second
    // one. The time is renewed in both cases, so a saved note moves to the top.
    OrvoHealthNote saved{note_ ? note_->id : canonicalLocalId(QStringLiteral("health-note")), title, content, canonicalNow()};
    canonicalPopWith(this, QVariant::fromValue(OrvoHealthNoteEditorResult{false, saved}));
  }

  std::optional<OrvoHealthNote> note_;
  OrvoTextField* title_;
  NativeTextField* content_;
};

// List of health notes, with a care notice that is always in the header. New notes and edits both
// pass through openEditor(), which waits for the editor page and then merges its answer into
// notes_.
class HealthNotesPage : public QWidget {
 public:
  // onHome is copied into the member because the parameter is moved into the page below, while
  // each editor opened later needs the action too.
  HealthNotesPage(std::function<void()> onBack, std::function<void()> onHome) : onHome_(onHome) {
    setObjectName(QStringLiteral("health-notes-page"));
    loader_ = canonicalLoader(88, QStringLiteral("health-notes-loading"));
    newNote_ = new NativeButton(QStringLiteral("New Health Note"), QStringLiteral("edit_note"),
                                [this]() -> QCoro::Task<void> { return openEditor(std::nullopt); });
    newNote_->button()->setObjectName(QStringLiteral("health-notes-new"));
    status_ = new CanonicalStatus(QString(), false, QStringLiteral("health-notes-status"));
    statusBox_ = canonicalSpaced(status_, 12);
    empty_ = canonicalSpaced(new CanonicalLine(QStringLiteral("Your notebook is empty."), CanonicalLine::Tone::muted), 12);
    empty_->setObjectName(QStringLiteral("health-notes-empty"));
    list_ = new QWidget;
    list_->setObjectName(QStringLiteral("health-notes-list"));
    auto* column = new QVBoxLayout(list_);
    column->setContentsMargins(0, 0, 0, 0);
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("profile-collection-header"));
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->addWidget(new CanonicalStatus(QStringLiteral("For urgent or serious symptoms, contact qualified medical or emergency "
                                                               "services. Redovariv AI and these notes do not replace medical care."),
                                                false, QStringLiteral("health-notes-care")));
    headerColumn->addWidget(canonicalSpaced(newNote_, 12));
    headerColumn->addWidget(statusBox_);
    headerColumn->addWidget(empty_);
    column->addWidget(header);
    auto* rowsBox = new QWidget;
    rows_ = new QVBoxLayout(rowsBox);
    rows_->setContentsMargins(0, 12, 0, 0);
    rows_->setSpacing(10);
    column->addWidget(rowsBox);
    CanonicalPage::Fields page;
    page.title = QStringLiteral("Health Notes");
    page.subtitle = QStringLiteral("Redovariv notebook · personal records, not medical diagnosis");
    page.children = {loader_, list_};
    page.listKey = QStringLiteral("health-notes-scroll");
    page.onBack = std::move(onBack);
    page.onHome = std::move(onHome);
    CanonicalPage::fill(this, std::move(page));
    loading_ = false;
    status_->set(QStringLiteral("Health-note storage is not connected. Notes remain in this session only."), false);
    hasStatus_ = true;
    // Called once all widgets exist and the flags are set, so the first display already shows the
    // empty text and the status instead of the loader.
    sync();
  }

 private:
  // `note` is taken by value so that the coroutine owns it while suspended. A reference could
  // dangle once the caller has returned or the row has been rebuilt.
  QCoro::Task<void> openEditor(std::optional<OrvoHealthNote> note) {
    // The page may be destroyed while the editor is open, so after the wait this pointer must be
    // tested before any member is used.
    const QPointer<HealthNotesPage> self(this);
    const QVariant answer = co_await pushCanonical(this, new HealthNoteEditorPage(note, onHome_));
    // Leaves the list and status as they were when the page is gone or the answer is of another
    // kind, as when the editor was closed without saving.
    if (!self || !answer.canConvert<OrvoHealthNoteEditorResult>()) co_return;
    const OrvoHealthNoteEditorResult result = answer.value<OrvoHealthNoteEditorResult>();
    if (result.deleted) {
      if (note) notes_.removeIf([&note](const OrvoHealthNote& n) { return n.id == note->id; });
    } else if (result.note) {
      // A matching id means an edit, which overwrites the note in place; no match means a new
      // note, which goes to the front.
      const auto same = std::find_if(notes_.begin(), notes_.end(), [&](const OrvoHealthNote& n) { return n.id == result.note->id; });
      if (same != notes_.end()) {
        *same = *result.note;
      } else {
        notes_.prepend(*result.note);
      }
      // Latest change first: with notes from 10:05 and 10:00, saving the older one at 10:07 moves
      // it to the top. The sort is stable, so a new note put in front stays ahead of one with the
      // same time.
      std::stable_sort(notes_.begin(), notes_.end(),
                       [](const OrvoHealthNote& a, const OrvoHealthNote& b) { return a.updatedAt > b.updatedAt; });
    } else {
      co_return;
    }
    saving_ = true;
    saving_ = false;
    status_->set(QStringLiteral("Health note saved for this session only; storage is not connected."), false);
    sync();
  }

  // Same scheme as TeamNotesPage::sync(): flags decide what is visible, and the cards are made
  // again from notes_.
  void sync() {
    loader_->setVisible(loading_);
    list_->setVisible(!loading_);
    statusBox_->setVisible(hasStatus_);
    newNote_->setBusy(saving_);
    empty_->setVisible(notes_.isEmpty());
    canonicalClearColumn(rows_);
    for (const OrvoHealthNote& note : std::as_const(notes_)) {
      QString detail = canonicalDate(note.updatedAt);
      // The text goes on a new line below the date. A note that has only a title shows the date
      // alone, without an empty line.
      if (!note.content.isEmpty()) detail += QLatin1Char('\n') + note.content;
      std::function<void()> open;
      // While saving_ is set the function stays empty and the card gets no action. The note is
      // captured by value, since later changes to notes_ would invalidate a reference.
      if (!saving_) open = [this, note] { (void)openEditor(note); };
      // "Untitled" is only displayed; the stored title stays empty, so the editor opens with an
      // empty title field.
      auto* card = new CanonicalActionCard(QStringLiteral("description"), note.title.isEmpty() ? QStringLiteral("Untitled") : note.title,
                                           detail, std::move(open), QStringLiteral("health-note-") + note.id);
      rows_->addWidget(card);
    }
  }

  std::function<void()> onHome_;
  QList<OrvoHealthNote> notes_;
  bool loading_ = true;
  bool saving_ = false;
  bool hasStatus_ = false;
  QWidget* loader_;
  QWidget* list_;
  NativeButton* newNote_;
  CanonicalStatus* status_;
  QWidget* statusBox_;
  QWidget* empty_;
  QVBoxLayout* rows_;
};

// The room itself: a growing list of messages, the input and the ways to the story and the
// notebook. Each message sent is added to messages_ and the whole column is redrawn by sync().
class TempleTeamRoom : public QWidget {
 public:
  // sessionId_ is built from text_.id, so text_ must stay declared before it. onHome is copied
  // rather than moved, since it is used again for each page opened from here.
  TempleTeamRoom(OrvoTempleTeamPersona persona, std::function<void()> onBack, std::function<void()> onHome,
                 OrvoCanonicalProfileAdapters adapters)
      : persona_(persona),
        text_(orvoTempleTeamPersona(persona)),
        onHome_(onHome),
        adapters_(std::move(adapters)),
        sessionId_(canonicalLocalId(text_.id + QStringLiteral("-session"))) {
    const QString id = text_.id;
    const QString prefix = QStringLiteral("temple-team-") + id;
    setObjectName(prefix + QStringLiteral("-room"));
    // The greeting is the first message. Its sender is the persona's id, not "user", so its card
    // sits on the left under the persona's name.
    messages_.append(OrvoTempleTeamMessage{id, text_.greeting});

    auto* story = new NativeOutlinedButton(QStringLiteral("The Story"), QStringLiteral("auto_stories"), nativeAction([this] {
                                             (void)pushCanonical(this, new TeamStoryPage(persona_, onHome_));
                                           }));
    story->button()->setObjectName(prefix + QStringLiteral("-story"));
    auto* notes = new NativeOutlinedButton(persona_ == OrvoTempleTeamPersona::redovariv ? QStringLiteral("Health Notes")
                                                                                        : QStringLiteral("Notebook"),
                                           QStringLiteral("edit_note"), nativeAction([this] { openNotebook(); }));
    notes->button()->setObjectName(prefix + QStringLiteral("-notes"));

    auto* messagesBox = new QWidget;
    messagesBox->setObjectName(prefix + QStringLiteral("-messages"));
    messageColumn_ = new QVBoxLayout(messagesBox);
    messageColumn_->setContentsMargins(0, 8, 0, 8);
    messageColumn_->setSpacing(4);
    loader_ = canonicalLoader(24, prefix + QStringLiteral("-sending"));
    status_ = new CanonicalStatus(QString(), false, prefix + QStringLiteral("-status"));
    statusBox_ = canonicalSpaced(status_, 8);
    input_ = new NativeTextField(QStringLiteral("Speak with ") + text_.name, QStringLiteral("Speak..."), 2, 5);
    input_->area()->setObjectName(prefix + QStringLiteral("-input"));
    send_ = new NativeButton(QStringLiteral("Send"), QStringLiteral("send"), nativeAction([this] { send(); }));
    send_->button()->setObjectName(prefix + QStringLiteral("-send"));

    CanonicalPage::Fields page;
    page.title = text_.name + QStringLiteral(" · ") + text_.title;
    // section() with -1 takes what follows the last "-", so a session id ending in "-abc" is shown
    // as "abc".
    page.subtitle = QStringLiteral("Canonical Didido Dezi room · session ") + sessionId_.section(QLatin1Char('-'), -1);
    page.children = {new NativeActionRow({story, notes}), messagesBox, loader_, statusBox_, canonicalSpaced(input_, 12),
                     canonicalSpaced(send_, 10)};
    page.listKey = prefix + QStringLiteral("-list");
    page.bodyKey = prefix + QStringLiteral("-body");
    page.onBack = std::move(onBack);
    // Passed as a copy, because the story and notebook pages need onHome_ later.
    page.onHome = onHome_;
    CanonicalPage::fill(this, std::move(page));
    sync();
  }

 private:
  // Blank text is ignored and stays in the field. Otherwise the trimmed message is added, the
  // field is emptied and the status tells the person that there will be no answer.
  void send() {
    const QString text = orvoTrim(input_->text());
    if (text.isEmpty() || sending_) return;
    // This sender must match the string TeamMessageCard compares with, or the message would appear
    // as the persona's.
    messages_.append(OrvoTempleTeamMessage{QStringLiteral("user"), text});
    input_->setText(QString());
    sending_ = true;
    statusText_.reset();
    // No conversation service: nothing is asked, and no reply is invented.
    sending_ = false;
    statusText_ = text_.name + QStringLiteral(" AI is not connected. Your message remains in this session; no reply was invented.");
    sync();
  }

  void openNotebook() {
    QWidget* page = nullptr;
    switch (persona_) {
      case OrvoTempleTeamPersona::redovariv:
        // Back goes through popNotebook() because the page does not exist yet when its constructor
        // takes the callback, so the callback cannot hold the page pointer.
        page = new HealthNotesPage([this] { popNotebook(); }, onHome_);
        break;
      case OrvoTempleTeamPersona::counselor:
        page = new TeamNotesPage(persona_, OrvoTempleTeamNotebook::counselor, [this] { popNotebook(); }, onHome_);
        break;
      case OrvoTempleTeamPersona::guide:
        page = new TeamNotesPage(persona_, OrvoTempleTeamNotebook::guide, [this] { popNotebook(); }, onHome_);
        break;
    }
    // Has to be set before the page is pushed, as the page's back action finds it through this
    // member.
    notebook_ = page;
    (void)pushCanonical(this, page);
  }

  // notebook_ turns null by itself when the page is destroyed, so a late call then does nothing.
  void popNotebook() {
    if (notebook_) canonicalMaybePop(notebook_);
  }

  void sync() {
    canonicalClearColumn(messageColumn_);
    const QString prefix = QStringLiteral("temple-team-") + text_.id + QStringLiteral("-message-");
    for (int i = 0; i < messages_.size(); ++i) {
      auto* card = new TeamMessageCard(messages_.at(i), text_);
      // Messages are only appended, so a position always names the same message: 0 is the greeting
      // and 1 the first one sent.
      card->setObjectName(prefix + QString::number(i));
      messageColumn_->addWidget(card);
    }
    loader_->setVisible(sending_);
    statusBox_->setVisible(statusText_.has_value());
    // Without a status text the box is hidden and the label keeps its former content unseen.
    if (statusText_) status_->set(*statusText_, false);
    send_->setLabel(sending_ ? QStringLiteral("Sending…") : QStringLiteral("Send"));
    send_->setBusy(sending_);
  }

  OrvoTempleTeamPersona persona_;
  const OrvoTempleTeamPersonaText& text_;
  std::function<void()> onHome_;
  OrvoCanonicalProfileAdapters adapters_;
  QString sessionId_;
  QList<OrvoTempleTeamMessage> messages_;
  bool sending_ = false;
  // No value means that the status box is hidden, as it is until the first message is sent.
  std::optional<QString> statusText_;
  QPointer<QWidget> notebook_;
  QVBoxLayout* messageColumn_;
  QWidget* loader_;
  CanonicalStatus* status_;
  QWidget* statusBox_;
  NativeTextField* input_;
  NativeButton* send_;
};

}  // namespace

// The room is created without a parent, so the caller has to place it in a widget tree or delete
// it.
QWidget* orvoTempleTeamRoom(OrvoTempleTeamPersona persona, std::function<void()> onBack, std::function<void()> onHome,
                            OrvoCanonicalProfileAdapters adapters) {
  return new TempleTeamRoom(persona, std::move(onBack), std::move(onHome), std::move(adapters));
}
