/*
 * Checks that registering the journal in a shell registry puts one shared store behind both the
 * lock hook and the save port, and that the registry can then build the journal screen from its
 * inputs. The cases register into a fresh registry under a temporary home.
 */
#include <gtest/gtest.h>

#include "app/common/orvo_error.h"
#include "app/personal/journal/orvo_journal_registration.h"
#include "app/personal/journal/orvo_journal_store.h"
#include "app/personal/journal/orvo_simple_journal.h"
#include "app/ports/orvo_shell_registry.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_wait.h"

TEST(JournalRegistration, TheSharedStoreBacksTheLockHookAndTheSavePort) {
  orvo::test::TempHome home;  // before the shared store's first use
  OrvoShellRegistry registry;
  orvoRegisterJournal(registry);
  ASSERT_TRUE(registry.root.journal && registry.root.journalSaves);
  OrvoJournalSavePort* saves = registry.root.journalSaves();
  OrvoJournalLockPort* locks = registry.root.journal();
  ASSERT_NE(saves, nullptr);
  ASSERT_NE(locks, nullptr);
  EXPECT_EQ(OrvoJournalStore::shared().directory(), home.path(QStringLiteral(".local/share/orvo/journal")));

  EXPECT_FALSE(saves->isUnlocked());
  // Saving while locked has to surface as an exception when the task is awaited, so reaching
  // ADD_FAILURE means the save went through.
  try {
    orvo::test::waitFor(saves->saveConversation(QStringLiteral("jesus"), QStringLiteral("Talk")));
    ADD_FAILURE();
  } catch (const OrvoStateError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Unlock the journal before saving."));
  }
  // Setup goes to the store directly, so the port turning unlocked afterwards shows that both see
  // the same session.
  orvo::test::waitFor(OrvoJournalStore::shared().setup(QStringLiteral("2468")));
  EXPECT_TRUE(saves->isUnlocked());
  orvo::test::waitFor(saves->saveConversation(QStringLiteral("livingWord"), QStringLiteral("Heading\n\nHello")));
  ASSERT_EQ(OrvoJournalStore::shared().entries().size(), 1);
  EXPECT_EQ(OrvoJournalStore::shared().entries()[0].title(), QStringLiteral("Heading"));
  EXPECT_TRUE(locks->refreshUnlockState());
  // Locking through one port has to show in the other.
  locks->lock();
  EXPECT_FALSE(saves->isUnlocked());
}

TEST(JournalRegistration, TheScreenOpensAsAPage) {
  orvo::test::TempHome home;
  OrvoShellRegistry registry;
  orvoRegisterJournal(registry);
  std::unique_ptr<QWidget> page(registry.pages.make(OrvoSimpleJournalInputs{
      [] {}, OrvoJournalDraft{QStringLiteral("god"), QStringLiteral("Talk")}, [] {}}));
  EXPECT_TRUE(qobject_cast<OrvoSimpleJournal*>(page.get()));
}
