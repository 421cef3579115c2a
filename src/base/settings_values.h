// Every user setting, as plain values. The profile keys are named beside
// each field; Settings (tools/settings.h) loads and saves them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qm {

// A font as the profile stores it in six keys (prefix + "FontVector",
// "FontNonProp", "FontFace", "FontSize", "FontBold", "FontItalic").
struct FontSpec {
    bool vector = false;  // outline font
    bool nonProp = false; // fixed pitch
    std::string face;
    int pointSize = 0;
    bool bold = false;
    bool italic = false;

    bool operator==(const FontSpec &) const = default;
};

struct ShortcutEntry {
    std::string name; // at most 10 characters
    std::string path; // at most 255 characters, ends with "/" or "\\"

    bool operator==(const ShortcutEntry &) const = default;
};

// Toolbar location codes ("toolbarLoc").
enum ToolbarLocation : int {
    ToolbarTop = 0,
    ToolbarBottom = 1,
    ToolbarLeft = 2,
    ToolbarRight = 3,
    ToolbarFloating = 4,
    ToolbarNone = 5,
};

// How the SMTP connection is protected ("smtpSecurity").
enum SmtpSecurity : int {
    SmtpSecurityNone = 0,     // plain SMTP
    SmtpSecurityStartTls = 1, // plain first, then STARTTLS
    SmtpSecurityTls = 2,      // TLS from the first byte
};

// The usual port of each SmtpSecurity code: 25, 587 (submission), 465.
inline const char *usualSmtpPort(int security)
{
    return security == SmtpSecurityTls ? "465" : security == SmtpSecurityStartTls ? "587" : "25";
}

// Default-constructed values are the state of the controls before anything
// is loaded: switches off, texts and lists empty, numbers inside their
// ranges. firstStartValues() gives what a profile without keys receives.
struct SettingsValues {
    // Send
    bool smtpButton = false;         // "SMTPButton"
    std::string serverStr;           // "serverStr"
    std::string portStr;             // "portStr"
    bool smtpServerBug = false;      // "smtpServerBug"
    bool sendImmediately = false;    // "sendImmediately"
    bool externalProgButton = false; // "externalProgButton"
    std::string externalProg;        // "externalProg", at most 255 characters
    int smtpSecurity = 0;            // "smtpSecurity", an SmtpSecurity code
    bool smtpUseLogin = false;       // "smtpUseLogin"
    std::string smtpUser;            // "smtpUser", the login name
    std::string smtpCaFile;          // "smtpCaFile", PEM file of further trusted certificates

    // Send 2
    bool wrapButton = false;         // "wrapButton"
    bool wysiwigButton = false;      // "wysiwigButton"
    bool reflowAtSendButton = false; // "reflowAtSendButton"
    int countButton = 72;            // "countButton", 40-255
    bool saveCopyButton = false;     // "saveCopyButton"
    std::string saveCopyInEF;        // "saveCopyInEF"
    bool appendCopyButton = false;   // "appendCopyButton"
    std::string appendCopyInEF;      // "appendCopyInEF"
    bool sendCopyButton = false;     // "sendCopyButton"
    std::string sendCopyToEF;        // "sendCopyToEF"
    bool attributionLine = false;    // "attributionLine": "On <date>, <name> wrote:" before a reply's quote

    // Identity
    std::string fromName;     // "fromName"
    std::string fromEmail;    // "fromEmail"
    std::string replyToName;  // "replyToName"
    std::string replyToEmail; // "replyToEmail"

    // Filters ("filterCount", "filter-%d") and shortcuts ("shortcutCount",
    // "shortcut-%d-name", "shortcut-%d-path"), in list order.
    std::vector<std::string> filters;
    std::vector<ShortcutEntry> shortcuts;

    // Fonts
    FontSpec treePaneFont;      // "DigSum" "Sum"
    FontSpec detailPaneFont;    // "DigSum" "Dtl"
    FontSpec messagePaneFont;   // "DigSum" "Msg"
    FontSpec messageWindowFont; // "MsgWin" "Mle"
    FontSpec composeWindowFont; // "NewMsgWin" "Mle"
    FontSpec buttonFont;        // "Button" "Font"
    FontSpec generalFont;       // "General" "Font"
    FontSpec printerFont;       // "Printer" "Font"

