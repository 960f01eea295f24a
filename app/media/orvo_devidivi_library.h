// DeviDivi: the free listening collection of ten recordings. A packaged catalog describes them;
// each plays from a copy the listener keeps in the Music folder or, for a signed-in listener, as a
// shared recording the backend offers from object storage.
//
// One library per opened page, for the account signed in when it was made: it closes itself when
// the signed-in uid changes, and from then on every operation fails with OrvoStateError "The
// listening account changed.".
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtNetwork/QSslConfiguration>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_environment.h"

class OrvoAuthController;
class OrvoNetwork;
class OrvoRadioByteSource;
// A cloud-orb file; no cloud files are offered to the collection yet, so a track never has one.
struct OrvoOrbFile;

struct OrvoDeviDiviTrack {
  QString id;
  QString title;
  QString fileName;
  QString description;
  std::optional<QString> waveType;
  std::optional<QString> programAssociation;
  bool waveVerified = false;
  bool shared = false;  // the backend lists it as a free track of the collection's creator
  std::shared_ptr<const OrvoOrbFile> cloudFile;
  std::optional<QString> localPath;

  bool available() const { return localPath.has_value() || shared || cloudFile != nullptr; }
};

// The build's collection settings: the creator's name (empty matches no shared entry), the home
// folder used when the environment has none, and the five reference addresses of the About text.
struct OrvoDeviDiviConfig {
  QString creatorName;
  QString fallbackHome;
  QStringList references;
  static OrvoDeviDiviConfig fromBuild();
};

// The packaged catalog (":/assets/media/devidivi_catalog.json"), in order, none shared and none
// local. A missing or malformed catalog fails with OrvoFormatError "The DeviDivi catalog could not
// be read.".
QCoro::Task<QList<OrvoDeviDiviTrack>> loadOrvoDeviDiviCatalog(QString resource = {});
QList<OrvoDeviDiviTrack> parseOrvoDeviDiviCatalog(const QByteArray& json);

// Each track with localPath set to the first regular file among <music>/<fileName> and
// <music>/DeviDivi/<fileName>. A file name that is not a plain name (empty, "." or "..", holding a
// "/", "\" or NUL) is never looked up.
QList<OrvoDeviDiviTrack> resolveOrvoDeviDiviLocalTracks(QList<OrvoDeviDiviTrack> tracks, const QString& musicFolder);

class OrvoDeviDiviLibrary : public QObject {
  Q_OBJECT
 public:
  // A download fails after this long without data; recordings are long, so there is no total limit.
  static constexpr int kIdleLimitMs = 60'000;

  struct Options {
    OrvoDeviDiviConfig config = OrvoDeviDiviConfig::fromBuild();
    // Where shared recordings must come from (https, host and port); default: the build's storage
    // address. Empty: every shared address is refused.
    QUrl downloadOrigin;
    std::optional<QSslConfiguration> ssl;  // tests trust their loopback server
    std::optional<OrvoEnvironmentMap> environment;  // none: the process environment
    QString catalogResource;                      // empty: the packaged catalog
  };

  explicit OrvoDeviDiviLibrary(OrvoAuthController* auth, Options options = defaultOptions(), QObject* parent = nullptr);
  ~OrvoDeviDiviLibrary() override;
  static Options defaultOptions();

  // The uid signed in when the library was made; empty when signed out.
  const QString& listeningUid() const { return uid_; }
  bool isClosed() const { return closed_; }
  const OrvoDeviDiviConfig& config() const { return options_.config; }
  // Where its shared recordings come from (empty: nowhere).
  const QUrl& downloadOrigin() const { return options_.downloadOrigin; }

  // The catalog with local files and, for a signed-in listener, the shared tracks.
  QCoro::Task<QList<OrvoDeviDiviTrack>> load();
  // The recording's bytes: the local file, else the shared recording downloaded (no redirect, no
  // total limit, failing after 60 s without data).
  QCoro::Task<std::shared_ptr<OrvoRadioByteSource>> open(OrvoDeviDiviTrack track);
  // The shared recording's address from the backend: "Recording unavailable." for a refused or
  // wrong answer, "Invalid recording source." for an address that is not https on the download host.
  QCoro::Task<QUrl> sharedAudioUri(OrvoDeviDiviTrack track);
  // Idempotent: stops following the account and drops the network.
  void close();

 private:
  QString signedInUid() const;
  void check() const;
  void accountChanged();
  QString musicFolder() const;

  QPointer<OrvoAuthController> auth_;
  Options options_;
  QString uid_;
  bool closed_ = false;
  std::unique_ptr<OrvoNetwork> network_;
};
