#pragma once

#include <QtGlobal>
#include <QtTest/QTest>

// What this machine offers the tests. A case that needs what it lacks (a
// PostgreSQL server, root) is skipped with its reason, so that the cases
// after it still run; in a strict run (GROUPS_TEST_STRICT=1 or CI=true, as
// the test command sets) the same case fails instead, so that such a run
// can never pass by skipping.
namespace TestEnvironment {

inline bool strict()
{
    return qEnvironmentVariable("GROUPS_TEST_STRICT") == QLatin1String("1")
           || qEnvironmentVariable("CI") == QLatin1String("true");
}

} // namespace TestEnvironment

// Skips the current test function for REASON (a QString), or fails it in a
// strict run.
#define GROUPS_SKIP_OR_FAIL(reason) \
    do { \
        const QString groups_why_ = (reason); \
        if (TestEnvironment::strict()) \
            QFAIL(qPrintable(QStringLiteral("cannot run here, and a strict run may not skip: ") + groups_why_)); \
        QSKIP(qPrintable(groups_why_)); \
    } while (false)
