// Velmor Maps: the full-page map with the user's position from the location service, a
// destination picked by typed coordinates or a saved place's name, a saved place as the starting
// point, and the saved places and directions of the page's store. The page computes no routes; a
// route shows only when saved directions are opened.
//
// Writes wait for the first load of both lists: a write replaces the whole file, so one made
// before the load returned would replace the saved places with only the new one.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/maps/orvo_maps_store.h"
#include "app/native/kit/orvo_native_kit.h"
#include "app/ports/orvo_home_ports.h"

class MissionariesMap;
class OrvoButton;
class OrvoClock;
class OrvoLocationWatch;
class OrvoText;
class OrvoTextField;
class QScrollArea;
class QVBoxLayout;

// Normalised queries by their raw text, the least recently used dropped beyond 64.
class OrvoMapsRuntimeCache {
 public:
  static constexpr int kCapacity = 64;
  // Trimmed, lower-cased, every run of white space one blank.
  QString normalizeQuery(const QString& text);
  // The raw texts held, oldest first.
  QStringList keys() const;

 private:
  QList<std::pair<QString, QString>> entries_;
};

// The saved places by lower-cased name: the first whose name holds the query.
class OrvoMapPlaceIndex {
 public:
  OrvoMapPlaceIndex() = default;
  explicit OrvoMapPlaceIndex(QList<OrvoMapPlace> places);
  std::optional<OrvoMapPlace> find(const QString& query) const;
  const QList<OrvoMapPlace>& places() const { return places_; }

 private:
  QList<OrvoMapPlace> places_;
  QStringList lowerNames_;
};

// The page's colours: the presentation palette when there is one, else the night scheme.
struct OrvoMapsVisualSystem {
  QColor background, surface, raised, accent, text, muted, error, onAccent, selection, line;
  bool branded = false;
  static OrvoMapsVisualSystem at(const QWidget* context);
};

class OrvoMapsPage : public NativeKitWidget {
  Q_OBJECT
 public:
  // The page keeps the store while it is open; the service is the home's and outlives the page.
  OrvoMapsPage(OrvoLocationServicePort* locationService, std::shared_ptr<OrvoMapsStore> store, std::function<void()> onBack,
               std::function<void()> onHome, OrvoClock* clock = nullptr, QWidget* parent = nullptr);
  ~OrvoMapsPage() override;

  // State.
  OrvoMapCoordinate center() const { return center_; }
  const std::optional<OrvoLocationFix>& locationFix() const { return locationFix_; }
  const std::optional<OrvoMapPlace>& destination() const { return destination_; }
  const std::optional<OrvoMapPlace>& startingPlace() const { return startingPlace_; }
  const QList<OrvoMapPlace>& favorites() const { return favorites_; }
  const QList<OrvoSavedDirections>& savedDirections() const { return savedDirections_; }
  const std::optional<OrvoNavigationRoute>& route() const { return route_; }
  const QString& status() const { return status_; }
  bool isBusy() const { return busy_; }
  bool loaded() const { return loaded_; }
  bool panelOpen() const { return panelOpen_; }
  OrvoMapsRuntimeCache& queryCache() { return queryCache_; }
  MissionariesMap* map() const { return map_; }
  OrvoTextField* searchField() const { return search_; }

  // Operations of the controls.
  void find();
  void choose(const OrvoMapPlace& place);
  void chooseStartingPlace(const OrvoMapPlace& place);
  QCoro::Task<void> locate();
  void applyLocationResult(const OrvoLocationResult& result, bool recenter = false);
  void setPanelOpen(bool open);
  QCoro::Task<void> save();
  QCoro::Task<void> savedPlaces();
  QCoro::Task<void> saveCurrentDirections();
  void showSavedDirections();
  void openSavedDirections(const OrvoSavedDirections& directions);

  // The naming dialogs' answers in tests: when set, asked instead of showing the dialog.
  using NameAsker = std::function<QCoro::Task<std::optional<QString>>(QString title, QString suggested)>;
  void setNameAskerForTests(NameAsker asker) { nameAsker_ = std::move(asker); }

 Q_SIGNALS:
  void stateChanged();

 protected:
  void restyle() override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  class Pin;
  QCoro::Task<void> load();
  QCoro::Task<void> waitForLoad();
  void replaceFavorites(QList<OrvoMapPlace> places);
  void refresh();
  void rebuildPanel();
  void place();
  int panelWidth() const;
  void updateMap();
  QCoro::Task<std::optional<QString>> askName(QString title, QString fieldKey, QString suggested, QString saveLabel);
  QCoro::Task<void> deletePlace(OrvoMapPlace place, QPointer<QWidget> sheet);
  QCoro::Task<void> deleteDirections(QString id, QPointer<QWidget> sheet);
  void fillPlacesSheet(QWidget* sheet);
  void fillDirectionsSheet(QWidget* sheet);
  QString routeSummary(const OrvoNavigationRoute& route) const;

  OrvoLocationServicePort* service_;
  std::shared_ptr<OrvoMapsStore> store_;
  std::function<void()> onBack_;
  std::function<void()> onHome_;
  OrvoClock* clock_;
  NameAsker nameAsker_;

  OrvoMapsRuntimeCache queryCache_;
  OrvoMapCoordinate center_{21.3069, -157.8583};
  std::optional<OrvoLocationFix> locationFix_;
  std::optional<OrvoMapPlace> destination_;
  std::optional<OrvoMapPlace> startingPlace_;
  QList<OrvoMapPlace> favorites_;
  OrvoMapPlaceIndex placeIndex_;
  QList<OrvoSavedDirections> savedDirections_;
  std::optional<OrvoNavigationRoute> route_;
  QString status_ = QStringLiteral("Search for a destination or move around the map.");
  bool busy_ = false;
  bool loaded_ = false;
  bool panelOpen_ = true;
  std::optional<OrvoLocationStatus> lastLocationStatus_;
  std::unique_ptr<OrvoLocationWatch> watch_;
  bool settingSearch_ = false;

  MissionariesMap* map_;
  Pin* pin_;
  QWidget* top_;
  QWidget* header_;
  OrvoButton* backButton_;
  OrvoButton* homeButton_;
  OrvoText* title_;
  OrvoTextField* search_;
  OrvoButton* searchButton_;
  OrvoButton* locateButton_;
  OrvoButton* openPanel_;
  QScrollArea* panel_;
  QPointer<QWidget> panelContent_;
  QPointer<QScrollArea> chips_;
  QPointer<QWidget> placesSheet_;
  QPointer<QWidget> directionsSheet_;
};
