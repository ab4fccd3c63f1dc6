// The real platform layer, checked only through calls that change nothing on
// the machine: it must not root paths, and the socket belongs to root.
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <stdlib.h>

using namespace Pevo;

TEST(RealPlatform, UsesTheMachinesOwnPaths)
{
   ASSERT_FALSE(Platform::IsSandbox());
   unsetenv(Platform::kSandboxVariable);
   EXPECT_TRUE(Platform::Init());
   EXPECT_EQ("/proc/sys/kernel/core_pattern", Platform::RootPath(Platform::kCorePatternFile));
   EXPECT_EQ("/usr/bin/gcore", Platform::RootPath(Platform::kGcoreProgram));
   EXPECT_EQ("/usr/bin/vesterm", Platform::RootPath(Platform::kVestermProgram));
   EXPECT_EQ("/usr/bin/python", Platform::RootPath(Platform::kPythonProgram));
   EXPECT_EQ("/usr/lib/korvel-pevo/pevo-direct-response-route.py",
             Platform::RootPath(Platform::kRouteScript));
   EXPECT_EQ("/var/core", Platform::RootPath(Platform::kCoreDir));
   EXPECT_EQ("/sys/fs/cgroup", Platform::CgroupRoot());
   EXPECT_EQ("/etc/korvel/korvel-pevo/telemetry/db/PevoTelemetry.db",
             Platform::RootPath(Platform::kTelemetryDatabase));
   EXPECT_EQ("/etc/soltra/appliance/update.conf", Platform::RootPath(Platform::kUpdateConfFile));
   EXPECT_EQ("/etc/korvel/appliance/appliance.cfg",
             Platform::RootPath(Platform::kApplianceCfgFile));
   EXPECT_EQ("/etc/korvel-tesk/instance.cfg", Platform::RootPath(Platform::kInstanceCfgFile));
   EXPECT_EQ("/etc/korvel/.buildInfo", Platform::RootPath(Platform::kBuildInfoFile));
}

TEST(RealPlatform, TelemetryGoesToTheMachinesReceiverEveryRealHour)
{
   // The sandbox's variables mean nothing to the real daemon.
   setenv(Platform::kAnalyticsPortVariable, "40123", 1);
   setenv(Platform::kTelemetryHourUsecVariable, "1000", 1);
   int port = 0;
   EXPECT_TRUE(Platform::GetAnalyticsPort(port));
   EXPECT_EQ(15080, port);
   EXPECT_EQ(3600000000LL, Platform::TelemetryPushHourUsec());
   unsetenv(Platform::kAnalyticsPortVariable);
   unsetenv(Platform::kTelemetryHourUsecVariable);
}

TEST(RealPlatform, SocketBelongsToRootAndThePevoapiGroupOnly)
{
   EXPECT_EQ(0u, Platform::GetSocketOwner());
   struct passwd *account = getpwnam("pevoapi");
   gid_t gid = 12345;
   EXPECT_EQ(account != nullptr, Platform::GetSocketGroup(gid));
   EXPECT_EQ(account != nullptr ? account->pw_gid : 12345u, gid);
}

TEST(RealPlatform, TheSandboxsLivenessAndFailoverVariablesMeanNothing)
{
   setenv(Platform::kHoldAliveTimerVariable, "1", 1);
   setenv(Platform::kFailoverTimeoutVariable, "3", 1);
   EXPECT_FALSE(Platform::IsAliveTimerHeld());
   EXPECT_EQ(120u, Platform::FailoverTimeoutSec());
   unsetenv(Platform::kHoldAliveTimerVariable);
   unsetenv(Platform::kFailoverTimeoutVariable);
}
