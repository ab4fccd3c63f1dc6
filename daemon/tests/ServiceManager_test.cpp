// The service manager's loading: the directory filter, repeated names, the
// profiles, the stop-before table, the dependency checks, failed creations, and
// the operations over all services.
#include "ConfigDirectory.h"
#include "ManagerHarness.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

using namespace Pevo;
using namespace ManagerTest;

namespace
{

typedef std::vector<std::string> Texts;

class ServiceManagerTest : public ManagerFixture
{
};

// Only a.json should load: .state_a.json is skipped as a run-state file, and the other three names
// are skipped because they lack the .json ending. Each skip is logged with its own reason.
TEST_F(ServiceManagerTest, OnlyJsonFilesThatAreNotRunStateAreLoaded)
{
   WriteService("a");
   // Every other entry would load as a service of its own if the filter let it through.
   for (const char *file : {".state_a.json", "b.txt", "c", "x.json.bak"}) {
      ASSERT_TRUE(WriteFile(d.ServiceDir() + "/" + file,
                            "{\"Name\":" + Q(file) + ",\"StartCommand\":\"/bin/true\"}"));
   }
   LogCapture log;
   Texts names;
   Manager().ListServiceNames(names);
   EXPECT_EQ(Texts{"a"}, names);
   std::string text = log.Text();
   EXPECT_NE(
       std::string::npos,
       text.find("Skipping file .state_a.json as it stores run time state of the service.\n"));
   for (const char *file : {"b.txt", "c", "x.json.bak"}) {
      EXPECT_NE(std::string::npos, text.find("Skipping file " + std::string(file) +
                                             " as it does not ends with .json\n"))
          << file;
   }
   // Counting "Adding service " across the whole log proves that none of the stray files got as
   // far as being added, not just that a was.
   EXPECT_EQ(1, CountOf(text, "Adding service "));
   EXPECT_NE(std::string::npos, text.find("Adding service a.\n"));
}

TEST_F(ServiceManagerTest, AFileThatIsNoServiceIsSkippedAndLoadingGoesOn)
{
   // a and z bracket the bad files in the listing, so finding both shows that a failed file
   // neither stops the loading nor drops its neighbours.
   WriteService("a");
   ASSERT_TRUE(WriteFile(d.ServiceDir() + "/broken.json", "{not json"));
   ASSERT_TRUE(WriteFile(d.ServiceDir() + "/nameless.json", "{\"StartCommand\":\"/bin/true\"}"));
   WriteService("z");
   LogCapture log;
   Texts names;
   Manager().ListServiceNames(names);
   // broken.json fails as JSON and nameless.json fails for lack of a Name; each failure is logged
   // by its file name, not by a service name.
   EXPECT_EQ((Texts{"a", "z"}), names);
   EXPECT_NE(std::string::npos, log.Text().find("Failed to add service broken.json.\n"));
   EXPECT_NE(std::string::npos, log.Text().find("Failed to add service nameless.json.\n"));
}

TEST_F(ServiceManagerTest, ASecondFileWithALoadedNameIsLeftOutWithAnError)
{
   ASSERT_TRUE(
       WriteFile(d.ServiceDir() + "/one.json", "{\"Name\":\"dup\",\"StartCommand\":\"/bin/one\"}"));
   ASSERT_TRUE(
       WriteFile(d.ServiceDir() + "/two.json", "{\"Name\":\"dup\",\"StartCommand\":\"/bin/two\"}"));
   WriteService("other");
   // The first of the two in the listing wins, whatever order that is.
   std::vector<std::string> listing;
   ASSERT_TRUE(ListConfigDirectory(d.ServiceDir(), listing));
   // Comparing the two find iterators tells which file the directory listing yields first. That
   // file is the one the manager is expected to keep.
   bool oneFirst = std::find(listing.begin(), listing.end(), "one.json") <
                   std::find(listing.begin(), listing.end(), "two.json");
   std::string first = oneFirst ? "one" : "two", second = oneFirst ? "two" : "one";

   LogCapture log;
   Texts names;
   Manager().ListServiceNames(names);
   EXPECT_EQ((Texts{"dup", "other"}), names);
   // The kept service carries both the winning file's name and that file's StartCommand, so the
   // second file contributed nothing.
   EXPECT_EQ(first + ".json", Find("dup").GetConfigFileName());
   EXPECT_EQ("/bin/" + first, Find("dup").GetConfig().startCommand);
   EXPECT_EQ(1, CountOf(log.Text(), "Service dup of file " + second +
                                        ".json is already loaded from file " + first +
                                        ".json. Ignoring the file.\n"));
   // Only the first file adds dup; the second is refused with a single error line naming both
   // files.
   EXPECT_EQ(1, CountOf(log.Text(), "Adding service dup.\n"));
}

TEST_F(ServiceManagerTest, CreationFailsOnlyWithoutADirectoryOrProfilesAndCanBeRetried)
{
   struct Case {
      const char *what;
      std::function<void()> breakIt, mendIt;
      std::string message; // empty: none of the manager's own
   };
   std::string svc = d.ServiceDir(), jarvo = JarvoDir(), profiles = ProfilesFile();
   // The three profiles.json breakages are checked only for a null manager, since no message of
   // the manager's own is expected. The two missing directories must also log the path that could
   // not be read.
   const Case cases[] = {
       {"no profiles.json", [&] { unlink(profiles.c_str()); }, [&] { WriteFile(profiles, "{}"); },
        ""},
       {"profiles.json not JSON", [&] { WriteFile(profiles, "{\"ALL\":"); },
        [&] { WriteFile(profiles, "{}"); }, ""},
       {"profiles.json an array", [&] { WriteFile(profiles, "[]"); },
        [&] { WriteFile(profiles, "{}"); }, ""},
       {"no service directory", [&] { rename(svc.c_str(), (svc + ".away").c_str()); },
        [&] { rename((svc + ".away").c_str(), svc.c_str()); },
        "Failed to read directory " + svc + ".\n"},
       {"no jarvo server directory", [&] { rmdir(jarvo.c_str()); },
        [&] { mkdir(jarvo.c_str(), 0755); }, "Failed to read directory " + jarvo + ".\n"},
   };
   WriteService("a");
   // Each case breaks one input, expects creation to fail, and then mends it. A following Create
   // must then succeed and hold service a, so a failed creation leaves nothing behind that blocks
   // a retry. Destroy clears it before the next case.
   for (const Case &c : cases) {
      c.breakIt();
      {
         LogCapture log;
         EXPECT_EQ(nullptr, ServiceManager::Create()) << c.what;
         if (!c.message.empty()) {
            EXPECT_NE(std::string::npos, log.Text().find(c.message)) << c.what;
         }
      }
      c.mendIt();
      ServiceManager *manager = ServiceManager::Create();
      ASSERT_NE(nullptr, manager) << c.what;
      EXPECT_NE(nullptr, manager->FindService("a")) << c.what;
      ServiceManager::Destroy();
   }
}

TEST_F(ServiceManagerTest, ProfilesHoldTheLoadedServicesTheyNameInTheirOrder)
{
   for (const char *name : {"a", "b", "c"}) {
      WriteService(name);
   }
   // The JSON repeats the key P1; P1 is expected to be {c, a, c}, which is the first value's
   // members minus the unloaded ghost, with the repeated c kept twice. P2 is a string and P3 holds
   // the number 7.
   WriteProfiles("{\"P1\":[\"c\",\"ghost\",\"a\",\"c\"],\"ALL\":[\"b\",\"a\"],\"P2\":\"a\","
                 "\"P1\":[\"b\"],\"P3\":[\"a\",7,\"b\"],\"EMPTY\":[]}");
   LogCapture log;
   ServiceManager &manager = Manager();
   const struct {
      const char *profile;
      Texts names;
   } cases[] = {
       {"P1", {"c", "a", "c"}}, // the first of a repeated member stays
       {"ALL", {"b", "a"}},     // a member "ALL" replaces the implicit profile
       {"P2", {}},              // not an array
       {"P3", {"a", "b"}},
       {"EMPTY", {}},
   };
   for (const auto &c : cases) {
      // The ASSERT guards the dereference in Names, because a profile whose value is not an array
      // (P2) still exists, only empty.
      ASSERT_NE(nullptr, manager.GetProfile(c.profile)) << c.profile;
      EXPECT_EQ(c.names, Names(manager.GetProfile(c.profile))) << c.profile;
   }
   // A profile name absent from the file gives null, unlike P2 and EMPTY, which give empty lists.
   EXPECT_EQ(nullptr, manager.GetProfile("P4"));
   std::string text = log.Text();
   // ghost is logged twice, once by the failed lookup and once for the profile. The non-string 7
   // in P3 is logged separately and skipped.
   EXPECT_EQ(1, CountOf(text, "Service ghost not found.\n"));
   EXPECT_EQ(1, CountOf(text, "Invalid service ghost in profile P1. Ignoring.\n"));
   EXPECT_EQ(1, CountOf(text, "Non String entry in P3 field. Skipping...\n"));
}

TEST_F(ServiceManagerTest, WithoutAMemberAllTheImplicitProfileHoldsEveryServiceByName)
{
   for (const char *name : {"b", "B", "a_", "_z"}) {
      WriteService(name);
   }
   WriteProfiles("{\"CRITICAL\":[\"b\"]}");
   ServiceManager &manager = Manager();
   // Names are ordered by byte value, B (0x42) < _ (0x5F) < a (0x61) < b (0x62), so the upper-case
   // name and the underscore come before the lower-case ones.
   const Texts byteOrder = {"B", "_z", "a_", "b"};
   EXPECT_EQ(byteOrder, Names(manager.GetProfile("ALL")));
   // ListServiceNames appends after what the vector already holds instead of clearing it.
   Texts names{"already"};
   manager.ListServiceNames(names);
   EXPECT_EQ((Texts{"already", "B", "_z", "a_", "b"}), names);
}

TEST_F(ServiceManagerTest, IsServiceInProfileNeedsTheProfileAndTheExactName)
{
   WriteService("a");
   WriteService("ab");
   WriteProfiles("{\"CRITICAL\":[\"a\"]}");
   ServiceManager &manager = Manager();
   // Both the service and the profile name must match exactly, case included. ab is in the
   // implicit ALL but not in CRITICAL, and an unknown profile answers false.
   const struct {
      const char *service, *profile;
      bool expected;
   } cases[] = {
       {"a", "CRITICAL", true}, {"ab", "CRITICAL", false}, {"A", "CRITICAL", false},
       {"ab", "ALL", true},     {"a", "critical", false},  {"a", "NONE", false},
   };
   for (const auto &c : cases) {
      EXPECT_EQ(c.expected, manager.IsServiceInProfile(c.service, c.profile))
          << c.service << " in " << c.profile;
   }
}

TEST_F(ServiceManagerTest, FindServiceOfAnUnknownNameLogsOnce)
{
   WriteService("a");
   ServiceManager &manager = Manager();
   LogCapture log;
   EXPECT_EQ(nullptr, manager.FindService("nobody"));
   EXPECT_EQ(&Find("a"), manager.FindService("a"));
   EXPECT_EQ(1, CountOf(log.Text(), "Service nobody not found.\n"));
   // Counting every "not found" shows that the lookups of a added no message; only the unknown
   // name logged one.
   EXPECT_EQ(1, CountOf(log.Text(), "not found"));
}

TEST(ServiceStartupTypes, AServiceMayNotOutrankItsDependency)
{
   // A conflict arises when the dependency ranks below the service (AUTOMATIC above MANUAL above
   // DISABLED), and a DISABLED service never conflicts. For example, AUTOMATIC on MANUAL
   // conflicts, while MANUAL on AUTOMATIC does not.
   const StartupType M = StartupType::MANUAL, A = StartupType::AUTOMATIC, D = StartupType::DISABLED;
   const struct {
      StartupType service, dependency;
      bool conflict;
   } cases[] = {
       {M, M, false}, {M, A, false}, {M, D, true},  {A, M, true},  {A, A, false},
       {A, D, true},  {D, M, false}, {D, A, false}, {D, D, false},
   };
   for (const auto &c : cases) {
      EXPECT_EQ(c.conflict, IsStartupTypeConflict(c.service, c.dependency))
          << StartupTypeName(c.service) << " -> " << StartupTypeName(c.dependency);
   }
}

// Each case: the services (name -> extra members) and what the checks log at creation.
TEST_F(ServiceManagerTest, DependencyChecksOnlyLogWhatTheyFind)
{
   // Counting the shared cycle ending checks the total across both kinds of cycle. In the
   // two-service case, c depending on a must not produce a second cycle message.
   const char *kCycle = "introduces a cycle.\n";
   const struct {
      const char *what;
      std::vector<std::pair<std::string, std::string>> services;
      Texts expected;   // each logged exactly once
      Texts unexpected; // never logged
      int cycles;
   } cases[] = {
       {"automatic on manual",
        {{"s", DependsOn("\"m\"")}, {"m", Startup("MANUAL")}},
        {"Startup type of service s is AUTOMATIC while startup type of dependent service m is "
         "MANUAL.\n"},
        {},
        0},
       {"manual on disabled, disabled on anything",
        {{"m", Startup("MANUAL") + "," + DependsOn("\"x\"")},
         {"x", Startup("DISABLED") + "," + DependsOn("\"m\"")}},
        {"Startup type of service m is MANUAL while startup type of dependent service x is "
         "DISABLED.\n"},
        {"Startup type of service x"},
        0}, // the cycle search does not run after a failed check
       {"missing dependency skips the cycle search",
        {{"a", DependsOn("\"b\",\"ghost\"")}, {"b", DependsOn("\"a\"")}},
        {"Dependent service ghost of service a not found!\n"},
        {},
        0},
       {"two-service cycle",
        {{"a", DependsOn("\"b\"")}, {"b", DependsOn("\"a\"")}, {"c", DependsOn("\"a\"")}},
        {"Following dependency b <-> a introduces a cycle.\n"},
        {},
        1},
       {"a service on itself",
        {{"x", DependsOn("\"x\"")}},
        {"Following dependency x <-> x introduces a cycle.\n"},
        {},
        1},
       {"a chain is no cycle",
        {{"a", ""}, {"b", DependsOn("\"a\"")}, {"c", DependsOn("\"b\",\"a\"")}},
        {},
        {"Startup type", "not found"},
        0},
       {"stop-before cycle",
        {{"x", StopBefore("\"y\"")}, {"y", StopBefore("\"z\",\"x\"")}, {"z", ""}},
        {"Following stop-before relation y <-> x introduces a cycle.\n"},
        {"Following dependency"},
        1},
       {"stop-before of a name not loaded", {{"x", StopBefore("\"ghost\"")}}, {}, {"not found"}, 0},
   };
   for (const auto &c : cases) {
      // Clean empties the service directory, so each case loads only its own files. The manager is
      // destroyed at the end of the case so the next one starts from a fresh creation.
      d.Clean();
      for (const auto &service : c.services) {
         WriteService(service.first, service.second);
      }
      LogCapture log;
      ServiceManager &manager = Manager();
      std::string text = log.Text();
      for (const std::string &line : c.expected) {
         EXPECT_EQ(1, CountOf(text, line)) << c.what << ": " << line;
      }
      for (const std::string &line : c.unexpected) {
         EXPECT_EQ(0, CountOf(text, line)) << c.what << ": " << line;
      }
      EXPECT_EQ(c.cycles, CountOf(text, kCycle)) << c.what;
      // Whatever they found, every service is loaded and usable.
      Texts names;
      manager.ListServiceNames(names);
      // Failed checks only log; every written service still appears in the name list.
      EXPECT_EQ(c.services.size(), names.size()) << c.what;
      ServiceManager::Destroy();
   }
}

// The table is keyed by the service that must wait. ghost is never loaded yet still gets an entry,
// z collects both w and x in name order, and x, which no one stops before, has none.
TEST_F(ServiceManagerTest, StopBeforeTableListsWhoStopsFirstEvenForUnknownNames)
{
   WriteService("x", StopBefore("\"ghost\",\"z\""));
   WriteService("w", StopBefore("\"z\""));
   WriteService("z");
   ServiceManager &manager = Manager();
   EXPECT_EQ(Texts{"x"}, Names(manager.GetStopBefore("ghost")));
   EXPECT_EQ((Texts{"w", "x"}), Names(manager.GetStopBefore("z")));
   EXPECT_EQ(nullptr, manager.GetStopBefore("x"));
}

TEST_F(ServiceManagerTest, ReloadAllReloadsEveryServiceAndReportsAnyFailure)
{
   for (const char *name : {"a", "b", "c"}) {
      WriteService(name, "\"StopTimeout\":5");
   }
   ServiceManager &manager = Manager();
   // With every file intact, the reload succeeds.
   EXPECT_TRUE(manager.ReloadAll());
   for (const char *name : {"a", "b", "c"}) {
      WriteService(name, "\"StopTimeout\":7");
   }
   // Writing broken JSON over b makes its reload fail while a and c carry StopTimeout 7.
   ASSERT_TRUE(WriteFile(d.ServiceDir() + "/b.json", "{broken"));
   // ReloadAll goes on past b's failure and reports it only in its overall false result.
   EXPECT_FALSE(manager.ReloadAll());
   EXPECT_EQ(7, Find("a").GetConfig().stopTimeout);
   EXPECT_EQ(5, Find("b").GetConfig().stopTimeout); // kept its old settings
   EXPECT_EQ(7, Find("c").GetConfig().stopTimeout); // reloaded after b failed
}

TEST_F(ServiceManagerTest, ResettingAllCountersSavesThemAndReportsAFailedSave)
{
   WriteService("a");
   WriteService("b");
   ServiceManager &manager = Manager();
   for (const char *name : {"a", "b"}) {
      // Both services get non-zero counters, so the reset's effect shows in the files it writes.
      Find(name).FailCounters() = ServiceFailCounters{1, 2, 3};
   }
   LogCapture log;
   EXPECT_TRUE(manager.ResetAllFailCounters());
   EXPECT_EQ(1, CountOf(log.Text(), "<a> Reset fail counters of service.\n"));
   EXPECT_EQ(1, CountOf(log.Text(), "<b> Reset fail counters of service.\n"));
   // A saved stats file holds the three counters in this order, all zero after a reset.
   const std::string zero = "{\"ApiHealthFailCount\":0,\"ProcessCrashCount\":0,"
                            "\"ProcessCoredumpCount\":0}";
   EXPECT_EQ(zero, ReadFile(d.StatsDir() + "/stats_a.json"));
   EXPECT_EQ(zero, ReadFile(d.StatsDir() + "/stats_b.json"));

   Find("a").FailCounters() = ServiceFailCounters{1, 2, 3};
   std::string away = d.StatsDir() + ".away";
   // With the statistics directory renamed away, saving has nowhere to write, so the reset must
   // report false.
   ASSERT_EQ(0, rename(d.StatsDir().c_str(), away.c_str()));
   EXPECT_FALSE(manager.ResetAllFailCounters());
   ASSERT_EQ(0, rename(away.c_str(), d.StatsDir().c_str()));
   EXPECT_EQ(0, Find("a").FailCounters().processCrashCount); // reset even though not saved
   // Once the directory is back, saving succeeds again.
   EXPECT_TRUE(manager.SaveAllStats());
}

TEST_F(ServiceManagerTest, OnlyCountersQuietForLongerThanTheResetTimeAreResetAndNothingIsSaved)
{
   WriteService("a");
   ServiceManager &manager = Manager();
   const struct {
      const char *resetTime;
      int32_t expected;
   } cases[] = {{"86400", 2}, {"0", 0}};
   for (const auto &c : cases) {
      // Configure rewrites config.json with this one key merged into the base settings and reloads
      // the configuration before each case.
      Configure({{"ResetServiceFailCounterTime", c.resetTime}});
      Find("a").FailCounters().processCrashCount = 2;
      Find("a").lastFailureMs = Hostinfo_MonotonicTimeNs() / 1000000 - 5;
      LogCapture log;
      manager.ResetExpiredFailCounters();
      EXPECT_EQ(c.expected, Find("a").FailCounters().processCrashCount) << c.resetTime;
      EXPECT_EQ(c.expected == 0 ? 1 : 0,
                CountOf(log.Text(), "<a> Reset fail counters of service.\n"))
          << c.resetTime;
   }
   // Even the case that reset the counters wrote no statistics file.
   EXPECT_EQ("", ReadFile(d.StatsDir() + "/stats_a.json"));
}

TEST_F(ServiceManagerTest, SaveAllStatsWritesEveryServiceAndFailsWithoutTheDirectory)
{
   WriteService("a");
   WriteService("b");
   ServiceManager &manager = Manager();
   Find("b").FailCounters().apiHealthFailCount = 4;
   // b's counter of 4 is written as ApiHealthFailCount. a, though untouched, is saved too, so
   // every service gets a file.
   EXPECT_TRUE(manager.SaveAllStats());
   EXPECT_EQ("{\"ApiHealthFailCount\":4,\"ProcessCrashCount\":0,\"ProcessCoredumpCount\":0}",
             ReadFile(d.StatsDir() + "/stats_b.json"));
   EXPECT_NE("", ReadFile(d.StatsDir() + "/stats_a.json"));
   std::string away = d.StatsDir() + ".away";
   ASSERT_EQ(0, rename(d.StatsDir().c_str(), away.c_str()));
   // Without the directory no file can be written, and SaveAllStats reports false.
   EXPECT_FALSE(manager.SaveAllStats());
   ASSERT_EQ(0, rename(away.c_str(), d.StatsDir().c_str()));
}

} // namespace
