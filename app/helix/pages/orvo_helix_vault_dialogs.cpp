// The vault import's smaller dialogs: the layer choices, the GPS area picker and the key card with
// the card file it saves into Downloads.
#include "app/helix/pages/orvo_helix_vault_dialogs.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFuture>
#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <memory>
#include <qcoro/qcorofuture.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_text.h"
#include "app/files/system/orvo_user_directories.h"
#include "app/helix/pages/orvo_helix_dialog_parts.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"

using nlohmann::ordered_json;

namespace {

// Plain text format matters here because file names pass through: one that contains markup
// characters is shown literally.
OrvoText* vaultDialogLine(const QString& text) {
  auto* line = new OrvoText(text);
  line->setTextFormat(Qt::PlainText);
  line->setWordWrap(true);
  return line;
}

// Returns the body widget and hands its layout back through column, so the caller can add rows.
// The body has no parent yet; the caller passes it on to the dialog frame.
QWidget* vaultDialogBody(QVBoxLayout** column) {
  auto* body = new OrvoDialogColumn(420);
  *column = new QVBoxLayout(body);
  (*column)->setContentsMargins(0, 0, 0, 0);
  (*column)->setSpacing(10);
  return body;
}

}  // namespace

// ---- layer choices

OrvoHelixLayerChoices::OrvoHelixLayerChoices(QList<int> selected, std::function<void(QList<int>)> onChanged, bool enabled,
                                             QWidget* parent)
    : QWidget(parent), onChanged_(std::move(onChanged)) {
  const QString titles[] = {QStringLiteral("Helix 1 · Single Helix"), QStringLiteral("Helix 2 · Double Helix"),
                            QStringLiteral("Helix 3 · Vozozu Zuruz")};
  const QString subtitles[] = {QStringLiteral("Questions and password"), QStringLiteral("GPS area"),
                               QStringLiteral("Key card and touch doors")};
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  for (int layer = 1; layer <= 3; ++layer) {
    auto* row = new OrvoListRow(titles[layer - 1], subtitles[layer - 1]);
    row->setObjectName(QStringLiteral("helix-layer-%1").arg(layer));
    auto* box = new OrvoCheckbox;
    // The row takes the tap, so the box and its row never disagree.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Together with the mouse setting this leaves the row as the one control: the box is neither
    // clicked nor reached with the Tab key.
    box->setFocusPolicy(Qt::NoFocus);
    row->setLeadingWidget(box);
    boxes_[layer - 1] = box;
    connect(row, &OrvoListRow::clicked, this, [this, layer] { toggle(layer); });
    column->addWidget(row);
  }
  // Has to follow the loop, since setSelected() uses all three boxes without null checks.
  setSelected(std::move(selected));
  setEnabled(enabled);
}

// Shows a selection without calling onChanged_, so an owner can call it from that callback without
// starting a loop.
void OrvoHelixLayerChoices::setSelected(QList<int> selected) {
  selected_ = std::move(selected);
  for (int layer = 1; layer <= 3; ++layer) boxes_[layer - 1]->setChecked(selected_.contains(layer));
}

// Works out the new selection and reports it, but changes neither selected_ nor the boxes. The
// owner makes it visible by calling setSelected(). With {1} selected, a tap on 3 reports {1, 3},
// and a tap on 1 reports an empty list.
void OrvoHelixLayerChoices::toggle(int layer) {
  // Tested here as well, so that a disabled widget reports no change.
  if (!isEnabled()) return;
  QList<int> next = selected_;
  const bool adding = !next.contains(layer);
  if (adding) {
    next.append(layer);
  } else {
    next.removeAll(layer);
  }
  // The list is captured by value because this function's local is gone if the callback runs
  // later. The state handed to the callback is ignored, as next already contains the change.
  const auto changed = OrvoOsSoundControls::checkbox(this, [this, next](std::optional<bool>) {
    if (onChanged_) onChanged_(next);
  });
  changed(adding);
}

// ---- GPS area

