// The Zovud look: any theme turned into a deep navy dark theme with violet (or, on artifact
// surfaces, blue) accents and serif headings. Inside the branded workspace look it steps aside.
#pragma once

#include "app/toolkit/orvo_theme_data.h"

// `base` unchanged when it carries the branded look's extension; otherwise a copy in the Zovud
// look. `artifacts` is true for artifact surfaces (blue accent and lines).
OrvoTheme orvoCodexTheme(const OrvoTheme& base, bool artifacts = false);

#include "app/toolkit/orvo_theme_scope.h"

// Tells every widget below `scope` that the theme changed, so a subtree built before it was placed
// there restyles for the theme it is under now.
void orvoNotifyThemeBelow(QWidget* scope);

// A theme scope that shows orvoCodexTheme of the theme in force above it, and follows that theme
// (and a move to another parent) without an animation of its own.
class OrvoCodexThemeScope : public OrvoThemeScope {
  Q_OBJECT
 public:
  explicit OrvoCodexThemeScope(QWidget* child = nullptr, bool artifacts = false, QWidget* parent = nullptr);
  void setArtifacts(bool artifacts);
  bool artifacts() const { return artifacts_; }

 protected:
  bool event(QEvent* event) override;

 private:
  void follow();
  bool artifacts_;
};
