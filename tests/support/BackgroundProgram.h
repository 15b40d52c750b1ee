// A program that runs beside a test, such as a simulated printer or network: started with
// this process's environment, read line by line, stopped with SIGTERM when the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qor::test {

class BackgroundProgram {
  public:
    // Starts argv[0] with the arguments; its standard output comes to readLine, its
    // standard error goes where this process's goes.
    explicit BackgroundProgram(const std::vector<std::string>& argv);
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    bool running() const { return pid_ > 0; }
    // The next line of its output, without the newline; nothing once the output ended or
    // nothing came within the time.
    std::optional<std::string> readLine(
        std::chrono::milliseconds within = std::chrono::seconds(20));
    // Reads lines up to the one that equals `last`; the lines before it, or nothing when the
    // output ended first.
    std::optional<std::vector<std::string>> readUntil(const std::string& last);
    // SIGTERM, then the exit status (-1 when it did not exit normally).
    int stop();

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffered_;
};

}  // namespace qor::test
