/*
 * Encrypts, decrypts and authenticates journal bytes, and restricts who can read the journal's
 * paths. Secrets travel in a move-only holder that cleanses its buffer when it is destroyed. Key
 * and pin are joined into a password, stretched with a salt into 48 bytes, and those drive
 * AES-256-CBC; the salt is stored in front of the ciphertext so that decryption can derive the
 * same bytes again. The methods ending in Now do the work on the calling thread, and derive(),
 * cipher() and transform() run them in the background. File protection is separate, with a
 * process-wide cache of paths already handled.
 */
#include "app/personal/journal/orvo_journal_crypto.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QList>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/core_names.h>
#include <openssl/hmac.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_worker.h"

OrvoJournalSecret::OrvoJournalSecret(std::size_t size) : bytes_(size, '\0') {}

OrvoJournalSecret::OrvoJournalSecret(const char* data, std::size_t size) : bytes_(data, data + size) {}

OrvoJournalSecret::~OrvoJournalSecret() { wipe(); }

// Takes over the buffer instead of copying it, so no second copy of the secret is left in memory;
// the source ends up empty.
OrvoJournalSecret::OrvoJournalSecret(OrvoJournalSecret&& other) noexcept : bytes_(std::move(other.bytes_)) {
  other.bytes_.clear();
}

OrvoJournalSecret& OrvoJournalSecret::operator=(OrvoJournalSecret&& other) noexcept {
  if (this != &other) {
    // The old secret must be cleansed before the move, since the assignment would release its
    // buffer with the bytes still in it. The self-assignment test above keeps this from erasing
    // the value being assigned.
    wipe();
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

// Only shortens; a size at or above the current one changes nothing. The tail is cleansed first
// because resize() keeps the allocation, and wipe() later covers just the bytes still counted in
// the size.
void OrvoJournalSecret::truncate(std::size_t size) {
  if (size >= bytes_.size()) return;
  OPENSSL_cleanse(bytes_.data() + size, bytes_.size() - size);
  bytes_.resize(size);
}

void OrvoJournalSecret::wipe() {
  // OPENSSL_cleanse is used because a plain memset on a buffer about to be released may be
  // optimized away.
  if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
  bytes_.clear();
  bytes_.shrink_to_fit();
}

// Throws when the generator fails, so a caller never receives the zero-filled buffer as if it were
// random. Size 0 returns an empty holder without asking the generator.
OrvoJournalSecret orvoJournalRandom(std::size_t size) {
  OrvoJournalSecret out(size);
  if (size > 0 && RAND_bytes(out.bytes(), static_cast<int>(size)) != 1) {
    throw OrvoStateError(QStringLiteral("The secure random source is unavailable."));
  }
  return out;
}

// Unequal lengths return early, so timing can tell the length apart but not the content:
// CRYPTO_memcmp takes the same time wherever the first difference is.
bool orvoJournalEqual(const char* a, std::size_t aSize, const char* b, std::size_t bSize) {
  if (aSize != bSize) return false;
  if (aSize == 0) return true;
  return CRYPTO_memcmp(a, b, aSize) == 0;
}

namespace {

// Layout of an encrypted journal, as in the salted format of openssl enc: bytes 0 to 7 hold this
// marker, 8 to 15 the salt, and the ciphertext starts at 16. Changing any of the three makes
// existing journals unreadable.
constexpr char kJournalMagic[] = "Salted__";
constexpr std::size_t kJournalSaltAt = 8;
constexpr std::size_t kJournalBodyAt = 16;

[[noreturn]] void journalInvalidCipher() { throw OrvoFormatError(QStringLiteral("Invalid encrypted journal.")); }

// Reports the oldest queued OpenSSL error and clears the rest, so that a later failure on this
// thread does not pick up a stale one. With an empty queue the preset text is used.
[[noreturn]] void journalCipherFault() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  char text[256] = "bad decrypt";
  if (code != 0) ERR_error_string_n(code, text, sizeof text);
  throw OrvoFormatError(QString::fromLatin1(text));
}

// Base64(key) + ":" + pin, in a holder of its own.
OrvoJournalSecret journalPassword(const OrvoJournalSecret& key, const QString& pin) {
  const QByteArray pinBytes = pin.toUtf8();
  // Base64 length with padding: a 32-byte key gives 4 * (34 / 3) = 44, so a 4-character ASCII pin
  // makes a 49-byte password. An empty key gives 0.
  const int encodedLength = 4 * ((static_cast<int>(key.size()) + 2) / 3);
  OrvoJournalSecret password(static_cast<std::size_t>(encodedLength) + 1 + pinBytes.size());
  if (!key.empty()) EVP_EncodeBlock(password.bytes(), key.bytes(), static_cast<int>(key.size()));
  // Must follow the encoding, because EVP_EncodeBlock ends its output with a zero byte at exactly
  // this position.
  password.data()[encodedLength] = ':';
  std::copy(pinBytes.begin(), pinBytes.end(), password.data() + encodedLength + 1);
  return password;
}

struct JournalCipherContext {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  ~JournalCipherContext() { EVP_CIPHER_CTX_free(context); }
};

}  // namespace

OrvoJournalSecret OrvoJournalPortableCrypto::saltOf(const OrvoJournalSecret& cipherText) {
  // The shortest valid input is 32 bytes: the 16-byte header and one cipher block, which even an
  // empty text needs for its padding. 48 bytes pass, while 40 fail because 24 is no multiple of
  // 16. The size test comes first so that the marker is not read past the end.
  if (cipherText.size() < 32 || std::memcmp(cipherText.data(), kJournalMagic, 8) != 0 ||
      (cipherText.size() - kJournalBodyAt) % 16 != 0) {
    journalInvalidCipher();
  }
  return OrvoJournalSecret(cipherText.data() + kJournalSaltAt, 8);
}

OrvoJournalSecret OrvoJournalPortableCrypto::deriveNow(const QString& pin, const OrvoJournalSecret& key,
                                                       const OrvoJournalSecret& salt) {
  OrvoJournalSecret password = journalPassword(key, pin);
  // 32 bytes of AES key followed by the 16-byte initialization vector; cipherNow() splits them at
  // offset 32.
  OrvoJournalSecret derived(48);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.bytes(), static_cast<int>(salt.size()),
                        kIterations, EVP_sha256(), 48, derived.bytes()) != 1) {
    journalCipherFault();
  }
  return derived;
}

