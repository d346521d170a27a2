#include "boxes.h"
#include "inputorder.h"
#include "waiting.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace Boxes {

namespace {

// Room for the caption in the window manager's title bar: its text in the
// title font, and beside it the window's icon, its buttons and margins,
// each about as wide as the bar is high.
int captionWidth(const QString &caption)
{
    const QFontMetrics metrics(QFontDatabase::systemFont(QFontDatabase::TitleFont));
    return metrics.horizontalAdvance(caption) + 6 * (metrics.height() + 8);
}

void keepCaptionRoom(QMessageBox &box)
{
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid)
        return;
    grid->addItem(new QSpacerItem(captionWidth(box.windowTitle()), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

} // namespace

QString droppedText(int dropped)
{
    if (dropped == 1)
        return QCoreApplication::translate("Boxes", "The key or click given while waiting for the database was "
                                                    "not used.");
    return QCoreApplication::translate("Boxes", "The %1 keys or clicks given while waiting for the database were "
                                                "not used.")
        .arg(dropped);
}

int ask(QMessageBox &box)
{
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    Waiting::endWaitCursor();
    keepCaptionRoom(box);
    // Said in the box's one text, so that whoever reads it (a screen reader,
    // a selection) has it all.
    const QString text = box.text();
    const InputOrder::BoxShows shows([&box, text](int dropped) {
        box.setText(text + QStringLiteral("\n\n") + droppedText(dropped));
    });
    return box.exec();
}

} // namespace Boxes
