/*
 * Lets a person edit a tree of named nodes, keep several such maps in memory and switch between a
 * personal and a public tab. The studio widget owns the open map and the list of saved maps; its
 * methods change that state first and then call sync(), which redraws everything from it. Editing
 * a node and choosing a saved map happen on pushed pages, whose result comes back as the QVariant
 * they are popped with. Nodes are stored as a flat list linked by parent ids, and
 * orvoFlattenRovodaMap() turns that list into indented rows. Saved maps last as long as the studio
 * does.
 */
#include "app/native/native_profile_rovoda_maps.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <algorithm>

#include "app/common/orvo_text.h"
#include "app/native/native_profile_kit.h"
#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"

// Both types travel inside a QVariant when a pushed page is popped: a node from the editor, a map
// from the saved list. Without these declarations fromValue() and canConvert() below would not
// compile for them.
Q_DECLARE_METATYPE(OrvoRovodaMapNode)
Q_DECLARE_METATYPE(OrvoPersonalRovodaMap)

OrvoPersonalRovodaMap OrvoPersonalRovodaMap::copyWith(const QDateTime& newUpdatedAt, std::optional<QString> newTitle,
                                                      std::optional<QList<OrvoRovodaMapNode>> newNodes) const {
  // An argument left at nullopt keeps the present title or nodes, while an empty string or list
  // that is passed does replace them. The id is carried over, so the copy still counts as the same
  // map when it is saved; the last field becomes false whatever it was before.
  return OrvoPersonalRovodaMap{id, newTitle.value_or(title), newNodes.value_or(nodes), newUpdatedAt, false};
}

// The node ids are built from the map's own id, so the two children can name their root before any
// node exists. With the map id "rovoda-map-7" the root is "rovoda-map-7-root", and the other two
// carry that as their parent.
OrvoPersonalRovodaMap orvoNewPersonalRovodaMap() {
  const QString id = canonicalLocalId(QStringLiteral("rovoda-map"));
  const QString root = id + QStringLiteral("-root");
  return OrvoPersonalRovodaMap{id,
                               QStringLiteral("Mind Map"),
                               {OrvoRovodaMapNode{root, std::nullopt, QStringLiteral("Mind Map"), true},
                                OrvoRovodaMapNode{id + QStringLiteral("-ideas"), root, QStringLiteral("Ideas"), false},
                                OrvoRovodaMapNode{id + QStringLiteral("-tasks"), root, QStringLiteral("Tasks"), false}},
                               canonicalNow(),
                               false};
}

// Lists the nodes depth first, each parent directly before its descendants, with the depth used
// for indenting. A new map gives Mind Map at 0, then Ideas at 1 and Tasks at 1. The input order
// decides only the order among siblings and among starting nodes.
QList<OrvoDepthRovodaNode> orvoFlattenRovodaMap(const QList<OrvoRovodaMapNode>& nodes) {
  QList<OrvoDepthRovodaNode> out;
  if (nodes.isEmpty()) return out;
  QHash<QString, QList<qsizetype>> children;
  QList<qsizetype> starts;
  for (qsizetype i = 0; i < nodes.size(); ++i) {
    // Indexes are grouped by parent id in one pass, so a child may stand before its parent in the
    // list, and finding the children later needs no further search.
    if (nodes[i].parentId) {
      children[*nodes[i].parentId].append(i);
    } else {
      starts.append(i);
    }
  }
  // Every node has a parent here, as when the root itself is part of a cycle. The isRoot mark then
  // decides where to begin; if no node carries it either, the result is empty.
  if (starts.isEmpty()) {
    for (qsizetype i = 0; i < nodes.size(); ++i) {
      if (nodes[i].isRoot) starts.append(i);
    }
  }
  // A map from elsewhere may hold a parent cycle: a node already listed is not entered again.
  QList<bool> visited(nodes.size(), false);
  // An explicit stack takes the place of recursion, so a very deep map does not use up the call
  // stack.
  struct Step {
    qsizetype index;
    int depth;
  };
  for (const qsizetype start : std::as_const(starts)) {
    QList<Step> stack{{start, 0}};
    while (!stack.isEmpty()) {
      const Step step = stack.takeLast();
      if (visited[step.index]) continue;
      visited[step.index] = true;
      out.append(OrvoDepthRovodaNode{nodes[step.index], step.depth});
      const QList<qsizetype> below = children.value(nodes[step.index].id);
      // Pushed in reverse because takeLast() takes the newest entry. For children A and B the
      // stack receives B, then A; A comes off first and its whole subtree is listed before B.
      for (auto it = below.crbegin(); it != below.crend(); ++it) stack.append(Step{*it, step.depth + 1});
    }
  }
  return out;
}

