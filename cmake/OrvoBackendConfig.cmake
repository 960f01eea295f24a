# Backend addresses, the project id and the web key are build-time values with empty defaults:
# a build without any of them runs signed out and every cloud page says which service is not
# connected; a build with only some of them set fails at start and names the first one missing.
set(ORVO_FIREBASE_PROJECT_ID "" CACHE STRING "Backend project id")
# The token service names the project by its number; left empty, the number is taken from the app
# id (1:<number>:web:...).
set(ORVO_FIREBASE_PROJECT_NUMBER "" CACHE STRING "Backend project number (default: the one in the app id)")
set(ORVO_FIREBASE_API_KEY "" CACHE STRING "Backend project web key (the Linux web app's key)")
set(ORVO_FIREBASE_APP_ID "" CACHE STRING "Backend app id of the Linux app (1:number:web:hex)")
set(ORVO_ACCOUNT_EMAIL_DOMAIN "" CACHE STRING "Domain of the fixed account e-mail addresses")
# The explicit emulator mode (local stand-ins of the identity service, document store and object
# storage on 127.0.0.1 or ::1), e.g. "identity=127.0.0.1:9099,firestore=127.0.0.1:8080"; the
# environment variable of the same name wins over it. Empty by default: the real backend.
set(ORVO_EMULATOR_HOSTS "" CACHE STRING "Local emulator hosts of the identity, document-store and storage services")
set(ORVO_IDENTITY_BASE_URL "" CACHE STRING "Identity service base address (https)")
set(ORVO_TOKEN_BASE_URL "" CACHE STRING "Token service base address (https)")
set(ORVO_FUNCTIONS_BASE_URL "" CACHE STRING "Cloud functions base address (https)")
set(ORVO_FIRESTORE_BASE_URL "" CACHE STRING "Document store base address (https)")
set(ORVO_STORAGE_BASE_URL "" CACHE STRING "Object storage base address (https)")
set(ORVO_STORAGE_BUCKET "" CACHE STRING "Object storage bucket of the backend project")
set(ORVO_CHAT_BACKEND_URL "" CACHE STRING "Chat backend base address (https)")
set(ORVO_RESEARCH_BACKEND_URL "" CACHE STRING "Research backend base address (https)")
# The public Zovud library: the artifact host (catalogs, books, models) and the host of its two
# public functions, each a host name with an optional ":port".
set(ORVO_CODEX_ARTIFACT_HOST "" CACHE STRING "Public library artifact host")
set(ORVO_CODEX_FUNCTIONS_HOST "" CACHE STRING "Public library functions host")

# The DeviDivi collection: its creator's name (shown, and the only creator whose shared entries
# count; empty matches none), the home folder used when the environment names none, and the five
# reference addresses of its About text. All empty by default.
set(ORVO_DEVIDIVI_CREATOR "" CACHE STRING "DeviDivi creator's name")
set(ORVO_DEVIDIVI_FALLBACK_HOME "" CACHE STRING "DeviDivi fallback home folder")
foreach(n 1 2 3 4 5)
  set(ORVO_DEVIDIVI_REFERENCE_${n} "" CACHE STRING "DeviDivi About reference address ${n}")
endforeach()

# The Zizerod remote browser and shop: the host of the web search site the address bar searches
# on, and the retailer's official website host (one host name, no port) with the retailer's own
# seller name, which item and cart observations must name. All empty by default.
set(ORVO_BROWSER_SEARCH_HOST "" CACHE STRING "Web search site host of the remote browser")
set(ORVO_TRINITY_RETAILER_HOST "" CACHE STRING "Retailer's official website host")
set(ORVO_TRINITY_RETAILER_SELLER "" CACHE STRING "Retailer's own seller name")

# The gift-card provider's API host (one host name, no port): every provider URL must be https on
# it. Empty by default: every provider request is then refused unsent.
set(ORVO_GIFT_PROVIDER_API_HOST "" CACHE STRING "Gift-card provider API host")
# The provider's web domain (one host name): invoice payment links open only when they are https on
# it or on its "www." name. Empty by default: no payment link opens.
set(ORVO_GIFT_PROVIDER_WEB_HOST "" CACHE STRING "Gift-card provider web domain")
# The custodian's delivery address shown in the custodian inbox notice.
set(ORVO_GIFT_CUSTODIAN_ADDRESS "" CACHE STRING "Soravel custodian delivery address")

# The public US postal-code lookup the missions geocode the home ZIP code with ("/us/<zip>" under
# it, https). Empty by default: saving a ZIP code then fails with its sentence, nothing is sent.
set(ORVO_POSTAL_LOOKUP_BASE_URL "" CACHE STRING "US postal-code lookup base address (https)")

# The raster map-tile server of the maps ("<base><z>/<x>/<y>.png", https), the attribution page
# shown in "Map credits" and the product web site named in the tiles' User-Agent. Empty by
# default: every tile then shows "Map unavailable" and nothing is asked for.
set(ORVO_MAP_TILE_BASE_URL "" CACHE STRING "Raster map-tile server base address (https)")
set(ORVO_MAP_ATTRIBUTION_URL "" CACHE STRING "Map tile data attribution page")
set(ORVO_MAP_SITE_URL "" CACHE STRING "Product web site named in the map tiles' User-Agent")

set(ORVO_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/orvo_build_config.h.in" "${ORVO_GENERATED_DIR}/orvo_build_config.h" @ONLY)
