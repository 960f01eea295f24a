// The bytes of an asset, in place where they can be: an uncompressed resource of a registered bundle
// is read straight from its mapping, so a large asset is neither copied nor inflated.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QString>
#include <optional>

// The asset's bytes (a resource path or a file); none when it cannot be read. Bytes of a mapped
// resource stay valid for the process, since bundles are never unregistered.
std::optional<QByteArray> orvoAssetBytes(const QString& path);

// The SHA-256 digest of the bytes as 64 lowercase hexadecimal digits.
QByteArray orvoSha256Hex(QByteArrayView bytes);
