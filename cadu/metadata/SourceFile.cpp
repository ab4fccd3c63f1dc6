/*
 * Reads a whole file through a POSIX descriptor and parses the bytes as one RapidJSON document.
 * ReadSourceDocument then passes the document to the kind's reader, and on success the same bytes
 * are fingerprinted with Crc32. Each failure returns early with its status and messages, leaving
 * the fingerprint empty.
 */
#include "metadata/SourceFile.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "util/Crc32.h"

namespace Cadu
{
namespace Provider
{
namespace Metadata
{

namespace
{

// Owns the descriptor, so that every path of the load closes it.
struct FileDescriptor {
   explicit FileDescriptor(int fd) : fd(fd) {}
   ~FileDescriptor()
   {
      // A failed open leaves -1, which is held but never closed.
      if (fd >= 0) {
         close(fd);
      }
   }
   FileDescriptor(const FileDescriptor &) = delete;
   FileDescriptor &operator=(const FileDescriptor &) = delete;

   int fd;
};

// The whole content, or false when a read fails (a directory fails here too).
bool ReadAll(int fd, std::string &content)
{
   char block[4096];
   for (;;) {
      ssize_t count = read(fd, block, sizeof block);
      // A read interrupted by a signal is retried rather than treated as a failure.
      if (count < 0 && errno == EINTR) {
         continue;
      }
      if (count < 0) {
         return false;
      }
      if (count == 0) {
         return true;
      }
      content.append(block, size_t(count));
   }
}

} // namespace

bool ReadSourceDocument(const rapidjson::Document &document, const SourceMessageIds &ids,
                        const SourceReader &reader, Data::MessageList &messages)
{
   if (document.HasParseError()) {
      messages.push_back(MakeMessage(ids.parseError, int(document.GetParseError()),
                                     static_cast<unsigned long>(document.GetErrorOffset())));
      return false;
   }
   return reader(document, messages);
}

SourceLoad LoadSourceFile(const std::string &path, const SourceMessageIds &ids,
                          const SourceReader &reader)
{
   SourceLoad load;
   FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
   std::string content;
   // Open and read failures are not told apart: both give FileNotFound with the path.
   if (file.fd < 0 || !ReadAll(file.fd, content)) {
      load.status = SourceLoadStatus::FileNotFound;
      load.messages.push_back(MakeMessage(ids.sourceFileNotFound, path));
      return load;
   }
   rapidjson::Document document;
   // The explicit length makes the parse cover exactly the bytes that were read.
   document.Parse(content.data(), content.size());
   if (!ReadSourceDocument(document, ids, reader, load.messages)) {
      load.status = SourceLoadStatus::Refused;
      return load;
   }
   Crc32 crc;
   crc.Update(content.data(), content.size());
   load.status = SourceLoadStatus::Loaded;
   // Messages the reader appended while accepting the document are dropped.
   load.messages.clear();
   load.fingerprint = crc.ToString();
   return load;
}

} // namespace Metadata
} // namespace Provider
} // namespace Cadu
