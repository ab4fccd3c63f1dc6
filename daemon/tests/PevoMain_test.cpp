// pevo-sandbox driven from outside: its command line, directories, start-up profile, core
// pattern, signals, reload and periodic health check, seen through its log, its outputs, the
// sandbox's files and its exit status.
#include "PevoMain.h"

#include "LogCapture.h"
#include "SandboxDaemon.h"
#include "TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{

using PevoTest::CountOf;
using PevoTest::ReadFile;
using PevoTest::SandboxDaemon;
using PevoTest::WriteFile;
using testing::HasSubstr;
using testing::Not;

// The help text must match byte for byte: help prints exactly this on stdout, and a bad option
// prints "Invalid Option.\n" followed by exactly this.
const char kUsage[] = "Usage: pevo-sandbox [options]\n"
                      "\n"
                      "Options:\n"
                      "  -c, --configdir <dir>  Pevo configuration directory.\n"
                      "  -d, --datadir   <dir>  Pevo data directory path.\n"
                      "  -s, --startupprofile <name>  Pevo startup profile.\n"
                      "  -i, --ignorefail       Ignore service startup failure.\n"
                      "  -h                     Print help information.\n";

// The test reads this path in two places: inside the sandbox through SandboxPath, and on the real
// machine to show that the daemon leaves the machine's own core pattern unchanged.
const char kCorePatternFile[] = "/proc/sys/kernel/core_pattern";
// This is what the sandbox's core_pattern holds after a shutdown, or after a failed start, once
// the daemon has reached the point of resetting it. It has no trailing newline, unlike the
// "core\n" the sandbox begins with.
const char kResetPattern[] = "/var/core/core.%e.%p";

// lstat is used, so a dangling or self-referencing symlink still counts as existing. Any kind of
// entry counts: a file, a directory or a link.
bool Exists(const std::string &path)
{
   struct stat info;
   return lstat(path.c_str(), &info) == 0;
}

// Each text appears in the log, in this order.
void ExpectInOrder(const std::string &log, const std::vector<std::string> &texts)
{
   // Each search starts at the end of the previous match, so the texts may not overlap. A text
   // found only before the previous one fails. ASSERT_NE returns from this helper only, but gtest
   // still records the failure against the test.
   size_t from = 0;
   for (const std::string &text : texts) {
      size_t at = log.find(text, from);
      ASSERT_NE(std::string::npos, at) << "missing, or out of order: " << text << "\n" << log;
      from = at + text.size();
   }
}

// This reads the sandbox's copy of core_pattern, never the machine's.
std::string CorePattern(const SandboxDaemon &daemon)
{
   return ReadFile(daemon.SandboxPath(kCorePatternFile));
}

TEST(PevoCommandLine, HelpPrintsTheUsageAndExitsWithOne)
{
   // The third case shows that -h wins even when it sits among other options that name directories
   // which do not exist.
   const std::vector<std::vector<std::string>> cases = {
       {"-h"},
       {"--help"},
       {"-c", "/nonexistent", "-h", "-d", "/nonexistent"},
   };
   for (const auto &args : cases) {
      // For a one-word case the trace is just that word. For the longer case it is args[0]
      // followed by args[2], which gives "-c -h".
      SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[2] : ""));
      SandboxDaemon daemon;
      daemon.Start(args);
      EXPECT_EQ(1, daemon.Wait());
      EXPECT_EQ(kUsage, daemon.Stdout());
      // No log file is created, which shows that help is handled before the logger is set up.
      EXPECT_FALSE(Exists(daemon.LogPath()));
   }
}

TEST(PevoCommandLine, InvalidOptionPrintsItsMessageBeforeTheUsage)
{
   // A missing option argument counts as an invalid option. That covers -c, --datadir and -s given
   // last with nothing after them.
   const std::vector<std::vector<std::string>> cases = {
       {"-x"}, {"--bogus"}, {"-c"}, {"--datadir"}, {"-s"}, {"-d", "/tmp", "-q"},
   };
   for (const auto &args : cases) {
      // args.back() names the offending word; for {"-d", "/tmp", "-q"} that is "-q".
      SCOPED_TRACE(args.back());
      SandboxDaemon daemon;
      daemon.Start(args);
      EXPECT_EQ(1, daemon.Wait());
      EXPECT_EQ(std::string("Invalid Option.\n") + kUsage, daemon.Stdout());
      EXPECT_FALSE(Exists(daemon.LogPath()));
   }
}

