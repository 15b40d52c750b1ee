// End-to-end tests of quorvan-printer-app: the server on loopback with a file:// printer, jobs
// sent with ipptool, and the printer data compared with what qorpstops writes.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "BackgroundProgram.h"
#include "RunFilter.h"

using namespace qor::test;
namespace fs = std::filesystem;

namespace {

// A TCP port on 127.0.0.1 that no one listens on now.
int freePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &length);
    close(s);
    return ntohs(addr.sin_port);
}

bool acceptsConnections(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(s);
    return ok;
}

// A value as an ipptool test file quotes it.
std::string ippQuoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// One job attribute for ipptool: its syntax, name and value.
struct Attribute {
    std::string syntax;
    std::string name;
    std::string value;
};

// How a test runs the application.
struct AppOptions {
    std::string socket = "app.sock";  // its local socket, in its folder; "none": none
    std::string umockdevDir;          // run under umockdev-wrapper to see this test bed's USB
    int usbScanSeconds = 0;
};

// The application as a server in a folder of its own, with one Q4150C printer whose device is
// a folder of that folder; stopped and removed with the object.
class PrinterApp {
  public:
    explicit PrinterApp(const AppOptions& options = {}) : port_(freePort()) {
        fs::create_directories(dir_.file("out"));
        if (options.socket != "none") socket_ = dir_.file(options.socket);
        pid_ = fork();
        if (pid_ == 0) {
            setenv("TMPDIR", dir_.path().c_str(), 1);
            setenv("HOME", dir_.path().c_str(), 1);
            setenv("QOR_JOB_ROUTING_BUNDLE", QOR_JOB_ROUTING_BUNDLE, 1);
            setenv("LSAN_OPTIONS", "suppressions=" QOR_APP_LSAN_SUPPRESSIONS, 1);
            std::vector<std::string> args = {
                QOR_PRINTER_APP,
                "server",
                "-o",
                "server-port=" + std::to_string(port_),
                "-o",
                "server-socket=" + (socket_.empty() ? std::string("none") : socket_),
                "-o",
                "spool-directory=" + dir_.file("spool"),
                "-o",
                "state-file=" + dir_.file("state"),
                "-o",
                "log-file=" + dir_.file("log"),
                "-o",
                "log-level=info",
                "-o",
                "usb-scan-interval=" + std::to_string(options.usbScanSeconds)};
            if (!options.umockdevDir.empty()) {
                setenv("UMOCKDEV_DIR", options.umockdevDir.c_str(), 1);
                setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
                args.insert(args.begin(), QOR_UMOCKDEV_WRAPPER);
            }
            std::vector<char*> argv;
            for (std::string& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        for (int i = 0; i < 200 && !acceptsConnections(port_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~PrinterApp() { stop(); }

    // Stops the server; its exit status.
    int stop() {
        int status = -1;
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Its local socket; empty when it has none.
    const std::string& socketPath() const { return socket_; }
    std::string folder() const { return dir_.path(); }
    void setPrinterName(std::string name) { printerName_ = std::move(name); }

    std::string systemURI() const {
        return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/system";
    }
    std::string printerURI() const {
        return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print/" + printerName_;
    }
    // The status line of a GET of path from the web server.
    std::string webStatus(const std::string& path) const {
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port_));
        std::string reply;
        if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            const std::string request =
                "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
            if (write(s, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
                char buffer[4096];
                for (ssize_t n; reply.find("\r\n") == std::string::npos &&
                                (n = read(s, buffer, sizeof buffer)) > 0;)
                    reply.append(buffer, static_cast<size_t>(n));
            }
        }
        close(s);
        return reply.substr(0, reply.find("\r\n"));
    }
    std::string webURI() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string outputDir() const { return dir_.file("out"); }
    std::string log() const { return readFile(dir_.file("log")); }

    // Runs one ipptool test file against uri; the run's result.
    RunResult ipptool(const std::string& uri, const std::string& test, bool verbose = false) {
        const std::string file = dir_.file("request.test");
        writeFile(file, test);
        std::vector<std::string> argv = {QOR_IPPTOOL, "-T", "10", verbose ? "-tv" : "-t",
                                         uri,         file};
        return runProgram(argv);
    }

    bool addPrinter(const std::string& driver, std::string deviceURI = "") {
        if (deviceURI.empty()) deviceURI = "file://" + outputDir();
        const RunResult r = ipptool(systemURI(),
                                    "{ OPERATION Create-Printer\n"
                                    "GROUP operation-attributes-tag\n"
                                    "ATTR charset attributes-charset utf-8\n"
                                    "ATTR naturalLanguage attributes-natural-language en\n"
                                    "ATTR uri system-uri $uri\n"
                                    "ATTR name requesting-user-name root\n"
                                    "ATTR keyword printer-service-type print\n"
                                    "ATTR keyword smi55357-driver " +
                                        driver +
                                        "\n"
                                        "ATTR uri smi55357-device-uri " +
                                        ippQuoted(deviceURI) +
                                        "\n"
                                        "GROUP printer-attributes-tag\n"
                                        "ATTR name printer-name office\n"
                                        "STATUS successful-ok }\n");
        if (r.status != 0) ADD_FAILURE() << r.out << r.err << log();
        return r.status == 0;
    }

    // Sends Print-Job with the attributes; ipptool's result, which fails unless the status is
    // the one expected.
    RunResult printJob(const std::string& name, const std::vector<Attribute>& operation,
                       const std::vector<Attribute>& job,
                       const std::string& status = "successful-ok",
                       const std::string& file = QOR_SAMPLE_JOB,
                       const std::string& format = "application/postscript") {
        std::string test =
            "{ OPERATION Print-Job\n"
            "GROUP operation-attributes-tag\n"
            "ATTR charset attributes-charset utf-8\n"
            "ATTR naturalLanguage attributes-natural-language en\n"
            "ATTR uri printer-uri $uri\n"
            "ATTR name requesting-user-name ann\n"
            "ATTR name job-name " +
            name +
            "\n"
            "ATTR mimeMediaType document-format " +
            format + "\n";
        for (const Attribute& a : operation)
            test += "ATTR " + a.syntax + " " + a.name + " " + ippQuoted(a.value) + "\n";
        test += "GROUP job-attributes-tag\n";
        for (const Attribute& a : job)
            test += "ATTR " + a.syntax + " " + a.name + " " + ippQuoted(a.value) + "\n";
        test += "FILE " + ippQuoted(file) + "\nSTATUS " + status + " }\n";
        return ipptool(printerURI(), test);
    }

    // Sets the printer's default of a job attribute, as its web page does.
    bool setDefault(const Attribute& a) {
        const RunResult r = ipptool(printerURI(),
                                    "{ OPERATION Set-Printer-Attributes\n"
                                    "GROUP operation-attributes-tag\n"
                                    "ATTR charset attributes-charset utf-8\n"
                                    "ATTR naturalLanguage attributes-natural-language en\n"
                                    "ATTR uri printer-uri $uri\n"
                                    "GROUP printer-attributes-tag\n"
                                    "ATTR " +
                                        a.syntax + " " + a.name + "-default " + ippQuoted(a.value) +
                                        "\n"
                                        "STATUS successful-ok }\n");
        return r.status == 0;
    }

    // The files the printer has written so far.
    std::vector<std::string> outputs() const {
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(outputDir())) files.push_back(entry.path());
        return files;
    }

    // The printer data of the named job, once the printer has written all of it (the printer
    // writes each job to the file of its name).
    std::string waitForOutput(const std::string& name) {
        const std::string file = outputDir() + "/" + name + ".prn";
        for (int i = 0; i < 400; ++i) {
            const RunResult r = ipptool(printerURI(),
                                        "{ OPERATION Get-Jobs\n"
                                        "GROUP operation-attributes-tag\n"
                                        "ATTR charset attributes-charset utf-8\n"
                                        "ATTR naturalLanguage attributes-natural-language en\n"
                                        "ATTR uri printer-uri $uri\n"
                                        "ATTR keyword which-jobs not-completed\n"
                                        "STATUS successful-ok\n"
                                        "EXPECT !job-id }\n");
            if (r.status == 0 && fs::exists(file)) return readFile(file);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "no printer data for " << name << "; log:\n" << log();
        return {};
    }

  private:
    TempDir dir_;
    int port_;
    pid_t pid_ = -1;
    std::string socket_;
    std::string printerName_ = "office";
};

// What qorpstops writes for the sample job, user ann, with these options.
std::string filterOutput(const std::string& options,
                         const std::string& deviceURI = "socket://127.0.0.1:9100") {
    RunOptions run;
    run.env = {"DEVICE_URI=" + deviceURI,
               std::string("QOR_JOB_ROUTING_BUNDLE=") + QOR_JOB_ROUTING_BUNDLE};
    const RunResult r =
        runProgram({QORPSTOPS_PATH, "1", "ann", "Report", "1", options, QOR_SAMPLE_JOB}, run);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

}  // namespace

std::string hostName() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

// A fax with a French cover page, texts to escape among its values, and the filter's options
// for the same choices.
const std::vector<Attribute> kFaxJob = {{"keyword", "quorvan-routing-mode", "fax"},
                                        {"text", "quorvan-fax-number", "+1 555 0100"},
                                        {"text", "quorvan-station-name", "Front desk"},
                                        {"text", "quorvan-recipient-name", "Zoë O'Brien"},
                                        {"boolean", "quorvan-cover-sheet", "true"},
                                        {"keyword", "quorvan-cover-sheet-language", "fr"},
                                        {"text", "quorvan-cover-sender-name", "Ann Lee"},
                                        {"text", "quorvan-cover-company", "Quorvan <Sales>"},
                                        {"text", "quorvan-cover-comment-1", "Two pages, one chart"},
                                        {"text", "quorvan-cover-pages", "2"}};
const char* const kFaxFilterOptions =
    "PrintTo=JRFax JRPHONENUMBER=+1<20>555<20>0100 JRSTATIONID=Front<20>desk "
    "JRJOBNAME=Zoë<20>O<27>Brien JRCOVERSHEET=TRUE JRENCODINGSTR=French "
    "JRCSNAME=Ann<20>Lee JRCSCOMPANY=Quorvan<20><3C>Sales<3E> "
    "JRCSCOMMNTA=Two<20>pages<2C><20>one<20>chart JRCSCPAGES=2";

TEST(PrinterApp, RoutedJobsGetTheFiltersPrinterDataByteForByte) {
    // The framework can rename the machine; the application must never make it.
    const std::string host = hostName();
    PrinterApp app;
    ASSERT_TRUE(app.addPrinter("quorvan_q4150c"));
    struct Case {
        const char* what;
        std::vector<Attribute> operation, job;
        std::string filterOptions;
    };
    const Case cases[] = {
        {"fax with cover page", {}, kFaxJob, kFaxFilterOptions},
        {"confidential job with a PIN",
         {{"octetString", "job-password", "1256"}},
         {{"keyword", "quorvan-routing-mode", "confidential"},
          {"name", "quorvan-user-name", "Ann Lee"}},
         "PrintTo=JRConf JRUSERNAME=Ann<20>Lee JRHOLDKEY=1256 JRCOVERSHEET=FALSE "
         "JRENCODINGSTR=English"},
    };
    int jobs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "job" + std::to_string(++jobs);
        const RunResult sent = app.printJob(name, c.operation, c.job);
        ASSERT_EQ(sent.status, 0) << sent.out << sent.err;
        const std::string printed = app.waitForOutput(name);
        const std::string expected = filterOutput(c.filterOptions);
        EXPECT_EQ(printed.size(), expected.size());
        EXPECT_TRUE(printed == expected);
    }
    EXPECT_EQ(hostName(), host);
    // The cover page was drawn (and in French), so the comparison above covered it.
    EXPECT_NE(filterOutput(cases[0].filterOptions).find("%%FaxCoverPage: 1 1\n"),
              std::string::npos);
}

// The sample job as a PDF, made by Ghostscript.
bool makeSamplePDF(const std::string& path) {
    return runProgram({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                       "-sOutputFile=" + path, QOR_SAMPLE_JOB})
               .status == 0;
}

// The pages Ghostscript draws from a PostScript file.
int pageCount(const std::string& path) {
    const RunResult r =
        runProgram({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=bbox", path});
    int pages = 0;
    for (size_t at = 0; (at = r.err.find("%%BoundingBox:", at)) != std::string::npos; ++at) ++pages;
    return pages;
}

// A PDF is made PostScript by Ghostscript and printed as the filter prints PostScript: the same
// header, the cover page after the setup section, every page, the closing UEL. A file that is no
// PDF is not printed at all.
TEST(PrinterApp, PDFJobsArePrintedAsPostScript) {
    PrinterApp app;
    ASSERT_TRUE(app.addPrinter("quorvan_q4150c"));
    TempDir dir;
    const std::string pdf = dir.file("sample.pdf");
    ASSERT_TRUE(makeSamplePDF(pdf));
    ASSERT_EQ(app.printJob("pdf", {},
                           {{"keyword", "quorvan-routing-mode", "fax"},
                            {"text", "quorvan-fax-number", "5550100"},
                            {"boolean", "quorvan-cover-sheet", "true"}},
                           "successful-ok", pdf, "application/pdf")
                  .status,
              0);
    const std::string printed = app.waitForOutput("pdf");

    const std::string filtered =
        filterOutput("PrintTo=JRFax JRPHONENUMBER=5550100 JRCOVERSHEET=TRUE");
    const std::string enter = "@PJL ENTER LANGUAGE = POSTSCRIPT\n";
    const std::string header = filtered.substr(0, filtered.find(enter) + enter.size());
    ASSERT_EQ(printed.substr(0, header.size()), header);
    const std::string uel = "\x1b%-12345X\n";
    ASSERT_GE(printed.size(), header.size() + uel.size());
    EXPECT_EQ(printed.substr(printed.size() - uel.size()), uel);
    const size_t cover = printed.find("%%BeginSetup\n%%EndSetup\n%%FaxCoverPage: 1 1\n");
    EXPECT_NE(cover, std::string::npos);
    EXPECT_EQ(printed.find("%%FaxCoverPage", cover + 30), std::string::npos);

    // The PostScript itself: the cover page and the document's two pages.
    const std::string body = dir.file("body.ps");
    writeFile(body, printed.substr(header.size(), printed.size() - header.size() - uel.size()));
    EXPECT_EQ(pageCount(body), 3);

    writeFile(dir.file("broken.pdf"), "%PDF-1.4\nnot a PDF at all\n");
    ASSERT_EQ(
        app.printJob("broken", {}, {}, "successful-ok", dir.file("broken.pdf"), "application/pdf")
            .status,
        0);
    EXPECT_EQ(app.waitForOutput("broken").size(), 0u);
}

// CUPS's IPP Everywhere conformance file against the application's printer. What the printers
// cannot do is allowed to fail, and nothing else: Identify-Printer (the host has no way to make
// a Quorvan printer beep or show a message), page overrides (PostScript is passed as it is),
// and supply levels (the printers report none to the host). The file ends where its sample
// documents, which Debian does not ship, are needed.
TEST(PrinterApp, PassesIppEverywhereButForWhatThePrintersCannotDo) {
    PrinterApp app;
    ASSERT_TRUE(app.addPrinter("quorvan_q4150c"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // printer-up-time > 0
    TempDir dir;
    const std::string pdf = dir.file("sample.pdf");
    ASSERT_TRUE(makeSamplePDF(pdf));
    const RunResult r = runProgram({QOR_IPPTOOL, "-V", "2.0", "-I", "-T", "30", "-t", "-f", pdf,
                                    app.printerURI(), QOR_IPP_EVERYWHERE_TEST});
    std::istringstream lines(r.out);
    std::string line;
    int passed = 0;
    std::vector<std::string> failed, skipped, unmet;
    bool inFailure = false;
    while (std::getline(lines, line)) {
        std::string name = line.substr(0, line.rfind('['));
        name.erase(name.find_last_not_of(' ') + 1);
        name.erase(0, name.find_first_not_of(' '));
        if (line.ends_with("[PASS]")) ++passed;
        if (line.ends_with("[SKIP]")) skipped.push_back(name);
        if (line.ends_with("[FAIL]")) failed.push_back(name);
        if (line.ends_with("]")) inFailure = line.ends_with("[FAIL]");
        const auto expected = line.find("EXPECTED: ");
        if (inFailure && expected != std::string::npos) {
            const std::string what = line.substr(expected + 10);
            unmet.push_back(what.substr(0, what.find(' ')));
        }
    }
    EXPECT_GE(passed, 30) << r.out;
    EXPECT_EQ(failed,
              std::vector<std::string>{
                  "PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes"})
        << r.out;
    for (const std::string& attribute : unmet)
        EXPECT_TRUE(attribute.starts_with("identify-actions-") ||
                    attribute == "overrides-supported" || attribute.starts_with("printer-supply"))
            << attribute;
    // Only the by-reference operations, which the printers do not offer, are skipped.
    for (const std::string& name : skipped)
        EXPECT_TRUE(name.find("-URI") != std::string::npos ||
                    name.find("4.2.4: Create-Job") != std::string::npos)
            << name;
}

// The printer's own web page in a real browser: a default routing mode and PIN set there reach a
// job that carries neither, as the filter would print it with those options.
TEST(PrinterApp, DefaultsSetOnTheWebPageReachJobsWithoutRoutingAttributes) {
    ASSERT_TRUE(fs::exists(std::string(QOR_NODE_MODULES) + "/puppeteer-core"))
        << "puppeteer-core is missing from " << QOR_NODE_MODULES << ": run scripts/install-deps";
    PrinterApp app;
    ASSERT_TRUE(app.addPrinter("quorvan_q4150c"));
    TempDir browserHome;
    RunOptions run;
    run.env = {std::string("NODE_PATH=") + QOR_NODE_MODULES, "TMPDIR=" + browserHome.path(),
               "HOME=" + browserHome.path()};
    const RunResult page = runProgram(
        {QOR_NODE, QOR_BROWSER_SCRIPT, app.webURI() + "/office/printing", "confidential", "1256"},
        run);
    ASSERT_EQ(page.status, 0) << page.out << page.err;
    EXPECT_NE(page.out.find("Changes saved."), std::string::npos) << page.out;

    ASSERT_EQ(app.printJob("plain", {}, {}).status, 0);
    const std::string printed = app.waitForOutput("plain");
    EXPECT_TRUE(printed == filterOutput("PrintTo=JRConf JRHOLDKEY=1256"));
    EXPECT_NE(printed.find("@PJL SET HOLDKEY = \"1256\"\n"), std::string::npos);

    // The framework's "Add Printer" page would look for printers on the network: it is gone,
    // and asking for it leaves the server running.
    EXPECT_EQ(app.webStatus("/addprinter"), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(app.webStatus("/"), "HTTP/1.1 200 OK");
}

// A printer on the network, here a listener on loopback, gets the same data as through the
// filter.
TEST(PrinterApp, ASocketPrinterGetsTheFiltersPrinterData) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length);
    std::string received;
    std::thread printer([&] {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 30000) != 1) return;
        const int connection = accept(listener, nullptr, nullptr);
        char buffer[65536];
        for (ssize_t n; (n = read(connection, buffer, sizeof buffer)) > 0;)
            received.append(buffer, static_cast<size_t>(n));
        close(connection);
    });

    PrinterApp app;
    ASSERT_TRUE(app.addPrinter("quorvan_q4150c",
                               "socket://127.0.0.1:" + std::to_string(ntohs(addr.sin_port))));
    const RunResult sent = app.printJob("net", {{"octetString", "job-password", "34"}},
                                        {{"keyword", "quorvan-routing-mode", "confidential"}});
    printer.join();
    close(listener);
    ASSERT_EQ(sent.status, 0) << sent.out << sent.err;
    EXPECT_TRUE(received == filterOutput("PrintTo=JRConf JRHOLDKEY=34"))
        << received.size() << " bytes; log:\n"
        << app.log();
}

// A refused request makes no job and prints nothing.
TEST(PrinterApp, BadRoutingRequestsAreRefusedAndNothingIsPrinted) {
    PrinterApp app;
    ASSERT_TRUE(app.addPrinter("quorvan_q4150c"));
    struct Case {
        const char* what;
        std::vector<Attribute> operation, job;
        const char* status;
    };
    const Case cases[] = {
        {"unknown routing mode",
         {},
         {{"keyword", "quorvan-routing-mode", "teleport"}},
         "client-error-attributes-or-values-not-supported"},
        {"61-character fax number",
         {},
         {{"keyword", "quorvan-routing-mode", "fax"},
          {"text", "quorvan-fax-number", std::string(61, '5')}},
         "client-error-request-value-too-long"},
        {"2,000-character fax number",
         {},
         {{"keyword", "quorvan-routing-mode", "fax"},
          {"text", "quorvan-fax-number", std::string(2000, '5')}},
         "client-error-request-value-too-long"},
        {"PIN of letters",
         {{"octetString", "job-password", "abcd"}},
         {{"keyword", "quorvan-routing-mode", "confidential"}},
         "client-error-attributes-or-values-not-supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult sent = app.printJob("refused", c.operation, c.job, c.status);
        EXPECT_EQ(sent.status, 0) << sent.out << sent.err;
    }
    // A good job after them is the first and only one the printer gets.
    ASSERT_EQ(app.printJob("good", {}, {}).status, 0);
    app.waitForOutput("good");
    EXPECT_EQ(app.outputs(), std::vector<std::string>{app.outputDir() + "/good.prn"});

    // A default is taken as typed on the web page: a job that would carry a bad one is not
    // printed either.
    ASSERT_TRUE(app.setDefault({"text", "quorvan-pin", "12x"}));
    ASSERT_EQ(app.printJob("bad-default", {}, {}).status, 0);
    EXPECT_EQ(app.waitForOutput("bad-default").size(), 0u);
}

// A printer on USB whose device ID names a Q4150C (the simulated printer, which umockdev shows
// the application) is added by the server itself, and a fax with a cover page sent to it
// arrives as the filter writes it for a USB printer: without the PJL header and closing UEL.
TEST(PrinterApp, AddsTheQuorvanPrinterFoundOnUSBAndPrintsToIt) {
    TempDir jobs;
    BackgroundProgram sim({QOR_PRINTER_SIM, "--usb", "--jobs", jobs.path()});
    const auto started = sim.readUntil("ready");
    ASSERT_TRUE(started) << "the simulated printer did not start";
    std::string umockdevDir;
    for (const std::string& line : *started)
        if (line.starts_with("UMOCKDEV_DIR=")) umockdevDir = line.substr(13);
    ASSERT_FALSE(umockdevDir.empty());

    PrinterApp app({.umockdevDir = umockdevDir, .usbScanSeconds = 1});
    app.setPrinterName("Quorvan_Q4150C_(USB)");
    const std::string deviceURI = "usb://Quorvan/Quorvan%20Q4150C?serial=QSIM0001";
    const std::string added =
        "{ OPERATION Get-Printer-Attributes\n"
        "GROUP operation-attributes-tag\n"
        "ATTR charset attributes-charset utf-8\n"
        "ATTR naturalLanguage attributes-natural-language en\n"
        "ATTR uri printer-uri $uri\n"
        "STATUS successful-ok\n"
        "EXPECT printer-name WITH-VALUE \"Quorvan Q4150C (USB)\"\n"
        "EXPECT printer-make-and-model WITH-VALUE \"Quorvan Q4150C\"\n"
        "EXPECT printer-device-id WITH-VALUE "
        "\"MFG:Quorvan;MDL:Quorvan Q4150C;SERN:QSIM0001;CMD:PJL,POSTSCRIPT,NPAP;CLS:PRINTER;\" }\n";
    bool found = false;
    for (int i = 0; i < 100 && !found; ++i) {
        const RunResult r = app.ipptool(app.printerURI(), added);
        found = r.status == 0;
        if (!found && i == 99) ADD_FAILURE() << r.out;
        if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(found) << app.log();

    const RunResult sent = app.printJob("usb-fax", {}, kFaxJob);
    ASSERT_EQ(sent.status, 0) << sent.out << sent.err;
    std::vector<std::string> said;
    while (auto line = sim.readLine()) {
        said.push_back(*line);
        if (line->starts_with("job ")) break;
    }
    ASSERT_FALSE(said.empty());
    EXPECT_TRUE(said.back().starts_with("job 0001.raw: Raw, ")) << said.back() << app.log();
    const std::string expected = filterOutput(kFaxFilterOptions, deviceURI);
    EXPECT_NE(expected.find("%%FaxCoverPage: 1 1\n"), std::string::npos);
    const std::string printed = readFile(jobs.file("0001.raw"));
    EXPECT_EQ(printed.size(), expected.size());
    EXPECT_TRUE(printed == expected);
    // Everything the framework asked of the printer was answered.
    for (const std::string& line : said) EXPECT_FALSE(line.starts_with("USB: ")) << line;
}

// The inode of a file, 0 when there is none.
ino_t inodeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

bool isSocket(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Servers side by side each keep to the local socket given them (or none) and remove it when
// they end; the framework's own socket is left alone, and a server refuses to take over the
// socket of one that runs.
TEST(PrinterApp, EachServerKeepsToItsOwnLocalSocket) {
    const std::string shared = getuid() == 0 ? "/run/quorvan-printer-app.sock" : "";
    const ino_t sharedBefore = shared.empty() ? 0 : inodeOf(shared);
    AppOptions noSocket;
    noSocket.socket = "none";
    PrinterApp first, second, none(noSocket);
    const std::string firstSocket = first.socketPath();
    EXPECT_TRUE(isSocket(firstSocket));
    EXPECT_TRUE(isSocket(second.socketPath()));
    EXPECT_NE(firstSocket, second.socketPath());

    const RunResult taken =
        runProgram({QOR_PRINTER_APP, "server", "-o", "server-socket=" + firstSocket, "-o",
                    "server-port=" + std::to_string(freePort()), "-o",
                    "state-file=" + first.folder() + "/other-state"});
    EXPECT_EQ(taken.status, 1);
    EXPECT_NE(taken.err.find("a server already listens on " + firstSocket), std::string::npos)
        << taken.err;
    EXPECT_TRUE(isSocket(firstSocket));

    EXPECT_EQ(first.stop(), 0);
    EXPECT_FALSE(fs::exists(firstSocket));
    EXPECT_TRUE(isSocket(second.socketPath()));
    EXPECT_EQ(none.stop(), 0);
    for (const auto& entry : fs::directory_iterator(none.folder()))
        EXPECT_FALSE(entry.is_socket()) << entry.path();
    if (!shared.empty()) {
        EXPECT_EQ(inodeOf(shared), sharedBefore);
    }
}