namespace {

const char kRovodaFused[] = "Rovoda Mind fusion is not connected. The personal map was not changed and no blessing was invented.";

OrvoButton* compactAction(const char* key, const char* label, const char* icon, NativeAction action) {
  auto* button = new OrvoButton(OrvoButtonKind::outlined, QString::fromLatin1(label));
  button->setIconName(QString::fromLatin1(icon));
  button->setObjectName(QString::fromLatin1(key));
  button->setMinimumHeight(52);
  nativeConnectAction(button, std::move(action));
  return button;
}

// One row of the node list. The outer widget carries only the indent, while the inner card holds
// the icon, the title button that opens the node and the button that adds a child. The card copies
// what it needs from the node, so a changed node shows up only when sync() builds a new card.
class RovodaNodeCard : public NativeKitWidget {
 public:
  RovodaNodeCard(const OrvoRovodaMapNode& node, int depth, std::function<void()> onOpen, std::function<void()> onAddChild)
      : root_(node.isRoot), depth_(depth) {
    setObjectName(QStringLiteral("rovoda-map-node-") + node.id);
    auto* row = new QHBoxLayout(this);
    // Depth 4 and deeper share the deepest indent.
    row->setContentsMargins(16 * std::min(depth, 4), 4, 0, 4);
    card_ = new QWidget;
    // The card is a plain QWidget without a paintEvent of its own; its fill and border are drawn
    // from eventFilter() when its paint event passes through.
    card_->installEventFilter(this);
    auto* inner = new QHBoxLayout(card_);
    inner->setContentsMargins(12, 4, 4, 4);
    icon_ = new OrvoIcon(root_ ? QStringLiteral("hub") : QStringLiteral("radio_button_unchecked"), 22);
    inner->addWidget(icon_);
    title_ = new OrvoButton(OrvoButtonKind::text, node.title);
    title_->setObjectName(QStringLiteral("rovoda-map-open-") + node.id);
    title_->setTextElideMode(Qt::ElideRight);  // a node named with one long word keeps to its card
    title_->setMinimumHeight(48);
    title_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    nativeConnectAction(title_, nativeAction(std::move(onOpen)));
    inner->addWidget(title_, 1);
    OrvoButton* add = orvoIconButton(QStringLiteral("add_circle_outline"), QStringLiteral("Add connected node"),
                                     QStringLiteral("rovoda-map-add-child-") + node.id);
    nativeConnectAction(add, nativeAction(std::move(onAddChild)));
    inner->addWidget(add);
    add_ = add;
    row->addWidget(card_, 1);
  }

  int depth() const { return depth_; }
  // Read back from the layout: 0 at depth 0, 32 at depth 2, and 64 at depth 4 as well as at depth
  // 9.
  int indent() const { return layout()->contentsMargins().left(); }
  QString title() const { return title_->text(); }

