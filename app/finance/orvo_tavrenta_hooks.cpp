/*
 * Joins an asset's source and id with a NUL, so "ab" with "c" and "a" with "bc" differ, and keeps
 * one hooks object, built at first use.
 */
#include "app/finance/orvo_tavrenta_hooks.h"

#include <nlohmann/json.hpp>

QString tavrentaAssetId(const OrvoJson& asset) {
  const auto text = [&asset](const char* key) -> QString {
    if (!asset.is_object()) return {};
    const auto found = asset.find(key);
    return found != asset.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
  };
  return text("source") + QChar(u'\0') + text("id");
}

TavrentaPortfolioHooks& tavrentaPortfolioHooks() {
  static TavrentaPortfolioHooks hooks;
  return hooks;
}
