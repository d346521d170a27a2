#include "translations.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

namespace Translations {

namespace {

// Whether the user's messages are to be in the C locale's language: the
// first of LC_ALL, LC_MESSAGES and LANG that is set says so, or none is.
// LANGUAGE is then not asked (as gettext does).
bool cLocale()
{
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QByteArray value = qgetenv(name);
        if (!value.isEmpty())
            return value == "C" || value == "POSIX" || value.startsWith("C.");
    }
    return true;
}

} // namespace

void install()
{
    if (cLocale())
        return;
    auto *translator = new QTranslator(QCoreApplication::instance());
    // groups_zh_CN.qm and the like, in the program's resources; the first
    // of the user's languages that has one.
    if (translator->load(QLocale::system(), QStringLiteral("groups"), QStringLiteral("_"), QStringLiteral(":/i18n")))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace Translations
