/*
 * Defines the port interfaces' virtual destructors out of line, so deleting an implementation
 * through a port pointer runs the implementation's own destructor first.
 */
#include "app/ports/orvo_root_ports.h"

OrvoVavuRuvezOwnerPort::~OrvoVavuRuvezOwnerPort() = default;
OrvoVavuRuvezHostPort::~OrvoVavuRuvezHostPort() = default;
OrvoJournalLockPort::~OrvoJournalLockPort() = default;
OrvoJournalSavePort::~OrvoJournalSavePort() = default;
OrvoUsageTimelineReader::~OrvoUsageTimelineReader() = default;
OrvoDailyActivityReporterPort::~OrvoDailyActivityReporterPort() = default;
OrvoStartingProvisionPort::~OrvoStartingProvisionPort() = default;
