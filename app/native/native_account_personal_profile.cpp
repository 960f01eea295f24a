// The profile program: the member's public name, temple name, handle and introduction, loaded and
// saved through the opener's callbacks, and the temple stats.
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <cmath>

#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"
#include "app/native/native_account_personal.h"
#include "app/native/native_program_frame.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text_field.h"

namespace {

// Serves as both the shown text and a marker: loadStats() compares the status with it, so a good
// load clears an earlier load failure and leaves a save message alone.
const QString kRefreshFailed = QStringLiteral("Profile could not refresh. Your edits are kept.");
// The order is the index used by fieldText(), setFieldText() and the load: 0 is the name, 3 the
// introduction. A change of order here must be made there too.
const char* const kProfileKeys[] = {"displayName", "templeName", "handle", "aboutMe"};

// A finite number as its own decimal text: 12, 2.5, 3.0.
std::optional<QString> numberText(const nlohmann::ordered_json& value) {
  // In this library an unsigned integer also counts as an integer, so the inner test picks the
  // 64-bit read. Reading a value above the signed maximum as qint64 would turn it negative.
  if (value.is_number_integer()) {
    return value.is_number_unsigned() ? QString::number(value.get<quint64>()) : QString::number(value.get<qint64>());
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (!std::isfinite(number)) return std::nullopt;
    return QString::fromStdString(orvoJsonDoubleText(number));
  }
  return std::nullopt;
}

// A missing key, a JSON null and a map that is no object all read as absent. The result points
// into the map, so it must be used or copied while the map lives.
const nlohmann::ordered_json* lookUp(const nlohmann::ordered_json& map, const char* key) {
  if (!map.is_object()) return nullptr;
  const auto it = map.find(key);
  return it == map.end() || it->is_null() ? nullptr : &*it;
}

}  // namespace

struct OrvoNativeProfilePage::State {
  OrvoNativeProfileFields fields;
  OrvoTextField* displayName = nullptr;
  OrvoTextField* templeName = nullptr;
  OrvoTextField* handle = nullptr;
  OrvoTextArea* aboutMe = nullptr;
  // The last record that was merged whole, or an empty object after a null record. It has no value
  // until a load succeeds, and a failed load leaves it alone.
  std::optional<nlohmann::ordered_json> stats;
  std::optional<QString> status;
  bool saving = false;
  bool loading = false;
  // What the last merged load brought for each key, untouched by typing. A field whose text still
  // equals it counts as unedited. Before the first load the lookup gives a null string, which
  // equals an empty field.
  QHash<QString, QString> loadedValues;

  OrvoButton* refresh = nullptr;
  PersonalButton* save = nullptr;
  StatusNotice* notice = nullptr;
  ProfileStat* rings = nullptr;
  ProfileStat* rewardLevel = nullptr;
  ProfileStat* offeringLevel = nullptr;
  ProfileStat* temperatureTile = nullptr;

  QString fieldText(int index) const {
    switch (index) {
      case 0: return displayName->text();
      case 1: return templeName->text();
      case 2: return handle->text();
      default: return aboutMe->text();
    }
  }
  void setFieldText(int index, const QString& text) {
    switch (index) {
      case 0: displayName->setText(text); break;
      case 1: templeName->setText(text); break;
      case 2: handle->setText(text); break;
      default: aboutMe->setText(text); break;
    }
  }
  // Live stats first, then the loaded record; null when neither holds the key.
  std::optional<nlohmann::ordered_json> value(const char* key) const {
    if (fields.liveStats) {
      // Held in a local because lookUp() returns a pointer into it; the return statement copies
      // the value out before it goes. A live null falls through to the loaded record.
      const nlohmann::ordered_json live = fields.liveStats();
      if (const auto* found = lookUp(live, key)) return *found;
    }
    if (stats) {
      if (const auto* found = lookUp(*stats, key)) return *found;
    }
    return std::nullopt;
  }
};

