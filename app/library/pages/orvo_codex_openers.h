// The Zovud screen's ways out: the chapter reader, the bookshelf page and the 3D artifact viewer.
// Each pushes its page on the navigator above `context`; a page not built yet opens nothing and
// writes one debug line.
#pragma once

#include <QtCore/QString>
#include <functional>
#include <memory>

#include "app/library/orvo_codex_records.h"

class OrvoAuthController;
class OrvoCodexLibrary;
class QWidget;

void orvoOpenCodexReader(QWidget* context, std::shared_ptr<OrvoCodexLibrary> library, const OrvoCodexEntry& entry,
                         std::function<QString()> currentUid, OrvoAuthController* auth);
void orvoOpenCodexBookshelf(QWidget* context, std::shared_ptr<OrvoCodexLibrary> library,
                            std::function<QString()> currentUid, OrvoAuthController* auth);
void orvoOpenCodexModel(QWidget* context, const QString& modelUrl, const QString& title);
