// Printing a message or a thread: the print request with its guards, the
// Print dialog (printer, document, copies, page range) and the print job,
// which lays the pages out on a QPrinter on a thread of its own.
//
// A request copies what it prints (the messages' header lines and bodies,
// the digest information lines) when it is made, so neither the dialog nor
// the job points into the store or the tree pane: a thread deleted or a
// tree filled again while the dialog is open or the job runs changes
// nothing for them. Only one request or job exists at a time; the
// process-wide printInProgress flag is set from the request until the
// dialog is cancelled or the job has ended.
//
// The "Preview" check box is kept for the dialog's layout and remembered
// while the dialog is open; printing never previews.
//
// Threads: PrintRun and the dialog live on the window thread. The job
// thread touches no widget: its status texts, message boxes and its end go
// to the window thread by queued calls on the PrintRun, which stops the job
// and waits for it when it is destroyed or told to stop.
#pragma once

#include <QDialog>
#include <QFont>
#include <QPointer>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tools/print_layout.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qm {

class Questions;
class StatusDisplay;
class PrintDialog;

inline constexpr std::string_view kPrintRefused =
    "A file is already being printed.  Please wait until the printing is done before printing another file";
inline constexpr std::string_view kDigestPrintRefused = "You cannot print an entire digest!";
inline constexpr std::string_view kPrintingComplete = "Printing complete";

// What one request prints, copied when the request is made.
struct PrintRequest {
    bool thread = false;                     // a thread: every message, the digest block first
    std::vector<PrintedMessage> messages;    // one for a single message
    std::vector<DigestInfoLine> digestLines; // of the digest the request was made over
    std::string documentName;                // thread: the first information value; message: its sender
};

// The job name: the document name after its last "\" or "/".
std::string printJobName(std::string_view documentName);

class PrintRun : public QObject {
    Q_OBJECT

public:
    struct Services {
        Questions *questions = nullptr;  // refusals and the job's boxes; required
        StatusDisplay *status = nullptr; // "Printing page N", "Printing complete"; may be null
        PrintSystem *printSystem = nullptr; // the run's print system when null
        QFont printerFont;               // taken by each job when it starts
        int tabSize = 8;
        // Names the PDF file of a job on the "PDF file" queue, starting at
        // `start` (a folder and the job name with ".pdf"); empty: cancelled.
        std::function<QString(const QString &start)> choosePdfFile;
        QString pdfFolder; // where the PDF file chooser starts
        // Called on the window thread whenever printInProgress changes.
        std::function<void()> printStateChanged;
        std::function<void(int panel)> showHelp;
    };

    explicit PrintRun(Services services, QObject *parent = nullptr);
    // Stops a running job and waits for it.
    ~PrintRun() override;

    Services &services() { return services_; }

    // The guards, then the Print dialog over `parent`: refused (with its
    // box) while printing is in progress; without a print queue nothing
    // opens and printing is not in progress. Returns the dialog, or null.
    PrintDialog *request(PrintRequest request, QWidget *parent);
    // "Cancel" in the dialog: printing is no longer in progress.
    void cancelled();
    // "Print": starts the job with the run's settings as the dialog left
    // them; `pdfPath` is the output file for the PDF queue.
    void start(const PrintRequest &request, const QString &pdfPath);

    // Whether a job thread exists (from its start to its end on the window thread).
    bool jobRunning() const { return job_.joinable(); }
    // Sets the job's stop flag and waits for it; printing ends.
    void stop();

    // The outcome of the last job that ended.
    const PrintOutcome &lastOutcome() const { return lastOutcome_; }

private:
    void finish(PrintOutcome outcome);
    void setInProgress(bool on);

    Services services_;
    std::thread job_;
    std::atomic<bool> stop_{false};
    PrintOutcome lastOutcome_;
    QPointer<PrintDialog> dialog_;
};

// The Print dialog: not modal, centred on the screen, deletes itself when
// closed.
class PrintDialog : public QDialog {
    Q_OBJECT

public:
    PrintDialog(PrintRun &run, PrintRequest request, const PrintSettings &settings, QWidget *parent = nullptr);

    QLineEdit *printerField() const { return printer_; }
    QLineEdit *documentField() const { return document_; }
    QLineEdit *copiesField() const { return copies_; }
    QRadioButton *allButton() const { return all_; }
    QRadioButton *selectiveButton() const { return selective_; }
    QLineEdit *fromField() const { return from_; }
    QLineEdit *toField() const { return to_; }
    QCheckBox *previewBox() const { return preview_; }
    QPushButton *printButton() const { return print_; }
    QPushButton *cancelButton() const { return cancel_; }
    QPushButton *helpButton() const { return help_; }

    // "Print": nothing when a field is not all digits (or the PDF file is
    // not named); else the settings take copies and range and the job starts.
    void accept() override;
    void reject() override;

private:
    PrintRun &run_;
    PrintRequest request_;
    QLineEdit *printer_ = nullptr;
    QLineEdit *document_ = nullptr;
    QLineEdit *copies_ = nullptr;
    QRadioButton *all_ = nullptr;
    QRadioButton *selective_ = nullptr;
    QLineEdit *from_ = nullptr;
    QLineEdit *to_ = nullptr;
    QCheckBox *preview_ = nullptr;
    QPushButton *print_ = nullptr;
    QPushButton *cancel_ = nullptr;
    QPushButton *help_ = nullptr;
    bool done_ = false;
};

} // namespace qm
