// Host facts against fixture hosts: files under a temporary root, a fake
// uname, fake lsb_release output, a fake resolver and fake interfaces. Nothing
// here depends on this machine's own name, address or distribution.
#include "../hostinfoInt.h"
#include "ForkedChild.h"
#include "Take.h"
#include "TempDir.h"
#include "hostinfo.h"
#include "id.h"

#include <array>
#include <errno.h>
#include "LogCapture.h"

#include <gtest/gtest.h>
#include <map>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// These are the exact command strings the code under test runs. FakeCommand uses them as map keys,
// so any difference in spelling makes the fake answer null, as if the command printed nothing.
const char lsbDescription[] = "/usr/bin/lsb_release -sd 2>/dev/null";
const char lsbId[] = "/usr/bin/lsb_release -si 2>/dev/null";
const char lsbRelease[] = "/usr/bin/lsb_release -sr 2>/dev/null";

class HostinfoTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      // current must be set before the hooks are installed, because the static fakes reach fixture
      // state only through it. The default uname is a Linux 5.10.0 host, which is why every
      // expected Linux name begins with "Linux 5.10.0".
      current = this;
      SetUname("Linux", "5.10.0", "x86_64", "fixture-node");
      HostinfoHooks hooks = {root.path().c_str(), FakeUname, FakeCommand, FakeResolver,
                             FakeInterface};
      HostinfoSetHooks(&hooks);
   }
   void TearDown() override
   {
      // The hooks are removed before current is reset, so no fake can run while current is null.
      HostinfoSetHooks(nullptr);
      current = nullptr;
   }

   void SetUname(const char *sysname, const char *release, const char *machine,
                 const char *nodename)
   {
      // Zeroing the whole struct first leaves any field not copied below empty and terminated.
      memset(&uts, 0, sizeof uts);
      strcpy(uts.sysname, sysname);
      strcpy(uts.release, release);
      strcpy(uts.machine, machine);
      strcpy(uts.nodename, nodename);
   }

   void HostFile(const std::string &path, const std::string &contents)
   {
      // Creates each directory between the root and the file. The search starts one past the
      // root's length, so the root's own slashes are skipped. With root "/tmp/r" and path
      // "/etc/a/b", it makes "/tmp/r/etc" and then "/tmp/r/etc/a". mkdir results are ignored, so
      // directories that already exist are fine.
      std::string full = root.path() + path;
      for (size_t slash = full.find('/', root.path().size() + 1); slash != std::string::npos;
           slash = full.find('/', slash + 1)) {
         mkdir(full.substr(0, slash).c_str(), 0755);
      }
      ASSERT_TRUE(PevoTest::WriteFile(full, contents));
   }

   // Tests expect "(null)" here whenever the library produces no OS name.
   std::string OSName() { return PevoTest::Take(Hostinfo_GetOSName()); }

   static int FakeUname(struct utsname *name)
   {
      // unameFails simulates a failing uname: it returns -1 and sets errno, as the system call
      // does.
      if (current->unameFails) {
         errno = EFAULT;
         return -1;
      }
      *name = current->uts;
      return 0;
   }
   static char *FakeCommand(const char *command)
   {
      auto it = current->commands.find(command);
      // An unknown command yields null. A known command yields a fresh heap copy of its canned
      // output.
      return it == current->commands.end() ? nullptr : strdup(it->second.c_str());
   }
   static bool FakeResolver(const char *nodeName, char *buf, size_t size)
   {
      // An empty canonicalName stands for a failed lookup. Otherwise the name is written into buf,
      // and snprintf cuts it to size-1 bytes.
      if (current->canonicalName.empty()) {
         return false;
      }
      snprintf(buf, size, "%s", current->canonicalName.c_str());
      return true;
   }
   static int FakeInterface(const char *interfaceName, uint8_t address[6])
   {
      // A known interface gets its six bytes and 0. Any other name gets its configured error, or
      // ENODEV if none is configured.
      auto found = current->interfaces.find(interfaceName);
      if (found != current->interfaces.end()) {
         memcpy(address, found->second.data(), 6);
         return 0;
      }
      auto error = current->interfaceErrors.find(interfaceName);
      return error != current->interfaceErrors.end() ? error->second : ENODEV;
   }

   // The static hook functions cannot capture state, so they read the running fixture through this
   // pointer.
   static HostinfoTest *current;
   PevoTest::TempDir root;
   struct utsname uts;
   bool unameFails = false;
   // commands maps an exact command line to its output. canonicalName is the resolver's answer.
   // interfaces and interfaceErrors drive FakeInterface.
   std::map<std::string, std::string> commands;
   std::string canonicalName;
   std::map<std::string, std::array<uint8_t, 6>> interfaces;
   std::map<std::string, int> interfaceErrors;
};

