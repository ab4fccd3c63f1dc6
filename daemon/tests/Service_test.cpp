// A service's file, its run-state and statistics files, and the configuration changes.
#include "ServiceHarness.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

using namespace Pevo;
using namespace ServiceTest;
using PevoTest::LogCapture;

namespace
{

// Fixture shared by every service-file test: the Daemon singleton is opened, cleaned and
// configured anew for each test, so service files, run-state files and statistics left by one test
// never reach the next.
class ServiceFileTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      d.Open();
      d.Clean();
      d.Configure();
      // Hooks are cleared here and again in TearDown because a test may install a hook object that
      // lives on its own stack, as AServletOfAKnownServerNeedsNoStartCommand does; without the
      // reset a later Service::Create could call into that destroyed object.
      SetServiceHooks(nullptr);
      // Overwrite is forced (third argument 1) so the variable is /opt/home whatever the
      // environment held; every expanded value in kKeys, such as "/opt/home/run" for StartCommand,
      // depends on it.
      setenv("PEVO_TEST_HOME", "/opt/home", 1);
   }
   void TearDown() override
   {
      SetServiceHooks(nullptr);
      d.Close();
   }

   // ASSERT_TRUE in a void helper only returns from the helper, so a failed write is recorded as a
   // fatal failure but the calling test keeps running unless it checks HasFatalFailure.
   void Write(const std::string &file, const std::string &json)
   {
      ASSERT_TRUE(WriteFile(d.ServiceDir() + "/" + file, json));
   }
   // The run-state file sits beside the service file with ".state_" in front of its name, so the
   // default "a.json" reads ".state_a.json"; a missing file reads as whatever ReadFile returns for
   // one.
   std::string RunState(const std::string &file = "a.json")
   {
      return ReadFile(d.ServiceDir() + "/.state_" + file);
   }
   // stat succeeds for any kind of entry, directories included, so tests use it only to prove that
   // a run-state, statistics or temporary file was not left behind.
   bool Exists(const std::string &path)
   {
      struct stat info;
      return stat(path.c_str(), &info) == 0;
   }

   // A reference to the process-wide singleton, not a copy: every test works on the same Daemon,
   // which is why SetUp cleans it before use.
   Daemon &d = Daemon::Get();
};

// Joins with "|" between items so a vector compares as one string: {"x","y"} gives "x|y", one item
// gives the item alone and an empty list gives "".
std::string Join(const std::vector<std::string> &list)
{
   std::string text;
   for (const std::string &item : list) {
      text += (text.empty() ? "" : "|") + item;
   }
   return text;
}

// Integer version of Join for exit-code lists: {0,-1,143} becomes "0|-1|143", the text the
// CleanExitCodes row expects.
std::string JoinInts(const std::vector<int32_t> &list)
{
   std::string text;
   for (int32_t item : list) {
      text += (text.empty() ? "" : "|") + std::to_string(item);
   }
   return text;
}

/*
 * Every key of a service file: the member written in the full file, the field
 * it sets as text, its value from the full file, and its value when the member
 * is missing (the daemon configuration's defaults).
 */
struct Key {
   const char *member;
   std::string json;
   // A plain function pointer, so every lambda in kKeys must capture nothing; it turns one
   // ServiceConfig field into text so that strings, numbers, lists and maps are all compared the
   // same way.
   std::string (*field)(const ServiceConfig &);
   std::string full;
   std::string missing;
};

