/*
 * Plays the protected device on the host end of the messenger, signing with a P-256 key made for
 * each object. The channel handler answers an enrollment query from the public fields and a
 * signing request through Key, counting signatures as it goes. That count also decides when a
 * changed enrollment starts to show.
 */
#include "tests/support/orvo_test_device_signer.h"

#include <QtCore/QCryptographicHash>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <stdexcept>

#include "engine/method_channel.h"

namespace orvo::test {

struct TestDeviceSigner::Key {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  ~Key() { EVP_PKEY_free(key); }

  QByteArray publicPoint() const {
    unsigned char buffer[133];
    size_t length = 0;
    // An uncompressed P-256 point takes 65 bytes (a 0x04 prefix, then x and y); length receives
    // the size really written.
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, buffer, sizeof buffer, &length) != 1) {
      throw std::runtime_error("no public key");
    }
    return QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(length));
  }

  // r || s, 32 bytes each; s in the form asked for.
  QByteArray sign(const QByteArray& message, bool highS) const {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    size_t length = 0;
    EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key);
    // The first call, with no output buffer, only reports the largest possible size. The second
    // signs and sets length to the real size, which can be smaller, so the parser below is given
    // length.
    EVP_DigestSign(context, nullptr, &length, reinterpret_cast<const unsigned char*>(message.constData()),
                   size_t(message.size()));
    std::vector<unsigned char> der(length);
    EVP_DigestSign(context, der.data(), &length, reinterpret_cast<const unsigned char*>(message.constData()),
                   size_t(message.size()));
    EVP_MD_CTX_free(context);
    const unsigned char* cursor = der.data();
    ECDSA_SIG* signature = d2i_ECDSA_SIG(nullptr, &cursor, long(length));
    // r still belongs to signature, which is therefore freed last; s is a copy because it may be
    // changed.
    const BIGNUM* r = ECDSA_SIG_get0_r(signature);
    BIGNUM* s = BN_dup(ECDSA_SIG_get0_s(signature));
    BIGNUM* order = nullptr;
    BN_hex2bn(&order, "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");
    BIGNUM* half = BN_dup(order);
    BN_rshift1(half, order);
    // The order is odd, so exactly one of s and order - s lies above half. With an order of 7,
    // half is 3: s = 5 is high and flips to 2. Both forms verify for the same r and message.
    const bool isHigh = BN_cmp(s, half) > 0;
    if (isHigh != highS) BN_sub(s, order, s);
    unsigned char bytes[64];
    // Padding with leading zeros keeps both numbers at 32 bytes even when their values are
    // shorter.
    BN_bn2binpad(r, bytes, 32);
    BN_bn2binpad(s, bytes + 32, 32);
    BN_free(s);
    BN_free(order);
    BN_free(half);
    ECDSA_SIG_free(signature);
    return QByteArray(reinterpret_cast<const char*>(bytes), 64);
  }
};

TestDeviceSigner::TestDeviceSigner(orvo::engine::MessengerEnd& hostEnd, QString origin)
    : serviceOrigin(std::move(origin)), key_(std::make_unique<Key>()) {
  using namespace orvo::engine;
  channel_ = std::make_unique<MethodChannel>(hostEnd, QStringLiteral("orvo/protected_device"));
  channel_->setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    // Built anew for each call, so fields a test changes later are seen. A changed enrollment
    // turns "key-1" into "key-1-next" while the signing key stays the same.
    const auto enrollment = [this](bool changed) {
      return EncodableValue(EncodableMap{{"account", account.toStdString()},
                                         {"device", device.toStdString()},
                                         {"keyId", (changed ? keyId + QStringLiteral("-next") : keyId).toStdString()},
                                         {"generation", int64_t(generation)},
                                         {"serviceOrigin", serviceOrigin.toStdString()}});
    };
    if (call.method == "browserEnrollment") {
      result->success(enrollment(changeKeyAfterSigning && signatures_ > 0));
      return;
    }
    if (call.method == "signBrowserRequest") {
      const EncodableMap* arguments = call.arguments.asMap();
      const EncodableValue* message = arguments ? arguments->find(std::string("message")) : nullptr;
      const auto* bytes = message ? std::get_if<std::vector<uint8_t>>(message) : nullptr;
      // Missing arguments, a missing message or one of another type all end here, before the
      // signature is counted.
      if (!bytes) {
        result->error("bad_arguments");
        return;
      }
      ++signatures_;
      const QByteArray signature =
          key_->sign(QByteArray(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size())), answerHighS);
      const qsizetype size = answerShortSignature ? 63 : 64;
      result->success(std::vector<uint8_t>(signature.begin(), signature.begin() + size));
      return;
    }
    result->notImplemented();
  });
}

// The handler captures this, so it is taken off the channel before the members go.
TestDeviceSigner::~TestDeviceSigner() { channel_->setMethodCallHandler({}); }

BrowserHostProofKey TestDeviceSigner::proofKey(const QByteArray& schemeLabel, const QByteArray& audienceLabel) const {
  BrowserHostProofKey proof;
  proof.publicPoint = key_->publicPoint();
  proof.account = account.toUtf8();
  proof.generation = generation;
  proof.schemeLabel = schemeLabel;
  proof.audienceLabel = audienceLabel;
  return proof;
}

}  // namespace orvo::test
