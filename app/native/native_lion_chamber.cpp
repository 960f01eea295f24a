/*
 * Builds one fixed page inside a phone scaffold: a blue title band that stays put above a
 * scrolling column with a single announcement card. Two small helpers make the texts and boxes,
 * and their colours are given once and do not follow the palette. The constructor works from the
 * inside out and hands the finished page to the scaffold last, with the back and home moves
 * attached.
 */
#include "app/native/native_lion_chamber.h"

#include <QtWidgets/QBoxLayout>

#include "app/chrome/orvo_phone_scaffold.h"
#include "app/native/native_navigation.h"
#include "app/native/native_suite_field.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_text.h"

namespace {
namespace lionchamber {

const QColor kChamberBlue = QColor::fromRgba(0xFF0E2A5C);
const QColor kChamberGold = QColor::fromRgba(0xFFD4AF37);
const QColor kChamberIvory = QColor::fromRgba(0xFFFFFBF0);
const QColor kChamberInk = QColor::fromRgba(0xFF1B2A44);

OrvoText* fixedText(const QString& shown, double size, int weight, const QColor& color) {
  auto* text = new OrvoText(shown);
  text->setWordWrap(true);
  text->setStyleOverride(nativeTextStyle(size, color, weight));
  return text;
}

// The colour callback ignores the palette it is given, which keeps the box fixed in every look. It
// captures by copy because the box may call it after this function has returned.
NativeSuiteBox* fixedBox(double radius, const QColor& fill, const QColor& border = QColor(), double width = 1) {
  auto* box = new NativeSuiteBox(radius);
  box->setColors([fill, border, width](NativeSuiteBox::Palette) { return NativeBoxColors{fill, border, width}; });
  return box;
}

}  // namespace lionchamber
}  // namespace

using namespace lionchamber;

OrvoNativeLionChamber::OrvoNativeLionChamber(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("lion-chamber-screen"));
  auto* page = fixedBox(0, kChamberIvory);

  NativeSuiteBox* band = fixedBox(0, kChamberBlue);
  auto* bandRow = new QHBoxLayout;
  bandRow->setContentsMargins(20, 18, 20, 18);
  bandRow->setSpacing(14);
  auto* icon = new OrvoIcon(QStringLiteral("account_balance"), 32);
  icon->setColor(kChamberGold);
  bandRow->addWidget(icon, 0, Qt::AlignVCenter);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  titles->addWidget(fixedText(QStringLiteral("RUDI ZARURAV"), 22, 800, kChamberIvory));
  titles->addWidget(fixedText(QStringLiteral("THRONE ROOM"), 12, 800, kChamberGold));
  bandRow->addLayout(titles, 1);
  band->column()->addLayout(bandRow);

  NativeSuiteBox* card = fixedBox(20, QColor(Qt::white), kChamberGold, 1.5);
  card->column()->setContentsMargins(20, 20, 20, 20);
  card->column()->setSpacing(14);
  card->column()->addWidget(fixedText(QStringLiteral("A new chamber is awakening."), 18, 700, kChamberInk));
  // The divider is an empty box one pixel high, so only its gold fill shows.
  NativeSuiteBox* divider = fixedBox(0, kChamberGold);
  divider->setFixedHeight(1);
  card->column()->addWidget(divider);
  NativeSuiteBox* status = fixedBox(14, QColor::fromRgba(0xFFF6EBC8), kChamberGold);
  status->setObjectName(QStringLiteral("lion-chamber-status"));
  status->column()->setContentsMargins(16, 14, 16, 14);
  OrvoText* soon = fixedText(QStringLiteral("COMING SOON."), 16, 800, kChamberBlue);
  soon->setAlignment(Qt::AlignCenter);
  status->column()->addWidget(soon);
  card->column()->addWidget(status);

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 20, 16, 32);
  column->addWidget(card);
  // Takes up the height left under the card, which keeps the card at the top in a tall window.
  column->addStretch(1);
  auto* list = new OrvoScrollView(content);
  list->setObjectName(QStringLiteral("lion-chamber-scroll"));
  // The content follows the viewport's width, so long texts wrap instead of scrolling sideways.
  list->setWidgetResizable(true);
  list->setFrameShape(QFrame::NoFrame);
  list->viewport()->setAutoFillBackground(false);
  // Switched off after the view has taken the content, since a Qt scroll area turns the fill on
  // for its widget; the ivory page box then shows through.
  content->setAutoFillBackground(false);

  page->column()->addWidget(band);
  page->column()->addWidget(list, 1);

  OrvoPhoneScaffold::Fields phone;
  phone.child = page;
  // The page stack is looked up at the tap, so the page can be built before it stands in one.
  phone.onBack = [this] { nativeBack(this); };
  phone.onHome = [this] { nativeHome(this); };
  phone.backgroundColor = kChamberIvory;
  phone.barColor = kChamberBlue;
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new OrvoPhoneScaffold(std::move(phone)));
}
