/*
 * Shows a searchable reading page: a topic gives video results, a chosen video becomes a lesson,
 * and lessons can be questioned or kept as local notes. Requests are coroutines that start when
 * ready() allows it, take a new generation_ number, set busy_, and after the wait store their
 * answer if accept() agrees. State lives in optionals such as lesson_, videos_ and error_, and
 * render() rebuilds the view from them, so a change of state has to be followed by a render. The
 * list's rows come from keyed builders run on demand. An account change or new inputs raise
 * generation_, which makes answers still under way count for nothing.
 */
#include "app/trinity/pages/orvo_trinity_tube_page.h"

#include <QtCore/QDateTime>
#include <QtCore/QEasingCurve>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollBar>
#include <algorithm>
#include <cmath>
#include <utility>

#include <qcoro/qcorofuture.h>

#include "app/account/orvo_auth_controller.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/theme/orvo_theme_markers.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_keyed_list.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_scope.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/trinity/pages/orvo_trinity_tube_rows.h"
#include "app/trinity/pages/orvo_trinity_tube_text.h"
#include "app/toolkit/orvo_wrap.h"

using namespace tube;

// Both addresses are read by info() through fromLatin1, so they have to stay plain ASCII.
const char OrvoDarirarOdadPage::kRetrievalStudy[] = "https://pubmed.ncbi.nlm.nih.gov/21252317/";
const char OrvoDarirarOdadPage::kSpacingStudy[] = "https://pubmed.ncbi.nlm.nih.gov/21574747/";

namespace {

// Shown by fail() when the exception is not one of the client's own failures, whose message would
// be shown instead.
const char kServiceSentence[] = "DarirarOdad could not complete this request. Please try again.";
const char kEndedSentence[] = "This DarirarOdad session has ended. Reopen it to continue.";
const char kSourceSentence[] = "The source could not be opened. Please try again.";
const char kReady[] = "tube-ready";  // a control enabled exactly while the page is ready

// The window's width, not the page's, is compared with this, and relayout() also asks for the
// branded presentation before it picks the tablet arrangement.
constexpr int kTabletWidth = 760;
// The widest the content grows outside the tablet arrangement; relayout() turns the rest of the
// width into equal side insets.
constexpr int kPhoneColumn = 720;
constexpr int kOuterInset = 20;
constexpr int kBottomInset = 36;
// The scroll to a new answer lasts 250 ms in steps of 16 ms, so it ends at about the sixteenth
// step.
constexpr qint64 kScrollMicros = 250'000;
constexpr qint64 kFrameMicros = 16'000;

// Runs a step of the page on its own; it checks the page after every wait and never fails.
void run(QCoro::Task<void> task) { (void)orvoShareTask(std::move(task)); }

// What a control of a page that has gone runs.
QCoro::Task<void> nothing() { co_return; }

// A button whose press runs `action` and then sounds through the press feedback of `context`.
void pressRuns(QAbstractButton* button, QWidget* context, std::function<QCoro::Task<void>()> action) {
  // Callers name the std::function type in full because a lambda that returns a task also converts
  // to std::function<void()>, whose result is discarded. Passed bare, it would fit both overloads
  // and the call would be ambiguous. With `context` as the receiver, the connection ends when that
  // widget is destroyed.
  OrvoOsSoundControls::AsyncAction pressed = OrvoOsSoundControls::pressAsync(context, std::move(action));
  QObject::connect(button, &QAbstractButton::clicked, context, [pressed] { run(pressed()); });
}

// The plain counterpart, for actions that finish before they return. It catches everything because
// an exception must not travel out of a slot into Qt's event handling; the failure is logged by
// type name and the page keeps its state.
void pressRuns(QAbstractButton* button, QWidget* context, std::function<void()> action) {
  OrvoOsSoundControls::Action pressed = OrvoOsSoundControls::press(context, std::move(action));
  QObject::connect(button, &QAbstractButton::clicked, context, [pressed] {
    try {
      pressed();
    } catch (...) {
      orvoLog("DarirarOdad", QStringLiteral("A press failed: ") + orvoFailureTypeName(std::current_exception()));
    }
  });
}

// The key becomes the object name, which is more than a label: syncControls() finds the save
// button by it. The button has no parent until it is added to a layout.
OrvoButton* button(OrvoButtonKind kind, const QString& text, const QString& key, const QString& icon = {}) {
  auto* made = new OrvoButton(kind, text);
  if (!key.isEmpty()) made->setObjectName(key);
  if (!icon.isEmpty()) made->setIconName(icon);
  return made;
}

// The line wraps, so its height depends on the width it is given; dialogHeight() counts on this
// when it measures a column of such lines.
OrvoText* text(const QString& shown, OrvoText::Role role = &OrvoTextTheme::bodyMedium, const OrvoTextStyle& style = {}) {
  auto* label = new OrvoText(shown);
  label->setRole(role);
  label->setStyleOverride(style);
  label->setWordWrap(true);
  return label;
}

// Hands back the holder and, through `layout`, the layout to fill. The holder has no parent yet:
// the caller has to place it in a layout or hand it to another widget, or it is never deleted.
QWidget* column(QVBoxLayout** layout, int spacing, QMargins margins = {}) {
  auto* holder = new QWidget;
  *layout = new QVBoxLayout(holder);
  (*layout)->setContentsMargins(margins);
  (*layout)->setSpacing(spacing);
  return holder;
}

// Without a size only the family and line height are set, as in the card's headings; the tablet
// search heading asks for 32 as well.
OrvoTextStyle caslon(double height, std::optional<double> size = std::nullopt) {
  OrvoTextStyle style;
  style.family = QStringLiteral("Libre Caslon Display");
  style.height = height;
  style.size = size;
  return style;
}

OrvoTextStyle reading() {
  OrvoTextStyle style;
  style.size = 18;
  style.height = 1.65;
  return style;
}

// A dialog's scrolling content is as tall as its text at a dialog's width, while that fits in
// three fifths of the window; beyond that it scrolls.
int dialogHeight(QWidget* content, const QWidget* context) {
  // Wrapped text has to be measured at a width, here 440. In a window 900 high the limit is 540:
  // content of 300 gets 300, content of 700 gets 540 and scrolls. In a window 200 high, three
  // fifths would be 120, so the limit rises to 160. With no window a height of 600 is assumed,
  // which gives 360.
  const int wanted = content->hasHeightForWidth() ? content->heightForWidth(440) : content->sizeHint().height();
  const QWidget* window = context->window();
  return std::min(wanted, std::max(160, int((window ? window->height() : 600) * 0.6)));
}

// Tells whether the page stands under the branded presentation. relayout() needs it for the tablet
// arrangement, and renderAppBar() for the finish of the bar's buttons.
bool presentationAt(const QWidget* widget) { return OrvoTamberloPresentation::maybeOf(widget) != nullptr; }

// Cubic ease-out (0, 0, 0.58, 1).
double easeOut(double t) {
  // Built on the first call and shared afterwards. The input is clamped because a late frame can
  // ask for a progress above 1.
  static const QEasingCurve curve = [] {
    QEasingCurve made(QEasingCurve::BezierSpline);
    made.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return made;
  }();
  return curve.valueForProgress(std::clamp(t, 0.0, 1.0));
}

}  // namespace

// The rows of the body: the reading card, the result list and the saved list.
struct OrvoDarirarOdadRows {
  using Build = std::function<QWidget*()>;
  // A row is an identity and a way to make its widget, not the widget itself. The builder can run
  // long after renderRows() has returned, so it must hold its own copies and reach the page
  // through a guarded pointer, never through a reference to a local.
  struct Row {
    QString key;
    Build build;
  };

