// The Helix dialogs and openers driven as a user would, offscreen with input at the window, against
// the Helix backend on the functions host.
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QScrollArea>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/files/orvo_file_viewer_screen.h"
#include "app/helix/orvo_helix_local.h"
#include "app/helix/pages/orvo_helix_pages.h"
#include "app/helix/pages/orvo_helix_vault_dialogs.h"
#include "app/helix/pages/orvo_helix_vault_page.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "tests/helix/pages/helix_pages_fixture.h"
#include "tests/support/orvo_helix_backend.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_row_subtitle.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

using nlohmann::ordered_json;
using orvo::test::HelixBackend;
using orvo::test::helix::failureOfTask;

namespace {

// Each test holds the task an opener returns, drives its dialog through the window with named
// fields and buttons, and awaits the task only once the clicks have settled its outcome. QCoro
// starts a task at the call, so the dialog comes up before the task is awaited. The backend's
// recorded calls show what was sent, or that nothing was.
class HelixDialogsTest : public orvo::test::helix::HelixPagesTest {
 protected:
  // A local file protected with the backend's key, the backend knowing it as protected.
  QString protectedFile(const QString& id, const QByteArray& plain, ordered_json status) {
    // Each call writes the same notes.txt, so a second call in one test would replace the first
    // file.
    const QString path = files.filePath(QStringLiteral("notes.txt"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(plain);
    file.close();
    HelixBackend::Item& item = helix.item(QStringLiteral("local"), id);
    // The encryption below reads the key and identity back from this item, so both must be set
    // first. What the backend hands out on unlock then fits the file on disk.
    item.key = QByteArray(32, '\x33');
    // With id f1 this is the user's uid followed by :local:f1, the form the first test also
    // expects for a file protected through the dialog.
    item.identity = uid + QStringLiteral(":local:") + id;
    item.status = std::move(status);
    orvo::test::waitFor(orvoEncryptLocalFile(path, OrvoHelixKey(item.key), item.identity, {}, &clock));
    return path;
  }
  // Presses unlock without waiting for the outcome. The caller waits for it, since a test may
  // expect the task to end, a viewer to open or a lockout to show.
  void unlockWithPassword() {
    type("helix-verify-password", QStringLiteral("a long passphrase"));
    click("helix-verify-unlock");
  }
  // The default secret has 13 characters, one more than the least that setup accepts. Secret and
  // confirmation get the same text, so a test that passes its own secret checks the length alone.
  void fillLayerOne(const QString& secret = QStringLiteral("twelve chars!")) {
    type("helix-setup-password", secret);
    type("helix-setup-confirm", secret);
    // The answer fields share one name and the last argument picks among them from zero, so the
    // third field, index 2, gets "answer 3".
    for (int n = 0; n < 3; ++n) type("helix-setup-answer", QStringLiteral("answer %1").arg(n + 1), n);
  }
};

}  // namespace

TEST_F(HelixDialogsTest, ProtectsANewLocalFileInPlaceAndOpensItBack) {
  const QString path = files.filePath(QStringLiteral("notes.txt"));
  {
    // The inner scope closes the file, which flushes it, before the dialog reads it from disk.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("the plain notes");
  }
  // No target is passed because the file isn't protected yet. The id has to be made while saving,
  // and the test reads it from the configure call.
  QCoro::Task<bool> protecting = showOrvoHelix(page, auth.get(), path, QStringLiteral("notes.txt"), std::nullopt, {}, environment);
  ASSERT_TRUE(appears("helix-setup-save"));
  fillLayerOne();
  click("helix-setup-save");
  EXPECT_TRUE(orvo::test::waitFor(std::move(protecting)));
  ASSERT_EQ(helix.calls(QStringLiteral("configure")).size(), 1);
  const ordered_json configure = helix.calls(QStringLiteral("configure"))[0].data;
  const std::string id = configure["target"]["id"].get<std::string>();
  EXPECT_EQ(configure["target"]["kind"], "local");
  EXPECT_EQ(id[0], 'f');
  // Layer 1 is on without a click, and saving it alone sends [1]. SetupChecksInOrder relies on the
  // same default when its first click turns the layer off.
  EXPECT_EQ(configure["policy"]["layers"].dump(), "[1]");
  EXPECT_EQ(configure["policy"]["questions"][2].dump(), R"({"question":"Who was your favorite teacher?","answer":"answer 3"})");
  // "the plain notes" is 15 bytes long, so the size sent is that of the plain text and not of the
  // encrypted file.
  EXPECT_EQ(configure["bytes"], 15);
  // Nothing was unlocked before this save, so there is no grant to send along.
  EXPECT_FALSE(configure.contains("grant"));
  const QString identity = uid + QStringLiteral(":local:") + QString::fromStdString(id);
  // The identity is read back from the file at its old path, which shows that it was encrypted in
  // place under the id sent to configure. finishLocal must then name the same identity, or backend
  // and file would disagree about what was protected.
  EXPECT_EQ(orvo::test::waitFor(orvoLocalHelixIdentity(path)), identity);
  ASSERT_EQ(helix.calls(QStringLiteral("finishLocal")).size(), 1);
  EXPECT_EQ(helix.calls(QStringLiteral("finishLocal"))[0].data["identity"], identity.toStdString());
  ASSERT_NE(messenger->currentSnackBar(), nullptr);
  EXPECT_EQ(messenger->currentSnackBar()->text(), "Helix protection saved.");

  QCoro::Task<void> opening = orvoOpenHelixLocal(page, auth.get(), path, environment);
  unlockWithPassword();
  ASSERT_TRUE(orvo::test::waitUntil([this] { return window->findChild<OrvoHelixViewer*>() != nullptr; }));
  // The viewer works on a decrypted copy, in a folder of its own under the runtime directory and
  // with the file's own name. One folder is expected while the viewer is open.
  const QStringList folders = runtimeEntries();
  ASSERT_EQ(folders.size(), 1);
  QFile copy(runtime.filePath(folders[0] + QStringLiteral("/notes.txt")));
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), "the plain notes");
  // The opening task ends when the viewer is closed, so it has to be popped before the wait. By
  // the time the task is done the decrypted copy must be gone.
  navigator->pop();
  orvo::test::waitFor(std::move(opening));
  EXPECT_TRUE(runtimeEntries().isEmpty());
}

