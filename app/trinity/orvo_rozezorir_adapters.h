// The resources a Rozezorir report may consult: other programs reached through one text in, one
// text out. rozezorirAppAdapters gives the entries that leave the device (the Boost tools, the
// Zizerod friends, the living personas, the two nine-phase pipelines, DarirarOdad search, job
// search and Revoru Vuru); rozezorirLocalAdapters the four over the study repository and the
// workout plan.
//
// Every app entry checks before it starts, and around every wait that leaves it, that its
// context is alive and its account is still signed in, else "Account changed."; each call makes
// and closes its own chat, friends or DarirarOdad client. A neighbour slot left empty leaves its
// resources out of the map, the rest in order.
#pragma once

#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/bible_study/study_repository.h"
#include "app/chat/orvo_render_chat_client.h"
#include "app/chat/orvo_trinity_friends_client.h"
#include "app/chat/firebase_temple_chef_service.h"
#include "app/ports/orvo_shell_registry.h"
#include "app/trinity/orvo_rozezorir_client.h"

class OrvoClock;

struct RozezorirAdapterInputs {
  std::function<bool()> isAlive;                       // the context's flag
  OrvoCloudCall callable;                              // bound to uid
  std::function<std::optional<QString>()> currentUid;  // who is signed in now
  QString uid;
  std::function<QCoro::Task<void>(QString key, QString value)> checkpoint;
  std::shared_ptr<RozezorirOperations> operations;
  std::function<QCoro::Task<QString>()> tokenForUid;
};

// What the app entries take from programs above this one, and where tests point them.
struct RozezorirAdapterServices {
  OrvoRozezorirNeighbours neighbours;
  std::function<QCoro::Task<QString>(QString question)> vaderezPayload;  // empty: no boost.vaderez
  OrvoRenderChatOptions chat;                                            // every chat and friends client
  OrvoTrinityFriendsClient::LibraryLoader friendsLibrary;                // null: the shipped library
  FirebaseTempleChefService::CorpusLoader chefCorpus;                    // null: the shipped library
  OrvoClock* clock = nullptr;                                            // null: the system clock
};

// The context's study repository, loaded once per context.
using RozezorirStudySource = std::function<QCoro::Task<StudyRepository::Shared>()>;

RozezorirResources rozezorirAppAdapters(RozezorirAdapterInputs inputs, RozezorirAdapterServices services);
// local.scripture, local.concordance, local.prayer and (with a workout plan) local.workout.
RozezorirResources rozezorirLocalAdapters(RozezorirStudySource study,
                                          std::function<QList<OrvoRozezorirWorkoutItem>(OrvoRozezorirWorkoutLevel)> workout);
