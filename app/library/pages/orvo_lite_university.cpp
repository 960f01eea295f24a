/*
 * Shows a university service's catalog as nested views: the degrees, the materials of the open
 * one, and a course with its list and its text, book or audio reader. Optional fields hold the
 * state and rebuild() makes the whole view anew from them, so a handler changes fields first and
 * rebuilds after. Service and player work runs in coroutines, which may touch the page after a
 * wait only if it still lives and, when opening a reading, only if that opening is still current.
 * Playing audio updates kept widgets through refreshAudioView() instead. Pages, bookmarks and
 * listening places go to the preferences.
 */
#include "app/library/pages/orvo_lite_university.h"

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollBar>
#include <algorithm>
#include <qcoro/qcorofuture.h>

#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_preferences.h"
#include "app/common/orvo_text.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/chrome/orvo_phone_scaffold.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_elided_text.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/orvo_theme_markers.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"

namespace {

const QString kUniversitySignIn = QStringLiteral("Sign in to begin Zulvane University.");
const QString kUniversityUnavailable = QStringLiteral("University is unavailable. Please try again.");
const QString kUniversityExitFirst = QStringLiteral("Exit your active degree before joining another.");
const QString kUniversityOpenFailed = QStringLiteral("The degree could not be opened. Please try again.");
const QString kUniversityExitFailed = QStringLiteral("The degree could not be exited. Please try again.");
const QString kUniversityReadingFailed = QStringLiteral("This reading could not be opened. Tap Retry.");
const QString kUniversityAudioFailed = QStringLiteral("This audio could not be opened. Tap Retry.");
const QString kUniversityAudioPlayFailed = QStringLiteral("Audio could not play. Tap Listen to retry.");
const QString kUniversityAudioSeekFailed = QStringLiteral("Audio could not seek. Tap Listen to retry.");
const QString kUniversityConfirmed = QStringLiteral("Reading complete. You can keep browsing.");
const QString kUniversityConfirmFailed = QStringLiteral("Reading confirmation was not saved. Please try again.");
const QString kUniversityAbout = QStringLiteral(
    "Vudodu zo Vizivez brings together ZUL — Zulvane materials — and KVR — Kavrel courses. Browse every ZUL book or "
    "resource freely. Read any KVR course in any order, and pass every KVR exam to complete the degree.");

// One entry per reading id: the page counted from zero, the marked pages as a list of decimal
// strings, and the listening place in whole seconds, though the player works in milliseconds. With
// another prefix the places already stored would no longer be found.
QString universityPageKey(const QString& id) { return QStringLiteral("zul_reader_page_") + id; }
QString universityMarksKey(const QString& id) { return QStringLiteral("zul_bookmarks_") + id; }
QString universityAudioKey(const QString& id) { return QStringLiteral("zul_audio_seconds_") + id; }

// openReadingOf() and readingBody() branch on these two tests; a kind that passes neither, known
// or not, is loaded as text.
bool universityIsBook(const QString& kind) { return kind == u"pdf" || kind == u"document"; }
bool universityIsAudio(const ZulReadingAssignment& reading) { return reading.kind == u"audio"; }

// Stops or disposes a player nobody waits for; it lives until that has ended.
QCoro::Task<void> universityEndPlayer(std::shared_ptr<ZulAudioPlayer> player, bool dispose) {
  // The by-value pointer sits in the coroutine's frame, and that is what holds the player. The
  // callers drop the returned task, so a failure has nobody to reach and ends in the log.
  try {
    if (dispose) {
      co_await player->dispose();
    } else {
      co_await player->stop();
    }
  } catch (...) {
    orvoLog("University", QStringLiteral("The audio player did not stop (%1).").arg(orvoFailureTypeName(std::current_exception())));
  }
}

// A cut never splits a surrogate pair: a cut right after a leading surrogate moves back one unit.
qsizetype universitySafeCut(const QString& text, qsizetype cut) {
  // `cut` counts the UTF-16 units before the break. In "ab", an emoji and "c" the pair takes units
  // 2 and 3, so a cut at 3 becomes 2. A cut at 1 stays, as moving it would leave nothing before
  // the break; one at the text's end is not looked at, for no unit follows it.
  if (cut > 1 && cut < text.size() && text.at(cut - 1).isHighSurrogate() && text.at(cut).isLowSurrogate()) return cut - 1;
  return cut;
}

OrvoText* universityHeading(const QString& text, OrvoText::Role role = &OrvoTextTheme::titleLarge) {
  auto* label = new OrvoText(text);
  label->setRole(role);
  label->setWordWrap(true);
  return label;
}

// A heading that names what the university service sent (a degree, a course, a reading): a word
// longer than the line breaks at its end instead of widening the page.
OrvoText* universityNamed(const QString& text, OrvoText::Role role) {
  OrvoText* label = universityHeading(text, role);
  label->setBreaksLongWords(true);
  return label;
}

OrvoButton* universityTextButton(OrvoButtonKind kind, const QString& text, const QString& name, const QString& icon = {}) {
  auto* button = new OrvoButton(kind, text);
  button->setObjectName(name);
  if (!icon.isEmpty()) button->setIconName(icon);
  return button;
}

// One scrolling list: the header block, the rows and the footer block.
OrvoScrollView* universityCollection(const QList<QWidget*>& rows, const QString& name = {}) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 16);
  column->setSpacing(8);
  // Adding a row to the layout makes it a child of `content`, so the caller hands its widgets
  // over. The stretch after them takes the spare height and keeps a short list at the top.
  for (QWidget* row : rows) column->addWidget(row);
  column->addStretch(1);
  auto* scroll = new OrvoScrollView(content);
  // Lets the content take the view's width, which the wrapped headings and messages need to break
  // their lines.
  scroll->setWidgetResizable(true);
  if (!name.isEmpty()) scroll->setObjectName(name);
  return scroll;
}

OrvoListRow* universityCard(const QString& title, const QString& subtitle, const QString& icon, const QString& name) {
  auto* row = new OrvoListRow(title, subtitle);
  row->setObjectName(name);
  // A course's kind and state together are longer than a phone's line at a large text size.
  row->setSubtitleMaxLines(2);
  if (!icon.isEmpty()) row->setLeadingIcon(icon);
  row->setTrailingIcon(QStringLiteral("chevron_right"));
  return row;
}

}  // namespace

// Bar, band, frame and scaffold are built once; afterwards only the widget inside `holder_` is
// replaced, so `holder_` must exist before rebuild(). rebuild() draws a first view before load()
// starts. A QCoro task runs at once up to its first real wait, so without a service load() has
// already put up the sign-in message when this constructor returns.
OrvoLiteUniversity::OrvoLiteUniversity(std::shared_ptr<ZulUniversityService> service,
                                       std::function<void(bool)> onActivity, OrvoLiteUniversityOptions options,
                                       QWidget* parent)
    : QWidget(parent), service_(std::move(service)), onActivity_(std::move(onActivity)), options_(std::move(options)) {
  setObjectName(QStringLiteral("orvo-lite-university"));
  // Handlers hold this guard instead of a bare `this`, since a press or a changed look may reach
  // them when the page is gone.
  QPointer<OrvoLiteUniversity> self(this);
  const auto leave = [self] {
    if (!self) return;
    // The bar's arrow and the scaffold's back both leave the whole page, however deep the view is;
    // going from a course back to its degree is closeCourse()'s work. Without a navigator above
    // the page nothing happens.
    if (OrvoNavigator* navigator = OrvoNavigator::maybeOf(self)) navigator->maybePop();
  };

  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* back = orvoIconButton(QStringLiteral("arrow_back"), QStringLiteral("Back"), QStringLiteral("university-back"));
  orvoConnectPress(back, leave);
  auto* about = orvoIconButton(QStringLiteral("info_outline"), QStringLiteral("About ZUL University"),
                           QStringLiteral("university-about"));
  orvoConnectPress(about, [self] {
    if (self) self->showAbout();
  });
  // The finish is the craft one only where no branded look applies; that is known once the page
  // stands in its tree.
  QPointer<OrvoButton> aboutButton(about);
  const auto finishAbout = [self, aboutButton] {
    if (self && aboutButton)
      aboutButton->setStyleOverride(OrvoTamberloPresentation::maybeOf(self) ? OrvoButtonStyle{} : orvoItalianActionFinish());
  };
  finishAbout();
  orvoWatchTamberloLook(this, finishAbout);
  // One line, cut with an ellipsis: two lines of the bar's title would not fit its height.
  auto* title = new OrvoElidedText(QStringLiteral("University — Vudodu zo Vizivez"));
  title->setObjectName(QStringLiteral("university-title"));
  OrvoAppBarConfig bar;
  bar.leading = back;
  bar.title = title;
  bar.actions = {about};
  column->addWidget(new OrvoAppBar(bar));
  // Stays empty: it is there for its height, which resizeEvent() works out from the text scale and
  // the window.
  band_ = new QWidget;
  band_->setObjectName(QStringLiteral("university-band"));
  column->addWidget(band_);

  auto* holder = new QWidget;
  holder_ = new QVBoxLayout(holder);
  holder_->setContentsMargins(16, 8, 16, 0);
  OrvoTamberloModuleFrameOptions frame;
  frame.maxWidth = 1240;
  // The stretch of 1 gives the frame all the height that the bar and the band leave.
  column->addWidget(new OrvoTamberloModuleFrame(holder, frame), 1);

  OrvoPhoneScaffold::Fields fields;
  fields.child = page;
  fields.showHome = false;
  fields.onBack = leave;
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new OrvoPhoneScaffold(std::move(fields)));

  // Reported as active for the page's whole life, not just while audio plays; the destructor sends
  // the matching false.
  if (onActivity_) onActivity_(true);
  rebuild();
  load();
}