OrvoJournalSecret OrvoJournalPortableCrypto::transformNow(const OrvoJournalSecret& input, const QString& pin,
                                                          const OrvoJournalSecret& key, bool decrypt) {
  // Encryption draws a new salt each time, so the same text and pin give different output;
  // decryption must reuse the salt stored in the input.
  OrvoJournalSecret salt = decrypt ? saltOf(input) : orvoJournalRandom(8);
  const OrvoJournalSecret derived = deriveNow(pin, key, salt);
  return cipherNow(input, derived, salt, decrypt);
}

OrvoJournalSecret OrvoJournalPortableCrypto::cipherNow(const OrvoJournalSecret& input, const OrvoJournalSecret& derived,
                                                       const OrvoJournalSecret& salt, bool decrypt) {
  // Called for its checks alone. Without them an input shorter than 16 bytes would make the body
  // size below wrap around.
  if (decrypt) saltOf(input);
  if (derived.size() != 48 || salt.size() != 8) journalInvalidCipher();
  JournalCipherContext cipher;
  if (cipher.context == nullptr ||
      EVP_CipherInit_ex(cipher.context, EVP_aes_256_cbc(), nullptr, derived.bytes(), derived.bytes() + 32,
                        decrypt ? 0 : 1) != 1) {
    journalCipherFault();
  }
  const unsigned char* body = input.bytes() + (decrypt ? kJournalBodyAt : 0);
  const std::size_t bodySize = input.size() - (decrypt ? kJournalBodyAt : 0);
  const std::size_t headerSize = decrypt ? 0 : kJournalBodyAt;
  // The extra 16 bytes leave room for padding. Encrypting 20 bytes reserves 16 + 20 + 16 = 52 and
  // uses 48: the header and two blocks.
  OrvoJournalSecret work(headerSize + bodySize + 16);
  unsigned char* out = work.bytes() + headerSize;
  int written = 0;
  int finalWritten = 0;
  // Final handles the last block and, when decrypting, fails on bad padding. The exception then
  // destroys the holder, which cleanses any partly decrypted text.
  if (EVP_CipherUpdate(cipher.context, out, &written, body, static_cast<int>(bodySize)) != 1 ||
      EVP_CipherFinal_ex(cipher.context, out + written, &finalWritten) != 1) {
    journalCipherFault();
  }
  if (!decrypt) {
    std::memcpy(work.data(), kJournalMagic, 8);
    std::memcpy(work.data() + kJournalSaltAt, salt.data(), 8);
  }
  work.truncate(headerSize + static_cast<std::size_t>(written + finalWritten));
  return work;
}