HostinfoTest *HostinfoTest::current;

// All four os-release keys are present, so the joined description has four fields.
const char fullOSRelease[] = "PRETTY_NAME=\"Fixture OS 7 (tuna)\"\n"
                             "NAME=\"Fixture OS\"\n"
                             "VERSION_ID=\"7\"\n"
                             "BUILD_ID=b42\n";

TEST_F(HostinfoTest, MoreFieldsWinAndATieGoesToOsRelease)
{
   // lsb-release gives two fields and os-release gives four. The os-release values are then joined
   // with blanks in key order: "Fixture OS 7 (tuna)", "Fixture OS", "7", "b42".
   HostFile("/etc/lsb-release", "DISTRIB_ID=Ubuntu\nDISTRIB_RELEASE=20.04\n");
   HostFile("/etc/os-release", fullOSRelease);
   EXPECT_EQ("Linux 5.10.0 Fixture OS 7 (tuna) Fixture OS 7 b42", OSName());
}

TEST_F(HostinfoTest, NothingKnownGivesTheGenericKernelName)
{
   // With no files and no commands, the description comes from uname's release 5.10, through the
   // generic label for 5.x kernels.
   EXPECT_EQ("Linux 5.10.0 Other Linux 5.x and later kernel", OSName());
}

// Precedence between lsb_release, the distribution files and os-release.
TEST_F(HostinfoTest, DescriptionPrecedence)
{
   // The double blank in "Linux 5.10.0  Fixture" comes from the absent PRETTY_NAME, which still
   // leaves an empty first field before NAME.
   struct Case {
      const char *label;
      std::map<std::string, std::string> commands;
      std::map<std::string, std::string> files;
      const char *expected;
   } cases[] = {
       {"lsb_release with three fields beats two os-release keys",
        {{lsbDescription, "\"Debian GNU/Linux 12\""}, {lsbId, "Debian"}, {lsbRelease, "12"}},
        {{"/etc/os-release", "NAME=Fixture\nVERSION_ID=7\n"}},
        "Linux 5.10.0 Debian GNU/Linux 12"},
       {"lsb_release description alone ties with one key: os-release wins",
        {{lsbDescription, "Lonely"}},
        {{"/etc/os-release", "NAME=Fixture\n"}},
        "Linux 5.10.0  Fixture"},
       {"lsb_release hides the distribution files",
        {{lsbDescription, "From lsb"}, {lsbId, "X"}},
        {{"/etc/lsb-release", "DISTRIB_ID=A\nDISTRIB_RELEASE=1\nDISTRIB_CODENAME=c\n"}},
        "Linux 5.10.0 From lsb"},
       {"a distribution file with three keys beats two",
        {},
        {{"/etc/lsb-release", "DISTRIB_ID=Ubuntu\nDISTRIB_RELEASE=20.04\nDISTRIB_CODENAME=focal\n"},
         {"/etc/os-release", "NAME=Fixture\nVERSION_ID=7\n"}},
        "Linux 5.10.0 Ubuntu 20.04 focal"},
       {"the first readable distribution file in the list is taken",
        {},
        {{"/etc/redhat-release", "DISTRIB_ID=Late\n"},
         {"/etc/centos-release", "DISTRIB_ID=Early\nDISTRIB_RELEASE=8\n"}},
        "Linux 5.10.0 Early 8"},
       {"an empty distribution file is passed over",
        {},
        {{"/etc/centos-release", ""},
         {"/etc/fedora-release", "DISTRIB_ID=Fedora\nDISTRIB_RELEASE=38\n"}},
        "Linux 5.10.0 Fedora 38"},
       {"a file without keys has no fields: the generic name stays",
        {},
        {{"/etc/debian_version", "12.4\n"}},
        "Linux 5.10.0 Other Linux 5.x and later kernel"},
       {"os-release falls back to /usr/lib",
        {},
        {{"/usr/lib/os-release", "PRETTY_NAME=Vendor\n"}},
        "Linux 5.10.0 Vendor"},
       {"a missing first key still puts a blank before the others",
        {},
        {{"/etc/os-release", "VERSION_ID=7\nBUILD_ID=b\n"}},
        "Linux 5.10.0  7 b"},
   };
   // Each case gets a fresh root, so files from earlier cases do not leak in. Installing the hooks
   // again is also what lets each case compute a new name, since a stored name is otherwise kept
   // (see TheFirstNameStoredIsKept).
   for (const Case &c : cases) {
      PevoTest::TempDir fresh;
      // Assigning commands replaces the whole map, including with an empty map for cases that need
      // no lsb_release.
      commands = c.commands;
      HostinfoHooks hooks = {fresh.path().c_str(), FakeUname, FakeCommand, FakeResolver,
                             FakeInterface};
      HostinfoSetHooks(&hooks);
      for (const auto &file : c.files) {
         std::string full = fresh.path() + file.first;
         for (size_t slash = full.find('/', fresh.path().size() + 1); slash != std::string::npos;
              slash = full.find('/', slash + 1)) {
            mkdir(full.substr(0, slash).c_str(), 0755);
         }
         ASSERT_TRUE(PevoTest::WriteFile(full, file.second));
      }
      EXPECT_EQ(c.expected, OSName()) << c.label;
   }
}

