// Rovoda Maps: personal mind maps (a tree of titled nodes under one root) edited as an indented
// list, kept in a list for the open studio only. No storage, public-map or fusion service is
// connected, and each feature that would need one says so.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

#include "app/ports/orvo_native_programs.h"

struct OrvoRovodaMapNode {
  QString id;
  std::optional<QString> parentId;
  QString title;
  bool isRoot = false;

  OrvoRovodaMapNode copyWith(const QString& newTitle) const { return {id, parentId, newTitle, isRoot}; }
  bool operator==(const OrvoRovodaMapNode&) const = default;
};

struct OrvoPersonalRovodaMap {
  QString id;
  QString title;
  QList<OrvoRovodaMapNode> nodes;
  QDateTime updatedAt;
  bool changedSinceBlessing = false;

  // Keeps the id; title and nodes where none is given; never blessed.
  OrvoPersonalRovodaMap copyWith(const QDateTime& newUpdatedAt, std::optional<QString> newTitle = std::nullopt,
                                 std::optional<QList<OrvoRovodaMapNode>> newNodes = std::nullopt) const;
};

struct OrvoDepthRovodaNode {
  OrvoRovodaMapNode node;
  int depth = 0;
};

// "Mind Map" with "Ideas" and "Tasks" under it.
OrvoPersonalRovodaMap orvoNewPersonalRovodaMap();
// Depth-first, in list order, from the nodes without a parent (else those flagged root). A node
// whose parent is missing is left out; a node reached again through a parent cycle is listed once.
QList<OrvoDepthRovodaNode> orvoFlattenRovodaMap(const QList<OrvoRovodaMapNode>& nodes);

// The studio; it never calls a host operation.
QWidget* orvoCanonicalRovodaMaps(std::function<void()> onBack, std::function<void()> onHome, OrvoRovodaMapsAdapters adapters);
