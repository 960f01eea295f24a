/*
 * Shows one study of a word, subject or passage as a column of widgets that is cleared and built
 * again from the fields when they change. The constructor settles the query, draws the first state
 * and starts find(), which fills the passages and the concordance and then calls
 * loadFreeReference(). User choices go through the select and choose methods, which change fields
 * and queue a rebuild. Coroutines check a QPointer and the account before touching the sheet
 * again, and repeatable loads also check a generation number. Once the account differs from the
 * one at opening, only a closing notice is built.
 */
#include "app/bible_study/pages/navigator_study_sheet.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <qcoro/qcorofuture.h>

#include "app/account/orvo_auth_controller.h"
#include "app/bible_study/navigator_commentaries.h"
#include "app/bible_study/navigator_saved.h"
#include "app/bible_study/pages/navigator_cards.h"
#include "app/bible_study/pages/navigator_widgets.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/ports/orvo_shell_text.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/toolkit/orvo_wrap.h"

namespace {

const QString kFreeReferenceFailed = QStringLiteral(
    "This reference could not load for the selected book. Retry when connected or choose another commentary; "
    "verified downloads remain available offline.");

// The whole query is one word: letters, optionally joined by single apostrophes or hyphens.
const QRegularExpression& sheetSingleWord() {
  // Compiled once, on the first call, and matched against the whole query: "mother-in-law" passes,
  // while "living water", "G26" and a word with an accented letter do not. The constructor sets
  // studyWord_ from this, which turns the study from a passage to a word.
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z]+(?:[\u2019'-][A-Za-z]+)*")));
  return pattern;
}

OrvoText* sheetHeading(const QString& text) {
  OrvoText* heading = navigatorText(text, &OrvoTextTheme::titleSmall);
  OrvoTextStyle bold;
  bold.weight = 700;
  heading->setStyleOverride(bold);
  return heading;
}

// A card of the sheet with its content in a column.
class SheetCard : public QWidget {
 public:
  explicit SheetCard(bool highlighted = false) : highlighted_(highlighted) {
    column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(6);
  }
  bool highlighted() const { return highlighted_; }
  QVBoxLayout* column;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The theme is looked up at each paint instead of being stored, so a repaint after a theme
    // change takes the new colours.
    const OrvoTheme theme = OrvoThemeScope::of(this);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(path, highlighted_ ? navigatorHighlightColor(this) : theme->colorScheme.surfaceContainerHighest);
  }

 private:
  bool highlighted_;
};

// A drop-down over (value, text) items that reports the chosen value.
OrvoDropdown* sheetSelector(const QString& label, const QList<std::pair<QString, QString>>& items,
                            const std::optional<QString>& value, QObject* owner,
                            std::function<void(QString)> choose) {
  auto* dropdown = new OrvoDropdown(label);
  QStringList texts;
  QStringList values;
  for (const auto& [v, text] : items) {
    values << v;
    texts << text;
  }
  dropdown->setItems(texts);
  // indexOf gives -1 for a value that is not among the items, so an unknown value is treated like
  // an unset one.
  dropdown->setCurrentIndex(value ? int(values.indexOf(*value)) : -1);
  // Connected after the first index is set, so building a selector does not report a choice. The
  // lambda keeps its own copies of the values and the callback, since the locals end with this
  // function, and it ignores an index outside the list.
  QObject::connect(dropdown, &OrvoDropdown::currentIndexChanged, owner, [values, choose](int index) {
    if (index >= 0 && index < values.size()) choose(values[index]);
  });
  return dropdown;
}

QString shownCount(qsizetype count) { return QString::number(count); }

}  // namespace

const QList<NavigatorStudyType>& NavigatorStudySheet::types() {
  using T = NavigatorStudyType;
  // The order here is the order of the entries in the "Study type" drop-down.
  static const QList<T> all{T::commentary, T::concordance, T::lexicon, T::dictionary,
                            T::translations, T::original,    T::codex,   T::living};
  return all;
}

QString NavigatorStudySheet::typeLabel(NavigatorStudyType type) {
  switch (type) {
    case NavigatorStudyType::commentary: return QStringLiteral("Commentary");
    case NavigatorStudyType::concordance: return QStringLiteral("Concordance");
    case NavigatorStudyType::lexicon: return QStringLiteral("Lexicon / Strong\u2019s");
    case NavigatorStudyType::dictionary: return QStringLiteral("Dictionary");
    case NavigatorStudyType::translations: return QStringLiteral("Translations");
    case NavigatorStudyType::original: return QStringLiteral("Hebrew / Greek");
    case NavigatorStudyType::codex: return QStringLiteral("Zovud Study");
    case NavigatorStudyType::living: return QStringLiteral("Living Chat");
  }
  return {};
}

