/*
 * Host information: the host type, the operating system's full name, the
 * kernel version, the host name, the machine id and process existence. Each
 * fact is worked out without a lock on first use and published by
 * compare-and-swap (the OS name under a spin flag); the first value stored wins.
 */
#include "hostinfo.h"

#include "dynbuf.h"
#include "hostinfoInt.h"
#include "id.h"
#include "log.h"
#include "panic.h"
#include "posix.h"
#include "stdioUtil.h"
#include "str.h"
#include "unicode.h"
#include "util.h"

#include <atomic>
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static const size_t HOSTINFO_OS_NAME_SIZE = 512;
/* Longest value kept from a distribution file or lsb_release; longer text is cut. */
static const size_t HOSTINFO_FIELD_SIZE = 1024;
static const size_t HOSTINFO_RESOLVER_BUFFER = 1024;
// Interfaces eth0 through eth7 are probed for the hardware id.
static const unsigned HOSTINFO_MAX_ETHERNET = 8;

// HOSTTYPE_UNKNOWN marks a host type not yet worked out; it is zero, so the cache starts out
// unknown.
enum { HOSTTYPE_UNKNOWN = 0, HOSTTYPE_OTHER = 1, HOSTTYPE_QUELLIX = 2 };

// Tried in this order. Any readable non-empty file is accepted whole, so the first such file ends
// the search.
static const char *const hostinfoDistroFiles[] = {
    "/etc/altlinux-release",      "/etc/annvix-release",
    "/etc/arch-release",          "/etc/arklinux-release",
    "/etc/asianux-release",       "/etc/aurox-release",
    "/etc/blackcat-release",      "/etc/cobalt-release",
    "/etc/centos-release",        "/etc/conectiva-release",
    "/etc/debian_release",        "/etc/debian_version",
    "/etc/fedora-release",        "/etc/gentoo-release",
    "/etc/immunix-release",       "/etc/knoppix_version",
    "/etc/lfs-release",           "/etc/linuxppc-release",
    "/etc/mandrakelinux-release", "/etc/mandrake-release",
    "/etc/mandriva-release",      "/etc/mklinux-release",
    "/etc/nld-release",           "/etc/oracle-release",
    "/etc/lsb-release",           "/etc/pld-release",
    "/etc/redhat-release",        "/etc/redhat_version",
    "/etc/slackware-release",     "/etc/slackware-version",
    "/etc/e-smith-release",       "/etc/release",
    "/etc/sun-release",           "/etc/novell-release",
    "/etc/sles-release",          "/etc/SuSE-release",
    "/etc/tinysofa-release",      "/etc/turbolinux-release",
    "/etc/lsb-release",           "/etc/ultrapenguin-release",
    "/etc/UnitedLinux-release",   "/etc/va-release",
    "/etc/yellowdog-release",
};

// Keys match only at the start of a line; found values are joined in this order.
static const char *const hostinfoDistroKeys[HOSTINFO_DISTRO_KEYS] = {
    "DISTRIB_ID=", "DISTRIB_RELEASE=", "DISTRIB_CODENAME=", "DISTRIB_DESCRIPTION="};
static const char *const hostinfoOSReleaseKeys[HOSTINFO_DISTRO_KEYS] = {
    "PRETTY_NAME=", "NAME=", "VERSION_ID=", "BUILD_ID="};
static const char *const hostinfoOSReleaseFiles[] = {"/etc/os-release", "/usr/lib/os-release"};

/* The real host. */

static int HostinfoRealUname(struct utsname *name)
{
   return uname(name);
}

// Copies the resolver's canonical name. Returns false when the lookup fails or when Str_Snprintf
// gives a negative result, which this file treats as a name that does not fit.
static bool HostinfoRealCanonicalHostName(const char *nodeName, char *buf, size_t size)
{
   struct hostent he;
   struct hostent *found = NULL;
   char work[HOSTINFO_RESOLVER_BUFFER];
   int hostError = 0;
   if (gethostbyname_r(nodeName, &he, work, sizeof work, &found, &hostError) != 0 ||
       found == NULL || found->h_name == NULL) {
      return false;
   }
   return Str_Snprintf(buf, size, "%s", found->h_name) >= 0;
}