TEST_F(HostinfoTest, KeyValuesQuotedOrNot)
{
   // The keys are matched only at the start of a line. Their order is the order in which values
   // are joined.
   const char *keys[HOSTINFO_DISTRO_KEYS] = {"PRETTY_NAME=", "NAME=", "VERSION_ID=", "BUILD_ID="};
   struct Case {
      const char *text;
      std::array<const char *, 4> values; // null: absent
      const char *joined;
   } cases[] = {
       // Quotes keep both words; without them only the first word counts.
       {"PRETTY_NAME=\"Two Words\"\nNAME=Two Words\n",
        {"Two Words", "Two", nullptr, nullptr},
        "Two Words Two"},
       // "NAME=" is looked for at the start of a line, not inside "PRETTY_NAME=".
       {"PRETTY_NAME=\"Pretty\"\nNAME=\"Plain\"\n",
        {"Pretty", "Plain", nullptr, nullptr},
        "Pretty Plain"},
       {"NAME=\"Open quote\nVERSION_ID=3\n", {nullptr, nullptr, "3", nullptr}, " 3"},
       {"BUILD_ID=\"\"\nVERSION_ID=1\n", {nullptr, nullptr, "1", ""}, " 1 "},
   };
   for (const Case &c : cases) {
      // HostFile rewrites the same /etc/kv for every case.
      HostFile("/etc/kv", c.text);
      HostinfoDistroFile file;
      // With false as the first argument, a file must contain at least one key to count.
      ASSERT_TRUE(HostinfoReadDistroFile(false, "/etc/kv", keys, &file)) << c.text;
      for (int i = 0; i < HOSTINFO_DISTRO_KEYS; i++) {
         EXPECT_STREQ(c.values[i], file.values[i]) << c.text << " key " << i;
      }
      // The first slot is always written, empty if it is absent. A later slot adds a blank and its
      // value only when present. So {null, null, "1", ""} joins to "" + " 1" + " " = " 1 ", and an
      // unclosed quote makes NAME absent.
      EXPECT_STREQ(c.joined, file.joined) << c.text;
      HostinfoFreeDistroFile(&file);
   }

   // No key: nothing, unless the whole file may stand for the description.
   HostFile("/etc/kv", "just text\n");
   HostinfoDistroFile file;
   EXPECT_FALSE(HostinfoReadDistroFile(false, "/etc/kv", keys, &file));
   // With true, a file without keys stands whole for the description, and it has zero fields.
   ASSERT_TRUE(HostinfoReadDistroFile(true, "/etc/kv", keys, &file));
   EXPECT_STREQ("just text\n", file.joined);
   EXPECT_EQ(0, file.fieldCount);
   HostinfoFreeDistroFile(&file);
   // A file that does not exist fails even when keyless text would be accepted.
   EXPECT_FALSE(HostinfoReadDistroFile(true, "/etc/none", keys, &file));
}

