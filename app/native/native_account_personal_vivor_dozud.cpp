// Vivor keeps the member's questions for the session and answers each with one fixed sentence;
// Dozud reports that nothing was searched and that no Living Page is saved.
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QStackedLayout>

#include "app/common/orvo_text.h"
#include "app/native/native_account_personal.h"
#include "app/native/native_program_frame.h"
#include "app/theme/orvo_community_presentation.h"
#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"

namespace {

struct VivorMessage {
  QString text;
  // Decides both the side and the fill colour of the bubble.
  bool fromUser = false;
};

const QString kVivorGreeting = QString::fromUtf8(
    "Greetings. I am Vivor’s Native Navigation workspace. Questions remain local until Vivor and her fusion-corpus adapter are "
    "verified.");
const QString kVivorReply = QString::fromUtf8(
    "Your question is held in this session. Vivor’s authenticated service and selected fusion passages are not connected, so no "
    "answer has been invented.");

// One message, at most 292 wide: the member's at the right, Vivor's at the left.
class VivorBubble : public PersonalBlock {
 public:
  // The index is the message's place in the conversation and becomes part of the object name: the
  // greeting is vivor-message-0.
  VivorBubble(const VivorMessage& message, int index) : fromUser_(message.fromUser), text_(new PersonalLabel(message.text, PersonalLabel::Tone::ink)) {
    setObjectName(QStringLiteral("vivor-message-%1").arg(index));
    setProperty("fromUser", message.fromUser);
    setMaximumWidth(292);
    text_->label()->setBreaksLongWords(true);  // the member's question as written
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(14, 10, 14, 10);
    outer->addWidget(text_);
  }
  QString text() const { return text_->text(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const PersonalColors& c = colors();
    // The member's bubbles in the palette's bubble colour (its soft accent), Vivor's on its tile (panel).
    const QColor fill = fromUser_ ? (c.palette ? c.softAccent : QColor::fromRgba(0xFF1E3F73)) : c.panel;
    // The shape is drawn half a pixel inside the widget, so a one-wide line centred on its edge is
    // not cut off at the sides.
    orvoPaintShape(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), OrvoShape{OrvoCornerRadii::all(16), OrvoBorderSide{c.border, 1}},
                   fill);
  }

 private:
  bool fromUser_;
  PersonalLabel* text_;
};

}  // namespace

struct OrvoNativeVivorPage::State {
  OrvoTextArea* question = nullptr;
  // The conversation in order, starting with the greeting. A bubble is built from an entry here,
  // so the entry must be appended first. The list goes when the page goes.
  QList<VivorMessage> messages{{kVivorGreeting, false}};
  std::optional<QString> status;
  StatusNotice* notice = nullptr;
  ProgramList* list = nullptr;
  // Adds a full-width row for a message already in the list and returns it, so that send() can
  // scroll to it. The index must be valid.
  QWidget* addBubble(int index) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bubble = new VivorBubble(messages[index], index);
    // The stretch goes before the member's bubble and after the other kind, which pushes them to
    // opposite sides.
    if (messages[index].fromUser) layout->addStretch(1);
    layout->addWidget(bubble, 0);
    if (!messages[index].fromUser) layout->addStretch(1);
    list->add(row);
    return row;
  }
};