// The repository and its bible must be present, as both are dereferenced here. The fields are
// settled before the first rebuild(), which reads them.
NavigatorStudySheet::NavigatorStudySheet(NavigatorStudySheetInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("navigator-study-sheet"));
  // The account at opening is the one accountChanged() compares with later. Without an owner
  // callback it stays empty and no change is detected.
  owner_ = inputs_.owner ? inputs_.owner() : QString();
  commentary_ = inputs_.commentary;
  const OrxBible& bible = *inputs_.repository->bible();
  const std::optional<OrxReference> resolved = bible.resolveReference(inputs_.query);
  queryIsReference_ = resolved.has_value();
  // A given verse wins over a reference read from the query; with neither, no passage is selected.
  if (inputs_.verse) {
    selectedReference_ = inputs_.verse->reference;
  } else {
    selectedReference_ = resolved;
  }
  // A query that is just the given verse's label holds no search term, so resource lookups then go
  // by reference alone. A query such as "grace" that comes together with a verse is kept as the
  // term.
  const bool isVerseLabel = inputs_.verse && inputs_.query == label(inputs_.verse->reference);
  resourceQuery_ = isVerseLabel ? QString() : inputs_.query;
  initialResourceQuery_ = resourceQuery_;
  // The word can be set together with selectedReference_; sources() and loadFreeReference() then
  // follow the word.
  if (sheetSingleWord().match(inputs_.query).hasMatch()) studyWord_ = inputs_.query;

  auto* content = new QWidget;
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(20, 8, 20, 28);
  column_->setSpacing(12);
  auto* scroll = new OrvoScrollView(content);
  scroll->setObjectName(QStringLiteral("navigator-study-scroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  content->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);

  if (inputs_.auth) connect(inputs_.auth, &OrvoAuthController::changed, this, &NavigatorStudySheet::changed);
  rebuild();
  // QCoro starts the coroutine at once and lets it run on after this task object is dropped, which
  // is why find() has to check for itself that the sheet still exists.
  QCoro::Task<void> finding = find();
}

NavigatorStudySheet::~NavigatorStudySheet() = default;

QString NavigatorStudySheet::label(const OrxReference& reference) const {
  // A reference the bible rejects with an OrvoError is shown by its key, so callers need not
  // handle that error.
  try {
    return inputs_.repository->bible()->label(reference);
  } catch (const OrvoError&) {
    return reference.key();
  }
}

// True as soon as the owner callback gives another account, even before the auth signal arrives.
// Once changed() has set the flag it stays true, so switching back to the first account does not
// revive the sheet.
bool NavigatorStudySheet::accountChanged() const { return accountChanged_ || (inputs_.owner && inputs_.owner() != owner_); }

bool NavigatorStudySheet::active() const { return !accountChanged(); }

void NavigatorStudySheet::changed() {
  // Auth signals that leave the owner the same stop here and cost no rebuild, as do further ones
  // after the first real change.
  if (accountChanged_ || !inputs_.owner || inputs_.owner() == owner_) return;
  accountChanged_ = true;
  rebuild();
}

void NavigatorStudySheet::interaction() {
  if (inputs_.onInteraction) inputs_.onInteraction();
}

void NavigatorStudySheet::message(const QString& text) { orvoShowSnackBar(this, OrvoSnackBarRequest{text}); }

QString NavigatorStudySheet::effectiveQuery() const {
  // The label replaces the typed text only if the user chose a passage or the query itself was a
  // reference. For "grace" opened on a verse neither holds, so the title stays "grace" although
  // selectedReference_ is set; after selectPassage() it becomes the verse's label.
  if (selectedReference_ && (passageChosen_ || queryIsReference_)) return label(*selectedReference_);
  return inputs_.query;
}

QList<StudyModule> NavigatorStudySheet::sources() const {
  using T = StudyModuleType;
  QList<T> kinds;
  std::optional<QString> commentaryModule;
  switch (type_) {
    case NavigatorStudyType::commentary:
      // The word takes precedence over the passage: a word study looks in dictionaries and
      // lexicons, a passage study in the one module the chosen commentary has for that book. No
      // module for the book, or neither word nor passage, gives an empty list.
      if (studyWord_) {
        kinds = {T::dictionary, T::lexicon};
      } else if (selectedReference_) {
        kinds = {T::commentary};
        commentaryModule = NavigatorCommentaries::moduleId(commentary_, selectedReference_->book());
        if (!commentaryModule) return {};
      } else {
        return {};
      }
      break;
    case NavigatorStudyType::concordance: kinds = {T::concordance}; break;
    case NavigatorStudyType::lexicon: kinds = {T::lexicon}; break;
    case NavigatorStudyType::dictionary: kinds = {T::dictionary}; break;
    case NavigatorStudyType::translations: kinds = {T::translation}; break;
    case NavigatorStudyType::original: kinds = {T::original, T::lexicon}; break;
    case NavigatorStudyType::codex:
    case NavigatorStudyType::living: return {};
  }
  QList<StudyModule> fitting;
  // The result follows the repository's order, not the order of `kinds`. As currentModule() falls
  // back to the first entry, a lexicon listed before an original text becomes the default of the
  // Hebrew / Greek type.
  for (const StudyModule& module : inputs_.repository->modules()) {
    if (!kinds.contains(module.manifest().type)) continue;
    if (commentaryModule && module.manifest().id != *commentaryModule) continue;
    fitting.append(module);
  }
  return fitting;
}

std::optional<StudyModule> NavigatorStudySheet::currentModule() const {
  // For these two types the built-in ORX is the default, and an empty result stands for it. The
  // other types default to their first fitting module.
  if ((type_ == NavigatorStudyType::translations || type_ == NavigatorStudyType::concordance) &&
      (!selectedSource_ || *selectedSource_ == QLatin1String("orx"))) {
    return std::nullopt;
  }
  const QList<StudyModule> fitting = sources();
  if (fitting.isEmpty()) return std::nullopt;
  // The first module stays chosen when selectedSource_ is unset or names something that does not
  // fit the type. The pointer refers into `fitting`, which is left unchanged until the function
  // returns.
  const StudyModule* chosen = &fitting.first();
  for (const StudyModule& module : fitting) {
    if (selectedSource_ && module.manifest().id == *selectedSource_) {
      chosen = &module;
      break;
    }
  }
  // The repository has the last word on the module for this id; the listed one is used only when
  // it returns none.
  const std::optional<StudyModule> selected = inputs_.repository->selectModule(chosen->manifest().id);
  return selected ? *selected : *chosen;
}

QList<StudyRecord> NavigatorStudySheet::entries(const StudyModule& module) const {
  QList<StudyRecord> found = inputs_.repository->resourceEntries(module, resourceQuery_, selectedReference_);
  // When a commentary gives nothing for the reference, the lookup is repeated with
  // effectiveQuery() as text and no reference. Word studies and modules with the "haydock"
  // reference system get no second try and keep the empty list.
  if (found.isEmpty() && type_ == NavigatorStudyType::commentary && selectedReference_ && !studyWord_ &&
      module.manifest().referenceSystem != QLatin1String("haydock")) {
    found = inputs_.repository->resourceEntries(module, effectiveQuery(), std::nullopt);
  }
  return found;
}

// Finds the neighbours of the first passage inside its own chapter. The verse at index 5 of a
// longer chapter gives indexes 4 and 6, the one at index 0 only index 1. The search does not cross
// into another chapter, and a verse missing from the list has no neighbours.
QList<OrxVerse> NavigatorStudySheet::adjacent() const {
  if (verses_.isEmpty()) return {};
  const OrxReference first = verses_.first().reference;
  const QList<OrxVerse>& chapter = inputs_.repository->bible()->chapter(first.book(), first.chapter());
  qsizetype at = -1;
  for (qsizetype i = 0; i < chapter.size(); ++i) {
    if (chapter[i].reference == first) {
      at = i;
      break;
    }
  }
  if (at < 0) return {};
  QList<OrxVerse> around;
  if (at > 0) around.append(chapter[at - 1]);
  if (at + 1 < chapter.size()) around.append(chapter[at + 1]);
  return around;
}

QString NavigatorStudySheet::livingDraft() const {
  QStringList parts{QStringLiteral("Didedevad study: ") + effectiveQuery()};
  const OrxBible& bible = *inputs_.repository->bible();
  // At most four passages go into the draft: a search that found ten contributes its first four.
  for (qsizetype i = 0; i < std::min<qsizetype>(4, verses_.size()); ++i) {
    const OrxVerse& verse = verses_[i];
    const int book = verse.reference.book();
    // Book numbers start at 1 and the list at 0, so book 1 reads books()[0]. A number outside the
    // list gives an empty name instead of a bad index.
    const QString name = book >= 1 && book <= bible.books().size() ? bible.books()[book - 1].name() : QString();
    // The verse text is filled in last because each arg() call scans the result of the one before
    // it; a "%1" inside the verse therefore stays as written.
    parts << QStringLiteral("%1 %2:%3 (ORX)\n%4")
                 .arg(name)
                 .arg(verse.reference.chapter())
                 .arg(verse.reference.verse())
                 .arg(verse.text);
  }
  return parts.join(QStringLiteral("\n\n"));
}

// Offers the words of the first passage when one is selected, otherwise those of the query. Case
// does not make a new word: the value is the lower-case form and the text is the first spelling
// met, so "The" followed by "the" gives the single pair ("the", "The").
QList<std::pair<QString, QString>> NavigatorStudySheet::candidateWords() const {
  const QString source = selectedReference_ && !verses_.isEmpty() ? verses_.first().text : inputs_.query;
  QList<std::pair<QString, QString>> words;
  QStringList seen;
  const auto add = [&](const QString& written) {
    const QString lower = written.toLower();
    if (seen.contains(lower)) return;
    seen << lower;
    words.append({lower, written});
  };
  QRegularExpressionMatchIterator it = StudyRepository::wordPattern().globalMatch(source);
  while (it.hasNext()) add(it.next().captured(0));
  // The word under study need not occur in the source text. Adding it lets the drop-down show it
  // as the current choice; add() skips it if it is already listed.
  if (studyWord_) add(*studyWord_);
  return words;
}

// Operations.

QCoro::Task<void> NavigatorStudySheet::find() {
  // What the waits need is copied into the coroutine first. The sheet may be destroyed between the
  // search and the concordance, so only these locals are used until the check below.
  const QPointer<NavigatorStudySheet> self(this);
  const StudyRepository::Shared repository = inputs_.repository;
  const std::optional<OrxVerse> given = inputs_.verse;
  const QString query = inputs_.query;
  QList<OrxVerse> verses;
  StudyConcordance concordance;
  bool failed = false;
  try {
    // A given verse needs no search and becomes the only passage, while the concordance runs on
    // the query in both cases. An exception in either step leaves both results unused.
    if (given) {
      verses = {*given};
    } else {
      auto searching = repository->search(query, 40);
      verses = co_await searching;
    }
    auto counting = repository->concordance(query, 40);
    concordance = co_await counting;
  } catch (...) {
    orvoLog("Navigator", QStringLiteral("study search failed: ") + orvoFailureTypeName(std::current_exception()));
    failed = true;
  }
  // Nothing of the sheet may be touched before this check. After an account change loading_ stays
  // set, which has no effect because rebuild() then stops at the notice.
  if (!self || !self->active()) co_return;
  self->loading_ = false;
  if (failed) {
    self->rebuild();
    co_return;
  }
  self->verses_ = std::move(verses);
  self->concordance_ = std::move(concordance);
  self->rebuild();
  auto loading = self->loadFreeReference();
  co_await loading;
  // The generated Zovud study (automatic) has no generator yet: the sheet shows its source lines.
}

QCoro::Task<void> NavigatorStudySheet::loadFreeReference() {
  if (!active()) co_return;
  const QPointer<NavigatorStudySheet> self(this);
  // Only the latest call may write its result. If the first load holds 1 and the user picks
  // another commentary, selectCommentary() raises the count to 2 and the new load takes 3. The
  // answer for 1 is then dropped, and freeLoading_ stays set until load 3 ends.
  const int generation = ++freeGeneration_;
  freeLoading_ = true;
  freeError_.clear();
  rebuildSoon();
  const std::optional<int> book = selectedReference_ ? std::optional<int>(selectedReference_->book()) : std::nullopt;
  QList<StudyModule> modules;
  bool failed = false;
  try {
    // A word study loads through defaultResources, a passage study through commentaryResources.
    // `book` is unset when no passage is selected, so both callbacks have to accept that.
    if (studyWord_) {
      auto loading = inputs_.defaultResources(true, book);
      modules = co_await loading;
    } else {
      auto loading = inputs_.commentaryResources(commentary_, book);
      modules = co_await loading;
    }
  } catch (...) {
    orvoLog("Navigator", QStringLiteral("free reference failed: ") + orvoFailureTypeName(std::current_exception()));
    failed = true;
  }
  if (!self || !self->active() || generation != self->freeGeneration_) co_return;
  self->freeLoading_ = false;
  if (failed) {
    self->freeError_ = kFreeReferenceFailed;
  } else {
    // The modules are added first because sources() finds only what the repository holds. A source
    // the user picked during the load is kept.
    for (const StudyModule& module : modules) self->inputs_.repository->add(module);
    if (!self->selectedSource_ && !modules.isEmpty()) self->selectedSource_ = modules.first().manifest().id;
  }
  self->rebuildSoon();
}

void NavigatorStudySheet::selectType(NavigatorStudyType type) {
  if (!active()) return;
  interaction();
  // Read before type_ changes, since currentModule() depends on it. The codex type shows this
  // module as its context, so going there from a dictionary carries the dictionary over. Coming
  // from a type without a current module leaves the earlier context_ in place.
  const std::optional<StudyModule> taken = type_ == NavigatorStudyType::codex ? context_ : currentModule();
  type_ = type;
  // The old id belongs to the former type's modules, so the new type starts from its own default.
  selectedSource_.reset();
  if (type == NavigatorStudyType::codex && taken) context_ = taken;
  rebuildSoon();
}

void NavigatorStudySheet::selectCommentary(const QString& id) {
  // Picking the commentary already in use starts no new load and does not report a change.
  if (id.isEmpty() || !active() || id == commentary_) return;
  interaction();
  ++freeGeneration_;
  commentary_ = id;
  // Undoes a topic typed in the concordance panel, which shares this field, so the new commentary
  // is searched with the sheet's original term.
  resourceQuery_ = initialResourceQuery_;
  // Cleared so that loadFreeReference() may select the first module it brings.
  selectedSource_.reset();
  if (inputs_.onCommentaryChanged) inputs_.onCommentaryChanged(id);
  QCoro::Task<void> loading = loadFreeReference();
}

void NavigatorStudySheet::selectSource(const QString& value) {
  if (!active()) return;
  interaction();
  selectedSource_ = value;
  // The topic field is filled from resourceQuery_, which is blank when the sheet was opened by a
  // verse's label. A topical source then starts with the effective query instead of an empty
  // field.
  if (type_ == NavigatorStudyType::concordance && orvoTrim(resourceQuery_).isEmpty()) resourceQuery_ = effectiveQuery();
  rebuildSoon();
}

void NavigatorStudySheet::setPersona(const QString& persona) {
  if (!active()) return;
  interaction();
  persona_ = persona;
  rebuildSoon();
}

// Makes one verse the whole subject of the sheet. The argument must not refer into verses_,
// because that list is replaced before verse.reference is read; the rows pass their own copies.
void NavigatorStudySheet::selectPassage(const OrxVerse& verse) {
  if (!active()) return;
  interaction();
  verses_ = {verse};
  selectedReference_ = verse.reference;
  // Without a text, lookups go by the reference alone. The initial query is cleared too, or
  // selectCommentary() would bring the old term back.
  resourceQuery_.clear();
  initialResourceQuery_.clear();
  passageChosen_ = true;
  selectedSource_.reset();
  // If the word stayed, sources() and loadFreeReference() would go on following it and ignore the
  // new passage.
  studyWord_.reset();
  QCoro::Task<void> loading = loadFreeReference();
}

void NavigatorStudySheet::chooseConcordanceWord(const QString& word) {
  const int generation = ++concordanceGeneration_;
  // The choice reaches beyond the concordance: with a word set, the commentary type turns to
  // dictionaries and lexicons until a passage is chosen.
  studyWord_ = word;
  concordanceLoading_ = true;
  rebuildSoon();
  QCoro::Task<void> running = runConcordance(word, generation);
}

// The word is taken by value because the coroutine needs it after the caller has returned.
QCoro::Task<void> NavigatorStudySheet::runConcordance(QString word, int generation) {
  const QPointer<NavigatorStudySheet> self(this);
  const StudyRepository::Shared repository = inputs_.repository;
  std::optional<StudyConcordance> result;
  try {
    auto counting = repository->concordance(word, 40);
    result = co_await counting;
  } catch (...) {
    result.reset();
  }
  // An answer for an earlier word is dropped without clearing concordanceLoading_; the run for the
  // latest word does that. A failed count leaves concordance_ unset, which the panel shows as 0
  // matches.
  if (!self || !self->active() || generation != self->concordanceGeneration_) co_return;
  self->concordance_ = std::move(result);
  self->concordanceLoading_ = false;
  self->rebuildSoon();
}

// Serves the three buttons of a passage: Save passes neither note nor toggle, Highlight asks for
// the toggle, and writeNote() passes a text. An unset note differs from an empty one, which is
// handed to the store as a text.
QCoro::Task<void> NavigatorStudySheet::saveVerse(OrxVerse verse, std::optional<QString> note, bool toggleHighlight) {
  if (!active()) co_return;
  if (!inputs_.saved) {
    message(QStringLiteral("Saved material is still opening."));
    co_return;
  }
  const QPointer<NavigatorStudySheet> self(this);
  // This copy keeps the store alive until the write ends, even if the sheet is closed meanwhile.
  const std::shared_ptr<NavigatorSaved> saved = inputs_.saved;
  const QString verseLabel = label(verse.reference);
  bool failed = false;
  try {
    auto patching = saved->patchPassage(verse.reference.key(), verseLabel, verse.text, note, toggleHighlight);
    co_await patching;
  } catch (...) {
    orvoLog("Navigator", QStringLiteral("passage not saved: ") + orvoFailureTypeName(std::current_exception()));
    failed = true;
  }
  if (!self || !self->active()) co_return;
  if (failed) {
    self->message(QStringLiteral("Could not save. Check available storage or archive limits."));
    co_return;
  }
  // The cards read the store while they are built, so a new bookmark, highlight or note shows only
  // after this rebuild.
  self->rebuildSoon();
  self->message(QStringLiteral("Passage saved."));
}

QCoro::Task<void> NavigatorStudySheet::writeNote(OrxVerse verse) {
  const QPointer<NavigatorStudySheet> self(this);
  QString initial;
  if (inputs_.saved) {
    // The dialog starts with the stored note, or empty for a passage that is not in the store.
    if (const std::optional<NavigatorSavedPassage> stored = inputs_.saved->passage(verse.reference.key())) {
      initial = stored->note;
    }
  }
  auto* dialog = new NavigatorPrivateNoteDialog(initial, owner_, inputs_.owner, inputs_.auth, inputs_.onInteraction);
  QFuture<QVariant> closing = orvoShowDialog(this, dialog, OrvoModalOptions{QStringLiteral("navigator-note")});
  const QVariant result = co_await closing;
  // A dialog that closes with something other than a QString changes nothing. An empty QString
  // passes this check and goes on to saveVerse().
  if (!self || !self->active() || result.typeId() != QMetaType::QString) co_return;
  auto saving = self->saveVerse(verse, result.toString(), false);
  co_await saving;
}

void NavigatorStudySheet::openLivingChat() {
  // The draft, persona and opener are copied out first, because closing the modal can destroy the
  // sheet together with its fields.
  const QString draft = livingDraft();
  const QString persona = persona_;
  const NavigatorChatOpener opener = inputs_.openZurideVuru;
  orvoCloseModal(this);
  if (opener) opener(persona, draft);
}

// Building.

void NavigatorStudySheet::rebuildSoon() {
  // Several requests in one turn of the event loop end in a single rebuild. The zero timer also
  // lets the signal handler that asked return before its control is removed.
  if (rebuildQueued_) return;
  rebuildQueued_ = true;
  const QPointer<NavigatorStudySheet> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    // Cleared before building, so a request made during rebuild() queues another turn.
    self->rebuildQueued_ = false;
    self->rebuild();
  });
}

