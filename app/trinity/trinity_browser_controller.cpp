/*
 * Drives one remote browser session on behalf of one account. open() obtains a session and
 * attaches its stream, stream messages update the state on show, and user input leaves as numbered
 * control messages. A picture arrives in two steps, a header that is parked and a payload that
 * consumes it, and the counters for navigation, resize and origin decide whether the picture may
 * still be acted on. In shop mode, product and cart readings are short-lived observations that new
 * input, a failure or closing discards. Failures and account changes lead into one shared close
 * sequence, so later callers wait for the same result. The coroutines test a QPointer after a wait
 * because the controller may be gone by then.
 */
#include "app/trinity/trinity_browser_controller.h"

#include <QtCore/QCoreApplication>
#include <cmath>
#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include "app/common/orvo_error.h"
#include "app/trinity/io_trinity_browser_transport.h"
#include "app/trinity/trinity_browser_failure.h"

namespace {

TrinityBrowserFailure browserFailure(const char* code) { return TrinityBrowserFailure::fromCode(QString::fromLatin1(code)); }

// Token fetches and cart calls also go through withinLimit(), so this text can come from a timeout
// outside cleanup.
const QString kCleanupDeadline = QStringLiteral("Browser cleanup deadline");

// Runs the task with a limit on the clock; a limit already spent or passed fails with the cleanup
// deadline. The task keeps running when abandoned: what it waits for is cut by the final close.
template <typename T>
QCoro::Task<T> withinLimit(OrvoClock& clock, qint64 micros, QCoro::Task<T> task) {
  // A deadline minus the present time can be zero or negative. QCoro tasks start eagerly, so the
  // work handed in has already begun when this refuses to wait for it.
  if (micros <= 0) throw OrvoStateError(kCleanupDeadline);
  // The completion is waited on twice, first against the clock and then for its value, which is
  // why the task is shared first.
  OrvoCompletion<T> shared = orvoShareTask(std::move(task));
  if (!co_await orvoWithin(clock, micros, shared)) throw OrvoStateError(kCleanupDeadline);
  if constexpr (std::is_void_v<T>) {
    co_await shared.wait();
  } else {
    T value = co_await shared.wait();
    co_return value;
  }
}

// A non-object and a missing key both give nullopt, so callers refuse bad input with a single test
// on the optional.
std::optional<qint64> integerField(const OrvoJson& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  return trinityJsonInteger(*found);
}

// The string test comes before get<std::string>(), which throws on another JSON type.
std::optional<QString> textField(const OrvoJson& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return orvoJsonToQString(found->get<std::string>());
}

// Used to merge scroll deltas: -40 gives -1 and 0 gives 0, so an empty tail counts as having
// another sign than a real delta.
int signOf(qint64 value) { return value > 0 ? 1 : (value < 0 ? -1 : 0); }

// Keeps an object alive until the event loop turns again (a stream cancelled inside its own signal).
template <typename T>
void releaseLater(std::shared_ptr<T> object) {
  if (!object) return;
  if (QCoreApplication* app = QCoreApplication::instance()) {
    // The queued lambda holds a reference, so the object outlives the signal handler now running.
    // Without an application object there is no loop to wait for, and the reference goes on
    // return.
    QMetaObject::invokeMethod(app, [object]() mutable { object.reset(); }, Qt::QueuedConnection);
  }
}

// The arguments are taken by value because the coroutine outlives the call that made it. The
// account is tested on both sides of the wait, so a token fetched while the user switched accounts
// is dropped instead of reaching the transport.
QCoro::Task<QString> checkedRenewalToken(QPointer<TrinityBrowserController> controller,
                                         std::function<bool()> unchanged, TrinityBrowserController::TokenFunction token) {
  if (!controller || !unchanged()) throw browserFailure("identity_changed");
  QString value = co_await token();
  if (!controller || !unchanged()) throw browserFailure("identity_changed");
  co_return value;
}

}  // namespace

// Throws for an unacceptable service address, or for an OAuth redirect without the general
// browser, before a transport is chosen or created.
TrinityBrowserController::TrinityBrowserController(QUrl service, AccountFunction currentAccount, QString account,
                                                   TokenFunction idToken, Options options, QObject* parent)
    : QObject(parent),
      service_(std::move(service)),
      currentAccount_(std::move(currentAccount)),
      account_(std::move(account)),
      idToken_(std::move(idToken)),
      clock_(options.clock ? *options.clock : OrvoClock::system()),
      generic_(options.genericBrowser),
      oauthRedirect_(std::move(options.oauthRedirect)) {
  if (!trinityBrowserServiceAddressOk(service_)) throw OrvoFormatError(QStringLiteral("Secure browser service required"));
  if (oauthRedirect_) {
    if (!generic_) throw OrvoFormatError(QStringLiteral("OAuth requires the general browser."));
    oauthRedirect_->validate();
  }
  // A placeholder until showFrame() puts in the origin of the first frame.
  urlOrigin_ = generic_ ? QStringLiteral("Connecting…") : QStringLiteral("Connecting to Walmart…");
  OrvoClock* clock = &clock_;
  orvo::engine::MessengerEnd* messenger = options.messenger;
  if (options.transport) {
    transport_ = std::move(options.transport);
  } else {
    // The renewal function captures copies and a QPointer instead of this, so a renewal after
    // destruction ends in identity_changed without touching the controller.
    const QPointer<TrinityBrowserController> self(this);
    const AccountFunction current = currentAccount_;
    const QString owner = account_;
    const TokenFunction token = idToken_;
    const auto unchanged = [current, owner]() { return current() == owner; };
    transport_ = trinityCloudBrowserTransport(
        [self, unchanged, token]() { return checkedRenewalToken(self, unchanged, token); }, *clock, messenger);
  }
  // forget() needs a second transport because close() ends the first. The default one gets an
  // empty token function, since forget() passes its token with the request.
  accountTransportFactory_ = options.accountTransportFactory
                                 ? std::move(options.accountTransportFactory)
                                 : TransportFactory([clock, messenger]() {
                                     return trinityCloudBrowserTransport({}, *clock, messenger);
                                   });
}

TrinityBrowserController::~TrinityBrowserController() {
  // From here on notify() and clearFrame() emit no signals.
  disposed_ = true;
  // An expired clockAlive_ means that the clock has already been destroyed, so its timers can no
  // longer be cancelled through clock_.
  if (!clockAlive_.expired()) {
    if (product_) cancelTimer(product_->timer);
    if (cart_) cancelTimer(cart_->timer);
  }
  if (stream_) {
    // Disconnecting first keeps signals raised by the cancellation away from an object under
    // destruction.
    stream_->disconnect(this);
    stream_->cancel();
  }
  // When closeResult_ is set, closeWork() has its own reference to the transport and carries on
  // with the closing.
  if (!closeResult_ && transport_) {
    // Never opened or never closed: the transport still ends its socket and requests.
    (void)orvoShareTask(transport_->close());
  }
}

// ---- Checks ----

bool TrinityBrowserController::accountUnchanged() const { return currentAccount_() == account_; }

// The gate in front of actions: it returns for an open controller with an unchanged account and
// throws otherwise. A changed account also goes through fail(), which starts the closing. The
// stored failure is thrown in preference to a plain disconnected, so the caller learns the first
// cause.
void TrinityBrowserController::check() {
  if (!closed_ && accountUnchanged()) return;
  pressActive_ = false;
  dropShopObservations();
  if (!accountUnchanged()) fail(browserFailure("identity_changed"));
  if (failure_) throw TrinityBrowserFailure(*failure_);
  throw browserFailure("disconnected");
}

