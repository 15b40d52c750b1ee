// The print dialog's window, its queue and panel pop-ups, the summary page and printing.
#include "PrintDialog.h"

#include <cups/cups.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "OptionString.h"
#include "ToolboxWidgets.h"

namespace qor::printdialog {

namespace {

// The panels' panes sit at the top left of the panel area, as wide as this and as tall as the
// tallest panel asks; the area is never smaller than this height.
constexpr short kWidth = 560;
constexpr int kMinPaneArea = 360;
constexpr EventTypeSpec kHit{kEventClassControl, kEventControlHit};

short clampShort(int value) {
    return static_cast<short>(std::clamp(value, 0, 32000));
}

QString inQuotes(const std::string& text) {
    return QString::fromUtf8("\u201C%1\u201D").arg(QString::fromStdString(text));
}

PMTicketRef printSettingsTicket(PMPrintSession session) {
    const core::Value* data = nullptr;
    if (PMSessionGetDataFromSession(session, kPDE_PMPrintSettingsRef, &data) != kPMNoError)
        return nullptr;
    const std::int64_t* number = data->asInteger();
    return number != nullptr ? reinterpret_cast<PMTicketRef>(static_cast<std::intptr_t>(*number))
                             : nullptr;
}

}  // namespace

int submitWithCups(const PrintJob& job, std::string* error) {
    cups_option_t* options = nullptr;
    const int count = cupsParseOptions(job.options.c_str(), 0, &options);
    const int id =
        cupsPrintFile(job.queue.c_str(), job.file.c_str(), job.title.c_str(), count, options);
    cupsFreeOptions(count, options);
    if (id == 0 && error != nullptr) *error = cupsLastErrorString();
    return id;
}

std::vector<std::string> cupsQueues(std::string* defaultQueue) {
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests(&dests);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        // Instances are option sets of a queue, not queues of their own.
        if (dests[i].instance != nullptr) continue;
        names.emplace_back(dests[i].name);
        if (dests[i].is_default && defaultQueue != nullptr) *defaultQueue = dests[i].name;
    }
    cupsFreeDests(count, dests);
    return names;
}

PrintDialog::PrintDialog(std::string file, JobSubmitter submit, QObject* parent)
    : QObject(parent), file_(std::move(file)), submit_(std::move(submit)) {
    const Rect content{0, 0, static_cast<short>(kMinPaneArea), kWidth};
    CreateNewWindow(kMovableModalWindowClass, kWindowNoAttributes, &content, &window_);
    QWidget* window = GetWindowWidget(window_);
    window->setWindowTitle(
        tr("Print %1").arg(inQuotes(std::filesystem::path(file_).filename().string())));

    // The toolbox's root control holds the panels' panes: it is the panel page.
    ControlRef root = nullptr;
    GetRootControl(window_, &root);
    panelArea_ = GetControlWidget(root);
    panelArea_->setMinimumSize(kWidth, kMinPaneArea);
    summaryModel_ = new SummaryModel(this);
    summaryView_ = new QTreeView;
    summaryView_->setModel(summaryModel_);
    summaryView_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    pages_ = new QStackedWidget;
    pages_->addWidget(panelArea_);
    pages_->addWidget(summaryView_);

    queueBox_ = new QComboBox;
    panelBox_ = new QComboBox;
    auto* choices = new QFormLayout;
    choices->addRow(tr("Printer:"), queueBox_);
    choices->addRow(tr("Panel:"), panelBox_);

    buttons_ = new QDialogButtonBox;
    cancelButton_ = buttons_->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);

    auto* layout = new QVBoxLayout(window);
    layout->addWidget(pages_);
    layout->addLayout(choices);
    layout->addWidget(buttons_);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(queueBox_, &QComboBox::currentIndexChanged, this, &PrintDialog::queueChosen);
    connect(panelBox_, &QComboBox::currentIndexChanged, this, &PrintDialog::pageChosen);
    connect(buttons_, &QDialogButtonBox::rejected, this, &PrintDialog::cancel);
    makePrintButton();
}

PrintDialog::~PrintDialog() {
    unloadPanels();
    if (session_ != nullptr) PMRelease(session_);
    // The window's widget takes the dialog's widgets with it.
    DisposeWindow(window_);
}