 protected:
  // Holds the colours that depend on the look, so they are set here and not in the constructor,
  // where they would stay fixed when the presentation changes.
  void restyle() override {
    const NativeLook& l = look();
    icon_->setColor(l.action);
    OrvoButtonStyle style;
    OrvoTextStyle text;
    text.size = 16;
    text.weight = root_ ? 800 : 600;
    text.color = l.ink;
    style.textStyle = text;
    style.foregroundColor = orvoEnabledStates(l.ink);
    style.minimumSize = QSizeF(0, 48);
    title_->setStyleOverride(style);
    // On the card's fill, in the card's own accent rather than the theme's icon colour.
    OrvoButtonStyle add;
    add.iconColor = orvoEnabledStates(l.action);
    if (add_) add_->setStyleOverride(add);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == card_ && event->type() == QEvent::Paint) {
      QPainter painter(card_);
      painter.setRenderHint(QPainter::Antialiasing);
      const NativeLook& l = look();
      // The half pixel inset puts the middle of the 1 pixel border on pixel centres; drawn on the
      // rectangle's very edge, half of the line would be cut off. The root stands out by its
      // accent border and panel fill.
      orvoPaintShape(painter, QRectF(card_->rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                     OrvoShape{OrvoCornerRadii::all(14), OrvoBorderSide{root_ ? l.action : QColor::fromRgba(0x338CA8D4), 1}},
                     root_ ? l.panel : l.surface);
    }
    return NativeKitWidget::eventFilter(watched, event);
  }

 private:
  bool root_;
  int depth_;
  OrvoButton* add_ = nullptr;
  QWidget* card_;
  OrvoIcon* icon_;
  OrvoButton* title_;
};

// Edits one node on a copy and never touches the map itself. Saving pops the page with the changed
// copy, which editNode() waits for and puts into the map; going back pops it without a node.
class RovodaNodePage : public QWidget {
 public:
  RovodaNodePage(OrvoRovodaMapNode node, std::function<void()> onHome) : node_(std::move(node)) {
    setObjectName(QStringLiteral("personal-node-editor"));
    title_ = new OrvoTextField(QStringLiteral("Node title"));
    title_->setHint(QStringLiteral("Note..."));
    title_->setObjectName(QStringLiteral("personal-node-title"));
    title_->setText(node_.title);
    auto* save = new NativeButton(QStringLiteral("Save Node"), QStringLiteral("check"), nativeAction([this] { this->save(); }));
    save->button()->setObjectName(QStringLiteral("personal-node-save"));
    CanonicalPage::Fields page;
    page.title = node_.isRoot ? QStringLiteral("Map Title") : QStringLiteral("Connected Node");
    page.subtitle = QStringLiteral("Personal Rovoda Map");
    page.children = {title_, canonicalSpaced(save, 12)};
    page.listKey = QStringLiteral("personal-node-editor-list");
    page.onBack = [this] { canonicalMaybePop(this); };
    page.onHome = std::move(onHome);
    CanonicalPage::fill(this, std::move(page));
    // The page is not yet on any stack while its constructor runs, so the focus waits for the next
    // turn of the event loop. With title_ as the timer's context, the call is dropped if the field
    // is gone by then.
    QTimer::singleShot(0, title_, [field = QPointer<OrvoTextField>(title_)] {
      if (field) field->lineEdit()->setFocus();
    });
  }

 private:
  void save() {
    const QString title = orvoTrim(title_->text());
    // An empty title keeps the page open and pops nothing, so a node cannot lose its name here.
    if (title.isEmpty()) return;
    canonicalPopWith(this, QVariant::fromValue(node_.copyWith(title)));
  }