// Cleanup runs after closed_ is set, when check() would throw, so that path tests just the
// account. Both paths repeat their test after the wait, because the account may change while the
// token is fetched.
QCoro::Task<QString> TrinityBrowserController::credential(bool forCleanup) {
  const QPointer<TrinityBrowserController> self(this);
  if (forCleanup) {
    if (!accountUnchanged()) throw browserFailure("identity_changed");
  } else {
    check();
  }
  QString token;
  try {
    token = co_await withinLimit(clock_, kTokenLimitMicros, idToken_());
  } catch (...) {
    throw TrinityBrowserFailure::sanitize(std::current_exception());
  }
  // This has to come before the checks below, which read members of the controller.
  if (!self) throw browserFailure("disconnected");
  if (forCleanup) {
    if (!accountUnchanged()) throw browserFailure("identity_changed");
  } else {
    check();
  }
  co_return token;
}

QUrl TrinityBrowserController::operationUrl(const QString& operation) const {
  return trinityBrowserOperationUrl(service_, operation);
}

QCoro::Task<OrvoJson> TrinityBrowserController::request(QByteArray method, QString operation,
                                                        std::optional<OrvoJson> body) {
  // Sends one authorised request and refuses the reply if the controller was destroyed, closed or
  // lost its account meanwhile. The local copy of transport_ keeps the transport alive across the
  // waits even if the controller goes. A failure also discards the shop observations.
  const QPointer<TrinityBrowserController> self(this);
  const std::shared_ptr<TrinityBrowserTransport> transport = transport_;
  try {
    check();
    const QString token = co_await credential();
    if (!self) throw browserFailure("disconnected");
    check();
    OrvoJson reply = co_await transport->request(method, operationUrl(operation), token, std::move(body));
    if (!self) throw browserFailure("disconnected");
    check();
    co_return reply;
  } catch (...) {
    if (self) dropShopObservations();
    throw TrinityBrowserFailure::sanitize(std::current_exception());
  }
}

// ---- Open ----

QCoro::Task<void> TrinityBrowserController::open(QString action, bool remember, std::optional<QString> query) {
  // The steps build on one another: checks, capabilities, creating the session, resetting the
  // frame state, then the stream. The reset has to precede listen(), or frames of this session
  // would be judged by old counters.
  const QPointer<TrinityBrowserController> self(this);
  const auto alive = [&self]() {
    if (!self) throw browserFailure("disconnected");
  };
  check();
  // In the general browser the query is the start address, so a missing one is refused as well.
  if (generic_ && (!query || !allowsPublicBrowserUrl(QUrl(*query, QUrl::TolerantMode)))) {
    throw OrvoFormatError(QStringLiteral("Public HTTPS address required."));
  }
  dropShopObservations();
  // An OAuth session asks for capabilities before it creates anything, because a service without
  // redirect support could not deliver the callback.
  if (oauthRedirect_) {
    if (remember) throw OrvoFormatError(QStringLiteral("OAuth sessions are transient."));
    const OrvoJson reply = co_await request("GET", TrinityBrowserPath::capabilities());
    alive();
    const TrinityBrowserCapabilities capabilities = TrinityBrowserCapabilities::parse(reply);
    if (!capabilities.available || !capabilities.oauthRedirectAvailable) throw browserFailure("browser_unavailable");
  }
  // A general session without OAuth skips the capability request; the shop needs the reply to
  // learn whether carts can be prepared.
  if (generic_) {
    cartPreparation_ = false;
  } else {
    const OrvoJson reply = co_await request("GET", TrinityBrowserPath::capabilities());
    alive();
    const TrinityBrowserCapabilities capabilities = TrinityBrowserCapabilities::parse(reply);
    if (!capabilities.available) throw browserFailure("browser_unavailable");
    cartPreparation_ = capabilities.cartPreparationAvailable;
  }

  std::optional<TrinityBrowserOAuthFields> oauthFields;
  if (oauthRedirect_) {
    oauthFields = TrinityBrowserOAuthFields{oauthRedirect_->redirectUri().toString(QUrl::FullyEncoded),
                                            oauthRedirect_->state()};
  }
  // The general browser replaces the caller's action with "open". The size is the one from
  // setViewport(), which is why that call must come earlier.
  const OrvoJson body = trinityBrowserSessionRequest(generic_, generic_ ? QStringLiteral("open") : action, query,
                                                     QSize(width_, height_), remember, oauthFields);
  const OrvoJson reply = co_await request("POST", TrinityBrowserPath::sessions(), body);
  alive();
  const TrinityBrowserSessionReply session = TrinityBrowserSessionReply::parse(reply, generic_, oauthRedirect_.has_value());

  // OAuth sessions leave the download state untouched. The limit is shown in MiB: 52428800 bytes
  // divided by 1048576 reads as 50 MiB.
  if (generic_ && !oauthRedirect_) {
    serverDownloads_ = session.serverDownloads;
    if (serverDownloads_) {
      downloadStatus_ = QStringLiteral("ready");
      downloadNotice_ = QStringLiteral("Downloads go to Cloud Doda / Server · up to %1 MiB per file.")
                            .arg(session.serverDownloadMaxBytes / 1048576);
    } else {
      downloadStatus_ = QStringLiteral("unavailable");
      downloadNotice_ = QStringLiteral("Server downloads are unavailable on this browser service.");
    }
  }
  extendedKeyboard_ = session.extendedKeyboard;
  scrollAnchor_ = session.scrollAnchor;

  // The address of this new object marks the opening. canInteractWithFrame() compares the
  // pointers, so an identity made earlier is refused even if its numbers happen to match.
  frameGeneration_ = std::make_shared<const TrinityFrameGeneration>();
  pendingHeader_.reset();
  shownIdentity_.reset();
  lastPair_.reset();
  originCount_ = 0;
  // Stored before the stream connects, so a close during the connection still knows which session
  // to delete.
  sessionId_ = session.sessionId;

  const QString token = co_await credential();
  alive();
  check();
  const std::shared_ptr<TrinityBrowserTransport> transport = transport_;
  std::shared_ptr<TrinityBrowserStream> stream =
      co_await transport->connect(trinityBrowserStreamUrl(service_, session.sessionId), token);
  alive();
  // C++ forbids co_await inside a catch handler, so the error is kept and rethrown after the
  // cleanup. The new stream is not in stream_ yet, so closeWork() cannot reach it and it must be
  // cancelled here.
  std::exception_ptr refused;
  try {
    check();
  } catch (...) {
    refused = std::current_exception();
  }
  if (refused) {
    stream->cancel();
    co_await transport->close();
    std::rethrow_exception(refused);
  }
  listen(stream);
  notify();
}

// Stores the stream, which closeWork() later disconnects, and routes its signals. A broken stream
// is a disconnection in both modes.
void TrinityBrowserController::listen(const std::shared_ptr<TrinityBrowserStream>& stream) {
  stream_ = stream;
  connect(stream.get(), &TrinityBrowserStream::textReceived, this, &TrinityBrowserController::receiveText);
  connect(stream.get(), &TrinityBrowserStream::payloadReceived, this, &TrinityBrowserController::receivePayload);
  connect(stream.get(), &TrinityBrowserStream::failed, this, [this](const QString&) {
    fail(browserFailure("disconnected"));
  });
  connect(stream.get(), &TrinityBrowserStream::ended, this, [this]() {
    // Once the OAuth callback has arrived the end of the stream is expected, so it leads to a
    // normal close without a failure.
    if (oauthCallback_) {
      (void)close();
    } else {
      fail(browserFailure("disconnected"));
    }
  });
}

// ---- Receive ----