OrvoNativeVivorPage::OrvoNativeVivorPage(std::function<void()> onBack, std::function<void()> onHome, QWidget* parent)
    : QWidget(parent), d_(std::make_unique<State>()) {
  State& d = *d_;
  d.notice = new StatusNotice(QString(), QStringLiteral("vivor-status"));
  d.notice->hide();
  // The boundary text and the notice come first, so messages added later land below them.
  d.list = new ProgramList(QStringLiteral("vivor-message-list"),
                           {new AdapterBoundary(QStringLiteral("Vivor service is not connected"),
                                                QStringLiteral("The future adapter must authenticate, select only relevant local fusion "
                                                               "passages, send a bounded request, and retain conversation history "
                                                               "according to policy."),
                                                QStringLiteral("vivor-adapter-boundary")),
                            d.notice});
  // Shows the greeting that State already holds at index 0.
  d.addBubble(0);

  // The composer: one to three lines (Enter is a line break there) and the send button.
  d.question = personalTextArea(QStringLiteral("Ask Vivor"), QStringLiteral("vivor-question"), 1, 3);
  auto* sendButton = new OrvoButton(OrvoButtonKind::filled, QString());
  sendButton->setObjectName(QStringLiteral("vivor-send"));
  sendButton->setIconName(QStringLiteral("send"));
  sendButton->setAccessibleName(QStringLiteral("Send"));
  sendButton->setFixedSize(58, 58);
  nativeConnectAction(sendButton, nativeAction([this] { send(); }));
  auto* composer = new QWidget;
  composer->setObjectName(QStringLiteral("vivor-composer"));
  auto* composerRow = new QHBoxLayout(composer);
  composerRow->setContentsMargins(12, 10, 12, 10);
  composerRow->setSpacing(10);
  composerRow->addWidget(d.question, 1);
  composerRow->addWidget(sendButton, 0, Qt::AlignBottom);
  auto* line = new QWidget;
  line->setFixedHeight(1);
  // A plain QWidget paints no background by itself; with this on it fills itself with the Window
  // colour set below, white at 51 of 255, or 20 percent.
  line->setAutoFillBackground(true);
  QPalette linePalette = line->palette();
  linePalette.setColor(QPalette::Window, QColor(255, 255, 255, 51));
  line->setPalette(linePalette);

  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Only the list stretches, so it takes the spare height and the composer stays at the bottom.
  column->addWidget(d.list, 1);
  column->addWidget(line);
  column->addWidget(composer);
  auto* frame = new NativeProgramFrame({QStringLiteral("vivor"), QStringLiteral("Vivor"),
                                        QString::fromUtf8("Conversation → selected corpus context → response"),
                                        QStringLiteral("menu_book"), std::move(onBack), std::move(onHome), body});
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame);
}

OrvoNativeVivorPage::~OrvoNativeVivorPage() = default;

// Turns the typed text into two messages, the question and the fixed reply, and adds a bubble for
// each. Nothing leaves the page.
void OrvoNativeVivorPage::send() {
  State& d = *d_;
  const QString question = orvoTrim(d.question->text());
  // A text that is blank after trimming adds no message and stays in the field.
  if (question.isEmpty()) {
    d.status = QStringLiteral("Write a question before keeping it.");
    d.notice->show(d.status);
    // The notice stands above the messages: a member far down the conversation sees why nothing happened.
    orvoScrollIntoView(d.notice);
    return;
  }
  personalUnfocus(this);
  // Appended before the bubble is made, since addBubble() looks the message up by index. The first
  // question gets index 1 and its reply 2, the next pair 3 and 4.
  d.messages.append({question, true});
  d.addBubble(int(d.messages.size()) - 1);
  d.messages.append({kVivorReply, false});
  QWidget* reply = d.addBubble(int(d.messages.size()) - 1);
  // Cleared only now that the question is held in the list.
  d.question->setText(QString());
  d.status = QStringLiteral("Question kept locally. Nothing was sent to a service.");
  d.notice->show(d.status);
  // The new question and its reply land below the last message, where the member looks next.
  orvoScrollIntoView(reply);
}

// Dozud

namespace {
// The order is shared: refresh() uses the number as the index of both the title and the stacked
// view, so the views must be added in this order too.
enum class DozudView { home, results, livingPages };
}

struct OrvoNativeDozudPage::State {
  std::function<void()> onBack;
  DozudView view = DozudView::home;
  OrvoTextField* searchField = nullptr;
  // One message for the whole page; refresh() shows it in the notice of all three views.
  std::optional<QString> status;
  NativeProgramFrame* frame = nullptr;
  QStackedLayout* views = nullptr;
  QList<StatusNotice*> notices;
  Section* results = nullptr;
};

