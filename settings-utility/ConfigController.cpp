// The Printer Settings window: printer pop-up, settings browser, value cache and buttons.
#include "ConfigController.h"

#include <QColumnView>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>

#include "ConfigBrowserCell.h"
#include "DataDescription.h"
#include "HexText.h"
#include "ProfileLibrary.h"
#include "QuorvanPrinters.h"
#include "Resources.h"
#include "Script.h"
#include "ScriptRunner.h"
#include "SettingsBrowserModel.h"

namespace qor::settings {

namespace {

// The pop-up's two items below the printers: a separator and the edit item.
constexpr int kFixedItems = 2;

// The handler a response processor defines.
constexpr std::string_view kProcessResponseHandler = "processresponse";

bool isErrorReply(const core::Data& reply) {
    // The size check comes first, so replies shorter than three bytes are never read past their
    // end and never count as errors.
    return reply.size() >= 3 && reply[0] == '@' && reply[1] == '@' && reply[2] == '@';
}

// Shows the busy cursor while a printer is asked.
class BusyCursor {
  public:
    // The override cursor is set on construction and restored on destruction, so a return or throw
    // in the middle of a printer call still restores it. Copying is deleted so that one setting is
    // never restored twice.
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// Gives each column a fixed order in ascending byte order, whatever order the dictionary iterates
// in.
std::vector<std::string> sortedKeys(const core::Dictionary& dictionary) {
    std::vector<std::string> keys;
    keys.reserve(dictionary.size());
    for (const auto& [key, value] : dictionary) keys.push_back(key);
    std::sort(keys.begin(), keys.end());  // byte order: upper case before lower case
    return keys;
}

std::span<const std::uint8_t> bytesOf(const std::string& text) {
    // A view over the string's own bytes, with no copy; it is valid only while the string lives
    // unchanged.
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// Without a clock given, the cache measures time in seconds from time().
ConfigController::ConfigController(Clock clock, const ProfileLibrary* library)
    : clock_(clock ? std::move(clock) : Clock([] { return std::int64_t(std::time(nullptr)); })),
      library_(library),
      scriptRunner_(scriptRunnerProgram()) {
    // The window is built first because updatePrinterList fills its pop-up.
    buildWindow();
    updatePrinterList();
}

ConfigController::~ConfigController() = default;

void ConfigController::buildWindow() {
    window_ = std::make_unique<QWidget>();
    window_->setWindowTitle(tr("Printer Settings"));

    printerList_ = new QComboBox;
    printerList_->setPlaceholderText(tr("Choose a Printer"));
    printerList_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The separator and the edit item go in first. Printers are later inserted at index 0 above
    // them, so the last two items are always the kFixedItems.
    printerList_->insertSeparator(0);
    printerList_->addItem(tr("Edit Printer List…"));
    // Starts with nothing chosen, so the placeholder shows.
    printerList_->setCurrentIndex(-1);
    // QComboBox::activated fires only on a user's choice, not on the setCurrentIndex calls made
    // here.
    connect(printerList_, &QComboBox::activated, this, &ConfigController::popUpActivated);

    printerModelLabel_ = new QLabel;
    printerModelLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    model_ = new SettingsBrowserModel(*this, this);
    browser_ = new QColumnView;
    browser_->setItemDelegate(new ConfigBrowserCell(browser_));
    browser_->setModel(model_);
    browser_->setMinimumSize(560, 280);
    connect(browser_, &QColumnView::clicked, this, &ConfigController::browserSingleClick);

    factoryDefaultButton_ = new QPushButton(tr("Factory Defaults"));
    printMenusButton_ = new QPushButton(tr("Print Menus"));
    // Both buttons stay off until a profile supplies their bytes through setFactoryDefault and
    // setPrintMenus.
    factoryDefaultButton_->setEnabled(false);
    printMenusButton_->setEnabled(false);
    connect(factoryDefaultButton_, &QPushButton::clicked, this, &ConfigController::factoryDefaults);
    connect(printMenusButton_, &QPushButton::clicked, this, &ConfigController::printMenus);

    auto* printerRow = new QHBoxLayout;
    printerRow->addWidget(new QLabel(tr("Printer:")));
    printerRow->addWidget(printerList_);
    printerRow->addSpacing(12);
    printerRow->addWidget(new QLabel(tr("Model:")));
    printerRow->addWidget(printerModelLabel_, 1);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(factoryDefaultButton_);
    buttonRow->addStretch(1);
    buttonRow->addWidget(printMenusButton_);

    auto* layout = new QVBoxLayout(window_.get());
    layout->addLayout(printerRow);
    layout->addWidget(browser_, 1);
    layout->addLayout(buttonRow);
}

// Printer pop-up and printer list.

void ConfigController::updatePrinterList() {
    // The text is kept only for a printer row. With 3 printers the count is 5, so only indexes 0
    // to 2 qualify.
    const QString chosen =
        printerList_->currentIndex() >= 0 &&
                printerList_->currentIndex() < printerList_->count() - kFixedItems
            ? printerList_->currentText()
            : QString();
    while (printerList_->count() > kFixedItems) printerList_->removeItem(0);
    const auto list = printers::QuorvanPrinters::sharedInstance().getPrinterList();
    // Inserting each at 0 in reverse keeps the list's order: for A, B, C, C goes in first, then B
    // above it, then A, giving A, B, C, separator, edit item.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        printerList_->insertItem(0, QString::fromStdString((*it)->identifier().value_or("")));
    }
    // Removing items moves the pop-up's selection; keep it on the printer it showed, so a
    // click never goes to another printer than the one the window is about.
    const int again = chosen.isEmpty() ? -1 : printerList_->findText(chosen);
    printerList_->setCurrentIndex(again >= 0 && again < printerList_->count() - kFixedItems ? again
                                                                                            : -1);
}

void ConfigController::popUpActivated(int index) {
    // The last index is the edit item.
    if (index == printerList_->count() - 1) {
        // The edit item is a command, not a printer: the pop-up goes back to its printer.
        const int previous = chosenTitle_.isEmpty() ? -1 : printerList_->findText(chosenTitle_);
        printerList_->setCurrentIndex(previous);
        editPrinterList();
        return;
    }
    // Stored before printerChanged so that a later click on the edit item can restore it.
    chosenTitle_ = printerList_->currentText();
    printerChanged();
}

void ConfigController::editPrinterList() {
    printers::QuorvanPrinters::sharedInstance().editPrinterListInUI();
    // The observer is made on the first edit only, and later calls reuse it. invokeMethod runs the
    // refresh in this object's thread, queued when the notification comes from another thread.
    if (!listObserver_) {
        listObserver_ = std::make_unique<core::ScopedObserver>(
            core::NotificationCenter::defaultCenter(),
            std::string(printers::QuorvanPrinters::kPrinterListChanged),
            [this](std::string_view, const void*) {
                QMetaObject::invokeMethod(this, &ConfigController::handlePrinterListChange);
            });
    }
}

void ConfigController::handlePrinterListChange() {
    updatePrinterList();
}

printers::PrinterRef ConfigController::chosenPrinter() const {
    const int index = printerList_->currentIndex();
    // No choice, the separator or the edit item gives no printer; otherwise the pop-up's text is
    // used as the printer ID.
    if (index < 0 || index >= printerList_->count() - kFixedItems) return nullptr;
    return printers::QuorvanPrinters::sharedInstance().printerForID(
        printerList_->currentText().toStdString());
}

std::optional<core::Data> ConfigController::ask(const core::Data& bytes,
                                                std::string_view as) const {
    printers::PrinterRef printer = chosenPrinter();
    // Without a chosen printer nothing is sent; the busy cursor covers the whole askData call.
    if (!printer) return std::nullopt;
    BusyCursor busy;
    return printer->askData(bytes, as);
}

void ConfigController::printerChanged() {
    printers::PrinterRef printer = chosenPrinter();
    if (!printer) {
        // Nothing of the list is chosen: no model, no tree, nothing to send.
        printerModelLabel_->clear();
        setProperties(nullptr);
        setFactoryDefault(std::nullopt);
        setPrintMenus(std::nullopt);
        return;
    }
    std::string model;
    {
        // The block ends the busy cursor before any alert is queued.
        BusyCursor busy;
        model = printer->model().value_or("");
    }
    // A model starting with "@@@" is taken as a failed connection: the label is cleared, while the
    // tree and buttons are left as they were.
    if (model.starts_with("@@@")) {
        showAlert(QT_TR_NOOP("Cannot connect to printer"));
        printerModelLabel_->clear();
        return;
    }
    printerModelLabel_->setText(QString::fromStdString(model));
    resetPropertyListForPrinter(printerList_->currentText().toStdString());
}

void ConfigController::resetPropertyListForPrinter(const std::string& printerName) {
    // Looks the printer up again by name; an unknown name leaves the model empty, and
    // profileForModel gets "".
    printers::PrinterRef printer =
        printers::QuorvanPrinters::sharedInstance().printerForID(printerName);
    std::string model;
    if (printer) {
        BusyCursor busy;
        model = printer->model().value_or("");
    }
    // A library passed to the constructor takes the place of the shared one.
    const ProfileLibrary& library = library_ ? *library_ : ProfileLibrary::sharedInstance();
    std::shared_ptr<const core::Value> profile = library.profileForModel(model);
    // The alert is queued and the work goes on with a null profile, so the tree empties and both
    // buttons turn off.
    if (!profile) showAlert(QT_TR_NOOP("Printer model not supported"));

    // Readings belong to the printer they came from.
    clearCache();
    // The profile's top dictionary holds the settings tree under kSettingsKey and the byte strings
    // for the two buttons.
    const core::Dictionary* top = profile ? profile->asDictionary() : nullptr;
    const core::Value* tree = top ? top->find(kSettingsKey) : nullptr;
    // The aliasing constructor points at the subtree but shares ownership of the whole profile, so
    // the tree lives as long as properties_ holds it.
    setProperties(tree ? std::shared_ptr<const core::Value>(profile, tree) : nullptr);
    const core::Data* factory = top ? top->findData(kFactoryDefaultKey) : nullptr;
    const core::Data* menus = top ? top->findData(kPrintMenusKey) : nullptr;
    setFactoryDefault(factory ? std::optional(*factory) : std::nullopt);
    setPrintMenus(menus ? std::optional(*menus) : std::nullopt);
}

void ConfigController::setProperties(std::shared_ptr<const core::Value> properties) {
    properties_ = std::move(properties);
    // Reloads after the swap, so the browser reads the new tree.
    model_->reload();
}

void ConfigController::setFactoryDefault(std::optional<core::Data> bytes) {
    factoryDefault_ = std::move(bytes);
    factoryDefaultButton_->setEnabled(factoryDefault_.has_value());
}

void ConfigController::setPrintMenus(std::optional<core::Data> bytes) {
    printMenus_ = std::move(bytes);
    printMenusButton_->setEnabled(printMenus_.has_value());
}

// Browser delegate.

const core::Dictionary* ConfigController::nodeAt(std::string_view path) const {
    if (!properties_) return nullptr;
    const core::Value* node = ProfileLibrary::objectForPath(*properties_, path);
    // Only dictionaries count as nodes; a path to any other value, or no tree at all, gives null.
    return node ? node->asDictionary() : nullptr;
}

int ConfigController::numberOfItemsAt(std::string_view path) const {
    const core::Dictionary* node = nodeAt(path);
    if (!node) return 0;
    // A leaf's rows are its setter's choices and a branch's rows are its keys: a leaf whose setter
    // holds On and Off has 2 rows.
    if (node->contains(kLeafKey)) {
        const core::Dictionary* setter = node->findDictionary(kSetterKey);
        return setter ? static_cast<int>(setter->size()) : 0;
    }
    return static_cast<int>(node->size());
}

int ConfigController::numberOfRowsInColumn(std::string_view columnPath) const {
    return numberOfItemsAt(columnPath);
}

BrowserColumn ConfigController::browserColumn(std::string_view columnPath) const {
    const core::Dictionary* node = nodeAt(columnPath);
    if (!node) return {};
    // The flag is false for a branch column and true for a leaf column, whose titles are the
    // setter's choices.
    if (!node->contains(kLeafKey)) return {sortedKeys(*node), false};
    const core::Dictionary* setter = node->findDictionary(kSetterKey);
    return {setter ? sortedKeys(*setter) : std::vector<std::string>{}, true};
}

// 0 means no mark (not a leaf), 2 means RadioOn for the choice matching the printer's reading, and
// 1 means RadioOff. Every row of a leaf column comes here, so the cache lets one reading serve the
// whole column.
int ConfigController::showImageForRow(std::string_view columnPath, const std::string& title) {
    const core::Dictionary* node = nodeAt(columnPath);
    if (!node || !node->contains(kLeafKey)) return 0;
    return getCachedSetting(std::string(columnPath), *node, title) ? 2 : 1;
}

// Readings and the cache.

bool ConfigController::getCachedSetting(const std::string& path, const core::Dictionary& node,
                                        std::string_view key) {
    // From the leaf: the bytes that ask for the reading, the datastream, the format that maps
    // reading text to a choice name, and an optional response processor.
    const core::Data* getter = node.findData(kGetterKey);
    const std::string* datastream = node.findString(kDatastreamKey);
    const core::Dictionary* format = node.findDictionary(kGetterFormatKey);
    const core::Value* processor = node.find(kResponseProcessorKey);

    // The printer is asked only when the cache is stale or holds another path.
    if (!cacheIsGoodForPath(path)) {
        std::optional<core::Data> reply;
        // Without a getter nothing is sent and the reading stays empty. An empty value never
        // passes cacheIsGoodForPath, so the next row comes back here.
        if (getter) reply = ask(*getter, datastream ? *datastream : std::string_view());
        std::optional<Reading> reading;
        if (reply) {
            // An error reply still becomes the reading, after an alert is queued.
            if (isErrorReply(*reply)) showAlert(QT_TR_NOOP("Cannot connect to printer"));
            reading = *reply;
            // With a processor, its text replaces the raw bytes; a processor that gives no text
            // leaves no reading.
            if (processor) {
                std::optional<std::string> text = processResponse(*reply, *processor);
                reading = text ? std::optional<Reading>(std::move(*text)) : std::nullopt;
            }
        }
        // Path and value are stored together, and storing the value stamps the time.
        setCachedPath(path);
        setCachedValue(std::move(reading));
    }
    if (!cachedValue_ || !format) return false;
    // Raw bytes are matched by their describeData text. With a reading of "1" and a format of
    // {"1": "On"}, only the row "On" gets true.
    const std::string text = std::holds_alternative<std::string>(*cachedValue_)
                                 ? std::get<std::string>(*cachedValue_)
                                 : describeData(std::get<core::Data>(*cachedValue_));
    const std::string* choice = format->findString(text);
    return choice && *choice == key;
}

std::optional<std::string> ConfigController::processResponse(const core::Data& reply,
                                                             const core::Value& processor) const {
    // The processor is given the reply as hex text.
    const std::string hex = scripting::hexdump(reply);
    // The interpreter does not check the compiled form, and a profile's may be damaged or
    // hostile: it runs in the runner, where a crash, a hang or an overrun costs nothing but
    // its answer (the empty text, as for a script that does not load). Source text is
    // compiled by the interpreter itself and stays in the sandbox here, at a hundredth of
    // the runner's cost.
    if (const core::Data* compiled = processor.asData())
        return scripting::callHandlerInRunner(scriptRunner_, *compiled,
                                              scripting::ScriptForm::compiled,
                                              kProcessResponseHandler, hex);
    if (const std::string* source = processor.asString())
        return scripting::callHandler(bytesOf(*source), scripting::ScriptForm::source,
                                      kProcessResponseHandler, hex);
    // A processor that is neither bytes nor text gives no text, and so no reading.
    return std::nullopt;
}

void ConfigController::setCachedPath(std::string path) {
    cachedPath_ = std::move(path);
}

void ConfigController::setCachedValue(std::optional<Reading> value) {
    cachedValue_ = std::move(value);
    // The stamp is the time of storing, so a reading ages from when it arrived.
    cacheStamp_ = clock_();
}

void ConfigController::clearCache() {
    cachedPath_.reset();
    cachedValue_.reset();
    // A stamp of 0 with no value still fails cacheIsGoodForPath on the missing value.
    cacheStamp_ = 0;
}

bool ConfigController::cacheIsGoodForPath(std::string_view path) const {
    // All three must hold. With a stamp of 100, the value is stale once the clock reaches 100 plus
    // kCacheLifetime.
    return cachedValue_ && clock_() - cacheStamp_ < kCacheLifetime && cachedPath_ == path;
}

// Clicks and buttons.

void ConfigController::browserSingleClick(const QModelIndex& index) {
    // Without a tree there is nothing to click.
    if (!properties_) return;
    const std::string path = model_->pathOf(index);
    // A path that reaches anything is a branch row; the browser opens its column itself.
    // So is a choice named like a key of its leaf, which is therefore never sent.
    if (ProfileLibrary::objectForPath(*properties_, path)) return;

    // The choice is the last part of the path and the leaf the part before it: "Paper/Size/A4"
    // gives the leaf "Paper/Size" and the choice "A4".
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;
    const std::string choice = path.substr(slash + 1);
    const core::Dictionary* leaf = nodeAt(std::string_view(path).substr(0, slash));
    if (!leaf || !leaf->contains(kLeafKey)) return;
    const core::Dictionary* setter = leaf->findDictionary(kSetterKey);
    const core::Data* bytes = setter ? setter->findData(choice) : nullptr;
    const std::string* datastream = leaf->findString(kDatastreamKey);
    // The cache is cleared before sending, so the next draw reads the printer again and the mark
    // can move; it is cleared even when the choice has no bytes.
    clearCache();
    if (bytes) ask(*bytes, datastream ? *datastream : std::string_view());  // reply not used
    // The browser is reloaded and returned to the same row, so the marks are redrawn.
    reloadToHere();
}

void ConfigController::reloadToHere() {
    // The path is taken before the reset, which makes old indexes invalid; the row is selected
    // again only if that path still exists.
    const std::string path = model_->pathOf(browser_->currentIndex());
    model_->reload();
    const QModelIndex again = model_->indexForPath(path);
    if (again.isValid()) browser_->setCurrentIndex(again);
}

void ConfigController::factoryDefaults() {
    // These bytes are sent in kSendModeNPAP rather than in a leaf's datastream, and the browser is
    // then reloaded at the current row.
    if (factoryDefault_) ask(*factoryDefault_, printers::kSendModeNPAP);
    reloadToHere();
}

void ConfigController::printMenus() {
    // Nothing in the tree depends on this, so there is no reload.
    if (printMenus_) ask(*printMenus_, printers::kSendModeNPAP);
}

void ConfigController::showAlert(const char* message) {
    // Readings happen while the browser draws; the sheet opens once that is over.
    QMetaObject::invokeMethod(
        this,
        [this, text = tr(message)] {
            auto* alert = new QMessageBox(QMessageBox::NoIcon, QString(), text,
                                          QMessageBox::NoButton, window_.get());
            alert->addButton(tr("OK"), QMessageBox::AcceptRole);
            alert->setWindowModality(Qt::WindowModal);
            alert->setAttribute(Qt::WA_DeleteOnClose);
            alert->open();
        },
        Qt::QueuedConnection);
}

}  // namespace qor::settings