// Values longer than the fields are cut, and a name that does not fit the
// full-name buffer makes the name unknown: neither stops the program.
TEST_F(HostinfoTest, OverLongValuesAreCut)
{
   const char *keys[HOSTINFO_DISTRO_KEYS] = {"PRETTY_NAME=", "NAME=", "VERSION_ID=", "BUILD_ID="};
   std::string longWord(5000, 'w');
   HostFile("/etc/os-release", "PRETTY_NAME=\"" + longWord + " x\"\nNAME=" + longWord + "\n");
   HostinfoDistroFile file;
   // The quoted PRETTY_NAME is cut inside the long word, so its trailing " x" is lost. Both values
   // and the joined text stop at 1023 bytes.
   ASSERT_TRUE(HostinfoReadDistroFile(false, "/etc/os-release", keys, &file));
   EXPECT_EQ(1023u, strlen(file.values[0]));
   EXPECT_EQ(1023u, strlen(file.values[1]));
   EXPECT_EQ(1023u, strlen(file.joined));
   HostinfoFreeDistroFile(&file);

   PevoTest::LogCapture logCapture;
   // "Linux 5.10.0 " plus a 1023-byte description does not fit the full-name buffer. The name
   // becomes unknown, an error is logged, and the program goes on.
   EXPECT_EQ("(null)", OSName());
   EXPECT_NE(std::string::npos, logCapture.Take().find("HostinfoLinux: Error: buffer too small"));

   // A multi-byte character is never split by the cut.
   std::string euros;
   for (int i = 0; i < 400; i++) {
      // 400 three-byte sequences make 1200 bytes. 1023 - 1023 % 3 is the largest multiple of three
      // not above 1023; here that is 1023 itself, which is 341 whole sequences.
      euros += "\xE2\x82\xAC";
   }
   HostFile("/etc/os-release", "NAME=" + euros + "\n");
   ASSERT_TRUE(HostinfoReadDistroFile(false, "/etc/os-release", keys, &file));
   EXPECT_EQ(1023u - 1023u % 3, strlen(file.values[1]));
   HostinfoFreeDistroFile(&file);

   // lsb_release output is cut the same way.
   commands[lsbDescription] = std::string(3000, 'd');
   commands[lsbId] = "id";
   commands[lsbRelease] = "1";
   PevoTest::LogCapture logCapture2;
   EXPECT_EQ("(null)", OSName());
   logCapture2.Take();
}

