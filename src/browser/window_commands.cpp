#include "browser/window_commands.h"

#include <algorithm>

#include <QHeaderView>
#include <QTreeView>

#include "base/profile.h"
#include "browser/detail_model.h"
#include "browser/main_window.h"
#include "ids.h"
#include "outgoing/windows/flyover_help.h"
#include "outgoing/windows/message_text_view.h"
#include "tools/settings.h"
#include "tools/windows/directory_dialog.h"
#include "tools/windows/preferences_window.h"

namespace qm {

bool WindowCommands::run(int id)
{
    switch (id) {
    case id::CmdPreferences:
        showPreferences();
        return true;
    case id::CmdSaveWindowInfo:
        saveWindowInfo();
        return true;
    default:
        return false;
    }
}

MainWindowParts WindowCommands::parts()
{
    MainWindow &w = window_;
    MainWindowParts parts;
    parts.frame = &w;
    parts.tree = w.treeView_;
    parts.detail = w.detailView_;
    parts.message = w.messagePane_;
    parts.mainSplit = w.mainSplit_;
    parts.rightSplit = w.detailSplit_;
    // The detail pane's split bar stands at the start of its "GMT" column.
    QTreeView *detail = w.detailView_;
    if (detail != nullptr) {
        parts.detailOffset = [detail] { return detail->header()->sectionPosition(DetailModel::ZoneColumn); };
        parts.setDetailOffset = [detail](int offset) {
            QHeaderView *header = detail->header();
            const int shift = offset - header->sectionPosition(DetailModel::ZoneColumn);
            header->resizeSection(DetailModel::SubjectColumn,
                                  std::max(20, header->sectionSize(DetailModel::SubjectColumn) + shift));
        };
    }
    return parts;
}

void WindowCommands::applyPaneFonts()
{
    MainWindow &w = window_;
    const SettingsAccess &s = *w.services_.settings;
    const std::pair<QWidget *, const FontSpec *> panes[] = {
        {w.treeView_, &s.treePaneFont()}, {w.detailView_, &s.detailPaneFont()}, {w.messagePane_, &s.messagePaneFont()}};
    for (const auto &[pane, font] : panes)
        if (pane != nullptr)
            pane->setFont(toQFont(*font, pane->font()));
}

void WindowCommands::restore()
{
    if (window_.services_.profile != nullptr)
        restoreMainWindowInfo(*window_.services_.profile, parts());
}

void WindowCommands::saveWindowInfo()
{
    Profile *profile = window_.services_.profile;
    if (profile == nullptr)
        return;
    saveMainWindowInfo(*profile, parts());
    profile->flush(); // a failed write is not reported
}

void WindowCommands::showPreferences()
{
    MainWindow &w = window_;
    if (w.services_.profile == nullptr)
        return;
    if (w.preferences_ == nullptr) {
        PreferencesWindow::Services services;
        services.settings = w.services_.settings;
        services.profile = w.services_.profile;
        services.questions = w.questions_;
        services.chooseDirectory = [&w](const QString &start) { return w.chooseDirectory_(start); };
        services.showHelp = [&w](int panel) { w.showHelpPanel(panel); };
        services.paneFontsChanged = [&w] { WindowCommands(w).applyPaneFonts(); };
        services.watchFlyover = [&w](QWidget *control, const QString &text) { w.flyover_->watch(control, text); };
        services.configureFlyover = [&w](bool enabled, int delayMs) { w.flyover_->configure(enabled, delayMs); };
        services.applyFlyoverColour = [](int index) { FlyoverHelp::applyColour(index); };
        w.preferences_ = new PreferencesWindow(std::move(services), &w);
        QObject::connect(w.preferences_, &PreferencesWindow::closed, &w, [&w](bool saved) {
            if (saved) {
                w.rebuildShortcutMenu();
                w.applyToolbarStyle();
            }
            // The toolbar's place and the fly-over colour, saved or restored.
            w.moveToolbarToLocation();
            w.applyFlyoverHelp();
        });
    }
    w.preferences_->showNotebook();
}

} // namespace qm
