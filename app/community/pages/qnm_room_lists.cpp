/*
 * Builds the navigation cards for chat rooms, the two filtered room lists and a join page. All of
 * it reads the session held by QnmContext: the lists filter its rooms by flag, and the join button
 * follows its joinedRoomIds. Cards carry copies of the context and room, and the target page is
 * built only when the open operation runs the builder. Session state is changed first and the page
 * redrawn afterwards, since redrawing reads the session again. Work that waits on the adapter or
 * on text input guards the page with a QPointer, because the page may be gone on resumption.
 */
#include "app/community/pages/qnm_room_lists.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>

#include "app/common/orvo_error.h"
#include "app/common/orvo_text.h"
#include "app/community/orvo_online_adapter.h"
#include "app/community/pages/orvo_native_qnm_world.h"
#include "app/community/pages/qnm_room_page.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/writing/orvo_vavu_ruvez_host.h"

namespace {

// Returns a card with no parent, so the caller has to put it in a layout, which then takes it into
// the widget tree. The fifth card field is left at its default. An empty label is passed by cards
// that have no count to show.
QnmListCard* roomsCard(const QString& name, const QString& icon, const QString& title, const QString& subtitle,
                       const QString& label, std::function<void()> tap) {
  auto* card = new QnmListCard({icon, title, subtitle, label, {}, std::move(tap)});
  card->setObjectName(name);
  return card;
}

// Opens the page `make` builds through the context's open operation.
std::function<void()> roomsOpener(const QnmContext& context, std::function<QWidget*(const QnmContext&)> make) {
  // Both lambdas capture by value, so the tap still works after the caller's context reference has
  // ended. The inner one defers `make` until the open operation wants the page, which means a card
  // costs no page until it is tapped.
  return [context, make] {
    std::function<QWidget*()> build = [context, make] { return make(context); };
    context.open(build);
  };
}

// The pointer to member lets one function count either flag. With isTrending true, false, true
// over three rooms it returns 2, which the hub's card shows as "2 ACTIVE".
qsizetype countRooms(const QList<OrvoPublicRoom>& rooms, bool OrvoPublicRoom::*flag) {
  return std::count_if(rooms.begin(), rooms.end(), [flag](const OrvoPublicRoom& room) { return room.*flag; });
}

}  // namespace

QString qnmTrendingTitle(const OrvoPublicRoom& room) {
  return QStringLiteral("#") + (room.topicName.isEmpty() ? room.name : room.topicName);
}

QWidget* qnmRooms(const QnmContext& context) {
  // A reference into the session, used just while the section is built. The counts become plain
  // text on the cards, so a later change to the rooms shows up only in a newly built section.
  const QList<OrvoPublicRoom>& rooms = context.session->rooms;
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(qnmSectionTitle(QStringLiteral("CHAT FEATURES"), QStringLiteral("Quenmar Rooms"),
                                    QStringLiteral("The original room pathways in flat navigator form.")));
  column->addWidget(roomsCard(QStringLiteral("qnm-rooms-world"), QStringLiteral("public"), QStringLiteral("Velmor World"),
                              QStringLiteral("Enter the living global fellowship"), {},
                              roomsOpener(context, [](const QnmContext&) -> QWidget* { return new OrvoNativeQnmWorld({}); })));
  column->addWidget(roomsCard(
      QStringLiteral("qnm-rooms-trending"), QStringLiteral("tag"), QStringLiteral("Trending Rooms"),
      QStringLiteral("Auto-created when a hashtag reaches 20 mentions"),
      QString::number(countRooms(rooms, &OrvoPublicRoom::isTrending)) + QStringLiteral(" ACTIVE"),
      roomsOpener(context, [](const QnmContext& c) -> QWidget* { return new QnmTrendingRoomsPage(c); })));
  column->addWidget(roomsCard(QStringLiteral("qnm-rooms-main"), QStringLiteral("forum"), QStringLiteral("Main Chat Room"),
                              QStringLiteral("Community chat with Prayer Mode"), {},
                              roomsOpener(context, [](const QnmContext& c) -> QWidget* {
                                // The main chat uses the same page class as other rooms. What sets
                                // it apart is the room value from qnmWorldRoom(), not a lookup in
                                // the session's list.
                                return new QnmRoomPage(c, qnmWorldRoom());
                              })));
  column->addWidget(roomsCard(
      QStringLiteral("qnm-rooms-private"), QStringLiteral("lock"), QStringLiteral("My Private Rooms"),
      QStringLiteral("View and create private discussion rooms"),
      QString::number(countRooms(rooms, &OrvoPublicRoom::isPrivate)) + QStringLiteral(" ROOMS"),
      roomsOpener(context, [](const QnmContext& c) -> QWidget* { return new QnmPrivateRoomsPage(c); })));
  // The stretch takes the spare height, which keeps the cards together at the top.
  column->addStretch(1);
  OrvoScrollView* scroll = qnmScroll(content);
  scroll->setObjectName(QStringLiteral("qnm-rooms"));
  return scroll;
}