TEST_F(HostinfoTest, OtherSystems)
{
   struct Case {
      const char *sysname, *release, *expected;
   } cases[] = {
       {"FreeBSD", "13.2-RELEASE", "FreeBSD 13.2-RELEASE"},
       {"SunOS", "5.11", "SunOS 5.11"},
       {"SunOS", "4.1", "(null)"},
       {"Darwin", "22.1.0", "(null)"},
   };
   // The hooks are reinstalled for each case so that the name stored by the previous case is
   // dropped.
   for (const Case &c : cases) {
      HostinfoHooks hooks = {root.path().c_str(), FakeUname, FakeCommand, FakeResolver,
                             FakeInterface};
      HostinfoSetHooks(&hooks);
      // Setting uname after the hooks still works, because FakeUname reads uts only when the
      // library calls it.
      SetUname(c.sysname, c.release, "x86_64", "n");
      // FreeBSD and SunOS 5.11 give sysname plus release. SunOS 4.1 and Darwin give no name.
      EXPECT_EQ(c.expected, OSName()) << c.sysname << " " << c.release;
   }
   // The failure is only seen after the hooks are reinstalled below, because the previous case's
   // name is still stored.
   unameFails = true;
   HostinfoHooks hooks = {root.path().c_str(), FakeUname, FakeCommand, FakeResolver, FakeInterface};
   HostinfoSetHooks(&hooks);
   PevoTest::LogCapture logCapture3;
   EXPECT_EQ("(null)", OSName());
   EXPECT_NE(std::string::npos, logCapture3.Take().find("HostinfoOSData: uname failed"));
}

TEST_F(HostinfoTest, TheFirstNameStoredIsKept)
{
   HostFile("/etc/os-release", "PRETTY_NAME=First\n");
   EXPECT_EQ("Linux 5.10.0 First", OSName());
   // The file changes but the hooks are not reinstalled, so the stored "First" is returned again.
   HostFile("/etc/os-release", "PRETTY_NAME=Second\n");
   EXPECT_EQ("Linux 5.10.0 First", OSName());
}

TEST(HostinfoNames, GenericKernelNames)
{
   // Majors 3, 4 and 5 map to fixed labels. Minors 4 and 5 of major 2 share the 2.4 label, while
   // 2.3 and 1.2 fall to "Other OSes". 6.1 and 0.0 are printed with their numbers.
   struct Case {
      int major, minor;
      const char *expected;
   } cases[] = {
       {2, 6, "Other Linux 2.6.x kernel"},
       {2, 4, "Other Linux 2.4.x kernel"},
       {2, 5, "Other Linux 2.4.x kernel"},
       {2, 3, "Other OSes"},
       {1, 2, "Other OSes"},
       {3, 10, "Other Linux 3.x kernel"},
       {4, 19, "Other Linux 4.x"},
       {5, 15, "Other Linux 5.x and later kernel"},
       {6, 1, "Other Linux 6.1 kernel"},
       {0, 0, "Other Linux 0.0 kernel"},
   };
   for (const Case &c : cases) {
      char buf[64];
      // Only the returned string is compared, so it does not matter whether it points into buf or
      // elsewhere.
      EXPECT_STREQ(c.expected, HostinfoGenericKernelName(c.major, c.minor, buf, sizeof buf))
          << c.major << "." << c.minor;
   }
}

