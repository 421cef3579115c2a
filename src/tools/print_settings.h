// The settings of printing for one run: the print queue jobs go to, its
// paper forms, the form in use with the margins and the text area, copies
// and the page range. Built the first time a printing function is used and
// kept until the program ends; nothing here is stored in the profile (the
// printer font is one of the program's settings).
//
// The print system itself sits behind PrintSystem, so that the rules here
// are tested without printers.
//
// Window thread only: the dialogs change the settings, and each print job
// takes a copy when it starts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/print_units.h"

namespace qm {

// A paper form as the print system reports it; sizes and the printable area
// in millimetres from the left and bottom paper edges.
struct FormInfo {
    std::string name; // at most 31 characters
    double width = 0, height = 0;
    double clipLeft = 0, clipBottom = 0, clipRight = 0, clipTop = 0;
    uint32_t attributes = 0; // kFormCurrent, kFormSelectable
    bool operator==(const FormInfo &) const = default;
};
inline constexpr uint32_t kFormCurrent = 1;    // the form loaded in the printer
inline constexpr uint32_t kFormSelectable = 2;
inline constexpr std::size_t kMaxForms = 20;

// The options of a job that a queue's own job-properties dialog edits; kept
// per queue and handed to the print system with every job. Opaque to the
// rules here.
using JobProperties = std::vector<unsigned char>;

// A print queue as the print system reports it.
struct PrintQueue {
    std::string name;        // its short name
    std::string description; // its comment; may be empty
    bool isDefault = false;  // the system's default queue
    std::string printers;    // printer device names, separated by commas
    std::string driverName;  // driver.device
    JobProperties jobProperties;
    bool operator==(const PrintQueue &) const = default;
};

struct PrintSettings {
    std::string queueName;
    std::string queueDescription; // at most 63 characters
    std::string driverName;
    JobProperties jobProperties;
    std::vector<FormInfo> forms; // at most kMaxForms
    int selectedForm = -1;       // index into forms; -1 none
    std::string formName;        // at most 31 characters
    FixedInches paperWidth = 0, paperHeight = 0;
    FixedInches marginLeft = 0x8000, marginRight = 0x8000, marginTop = 0x8000, marginBottom = 0x8000;
    int32_t textWidth = 0, textHeight = 0; // twips
    uint16_t copies = 1;
    bool allPages = true;
    uint16_t fromPage = 1, toPage = 1;
    std::string documentName;
    bool duplex = false; // "Duplex formatting"

    // The selected form, or null.
    const FormInfo *form() const
    {
        return selectedForm >= 0 && static_cast<std::size_t>(selectedForm) < forms.size() ? &forms[selectedForm]
                                                                                          : nullptr;
    }
};

// The forms used when the print system reports none for a printer.
std::vector<FormInfo> fallbackForms();

// What the rules need of the print system.
class PrintSystem {
public:
    virtual ~PrintSystem() = default;
    // The queues jobs can go to.
    virtual std::vector<PrintQueue> queues() = 0;
    // The forms of the queue's printer (at most kMaxForms are used), or none
    // when the print system cannot tell.
    virtual std::optional<std::vector<FormInfo>> forms(const PrintQueue &queue) = 0;
};

} // namespace qm
