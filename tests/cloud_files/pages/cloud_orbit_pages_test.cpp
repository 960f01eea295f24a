// The Cloud Orbit gateway and the cloud orbit screen as the Doda manager opens them, for an
// account signed in over loopback TLS: reserved spheres, listings, records, account binding, the
// sheet's list, going down and up, saving to Downloads, adding a file, deleting and an account
// change while the sheet is open; and the screen's size, icon and name helpers.
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtTest/QTest>

#include "app/account/orvo_auth_controller.h"
#include "app/cloud_files/pages/orvo_cloud_orbit_screen.h"
#include "app/cloud_files/pages/orvo_quorrel_cloud_orbit_gateway.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "tests/cloud_files/pages/cloud_pages_fixture.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_temp_home.h"

using namespace orvo::cloud_files;
using orvo::test::failureOf;
using orvo::test::waitUntil;

namespace {

TEST(CloudOrbitHelpers, SizesIconsAndNames) {
  // The unit is chosen before rounding, so 1048575 bytes stay in KB and read "1024 KB". One
  // decimal is shown only where it says something: 1536 is 1.5 KB, while 10199 / 1024 = 9.96
  // rounds to 10. Negative sizes read as 0 B, and TB is the largest unit, so 2^60 / 2^40 gives
  // 1048576 TB.
  const std::pair<qint64, const char*> sizes[] = {{0, "0 B"},          {-5, "0 B"},       {1023, "1023 B"},
                                                  {1536, "1.5 KB"},    {10240, "10 KB"},  {10199, "10 KB"},
                                                  {1048575, "1024 KB"}, {1048576, "1 MB"}, {1LL << 60, "1048576 TB"}};
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(cloudFileSize(bytes), QString::fromLatin1(text)) << bytes;
  const auto icon = [](const char* name, const char* type) {
    OrvoOrbFile file;
    file.name = QString::fromUtf8(name);
    file.contentType = QString::fromUtf8(type);
    return cloudFileIcon(file);
  };
  // A name without a dot is compared with the extensions as a whole, so "pdf" alone gets the PDF
  // icon while "notes" falls back to the plain document.
  EXPECT_EQ(icon("pdf", ""), CloudFileIcon::pdf);
  EXPECT_EQ(icon("x.bin", "application/PDF"), CloudFileIcon::pdf);
  EXPECT_EQ(icon("notes", ""), CloudFileIcon::document);
  EXPECT_EQ(icon("a.JPEG", ""), CloudFileIcon::image);
  EXPECT_EQ(icon("a", "audio/ogg"), CloudFileIcon::audio);
  // A general content type such as application/octet-stream does not settle the icon, so the
  // extension decides. In the x.bin case above it is the other way round: the type is known and
  // the extension is not.
  EXPECT_EQ(icon("a.mkv", "application/octet-stream"), CloudFileIcon::video);
  EXPECT_EQ(icon("a.csv", ""), CloudFileIcon::text);
  using Parts = QPair<QString, QString>;
  // The parts always join to the full name. Only a believable extension is split off: not
  // "backup-2024", not the whole of a name that starts with its only dot, and not an empty one
  // after a final dot. With false as the second argument nothing is split.
  EXPECT_EQ(cloudOrbitNameParts("holiday-photos-from-the-trip.jpeg", true), Parts("holiday-photos-from-the-trip", ".jpeg"));
  EXPECT_EQ(cloudOrbitNameParts("archive.backup-2024", true), Parts("archive.backup-2024", ""));
  EXPECT_EQ(cloudOrbitNameParts(".bashrc", true), Parts(".bashrc", ""));
  EXPECT_EQ(cloudOrbitNameParts("notes.", true), Parts("notes.", ""));
  EXPECT_EQ(cloudOrbitNameParts("a.pdf", false), Parts("a.pdf", ""));
}

// Adds to the signed-in fixture what the tests of the sheet share: a gateway tied to the loopback
// servers and the temporary home, a way to open the sheet and wait for its contents, and a list of
// the rows on show.
class CloudOrbitPagesTest : public orvo::test::CloudPagesFixture {
 protected:
  // The two services set below replace whatever the caller passed for them, so no test can reach
  // the real Downloads folder or the drives of this machine.
  std::shared_ptr<OrvoQuorrelCloudOrbitGateway> gateway(OrvoCloudOrbitServices services = {}) {
    OrvoOrbBackend b = backend();
    // The orb requests go to the same kind of loopback TLS server as the account's own, so they
    // need the TLS settings of the fixture's network.
    b.ssl = network->options().ssl;
    // No removable storage, whatever this machine has mounted.
    services.discoverMounts = []() -> QCoro::Task<QStringList> { co_return QStringList{}; };
    services.loadDownloads = [this](QString) -> QCoro::Task<QString> {
      const QString folder = home.path(QStringLiteral("Downloads"));
      co_return folder;
    };
    return std::make_shared<OrvoQuorrelCloudOrbitGateway>(auth.get(), home.home(), std::move(b), std::move(services));
  }

