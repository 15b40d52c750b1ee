// The Job Routing panel's life cycle: its context, the controls Initialize makes, the fields
// that follow the chosen routing mode, the USB test, and Terminate.
#include "JobRoutingPanel.h"

#include <chrono>
#include <cstdlib>

#include "JobRoutingOptions.h"
#include "PPDControls.h"
#include "PrintSession.h"
#include "PrinterChecks.h"
#include "Process.h"
#include "TicketHelpers.h"

namespace qor::jrpanel {

namespace {

// The feature token a PPD announces for printers that take routed jobs.
constexpr std::string_view kJobRoutingFeature = "P";
// Names another program to run in place of lpstat, for tests and unusual installations.
constexpr const char* kLpstatVariable = "QOR_LPSTAT";
// The program run when QOR_LPSTAT is unset or set to an empty string.
constexpr const char* kLpstatPath = "/usr/bin/lpstat";
// The first line of lpstat's answer is read up to this many characters.
constexpr std::size_t kLpstatLineLength = 99;
// lpstat answers at once from a running scheduler; one that hangs must not hang the dialog.
constexpr std::chrono::seconds kLpstatTimeLimit{10};
// A field's label ends this far left of the field and starts this far left of it.
constexpr short kLabelGap = 8;
// Example: a field whose left edge is at 250 gets a label from 50 to 242, 192 wide, with the
// field's own top and bottom.
constexpr short kLabelWidth = 200;

// Closes the compiled PPD however Initialize leaves.
class OpenPPD {
  public:
    // The PPD is opened once, here, and the status is kept so that the destructor knows whether
    // there is anything to close.
    explicit OpenPPD(PMTicketRef printerInfo) {
        status_ = ppdOpenCompiledPPDFromTicket(printerInfo, &context_, &file_);
    }
    // Only a successful open is closed; after a failed open, context_ and file_ are never passed
    // back to the library.
    ~OpenPPD() {
        if (status_ == kPPDNoErr) ppdCloseCompiledPPDFromTicket(context_, file_);
    }
    // Copying is refused because two copies would each close the same PPD.
    OpenPPD(const OpenPPD&) = delete;
    OpenPPD& operator=(const OpenPPD&) = delete;
    OSStatus status() const { return status_; }
    PPDContextViel get() const { return context_; }

