/*
 * Serves a catalog of study modules and their contents from a map that tests change between calls.
 * makeModule builds a manifest whose digest and record count fit the encoded records, publish
 * stores the pair under the manifest's id, and answer reads the map anew on each call. Scripted
 * replies go out first and untouched, while the library's own replies, errors included, carry the
 * shape hook.
 */
#include "tests/support/orvo_fake_study_library.h"

#include <QtCore/QCryptographicHash>

#include "app/common/orvo_json.h"

using nlohmann::ordered_json;

namespace orvo::test {

ordered_json StudyLibraryFunctions::Module::envelope() const {
  // The bytes go out as stored, so their decoded form matches the manifest's sha256 as long as
  // neither was changed after makeModule.
  return {{"manifest", manifest}, {"bytesBase64", records.toBase64().toStdString()}, {"served", "fake"}};
}

StudyLibraryFunctions::StudyLibraryFunctions(FakeFirebaseBackend& backend) {
  backend.setFunction(QStringLiteral("navigatorLibrary"), [this](const FunctionCall& call) { return answer(call); });
}

StudyLibraryFunctions::Module StudyLibraryFunctions::makeModule(const QString& id, int count, const QString& version) {
  ordered_json records = ordered_json::array();
  // Numbering starts at 1: id "psalms" with count 2 gives psalms-1 and psalms-2, at 19:23:1 and
  // 19:23:2. The version is part of each text, so a new version also changes the digest.
  for (int i = 1; i <= count; ++i) {
    records.push_back({{"id", QStringLiteral("%1-%2").arg(id).arg(i).toStdString()},
                       {"text", QStringLiteral("Comment %1 on verse %2 (%3).").arg(id).arg(i).arg(version).toStdString()},
                       {"reference", QStringLiteral("19:23:%1").arg(i).toStdString()}});
  }
  return makeModule(id, QStringLiteral("commentary"), records, {}, version);
}

StudyLibraryFunctions::Module StudyLibraryFunctions::makeModule(const QString& id, const QString& type,
                                                                const ordered_json& records, const QString& title,
                                                                const QString& version) {
  Module module;
  // Encoded once and kept as bytes, because the digest below must cover exactly what envelope
  // sends.
  module.records = orvoJsonEncodeBytes({{"schema", "quorrel.navigator.records.v1"}, {"records", records}});
  module.manifest = {{"schema", "quorrel.navigator.module.v1"},
                     {"id", id.toStdString()},
                     {"title", (title.isEmpty() ? QStringLiteral("Commentary ") + id : title).toStdString()},
                     {"type", type.toStdString()},
                     {"language", "en"},
                     {"version", version.toStdString()},
                     {"license", "Public Domain"},
                     {"attribution", "Test library"},
                     {"sourceUrl", "https://library.example/" + id.toStdString()},
                     {"referenceSystem", "orx"},
                     {"sha256", QCryptographicHash::hash(module.records, QCryptographicHash::Sha256).toHex().toStdString()},
                     {"recordCount", records.size()}};
  return module;
}

StudyLibraryFunctions::Module& StudyLibraryFunctions::publish(Module module) {
  // The id is read before the module is moved into the map. The returned reference is the stored
  // entry, so edits through it show in later answers, but changing records there does not renew
  // sha256 or recordCount.
  const QString id = QString::fromStdString(module.manifest["id"].get<std::string>());
  modules.insert(id, std::move(module));
  return modules[id];
}

StudyLibraryFunctions::Module& StudyLibraryFunctions::publish(const QString& id, int count, const QString& version) {
  return publish(makeModule(id, count, version));
}

FunctionReply StudyLibraryFunctions::answer(const FunctionCall& call) {
  if (!nextReplies.isEmpty()) return nextReplies.takeFirst();
  FunctionReply reply;
  const std::string action = call.data.is_object() ? call.data.value("action", "") : "";
  if (action == "catalog") {
    ordered_json list = ordered_json::array();
    // The map is sorted by key, so manifests are listed in id order, whatever the order of
    // publishing.
    for (const Module& module : modules) list.push_back(module.manifest);
    for (const ordered_json& extra : extraCatalogEntries) list.push_back(extra);
    reply = FunctionReply::result({{"schema", "quorrel.navigator.catalog.v1"}, {"modules", list}});
  } else if (action == "module" && call.data.contains("id") && call.data["id"].is_string() &&
             modules.contains(QString::fromStdString(call.data["id"].get<std::string>()))) {
    ordered_json envelope = modules[QString::fromStdString(call.data["id"].get<std::string>())].envelope();
    // Only the envelope's copy is replaced. The catalog keeps listing the published manifest,
    // which lets the two disagree.
    if (servedManifest) envelope["manifest"] = *servedManifest;
    reply = FunctionReply::result(envelope);
  } else {
    reply = FunctionReply::error(QStringLiteral("NOT_FOUND"), QStringLiteral("No such study resource."));
  }
  // Set on the reply after the branches, so it also covers NOT_FOUND for an unknown action or a
  // withdrawn module.
  reply.shape = shape;
  return reply;
}

}  // namespace orvo::test
