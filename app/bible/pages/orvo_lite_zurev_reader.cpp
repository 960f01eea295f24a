/*
 * Shows two volumes of numbered readings as searchable cards, and opens a reading on a page of its
 * own. Entries from the constructor or from the load go through rebuildIndex, which drops blank
 * ones, sorts the rest and splits them by volume. visible() filters the chosen volume by the query
 * and caches the result, and refresh() writes that list and the load state into the widgets, so a
 * change of query, volume or load state has to be followed by refresh(). A tapped card finds its
 * place in the visible list, and openEntry hands the reading page a copy of that list to step
 * through.
 */
#include "app/bible/pages/orvo_lite_zurev_reader.h"

#include <QtCore/QPointer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStackedLayout>
#include <algorithm>

#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/common/orvo_text.h"
#include "app/library/style/orvo_codex_style.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_design.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/theme/orvo_community_presentation.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_painted_text.h"

namespace {

// A list row is the card's height plus the gap, 124 + 10 = 134. The card paints only the upper
// 124, so the space between cards belongs to the row above it.
constexpr int kZurevCardHeight = 124;
constexpr int kZurevCardGap = 10;
constexpr double kReadingMaxWidth = 680;

QString zurevMark(OrvoZurevVolume volume) {
  return volume == OrvoZurevVolume::zurev ? QStringLiteral("ℵ") : QStringLiteral("R");
}

// The two volumes differ slightly in the dark colour handed to orvoCommunityBackground, so the
// colour has to be worked out again when the volume or the look changes. Both pages do this in
// their update methods.
QColor zurevPage(const QWidget* context, OrvoZurevVolume volume) {
  return orvoCommunityBackground(context,
                                 QColor::fromRgba(volume == OrvoZurevVolume::zurev ? 0xFF090D1A : 0xFF0D1426));
}

// On a tablet the body sits on the workspace backdrop, 8 pixels in from the sides.
QWidget* zurevTabletWindow(QWidget* content) {
  auto* holder = new QWidget;
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(8, 0, 8, 0);
  row->setSpacing(0);
  // Adding `content` to the row makes it a child of `holder`, so the backdrop that takes the
  // holder carries the whole body with it.
  row->addWidget(content);
  return new OrvoTamberloBackdrop(holder);
}

OrvoText* zurevText(const QString& text, OrvoText::Role role, const QString& name = {}) {
  auto* label = new OrvoText(text);
  label->setRole(role);
  label->setWordWrap(true);
  if (!name.isEmpty()) label->setObjectName(name);
  return label;
}

// Sets just the fields that are given. zurevStyle(21, 600), for example, leaves the colour empty,
// so that call fixes no ink of its own.
OrvoTextStyle zurevStyle(std::optional<double> size, std::optional<int> weight = {}, std::optional<QColor> color = {}) {
  OrvoTextStyle style;
  style.size = size;
  style.weight = weight;
  style.color = color;
  return style;
}

// A rounded panel in the theme's surface with a thin line, around a layout of its own.
class ZurevPanel : public QWidget {
 public:
  // The panel paints its surface and nothing else. Whoever creates it installs a layout with
  // margins wide enough to keep the children off the rounded corners.
  explicit ZurevPanel(double radius = 18) : radius_(radius) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The theme is looked up at each paint instead of being stored, so a repaint is enough to take
    // on new colours.
    const OrvoTheme theme = OrvoThemeScope::of(this);
    orvoPaintShape(painter, QRectF(rect()), OrvoShape{OrvoCornerRadii::all(radius_), OrvoBorderSide{theme->colorScheme.outline, 1}},
                   orvoWithOpacity(theme->colorScheme.surface, 0.92));
  }

 private:
  double radius_;
};

// The lines of `text` that fit `width`, at most `maxLines`, the last one cut with an ellipsis when
// more would follow.
QStringList zurevLines(const QString& text, const QFont& font, double width, int maxLines) {
  QStringList lines;
  QString flat = text;
  // One character replaces one character, so the text keeps its length and the line positions
  // below can index `flat` directly. Paragraphs run on into each other in the preview.
  flat.replace(u'\n', u' ');
  QTextLayout layout(flat, font);
  layout.beginLayout();
  while (lines.size() < maxLines) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    // True for the last permitted line when text remains after it. With maxLines 3 this is checked
    // at lines.size() == 2, and everything from the start of the third line is then elided to the
    // width, so the ellipsis falls at the card's edge instead of at a word break.
    if (lines.size() == maxLines - 1 && line.textStart() + line.textLength() < flat.size()) {
      lines << QFontMetricsF(font).elidedText(flat.mid(line.textStart()), Qt::ElideRight, width);
      break;
    }
    // A wrapped line includes the space it broke at; trimming removes it, along with any space at
    // the start that came from a line break.
    lines << flat.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines;
}

// One reading in the list: the verse number's badge, the heading, three lines of text, a chevron.
class ZurevEntryCard : public OrvoControl {
 public:
  explicit ZurevEntryCard(std::function<void(const OrvoZurevEntry&)> onOpen) : onOpen_(std::move(onOpen)) {
    orvoExposePaintedTexts(this);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
  }

