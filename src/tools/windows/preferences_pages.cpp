// The pages of the preferences notebook.
#include "tools/windows/preferences_window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "string_resources.h"
#include "tools/settings.h"
#include "tools/windows/printer_dialogs.h"

namespace qm {
namespace {

QGroupBox *group(const QString &title, QLayout *layout)
{
    // The box adopts the layout and the widgets in it, so callers may build their controls without
    // a parent.
    auto *box = new QGroupBox(title);
    box->setLayout(layout);
    return box;
}

// A page: its parts from the top, then space below them.
QWidget *page(std::initializer_list<QWidget *> parts)
{
    // The layout reparents each part to this widget, which then owns them. Parts must be widgets,
    // so a bare layout has to be wrapped first.
    auto *widget = new QWidget;
    auto *layout = new QVBoxLayout(widget);
    for (QWidget *part : parts)
        layout->addWidget(part);
    layout->addStretch();
    return widget;
}

// A control followed by a unit text ("  characters").
QWidget *withUnit(QWidget *control, const QString &unit)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    // Without the default margins the control lines up with the unwrapped controls in the same
    // form or grid.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(control);
    layout->addWidget(new QLabel(unit));
    // Takes up the spare width so that the unit stays right beside its control.
    layout->addStretch();
    return row;
}

} // namespace

// Builds the page with the two ways to send. Most controls are bound to a member of SettingsValues
// by field() or check(); the transport radios and the security list need wiring of their own,
// because they act on more than one control or store an index.
QWidget *PreferencesWindow::buildSendPage()
{
    smtpRadio_ = new QRadioButton(QStringLiteral("SMTP Server"));
    externalRadio_ = new QRadioButton(QStringLiteral("External Mail Program"));
    tag(smtpRadio_, prefid::SmtpRadio, "SMTPButton");
    tag(externalRadio_, prefid::ExternalRadio, "externalProgButton");
    // Automatic exclusion works among radio buttons with the same parent, and these two end up in
    // different group boxes. It would not link them, so it is switched off and the choice is
    // passed to selectTransport() instead.
    for (QRadioButton *radio : {smtpRadio_, externalRadio_})
        radio->setAutoExclusive(false);
    // clicked comes from the user and not from setChecked(), so setting the radios from code does
    // not count as a choice.
    connect(smtpRadio_, &QRadioButton::clicked, this, [this] { selectTransport(true); });
    connect(externalRadio_, &QRadioButton::clicked, this, [this] { selectTransport(false); });

    QLineEdit *port = field(prefid::SmtpPort, "portStr", &SettingsValues::portStr);
    // Allows nothing up to five digits: an empty field and "587" pass, "25a" cannot be typed. It
    // governs typing only, as setText() does not consult a validator. The port field owns it.
    port->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), port));

    auto *smtp = new QFormLayout;
    smtp->addRow(smtpRadio_);
    smtp->addRow(QStringLiteral("SMTP Server:"), field(prefid::SmtpServer, "serverStr", &SettingsValues::serverStr));
    smtp->addRow(QStringLiteral("Port:"), port);
    smtp->addRow(check(QStringLiteral("Send mail immediately"), prefid::SendImmediately, "sendImmediately",
                       &SettingsValues::sendImmediately));
    smtp->addRow(check(QStringLiteral("Server bug fix"), prefid::ServerBug, "smtpServerBug",
                       &SettingsValues::smtpServerBug));

    // Encryption and login. Choosing a security suggests its usual port.
    auto *security = new QComboBox;
    tag(security, prefid::SmtpSecurity, "smtpSecurity");
    // The position in the list is stored as the security code, so this order has to match the
    // SmtpSecurity values from None to Tls.
    for (const char *name : {"None", "STARTTLS", "TLS"})
        security->addItem(QString::fromLatin1(name));
    // The lambda keeps a plain pointer to the list, so it may run only while this page exists. It
    // also needs services_.settings to be set.
    refreshers_.push_back([this, security] {
        // A reference, so the clamp corrects the edited settings and not just the display. A code
        // above SmtpSecurityTls becomes SmtpSecurityTls; passed on unclamped, it would leave the
        // list with nothing selected.
        int &code = services_.settings->edit().smtpSecurity;
        code = std::clamp(code, static_cast<int>(SmtpSecurityNone), static_cast<int>(SmtpSecurityTls));
        security->setCurrentIndex(code);
    });
    connect(security, &QComboBox::currentIndexChanged, this, [this](int index) {
        // setCurrentIndex() emits this signal as well, so changes made while refreshing_ is set
        // are not written back. An index of -1 means no entry and must not be stored as a code.
        if (!refreshing_ && index >= 0)
            services_.settings->edit().smtpSecurity = index;
    });
    // activated fires for a choice by the user, unlike currentIndexChanged, which also fires when
    // code sets the index. Loading the settings therefore leaves a port of the user's own alone,
    // while choosing an entry, even the current one again, fills in its usual port.
    connect(security, &QComboBox::activated, this,
            [port](int index) { port->setText(QString::fromLatin1(usualSmtpPort(index))); });
    smtp->addRow(QStringLiteral("Security:"), security);
    smtp->addRow(check(QStringLiteral("Log in"), prefid::SmtpUseLogin, "smtpUseLogin", &SettingsValues::smtpUseLogin));
    smtp->addRow(QStringLiteral("Login name:"), field(prefid::SmtpUser, "smtpUser", &SettingsValues::smtpUser));
    smtp->addRow(QStringLiteral("Certificate file:"),
                 field(prefid::SmtpCaFile, "smtpCaFile", &SettingsValues::smtpCaFile));
    smtp->addRow(new QLabel(QStringLiteral("The password is asked for when sending and kept in the system keyring.")));

    auto *external = new QVBoxLayout;
    external->addWidget(externalRadio_);
    external->addWidget(new QLabel(QStringLiteral("External mail program path:")));
    external->addWidget(field(prefid::ExternalProgram, "externalProg", &SettingsValues::externalProg,
                              static_cast<int>(kExternalProgramMax)));
    for (const char *hint : {"Put a %f where the filename should go", "Put a %e where the e-mail address should go",
                             "Put a %s where the subject should go"})
        external->addWidget(new QLabel(QString::fromLatin1(hint)));

    return page({group(QStringLiteral("Mail Transport"), smtp), group(QString(), external)});
}