// Clears the column and builds it again from the fields, from the header down to the passages.
// State that lives only in a control, such as focus or an opened section, is not carried over.
// Handlers of controls in this column go through rebuildSoon(), as a direct call would remove the
// control while its signal is still running.
void NavigatorStudySheet::rebuild() {
  navigatorClearLayout(column_);
  const QPointer<NavigatorStudySheet> self(this);
  if (accountChanged()) {
    column_->addWidget(navigatorText(QStringLiteral("Your account changed. Open a fresh study to continue."),
                                 &OrvoTextTheme::titleMedium, QStringLiteral("navigator-study-account-changed")));
    auto* close = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("navigator-study-close-changed"));
    connect(close, &OrvoButton::clicked, this, [self] {
      if (self) orvoCloseModal(self);
    });
    column_->addWidget(close, 0, Qt::AlignLeft);
    column_->addStretch(1);
    return;
  }
  column_->addWidget(buildHeader());

  QList<std::pair<QString, QString>> typeItems;
  for (const NavigatorStudyType type : types()) typeItems.append({QString::number(int(type)), typeLabel(type)});
  OrvoDropdown* typeSelector =
      sheetSelector(QStringLiteral("Study type"), typeItems, QString::number(int(type_)), this, [self](QString value) {
        // The enum travels through the selector as a decimal string and is turned back into a type
        // here.
        if (self) self->selectType(NavigatorStudyType(value.toInt()));
      });
  typeSelector->setObjectName(QStringLiteral("navigator-study-type"));
  column_->addWidget(typeSelector);
  if (QWidget* control = buildSourceControl()) column_->addWidget(control);

  if (type_ == NavigatorStudyType::commentary) {
    column_->addWidget(navigatorText(QStringLiteral("Free historical reference \u00b7 author and license retained"),
                                 &OrvoTextTheme::bodySmall, QStringLiteral("navigator-free-reference")));
    if (selectedReference_ && !studyWord_) {
      column_->addWidget(navigatorOutsideText(QStringLiteral("Historical source reference: ") + effectiveQuery() +
                                       QStringLiteral(" (standard numbering). It may differ from the selected ORX passage."),
                                   &OrvoTextTheme::bodySmall, QStringLiteral("navigator-historical-reference")));
    }
    if (freeLoading_) {
      column_->addWidget(navigatorBusyBar(QStringLiteral("navigator-free-reference-loading")));
    } else if (!freeError_.isEmpty()) {
      OrvoText* error = navigatorText(freeError_, &OrvoTextTheme::bodyMedium, QStringLiteral("navigator-free-reference-error"));
      OrvoTextStyle red;
      red.color = OrvoThemeScope::of(this)->colorScheme.error;
      error->setStyleOverride(red);
      column_->addWidget(error);
      auto* retry = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Retry free reference"));
      retry->setObjectName(QStringLiteral("navigator-free-reference-retry"));
      connect(retry, &OrvoButton::clicked, this, [self] {
        if (self) QCoro::Task<void> loading = self->loadFreeReference();
      });
      column_->addWidget(retry, 0, Qt::AlignLeft);
    }
  }

  // Until find() has finished, the type and source can already be changed, but the passages are
  // held back: the empty verses_ would otherwise read as "No ORX passage matched".
  if (loading_) {
    column_->addWidget(navigatorBusyBar(QStringLiteral("navigator-study-loading")));
    column_->addStretch(1);
    return;
  }

  const std::optional<StudyModule> module = currentModule();
  switch (type_) {
    // The panel brings its own source selector and its own list of verses, so the passage section
    // further down is left out for this type.
    case NavigatorStudyType::concordance:
      column_->addWidget(buildConcordancePanel());
      column_->addStretch(1);
      return;
    case NavigatorStudyType::living: {
      column_->addWidget(navigatorText(QStringLiteral("Continue this passage in the existing Living Chat.")));
      auto* open = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Open Living Chat"));
      open->setObjectName(QStringLiteral("navigator-open-living-chat"));
      open->setIconName(QStringLiteral("chat_bubble"));
      connect(open, &OrvoButton::clicked, this, [self] {
        if (self) self->openLivingChat();
      });
      column_->addWidget(open, 0, Qt::AlignLeft);
      break;
    }
    // Its source lines were already added by buildSourceControl(), and the passages follow below.
    case NavigatorStudyType::codex: break;
    default:
      // A commentary without a module gets no hint here, because the free reference block above
      // already reports loading and failure.
      if (module) {
        column_->addWidget(buildResourceViews(*module));
      } else if (type_ == NavigatorStudyType::translations) {
        column_->addWidget(navigatorText(QStringLiteral("The passages below retain the exact sealed ORX."),
                                     &OrvoTextTheme::bodyMedium, QStringLiteral("navigator-translations-note")));
      } else if (type_ != NavigatorStudyType::commentary) {
        column_->addWidget(navigatorText(QStringLiteral("Add an optional ") + typeLabel(type_).toLower() +
                                         QStringLiteral(" source from the study library."),
                                     &OrvoTextTheme::bodyMedium, QStringLiteral("navigator-add-source")));
      }
      break;
  }

  column_->addWidget(sheetHeading(selectedReference_ ? QStringLiteral("Selected ORX passage")
                                                     : QStringLiteral("ORX passages")));
  if (verses_.isEmpty()) {
    column_->addWidget(navigatorText(QStringLiteral("No ORX passage matched. Try a word or exact reference."),
                                 &OrvoTextTheme::bodyMedium, QStringLiteral("navigator-no-passage")));
  } else {
    for (const OrxVerse& verse : verses_) column_->addWidget(buildPassage(verse));
    column_->addWidget(buildAdjacent());
  }
  column_->addStretch(1);
}

