// The journal's cipher (the salted PBKDF2 form of `openssl enc`: AES-256-CBC, HMAC-SHA-256,
// 200,000 iterations, key and IV from one 48-byte derivation), the vault MAC, and the step that
// restricts journal paths to the user.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <cstddef>
#include <qcoro/qcorotask.h>
#include <vector>

// Bytes that must not outlive their use (the device key, derived keys, plaintext): one owner,
// never implicitly shared, wiped with OPENSSL_cleanse when dropped.
class OrvoJournalSecret {
 public:
  OrvoJournalSecret() = default;
  explicit OrvoJournalSecret(std::size_t size);
  OrvoJournalSecret(const char* data, std::size_t size);
  ~OrvoJournalSecret();
  OrvoJournalSecret(OrvoJournalSecret&& other) noexcept;
  OrvoJournalSecret& operator=(OrvoJournalSecret&& other) noexcept;
  OrvoJournalSecret(const OrvoJournalSecret&) = delete;
  OrvoJournalSecret& operator=(const OrvoJournalSecret&) = delete;

  OrvoJournalSecret copy() const { return OrvoJournalSecret(data(), size()); }
  // Overwrites the bytes with zeros and empties the holder.
  void wipe();
  // Keeps the first `size` bytes; the rest are overwritten with zeros first.
  void truncate(std::size_t size);
  char* data() { return bytes_.empty() ? nullptr : bytes_.data(); }
  const char* data() const { return bytes_.empty() ? nullptr : bytes_.data(); }
  unsigned char* bytes() { return reinterpret_cast<unsigned char*>(data()); }
  const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(data()); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  // A read-only view without a copy; valid while this holder is unchanged.
  QByteArray view() const { return QByteArray::fromRawData(data(), static_cast<qsizetype>(size())); }

 private:
  std::vector<char> bytes_;
};

// Random bytes from the secure source; OrvoStateError when it fails.
OrvoJournalSecret orvoJournalRandom(std::size_t size);
// Constant-time equality: unequal when the lengths differ.
bool orvoJournalEqual(const char* a, std::size_t aSize, const char* b, std::size_t bSize);

class OrvoJournalPortableCrypto {
 public:
  static constexpr int kIterations = 200000;
  // Encrypts (decrypt false) or decrypts input with the password Base64(key) + ":" + pin on a
  // worker thread. Decrypting a malformed cipher text fails with OrvoFormatError
  // "Invalid encrypted journal."; a padding fault (a wrong PIN) with the cipher's own error.
  static QCoro::Task<OrvoJournalSecret> transform(OrvoJournalSecret input, QString pin, OrvoJournalSecret key,
                                                  bool decrypt);
  // The same, synchronously (what the worker runs).
  static OrvoJournalSecret transformNow(const OrvoJournalSecret& input, const QString& pin,
                                        const OrvoJournalSecret& key, bool decrypt);

  // transform in its two steps, so a caller can derive while it prepares the input: the 48 bytes
  // of key and IV for one salt, then the cipher with them (both on a worker thread). For
  // decrypting, the salt is saltOf(cipher text) ("Invalid encrypted journal." when malformed).
  static QCoro::Task<OrvoJournalSecret> derive(QString pin, OrvoJournalSecret key, OrvoJournalSecret salt);
  static QCoro::Task<OrvoJournalSecret> cipher(OrvoJournalSecret input, OrvoJournalSecret derived,
                                               OrvoJournalSecret salt, bool decrypt);
  static OrvoJournalSecret saltOf(const OrvoJournalSecret& cipherText);
  static OrvoJournalSecret deriveNow(const QString& pin, const OrvoJournalSecret& key, const OrvoJournalSecret& salt);
  static OrvoJournalSecret cipherNow(const OrvoJournalSecret& input, const OrvoJournalSecret& derived,
                                     const OrvoJournalSecret& salt, bool decrypt);
};

// HMAC-SHA-256 keyed with the device key over a fixed label and the whole cipher text.
QByteArray orvoJournalMac(const OrvoJournalSecret& key, const QByteArray& cipherText);

// What restricts one path on Windows: PowerShell started directly, the path only on standard input.
struct OrvoJournalPowerShellCall {
  QString program;
  QStringList arguments;
  QByteArray standardInput;
};
// Fails with OrvoIoError "Windows system directory unavailable." when systemRoot is not absolute.
OrvoJournalPowerShellCall orvoJournalPowerShellCall(const QString& systemRoot, const QString& path);

class OrvoJournalPrivateFiles {
 public:
  // Restricts a folder (0700) or a regular file (0600) to the user without following a link;
  // anything else fails with OrvoIoError "Cannot protect journal permissions.". Paths already
  // done are skipped unless force (a cache of the last 256).
  static void protect(const QString& path, bool force = false);
  // How many times a path was actually restricted (not skipped), for tests.
  static quint64 protectRunsForTests();
};
