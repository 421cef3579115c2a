#include "browser/main_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QStringDecoder>
#include <QStyle>
#include <QThread>
#include <QToolButton>

#include "ids.h"

namespace qm {

QString displayText(std::string_view bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("DigSum"));
    setWindowTitle(QStringLiteral("Quillmere"));
    resize(900, 640);

    messageField_ = new QLabel(this);
    messageField_->setObjectName(QStringLiteral("messageField"));
    statusBar()->addWidget(messageField_, 1);

    errorButton_ = new QToolButton(this);
    errorButton_->setObjectName(QStringLiteral("errorLogButton"));
    errorButton_->setAutoRaise(true);
    statusBar()->addPermanentWidget(errorButton_);
    setErrorIndicatorNow(id::BitmapNoError);
}

void MainWindow::startLoad(const LoadRequest &request) { pendingLoad_ = request; }

void MainWindow::showStatusText(std::string_view text)
{
    const QString shown = displayText(text);
    if (QThread::currentThread() == thread()) {
        messageField_->setText(shown);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, shown] { messageField_->setText(shown); }, Qt::QueuedConnection);
}

void MainWindow::showErrorIndicator(int bitmapId)
{
    if (QThread::currentThread() == thread()) {
        setErrorIndicatorNow(bitmapId);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, bitmapId] { setErrorIndicatorNow(bitmapId); }, Qt::QueuedConnection);
}

void MainWindow::setErrorIndicatorNow(int bitmapId)
{
    errorIndicator_ = bitmapId;
    QStyle::StandardPixmap pixmap = QStyle::SP_DialogApplyButton;
    QString tip = tr("No errors");
    if (bitmapId == id::BitmapError) {
        pixmap = QStyle::SP_MessageBoxWarning;
        tip = tr("Errors: check the error log");
    } else if (bitmapId == id::BitmapSevereError) {
        pixmap = QStyle::SP_MessageBoxCritical;
        tip = tr("Severe errors: check the error log");
    }
    errorButton_->setIcon(style()->standardIcon(pixmap));
    errorButton_->setToolTip(tip);
}

QString MainWindow::statusText() const { return messageField_->text(); }

void MainWindow::inform(std::string_view title, std::string_view text)
{
    const QString t = displayText(title);
    const QString m = displayText(text);
    if (QThread::currentThread() == thread()) {
        QMessageBox::information(this, t, m);
        return;
    }
    // A worker never waits for the box to be answered.
    QMetaObject::invokeMethod(
        this, [this, t, m] { QMessageBox::information(this, t, m); }, Qt::QueuedConnection);
}

bool MainWindow::confirm(std::string_view title, std::string_view text)
{
    return QMessageBox::question(this, displayText(title), displayText(text),
                                 QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (closing_) {
        auto handler = std::move(closing_);
        closing_ = nullptr;
        handler();
    }
    event->accept();
}

} // namespace qm