// The player's signals are cut before it is disposed, because ending it could still report a
// position or a state to an object that is being destroyed. Moving `player_` out leaves the
// disposal task as its holder.
OrvoLiteUniversity::~OrvoLiteUniversity() {
  for (const QMetaObject::Connection& watch : playerWatch_) disconnect(watch);
  if (player_) universityEndPlayer(std::move(player_), true);
  if (onActivity_) onActivity_(false);
}

OrvoPreferences* OrvoLiteUniversity::preferences() const {
  return options_.preferences ? options_.preferences : &OrvoPreferences::instance();
}

// Measures the top-level window, not this widget, and asks for a branded look as well: a window
// 1024 wide without one is not a tablet here.
bool OrvoLiteUniversity::isTablet() const {
  const QWidget* top = window();
  return top && top->width() >= 760 && orvoBrandedLookAt(this).has_value();
}

// A text scale below 1 does not shrink the band: 0.8 gives 48 and 1.5 gives 72.
double OrvoLiteUniversity::bandHeight(double textScale) { return 48 * std::max(1.0, textScale); }

// Rounds down to whole seconds and lets the minutes run on past an hour: 3725000 ms are 3725 s,
// shown as "62:05". A negative time counts as zero and shows "0:00".
QString OrvoLiteUniversity::audioTime(qint64 milliseconds) {
  const qint64 seconds = std::max<qint64>(0, milliseconds) / 1000;
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

double OrvoLiteUniversity::teacherButtonHeight() const { return bandHeight(OrvoMediaScope::textScaleOf(this)); }

void OrvoLiteUniversity::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Cut to whole pixels: a text scale of 1.3 gives 62.4, with the tablet's 12 more 74.4, so the
  // band is 74 high.
  band_->setFixedHeight(int(teacherButtonHeight() + (isTablet() ? 12 : 0)));
}

// Finds the word anywhere in the id or the title, in any letter case. The space between the two
// keeps the end of an id and the start of a title from forming the word together. A match ranks
// the degree above other inactive ones, lets load() open it unasked and leaves out its exit
// button.
bool OrvoLiteUniversity::isFinancialDegree(const ZulDegree& degree) {
  return (degree.id + u' ' + degree.title).toLower().contains(u"financial");
}

// The kind is compared exactly, letter case included. One that is not in the table, such as
// "video", gets the general label instead of failing.
QString OrvoLiteUniversity::readingKindLabel(const QString& kind) {
  static const QList<std::pair<QString, QString>> labels{
      {QStringLiteral("core"), QStringLiteral("Core text")},
      {QStringLiteral("supplemental"), QStringLiteral("KVR text")},
      {QStringLiteral("firebaseTextbook"), QStringLiteral("Textbook")},
      {QStringLiteral("pdf"), QStringLiteral("Financial book")},
      {QStringLiteral("document"), QStringLiteral("Financial document")},
      {QStringLiteral("audio"), QStringLiteral("Financial audio")}};
  for (const auto& [key, label] : labels) {
    if (key == kind) return label;
  }
  return QStringLiteral("Assigned reading");
}

// Makes a title from the chapter ids for a reading that has none of its own. Each run of "_" or
// "-" becomes one space and each word gets a capital: "the-lost_coin" and "prayer" give "The Lost
// Coin • Prayer". Only a word's first letter is touched, so "KVR-intro" becomes "KVR Intro".
QString OrvoLiteUniversity::chapterLabel(const QStringList& chapterIds) {
  if (chapterIds.isEmpty()) return QStringLiteral("Assigned section");
  QStringList titles;
  for (const QString& id : chapterIds) {
    QString spaced = id;
    spaced.replace(QRegularExpression(QStringLiteral("[_-]+")), QStringLiteral(" "));
    QStringList words;
    QString word;
    const QString trimmed = orvoTrim(spaced);
    // An empty word is passed over, so several spaces in a row leave no gap. It has to run once
    // more after the loop, because no space follows the last word.
    const auto flush = [&] {
      if (word.isEmpty()) return;
      words << word.left(1).toUpper() + word.mid(1);
      word.clear();
    };
    for (const QChar unit : trimmed) {
      if (orvoIsWhiteSpace(unit.unicode())) {
        flush();
      } else {
        word += unit;
      }
    }
    flush();
    titles << words.join(u' ');
  }
  return titles.join(QStringLiteral(" • "));
}

// Splits a text into pages, by its own page breaks if it has them and by length otherwise. The
// answer has at least one page, even for blank text; openReadingOf() relies on that when it clamps
// the stored page to between 0 and the size minus 1.
QStringList OrvoLiteUniversity::paginate(const QString& text) {
  QString normal = text;
  // With single line ends, the search for an empty line further down also finds those of a text
  // written with "\r\n".
  normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  const QString trimmed = orvoTrim(normal);
  if (trimmed.isEmpty()) return {QStringLiteral("Material is empty.")};
  QStringList parts;
  // A form feed is the text's own page break. If at least two parts with content come out, they
  // are the pages, whatever their length: "A", two form feeds and "B" give the pages "A" and "B".
  // With fewer parts the text is cut by length.
  for (const QString& part : trimmed.split(u'\f')) {
    const QString kept = orvoTrim(part);
    if (!kept.isEmpty()) parts << kept;
  }
  if (parts.size() >= 2) return parts;

  QStringList pages;
  QString rest = trimmed;
  constexpr qsizetype half = kPageLength / 2;
  while (rest.size() > kPageLength) {
    // Looks back from the limit for an empty line, then for a line end, and takes either only in
    // the page's second half, so that no page comes out very short. Were the limit 1000, an empty
    // line at 700 would be taken; with the last one at 300, a line end at 900 would be. A search
    // without a hit answers -1 and so also counts as too early.
    qsizetype cut = rest.lastIndexOf(QStringLiteral("\n\n"), kPageLength);
    if (cut < half) cut = rest.lastIndexOf(u'\n', kPageLength);
    if (cut < half) cut = kPageLength;
    // Matters for the hard cut at the limit, which can fall inside a pair; the other two cuts
    // stand right before a line end.
    cut = universitySafeCut(rest, cut);
    const QString next = orvoTrim(QStringView(rest).left(cut));
    if (!next.isEmpty()) pages << next;
    // Dropping the white space after the cut keeps a page from starting with empty lines. The cut
    // lies well inside the text, so `rest` gets shorter in each round and the loop ends.
    rest = orvoTrimLeft(QStringView(rest).mid(cut));
  }
  if (!rest.isEmpty()) pages << rest;
  if (pages.isEmpty()) pages << QStringLiteral("Material is empty.");
  return pages;
}