QCoro::Task<OrvoJournalSecret> OrvoJournalPortableCrypto::derive(QString pin, OrvoJournalSecret key,
                                                                 OrvoJournalSecret salt) {
  // The holder cannot be copied, so a shared pointer keeps the lambda copyable. The secrets are
  // cleansed once the last copy of the lambda is gone.
  auto shared = std::make_shared<std::pair<OrvoJournalSecret, OrvoJournalSecret>>(std::move(key), std::move(salt));
  return orvoInBackground([shared, pin] { return deriveNow(pin, shared->first, shared->second); });
}

QCoro::Task<OrvoJournalSecret> OrvoJournalPortableCrypto::cipher(OrvoJournalSecret input, OrvoJournalSecret derived,
                                                                 OrvoJournalSecret salt, bool decrypt) {
  struct Parts {
    OrvoJournalSecret input, derived, salt;
  };
  auto shared = std::make_shared<Parts>(Parts{std::move(input), std::move(derived), std::move(salt)});
  return orvoInBackground([shared, decrypt] { return cipherNow(shared->input, shared->derived, shared->salt, decrypt); });
}

QCoro::Task<OrvoJournalSecret> OrvoJournalPortableCrypto::transform(OrvoJournalSecret input, QString pin,
                                                                    OrvoJournalSecret key, bool decrypt) {
  auto shared = std::make_shared<std::pair<OrvoJournalSecret, OrvoJournalSecret>>(std::move(input), std::move(key));
  return orvoInBackground([shared, pin, decrypt] { return transformNow(shared->first, pin, shared->second, decrypt); });
}

QByteArray orvoJournalMac(const OrvoJournalSecret& key, const QByteArray& cipherText) {
  static const unsigned char label[16] = "orvo-journal-v1";  // 15 characters and the zero byte
  static const unsigned char noKey[1] = {0};
  // The label and then the ciphertext are fed in turn, so the ciphertext is never copied behind it.
  EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* context = hmac ? EVP_MAC_CTX_new(hmac) : nullptr;
  char digest[] = "SHA256";
  const OSSL_PARAM parameters[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                   OSSL_PARAM_construct_end()};
  unsigned char mac[EVP_MAX_MD_SIZE];
  std::size_t macLength = 0;
  const bool made =
      context && EVP_MAC_init(context, key.empty() ? noKey : key.bytes(), key.size(), parameters) == 1 &&
      EVP_MAC_update(context, label, sizeof label) == 1 &&
      EVP_MAC_update(context, reinterpret_cast<const unsigned char*>(cipherText.constData()),
                     static_cast<std::size_t>(cipherText.size())) == 1 &&
      EVP_MAC_final(context, mac, &macLength, sizeof mac) == 1;
  EVP_MAC_CTX_free(context);
  EVP_MAC_free(hmac);
  if (!made) {
    ERR_clear_error();
    throw OrvoStateError(QStringLiteral("Journal authentication failed."));
  }
  return QByteArray(reinterpret_cast<const char*>(mac), static_cast<qsizetype>(macLength));
}