TEST(PevoStartup, ConfigurationThatCannotBeLoadedEndsWithOne)
{
   struct Case {
      const char *name;
      bool write;
      const char *config;
   };
   const Case cases[] = {
       {"missing", false, ""},
       {"not JSON", true, "{\"LogLevel\": "},
       {"not an object", true, "[1, 2]"},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      SandboxDaemon daemon;
      std::string config = daemon.ConfigDir() + "/config.json";
      // A case either overwrites config.json or removes it. The unlink must succeed, which shows
      // the sandbox provides a config.json by default.
      ASSERT_TRUE(c.write ? WriteFile(config, c.config) : unlink(config.c_str()) == 0);
      daemon.Start();
      EXPECT_EQ(1, daemon.Wait());
      // No log output exists yet, so the reason must reach stderr.
      EXPECT_THAT(daemon.Stderr(), HasSubstr("Failed to load Pevo Configuration. Exiting...\n"));
      // Startup stops before its first info line.
      EXPECT_THAT(daemon.Log(), Not(HasSubstr("Starting Pevo")));
      // The pattern is still the sandbox's initial "core\n". The daemon gives up before it touches
      // the core pattern, so there is nothing to reset either.
      EXPECT_EQ("core\n", CorePattern(daemon));
   }
}

TEST(PevoStartup, RunsTheProfileAndShutsDownOnSigterm)
{
   SandboxDaemon daemon;
   daemon.Start();
   ASSERT_TRUE(daemon.WaitUntilRunning()) << daemon.Log() << daemon.Stderr();
   // Stop returns the exit status, and a clean shutdown ends with 0.
   ASSERT_EQ(0, daemon.Stop());
   std::string log = daemon.Log();
   // Startup runs the START batch with IgnoreFail=0. Shutdown runs the STOP batch with
   // IgnoreFail=1, after the shutdown line.
   ExpectInOrder(log,
                 {"Starting Pevo with profile 'ALL'\n",
                  "Executing service batch op START. IgnoreFail=0", "Pevo service is running in ",
                  "Initiating Pevo shutdown.\n", "Executing service batch op STOP. IgnoreFail=1"});
   EXPECT_TRUE(log.find("Pevo service is running in FIPS mode.\n") != std::string::npos ||
               log.find("Pevo service is running in non-FIPS mode.\n") != std::string::npos)
       << log;
   // The shutdown line appears once, even though Stop may both signal and wait.
   EXPECT_EQ(1, CountOf(log, "Initiating Pevo shutdown."));
}