static int HostinfoRealHardwareAddress(const char *interfaceName, uint8_t address[6])
{
   // The socket only serves as a handle for the SIOCGIFHWADDR ioctl and is closed on every path
   // once opened. The result is 0 or an errno value, so a missing interface comes back as ENODEV
   // for ObtainHardwareID to skip.
   int fd = socket(AF_INET, SOCK_DGRAM, 0);
   if (fd < 0) {
      return errno;
   }
   struct ifreq request;
   memset(&request, 0, sizeof request);
   Str_Strcpy(request.ifr_name, interfaceName, sizeof request.ifr_name);
   int error = ioctl(fd, SIOCGIFHWADDR, &request) < 0 ? errno : 0;
   close(fd);
   if (error == 0) {
      memcpy(address, request.ifr_hwaddr.sa_data, 6);
   }
   return error;
}

// The empty root prefix leaves host file paths unchanged.
const HostinfoHooks HostinfoRealHost = {
    "",
    HostinfoRealUname,
    HostinfoGetCmdOutput,
    HostinfoRealCanonicalHostName,
    HostinfoRealHardwareAddress,
};

// Every host query goes through these hooks; HostinfoSetHooks replaces them.
static HostinfoHooks hostinfoHooks = HostinfoRealHost;

/* Cached facts. */

typedef struct HostinfoKernelVersion {
   // Major, minor, patch, and the first number after them; any that are missing stay 0.
   int numbers[4];
   char release[65];
} HostinfoKernelVersion;

// Each pointer is null until its fact is worked out. After that the cache owns it until
// HostinfoSetHooks frees it.
static std::atomic<int> hostinfoHostType{HOSTTYPE_UNKNOWN};
static std::atomic<HostinfoKernelVersion *> hostinfoKernelVersion{nullptr};
static std::atomic<uint32_t *> hostinfoHostNameHash{nullptr};
static std::atomic<uint64_t *> hostinfoHardwareID{nullptr};
// Spin flag that HostinfoStoreOSName takes around writes of hostinfoOSName; hostinfoOSNameSet
// tells readers that the name is complete.
static std::atomic<bool> hostinfoOSNameLock{false};
static std::atomic<bool> hostinfoOSNameSet{false};
static char hostinfoOSName[HOSTINFO_OS_NAME_SIZE];

void HostinfoSetHooks(const HostinfoHooks *hooks)
{
   hostinfoHooks = hooks != NULL ? *hooks : HostinfoRealHost;
   hostinfoHostType = HOSTTYPE_UNKNOWN;
   // exchange empties each cache before its old value is freed, so later lookups recompute from
   // the new hooks.
   free(hostinfoKernelVersion.exchange(nullptr));
   free(hostinfoHostNameHash.exchange(nullptr));
   free(hostinfoHardwareID.exchange(nullptr));
   hostinfoOSNameSet = false;
   hostinfoOSName[0] = '\0';
}

char *HostinfoHostPath(const char *path)
{
   return Str_SafeAsprintf(NULL, "%s%s", hostinfoHooks.rootPrefix, path);
}

/* Cuts text to fewer than `size` bytes without splitting a UTF-8 sequence. */
static void HostinfoCut(char *text, size_t size)
{
   size_t length = strlen(text);
   if (length < size) {
      return;
   }
   length = size - 1;
   // Example with size 1024: in a 1030-byte text whose bytes 1021 to 1023 form a three-byte
   // character, length starts at 1023 and steps back over the continuation bytes to 1021. The
   // whole character goes and 1021 bytes stay.
   while (length > 0 && ((unsigned char)text[length] & 0xC0) == 0x80) {
      length--;
   }
   text[length] = '\0';
}