  // Lays the lesson out as many small rows rather than one tall widget. The small helpers each
  // append a builder to `builds`, so the order of the calls below is the order on screen. At the
  // end every builder is wrapped in a CardRow, which makes the separate rows read as one card. The
  // page must have a lesson when this is called.
  static void card(OrvoDarirarOdadPage* page, QList<Row>& rows) {
    const OrvoDarirarOdadLesson lesson = *page->lesson_;
    const OrvoDarirarOdadDocument& document = lesson.document;
    // The blocks of one reading are given the same owner, which the page holds and replaces with
    // each new lesson. The builders keep it through a guarded pointer, so a builder that outlives
    // the reading finds null and not a dangling address.
    const QPointer<SelectionOwner> owner(page->owner_.get());
    const QPointer<OrvoDarirarOdadPage> self(page);
    QList<Build> builds;
    const auto gap = [&builds](int height) { builds << [height]() -> QWidget* { return new Gap(height); }; };
    // `shown` and `style` arrive as references, but the inner [=] copies the objects they refer
    // to, so the row can still be built after the lesson copy in this function has gone.
    const auto block = [&builds, owner](const QString& shown, OrvoText::Role role, const OrvoTextStyle& style) {
      builds << [=]() -> QWidget* { return new SelectableBlock(shown, role, style, owner); };
    };
    const auto bullet = [&builds, owner](const QString& shown) {
      builds << [=]() -> QWidget* {
        return new BulletRow(new SelectableBlock(shown, &OrvoTextTheme::bodyLarge, reading(), owner), reading());
      };
    };
    const auto plain = [&builds](const QString& shown, OrvoText::Role role) {
      builds << [=]() -> QWidget* { return text(shown, role); };
    };
    // A title or channel name from the video's host.
    const auto hosts = [&builds](const QString& shown, OrvoText::Role role) {
      builds << [=]() -> QWidget* {
        OrvoText* line = text(shown, role);
        line->setBreaksLongWords(true);
        return line;
      };
    };
    const auto section = [&](const OrvoDarirarOdadSection& part) {
      gap(26);
      block(part.heading, &OrvoTextTheme::titleLarge, caslon(1.3));
      gap(12);
      for (const QString& line : part.bullets) bullet(line);
    };

    builds << []() -> QWidget* {
      OrvoTextStyle style;
      style.letterSpacing = 1.4;
      return new ThemedText(QStringLiteral("A READING WITH TRINITY"), &OrvoTextTheme::labelSmall,
                            [](const OrvoThemeData& theme) { return theme.colorScheme.primary; }, style);
    };
    gap(14);
    block(document.title, &OrvoTextTheme::headlineLarge, caslon(1.15));
    gap(16);
    builds << [self]() -> QWidget* {
      auto* save = button(OrvoButtonKind::outlined, QStringLiteral("Save tube"), QStringLiteral("darirar-odad-save"),
                          QStringLiteral("bookmark_add"));
      auto* holder = new QWidget;
      auto* row = new QHBoxLayout(holder);
      row->setContentsMargins(0, 0, 0, 0);
      row->addWidget(save);
      row->addStretch(1);
      // The page is checked when the row is built and again when the button is pressed, since it
      // may go between the two. syncControls() then gives the new button its text, icon and
      // enabled state, so a row made again after a save shows the saved form at once.
      if (self) {
        pressRuns(save, self, std::function<QCoro::Task<void>()>([self] { return self ? self->saveTube() : nothing(); }));
        self->syncControls(holder);
      }
      return holder;
    };
    gap(18);
    block(document.introduction, &OrvoTextTheme::bodyLarge, reading());
    // The sections are walked twice: those that _isQuoteSection() picks are skipped here and
    // appended after the takeaways and recall questions, each group keeping the document's order.
    for (const OrvoDarirarOdadSection& part : document.sections) {
      if (!_isQuoteSection(part)) section(part);
    }
    gap(26);
    plain(QStringLiteral("Carry these ideas with you"), &OrvoTextTheme::titleLarge);
    gap(12);
    for (const QString& line : document.takeaways) bullet(line);
    // A lesson without recall questions gets neither the heading nor the invitation to answer.
    if (!document.recallQuestions.isEmpty()) {
      gap(26);
      plain(QStringLiteral("Recall and reflect"), &OrvoTextTheme::titleLarge);
      gap(8);
      plain(QStringLiteral("Try answering before returning to the lesson."), &OrvoTextTheme::bodyMedium);
      gap(12);
      for (const QString& line : document.recallQuestions) bullet(line);
    }
    for (const OrvoDarirarOdadSection& part : document.sections) {
      if (_isQuoteSection(part)) section(part);
    }
    gap(26);
    builds << []() -> QWidget* { return new Divider; };
    gap(12);
    hosts(QStringLiteral("Inspired by ") + lesson.video.title, &OrvoTextTheme::titleSmall);
    gap(4);
    hosts(lesson.video.channelName, &OrvoTextTheme::bodySmall);
    gap(10);
    // The coverage line is worked out now and captured as text, so the builder needs nothing from
    // the lesson later; the source address below is handled the same way.
    builds << [coverage = _coverageLine(lesson.coverage)]() -> QWidget* {
      OrvoText* line = text(coverage, &OrvoTextTheme::bodySmall);
      line->setObjectName(QStringLiteral("darirar-odad-coverage"));
      return line;
    };
    gap(6);
    builds << [self, source = lesson.sourceUrl().toString(QUrl::FullyEncoded)]() -> QWidget* {
      auto* open = button(OrvoButtonKind::text, QStringLiteral("Open original video"),
                          QStringLiteral("darirar-odad-open-source"), QStringLiteral("open_in_new"));
      auto* holder = new QWidget;
      auto* row = new QHBoxLayout(holder);
      row->setContentsMargins(0, 0, 0, 0);
      row->addWidget(open);
      row->addStretch(1);
      if (self) {
        pressRuns(open, self, std::function<QCoro::Task<void>()>([self, source] { return self ? self->openSource(source) : nothing(); }));
      }
      return holder;
    };

    // The card's rows are keyed by the reading and their place in it.
    const QString prefix = QStringLiteral("reading-") + QString::number(page->lessonSerial_) + u'|';
    // The first row gets the `first` flag and the last one `last`, and a card of a single row
    // would get both. With lessonSerial_ at 3 the keys run reading-3|0, reading-3|1 and so on. A
    // new reading raises the serial, so its rows cannot be mistaken for those of the reading
    // before, even at the same place.
    for (int i = 0; i < builds.size(); ++i) {
      const int place = (i == 0 ? CardRow::first : 0) | (i == builds.size() - 1 ? CardRow::last : 0);
      Build made = builds[i];
      rows.append({prefix + QString::number(i), [made, place]() -> QWidget* {
                     auto* row = new CardRow(made(), place);
                     row->setObjectName(QStringLiteral("darirar-odad-document"));
                     return row;
                   }});
    }
  }

  // Reads videos_ without a check, so the caller has to know that a search has answered. An empty
  // list is an answer too and gets its own sentence, whereas an unset videos_ means there is
  // nothing to show and renderRows() does not come here.
  static void results(OrvoDarirarOdadPage* page, QList<Row>& rows) {
    const QPointer<OrvoDarirarOdadPage> self(page);
    const QString prefix = QStringLiteral("tube-results|");
    if (page->videos_->isEmpty()) {
      rows.append({prefix + QStringLiteral("empty"), []() -> QWidget* {
                     return text(QStringLiteral("No videos with ready transcripts were found. Try another topic."));
                   }});
      return;
    }
    rows.append({prefix + QStringLiteral("heading"), []() -> QWidget* {
                   return spaced(text(QStringLiteral("Choose a reading"), &OrvoTextTheme::titleLarge));
                 }});
    for (const OrvoYoutubeVideo& video : *page->videos_) {
      // The video is copied into the builder and again into the press, because a new search resets
      // videos_ while an old row may still exist.
      rows.append({prefix + video.videoId, [self, video]() -> QWidget* {
                     auto* card = new OutlinedCard(video.title, QString(), [self, video] {
                       if (self) run(self->chooseLesson(video));
                     });
                     card->setObjectName(QStringLiteral("darirar-odad-video-") + video.videoId);
                     // Marks the card for syncControls(), which disables it while a request runs
                     // or the choice of reading is open.
                     card->setProperty(kReady, true);
                     if (self) self->syncControls(card);
                     return spaced(card);
                   }});
    }
  }