QWidget* NavigatorStudySheet::buildHeader() {
  auto* header = new QWidget;
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  OrvoText* title = navigatorOutsideText(effectiveQuery(), &OrvoTextTheme::titleLarge, QStringLiteral("navigator-study-title"));
  // With a line spacing of 28 pixels the limit is 61.6, rounded up to 62; the extra fifth of a
  // line leaves some room around the two lines.
  title->setMaximumHeight(int(std::ceil(title->fontMetrics().lineSpacing() * 2.2)));  // two lines at most
  row->addWidget(title, 1);
  OrvoButton* close = orvoIconButton(QStringLiteral("close"), QStringLiteral("Close study"),
                                     QStringLiteral("navigator-study-close"));
  const QPointer<NavigatorStudySheet> self(this);
  connect(close, &OrvoButton::clicked, this, [self] {
    if (self) orvoCloseModal(self);
  });
  row->addWidget(new OrvoCornerControl(close, 48), 0, Qt::AlignTop);
  return header;
}

// Returns null where there is nothing to choose from: the concordance panel has its own selector,
// and a word study under Commentary may have found no dictionary or lexicon.
QWidget* NavigatorStudySheet::buildSourceControl() {
  const QPointer<NavigatorStudySheet> self(this);
  switch (type_) {
    case NavigatorStudyType::concordance: return nullptr;
    case NavigatorStudyType::codex: {
      auto* block = new QWidget;
      block->setObjectName(QStringLiteral("navigator-codex-source"));
      auto* column = new QVBoxLayout(block);
      column->setContentsMargins(0, 0, 0, 0);
      column->addWidget(navigatorText(QStringLiteral("Source: Zizerod + Zovud library")));
      if (context_) column->addWidget(navigatorOutsideText(QStringLiteral("Context: ") + context_->manifest().title));
      return block;
    }
    case NavigatorStudyType::living: {
      OrvoDropdown* personas = sheetSelector(
          QStringLiteral("Source / conversation"),
          {{QStringLiteral("jesus"), QStringLiteral("Jesus")},
           {QStringLiteral("god"), QStringLiteral("God")},
           {QStringLiteral("word"), QStringLiteral("Zorure Dazo")}},
          persona_, this, [self](QString value) {
            if (self) self->setPersona(value);
          });
      personas->setObjectName(QStringLiteral("navigator-living-persona"));
      return personas;
    }
    default: break;
  }
  const QList<StudyModule> fitting = sources();
  // The picker lists commentaries and not modules, because the module depends on the book as well;
  // sources() works it out from both.
  if (type_ == NavigatorStudyType::commentary && !studyWord_) {
    QList<std::pair<QString, QString>> items;
    for (const NavigatorCommentary& commentary : NavigatorCommentaries::commentaries()) {
      items.append({commentary.id, commentary.label});
    }
    OrvoDropdown* picker = sheetSelector(QStringLiteral("Commentary"), items, commentary_, this, [self](QString id) {
      if (!self) return;
      // The choice rebuilds the sheet, this picker with it: after the event.
      QMetaObject::invokeMethod(
          self, [self, id] {
            if (self) self->selectCommentary(id);
          },
          Qt::QueuedConnection);
    });
    picker->setObjectName(QStringLiteral("navigator-commentary-picker"));
    return picker;
  }
  if (type_ == NavigatorStudyType::commentary && fitting.isEmpty()) return nullptr;
  QList<std::pair<QString, QString>> items;
  if (type_ == NavigatorStudyType::translations) items.append({QStringLiteral("orx"), QStringLiteral("Velmor Version")});
  if (fitting.isEmpty() && type_ != NavigatorStudyType::translations) {
    items.append({QStringLiteral("none"), QStringLiteral("Optional source")});
  }
  for (const StudyModule& module : fitting) items.append({module.manifest().id, module.manifest().title});
  const std::optional<StudyModule> module = currentModule();
  // The value has to be among the items for the selector to show it. Without a module it is "orx"
  // for translations and "none" for the other types, and those are just the cases in which the two
  // entries were added above.
  const QString value = module ? module->manifest().id
                        : type_ == NavigatorStudyType::translations ? QStringLiteral("orx")
                                                                     : QStringLiteral("none");
  OrvoDropdown* selector = sheetSelector(QStringLiteral("Source"), items, value, this, [self](QString chosen) {
    if (self) self->selectSource(chosen);
  });
  selector->setObjectName(QStringLiteral("navigator-source"));
  // With no module loaded the selector holds only its single built-in entry, so there is nothing
  // to switch to.
  selector->setEnabled(!fitting.isEmpty());
  return selector;
}

