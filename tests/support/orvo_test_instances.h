// Class templates nearly every test compile uses, instantiated once (orvo_test_instances.cpp) rather
// than in every test compile: test code is not optimised, so each compile emitted its own copy of
// every member it called, JSON values and string lists above all. The test kinds of shared header
// hold these declarations; every test program links the one instantiation.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <string>
#include <vector>

#include "app/common/orvo_nlohmann.h"

extern template class nlohmann::basic_json<nlohmann::ordered_map>;
extern template struct nlohmann::ordered_map<std::string, nlohmann::ordered_json>;
extern template class std::vector<nlohmann::ordered_json>;
extern template class nlohmann::detail::serializer<nlohmann::ordered_json>;
extern template struct QArrayDataPointer<QString>;
extern template struct QtPrivate::QMovableArrayOps<QString>;
extern template struct QHashPrivate::Data<QHashPrivate::Node<QString, QHashDummyValue>>;
extern template struct QHashPrivate::Data<QHashPrivate::Node<QString, QString>>;
extern template class QHash<QString, QString>;
extern template class QSet<QString>;
