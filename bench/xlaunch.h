#pragma once

#include <QString>
#include <QStringList>

// The launch of a program under the X server named by DISPLAY: the time from
// its start until a window titled "数据库示例" (or "empty") is mapped and, with
// `waitForGrid`, the grid's first row shows text; and the program's peak
// resident memory then. With `commands`, the window's Add and Show data are
// then each run that many times (through the keyboard, each waited for
// until the program is idle again) and the peak is read again. The program
// is killed afterwards. seconds < 0: it never got there.
struct Launch
{
    double seconds = -1;
    long peakKb = 0;
    long peakAfterCommandsKb = 0;
};

Launch launch(const QString &program, const QStringList &args, bool waitForGrid, int commands = 0);