// The rows also record which members are expanded: %PEVO_TEST_HOME% becomes /opt/home in
// RunAsUser, StartCommand, both argument lists, ApiHealthFile, StreamRedirectFile and WorkingDir,
// while RunApiHealthCmdAsUser and RunPreStartCmdAsUser keep the literal text. StopSignal "SIGUSR2"
// becomes 12 and is -1 when absent; timeouts default to 30, 10, 10 and 30.
const Key kKeys[] = {
    {"StartupType", Q("MANUAL"),
     [](const ServiceConfig &c) { return std::string(StartupTypeName(c.startupType)); }, "MANUAL",
     "AUTOMATIC"},
    {"RunAsUser", Q("%PEVO_TEST_HOME%-user"), [](const ServiceConfig &c) { return c.runAsUser; },
     "/opt/home-user", ""},
    {"RunApiHealthCmdAsUser", Q("%PEVO_TEST_HOME%"),
     [](const ServiceConfig &c) { return c.healthUser; }, "%PEVO_TEST_HOME%", ""},
    {"StartCommand", Q("%PEVO_TEST_HOME%/run"),
     [](const ServiceConfig &c) { return c.startCommand; }, "/opt/home/run", ""},
    {"StartCommandArgs", "[\"-x\",\"%PEVO_TEST_HOME%\"]",
     [](const ServiceConfig &c) { return Join(c.startArgs); }, "-x|/opt/home", ""},
    {"PreStartCommand", Q("/bin/pre"), [](const ServiceConfig &c) { return c.preStartCommand; },
     "/bin/pre", ""},
    {"RunPreStartCmdAsUser", Q("%PEVO_TEST_HOME%"),
     [](const ServiceConfig &c) { return c.preStartUser; }, "%PEVO_TEST_HOME%", ""},
    {"PreStartCommandArgs", "[\"%PEVO_TEST_HOME%\"]",
     [](const ServiceConfig &c) { return Join(c.preStartArgs); }, "/opt/home", ""},
    {"StopCommand", Q("/bin/stop"), [](const ServiceConfig &c) { return c.stopCommand; },
     "/bin/stop", ""},
    {"StopCommandArgs", "[\"a\",\"b\"]", [](const ServiceConfig &c) { return Join(c.stopArgs); },
     "a|b", ""},
    {"PostStopCommand", Q("/bin/post"), [](const ServiceConfig &c) { return c.postStopCommand; },
     "/bin/post", ""},
    {"PostStopCommandArgs", "[\"p\"]", [](const ServiceConfig &c) { return Join(c.postStopArgs); },
     "p", ""},
    {"StopSignal", Q("SIGUSR2"),
     [](const ServiceConfig &c) { return std::to_string(c.stopSignal); }, "12", "-1"},
    {"ApiHealthCommand", Q("/bin/health"), [](const ServiceConfig &c) { return c.healthCommand; },
     "/bin/health", ""},
    {"ApiHealthCommandArgs", "[\"h\"]", [](const ServiceConfig &c) { return Join(c.healthArgs); },
     "h", ""},
    {"ApiHealthFile", Q("%PEVO_TEST_HOME%/h"), [](const ServiceConfig &c) { return c.healthFile; },
     "/opt/home/h", ""},
    {"StreamRedirectFile", Q("%PEVO_TEST_HOME%/out"),
     [](const ServiceConfig &c) { return c.streamRedirect; }, "/opt/home/out", ""},
    {"StartTimeout", "41", [](const ServiceConfig &c) { return std::to_string(c.startTimeout); },
     "41", "30"},
    {"StopTimeout", "42", [](const ServiceConfig &c) { return std::to_string(c.stopTimeout); },
     "42", "10"},
    {"PostStopTimeout", "43",
     [](const ServiceConfig &c) { return std::to_string(c.postStopTimeout); }, "43", "10"},
    {"ApiHealthCmdTimeout", "44",
     [](const ServiceConfig &c) { return std::to_string(c.healthCmdTimeout); }, "44", "30"},
    {"RecoveryActionProfiles", "{\"FAILOVER\":{\"CRASH\":[\"HAFAILOVER\"]}}",
     [](const ServiceConfig &c) {
        // Reduces the profile map to one token: "none" when there is no FAILOVER profile, "other"
        // when its CRASH list is absent or holds anything but one action, and otherwise that
        // action's integer value. The missing-file value "none" shows that a file without the
        // member gets no FAILOVER profile at all.
        auto profile = c.recoveryActionProfiles.find(RecoveryActionProfile::FAILOVER);
        if (profile == c.recoveryActionProfiles.end()) {
           return std::string("none");
        }
        auto list = profile->second.find(FailureType::CRASH);
        return list == profile->second.end() || list->second.size() != 1
                   ? std::string("other")
                   : std::to_string(static_cast<int>(list->second[0]));
     },
     "3", "none"},
    {"DumpLiveCoreOnApiHealthFail", "true",
     [](const ServiceConfig &c) { return std::string(c.dumpLiveCoreOnApiHealthFail ? "1" : "0"); },
     "1", "0"},
    {"WorkingDir", Q("%PEVO_TEST_HOME%"), [](const ServiceConfig &c) { return c.workingDir; },
     "/opt/home", ""},
    {"CleanExitCodes", "[0,-1,143]",
     [](const ServiceConfig &c) { return JoinInts(c.cleanExitCodes); }, "0|-1|143", ""},
    {"ProcessFdLimit", "4096",
     [](const ServiceConfig &c) { return std::to_string(c.processFdLimit); }, "4096", "0"},
    {"MemoryLimitBytes", "8589934592",
     [](const ServiceConfig &c) { return std::to_string(c.memoryLimitBytes); }, "8589934592", "0"},
};

