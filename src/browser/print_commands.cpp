/*
 * Turns print commands into PrintRequest objects and hands them to one PrintRun that the window
 * keeps. Each print method first turns the user away while printInProgress() holds, then gathers
 * message blocks, a document name and the digest's information lines, and last calls printRun(),
 * which creates the run on first use and refreshes its services. The run outlives the
 * PrintCommands object that made it, so its callbacks capture the window and not this object.
 */
#include "browser/print_commands.h"

#include <QFileDialog>
#include <QToolBar>

#include <algorithm>

#include "base/busy_flags.h"
#include "base/profile.h"
#include "browser/main_window.h"
#include "ids.h"
#include "store/list_view.h"
#include "store/readable_text.h"
#include "store/records.h"
#include "tools/settings.h"
#include "tools/windows/print_job.h"
#include "tools/windows/printer_dialogs.h"
#include "tools/windows/window_info.h"

namespace qm {

namespace {

// The information lines of the digest at `position` of the sender list.
std::vector<DigestInfoLine> digestLinesAt(int position)
{
    // Positions count from 1, as TreeEntry::index does, so 0 or less gives no lines without asking
    // the list. A position that nth() answers with null gives none either.
    if (senderList() == nullptr || position < 1)
        return {};
    DigestFile *digest = ListView<DigestFile>(senderList()).nth(position);
    return digest != nullptr ? digestInformationLines(*digest) : std::vector<DigestInfoLine>{};
}

} // namespace

bool PrintCommands::run(int id)
{
    MainWindow &w = window_;
    switch (id) {
    case id::CmdPrinterSetup:
    case id::CmdPageSetup: {
        PrinterDialogServices services;
        services.questions = w.questions_;
        services.settings = w.services_.settings;
        services.showHelp = [&w](int panel) { w.showHelpPanel(panel); };
        if (id == id::CmdPrinterSetup)
            openPrintingOptions(std::move(services), &w);
        else
            openPageSetup(std::move(services), &w);
        return true;
    }
    case id::CmdPrintMessage:
        if (w.currentEntry_ != nullptr && w.currentEntry_->isMessage())
            printMessage(w.currentEntry_);
        return true;
    case id::CmdPrintThread:
    case id::CmdPrintThreadFromThreadMenu:
        printThread();
        return true;
    // The button prints the current entry when it is a message and otherwise falls back to its
    // thread, whereas the menu command for a message does nothing in that case.
    case id::ButtonPrint:
        if (w.currentEntry_ != nullptr && w.currentEntry_->isMessage())
            printMessage(w.currentEntry_);
        else
            printThread();
        return true;
    default:
        return false;
    }
}

PrintRun &PrintCommands::printRun()
{
    MainWindow &w = window_;
    if (!w.printRun_) {
        PrintRun::Services services;
        services.questions = w.questions_;
        services.status = &w;
        // A fresh PrintCommands is built for each call, because the one running now may be gone
        // when the print state changes.
        services.printStateChanged = [&w] { PrintCommands(w).updatePrintButton(); };
        services.showHelp = [&w](int panel) { w.showHelpPanel(panel); };
        w.printRun_ = std::make_unique<PrintRun>(std::move(services));
    }
    // Settings and the places files go may change between requests.
    PrintRun::Services &services = w.printRun_->services();
    services.questions = w.questions_;
    services.printerFont = toQFont(w.services_.settings->printerFont());
    services.tabSize = w.services_.settings->printTabSize();
    // Cleared first so that a folder from an earlier request does not linger when there is no
    // profile. The two profile texts are joined as they stand, with no separator added: "D:" and
    // "\mail" give "D:\mail", and a missing value counts as empty.
    services.pdfFolder.clear();
    if (w.services_.profile != nullptr)
        services.pdfFolder = QString::fromStdString(w.services_.profile->readText("LastDriveOpened").value_or("")
                                                    + w.services_.profile->readText("LastDirOpened").value_or(""));
    // A chooser set on the window takes precedence; the file dialog is only the fallback.
    services.choosePdfFile = w.choosePdf_ ? w.choosePdf_ : [&w](const QString &start) {
        return QFileDialog::getSaveFileName(&w, QStringLiteral("Print to PDF file"), start,
                                            QStringLiteral("PDF files (*.pdf);;All files (*)"));
    };
    return *w.printRun_;
}

void PrintCommands::printMessage(const TreeEntry *entry)
{
    if (entry == nullptr || !entry->isMessage() || entry->message == nullptr)
        return;
    MainWindow &w = window_;
    // Tested before anything is gathered, so a refused request leaves the running job and its
    // services untouched.
    if (printInProgress()) {
        w.questions_->inform(kPrintMessageTitle, kPrintRefused);
        return;
    }
    PrintRequest request;
    request.messages.push_back(printedMessage(*entry->message));
    request.documentName = entry->shownFrom();
    // A message's parent is its thread and the thread's parent its digest. An entry without both
    // levels above it uses the window's current digest instead.
    const TreeEntry *digest = entry->parent != nullptr ? entry->parent->parent : nullptr;
    request.digestLines = digestLinesAt(digest != nullptr ? digest->index : w.currentDigest_);
    printRun().request(std::move(request), &w);
}

void PrintCommands::printForeign(const ForeignMessage &message)
{
    MainWindow &w = window_;
    if (printInProgress()) {
        w.questions_->inform(kPrintMessageTitle, kPrintRefused);
        return;
    }
    // A record over the message's own texts, only while its lines are built.
    const std::string from(message.from), subject(message.subject);
    // The record's text fields are plain pointers, while a string_view need not end in a null
    // byte. They therefore point into the local strings from and subject, which must stay alive
    // and unchanged until messageHeaderLines() has returned. The const_cast only satisfies the
    // field type.
    MessageRecord record;
    copyFixed(record.dateText, message.date);
    copyFixed(record.zoneText, message.zone);
    record.from = const_cast<char *>(from.c_str());
    record.subject = const_cast<char *>(subject.c_str());
    PrintRequest request;
    request.messages.push_back({messageHeaderLines(record), std::string(message.body)});
    request.documentName = from;
    // With mail loaded but no current digest, the first one supplies the lines: a currentDigest_
    // of 0 becomes position 1.
    if (!w.tree_.empty())
        request.digestLines = digestLinesAt(std::max(1, w.currentDigest_));
    // The information lines size every message block; with no mail loaded,
    // stand-ins as wide and as many as the least a digest has keep the
    // block around the header lines.
    if (request.digestLines.empty())
        request.digestLines.assign(2, DigestInfoLine{"Subject:", ""});
    printRun().request(std::move(request), &w);
}

void PrintCommands::printThread()
{
    MainWindow &w = window_;
    if (printInProgress()) {
        w.questions_->inform(kPrintMessageTitle, kPrintRefused);
        return;
    }
    // The current entry wins over the tree's selection, which is asked only when there is no
    // current entry. A digest, or nothing at all, ends in the refusal message.
    TreeEntry *entry = w.currentEntry_;
    if (entry == nullptr)
        entry = w.selectedTreeEntry();
    if (entry == nullptr || entry->isDigest()) {
        w.questions_->inform(kPrintMessageTitle, kDigestPrintRefused);
        return;
    }
    TreeEntry *thread = entry->threadEntry();
    if (thread == nullptr || thread->thread == nullptr)
        return;
    PrintRequest request;
    request.thread = true;
    // A thread whose message list is null still goes on to a request, with no messages in it.
    if (thread->thread->messages != nullptr)
        for (const MessageRecord &message : ListView<MessageRecord>(thread->thread->messages))
            request.messages.push_back(printedMessage(message));
    request.digestLines = digestLinesAt(thread->digestEntry()->index);
    // The job is named after the value of the digest's first information line; the thread's
    // subject serves only when the digest has no lines.
    request.documentName =
        request.digestLines.empty() ? thread->shownSubject() : request.digestLines.front().value;
    printRun().request(std::move(request), &w);
}

void PrintCommands::updatePrintButton()
{
    MainWindow &w = window_;
    // The window may have no action for this button, in which case there is nothing to update.
    if (QAction *action = w.toolbarAction(id::ButtonPrint))
        action->setEnabled(!printInProgress() && w.currentEntry_ != nullptr && w.currentEntry_->isMessage());
}

void PrintCommands::stop()
{
    // Tests the pointer directly instead of calling printRun(), which would create a run just to
    // stop it.
    if (window_.printRun_)
        window_.printRun_->stop();
}

} // namespace qm
