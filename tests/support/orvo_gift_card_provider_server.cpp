/*
 * Plays an OAuth authorization server and the MCP tool endpoint behind it, with clients, codes and
 * grants kept in memory. A client registers, approve turns its authorization URL into a callback
 * with a code, token trades that code for an access and a refresh token, and mcp accepts the
 * access token until its grant is rotated or revoked. Each step checks its input against what the
 * step before stored, so the order matters. Most responses pass through answer, where a test's
 * fault or gate for the path takes hold after the step has had its effect.
 */
#include "tests/support/orvo_gift_card_provider_server.h"

#include <QtCore/QCryptographicHash>

#include "app/common/orvo_json.h"

namespace orvo::test {

namespace {

using Json = nlohmann::ordered_json;

// Another type, or null for a missing key, gives an empty string.
QString text(const Json& value) {
  return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// Plus signs become blanks before percent decoding, so an encoded plus survives: "a+b%2Bc" gives
// "a b+c". The other order would lose it.
QString decodeComponent(QByteArray raw) { return QUrl::fromPercentEncoding(raw.replace('+', ' ')); }

// The first of several equal keys wins. A missing field and an empty one both give an empty
// string.
QString field(const std::vector<std::pair<QString, QString>>& fields, const char* name) {
  for (const auto& [key, value] : fields) {
    if (key == QLatin1String(name)) return value;
  }
  return {};
}

TestResponse jsonAnswer(int status, const Json& body) { return TestResponse::json(status, orvoJsonEncodeBytes(body)); }

}  // namespace

GiftCardProviderServer::GiftCardProviderServer() {
  // Fills both metadata documents. The routes below read them at request time, so later edits by a
  // test are served.
  setIssuerPath(QString());
  tools = Json::array();
  for (const char* name : {"search-products", "get-product-details", "buy-products", "get-balances", "list-invoices"}) {
    tools.push_back({{"name", name},
                     {"description", std::string("The provider's ") + name + " tool."},
                     {"inputSchema", {{"type", "object"}}}});
  }
  server_.route("GET", QStringLiteral("/.well-known/oauth-protected-resource"), [this](const RecordedRequest&) {
    return answer(QStringLiteral("/.well-known/oauth-protected-resource"), jsonAnswer(200, protectedResource));
  });
  // A prefix route, because the issuer's path follows the well-known part. With issuer path
  // "/tenant", only ".../oauth-authorization-server/tenant" gets the document. The 404 for other
  // paths skips answer, so it uses up no fault.
  server_.routePrefix(
      "GET", QStringLiteral("/.well-known/oauth-authorization-server"), [this](const RecordedRequest& request) {
        const QString expected = QStringLiteral("/.well-known/oauth-authorization-server") + issuerPath_;
        if (request.path != expected) return jsonAnswer(404, {{"error", "not_found"}});
        return answer(expected, jsonAnswer(200, authorizationMetadata));
      });
  server_.route("POST", QStringLiteral("/register"), [this](const RecordedRequest& r) { return registration(r); });
  server_.route("POST", QStringLiteral("/token"), [this](const RecordedRequest& r) { return token(r); });
  server_.route("POST", QStringLiteral("/revoke"), [this](const RecordedRequest& r) { return revocation(r); });
  server_.route("POST", QStringLiteral("/mcp"), [this](const RecordedRequest& r) { return mcp(r); });
}

QString GiftCardProviderServer::url(const QString& path) const {
  return server_.url(path).toString(QUrl::FullyEncoded);
}

// Rebuilds both documents from scratch, so edits a test made to them earlier are lost. Only the
// issuer and the authorization server entry carry the path; the endpoints stay at the root, where
// the routes are.
void GiftCardProviderServer::setIssuerPath(const QString& path) {
  issuerPath_ = path;
  protectedResource = {{"resource", mcpUrl().toStdString()},
                       {"authorization_servers", Json::array({url(path).toStdString()})},
                       {"scopes_supported", {"mcp"}}};
  authorizationMetadata = {{"issuer", url(path).toStdString()},
                           {"authorization_endpoint", url(QStringLiteral("/authorize")).toStdString()},
                           {"token_endpoint", url(QStringLiteral("/token")).toStdString()},
                           {"registration_endpoint", url(QStringLiteral("/register")).toStdString()},
                           {"revocation_endpoint", url(QStringLiteral("/revoke")).toStdString()},
                           {"code_challenge_methods_supported", {"S256"}},
                           {"response_types_supported", {"code"}}};
}

// Callers have finished their work by now. A fault on "/token" therefore hides the new tokens from
// the client although the old grant is already gone.
TestResponse GiftCardProviderServer::answer(const QString& path, TestResponse response) {
  const auto spoiler = fault.find(path);
  if (spoiler != fault.end() && spoiler->second.consume()) {
    response = spoiler->second.apply(std::move(response), [](int status) {
      return orvoJsonEncodeBytes({{"error", status == 401 ? "invalid_token" : "server_error"}});
    });
  }
  // Applied after the fault, so a spoiled answer waits as well. The gate stays in place for later
  // requests until the test removes it.
  const auto held = gate.find(path);
  if (held != gate.end()) response.heldBy = held->second;
  return response;
}

// Keeps the reason for the test to read and sends the same text as the error, so each refusal
// replaces the one before.
TestResponse GiftCardProviderServer::refused(int status, const QString& why) {
  lastRefusal_ = why;
  return jsonAnswer(status, {{"error", why.toStdString()}});
}

TestResponse GiftCardProviderServer::registration(const RecordedRequest& request) {
  const QString path = QStringLiteral("/register");
  const Json body = orvoJsonParseOrNull(request.body);
  if (request.header("content-type") != "application/json")
    return answer(path, refused(400, QStringLiteral("not JSON")));
  const std::vector<std::string> order{"client_name", "redirect_uris", "grant_types", "response_types",
                                       "token_endpoint_auth_method"};
  std::vector<std::string> keys;
  if (body.is_object()) {
    for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
  }
  // Compares the whole key list, so a missing, extra or moved key is refused, and so is a body
  // that is no object. It has to come before the value checks, which index a const object and need
  // each key to exist.
  if (keys != order) return answer(path, refused(400, QStringLiteral("registration keys out of order")));
  if (body["client_name"] != "Soravel" || body["grant_types"] != Json({"authorization_code", "refresh_token"}) ||
      body["response_types"] != Json({"code"}) || body["token_endpoint_auth_method"] != "none" ||
      !body["redirect_uris"].is_array() || body["redirect_uris"].size() != 1 || !body["redirect_uris"][0].is_string()) {
    return answer(path, refused(400, QStringLiteral("registration values")));
  }
  const QString clientId = QStringLiteral("client-%1").arg(++serial_);
  // Stored before a scripted reply is considered, so the client exists under its serial id even if
  // the test's reply names another.
  clients_.insert(clientId, Client{{text(body["redirect_uris"][0])}});
  Json reply = registrationReply ? *registrationReply
                                 : Json{{"client_id", clientId.toStdString()},
                                        {"redirect_uris", body["redirect_uris"]},
                                        {"token_endpoint_auth_method", "none"}};
  return answer(path, jsonAnswer(201, reply));
}

// Takes the place of the user's consent page without any HTTP request. The first check that fails
// sets the reason, and the callback then carries access_denied. Both outcomes return the client's
// state, percent-encoded again.
QUrl GiftCardProviderServer::approve(const QUrl& authorizationUrl) {
  // The query is taken still encoded, so formFields splits it before decoding and a value may hold
  // an encoded "&".
  std::vector<std::pair<QString, QString>> query = formFields(authorizationUrl.query(QUrl::FullyEncoded).toLatin1());
  const QString clientId = field(query, "client_id");
  const QString redirect = field(query, "redirect_uri");
  const QString state = field(query, "state");
  QString why;
  const auto client = clients_.constFind(clientId);
  if (authorizationUrl.toString(QUrl::RemoveQuery) != url(QStringLiteral("/authorize"))) {
    why = QStringLiteral("not the authorization endpoint");
  } else if (field(query, "response_type") != QLatin1String("code")) {
    why = QStringLiteral("response_type");
  } else if (client == clients_.constEnd()) {
    why = QStringLiteral("unknown client");
  } else if (!client->redirectUris.contains(redirect)) {
    why = QStringLiteral("redirect not registered");
  } else if (field(query, "scope") != QLatin1String("mcp") || field(query, "resource") != mcpUrl()) {
    why = QStringLiteral("scope or resource");
  } else if (field(query, "code_challenge_method") != QLatin1String("S256") ||
             field(query, "code_challenge").size() != 43 || state.isEmpty()) {
    // An S256 challenge is 32 hash bytes in base64url without padding, which makes 43 characters.
    why = QStringLiteral("challenge or state");
  }
  QUrl callback(redirect);
  if (!why.isEmpty()) {
    lastRefusal_ = why;
    callback.setQuery(QStringLiteral("error=access_denied&state=") +
                      QString::fromLatin1(QUrl::toPercentEncoding(state)));
    return callback;
  }
  const QString code = QStringLiteral("code-%1").arg(++serial_);
  // Ties the code to its client, redirect, resource and challenge. The token exchange must repeat
  // the first three and prove the fourth.
  codes_.insert(code, Approval{clientId, redirect, field(query, "resource"), field(query, "code_challenge")});
  callback.setQuery(QStringLiteral("code=%1&state=%2").arg(code, QString::fromLatin1(QUrl::toPercentEncoding(state))));
  return callback;
}

// Stores a grant under the refresh token with the access token inside, so removing that one entry
// ends both.
GiftCardProviderServer::Json GiftCardProviderServer::issue(const QString& clientId) {
  // The serial is shared with client ids and codes: a first sign-in gives client-1, code-2,
  // access-3 and refresh-4. The object's address in base 36 sets apart tokens of servers that
  // exist at the same time.
  const QString access = QStringLiteral("access-%1-%2").arg(++serial_).arg(QString::number(quintptr(this), 36));
  const QString refresh = QStringLiteral("refresh-%1-%2").arg(++serial_).arg(QString::number(quintptr(this), 36));
  grants_.insert(refresh, Grant{clientId, access});
  Json reply = {{"access_token", access.toStdString()},
                {"token_type", tokenType},
                {"expires_in", expiresIn},
                {"refresh_token", refresh.toStdString()},
                {"scope", "mcp"}};
  // Edits only what the client sees. The grant is already stored, so a token changed here is not
  // one the server accepts.
  if (editTokenReply) editTokenReply(reply);
  return reply;
}

TestResponse GiftCardProviderServer::token(const RecordedRequest& request) {
  const QString path = QStringLiteral("/token");
  if (request.header("content-type") != "application/x-www-form-urlencoded") {
    return answer(path, refused(400, QStringLiteral("not a form")));
  }
  const auto fields = formFields(request.body);
  const QString grantType = field(fields, "grant_type");
  if (grantType == QLatin1String("authorization_code")) {
    const QString code = field(fields, "code");
    const auto approval = codes_.constFind(code);
    if (approval == codes_.constEnd()) return answer(path, refused(400, QStringLiteral("invalid_grant")));
    // Copied because removing the code invalidates the iterator, and the checks below still need
    // the approval.
    const Approval approved = *approval;
    codes_.remove(code);  // a code works once, also when this exchange fails
    // Hashes the verifier the way the client made its challenge, so equality shows that both come
    // from the same party.
    const QString challenge = QString::fromLatin1(
        QCryptographicHash::hash(field(fields, "code_verifier").toLatin1(), QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    if (field(fields, "client_id") != approved.clientId || field(fields, "redirect_uri") != approved.redirectUri ||
        field(fields, "resource") != approved.resource || challenge != approved.challenge) {
      return answer(path, refused(400, QStringLiteral("invalid_grant")));
    }
    return answer(path, jsonAnswer(200, issue(approved.clientId)));
  }
  if (grantType == QLatin1String("refresh_token")) {
    const QString refresh = field(fields, "refresh_token");
    const auto grant = grants_.constFind(refresh);
    const QString clientId = field(fields, "client_id");
    // A refresh may leave out client_id, but one that is given has to match the grant. The
    // resource is required. A refusal leaves the old grant usable.
    if (grant == grants_.constEnd() || (!clientId.isEmpty() && clientId != grant->clientId) ||
        field(fields, "resource") != mcpUrl()) {
      return answer(path, refused(400, QStringLiteral("invalid_grant")));
    }
    // Copied before the removal, which would leave the iterator dangling.
    const QString owner = grant->clientId;
    grants_.remove(refresh);  // rotated: the old refresh token and its access token end here
    return answer(path, jsonAnswer(200, issue(owner)));
  }
  return answer(path, refused(400, QStringLiteral("unsupported_grant_type")));
}

TestResponse GiftCardProviderServer::revocation(const RecordedRequest& request) {
  const QString path = QStringLiteral("/revoke");
  const auto fields = formFields(request.body);
  const QString revokedToken = field(fields, "token");
  // Only a success status has an effect. With 503, for example, the grant stays valid and the
  // token is not listed as revoked. Grants are found by refresh token here, so an access token is
  // listed but ends no grant.
  if (revocationStatus >= 200 && revocationStatus <= 299) {
    grants_.remove(revokedToken);
    revoked_ << revokedToken;
  }
  return answer(path, jsonAnswer(revocationStatus, Json::object()));
}

TestResponse GiftCardProviderServer::mcp(const RecordedRequest& request) {
  const QString path = QStringLiteral("/mcp");
  McpCall call;
  call.request = request;
  const QByteArray authorization = request.header("authorization");
  if (authorization.startsWith("Bearer ")) call.token = QString::fromUtf8(authorization.mid(7));
  const Json body = orvoJsonParseOrNull(request.body);
  if (body.is_object()) {
    call.id = body.value("id", Json());
    call.method = text(body.value("method", Json()));
    call.params = body.value("params", Json());
  }
  // Runs before the token check, so a test can script an answer even for a call with no valid
  // token. Returning no value lets normal handling go on.
  if (mcpOverride) {
    if (std::optional<TestResponse> scripted = mcpOverride(call)) return answer(path, std::move(*scripted));
  }
  // Answers without going through refused, so the last refusal reason stays as it was.
  if (!isAccessTokenValid(call.token)) return answer(path, jsonAnswer(401, {{"error", "invalid_token"}}));
  Json result;
  if (call.method == QLatin1String("tools/list")) {
    result = {{"tools", tools}};
  } else if (call.method == QLatin1String("tools/call") && call.params.is_object()) {
    const QString name = text(call.params.value("name", Json()));
    const Json arguments = call.params.value("arguments", Json::object());
    // Tested before toolResult, so that hook never sees a purchase.
    if (name == QLatin1String("buy-products")) {
      // Nothing is bought here: the provider reports the purchase as failed.
      result = {{"content", {{{"type", "text"}, {"text", "Purchases are not made by this server."}}}},
                {"isError", true}};
    } else if (toolResult) {
      result = toolResult(name, arguments);
    } else {
      // The product list travels as encoded JSON inside a text item, so a client has to parse that
      // text a second time.
      const Json products = {{"products", {{{"id", "gift-1"}, {"name", "Market card"}, {"country", "KE"}}}}};
      result = {{"content", {{{"type", "text"}, {"text", orvoJsonEncode(products)}}}}};
    }
  } else {
    // An unknown method is a JSON-RPC error inside an HTTP 200. It returns here, so it is sent as
    // plain JSON even in event stream form, and mcpShape does not see it.
    return answer(path, jsonAnswer(200, {{"jsonrpc", "2.0"},
                                         {"id", call.id},
                                         {"error", {{"code", -32601}, {"message", "Method not found"}}}}));
  }
  const Json reply = rpcReply(call.id, result);
  TestResponse response = jsonAnswer(200, reply);
  if (mcpForm == McpForm::eventStream) {
    // Replaces all headers, so the JSON content type does not remain beside the stream's.
    response.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/event-stream")}};
    response.body = eventStream(reply);
  }
  if (mcpShape) mcpShape(response);
  return answer(path, std::move(response));
}

// Rebuilt from the recorded requests, so calls that were refused or answered by the override are
// included. The parsing mirrors mcp, and a change to one belongs in the other.
QList<McpCall> GiftCardProviderServer::mcpCalls() const {
  QList<McpCall> calls;
  for (const RecordedRequest& request : requests(QStringLiteral("/mcp"))) {
    McpCall call;
    call.request = request;
    const Json body = orvoJsonParseOrNull(request.body);
    if (body.is_object()) {
      call.id = body.value("id", Json());
      call.method = text(body.value("method", Json()));
      call.params = body.value("params", Json());
    }
    const QByteArray authorization = request.header("authorization");
    if (authorization.startsWith("Bearer ")) call.token = QString::fromUtf8(authorization.mid(7));
    calls.append(call);
  }
  return calls;
}

bool GiftCardProviderServer::isAccessTokenValid(const QString& token) const {
  // A request without a bearer header arrives with an empty token and is turned away before the
  // search.
  if (token.isEmpty()) return false;
  // Grants are keyed by refresh token, so an access token has to be searched for among the values.
  for (const Grant& grant : grants_) {
    if (grant.accessToken == token) return true;
  }
  return false;
}

bool GiftCardProviderServer::isRefreshTokenValid(const QString& token) const { return grants_.contains(token); }

QStringList GiftCardProviderServer::registeredClients() const { return clients_.keys(); }

QList<RecordedRequest> GiftCardProviderServer::requests(const QString& path) const {
  QList<RecordedRequest> out;
  for (const RecordedRequest& request : server_.requests()) {
    if (request.path == path) out.append(request);
  }
  return out;
}

GiftCardProviderServer::Json GiftCardProviderServer::rpcReply(const Json& id, const Json& result) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"result", result}};
}

// Puts two decoys before the real reply: a notification without an id and a response with a
// foreign one. A client must match ids to find its answer. The mixed line endings, the comment
// line and the id field exercise its stream parser, and a blank line ends each event.
QByteArray GiftCardProviderServer::eventStream(const Json& reply) {
  const Json notification = {{"jsonrpc", "2.0"}, {"method", "notifications/progress"}, {"params", {{"progress", 1}}}};
  Json foreign = reply;
  // Id 3 becomes 1003, and an id that is no integer becomes "other".
  foreign["id"] = reply["id"].is_number_integer() ? Json(reply["id"].get<qint64>() + 1000) : Json("other");
  return QByteArrayLiteral("event: message\r\ndata: ") + orvoJsonEncodeBytes(notification) +
         QByteArrayLiteral("\r\n\r\n: a comment\ndata: ") + orvoJsonEncodeBytes(foreign) +
         QByteArrayLiteral("\n\nid: 7\nevent: message\ndata: ") + orvoJsonEncodeBytes(reply) +
         QByteArrayLiteral("\n\n");
}

// Splits before decoding, so encoded separators stay inside their values. Order and repeated keys
// are kept. "a=1&&b" gives a with "1" and b with an empty value, and "x=y=z" splits at the first
// equals sign into x and "y=z".
std::vector<std::pair<QString, QString>> GiftCardProviderServer::formFields(const QByteArray& body) {
  std::vector<std::pair<QString, QString>> out;
  for (const QByteArray& piece : body.split('&')) {
    if (piece.isEmpty()) continue;
    const qsizetype equals = piece.indexOf('=');
    out.emplace_back(decodeComponent(piece.left(equals < 0 ? piece.size() : equals)),
                     equals < 0 ? QString() : decodeComponent(piece.mid(equals + 1)));
  }
  return out;
}

}  // namespace orvo::test
