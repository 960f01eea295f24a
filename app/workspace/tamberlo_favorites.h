// The favourites bar along the bottom of the home workspace: up to eight favourite destinations of
// the launcher catalog, opened with one press and managed through a dialog and a picker.
#pragma once

#include <QtCore/QHash>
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
class OrvoListRow;
class OrvoPreferences;
class OrvoScrollBar;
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
  // The bar that moves the slots sideways, shown while they do not fit.
  OrvoScrollBar* sidewaysBar() const { return sideways_; }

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
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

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
  void placeSideways();
  void snapTo(int offset);
  void holdFocus();
  void returnFocus();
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
  // The view's own bar would take the slots' lower part; this one lies over their lower edge.
  OrvoScrollBar* sideways_;
  int step_ = 0;  // one slot's width while the slots scroll, else 0
  int heldSlot_ = -1;  // the slot whose focus the strip holds while the slots are disabled
  QList<OrvoButton*> slotButtons_;
  QPointer<QWidget> manageList_;
  std::function<void()> redrawManage_;
};

// The picker's list: a column as tall as all its matches that makes row widgets only for the
// matches in view (and one beyond each edge), the first and the last, and one that holds the
// focus, the pointer or a press; rows leaving are handed to rows coming into view. Tab and
// Shift+Tab step through every match, scrolling to it.
class OrvoTamberloPickerRows : public QWidget {
  Q_OBJECT
 public:
  struct Entry {
    QString id, title, subtitle, icon;
  };
  explicit OrvoTamberloPickerRows(QList<Entry> entries, QWidget* parent = nullptr);

  // The entries shown, by index into the entries, in order.
  void setMatches(QList<int> matches);
  // The ids of what the list holds, in order.
  QStringList matchIds() const;
  // The row made for the match at that place, if one is made.
  OrvoListRow* rowAt(int place) const;
  // Where the match at that place stands in the column.
  QRect placeRect(int place) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // A title may take two lines: how tall the rows are depends on the width.
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 Q_SIGNALS:
  void chosen(const QString& id);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  struct Sizes {
    QSize hint, minimum;
  };
  struct Measured {
    int width = 0;
    QSize hint{0, 0}, minimum{0, 0};
    QList<int> tops;  // each match's top, then the column's end
  };
  // At the column's present width, or at `width`.
  const Measured& measured() const;
  const Measured& measuredAt(int width) const;
  const Sizes& sizesOf(int entry) const;
  int heightOf(int entry, int width) const;
  OrvoListRow* spareRow() const;
  void bind(OrvoListRow* row, int entry) const;
  int textsOf(const OrvoListRow* row) const;  // the entry whose texts the row holds, or -1
  OrvoListRow* bindNew(int entry);  // a spare row bound to the entry, now the entry's
  void remeasure();
  void release(int entry);
  void relayout();
  void place();
  void placeOnce();
  void orderTabs();
  int placeOf(const QWidget* row) const;
  QScrollArea* view() const;

  QList<Entry> entries_;
  QList<int> matches_;
  QList<int> placeOfEntry_;  // by entry: its place among the matches, or -1
  QHash<int, OrvoListRow*> bound_;  // by entry
  mutable QList<OrvoListRow*> spare_;
  mutable QHash<const QWidget*, int> entryOf_;  // the entry each row was last bound to
  // A row's width depends on its subtitle's line count and its icon, not on its texts.
  mutable QHash<int, Sizes> sizes_;
  // Its height on its title's lines too: by width (a view asks at more than one), by entry (-1 not yet).
  mutable QHash<int, QList<int>> heights_;
  mutable std::optional<Measured> measured_;
  QPointer<QWidget> watched_;
  bool placing_ = false, again_ = false;
};

// The picker for one slot: a search over the destinations; completes with the chosen id or none.
QCoro::Task<std::optional<QString>> orvoPickFavorite(QWidget* context, int slot,
                                                     QList<OrvoRingPressDestination> destinations);
