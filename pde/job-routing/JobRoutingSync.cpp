// Moves the Job Routing settings between the panel and the print-settings ticket, and gives
// the panel's part of the print dialog's summary.
#include <string>
#include <vector>

#include "JobRoutingOptions.h"
#include "JobRoutingPanel.h"
#include "Objects.h"
#include "PrintSession.h"
#include "TicketHelpers.h"

namespace qor::jrpanel {

namespace {

using core::Dictionary;

// Any status other than kPMNoError gives nullopt, so every caller treats a key the ticket lacks
// and a failed read the same way.
std::optional<std::string> TicketText(PMTicketRef ticket, std::string_view key) {
    std::string value;
    if (PMTicketGetCFString(ticket, kPMTopLevel, kPMTopLevel, key, &value) != kPMNoError)
        return std::nullopt;
    return value;
}

// A cover-sheet option restored into its pending text and its display copy.
struct CoverSheetOption {
    std::string_view key;
    // A member pointer into CoverSheetFields; the ->* uses below apply it to a JobRoutingContext,
    // which the language then requires to be or derive from CoverSheetFields.
    std::optional<std::string> CoverSheetFields::*pending;
    std::string CoverSheetFields::*display;
};

// Restore reads and Store writes every row of this table, and Reset clears only each row's display
// copy, so a row added here takes part in all three.
constexpr CoverSheetOption kSenderOptions[] = {
    {jr::kCSName, &CoverSheetFields::SenderNameFieldText, &CoverSheetFields::faxCoverName},
    {jr::kCSCompany, &CoverSheetFields::CompanyNameFieldText, &CoverSheetFields::faxCoverCompany},
    {jr::kCSAddr1, &CoverSheetFields::AddressFieldText1, &CoverSheetFields::faxCoverAddress1},
    {jr::kCSAddr2, &CoverSheetFields::AddressFieldText2, &CoverSheetFields::faxCoverAddress2},
    {jr::kCSSendFax, &CoverSheetFields::SendingFaxFieldText, &CoverSheetFields::faxCoverFax},
    {jr::kCSSendVoice, &CoverSheetFields::VoiceFieldText, &CoverSheetFields::faxCoverVoice},
    {jr::kCSEmail, &CoverSheetFields::EmailFieldText, &CoverSheetFields::faxCoverEmail},
};
// Kept outside the sender table because Restore and Store handle the recipient, voice and page
// options at their own points.
constexpr CoverSheetOption kRecipientOption{
    jr::kCSRecipient, &CoverSheetFields::RecipientNameFieldText, &CoverSheetFields::recText};
constexpr CoverSheetOption kRecVoiceOption{
    jr::kCSRecVoice, &CoverSheetFields::RecVoiceNumberFieldText, &CoverSheetFields::recVoiceText};
constexpr CoverSheetOption kPagesOption{jr::kCSPages, &CoverSheetFields::PagesFieldText,
                                        &CoverSheetFields::faxCoverPages};

// A text the ticket holds becomes, decoded, a pending text and its display copy; one it lacks
// leaves both as they are.
void RestoreText(PMTicketRef ticket, std::string_view key, std::optional<std::string>& pending,
                 std::string& display) {
    // The display copy is built from the decoded text before that text is moved into the pending
    // slot; swapping the two steps would hand DisplayCopy a moved-from string.
    if (auto value = TicketText(ticket, key)) {
        std::string plain = jr::decodeSpecialCharacters(*value);
        display = DisplayCopy(plain);
        pending = std::move(plain);
    }
}

void RestoreCoverSheetOption(JobRoutingContext* context, PMTicketRef ticket,
                             const CoverSheetOption& option) {
    // Applies the option's two member pointers to this context, so one table row reaches both the
    // pending text and its display copy.
    RestoreText(ticket, option.key, context->*option.pending, context->*option.display);
}

// Returns the panel to a blank state: first radio selected, check box off, five fields and their
// pending texts emptied, and comment lines and display copies cleared. Null controls are skipped.
void Reset(JobRoutingContext* context) {
    if (context->printToGroupControl) SetControlValue(context->printToGroupControl, 1);
    if (context->CheckBoxControl) SetControl32BitValue(context->CheckBoxControl, 0);
    ToggleEditCoverSheetButton(nullptr, nullptr, context);
    // A field whose key the ticket lacks keeps this empty text, because Restore only writes the
    // fields the ticket has.
    for (ControlRef field :
         {context->UserNameFieldControl, context->PrivateCodeFieldControl,
          context->RecipientNameFieldControl, context->TelephoneNumberFieldControl,
          context->StationNameFieldControl})
        if (field) SetControlText(field, "");
    context->UserNameFieldText.reset();
    context->RecipientNameFieldText.reset();
    context->PrivateCodeFieldText.reset();
    context->StationNameFieldText.reset();
    context->TelephoneNumberFieldText.reset();
    for (auto& comment : context->CommentsFieldText) comment.reset();
    context->phoneText.clear();
    for (const auto& option : kSenderOptions) (context->*option.display).clear();
    for (auto& comment : context->faxCoverComments) comment.clear();
    context->recText.clear();
    context->recVoiceText.clear();
    context->faxCoverPages.clear();
}

// Radio values are 1-based, so index i selects value i + 1. With the first radio disabled and the
// second enabled, the group gets 2. Null or disabled radios are passed over, and with none enabled
// the group is left as it was.
void SelectFirstEnabledOption(JobRoutingContext* context) {
    for (std::size_t i = 0; i < context->printToControls.size(); ++i) {
        ControlRef radio = context->printToControls[i];
        if (radio && IsControlEnabled(radio)) {
            SetControlValue(context->printToGroupControl, static_cast<SInt16>(i + 1));
            return;
        }
    }
}

void SetFieldFromTicket(ControlRef field, PMTicketRef ticket, std::string_view key) {
    // The field keeps its current text when the key is missing or the control is null.
    if (auto value = TicketText(ticket, key); value && field)
        SetControlText(field, jr::decodeSpecialCharacters(*value));
}

OSStatus Restore(JobRoutingContext* context, PMTicketRef ticket) {
    Dictionary* ppdDict = nullptr;
    OSStatus status = PMTicketGetPPDDict(ticket, kPMTopLevel, kPMTopLevel, &ppdDict);
    // Without a PPD dictionary the panel is not reset at all; a successful read that still yields
    // a null dictionary returns that success status.
    if (status != kPMNoError || !ppdDict) return status;
    // Without a stored page count the editor shows none, since none is printed: a count shown
    // there but never touched would not reach the job.
    Reset(context);

    const core::Value* printTo = ppdDict->find(jr::kPrintTo);
    // With no PrintTo entry the panel stays in its reset state and none of the ticket's texts are
    // read.
    if (!printTo) return kPDENoErr;
    // Stays -1 when the value is not a string or matches no pair, which sends the choice to the
    // first enabled radio.
    std::int16_t position = -1;
    if (const std::string* keyword = printTo->asString())
        position = FindPPDKeyPairsMatch(&context->PPDPrintToArrayRef, jr::kPrintTo, *keyword);
    // The match position is 0-based, so a match at index 2 selects radio value 3.
    if (position >= 0 && context->printToGroupControl)
        SetControlValue(context->printToGroupControl, static_cast<SInt16>(position + 1));
    else if (context->printToGroupControl)
        SelectFirstEnabledOption(context);

    SetFieldFromTicket(context->UserNameFieldControl, ticket, jr::kUserName);
    // The job-name key fills the recipient name field.
    SetFieldFromTicket(context->RecipientNameFieldControl, ticket, jr::kJobName);
    // The PIN is digits only, so it is kept as it was stored.
    if (auto pin = TicketText(ticket, jr::kHoldKey)) {
        context->PrivateCodeFieldText = *pin;
        if (context->PrivateCodeFieldControl)
            SetControlText(context->PrivateCodeFieldControl, *pin);
    }
    RestoreCoverSheetOption(context, ticket, kRecipientOption);
    // Only the pending text and its display copy are set here; the phone control itself is filled
    // at the end of Restore.
    RestoreText(ticket, jr::kPhoneNumber, context->TelephoneNumberFieldText, context->phoneText);
    RestoreCoverSheetOption(context, ticket, kRecVoiceOption);
    SetFieldFromTicket(context->StationNameFieldControl, ticket, jr::kStationID);

    const auto coverSheet = TicketText(ticket, jr::kCoverSheet);
    // The box is checked only when the stored text equals kCoverSheetOn exactly; any other text,
    // or none, leaves it off.
    if (context->CheckBoxControl)
        SetControl32BitValue(context->CheckBoxControl,
                             coverSheet && *coverSheet == jr::kCoverSheetOn ? 1 : 0);
    // Runs after the box has its restored value, as in Reset after the box is cleared.
    ToggleEditCoverSheetButton(nullptr, nullptr, context);

    for (const auto& option : kSenderOptions) RestoreCoverSheetOption(context, ticket, option);
    // Comment line i uses the key jr::kCSComments[i], for i from 0 to kCommentLines - 1.
    for (std::size_t i = 0; i < kCommentLines; ++i)
        RestoreText(ticket, jr::kCSComments[i], context->CommentsFieldText[i],
                    context->faxCoverComments[i]);
    RestoreCoverSheetOption(context, ticket, kPagesOption);

    if (context->TelephoneNumberFieldText && context->TelephoneNumberFieldControl)
        SetControlText(context->TelephoneNumberFieldControl, *context->TelephoneNumberFieldText);
    // Returns success once the PrintTo entry is found; keys missing from the ticket are not
    // reported.
    return kPDENoErr;
}

OSStatus Store(JobRoutingContext* context, PMTicketRef ticket) {
    OSStatus status = kPDENoErr;
    ControlRef group = context->printToGroupControl;
    // An inactive or missing group writes no PPD choice.
    if (group && IsControlActive(group)) {
        // Radio value 0 gives -1, and a value past the PPD array gives an index out of range; both
        // skip the write, as does a failed dictionary read.
        const int chosen = GetControlValue(group) - 1;
        Dictionary* ppdDict = nullptr;
        if (chosen >= 0 && static_cast<std::size_t>(chosen) < context->PPDPrintToArrayRef.size() &&
            PMTicketGetPPDDict(ticket, kPMTopLevel, kPMTopLevel, &ppdDict) == kPMNoError &&
            ppdDict) {
            const KeywordInfoArray& option = context->PPDPrintToArrayRef[chosen];
            // Sets the chosen pair's main keyword to its option keyword in the ticket's PPD
            // dictionary.
            ppdDict->set(option[kInfoMainKeyword], option[kInfoOptionKeyword]);
        }
    }
    auto put = [&](std::string_view key, std::string_view value) {
        // Each put replaces status, so Store returns the result of the last write, the encoding
        // written at the end.
        status = PMTicketSetCFString(ticket, jr::kClientID, key, value, false);
    };
    auto putField = [&](std::string_view key, ControlRef field, bool clear) {
        // A field with no text is written as an empty string.
        put(key, jr::encodeSpecialCharacters(FieldText(field, clear).value_or("")));
    };
    putField(jr::kUserName, context->UserNameFieldControl, false);
    putField(jr::kJobName, context->RecipientNameFieldControl, false);
    putField(jr::kHoldKey, context->PrivateCodeFieldControl, true);
    putField(jr::kPhoneNumber, context->TelephoneNumberFieldControl, false);
    putField(jr::kStationID, context->StationNameFieldControl, false);
    const bool coverSheet =
        context->CheckBoxControl && GetControl32BitValue(context->CheckBoxControl) != 0;
    // The cover-sheet key is always written, on or off.
    put(jr::kCoverSheet, coverSheet ? jr::kCoverSheetOn : jr::kCoverSheetOff);

    // A pending text stays pending after the store, so that storing again (the host may store
    // several times before printing) writes the same cover sheet instead of empty texts.
    auto putPending = [&](std::string_view key, const std::optional<std::string>& pending) {
        // A text never entered is written as an empty string.
        put(key, pending ? jr::encodeSpecialCharacters(*pending) : std::string());
    };
    putPending(jr::kCSRecipient, context->RecipientNameFieldText);
    putPending(jr::kCSRecVoice, context->RecVoiceNumberFieldText);
    for (const auto& option : kSenderOptions) putPending(option.key, context->*option.pending);
    for (std::size_t i = 0; i < kCommentLines; ++i)
        putPending(jr::kCSComments[i], context->CommentsFieldText[i]);
    putPending(jr::kCSPages, context->PagesFieldText);
    put(jr::kEncodingStr, PreferredLocalization(*context));
    return status;
}

// "Fax #:" gives "Fax #": a label that ends with colons loses them at both ends.
std::string SummaryTitle(std::string label) {
    // Only a label ending in ':' is trimmed, so ":Fax" comes back unchanged.
    if (label.empty() || label.back() != ':') return label;
    const auto first = label.find_first_not_of(':');
    // A label made only of colons, such as "::", gives an empty title.
    if (first == std::string::npos) return {};
    const auto last = label.find_last_not_of(':');
    // For "::Name::", first is 2 and last is 5, giving substr(2, 4) == "Name".
    return label.substr(first, last - first + 1);
}

}  // namespace

OSStatus Sync(JobRoutingContext* context, PMPrintSession printSession, Boolean syncDirection) {
    // Returns without running the interrupt handler when either argument is null.
    if (!context || !printSession) return kPDESyncNoSessionErr;
    PMTicketRef ticket = nullptr;
    OSStatus status = GetTicketRef(printSession, kPDE_PMPrintSettingsRef, &ticket);
    if (status == kPDENoErr) {
        // 1 restores the panel from the ticket and 0 stores it; any other value does neither.
        if (syncDirection == 1)
            status = Restore(context, ticket);
        else if (syncDirection == 0)
            status = Store(context, ticket);
    }
    // Runs after either direction, and also when the ticket could not be fetched.
    MyControlInterruptHandler(nullptr, nullptr, context);
    return status;
}

OSStatus GetSummaryText(JobRoutingContext* context, QorArrayRef* titleArray,
                        QorArrayRef* summaryArray) {
    if (!context) return kPDENoContextErr;
    std::vector<std::string> titles, values;
    ControlRef group = context->printToGroupControl;
    const bool active = group && IsControlActive(group);
    if (active) {
        static constexpr const char* kLabels[] = {
            "Printer",      "Fax",           "Confidential Print",
            "Repeat Print", "Reserve Print", "Verify Print"};
        const int position = context->ptDefault;
        // ptDefault holds the position left by the last summary call; values 1 to 5 pick that
        // label, and anything else, including -1 or 0, gives "Printer". For example, 1 gives
        // "Fax".
        const char* label = position >= 1 && position <= 5 ? kLabels[position] : kLabels[0];
        titles.push_back(Localized(*context, "Print To:"));
        values.push_back(Localized(*context, label));
    }
    // A 0-based radio index, or -1 when the group is missing or inactive; it is saved in ptDefault
    // for the next call.
    const int p = active ? GetControlValue(group) - 1 : -1;
    context->ptDefault = static_cast<std::int16_t>(p);

    std::vector<std::pair<ControlRef, ControlRef>> fields;
    // Fax lists three fields; the positions from kPositionConfidential through kPositionVerify
    // list the user name, and Confidential also lists the PIN.
    if (p == kPositionFax) {
        fields = {{context->RecipientNameFieldStatic, context->RecipientNameFieldControl},
                  {context->TelephoneNumberFieldStatic, context->TelephoneNumberFieldControl},
                  {context->StationNameFieldStatic, context->StationNameFieldControl}};
    } else if (p >= kPositionConfidential && p <= kPositionVerify) {
        fields = {{context->UserNameFieldStatic, context->UserNameFieldControl}};
        if (p == kPositionConfidential)
            fields.emplace_back(context->PrivateCodeFieldStatic, context->PrivateCodeFieldControl);
    }
    for (const auto& [label, field] : fields) {
        // The PIN's shown text is its mask, so the summary never shows the digits.
        auto title = FieldText(label);
        auto value = FieldText(field);
        // A pair missing either its label text or its value is skipped as a whole, so titles and
        // values stay the same length and in step.
        if (!title || !value) continue;
        titles.push_back(SummaryTitle(*title));
        values.push_back(*value);
    }

    core::Ref titleList = core::makeStringArray(titles);
    core::Ref valueList = core::makeStringArray(values);
    // On failure neither out-parameter is written.
    if (!titleList || !valueList) return kPDEMemFullErr;
    // Ownership passes to the caller through release; with a null out-pointer the list is never
    // released, so it is freed when its Ref goes out of scope.
    if (titleArray) *titleArray = titleList.release();
    if (summaryArray) *summaryArray = valueList.release();
    return kPDENoErr;
}

}  // namespace qor::jrpanel