OrvoNativeDozudPage::OrvoNativeDozudPage(std::function<void()> onBack, std::function<void()> onHome, QWidget* parent)
    : QWidget(parent), d_(std::make_unique<State>()) {
  State& d = *d_;
  d.onBack = std::move(onBack);
  // A widget can stand in only one view, so each of the three gets its own notice. The index is
  // the view's number.
  for (int i = 0; i < 3; ++i) d.notices.append(new StatusNotice(QString(), QStringLiteral("dozud-status")));
  // The field's search action and the button in the home view both lead to search().
  d.searchField = personalLineField(QStringLiteral("Search"), QStringLiteral("dozud-search-field"), FieldAction::search, [this] { search(); });

  auto* home = new ProgramList(
      QStringLiteral("dozud-home-list"),
      {new AdapterBoundary(QStringLiteral("Typed Dozud boundaries"),
                           QStringLiteral("Search results, readable public pages, authenticated GodView, and durable Living Pages "
                                          "appear only when their adapters return real data."),
                           QStringLiteral("dozud-adapter-boundary")),
       d.notices[0],
       new Section(QStringLiteral("The beginning of a greater view"), std::nullopt,
                   personalColumn({d.searchField, new PersonalButton(PersonalButton::Kind::primary, QStringLiteral("Search Dozud"),
                                                                     QStringLiteral("search"), QStringLiteral("dozud-search"),
                                                                     [this] { search(); })})),
       // Nothing ever adds a Living Page here: the count stays 0.
       new PersonalButton(PersonalButton::Kind::secondary, QStringLiteral("Living Pages (0)"), QStringLiteral("bookmarks"),
                          QStringLiteral("dozud-open-living-pages"), [this] {
                            // Opens the view directly and then calls refresh(), which is what
                            // turns the stack and changes the title.
                            d_->view = DozudView::livingPages;
                            refresh();
                          })});
  // The title is empty until search() puts the query there; the rest of the card is fixed.
  d.results = new Section(QString(), QStringLiteral("No connected response"),
                          new PersonalLabel(QStringLiteral("No public result cards are available."), PersonalLabel::Tone::muted),
                          QStringLiteral("dozud-results"));
  d.results->titleText()->setBreaksLongWords(true);  // the query as typed
  auto* results = new ProgramList(QStringLiteral("dozud-results-list"), {d.notices[1], d.results});
  auto* living = new ProgramList(
      QStringLiteral("dozud-living-pages-list"),
      {new AdapterBoundary(QStringLiteral("Durable public-page organizer"),
                           QStringLiteral("Only real HTTP or HTTPS pages confirmed by the Living Pages storage adapter are shown here.")),
       d.notices[2],
       new Section(QStringLiteral("Your Living Pages are waiting"), std::nullopt,
                   new PersonalLabel(QStringLiteral("Open a public result and save it for a quiet path back."), PersonalLabel::Tone::muted))});
  auto* body = new QWidget;
  d.views = new QStackedLayout(body);
  d.views->addWidget(home);
  d.views->addWidget(results);
  d.views->addWidget(living);
  // Kept in State because refresh() changes its title with the view.
  d.frame = new NativeProgramFrame({QStringLiteral("dozud"), QStringLiteral("Dozud"),
                                    QString::fromUtf8("Search → public page → GodView → Living Pages"), QStringLiteral("travel_explore"),
                                    [this] { back(); }, std::move(onHome), body});
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(d.frame);
  refresh();
}

OrvoNativeDozudPage::~OrvoNativeDozudPage() = default;

// An empty query only sets the status and leaves the open view. A real one becomes the title of
// the results card and opens that view, with a status that says nothing was sent.
void OrvoNativeDozudPage::search() {
  State& d = *d_;
  const QString query = orvoTrim(d.searchField->text());
  if (query.isEmpty()) {
    d.status = QStringLiteral("Enter a search first.");
  } else {
    personalUnfocus(this);
    d.results->setTitle(query);
    d.view = DozudView::results;
    d.status = QStringLiteral("Dozud Search is not connected. No query was sent and no results were created.");
  }
  refresh();
}

// Both inner views lead straight back to home, whichever way they were reached; from home the
// opener's callback runs. State is not touched after that callback.
void OrvoNativeDozudPage::back() {
  if (d_->view == DozudView::home) {
    if (d_->onBack) d_->onBack();
    return;
  }
  d_->view = DozudView::home;
  refresh();
}

// Brings the notices, the title and the visible view in line with State. It must run after a
// change of view or status, since the widgets do not follow by themselves.
void OrvoNativeDozudPage::refresh() {
  State& d = *d_;
  for (StatusNotice* notice : d.notices) notice->show(d.status);
  // Indexed by the view: results is 1, giving Dozud Search and the second page of the stack.
  static const QString titles[] = {QStringLiteral("Dozud"), QStringLiteral("Dozud Search"), QStringLiteral("Living Pages")};
  d.frame->setTitle(titles[int(d.view)]);
  d.views->setCurrentIndex(int(d.view));
}
