// Typed API values. A value is made by its Create function, owned by shared
// pointers, filled in only by the code that just created it and never changed
// once handed out. Bad data is reported as messages appended to the caller's
// list, never thrown.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Message.h"
#include "data/DataType.h"
#include "data/ValueVisitor.h"

namespace Cadu
{
namespace Data
{

using MessageList = std::list<BaseMessage>;

class DataValue : public std::enable_shared_from_this<DataValue>
{
public:
   virtual DataType GetType() const = 0;
   // Calls the visitor's operation for this value's own class.
   virtual void Accept(ValueVisitor &visitor) const = 0;
   virtual void Accept(ValueVisitor &visitor) = 0;
   virtual std::string ToString() const = 0;
   virtual ~DataValue() = default;

protected:
   // Only the Create functions can name this, so every value is owned by a
   // shared pointer and shared_from_this always works on it.
   struct CreateKey {
      explicit CreateKey() = default;
   };
};

using DataValuePtr = std::shared_ptr<const DataValue>;

// The text of a slot that may hold no value.
std::string ValueText(const DataValuePtr &value);

class VoidValue : public DataValue
{
public:
   explicit VoidValue(CreateKey) {}
   static std::shared_ptr<VoidValue> Create();
   DataType GetType() const override { return VOID; }
   void Accept(ValueVisitor &visitor) const override;
   void Accept(ValueVisitor &visitor) override;
   std::string ToString() const override;
};

class IntegerValue : public DataValue
{
public:
   IntegerValue(CreateKey, int64_t value) : value(value) {}
   static std::shared_ptr<IntegerValue> Create(int64_t value);
   int64_t GetValue() const { return value; }
   DataType GetType() const override { return LONG; }
   void Accept(ValueVisitor &visitor) const override;
   void Accept(ValueVisitor &visitor) override;
   std::string ToString() const override;

private:
   int64_t value;
};

class DoubleValue : public DataValue
{
public:
   DoubleValue(CreateKey, double value) : value(value) {}
   static std::shared_ptr<DoubleValue> Create(double value);
   double GetValue() const { return value; }
   DataType GetType() const override { return DOUBLE; }
   void Accept(ValueVisitor &visitor) const override;
   void Accept(ValueVisitor &visitor) override;
   std::string ToString() const override;

private:
   double value;
};

class BooleanValue : public DataValue
{
public:
   BooleanValue(CreateKey, bool value) : value(value) {}
   static std::shared_ptr<BooleanValue> Create(bool value);
   bool GetValue() const { return value; }
   DataType GetType() const override { return BOOLEAN; }
   void Accept(ValueVisitor &visitor) const override;
   void Accept(ValueVisitor &visitor) override;
   std::string ToString() const override;

private:
   bool value;
};

class BlobValue : public DataValue
{
public:
   BlobValue(CreateKey, const std::vector<uint8_t> &value) : value(value) {}
   static std::shared_ptr<BlobValue> Create(const std::vector<uint8_t> &value);
   const std::vector<uint8_t> &GetValue() const { return value; }
   DataType GetType() const override { return BINARY; }
   void Accept(ValueVisitor &visitor) const override;
   void Accept(ValueVisitor &visitor) override;
   std::string ToString() const override;

private:
   std::vector<uint8_t> value;
};

class StringValue : public DataValue
{
public:
   StringValue(CreateKey, std::string value) : value(std::move(value)) {}
   static std::shared_ptr<StringValue> Create(std::string value);
   const std::string &GetValue() const { return value; }
   DataType GetType() const override { return STRING; }
   void Accept(ValueVisitor &visitor) const override;
   void Accept(ValueVisitor &visitor) override;
   std::string ToString() const override;

private:
   std::string value;
};

// A password or other secret: its text form never shows the content.
class SecretValue : public DataValue
{
public:
   SecretValue(CreateKey, std::string value) : value(std::move(value)) {}
   static std::shared_ptr<SecretValue> Create(std::string value);
   const std::string &GetValue() const { return value; }
   DataType GetType() const override { return SECRET; }
   void Accept(ValueVisitor &visitor) const override;
   void Accept(ValueVisitor &visitor) override;
   std::string ToString() const override;

private:
   std::string value;
};

class OptionalValue : public DataValue
{
public:
   explicit OptionalValue(CreateKey) {}
   static std::shared_ptr<OptionalValue> Create();
   static std::shared_ptr<OptionalValue> CreateWithValue(DataValuePtr value);
   ~OptionalValue() override;
   bool IsSet() const { return set; }
   // Meaningful only when set; may be null even then.
   const DataValuePtr &GetValue() const { return value; }
   // Sets the optional and returns its slot, which a converter may fill later.
   DataValuePtr *SetValue(DataValuePtr value);
   DataType GetType() const override { return OPTIONAL; }
   void Accept(ValueVisitor &visitor) const override;
   void Accept(ValueVisitor &visitor) override;
   std::string ToString() const override;

private:
   bool set = false;
   DataValuePtr value;
};

// The list itself is the base class, so a list value is iterated and appended
// to directly. Kinds: 0 as read from a request, 1 from a native sequence,
// 2 from a native set, 3 from a native map (elements are key/value entries).
class ListValue : public DataValue, public std::list<DataValuePtr>
{
public:
   ListValue(CreateKey, int32_t kind) : kind(kind) {}
   static std::shared_ptr<ListValue> Create();
   static std::shared_ptr<ListValue> CreateWithKind(int32_t kind);
   ~ListValue() override;
   int32_t GetKind() const { return kind; }
   DataType GetType() const override { return LIST; }
   void Accept(ValueVisitor &visitor) const override;
   void Accept(ValueVisitor &visitor) override;
   std::string ToString() const override;

private:
   int32_t kind;
};

// Structures and errors: a name and fields ordered byte-wise by name.
class CompoundValue : public DataValue
{
public:
   using FieldMap = std::map<std::string, DataValuePtr>;
   ~CompoundValue() override;