  // Gives the card its entry. The object name joins volume and number, so readings with the same
  // number in different volumes still have different names.
  void bind(const OrvoZurevEntry& entry, bool tablet) {
    entry_ = entry;
    tablet_ = tablet;
    setObjectName(QStringLiteral("zurev-entry-") + orvoZurevVolumeName(entry.volume) + u'-' +
                  QString::number(entry.globalId));
    setAccessibleName(entry.heading());
    update();
  }
  const OrvoZurevEntry& entry() const { return entry_; }

  void activate() override {
    // The open pushes a page; let the press finish first.
    auto action = onOpen_;
    // The entry is copied because the call runs later from the event loop, when bind may have
    // given this card another one. The card is the context object of the call, so Qt drops it if
    // the card is destroyed first.
    const OrvoZurevEntry entry = entry_;
    QMetaObject::invokeMethod(this, [action, entry] { action(entry); }, Qt::QueuedConnection);
  }
  QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
  QString accessibleLabel() const override { return entry_.heading(); }

 protected:
  bool enterActivates() const override { return true; }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const OrvoTheme theme = this->theme();
    const OrvoColorScheme& s = theme->colorScheme;
    // Leaves the gap unpainted at the bottom of the row. Everything below is placed from this box
    // and not from rect().
    const QRectF box = QRectF(rect()).adjusted(0, 0, 0, -kZurevCardGap);
    const QColor fill = tablet_ ? orvoWithOpacity(s.surface, 0.78) : s.surface;
    // Hover and keyboard focus share the brighter, thicker outline; focus also gets the ring at
    // the end of the paint.
    const bool lit = states() & (OrvoState::hovered | OrvoState::focused);
    orvoPaintShape(painter, box,
                   OrvoShape{OrvoCornerRadii::all(16), OrvoBorderSide{lit ? s.primary : s.outline, lit ? 1.4 : 0.8}}, fill);

    const QRectF badge(box.left() + 14, box.top() + 16, 44, 44);
    painter.setPen(Qt::NoPen);
    painter.setBrush(orvoWithOpacity(s.primary, 0.2));
    painter.drawEllipse(badge);
    OrvoTextStyle badgeStyle = orvoThemed(*theme, zurevStyle(14, 700, s.onSurface));
    orvoDrawText(painter, this, badge, badgeStyle, QString::number(entry_.globalId), Qt::AlignCenter);

    // Text runs from the badge to the chevron's column. The badge ends at 14 + 44 = 58, so text
    // starts at 72; on a card 360 wide it stops at 320, which gives lines of 248.
    const double left = badge.right() + 14;
    const double right = box.right() - 40;
    OrvoTextStyle headingStyle = orvoThemed(*theme, zurevStyle(12, 700, s.secondary));
    headingStyle.letterSpacing = 0.6;
    if (tablet_) headingStyle.family = QString::fromLatin1(kOrvoDisplayFamily);
    orvoDrawText(painter, this, QRectF(left, box.top() + 14, right - left, 18), headingStyle, entry_.heading(),
                 Qt::AlignLeft | Qt::AlignVCenter);
    const OrvoTextStyle bodyStyle = orvoThemed(*theme, zurevStyle(15, 400, s.onSurface));
    // The same font measures the line breaks and sets the line height. Breaking with another font
    // than the one drawn would let lines run past `right` or wrap too early.
    const QFont font = orvoFontFor(this, bodyStyle);
    const double lineHeight = QFontMetricsF(font).height() + 2;
    double y = box.top() + 38;
    for (const QString& line : zurevLines(entry_.text, font, right - left, 3)) {
      orvoDrawText(painter, this, QRectF(left, y, right - left, lineHeight), bodyStyle, line,
                   Qt::AlignLeft | Qt::AlignVCenter);
      y += lineHeight;
    }
    painter.setFont(orvoIconFont(24));
    painter.setPen(s.primary);
    // The string is the icon's name, which the icon font set just above turns into a glyph; in a
    // text font it would appear as a word.
    painter.drawText(QRectF(box.right() - 36, box.top(), 28, box.height()), Qt::AlignCenter,
                     QStringLiteral("chevron_right"));
    if (hasFocus()) paintFocusRing(painter, box, OrvoCornerRadii::all(16));
  }

 private:
  std::function<void(const OrvoZurevEntry&)> onOpen_;
  OrvoZurevEntry entry_;
  bool tablet_ = false;
};

OrvoButton* pressButton(OrvoButtonKind kind, const QString& text, const QString& name, std::function<void()> action) {
  auto* button = new OrvoButton(kind, text);
  button->setObjectName(name);
  orvoConnectPress(button, std::move(action));
  return button;
}

// The app bar both pages share: the title widget, the back control, the given actions.
OrvoAppBar* zurevBar(QWidget* title, QList<QWidget*> actions) {
  OrvoAppBarConfig bar;
  bar.title = title;
  bar.actions = std::move(actions);
  return new OrvoAppBar(bar);
}

}  // namespace

