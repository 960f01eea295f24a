// The university client's options for the loopback servers: the document store and the host of
// the functions and materials, each trusted through its own test authority.
#pragma once

#include "app/library/university/firebase_zul_university_service.h"
#include "tests/support/orvo_document_store_server.h"
#include "tests/support/orvo_test_server.h"

inline FirebaseZulUniversityOptions zulUniversityTestOptions(orvo::test::DocumentStoreServer& store,
                                                             orvo::test::TestServer& host) {
  FirebaseZulUniversityOptions options;
  options.documentsRoot = store.documentsRoot();
  options.functionsBase = host.url(QStringLiteral("/"));
  QSslConfiguration ssl = store.clientSslConfiguration();
  ssl.setCaCertificates({store.server().authorityCertificate(), host.authorityCertificate()});
  options.network.ssl = ssl;
  return options;
}
