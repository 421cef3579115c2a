// The "Preferences" notebook: one page per group of settings ("Send",
// "Send 2", "Identity", "Filters", "Shortcuts", "Fonts", "General",
// "General/Sort") over the live settings, with "~Ok", "~Cancel" and "~Help".
//
// Edits are live in the settings at once. "~Ok" computes the toolbar
// location code, saves the settings to the profile and hides the notebook;
// "~Cancel" (also Escape and the close box) hides it and loads the settings
// again from the profile, so every control shows the stored value. Either
// way `closed` is emitted afterwards, with true for "~Ok".
//
// One notebook per run: the owner keeps it and calls showNotebook() for the
// "Preferences" command. The notebook is application-modal while it shows
// (the main window takes no input) but showNotebook() returns at once.
//
// Window thread only.
#pragma once

#include <QDialog>
#include <QFont>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "base/settings_values.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;

namespace qm {

class Profile;
class Questions;
class Settings;

// Identifiers of the notebook's controls: a control's fly-over text is the
// string resource with its identifier.
namespace prefid {
inline constexpr int SmtpRadio = 10161, SmtpServer = 10162, SmtpPort = 10163, ExternalRadio = 10165,
                     ExternalProgram = 10166, WrapText = 10168, Wysiwig = 10169, Reflow = 10170,
                     ReflowWidth = 10171, Ok = 10173, Cancel = 10174, FromName = 10177, FromEmail = 10178,
                     ReplyToName = 10180, ReplyToEmail = 10181, Filter = 10184, FilterList = 10185,
                     FilterAdd = 10186, FilterDelete = 10187, ShortcutAdd = 10189, ShortcutDelete = 10190,
                     ShortcutBrowse = 10191, ShortcutPath = 10197, ShortcutName = 10198, TreeFont = 10202,
                     DetailFont = 10203, MessagePaneFont = 10204, MessageWindowFont = 10206,
                     ComposeFont = 10207, ButtonFont = 10221, GeneralFont = 10222, ServerBug = 10228,
                     SendImmediately = 10229, SaveCopy = 10248, SaveCopyIn = 10249, AppendCopy = 10250,
                     AppendCopyTo = 10251, SendCopy = 10252, SendCopyTo = 10253, IconsOnly = 10310,
                     IconsAndText = 10311, TextOnly = 10312, SmallIcons = 10313, Flyover = 10314,
                     FlyoverDelay = 10315, FlyoverColour = 10316, ToolbarActive = 10319, Left = 10320,
                     Right = 10321, Top = 10322, Bottom = 10323, Floating = 10324, ConfirmPrint = 10326,
                     ConfirmSend = 10327, ConfirmClose = 10328, TabSize = 10329, DigestLevel = 10332,
                     ThreadLevel = 10333, DetailLevel = 10334, PrimaryDate = 10378, PrimarySender = 10379,
                     PrimarySubject = 10380, PrimaryDescending = 10381, SecondaryDate = 10384,
                     SecondarySender = 10385, SecondaryDescending = 10386, SortHelp = 10387,
                     Expiration = 10404, CacheSize = 10405, SmtpSecurity = 10460, SmtpUseLogin = 10461,
                     SmtpUser = 10462, SmtpCaFile = 10463, AttributionLine = 10464;
} // namespace prefid

// The notebook's pages in tab order, and the help panel of each.
enum class PreferencesPage { Send, Send2, Identity, Filters, Shortcuts, Fonts, General, Sort };
int preferencesHelpPanel(PreferencesPage page);

// The fonts of the "Fonts" page, in the order of its buttons.
enum class PreferencesFont { TreePane, DetailPane, MessagePane, MessageWindow, ComposeWindow, Button, General, Printer };

class PreferencesWindow : public QDialog {
    Q_OBJECT

public:
    using DirectoryChooser = std::function<QString(const QString &start)>;
    // Returns the chosen font, or nothing when the user cancelled.
    using FontChooser = std::function<std::optional<QFont>(const QFont &initial, const QString &title)>;