// Index and query both pass through here, so a plain substring test ignores case and outer spaces:
// "  Grace " becomes "grace". Spaces inside the text are left as they are.
QString orvoZurevNormalize(const QString& text) { return orvoTrim(text).toLower(); }

// Joins volume title, chapter, number, heading and text into one searchable string, so a query can
// hit any of them. Numbers match as substrings too: "12" finds reading 112 as well as 12.
OrvoIndexedZurevEntry orvoIndexZurevEntry(const OrvoZurevEntry& entry) {
  const QString joined = orvoZurevVolumeTitle(entry.volume) + u' ' + QString::number(entry.chapter) + u' ' +
                         QString::number(entry.globalId) + u' ' + entry.heading() + u' ' + entry.text;
  return {entry, orvoZurevNormalize(joined)};
}

// Keeps the order of `indexed` and returns pointers into it, so the result is valid only while
// that list is neither changed nor destroyed. An empty query matches every entry. The query must
// already be normalized, since it is compared as it stands.
QList<const OrvoIndexedZurevEntry*> orvoFilterZurevEntries(const QList<OrvoIndexedZurevEntry>& indexed,
                                                          const QString& normalizedQuery) {
  QList<const OrvoIndexedZurevEntry*> shown;
  shown.reserve(indexed.size());
  for (const OrvoIndexedZurevEntry& item : indexed) {
    if (normalizedQuery.isEmpty() || item.searchText.contains(normalizedQuery)) shown.append(&item);
  }
  return shown;
}

