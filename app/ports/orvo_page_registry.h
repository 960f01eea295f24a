// The page registry: the pages of other subsystems that the shell opens, each known by its inputs
// record (one record per page, holding the page's inputs in order).
//
// The subsystem that owns a page declares nothing here: its inputs record lives in a header of
// app/ports (the home's pages in orvo_home_pages.h; a program adds its own header beside it),
// and its orvoRegister… call fills the slot:
//   registry.pages.set<OrvoLiteBibleInputs>([](const OrvoLiteBibleInputs& in) { return new MyShelf(in); });
// The shell opens it with
//   QWidget* page = registry.pages.make(OrvoLiteBibleInputs{...});
// which answers null while nothing is registered; the caller then takes the page's own refusal path.
#pragma once

#include <QtCore/QtGlobal>
#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>

class QWidget;

class OrvoPageRegistry {
 public:
  template <typename Inputs>
  using Factory = std::function<QWidget*(const Inputs&)>;

  // Registers the page made from `Inputs`. Each page has one owner: registering it twice is a
  // wiring fault (the later factory wins in a release build).
  template <typename Inputs>
  void set(Factory<Inputs> factory) {
    Q_ASSERT_X(!isRegistered<Inputs>(), "OrvoPageRegistry::set", "page registered twice");
    factories_[std::type_index(typeid(Inputs))] = std::make_shared<const Factory<Inputs>>(std::move(factory));
  }

  template <typename Inputs>
  bool isRegistered() const {
    return find<Inputs>() != nullptr;
  }

  // A new page without a parent (the caller owns it), or null when nothing is registered.
  template <typename Inputs>
  QWidget* make(const Inputs& inputs) const {
    const Factory<Inputs>* factory = find<Inputs>();
    return factory ? (*factory)(inputs) : nullptr;
  }

 private:
  template <typename Inputs>
  const Factory<Inputs>* find() const {
    const auto it = factories_.find(std::type_index(typeid(Inputs)));
    if (it == factories_.end()) return nullptr;
    const auto* factory = static_cast<const Factory<Inputs>*>(it->second.get());
    return *factory ? factory : nullptr;
  }

  std::unordered_map<std::type_index, std::shared_ptr<const void>> factories_;
};
