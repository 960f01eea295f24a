// The study library's cloud function navigatorLibrary on the fake backend's functions host: a
// catalog of published modules ({"action": "catalog"}) and each module's envelope
// ({"action": "module", "id": ...}), answered as {"result": ...} without any credential. Tests
// publish, change and withdraw modules, add raw catalog entries, and lay a fault over the next
// call (a reply of their own, or body faults through FunctionReply::shape).
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

#include "tests/support/orvo_fake_firebase_backend.h"

namespace orvo::test {

class StudyLibraryFunctions {
 public:
  struct Module {
    nlohmann::ordered_json manifest;  // as the catalog lists it
    QByteArray records;               // the records document
    nlohmann::ordered_json envelope() const;
  };

  // Installs navigatorLibrary on the backend.
  explicit StudyLibraryFunctions(FakeFirebaseBackend& backend);

  // A commentary module of `count` records on Psalm 23:1 (references "19:23:<n>"); `version`
  // changes its digest and manifest.
  static Module makeModule(const QString& id, int count = 2, const QString& version = QStringLiteral("1"));
  // A module of any type over the given record objects, titled `title` (or "Commentary " + id).
  static Module makeModule(const QString& id, const QString& type, const nlohmann::ordered_json& records,
                           const QString& title = {}, const QString& version = QStringLiteral("1"));
  // Publishes (or replaces) a module under its id.
  Module& publish(Module module);
  Module& publish(const QString& id, int count = 2, const QString& version = QStringLiteral("1"));
  void withdraw(const QString& id) { modules.remove(id); }

  QMap<QString, Module> modules;
  // Listed after the published manifests, as they are (malformed entries, duplicates, padding).
  QList<nlohmann::ordered_json> extraCatalogEntries;
  // The module call answers this manifest in place of the published one (an identity fault).
  std::optional<nlohmann::ordered_json> servedManifest;
  // Answers of the next calls, in order, instead of the library's own.
  QList<FunctionReply> nextReplies;
  // Shapes the library's own answers (body faults) while set.
  std::function<void(TestResponse&)> shape;

 private:
  FunctionReply answer(const FunctionCall& call);
};

}  // namespace orvo::test