// One file sets every member of kKeys; a second sets only Name and StartCommand, which Create
// refuses to do without, so each key is seen once set and once absent.
TEST_F(ServiceFileTest, EveryKeyIsReadAndEveryMissingKeyTakesItsDefault)
{
   // Each key.json is pasted in as raw JSON text, so string values must already carry their
   // quotes; the first row, for example, appends ,"StartupType": followed by the quoted MANUAL.
   std::string full = "{\"Name\":\"full\"";
   for (const Key &key : kKeys) {
      full += std::string(",\"") + key.member + "\":" + key.json;
   }
   Write("full.json", full + "}");
   Write("bare.json", "{\"Name\":\"bare\",\"StartCommand\":\"/bin/true\"}");
   std::unique_ptr<Service> withAll = Service::Create("full.json");
   std::unique_ptr<Service> bare = Service::Create("bare.json");
   ASSERT_TRUE(withAll && bare);
   for (const Key &key : kKeys) {
      EXPECT_EQ(key.full, key.field(withAll->GetConfig())) << key.member;
      // StartCommand is skipped because the bare file must set it to "/bin/true" to be accepted,
      // so its missing value "" can never be observed.
      if (std::string(key.member) != "StartCommand") {
         EXPECT_EQ(key.missing, key.field(bare->GetConfig())) << key.member;
      }
   }
}

// Name, Type and the DependsOn and StopBefore lists are not expanded, unlike StartCommand; a new
// service also begins STOPPED and UNHEALTHY.
TEST_F(ServiceFileTest, NameTypeAndListsAreTakenAsWritten)
{
   Write("a.json", "{\"Name\":\"%PEVO_TEST_HOME%\",\"Type\":\"PLAIN\",\"StartCommand\":\"/bin/"
                   "true\",\"DependsOn\":[\"x\",\"%PEVO_TEST_HOME%\"],\"StopBefore\":[\"y\"]}");
   std::unique_ptr<Service> service = Service::Create("a.json");
   ASSERT_TRUE(service);
   EXPECT_EQ("%PEVO_TEST_HOME%", service->GetName());
   EXPECT_EQ("PLAIN", service->GetType());
   EXPECT_EQ("a.json", service->GetConfigFileName());
   EXPECT_EQ("x|%PEVO_TEST_HOME%", Join(service->GetDependencies()));
   EXPECT_EQ("y", Join(service->GetStopBefore()));
   EXPECT_EQ(ServiceRunState::STOPPED, service->GetRunState());
   EXPECT_EQ(HealthState::UNHEALTHY, service->GetHealth());
   // GetRunAsUser answers "root" while kKeys shows the configured runAsUser stays "" when absent,
   // so the getter supplies that fallback; the pre-start user does not fall back to "root" and
   // stays "".
   EXPECT_EQ("root", service->GetRunAsUser());
   EXPECT_EQ("", service->GetPreStartUser());
}

// The pre-start user falls back to the configured RunAsUser (a gives "daemon") and only an
// explicit RunPreStartCmdAsUser overrides it (b gives "nobody").
TEST_F(ServiceFileTest, UsersFallBackInTheirOrder)
{
   Write("a.json", "{\"Name\":\"a\",\"StartCommand\":\"/bin/true\",\"RunAsUser\":\"daemon\"}");
   Write("b.json", "{\"Name\":\"b\",\"StartCommand\":\"/bin/true\",\"RunAsUser\":\"daemon\","
                   "\"RunPreStartCmdAsUser\":\"nobody\"}");
   std::unique_ptr<Service> a = Service::Create("a.json");
   std::unique_ptr<Service> b = Service::Create("b.json");
   ASSERT_TRUE(a && b);
   EXPECT_EQ("daemon", a->GetRunAsUser());
   EXPECT_EQ("daemon", a->GetPreStartUser());
   EXPECT_EQ("nobody", b->GetPreStartUser());
}

