/*
 * ServiceBatch.h -- one running batch of the service manager, and the table
 * that moves its members from WAITING to DONE or FAILED.
 *
 *   state     event       next
 *   WAITING   LAUNCHED    RUNNING   a launch job is posted to the main loop
 *   WAITING   BLOCKED     FAILED    it waits on a dependency cycle: never launchable
 *   RUNNING   SUCCEEDED   DONE      the service answered 0
 *   RUNNING   FAILED      FAILED    the service answered another code
 *
 * Every other cell cannot happen (a service answers each request exactly once).
 */
#ifndef PEVO_SERVICEBATCH_H
#define PEVO_SERVICEBATCH_H

#include "ServiceManager.h"

#include <stdint.h>

#include <map>

namespace Pevo
{

enum class BatchMemberState : uint32_t { WAITING = 0, RUNNING = 1, DONE = 2, FAILED = 3 };
enum class BatchMemberEvent : uint32_t { LAUNCHED = 0, SUCCEEDED = 1, FAILED = 2, BLOCKED = 3 };

// The table above; false for a cell that cannot happen.
bool NextMemberState(BatchMemberState state, BatchMemberEvent event, BatchMemberState &next);

// Created by a batch entry point, destroyed by FinishBatchOp, exactly once.
struct ServiceBatch {
   BatchOp op = BatchOp::START;
   bool ignoreFail = false;
   bool parallel = false;
   BatchDoneCallback callback = nullptr; // may be null
   void *clientData = nullptr;
   uint32_t error = 0;   // the code of the latest failure without ignore-fail
   uint32_t running = 0; // members launched and not yet completed
   // Keyed by the service object's identity, so iterations follow no name or profile order.
   std::map<Service *, BatchMemberState> members;
   ServiceManager *manager = nullptr;

   // Batches alive in the process; the manager must not go away under one.
   static int liveCount;
   ServiceBatch() { liveCount++; }
   ~ServiceBatch() { liveCount--; }
   ServiceBatch(const ServiceBatch &) = delete;
   ServiceBatch &operator=(const ServiceBatch &) = delete;

   void Move(Service *service, BatchMemberEvent event);
   bool IsMember(const Service *service, BatchMemberState *state) const;
};

} // namespace Pevo

#endif
