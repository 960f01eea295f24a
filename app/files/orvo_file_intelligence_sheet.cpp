/*
 * Builds the search sheet, runs its name searches as coroutines and hands the picked result to the
 * caller. A press or a submitted query starts a numbered run; when the runner answers, the run
 * checks that the sheet still exists and that its number is still the newest, then swaps the body
 * below the query row for a sentence or a list. A click on a row closes the sheet and passes on
 * that row's result. The last function sizes the sheet, wraps it on wide screens and opens it as a
 * modal.
 */
#include "app/files/orvo_file_intelligence_sheet.h"

#include <QtGui/QShowEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>

#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/files/system/orvo_file_display.h"
#include "app/files/system/orvo_file_system.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/theme/tamberlo_material.h"

namespace orvo::files {

namespace {

OrvoText* centred(const QString& sentence) {
  auto* text = new OrvoText(sentence);
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignCenter);
  return text;
}

// The searcher is a local of the coroutine, so it lives in its frame until the awaited search has
// finished.
QCoro::Task<QList<OrvoFileSearchResult>> defaultSearch(QString root, QString query) {
  const OrvoLocalFileIntelligence intelligence;
  co_return co_await intelligence.search(std::move(root), std::move(query));
}

}  // namespace

// An empty `search` is replaced by defaultSearch here, so later code calls search_ without a
// check.
FileIntelligenceSheet::FileIntelligenceSheet(QString rootPath, FileSearchSelected onSelected, FileSearchRunner search,
                                             QWidget* parent)
    : QWidget(parent),
      root_(std::move(rootPath)),
      onSelected_(std::move(onSelected)),
      search_(search ? std::move(search) : FileSearchRunner(&defaultSearch)) {
  setObjectName(QStringLiteral("orbs-intelligence-sheet"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(18, 4, 18, 18);
  column->setSpacing(12);
  auto* heading = new OrvoText(QStringLiteral("Ask Zider"));
  heading->setRole(&OrvoTextTheme::titleLarge);
  heading->setAccessibleName(QStringLiteral("Ask Zider"));
  heading->setAccessibleDescription(QStringLiteral("heading"));
  column->addWidget(heading);
  auto* intro = new OrvoText(QStringLiteral("Zider can find a file or folder by name."));
  intro->setWordWrap(true);
  column->addWidget(intro);

  auto* row = new QHBoxLayout;
  field_ = new OrvoTextField(QStringLiteral("Find a file"));
  field_->setObjectName(QStringLiteral("orbs-intelligence-query"));
  field_->setHint(QStringLiteral("Find a file…"));
  row->addWidget(field_, 1);
  searchButton_ = new OrvoButton(OrvoButtonKind::icon, QString());
  searchButton_->setObjectName(QStringLiteral("orbs-intelligence-search"));
  searchButton_->setIconName(QStringLiteral("search"));
  searchButton_->setAccessibleName(QStringLiteral("Search this Orbit"));
  OrvoTooltip::install(searchButton_, QStringLiteral("Search this Orbit"));
  // The button stays usable while a search runs; a second press simply outdates the first run.
  orvoConnectPress(searchButton_, [this] { startSearch(); });
  row->addWidget(searchButton_);
  column->addLayout(row);
  connect(field_, &OrvoTextField::submitted, this, &FileIntelligenceSheet::startSearch);

  // Must exist before show() is called below, which puts the first body into it.
  area_ = new QVBoxLayout;
  column->addLayout(area_, 1);
  show(State::idle);
}

FileIntelligenceSheet::~FileIntelligenceSheet() = default;

void FileIntelligenceSheet::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  field_->lineEdit()->setFocus();
}

void FileIntelligenceSheet::startSearch() {
  const int generation = ++generation_;
  show(State::searching);
  run(QPointer(this), search_, root_, field_->text(), generation);
}

// Static, with everything passed by value: after the wait the sheet may be gone, so the frame
// holds its own runner and texts and reaches the sheet through `self` alone.
QCoro::Task<void> FileIntelligenceSheet::run(QPointer<FileIntelligenceSheet> self, FileSearchRunner search, QString root,
                                             QString query, int generation) {
  QList<OrvoFileSearchResult> results;
  bool failed = false;
  try {
    results = co_await search(root, query);
  } catch (const std::exception&) {
    // A failure is only noted here; the state changes after the check below, since the sheet may
    // be gone. The log gets neither the query nor the folder.
    orvoLog("Files", QStringLiteral("A search failed: ") + orvoFailureTypeName(std::current_exception()));
    failed = true;
  }
  // Two quick searches get numbers 1 and 2: when run 1 ends, 1 differs from 2 and its results or
  // failure are dropped, even if it ends last.
  if (!self || self->generation_ != generation) co_return;
  if (failed) self->show(State::failed);
  else self->show(results.isEmpty() ? State::empty : State::results, results);
}

void FileIntelligenceSheet::show(State state, const QList<OrvoFileSearchResult>& results) {
  state_ = state;
  // These pointers lead into the body deleted next, so they go first.
  rows_.clear();
  if (current_) current_->deleteLater();
  switch (state) {
    case State::idle: current_ = centred(QStringLiteral("Search stays inside this Orbit.")); break;
    case State::searching: {
      auto* loader = new OrvoZurevLoader({.size = 88, .color = QColor::fromRgba(0xFFD8B560), .label = QStringLiteral("Loading")});
      auto* box = new QWidget;
      auto* centre = new QVBoxLayout(box);
      centre->addWidget(loader, 0, Qt::AlignCenter);
      current_ = box;
      break;
    }
    case State::failed: current_ = centred(QStringLiteral("Search could not be completed.")); break;
    case State::empty: current_ = centred(QStringLiteral("No matching files found.")); break;
    case State::results: {
      auto* list = new QWidget;
      auto* column = new QVBoxLayout(list);
      column->setContentsMargins(0, 0, 0, 0);
      column->setSpacing(0);
      for (const OrvoFileSearchResult& result : results) {
        auto* row = new OrvoListRow(orvoDisplayName(orvoFileName(result.path)), orvoDisplayName(result.path));
        row->setLeadingIcon(result.isDirectory ? QStringLiteral("folder") : QStringLiteral("description"));
        // Text in the row is cleaned for display; the captured copy keeps the real path for the
        // choice.
        connect(row, &OrvoListRow::clicked, this, [this, result] { choose(result); });
        column->addWidget(row);
        rows_ << row;
      }
      column->addStretch(1);
      current_ = new OrvoScrollView(list);
      break;
    }
  }
  area_->addWidget(current_, 1);
}

// The callback is copied to a local so that the call after closing reads no member of the sheet.
// An empty one just closes the sheet.
void FileIntelligenceSheet::choose(const OrvoFileSearchResult& result) {
  // The sheet goes first; the choice is handed on once it is closed.
  const FileSearchSelected selected = onSelected_;
  orvoCloseModal(this, QVariant());
  if (selected) selected(result);
}

// With a null context no height is fixed. The factor's result is cut to a whole pixel: a window
// 1055 high gives 759.
void showFileIntelligenceSheet(QWidget* context, const QString& rootPath, FileSearchSelected onSelected,
                               FileSearchRunner search) {
  auto* sheet = new FileIntelligenceSheet(rootPath, std::move(onSelected), std::move(search));
  // 72% of the screen's height, known before the sheet is placed so it opens at its full size.
  if (const QWidget* screen = context ? context->window() : nullptr) sheet->setFixedHeight(int(screen->height() * 0.72));
  QWidget* content = sheet;
  if (tabletZurev(context)) {
    // Wide screens: the sheet on a branded surface no wider than 760, at the top centre.
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    auto* surface = new OrvoTamberloSurface(sheet);
    surface->setBorderRadius(OrvoCornerRadii::all(24));
    surface->setMaximumWidth(760);
    row->addWidget(surface, 1, Qt::AlignTop | Qt::AlignHCenter);
    content = holder;
  }
  orvoShowModalBottomSheet(context, content, {QStringLiteral("orbs-intelligence"), true, true});
}

}  // namespace orvo::files
