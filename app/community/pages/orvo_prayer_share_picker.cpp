/*
 * Lists the built-in prayers as cards, narrows them by typed text and hands the chosen one back.
 * The prayers are read from a bundled JSON asset at first use; the constructor makes a card for
 * each, and typing only shows or hides cards. A card's index in cards_ equals its prayer's index
 * in the list, and filtering, choosing and the reported positions all rest on that. Colours are
 * kept apart from the build, in restyle, which runs on polish and on a theme change.
 */
#include "app/community/pages/orvo_prayer_share_picker.h"

#include <QtCore/QFile>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <nlohmann/json.hpp>

#include "app/common/orvo_json.h"

#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/orvo_community_presentation.h"

namespace {

// Returns either exactly kOrvoSharedPrayerCount prayers or none, so callers must cope with an
// empty list. Both failures are logged and neither stops the program.
QStringList readSharedPrayers() {
  QFile file(QStringLiteral(":/assets/community/shared_prayers.json"));
  QStringList prayers;
  if (!file.open(QIODevice::ReadOnly)) {
    orvoLog("Community", QStringLiteral("The shared prayers are missing from the app's assets"));
    return prayers;
  }
  const QByteArray bytes = file.readAll();
  const OrvoJson json = orvoJsonParseOrNull(bytes);
  // Anything but an array skips the loop, leaves the list empty and is then caught by the count
  // test below.
  if (json.is_array()) {
    for (const auto& item : json) {
      if (item.is_string()) prayers << QString::fromStdString(item.get<std::string>());
    }
  }
  // Entries that are not strings were skipped, which would shift the later positions. With 154
  // strings and one number the count is 154, so the whole list is dropped.
  if (prayers.size() != kOrvoSharedPrayerCount) {
    orvoLog("Community", QStringLiteral("The shared prayers asset is damaged"));
    prayers.clear();
  }
  return prayers;
}

// One card: the prayer's number in the whole table, its text and "Place in message".
class PrayerCard : public QWidget {
 public:
  // The position counts from 0 in object names and in the callback, but from 1 in the visible
  // number: position 0 gives "qnm-prayer-card-0" and "PRAYER 1".
  PrayerCard(int position, const QString& prayer, std::function<void(int)> choose) {
    setObjectName(QStringLiteral("qnm-prayer-card-%1").arg(position));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    icon = new OrvoIcon(QStringLiteral("volunteer_activism"), 20);
    head->addWidget(icon);
    number = new OrvoText(QStringLiteral("PRAYER %1").arg(position + 1));
    number->setObjectName(QStringLiteral("qnm-prayer-number"));
    number->setRole(&OrvoTextTheme::labelLarge);
    head->addWidget(number, 1);
    column->addLayout(head);
    // Trimmed for display only. The picker hands on the stored text, which it looks up by
    // position.
    text = new OrvoText(orvoTrim(prayer));
    text->setObjectName(QStringLiteral("qnm-prayer-text"));
    text->setWordWrap(true);
    text->setBreaksLongWords(true);
    text->setRole(&OrvoTextTheme::bodyLarge);
    column->addWidget(text);
    place = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Place in message"));
    place->setObjectName(QStringLiteral("qnm-prayer-choice-%1").arg(position));
    place->setIconName(QStringLiteral("add_comment"));
    QObject::connect(place, &QAbstractButton::clicked, this, [choose, position] { choose(position); });
    column->addWidget(place);
  }
  OrvoIcon* icon;
  OrvoText* number;
  OrvoText* text;
  OrvoButton* place;
  // Both colours stay unset until the picker's restyle fills them in, and paintEvent reads them
  // from here.
  QColor fill, border;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset of half a unit on each side leaves room for the 1.0 border inside the widget. A
    // card 300 wide is drawn from 0.5 to 299.5.
    orvoPaintShape(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                   OrvoShape{OrvoCornerRadii::all(16), OrvoBorderSide{border, 1.0}}, fill);
  }
};

}  // namespace

// The first call reads the asset and later calls return the same list. An empty list from a failed
// read is kept too, so there is no second attempt.
const QStringList& orvoSharedPrayers() {
  static const QStringList prayers = readSharedPrayers();
  return prayers;
}

