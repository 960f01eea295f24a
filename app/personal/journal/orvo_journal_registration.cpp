/*
 * Connects the shared journal store to the shell registry through one adapter object that serves
 * as both the lock port and the save port. Registering only stores the callbacks: the adapter is
 * made at the first call to either journal hook, and the journal screen is built by its own page
 * factory. The adapter holds a reference to the store and forwards to it.
 */
#include "app/personal/journal/orvo_journal_registration.h"

#include "app/common/orvo_error.h"
#include "app/personal/journal/orvo_journal_store.h"
#include "app/personal/journal/orvo_simple_journal.h"
#include "app/ports/orvo_shell_registry.h"

namespace {

class JournalStorePorts final : public OrvoJournalLockPort, public OrvoJournalSavePort {
 public:
  explicit JournalStorePorts(OrvoJournalStore& store) : store_(store) {}
  void lock() override { store_.lock(); }
  bool refreshUnlockState() override { return store_.refreshUnlockState(); }
  bool isUnlocked() const override { return store_.isUnlocked(); }
  QCoro::Task<void> saveConversation(QString source, QString text) override {
    return store_.saveConversation(std::move(source), std::move(text));
  }

 private:
  OrvoJournalStore& store_;
};

JournalStorePorts* journalStorePorts() {
  // Runs once per process, so a null from a failed first attempt is kept as well.
  static JournalStorePorts* ports = []() -> JournalStorePorts* {
    try {
      return new JournalStorePorts(OrvoJournalStore::shared());
    } catch (const OrvoError&) {
      return nullptr;
    }
  }();
  return ports;
}

}  // namespace

void orvoRegisterJournal(OrvoShellRegistry& registry) {
  registry.root.journal = []() -> OrvoJournalLockPort* { return journalStorePorts(); };
  registry.root.journalSaves = []() -> OrvoJournalSavePort* { return journalStorePorts(); };
  registry.pages.set<OrvoSimpleJournalInputs>([](const OrvoSimpleJournalInputs& in) -> QWidget* {
    return new OrvoSimpleJournal(in.onBack, in.draft, in.onDraftSaved);
  });
}
