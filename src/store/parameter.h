#pragma once

#include <QString>
#include <QVariant>

// A named value bound to a query's statement.
struct TParameter
{
    QString name;
    QVariant value;
};
