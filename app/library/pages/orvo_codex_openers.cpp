/*
 * Wraps a library page in a named route and pushes it on the navigator above the calling widget.
 * The reader, bookshelf and model openers all go through one helper, which also settles the case
 * of no navigator. The push forms hand its future on, while the open forms drop it.
 */
#include "app/library/pages/orvo_codex_openers.h"

#include "app/common/orvo_log.h"
#include "app/library/pages/orvo_codex_bookshelf_page.h"
#include "app/library/pages/orvo_codex_model_screen.h"
#include "app/library/pages/orvo_codex_reader_screen.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"

namespace {

// Takes over `page`, which the caller has already constructed, so the page's constructor runs even
// when there is no navigator to show it.
QFuture<QVariant> pushPage(QWidget* context, QWidget* page, const QString& name) {
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(context);
  if (!navigator) {
    orvoLog("Codex", QStringLiteral("No navigator to open %1 on.").arg(name));
    // The page has no parent yet, so nothing else would free it. The ready future lets a caller
    // that awaits the result go on at once.
    delete page;
    return QtFuture::makeReadyFuture(QVariant());
  }
  return navigator->push(new OrvoRoute(page, name));
}

}  // namespace

QFuture<QVariant> orvoPushCodexReader(QWidget* context, std::shared_ptr<OrvoCodexLibrary> library,
                                      const OrvoCodexEntry& entry, std::function<QString()> currentUid,
                                      OrvoAuthController* auth) {
  return pushPage(context, new OrvoCodexReaderScreen(std::move(library), entry, std::move(currentUid), auth),
                  QStringLiteral("codex-reader"));
}

QFuture<QVariant> orvoPushCodexBookshelf(QWidget* context, std::shared_ptr<OrvoCodexLibrary> library,
                                         std::function<QString()> currentUid, OrvoAuthController* auth) {
  return pushPage(context, new CodexBookshelfPage(std::move(library), std::move(currentUid), auth),
                  QStringLiteral("codex-bookshelf"));
}

void orvoOpenCodexReader(QWidget* context, std::shared_ptr<OrvoCodexLibrary> library, const OrvoCodexEntry& entry,
                         std::function<QString()> currentUid, OrvoAuthController* auth) {
  // Dropping the returned QFuture does not cancel anything; the page stays open and its result is
  // simply not read.
  orvoPushCodexReader(context, std::move(library), entry, std::move(currentUid), auth);
}

void orvoOpenCodexBookshelf(QWidget* context, std::shared_ptr<OrvoCodexLibrary> library,
                            std::function<QString()> currentUid, OrvoAuthController* auth) {
  orvoPushCodexBookshelf(context, std::move(library), std::move(currentUid), auth);
}

void orvoOpenCodexModel(QWidget* context, const QString& modelUrl, const QString& title) {
  pushPage(context, new OrvoCodexModelScreen(modelUrl, title), QStringLiteral("codex-model"));
}