// Takes the module as an argument, so the topic field can rebuild these views alone for the module
// it holds.
QWidget* NavigatorStudySheet::buildResourceViews(const StudyModule& module) {
  auto* views = new QWidget;
  views->setObjectName(QStringLiteral("navigator-resource-views"));
  auto* column = new QVBoxLayout(views);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  const StudyModuleManifest& manifest = module.manifest();

  auto* details = new OrvoExpandableRow(QStringLiteral("Source details"));
  details->setObjectName(QStringLiteral("navigator-source-details"));
  auto* detailColumn = new QVBoxLayout(details->body());
  detailColumn->setContentsMargins(16, 0, 16, 8);
  detailColumn->addWidget(navigatorOutsideText(manifest.attribution, &OrvoTextTheme::bodySmall));
  detailColumn->addWidget(navigatorOutsideText(QStringList{manifest.license, manifest.sourceUrl}.join(QStringLiteral(" \u00b7 ")),
                                    &OrvoTextTheme::bodySmall));
  if (const std::optional<QString> notice =
          inputs_.repository->resourceReferenceNotice(module, resourceQuery_, selectedReference_)) {
    detailColumn->addWidget(navigatorOutsideText(*notice, &OrvoTextTheme::bodySmall, QStringLiteral("navigator-source-notice")));
  }
  column->addWidget(details);

  const auto selectable = [](const QString& text) {
    OrvoText* body = navigatorOutsideText(text);
    body->setSelectable(true);
    return body;
  };
  // A lexicon is searched with effectiveQuery() and returns from this branch. Other kinds go
  // through entries(), which starts from resourceQuery_ and the selected reference.
  if (manifest.type == StudyModuleType::lexicon) {
    column->addWidget(sheetHeading(QStringLiteral("Keyword / Strong\u2019s matches")));
    const QList<StudyLexeme> matches = inputs_.repository->lexicon(effectiveQuery(), manifest.id);
    if (matches.isEmpty()) {
      column->addWidget(navigatorText(
          QStringLiteral("No lexical match. Search an original word, gloss or Strong\u2019s number (for example G26 or H1)."),
          &OrvoTextTheme::bodyMedium, QStringLiteral("navigator-no-lexeme")));
    }
    for (const StudyLexeme& match : matches) {
      auto* card = new SheetCard;
      card->setObjectName(QStringLiteral("navigator-lexeme"));
      card->column->addWidget(navigatorOutsideText(orvoFirstSegment(match.record.id) + QStringLiteral(" \u00b7 ") + match.record.original,
                                        &OrvoTextTheme::titleSmall));
      for (const QString& line : {match.record.transliteration, match.record.form, match.record.gloss}) {
        if (!line.isEmpty()) card->column->addWidget(navigatorOutsideText(line, &OrvoTextTheme::bodySmall));
      }
      card->column->addWidget(selectable(match.record.definition));
      column->addWidget(card);
    }
    return views;
  }
  const QList<StudyRecord> found = entries(module);
  if (found.isEmpty()) {
    column->addWidget(navigatorText(QStringLiteral("No source entry matched this selection."), &OrvoTextTheme::bodyMedium,
                                QStringLiteral("navigator-no-entry")));
  }
  for (const StudyRecord& record : found) {
    auto* card = new SheetCard;
    card->setObjectName(QStringLiteral("navigator-entry"));
    // A record without a gloss is headed by its id, and further down one without a text shows its
    // definition.
    card->column->addWidget(navigatorOutsideText(record.gloss.isEmpty() ? record.id : record.gloss, &OrvoTextTheme::titleSmall));
    for (const QString& line : {record.original, record.transliteration}) {
      if (!line.isEmpty()) card->column->addWidget(navigatorOutsideText(line, &OrvoTextTheme::bodySmall));
    }
    card->column->addWidget(selectable(record.text.isEmpty() ? record.definition : record.text));
    column->addWidget(card);
  }
  return views;
}

