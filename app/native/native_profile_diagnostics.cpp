/*
 * Builds a menu page and the pages it opens. The menu holds the one settings snapshot; a settings
 * page gets copies of the current values and a write function bound to each key it may change. A
 * switch change travels through startWrite and runSettingWrite into the menu's write, which
 * replaces the snapshot and refreshes the menu, and the answer returns through written to the
 * page's status line. Pages with state follow one order: make the widgets, hand them to hubPage,
 * then call sync, which copies the state into the widgets.
 */
#include "app/native/native_profile_diagnostics.h"

#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>

#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/native/native_profile_kit.h"
#include "app/native/native_profile_system_sounds.h"
#include "app/ports/orvo_page_registry.h"
#include "app/ports/orvo_program_pages.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_fonts.h"

// Starts from a fresh snapshot and takes each switch from the change if it holds a value,
// otherwise from this snapshot. With all three on, a change of templeBells to false gives on, off,
// on. An optional that holds false still counts as a value, so switching off is not mistaken for
// leaving the setting alone.
OrvoCanonicalSettingsSnapshot OrvoCanonicalSettingsSnapshot::copyWith(const Changes& changes) const {
  OrvoCanonicalSettingsSnapshot next;
  next.notification3d = changes.notification3d.value_or(notification3d);
  next.templeBells = changes.templeBells.value_or(templeBells);
  next.templeSfxEnabled = changes.templeSfxEnabled.value_or(templeSfxEnabled);
  return next;
}

// The switch has no default, so a compiler that warns about unhandled enum values points here when
// a key is added. A value outside the enum ends in the empty string.
QString orvoCanonicalSettingStorageName(OrvoCanonicalSettingKey key) {
  switch (key) {
    case OrvoCanonicalSettingKey::notification3d: return QStringLiteral("notification_3d_enabled");
    case OrvoCanonicalSettingKey::templeBells: return QStringLiteral("temple_harmony_enabled");
    case OrvoCanonicalSettingKey::templeSfxEnabled: return QStringLiteral("temple_sfx_enabled");
  }
  return QString();
}