// Which directories the daemon uses: config.json exists only in the expected configuration
// directory, and defaultStartProfile names the case only in the expected data directory.
TEST(PevoStartup, DirectoriesComeFromTheEnvironmentUnlessOptionsNameThem)
{
   struct Case {
      const char *name;
      const char *cfgEnv;            // under Root(); null: unset
      const char *dataEnv;           // under Root(); null: unset
      std::vector<std::string> args; // "@" stands for Root()
      const char *configDir;         // under Root(); "" is the working directory
      const char *dataDir;
   };
   // An environment variable names a parent directory, and the daemon adds "/korvel-pevo" to it.
   // An option names the directory itself and overrides the environment. With several options the
   // last one wins. With neither, both directories are Root()+"/work".
   const Case cases[] = {
       {"environment", "/etc", "/var", {}, "/etc/korvel-pevo", "/var/korvel-pevo"},
       {"neither", nullptr, nullptr, {}, "/work", "/work"},
       {"options", "/etc", "/var", {"-c", "@/x", "--datadir", "@/y"}, "/x", "/y"},
       {"long options", nullptr, nullptr, {"--configdir", "@/x", "-d", "@/y"}, "/x", "/y"},
       {"later options",
        nullptr,
        nullptr,
        {"-c", "@/a", "-d", "@/b", "-c", "@/x", "-d", "@/y"},
        "/x",
        "/y"},
       {"one of each", "/etc", nullptr, {"-d", "@/y"}, "/etc/korvel-pevo", "/y"},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      SandboxDaemon daemon;
      const std::string &root = daemon.Root();
      if (c.cfgEnv != nullptr) {
         daemon.SetEnv("KORVEL_CFG_DIR", root + c.cfgEnv);
      }
      if (c.dataEnv != nullptr) {
         daemon.SetEnv("KORVEL_DATA_DIR", root + c.dataEnv);
      }
      // This creates a loadable configuration at the directory the case expects.
      ASSERT_TRUE(SandboxDaemon::MakeConfigDir(root + c.configDir));
      std::string dataDir = root + c.dataDir;
      // Only one parent level is created. Failures are ignored because the parent, or the
      // directory itself, may already exist; for example "/work" in the "neither" case is used for
      // both directories.
      mkdir(dataDir.substr(0, dataDir.rfind('/')).c_str(), 0755);
      mkdir(dataDir.c_str(), 0755);
      // Only the expected data directory holds a profile file saying FOUND, so the profile line in
      // the log shows which directory was read.
      ASSERT_TRUE(WriteFile(root + c.dataDir + "/defaultStartProfile", "FOUND\n"));
      std::vector<std::string> args;
      for (const std::string &arg : c.args) {
         // For example, "@/x" becomes Root()+"/x"; any other word passes through unchanged.
         args.push_back(arg[0] == '@' ? root + arg.substr(1) : arg);
      }
      daemon.Start(args);
      EXPECT_TRUE(daemon.WaitUntilRunning()) << daemon.Log() << daemon.Stderr();
      EXPECT_THAT(daemon.Log(), HasSubstr("Starting Pevo with profile 'FOUND'\n"));
      EXPECT_EQ(0, daemon.Stop());
   }
}

TEST(PevoStartup, StartupProfileComesFromOptionOrFile)
{
   enum FileKind { ABSENT, CONTENTS, DIRECTORY };
   struct Case {
      const char *name;
      std::vector<std::string> extraArgs;
      FileKind file;
      std::string contents;
      std::string profile; // empty: the daemon ends with 1 and "Empty startup profile file"
   };
   // The profile comes from the first line of the file, without its newline and without trimming
   // blanks. It is cut to 127 bytes, so 200 'p's give 127. Empty, a lone newline, a leading NUL,
   // or a directory in place of the file all count as an empty profile. A non-empty -s skips the
   // file, and an empty -s falls back to it.
   const Case cases[] = {
       {"absent", {}, ABSENT, "", "ALL"},
       {"first line", {}, CONTENTS, "CRITICAL\n", "CRITICAL"},
       {"only the first line", {}, CONTENTS, "first\nsecond\n", "first"},
       {"no newline", {}, CONTENTS, "NONE", "NONE"},
       {"blanks are kept", {}, CONTENTS, "  two words \t\n", "  two words \t"},
       {"long line cut at 127 bytes",
        {},
        CONTENTS,
        std::string(200, 'p') + "\n",
        std::string(127, 'p')},
       {"empty", {}, CONTENTS, "", ""},
       {"only a newline", {}, CONTENTS, "\n", ""},
       {"starts with NUL", {}, CONTENTS, std::string("\0abc\n", 5), ""},
       {"a directory", {}, DIRECTORY, "", ""},
       {"option wins over an empty file", {"-s", "FROMOPTION"}, CONTENTS, "", "FROMOPTION"},
       {"long option", {"--startupprofile", "FROMOPTION"}, CONTENTS, "FILE\n", "FROMOPTION"},
       {"empty option leaves it to the file", {"-s", ""}, CONTENTS, "FILE\n", "FILE"},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      SandboxDaemon daemon;
      std::string path = daemon.DataDir() + "/defaultStartProfile";
      if (c.file == CONTENTS) {
         ASSERT_TRUE(WriteFile(path, c.contents));
      } else if (c.file == DIRECTORY) {
         ASSERT_EQ(0, mkdir(path.c_str(), 0755));
      }
      // The directories are passed explicitly, so the path in the failure message is exactly
      // `path`.
      std::vector<std::string> args{"-c", daemon.ConfigDir(), "-d", daemon.DataDir()};
      args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
      daemon.Start(args);
      // An empty profile ends the daemon with status 1, before startup, so there is nothing to
      // Stop; `continue` skips the running checks.
      if (c.profile.empty()) {
         EXPECT_EQ(1, daemon.Wait());
         EXPECT_THAT(daemon.Log(), HasSubstr("Empty startup profile file " + path + "\n"));
         EXPECT_THAT(daemon.Log(), Not(HasSubstr("Starting Pevo")));
         continue;
      }
      EXPECT_TRUE(daemon.WaitUntilRunning()) << daemon.Log();
      EXPECT_THAT(daemon.Log(), HasSubstr("Starting Pevo with profile '" + c.profile + "'\n"));
      EXPECT_EQ(0, daemon.Stop());
   }
}

