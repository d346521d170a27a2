// The pointer's cursor as the X server shows it, read through XFixes, for the
// end-to-end scripts that check when a program shows the wait cursor.
//
//   cursor_probe                       prints a digest of the cursor's image
//   cursor_probe --until DIGEST MS     waits until the image has that digest
//   cursor_probe --until-not DIGEST MS waits until it has another one
//
// A wait polls every 5 ms for at most MS milliseconds; it prints the digest
// it ended on and, after a blank, the time it was seen (milliseconds since
// the epoch), and exits 1 when the time ran out. The display is $DISPLAY.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// FNV-1a over the image's size, hot spot and pixels: two cursors that look
// alike have the same digest, whatever their serial numbers.
std::string digest(Display *display)
{
    XFixesCursorImage *image = XFixesGetCursorImage(display);
    if (!image)
        return {};
    std::uint64_t h = 1469598103934665603ull;
    auto add = [&h](std::uint64_t v) {
        for (int i = 0; i < 4; ++i) {
            h ^= (v >> (8 * i)) & 0xff;
            h *= 1099511628211ull;
        }
    };
    add(image->width);
    add(image->height);
    add(image->xhot);
    add(image->yhot);
    // Xlib hands the 32-bit ARGB pixels over in unsigned longs.
    for (std::size_t i = 0; i < std::size_t(image->width) * image->height; ++i)
        add(image->pixels[i] & 0xffffffffu);
    XFree(image);
    char text[32];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

int main(int argc, char **argv)
{
    const bool wait = argc == 4 && (std::strcmp(argv[1], "--until") == 0 || std::strcmp(argv[1], "--until-not") == 0);
    if (argc != 1 && !wait) {
        std::fprintf(stderr, "usage: %s [--until|--until-not DIGEST MS]\n", argv[0]);
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cursor_probe: cannot open the display\n");
        return 2;
    }
    int event = 0, error = 0;
    if (!XFixesQueryExtension(display, &event, &error)) {
        std::fprintf(stderr, "cursor_probe: the X server has no XFixes extension\n");
        return 2;
    }
    int major = 0, minor = 0;
    XFixesQueryVersion(display, &major, &minor); // required before any other request
    if (!wait) {
        const std::string d = digest(display);
        if (d.empty())
            return 2;
        std::printf("%s\n", d.c_str());
        return 0;
    }
    const bool equal = std::strcmp(argv[1], "--until") == 0;
    const std::string target = argv[2];
    const long long end = nowMs() + std::atoll(argv[3]);
    std::string d;
    for (;;) {
        d = digest(display);
        const long long seen = nowMs();
        if (!d.empty() && (d == target) == equal) {
            std::printf("%s %lld\n", d.c_str(), seen);
            return 0;
        }
        if (seen >= end)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::printf("%s %lld\n", d.c_str(), nowMs());
    return 1;
}