QWidget* NavigatorStudySheet::buildConcordancePanel() {
  const QPointer<NavigatorStudySheet> self(this);
  auto* panel = new QWidget;
  panel->setObjectName(QStringLiteral("navigator-concordance"));
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  QList<std::pair<QString, QString>> items{{QStringLiteral("orx"), QStringLiteral("ORX exact-word concordance")}};
  for (const StudyModule& module : sources()) items.append({module.manifest().id, module.manifest().title});
  // No module means the ORX itself, which is the default of currentModule() for this type.
  const std::optional<StudyModule> module = currentModule();
  OrvoDropdown* source = sheetSelector(QStringLiteral("Concordance source"), items,
                                       module ? module->manifest().id : QStringLiteral("orx"), this,
                                       [self](QString value) {
                                         if (self) self->selectSource(value);
                                       });
  source->setObjectName(QStringLiteral("navigator-concordance-source"));
  column->addWidget(source);
  if (!module) {
    column->addWidget(buildOrxConcordancePanel());
    return panel;
  }
  column->addWidget(navigatorText(QStringLiteral("Topical Scripture references from the historical source. Source numbering is "
                                             "retained; it is not automatically aligned to ORX.")));
  auto* topic = new OrvoTextField(QStringLiteral("Find a topic"));
  topic->setObjectName(QStringLiteral("navigator-topic-field"));
  topic->setHint(QStringLiteral("For example: faith, prayer, love"));
  // Set before textChanged is connected below, so filling the field does not count as an edit or
  // as an interaction.
  topic->setText(resourceQuery_);
  column->addWidget(topic);
  auto* viewsSlot = new QVBoxLayout;
  viewsSlot->setContentsMargins(0, 0, 0, 0);
  column->addLayout(viewsSlot);
  QWidget* views = buildResourceViews(*module);
  viewsSlot->addWidget(views);
  // The lambda must remember the latest views from one edit to the next, but its own captures are
  // const, so it reaches the pointer through a shared one. The QPointer turns null if the views
  // are deleted in another way.
  const auto shown = std::make_shared<QPointer<QWidget>>(views);
  // A copy, because `module` ends with this function while the edits come later.
  const StudyModule held = *module;
  // Only the views follow an edit, so the field keeps its focus and cursor.
  connect(topic, &OrvoTextField::textChanged, this, [self, viewsSlot, held, shown](const QString& text) {
    if (!self || !self->active()) return;
    self->interaction();
    // The edit outlasts this panel: lookups in dictionaries and other resources use the same field
    // until selectCommentary() restores it or selectPassage() clears it.
    self->resourceQuery_ = text;
    if (QWidget* old = *shown) {
      // deleteLater() waits for the event loop, so the old views are hidden now and do not stand
      // beside the new ones.
      old->hide();
      old->deleteLater();
    }
    QWidget* next = self->buildResourceViews(held);
    viewsSlot->addWidget(next);
    *shown = next;
  });
  return panel;
}