  // Starts the sheet on the current route and waits until it shows something. Returns null if no
  // screen appears, so callers assert on the result first. The later waits are not checked here; a
  // sheet that never loads shows up in the caller's own expectations.
  CloudOrbitScreen* openSheet(const std::shared_ptr<OrvoQuorrelCloudOrbitGateway>& g, const QString& id, const QString& name) {
    QWidget* base = navigator->currentRoute()->widget();
    // The task ends when the sheet is closed, not when it is shown, so it cannot be awaited here.
    // It is kept in opened_ for tests that close the sheet and need to know that it has ended.
    opened_ = std::make_unique<QCoro::Task<void>>(g->openOrbit(base, {id, name, OrvoOrbitLocation::cloud, QString()}));
    if (!waitUntil([&] { return find<CloudOrbitScreen>("cloud-orbit-screen") != nullptr; })) return nullptr;
    auto* screen = find<CloudOrbitScreen>("cloud-orbit-screen");
    waitUntil([&] { return !screen->loading(); });
    // The contents show on the next turn of the loop: rows, or the empty notice.
    waitUntil([&] { return !rows(screen).isEmpty() || find("cloud-orbit-empty") != nullptr; });
    return screen;
  }
  // Gives the object names of the visible rows in the order in which the screen holds them, which
  // lets a test compare content and order in one step. Rows that are hidden or belong to other
  // widgets are left out.
  QStringList rows(CloudOrbitScreen* screen) const {
    QStringList out;
    for (auto* row : screen->findChildren<OrvoListRow*>()) {
      if (row->isVisible() && row->objectName().startsWith(u"cloud-orbit-")) out << row->objectName();
    }
    return out;
  }
  std::unique_ptr<QCoro::Task<void>> opened_;
};

TEST_F(CloudOrbitPagesTest, AGatewayWithoutItsAccountSendsNothing) {
  auto signedOut = OrvoAuthController::signedOut();
  OrvoQuorrelCloudOrbitGateway nobody(signedOut.get(), home.home(), backend());
  EXPECT_EQ(failureOf(nobody.listOrbits()), "Quorrel account changed");
  EXPECT_EQ(failureOf(nobody.createOrbit(QStringLiteral("A"))), "Quorrel account changed");
  EXPECT_EQ(store.requests().size(), 0);
  // This gateway does have its account, so the refusals that follow are about the records: a local
  // orbit, an id with an upper-case letter, and a merge in which one side is local. All are made
  // before a request is sent.
  auto g = gateway();
  EXPECT_EQ(failureOf(g->openOrbit(window.get(), {QStringLiteral("local-1"), QStringLiteral("A"), OrvoOrbitLocation::local, "/x"})),
            "Invalid Cloud Orbit");
  EXPECT_EQ(failureOf(g->openOrbit(window.get(), {QStringLiteral("Upper"), QStringLiteral("A"), OrvoOrbitLocation::cloud, ""})),
            "Invalid Cloud Orbit");
  EXPECT_EQ(failureOf(g->mergeOrbits({QStringLiteral("a"), QStringLiteral("A"), OrvoOrbitLocation::local, "/a"},
                                     {QStringLiteral("b"), QStringLiteral("B"), OrvoOrbitLocation::cloud, ""})),
            "Choose two Cloud Orbits");
  EXPECT_EQ(store.requests().size(), 0);
  // After dispose the gateway behaves as if its account had gone, so a page that still holds it
  // gets a plain failure and no traffic.
  g->dispose();
  EXPECT_EQ(failureOf(g->listOrbits()), "Quorrel account changed");
  EXPECT_EQ(store.requests().size(), 0);
}

TEST_F(CloudOrbitPagesTest, ReservedSpheresAreEnsuredUntilOnceTheyAre) {
  auto g = gateway();
  // The fault hits the first commit, the one that creates a reserved sphere. The failed listing
  // must not count as having ensured them, so the second listing tries again and finds both in
  // place.
  store.setFault(QStringLiteral(":commit"), {{.status = 503, .times = 1}});
  EXPECT_NE(failureOf(g->listOrbits()), "succeeded");
  const QList<OrvoOrbitRecord> first = orvo::test::waitFor(g->listOrbits());
  ASSERT_EQ(first.size(), 2);
  EXPECT_EQ(first[0].id, "loading_dock");
  EXPECT_EQ(first[1].name, "Server");
  EXPECT_EQ(first[1].location, OrvoOrbitLocation::cloud);
  const int written = commits();
  const OrvoOrbitRecord created = orvo::test::waitFor(g->createOrbit(QStringLiteral("  Trips  ")));
  EXPECT_EQ(created.name, "Trips");
  EXPECT_TRUE(created.path.isEmpty());
  putSphere(QStringLiteral("nested"), QStringLiteral("Nested"), {{"parentSphereId", created.id.toStdString()}});
  // The top level has the two reserved spheres and Trips, 3 in all. The nested one appears only in
  // the full listing, which makes 4.
  EXPECT_EQ(orvo::test::waitFor(g->listOrbits()).size(), 3);
  EXPECT_EQ(orvo::test::waitFor(g->listAllOrbits()).size(), 4);
  EXPECT_EQ(commits(), written + 1) << "only the creation wrote";
}

TEST_F(CloudOrbitPagesTest, TheSheetListsChildOrbitsThenFilesAndGoesDownAndUp) {
  putSphere(QStringLiteral("trips"), QStringLiteral("Trips"));
  putSphere(QStringLiteral("rome"), QStringLiteral("Rome"), {{"parentSphereId", "trips"}});
  putFile(QStringLiteral("trips"), QStringLiteral("f1"), QStringLiteral("report.pdf"), QByteArray(1536, 'r'));
  auto g = gateway();
  // The sheet is opened directly at Trips, so Trips is the top of its history, and a back action
  // there closes the sheet.
  CloudOrbitScreen* screen = openSheet(g, QStringLiteral("trips"), QStringLiteral("Trips"));
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(rows(screen), (QStringList{"cloud-orbit-child-rome", "cloud-orbit-file-f1"}));
  EXPECT_EQ(find<OrvoListRow>("cloud-orbit-file-f1")->subtitle(), "1.5 KB");
  click(find("cloud-orbit-child-rome"));
  // Both conditions are needed: the orbit's id alone does not tell that the new contents have
  // arrived, and loading alone may still be false from the orbit before.
  ASSERT_TRUE(waitUntil([&] { return screen->orbit().id == u"rome" && !screen->loading(); }));
  waitUntil([&] { return find<OrvoText>("cloud-orbit-empty") != nullptr; });
  EXPECT_EQ(find<OrvoText>("cloud-orbit-empty") != nullptr, true) << "This Cloud Orbit is empty.";
  EXPECT_EQ(find<OrvoText>("cloud-orbit-breadcrumb")->text(), "Trips");
  EXPECT_TRUE(find("cloud-orbit-upload")->isEnabled());
  // The call does more than answer. It refuses to close the sheet and starts the way up itself,
  // which is why the test then waits for Trips. At the top, with an empty history, the same call
  // gives true.
  EXPECT_FALSE(screen->pageWillPop()) << "a back action goes up while nested";
  ASSERT_TRUE(waitUntil([&] { return screen->orbit().id == u"trips" && !screen->loading(); }));
  EXPECT_TRUE(screen->history().isEmpty());
  EXPECT_TRUE(screen->pageWillPop());
  screen->openChild(screen->lastContents()->children.first());
  ASSERT_TRUE(waitUntil([&] { return screen->orbit().id == u"rome" && !screen->loading(); }));
  // The button has to be laid out and uncovered before a real click can reach it, so the test
  // waits for that to settle. This is the second way up, beside the back action.
  ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return orvo::test::clickable(find("cloud-orbit-up")); }));
  click(find("cloud-orbit-up"));
  ASSERT_TRUE(waitUntil([&] { return screen->orbit().id == u"trips" && !screen->loading(); }));
}

