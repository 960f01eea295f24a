// Every branded control in every state under the eight looks: the four palettes refined for the
// application, and the call screen's theme over each. Writes one PNG per look and probes pixels.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>

#include "app/chrome/orvo_ui_lift_100.h"
#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_pickers.h"
#include "app/toolkit/orvo_popup_menu.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/orvo_whole_phone_kiss.h"
#include "app/theme/tamberlo_material.h"

namespace {

using Style = OrvoTamberloVisualStyle;

// A theme together with the choices it was built from, so a test can look up the palette colours
// it expects and name the look in a failure message.
struct Look {
  QString name;
  Style style;
  bool night;
  bool call;
  OrvoTheme theme;
};

// Two themes of use, two styles and two times of day give 2 × 2 × 2 = 8 looks, the four without
// the call theme first.
QList<Look> looks() {
  QList<Look> out;
  for (const bool call : {false, true})
    for (const Style style : {Style::royalLinen, Style::cloudWhite})
      for (const bool night : {false, true}) {
        // The refinement comes first and the call theme is laid over its result.
        // ResolvedValuesMatchTheThemesNumbers relies on this order: check boxes and chips keep the
        // refined colours even in a call look.
        OrvoTheme theme = OrvoUiLift100::apply(OrvoTamberloPresentation::themeFor(style, night));
        if (call) theme = OrvoWholePhoneKiss::callCenterTheme(theme);
        // The name becomes the PNG's file name, so it has to differ for each look, as in
        // "linen-night-call". The cloudWhite style appears here as "glass".
        const QString name = QString(style == Style::royalLinen ? "linen" : "glass") + (night ? "-night" : "-day") +
                             (call ? "-call" : "");
        out << Look{name, style, night, call, theme};
      }
  return out;
}

// The values index both kColumnNames and the inner lists of Gallery::cells, so a new state goes
// before columnCount and its name at the same place in the array. columnCount is 7 by its
// position.
enum Column { rest, hovered, focused, pressed, selected, error, disabled, columnCount };
const char* const kColumnNames[] = {"resting", "hovered", "focused", "pressed", "selected", "error", "disabled"};

// A recipe for one row of the gallery. make runs once for each column and has to return a new
// widget each time, since every state is shown by a widget of its own.
struct Entry {
  QString name;
  std::function<QWidget*()> make;
  std::function<void(QWidget*)> select;  // puts the control in its selected (on, checked) state
  // Finds the part that takes the forced states and the error. The default serves widgets that are
  // themselves an OrvoControl; the radio group and the expandable row give their own function,
  // because there an inner control carries the state.
  std::function<OrvoControl*(QWidget*)> control = [](QWidget* w) { return qobject_cast<OrvoControl*>(w); };
};

// Puts a fresh widget into the state of its column. Hover, focus and press are forced instead of
// caused by events, so that many widgets can show them at once, while real keyboard focus belongs
// to one widget at a time.
void setStates(QWidget* w, const Entry& entry, Column column) {
  OrvoStates forced;
  if (column == hovered) forced = OrvoState::hovered;
  if (column == focused) forced = OrvoState::focused;
  if (column == pressed) forced = OrvoState::pressed;
  // Selection is no forced state: it goes through the entry's own setter. An entry without one
  // looks the same in this column as at rest.
  if (column == selected && entry.select) entry.select(w);
  if (column == disabled) w->setEnabled(false);
  // Buttons get their states through their own type and leave here, so entry.control isn't asked
  // for them.
  if (auto* button = qobject_cast<OrvoButton*>(w)) {
    button->setForcedStates(forced);
    if (column == error) button->setError(true);
    return;
  }
  OrvoControl* c = entry.control(w);
  // A widget with no control to force keeps what was set above, that is its selection or its
  // disabled state.
  if (!c) return;
  c->setForcedStates(forced);
  if (column == error) {
    // A field is put in error by giving it a message, other controls by a flag.
    if (auto* frame = qobject_cast<OrvoInputFrame*>(c)) frame->setErrorText("Check this value");
    else c->setError(true);
  }
}

QList<Entry> entries() {
  auto button = [](OrvoButtonKind kind, const QString& text, const QString& icon = {}) {
    // Captures by value, since the returned function runs later, from the Gallery constructor,
    // when the references to text and icon are no longer valid.
    return [=] {
      auto* b = new OrvoButton(kind, text);
      if (!icon.isEmpty()) b->setIconName(icon);
      return static_cast<QWidget*>(b);
    };
  };
  // Runs for the selected column only, so the buttons in the other columns are not made checkable
  // by it.
  auto check = [](QWidget* w) {
    auto* b = static_cast<OrvoButton*>(w);
    b->setCheckable(true);
    b->setChecked(true);
  };
  QList<Entry> out;
  // The four buttons take rows 0 to 3. FieldBordersUseTheThemesFocusedAndErrorColours reads the
  // text field as row 4 by number, so an entry added before it has to change that number as well.
  out << Entry{"filled button", button(OrvoButtonKind::filled, "Continue"), check}
      << Entry{"outlined button", button(OrvoButtonKind::outlined, "Cancel"), check}
      << Entry{"text button", button(OrvoButtonKind::text, "Details"), check}
      << Entry{"icon button", button(OrvoButtonKind::icon, QString(), "favorite"), check};
  out << Entry{"text field", [] {
                 auto* f = new OrvoTextField("Name");
                 f->setText("Miriam");
                 f->setHelperText("As on your account");
                 return static_cast<QWidget*>(f);
               }, {}};
  out << Entry{"empty field", [] {
                 auto* f = new OrvoTextField("Email");
                 f->setHint("name@example.org");
                 f->setPrefixIcon("mail");
                 return static_cast<QWidget*>(f);
               }, {}};
  out << Entry{"outlined field", [] {
                 auto* f = new OrvoTextField("City");
                 f->setVariant(OrvoFieldVariant::outlined);
                 f->setText("Lyon");
                 f->setMaxLength(20);
                 return static_cast<QWidget*>(f);
               }, {}};
  out << Entry{"password", [] {
                 auto* f = new OrvoTextField("Password");
                 f->setObscured(true);
                 f->setText("secret");
                 return static_cast<QWidget*>(f);
               }, {}};
  out << Entry{"text area", [] {
                 auto* f = new OrvoTextArea("Notes");
                 f->setLines(2, 4);
                 f->setText("First line\nSecond line");
                 return static_cast<QWidget*>(f);
               }, {}};
  out << Entry{"search", [] {
                 auto* f = new OrvoSearchField("Search the library");
                 f->setText("psalm");
                 return static_cast<QWidget*>(f);
               }, {}};
  out << Entry{"drop-down", [] {
                 auto* d = new OrvoDropdown("Translation");
                 d->setItems({"World English", "King James"});
                 d->setCurrentIndex(0);
                 return static_cast<QWidget*>(d);
               }, {}};
  out << Entry{"check box", [] { return static_cast<QWidget*>(new OrvoCheckbox("Remember me")); },
               [](QWidget* w) { static_cast<OrvoCheckbox*>(w)->setChecked(true); }};
  // The mixed state is part of the widget itself and shows in every column, so there is nothing
  // left for a select function to do.
  out << Entry{"mixed check box", [] {
                 auto* c = new OrvoCheckbox("All chapters");
                 c->setTristate(true);
                 c->setCheckState(Qt::PartiallyChecked);
                 return static_cast<QWidget*>(c);
               }, {}};
  // The cell holds the whole group, but the forced states go to its first radio. Selecting index 0
  // marks that same option.
  out << Entry{"radio", [] {
                 auto* g = new OrvoRadioGroup;
                 g->addOption("Daily");
                 return static_cast<QWidget*>(g);
               }, [](QWidget* w) { static_cast<OrvoRadioGroup*>(w)->setCurrentIndex(0); },
               [](QWidget* w) { return static_cast<OrvoControl*>(static_cast<OrvoRadioGroup*>(w)->radio(0)); }};
  out << Entry{"switch", [] { return static_cast<QWidget*>(new OrvoSwitch("Night reading")); },
               [](QWidget* w) { static_cast<OrvoSwitch*>(w)->setChecked(true); }};
  out << Entry{"slider", [] {
                 auto* s = new OrvoSlider;
                 s->setValue(0.4);
                 return static_cast<QWidget*>(s);
               }, {}};
  // Ten divisions over 0 to 10 put a stop at each whole number, so the value 7 lies on a stop.
  out << Entry{"stepped slider", [] {
                 auto* s = new OrvoSlider;
                 s->setRange(0, 10);
                 s->setDivisions(10);
                 s->setValue(7);
                 return static_cast<QWidget*>(s);
               }, {}};
  auto chip = [](OrvoChipKind kind, const QString& label, const QString& icon = {}) {
    return [=] {
      auto* c = new OrvoChip(kind, label);
      if (!icon.isEmpty()) c->setIconName(icon);
      return static_cast<QWidget*>(c);
    };
  };
  auto chipSelect = [](QWidget* w) { static_cast<OrvoChip*>(w)->setSelected(true); };
  out << Entry{"choice chip", chip(OrvoChipKind::choice, "Psalms"), chipSelect}
      << Entry{"filter chip", chip(OrvoChipKind::filter, "Unread"), chipSelect}
      << Entry{"action chip", chip(OrvoChipKind::action, "Share", "share"), {}}
      << Entry{"input chip", chip(OrvoChipKind::input, "Luke"), {}};
  out << Entry{"segmented", [] { return static_cast<QWidget*>(new OrvoSegmentedButton({"Day", "Week", "Year"})); },
               [](QWidget* w) { static_cast<OrvoSegmentedButton*>(w)->setSelected(2, true); }};
  out << Entry{"tab bar", [] { return static_cast<QWidget*>(new OrvoTabBar({"Read", "Study"})); },
               [](QWidget* w) { static_cast<OrvoTabBar*>(w)->setCurrentIndex(1); }};
  out << Entry{"list row", [] {
                 auto* r = new OrvoListRow("Genesis", "50 chapters");
                 r->setLeadingIcon("menu_book");
                 r->setTrailingText("OT");
                 return static_cast<QWidget*>(r);
               }, [](QWidget* w) { static_cast<OrvoListRow*>(w)->setSelected(true); }};
  // The states go to the header, while select opens the row. The body holds a check box so that
  // opening it has something to show.
  out << Entry{"expandable row", [] {
                 auto* e = new OrvoExpandableRow("Reading plan", "3 of 12");
                 auto* body = new QVBoxLayout(e->body());
                 body->addWidget(new OrvoCheckbox("Week one"));
                 return static_cast<QWidget*>(e);
               }, [](QWidget* w) { static_cast<OrvoExpandableRow*>(w)->setExpanded(true); },
               [](QWidget* w) { return static_cast<OrvoControl*>(static_cast<OrvoExpandableRow*>(w)->header()); }};
  out << Entry{"progress", [] {
                 auto* p = new OrvoLinearProgress;
                 p->setValue(0.6);
                 return static_cast<QWidget*>(p);
               }, {}};
  out << Entry{"circular", [] {
                 auto* p = new OrvoCircularProgress;
                 p->setValue(0.7);
                 return static_cast<QWidget*>(p);
               }, {}};
  return out;
}

// One fixed width for the cells keeps the images of an entry equally wide across its columns;
// differing() calls images of unequal size wholly different.
constexpr int kCellWidth = 210;

// One look's gallery: a grid of entries × states, then the surfaces (card, menu, pickers, dialog).
struct Gallery {
  // Holds the theme and, through its child, the widgets of the page. The pointers in cells and
  // menuAnchor don't own what they point to and are for use while the Gallery lives.
  OrvoThemeScope scope;
  QList<Entry> list = entries();
  // Indexed by entry, then by Column, without the headings: cells[r][c] stands at row r + 1 and
  // column c + 1 of the grid.
  QList<QList<QWidget*>> cells;
  OrvoDropdown* menuAnchor = nullptr;

