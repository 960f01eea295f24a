/*
 * Builds community pages for callers that know only QWidget. The page classes are created with no
 * parent passed, so the caller has to put them in a layout or delete them; the rooms section comes
 * from the function qnmRooms instead.
 */
#include "app/community/pages/qnm_pages.h"

#include "app/community/pages/qnm_contacts_page.h"
#include "app/community/pages/qnm_mail_center.h"
#include "app/community/pages/qnm_prayer_page.h"
#include "app/community/pages/qnm_room_lists.h"
#include "app/community/pages/qnm_room_page.h"

QWidget* qnmRoomPage(const QnmContext& context, const OrvoPublicRoom& room) { return new QnmRoomPage(context, room); }
QWidget* qnmTrendingRoomsPage(const QnmContext& context) { return new QnmTrendingRoomsPage(context); }
QWidget* qnmContactsPage(const QnmContext& context) { return new QnmContactsPage(context); }
QWidget* qnmPrayerPage(const QnmContext& context) { return new QnmPrayerPage(context); }
QWidget* qnmRoomsSection(const QnmContext& context) { return qnmRooms(context); }
QWidget* qnmMailCenter(const QnmContext& context) { return new QnmMailCenter(context); }
