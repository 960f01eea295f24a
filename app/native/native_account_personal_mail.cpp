// The mail center: an inbox whose sources are not connected, a letter writer, and an outbox that
// lives only while the page is open.
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QStackedLayout>

#include "app/common/orvo_text.h"
#include "app/native/native_account_personal.h"
#include "app/native/native_program_frame.h"
#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"

namespace {

// Lets the user write letters, keeps them in a list in memory and shows them as an inbox, an
// editor or a single letter. The page's State holds the drafts, the chosen source, the chosen
// draft and the status sentence, along with pointers to the widgets that show them. Taps and the
// back action change those fields and then call refresh, which updates the widgets and rebuilds
// the outbox and the detail view. A letter goes from the editor fields through keepDraft into the
// list, and from there by its index into a tile and openDraft.
enum class MailView { inbox, compose, detail };

struct MailDraft {
  QString recipient;
  QString subject;
  QString body;
};

// The entry "All" must match both the default source in State and the string refresh compares
// with, as only that source lists drafts. The chips are made in this order, and refresh pairs chip
// i with entry i.
const QStringList kMailSources{"All", "OS", "Personal", "Calendar", "QNM", "Rovoda Maps", "Mansions", "Phone"};

// Lowers the case and turns spaces into hyphens, so "Rovoda Maps" gives "mail-filter-rovoda-maps".
QString mailFilterKey(const QString& label) {
  return QStringLiteral("mail-filter-") + label.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
}

OrvoTextStyle mailText(double size, const QColor& color, int weight = 400) {
  OrvoTextStyle style;
  style.size = size;
  style.color = color;
  style.weight = weight;
  return style;
}

// One source filter: filled with the primary colour while chosen, else with the surface colour.
class MailFilterChip : public PersonalBlock {
 public:
  MailFilterChip(const QString& label, std::function<void()> onTap) : button_(new OrvoButton(OrvoButtonKind::filled, label)) {
    setObjectName(mailFilterKey(label));
    button_->setObjectName(objectName() + QStringLiteral("-button"));
    button_->setFixedHeight(52);
    // Chips call their action directly: no press sound.
    connect(button_, &QAbstractButton::clicked, this, std::move(onTap));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(button_);
  }
  // Stops early when nothing changes, because refresh calls this on every chip each time. The flag
  // is stored before restyle, which reads it to choose the colours.
  void setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    restyle();
  }
  bool isSelected() const { return selected_; }

 protected:
  void restyle() override {
    const PersonalColors& c = colors();
    OrvoButtonStyle style;
    style.minimumSize = QSizeF(0, 52);
    style.padding = OrvoInsets{16, 0, 16, 0};
    const QColor fill = selected_ ? c.primary : c.surface;
    const QColor ink = selected_ ? c.onPrimary : c.ink;
    style.backgroundColor = orvoAllStates(fill);
    style.foregroundColor = orvoAllStates(ink);
    style.textStyle = mailText(14, ink, 700);
    style.side = orvoAllStates(std::optional<OrvoBorderSide>(OrvoBorderSide{c.border, 1}));
    button_->setStyleOverride(style);
    // The chosen state is otherwise shown by colour alone. The description carries it to assistive
    // technology, and an empty string takes it away again.
    button_->setAccessibleDescription(selected_ ? QStringLiteral("selected") : QString());
  }

 private:
  OrvoButton* button_;
  bool selected_ = false;
};

// One kept letter: its subject over the recipient and the start of the letter.
// A kept letter's subject, address and body as written: a long word breaks where its line ends.
Section* letterSection(const MailDraft& draft) {
  auto* body = new PersonalLabel(draft.body, PersonalLabel::Tone::ink, QStringLiteral("mail-detail-body"));
  body->label()->setBreaksLongWords(true);
  auto* section = new Section(draft.subject, QStringLiteral("To ") + draft.recipient, body, QStringLiteral("mail-detail"));
  section->titleText()->setBreaksLongWords(true);
  section->descriptionText()->setBreaksLongWords(true);
  return section;
}