void PrintDialog::setQueues(const std::vector<std::string>& queues) {
    const QSignalBlocker blocker(queueBox_);
    queueBox_->clear();
    for (const auto& queue : queues) queueBox_->addItem(QString::fromStdString(queue));
    // No queue is chosen yet, so that choosing the first one is a change too.
    queueBox_->setCurrentIndex(-1);
}

bool PrintDialog::chooseQueue(const std::string& queue) {
    const int index = queueBox_->findText(QString::fromStdString(queue), Qt::MatchExactly);
    if (index < 0) return false;
    if (queueBox_->currentIndex() != index)
        queueBox_->setCurrentIndex(index);
    else if (queue_ != queue)
        loadQueue(queue);
    return true;
}

OSStatus PrintDialog::usePrinter(const std::string& queue, const std::string& ppdPath,
                                 const std::string& deviceURI) {
    unloadPanels();
    if (session_ != nullptr) PMRelease(std::exchange(session_, nullptr));
    PMCreateSession(&session_);
    const OSStatus status = PMSessionSetCurrentPrinter(session_, queue, ppdPath, deviceURI);
    queue_ = status == kPMNoError ? queue : std::string();
    if (status == kPMNoError) loadPanels();
    return status;
}

void PrintDialog::queueChosen(int index) {
    if (index >= 0) loadQueue(queueBox_->itemText(index).toStdString());
}

void PrintDialog::pageChosen(int index) {
    if (current_ != nullptr) {
        current_->Close();
        SetControlVisibility(current_->pane(), false, true);
    }
    current_ = nullptr;
    if (index < 0) return;
    const auto page = static_cast<std::size_t>(index);
    if (page < panels_.size()) {
        pages_->setCurrentWidget(panelArea_);
        current_ = panels_[page].get();
        SetControlVisibility(current_->pane(), true, true);
        current_->Open();
        return;
    }
    summaryModel_->setLines(summary());
    summaryView_->expandAll();
    pages_->setCurrentWidget(summaryView_);
}

OSStatus PrintDialog::onPrint(EventHandlerCallRef, EventRef, void* self) {
    static_cast<PrintDialog*>(self)->print();
    return noErr;
}

void PrintDialog::cancel() {
    finish(Outcome::Cancelled);
}

void PrintDialog::loadQueue(const std::string& queue) {
    unloadPanels();
    // Each printer starts from empty print settings.
    if (session_ != nullptr) PMRelease(std::exchange(session_, nullptr));
    PMCreateSession(&session_);
    const OSStatus status = PMSessionSetCurrentQueue(session_, queue.c_str());
    if (status != kPMNoError) {
        queue_.clear();
        alert(tr("The printer %1 cannot be used.").arg(inQuotes(queue)),
              status == kPMPrinterNotFound ? QString::fromUtf8(cupsLastErrorString())
                                           : tr("Status %1.").arg(status));
        return;
    }
    queue_ = queue;
    loadPanels();
}

void PrintDialog::makePrintButton() {
    // A fresh button for every set of panels: a panel that leaves its handler on the button
    // after Terminate can then never be called with a context it has freed.
    if (printButton_ != nullptr) DisposeControl(printButton_);
    const Rect bounds{0, 0, 0, 0};
    CreatePushButtonControl(window_, &bounds, tr("Print").toStdString(), &printButton_);
    SetWindowDefaultButton(window_, printButton_);
    InstallControlEventHandler(printButton_, &onPrint, 1, &kHit, this, nullptr);
    buttons_->addButton(qobject_cast<QPushButton*>(GetControlWidget(printButton_)),
                        QDialogButtonBox::AcceptRole);
}

