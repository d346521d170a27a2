#include "xlaunch.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <vector>

namespace {

// User and system time of the process so far, in clock ticks.
long long cpuTicks(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // Fields after the command name, which may hold spaces: state is the first.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

// Waits until the process has used no processor time for a while.
void waitIdle(qint64 pid)
{
    QElapsedTimer t;
    t.start();
    long long last = cpuTicks(pid);
    int quiet = 0;
    while (quiet < 6 && t.elapsed() < 60000) {
        QThread::msleep(50);
        const long long now = cpuTicks(pid);
        quiet = now == last ? quiet + 1 : 0;
        last = now;
    }
}

// A window may go between listing it and asking about it (the window
// manager's own, an earlier program's): not a reason to end the benchmark.
int ignoreXError(Display *, XErrorEvent *)
{
    return 0;
}

bool xdotool(const QStringList &args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

long peakKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

} // namespace

Launch launch(const QString &program, const QStringList &args, bool waitForGrid, int commands)
{
    Launch result;
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        return result;
    XSetErrorHandler(ignoreXError);
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        XCloseDisplay(d);
        return result;
    }
    const Window root = DefaultRootWindow(d);
    bool done = false;
    while (!done && t.elapsed() < 60000 && p.state() == QProcess::Running) {
        Window rootReturn, parent, *children = nullptr;
        unsigned int count = 0;
        // Client windows sit one level below the window manager's frames.
        if (XQueryTree(d, root, &rootReturn, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count && !done; ++i) {
                Window r2, p2, *inner = nullptr;
                unsigned int n2 = 0;
                XQueryTree(d, children[i], &r2, &p2, &inner, &n2);
                std::vector<Window> candidates{children[i]};
                candidates.insert(candidates.end(), inner, inner + n2);
                if (inner)
                    XFree(inner);
                for (Window w : candidates) {
                    XWindowAttributes a;
                    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable || a.width < 200)
                        continue;
                    XTextProperty name;
                    if (!XGetWMName(d, w, &name) || !name.value)
                        continue;
                    char **list = nullptr;
                    int n = 0;
                    QString title;
                    if (Xutf8TextPropertyToTextList(d, &name, &list, &n) >= Success && n > 0)
                        title = QString::fromUtf8(list[0]);
                    if (list)
                        XFreeStringList(list);
                    XFree(name.value);
                    if (title != QStringLiteral("数据库示例") && title != QStringLiteral("empty"))
                        continue;
                    if (!waitForGrid) {
                        done = true;
                        break;
                    }
                    // The grid's first data row, where the ID is drawn: 160,136
                    // plus the title row, in the client window.
                    XImage *img = XGetImage(d, w, 170, 155, 60, 12, AllPlanes, ZPixmap);
                    if (!img)
                        continue;
                    int dark = 0;
                    for (int y = 0; y < img->height; ++y)
                        for (int x = 0; x < img->width; ++x) {
                            const unsigned long px = XGetPixel(img, x, y);
                            if (((px >> 16 & 0xff) + (px >> 8 & 0xff) + (px & 0xff)) < 3 * 140)
                                ++dark;
                        }
                    XDestroyImage(img);
                    if (dark > 3) {
                        done = true;
                        break;
                    }
                }
            }
            if (children)
                XFree(children);
        }
        if (!done)
            QThread::usleep(2000);
    }
    if (done) {
        result.seconds = t.nsecsElapsed() / 1e9;
        // The peak once the program has settled: the window's image and
        // what its first paint loads are then there, for any program alike.
        waitIdle(p.processId());
        result.peakKb = peakKb(p.processId());
        if (commands > 0) {
            // Add stores the name typed into the group name box (Alt+G),
            // then reads the list again; Show data reads it again.
            bool ok = true;
            for (int i = 0; i < commands && ok; ++i) {
                ok = xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("alt+g")})
                    && xdotool({QStringLiteral("type"), QStringLiteral("b")})
                    && xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("alt+a")});
                waitIdle(p.processId());
                ok = ok && xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("alt+l")});
                waitIdle(p.processId());
                if (ok && i == 0)
                    result.peakAfterFirstCommandsKb = peakKb(p.processId());
            }
            if (ok)
                result.peakAfterCommandsKb = peakKb(p.processId());
        }
    }
    ::kill(pid_t(p.processId()), SIGKILL);
    p.waitForFinished(5000);
    XCloseDisplay(d);
    return result;
}

