// The favourites bar along the bottom of the home workspace: up to eight favourite destinations of
// the launcher catalog, opened with one press and managed through a dialog and a picker.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/ports/orvo_ring_press_destination.h"

class OrvoButton;
class OrvoPreferences;
class OrvoTamberloStackedButton;
class QHBoxLayout;
class QScrollArea;

using OrvoFavoriteSlots = QList<std::optional<QString>>;

// The eight slots under "orvo.tamberlo.favorites.v1": a list of exactly eight ids, "" for empty.
class OrvoTamberloFavoritesStore {
 public:
  static constexpr const char kKey[] = "orvo.tamberlo.favorites.v1";
  static constexpr int kSlotCount = 8;
  using Opener = std::function<QCoro::Task<OrvoPreferences*>()>;

  // Without an opener, the process-wide preference store.
  explicit OrvoTamberloFavoritesStore(Opener open = {});

  // Eight slots; an entry becomes its slot only when it is one of `allowedIds`. Fails when the
  // preference store cannot be read (a later call reads it again).
  QCoro::Task<OrvoFavoriteSlots> load(QSet<QString> allowedIds) const;
  // Fails with the argument error "Requires eight slots" for another length, and with the state
  // error "Favorites could not be saved" when the store did not write.
  QCoro::Task<void> save(OrvoFavoriteSlots slots) const;

 private:
  Opener open_;
};

class OrvoTamberloFavoritesBar : public QWidget {
  Q_OBJECT
 public:
  using OnOpen = std::function<QCoro::Task<void>(QString id)>;

  OrvoTamberloFavoritesBar(QList<OrvoRingPressDestination> destinations, OnOpen onOpen,
                           OrvoTamberloFavoritesStore store, QWidget* parent = nullptr);

  // A new list from the home: the slots are filtered again, nothing is loaded or saved.
  void setDestinations(QList<OrvoRingPressDestination> destinations);

  const OrvoFavoriteSlots& slots() const { return slots_; }
  bool isLoaded() const { return loaded_; }
  bool isSaving() const { return saving_; }
  bool isOpening() const { return opening_; }
  // The eligible destinations in order (no empty id, enabled, never "social/section/more").
  QList<OrvoRingPressDestination> eligible() const;
  // The shown slot buttons, keyed by slot index.
  QList<OrvoButton*> slotButtons() const { return slotButtons_; }
  OrvoTamberloStackedButton* favesButton() const { return faves_; }

  // Opens the slot's destination (ignored while busy or when it holds nothing eligible).
  QCoro::Task<void> activate(int slot);
  // Puts an id (or nothing) into a slot and saves; answers whether it was saved.
  QCoro::Task<bool> assign(int slot, std::optional<QString> id);
  // The management dialog; completes when it closes.
  QCoro::Task<void> manage();

  // The picker's matching rule: every word of the (already trimmed, lower-case) query occurs in
  // the destination's title, group label, blurb and keywords.
  static QList<OrvoRingPressDestination> matches(const QList<OrvoRingPressDestination>& destinations,
                                                 const QString& query);
  // The width of one slot for the room left and the number of filled slots.
  static double slotWidth(double room, int filled);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QCoro::Task<void> load();
  QCoro::Task<bool> reloadForAssign();
  QCoro::Task<void> pick(int slot);
  void setEligible(QList<OrvoRingPressDestination> destinations);
  OrvoFavoriteSlots filtered(const OrvoFavoriteSlots& slots) const;
  const OrvoRingPressDestination* destinationAt(int slot) const;
  void rebuildSlots();
  void updateEnabled();
  void layoutSlots();
  void restyle();
  void message(const QString& text);

  QList<QString> order_;
  QHash<QString, OrvoRingPressDestination> byId_;
  OnOpen onOpen_;
  OrvoTamberloFavoritesStore store_;
  OrvoFavoriteSlots slots_;
  bool loaded_ = false;
  bool loadSucceeded_ = false;
  bool saving_ = false;
  bool opening_ = false;
  int loadGeneration_ = 0;

  OrvoTamberloStackedButton* faves_;
  QScrollArea* scroll_;
  QWidget* strip_;
  QList<OrvoButton*> slotButtons_;
  QPointer<QWidget> manageList_;
  std::function<void()> redrawManage_;
};

// The picker for one slot: a search over the destinations; completes with the chosen id or none.
QCoro::Task<std::optional<QString>> orvoPickFavorite(QWidget* context, int slot,
                                                     QList<OrvoRingPressDestination> destinations);
