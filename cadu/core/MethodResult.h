// The outcome of a call and the path it travels back: the method result (an
// output value or an error value, and whether the call is complete), the
// progress record, and the result function through which results and
// progress reports flow from the implementation to the serializers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "data/DataValue.h"

namespace Cadu
{

// How far a call is; complete when current reaches max.
struct Progress {
   bool IsComplete() const { return current == max; }

   int64_t min = 0;
   int64_t max = 0;
   int64_t current = 0;
};

// The progress of every final result the provider framework makes on its own.
inline constexpr Progress FinalProgress{0, 1, 1};

namespace Core
{

// Immutable once made; shared by everything that passes it on.
class MethodResult
{
public:
   MethodResult(Data::DataValuePtr output, std::shared_ptr<const Data::ErrorValue> error,
                bool completion)
       : output(std::move(output)), error(std::move(error)), completion(completion)
   {
   }
   virtual ~MethodResult() = default;

   // {no output, the error, complete}: how every layer fails a call.
   static std::shared_ptr<const MethodResult>
   MakeError(std::shared_ptr<const Data::ErrorValue> error);
   // {no output, no error, complete}: a call that ended without an output value.
   static std::shared_ptr<const MethodResult> MakeEmpty();
   // {the output, no error, not complete}: an output that passed its check.
   static std::shared_ptr<const MethodResult> MakeOutput(Data::DataValuePtr output);

   const Data::DataValuePtr output;
   const std::shared_ptr<const Data::ErrorValue> error;
   const bool completion;
};

struct AsyncApiResultCb;

// Given a result pointer the call is answered; an empty pointer is a
// progress report. A set next-result function means a stream: the receiver
// calls it with a fresh callback for the next result, or with an empty
// pointer to decline further results.
using AsyncApiNextResultFn = std::function<void(std::shared_ptr<AsyncApiResultCb>)>;
using AsyncApiResultFn = std::function<void(const std::shared_ptr<const MethodResult> &result,
                                            const Progress &progress, AsyncApiNextResultFn &&next)>;

// One result function, handed out by a stream for each further result.
struct AsyncApiResultCb {
   explicit AsyncApiResultCb(AsyncApiResultFn fn = nullptr) : fn(std::move(fn)) {}

   AsyncApiResultFn fn;
};

} // namespace Core

// Delivers through fn and, for a result (not a progress report), empties fn,
// so a result function answers at most once and what it captured is released
// right after. An empty fn throws std::bad_function_call.
void InvokeTerminatingResultCb(Core::AsyncApiResultFn &fn,
                               const std::shared_ptr<const Core::MethodResult> &result,
                               const Progress &progress, Core::AsyncApiNextResultFn &&next);

} // namespace Cadu