namespace {

using SettingResult = OrvoCanonicalAdapterResult<bool>;
using SettingWrite = std::function<QCoro::Task<SettingResult>(bool)>;

// Serves two cases: the answer of the hub's writer after it has updated the snapshot, and the
// message that stands when a write throws.
const char kSessionOnly[] = "Changed for this session only; device settings storage is not connected.";

// Used when the card is built and again at each sync, so both show the same wording.
QString bellsLine(bool on) {
  return QStringLiteral("Zezoda Vurer · ") + (on ? QStringLiteral("Harmony engine active") : QStringLiteral("Harmony engine sleeping"));
}

// The owner must not have a layout yet, because CanonicalPage::fill gives it one. The children are
// made without a parent and pass to the page here.
QWidget* hubPage(QWidget* owner, QString title, QString subtitle, QList<QWidget*> children, QString listKey,
                 std::function<void()> onBack, std::function<void()> onHome) {
  CanonicalPage::Fields page;
  page.title = std::move(title);
  page.subtitle = std::move(subtitle);
  page.children = std::move(children);
  page.listKey = std::move(listKey);
  page.onBack = std::move(onBack);
  page.onHome = std::move(onHome);
  return CanonicalPage::fill(owner, std::move(page));
}

// Runs one write and hands its answer back only while the page is still there.
template <typename Page>
QCoro::Task<void> runSettingWrite(QPointer<Page> page, SettingWrite write, bool value) {
  // Prepared before the write so that a throw still leaves an answer to deliver; without one the
  // page would keep its switches disabled.
  SettingResult result = SettingResult::failed(QString::fromLatin1(kSessionOnly));
  try {
    // The coroutine holds its own copy of write across the wait. The hub's writer is a lambda that
    // is itself a coroutine, and its captures live in that function object, so the object has to
    // outlast the task it started.
    result = co_await write(value);
  } catch (...) {
    orvoLog("Native", QStringLiteral("A setting write failed: ") + orvoFailureTypeName(std::current_exception()));
  }
  // The page may have been closed during the wait; the QPointer is then null and the answer is
  // dropped.
  if (!page) co_return;
  page->written(result);
}

// A static page: the names and the green checks are written in here and are not readings from the
// device.
class LuxInformationPage : public QWidget {
 public:
  explicit LuxInformationPage(std::function<void()> onHome) {
    setObjectName(QStringLiteral("lux-information-page"));
    QList<QWidget*> children{new CanonicalLine(QStringLiteral("WHAT I WATCH"), CanonicalLine::Tone::action, 14, 900)};
    for (const char* name : {"CPU Health", "Memory", "Storage", "Battery", "Temperature", "Governors", "Kernel Services",
                             "Zizerod Bridges", "Policies", "Future Core Technologies"}) {
      auto* row = new QWidget;
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(0, 6, 0, 6);
      auto* icon = new OrvoIcon(QStringLiteral("check_circle"), 22);
      icon->setColor(QColor::fromRgba(0xFF8DE5B4));
      line->addWidget(icon);
      line->addWidget(new CanonicalLine(QString::fromLatin1(name)), 1);
      children << row;
    }
    children << canonicalSpaced(new CanonicalStatus(QStringLiteral("This Native Navigation page reports only data returned by the device "
                                                                   "diagnostics adapter."),
                                                    true),
                                14);
    hubPage(this, QStringLiteral("LUX Information"), QStringLiteral("Keeper of the Zizerod Core"), children,
            QStringLiteral("lux-information-list"), [this] { canonicalMaybePop(this); }, std::move(onHome));
  }
};

// loading_ and hasStatus_ hold the state, load() changes them and sync() shows them, so a change
// to either flag needs a sync() after it.
class LuxDiagnosticsPage : public QWidget {
 public:
  explicit LuxDiagnosticsPage(std::function<void()> onHome) : onHome_(std::move(onHome)) {
    setObjectName(QStringLiteral("lux-diagnostics-page"));
    auto* info = new NativeOutlinedButton(QStringLiteral("LUX Information"), QStringLiteral("info_outline"), nativeAction([this] {
                                            (void)pushCanonical(this, new LuxInformationPage(onHome_));
                                          }));
    info->button()->setObjectName(QStringLiteral("lux-information"));
    loader_ = canonicalLoader(24, QStringLiteral("lux-loading"));
    status_ = new CanonicalStatus(QString(), false, QStringLiteral("lux-status"));
    // The box around the status is what gets shown and hidden, so the gap of 12 above the text
    // goes away with it.
    statusBox_ = canonicalSpaced(status_, 12);
    refresh_ = new NativeOutlinedButton(QStringLiteral("Refresh Connected Diagnostics"), QStringLiteral("refresh"),
                                        nativeAction([this] { load(); }));
    refresh_->button()->setObjectName(QStringLiteral("lux-refresh"));
    hubPage(this, QStringLiteral("LUX Diagnostics"), QStringLiteral("Zizerod Core device-health boundary"),
            {info, loader_, statusBox_, canonicalSpaced(refresh_, 12)}, QStringLiteral("lux-diagnostics-list"),
            [this] { canonicalMaybePop(this); }, onHome_);
    // These calls come last because sync() and load() use widget pointers that have no value until
    // the lines above have set them.
    sync();
    load();
  }

 private:
  void load() {
    loading_ = false;
    // The false gives the sentence the caution tone. The refresh button runs the same method, so
    // it leads to the same sentence.
    status_->set(QStringLiteral("LUX device diagnostics are not connected. No CPU, memory, storage, battery, thermal, governor, "
                                "kernel, bridge, or policy state is being guessed."),
                 false);
    hasStatus_ = true;
    sync();
  }

  void sync() {
    loader_->setVisible(loading_);
    statusBox_->setVisible(hasStatus_);
    refresh_->setBusy(loading_);
  }

  // Kept as a member because the information page opened from here needs the home action too.
  std::function<void()> onHome_;
  bool loading_ = true;
  bool hasStatus_ = false;
  QWidget* loader_;
  CanonicalStatus* status_;
  QWidget* statusBox_;
  NativeOutlinedButton* refresh_;
};

// A settings page whose switches write through the record's operations: while a write runs the
// switches wait, and its answer shows in the page's status line.
class SettingWritePage : public QWidget {
 public:
  // Ends the write that startWrite began. Any state but success is shown in the caution tone, and
  // that includes the hub's writer, which answers unavailable although the snapshot has changed.
  void written(const SettingResult& result) {
    saving_ = false;
    status_->set(result.message, result.state == OrvoCanonicalAdapterState::success);
    hasStatus_ = true;
    sync();
  }

