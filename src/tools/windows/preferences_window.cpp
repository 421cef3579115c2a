/*
 * Runs a tabbed preferences dialog that edits the shared settings object in place rather than a
 * private copy. Helper methods create controls and bind each to a settings member in both
 * directions: a signal handler writes user changes at once, and a stored closure copies the value
 * back to the widget when refresh() runs. The refreshing_ flag keeps those handlers from treating
 * a refresh as user input. Because edits are already live, ok() only has to finish and save them,
 * while cancel() reloads the settings from the profile and refreshes the widgets.
 */
#include "tools/windows/preferences_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "base/profile.h"
#include "base/questions.h"
#include "string_resources.h"
#include "tools/settings.h"
#include "tools/windows/window_info.h"

namespace qm {

namespace {

// The position here is the numeric value of PreferencesFont and also the index into fontSamples_
// and fontButtons_, so all of them must keep the same order.
constexpr FontSpec SettingsValues::*kFonts[] = {
    &SettingsValues::treePaneFont,      &SettingsValues::detailPaneFont, &SettingsValues::messagePaneFont,
    &SettingsValues::messageWindowFont, &SettingsValues::composeWindowFont, &SettingsValues::buttonFont,
    &SettingsValues::generalFont,       &SettingsValues::printerFont,
};

// Sizes the profile may hold by mistake stay within what a dialog can show.
constexpr int kLargestPointSize = 144;

// The font a setting is shown in; the size clamped to what a dialog shows.
QFont shownFont(FontSpec spec)
{
    // The spec is a by-value copy, so a stored size of 200 is drawn at 144 while the setting
    // itself keeps 200.
    spec.pointSize = std::min(spec.pointSize, kLargestPointSize);
    return toQFont(spec, QApplication::font());
}

// Shows the stored point size, not the clamped one that shownFont() draws with.
QString sampleText(const FontSpec &spec)
{
    // A face name from a hand-edited profile may be of any length.
    return QStringLiteral("%1 %2").arg(QString::fromUtf8(spec.face).left(32)).arg(spec.pointSize);
}

std::string bytes(const QString &text) { return text.toUtf8().toStdString(); }

} // namespace

// Indexes the table directly by page, so the entries must follow the enum order and the argument
// must be a real page. Page value 2, for instance, gives 10176.
int preferencesHelpPanel(PreferencesPage page)
{
    static constexpr int kPanels[] = {10160, 10167, 10176, 10183, 10188, 10201, 10309, 10377};
    return kPanels[static_cast<int>(page)];
}

// settings, profile and questions are dereferenced without a test and must be supplied. The
// callbacks are optional: chooseFont gets a default here, and the others are tested before each
// call.
PreferencesWindow::PreferencesWindow(Services services, QWidget *parent)
    : QDialog(parent), services_(std::move(services))
{
    setWindowTitle(QStringLiteral("Preferences"));
    setWindowModality(Qt::ApplicationModal);
    if (!services_.chooseFont) {
        services_.chooseFont = [this](const QFont &initial, const QString &title) -> std::optional<QFont> {
            bool chosen = false;
            const QFont font = QFontDialog::getFont(&chosen, initial, this, title);
            return chosen ? std::optional<QFont>(font) : std::nullopt;
        };
    }

    // Tab positions are compared with and cast to PreferencesPage, so the tabs must be added in
    // the order of that enum and of the help panel table.
    pages_ = new QTabWidget(this);
    pages_->setUsesScrollButtons(false); // every tab in sight
    pages_->addTab(buildSendPage(), QStringLiteral("Send"));
    pages_->addTab(buildSend2Page(), QStringLiteral("Send 2"));
    pages_->addTab(buildIdentityPage(), QStringLiteral("Identity"));
    pages_->addTab(buildFiltersPage(), QStringLiteral("Filters"));
    pages_->addTab(buildShortcutsPage(), QStringLiteral("Shortcuts"));
    pages_->addTab(buildFontsPage(), QStringLiteral("Fonts"));
    pages_->addTab(buildGeneralPage(), QStringLiteral("General"));
    pages_->addTab(buildSortPage(), QStringLiteral("General/Sort"));

    ok_ = new QPushButton(QStringLiteral("&Ok"), this);
    cancel_ = new QPushButton(QStringLiteral("&Cancel"), this);
    help_ = new QPushButton(QStringLiteral("&Help"), this);
    tag(ok_, prefid::Ok, "ok");
    tag(cancel_, prefid::Cancel, "cancel");
    help_->setObjectName(QStringLiteral("help"));
    connect(ok_, &QPushButton::clicked, this, &PreferencesWindow::ok);
    connect(cancel_, &QPushButton::clicked, this, &PreferencesWindow::cancel);
    connect(help_, &QPushButton::clicked, this, &PreferencesWindow::help);
    // Only the sort page's help button has a fly-over text of its own.
    connect(pages_, &QTabWidget::currentChanged, this, [this](int index) {
        const QString text = index == static_cast<int>(PreferencesPage::Sort)
                                 ? QString::fromLatin1(stringResource(prefid::SortHelp))
                                 : QString();
        // On the other pages the text is empty, which clears the tip left by the sort page and
        // passes the empty text to the fly-over watcher as well.
        help_->setToolTip(text);
        if (services_.watchFlyover)
            services_.watchFlyover(help_, text);
    });

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    buttons->addWidget(help_);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    layout->addLayout(buttons);

    // Return in a field must not end the notebook.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        // Push buttons inside a QDialog are auto-default unless told otherwise, so Return would
        // click one of them. This loop must come after the pages and buttons exist, since
        // findChildren sees only current children.
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // Relies on tag() having set the tool tips already; controls without a text are not
    // registered.
    if (services_.watchFlyover)
        for (QWidget *control : findChildren<QWidget *>())
            if (!control->toolTip().isEmpty())
                services_.watchFlyover(control, control->toolTip());

    // Must come last: it touches widgets from several pages, and the registered closures need
    // their controls to exist.
    refresh();
}

PreferencesWindow::~PreferencesWindow() = default;

// An id without a string resource leaves the control with no tool tip, and so outside the fly-over
// registration in the constructor.
void PreferencesWindow::tag(QWidget *control, int id, const char *name)
{
    control->setObjectName(QString::fromLatin1(name));
    if (const char *text = stringResource(id))
        control->setToolTip(QString::fromLatin1(text));
}

// Setting the box from the closure can emit toggled, which is why the handler tests refreshing_
// before writing.
QCheckBox *PreferencesWindow::check(const QString &text, int id, const char *name, bool SettingsValues::*field)
{
    auto *box = new QCheckBox(text);
    tag(box, id, name);
    refreshers_.push_back([this, box, field] { box->setChecked(services_.settings->values().*field); });
    connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
        if (!refreshing_)
            services_.settings->edit().*field = on;
    });
    return box;
}

