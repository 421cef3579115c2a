/*
 * Shows a folder of HTML pages in a text browser next to a list of topics. create() lets the
 * constructor run only for a folder with an index page, and the constructor fills the topic list
 * once from the links on that page. Control then runs both ways: choosing a topic calls open(),
 * and each change of the browser's source comes back to markTopic(), which moves the selection
 * with the list's signals blocked so that the two do not drive each other. Requests by panel
 * number use the same open() and fall back to the index page.
 */
#include "tools/windows/help_window.h"

#include "icons.h"
#include "ids.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QKeySequence>
#include <QListWidget>
#include <QRegularExpression>
#include <QSplitter>
#include <QTextBrowser>
#include <QToolBar>

namespace qm {

namespace {

const QString kIndexPage = QStringLiteral("index.html");

bool hasIndex(const QString &folder)
{
    return QFileInfo(QDir(folder).filePath(kIndexPage)).isFile();
}

QString readPage(const QString &path)
{
    QFile file(path);
    // An unreadable page counts as empty, which makes pageTitle() use its fallback.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString pageTitle(const QString &html, const QString &fallback)
{
    // The lazy match ends at the first closing tag, and the dot also matches line breaks, so a
    // title may span lines. simplified() then joins it: "Sending", a line break and "  mail"
    // become "Sending mail". A title of blanks alone counts as missing.
    static const QRegularExpression title(QStringLiteral("<title>(.*?)</title>"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = title.match(html);
    const QString text = match.hasMatch() ? match.captured(1).simplified() : QString();
    return text.isEmpty() ? fallback : text;
}

} // namespace

QString helpFolder()
{
    // Taken as it is, without the index check made for the two places below; a wrong folder is
    // reported by create() when it is passed there.
    const QString fromEnvironment = qEnvironmentVariable("QUILLMERE_HELP");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QDir programDir(QCoreApplication::applicationDirPath());
    const QString beside = programDir.filePath(QStringLiteral("help"));
    if (hasIndex(beside))
        return beside;
    // For a program in /usr/bin this gives /usr/share/quillmere/help, with the ".." resolved.
    const QString shared = QDir::cleanPath(programDir.filePath(QStringLiteral("../share/quillmere/help")));
    if (hasIndex(shared))
        return shared;
    return beside;
}

std::unique_ptr<HelpWindow> HelpWindow::create(const QString &folder, QWidget *owner, QString *error)
{
    QString problem;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        problem = QStringLiteral("The help folder %1 does not exist").arg(QDir::toNativeSeparators(folder));
    else if (!hasIndex(folder))
        problem = QStringLiteral("The help folder %1 has no %2")
                      .arg(QDir::toNativeSeparators(folder), kIndexPage);
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return nullptr;
    }
    // The constructor is private, which rules out std::make_unique. The absolute path keeps the
    // pages reachable if the working directory changes later.
    return std::unique_ptr<HelpWindow>(new HelpWindow(QDir(folder).absolutePath(), owner));
}

HelpWindow::HelpWindow(const QString &folder, QWidget *owner)
    : QMainWindow(owner, Qt::Window)
    , folder_(folder)
{
    setWindowTitle(QStringLiteral("Quillmere Help"));
    setWindowIcon(programIcon());

    browser_ = new QTextBrowser(this);
    browser_->setOpenExternalLinks(true);
    browser_->setSearchPaths({folder_});

    topics_ = new QListWidget(this);
    topics_->setMinimumWidth(140);

    auto *splitter = new QSplitter(this);
    splitter->addWidget(topics_);
    splitter->addWidget(browser_);
    // Extra width goes to the browser at index 1, while the topic list keeps its size.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({190, 570});
    setCentralWidget(splitter);

    auto *bar = addToolBar(tr("Navigation"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    back_ = bar->addAction(tr("&Back"), browser_, &QTextBrowser::backward);
    back_->setShortcut(QKeySequence::Back);
    // The history is empty at first; from then on the two signals connected below switch these
    // actions.
    back_->setEnabled(false);
    forward_ = bar->addAction(tr("&Forward"), browser_, &QTextBrowser::forward);
    forward_->setShortcut(QKeySequence::Forward);
    forward_->setEnabled(false);
    QAction *contents = bar->addAction(tr("&Contents"), this, [this] { open(kIndexPage); });
    contents->setShortcut(Qt::ALT | Qt::Key_Home);
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QAction::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QAction::setEnabled);

    fillTopics();
    connect(topics_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) {
        // The item is null when the list loses its current item, and then there is no page to
        // open.
        if (item)
            open(item->data(Qt::UserRole).toString());
    });
    connect(browser_, &QTextBrowser::sourceChanged, this, &HelpWindow::markTopic);

    resize(780, 560);
    // Comes last so that sourceChanged is already connected and the first page gets its topic
    // marked too.
    open(kIndexPage);
}

// The topics are the pages that the contents page links to, in its order,
// each under its own title.
void HelpWindow::fillTopics()
{
    const QDir dir(folder_);
    const QString index = readPage(dir.filePath(kIndexPage));
    auto *contents = new QListWidgetItem(pageTitle(index, tr("Contents")), topics_);
    contents->setData(Qt::UserRole, kIndexPage);

    // Accepts bare file names in double quotes only. "sending.html" matches, while "sub/a.html",
    // "a.html#top" and a full web address do not, because of the excluded characters.
    static const QRegularExpression link(QStringLiteral("href=\"([^\"#:/]+\\.html)\""),
                                         QRegularExpression::CaseInsensitiveOption);
    // Starts with the index page, which already has its row, so a link back to it adds no second
    // one. Repeated links and links to missing files are skipped below.
    QStringList seen{kIndexPage};
    for (auto it = link.globalMatch(index); it.hasNext();) {
        const QString page = it.next().captured(1);
        if (seen.contains(page) || !QFileInfo(dir.filePath(page)).isFile())
            continue;
        seen << page;
        auto *item = new QListWidgetItem(pageTitle(readPage(dir.filePath(page)), page), topics_);
        item->setData(Qt::UserRole, page);
    }
}

void HelpWindow::markTopic(const QUrl &page)
{
    // toLocalFile() leaves out the fragment, so "42.html#top" still matches the topic "42.html".
    const QString name = QFileInfo(page.toLocalFile()).fileName();
    // Without this, selecting the row would call open() with the bare file name. For a source of
    // "42.html#top" that is a different URL, and the browser would jump away from the anchor.
    const QSignalBlocker quiet(topics_);
    // Cleared first so that a page without a topic leaves none marked.
    topics_->setCurrentItem(nullptr);
    for (int row = 0; row < topics_->count(); ++row) {
        if (topics_->item(row)->data(Qt::UserRole).toString() == name) {
            topics_->setCurrentRow(row);
            break;
        }
    }
}

void HelpWindow::open(const QString &fileName)
{
    const QUrl page = QUrl::fromLocalFile(QDir(folder_).filePath(fileName));
    if (browser_->source() != page)
        browser_->setSource(page);
}

QUrl HelpWindow::currentPage() const { return browser_->source(); }

bool HelpWindow::showPanel(int id)
{
    // Panel 42 is looked up as "42.html". The result tells whether that file exists, and the
    // window is shown in either case.
    const QString page = QStringLiteral("%1.html").arg(id);
    const bool found = QFileInfo(QDir(folder_).filePath(page)).isFile();
    open(found ? page : kIndexPage);
    show();
    // show() does nothing for a window already open, so these two calls bring it out from behind
    // others.
    raise();
    activateWindow();
    return found;
}

void HelpWindow::showIndex()
{
    open(kIndexPage);
    show();
    raise();
    activateWindow();
}

void HelpWindow::showGeneral() { showPanel(id::MainWindow); }
void HelpWindow::showUsingHelp() { showPanel(id::CmdUsingHelp); }
void HelpWindow::showKeys() { showPanel(id::HelpPanelKeys); }

} // namespace qm