  OrvoRovodaMapNode node_;
  OrvoTextField* title_;
};

// Works on its own copy of the saved maps. Choosing a map pops the page with that map as its
// value; deleting one keeps the page open and has to change two lists, the studio's through
// onDelete_ and the copy shown here.
class SavedRovodaMapsPage : public QWidget {
 public:
  SavedRovodaMapsPage(QList<OrvoPersonalRovodaMap> maps, std::function<void(QString)> onDelete, std::function<void()> onHome)
      : maps_(std::move(maps)), onDelete_(std::move(onDelete)) {
    setObjectName(QStringLiteral("saved-rovoda-maps-page"));
    status_ = new CanonicalStatus(QString(), false, QStringLiteral("saved-rovoda-maps-status"));
    auto* rowsBox = new QWidget;
    rows_ = new QVBoxLayout(rowsBox);
    rows_->setContentsMargins(0, 12, 0, 0);
    rows_->setSpacing(8);
    CanonicalPage::Fields page;
    page.title = QStringLiteral("Saved Mind Maps");
    page.subtitle = QStringLiteral("Load or delete a personal map");
    page.children = {status_, rowsBox};
    page.listKey = QStringLiteral("saved-rovoda-maps-list");
    page.onBack = [this] { canonicalMaybePop(this); };
    page.onHome = std::move(onHome);
    CanonicalPage::fill(this, std::move(page));
    status_->set(maps_.isEmpty() ? QStringLiteral("Personal-map storage is not connected.")
                                 : QStringLiteral("Showing maps saved during this session."),
                 false);
    sync();
  }

 private:
  void remove(const QString& id) {
    if (onDelete_) onDelete_(id);
    maps_.removeIf([&id](const OrvoPersonalRovodaMap& map) { return map.id == id; });
    status_->set(QStringLiteral("Map removed from this session list."), false);
    sync();
  }

  // Rebuilds all rows from maps_, so it has to follow each change of that list. An empty list gets
  // a single muted line in place of the rows.
  void sync() {
    canonicalClearColumn(rows_);
    if (maps_.isEmpty()) {
      auto* none = new CanonicalLine(QStringLiteral("No saved maps yet"), CanonicalLine::Tone::muted);
      none->setObjectName(QStringLiteral("saved-rovoda-maps-empty"));
      rows_->addWidget(none);
      return;
    }
    // The row's lambdas capture the map or its id by value, because the elements of maps_ move or
    // disappear when another row is deleted.
    for (const OrvoPersonalRovodaMap& map : std::as_const(maps_)) {
      auto* row = new QWidget;
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(0, 0, 0, 0);
      auto* card = new CanonicalActionCard(
          QStringLiteral("map"), map.title.isEmpty() ? QStringLiteral("Untitled Map") : map.title, canonicalDate(map.updatedAt),
          [this, map] { canonicalPopWith(this, QVariant::fromValue(map)); }, QStringLiteral("saved-rovoda-map-") + map.id);
      card->setMinimumHeight(52);
      line->addWidget(card, 1);
      OrvoButton* remove = orvoIconButton(QStringLiteral("delete_outline"), QStringLiteral("Delete map"),
                                          QStringLiteral("saved-rovoda-map-delete-") + map.id);
      const QString id = map.id;
      // The removal clears the row that holds this very button, so it waits until the click has
      // returned. The page is the timer's context: if it closes first, nothing runs.
      nativeConnectAction(remove, nativeAction([this, id] { QTimer::singleShot(0, this, [this, id] { this->remove(id); }); }));
      line->addWidget(remove);
      rows_->addWidget(row);
    }
  }

