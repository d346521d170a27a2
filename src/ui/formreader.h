#pragma once

#include "store/errors.h"

#include <QByteArray>
#include <QString>
#include <functional>

class TForm;
class QObject;

// An error in a stored description: it escapes building the window.
class EReadError : public Exception
{
public:
    using Exception::Exception;
    const char *className() const override { return "EReadError"; }
};

// Builds a form from its stored description (JSON): the form's settings,
// then each component in stored order, created through the meta-object
// system; references by name are resolved afterwards, the layout scale is
// applied, and every component is told it has been loaded, in stored order.
class FormReader
{
public:
    using MethodLookup = std::function<std::function<void(QObject *)>(const QString &)>;

    // `methods` finds a click handler of the form by name.
    static void read(TForm *form, const QByteArray &description, const MethodLookup &methods);
};