namespace {

// Collects a point, a name and a radius, and hands them to orvoHelixChoosePlace() through a shared
// result. The dialog itself closes with just true or false. A point comes from the current GPS fix
// or from a search result, and done() accepts nothing until one is set.
class PlacePicker : public QWidget {
 public:
  // The result is shared and not a reference, because the picker and the waiting coroutine can end
  // in either order.
  PlacePicker(OrvoHelixClient client, OrvoHelixEnvironment environment, std::shared_ptr<std::optional<ordered_json>> result)
      : client_(std::move(client)), environment_(std::move(environment)), result_(std::move(result)) {
    QVBoxLayout* column = nullptr;
    QWidget* body = vaultDialogBody(&column);
    current_ = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("Use current GPS location"));
    current_->setObjectName(QStringLiteral("helix-place-here"));
    // The returned task is dropped and runs on by itself, so locate() guards against the picker
    // being destroyed meanwhile.
    orvoConnectPress(current_, [this] { locate(false); });
    column->addWidget(current_, 0, Qt::AlignLeft);
    query_ = new OrvoTextField(QStringLiteral("Find a place"));
    query_->setObjectName(QStringLiteral("helix-place-query"));
    column->addWidget(query_);
    search_ = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("Search near my GPS location"));
    search_->setObjectName(QStringLiteral("helix-place-search"));
    orvoConnectPress(search_, [this] { locate(true); });
    column->addWidget(search_, 0, Qt::AlignLeft);
    results_ = new QVBoxLayout;
    results_->setSpacing(2);
    column->addLayout(results_);
    name_ = new OrvoTextField(QStringLiteral("Area name"));
    name_->setObjectName(QStringLiteral("helix-place-name"));
    column->addWidget(name_);
    radius_ = new OrvoTextField(QStringLiteral("Unlock radius in metres"));
    radius_->setObjectName(QStringLiteral("helix-place-radius"));
    radius_->setText(QStringLiteral("125"));
    radius_->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    column->addWidget(radius_);
    message_ = orvoHelixLine(column, "helix-place-message");
    column->addStretch(1);

