// The main window's controller of the Printer Settings utility: the printer pop-up, the
// settings browser over the chosen printer's profile, the one-entry value cache, and the
// factory-default and print-menus buttons.
#pragma once

#include <QObject>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "NotificationCenter.h"
#include "Printer.h"
#include "Value.h"

class QColumnView;
class QComboBox;
class QLabel;
class QModelIndex;
class QPushButton;
class QWidget;

namespace qor::settings {

class ProfileLibrary;
class SettingsBrowserModel;

// One column of the browser: its row titles in order, and whether they are a leaf's
// choices (rows with a radio mark that open no further column).
struct BrowserColumn {
    std::vector<std::string> titles;
    bool choices = false;
};

class ConfigController : public QObject {
    Q_OBJECT

  public:
    // The time in whole seconds; tests pass a clock of their own.
    using Clock = std::function<std::int64_t()>;
    // A reading of a setting: the reply bytes, or the text a response processor made.
    using Reading = std::variant<core::Data, std::string>;

    // A reading stays good for less than this many seconds.
    static constexpr std::int64_t kCacheLifetime = 5;

    // Builds the window (not shown yet) and fills the pop-up. The profiles come from
    // ProfileLibrary::sharedInstance() unless a library is given.
    explicit ConfigController(Clock clock = {}, const ProfileLibrary* library = nullptr);
    ~ConfigController() override;

    QWidget* window() const { return window_.get(); }
    QComboBox* printerList() const { return printerList_; }
    QLabel* printerModelLabel() const { return printerModelLabel_; }
    QColumnView* browser() const { return browser_; }
    QPushButton* factoryDefaultButton() const { return factoryDefaultButton_; }
    QPushButton* printMenusButton() const { return printMenusButton_; }

    // Closing the last window ends the utility.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }

    // Browser delegate: what the browser's model asks, column by column.
    int numberOfRowsInColumn(std::string_view columnPath) const;
    BrowserColumn browserColumn(std::string_view columnPath) const;
    // The radio mark of one choice: 2 on, 1 off. Reads the setting (see getCachedSetting).
    int showImageForRow(std::string_view columnPath, const std::string& title);

  public slots:
    // The pop-up's selected printer was chosen: read its model and show its profile.
    void printerChanged();
    // Opens the printer-list window and from then on follows the list's changes.
    void editPrinterList();
    void handlePrinterListChange();
    // A click on a row: a choice sends its setter and redraws from a fresh reading.
    void browserSingleClick(const QModelIndex& index);
    void factoryDefaults();
    void printMenus();

  private:
    // Internals.
    void buildWindow();
    void updatePrinterList();
    void popUpActivated(int index);
    void resetPropertyListForPrinter(const std::string& printerName);
    void reloadToHere();
    bool getCachedSetting(const std::string& path, const core::Dictionary& node,
                          std::string_view key);
    int numberOfItemsAt(std::string_view path) const;
    void setProperties(std::shared_ptr<const core::Value> properties);
    void setFactoryDefault(std::optional<core::Data> bytes);
    void setPrintMenus(std::optional<core::Data> bytes);
    void setCachedPath(std::string path);
    void setCachedValue(std::optional<Reading> value);
    void clearCache();
    bool cacheIsGoodForPath(std::string_view path) const;
    std::optional<std::string> processResponse(const core::Data& reply,
                                               const core::Value& processor) const;
    // The printer of the list whose identifier the pop-up shows now; null for none.
    printers::PrinterRef chosenPrinter() const;
    std::optional<core::Data> ask(const core::Data& bytes, std::string_view as) const;
    const core::Dictionary* nodeAt(std::string_view path) const;
    void showAlert(const char* message);

    Clock clock_;
    const ProfileLibrary* library_;
    // The program that runs compiled response processors.
    std::filesystem::path scriptRunner_;

    std::shared_ptr<const core::Value> properties_;
    std::optional<core::Data> factoryDefault_;
    std::optional<core::Data> printMenus_;

    std::unique_ptr<QWidget> window_;
    QComboBox* printerList_ = nullptr;
    QLabel* printerModelLabel_ = nullptr;
    QColumnView* browser_ = nullptr;
    SettingsBrowserModel* model_ = nullptr;
    QPushButton* factoryDefaultButton_ = nullptr;
    QPushButton* printMenusButton_ = nullptr;
    // The pop-up item chosen last, restored after the edit item was picked.
    QString chosenTitle_;

    std::optional<std::string> cachedPath_;
    std::optional<Reading> cachedValue_;
    std::int64_t cacheStamp_ = 0;

    std::unique_ptr<core::ScopedObserver> listObserver_;
};

}  // namespace qor::settings