TEST_F(HelixDialogsTest, SavingAfter45SecondsAsksAgainAndCancellingKeepsTheDialog) {
  const QString path = protectedFile(QStringLiteral("f1"), "secret", {{"protected", true}, {"layers", {1}}, {"bytes", 6}});
  QCoro::Task<bool> changing = showOrvoHelix(page, auth.get(), path, QStringLiteral("notes.txt"), std::nullopt, {}, environment);
  unlockWithPassword();
  ASSERT_TRUE(appears("helix-setup-save"));
  // 46 seconds is just past the 45 that an unlock stays good for saving, so the save has to verify
  // again. The clock is the test's own, and no real time passes.
  clock.advanceSeconds(46);
  fillLayerOne();
  click("helix-setup-save");
  ASSERT_TRUE(appears("helix-verify-close"));
  // One status call came with opening the dialog and one with the late save, so the second
  // verification works from a newly fetched status.
  EXPECT_EQ(helix.calls(QStringLiteral("status")).size(), 2);
  click("helix-verify-close");
  // Both conditions matter: the verify dialog must be gone and the save button usable again, so
  // that the user can retry or leave. Cancelling is not an error, and the setup message stays
  // blank.
  ASSERT_TRUE(orvo::test::waitUntil([this] { return !shown("helix-verify-close") && shown<OrvoButton>("helix-setup-save")->isEnabled(); }));
  EXPECT_EQ(line("helix-setup-message"), "");
  EXPECT_TRUE(helix.calls(QStringLiteral("configure")).isEmpty());
  click("helix-setup-cancel");
  EXPECT_FALSE(orvo::test::waitFor(std::move(changing)));
}