OrvoPrayerSharePicker::OrvoPrayerSharePicker(QWidget* parent)
    : QWidget(parent),
      search_(new OrvoSearchField(QStringLiteral("Search peace, healing, joy…"))),
      count_(new OrvoText),
      empty_(new OrvoText(QStringLiteral("No prayers found. Try peace, mercy, or hope."))),
      scroll_(new OrvoScrollView) {
  setObjectName(QStringLiteral("qnm-prayer-share-picker"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  OrvoAppBarConfig bar;
  bar.title = new OrvoText(QStringLiteral("Prayer Share"));
  outer->addWidget(new OrvoAppBar(bar));

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 18, 20, 24);
  column->setSpacing(12);
  auto* heading = new OrvoText(QStringLiteral("A prayer to share"));
  heading->setObjectName(QStringLiteral("qnm-prayer-heading"));
  OrvoTextStyle serif;
  serif.family = QString::fromLatin1(kOrvoDisplayFamily);
  serif.size = 28;
  heading->setStyleOverride(serif);
  heading->setWordWrap(true);
  column->addWidget(heading);
  auto* line = new OrvoText(QStringLiteral("Choose a prayer, review it in your message, then send when you are ready."));
  line->setWordWrap(true);
  column->addWidget(line);
  search_->setObjectName(QStringLiteral("qnm-prayer-search"));
  column->addWidget(search_);
  count_->setObjectName(QStringLiteral("qnm-prayer-count"));
  count_->setRole(&OrvoTextTheme::labelMedium);
  column->addWidget(count_);
  empty_->setObjectName(QStringLiteral("qnm-prayer-empty"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setWordWrap(true);
  column->addWidget(empty_);
  const QStringList& prayers = orvoSharedPrayers();
  // Cards are appended in table order and never reordered, which keeps cards_[i] and prayers[i] in
  // step. With no prayers loaded there are no cards, and filter() shows the empty text.
  for (int position = 0; position < prayers.size(); ++position) {
    auto* card = new PrayerCard(position, prayers[position], [this](int chosen) { choose(chosen); });
    column->addWidget(card);
    cards_.append(card);
  }
  column->addStretch(1);
  scroll_->setObjectName(QStringLiteral("qnm-prayer-list"));
  scroll_->setWidget(content);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll_, 1);

  connect(search_, &OrvoTextField::textChanged, this, [this](const QString& text) {
    query_ = text;
    filter();
  });
  // The first pass has an empty query. It shows every card, fills the count and hides the empty
  // text if there are prayers.
  filter();
}

// The total is the fixed constant and not the number loaded. Three matches read "3 of 155
// prayers", and a failed load reads "0 of 155 prayers".
QString OrvoPrayerSharePicker::countText() const {
  return QStringLiteral("%1 of %2 prayers").arg(shown_.size()).arg(kOrvoSharedPrayerCount);
}

// The query is trimmed and lowercased, then sought as one piece in each lowercased prayer. " Peace
// " finds "peace", while two words match only where they stand together just as typed. Going
// through the cards in order keeps shown_ ascending.
void OrvoPrayerSharePicker::filter() {
  const QString q = orvoTrim(query_).toLower();
  const QStringList& prayers = orvoSharedPrayers();
  shown_.clear();
  for (int position = 0; position < cards_.size(); ++position) {
    const bool match = q.isEmpty() || prayers[position].toLower().contains(q);
    cards_[position]->setVisible(match);
    if (match) shown_.append(position);
  }
  count_->setText(countText());
  empty_->setVisible(shown_.isEmpty());
}

// The signal goes out whether or not the picker is a navigator page. It closes itself only when it
// is the widget of the current route, so a picker embedded in another page does not pop that page.
// An index out of range gives an empty text.
void OrvoPrayerSharePicker::choose(int position) {
  const QString prayer = orvoSharedPrayers().value(position);
  Q_EMIT chosen(prayer);
  if (OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
      navigator && navigator->currentRoute() && navigator->currentRoute()->widget() == this) {
    navigator->pop(prayer);
  }
}

bool OrvoPrayerSharePicker::event(QEvent* event) {
  // Polish gives the first colours, before the widget is first shown, and the theme event renews
  // them. The event still goes on to the base class.
  if (event->type() == orvoThemeChangeEventType() || event->type() == QEvent::Polish) restyle();
  return QWidget::event(event);
}

void OrvoPrayerSharePicker::restyle() {
  const OrvoTheme t = OrvoThemeScope::of(this);
  const QColor accent = orvoCommunityAccent(this, t->colorScheme.primary);
  const QColor ink = orvoCommunityInk(this, t->colorScheme.onSurface);
  const QColor muted = orvoCommunityMuted(this, t->colorScheme.onSurfaceVariant);
  const QColor surface = orvoCommunitySurface(this, t->colorScheme.surface);
  const QColor border = orvoCommunityBorder(this, t->colorScheme.outlineVariant);
  OrvoTextStyle mutedStyle;
  mutedStyle.color = muted;
  count_->setStyleOverride(mutedStyle);
  empty_->setStyleOverride(mutedStyle);
  OrvoTextStyle numberStyle;
  numberStyle.color = accent;
  numberStyle.letterSpacing = 1.0;
  OrvoTextStyle inkStyle;
  inkStyle.color = ink;
  for (QWidget* widget : cards_) {
    // The cast holds because the constructor puts nothing but PrayerCard objects into cards_.
    auto* card = static_cast<PrayerCard*>(widget);
    card->fill = surface;
    card->border = border;
    card->icon->setColor(accent);
    card->number->setStyleOverride(numberStyle);
    card->text->setStyleOverride(inkStyle);
    // Fill and border are plain members that only paintEvent reads, so changing them needs an
    // explicit repaint.
    card->update();
  }
}