void TrinityBrowserController::receive(const std::function<void()>& step) {
  if (closed_ || !accountUnchanged()) {
    if (!closed_) fail(browserFailure("identity_changed"));
    (void)close();
    return;
  }
  try {
    step();
  } catch (...) {
    // An exception must not leave through the Qt signal that delivered the event. Its own code is
    // not kept: whatever the step threw is reported as unknown.
    fail(browserFailure("unknown"));
  }
}

void TrinityBrowserController::receiveText(const QString& text) {
  receive([this, &text]() {
    const OrvoJson message = trinityBrowserStreamText(text);
    const QString type = trinityBrowserMessageType(message);
    if (type == QLatin1String("oauth_callback")) {
      // A callback that this session did not ask for counts as a protocol error.
      if (!generic_ || !oauthRedirect_) throw browserFailure("unknown");
      // The first callback stands; a repeated one is ignored.
      if (oauthCallback_) return;
      oauthCallback_ = OrvoBrowserOAuthCallback::fromMessage(message, *oauthRedirect_);
      // A parked header would otherwise wait for a payload of a page that is no longer shown.
      pendingHeader_.reset();
      loading_ = false;
      clearFrame();
      notify();
      (void)close();
    } else if (type == QLatin1String("server_download")) {
      // Downloads this session never enabled are a protocol error, like a malformed status.
      if (!serverDownloadsAvailable()) throw OrvoFormatError(QStringLiteral("Invalid server download status"));
      const TrinityServerDownload download = TrinityServerDownload::parse(message);
      downloadStatus_ = download.status;
      downloadNotice_ = download.notice();
      notify();
    } else if (type == QLatin1String("error")) {
      fail(TrinityBrowserFailure::fromStream(message));
    } else if (type == QLatin1String("loading")) {
      // Repeated loading messages cause one signal, since just the change from idle is announced.
      if (generic_ && !loading_) {
        loading_ = true;
        notify();
      }
    } else if (type == QLatin1String("ack")) {
      const std::optional<qint64> seq = integerField(message, "seq");
      const bool applied = textField(message, "status") == QStringLiteral("applied");
      // An ack without a number, or with another status than "applied", confirms nothing, so the
      // waiting resize or scroll stays as it is.
      if (!seq || !applied) return;
      // A resize is finished by two events in either order: this ack and a newer frame of the new
      // size. If the frame came first, the viewport is released here and has to be announced here.
      if (pendingViewport_ && *seq == pendingResizeSeq_) {
        resizeAcked_ = true;
        releaseViewportIfChecked();
        if (!pendingViewport_) notify();
      }
      if (scrollInFlight_ && *seq == *scrollInFlight_) {
        // Cleared before the tail is sent, otherwise control() would see a scroll in flight and
        // store the tail again. For example, with scroll 7 sent and a tail of dy 300, the ack of 7
        // sends the 300 as a new scroll.
        scrollInFlight_.reset();
        const ScrollTail tail = std::exchange(scrollTail_, ScrollTail());
        if (!closed_ && !pendingViewport_ && (tail.dx != 0 || tail.dy != 0)) {
          OrvoJson arguments = {{"dx", tail.dx}, {"dy", tail.dy}};
          if (tail.anchor) {
            arguments["x"] = tail.anchor->first;
            arguments["y"] = tail.anchor->second;
          }
          control(QStringLiteral("scroll"), arguments);
        }
      }
    } else if (type == QLatin1String("frame")) {
      // The header is judged against the frame on show and the latest control number. The origin
      // test turns the cache's exception into a plain yes or no for the parser.
      TrinityBrowserFrameHeader::Rules rules;
      rules.genericBrowser = generic_;
      rules.shownSeq = frameSeq_;
      rules.lastControlSeq = lastControlSeq_;
      rules.acceptsOrigin = [this](const QString& origin) {
        try {
          (void)urlCache_.parseOrigin(origin);
          return true;
        } catch (const OrvoFormatError&) {
          return false;
        }
      };
      TrinityBrowserFrameHeader header = TrinityBrowserFrameHeader::parse(message, rules);
      if (generic_) {
        std::optional<QString> address;
        // An address that does not parse is treated as absent, so the pair then rests on the
        // origin alone.
        if (header.urlText && urlCache_.parseUrl(*header.urlText)) address = header.urlText;
        const std::pair<QString, std::optional<QString>> pair{header.urlOrigin, address};
        // The count rises when the origin or the address differs from the last header: a/x, a/x,
        // a/y gives 1, 1, 2. It rises when the header arrives, so the picture of the old page
        // stops accepting input before the new payload comes. The waiting scroll tail was meant
        // for the old page and is dropped.
        if (lastPair_ != pair) {
          if (lastPair_) cancelPendingScroll();
          lastPair_ = pair;
          ++originCount_;
        }
      }
      // The counters are recorded at header time. If the user navigates or resizes before the
      // payload comes, the identity carries the older numbers and the picture is refused for
      // interaction.
      TrinityBrowserFrameIdentity identity;
      identity.sessionToken = frameGeneration_;
      identity.width = header.width;
      identity.height = header.height;
      identity.controlSequence = header.controlSeq;
      identity.navigationSequence = navigationSeq_;
      identity.resizeCount = resizeCount_;
      identity.originCount = originCount_;
      pendingHeader_ = PendingHeader{std::move(header), trinityMakeFrameIdentity(identity)};
    }
  });
}

void TrinityBrowserController::receivePayload(const OrvoBrowserFramePayload& payload) {
  receive([this, &payload]() { showFrame(payload); });
}

void TrinityBrowserController::showFrame(const OrvoBrowserFramePayload& payload) {
  // A payload belongs to the header just before it; without one its size, origin and sequence are
  // unknown.
  if (!pendingHeader_) throw browserFailure("unknown");
  const PendingHeader pending = std::move(*pendingHeader_);
  // One header serves one payload, so it is removed before a check can throw.
  pendingHeader_.reset();
  if (!trinityBrowserImageSizeOk(payload.size())) throw browserFailure("unknown");
  // Both values are taken before the members change, so that the end of the method can tell
  // whether listeners need a signal.
  const ChromeState before = chromeState();
  const bool previousInteractive = canInteractWithFrame(shownIdentity_);
  shownIdentity_ = pending.identity;
  const TrinityBrowserFrameHeader& header = pending.header;
  width_ = header.width;
  height_ = header.height;
  frameSeq_ = header.seq;
  // A header without a control number counts as 0, so it does not satisfy a navigation that is
  // still waited for.
  frameControlSeq_ = header.controlSeq.value_or(0);
  // Product and cart readings belong to the page they were taken from.
  if (header.urlOrigin != urlOrigin_) dropShopObservations();
  urlOrigin_ = header.urlOrigin;
  if (generic_) {
    // A header without a title keeps the previous one.
    if (header.title) title_ = header.title;
    loading_ = header.loading;
    if (header.urlText) {
      if (const std::optional<QUrl> address = urlCache_.parseUrl(*header.urlText)) url_ = address;
    }
  }
  humanCheckpoint_ = header.humanCheckpoint;
  // Identical pictures are common (a page at rest); the view keeps the one it decoded.
  const bool kept = generic_ && frame_ && frame_->bytes() == payload.bytes();
  if (!kept) {
    frame_ = payload;
    Q_EMIT frameChanged();
  }
  releaseViewportIfChecked();
  // The shop signals on each frame. The general browser signals when a visible value changed, or
  // when an unchanged picture has become usable, because frameChanged was not emitted in that
  // case.
  if (!generic_ || chromeState() != before || (kept && canInteractWithFrame(shownIdentity_) && !previousInteractive)) {
    notify();
  }
}

