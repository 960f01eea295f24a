/*
 * Lists each packaged theme as a collapsible section, fills a section with event rows when it
 * first opens, and fills a row with variation entries when that row first opens. Sections, rows
 * and entries are found again through dynamic properties set on them. Pressing an entry leads to
 * play(), a coroutine that asks the engine for a preview and lets one run at a time. Its state is
 * in busy_ and message_, which showState() carries over to the message text and the entries.
 */
#include "app/sounds/pages/orvo_os_sound_gallery.h"

#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_design.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/sounds/orvo_os_sound_engine.h"
#include "app/sounds/orvo_os_sound_library.h"
#include "app/sounds/pages/orvo_sound_page_text.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_theme_scope.h"

namespace {

// Property names the lookups go by: a section carries kTheme, an event row kTheme and kEvent, an
// entry kVariation alone.
const char kTheme[] = "orvoSoundTheme";
const char kEvent[] = "orvoSoundEvent";
const char kVariation[] = "orvoSoundVariation";

QString eventTitle(OrvoOsSoundEvent event) { return event.wireName().replace(QLatin1Char('_'), QLatin1Char(' ')); }

// Both priorities count as alarms; fillTheme() gives such events their subtitle.
bool isAlarm(OrvoOsSoundEvent event) {
  return event.priority() == OrvoOsSoundPriority::critical || event.priority() == OrvoOsSoundPriority::attention;
}

// Section and row bodies get this layout before they are filled, because fillTheme() and
// fillEvent() cast the body's layout to QVBoxLayout without checking it.
QVBoxLayout* column(QWidget* widget) {
  auto* layout = new QVBoxLayout(widget);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return layout;
}

}  // namespace

OrvoOsSoundGallery::OrvoOsSoundGallery(OrvoOsSoundEngine* engine, QWidget* parent)
    : QWidget(parent), engine_(engine) {
  auto* page = column(this);
  page->addWidget(new OrvoAppBar({.title = new OrvoSoundPageText(QStringLiteral("Sound library"),
                                                                 OrvoSoundPageText::Role::title)}));
  auto* content = new QWidget;
  auto* body = new QVBoxLayout(content);
  body->setContentsMargins(16, 8, 16, 24);
  body->setSpacing(12);
  body->addWidget(new OrvoSoundPageText(
      QStringLiteral("Preview every original sound and variation. Alarm sounds are labeled separately."),
      OrvoSoundPageText::Role::body));
  messageText_ = new OrvoSoundPageText(QString(), OrvoSoundPageText::Role::error);
  messageText_->hide();
  body->addWidget(messageText_);
  for (OrvoOsSoundTheme theme : OrvoOsSoundThemes::packaged()) {
    auto* section = new OrvoExpandableRow(OrvoOsSoundThemes::label(theme));
    section->setProperty(kTheme, int(theme));
    column(section->body());
    // The 90 rows of a theme are made when the user first opens it.
    connect(section, &OrvoExpandableRow::expandedChanged, this, [this, theme](bool open) {
      if (open) fillTheme(theme);
    });
    body->addWidget(section);
  }
  // Takes up spare height, so the sections stay together at the top.
  body->addStretch(1);
  page->addWidget(new OrvoScrollView(content), 1);
}

OrvoOsSoundGallery::~OrvoOsSoundGallery() = default;

OrvoExpandableRow* OrvoOsSoundGallery::themeSection(OrvoOsSoundTheme theme) const {
  for (auto* section : findChildren<OrvoExpandableRow*>()) {
    // The search goes through all descendants, and event rows carry kTheme too. Without the kEvent
    // test a row could be returned in place of its section.
    if (section->property(kTheme).toInt() == int(theme) && !section->property(kEvent).isValid()) return section;
  }
  return nullptr;
}

OrvoExpandableRow* OrvoOsSoundGallery::eventRow(OrvoOsSoundTheme theme, OrvoOsSoundEvent event) const {
  OrvoExpandableRow* section = themeSection(theme);
  if (!section) return nullptr;
  for (auto* row : section->body()->findChildren<OrvoExpandableRow*>(Qt::FindDirectChildrenOnly)) {
    if (row->property(kEvent).toInt() == event.index()) return row;
  }
  return nullptr;
}

OrvoListRow* OrvoOsSoundGallery::variationEntry(OrvoOsSoundTheme theme, OrvoOsSoundEvent event, int index) const {
  OrvoExpandableRow* row = eventRow(theme, event);
  if (!row) return nullptr;
  for (auto* entry : row->body()->findChildren<OrvoListRow*>(Qt::FindDirectChildrenOnly)) {
    if (entry->property(kVariation).toInt() == index) return entry;
  }
  return nullptr;
}