  // Shows either one opened note or the list of notes, depending on openNote_. The note's id is
  // part of the key prefix: the list uses saved-tubes||heading, while an opened note n7 uses
  // saved-tubes|n7|back, so the two views share no keys and no row of one is taken for a row of
  // the other.
  static void saved(OrvoDarirarOdadPage* page, QList<Row>& rows) {
    const QPointer<OrvoDarirarOdadPage> self(page);
    const QString prefix = QStringLiteral("saved-tubes|") + (page->openNote_ ? page->openNote_->id : QString()) + u'|';
    // A row may be built after the last render(), so the button is brought in step here and does
    // not wait for the next one.
    const auto readyButton = [self](OrvoButtonKind kind, const QString& label, const QString& key) {
      OrvoButton* made = button(kind, label, key);
      made->setProperty(kReady, true);
      if (self) self->syncControls(made);
      return made;
    };
    const auto alone = [](QWidget* content) {
      auto* holder = new QWidget;
      auto* row = new QHBoxLayout(holder);
      row->setContentsMargins(0, 0, 0, 12);
      row->addWidget(content);
      row->addStretch(1);
      return holder;
    };
    if (page->openNote_) {
      const OrvoProductivityNote note = *page->openNote_;
      rows.append({prefix + QStringLiteral("back"), [self, readyButton, alone]() -> QWidget* {
                     OrvoButton* back = readyButton(OrvoButtonKind::text, QStringLiteral("Back to saved tubes"),
                                                    QStringLiteral("darirar-odad-saved-back"));
                     back->setIconName(QStringLiteral("arrow_back"));
                     if (self) pressRuns(back, self, std::function<void()>([self] {
                                           if (self) self->results();
                                         }));
                     return alone(back);
                   }});
      rows.append({prefix + note.id, [note]() -> QWidget* {
                     // A stored note is one title and one text; _noteParts() gives the heading and
                     // the body that are shown.
                     const auto [heading, body] = _noteParts(note.title, note.text);
                     QVBoxLayout* layout = nullptr;
                     QWidget* view = column(&layout, 18, QMargins(24, 24, 24, 24));
                     view->setObjectName(QStringLiteral("darirar-odad-saved-note"));
                     auto* head = new OrvoSelectableText(heading);
                     head->setObjectName(QStringLiteral("darirar-odad-saved-heading"));
                     head->setRole(&OrvoTextTheme::headlineLarge);
                     head->setStyleOverride(caslon(1.15));
                     auto* bodyText = new OrvoSelectableText(body);
                     bodyText->setObjectName(QStringLiteral("darirar-odad-saved-body"));
                     bodyText->setRole(&OrvoTextTheme::bodyLarge);
                     bodyText->setStyleOverride(reading());
                     layout->addWidget(head);
                     layout->addWidget(bodyText);
                     return view;
                   }});
      return;
    }
    rows.append({prefix + QStringLiteral("heading"),
                 []() -> QWidget* { return text(QStringLiteral("Saved tubes"), &OrvoTextTheme::headlineSmall); }});
    rows.append({prefix + QStringLiteral("heading-gap"), []() -> QWidget* { return new Gap(8); }});
    rows.append({prefix + QStringLiteral("description"),
                 []() -> QWidget* { return text(QStringLiteral("Text notes saved on this device.")); }});
    rows.append({prefix + QStringLiteral("description-gap"), []() -> QWidget* { return new Gap(16); }});
    if (!page->busy_ && !page->error_ && page->savedNotes_.isEmpty()) {
      rows.append({prefix + QStringLiteral("empty"), []() -> QWidget* {
                     OrvoText* line = text(QStringLiteral("No saved tubes yet. Open a reading and choose Save tube."));
                     line->setObjectName(QStringLiteral("darirar-odad-notes-empty"));
                     return line;
                   }});
    }
    // The list can be empty because nothing is stored or because reading it failed. error_ tells
    // these apart: with an error the retry button appears in place of the sentence about having no
    // saved tubes.
    if (!page->busy_ && page->error_) {
      rows.append({prefix + QStringLiteral("retry"), [self, readyButton, alone]() -> QWidget* {
                     OrvoButton* retry = readyButton(OrvoButtonKind::text, QStringLiteral("Retry saved tubes"),
                                                     QStringLiteral("darirar-odad-notes-retry"));
                     if (self) pressRuns(retry, self, std::function<QCoro::Task<void>()>([self] { return self ? self->showSavedTubes() : nothing(); }));
                     return alone(retry);
                   }});
    }
    // savedShown_ grows by whole pages and may pass the end of the list, so it is cut to the real
    // count. With savedShown_ at 40 and 25 notes, 25 rows are made and the Load more row below is
    // left out.
    const int shown = std::min<int>(page->savedShown_, int(page->savedNotes_.size()));
    for (int i = 0; i < shown; ++i) {
      const OrvoProductivityNote note = page->savedNotes_[i];
      // The "note:" part keeps a note's key apart from the fixed rows, so a note whose id happened
      // to be "heading" would not clash with the heading row.
      rows.append({prefix + QStringLiteral("note:") + note.id, [self, note]() -> QWidget* {
                     const QString day =
                         QDateTime::fromMSecsSinceEpoch(note.createdAt / 1000).toString(
                             QStringLiteral("yyyy-MM-dd"));
                     const QString id = note.id;
                     auto* card = new OutlinedCard(note.title, day, [self, id] {
                       if (self) run(self->openSavedTube(id));
                     });
                     card->setObjectName(QStringLiteral("darirar-odad-note-") + note.id);
                     card->setProperty(kReady, true);
                     if (self) self->syncControls(card);
                     return spaced(card);
                   }});
    }
    if (page->savedShown_ < page->savedNotes_.size()) {
      rows.append({prefix + QStringLiteral("more"), [self, readyButton, alone]() -> QWidget* {
                     OrvoButton* more = readyButton(OrvoButtonKind::outlined, QStringLiteral("Load more"),
                                                    QStringLiteral("darirar-odad-notes-more"));
                     if (self) pressRuns(more, self, std::function<void()>([self] {
                                           if (self) self->loadMore();
                                         }));
                     return alone(more);
                   }});
    }
  }
};

// ---------------------------------------------------------------------------------------------