// A maxBytes of zero or less means no limit. Otherwise two limits apply, because setMaxLength
// counts UTF-16 units while the stored string is UTF-8. With maxBytes 10, ten "é" fit the widget
// but take 20 bytes, so cutText is still needed for the stored value.
QLineEdit *PreferencesWindow::field(int id, const char *name, std::string SettingsValues::*member, int maxBytes)
{
    auto *edit = new QLineEdit;
    tag(edit, id, name);
    if (maxBytes > 0)
        edit->setMaxLength(maxBytes);
    refreshers_.push_back(
        [this, edit, member] { edit->setText(QString::fromUtf8(services_.settings->values().*member)); });
    connect(edit, &QLineEdit::textChanged, this, [this, member, maxBytes](const QString &text) {
        if (refreshing_)
            return;
        const std::string value = bytes(text);
        services_.settings->edit().*member =
            maxBytes > 0 ? cutText(value, static_cast<std::size_t>(maxBytes)) : value;
    });
    return edit;
}

QSpinBox *PreferencesWindow::spin(int id, const char *name, int SettingsValues::*member, int low, int high)
{
    auto *box = new QSpinBox;
    tag(box, id, name);
    box->setRange(low, high);
    refreshers_.push_back([this, box, member] {
        // Written back by hand because the valueChanged handler is silent during a refresh. With a
        // range of 0 to 100, a stored 250 makes the box show 100, and 100 is then stored.
        int &value = services_.settings->edit().*member;
        box->setValue(value);
        value = box->value(); // a stored value outside the range is brought into it
    });
    connect(box, &QSpinBox::valueChanged, this, [this, member](int value) {
        if (!refreshing_)
            services_.settings->edit().*member = value;
    });
    return box;
}