// The bar's line of parent orbits shows whole where it fits a phone's bar, and ends with an
// ellipsis where a deep path does not; its tooltip holds the whole path.
TEST_F(CloudOrbitPagesTest, TheParentsLineFitsAPhonesBarOrEndsWithAnEllipsis) {
  const struct {
    const char* what;
    QStringList parents;
    bool whole;
  } cases[] = {{"one short parent", {"Trips"}, true},
               {"a deep path of long names",
                {"Summer holidays in the mountains", "Photographs from the long walk", "The second week by the lake"},
                false}};
  // The width is set before a sheet opens, so the line is laid out for a phone from the start.
  phoneWide();
  // The number runs on through both cases because they share one store: the first uses orbit1 and
  // orbit2, the second orbit3 to orbit6. Starting again at 1 would overwrite spheres of the first
  // case.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QString parent;
    QStringList ids;
    // Builds a chain in which each sphere is the only child of the one before. "Here" is added as
    // the last link, so that all the names of the case are parents of the orbit shown.
    for (const QString& name : c.parents + QStringList{QStringLiteral("Here")}) {
      const QString id = QStringLiteral("orbit%1").arg(++n);
      if (parent.isEmpty()) putSphere(id, name);
      else putSphere(id, name, {{"parentSphereId", parent.toStdString()}});
      parent = id;
      ids << id;
    }
    auto g = gateway();
    CloudOrbitScreen* screen = openSheet(g, ids.first(), c.parents.first());
    ASSERT_NE(screen, nullptr);
    // The sheet already shows ids[0], so the walk starts at 1. With a single child on each level,
    // the first child is always the next id of the chain.
    for (int depth = 1; depth < ids.size(); ++depth) {
      ASSERT_TRUE(screen->lastContents() && !screen->lastContents()->children.isEmpty());
      screen->openChild(screen->lastContents()->children.first());
      ASSERT_TRUE(waitUntil([&] { return screen->orbit().id == ids[depth] && !screen->loading(); }));
    }
    OrvoText* crumb = nullptr;
    // The line is looked up again on each try, and a width above 0 means that it has been laid
    // out. Measuring it earlier would compare the text with no room at all.
    ASSERT_TRUE(waitUntil([&] { return (crumb = find<OrvoText>("cloud-orbit-breadcrumb")) && crumb->width() > 0; }));
    const QString path = c.parents.join(QStringLiteral(" \u203a "));
    const int room = crumb->contentsRect().width();
    // The text is shortened to the width it is given, so it may take another turn of the loop
    // after a layout until it fits. The room is therefore read afresh in the condition; the value
    // taken above only serves the message.
    EXPECT_TRUE(waitUntil([&] { return crumb->fontMetrics().horizontalAdvance(crumb->text()) <= crumb->contentsRect().width(); }))
        << crumb->text().toStdString() << " in " << room << " px";
    // Fitting its own box is not enough: the box itself must end inside the window, so its right
    // edge is converted to window coordinates.
    EXPECT_LE(crumb->mapTo(window.get(), QPoint(crumb->width(), 0)).x(), window->width());
    if (c.whole) EXPECT_EQ(crumb->text(), path);
    else EXPECT_TRUE(crumb->text().endsWith(QChar(0x2026))) << crumb->text().toStdString();
    EXPECT_TRUE(crumb->toolTip().startsWith(path)) << crumb->toolTip().toStdString();
    // The old sheet must be gone before the next pass. Otherwise the search by object name could
    // find it again, and opened_ would be replaced while its sheet is still open.
    orvoCloseModal(screen);
    ASSERT_TRUE(waitUntil([&] { return opened_->isReady(); }));
  }
}

