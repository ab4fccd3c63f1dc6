// Small builders of metamodel metadata documents for the tests: each gives
// the JSON text of one element with every required member, the parts a test
// cares about passed in.
#pragma once

#include <string>

namespace MetamodelJson
{

// Adds no escaping, so every text passed to these builders must be free of quotes and backslashes
// to keep the JSON valid.
inline std::string Quote(const std::string &text)
{
   return "\"" + text + "\"";
}

// Builtin("ID") gives {"category":"BUILTIN","primitive_type":"ID"}; with no argument, the type is
// STRING.
inline std::string Builtin(const std::string &type = "STRING")
{
   return R"({"category":"BUILTIN","primitive_type":)" + Quote(type) + "}";
}

// The kind is inserted as written, so tests can try different spellings such as "Structure" and
// "structure".
inline std::string UserDefined(const std::string &kind, const std::string &name)
{
   return R"({"category":"USER_DEFINED","user_defined_type":)" + Quote(kind) +
          R"(,"user_defined_type_name":)" + Quote(name) + "}";
}

// The element is raw JSON, usually another builder's output, which is how types nest:
// Generic("LIST", Builtin()) is a list of strings.
inline std::string Generic(const std::string &generic, const std::string &element)
{
   return R"({"category":"GENERIC","generic_type":)" + Quote(generic) + R"(,"element_type":)" +
          element + "}";
}

// Key and value are raw JSON type objects, just like the element passed to Generic.
inline std::string Map(const std::string &key, const std::string &value)
{
   return R"({"category":"GENERIC","generic_type":"MAP","map_key_type":)" + key +
          R"(,"map_value_type":)" + value + "}";
}

// The members every named element starts with.
inline std::string Named(const std::string &name, const std::string &metadata = "")
{
   // Produces members without braces, so each caller wraps them and appends its own. The metadata
   // text is a raw member list, and the documentation is always "doc of " followed by the name.
   return R"("name":)" + Quote(name) + R"(,"documentation":"doc of )" + name + R"(","metadata":{)" +
          metadata + "}";
}

inline std::string Field(const std::string &name, const std::string &type = Builtin(),
                         const std::string &metadata = "")
{
   return "{" + Named(name, metadata) + R"(,"type":)" + type + "}";
}

inline std::string Enumeration(const std::string &name, const std::string &values = "")
{
   // The values are a comma-joined list of raw JSON objects; the tests pass Field outputs as
   // values.
   return "{" + Named(name) + R"(,"values":[)" + values + "]}";
}

inline std::string Constant(const std::string &name, const std::string &category,
                            const std::string &type, const std::string &value)
{
   // Has no metadata member and an empty documentation. The value is raw JSON, so "1" is a number
   // and R"("a")" is a text.
   return R"({"name":)" + Quote(name) + R"(,"documentation":"","type":{"category":)" +
          Quote(category) + R"(,"type":)" + Quote(type) + R"(},"value":)" + value + "}";
}

inline std::string Structure(const std::string &name, const std::string &fields = "",
                             const std::string &metadata = "", const std::string &enumerations = "",
                             const std::string &constants = "",
                             const std::string &kind = "STRUCTURE")
{
   // The parameters follow the order name, fields, metadata, enumerations, constants, kind, which
   // differs from the member order of the output.
   return "{" + Named(name, metadata) + R"(,"type":)" + Quote(kind) + R"(,"enumerations":[)" +
          enumerations + R"(],"constants":[)" + constants + R"(],"fields":[)" + fields + "]}";
}

inline std::string Operation(const std::string &name, const std::string &params = "",
                             const std::string &result = Builtin("VOID"),
                             const std::string &errors = "")
{
   // The result type is wrapped in its own documentation and metadata members; the default result
   // type is VOID.
   return "{" + Named(name) + R"(,"params":[)" + params +
          R"(],"result":{"documentation":"","metadata":{},"type":)" + result + R"(},"errors":[)" +
          errors + "]}";
}

inline std::string Error(const std::string &structure)
{
   // An error refers to its structure by name only.
   return R"({"user_defined_type_name":)" + Quote(structure) + R"(,"documentation":""})";
}

inline std::string Service(const std::string &name, const std::string &operations = "",
                           const std::string &structures = "", const std::string &enumerations = "",
                           const std::string &constants = "")
{
   // Operations are the second parameter but are written last in the output.
   return "{" + Named(name) + R"(,"enumerations":[)" + enumerations + R"(],"structures":[)" +
          structures + R"(],"constants":[)" + constants + R"(],"operations":[)" + operations + "]}";
}

inline std::string Package(const std::string &name, const std::string &services = "",
                           const std::string &structures = "", const std::string &enumerations = "",
                           const std::string &metadata = "")
{
   // Structures come before enumerations among the parameters, while enumerations come first in
   // the output; metadata is the last parameter.
   return "{" + Named(name, metadata) + R"(,"enumerations":[)" + enumerations +
          R"(],"structures":[)" + structures + R"(],"services":[)" + services + "]}";
}

inline std::string Document(const std::string &packages, const std::string &component = "c")
{
   // Wraps the joined packages in the component, named "c" unless another name is given, under the
   // top-level "metamodel" member.
   return R"({"metamodel":{"component":{)" + Named(component) + R"(,"packages":[)" + packages +
          "]}}}";
}

} // namespace MetamodelJson