// Binds one bool per button, so fields must have an entry for each of texts, in the same order. A
// click emits toggled for the button going off as well as the one going on, which keeps both bools
// current.
std::vector<QRadioButton *> PreferencesWindow::radios(const std::vector<Radio> &texts,
                                                      const std::vector<bool SettingsValues::*> &fields)
{
    auto *group = new QButtonGroup(this);
    std::vector<QRadioButton *> buttons;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        auto *radio = new QRadioButton(texts[i].text);
        tag(radio, texts[i].id, texts[i].name);
        group->addButton(radio);
        buttons.push_back(radio);
        connect(radio, &QRadioButton::toggled, this, [this, field = fields[i]](bool on) {
            if (!refreshing_)
                services_.settings->edit().*field = on;
        });
    }
    refreshers_.push_back([this, group, buttons, fields] {
        // A profile may switch on more than one: the first counts.
        group->setExclusive(false);
        // Stored values true, true, false become true, false, false, both in the settings and on
        // the buttons. If none is true, no button ends up checked, which is possible only while
        // the group is not exclusive.
        bool seen = false;
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            bool &value = services_.settings->edit().*fields[i];
            value = value && !seen;
            seen = seen || value;
            buttons[i]->setChecked(value);
        }
        group->setExclusive(true);
    });
    return buttons;
}

// Brings all the widgets in line with the settings. The fonts and fly-over are applied after the
// flag is cleared, since they only read settings and write none.
void PreferencesWindow::refresh()
{
    refreshing_ = true;
    const SettingsValues &v = services_.settings->values();
    for (const auto &refresher : refreshers_)
        refresher();
    smtpRadio_->setChecked(v.smtpButton);
    externalRadio_->setChecked(v.externalProgButton);
    // An exclusive group refuses to uncheck its current button, so exclusivity is lifted to clear
    // them all. When locationRadio() returns nothing, none stays selected.
    location_->setExclusive(false);
    for (QAbstractButton *radio : location_->buttons())
        radio->setChecked(false);
    if (const std::optional<ToolbarLocation> radio = services_.settings->locationRadio())
        location_->button(*radio)->setChecked(true);
    location_->setExclusive(true);
    shortcutName_->clear();
    shortcutPath_->clear();
    refreshLists();
    refreshFonts();
    refreshing_ = false;
    applyGeneralFont();
    applyFlyover();
}

// Rebuilds both lists in settings order, so a row number is also the index that the delete methods
// pass to the settings. The current selection is lost.
void PreferencesWindow::refreshLists()
{
    const SettingsValues &v = services_.settings->values();
    filterList_->clear();
    for (const std::string &filter : v.filters)
        filterList_->addItem(QString::fromUtf8(filter));
    shortcutList_->clear();
    for (const ShortcutEntry &entry : v.shortcuts)
        new QTreeWidgetItem(shortcutList_, {QString::fromUtf8(entry.name), QString::fromUtf8(entry.path)});
}

void PreferencesWindow::refreshFonts()
{
    const SettingsValues &v = services_.settings->values();
    for (std::size_t i = 0; i < std::size(kFonts); ++i) {
        const FontSpec &spec = v.*kFonts[i];
        fontSamples_[i]->setFont(shownFont(spec));
        fontSamples_[i]->setText(sampleText(spec));
    }
}

// setFont on the dialog also reaches its child widgets, so the samples are set again afterwards.
void PreferencesWindow::applyGeneralFont()
{
    const QFont general = shownFont(services_.settings->values().generalFont);
    setFont(general);
    // The samples keep their own fonts.
    refreshFonts();
}

// Out-of-range values are limited only for the call; the settings keep what they hold. A delay of
// 5 is passed as 500, and one of 250 as 10000. The colour is left alone while fly-over help is
// off.
void PreferencesWindow::applyFlyover()
{
    const SettingsValues &v = services_.settings->values();
    if (services_.configureFlyover)
        services_.configureFlyover(v.flyoverHelp, std::clamp(v.flyoverHelpDelay, 0, 100) * 100);
    if (v.flyoverHelp && services_.applyFlyoverColour)
        services_.applyFlyoverColour(std::clamp(v.flyoverColor, 0, 15));
}