  QList<OrvoPersonalRovodaMap> maps_;
  std::function<void(QString)> onDelete_;
  CanonicalStatus* status_;
  QVBoxLayout* rows_;
};

// Rebuilt from its start every time the Public tab is chosen.
class PublicRovodaMapsLibrary : public QWidget {
 public:
  PublicRovodaMapsLibrary() {
    setObjectName(QStringLiteral("public-rovoda-maps-list"));
    newMap_ = new NativeButton(QStringLiteral("New Map"), QStringLiteral("add"), nativeAction([this] { create(); }));
    newMap_->button()->setObjectName(QStringLiteral("public-rovoda-maps-new"));
    loader_ = canonicalLoader(24, QStringLiteral("public-rovoda-maps-loading"));
    status_ = new CanonicalStatus(QString(), false, QStringLiteral("public-rovoda-maps-status"));
    statusBox_ = canonicalSpaced(status_, 10);
    empty_ = canonicalSpaced(new CanonicalLine(QStringLiteral("No public maps yet"), CanonicalLine::Tone::muted), 10);
    empty_->setObjectName(QStringLiteral("public-rovoda-maps-empty"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("profile-collection-header"));
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->addWidget(newMap_);
    headerColumn->addWidget(loader_);
    headerColumn->addWidget(statusBox_);
    headerColumn->addWidget(empty_);
    column->addWidget(header);
    // Comes last because load() ends in sync(), which uses the button, loader, status box and
    // empty line made above.
    load();
  }

 private:
  // Finishes at once, without waiting for anything: loading_ is already false at the first sync(),
  // so the loader is hidden and the empty line shows together with the status.
  void load() {
    loading_ = false;
    status_->set(QStringLiteral("Public Rovoda Maps require the Firebase/QNM adapter. No public maps are being simulated."), false);
    hasStatus_ = true;
    sync();
  }

  // Changes the status text only; no map is made and the list stays empty.
  void create() {
    status_->set(QStringLiteral("Public-map creation adapter is not connected."), false);
    hasStatus_ = true;
    sync();
  }

  void sync() {
    newMap_->setBusy(loading_);
    loader_->setVisible(loading_);
    // The wrapper is hidden and not just the status inside it, so the 10 pixel gap above goes too.
    statusBox_->setVisible(hasStatus_);
    empty_->setVisible(!loading_);
  }

  bool loading_ = true;
  bool hasStatus_ = false;
  NativeButton* newMap_;
  QWidget* loader_;
  CanonicalStatus* status_;
  QWidget* statusBox_;
  QWidget* empty_;
};

// A tab that only shows whether it is selected. A tap merely calls onTap; the studio then decides
// and sets both tabs through setSelected(), so the two cannot disagree.
class RovodaTabButton : public NativeKitWidget {
 public:
  RovodaTabButton(const char* key, const char* label, std::function<void()> onTap)
      : button_(new OrvoButton(OrvoButtonKind::filled, QString::fromLatin1(label))) {
    button_->setObjectName(QString::fromLatin1(key));
    button_->setMinimumHeight(52);
    button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    nativeConnectAction(button_, nativeAction(std::move(onTap)));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(button_);
  }
  void setSelected(bool selected) {
    selected_ = selected;
    // The colours depend on selected_ as well as on the look, and a change of selection is no
    // change of look, so the restyle is called by hand.
    restyle();
  }
  bool selected() const { return selected_; }

 protected:
  void restyle() override {
    const NativeLook& l = look();
    const QColor background = selected_ ? l.action : l.surface;
    // On the gold fill the page's dark ground reads; a light one does not.
    const QColor foreground = selected_ ? nativeInkOnPage(l, l.pageBackground) : l.ink;
    OrvoButtonStyle style;
    style.minimumSize = QSizeF(0, 52);
    style.backgroundColor = orvoEnabledStates(background);
    style.foregroundColor = orvoEnabledStates(foreground);
    OrvoTextStyle text;
    text.size = 15;
    text.weight = 800;
    text.color = foreground;
    style.textStyle = text;
    button_->setStyleOverride(style);
  }

