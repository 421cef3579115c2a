// The "File Filter" dialog of the Digest Information dialog: how to filter
// ("Keep files before:", "Keep files between:", "Keep files after:", none
// chosen at first), the "Start date:" and "End date:" fields, and "~Filter",
// "~Close" and "~Help".
//
// "~Filter" checks the choice and the dates (a message box names what is
// wrong and the dialog stays open), asks for confirmation with the range the
// filter will keep (No leaves the dialog open), then hands the request to its
// owner, which runs the filter, shows setRunning(true) meanwhile and closes
// the dialog when the filter has ended.
//
// Application-modal over the Digest Information dialog; shown with show(),
// so callers and tests go on at once. Window thread only.
#pragma once

#include <QDialog>

#include <functional>

#include "tools/digest_information.h"

class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qm {

class Questions;
class SettingsAccess;

// Identifiers of the dialog's controls: a control's fly-over text is the
// string resource with its identifier.
namespace filterid {
inline constexpr int StartDate = 10364, EndDate = 10365, KeepBefore = 10366, KeepBetween = 10367, Filter = 10369,
                     Close = 10370;
} // namespace filterid

class FileFilterDialog : public QDialog {
    Q_OBJECT

public:
    struct Services {
        Questions *questions = nullptr;           // refusals and the confirmation; required
        const SettingsAccess *settings = nullptr; // the Button and General fonts; Qt's without
        // Runs the filter the user confirmed; required.
        std::function<void(const FilterRequest &request)> runFilter;
        // Opens a help panel; without it "~Help" does nothing.
        std::function<void(int panel)> showHelp;
        // Fly-over help for a control; without it the texts are plain tool tips.
        std::function<void(QWidget *control, const QString &text)> watchFlyover;
    };

    explicit FileFilterDialog(Services services, QWidget *parent = nullptr);
    ~FileFilterDialog() override;

    // The choice of the radio buttons; None while none is chosen.
    FilterKeep keep() const;

    // While the filter runs: the busy pointer, and no control takes input
    // (closing neither).
    void setRunning(bool running);
    bool running() const { return running_; }

    // "~Filter", "~Close" and "~Help" as the buttons do them.
    void filter();
    void help();
    void reject() override; // "~Close", Escape and the close box

    QGroupBox *rangeGroup() const { return range_; }
    QRadioButton *keepBeforeButton() const { return keepBefore_; }
    QRadioButton *keepBetweenButton() const { return keepBetween_; }
    QRadioButton *keepAfterButton() const { return keepAfter_; }
    QLineEdit *startDateField() const { return startDate_; }
    QLineEdit *endDateField() const { return endDate_; }
    QPushButton *filterButton() const { return filter_; }
    QPushButton *closeButton() const { return close_; }
    QPushButton *helpButton() const { return help_; }

private:
    Services services_;
    bool running_ = false;

    QGroupBox *range_ = nullptr;
    QRadioButton *keepBefore_ = nullptr;
    QRadioButton *keepBetween_ = nullptr;
    QRadioButton *keepAfter_ = nullptr;
    QLineEdit *startDate_ = nullptr;
    QLineEdit *endDate_ = nullptr;
    QPushButton *filter_ = nullptr;
    QPushButton *close_ = nullptr;
    QPushButton *help_ = nullptr;
};

} // namespace qm
