// Works the Printer Settings window as a person does: picks a printer in the pop-up, opens a
// path of the settings browser, clicks a choice, presses the buttons, and reads back the rows,
// their radio marks and the alerts. Used by the scripted try-out session and the end-to-end
// tests; needs a running QApplication.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class QAbstractItemView;
class QModelIndex;

namespace qor::settings {
class ConfigController;
class SettingsBrowserModel;
}  // namespace qor::settings

namespace qor::printersim {

class SettingsWindowDriver {
  public:
    explicit SettingsWindowDriver(settings::ConfigController& controller);

    // Chooses the printer with this identifier in the pop-up; false when it is not listed.
    bool choose(const std::string& identifier);
    // Selects the row at the browser path and waits until the browser shows its column.
    bool open(std::string_view path);
    // Clicks the row with this title in the column that the path opened.
    bool click(std::string_view path, const std::string& title);
    void pressFactoryDefault();
    void pressPrintMenus();

    std::vector<std::string> titles(std::string_view path);
    std::vector<int> marks(std::string_view path);
    // The titles of the column's rows whose radio mark is on.
    std::vector<std::string> markedChoices(std::string_view path);
    // The texts of the alerts shown now.
    std::vector<std::string> alerts();
    void dismissAlerts();

    // Lets the window draw itself as it would on screen.
    void draw();
    bool screenshot(const std::string& file);

  private:
    settings::SettingsBrowserModel* model() const;
    QAbstractItemView* columnOf(const QModelIndex& parent);

    settings::ConfigController& controller_;
};

}  // namespace qor::printersim