// Fetches the catalog and the learner's progress as one step: the fields are set when both have
// arrived, so the page does not show one without the other.
QCoro::Task<void> OrvoLiteUniversity::load() {
  QPointer<OrvoLiteUniversity> self(this);
  // A local hold keeps the client alive through the waits, even if the page and its own pointer go
  // meanwhile. The other coroutines that use the service do the same.
  const std::shared_ptr<ZulUniversityService> service = service_;
  if (!service) {
    loading_ = false;
    message_ = kUniversitySignIn;
    rebuild();
    co_return;
  }
  std::optional<ZulCatalog> catalog;
  std::optional<ZulLearnerProgress> progress;
  try {
    QCoro::Task<ZulCatalog> catalogTask = service->loadCatalog();
    QCoro::Task<ZulLearnerProgress> progressTask = service->loadProgress();
    // Both run together; a failure of either is one failure of the whole load.
    std::exception_ptr failure;
    // Each wait has its own catch, so the second task is still awaited after the first has failed.
    // The first failure is the one passed on.
    try {
      catalog = co_await std::move(catalogTask);
    } catch (...) {
      failure = std::current_exception();
    }
    try {
      progress = co_await std::move(progressTask);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
  } catch (...) {
    orvoLog("University", QStringLiteral("The catalog load failed (%1).").arg(orvoFailureTypeName(std::current_exception())));
    if (!self) co_return;
    loading_ = false;
    message_ = kUniversityUnavailable;
    rebuild();
    co_return;
  }
  // The page may have been closed during the waits. Up to here the results went into locals; from
  // here on members are used, so this check must stay in front.
  if (!self) co_return;
  catalog_ = *catalog;
  progress_ = *progress;
  loading_ = false;
  rebuild();
  // A catalog with nothing but the financial degree skips the list and opens it. With another
  // degree active it does not, since openDegree() would only answer that this one must be exited
  // first.
  if (catalog_->degrees.size() == 1 && isFinancialDegree(catalog_->degrees.first()) &&
      (!progress_.activeDegreeId || *progress_.activeDegreeId == catalog_->degrees.first().id)) {
    ZulDegree only = catalog_->degrees.first();
    co_await openDegree(std::move(only));
  }
}

// Takes the degree by value: the tapped row owns the copy that its handler passes, and the first
// rebuild() schedules that row for deletion while this coroutine goes on waiting.
QCoro::Task<void> OrvoLiteUniversity::openDegree(ZulDegree degree) {
  QPointer<OrvoLiteUniversity> self(this);
  const std::shared_ptr<ZulUniversityService> service = service_;
  if (!service) co_return;
  // A learner has one active degree at a time, so another one stops the opening before any request
  // is sent.
  if (progress_.activeDegreeId && *progress_.activeDegreeId != degree.id) {
    message_ = kUniversityExitFirst;
    rebuild();
    co_return;
  }
  loading_ = true;
  rebuild();
  try {
    ZulDegree full = degree;
    // An entry of the catalog may come without its courses; the whole degree is fetched only in
    // that case.
    if (full.courses.isEmpty()) {
      const QString id = degree.id;
      full = co_await service->loadDegree(id);
      if (!self) co_return;
    }
    std::optional<ZulLearnerProgress> joined;
    // If a degree is active here it is this one, as the check above turned the others away, so
    // there is nothing to join. Joining comes after loading: a degree that cannot be loaded is not
    // joined.
    if (!progress_.activeDegreeId) {
      const QString id = degree.id;
      joined = co_await service->joinDegree(id);
      if (!self) co_return;
    }
    // The fields change together after the last wait. A failure before this point leaves the
    // earlier degree and progress as they were, with just a message added.
    if (joined) progress_ = *joined;
    degree_ = full;
    course_.reset();
    reading_.reset();
    message_.reset();
    readingText_.reset();
    book_.reset();
    loading_ = false;
    rebuild();
  } catch (...) {
    orvoLog("University", QStringLiteral("A degree did not open (%1).").arg(orvoFailureTypeName(std::current_exception())));
    if (!self) co_return;
    loading_ = false;
    message_ = kUniversityOpenFailed;
    rebuild();
  }
}

// The degree stays open until the service has answered. Success clears it, and body() then falls
// back to the list of degrees; a failure keeps every field, so the browser comes back with the
// message above its materials.
QCoro::Task<void> OrvoLiteUniversity::exitDegree() {
  QPointer<OrvoLiteUniversity> self(this);
  const std::shared_ptr<ZulUniversityService> service = service_;
  if (!service || !degree_) co_return;
  loading_ = true;
  rebuild();
  try {
    const QString id = degree_->id;
    ZulLearnerProgress progress = co_await service->exitDegree(id);
    if (!self) co_return;
    progress_ = progress;
    degree_.reset();
    course_.reset();
    reading_.reset();
    readingText_.reset();
    message_.reset();
    loading_ = false;
    rebuild();
  } catch (...) {
    orvoLog("University", QStringLiteral("A degree exit failed (%1).").arg(orvoFailureTypeName(std::current_exception())));
    if (!self) co_return;
    loading_ = false;
    message_ = kUniversityExitFailed;
    rebuild();
  }
}

// One tap on a material leads straight into its first reading: the first rebuild() draws the Book
// tab, then openReadingOf() turns to the Reading tab. A course without readings stays on the Book
// tab.
void OrvoLiteUniversity::selectCourse(const ZulCourse& course) {
  course_ = course;
  reading_.reset();
  readingTab_ = false;
  message_.reset();
  rebuild();
  // `course` may belong to the handler of a row that rebuild() has just discarded. It is still
  // valid here because that row is deleted later, once control is back in the event loop.
  if (!course.readings.isEmpty()) openReadingOf(course, course.readings.first());
}

// The order counts: saveAudioPosition() needs the reading and the loaded mark to know whose place
// it writes, so it runs before they are cleared. With the mark gone, late ticks of the stopping
// player are ignored.
void OrvoLiteUniversity::closeCourse() {
  saveAudioPosition();
  stopAudio();
  loadedAudioReading_.reset();
  // Makes an opening that is still waiting outdated, so its result is dropped when it arrives.
  ++opening_;
  course_.reset();
  reading_.reset();
  readingTab_ = false;
  message_.reset();
  // An outdated opening returns without touching `busy_`, so the flag has to be cleared here.
  busy_ = false;
  rebuild();
}

// Compares by id, so the answer of a dialog is dropped when another reading, or none, has been
// opened meanwhile.
bool OrvoLiteUniversity::stillOpen(const QString& readingId) const { return reading_ && reading_->id == readingId; }

// Opens a reading in one of three ways and marks the result in a field of its own:
// `loadedAudioReading_`, `book_` or `readingText_`. readingBody() picks its view by these, and
// with none of them set it offers Retry. Course and reading come by value, since the row or button
// that passes them is discarded by the first rebuild().
QCoro::Task<void> OrvoLiteUniversity::openReadingOf(ZulCourse course, ZulReadingAssignment reading) {
  QPointer<OrvoLiteUniversity> self(this);
  const std::shared_ptr<ZulUniversityService> service = service_;
  if (!service) co_return;
  const QString id = reading.id;
  // Each opening takes a number. If reading A was opened as 4 and B is tapped before A has
  // arrived, `opening_` is 5, and neither A's text nor A's error is shown.
  const int opening = ++opening_;
  course_ = course;
  reading_ = reading;
  readingTab_ = true;
  busy_ = true;
  message_.reset();
  readingText_.reset();
  book_.reset();
  pages_.clear();
  rebuild();
  // An opening goes on only while it is the latest one: the last tap wins, even on the same reading.
  const auto current = [self, id, opening] { return self && self->opening_ == opening && self->stillOpen(id); };
  try {
    // Waiting for the stop before the audio fields are zeroed keeps the old recording's last ticks
    // from counting for the new reading. Nothing is saved during the wait, because
    // saveAudioPosition() refuses while `busy_` is set.
    if (const std::shared_ptr<ZulAudioPlayer> player = player_) co_await player->stop();
    if (!current()) co_return;
    audioCompleted_ = false;
    audioPosition_ = 0;
    audioDuration_ = 0;
    loadedAudioReading_.reset();
    // The new reading's first mark must not be taken for the last one saved.
    lastSavedAudioSecond_ = -1;
    if (universityIsAudio(reading)) {
      initializeAudioPlayer();
      // Throwing takes a missing address down the same way as any other failed opening: log,
      // message and the Retry view.
      if (!reading.sourceUrl || reading.sourceUrl->isEmpty()) throw OrvoFormatError(QStringLiteral("Audio requires HTTPS."));
      const std::shared_ptr<ZulAudioPlayer> player = player_;
      const QString address = *reading.sourceUrl;
      const qint64 duration = co_await player->setUrl(address);
      if (!current()) co_return;
      // A stored place past the end (or absurdly large) resumes at the end.
      const qint64 saved = std::max<qint64>(0, preferences()->getInt(universityAudioKey(id)).value_or(0));
      // Compared in seconds, so that an absurdly large stored number is never multiplied. For a
      // recording of 90500 ms, a stored 60 gives 60000, 90 gives 90000 and 91 gives the end,
      // 90500.
      const qint64 place = saved > duration / 1000 ? duration : saved * 1000;
      if (place > 0) {
        co_await player->seek(place);
        if (!current()) co_return;
      }
      // Set only when the recording stands at its place. Until then audioPositionChanged() drops
      // the ticks, so a zero reported while loading cannot overwrite the stored place.
      loadedAudioReading_ = id;
      audioDuration_ = duration;
      audioPosition_ = place;
      pageIndex_ = 0;
      busy_ = false;
      rebuild();
    } else if (universityIsBook(reading.kind)) {
      // No stored place is read for a book here; the reader that readingBody() makes for it is
      // handed the preferences.
      ZulBook book = co_await service->loadBook(reading);
      if (!current()) co_return;
      book_ = std::move(book);
      busy_ = false;
      rebuild();
    } else {
      const QString text = co_await service->loadReading(reading);
      if (!current()) co_return;
      const QStringList pages = paginate(text);
      OrvoPreferences* store = preferences();
      // The stored page may lie past the end of the text as it is now: 12 with a text of 8 pages
      // opens index 7, the last one.
      const int saved = int(std::clamp<qint64>(store->getInt(universityPageKey(id)).value_or(0), 0, pages.size() - 1));
      QList<int> marks;
      for (const QString& item : store->getStringList(universityMarksKey(id)).value_or(QStringList())) {
        bool ok = false;
        const int index = item.toInt(&ok);
        // Drops marks that are no number, lie outside the text or occur twice: "3", "x", "3" and
        // "40" with 8 pages leave just 3. The stored list itself changes at the next
        // toggleBookmark().
        if (ok && index >= 0 && index < pages.size() && !marks.contains(index)) marks << index;
      }
      std::sort(marks.begin(), marks.end());
      readingText_ = text;
      pages_ = pages;
      pageIndex_ = saved;
      bookmarks_ = marks;
      busy_ = false;
      rebuild();
    }
  } catch (...) {
    orvoLog("University", QStringLiteral("A reading did not open (%1).").arg(orvoFailureTypeName(std::current_exception())));
    // The failure of an outdated opening is logged, but it must not replace the view of the newer
    // one.
    if (!current()) co_return;
    busy_ = false;
    message_ = universityIsAudio(reading) ? kUniversityAudioFailed : kUniversityReadingFailed;
    rebuild();
  }
}

// Used by all three readers, for text, audio and books. The reading's id is sent together with the
// version of the loaded catalog.
QCoro::Task<void> OrvoLiteUniversity::confirmReading() {
  QPointer<OrvoLiteUniversity> self(this);
  const std::shared_ptr<ZulUniversityService> service = service_;
  if (!service || !reading_) co_return;
  const QString id = reading_->id;
  const qint64 version = catalog_ ? catalog_->version : 0;
  // While this is set, readingBody() shows the loader in place of the reader. The confirm button
  // goes with it, so a second tap cannot send the confirmation again.
  busy_ = true;
  rebuild();
  try {
    ZulLearnerProgress progress = co_await service->confirmReading(version, id);
    if (!self) co_return;
    progress_ = progress;
    busy_ = false;
    message_ = kUniversityConfirmed;
    rebuild();
    OrvoPreferences* store = preferences();
    // The stored places go only after the service has confirmed, so a failure keeps them. The
    // bookmarks are left alone.
    store->remove(universityPageKey(id));
    store->remove(universityAudioKey(id));
  } catch (...) {
    orvoLog("University", QStringLiteral("A confirmation failed (%1).").arg(orvoFailureTypeName(std::current_exception())));
    if (!self) co_return;
    busy_ = false;
    message_ = kUniversityConfirmFailed;
    rebuild();
  }
}

// Clamps the index, so a caller may ask for one page before or after the current one without
// checking, and stores the clamped value. The clamp needs at least one page, hence the early
// return.
void OrvoLiteUniversity::showReaderPage(int index) {
  if (!reading_ || pages_.isEmpty()) return;
  pageIndex_ = std::clamp(index, 0, int(pages_.size()) - 1);
  rebuild();
  preferences()->setInt(universityPageKey(reading_->id), pageIndex_);
}

// `index` counts from zero. The list is kept sorted, because the bookmarks dialog shows it in this
// order, and it is written whole at each change: the marks 0 and 4 are stored as "0" and "4".
void OrvoLiteUniversity::toggleBookmark(int index) {
  if (!reading_) return;
  if (bookmarks_.contains(index)) {
    bookmarks_.removeAll(index);
  } else {
    bookmarks_ << index;
    std::sort(bookmarks_.begin(), bookmarks_.end());
  }
  rebuild();
  QStringList stored;
  for (int mark : bookmarks_) stored << QString::number(mark);
  preferences()->setStringList(universityMarksKey(reading_->id), stored);
}

// The reader sees pages from 1, the code counts from 0: typing 3 closes the dialog with 2, which
// goes to showReaderPage(). Cancel closes it without a value, and the validity check at the end
// tells that from index 0.
QCoro::Task<void> OrvoLiteUniversity::goToPage() {
  if (!reading_ || pages_.isEmpty()) co_return;
  QPointer<OrvoLiteUniversity> self(this);
  const QString id = reading_->id;
  const int count = int(pages_.size());
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  auto* field = new OrvoTextField(QStringLiteral("Page (1–%1)").arg(count));
  field->setObjectName(QStringLiteral("university-go-to-page-field"));
  field->setText(QString::number(pageIndex_ + 1));
  column->addWidget(field);
  // "Go" closes only with a page in range; otherwise the field says why and the dialog stays.
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* cancel = universityTextButton(OrvoButtonKind::text, QStringLiteral("Cancel"), QStringLiteral("university-go-to-page-cancel"));
  auto* go = universityTextButton(OrvoButtonKind::filled, QStringLiteral("Go"), QStringLiteral("university-go-to-page-go"));
  row->addWidget(cancel);
  row->addWidget(go);
  column->addLayout(row);
  QPointer<OrvoTextField> guard(field);
  QObject::connect(cancel, &QAbstractButton::clicked, field, [guard] {
    if (guard) orvoCloseModal(guard);
  });
  const auto submit = [guard, count] {
    if (!guard) return;
    bool ok = false;
    // toInt() clears `ok` for text that is no whole number. With 12 pages, an empty field, "2.5"
    // and "13" all lead to the error text and the dialog stays open.
    const int n = orvoTrim(guard->text()).toInt(&ok);
    if (ok && n >= 1 && n <= count) {
      orvoCloseModal(guard, n - 1);
    } else {
      guard->setErrorText(QStringLiteral("Enter a page from 1 to %1.").arg(count));
    }
  };
  QObject::connect(go, &QAbstractButton::clicked, field, submit);
  QObject::connect(field, &OrvoTextField::submitted, field, submit);
  auto* box = new OrvoDialogBox(QStringLiteral("Go to page"), content, {});
  QFuture<QVariant> shown = orvoShowDialog(this, box, {QStringLiteral("university-go-to-page")});
  const QVariant result = co_await shown;
  // The page may have gone or another reading been opened while the dialog was up; the number was
  // checked against the page count of the reading it was asked for.
  if (!self || !self->stillOpen(id) || !result.isValid()) co_return;
  self->showReaderPage(result.toInt());
}

QCoro::Task<void> OrvoLiteUniversity::showBookmarks() {
  if (!reading_) co_return;
  QPointer<OrvoLiteUniversity> self(this);
  const QString id = reading_->id;
  auto* content = new QWidget;
  content->setFixedWidth(320);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  auto* rows = new QWidget;
  auto* list = new QVBoxLayout(rows);
  list->setContentsMargins(0, 0, 0, 0);
  column->addWidget(rows);
  auto* close = universityTextButton(OrvoButtonKind::text, QStringLiteral("Close"), QStringLiteral("university-bookmarks-close"));
  column->addWidget(close, 0, Qt::AlignRight);
  QPointer<QWidget> dialog(content);
  QObject::connect(close, &QAbstractButton::clicked, content, [dialog] {
    if (dialog) orvoCloseModal(dialog);
  });
  // The rows follow the page's bookmarks; a removal redraws them while the dialog is shown.
  auto redraw = std::make_shared<std::function<void()>>();
  *redraw = [self, dialog, list, id, weak = std::weak_ptr<std::function<void()>>(redraw)] {
    // The function refers to itself by a weak pointer only; a strong one inside its own closure
    // would keep it alive for good. The shared pointer in the coroutine's frame holds it until the
    // dialog has been answered.
    if (!self || !dialog) return;
    // takeAt() hands over the layout's item but not the widget in it, so each is disposed of
    // separately.
    while (QLayoutItem* item = list->takeAt(0)) {
      if (QWidget* widget = item->widget()) widget->deleteLater();
      delete item;
    }
    if (self->bookmarks_.isEmpty()) {
      auto* none = new OrvoText(QStringLiteral("No bookmarks yet. Use Save bookmark on a page."));
      none->setObjectName(QStringLiteral("university-bookmarks-empty"));
      none->setWordWrap(true);
      list->addWidget(none);
    }
    for (const int mark : self->bookmarks_) {
      auto* row = new OrvoListRow(QStringLiteral("Page %1").arg(mark + 1));
      row->setObjectName(QStringLiteral("university-bookmark-%1").arg(mark));
      auto* remove = orvoIconButton(QStringLiteral("delete_outline"), QStringLiteral("Remove bookmark"),
                                          QStringLiteral("university-bookmark-remove-%1").arg(mark));
      orvoConnectPress(remove, [self, dialog, id, mark, weak] {
        if (!self || !self->stillOpen(id)) return;
        self->toggleBookmark(mark);
        const std::shared_ptr<std::function<void()>> again = weak.lock();
        // Queued, so the rows are replaced after the press has been handled and not while the
        // pressed button's own row is still at work. With the dialog as receiver, the call is
        // dropped if the dialog goes first.
        if (dialog && again) QMetaObject::invokeMethod(dialog, [again] { (*again)(); }, Qt::QueuedConnection);
      });
      row->setTrailingWidget(remove);
      QObject::connect(row, &OrvoListRow::clicked, dialog, [dialog, mark] {
        if (dialog) orvoCloseModal(dialog, mark);
      });
      list->addWidget(row);
    }
  };
  (*redraw)();
  auto* box = new OrvoDialogBox(QStringLiteral("Saved bookmarks"), content, {});
  QFuture<QVariant> shown = orvoShowDialog(this, box, {QStringLiteral("university-bookmarks")});
  const QVariant result = co_await shown;
  if (!self || !self->stillOpen(id) || !result.isValid()) co_return;
  self->showReaderPage(result.toInt());
}

// Needs no guard, as nothing of the page is used after the wait.
QCoro::Task<void> OrvoLiteUniversity::showAbout() {
  auto* text = new OrvoText(kUniversityAbout);
  text->setWordWrap(true);
  auto* box = new OrvoDialogBox(QStringLiteral("Vudodu zo Vizivez"), universityCollection({text}), {});
  box->setObjectName(QStringLiteral("university-about-dialog"));
  QFuture<QVariant> shown = orvoShowDialog(this, box, {QStringLiteral("university-about"), true});
  co_await shown;
}

// Swaps the single widget in `holder_` for one made from the current fields. `audioView_` is
// emptied first because its widgets belong to the old view; it is filled again when the audio view
// is built. A drag cannot outlive its slider, so scrubbing ends as well.
void OrvoLiteUniversity::rebuild() {
  audioView_ = {};
  audioScrubbing_ = false;
  if (body_) {
    // The place is taken down only while the materials list is the view shown. It therefore
    // survives a visit to a course, and closing the course returns to the same spot.
    if (auto* scroll = body_->findChild<QScrollArea*>(QStringLiteral("university-zul-materials")))
      materialsScroll_ = scroll->verticalScrollBar()->value();
    body_->hide();
    // Deleted later, since rebuild() is often called from the handler of a button inside this very
    // widget. Hiding it first frees its place in the layout at once.
    body_->deleteLater();
  }
  body_ = body();
  holder_->addWidget(body_);
  if (auto* scroll = body_->findChild<QScrollArea*>(QStringLiteral("university-zul-materials"))) {
    QPointer<QScrollArea> kept(scroll);
    const int value = materialsScroll_;
    // Before it is laid out the new list has no scroll range, and a value set right away would be
    // clamped to that. The timer lets the event loop run first.
    QTimer::singleShot(0, scroll, [kept, value] {
      if (kept) kept->verticalScrollBar()->setValue(value);
    });
  }
}

QWidget* OrvoLiteUniversity::centred(QWidget* child) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->addStretch(1);
  layout->addWidget(child, 0, Qt::AlignCenter);
  layout->addStretch(1);
  return box;
}