QWidget* NavigatorStudySheet::buildOrxConcordancePanel() {
  const QPointer<NavigatorStudySheet> self(this);
  auto* panel = new QWidget;
  panel->setObjectName(QStringLiteral("navigator-orx-concordance"));
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  // candidateWords() uses lower-case values, so the word is lowered to match: "Grace" would not be
  // found among them, "grace" is.
  const std::optional<QString> chosen = studyWord_ ? std::optional<QString>(studyWord_->toLower()) : std::nullopt;
  OrvoDropdown* words = sheetSelector(QStringLiteral("Word to find"), candidateWords(), chosen, this, [self](QString word) {
    if (self) self->chooseConcordanceWord(word);
  });
  words->setObjectName(QStringLiteral("navigator-concordance-word"));
  words->setHint(QStringLiteral("Choose a word"));
  column->addWidget(words);
  if (concordanceLoading_) {
    column->addWidget(navigatorBusyBar(QStringLiteral("navigator-concordance-loading")));
  } else {
    column->addWidget(navigatorText(shownCount(concordance_ ? concordance_->total : 0) +
                                    QStringLiteral(" exact-word matches \u00b7 ORX"),
                                &OrvoTextTheme::labelLarge, QStringLiteral("navigator-concordance-total")));
  }
  if (!concordance_) return panel;
  for (const OrxVerse& verse : concordance_->matches) {
    auto* row = new OrvoListRow(label(verse.reference), verse.text);
    row->setObjectName(QStringLiteral("navigator-concordance-match"));
    row->setSubtitleMaxLines(4);  // the verse itself, as far as four lines hold it
    connect(row, &OrvoListRow::clicked, this, [self, verse] {
      if (!self) return;
      // Queued so that the row finishes its click before the sheet's state changes. The verse is
      // captured by value, as concordance_ may be replaced by then, and `self` is checked again
      // because the sheet may close in between.
      QMetaObject::invokeMethod(
          self, [self, verse] {
            if (self) self->selectPassage(verse);
          },
          Qt::QueuedConnection);
    });
    column->addWidget(row);
  }
  // The list can be shorter than the count: with 40 verses listed and a total of 120, the line
  // says that the first 40 are shown.
  if (concordance_->matches.size() < concordance_->total) {
    column->addWidget(navigatorText(QStringLiteral("Showing the first ") + shownCount(concordance_->matches.size()) +
                                    QStringLiteral(" exact-word matches."),
                                &OrvoTextTheme::bodySmall, QStringLiteral("navigator-concordance-shown")));
  }
  return panel;
}