OrvoDarirarOdadPage::OrvoDarirarOdadPage(Inputs inputs, OrvoClock* clock, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), clock_(clock ? clock : &OrvoClock::system()) {
  // The widgets that live as long as the page are made here once, and the render methods
  // afterwards only change them. The app bar and the bubbles are the exceptions and are made again
  // when needed. The header, footer and panels must exist before the first render() at the end,
  // which uses them without checks.
  setObjectName(QStringLiteral("darirar-odad-page"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);

  list_ = new OrvoKeyedLazyList;
  list_->setObjectName(QStringLiteral("darirar-odad-scroll"));
  list_->setSpacing(0);

  auto* header = new Column;
  header->setSpacing(16);
  header_ = header;
  // The waiting block.
  QVBoxLayout* waiting = nullptr;
  waiting_ = column(&waiting, 8);
  waiting_->setObjectName(QStringLiteral("darirar-odad-loading"));
  waiting->addWidget(new OrvoLinearProgress);
  waiting->addWidget(text(QStringLiteral("Loading…"), &OrvoTextTheme::titleMedium));
  waitingText_ = text(QString());
  waitingText_->setAccessibleDescription(QStringLiteral("live"));
  waiting->addWidget(waitingText_);
  header->add(waiting_);
  // The search panel, on a major surface in the tablet layout.
  QWidget* search = buildSearchPanel();
  searchPanel_ = panel(search, true);
  // The 26 is the padding that panel() puts around its content in the tablet arrangement; without
  // the surface there is none. Change the two together.
  header->add(searchPanel_, search, [chrome = QPointer<QWidget>(searchPanel_)] {
    auto* responsive = qobject_cast<OrvoTamberloResponsiveChrome*>(chrome.data());
    return responsive && responsive->tablet() ? 26 : 0;
  });
  // The error box.
  errorBox_ = new TintedBox([](const OrvoThemeData& theme) { return theme.colorScheme.errorContainer; }, 16);
  errorBox_->setObjectName(QStringLiteral("darirar-odad-error"));
  auto* errorRow = new QVBoxLayout(errorBox_);
  errorRow->setContentsMargins(16, 14, 16, 14);
  errorText_ = new ThemedText(QString(), &OrvoTextTheme::bodyMedium,
                              [](const OrvoThemeData& theme) { return theme.colorScheme.onErrorContainer; });
  errorText_->setObjectName(QStringLiteral("darirar-odad-error-text"));
  errorRow->addWidget(errorText_);
  header->add(errorBox_);
  list_->setHeader(header_);

  auto* footer = new Column;
  footer_ = footer;
  QWidget* talk = buildConversation();
  conversation_ = panel(talk, false);
  footer->add(conversation_, talk, [chrome = QPointer<QWidget>(conversation_)] {
    auto* responsive = qobject_cast<OrvoTamberloResponsiveChrome*>(chrome.data());
    return responsive && responsive->tablet() ? 26 : 0;
  });
  list_->setFooter(footer_);

  // On tablets the body stands on the branded backdrop, 8 in from each side.
  bodyChrome_ = new OrvoTamberloResponsiveChrome(false, list_, [](QWidget* inner) -> QWidget* {
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(8, 0, 8, 0);
    row->addWidget(inner);
    return new OrvoTamberloBackdrop(holder);
  });
  column_->addWidget(bodyChrome_, 1);

  // Both are watched for different reasons: the list for its resizes, its viewport for presses
  // that should take the focus from the fields. The destructor takes the filters off again.
  list_->installEventFilter(this);
  list_->viewport()->installEventFilter(this);
  listen(inputs_.auth);
  // A topic that is empty after trimming, or longer than the 100 characters the field accepts, is
  // ignored and not cut short. The text is only placed in the field here; showEvent() starts the
  // search.
  if (inputs_.initialQuery) {
    const QString topic = orvoTrim(*inputs_.initialQuery);
    if (!topic.isEmpty() && topic.size() <= 100) queryField_->setText(topic);
  }
  const QPointer<OrvoDarirarOdadPage> self(this);
  orvoWatchTamberloLook(this, [self] {
    if (!self) return;
    // Forgetting the shape forces a new app bar, whose buttons may need another finish. render()
    // is called in its own right because relayout() renders only when the arrangement or the inset
    // changed, and a new look may change neither.
    self->appBarShape_.clear();
    self->relayout();
    self->render();
  });
  render();
}

OrvoDarirarOdadPage::~OrvoDarirarOdadPage() {
  // Guarded pointers to the page still hold while this body runs, since they are cleared by the
  // base class afterwards. Raising the number first makes accept() refuse an answer that arrives
  // in that time.
  ++generation_;
  // A scroll in progress would otherwise leave a step scheduled on a clock that may outlive the
  // page.
  if (scrollTimer_ && clock_) clock_->cancel(scrollTimer_);
  if (listened_) disconnect(listened_, nullptr, this, nullptr);
  // The widgets go first: nothing of theirs may reach the page's state while it goes. The list's
  // viewport still sends events while the list is half destroyed, so the filter goes before.
  list_->viewport()->removeEventFilter(this);
  list_->removeEventFilter(this);
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
  // Closed last, after the widgets whose presses use them have gone.
  if (inputs_.noteStore) inputs_.noteStore->close();
  inputs_.client.close();
}

// Builds the panel once. Enter in the field and the Search button both lead to search(), which
// does its own check of ready(), so neither needs a guard here.
QWidget* OrvoDarirarOdadPage::buildSearchPanel() {
  QVBoxLayout* layout = nullptr;
  QWidget* content = column(&layout, 12);
  content->setObjectName(QStringLiteral("darirar-odad-search-panel"));
  searchHeading_ = text(QStringLiteral("What would you like to understand?"), &OrvoTextTheme::headlineSmall);
  layout->addWidget(searchHeading_);
  layout->addWidget(text(QStringLiteral("Discover video ideas. Read them in your own language.")));
  accountLine_ = text(QString(), &OrvoTextTheme::bodySmall);
  accountLine_->setObjectName(QStringLiteral("darirar-odad-account-line"));
  layout->addWidget(accountLine_);
  queryField_ = new OrvoTextField(QStringLiteral("Search a topic"));
  queryField_->setObjectName(QStringLiteral("darirar-odad-search-field"));
  queryField_->setVariant(OrvoFieldVariant::outlined);
  queryField_->setPrefixIcon(QStringLiteral("search"));
  // Keep this in step with the check on the initial query in the constructor, which uses the same
  // 100.
  queryField_->setMaxLength(100);
  queryField_->setProperty(kReady, true);
  connect(queryField_, &OrvoTextField::submitted, this, [this] { run(search()); });
  layout->addWidget(queryField_);
  // The saved tubes go under the search where the line cannot hold both.
  auto* buttons = new OrvoWrap(8);
  OrvoButton* find = button(OrvoButtonKind::filled, QStringLiteral("Search"), QStringLiteral("darirar-odad-search"),
                            QStringLiteral("search"));
  find->setProperty(kReady, true);
  const QPointer<OrvoDarirarOdadPage> self(this);
  pressRuns(find, this, std::function<QCoro::Task<void>()>([self] { return self ? self->search() : nothing(); }));
  buttons->add(find);
  OrvoButton* savedTubes = button(OrvoButtonKind::text, QStringLiteral("Saved tubes on this device"),
                                  QStringLiteral("darirar-odad-saved-tubes"));
  savedTubes->setProperty(kReady, true);
  pressRuns(savedTubes, this, std::function<QCoro::Task<void>()>([self] { return self ? self->showSavedTubes() : nothing(); }));
  buttons->add(savedTubes);
  layout->addWidget(buttons);
  return content;
}

// Builds the fixed parts of the talk about a lesson. The bubbles' layout stays empty here and is
// filled by renderConversation(). The busy and error lines are separate from the header's because
// the header hides its own while a lesson is open.
QWidget* OrvoDarirarOdadPage::buildConversation() {
  QVBoxLayout* layout = nullptr;
  QWidget* content = column(&layout, 12);
  content->setObjectName(QStringLiteral("darirar-odad-conversation"));
  layout->addWidget(text(QStringLiteral("Explore it with Zizerod"), &OrvoTextTheme::headlineSmall));
  layout->addWidget(text(QStringLiteral("Ask about an idea, an example or how it connects to your life.")));
  auto* bubbles = new QWidget;
  bubbles_ = new QVBoxLayout(bubbles);
  bubbles_->setContentsMargins(0, 0, 0, 0);
  bubbles_->setSpacing(0);
  layout->addWidget(bubbles);
  QVBoxLayout* busy = nullptr;
  askBusy_ = column(&busy, 6);
  askBusy_->setObjectName(QStringLiteral("darirar-odad-ask-busy"));
  busy->addWidget(new OrvoLinearProgress);
  askBusyText_ = text(QString());
  busy->addWidget(askBusyText_);
  layout->addWidget(askBusy_);
  askError_ = new ThemedText(QString(), &OrvoTextTheme::bodyMedium,
                             [](const OrvoThemeData& theme) { return theme.colorScheme.error; });
  askError_->setObjectName(QStringLiteral("darirar-odad-ask-error"));
  layout->addWidget(askError_);
  questionField_ = new OrvoTextArea(QStringLiteral("Ask Zizerod"));
  questionField_->setObjectName(QStringLiteral("darirar-odad-question-field"));
  questionField_->setVariant(OrvoFieldVariant::outlined);
  questionField_->setLines(2, 5);
  questionField_->setMaxLength(4000);
  questionField_->setProperty(kReady, true);
  layout->addWidget(questionField_);
  OrvoButton* askButton = button(OrvoButtonKind::filled, QStringLiteral("Ask Zizerod"), QStringLiteral("darirar-odad-ask"),
                                 QStringLiteral("auto_awesome"));
  askButton->setProperty(kReady, true);
  const QPointer<OrvoDarirarOdadPage> self(this);
  pressRuns(askButton, this, std::function<QCoro::Task<void>()>([self] { return self ? self->ask() : nothing(); }));
  auto* row = new QHBoxLayout;
  row->addWidget(askButton);
  row->addStretch(1);
  layout->addLayout(row);
  return content;
}

// Wraps content so that it can gain or lose its surface later: the function given here makes the
// surface for the tablet arrangement, and relayout() switches the chrome through setTablet().
// `major` decides the frost, which the search panel has and the conversation does not.
QWidget* OrvoDarirarOdadPage::panel(QWidget* content, bool major) {
  return new OrvoTamberloResponsiveChrome(tablet_, content, [major](QWidget* inner) -> QWidget* {
    auto* surface = new OrvoTamberloSurface(inner);
    surface->setBorderRadius(OrvoCornerRadii::all(24));
    surface->setPadding(OrvoInsets::all(26));
    surface->setFrost(major);
    return surface;
  });
}

void OrvoDarirarOdadPage::listen(OrvoAuthController* auth) {
  // The old controller is let go first, so the page follows one account at a time. A null
  // controller leaves it following none.
  if (listened_) disconnect(listened_, nullptr, this, nullptr);
  listened_ = auth;
  if (auth) connect(auth, &OrvoAuthController::changed, this, [this] { accountChanged(); });
}

// Takes over new services while the page lives. What is reset depends on what changed: another
// store clears the saved list and the saved mark but keeps the results and the reading, while
// another client starts the page afresh, topic included. Equal inputs only cause a render.
void OrvoDarirarOdadPage::setInputs(Inputs next) {
  // Compared before the exchange below, after which inputs_ already holds the new controller.
  if (next.auth != inputs_.auth) listen(next.auth);
  // The second part is reached only when both sides agree on having a store or not, so when
  // next.noteStore is set the current one is set as well and both can be dereferenced.
  const bool storeChanged = next.noteStore.has_value() != inputs_.noteStore.has_value() ||
                            (next.noteStore && !(*next.noteStore == *inputs_.noteStore));
  const bool clientChanged = !(next.client == inputs_.client);
  Inputs old = std::exchange(inputs_, std::move(next));
  // A store that the new inputs still hold stays open.
  const bool oldStoreGoes = old.noteStore && (!inputs_.noteStore || !(*old.noteStore == *inputs_.noteStore));
  if (storeChanged) {
    if (oldStoreGoes) old.noteStore->close();
    // Any request under way belongs to the old store or client. A new number makes its answer be
    // refused, and since its finish() will then no longer clear busy_, that has to happen here.
    ++generation_;
    choosing_ = false;
    busy_.reset();
    error_.reset();
    openNote_.reset();
    savedNotes_.clear();
    showingSaved_ = false;
    // The open reading has not been stored in the new store, so the save button has to become
    // available again.
    saved_ = false;
  }
  if (clientChanged) {
    old.client.close();
    if (oldStoreGoes) old.noteStore->close();
    ++generation_;
    busy_.reset();
    error_.reset();
    videos_.reset();
    dropReading();
    openNote_.reset();
    noteId_.reset();
    savedNotes_.clear();
    showingSaved_ = false;
    saved_ = false;
    // A new client is the only way out of an ended session; accountChanged() sets this flag and
    // nothing else clears it.
    ended_ = false;
    choosing_ = false;
    queryField_->setText(QString());
  }
  render();
}

// The gate for starting something. choosing_ counts as well as busy_, so no second request can
// begin while the dialog for the short or long version is open.
bool OrvoDarirarOdadPage::ready() const { return !ended_ && inputs_.client.isCurrent() && !busy_ && !choosing_; }

// The gate for storing an answer after a wait. It leaves busy_ out, because the request that asks
// is itself the reason busy_ is set. A request started as number 7 is refused once generation_ is
// 8.
bool OrvoDarirarOdadPage::accept(quint64 g) const { return !ended_ && generation_ == g && inputs_.client.isCurrent(); }

// Turns an exception into the sentence the user sees. The client's own failures carry a message
// meant for display; for others only the type name is logged and a general sentence is shown. A
// request that has been overtaken changes nothing, so it cannot put its error over newer state.
void OrvoDarirarOdadPage::fail(const std::exception_ptr& error, quint64 g) {
  if (generation_ != g) return;
  try {
    std::rethrow_exception(error);
  } catch (const OrvoDarirarOdadFailure& failure) {
    error_ = failure.message();
  } catch (...) {
    orvoLog("DarirarOdad", QStringLiteral("A request failed: ") + orvoFailureTypeName(std::current_exception()));
    error_ = QString::fromUtf8(kServiceSentence);
  }
}

void OrvoDarirarOdadPage::finish(quint64 g) {
  // Only the current request may clear busy_; after new inputs or an account change that field is
  // no longer this request's. The render happens either way, and requests call this last, after
  // success and failure alike.
  if (generation_ == g) busy_.reset();
  render();
}

// Forgets the lesson with everything that hangs on it. The revision must rise along with the
// clearing, or renderConversation() would take the old bubbles for current and leave them.
void OrvoDarirarOdadPage::dropReading() {
  lesson_.reset();
  continuity_.reset();
  entries_.clear();
  ++entriesRevision_;
  owner_.reset();
  if (questionField_) questionField_->setText(QString());
}

void OrvoDarirarOdadPage::clearFieldFocus() {
  if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
}

void OrvoDarirarOdadPage::scrollTop() {
  const QPointer<OrvoDarirarOdadPage> self(this);
  // Deferred to the event loop because callers ask for it before finish() has rendered the new
  // rows. By the time it runs, the list has been given its new content.
  QTimer::singleShot(0, this, [self] {
    if (self && self->list_) self->list_->verticalScrollBar()->setValue(0);
  });
}

// Glides to the bottom after an answer. Like scrollTop() it waits for the event loop, so the new
// bubbles are in place when the starting position is read. A scroll still running is cancelled
// first, so two of them never pull at the bar together.
void OrvoDarirarOdadPage::scrollToEnd() {
  const QPointer<OrvoDarirarOdadPage> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self || !self->list_) return;
    if (self->scrollTimer_) self->clock_->cancel(self->scrollTimer_);
    const int from = self->list_->verticalScrollBar()->value();
    const qint64 start = self->clock_->monotonicMicros();
    auto step = std::make_shared<std::function<void()>>();
    *step = [self, from, start, weak = std::weak_ptr<std::function<void()>>(step)] {
      if (!self || !self->list_) return;
      self->scrollTimer_ = 0;
      const double t = double(self->clock_->monotonicMicros() - start) / double(kScrollMicros);
      QScrollBar* bar = self->list_->verticalScrollBar();
      // The end is read at every step: the new answer's rows are still being measured.
      const int to = bar->maximum();
      // Halfway in time the eased progress is about 0.68: from 200 towards an end at 1000, the bar
      // then stands near 748. From t = 1 on it is set exactly to the end, so rounding leaves no
      // gap.
      bar->setValue(t >= 1 ? to : from + int(std::lround((to - from) * easeOut(t))));
      if (t >= 1) return;
      if (auto next = weak.lock()) self->scrollTimer_ = self->clock_->schedule(kFrameMicros, [next] { (*next)(); });
    };
    self->scrollTimer_ = self->clock_->schedule(kFrameMicros, [step] { (*step)(); });
  });
}

