// Panel bundles found on disk and driven through the panel operation table.
#include "PanelHost.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#ifndef QOR_PDE_DIR
// Panel folder used when QOR_PDE_PATH is unset or empty.
#define QOR_PDE_DIR "/Library/Printers/Quorvan/PDEs"
#endif

namespace qor::printdialog {

namespace fs = std::filesystem;

// Splits QOR_PDE_PATH at each colon and skips empty pieces, so "a::b:" gives a and b. A value made
// only of colons gives no folders at all; it does not fall back to the default.
std::vector<fs::path> panelFolders() {
    const char* list = std::getenv("QOR_PDE_PATH");
    if (list == nullptr || *list == '\0') return {fs::path(QOR_PDE_DIR)};
    std::vector<fs::path> folders;
    std::string_view rest(list);
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        if (!folder.empty()) folders.emplace_back(folder);
        // Without a colon, substr(0, npos) above took the whole rest, so the loop ends here.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return folders;
}

// A folder that cannot be listed gives nothing rather than an error, because the error_code
// overloads end the iteration instead of throwing.
std::vector<fs::path> findPanelBundles(const std::vector<fs::path>& folders) {
    std::vector<fs::path> bundles;
    for (const auto& folder : folders) {
        std::vector<fs::path> found;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            if (entry.path().extension() == ".plugin" && entry.is_directory(error))
                found.push_back(entry.path());
        }
        // Sorting only within each folder keeps the load order fixed whatever order the file
        // system lists entries in, while folders keep the order they were given in.
        std::sort(found.begin(), found.end());
        bundles.insert(bundles.end(), found.begin(), found.end());
    }
    return bundles;
}

namespace {

// When the text does not parse, the bytes are left zeroed.
QorUUIDBytes uuidBytes(const char* text) {
    QorUUIDBytes bytes{};
    if (auto uuid = core::Uuid::fromString(text)) {
        std::copy(uuid->bytes().begin(), uuid->bytes().end(), bytes.bytes);
    }
    return bytes;
}

// The bundle folder's stem, so "/x/Layout.plugin" gives "Layout"; Prologue uses it as the title
// when the panel supplies none.
std::string bundleName(const core::PlugIn& plugIn) {
    return plugIn.bundle().path().stem().string();
}

}  // namespace

// Creates the factory's instance and then asks it for the panel interface. On success the Panel
// holds one reference to each and releases both in its destructor. On failure, error gets the
// plug-in's own reason when it gave one.
std::unique_ptr<Panel> Panel::create(std::shared_ptr<core::PlugIn> plugIn,
                                     const core::Uuid& factory, std::string* error) {
    const auto type = core::Uuid::fromString(kPDETypeIDString);
    std::string why;
    auto* instance = static_cast<IUnknownInstance*>(plugIn->createInstance(factory, *type, &why));
    if (instance == nullptr) {
        if (error) *error = why.empty() ? "factory " + factory.toString() + " made no panel" : why;
        return nullptr;
    }
    LPVOID intf = nullptr;
    const HRESULT result =
        instance->vtable->QueryInterface(instance, uuidBytes(kPDEInterfaceIDString), &intf);
    // The instance is released here because no Panel will own it.
    if (result != kPDEQueryOK || intf == nullptr) {
        instance->vtable->Release(instance);
        if (error) *error = "factory " + factory.toString() + " has no panel interface";
        return nullptr;
    }
    return std::unique_ptr<Panel>(
        new Panel(std::move(plugIn), instance, static_cast<PlugInIntf*>(intf)));
}

Panel::Panel(std::shared_ptr<core::PlugIn> plugIn, IUnknownInstance* instance, PlugInIntf* intf)
    : plugIn_(std::move(plugIn)), instance_(instance), intf_(intf) {}

// Terminate returns at once when there is no context, so an earlier explicit Terminate or a failed
// Prologue is not repeated. The interface reference is released before the instance it came from.
Panel::~Panel() {
    Terminate();
    if (intf_ != nullptr) intf_->vtable->plugInHeader.Release(&intf_);
    if (instance_ != nullptr) instance_->vtable->Release(instance_);
}