class MailDraftTile : public PersonalBlock {
 public:
  MailDraftTile(const QString& tileKey, const MailDraft& draft, std::function<void()> onTap)
      : onTap_(std::move(onTap)),
        icon_(new OrvoIcon(QStringLiteral("drafts"), 24)),
        chevron_(new OrvoIcon(QStringLiteral("chevron_right"), 24)),
        subject_(new OrvoText(draft.subject)),
        line_(new OrvoText(QStringLiteral("To ") + draft.recipient + QStringLiteral(" · ") + draft.body)) {
    setObjectName(tileKey);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(72);
    // Besides naming the tile for assistive technology, this holds the uncut subject. resizeEvent
    // reads it back from here, since the label may contain a shortened text.
    setAccessibleName(draft.subject);
    subject_->setObjectName(QStringLiteral("mail-draft-subject"));
    line_->setObjectName(QStringLiteral("mail-draft-line"));
    line_->setWordWrap(true);
    // The subject, address and body as written: a long word breaks where its line ends.
    subject_->setWordWrap(true);
    subject_->setBreaksLongWords(true);
    line_->setBreaksLongWords(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 10, 10);
    row->setSpacing(12);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(subject_);
    texts->addWidget(line_);
    row->addLayout(texts, 1);
    row->addWidget(chevron_, 0, Qt::AlignVCenter);
    // The children let mouse events through, so a click on one of them reaches the tile's own
    // handler with a position in the tile's coordinates. The casts give the braced list a single
    // element type.
    for (QWidget* child : {static_cast<QWidget*>(icon_), static_cast<QWidget*>(chevron_), static_cast<QWidget*>(subject_),
                           static_cast<QWidget*>(line_)}) {
      child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
  }

 protected:
  void restyle() override {
    const PersonalColors& c = colors();
    icon_->setColor(c.accent);
    chevron_->setColor(c.muted);
    subject_->setStyleOverride(mailText(15, c.ink, 700));
    OrvoTextStyle line = mailText(13, c.muted);
    line_->setStyleOverride(line);
    // Caps the height at two lines of text plus 2, so a long letter cannot stretch the tile: a
    // line spacing of 17 gives 36. The style is set first because the height depends on the font.
    line_->setMaximumHeight(line_->fontMetrics().lineSpacing() * 2 + 2);
  }
  void resizeEvent(QResizeEvent* event) override {
    PersonalBlock::resizeEvent(event);
    // The subject keeps to one line, cut with an ellipsis.
    const QString full = accessibleName();
    // Cuts from the full subject each time, not from the text on show, so a tile that grows wider
    // gets its words back.
    subject_->setText(subject_->fontMetrics().elidedText(full, Qt::ElideRight, std::max(0, subject_->width())));
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    orvoPaintShape(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                   OrvoShape{OrvoCornerRadii::all(14), OrvoBorderSide{colors().border, 1}}, colors().surface);
  }
  // Acts on release, and only if the pointer is still over the tile, so moving off before letting
  // go cancels the tap. Calling onTap_ comes last because it leads to refresh, which discards this
  // tile.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
  }
  void keyPressEvent(QKeyEvent* event) override {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && onTap_) {
      onTap_();
      return;
    }
    PersonalBlock::keyPressEvent(event);
  }

 private:
  std::function<void()> onTap_;
  OrvoIcon* icon_;
  OrvoIcon* chevron_;
  OrvoText* subject_;
  OrvoText* line_;
};

// A block may be removed from inside its own tap: it goes once the event has been handled.
void discard(QLayoutItem* item) {
  if (QWidget* widget = item->widget()) {
    widget->hide();
    widget->deleteLater();
  }
  delete item;
}

}  // namespace

// Holds plain pointers to the widgets and deletes none of them. They are null until the page's
// constructor fills them in, so refresh must not run before that.
struct OrvoNativeMailCenterPage::State {
  std::function<void()> onBack;
  OrvoTextField* recipient = nullptr;
  OrvoTextField* subject = nullptr;
  OrvoTextArea* letter = nullptr;
  QList<MailDraft> drafts;  // newest first
  MailView view = MailView::inbox;
  QString source = QStringLiteral("All");
  // A position in drafts, not a lasting identity. openDraft sets it, and handleBack and
  // removeDraft clear it, so it does not outlive the detail view.
  std::optional<int> selectedDraft;
  std::optional<QString> status;

  NativeProgramFrame* frame = nullptr;
  QStackedLayout* views = nullptr;
  ProgramList* inbox = nullptr;
  ProgramList* compose = nullptr;
  QWidget* detail = nullptr;
  StatusNotice* inboxNotice = nullptr;
  StatusNotice* composeNotice = nullptr;
  QList<MailFilterChip*> chips;
  Section* outbox = nullptr;
  QVBoxLayout* outboxColumn = nullptr;
  QVBoxLayout* detailColumn = nullptr;
};