// On a phone at the largest text size a place found shows its whole address, and an unfinished
// upload says how to go on.
TEST_F(HelixDialogsTest, OnAPhoneAPlaceFoundAndAnUnfinishedUploadShowTheirWholeLines) {
  helix.places = {{{"name", "Cathedral"}, {"address", "Cathedral Square 1, 80331 Munich, Bavaria, Germany"},
                   {"latitude", 48.1}, {"longitude", 11.5}}};
  helix.vaultFiles << ordered_json{{"id", "f1"}, {"name", "Deed"}, {"phase", "uploading"}, {"layers", {1}}};
  // The tasks are kept outside the loop so that they outlive the openers that start them. They are
  // optional because each is started only when its case runs. The test measures rows and never
  // awaits either task.
  std::optional<QCoro::Task<std::optional<ordered_json>>> choosing;
  std::optional<QCoro::Task<bool>> setting;
  // A search also needs the location prompt answered through helix-gps-use before its results can
  // be waited for.
  const auto search = [&](const char* query, const char* button) {
    type(query, QStringLiteral("cathedral"));
    click(button);
    click("helix-gps-use");
  };
  struct Case {
    const char* row;
    std::function<void()> open;
  };
  // The openers capture by reference and read page and navigator when called. The loop can
  // therefore point both at the phone first, and the dialogs open there.
  const Case cases[] = {
      {"helix-place-result",
       [&] {
         choosing.emplace(orvoHelixChoosePlace(page, OrvoHelixClient::auth(auth.get(), &clock), environment));
         search("helix-place-query", "helix-place-search");
       }},
      {"helix-setup-result",
       [&] {
         setting.emplace(showOrvoHelix(page, auth.get(), std::nullopt, QStringLiteral("Photo"),
                                       OrvoHelixTarget{QStringLiteral("cloud"), QStringLiteral("c1")}, {}, environment));
         // Layer 2 has to be switched on before its search field and button can be used.
         click("helix-setup-layer-2");
         search("helix-setup-query", "helix-setup-search");
       }},
      {"helix-vault-file-f1",
       [&] {
         OrvoHelixVaultPageInputs inputs;
         inputs.authController = auth.get();
         inputs.home = home.home();
         OrvoHelixVaultPageServices services;
         services.environment = environment;
         navigator->push(new OrvoRoute(new OrvoHelixVaultPage(inputs, services)));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    orvo::test::PhoneRig phone(1.5);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&phone.window));
    // The helpers act in the window: the phone's, for this case.
    window.reset(&phone.window);
    // The rig owns its window as a member, so the fixture's pointer must let go of it and never
    // delete it. The guard is declared after the rig and so runs before the rig is destroyed, also
    // when an ASSERT leaves the test early.
    const auto giveBack = qScopeGuard([this] { (void)window.release(); });
    // These point into the current rig, which ends with the case, so each case sets them anew.
    navigator = phone.navigator;
    page = navigator->currentRoute()->widget();
    c.open();
    // A row can exist while its route is still moving in. The subtitle is measured only once the
    // routes have settled and the layout is final.
    ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return shown(c.row) && orvo::test::routesSettled(&phone.window); }));
    EXPECT_EQ(orvo::test::subtitleShortfall(shown<OrvoListRow>(c.row)), "");
  }
}

TEST_F(HelixDialogsTest, SetupChecksInOrderAndSendsNothingUntilTheyPass) {
  // An unprotected item may already carry a place. No verification is asked for then, but the
  // dialog starts with this place filled in, as the radius and the selected line show further
  // down.
  helix.item(QStringLiteral("cloud"), QStringLiteral("c1")).status = {
      {"protected", false}, {"place", {{"name", "Home"}, {"latitude", 1.5}, {"longitude", 2.5}, {"radius", 300}}}};
  QCoro::Task<bool> setting = showOrvoHelix(page, auth.get(), std::nullopt, QStringLiteral("Photo"),
                                            OrvoHelixTarget{QStringLiteral("cloud"), QStringLiteral("c1")}, {}, environment);
  ASSERT_TRUE(appears("helix-setup-save"));
  const QString passwordMessage = QStringLiteral("Use at least 12 password characters, confirm it, and answer each question.");
  // Layer 1 starts on, so this click leaves no layer chosen. The same click after the check turns
  // it on again.
  click("helix-setup-layer-1");
  click("helix-setup-save");
  EXPECT_TRUE(says("helix-setup-message", QStringLiteral("Choose at least one Helix.")));
  click("helix-setup-layer-1");
  // "eleven char" has 11 characters, one short of the 12 required. Confirmation and answers are
  // filled in, so the length alone fails.
  fillLayerOne(QStringLiteral("eleven char"));
  click("helix-setup-save");
  EXPECT_TRUE(says("helix-setup-message", passwordMessage));
  fillLayerOne();
  // An answer made of spaces counts as no answer. Layer 3 is switched on next without a room, so
  // two checks would fail, and the password message shows that layer 1 is checked first.
  type("helix-setup-answer", QStringLiteral("  "), 2);
  click("helix-setup-layer-3");
  click("helix-setup-save");
  EXPECT_TRUE(says("helix-setup-message", passwordMessage));
  type("helix-setup-answer", QStringLiteral("ms. rivers"), 2);
  click("helix-setup-save");
  EXPECT_TRUE(says("helix-setup-message", QStringLiteral("Choose your mansion room and door before saving.")));
  click("helix-setup-layer-3");
  click("helix-setup-layer-2");
  ASSERT_TRUE(appears("helix-setup-radius"));
  EXPECT_EQ(shown<OrvoTextField>("helix-setup-radius")->text(), "300");
  EXPECT_EQ(line("helix-setup-selected"), "Selected: 1.5, 2.5");
  // "12a" starts with digits but is not a number as a whole, so the radius is refused even though
  // name and coordinates are present.
  type("helix-setup-radius", QStringLiteral("12a"));
  click("helix-setup-save");
  EXPECT_TRUE(says("helix-setup-message", QStringLiteral("Select and name a GPS place.")));
  EXPECT_TRUE(helix.calls(QStringLiteral("configure")).isEmpty());

  // Fractions are accepted. Only the radius was typed, so the name and coordinates in the policy
  // below come from the item's status.
  type("helix-setup-radius", QStringLiteral("250.5"));
  click("helix-setup-save");
  EXPECT_TRUE(orvo::test::waitFor(std::move(setting)));
  const ordered_json policy = helix.calls(QStringLiteral("configure"))[0].data["policy"];
  // Layer 3 was switched on and off again and leaves no trace in the policy.
  EXPECT_EQ(policy["layers"].dump(), "[1,2]");
  EXPECT_EQ(policy["place"].dump(), R"({"name":"Home","latitude":1.5,"longitude":2.5,"radius":250.5})");
}

