// The backtrace's shape: header, numbered register lines, then numbered
// symbol lines for the same frames, starting at the caller.
#include "panic.h"

#include <gtest/gtest.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace
{

// Formats each backtrace line into 1024 bytes, cutting anything longer, and appends it to the
// vector passed as data.
void Collect(void *data, const char *format, ...)
{
   char buf[1024];
   va_list args;
   va_start(args, format);
   vsnprintf(buf, sizeof buf, format, args);
   va_end(args);
   static_cast<std::vector<std::string> *>(data)->push_back(buf);
}

struct Captured {
   std::vector<std::string> lines;
   // The canonical frame address of CaptureBacktrace's own frame, compared with the walk's first
   // frame.
   unsigned long callerCfa;
};

// noinline keeps a frame of its own, so __builtin_dwarf_cfa names a frame the walk must report
// first.
__attribute__((noinline)) Captured CaptureBacktrace(int bugNr)
{
   Captured c;
   c.callerCfa = (unsigned long)__builtin_dwarf_cfa();
   Util_Backtrace(bugNr, Collect, &c.lines);
   return c;
}

struct Frame {
   unsigned long cfa;
   unsigned long rip;
};

} // namespace

namespace
{

// Parses a register line; true only when printing the parsed values with the
// expected format gives the line back exactly.
bool ParseRegisterLine(const std::string &line, unsigned *n, Frame *f)
{
   // sscanf accepts any hex width and ignores trailing text, so printing the parsed values again
   // with 16-digit fields and comparing rejects any other layout.
   const char *format = "Backtrace[%u] %016lx rip=%016lx rbx=%016lx rbp=%016lx r12=%016lx "
                        "r13=%016lx r14=%016lx r15=%016lx\n";
   unsigned long r[6];
   if (sscanf(line.c_str(),
              "Backtrace[%u] %lx rip=%lx rbx=%lx rbp=%lx r12=%lx r13=%lx r14=%lx r15=%lx", n,
              &f->cfa, &f->rip, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]) != 9) {
      return false;
   }
   char again[512];
   snprintf(again, sizeof again, format, *n, f->cfa, f->rip, r[0], r[1], r[2], r[3], r[4], r[5]);
   return line == again;
}

// Parses a symbol line: the frame part, then either nothing or the symbol.
bool ParseSymbolLine(const std::string &line, unsigned *n, Frame *f, std::string *symbol)
{
   int end = 0;
   // %n records where the symbol part starts and does not add to the count of 3.
   if (sscanf(line.c_str(), "SymBacktrace[%u] %lx rip=%lx %n", n, &f->cfa, &f->rip, &end) != 3) {
      return false;
   }
   char again[128];
   snprintf(again, sizeof again, "SymBacktrace[%u] %016lx rip=%016lx ", *n, f->cfa, f->rip);
   if (line.compare(0, strlen(again), again) != 0) {
      return false;
   }
   *symbol = line.substr(strlen(again));
   if (*symbol == "\n") {
      return true;
   }
   // A symbol part reads "in function … in object … loaded at " followed by 16 hex digits and a
   // newline; only the length of that tail is checked.
   size_t object = symbol->find(" in object ");
   size_t loaded = symbol->rfind(" loaded at ");
   return symbol->compare(0, 12, "in function ") == 0 && object != std::string::npos &&
          loaded != std::string::npos && loaded > object &&
          symbol->size() == loaded + strlen(" loaded at ") + 16 + 1 && symbol->back() == '\n';
}

} // namespace

TEST(Backtrace, HeaderThenRegisterLinesThenSymbolLinesForTheSameFrames)
{
   Captured c = CaptureBacktrace(0);
   // At least the header, two register lines and two symbol lines.
   ASSERT_GE(c.lines.size(), 5u);
   EXPECT_EQ("Backtrace:\n", c.lines[0]);

   std::vector<Frame> frames;
   size_t k = 1;
   unsigned n;
   Frame f;
   for (; k < c.lines.size() && ParseRegisterLine(c.lines[k], &n, &f); k++) {
      EXPECT_EQ(frames.size(), n);
      if (!frames.empty()) {
         // Each step outward must have a higher frame address, since the x86-64 stack grows down.
         EXPECT_GT(f.cfa, frames.back().cfa) << c.lines[k];
      }
      frames.push_back(f);
   }
   ASSERT_GE(frames.size(), 2u);
   // The header, then one register line and one symbol line for each frame.
   ASSERT_EQ(1 + 2 * frames.size(), c.lines.size());
   // The walker's own frames are left out: the first frame is its caller.
   EXPECT_EQ(c.callerCfa, frames[0].cfa);

   bool sawLibc = false;
   for (size_t i = 0; i < frames.size(); i++, k++) {
      std::string symbol;
      ASSERT_TRUE(ParseSymbolLine(c.lines[k], &n, &f, &symbol)) << c.lines[k];
      EXPECT_EQ(i, n);
      EXPECT_EQ(frames[i].cfa, f.cfa);
      EXPECT_EQ(frames[i].rip, f.rip);
      sawLibc |= symbol.find("libc.so") != std::string::npos;
   }
   EXPECT_TRUE(sawLibc) << "the walk reaches the C library's start-up code";
}

TEST(Backtrace, HeaderNamesTheBugNumber)
{
   Captured c = CaptureBacktrace(4711);
   ASSERT_FALSE(c.lines.empty());
   // A nonzero bugNr goes into the header instead of the bare "Backtrace:\n".
   EXPECT_EQ("Backtrace for bugNr=4711\n", c.lines[0]);
}
