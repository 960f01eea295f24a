/*
 * Searches for videos and shows the outcome in a result area that is rebuilt as a whole. submit()
 * raises generation_, shows the loader and starts run(), which waits for the search and hands its
 * answer to settle(); an answer whose number is no longer current is dropped there. buildResult()
 * picks the view from loading_, results_ and message_, so those are set before it is called.
 * Pressing a row pushes a player page onto the navigator.
 */
#include "app/media/pages/orvo_youtube_screen.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/common/orvo_log.h"
#include "app/media/pages/orvo_youtube_player_screen.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"

namespace {

// Shown while there is neither an answer nor a failure, which is the state before the first
// search.
const QString kPrompt = QStringLiteral("Enter a search to find YouTube videos.");
const QString kCouldNotComplete = QStringLiteral("YouTube search could not be completed.");

// The one-pixel line between two results.
class ResultDivider : public QWidget {
 public:
  ResultDivider() { setFixedHeight(1); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), OrvoThemeScope::of(this)->colorScheme.outlineVariant);
  }
};

}  // namespace

OrvoYoutubeScreen::OrvoYoutubeScreen(OrvoYoutubeSearch search, QWidget* parent)
    : QWidget(parent), search_(std::move(search)) {
  setObjectName(QStringLiteral("youtube-search"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* barTitle = new OrvoText(QStringLiteral("YouTube"));
  barTitle->setRole(&OrvoTextTheme::titleLarge);
  OrvoAppBarConfig bar;
  bar.title = barTitle;
  outer->addWidget(new OrvoAppBar(bar));

  auto* body = new QVBoxLayout;
  body->setContentsMargins(16, 16, 16, 16);
  body->setSpacing(0);
  field_ = new OrvoTextField(QStringLiteral("Search YouTube"));
  field_->setObjectName(QStringLiteral("youtube-search-field"));
  field_->setVariant(OrvoFieldVariant::outlined);
  connect(field_, &OrvoTextField::submitted, this, &OrvoYoutubeScreen::submit);
  body->addWidget(field_);
  body->addSpacing(12);
  auto* searchButton = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Search"));
  searchButton->setObjectName(QStringLiteral("youtube-search-button"));
  orvoConnectPress(searchButton, [this] { submit(); });
  body->addWidget(searchButton, 0, Qt::AlignLeft);
  body->addSpacing(12);
  resultArea_ = new QVBoxLayout;
  resultArea_->setContentsMargins(0, 0, 0, 0);
  body->addLayout(resultArea_, 1);
  outer->addLayout(body, 1);
  // With no search made yet, this builds the area with the prompt.
  buildResult();
}

// A search still running finds its QPointer null after this and returns without touching the page.
OrvoYoutubeScreen::~OrvoYoutubeScreen() { ++generation_; }

// Also the action of Retry, which therefore searches for the text now in the field and not for the
// one that failed. The old results and message are cleared first, so the loader stands alone.
void OrvoYoutubeScreen::submit() {
  const int generation = ++generation_;
  loading_ = true;
  message_.reset();
  results_.reset();
  buildResult();
  run(QPointer(this), search_, field_->text(), generation);
}

// Static and given its own copies of the search and the query, so it can finish after the page is
// gone. A search failure brings its own sentence; other exceptions are logged and become a general
// one.
QCoro::Task<void> OrvoYoutubeScreen::run(QPointer<OrvoYoutubeScreen> self, OrvoYoutubeSearch search, QString query,
                                         int generation) {
  std::optional<QList<OrvoYoutubeVideo>> results;
  std::optional<QString> message;
  try {
    auto searching = search.search(query);
    results = co_await searching;
  } catch (const OrvoYoutubeSearchFailure& failure) {
    message = failure.message();
  } catch (...) {
    orvoLog("Youtube", QStringLiteral("The search failed: ") + orvoFailureTypeName(std::current_exception()));
    message = kCouldNotComplete;
  }
  if (!self) co_return;
  // An empty list is an answer without a failure, so it gets its sentence here; buildResult() then
  // shows that sentence in place of a list.
  if (results && results->isEmpty()) message = QStringLiteral("No videos found.");
  self->settle(generation, std::move(results), std::move(message));
}

// If search 2 starts while search 1 is running, generation_ is 2 and the answer numbered 1 is
// ignored; the loader stays until the second answer arrives.
void OrvoYoutubeScreen::settle(int generation, std::optional<QList<OrvoYoutubeVideo>> results,
                               std::optional<QString> message) {
  if (generation != generation_) return;
  loading_ = false;
  results_ = std::move(results);
  message_ = std::move(message);
  buildResult();
  if (message_) OrvoPlatformSettings::instance().announce(*message_);
}

// Replaces the whole area. The old one is hidden at once but deleted later, because the call may
// come from the Retry button inside it, which must outlive its own press handler.
void OrvoYoutubeScreen::buildResult() {
  if (result_) {
    result_->hide();
    result_->deleteLater();
  }
  auto* area = new QWidget;
  result_ = area;
  auto* column = new QVBoxLayout(area);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (loading_) {
    OrvoZurevLoaderOptions loader;
    loader.size = 88;
    loader.turnPeriodMs = 5000;
    loader.color = QColor::fromRgba(0xFFD8B560);
    loader.label = QStringLiteral("Loading");
    auto* spinner = new OrvoZurevLoader(loader);
    spinner->setObjectName(QStringLiteral("youtube-loading"));
    column->addWidget(spinner, 1, Qt::AlignCenter);
  } else if (results_ && !results_->isEmpty()) {
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    bool first = true;
    for (const OrvoYoutubeVideo& video : *results_) {
      // Lines go between rows only: three videos get two dividers.
      if (!first) rows->addWidget(new ResultDivider);
      first = false;
      auto* row = new OrvoListRow(video.title, video.channelName);
      row->setObjectName(QStringLiteral("youtube-video-") + video.videoId);
      row->setLeadingIcon(QStringLiteral("play_circle"));
      // The handler keeps its own copy of the video, since a new search resets results_ while the
      // old row waits for its deletion.
      connect(row, &OrvoListRow::clicked, this, OrvoOsSoundControls::press(row, [this, video] { openVideo(video); }));
      rows->addWidget(row);
    }
    rows->addStretch(1);
    auto* scroll = new OrvoScrollView(list);
    scroll->setObjectName(QStringLiteral("youtube-results"));
    scroll->setWidgetResizable(true);
    column->addWidget(scroll, 1);
  } else {
    const QString text = message_.value_or(kPrompt);
    column->addStretch(1);
    auto* sentence = new OrvoText(text);
    sentence->setObjectName(QStringLiteral("youtube-message"));
    sentence->setAlignment(Qt::AlignHCenter);
    sentence->setWordWrap(true);
    column->addWidget(sentence);
    // A message that asks the user to type a search gets no Retry, because repeating it with the
    // same text would lead to the same sentence.
    if (message_ && !message_->startsWith(QStringLiteral("Enter a YouTube search"))) {
      column->addSpacing(8);
      auto* retry = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Retry"));
      retry->setObjectName(QStringLiteral("youtube-retry"));
      orvoConnectPress(retry, [this] { submit(); });
      column->addWidget(retry, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
  }
  // Adding the area to the page's layout also gives it its parent. The signal follows once the new
  // view is in place.
  resultArea_->addWidget(area, 1);
  Q_EMIT resultChanged();
}

// Without a navigator above the page nothing is created, and the press has no effect.
void OrvoYoutubeScreen::openVideo(const OrvoYoutubeVideo& video) {
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(parentWidget() ? parentWidget() : this);
  if (!navigator) return;
  navigator->push(new OrvoRoute(new OrvoYoutubePlayerScreen(video, QStringLiteral("YouTube"))));
}
