// A read-only, selectable view of a long plain text (a document, a log) in one of the theme's
// text styles, scrolling vertically with branded scroll bars. It lays out only what is in view, so
// texts of megabytes open at once; the text is never read as markup.
#pragma once

#include <QtWidgets/QPlainTextEdit>

#include "app/toolkit/orvo_theme_data.h"

class OrvoTextView : public QPlainTextEdit {
  Q_OBJECT
 public:
  using Role = OrvoTextStyle OrvoTextTheme::*;

  explicit OrvoTextView(const QString& text = QString(), QWidget* parent = nullptr);
  // The theme's style the text starts from (bodyLarge unless set).
  void setRole(Role role);
  // Laid over the role's style; a colour here wins over the theme's. A style's height is the line
  // height as a multiple of the font size.
  void setStyleOverride(const OrvoTextStyle& style);
  OrvoTextStyle effectiveStyle() const;

 protected:
  bool event(QEvent* event) override;

 private:
  void restyle();
  Role role_ = &OrvoTextTheme::bodyLarge;
  OrvoTextStyle override_;
  OrvoTheme styledWith_;  // the theme of the last restyle; a show under the same one skips it
};

// Qt's line breaker, breaking a word at the line's end, takes time that grows with the square of
// a run with nowhere to break: a minified file or a pasted blob of a megabyte takes minutes. While
// the editor holds a run longer than any line, its lines break anywhere instead (in time that
// grows with the length); once no such run is left they break between words again. It keeps a
// mark in the user data of each block that holds such a run.
void orvoBreakLongRunsAnywhere(QPlainTextEdit* edit);