OrvoNativeProfilePage::OrvoNativeProfilePage(OrvoNativeProfileFields fields, QWidget* parent)
    : QWidget(parent), d_(std::make_unique<State>()) {
  d_->fields = std::move(fields);
  State& d = *d_;
  d.displayName = personalLineField(QStringLiteral("Name"), QStringLiteral("profile-display-name"), FieldAction::next);
  d.templeName = personalLineField(QStringLiteral("Temple name"), QStringLiteral("profile-temple-name"), FieldAction::done,
                                   [this] { personalUnfocus(this); });
  d.handle = personalLineField(QStringLiteral("Public handle"), QStringLiteral("profile-handle"), FieldAction::done,
                               [this] { personalUnfocus(this); });
  d.aboutMe = personalTextArea(QStringLiteral("A short introduction"), QStringLiteral("profile-about-me"), 3, 7);

  d.save = new PersonalButton(PersonalButton::Kind::primary, QStringLiteral("Save profile"), QStringLiteral("save"),
                              QStringLiteral("profile-keep-session"),
                              d.fields.saveProfile ? std::function<void()>([this] { save(); }) : std::function<void()>());
  d.notice = new StatusNotice(QString(), QStringLiteral("profile-status"));
  d.notice->hide();
  d.rings = new ProfileStat(QStringLiteral("Rings"), QString());
  d.rewardLevel = new ProfileStat(QStringLiteral("Reward level"), QString());
  d.offeringLevel = new ProfileStat(QStringLiteral("Offering level"), QString());
  d.temperatureTile = new ProfileStat(QStringLiteral("Temperature"), QString());
  d.rings->setObjectName(QStringLiteral("profile-stat-rings"));
  d.rewardLevel->setObjectName(QStringLiteral("profile-stat-reward-level"));
  d.offeringLevel->setObjectName(QStringLiteral("profile-stat-offering-level"));
  d.temperatureTile->setObjectName(QStringLiteral("profile-stat-temperature"));

  auto* list = new ProgramList(
      QStringLiteral("profile-overview-list"),
      {new Section(QStringLiteral("Your name"), std::nullopt, d.displayName),
       new Section(QStringLiteral("Temple identity"), std::nullopt, d.templeName),
       new Section(QStringLiteral("Public handle"), std::nullopt, d.handle),
       new Section(QStringLiteral("About You"), std::nullopt, d.aboutMe), d.save, d.notice,
       new Section(QStringLiteral("Temple stats"), std::nullopt,
                   new WrapRow({d.rings, d.rewardLevel, d.offeringLevel, d.temperatureTile}, 8))});

  QList<QWidget*> actions;
  if (d.fields.loadStats) {
    d.refresh = new OrvoButton(OrvoButtonKind::icon, QString());
    d.refresh->setObjectName(QStringLiteral("profile-refresh"));
    d.refresh->setIconName(QStringLiteral("refresh"));
    d.refresh->setAccessibleName(QStringLiteral("Refresh profile"));
    OrvoTooltip::install(d.refresh, QStringLiteral("Refresh profile"));
    // No press sound: an icon button runs its action directly.
    connect(d.refresh, &QAbstractButton::clicked, this, [this] { loadStats(); });
    actions.append(d.refresh);
  }
  auto* frame = new NativeProgramFrame({QStringLiteral("profile"), QStringLiteral("Identity"), QStringLiteral("Your name and temple"),
                                        QStringLiteral("account_circle"), d.fields.onBack, d.fields.onHome, list, actions});
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame);

  // The callback redraws only the stat tiles, so running it leaves the text fields and the notice
  // alone. The tiles must exist by now, because refreshStats() writes to them.
  if (d.fields.activity) d.fields.activity(this, [this] { refreshStats(); });
  // Needed even though loadStats() refreshes too: without a loader that call returns at once and
  // the tiles would stay blank.
  refresh();
  loadStats();
}

OrvoNativeProfilePage::~OrvoNativeProfilePage() = default;

bool OrvoNativeProfilePage::isLoading() const { return d_->loading; }
bool OrvoNativeProfilePage::isSaving() const { return d_->saving; }

QString OrvoNativeProfilePage::stat(const QString& key) const {
  const std::optional<nlohmann::ordered_json> value = d_->value(key.toUtf8().constData());
  const std::optional<QString> text = value ? numberText(*value) : std::nullopt;
  return text.value_or(QStringLiteral("Not available"));
}

