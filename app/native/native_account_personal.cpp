/*
 * Builds the wallet page, wraps a widget made elsewhere in a margin-free host page, and holds the
 * table that turns a slug into a function that makes the program's page. A caller looks up a slug,
 * receives a builder and calls it with the back and home callbacks; no page is created before that
 * call. Pages with a (back, home) constructor share one template, the profile packs its callbacks
 * into a fields struct, and two entries ask the page registry for a widget. The wallet shows fixed
 * texts, and its refresh button changes nothing but the notice held in its State.
 */
#include "app/native/native_account_personal.h"

#include <QtWidgets/QBoxLayout>

#include "app/native/native_program_frame.h"
#include "app/ports/orvo_page_registry.h"
#include "app/ports/orvo_program_pages.h"
#include "app/ports/orvo_root_ports.h"
#include "app/toolkit/orvo_status.h"

// Wallet

struct OrvoNativeWalletPage::State {
  // Empty until the refresh button is pressed; the notice then shows this text.
  std::optional<QString> status;
  StatusNotice* notice = nullptr;
};

OrvoNativeWalletPage::OrvoNativeWalletPage(std::function<void()> onBack, std::function<void()> onHome, QWidget* parent)
    : QWidget(parent), d_(std::make_unique<State>()) {
  // Created ahead of the list because both the list and the refresh handler use this one widget.
  // It has no text yet, so it stays hidden until the handler calls show().
  d_->notice = new StatusNotice(QString(), QStringLiteral("wallet-status"));
  d_->notice->hide();

  auto* bar = new OrvoLinearProgress;
  // A fixed zero, since no balance is loaded; no other code here moves the bar.
  bar->setValue(0.0);
  bar->setAccessibleName(QStringLiteral("Progress"));
  auto* refresh = new PersonalButton(PersonalButton::Kind::secondary, QStringLiteral("Refresh Wallet"), QStringLiteral("refresh"),
                                     QStringLiteral("wallet-refresh"), [this] {
                                       d_->status = QStringLiteral(
                                           "Refresh checked the local boundary only. No account request was sent.");
                                       d_->notice->show(d_->status);
                                     });
  auto* balance = personalColumn({new PersonalLabel(QStringLiteral("UNAVAILABLE"), PersonalLabel::Tone::ink), bar, refresh});

  auto* list = new ProgramList(
      QStringLiteral("wallet-list"),
      {new AdapterBoundary(QStringLiteral("Wallet is in read-safe mode"),
                           QStringLiteral("Balances, payments, storage, transfer and service usage need authenticated account and "
                                          "payment adapters. Nothing is charged here."),
                           QStringLiteral("wallet-adapter-boundary")),
       d_->notice,
       new Section(QStringLiteral("Universal balance"), QStringLiteral("Verified account data has not been loaded"), balance,
                   QStringLiteral("wallet-balance")),
       new Section(QStringLiteral("This period"), std::nullopt,
                   new WrapRow({new ProfileStat(QStringLiteral("Technology"), QStringLiteral("Not loaded")),
                                new ProfileStat(QStringLiteral("Resources"), QStringLiteral("Not loaded")),
                                new ProfileStat(QStringLiteral("Total used"), QStringLiteral("Not loaded"))})),
       new Section(QStringLiteral("Resource allocation"), std::nullopt,
                   personalColumn({new WalletMeter(QStringLiteral("Occupied storage")),
                                   new WalletMeter(QStringLiteral("Outbound transfer"))})),
       new Section(QStringLiteral("Credit activity"), std::nullopt,
                   new PersonalLabel(QStringLiteral("No verified ledger records are loaded. Each future deduction must "
                                                    "identify its exact service."),
                                     PersonalLabel::Tone::muted))});

  auto* frame = new NativeProgramFrame({QStringLiteral("wallet"), QStringLiteral("Universal Wallet"),
                                        QStringLiteral("Credits, resources and activity of your account"),
                                        QStringLiteral("account_balance_wallet"), std::move(onBack), std::move(onHome), list});
  // Installing the layout on this page makes the frame its child, and the zero margins let the
  // frame reach the page's edges.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame);
}

