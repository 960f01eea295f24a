// The provider client's reply readers on replies near the 1 MiB cap: decodeReply of an event
// stream (254 progress notifications, then the reply whose result carries a product list) and
// decodeBitrefillToon of a product table of 4,900 rows, each against nlohmann's ordered parse of
// JSON of the same size.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QString>
#include <string>

#include <nlohmann/json.hpp>

#include "app/common/orvo_json.h"
#include "app/giving/bitrefill_client.h"
#include "app/giving/bitrefill_toon.h"

namespace {

using Json = nlohmann::ordered_json;

// The table's header and its row loop both take the count from here, so they agree. A row with a
// four-digit index is 210 bytes, and 4,900 of those come to about 1,029,000, just under 1 MiB.
constexpr int kGivingBenchRows = 4900;

Json productRow(int i) {
  // The pairs become an object whose keys keep this order when dumped. Row 3 has the id "gift-3"
  // and the price 1253.5.
  return {{"id", "gift-" + std::to_string(i)},
          {"name", "Market card " + std::to_string(i)},
          {"country", "KE"},
          {"currency", "KES"},
          {"price", 1250.5 + i},
          {"minimum", 500},
          {"maximum", 20000},
          {"inStock", true},
          {"category", "groceries-and-household"},
          {"merchant", "Nairobi Community Market Cooperative"},
          {"note", "Delivered by e-mail within minutes of payment."}};
}

// {"products":[...]} padded with a note to `bytes` bytes.
std::string productsJson(int rows, size_t bytes) {
  Json document = {{"products", Json::array()}, {"padding", ""}};
  for (int i = 0; i < rows; ++i) document["products"].push_back(productRow(i));
  std::string text = document.dump();
  // The first dump measures the document with empty padding. Each 'p' needs no escape and adds one
  // byte, so a 300,000-byte text asked up to 1,000,000 gets 700,000 of them. A longer document
  // stays as it is, which also keeps the unsigned subtraction from wrapping.
  if (text.size() < bytes) {
    document["padding"] = std::string(bytes - text.size(), 'p');
    text = document.dump();
  }
  return text;
}

const QString& sseReply() {
  static const QString body = [] {
    const std::string notification =
        R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progress":1,"message":")" +
        std::string(1800, 'n') + R"("}})";
    std::string stream;
    // The blank line ends each event. One event is 1,911 bytes, so the 254 take 485,394 before the
    // reply.
    for (int i = 0; i < 254; ++i) stream += "event: message\ndata: " + notification + "\n\n";
    // Dumping the document as a JSON string puts a backslash before each quote, so the space it
    // takes has to be measured on the finished event.
    const auto replyEvent = [](const std::string& document) {
      return "data: " + std::string(R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"type":"text","text":)") +
             Json(document).dump() + "}]}}\n\n";
    };
    // Padding goes into the document unescaped, so it can fill the stream to just under the cap.
    const std::string bare = productsJson(1200, 0);
    // The stream ends exactly 64 bytes below the cap. The notifications and the unpadded reply
    // must fit under that mark, or this unsigned value wraps to a huge one.
    const size_t room = kBitrefillBodyCap - 64 - stream.size() - replyEvent(bare).size();
    stream += replyEvent(productsJson(1200, bare.size() + room));
    return QString::fromStdString(stream);
  }();
  return body;
}

const QString& toonTable() {
  static const QString text = [] {
    std::string out = "products[" + std::to_string(kGivingBenchRows) +
                      "]{id,name,country,currency,price,minimum,maximum,inStock,category,merchant,note,code}:\n";
    for (int i = 0; i < kGivingBenchRows; ++i) {
      // The note holds a comma, so it is quoted; bare, it would give the row 13 cells against the
      // header's 12.
      out += "  gift-" + std::to_string(i) + ",Market card " + std::to_string(i) + ",KE,KES," + std::to_string(1250 + i) +
             ".5,500,20000,true,groceries-and-household,Nairobi Community Market Cooperative,\"Delivered by e-mail within "
             "minutes, of payment.\"," + std::string(40, 'c') + "\n";
    }
    return QString::fromStdString(out);
  }();
  return text;
}

const std::string& sseAnchor() {
  // The rows match the reply's 1,200; padding makes up the bytes that notifications and escapes
  // take there.
  static const std::string text = productsJson(1200, size_t(sseReply().toUtf8().size()));
  return text;
}

const std::string& toonAnchor() {
  // JSON repeats the keys in each row, about 280 bytes against 210, so all 4,900 rows would
  // overshoot the table's size. Half of them take about 690,000 bytes and padding fills the rest.
  static const std::string text = productsJson(kGivingBenchRows / 2, size_t(toonTable().toUtf8().size()));
  return text;
}

void BM_DecodeSseReply(benchmark::State& state) {
  // The first call builds the body here, outside the timed loop.
  const QString& body = sseReply();
  const QString type = QStringLiteral("text/event-stream");
  for (auto _ : state) benchmark::DoNotOptimize(BitrefillClient::decodeReply(body, type, 7));
  state.SetBytesProcessed(state.iterations() * body.toUtf8().size());
}
BENCHMARK(BM_DecodeSseReply)->Unit(benchmark::kMillisecond);

void BM_SseJsonAnchor(benchmark::State& state) {
  const std::string& text = sseAnchor();
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_SseJsonAnchor)->Unit(benchmark::kMillisecond);

void BM_DecodeToonTable(benchmark::State& state) {
  const QString& text = toonTable();
  // An untimed decode comes first, so a rejected table is reported as an error and the loop does
  // not time the failure path.
  if (!decodeBitrefillToon(text)) state.SkipWithError("the table does not decode");
  for (auto _ : state) benchmark::DoNotOptimize(decodeBitrefillToon(text));
  state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
}
BENCHMARK(BM_DecodeToonTable)->Unit(benchmark::kMillisecond);

void BM_ToonJsonAnchor(benchmark::State& state) {
  const std::string& text = toonAnchor();
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_ToonJsonAnchor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Each entry pairs a measured benchmark with its anchor by registered name, so renaming a
  // function means changing it here too.
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_DecodeSseReply", "BM_SseJsonAnchor", "decodeReply of a 1 MiB event stream", ""},
                            {"BM_DecodeToonTable", "BM_ToonJsonAnchor", "decodeBitrefillToon of a 1 MiB table", ""}});
}