// On a phone the bar holds the orbit's name and its parents' line whole, with room above and below
// them, at the largest text size as at the ordinary one, where it keeps its height.
TEST_F(CloudOrbitPagesTest, TheBarHoldsTheNameAndTheParentsLineAtEveryTextSize) {
  // The same four spheres serve all cases, orbit1 to orbit4, each inside the one before. A case
  // differs only in text size and in how far down it goes.
  const QStringList path{QStringLiteral("Summer holidays in the mountains"), QStringLiteral("Photographs from the long walk"),
                         QStringLiteral("The second week by the lake"), QStringLiteral("Here")};
  QString parent;
  QStringList ids;
  for (const QString& name : path) {
    const QString id = QStringLiteral("orbit%1").arg(ids.size() + 1);
    if (parent.isEmpty()) putSphere(id, name);
    else putSphere(id, name, {{"parentSphereId", parent.toStdString()}});
    parent = id;
    ids << id;
  }
  const struct {
    const char* what;
    double scale;
    int depth;       // how many parents the orbit shown has
    int barHeight;   // the bar's height where it is set, else 0
  } cases[] = {
      {"the top orbit at the ordinary size", 1.0, 0, 56},
      {"a nested orbit at the ordinary size", 1.0, 3, 73},
      {"the top orbit at the largest size", 1.5, 0, 0},
      {"a deep path at the largest size", 1.5, 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has a window of its own with its own text scale. For that reason the sheet is
    // opened by hand here: openSheet works on the fixture's window.
    orvo::test::PhoneRig rig(c.scale);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.window));
    auto g = gateway();
    QWidget* base = rig.navigator->currentRoute()->widget();
    QCoro::Task<void> opened = g->openOrbit(base, {ids[0], path[0], OrvoOrbitLocation::cloud, QString()});
    CloudOrbitScreen* screen = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      screen = rig.window.findChild<CloudOrbitScreen*>(QStringLiteral("cloud-orbit-screen"));
      return screen && !screen->loading() && screen->lastContents();
    }));
    for (int depth = 1; depth <= c.depth; ++depth) {
      ASSERT_FALSE(screen->lastContents()->children.isEmpty());
      screen->openChild(screen->lastContents()->children.first());
      ASSERT_TRUE(waitUntil([&] { return screen->orbit().id == ids[depth] && !screen->loading(); }));
    }
    OrvoAppBar* bar = nullptr;
    QList<OrvoText*> lines;
    // Bar and lines are collected anew on each try, since going down changes what is visible. The
    // wait ends when exactly the expected lines show: the name alone at the top, the name and the
    // parents' line when nested.
    ASSERT_TRUE(waitUntil([&] {
      bar = nullptr;
      for (OrvoAppBar* b : screen->findChildren<OrvoAppBar*>()) {
        if (b->isVisible()) bar = b;
      }
      lines.clear();
      for (OrvoText* t : bar ? bar->findChildren<OrvoText*>() : QList<OrvoText*>{}) {
        if (t->isVisible() && !t->text().isEmpty() && t->width() > 0) lines << t;
      }
      return lines.size() == (c.depth > 0 ? 2 : 1);
    }));
    // Only the ordinary size has a set height, 56 without and 73 with the parents' line. At the
    // largest size the bar may grow, and only the room around the lines is checked.
    if (c.barHeight) EXPECT_EQ(bar->height(), c.barHeight);
    // Laid out at last once the bar has taken the height its title asks for.
    QStringList cramped;
    waitUntil([&] {
      cramped.clear();
      for (const OrvoText* line : lines) {
        const QRect at(line->mapTo(bar, QPoint()), line->size());
        const int above = at.top(), below = bar->toolbarHeight() - 1 - at.bottom();
        // A line is cramped if it is lower than its text asks for, which would cut letters, or if
        // fewer than 8 pixels remain above or below it.
        if (at.height() < line->sizeHint().height() || above < 8 || below < 8) {
          cramped << QStringLiteral("'%1' %2 px high of %3, %4 px above, %5 below")
                         .arg(line->text()).arg(at.height()).arg(line->sizeHint().height()).arg(above).arg(below);
        }
      }
      return cramped.isEmpty();
    }, 2000);
    EXPECT_TRUE(cramped.isEmpty()) << cramped.join(" | ").toStdString();
    const QStringList outside = orvo::test::textsPastTheWindow(&rig.window);
    EXPECT_TRUE(outside.isEmpty()) << outside.join(" | ").toStdString();
    // The rig is destroyed at the end of the pass, so the sheet is closed and its task has ended
    // before the window and navigator under it go away.
    orvoCloseModal(screen);
    ASSERT_TRUE(waitUntil([&] { return opened.isReady(); }));
  }
}