// The list pages.

QnmTrendingRoomsPage::QnmTrendingRoomsPage(QnmContext context, QWidget* parent)
    : QnmListPage(std::move(context), QStringLiteral("qnm-trending-rooms-page"), QStringLiteral("Trending Rooms"),
                  QStringLiteral("QUENMAR"), parent) {
  addHeader(qnmSectionTitle(
      QStringLiteral("TRENDING HASHTAGS"), QStringLiteral("Active conversations"),
      QStringLiteral("A room is created automatically when a hashtag reaches 20 mentions in the Main Chat Room.")));
  // Virtual calls reach this class's makeRows() and makeEmpty() only once the base constructor has
  // finished, so the first redraw is made from here, after the header is in place.
  redraw();
}

// Builds fresh cards in session order and skips rooms without the trending flag. With no match the
// list comes back empty; makeEmpty() supplies the widget for that case.
QList<QnmListCard*> QnmTrendingRoomsPage::makeRows() {
  QList<QnmListCard*> rows;
  for (const OrvoPublicRoom& room : context_.session->rooms) {
    if (!room.isTrending) continue;
    // A member cannot be captured by value under its own name, so a local copy is taken. The
    // closure below then does not need this page. `room` is a loop reference, but capturing it by
    // value copies the whole room, so the tap does not depend on the session's list staying
    // unchanged.
    const QnmContext context = context_;
    auto* card = new QnmListCard({QStringLiteral("tag"), qnmTrendingTitle(room), room.description,
                                  QString::number(room.participantCount) + QStringLiteral(" MEMBERS"), {},
                                  [context, room] {
                                    std::function<QWidget*()> build = [context, room] {
                                      return new QnmTrendingRoomDetailPage(context, room);
                                    };
                                    context.open(build);
                                  }});
    card->setObjectName(QStringLiteral("qnm-trending-room-") + room.id);
    rows << card;
  }
  return rows;
}

QWidget* QnmTrendingRoomsPage::makeEmpty() {
  return qnmEmpty(QStringLiteral("tag"), QStringLiteral("No Trending Rooms Yet"),
                  QStringLiteral("Use #hashtags in the Main Chat Room to start trends. Firebase supplies confirmed "
                                 "mention counts and rooms."));
}

// One trending room.