    cancel_ = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Cancel"));
    cancel_->setObjectName(QStringLiteral("helix-place-cancel"));
    connect(cancel_, &OrvoButton::clicked, this, [this] { orvoCloseModal(this, false); });
    use_ = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Use this area"));
    use_->setObjectName(QStringLiteral("helix-place-use"));
    orvoConnectPress(use_, [this] { done(); });
    orvoHelixDialogFrame(this, QStringLiteral("Helix 2 · GPS area"), body, {cancel_, use_});
    // Comes last because refresh() uses every button and the message line.
    refresh();
  }

 private:
  void refresh() {
    current_->setEnabled(!busy_);
    search_->setEnabled(!busy_);
    // The result rows are locked too, so a click can't change the point while a new fix or search
    // is under way.
    for (OrvoListRow* row : rows_) row->setEnabled(!busy_);
    cancel_->setEnabled(!busy_);
    use_->setEnabled(!busy_);
    orvoHelixSay(message_, message_text_);
  }

  void showPlaces() {
    // Taking an item out of the layout does not delete its widget, so the row and the item are
    // deleted separately.
    while (QLayoutItem* item = results_->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    // The pointers refer to rows that were just deleted. They must go before refresh() at the end
    // walks through the list.
    rows_.clear();
    for (const ordered_json& place : places_) {
      const QString name = orvoHelixString(place, "name");
      auto* row = new OrvoListRow(name.isEmpty() ? QStringLiteral("Place") : name, orvoHelixString(place, "address"));
      row->setObjectName(QStringLiteral("helix-place-result"));
      row->setSubtitleMaxLines(3);  // a whole street address
      // A direct call is enough here, because select() only marks rows and deletes none. The place
      // is a copy, so the handler does not depend on places_.
      connect(row, &OrvoListRow::clicked, this, [this, row, place] { select(row, place); });
      rows_.append(row);
      results_->addWidget(row);
    }
    refresh();
  }

  void select(OrvoListRow* chosen, const ordered_json& place) {
    if (busy_) return;
    // This may also clear the point. A result whose latitude is a text or missing leaves no point,
    // and done() then asks for an area even though a row is marked.
    point_ = point(place.value("latitude", ordered_json()), place.value("longitude", ordered_json()));
    const QString name = orvoHelixString(place, "name");
    name_->setText(name.isEmpty() ? QStringLiteral("Place") : name);
    for (OrvoListRow* row : rows_) row->setSelected(row == chosen);
  }

  // A point only from two finite numbers: a place without them selects nothing.
  static std::optional<std::pair<double, double>> point(const ordered_json& latitude, const ordered_json& longitude) {
    // get<double>() throws for a value that is not a number, so the types are tested first.
    if (!latitude.is_number() || !longitude.is_number()) return std::nullopt;
    const double lat = latitude.get<double>();
    const double lon = longitude.get<double>();
    if (!std::isfinite(lat) || !std::isfinite(lon)) return std::nullopt;
    return std::pair(lat, lon);
  }

  // Asks for a GPS fix and then either searches near it or takes it as the point. Everything that
  // changes the picker comes after a test that it still exists.
  QCoro::Task<void> locate(bool search) {
    QPointer<PlacePicker> self(this);
    busy_ = true;
    refresh();
    // The coroutine works on its own copies, which outlast the picker during the waits.
    const OrvoHelixClient client = client_;
    const OrvoHelixEnvironment environment = environment_;
    try {
      QCoro::Task<std::optional<OrvoLocationFix>> locating = orvoHelixGps(this, environment);
      const std::optional<OrvoLocationFix> fix = co_await std::move(locating);
      if (!self) co_return;
      // Without a fix the earlier point, rows and message stay as they are, and the buttons are
      // enabled again below.
      if (fix) {
        client.check();
        if (search) {
          QCoro::Task<QList<ordered_json>> searching = orvoHelixSearchPlaces(client, *fix, orvoTrim(query_->text()));
          QList<ordered_json> found = co_await std::move(searching);
          if (!self) co_return;
          // A second check after the search: results that arrive after the account has become
          // invalid are dropped and the error message is shown instead.
          client.check();
          places_ = std::move(found);
          showPlaces();
        } else {
          point_ = std::pair(fix->latitude, fix->longitude);
          // The point no longer belongs to a listed place, so no row may look chosen.
          for (OrvoListRow* row : rows_) row->setSelected(false);
          // A name already typed or taken from a result is kept.
          if (name_->text().isEmpty()) name_->setText(QStringLiteral("My place"));
          message_text_ = QStringLiteral("Current GPS area selected.");
        }
      }
    } catch (...) {
      if (!self) co_return;
      message_text_ = QStringLiteral("GPS or place search is unavailable. Try again outdoors.");
    }
    busy_ = false;
    refresh();
  }

  void done() {
    bool ok = false;
    const double radius = orvoTrim(radius_->text()).toDouble(&ok);
    const QString name = orvoTrim(name_->text());
    // Both limits are allowed: 25 and 10000 pass, 24.9 does not. The test for a finite number is
    // needed on its own because "nan" can parse as a number and every comparison with it is false,
    // which would let it through the range test.
    if (!point_ || name.isEmpty() || !ok || !std::isfinite(radius) || radius < 25 || radius > 10000) {
      message_text_ = QStringLiteral("Choose an area, name it, and use a radius from 25 to 10,000 metres.");
      refresh();
      return;
    }
    *result_ = ordered_json{{"latitude", point_->first}, {"longitude", point_->second}, {"name", name.toStdString()}, {"radius", radius}};
    // Closes after the result has been written, since the caller reads it as soon as it sees true.
    orvoCloseModal(this, true);
  }

  OrvoHelixClient client_;
  OrvoHelixEnvironment environment_;
  std::shared_ptr<std::optional<ordered_json>> result_;
  // Latitude first, then longitude. Empty until a fix or a usable result has been chosen.
  std::optional<std::pair<double, double>> point_;
  QList<ordered_json> places_;
  // Plain pointers to the rows in results_. The widgets belong to the dialog's widget tree, so
  // this list is rebuilt together with them in showPlaces().
  QList<OrvoListRow*> rows_;
  bool busy_ = false;
  QString message_text_;
  OrvoButton* current_ = nullptr;
  OrvoTextField* query_ = nullptr;
  OrvoButton* search_ = nullptr;
  QVBoxLayout* results_ = nullptr;
  OrvoTextField* name_ = nullptr;
  OrvoTextField* radius_ = nullptr;
  OrvoText* message_ = nullptr;
  OrvoButton* cancel_ = nullptr;
  OrvoButton* use_ = nullptr;
};

}  // namespace

