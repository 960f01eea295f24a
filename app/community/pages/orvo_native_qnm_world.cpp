/*
 * Builds a page of three views, a directory, a cluster view and a settings form, and moves between
 * them inside one stacked layout. The constructor frames the views in the order of the View enum,
 * which ties the pages of the stack and the entries of notices_ to the enum's numbers. Presses and
 * the scaffold's back and home calls end in short methods that change the view through showView or
 * the message through setStatus. One optional status serves the whole page, and it shows only in
 * the notice of the current view.
 */
#include "app/community/pages/orvo_native_qnm_world.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QStackedLayout>

#include "app/community/pages/qnm_kit.h"
#include "app/library/style/orvo_codex_style.h"
#include "app/chrome/orvo_phone_scaffold.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/orvo_community_presentation.h"
#include "app/theme/tamberlo_material.h"

namespace {

// A rounded panel in the community panel colour holding one text.
class WorldNotice : public QWidget {
 public:
  // The key becomes the object name. Long words may break, so a long unbroken text does not
  // dictate the width of the panel.
  WorldNotice(const QString& text, const QString& key) {
    setObjectName(key);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    text_ = qnmText(text, &OrvoTextTheme::bodyMedium);
    text_->setWordWrap(true);
    text_->setBreaksLongWords(true);
    column->addWidget(text_);
  }
  void setText(const QString& text) { text_->setText(text); }
  QString text() const { return text_->text(); }

 protected:
  // The colour is looked up at each paint and not stored, so a changed theme needs no more than a
  // repaint here.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(orvoCommunityPanel(this, OrvoThemeScope::of(this)->colorScheme.surfaceContainerHighest));
    painter.drawRoundedRect(QRectF(rect()), 14, 14);
  }

 private:
  OrvoText* text_;
};

// The Zovud look of the app's theme, which steps aside where the branded look is in force (the
// community colours then come from it, and the texts must match them).
class WorldThemeScope : public OrvoThemeScope {
 public:
  // No parent exists yet, so the scope starts from a default theme and follow() derives the real
  // one later. The zero duration makes that switch immediate.
  explicit WorldThemeScope(QWidget* child) : OrvoThemeScope(orvoCodexTheme(OrvoTheme())) {
    setAnimationDuration(0);
    setChild(child);
  }

 protected:
  bool event(QEvent* event) override {
    // The page is built before it is placed: look again once it is shown where it stands.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show ||
        event->type() == orvoThemeChangeEventType()) {
      follow();
    }
    const bool handled = OrvoThemeScope::event(event);
    // A child added late may have styled itself before it stood under this scope, so the widgets
    // below are notified again, after the base class has handled the event.
    if (event->type() == QEvent::ChildAdded) orvoNotifyThemeBelow(this);
    return handled;
  }

 private:
  // The theme is taken from the parent, not from this scope, so the codex look is derived afresh
  // each time and not laid over its own earlier result. Under the branded look the parent's theme
  // passes through unchanged.
  void follow() {
    const OrvoTheme above = OrvoThemeScope::of(parentWidget());
    setTheme(orvoBrandedLookAt(parentWidget()) ? above : orvoCodexTheme(above));
  }
};

// The result goes into the object name of the view's scrolling list, for example
// "qnm-world-settings-list". The last return covers a value outside the three enumerators.
const char* worldViewName(OrvoNativeQnmWorld::View view) {
  switch (view) {
    case OrvoNativeQnmWorld::View::directory: return "directory";
    case OrvoNativeQnmWorld::View::cluster: return "cluster";
    case OrvoNativeQnmWorld::View::settings: return "settings";
  }
  return "directory";
}

OrvoButton* worldButton(OrvoButtonKind kind, const QString& text, const QString& icon, const QString& key) {
  auto* button = new OrvoButton(kind, text);
  button->setIconName(icon);
  button->setObjectName(key);
  return button;
}

}  // namespace