 private:
  OrvoButton* button_;
  bool selected_ = false;
};

// Holds the open map and the maps saved so far as separate copies. Adding or renaming nodes
// changes currentMap_ alone; saveMap() is what carries those changes into sessionMaps_. Each
// public state belongs to the library widget, which is made anew by showPublic().
class RovodaMapsStudio : public QWidget {
 public:
  RovodaMapsStudio(std::function<void()> onBack, std::function<void()> onHome, OrvoRovodaMapsAdapters adapters)
      : onHome_(onHome), adapters_(adapters), currentMap_(orvoNewPersonalRovodaMap()) {
    setObjectName(QStringLiteral("rovoda-maps-studio"));
    personalTab_ = new RovodaTabButton("rovoda-maps-personal", "Personal", [this] { showPublic(false); });
    publicTab_ = new RovodaTabButton("rovoda-maps-public", "Public", [this] { showPublic(true); });

    personal_ = new QWidget;
    personal_->setObjectName(QStringLiteral("rovoda-maps-personal-list"));
    auto* column = new QVBoxLayout(personal_);
    column->setContentsMargins(0, 12, 0, 0);
    auto* actions = new QWidget;
    auto* wrap = new QGridLayout(actions);
    wrap->setContentsMargins(0, 0, 0, 0);
    wrap->setSpacing(8);
    // The saved-maps action returns its task, which ends only when the pushed page has closed; the
    // other three finish within the click.
    actions_ = {compactAction("rovoda-maps-new", "New Map", "add", nativeAction([this] { newMap(); })),
                compactAction("rovoda-maps-save", "Save Map", "save", nativeAction([this] { saveMap(); })),
                compactAction("rovoda-maps-saved", "Saved Maps", "folder_open", [this]() -> QCoro::Task<void> { return openSavedMaps(); }),
                compactAction("rovoda-maps-fuse", "Fuse Map", "auto_awesome", nativeAction([this] { fuseMap(); }))};
    // Fills a grid of two columns row by row: action 2, Saved Maps, lands in row 1, column 0.
    for (int i = 0; i < actions_.size(); ++i) wrap->addWidget(actions_[i], i / 2, i % 2);
    column->addWidget(actions);
    loader_ = canonicalLoader(24, QStringLiteral("rovoda-maps-loading"));
    column->addWidget(loader_);
    status_ = new CanonicalStatus(QString(), false, QStringLiteral("rovoda-maps-status"));
    statusBox_ = canonicalSpaced(status_, 10);
    column->addWidget(statusBox_);
    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 14, 0, 6);
    auto* heading = new CanonicalLine(QStringLiteral("CONNECTED NODES"), CanonicalLine::Tone::action, 13, 900);
    headerRow->addWidget(heading, 1);
    count_ = new CanonicalLine(QString(), CanonicalLine::Tone::muted, 13, 700);
    count_->setObjectName(QStringLiteral("rovoda-maps-count"));
    headerRow->addWidget(count_);
    column->addWidget(header);
    auto* nodesBox = new QWidget;
    nodes_ = new QVBoxLayout(nodesBox);
    nodes_->setContentsMargins(0, 0, 0, 0);
    nodes_->setSpacing(2);
    column->addWidget(nodesBox);

    publicBox_ = new QWidget;
    publicColumn_ = new QVBoxLayout(publicBox_);
    publicColumn_->setContentsMargins(0, 12, 0, 0);

    CanonicalPage::Fields page;
    page.title = QStringLiteral("Rovoda Maps");
    page.subtitle = QStringLiteral("Personal connected-node studio");
    page.children = {new NativeActionRow({personalTab_, publicTab_}), personal_, publicBox_};
    page.listKey = QStringLiteral("rovoda-maps-scroll");
    page.bodyKey = QStringLiteral("rovoda-maps-body");
    page.onBack = std::move(onBack);
    page.onHome = onHome_;
    page_ = CanonicalPage::fill(this, std::move(page));
    // The first sync() needs all the widgets above, and it hides the public box, the loader and
    // the still empty status.
    sync();
  }

 private:
  // The public column is emptied on every switch. Going to Personal therefore drops the library,
  // and coming back shows a new one with its first status text.
  void showPublic(bool show) {
    showPublic_ = show;
    canonicalClearColumn(publicColumn_);
    if (show) publicColumn_->addWidget(new PublicRovodaMapsLibrary);
    sync();
  }

