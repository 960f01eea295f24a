// nlohmann/json.hpp as the shared precompiled headers hold it: the whole library, less the bodies
// of its two string literal operators ("..."_json and "..."_json_pointer). Nothing here uses them,
// yet their bodies make every compile that sees the library instantiate nlohmann::json's parser
// and pointer code again (about half a second each), since a precompiled header keeps no
// instantiations. The macros turn each operator into a deleted declaration (a use fails to
// compile) and its body into a template nothing instantiates.
#pragma once

#include <cstddef>

#undef JSON_USE_GLOBAL_UDLS
#define JSON_USE_GLOBAL_UDLS 0
#define _json                                          \
  _json(const char*, std::size_t) = delete;            \
  template <typename>                                  \
  nlohmann::json orvoUnusedJsonLiteral
#define _json_pointer                                  \
  _json_pointer(const char*, std::size_t) = delete;    \
  template <typename>                                  \
  nlohmann::json::json_pointer orvoUnusedJsonPointerLiteral
#include <nlohmann/json.hpp>
#undef _json
#undef _json_pointer
