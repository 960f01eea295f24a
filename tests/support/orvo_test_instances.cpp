// The one instantiation of the class templates orvo_test_instances.h declares.
#include "tests/support/orvo_test_instances.h"

// Each line pairs with an extern template declaration in the header. Add or remove both together:
// a declaration without its instantiation here can leave test programs with undefined symbols when
// they link.
template class nlohmann::basic_json<nlohmann::ordered_map>;
template struct nlohmann::ordered_map<std::string, nlohmann::ordered_json>;
template class std::vector<nlohmann::ordered_json>;
template class nlohmann::detail::serializer<nlohmann::ordered_json>;
template struct QArrayDataPointer<QString>;
template struct QtPrivate::QMovableArrayOps<QString>;
template struct QHashPrivate::Data<QHashPrivate::Node<QString, QHashDummyValue>>;
template struct QHashPrivate::Data<QHashPrivate::Node<QString, QString>>;
template class QHash<QString, QString>;
template class QSet<QString>;