// ---------------------------------------------------------------------------------------------
// Requests.

QCoro::Task<void> OrvoDarirarOdadPage::search() {
  // Replaces whatever the page shows with a new search. Old results and the reading are dropped
  // before the wait, so a failed search leaves an error above an empty list and not the results of
  // another topic.
  if (!ready()) co_return;
  clearFieldFocus();
  // Taken after ready() and before the first wait. The number is this request's identity, and each
  // later step compares it with generation_.
  const quint64 g = ++generation_;
  const QString query = orvoTrim(queryField_->text());
  showingSaved_ = false;
  openNote_.reset();
  noteId_.reset();
  saved_ = false;
  busy_ = QStringLiteral("Finding videos with ready transcripts…");
  videos_.reset();
  error_.reset();
  lesson_.reset();
  continuity_.reset();
  owner_.reset();
  entries_.clear();
  ++entriesRevision_;
  render();
  scrollTop();
  const QPointer<OrvoDarirarOdadPage> self(this);
  // The client is copied because setInputs() may replace inputs_.client during the wait. From here
  // on the page is reached only through `self`, as it may have been destroyed by the time the
  // coroutine resumes.
  const OrvoDarirarOdadClient client = inputs_.client;
  try {
    auto searching = client.search(query);
    QList<OrvoYoutubeVideo> found = co_await searching;
    if (self && self->accept(g)) {
      self->videos_ = std::move(found);
      // Kept together with the results it produced, not read from the field later, where the user
      // may already have typed something else. chooseLesson() and saveTube() use it.
      self->topic_ = query;
    }
  } catch (...) {
    if (self) self->fail(std::current_exception(), g);
  }
  if (self) self->finish(g);
}