QWidget *PreferencesWindow::buildSend2Page()
{
    // The two lists run in parallel, each button standing at the position of its setting, so they
    // have to be reordered together. The returned buttons are used in that order too: wrap[0] is
    // the WYSIWYG button and wrap[1] the reflow button.
    const std::vector<QRadioButton *> wrap =
        radios({{QStringLiteral("WYSIWYG wrapping"), prefid::Wysiwig, "wysiwigButton"},
                {QStringLiteral("At send, reflow messages to"), prefid::Reflow, "reflowAtSendButton"}},
               {&SettingsValues::wysiwigButton, &SettingsValues::reflowAtSendButton});
    auto *wrapping = new QGridLayout;
    wrapping->addWidget(check(QStringLiteral("Wrap Text"), prefid::WrapText, "wrapButton", &SettingsValues::wrapButton),
                        0, 0, 1, 2);
    wrapping->addWidget(wrap[0], 1, 0, 1, 2);
    wrapping->addWidget(wrap[1], 2, 0);
    // Sits in column 1 beside the reflow button, because the width belongs to that choice. The
    // limits passed for it are 40 and 255 characters; the rows that need no second control span
    // both columns.
    wrapping->addWidget(withUnit(spin(prefid::ReflowWidth, "countButton", &SettingsValues::countButton, 40, 255),
                                 QStringLiteral("  characters")),
                        2, 1);
    wrapping->addWidget(check(QStringLiteral("Attribution line before a reply's quote"), prefid::AttributionLine,
                              "attributionLine", &SettingsValues::attributionLine),
                        3, 0, 1, 2);
    // page() takes widgets, and this part has no group box of its own, so a plain widget carries
    // its layout.
    auto *wrapPart = new QWidget;
    wrapPart->setLayout(wrapping);

    // Each row pairs a switch with its target, and the two are bound to separate settings. A new
    // kind of copy needs both members and a row of its own.
    auto *copies = new QGridLayout;
    copies->addWidget(check(QStringLiteral("Save copy in:"), prefid::SaveCopy, "saveCopyButton",
                            &SettingsValues::saveCopyButton),
                      0, 0);
    copies->addWidget(field(prefid::SaveCopyIn, "saveCopyInEF", &SettingsValues::saveCopyInEF), 0, 1);
    copies->addWidget(check(QStringLiteral("Append copy to:"), prefid::AppendCopy, "appendCopyButton",
                            &SettingsValues::appendCopyButton),
                      1, 0);
    copies->addWidget(field(prefid::AppendCopyTo, "appendCopyInEF", &SettingsValues::appendCopyInEF), 1, 1);
    copies->addWidget(check(QStringLiteral("Send copy to:"), prefid::SendCopy, "sendCopyButton",
                            &SettingsValues::sendCopyButton),
                      2, 0);
    copies->addWidget(field(prefid::SendCopyTo, "sendCopyToEF", &SettingsValues::sendCopyToEF), 2, 1);

    return page({wrapPart, group(QStringLiteral("Send/save message copy"), copies)});
}

