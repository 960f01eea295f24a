// The community pages the hub and the navigator open, in one place: rooms, contacts, prayer and
// mail are built here so that the hub never names their classes.
#pragma once

#include <QtWidgets/QWidget>

#include "app/community/pages/qnm_kit.h"

// The room page of one room (the world room among them).
QWidget* qnmRoomPage(const QnmContext& context, const OrvoPublicRoom& room);
QWidget* qnmTrendingRoomsPage(const QnmContext& context);
QWidget* qnmContactsPage(const QnmContext& context);
QWidget* qnmPrayerPage(const QnmContext& context);
// Section bodies of the hub.
QWidget* qnmRoomsSection(const QnmContext& context);
QWidget* qnmMailCenter(const QnmContext& context);