  explicit Gallery(OrvoTheme theme) : scope(std::move(theme)) {
    // With no animation a new state or theme takes its final colours at once. The tests grab
    // images straight after a change and could otherwise catch a colour halfway.
    scope.setAnimationDuration(0);
    auto* page = new OrvoColoredBox(scope.theme()->scaffoldBackgroundColor);
    auto* content = new QWidget;
    page->setChild(content);
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    for (int c = 0; c < columnCount; ++c) {
      auto* head = new QLabel(kColumnNames[c]);
      grid->addWidget(head, 0, c + 1);
    }
    for (int r = 0; r < list.size(); ++r) {
      grid->addWidget(new QLabel(list[r].name), r + 1, 0);
      QList<QWidget*> row;
      for (int c = 0; c < columnCount; ++c) {
        QWidget* w = list[r].make();
        w->setFixedWidth(kCellWidth);
        setStates(w, list[r], Column(c));
        // An alignment lets the widget keep its own height instead of being stretched to the
        // tallest cell of its row, which would move the points that the tests probe.
        grid->addWidget(w, r + 1, c + 1, Qt::AlignLeft | Qt::AlignVCenter);
        row << w;
      }
      cells << row;
    }
    // The entries fill grid rows 1 to list.size(), below the headings in row 0, so this is the
    // first free row.
    const int surfaces = int(list.size()) + 1;
    auto* card = new OrvoCard;
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->addWidget(new OrvoListRow("Card title", "Content inside a card"));
    cardLayout->addWidget(new OrvoButton(OrvoButtonKind::filled, "Open"));
    card->setFixedWidth(2 * kCellWidth);
    grid->addWidget(new QLabel("surfaces"), surfaces, 0);
    grid->addWidget(card, surfaces, 1, 1, 2, Qt::AlignTop);
    menuAnchor = new OrvoDropdown("Menu");
    menuAnchor->setItems({"Bookmark", "Share", "Delete"});
    menuAnchor->setFixedWidth(kCellWidth);
    grid->addWidget(menuAnchor, surfaces, 3, Qt::AlignTop);
    auto* date = new OrvoDatePicker(QDate(2026, 4, 16));
    // The range ends on 20 April, four days after the chosen date, so the month shown has days
    // both inside and outside the range.
    date->setRange(QDate(2026, 1, 1), QDate(2026, 4, 20));
    grid->addWidget(date, surfaces, 4, 1, 2, Qt::AlignTop);
    auto* colour = new OrvoColorPicker(QColor(0x96, 0x70, 0x29));
    colour->setFixedWidth(kCellWidth + 40);
    grid->addWidget(colour, surfaces, 6, 1, 2, Qt::AlignTop);
    auto* dialog = new OrvoDialogBox("Leave the page?", "Your notes are kept.", {{"Stay", 0}, {"Leave", 1, true}});
    dialog->setFixedWidth(2 * kCellWidth);
    grid->addWidget(dialog, surfaces + 1, 1, 1, 2, Qt::AlignTop);
    auto* badgeHost = new OrvoButton(OrvoButtonKind::icon, QString());
    badgeHost->setIconName("notifications");
    grid->addWidget(badgeHost, surfaces + 1, 3, Qt::AlignLeft | Qt::AlignTop);
    // The badge is made on the page's content, not inside the button, and then attached to the
    // button it marks.
    auto* badge = new OrvoBadge(content);
    badge->attachTo(badgeHost);
    badge->setCount(12);
    scope.setChild(page);
    // Takes the larger value in each direction: at least 1700 by 400, and more where the grid asks
    // for more, so that the rows aren't squeezed.
    scope.resize(content->sizeHint().expandedTo(QSize(1700, 400)));
    scope.show();
    // Comes last, when the page has its size and is shown.
    menuAnchor->activate();  // the open menu is part of the picture
  }