// The widget returned is the label itself, and several callers cast it back to OrvoText to align
// or hide it. Wrapping it in another widget here would break those casts.
QWidget* OrvoLiteUniversity::messageView(const QString& text) {
  auto* label = new OrvoText(text);
  label->setObjectName(QStringLiteral("university-message"));
  label->setWordWrap(true);
  label->setBreaksLongWords(true);  // may be the service's own sentence
  return label;
}

// Picks the view by the first field that is missing: catalog, degree, then course, with loading
// ahead of them all. Clearing a field is thus how the page steps back a level.
QWidget* OrvoLiteUniversity::body() {
  if (loading_) {
    OrvoZurevLoaderOptions spinner;
    spinner.size = 88;
    spinner.turnPeriodMs = 5000;
    spinner.color = OrvoThemeScope::of(this)->colorScheme.primary;
    return centred(new OrvoZurevLoader(spinner));
  }
  if (!catalog_) {
    auto* view = static_cast<OrvoText*>(messageView(message_.value_or(QStringLiteral("University is unavailable."))));
    view->setAlignment(Qt::AlignCenter);
    // The full width, centred by its text: a wrapped text aligned in the column would be given
    // the height of one line for its full width and be cut.
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->addStretch(1);
    layout->addWidget(view);
    layout->addStretch(1);
    return box;
  }
  if (!degree_) return degreeList();
  if (!course_) return degreeBrowser(*degree_);
  return courseBody(*course_);
}

