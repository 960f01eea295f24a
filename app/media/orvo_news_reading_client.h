// The home shell's news reading client: the owner scope of the signed-in account, and a close that
// the home calls when the online identity changes and when it goes away. The home makes one per
// run of its account services.
#pragma once

#include <QtCore/QString>
#include <functional>

#include "app/ports/orvo_home_ports.h"

class OrvoNewsReadingClient : public OrvoNewsReadingClientPort {
 public:
  // `owner` answers the signed-in account's id, or "" when signed out.
  explicit OrvoNewsReadingClient(std::function<QString()> owner);

  // The first 16 lowercase hexadecimal digits of the SHA-256 of the owner id's UTF-8.
  QString ownerScope() const override;
  // Articles are read from the edition the page already holds: no reading keeps a connection or
  // state here, so closing has nothing to end.
  void close() override {}

 private:
  std::function<QString()> owner_;
};
