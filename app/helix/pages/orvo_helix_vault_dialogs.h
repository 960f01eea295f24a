// The pieces of the vault import: the account profile setup page, the layer choices, the GPS area
// dialog and the key card dialog. Each dialog stops quietly when its page has gone.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include "app/helix/orvo_helix_vault.h"
#include "app/helix/pages/orvo_helix_pages.h"

class OrvoCheckbox;

// The 30 questions of the account profile, in the order their answers are sent.
const QStringList& orvoHelixProfileQuestions();

// Pushes the profile setup page ("Set up Single Helix") over the context and waits for it: true
// once the questions and password were sent with vault.setup, false when it was left before.
QCoro::Task<bool> orvoHelixProfileSetup(QWidget* context, OrvoHelixVault vault);

// The three Helix layers as check rows, in the order 1, 2, 3. A tap hands the callback a copy of the
// selection with that layer added at the end or removed; the owner shows it with setSelected.
class OrvoHelixLayerChoices : public QWidget {
  Q_OBJECT
 public:
  OrvoHelixLayerChoices(QList<int> selected, std::function<void(QList<int>)> onChanged, bool enabled = true,
                        QWidget* parent = nullptr);
  void setSelected(QList<int> selected);
  QList<int> selected() const { return selected_; }

 private:
  void toggle(int layer);

  QList<int> selected_;
  std::function<void(QList<int>)> onChanged_;
  OrvoCheckbox* boxes_[3] = {};
};

// The GPS area dialog ("Helix 2 · GPS area"): {"latitude", "longitude", "name", "radius"}, or none
// when it was closed without one.
QCoro::Task<std::optional<nlohmann::ordered_json>> orvoHelixChoosePlace(QWidget* context, OrvoHelixClient client,
                                                                        OrvoHelixEnvironment environment);

// What the key card shows and saves of one import.
struct OrvoHelixKeyCardFacts {
  QString name;             // the file's name
  QString cloudId;          // the import's cloud id
  nlohmann::ordered_json card;  // the state's "keyCard": "roomNumber" and "room" {"sector", "wing", "hallway", "door"}
};

// The eight lines of the key card file, each ended by a line feed.
QString orvoHelixKeyCardText(const OrvoHelixKeyCardFacts& facts);

// The key card dialog ("Your Helix key card"): true when the user continues, false when cancelled.
// Saving writes the card into the Downloads folder of `home`, checking the account between steps.
QCoro::Task<bool> orvoHelixKeyCard(QWidget* context, OrvoHelixKeyCardFacts facts, QString home, OrvoHelixClient client,
                                   OrvoHelixEnvironment environment);