TEST(PevoStartup, ProfileFileThatCannotBeCheckedEndsWithOne)
{
   SandboxDaemon daemon;
   // A profile file that is a link to itself: stat fails with ELOOP. (The data directory
   // itself must be usable, since the request server listens there first.)
   std::string file = daemon.DataDir() + "/defaultStartProfile";
   // The relative target resolves to the link itself. lstat sees an entry, but following the link
   // loops.
   ASSERT_EQ(0, symlink("defaultStartProfile", file.c_str()));
   daemon.Start({"-c", daemon.ConfigDir(), "-d", daemon.DataDir()});
   EXPECT_EQ(1, daemon.Wait());
   // The message carries strerror's text for ELOOP after "Error ".
   EXPECT_THAT(daemon.Log(), HasSubstr("Stat failed on file " + file +
                                       ", Error Too many levels of symbolic links\n"));
}

TEST(PevoStartup, ProfileFileThatCannotBeOpenedEndsWithOne)
{
   if (geteuid() == 0) {
      GTEST_SKIP() << "root opens a file of mode 000";
   }
   SandboxDaemon daemon;
   std::string path = daemon.DataDir() + "/defaultStartProfile";
   ASSERT_TRUE(WriteFile(path, "ALL\n"));
   // Mode 0 makes open fail with EACCES for a non-root user. The daemon reports that failure
   // rather than treating the file as empty.
   ASSERT_EQ(0, chmod(path.c_str(), 0));
   daemon.Start();
   EXPECT_EQ(1, daemon.Wait());
   EXPECT_THAT(daemon.Log(), HasSubstr("File " + path + " open failed. Error Permission denied\n"));
}

TEST(PevoStartup, IgnoreFailReachesTheStartupBatch)
{
   struct Case {
      const char *name;
      std::vector<std::string> extraArgs;
      const char *profile;
      int ignoreFail;
   };
   // Case 3: -i swallows "-s" as its argument, and "SOME" is then ignored. No profile option is
   // left, and no profile file exists, so the profile is the default "ALL". In the last case -h is
   // swallowed the same way, so help never runs.
   const Case cases[] = {
       {"without", {"-s", "ALL"}, "ALL", 0},
       {"long form takes no argument", {"--ignorefail", "-s", "ALL"}, "ALL", 1},
       // The short form takes an argument: here "-s", so "SOME" is a stray word.
       {"short form eats the next option", {"-i", "-s", "SOME"}, "ALL", 1},
       {"short form with its argument attached", {"-ix", "-s", "ALL"}, "ALL", 1},
       {"after -i, -h is only its argument", {"-i", "-h"}, "ALL", 1},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      SandboxDaemon daemon;
      std::vector<std::string> args{"-c", daemon.ConfigDir(), "-d", daemon.DataDir()};
      args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
      daemon.Start(args);
      ASSERT_TRUE(daemon.WaitUntilRunning()) << daemon.Log() << daemon.Stdout();
      EXPECT_EQ(0, daemon.Stop());
      // The trailing "," pins the IgnoreFail value, so "1" cannot match the start of a longer
      // number.
      ExpectInOrder(daemon.Log(), {std::string("Starting Pevo with profile '") + c.profile + "'\n",
                                   "Executing service batch op START. IgnoreFail=" +
                                       std::to_string(c.ignoreFail) + ","});
   }
}