QWidget* OrvoLiteUniversity::degreeList() {
  QList<ZulDegree> degrees = catalog_->degrees;
  const std::optional<QString> active = progress_.activeDegreeId;
  // The active degree comes first, then the financial ones; the stable sort leaves the rest in the
  // catalog's order. A, a financial B and an active C become C, B, A. A copy is sorted, so
  // `catalog_` keeps its own order.
  std::stable_sort(degrees.begin(), degrees.end(), [&](const ZulDegree& a, const ZulDegree& b) {
    const bool aActive = active && a.id == *active;
    const bool bActive = active && b.id == *active;
    if (aActive != bActive) return aActive;
    return isFinancialDegree(a) && !isFinancialDegree(b);
  });
  QList<QWidget*> rows{universityHeading(QStringLiteral("Choose your degree"))};
  if (message_) rows << messageView(*message_);
  QPointer<OrvoLiteUniversity> self(this);
  for (const ZulDegree& degree : degrees) {
    const bool isActive = active && degree.id == *active;
    OrvoListRow* row = universityCard(degree.title, isActive ? QStringLiteral("Active degree") : QString(), QString(),
                            QStringLiteral("university-degree-") + degree.id);
    if (isActive) {
      row->setSelected(true);
    }
    // The handler carries its own copy of the degree, as the sorted list is gone by the time of a
    // tap.
    connect(row, &OrvoListRow::clicked, this, [self, degree] {
      if (self) self->openDegree(degree);
    });
    rows << row;
  }
  return universityCollection(rows, QStringLiteral("university-degrees"));
}