OrvoNativeMailCenterPage::OrvoNativeMailCenterPage(std::function<void()> onBack, std::function<void()> onHome, QWidget* parent)
    : QWidget(parent), d_(std::make_unique<State>()) {
  State& d = *d_;
  d.onBack = std::move(onBack);

  // Inbox
  d.inboxNotice = new StatusNotice(QString(), QStringLiteral("mail-status"));
  QList<QWidget*> chips;
  for (const QString& label : kMailSources) {
    // The label is captured by value, so each chip keeps its own string after the loop. The chip
    // is listed twice: with its own type for setSelected, and as a QWidget for the wrapping row.
    auto* chip = new MailFilterChip(label, [this, label] {
      d_->source = label;
      refresh();
    });
    d.chips.append(chip);
    chips.append(chip);
  }
  auto* outboxContent = new QWidget;
  d.outboxColumn = new QVBoxLayout(outboxContent);
  d.outboxColumn->setContentsMargins(0, 0, 0, 0);
  d.outboxColumn->setSpacing(8);
  d.outbox = new Section(QStringLiteral("Session outbox"), std::nullopt, outboxContent, QStringLiteral("mail-outbox"));
  d.inbox = new ProgramList(
      QStringLiteral("mail-inbox-list"),
      {new AdapterBoundary(QStringLiteral("Merged inbox is offline"),
                           QStringLiteral("OS, Calendar, Quenmar, Rovoda Maps, Zezed Mansion, and Phone sources require identity, "
                                          "Firebase, and route adapters. Only session outbox drafts appear below."),
                           QStringLiteral("mail-adapter-boundary")),
       d.inboxNotice,
       new Section(QStringLiteral("Sources"), QStringLiteral("The original merged-source relationship is preserved"),
                   new WrapRow(chips, 8)),
       new PersonalButton(PersonalButton::Kind::primary, QStringLiteral("Write a Letter"), QStringLiteral("edit"),
                          QStringLiteral("mail-compose"), [this] { openCompose(); }),
       d.outbox});

  // Compose
  d.composeNotice = new StatusNotice(QString(), QStringLiteral("mail-compose-status"));
  d.recipient = personalLineField(QStringLiteral("Recipient"), QStringLiteral("mail-recipient"), FieldAction::next, {},
                                  QStringLiteral("Confirmed Zezed or address"));
  d.subject = personalLineField(QStringLiteral("Subject"), QStringLiteral("mail-subject"), FieldAction::next);
  d.letter = personalTextArea(QStringLiteral("Letter"), QStringLiteral("mail-body"), 5, 9);
  d.compose = new ProgramList(
      QStringLiteral("mail-compose-list"),
      {new AdapterBoundary(QStringLiteral("Delivery boundary"),
                           QStringLiteral("This editor prepares a letter locally. Recipient lookup, deduplication, authentication, "
                                          "and delivery are not connected.")),
       d.composeNotice,
       new Section(QStringLiteral("Letter"), std::nullopt,
                   personalColumn({d.recipient, d.subject, d.letter,
                                   new PersonalButton(PersonalButton::Kind::primary, QStringLiteral("Keep in Session Outbox"),
                                                      QStringLiteral("outbox"), QStringLiteral("mail-keep-draft"),
                                                      [this] { keepDraft(); })}))});

  // Detail: rebuilt for each letter.
  d.detail = new QWidget;
  d.detailColumn = new QVBoxLayout(d.detail);
  d.detailColumn->setContentsMargins(0, 0, 0, 0);

  auto* body = new QWidget;
  // The pages are added in the order of MailView, so that int(view) picks the right one: inbox 0,
  // compose 1, detail 2. A new view needs its page, its enum value and its title in refresh at the
  // same position.
  d.views = new QStackedLayout(body);
  d.views->addWidget(d.inbox);
  d.views->addWidget(d.compose);
  d.views->addWidget(d.detail);
  d.frame = new NativeProgramFrame({QStringLiteral("mail"), QStringLiteral("Mail Center"),
                                    QStringLiteral("Merged communications with clear source identity"), QStringLiteral("mail_outline"),
                                    [this] { handleBack(); }, std::move(onHome), body});
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(d.frame);
  refresh();
}

// Defaulted here, where State is a complete type, so that d_ can destroy it.
OrvoNativeMailCenterPage::~OrvoNativeMailCenterPage() = default;

// Each letter starts with empty fields and no old status sentence. The fields are cleared here and
// not on leaving the editor, so handleBack itself discards no text.
void OrvoNativeMailCenterPage::openCompose() {
  d_->recipient->setText(QString());
  d_->subject->setText(QString());
  d_->letter->setText(QString());
  d_->view = MailView::compose;
  d_->status.reset();
  refresh();
}

void OrvoNativeMailCenterPage::keepDraft() {
  State& d = *d_;
  personalUnfocus(this);
  // Trimming comes before the check, so a field holding nothing but spaces counts as empty, and
  // the kept letter carries the trimmed text.
  const QString recipient = orvoTrim(d.recipient->text());
  const QString subject = orvoTrim(d.subject->text());
  const QString body = orvoTrim(d.letter->text());
  if (recipient.isEmpty() || subject.isEmpty() || body.isEmpty()) {
    // The view stays on the editor and the fields are left alone, so the user can add what is
    // missing.
    d.status = QStringLiteral("Recipient, subject, and letter are all required.");
  } else {
    // Putting the new letter first raises the index of the others by one: with two kept letters,
    // the old 0 becomes 1. No tile keeps a stale index, because refresh rebuilds them all.
    d.drafts.prepend({recipient, subject, body});
    d.status = QStringLiteral("Letter kept in the session outbox. It was not delivered or uploaded.");
    d.view = MailView::inbox;
  }
  refresh();
}

