#pragma once

#include <QString>
#include <QStringList>

// The launch of a program under the X server named by DISPLAY: the time from
// its start until a window titled "数据库示例" (or "empty") is mapped and, with
// `waitForGrid`, the grid's first row shows text; and the program's peak
// resident memory once it is idle after that. With `commands`, the window's Add and Show data are
// then each run that many times (through the keyboard, each waited for
// until the program is idle again), and the peak is read after the first
// of each and after the last. The program is killed afterwards. seconds < 0:
// it never got there; a peak of 0: the commands did not run.
struct Launch
{
    double seconds = -1;
    long peakKb = 0;
    long peakAfterFirstCommandsKb = 0;
    long peakAfterCommandsKb = 0;
};

Launch launch(const QString &program, const QStringList &args, bool waitForGrid, int commands = 0);