// Asks for the short or long version and then has the lesson made. It has two waits with a check
// after each: the dialog is covered by choosing_ and the old generation number, the request by a
// new number and busy_. The video is taken by value, so it lives in the coroutine even if the row
// that was pressed is gone.
QCoro::Task<void> OrvoDarirarOdadPage::chooseLesson(OrvoYoutubeVideo video) {
  if (!ready()) co_return;
  const quint64 g0 = generation_;
  const OrvoDarirarOdadClient client = inputs_.client;
  // Set before the render, so the cards and buttons are disabled while the dialog is open. The
  // number is not raised yet: a cancelled choice should leave no trace.
  choosing_ = true;
  render();

  QVBoxLayout* layout = nullptr;
  QWidget* content = column(&layout, 10);
  OrvoText* videoTitle = text(video.title, &OrvoTextTheme::titleMedium);
  videoTitle->setBreaksLongWords(true);
  layout->addWidget(videoTitle);
  OrvoButton* shortVersion = button(OrvoButtonKind::filled, QStringLiteral("Short version"),
                                    QStringLiteral("darirar-odad-short-version"));
  connect(shortVersion, &QAbstractButton::clicked, shortVersion,
          [shortVersion] { orvoCloseModal(shortVersion, QStringLiteral("short")); });
  layout->addWidget(shortVersion, 0, Qt::AlignLeft);
  layout->addWidget(text(QStringLiteral("A focused reading of the central ideas and takeaways."), &OrvoTextTheme::bodySmall));
  OrvoButton* longVersion = button(OrvoButtonKind::outlined, QStringLiteral("Long version"),
                                   QStringLiteral("darirar-odad-long-version"));
  connect(longVersion, &QAbstractButton::clicked, longVersion,
          [longVersion] { orvoCloseModal(longVersion, QStringLiteral("long")); });
  layout->addWidget(longVersion, 0, Qt::AlignLeft);
  layout->addWidget(
      text(QStringLiteral("A fuller reading with explanations, examples and connections."), &OrvoTextTheme::bodySmall));
  auto* scroll = new OrvoScrollView(content);
  scroll->setMinimumHeight(dialogHeight(content, this));
  auto* box = new OrvoDialogBox(QStringLiteral("How would you like to read?"), scroll,
                                {OrvoDialogAction{QStringLiteral("Cancel"), QVariant()}});
  box->setObjectName(QStringLiteral("darirar-odad-reading-choice"));
  const QPointer<OrvoDarirarOdadPage> self(this);
  QFuture<QVariant> answered = orvoShowDialog(this, box, {QStringLiteral("darirar-odad-reading-choice")});
  const QVariant answer = co_await answered;
  // The same page, client and generation, with the account still signed in; an account change or
  // new inputs reset the choice themselves.
  if (!self || self->ended_ || self->generation_ != g0 || !(self->inputs_.client == client) || !client.isCurrent()) {
    co_return;
  }
  self->choosing_ = false;
  const QString version = answer.toString();
  // Cancel answers with an empty QVariant, which reads as an empty string and lands here. The
  // render is needed to enable the controls again, now that choosing_ is false.
  if (version != QLatin1String("short") && version != QLatin1String("long")) {
    self->render();
    co_return;
  }
  const quint64 g = ++self->generation_;
  self->busy_ = QStringLiteral("Preparing your ") + version + QStringLiteral(" reading…");
  self->error_.reset();
  self->render();
  self->scrollTop();
  const QString topic = self->topic_;
  try {
    auto making = client.createLesson(video, topic, version);
    OrvoDarirarOdadLesson lesson = co_await making;
    if (self && self->accept(g)) {
      self->lesson_ = lesson;
      self->openNote_.reset();
      self->showingSaved_ = false;
      // A fresh id for each reading: with the previous one, saving this lesson would go to the
      // note of the lesson before.
      self->noteId_ = orvoNewTubeNoteId();
      self->version_ = version;
      self->saved_ = false;
      self->continuity_ = _lessonContinuity(lesson);
      self->entries_.clear();
      ++self->entriesRevision_;
      self->questionField_->setText(QString());
      // Gives the new card's rows new keys; see where the rows are named in card().
      ++self->lessonSerial_;
      self->owner_ = std::make_shared<SelectionOwner>();
      self->scrollTop();
    }
  } catch (...) {
    if (self) self->fail(std::current_exception(), g);
  }
  if (self) self->finish(g);
}

// Goes back one step at a time. From an opened note it returns to the saved list, as showingSaved_
// stays true. From the list or from a reading it returns to the search, where videos_ was not
// touched, so the earlier results show again if there are any.
void OrvoDarirarOdadPage::results() {
  if (!ready()) return;
  ++generation_;
  if (!openNote_) {
    showingSaved_ = false;
    dropReading();
    error_.reset();
  } else {
    openNote_.reset();
    error_.reset();
  }
  render();
  scrollTop();
}

// Stands outside the numbered requests: it neither checks ready() nor sets busy_, so a link can be
// opened while an answer is awaited. A missing opener is treated like a failed one and gives the
// same sentence.
QCoro::Task<void> OrvoDarirarOdadPage::openSource(QString address) {
  const QPointer<OrvoDarirarOdadPage> self(this);
  const OrvoAddressOpener opener = inputs_.sourceOpener;
  bool failed = !opener;
  if (opener) {
    try {
      auto opening = opener(address);
      co_await opening;
    } catch (...) {
      orvoLog("DarirarOdad", QStringLiteral("A source did not open: ") + orvoFailureTypeName(std::current_exception()));
      failed = true;
    }
  }
  if (failed && self) {
    self->error_ = QString::fromUtf8(kSourceSentence);
    self->render();
  }
}

QCoro::Task<void> OrvoDarirarOdadPage::saveTube() {
  // Four conditions must hold: the page is ready, a reading is open, it is not yet saved, and
  // there is a store. The save button is disabled under the same terms, apart from the lesson it
  // stands in.
  if (!ready() || !lesson_ || saved_ || !inputs_.noteStore) co_return;
  const quint64 g = ++generation_;
  // One id per reading, so a retry after a failure finds what an earlier attempt stored.
  if (!noteId_) noteId_ = orvoNewTubeNoteId();
  busy_ = QStringLiteral("Saving this tube on your device…");
  error_.reset();
  render();
  const QPointer<OrvoDarirarOdadPage> self(this);
  // The store, id, text and title are all taken before the wait, so what is written is the reading
  // as it stood at the press, even if the page changes or goes in the meantime.
  const OrvoDarirarOdadNoteStore store = *inputs_.noteStore;
  const QString id = *noteId_;
  const QString note = _tubeNoteText(*lesson_, version_, topic_);
  const QString title = _noteTitle(*lesson_);
  try {
    auto saving = store.save(id, note, title);
    co_await saving;
    if (self && self->accept(g)) self->saved_ = true;
  } catch (...) {
    orvoLog("DarirarOdad", QStringLiteral("A tube was not saved: ") + orvoFailureTypeName(std::current_exception()));
    // Only the number is checked, as in fail(). The failure is logged in any case, but an
    // overtaken request leaves the page's message alone.
    if (self && self->generation_ == g) {
      self->error_ = QStringLiteral("This tube could not be saved. Your existing notes were kept. Try again.");
    }
  }
  if (self) self->finish(g);
}

QCoro::Task<void> OrvoDarirarOdadPage::showSavedTubes() {
  if (!ready()) co_return;
  // Having no store is an ordinary state, not a failure of the request: it gives a sentence at
  // once, and the reading or results stay as they are.
  if (!inputs_.noteStore) {
    error_ = QStringLiteral("Local tube notes are unavailable in this session.");
    render();
    co_return;
  }
  const quint64 g = ++generation_;
  // Set before loading, so the search panel stays hidden when the load fails and the retry row has
  // its place in the saved view. The reading is dropped too, because renderRows() would put it
  // before the saved list.
  showingSaved_ = true;
  openNote_.reset();
  savedNotes_.clear();
  dropReading();
  busy_ = QStringLiteral("Opening your saved tubes…");
  error_.reset();
  render();
  const QPointer<OrvoDarirarOdadPage> self(this);
  const OrvoDarirarOdadNoteStore store = *inputs_.noteStore;
  try {
    auto loading = store.loadAll();
    QList<OrvoProductivityNote> notes = co_await loading;
    if (self && self->accept(g)) {
      self->savedNotes_ = std::move(notes);
      // Each fresh load begins with one page again, however far the list had been opened before.
      self->savedShown_ = kSavedPage;
      self->scrollTop();
    }
  } catch (...) {
    orvoLog("DarirarOdad", QStringLiteral("Saved tubes were not read: ") + orvoFailureTypeName(std::current_exception()));
    if (self && self->generation_ == g) {
      self->error_ = QStringLiteral("Your saved tubes could not be read. They were kept unchanged. Try again.");
    }
  }
  if (self) self->finish(g);
}

// Reads the note from the store by its id and does not reuse the copy in savedNotes_. On failure
// openNote_ stays unset, so the list is still there beneath the error.
QCoro::Task<void> OrvoDarirarOdadPage::openSavedTube(QString id) {
  if (!ready() || !inputs_.noteStore) co_return;
  const quint64 g = ++generation_;
  busy_ = QStringLiteral("Opening this tube…");
  error_.reset();
  render();
  const QPointer<OrvoDarirarOdadPage> self(this);
  const OrvoDarirarOdadNoteStore store = *inputs_.noteStore;
  try {
    auto getting = store.get(id);
    OrvoProductivityNote note = co_await getting;
    if (self && self->accept(g)) {
      self->openNote_ = std::move(note);
      self->dropReading();
      self->scrollTop();
    }
  } catch (...) {
    orvoLog("DarirarOdad", QStringLiteral("A saved tube did not open: ") + orvoFailureTypeName(std::current_exception()));
    if (self && self->generation_ == g) self->error_ = QStringLiteral("This saved tube could not be opened. Try again.");
  }
  if (self) self->finish(g);
}