  // Renders this widget and its children, with the origin at the widget's own top left corner. The
  // probes use widget coordinates as pixel positions, which agree at a device pixel ratio of 1.
  QImage cell(int r, int c) { return cells[r][c]->grab().toImage(); }
};

// Share of pixels that differ by more than a little between two images of one size.
double differing(const QImage& a, const QImage& b) {
  // A change of size counts as a full difference, as when a control grows. Refusing null images
  // here also keeps the division below from dividing by zero.
  if (a.size() != b.size() || a.isNull()) return 1.0;
  int count = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      // Adds up the distance in the three colour channels and ignores alpha. Distances of 10, 10
      // and 4 make 24 and don't count; one step more does.
      if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 24) ++count;
    }
  return double(count) / (a.width() * a.height());
}

// Compares channel by channel, so each may be off by the full tolerance; alpha isn't looked at.
bool near(const QColor& a, const QColor& b, int tolerance = 6) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST(Gallery, WritesEveryLookAndDisabledAlwaysDiffersFromEnabled) {
  orvoLoadFonts();
  // The folder comes from the environment when the variable is set and is otherwise the system's
  // temporary one. Pictures of an earlier run are overwritten, since the names are the same.
  const QString folder = qEnvironmentVariable("ORVO_TEST_OUTPUT_DIR", QDir::tempPath()) + "/toolkit-gallery";
  QDir().mkpath(folder);
  for (const Look& look : looks()) {
    Gallery gallery(look.theme);
    ASSERT_TRUE(gallery.scope.grab().save(folder + "/" + look.name + ".png")) << look.name.toStdString();
    for (int r = 0; r < gallery.list.size(); ++r) {
      // More than one pixel in a hundred has to change: a cell of 210 by 48 has 10080 pixels, so
      // at least 101 of them.
      const double share = differing(gallery.cell(r, rest), gallery.cell(r, disabled));
      EXPECT_GT(share, 0.01) << look.name.toStdString() << " " << gallery.list[r].name.toStdString();
    }
  }
}