void OrvoOsSoundGallery::fillTheme(OrvoOsSoundTheme theme) {
  OrvoExpandableRow* section = themeSection(theme);
  // expandedChanged comes again each time the section is reopened; the mark on the body keeps the
  // rows from being added twice.
  if (!section || section->body()->property("orvoFilled").toBool()) return;
  section->body()->setProperty("orvoFilled", true);
  auto* layout = static_cast<QVBoxLayout*>(section->body()->layout());
  for (OrvoOsSoundEvent event : OrvoOsSoundEvent::values()) {
    auto* row = new OrvoExpandableRow(eventTitle(event),
                                      isAlarm(event) ? QStringLiteral("Alarm or urgent attention") : QString());
    row->setProperty(kTheme, int(theme));
    row->setProperty(kEvent, event.index());
    column(row->body());
    connect(row, &OrvoExpandableRow::expandedChanged, this, [this, theme, event](bool open) {
      if (open) fillEvent(theme, event);
    });
    layout->addWidget(row);
  }
}

void OrvoOsSoundGallery::fillEvent(OrvoOsSoundTheme theme, OrvoOsSoundEvent event) {
  OrvoExpandableRow* row = eventRow(theme, event);
  if (!row || row->body()->property("orvoFilled").toBool()) return;
  row->body()->setProperty("orvoFilled", true);
  auto* layout = static_cast<QVBoxLayout*>(row->body()->layout());
  // The theme's own list: for a version-2 library the base variations, then the added ones.
  const OrvoOsSoundAssetList assets =
      engine_ && engine_->library() ? engine_->library()->assetsFor(theme, event) : OrvoOsSoundAssetList();
  // Without an engine, a library or a list the count is 0 and the row stays empty.
  const int count = assets ? int(assets->size()) : 0;
  for (int index = 0; index < count; ++index) {
    // The index counts from 0 and the label from 1, so index 0 reads "Variation 1". play() and
    // variationEntry() take the index.
    auto* entry = new OrvoListRow(QStringLiteral("Variation %1").arg(index + 1));
    entry->setProperty(kVariation, index);
    entry->setLeadingIcon(QStringLiteral("play_arrow"));
    entry->setDense(true);
    // A row can be opened while a preview is running, so its entries start in the current busy
    // state. Being in entries_, they are enabled with the others when the preview ends.
    entry->setEnabled(!busy_);
    QPointer<OrvoListRow> guard(entry);
    connect(entry, &OrvoListRow::clicked, this, [this, guard, theme, event, index] {
      if (!guard) return;
      // Press feedback looks for the engine at the press; the preview's own cue stands in for it.
      OrvoOsSoundControls::press(guard, [this, theme, event, index] { play(theme, event, index); })();
    });
    entries_.append(entry);
    layout->addWidget(entry);
  }
}

// Plays one variation and leaves the outcome in message_: nothing after a played sound, one
// sentence when the engine answers false, another when there is no engine or the preview throws.
// busy_ is set before the first suspension, so a second press meanwhile returns at once.
QCoro::Task<void> OrvoOsSoundGallery::play(OrvoOsSoundTheme theme, OrvoOsSoundEvent event, int index) {
  if (busy_) co_return;
  QPointer<OrvoOsSoundGallery> self(this);
  busy_ = true;
  message_.reset();
  showState();
  const QString failed = QStringLiteral("This sound could not play.");
  std::optional<QString> outcome;
  if (!engine_) {
    outcome = failed;
  } else {
    try {
      const bool played = co_await engine_->previewAsset(theme, event, index);
      if (!played) outcome = QStringLiteral("Sound is muted, suppressed, or unavailable.");
    } catch (...) {
      outcome = failed;
    }
  }
  // The page may have been deleted while the preview was awaited. This check has to come before
  // any member is touched, and outcome is a local so that it can be filled in before it.
  if (!self) co_return;
  message_ = outcome;
  busy_ = false;
  showState();
}

// play() calls this twice: at the start it hides the previous message and disables the entries, at
// the end it shows the new outcome and enables them again.
void OrvoOsSoundGallery::showState() {
  messageText_->setText(message_.value_or(QString()));
  messageText_->setVisible(message_.has_value());
  for (const auto& entry : entries_) {
    if (entry) entry->setEnabled(!busy_);
  }
}

void OrvoOsSoundGallery::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), OrvoThemeScope::of(this)->scaffoldBackgroundColor);
}

bool OrvoOsSoundGallery::event(QEvent* event) {
  // paintEvent() reads the background colour from the theme each time, so a repaint is enough.
  if (event->type() == orvoThemeChangeEventType()) update();
  return QWidget::event(event);
}

OrvoRoute* orvoSoundGalleryRoute(OrvoOsSoundEngine* engine) {
  OrvoRoute* route = orvoSpiritRoute(new OrvoOsSoundGallery(engine));
  OrvoOsSoundRouteSettings{.silent = true}.applyTo(route);
  return route;
}