// Sends a question about the open lesson. Nothing is added to entries_ until the answer is there,
// so a failure leaves the history in whole pairs of question and answer, and the text stays in the
// field for another try.
QCoro::Task<void> OrvoDarirarOdadPage::ask() {
  if (!ready() || !lesson_) co_return;
  const QString question = orvoTrim(questionField_->text());
  if (question.isEmpty()) co_return;
  clearFieldFocus();
  const quint64 g = ++generation_;
  busy_ = QStringLiteral("Zizerod is considering your question…");
  error_.reset();
  render();
  // The lesson's own turn goes first when there is one, then the earlier exchanges in order. The
  // new question is not part of the history; it is passed separately.
  QList<OrvoDarirarOdadTurn> history;
  if (continuity_) history << *continuity_;
  for (const ChatEntry& entry : std::as_const(entries_)) history << entry.turn;
  const QString videoId = lesson_->video.videoId;
  const QPointer<OrvoDarirarOdadPage> self(this);
  const OrvoDarirarOdadClient client = inputs_.client;
  try {
    auto asking = client.ask(videoId, history, question);
    OrvoDarirarOdadChatReply reply = co_await asking;
    if (self && self->accept(g)) {
      self->entries_ << ChatEntry{{QStringLiteral("user"), question}, false}
                     << ChatEntry{{QStringLiteral("assistant"), reply.answer}, reply.usesOutsideKnowledge};
      while (self->entries_.size() > kKeptEntries) self->entries_.removeFirst();
      ++self->entriesRevision_;
      self->questionField_->setText(QString());
      self->scrollToEnd();
    }
  } catch (...) {
    if (self) self->fail(std::current_exception(), g);
  }
  if (self) self->finish(g);
}

void OrvoDarirarOdadPage::loadMore() {
  if (!ready()) return;
  savedShown_ += kSavedPage;
  render();
}

// Explains the page in a dialog. It does not ask for ready(), and its button carries no ready
// mark, so it can be read during a request and after the session has ended.
QCoro::Task<void> OrvoDarirarOdadPage::info() {
  QVBoxLayout* layout = nullptr;
  QWidget* content = column(&layout, 12);
  layout->addWidget(text(QStringLiteral(
      "DarirarOdad uses our miraculous UL and Rivuzo technology to create readable lessons inspired by YouTube videos, "
      "shaped around your own expression when your UL corpus is available. Choose a short or long reading, then "
      "explore the ideas with Zizerod. Save each tube as a local text note to revisit on this device.")));
  layout->addWidget(text(QStringLiteral(
      "Read at your own pace, pause over an idea and return to what matters. Only videos with readily available "
      "transcripts appear in your results. Long recordings may use clearly identified samples from across the video.")));
  layout->addWidget(text(QStringLiteral(
      "Retrieval practice—recalling an idea before looking at the answer—can improve learning. Reviewing over spaced "
      "intervals can improve retention. Try the recall questions after a lesson and revisit it on another day.")));
  const QPointer<OrvoDarirarOdadPage> self(this);
  // Captures by reference, which holds because it is called only before the wait below. The press
  // itself gets its own copy of the address and a guarded page.
  const auto study = [&](const QString& label, const QString& key, const char* address) {
    OrvoButton* open = button(OrvoButtonKind::text, label, key);
    const QString target = QString::fromLatin1(address);
    pressRuns(open, this, std::function<QCoro::Task<void>()>([self, target] { return self ? self->openSource(target) : nothing(); }));
    layout->addWidget(open, 0, Qt::AlignLeft);
  };
  study(QStringLiteral("Retrieval practice study"), QStringLiteral("darirar-odad-study-retrieval"), kRetrievalStudy);
  study(QStringLiteral("Spaced retrieval study"), QStringLiteral("darirar-odad-study-spacing"), kSpacingStudy);
  auto* scroll = new OrvoScrollView(content);
  scroll->setMinimumHeight(dialogHeight(content, this));
  auto* box = new OrvoDialogBox(QStringLiteral("Video knowledge, in your language"), scroll,
                                {OrvoDialogAction{QStringLiteral("Close"), QVariant()}});
  box->setObjectName(QStringLiteral("darirar-odad-about"));
  QFuture<QVariant> closed = orvoShowDialog(this, box, {QStringLiteral("darirar-odad-about")});
  co_await closed;
}

void OrvoDarirarOdadPage::accountChanged() {
  // The controller reports changes of many kinds, and those that leave the client current are
  // ignored. Once the session has ended, further changes do nothing.
  if (ended_ || inputs_.client.isCurrent()) return;
  inputs_.client.close();
  if (inputs_.noteStore) inputs_.noteStore->close();
  // Ends the session: requests under way are refused through the new number, and everything
  // belonging to the account is emptied, from results to saved notes. With ended_ set, ready()
  // stays false, so the marked controls remain disabled beside the closing sentence.
  ++generation_;
  ended_ = true;
  busy_.reset();
  choosing_ = false;
  videos_.reset();
  dropReading();
  openNote_.reset();
  noteId_.reset();
  savedNotes_.clear();
  showingSaved_ = false;
  saved_ = false;
  topic_.clear();
  queryField_->setText(QString());
  error_ = QString::fromUtf8(kEndedSentence);
  render();
}

// ---------------------------------------------------------------------------------------------
// What the state shows.

void OrvoDarirarOdadPage::render() {
  renderAppBar();
  renderHeader();
  renderConversation();
  renderRows();
  syncControls(this);
  static_cast<Column*>(header_)->relayout();
  static_cast<Column*>(footer_)->relayout();
}

void OrvoDarirarOdadPage::renderAppBar() {
  const bool back = lesson_.has_value() || showingSaved_;
  const bool branded = presentationAt(this);
  const QString tooltip = showingSaved_ && !lesson_ ? QStringLiteral("Back") : QStringLiteral("Back to results");
  // Sums up what the bar depends on, for example 1|Back|0 for the saved list outside the branded
  // look. As long as it stays the same the bar is kept, so an ordinary render does not take the
  // focus from its buttons. Anything new that alters the bar has to go into this string.
  const QString shape = QString::number(back) + u'|' + tooltip + u'|' + QString::number(branded);
  if (shape == appBarShape_ && appBar_) return;
  appBarShape_ = shape;
  const QPointer<OrvoDarirarOdadPage> self(this);
  // Outside the app's root the bar's buttons take the craft finish.
  const auto craft = [branded](OrvoButton* made) {
    if (!branded) made->setStyleOverride(orvoItalianActionFinish());
    return made;
  };
  OrvoAppBarConfig config;
  if (back) {
    OrvoButton* leading = craft(orvoIconButton(QStringLiteral("arrow_back"), tooltip, QStringLiteral("darirar-odad-results")));
    leading->setProperty(kReady, true);
    pressRuns(leading, this, std::function<void()>([self] {
                if (self) self->results();
              }));
    config.leading = leading;
  }
  auto* title = new OrvoText(QStringLiteral("DarirarOdad"));
  title->setRole(&OrvoTextTheme::titleLarge);
  config.title = title;
  OrvoButton* savedButton = craft(orvoIconButton(QStringLiteral("bookmarks"), QStringLiteral("Saved tubes"),
                                                  QStringLiteral("darirar-odad-saved")));
  savedButton->setProperty(kReady, true);
  pressRuns(savedButton, this, std::function<QCoro::Task<void>()>([self] { return self ? self->showSavedTubes() : nothing(); }));
  OrvoButton* about = craft(orvoIconButton(QStringLiteral("info_outline"), QStringLiteral("About DarirarOdad"),
                                            QStringLiteral("darirar-odad-about-button")));
  pressRuns(about, this, std::function<QCoro::Task<void>()>([self] { return self ? self->info() : nothing(); }));
  config.actions = {savedButton, about};
  auto* bar = new OrvoAppBar(std::move(config));
  bar->setObjectName(QStringLiteral("darirar-odad-app-bar"));
  if (appBar_) {
    // Gone from the page at once: a press on the old bar may still be running, so it is deleted later.
    column_->removeWidget(appBar_);
    appBar_->hide();
    appBar_->deleteLater();
  }
  appBar_ = bar;
  column_->insertWidget(0, bar);
  // Made again after the page's content, it still comes first for Tab.
  orvoPlaceFirstInFocusChain(bar);
}

void OrvoDarirarOdadPage::renderHeader() {
  // The header waits only when no reading is open. With a lesson the same busy_ text appears in
  // the conversation, and the reading stays in view.
  waiting_->setVisible(busy_ && !lesson_);
  if (busy_ && !lesson_) {
    // render() can run several times during one wait; comparing the text first keeps a screen
    // reader from hearing the same sentence at each of them.
    if (waitingText_->text() != *busy_) {
      waitingText_->setText(*busy_);
      OrvoPlatformSettings::instance().announce(*busy_);
    }
  }
  searchPanel_->setVisible(!busy_ && !lesson_ && !showingSaved_);
  accountLine_->setText(inputs_.client.isCurrent() ? QStringLiteral("UL personalization is unavailable in this session.")
                                                   : QStringLiteral("Sign in to use DarirarOdad and view your local tube notes."));
  if (tablet_) {
    OrvoTextStyle style = caslon(1.2, 32);
    searchHeading_->setRole(&OrvoTextTheme::headlineSmall);
    searchHeading_->setStyleOverride(style);
  } else {
    searchHeading_->setRole(&OrvoTextTheme::headlineSmall);
    searchHeading_->setStyleOverride({});
  }
  // The same split as for waiting: with a lesson open the error is shown in the conversation, next
  // to the question, and not here.
  errorBox_->setVisible(error_ && !lesson_);
  if (error_ && !lesson_) errorText_->setText(*error_);
}