// Zero and negative timeouts log a warning and take the default, the int32 maximum 2147483647 is
// kept without a warning, and a quoted "9" is not taken as a number, so it gets the default with
// no range warning.
TEST_F(ServiceFileTest, TimeoutsThatAreNotPositiveWarnAndTakeTheDefault)
{
   struct Case {
      const char *member;
      const char *value;
      // The expected text is the exact line the daemon logs, copied character for character, since
      // Contains matches it literally.
      std::string warning; // "" for none
      int32_t expected;
      // A pointer to member lets one loop read a different int32 field of ServiceConfig for each
      // row.
      int32_t ServiceConfig::*field;
   } cases[] = {
       {"StartTimeout", "0",
        "StarTimeout value must be greater than 0 and less than or equal to 2147483647\n", 30,
        &ServiceConfig::startTimeout},
       {"StartTimeout", "-5",
        "StarTimeout value must be greater than 0 and less than or equal to 2147483647\n", 30,
        &ServiceConfig::startTimeout},
       {"StartTimeout", "2147483647", "", 2147483647, &ServiceConfig::startTimeout},
       {"StartTimeout", "\"9\"", "", 30, &ServiceConfig::startTimeout},
       {"StopTimeout", "0",
        "StopTimeout value must be greater than 0 and less than or equal to 2147483647\n", 10,
        &ServiceConfig::stopTimeout},
       {"PostStopTimeout", "-1",
        "PostStopTimeout value must be greater than 0 and less than or equal to 2147483647\n", 10,
        &ServiceConfig::postStopTimeout},
       {"ApiHealthCmdTimeout", "0",
        "ApiHealthCmdTimeout value must be greater than 0 and less than or equal to "
        "2147483647\n",
        30, &ServiceConfig::healthCmdTimeout},
   };
   for (const Case &c : cases) {
      Write("a.json", std::string("{\"Name\":\"a\",\"StartCommand\":\"/bin/true\",\"") + c.member +
                          "\":" + c.value + "}");
      LogCapture log;
      std::unique_ptr<Service> service = Service::Create("a.json");
      ASSERT_TRUE(service);
      EXPECT_EQ(c.expected, service->GetConfig().*c.field) << c.member << " " << c.value;
      if (c.warning.empty()) {
         // For accepted values the test rejects any "value must be" line at all, not only the one
         // for this member.
         EXPECT_EQ(std::string::npos, log.Text().find("value must be")) << c.value;
      } else {
         EXPECT_TRUE(log.Contains(c.warning)) << log.Text();
      }
   }
}

// Only the five upper-case names listed map to their Linux numbers; SIGKILL, the lower-case
// "sigterm" and the empty string all fall back to 15 with a warning. An absent StopSignal member
// gives -1 (see kKeys), unlike the empty string here.
TEST_F(ServiceFileTest, StopSignalNamesMapToNumbersAndOthersToSigterm)
{
   const struct {
      const char *name;
      int32_t number;
      bool warns;
   } cases[] = {
       {"SIGTERM", 15, false}, {"SIGINT", 2, false},  {"SIGHUP", 1, false},  {"SIGUSR1", 10, false},
       {"SIGUSR2", 12, false}, {"SIGKILL", 15, true}, {"sigterm", 15, true}, {"", 15, true},
   };
   for (const auto &c : cases) {
      Write("a.json", std::string("{\"Name\":\"a\",\"StartCommand\":\"/bin/true\",") +
                          "\"StopSignal\":" + Q(c.name) + "}");
      LogCapture log;
      std::unique_ptr<Service> service = Service::Create("a.json");
      ASSERT_TRUE(service);
      EXPECT_EQ(c.number, service->GetConfig().stopSignal) << c.name;
      // The warning check is exact both ways: accepted names must log no such line, refused ones
      // must log it with their name quoted back.
      EXPECT_EQ(c.warns, log.Contains(std::string("Signal ") + c.name +
                                      " is not supported. Defaulting to SIGTERM.\n"))
          << c.name;
   }
}

// Every row makes Create return nullptr and log its own line: truncated JSON and a non-object top
// level are invalid files, a non-string Name counts as missing, an empty StartCommand counts as
// missing, and a JARVO_SERVLET needs a JarvoServerName that resolves.
TEST_F(ServiceFileTest, FilesThatCannotMakeAServiceAreRefusedWithTheirMessage)
{
   const struct {
      const char *json;
      const char *message;
   } cases[] = {
       {"{\"Name\":\"a\",", "Invalid service config file: a.json\n"},
       {"[1]", "Invalid service config file: a.json\n"},
       {"{\"StartCommand\":\"/bin/true\"}", "Mandatory field 'Name' missing: a.json\n"},
       {"{\"Name\":7,\"StartCommand\":\"/bin/true\"}", "Mandatory field 'Name' missing: a.json\n"},
       {"{\"Name\":\"a\"}", "Mandatory field 'StartCommand' missing a.json\n"},
       {"{\"Name\":\"a\",\"StartCommand\":\"\"}",
        "Mandatory field 'StartCommand' missing a.json\n"},
       {"{\"Name\":\"a\",\"Type\":\"JARVO_SERVLET\"}",
        "Mandatory field JarvoServerName missing. a.json\n"},
       {"{\"Name\":\"a\",\"Type\":\"JARVO_SERVLET\",\"JarvoServerName\":\"nowhere\"}",
        "Unknown JARVO server nowhere\n"},
   };
   for (const auto &c : cases) {
      Write("a.json", c.json);
      LogCapture log;
      EXPECT_EQ(nullptr, Service::Create("a.json")) << c.json;
      EXPECT_TRUE(log.Contains(c.message)) << c.json << "\n" << log.Text();
   }
   LogCapture log;
   // A file that does not exist gets the same message as one that does not parse.
   EXPECT_EQ(nullptr, Service::Create("missing.json"));
   EXPECT_TRUE(log.Contains("Invalid service config file: missing.json\n"));
}

