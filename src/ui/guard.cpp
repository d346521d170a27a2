#include "guard.h"

#include <QtGlobal>

namespace Guard {

namespace {

Reporter &slot()
{
    static Reporter r;
    return r;
}

} // namespace

void setReporter(Reporter reporter)
{
    slot() = std::move(reporter);
}

void report(const std::exception &error)
{
    if (slot())
        slot()(error);
    else
        qWarning("%s", error.what());
}

bool guarded(const std::function<void()> &body)
{
    try {
        body();
        return true;
    } catch (const std::exception &e) {
        report(e);
    }
    return false;
}

} // namespace Guard
