// The main window's menu bar (menu 10000) and accelerator table, as data:
// the window builds its menus from these tables and sends every choice to
// its one command dispatcher.
#pragma once

#include <span>

namespace qm {

enum class MenuItemKind { Command, Submenu, End, Separator };

struct MenuItem {
    MenuItemKind kind;
    int id;             // the command; 0 for a submenu without one, and for End and Separator
    const char *text;   // "~" marks the mnemonic
    const char *key;    // shown after the text, as Qt names the key; null when none
    bool checkable = false;
};

// Top-level menus and submenus each run from a Submenu item to its End.
std::span<const MenuItem> mainMenu();

struct Accelerator {
    const char *key; // as Qt names it ("F2", "Alt+Up")
    int id;
};

std::span<const Accelerator> mainAccelerators();

} // namespace qm