// A release without three dotted numbers is logged and read as far as it goes.
TEST_F(HostinfoTest, KernelVersionFromTheRelease)
{
   struct Case {
      const char *release;
      // The four numbers are read back as Hostinfo_OSVersion(0) to (3). The fourth is the number
      // after the first dash, read up to the first non-digit: "-1160.el7" gives 1160.
      std::array<int, 4> numbers;
      bool warns;
   } cases[] = {
       {"5.10.0-21-amd64", {5, 10, 0, 21}, false},
       {"6.1.0", {6, 1, 0, 0}, false},
       {"3.10.0-1160.el7.x86_64", {3, 10, 0, 1160}, false},
       {"4.19", {4, 19, 0, 0}, true},
       {"weird", {0, 0, 0, 0}, true},
       {"", {0, 0, 0, 0}, true},
   };
   for (const Case &c : cases) {
      HostinfoHooks hooks = {root.path().c_str(), FakeUname, FakeCommand, FakeResolver,
                             FakeInterface};
      HostinfoSetHooks(&hooks);
      SetUname("Linux", c.release, "x86_64", "n");
      PevoTest::LogCapture logCapture4;
      for (unsigned i = 0; i < 4; i++) {
         EXPECT_EQ(c.numbers[i], Hostinfo_OSVersion(i)) << c.release << " number " << i;
      }
      // An index past the four numbers reads as 0.
      EXPECT_EQ(0, Hostinfo_OSVersion(4));
      std::string log = logCapture4.Take();
      // A warning is expected exactly when the release lacks three dotted numbers: "4.19", "weird"
      // and "" are read as far as they go.
      EXPECT_EQ(c.warns, log.find("unable to parse host OS version string") != std::string::npos)
          << c.release << ": " << log;
   }
   // A short release still yields a full name with its generic kernel label.
   HostinfoHooks hooks = {root.path().c_str(), FakeUname, FakeCommand, FakeResolver, FakeInterface};
   HostinfoSetHooks(&hooks);
   // A release of "4" yields only major 4, so the name is "Linux 4" followed by the label for 4.x.
   SetUname("Linux", "4", "x86_64", "n");
   PevoTest::LogCapture logCapture5;
   EXPECT_EQ("Linux 4 Other Linux 4.x", OSName());
   logCapture5.Take();
}

TEST_F(HostinfoTest, BitnessAndHostType)
{
   struct Case {
      const char *sysname, *machine;
      int bits;
      bool quellix;
   } cases[] = {
       {"Linux", "x86_64", 64, false},
       {"Linux", "aarch64", 64, false},
       {"Linux", "i686", 32, false},
       {"Quellix", "x86_64", 64, true},
   };
   for (const Case &c : cases) {
      HostinfoHooks hooks = {root.path().c_str(), FakeUname, FakeCommand, FakeResolver,
                             FakeInterface};
      HostinfoSetHooks(&hooks);
      SetUname(c.sysname, "1.0.0", c.machine, "n");
      // Bitness follows the machine field: x86_64 and aarch64 give 64, and i686 gives 32.
      EXPECT_EQ(c.bits, Hostinfo_GetSystemBitness()) << c.machine;
      EXPECT_EQ(c.quellix, HostType_OSIsQuellix()) << c.sysname;
      // uname now reports Quellix, but the answer must not change. The first answer after
      // installing the hooks is cached.
      SetUname("Quellix", "1.0.0", c.machine, "n");
      EXPECT_EQ(c.quellix, HostType_OSIsQuellix()) << "cached";
   }
   HostinfoHooks hooks = {root.path().c_str(), FakeUname, FakeCommand, FakeResolver, FakeInterface};
   HostinfoSetHooks(&hooks);
   // unameFails is read at call time, so setting it after the hooks still applies. The new hooks
   // also clear the true cached by the Quellix case.
   unameFails = true;
   EXPECT_EQ(-1, Hostinfo_GetSystemBitness());
   EXPECT_FALSE(HostType_OSIsQuellix());
}

TEST_F(HostinfoTest, HostName)
{
   auto hostName = []() { return PevoTest::Take(Hostinfo_HostName()); };
   SetUname("Linux", "5.10.0", "x86_64", "short");
   // The fake resolver fails here, so the uname node name is used. The host name is not cached:
   // each change below is seen without reinstalling the hooks.
   EXPECT_EQ("short", hostName()); // the lookup fails: the node name
   canonicalName = "short.fixture.example";
   EXPECT_EQ("short.fixture.example", hostName());
   canonicalName = "bad\xFF";
   // A canonical name containing a 0xFF byte yields no host name at all, rather than the node
   // name.
   EXPECT_EQ("(null)", hostName());
   canonicalName.clear();
   SetUname("Linux", "5.10.0", "x86_64", "");
   EXPECT_EQ("(null)", hostName());
}

