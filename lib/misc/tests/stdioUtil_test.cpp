// Reading lines of any length with any of the three line ends.
#include "TempDir.h"
#include "stdioUtil.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <vector>

namespace
{

// Every result of reading the text until the end: lines, then "<EOF>" or "<error errno>".
std::vector<std::string> ReadAll(const std::string &text, size_t maxLength)
{
   std::vector<std::string> results;
   FILE *stream = fmemopen((void *)text.data(), text.size(), "r");
   if (text.empty()) {
      stream = fopen("/dev/null", "r");
   }
   for (int i = 0; i < 10; i++) {
      char *line = nullptr;
      size_t length = 0;
      errno = 0;
      StdIO_Status status = StdIO_ReadNextLine(stream, &line, maxLength, &length);
      if (status == StdIO_Success) {
         results.push_back(std::string(line, length));
         free(line);
      } else {
         results.push_back(status == StdIO_EOF ? "<EOF>" : "<error " + std::to_string(errno) + ">");
         break;
      }
   }
   fclose(stream);
   return results;
}

TEST(StdIOReadNextLine, LineEndsAndEndOfFile)
{
   using Lines = std::vector<std::string>;
   struct Case {
      std::string text;
      size_t maxLength;
      Lines expected;
   } cases[] = {
       {"\r\n\rb", 0, {"", "", "b", "<EOF>"}}, // CR LF, a CR alone, then b at the end
       {"a\nb\n", 0, {"a", "b", "<EOF>"}},
       {"a\r", 0, {"a", "<EOF>"}},
       {"a\rb\r\nc", 0, {"a", "b", "c", "<EOF>"}},
       {"", 0, {"<EOF>"}},
       {"\n", 0, {"", "<EOF>"}},
       {std::string(10000, 'x') + "\ny", 0, {std::string(10000, 'x'), "y", "<EOF>"}},
       {"ab\nabc\n", 3, {"ab", "<error " + std::to_string(E2BIG) + ">"}},
   };
   for (const Case &c : cases) {
      EXPECT_EQ(c.expected, ReadAll(c.text, c.maxLength)) << c.text.substr(0, 20);
   }
}

TEST(StdIOReadNextLine, ReadErrorIsReported)
{
   PevoTest::TempDir dir;
   FILE *stream = fopen(dir.path().c_str(), "r"); // a directory opens but cannot be read
   ASSERT_NE(nullptr, stream);
   char *line = nullptr;
   size_t length = 0;
   EXPECT_EQ(StdIO_Error, StdIO_ReadNextLine(stream, &line, 0, &length));
   EXPECT_EQ(EISDIR, errno);
   fclose(stream);
}

} // namespace