TEST_F(ServiceFileTest, AServletOfAKnownServerNeedsNoStartCommand)
{
   // Hook that records which server and service it was asked for and yields a process only for
   // server "js1"; it replaces the StartCommand check for servlets, as the file here has none.
   struct JarvoHooks : ServiceHooks {
      std::string asked;
      SysProcess *CreateJarvoServletProcess(const std::string &server,
                                            const std::string &service) override
      {
         asked = server + "/" + service;
         return server == "js1" ? SysProcess::Create(service) : nullptr;
      }
   } hooks;
   SetServiceHooks(&hooks);
   Write("a.json", "{\"Name\":\"a\",\"Type\":\"JARVO_SERVLET\",\"JarvoServerName\":\"js1\"}");
   std::unique_ptr<Service> service = Service::Create("a.json");
   ASSERT_TRUE(service);
   // The hook receives the server name first and the service name second, joined here as "js1/a".
   EXPECT_EQ("js1/a", hooks.asked);
   EXPECT_EQ("JARVO_SERVLET", service->GetType());
}

// Changes of startup type go to the run-state file, never to the service file, and that file
// overrides the service file on the next Create.
TEST_F(ServiceFileTest, StartupTypeIsPersistedExactlyAndWinsOverTheServiceFile)
{
   Write("a.json", "{\"Name\":\"a\",\"StartCommand\":\"/bin/true\",\"StartupType\":\"AUTOMATIC\","
                   "\"RunAsUser\":\"daemon\"}");
   std::unique_ptr<Service> service = Service::Create("a.json");
   ASSERT_TRUE(service);

   // Setting the value the service already has returns 0 and writes nothing, as the next check
   // proves.
   EXPECT_EQ(0u, service->SetStartupType(static_cast<uint32_t>(StartupType::AUTOMATIC)));
   EXPECT_FALSE(Exists(d.ServiceDir() + "/.state_a.json")) << "unchanged: nothing written";

   LogCapture log;
   EXPECT_EQ(0u, service->SetStartupType(static_cast<uint32_t>(StartupType::MANUAL)));
   EXPECT_TRUE(log.Contains("<a> Changed startup type of service to MANUAL.\n"));
   // The file holds exactly two members in this order, with no spaces; RunAsUser carries the
   // configured "daemon" even though only the startup type changed.
   EXPECT_EQ("{\"StartupType\":\"MANUAL\",\"RunAsUser\":\"daemon\"}", RunState());
   // The write goes through a ".tmp" file that is renamed into place, so after success no
   // temporary file remains.
   EXPECT_FALSE(Exists(d.ServiceDir() + "/.state_a.json.tmp"));
   EXPECT_EQ(StartupType::MANUAL, service->GetStartupType());
   // A successful change leaves no pending request on the service.
   EXPECT_EQ(ServiceRequest::NONE, service->GetCurrentRequest());

   // A daemon restart: the service file still says AUTOMATIC.
   service.reset();
   std::unique_ptr<Service> again = Service::Create("a.json");
   ASSERT_TRUE(again);
   EXPECT_EQ(StartupType::MANUAL, again->GetStartupType());
   EXPECT_TRUE(log.Contains("Load runstate service a.json\n"));
}

// Values outside the enumeration return 6 and change nothing; 3 is already refused, and so is the
// largest uint32.
TEST_F(ServiceFileTest, StartupTypeOutsideTheEnumerationIsInvalidInput)
{
   Write("a.json", "{\"Name\":\"a\",\"StartCommand\":\"/bin/true\"}");
   std::unique_ptr<Service> service = Service::Create("a.json");
   ASSERT_TRUE(service);
   LogCapture log;
   EXPECT_EQ(6u, service->SetStartupType(3));
   EXPECT_EQ(6u, service->SetStartupType(0xFFFFFFFFu));
   EXPECT_TRUE(log.Contains("<a> Invalid given startup type for service.\n"));
   // Refused values write no run-state file.
   EXPECT_FALSE(Exists(d.ServiceDir() + "/.state_a.json"));
   EXPECT_EQ(0u, service->SetStartupType(static_cast<uint32_t>(StartupType::DISABLED)))
       << "a stopped service may be disabled";
   // RunAsUser is written as "", the configured field, not the "root" that GetRunAsUser reports.
   EXPECT_EQ("{\"StartupType\":\"DISABLED\",\"RunAsUser\":\"\"}", RunState());
}

