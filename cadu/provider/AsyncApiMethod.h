// One operation of an interface as the provider sees it: its definitions, the
// way to invoke it, and the method-level result function through which the
// generated binding hands results back to the operation's checks.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <string>

#include <boost/optional.hpp>

#include "core/AsyncActivation.h"
#include "core/MethodIdentifier.h"
#include "core/MethodResult.h"
#include "data/DataDefinition.h"
#include "data/DataValue.h"

namespace Cadu
{
namespace Core
{

// What a caller can know of an operation without invoking it. The error
// definitions are not part of it.
struct MethodDefinition {
   std::shared_ptr<const MethodIdentifier> identifier;
   Data::DataDefinitionPtr input;
   Data::DataDefinitionPtr output;
};

} // namespace Core

namespace Provider
{

class AsyncApiMethod
{
public:
   class ResultCb;

   virtual const std::string &GetName() const = 0;
   virtual std::shared_ptr<const Core::MethodDefinition>
   GetDefinition(const std::shared_ptr<const Core::InterfaceIdentifier> &interface) const = 0;
   virtual Data::DataDefinitionPtr GetInputDefinition() const = 0;
   virtual Data::DataDefinitionPtr GetOutputDefinition() const = 0;
   virtual std::list<Data::DataDefinitionPtr> GetErrorDefinitions() const = 0;
   virtual const std::list<Data::DataDefinitionPtr> &ErrorDefinitions() const = 0;
   // The outcome goes through resultFn, never as an exception.
   virtual void Invoke(const Data::DataValuePtr &input,
                       const std::shared_ptr<Core::AsyncActivation> &activation,
                       Core::AsyncApiResultFn &resultFn) = 0;
   virtual ~AsyncApiMethod() = default;
};

// A call carries an output (the optional holds a value), an error, or neither
// (a progress report). A set `next` means a stream: the consumer calls it with a
// fresh ResultCb for the next element, or with an empty pointer to stop.
using AsyncApiMethodNextFn = std::function<void(std::shared_ptr<AsyncApiMethod::ResultCb>)>;
using AsyncApiMethodResultFn =
    std::function<void(const boost::optional<Data::DataValuePtr> &output,
                       const std::shared_ptr<const Data::ErrorValue> &error,
                       const Progress &progress, AsyncApiMethodNextFn &&next)>;

// Holds one method-level result function. Stored by value as a function, it
// forwards each call and lets go of the held function after an output or an
// error, so that what it captured is released once the call is answered;
// progress reports leave it. Calling it again afterwards throws
// std::bad_function_call.
class AsyncApiMethod::ResultCb
{
public:
   explicit ResultCb(AsyncApiMethodResultFn fn = nullptr) : fn(std::move(fn)) {}

   void operator()(const boost::optional<Data::DataValuePtr> &output,
                   const std::shared_ptr<const Data::ErrorValue> &error, const Progress &progress,
                   AsyncApiMethodNextFn &&next)
   {
      if (!fn) {
         throw std::bad_function_call();
      }
      if (!output && !error) {
         fn(output, error, progress, std::move(next));
         return;
      }
      AsyncApiMethodResultFn held = std::move(fn);
      fn = nullptr;
      held(output, error, progress, std::move(next));
   }

   AsyncApiMethodResultFn fn;
};

} // namespace Provider
} // namespace Cadu