    struct Services {
        Settings *settings = nullptr;   // the live settings; required
        Profile *profile = nullptr;     // where "~Ok" saves and "~Cancel" loads from; required
        Questions *questions = nullptr; // the list editors' message boxes; required
        // "~Browse" of the Shortcuts page; without it the button is disabled.
        DirectoryChooser chooseDirectory;
        // The font dialog; Qt's QFontDialog when empty.
        FontChooser chooseFont;
        // Opens a help panel; without it "~Help" does nothing.
        std::function<void(int panel)> showHelp;
        // A tree, detail or message pane font changed (chosen, or restored
        // by "~Cancel"): the main window applies the settings' pane fonts.
        std::function<void()> paneFontsChanged;
        // Fly-over help (the main window's FlyoverHelp serves): watchFlyover
        // is called once for each control with a fly-over text (and again
        // for "~Help" as its text follows the page); configureFlyover and
        // applyFlyoverColour whenever the notebook applies the settings (when
        // built, after every load, at "~Ok"). Without them the texts show
        // as the style's plain tool tips.
        std::function<void(QWidget *control, const QString &text)> watchFlyover;
        std::function<void(bool enabled, int delayMs)> configureFlyover;
        std::function<void(int index)> applyFlyoverColour;
    };

    explicit PreferencesWindow(Services services, QWidget *parent = nullptr);
    ~PreferencesWindow() override;

    // Shows the notebook (centred on the screen the first time), or raises
    // it when it already shows.
    void showNotebook();

    // Every control again from the live settings.
    void refresh();

    QTabWidget *pages() const { return pages_; }
    QPushButton *okButton() const { return ok_; }
    QPushButton *cancelButton() const { return cancel_; }
    QPushButton *helpButton() const { return help_; }
    // The sample text beside a font button.
    QLabel *fontSample(PreferencesFont font) const { return fontSamples_[static_cast<int>(font)]; }
    QPushButton *fontButton(PreferencesFont font) const { return fontButtons_[static_cast<int>(font)]; }

    // "~Ok", "~Cancel" and "~Help" as the buttons do them.
    void ok();
    void cancel();
    void help();

    void reject() override; // Escape and the close box: "~Cancel"

signals:
    void closed(bool saved);

private:
    // Pages (preferences_pages.cpp).
    QWidget *buildSendPage();
    QWidget *buildSend2Page();
    QWidget *buildIdentityPage();
    QWidget *buildFiltersPage();
    QWidget *buildShortcutsPage();
    QWidget *buildFontsPage();
    QWidget *buildGeneralPage();
    QWidget *buildSortPage();

    // Controls bound to one setting: shown by refresh(), written back to
    // the live settings as the user edits them.
    // Each control is named after its profile key.
    QCheckBox *check(const QString &text, int id, const char *name, bool SettingsValues::*field);
    QLineEdit *field(int id, const char *name, std::string SettingsValues::*field, int maxBytes = -1);
    QSpinBox *spin(int id, const char *name, int SettingsValues::*field, int low, int high);
    // Radios of which at most one is on; the first that is on wins.
    struct Radio {
        QString text;
        int id;
        const char *name;
    };
    std::vector<QRadioButton *> radios(const std::vector<Radio> &texts,
                                       const std::vector<bool SettingsValues::*> &fields);
    // The fly-over text of `id` on `control`, and its name for tests.
    void tag(QWidget *control, int id, const char *name);

    void selectTransport(bool smtp);
    void addFilter();
    void deleteFilter();
    void addShortcut();
    void deleteShortcut();
    void browse();
    void chooseFont(PreferencesFont font);
    void refreshLists();
    void refreshFonts();
    void applyFlyover();
    void applyGeneralFont();

    Services services_;
    bool refreshing_ = false;
    bool shownBefore_ = false;
    std::vector<std::function<void()>> refreshers_;

    QTabWidget *pages_ = nullptr;
    QPushButton *ok_ = nullptr;
    QPushButton *cancel_ = nullptr;
    QPushButton *help_ = nullptr;

    QRadioButton *smtpRadio_ = nullptr;
    QRadioButton *externalRadio_ = nullptr;
    QLineEdit *filterField_ = nullptr;
    QListWidget *filterList_ = nullptr;
    QLineEdit *shortcutName_ = nullptr;
    QLineEdit *shortcutPath_ = nullptr;
    QTreeWidget *shortcutList_ = nullptr;
    QPushButton *browse_ = nullptr;
    QPushButton *fontButtons_[8] = {};
    QLabel *fontSamples_[8] = {};
    QCheckBox *toolbarActive_ = nullptr;
    QButtonGroup *location_ = nullptr;
};

} // namespace qm