OrvoNativeQnmWorld::OrvoNativeQnmWorld(QList<OrvoWorldCluster> clusters, QWidget* parent)
    : QWidget(parent), clusters_(std::move(clusters)), views_(new QStackedLayout) {
  setObjectName(QStringLiteral("orvo-native-qnm-world"));
  // One frame per view: a scrolling list of the title, the subtitle, the status and the children.
  const auto frame = [this](View view, const QString& title, const QString& subtitle, QList<QWidget*> children) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kQnmPageMargin, 12, kQnmPageMargin, kQnmPageMargin);
    column->setSpacing(14);
    column->addWidget(qnmText(title, &OrvoTextTheme::headlineMedium, false, 700));
    column->addWidget(qnmText(subtitle, &OrvoTextTheme::bodyMedium, true));
    auto* notice = new WorldNotice(QString(), QStringLiteral("qnm-world-status"));
    notice->hide();
    // The order of the frame calls fixes both this index and the page's index in views_. Directory
    // must come first, cluster second and settings third, because showView and setStatus use
    // int(View) as the index into both.
    notices_ << notice;
    column->addWidget(notice);
    for (QWidget* child : children) column->addWidget(child);
    // The stretch takes up spare height, so the children stay together at the top of a tall view.
    column->addStretch(1);
    OrvoScrollView* scroll = qnmScroll(content);
    scroll->setObjectName(QStringLiteral("qnm-world-") + QLatin1String(worldViewName(view)) + QStringLiteral("-list"));
    views_->addWidget(scroll);
  };

  // Directory.
  auto* actions = new QWidget;
  auto* row = new QHBoxLayout(actions);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  OrvoButton* refreshButton = worldButton(OrvoButtonKind::filled, QStringLiteral("Refresh Directory"),
                                          QStringLiteral("refresh"), QStringLiteral("qnm-world-refresh"));
  orvoConnectPress(refreshButton, [this] { refresh(); });
  row->addWidget(refreshButton, 1);
  OrvoButton* pin =
      worldButton(OrvoButtonKind::outlined, QString(), QStringLiteral("location_on"), QStringLiteral("qnm-world-open-settings"));
  pin->setFixedSize(56, 56);
  // The button has an icon but no text, so the tooltip carries its name.
  OrvoTooltip::install(pin, QStringLiteral("My world location"));
  orvoConnectPress(pin, [this] { openSettings(); });
  row->addWidget(pin);
  QList<QWidget*> directory{
      new WorldNotice(QStringLiteral("The original 3D Earth is represented as a sorted geographic directory. Firebase still "
                                     "owns member visibility, coordinates, identity, and presence."),
                      QStringLiteral("qnm-world-adapter-boundary")),
      actions};
  // This tests the member, because the parameter was already moved from in the initializer list.
  // It is decided once, while the page is built.
  if (clusters_.isEmpty()) {
    directory << new WorldNotice(QStringLiteral("No verified world-directory clusters are loaded. No example members "
                                                "or locations have been invented."),
                                 QStringLiteral("qnm-world-empty"));
  }
  frame(View::directory, QStringLiteral("Velmor World"),
        QStringLiteral("World directory → location cluster → member → private message"), directory);

  // Cluster: nothing leads here while the directory lists no cluster.
  frame(View::cluster, QStringLiteral("World Directory"), QStringLiteral("No cluster selected"),
        {new WorldNotice(QStringLiteral("Return and choose a verified location cluster."), QStringLiteral("qnm-world-cluster-empty"))});

  // Settings.
  QList<QWidget*> settings{new WorldNotice(
      QStringLiteral("The service stores detailed location privately and publishes only the resolved general-area "
                     "directory record when visibility is on."),
      QStringLiteral("qnm-world-location-boundary"))};
  const QList<std::pair<QString, QString>> labels{{QStringLiteral("Postal code"), QStringLiteral("qnm-world-postal")},
                                                  {QStringLiteral("City"), QStringLiteral("qnm-world-city")},
                                                  {QStringLiteral("State or region"), QStringLiteral("qnm-world-state")},
                                                  {QStringLiteral("Country"), QStringLiteral("qnm-world-country")}};
  // The labels' order is the order on the form, and each key becomes the object name that field()
  // searches for.
  for (const auto& [label, key] : labels) {
    auto* field = new OrvoTextField(label);
    field->setVariant(OrvoFieldVariant::filled);
    field->setObjectName(key);
    fields_ << field;
    settings << field;
  }
  // Country is the last label in the list, so last() is its field. A label added after it would
  // get this text instead.
  fields_.last()->setText(QStringLiteral("United States"));
  auto* visibleRow = new QWidget;
  visibleRow->setObjectName(QStringLiteral("qnm-world-visible"));
  auto* visibleColumn = new QVBoxLayout(visibleRow);
  visibleColumn->setContentsMargins(0, 0, 0, 0);
  visibleColumn->setSpacing(2);
  visibility_ = new OrvoSwitch(QStringLiteral("Show my general area in Velmor World"));
  visibility_->setObjectName(QStringLiteral("qnm-world-visible-switch"));
  visibleColumn->addWidget(visibility_);
  visibleColumn->addWidget(
      qnmText(QStringLiteral("The exact private location is not shown to other members."), &OrvoTextTheme::bodySmall, true));
  // The switch calls the function that the sound controls return, and the lambda given to them
  // stores the new state in visible_. Connecting that lambda directly would leave the sound
  // controls out.
  const std::function<void(bool)> onVisible = OrvoOsSoundControls::toggle(this, [this](bool on) { visible_ = on; });
  connect(visibility_, &OrvoSwitch::toggled, this, [onVisible](bool on) { onVisible(on); });
  settings << visibleRow;
  OrvoButton* save = worldButton(OrvoButtonKind::filled, QStringLiteral("Save Verified Location"), QStringLiteral("save"),
                                 QStringLiteral("qnm-world-save-location"));
  save->setFixedHeight(56);
  orvoConnectPress(save, [this] { saveLocation(); });
  settings << save;
  frame(View::settings, QStringLiteral("My World Location"),
        QStringLiteral("Private address details and public map visibility"), settings);

  auto* stack = new QWidget;
  // The stacked layout was filled before it belonged to a widget. Setting it here makes the stack
  // widget the parent of the framed views.
  stack->setLayout(views_);
  // The scaffold keeps these two callbacks, so they hold a guarded pointer. Once the page is
  // destroyed it reads as null and a late call does nothing.
  QPointer<OrvoNativeQnmWorld> self(this);
  OrvoPhoneScaffold::Fields fields;
  fields.child = new WorldThemeScope(qnmRoyalScaffold(stack, nullptr, QStringLiteral("qnm-world-page")));
  fields.onBack = [self] { if (self) self->back(); };
  fields.onHome = [self] { if (self) self->home(); };
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new OrvoPhoneScaffold(std::move(fields)));
  // This comes last because it needs the filled stack and the complete list of notices.
  showView(View::directory);
}