uint32_t Djb2(const std::string &s)
{
   // The hash starts at 5381, and each byte multiplies it by 33 and adds the byte, wrapping modulo
   // 2^32. For example, "a" gives 5381 * 33 + 97 = 177670. Hostinfo_MachineID must produce this
   // hash of the host name.
   uint32_t h = 5381;
   for (unsigned char c : s) {
      h = h * 33 + c;
   }
   return h;
}

TEST_F(HostinfoTest, MachineIdFromTheFirstEthernetInterface)
{
   using Address = std::array<uint8_t, 6>;
   struct Case {
      const char *label;
      std::map<std::string, Address> interfaces;
      std::map<std::string, int> errors;
      uint64_t expectedBytes[1];
      bool warns;
   } cases[] = {
       {"eth0", {{"eth0", {1, 2, 3, 4, 5, 6}}, {"eth1", {9, 9, 9, 9, 9, 9}}}, {}, {0}, false},
       {"no eth0 but eth1", {{"eth1", {0xA, 0xB, 0xC, 0xD, 0xE, 0xF}}}, {}, {0}, false},
       {"only eth7", {{"eth7", {7, 7, 7, 7, 7, 7}}}, {}, {0}, false},
       {"no ethN at all", {{"wlan0", {1, 1, 1, 1, 1, 1}}}, {}, {0}, false},
       {"an unexpected failure", {{"eth1", {1, 2, 3, 4, 5, 6}}}, {{"eth0", EPERM}}, {0}, true},
   };
   // expectedAddress runs parallel to cases through index. The last two cases expect an all-zero
   // hardware ID.
   Address expectedAddress[] = {
       {1, 2, 3, 4, 5, 6}, {0xA, 0xB, 0xC, 0xD, 0xE, 0xF}, {7, 7, 7, 7, 7, 7}, {}, {}};
   int index = 0;
   for (const Case &c : cases) {
      interfaces = c.interfaces;
      interfaceErrors = c.errors;
      HostinfoHooks hooks = {root.path().c_str(), FakeUname, FakeCommand, FakeResolver,
                             FakeInterface};
      HostinfoSetHooks(&hooks);
      SetUname("Linux", "5.10.0", "x86_64", "machine-a");
      PevoTest::LogCapture logCapture6;
      // Both outputs start at 1, so the checks prove they are overwritten, including with 0.
      uint32_t hash = 1;
      uint64_t hardware = 1;
      Hostinfo_MachineID(&hash, &hardware);
      std::string log = logCapture6.Take();

      uint8_t bytes[8];
      // The six address bytes must sit first in the 64-bit value's memory, followed by two zero
      // bytes.
      memcpy(bytes, &hardware, sizeof bytes);
      uint8_t expected[8] = {0};
      memcpy(expected, expectedAddress[index].data(), 6);
      EXPECT_EQ(0, memcmp(expected, bytes, 8)) << c.label;
      EXPECT_EQ(Djb2("machine-a"), hash) << c.label;
      // eth0 wins over eth1, and higher numbers such as eth7 are found too. Non-eth names are
      // ignored silently. An unexpected error on eth0 stops the search with a default of 0, even
      // though eth1 exists, and logs two lines.
      EXPECT_EQ(c.warns, !log.empty()) << c.label << ": " << log;
      if (c.warns) {
         EXPECT_NE(std::string::npos, log.find("ObtainHardwareID unexpected failure: 1.")) << log;
         EXPECT_NE(std::string::npos,
                   log.find("Hostinfo_MachineID ObtainHardwareID failure (Operation not "
                            "permitted); providing default."))
             << log;
      }
      index++;
   }

   // Computed once: a later change of interfaces is not seen.
   interfaces = {{"eth0", {6, 6, 6, 6, 6, 6}}};
   uint32_t hash;
   uint64_t hardware;
   Hostinfo_MachineID(&hash, &hardware);
   EXPECT_EQ(0u, hardware);
}