// Builds the whole widget tree first, because refresh() touches widgets from nearly every section.
// Then the given entries are indexed and shown, and the load starts; until it succeeds, those
// entries stay readable.
OrvoLiteZurevReader::OrvoLiteZurevReader(QList<OrvoZurevEntry> initialEntries, Load load, QWidget* parent)
    : QWidget(parent), load_(std::move(load)) {
  setObjectName(QStringLiteral("zurev-reader"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* page = new QWidget;
  auto* pageColumn = new QVBoxLayout(page);
  pageColumn->setContentsMargins(0, 0, 0, 0);
  pageColumn->setSpacing(0);

  // App bar: overline and title, the information button.
  auto* titleBlock = new QWidget;
  auto* titleColumn = new QVBoxLayout(titleBlock);
  titleColumn->setContentsMargins(0, 0, 0, 0);
  titleColumn->setSpacing(0);
  OrvoText* overline = zurevText(QStringLiteral("THE ZURODIDE ZEZI"), &OrvoTextTheme::labelSmall);
  overline->setStyleOverride(zurevStyle(10, 700));
  titleColumn->addWidget(overline);
  // Titles and marks take the ink of the theme in force (the serif styles keep the base's colour).
  OrvoText* title = zurevText(QStringLiteral("Zurev Reader"), &OrvoTextTheme::titleMedium);
  title->setStyleOverride(zurevStyle(21, 600));
  titleColumn->addWidget(title);
  auto* information = new OrvoButton(OrvoButtonKind::icon, QString());
  information->setObjectName(QStringLiteral("zurev-information"));
  information->setIconName(QStringLiteral("info_outline"));
  information->setAccessibleName(QStringLiteral("About Zurev and Revelation"));
  OrvoTooltip::install(information, QStringLiteral("About Zurev and Revelation"));
  orvoConnectPress(information, [this] { showInformation(); });
  pageColumn->addWidget(zurevBar(titleBlock, {information}));

  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 12, 16, 0);
  column->setSpacing(12);

  // Header.
  header_ = new ZurevPanel(20);
  auto* headerRow = new QHBoxLayout(header_);
  headerRow->setContentsMargins(16, 14, 16, 14);
  headerRow->setSpacing(14);
  // This mark is fixed: it stays the same when the other volume is chosen. The marks that differ
  // by volume are on the selector buttons and the reading page.
  OrvoText* mark = zurevText(QStringLiteral("ℵ"), &OrvoTextTheme::titleMedium);
  mark->setStyleOverride(zurevStyle(30, 600));
  mark->setObjectName(QStringLiteral("zurev-header-mark"));
  mark->setWordWrap(false);
  headerRow->addWidget(mark, 0, Qt::AlignVCenter);
  auto* headerText = new QVBoxLayout;
  headerText->setSpacing(4);
  OrvoText* quiet = zurevText(QStringLiteral("A QUIET READING PLACE"), &OrvoTextTheme::labelSmall);
  quiet->setStyleOverride(zurevStyle(11, 700));
  headerText->addWidget(quiet);
  OrvoText* line = zurevText(QStringLiteral("Read the words clearly. Search the library directly."), &OrvoTextTheme::bodyLarge);
  line->setObjectName(QStringLiteral("zurev-header-line"));
  headerText->addWidget(line);
  headerRow->addLayout(headerText, 1);
  column->addWidget(header_);

  // Volume selector.
  auto* selector = new QHBoxLayout;
  selector->setSpacing(8);
  // The order matters: refresh() turns a button's index back into a volume by casting it, so the
  // buttons must stand in the order of the enum's values.
  for (const OrvoZurevVolume volume : {OrvoZurevVolume::zurev, OrvoZurevVolume::revelation}) {
    OrvoButton* segment = pressButton(OrvoButtonKind::outlined, zurevMark(volume) + QStringLiteral("   ") + orvoZurevVolumeTitle(volume),
                                      QStringLiteral("zurev-volume-") + orvoZurevVolumeName(volume),
                                      [this, volume] { selectVolume(volume); });
    segment->setCheckable(true);
    segments_ << segment;
    selector->addWidget(segment, 1);
  }
  column->addLayout(selector);

  // Search.
  search_ = new OrvoSearchField();
  search_->setObjectName(QStringLiteral("zurev-search"));
  if (auto* clear = search_->findChild<OrvoButton*>()) {
    clear->setObjectName(QStringLiteral("zurev-clear-search"));
    OrvoTooltip::install(clear, QStringLiteral("Clear search"));
    // The wrapped action is empty, so this connection changes nothing in the search itself. The
    // query follows the field through textChanged below.
    connect(clear, &OrvoButton::clicked, this, [this] { OrvoOsSoundControls::press(this, [] {})(); });
  }
  // Typing filters at once, through setQuery and refresh().
  connect(search_, &OrvoTextField::textChanged, this, [this](const QString& text) { setQuery(text); });
  column->addWidget(search_);

  // Count line.
  auto* countRow = new QHBoxLayout;
  count_ = zurevText(QString(), &OrvoTextTheme::labelLarge, QStringLiteral("zurev-result-count"));
  count_->setWordWrap(false);
  countRow->addWidget(count_, 1);
  // Text and notice are built once and stay in the layout; refresh() shows or hides them from
  // loading_ and loadError_.
  opening_ = zurevText(QStringLiteral("Opening library…"), &OrvoTextTheme::labelMedium, QStringLiteral("zurev-loading"));
  opening_->setWordWrap(false);
  countRow->addWidget(opening_);
  column->addLayout(countRow);

  // The notice of a failed load.
  notice_ = new ZurevPanel(18);
  notice_->setObjectName(QStringLiteral("zurev-load-error"));
  auto* noticeRow = new QHBoxLayout(notice_);
  noticeRow->setContentsMargins(16, 14, 16, 14);
  noticeRow->setSpacing(12);
  noticeRow->addWidget(new OrvoIcon(QStringLiteral("cloud_off"), 26), 0, Qt::AlignTop);
  auto* noticeText = new QVBoxLayout;
  noticeText->setSpacing(6);
  noticeText->addWidget(zurevText(QStringLiteral("The library could not open"), &OrvoTextTheme::titleMedium));
  noticeText->addWidget(zurevText(
      QStringLiteral("Your saved text remains unchanged. Try the library connection again when service returns."),
      &OrvoTextTheme::bodyMedium));
  // Goes through loadLibrary, which takes the notice away again before the new attempt starts.
  noticeText->addWidget(pressButton(OrvoButtonKind::filled, QStringLiteral("TRY AGAIN"), QStringLiteral("zurev-try-again"),
                                    [this] { loadLibrary(); }),
                        0, Qt::AlignLeft);
  noticeRow->addLayout(noticeText, 1);
  column->addWidget(notice_);

  // The content: cards, or the empty state.
  auto* contentHolder = new QWidget;
  content_ = new QStackedLayout(contentHolder);
  list_ = new OrvoLazyList;
  list_->setObjectName(QStringLiteral("zurev-reader-scroll"));
  list_->setRowHeight(kZurevCardHeight + kZurevCardGap);
  QPointer<OrvoLiteZurevReader> self(this);
  list_->setBuilder([this, self](int index) -> QWidget* {
    // The card opens the reading where its entry stands in the list shown at the tap.
    auto* card = new ZurevEntryCard([self](const OrvoZurevEntry& entry) {
      if (!self) return;
      const QList<const OrvoIndexedZurevEntry*>& shown = self->visible();
      for (int i = 0; i < shown.size(); ++i) {
        // Entries are compared by value because the list may have been filtered or reloaded since
        // the card was built, which would make its old index point elsewhere. If the entry is no
        // longer in the list, nothing opens.
        if (shown[i]->entry == entry) {
          self->openEntry(i);
          return;
        }
      }
    });
    // The list is created before chrome_, so the builder has to cope with a missing chrome; the
    // card then takes the phone look. followLayout rebuilds the cards when the layout changes to
    // tablet.
    card->bind(visible().value(index)->entry, chrome_ && chrome_->tablet());
    return card;
  });
  content_->addWidget(list_);

  empty_ = new QWidget;
  auto* emptyColumn = new QVBoxLayout(empty_);
  emptyColumn->setContentsMargins(16, 24, 16, 24);
  emptyColumn->setSpacing(10);
  emptyColumn->addStretch(1);
  emptyColumn->addWidget(new OrvoIcon(QStringLiteral("auto_stories"), 44), 0, Qt::AlignHCenter);
  emptyTitle_ = zurevText(QString(), &OrvoTextTheme::titleMedium, QStringLiteral("zurev-empty-title"));
  emptyTitle_->setAlignment(Qt::AlignHCenter);
  emptyColumn->addWidget(emptyTitle_);
  emptyText_ = zurevText(QString(), &OrvoTextTheme::bodyMedium, QStringLiteral("zurev-empty-text"));
  emptyText_->setAlignment(Qt::AlignHCenter);
  emptyColumn->addWidget(emptyText_);
  // Both buttons sit in the empty state, but refresh() shows one at a time: clearing when a search
  // found nothing, loading when the volume itself is empty.
  emptyClear_ = pressButton(OrvoButtonKind::outlined, QStringLiteral("CLEAR SEARCH"), QStringLiteral("zurev-empty-clear"),
                            [this] { clearSearch(); });
  emptyRefresh_ = pressButton(OrvoButtonKind::outlined, QStringLiteral("OPEN LIBRARY"),
                              QStringLiteral("zurev-empty-refresh"), [this] { loadLibrary(); });
  emptyColumn->addWidget(emptyClear_, 0, Qt::AlignHCenter);
  emptyColumn->addWidget(emptyRefresh_, 0, Qt::AlignHCenter);
  emptyColumn->addStretch(2);
  content_->addWidget(empty_);
  column->addWidget(contentHolder, 1);

  // Starts in the phone layout. followLayout corrects this when the page is resized or shown.
  chrome_ = new OrvoTamberloResponsiveChrome(false, body, zurevTabletWindow);
  pageColumn->addWidget(chrome_, 1);

  // A starting colour only; the refresh() at the end of the constructor replaces it with the
  // colour for the chosen volume.
  background_ = new OrvoColoredBox(QColor::fromRgba(0xFF090D1A), page);
  outer->addWidget(new OrvoCodexThemeScope(background_));
  // Page colour and the selected button's style are computed in refresh() and set by hand, so a
  // change of look needs another run of it.
  orvoWatchTamberloLook(this, [this] { refresh(); });

  rebuildIndex(initialEntries);
  refresh();
  loadLibrary();
}

OrvoLiteZurevReader::~OrvoLiteZurevReader() = default;

// Replaces all entries. Those with blank text are left out here, so they count neither in the
// totals nor in the search.
void OrvoLiteZurevReader::rebuildIndex(const QList<OrvoZurevEntry>& entries) {
  QList<OrvoIndexedZurevEntry> indexed;
  indexed.reserve(entries.size());
  for (const OrvoZurevEntry& entry : entries) {
    if (!orvoIsBlank(entry.text)) indexed.append(orvoIndexZurevEntry(entry));
  }
  // Sorts by volume, then by number. The sort is stable, so entries that share both keep the order
  // in which they were delivered.
  std::stable_sort(indexed.begin(), indexed.end(), [](const OrvoIndexedZurevEntry& a, const OrvoIndexedZurevEntry& b) {
    if (a.entry.volume != b.entry.volume) return int(a.entry.volume) < int(b.entry.volume);
    return a.entry.globalId < b.entry.globalId;
  });
  byVolume_.clear();
  // Indexing creates an empty list for the volume. With both present from the start, later lookups
  // by volume find a list even when a volume has no readings.
  byVolume_[OrvoZurevVolume::zurev];
  byVolume_[OrvoZurevVolume::revelation];
  for (OrvoIndexedZurevEntry& item : indexed) byVolume_[item.entry.volume].append(std::move(item));
  // The cached list holds pointers into the entries just cleared, so it must go before visible()
  // is called again. The raised generation also keeps a result made for the old entries from
  // matching.
  ++generation_;
  memo_.reset();
}

// Returns the filtered list of the chosen volume, filtering again only when the entries, the
// volume or the normalized query changed. The reference and the pointers in it last until the next
// such change, so callers should not keep them.
const QList<const OrvoIndexedZurevEntry*>& OrvoLiteZurevReader::visible() {
  const QString normalized = orvoZurevNormalize(query_);
  // The normalized query is compared, not the typed one: going from "grace" to "Grace " reuses the
  // list.
  if (memo_ && memo_->generation == generation_ && memo_->volume == volume_ && memo_->query == normalized) {
    return memo_->list;
  }
  memo_ = Memo{generation_, volume_, normalized, orvoFilterZurevEntries(byVolume_[volume_], normalized)};
  return memo_->list;
}

// Copies the entries out of the index, so the result stays valid when a later load replaces the
// index.
QList<OrvoZurevEntry> OrvoLiteZurevReader::visibleEntries() {
  QList<OrvoZurevEntry> entries;
  for (const OrvoIndexedZurevEntry* item : visible()) entries.append(item->entry);
  return entries;
}

// An unchanged text returns early, which spares a refresh when the field reports what query_
// already holds.
void OrvoLiteZurevReader::setQuery(const QString& text) {
  if (text == query_) return;
  query_ = text;
  refresh();
}

void OrvoLiteZurevReader::selectVolume(OrvoZurevVolume volume) {
  if (volume == volume_) return;
  // Clearing the field can come back through textChanged into setQuery while volume_ still has its
  // old value. query_ is therefore cleared again below and the final refresh() runs after the
  // change of volume, so the end state is the same either way.
  search_->lineEdit()->clear();
  search_->lineEdit()->clearFocus();
  volume_ = volume;
  query_.clear();
  refresh();
}

// Unlike selectVolume, this puts the focus back in the field, so a new search can be typed
// straight away.
void OrvoLiteZurevReader::clearSearch() {
  search_->lineEdit()->clear();
  query_.clear();
  search_->lineEdit()->setFocus(Qt::OtherFocusReason);
  refresh();
}

// Lets one load run at a time; a call during a load does nothing. The flags are set and shown
// before runLoad because it can finish within this very call, and setting them afterwards would
// overwrite its result.
void OrvoLiteZurevReader::loadLibrary() {
  if (loading_) return;
  loading_ = true;
  loadError_ = false;
  refresh();
  runLoad();
}

// Runs the load and takes over its result. Anything thrown, before or during the wait, ends as an
// empty `entries` and shows the notice, while the readings already indexed stay in place.
QCoro::Task<void> OrvoLiteZurevReader::runLoad() {
  QPointer<OrvoLiteZurevReader> self(this);
  // The copy lives in the coroutine's own frame, so the callable survives the wait even if the
  // reader is destroyed meanwhile.
  const Load load = load_;
  std::optional<QList<OrvoZurevEntry>> entries;
  try {
    // Thrown inside the try, so an absent loader takes the same path as a failed load. Nothing is
    // awaited in that case.
    if (!load) throw OrvoStateError(QStringLiteral("The library is not connected."));
    auto loading = load();
    entries = co_await loading;
  } catch (...) {
    entries.reset();
  }
  // The reader may have been closed during the wait. This check must come before the first use of
  // a member after the co_await.
  if (!self) co_return;
  loading_ = false;
  // A successful load with no readings still counts as a result: it empties the index and leads to
  // the empty state, not to the error notice.
  if (entries) {
    rebuildIndex(*entries);
  } else {
    loadError_ = true;
  }
  refresh();
}

// `position` counts within the visible list, and that list is what the page receives. Opening the
// second of three search results therefore shows "2 / 3", and the page's buttons stay within the
// results. A position out of range, or a reader outside a navigator, opens nothing.
void OrvoLiteZurevReader::openEntry(int position) {
  const QList<OrvoZurevEntry> entries = visibleEntries();
  if (position < 0 || position >= entries.size()) return;
  search_->lineEdit()->clearFocus();
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
  if (!navigator) return;
  navigator->push(orvoSpiritRoute(new OrvoZurevReadingPage(entries, position), {}, QStringLiteral("/zurev/read")));
}

void OrvoLiteZurevReader::showInformation() {
  auto* text = zurevText(
      QStringLiteral("In Velmor OS, Zurev is the holy revelatory document compiled from AI responses in the Revavu "
                     "Zozer.\n\nRevelation collects responses from Bible Chat and Bible revelations. These are the "
                     "app’s saved conversation volumes, separate from the biblical Book of Revelation.\n\nChoose a "
                     "volume, search its words, and open a reading. The original saved text is preserved."),
      &OrvoTextTheme::bodyLarge, QStringLiteral("zurev-information-text"));
  auto* scroll = new OrvoScrollView(text);
  scroll->setMinimumHeight(220);
  auto* dialog = new OrvoDialogBox(QStringLiteral("Zurev and Revelation"), scroll,
                                   {OrvoDialogAction{QStringLiteral("Close"), {}, true, {}}});
  dialog->setObjectName(QStringLiteral("zurev-information-dialog"));
  orvoShowDialog(this, new OrvoCodexThemeScope(dialog));
}

// Brings the widgets into line with volume_, query_, loading_, loadError_ and the index. It
// changes none of these, so it can be called as often as needed.
void OrvoLiteZurevReader::refresh() {
  const QString trimmed = orvoTrim(query_);
  // A query of spaces alone does not count as a search. visible() normalizes it to an empty string
  // as well, so count line and list agree on showing the whole volume.
  const bool searching = !trimmed.isEmpty();
  const QList<const OrvoIndexedZurevEntry*>& shown = visible();

  background_->setColor(zurevPage(this, volume_));
  for (int i = 0; i < segments_.size(); ++i) {
    const bool selected = OrvoZurevVolume(i) == volume_;
    segments_[i]->setChecked(selected);
    // The button that is not selected gets an empty style, which takes off the highlight it may
    // have had before.
    OrvoButtonStyle style;
    if (selected) {
      const OrvoTheme theme = OrvoThemeScope::of(segments_[i]);
      style.backgroundColor = orvoEnabledStates(orvoWithOpacity(theme->colorScheme.primary, 0.28));
      style.side = orvoAllStates(std::optional(OrvoBorderSide{theme->colorScheme.primary, 1.4}));
    }
    segments_[i]->setStyleOverride(style);
  }
  const QString title = orvoZurevVolumeTitle(volume_);
  search_->setLabel(QStringLiteral("Search ") + title);
  search_->setHint(QStringLiteral("Search ") + title);

  // While searching, the number is that of the matches; otherwise it is the volume's total.
  count_->setText(searching ? QString::number(shown.size()) + QStringLiteral(" results")
                            : QString::number(byVolume_[volume_].size()) + QStringLiteral(" numbered readings"));
  opening_->setVisible(loading_);
  notice_->setVisible(loadError_);

  // During a load or after a failure the empty state stays away, as it would claim that there are
  // no readings when that is not yet known. The list is shown instead, even with no rows.
  const bool empty = !loading_ && !loadError_ && shown.isEmpty();
  if (empty) {
    emptyTitle_->setText(searching ? QStringLiteral("No reading contains those words") : QStringLiteral("No saved readings yet"));
    emptyText_->setText(searching ? QStringLiteral("Try another word, chapter, or verse number.")
                                  : QStringLiteral("This shared volume has no saved readings yet."));
    emptyClear_->setVisible(searching);
    emptyRefresh_->setVisible(!searching);
  }
  content_->setCurrentWidget(empty ? empty_ : static_cast<QWidget*>(list_));
  // A stack is as tall as its tallest page: the hidden empty state would squeeze the notice above.
  empty_->setSizePolicy(QSizePolicy::Preferred, empty ? QSizePolicy::Preferred : QSizePolicy::Ignored);
  // The count alone does not tell the list that its content changed: five results may give way to
  // five others. The refresh after it covers that case.
  list_->setCount(int(shown.size()));
  list_->refresh();
}

// Runs on every resize and show, so it returns early when nothing changed. On a real change the
// cards are rebuilt, because each is told its layout in bind and paints its fill and heading font
// by it.
void OrvoLiteZurevReader::followLayout() {
  const bool tablet = tabletZurev(this);
  if (chrome_->tablet() == tablet) return;
  chrome_->setTablet(tablet);
  list_->refresh();
}

void OrvoLiteZurevReader::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  followLayout();
}