// A run-as user must name an account known on this host; an unknown name, an empty name,
// unexpanded "%HOME%" and a name with a space all return 6.
TEST_F(ServiceFileTest, RunAsUserMustBeAnAccountAndIsPersisted)
{
   Write("a.json", "{\"Name\":\"a\",\"StartCommand\":\"/bin/true\",\"StartupType\":\"MANUAL\"}");
   std::unique_ptr<Service> service = Service::Create("a.json");
   ASSERT_TRUE(service);
   LogCapture log;
   // Only the first name's log line is checked; the other three are checked by their return value
   // alone.
   for (const char *user : {"pevo-no-such-user", "", "%HOME%", "root extra"}) {
      EXPECT_EQ(6u, service->SetRunAsUser(user)) << user;
   }
   EXPECT_TRUE(log.Contains("<a> Run as User pevo-no-such-user is not a known user.\n"));
   EXPECT_FALSE(Exists(d.ServiceDir() + "/.state_a.json"));
   EXPECT_EQ("root", service->GetRunAsUser());

   // The test relies on an account named "daemon" existing on the host running it.
   EXPECT_EQ(0u, service->SetRunAsUser("daemon"));
   EXPECT_TRUE(log.Contains("<a> Run as User for service changed to daemon.\n"));
   EXPECT_EQ("{\"StartupType\":\"MANUAL\",\"RunAsUser\":\"daemon\"}", RunState());
   service.reset();
   std::unique_ptr<Service> again = Service::Create("a.json");
   ASSERT_TRUE(again);
   EXPECT_EQ("daemon", again->GetRunAsUser());
}

// When the rename fails, each setter returns 4 and restores the value it held before, so memory
// and disk never disagree.
TEST_F(ServiceFileTest, AFailedRenameRollsTheValueBack)
{
   Write("a.json", "{\"Name\":\"a\",\"StartCommand\":\"/bin/true\",\"RunAsUser\":\"daemon\"}");
   std::unique_ptr<Service> service = Service::Create("a.json");
   ASSERT_TRUE(service);
   // A directory in the file's place: writing the temporary file works, the rename does not.
   ASSERT_EQ(0, mkdir((d.ServiceDir() + "/.state_a.json").c_str(), 0755));
   LogCapture log;
   EXPECT_EQ(4u, service->SetStartupType(static_cast<uint32_t>(StartupType::MANUAL)));
   EXPECT_EQ(StartupType::AUTOMATIC, service->GetStartupType());
   EXPECT_TRUE(log.Contains("<a> Failed to rename tmp file. Service cfg a.json, Error "));
   EXPECT_TRUE(log.Contains("<a> Failed to change startup type of service to MANUAL\n"));
   // The same rollback applies to SetRunAsUser, and neither failure leaves a request pending.
   EXPECT_EQ(4u, service->SetRunAsUser("root"));
   EXPECT_EQ("daemon", service->GetRunAsUser());
   EXPECT_TRUE(log.Contains("<a> Failed to set Run as User for service to root.\n"));
   EXPECT_EQ(ServiceRequest::NONE, service->GetCurrentRequest());
}

// A directory at the ".tmp" path makes opening the writer fail before any rename is tried; this
// also returns 4, logs the full temporary path and keeps AUTOMATIC.
TEST_F(ServiceFileTest, ARunStateFileThatCannotBeWrittenFailsWithItsMessage)
{
   Write("a.json", "{\"Name\":\"a\",\"StartCommand\":\"/bin/true\"}");
   std::unique_ptr<Service> service = Service::Create("a.json");
   ASSERT_TRUE(service);
   ASSERT_EQ(0, mkdir((d.ServiceDir() + "/.state_a.json.tmp").c_str(), 0755));
   LogCapture log;
   EXPECT_EQ(4u, service->SetStartupType(static_cast<uint32_t>(StartupType::MANUAL)));
   EXPECT_TRUE(log.Contains("<a> Failed to initialize config writer. File " + d.ServiceDir() +
                            "/.state_a.json.tmp\n"))
       << log.Text();
   EXPECT_EQ(StartupType::AUTOMATIC, service->GetStartupType());
}