void TrinityBrowserController::releaseViewportIfChecked() {
  // The pending size is released when the host has acknowledged it and a picture of exactly that
  // size, newer than the one at the time of the request, is on show. If frame 12 was shown when
  // the resize left, frame 13 is the earliest that can count.
  if (pendingViewport_ && resizeAcked_ && *pendingViewport_ == QSize(width_, height_) && frameSeqAtResize_ < frameSeq_ &&
      frame_) {
    pendingViewport_.reset();
    pendingResizeSeq_ = 0;
    resizeAcked_ = false;
  }
}

// ---- Control ----

void TrinityBrowserController::setViewport(int width, int height) {
  // The size goes into the session request, so later changes have to use a "resize" control.
  if (sessionId_ || closed_) throw OrvoStateError(QStringLiteral("Browser already opened"));
  if (!trinityBrowserViewportOk(width, height)) throw OrvoFormatError(QStringLiteral("Invalid browser viewport"));
  width_ = width;
  height_ = height;
}

// Checks one input and passes it to sendControl(). Malformed input throws, while input that is
// pointless at the moment, such as a tap during a resize, is dropped silently.
void TrinityBrowserController::control(const QString& type, const OrvoJson& input) {
  check();
  if (!sessionId_) throw OrvoStateError(QStringLiteral("Browser not ready"));
  if (!trinityBrowserControlTypes(generic_).contains(type)) {
    throw OrvoFormatError(QStringLiteral("Unsupported browser input"));
  }
  // Input that is not an object becomes an empty one, so the field readers below report missing
  // values.
  OrvoJson arguments = input.is_object() ? input : OrvoJson::object();
  const bool pointer = type == QLatin1String("tap") || type == QLatin1String("scroll") ||
                       type == QLatin1String("press_start");
  // Pointer positions refer to the picture on show, which is about to be replaced during a resize
  // or navigation. press_end is not in the list, so a hold can still be released.
  if (pointer && (pendingViewport_ || (generic_ && navigationSeq_ > 0 && !navigationFrameReady()))) return;

  if (type == QLatin1String("resize")) {
    const std::optional<qint64> w = integerField(arguments, "width");
    const std::optional<qint64> h = integerField(arguments, "height");
    if (!w || !h || !trinityBrowserViewportOk(*w, *h)) throw OrvoFormatError(QStringLiteral("Invalid browser viewport"));
    // One resize runs at a time, and a request for the present size sends nothing.
    if (pendingViewport_ || (*w == width_ && *h == height_)) return;
  } else if (type == QLatin1String("navigate")) {
    const std::optional<QString> address = textField(arguments, "url");
    if (!address || !allowsPublicBrowserUrl(QUrl(*address, QUrl::TolerantMode))) {
      throw OrvoFormatError(QStringLiteral("Public HTTPS address required."));
    }
  } else if (type == QLatin1String("text")) {
    const std::optional<QString> text = textField(arguments, "text");
    // The length is counted in UTF-16 units, and a text of exactly the limit passes. Empty text
    // returns before it can end a hold or drop a waiting scroll.
    if (!text || text->size() > kTrinityMaxControlText) throw OrvoFormatError(QStringLiteral("Browser text too long"));
    if (text->isEmpty()) return;
  } else if (type == QLatin1String("key")) {
    const std::optional<QString> key = textField(arguments, "key");
    if (!key || !trinityBrowserKeyAllowed(*key, supportsExtendedKeyboard())) {
      throw OrvoFormatError(QStringLiteral("Unsupported key"));
    }
  } else if (type == QLatin1String("scroll")) {
    const std::optional<qint64> dx = integerField(arguments, "dx");
    const std::optional<qint64> dy = integerField(arguments, "dy");
    if (!dx || !dy || !trinityBrowserScrollDeltaOk(*dx, *dy)) throw OrvoFormatError(QStringLiteral("Invalid scroll"));
    std::optional<std::pair<qint64, qint64>> anchor;
    // One coordinate without the other is refused. A valid target is dropped when the session does
    // not support it, and the scroll then goes out without one.
    if (arguments.contains("x") || arguments.contains("y")) {
      const std::optional<qint64> x = integerField(arguments, "x");
      const std::optional<qint64> y = integerField(arguments, "y");
      if (!x || !y || !trinityBrowserPointInFrame(*x, *y, width_, height_)) {
        throw OrvoFormatError(QStringLiteral("Invalid scroll target"));
      }
      if (supportsScrollAnchor()) anchor = std::make_pair(*x, *y);
    }
    // The message is rebuilt from the checked values, so unknown fields of the input are not
    // forwarded.
    arguments = {{"dx", *dx}, {"dy", *dy}};
    if (anchor) {
      arguments["x"] = anchor->first;
      arguments["y"] = anchor->second;
    }
    if (*dx == 0 && *dy == 0) return;
    if (scrollInFlight_) {
      // One scroll at a time: the rest waits as one tail, sent when the host applied the first.
      if (anchor != scrollTail_.anchor) scrollTail_ = ScrollTail{0, 0, anchor};
      // Deltas in one direction add up within the limit, and a change of direction starts again. A
      // tail of 100 plus 50 becomes 150; a following -30 discards the 150 and leaves -30. A zero
      // delta leaves that axis alone.
      const auto join = [](qint64& tail, qint64 delta) {
        if (delta == 0) return;
        if (signOf(tail) != signOf(delta)) tail = 0;
        tail = std::clamp<qint64>(tail + delta, -kTrinityMaxScrollDelta, kTrinityMaxScrollDelta);
      };
      join(scrollTail_.dx, *dx);
      join(scrollTail_.dy, *dy);
      return;
    }
  }
  if (type == QLatin1String("press_end") && !pressActive_) return;
  // Other input cancels the waiting tail, so the page does not scroll on after a later tap or key.
  if (type != QLatin1String("scroll")) scrollTail_ = ScrollTail();
  if (type == QLatin1String("press_start")) {
    // A second start during a hold is ignored, so one press_end matches one press_start.
    if (pressActive_) return;
    const std::optional<qint64> x = integerField(arguments, "x");
    const std::optional<qint64> y = integerField(arguments, "y");
    if (!x || !y || !trinityBrowserPointInFrame(*x, *y, width_, height_)) {
      throw OrvoFormatError(QStringLiteral("Invalid hold coordinates"));
    }
    pressActive_ = true;
  } else {
    // Other input, press_end included, ends the hold on this side.
    pressActive_ = false;
  }
  sendControl(type, std::move(arguments));
}

// Numbers and sends a message that control() has checked. The observations go first, because the
// input may change the page they describe.
void TrinityBrowserController::sendControl(const QString& type, OrvoJson arguments) {
  dropShopObservations();
  const qint64 seq = ++lastControlSeq_;
  const bool navigation = type == QLatin1String("navigate") || type == QLatin1String("back") ||
                          type == QLatin1String("forward") || type == QLatin1String("reload");
  // navigationFrameReady() compares the control number of later frames with this one.
  if (generic_ && navigation) navigationSeq_ = seq;
  const bool resize = type == QLatin1String("resize");
  if (resize) {
    // The higher count makes identities of earlier frames unusable. The sizes fit an int because
    // control() has checked their range.
    ++resizeCount_;
    resizeSeq_ = seq;
    pressActive_ = false;
    pendingViewport_ = QSize(int(arguments["width"].get<qint64>()), int(arguments["height"].get<qint64>()));
    pendingResizeSeq_ = seq;
    resizeAcked_ = false;
    frameSeqAtResize_ = frameSeq_;
  }
  // Noted before the message leaves, so that its ack can be matched however soon it comes.
  if (type == QLatin1String("scroll")) scrollInFlight_ = seq;
  try {
    transport_->send(trinityBrowserControlMessage(arguments, seq, type));
  } catch (...) {
    pressActive_ = false;
    // fail() starts the closing and stores the failure, which is then thrown so the caller learns
    // that the input did not go out.
    fail(browserFailure("disconnected"));
    if (failure_) throw TrinityBrowserFailure(*failure_);
    throw browserFailure("disconnected");
  }
  const bool wasLoading = loading_;
  // The loading state follows the user's action at once, without waiting for a message from the
  // host.
  if (generic_ && navigation) loading_ = true;
  if (generic_ && type == QLatin1String("stop")) loading_ = false;
  if (resize || loading_ != wasLoading) notify();
}

