/*
 * Shows an error log as a list and lets the user delete the file behind it. The constructor works
 * out the path, reads the whole file once and turns its bytes into items through readErrorLogItems
 * and errorLogItems; nothing reads the file again later. It then resets the error indicator and
 * registers with the host. OK and Escape both go through close(), so closeEvent is where the
 * window leaves the host.
 */
#include "outgoing/windows/error_log_window.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/settings_access.h"
#include "base/status.h"
#include "outgoing/status_reporter.h"
#include "outgoing/windows/compose_window_host.h"
#include "outgoing/windows/shown_text.h"
#include "tools/windows/window_info.h"

namespace qm {

std::vector<std::string> errorLogItems(std::string_view bytes)
{
    // CR LF as one line end; a CR on its own stays a character.
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Only a CR directly before an LF is skipped: "a\r\r\nb" becomes "a\r\nb". The bounds
        // check keeps a CR that is the very last byte.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;
        text.push_back(bytes[i]);
    }

    std::vector<std::string> items;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Each pass takes one piece starting at `pos`, and every branch that does not leave the
        // loop moves `pos` forward, so the loop ends. A line of 300 characters with its line end
        // gives items of 254 and 46; without the line end the 46 are not listed.
        const std::size_t limit = std::min(text.size(), pos + kErrorLogPieceLength);
        const std::size_t lineEnd = text.find('\n', pos);
        // The line end must lie inside the piece, so at most 253 characters can precede it. After
        // a line of exactly 254, `pos` stands on the line end itself, and the next pass adds an
        // empty item.
        if (lineEnd != std::string::npos && lineEnd < limit) {
            items.emplace_back(text, pos, lineEnd - pos);
            pos = lineEnd + 1;
        } else if (limit - pos == kErrorLogPieceLength) {
            items.emplace_back(text, pos, kErrorLogPieceLength);
            pos = limit;
        } else {
            break; // the text ends inside this piece without a line end
        }
    }
    return items;
}

std::vector<std::string> readErrorLogItems(const std::string &path)
{
    // Binary mode, so the bytes arrive unchanged and errorLogItems alone decides what a line end
    // is.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return errorLogItems(bytes);
}

// The path is fixed here, so "Empty log" deletes the file that was listed even if the outbox
// setting changes while the window is open.
ErrorLogWindow::ErrorLogWindow(ComposeWindowHost &host, QWidget *parent)
    : QWidget(parent, Qt::Window), host_(host),
      logPath_((std::filesystem::path(host.outboxFolder()) / kErrorLogName).string())
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("ErrorLogWindow"));
    setWindowTitle(QStringLiteral("Error Log"));
    setFont(toQFont(host_.settings().generalFont(), font()));
    resize(560, 340);

    auto *group = new QGroupBox(QStringLiteral("Error List"));
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("list%1").arg(kListId));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(list_);

    okButton_ = new QPushButton(QStringLiteral("&OK"));
    okButton_->setObjectName(QStringLiteral("button%1").arg(kOkId));
    emptyButton_ = new QPushButton(QStringLiteral("Empty log"));
    emptyButton_->setObjectName(QStringLiteral("button%1").arg(kEmptyLogId));
    auto *buttons = new QHBoxLayout;
    for (QPushButton *button : {okButton_, emptyButton_}) {
        button->setFont(toQFont(host_.settings().buttonFont(), button->font()));
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group, 1);
    layout->addLayout(buttons);

    connect(okButton_, &QPushButton::clicked, this, &QWidget::close);
    connect(emptyButton_, &QPushButton::clicked, this, &ErrorLogWindow::emptyLog);
    // A plain QWidget, unlike a QDialog, does not close on Escape by itself.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    for (const std::string &item : readErrorLogItems(logPath_))
        list_->addItem(displayText(item));

    // The user has seen the log: the error button goes back to no error.
    reportStatus(-1, "");

    host_.registerChildWindow(this);
    // Set only once the host knows the window, so unregister never withdraws a window that was not
    // registered.
    registered_ = true;
}

ErrorLogWindow::~ErrorLogWindow() = default;

void ErrorLogWindow::emptyLog()
{
    std::remove(logPath_.c_str());
    list_->clear();
}

void ErrorLogWindow::unregister()
{
    if (!registered_)
        return;
    // Cleared before the host is called, so a second close event, or one caused by the host's own
    // handling, does nothing more.
    registered_ = false;
    host_.unregisterChildWindow(this);
}

void ErrorLogWindow::closeEvent(QCloseEvent *event)
{
    unregister();
    QWidget::closeEvent(event);
}

} // namespace qm
