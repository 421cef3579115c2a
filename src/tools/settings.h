// The live settings: one object, owned by start-up, that loads every user
// setting from the profile, saves it back, and carries the rules the
// preferences notebook applies to its lists and its toolbar location radios.
// Used on the window thread only; background work reads it through
// SettingsAccess while the notebook is not being edited.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/profile.h"
#include "base/settings_access.h"
#include "base/settings_host.h"
#include "base/settings_values.h"

namespace qm {

// Title of the message boxes that show the texts below.
inline constexpr std::string_view kSettingsMessageTitle = "Quillmere";
inline constexpr std::string_view kFilterAlreadySpecified = "This filter has already been specified.";
// The trailing blanks belong to the texts.
inline constexpr std::string_view kShortcutInvalidPath = "You must specify a valid path for this shortcut ";
inline constexpr std::string_view kShortcutMissingName = "You must have a name for this shortcut ";
inline constexpr std::string_view kShortcutPathAlreadySpecified =
    "This path is already specified in an existing shortcut.";

// Longest texts the profile and the notebook fields keep, in bytes.
inline constexpr std::size_t kExternalProgramMax = 255;
inline constexpr std::size_t kFilterMax = 13;
inline constexpr std::size_t kShortcutNameMax = 10;
inline constexpr std::size_t kShortcutPathMax = 255;

// The first `limit` bytes of `text`, shortened further so that no UTF-8
// sequence is split; bytes that are not UTF-8 are cut at the limit.
std::string cutText(std::string_view text, std::size_t limit);

// A font under `prefix` in six keys: prefix + "FontVector", "FontNonProp",
// "FontFace", "FontSize", "FontBold", "FontItalic", read and written in that
// order. readFont stops at the first missing key, keeping what it read
// before it in `font`, and returns false; true when all six were read.
bool readFont(const Profile &profile, std::string_view prefix, FontSpec &font);
void writeFont(Profile &profile, std::string_view prefix, const FontSpec &font);

enum class LoadOutcome {
    Loaded,           // every required key was there (tolerant blocks may have stopped early)
    GeneralFallbacks, // a general key was missing: the general fallbacks apply from there on
    FirstStart,       // a core key was missing: first-start values applied and saved
};

enum class FilterAddResult { Added, AlreadySpecified };
enum class ShortcutAddResult { Added, InvalidPath, MissingName, PathAlreadySpecified };

// The message box text for a refused addition; empty for Added.
std::string_view messageFor(FilterAddResult result);
std::string_view messageFor(ShortcutAddResult result);

class Settings final : public SettingsAccess {
public:
    // Default-constructed values, no location radio selected, no host.
    Settings() = default;

    const SettingsValues &values() const override { return values_; }
    // The notebook's controls write here; edits are live at once.
    SettingsValues &edit() { return values_; }

    // The main window once it exists; null before it is built and after it goes.
    void setHost(SettingsHost *host) { host_ = host; }

    // Reads every key in a fixed order with the fallbacks for missing keys;
    // when a core key is missing it applies the first-start values and saves
    // them to `profile` at once, so the profile is complete afterwards.
    // The filter and shortcut lists are rebuilt from the profile.
    LoadOutcome load(Profile &profile);

    // Writes every key and flushes; false when the flush failed. Numbered
    // filter and shortcut keys beyond the current counts are left in place.
    bool save(Profile &profile) const;

    // The selected toolbar location radio: ToolbarTop to ToolbarFloating, or
    // none. Selecting anything outside that range changes nothing.
    std::optional<ToolbarLocation> locationRadio() const { return locationRadio_; }
    void selectLocationRadio(std::optional<ToolbarLocation> radio);

    // "~Ok": the toolbar location code from the selected radio, ToolbarNone
    // when the toolbar is not active, the previous code when it is active
    // and no radio is selected. Stores the code and returns it.
    int applyOk();

    // Appends `filter` (cut to kFilterMax) unless an equal entry exists;
    // case counts.
    FilterAddResult addFilter(std::string_view filter);

    // Checks, in order: `path` names a directory that can be listed; `name`
    // is not empty; then "/" is appended to the path unless it ends in "/"
    // or "\\"; no entry has that path ignoring ASCII case. Name and path are
    // cut to their maxima first. Appends only when all checks pass.
    ShortcutAddResult addShortcut(std::string_view name, std::string_view path);

    // Remove the entry at `index`; false when there is none.
    bool deleteFilter(std::size_t index);
    bool deleteShortcut(std::size_t index);

private:
    void loadAddedKeys(const Profile &profile);
    bool loadCore(const Profile &profile);
    bool loadGeneral(const Profile &profile);
    void applyGeneralFallbacks();
    void applyFirstStartValues();
    void addLoadedFilter(std::string_view filter);
    void addLoadedShortcut(std::string_view name, std::string_view path);

    SettingsValues values_;
    std::optional<ToolbarLocation> locationRadio_;
    SettingsHost *host_ = nullptr;
};

} // namespace qm