TEST(PevoStartup, PostStartupCommandRunsOnceTheStartupBatchIsDoneUnlessTheProfileIsNone)
{
   struct Case {
      const char *profile;
      int exitCode;
      const char *expected; // null: the command must not run
   };
   const Case cases[] = {
       {"ALL", 0, "Post pevo startup command succeeded\n"},
       {"ALL", 3, "Post pevo startup command exited with rc=3\n"},
       {"OTHER", 0, "Post pevo startup command succeeded\n"},
       {"NONE", 0, nullptr},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.profile) + " " + std::to_string(c.exitCode));
      SandboxDaemon daemon;
      std::string argsFile = daemon.Root() + "/vesterm.args";
      // The script records its arguments in argsFile, writes one line to stderr, and exits with
      // the case's code. That makes it possible to check the arguments, the logged stderr and the
      // reported status.
      ASSERT_TRUE(daemon.InstallScript("/usr/bin/vesterm", "echo \"$@\" > '" + argsFile +
                                                               "'\necho vesterm ran >&2\nexit " +
                                                               std::to_string(c.exitCode) + "\n"));
      daemon.Start({"-c", daemon.ConfigDir(), "-d", daemon.DataDir(), "-s", c.profile});
      ASSERT_TRUE(daemon.WaitUntilRunning()) << daemon.Log();
      if (c.expected != nullptr) {
         EXPECT_TRUE(daemon.WaitForLog(c.expected)) << daemon.Log();
         EXPECT_EQ(0, daemon.Stop());
         // The command was called with the single argument "reset".
         EXPECT_EQ("reset\n", ReadFile(argsFile));
         // The command's stderr is logged before its result line.
         ExpectInOrder(daemon.Log(), {"Post startup cmd's stderr: vesterm ran\n", c.expected});
      } else {
         EXPECT_EQ(0, daemon.Stop());
         // With profile NONE, no post-startup step appears in the log under any spelling, and the
         // script never ran.
         EXPECT_THAT(daemon.Log(), Not(HasSubstr("post-pevostartup")));
         EXPECT_THAT(daemon.Log(), Not(HasSubstr("Post pevo startup command")));
         EXPECT_FALSE(Exists(argsFile));
      }
   }
}

TEST(PevoCorePattern, PointsAtTheDumperWhileRunningAndIsResetAtShutdown)
{
   // The machine's pattern is read before the daemon starts, so it can be compared after the
   // daemon has stopped.
   std::string machineBefore = ReadFile(kCorePatternFile);
   SandboxDaemon daemon;
   daemon.SetEnv("KORVEL_ZUL_HOME", "/opt/zul");
   daemon.Start();
   ASSERT_TRUE(daemon.WaitUntilRunning()) << daemon.Log();
   // The pattern is "|" + KORVEL_ZUL_HOME + "/korvel-pevo/pevo-coredumper %e %s %p", written
   // without a newline.
   EXPECT_EQ("|/opt/zul/korvel-pevo/pevo-coredumper %e %s %p", CorePattern(daemon));
   EXPECT_EQ(0, daemon.Stop());
   EXPECT_EQ(kResetPattern, CorePattern(daemon));
   // Neither the set nor the reset logged a failure.
   EXPECT_THAT(daemon.Log(), Not(HasSubstr("coredumper pattern")));
   EXPECT_EQ(machineBefore, ReadFile(kCorePatternFile));
}

TEST(PevoCorePattern, WithoutZulHomeThePatternIsLeftUntilShutdown)
{
   SandboxDaemon daemon;
   daemon.Start();
   ASSERT_TRUE(daemon.WaitUntilRunning()) << daemon.Log();
   // Without KORVEL_ZUL_HOME the running daemon leaves "core\n" in place, yet shutdown still
   // writes kResetPattern.
   EXPECT_EQ("core\n", CorePattern(daemon));
   EXPECT_THAT(daemon.Log(),
               HasSubstr("Failed to set coredumper pattern. KORVEL_ZUL_HOME env not set\n"));
   EXPECT_EQ(0, daemon.Stop());
   EXPECT_EQ(kResetPattern, CorePattern(daemon));
}

TEST(PevoCorePattern, IsResetWhenStartupFailsAfterSettingIt)
{
   SandboxDaemon daemon;
   daemon.SetEnv("KORVEL_ZUL_HOME", "/opt/zul");
   ASSERT_TRUE(WriteFile(daemon.DataDir() + "/defaultStartProfile", ""));
   daemon.Start();
   EXPECT_EQ(1, daemon.Wait());
   // With one text this is just a presence check for the failure line.
   ExpectInOrder(daemon.Log(), {"Empty startup profile file "});
   // The dumper pattern had been written before the empty profile was found, and it was reset on
   // the way to exit status 1.
   EXPECT_EQ(kResetPattern, CorePattern(daemon));
}

