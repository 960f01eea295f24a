// The inputs records of the pages of other subsystems that the home shell itself builds (persona
// panes, the Bible shelf, the gift page, the lite desktop). Registered and made through
// OrvoPageRegistry (orvo_page_registry.h).
#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

class OrvoAuthController;
class OrvoStoreServicePort;
class OrvoVavuRuvezOwnerPort;
class OrvoVoiceServicePort;

// A persona or other chat destination: its id is also the history channel and the key of its
// chat route.
struct OrvoDestination {
  QString id;
  QString title;
  QString label;
  QColor color;
  QString icon;  // a glyph name of the icon font
};

// The request text of one turn of a chat handed over by the study navigator: the typed question
// wrapped with what the study provider gave for it. Throws the study's own errors (an OrvoError
// with the sentence to show).
using OrvoNavigatorLivingTurn =
    std::function<QString(const QString& question, const nlohmann::ordered_json& studyContext)>;

// The persona chat pane. It keeps its own conversation and follows the signed-in account itself;
// the speech recognizer is the chat subsystem's own unavailable one.
struct OrvoRealChatPaneInputs {
  OrvoDestination destination;
  std::function<void()> onOpenSettings;
  std::function<void()> onOpenCommunity;
  std::function<void()> onConnectAccount;  // opens the account page
  OrvoAuthController* auth = nullptr;
  OrvoVavuRuvezOwnerPort* correctionEngine = nullptr;  // the shared writing-correction engine, or none
  std::function<void()> onClose;
  bool flag = false;  // the home passes false
  std::optional<QString> initialDraft;
  // Study material for a chat opened from the study navigator; may fail.
  std::function<QCoro::Task<nlohmann::ordered_json>(QString)> navigatorUlProvider;
  std::function<void()> onNavigatorInteraction;
};

// The lite Bible page (66-book shelf, chapters, verses) with the home's reveal operation: it takes a
// verse's reference ("John 3:16") and answers with a revelation of it, or fails. Empty: the verse
// cards ask for none.
struct OrvoLiteBibleInputs {
  std::function<QCoro::Task<QString>(QString reference)> revealVerse;
};

// The inventory gift page; its route completes with true, false or nothing.
struct OrvoInventoryAirdropPageInputs {
  std::shared_ptr<OrvoStoreServicePort> storeService;
  QString senderUid;
  QString conversationId;
  QString otherMemberId;
  QString conversationTitle;
  std::function<bool()> isCurrent;
  OrvoAuthController* authController = nullptr;
};

// The lite desktop; it never owns `auth` or `voice`.
struct OrvoLiteDesktopInputs {
  QString platformLabel;
  bool nativeLinux = false;
  QString shellMode;
  bool efficiencyMode = true;
  std::function<void(bool)> onEfficiencyModeChanged;
  QString buildLabel;
  bool openCalls = false;
  bool openMessages = false;
  OrvoAuthController* auth = nullptr;
  OrvoVoiceServicePort* voice = nullptr;
};
