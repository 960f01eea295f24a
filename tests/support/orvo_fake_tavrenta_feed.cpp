/*
 * Builds sample assets, entries and lists as JSON and serves them through a public function of the
 * fake backend. The builders nest: an asset goes into an entry, and entries into a list's
 * rankings. The served function answers one asset when the request has an "asset" query item and
 * the whole list otherwise, reading both from a script the test can change between requests.
 */
#include "tests/support/orvo_fake_tavrenta_feed.h"

#include "app/common/orvo_json.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_test_server.h"

namespace orvo::test {

using Json = nlohmann::ordered_json;

Json tavrentaAssetJson(const QString& id, const QString& name) {
  Json asset = Json::object();
  asset["id"] = id.toStdString();
  asset["name"] = name.toStdString();
  // The symbol follows from the id: "a0" gives "A0".
  asset["symbol"] = id.toUpper().toStdString();
  asset["kind"] = "stock";
  asset["source"] = "exchange";
  asset["currency"] = "USD";
  asset["price"] = 101.25;
  asset["eligible"] = true;
  // The last chart point has the same value as price, so a test that changes one may have to
  // change the other.
  asset["chart"] = Json::array({Json::array({1735689600000.0, 95.5}), Json::array({1738368000000.0, 101.25})});
  asset["study"] = {{"historicalHits", 3}, {"historicalObserved", 5}, {"projectedGainPct", 12.5}, {"unresolved", 1}};
  asset["sourceUrl"] = "https://quotes.example/" + id.toStdString();
  return asset;
}

Json tavrentaEntryJson(const Json& asset, const QString& key, const QString& status) {
  return {{"asset", asset}, {"status", status.toStdString()}, {"key", key.toStdString()}};
}

Json tavrentaEntriesJson(int count, const QString& prefix) {
  Json entries = Json::array();
  for (int i = 0; i < count; ++i) {
    // Keys come from the index alone, so lists built with different prefixes still share k0, k1
    // and so on. A count of 0 gives an empty array.
    entries.push_back(tavrentaEntryJson(tavrentaAssetJson(prefix + QString::number(i), QStringLiteral("Asset %1").arg(i)),
                                        QStringLiteral("k") + QString::number(i)));
  }
  return entries;
}

Json tavrentaListJson(const Json& projected, const Json& historical, const Json& stale) {
  Json list = Json::object();
  list["rankings"] = {{"projected", projected}, {"historical", historical}};
  list["stale"] = stale;
  // These counts are fixed and do not follow the number of entries passed in.
  list["catalogCount"] = 4200;
  list["screened"] = 40;
  list["targetDaily"] = 120;
  list["researchQualified"] = 12;
  list["totalListed"] = 3100;
  list["lastScanAt"] = "2026-01-01T00:00:00Z";
  list["coverageComplete"] = false;
  list["message"] = "Studies continue through the day.";
  list["sources"] = Json::array({{{"source", "Exchange"}, {"state", "connected"}, {"catalogCount", 4200}, {"message", "Listed"}}});
  return list;
}

QByteArray tavrentaPadded(const Json& value, qsizetype bytes) {
  QByteArray body = orvoJsonEncodeBytes(value);
  // JSON allows trailing blanks, so the padded body still parses. A 30-byte text padded to 100
  // gets 70 blanks, while a text already longer than `bytes` is returned whole.
  if (body.size() < bytes) body.append(bytes - body.size(), ' ');
  return body;
}

FakeFirebaseBackend::TavrentaFeedScript& FakeFirebaseBackend::serveTavrentaFeed() {
  // Only the list is reset here. Assets, asked keys, the read count and the shape hook keep what
  // they held before.
  tavrentaFeed_.list = Json::object({{"picks", Json::array()}});
  setPublicFunction(QStringLiteral("tavrentaFeed"), [this](const RecordedRequest& request) {
    TavrentaFeedScript& feed = tavrentaFeed_;
    TestResponse response;
    if (request.hasQueryItem(QStringLiteral("asset"))) {
      const QString key = request.queryItem(QStringLiteral("asset"));
      // Recorded before the lookup, so keys that end in a 404 are listed too.
      feed.askedKeys.append(key);
      const auto found = feed.assets.constFind(key);
      response = found == feed.assets.constEnd()
                     ? TestResponse::json(404, QByteArrayLiteral(R"({"error":"unknown asset"})"))
                     : TestResponse::json(200, orvoJsonEncodeBytes(*found));
    } else {
      ++feed.listReads;
      response = TestResponse::json(200, orvoJsonEncodeBytes(feed.list));
    }
    // Runs last, so it can alter list, asset and 404 answers alike.
    if (feed.shape) feed.shape(response);
    return response;
  });
  return tavrentaFeed_;
}

}  // namespace orvo::test