TEST_F(CloudOrbitPagesTest, SavingToDownloadsNeverReplacesAFile) {
  putSphere(QStringLiteral("trips"), QStringLiteral("Trips"));
  putFile(QStringLiteral("trips"), QStringLiteral("f1"), QStringLiteral("report.pdf"), "pdf bytes");
  auto g = gateway();
  CloudOrbitScreen* screen = openSheet(g, QStringLiteral("trips"), QStringLiteral("Trips"));
  ASSERT_NE(screen, nullptr);
  const OrvoOrbFile file = screen->lastContents()->files.first();
  // The task is held while snack looks for the message, because the save runs on in the event
  // loop. The first save finds the name free; the second must leave that file alone and take
  // "report (1).pdf".
  QCoro::Task<void> first = screen->save(file, false);
  EXPECT_EQ(snack(screen), "Saved report.pdf to Downloads.");
  QCoro::Task<void> second = screen->save(file, false);
  EXPECT_EQ(snack(screen), "Saved report (1).pdf to Downloads.");
  QFile saved(home.path(QStringLiteral("Downloads/report (1).pdf")));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), "pdf bytes");
  // Each save is a download of its own and is recorded as one, even for the same file.
  EXPECT_EQ(transfers->transfers.size(), 2);
  // True asks for the SD card. The fixture's gateway finds no mounts, so the save has nowhere to
  // go, reports that, and must still release the busy state.
  QCoro::Task<void> sd = screen->save(file, true);
  EXPECT_EQ(snack(screen), "Could not save this file. Check your SD card and try again.");
  EXPECT_FALSE(screen->busy());
}