void TrinityBrowserController::startPress(qint64 x, qint64 y) {
  control(QStringLiteral("press_start"), {{"x", x}, {"y", y}});
}

// Does nothing without an active hold, so callers need not track whether other input has already
// ended it.
void TrinityBrowserController::endPress() {
  if (pressActive_) control(QStringLiteral("press_end"));
}

// Drops the unsent part alone. A scroll already sent stays in flight, so its ack is still
// recognised.
void TrinityBrowserController::cancelPendingScroll() { scrollTail_ = ScrollTail(); }

// ---- Failure and close ----

QString TrinityBrowserController::failureText(const TrinityBrowserFailure& failure) const {
  return generic_ ? TrinityBrowserFailure::generalBrowserText(failure.message()) : failure.message();
}

// The first failure stands: close() sets closed_ before its first wait, so later calls return at
// the top. A received OAuth callback counts as success, and failures after it are ignored. The
// failure is stored before close(), whose signal already lets listeners read it.
void TrinityBrowserController::fail(std::optional<TrinityBrowserFailure> failure) {
  if (closed_ || oauthCallback_) return;
  if (generic_) clearFrame();
  loading_ = false;
  urlCache_.clear();
  forgetScroll();
  pendingViewport_.reset();
  resizeAcked_ = false;
  failure_ = std::make_shared<TrinityBrowserFailure>(failure.value_or(browserFailure("unknown")));
  failureMessage_ = failureText(*failure_);
  pendingHeader_.reset();
  (void)close();
  notify();
}

QCoro::Task<void> TrinityBrowserController::close() {
  // closeResult_ is set before the work starts, because closeWork() runs at once and its signals
  // may lead back into close(). Later callers then wait for the same completion.
  if (!closeResult_) {
    OrvoCompletion<void> result;
    closeResult_ = result;
    // The lambda has no captures because it is destroyed at the end of this statement while its
    // coroutine goes on; the parameters live in the coroutine. Errors are swallowed so that the
    // completion is reached and waiting callers are not stuck.
    [](QCoro::Task<void> work, OrvoCompletion<void> done) -> QCoro::Task<void> {
      try {
        co_await std::move(work);
      } catch (...) {
      }
      done.complete();
    }(closeWork(), result);
  }
  auto waiting = closeResult_->wait();
  co_await waiting;
}

// Everything up to the first wait happens during the call to close(), so the controller is visibly
// closed when that call comes back. The rest works from local copies, as the controller may be
// destroyed between the steps.
QCoro::Task<void> TrinityBrowserController::closeWork() {
  const QPointer<TrinityBrowserController> self(this);
  const std::optional<QString> noted = sessionId_;
  dropShopObservations();
  closed_ = true;
  serverDownloads_ = false;
  // A download under way keeps its status and gets a new notice. A status outside these three,
  // such as a finished one, is left as it is.
  if (downloadStatus_ == QStringLiteral("ready")) {
    downloadStatus_ = QStringLiteral("unavailable");
    downloadNotice_ = QStringLiteral("Server downloads are unavailable because this browser session ended.");
  } else if (downloadStatus_ == QStringLiteral("receiving") || downloadStatus_ == QStringLiteral("uploading")) {
    downloadNotice_ = QStringLiteral("Server download stopped when this browser session ended. Check Cloud Doda / Server.");
  }
  pendingViewport_.reset();
  resizeAcked_ = false;
  pressActive_ = false;
  clearFrame();
  loading_ = false;
  urlCache_.clear();
  forgetScroll();
  pendingHeader_.reset();
  notify();

  OrvoClock& clock = clock_;
  // The clock may go away during a wait too, so its weak handle is tested before the clock is used
  // again.
  const std::weak_ptr<const void> clockAlive = clock.liveness();
  // The first close, the token and the DELETE share one deadline; time spent on one is missing for
  // the next.
  const qint64 deadline = clock.monotonicMicros() + kCleanupDeadlineMicros;
  const auto left = [&clock, deadline]() { return deadline - clock.monotonicMicros(); };
  const std::shared_ptr<TrinityBrowserTransport> transport = transport_;
  const auto record = [self](std::exception_ptr error) {
    if (self) self->recordCleanupFailure(error);
  };

  // a. The stream's messages stop reaching this controller.
  if (stream_) {
    // Moving the stream out leaves stream_ empty, so the destructor does not cancel it a second
    // time.
    std::shared_ptr<TrinityBrowserStream> stream = std::move(stream_);
    stream->disconnect(this);
    stream->cancel();
    releaseLater(std::move(stream));
  }
  // b. Only the session's DELETE may still go out.
  try {
    co_await withinLimit(clock, left(), transport->close(true));
  } catch (...) {
    record(std::current_exception());
  }
  if (clockAlive.expired()) co_return;
  // c. The host forgets the session.
  if (self && noted && accountUnchanged()) {
    try {
      const QString token = co_await withinLimit(clock, left(), credential(true));
      if (clockAlive.expired()) co_return;
      if (self && accountUnchanged()) {
        (void)co_await withinLimit(
            clock, left(), transport->request("DELETE", operationUrl(TrinityBrowserPath::session(*noted)), token));
      }
    } catch (...) {
      record(std::current_exception());
    }
  }
  if (clockAlive.expired()) co_return;
  try {
    // This step has its own time allowance, so the transport is closed even when the shared
    // deadline is used up.
    co_await withinLimit(clock, kFinalCloseMicros, transport->close());
  } catch (...) {
    record(std::current_exception());
  }
}

// A cleanup problem fills in a failure when none is known but does not replace the earlier cause.
// After an OAuth callback it is ignored, since the session has done its work.
void TrinityBrowserController::recordCleanupFailure(const std::exception_ptr& error) {
  if (oauthCallback_) return;
  const TrinityBrowserFailure failure = TrinityBrowserFailure::sanitize(error);
  if (!failure_) failure_ = std::make_shared<TrinityBrowserFailure>(failure);
  if (!failureMessage_) failureMessage_ = failureText(failure);
  notify();
}

void TrinityBrowserController::dispose() {
  if (disposed_) return;
  // Runs before disposed_ is set, so the view still hears that the picture is gone; later signals
  // are suppressed.
  clearFrame();
  disposed_ = true;
  (void)close();
}

void TrinityBrowserController::clearFrame() {
  if (!frame_) return;
  frame_.reset();
  if (!disposed_) Q_EMIT frameChanged();
}

void TrinityBrowserController::forgetScroll() {
  scrollInFlight_.reset();
  scrollTail_ = ScrollTail();
}

// ---- Shop observations ----

void TrinityBrowserController::cancelTimer(std::optional<OrvoClock::TimerId>& timer) {
  if (timer) clock_.cancel(*timer);
  timer.reset();
}

void TrinityBrowserController::dropCartObservation() {
  // The generation rises even when no cart is held, because a reading may be on its way and must
  // be refused when it arrives.
  ++cartGeneration_;
  if (cart_) cancelTimer(cart_->timer);
  cart_.reset();
}

