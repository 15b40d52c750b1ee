// Works the Download utility's window as a person does: a file in the file field, a printer
// in the pop-up, a click on Send, then waits for the busy sheet to close and reads the line
// that says how the send ended. Used by the scripted try-out session and the end-to-end
// tests; needs a running QApplication.
#pragma once

#include <string>

namespace qor::download {
class DownloadController;
}

namespace qor::printersim {

class DownloadWindowDriver {
  public:
    explicit DownloadWindowDriver(download::DownloadController& controller);

    // Chooses the printer with this identifier in the pop-up; false when it is not listed.
    bool choose(const std::string& identifier);
    void setFile(const std::string& path);
    // Clicks Send; true when the busy sheet came up. `sheetPicture`, when given, gets a
    // picture of the sheet while the file goes out.
    bool clickSend(const std::string& sheetPicture = {});
    // Waits until the send has ended and the sheet has closed; false when it did not within
    // a minute.
    bool waitForSend();
    // How the last send ended, as the window says it.
    std::string status() const;
    bool screenshot(const std::string& file);

  private:
    download::DownloadController& controller_;
};

}  // namespace qor::printersim
