// The dialogs that change the run's print settings: "Printing Options"
// (which printer, and its job properties), "Page Setup" (paper form,
// margins, duplex formatting, the way to the printer font) and "Printer
// Font" (Qt's font dialog for the printer font setting).
//
// Each opener first initialises the run's print settings if that has not
// happened in this run; when the print system has no queue it opens
// nothing and says nothing. The dialogs are application-modal, return at
// once and delete themselves when closed. Window thread only.
#pragma once

#include <QDialog>
#include <QFontDialog>

#include <functional>

#include "base/settings_values.h"
#include "tools/print_settings.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace qm {

class Settings;

struct PrinterDialogServices {
    Questions *questions = nullptr;     // the replaced-form message; required
    PrintSystem *printSystem = nullptr; // the run's print system when null
    // The printer font: the Printer Font dialog starts at it and, when no
    // printerFontChosen is given, stores the chosen font in it.
    Settings *settings = nullptr;
    // Receives the font chosen in the Printer Font dialog.
    std::function<void(const FontSpec &font)> printerFontChosen;
    // Opens a help panel; without it "Help" does nothing.
    std::function<void(int panel)> showHelp;
    // "Job properties...": edits a queue's block and hands back the new one
    // when confirmed; Qt's print dialog (editJobProperties) when empty.
    std::function<void(QWidget *parent, const PrintQueue &queue, std::function<void(JobProperties)> done)>
        editJobProperties;
};

// "Printing Options": the queues by description (by name when it has
// none), the current one selected. "OK" makes the selected queue current.
class PrintingOptionsDialog : public QDialog {
    Q_OBJECT

public:
    PrintingOptionsDialog(PrinterDialogServices services, QWidget *parent = nullptr);

    QListWidget *queueList() const { return queueList_; }
    QPushButton *okButton() const { return ok_; }
    QPushButton *cancelButton() const { return cancel_; }
    QPushButton *jobPropertiesButton() const { return jobProperties_; }
    QPushButton *helpButton() const { return help_; }
    // The queues as listed, with their job properties as edited here.
    const std::vector<PrintQueue> &queues() const { return queues_; }

    void accept() override;
    void editSelectedJobProperties();

private:
    PrinterDialogServices services_;
    std::vector<PrintQueue> queues_;
    QListWidget *queueList_ = nullptr;
    QPushButton *ok_ = nullptr;
    QPushButton *cancel_ = nullptr;
    QPushButton *jobProperties_ = nullptr;
    QPushButton *help_ = nullptr;
};

// "Page Setup": the forms of the current printer, "Duplex formatting" and
// the four margins in inches. A margin field shows its number again with
// two decimals when it loses the focus; "OK" clamps the margins to the
// selected form's printable area.
class PageSetupDialog : public QDialog {
    Q_OBJECT

public:
    PageSetupDialog(PrinterDialogServices services, QWidget *parent = nullptr);

    QListWidget *formList() const { return formList_; }
    QCheckBox *duplexBox() const { return duplex_; }
    QLineEdit *topField() const { return top_; }
    QLineEdit *bottomField() const { return bottom_; }
    QLineEdit *leftField() const { return left_; }
    QLineEdit *rightField() const { return right_; }
    QPushButton *okButton() const { return ok_; }
    QPushButton *fontButton() const { return font_; }
    QPushButton *cancelButton() const { return cancel_; }
    QPushButton *helpButton() const { return help_; }

    void accept() override;
    // "Font": the Printer Font dialog.
    void openFont();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PrinterDialogServices services_;
    QListWidget *formList_ = nullptr;
    QCheckBox *duplex_ = nullptr;
    QLineEdit *top_ = nullptr;
    QLineEdit *bottom_ = nullptr;
    QLineEdit *left_ = nullptr;
    QLineEdit *right_ = nullptr;
    QPushButton *ok_ = nullptr;
    QPushButton *font_ = nullptr;
    QPushButton *cancel_ = nullptr;
    QPushButton *help_ = nullptr;
};

// "Printer Font": Qt's own font dialog (Qt draws on a printer with the
// fonts it draws on the screen, so its list is the printer's), starting at
// the printer font; the chosen font goes to printerFontChosen, else to the
// settings' printer font.
class PrinterFontDialog : public QFontDialog {
    Q_OBJECT

public:
    PrinterFontDialog(PrinterDialogServices services, QWidget *parent = nullptr);

    // The sample shown in the dialog; empty when Qt's dialog has no field
    // the text could be put in.
    QString sampleText() const;

private:
    PrinterDialogServices services_;
};

inline constexpr const char *kPrinterFontSample = "This is the sample text";

// The openers: each initialises the run's print settings unless done and
// shows its dialog; null when there is no print queue.
PrintingOptionsDialog *openPrintingOptions(PrinterDialogServices services, QWidget *parent);
PageSetupDialog *openPageSetup(PrinterDialogServices services, QWidget *parent);
PrinterFontDialog *openPrinterFont(PrinterDialogServices services, QWidget *parent);

} // namespace qm