QWidget *PreferencesWindow::buildIdentityPage()
{
    // The captions are the same in both groups, so the identifiers and object names are what tells
    // the "From" fields from the "Reply-To:" fields.
    auto *from = new QFormLayout;
    from->addRow(QStringLiteral("Name:"), field(prefid::FromName, "fromName", &SettingsValues::fromName));
    from->addRow(QStringLiteral("E-mail address:"), field(prefid::FromEmail, "fromEmail", &SettingsValues::fromEmail));
    auto *replyTo = new QFormLayout;
    replyTo->addRow(QStringLiteral("Name:"), field(prefid::ReplyToName, "replyToName", &SettingsValues::replyToName));
    replyTo->addRow(QStringLiteral("E-mail address:"),
                    field(prefid::ReplyToEmail, "replyToEmail", &SettingsValues::replyToEmail));
    return page({group(QStringLiteral("From"), from), group(QStringLiteral("Reply-To:"), replyTo)});
}

QWidget *PreferencesWindow::buildFiltersPage()
{
    // Created directly rather than by field(), since it is bound to no member of SettingsValues:
    // the text in it is input for addFilter(). The field and the list are members because the
    // handlers connected below take no arguments and have to find them there.
    filterField_ = new QLineEdit;
    filterField_->setMaxLength(static_cast<int>(kFilterMax));
    filterList_ = new QListWidget;
    auto *add = new QPushButton(QStringLiteral("&Add"));
    auto *remove = new QPushButton(QStringLiteral("&Delete"));
    tag(filterField_, prefid::Filter, "filterField");
    tag(filterList_, prefid::FilterList, "filterList");
    tag(add, prefid::FilterAdd, "filterAdd");
    tag(remove, prefid::FilterDelete, "filterDelete");
    connect(add, &QPushButton::clicked, this, &PreferencesWindow::addFilter);
    connect(remove, &QPushButton::clicked, this, &PreferencesWindow::deleteFilter);

    auto *layout = new QGridLayout;
    layout->addWidget(new QLabel(QStringLiteral("Filter:")), 0, 0);
    layout->addWidget(filterField_, 0, 1);
    // Spans rows 1 to 3 and columns 0 to 1. The two buttons stand beside it in column 2, rows 1
    // and 2, and row 3 gives the list height below them.
    layout->addWidget(filterList_, 1, 0, 3, 2);
    layout->addWidget(add, 1, 2);
    layout->addWidget(remove, 2, 2);
    return page({group(QStringLiteral("File Filters"), layout)});
}

