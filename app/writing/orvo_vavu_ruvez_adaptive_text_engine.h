// The engine every writing surface uses. It wraps the native engine with the owner's writing
// profile, the text's register, a strict check of every proposed edit list and the removal of edits
// that touch protected text, and it feeds the profile what the user typed, undid and sent.
// The document engine corrects long texts in windows of at most 2048 units that never cross
// protected text.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/common/orvo_environment.h"
#include "app/writing/orvo_vavu_ruvez_profile.h"
#include "app/writing/orvo_vavu_ruvez_protected_text.h"
#include "app/writing/orvo_vavu_ruvez_text_engine.h"

class OrvoVavuRuvezPresence;
class OrvoVavuRuvezProfileStore;

class OrvoVavuRuvezAdaptiveTextEngine : public OrvoVavuRuvezTextEngine {
 public:
  static constexpr qsizetype kMaxReplacementUnits = 64;

  // native: the engine asked for edits; presence: its generation makes results stale;
  // profileFolder: the home folder + "/.local/share/orvo", or none to keep profiles in memory only.
  // Starts loading the signed-out profile. Both collaborators must outlive the engine's calls.
  OrvoVavuRuvezAdaptiveTextEngine(OrvoVavuRuvezTextEngine& native, OrvoVavuRuvezPresence& presence,
                                  std::optional<QString> profileFolder);
  ~OrvoVavuRuvezAdaptiveTextEngine() override;

  // The process's engine: the channel engine, the shared presence, profiles under HOME.
  static OrvoVavuRuvezAdaptiveTextEngine& shared();
  // HOME (USERPROFILE when HOME is empty) + "/.local/share/orvo"; none without a usable home.
  static std::optional<QString> profileFolderOf(const OrvoEnvironmentMap& environment);
  // The profile file of an owner (none: signed out) under a folder; none when the folder is none.
  static std::optional<QString> profilePath(const std::optional<QString>& profileFolder,
                                            const std::optional<QString>& uid);

  // The root calls it at start and on every account notice (none when signed out). A new owner
  // loads its profile, and everything still running for the previous one is dropped.
  void bindOwner(std::optional<QString> uid);

  // Never fails.
  QCoro::Task<OrvoVavuRuvezResult> correct(QString text, OrvoVavuRuvezContext context) override;
  // The interval between two keystrokes; kept in memory until the next save.
  QCoro::Task<void> observeTyping(qint64 intervalMicros);
  // The user undid an applied correction.
  QCoro::Task<void> observeReverted(QString correctedText, QString restoredText);
  // A text was settled and sent.
  QCoro::Task<void> observeCommitted(OrvoVavuRuvezContext context, QString finalText, QString typedText);

  bool bound() const { return bound_; }
  const std::optional<QString>& boundOwner() const { return owner_; }
  qint64 ownerGeneration() const { return ownerGeneration_; }
  const OrvoVavuRuvezProfileStore& profileStore() const { return *store_; }

  // clamp(n + 1, 64, 4096): the most edits a result for a text of n units may carry.
  static qsizetype editCap(qsizetype textLength);
  // The result sorted by start when needed, or none when it must be rejected as a whole.
  static std::optional<OrvoVavuRuvezResult> validated(const QString& text, const OrvoVavuRuvezResult& result,
                                                      qsizetype cap);
  // ProtectedText::all, then one span per occurrence of a protected word (exact case).
  static QList<OrvoVavuRuvezProtectedSpan> protectedSpans(const QString& text, const QSet<QString>& protectedWords);
  static bool overlaps(const OrvoVavuRuvezEdit& edit, const OrvoVavuRuvezProtectedSpan& span);
  static QList<OrvoVavuRuvezEdit> withoutProtectedEdits(const QString& text, const QList<OrvoVavuRuvezEdit>& edits,
                                                       const QSet<QString>& protectedWords);

 private:
  bool current(qint64 ownerGeneration, qint64 presenceGeneration) const;
  void startLoading();

  OrvoVavuRuvezTextEngine& native_;
  OrvoVavuRuvezPresence& presence_;
  const std::optional<QString> profileFolder_;
  std::shared_ptr<OrvoVavuRuvezProfileStore> store_;
  QFuture<std::shared_ptr<OrvoVavuRuvezProfile>> profile_;
  qint64 ownerGeneration_ = 0;
  bool bound_ = false;
  std::optional<QString> owner_;
};

// Corrects a long text window by window through the adaptive engine. Made per correction.
class OrvoVavuRuvezDocumentEngine : public OrvoVavuRuvezTextEngine {
 public:
  static constexpr qsizetype kWindowUnits = 2048;
  static constexpr int kMaxSettleReplies = 64;

  // isCurrent: whether the text being corrected is still the one the caller cares about. The
  // engine must outlive the calls.
  OrvoVavuRuvezDocumentEngine(OrvoVavuRuvezAdaptiveTextEngine& engine, std::function<bool()> isCurrent);

  // Fails only when finalizing, with OrvoStateError "Pending correction is unavailable.",
  // "Correction did not settle." or "Pending correction is invalid.".
  QCoro::Task<OrvoVavuRuvezResult> correct(QString text, OrvoVavuRuvezContext context) override;

 private:
  OrvoVavuRuvezAdaptiveTextEngine& engine_;
  std::function<bool()> isCurrent_;
};
