// The games menu: the eight released games under "GAMES & ORIGINALS", as a list on narrow screens
// and as the tablet catalogue of cards when a branded presentation holds a window at least 760
// wide. The layout is chosen afresh at every resize and look change. Doruzur and the Living Bible
// open pages of their own; the others open the seven-game page for their kind.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

#include "app/ports/orvo_route_ids.h"

class OrvoAuthController;
class QScrollArea;

struct GameCatalogEntry {
  QString title;
  QString blurb;
  QString icon;
  std::optional<GameKind> kind;
};

// The released games in the menu's order, built once.
const QList<GameCatalogEntry>& _releasedGameCatalog();

// One game's tile: the list row on a narrow screen, the card on a wide one.
class _GameTile : public QWidget {
  Q_OBJECT
 public:
  _GameTile(QString title, QString blurb, QString icon, std::function<void()> onTap, bool wide, double textScale,
            QWidget* parent = nullptr);
  const QString& title() const { return title_; }
  bool isWide() const { return wide_; }
  void tap();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString title_;
  std::function<void()> onTap_;
  bool wide_;
};

class OrvoLiteThreeGames : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWideWidth = 760;

  explicit OrvoLiteThreeGames(OrvoAuthController* auth = nullptr, QWidget* parent = nullptr);

  // Columns of the tablet grid for the width it has: one per 360 pixels (scaled up with larger
  // text, never down), 1 to 3.
  static int columnsFor(double availableWidth, double textScale);
  // A wide tile's height.
  static double tileHeightFor(double textScale);

  bool isWideLayout() const { return wide_; }
  QList<_GameTile*> tiles() const;
  OrvoAuthController* auth() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool wantsWide() const;
  void rebuild();
  void layoutGrid();
  QWidget* makePage(const GameCatalogEntry& entry) const;
  void open(QWidget* page);

  QPointer<OrvoAuthController> auth_;
  QWidget* body_ = nullptr;
  QWidget* grid_ = nullptr;
  QList<_GameTile*> gridTiles_;
  std::optional<bool> built_;  // the layout the body was built for
  bool wide_ = false;
};