TEST_F(HelixDialogsTest, AFixOlderThan30SecondsFailsTheAttempt) {
  const OrvoHelixTarget target{QStringLiteral("cloud"), QStringLiteral("c2")};
  const ordered_json status = {{"protected", true}, {"layers", {2}}, {"place", {{"name", "Home"}}}};
  helix.item(target.kind, target.id).status = status;
  // The status is handed straight to the dialog, and layer 2 alone is asked for, so neither
  // password nor room has to be filled in.
  QCoro::Task<std::optional<ordered_json>> verifying = orvoVerifyHelix(page, environment.client(auth.get()), target, status, environment);
  ASSERT_TRUE(says("helix-verify-place", QStringLiteral("GPS place: Home")));
  click("helix-verify-gps");
  click("helix-gps-use");
  EXPECT_TRUE(says("helix-verify-message", QStringLiteral("Fresh GPS location ready.")));
  // The order is part of the check: permission first, then a single reading, then the location
  // source is released as soon as the fix is there.
  EXPECT_EQ(locationLog, (QStringList{"grant helix", "read helix", "dispose"}));
  // At 31 seconds the fix is one second past its limit. Unlock then fails within the dialog and no
  // unlock call is sent, while the dialog stays open for another reading.
  clock.advanceSeconds(31);
  click("helix-verify-unlock");
  EXPECT_TRUE(says("helix-verify-message", QStringLiteral("Verification unavailable. Check GPS, account, and connection.")));
  EXPECT_TRUE(helix.calls(QStringLiteral("unlock")).isEmpty());

  locationAnswer = [] { return OrvoLocationResult::withoutHardware(); };
  click("helix-verify-gps");
  click("helix-gps-use");
  EXPECT_TRUE(says("helix-verify-message", QStringLiteral("GPS is unavailable. Try again outdoors.")));
  // The fix is stamped when the location is read and not when this lambda is set, so it is fresh
  // at the click that follows.
  locationAnswer = [this] {
    return OrvoLocationResult{OrvoLocationStatus::ready, std::nullopt,
                              OrvoLocationFix{51.5, -0.12, 8, clock.nowMicros(), OrvoLocationSource::gps}};
  };
  click("helix-verify-gps");
  click("helix-gps-use");
  EXPECT_TRUE(says("helix-verify-message", QStringLiteral("Fresh GPS location ready.")));
  click("helix-verify-unlock");
  const std::optional<ordered_json> reply = orvo::test::waitFor(std::move(verifying));
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["allowed"], true);
  const ordered_json proof = helix.calls(QStringLiteral("unlock"))[0].data["proof"];
  // The fix holds microseconds but the proof carries milliseconds. The clock has not moved since
  // the reading, so its current value in milliseconds must match exactly.
  EXPECT_EQ(proof["fix"].dump(), QStringLiteral(R"({"latitude":51.5,"longitude":-0.12,"accuracy":8.0,"observedAt":%1})")
                                     .arg(clock.nowMillis()).toStdString());
  // The proof has the same shape for any choice of layers: the unused room goes out as all ones
  // and the unused password as blank.
  EXPECT_EQ(proof["room"].dump(), R"({"sector":1,"wing":1,"hallway":1,"door":1})");
  EXPECT_EQ(proof["password"], "");
}

