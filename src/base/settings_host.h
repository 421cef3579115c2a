// What the settings need from the main window while it exists. The settings
// hold a nullable pointer to it: none while the settings are first loaded at
// start-up, since the main window reads the sort settings and the toolbar
// position itself when it is built.
#pragma once

#include <optional>

namespace qm {

class SettingsAccess;

struct ToolbarPosition {
    int x = 0;
    int y = 0;

    bool operator==(const ToolbarPosition &) const = default;
};

class SettingsHost {
public:
    virtual ~SettingsHost() = default;

    // A load read all seven sort keys: mark the sort commands and set the
    // process-wide sort state from them.
    virtual void takeSortSettings(const SettingsAccess &settings) = 0;

    // The toolbar's current position, saved as "ToolbarX" and "ToolbarY";
    // nullopt saves neither.
    virtual std::optional<ToolbarPosition> toolbarPosition() const = 0;

    // A load read both "ToolbarX" and "ToolbarY".
    virtual void moveToolbar(ToolbarPosition position) = 0;
};

} // namespace qm
