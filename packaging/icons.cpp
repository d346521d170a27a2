// groups-icons XPM OUTDIR NAME SIZE...: renders the program's icon for the
// hicolor theme: OUTDIR/<SIZE>x<SIZE>/apps/NAME.png for each SIZE, and
// OUTDIR/scalable/apps/NAME.svg with one square per pixel of the XPM.

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTextStream>

#include <cstdio>

namespace {

// Returns 1 so that main can report and leave in one statement.
int fail(const QString &message)
{
    std::fprintf(stderr, "groups-icons: %s\n", qPrintable(message));
    return 1;
}

// Pixel art keeps its edges: grow by a whole factor with plain copies of
// the pixels, then shrink smoothly to sizes that are no multiple.
QImage rendered(const QImage &icon, int size)
{
    // The width stands for both sides, since main refuses an icon that is not square; it is never
    // 0 here, as main refuses a null image too.
    const int side = icon.width();
    if (size % side == 0)
        return icon.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // Rounded up, so the enlarged copy is never smaller than the target: a 32-pixel icon wanted at
    // 48 gives (48 + 31) / 32 = 2, grows to 64 and shrinks to 48. Wanted at 16 it gives 1 and is
    // only shrunk.
    const int factor = (size + side - 1) / side;
    return icon.scaled(side * factor, side * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Runs of one colour along each row become one rectangle each.
QString svg(const QImage &icon)
{
    QString out;
    QTextStream s(&out);
    s << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << icon.width() << "\" height=\"" << icon.height()
      << "\" viewBox=\"0 0 " << icon.width() << ' ' << icon.height() << "\" shape-rendering=\"crispEdges\">\n";
    for (int y = 0; y < icon.height(); ++y) {
        // No step in the loop head: x jumps to the end of each run. A row of red, red, blue gives
        // a rectangle at 0 of width 2, then one at 2 of width 1.
        for (int x = 0; x < icon.width();) {
            const QRgb colour = icon.pixel(x, y);
            int end = x + 1;
            while (end < icon.width() && icon.pixel(end, y) == colour)
                ++end;
            // A fully transparent run draws nothing, but x still moves past it.
            if (qAlpha(colour) != 0) {
                s << "  <rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << end - x << "\" height=\"1\" fill=\""
                  << QColor(colour).name() << '"';
                // The colour's name is #rrggbb without alpha, so partial opacity needs its own
                // attribute: alpha 128 becomes about 0.502.
                if (qAlpha(colour) != 255)
                    s << " fill-opacity=\"" << qAlpha(colour) / 255.0 << '"';
                s << "/>\n";
            }
            x = end;
        }
    }
    s << "</svg>\n";
    return out;
}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // The folder must exist before the file can be opened. The flush brings a failure of the
    // buffered write to light while it can still be returned.
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size() && file.flush();
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 5)
        return fail(QStringLiteral("usage: groups-icons XPM OUTDIR NAME SIZE..."));
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString outdir = QString::fromLocal8Bit(argv[2]);
    const QString name = QString::fromLocal8Bit(argv[3]);

    QImage icon(source);
    if (icon.isNull())
        return fail(QStringLiteral("cannot read %1").arg(source));
    if (icon.width() != icon.height())
        return fail(QStringLiteral("%1 is %2x%3, not square").arg(source).arg(icon.width()).arg(icon.height()));
    // Both outputs start from one format with alpha, also when the XPM was loaded with a colour
    // table.
    icon = icon.convertToFormat(QImage::Format_ARGB32);

    // Sizes are handled in turn, so a bad one stops the program with the earlier PNG files already
    // written and no SVG.
    for (int i = 4; i < argc; ++i) {
        bool ok = false;
        const int size = QByteArray(argv[i]).toInt(&ok);
        if (!ok || size < 1 || size > 4096)
            return fail(QStringLiteral("not a size: %1").arg(QString::fromLocal8Bit(argv[i])));
        const QString path = QStringLiteral("%1/%2x%2/apps/%3.png").arg(outdir).arg(size).arg(name);
        if (!QDir().mkpath(QFileInfo(path).path()) || !rendered(icon, size).save(path, "PNG"))
            return fail(QStringLiteral("cannot write %1").arg(path));
    }
    const QString svgPath = QStringLiteral("%1/scalable/apps/%2.svg").arg(outdir, name);
    if (!write(svgPath, svg(icon).toUtf8()))
        return fail(QStringLiteral("cannot write %1").arg(svgPath));
    return 0;
}