TEST(PevoCorePattern, PatternThatCannotBeWrittenIsLoggedAndStartupGoesOn)
{
   SandboxDaemon daemon;
   daemon.SetEnv("KORVEL_ZUL_HOME", "/opt/zul");
   // Removing both the file and its directory makes every write to core_pattern fail with ENOENT.
   ASSERT_EQ(0, unlink(daemon.SandboxPath(kCorePatternFile).c_str()));
   ASSERT_EQ(0, rmdir(daemon.SandboxPath("/proc/sys/kernel").c_str()));
   daemon.Start();
   ASSERT_TRUE(daemon.WaitUntilRunning()) << daemon.Log();
   EXPECT_EQ(0, daemon.Stop());
   // There are two failures, one when setting the pattern at startup and one when resetting it at
   // shutdown; neither stops the daemon.
   EXPECT_EQ(2, CountOf(daemon.Log(), "Failed to set/reset coredumper pattern. Err No such file "
                                      "or directory\n"));
}

TEST(PevoSignals, EachTerminationSignalShutsDownWithStatusZero)
{
   // SIGTERM, SIGINT and SIGQUIT each produce the same orderly shutdown and exit status 0.
   for (int signal : {SIGTERM, SIGINT, SIGQUIT}) {
      SCOPED_TRACE(strsignal(signal));
      SandboxDaemon daemon;
      daemon.Start();
      ASSERT_TRUE(daemon.WaitUntilRunning()) << daemon.Log();
      ASSERT_TRUE(daemon.Signal(signal));
      EXPECT_EQ(0, daemon.Wait());
      ExpectInOrder(daemon.Log(), {"Initiating Pevo shutdown.\n",
                                   "Executing service batch op STOP. IgnoreFail=1"});
   }
}

// The daemon is stopped while the signals are sent, so they are all pending when it reads the
// first one: every one after the first finds the shutdown started.
TEST(PevoSignals, SeveralTerminationSignalsShutDownOnce)
{
   const std::vector<std::vector<int>> cases = {
       {SIGTERM, SIGTERM},
       {SIGTERM, SIGINT},
       {SIGINT, SIGQUIT, SIGTERM},
   };
   for (const auto &signals : cases) {
      SCOPED_TRACE(signals.size());
      SandboxDaemon daemon;
      daemon.Start();
      ASSERT_TRUE(daemon.WaitUntilRunning()) << daemon.Log();
      // SIGSTOP cannot be caught, so the following signals stay pending until SIGCONT. Two pending
      // SIGTERMs merge into one, as standard signals do; only the mixed cases leave more than one
      // signal to read.
      ASSERT_TRUE(daemon.Signal(SIGSTOP));
      for (int signal : signals) {
         ASSERT_TRUE(daemon.Signal(signal));
      }
      ASSERT_TRUE(daemon.Signal(SIGCONT));
      EXPECT_EQ(0, daemon.Wait());
      // There is one shutdown and one STOP batch, however many signals were pending.
      EXPECT_EQ(1, CountOf(daemon.Log(), "Initiating Pevo shutdown."));
      EXPECT_EQ(1, CountOf(daemon.Log(), "Executing service batch op STOP."));
   }

   // And one sent after the first was handled, while the daemon may still be shutting down.
   SandboxDaemon daemon;
   daemon.Start();
   ASSERT_TRUE(daemon.WaitUntilRunning()) << daemon.Log();
   ASSERT_TRUE(daemon.Signal(SIGTERM));
   ASSERT_TRUE(daemon.WaitForLog("Initiating Pevo shutdown."));
   // The result is not checked, because the process may already be gone by the time this signal is
   // sent.
   daemon.Signal(SIGTERM);
   EXPECT_EQ(0, daemon.Wait());
   EXPECT_EQ(1, CountOf(daemon.Log(), "Initiating Pevo shutdown."));
}