void TrinityBrowserController::dropShopObservations() {
  if (generic_) return;
  // Noted before the readings go, so that listeners are signalled just when something they could
  // see has disappeared.
  const bool existed = product_ || cart_;
  dropCartObservation();
  if (product_) cancelTimer(product_->timer);
  product_.reset();
  ++checkoutGeneration_;
  if (existed) notify();
}

// The age counts from the start of the request, so the travel time of the reply is included. An
// age of exactly the limit is already stale.
bool TrinityBrowserController::observationFresh(qint64 startedMicros) const {
  return clock_.monotonicMicros() - startedMicros < kObservationMicros;
}

std::optional<OrvoClock::TimerId> TrinityBrowserController::armObservationTimer(qint64 startedMicros) {
  const QPointer<TrinityBrowserController> self(this);
  // A reply that took 4 s gets the limit less 4 s, so the timer ends at the moment
  // observationFresh() turns false. A start too far back gives 0 instead of a negative delay.
  const qint64 left = std::max<qint64>(0, startedMicros + kObservationMicros - clock_.monotonicMicros());
  return clock_.schedule(left, [self] {
    if (!self) return;
    // This timer fired: it must not be cancelled again when the observations go.
    if (self->product_) self->product_->timer.reset();
    if (self->cart_) self->cart_->timer.reset();
    self->dropShopObservations();
  });
}

// The caller passes the refusal text. An active hold is refused as well, because it may be
// changing the page.
void TrinityBrowserController::requireShopSession(const QString& refusal) const {
  if (!sessionId_ || pressActive_) throw OrvoStateError(refusal);
}

// Used before the token, after it and again on the reply. New input in between raises
// cartGeneration_ through dropShopObservations(), so a reply about the earlier page is refused.
void TrinityBrowserController::checkCartResult(const QString& sessionId, quint64 cartGeneration, qint64 startedMicros) {
  check();
  if (sessionId_ != sessionId || cartGeneration_ != cartGeneration || pressActive_ || !observationFresh(startedMicros)) {
    throw OrvoStateError(QStringLiteral("Cart observation expired or changed"));
  }
}

// Sends a cart call with a limit on the token and another on the reply. startedMicros is the time
// from which freshness is measured, which for a quantity change is the time of the product review.
QCoro::Task<OrvoJson> TrinityBrowserController::cartRequest(QByteArray method, QString operation, QString sessionId,
                                                            quint64 cartGeneration, qint64 startedMicros,
                                                            std::optional<OrvoJson> body,
                                                            std::function<void()> onDispatch) {
  const QPointer<TrinityBrowserController> self(this);
  const std::shared_ptr<TrinityBrowserTransport> transport = transport_;
  OrvoClock& clock = clock_;
  try {
    checkCartResult(sessionId, cartGeneration, startedMicros);
    auto tokenTask = withinLimit(clock, kTokenLimitMicros, idToken_());
    const QString token = co_await tokenTask;
    if (!self) throw browserFailure("disconnected");
    checkCartResult(sessionId, cartGeneration, startedMicros);
    // Called after the last check that can refuse and before the request is made. A failure
    // without this call means that nothing was sent.
    if (onDispatch) onDispatch();
    auto sending = withinLimit(clock, kTokenLimitMicros,
                               transport->request(method, operationUrl(operation), token, std::move(body)));
    OrvoJson reply = co_await sending;
    if (!self) throw browserFailure("disconnected");
    co_return reply;
  } catch (...) {
    if (self) dropShopObservations();
    throw TrinityBrowserFailure::sanitize(std::current_exception());
  }
}

// Replaces the cart and its timer. The timer counts from the start of the request, like the
// freshness test.
void TrinityBrowserController::publishCart(std::shared_ptr<const TrinityCartSnapshot> snapshot, QString sessionId,
                                           qint64 startedMicros) {
  if (cart_) cancelTimer(cart_->timer);
  cart_ = Observation<TrinityCartSnapshot>{std::move(snapshot), std::move(sessionId), startedMicros,
                                           armObservationTimer(startedMicros)};
  notify();
}

QCoro::Task<std::shared_ptr<const TrinityProductSnapshot>> TrinityBrowserController::reviewProduct() {
  requireShopMode();
  check();
  requireShopSession(QStringLiteral("Browser not ready"));
  const QPointer<TrinityBrowserController> self(this);
  dropShopObservations();
  // Read after the drop above, which raises it. Input during the request raises it again, and the
  // reply is then refused as describing a changed page.
  const quint64 generation = checkoutGeneration_;
  const QString session = *sessionId_;
  const qint64 started = clock_.monotonicMicros();
  const OrvoJson reply = co_await request("GET", TrinityBrowserPath::product(session));
  if (!self) throw browserFailure("disconnected");
  check();
  if (checkoutGeneration_ != generation || sessionId_ != session || !observationFresh(started)) {
    throw OrvoStateError(QStringLiteral("Product changed during review"));
  }
  auto snapshot = std::make_shared<const TrinityProductSnapshot>(TrinityProductSnapshot::parse(reply));
  // The same object is stored and returned, because setCartQuantity() recognises the reviewed item
  // by its pointer.
  product_ = Observation<TrinityProductSnapshot>{snapshot, session, started, armObservationTimer(started)};
  notify();
  co_return snapshot;
}

QCoro::Task<std::shared_ptr<const TrinityCartSnapshot>> TrinityBrowserController::reviewCart() {
  requireShopMode();
  check();
  // Dropping the observations during a cart change would raise the generation and make the reply
  // to that change be refused.
  if (cartOperationInFlight_) throw OrvoStateError(QStringLiteral("Browser not ready"));
  requireShopSession(QStringLiteral("Browser not ready"));
  const QPointer<TrinityBrowserController> self(this);
  dropShopObservations();
  const QString session = *sessionId_;
  const quint64 generation = cartGeneration_;
  const qint64 started = clock_.monotonicMicros();
  try {
    auto reading = cartRequest("GET", TrinityBrowserPath::cart(session), session, generation, started);
    const OrvoJson reply = co_await reading;
    if (!self) throw browserFailure("disconnected");
    checkCartResult(session, generation, started);
    auto snapshot = std::make_shared<const TrinityCartSnapshot>(TrinityCartSnapshot::parse(reply));
    publishCart(snapshot, session, started);
    co_return snapshot;
  } catch (...) {
    // Another generation means that a newer action has taken over, and its observations must not
    // be discarded here.
    if (self && cartGeneration_ == generation) dropShopObservations();
    throw TrinityBrowserFailure::sanitize(std::current_exception());
  }
}

