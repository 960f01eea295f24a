#include "app/community/pages/qnm_pages.h"

// Rooms, contacts, prayer and mail are not built yet: each says so on a page of its own.

namespace {

const QString kNotYet = QStringLiteral("This part of Quenmar is not available yet.");

QWidget* notYetBody() { return qnmEmpty(QStringLiteral("construction"), QStringLiteral("Coming to Quenmar"), kNotYet); }

QWidget* notYetPage(const QString& title) {
  return qnmRoyalScaffold(notYetBody(), qnmAppBar(title, QStringLiteral("QUENMAR")));
}

}  // namespace

QWidget* qnmRoomPage(const QnmContext&, const OrvoPublicRoom& room) { return notYetPage(room.name); }
QWidget* qnmTrendingRoomsPage(const QnmContext&) { return notYetPage(QStringLiteral("Trending Rooms")); }
QWidget* qnmContactsPage(const QnmContext&) { return notYetPage(QStringLiteral("Zaviv Uvor")); }
QWidget* qnmPrayerPage(const QnmContext&) { return notYetPage(QStringLiteral("Prayer Share")); }
QWidget* qnmRoomsSection(const QnmContext&) { return notYetBody(); }
QWidget* qnmMailCenter(const QnmContext&) { return notYetBody(); }
