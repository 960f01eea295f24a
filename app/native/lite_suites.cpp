/*
 * Builds a scrolling-style menu page of five pathway cards and opens the chosen one as a new page.
 * The constructor turns a fixed list of destinations into tappable rows, puts each in a tinted
 * card under an intro card, and wraps the column in a suite scaffold inside a phone scaffold. A
 * tap runs the row's callback, which reaches open(), and that builds the destination and pushes
 * it. Four page builders come from the caller's inputs, while the lion chamber is created here.
 */
#include "app/native/lite_suites.h"

#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>

#include "app/chrome/orvo_phone_scaffold.h"
#include "app/devotion/pages/suite_scaffold.h"
#include "app/native/native_lion_chamber.h"
#include "app/native/native_navigation.h"
#include "app/native/native_suite_field.h"
#include "app/theme/orvo_community_presentation.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_text.h"

namespace {
namespace throneroom {

struct ThroneDestination {
  QString id;
  QString title;
  QString subtitle;
  QString icon;
  QColor tint;
  std::function<QWidget*()> builder;
};

// One pathway's row inside its card; the texts follow the suite palette where the row stands.
QWidget* destinationRow(const ThroneDestination& destination, std::function<void()> onTap) {
  // The id names the row here and the pushed route in open(), so changing one changes both:
  // "treasury" gives "throne-open-treasury" and "throne-treasury".
  auto* row = new NativeTapRow(QStringLiteral("throne-open-") + destination.id, std::move(onTap));
  row->row()->setContentsMargins(16, 12, 16, 12);
  row->row()->addWidget(new IconSeal(destination.icon, 46), 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* title = new OrvoText(destination.title);
  auto* subtitle = new OrvoText(destination.subtitle);
  subtitle->setWordWrap(true);
  texts->addWidget(title);
  texts->addWidget(subtitle);
  row->row()->addLayout(texts, 1);
  auto* arrow = new OrvoIcon(QStringLiteral("arrow_forward_ios"), 18);
  row->row()->addWidget(arrow, 0, Qt::AlignVCenter);
  // Qt passes mouse events on such children to their parent, so a press on the texts or the arrow
  // still lands on the row.
  for (QWidget* child : {static_cast<QWidget*>(title), static_cast<QWidget*>(subtitle), static_cast<QWidget*>(arrow)}) {
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  // Colours and text styles are set only in the onLook callback, never at construction. It looks
  // the palette up from this box, so the colours depend on where the box stands. The captured
  // pointers are widgets placed inside the box.
  auto* look = new NativeSuiteBox(0);
  look->column()->addWidget(row);
  look->onLook([look, title, subtitle, arrow](NativeSuiteBox::Palette) {
    const OrvoTamberloPalette& palette = suitePalette(look);
    title->setStyleOverride(nativeTextStyle(16, palette.ink, 800));
    subtitle->setStyleOverride(nativeTextStyle(13, palette.muted, 400));
    arrow->setColor(palette.action);
  });
  return look;
}

}  // namespace throneroom
}  // namespace

using namespace throneroom;

OrvoLiteThroneRoom::OrvoLiteThroneRoom(OrvoLiteThroneRoomInputs builders, QWidget* parent)
    : QWidget(parent), builders_(std::move(builders)) {
  // List order is page order. The functions are read from builders_ because the parameter has
  // already been moved from. An input left empty still gets its card, but a tap on it opens
  // nothing.
  const QList<ThroneDestination> destinations{
      {"zurev", "THE ZUREV", "The Scriptures are reawakening.", "menu_book", QColor::fromRgba(0xFFF4EBD6), builders_.zurevReader},
      {"lion-chamber", "RUDI ZARURAV", "A new chamber is awakening.", "pets", QColor::fromRgba(0xFFF4EBD6),
       []() -> QWidget* { return new OrvoNativeLionChamber; }},
      {"treasury", "Treasury Games", "Enter our Dream Engine, rewards, and blessings.", "sports_esports",
       QColor::fromRgba(0xFFE4F1E1), builders_.treasury},
      {"revuv", "LIONS DEN", "A lion is waiting inside.", "shield", QColor::fromRgba(0xFFF7E1DC), builders_.revuv},
      {"developer", "Developer Portal", "The Truth Revealed.", "terminal", QColor::fromRgba(0xFFE0E8F6), builders_.developer},
  };
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new IntroCard(QStringLiteral("THRONE ROOM"), QStringLiteral("Five original pathways"),
                                  QStringLiteral("The original route labels and order are preserved. Each path opens its Native "
                                                 "Navigation renderer or reports the unconnected adapter boundary without inventing success.")));
  column->addSpacing(12);
  const QPointer<OrvoLiteThroneRoom> self(this);
  for (const ThroneDestination& destination : destinations) {
    // The list is local to the constructor and taps come later, so the callback needs its own
    // copies of the builder and id.
    auto builder = destination.builder;
    const QString id = destination.id;
    column->addWidget(new WorkspaceCard(destinationRow(destination, [self, builder, id] {
                                          // The guarded pointer turns null once the page is
                                          // destroyed, making a late tap do nothing.
                                          if (self) self->open(builder, id);
                                        }),
                                        destination.tint, OrvoInsets::all(0)));
    column->addSpacing(10);
  }
  // Takes up spare height so the cards stay together at the top.
  column->addStretch(1);

  OrvoPhoneScaffold::Fields phone;
  phone.child = new SuiteScaffold({QStringLiteral("throne-room-screen"), QStringLiteral("THRONE ROOM"),
                                   QStringLiteral("Five original pathways"), QStringLiteral("account_balance"), body});
  phone.onBack = [this] { nativeBack(this); };
  phone.onHome = [this] { nativeHome(this); };
  // The top byte is alpha: 0xFFF8F3E6 is opaque with red 248, green 243, blue 230.
  phone.backgroundColor = QColor::fromRgba(0xFFF8F3E6);
  phone.barColor = QColor::fromRgba(0xFFEFE3C4);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new OrvoPhoneScaffold(std::move(phone)));
}

void OrvoLiteThroneRoom::open(const std::function<QWidget*()>& builder, const QString& id) {
  // The page is built anew on each tap. An empty builder and one that returns null end alike, with
  // no navigation.
  QWidget* page = builder ? builder() : nullptr;
  if (!page) return;
  nativePush(this, page, QStringLiteral("throne-") + id, NativeTransition::spirit);
}