  // The new node goes to the end of the flat list, yet it appears under its parent, after the
  // earlier children, because the rows follow parent ids. A child of Ideas in a new map is the
  // fourth node stored but the third row shown, at depth 2.
  void addChild(const OrvoRovodaMapNode& parent) {
    QList<OrvoRovodaMapNode> nodes = currentMap_.nodes;
    nodes.append(OrvoRovodaMapNode{canonicalLocalId(QStringLiteral("rovoda-node")), parent.id, QStringLiteral("New Node"), false});
    currentMap_ = currentMap_.copyWith(canonicalNow(), std::nullopt, nodes);
    setStatus(QStringLiteral("Connected node added. Open it to edit the title."), true);
    sync();
  }

  // Takes the node by value: the coroutine is suspended while the editor is open, and the card
  // whose lambda supplied the node may be deleted in that time.
  QCoro::Task<void> editNode(OrvoRovodaMapNode node) {
    const QPointer<RovodaMapsStudio> self(this);
    const QVariant answer = co_await pushCanonical(this, new RovodaNodePage(node, onHome_));
    // The studio may have been destroyed during the wait, so self is checked before any member is
    // used. An answer that holds no node means the editor was left without saving.
    if (!self || !answer.canConvert<OrvoRovodaMapNode>()) co_return;
    const OrvoRovodaMapNode edited = answer.value<OrvoRovodaMapNode>();
    QList<OrvoRovodaMapNode> nodes = currentMap_.nodes;
    // Found by id in the list as it stands now, since a position remembered from before the wait
    // might no longer fit.
    const auto same = std::find_if(nodes.begin(), nodes.end(), [&](const OrvoRovodaMapNode& n) { return n.id == edited.id; });
    if (same != nodes.end()) *same = edited;
    // The root's title doubles as the map's title: renaming the root to "Trip" also makes the map
    // appear as "Trip" among the saved maps. For other nodes, nullopt leaves the map title alone.
    currentMap_ = node.isRoot ? currentMap_.copyWith(canonicalNow(), edited.title, nodes) : currentMap_.copyWith(canonicalNow(), std::nullopt, nodes);
    sync();
  }

  void saveMap() {
    if (busy_) return;
    // The copy gives the map a new time stamp, which the saved list shows under its title.
    const OrvoPersonalRovodaMap saved = currentMap_.copyWith(canonicalNow());
    busy_ = true;
    currentMap_ = saved;
    // A map that was saved before is replaced where it stands, and a new one goes to the front.
    // Saving A, then B, then A again leaves the order B, A.
    const auto same = std::find_if(sessionMaps_.begin(), sessionMaps_.end(),
                                   [&](const OrvoPersonalRovodaMap& m) { return m.id == saved.id; });
    if (same != sessionMaps_.end()) {
      *same = saved;
    } else {
      sessionMaps_.prepend(saved);
    }
    busy_ = false;
    setStatus(QStringLiteral("Mind Map saved for this session only; personal-map storage is not connected."), false);
    sync();
  }

  void newMap() {
    // The new map has its own id, so saving it adds an entry and does not overwrite the map that
    // was open.
    currentMap_ = orvoNewPersonalRovodaMap();
    setStatus(QStringLiteral("New personal Rovoda Map opened."), true);
    sync();
  }

  // The page gets a copy of sessionMaps_, so its deletions come back through the callback. That
  // callback touches only the saved list: a deleted map that is still open stays open, and saving
  // it puts it back at the front.
  QCoro::Task<void> openSavedMaps() {
    const QPointer<RovodaMapsStudio> self(this);
    const auto remove = [self](const QString& id) {
      if (self) self->sessionMaps_.removeIf([&id](const OrvoPersonalRovodaMap& m) { return m.id == id; });
    };
    const QVariant answer = co_await pushCanonical(this, new SavedRovodaMapsPage(sessionMaps_, remove, onHome_));
    if (!self || !answer.canConvert<OrvoPersonalRovodaMap>()) co_return;
    // The loaded map keeps its id, so a later save replaces the entry it came from.
    currentMap_ = answer.value<OrvoPersonalRovodaMap>();
    setStatus(QStringLiteral("Mind Map loaded."), true);
    sync();
  }