QWidget *PreferencesWindow::buildShortcutsPage()
{
    // Name and path are input for addShortcut(), not bound settings, so like the filter field they
    // are created without field(). Their length limits must be set here for the same reason.
    shortcutName_ = new QLineEdit;
    shortcutName_->setMaxLength(static_cast<int>(kShortcutNameMax));
    shortcutPath_ = new QLineEdit;
    shortcutPath_->setMaxLength(static_cast<int>(kShortcutPathMax));
    shortcutList_ = new QTreeWidget;
    shortcutList_->setHeaderLabels({QStringLiteral("Shortcut"), QStringLiteral("Directory Path")});
    // The list is flat, so the space for expand arrows is dropped.
    shortcutList_->setRootIsDecorated(false);
    // Named directly instead of through tag(), as it has no identifier of its own.
    shortcutList_->setObjectName(QStringLiteral("shortcutList"));
    auto *add = new QPushButton(QStringLiteral("&Add"));
    auto *remove = new QPushButton(QStringLiteral("&Delete"));
    browse_ = new QPushButton(QStringLiteral("&Browse"));
    tag(shortcutName_, prefid::ShortcutName, "shortcutName");
    tag(shortcutPath_, prefid::ShortcutPath, "shortcutPath");
    tag(add, prefid::ShortcutAdd, "shortcutAdd");
    tag(remove, prefid::ShortcutDelete, "shortcutDelete");
    tag(browse_, prefid::ShortcutBrowse, "shortcutBrowse");
    // Decided once, while the page is built: chooseDirectory has to be in the services by then, or
    // the button stays disabled.
    browse_->setEnabled(static_cast<bool>(services_.chooseDirectory));
    connect(add, &QPushButton::clicked, this, &PreferencesWindow::addShortcut);
    connect(remove, &QPushButton::clicked, this, &PreferencesWindow::deleteShortcut);
    connect(browse_, &QPushButton::clicked, this, &PreferencesWindow::browse);

    auto *layout = new QGridLayout;
    layout->addWidget(new QLabel(QStringLiteral("Shortcut:")), 0, 0);
    layout->addWidget(shortcutName_, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("Path:")), 1, 0);
    layout->addWidget(shortcutPath_, 1, 1);
    layout->addWidget(browse_, 1, 2);
    // Starts at row 2, below the two input rows, and spans three rows so that both buttons fit
    // beside it.
    layout->addWidget(shortcutList_, 2, 0, 3, 2);
    layout->addWidget(add, 2, 2);
    layout->addWidget(remove, 3, 2);
    return page({group(QStringLiteral("Shortcuts"), layout)});
}

