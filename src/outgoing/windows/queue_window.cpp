/*
 * Lists the queued messages by subject and lets the user edit or delete the selected one. The
 * constructor reads the outbox folder once, filling the list widget and fileNames_ side by side,
 * so a row number is the link from a selected subject to its spool file. Edit reads that file
 * afresh and hands it to a compose window; Delete removes the file, the name and the list item
 * together and then tells the host. The window registers with the host at the end of construction
 * and unregisters when it closes.
 */
#include "outgoing/windows/queue_window.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <filesystem>

#include "base/settings_access.h"
#include "outgoing/outbox.h"
#include "outgoing/spool_file.h"
#include "outgoing/windows/answers.h"
#include "outgoing/windows/compose_window.h"
#include "outgoing/windows/compose_window_host.h"
#include "outgoing/windows/message_boxes.h"
#include "outgoing/windows/shown_text.h"
#include "tools/windows/window_info.h"

namespace qm {

std::vector<QueuedMessage> listQueuedMessages(const std::string &folder)
{
    std::vector<QueuedMessage> messages;
    for (std::string &name : queuedSpoolNames(folder)) {
        SpoolFile spool;
        // A file that fails to read gets no entry at all, so the rows of the window match the
        // readable files only. The name is moved from only after the read that needs it.
        if (readSpoolFile(folder, name, spool) == SpoolRead::Read)
            messages.push_back({std::move(name), std::move(spool.subject)});
    }
    return messages;
}

QueueWindow::QueueWindow(ComposeWindowHost &host, QWidget *parent)
    : QWidget(parent, Qt::Window), host_(host), folder_(host.outboxFolder())
{
    // Closing deletes the object, so it has to be created with new, and callers must not use their
    // pointer after a close.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("QueueWindow"));
    setWindowTitle(QStringLiteral("Queued Files"));
    setFont(toQFont(host_.settings().generalFont(), font()));
    resize(480, 320);

    // Not handed to Qt's parent ownership; the destructor deletes it.
    ownBoxes_ = new MessageBoxes(this);
    questions_ = ownBoxes_;

    auto *group = new QGroupBox(QStringLiteral("Queued Files"));
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("list%1").arg(kListId));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->installEventFilter(this);
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(list_);

    struct ButtonSpec {
        int id;
        const char *text;
    };
    constexpr ButtonSpec kButtons[] = {
        {kOkId, "&OK"}, {kEditId, "&Edit"}, {kDeleteId, "&Delete"}, {kHelpId, "&Help"}};
    auto *buttons = new QHBoxLayout;
    for (const ButtonSpec &spec : kButtons) {
        auto *button = new QPushButton(QString::fromLatin1(spec.text));
        // button() finds a button by this name, so the loop has to run before the connections
        // below look the buttons up.
        button->setObjectName(QStringLiteral("button%1").arg(spec.id));
        button->setFont(toQFont(host_.settings().buttonFont(), button->font()));
        button->setAutoDefault(false);
        buttons->addWidget(button);
        buttons_.push_back(button);
    }
    buttons->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group, 1);
    layout->addLayout(buttons);

    connect(button(kOkId), &QPushButton::clicked, this, &QWidget::close);
    connect(button(kEditId), &QPushButton::clicked, this, [this] { editSelected(); });
    connect(button(kDeleteId), &QPushButton::clicked, this, &QueueWindow::deleteSelected);
    connect(button(kHelpId), &QPushButton::clicked, this, [this] { host_.showHelpPanel(kWindowId); });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { editSelected(); });
    // A plain QWidget, unlike a QDialog, does not close on Escape by itself.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    // Item and file name are appended in the same step, which sets up the rule that row n of the
    // list belongs to fileNames_[n].
    for (QueuedMessage &message : listQueuedMessages(folder_)) {
        list_->addItem(displayText(message.subject));
        fileNames_.push_back(std::move(message.fileName));
    }

    // Comes last, so that the host gets to know a window whose list and buttons are complete.
    host_.registerChildWindow(this);
    registered_ = true;
}

QueueWindow::~QueueWindow() { delete ownBoxes_; }

void QueueWindow::setQuestions(Questions *questions)
{
    // Null goes back to the window's own boxes, so questions_ is not null after construction.
    questions_ = questions != nullptr ? questions : ownBoxes_;
}

QPushButton *QueueWindow::button(int id) const
{
    for (QPushButton *b : buttons_)
        if (b->objectName() == QStringLiteral("button%1").arg(id))
            return b;
    return nullptr;
}

int QueueWindow::selectedRow() const
{
    const QList<QListWidgetItem *> selected = list_->selectedItems();
    if (selected.isEmpty())
        return -1;
    const int row = list_->row(selected.front());
    // Callers index fileNames_ with the result unchecked, so a row outside it is reported as -1,
    // the same as no selection.
    return row >= 0 && static_cast<std::size_t>(row) < fileNames_.size() ? row : -1;
}

ComposeWindow *QueueWindow::editSelected()
{
    const int row = selectedRow();
    if (row < 0)
        return nullptr;
    const std::string &name = fileNames_[static_cast<std::size_t>(row)];
    SpoolFile spool;
    // The list dates from the opening of the window, and the file may have gone or changed since.
    if (readSpoolFile(folder_, name, spool) != SpoolRead::Read)
        return nullptr;
    // Owned by the main window, so that it outlives this window.
    return reopenQueued(host_, parentWidget(), spool, name);
}

void QueueWindow::deleteSelected()
{
    const int row = selectedRow();
    if (row < 0 || !questions_->confirm(kTitle, kDeleteQuestion))
        return;
    const auto index = static_cast<std::size_t>(row);
    std::error_code ec;
    // The error_code overload reports failure without throwing, so control goes on to the lines
    // that take the row out.
    std::filesystem::remove(std::filesystem::path(folder_) / fileNames_[index], ec);
    // Name and item must go together: after deleting row 1 of three, the former row 2 is row 1 in
    // both. takeItem gives up ownership of the item, hence the delete.
    fileNames_.erase(fileNames_.begin() + row);
    delete list_->takeItem(row);
    host_.queueChanged();
}

void QueueWindow::unregister()
{
    if (!registered_)
        return;
    // Cleared before the call, so that a repeated close, or one caused by the host's own reaction,
    // does not unregister twice.
    registered_ = false;
    host_.unregisterChildWindow(this);
}

void QueueWindow::closeEvent(QCloseEvent *event)
{
    // Done while the window is still whole; its deletion follows the accepted close.
    unregister();
    QWidget::closeEvent(event);
}

bool QueueWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Enter on the number pad carries KeypadModifier, which is masked out so that it works
        // like Return. With Ctrl, Shift or Alt held the key goes on to the list.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            editSelected();
            // Consumes the key, so the list does not act on it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace qm