// Opens the picker and waits for it. Gives an object with latitude, longitude, name and radius, or
// nothing when the picker was cancelled or closed in another way.
QCoro::Task<std::optional<ordered_json>> orvoHelixChoosePlace(QWidget* context, OrvoHelixClient client,
                                                              OrvoHelixEnvironment environment) {
  QPointer<QWidget> page(context);
  if (!page) co_return std::nullopt;
  auto result = std::make_shared<std::optional<ordered_json>>();
  auto* picker = new PlacePicker(std::move(client), std::move(environment), result);
  QFuture<QVariant> closed = orvoShowDialog(page, picker, {QStringLiteral("helix-place")});
  const QVariant chosen = co_await closed;
  // The result is read only after a true answer. Any other kind of value counts as cancelled.
  if (chosen.userType() != QMetaType::Bool || !chosen.toBool()) co_return std::nullopt;
  co_return std::as_const(*result);  // the picker still holds it
}

// ---- key card

namespace {

// The card's room and door as the backend gave them: texts, or numbers in decimal.
struct KeyCardRoom {
  QString sector, wing, hallway, door, number;

  static KeyCardRoom of(const ordered_json& card) {
    // A card that is no object gives five empty texts, so callers need no test of their own.
    if (!card.is_object()) return {};
    const ordered_json room = card.value("room", ordered_json());
    // value() throws on JSON that is not an object, hence the test on every part. A missing part
    // goes to orvoHelixValueText() as null.
    const auto part = [&room](const char* key) { return room.is_object() ? orvoHelixValueText(room.value(key, ordered_json())) : QString(); };
    // The order must match the fields above, as they are filled by position. A card with
    // roomNumber 412 beside a room with door 7 gives door "7" and number "412".
    return {part("sector"), part("wing"), part("hallway"), part("door"), orvoHelixValueText(card.value("roomNumber", ordered_json()))};
  }
};

}  // namespace

// Builds the contents of the card file, with one labelled line for each fact. A label is written
// even when its value is empty, so the layout of the file stays the same.
QString orvoHelixKeyCardText(const OrvoHelixKeyCardFacts& facts) {
  const KeyCardRoom room = KeyCardRoom::of(facts.card);
  QString text;
  text += QStringLiteral("Helix key card\n");
  text += QStringLiteral("File: ") + facts.name + u'\n';
  text += QStringLiteral("Cloud file: ") + facts.cloudId + u'\n';
  text += QStringLiteral("Sector: ") + room.sector + u'\n';
  text += QStringLiteral("Wing: ") + room.wing + u'\n';
  text += QStringLiteral("Hallway: ") + room.hallway + u'\n';
  text += QStringLiteral("Door: ") + room.door + u'\n';
  text += QStringLiteral("Room: ") + room.number + u'\n';
  return text;
}