TEST_F(CloudOrbitPagesTest, AddingAFileShowsItOrTheUploadsOwnSentence) {
  putSphere(QStringLiteral("loading_dock"), QStringLiteral("Loading Dock"), {{"locked", "true"}});
  auto g = gateway();
  CloudOrbitScreen* screen = openSheet(g, QStringLiteral("loading_dock"), QStringLiteral("Loading Dock"));
  ASSERT_NE(screen, nullptr);
  EXPECT_FALSE(find("cloud-orbit-delete")->isEnabled()) << "the Loading Dock cannot be deleted";
  const QString local = home.path(QStringLiteral("notes.txt"));
  QFile file(local);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("some notes");
  file.close();
  QCoro::Task<void> adding = screen->uploadChosen(local);
  // The upload is followed by a new listing, so the file count is only meaningful once both the
  // busy and the loading state are over.
  ASSERT_TRUE(waitUntil([&] { return !screen->busy() && !screen->loading() && screen->lastContents() &&
                                     screen->lastContents()->files.size() == 1; }));
  // An upload issue the client recognises is shown in its own words, here those for a used-up
  // allowance. The missing file below gets the general sentence instead.
  transfers->scripted[QStringLiteral("reserveOsUpload")] = {orvo::test::FunctionReply::raw(429, "{}")};
  QCoro::Task<void> refused = screen->uploadChosen(local);
  EXPECT_EQ(snack(screen), OrvoOrbUploadException::userMessageOf(OrvoOrbUploadIssue::allowance));
  QCoro::Task<void> empty = screen->uploadChosen(home.path(QStringLiteral("missing.txt")));
  EXPECT_EQ(snack(screen), "This file could not be uploaded. Your local file has not changed.");
  // Only the first upload has left an object; the refused one and the missing file stored nothing.
  EXPECT_EQ(storage.names().size(), 1);
}

