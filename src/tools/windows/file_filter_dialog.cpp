/*
 * Builds a form with three exclusive choices and two date fields, and turns its input into a
 * filter request. A click on the filter button checks the input, asks for confirmation and passes
 * the request to a callback; the dialog neither runs the filter nor closes itself afterwards. The
 * owner reports progress through setRunning, whose flag blocks both a second request and closing.
 */
#include "tools/windows/file_filter_dialog.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "base/questions.h"
#include "base/settings_access.h"
#include "ids.h"
#include "string_resources.h"
#include "tools/windows/window_info.h"

namespace qm {

namespace {

constexpr const char *kTitle = "Quillmere";
constexpr int kDateFieldLength = 30;

std::string bytes(const QString &text) { return text.toUtf8().toStdString(); }

} // namespace

FileFilterDialog::FileFilterDialog(Services services, QWidget *parent)
    : QDialog(parent), services_(std::move(services))
{
    setWindowTitle(QStringLiteral("File Filter"));
    setWindowModality(Qt::ApplicationModal);

    range_ = new QGroupBox(QStringLiteral("File Filter Range"), this);
    keepBefore_ = new QRadioButton(QStringLiteral("Keep files before:"));
    keepBetween_ = new QRadioButton(QStringLiteral("Keep files between:"));
    keepAfter_ = new QRadioButton(QStringLiteral("Keep files after:"));
    auto *choice = new QButtonGroup(this); // exclusive; none checked until the user chooses
    for (QRadioButton *radio : {keepBefore_, keepBetween_, keepAfter_})
        choice->addButton(radio);
    startDate_ = new QLineEdit;
    endDate_ = new QLineEdit;
    // Typed or pasted text is cut at this length; whether it is a date is only checked in
    // filter().
    for (QLineEdit *field : {startDate_, endDate_})
        field->setMaxLength(kDateFieldLength);
    auto *startLabel = new QLabel(QStringLiteral("Start date:"));
    auto *endLabel = new QLabel(QStringLiteral("End date:"));
    startLabel->setBuddy(startDate_);
    endLabel->setBuddy(endDate_);

    // Adding the controls to this layout makes the group box their parent, so it owns them and
    // setRunning can disable them all through it.
    auto *grid = new QGridLayout(range_);
    grid->addWidget(keepBefore_, 0, 0);
    grid->addWidget(startLabel, 0, 1);
    grid->addWidget(startDate_, 0, 2);
    grid->addWidget(keepBetween_, 1, 0);
    grid->addWidget(endLabel, 1, 1);
    grid->addWidget(endDate_, 1, 2);
    grid->addWidget(keepAfter_, 2, 0);
    grid->setColumnStretch(2, 1);

    filter_ = new QPushButton(QStringLiteral("&Filter"), this);
    close_ = new QPushButton(QStringLiteral("&Close"), this);
    help_ = new QPushButton(QStringLiteral("&Help"), this);
    connect(filter_, &QPushButton::clicked, this, &FileFilterDialog::filter);
    connect(close_, &QPushButton::clicked, this, &FileFilterDialog::reject);
    connect(help_, &QPushButton::clicked, this, &FileFilterDialog::help);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(filter_);
    buttons->addWidget(close_);
    buttons->addWidget(help_);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(range_);
    layout->addLayout(buttons);

    const std::pair<QWidget *, int> flyovers[] = {
        {startDate_, filterid::StartDate}, {endDate_, filterid::EndDate}, {keepBefore_, filterid::KeepBefore},
        {keepBetween_, filterid::KeepBetween}, {filter_, filterid::Filter}, {close_, filterid::Close},
    };
    // The same text serves as the tool tip and, when the callback is set, as the fly-over help.
    for (const auto &[control, id] : flyovers) {
        const QString text = QString::fromLatin1(stringResource(id));
        control->setToolTip(text);
        if (services_.watchFlyover)
            services_.watchFlyover(control, text);
    }

    // Return in a date field must not close the dialog.
    for (QPushButton *button : {filter_, close_, help_}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // Without settings the fonts stay as Qt chose them. The buttons come second because they get a
    // font of their own in place of the dialog's.
    if (services_.settings != nullptr) {
        setFont(toQFont(services_.settings->generalFont(), font()));
        for (QPushButton *button : {filter_, close_, help_})
            button->setFont(toQFont(services_.settings->buttonFont(), button->font()));
    }
}

FileFilterDialog::~FileFilterDialog() = default;

FilterKeep FileFilterDialog::keep() const
{
    if (keepBefore_->isChecked())
        return FilterKeep::Before;
    if (keepBetween_->isChecked())
        return FilterKeep::Between;
    if (keepAfter_->isChecked())
        return FilterKeep::After;
    // Reached while no radio button is checked, as when the dialog has just been built.
    return FilterKeep::None;
}

// The owner calls this with true when the filter starts and with false when it ends. Disabling the
// controls does not stop Escape or the window's close box, so reject() tests the flag as well.
void FileFilterDialog::setRunning(bool running)
{
    running_ = running;
    range_->setEnabled(!running);
    for (QPushButton *button : {filter_, close_, help_})
        button->setEnabled(!running);
    if (running)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

void FileFilterDialog::filter()
{
    if (running_)
        return;
    // An empty request means the input was refused, and the refusal holds the text to show. The
    // fields keep their contents, so the user can correct them and try again.
    const FilterCheck check = checkFilter(keep(), bytes(startDate_->text()), bytes(endDate_->text()));
    if (!check.request) {
        services_.questions->inform(kTitle, check.refusal);
        return;
    }
    if (!services_.questions->confirm(kTitle, filterConfirmation(*check.request)))
        return;
    // The callback must be set, since calling an empty std::function throws. The running flag is
    // not set here; that is left to the owner.
    services_.runFilter(*check.request);
}

void FileFilterDialog::help()
{
    if (services_.showHelp)
        services_.showHelp(id::HelpPanelFileFilter);
}

void FileFilterDialog::reject()
{
    // This also holds for calls from the owner: setRunning(false) has to come before reject(), or
    // the dialog stays open.
    if (running_)
        return;
    QDialog::reject();
}

} // namespace qm