// SIGHUP is sent with SIGTERM right behind it; the signalfd hands out SIGHUP first, so the
// reload has happened when the shutdown line is logged.
TEST(PevoReload, LevelChangeKeepsTheOutputAndAppliesTheNewLevel)
{
   struct Case {
      int before;
      int after;
   };
   // LogLevel 5 shows info lines and 3 does not, as the expectations below assume. For {3, 5}: the
   // start and SIGHUP lines are missing, and the shutdown line is present.
   for (const Case c : {Case{3, 5}, Case{5, 3}}) {
      SCOPED_TRACE(std::to_string(c.before) + " to " + std::to_string(c.after));
      SandboxDaemon daemon;
      ASSERT_TRUE(daemon.WriteConfig("{\"LogLevel\": " + std::to_string(c.before) + "}"));
      daemon.Start();
      // An error line: logged at both levels, after the signals are blocked.
      ASSERT_TRUE(daemon.WaitForLog("KORVEL_ZUL_HOME env not set")) << daemon.Stderr();
      // The new level is written only after the daemon has started on the old one.
      ASSERT_TRUE(daemon.WriteConfig("{\"LogLevel\": " + std::to_string(c.after) + "}"));
      ASSERT_TRUE(daemon.Signal(SIGHUP));
      ASSERT_TRUE(daemon.Signal(SIGTERM));
      EXPECT_EQ(0, daemon.Wait());
      std::string log = daemon.Log();
      // The file was not replaced: its first lines are still there.
      EXPECT_THAT(log, HasSubstr("KORVEL_ZUL_HOME env not set"));
      // A level change alone does not reopen the output.
      EXPECT_THAT(log, Not(HasSubstr("Switching logger")));
      // Info lines logged before the reload follow the old level, those after it the new one.
      EXPECT_EQ(c.before >= 5, log.find("Starting Pevo with profile") != std::string::npos);
      EXPECT_EQ(c.before >= 5, log.find("Received a SIGHUP signal to reload Pevo "
                                        "configuration\n") != std::string::npos);
      EXPECT_EQ(c.after >= 5, log.find("Initiating Pevo shutdown.") != std::string::npos);
   }
}

TEST(PevoReload, SyslogChangeSwitchesTheOutput)
{
   struct Case {
      bool toSyslog;
   };
   for (const Case c : {Case{true}, Case{false}}) {
      SCOPED_TRACE(c.toSyslog ? "to syslog" : "to the file");
      SandboxDaemon daemon;
      // Syslog output is read back from this file in the sandbox.
      std::string syslog = daemon.SandboxPath("/syslog.log");
      std::string oldPath = c.toSyslog ? daemon.LogPath() : syslog;
      std::string newPath = c.toSyslog ? syslog : daemon.LogPath();
      auto config = [](bool toSyslog) {
         return std::string("{\"LogToSyslog\": ") + (toSyslog ? "true" : "false") + "}";
      };
      // The daemon starts with the opposite setting, so the reload really changes the output.
      ASSERT_TRUE(daemon.WriteConfig(config(!c.toSyslog)));
      daemon.Start();
      ASSERT_TRUE(daemon.WaitForText(oldPath, "Pevo service is running in ")) << daemon.Stderr();
      ASSERT_TRUE(daemon.WriteConfig(config(c.toSyslog)));
      ASSERT_TRUE(daemon.Signal(SIGHUP));
      std::string switching =
          std::string("Switching logger. logToSyslog=") + (c.toSyslog ? "1" : "0");
      // The switching line is written to the old output before the switch takes effect.
      ASSERT_TRUE(daemon.WaitForText(oldPath, switching)) << ReadFile(oldPath);
      EXPECT_EQ(0, daemon.Stop());
      // After the switch, the shutdown line reaches only the new output.
      EXPECT_THAT(ReadFile(newPath), HasSubstr("Initiating Pevo shutdown."));
      EXPECT_THAT(ReadFile(oldPath), Not(HasSubstr("Initiating Pevo shutdown.")));
   }
}

TEST(PevoReload, BrokenConfigurationKeepsTheOldSettings)
{
   SandboxDaemon daemon;
   daemon.Start();
   ASSERT_TRUE(daemon.WaitUntilRunning()) << daemon.Log();
   // The trailing comma makes this invalid JSON.
   ASSERT_TRUE(daemon.WriteConfig("{\"LogLevel\": 3, "));
   ASSERT_TRUE(daemon.Signal(SIGHUP));
   ASSERT_TRUE(daemon.WaitForLog("Failed to reload Pevo configuration.\n")) << daemon.Log();
   EXPECT_EQ(0, daemon.Stop());
   // Still at level 5: the half-written LogLevel 3 was not taken.
   EXPECT_THAT(daemon.Log(), HasSubstr("Initiating Pevo shutdown."));
}