 protected:
  // Derived pages call this at the end of their own constructors, where their override is already
  // in force. A constructor of this base could not do so, as the derived part would not exist yet.
  virtual void sync() = 0;
  void startWrite(const SettingWrite& write, bool value) {
    // Set before the write starts, because a QCoro task runs at once up to its first real wait. A
    // writer that finishes directly has already called written() when startWrite returns, and
    // setting the flag after that would leave the switches disabled.
    saving_ = true;
    sync();
    (void)runSettingWrite(QPointer<SettingWritePage>(this), write, value);
  }

  // One flag serves the whole page, so a page with two switches runs one write at a time and its
  // single status line belongs to the latest.
  bool saving_ = false;
  bool hasStatus_ = false;
  CanonicalStatus* status_ = nullptr;
  QWidget* statusBox_ = nullptr;
};

// A tap that turns the bells off runs like this: change(false) stores the value, startWrite
// disables the switch, the writer puts false into the hub's snapshot, and written() enables the
// switch again and shows the answer.
class TempleSettingsPage : public SettingWritePage {
 public:
  TempleSettingsPage(bool enabled, SettingWrite write, std::function<void()> onHome) : enabled_(enabled), write_(std::move(write)) {
    setObjectName(QStringLiteral("temple-settings-page"));
    // The subtitle starts empty because sync() writes it from enabled_.
    bells_ = new CanonicalSwitchRow(QStringLiteral("temple-settings-bells"), QStringLiteral("Zezoda Vurer"), QString(),
                                    [this](bool value) { change(value); });
    status_ = new CanonicalStatus(QString(), false, QStringLiteral("temple-settings-status"));
    statusBox_ = canonicalSpaced(status_, 12);
    hubPage(this, QStringLiteral("Temple Settings"), QStringLiteral("Zezoda Vurer harmony engine"),
            {bells_,
             canonicalSpaced(new CanonicalStatus(QStringLiteral("Temple Settings and System Settings share the same Zezoda Vurer "
                                                                "authority (temple_harmony_enabled)."),
                                                 true),
                             12),
             statusBox_},
            QStringLiteral("temple-settings-list"), [this] { canonicalMaybePop(this); }, std::move(onHome));
    sync();
  }

 private:
  void change(bool value) {
    // Stored before the write, since sync() sets the switch from this field and would otherwise
    // flip it back under the user's finger. The value stays as chosen whatever the answer says.
    enabled_ = value;
    startWrite(write_, value);
  }

  void sync() override {
    // setValue() blocks the switch's signals, so this does not lead back into change().
    bells_->setValue(enabled_);
    bells_->setSubtitle(enabled_ ? QStringLiteral("Harmony engine active · Bells ON") : QStringLiteral("Harmony engine sleeping · Bells OFF"));
    bells_->control()->setEnabled(!saving_);
    statusBox_->setVisible(hasStatus_);
  }

  bool enabled_;
  SettingWrite write_;
  CanonicalSwitchRow* bells_;
};

// Runs the same cycle as TempleSettingsPage for two switches, each with its own field and writer.
// The hub binds the bells writer to the same key for both pages, which is what makes them change
// one setting.
class SystemSettingsPage : public SettingWritePage {
 public:
  SystemSettingsPage(bool notification3d, bool templeBells, OrvoCanonicalProfileAdapters adapters, SettingWrite writeNotification,
                     SettingWrite writeBells, std::function<void()> onHome)
      : notification3d_(notification3d),
        templeBells_(templeBells),
        adapters_(std::move(adapters)),
        writeNotification_(std::move(writeNotification)),
        writeBells_(std::move(writeBells)),
        onHome_(std::move(onHome)) {
    setObjectName(QStringLiteral("system-settings-page"));
    notification_ = new CanonicalSwitchRow(QStringLiteral("system-settings-notification-3d"), QStringLiteral("Notification 3D"),
                                           QStringLiteral("Enable motivational iOS notifications"), [this](bool value) {
                                             notification3d_ = value;
                                             startWrite(writeNotification_, value);
                                           });
    bells_ = new CanonicalSwitchRow(QStringLiteral("system-settings-temple-bells"), QStringLiteral("Zezoda Vurer"),
                                    QStringLiteral("Enable harmony engine bells"), [this](bool value) {
                                      templeBells_ = value;
                                      startWrite(writeBells_, value);
                                    });
    // The card reads adapters_ and onHome_ at the tap, long after the constructor has ended, so
    // the page keeps its own copies of both.
    auto* sounds = new CanonicalActionCard(QStringLiteral("equalizer"), QStringLiteral("System Sounds"),
                                           QStringLiteral("Open the shared Awake, Lucid, and Dreaming sound controls"),
                                           [this] { orvoPushSystemSounds(this, adapters_, onHome_); },
                                           QStringLiteral("system-settings-open-system-sounds"));
    status_ = new CanonicalStatus(QString(), false, QStringLiteral("system-settings-status"));
    statusBox_ = canonicalSpaced(status_, 12);
    hubPage(this, QStringLiteral("System Settings"), QStringLiteral("Notifications, bells, and system controls"),
            {notification_, bells_, canonicalSpaced(sounds, 12),
             canonicalSpaced(new CanonicalStatus(QStringLiteral("The Zezoda Vurer switch is the same shared authority shown in Temple "
                                                                "Settings. System Sounds remain independent."),
                                                 true),
                             12),
             statusBox_},
            QStringLiteral("system-settings-list"), [this] { canonicalMaybePop(this); }, onHome_);
    sync();
  }

