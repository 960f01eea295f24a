// The census rows whose page shows its main state only once a service has answered: the app runs
// against the loopback test servers, one per outside service, whose authorities the account
// controller's configuration and the app's service settings trust, and each row waits until its
// page shows what the replies hold.
#include <QtCore/QCoreApplication>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>

#include <iostream>

#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/shell/orvo_app_main.h"
#include "app/shell/real_orvo_home.h"
#include "app/shell/orvo_service_settings.h"
#include "app/shell/real_orvo_home_openers.h"
#include "app/maps/pages/orvo_missionaries_map.h"
#include "tests/census/census_checks.h"
#include "tests/census/census_pages.h"
#include "tests/support/orvo_codex_hosts.h"
#include "tests/support/orvo_document_store_server.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_fake_study_library.h"
#include "tests/support/orvo_fake_tavrenta_feed.h"
#include "tests/support/orvo_map_tile_server.h"
#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_wait.h"

namespace census {
namespace {

using Json = nlohmann::ordered_json;
using orvo::test::FakeFirebaseBackend;
using orvo::test::FunctionReply;
using orvo::test::waitUntil;

const QString kUser = QStringLiteral("census");
const QString kPassword = QStringLiteral("census-password-1");

const QString kCreator = QStringLiteral("Census Creator");

// The backend project on one loopback server (identity, tokens, the store's functions, the shared
// market list, the study library, the shared recordings' list and the radio's hand-off), and the
// other outside services each on its own: the document store (the radio's station and the
// member's own record), the public
// library's two hosts and the map tiles.
struct Backend {
  orvo::test::TestServer* server = new orvo::test::TestServer(orvo::test::TestServer::Mode::Https, qApp);
  FakeFirebaseBackend backend{OrvoClock::system()};
  orvo::test::StudyLibraryFunctions studyLibrary{backend};
  orvo::test::CodexHosts codex{/*install=*/false};
  orvo::test::OrvoMapTileServer tiles;
  orvo::test::DocumentStoreServer store{OrvoClock::system()};
  Backend() {
    backend.serveOn(*server);
    const QString uid =
        backend.addAccount(kUser + '@' + QLatin1String(FakeFirebaseBackend::kDomain), kPassword, QStringLiteral("Census")).uid;
    // The member's own record, whose statistics the rewards page shows.
    store.put("users/" + uid, {{"displayName", "Census"}, {"ringCount", 1250}, {"altarLevel", 3}, {"rewardLevel", 42}});
    const Json items = Json::array({{{"id", "lamp"}, {"title", "Oil lamp"}, {"ringPrice", 40}, {"category", "Lamps"}},
                                    {{"id", "robe"}, {"title", "Linen robe"}, {"ringPrice", 120}, {"category", "Robes"}}});
    backend.setFunction(QStringLiteral("listOrvoStore"),
                        FunctionReply::result({{"ringCount", 160}, {"items", items}, {"categories", {"Lamps", "Robes"}},
                                               {"hasMore", false}, {"nextCursor", nullptr}}));
    backend.setFunction(QStringLiteral("listOrvoInventory"),
                        FunctionReply::result({{"items", Json::array({{{"id", "ash"}, {"name", "Ash"}, {"quantity", 3}}})}}));
    backend.serveTavrentaFeed().list = orvo::test::tavrentaListJson(orvo::test::tavrentaEntriesJson(2));
    studyLibrary.publish(QStringLiteral("census-commentary"), 2);
    backend.setFunction(QStringLiteral("listOrvoDeviDivi"),
                        FunctionReply::result({{"tracks", Json::array({{{"id", "devidivi-01"}, {"available", true},
                                                                        {"price", 0}, {"creator", kCreator.toStdString()}}})}}));
    // The station's track started a minute ago and runs for four.
    store.put(QStringLiteral("velmorRadioStation/live"),
              {{"audioUrl", "https://audio.orvo.test/tracks/7.mp3"},
               {"startedAt", orvo::test::firestoreTimestampValue(OrvoClock::system().nowMicros() - 60'000'000)},
               {"durationMs", 240000},
               {"sequence", {{"integerValue", "7"}}},
               {"status", "playing"}});
    codex.answerSearch({{"results", orvo::test::codexResults(2)}, {"totalMatches", 2}, {"hasMore", false}, {"query", "Jesus"}});
  }