TEST(Gallery, FieldBordersUseTheThemesFocusedAndErrorColours) {
  for (const Look& look : looks()) {
    Gallery gallery(look.theme);
    const auto& P = OrvoTamberloPalette::of(look.style, look.night);
    // A call look has one focus colour by day and night. The others take the palette's accent at
    // night and its primary colour by day.
    const QColor focusedColour = look.call ? QColor::fromRgba(0xFF8CB9A7) : (look.night ? P.accent : P.primary);
    const QColor errorColour = look.call ? QColor::fromRgba(0xFFE59A92) : look.theme->colorScheme.error;
    auto* field = static_cast<OrvoInputFrame*>(gallery.cells[4][focused]);
    auto* wrong = static_cast<OrvoInputFrame*>(gallery.cells[4][error]);
    // The middle of the box, not of the widget, because the helper or error text makes the widget
    // taller than its box. Column 0 at that height lies on the left border.
    const int y = int(field->boxRect().center().y());
    EXPECT_TRUE(near(gallery.cell(4, focused).pixelColor(0, y), focusedColour)) << look.name.toStdString();
    // The height is taken from the field in error itself, as its message may lay it out
    // differently.
    EXPECT_TRUE(near(gallery.cell(4, error).pixelColor(0, int(wrong->boxRect().center().y())), errorColour))
        << look.name.toStdString() << " " << gallery.cell(4, error).pixelColor(0, y).name().toStdString();
  }
}