  private:
    OSStatus status_ = kPPDOpenErr;
    PPDContextViel context_ = nullptr;
    PPDFileRef file_ = nullptr;
};

// The templates give positions inside the pane; the toolbox places controls in window
// coordinates, so each is moved by the pane's origin.
ControlRef NewPaneControl(SInt16 templateID, ControlRef pane) {
    // Null when the template cannot be loaded; every caller then skips that control and leaves its
    // slot empty.
    ControlRef control = GetNewControl(templateID, GetControlOwner(pane));
    if (!control) return nullptr;
    Rect paneBounds, bounds;
    GetControlBounds(pane, &paneBounds);
    GetControlBounds(control, &bounds);
    // Example: a template at left 10, top 20 in a pane whose bounds start at (100, 40) ends up at
    // (110, 60) in the window.
    MoveControl(control, static_cast<SInt16>(bounds.left + paneBounds.left),
                static_cast<SInt16>(bounds.top + paneBounds.top));
    return control;
}

// The right-aligned label beside a field.
ControlRef MakeFieldLabel(ControlRef field, ControlRef pane, const std::string& text) {
    Rect fieldBounds;
    GetControlBounds(field, &fieldBounds);
    // The Rect fields are in top, left, bottom, right order.
    const Rect bounds{fieldBounds.top, static_cast<short>(fieldBounds.left - kLabelWidth),
                      fieldBounds.bottom, static_cast<short>(fieldBounds.left - kLabelGap)};
    ControlFontStyleRec style;
    // Only the justification bit is set in flags, so just is the one field of style that is used.
    style.flags = kControlUseJustMask;
    style.just = teFlushRight;
    ControlRef label = nullptr;
    if (CreateStaticTextControl(GetControlOwner(pane), &bounds, text, &style, &label) != noErr)
        return nullptr;
    EmbedControl(label, pane);
    return label;
}

// One text field of the panel: its template, label text, key filter, the scripts it takes
// from the keyboard, and its context slots.
struct TextField {
    SInt16 templateID;
    const char* label;
    ControlKeyFilterUPP filter;
    ControlKeyScriptBehavior script;
    // Pointers to members let the one kFields table drive creation here, and hiding and showing in
    // UpdateModeFields.
    ControlRef JobRoutingContext::*field;
    ControlRef JobRoutingContext::*labelControl;
};

// Names are typed in the user's own script, through an input method where it takes one; the
// PIN and the fax number take digits (and dialling signs) alone, which come as keys.
constexpr ControlKeyScriptBehavior kAnyScript = kControlKeyScriptBehaviorAllowAnyScript;
constexpr ControlKeyScriptBehavior kKeysAlone = kControlKeyScriptBehaviorRequiresRoman;
// The order of this table is the order in which the fields are made and labelled.
constexpr TextField kFields[] = {
    {kUserNameFieldID, "User Name:", UserNameInterruptHandler, kAnyScript,
     &JobRoutingContext::UserNameFieldControl, &JobRoutingContext::UserNameFieldStatic},
    {kPINFieldID, "PIN(####, 1-6):", PINFilter, kKeysAlone,
     &JobRoutingContext::PrivateCodeFieldControl, &JobRoutingContext::PrivateCodeFieldStatic},
    {kRecipientFieldID, "Recipient Name:", GeneralMaxInterruptHandler, kAnyScript,
     &JobRoutingContext::RecipientNameFieldControl, &JobRoutingContext::RecipientNameFieldStatic},
    {kPhoneFieldID, "Fax #:", PhoneNumericFilter, kKeysAlone,
     &JobRoutingContext::TelephoneNumberFieldControl,
     &JobRoutingContext::TelephoneNumberFieldStatic},
    {kStationFieldID, "Station Name:", StationNameFilter, kAnyScript,
     &JobRoutingContext::StationNameFieldControl, &JobRoutingContext::StationNameFieldStatic},
};

// Installs proc for one control event kind, with the context as user data; null on failure, and
// Terminate removes only non-null handlers.
EventHandlerRef InstallHandler(ControlRef control, EventHandlerProcPtr proc, UInt32 kind,
                               JobRoutingContext* context) {
    const EventTypeSpec eventType{kEventClassControl, kind};
    EventHandlerRef handler = nullptr;
    if (InstallControlEventHandler(control, NewEventHandlerUPP(proc), 1, &eventType, context,
                                   &handler) != noErr)
        return nullptr;
    return handler;
}

// Needs context->parentUserPane and the PrintTo list and header already filled in by MakeControls,
// which calls this last.
void MakeRoutingControls(JobRoutingContext* context, PPDContextViel ppd, std::int16_t mainIndex) {
    ControlRef pane = context->parentUserPane;
    ControlRef group = NewPaneControl(kPrintToGroupID, pane);
    context->printToGroupControl = group;
    if (group) EmbedAndShowControl(group, pane);

    // The radio count is the smallest of the header's numOptions (a negative count taken as 0),
    // the list's size and the six radio slots. Example: numOptions 8 with 7 list entries gives 6
    // radios.
    const std::size_t options =
        std::min<std::size_t>({static_cast<std::size_t>(std::max<std::int16_t>(
                                   context->PPDPrintToUIHeader.numOptions, 0)),
                               context->PPDPrintToArrayRef.size(), kMaxRadioButtons});
    // Without the group there is nothing to embed radios in, so none are made.
    for (std::size_t i = 0; group && i < options; ++i) {
        const KeywordInfoArray& option = context->PPDPrintToArrayRef[i];
        // Radio templates are consecutive, so position i uses template 7121 + i, from 7121 to
        // 7126.
        ControlRef radio = NewPaneControl(static_cast<SInt16>(kFirstRadioID + i), pane);
        if (!radio) continue;
        context->printToControls[i] = radio;
        SetControlTitleWithCFString(radio, Localized(*context, option[kInfoOptionKeyword]));
        EmbedAndShowControl(radio, group);
        // A forbidden option still gets its radio, but that radio is disabled.
        if (option[kInfoForbidden] == kForbiddenTrue) DisableControl(radio);
    }

    if (group) {
        SetControlValue(group, context->ptDefault);
        Str255 name{};
        // name starts zeroed, so a lookup that writes nothing leaves the group with an empty
        // title.
        ppdGetMainString(ppd, mainIndex, name);
        SetControlTitleWithCFString(group, Localized(*context, StringFromPString(name)));
        EmbedAndShowControl(group, pane);
    }
    context->printToLabel = NewPaneControl(kPrintToLabelID, pane);
    if (context->printToLabel) {
        SetControlText(context->printToLabel, Localized(*context, "Print To:"));
        EmbedAndShowControl(context->printToLabel, pane);
    }
    // Each click on the group runs MyControlInterruptHandler with the event, which shows the
    // fields of the chosen mode and moves the focus.
    if (group) {
        SetControlValue(group, context->ptDefault);
        context->myControlHandler =
            InstallHandler(group, MyControlInterruptHandler, kEventControlHit, context);
    }

    // Fields are embedded but not shown; UpdateModeFields decides which of them are visible for
    // the current mode.
    for (const TextField& entry : kFields) {
        ControlRef field = NewPaneControl(entry.templateID, pane);
        if (!field) continue;
        context->*entry.field = field;
        EmbedControl(field, pane);
        context->*entry.labelControl =
            MakeFieldLabel(field, pane, Localized(*context, entry.label));
        SetEditTextKeyFilter(field, entry.filter);
        // The script behaviour from the table is passed by address with its own size.
        SetControlData(field, kControlEntireControl, kControlEditTextKeyScriptBehaviorTag,
                       sizeof entry.script, &entry.script);
    }

    // The cover-sheet controls are made for every localization except Japanese, Korean, zh_CN and
    // zh_TW; without a bundle the localization is "English", so they are made.
    const std::string localization = PreferredLocalization(*context);
    const bool coverSheet = localization != "Japanese" && localization != "Korean" &&
                            localization != "zh_CN" && localization != "zh_TW";
    if (coverSheet) {
        // The control is stored even when null, so later code can test the slot.
        if ((context->CheckBoxControl = NewPaneControl(kCoverSheetCheckBoxID, pane))) {
            SetControlTitleWithCFString(context->CheckBoxControl,
                                        Localized(*context, "Include Cover Sheet"));
            EmbedControl(context->CheckBoxControl, pane);
            context->CheckBoxCtlHandler =
                InstallHandler(context->CheckBoxControl, ToggleEditCoverSheetButton,
                               kEventControlValueFieldChanged, context);
        }
        if ((context->EditButtonControl = NewPaneControl(kEditCoverSheetButtonID, pane))) {
            SetControlTitleWithCFString(context->EditButtonControl,
                                        Localized(*context, "Edit Cover Sheet..."));
            EmbedControl(context->EditButtonControl, pane);
            // The edit button starts inactive; ToggleEditCoverSheetButton activates it only while
            // the check box is checked.
            DeactivateControl(context->EditButtonControl);
            context->EditCoverSheetHandler = InstallHandler(
                context->EditButtonControl, OpenEditCoverSheetDlog, kEventControlHit, context);
        }
    }
    // printButton is the window's default button, looked up in MakeControls; without one, no print
    // handler is installed.
    if (context->printButton)
        context->PrintButtonHandler = InstallHandler(context->printButton, printButtonEventHandler,
                                                     kEventControlHit, context);
}

// The PPD's checks and the controls they allow: 0, or the status with which the panel declines.
OSStatus MakeControls(JobRoutingContext* context, PMTicketRef printerInfo, ControlRef pane) {
    // The destructor closes the PPD on every return below.
    OpenPPD ppd(printerInfo);
    // A PPD that cannot be read cannot show the printer to be ours: the panel declines.
    if (ppd.status() != kPPDNoErr) return kPDEDeclineErr;
    context->encoding = kSystemTextEncoding;
    // A PPD that is not a Quorvan printer's, or that lacks the "P" feature token, makes the panel
    // decline.
    if (!IsQuorvanPrinter(ppd.get()) || !QorFeatureSupported(ppd.get(), kJobRoutingFeature))
        return kPDEDeclineErr;
    setInstallableOptions(ppd.get(), printerInfo);

    Str255 keyword{};
    PStringFromString(jr::kPrintTo, keyword);
    // An index of 0 means the keyword is absent. A PrintTo that is absent, is not a UI keyword or
    // offers fewer than two choices gives kPDENoContextErr, not a decline.
    const std::int16_t mainIndex = ppdGetMainIndex(ppd.get(), keyword);
    if (mainIndex == 0 || ppdGetUIKeyType(ppd.get(), mainIndex) != kPPDUIKey ||
        ppdCountUIOptions(ppd.get(), mainIndex) < 2)
        return kPDENoContextErr;
    // The list is cleared and refilled only when the header can be read; otherwise it keeps its
    // earlier contents.
    if (ppdGetUIHeader(ppd.get(), mainIndex, &context->PPDPrintToUIHeader)) {
        context->PPDPrintToArrayRef.clear();
        GetUIListFromPPD(ppd.get(), &context->PPDPrintToArrayRef, &context->PPDPrintToUIHeader,
                         &context->ptDefault);
    }

    // Looked up before the controls are made, because MakeRoutingControls installs its handler on
    // this button.
    GetWindowDefaultButton(GetControlOwner(pane), &context->printButton);
    // Stored before MakeRoutingControls, which reads the pane from the context.
    context->parentUserPane = pane;
    MakeRoutingControls(context, ppd.get(), mainIndex);
    return kPDENoErr;
}

// The field is enabled as well as shown; the label is only shown.
void ShowField(ControlRef field, ControlRef label) {
    SetControlVisibility(field, true, true);
    EnableControl(field);
    SetControlVisibility(label, true, true);
}

// Every field, label, the check box and the edit button are hidden first, so a mode shows only its
// own controls. userClick decides whether the keyboard focus moves.
void UpdateModeFields(JobRoutingContext* context, bool userClick) {
    for (const TextField& entry : kFields) {
        DisableControl(context->*entry.field);
        SetControlVisibility(context->*entry.field, false, true);
        SetControlVisibility(context->*entry.labelControl, false, true);
    }
    SetControlVisibility(context->CheckBoxControl, false, true);
    SetControlVisibility(context->EditButtonControl, false, true);

    // p stays -1 when the group is missing or inactive, which matches no mode, so everything stays
    // hidden.
    int p = -1;
    if (context->printToGroupControl && IsControlActive(context->printToGroupControl)) {
        // Control values count from 1 and positions from 0: a value of 2 gives p = 1, fax.
        // ptDefault then holds the 0-based position.
        p = GetControlValue(context->printToGroupControl) - 1;
        context->ptDefault = static_cast<std::int16_t>(p);
    }
    WindowRef window = GetControlOwner(context->parentUserPane);
    if (p == kPositionFax) {
        ShowField(context->RecipientNameFieldControl, context->RecipientNameFieldStatic);
        ShowField(context->TelephoneNumberFieldControl, context->TelephoneNumberFieldStatic);
        ShowField(context->StationNameFieldControl, context->StationNameFieldStatic);
        SetControlVisibility(context->CheckBoxControl, true, true);
        SetControlVisibility(context->EditButtonControl, true, true);
        if (userClick)
            SetKeyboardFocus(window, context->RecipientNameFieldControl, kControlEditTextPart);
    } else if (p >= kPositionConfidential && p <= kPositionVerify) {
        if (p == kPositionConfidential)
            ShowField(context->PrivateCodeFieldControl, context->PrivateCodeFieldStatic);
        ShowField(context->UserNameFieldControl, context->UserNameFieldStatic);
        if (userClick)
            SetKeyboardFocus(window, context->UserNameFieldControl, kControlEditTextPart);
    }
}

}  // namespace

// Example: "aé" is the bytes 61 C3 A9; with bytes = 2, end lands on A9, a continuation byte, and
// backs off to 1, giving "a". With bytes = 3 or more the whole text is returned.
std::string CutText(std::string_view text, std::size_t bytes) {
    std::size_t end = std::min(text.size(), bytes);
    // Back off continuation bytes so that the cut falls between characters.
    if (end < text.size())
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

// Without a bundle this is "English", which keeps the cover-sheet controls.
std::string PreferredLocalization(const JobRoutingContext& context) {
    return context.theBundleRef ? context.theBundleRef->preferredLocalization()
                                : std::string("English");
}

std::string Localized(const JobRoutingContext& context, std::string_view key) {
    return context.theBundleRef ? context.theBundleRef->localizedString(key) : std::string(key);
}

// Null when there is no field or the read fails. With clear set, the password data is read in two
// steps: its size first, then the bytes.
std::optional<std::string> FieldText(ControlRef field, bool clear) {
    if (!field) return std::nullopt;
    std::string text;
    if (!clear) {
        if (CopyControlText(field, &text) != noErr) return std::nullopt;
        return text;
    }
    Size size = 0;
    if (GetControlDataSize(field, kControlEntireControl, kControlEditTextPasswordTag, &size) !=
        noErr)
        return std::nullopt;
    // A reported size of 0 gives an empty string without a second read.
    text.resize(static_cast<std::size_t>(size));
    if (size > 0 && GetControlData(field, kControlEntireControl, kControlEditTextPasswordTag, size,
                                   text.data(), &size) != noErr)
        return std::nullopt;
    return text;
}

OSStatus InitContext(JobRoutingContext&) {
    // Every field starts empty by its own initializer.
    return kPDENoErr;
}

// The session is stored before any check can return, so Sync and the handlers can find it.
OSStatus Initialize(JobRoutingContext* context, PMPDEFlags* flags, std::int32_t,
                    ControlRef parentUserPane, PMPrintSession printSession) {
    if (!context || !printSession) return kPDEDeclineErr;
    context->thisPrintSession = printSession;

    PMTicketRef printerInfo = nullptr;
    // Without a printer-info ticket no controls are made, but Sync still runs.
    const bool haveTicket =
        GetTicketFromSession(printSession, kPDE_PMPrinterInfoRef, &printerInfo) == kPDENoErr;
    OSStatus status = kPDENoErr;
    if (haveTicket) {
        // The USB test comes before the PPD status, so a USB printer makes the panel decline even
        // when it has a compiled PPD.
        status = PMTicketGetItem(printerInfo, kPMTopLevel, kPMTopLevel, kPMCompiledPPDKey, nullptr);
        if (IsUSBPrinter(printSession)) return kPDEDeclineErr;
        // A printer without a PPD (a driverless queue) is not shown to be ours either.
        if (status != kPMNoError) return kPDEDeclineErr;
    }
    // A null pane skips the controls and leaves only the settings sync.
    if (haveTicket && status == kPMNoError && parentUserPane) {
        status = MakeControls(context, printerInfo, parentUserPane);
        if (status != kPDENoErr) return status;
    }

    if (flags) *flags = 0;
    status = Sync(context, printSession, true);
    // A missing sync key is reported as success; every other status from Sync is returned as it
    // is.
    return status == kPDESyncKeyNotFound ? kPDENoErr : status;
}

// A null event means a direct call: the focus is not moved and no next handler is called.
OSStatus MyControlInterruptHandler(EventHandlerCallRef call, EventRef event, void* userData) {
    auto* context = static_cast<JobRoutingContext*>(userData);
    if (context) UpdateModeFields(context, event != nullptr);
    if (event) return CallNextEventHandler(call, event);
    return noErr;
}

// The event is passed on before the check box's value is read.
OSStatus ToggleEditCoverSheetButton(EventHandlerCallRef call, EventRef event, void* userData) {
    if (event) CallNextEventHandler(call, event);
    auto* context = static_cast<JobRoutingContext*>(userData);
    if (!context || !context->CheckBoxControl || !context->EditButtonControl) return noErr;
    if (GetControl32BitValue(context->CheckBoxControl) == kControlCheckBoxCheckedValue)
        ActivateControl(context->EditButtonControl);
    else
        DeactivateControl(context->EditButtonControl);
    return noErr;
}

bool IsUSBDeviceLine(std::string_view firstLine) {
    return firstLine.find("usb") != std::string_view::npos;
}

// Every failure gives false, so a printer that cannot be checked is never declined as USB.
bool IsUSBPrinter(PMPrintSession printSession) {
    PMPrinter printer = nullptr;
    if (PMSessionGetCurrentPrinter(printSession, &printer) != kPMNoError) return false;
    const std::string queue(PMPrinterGetID(printer));
    // Without a queue name there is nothing to ask lpstat about.
    if (queue.empty()) return false;

    // A non-empty QOR_LPSTAT replaces the default program.
    const char* program = std::getenv(kLpstatVariable);
    if (!program || !*program) program = kLpstatPath;
    // The queue name travels as one argument, never through a shell.
    const qor::core::ProcessResult answer =
        qor::core::RunProcess(program, {"lpstat", "-v", queue}, {.timeLimit = kLpstatTimeLimit});
    // An answer cut off by the time limit is no answer.
    if (answer.outcome == qor::core::ProcessResult::Outcome::TimedOut) return false;
    const std::string_view output = answer.output;
    // The first line, up to the first newline or the whole output when there is none, cut to at
    // most 99 characters.
    const std::string_view line = output.substr(0, output.find('\n')).substr(0, kLpstatLineLength);
    return IsUSBDeviceLine(line);
}

// Removes each installed handler and disposes each control, setting every slot to null, and also
// clears the stored session.
void Terminate(JobRoutingContext& context) {
    context.thisPrintSession = nullptr;
    // A handler that was never installed is null and is only reset.
    for (EventHandlerRef* handler :
         {&context.myControlHandler, &context.myPhoneTextHandler, &context.EditCoverSheetHandler,
          &context.CheckBoxCtlHandler, &context.PrintButtonHandler}) {
        if (*handler) RemoveEventHandler(*handler);
        *handler = nullptr;
    }
    // The panel's controls go with it, so that a pane reused by the host is left clean.
    for (ControlRef& radio : context.printToControls) {
        DisposeControl(radio);
        radio = nullptr;
    }
    for (ControlRef* control :
         {&context.printToGroupControl, &context.printToLabel, &context.UserNameFieldControl,
          &context.UserNameFieldStatic, &context.PrivateCodeFieldControl,
          &context.PrivateCodeFieldStatic, &context.RecipientNameFieldControl,
          &context.RecipientNameFieldStatic, &context.TelephoneNumberFieldControl,
          &context.TelephoneNumberFieldStatic, &context.StationNameFieldControl,
          &context.StationNameFieldStatic, &context.CheckBoxControl, &context.EditButtonControl}) {
        DisposeControl(*control);
        *control = nullptr;
    }
}

// The frame's view of this panel.
struct JobRoutingPanel {
    // Static adapters through which the plug-in frame reaches the panel; each one forwards to the
    // jrpanel function of the same name.
    static constexpr const pde::PanelConstants& kConstants = pde::kJobRoutingPanel;
    using Context = JobRoutingContext;
    static OSStatus InitContext(Context& c) { return jrpanel::InitContext(c); }
    static OSStatus Initialize(Context* c, PMPDEFlags* flags, std::int32_t ref, ControlRef pane,
                               PMPrintSession session) {
        return jrpanel::Initialize(c, flags, ref, pane, session);
    }
    static OSStatus Sync(Context* c, PMPrintSession session, Boolean direction) {
        return jrpanel::Sync(c, session, direction);
    }
    static OSStatus GetSummaryText(Context* c, QorArrayRef* titles, QorArrayRef* summaries) {
        return jrpanel::GetSummaryText(c, titles, summaries);
    }
    static void Terminate(Context& c) { jrpanel::Terminate(c); }
};

}  // namespace qor::jrpanel

// Exports the factory through which the plug-in frame creates this panel.
QOR_PDE_EXPORT_FACTORY(JobRoutingPluginFactory, qor::jrpanel::JobRoutingPanel)