  void fuseMap() {
    if (busy_) return;
    setStatus(QString::fromLatin1(kRovodaFused), false);
    sync();
  }

  // Stores the message without showing it; a sync() has to follow. The text is never reset to
  // nullopt, so the box, once shown, stays until another message replaces its text.
  void setStatus(const QString& text, bool ok) {
    statusText_ = text;
    statusOk_ = ok;
  }

  // The single place where state reaches the widgets. Each method that changes the map, tab,
  // status or busy flag calls it last, and it changes none of that state itself, so an extra call
  // does no harm.
  void sync() {
    if (page_) {
      page_->setHeading(showPublic_ ? QStringLiteral("Public Rovoda Maps") : QStringLiteral("Rovoda Maps"),
                        showPublic_ ? QStringLiteral("Living project threads shared through QNM")
                                    : QStringLiteral("Personal connected-node studio"));
    }
    personalTab_->setSelected(!showPublic_);
    publicTab_->setSelected(showPublic_);
    personal_->setVisible(!showPublic_);
    publicBox_->setVisible(showPublic_);
    for (OrvoButton* action : std::as_const(actions_)) action->setEnabled(!busy_);
    loader_->setVisible(busy_);
    statusBox_->setVisible(statusText_.has_value());
    if (statusText_) status_->set(*statusText_, statusOk_);
    count_->setText(QString::number(currentMap_.nodes.size()));
    // The cards are thrown away and built again, so a pointer to a card must not be kept across a
    // sync().
    canonicalClearColumn(nodes_);
    for (const OrvoDepthRovodaNode& entry : orvoFlattenRovodaMap(currentMap_.nodes)) {
      const OrvoRovodaMapNode node = entry.node;
      // Both lambdas own a copy of the node, because the flattened list ends with this loop.
      // Adding a child waits for the next event loop turn, since it rebuilds the cards, including
      // the one clicked; editing rebuilds them only after its page has closed.
      nodes_->addWidget(new RovodaNodeCard(
          node, entry.depth, [this, node] { (void)editNode(node); },
          [this, node] { QTimer::singleShot(0, this, [this, node] { addChild(node); }); }));
    }
  }

  std::function<void()> onHome_;
  OrvoRovodaMapsAdapters adapters_;
  OrvoPersonalRovodaMap currentMap_;
  // Newly saved maps stand at the front; no two entries share an id, as saveMap() replaces a
  // match.
  QList<OrvoPersonalRovodaMap> sessionMaps_;
  bool showPublic_ = false;
  bool busy_ = false;
  // nullopt until the first message, which keeps the status box hidden on a fresh page.
  std::optional<QString> statusText_;
  bool statusOk_ = false;
  CanonicalPage* page_ = nullptr;
  RovodaTabButton* personalTab_;
  RovodaTabButton* publicTab_;
  QWidget* personal_;
  QList<OrvoButton*> actions_;
  QWidget* loader_;
  CanonicalStatus* status_;
  QWidget* statusBox_;
  CanonicalLine* count_;
  QVBoxLayout* nodes_;
  QWidget* publicBox_;
  QVBoxLayout* publicColumn_;
};

}  // namespace

// The widget is returned without a parent, so the caller has to place it in a parent or delete it.
QWidget* orvoCanonicalRovodaMaps(std::function<void()> onBack, std::function<void()> onHome, OrvoRovodaMapsAdapters adapters) {
  return new RovodaMapsStudio(std::move(onBack), std::move(onHome), adapters);
}