void OrvoLiteZurevReader::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  followLayout();
}

// The reading page.

OrvoZurevReadingPage::OrvoZurevReadingPage(QList<OrvoZurevEntry> entries, int startIndex, QWidget* parent)
    : QWidget(parent), entries_(std::move(entries)) {
  setObjectName(QStringLiteral("zurev-reading-page"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* page = new QWidget;
  auto* pageColumn = new QVBoxLayout(page);
  pageColumn->setContentsMargins(0, 0, 0, 0);
  pageColumn->setSpacing(0);

  barTitle_ = zurevText(QString(), &OrvoTextTheme::titleMedium);
  barTitle_->setStyleOverride(zurevStyle(21, 600));
  barTitle_->setWordWrap(false);
  auto* copyButton = new OrvoButton(OrvoButtonKind::icon, QString());
  copyButton->setObjectName(QStringLiteral("zurev-copy-entry"));
  copyButton->setIconName(QStringLiteral("content_copy"));
  copyButton->setAccessibleName(QStringLiteral("Copy reading"));
  OrvoTooltip::install(copyButton, QStringLiteral("Copy reading"));
  orvoConnectPress(copyButton, [this] { copy(); });
  pageColumn->addWidget(zurevBar(barTitle_, {copyButton}));

  auto* body = new QWidget;
  auto* bodyColumn = new QVBoxLayout(body);
  bodyColumn->setContentsMargins(0, 0, 0, 0);
  bodyColumn->setSpacing(0);

  auto* scrolled = new QWidget;
  auto* scrolledColumn = new QVBoxLayout(scrolled);
  scrolledColumn->setContentsMargins(16, 16, 16, 24);
  card_ = new ZurevPanel(22);
  // The phone limit; followLayout lifts it on a tablet.
  card_->setMaximumWidth(int(kReadingMaxWidth));
  auto* cardColumn = new QVBoxLayout(card_);
  cardColumn->setContentsMargins(22, 22, 22, 26);
  cardColumn->setSpacing(14);
  mark_ = zurevText(QString(), &OrvoTextTheme::titleMedium, QStringLiteral("zurev-reading-mark"));
  mark_->setStyleOverride(zurevStyle(30, 600));
  mark_->setAlignment(Qt::AlignHCenter);
  cardColumn->addWidget(mark_);
  heading_ = zurevText(QString(), &OrvoTextTheme::labelLarge, QStringLiteral("zurev-reading-heading"));
  heading_->setAlignment(Qt::AlignHCenter);
  cardColumn->addWidget(heading_);
  text_ = zurevText(QString(), &OrvoTextTheme::bodyLarge, QStringLiteral("zurev-reading-text"));
  OrvoTextStyle reading = zurevStyle(19);
  reading.height = 1.66;
  text_->setStyleOverride(reading);
  text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  text_->setSelectable(true);
  cardColumn->addWidget(text_);
  // The card grows to its widest (680, or all of a tablet's width), centred.
  auto* cardRow = new QHBoxLayout;
  cardRow->addStretch(1);
  // Against a stretch of 1 on each side, 1000 gives the card nearly all the width until it reaches
  // its maximum. In a row 1000 wide the card stops at 680 and about 160 remains on each side.
  cardRow->addWidget(card_, 1000);
  cardRow->addStretch(1);
  scrolledColumn->addLayout(cardRow);
  scrolledColumn->addStretch(1);
  auto* scroll = new OrvoScrollView(scrolled);
  scroll->setObjectName(QStringLiteral("zurev-reading-scroll"));
  bodyColumn->addWidget(scroll, 1);

  auto* bottom = new QHBoxLayout;
  bottom->setContentsMargins(16, 8, 16, 12);
  previous_ = pressButton(OrvoButtonKind::outlined, QStringLiteral("PREVIOUS"), QStringLiteral("zurev-previous"),
                          [this] { move(-1); });
  previous_->setIconName(QStringLiteral("arrow_back"));
  next_ = pressButton(OrvoButtonKind::filled, QStringLiteral("NEXT"), QStringLiteral("zurev-next"), [this] { move(1); });
  next_->setIconName(QStringLiteral("arrow_forward"));
  position_ = zurevText(QString(), &OrvoTextTheme::labelLarge, QStringLiteral("zurev-reading-position"));
  position_->setWordWrap(false);
  position_->setAlignment(Qt::AlignCenter);
  bottom->addWidget(previous_);
  bottom->addWidget(position_, 1);
  bottom->addWidget(next_);
  bodyColumn->addLayout(bottom);

  chrome_ = new OrvoTamberloResponsiveChrome(false, body, zurevTabletWindow);
  pageColumn->addWidget(chrome_, 1);
  background_ = new OrvoColoredBox(QColor::fromRgba(0xFF090D1A), page);
  outer->addWidget(new OrvoCodexThemeScope(background_));
  // Shows the current entry again, which works out the page colour for the new look without losing
  // the place.
  orvoWatchTamberloLook(this, [this] { showEntry(index_); });

  // With no entries, size - 1 would be -1 and std::clamp would get an upper bound below its lower
  // one; max keeps it at 0. With four entries, a start index of 9 becomes 3.
  const int last = std::max<int>(0, int(entries_.size()) - 1);
  showEntry(std::clamp(startIndex, 0, last));
}

// Fills the page from one entry. The index must be valid unless the list is empty; then a default
// entry stands in, the position reads "0 / 0" and both buttons are disabled.
void OrvoZurevReadingPage::showEntry(int index) {
  index_ = index;
  const bool any = !entries_.isEmpty();
  const OrvoZurevEntry shown = any ? entries_[index_] : OrvoZurevEntry{};
  background_->setColor(zurevPage(this, shown.volume));
  barTitle_->setText(orvoZurevVolumeTitle(shown.volume));
  mark_->setText(zurevMark(shown.volume));
  heading_->setText(any ? shown.heading() : QString());
  text_->setText(shown.text);
  position_->setText(QString::number(any ? index_ + 1 : 0) + QStringLiteral(" / ") + QString::number(entries_.size()));
  previous_->setEnabled(index_ > 0);
  // The size is signed, so an empty list compares 0 < -1 and the button stays disabled. With three
  // entries, index 2 is the last and disables it too.
  next_->setEnabled(index_ < entries_.size() - 1);
}

// Steps by one in either direction and stops at the ends without wrapping round.
void OrvoZurevReadingPage::move(int step) {
  const int target = index_ + step;
  if (target < 0 || target >= entries_.size()) return;
  showEntry(target);
}

// Copies heading and text with a blank line between them. The confirmation appears only while the
// page is visible, but the clipboard is filled either way.
void OrvoZurevReadingPage::copy() {
  if (entries_.isEmpty()) return;
  const OrvoZurevEntry& shown = entries_[index_];
  QGuiApplication::clipboard()->setText(shown.heading() + QStringLiteral("\n\n") + shown.text);
  if (isVisible()) orvoShowSnackBar(this, OrvoSnackBarRequest{QStringLiteral("Reading copied"), 1000});
}

void OrvoZurevReadingPage::followLayout() {
  const bool tablet = tabletZurev(this);
  // QWIDGETSIZE_MAX is Qt's value for no limit, so on a tablet the card may take the full width;
  // going back to the phone layout restores 680.
  card_->setMaximumWidth(tablet ? QWIDGETSIZE_MAX : int(kReadingMaxWidth));
  chrome_->setTablet(tablet);
}

void OrvoZurevReadingPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  followLayout();
}

void OrvoZurevReadingPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  followLayout();
}
