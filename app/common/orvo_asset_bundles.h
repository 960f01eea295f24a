// The asset bundles beside the program: binary resource files whose contents keep their ":/assets/..."
// paths once registered. Registering maps each file, so nothing is read until it is used.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

// Registers every "*.rcc" bundle in the folder (once per file for the process); answers the names
// of the bundles that could not be registered. A missing folder registers nothing.
QStringList orvoRegisterAssetBundles(const QString& folder);