// A run-state file that does not parse does not stop Create: it is reported, ignored, and the
// service file's MANUAL is used.
TEST_F(ServiceFileTest, AnInvalidRunStateFileLeavesTheConfiguredValues)
{
   Write("a.json", "{\"Name\":\"a\",\"StartCommand\":\"/bin/true\",\"StartupType\":\"MANUAL\"}");
   Write(".state_a.json", "{\"StartupType\":\"DISAB");
   LogCapture log;
   std::unique_ptr<Service> service = Service::Create("a.json");
   ASSERT_TRUE(service) << log.Text();
   EXPECT_EQ(StartupType::MANUAL, service->GetStartupType());
   EXPECT_TRUE(log.Contains("Invalid runstate file " + d.ServiceDir() +
                            "/.state_a.json. Using the configured values of service a.\n"))
       << log.Text();
   // The next change replaces it.
   EXPECT_EQ(0u, service->SetStartupType(static_cast<uint32_t>(StartupType::AUTOMATIC)));
   EXPECT_EQ("{\"StartupType\":\"AUTOMATIC\",\"RunAsUser\":\"\"}", RunState());
}

// Values read back from the run-state file are expanded, RunAsUser included, and the run-state
// file may also set RunApiHealthCmdAsUser; StartupType from this file replaces the service file's
// default of AUTOMATIC.
TEST_F(ServiceFileTest, RunStateUserIsExpandedWhenReadBack)
{
   Write("a.json", "{\"Name\":\"a\",\"StartCommand\":\"/bin/true\"}");
   Write(".state_a.json", "{\"StartupType\":\"MANUAL\",\"RunAsUser\":\"%PEVO_TEST_HOME%\","
                          "\"RunApiHealthCmdAsUser\":\"nobody\"}");
   std::unique_ptr<Service> service = Service::Create("a.json");
   ASSERT_TRUE(service);
   EXPECT_EQ("/opt/home", service->GetConfig().runAsUser);
   EXPECT_EQ("nobody", service->GetConfig().healthUser);
   EXPECT_EQ(StartupType::MANUAL, service->GetStartupType());
}

// ReloadConfig reads the service file and the run-state file again, but Name and DependsOn keep
// the values they had at creation.
TEST_F(ServiceFileTest, ReloadReadsBothFilesAndAFailedReloadKeepsTheOldSettings)
{
   Write("a.json", "{\"Name\":\"a\",\"StartCommand\":\"/bin/one\",\"DependsOn\":[\"x\"]}");
   std::unique_ptr<Service> service = Service::Create("a.json");
   ASSERT_TRUE(service);
   Write("a.json", "{\"Name\":\"renamed\",\"StartCommand\":\"/bin/two\",\"DependsOn\":[\"y\"]}");
   Write(".state_a.json", "{\"StartupType\":\"MANUAL\",\"RunAsUser\":\"\"}");
   EXPECT_TRUE(service->ReloadConfig());
   EXPECT_EQ("/bin/two", service->GetConfig().startCommand);
   EXPECT_EQ(StartupType::MANUAL, service->GetStartupType());
   EXPECT_EQ("a", service->GetName()) << "fixed at creation";
   EXPECT_EQ("x", Join(service->GetDependencies())) << "fixed at creation";

   // Without StartCommand the new file is refused as a whole: ReloadConfig returns false and the
   // settings from the last good load stay.
   Write("a.json", "{\"Name\":\"a\"}");
   LogCapture log;
   EXPECT_FALSE(service->ReloadConfig());
   EXPECT_TRUE(log.Contains("<a> Failed to reload configuration of service.\n"));
   EXPECT_EQ("/bin/two", service->GetConfig().startCommand);
   EXPECT_EQ(ServiceRequest::NONE, service->GetCurrentRequest());
}