// The target path goes to standard input as JSON and stays out of the command text, so quotes or
// dollar signs in it cannot change the script. The script refuses reparse points and replaces the
// access list with full control for the current user and the system account, dropping inherited
// rules.
OrvoJournalPowerShellCall orvoJournalPowerShellCall(const QString& systemRoot, const QString& path) {
  // The second test accepts drive paths such as C:\Windows on hosts where Qt does not count them
  // as absolute; C:Windows fails because its third character is no slash.
  if (systemRoot.isEmpty() || !(QDir::isAbsolutePath(systemRoot) ||
                                (systemRoot.size() >= 3 && systemRoot[1] == QLatin1Char(':') &&
                                 (systemRoot[2] == QLatin1Char('\\') || systemRoot[2] == QLatin1Char('/'))))) {
    throw OrvoIoError(QStringLiteral("Windows system directory unavailable."), 0);
  }
  static const QString script = QStringLiteral(
      "$ErrorActionPreference = 'Stop'; "
      "$stdin = New-Object System.IO.StreamReader([Console]::OpenStandardInput(), "
      "(New-Object System.Text.UTF8Encoding($false))); "
      "$target = $stdin.ReadToEnd() | ConvertFrom-Json; "
      "$item = Get-Item -LiteralPath $target -Force; "
      "if ($item.Attributes -band [IO.FileAttributes]::ReparsePoint) { throw 'Unsafe journal path' }; "
      "$owner = [System.Security.Principal.WindowsIdentity]::GetCurrent().User; "
      "$system = New-Object System.Security.Principal.SecurityIdentifier('S-1-5-18'); "
      "if ($item.PSIsContainer) { $acl = New-Object System.Security.AccessControl.DirectorySecurity; "
      "$flags = 'ContainerInherit,ObjectInherit' } "
      "else { $acl = New-Object System.Security.AccessControl.FileSecurity; $flags = 'None' }; "
      "$acl.SetOwner($owner); $acl.SetAccessRuleProtection($true, $false); "
      "foreach ($sid in @($owner, $system)) { $acl.AddAccessRule((New-Object "
      "System.Security.AccessControl.FileSystemAccessRule($sid, 'FullControl', $flags, 'None', 'Allow'))) }; "
      "Set-Acl -LiteralPath $target -AclObject $acl");
  OrvoJournalPowerShellCall call;
  call.program = systemRoot + QStringLiteral("/System32/WindowsPowerShell/v1.0/powershell.exe");
  call.arguments = {QStringLiteral("-NoLogo"), QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
                    QStringLiteral("-Command"), script};
  call.standardInput = orvoJsonEncodeBytes(orvoJsonText(path));
  return call;
}

namespace {

struct JournalProtectedPaths {
  QList<QString> order;  // oldest first, at most 256
  quint64 runs = 0;
};

JournalProtectedPaths& journalProtectedPaths() {
  static JournalProtectedPaths paths;
  return paths;
}

[[noreturn]] void journalCannotProtect(int error) {
  throw OrvoIoError(QStringLiteral("Cannot protect journal permissions."), error);
}

}  // namespace

// A cached path returns at once without a look at the disk, so a file recreated under the same
// name needs force. Failures throw before the cache is updated, and the next call tries again.
void OrvoJournalPrivateFiles::protect(const QString& path, bool force) {
  JournalProtectedPaths& cache = journalProtectedPaths();
  if (!force && cache.order.contains(path)) return;
  ++cache.runs;
  const QByteArray native = QFile::encodeName(path);
  // O_NOFOLLOW makes a symbolic link as the last component fail, and O_NONBLOCK keeps a named pipe
  // from blocking the open. Checking and changing the mode through one descriptor ensures both act
  // on the same object.
  const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) journalCannotProtect(errno);
  struct stat info {};
  int error = 0;
  if (::fstat(fd, &info) != 0) {
    error = errno;
  } else if (S_ISDIR(info.st_mode)) {
    if (::fchmod(fd, 0700) != 0) error = errno;
  } else if (S_ISREG(info.st_mode)) {
    if (::fchmod(fd, 0600) != 0) error = errno;
  } else {
    error = EINVAL;
  }
  ::close(fd);
  if (error != 0) journalCannotProtect(error);
  // Removing before appending keeps entries unique and makes this path the newest; the 257th
  // distinct path pushes out the oldest.
  cache.order.removeAll(path);
  cache.order.append(path);
  if (cache.order.size() > 256) cache.order.removeFirst();
}

quint64 OrvoJournalPrivateFiles::protectRunsForTests() { return journalProtectedPaths().runs; }
