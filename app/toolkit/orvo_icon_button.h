#pragma once

#include <QString>

class OrvoButton;

// An icon-only button: `label` is both its accessible name and its tooltip, since the icon alone says
// nothing to a screen reader or to a user who has not learnt it yet.
OrvoButton* orvoIconButton(const QString& icon, const QString& label, const QString& objectName = QString());