TEST_F(HostinfoTest, MachineIdWithoutHostName)
{
   // An empty node name and no resolver answer make the host name fail, so the hash falls back to
   // 0 with a log line.
   SetUname("Linux", "5.10.0", "x86_64", "");
   PevoTest::LogCapture logCapture7;
   uint32_t hash = 1;
   uint64_t hardware = 1;
   Hostinfo_MachineID(&hash, &hardware);
   std::string log = logCapture7.Take();
   EXPECT_EQ(0u, hash);
   EXPECT_NE(std::string::npos,
             log.find("Hostinfo_MachineID Hostinfo_HostName failure; providing default."));
}

TEST(HostinfoCommands, OutputLinesAreJoined)
{
   // The C string escapes the backslashes, so the shell sees \n and \r\n. Both line feeds and
   // carriage returns are dropped, which joins the lines.
   char *out = HostinfoGetCmdOutput("printf 'one\\ntwo\\r\\nthree'");
   ASSERT_NE(nullptr, out);
   EXPECT_STREQ("onetwothree", out);
   free(out);
   // Empty output and a command that cannot run both yield null.
   EXPECT_EQ(nullptr, HostinfoGetCmdOutput("true"));
   EXPECT_EQ(nullptr, HostinfoGetCmdOutput("/nonexistent/program 2>/dev/null"));
}

// A root process runs the command under its real uid and is root again afterwards.
TEST(HostinfoCommands, RunWithTheRealUid)
{
   if (geteuid() != 0) {
      GTEST_SKIP() << "needs root";
   }
   // The checks run in a child process so that credential changes never reach the test process.
   // The returned report text is empty when every check passed.
   EXPECT_EQ("", PevoTest::RunInChild([]() {
                PevoTest::Report r;
                // Only the real uid changes. "id -u" printing 65534 shows the command ran under
                // the real uid, and geteuid being 0 afterwards shows root was restored.
                r.Equal("real uid", 0, Id_SetResUid(65534, (uid_t)-1, (uid_t)-1));
                char *out = HostinfoGetCmdOutput("id -u");
                r.Equal("command's uid", std::string("65534"), std::string(out ? out : "(null)"));
                free(out);
                r.Equal("root again", 0u, (unsigned)geteuid());
                return r.text();
             }));
}

TEST(HostinfoProcesses, Existence)
{
   EXPECT_EQ(HOSTINFO_PROCESS_QUERY_ALIVE, Hostinfo_QueryProcessExistence(getpid()));
   pid_t child = fork();
   if (child == 0) {
      _exit(0);
   }
   ASSERT_GT(child, 0);
   // Reaping the child first matters: an unreaped child would still hold its pid as a zombie.
   waitpid(child, nullptr, 0);
   EXPECT_EQ(HOSTINFO_PROCESS_QUERY_DEAD, Hostinfo_QueryProcessExistence(child));
}

// Only root can look at a process of another user from an unprivileged thread:
// the child drops its own credentials and asks about its parent (root).
TEST(HostinfoProcesses, AnotherUsersProcessExists)
{
   if (geteuid() != 0) {
      GTEST_SKIP() << "needs root to drop to another user";
   }
   pid_t parent = getpid();
   EXPECT_EQ("", PevoTest::RunInChild([parent]() {
                PevoTest::Report r;
                // All three uids are dropped, so the child no longer has root rights over its
                // parent. The parent must still be reported alive.
                r.Equal("drop to nobody", 0, Id_SetResUid(65534, 65534, 65534));
                r.Equal("parent exists", (int)HOSTINFO_PROCESS_QUERY_ALIVE,
                        (int)Hostinfo_QueryProcessExistence(parent));
                return r.text();
             }));
}

TEST(HostinfoClock, MonotonicNeverGoesBack)
{
   uint64_t previous = Hostinfo_MonotonicTimeNs();
   for (int i = 0; i < 1000; i++) {
      uint64_t now = Hostinfo_MonotonicTimeNs();
      // Equal readings are allowed; only a decrease fails.
      ASSERT_GE(now, previous);
      previous = now;
   }
}

} // namespace