void OrvoDarirarOdadPage::renderConversation() {
  conversation_->setVisible(lesson_.has_value());
  askBusy_->setVisible(busy_.has_value());
  askBusyText_->setText(busy_.value_or(QString()));
  askError_->setVisible(error_.has_value());
  askError_->setText(error_.value_or(QString()));
  // Bubbles are made again only when the turns changed. Other renders, such as the one that shows
  // busy_, leave them alone, and with them any text the user has selected. This relies on every
  // change of entries_ raising entriesRevision_.
  if (entriesShown_ == entriesRevision_) return;
  entriesShown_ = entriesRevision_;
  // takeAt() hands over the layout item but not its widget, so both have to be deleted.
  while (QLayoutItem* item = bubbles_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const ChatEntry& entry : std::as_const(entries_)) {
    const bool mine = entry.turn.role == QLatin1String("user");
    auto* bubble = new TintedBox(
        [mine](const OrvoThemeData& theme) {
          // A theme may leave primaryContainer unset; an invalid colour falls back to the primary
          // one.
          if (mine) return theme.colorScheme.primaryContainer.isValid() ? theme.colorScheme.primaryContainer
                                                                          : theme.colorScheme.primary;
          return theme.colorScheme.surface;
        },
        18);
    bubble->setObjectName(mine ? QStringLiteral("darirar-odad-bubble-user") : QStringLiteral("darirar-odad-bubble-answer"));
    auto* inside = new QVBoxLayout(bubble);
    inside->setContentsMargins(18, 18, 18, 18);
    inside->setSpacing(6);
    inside->addWidget(text(mine ? QStringLiteral("You") : QStringLiteral("Zizerod"), &OrvoTextTheme::labelLarge));
    auto* content = new OrvoSelectableText(entry.turn.content);
    OrvoTextStyle style;
    style.height = 1.55;
    content->setStyleOverride(style);
    inside->addWidget(content);
    if (entry.usesOutsideKnowledge) {
      OrvoText* outside = text(QStringLiteral("Includes knowledge beyond this video"), &OrvoTextTheme::bodySmall);
      outside->setObjectName(QStringLiteral("darirar-odad-outside-knowledge"));
      inside->addWidget(outside);
    }
    auto* holder = new QWidget;
    auto* spacing = new QVBoxLayout(holder);
    spacing->setContentsMargins(0, 0, 0, 12);
    spacing->addWidget(bubble);
    bubbles_->addWidget(holder);
  }
}

// Picks one of three bodies, and the order decides. A lesson wins even while busy, so it stays
// readable during a question or a save. The saved list and the results need busy_ to be empty, so
// during a wait only the header's progress is shown.
void OrvoDarirarOdadPage::renderRows() {
  QList<OrvoDarirarOdadRows::Row> rows;
  if (lesson_) {
    OrvoDarirarOdadRows::card(this, rows);
  } else if (showingSaved_ && !busy_) {
    OrvoDarirarOdadRows::saved(this, rows);
  } else if (!busy_ && videos_) {
    OrvoDarirarOdadRows::results(this, rows);
  }
  QStringList keys;
  for (const auto& row : std::as_const(rows)) keys << row.key;
  const bool anyRows = !rows.isEmpty();
  // The gap of 16 under the header is there only when rows follow, and the 28 above the
  // conversation only when it is visible, so hidden parts leave no empty bands.
  static_cast<Column*>(header_)->setMargins(QMargins(inset_, kOuterInset, inset_, anyRows ? 16 : 0));
  static_cast<Column*>(footer_)->setMargins(QMargins(inset_, lesson_ ? 28 : 0, inset_, kBottomInset));
  const QPointer<OrvoDarirarOdadPage> self(this);
  list_->setRows(
      keys, [rows](int index) -> QWidget* { return rows[index].build(); },
      [self](QWidget* row, int) {
        if (self) self->syncControls(row);
      });
}

// Sets the enabled state in one place for everything under `root`, which may be the whole page or
// a single new row. Controls opt in through the ready property; one without it, such as the source
// link, is left as it is.
void OrvoDarirarOdadPage::syncControls(QWidget* root) {
  const bool isReady = ready();
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  // findChildren() does not include the widget it is called on, and a single card or button passed
  // as `root` would be missed without this.
  widgets.prepend(root);
  for (QWidget* widget : std::as_const(widgets)) {
    if (widget->property(kReady).toBool()) widget->setEnabled(isReady);
    // The save button carries no ready mark, as it also depends on saved_ and on having a store.
    // It is found by name, so that name must belong to an OrvoButton and nothing else.
    if (widget->objectName() == QLatin1String("darirar-odad-save")) {
      auto* save = static_cast<OrvoButton*>(widget);
      save->setText(saved_ ? QStringLiteral("Saved on this device") : QStringLiteral("Save tube"));
      save->setIconName(saved_ ? QStringLiteral("bookmark_added") : QStringLiteral("bookmark_add"));
      save->setEnabled(isReady && !saved_ && inputs_.noteStore.has_value());
    }
  }
}

void OrvoDarirarOdadPage::relayout() {
  const QWidget* window = this->window();
  const bool tablet = presentationAt(this) && window && window->width() >= kTabletWidth;
  const int width = list_->viewport()->width();
  // On a wide window without the tablet arrangement the content is centred: at a width of 1000 the
  // inset is 20 + (1000 - 40 - 720) / 2 = 140, which leaves a column of 720. At 700 the difference
  // is negative, and the inset stays at 20.
  const int inset = tablet ? kOuterInset : kOuterInset + std::max(0, (width - 2 * kOuterInset - kPhoneColumn) / 2);
  const bool changed = tablet != tablet_ || inset != inset_;
  tablet_ = tablet;
  inset_ = inset;
  bodyChrome_->setTablet(tablet);
  static_cast<OrvoTamberloResponsiveChrome*>(searchPanel_)->setTablet(tablet);
  static_cast<OrvoTamberloResponsiveChrome*>(conversation_)->setTablet(tablet);
  list_->setRowInsets(inset, inset);
  // Rendering only on a real change also stops a circle: a render may resize the list, which calls
  // this again through eventFilter(), and that call then finds nothing new.
  if (changed) render();
}

// ---------------------------------------------------------------------------------------------
// Events.

void OrvoDarirarOdadPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Done at every show, because the window and its width may have changed while the page was
  // hidden, and neither is settled in the constructor.
  relayout();
  if (shownOnce_) return;
  shownOnce_ = true;
  // The topic it was opened with is searched once, after the first frame.
  if (!queryField_->text().isEmpty()) {
    const QPointer<OrvoDarirarOdadPage> self(this);
    QTimer::singleShot(0, this, [self] {
      // Both checks are made when the timer fires, as the page may have gone or its session ended
      // since it was shown.
      if (self && self->ready()) run(self->search());
    });
  }
}

void OrvoDarirarOdadPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void OrvoDarirarOdadPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), OrvoThemeScope::of(this)->scaffoldBackgroundColor);
}

bool OrvoDarirarOdadPage::eventFilter(QObject* watched, QEvent* event) {
  // The list is resized from inside the chrome that a change of arrangement rebuilds: the new
  // arrangement is made once that resize has returned, never under it.
  if (watched == list_ && event->type() == QEvent::Resize) QTimer::singleShot(0, this, [this] { relayout(); });
  // A press outside the fields takes the keyboard focus from them.
  if (watched == list_->viewport() && event->type() == QEvent::MouseButtonPress) {
    // isAncestorOf() is false for the widget itself, so the search field is tested with hasFocus()
    // as well as for a focused child. A press while something else has the focus changes nothing.
    if (queryField_->hasFocus() || queryField_->isAncestorOf(QApplication::focusWidget()) ||
        questionField_->isAncestorOf(QApplication::focusWidget())) {
      clearFieldFocus();
    }
  }
  // The events are only observed here and go on as usual, so the press that takes the focus away
  // still reaches the list.
  return QWidget::eventFilter(watched, event);
}
