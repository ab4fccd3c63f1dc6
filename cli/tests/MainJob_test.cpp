// The README's main-job command, scripts/demo.sh, run on the programs of this build in a
// temporary directory: it must end cleanly and print what the README says it prints,
// apart from the times, process ids and heartbeat, and the run directory's path.
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace
{

using PevoTest::ReadFile;
using PevoTest::TempDir;

std::string Quoted(const std::string &text)
{
   std::string out = "'";
   for (char c : text) {
      out += c == '\'' ? std::string("'\\''") : std::string(1, c);
   }
   return out + "'";
}

// The numbers that change from run to run become "N", and the run directory "demo";
// every other character, exit statuses and error numbers included, must match.
std::string Normalize(std::string text, const std::string &runDir)
{
   for (size_t at = text.find(runDir); at != std::string::npos; at = text.find(runDir, at)) {
      text.replace(at, runDir.size(), "demo");
   }
   for (const std::string label :
        {"CurrentRunStateDuration(ms): ", "MainProcessId: ", "(pid ", "{\"heartbeat\": "}) {
      for (size_t at = text.find(label); at != std::string::npos; at = text.find(label, at)) {
         at += label.size();
         size_t end = text.find_first_not_of("0123456789", at);
         if (end != at) {
            text.replace(at, (end == std::string::npos ? text.size() : end) - at, "N");
         }
      }
   }
   return text;
}

// The sample output between the README's markers, without the code fence.
std::string ReadmeSample()
{
   std::string readme = ReadFile(PEVO_SOURCE_DIR "/README.md");
   const std::string begin = "<!-- begin demo output -->\n```text\n";
   const std::string end = "```\n<!-- end demo output -->";
   size_t from = readme.find(begin);
   size_t to = readme.find(end);
   if (from == std::string::npos || to == std::string::npos || to < from) {
      return "";
   }
   from += begin.size();
   return readme.substr(from, to - from);
}

TEST(MainJob, TheDemoEndsCleanlyAndPrintsWhatTheReadmeShows)
{
   std::string sample = ReadmeSample();
   ASSERT_NE("", sample) << "README.md has no sample between its demo output markers";

   TempDir dir;
   std::string runDir = dir.File("demo");
   std::string command = "PEVO_DEMO_BIN=" + Quoted(PEVO_BIN_DIR) +
                         " PEVO_DEMO_DIR=" + Quoted(runDir) + " bash " +
                         Quoted(PEVO_SOURCE_DIR "/scripts/demo.sh") + " 2>&1 </dev/null";
   FILE *pipe = popen(command.c_str(), "r");
   ASSERT_NE(nullptr, pipe);
   std::string out;
   char buf[4096];
   for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) {
      out.append(buf, n);
   }
   int status = pclose(pipe);
   ASSERT_TRUE(WIFEXITED(status)) << out;
   EXPECT_EQ(0, WEXITSTATUS(status)) << out;

   size_t start = out.find("### ");
   ASSERT_NE(std::string::npos, start) << out;
   EXPECT_EQ(Normalize(sample, runDir), Normalize(out.substr(start), runDir));
   // Everything it wrote is in the run directory, and so is the daemon's log.
   EXPECT_NE("", ReadFile(runDir + "/pevo.log"));
}

} // namespace