void OrvoNativeMailCenterPage::openDraft(int index) {
  d_->selectedDraft = index;
  d_->view = MailView::detail;
  refresh();
}

void OrvoNativeMailCenterPage::removeDraft() {
  State& d = *d_;
  // The index is checked against the present size, since removeAt requires one in range: with
  // three drafts, 0, 1 and 2 pass.
  if (d.selectedDraft && *d.selectedDraft >= 0 && *d.selectedDraft < d.drafts.size()) d.drafts.removeAt(*d.selectedDraft);
  d.selectedDraft.reset();
  d.view = MailView::inbox;
  d.status = QStringLiteral("Session draft removed.");
  refresh();
}

// Steps back within the page first: from the editor or a letter it returns to the inbox, and only
// from the inbox does it call onBack to leave.
void OrvoNativeMailCenterPage::handleBack() {
  State& d = *d_;
  if (d.view == MailView::inbox) {
    if (d.onBack) d.onBack();
    return;
  }
  d.view = MailView::inbox;
  d.selectedDraft.reset();
  refresh();
}

void OrvoNativeMailCenterPage::refresh() {
  State& d = *d_;
  d.inboxNotice->show(d.status);
  d.composeNotice->show(d.status);
  for (qsizetype i = 0; i < d.chips.size(); ++i) d.chips[i]->setSelected(kMailSources[i] == d.source);

  // The outbox section, rebuilt from the drafts.
  const bool all = d.source == QStringLiteral("All");
  d.outbox->setTitle(all ? QStringLiteral("Session outbox") : d.source + QStringLiteral(" mail"));
  while (QLayoutItem* item = d.outboxColumn->takeAt(0)) {
    discard(item);
  }
  // Drafts carry no source, so they are listed under "All" alone. Another source gets its empty
  // sentence even when letters have been kept.
  if (all && !d.drafts.isEmpty()) {
    for (int i = 0; i < d.drafts.size(); ++i) {
      // The captured index stays right because keepDraft and removeDraft both end in refresh,
      // which replaces the tiles.
      d.outboxColumn->addWidget(new MailDraftTile(QStringLiteral("mail-draft-%1").arg(i), d.drafts[i], [this, i] { openDraft(i); }));
    }
  } else {
    d.outboxColumn->addWidget(new PersonalLabel(
        all ? QStringLiteral("No local letters yet. Write a letter to exercise the compose workflow without sending it.")
            : QStringLiteral("No verified messages have been loaded for this source."),
        PersonalLabel::Tone::muted, QStringLiteral("mail-outbox-empty")));
  }

  // The detail of the chosen letter, or the sentence for one that is gone.
  while (QLayoutItem* item = d.detailColumn->takeAt(0)) {
    discard(item);
  }
  // The column was emptied above whatever the view, so it holds a letter only while the detail
  // view is open.
  if (d.view == MailView::detail) {
    if (d.selectedDraft && *d.selectedDraft >= 0 && *d.selectedDraft < d.drafts.size()) {
      // The reference is needed only while the widgets are built. The remove button passes no
      // index and relies on selectedDraft, which is still set when it is pressed.
      const MailDraft& draft = d.drafts[*d.selectedDraft];
      d.detailColumn->addWidget(new ProgramList(
          QStringLiteral("mail-detail-list"),
          {new AdapterBoundary(QStringLiteral("Session draft"), QStringLiteral("This is not a read receipt or proof of delivery.")),
           letterSection(draft),
           new PersonalButton(PersonalButton::Kind::secondary, QStringLiteral("Remove Session Draft"), QStringLiteral("delete"),
                              QStringLiteral("mail-delete-draft"), [this] { removeDraft(); })}));
    } else {
      auto* gone = new PersonalLabel(QStringLiteral("Letter is no longer available."), PersonalLabel::Tone::ink,
                                     QStringLiteral("mail-detail-missing"));
      gone->label()->setAlignment(Qt::AlignCenter);
      d.detailColumn->addWidget(gone, 1);
    }
  }

  static const QString titles[] = {QStringLiteral("Mail Center"), QStringLiteral("Write Letter"), QStringLiteral("Letter Detail")};
  d.frame->setTitle(titles[int(d.view)]);
  d.views->setCurrentIndex(int(d.view));
}