TEST_F(HelixDialogsTest, AProfileStatusAsksForAChallengeAndTheProofCarriesIt) {
  const qint64 later = clock.nowMillis() + 600000;
  struct Case {
    const char* what;
    ordered_json status;
    bool challenged;
  };
  // A challenge is fetched only for a profile with layer 1 that can be tried now. A lockout ending
  // exactly at the current time counts as over, while one ending 600000 ms, or ten minutes, later
  // does not.
  const Case cases[] = {
      {"profile, layer 1", {{"protected", true}, {"layers", {1}}, {"profileVersion", 2}}, true},
      {"profile, lockout over", {{"protected", true}, {"layers", {1}}, {"profileVersion", 2}, {"lockedUntil", clock.nowMillis()}}, true},
      {"no profile", {{"protected", true}, {"layers", {1}}}, false},
      {"profile without layer 1", {{"protected", true}, {"layers", {3}}, {"profileVersion", 2}}, false},
      {"profile, locked", {{"protected", true}, {"layers", {1}}, {"profileVersion", 2}, {"lockedUntil", later}}, false},
      {"profile, suspended", {{"protected", true}, {"layers", {1}}, {"profileVersion", 2}, {"suspended", true}}, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own id, p1 to p6, and the challenge scripted below carries the same
    // number. A reply or target left from an earlier case would show up as a mismatch.
    const OrvoHelixTarget target{QStringLiteral("cloud"), QStringLiteral("p%1").arg(++n)};
    // Every field of the reply joins the status: the question it brings is asked.
    helix.scripted[QStringLiteral("vaultChallenge")] = {
        orvo::test::FunctionReply::result({{"challenge", "c-" + std::to_string(n)}, {"questions", {"First pet?"}}})};
    // Calls pile up over the cases, so each case compares with the count from before it started.
    const qsizetype before = helix.calls(QStringLiteral("vaultChallenge")).size();
    const qsizetype unlocks = helix.calls(QStringLiteral("unlock")).size();
    QCoro::Task<std::optional<ordered_json>> verifying =
        orvoVerifyHelix(page, environment.client(auth.get()), target, c.status, environment);
    // The close button is there for locked and unlocked files alike, while the unlock button is
    // missing on a locked one. That makes it the one to wait for in all cases.
    ASSERT_TRUE(appears("helix-verify-close"));
    const QList<orvo::test::FunctionCall> asked = helix.calls(QStringLiteral("vaultChallenge"));
    ASSERT_EQ(asked.size(), before + (c.challenged ? 1 : 0));
    if (!c.challenged) {
      click("helix-verify-close");
      EXPECT_EQ(orvo::test::waitFor(std::move(verifying)), std::nullopt);
      // The scripted reply was not used in this case, so it is taken back.
      helix.scripted.remove(QStringLiteral("vaultChallenge"));
      continue;
    }
    EXPECT_EQ(asked.last().data["target"].dump(), QStringLiteral(R"({"kind":"cloud","id":"p%1"})").arg(n).toStdString());
    // The status in the table has no questions, so this field can only come from the challenge
    // reply.
    ASSERT_NE(shown("helix-verify-answer"), nullptr);
    type("helix-verify-answer", QStringLiteral("Rex"));
    unlockWithPassword();
    ASSERT_TRUE(orvo::test::waitFor(std::move(verifying)));
    ASSERT_EQ(helix.calls(QStringLiteral("unlock")).size(), unlocks + 1);
    const ordered_json proof = helix.calls(QStringLiteral("unlock")).last().data["proof"];
    EXPECT_EQ(proof["challenge"], "c-" + std::to_string(n));
    EXPECT_EQ(proof["answers"].dump(), R"(["Rex"])");
  }
}

TEST_F(HelixDialogsTest, ThatWasntMeBlocksTheFile) {
  const OrvoHelixTarget target{QStringLiteral("cloud"), QStringLiteral("c3")};
  const qint64 until = clock.nowMillis() + 600000;
  // The lockout has ten minutes left, the incident is still unreviewed and the owner is the
  // signed-in user. The dialog offers the answer about the incident and no password field or
  // unlock button.
  const ordered_json status = {{"protected", true}, {"layers", {1}}, {"lockedUntil", until},
                               {"incident", {{"id", "i1"}, {"status", "unreviewed"}}}, {"owner", uid.toStdString()}};
  QCoro::Task<std::optional<ordered_json>> verifying = orvoVerifyHelix(page, environment.client(auth.get()), target, status, environment);
  ASSERT_TRUE(says("helix-verify-locked", QStringLiteral("Locked until ") + orvoHelixLocalTime(until) + u'.'));
  EXPECT_EQ(shown("helix-verify-unlock"), nullptr);
  EXPECT_EQ(shown("helix-verify-password"), nullptr);
  click("helix-verify-not-me");
  EXPECT_TRUE(says("helix-verify-message", QStringLiteral("This file is blocked. Its encrypted contents are preserved.")));
  // Being blocked replaces the lockout time, and both answers disappear, so the incident can be
  // answered only once.
  EXPECT_EQ(line("helix-verify-locked"), "This file is blocked.");
  EXPECT_EQ(shown("helix-verify-not-me"), nullptr);
  EXPECT_EQ(shown("helix-verify-was-me"), nullptr);
  EXPECT_EQ(shown("helix-verify-unlock"), nullptr);
  // ordered_json keeps keys in insertion order, so the dump checks the order of the fields as well
  // as their values.
  EXPECT_EQ(helix.calls(QStringLiteral("respond"))[0].data.dump(),
            R"({"operation":"respond","target":{"kind":"cloud","id":"c3"},"incidentId":"i1","wasMe":false})");
  click("helix-verify-close");
  EXPECT_EQ(orvo::test::waitFor(std::move(verifying)), std::nullopt);
}

TEST_F(HelixDialogsTest, ARefusedAttemptShowsTheLockout) {
  const OrvoHelixTarget target{QStringLiteral("cloud"), QStringLiteral("c4")};
  HelixBackend::Item& item = helix.item(target.kind, target.id);
  item.allowUnlock = false;
  item.lockedUntil = clock.nowMillis() + 600000;
  // The dialog gets this status without a lockout while the backend's item has one. The dialog
  // therefore starts out open for an attempt and learns of the lockout from the refusal.
  const ordered_json status = {{"protected", true}, {"layers", {1, 3}}, {"questions", {"First pet?"}}};
  QCoro::Task<std::optional<ordered_json>> verifying = orvoVerifyHelix(page, environment.client(auth.get()), target, status, environment);
  // The password is missing too, but the missing room is what gets reported, and nothing is sent
  // to the backend.
  click("helix-verify-unlock");
  EXPECT_TRUE(says("helix-verify-message", QStringLiteral("Choose your room and door on the dashboard first.")));
  EXPECT_TRUE(helix.calls(QStringLiteral("unlock")).isEmpty());
  // Each click picks a value for one level and moves on to the next: 2 for the sector, 3 for the
  // wing, 4 for the hallway and 5 for the door. The proof is checked against these.
  for (const char* level : {"helix-room-value-2", "helix-room-value-3", "helix-room-value-4", "helix-room-value-5"}) click(level);
  unlockWithPassword();
  const QString locked = QStringLiteral("Locked until ") + orvoHelixLocalTime(item.lockedUntil) + u'.';
  EXPECT_TRUE(says("helix-verify-locked", locked));
  EXPECT_EQ(line("helix-verify-message"), QStringLiteral("Verification failed. This file is locked until ") +
                                              orvoHelixLocalTime(item.lockedUntil) + u'.');
  EXPECT_EQ(shown("helix-verify-unlock"), nullptr);
  EXPECT_EQ(helix.calls(QStringLiteral("unlock"))[0].data["proof"]["room"].dump(),
            R"({"sector":2,"wing":3,"hallway":4,"door":5})");
  // The question left unanswered still takes its place in the list, which keeps answers lined up
  // with questions.
  EXPECT_EQ(helix.calls(QStringLiteral("unlock"))[0].data["proof"]["answers"].dump(), R"([""])");
  click("helix-verify-close");
  EXPECT_EQ(orvo::test::waitFor(std::move(verifying)), std::nullopt);
}

TEST_F(HelixDialogsTest, AnAccountSwitchLocksTheViewerAndRemovesTheCopy) {
  const QString path = protectedFile(QStringLiteral("f2"), "on show", {{"protected", true}, {"layers", {1}}});
  QCoro::Task<void> opening = orvoOpenHelixLocal(page, auth.get(), path, environment);
  unlockWithPassword();
  ASSERT_TRUE(orvo::test::waitUntil([this] { return window->findChild<OrvoHelixViewer*>() != nullptr; }));
  // A page opened above the viewer goes with it.
  navigator->push(new OrvoRoute(new QWidget, QStringLiteral("above")));
  EXPECT_EQ(runtimeEntries().size(), 1);
  QString lockedText;
  // The locked text is gone once the opening task ends, so it has to be caught while the change is
  // signalled. Qt calls slots in the order they were connected, so this one runs after those of a
  // viewer that is already open.
  QObject::connect(auth.get(), &OrvoAuthController::changed, window.get(), [this, &lockedText] {
    if (auto* text = window->findChild<OrvoText*>(QStringLiteral("helix-viewer-locked"))) lockedText = text->text();
  });
  signIn("bob");
  orvo::test::waitFor(std::move(opening));
  EXPECT_EQ(lockedText, "This file is locked.");
  // Only the first page is left, so both the viewer and the page above it were removed.
  EXPECT_EQ(navigator->routes().size(), 1);
  EXPECT_TRUE(runtimeEntries().isEmpty());
}

TEST_F(HelixDialogsTest, OpeningFinishesAPendingFileAndCancellingLeavesNothing) {
  const QString path =
      protectedFile(QStringLiteral("f3"), "finished late", {{"protected", true}, {"layers", {1}}, {"phase", "pending"}});
  QCoro::Task<std::optional<QByteArray>> reading = orvoHelixLocalBytes(page, auth.get(), path, environment);
  unlockWithPassword();
  EXPECT_EQ(orvo::test::waitFor(std::move(reading)), QByteArray("finished late"));
  // The file was still marked pending, so reading it also completes its protection, once and under
  // the file's own identity.
  ASSERT_EQ(helix.calls(QStringLiteral("finishLocal")).size(), 1);
  EXPECT_EQ(helix.calls(QStringLiteral("finishLocal"))[0].data["identity"], (uid + QStringLiteral(":local:f3")).toStdString());

  QCoro::Task<void> opening = orvoOpenHelixLocal(page, auth.get(), path, environment);
  click("helix-verify-close");
  // Closing the verify dialog gives its caller no reply, and the opener turns that into a failure.
  // No copy has been written by then, and the finishLocal count stays at the one from the read
  // above.
  EXPECT_EQ(failureOfTask(std::move(opening)), "Unlock cancelled");
  EXPECT_TRUE(runtimeEntries().isEmpty());
  EXPECT_EQ(helix.calls(QStringLiteral("finishLocal")).size(), 1);
}

TEST_F(HelixDialogsTest, AnUnprotectedFileOpensInTheFileViewerWithoutTheBackend) {
  const QString path = files.filePath(QStringLiteral("plain.txt"));
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("just text");
  }
  QCoro::Task<void> opening = orvoOpenHelixLocal(page, auth.get(), path, environment);
  ASSERT_TRUE(orvo::test::waitUntil([this] { return window->findChild<OrvoFileViewerScreen*>() != nullptr; }));
  // The viewer gets the original path, since a file that isn't encrypted needs no decrypted copy.
  EXPECT_EQ(window->findChild<OrvoFileViewerScreen*>()->path(), path);
  EXPECT_EQ(window->findChild<OrvoHelixViewer*>(), nullptr);
  navigator->pop();
  orvo::test::waitFor(std::move(opening));
  EXPECT_TRUE(functions.callsOf(QStringLiteral("orvoHelix")).isEmpty());
  EXPECT_TRUE(runtimeEntries().isEmpty());
}

