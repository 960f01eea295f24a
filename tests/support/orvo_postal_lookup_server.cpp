/*
 * One GET handler answers each lookup from two stores the test fills, codes with coordinates and
 * codes marked empty, falls back to 404, and lays the optional fault over the result last.
 */
#include "tests/support/orvo_postal_lookup_server.h"

#include <nlohmann/json.hpp>

namespace orvo::test {

OrvoPostalLookupServer::OrvoPostalLookupServer() {
  server_.routePrefix("GET", QStringLiteral("/us/"), [this](const RecordedRequest& request) {
    const QString zip = request.path.mid(4);
    TestResponse answer = TestResponse::json(404, R"({"error":"not found"})");
    // The empty set is asked first, so a code added to both stores answers with no places.
    if (empty_.contains(zip)) {
      answer = TestResponse::json(200, R"({"post code":")" + zip.toUtf8() + R"(","places":[]})");
    } else if (const auto found = zips_.constFind(zip); found != zips_.constEnd()) {
      // Place and state are the same for each known code; the coordinates stay text, as the test
      // gave them.
      nlohmann::ordered_json place = {{"place name", "Honolulu"},
                                      {"longitude", found->second.toStdString()},
                                      {"state", "Hawaii"},
                                      {"latitude", found->first.toStdString()}};
      nlohmann::ordered_json body = {{"post code", zip.toStdString()}, {"country", "United States"},
                                     {"places", nlohmann::ordered_json::array({place})}};
      answer = TestResponse::json(200, QByteArray::fromStdString(body.dump()));
    }
    // An unset fault is skipped before consume() is called. The fault receives the finished
    // answer, so it can cover a 404 too.
    if (fault && fault->consume()) {
      answer = fault->apply(answer, [](int) { return QByteArray(R"({"error":"scripted"})"); });
    }
    return answer;
  });
}

void OrvoPostalLookupServer::addZip(const QString& zip, const QString& latitude, const QString& longitude) {
  zips_.insert(zip, {latitude, longitude});
}

void OrvoPostalLookupServer::addEmptyZip(const QString& zip) { empty_.insert(zip); }

QStringList OrvoPostalLookupServer::askedPaths() const {
  QStringList paths;
  for (const RecordedRequest& request : server_.requests()) paths.append(request.path);
  return paths;
}

}  // namespace orvo::test