// Builds one row for each font, a button that opens the choice and a label for the sample, from a
// single table. The position in the table ties everything together: it selects the group, the
// PreferencesFont value and the slots in fontButtons_ and fontSamples_.
QWidget *PreferencesWindow::buildFontsPage()
{
    struct Button {
        const char *text;
        int id;
        const char *name; // the font's key prefix
    };
    // The order must be that of PreferencesFont, because the loop casts the position to it.
    // Inserting a line also shifts the group boundaries tested in the loop and needs room in both
    // member arrays.
    static constexpr Button kButtons[] = {
        {"Tree Pane Font", prefid::TreeFont, "DigSumSum"},
        {"Detail Pane Font", prefid::DetailFont, "DigSumDtl"},
        {"Message Pane Font", prefid::MessagePaneFont, "DigSumMsg"},
        {"Message Window Font", prefid::MessageWindowFont, "MsgWinMle"},
        {"Compose Window Font", prefid::ComposeFont, "NewMsgWinMle"},
        {"Button Font", prefid::ButtonFont, "ButtonFont"},
        {"General Font", prefid::GeneralFont, "GeneralFont"},
        {"Printer Font", 0, "PrinterFont"},
    };
    // Positions 0 to 2 go to the first grid, 3 and 4 to the second, 5 and 6 to the third and 7,
    // the printer, to the last. page() below ends up owning them through the boxes.
    QGridLayout *grids[4] = {new QGridLayout, new QGridLayout, new QGridLayout, new QGridLayout};
    for (std::size_t i = 0; i < std::size(kButtons); ++i) {
        auto *button = new QPushButton(QString::fromLatin1(kButtons[i].text));
        tag(button, kButtons[i].id, kButtons[i].name);
        auto *sample = new QLabel;
        // The sample's object name is derived from the button's, so "DigSumSum" gives
        // "DigSumSumSample".
        sample->setObjectName(QString::fromLatin1(kButtons[i].name) + QStringLiteral("Sample"));
        sample->setMinimumWidth(160);
        fontButtons_[i] = button;
        fontSamples_[i] = sample;
        // A copy for each pass, captured by value: the handler runs long after the loop variable
        // is gone.
        const auto font = static_cast<PreferencesFont>(i);
        connect(button, &QPushButton::clicked, this, [this, font] { chooseFont(font); });
        // Main window: tree, detail, message pane; message windows; general fonts; printer.
        QGridLayout *grid = grids[i < 3 ? 0 : i < 5 ? 1 : i < 7 ? 2 : 3];
        // An empty grid already reports one row, so the first button of a group goes to row 1, the
        // next to row 2, and row 0 stays empty.
        const int row = grid->rowCount();
        grid->addWidget(button, row, 0);
        grid->addWidget(sample, row, 1);
    }
    // The printer font has a dialog of its own over the run's print
    // settings; what it chooses is edited here like the other fonts.
    QPushButton *printer = fontButtons_[static_cast<int>(PreferencesFont::Printer)];
    // The loop connected this button to chooseFont() like the others. That connection has to go
    // before the new one is made, or one click would run both handlers. The call drops every
    // connection from the button to this window, so anything else wired between them must be
    // connected after it.
    disconnect(printer, nullptr, this, nullptr);
    connect(printer, &QPushButton::clicked, this, [this] {
        // Filled at each click, so the dialog gets the questions and settings objects that are in
        // the services at that moment.
        PrinterDialogServices services;
        services.questions = services_.questions;
        services.settings = services_.settings;
        // The dialog hands its font back through this callback, which stores it in the edited
        // settings and then redraws the samples. It captures the window, so it must not be called
        // once the window is gone.
        services.printerFontChosen = [this](const FontSpec &font) {
            services_.settings->edit().printerFont = font;
            refreshFonts();
        };
        openPrinterFont(std::move(services), this);
    });
    // The printer row stands without a frame, so a plain widget holds its grid for page().
    auto *printerPart = new QWidget;
    printerPart->setLayout(grids[3]);
    return page({group(QStringLiteral("Main Window"), grids[0]), group(QStringLiteral("Message Windows"), grids[1]),
                 group(QStringLiteral("General Fonts"), grids[2]), printerPart});
}