void PreferencesWindow::showNotebook()
{
    // Sizing and centring happen on the first showing only, so later ones keep the place the user
    // gave the window. adjustSize comes first because centring depends on the size.
    if (!shownBefore_) {
        shownBefore_ = true;
        adjustSize();
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    show();
    raise();
    activateWindow();
}

// Writes both flags as opposites, so after a click exactly one of the two transports is on.
void PreferencesWindow::selectTransport(bool smtp)
{
    // The two radios sit in different groups: a click clears both, then
    // selects the one clicked.
    SettingsValues &v = services_.settings->edit();
    v.smtpButton = smtp;
    v.externalProgButton = !smtp;
    smtpRadio_->setChecked(smtp);
    externalRadio_->setChecked(!smtp);
}

// The field is emptied before the result is known, so a refused filter does not stay in it. An
// empty entry is ignored without a message.
void PreferencesWindow::addFilter()
{
    const QString text = filterField_->text();
    filterField_->clear();
    if (text.isEmpty())
        return;
    const FilterAddResult result = services_.settings->addFilter(bytes(text));
    if (result == FilterAddResult::Added)
        refreshLists();
    else
        services_.questions->inform(kSettingsMessageTitle, messageFor(result));
}

void PreferencesWindow::deleteFilter()
{
    // currentRow() is -1 when nothing is selected, which must be ruled out before the cast to an
    // unsigned index.
    const int row = filterList_->currentRow();
    if (row >= 0 && services_.settings->deleteFilter(static_cast<std::size_t>(row)))
        refreshLists();
}

// Unlike addFilter(), a refusal leaves both fields filled so that the user can correct them; they
// are cleared only once the entry is added.
void PreferencesWindow::addShortcut()
{
    const ShortcutAddResult result =
        services_.settings->addShortcut(bytes(shortcutName_->text()), bytes(shortcutPath_->text()));
    if (result != ShortcutAddResult::Added) {
        services_.questions->inform(kSettingsMessageTitle, messageFor(result));
        return;
    }
    shortcutName_->clear();
    shortcutPath_->clear();
    refreshLists();
}

void PreferencesWindow::deleteShortcut()
{
    QTreeWidgetItem *item = shortcutList_->currentItem();
    if (item == nullptr)
        return;
    // The item's top-level position serves as the index into the stored shortcuts.
    if (services_.settings->deleteShortcut(static_cast<std::size_t>(shortcutList_->indexOfTopLevelItem(item))))
        refreshLists();
}

void PreferencesWindow::browse()
{
    if (!services_.chooseDirectory)
        return;
    const Profile &profile = *services_.profile;
    // Drive and directory are joined with nothing between them, and a missing entry counts as
    // empty. With neither stored, the chooser gets an empty start path.
    const std::string start =
        profile.readText("LastDriveOpened").value_or(std::string()) + profile.readText("LastDirOpened").value_or(std::string());
    const QString chosen = services_.chooseDirectory(QString::fromUtf8(start));
    // An empty result leaves the path already in the field untouched.
    if (!chosen.isEmpty())
        shortcutPath_->setText(chosen);
}

// The chosen font goes into the settings at once, before Ok. The dialog starts from the clamped
// font, but the stored one is replaced only if the user picks a font. Pane fonts are announced to
// the owner and the general font restyles this window; the others change only their sample.
void PreferencesWindow::chooseFont(PreferencesFont which)
{
    const auto index = static_cast<std::size_t>(which);
    FontSpec &spec = services_.settings->edit().*kFonts[index];
    const std::optional<QFont> chosen =
        services_.chooseFont(shownFont(spec), fontButtons_[index]->text());
    if (!chosen)
        return;
    spec = fromQFont(*chosen);
    refreshFonts();
    switch (which) {
    case PreferencesFont::TreePane:
    case PreferencesFont::DetailPane:
    case PreferencesFont::MessagePane:
        if (services_.paneFontsChanged)
            services_.paneFontsChanged();
        break;
    case PreferencesFont::General:
        applyGeneralFont();
        break;
    default:
        break;
    }
}

void PreferencesWindow::ok()
{
    // Runs before save() so that whatever it changes in the settings is written to the profile
    // too.
    services_.settings->applyOk();
    services_.settings->save(*services_.profile);
    applyFlyover();
    hide();
    emit closed(true);
}

// Reloading discards the live edits. refresh() then restores the general font and fly-over state,
// and the pane callback is needed because chooseFont() may already have announced a font that is
// now withdrawn.
void PreferencesWindow::cancel()
{
    hide();
    services_.settings->load(*services_.profile);
    refresh();
    if (services_.paneFontsChanged)
        services_.paneFontsChanged();
    emit closed(false);
}

// QDialog calls this for Escape and for closing the window, so both discard the edits just as the
// Cancel button does.
void PreferencesWindow::reject() { cancel(); }

void PreferencesWindow::help()
{
    if (services_.showHelp)
        services_.showHelp(preferencesHelpPanel(static_cast<PreferencesPage>(pages_->currentIndex())));
}

} // namespace qm
