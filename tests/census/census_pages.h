// The census's page table: a page is a name and how the home opens it. The main table lists what
// the home opens; the companion table beside it (census_states.cpp) opens a page of the main table
// and then puts it in another state, or opens what the page opens with one press.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <functional>
#include <memory>

class RealOrvoHome;
class RealOrvoHomeOpeners;

namespace census {

// Opens one page from the home; false when the opener refused.
using Opener = std::function<bool(RealOrvoHomeOpeners&, RealOrvoHome&)>;

struct Page {
  QString name;
  Opener open;
};

// The companion table's rows, each built on its page in `pages`.
QList<Page> statePages(const QList<Page>& pages);

}  // namespace census

class OrvoAuthController;
class QWidget;
struct OrvoServiceSettings;

namespace census {

// The census runs its app without a backend (as a build without addresses), or, for the rows
// whose page needs a reply to show its main state, against the loopback test servers
// (ORVO_CENSUS_SERVED=1): then only those rows run, signed in where a page has nothing to show
// signed out.
bool served();
// The signed-out account controller of the app: over the test servers when served, else empty
// (the build's own).
std::function<std::unique_ptr<OrvoAuthController>()> servedController();
// The outside services' addresses of the app: the test servers' when served, else none (the
// build's own).
OrvoServiceSettings servedSettings();
// Signs the served account in on the app's controller; false when it did not take.
bool signInServed(QWidget* run);
// The pages a census run opens: the main table and its companions, or the served rows.
QList<Page> withCompanions(const QList<Page>& pages);

}  // namespace census

namespace census {

// A dialog or sheet over the page: the barrier that holds the topmost one, or null.
QWidget* topModal(QWidget* window);
// What a person reads of `shown`: with a dialog or sheet open, only what lies on or above its
// barrier (the page beneath is dimmed on purpose).
QList<QWidget*> readable(QWidget* window, const QList<QWidget*>& shown);
// Whether a press at the widget's centre reaches it (no barrier or other widget on top).
bool pressable(QWidget* window, QWidget* widget);
// Presses the shown, enabled button of that object name, accessible name or text as a person
// would; false (and says so) when none shows.
bool pressButton(QWidget* window, const QString& name);
// Closes every dialog and sheet still open: by Escape, else by the toolkit.
void closeModals(QWidget* window);

}  // namespace census