QWidget* OrvoLiteUniversity::degreeBrowser(const ZulDegree& degree) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  auto* head = new QHBoxLayout;
  head->addWidget(universityHeading(QStringLiteral("Vudodu zo Vizivez")), 1);
  QPointer<OrvoLiteUniversity> self(this);
  if (!isFinancialDegree(degree)) {
    auto* exit = universityTextButton(OrvoButtonKind::text, QStringLiteral("Exit degree"), QStringLiteral("university-exit-degree"));
    orvoConnectPress(exit, [self] {
      if (self) self->exitDegree();
    });
    head->addWidget(exit);
  }
  column->addLayout(head);
  column->addWidget(universityNamed(degree.title + QStringLiteral(" Degree"), &OrvoTextTheme::titleMedium));
  if (message_) column->addWidget(messageView(*message_));
  column->addWidget(universityHeading(QStringLiteral("ZUL Materials"), &OrvoTextTheme::titleSmall));

  QList<ZulCourse> books;
  QList<ZulCourse> audio;
  for (const ZulCourse& course : degree.courses) {
    // Courses that require an assessment get no row in this list. The others are parted by the
    // kind of their first reading, and a course without readings goes to the books.
    if (course.assessmentRequired) continue;
    (!course.readings.isEmpty() && course.readings.first().kind == u"audio" ? audio : books) << course;
  }
  QList<QWidget*> rows;
  const auto group = [&](const QString& title, const QList<ZulCourse>& courses, bool isAudio) {
    // A group without courses leaves out its heading too.
    if (courses.isEmpty()) return;
    rows << universityHeading(title, &OrvoTextTheme::titleSmall);
    for (const ZulCourse& course : courses) {
      const std::optional<ZulReadingAssignment> primary =
          course.readings.isEmpty() ? std::nullopt : std::optional(course.readings.first());
      // The first reading stands for the whole course here: it gives the label, the icon and the
      // state.
      const bool done = primary && progress_.completedReadingIds.contains(primary->id);
      const QString icon = done ? QStringLiteral("check_circle")
                                : isAudio ? QStringLiteral("headphones") : QStringLiteral("menu_book");
      const QString label = primary ? readingKindLabel(primary->kind) : QStringLiteral("Material");
      const QString state = done      ? QStringLiteral("Completed")
                            : isAudio ? QStringLiteral("Open and listen")
                                      : QStringLiteral("Open and read");
      OrvoListRow* row = universityCard(course.title, label + QStringLiteral(" · ") + state, icon,
                              QStringLiteral("university-course-") + course.id);
      connect(row, &OrvoListRow::clicked, this, [self, course] {
        if (self) self->selectCourse(course);
      });
      rows << row;
    }
  };
  group(QStringLiteral("Books"), books, false);
  group(QStringLiteral("Audio"), audio, true);
  // rebuild() looks this list up by the same object name to keep its scroll position, so the name
  // has to match in both places.
  column->addWidget(universityCollection(rows, QStringLiteral("university-zul-materials")), 1);
  return box;
}

QWidget* OrvoLiteUniversity::courseBody(const ZulCourse& course) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  QPointer<OrvoLiteUniversity> self(this);
  auto* head = new QHBoxLayout;
  auto* close = orvoIconButton(QStringLiteral("close"), QStringLiteral("All courses and materials"),
                           QStringLiteral("university-close-course"));
  if (!OrvoTamberloPresentation::maybeOf(this)) close->setStyleOverride(orvoItalianActionFinish());
  orvoConnectPress(close, [self] {
    if (self) self->closeCourse();
  });
  head->addWidget(close);
  auto* title = universityNamed(course.title, &OrvoTextTheme::titleMedium);
  // Holds the title to two lines and a little more: at a line spacing of 20 that is 44 pixels.
  title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 4);
  head->addWidget(title, 1);
  column->addLayout(head);

  const bool audio = reading_ && reading_->kind == u"audio";
  auto* tabs = new QHBoxLayout;
  auto* bookTab = universityTextButton(OrvoButtonKind::outlined, audio ? QStringLiteral("Audio details") : QStringLiteral("Book"),
                             QStringLiteral("university-book-tab"));
  // The tabs only flip `readingTab_`. The reading stays open and a recording plays on; when the
  // audio view comes back it is filled from the fields again.
  orvoConnectPress(bookTab, [self] {
    if (!self) return;
    self->readingTab_ = false;
    self->rebuild();
  });
  auto* readingTab = universityTextButton(OrvoButtonKind::filled, audio ? QStringLiteral("Listen") : QStringLiteral("Reading"),
                                QStringLiteral("university-reading-tab"));
  orvoConnectPress(readingTab, [self] {
    if (!self) return;
    self->readingTab_ = true;
    self->rebuild();
  });
  readingTab->setEnabled(reading_.has_value());
  tabs->addWidget(bookTab, 1);
  tabs->addWidget(readingTab, 1);
  column->addLayout(tabs);
  column->addWidget(readingTab_ ? readingBody(course) : bookBody(course), 1);
  return box;
}

QWidget* OrvoLiteUniversity::bookBody(const ZulCourse& course) {
  QList<QWidget*> rows{universityHeading(QStringLiteral("ZUL material"), &OrvoTextTheme::titleSmall)};
  QPointer<OrvoLiteUniversity> self(this);
  for (const ZulReadingAssignment& reading : course.readings) {
    const bool done = progress_.completedReadingIds.contains(reading.id);
    OrvoListRow* row = universityCard(reading.title.value_or(chapterLabel(reading.chapterIds)), readingKindLabel(reading.kind),
                            done ? QStringLiteral("check_circle") : QStringLiteral("menu_book"),
                            QStringLiteral("university-reading-") + reading.id);
    // Tapping the reading that is already open opens it anew, with a new number and a new load.
    connect(row, &OrvoListRow::clicked, this, [self, course, reading] {
      if (self) self->openReadingOf(course, reading);
    });
    rows << row;
  }
  return universityCollection(rows, QStringLiteral("university-book-view"));
}

// The tests go from no reading over a running opening to the three results: book, text and loaded
// audio. What falls through is a reading without any result, so the view at the end carries the
// message and Retry.
QWidget* OrvoLiteUniversity::readingBody(const ZulCourse& course) {
  if (!reading_) {
    return centred(new OrvoText(QStringLiteral("Choose a reading from the Book tab.")));
  }
  if (busy_) {
    OrvoZurevLoaderOptions spinner;
    spinner.size = 88;
    spinner.turnPeriodMs = 5000;
    spinner.color = OrvoThemeScope::of(this)->colorScheme.primary;
    return centred(new OrvoZurevLoader(spinner));
  }
  QPointer<OrvoLiteUniversity> self(this);
  if (book_) {
    const auto complete = [self] {
      if (self) self->confirmReading();
    };
    ZulBookReaderOptions readerOptions = options_.reader;
    // Preferences set for the book reader itself win; otherwise it gets those given to this page.
    if (!readerOptions.preferences) readerOptions.preferences = options_.preferences;
    auto* bookReader = new ZulBookReader(*book_, complete, QStringLiteral("Complete this book"), readerOptions);
    bookReader->setObjectName(QStringLiteral("university-book-") + reading_->id);
    // The box around the reader is made only when there is a message to put above it, such as the
    // one after a confirmation.
    if (!message_) return bookReader;
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(messageView(*message_));
    column->addWidget(bookReader, 1);
    return box;
  }
  if (readingText_) {
    QList<QWidget*> rows;
    if (message_) rows << messageView(*message_);
    rows << reader(course, *reading_);
    return universityCollection(rows, QStringLiteral("university-reading-column"));
  }
  // Having a loaded recording is not enough, it must be this reading's. An empty mark equals no
  // id, so a failed opening goes on to the Retry view.
  if (universityIsAudio(*reading_) && loadedAudioReading_ == reading_->id) {
    // The message line stays in place, hidden while empty, so the view can change without a rebuild.
    auto* message = static_cast<OrvoText*>(messageView(message_.value_or(QString())));
    message->setVisible(message_.has_value());
    audioView_.message = message;
    return universityCollection({message, audioReader(course, *reading_)}, QStringLiteral("university-reading-column"));
  }
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->addStretch(1);
  auto* text = messageView(message_.value_or(QStringLiteral("This reading is not available.")));
  static_cast<OrvoText*>(text)->setAlignment(Qt::AlignCenter);
  column->addWidget(text);
  auto* retry = universityTextButton(OrvoButtonKind::filled, QStringLiteral("Retry"), QStringLiteral("university-retry"));
  // Copied, because the opening that the button starts assigns `reading_` anew.
  const ZulReadingAssignment reading = *reading_;
  orvoConnectPress(retry, [self, course, reading] {
    if (self) self->openReadingOf(course, reading);
  });
  column->addWidget(retry, 0, Qt::AlignHCenter);
  column->addStretch(1);
  return box;
}

