// pevo-cli: the operator's shell tool for the daemon. One invocation forms one request from
// its options (the first request-forming option wins, the batch, control and update options
// are the fallbacks), runs it over the daemon's socket, prints the outcome and exits with
// the status code.
#include "PevoCliRequest.h"
#include "ServiceEnums.h"

#include <getopt.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

namespace
{

// Long options that have no short letter.
enum {
   // These values start at 256, so they cannot collide with any short option letter that
   // getopt_long returns as a character.
   OPT_STATUS_EX = 256,
   OPT_LIST_DEPENDENCIES,
   OPT_BATCH_START,
   OPT_BATCH_STOP,
   OPT_REFRESH_HEALTH,
   OPT_RESET_COUNTER,
   OPT_IGNORE_FAIL,
   OPT_DUMP_STAT,
};

// The last field of each row is what getopt_long returns. Where a short letter exists it is that
// letter, so --start and -i land in the same case. The all-null row ends the array.
const struct option LONG_OPTIONS[] = {
    {"start", required_argument, nullptr, 'i'},
    {"stop", required_argument, nullptr, 'k'},
    {"restart", required_argument, nullptr, 'r'},
    {"status", required_argument, nullptr, 's'},
    {"status-ex", required_argument, nullptr, OPT_STATUS_EX},
    {"pevoserver", required_argument, nullptr, 'c'},
    {"dumpcore", required_argument, nullptr, 'd'},
    {"list", no_argument, nullptr, 'l'},
    {"list-dependencies", required_argument, nullptr, OPT_LIST_DEPENDENCIES},
    {"update", required_argument, nullptr, 'U'},
    {"starttype", required_argument, nullptr, 'S'},
    {"runasuser", required_argument, nullptr, 'R'},
    {"batchstart", required_argument, nullptr, OPT_BATCH_START},
    {"batchstop", required_argument, nullptr, OPT_BATCH_STOP},
    {"refreshhealth", no_argument, nullptr, OPT_REFRESH_HEALTH},
    {"resetcounter", no_argument, nullptr, OPT_RESET_COUNTER},
    {"ignorefail", no_argument, nullptr, OPT_IGNORE_FAIL},
    {"dumpstat", no_argument, nullptr, OPT_DUMP_STAT},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// Marks "no usable -S value". After parsing, main compares the parsed startup type with it.
constexpr uint32_t STARTUP_TYPE_INVALID = static_cast<uint32_t>(Pevo::StartupType::INVALID);

// Writes to standard output and exits with status 1 on every path, -h included. Because it never
// returns, the cases in main that call it need no break.
[[noreturn]] void PrintCliUsage(const char *program, const char *message)
{
   std::ostream &out = std::cout;
   if (message != nullptr) {
      out << message << "\n";
   }
   out << "Usage: " << program << " [options]\n"
       << "\n"
       << "Options:\n"
       << "  -c, --pevoserver <file>  Pevo server connection path.\n"
       << "  -i, --start <serviceid>  Start service.\n"
       << "  -k, --stop <serviceid>   Stop Service.\n"
       << "  -r, --restart <serviceid> Restart Service.\n"
       << "  -s, --status <serviceid> Get Service status.\n"
       << "  -d, --dumpcore <serviceid> Dump service process core.\n"
       << "  -U, --update <serviceid> Update service state.\n"
       << "  -S  --starttype <MANUAL|AUTOMATIC|DISABLED> Requires -U option.\n"
       << "  -R  --runasuser <Username> Requires -U option.\n"
       << "  -l, --list               List registered services.\n"
       << "  --list-dependencies <serviceid> List service dependencies.\n"
       << "  --batchstart <profile> Start all services in profile.\n"
       << "  --batchstop  <profile> Stop all services in profile.\n"
       << "  --refreshhealth          Refreshes health state of all services.\n"
       << "  --ignorefail             Ignore batch operation failures.\n"
       << "  --dumpstat             Dump stat info without reboot.\n"
       << "  -h                       Print help information.\n";
   out.flush();
   exit(1);
}

// The startup type named by the text, by the enumerations' prefix rule: "" selects MANUAL
// and "DIS" DISABLED.
uint32_t ParseStartupType(const char *text)
{
   return static_cast<uint32_t>(Pevo::ParseStartupType(text, strlen(text)));
}

// Without KORVEL_DATA_DIR the path is the relative "pevoserver", resolved against the working
// directory. With KORVEL_DATA_DIR=/d it becomes /d/korvel-pevo/pevoserver. A -c option replaces
// either form.
std::string DefaultSocketPath()
{
   const char *dataDir = getenv("KORVEL_DATA_DIR");
   if (dataDir == nullptr) {
      return "pevoserver";
   }
   return std::string(dataDir) + "/" + "korvel-pevo" + "/" + "pevoserver";
}

} // namespace

int main(int argc, char **argv)
{
   // updateMode records which of -S and -R came last. Each one overwrites it, so with both options
   // the later one decides.
   enum class UpdateMode { NONE, STARTUP_TYPE, RUN_AS_USER };

   std::string socketPath = DefaultSocketPath();
   std::unique_ptr<PevoCliRequest> request;
   std::string updateService;
   // A separate flag is needed because "-U ''" gives an empty service name but still counts as
   // given.
   bool updateGiven = false;
   uint32_t startupType = STARTUP_TYPE_INVALID;
   std::string runAsUser;
   UpdateMode updateMode = UpdateMode::NONE;
   std::string profile;
   bool batchStart = false;
   bool batchStop = false;
   bool resetCounter = false;
   bool ignoreFail = false;
   bool dumpStat = false;
   bool extendedStatus = false;

   int opt;
   // A request-forming option builds a request only while none exists. For "-i a -k b" the start
   // of a is sent and -k is ignored.
   while ((opt = getopt_long(argc, argv, "i:k:r:s:c:d:lU:S:R:h", LONG_OPTIONS, nullptr)) != -1) {
      switch (opt) {
      case 'i':
         if (!request) {
            request = BuildStartRequest(optarg);
         }
         break;
      case 'k':
         if (!request) {
            request = BuildStopRequest(optarg);
         }
         break;
      case 'r':
         if (!request) {
            request = BuildRestartRequest(optarg);
         }
         break;
      case OPT_STATUS_EX:
         // The flag is set even when an earlier option already formed the request. With "-i a
         // --status-ex b" the start request runs with extendedStatus on.
         extendedStatus = true;
         [[fallthrough]]; // otherwise a plain status request
      case 's':
         if (!request) {
            request = BuildGetStateRequest(optarg);
         }
         break;
      case 'c':
         // -c can appear anywhere on the line, and the last one wins.
         socketPath = optarg;
         break;
      case 'd':
         if (!request) {
            request = BuildDumpLiveCoreRequest(optarg);
         }
         break;
      case 'l':
         if (!request) {
            request = BuildListServicesRequest();
         }
         break;
      case OPT_LIST_DEPENDENCIES:
         if (!request) {
            request = BuildGetDependenciesRequest(optarg);
         }
         break;
      case 'U':
         // -U only records the service. It takes effect after the loop, and only together with -S
         // or -R.
         updateService = optarg;
         updateGiven = true;
         break;
      case 'S':
         // The text is parsed here but rejected only after the loop, and only if the startup-type
         // update is the request that gets formed.
         startupType = ParseStartupType(optarg);
         updateMode = UpdateMode::STARTUP_TYPE;
         break;
      case 'R':
         runAsUser = optarg;
         updateMode = UpdateMode::RUN_AS_USER;
         break;
      case OPT_BATCH_START:
         // Both batch options write the same profile. With "--batchstart a --batchstop b" the
         // batch start runs, because it is checked first, but on profile b.
         profile = optarg;
         batchStart = true;
         break;
      case OPT_BATCH_STOP:
         profile = optarg;
         batchStop = true;
         break;
      case OPT_REFRESH_HEALTH:
         if (!request) {
            request = BuildRefreshHealthRequest();
         }
         break;
      case OPT_RESET_COUNTER:
         resetCounter = true;
         break;
      case OPT_IGNORE_FAIL:
         ignoreFail = true;
         break;
      case OPT_DUMP_STAT:
         dumpStat = true;
         break;
      case 'h':
         // The default case that follows is never reached from here, because PrintCliUsage does
         // not return.
         PrintCliUsage(argv[0], nullptr);
      // This covers '?', returned for an unknown option or a missing argument.
      default: // getopt has already said what was wrong
         PrintCliUsage(argv[0], "Invalid Option.");
      }
   }

   // The fallbacks are checked in this order: batch start, batch stop, counter reset, stat dump,
   // then the two update forms. Any request-forming option outranks them all, so "-l --batchstart
   // p" only lists, and "--resetcounter --dumpstat" sends only the counter reset.
   if (!request) {
      if (batchStart) {
         request = BuildBatchStartRequest(profile, ignoreFail);
      } else if (batchStop) {
         request = BuildBatchStopRequest(profile, ignoreFail);
      } else if (resetCounter) {
         request = BuildControlRequest(true, false, false);
      } else if (dumpStat) {
         request = BuildControlRequest(false, false, true);
      } else if (updateMode == UpdateMode::STARTUP_TYPE && updateGiven) {
         if (startupType == STARTUP_TYPE_INVALID) {
            PrintCliUsage(argv[0], "Invalid starttype.");
         }
         request = BuildSetSvcStateRequest(updateService, startupType);
      } else if (updateMode == UpdateMode::RUN_AS_USER && updateGiven) {
         request = BuildSetRunAsUserRequest(updateService, runAsUser);
      } else {
         // -U without -S or -R, and -S or -R without -U, end here as well.
         PrintCliUsage(argv[0], "Invalid usage of the command.");
      }
   }

   // A request always exists at this point, because each path without one went through
   // PrintCliUsage. The result of Execute becomes the process's exit status.
   request->SetExtendedStatus(extendedStatus);
   return request->Execute(socketPath);
}