TEST_F(CloudOrbitPagesTest, DeletingAskesFirstAndReturnsToTheParent) {
  putSphere(QStringLiteral("trips"), QStringLiteral("Trips"));
  putSphere(QStringLiteral("rome"), QStringLiteral("Rome"), {{"parentSphereId", "trips"}});
  auto g = gateway();
  CloudOrbitScreen* screen = openSheet(g, QStringLiteral("trips"), QStringLiteral("Trips"));
  ASSERT_NE(screen, nullptr);
  const int written = commits();
  click(find("cloud-orbit-delete"));
  ASSERT_TRUE(waitUntil([&] { return find<QWidget>("cloud-orbit-delete-dialog") != nullptr ||
                                     !window->findChildren<OrvoDialogBox*>().isEmpty(); }));
  // Trips still holds Rome, so the sheet has to explain and not offer a deletion. Once the title
  // has been seen the flag stays set, even if the label goes away between two tries.
  bool saysYet = false;
  waitUntil([&] {
    for (auto* text : window->findChildren<QLabel*>()) saysYet = saysYet || text->text() == QStringLiteral("Cannot delete \u201CTrips\u201D yet");
    return saysYet;
  });
  EXPECT_TRUE(saysYet);
  navigator->pop(QVariant(false));
  QTest::qWait(300);  // time for a wrong delete to reach the server
  EXPECT_EQ(commits(), written) << "nothing is sent";
  // Rome has no children, so from here the deletion is allowed. Having come down from Trips also
  // gives the sheet a parent to return to.
  screen->openChild(screen->lastContents()->children.first());
  ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
  // The task stops at the confirmation dialog and cannot finish until the button is pressed, so it
  // is left running while the test looks for that button.
  QCoro::Task<void> deleting = screen->deleteOrbit();
  // Looks the button up by its visible label on each call, since the dialog appears some time
  // after the deletion was started. Gives null until then.
  const auto confirm = [&]() -> OrvoButton* {
    for (auto* button : window->findChildren<OrvoButton*>()) {
      if (button->isVisible() && button->text() == u"Delete") return button;
    }
    return nullptr;
  };
  ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return orvo::test::clickable(confirm()); }));
  click(confirm());
  // The deletion, the step up and the new listing follow one another, so the test waits for the
  // parent's id and for both states to clear.
  ASSERT_TRUE(waitUntil([&] { return screen->orbit().id == u"trips" && !screen->busy() && !screen->loading(); }));
  EXPECT_EQ(store.find(spherePath(QStringLiteral("rome"))), nullptr);
}

TEST_F(CloudOrbitPagesTest, AnAccountChangeTurnsTheSheetToItsNotice) {
  putSphere(QStringLiteral("trips"), QStringLiteral("Trips"));
  auto g = gateway();
  CloudOrbitScreen* screen = openSheet(g, QStringLiteral("trips"), QStringLiteral("Trips"));
  ASSERT_NE(screen, nullptr);
  // Another account signs in while the sheet is open. The sheet has to drop the first account's
  // contents by itself, with its refresh button, without any action from the user.
  signIn("bob");
  ASSERT_TRUE(waitUntil([&] { return find("cloud-orbit-account-changed") != nullptr; }));
  EXPECT_EQ(find("cloud-orbit-refresh"), nullptr);
  // The gateway stays bound to the account it was made for. It does not move on to the new one,
  // which would need a gateway of its own.
  EXPECT_EQ(failureOf(g->listOrbits()), "Quorrel account changed");
}

}  // namespace