// Counters are written to "stats_<service file>" in StatsDir through a ".tmp" file, as exact JSON,
// and read back when a service is created.
TEST_F(ServiceFileTest, StatisticsAreSavedExactlyAndLoadedAtCreation)
{
   Write("a.json", "{\"Name\":\"a\",\"StartCommand\":\"/bin/true\"}");
   std::unique_ptr<Service> service = Service::Create("a.json");
   ASSERT_TRUE(service);
   // FailCounters() returns a reference, so this assignment changes the service's counters; the
   // order of the three values matches the checks below: health failures, crashes, core dumps.
   service->FailCounters() = ServiceFailCounters{4, 5, 2147483647};
   LogCapture log;
   EXPECT_TRUE(service->SaveStats());
   EXPECT_TRUE(log.Contains("<a> Save service crash stats to file " + d.StatsDir() +
                            "/stats_a.json.tmp\n"));
   // The JSON has no spaces and keeps the int32 maximum intact.
   EXPECT_EQ("{\"ApiHealthFailCount\":4,\"ProcessCrashCount\":5,"
             "\"ProcessCoredumpCount\":2147483647}",
             ReadFile(d.StatsDir() + "/stats_a.json"));
   EXPECT_FALSE(Exists(d.StatsDir() + "/stats_a.json.tmp"));

   // Create runs before the old service is released by the assignment, so the new object loads the
   // saved file while the old one still exists.
   service = Service::Create("a.json");
   ASSERT_TRUE(service);
   EXPECT_EQ(4, service->FailCounters().apiHealthFailCount);
   EXPECT_EQ(5, service->FailCounters().processCrashCount);
   EXPECT_EQ(2147483647, service->FailCounters().processCoredumpCount);

   // Members absent from the statistics file read as 0, and spaces in the JSON are accepted.
   WriteFile(d.StatsDir() + "/stats_a.json", "{\"ProcessCrashCount\": 3}");
   service = Service::Create("a.json");
   ASSERT_TRUE(service);
   EXPECT_EQ(0, service->FailCounters().apiHealthFailCount);
   EXPECT_EQ(3, service->FailCounters().processCrashCount);
   EXPECT_EQ(0, service->FailCounters().processCoredumpCount);
}

// An unreadable statistics file does not stop Create: it is logged, deleted, and every counter
// starts at 0.
TEST_F(ServiceFileTest, ACorruptStatisticsFileIsRemovedAndTheCountersStartAtZero)
{
   Write("a.json", "{\"Name\":\"a\",\"StartCommand\":\"/bin/true\"}");
   std::string path = d.StatsDir() + "/stats_a.json";
   WriteFile(path, "\x01garbage{");
   LogCapture log;
   std::unique_ptr<Service> service = Service::Create("a.json");
   ASSERT_TRUE(service);
   EXPECT_TRUE(log.Contains("Stats file " + path + " corrupted , hence removed !\n"));
   EXPECT_FALSE(Exists(path));
   EXPECT_EQ(0, service->FailCounters().processCrashCount);
}

// A missing statistics directory only makes SaveStats fail, since the earlier Create with no
// statistics file succeeded; a stat error other than a missing entry makes Create itself fail.
TEST_F(ServiceFileTest, StatisticsThatCannotBeReachedStopTheServiceOrItsSave)
{
   Write("a.json", "{\"Name\":\"a\",\"StartCommand\":\"/bin/true\"}");
   std::unique_ptr<Service> service = Service::Create("a.json");
   ASSERT_TRUE(service);

   // No statistics directory: the daemon does not create it, so the save fails.
   rmdir(d.StatsDir().c_str());
   {
      LogCapture log;
      EXPECT_FALSE(service->SaveStats());
      // This message has "File:" with a colon, unlike the run-state writer's "File" in
      // ARunStateFileThatCannotBeWrittenFailsWithItsMessage, so the texts are not interchangeable.
      EXPECT_TRUE(log.Contains("<a> Failed to initialize config writer. File: " + d.StatsDir() +
                               "/stats_a.json.tmp\n"));
   }
   // A file where the directory should be: stat fails with ENOTDIR, not ENOENT.
   WriteFile(d.StatsDir(), "");
   LogCapture log;
   EXPECT_EQ(nullptr, Service::Create("a.json"));
   EXPECT_TRUE(log.Contains("Failed to load svcStatsFile " + d.StatsDir() +
                            "/stats_a.json. Error: Not a directory\n"))
       << log.Text();
   // The plain file is removed so the statistics path is no longer a file when this test ends.
   unlink(d.StatsDir().c_str());
}

// Only a missing run-state file or one that does not parse is tolerated; any other stat error
// refuses both reload and creation.
TEST_F(ServiceFileTest, ARunStateFileThatCannotBeReachedRefusesTheLoad)
{
   Write("a.json", "{\"Name\":\"a\",\"StartCommand\":\"/bin/one\"}");
   std::unique_ptr<Service> service = Service::Create("a.json");
   ASSERT_TRUE(service);
   // A link to itself: stat fails with ELOOP, which is neither "missing" nor "invalid".
   std::string path = d.ServiceDir() + "/.state_a.json";
   ASSERT_EQ(0, symlink(path.c_str(), path.c_str()));
   Write("a.json", "{\"Name\":\"a\",\"StartCommand\":\"/bin/two\"}");
   // The failed reload keeps "/bin/one" even though the service file now says "/bin/two", so
   // neither file is applied on its own.
   EXPECT_FALSE(service->ReloadConfig());
   EXPECT_EQ("/bin/one", service->GetConfig().startCommand);
   EXPECT_EQ(nullptr, Service::Create("a.json"));
}

} // namespace
