// Reading the daemon's JSON files, the typed getters and the state-file writer.
#include "JsonUtil.h"

#include "log.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <exception>

namespace Pevo
{

namespace
{

// The deleter closes the FILE on every way out of ReadJsonFile, including a thrown exception.
struct FileCloser {
   void operator()(FILE *file) const { fclose(file); }
};
typedef std::unique_ptr<FILE, FileCloser> FilePtr;

/*
 * The text to parse: every line joined without its newline, except lines whose
 * first non-blank characters are "//". Only whole-line comments are dropped, so
 * a "//" after a value stays and makes the file invalid, as it should.
 */
std::string ReadWithoutCommentLines(FILE *file)
{
   std::string text;
   bool lineStart = true;
   int c;
   while ((c = getc(file)) != EOF) {
      if (lineStart) {
         // Leading blanks of every line are dropped, not only those before a comment.
         if (c == ' ' || c == '\t') {
            continue;
         }
         lineStart = false;
         // Only one character is peeked: a lone '/' at the start of a line is kept, and the
         // character after it is handled as the current one.
         if (c == '/') {
            int next = getc(file);
            if (next == '/') {
               while ((c = getc(file)) != EOF && c != '\n') {
               }
               lineStart = true;
               continue;
            }
            text += '/';
            // A file that ends just after a '/' keeps that '/' and stops.
            if (next == EOF) {
               break;
            }
            c = next;
         }
      }
      // Newlines are dropped and lines are joined directly: "  // note\n{\"a\":\n 1}" becomes
      // {"a":1}.
      if (c == '\n') {
         lineStart = true;
         continue;
      }
      text += static_cast<char>(c);
   }
   return text;
}

// An absent key and a non-object value both yield null, and every getter treats both cases as
// missing.
const rapidjson::Value *FindMember(const rapidjson::Value &object, const char *key)
{
   if (!object.IsObject()) {
      return nullptr;
   }
   rapidjson::Value::ConstMemberIterator it = object.FindMember(key);
   return it == object.MemberEnd() ? nullptr : &it->value;
}

// One element of an action list; false (after the warning) when it names no action.
bool ParseActionEntry(const rapidjson::Value &entry, const char *key, const char *nonStringWarning,
                      RecoveryAction &action)
{
   // The warning format is given by the caller and takes the list's key as its one argument.
   if (!entry.IsString()) {
      Log_Warning(nonStringWarning, key);
      return false;
   }
   action = ParseRecoveryAction(entry.GetString(), entry.GetStringLength());
   if (action == RecoveryAction::INVALID) {
      Log_Warning("Invalid recovery action entry %s\n", entry.GetString());
      return false;
   }
   return true;
}

} // namespace

bool ReadJsonFile(rapidjson::Document &document, const std::string &path)
{
   {
      // Swapping with a fresh document drops any earlier content, so every false return leaves
      // nothing from an earlier read.
      rapidjson::Document fresh;
      document.Swap(fresh);
   }

   // The "e" flag opens the file close-on-exec (glibc), so its descriptor is not inherited by
   // processes started from this one.
   FilePtr file(fopen(path.c_str(), "re"));
   if (!file) {
      Log_Warning("Failed to open file %s. Error: %s\n", path.c_str(), strerror(errno));
      return false;
   }

   try {
      std::string text = ReadWithoutCommentLines(file.get());
      // getc returns EOF both at the end and on a read error, so the error is told apart only
      // after the loop.
      if (ferror(file.get())) {
         Log_Write(VMW_LOG_ERROR, "Error reading file. Details %s\n", strerror(errno));
         Log_Write(VMW_LOG_ERROR, "Failed to read json config %s\n", path.c_str());
         return false;
      }
      // The text is parsed by its size, not up to a terminating null.
      document.Parse(text.data(), text.size());
      // Only an object is accepted: a well-formed array or number is rejected too, and since it
      // has no parse error, the detail line follows only real syntax errors.
      if (!document.IsObject()) {
         Log_Write(VMW_LOG_ERROR, "Invalid Json formatted file %s\n", path.c_str());
         if (document.HasParseError()) {
            Log_Write(VMW_LOG_ERROR, "Parse Error: %d. Offset: %lu\n",
                      static_cast<int>(document.GetParseError()),
                      static_cast<unsigned long>(document.GetErrorOffset()));
         }
         return false;
      }
   } catch (const std::exception &e) {
      Log_Write(VMW_LOG_ERROR, "Failed to parse json config %s.\nException: %s\n", path.c_str(),
                e.what());
      return false;
   }
   return true;
}

// The getters write out only on success; an absent key or a value of the wrong type returns false
// and leaves out as it was.
bool GetBool(const rapidjson::Value &object, const char *key, bool &out)
{
   const rapidjson::Value *member = FindMember(object, key);
   if (member == nullptr || !member->IsBool()) {
      return false;
   }
   out = member->GetBool();
   return true;
}

bool GetInt(const rapidjson::Value &object, const char *key, int32_t &out)
{
   const rapidjson::Value *member = FindMember(object, key);
   // IsInt holds only for integers that fit int32_t: 3000000000 and 1.5 both return false.
   if (member == nullptr || !member->IsInt()) {
      return false;
   }
   out = member->GetInt();
   return true;
}

bool GetUint64(const rapidjson::Value &object, const char *key, uint64_t &out)
{
   const rapidjson::Value *member = FindMember(object, key);
   // Negative numbers and floating-point values fail IsUint64.
   if (member == nullptr || !member->IsUint64()) {
      return false;
   }
   out = member->GetUint64();
   return true;
}

bool GetStartupType(const rapidjson::Value &object, const char *key, StartupType &out)
{
   const rapidjson::Value *member = FindMember(object, key);
   if (member == nullptr || !member->IsString()) {
      return false;
   }
   StartupType type = ParseStartupType(member->GetString(), member->GetStringLength());
   if (type == StartupType::INVALID) {
      Log_Warning("Invalid startup type %s\n", member->GetString());
      return false;
   }
   out = type;
   return true;
}

bool GetString(const rapidjson::Value &object, const char *key, bool expand, std::string &out)
{
   const rapidjson::Value *member = FindMember(object, key);
   if (member == nullptr || !member->IsString()) {
      return false;
   }
   std::string value(member->GetString(), member->GetStringLength());
   // A failed expansion returns false before out is touched.
   if (expand) {
      std::string expanded;
      if (!ExpandEnvVars(value, expanded)) {
         return false;
      }
      value.swap(expanded);
   }
   out.swap(value);
   return true;
}

bool GetStringArray(const rapidjson::Value &object, const char *key, bool expand,
                    std::vector<std::string> &out)
{
   const rapidjson::Value *member = FindMember(object, key);
   if (member == nullptr || !member->IsArray()) {
      return false;
   }
   // out is cleared only once the key is found as an array; skipped entries leave a shorter list,
   // and even an empty one returns true.
   out.clear();
   for (const rapidjson::Value &entry : member->GetArray()) {
      if (!entry.IsString()) {
         Log_Warning("Non String entry in %s field. Skipping...\n", key);
         continue;
      }
      std::string value(entry.GetString(), entry.GetStringLength());
      if (expand) {
         std::string expanded;
         if (!ExpandEnvVars(value, expanded)) {
            Log_Warning("Invalid string entry in %s field. Skipping...\n", key);
            continue;
         }
         value.swap(expanded);
      }
      out.push_back(std::move(value));
   }
   return true;
}

bool GetIntArray(const rapidjson::Value &object, const char *key, std::vector<int32_t> &out)
{
   const rapidjson::Value *member = FindMember(object, key);
   if (member == nullptr || !member->IsArray()) {
      return false;
   }
   out.clear();
   for (const rapidjson::Value &entry : member->GetArray()) {
      if (!entry.IsInt()) {
         Log_Warning("Non Int entry in %s field. Skipping...\n", key);
         continue;
      }
      out.push_back(entry.GetInt());
   }
   return true;
}

bool GetRecoveryActionList(const rapidjson::Value &object, const char *key, RecoveryActionList &out)
{
   const rapidjson::Value *member = FindMember(object, key);
   if (member == nullptr || !member->IsArray()) {
      return false;
   }
   out.clear();
   for (const rapidjson::Value &entry : member->GetArray()) {
      RecoveryAction action;
      if (ParseActionEntry(entry, key, "Non String entry in %s field. Skipping...\n", action)) {
         out.push_back(action);
      }
   }
   return true;
}

// Names are appended, so entries already in out are kept.
bool GetMemberNames(const rapidjson::Value &object, std::vector<std::string> &out)
{
   if (!object.IsObject()) {
      return false;
   }
   for (const auto &member : object.GetObject()) {
      out.emplace_back(member.name.GetString(), member.name.GetStringLength());
   }
   return true;
}

bool GetRecoveryActionProfiles(const rapidjson::Value &object, const char *key,
                               RecoveryActionProfiles &profiles)
{
   const rapidjson::Value *member = FindMember(object, key);
   if (member == nullptr || !member->IsObject()) {
      return false;
   }
   // profiles is not cleared: each valid profile replaces its whole entry, and one that appears
   // twice keeps the later map.
   for (const auto &profileMember : member->GetObject()) {
      if (!profileMember.value.IsObject()) {
         Log_Warning("Invalid recovery action profiles field type. Key %s\n", key);
         continue;
      }
      std::map<FailureType, RecoveryActionList> failures;
      for (const auto &failureMember : profileMember.value.GetObject()) {
         if (!failureMember.value.IsArray()) {
            // A failure type whose value is not an array is skipped without a warning.
            continue;
         }
         RecoveryActionList actions;
         for (const rapidjson::Value &entry : failureMember.value.GetArray()) {
            RecoveryAction action;
            if (ParseActionEntry(entry, key, "Invalid recovery action field type. Key %s\n",
                                 action)) {
               actions.push_back(action);
            }
         }
         // The actions are parsed before the failure type is checked, so their warnings appear
         // even when the type is then dropped.
         FailureType type =
             ParseFailureType(failureMember.name.GetString(), failureMember.name.GetStringLength());
         if (type == FailureType::INVALID) {
            Log_Warning("Invalid service failure type %s\n", failureMember.name.GetString());
            continue;
         }
         // A failure type named twice within one profile keeps the later list.
         failures[type] = std::move(actions);
      }
      RecoveryActionProfile profile = ParseRecoveryProfile(profileMember.name.GetString(),
                                                           profileMember.name.GetStringLength());
      if (profile == RecoveryActionProfile::INVALID) {
         Log_Warning("Invalid recovery action profile %s\n", profileMember.name.GetString());
         continue;
      }
      profiles[profile] = std::move(failures);
   }
   return true;
}

bool ExpandEnvVars(const std::string &input, std::string &out)
{
   // out is cleared first; on a false return it holds the expansion made so far.
   out.clear();
   size_t i = 0;
   const size_t n = input.size();
   while (i < n) {
      if (input[i] != '%') {
         out += input[i++];
         continue;
      }
      // "%%" outside a name is a literal percent: "100%%" gives "100%".
      if (i + 1 < n && input[i + 1] == '%') {
         out += '%';
         i += 2;
         continue;
      }
      // A single "%" opens a name that runs to the next single "%".
      std::string name;
      i++;
      for (;;) {
         if (i >= n) {
            Log_Write(VMW_LOG_ERROR, "Missing ending %c in %s\n", '%', input.c_str());
            return false;
         }
         // Inside a name, "%%" is a literal percent too: for "%A%%B%" the name read is "A%B".
         if (input[i] == '%') {
            if (i + 1 < n && input[i + 1] == '%') {
               name += '%';
               i += 2;
               continue;
            }
            i++;
            break;
         }
         name += input[i++];
      }
      // A variable that is set but empty expands to nothing: "x%E%y" with E empty gives "xy".
      const char *value = getenv(name.c_str());
      if (value == nullptr) {
         Log_Write(VMW_LOG_ERROR, "Env variable %s is not set\n", name.c_str());
         return false;
      }
      out += value;
   }
   return true;
}

void ConfigWriter::FileStream::Put(char c)
{
   // The buffer is written out only when full, so Put never writes past kBufferSize.
   if (used_ == kBufferSize) {
      Flush();
   }
   buffer_[used_++] = c;
}

void ConfigWriter::FileStream::Flush()
{
   // Only the first error is kept; errno is cleared by Close beforehand, so a failure that does
   // not set it is reported as EIO.
   if (used_ > 0 && fwrite(buffer_, 1, used_, file_) != used_ && error_ == 0) {
      error_ = errno != 0 ? errno : EIO;
   }
   // The count is reset even when the write failed, so those bytes are dropped and the error stays
   // recorded.
   used_ = 0;
   // fflush hands the data to the OS, so that Close's fsync covers all of it.
   if (fflush(file_) != 0 && error_ == 0) {
      error_ = errno != 0 ? errno : EIO;
   }
}

ConfigWriter::ConfigWriter() = default;

ConfigWriter::~ConfigWriter()
{
   Close();
}

bool ConfigWriter::Open(const std::string &path)
{
   // A file still open is closed first and the result of that close is discarded.
   Close();
   // "w" truncates an existing file; "e" opens it close-on-exec, as in ReadJsonFile.
   file_ = fopen(path.c_str(), "wbe");
   if (file_ == nullptr) {
      Log_Write(VMW_LOG_ERROR, "Failed to open file %s. Error: %s\n", path.c_str(),
                strerror(errno));
      return false;
   }
   stream_.reset(new FileStream(file_));
   writer_.reset(new rapidjson::Writer<FileStream>(*stream_));
   // The outer object opened here is closed by Close's EndObject.
   writer_->StartObject();
   return true;
}

void ConfigWriter::WriteInt(const char *key, int32_t value)
{
   // Writes while no file is open are ignored.
   if (writer_) {
      writer_->Key(key);
      writer_->Int(value);
   }
}

void ConfigWriter::WriteString(const char *key, const std::string &value)
{
   if (writer_) {
      writer_->Key(key);
      writer_->String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
   }
}

bool ConfigWriter::Close()
{
   if (file_ == nullptr) {
      return true;
   }
   errno = 0;
   writer_->EndObject();
   stream_->Flush();
   int error = stream_->error();
   // fsync runs only when nothing has failed yet, so the first error is the one reported.
   if (error == 0 && fsync(fileno(file_)) != 0) {
      error = errno;
   }
   if (fclose(file_) != 0 && error == 0) {
      error = errno != 0 ? errno : EIO;
   }
   // Everything is released even on failure; errno is then set to the first error for the caller.
   file_ = nullptr;
   writer_.reset();
   stream_.reset();
   if (error != 0) {
      errno = error;
      return false;
   }
   return true;
}

} // namespace Pevo
