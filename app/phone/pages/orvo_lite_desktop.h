// The phone's lite desktop: a flat wallpaper with the welcome surface, one page area (calls,
// messages, notebook, Zizerod Core, apps, settings) and a two-item dock. One state holds
// everything the desktop keeps, the telephone's included: bringing the member's number into
// service, the number dialog, the call controls behind the calls page and the in-call panel.
#pragma once

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/phone/orvo_phone_service.h"
#include "app/ports/orvo_home_pages.h"
#include "app/ports/orvo_home_ports.h"
#include "app/toolkit/orvo_route.h"

class OrvoClock;
enum class OrvoAuthStatus;
class OrvoClockTimer;
class OrvoPageRegistry;
class OrvoVoiceService;
class QStackedLayout;

namespace orvo_lite {
class CallsLitePage;
class MessagesLitePage;
class SettingsLitePage;
class DesktopWelcome;
class LiteDock;
class TempleWallpaper;
class DesktopShade;
}  // namespace orvo_lite

enum class OrvoLiteDestination { calls, messages, notebook, trinity, apps, settings };

// The area theme id of a destination's page.
QString orvoLiteAreaTheme(OrvoLiteDestination destination);
// The wallpaper colour for a local hour (0..23).
QColor orvoLiteSurfaceForHour(int hour);

// What the desktop keeps while it is open; lost when it closes.
struct OrvoLiteDesktopState {
  QColor desktopSurface;  // chosen once, at start
  bool efficiencyMode = true;
  std::optional<OrvoLiteDestination> destination;  // none: the welcome surface
  int callsTab = 0;                                // 0 Keypad, 1 Recents, 2 Contacts, 3 Voicemail
  int messagesChannel = 0;                         // 0 QNM, 1 SMS
  std::optional<QString> messageNotice;
  OrvoCallSnapshot lastCall;
  bool callPanelOpen = false;
  QString messageDraft;
  // Telephone.
  std::optional<QString> callNotice;
  std::optional<OrvoPhoneProfile> phoneProfile;
  bool activating = false;
  int activationAttempts = 0;
  QString dialText;
  QString areaCodeText;
};

class OrvoLiteDesktop : public QWidget, public OrvoPopGuard {
  Q_OBJECT
 public:
  static constexpr int kMaxDialCharacters = 24;
  static constexpr int kMaxDraftCharacters = 360;
  static constexpr int kMaxAccountPolls = 30;
  static constexpr int kMaxActivationRetries = 15;

  // `pages` makes the Desktop Notebook and Zizerod Core (none: those pages stay empty). The
  // account controller and the call service belong to the home and outlive the desktop.
  OrvoLiteDesktop(const OrvoLiteDesktopInputs& inputs, const OrvoPageRegistry* pages = nullptr,
                  OrvoClock* clock = nullptr, QWidget* parent = nullptr);
  ~OrvoLiteDesktop() override;

  const OrvoLiteDesktopState& state() const { return state_; }
  const OrvoLiteDesktopInputs& inputs() const { return inputs_; }
  // A rebuilt description: only the efficiency flag is taken from it.
  void setInputs(const OrvoLiteDesktopInputs& inputs);

  // Navigation.
  void open(OrvoLiteDestination destination);
  void returnToWallpaper();
  void backFromDesktop();
  void returnToOrvoHome();
  void backFromMessages();
  void backFromCalls();
  bool pageWillPop() override;

  // Modes and messages.
  void setEfficiencyMode(bool on);
  void guardMessage();
  void setMessagesChannel(int channel);
  void messageDraftChanged(const QString& text);

  // Telephone.
  QCoro::Task<void> refreshPhoneActivation(bool forceVoiceRegistration = false);
  QCoro::Task<void> choosePhoneNumber();
  void handleCallState(const OrvoCallSnapshot& snapshot);
  QCoro::Task<void> answerCall();
  QCoro::Task<void> placeCall();
  // Closes the in-call panel and selects the Keypad; `noteSaved` tells a note was saved on the way.
  void closeCallPanel(bool noteSaved = false);
  void openCallPanel();
  void setCallsTab(int tab);
  void appendDialCharacter(const QString& key);
  // Removes the selection [start, end) of the number display, or the character before the end.
  void removeDialCharacter(int selectionStart, int selectionEnd);
  void sendDtmf(const QString& key);
  QCoro::Task<void> saveCallNote(QString text);
  void declineCall();
  void hangUp();
  void toggleMute();
  void toggleSpeaker();
  // The in-call panel keeps an unsaved note after its call ended; it stays until the note is saved.
  void setCallPanelHeld(bool held);
  bool callPanelHeld() const { return callPanelHeld_; }

  bool hasVoice() const { return voice() != nullptr; }
  OrvoAuthStatus authStatus() const;
  // The back label and tooltip of the calls page's frame.
  QString callsBackLabel() const;
  QString callsBackTooltip() const;

 Q_SIGNALS:
  // The state changed and every part has been brought up to date.
  void redrawn();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  OrvoVoiceService* voice() const;
  void redraw();
  void layoutLayers();
  QWidget* pageFor(OrvoLiteDestination destination);
  void unfocus();
  void cancelActivationTimer();
  void startActivationTimer(qint64 micros, bool forceVoiceRegistration);
  QCoro::Task<void> registerVoice(bool force);
  void setNotice(std::optional<QString> notice);
  bool keyboardUp() const;

  OrvoLiteDesktopInputs inputs_;
  const OrvoPageRegistry* pages_;
  OrvoClock& clock_;
  OrvoLiteDesktopState state_;
  std::shared_ptr<OrvoPhoneService> phoneService_;
  QPointer<OrvoVoiceServicePort> voicePort_;
  QMetaObject::Connection callSubscription_;
  OrvoClockTimer* activationTimer_ = nullptr;
  bool activationForce_ = false;
  bool firstFrameSeen_ = false;
  bool callPanelHeld_ = false;
  bool dialogOpen_ = false;

  orvo_lite::TempleWallpaper* wallpaper_ = nullptr;
  orvo_lite::DesktopShade* shade_ = nullptr;
  orvo_lite::DesktopWelcome* welcome_ = nullptr;
  QWidget* pageArea_ = nullptr;
  QStackedLayout* pageStack_ = nullptr;
  orvo_lite::LiteDock* dock_ = nullptr;
  QWidget* emptyPage_ = nullptr;
  orvo_lite::CallsLitePage* callsPage_ = nullptr;
  orvo_lite::MessagesLitePage* messagesPage_ = nullptr;
  orvo_lite::SettingsLitePage* settingsPage_ = nullptr;
  QHash<int, QWidget*> built_;
};