namespace {

// Creates the card file, which must not exist yet, private to its owner from the start (no link is
// followed), and writes the text through to the disk. A file once created stays when a later step
// fails. Between the steps the account is checked.
void writeKeyCardFile(const QString& path, const QByteArray& text, const OrvoHelixClient& client) {
  const QByteArray native = QFile::encodeName(path);
  // With O_EXCL the call fails if the name is already taken, so an existing card is never
  // overwritten. 0600 means reading and writing for the owner only. O_CLOEXEC keeps the descriptor
  // from programs started meanwhile.
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw OrvoIoError(QStringLiteral("The key card file could not be created."), errno);
  // The error number is passed in by value before close() runs, because close() may change errno.
  // This always throws, so code after a call to it is not reached.
  const auto fail = [fd](int number) {
    ::close(fd);
    throw OrvoIoError(QStringLiteral("The key card file could not be written."), number);
  };
  // The mode is set on the open file itself, not by name: nothing put in its place meanwhile is changed.
  if (::fchmod(fd, 0600) != 0) fail(errno);
  try {
    // The check can throw while the file is open. The descriptor is closed here because nothing
    // else would release it.
    client.check();
  } catch (...) {
    ::close(fd);
    throw;
  }
  qint64 done = 0;
  // write() may take fewer bytes than offered. For 300 bytes, if the first call takes 120, done is
  // 120 and the next call offers the remaining 180 from that position.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
    // A signal interrupted the call before anything was written, so the same piece is tried again.
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 sets no error number, so it is reported as an I/O error. Trying again without
    // progress could loop forever.
    if (n <= 0) fail(n < 0 ? errno : EIO);
    done += n;
  }
  // Waits until the data has reached the disk, so success is not reported for text that is only in
  // the system's cache.
  if (::fsync(fd) != 0) fail(errno);
  // close() can report a late write error. fail() is not used here because it would close the
  // descriptor a second time, and that number could by then belong to another file.
  if (::close(fd) != 0) throw OrvoIoError(QStringLiteral("The key card file could not be written."), errno);
}

// Shows the path through the doors and lets the user save it. Continue opens up only once the box
// is ticked, either by hand or by a successful save. A failed save does not block the user, who
// can write the path down and tick the box.
class KeyCard : public QWidget {
 public:
  KeyCard(OrvoHelixKeyCardFacts facts, QString home, OrvoHelixClient client, OrvoHelixEnvironment environment)
      : facts_(std::move(facts)), home_(std::move(home)), client_(std::move(client)), environment_(std::move(environment)) {
    QVBoxLayout* column = nullptr;
    QWidget* body = vaultDialogBody(&column);
    auto* name = vaultDialogLine(facts_.name);
    name->setObjectName(QStringLiteral("helix-card-name"));
    // A file name may have no space to wrap at, so it is allowed to break inside a word.
    name->setBreaksLongWords(true);
    name->setRole(&OrvoTextTheme::titleSmall);
    column->addWidget(name);
    const KeyCardRoom room = KeyCardRoom::of(facts_.card);
    auto* path = vaultDialogLine(QStringLiteral("Sector ") + room.sector + QStringLiteral(" → Wing ") + room.wing +
                                 QStringLiteral("\nHallway ") + room.hallway + QStringLiteral(" → Door ") + room.door +
                                 QStringLiteral("\nRoom ") + room.number);
    path->setObjectName(QStringLiteral("helix-card-path"));
    path->setSelectable(true);
    column->addWidget(path);
    column->addWidget(vaultDialogLine(QStringLiteral("Use this path with the on-screen door boxes to unlock this file.")));
    save_ = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("Save key card"));
    save_->setObjectName(QStringLiteral("helix-card-save"));
    orvoConnectPress(save_, [this] { save(); });
    column->addWidget(save_, 0, Qt::AlignLeft);
    recorded_ = new OrvoCheckbox(QStringLiteral("I have saved or recorded my key card"));
    recorded_->setObjectName(QStringLiteral("helix-card-recorded"));
    // The state is not needed from the argument, as refresh() reads it from the box itself.
    const auto ticked = OrvoOsSoundControls::checkbox(this, [this](std::optional<bool>) { refresh(); });
    connect(recorded_, &OrvoCheckbox::toggled, this, [ticked](bool on) { ticked(on); });
    column->addWidget(recorded_);
    message_ = orvoHelixLine(column, "helix-card-message");
    column->addStretch(1);