QWidget* OrvoLiteUniversity::reader(const ZulCourse& course, const ZulReadingAssignment& reading) {
  const QStringList pages = pages_.isEmpty() ? QStringList{readingText_.value_or(QString())} : pages_;
  const int count = int(pages.size());
  // Clamped again although showReaderPage() does it too: the fallback above may have put a single
  // page in place of `pages_`.
  const int index = std::clamp(pageIndex_, 0, count - 1);
  QList<QString> required;
  for (const ZulReadingAssignment& item : course.readings) {
    if (item.required) required << item.id;
  }
  // indexOf() counts from zero, so the third required reading gives 2 + 1 and reads "3 of 5" in a
  // course with five required ones. Optional readings are not part of the total.
  const int position = reading.required ? int(required.indexOf(reading.id)) + 1 : 0;
  const bool plain = !OrvoTamberloPresentation::maybeOf(this);
  QPointer<OrvoLiteUniversity> self(this);

  auto* panel = new OrvoCard;
  panel->setObjectName(QStringLiteral("university-reader"));
  auto* column = new QVBoxLayout(panel);
  auto* head = new QHBoxLayout;
  auto* titles = new QVBoxLayout;
  titles->addWidget(universityHeading(readingKindLabel(reading.kind), &OrvoTextTheme::labelLarge));
  titles->addWidget(universityNamed(reading.title.value_or(chapterLabel(reading.chapterIds)), &OrvoTextTheme::titleMedium));
  titles->addWidget(universityHeading(QStringLiteral("%1 of %2 readings in this course · Page %3 of %4")
                                .arg(position)
                                .arg(required.size())
                                .arg(index + 1)
                                .arg(count),
                            &OrvoTextTheme::bodySmall));
  head->addLayout(titles, 1);
  auto* smaller = orvoIconButton(QStringLiteral("text_decrease"), QStringLiteral("Smaller text"),
                             QStringLiteral("university-reader-smaller"));
  orvoConnectPress(smaller, [self] {
    if (!self) return;
    // Each press moves the size by 2, and the rebuild sets the buttons again: from 18 it goes to
    // 16, where this one is switched off. The pages stay as they are, since paginate() cuts by
    // characters and not by height.
    self->textSize_ -= 2;
    self->rebuild();
  });
  smaller->setEnabled(textSize_ > 16);
  auto* larger = orvoIconButton(QStringLiteral("text_increase"), QStringLiteral("Larger text"),
                            QStringLiteral("university-reader-larger"));
  orvoConnectPress(larger, [self] {
    if (!self) return;
    self->textSize_ += 2;
    self->rebuild();
  });
  larger->setEnabled(textSize_ < 30);
  if (plain) {
    smaller->setStyleOverride(orvoItalianActionFinish());
    larger->setStyleOverride(orvoItalianActionFinish());
  }
  head->addWidget(smaller, 0, Qt::AlignTop);
  head->addWidget(larger, 0, Qt::AlignTop);
  column->addLayout(head);

  auto* tools = new QHBoxLayout;
  tools->addStretch(1);
  const bool marked = bookmarks_.contains(index);
  auto* mark = orvoIconButton(marked ? QStringLiteral("bookmark") : QStringLiteral("bookmark_border"),
                          marked ? QStringLiteral("Remove bookmark") : QStringLiteral("Save bookmark"),
                          QStringLiteral("university-reader-bookmark"));
  orvoConnectPress(mark, [self, index] {
    if (self) self->toggleBookmark(index);
  });
  auto* goTo = universityTextButton(OrvoButtonKind::text, QStringLiteral("Go to page"), QStringLiteral("university-reader-go-to"));
  orvoConnectPress(goTo, [self] {
    if (self) self->goToPage();
  });
  auto* saved = universityTextButton(OrvoButtonKind::text, QStringLiteral("Saved bookmarks"),
                                     QStringLiteral("university-reader-bookmarks"));
  orvoConnectPress(saved, [self] {
    if (self) self->showBookmarks();
  });
  if (plain) saved->setStyleOverride(orvoItalianActionFinish());
  tools->addWidget(mark);
  tools->addWidget(saved);
  tools->addWidget(goTo);
  column->addLayout(tools);

  auto* text = new OrvoText(pages.at(index));
  text->setObjectName(QStringLiteral("university-reader-text"));
  text->setWordWrap(true);
  text->setBreaksLongWords(true);
  text->setSelectable(true);
  OrvoTextStyle style;
  style.family = QStringLiteral("Libre Caslon Display");
  style.size = textSize_;
  style.height = 1.7;
  text->setStyleOverride(style);
  column->addWidget(text);

  if (count > 1) {
    auto* moves = new QHBoxLayout;
    auto* previous = universityTextButton(OrvoButtonKind::outlined, QStringLiteral("Previous"),
                                QStringLiteral("university-reader-previous"));
    // The index is the one this view was built for. showReaderPage() rebuilds the view, so the
    // next press meets a new button with the new index.
    orvoConnectPress(previous, [self, index] {
      if (self) self->showReaderPage(index - 1);
    });
    previous->setEnabled(index > 0);
    auto* next = universityTextButton(OrvoButtonKind::filled, QStringLiteral("Next page"), QStringLiteral("university-reader-next"));
    orvoConnectPress(next, [self, index] {
      if (self) self->showReaderPage(index + 1);
    });
    next->setEnabled(index < count - 1);
    moves->addWidget(previous);
    moves->addStretch(1);
    moves->addWidget(next);
    column->addLayout(moves);
  }
  auto* confirm = universityTextButton(OrvoButtonKind::filled, QStringLiteral("Confirm chapter read"),
                             QStringLiteral("university-reader-confirm"), QStringLiteral("check"));
  orvoConnectPress(confirm, [self] {
    if (self) self->confirmReading();
  });
  // Can be pressed on the last page only; a text of a single page allows it at once.
  confirm->setEnabled(index == count - 1);
  column->addWidget(confirm);
  return panel;
}

// Makes the widgets without their values, notes them in `audioView_` and lets refreshAudioView()
// fill them. The noting must come before that call, and a new widget that follows the player needs
// a place in both.
QWidget* OrvoLiteUniversity::audioReader(const ZulCourse& course, const ZulReadingAssignment& reading) {
  QPointer<OrvoLiteUniversity> self(this);
  auto* panel = new OrvoCard;
  panel->setObjectName(QStringLiteral("university-reader"));
  auto* column = new QVBoxLayout(panel);
  column->setSpacing(12);
  auto* icon = new OrvoIcon(QStringLiteral("headphones"), 48);
  icon->setColor(OrvoThemeScope::of(this)->colorScheme.primary);
  column->addWidget(icon, 0, Qt::AlignHCenter);
  auto* title = universityNamed(reading.title.value_or(course.title), &OrvoTextTheme::titleMedium);
  title->setAlignment(Qt::AlignCenter);
  column->addWidget(title);
  auto* note = universityHeading(QStringLiteral("Your listening place is saved"), &OrvoTextTheme::bodyMedium);
  note->setAlignment(Qt::AlignCenter);
  column->addWidget(note);

  auto* slider = new OrvoSlider;
  slider->setObjectName(QStringLiteral("university-audio-slider"));
  QPointer<OrvoSlider> guard(slider);
  // A drag moves the shown place; its end seeks there. A key moves and seeks at once.
  connect(slider, &OrvoSlider::valueChanged, this, OrvoOsSoundControls::slider(slider, [self, guard](double value) {
            if (!self || !guard) return;
            // The slider counts in milliseconds, as refreshAudioView() gives it a range from 0 to
            // the duration.
            const qint64 place = std::llround(value);
            self->audioPosition_ = place;
            if (guard->states().testFlag(OrvoState::pressed)) {
              // During a drag the player's ticks are ignored and refreshAudioView() leaves the
              // slider alone, so it is not pulled back under the finger. Just the time label
              // follows the drag.
              self->audioScrubbing_ = true;
              self->refreshAudioView();
            } else {
              self->refreshAudioView();
              self->seekAudio(place);
            }
          }));
  connect(slider, &OrvoSlider::changeEnded, this, [self](double value) {
    if (!self) return;
    // Cleared before the seek, so that the refresh inside seekAudio() may set the slider again.
    self->audioScrubbing_ = false;
    self->seekAudio(std::llround(value));
  });
  column->addWidget(slider);
  auto* times = new QHBoxLayout;
  auto* position = new OrvoText;
  position->setObjectName(QStringLiteral("university-audio-position"));
  auto* duration = new OrvoText;
  duration->setObjectName(QStringLiteral("university-audio-duration"));
  times->addWidget(position);
  times->addStretch(1);
  times->addWidget(duration);
  column->addLayout(times);

  auto* play = universityTextButton(OrvoButtonKind::filled, QString(), QStringLiteral("university-audio-play"));
  orvoConnectPress(play, [self] {
    if (self) self->toggleAudio();
  });
  column->addWidget(play, 0, Qt::AlignHCenter);
  auto* complete = universityTextButton(OrvoButtonKind::outlined, QString(), QStringLiteral("university-audio-complete"),
                                        QStringLiteral("check"));
  orvoConnectPress(complete, [self] {
    if (self) self->confirmReading();
  });
  column->addWidget(complete);
  audioView_.slider = slider;
  audioView_.position = position;
  audioView_.duration = duration;
  audioView_.play = play;
  audioView_.complete = complete;
  refreshAudioView();
  return panel;
}