QWidget *PreferencesWindow::buildGeneralPage()
{
    // Three buttons and three settings in parallel lists, as on the other pages: position decides
    // which button belongs to which setting.
    const std::vector<QRadioButton *> style =
        radios({{QStringLiteral("Icons only"), prefid::IconsOnly, "toolbarIconsOnly"},
                {QStringLiteral("Icons and text"), prefid::IconsAndText, "toolbarIconsAndText"},
                {QStringLiteral("Text only"), prefid::TextOnly, "toolbarTextOnly"}},
               {&SettingsValues::toolbarIconsOnly, &SettingsValues::toolbarIconsAndText,
                &SettingsValues::toolbarTextOnly});
    auto *colour = new QComboBox;
    tag(colour, prefid::FlyoverColour, "flyoverColor");
    for (const char *name : kFlyoverColorNames)
        colour->addItem(QString::fromLatin1(name));
    // The upper limit comes from the list itself, so the names must be in it before this runs;
    // with an empty list the limit would be -1, below the lower one. Through the reference an
    // index that is too high is also corrected in the settings: with five names, 9 would become 4.
    refreshers_.push_back([this, colour] {
        int &index = services_.settings->edit().flyoverColor;
        index = std::clamp(index, 0, colour->count() - 1);
        colour->setCurrentIndex(index);
    });
    connect(colour, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The same guard as for the security list: neither a refresh nor an empty selection is
        // stored.
        if (!refreshing_ && index >= 0)
            services_.settings->edit().flyoverColor = index;
    });
    auto *options = new QFormLayout;
    for (QRadioButton *radio : style)
        options->addRow(radio);
    options->addRow(check(QStringLiteral("Small icons on toolbars"), prefid::SmallIcons, "smallIcons",
                          &SettingsValues::smallIcons));
    options->addRow(check(QStringLiteral("Fly-over help"), prefid::Flyover, "flyoverHelp", &SettingsValues::flyoverHelp));
    // Counted in tenths of a second, so the limits of 0 and 100 mean no delay up to 10 seconds.
    options->addRow(QStringLiteral("Fly-over help delay (1/10 sec):"),
                    spin(prefid::FlyoverDelay, "flyoverHelpDelay", &SettingsValues::flyoverHelpDelay, 0, 100));
    options->addRow(QStringLiteral("Fly-over help color:"), colour);

    toolbarActive_ = check(QStringLiteral("Toolbar Active"), prefid::ToolbarActive, "toolbarActive",
                           &SettingsValues::toolbarActive);
    // The five location buttons share one code instead of having a setting each, so a button group
    // does the work of radios() here. The group is exclusive by default and belongs to the window,
    // not to the page.
    location_ = new QButtonGroup(this);
    auto *where = new QVBoxLayout;
    where->addWidget(toolbarActive_);
    struct Location {
        const char *text;
        int id;
        const char *name;
        ToolbarLocation code;
    };
    // Each code doubles as the button's id in the group, which is how a click is turned back into
    // a location. A code must be unique and must not be -1, which tells the group to assign an id
    // by itself.
    static constexpr Location kLocations[] = {
        {"Left", prefid::Left, "toolbarLoc-Left", ToolbarLeft},
        {"Right", prefid::Right, "toolbarLoc-Right", ToolbarRight},
        {"Top", prefid::Top, "toolbarLoc-Top", ToolbarTop},
        {"Bottom", prefid::Bottom, "toolbarLoc-Bottom", ToolbarBottom},
        {"Floating", prefid::Floating, "toolbarLoc-Floating", ToolbarFloating},
    };
    for (const Location &location : kLocations) {
        auto *radio = new QRadioButton(QString::fromLatin1(location.text));
        tag(radio, location.id, location.name);
        location_->addButton(radio, location.code);
        where->addWidget(radio);
    }
    // idClicked reports clicks by the user, not changes made by code. The choice goes to
    // selectLocationRadio() rather than straight into a member of edit(), so the settings object
    // decides what follows from it.
    connect(location_, &QButtonGroup::idClicked, this, [this](int code) {
        services_.settings->selectLocationRadio(static_cast<ToolbarLocation>(code));
    });

    auto *prompts = new QFormLayout;
    prompts->addRow(check(QStringLiteral("Confirm close when printing is in progress"), prefid::ConfirmPrint,
                          "confirmClosePrint", &SettingsValues::confirmClosePrint));
    prompts->addRow(check(QStringLiteral("Confirm close when send is in progress"), prefid::ConfirmSend,
                          "confirmCloseSend", &SettingsValues::confirmCloseSend));
    prompts->addRow(
        check(QStringLiteral("Confirm close"), prefid::ConfirmClose, "confirmClose", &SettingsValues::confirmClose));
    // The limits passed for the tab size are 4 and 16.
    prompts->addRow(QStringLiteral("Tabsize on print:"),
                    spin(prefid::TabSize, "printTabSize", &SettingsValues::printTabSize, 4, 16));

    auto *open = new QVBoxLayout;
    for (QRadioButton *radio : radios({{QStringLiteral("Digest level"), prefid::DigestLevel, "digestRB"},
                                       {QStringLiteral("Thread level"), prefid::ThreadLevel, "threadRB"},
                                       {QStringLiteral("Detail level"), prefid::DetailLevel, "detailRB"}},
                                      {&SettingsValues::digestRB, &SettingsValues::threadRB, &SettingsValues::detailRB}))
        open->addWidget(radio);

    // Laid out by hand because page() can only stack parts, while this page sets its four groups
    // in two columns.
    auto *widget = new QWidget;
    auto *grid = new QGridLayout(widget);
    grid->addWidget(group(QStringLiteral("Toolbar Options"), options), 0, 0);
    grid->addWidget(group(QStringLiteral("Toolbar Location"), where), 0, 1);
    grid->addWidget(group(QStringLiteral("Prompts"), prompts), 1, 0);
    grid->addWidget(group(QStringLiteral("Tree Pane Open Options"), open), 1, 1);
    // Row 2 is empty and takes the spare height, so the groups stay at the top, as the stretch in
    // page() does for the other pages.
    grid->setRowStretch(2, 1);
    return widget;
}

