// Installs each install component of the build alone into a scratch root and checks what it holds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "RunFilter.h"

namespace fs = std::filesystem;

namespace {

const std::string kPrefix = "/usr";

// A scratch root for the installs of one test, removed with it.
using ScratchRoot = qor::test::TempDir;

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a shell command line; its exit status, -1 when it did not exit.
int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An installed path as the install writes it, relative to the scratch root.
std::string installed(const std::string& dir, const std::string& name) {
    fs::path path = fs::path(dir).is_absolute() ? fs::path(dir) : fs::path(kPrefix) / dir;
    return (path / name).lexically_normal().relative_path().string();
}

// Installs component (every component when empty) under root, as a package build would with
// DESTDIR, and lists the files it wrote relative to root.
std::set<std::string> install(const std::string& root, const std::string& component) {
    std::string command = "DESTDIR=" + quoted(root) + " " + quoted(QOR_CMAKE_COMMAND) +
                          " --install " + quoted(QOR_BUILD_DIR) + " --prefix " + kPrefix;
    if (!component.empty()) command += " --component " + quoted(component);
    EXPECT_EQ(run(command + " > " + quoted(root + ".log") + " 2>&1"), 0) << component;
    std::error_code ignored;
    fs::remove(root + ".log", ignored);
    std::set<std::string> files;
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
    return files;
}

// Every file of a source folder, named as installed under dir.
void addFolder(std::set<std::string>& files, const std::string& source, const std::string& dir,
               const std::string& onlyName = "") {
    for (const auto& entry : fs::recursive_directory_iterator(source)) {
        if (entry.is_directory()) continue;
        if (!onlyName.empty() && entry.path().filename() != onlyName) continue;
        files.insert(installed(dir, fs::relative(entry.path(), source).string()));
    }
}

std::string sourceDir(const std::string& folder) {
    return std::string(QOR_SOURCE_DIR) + "/" + folder;
}

std::string bundleContents(const std::string& name) {
    return std::string(QOR_PDE_DIR) + "/" + name + ".plugin/Contents";
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The filter, its manual, the PPDs and the Job Routing bundle's strings files, which the
// filter reads to label the fax cover page.
std::set<std::string> filterFiles() {
    std::set<std::string> files = {installed(QOR_CUPS_SERVERBIN "/filter", "qorpstops"),
                                   installed(QOR_INSTALL_MANDIR "/man8", "qorpstops.8")};
    for (const auto& entry : fs::directory_iterator(sourceDir("ppd")))
        if (entry.path().extension() == ".ppd")
            files.insert(
                installed(QOR_CUPS_DATADIR "/model/quorvan", entry.path().filename().string()));
    addFolder(files, sourceDir("pde/job-routing/Resources"),
              bundleContents("Quorvan Job Routing") + "/Resources", "Localizable.strings");
    return files;
}

std::set<std::string> panelFiles() {
    struct Bundle {
        const char* name;
        const char* folder;
        const char* module;
    };
    std::set<std::string> files;
    for (const Bundle& b :
         {Bundle{"Quorvan Job Routing", "pde/job-routing", "job_routing_bundle"},
          Bundle{"Quorvan Color", "pde/color", "pde_color"},
          Bundle{"Quorvan Finishing", "pde/finishing", "pde_finishing"},
          Bundle{"Quorvan Imaging", "pde/imaging", "pde_imaging"},
          Bundle{"Quorvan Paper Handling", "pde/paper-handling", "pde_paper_handling"}}) {
        const std::string contents = bundleContents(b.name);
        files.insert(installed(contents, "Info.plist"));
        files.insert(installed(contents + "/Linux", std::string(b.module) + ".so"));
        addFolder(files, sourceDir(b.folder) + "/Resources", contents + "/Resources");
    }
    return files;
}

std::set<std::string> dialogFiles() {
    std::set<std::string> files = {
        installed(QOR_INSTALL_BINDIR, "quorvan-print"),
        installed(QOR_INSTALL_DATADIR "/applications", "quorvan-print.desktop"),
        installed(QOR_INSTALL_MANDIR "/man1", "quorvan-print.1"),
    };
    for (const char* layer : {"core", "printing", "toolbox"})
        files.insert(installed(QOR_INSTALL_LIBDIR "/quorvan",
                               std::string("libqor_platform_") + layer + ".so"));
    return files;
}

// The Printer Settings utility with the framework, its printer-list window and the layers they
// run on, the script runner for its profiles' response processors, its desktop entry and manual,
// and its resources: the profiles written at build time and the radio marks.
std::set<std::string> printerSettingsFiles() {
    std::set<std::string> files = {
        installed(QOR_INSTALL_BINDIR, "quorvan-printer-settings"),
        installed(QOR_INSTALL_LIBEXECDIR "/quorvan", "quorvan-script-runner"),
        installed(QOR_INSTALL_DATADIR "/applications", "quorvan-printer-settings.desktop"),
        installed(QOR_INSTALL_MANDIR "/man1", "quorvan-printer-settings.1"),
        installed(QOR_INSTALL_LIBDIR "/quorvan", "libQuorvanPrinters.so"),
        installed(QOR_INSTALL_LIBDIR "/quorvan", "libQuorvanPrintersWindow.so"),
        installed(QOR_INSTALL_LIBDIR "/quorvan", "libqor_platform_core.so"),
        installed(QOR_INSTALL_LIBDIR "/quorvan", "libqor_appletalk.so"),
    };
    addFolder(files, QOR_SETTINGS_RESOURCES_BUILD_DIR, QOR_SETTINGS_RESOURCES_DIR);
    return files;
}

// The Download utility with the framework, its printer-list window and the layers it runs on, its
// desktop entry and manual, its localization tables and the extension table it reads at every send.
std::set<std::string> downloadFiles() {
    std::set<std::string> files = {
        installed(QOR_INSTALL_BINDIR, "quorvan-download"),
        installed(QOR_INSTALL_DATADIR "/applications", "quorvan-download.desktop"),
        installed(QOR_INSTALL_MANDIR "/man1", "quorvan-download.1"),
        installed(QOR_INSTALL_LIBDIR "/quorvan", "libQuorvanPrinters.so"),
        installed(QOR_INSTALL_LIBDIR "/quorvan", "libQuorvanPrintersWindow.so"),
        installed(QOR_INSTALL_LIBDIR "/quorvan", "libqor_platform_core.so"),
        installed(QOR_INSTALL_LIBDIR "/quorvan", "libqor_appletalk.so"),
        installed(QOR_FILE_EXTENSIONS_DIR, "FileExtensions.plist"),
    };
    addFolder(files, sourceDir("resources/download"), QOR_DOWNLOAD_RESOURCES_DIR);
    return files;
}

// quorvan-printers with the framework and the core and AppleTalk libraries it loads, its manual,
// the extension table that picks the send mode, and the udev rule for USB printers; and the
// printer-list window for the programs with windows.
std::set<std::string> printersFiles() {
    return {installed(QOR_INSTALL_BINDIR, "quorvan-printers"),
            installed(QOR_INSTALL_MANDIR "/man1", "quorvan-printers.1"),
            installed(QOR_INSTALL_LIBDIR "/quorvan", "libQuorvanPrinters.so"),
            installed(QOR_INSTALL_LIBDIR "/quorvan", "libQuorvanPrintersWindow.so"),
            installed(QOR_INSTALL_LIBDIR "/quorvan", "libqor_platform_core.so"),
            installed(QOR_INSTALL_LIBDIR "/quorvan", "libqor_appletalk.so"),
            installed(QOR_FILE_EXTENSIONS_DIR, "FileExtensions.plist"),
            installed(QOR_UDEV_RULES_DIR, "70-quorvan-usb-printers.rules")};
}

// The printer application, its manual, the core platform library it runs Ghostscript through,
// and the Job Routing bundle's strings files that label its fax cover pages.
std::set<std::string> printerAppFiles() {
    std::set<std::string> files = {
        installed(QOR_INSTALL_BINDIR, "quorvan-printer-app"),
        installed(QOR_INSTALL_MANDIR "/man1", "quorvan-printer-app.1"),
        installed(QOR_INSTALL_LIBDIR "/quorvan", "libqor_platform_core.so"),
    };
    addFolder(files, sourceDir("pde/job-routing/Resources"),
              bundleContents("Quorvan Job Routing") + "/Resources", "Localizable.strings");
    return files;
}

TEST(InstallComponents, EachComponentHoldsExactlyItsFiles) {
    struct Case {
        const char* component;
        std::set<std::string> files;
    };
    ScratchRoot root;
    ASSERT_FALSE(root.path().empty());
    std::set<std::string> all;
    for (const Case& c :
         {Case{"qorpstops", filterFiles()}, Case{"panels", panelFiles()},
          Case{"print-dialog", dialogFiles()}, Case{"printer-settings", printerSettingsFiles()},
          Case{"printers", printersFiles()}, Case{"printer-app", printerAppFiles()},
          Case{"download", downloadFiles()}}) {
        SCOPED_TRACE(c.component);
        EXPECT_EQ(install(root.path() + "/" + c.component, c.component), c.files);
        all.insert(c.files.begin(), c.files.end());
    }
    // A rule without a component would show here as a file of no component.
    EXPECT_EQ(install(root.path() + "/all", ""), all);
}

// The filter installed alone puts the cover page on a fax: the strings files it reads came with it.
TEST(InstallComponents, FilterAloneMakesTheFaxCoverPage) {
    ScratchRoot root;
    ASSERT_FALSE(root.path().empty());
    install(root.path(), "qorpstops");
    const std::string filter =
        root.path() + "/" + installed(QOR_CUPS_SERVERBIN "/filter", "qorpstops");
    struct stat st {};
    ASSERT_EQ(stat(filter.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0555u);

    const std::string bundle = root.path() + bundleContents("Quorvan Job Routing");
    const std::string out = root.path() + "/fax.prn";
    const std::string command =
        "DEVICE_URI=socket://printer QOR_JOB_ROUTING_BUNDLE=" +
        quoted(fs::path(bundle).parent_path().string()) + " " + quoted(filter) +
        " 7 ann Fax 1 'PrintTo=JRFax JRCOVERSHEET=TRUE JRENCODINGSTR=French' < " +
        quoted(sourceDir("tests/fixtures/sample-job.ps")) + " > " + quoted(out);
    ASSERT_EQ(run(command), 0);
    EXPECT_NE(readFile(out).find("%%FaxCoverPage: 1 1\n"), std::string::npos);
}

// The dialog installed alone finds its platform libraries beside it.
TEST(InstallComponents, DialogAloneStartsWithItsLibraries) {
    ScratchRoot root;
    ASSERT_FALSE(root.path().empty());
    install(root.path(), "print-dialog");
    const std::string dialog = root.path() + "/" + installed(QOR_INSTALL_BINDIR, "quorvan-print");
    EXPECT_EQ(run("env -u LD_LIBRARY_PATH " + quoted(dialog) + " --help > /dev/null"), 0);
}

// The printer application installed alone starts with the platform library it came with.
TEST(InstallComponents, PrinterAppAloneStartsWithItsLibrary) {
    ScratchRoot root;
    ASSERT_FALSE(root.path().empty());
    install(root.path(), "printer-app");
    const std::string app =
        root.path() + "/" + installed(QOR_INSTALL_BINDIR, "quorvan-printer-app");
    EXPECT_EQ(run("env -u LD_LIBRARY_PATH " + quoted(app) + " --help > /dev/null"), 0);
}

// The command installed alone runs with its libraries and finds its extension table from
// where it is installed: a .ps file goes as PostScript (and fails, with no printer here).
TEST(InstallComponents, PrinterCommandAloneFindsItsExtensionTable) {
    ScratchRoot root;
    ASSERT_FALSE(root.path().empty());
    install(root.path() + "/root", "printers");
    const std::string command =
        quoted(root.path() + "/root/" + installed(QOR_INSTALL_BINDIR, "quorvan-printers"));
    const std::string env = "env -u LD_LIBRARY_PATH -u QOR_FILE_EXTENSIONS XDG_CONFIG_HOME=" +
                            quoted(root.path() + "/config") + " ";
    ASSERT_EQ(run(env + command + " add usb Quorvan Vesta S1 > /dev/null"), 0);
    qor::test::writeFile(root.path() + "/job.ps", "%!PS\n");
    const std::string err = root.path() + "/err";
    EXPECT_EQ(
        run(env + command + " send 0 " + quoted(root.path() + "/job.ps") + " 2> " + quoted(err)),
        1);
    EXPECT_NE(readFile(err).find(" as PostScript: "), std::string::npos) << readFile(err);
}

// The Printer Settings utility installed alone starts, and finds its resources and its script
// runner from where it was installed; the runner answers with an empty environment.
TEST(InstallComponents, PrinterSettingsAloneFindsItsResources) {
    ScratchRoot root;
    ASSERT_FALSE(root.path().empty());
    install(root.path(), "printer-settings");
    const std::string program =
        root.path() + "/" + installed(QOR_INSTALL_BINDIR, "quorvan-printer-settings");
    const std::string output = root.path() + "/help.txt";
    EXPECT_EQ(run("env -u LD_LIBRARY_PATH -u QOR_SETTINGS_RESOURCES " + quoted(program) +
                  " --help > " + quoted(output)),
              0);
    const std::string resources =
        fs::weakly_canonical(root.path() + "/" + installed(QOR_SETTINGS_RESOURCES_DIR, ""))
            .string();
    EXPECT_NE(readFile(output).find("Resources: " + resources), std::string::npos)
        << readFile(output);
    const std::string runner =
        root.path() + "/" + installed(QOR_INSTALL_LIBEXECDIR "/quorvan", "quorvan-script-runner");
    EXPECT_NE(readFile(output).find("Script runner: " + fs::weakly_canonical(runner).string()),
              std::string::npos)
        << readFile(output);

    const std::string script = "function processresponse(hex) return hex:upper() end";
    qor::test::writeFile(root.path() + "/request", "qor-script 1 s 100000 1000000 15 4 " +
                                                       std::to_string(script.size()) +
                                                       "\nprocessresponse0aff" + script);
    const std::string answer = root.path() + "/answer";
    // The runner may write no files, so its answer goes through a pipe.
    EXPECT_EQ(run("env -i " + quoted(runner) + " < " + quoted(root.path() + "/request") +
                  " | cat > " + quoted(answer)),
              0);
    EXPECT_EQ(readFile(answer), "4\n0AFF");
}

// The Download utility installed alone starts, and finds its resources and the extension table
// from where it was installed.
TEST(InstallComponents, DownloadAloneFindsItsResources) {
    ScratchRoot root;
    ASSERT_FALSE(root.path().empty());
    install(root.path(), "download");
    const std::string program =
        root.path() + "/" + installed(QOR_INSTALL_BINDIR, "quorvan-download");
    const std::string output = root.path() + "/help.txt";
    EXPECT_EQ(run("env -u LD_LIBRARY_PATH -u QOR_DOWNLOAD_RESOURCES -u QOR_FILE_EXTENSIONS " +
                  quoted(program) + " --help > " + quoted(output)),
              0);
    const auto where = [&](const std::string& dir, const std::string& name) {
        return fs::weakly_canonical(root.path() + "/" + installed(dir, name)).string();
    };
    const std::string help = readFile(output);
    EXPECT_NE(help.find("Resources: " + where(QOR_DOWNLOAD_RESOURCES_DIR, "")), std::string::npos)
        << help;
    EXPECT_NE(
        help.find("Extension table: " + where(QOR_FILE_EXTENSIONS_DIR, "FileExtensions.plist")),
        std::string::npos)
        << help;
    EXPECT_TRUE(fs::is_regular_file(
        root.path() + "/" +
        installed(QOR_DOWNLOAD_RESOURCES_DIR, "English.lproj/Localizable.strings")));
}

}  // namespace
