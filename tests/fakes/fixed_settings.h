// Settings that return the values a test filled in.
#pragma once

#include "base/settings_access.h"

namespace qm::test {

class FixedSettings : public SettingsAccess {
public:
    explicit FixedSettings(SettingsValues values = firstStartValues()) : v(std::move(values)) {}
    const SettingsValues &values() const override { return v; }

    SettingsValues v;
};

} // namespace qm::test