TEST_F(HelixDialogsTest, CloudCopies) {
  const OrvoHelixTarget plain{QStringLiteral("shared"), QStringLiteral("s1")};
  // This target was never set up as protected, so the answer is no bytes at all, without a dialog
  // or an unlock call.
  EXPECT_EQ(orvo::test::waitFor(orvoHelixCloudBytes(page, auth.get(), plain, environment)), std::nullopt);
  EXPECT_TRUE(helix.calls(QStringLiteral("unlock")).isEmpty());

  const OrvoHelixTarget vault{QStringLiteral("cloud"), QStringLiteral("v1")};
  HelixBackend::Item& item = helix.item(vault.kind, vault.id);
  item.key = QByteArray(32, '\x44');
  item.identity = uid + QStringLiteral(":cloud:v1");
  // "vault doc" is 9 bytes long, and this is the size the transfer record must report below.
  item.bytes = 9;
  item.envelope = orvo::test::waitFor(OrvoHelixEnvelope::encrypt("vault doc", OrvoHelixKey(item.key), item.identity));
  item.status = {{"protected", true}, {"vault", true}, {"phase", "pending"}};
  auto& scripted = functions.osTransfers().scripted[QStringLiteral("recordOsTransfer")];
  // The transfer is refused first, to show that the allowance is asked for before any download
  // starts. The pending item is still repaired once.
  scripted = {orvo::test::FunctionReply::result({{"allowed", false}})};
  QCoro::Task<std::optional<QByteArray>> refused = orvoHelixCloudBytes(page, auth.get(), vault, environment);
  // The status names no layers, so unlock can be pressed with nothing filled in.
  click("helix-verify-unlock");
  EXPECT_EQ(failureOfTask(std::move(refused)), "The cloud transfer allowance is unavailable.");
  EXPECT_TRUE(helix.downloads().isEmpty());
  EXPECT_EQ(helix.calls(QStringLiteral("repair")).size(), 1);
  const QList<orvo::test::FunctionCall> transfers = functions.callsOf(QStringLiteral("recordOsTransfer"));
  ASSERT_EQ(transfers.size(), 1);
  EXPECT_EQ(transfers[0].data["service"], "orbs");
  EXPECT_EQ(transfers[0].data["bytes"], 9);
  EXPECT_TRUE(QString::fromStdString(transfers[0].data["idempotencyKey"].get<std::string>()).startsWith("helix-download-"));

  functions.osTransfers().scripted[QStringLiteral("recordOsTransfer")] = {orvo::test::FunctionReply::result({{"allowed", true}})};
  QCoro::Task<std::optional<QByteArray>> allowed = orvoHelixCloudBytes(page, auth.get(), vault, environment);
  click("helix-verify-unlock");
  EXPECT_EQ(orvo::test::waitFor(std::move(allowed)), QByteArray("vault doc"));
  const QList<orvo::test::FunctionCall> second = functions.callsOf(QStringLiteral("recordOsTransfer"));
  // The key is the prefix followed by the SHA-256 of the grant in hex, 64 characters. The same
  // grant thus yields the same key, and the grant itself does not appear in the transfer record.
  // The last call is compared because the list still holds the refused one.
  const QString usedGrant = QString::fromStdString(helix.downloads()[0].header("x-orvo-helix-grant").toStdString());
  const QByteArray digest = QCryptographicHash::hash(usedGrant.toUtf8(), QCryptographicHash::Sha256).toHex();
  EXPECT_EQ(second.last().data["idempotencyKey"], "helix-download-" + digest.toStdString());
}