// Fills context_, maxH_ and maxV_ from the panel. A failure clears the context, so every later
// call except the destructor's cleanup returns kPDENoContextErr.
OSStatus Panel::Prologue() {
    OSType creator = 0;
    QorStringRef kind = nullptr;
    QorStringRef title = nullptr;
    const OSStatus status =
        intf_->vtable->Prologue(&context_, &creator, &kind, &title, &maxH_, &maxV_);
    // Whatever the result, strings handed out are ours to release.
    core::Ref ownedKind = core::Ref::adopt(kind);
    core::Ref ownedTitle = core::Ref::adopt(title);
    if (status != kPDENoErr) {
        context_ = nullptr;
        return status;
    }
    kind_ = core::stringOf(ownedKind.get()).value_or(std::string());
    title_ = core::stringOf(ownedTitle.get()).value_or(bundleName(*plugIn_));
    return status;
}

// The pane is kept so the host can show, hide and finally dispose of it. The flags the panel
// writes back are not read.
OSStatus Panel::Initialize(ControlRef pane, PMPrintSession session) {
    if (context_ == nullptr) return kPDENoContextErr;
    pane_ = pane;
    PMPDEFlags flags = 0;
    return intf_->vtable->Initialize(context_, &flags, 0, pane, session);
}

OSStatus Panel::Sync(PMPrintSession session, bool syncDirection) {
    if (context_ == nullptr) return kPDENoContextErr;
    return intf_->vtable->Sync(context_, session, syncDirection ? 1 : 0);
}

// The summary is cleared before anything else, so any failure leaves it empty.
OSStatus Panel::GetSummaryText(std::vector<std::pair<std::string, std::string>>* summary) {
    summary->clear();
    if (context_ == nullptr) return kPDENoContextErr;
    QorArrayRef titles = nullptr;
    QorArrayRef values = nullptr;
    const OSStatus status = intf_->vtable->GetSummaryText(context_, &titles, &values);
    core::Ref ownedTitles = core::Ref::adopt(titles);
    core::Ref ownedValues = core::Ref::adopt(values);
    if (status != kPDENoErr) return status;
    // The lists are parallel; a panel that hands back lists of unequal length gives the
    // pairs they share.
    const std::size_t count = std::min(QorArrayGetCount(titles), QorArrayGetCount(values));
    for (std::size_t i = 0; i < count; ++i) {
        summary->emplace_back(
            core::stringOf(QorArrayGetValueAtIndex(titles, i)).value_or(std::string()),
            core::stringOf(QorArrayGetValueAtIndex(values, i)).value_or(std::string()));
    }
    return status;
}

OSStatus Panel::Open() {
    return context_ != nullptr ? intf_->vtable->Open(context_) : kPDENoContextErr;
}

OSStatus Panel::Close() {
    return context_ != nullptr ? intf_->vtable->Close(context_) : kPDENoContextErr;
}

// Exchanging the context first means a second Terminate, for instance the destructor's, returns
// kPDENoContextErr instead of calling the panel again.
OSStatus Panel::Terminate() {
    if (context_ == nullptr) return kPDENoContextErr;
    // The context is gone after the call whatever it answers.
    const OSStatus status = intf_->vtable->Terminate(std::exchange(context_, nullptr), kPDENoErr);
    return status;
}

// Each bundle is loaded once and shared by the panels of all its factories. Panels come out in
// bundle order and then in factory order. Every problem is prefixed with the bundle's file name
// and does not stop the remaining bundles.
std::vector<std::unique_ptr<Panel>> createPanels(const std::vector<fs::path>& bundles,
                                                 std::vector<std::string>* problems) {
    std::vector<std::unique_ptr<Panel>> panels;
    const auto type = core::Uuid::fromString(kPDETypeIDString);
    for (const auto& path : bundles) {
        std::string error;
        auto plugIn = core::PlugIn::load(path, &error);
        if (!plugIn) {
            problems->push_back(path.filename().string() + ": " + error);
            continue;
        }
        std::vector<std::string> tableProblems;
        const auto factories = plugIn->factoriesForType(*type, &tableProblems);
        for (const auto& problem : tableProblems)
            problems->push_back(path.filename().string() + ": " + problem);
        for (const auto& factory : factories) {
            auto panel = Panel::create(plugIn, factory, &error);
            if (!panel) {
                problems->push_back(path.filename().string() + ": " + error);
                continue;
            }
            const OSStatus status = panel->Prologue();
            if (status != kPDENoErr) {
                problems->push_back(path.filename().string() + ": Prologue failed (" +
                                    std::to_string(status) + ")");
                // The dropped panel's destructor releases its references; its Terminate does
                // nothing because the failed Prologue cleared the context.
                continue;
            }
            panels.push_back(std::move(panel));
        }
    }
    return panels;
}

}  // namespace qor::printdialog
