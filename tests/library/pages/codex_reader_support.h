// What the reader and bookshelf page tests share: one preference store for the whole program (the
// pages use the process's store, made once), emptied before each test, a writer that can refuse,
// books for the codexRead function, and the pages in a window with a navigator and snack bars.
#pragma once

#include <QtCore/QFile>
#include <QtTest/QTest>
#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_preferences.h"
#include "app/library/orvo_codex_bookshelf.h"
#include "app/library/orvo_codex_library.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"
#include "tests/support/orvo_codex_hosts.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_ui_wait.h"
#include "tests/support/orvo_wait.h"

namespace orvo::test {

enum class CodexLook { plain, branded, presented };

class CodexPageFixture {
 public:
  CodexPageFixture() {
    static TempHome home;  // before the process's store is first made, and for the whole program
    orvoLoadFonts();
    OrvoPreferences& store = OrvoPreferences::instance();
    QFile::remove(store.filePath());
    refuseWrites(false);
    store.reload();
  }
  ~CodexPageFixture() {
    window.reset();
    refuseWrites(false);
  }

  static void refuseWrites(bool refuse) {
    OrvoPreferences::instance().setWriterForTests([refuse](QString path, QByteArray bytes) -> QCoro::Task<void> {
      if (refuse) throw OrvoStateError(QStringLiteral("The disk is full."));
      orvoEnsurePrivateDirectory(QFileInfo(path).path());
      co_await orvoAtomicWriteChained(path, bytes);
    });
  }
  static void keep(const QString& owner, const OrvoCodexEntry& entry) {
    auto shelf = orvo::test::waitFor(OrvoCodexBookshelf::open(owner));
    orvo::test::waitFor(shelf->setFavorite(entry, true));
  }
  static QStringList shelved(const QString& owner) {
    QStringList ids;
    for (const OrvoCodexEntry& entry : orvo::test::waitFor(OrvoCodexBookshelf::open(owner))->entries()) ids << entry.id;
    return ids;
  }

  void serveBook(nlohmann::ordered_json book) {
    hosts.backend.setFunction(QStringLiteral("codexRead"), FunctionReply::result(std::move(book)));
  }

  // A navigator (under the look asked for) with `page` pushed, in a window of `size`.
  template <typename Page>
  Page* show(Page* page, CodexLook look, QSize size) {
    auto* messenger = new OrvoMessenger;
    navigator = new OrvoNavigator;
    QWidget* top = navigator;
    if (look == CodexLook::branded) {
      auto theme = std::make_shared<OrvoThemeData>(OrvoThemeData::defaults(OrvoBrightness::dark));
      theme->setExtension(std::make_shared<OrvoTamberloThemeData>(OrvoTamberloVisualStyle::royalLinen, true));
      auto* scope = new OrvoThemeScope(OrvoTheme(theme));
      scope->setAnimationDuration(0);
      scope->setChild(top);
      top = scope;
    } else if (look == CodexLook::presented) {
      auto* presentation = new OrvoTamberloPresentation({});
      presentation->setChild(top);
      top = presentation;
    }
    messenger->setChild(top);
    window.reset(messenger);
    window->resize(size);
    window->show();
    navigator->push(new OrvoRoute(page, QStringLiteral("page")));
    QCoreApplication::processEvents();
    return page;
  }

  // A click delivered to the window at the middle of `widget`.
  void click(QWidget* widget) {
    ASSERT_TRUE(widget);
    ASSERT_TRUE(orvo::test::waitClickable(widget)) << widget->objectName().toStdString();
    QWindow* handle = window->windowHandle();
    ASSERT_TRUE(handle);
    QTest::mouseClick(handle, Qt::LeftButton, {}, widget->mapTo(window.get(), widget->rect().center()));
    QCoreApplication::processEvents();
  }
  QString snackText() const {
    auto* messenger = static_cast<OrvoMessenger*>(window.get());
    return messenger->currentSnackBar() ? messenger->currentSnackBar()->text() : QString();
  }

  CodexHosts hosts;
  std::unique_ptr<OrvoAuthController> auth = OrvoAuthController::signedOut();
  QString uid;
  std::function<QString()> currentUid = [this] { return uid; };
  std::shared_ptr<OrvoCodexLibrary> library = std::make_shared<OrvoCodexLibrary>();
  std::unique_ptr<QWidget> window;
  OrvoNavigator* navigator = nullptr;
};

inline nlohmann::ordered_json codexParagraph(const QString& text, const char* type = "paragraph") {
  return {{"type", type}, {"text", text.toStdString()}};
}

// A chapter of `words` words.
inline nlohmann::ordered_json codexChapter(const std::string& title, int words) {
  QStringList list;
  for (int i = 0; i < words; ++i) list << QStringLiteral("verse%1").arg(i % 50);
  return {{"id", title}, {"title", title}, {"blocks", {codexParagraph(list.join(QLatin1Char(' ')))}}};
}

}  // namespace orvo::test