QWidget *PreferencesWindow::buildSortPage()
{
    // The primary sort offers three keys and the secondary two, with no subject among them. Each
    // group has its own identifiers, settings and "Descending" switch, so the two directions are
    // chosen independently although the captions repeat.
    auto *primary = new QVBoxLayout;
    for (QRadioButton *radio :
         radios({{QStringLiteral("By date"), prefid::PrimaryDate, "primaryDateSort"},
                 {QStringLiteral("By sender"), prefid::PrimarySender, "primarySenderSort"},
                 {QStringLiteral("By subject"), prefid::PrimarySubject, "primarySubjectSort"}},
                {&SettingsValues::primaryDateSort, &SettingsValues::primarySenderSort,
                 &SettingsValues::primarySubjectSort}))
        primary->addWidget(radio);
    primary->addWidget(check(QStringLiteral("Descending"), prefid::PrimaryDescending, "primaryDescending",
                             &SettingsValues::primaryDescending));

    auto *secondary = new QVBoxLayout;
    for (QRadioButton *radio : radios({{QStringLiteral("By date"), prefid::SecondaryDate, "secondaryDateSort"},
                                       {QStringLiteral("By sender"), prefid::SecondarySender, "secondarySenderSort"}},
                                      {&SettingsValues::secondaryDateSort, &SettingsValues::secondarySenderSort}))
        secondary->addWidget(radio);
    secondary->addWidget(check(QStringLiteral("Descending"), prefid::SecondaryDescending, "secondaryDescending",
                               &SettingsValues::secondaryDescending));

    auto *database = new QFormLayout;
    // Both limits below start at 1, so neither an expiry of zero days nor a cache of zero blocks
    // can be entered. The upper ends are 999 days and 99 blocks.
    database->addRow(QStringLiteral("Expire database entries after:"),
                     withUnit(spin(prefid::Expiration, "expirationButton", &SettingsValues::expirationButton, 1, 999),
                              QStringLiteral("  days")));
    database->addRow(QStringLiteral("Cache size:"),
                     withUnit(spin(prefid::CacheSize, "cacheSize", &SettingsValues::cacheSize, 1, 99),
                              QStringLiteral("  blocks")));

    return page({group(QStringLiteral("Primary Sort Settings"), primary),
                 group(QStringLiteral("Secondary Sort Settings"), secondary),
                 group(QStringLiteral("Database settings"), database)});
}

} // namespace qm