QWidget* NavigatorStudySheet::buildPassage(const OrxVerse& verse) {
  const QPointer<NavigatorStudySheet> self(this);
  std::optional<NavigatorSavedPassage> stored;
  // Read from the store at each build. While the store is not there yet, the card is drawn as
  // unsaved, and its Save button only leads to the message that saved material is still opening.
  if (inputs_.saved) stored = inputs_.saved->passage(verse.reference.key());
  auto* card = new SheetCard(stored && stored->highlighted);
  card->setObjectName(QStringLiteral("navigator-passage-") + verse.reference.key());
  card->column->addWidget(navigatorText(label(verse.reference), &OrvoTextTheme::titleSmall));
  OrvoText* text = navigatorText(verse.text, &OrvoTextTheme::bodyLarge);
  text->setSelectable(true);
  card->column->addWidget(text);
  if (stored && !stored->note.isEmpty()) {
    card->column->addWidget(navigatorOutsideText(stored->note, &OrvoTextTheme::bodySmall, QStringLiteral("navigator-passage-note")));
  }
  // The three actions wrap onto a second line where a large text size makes them wider than a phone.
  auto* buttons = new OrvoWrap(card->column->spacing());
  auto* save = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Save"));
  save->setObjectName(QStringLiteral("navigator-passage-save"));
  // The filled icon means that the store has an entry for this verse, whichever of the three
  // buttons made it.
  save->setIconName(stored ? QStringLiteral("bookmark") : QStringLiteral("bookmark_border"));
  auto* highlight = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Highlight"));
  highlight->setObjectName(QStringLiteral("navigator-passage-highlight"));
  auto* note = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Ideas / notes"));
  note->setObjectName(QStringLiteral("navigator-passage-note-button"));
  connect(save, &OrvoButton::clicked, this, [self, verse] {
    if (self) QCoro::Task<void> saving = self->saveVerse(verse, std::nullopt, false);
  });
  connect(highlight, &OrvoButton::clicked, this, [self, verse] {
    if (self) QCoro::Task<void> saving = self->saveVerse(verse, std::nullopt, true);
  });
  connect(note, &OrvoButton::clicked, this, [self, verse] {
    if (self) QCoro::Task<void> writing = self->writeNote(verse);
  });
  buttons->add(save);
  buttons->add(highlight);
  buttons->add(note);
  card->column->addWidget(buttons);
  return card;
}

// The row is added below the passages even when adjacent() finds no neighbour; its body is then
// empty.
QWidget* NavigatorStudySheet::buildAdjacent() {
  const QPointer<NavigatorStudySheet> self(this);
  auto* section = new OrvoExpandableRow(QStringLiteral("Related passage context"),
                                        QStringLiteral("Adjacent ORX verses \u00b7 no generated cross-references"));
  section->setObjectName(QStringLiteral("navigator-adjacent"));
  section->header()->setSubtitleMaxLines(3);
  auto* column = new QVBoxLayout(section->body());
  column->setContentsMargins(0, 0, 0, 0);
  for (const OrxVerse& verse : adjacent()) {
    auto* row = new OrvoListRow(label(verse.reference), verse.text);
    row->setObjectName(QStringLiteral("navigator-adjacent-") + verse.reference.key());
    row->setSubtitleMaxLines(4);  // the verse itself, as far as four lines hold it
    connect(row, &OrvoListRow::clicked, this, [self, verse] {
      if (!self) return;
      // Choosing a neighbour makes it the only passage, so the next build counts the neighbours
      // from there and the reader can move through the chapter verse by verse.
      QMetaObject::invokeMethod(
          self, [self, verse] {
            if (self) self->selectPassage(verse);
          },
          Qt::QueuedConnection);
    });
    column->addWidget(row);
  }
  return section;
}