 private:
  void sync() override {
    notification_->setValue(notification3d_);
    bells_->setValue(templeBells_);
    notification_->control()->setEnabled(!saving_);
    bells_->control()->setEnabled(!saving_);
    statusBox_->setVisible(hasStatus_);
  }

  bool notification3d_, templeBells_;
  OrvoCanonicalProfileAdapters adapters_;
  SettingWrite writeNotification_, writeBells_;
  std::function<void()> onHome_;
  CanonicalSwitchRow* notification_;
  CanonicalSwitchRow* bells_;
};

// The root of these pages and the only holder of the settings. The pages it opens do not know it
// directly: they reach it through the functions made by writer(), and its own card is brought up
// to date by sync().
class DiagnosticsSettingsHub : public QWidget {
 public:
  DiagnosticsSettingsHub(std::function<void()> onBack, std::function<void()> onHome, OrvoCanonicalProfileAdapters adapters,
                         const OrvoPageRegistry* pages)
      : onHome_(std::move(onHome)), adapters_(std::move(adapters)), pages_(pages) {
    setObjectName(QStringLiteral("diagnostics-settings-page"));
    loader_ = canonicalLoader(88, QStringLiteral("diagnostics-settings-loading"));
    status_ = new CanonicalStatus(QString(), false, QStringLiteral("diagnostics-settings-status"));
    statusBox_ = canonicalSpaced(status_, 0);
    // Makes the cards whose text stays as built, each with a gap of 12 above. temple_ is made
    // apart because sync() has to reach it and rewrite its detail.
    const auto card = [](const char* icon, const char* title, QString detail, const char* key, std::function<void()> tap) {
      return canonicalSpaced(new CanonicalActionCard(QString::fromLatin1(icon), QString::fromLatin1(title), std::move(detail),
                                                     std::move(tap), QString::fromLatin1(key)),
                             12);
    };
    // snapshot_ can be read here already, as member initialisers run before the constructor body.
    temple_ = new CanonicalActionCard(QStringLiteral("notifications_active"), QStringLiteral("Temple Settings"),
                                      bellsLine(snapshot_.templeBells), [this] { openTempleSettings(); },
                                      QStringLiteral("diagnostics-open-temple-settings"));
    // The status and the cards share one container, so a single call hides them all during
    // loading, while loader_ stays outside it.
    list_ = new QWidget;
    list_->setObjectName(QStringLiteral("diagnostics-settings-list"));
    auto* column = new QVBoxLayout(list_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(statusBox_);
    column->addWidget(card("monitor_heart", "LUX Diagnostics",
                           QStringLiteral("Read connected CPU, memory, storage, battery, thermal, governor, bridge, and policy status"),
                           "diagnostics-open-lux", [this] { (void)pushCanonical(this, new LuxDiagnosticsPage(onHome_)); }));
    column->addWidget(canonicalSpaced(temple_, 12));
    column->addWidget(card("equalizer", "System Sounds",
                           QStringLiteral("Awake, Lucid, and Dreaming themes · global controls · safe diagnostics"),
                           "diagnostics-open-temple-sfx", [this] { orvoPushSystemSounds(this, adapters_, onHome_); }));
    column->addWidget(card("settings", "System Settings", QStringLiteral("Notification 3D and Zezoda Vurer system controls"),
                           "diagnostics-open-system-settings", [this] { openSystemSettings(); }));
    column->addWidget(card("record_voice_over", "Zuror Izezadiz", QStringLiteral("Add your spoken words to personalize Velmor"),
                           "diagnostics-open-unity-learning", [this] { openUnityLearning(); }));
    hubPage(this, QStringLiteral("Diagnostics & Settings"), QStringLiteral("Canonical LUX, Temple, sound, and system relationships"),
            {loader_, list_}, QStringLiteral("diagnostics-settings-scroll"), std::move(onBack), onHome_);
    sync();
    loadSettings();
  }

 private:
  void loadSettings() {
    // No value is put into snapshot_, so its declared defaults stand until a switch writes.
    loading_ = false;
    status_->set(QStringLiteral("Using the original default values for this session. Device settings storage is not connected."), false);
    hasStatus_ = true;
    sync();
  }

  void sync() {
    loader_->setVisible(loading_);
    list_->setVisible(!loading_);
    statusBox_->setVisible(hasStatus_);
    temple_->setDetail(bellsLine(snapshot_.templeBells));
  }

  // Makes the write function for one key. It holds the hub through a QPointer and not a bare this,
  // because a settings page may still be open when the hub is gone.
  SettingWrite writer(OrvoCanonicalSettingKey key) {
    const QPointer<DiagnosticsSettingsHub> self(this);
    return [self, key](bool value) -> QCoro::Task<SettingResult> {
      // Without the hub the value is dropped, but the answer below is still given, so the page
      // gets its switches back.
      if (self) self->write(key, value);
      co_return SettingResult::unavailable(QString::fromLatin1(kSessionOnly));
    };
  }

  void write(OrvoCanonicalSettingKey key, bool value) {
    // Each case replaces the snapshot with a copy that differs in one field. Of the three settings
    // only the bells show on the hub, in the Temple Settings card.
    switch (key) {
      case OrvoCanonicalSettingKey::notification3d: snapshot_ = snapshot_.copyWith({.notification3d = value}); break;
      case OrvoCanonicalSettingKey::templeBells: snapshot_ = snapshot_.copyWith({.templeBells = value}); break;
      case OrvoCanonicalSettingKey::templeSfxEnabled: snapshot_ = snapshot_.copyWith({.templeSfxEnabled = value}); break;
    }
    sync();
  }

  // The page is built anew at each tap, so it starts from the snapshot as the last write left it.
  void openTempleSettings() {
    (void)pushCanonical(this, new TempleSettingsPage(snapshot_.templeBells, writer(OrvoCanonicalSettingKey::templeBells), onHome_));
  }

  void openSystemSettings() {
    (void)pushCanonical(this, new SystemSettingsPage(snapshot_.notification3d, snapshot_.templeBells, adapters_,
                                                     writer(OrvoCanonicalSettingKey::notification3d),
                                                     writer(OrvoCanonicalSettingKey::templeBells), onHome_));
  }

  void openUnityLearning() {
    // The record's own builder comes first, then the registry. With neither, or when the chosen
    // one gives no page, the tap does nothing.
    QWidget* page = adapters_.unityLearningPage ? adapters_.unityLearningPage()
                    : pages_                     ? pages_->make(OrvoUnityLearningPageInputs{})
                                                 : nullptr;
    if (page) (void)pushCanonical(this, page);
  }

  std::function<void()> onHome_;
  OrvoCanonicalProfileAdapters adapters_;
  // Borrowed and possibly null. It is used at the tap, so a registry given here has to outlive the
  // hub.
  const OrvoPageRegistry* pages_;
  OrvoCanonicalSettingsSnapshot snapshot_;
  bool loading_ = true;
  bool hasStatus_ = false;
  QWidget* loader_;
  QWidget* list_;
  CanonicalStatus* status_;
  QWidget* statusBox_;
  CanonicalActionCard* temple_;
};

}  // namespace

// The hub comes back without a parent, so the caller has to place it or delete it.
QWidget* orvoCanonicalDiagnosticsSettings(std::function<void()> onBack, std::function<void()> onHome,
                                          OrvoCanonicalProfileAdapters adapters, const OrvoPageRegistry* pages) {
  return new DiagnosticsSettingsHub(std::move(onBack), std::move(onHome), std::move(adapters), pages);
}
