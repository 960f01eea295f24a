#include "app/library/pages/orvo_codex_openers.h"

#include "app/common/orvo_log.h"

// The reader, the bookshelf page and the viewer come with their own pages; until then each way
// out says so in the log and leaves the screen as it is.

void orvoOpenCodexReader(QWidget*, std::shared_ptr<OrvoCodexLibrary>, const OrvoCodexEntry& entry,
                         std::function<QString()>, OrvoAuthController*) {
  orvoLog("Codex", QStringLiteral("The chapter reader is not available yet (collection %1).").arg(entry.collection));
}

void orvoOpenCodexBookshelf(QWidget*, std::shared_ptr<OrvoCodexLibrary>, std::function<QString()>,
                            OrvoAuthController*) {
  orvoLog("Codex", QStringLiteral("The bookshelf page is not available yet."));
}

void orvoOpenCodexModel(QWidget*, const QString&, const QString&) {
  orvoLog("Codex", QStringLiteral("The 3D artifact viewer is not available yet."));
}