QnmTrendingRoomDetailPage::QnmTrendingRoomDetailPage(QnmContext context, OrvoPublicRoom room, QWidget* parent)
    : QWidget(parent),
      context_(std::move(context)),
      room_(std::move(room)),
      join_(new OrvoButton(OrvoButtonKind::filled, QString())),
      statusLine_(new QnmStatus) {
  // Read from room_, because the `room` parameter has already been moved from. The title and the
  // member count below are set once here; joining or leaving does not alter them.
  const QString title = qnmTrendingTitle(room_);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(kQnmPageMargin, 12, kQnmPageMargin, kQnmPageMargin);
  column->setSpacing(14);
  column->addWidget(qnmSectionTitle(QStringLiteral("TRENDING"), title,
                                    QString::number(room_.participantCount) + QStringLiteral(" members. ") +
                                        room_.description,
                                    true));
  join_->setObjectName(QStringLiteral("qnm-trending-join"));
  orvoConnectPress(join_, [this] { toggleJoin(); });
  column->addWidget(join_);
  statusLine_->setObjectName(QStringLiteral("qnm-trending-status"));
  column->addWidget(statusLine_);
  auto* open = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("OPEN CONVERSATION"));
  open->setObjectName(QStringLiteral("qnm-trending-open"));
  open->setIconName(QStringLiteral("forum"));
  connect(open, &QAbstractButton::clicked, this, &QnmTrendingRoomDetailPage::openConversation);
  column->addWidget(open);
  column->addStretch(1);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(qnmRoyalScaffold(qnmScroll(content), qnmAppBar(title, QStringLiteral("TRENDING ROOM")),
                                    QStringLiteral("qnm-trending-room-page")));
  // The join button was created with empty text, and this call gives it its first label and icon
  // and hides the still empty status line.
  redraw();
}

void QnmTrendingRoomDetailPage::setStatus(std::optional<QString> status) {
  status_ = std::move(status);
  redraw();
}

// Derives the button from the session instead of keeping a joined flag on the page, so whoever
// changes joinedRoomIds must do so before calling this.
void QnmTrendingRoomDetailPage::redraw() {
  const bool joined = context_.session->joinedRoomIds.contains(room_.id);
  join_->setText(joined ? QStringLiteral("LEAVE ROOM") : QStringLiteral("JOIN ROOM"));
  join_->setIconName(joined ? QStringLiteral("logout") : QStringLiteral("login"));
  statusLine_->setVisible(status_.has_value());
  // An absent status also clears the text, so an old message is not left in the hidden line.
  statusLine_->setMessage(status_.value_or(QString()));
}

// Asks the adapter first and changes the local membership after the reply, so the button keeps its
// old label while the request is pending or when it throws.
QCoro::Task<void> QnmTrendingRoomDetailPage::toggleJoin() {
  QPointer<QnmTrendingRoomDetailPage> self(this);
  std::shared_ptr<QnmSession> session = context_.session;
  std::shared_ptr<OrvoSocialAdapter> adapter = context_.adapter;
  const QString id = room_.id;
  // The direction is fixed before the wait and used again after it. If the room is not in the set,
  // `join` is true: the adapter is asked to join, and the id is then inserted.
  const bool join = !session->joinedRoomIds.contains(id);
  OrvoSocialActionResult result;
  try {
    // A missing adapter or a missing operation is turned into an exception, so it ends in the same
    // message as a failed request.
    if (!adapter || !adapter->setMembership) throw OrvoStateError(QStringLiteral("No adapter."));
    auto changing = adapter->setMembership(id, join);
    result = co_await std::move(changing);
  } catch (...) {
    if (self) self->setStatus(QStringLiteral("Room membership was not confirmed."));
    co_return;
  }
  if (!self) co_return;
  // The set has to change before setStatus(), whose redraw reads it to choose between LEAVE ROOM
  // and JOIN ROOM.
  if (join) session->joinedRoomIds.insert(id);
  else session->joinedRoomIds.remove(id);
  setStatus(result.message);
}

// Opens the messages whether or not the member has joined; joinedRoomIds is not consulted here.
void QnmTrendingRoomDetailPage::openConversation() {
  qnmPush(this, new QnmRoomPage(context_, room_));
}

// Private rooms.