   DataType GetType() const override { return INTERNALC; }
   const std::string &GetName() const { return name; }
   const FieldMap &GetFields() const { return fields; }
   // For converters filling a value they have just created.
   FieldMap &GetFields() { return fields; }
   // Inserts the field or replaces the value of the field of that name.
   void SetField(const std::string &fieldName, DataValuePtr value);
   // False, and "cadu.data.error.getfield.unknown" appended, when missing.
   bool GetField(const std::string &fieldName, DataValuePtr &value, MessageList &messages) const;

protected:
   CompoundValue(std::string name) : name(std::move(name)) {}
   // The text form of the fields: "name : text, " for each, in name order.
   std::string FieldsText() const;

private:
   std::string name;
   FieldMap fields;
};

class StructValue : public CompoundValue
{
public:
   StructValue(CreateKey, std::string name) : CompoundValue(std::move(name)) {}
   static std::shared_ptr<StructValue> Create(std::string name);
   DataType GetType() const override { return STRUCTURE; }
   void Accept(ValueVisitor &visitor) const override;
   void Accept(ValueVisitor &visitor) override;
   std::string ToString() const override;
};

// The structure of one message in an error's "messages" list, as every layer writes it.
inline constexpr const char *LocalizableMessageName = "com.korvel.cadu.std.localizable_message";

// An error; its field "messages", when set, is a list of LocalizableMessageName structures.
class ErrorValue : public CompoundValue
{
public:
   ErrorValue(CreateKey, std::string name) : CompoundValue(std::move(name)) {}
   static std::shared_ptr<ErrorValue> Create(std::string name);
   static std::shared_ptr<ErrorValue> CreateWithMessages(std::string name,
                                                         const MessageList &messages);
   // The field "messages" when it exists and is a list, else null.
   std::shared_ptr<const ListValue> GetMessages() const;
   // The string of a message structure's field, or a text saying why not.
   static std::string GetMessageFieldText(const StructValue &message, const std::string &field);
   DataType GetType() const override { return ERROR; }
   void Accept(ValueVisitor &visitor) const override;
   void Accept(ValueVisitor &visitor) override;
   std::string ToString() const override;
};

// Casts. Only the list cast reports a wrong kind; a null value is a wrong kind.
std::shared_ptr<const ErrorValue> CastToErrorValue(const DataValue &value);
std::shared_ptr<const ListValue> CastToListValue(const DataValuePtr &value, MessageList &messages);
std::shared_ptr<const OptionalValue> CastToOptionalValue(const DataValuePtr &value);
std::shared_ptr<const StructValue> CastToStructValue(const DataValuePtr &value);
std::shared_ptr<const StringValue> CastToStringValue(const DataValuePtr &value);
std::shared_ptr<const CompoundValue> CastToCompoundValue(const DataValuePtr &value);

} // namespace Data
} // namespace Cadu
