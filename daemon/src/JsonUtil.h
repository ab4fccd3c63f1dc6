/*
 * JsonUtil.h -- how the daemon reads its JSON files and writes its state files.
 *
 * ReadJsonFile tolerates whole-line "//" comments. The getters never fail
 * loudly: a missing or mistyped member leaves the caller's target untouched
 * and the getter returns false. Strings may carry %NAME% environment
 * references. ConfigWriter writes one flat, compact JSON object.
 */
#ifndef PEVO_JSONUTIL_H
#define PEVO_JSONUTIL_H

#include "ServiceEnums.h"

#include <rapidjson/document.h>
#include <rapidjson/writer.h>

#include <stdint.h>
#include <stdio.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Pevo
{

typedef std::vector<RecoveryAction> RecoveryActionList;
typedef std::map<RecoveryActionProfile, std::map<FailureType, RecoveryActionList>>
    RecoveryActionProfiles;

// True when the file was read and its root is an object; the document's old content is dropped.
bool ReadJsonFile(rapidjson::Document &document, const std::string &path);

bool GetBool(const rapidjson::Value &object, const char *key, bool &out);
bool GetInt(const rapidjson::Value &object, const char *key, int32_t &out);
bool GetUint64(const rapidjson::Value &object, const char *key, uint64_t &out);
bool GetStartupType(const rapidjson::Value &object, const char *key, StartupType &out);
bool GetString(const rapidjson::Value &object, const char *key, bool expand, std::string &out);

// The list getters clear and rebuild the list once the member is known to be an array,
// skipping (with a warning) the elements they cannot take.
bool GetStringArray(const rapidjson::Value &object, const char *key, bool expand,
                    std::vector<std::string> &out);
bool GetIntArray(const rapidjson::Value &object, const char *key, std::vector<int32_t> &out);
bool GetRecoveryActionList(const rapidjson::Value &object, const char *key,
                           RecoveryActionList &out);

// Appends the names of the object's members in document order; never clears the list.
bool GetMemberNames(const rapidjson::Value &object, std::vector<std::string> &out);

// Merges the member (profile -> failure type -> actions) into `profiles`: entries the
// member names are replaced, the others kept.
bool GetRecoveryActionProfiles(const rapidjson::Value &object, const char *key,
                               RecoveryActionProfiles &profiles);

// Replaces each %NAME% by the variable's value; "%%" stands for "%". On failure
// (unset variable, unclosed name) `out` holds a partial result the caller must not use.
bool ExpandEnvVars(const std::string &input, std::string &out);

/*
 * ConfigWriter -- writes {"key":value,...} with no blanks and no newline.
 * It does not rename anything: callers write a temporary name and rename it.
 * Close flushes and syncs the file so that a rename after it never exposes an
 * empty file, even if the machine is rebooted at once.
 */
class ConfigWriter
{
public:
   ConfigWriter();
   ~ConfigWriter(); // closes the file when still open
   ConfigWriter(const ConfigWriter &) = delete;
   ConfigWriter &operator=(const ConfigWriter &) = delete;

   bool Open(const std::string &path);
   void WriteInt(const char *key, int32_t value);
   void WriteString(const char *key, const std::string &value);
   // False when a write, the sync or the close failed, with errno set to the first error.
   bool Close();

private:
   // A buffered stream over the open file that remembers the first write error.
   class FileStream
   {
   public:
      typedef char Ch;
      explicit FileStream(FILE *file) : file_(file) {}
      void Put(char c);
      void Flush();
      int error() const { return error_; }

   private:
      static const size_t kBufferSize = 1048;
      FILE *file_;
      size_t used_ = 0;
      int error_ = 0;
      char buffer_[kBufferSize];
   };

   FILE *file_ = nullptr; // owned while open
   std::unique_ptr<FileStream> stream_;
   std::unique_ptr<rapidjson::Writer<FileStream>> writer_;
};

} // namespace Pevo

#endif
