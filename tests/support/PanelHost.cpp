// The print dialog's side of one panel for the tests.
#include "PanelHost.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Uuid.h"

namespace qor::test {

// Each failure is reported to the test and ends the constructor early, leaving the later members
// null.
PanelHost::PanelHost(const std::string& bundlePath, const std::string& factoryID) {
    std::string error;
    plugIn_ = core::PlugIn::load(bundlePath, &error);
    if (!plugIn_) {
        ADD_FAILURE() << error;
        return;
    }
    const auto type = *core::Uuid::fromString(kPDETypeIDString);
    instance_ = static_cast<IUnknownInstance*>(
        plugIn_->createInstance(*core::Uuid::fromString(factoryID), type));
    if (!instance_) {
        ADD_FAILURE() << "no instance from " << bundlePath;
        return;
    }
    // QueryInterface takes the interface ID as raw bytes, copied from the parsed UUID.
    QorUUIDBytes iid{};
    const auto bytes = core::Uuid::fromString(kPDEInterfaceIDString)->bytes();
    std::copy(bytes.begin(), bytes.end(), iid.bytes);
    LPVOID out = nullptr;
    EXPECT_EQ(instance_->vtable->QueryInterface(instance_, iid, &out), kPDEQueryOK);
    intf_ = static_cast<PlugInIntf*>(out);
    if (!intf_) return;
    OSType creator = 0;
    QorStringRef kind = nullptr;
    QorStringRef title = nullptr;
    std::uint32_t maxH = 0;
    // Prologue supplies context_ and maxV_. Only the title is kept, copied before kind and title
    // are released.
    EXPECT_EQ(ops().Prologue(&context_, &creator, &kind, &title, &maxH, &maxV_), kPDENoErr);
    title_ = core::stringOf(title).value_or("");
    QorRelease(kind);
    QorRelease(title);
}

PanelHost::~PanelHost() {
    // Terminate calls through intf_, so it must run before the interface and then the instance are
    // released.
    terminate();
    if (intf_) ops().plugInHeader.Release(&intf_);
    if (instance_) instance_->vtable->Release(instance_);
}

OSStatus PanelHost::initialize(ControlRef pane, PMPrintSession session) {
    if (!loaded()) return kPDENoContextErr;
    // flags starts at 1, so the check that it is 0 proves Initialize wrote it.
    PMPDEFlags flags = 1;
    const OSStatus status = ops().Initialize(context_, &flags, 0, pane, session);
    if (status == kPDENoErr) {
        EXPECT_EQ(flags, 0u);
    }
    return status;
}

void PanelHost::terminate() {
    if (context_) {
        EXPECT_EQ(ops().Terminate(context_, 0), kPDENoErr);
    }
    // Clearing context_ keeps the destructor's second terminate from calling Terminate again.
    context_ = nullptr;
}

std::optional<PanelHost::Summary> PanelHost::summary(OSStatus* status) const {
    QorArrayRef titles = nullptr;
    QorArrayRef summaries = nullptr;
    const OSStatus result = ops().GetSummaryText(context_, &titles, &summaries);
    // status is optional. When either array is missing, whichever one did arrive is still
    // released.
    if (status) *status = result;
    if (!titles || !summaries) {
        QorRelease(titles);
        QorRelease(summaries);
        return std::nullopt;
    }
    Summary s;
    for (std::size_t i = 0; i < QorArrayGetCount(titles); ++i)
        s.titles.push_back(QorStringGetUTF8(QorArrayGetValueAtIndex(titles, i)));
    for (std::size_t i = 0; i < QorArrayGetCount(summaries); ++i)
        s.summaries.push_back(QorStringGetUTF8(QorArrayGetValueAtIndex(summaries, i)));
    QorRelease(titles);
    QorRelease(summaries);
    return s;
}

}  // namespace qor::test