TEST(PevoLogger, LogFileThatCannotBeOpenedIsReportedOnStderrAndTheDaemonRuns)
{
   SandboxDaemon daemon;
   // A directory at the log path makes opening the log file fail.
   ASSERT_EQ(0, mkdir(daemon.LogPath().c_str(), 0755));
   daemon.SetEnv("KORVEL_ZUL_HOME", "/opt/zul");
   daemon.Start();
   // With no log to watch, the dumper pattern tells that the signals are blocked.
   ASSERT_TRUE(daemon.WaitForText(daemon.SandboxPath(kCorePatternFile), "pevo-coredumper"))
       << daemon.Stderr();
   EXPECT_EQ(0, daemon.Stop());
   // The failure goes to stderr, and the daemon keeps running without a log file.
   EXPECT_THAT(daemon.Stderr(), HasSubstr("New logger initialization failed. logToSyslog=0\n"));
   EXPECT_EQ(kResetPattern, CorePattern(daemon));
}

TEST(PevoHealthCheck, DisabledCheckWarnsEveryPeriod)
{
   SandboxDaemon daemon;
   // Frequency 6 keeps the wait short. Two warnings within 60 seconds show that the warning
   // repeats every period, not just once.
   ASSERT_TRUE(daemon.WriteConfig(
       "{\"PerformPeriodicHealthCheck\": false, \"CriticalHealthCheckFreqSecs\": 6}"));
   daemon.Start();
   EXPECT_TRUE(
       daemon.WaitForLog("Periodic health check is disabled.\n", 2, std::chrono::seconds(60)))
       << daemon.Log();
   EXPECT_EQ(0, daemon.Stop());
   // A disabled check never runs a health batch.
   EXPECT_THAT(daemon.Log(), Not(HasSubstr("Executing service batch op API_HEALTH")));
}

TEST(PevoHealthCheck, EnabledCheckRunsAHealthBatchAfterTheStartupBatch)
{
   SandboxDaemon daemon;
   // PerformPeriodicHealthCheck is not set, so the check runs by default.
   ASSERT_TRUE(daemon.WriteConfig("{\"CriticalHealthCheckFreqSecs\": 6}"));
   daemon.Start();
   EXPECT_TRUE(daemon.WaitForLog("Executing service batch op API_HEALTH. IgnoreFail=1", 1,
                                 std::chrono::seconds(60)))
       << daemon.Log();
   EXPECT_EQ(0, daemon.Stop());
   // The first health batch follows both the START batch and the running line.
   ExpectInOrder(daemon.Log(), {"Executing service batch op START.", "Pevo service is running in ",
                                "Executing service batch op API_HEALTH."});
   EXPECT_THAT(daemon.Log(), Not(HasSubstr("Periodic health check is disabled.")));
}

TEST(PevoHealthCheck, EveryRatioCyclesTheCheckCoversAllServices)
{
   struct Case {
      int32_t ratio;
      std::vector<std::string> profiles;
   };
   // Cycle 0 and every multiple of ratio check ALL, and other cycles check CRITICAL. With ratio 2,
   // cycle 3 gives CRITICAL and cycle 4 gives ALL. With ratio 1 every cycle is ALL.
   const Case cases[] = {
       {6, {"ALL", "CRITICAL", "CRITICAL", "CRITICAL", "CRITICAL", "CRITICAL", "ALL", "CRITICAL"}},
       {2, {"ALL", "CRITICAL", "ALL", "CRITICAL", "ALL"}},
       {1, {"ALL", "ALL", "ALL"}},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.ratio);
      int32_t cycle = 0;
      std::vector<std::string> profiles;
      for (size_t i = 0; i < c.profiles.size(); i++) {
         // The function is called directly; no daemon runs in this test.
         profiles.push_back(Pevo::HealthCheckProfileForCycle(cycle, c.ratio));
         cycle++; // as the completion of each check does
      }
      EXPECT_EQ(c.profiles, profiles);
   }
}

} // namespace
