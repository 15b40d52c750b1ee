// The Quorvan printer application on PAPPL: drivers, job printing and request checks.
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace qor::app {

// The application's own options of "server" (-o NAME=VALUE), beside the framework's.
struct ServerOptions {
    int port = 8631;
    std::string spoolDirectory;  // empty: a fresh temporary folder
    std::string stateFile;       // empty: the framework's per-user default
    std::string logFile;         // empty: standard error
    pappl_loglevel_t logLevel = PAPPL_LOGLEVEL_WARN;
    int usbScanSeconds = 30;  // how often USB is searched for new printers; 0: never
};

// Makes the system: listeners on the loopback addresses only, no DNS-SD advertising, the
// drivers, the PDF filter and the checks of job requests. Nullptr with a message on failure.
pappl_system_t* createSystem(const ServerOptions& options);

// The drivers, their count, and the callbacks the main loop takes.
pappl_pr_driver_t* drivers();
int driverCount();
const char* autoAddDriver(const char* deviceInfo, const char* deviceURI, const char* deviceID,
                          void* data);
bool driverCallback(pappl_system_t* system, const char* driverName, const char* deviceURI,
                    const char* deviceID, pappl_pr_driver_data_t* data, ipp_t** attrs,
                    void* context);

}  // namespace qor::app