void PrintDialog::loadPanels() {
    makePrintButton();
    auto candidates = createPanels(findPanelBundles(panelFolders()), &problems_);
    int area = kMinPaneArea;
    for (auto& panel : candidates) {
        const Rect bounds{0, 0, clampShort(static_cast<int>(panel->maxV())), kWidth};
        ControlRef pane = nullptr;
        CreateUserPaneControl(window_, &bounds, kControlSupportsEmbedding, &pane);
        SetControlVisibility(pane, false, false);
        const OSStatus status = panel->Initialize(pane, session_);
        if (status != kPDENoErr) {
            // A panel that declines is not shown; its context still has to go.
            problems_.push_back(panel->title() + ": not offered for " + queue_ + " (" +
                                std::to_string(status) + ")");
            panel.reset();
            DisposeControl(pane);
            continue;
        }
        area = std::max(area, static_cast<int>(panel->maxV()));
        panels_.push_back(std::move(panel));
    }
    panelArea_->setMinimumSize(kWidth, clampShort(area));
    {
        const QSignalBlocker blocker(panelBox_);
        for (const auto& panel : panels_)
            panelBox_->addItem(QString::fromStdString(panel->title()));
        panelBox_->addItem(tr("Summary"));
        panelBox_->setCurrentIndex(0);
    }
    pageChosen(0);
}

void PrintDialog::unloadPanels() {
    if (current_ != nullptr) current_->Close();
    current_ = nullptr;
    for (auto& panel : panels_) {
        ControlRef pane = panel->pane();
        panel->Terminate();
        panel.reset();
        DisposeControl(pane);
    }
    panels_.clear();
    const QSignalBlocker blocker(panelBox_);
    panelBox_->clear();
    summaryModel_->setLines({});
    pages_->setCurrentWidget(panelArea_);
}

bool PrintDialog::choosePanel(const std::string& title) {
    std::size_t index = 0;
    while (index < panels_.size() && panels_[index]->title() != title) ++index;
    if (index == panels_.size() && title != kSummaryTitle) return false;
    // The summary page is the pop-up's last item, and there only once panels are loaded.
    if (static_cast<int>(index) >= panelBox_->count()) return false;
    panelBox_->setCurrentIndex(static_cast<int>(index));
    return true;
}

std::vector<PrintDialog::SummaryLine> PrintDialog::summary() {
    std::vector<SummaryLine> lines;
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& panel : panels_) {
        if (panel->GetSummaryText(&pairs) != kPDENoErr) continue;
        for (auto& [title, value] : pairs) lines.push_back({panel->title(), title, value});
    }
    return lines;
}

void PrintDialog::print() {
    if (session_ == nullptr || queue_.empty()) {
        alert(tr("Choose a printer to print to."), {});
        return;
    }
    // A job printed without a panel's settings could go out in the open that the user meant
    // to hold or fax, so a panel that cannot store them stops the job.
    for (const auto& panel : panels_) {
        const OSStatus status = panel->Sync(session_, false);
        if (status != kPDENoErr && status != kPDESyncKeyNotFound) {
            const std::string problem =
                panel->title() + ": storing the settings failed (" + std::to_string(status) + ")";
            problems_.push_back(problem);
            alert(tr("The print settings cannot be sent to the printer."),
                  QString::fromStdString(problem + "."));
            return;
        }
    }
    PrintJob job;
    job.queue = queue_;
    job.file = file_;
    job.title = std::filesystem::path(file_).filename().string();
    std::string error;
    // Every panel's ticket items travel to the filter as job options of their own.
    if (PMTicketGetCUPSOptionString(printSettingsTicket(session_), &job.options, &error) !=
        kPMNoError) {
        alert(tr("The print settings cannot be sent to the printer."),
              QString::fromStdString(error));
        return;
    }
    const int id = submit_(job, &error);
    if (id <= 0) {
        alert(tr("%1 could not be printed on %2.").arg(inQuotes(job.title), inQuotes(queue_)),
              QString::fromStdString(error));
        return;
    }
    jobID_ = id;
    finish(Outcome::Printed);
}

void PrintDialog::finish(Outcome outcome) {
    outcome_ = outcome;
    QuitAppModalLoopForWindow(window_);
}

void PrintDialog::alert(const QString& message, const QString& explanation) {
    // Through the toolbox, so that the script runner answers the host's alerts as the panels'.
    StandardAlert(kAlertStopAlert, message.toStdString(), explanation.toStdString(), nullptr,
                  nullptr);
}

PrintDialog::Outcome PrintDialog::run() {
    outcome_ = Outcome::Open;
    RunAppModalLoopForWindow(window_);
    // Closing the window or a driver with nothing more to do ends the dialog as Cancel does.
    if (outcome_ == Outcome::Open) outcome_ = Outcome::Cancelled;
    HideWindow(window_);
    return outcome_;
}

}  // namespace qor::printdialog
