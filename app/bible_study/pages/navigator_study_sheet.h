// The study sheet: one query studied over the ORX edition with a study type, an optional source
// module and its entries, the verses next to the first passage, the concordance panel, and the
// per-passage actions. It belongs to the account that was signed in when it opened; once that
// changes it only asks to be closed, and no late result changes it.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/bible/orx_bible.h"
#include "app/bible_study/study_module.h"
#include "app/bible_study/study_repository.h"

class NavigatorSaved;
class OrvoAuthController;
class QVBoxLayout;

using NavigatorDefaultResources = std::function<QCoro::Task<QList<StudyModule>>(bool word, std::optional<int> book)>;
using NavigatorCommentaryResources =
    std::function<QCoro::Task<QList<StudyModule>>(QString commentary, std::optional<int> book)>;
using NavigatorChatOpener = std::function<void(QString personaId, QString draft)>;

enum class NavigatorStudyType { commentary, concordance, lexicon, dictionary, translations, original, codex, living };

struct NavigatorStudySheetInputs {
  QString query;  // trimmed, not empty
  std::optional<OrxVerse> verse;
  QString commentary = QStringLiteral("john-gill");
  std::function<void(QString)> onCommentaryChanged;
  StudyRepository::Shared repository;
  std::shared_ptr<NavigatorSaved> saved;  // null while it is still opening
  std::function<QString()> owner;
  OrvoAuthController* auth = nullptr;
  bool automatic = false;
  NavigatorDefaultResources defaultResources;
  NavigatorCommentaryResources commentaryResources;
  std::function<void()> onInteraction;
  NavigatorChatOpener openZurideVuru;
};

class NavigatorStudySheet : public QWidget {
  Q_OBJECT
 public:
  explicit NavigatorStudySheet(NavigatorStudySheetInputs inputs, QWidget* parent = nullptr);
  ~NavigatorStudySheet() override;

  static QString typeLabel(NavigatorStudyType type);
  static const QList<NavigatorStudyType>& types();

  // What the sheet holds now, for its tests.
  bool isLoading() const { return loading_; }
  bool isFreeReferenceLoading() const { return freeLoading_; }
  bool accountChanged() const;
  QString effectiveQuery() const;
  QString resourceQuery() const { return resourceQuery_; }
  std::optional<QString> studyWord() const { return studyWord_; }
  std::optional<QString> selectedSource() const { return selectedSource_; }
  std::optional<OrxReference> selectedReference() const { return selectedReference_; }
  const QList<OrxVerse>& verses() const { return verses_; }
  NavigatorStudyType type() const { return type_; }
  QString commentary() const { return commentary_; }
  QList<StudyModule> sources() const;
  std::optional<StudyModule> currentModule() const;
  std::optional<StudyModule> contextModule() const { return context_; }
  // The Living Chat draft of the current state.
  QString livingDraft() const;
  QList<OrxVerse> adjacent() const;

  void selectType(NavigatorStudyType type);
  void selectCommentary(const QString& id);
  void selectSource(const QString& value);
  void selectPassage(const OrxVerse& verse);
  void chooseConcordanceWord(const QString& word);
  void setPersona(const QString& persona);

 private:
  bool active() const;
  QCoro::Task<void> find();
  QCoro::Task<void> loadFreeReference();
  QCoro::Task<void> runConcordance(QString word, int generation);
  QCoro::Task<void> saveVerse(OrxVerse verse, std::optional<QString> note, bool toggleHighlight);
  QCoro::Task<void> writeNote(OrxVerse verse);
  void changed();
  void openLivingChat();
  void interaction();
  void message(const QString& text);
  void rebuild();
  void rebuildSoon();
  QWidget* buildHeader();
  QWidget* buildSourceControl();
  QWidget* buildResourceViews(const StudyModule& module);
  QWidget* buildConcordancePanel();
  QWidget* buildOrxConcordancePanel();
  QWidget* buildPassage(const OrxVerse& verse);
  QWidget* buildAdjacent();
  QList<StudyRecord> entries(const StudyModule& module) const;
  QList<std::pair<QString, QString>> candidateWords() const;
  QString label(const OrxReference& reference) const;

  NavigatorStudySheetInputs inputs_;
  QString owner_;
  NavigatorStudyType type_ = NavigatorStudyType::commentary;
  std::optional<QString> selectedSource_;
  QString commentary_;
  std::optional<OrxReference> selectedReference_;
  bool passageChosen_ = false;
  bool queryIsReference_ = false;
  QString resourceQuery_;
  QString initialResourceQuery_;
  QList<OrxVerse> verses_;
  bool loading_ = true;
  bool accountChanged_ = false;
  std::optional<QString> studyWord_;
  std::optional<StudyConcordance> concordance_;
  int concordanceGeneration_ = 0;
  bool concordanceLoading_ = false;
  int freeGeneration_ = 0;
  bool freeLoading_ = false;
  QString freeError_;
  QString persona_ = QStringLiteral("jesus");
  std::optional<StudyModule> context_;
  // The module the topic field was last made for (it starts afresh when the module changes).
  QString topicModule_;
  bool rebuildQueued_ = false;
  QVBoxLayout* column_ = nullptr;
};
