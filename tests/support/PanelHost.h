// The print dialog's side of one panel for the tests: the built bundle loaded by path, the
// factory's instance, the panel interface and Prologue, then Initialize in a pane the test made,
// and Terminate and the releases at the end.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PDEInterface.h"
#include "PlugIn.h"

namespace qor::test {

class PanelHost {
  public:
    // Loads the bundle and runs the host's steps up to Prologue; a step that fails is reported
    // as a test failure and leaves loaded() false.
    PanelHost(const std::string& bundlePath, const std::string& factoryID);
    ~PanelHost();
    PanelHost(const PanelHost&) = delete;
    PanelHost& operator=(const PanelHost&) = delete;

    bool loaded() const { return context_ != nullptr; }
    const PlugInIntfVTable& ops() const { return *intf_->vtable; }
    PMPDEContext context() const { return context_; }
    const std::string& title() const { return title_; }
    std::uint32_t maxV() const { return maxV_; }

    // Initialize in the pane for the session; a panel that takes part must clear the flags.
    OSStatus initialize(ControlRef pane, PMPrintSession session);
    // Terminate, once; the destructor calls it when the test has not.
    void terminate();

    struct Summary {
        std::vector<std::string> titles;
        std::vector<std::string> summaries;
    };
    // The panel's summary lists; nothing when it hands back none.
    std::optional<Summary> summary(OSStatus* status = nullptr) const;

  private:
    std::shared_ptr<core::PlugIn> plugIn_;
    IUnknownInstance* instance_ = nullptr;
    PlugInIntf* intf_ = nullptr;
    PMPDEContext context_ = nullptr;
    std::string title_;
    std::uint32_t maxV_ = 0;
};

}  // namespace qor::test