// Defined here rather than in the header because unique_ptr can only destroy State where the
// struct is complete.
OrvoNativeWalletPage::~OrvoNativeWalletPage() = default;

// Hosts

OrvoNativeHostPage::OrvoNativeHostPage(QWidget* hosted, QWidget* parent) : QWidget(parent), hosted_(hosted) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // A null widget leaves an empty page. A real one is reparented to this page by the layout, and
  // the QPointer behind hosted() turns null if that widget is destroyed first.
  if (hosted) outer->addWidget(hosted);
}

// The table

namespace {

// Page must be constructible from the back and home callbacks in that order; swapping them would
// still compile, since both have the same type.
template <typename Page>
OrvoPersonalProgramBuilder personalPage() {
  // The page is made without a parent, so whoever calls the builder has to take ownership of it.
  return [](const OrvoNativePageCallbacks& callbacks) -> QWidget* { return new Page(callbacks.back, callbacks.home); };
}

// The calendar and journal programs are their owners' pages; the table only hosts them.
template <typename Inputs>
OrvoPersonalProgramBuilder hostedPage(const OrvoPageRegistry* pages, std::function<Inputs(std::function<void()>)> inputs) {
  // The registry is captured as a plain pointer and used only when the builder runs, so it must
  // outlive each copy of the builder.
  return [pages, inputs](const OrvoNativePageCallbacks& callbacks) -> QWidget* {
    // The Inputs type selects which registered page make() is asked for. A null registry gives the
    // same null result as a page that could not be made.
    QWidget* hosted = pages ? pages->make(inputs(callbacks.back)) : nullptr;
    // The null is passed on instead of being wrapped, so that a caller can tell a missing program
    // from an empty host page.
    return hosted ? new OrvoNativeHostPage(hosted) : nullptr;
  };
}

}  // namespace

// Builds a fresh list on each call. Constructing it makes no pages, only the functions that can
// make them.
QList<QPair<QString, OrvoPersonalProgramBuilder>> orvoAccountPersonalProgramBuilders(const OrvoPageRegistry* pages) {
  // The profile here has none of its data callbacks: it edits its fields in memory only.
  const OrvoPersonalProgramBuilder profile = [](const OrvoNativePageCallbacks& callbacks) -> QWidget* {
    OrvoNativeProfileFields fields;
    fields.onBack = callbacks.back;
    fields.onHome = callbacks.home;
    return new OrvoNativeProfilePage(std::move(fields));
  };
  return {
      {QStringLiteral("profile"), profile},
      {QStringLiteral("wallet"), personalPage<OrvoNativeWalletPage>()},
      {QStringLiteral("mail"), personalPage<OrvoNativeMailCenterPage>()},
      {QStringLiteral("tutorial"), personalPage<OrvoNativeTutorialPage>()},
      {QStringLiteral("vivor"), personalPage<OrvoNativeVivorPage>()},
      {QStringLiteral("dozud"), personalPage<OrvoNativeDozudPage>()},
      {QStringLiteral("accent"), personalPage<OrvoNativeAccentPage>()},
      {QStringLiteral("paint"), personalPage<OrvoNativePaintPage>()},
      {QStringLiteral("calendar"),
       hostedPage<OrvoSimpleCalendarInputs>(pages, [](std::function<void()> back) { return OrvoSimpleCalendarInputs{back, nullptr}; })},
      {QStringLiteral("chef"), personalPage<OrvoNativeChefPage>()},
      {QStringLiteral("news"), personalPage<OrvoNativeNewsPage>()},
      {QStringLiteral("journal"),
       hostedPage<OrvoSimpleJournalInputs>(pages, [](std::function<void()> back) { return OrvoSimpleJournalInputs{back}; })},
  };
}

// Compares the slug exactly, case included, with the names in table order. The matching builder is
// copied into the result, so it stays usable after the temporary list is gone.
std::optional<OrvoPersonalProgramBuilder> orvoAccountPersonalProgramBuilder(const OrvoPageRegistry* pages, const QString& slug) {
  for (const auto& [name, builder] : orvoAccountPersonalProgramBuilders(pages)) {
    if (name == slug) return builder;
  }
  return std::nullopt;
}
