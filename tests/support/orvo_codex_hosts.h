// The public library's two loopback hosts for tests: the artifact host (catalogs, book files, 3D
// models and textures as TestServer routes) and the functions host (codexSearch and codexRead as handlers of the fake
// backend), installed as the library's configuration while the fixture lives. Catalogs, entries
// and books are made in test code.
#pragma once

#include <QtCore/QString>
#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_json.h"
#include "app/library/orvo_codex_library.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_test_server.h"

namespace orvo::test {

class CodexHosts {
 public:
  // `install` false: the hosts only serve, and whoever starts the app hands config() on.
  explicit CodexHosts(bool install = true) : installed_(install) {
    backend.serveOn(functions);
    config_.artifactHost = QStringLiteral("127.0.0.1:%1").arg(artifacts.port());
    config_.functionsHost = QStringLiteral("127.0.0.1:%1").arg(functions.port());
    QSslConfiguration ssl = artifacts.clientSslConfiguration();
    ssl.addCaCertificate(functions.authorityCertificate());
    config_.ssl = ssl;
    previous_ = OrvoCodexLibrary::configuration();
    if (installed_) OrvoCodexLibrary::setConfiguration(config_);
  }
  ~CodexHosts() {
    if (installed_) OrvoCodexLibrary::setConfiguration(previous_);
  }
  // The library's configuration over these two hosts.
  const OrvoCodexConfig& config() const { return config_; }
  CodexHosts(const CodexHosts&) = delete;
  CodexHosts& operator=(const CodexHosts&) = delete;

  // Changes the installed configuration (limits) for the clients made after this.
  template <typename Change>
  void configure(Change change) {
    OrvoCodexConfig config = OrvoCodexLibrary::configuration();
    change(config);
    OrvoCodexLibrary::setConfiguration(config);
  }

  QString artifactHost() const { return OrvoCodexLibrary::configuration().artifactHost; }

  // 3D models and their textures on the artifact host: "/artifacts/models/<name>.glb" and
  // "/artifacts/images/<name>.png", with any of TestResponse's faults.
  QString modelUrl(const QString& name) const {
    return QStringLiteral("https://") + artifactHost() + QStringLiteral("/artifacts/models/") + name + QStringLiteral(".glb");
  }
  QString textureUrl(const QString& name) const {
    return QStringLiteral("https://") + artifactHost() + QStringLiteral("/artifacts/images/") + name + QStringLiteral(".png");
  }
  void serveModel(const QString& name, TestResponse response) {
    artifacts.route("GET", QStringLiteral("/artifacts/models/") + name + QStringLiteral(".glb"), std::move(response));
  }
  void serveModel(const QString& name, QByteArray bytes) { serveModel(name, binary(std::move(bytes))); }
  void serveTexture(const QString& name, TestResponse response) {
    artifacts.route("GET", QStringLiteral("/artifacts/images/") + name + QStringLiteral(".png"), std::move(response));
  }
  void serveTexture(const QString& name, QByteArray bytes) { serveTexture(name, binary(std::move(bytes))); }
  // Requests for one path of the artifact host so far.
  int requestsFor(const QString& path) const {
    int count = 0;
    for (const RecordedRequest& request : artifacts.requests()) count += request.path == path ? 1 : 0;
    return count;
  }
  static TestResponse binary(QByteArray bytes) {
    TestResponse response;
    response.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/octet-stream")}};
    response.body = std::move(bytes);
    return response;
  }

  // codexSearch answers with this result object for every call.
  void answerSearch(nlohmann::ordered_json result) {
    backend.setFunction(QStringLiteral("codexSearch"), FunctionReply::result(std::move(result)));
  }
  // A catalog on the artifact host: {member: entries}.
  void serveCatalog(const QString& folder, const char* member, nlohmann::ordered_json entries) {
    artifacts.route("GET", QStringLiteral("/") + folder + QStringLiteral("/catalog.json"),
                    TestResponse::json(200, orvoJsonEncodeBytes(nlohmann::ordered_json{{member, std::move(entries)}})));
  }

  OrvoFakeClock clock;
  TestServer artifacts;
  TestServer functions;
  FakeFirebaseBackend backend{clock};

 private:
  bool installed_;
  OrvoCodexConfig config_;
  OrvoCodexConfig previous_;
};

// A search result of `count` entries "w<first>"..., with the totals given.
inline nlohmann::ordered_json codexResults(int count, int first = 0) {
  nlohmann::ordered_json results = nlohmann::ordered_json::array();
  for (int i = 0; i < count; ++i) {
    const std::string id = "w" + std::to_string(first + i);
    results.push_back({{"id", id}, {"title", "Work " + std::to_string(first + i)}, {"authors", {"Author"}}});
  }
  return results;
}

}  // namespace orvo::test
