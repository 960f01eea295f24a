// The Zovud pages' ways out: the chapter reader, the bookshelf page and the 3D artifact viewer.
// Each pushes its page on the navigator above `context`; the push forms answer the page's result,
// complete when it is closed (at once when there is no navigator).
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <functional>
#include <memory>

#include "app/library/orvo_codex_records.h"

class OrvoAuthController;
class OrvoCodexLibrary;
class QWidget;

QFuture<QVariant> orvoPushCodexReader(QWidget* context, std::shared_ptr<OrvoCodexLibrary> library,
                                      const OrvoCodexEntry& entry, std::function<QString()> currentUid,
                                      OrvoAuthController* auth);
QFuture<QVariant> orvoPushCodexBookshelf(QWidget* context, std::shared_ptr<OrvoCodexLibrary> library,
                                         std::function<QString()> currentUid, OrvoAuthController* auth);

void orvoOpenCodexReader(QWidget* context, std::shared_ptr<OrvoCodexLibrary> library, const OrvoCodexEntry& entry,
                         std::function<QString()> currentUid, OrvoAuthController* auth);
void orvoOpenCodexBookshelf(QWidget* context, std::shared_ptr<OrvoCodexLibrary> library,
                            std::function<QString()> currentUid, OrvoAuthController* auth);
void orvoOpenCodexModel(QWidget* context, const QString& modelUrl, const QString& title);
