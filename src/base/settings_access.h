// Read access to the live settings. The settings object implements it;
// tests hand the logic a fake that returns values they filled in.
#pragma once

#include "base/settings_values.h"

namespace qm {

// Gives callers single settings by name while an implementer supplies just one function, values().
// The accessors are non-virtual and keep no copy: each one calls values() again and picks out a
// field, so a fake that fills in a SettingsValues serves them all. Texts, lists and fonts come
// back as references into that object, flags and numbers as copies.
class SettingsAccess {
public:
    virtual ~SettingsAccess() = default;
    // Must refer to an object that outlives the call, because accessors pass on references into
    // it; a temporary would leave them dangling. Settings without an accessor, such as
    // smtpSecurity and smtpUser, are read through this directly.
    virtual const SettingsValues &values() const = 0;

    bool smtpSelected() const { return values().smtpButton; }
    const std::string &smtpServer() const { return values().serverStr; }
    // Text, not a number: first-start values hold "25", default-constructed ones an empty string.
    const std::string &smtpPort() const { return values().portStr; }
    bool smtpServerBug() const { return values().smtpServerBug; }
    bool sendImmediately() const { return values().sendImmediately; }
    // A flag separate from smtpSelected(); in default-constructed values both are false, so one
    // being off does not imply the other is on.
    bool externalProgramSelected() const { return values().externalProgButton; }
    const std::string &externalProgram() const { return values().externalProg; }
    bool wrapText() const { return values().wrapButton; }
    bool wysiwygWrapping() const { return values().wysiwigButton; }
    bool reflowAtSend() const { return values().reflowAtSendButton; }
    // Passed on without a range check; the 40-255 limit has to be kept by whoever fills the
    // values.
    int reflowWidth() const { return values().countButton; }
    bool saveCopy() const { return values().saveCopyButton; }
    const std::string &saveCopyDirectory() const { return values().saveCopyInEF; }
    bool appendCopy() const { return values().appendCopyButton; }
    const std::string &appendCopyFile() const { return values().appendCopyInEF; }
    bool sendCopy() const { return values().sendCopyButton; }
    const std::string &sendCopyAddress() const { return values().sendCopyToEF; }
    bool attributionLine() const { return values().attributionLine; }
    const std::string &fromName() const { return values().fromName; }
    const std::string &fromEmail() const { return values().fromEmail; }
    const std::string &replyToName() const { return values().replyToName; }
    const std::string &replyToEmail() const { return values().replyToEmail; }
    // Changing the list during a loop over this reference can invalidate the iterators.
    const std::vector<std::string> &filters() const { return values().filters; }
    const std::vector<ShortcutEntry> &shortcuts() const { return values().shortcuts; }
    const FontSpec &treePaneFont() const { return values().treePaneFont; }
    const FontSpec &detailPaneFont() const { return values().detailPaneFont; }
    const FontSpec &messagePaneFont() const { return values().messagePaneFont; }
    const FontSpec &messageWindowFont() const { return values().messageWindowFont; }
    const FontSpec &composeWindowFont() const { return values().composeWindowFont; }
    const FontSpec &buttonFont() const { return values().buttonFont; }
    const FontSpec &generalFont() const { return values().generalFont; }
    const FontSpec &printerFont() const { return values().printerFont; }
    // Three independent flags stand for one choice, and nothing here keeps them exclusive;
    // first-start values set only toolbarIconsAndText.
    bool toolbarIconsOnly() const { return values().toolbarIconsOnly; }
    bool toolbarIconsAndText() const { return values().toolbarIconsAndText; }
    bool toolbarTextOnly() const { return values().toolbarTextOnly; }
    bool smallIcons() const { return values().smallIcons; }
    bool flyoverHelp() const { return values().flyoverHelp; }
    // In tenths of a second, so the default 10 means one second.
    int flyoverHelpDelay() const { return values().flyoverHelpDelay; }
    // An index into kFlyoverColorNames: 6 gives "Yellow". Check 0-15 before indexing.
    int flyoverColor() const { return values().flyoverColor; }
    bool toolbarActive() const { return values().toolbarActive; }
    int toolbarLocation() const { return values().toolbarLoc; }
    bool confirmClosePrint() const { return values().confirmClosePrint; }
    bool confirmCloseSend() const { return values().confirmCloseSend; }
    bool confirmClose() const { return values().confirmClose; }
    int printTabSize() const { return values().printTabSize; }
    // First-start values leave all three level flags off, the case TreeOpenLevel calls Closed.
    bool openAtDigestLevel() const { return values().digestRB; }
    bool openAtThreadLevel() const { return values().threadRB; }
    bool openAtDetailLevel() const { return values().detailRB; }
    bool primaryDateSort() const { return values().primaryDateSort; }
    bool primarySenderSort() const { return values().primarySenderSort; }
    bool primarySubjectSort() const { return values().primarySubjectSort; }
    bool primaryDescending() const { return values().primaryDescending; }
    // The secondary key has flags for date and sender only; subject exists just as a primary key.
    bool secondaryDateSort() const { return values().secondaryDateSort; }
    bool secondarySenderSort() const { return values().secondarySenderSort; }
    bool secondaryDescending() const { return values().secondaryDescending; }
    int expirationDays() const { return values().expirationButton; }
    int cacheSize() const { return values().cacheSize; }
};

} // namespace qm