// Compares object names, so "qnm-world-city" finds the second field. An unknown key gives null,
// which callers must check for.
OrvoTextField* OrvoNativeQnmWorld::field(const QString& key) const {
  for (OrvoTextField* field : fields_) {
    if (field->objectName() == key) return field;
  }
  return nullptr;
}

// The status is applied again because the current view decides which notice may show it. A status
// that the caller has not reset therefore moves along to the new view. It is passed by value, so
// setStatus moves from a copy and not from the member it assigns.
void OrvoNativeQnmWorld::showView(View view) {
  view_ = view;
  views_->setCurrentIndex(int(view));
  setStatus(status_);
}

// Each notice gets the same text, but only the one at the current view's index becomes visible. In
// settings, index 2, a status shows in the third notice while the first two stay hidden. Without a
// status the text is emptied and all of them are hidden.
void OrvoNativeQnmWorld::setStatus(std::optional<QString> status) {
  status_ = std::move(status);
  for (int i = 0; i < notices_.size(); ++i) {
    auto* notice = static_cast<WorldNotice*>(notices_[i]);
    notice->setText(status_.value_or(QString()));
    notice->setVisible(i == int(view_) && status_.has_value());
  }
}

void OrvoNativeQnmWorld::refresh() {
  setStatus(QStringLiteral("The authenticated QNM world-directory adapter is not connected."));
}

void OrvoNativeQnmWorld::openSettings() {
  // The reset must come before showView, which would otherwise carry the directory's message into
  // the settings view.
  status_.reset();
  showView(View::settings);
}

void OrvoNativeQnmWorld::saveLocation() {
  // Takes the focus from the page's focused child, if there is one, before the message appears.
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  setStatus(QStringLiteral("Location saving requires verified identity, Firebase, and geocoding adapters."));
}

// From the cluster or settings view this returns to the directory and drops the selection and the
// status. Only in the directory does it leave the page, and without a navigator it then does
// nothing. From settings, two calls are needed to leave.
void OrvoNativeQnmWorld::back() {
  if (view_ == View::directory) {
    if (OrvoNavigator* navigator = OrvoNavigator::maybeOf(this)) navigator->pop();
    return;
  }
  selected_.reset();
  status_.reset();
  showView(View::directory);
}

void OrvoNativeQnmWorld::home() {
  if (OrvoNavigator* navigator = OrvoNavigator::maybeOf(this)) {
    // The test holds only for the first entry of the navigator's routes, so the pages above it are
    // closed. With an empty list, value(0) gives null instead of reading out of range.
    navigator->popUntil([navigator](OrvoRoute* route) { return navigator->routes().value(0) == route; });
  }
}