// Swaps the theme under widgets that already exist. The style stays the same and only day turns to
// night, so a control that keeps its old colours shows a share near zero.
TEST(Gallery, AThemeChangeRepaintsEveryControl) {
  const auto day = OrvoUiLift100::apply(OrvoTamberloPresentation::themeFor(Style::royalLinen, false));
  const auto night = OrvoUiLift100::apply(OrvoTamberloPresentation::themeFor(Style::royalLinen, true));
  Gallery gallery(day);
  QList<QImage> before;
  // All images are taken before the switch, because setTheme reaches every cell at once.
  for (int r = 0; r < gallery.list.size(); ++r) before << gallery.cell(r, selected);
  gallery.scope.setTheme(night);
  for (int r = 0; r < gallery.list.size(); ++r)
    EXPECT_GT(differing(before[r], gallery.cell(r, selected)), 0.01) << gallery.list[r].name.toStdString();
}

// Gives -1 for an unknown name. The probe loop checks for that, but the direct uses as an index
// need a name that is in the list.
int rowOf(const Gallery& g, const QString& name) {
  for (int r = 0; r < g.list.size(); ++r)
    if (g.list[r].name == name) return r;
  return -1;
}

// The resolved look of controls against the numbers of the refinement, the branded look and the
// call screen: one row per look, control, state and probe.
TEST(Gallery, ResolvedValuesMatchTheThemesNumbers) {
  for (const Look& look : looks()) {
    Gallery g(look.theme);
    const auto& P = OrvoTamberloPalette::of(look.style, look.night);
    const auto& cs = look.theme->colorScheme;
    // Check boxes and chips keep the refinement of the look below the call screen, with its colours.
    const auto& rs = OrvoUiLift100::apply(OrvoTamberloPresentation::themeFor(look.style, look.night))->colorScheme;
    // The colour expected on the left edge of a resting choice chip, mixed from the refined text
    // and surface colours.
    const QColor muted = orvoLerpColor(rs.onSurface, rs.surface, 0.28);
    const QColor sage = QColor::fromRgba(0xFF8CB9A7), gold = QColor::fromRgba(0xFFD8BD83);
    // The point is a function of the widget, since heights differ between controls and are known
    // only after layout.
    struct Probe { QString control; Column column; std::function<QPoint(QWidget*)> at; QColor expected; };
    auto leftMiddle = [](QWidget* w) { return QPoint(0, w->height() / 2); };
    // The box is taken as 18 wide and centred 24 from the left, so its left edge is at 24 - 9 = 15
    // and the probe at x = 17. This corner shows the fill, clear of the tick in the middle.
    auto boxCorner = [](QWidget* w) { return QPoint(24 - 9 + 2, w->height() / 2 - 9 + 2); };
    QList<Probe> probes = {
        {"check box", selected, boxCorner, rs.primary},
        {"check box", rest, [](QWidget* w) { return QPoint(24, w->height() / 2); }, rs.surface},
        {"choice chip", focused, leftMiddle, rs.primary},
        {"choice chip", rest, leftMiddle, muted},
        {"choice chip", error, leftMiddle, rs.error},
        {"progress", rest, [](QWidget* w) { return QPoint(2, w->height() / 2); }, look.call ? gold : cs.primary},
        {"tab bar", rest, [](QWidget* w) { return QPoint(w->width() * 3 / 4 - 30, 8); }, look.theme->scaffoldBackgroundColor},
    };
    // In a call look the resting border is 0.8 wide, less than a pixel, so its colour may blend
    // with what lies around it. It is checked through currentBorder() further down instead.
    if (!look.call)
      probes << Probe{"text field", rest,
                      [](QWidget* w) { return QPoint(0, int(static_cast<OrvoInputFrame*>(w)->boxRect().center().y())); }, P.border};
    if (look.call) {
      probes << Probe{"filled button", disabled, [](QWidget* w) { return QPoint(w->width() / 2, 3); }, sage};
      // The bar stands at 0.6, so at a width of 210 the filled part ends near 126. The probe at
      // 207 meets the track, while the one at x = 2 above meets the fill.
      probes << Probe{"progress", rest, [](QWidget* w) { return QPoint(w->width() - 3, w->height() / 2); },
                      QColor::fromRgba(0xFF29364A)};
    }
    for (const auto& probe : probes) {
      const int r = rowOf(g, probe.control);
      ASSERT_GE(r, 0);
      QWidget* w = g.cells[r][probe.column];
      // The tolerance of 10 is wider than the default of 6, as some points lie on thin or rounded
      // edges.
      const QColor got = g.cell(r, probe.column).pixelColor(probe.at(w));
      EXPECT_TRUE(near(got, probe.expected, 10))
          << look.name.toStdString() << " " << probe.control.toStdString() << " " << kColumnNames[probe.column] << ": "
          << got.name().toStdString() << " vs " << probe.expected.name().toStdString();
    }
    auto* field = static_cast<OrvoInputFrame*>(g.cells[rowOf(g, "text field")][focused]);
    // Widths such as 1.4 and 1.5 can't be told apart by a pixel, so the border is read from the
    // field itself.
    const OrvoInputBorder border = field->currentBorder();
    EXPECT_EQ(border.side.width, look.call ? 1.4 : 1.5) << look.name.toStdString();
    EXPECT_EQ(border.radius, look.call ? 14 : 18);
    auto* resting = static_cast<OrvoInputFrame*>(g.cells[rowOf(g, "text field")][rest]);
    EXPECT_EQ(resting->currentBorder().side, look.call ? (OrvoBorderSide{QColor::fromRgba(0xFF526077), 0.8}) : (OrvoBorderSide{P.border, 1.0}));
    auto* wrong = static_cast<OrvoInputFrame*>(g.cells[rowOf(g, "text field")][error]);
    EXPECT_EQ(wrong->currentBorder().side.width, 1.0);
    // The forced state stays on this widget, so the check of the plain error border has to come
    // first. The next look builds a new gallery.
    wrong->setForcedStates(OrvoState::focused);
    EXPECT_EQ(wrong->currentBorder().side.color, look.call ? sage : (look.night ? P.accent : P.primary))
        << "a focused field in error shows the focused border";
    EXPECT_GE(g.cells[rowOf(g, "list row")][rest]->height(), look.call ? 64 : 60);
  }
}

}  // namespace