QnmPrivateRoomsPage::QnmPrivateRoomsPage(QnmContext context, QWidget* parent)
    : QnmListPage(std::move(context), QStringLiteral("qnm-private-rooms-page"), QStringLiteral("My Private Rooms"),
                  QStringLiteral("QUENMAR"), parent),
      name_(new OrvoTextField(QStringLiteral("Private room name"))),
      statusLine_(new QnmStatus) {
  name_->setObjectName(QStringLiteral("qnm-private-room-name"));
  name_->setHint(QStringLiteral("Name a discussion room"));
  addHeader(name_);
  auto* create = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("CREATE ROOM DRAFT"));
  create->setObjectName(QStringLiteral("qnm-private-room-create"));
  create->setIconName(QStringLiteral("add"));
  orvoConnectPress(create, [this] { createLocalRoom(); });
  // Submitting the field takes the same path as the button, so the settling and empty-name checks
  // apply to both.
  connect(name_, &OrvoTextField::submitted, this, [this] { createLocalRoom(); });
  addHeader(create);
  statusLine_->setObjectName(QStringLiteral("qnm-private-room-status"));
  statusLine_->hide();
  addHeader(statusLine_);
  redraw();
}

// Updates the status line alone. A change to the rooms needs its own redraw(), as at the end of
// createLocalRoom().
void QnmPrivateRoomsPage::setStatus(std::optional<QString> status) {
  status_ = std::move(status);
  statusLine_->setVisible(status_.has_value());
  statusLine_->setMessage(status_.value_or(QString()));
}

// Selects on isPrivate, while the LOCAL DRAFT label depends on isLocal. A room with just the first
// flag is listed without a label.
QList<QnmListCard*> QnmPrivateRoomsPage::makeRows() {
  QList<QnmListCard*> rows;
  for (const OrvoPublicRoom& room : context_.session->rooms) {
    if (!room.isPrivate) continue;
    auto* card = new QnmListCard({QStringLiteral("lock"), room.name, room.description,
                                  room.isLocal ? QStringLiteral("LOCAL DRAFT") : QString(), {},
                                  roomsOpener(context_, [room](const QnmContext& c) -> QWidget* {
                                    return new QnmRoomPage(c, room);
                                  })});
    card->setObjectName(QStringLiteral("qnm-private-room-") + room.id);
    rows << card;
  }
  return rows;
}

QWidget* QnmPrivateRoomsPage::makeEmpty() {
  return qnmEmpty(QStringLiteral("lock"), QStringLiteral("No private rooms loaded"),
                  QStringLiteral("Create a local room draft. Firebase will provide verified membership and "
                                 "synchronization later."));
}

// Creates the room entirely in the session, in four steps: let pending text input settle, validate
// the name, append the room, then redraw the list. A failed step leaves the rooms and the typed
// name as they were.
QCoro::Task<void> QnmPrivateRoomsPage::createLocalRoom() {
  QPointer<QnmPrivateRoomsPage> self(this);
  QList<QWidget*> editors{static_cast<QWidget*>(name_->lineEdit())};
  // The text is read only after this wait, so that input still being composed is not cut off. A
  // false result means it has not settled, and no room is made.
  auto settling = OrvoVavuRuvezHost::finishWriting(this, editors);
  const bool settled = co_await std::move(settling);
  if (!self) co_return;
  if (!settled) {
    setStatus(QStringLiteral("The room name is still changing. Try again when ready."));
    co_return;
  }
  // Surrounding blanks are dropped before the check: "  Evening  " becomes "Evening", while a name
  // of blanks alone becomes empty and is refused.
  const QString name = orvoTrim(name_->text());
  if (name.isEmpty()) {
    setStatus(QStringLiteral("Name the private room first."));
    co_return;
  }
  OrvoPublicRoom room;
  // The id ends up in object names and is the key under which QnmRoomPage stores messages and
  // drafts, so two rooms must not share one.
  room.id = context_.session->nextId(QStringLiteral("private-room"));
  room.name = name;
  room.description = QStringLiteral("Private room prepared on this phone.");
  room.icon = QStringLiteral("lock");
  // isPrivate brings the room into makeRows() and the hub's count, and isLocal gives it its label.
  // Either flag is enough for QnmRoomPage to keep the room away from the backend.
  room.isPrivate = true;
  room.isLocal = true;
  context_.session->rooms.append(room);
  // Cleared only once the room has been added, so a refused attempt leaves the text there to
  // correct.
  name_->setText(QString());
  setStatus(QStringLiteral("Private room draft created locally. It was not synchronized."));
  redraw();
}