TEST_F(HelixDialogsTest, TheChooser) {
  QCoro::Task<std::optional<OrvoHelixTarget>> none = showOrvoHelixFileChooser(page, auth.get(), {}, {}, {}, environment);
  // The message is found by its text among all text widgets in the window.
  ASSERT_TRUE(orvo::test::waitUntil([this] {
    for (OrvoText* text : window->findChildren<OrvoText*>()) {
      if (text->text() == u"Add a file to this orbit first.") return true;
    }
    return false;
  }));
  // A click near the window's corner lands outside the chooser and dismisses it, which counts as
  // choosing nothing.
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(orvo::test::waitFor(std::move(none)), std::nullopt);

  QStringList imported;
  // The captured reference lives in the closure and not in the coroutine's own frame. The body
  // never suspends, so it is done with the list before the call returns.
  std::function<QCoro::Task<void>(QString)> importLocal = [&imported](QString file) -> QCoro::Task<void> {
    imported << file;
    co_return;
  };
  const QList<OrvoHelixChoice> entries{{QStringLiteral("/tmp/a.txt"), QStringLiteral("a.txt"), std::nullopt}};
  QCoro::Task<std::optional<OrvoHelixTarget>> importing =
      showOrvoHelixFileChooser(page, auth.get(), entries, importLocal, {}, environment);
  click("helix-choose-0");
  // A local file goes to the import callback, so there is no target to return. The empty result
  // here is not a cancel, as the recorded path shows, and the backend is not asked for a status.
  EXPECT_EQ(orvo::test::waitFor(std::move(importing)), std::nullopt);
  EXPECT_EQ(imported, QStringList{"/tmp/a.txt"});
  EXPECT_TRUE(helix.calls(QStringLiteral("status")).isEmpty());

  auto signedOut = OrvoAuthController::signedOut();
  // Without a signed-in user the task ends by itself with no target and a message, so no click is
  // needed.
  EXPECT_EQ(orvo::test::waitFor(showOrvoHelixFileChooser(page, signedOut.get(), entries, {}, {}, environment)), std::nullopt);
  ASSERT_NE(messenger->currentSnackBar(), nullptr);
  EXPECT_EQ(messenger->currentSnackBar()->text(), "Sign in to use Helix.");
}
