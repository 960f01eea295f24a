/*
 * Gives the transport interface's virtual destructor its one out-of-line definition.
 */
#include "app/trinity/trinity_browser_transport.h"

TrinityBrowserTransport::~TrinityBrowserTransport() = default;
