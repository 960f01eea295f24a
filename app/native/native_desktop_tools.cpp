/*
 * Builds two desktop tool pages, a session notebook and a set of route pages, inside a shared
 * shell with a back button and titles. Small builder functions make the cards, rows and lists;
 * their texts carry size, weight and tone as properties, and the box around them turns these into
 * a style when it receives a palette. A user's action first changes the data held by the page,
 * such as notes, drafts or status, and then the widgets that show it are built anew. Replaced
 * widgets are deleted later, because the action may have come from one of them.
 */
#include "app/native/native_desktop_tools.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QStackedWidget>

#include "app/native/native_suite_field.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text.h"

namespace {
namespace desktoptools {

using ToolPalette = NativeSuiteBox::Palette;

// Without a palette the suite's own default is used. The reference may point into the given
// palette, so use it only while that lives.
const OrvoTamberloPalette& colorsOf(ToolPalette palette) { return palette ? *palette : nativeSuitePalette(nullptr); }

// A done reminder's text, struck through in whatever font it is given.
class StruckText : public OrvoText {
 public:
  using OrvoText::OrvoText;

 protected:
  // A new font arrives without the strike, so it is added after the base class has handled the
  // change. setFont() sends another FontChange; the strikeOut() test ends that round, which would
  // otherwise repeat without end.
  bool event(QEvent* event) override {
    const bool handled = OrvoText::event(event);
    if (event->type() == QEvent::FontChange && !font().strikeOut()) {
      QFont struck = font();
      struck.setStrikeOut(true);
      setFont(struck);
    }
    return handled;
  }
};

// Makes a label without a style. Size, weight and tone are kept as properties, which followTexts()
// on a box around the label turns into a font and colour. Without such a box they have no effect.
OrvoText* text(const QString& shown, double size, int weight, bool muted = false, bool struck = false) {
  auto* label = struck ? new StruckText(shown) : new OrvoText(shown);
  const bool wrap = true;
  label->setWordWrap(wrap);
  label->setProperty("nativeSize", size);
  label->setProperty("nativeWeight", weight);
  label->setProperty("nativeMuted", muted);
  return label;
}

// Restyles the texts made by text() inside `box` with the palette it stands under.
void followTexts(NativeSuiteBox* box, std::optional<QColor> (*accent)(const OrvoTamberloPalette&) = nullptr) {
  // The search runs anew at each call and reaches nested widgets, so labels added to the box later
  // are picked up the next time a look arrives.
  box->onLook([box, accent](ToolPalette given) {
    const OrvoTamberloPalette& p = colorsOf(given);
    for (OrvoText* label : box->findChildren<OrvoText*>()) {
      if (!label->property("nativeSize").isValid()) continue;
      QColor color = label->property("nativeMuted").toBool() ? p.muted : p.ink;
      // An accented text ignores the muted tone. It takes the colour from accent when there is one
      // and it gives a value, and the action colour otherwise.
      if (label->property("nativeAccent").toBool()) color = accent ? accent(p).value_or(p.action) : p.action;
      label->setStyleOverride(nativeTextStyle(label->property("nativeSize").toDouble(), color,
                                              label->property("nativeWeight").toInt()));
    }
    // The icons below the box are recoloured too, so an icon colour set elsewhere would not last.
    for (OrvoIcon* icon : box->findChildren<OrvoIcon*>()) icon->setColor(p.action);
  });
}

// A plain column for a list's content.
NativeSuiteBox* column(int spacing = 12) {
  auto* box = new NativeSuiteBox(0);
  box->column()->setSpacing(spacing);
  // Headings and empty-list texts have no box of their own and get their style through this one.
  followTexts(box);
  return box;
}

QWidget* heading(const QString& shown) { return text(shown, 20, 800); }

QWidget* notice(const QString& title, const QString& body) {
  auto* box = new NativeSuiteBox(18);
  box->setColors([](ToolPalette p) { return NativeBoxColors{colorsOf(p).surface, colorsOf(p).border}; });
  box->column()->setContentsMargins(16, 14, 16, 14);
  box->column()->setSpacing(6);
  OrvoText* titleText = text(title, 15, 800);
  // Set before followTexts(), with no accent function given there, so the title takes the action
  // colour.
  titleText->setProperty("nativeAccent", true);
  box->column()->addWidget(titleText);
  box->column()->addWidget(text(body, 14, 400));
  followTexts(box);
  return box;
}

QWidget* statusText(const QString& shown) {
  auto* box = new NativeSuiteBox(0);
  box->setObjectName(QStringLiteral("native-desktop-tool-status"));
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addWidget(new OrvoIcon(QStringLiteral("info_outline"), 20), 0, Qt::AlignTop);
  row->addWidget(text(shown, 14, 600), 1);
  box->column()->addLayout(row);
  followTexts(box);
  return box;
}

// Returns a bare label, so it has to stand inside a column() or another box that follows its
// texts.
QWidget* emptyText(const QString& shown) {
  OrvoText* label = text(shown, 14, 400, true);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

// Builds a card with a remove button for one note or draft. The key names both parts:
// native-notebook-note-0 gives native-notebook-note-0-remove. The tile does not remove itself;
// onRemove must change the data and rebuild the list.
QWidget* recordTile(const QString& key, const QString& shown, const QString& kind, const QString& icon,
                    std::function<void()> onRemove) {
  auto* box = new NativeSuiteBox(18);
  box->setObjectName(key);
  box->setMinimumHeight(64);
  box->setColors([](ToolPalette p) { return NativeBoxColors{colorsOf(p).panel, colorsOf(p).border}; });
  auto* row = new QHBoxLayout;
  row->setContentsMargins(14, 8, 6, 8);
  row->setSpacing(12);
  row->addWidget(new OrvoIcon(icon, 24), 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  OrvoText* record = text(shown, 15, 700);
  record->setBreaksLongWords(true);  // a note as written
  texts->addWidget(record);
  texts->addWidget(text(kind, 12, 400, true));
  row->addLayout(texts, 1);
  auto* remove = new OrvoButton(OrvoButtonKind::icon, QString());
  remove->setObjectName(key + QStringLiteral("-remove"));
  remove->setIconName(QStringLiteral("delete_outline"));
  // The record's own text goes into the name, so several remove buttons can be told apart by a
  // screen reader or tooltip.
  const QString tip = QStringLiteral("Remove \u201C") + shown + QStringLiteral("\u201D");
  remove->setAccessibleName(tip);
  OrvoTooltip::install(remove, tip);
  nativeConnectAction(remove, nativeAction(std::move(onRemove)));
  row->addWidget(remove, 0, Qt::AlignVCenter);
  box->column()->addLayout(row);
  followTexts(box);
  return box;
}

QWidget* infoTile(const QString& label, const QString& value) {
  auto* box = new NativeSuiteBox(18);
  box->setColors([](ToolPalette p) { return NativeBoxColors{colorsOf(p).panel, colorsOf(p).border}; });
  auto* row = new QHBoxLayout;
  row->setContentsMargins(16, 12, 16, 12);
  row->setSpacing(12);
  row->addWidget(text(label, 14, 700), 1);
  OrvoText* valueText = text(value, 14, 400, true);
  valueText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(valueText, 1);
  box->column()->addLayout(row);
  followTexts(box);
  return box;
}

// A tappable row at least 64 high: leading icon, label, trailing icon.
NativeTapRow* tapRow(const QString& key, const QString& leading, const QString& label, const QString& trailing,
                     std::function<void()> onTap) {
  auto* row = new NativeTapRow(key, std::move(onTap));
  row->setMinimumHeight(64);
  auto* box = new NativeSuiteBox(18);
  // The box covers the whole row; letting the mouse through means the press reaches the
  // NativeTapRow that holds it.
  box->setAttribute(Qt::WA_TransparentForMouseEvents);
  box->setColors([](ToolPalette p) { return NativeBoxColors{colorsOf(p).panel, colorsOf(p).border}; });
  auto* inner = new QHBoxLayout;
  inner->setContentsMargins(16, 10, 16, 10);
  inner->setSpacing(14);
  // An empty icon name leaves the icon out; the appearance choices pass no trailing one.
  if (!leading.isEmpty()) inner->addWidget(new OrvoIcon(leading, 24), 0, Qt::AlignVCenter);
  inner->addWidget(text(label, 15, 700), 1);
  if (!trailing.isEmpty()) inner->addWidget(new OrvoIcon(trailing, 22), 0, Qt::AlignVCenter);
  box->column()->addLayout(inner);
  followTexts(box);
  row->row()->setContentsMargins(0, 0, 0, 0);
  row->row()->addWidget(box);
  return row;
}

// A scrolling list whose drags take the keyboard away; `content` is its column.
OrvoScrollView* scrollList(const QString& key, QWidget* content) {
  auto* list = new OrvoScrollView(content);
  list->setObjectName(key);
  // The content takes the width of the view, so texts wrap and no sideways bar is needed.
  list->setWidgetResizable(true);
  list->setFrameShape(QFrame::NoFrame);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Neither the viewport nor the content paints a background, so the one drawn by the shell shows
  // through.
  list->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  nativeDismissKeyboardOnDrag(list);
  return list;
}

NativeSuiteBox* toolAction(bool filled, const QString& key, const QString& label, const QString& icon,
                           std::function<void()> action) {
  return nativeSuiteButton(filled, key, label, icon, nativeAction(std::move(action)));
}

}  // namespace desktoptools
}  // namespace

using namespace desktoptools;

QString orvoNativeTrinityRouteIcon(OrvoNativeTrinityRoute route) {
  using R = OrvoNativeTrinityRoute;
  switch (route) {
    case R::core: return QStringLiteral("hub_outlined");
    case R::chat: return QStringLiteral("chat_bubble_outline_rounded");
    case R::lux: return QStringLiteral("insights");
    case R::coreGovernor: return QStringLiteral("memory");
    case R::deviceGovernor: return QStringLiteral("devices");
    case R::powerGovernor: return QStringLiteral("battery_charging_full");
    case R::speedGovernor: return QStringLiteral("speed");
    case R::blueBridge: return QStringLiteral("water_drop");
    case R::greenBridge: return QStringLiteral("eco");
    case R::purpleBridge: return QStringLiteral("auto_awesome");
    case R::redBridge: return QStringLiteral("local_fire_department");
  }
  return QStringLiteral("hub_outlined");
}

// OrvoDesktopToolShell

OrvoDesktopToolShell::OrvoDesktopToolShell(Fields fields, QWidget* parent)
    : NativeLookWatcher(parent),
      header_(new QWidget),
      headerLayout_(new QBoxLayout(QBoxLayout::LeftToRight, header_)),
      back_(new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("DESKTOP"))),
      eyebrow_(new OrvoText(fields.eyebrow)),
      title_(new OrvoText(fields.title)),
      outer_(new QVBoxLayout(this)) {
  setObjectName(fields.key);
  back_->setObjectName(QStringLiteral("native-desktop-tool-back"));
  back_->setIconName(QStringLiteral("arrow_back"));
  back_->setMinimumSize(108, 52);
  nativeConnectAction(back_, nativeAction(std::move(fields.onBack)));
  header_->setObjectName(QStringLiteral("native-desktop-tool-header"));
  header_->setMinimumHeight(64);
  headerLayout_->setContentsMargins(16, 8, 16, 8);
  headerLayout_->setSpacing(14);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  for (OrvoText* label : {eyebrow_, title_}) {
    label->setWordWrap(false);
    // The width hint is ignored, so a long title cannot force a wider window; the stretch below
    // gives the texts the remaining room.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(label);
  }
  headerLayout_->addWidget(back_, 0, Qt::AlignLeft | Qt::AlignVCenter);
  headerLayout_->addLayout(texts, 1);
  outer_->setContentsMargins(0, 0, 0, 0);
  outer_->setSpacing(0);
  outer_->addWidget(header_);
  setBody(new QWidget);
}

// Stacks the header below a width of 440, or when the title size of 20 scaled up passes 28. At 440
// and a scale of 1.25 (25) it stays in a row; at 1.5 (30) it stacks.
bool OrvoDesktopToolShell::stacksHeader(double windowWidth, double textScale) {
  return windowWidth < 440 || 20 * textScale > 28;
}

void OrvoDesktopToolShell::setTitles(const QString& title, const QString& eyebrow) {
  title_->setText(title);
  eyebrow_->setText(eyebrow);
  relayout();
}

QString OrvoDesktopToolShell::title() const { return title_->text(); }
QString OrvoDesktopToolShell::eyebrow() const { return eyebrow_->text(); }

// Takes the place of the current body. The call can come from a button inside that body, so the
// old widget is taken out and hidden at once but deleted later, after its click handler has
// returned.
void OrvoDesktopToolShell::setBody(QWidget* body) {
  if (body_) {
    outer_->removeWidget(body_);
    body_->hide();
    body_->deleteLater();
  }
  body_ = body;
  outer_->addWidget(body_, 1);
}

// Sets the colours that depend on the palette; the constructor sets none. The 108 by 52 minimum
// repeats the constructor's, so change both together.
void OrvoDesktopToolShell::lookChanged() {
  const OrvoTamberloPalette& p = nativeSuitePalette(this);
  eyebrow_->setStyleOverride(nativeTextStyle(12, p.muted, 800));
  title_->setStyleOverride(nativeTextStyle(20, p.ink, 800));
  OrvoButtonStyle style;
  style.minimumSize = QSizeF(108, 52);
  style.foregroundColor = orvoEnabledStates(p.action);
  style.iconColor = orvoEnabledStates(p.action);
  style.side = orvoAllStates(std::optional<OrvoBorderSide>(OrvoBorderSide{p.border, 1.2}));
  style.textStyle = nativeTextStyle(14, p.action, 800);
  back_->setStyleOverride(style);
  relayout();
  update();
}

bool OrvoDesktopToolShell::event(QEvent* event) {
  // The text scale reaches the frame as a font change from the media scope above.
  if (event->type() == QEvent::FontChange) relayout();
  return NativeLookWatcher::event(event);
}

// Measures the window, not the shell, and returns early when nothing would change, so calls from
// font and look changes do not disturb the layout for nothing.
void OrvoDesktopToolShell::relayout() {
  const QWidget* top = window();
  const bool stacked = stacksHeader(top ? top->width() : width(), OrvoMediaScope::textScaleOf(this));
  if (stacked == stacked_ && headerLayout_->direction() == (stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight)) return;
  stacked_ = stacked;
  headerLayout_->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

void OrvoDesktopToolShell::paintEvent(QPaintEvent*) {
  const OrvoTamberloPalette& p = nativeSuitePalette(this);
  QPainter painter(this);
  painter.fillRect(rect(), p.background);
  // The line lies on the header's last pixel row, because bottom() is top + height - 1: a header
  // 64 high at 0 gives row 63.
  painter.fillRect(QRectF(0, header_->geometry().bottom(), width(), 1), p.border);
}

// OrvoNativeDesktopNotebook

// One section: its list with the parts that stay (heading, notice, field, button) and the tail
// that is made again on every change (status line, counts, records).
struct OrvoNativeDesktopNotebook::Page {
  NativeSuiteBox* content = nullptr;
  OrvoScrollView* list = nullptr;
  // Null in the appearance section, which has no input.
  NativeSuiteField* field = nullptr;
  // Null until the first refresh(); replaced whole on later ones.
  QWidget* tail = nullptr;
};

namespace {

// The wording is also the stored value and the source of the object name: High contrast becomes
// native-notebook-appearance-high-contrast. A new wording therefore changes all three.
const QStringList& appearanceChoices() {
  static const QStringList choices{QStringLiteral("System dark"), QStringLiteral("High contrast"), QStringLiteral("Quiet blue")};
  return choices;
}

}  // namespace

OrvoNativeDesktopNotebook::OrvoNativeDesktopNotebook(std::function<void()> onBack, QWidget* parent)
    : QWidget(parent),
      onBack_(std::move(onBack)),
      shell_(new OrvoDesktopToolShell({QStringLiteral("native-desktop-notebook"), QStringLiteral("Notebook"),
                                       QStringLiteral("NOTES \u2022 REMINDERS"), [this] {
                                         if (onBack_) onBack_();
                                       }})),
      pages_(new QStackedWidget) {
  auto* body = new QWidget;
  auto* bodyColumn = new QVBoxLayout(body);
  bodyColumn->setContentsMargins(0, 0, 0, 0);
  bodyColumn->setSpacing(0);

  auto* barContent = new QWidget;
  auto* barRow = new QHBoxLayout(barContent);
  barRow->setContentsMargins(16, 11, 16, 11);
  barRow->setSpacing(10);
  struct SectionInfo {
    const char* label;
    const char* icon;
    const char* key;
  };
  // The position is the section number: it is passed to select(), and the page keys, the switch
  // and the notes to appearance constants must keep the same order.
  const SectionInfo sections[] = {{"Notes", "note_outlined", "native-notebook-section-notes"},
                                  {"Reminders", "checklist", "native-notebook-section-reminders"},
                                  {"Weather", "cloud_outlined", "native-notebook-section-weather"},
                                  {"Appearance", "contrast", "native-notebook-section-appearance"}};
  for (int i = 0; i < 4; ++i) {
    auto* button = new OrvoButton(OrvoButtonKind::outlined, QString::fromLatin1(sections[i].label));
    button->setObjectName(QString::fromLatin1(sections[i].key));
    // Remembered here because the chosen button shows a check mark; styleSections() puts this icon
    // back afterwards.
    button->setProperty("nativeIcon", QString::fromLatin1(sections[i].icon));
    nativeConnectAction(button, nativeAction([this, i] { select(i); }));
    sectionButtons_.append(button);
    barRow->addWidget(button);
  }
  barRow->addStretch(1);
  auto* bar = scrollList(QStringLiteral("native-notebook-sections"), barContent);
  // This strip scrolls sideways, so the policies set by scrollList() are turned round.
  bar->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  bar->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The height grows with the text scale, and the 22 matches the 11 above and 11 below in barRow:
  // 36 + 22 is 58 at scale 1, 54 + 22 is 76 at 1.5. ceil() rounds up, so a fraction is not cut
  // off.
  const auto sizeBar = [bar] { bar->setFixedHeight(int(std::ceil(36 * OrvoMediaScope::textScaleOf(bar) + 22))); };
  sizeBar();
  // The box is here for its look callback, which resizes the strip and restyles the buttons when a
  // new look arrives.
  auto* barLook = new NativeSuiteBox(0);
  barLook->column()->addWidget(bar);
  barLook->onLook([this, sizeBar](ToolPalette) {
    sizeBar();
    styleSections();
  });
  bodyColumn->addWidget(barLook);

  const char* pageKeys[] = {"native-notebook-notes", "native-notebook-reminders", "native-notebook-weather",
                            "native-notebook-appearance"};
  for (int i = 0; i < 4; ++i) {
    auto* page = new Page;
    page->content = column();
    page->content->column()->setContentsMargins(16, 16, 16, 24);
    QVBoxLayout* c = page->content->column();
    switch (i) {
      case notes:
        c->addWidget(heading(QStringLiteral("Your notes")));
        c->addWidget(notice(QStringLiteral("Session notebook"),
                            QStringLiteral("Text notes remain on this screen until the encrypted local storage adapter is connected.")));
        page->field = new NativeSuiteField({QStringLiteral("native-notebook-note-input"), QStringLiteral("New note"),
                                            QStringLiteral("Write a thought, observation, or plan\u2026"), 3, 7});
        c->addWidget(page->field);
        c->addWidget(toolAction(true, QStringLiteral("native-notebook-add-note"), QStringLiteral("KEEP NOTE"),
                                QStringLiteral("add"), [this] { addNote(); }));
        break;
      case reminders:
        c->addWidget(heading(QStringLiteral("Your reminders")));
        page->field = new NativeSuiteField({QStringLiteral("native-notebook-reminder-input"), QStringLiteral("Reminder"),
                                            QStringLiteral("What should ORVO remember?")});
        c->addWidget(page->field);
        c->addWidget(toolAction(true, QStringLiteral("native-notebook-add-reminder"), QStringLiteral("ADD REMINDER"),
                                QStringLiteral("alarm_add"), [this] { addReminder(); }));
        break;
      case weather:
        c->addWidget(heading(QStringLiteral("Your weather request")));
        c->addWidget(notice(QStringLiteral("Weather adapter"),
                            QStringLiteral("No live weather or location is invented. A verified network provider will supply conditions here.")));
        page->field = new NativeSuiteField({QStringLiteral("native-notebook-weather-place"), QStringLiteral("Place"),
                                            QStringLiteral("City or postal code")});
        c->addWidget(page->field);
        c->addWidget(toolAction(false, QStringLiteral("native-notebook-weather-prepare"),
                                QStringLiteral("PREPARE WEATHER REQUEST"), QStringLiteral("cloud_sync"),
                                [this] { prepareWeather(); }));
        break;
      case appearance:
        c->addWidget(heading(QStringLiteral("Your appearance preview")));
        c->addWidget(notice(QStringLiteral("Flat appearance"),
                            QStringLiteral("This choice previews a Native Navigation preference. It does not mutate Plasma or the Linux compositor.")));
        break;
    }
    // Must be the last item: refresh() inserts the tail just before it. The stretch also keeps a
    // short page at the top.
    c->addStretch(1);
    page->list = scrollList(QString::fromLatin1(pageKeys[i]), page->content);
    // Comes before refresh(i), which finds the page through this list.
    sectionPages_.append(page);
    pages_->addWidget(page->list);
    refresh(i);
  }
  bodyColumn->addWidget(pages_, 1);
  shell_->setBody(body);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(shell_);
}

// Frees the Page records alone; they hold plain pointers, and the widgets are deleted with the
// widget tree.
OrvoNativeDesktopNotebook::~OrvoNativeDesktopNotebook() { qDeleteAll(sectionPages_); }

void OrvoNativeDesktopNotebook::select(int section) {
  section_ = section;
  pages_->setCurrentIndex(section);
  styleSections();
  // setStatus() rebuilds only the open section, so the tail of this one may still show an older
  // status.
  refresh(section);
}

void OrvoNativeDesktopNotebook::styleSections() {
  if (sectionButtons_.isEmpty()) return;
  const OrvoTamberloPalette& p = nativeSuitePalette(sectionButtons_[0]);
  for (int i = 0; i < sectionButtons_.size(); ++i) {
    OrvoButton* button = sectionButtons_[i];
    const bool selected = i == section_;
    button->setIconName(selected ? QStringLiteral("check_circle_outline") : button->property("nativeIcon").toString());
    OrvoButtonStyle style;
    const QColor foreground = selected ? p.action : p.ink;
    style.foregroundColor = orvoEnabledStates(foreground);
    style.iconColor = orvoEnabledStates(foreground);
    if (selected) style.backgroundColor = orvoEnabledStates(p.softAccent);
    style.side = orvoAllStates(std::optional<OrvoBorderSide>(OrvoBorderSide{selected ? p.action : p.border, 1.2}));
    style.textStyle = nativeTextStyle(14, foreground, selected ? 800 : 600);
    button->setStyleOverride(style);
  }
}

// Rebuilds the open section's tail, so callers change the notes, reminders or choice first and one
// rebuild shows both.
void OrvoNativeDesktopNotebook::setStatus(const QString& status) {
  status_ = status;
  refresh(section_);
}

void OrvoNativeDesktopNotebook::addNote() {
  NativeSuiteField* field = sectionPages_[notes]->field;
  const QString note = field->text().trimmed();
  // A blank note is refused with a status, and the list and field stay as they are. addReminder()
  // and prepareWeather() refuse blank text the same way.
  if (note.isEmpty()) return setStatus(QStringLiteral("Write a note first."));
  // Newest first, so the latest note has index 0, while reminders are appended and keep the order
  // of entry. The list changes before setStatus(), whose rebuild reads it.
  notes_.prepend(note);
  field->setText(QString());
  setStatus(QStringLiteral("Note kept for this open session."));
}

void OrvoNativeDesktopNotebook::addReminder() {
  NativeSuiteField* field = sectionPages_[reminders]->field;
  const QString reminder = field->text().trimmed();
  if (reminder.isEmpty()) return setStatus(QStringLiteral("Name the reminder first."));
  reminders_.append({reminder, false});
  field->setText(QString());
  setStatus(QStringLiteral("Reminder kept for this open session."));
}

// Only words the status: no request is made and the place stays in the field.
void OrvoNativeDesktopNotebook::prepareWeather() {
  const QString place = sectionPages_[weather]->field->text().trimmed();
  if (place.isEmpty()) return setStatus(QStringLiteral("Enter a place first. No location was requested."));
  setStatus(QStringLiteral("Weather request prepared for ") + place +
            QStringLiteral(". The network and location adapter is not connected."));
}

// The name is stored for this page and nothing outside it is changed; the rebuild then moves the
// check mark.
void OrvoNativeDesktopNotebook::choose(const QString& choice) {
  appearance_ = choice;
  setStatus(choice + QStringLiteral(" selected for this session."));
}

// Builds the part of a section that depends on data and swaps it for the old one. The fixed part,
// with the text being typed, is left alone, so a rebuild does not lose input.
void OrvoNativeDesktopNotebook::refresh(int section) {
  // value() gives null for a section that does not exist, and the call then does nothing.
  Page* page = sectionPages_.value(section);
  if (!page) return;
  QVBoxLayout* c = page->content->column();
  if (page->tail) {
    c->removeWidget(page->tail);
    // A remove button or checkbox in the old tail may have started this call, so the tail is
    // hidden now and deleted only when control is back in the event loop.
    page->tail->hide();
    page->tail->deleteLater();
  }
  auto* tail = new QWidget;
  auto* t = new QVBoxLayout(tail);
  t->setContentsMargins(0, 0, 0, 0);
  t->setSpacing(12);
  // The handlers below outlive this call, so they hold a guarded pointer and check it first.
  const QPointer<OrvoNativeDesktopNotebook> self(this);
  const auto addStatus = [&] {
    if (status_) t->addWidget(statusText(*status_));
  };
  switch (section) {
    case notes: {
      addStatus();
      const qsizetype n = notes_.size();
      // Only 1 takes the singular: 1 note this session, but 0 notes this session.
      t->addWidget(heading(QString::number(n) + (n == 1 ? QStringLiteral(" note") : QStringLiteral(" notes")) +
                           QStringLiteral(" this session")));
      if (notes_.isEmpty()) t->addWidget(emptyText(QStringLiteral("No notes yet.")));
      for (qsizetype i = 0; i < n; ++i) {
        t->addWidget(recordTile(QStringLiteral("native-notebook-note-") + QString::number(i), notes_[i],
                                QStringLiteral("Session note"), QStringLiteral("notes"), [self, i] {
                                  // The index is the one from when the tile was made. An old tail
                                  // exists a moment longer than its data, so a late call is
                                  // checked against the current length.
                                  if (!self || i >= self->notes_.size()) return;
                                  self->notes_.removeAt(i);
                                  // The rebuild numbers the rest again: after note 0 of three
                                  // goes, the others become 0 and 1.
                                  self->refresh(notes);
                                }));
      }
      break;
    }
    case reminders: {
      addStatus();
      // Counted at each rebuild instead of being stored, so it cannot drift from the flags; one
      // done of three reads 1 of 3 complete.
      const auto done = std::count_if(reminders_.begin(), reminders_.end(), [](const Reminder& r) { return r.done; });
      t->addWidget(heading(QString::number(done) + QStringLiteral(" of ") + QString::number(reminders_.size()) +
                           QStringLiteral(" complete")));
      if (reminders_.isEmpty()) t->addWidget(emptyText(QStringLiteral("No reminders yet.")));
      for (qsizetype i = 0; i < reminders_.size(); ++i) {
        auto* box = new NativeSuiteBox(18);
        box->setObjectName(QStringLiteral("native-notebook-reminder-") + QString::number(i));
        box->setMinimumHeight(64);
        box->setColors([](ToolPalette p) { return NativeBoxColors{colorsOf(p).panel, colorsOf(p).border}; });
        auto* row = new QHBoxLayout;
        row->setContentsMargins(8, 6, 14, 6);
        auto* check = new OrvoCheckbox;
        // Set before toggled is connected: filling in a stored tick must not reach the handler,
        // which would rebuild the list from within its own rebuild.
        check->setChecked(reminders_[i].done);
        check->setAccessibleName(reminders_[i].text);
        // The handler goes through the sound helper, which returns the function to call on a
        // toggle. A value that is absent counts as not done.
        const auto changed = OrvoOsSoundControls::checkbox(check, [self, i](std::optional<bool> value) {
          if (!self || i >= self->reminders_.size()) return;
          self->reminders_[i].done = value.value_or(false);
          self->refresh(reminders);
        });
        QObject::connect(check, &OrvoCheckbox::toggled, check, [changed](bool on) { changed(on); });
        row->addWidget(check, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        OrvoText* title = text(reminders_[i].text, 15, 700, reminders_[i].done, reminders_[i].done);
        title->setBreaksLongWords(true);  // the reminder as written
        title->setObjectName(QStringLiteral("native-notebook-reminder-text"));
        texts->addWidget(title);
        texts->addWidget(text(QStringLiteral("Session reminder"), 12, 400, true));
        row->addLayout(texts, 1);
        box->column()->addLayout(row);
        followTexts(box);
        t->addWidget(box);
      }
      break;
    }
    case weather:
      addStatus();
      break;
    case appearance:
      for (const QString& choice : appearanceChoices()) {
        const bool chosen = choice == appearance_;
        t->addWidget(tapRow(QStringLiteral("native-notebook-appearance-") + choice.toLower().replace(' ', '-'),
                            chosen ? QStringLiteral("check_circle") : QStringLiteral("radio_button_unchecked"), choice,
                            QString(), [self, choice] {
                              if (self) self->choose(choice);
                            }));
      }
      addStatus();
      break;
  }
  page->tail = tail;
  // The tail stands before the closing stretch.
  c->insertWidget(c->count() - 1, tail);
}

// OrvoNativeTrinityCore

OrvoNativeTrinityCore::OrvoNativeTrinityCore(Fields fields, QWidget* parent)
    : QWidget(parent),
      fields_(std::move(fields)),
      shell_(new OrvoDesktopToolShell({QStringLiteral("native-trinity-core"), QString(), QString(), [this] { back(); }})),
      route_(fields_.initialRoute) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(shell_);
  // The shell was made with empty titles; this fills them and shows the route list, or a route
  // page when initialRoute is set.
  rebuild();
}

// Goes up one level: from a route to the list, from the list to the opener. The status is dropped
// on the way because it belongs to the route being left.
void OrvoNativeTrinityCore::back() {
  if (route_) {
    route_.reset();
    status_.reset();
    rebuild();
    return;
  }
  if (fields_.onBack) fields_.onBack();
}

// False means the request was used up here to return from a route to the list; true lets the page
// close.
bool OrvoNativeTrinityCore::pageWillPop() {
  if (!route_) return true;
  back();
  return false;
}

void OrvoNativeTrinityCore::open(std::optional<OrvoNativeTrinityRoute> route) {
  route_ = route;
  rebuild();
}

// Sets the status and draft_ before rebuild(), which makes the new page from them. A blank draft
// leaves draft_ alone, so the field comes back as typed.
void OrvoNativeTrinityCore::keepDraft(bool chat) {
  const QString draft = draft_.trimmed();
  if (draft.isEmpty()) {
    status_ = QStringLiteral("Write a draft first.");
  } else {
    if (chat) chatDrafts_.append(draft);
    draft_.clear();
    status_ = chat ? QStringLiteral("Zizerod message kept locally. It was not sent.")
                   : QStringLiteral("Policy request kept locally. No system setting changed.");
  }
  rebuild();
}

// Replaces the titles and the whole body from route_. Input fields are made anew as well, which is
// why typed text is kept in draft_.
void OrvoNativeTrinityCore::rebuild() {
  if (route_) {
    shell_->setTitles(orvoNativeTrinityRouteTitle(*route_), QStringLiteral("TRINITY ROUTE"));
    shell_->setBody(routePage(*route_));
  } else {
    shell_->setTitles(QStringLiteral("Zizerod Core"), QStringLiteral("CORE ENGINE"));
    shell_->setBody(routeList());
  }
}

QWidget* OrvoNativeTrinityCore::routeList() {
  // No automatic spacing: the gaps of 12 and 8 are added by hand between the rows.
  NativeSuiteBox* content = column(0);
  content->column()->setContentsMargins(16, 16, 16, 24);
  QVBoxLayout* c = content->column();
  c->addWidget(notice(QStringLiteral("Native policy boundary"),
                      fields_.platform.toUpper() + QStringLiteral(" \u2022 ") +
                          (fields_.chillMode ? QStringLiteral("30 FPS Chill target") : QStringLiteral("60 FPS target")) +
                          QStringLiteral(". Controls remain read-only until ") + fields_.policyAdapter +
                          QStringLiteral(" confirms a permitted operation.")));
  c->addSpacing(12);
  const QPointer<OrvoNativeTrinityCore> self(this);
  // The route is captured by value, since the loop variable is gone when the row is tapped. The
  // tap replaces this whole list through open().
  for (const OrvoNativeTrinityRoute route : orvoNativeTrinityRoutes()) {
    c->addWidget(tapRow(QStringLiteral("native-trinity-open-") + orvoNativeTrinityRouteName(route),
                        orvoNativeTrinityRouteIcon(route), orvoNativeTrinityRouteTitle(route),
                        QStringLiteral("arrow_forward"), [self, route] {
                          if (self) self->open(route);
                        }));
    c->addSpacing(8);
  }
  c->addWidget(toolAction(false, QStringLiteral("native-trinity-system-diagnostics"),
                          QStringLiteral("OPEN SYSTEM DIAGNOSTICS"), QStringLiteral("settings"), [self] {
                            // Without a diagnostics callback the button stays visible and the tap
                            // does nothing.
                            if (self && self->fields_.onOpenDiagnostics) self->fields_.onOpenDiagnostics();
                          }));
  c->addStretch(1);
  return scrollList(QStringLiteral("native-trinity-route-list"), content);
}

// Chooses the content by route: core, lux and chat by value, the governors by the end of their
// name, and the remaining routes get a page of fixed tiles without controls.
QWidget* OrvoNativeTrinityCore::routePage(OrvoNativeTrinityRoute route) {
  using R = OrvoNativeTrinityRoute;
  const QString name = orvoNativeTrinityRouteName(route);
  const QString label = orvoNativeTrinityRouteTitle(route);
  NativeSuiteBox* content = column();
  content->column()->setContentsMargins(16, 16, 16, 24);
  QVBoxLayout* c = content->column();
  const QPointer<OrvoNativeTrinityCore> self(this);
  const auto draftField = [&](const QString& key, const QString& fieldLabel, const QString& hint) {
    auto* field = new NativeSuiteField({key, fieldLabel, hint, 3, 7});
    // Restores the text after a rebuild. It is set before the signal is connected, so the restore
    // is not written back to draft_.
    field->setText(draft_);
    // Saved at each change of the text, since a rebuild replaces the field, for example after a
    // kept draft is removed.
    connect(field, &NativeSuiteField::textChanged, this, [this](const QString& typed) { draft_ = typed; });
    c->addWidget(field);
  };
  const auto addStatus = [&] {
    if (status_) c->addWidget(statusText(*status_));
  };
  QString key = QStringLiteral("native-trinity-") + name;
  if (route == R::core) {
    // The core page has a fixed key of its own; native-trinity-core already names the shell.
    key = QStringLiteral("native-trinity-core-engine");
    c->addWidget(heading(QStringLiteral("Core Engine")));
    c->addWidget(infoTile(QStringLiteral("Platform"), fields_.platform));
    c->addWidget(infoTile(QStringLiteral("Render policy"), fields_.chillMode ? QStringLiteral("Chill \u2022 30 FPS target")
                                                                             : QStringLiteral("Balanced \u2022 60 FPS")));
    c->addWidget(infoTile(QStringLiteral("Policy adapter"), QStringLiteral("Portable verification boundary")));
    c->addWidget(notice(QStringLiteral("Authority rule"),
                        QStringLiteral("ORVO may request only declared Linux operations. A request is successful only after the system reports the new state.")));
  } else if (route == R::lux) {
    c->addWidget(heading(QStringLiteral("Lux Diagnostics")));
    c->addWidget(infoTile(QStringLiteral("Renderer"), QStringLiteral("Native Navigation \u2022 flat 2D")));
    c->addWidget(infoTile(QStringLiteral("Motion budget"),
                          fields_.chillMode ? QStringLiteral("Reduced \u2022 30 FPS target") : QStringLiteral("Balanced")));
    c->addWidget(infoTile(QStringLiteral("GPU claim"), QStringLiteral("Requires physical readback")));
    c->addWidget(infoTile(QStringLiteral("Thermal claim"), QStringLiteral("Requires Linux sensor adapter")));
    c->addWidget(notice(QStringLiteral("Lux Info"),
                        QStringLiteral("Diagnostics are descriptive until Mesa, compositor, GPU, thermal, and power readings are collected on the device.")));
  } else if (route == R::chat) {
    c->addWidget(notice(QStringLiteral("Local drafts only"),
                        QStringLiteral("This system-policy surface keeps unsent local drafts only. Open Zizerod from ORVO Home for Assistant, Internet, and Conqueror conversations.")));
    draftField(QStringLiteral("native-trinity-chat-input"), QStringLiteral("Message draft"), QString());
    c->addWidget(toolAction(true, QStringLiteral("native-trinity-chat-keep"), QStringLiteral("KEEP LOCAL MESSAGE"),
                            QStringLiteral("save"), [self] {
                              if (self) self->keepDraft(true);
                            }));
    addStatus();
    c->addSpacing(12);
    // Oldest first, with the index as part of the key; a removal rebuilds the page and numbers the
    // rest again.
    for (qsizetype i = 0; i < chatDrafts_.size(); ++i) {
      c->addWidget(recordTile(QStringLiteral("native-trinity-chat-draft-") + QString::number(i), chatDrafts_[i],
                              QStringLiteral("Local Zizerod draft"), QStringLiteral("chat_bubble_outline"), [self, i] {
                                if (!self || i >= self->chatDrafts_.size()) return;
                                self->chatDrafts_.removeAt(i);
                                self->rebuild();
                              }));
    }
  } else if (name.endsWith(QStringLiteral("Governor"))) {
    // Depends on the route's name ending in Governor with that capital; a name without it falls
    // through to the last branch.
    c->addWidget(notice(label, QStringLiteral("Review and prepare a policy request. Nothing changes until the typed Linux bridge allows it and verifies the result.")));
    draftField(key + QStringLiteral("-draft"), QStringLiteral("Policy request"),
               QStringLiteral("Describe the desired policy and reason\u2026"));
    c->addWidget(toolAction(false, key + QStringLiteral("-keep"), QStringLiteral("KEEP POLICY DRAFT"),
                            QStringLiteral("policy"), [self] {
                              if (self) self->keepDraft(false);
                            }));
    addStatus();
  } else {
    c->addWidget(notice(label, QStringLiteral("The route identity is preserved. Its original visual controls are not treated as proof of Linux device authority.")));
    c->addWidget(infoTile(QStringLiteral("Connection"), QStringLiteral("Adapter boundary")));
    c->addWidget(infoTile(QStringLiteral("Mutation"), QStringLiteral("Disabled until allowed")));
    c->addWidget(infoTile(QStringLiteral("Verification"), QStringLiteral("Readback required")));
  }
  c->addStretch(1);
  return scrollList(key, content);
}