    cancel_ = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Cancel"));
    cancel_->setObjectName(QStringLiteral("helix-card-cancel"));
    connect(cancel_, &OrvoButton::clicked, this, [this] { orvoCloseModal(this, false); });
    continue_ = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Continue"));
    continue_->setObjectName(QStringLiteral("helix-card-continue"));
    connect(continue_, &OrvoButton::clicked, this, [this] {
      // The same condition as in refresh(), tested again at the click, so the dialog can't close
      // with true without the tick or during a save.
      if (recorded_->isChecked() && !busy_) orvoCloseModal(this, true);
    });
    orvoHelixDialogFrame(this, QStringLiteral("Your Helix key card"), body, {cancel_, continue_});
    refresh();
  }

 private:
  void refresh() {
    save_->setEnabled(!busy_);
    recorded_->setEnabled(!busy_);
    cancel_->setEnabled(!busy_);
    continue_->setEnabled(!busy_ && recorded_->isChecked());
    orvoHelixSay(message_, message_text_);
  }

  // Finds the Downloads folder, writes the card there and ticks the box. The only wait is for the
  // folder; the writing itself runs without a pause, so one test of self after that wait is
  // enough.
  QCoro::Task<void> save() {
    QPointer<KeyCard> self(this);
    busy_ = true;
    refresh();
    const OrvoHelixClient client = client_;
    const QString home = home_;
    const OrvoHelixKeyCardFacts facts = facts_;
    // Points into what environment_ provides. It is first used after the test that the dialog, and
    // with it environment_, still exists.
    OrvoClock* clock = &environment_.time();
    try {
      client.check();
      QCoro::Task<QString> finding = loadOrvoDownloads(home);
      const QString downloads = co_await std::move(finding);
      if (!self) co_return;
      client.check();
      // mkpath() creates missing folders and also succeeds when the folder is already there.
      if (downloads.isEmpty() || !QDir().mkpath(downloads)) throw OrvoStateError(QStringLiteral("Downloads is unavailable."));
      // The id names the file: only a vault id may, so nothing from the backend can reach another folder.
      if (!OrvoHelixVault::isVaultId(facts.cloudId)) throw OrvoStateError(QStringLiteral("Unusable cloud id."));
      // The stamp makes each save a new file, so saving twice leaves two cards and does not run
      // into the rule that the file must not exist yet.
      const QString path = QDir(downloads).filePath(QStringLiteral("Helix-key-") + facts.cloudId + u'-' +
                                                    QString::number(clock->uniqueStampMicros()) + QStringLiteral(".txt"));
      writeKeyCardFile(path, orvoHelixKeyCardText(facts).toUtf8(), client);
      // The account is checked once more after writing. If this fails, the file remains but the
      // box is not ticked and the failure message appears.
      client.check();
      // Ticked by the program after a successful write only. busy_ is still true here, so Continue
      // becomes available with the refresh at the end.
      recorded_->setChecked(true);
      message_text_ = QStringLiteral("Saved to ") + path;
    } catch (...) {
      // Covers an error that arrives from the folder lookup after the dialog has been destroyed.
      if (!self) co_return;
      message_text_ = QStringLiteral("Could not save the key card. Record the path before continuing.");
    }
    busy_ = false;
    refresh();
  }

  OrvoHelixKeyCardFacts facts_;
  QString home_;
  OrvoHelixClient client_;
  OrvoHelixEnvironment environment_;
  // True from the start of save() to its end, on success and on failure alike. It locks the box
  // and Cancel as well, so the dialog's own buttons can't close it during a save.
  bool busy_ = false;
  QString message_text_;
  OrvoButton* save_ = nullptr;
  OrvoCheckbox* recorded_ = nullptr;
  OrvoText* message_ = nullptr;
  OrvoButton* cancel_ = nullptr;
  OrvoButton* continue_ = nullptr;
};

}  // namespace

// Shows the card and waits for the answer. True means that Continue was pressed with the box
// ticked; Cancel, any other way of closing and a page that is already gone all give false.
QCoro::Task<bool> orvoHelixKeyCard(QWidget* context, OrvoHelixKeyCardFacts facts, QString home, OrvoHelixClient client,
                                   OrvoHelixEnvironment environment) {
  QPointer<QWidget> page(context);
  if (!page) co_return false;
  auto* card = new KeyCard(std::move(facts), std::move(home), std::move(client), std::move(environment));
  QFuture<QVariant> closed = orvoShowDialog(page, card, {QStringLiteral("helix-key-card"), false});
  const QVariant answer = co_await closed;
  co_return answer.userType() == QMetaType::Bool && answer.toBool();
}
