// Converts the table Groups of a large Access file into a new SQLite file
// with groups-initdb --from, and compares the time with mdb-export
// printing the same rows to /dev/null (which loses data: see
// docs/team.md), measured in the same run, each as a process of its own.
//
// usage: groups-bench-access --file FILE [--runs R]

#include "benchdb.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

namespace {

struct Run
{
    double seconds = 0;
    long peakKb = 0;
    int status = -1;
};

// Runs `argv` with its standard output on /dev/null; its wall-clock time
// and peak memory.
Run runProcess(const std::vector<QByteArray> &argv)
{
    std::vector<char *> args;
    for (const QByteArray &a : argv)
        args.push_back(const_cast<char *>(a.constData()));
    args.push_back(nullptr);
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execvp(args[0], args.data());
        std::perror(args[0]);
        _exit(127);
    }
    Run run;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &run.status, 0, &usage) != pid)
        return run;
    run.seconds = clock.nsecsElapsed() / 1e9;
    run.peakKb = usage.ru_maxrss;
    return run;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    answerHelp(argc, argv, "usage: groups-bench-access --file FILE [--runs R]\n"
                           "  Converts the table Groups of the Access file FILE into a new SQLite file with\n"
                           "  groups-initdb --from, R times (default 5), and prints the median against\n"
                           "  mdb-export printing the same table to /dev/null, measured in the same run.\n"
                           "  tools/bench.sh access makes a file of a million rows for it.\n");
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--file"));
    if (at < 0 || at + 1 >= args.size()) {
        err << "groups-bench-access: --file FILE is needed (see --help)\n";
        return 2;
    }
    const QByteArray file = QFile::encodeName(QDir::current().absoluteFilePath(args[at + 1]));
    const int runs = int(benchOption("--runs", 5));
    // The new file beside the Access file: the same disk for both.
    QTemporaryDir area(QFileInfo(QString::fromLocal8Bit(file)).absolutePath() + QStringLiteral("/bench-XXXXXX"));
    if (!area.isValid()) {
        err << "groups-bench-access: cannot make a folder beside " << file << '\n';
        return 1;
    }
    const QByteArray target = QFile::encodeName(area.filePath(QStringLiteral("Member.mdb")));

    std::vector<double> floor, convert;
    long floorKb = 0, convertKb = 0;
    for (int r = 0; r < runs; ++r) {
        const Run e = runProcess({"mdb-export", "-T", "%Y-%m-%d %H:%M:%S", file, "Groups"});
        QFile::remove(QString::fromLocal8Bit(target));
        const Run c = runProcess({GROUPS_INITDB, "--from", file, target});
        if (!WIFEXITED(e.status) || WEXITSTATUS(e.status) != 0 || !WIFEXITED(c.status)
            || WEXITSTATUS(c.status) != 0) {
            err << "groups-bench-access: mdb-export or groups-initdb failed\n";
            return 1;
        }
        floor.push_back(e.seconds);
        convert.push_back(c.seconds);
        floorKb = std::max(floorKb, e.peakKb);
        convertKb = std::max(convertKb, c.peakKb);
    }
    const double f = median(floor), c = median(convert);
    out << QStringLiteral("%1, %2 runs\n").arg(QString::fromLocal8Bit(file)).arg(runs);
    out << QStringLiteral("mdb-export to /dev/null (floor): %1 s, peak %2 MB\n")
               .arg(f, 0, 'f', 3)
               .arg(floorKb / 1024.0, 0, 'f', 1);
    out << QStringLiteral("groups-initdb --from into SQLite: %1 s, %2x the floor, peak %3 MB\n")
               .arg(c, 0, 'f', 3)
               .arg(c / f, 0, 'f', 2)
               .arg(convertKb / 1024.0, 0, 'f', 1);
    return 0;
}