uint64_t Hostinfo_MonotonicTimeNs(void)
{
   struct timespec ts;
   clock_gettime(CLOCK_MONOTONIC, &ts);
   // Seconds scaled to nanoseconds plus the fraction; CLOCK_MONOTONIC does not follow changes to
   // the wall clock.
   return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

bool HostType_OSIsQuellix(void)
{
   // When uname fails, the type is cached as OTHER, so later calls do not retry. Threads that race
   // here each call uname and store their result.
   int type = hostinfoHostType;
   if (type == HOSTTYPE_UNKNOWN) {
      struct utsname name;
      type = hostinfoHooks.uname(&name) == 0 && strcmp(name.sysname, "Quellix") == 0
                 ? HOSTTYPE_QUELLIX
                 : HOSTTYPE_OTHER;
      hostinfoHostType = type;
   }
   return type == HOSTTYPE_QUELLIX;
}

char *HostinfoGetCmdOutput(const char *command)
{
   /* Outside programs run without root: the thread drops to the real uid meanwhile. */
   bool wasRoot = geteuid() == 0;
   if (wasRoot) {
      Id_LeaveSuperUser(getuid());
   }

   char *output = NULL;
   FILE *stream = Posix_Popen(command, "r");
   if (stream == NULL) {
      Log_Warning("Unable to get output of command \"%s\"\n", command);
   } else {
      DynBuf db;
      DynBuf_Init(&db);
      char *line;
      size_t length;
      // Lines are appended with no separator; a failed append stops reading and keeps what was
      // already gathered.
      while (StdIO_ReadNextLine(stream, &line, 0, &length) == StdIO_Success) {
         bool ok = DynBuf_Append(&db, line, length);
         free(line);
         if (!ok) {
            break;
         }
      }
      pclose(stream);
      // A command that runs but prints nothing gives null, the same as one that could not be
      // started.
      output = DynBuf_GetSize(&db) == 0 ? NULL : DynBuf_DetachString(&db);
      DynBuf_Destroy(&db);
   }

   // The effective uid is restored under the same condition it was dropped, so the caller's
   // privileges are unchanged on return.
   if (wasRoot) {
      Id_EnterSuperUser();
   }
   return output;
}

/*
 * The first occurrence of the key at the start of a line. Anywhere would find
 * "NAME=" inside "PRETTY_NAME=" and report the pretty name twice.
 */
static const char *HostinfoFindKey(const char *text, const char *key)
{
   // After a match in mid-line, the search resumes one byte further on, so a later occurrence at a
   // line start is still found.
   for (const char *p = text; (p = strstr(p, key)) != NULL; p++) {
      if (p == text || p[-1] == '\n') {
         return p;
      }
   }
   return NULL;
}

/* A key's value: one blank-free word, or the text between a leading quote and the next one. */
static char *HostinfoKeyValue(const char *text, const char *key)
{
   const char *p = HostinfoFindKey(text, key);
   if (p == NULL) {
      return NULL;
   }
   p += strlen(key);
   while (isspace((unsigned char)*p)) {
      p++;
   }
   // A key at the very end of the text has no value.
   if (*p == '\0') {
      return NULL;
   }
   char *value;
   // Example: NAME="Foo Linux" gives Foo Linux, and NAME=Foo Linux gives Foo; an opening quote
   // with no closing one gives null.
   if (*p == '"') {
      const char *close = strchr(p + 1, '"');
      if (close == NULL) {
         return NULL;
      }
      value = Util_CheckedStrndup(p + 1, (size_t)(close - p - 1));
   } else {
      size_t length = 0;
      while (p[length] != '\0' && !isspace((unsigned char)p[length])) {
         length++;
      }
      value = Util_CheckedStrndup(p, length);
   }
   HostinfoCut(value, HOSTINFO_FIELD_SIZE);
   return value;
}

bool HostinfoReadDistroFile(bool wholeFileAllowed, const char *path,
                            const char *const keys[HOSTINFO_DISTRO_KEYS], HostinfoDistroFile *file)
{
   // Zeroed first, so the caller may free the result even when false is returned.
   memset(file, 0, sizeof *file);
   char *hostPath = HostinfoHostPath(path);
   int fd = Posix_Open(hostPath, O_RDONLY);
   free(hostPath);
   if (fd < 0) {
      return false;
   }

   struct stat st;
   char *text = NULL;
   if (fstat(fd, &st) != 0) {
      Log_Warning("%s: could not stat file '%s': %d\n", __FUNCTION__, path, errno);
   } else if (st.st_size == 0) {
      Log_Warning("%s: Cannot work with empty file.\n", __FUNCTION__);
   } else {
      size_t size = (size_t)st.st_size;
      text = (char *)Util_CheckedMalloc(size + 1);
      // The whole file is read in one call using the size from fstat; a short read counts as
      // failure.
      ssize_t got = read(fd, text, size);
      if (got != (ssize_t)size) {
         Log_Warning("%s: could not read file '%s': %d\n", __FUNCTION__, path, errno);
         free(text);
         text = NULL;
      } else {
         text[size] = '\0';
      }
   }
   close(fd);
   if (text == NULL) {
      return false;
   }

   DynBuf joined;
   DynBuf_Init(&joined);
   // Values are stored in key order and fieldCount counts the ones found. Each found value goes
   // into the joined text, with a blank before every value except the first key's.
   for (int i = 0; i < HOSTINFO_DISTRO_KEYS; i++) {
      file->values[i] = HostinfoKeyValue(text, keys[i]);
      if (file->values[i] != NULL) {
         if (i > 0) {
            DynBuf_Append(&joined, " ", 1);
         }
         DynBuf_AppendString(&joined, file->values[i]);
         file->fieldCount++;
      }
   }

   // No key matched. Either the file's whole text, cut to the field size, stands in for the joined
   // values, or the file counts as not read.
   if (file->fieldCount == 0) {
      DynBuf_Destroy(&joined);
      if (!wholeFileAllowed) {
         free(text);
         return false;
      }
      HostinfoCut(text, HOSTINFO_FIELD_SIZE);
      file->joined = text;
      return true;
   }
   free(text);
   file->joined = DynBuf_DetachString(&joined);
   HostinfoCut(file->joined, HOSTINFO_FIELD_SIZE);
   return true;
}

// Zeroing afterwards makes a second call harmless.
void HostinfoFreeDistroFile(HostinfoDistroFile *file)
{
   for (int i = 0; i < HOSTINFO_DISTRO_KEYS; i++) {
      free(file->values[i]);
   }
   free(file->joined);
   memset(file, 0, sizeof *file);
}

const char *HostinfoGenericKernelName(int major, int minor, char *buf, size_t size)
{
   if (major == 2 && minor >= 6) {
      return "Other Linux 2.6.x kernel";
   }
   if (major == 2 && minor >= 4) {
      return "Other Linux 2.4.x kernel";
   }
   if (major == 1 || major == 2) {
      return "Other OSes";
   }
   if (major == 3) {
      return "Other Linux 3.x kernel";
   }
   if (major == 4) {
      return "Other Linux 4.x";
   }
   if (major == 5) {
      return "Other Linux 5.x and later kernel";
   }
   Str_Snprintf(buf, size, "Other Linux %d.%d kernel", major, minor);
   return buf;
}

/*
 * Kernel version from uname's release "major.minor.patch<rest>", the fourth
 * number being the first one in the rest. A release that does not have three
 * dotted numbers is logged and the missing numbers are 0: the version only
 * labels the log and picks a generic name, so it must not stop the program.
 */
static HostinfoKernelVersion *HostinfoOSVersionInit(void)
{
   // Fast path: a version already published is returned without calling uname.
   HostinfoKernelVersion *version = hostinfoKernelVersion;
   if (version != NULL) {
      return version;
   }

   struct utsname name;
   if (hostinfoHooks.uname(&name) < 0) {
      Log_Warning("%s: unable to get host OS version (uname): %s\n", __FUNCTION__, strerror(errno));
      NOT_IMPLEMENTED();
   }

   HostinfoKernelVersion *mine = (HostinfoKernelVersion *)Util_CheckedCalloc(1, sizeof *mine);
   Str_Snprintf(mine->release, sizeof mine->release, "%s", name.release);
   int consumed = 0;
   // Example: release 5.15.0-91-generic parses 5, 15 and 0 with consumed 6, and the rest,
   // -91-generic, gives 91 as the fourth number. Release 6.8 parses only two numbers, so the patch
   // is 0 and a warning is logged. An empty release makes sscanf return EOF, and all three numbers
   // are reset.
   int parsed = sscanf(mine->release, "%d.%d.%d%n", &mine->numbers[0], &mine->numbers[1],
                       &mine->numbers[2], &consumed);
   if (parsed < 3) {
      Log_Warning("%s: unable to parse host OS version string: %s\n", __FUNCTION__, mine->release);
      for (int i = parsed < 0 ? 0 : parsed; i < 3; i++) {
         mine->numbers[i] = 0;
      }
   } else {
      const char *rest = mine->release + consumed;
      const char *digit = strpbrk(rest, "0123456789");
      if (digit != NULL) {
         mine->numbers[3] = atoi(digit);
      }
   }

   // On a lost race, compare_exchange_strong loads the winner into version, which is returned
   // after this thread's copy is freed.
   if (hostinfoKernelVersion.compare_exchange_strong(version, mine)) {
      return mine;
   }
   free(mine);
   return version;
}

int Hostinfo_OSVersion(unsigned int index)
{
   // Index 4 or above gives 0 without working out the version.
   return index < 4 ? HostinfoOSVersionInit()->numbers[index] : 0;
}

static void HostinfoStoreOSName(const char *fullName)
{
   // Busy-waits, yielding the CPU, until this thread sets the flag from false to true.
   while (hostinfoOSNameLock.exchange(true)) {
      sched_yield();
   }
   // Only the first name stored is kept, with one trailing line end removed.
   if (!hostinfoOSNameSet) {
      Str_Strcpy(hostinfoOSName, fullName, sizeof hostinfoOSName);
      size_t length = strlen(hostinfoOSName);
      if (length > 0 && hostinfoOSName[length - 1] == '\n') {
         hostinfoOSName[length - 1] = '\0';
      }
      hostinfoOSNameSet = true;
   }
   hostinfoOSNameLock = false;
}

/* Removes one pair of double quotes around the whole text. */
static void HostinfoUnquote(char *text)
{
   size_t length = strlen(text);
   // Example: "Ubuntu 22.04", quotes included, becomes Ubuntu 22.04; a lone quote is left alone.
   if (length >= 2 && text[0] == '"' && text[length - 1] == '"') {
      memmove(text, text + 1, length - 2);
      text[length - 2] = '\0';
   }
}

/*
 * The distribution's description: lsb_release, else the first distribution
 * file; the os-release file wins unless that candidate has more fields.
 * Returns a new string.
 */
static char *HostinfoLinuxDescription(void)
{
   char *candidate = NULL;
   int candidateFields = 0;

   // lsb_release -si and -sr run only to count fields. Their text is freed, and the candidate
   // counts 1 plus one for each of them that printed something.
   char *description = hostinfoHooks.getCmdOutput("/usr/bin/lsb_release -sd 2>/dev/null");
   if (description != NULL) {
      HostinfoUnquote(description);
      HostinfoCut(description, HOSTINFO_FIELD_SIZE);
      char *id = hostinfoHooks.getCmdOutput("/usr/bin/lsb_release -si 2>/dev/null");
      char *release = hostinfoHooks.getCmdOutput("/usr/bin/lsb_release -sr 2>/dev/null");
      candidateFields = 1 + (id != NULL) + (release != NULL);
      candidate = description;
      free(id);
      free(release);
   } else {
      // Without lsb_release output, the first distribution file that can be read supplies the
      // candidate. Its joined text is taken over before the rest of the file's data is freed.
      for (const char *path : hostinfoDistroFiles) {
         HostinfoDistroFile file;
         if (HostinfoReadDistroFile(true, path, hostinfoDistroKeys, &file)) {
            candidate = file.joined;
            candidateFields = file.fieldCount;
            file.joined = NULL;
            HostinfoFreeDistroFile(&file);
            break;
         }
      }
   }

   // Zeroed so that fieldCount is 0 when no os-release file is read; the first file read with at
   // least one key is kept.
   HostinfoDistroFile osRelease;
   memset(&osRelease, 0, sizeof osRelease);
   for (const char *path : hostinfoOSReleaseFiles) {
      if (HostinfoReadDistroFile(false, path, hostinfoOSReleaseKeys, &osRelease)) {
         break;
      }
   }

   char *result;
   // The candidate wins only with strictly more fields. Example: lsb_release printing all three
   // gives 3 fields, which beats an os-release with 2 but loses to one with all 4. A candidate
   // taken whole from a file has 0 fields, so it is never chosen here; if os-release also has no
   // keys, the generic kernel name is used.
   if (candidate != NULL && candidateFields > osRelease.fieldCount) {
      result = candidate;
      candidate = NULL;
   } else if (osRelease.fieldCount > 0) {
      result = osRelease.joined;
      osRelease.joined = NULL;
   } else {
      char generic[64];
      result = Util_CheckedStrdup(HostinfoGenericKernelName(
          Hostinfo_OSVersion(0), Hostinfo_OSVersion(1), generic, sizeof generic));
   }
   // Whichever string was returned was set to null, so these frees release only what is left.
   free(candidate);
   HostinfoFreeDistroFile(&osRelease);
   return result;
}

/* Works out the full OS name and stores it; false when it cannot be known. */
static bool HostinfoOSData(void)
{
   struct utsname name;
   if (hostinfoHooks.uname(&name) < 0) {
      Log_Warning("%s: uname failed %d\n", __FUNCTION__, errno);
      return false;
   }

   char fullName[HOSTINFO_OS_NAME_SIZE];
   // Linux gives sysname, release and the distribution description. FreeBSD, and SunOS with a 5.x
   // release, give sysname and release. Any other system gives no name.
   if (strstr(name.sysname, "Linux") != NULL) {
      char *description = HostinfoLinuxDescription();
      int length = Str_Snprintf(fullName, sizeof fullName, "%s %s %s", name.sysname, name.release,
                                description);
      free(description);
      // A negative result from Str_Snprintf is taken to mean the name does not fit. Nothing is
      // stored, so a later call tries again.
      if (length < 0) {
         Log_Warning("%s: Error: buffer too small\n", "HostinfoLinux");
         return false;
      }
   } else if (strstr(name.sysname, "FreeBSD") != NULL ||
              (strstr(name.sysname, "SunOS") != NULL && strncmp(name.release, "5.", 2) == 0 &&
               isdigit((unsigned char)name.release[2]))) {
      if (Str_Snprintf(fullName, sizeof fullName, "%s %s", name.sysname, name.release) < 0) {
         return false;
      }
   } else {
      return false;
   }
   HostinfoStoreOSName(fullName);
   return true;
}

char *Hostinfo_GetOSName(void)
{
   // A failure is not cached, so each call on an unsupported system repeats uname. Concurrent
   // first calls may each work out a name, but only the first one stored is kept and copied out.
   if (!hostinfoOSNameSet && !HostinfoOSData()) {
      return NULL;
   }
   return Util_CheckedStrdup(hostinfoOSName);
}

int Hostinfo_GetSystemBitness(void)
{
   struct utsname name;
   if (hostinfoHooks.uname(&name) < 0) {
      return -1;
   }
   // Any machine string containing x86_64 or aarch64 counts as 64-bit; every other one counts as
   // 32-bit.
   return strstr(name.machine, "x86_64") != NULL || strstr(name.machine, "aarch64") != NULL ? 64
                                                                                            : 32;
}

char *Hostinfo_HostName(void)
{
   struct utsname name;
   // An empty node name gives null; if the resolver fails, the node name itself is used.
   if (hostinfoHooks.uname(&name) < 0 || name.nodename[0] == '\0') {
      return NULL;
   }
   char canonical[HOSTINFO_RESOLVER_BUFFER];
   const char *hostName = name.nodename;
   if (hostinfoHooks.canonicalHostName(name.nodename, canonical, sizeof canonical)) {
      hostName = canonical;
   }
   // The chosen name must be valid UTF-8, or the result is null.
   if (!Unicode_IsValidUtf8(hostName)) {
      return NULL;
   }
   return Util_CheckedStrdup(hostName);
}

/* The first ethN interface's address; 0 and an all-zero id when there is none. */
static int ObtainHardwareID(uint64_t *hardwareID)
{
   *hardwareID = 0;
   for (unsigned i = 0; i < HOSTINFO_MAX_ETHERNET; i++) {
      char interfaceName[IFNAMSIZ];
      Str_Snprintf(interfaceName, sizeof interfaceName, "eth%u", i);
      uint8_t address[6];
      int error = hostinfoHooks.hardwareAddress(interfaceName, address);
      if (error == 0) {
         uint8_t bytes[8] = {0};
         memcpy(bytes, address, sizeof address);
         memcpy(hardwareID, bytes, sizeof bytes);
         return 0;
      }
      // ENODEV moves on to the next interface; any other error stops the search and is returned.
      if (error != ENODEV) {
         Log_Warning("%s unexpected failure: %d.\n", __FUNCTION__, error);
         return error;
      }
   }
   // Finding no interface is not an error: the id stays 0.
   return 0;
}

void Hostinfo_MachineID(uint32_t *hostNameHash, uint64_t *hostHardwareID)
{
   uint32_t *hash = hostinfoHostNameHash;
   if (hash == NULL) {
      uint32_t *mine = (uint32_t *)Util_CheckedMalloc(sizeof *mine);
      *mine = 0;
      char *hostName = Hostinfo_HostName();
      // A failed host-name lookup keeps the hash at 0, and that 0 is cached like a real value.
      if (hostName == NULL) {
         Log_Warning("%s Hostinfo_HostName failure; providing default.\n", __FUNCTION__);
      } else {
         // h = h*33 + byte, starting from 5381 and wrapping mod 2^32; the host name a gives
         // 5381*33 + 97 = 177670.
         uint32_t h = 5381;
         for (const unsigned char *p = (const unsigned char *)hostName; *p != '\0'; p++) {
            h = h * 33 + *p;
         }
         *mine = h;
         free(hostName);
      }
      // If this thread loses the race, its value is freed and hash already holds the winner's
      // pointer.
      if (hostinfoHostNameHash.compare_exchange_strong(hash, mine)) {
         hash = mine;
      } else {
         free(mine);
      }
   }

   uint64_t *hardware = hostinfoHardwareID;
   if (hardware == NULL) {
      uint64_t *mine = (uint64_t *)Util_CheckedMalloc(sizeof *mine);
      int error = ObtainHardwareID(mine);
      // Any error leaves the default 0, and that value is still cached.
      if (error != 0) {
         Log_Warning("%s ObtainHardwareID failure (%s); providing default.\n", __FUNCTION__,
                     strerror(error));
         *mine = 0;
      }
      if (hostinfoHardwareID.compare_exchange_strong(hardware, mine)) {
         hardware = mine;
      } else {
         free(mine);
      }
   }

   *hostNameHash = *hash;
   *hostHardwareID = *hardware;
}

HostinfoProcessQuery Hostinfo_QueryProcessExistence(int pid)
{
   // Signal 0 only checks whether the pid can be signaled. EPERM means the process exists but this
   // process may not signal it. ESRCH means there is no such process, and any other error gives
   // unknown.
   if (kill(pid, 0) == 0 || errno == EPERM) {
      return HOSTINFO_PROCESS_QUERY_ALIVE;
   }
   return errno == ESRCH ? HOSTINFO_PROCESS_QUERY_DEAD : HOSTINFO_PROCESS_QUERY_UNKNOWN;
}