// Sends one cart change and remembers it in pendingCart_ until a reply proves the result. While
// the outcome is unknown further changes are refused, and reconcileCart() has to settle it first.
QCoro::Task<TrinityCartResult> TrinityBrowserController::setCartQuantity(std::shared_ptr<const TrinityProductSnapshot> offer,
                                                                         int quantity) {
  requireShopMode();
  check();
  if (cartOperationInFlight_ || pendingCart_) throw browserFailure("cart_reconciliation_required");
  // Zero is refused too, so this call cannot remove an item.
  if (quantity < 1 || quantity > kMaxCartQuantity) throw OrvoFormatError(QStringLiteral("Invalid cart quantity"));
  const QString readAgain = QStringLiteral("Read the selected item again");
  requireShopSession(readAgain);
  // The pointers are compared, so a separate snapshot with equal values is not accepted, nor is
  // one that has expired or been dropped.
  if (!offer || offer != productSnapshot()) throw OrvoStateError(readAgain);
  const QPointer<TrinityBrowserController> self(this);
  // The change may leave only while the item the user reviewed is under 30 s old.
  const qint64 reviewed = product_->startedMicros;
  // The start time had to be copied first, because this destroys product_. The offer lives on
  // through the caller's pointer.
  dropShopObservations();
  const QString session = *sessionId_;
  const quint64 generation = cartGeneration_;
  const qint64 started = clock_.monotonicMicros();

  // 24 bytes make 32 base64url characters without padding. RAND_bytes returns 1 on success;
  // otherwise no id is made and nothing is sent.
  QByteArray random(24, Qt::Uninitialized);
  if (RAND_bytes(reinterpret_cast<unsigned char*>(random.data()), int(random.size())) != 1) {
    throw browserFailure("unknown");
  }
  const QString operationId =
      QString::fromLatin1(random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
  pendingCart_ = PendingCartOperation{operationId, session, offer, quantity};
  cartOperationInFlight_ = true;
  // Shared with the callback, which is kept in the coroutine of cartRequest().
  auto dispatched = std::make_shared<bool>(false);
  try {
    // The sending is measured from the review, so a slow token cannot let a change out for an item
    // read too long ago. The reply below is measured from the start of this call.
    auto sending = cartRequest("POST", TrinityBrowserPath::setQuantity(session), session, generation, reviewed,
                               trinityCartSetQuantityBody(operationId, *offer, quantity),
                               [dispatched] { *dispatched = true; });
    const OrvoJson reply = co_await sending;
    if (!self) throw browserFailure("disconnected");
    checkCartResult(session, generation, started);
    const TrinityCartResult result = TrinityCartResult::parse(reply);
    // The reply is held against the operation id, the offer and the quantity; until that succeeds
    // the change stays pending.
    if (!result.verifies(operationId, *offer, quantity)) {
      throw OrvoStateError(QStringLiteral("Cart quantity was not verified"));
    }
    pendingCart_.reset();
    cartOperationInFlight_ = false;
    publishCart(std::make_shared<const TrinityCartSnapshot>(result.snapshot()), session, started);
    co_return result;
  } catch (...) {
    const TrinityBrowserFailure failure = TrinityBrowserFailure::sanitize(std::current_exception());
    if (self) {
      // Only a failure that proves the change did not happen lets another one go.
      const bool undone = failure.code() == u"cart_offer_changed" || failure.code() == u"cart_capacity_reached";
      // If the token fails, nothing was dispatched and the pending change is forgotten. If the
      // reply times out after dispatch, it is kept, and the next call here throws
      // cart_reconciliation_required.
      if (!*dispatched || undone) pendingCart_.reset();
      if (cartGeneration_ == generation) dropShopObservations();
      cartOperationInFlight_ = false;
      notify();
    }
    throw failure;
  }
}

// Asks the host about the remembered change by its operation id and accepts a reply that verifies
// it. On failure pendingCart_ stays, so the question can be asked again within the same session.
QCoro::Task<TrinityCartResult> TrinityBrowserController::reconcileCart() {
  requireShopMode();
  check();
  const QString nothing = QStringLiteral("No cart change can be reconciled");
  requireShopSession(nothing);
  if (cartOperationInFlight_ || !pendingCart_ || pendingCart_->sessionId != *sessionId_ || !pendingCart_->offer) {
    throw OrvoStateError(nothing);
  }
  const QPointer<TrinityBrowserController> self(this);
  // A copy, so the values compared after the wait do not depend on the member.
  const PendingCartOperation pending = *pendingCart_;
  dropShopObservations();
  const QString session = *sessionId_;
  const quint64 generation = cartGeneration_;
  const qint64 started = clock_.monotonicMicros();
  cartOperationInFlight_ = true;
  try {
    auto asking = cartRequest("POST", TrinityBrowserPath::reconcile(session), session, generation, started,
                              trinityCartReconcileBody(pending.operationId));
    const OrvoJson reply = co_await asking;
    if (!self) throw browserFailure("disconnected");
    checkCartResult(session, generation, started);
    const TrinityCartResult result = TrinityCartResult::parse(reply);
    if (!result.verifies(pending.operationId, *pending.offer, pending.quantity)) {
      throw OrvoStateError(QStringLiteral("Cart quantity was not verified"));
    }
    pendingCart_.reset();
    cartOperationInFlight_ = false;
    publishCart(std::make_shared<const TrinityCartSnapshot>(result.snapshot()), session, started);
    co_return result;
  } catch (...) {
    if (self) {
      if (cartGeneration_ == generation) dropShopObservations();
      cartOperationInFlight_ = false;
      notify();
    }
    throw TrinityBrowserFailure::sanitize(std::current_exception());
  }
}

// Tests the age on reading as well, because the timer that drops the reading may fire a little
// after the limit. A null result means that the product has to be reviewed again.
std::shared_ptr<const TrinityProductSnapshot> TrinityBrowserController::productSnapshot() const {
  if (!isOwnedByCurrentAccount() || !product_ || product_->sessionId != sessionId_ ||
      !observationFresh(product_->startedMicros)) {
    return nullptr;
  }
  return product_->snapshot;
}

std::shared_ptr<const TrinityCartSnapshot> TrinityBrowserController::cartSnapshot() const {
  if (!isOwnedByCurrentAccount() || !cart_ || cart_->sessionId != sessionId_ || !observationFresh(cart_->startedMicros)) {
    return nullptr;
  }
  return cart_->snapshot;
}

std::optional<QString> TrinityBrowserController::pendingCartOperationId() const {
  // A change left over from another session is hidden, as reconcileCart() would refuse it.
  if (!isOwnedByCurrentAccount() || !pendingCart_ || pendingCart_->sessionId != sessionId_) return std::nullopt;
  return pendingCart_->operationId;
}

bool TrinityBrowserController::cartPreparationAvailable() const {
  return !generic_ && cartPreparation_ && isOwnedByCurrentAccount();
}

bool TrinityBrowserController::isOwnedByCurrentAccount() const { return !closed_ && !disposed_ && accountUnchanged(); }

void TrinityBrowserController::requireShopMode() const {
  if (generic_) throw OrvoStateError(QStringLiteral("Shop actions are unavailable in Vovevi."));
}

void TrinityBrowserController::notify() {
  if (!disposed_) Q_EMIT changed();
}

// The values that showFrame() compares to decide about a signal. In the general browser, a value
// missing here can change with a frame without listeners being told.
TrinityBrowserController::ChromeState TrinityBrowserController::chromeState() const {
  return {urlOrigin_, title_, url_, loading_, navigationFrameReady(), width_, height_, pendingViewport_.has_value(),
          requiresHumanVerification(), failureMessage_, !frame_.has_value()};
}

// ---- Shop and application calls ----

QCoro::Task<bool> TrinityBrowserController::remembered() {
  requireShopMode();
  const OrvoJson reply = co_await request("GET", TrinityBrowserPath::retailerLogin());
  co_return trinityRememberedReply(reply);
}

QCoro::Task<void> TrinityBrowserController::forget() {
  requireShopMode();
  // check() is not used, because forgetting the login must also work after the session has closed.
  if (disposed_ || !accountUnchanged()) throw browserFailure("identity_changed");
  const QPointer<TrinityBrowserController> self(this);
  OrvoClock& clock = clock_;
  // Copied before the wait, after which the controller may be gone.
  const TransportFactory factory = accountTransportFactory_;
  co_await close();
  if (!self) throw browserFailure("disconnected");
  const std::shared_ptr<TrinityBrowserTransport> fresh = factory();
  // Kept so that the new transport is closed on success and failure alike; co_await is not allowed
  // in a catch handler.
  std::exception_ptr error;
  try {
    const QString token = co_await credential(true);
    if (!self || disposed_) throw browserFailure("disconnected");
    const OrvoJson reply = co_await withinLimit(
        clock, kTokenLimitMicros, fresh->request("DELETE", operationUrl(TrinityBrowserPath::retailerLogin()), token));
    if (!self) throw browserFailure("disconnected");
    if (!accountUnchanged()) throw browserFailure("identity_changed");
    if (!trinityForgetReplyOk(reply)) throw browserFailure("unknown");
  } catch (...) {
    error = std::current_exception();
  }
  try {
    // An error while closing is ignored, because the reply to the DELETE decides the result.
    co_await withinLimit(clock, kFinalCloseMicros, fresh->close());
  } catch (...) {
  }
  if (error) throw TrinityBrowserFailure::sanitize(error);
}

QCoro::Task<OrvoJson> TrinityBrowserController::walmartAction(QString actionId, QString kind, OrvoJson payload) {
  requireShopMode();
  check();
  if (!sessionId_) throw OrvoStateError(QStringLiteral("Browser not ready"));
  const QPointer<TrinityBrowserController> self(this);
  // The action may change the page, so earlier readings no longer hold.
  dropShopObservations();
  const QString id = *sessionId_;
  const OrvoJson reply =
      co_await request("POST", TrinityBrowserPath::walmartActions(id), trinityWalmartActionBody(actionId, kind, payload));
  if (!self) throw browserFailure("disconnected");
  check();
  if (sessionId_ != id) throw OrvoFormatError(QStringLiteral("Walmart action changed."));
  trinityCheckWalmartActionReply(reply, actionId);
  co_return reply;
}

QCoro::Task<OrvoJson> TrinityBrowserController::applicationAction(OrvoJson requestBody) {
  check();
  // The action needs a settled page: no hold, no pending resize, and a picture that follows the
  // latest navigation.
  if (!generic_ || !sessionId_ || pressActive_ || pendingViewport_ || !navigationFrameReady()) {
    throw OrvoStateError(QStringLiteral("Application browser is not ready."));
  }
  const QPointer<TrinityBrowserController> self(this);
  const QString id = *sessionId_;
  const OrvoJson reply = co_await request("POST", TrinityBrowserPath::application(id), std::move(requestBody));
  if (!self) throw browserFailure("disconnected");
  check();
  if (sessionId_ != id) throw OrvoFormatError(QStringLiteral("Application session changed."));
  trinityCheckApplicationReply(reply);
  co_return reply;
}

std::function<QCoro::Task<OrvoJson>(OrvoJson)> TrinityBrowserController::applicationActionFunction() {
  // The returned function may outlive the controller, so it keeps a QPointer. The lambda is not a
  // coroutine: a missing controller throws at the call itself, while errors of applicationAction()
  // appear when its task is awaited.
  const QPointer<TrinityBrowserController> self(this);
  return [self](OrvoJson requestBody) -> QCoro::Task<OrvoJson> {
    if (!self) throw TrinityBrowserFailure::fromCode(QStringLiteral("disconnected"));
    return self->applicationAction(std::move(requestBody));
  };
}

// ---- State ----

std::optional<QString> TrinityBrowserController::serverDownloadNotice() const {
  // After an account change the text is hidden, since it concerns the previous user's session.
  return accountUnchanged() ? downloadNotice_ : std::nullopt;
}

std::optional<OrvoBrowserOAuthCallback> TrinityBrowserController::oauthCallback() const {
  return accountUnchanged() ? oauthCallback_ : std::nullopt;
}

bool TrinityBrowserController::supportsScrollAnchor() const {
  // The session's answer stays stored after closing, so the closed and account tests are needed to
  // report the feature as gone.
  return generic_ && scrollAnchor_ && !closed_ && accountUnchanged();
}

bool TrinityBrowserController::supportsExtendedKeyboard() const {
  return generic_ && extendedKeyboard_ && !closed_ && accountUnchanged();
}

bool TrinityBrowserController::serverDownloadsAvailable() const {
  return generic_ && serverDownloads_ && !closed_ && accountUnchanged();
}

bool TrinityBrowserController::requiresHumanVerification() const {
  // The value comes from the latest frame shown; kinds of checkpoint other than "captcha" do not
  // count here.
  return humanCheckpoint_ == QStringLiteral("captcha") && !closed_ && accountUnchanged();
}

bool TrinityBrowserController::navigationFrameReady() const {
  // If a navigation left as control 9, a frame reporting 8 still shows the old page and one
  // reporting 9 counts as ready. Without a navigation so far a picture is enough.
  return frame_.has_value() && (navigationSeq_ == 0 || frameControlSeq_ >= navigationSeq_);
}

// Tells whether input aimed at the given picture still means what the user saw. The opening, the
// size and the counters must match the present ones, so a navigation, resize or page change after
// the picture was announced makes it unusable.
bool TrinityBrowserController::canInteractWithFrame(const TrinityBrowserFrameIdentityRef& identity) const {
  if (disposed_ || closed_ || !accountUnchanged() || !identity || !frameGeneration_) return false;
  if (identity->sessionToken != frameGeneration_ || !frame_ || pendingViewport_ || !navigationFrameReady()) return false;
  if (identity->width != width_ || identity->height != height_) return false;
  if (identity->navigationSequence != navigationSeq_ || identity->resizeCount != resizeCount_ ||
      identity->originCount != originCount_) {
    return false;
  }
  // With a resize sent as control 12, a picture reporting 11 was made before it and is refused. A
  // header without a control number is judged by the tests above alone.
  return !identity->controlSequence ||
         (*identity->controlSequence >= navigationSeq_ && *identity->controlSequence >= resizeSeq_);
}

TrinityBrowserViewportTransform TrinityBrowserController::viewportTransform(int frameWidth, int frameHeight,
                                                                            double boxWidth, double boxHeight) {
  struct Last {
    int frameWidth;
    int frameHeight;
    double boxWidth;
    double boxHeight;
    TrinityBrowserViewportTransform transform;
  };
  // Remembers the last geometry, as the same one is often asked for repeatedly. One copy per
  // thread makes a lock unnecessary.
  static thread_local std::optional<Last> last;
  if (last && last->frameWidth == frameWidth && last->frameHeight == frameHeight && last->boxWidth == boxWidth &&
      last->boxHeight == boxHeight) {
    return last->transform;
  }
  const TrinityBrowserViewportTransform transform =
      TrinityBrowserViewportTransform::fromGeometry(frameWidth, frameHeight, boxWidth, boxHeight);
  last = Last{frameWidth, frameHeight, boxWidth, boxHeight, transform};
  return transform;
}

std::optional<std::array<int, 2>> TrinityBrowserController::mapPoint(int frameWidth, int frameHeight, double x,
                                                                     double y, double boxWidth, double boxHeight) {
  const TrinityBrowserViewportTransform transform = viewportTransform(frameWidth, frameHeight, boxWidth, boxHeight);
  // Written as a negation so that a NaN scale is refused too, as a comparison with NaN is false.
  if (!(transform.scale > 0) || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  const double px = (x - transform.left) / transform.scale;
  const double py = (y - transform.top) / transform.scale;
  // With scale 0.5, left 10 and top 20, the point (210, 120) maps to (400, 200). The right and
  // bottom edges are excluded, so in a frame 800 wide the result lies between 0 and 799.
  if (px < 0 || py < 0 || px >= frameWidth || py >= frameHeight) return std::nullopt;
  return std::array<int, 2>{int(std::floor(px)), int(std::floor(py))};
}