  OrvoServiceSettings settings() const {
    const FirebaseProjectConfig project = FakeFirebaseBackend::config(*server);
    OrvoServiceSettings settings;
    settings.tavrentaFeed = TavrentaFeedSource{project, nullptr};
    settings.codex = codex.config();
    OrvoDeviDiviLibrary::Options deviDivi;
    deviDivi.config.creatorName = kCreator;
    deviDivi.downloadOrigin = server->url(QStringLiteral("/"));
    deviDivi.ssl = project.sslConfiguration;
    settings.deviDivi = deviDivi;
    OrvoMapTileConfig tileConfig = OrvoMapTileConfig::fromBuild();
    tileConfig.baseUrl = tiles.baseUrl().toString();
    tileConfig.ssl = tiles.clientSslConfiguration();
    settings.mapTiles = tileConfig;
    NavigatorLibraryOptions study;
    study.endpoint = project.callableEndpoint(QStringLiteral("navigatorLibrary"));
    study.ssl = project.sslConfiguration;
    settings.studyLibrary = study;
    OrvoRadioStationSettings radio;
    radio.endpoints = OrvoRadioStationEndpoints::under(store.documentsRoot(), project.functionsBaseUrl);
    QSslConfiguration trust = store.clientSslConfiguration();
    trust.addCaCertificate(server->authorityCertificate());
    radio.ssl = trust;
    settings.radio = radio;
    OrvoOnlineOptions online;
    online.documentsRoot = store.documentsRoot();
    online.network.ssl = store.clientSslConfiguration();
    settings.online = online;
    return settings;
  }
};

Backend& backend() {
  // Lives to the end of the process: the server goes with the application.
  static Backend* one = new Backend;
  return *one;
}

// The last shown widget of that name, or null; it may lie scrolled out of view (a list's rows
// below the page's header).
QWidget* shownNamed(QWidget* window, const QString& name) {
  QWidget* found = nullptr;
  for (QWidget* w : shownWidgets(window)) {
    if (w->objectName() == name) found = w;
  }
  return found;
}

using Ready = std::function<bool(QWidget* window)>;
// A shown widget of one of the names (a page that lays its rows out otherwise on a tablet).
Ready shows(const QStringList& names) {
  return [names](QWidget* window) {
    return std::any_of(names.begin(), names.end(), [&](const QString& name) { return shownNamed(window, name) != nullptr; });
  };
}
Ready shows(const QString& name) { return shows(QStringList{name}); }
// A shown label of that name reads `text`.
Ready reads(const QString& name, const QString& text) {
  return [=](QWidget* window) {
    auto* label = qobject_cast<QLabel*>(shownNamed(window, name));
    return label && label->text() == text;
  };
}
// A shown widget whose button of that name reads `text`.
Ready showsButton(const QString& name, const QString& button, const QString& text) {
  return [=](QWidget* window) {
    QWidget* w = shownNamed(window, name);
    auto* b = w ? w->findChild<QAbstractButton*>(button) : nullptr;
    return b && b->text() == text;
  };
}
// Every map tile on screen shows its image.
bool tilesShown(QWidget* window) {
  int shown = 0;
  for (QWidget* w : shownWidgets(window)) {
    auto* tile = qobject_cast<MissionariesMapTile*>(w);
    if (!tile || shownRect(tile, window).isEmpty()) continue;
    if (tile->state() != MissionariesMapTile::State::shown) return false;
    ++shown;
  }
  return shown > 0;
}

// A row: a page of the main table, the buttons pressed on it, and what shows once its replies
// arrived.
struct ServedRow {
  QString page;
  QString state;
  QStringList presses;
  Ready ready;
  QString waitsFor;  // said when it never shows
};
const QList<ServedRow> kServedRows{
    {"rewards/store", "catalogue", {}, shows("store-category-Robes"), "store-category-Robes"},
    {"rewards/inventory", "items", {}, shows("inventory-info-ash"), "inventory-info-ash"},
    {"rewards/portal", "figures and usage clock", {}, reads("rewards-available-value", "1,250"), "rewards-available-value '1,250'"},
    {"markets/tavrenta", "ranked list", {}, shows("tavrenta-ranked-a0"), "tavrenta-ranked-a0"},
    {"codex", "search results", {}, shows(QStringList{"codex-card-w1", "codex-entry-w1"}), "codex-card-w1"},
    {"media/devidivi", "shared recordings", {}, showsButton("devidivi-track-devidivi-01", "devidivi-play", "Play"),
     "a playable devidivi-track-devidivi-01"},
    {"os/velmor-maps", "tiles", {}, tilesShown, "every map tile's image"},
    // The media tool beside the program is the tests' stand-in: the station's track "plays".
    {"media/radio", "playing", {}, reads("radio-status", "Playing"), "radio-status 'Playing'"},
    // The community's pages once its first data arrived.
    {"social/recent", "loaded", {}, shows("qnm-conversations"), "qnm-conversations"},
    {"social/zezed", "loaded", {}, shows("qnm-contacts-page"), "qnm-contacts-page"},
    {"social/profile", "loaded", {}, shows("qnm-profile-page"), "qnm-profile-page"},
    {"social/trending", "loaded", {}, shows("qnm-trending-rooms-page"), "qnm-trending-rooms-page"},
    {"social/world", "loaded", {}, shows("qnm-room-page-public_room"), "qnm-room-page-public_room"},
    {"temple/Productivity/Rozezorir", "signed in", {}, shows("rozezorir-page"), "rozezorir-page"},
    {"social/section/home", "loaded", {}, shows("qnm-hub-title"), "qnm-hub-title"},
    {"social/section/conversations", "loaded", {}, shows("qnm-conversations"), "qnm-conversations"},
    {"social/section/rooms", "loaded", {}, shows("qnm-hub-title"), "qnm-hub-title"},
    {"social/section/mail", "loaded", {}, shows("qnm-hub-title"), "qnm-hub-title"},
    {"social/section/more", "loaded", {}, shows("qnm-hub-title"), "qnm-hub-title"},
    {"faith/navigator", "study library", {"navigator-refresh"}, shows("navigator-library-census-commentary"),
     "navigator-library-census-commentary"},
};

}  // namespace

OrvoServiceSettings servedSettings() { return served() ? backend().settings() : OrvoServiceSettings{}; }

bool served() { return qEnvironmentVariable("ORVO_CENSUS_SERVED") == QLatin1String("1"); }

std::function<std::unique_ptr<OrvoAuthController>()> servedController() {
  if (!served()) return {};
  return [] {
    OrvoAuthController::Dependencies d;
    d.config = FakeFirebaseBackend::config(*backend().server);
    return OrvoAuthController::signedOut(std::move(d));
  };
}

bool signInServed(QWidget* run) {
  auto* app = qobject_cast<OrvoAppRun*>(run);
  if (!app || !app->authController()) return false;
  OrvoAuthController* auth = app->authController();
  orvo::test::waitFor(auth->signIn(kUser, kPassword));
  return waitUntil([&] { return auth->status() == OrvoAuthStatus::signedIn; }, 10000);
}

QList<Page> withCompanions(const QList<Page>& pages) {
  if (!served()) return pages + statePages(pages);
  QList<Page> rows;
  for (const ServedRow& row : kServedRows) {
    Opener base;
    for (const Page& p : pages) {
      if (p.name == row.page) base = p.open;
    }
    const QString name = row.page + " [" + row.state + "]";
    if (!base) {
      rows.append({name, [](RealOrvoHomeOpeners&, RealOrvoHome&) { return false; }});
      continue;
    }
    rows.append({name, [base, row](RealOrvoHomeOpeners& o, RealOrvoHome& home) {
                   if (!base(o, home)) return false;
                   for (const QString& button : row.presses) {
                     if (!pressButton(home.window(), button)) return false;
                   }
                   if (!waitUntil([&] { return row.ready(home.window()); }, 10000)) {
                     std::cout << "census: " << row.page.toStdString() << " never showed " << row.waitsFor.toStdString() << std::endl;
                     return false;
                   }
                   return true;
                 }});
  }
  return rows;
}

}  // namespace census