// Brings the kept widgets in line with the fields without a rebuild, which at every tick would
// replace the slider in the middle of a drag. Each widget is tested first, because outside the
// audio view none is set.
void OrvoLiteUniversity::refreshAudioView() {
  if (audioView_.message) {
    audioView_.message->setText(message_.value_or(QString()));
    audioView_.message->setVisible(message_.has_value());
  }
  if (audioView_.slider && !audioScrubbing_) {
    // Without this, setting the value would emit valueChanged, and the slider's handler would take
    // the change for a key press and seek. Each tick of the player would then cause a seek.
    const QSignalBlocker quiet(audioView_.slider.data());
    // While the duration is not known the range runs from 0 to 1 and the slider is disabled, so
    // the range is never empty.
    const double end = audioDuration_ > 0 ? double(audioDuration_) : 1.0;
    audioView_.slider->setRange(0, end);
    audioView_.slider->setValue(std::clamp(double(audioPosition_), 0.0, end));
    audioView_.slider->setEnabled(audioDuration_ > 0);
  }
  if (audioView_.position) audioView_.position->setText(audioTime(audioPosition_));
  if (audioView_.duration) audioView_.duration->setText(audioTime(audioDuration_));
  if (audioView_.play) {
    const bool playing = player_ && player_->playing();
    audioView_.play->setText(playing ? QStringLiteral("Pause") : QStringLiteral("Listen"));
    audioView_.play->setIconName(playing ? QStringLiteral("pause") : QStringLiteral("play_arrow"));
  }
  if (audioView_.complete) {
    audioView_.complete->setText(audioCompleted_ ? QStringLiteral("Complete this audio")
                                                 : QStringLiteral("Listen to the end to mark it complete"));
    audioView_.complete->setEnabled(audioCompleted_);
  }
}

// Made at the first audio reading and kept for the later ones; a factory in the options replaces
// the default player. The connections are kept so that the destructor can cut them.
void OrvoLiteUniversity::initializeAudioPlayer() {
  if (player_) return;
  player_ = options_.audioPlayerFactory ? options_.audioPlayerFactory() : std::make_shared<ZulAudioPlayer>();
  playerWatch_ << connect(player_.get(), &ZulAudioPlayer::positionStream, this,
                          [this](qint64 milliseconds) { audioPositionChanged(milliseconds); });
  playerWatch_ << connect(player_.get(), &ZulAudioPlayer::playerStateStream, this,
                          [this](ZulAudioState state) { audioStateChanged(state); });
}

void OrvoLiteUniversity::audioPositionChanged(qint64 milliseconds) {
  if (!loadedAudioReading_ || audioScrubbing_) return;
  audioPosition_ = milliseconds;
  refreshAudioView();
  const qint64 second = milliseconds / 1000;
  // Saves once for each second that divides by 5. Ticks at 10200, 10700, 11000 and 15100 ms save
  // at the first and the last: the second is still second 10, and 11 does not divide. Pausing,
  // seeking and reaching the end save as well.
  if (second == lastSavedAudioSecond_ || second % 5 != 0) return;
  lastSavedAudioSecond_ = second;
  saveAudioPosition();
}

void OrvoLiteUniversity::audioStateChanged(ZulAudioState state) {
  if (!loadedAudioReading_) return;
  if (state.processingState == ZulAudioProcessingState::completed) {
    // Unlocks the complete button. It stays set when the listener moves back, until
    // openReadingOf() clears it for the next opening.
    audioCompleted_ = true;
    refreshAudioView();
    saveAudioPosition();
    return;
  }
  // The message stays until toggleAudio() clears it at the next press, which is also the retry its
  // text asks for.
  if (state.processingState == ZulAudioProcessingState::failed) message_ = kUniversityAudioPlayFailed;
  refreshAudioView();
}

void OrvoLiteUniversity::saveAudioPosition() {
  // Only the place of the recording that is really loaded: after a failed opening the position
  // is zero and would overwrite the stored place.
  if (!degree_ || busy_ || !reading_ || !universityIsAudio(*reading_) || loadedAudioReading_ != reading_->id) return;
  // Whole seconds, rounded down: 61900 ms are stored as 61, and the recording resumes at 61000.
  preferences()->setInt(universityAudioKey(reading_->id), audioPosition_ / 1000);
}

void OrvoLiteUniversity::stopAudio() {
  // Passes a copy of the pointer, unlike the destructor: the player is only stopped and stays
  // ready for the next recording.
  if (player_) universityEndPlayer(player_, false);
}

QCoro::Task<void> OrvoLiteUniversity::toggleAudio() {
  const std::shared_ptr<ZulAudioPlayer> player = player_;
  if (!player || !loadedAudioReading_) co_return;
  QPointer<OrvoLiteUniversity> self(this);
  // Remembers which recording was pressed, so a failure that arrives after another one was loaded
  // is not shown there.
  const QString id = *loadedAudioReading_;
  message_.reset();
  refreshAudioView();
  try {
    if (player->playing()) {
      co_await player->pause();
      if (!self) co_return;
      // The ticks save only every fifth second; this keeps the exact second of the pause.
      self->saveAudioPosition();
    } else {
      co_await player->play();
      if (!self) co_return;
    }
  } catch (...) {
    orvoLog("University", QStringLiteral("Audio did not play (%1).").arg(orvoFailureTypeName(std::current_exception())));
    if (!self) co_return;
    if (self->loadedAudioReading_ == id) self->message_ = kUniversityAudioPlayFailed;
  }
  self->refreshAudioView();
}

QCoro::Task<void> OrvoLiteUniversity::seekAudio(qint64 milliseconds) {
  const std::shared_ptr<ZulAudioPlayer> player = player_;
  if (!player || !loadedAudioReading_) co_return;
  QPointer<OrvoLiteUniversity> self(this);
  const QString id = *loadedAudioReading_;
  // Shown before the player has moved, so the slider stays where it was let go instead of jumping
  // back during the wait.
  audioPosition_ = milliseconds;
  refreshAudioView();
  try {
    co_await player->seek(milliseconds);
    if (!self) co_return;
    // Saved after the player has really moved, and only if the same recording is still loaded;
    // otherwise the place would be written for a reading it does not belong to.
    if (self->loadedAudioReading_ == id) self->saveAudioPosition();
  } catch (...) {
    orvoLog("University", QStringLiteral("Audio did not seek (%1).").arg(orvoFailureTypeName(std::current_exception())));
    if (!self) co_return;
    if (self->loadedAudioReading_ == id) self->message_ = kUniversityAudioSeekFailed;
  }
  self->refreshAudioView();
}