QString OrvoNativeProfilePage::temperature() const {
  if (const auto value = d_->value("templeTemperature")) {
    if (const std::optional<QString> text = numberText(*value)) return *text;
  }
  const std::optional<qint64> used = d_->fields.usageToday ? d_->fields.usageToday() : std::nullopt;
  if (!used) return QStringLiteral("Not available");
  // Usage is divided by 1000 and read as seconds; a negative figure counts as 0 and a part second
  // is dropped. For 3725000 this gives 3725, shown as 1:02:05: 3725 / 3600 is 1, 62 % 60 is 2 and
  // 3725 % 60 is 5. Hours are not wrapped at 24.
  const qint64 seconds = std::max<qint64>(0, *used) / 1000;
  return QStringLiteral("%1:%2:%3 used today")
      .arg(seconds / 3600)
      .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QCoro::Task<void> OrvoNativeProfilePage::loadStats() {
  if (!d_->fields.loadStats || d_->loading || d_->saving) co_return;
  // The page may be destroyed while the load is awaited; this pointer then turns null.
  const QPointer<OrvoNativeProfilePage> self(this);
  d_->loading = true;
  refresh();
  // Copied into the coroutine so the callable outlives the page's own copy while the load runs.
  const auto load = d_->fields.loadStats;
  std::optional<nlohmann::ordered_json> record;
  try {
    record = co_await load();
  } catch (...) {
    // The community's own sentences are not shown: every failure reads the same.
    orvoLog("Profile", QStringLiteral("Profile load failed: ") + orvoFailureTypeName(std::current_exception()));
  }
  // Must come before d_ is touched again after the await.
  if (!self) co_return;
  State& d = *d_;
  // All four values are checked before any field changes: a record that cannot be merged whole is
  // not merged at all.
  std::optional<std::array<QString, 4>> values;
  // A null record is a successful load of nothing: the four texts stay empty and the stats become
  // an empty object. An array, a plain number or a failed load leaves values unset and leads to
  // the failure message.
  if (record && (record->is_object() || record->is_null())) {
    values.emplace();
    for (int i = 0; i < 4; ++i) {
      const auto* found = lookUp(*record, kProfileKeys[i]);
      if (!found) continue;
      if (!found->is_string()) {
        values.reset();
        break;
      }
      (*values)[i] = QString::fromStdString(found->get<std::string>());
    }
  }
  if (values) {
    d.stats = record->is_null() ? nlohmann::ordered_json::object() : *record;
    for (int i = 0; i < 4; ++i) {
      const QString key = QString::fromLatin1(kProfileKeys[i]);
      // A field the member edited since the last load keeps the edit.
      if (d.fieldText(i) == d.loadedValues.value(key)) d.setFieldText(i, (*values)[i]);
      // Updated even when the edit was kept. With A loaded, B typed and C arriving, the field
      // keeps B but is compared with C next time.
      d.loadedValues.insert(key, (*values)[i]);
    }
    if (d.status == kRefreshFailed) d.status.reset();
  } else {
    d.status = kRefreshFailed;
  }
  d.loading = false;
  refresh();
}

// Checks the name, marks the page as saving, awaits the callback and reports the outcome. A second
// call while one is running returns at once.
QCoro::Task<void> OrvoNativeProfilePage::save() {
  if (!d_->fields.saveProfile || d_->saving) co_return;
  State& d = *d_;
  personalUnfocus(this);
  // Only the name is required. It is tested after trimming, so spaces alone are refused, while the
  // other three texts may be sent empty.
  const QString name = orvoTrim(d.displayName->text());
  if (name.isEmpty()) {
    d.status = QStringLiteral("Enter your name before saving.");
    refresh();
    co_return;
  }
  const QPointer<OrvoNativeProfilePage> self(this);
  d.saving = true;
  d.status.reset();
  refresh();
  const auto saveProfile = d.fields.saveProfile;
  bool saved = false;
  try {
    // The trimmed texts go out but the fields and loadedValues stay as they are, so an edited
    // field still counts as edited until a load returns the same text.
    co_await saveProfile(name, orvoTrim(d.templeName->text()), orvoTrim(d.handle->text()), orvoTrim(d.aboutMe->text()));
    saved = true;
  } catch (...) {
    orvoLog("Profile", QStringLiteral("Profile save failed: ") + orvoFailureTypeName(std::current_exception()));
  }
  if (!self) co_return;
  d_->status = saved ? QStringLiteral("Shared profile saved.") : QStringLiteral("Profile save was not confirmed.");
  d_->saving = false;
  refresh();
}

// Copies the loading, saving and status values into the widgets. It does not watch them, so a
// change to one must be followed by a call.
void OrvoNativeProfilePage::refresh() {
  State& d = *d_;
  if (d.refresh) d.refresh->setEnabled(!d.loading && !d.saving);
  d.save->setLabel(d.saving ? QStringLiteral("Saving…") : QStringLiteral("Save profile"));
  d.save->setBusy(d.saving);
  d.notice->show(d.status);
  refreshStats();
}

void OrvoNativeProfilePage::refreshStats() {
  d_->rings->setValue(stat(QStringLiteral("ringCount")));
  d_->rewardLevel->setValue(stat(QStringLiteral("rewardLevel")));
  // The tile and its key differ in name: the offering level is read from altarLevel.
  d_->offeringLevel->setValue(stat(QStringLiteral("altarLevel")));
  d_->temperatureTile->setValue(temperature());
}