    // General
    bool toolbarIconsOnly = false;    // "toolbarIconsOnly"
    bool toolbarIconsAndText = false; // "toolbarIconsAndText"
    bool toolbarTextOnly = false;     // "toolbarTextOnly"
    bool smallIcons = false;          // "smallIcons"
    bool flyoverHelp = false;         // "flyoverHelp"
    int flyoverHelpDelay = 10;        // "flyoverHelpDelay", tenths of a second, 0-100
    int flyoverColor = 6;             // "flyoverColor", 0-15
    bool toolbarActive = false;       // "toolbarActive"
    int toolbarLoc = ToolbarTop;      // "toolbarLoc", a ToolbarLocation code
    bool confirmClosePrint = false;   // "confirmClosePrint"
    bool confirmCloseSend = false;    // "confirmCloseSend"
    bool confirmClose = false;        // "confirmClose"
    int printTabSize = 8;             // "printTabSize", 4-16
    bool digestRB = false;            // "digestRB"
    bool threadRB = false;            // "threadRB"
    bool detailRB = false;            // "detailRB"

    // General/Sort
    bool primaryDateSort = false;     // "primaryDateSort"
    bool primarySenderSort = false;   // "primarySenderSort"
    bool primarySubjectSort = false;  // "primarySubjectSort"
    bool primaryDescending = false;   // "primaryDescending"
    bool secondaryDateSort = false;   // "secondaryDateSort"
    bool secondarySenderSort = false; // "secondarySenderSort"
    bool secondaryDescending = false; // "secondaryDescending"
    int expirationButton = 30;        // "expirationButton", days, 1-999
    int cacheSize = 10;               // "cacheSize", blocks, 1-99

    // Toolbar position, kept while a main window exists ("ToolbarX", "ToolbarY").
    std::optional<int> toolbarX;
    std::optional<int> toolbarY;

    bool operator==(const SettingsValues &) const = default;
};

// What a profile without any of the keys receives. Keys without a first-start
// value keep the default-constructed state; printTabSize has none and starts
// at 8, which the first save stores.
inline SettingsValues firstStartValues()
{
    SettingsValues v;
    v.smtpButton = true;
    v.portStr = "25";
    v.externalProgButton = false;
    v.wrapButton = true;
    v.wysiwigButton = true;
    v.countButton = 72;
    v.attributionLine = true;
    v.filters = {"*.msg", "*.pop", "*.txt", "*.dig", "*."};
    const FontSpec screen{.face = "Helv", .pointSize = 8};
    v.treePaneFont = FontSpec{.face = "Helv", .pointSize = 10};
    v.detailPaneFont = screen;
    v.messagePaneFont = screen;
    v.messageWindowFont = screen;
    v.composeWindowFont = screen;
    v.buttonFont = screen;
    v.generalFont = screen;
    v.printerFont = FontSpec{.face = "Helvetica", .pointSize = 10};
    v.toolbarIconsAndText = true;
    v.flyoverHelp = true;
    v.flyoverHelpDelay = 10;
    v.flyoverColor = 6;
    v.toolbarActive = true;
    v.toolbarLoc = ToolbarTop;
    v.confirmClosePrint = true;
    v.confirmCloseSend = true;
    v.confirmClose = true;
    v.printTabSize = 8;
    v.expirationButton = 30;
    v.cacheSize = 10;
    return v;
}

// The names of the fly-over colours, by "flyoverColor" index.
inline constexpr const char *kFlyoverColorNames[16] = {
    "White",     "Blue",      "Red",      "Pink",      "Green",     "Cyan",
    "Yellow",    "Black",     "Dark Gray", "Dark Blue", "Dark Red", "Dark Pink",
    "Dark Green", "Dark Cyan", "Brown",    "Pale Gray",
};

} // namespace qm
