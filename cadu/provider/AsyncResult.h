// How an implementation behind a generated binding finishes an operation: it
// calls the AsyncResult it was handed, once, with a native result or an error.
// The method result filter between that object and the operation's checks
// turns the native result into a value, a native error into an error value,
// and lets progress reports through without using up the downstream callback.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

#include <boost/optional.hpp>

#include "core/AsyncActivation.h"
#include "core/MethodResult.h"
#include "data/NativeError.h"
#include "data/NativeToValueAdapter.h"
#include "provider/AsyncApiMethod.h"
#include "provider/StandardErrors.h"
#include "util/OptionalPtr.h"

namespace Cadu
{

// The native result of an operation that returns no data.
struct Void {
};

// Writes the void value for an operation that returns no data.
namespace Data
{
template <> struct NativeConverter<Void> {
   static void Convert(const Void *, DataValuePtr *destination, NativeToValueAdapter &,
                       MessageList &)
   {
      *destination = NativeToValueAdapter::ToVoidValue();
   }
};
} // namespace Data

// After the one delivery, both slots terminate the process when called.
struct AsyncResultTerminateCbPolicy {
};
struct AsyncStreamResultTerminateCbPolicy {
};

template <class T, class Policy = AsyncStreamResultTerminateCbPolicy> class AsyncStreamResult;

template <class T>
using AsyncStreamCallback = std::function<void(OptionalPtr<AsyncStreamResult<T>>)>;

// What the implementation holds. Copies share one pair of slots, so a copy
// kept past the method's return delivers as the original would, and still
// only once.
template <class T, class Policy = AsyncResultTerminateCbPolicy> class AsyncResult
{
public:
   struct ResultCb {
      std::function<void(const boost::optional<T> &,
                         const std::shared_ptr<const Data::ErrorValue> &, const Progress &)>
          shortForm;
      std::function<void(const boost::optional<T> &,
                         const std::shared_ptr<const Data::ErrorValue> &,
                         const boost::optional<Data::NativeError> &, const Progress &)>
          fullForm;
   };

   explicit AsyncResult(ResultCb callbacks)
       : callbacks(std::make_shared<ResultCb>(std::move(callbacks)))
   {
   }

   template <class U = T, std::enable_if_t<!std::is_same_v<U, Void>, int> = 0>
   void SetResult(const U &result) const
   {
      Deliver(boost::optional<T>(result), nullptr);
   }
   template <class U = T, std::enable_if_t<std::is_same_v<U, Void>, int> = 0> void SetResult() const
   {
      Deliver(boost::optional<T>(Void()), nullptr);
   }
   void SetError(const std::shared_ptr<const Data::ErrorValue> &error) const
   {
      Deliver(boost::none, error);
   }

private:
   void Deliver(const boost::optional<T> &result,
                const std::shared_ptr<const Data::ErrorValue> &error) const
   {
      ResultCb current = std::move(*callbacks);
      // A second delivery is a fault of the implementation, not a condition
      // to answer: the call has been answered already.
      callbacks->shortForm = [](const auto &, const auto &, const auto &) { std::terminate(); };
      callbacks->fullForm = [](const auto &, const auto &, const auto &, const auto &) {
         std::terminate();
      };
      if (current.shortForm) {
         current.shortForm(result, error, FinalProgress);
      } else if (current.fullForm) {
         current.fullForm(result, error, boost::none, FinalProgress);
      } else {
         throw std::bad_function_call();
      }
   }

   std::shared_ptr<ResultCb> callbacks;
};

// The continuation through which a producer delivers the next element of a
// streamed result, and the callback for the element after it.
template <class T, class Policy> class AsyncStreamResult
{
public:
   struct ResultCb {
      std::function<void(const boost::optional<T> &,
                         const std::shared_ptr<const Data::ErrorValue> &, const Progress &)>
          shortForm;
      std::function<void(
          const boost::optional<T> &, const std::shared_ptr<const Data::ErrorValue> &,
          const boost::optional<Data::NativeError> &, const Progress &, AsyncStreamCallback<T> &&)>
          fullForm;
   };

   explicit AsyncStreamResult(ResultCb callbacks) : callbacks(std::move(callbacks)) {}

   // One element (or an error) and, when set, where the producer wants the
   // continuation for the element after it.
   void Deliver(const boost::optional<T> &result,
                const std::shared_ptr<const Data::ErrorValue> &error, const Progress &progress,
                AsyncStreamCallback<T> &&more)
   {
      ResultCb current = std::move(callbacks);
      callbacks.shortForm = [](const auto &, const auto &, const auto &) { std::terminate(); };
      callbacks.fullForm = [](const auto &, const auto &, const auto &, const auto &, auto &&) {
         std::terminate();
      };
      if (current.shortForm) {
         current.shortForm(result, error, progress);
      } else if (current.fullForm) {
         current.fullForm(result, error, boost::none, progress, std::move(more));
      } else {
         throw std::bad_function_call();
      }
   }

private:
   ResultCb callbacks;
};

namespace Provider
{

// The converter of an operation's native result type: the native type's own,
// and for a structure result, which the bindings hand over as a shared
// pointer, that of the record with a null pointer refused.
template <class T> struct ResultRootConverter {
   static void Convert(const T *source, Data::DataValuePtr *destination,
                       Data::NativeToValueAdapter &adapter, Data::MessageList &messages)
   {
      Data::NativeConverter<T>::Convert(source, destination, adapter, messages);
   }
};

// One per invocation, and one per requested stream element. Copyable: it is
// stored by value in the result slots.
template <class T> class AsyncApiMethodResultFilter
{
public:
   AsyncApiMethodResultFilter(AsyncApiMethodResultFn next,
                              std::shared_ptr<Core::AsyncActivation> activation)
       : next(std::move(next)), activation(std::move(activation))
   {
   }

   void operator()(const boost::optional<T> &result,
                   const std::shared_ptr<const Data::ErrorValue> &error,
                   const boost::optional<Data::NativeError> &nativeError, const Progress &progress,
                   AsyncStreamCallback<T> &&streamCallback)
   {
      auto errorValue =
          Data::ToErrorValue(error, nativeError, activation->GetLocalizationContextOrDefault());
      if (errorValue) {
         TakeNext()(boost::none, errorValue, progress, nullptr);
         return;
      }
      if (!result) {
         // A progress report: `next` stays for the calls to come.
         next(boost::none, nullptr, progress, nullptr);
         return;
      }
      Data::DataValuePtr value;
      Data::MessageList messages;
      const L10n::LocalizationContext context = activation->GetLocalizationContext();
      if (!Data::NativeToValueAdapter::Adapt<T>(*result, &ResultRootConverter<T>::Convert, &value,
                                                messages, &context)) {
         // The caller learns only that the service failed; the conversion's
         // messages describe our own fault, not the caller's request.
         TakeNext()(boost::none, Data::ErrorValue::Create(InternalServerError), progress, nullptr);
         return;
      }
      AsyncApiMethodNextFn more;
      if (streamCallback) {
         more = MoreResults{streamCallback, activation};
      }
      TakeNext()(boost::optional<Data::DataValuePtr>(value), nullptr, progress, std::move(more));
   }

   // The AsyncResult handed to the implementation, over a filter that answers
   // through `next`.
   static AsyncResult<T> MakeAsyncResult(AsyncApiMethodResultFn next,
                                         std::shared_ptr<Core::AsyncActivation> activation)
   {
      typename AsyncResult<T>::ResultCb callbacks;
      callbacks.fullForm = [filter =
                                AsyncApiMethodResultFilter(std::move(next), std::move(activation))](
                               const boost::optional<T> &result,
                               const std::shared_ptr<const Data::ErrorValue> &error,
                               const boost::optional<Data::NativeError> &nativeError,
                               const Progress &progress) mutable {
         filter(result, error, nativeError, progress, nullptr);
      };
      return AsyncResult<T>(std::move(callbacks));
   }

private:
   // Asked for a further element: a fresh filter over the consumer's callback,
   // handed to the producer inside a stream result.
   struct MoreResults {
      void operator()(std::shared_ptr<AsyncApiMethod::ResultCb> resultCb) const
      {
         if (!resultCb) {
            streamCallback(nullptr);
            return;
         }
         typename AsyncStreamResult<T>::ResultCb callbacks;
         callbacks.fullForm =
             AsyncApiMethodResultFilter(AsyncApiMethod::ResultCb(resultCb->fn), activation);
         streamCallback(std::make_shared<AsyncStreamResult<T>>(std::move(callbacks)));
      }

      AsyncStreamCallback<T> streamCallback;
      std::shared_ptr<Core::AsyncActivation> activation;
   };

   // Hands the downstream callback over for a final outcome, leaving a spent
   // one that ignores any later call.
   AsyncApiMethodResultFn TakeNext()
   {
      AsyncApiMethodResultFn taken = std::move(next);
      next = [](const boost::optional<Data::DataValuePtr> &,
                const std::shared_ptr<const Data::ErrorValue> &, const Progress &,
                AsyncApiMethodNextFn &&) {};
      if (!taken) {
         throw std::bad_function_call();
      }
      return taken;
   }

   AsyncApiMethodResultFn next;
   std::shared_ptr<Core::AsyncActivation> activation;
};

} // namespace Provider
} // namespace Cadu
